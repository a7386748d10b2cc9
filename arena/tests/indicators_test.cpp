// The player indicators: the edge arrow's place and turn, the screen's
// margin, the ring's motion and the meter's fills as tables; then drawn
// through the render manager, brenka2z and the rasteriser and read back:
// the ring in its slot's colour on the ice around the skater, his name
// under him (or, with position names, his on-ice slot's label), the arrow
// at the screen's edge toward a skater off the screen, and the meter's bars
// filling as the windup goes on.
#include "ai/team/team.h"
#include "sys/tests/test_pool.h"
#include "arena/chars/charset.h"
#include "arena/indicators/indicators.h"
#include "arena/render/debugout.h"
#include "arena/render/manager.h"
#include "arena/replay/replay.h"
#include "arena/services.h"
#include "arena/render/setup.h"
#include "arena/tests/arena_display.h"
#include "engine/anim/playback.h"
#include "engine/events/events.h"
#include "engine/skeleton/cpliskeleton.h"
#include "gfx/dtex/dtex.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/user/user.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "shell/settings/settings.h"
#include "sys/archive/archive.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/anims.h"
#include "tools/mkdata/lib/characters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr float kIndPi = 3.14159265f;

TEST(IndicatorPieces, AnArrowSitsWhereTheLineFromTheCentreLeavesTheScreen) {
    struct Case {
        float x, y;      // the point, on a 640 x 480 screen
        float ex, ey;    // the arrow's place
        float angle;     // radians
        float scale;
    };
    const Case cases[] = {
        {1000, 240, 640, 240, 0, 2.32f},                  // right, 680 from the centre
        {-400, 240, 0, 240, kIndPi, 2.28f},               // left
        {320, -2000, 320, 0, kIndPi / 2, 1.0f},           // far above: scale 1
        {320, 700, 320, 480, -kIndPi / 2, 2.54f},         // below
        {960, 720, 640, 480, std::atan2(-480.f, 640.f), 2.2f}, // the corner's diagonal
        {700, 100, 640, 240 - 140 * 320 / 380.f, std::atan2(140.f, 380.f), 3 - std::hypot(380.f, 140.f) / 1000},
    };
    for (const Case& c : cases) {
        const IndicatorArrow a = IND_EdgeArrow(c.x, c.y, 640, 480);
        EXPECT_NEAR(a.x, c.ex, 0.01f) << c.x << "," << c.y;
        EXPECT_NEAR(a.y, c.ey, 0.01f) << c.x << "," << c.y;
        EXPECT_NEAR(a.angle, c.angle, 1e-4f) << c.x << "," << c.y;
        EXPECT_NEAR(a.scale, c.scale, 1e-3f) << c.x << "," << c.y;
    }
    // 20 pixels of margin on every side before the ring gives way to the arrow.
    struct Margin {
        float x, y;
        bool off;
    };
    const Margin margins[] = {{-19, 240, false}, {-21, 240, true},   {659, 240, false}, {661, 240, true},
                              {320, -19, false}, {320, -21, true},   {320, 499, false}, {320, 501, true},
                              {0, 0, false},     {-21, -21, true}};
    for (const Margin& m : margins) EXPECT_EQ(IND_OffScreen(m.x, m.y, 640, 480), m.off) << m.x << "," << m.y;
}

TEST(IndicatorPieces, AMotionTurnsTheRingBackToZeroSlowingAsItEnds) {
    IndicatorSlot s;
    s.slot = 3;
    // Slot 3 has no motion yet: nothing turns.
    IND_StepMotion(s, 0.1f);
    EXPECT_EQ(s.angle, 0.0f);
    // Half a turn over 2 s: angle = a c^2 / 2 with a = 2 d / t^2.
    RMSetIndicatorMotion(3, kIndPi, 2.0f);
    s = RMGetIndicatorSlot(3);
    EXPECT_NEAR(s.motionAcceleration, 2 * kIndPi / 4, 1e-5f);
    std::vector<float> angles;
    for (int i = 0; i < 25; ++i) {
        IND_StepMotion(s, 0.1f);
        angles.push_back(s.angle);
    }
    EXPECT_NEAR(angles[0], kIndPi, 1e-4f); // starts at d
    for (size_t i = 1; i < 20; ++i) EXPECT_LT(angles[i], angles[i - 1]) << i;
    // Each step turns less than the one before: it slows to its end.
    for (size_t i = 2; i < 19; ++i) EXPECT_LT(angles[i - 1] - angles[i], angles[i - 2] - angles[i - 1]) << i;
    EXPECT_EQ(angles[24], 0.0f);
    // Three whole turns wrap into one.
    IndicatorSlot spin;
    spin.motionLeft = 2.0f;
    spin.motionAcceleration = 2 * (6 * kIndPi + 1.0f) / 4;
    IND_StepMotion(spin, 0.0f);
    EXPECT_NEAR(spin.angle, 1.0f, 1e-3f);
    RMFreeIndicators();
}

