// Panels drawn through brenka2z and the rasteriser and read back from a
// screenshot: a box at rest covers its rectangle, a slab transition stays in
// the quad its projection gives and is blended by its alpha, an iris wipe
// shows its page inside the disc and nothing past the ring, and text is
// placed by its alignment flags.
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
    // 5-bit channels of the 5-5-5 screenshot.
    int red(int x, int y) const { return (px(x, y) >> 10) & 31; }
    int green(int x, int y) const { return (px(x, y) >> 5) & 31; }
    int level(int x, int y) const { return red(x, y) + green(x, y) + (px(x, y) & 31); }
    int px(int x, int y) const {
        const size_t at = 18 + (size_t(y) * 640 + size_t(x)) * 2;
        return tga[at] | tga[at + 1] << 8;
    }
};

class GroverPicture : public BrenkaDisplay {
  protected:
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
        RENDER_setvertexformat(3);
        gTexPageManager.Init(4 << 20);
        gTexFonts.Init();
        gRenderCaps.bits[0] |= RCAPS_COLOUR;
        g_ticks = 1000;
        GROVER_SetTickSource([] { return g_ticks; });
        GROVER_SetScreenSize(640, 480);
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
        Frame f{std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
        EXPECT_EQ(f.tga.size(), 614418u);
        if (f.tga.size() != 614418u) f.tga.assign(614418u, 0);
        return f;
    }
    std::string dir_;
};

TEST_F(GroverPicture, ABoxAtRestCoversItsRectangle) {
    GROVER_OpenPanel(100, 80, 200, 120, box_panel, nullptr, nullptr, nullptr, 0, 1, 1, 0);
    Frame f = render(0);
    int inside = 0, outside = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool in = x >= 100 && x < 300 && y >= 80 && y < 200;
            const bool red = f.red(x, y) == 31 && f.green(x, y) == 0;
            inside += in && red;
            outside += !in && f.level(x, y) != 0;
        }
    EXPECT_EQ(inside, 200 * 120);
    EXPECT_EQ(outside, 0);
}

TEST_F(GroverPicture, ASlabTransitionStaysInItsProjectedQuadAndFadesIn) {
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
        // The front face at depth 870 + the offset left, around the centre.
        const float Z = GROVER_DEPTH + 2000.0f * (1 - float(c.ticks) / 30);
        const float x0 = 200 + 870 * (100 - 200) / Z, x1 = 200 + 870 * (300 - 200) / Z;
        const float y0 = 140 + 870 * (80 - 140) / Z, y1 = 140 + 870 * (200 - 140) / Z;
        int lit = 0, stray = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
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
        const int red = f.red(200, 140), green = f.green(200, 140);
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

TEST_F(GroverPicture, AnIrisHalfClosedShowsItsPageInsideTheDiscOnly) {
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
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const float r = std::hypot(float(x) - 320, float(y) - 240);
            if (r < 190) ++disc, discLit += f.level(x, y) >= 90;
            if (r > 305) ++outer, outerLit += f.level(x, y) != 0;
        }
    EXPECT_EQ(discLit, disc);
    EXPECT_EQ(outerLit, 0);
    EXPECT_GT(f.level(320 - 250, 240), 0) << "the ring fades out between 200 and 300";
    gTexPageManager.FreeGroup(group);
}

GroverFont* g_font = nullptr;
int g_flags = 0;
void text_panel(int, int) {
    GROVER_SetFont(g_font);
    GROVER_SetColour(0xFFFFFFFF);
    GROVER_Print(g_flags, 300, 200, "Power play 4 on 3");
}

TEST_F(GroverPicture, TextIsPlacedByItsAlignmentFlags) {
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
        int box[4] = {640, 480, -1, -1};
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (f.level(x, y) > 30) {
                    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
                }
        return std::array<int, 4>{box[0], box[1], box[2], box[3]};
    };
    const std::array<int, 4> plain = bounds(0);
    ASSERT_GE(plain[2], plain[0]);
    struct Case {
        int flags, dx, dy;
    } cases[] = {{0x11, -(width >> 1), -(height >> 1)}, {0x22, -width, -height}, {0x33, 0, 0}, {0x01, -(width >> 1), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::array<int, 4> b = bounds(c.flags);
        EXPECT_EQ(b[0] - plain[0], c.dx);
        EXPECT_EQ(b[1] - plain[1], c.dy);
        EXPECT_EQ(b[2] - b[0], plain[2] - plain[0]);
    }
    GROVER_CloseAllPanels();
    GROVER_FreeFont(g_font);
    g_font = nullptr;
}

} // namespace
