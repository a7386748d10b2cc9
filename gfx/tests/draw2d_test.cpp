// Pixels, lines, rectangles and screenshots, in memory windows and through
// the recording fake driver.
#include "gfx/tests/draw_fixture.h"

#include "platform/fs/fs.h"
#include "tools/mkdata/lib/shapes.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

namespace stdfs = std::filesystem;

using Draw2D = Draw;
using Draw2DDriver = DrawDriver;

// A file that cannot be opened gives an empty vector and no error, so check the size before
// relying on an index.
std::vector<uint8_t> readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Low byte first, as Targa stores its numbers: E0 01 reads as 480. The caller must make sure that
// at + 1 is inside the vector.
int u16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}

// The game folder moved to a fresh folder of its own for the test.
class GameDir {
  public:
    explicit GameDir(const std::string& path) : path_(path) {
        // Files left by an earlier run would shift the screenshot numbers and the count of files
        // in the folder, so the folder starts empty.
        stdfs::remove_all(path_);
        stdfs::create_directories(path_);
        plat::set_game_dir(path_.c_str());
    }
    // Runs even when an ASSERT returns early, so the next test does not inherit this folder. The
    // files themselves stay on disk.
    ~GameDir() { plat::set_game_dir(nullptr); }
    // An empty name gives the folder itself, which the directory listing uses.
    std::string file(const std::string& name) const { return (stdfs::path(path_) / name).string(); }

  private:
    std::string path_;
};

TEST_F(Draw2D, PlotsWriteEachDepthsPixelLayout) {
    // Three 4-bit pixels take two bytes a row, the even x in the low nibble. Pixel (2, 1) is
    // therefore the low half of byte 2 + 1 = 3.
    window(3, 2, 4);
    WINDOW_plot(0, 0, 0x5);
    WINDOW_plot(1, 0, 0xA);
    WINDOW_plot(2, 1, 0x3F); // only the low nibble
    EXPECT_EQ(WINDOW_current.pixels[0], 0xA5);
    EXPECT_EQ(WINDOW_current.pixels[3], 0x0F);
    EXPECT_EQ(WINDOW_getpixel(1, 0), 0xAu);
    // Rewriting the low nibble must keep the A that its neighbour has in the same byte.
    WINDOW_plot(0, 0, 0x1);
    EXPECT_EQ(WINDOW_current.pixels[0], 0xA1);

    window(2, 1, 24);
    // Pixel 1 starts at byte 3. The top byte AA has no room in 24 bits and is dropped; the rest is
    // stored lowest byte first.
    WINDOW_plot(1, 0, 0xAABBCCDD);
    EXPECT_EQ(WINDOW_current.pixels[3], 0xDD);
    EXPECT_EQ(WINDOW_current.pixels[4], 0xCC);
    EXPECT_EQ(WINDOW_current.pixels[5], 0xBB);
    EXPECT_EQ(WINDOW_getpixel(1, 0), 0xBBCCDDu);

    window(4, 4, 32);
    // The right and bottom bounds are exclusive, so (3, 3) is already outside and of the three
    // plots only (2, 2) lands.
    WINDOW_setclip(1, 1, 3, 3);
    WINDOW_plot(0, 0, 9);
    WINDOW_plot(3, 3, 9);
    WINDOW_plot(2, 2, 9);
    EXPECT_EQ(WINDOW_getpixel(2, 2), 9u);
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0u); // outside the clip: 0
    // Reads outside the clip give 0 whatever is stored, so the clip has to be opened before (3, 3)
    // can show that the plot was dropped.
    WINDOW_resetclip();
    EXPECT_EQ(WINDOW_getpixel(3, 3), 0u);
}

TEST_F(Draw2D, FillsAreClippedLikeShapes) {
    for (int depth : {4, 8, 15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        // Each value fits its depth, so it reads back unchanged. Depth 15 gets 0x9ABC with the top
        // bit set, which shows that all 16 stored bits are written.
        uint32_t value = depth == 4    ? 0x9
                         : depth == 8  ? 0x9A
                         : depth <= 16 ? 0x9ABC
                         : depth == 24 ? 0x9ABCDE
                                       : 0x9ABCDEF1;
        window(7, 5, depth);
        WINDOW_setclip(2, 1, 7, 5);
        // Columns 0 to 3 and rows 0 to 2 meet the clip in columns 2 to 3 and rows 1 to 2, four
        // pixels in all.
        WINDOW_fillrect(0, 0, 4, 3, value);
        WINDOW_fillrect(5, 3, 0, 2, value); // width 0: nothing
        WINDOW_fillrect(5, 3, 2, -1, value);
        std::vector<uint32_t> got = pixels();
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                bool in = x >= 2 && x < 4 && y >= 1 && y < 3;
                ASSERT_EQ(got[size_t(y * 7 + x)], in ? value : 0u) << x << "," << y;
            }
        // The clear respects the clip as well: the far corner (6, 4) takes the value and (0, 0)
        // stays 0.
        WINDOW_clear(value);
        got = pixels();
        EXPECT_EQ(got[size_t(4 * 7 + 6)], value);
        EXPECT_EQ(got[0], 0u);
    }
}

