// End to end: the display opened through the renderer driver brenka2z on our
// rasteriser, headless; shapes written by the data builder drawn into the
// locked display; a screenshot saved; the picture in the file is what was
// drawn.
#include "gfx/tests/brenka_fixture.h"

#include "platform/fs/fs.h"
#include "tools/mkdata/lib/shapes.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace stdfs = std::filesystem;

using Brenka = BrenkaDisplay;

TEST_F(Brenka, ShapesFromTheDataBuilderDrawnOnTheDisplayReachTheScreenshot) {
    std::string dir = tmpdir("brenka");
    stdfs::remove_all(dir);
    stdfs::create_directories(dir + "/USER");
    ASSERT_TRUE(plat::set_game_dir(dir.c_str()));

    std::vector<mkdata::FshShape> shapes = {mkdata::fsh_pattern("logo", 'x', 64, 40, 3),
                                            mkdata::fsh_pattern("puck", '{', 20, 20, 5)};
    shapes[0].pack = 0x10;
    // The puck brings its own palette and some pixels of the key index.
    mkdata::FshPalette palette;
    for (uint32_t i = 0; i < 256; ++i) palette.colours.push_back(0xFF000000u | (i * 0x00030507u & 0xFFFFFF));
    shapes[1].palette = palette;
    for (size_t i : {0, 21, 42, 399}) shapes[1].pixels[i] = 255;
    mkdata::Bytes file = mkdata::write_fsh(shapes);
    ASSERT_FALSE(file.empty());
    SHAPEFILE* fsh = SHAPE_loadimage("e2e.fsh", file.data(), file.size(), 0, 1);
    ASSERT_NE(fsh, nullptr);
    keep(fsh);
    SHAPE* logo = SHAPE_find(fsh, "logo");
    SHAPE* puck = SHAPE_find(fsh, "puck");
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(puck, nullptr);

    ASSERT_EQ(WINDOW_display(), 1);
    EXPECT_EQ(WINDOW_current.width, 640);
    EXPECT_EQ(WINDOW_current.height, 480);
    EXPECT_EQ(WINDOW_current.type, 'x');
    WINDOW_clear(0);
    SHAPE_draw(logo, 10, 20);
    SHAPE_drawkeyed(puck, 600, 440); // partly off the right and bottom edges
    WINDOW_fillrect(300, 200, 5, 3, 0xFFFF);
    WINDOW_line(0, 479, 640, 479, 0x07E0);
    char name[32];
    ASSERT_EQ(SCREEN_nextname(name, sizeof name), 1);
    EXPECT_EQ(SCREEN_save(name), 1);
    WINDOW_flip();
    plat::set_game_dir(nullptr);

    std::ifstream in(dir + "/USER/KRV000.TGA", std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(f.size(), 614418u);
    EXPECT_EQ(f[2], 2);
    EXPECT_EQ(f[16], 16);
    EXPECT_EQ(f[17], 0x20);
    auto at = [&](int x, int y) {
        return f[18 + size_t(y * 640 + x) * 2] | f[19 + size_t(y * 640 + x) * 2] << 8;
    };
    auto to1555 = [](uint32_t v) { return int(v ? 0x8000 | ((v >> 1) & 0x7FE0) | (v & 0x1F) : 0); };
    const uint8_t* lp = shapes[0].pixels.data();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(at(10 + x, 20 + y),
                      to1555(uint32_t(lp[(y * 64 + x) * 2] | lp[(y * 64 + x) * 2 + 1] << 8)))
                << x << "," << y;
    // The puck: index 255 keyed out, the others through the palette.
    const uint8_t* pp = shapes[1].pixels.data();
    const std::vector<uint32_t>& pal = palette.colours;
    int keyed = 0;
    for (int y = 0; y < 20 && 440 + y < 480; ++y)
        for (int x = 0; x < 20 && 600 + x < 640; ++x) {
            if (440 + y == 479) continue; // under the line
            int index = pp[y * 20 + x];
            if (index == 255) {
                ++keyed;
                EXPECT_EQ(at(600 + x, 440 + y), 0);
            } else {
                EXPECT_EQ(at(600 + x, 440 + y), to1555(COLOUR_to565(pal[index] | 0xFF000000u)));
            }
        }
    EXPECT_GE(keyed, 3);
    EXPECT_EQ(at(300, 200), 0xFFFF);
    EXPECT_EQ(at(304, 202), 0xFFFF);
    EXPECT_EQ(at(305, 202), 0);
    EXPECT_EQ(at(639, 479), to1555(0x07E0));
    EXPECT_EQ(at(9, 20), 0);
}

// The buffer selected through the driver and left unlocked: the shape goes
// through the driver in tiles, and a lock afterwards shows it on the screen.
TEST_F(Brenka, ShapesDrawnThroughTheDriverInTilesLandOnTheScreen) {
    ASSERT_EQ(WINDOW_display(), 1);
    WINDOW_clear(0);
    ASSERT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1); // the buffer hook: current, unlocked
    ASSERT_FALSE(WINDOW_software());
    WINDOW_fillrect(0, 0, 1, 1, 0xFFFF);
    if (WINDOW_getpixel(0, 0) == 0) GTEST_SKIP() << "this driver does not draw quads yet";

    // Each channel fully off or on, so that the picture survives whatever
    // texture format the driver offers for the tiles.
    SHAPE* s = shape(100, 70, 16, [](int x, int y) {
        int k = (x / 3 + y / 5 + x * y) % 8;
        return uint32_t((k & 1 ? 0xF800 : 0) | (k & 2 ? 0x07E0 : 0) | (k & 4 ? 0x001F : 0));
    });
    SHAPE_draw(s, 10, 20);
    SHAPE_drawscaled(s, 200, 100, -100, 70); // mirrored
    ASSERT_EQ(WINDOW_display(), 1);
    const uint8_t* p = SHAPE_pixels(s);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 100; ++x) {
            uint32_t want = uint32_t(p[(y * 100 + x) * 2] | p[(y * 100 + x) * 2 + 1] << 8);
            ASSERT_EQ(WINDOW_getpixel(10 + x, 20 + y), want) << x << "," << y;
            ASSERT_EQ(WINDOW_getpixel(299 - x, 100 + y), want) << "mirrored " << x << "," << y;
        }
    EXPECT_EQ(WINDOW_getpixel(9, 20), 0u);
    EXPECT_EQ(WINDOW_getpixel(110, 20), 0u);
}

} // namespace

