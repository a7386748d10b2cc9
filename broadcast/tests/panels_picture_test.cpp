// The overlay panels drawn through brenka2z and the rasteriser, read back
// from a screenshot: the score clock, the momentum meter with the leading
// side's bars lit, a stoppage label as wide as its rule says and the stat
// caption box, each at its place; the same frame twice is the same picture.
// The line-change boxes a falling line's energy opens and the penalty notes
// between plays, drawn the same way; a story scene's banner and the match's
// hit and shot-speed readouts.
#include "broadcast/captions/ugiman.h"
#include "broadcast/cutscene/cast.h"
#include "broadcast/cutscene/decide.h"
#include "broadcast/cutscene/director.h"
#include "broadcast/story/story.h"
#include "broadcast/overlay/ovman.h"
#include "broadcast/overlay/ovpanel.h"
#include "broadcast/overlay/ovshapes.h"
#include "broadcast/tests/overlay_fixture.h"
#include "engine/events/events.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/seq/setplay.h"
#include "gfx/draw2d/draw2d.h"
#include "gfx/render/render.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/xform/xform.h"
#include "match/penalty/penalty.h"
#include "shell/clock/clock.h"
#include "sound/services.h"
#include "tools/mkdata/lib/scdata.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

namespace panels_picture_test {

namespace {

uint32_t g_now = 1000;
using PanelPictureFrame = std::function<std::vector<uint16_t>(uint32_t)>;

class PanelPicture : public BrenkaDisplay {
  protected:
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(overlay_world());
        overlay_players();
        RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
        RENDER_setvertexformat(3);
        gTexPageManager.Init(4 << 20);
        gTexFonts.Init();
        gRenderCaps.bits[0] |= RCAPS_COLOUR;
        GROVER_SetTickSource([] { return g_now; });
        OVMAN_SetTickSource([] { return g_now; });
        GROVER_SetScreenSize(640, 480);
        GROVER_Init();
        ASSERT_EQ(WINDOW_display(), 1);
        ASSERT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1);
        VORTEL.setstate(VS_CULL, 0);
        gGameSettings.clock = 1;
        gGameSettings.momentum = 1;
        OVMAN::Init();
        // The builder's shapes and the library's font in place of the game folder's.
        const mkdata::Bytes overlays = OverlayDisplay_archive();
        OVSHAPES_LoadFrom(overlays.data(), overlays.size(), nullptr, 0);
        gTexPageManager.DoneCreatingTextures();
        dir_ = tmpdir("panels");
        std::filesystem::create_directories(dir_ + "/USER");
    }
    void TearDown() override {
        OVMAN::Shutdown();
        GROVER_CloseAllPanels();
        GROVER_SetTickSource(nullptr);
        OVMAN_SetTickSource(nullptr);
        gTexFonts.Shutdown();
        gTexPageManager.Shutdown();
        DTEX_reset();
        RENDER_setvertexformat(0);
        XFORM_reset();
        TXT_LoadBank(0, 6);
        BrenkaDisplay::TearDown();
    }
    static mkdata::Bytes OverlayDisplay_archive() {
        std::vector<mkdata::ArchiveEntry> entries = mkdata::overlay_shape_files();
        size_t size = 0;
        const uint8_t* font = FONT_defaultresource(&size);
        entries.push_back({"gamesmall_E.ffn", mkdata::Bytes(font, font + size)});
        return mkdata::make_archive(mkdata::ArchiveForm::BIGF, entries);
    }
    // The frame after ticks on a black screen, as 5-5-5 pixels.
    std::vector<uint16_t> frame(uint32_t ticks) {
        g_now += ticks;
        WINDOW_clear(0);
        if (VORTEL.clearwindow) VORTEL.clearwindow();
        GROVER_Render();
        EXPECT_TRUE(plat::set_game_dir(dir_.c_str()));
        EXPECT_EQ(SCREEN_save("USER\\PNL000.TGA"), 1);
        std::ifstream in(dir_ + "/USER/PNL000.TGA", std::ios::binary);
        std::vector<uint8_t> tga((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        overlay_world(); // back to the game-text folder
        std::vector<uint16_t> px(640 * 480, 0);
        if (tga.size() != 18 + px.size() * 2) return px;
        // Rows bottom up unless the descriptor says top down.
        const bool topDown = tga[17] & 0x20;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const size_t at = 18 + (size_t(topDown ? y : 479 - y) * 640 + size_t(x)) * 2;
                px[size_t(y * 640 + x)] = uint16_t(tga[at] | tga[at + 1] << 8);
            }
        return px;
    }
    std::string dir_;
};

int red(uint16_t p) { return p >> 10 & 31; }
int green(uint16_t p) { return p >> 5 & 31; }
int blue(uint16_t p) { return p & 31; }

TEST_F(PanelPicture, ClockMomentumLabelAndCaptionStandAtTheirPlaces) {
    OVMAN::SetMomentum(0, 4, 0);
    UgiCaption* c = UGIMAN_GetCaptionRecord();
    *c = UgiCaption{};
    c->kind = UGI_SKATER, c->team = 0, c->entity = 3, c->ready = true;
    std::snprintf(c->name, sizeof c->name, "#5 First3 Last3");
    std::snprintf(c->title, sizeof c->title, "THIS SEASON");
    std::snprintf(c->lines[0], sizeof c->lines[0], "Goals 5");
    OVMAN::PostEvent(0, 0, 0);
    OVMAN::PostEvent(1, 0, 0);
    OVMAN::PostEvent(8, 0, 0);
    OVMAN::PostEvent(32, 0, 0);
    g_now += 1;
    OVMAN::Update();
    for (int k = 0; k < 12; ++k) frame(16); // past the entry animations
    const std::vector<uint16_t> f = frame(0), again = frame(0);
    EXPECT_TRUE(f == again);
    auto at = [&](int x, int y) { return f[size_t(y * 640 + x)]; };
    auto count = [&](int x0, int y0, int x1, int y1, auto test) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test(at(x, y));
        return n;
    };
    auto panel_blue = [](uint16_t p) { return red(p) <= 4 && green(p) >= 5 && green(p) <= 9 && blue(p) >= 14; };
    // The score clock's header bar, (10, 10) + (54..149, 5..23).
    EXPECT_GT(count(70, 16, 140, 32, panel_blue), 70 * 16 / 2);
    // The label under it: black, as wide as its rule, its text in white.
    const int labelWidth = OVPANEL_LabelWidth(5);
    EXPECT_EQ(labelWidth, std::max(144, GROVER_TextWidth(TXT_Get(0, 21)) + 24));
    auto black = [](uint16_t p) { return (p & 0x7FFF) == 0; };
    auto white = [](uint16_t p) { return red(p) >= 28 && green(p) >= 28 && blue(p) >= 28; };
    EXPECT_GT(count(16, 84, 10 + labelWidth - 6, 100, black), 0);
    EXPECT_GT(count(16, 84, 10 + labelWidth - 6, 100, white), 10) << "the label's text";
    EXPECT_EQ(count(10 + labelWidth + 2, 84, 10 + labelWidth + 40, 100, white), 0);
    // The momentum meter (450, 10, 180 x 94): the home side's first four bars
    // opaque right of the centre, the rest faint.
    const int cx = 450 + 90, base = 10 + 94 - 27;
    auto lit = [&](int bar, int height) { return at(cx + 8 + 13 * bar + 3, base - height / 2); };
    EXPECT_GT(green(lit(0, 6)), 10);  // green, opaque
    EXPECT_GT(red(lit(3, 21)), 20);   // yellow, opaque
    EXPECT_GT(blue(lit(4, 29)), 20) << "the fifth bar is not lit: white shows through";
    EXPECT_LT(blue(lit(3, 21)), 10);
    // The caption box (10, 324): its title bar from x 75 on.
    EXPECT_GT(count(80, 330, 300, 346, panel_blue), 220 * 16 / 2);
}

