// The broadcast overlays in the program's own pictures: with the default
// settings (the "Clock" setting on), the score clock stands in the top left corner during live play
// (its blue header bar and light rows, absent before the opening faceoff
// ends), its clock text changes with the clock and nothing else of it does;
// after a scripted goal the scorer's caption box stands at the bottom left.
// The clock and the goals are read back from the picture: each is compared
// with candidate texts drawn alone, in this process, through the same
// driver, shapes and font where the score clock prints it; the one that
// matches must be the clock and score the match log gives.
// Cost: two runs of the program, about 40 s each under the sanitizers.
// The same run twice gives the same pictures byte for byte.
#include "broadcast/overlay/ovshapes.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/texfonts/texfonts.h"
#include "engine/texpage/texpage.h"
#include "frontend/grover/grover.h"
#include "game/tests/screenshots.h"
#include "gfx/draw2d/draw2d.h"
#include "gfx/dtex/dtex.h"
#include "gfx/render/render.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/xform/xform.h"
#include "shell/settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace overlay_picture_test {

using namespace shelltest;

namespace {

// What the alone panel prints: a text in a colour, right-aligned at x and
// standing on or hanging from y (print flags), over a fill.
struct AloneText {
    const char* text = "";
    uint32_t colour = 0, fill = 0;
    int flags = 0, x = 0, y = 0;
    int fillX = 0, fillY = 0, fillW = 0, fillH = 0;
} g_alone;

void draw_alone(int, int) {
    GROVER_FillRect(g_alone.fillX, g_alone.fillY, g_alone.fillW, g_alone.fillH, g_alone.fill);
    GROVER_SetFont(OVSHAPES_SmallFont());
    GROVER_SetColour(g_alone.colour);
    GROVER_Print(g_alone.flags, g_alone.x, g_alone.y, g_alone.text);
}

class OverlayPicture : public BrenkaDisplay {
  protected:
    std::string dir;
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir = scratch("overlay");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        if (panels_) {
            GROVER_CloseAllPanels();
            OVSHAPES_Free();
            gTexFonts.Shutdown();
            gTexPageManager.Shutdown();
            DTEX_reset();
            RENDER_setvertexformat(0);
            XFORM_reset();
        }
        std::error_code ec;
        if (!dir.empty()) stdfs::remove_all(dir, ec);
        BrenkaDisplay::TearDown();
    }
    // The panel layer over the built game's overlay shapes and fonts.
    void start_panels() {
        RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
        RENDER_setvertexformat(3);
        gTexPageManager.Init(4 << 20);
        gTexFonts.Init();
        gRenderCaps.bits[0] |= RCAPS_COLOUR;
        GROVER_SetScreenSize(640, 480);
        GROVER_Init();
        ASSERT_EQ(WINDOW_display(), 1);
        ASSERT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1);
        VORTEL.setstate(VS_CULL, 0);
        gGameSettings.language = 0;
        // The fonts are found through the game file table, in the game's folder.
        ASSERT_TRUE(plat::set_game_dir(game_.c_str()));
        std::snprintf(gGameSettings.gameDirectory, sizeof gGameSettings.gameDirectory, "%s/", game_.c_str());
        const std::string archive = slurp(game_ + "/UGI/UGIALL.VIV");
        ASSERT_FALSE(archive.empty());
        OVSHAPES_LoadFrom(archive.data(), archive.size(), nullptr, 0);
        gTexPageManager.DoneCreatingTextures();
        ASSERT_NE(OVSHAPES_SmallFont(), nullptr);
        panels_ = true;
    }
    // The alone text drawn in the score clock's place (10, 10) on a black
    // screen, read back as the program's screenshots are.
    Shot alone(const AloneText& t) {
        g_alone = t;
        GROVER_CloseAllPanels();
        GROVER_OpenPanel(10, 10, 144, 69, draw_alone, nullptr, nullptr, nullptr, 0, GROVER_KIND_WINDOW, 1.0f, 0);
        WINDOW_clear(0);
        if (VORTEL.clearwindow) VORTEL.clearwindow();
        GROVER_Render();
        Shot s;
        EXPECT_TRUE(plat::set_game_dir(dir.c_str()));
        stdfs::create_directories(dir + "/USER");
        EXPECT_EQ(SCREEN_save("USER\\ALONE.TGA"), 1);
        EXPECT_TRUE(read_tga(slurp(dir + "/USER/ALONE.TGA"), &s));
        return s;
    }
    bool panels_ = false;
};

