// End to end: the display opened through the renderer driver brenka2z on our
// rasteriser, headless. A lit half cylinder, transformed and projected by the
// vertex stage, cut at the screen's left edge by the clippers and textured
// with a texture the texture manager keeps resident, then a line of text in
// a font the data builder wrote, drawn by the software font driver into the
// locked display. The frame is saved as a screenshot (kept in the test
// folder, "texfont/KRV000.TGA"), and the file shows what was drawn.
#include "gfx/dtex/dtex.h"
#include "gfx/font/font.h"
#include "gfx/render/render.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/xform/xform.h"
#include "platform/fs/fs.h"
#include "sys/archive/archive.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace texfont_e2e_test {

namespace {

namespace stdfs = std::filesystem;

std::vector<uint8_t> readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TexFontEndToEnd : public BrenkaDisplay {
  protected:
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        XFORM_reset();
        RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
        RENDER_setvertexformat(3);
    }
    void TearDown() override {
        FONT_shutdowndefault();
        DTEX_reset();
        close_display();
        RENDER_setvertexformat(0);
        XFORM_reset();
        Draw::TearDown();
    }
};

struct V32 {
    float x, y, z, rhw;
    uint32_t colour, colour2;
    float u, v;
};

constexpr int COLUMNS = 24, ROWS = 6;
constexpr int TEXT_Y = 400;