namespace {

// The display selected, cleared to a colour, then given back to the driver
// unlocked, so that 2D drawing goes through it; dither off, so that colours
// come back exact.
void driverdisplay(uint32_t background) {
    ASSERT_EQ(WINDOW_display(), 1);
    WINDOW_clear(background);
    ASSERT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1);
    ASSERT_FALSE(WINDOW_software());
    VORTEL.setstate(5, 0);
}

int channel(uint32_t p, int shift, int bits) {
    return int((p >> shift) & ((1u << bits) - 1));
}

} // namespace

// Fills carry their colour in the vertices under flat shading; each one
// comes back in its own colour.
TEST_F(Brenka, FillsThroughTheDriverKeepTheirColour) {
    driverdisplay(0);
    const uint32_t colours[] = {0xF800, 0x07E0, 0x001F, 0x1234, 0xFFFF, 0x8410};
    int x = 10;
    for (uint32_t c : colours) {
        WINDOW_fillrect(x, 30, 12, 8, c);
        x += 20;
    }
    ASSERT_EQ(WINDOW_display(), 1);
    x = 10;
    for (uint32_t c : colours) {
        SCOPED_TRACE(c);
        EXPECT_EQ(WINDOW_getpixel(x, 30), c);
        EXPECT_EQ(WINDOW_getpixel(x + 11, 37), c);
        EXPECT_EQ(WINDOW_getpixel(x + 12, 37), 0u);
        EXPECT_EQ(WINDOW_getpixel(x, 38), 0u);
        x += 20;
    }
}

// The draw colour's alpha reaches the blend: 0 leaves the screen as it
// was, 128 mixes half and half, 255 covers it.
TEST_F(Brenka, TranslucentDrawsThroughTheDriverBlendByTheirAlpha) {
    SHAPE* white = shape(16, 8, 16, [](int, int) { return 0xFFFFu; });
    driverdisplay(0xF800);
    SHAPE_drawtranslucent(white, 10, 10, 0);
    SHAPE_drawtranslucent(white, 40, 10, 128);
    SHAPE_drawtranslucent(white, 70, 10, 255);
    EXPECT_EQ(SHAPE_drawcolour, 0xFFFFFFFFu);
    ASSERT_EQ(WINDOW_display(), 1);
    EXPECT_EQ(WINDOW_getpixel(15, 14), 0xF800u);
    const uint32_t half = WINDOW_getpixel(45, 14);
    EXPECT_EQ(channel(half, 11, 5), 31);
    EXPECT_NEAR(channel(half, 5, 6), 32, 2);
    EXPECT_NEAR(channel(half, 0, 5), 16, 1);
    EXPECT_EQ(WINDOW_getpixel(75, 14), 0xFFFFu);
    EXPECT_EQ(WINDOW_getpixel(86, 14), 0xF800u);
}