TEST_F(Draw2D, LinesStepOnePixelAlongTheMajorAxisAndSkipTheEndPoint) {
    // The points are listed in walking order, but only the resulting picture is compared, so a
    // walk in the other direction passes if it plots the same pixels.
    struct Case {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> points;
    } cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}}}, {2, 2, 2, 2, {}},
        {1, 4, 1, 1, {{1, 4}, {1, 3}, {1, 2}}}, {4, 0, 0, 4, {{4, 0}, {3, 1}, {2, 2}, {1, 3}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}}}, {-2, 0, 2, 0, {{0, 0}, {1, 0}}}, // clipped point by point
    };
    for (const Case& c : cases) {
        // Packs the ends into one number for the failure message: 1,4 to 1,1 shows as 1411.
        SCOPED_TRACE(c.x0 * 1000 + c.y0 * 100 + c.x1 * 10 + c.y1);
        window(5, 5, 8);
        WINDOW_line(c.x0, c.y0, c.x1, c.y1, 1);
        std::vector<uint32_t> want(25, 0);
        for (auto [x, y] : c.points) want[size_t(y * 5 + x)] = 1;
        EXPECT_EQ(pixels(), want);
    }
}

// Lines that start or end far outside the window: only the part across the
// clip rectangle is walked, and it plots the pixels the whole walk plots.
TEST_F(Draw2D, LinesFromFarOutsideFinishAndPlotTheSamePixels) {
    // The whole walk, point by point.
    auto reference = [](int x0, int y0, int x1, int y1, int w, int h) {
        // Plots into a picture laid out like pixels(), so that the two vectors compare directly.
        std::vector<uint32_t> out(size_t(w * h), 0);
        int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0, ax = std::llabs(dx), ay = std::llabs(dy);
        int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
        // On a tie x is the major axis. A 45 degree line then has err equal to its length before
        // each test, so it steps on both axes every time.
        bool xm = ax >= ay;
        // For 0,0 to 3,1 err starts at 2 * 1 - 3 = -1 and becomes 1 after the first point. The
        // second point is still on row 0, then y steps and the third is (2, 1).
        int64_t major = xm ? ax : ay, minor = xm ? ay : ax, err = 2 * minor - major, x = x0, y = y0;
        // Stops one short of the end point, so a line of zero length plots nothing.
        for (int64_t i = 0; i < major; ++i) {
            // Points outside are skipped but still walked, so err has the right value where the
            // line enters the window. A walk that starts at the edge has to arrive at that same
            // value.
            if (x >= 0 && x < w && y >= 0 && y < h) out[size_t(y * w + x)] = 1;
            // The test is strict: at exactly 0 the line stays on its row. From 0,0 to 2,1 err
            // starts at 0, giving (0, 0) and (1, 0).
            if (err > 0) {
                (xm ? y : x) += xm ? sy : sx;
                err -= 2 * major;
            }
            err += 2 * minor;
            (xm ? x : y) += xm ? sx : sy;
        }
        return out;
    };
    // These cover lines that cross the window from various sides, an exact diagonal, a line of
    // zero length and one that ends before the left edge.
    const int lines[][4] = {{-300, -1, 40, 9},  {-1000, 3, 2000, 17}, {35, 20, -400, -61},
                            {5, -700, 12, 900}, {29, 500, 1, -300},   {-90, -90, 90, 90},
                            {7, 7, 7, 7},       {-5, 3, -1, 3},       {20, 2, 2000, 30}};
    for (const auto& l : lines) {
        SCOPED_TRACE(testing::Message() << l[0] << "," << l[1] << " " << l[2] << "," << l[3]);
        // A new window for each line, so that pixels of an earlier one cannot make up for missing
        // ones.
        window(30, 20, 8);
        WINDOW_line(l[0], l[1], l[2], l[3], 1);
        EXPECT_EQ(pixels(), reference(l[0], l[1], l[2], l[3], 30, 20));
    }
    // The fixed seed gives the same 300 lines on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    for (int n = 0; n < 300; ++n) {
        int l[4];
        // Coordinates from -230 to 269 against a 30 by 20 window, so many ends lie well outside.
        for (int& v : l) v = int(rng() % 500) - 230;
        SCOPED_TRACE(testing::Message() << l[0] << "," << l[1] << " " << l[2] << "," << l[3]);
        window(30, 20, 8);
        // This clip lies inside the window, so lines are cut at edges that are not the window's
        // own. The clip may only hide pixels and must not shift where the steps fall.
        WINDOW_setclip(3, 2, 25, 17);
        WINDOW_line(l[0], l[1], l[2], l[3], 1);
        std::vector<uint32_t> want = reference(l[0], l[1], l[2], l[3], 30, 20);
        // Index i is column i % 30 and row i / 30. Whatever the reference plotted outside the clip
        // is blanked before comparing.
        for (int i = 0; i < 600; ++i)
            if (i % 30 < 3 || i % 30 >= 25 || i / 30 < 2 || i / 30 >= 17) want[size_t(i)] = 0;
        ASSERT_EQ(pixels(), want);
    }
    // Ends a caller took from bad data: the walk stays the window's width.
    window(30, 20, 8);
    // The ends are 4294967295 apart, which overflows a 32-bit int and would take over four billion
    // steps if walked in full.
    WINDOW_line(INT_MIN, 10, INT_MAX, 10, 1);
    // This line and the next only have to finish. Neither passes through the two ends of row 10
    // that are checked below.
    WINDOW_line(5, INT_MAX, 6, INT_MIN, 1);
    WINDOW_line(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1);
    std::vector<uint32_t> got = pixels();
    EXPECT_EQ(got[size_t(10 * 30)], 1u);
    EXPECT_EQ(got[size_t(10 * 30 + 29)], 1u);
}

