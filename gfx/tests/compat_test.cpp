// The older entry points: XOR rectangles and frames, and the forwarding ones
// over memory windows.
#include "gfx/compat/compat.h"
#include "gfx/tests/draw_fixture.h"

namespace {

// The tests draw into memory windows and compare pixels() snapshots, which hold one value per
// pixel at y * width + x whatever the depth.
class Compat : public Draw {
  protected:
    // Fills a window with distinct pixel values; its pixels.
    static std::vector<uint32_t> pattern(WINDOW* w) {
        // The values run up to 2255 in a 23 by 17 window, more than 4 or 8 bits hold, so callers
        // compare with the pixels read back and not with this formula.
        for (int y = 0; y < w->height; ++y)
            for (int x = 0; x < w->width; ++x)
                set(w->pixels + y * w->stride, x, w->bpp, uint32_t(x * 7 + y * 131 + 5));
        return pixels();
    }
};

TEST_F(Compat, XorRectTwiceIsNoChange) {
    // At depth 4 two pixels share a byte, so a rectangle starting at x = 3 has to flip half of a
    // byte and leave x = 2 alone.
    for (int depth : {4, 8, 15, 16, 24, 32, 4444}) {
        WINDOW* w = window(23, 17, depth);
        ASSERT_NE(w, nullptr);
        std::vector<uint32_t> before = pattern(w);
        // Only the value's low byte counts: every bit of every pixel inside
        // flips (15-bit pixels too, alpha bit and all), nothing outside.
        EXPECT_EQ(WINDOW_xorrect(3, 2, 9, 7, 0x1FF), 1) << depth;
        std::vector<uint32_t> once = pixels();
        // 4444 names a layout and not a bit count; it and 15 are both stored in 16 bits.
        int bits = depth == 15 || depth == 4444 ? 16 : depth;
        // Shifting a 32-bit 1 by 32 is undefined, so depth 32 gets its mask separately.
        uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) {
                size_t i = size_t(y * 23 + x);
                bool inside = x >= 3 && x < 12 && y >= 2 && y < 9;
                EXPECT_EQ(once[i] ^ before[i], inside ? mask : 0u) << depth << " " << x << "," << y;
            }
        EXPECT_EQ(WINDOW_xorrect(3, 2, 9, 7, 0x1FF), 1);
        EXPECT_EQ(pixels(), before) << depth;
    }
}

TEST_F(Compat, XorRectClippedAndEmpty) {
    WINDOW* w = window(20, 10, 16);
    ASSERT_NE(w, nullptr);
    std::vector<uint32_t> before = pattern(w);
    // Across the edge: only what lies inside changes, and twice restores it.
    EXPECT_EQ(WINDOW_xorrect(15, -3, 10, 6, 0xFF), 1);
    std::vector<uint32_t> once = pixels();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // Columns 15 to 24 and rows -3 to 2 are asked for; columns 15 to 19 and rows 0 to 2
            // remain.
            bool inside = x >= 15 && y < 3;
            EXPECT_EQ(once[size_t(y * 20 + x)] != before[size_t(y * 20 + x)], inside) << x << "," << y;
        }
    EXPECT_EQ(WINDOW_xorrect(15, -3, 10, 6, 0xFF), 1);
    EXPECT_EQ(pixels(), before);
    // A zero or negative size returns 0, while the partly clipped rectangle above returned 1.
    EXPECT_EQ(WINDOW_xorrect(2, 2, 0, 5, 0xFF), 0);
    EXPECT_EQ(WINDOW_xorrect(2, 2, 5, -1, 0xFF), 0);
    EXPECT_EQ(pixels(), before);
}

TEST_F(Compat, XorFrameInvertsEachEdgePixelOnce) {
    struct {
        int x0, y0, x1, y1;
        // The corners are half open, so a 10 by 10 frame has 4 * 10 - 4 = 36 edge pixels.
        int count;
    } cases[] = {
        {10, 10, 20, 20, 36}, {0, 0, 2, 2, 4}, {5, 5, 6, 9, 4}, // one pixel wide: each once
        {5, 5, 9, 6, 4},      {5, 5, 6, 6, 1}, {3, 3, 3, 9, 0}, // empty
        {9, 9, 3, 3, 0},                                        // inverted
    };
    for (int depth : {4, 16, 4444})
        for (const auto& c : cases) {
            SCOPED_TRACE(depth);
            const uint32_t ones = depth == 4 ? 0xFu : 0xFFFFu;
            // Nothing clears the window, so the expected values rely on a new one starting at
            // zero.
            WINDOW* w = window(32, 32, depth);
            ASSERT_NE(w, nullptr);
            WINDOW_xorframe(c.x0, c.y0, c.x1, c.y1, 0xFF);
            std::vector<uint32_t> got = pixels();
            int changed = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    uint32_t p = got[size_t(y * 32 + x)];
                    // Inverted once is all ones; twice would be 0 again.
                    bool edge = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1 &&
                                (x == c.x0 || x == c.x1 - 1 || y == c.y0 || y == c.y1 - 1);
                    EXPECT_EQ(p, edge ? ones : 0u)
                        << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1 << " at " << x << "," << y;
                    // Counted apart from the edge test above, so that a mistake in that condition
                    // cannot hide.
                    changed += p != 0;
                }
            EXPECT_EQ(changed, c.count);
        }
}

TEST_F(Compat, WindowEntriesForward) {
    WINDOW* w = GLUE_createwindow(10, 6, 8, 0);
    ASSERT_NE(w, nullptr);
    WINDOW* twin = GLUE_createwindowex(4, 4, 16, 0, 12345);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->bpp, 16);
    EXPECT_EQ(GLUE_checkwindow(w), 1);
    // Selecting w makes the clear and the clip calls below act on it and not on the twin.
    EXPECT_EQ(GLUE_set(w), 1);
    GLUE_clear(7);
    EXPECT_EQ(w->pixels[0], 7);
    EXPECT_EQ(GLUE_setclip(-5, 1, 100, 4), 6); // the height bound
    // The range -5 to 100 is cut to the window's 10 columns.
    EXPECT_EQ(WINDOW_current.minx, 0);
    EXPECT_EQ(WINDOW_current.maxx, 10);
    GLUE_resetclip();
    EXPECT_EQ(WINDOW_current.maxy, 6);
    WINDOWSAVE saved;
    GLUE_save(&saved);
    GLUE_deselect();
    // Id 0 means no window is current, so the restore below has to bring w back from the saved
    // state.
    EXPECT_EQ(WINDOW_current.id, 0u);
    GLUE_restore(&saved);
    EXPECT_EQ(WINDOW_current.pixels, w->pixels);
    EXPECT_EQ(GLUE_destroy(twin), 1);
    EXPECT_EQ(GLUE_destroy(w), 1);
    EXPECT_TRUE(gfxtest::messages().empty());
}

} // namespace
