// The backdrop: titles easing to opacity, a screen without a title, the
// corner logo's timing; and through brenka2z and our rasteriser, the UV
// test and the cross-fade read back step by step.
#include "frontend/dialogs/backdrop.h"
#include "frontend/tests/menu_fixture.h"
#include "gfx/dtex/dtex.h"
#include "gfx/shape/shape.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/shapes.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/vortel/vortel.h"
#include "sys/graph/graph.h"

#include <cstdlib>
#include <cstring>
#include <string>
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

// A screen's own shapes past its three background pieces, each copied into
// a block of its own that outlives the file; an 8-bit one keeps its palette.
TEST_F(Backdrop, CopiedShapesStandOnTheirOwnWithTheirPalettes) {
    std::vector<mkdata::FshShape> shapes(5);
    for (int n = 0; n < 5; ++n) {
        mkdata::FshShape& f = shapes[size_t(n)];
        f.name = std::string{'S', char('0' + n)};
        f.type = n == 3 ? '{' : 'x';
        f.width = 5, f.height = 3;
        f.pixels.assign(size_t(f.width * f.height * (n == 3 ? 1 : 2)), uint8_t(n * 16 + 1));
    }
    shapes[3].palette = mkdata::FshPalette{'*', std::vector<uint32_t>(256, 0xFF102030u)};
    mkdata::Bytes bytes = mkdata::write_fsh(shapes);
    SHAPEFILE* file = SHAPE_loadimage("screen", bytes.data(), bytes.size(), 0, 0);
    ASSERT_NE(file, nullptr);
    SHAPE* copies[3] = {};
    EXPECT_EQ(BACKDROP_CopyShapes(file, copies, 3, 0), 1);
    const std::vector<uint8_t> eight(SHAPE_pixels(SHAPE_get(file, 3)), SHAPE_pixels(SHAPE_get(file, 3)) + 15);
    const std::vector<uint8_t> sixteen(SHAPE_pixels(SHAPE_get(file, 4)), SHAPE_pixels(SHAPE_get(file, 4)) + 30);
    MEM_free(file);
    ASSERT_NE(copies[0], nullptr);
    ASSERT_NE(copies[1], nullptr);
    EXPECT_EQ(copies[2], nullptr); // the file holds no sixth shape
    EXPECT_EQ(std::vector<uint8_t>(SHAPE_pixels(copies[0]), SHAPE_pixels(copies[0]) + 15), eight);
    EXPECT_EQ(std::vector<uint8_t>(SHAPE_pixels(copies[1]), SHAPE_pixels(copies[1]) + 30), sixteen);
    SHAPE* clut = SHAPE_clut(copies[0]);
    ASSERT_NE(clut, nullptr);
    uint32_t first;
    std::memcpy(&first, SHAPE_pixels(clut), 4);
    EXPECT_EQ(first, 0xFF102030u);
    EXPECT_EQ(SHAPE_next(copies[1]), nullptr);
    BACKDROP_FreeShapes(copies, 3);
    for (SHAPE* c : copies) EXPECT_EQ(c, nullptr);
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
    // Twice: the second test's texture finds a slot too.
    for (int run = 0; run < 2; ++run) {
        int count = 0;
        EXPECT_EQ(BACKDROP_UVTest(&count), 0);
        EXPECT_EQ(count, 64) << run;
    }
}

uint32_t g_clock = 0;
std::vector<std::vector<uint16_t>> g_frames;
int g_trappedSteps = 0;

// Both ways of drawing the fade, blended straight into the back buffer and
// as textured tiles through the rasteriser (twice: the second fade's
// textures find slots too), each frame read back.
TEST_F(BackdropPicture, FadeRunsItsStepsAndEndsOnTheNewPicture) {
    WINDOW* oldPicture = WINDOW_create(640, 480, 16, 0);
    WINDOW* newPicture = WINDOW_create(640, 480, 16, 0);
    ASSERT_TRUE(oldPicture && newPicture);
    WINDOW_set(oldPicture);
    WINDOW_clear(WINDOW_getcolour(0xFFFF0000u));
    WINDOW_set(newPicture);
    // Every green level, and reds and blues that expand unevenly to 8 bits.
    for (int y = 0; y < 480; y += 8)
        WINDOW_fillrect(0, y, 640, 8, WINDOW_getcolour(0xFF000000u | uint32_t(y / 2) << 8 | uint32_t(y / 4) << 16 | 0x84));
    WINDOW_deselect();
    auto at = [](const WINDOW* w, int x, int y) {
        uint16_t v;
        std::memcpy(&v, w->pixels + y * w->stride + x * 2, 2);
        return v;
    };
    for (int run = 0; run < 3; ++run) {
        const int tiles = run > 0;
        SCOPED_TRACE(tiles ? "tiles" : "direct");
        FE_SetFadeTiles(tiles);
        g_frames.clear();
        g_clock = 0;
        g_trappedSteps = 0;
        // The clock moves a step for each step drawn; each shown frame is read.
        FE_SetFadeClock([] { return g_clock; },
                        [](int) {
                            g_clock += 6;
                            g_trappedSteps += GRAPH_istrapping();
                            std::vector<uint16_t> px(640 * 480);
                            VORTEL.window(VORTELBUFFER_FRONT);
                            VORTEL.readrect(0, 0, 640, 480, px.data());
                            VORTEL.window(VORTELBUFFER_BACK);
                            g_frames.push_back(std::move(px));
                        });
        EXPECT_EQ(FE_Fade(newPicture, oldPicture, 400), 0);
        ASSERT_EQ(g_frames.size(), 64u);
        // System keys are trapped while it runs, and only then.
        EXPECT_EQ(g_trappedSteps, 64);
        EXPECT_EQ(GRAPH_istrapping(), 0);
        // The last step is opaque: exactly the new picture.
        int differ = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) differ += g_frames.back()[size_t(y * 640 + x)] != at(newPicture, x, y);
        EXPECT_EQ(differ, 0);
        // The first step shows mostly the old picture: red dominates; half
        // way the red has fallen to about half.
        EXPECT_GT(g_frames.front()[size_t(240 * 640 + 320)] >> 11, 25);
        const int red = g_frames[31][size_t(4 * 640 + 320)] >> 11;
        EXPECT_GE(red, 13);
        EXPECT_LE(red, 18);
    }
    FE_SetFadeTiles(0);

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