TEST_F(Draw2D, BlendedPlotsCombinePremultipliedColours) {
    // Over a window colour of alpha 0 the source goes in unchanged.
    window(2, 1, 32);
    WINDOW_blendplot(0, 0, 0x80402010);
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0x80402010u);
    // Over an opaque colour: alpha 255 - (255 - e)(255 - h) / 255, channels
    // source + window x (65536 - 256 h) / 65536 rounded.
    WINDOW_plot(1, 0, 0xFF808080);
    // Source alpha 128 keeps (65536 - 256 * 128) / 65536, half of the window's 0x80, which is
    // 0x40. Adding 0x40, 0x20 and 0x10 gives 0x80, 0x60 and 0x50, and the alpha stays 255.
    WINDOW_blendplot(1, 0, 0x80402010);
    EXPECT_EQ(WINDOW_getpixel(1, 0), 0xFF806050u);
    // The colour channels are full here, so without the check for alpha 0 the sum would add 255 to
    // each channel.
    WINDOW_blendplot(1, 0, 0x00FFFFFF); // alpha 0: nothing
    EXPECT_EQ(WINDOW_getpixel(1, 0), 0xFF806050u);
    WINDOW_blendplot(1, 0, 0xFF010203); // alpha 255: plotted
    EXPECT_EQ(WINDOW_getpixel(1, 0), 0xFF010203u);
    // A 565 window takes the 565 blend.
    window(1, 1, 16);
    WINDOW_plot(0, 0, 0x07E0);
    WINDOW_blendplot(0, 0, 0x80402010);
    // Green 63 is halved to 31 and gains 0x20 >> 2 = 8, giving 39. Red 0x40 >> 3 = 8 and blue 0x10
    // >> 3 = 2 are added to 0.
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0x44E2u);
    WINDOW_blendplot(5, 5, 0xFFFFFFFF); // outside: nothing, no fault
}

