// The letterbox bars, the screen transitions and the tint ring: the bars'
// motion, the kinds' names, durations and rules, and pictures drawn through
// brenka2z and the rasteriser and read back: the bars' rows, a wipe's edge
// and a fade's level at half time, the centre hole and disc (the panel
// kinds drawn by the panel layer), the timed kinds' progress and the tint's
// colours.
#include "arena/camera/camman.h"
#include "arena/camera/camman.h"
#include "arena/render/detail.h"
#include "arena/trans/trans.h"
#include "engine/events/events.h"
#include "engine/plissen/renderer.h"
#include "frontend/services.h"
#include "gfx/clip/clip.h"
#include "gfx/dtex/dtex.h"
#include "gfx/palette/texformat.h"
#include "gfx/tests/brenka_fixture.h"
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

TEST(Letterbox, MovesToItsTargetAtItsRate) {
    struct Step {
        float target, rate, seconds; // a target set (rate >= 0) before the update
        bool set;
        float height;
        int state;
    };
    const Step steps[] = {
        {0, 0, 0.5f, true, 0, 0},             // a target equal to the height: idle
        {60, 60 / 0.7f, 0.35f, true, 30, 1},   // half-way in after half the slide
        {0, 0, -1.0f, false, 30, 1},           // time going back moves nothing
        {0, 0, 0.5f, false, 60, 0},            // stops at the target
        {40, 120, 0.1f, true, 48, 2},          // shrinking
        {0, 0, 1.0f, false, 40, 0},
        {0, 0, 0.0f, true, 0, 0},              // rate 0: at once on the next update
    };
    CLetterbox bars;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        if (s.set) bars.SetTarget(s.target, s.rate);
        bars.Update(s.seconds);
        EXPECT_NEAR(bars.barHeight, s.height, 1e-3f) << i;
        EXPECT_EQ(bars.barState, s.state) << i;
    }
}

TEST(Transitions, KindsNamesAndDurations) {
    const char* names[] = {"<none>",        "CrossFade",     "CrossFadeShort",   "CrossFadeLong",
                           "Wipe",          "QVWipe",        "FlashCut",         "CenterFadeIn",
                           "CenterFadeOut", "FadeFromBlack", "FlashCutLong",     "BlowOutLogoShort",
                           "BlowOutLogoLong", "StarWipe",    "FadeToWhite",      "GameStory",
                           "GameStoryEnd"};
    const int panel[] = {0, 150, 50, 600, 120, 0, 20, 150, 150, 600, 80, 0, 0, 0, 0, 0, 0};
    const float timed[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0.75f, 1.25f, 0.5f, 4.0f, 1.5f};
    for (int k = 0; k < TRANS_KINDS; ++k) {
        EXPECT_STREQ(TRANS_KindName(k), names[k]);
        EXPECT_EQ(TRANS_PanelDuration(k), panel[k]) << k;
        EXPECT_EQ(TRANS_TimedSeconds(k), timed[k]) << k;
    }
    EXPECT_EQ(TRANS_KindName(-1), nullptr);
    EXPECT_EQ(TRANS_KindName(17), nullptr);
}

// 5-6-5 as red, green, blue.
struct RGB {
    int r, g, b;
};
RGB rgb(uint16_t v) {
    return RGB{v >> 11, (v >> 5) & 63, v & 31};
}

class TransPicture : public BrenkaDisplay {
  protected:
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        plat::clock_use_manual(1000);
        gRenderStateDevice.Reset();
        DTEX_reset();
        DTEX_enable();
        DTEX_reserve(0, 1, 256, 256, TEXTURE_ARGB_1555, 0, 0); // the grabbed screen's slot
        TRANS_Init(nullptr); // makes the grab's texture; no logo without the archive
        DTEX_allocslots();
        ASSERT_EQ(DTEX_allocfailed(), 0);
        RENDER_setviewport(0, 0, 640, 480, 0.02f, 0.00005f);
        VORTEL.clip(0, 0, 640, 480);
        CAMMAN_ResetEffects();
        CAMMAN_Init(nullptr);
        TRANS_Reset();
        TRANS_SetPending(0);
        // The panel layer's timer ticks follow the manual clock.
        GROVER_SetTickSource([] { return uint32_t(uint64_t(plat::tick_count()) * 120 / 1000); });
        GROVER_SetScreenSize(640, 480);
        GROVER_Init();
        GROVER_Render();
    }
    void TearDown() override {
        TRANS_Shutdown();
        GROVER_CloseAllPanels();
        GROVER_SetTickSource(nullptr);
        CAMMAN_Shutdown();
        gLetterbox = CLetterbox{};
        gRenderStateDevice.Disable();
        DTEX_reset();
        plat::clock_use_real();
        BrenkaDisplay::TearDown();
    }
    // The front buffer filled with one colour (what a grab reads).
    void shown(uint16_t colour) {
        std::vector<uint16_t> px(640 * 480, colour);
        VORTEL.window(VORTELBUFFER_FRONT);
        VORTEL.writerect(0, 0, 640, 480, px.data());
        VORTEL.window(VORTELBUFFER_BACK);
    }
    // The back buffer in one colour, the overlay drawn, read back.
    std::vector<uint16_t> draw(uint16_t background, void (*overlay)() = TRANS_Draw) {
        std::vector<uint16_t> px(640 * 480, background);
        VORTEL.writerect(0, 0, 640, 480, px.data());
        overlay();
        VORTEL.readrect(0, 0, 640, 480, px.data());
        return px;
    }
    static uint16_t at(const std::vector<uint16_t>& px, int x, int y) { return px[size_t(y * 640 + x)]; }
    // The render manager's overlay pass: the panels, then the timed effect.
    static void overlays() {
        GROVER_Render();
        TRANS_Draw();
    }
    // Time moved in frames of 100 ms at most (a frame moves the panels 16
    // timer ticks at most); keep ms a multiple of 25 for whole ticks.
    static void run(uint32_t ms) {
        while (ms > 0) {
            const uint32_t step = std::min(ms, 100u);
            plat::clock_advance(step);
            GROVER_Render();
            ms -= step;
        }
    }
};