// The frames after an overlay update, past the entry animations.
std::vector<uint16_t> panel_settle(PanelPictureFrame frame) {
    g_now += 1;
    OVMAN::Update();
    for (int k = 0; k < 12; ++k) frame(16);
    return frame(0);
}

// Pixels of a box that differ between two frames.
int panel_differ(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += a[size_t(y * 640 + x)] != b[size_t(y * 640 + x)];
    return n;
}

TEST_F(PanelPicture, AFallingLinesEnergyOpensItsSidesLineChangeBox) {
    auto grab = [this](uint32_t t) { return frame(t); };
    // The energy check's words per side reach the sound cue as its context:
    // a level crossed opens the box, a fresh line (4096) or none does not.
    struct Case {
        int32_t home, away;
        bool homeBox, awayBox;
    } cases[] = {{2048, 0, true, false}, {0, 819, false, true}, {3072, 3072, true, true}, {4096, 0, false, false},
                 {0, 0, false, false}};
    for (const Case& c : cases) {
        OVMAN::HideAllPanels();
        const std::vector<uint16_t> bare = panel_settle(grab);
        AudGameEventCall call{157, -1, -1, 0, 0, {}};
        call.context[0] = c.home, call.context[1] = c.away;
        AUD_GameEventCue(call);
        const std::vector<uint16_t> f = panel_settle(grab);
        // The home box at (390, 10), the away box at (10, 10), 240 x 54.
        EXPECT_EQ(panel_differ(bare, f, 390, 10, 630, 64) > 240 * 54 / 2, c.homeBox) << c.home << " " << c.away;
        EXPECT_EQ(panel_differ(bare, f, 10, 10, 250, 64) > 240 * 54 / 2, c.awayBox) << c.home << " " << c.away;
        EXPECT_EQ(panel_differ(bare, f, 0, 70, 640, 480), 0);
    }
}