TEST(IndicatorPieces, ThePulseReflectsAtItsEnds) {
    IndicatorSlot s;
    s.pulseSpeed = 0.000266f;
    IND_StepPulse(s, 1000); // the first step only takes the clock
    EXPECT_EQ(s.pulse, 0.0f);
    IND_StepPulse(s, 1000 + 3000);
    EXPECT_NEAR(s.pulse, 0.798f, 1e-4f);
    IND_StepPulse(s, 1000 + 4000); // past 1: back down, the speed turned
    EXPECT_NEAR(s.pulse, 2 - 1.064f, 1e-4f);
    EXPECT_LT(s.pulseSpeed, 0.0f);
}

TEST(IndicatorPieces, TheMeterFillsBlueThenGreenThenRed) {
    struct Case {
        int wrist, slap;
        float blue, green, red;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},           {45, 0, 10, 0, 0},           {90, 0, 22, 0, 0},
        {100, 0, 22, 0, 0},        {0, 40, 0, 17, 0},           {0, 80, 0, 36, 0},
        {0, 90, 0, 36, 2},         {0, 100, 0, 36, 6},          {50, 100, 24 * 50 / 90.f - 2, 36, 6},
    };
    for (const Case& c : cases) {
        const MeterFill f = IND_MeterFill(c.wrist, c.slap);
        EXPECT_NEAR(f.blue, c.blue, 1e-4f) << c.wrist << " " << c.slap;
        EXPECT_NEAR(f.green, c.green, 1e-4f) << c.wrist << " " << c.slap;
        EXPECT_NEAR(f.red, c.red, 1e-4f) << c.wrist << " " << c.slap;
    }
}

constexpr int kIndSkater = 5;

