// The software font driver into memory windows of each depth, and into a
// driver window that is not locked.
#include "gfx/font/font.h"
#include "gfx/tests/draw_fixture.h"
#include "tools/mkdata/lib/fonts.h"

#include <string>
#include <vector>

namespace {

// The built-in 'A', as drawn.
const char* const ART_A[8] = {".###..", "#...#.", "#...#.", "#####.", "#...#.", "#...#.", "#...#.", "......"};

class SoftFont : public Draw {
  protected:
    void SetUp() override {
        Draw::SetUp();
        FONT_setdriver(nullptr);
        FONT_initdefault();
        font_ = FONT_getdefault();
        ASSERT_NE(font_, nullptr);
    }
    void TearDown() override {
        FONT_shutdowndefault();
        Draw::TearDown();
    }
    // Pixel (x, y) of the glyph 'A' printed at ox, oy: on or off.
    static bool inA(int x, int y, int ox, int oy) {
        int gx = x - ox, gy = y - oy;
        return gx >= 0 && gx < 6 && gy >= 0 && gy < 8 && ART_A[gy][gx] == '#';
    }
    FONT* font_ = nullptr;
};

TEST_F(SoftFont, GlyphsLandInWindowsOfEveryDepth) {
    struct {
        int depth;
        uint32_t on; // white as the window stores it
    } cases[] = {{16, 0xFFFF}, {15, 0xFFFF}, {32, 0xFFFFFFFF}, {24, 0xFFFFFF}};
    for (const auto& c : cases) {
        window(20, 12, c.depth);
        FONT_tupdate(font_);
        FONT_print(font_, 3, 2, "A");
        std::vector<uint32_t> px = pixels();
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(px[size_t(y * 20 + x)], inA(x, y, 3, 2) ? c.on : 0u)
                    << "depth " << c.depth << " at " << x << "," << y;
    }
    EXPECT_TRUE(gfxtest::messages().empty());
}

TEST_F(SoftFont, ColoursBlendOverTheWindow) {
    WINDOW* w = window(10, 10, 32);
    // Half-transparent red over blue: premultiplied red plus the blue times
    // (255 - 128) / 256.
    for (int i = 0; i < 100; ++i) reinterpret_cast<uint32_t*>(w->pixels)[i] = 0xFF0000FF;
    FONT_setattr(font_, FONT_ATTR_FOREGROUND, int32_t(0x80FF0000));
    FONT_print(font_, 0, 0, "A");
    EXPECT_EQ(WINDOW_getpixel(1, 0), 0xFF80007Eu);
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0xFF0000FFu);
    // Where the window's alpha is 0 the colour is written as it is.
    reinterpret_cast<uint32_t*>(w->pixels)[1] = 0x000000FF;
    FONT_print(font_, 0, 0, "A");
    EXPECT_EQ(WINDOW_getpixel(1, 0), 0x80800000u);
}

TEST_F(SoftFont, ClipRectangleCutsGlyphs) {
    window(20, 12, 16);
    WINDOW_setclip(0, 0, 5, 12); // the glyph at 3 straddles x = 5
    FONT_print(font_, 3, 2, "A");
    WINDOW_resetclip();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(WINDOW_getpixel(x, y), inA(x, y, 3, 2) && x < 5 ? 0xFFFFu : 0u) << x << "," << y;
    // An odd atlas start (a u offset of one texel) goes through the plotted
    // path; the last column is B's first.
    window(20, 12, 16);
    FONT_setattrf(font_, FONT_ATTR_UOFFSET, 1.0f);
    FONT_print(font_, 3, 2, "A");
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(WINDOW_getpixel(x, y), x >= 3 && inA(x + 1, y, 3, 2) ? 0xFFFFu : 0u) << x << "," << y;
}

TEST_F(SoftFont, EightBitWindowsNeedTheBlendTable) {
    window(20, 12, 16);
    FONT_print(font_, 0, 0, "A"); // the texture is made for 16 bits
    window(20, 12, 8);
    FONT_print(font_, 0, 0, "A");
    ASSERT_EQ(gfxtest::messages().size(), 1u);
    EXPECT_EQ(gfxtest::messages()[0].rfind("FONT_drawtext - 8bit draws not initialized", 0), 0u);
    EXPECT_EQ(WINDOW_getpixel(1, 0), 0u);
    // Uploaded while the 8-bit window is current: the levels map to indices.
    FONT_tupdate(font_);
    FONT_print(font_, 3, 2, "A");
    uint32_t white = WINDOW_getcolour(0xFFFFFFFF);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(WINDOW_getpixel(x, y), inA(x, y, 3, 2) ? white : 0u) << x << "," << y;
}

TEST_F(SoftFont, AnAntiAliasedFontFromTheBuilder) {
    mkdata::FfnFont built;
    std::string error;
    ASSERT_TRUE(mkdata::render_ffn(mkdata::font_source(false), 16, mkdata::font_codes(), built, &error))
        << error;
    mkdata::Bytes file = mkdata::write_ffn(built);
    FONT* f = FONT_createsize(file.data(), file.size());
    ASSERT_NE(f, nullptr);
    window(120, 24, 32);
    FONT_print(f, 2, 2, "Hockey");
    int full = 0, partial = 0;
    for (uint32_t p : pixels()) {
        full += p == 0xFFFFFFFF;
        partial += p != 0 && p != 0xFFFFFFFF;
    }
    EXPECT_GT(full, 20);
    EXPECT_GT(partial, 10);
    float x, y, w, h;
    FONT_getextent(f, "Hockey", &x, &y, &w, &h);
    EXPECT_GT(w, 40.0f);
    EXPECT_LT(w, 70.0f);
    FONT_destroy(f);
}

// Selected through the driver and not locked: the software driver has no
// pixels to draw into.
class SoftFontDriver : public DrawDriver {
  protected:
    void TearDown() override {
        FONT_shutdowndefault();
        DrawDriver::TearDown();
    }
};

TEST_F(SoftFontDriver, UnlockedDriverWindowIsReported) {
    FONT_setdriver(nullptr);
    FONT_initdefault();
    unlockeddisplay();
    FONT_print(FONT_getdefault(), 0, 0, "A");
    ASSERT_EQ(gfxtest::messages().size(), 1u);
    EXPECT_EQ(gfxtest::messages()[0].rfind(
                  "FONT_drawtext - Using software font driver to draw into a VORTEL window.", 0),
              0u);
}

} // namespace