TEST_F(TexFontEndToEnd, LitClippedMeshAndTextReachTheScreenshot) {
    // A checker texture in the manager; its slot comes from the driver.
    std::vector<uint16_t> checker(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) checker[size_t(y * 32 + x)] = ((x / 8 + y / 8) & 1) ? 0xFFFF : 0x8410;
    DTEXTURE* tex = DTEX_create(32, 32, TEXTURE_RGB_565, 0, 0, "checker");
    ASSERT_NE(tex, nullptr);
    DTEX_setdata(tex, checker.data(), nullptr);
    ASSERT_GE(DTEX_allocslots(), -1);
    ASSERT_TRUE(DTEX_isresident(tex));

    // A half cylinder facing the camera, its axis upright at x -1.6, z 2.5,
    // lit from the left: its left part lies off the screen.
    const float lx = -0.6f, ly = -0.5f, lz = -0.62f;
    const float ll = std::sqrt(lx * lx + ly * ly + lz * lz);
    std::vector<float> points;
    std::vector<uint32_t> colours;
    std::vector<float> us, vs;
    for (int r = 0; r <= ROWS; ++r)
        for (int c = 0; c <= COLUMNS; ++c) {
            float t = -1.5707963f + 3.1415926f * float(c) / COLUMNS;
            float nx = std::sin(t), nz = -std::cos(t);
            points.insert(points.end(), {-1.6f + nx, -0.7f + 1.4f * float(r) / ROWS, 2.5f + nz});
            float lambert = std::max(0.0f, (nx * lx + nz * lz) / ll);
            int level = int(40 + 215 * lambert);
            colours.push_back(0xFF000000u | uint32_t(level) << 16 | uint32_t(level) << 8 | uint32_t(level));
            us.push_back(float(c) / COLUMNS);
            vs.push_back(float(r) / ROWS);
        }
    const int count = int(colours.size());
    std::vector<V32> screen(size_t(count), V32{});
    ASSERT_NE(XFORM_transform(XFORM_PROJECT, count, points.data(), screen.data()), 0u);
    std::vector<uint8_t> codes(static_cast<size_t>(count), 0);
    uint8_t any = 0;
    for (int i = 0; i < count; ++i) {
        screen[size_t(i)].colour = colours[size_t(i)];
        screen[size_t(i)].u = us[size_t(i)];
        screen[size_t(i)].v = vs[size_t(i)];
        any |= RENDER_outcode(reinterpret_cast<VORTELVERTEX*>(&screen[size_t(i)]), &codes[size_t(i)]);
    }
    EXPECT_TRUE(any & 0x10) << "the mesh reaches past the left edge";
    std::vector<uint32_t> indices;
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c) {
            uint32_t a = uint32_t(r * (COLUMNS + 1) + c), b = a + 1, d = a + COLUMNS + 1, e = d + 1;
            indices.insert(indices.end(), {a, b, e, a, e, d});
        }

    ASSERT_EQ(WINDOW_display(), 1);
    WINDOW_clear(0);
    ASSERT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1); // through the buffer hook: unlocked
    ASSERT_FALSE(WINDOW_software());
    VORTEL.setstate(VS_CULL, 0);
    EXPECT_EQ(DTEX_select(tex), 1);
    RENDER_trimesh(int(indices.size() / 3), reinterpret_cast<VORTELVERTEX*>(screen.data()), indices.data(),
                   codes.data());
    DTEX_select(nullptr);

    // The text, in the locked display, in a font file the data builder wrote.
    std::vector<uint8_t> pack = readfile(game_ + "/GAMEDATA/ARENAPC.VIV");
    int offset = 0, size = 0;
    ASSERT_NE(BIG_findentryin(pack.data(), pack.size(), "bigger.ffn", 0, &offset, &size), nullptr);
    std::vector<uint8_t> file(pack.begin() + offset, pack.begin() + offset + size);
    ASSERT_FALSE(file.empty());
    FONT* font = FONT_createsize(file.data(), file.size());
    ASSERT_NE(font, nullptr);
    FONT_setattr(font, FONT_ATTR_FOREGROUND, int32_t(0xFFFFD000));
    const char* line = "Face-off at centre ice: 3-2";
    ASSERT_EQ(WINDOW_display(), 1);
    FONT_tupdate(font);
    FONT_print(font, 20, TEXT_Y, line);

    std::string dir = tmpdir("texfont");
    stdfs::remove_all(dir);
    stdfs::create_directories(dir + "/USER");
    ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
    EXPECT_EQ(SCREEN_save("USER\\KRV000.TGA"), 1);
    plat::set_game_dir(nullptr);
    WINDOW_flip();

    // The same line into a memory window of the same format, for comparison.
    window(640, 480, 16);
    FONT_tupdate(font);
    FONT_print(font, 20, TEXT_Y, line);
    std::vector<uint32_t> reference = pixels();
    FONT_destroy(font);
    EXPECT_TRUE(gfxtest::messages().empty());

    std::vector<uint8_t> f = readfile(dir + "/USER/KRV000.TGA");
    ASSERT_EQ(f.size(), 614418u);
    auto at = [&](int x, int y) {
        return f[18 + size_t(y * 640 + x) * 2] | f[19 + size_t(y * 640 + x) * 2] << 8;
    };
    auto to1555 = [](uint32_t v) { return int(v ? 0x8000 | ((v >> 1) & 0x7FE0) | (v & 0x1F) : 0); };
    // The text band is exactly the software font's picture.
    int textpixels = 0;
    for (int y = TEXT_Y - 10; y < TEXT_Y + 30; ++y)
        for (int x = 0; x < 640; ++x) {
            ASSERT_EQ(at(x, y), to1555(reference[size_t(y * 640 + x)])) << x << "," << y;
            textpixels += at(x, y) != 0;
        }
    EXPECT_GT(textpixels, 300);

    // The mesh: drawn right up to the left edge; lit from the left, so that
    // within one cell of the checker a row darkens to the right; textured,
    // so that a column (the same light all the way down) changes between
    // the checker's cells.
    auto luminance = [&](int x, int y) {
        int p = at(x, y);
        return ((p >> 10) & 31) + ((p >> 5) & 31) + (p & 31);
    };
    EXPECT_NE(at(0, 270), 0);
    EXPECT_GT(luminance(5, 270), 2 * luminance(140, 270));
    for (int x = 5; x < 140; x += 15) EXPECT_GE(luminance(x, 270), luminance(x + 15, 270)) << x;
    int low = 1000, high = 0;
    std::vector<int> column;
    for (int y = 0; y < TEXT_Y - 10; ++y)
        if (at(100, y)) {
            column.push_back(luminance(100, y));
            low = std::min(low, column.back());
            high = std::max(high, column.back());
        }
    EXPECT_GT(column.size(), 150u);
    EXPECT_GT(high, low + 10);
    int crossings = 0;
    for (size_t i = 1; i < column.size(); ++i)
        crossings += (2 * column[i - 1] > low + high) != (2 * column[i] > low + high);
    EXPECT_GE(crossings, 3);
    EXPECT_EQ(at(639, 20), 0);
}

} // namespace

}  // namespace texfont_e2e_test