class IndicatorRender : public ArenaDisplay {
  protected:
    static void SetUpTestSuite() { TEST_MemPool(); }
    void SetUp() override {
        ArenaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        EVInit();
        EVEnable();
        start_render();
        if (HasFatalFailure()) return;
        start_animation();
        // High over centre ice, looking down toward the +z end.
        place_camera(CVector3(0, 1400, 0), -kIndPi / 2, 0.6f, 0.6f);
        skater(kIndSkater, -200, 1900);
        RMHidePuck();
    }
    void TearDown() override {
        gShotMeter.player = -1, gShotMeter.state = 0;
        gReplay.mode = 0;
        ArenaDisplay::TearDown();
    }
    void skater(int n, float x, float z) {
        anim_ = mkdata::encode_anim(mkdata::character_banks()[0x17].anims[0x11]);
        CPliSkeletonInstance* sk = CHARSET_MakeSkeleton(n);
        ASSERT_NE(sk, nullptr);
        CAnimRequest q;
        q.ownerWord = uint32_t(n);
        q.animation = AnimRecord{anim_.data(), int(anim_.size())};
        ASSERT_NE(ANStart(&sk->Chain(), q), nullptr);
        RosterEntry e{};
        std::snprintf(e.name, sizeof e.name, "LINDQVIST");
        e.number = 9, e.widthScale = 1, e.height = 1, e.faceId = -1;
        e.kindWord = KIND_SKATER;
        CAIPlayer* f = CHARSET_GetFigure(n);
        gCharacterSet.Get(n)->InitFromRoster(e, f, sk);
        gCharacterSet.Get(n)->SetDisplayMode(2);
        move(n, x, z);
    }
    static void move(int n, float x, float z) {
        CAIPlayer* f = CHARSET_GetFigure(n);
        f->trajectory.m_matrix.SetRotationY(0);
        f->trajectory.m_matrix.SetTranslation(x, 0, z);
    }
    std::vector<uint16_t> frame() {
        clock_.Set(clock_.Now() + 330);
        RMRender();
        std::vector<uint16_t> px = read_screen();
        dump(px);
        return px;
    }
    void dump(const std::vector<uint16_t>& px) {
        const char* stem = std::getenv("INDICATORS_DUMP");
        if (!stem) return;
        const std::string name = std::string(stem) + std::to_string(dumps_++) + ".ppm";
        FILE* f = std::fopen(name.c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6 %d %d 255\n", gScreenWidth, gScreenHeight);
        for (uint16_t v : px) {
            const uint8_t rgb[3] = {uint8_t((v >> 11) << 3), uint8_t(((v >> 5) & 63) << 2), uint8_t((v & 31) << 3)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
    uint16_t at(const std::vector<uint16_t>& px, int x, int y) const {
        return px[size_t(y * gScreenWidth + x)];
    }
    static bool near565(uint16_t v, uint32_t rgb, int steps = 1) {
        const int r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        return std::abs(r - int(rgb >> 19 & 31)) <= steps && std::abs(g - int(rgb >> 10 & 63)) <= 2 * steps &&
               std::abs(b - int(rgb >> 3 & 31)) <= steps;
    }
    static std::pair<int, int> to_screen(const CVector3& p) {
        CVector3 out;
        float s[2] = {-1, -1};
        RMWorldToView(&p, &out, s);
        return {int(s[0]), int(s[1])};
    }
    // The pixels of a box that differ between two pictures and pass a test.
    int changed(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int x0, int y0, int x1, int y1,
                bool (*test)(uint16_t) = nullptr) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(gScreenHeight, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(gScreenWidth, x1); ++x)
                if (at(a, x, y) != at(b, x, y) && (!test || test(at(b, x, y)))) ++n;
        return n;
    }
    void indicate(int slot, const char* name = "LINDQVIST") {
        IndicatorParams p;
        p.slot = slot;
        p.name = name;
        RMSetIndicator(kIndSkater, p);
    }

    mkdata::Bytes anim_;
    int dumps_ = 0;
};

TEST_F(IndicatorRender, ARingInItsSlotsColourLiesUnderTheSkaterAndHisNameUnderHim) {
    ASSERT_NE(RMIndicatorFont(), nullptr);
    const std::vector<uint16_t> bare = frame();
    const CVector3 root = gCharacterSet.Get(kIndSkater)->RootPosition();
    // The ring's band 80 units out, on the side toward the camera and to
    // the sides, where the skater does not stand over it.
    const CVector3 band[] = {root + CVector3(0, 0, -82), root + CVector3(-82, 0, 0), root + CVector3(82, 0, 0)};
    struct SlotCase {
        int slot;
        uint32_t colour;
    };
    for (const SlotCase c : {SlotCase{0, 0x006CFF}, SlotCase{6, 0xCF0000}, SlotCase{-1, 0x000008}}) {
        indicate(c.slot);
        const std::vector<uint16_t> shown = frame();
        const int slot = c.slot < 0 ? IND_COMMON : c.slot;
        EXPECT_EQ(RMIndicatorFrame().rings, 1) << c.slot;
        EXPECT_EQ(gCharacterSet.Get(kIndSkater)->m_state & (IND_STATESLOT | IND_STATEFLAG),
                  uint32_t(slot) << IND_STATESHIFT | IND_STATEFLAG);
        // The logged screen point is the skater's own.
        const auto [rx, ry] = to_screen(root);
        EXPECT_NEAR(RMIndicatorFrame().screen[slot][0], float(rx), 1.0f);
        EXPECT_NEAR(RMIndicatorFrame().screen[slot][1], float(ry), 1.0f);
        for (const CVector3& b : band) {
            const auto [x, y] = to_screen(b);
            ASSERT_TRUE(x > 2 && y > 2 && x < gScreenWidth - 2 && y < gScreenHeight - 2);
            EXPECT_TRUE(near565(at(shown, x, y), c.colour)) << c.slot << " at " << x << "," << y << ": "
                                                            << std::hex << at(shown, x, y);
            EXPECT_NE(at(bare, x, y), at(shown, x, y));
        }
        // Nothing but the ring changes far from the skater.
        EXPECT_EQ(changed(bare, shown, 0, 0, gScreenWidth, ry - 200), 0) << c.slot;
        RMClearIndicators();
    }
    // The second ring lies over the first, faint where the first is not.
    {
        indicate(0);
        const std::vector<uint16_t> one = frame();
        IndicatorParams p;
        p.slot = 0, p.secondRing = 1, p.opacity = 1.0f;
        RMSetIndicator(kIndSkater, p);
        const std::vector<uint16_t> two = frame();
        EXPECT_EQ(RMIndicatorFrame().secondRings, 1);
        const auto [cx, cy] = to_screen(root);
        EXPECT_GT(changed(one, two, cx - 60, cy - 40, cx + 60, cy + 40), 200);
        EXPECT_EQ(changed(one, two, 0, 0, gScreenWidth, cy - 60), 0);
        RMClearIndicators();
    }
    // The name: dark letters centred under his feet, 26 pixels down.
    indicate(2);
    const std::vector<uint16_t> named = frame();
    RMShowIndicatorNames(0);
    const std::vector<uint16_t> unnamed = frame();
    RMShowIndicatorNames(1);
    const auto [nx, ny] = to_screen(root);
    auto darkish = [](uint16_t v) { return (v >> 11) < 8 && ((v >> 5) & 63) < 16 && (v & 31) < 8; };
    const int letters = changed(unnamed, named, nx - 60, ny + 24, nx + 60, ny + 44, darkish);
    EXPECT_GT(letters, 40);
    // Balanced about his x: about as many dark pixels left as right.
    const int left = changed(unnamed, named, nx - 60, ny + 24, nx, ny + 44, darkish);
    EXPECT_GT(left, letters / 4);
    EXPECT_LT(left, letters * 3 / 4);
    // Nowhere else.
    EXPECT_EQ(changed(unnamed, named, 0, 0, gScreenWidth, ny + 20), 0);
    // A character that is not shown always (mode 1: out of the scene) shows
    // no indicator.
    gCharacterSet.Get(kIndSkater)->SetDisplayMode(1);
    frame();
    EXPECT_EQ(RMIndicatorFrame().rings, 0);
    EXPECT_EQ(RMIndicatorFrame().names, 0);
}

TEST_F(IndicatorRender, WithPositionNamesAUsersSkaterShowsHisOnIceSlotsLabel) {
    ASSERT_NE(RMIndicatorFont(), nullptr);
    static const char* const kLabels[7] = {"G", "LD", "RD", "LW", "C", "RW", "EA"};
    for (int n = 0; n < 7; ++n) RMSetIndicatorLabel(n, kLabels[n]);
    // The match's records as far as the users' indicator list reads them:
    // user 0 on the home side's skater, in on-ice slot 3.
    std::vector<Actor> actors(ACTOR_COUNT);
    for (int i = 0; i < ACTOR_COUNT; ++i) actors[size_t(i)].index = uint8_t(i), actors[size_t(i)].user = -1;
    Actor& a = actors[kIndSkater];
    MatchPlayer& p = gPlayers[kIndSkater];
    p = MatchPlayer{};
    p.index = kIndSkater;
    a.player = &p;
    a.user = 0;
    const TeamAIRecord savedTeam = gTeamAI[0];
    gTeamAI[0].onIce[0] = &p;
    gTeamAI[0].onIceCount = 1;
    const int savedNames = gGameSettings.names;
    gGameSettings.names = 2;
    gReplay.mode = 1;
    gActors = actors.data();
    frame(); // the projection the points are taken through
    const std::pair<int, int> feet = to_screen(gCharacterSet.Get(kIndSkater)->RootPosition());
    const int nx = feet.first, ny = feet.second;
    // The letters' box, short of the icons beside the name.
    auto letters = [&](const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
        return changed(a, b, nx - 12, ny + 20, nx + 12, ny + 44);
    };
    auto fed = [&](int slot) {
        p.positionCode = slot;
        USER_UpdateIndicators();
        return frame();
    };
    const std::vector<uint16_t> wing = fed(3);
    EXPECT_STREQ(RMGetIndicatorSlot(0).name, "LW");
    EXPECT_EQ(RMIndicatorFrame().names, 1);
    const std::vector<uint16_t> centre = fed(4);
    EXPECT_STREQ(RMGetIndicatorSlot(0).name, "C");
    EXPECT_GT(letters(wing, centre), 10) << "each slot its own label";
    // Off the ice: no name at all.
    const std::vector<uint16_t> off = fed(-1);
    EXPECT_EQ(RMIndicatorFrame().names, 0);
    EXPECT_GT(letters(off, wing), 20);
    // What the feed drew under him is the label drawn as a name.
    gActors = nullptr;
    indicate(0, "LW");
    const std::vector<uint16_t> alone = frame();
    EXPECT_EQ(letters(alone, wing), 0);
    gTeamAI[0] = savedTeam;
    gGameSettings.names = savedNames;
    p = MatchPlayer{};
}

TEST_F(IndicatorRender, AnOffScreenSkaterGetsAnArrowAtTheEdgeTowardHim) {
    struct Place {
        float x, z;
        int edge; // 0 left, 1 right, 2 top, 3 bottom
    };
    // Far to each side of the view, and behind the camera.
    const Place places[] = {{-2000, 1300, 0}, {2000, 1300, 1}, {0, -1500, 3}};
    for (const Place& p : places) {
        move(kIndSkater, p.x, p.z);
        const std::vector<uint16_t> bare = frame();
        indicate(1);
        const std::vector<uint16_t> shown = frame();
        const IndicatorFrame& f = RMIndicatorFrame();
        const auto [sx, sy] = to_screen(CVector3(p.x, 0, p.z));
        if (p.z > 0) {
            EXPECT_TRUE(IND_OffScreen(float(sx), float(sy), gScreenWidth, gScreenHeight)) << sx << "," << sy;
        }
        ASSERT_EQ(f.arrows, 1) << p.x;
        EXPECT_EQ(f.rings, 0);
        EXPECT_TRUE(f.arrow[1]);
        const float ex = f.screen[1][0], ey = f.screen[1][1];
        switch (p.edge) {
        case 0: EXPECT_NEAR(ex, 0, 0.5f); break;
        case 1: EXPECT_NEAR(ex, float(gScreenWidth), 0.5f); break;
        case 2: EXPECT_NEAR(ey, 0, 0.5f); break;
        default: EXPECT_NEAR(ey, float(gScreenHeight), 0.5f); break;
        }
        // The arrow's pixels lie within its reach of the edge point, tinted
        // toward the slot's green; nothing else changed.
        const int x0 = int(ex) - 50, y0 = int(ey) - 50;
        auto greener = [](uint16_t v) { return ((v >> 5) & 63) > 2 * (v >> 11); };
        EXPECT_GT(changed(bare, shown, x0, y0, x0 + 100, y0 + 100, greener), 30) << p.x;
        EXPECT_EQ(changed(bare, shown, 0, 0, gScreenWidth, gScreenHeight) -
                      changed(bare, shown, x0, y0, x0 + 100, y0 + 100),
                  0)
            << p.x;
        RMClearIndicators();
    }
}

TEST_F(IndicatorRender, TheMeterFillsOverTheWindupAndOnlyInLivePlay) {
    indicate(0, nullptr);
    gShotMeter.player = kIndSkater;
    gShotMeter.state = 1;
    gShotMeter.wristPower = 0;
    // Not in live play: no meter.
    gReplay.mode = 0;
    gShotMeter.slapPower = 50;
    frame();
    EXPECT_EQ(RMIndicatorFrame().meters, 0);
    // The camera's projection is the drawn frame's.
    const CVector3 root = gCharacterSet.Get(kIndSkater)->RootPosition();
    const auto [x, y] = to_screen(root);
    gReplay.mode = 1;
    auto green = [](uint16_t v) { return (v >> 11) < 4 && ((v >> 5) & 63) > 56 && (v & 31) < 4; };
    auto red = [](uint16_t v) { return (v >> 11) > 28 && ((v >> 5) & 63) < 8 && (v & 31) < 4; };
    auto count = [&](const std::vector<uint16_t>& px, int x0, int x1, bool (*test)(uint16_t)) {
        int n = 0;
        for (int yy = y + 45; yy < y + 55; ++yy)
            for (int xx = x0; xx < x1; ++xx)
                if (test(at(px, xx, yy))) ++n;
        return n;
    };
    // The slap power's fractions of the windup: the green bar grows to 80 %,
    // then the red one.
    struct Step {
        int slap, greenWidth, redWidth;
    };
    for (const Step s : {Step{0, 0, 0}, Step{40, 17, 0}, Step{80, 36, 0}, Step{100, 36, 6}}) {
        gShotMeter.slapPower = s.slap;
        const std::vector<uint16_t> px = frame();
        EXPECT_EQ(RMIndicatorFrame().meters, 1);
        // Eight rows of fill, give or take a column at each end.
        EXPECT_NEAR(count(px, x - 6, x + 32, green), 8 * s.greenWidth, 8 * 1 + 1) << s.slap;
        EXPECT_NEAR(count(px, x + 34, x + 42, red), 8 * s.redWidth, 8 * 1 + 1) << s.slap;
    }
    // The readout state prints the speed instead of the bars.
    gShotMeter.state = 3;
    std::snprintf(gShotMeter.text, sizeof gShotMeter.text, "%d MPH", 97);
    const std::vector<uint16_t> readout = frame();
    EXPECT_EQ(count(readout, x - 6, x + 32, green), 0);
    EXPECT_EQ(RMIndicatorFrame().meters, 1);
}

} // namespace
