// The memory viewer on the graphics library: a real off-screen draw target
// is recognised and drawn, and the viewer paints into the current window.
#include "gfx/memview/memdisplay.h"
#include "gfx/tests/draw_fixture.h"
#include "sys/memview/memview.h"

#include <deque>

namespace {

std::vector<std::string> g_texts;
std::deque<int> g_keys;

class MemDisplay : public Draw {
  protected:
    static constexpr int HEAP = 6;
    uint8_t* area = nullptr;

    void SetUp() override {
        Draw::SetUp();
        area = (uint8_t*)std::aligned_alloc(64, 1 << 18);
        ASSERT_GT(MEM_createheap(HEAP, "GFX", area, 1 << 18, 8, 64, 0, 0, 0, 1, 0, nullptr), 0);
        MEMVIEW_setheap(HEAP);
        MEMVIEW_sethooks(nullptr);
        MEMVIEW_usegraphics();
        MEMVIEWHOOKS h;
        MEMVIEW_gethooks(&h);
        h.key = [] {
            int k = g_keys.empty() ? MEMVIEW_KEY_ESC : g_keys.front();
            if (!g_keys.empty()) g_keys.pop_front();
            return k;
        };
        MEMVIEW_sethooks(&h);
        g_texts.clear();
        g_keys.clear();
    }
    // The texts in place of the font.
    void capture() {
        MEMVIEWHOOKS h;
        MEMVIEW_gethooks(&h);
        h.text = [](int, int, const char* t, uint32_t, uint32_t) { g_texts.push_back(t); };
        MEMVIEW_sethooks(&h);
    }
    void TearDown() override {
        MEMVIEW_sethooks(nullptr);
        WINDOW_reset();
        MEM_removeheap(HEAP);
        std::free(area);
        Draw::TearDown();
    }
    bool shown(const std::string& part) {
        for (const std::string& t : g_texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(MemDisplay, ViewDrawsAnOffscreenWindowFromItsRecord) {
    WINDOW* target = WINDOW_allocate(320, 200, 16, HEAP);
    ASSERT_NE(target, nullptr);
    std::memset(target->pixels, 0x55, size_t(target->stride) * 200);
    WINDOW_set(target);
    capture();
    // The window is the heap's first block after LOW: VIEW on it.
    g_keys = {MEMVIEW_KEY_DOWN, MEMVIEW_KEY_ENTER, MEMVIEW_KEY_ENTER, ' '};
    MEM_view();
    EXPECT_TRUE(g_keys.empty());
    EXPECT_TRUE(shown("Class=GFX"));
    EXPECT_TRUE(shown("BLOCK: 320x200x16  FILE: -"));
    EXPECT_TRUE(shown("Width=320 Height=200 bpp=16 type=78 ram=")); // cut at 40 columns
    EXPECT_FALSE(shown("Valid window"));
    // The viewer's page: the fill of the text background (black) reached the
    // window, and the shape drawn over itself kept its own pixels.
    EXPECT_EQ(WINDOW_getpixel(319, 199), WINDOW_getcolour(0xFF000000));
}

TEST_F(MemDisplay, TextInTheBuiltInFontOnItsBackground) {
    WINDOW* target = WINDOW_allocate(320, 200, 32, HEAP);
    ASSERT_NE(target, nullptr);
    WINDOW_set(target);
    MEM_view(); // one page, then Esc
    // Row 0 begins "Mem Blocks=" in white on black; the selected row (the
    // LOW block, row 4 under three summary rows and the header) in black on cyan.
    const uint32_t white = WINDOW_getcolour(0xFFFFFFFF), black = WINDOW_getcolour(0xFF000000),
                   cyan = WINDOW_getcolour(0xFF00AAAA);
    auto count = [](int x0, int y0, uint32_t v) {
        int n = 0;
        for (int y = y0; y < y0 + 8; y++)
            for (int x = x0; x < x0 + 8; x++) n += WINDOW_getpixel(x, y) == v;
        return n;
    };
    EXPECT_GT(count(0, 0, white), 8); // 'M'
    EXPECT_GT(count(0, 0, black), 8);
    EXPECT_EQ(count(3 * 8, 0, black), 64); // the blank after "Mem"
    EXPECT_GT(count(0, 32, cyan), 8);      // '0' of "000"
    EXPECT_GT(count(0, 32, black), 8);
    EXPECT_EQ(count(3 * 8, 32, cyan), 64); // the selected row's blank
}

} // namespace
