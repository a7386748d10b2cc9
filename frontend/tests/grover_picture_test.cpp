// Panels drawn through brenka2z and the rasteriser and read back from a
// screenshot: a box at rest covers its rectangle, a slab transition stays in
// the quad its projection gives and is blended by its alpha, an iris wipe
// shows its page inside the disc and nothing past the ring, and text is
// placed by its alignment flags; each at 640 x 480 and scaled at 1024 x 768.
#include "engine/rendercaps/rendercaps.h"
#include "engine/texfonts/texfonts.h"
#include "engine/texpage/texpage.h"
#include "frontend/grover/grover.h"
#include "gfx/clip/clip.h"
#include "gfx/dtex/dtex.h"
#include "gfx/font/font.h"
#include "gfx/render/render.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/xform/xform.h"
#include "platform/fs/fs.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

uint32_t g_ticks = 0;
uint32_t g_boxColour = 0xFFFF0000;

void box_panel(int, int) {
    GROVER_DrawBox(0, 0, 200, 120, g_boxColour, g_boxColour, g_boxColour, g_boxColour, g_boxColour, 0);
}

struct Frame {
    std::vector<uint8_t> tga;
    int width = 640;
    // 5-bit channels of the 5-5-5 screenshot.
    int red(int x, int y) const { return (px(x, y) >> 10) & 31; }
    int green(int x, int y) const { return (px(x, y) >> 5) & 31; }
    int level(int x, int y) const { return red(x, y) + green(x, y) + (px(x, y) & 31); }
    int px(int x, int y) const {
        const size_t at = 18 + (size_t(y) * size_t(width) + size_t(x)) * 2;
        return tga[at] | tga[at + 1] << 8;
    }
};

struct ScreenSize {
    int width, height;
};

class GroverPicture : public BrenkaDisplay, public testing::WithParamInterface<ScreenSize> {
  protected:
    GroverPicture() {
        modeWidth_ = W = GetParam().width;
        modeHeight_ = H = GetParam().height;
        s = float(W) / 640;
    }
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RENDER_setviewport(0, 0, float(W), float(H), 1.0f, 1.0f / 65536);
        RENDER_setvertexformat(3);
        gTexPageManager.Init(4 << 20);
        gTexFonts.Init();
        gRenderCaps.bits[0] |= RCAPS_COLOUR;
        g_ticks = 1000;
        GROVER_SetTickSource([] { return g_ticks; });
        GROVER_SetScreenSize(W, H);
        GROVER_Init();
        ASSERT_EQ(WINDOW_display(), 1);
        ASSERT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1);
        VORTEL.setstate(VS_CULL, 0);
        dir_ = tmpdir("grover");
        std::filesystem::create_directories(dir_ + "/USER");
    }
    void TearDown() override {
        GROVER_CloseAllPanels();
        GROVER_SetTickSource(nullptr);
        gTexFonts.Shutdown();
        gTexPageManager.Shutdown();
        DTEX_reset();
        close_display();
        RENDER_setvertexformat(0);
        XFORM_reset();
        Draw::TearDown();
    }
    // The pass after ticks, on a black screen, read back.
    Frame render(uint32_t ticks) {
        g_ticks += ticks;
        WINDOW_clear(0);
        if (VORTEL.clearwindow) VORTEL.clearwindow();
        GROVER_Render();
        return shot();
    }
    Frame shot() {
        EXPECT_TRUE(plat::set_game_dir(dir_.c_str()));
        EXPECT_EQ(SCREEN_save("USER\\GRV000.TGA"), 1);
        plat::set_game_dir(nullptr);
        std::ifstream in(dir_ + "/USER/GRV000.TGA", std::ios::binary);
        Frame f{std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), W};
        const size_t size = 18 + size_t(W) * size_t(H) * 2;
        EXPECT_EQ(f.tga.size(), size) << "the mode opened is not " << W << " x " << H;
        if (f.tga.size() != size) f.tga.assign(size, 0);
        return f;
    }
    std::string dir_;
    int W, H;
    float s; // screen pixels per virtual pixel, the same on both axes here
};

TEST_P(GroverPicture, ABoxAtRestCoversItsRectangle) {
    GROVER_OpenPanel(100, 80, 200, 120, box_panel, nullptr, nullptr, nullptr, 0, 1, 1, 0);
    Frame f = render(0);
    // The virtual rectangle scaled to the screen (whole pixels at both sizes).
    const int x0 = int(100 * s), x1 = int(300 * s), y0 = int(80 * s), y1 = int(200 * s);
    int inside = 0, outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            const bool red = f.red(x, y) == 31 && f.green(x, y) == 0;
            inside += in && red;
            outside += !in && f.level(x, y) != 0;
        }
    EXPECT_EQ(inside, (x1 - x0) * (y1 - y0));
    EXPECT_EQ(outside, 0);
}

