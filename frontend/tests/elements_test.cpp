// Elements: placement, numbers, text wrapping, the animator; the cursor's
// frames and the mouse-limit stack.
#include "frontend/tests/menu_fixture.h"
#include "sys/tests/test_pool.h"

#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "tools/mkdata/lib/cursors.h"

#include <set>

#include <array>

namespace elements_test {

using namespace menutest;

TEST(Elements, AlignmentPlacesTheRectangle) {
    struct Case {
        int align, x, y;
    } cases[] = {
        {0, 320, 200}, {ALIGN_HCENTRE, 270, 200}, {ALIGN_RIGHT, 220, 200},
        {ALIGN_VCENTRE, 320, 190}, {ALIGN_BOTTOM, 320, 180}, {ALIGN_HCENTRE | ALIGN_BOTTOM, 270, 180},
    };
    for (const Case& c : cases) {
        int x = 320, y = 200;
        // The point is changed in place, so each case starts from a new (320, 200). For a 100 x 20
        // rectangle, centring takes off half the size (320 to 270, 200 to 190) and right or bottom
        // the whole (220, 180). The flags of the two axes combine freely.
        ELEM_AlignPoint(&x, &y, 100, 20, c.align);
        EXPECT_EQ(x, c.x) << c.align;
        EXPECT_EQ(y, c.y) << c.align;
    }
}

TEST(Elements, NumbersAndWrappedText) {
    struct Case {
        int32_t value;
        // The number of digits after the point: 5 with 3 is padded to "0.005", and -5 with 1 keeps
        // its sign although its whole part is 0.
        int type;
        const char* text;
    } cases[] = {{1234, 2, "12.34"}, {5, 3, "0.005"}, {1234, 0, "1234"}, {75, 1, "7.5"}, {-5, 1, "-0.5"}, {-1234, 2, "-12.34"}};
    for (const Case& c : cases) {
        char out[32];
        EXPECT_STREQ(ELEM_FormatNumber(c.value, c.type, out), c.text);
    }
    // The text must be a writable array, because spaces are turned into carets in place. The
    // result counts the breaks made, here 2.
    char text[] = "one two three";
    EXPECT_EQ(ELEM_WrapText(text, 5), 2);
    EXPECT_STREQ(text, "one^two^three");
    // The pieces on either side of the caret are 5 and 10 characters long, neither over the limit,
    // so no break is added.
    char kept[] = "short^lines here";
    EXPECT_EQ(ELEM_WrapText(kept, 10), 0);
}

TEST_F(Menu, ElementsDrawByStateAndHitByKind) {
    MenuItem* items = boxes(1, 100, 100, 0, 0, 0);
    MenuItem& it = items[0];
    // The fixture's own elements are freed before the pointer is overwritten, and the count is set
    // along with the new array.
    ELEM_Free(it.elements, it.elementCount);
    it.elements = ELEM_AllocArray(3, 0);
    it.elementCount = 3;
    ELEM_InitBox(&it.elements[0], ITEM_SELECTABLE, 1, 0, 0, 0, 60, 20, 0xFF0000FF, 0);
    ELEM_InitBox(&it.elements[1], ITEM_FOCUSED, 0, 0, 0, 0, 60, 20, 0xFFFF0000, 3);
    ELEM_InitText(&it.elements[2], ELEM_ALWAYS, 1, ALIGN_HCENTRE, 30, 40, "Go", 0, 0xFFFFFFFF, 0, 0);
    MENU_OpenScreen(items, 1);
    // Keeps the cursor's picture out of the pixels read below.
    CURSOR_Disable();
    MENU_Draw();
    WINDOW_set(MENU_GetBackWindow());
    EXPECT_EQ(WINDOW_getpixel(130, 110), WINDOW_getcolour(0xFF0000FF));
    // Making the item current moves it to the focused state, so the next draw uses the second
    // element, a frame 3 thick, in place of the filled box.
    SetCurrentItem(&it);
    MENU_Draw();
    WINDOW_set(MENU_GetBackWindow());
    EXPECT_EQ(WINDOW_getpixel(101, 101), WINDOW_getcolour(0xFFFF0000)) << "the frame";
    EXPECT_NE(WINDOW_getpixel(130, 110), WINDOW_getcolour(0xFFFF0000)) << "only its bars";
    WINDOW_deselect();
    // A text hits at least 70 wide, widened by 5 each side.
    EXPECT_TRUE(ELEM_HitTest(100, 100, it.elements, 3, 130 - 39, 145));
    // The text is centred at 100 + 30 = 130. Half of 70 plus 5 reaches 40 to each side, so 39 hits
    // and 41 misses. The row 145 lies below the boxes, which end at 120, so they cannot answer for
    // the text.
    EXPECT_FALSE(ELEM_HitTest(100, 100, it.elements, 3, 130 - 41, 145));
    // The box without a border is not hit-testable when its flag is clear.
    EXPECT_FALSE(ELEM_HitTest(100, 100, &it.elements[1], 1, 110, 110));
    EXPECT_TRUE(ELEM_HitTest(100, 100, &it.elements[0], 1, 110, 110));
}

namespace {
// Counts completions for a callback that captures nothing; each case sets it back to 0.
int g_done = 0;
}

// Loop, once (one completion) and ping-pong over four frames; paused under
// a pop-up; the 769th registration refused.
TEST_F(Menu, AnimationsStepAtTheirLevel) {
    // Null shapes are enough, as only the frame numbers are checked.
    SHAPE* frames[4] = {};
    struct Case {
        const char* what;
        // Bit 4 loops and bit 64 plays ping-pong; with neither, the animation runs once and stays
        // on its last frame.
        int options;
        std::vector<int> want;
        int done;
    } cases[] = {
        {"loop", 4, {1, 2, 3, 0, 1}, 0},
        {"once", 0, {1, 2, 3, 3, 3}, 1},
        {"ping-pong", 64, {1, 2, 3, 2, 1, 0, 0}, 1},
        {"ping-pong loop", 64 | 4, {1, 2, 3, 2, 1, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        MenuElement e{};
        g_done = 0;
        ASSERT_GE(ELEM_InitAnimation(&e, ELEM_ALWAYS, 0, 0, 0, 0, 4, 0, frames, 10,
                                     [](MenuElement*, MenuItem*) { ++g_done; }, nullptr, 128, 255, 0),
                  0);
        ELEM_StartAnimation(&e, c.options);
        std::vector<int> got;
        for (size_t n = 0; n < c.want.size(); ++n) {
            // Each call advances by the 10 given as the animation's step time, so it moves one
            // frame on. A ping-pong turns at 3 without showing it twice, then rests at 0 or, when
            // looping, goes on to 1.
            frame(10);
            got.push_back(ELEM_GetFrame(&e));
        }
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(g_done, c.done) << c.what;
        // The element lives only for this pass, so it must leave the animator's table before it
        // goes out of scope.
        MENU_RemoveAnimation(&e);
    }
    EXPECT_EQ(MENU_AnimationCount(), 0);
    // Registered for the current level: still under a pop-up, running again
    // once it has closed.
    MenuItem* items = boxes(1, 10, 10, 20, 20, 0);
    MENU_OpenScreen(items, 1);
    MenuElement e{};
    ELEM_InitAnimation(&e, ELEM_ALWAYS, 0, 0, 0, 0, 4, 0, frames, 10, nullptr, nullptr, 128, 255, 0);
    ELEM_StartLoop(&e, 0);
    frame(10);
    EXPECT_EQ(ELEM_GetFrame(&e), 1);
    ASSERT_EQ(MENU_OpenPopup(boxes(1, 300, 300, 20, 20, 0), 1, 0, 0, nullptr), 1);
    frame(10);
    frame(10);
    // Two step times passed under the pop-up without a change; after closing, the animation goes
    // on from 1 to 2 and does not catch up.
    EXPECT_EQ(ELEM_GetFrame(&e), 1);
    MenuTaskRecord r{};
    MENU_ClosePopup(&r);
    frame(10);
    EXPECT_EQ(ELEM_GetFrame(&e), 2);
    // The table is full at 768.
    static MenuElement many[ELEM_MAXANIMATIONS];
    int refused = 0;
    // With e still registered, 767 of the 768 fit and the last gets a negative result.
    for (MenuElement& m : many) refused += MENU_AddAnimation(&m, nullptr, 127) < 0;
    EXPECT_EQ(refused, 1) << "one slot went to e";
    EXPECT_EQ(MENU_AnimationCount(), ELEM_MAXANIMATIONS);
    // Also drops e, a local that must not stay registered after the test.
    MENU_ClearAnimations();
    EXPECT_EQ(MENU_AnimationCount(), 0);
}

// The pointer cursor shows frames 0-3 at 15-tick steps, then holds frame 0
// for 215 to 514 ticks; choosing the current kind again changes nothing.
TEST_F(Menu, ThePointerCursorAnimatesAndHolds) {
    // The hold's length varies, so the range is checked over many rounds.
    for (int round = 0; round < 20; ++round) {
        // Switching away first makes the next line a real change, which restarts the animation at
        // frame 0.
        CURSOR_SetKind(CURSOR_GRAB);
        CURSOR_SetKind(CURSOR_POINTER);
        uint32_t start = fake().now;
        std::vector<std::pair<uint32_t, int>> changes;
        int last = 0;
        // 600 ticks cover the four steps and the longest hold, 60 + 514 = 574.
        for (uint32_t t = 1; t <= 600; ++t) {
            fake().now = start + t;
            CURSOR_Draw();
            CURSOR_SetKind(CURSOR_POINTER);
            CURSOR_Erase();
            if (CURSOR_View().frame != last) changes.push_back({t, last = CURSOR_View().frame});
        }
        ASSERT_GE(changes.size(), 4u);
        EXPECT_EQ(changes[0], (std::pair<uint32_t, int>{15, 1}));
        EXPECT_EQ(changes[1], (std::pair<uint32_t, int>{30, 2}));
        EXPECT_EQ(changes[2], (std::pair<uint32_t, int>{45, 3}));
        EXPECT_EQ(changes[3], (std::pair<uint32_t, int>{60, 0}));
        if (changes.size() > 4) {
            // The hold is measured from tick 60, when frame 0 came back.
            EXPECT_GE(changes[4].first - 60, 215u);
            EXPECT_LE(changes[4].first - 60, 514u);
        }
    }
}

TEST_F(Menu, MouseLimitsStackTwentyDeep) {
    MOUSELIMIT_Reset(640, 480);
    int e[6];
    MOUSELIMIT_Entry(0, e);
    // The bottom entry is the whole screen less 4 each way, and the pop below cannot remove it.
    EXPECT_EQ((std::array<int, 4>{e[0], e[1], e[2], e[3]}), (std::array<int, 4>{0, 0, 636, 476}));
    EXPECT_EQ(MOUSELIMIT_Pop(), 0);
    for (int n = 1; n <= 20; ++n) MOUSELIMIT_Push(n, n, 100, 50);
    // Counting the bottom entry there are 20 places, so pushes 1 to 19 fill the rest and push 20
    // replaces the top one. After a pop, push 18 is on top and 19 is gone.
    EXPECT_EQ(MOUSELIMIT_Depth(), 19);
    MOUSELIMIT_Entry(19, e);
    // The limits are inclusive: 20 + 100 - 1 = 119 and 20 + 50 - 1 = 69.
    EXPECT_EQ((std::array<int, 4>{e[0], e[1], e[2], e[3]}), (std::array<int, 4>{20, 20, 119, 69}));
    EXPECT_EQ(MOUSELIMIT_Pop(), 1);
    EXPECT_EQ(MOUSELIMIT_Depth(), 18);
    MOUSELIMIT_Entry(18, e);
    EXPECT_EQ(e[0], 18);
}

TEST(CCursorTest, ThePointerIsScaledFrom640x480) {
    CCursor c;
    // The source reports the middle of a 640 x 480 screen each time, so every size must give its
    // own middle: 320 * 1024 / 640 = 512.
    c.SetPointerSource([](int* x, int* y) {
        *x = 320, *y = 240;
        return 1;
    });
    struct Case {
        int w, h, x, y;
    } cases[] = {{1024, 768, 512, 384}, {640, 480, 320, 240}, {1600, 1200, 800, 600}};
    for (const Case& k : cases) {
        c.SetScreenSize(k.w, k.h);
        c.Update();
        EXPECT_EQ(c.m_x, k.x);
        EXPECT_EQ(c.m_y, k.y);
        EXPECT_EQ(c.m_visible, 0) << "no shape chosen";
    }
}

// The builder's cursor file: every frame the cursor loads, 16 x 16, each
// kind in its own colour with a transparent background.
TEST(CursorFile, HoldsEveryFrameOfTheFiveKinds) {
    TEST_MemPool();
    mkdata::Bytes bytes = mkdata::cursor_file();
    SHAPEFILE* file = SHAPE_loadimage("cursor.fsh", bytes.data(), bytes.size(), 0, 1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(SHAPE_count(file), 11);
    const char* names[] = {"PT00", "PT01", "PT02", "PT03", "LD00", "LD01", "LD02", "LD03", "GR00", "DR00", "GV00"};
    // Runs parallel to the names: four frames each for the first two kinds, one for each of the
    // other three.
    const int kinds[] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 3, 4};
    std::set<uint32_t> colours;
    for (int i = 0; i < 11; ++i) {
        SHAPE* s = SHAPE_find(file, names[i]);
        ASSERT_NE(s, nullptr) << names[i];
        EXPECT_EQ(s->width, 16);
        // The 32-bit copy lets a pixel be read as one word with alpha in its top byte. It is a
        // block of its own and is freed on each pass.
        SHAPE* c = SHAPE_converttobits(s, 32);
        ASSERT_NE(c, nullptr);
        uint32_t tip, corner;
        std::memcpy(&tip, SHAPE_pixels(c), 4);
        // The last pixel of the first row, 15 pixels of 4 bytes in, belongs to the background and
        // must have alpha 0.
        std::memcpy(&corner, SHAPE_pixels(c) + 15 * 4, 4);
        EXPECT_EQ(tip, 0xFF000000u | mkdata::cursor_colour(kinds[i])) << names[i];
        EXPECT_EQ(corner >> 24, 0u) << names[i];
        colours.insert(tip);
        MEM_free(c);
    }
    // One colour per kind: frames of the same kind share theirs, and no two kinds do.
    EXPECT_EQ(colours.size(), 5u);
    MEM_free(file);
}

}  // namespace elements_test