// The panels' blue (0xff143d87) in 5-5-5.
bool panel_blue(RGB c) {
    return c.r <= 4 && c.g >= 5 && c.g <= 9 && c.b >= 14 && c.b <= 18;
}
// The panels' translucent white over the arena: light and grey.
bool panel_light(RGB c) {
    return c.r >= 24 && c.g >= 24 && c.b >= 24;
}
int count(const Shot& s, int x0, int y0, int x1, int y1, bool (*test)(RGB)) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += test(s.at(x, y));
    return n;
}
// The amber of the panels' titles (0xffffb400) and their blue ink.
bool title_amber(RGB c) {
    return c.r >= 24 && c.g >= 16 && c.g <= 27 && c.b <= 6;
}
// Pixels where one picture has ink and the other has not.
int ink_apart(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1, bool (*ink)(RGB)) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += ink(a.at(x, y)) != ink(b.at(x, y));
    return n;
}
int differing(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const RGB p = a.at(x, y), q = b.at(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return n;
}

// The opening faceoff ends at tick 8; the puck is sent into the net at 140.
constexpr uint32_t kRules = 0x200000;
const char* kScenario = "seed 99\nrules 0x200000\npresentation 0\nat 8 faceoff\nat 140 puck 110 4000 120 0 40 0\n"
                        "screenshot 4\nscreenshot 60\nscreenshot 120\nscreenshot 157\n";

TEST_F(OverlayPicture, TheScoreClockDuringPlayAndTheScorersBoxAfterAGoal) {
    std::string log;
    const std::vector<Shot> shots = run(dir, kScenario, 160, &log);
    const std::vector<Shot> again = run(dir, kScenario, 160);
    ASSERT_EQ(shots.size(), 4u) << log;
    ASSERT_EQ(again.size(), 4u);
    for (size_t i = 0; i < shots.size(); ++i) EXPECT_TRUE(shots[i].bytes == again[i].bytes) << shots[i].tick;
    unsigned goalTick = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        unsigned tick;
        int id;
        if (std::sscanf(line.c_str(), "%u %d", &tick, &id) == 2 && id == 6 && !goalTick) goalTick = tick;
    }
    // The box arrives over 30 timer ticks (7.5 game ticks) and goes when the
    // stoppage ends, 17 game ticks after the goal in this scenario.
    ASSERT_GE(goalTick, 140u) << log;
    ASSERT_LE(goalTick, 149u) << log;

    const Shot &before = shots[0], &play = shots[1], &later = shots[2];
    ASSERT_EQ(play.width, 640);
    // The score clock's place: (10, 10), 144 x 69; its header bar from 64 to
    // 149 across, 15 to 33 down, in blue; the team rows below it light.
    const int bar = (149 - 64) * (33 - 15);
    EXPECT_GT(count(play, 64, 15, 149, 33, panel_blue), bar / 2);
    EXPECT_GT(count(play, 20, 40, 140, 60, panel_light), 120 * 20 / 3);
    EXPECT_LT(count(before, 64, 15, 149, 33, panel_blue), bar / 10) << "no clock before play starts";
    // The clock text (right of the header) changes as the clock runs; the
    // opaque header left of it, with the period, does not (the rows below
    // are translucent and show the play behind them).
    EXPECT_GT(differing(play, later, 110, 15, 149, 33), 0);
    EXPECT_EQ(differing(play, later, 64, 15, 100, 33), 0);

    // The scorer's caption box: (10, 324), at least 346 wide, its title bar
    // from x 75 on, 329 to 347 down. Not there before the goal.
    const Shot& goal = shots[3];
    const int title = (300 - 80) * (346 - 330);
    EXPECT_GT(count(goal, 80, 330, 300, 346, panel_blue), title / 2) << "goal at " << goalTick;
    EXPECT_LT(count(later, 80, 330, 300, 346, panel_blue), title / 10);

    // Read back: the clock at tick 60 and the goals before and after the
    // goal, each the candidate whose ink matches the picture best.
    int periodClock = 0, faceoffTick = 0, logged[2] = {-1, -1};
    {
        std::istringstream again(log);
        for (std::string line; std::getline(again, line);) {
            unsigned tick;
            int a, b;
            if (std::sscanf(line.c_str(), "%u period 0 clock %d", &tick, &a) == 2) periodClock = a;
            if (std::sscanf(line.c_str(), "%u phase %d", &tick, &a) == 2 && a == 4 && !faceoffTick) faceoffTick = int(tick);
            if (std::sscanf(line.c_str(), "%u summary score %d %d", &tick, &a, &b) == 3) logged[0] = a, logged[1] = b;
        }
    }
    ASSERT_GT(periodClock, 0) << log;
    ASSERT_GT(faceoffTick, 0);
    ASSERT_GE(logged[0] + logged[1], 1) << "the scripted goal counted";
    start_panels();
    if (HasFatalFailure()) return;
    auto read_back = [&](const Shot& shot, const std::vector<std::string>& candidates, AloneText t, int x0, int y0,
                         int x1, int y1, bool (*ink)(RGB), int* apart) {
        int best = -1, bestApart = 1 << 30;
        for (size_t k = 0; k < candidates.size(); ++k) {
            t.text = candidates[k].c_str();
            const int n = ink_apart(shot, alone(t), x0, y0, x1, y1, ink);
            if (n < bestApart) best = int(k), bestApart = n;
        }
        *apart = bestApart;
        return best < 0 ? std::string() : candidates[size_t(best)];
    };
    // The clock: amber, right-aligned at 144, standing on y 29, on the header bar.
    constexpr uint32_t kBlue = 0xff143d87, kAmber = 0xffffb400, kLight = 0xe6f0f0f0;
    // The scenario's rules word runs a clock second in 5 ticks (bits 2-5 + 5).
    const int ticksPerSecond = int((kRules >> 2) & 0xF) + 5;
    const int left = periodClock - (int(play.tick) - faceoffTick) / ticksPerSecond;
    std::vector<std::string> clocks;
    for (int sec = left - 5; sec <= left + 5; ++sec) {
        char text[16];
        std::snprintf(text, sizeof text, "%d:%02d", sec / 60, sec % 60);
        clocks.push_back(text);
    }
    AloneText clockText{"", kAmber, kBlue, 0x22, 134, 19, 44, 5, 95, 18};
    int apart = 0;
    const std::string clockRead = read_back(play, clocks, clockText, 104, 15, 148, 33, title_amber, &apart);
    char want[16];
    std::snprintf(want, sizeof want, "%d:%02d", left / 60, left % 60);
    EXPECT_LE(apart, 4) << clockRead;
    // The clock starts within a few ticks of the phase change: a second either way.
    EXPECT_TRUE(clockRead == want || clockRead == clocks[4] || clockRead == clocks[6]) << clockRead << " against " << want;
    // The goals: blue, right-aligned at 144 in the away row (top 24) and the
    // home row (top 37), over the light rows.
    const std::vector<std::string> digits = {"0", "1", "2", "3"};
    struct Row {
        int side, top;
    } rows[2] = {{1, 24}, {0, 37}};
    for (const Row& r : rows) {
        AloneText goals{"", kBlue, kLight, 2, 134, r.top, 5, r.top, 134, 13};
        const int y0 = 10 + r.top, y1 = y0 + 13;
        EXPECT_EQ(read_back(play, digits, goals, 124, y0, 148, y1, panel_blue, &apart), "0") << r.side;
        EXPECT_LE(apart, 4);
        EXPECT_EQ(read_back(goal, digits, goals, 124, y0, 148, y1, panel_blue, &apart),
                  std::to_string(logged[r.side]))
            << "side " << r.side;
        EXPECT_LE(apart, 4);
    }
}

} // namespace

}  // namespace overlay_picture_test
