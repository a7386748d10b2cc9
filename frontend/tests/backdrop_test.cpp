// The backdrop: titles easing to opacity, a screen without a title, the
// corner logo's timing; and through brenka2z and our rasteriser, the UV
// test and the cross-fade read back step by step.
#include "frontend/dialogs/backdrop.h"
#include "frontend/tests/menu_fixture.h"
#include "gfx/dtex/dtex.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/vortel/vortel.h"

#include <cstdlib>
#include <vector>

namespace {

using Backdrop = menutest::Menu;

TEST_F(Backdrop, TitlesAreOpaqueOnce223AlphaUnitsAreCovered) {
    BackdropTitle t{};
    t.x = t.tx = 626, t.y = t.ty = 13;
    t.r = t.g = t.b = t.tr = t.tg = t.tb = 255;
    t.a = 32, t.ta = 255;
    // One step a tick: alpha grows by 0.05 x dt, dt the ticks since the start.
    float covered = 0;
    int dt = 0;
    while (covered + 0.05f * float(dt + 1) < 223.0f) {
        ++dt;
        EXPECT_EQ(BACKDROP_StepTitle(&t, float(dt)), 1);
        covered += 0.05f * float(dt);
        ASSERT_LT(t.a, 255.0f) << dt;
    }
    EXPECT_EQ(BACKDROP_StepTitle(&t, float(dt + 1)), 1);
    EXPECT_EQ(t.a, 255.0f);
    EXPECT_EQ(t.x, 626.0f);
    EXPECT_EQ(BACKDROP_StepTitle(&t, float(dt + 2)), 0); // at rest
}

int g_done = 0;
void titles_done() {
    ++g_done;
}

TEST_F(Backdrop, AScreenWithoutATitleNeverCallsTitlesDone) {
    BACKDROP_Create();
    ASSERT_TRUE(BACKDROP_Created());
    g_done = 0;
    BACKDROP_SetScreen("mainmenu.fsh", nullptr, 0, titles_done, 3, 1);
    EXPECT_EQ(BACKDROP_GetFlags() & 1, 0);
    for (int n = 0; n < 200; ++n) frame(1);
    EXPECT_EQ(g_done, 0);
    BACKDROP_SetScreen("mainmenu.fsh", "Main menu", 0, titles_done, 3, 1);
    EXPECT_STREQ(BACKDROP_Title(0)->text, "MAIN MENU");
    for (int n = 0; n < 200; ++n) frame(1);
    EXPECT_EQ(g_done, 1);
    BACKDROP_Free();
}

TEST_F(Backdrop, CornerLogoPlaysRestsAndPlaysAgain) {
    struct Step {
        int frame, rest, next, wait;
    } steps[] = {{0, 7, 1, 6}, {19, 7, 20, 6}, {20, 0, 21, 450}, {20, 449, 21, 899}, {21, 3, 22, 6},
                 {39, 3, 40, 6}, {40, 10, 0, 460}};
    for (const Step& s : steps) {
        int wait = -1;
        EXPECT_EQ(BACKDROP_CornerNext(s.frame, s.rest, &wait), s.next) << s.frame;
        EXPECT_EQ(wait, s.wait) << s.frame;
    }
}

// ---- Through the driver ----

class BackdropPicture : public BrenkaDisplay {
  protected:
    void TearDown() override {
        FE_SetFadeClock(nullptr, nullptr);
        DTEX_reset();
        BrenkaDisplay::TearDown();
    }
};

TEST_F(BackdropPicture, OurRasteriserSamplesTexelCentres) {
    int count = 0;
    EXPECT_EQ(BACKDROP_UVTest(&count), 0);
    EXPECT_EQ(count, 64);
}

uint32_t g_clock = 0;
std::vector<std::vector<uint16_t>> g_frames;

TEST_F(BackdropPicture, FadeRunsItsStepsAndEndsOnTheNewPicture) {
    WINDOW* oldPicture = WINDOW_create(640, 480, 16, 0);
    WINDOW* newPicture = WINDOW_create(640, 480, 16, 0);
    ASSERT_TRUE(oldPicture && newPicture);
    WINDOW_set(oldPicture);
    WINDOW_clear(WINDOW_getcolour(0xFFFF0000u));
    WINDOW_set(newPicture);
    for (int y = 0; y < 480; y += 8) WINDOW_fillrect(0, y, 640, 8, WINDOW_getcolour(0xFF000000u | uint32_t(y / 2) << 8 | 0x40));
    WINDOW_deselect();
    g_frames.clear();
    g_clock = 0;
    // The clock moves a step for each step drawn; each shown frame is read.
    FE_SetFadeClock([] { return g_clock; },
                    [](int) {
                        g_clock += 6;
                        std::vector<uint16_t> px(640 * 480);
                        VORTEL.window(VORTELBUFFER_FRONT);
                        VORTEL.readrect(0, 0, 640, 480, px.data());
                        VORTEL.window(VORTELBUFFER_BACK);
                        g_frames.push_back(std::move(px));
                    });
    EXPECT_EQ(FE_Fade(newPicture, oldPicture, 400), 0);
    ASSERT_EQ(g_frames.size(), 64u);
    auto at = [](const WINDOW* w, int x, int y) {
        uint16_t v;
        std::memcpy(&v, w->pixels + y * w->stride + x * 2, 2);
        return v;
    };
    // Equal within the last bit of a channel: the blend at alpha 255 rounds.
    auto near = [](uint16_t a, uint16_t b) {
        return std::abs((a >> 11) - (b >> 11)) <= 1 && std::abs(((a >> 5) & 63) - ((b >> 5) & 63)) <= 1 &&
               std::abs((a & 31) - (b & 31)) <= 1;
    };
    int differ = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) differ += !near(g_frames.back()[size_t(y * 640 + x)], at(newPicture, x, y));
    EXPECT_EQ(differ, 0);
    // The first step shows mostly the old picture: red dominates.
    uint16_t first = g_frames.front()[size_t(240 * 640 + 320)];
    EXPECT_GT(first >> 11, 25);

    // A clock that runs ahead: steps already overdue are left out, the last kept.
    static std::vector<int> steps;
    FE_SetFadeClock([] { return g_clock += 20; }, [](int i) { steps.push_back(i); });
    FE_Fade(newPicture, oldPicture, 400);
    ASSERT_FALSE(steps.empty());
    EXPECT_LT(steps.size(), 64u);
    EXPECT_EQ(steps.back(), 63);
    WINDOW_destroy(oldPicture);
    WINDOW_destroy(newPicture);
}

} // namespace