TEST_F(PanelPicture, APenaltyNoteShowsInTheCaptionBox) {
    auto grab = [this](uint32_t t) { return frame(t); };
    auto white = [](uint16_t p) { return red(p) >= 28 && green(p) >= 28 && blue(p) >= 28; };
    auto count = [](const std::vector<uint16_t>& f, int x0, int y0, int x1, int y1, auto test) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += test(f[size_t(y * 640 + x)]);
        return n;
    };
    gPenalty = PenaltyRecord{};
    gPenalty.applied[gPenalty.appliedCount++] = {0, 3, 19, PEN_MINOR, 255};
    gPenalty.applied[gPenalty.appliedCount++] = {1, 8, 35, PEN_MAJOR, 4};
    const std::vector<uint16_t> none = panel_settle(grab);
    std::vector<uint16_t> notes[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(UGIMAN_ShowPenaltyNote(i), 0);
        OVMAN::PostEvent(32, 0, 0);
        notes[i] = panel_settle(grab);
        EXPECT_EQ(OVMAN::SlotKind(3), 17) << i;
    }
    // The caption box (10, 324, 406 x 88): its title and lines drawn, each
    // note its own.
    EXPECT_GT(panel_differ(none, notes[0], 10, 324, 416, 412), 2000);
    EXPECT_GT(count(notes[0], 75, 326, 416, 346, white), 20) << "the name in the title bar";
    EXPECT_GT(panel_differ(notes[0], notes[1], 10, 324, 416, 412), 50);
    EXPECT_EQ(panel_differ(none, notes[1], 0, 0, 640, 300), 0) << "nothing above the box";
    gPenalty = PenaltyRecord{};
}

void plain_story_facts(StoryFacts* f) {
    *f = StoryFacts{};
}
void plain_cine_facts(int, int, CineFacts* f) {
    *f = CineFacts{};
}
void plain_cast_facts(CastFacts* f) {
    *f = CastFacts{};
}

// A story told at a stoppage: the cut-scene director's second listener
// keeps its banner, the scene's opening cues it, the overlay queue takes
// event 42 and the banner is drawn in the lower box, naming the story's side.
TEST_F(PanelPicture, AStorySceneRaisesItsBanner) {
    auto grab = [this](uint32_t t) { return frame(t); };
    std::string why;
    mkdata::Bytes bank;
    ASSERT_TRUE(mkdata::write_sbk(mkdata::game_sbk(), &bank, &why)) << why;
    ASSERT_EQ(SPLoadImage(bank.data(), bank.size(), &why), 1) << why;
    gGameSetup.setup.rules = 0x10000; // cut-scenes on
    CINE_SetFactsSource(plain_cine_facts);
    CINE_SetCastSource(plain_cast_facts);
    STORY_InitFrom(nullptr, 0);
    STORY_Builder()->SetFactsSource(plain_story_facts);
    OVMAN_InitCues();
    CUTSCENE_Init();
    // Story line 17 has one banner, variant 8; the story is the away side's.
    CStorySequence q;
    q.computerPriority = 9, q.scene = 40, q.letter = 'X', q.line = 17;
    CStoryDiagram d;
    STORY_Builder()->QueueAction(&q, 1, 3, false, &d);
    const std::vector<uint16_t> bare = panel_settle(grab);
    CUTSCENE_Director()->StartStoryScene(0);
    int value = -1;
    EXPECT_EQ(STORY_PendingOverlay(&value), 8);
    EXPECT_EQ(value, 1);
    int t = 0;
    for (; t < 90 && OVMAN::Queued() == 0; ++t) SPTick(), CUTSCENE_Update();
    EXPECT_LT(t, 45) << "the cue comes early in the opening";
    ASSERT_EQ(OVMAN::Queued(), 1);
    EXPECT_EQ(STORY_PendingOverlay(nullptr), -1);
    const std::vector<uint16_t> f = panel_settle(grab);
    EXPECT_EQ(OVMAN::SlotKind(3), 33);
    EXPECT_EQ(OVMAN::SlotCountdown(3), 400);
    EXPECT_EQ(OVPANEL_Desc(33).width, OVPANEL_BannerWidth(int(8 | 0x80000000u)));
    // The band at (80, 334), 70 high.
    const int w = OVPANEL_Desc(33).width;
    EXPECT_GT(panel_differ(bare, f, 80, 334, 80 + w, 404), w * 70 / 2);
    EXPECT_EQ(panel_differ(bare, f, 0, 0, 640, 330), 0);
    // A second cue has no banner left to show.
    EVBroadcast(0, nullptr, 9, 10, 0);
    EXPECT_EQ(OVMAN::Queued(), 0);
    CUTSCENE_Shutdown();
    STORY_Shutdown();
    SPShutdown();
    EVSetHandler(9, nullptr);
    CINE_SetFactsSource(nullptr);
    CINE_SetCastSource(nullptr);
    gGameSetup.setup.rules = 0;
}