TEST_F(Draw2D, ScreenshotOfA565WindowIsAByteExactTarga) {
    GameDir dir(tmpdir("shot565"));
    window(640, 480, 16);
    WINDOW_plot(1, 0, 0xFFFF);
    WINDOW_plot(2, 0, 0xF81F);
    // 640 * 480 pixels of two bytes plus the 18-byte header.
    EXPECT_EQ(SCREEN_filesize(), 614418);
    EXPECT_EQ(SCREEN_save("shot.tga"), 1);
    std::vector<uint8_t> f = readfile(dir.file("shot.tga"));
    ASSERT_EQ(f.size(), 614418u);
    // Type 2 is uncompressed true colour, 80 02 is the width 640 and E0 01 the height 480. The
    // last byte, 0x20, says that the top row comes first.
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 2, 0xE0, 1, 16, 0x20};
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 18), std::vector<uint8_t>(header, header + 18));
    // Black stays 0 without the top bit, while the other colours get 0x8000 set.
    EXPECT_EQ(u16(f, 18), 0);      // black
    EXPECT_EQ(u16(f, 20), 0xFFFF); // white
    EXPECT_EQ(u16(f, 22), 0xFC1F); // 565 magenta as 1555
    // Exactly one entry, so saving leaves no temporary file behind.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.file("")), stdfs::directory_iterator()), 1);
    // The window is current again afterwards.
    EXPECT_EQ(WINDOW_getpixel(1, 0), 0xFFFFu);
}

TEST_F(Draw2D, ScreenshotsOfOtherDepthsAndClipRectangles) {
    GameDir dir(tmpdir("shotdepths"));
    // 8 bits: a colour map of 256 blue, green, red entries.
    window(4, 3, 8);
    PALETTE_current()[5] = 0xFF102030;
    WINDOW_plot(0, 0, 5);
    EXPECT_EQ(SCREEN_save("eight.tga"), 1);
    std::vector<uint8_t> f = readfile(dir.file("eight.tga"));
    // The 18-byte header and 256 map entries of three bytes come before the 12 pixels.
    ASSERT_EQ(f.size(), size_t(4 * 3 + 18 + 768));
    EXPECT_EQ(f[1], 1);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(u16(f, 5), 256);
    EXPECT_EQ(f[7], 24);
    EXPECT_EQ(f[16], 8);
    // Entry 5 starts 5 * 3 = 15 bytes into the map and is stored blue first, so 0x102030 appears
    // as 30 20 10.
    EXPECT_EQ(f[18 + 15], 0x30);
    EXPECT_EQ(f[18 + 16], 0x20);
    EXPECT_EQ(f[18 + 17], 0x10);
    EXPECT_EQ(f[18 + 768], 5);

    // A clip rectangle: origin at minx and height - maxy, rows from miny.
    window(10, 8, 24);
    WINDOW_plot(3, 2, 0x112233);
    // Four columns and three rows are left. The vertical origin counts from the bottom, 8 - 5 = 3.
    WINDOW_setclip(3, 2, 7, 5);
    EXPECT_EQ(SCREEN_save("clip.tga"), 1);
    EXPECT_EQ(SCREEN_filesize(), 4 * 3 * 3 + 18);
    f = readfile(dir.file("clip.tga"));
    EXPECT_EQ(u16(f, 8), 3);
    EXPECT_EQ(u16(f, 10), 3);
    EXPECT_EQ(u16(f, 12), 4);
    EXPECT_EQ(u16(f, 14), 3);
    EXPECT_EQ(f[16], 24);
    // The clip's corner (3, 2) is the first pixel in the file, lowest byte first.
    EXPECT_EQ(f[18], 0x33);
    EXPECT_EQ(f[19], 0x22);
    EXPECT_EQ(f[20], 0x11);
    // 15-bit pixels as stored; 32 bits little-endian; 4 bits a byte each.
    window(1, 1, 15);
    WINDOW_plot(0, 0, 0x7FFF);
    SCREEN_save("w15.tga");
    f = readfile(dir.file("w15.tga"));
    // The top bit stays clear here, whereas white from a 565 window is saved as 0xFFFF.
    EXPECT_EQ(u16(f, 18), 0x7FFF);
    window(1, 1, 32);
    WINDOW_plot(0, 0, 0x80112233);
    SCREEN_save("w32.tga");
    f = readfile(dir.file("w32.tga"));
    EXPECT_EQ(f[16], 32);
    EXPECT_EQ(f[21], 0x80);
    window(3, 1, 4);
    WINDOW_plot(1, 0, 0xC);
    EXPECT_EQ(SCREEN_save("w4.tga"), 1);
    // A 4-bit window is saved as 8-bit indices behind a full map of 768 bytes, so pixel 1 has a
    // byte to itself.
    f = readfile(dir.file("w4.tga"));
    EXPECT_EQ(f[16], 8);
    EXPECT_EQ(f[18 + 768 + 1], 0xC);
}