constexpr uint16_t RED = 0xF800, BLACK = 0, WHITE = 0xFFFF, GREEN = 0x07E0;

TEST_F(TransPicture, PanelKindsAtHalfTime) {
    // The wipe: the old picture slides 640 pixels left over 120 timer ticks;
    // at half time its right edge is the screen's middle.
    shown(RED);
    TRANS_Start(TRANS_WIPE);
    ASSERT_EQ(TRANS_PanelKind(), TRANS_WIPE);
    EXPECT_TRUE(GROVER_IsOpen(0)); // the screen's slot, under every menu
    run(500);
    EXPECT_NEAR(TRANS_PanelProgress(), 0.5f, 0.01f);
    std::vector<uint16_t> px = draw(BLACK, overlays);
    for (int y : {10, 240, 470}) {
        EXPECT_EQ(at(px, 0, y), RED) << y;
        EXPECT_EQ(at(px, 318, y), RED) << y;
        EXPECT_EQ(at(px, 322, y), BLACK) << y;
        EXPECT_EQ(at(px, 639, y), BLACK) << y;
    }
    // A cross fade asked for while the panel is open changes nothing.
    TRANS_Start(TRANS_CROSSFADE);
    EXPECT_EQ(TRANS_PanelKind(), TRANS_WIPE);
    run(525);
    px = draw(BLACK, overlays);
    EXPECT_EQ(at(px, 10, 240), BLACK);
    EXPECT_EQ(TRANS_PanelKind(), 0); // closed when its exit ran down
    EXPECT_FALSE(GROVER_IsOpen(0));

    // The long flash: white fading over 80 ticks, its alpha at 0 five ticks
    // before the end: 1 - 39 / 75 after 39 ticks.
    TRANS_Start(TRANS_FLASHCUTLONG);
    run(325);
    px = draw(BLACK, overlays);
    EXPECT_NEAR(rgb(at(px, 320, 240)).r, 31 * (1 - 39.0 / 75), 1);
    EXPECT_NEAR(rgb(at(px, 320, 240)).g, 63 * (1 - 39.0 / 75), 2);
    run(400);
    // The fade from black over a white picture: half grey at 300 ticks.
    TRANS_Start(TRANS_FADEFROMBLACK);
    run(2500);
    px = draw(WHITE, overlays);
    EXPECT_NEAR(rgb(at(px, 5, 5)).r, 16, 1);
    run(2600);
    EXPECT_EQ(TRANS_PanelKind(), 0);

    // The centre kinds at x = 0.5 (75 of 150 ticks): the fade-in a hole to
    // 200 about the centre, the old picture opaque from 300 out (the corners
    // lie at 400); the fade-out the old picture in a disc to 200, gone past
    // 300.
    struct Centre {
        int kind;
        uint16_t centre, ring, corner;
    };
    for (const Centre& c : {Centre{TRANS_CENTERFADEIN, BLACK, BLACK, GREEN},
                            Centre{TRANS_CENTERFADEOUT, GREEN, GREEN, BLACK}}) {
        SCOPED_TRACE(TRANS_KindName(c.kind));
        shown(GREEN);
        TRANS_Start(c.kind);
        ASSERT_EQ(TRANS_PanelKind(), c.kind);
        run(625);
        px = draw(BLACK, overlays);
        EXPECT_EQ(at(px, 320, 240), c.centre);
        EXPECT_EQ(at(px, 320 + 180, 240), c.ring);
        EXPECT_EQ(at(px, 5, 5), c.corner);
        run(700);
        EXPECT_EQ(TRANS_PanelKind(), 0);
    }
    // Kind 5 does nothing; kind 0 neither.
    TRANS_Start(TRANS_QVWIPE);
    TRANS_Start(TRANS_NONE);
    EXPECT_EQ(TRANS_PanelKind(), 0);
    EXPECT_EQ(TRANS_TimedKind(), 0);
}