TEST_P(GroverPicture, ASlabTransitionStaysInItsProjectedQuadAndFadesIn) {
    GroverTransition in{};
    in.z = 2000, in.alpha = 0, in.duration = 30;
    GROVER_OpenPanel(100, 80, 200, 120, box_panel, &in, nullptr, nullptr, 0, 1, 1, 0);
    render(0); // the first frame moves nothing
    struct Case {
        int ticks;   // into the entry when drawn
        float alpha;
    } cases[] = {{0, 0}, {15, 0.5f}, {30, 1}};
    int done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        render(uint32_t(c.ticks - done)); // steps after drawing
        done = c.ticks;
        Frame f = render(0);
        // The front face at depth 870 + the offset left, around the centre,
        // all in screen pixels; the focal length stays 870 at every size.
        const float Z = GROVER_DEPTH + 2000.0f * (1 - float(c.ticks) / 30);
        const float cx = 200 * s, cy = 140 * s;
        const float x0 = cx + 870 * (100 * s - cx) / Z, x1 = cx + 870 * (300 * s - cx) / Z;
        const float y0 = cy + 870 * (80 * s - cy) / Z, y1 = cy + 870 * (200 * s - cy) / Z;
        int lit = 0, stray = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (f.level(x, y) == 0) continue;
                ++lit;
                stray += x < std::floor(x0) - 1 || x > std::ceil(x1) + 1 || y < std::floor(y0) - 1 ||
                         y > std::ceil(y1) + 1;
            }
        EXPECT_EQ(stray, 0);
        if (c.alpha == 0) {
            EXPECT_EQ(lit, 0) << "transparent at the start";
            continue;
        }
        EXPECT_GT(lit, int((x1 - x0 - 2) * (y1 - y0 - 2)));
        // The centre: the box's red by the alpha over the grey slab behind.
        const int red = f.red(int(cx), int(cy)), green = f.green(int(cx), int(cy));
        if (c.alpha == 1) {
            EXPECT_EQ(red, 31);
            EXPECT_EQ(green, 0);
        } else {
            EXPECT_NEAR(red, 31 * c.alpha + 2, 5);
            EXPECT_LT(green, 8);
            EXPECT_GT(green, 0) << "the slab shows through";
        }
    }
}

TEST_P(GroverPicture, AnIrisHalfClosedShowsItsPageInsideTheDiscOnly) {
    CTexGroup* group = gTexPageManager.NewGroup("Iris", TEXG_BUILD | TEXG_TYPE3);
    CTexPage* page = group->GetPage(group->AddPage("Iris", 64));
    ASSERT_TRUE(page && page->Valid());
    page->FillRect(0, 0, 64, 64, 0xFFFF);
    page->Unlock();
    GROVER_SetShapeGroup(group);
    struct Painter {
        static void iris(int, int) { GROVER_DrawIris(0.5f, 1); }
    };
    GROVER_OpenPanel(0, 0, 640, 480, Painter::iris, nullptr, nullptr, nullptr, 0, 2, 0, 0);
    Frame f = render(0);
    int disc = 0, discLit = 0, outer = 0, outerLit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // In virtual pixels: the rings scale with the screen.
            const float r = std::hypot(float(x) / s - 320, float(y) / s - 240);
            if (r < 190) ++disc, discLit += f.level(x, y) >= 90;
            if (r > 305) ++outer, outerLit += f.level(x, y) != 0;
        }
    EXPECT_EQ(discLit, disc);
    EXPECT_EQ(outerLit, 0);
    EXPECT_GT(f.level(int((320 - 250) * s), int(240 * s)), 0) << "the ring fades out between 200 and 300";
    gTexPageManager.FreeGroup(group);
}

GroverFont* g_font = nullptr;
int g_flags = 0;
void text_panel(int, int) {
    GROVER_SetFont(g_font);
    GROVER_SetColour(0xFFFFFFFF);
    GROVER_Print(g_flags, 300, 200, "Power play 4 on 3");
}

TEST_P(GroverPicture, TextIsPlacedByItsAlignmentFlags) {
    size_t size = 0;
    const uint8_t* resource = FONT_defaultresource(&size);
    void* data = MEM_alloc("font", int(size), 0);
    std::memcpy(data, resource, size);
    g_font = GROVER_CreateFont(data);
    ASSERT_NE(g_font, nullptr);
    gTexPageManager.DoneCreatingTextures();
    GROVER_SetFont(g_font);
    const int width = GROVER_TextWidth("Power play 4 on 3");
    const int height = int(FONT_getattrf(g_font->handle, FONT_ATTR_LINEHEIGHT));
    ASSERT_GT(width, 20);
    ASSERT_GT(height, 4);
    GROVER_OpenPanel(0, 0, 640, 480, text_panel, nullptr, nullptr, nullptr, 0, 1, 0, 0);
    auto bounds = [&](int flags) {
        g_flags = flags;
        Frame f = render(1);
        int box[4] = {W, H, -1, -1};
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (f.level(x, y) > 30) {
                    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                }
        return std::array<int, 4>{box[0], box[1], box[2], box[3]};
    };
    const std::array<int, 4> plain = bounds(0);
    ASSERT_GE(plain[2], plain[0]);
    // The shifts are in virtual pixels, scaled with the glyphs off 640 x 480,
    // where a pixel either way is the rasteriser's rounding. There the scaled
    // glyphs land on fractional positions and are filtered, so the text's
    // extent changes by a few pixels with the shift: it is compared only
    // where the shifts are whole pixels.
    const bool native = W == 640;
    const int slack = native ? 0 : 1;
    struct Case {
        int flags, dx, dy;
    } cases[] = {{0x11, -(width >> 1), -(height >> 1)}, {0x22, -width, -height}, {0x33, 0, 0}, {0x01, -(width >> 1), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::array<int, 4> b = bounds(c.flags);
        EXPECT_NEAR(b[0] - plain[0], std::lround(c.dx * s), slack);
        EXPECT_NEAR(b[1] - plain[1], std::lround(c.dy * s), slack);
        if (native) {
            EXPECT_EQ(b[2] - b[0], plain[2] - plain[0]);
        }
    }
    GROVER_CloseAllPanels();
    GROVER_FreeFont(g_font);
    g_font = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Sizes, GroverPicture, testing::Values(ScreenSize{640, 480}, ScreenSize{1024, 768}),
                         [](const testing::TestParamInfo<ScreenSize>& p) {
                             return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

} // namespace