TEST_F(Draw2D, ScreenshotsAreNumberedUserFilesThatReplaceNothingHalfWritten) {
    GameDir dir(tmpdir("shotnames"));
    window(2, 2, 16);
    // An argument of 0 saves nothing and uses up no number, as the next capture still gets 000.
    EXPECT_EQ(SCREEN_capture(0, nullptr), 0);
    // The game folder starts empty, so the capture itself has to create USER.
    EXPECT_EQ(SCREEN_capture(1, nullptr), 1);
    EXPECT_TRUE(stdfs::exists(dir.file("USER/KRV000.TGA")));
    EXPECT_EQ(SCREEN_capture(1, nullptr), 1);
    EXPECT_TRUE(stdfs::exists(dir.file("USER/KRV001.TGA")));
    char name[32];
    ASSERT_EQ(SCREEN_nextname(name, sizeof name), 1);
    EXPECT_STREQ(name, "USER\\KRV002.TGA");
    // Asking takes nothing; a name claimed for a save is taken, so another
    // program saving in the same folder at once gets the next one.
    ASSERT_EQ(SCREEN_claimname(name, sizeof name), 1);
    EXPECT_STREQ(name, "USER\\KRV002.TGA");
    ASSERT_EQ(SCREEN_nextname(name, sizeof name), 1);
    EXPECT_STREQ(name, "USER\\KRV003.TGA");
    // Saving over an existing picture replaces it whole.
    WINDOW_clear(0xFFFF);
    // The name is written with a backslash, yet the file is found under USER/ on disk.
    EXPECT_EQ(SCREEN_save("USER\\KRV000.TGA"), 1);
    std::vector<uint8_t> f = readfile(dir.file("USER/KRV000.TGA"));
    // An 18-byte header and four pixels of two bytes; offset 24 is the last pixel.
    ASSERT_EQ(f.size(), 26u);
    EXPECT_EQ(u16(f, 24), 0xFFFF);
    // A leftover temporary file with another extension would show up here.
    for (const auto& e : stdfs::directory_iterator(dir.file("USER")))
        EXPECT_EQ(e.path().extension(), ".TGA") << e.path();
    // A folder that cannot be written: nothing is written, 0, and the
    // failure reported.
    gfxtest::messages().clear();
    EXPECT_EQ(SCREEN_save("missing/folder/shot.tga"), 0);
    ASSERT_EQ(gfxtest::messages().size(), 1u);
    // The message names the file as it was opened, and why.
    EXPECT_EQ(gfxtest::messages()[0], "FILE_save - unable to open file " + dir.file("missing/folder/shot.tga") +
                                          ": No such file or directory\n");
    EXPECT_FALSE(stdfs::exists(dir.file("missing")));
}

// ---- Through the driver ---------------------------------------------------------------------------

TEST_F(Draw2DDriver, RectanglesPointsAndLinesBecomeClippedQuadsAndLines) {
    unlockeddisplay();
    WINDOW_setclip(0, 0, 100, 100);
    // The fill sets this state to 1 and the plot to 0, so a starting value of 2 shows that each
    // puts back what it found.
    VORTEL.setstate(VS_TRANSPARENCY, 2);
    clear();
    // The rectangle would reach 110, 115; the clip cuts it to 10 columns and 5 rows.
    WINDOW_fillrect(90, 95, 20, 20, 0xF800);
    EXPECT_NE(calls().find("setstate 10 1;"), std::string::npos);
    EXPECT_EQ(VORTEL.getstate(VS_TRANSPARENCY), 2);
    std::vector<VORTELVERTEX> v = drawn();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].x, 90.0f);
    EXPECT_FLOAT_EQ(v[0].y, 95.0f);
    EXPECT_FLOAT_EQ(v[2].x, 100.0f);
    EXPECT_FLOAT_EQ(v[2].y, 100.0f);
    // The texture coordinates are cut in proportion: 10 of 20 columns gives 0.5 and 5 of 20 rows
    // gives 0.25.
    EXPECT_FLOAT_EQ(v[1].u, 0.5f);
    EXPECT_FLOAT_EQ(v[2].v, 0.25f);
    // The five red bits are shifted up without filling the low ones, so full red becomes F8 and
    // not FF.
    EXPECT_EQ(v[0].colour, 0xFFF80000u);
    EXPECT_EQ(v[0].colour2, 0u);

    clear();
    WINDOW_fillrect(200, 0, 10, 10, 1); // clipped to nothing
    WINDOW_fillrect(0, 0, 0, 10, 1);
    EXPECT_EQ(count(calls(), "drawquad"), 0);

    clear();
    WINDOW_plot(5, 6, 0x001F);
    v = drawn();
    ASSERT_EQ(v.size(), 4u);
    // A plotted point goes to the driver as a quad one pixel wide.
    EXPECT_FLOAT_EQ(v[2].x - v[0].x, 1.0f);
    EXPECT_EQ(v[0].colour, 0xFF0000F8u);
    EXPECT_NE(calls().find("setstate 10 0;"), std::string::npos);
    EXPECT_EQ(VORTEL.getstate(VS_TRANSPARENCY), 2);

    clear();
    // The line is 200 long and loses 50 at each end, so its texture coordinates run from 50 / 200
    // to 150 / 200.
    WINDOW_line(-50, 50, 150, 50, 0xFFFF);
    v = drawn();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[1].x, 100.0f);
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
    EXPECT_FLOAT_EQ(v[1].u, 0.75f);
    clear();
    WINDOW_line(10, 10, 10, 10, 0xFFFF);
    WINDOW_line(-10, -10, -5, -20, 0xFFFF);
    EXPECT_EQ(count(calls(), "drawline"), 0);

    clear();
    EXPECT_EQ(DRAW_frame(10, 10, 20, 20, 0xFFFFFFFF), 1);
    // One quad for each side of the frame.
    EXPECT_EQ(count(calls(), "drawquad"), 4);
}

