// The font driver on texture pages: glyph page sizes, the upload through the
// ramp into 4-4-4-4 texels, long draws in batches, and a line of text drawn
// from pages through brenka2z against the software font's picture of it.
#include "engine/texfonts/texfonts.h"
#include "engine/texpage/texpage.h"
#include "gfx/clip/clip.h"
#include "gfx/dtex/dtex.h"
#include "gfx/render/render.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/xform/xform.h"
#include "platform/fs/fs.h"
#include "sys/archive/archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace texfonts_test {

namespace {

// Checks the font driver that keeps glyph atlases on texture pages, first by calling its function
// table directly, then by printing a line of text. The first test reads texels back from the
// page's texture and counts quads in the driver's call log. The second saves the drawn frame as a
// TGA, prints the same line with the software driver and compares the two pictures. The page
// manager is initialised before the fonts, and both fixtures shut the two down in the opposite
// order.
std::vector<uint8_t> readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TexFonts : public Draw {
  protected:
    void SetUp() override {
        Draw::SetUp();
        VORTEL_selectbank(1);
        ASSERT_EQ(VORTEL_opendll("vtenv"), 1);
        gTexPageManager.Init(4 << 20);
        gTexFonts.Init();
        RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
    }
    void TearDown() override {
        gTexFonts.Shutdown();
        gTexPageManager.Shutdown();
        DTEX_reset();
        DTEX_allocstore(0);
        VORTEL_unloaddriver();
        VORTEL_selectbank(0);
        XFORM_reset();
        Draw::TearDown();
    }
};

TEST_F(TexFonts, GlyphPagesUploadAndDrawInBatches) {
    const FONTDRIVER& d = gTexFonts.Driver();
    EXPECT_EQ(FONT_getdriver(), &d);
    void* a = d.tcreate(20, 9, SHAPE_TYPE4);
    void* b = d.tcreate(1, 1, SHAPE_TYPE4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    CTexPage* pa = CTexFonts::PageOf(a);
    // The page is square, its side the larger atlas side raised to a power of two: 20 by 9 gives
    // 32. The 1 by 1 atlas gets a side of 2, not 1.
    EXPECT_EQ(pa->Size(), 32);
    EXPECT_STREQ(pa->Name(), "Font");
    EXPECT_EQ(pa->Type(), TEXTURE_ARGB_4444);
    EXPECT_EQ(CTexFonts::PageOf(b)->Size(), 2);
    EXPECT_EQ(gTexFonts.Group()->OwnPageCount(), 2);

    // Two texels a byte, the high nibble first; rows of (20 + 1) / 2 bytes.
    std::vector<uint8_t> atlas(10 * 9, 0);
    // Row 0 starts with index 15 and then index 1; byte 10 opens row 1 with index 0 and then index
    // 15.
    atlas[0] = 0xF1;
    atlas[10] = 0x0F;
    uint32_t ramp[16] = {};
    ramp[1] = 0x10203040;  // alpha 1, red 2, green 3, blue 4 in the top nibbles
    ramp[15] = 0xFFFFFFFF;
    ASSERT_EQ(d.tupdate(a, atlas.data(), ramp), 1);
    // Rows are as long as the page, not the atlas: 32 texels of two bytes, low byte first, so row
    // 1 starts at byte 64. The 32 must match the size checked above.
    auto texel = [&](int x, int y) {
        const uint8_t* p = pa->Texture()->pixels + (size_t(y) * 32 + size_t(x)) * 2;
        return p[0] | p[1] << 8;
    };
    EXPECT_EQ(texel(0, 0), 0xFFFF);
    EXPECT_EQ(texel(1, 0), 0x1234);
    EXPECT_EQ(texel(0, 1), 0);
    EXPECT_EQ(texel(1, 1), 0xFFFF);
    EXPECT_EQ(texel(25, 0), 0) << "past the atlas the page stays clear";

    // 200 quads: all of them drawn, in batches; the caller's coordinates are
    // left as they were.
    std::vector<FONTVERTEX> v(800);
    std::vector<uint32_t> idx(800);
    for (int q = 0; q < 200; ++q)
        for (int k = 0; k < 4; ++k) {
            FONTVERTEX& p = v[size_t(4 * q + k)];
            // Twenty quads to a row, so quad 199 sits at x 190, y 108. Corners run clockwise from
            // the top left, and u and v count atlas texels, not fractions of the page.
            p = FONTVERTEX{float(q % 20 * 10 + (k == 1 || k == 2) * 8), float(q / 20 * 12 + (k >= 2) * 10), 0.5f,
                           1.0f, 0xFFFFFFFF, 0, float((k == 1 || k == 2) * 16), float((k >= 2) * 8)};
            idx[size_t(4 * q + k)] = uint32_t(4 * q + k);
        }
    d.settexture(a);
    FakeLog::clear();
    d.draw(200, v.data(), idx.data());
    std::string log = FakeLog::calls();
    int drawn = 0;
    // Each logged call ends in a semicolon. A plain drawquad counts as one quad and a mesh as the
    // number after its name, which begins at character 13, so the total doesn't depend on how the
    // batches are cut.
    for (size_t at = 0, end; (end = log.find(';', at)) != std::string::npos; at = end + 1) {
        std::string call = log.substr(at, end - at);
        if (call == "drawquad") ++drawn;
        if (call.rfind("drawquadmesh ", 0) == 0) drawn += std::atoi(call.c_str() + 13);
    }
    EXPECT_EQ(drawn, 200) << log;
    EXPECT_EQ(v[1].u, 16.0f);
    d.tfree(b);
    EXPECT_EQ(gTexFonts.Group()->OwnPageCount(), 1);
    d.tfree(a);
}

// The fonts and pages are shut down while the display is still open, and the vertex format the
// test sets is put back to 0 afterwards.
class TexFontsFrame : public BrenkaDisplay {
  protected:
    void TearDown() override {
        gTexFonts.Shutdown();
        gTexPageManager.Shutdown();
        DTEX_reset();
        close_display();
        RENDER_setvertexformat(0);
        XFORM_reset();
        Draw::TearDown();
    }
};

TEST_F(TexFontsFrame, TextFromPagesLandsWhereTheSoftwareFontPutsIt) {
    RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
    RENDER_setvertexformat(3);
    std::vector<uint8_t> pack = readfile(game_ + "/GAMEDATA/ARENAPC.VIV");
    int offset = 0, size = 0;
    ASSERT_NE(BIG_findentryin(pack.data(), pack.size(), "bigger.ffn", 0, &offset, &size), nullptr);
    // Both fonts are made from this one copy, so a difference between the pictures can't come from
    // the font data.
    std::vector<uint8_t> file(pack.begin() + offset, pack.begin() + offset + size);
    const char* line = "Power play: 4 on 3, 1:52 left";
    constexpr int X = 30, Y = 200;

    gTexPageManager.Init(4 << 20);
    gTexFonts.Init();
    FONT* font = gTexFonts.AddFont(file.data(), file.size());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(gTexFonts.FontCount(), 1);
    gTexPageManager.DoneCreatingTextures();
    FONT_setattr(font, FONT_ATTR_FOREGROUND, int32_t(0xFFFFFFFF));

    ASSERT_EQ(WINDOW_display(), 1);
    WINDOW_clear(0);
    ASSERT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1);
    ASSERT_FALSE(WINDOW_software());
    VORTEL.setstate(VS_CULL, 0);
    FONT_print(font, X, Y, line);
    std::string dir = tmpdir("texfonts");
    std::filesystem::create_directories(dir + "/USER");
    ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
    // The save comes before the flip, because the text was drawn into the front window. The game
    // directory points at a temporary one for it, so the picture lands there.
    EXPECT_EQ(SCREEN_save("USER\\KRV000.TGA"), 1);
    plat::set_game_dir(nullptr);
    WINDOW_flip();
    std::vector<uint8_t> tga = readfile(dir + "/USER/KRV000.TGA");
    // An 18 byte header and 640 x 480 texels of two bytes: 18 + 614400.
    ASSERT_EQ(tga.size(), 614418u);
    // Brightness is the sum of three five-bit channels, from 0 to 93. The texels are 5-5-5 with
    // the low byte first.
    auto frameLevel = [&](int x, int y) {
        int p = tga[18 + size_t(y * 640 + x) * 2] | tga[19 + size_t(y * 640 + x) * 2] << 8;
        return ((p >> 10) & 31) + ((p >> 5) & 31) + (p & 31);
    };

    // The same line from the software driver into a memory window.
    gTexFonts.FreeFont(font);
    FONT_setdriver(&FONT_softdriver);
    FONT* soft = FONT_createsize(file.data(), file.size());
    ASSERT_NE(soft, nullptr);
    FONT_setattr(soft, FONT_ATTR_FOREGROUND, int32_t(0xFFFFFFFF));
    window(640, 480, 16);
    FONT_tupdate(soft);
    FONT_print(soft, X, Y, line);
    std::vector<uint32_t> ref = pixels();
    FONT_destroy(soft);
    // The reference is 5-6-5. Shifting green by 6 drops its lowest bit, which gives the same 0 to
    // 93 scale as the frame.
    auto refLevel = [&](int x, int y) {
        uint32_t p = ref[size_t(y * 640 + x)];
        return int(((p >> 11) & 31) + ((p >> 6) & 31) + (p & 31));
    };

    // The glyphs' bright texels are bright in the frame, and the text covers
    // the same box.
    int bright = 0, matched = 0;
    // Left, top, right and bottom, for the reference and then the frame. The minimums start past
    // the far edge and the maximums at -1, so the first lit texel sets all four.
    int box[2][4] = {{640, 480, -1, -1}, {640, 480, -1, -1}};
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            int levels[2] = {refLevel(x, y), frameLevel(x, y)};
            for (int k = 0; k < 2; ++k)
                if (levels[k] > 45) {
                    box[k][0] = std::min(box[k][0], x), box[k][1] = std::min(box[k][1], y);
                    box[k][2] = std::max(box[k][2], x), box[k][3] = std::max(box[k][3], y);
                }
            // The reference has to be nearly white here while the frame need only pass half
            // brightness, which leaves room for small differences in how glyph edges are drawn.
            if (levels[0] > 80) {
                ++bright;
                matched += levels[1] > 45;
            }
        }
    // Without this an empty reference would pass the next check, as 0 >= 0.
    EXPECT_GT(bright, 300);
    EXPECT_GE(matched * 100, bright * 95) << matched << " of " << bright;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[1][i], box[0][i], 1) << i;
}

} // namespace

}  // namespace texfonts_test