// The match's readouts: a big hit's count and a hard shot's speed, each in
// its side's box with the player's name; the speed in miles an hour in
// English, kilometres an hour otherwise.
TEST_F(PanelPicture, HitAndShotSpeedReadoutsShowTheirPlayer) {
    auto grab = [this](uint32_t t) { return frame(t); };
    struct Case {
        int event, player, value, language, kind;
        bool right;
        const char *title, *second;
    } cases[] = {
        {23, 4, 3, 0, 28, true, "First4 Last4", "3 "},
        {24, 27, 5, 0, 29, false, "First7 Last7", "5 "},
        {25, 9, 97, 0, 30, true, "First9 Last9", "97 "},
        {26, 38, 100, 0, 31, false, "First18 Last18", "100 "},
        {25, 2, 100, 2, 30, true, "First2 Last2", "160 "},
    };
    for (const Case& c : cases) {
        OVMAN::HideAllPanels();
        const std::vector<uint16_t> bare = panel_settle(grab);
        gGameSettings.language = c.language;
        OVMAN::PostEvent(c.event, c.player, c.value);
        const std::vector<uint16_t> f = panel_settle(grab);
        EXPECT_EQ(OVMAN::SlotKind(3), c.kind) << c.event;
        char title[96], second[96];
        OVPANEL_InfoTexts(c.kind, title, second, sizeof title);
        EXPECT_STREQ(title, c.title) << c.event;
        EXPECT_EQ(std::string(second).rfind(c.second, 0), 0u) << c.event << " " << second;
        // The box (58 high at y 402): right-aligned ends at x 620, else at x 20.
        const OvPanelDesc& d = OVPANEL_Desc(c.kind);
        EXPECT_EQ(d.x, c.right ? 620 - d.width : 20) << c.event;
        EXPECT_GT(panel_differ(bare, f, d.x, 402, d.x + d.width, 460), d.width * 58 / 2) << c.event;
        EXPECT_EQ(panel_differ(bare, f, 0, 0, 640, 398), 0) << c.event;
        gGameSettings.language = 0;
    }
    // Ten readouts in one tick are queued; the eleventh is dropped.
    for (int i = 0; i < 11; ++i) OVMAN::PostEvent(25, 1, 80 + i);
    EXPECT_EQ(OVMAN::Queued(), 10);
    panel_settle(grab);
    char title[96], second[96];
    OVPANEL_InfoTexts(30, title, second, sizeof title);
    EXPECT_EQ(std::string(second).rfind("89 ", 0), 0u) << second;
}

// The replay screen's camera label: its box holds its title, which stands
// beside the emblem, however short the camera's name.
TEST_F(PanelPicture, TheCameraLabelsBoxHoldsItsTitle) {
    const int panel = GROVER_OpenPanel(10, 10, 300, 52, OVPANEL_DrawCameraLabel, nullptr, nullptr, nullptr,
                                       52 + 300 * 65536, GROVER_KIND_WINDOW, 1.0f, 0);
    ASSERT_GE(panel, 0);
    for (int k = 0; k < 4; ++k) frame(16);
    const std::vector<uint16_t> f = frame(0);
    auto lit = [&](int x, int y) { return (f[size_t(y * 640 + x)] & 0x7FFF) != 0; };
    // The box's right edge: the last lit column of a row below the text.
    int right = 10;
    for (int x = 10; x < 640; ++x)
        if (lit(x, 56)) right = x;
    EXPECT_GT(right, 10 + 69) << "no box drawn";
    int outside = 0;
    for (int y = 10; y < 62; ++y)
        for (int x = right + 1; x < 640; ++x) outside += lit(x, y);
    EXPECT_EQ(outside, 0) << "the title runs past the box's right edge at " << right;
    GROVER_ClosePanel(panel);
}

} // namespace

}  // namespace panels_picture_test