TEST_F(TransPicture, TimedKindsRunTheirTimeAndTheStoryHolds) {
    static int cues[2];
    cues[0] = cues[1] = 0;
    EVSetListener(0x54, 10, [](int32_t, void*, int32_t a, int32_t) { ++cues[a == 1 ? 1 : 0]; });
    struct Case {
        int kind;
        int ms; // the whole run
        bool ends;
        int cue; // channel 10 value, -1 none
    };
    const Case cases[] = {{TRANS_BLOWOUTLOGOSHORT, 500, true, 0}, {TRANS_BLOWOUTLOGOLONG, 750, true, 0},
                          {TRANS_STARWIPE, 1250, true, -1},      {TRANS_FADETOWHITE, 500, true, -1},
                          {TRANS_GAMESTORY, 4000, false, 0},     {TRANS_GAMESTORYEND, 1500, true, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(TRANS_KindName(k.kind));
        const int before[2] = {cues[0], cues[1]};
        shown(GREEN);
        TRANS_Start(k.kind);
        EXPECT_EQ(TRANS_TimedKind(), k.kind);
        EXPECT_NEAR(TRANS_TimedProgress(), 0.0f, 1e-3f);
        if (k.cue >= 0) {
            EXPECT_EQ(cues[k.cue], before[k.cue] + 1);
        }
        plat::clock_advance(uint32_t(k.ms / 2));
        EXPECT_NEAR(TRANS_TimedProgress(), 0.5f, 0.01f);
        std::vector<uint16_t> px = draw(BLACK);
        if (k.kind == TRANS_FADETOWHITE) {
            EXPECT_NEAR(rgb(at(px, 100, 100)).r, 16, 1);
        }
        if (k.kind == TRANS_STARWIPE) {
            EXPECT_EQ(at(px, 320, 240), BLACK);  // inside the star
            EXPECT_EQ(at(px, 320, 5), BLACK);    // the top tip reaches 2 x 640 x 0.5 up
            EXPECT_EQ(at(px, 630, 3), GREEN);    // the old picture between the tips
        }
        plat::clock_advance(uint32_t(k.ms / 2 + 20));
        draw(BLACK);
        EXPECT_EQ(TRANS_TimedKind(), k.ends ? 0 : k.kind);
    }
    // The story's logo rests until a cancel.
    TRANS_Cancel();
    EXPECT_EQ(TRANS_TimedKind(), 0);
    EVRemoveListener(0x54, 10);
    // A timed kind started on channel 14.
    EVBroadcast(0, nullptr, 14, TRANS_FADETOWHITE, 0);
    EXPECT_EQ(TRANS_TimedKind(), TRANS_FADETOWHITE);
    TRANS_Cancel();
}

TEST_F(TransPicture, LetterboxRowsAndTheTint) {
    // Bars 60 high after their slide of 0.7 s: rows 0-59 and 420-479 black.
    gLetterbox.SetTarget(60, 60 / 0.7f);
    draw(WHITE, TRANS_DrawBars);
    plat::clock_advance(350);
    std::vector<uint16_t> px = draw(WHITE, TRANS_DrawBars);
    EXPECT_EQ(at(px, 320, 29), BLACK);
    EXPECT_EQ(at(px, 320, 30), WHITE);
    EXPECT_EQ(at(px, 320, 450), BLACK);
    EXPECT_EQ(at(px, 320, 449), WHITE);
    plat::clock_advance(400);
    px = draw(WHITE, TRANS_DrawBars);
    for (int x : {0, 320, 639}) {
        EXPECT_EQ(at(px, x, 0), BLACK);
        EXPECT_EQ(at(px, x, 59), BLACK);
        EXPECT_EQ(at(px, x, 60), WHITE);
        EXPECT_EQ(at(px, x, 419), WHITE);
        EXPECT_EQ(at(px, x, 420), BLACK);
        EXPECT_EQ(at(px, x, 479), BLACK);
    }

    // No tint: nothing drawn. The instant replay's green tint: light at the
    // centre, strong toward the corners, in its own hue.
    px = draw(BLACK, CAMMAN_DrawTint);
    EXPECT_EQ(at(px, 5, 5), BLACK);
    CAMMAN_SetTint(1, 0x662DAB65);
    px = draw(BLACK, CAMMAN_DrawTint);
    const RGB centre = rgb(at(px, 320, 240)), corner = rgb(at(px, 2, 2)), edge = rgb(at(px, 320, 2));
    EXPECT_LE(centre.g, 4);
    EXPECT_GT(corner.g, 12);
    EXPECT_GT(corner.g, edge.g); // the ellipse is wider than the screen is tall
    EXPECT_GT(corner.g * 2, corner.b * 2 + 10); // green over blue over red
    EXPECT_GT(corner.b * 2, corner.r);
    // Off again: the follow camera's own warm ring.
    CAMMAN_SetTint(0, 0);
    CAMMAN_SetFollowCamera(0, 3);
    px = draw(BLACK, CAMMAN_DrawTint);
    const RGB warm = rgb(at(px, 2, 2));
    EXPECT_GT(warm.r * 2, warm.g);
    EXPECT_GT(warm.r, 10);
}

} // namespace