TEST_F(Draw2DDriver, ReadingAPixelLocksTheBufferForTheRead) {
    ASSERT_EQ(WINDOW_display(), 1);
    WINDOW_plot(7, 8, 0xBEEF);
    WINDOW_flip();
    clear();
    EXPECT_EQ(WINDOW_getpixel(7, 8), 0xBEEFu);
    // The whole log is compared, so a second lock, a missing unlock or any other recorded call
    // fails the test.
    EXPECT_EQ(calls(), "lockwindow;unlockwindow;");
    WINDOW_setclip(0, 0, 5, 5);
    EXPECT_EQ(WINDOW_getpixel(7, 8), 0u);
}

// A picture built by the data builder, drawn on the display, saved and read
// back from the file.
TEST_F(Draw2DDriver, ShapesFromTheDataBuilderReachTheScreenshot) {
    GameDir dir(tmpdir("shotdisplay"));
    std::vector<mkdata::FshShape> shapes = {mkdata::fsh_pattern("logo", 'x', 40, 30, 7),
                                            mkdata::fsh_pattern("ball", '}', 16, 16, 9)};
    shapes[0].pack = 0x10;
    mkdata::Bytes file = mkdata::write_fsh(shapes);
    ASSERT_FALSE(file.empty());
    SHAPEFILE* fsh = SHAPE_loadimage("test.fsh", file.data(), file.size(), 0, 1);
    ASSERT_NE(fsh, nullptr);
    keep(fsh);
    SHAPE* logo = SHAPE_find(fsh, "logo");
    SHAPE* ball = SHAPE_find(fsh, "ball");
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(ball, nullptr);

    ASSERT_EQ(WINDOW_display(), 1);
    WINDOW_clear(0);
    SHAPE_draw(logo, 100, 50);
    SHAPE_draw(ball, 300, 200);
    EXPECT_EQ(SCREEN_save("display.tga"), 1);
    std::vector<uint8_t> f = readfile(dir.file("display.tga"));
    ASSERT_EQ(f.size(), 614418u);
    auto at = [&](int x, int y) { return u16(f, 18 + size_t(y * 640 + x) * 2); };
    // Green loses its lowest bit on the way to 1555 and the top bit is set: 0x07E0 becomes 0x83E0.
    // Zero stays 0.
    auto to1555 = [](uint32_t v) { return int(v ? 0x8000 | ((v >> 1) & 0x7FE0) | (v & 0x1F) : 0); };
    const uint8_t* pixels = shapes[0].pixels.data();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(at(100 + x, 50 + y),
                      to1555(uint32_t(pixels[(y * 40 + x) * 2] | pixels[(y * 40 + x) * 2 + 1] << 8)))
                << x << "," << y;
    const uint8_t* ballpixels = shapes[1].pixels.data();
    // The ball has four bytes a pixel. Column 6 of row 5 lands at 306, 205 on the screen and is
    // reduced to 565 before the file's 1555.
    uint32_t c;
    std::memcpy(&c, ballpixels + (5 * 16 + 6) * 4, 4);
    EXPECT_EQ(at(306, 205), to1555(COLOUR_to565(c)));
    EXPECT_EQ(at(99, 50), 0);
    // The display is still locked and current after the save.
    EXPECT_NE(WINDOW_current.pixels, nullptr);
}

} // namespace
