// Item levels, focus and the pointer: events in order, pop-ups, drawing
// under pop-ups, the clip stack.
#include "frontend/tests/menu_fixture.h"

#include <array>

using namespace menutest;

namespace {
// Drives the menu's items, pop-ups and clip stack directly and checks the resulting state, event
// order and pixels. Pointer moves and button changes go straight to the pointer handler, so no
// frame or input poll is needed between steps. The items come from boxes(), whose listener appends
// "item:event" to the shared heard() list; tests clear it before the steps they measure. Pop-up
// closings are gathered separately in closes, as "data:value3:depth".
std::vector<std::string> closes;
// The depth is read inside the callback, which shows whether the pop-up still counts as open at
// each of the two calls.
void on_close(int32_t data, MenuTaskRecord* r) {
    closes.push_back(std::to_string(data) + ":" + std::to_string(r->value3) + ":" +
                     std::to_string(MENU_GetPopupDepth()));
}
} // namespace

TEST_F(Menu, ThePointerMovesTheFocusAndPressesItems) {
    MenuItem* items = boxes(2, 100, 100, 100, 20, 50); // item 0 at y 100, item 1 at y 150
    MENU_OpenScreen(items, 2);
    heard().clear();
    // Item 0 covers y 100 to 120 and item 1 y 150 to 170, so 105 and 155 fall inside one box each.
    pointer(110, 105, 0);
    EXPECT_EQ(MENU_GetCurrentItem(), &items[0]);
    pointer(110, 155, 0);
    EXPECT_EQ(MENU_GetCurrentItem(), &items[1]);
    EXPECT_EQ(heard(), (std::vector<std::string>{"0:14", "0:15", "1:14"}));
    // Pressed, then released elsewhere: 20 but no 12.
    heard().clear();
    button(MENU_PRESS, 1, 110, 155);
    EXPECT_EQ(items[1].state, ITEM_PRESSED);
    // Sliding off with the button held sends 16 but no 15: the item loses its pressed state and
    // keeps the focus.
    pointer(110, 300, 1);
    EXPECT_EQ(items[1].state, ITEM_FOCUSED) << "leaving it un-presses it";
    button(MENU_RELEASE, 1, 110, 300);
    EXPECT_EQ(heard(), (std::vector<std::string>{"1:20", "1:16"}));
    // Pressed and released over it: 12.
    heard().clear();
    MENU_TakeEvent(nullptr);
    // Item 1 still has the focus, so coming back over it adds no second 14 to the list.
    pointer(110, 155, 0);
    button(MENU_PRESS, 1, 110, 155);
    button(MENU_RELEASE, 1, 110, 155);
    button(MENU_PRESS, 2, 110, 155);
    button(MENU_RELEASE, 2, 110, 155);
    EXPECT_EQ(heard(), (std::vector<std::string>{"1:20", "1:12", "1:21", "1:19"}));
    // The sound set's cues: set 1 presses with cue 2.
    items[1].soundSet = 1;
    FE_PlayCue_Clear();
    button(MENU_PRESS, 1, 110, 155);
    ASSERT_EQ(FE_PlayCue_Count(), 1);
    EXPECT_EQ(FE_PlayCue_At(0), 2);
    // Auto-repeat only for items that take it.
    heard().clear();
    MenuEvent repeat{MENU_EVENT_POINTER, MENU_REPEAT, 1, 110, 155};
    // The press above has not been released, so item 1 is still held. This first repeat leaves no
    // trace because the flag is not set yet; the single 63 comes from the second call.
    MENU_PointerHandler(&repeat);
    items[1].flags |= ITEM_AUTOREPEAT;
    MENU_PointerHandler(&repeat);
    EXPECT_EQ(heard(), (std::vector<std::string>{"1:63"}));
}

TEST_F(Menu, SetCurrentItemSendsLostThenGained) {
    MenuItem* items = boxes(2, 100, 100, 100, 20, 50);
    // Without a screen: the message, the current item kept, the events sent.
    heard().clear();
    SetCurrentItem(&items[0]);
    EXPECT_EQ(MENU_GetCurrentItem(), nullptr);
    EXPECT_EQ(heard(), (std::vector<std::string>{"0:14"}));
    MENU_OpenScreen(items, 2);
    heard().clear();
    // Only a 14 is heard here, since the call made before the screen opened left no current item
    // to lose the focus.
    SetCurrentItem(&items[0]);
    SetCurrentItem(&items[1]);
    EXPECT_EQ(heard(), (std::vector<std::string>{"0:14", "0:15", "1:14"}));
    EXPECT_EQ(items[0].state, ITEM_SELECTABLE);
    EXPECT_EQ(items[1].state, ITEM_FOCUSED);
}

// Under a pop-up the screen's items are drawn but not hit; a sixth pop-up
// is refused; closing calls back twice and gives hit-testing back.
TEST_F(Menu, PopupsNestFiveDeep) {
    MenuItem* items = boxes(1, 100, 100, 100, 20, 0, 0xFF00FF00);
    MENU_OpenScreen(items, 1);
    pointer(110, 105, 0);
    EXPECT_EQ(MENU_GetCurrentItem(), &items[0]);
    closes.clear();
    // Opening takes the focus from the item below, which returns to selectable.
    ASSERT_EQ(MENU_OpenPopup(boxes(1, 300, 300, 50, 20, 0), 1, 0, 7, on_close), 1);
    EXPECT_EQ(MENU_GetCurrentItem(), nullptr);
    EXPECT_EQ(items[0].state, ITEM_SELECTABLE);
    pointer(110, 105, 0);
    EXPECT_EQ(MENU_GetCurrentItem(), nullptr) << "the screen below is not hit";
    pointer(310, 305, 0);
    EXPECT_EQ(MENU_GetCurrentItem(), MENU_GetPopupItems());
    CURSOR_Disable();
    MENU_Draw();
    WINDOW_set(MENU_GetBackWindow());
    EXPECT_EQ(WINDOW_getpixel(150, 110), WINDOW_getcolour(0xFF00FF00)) << "but drawn";
    WINDOW_deselect();
    CURSOR_Enable();
    // These four pass no callback, so closing them later adds nothing to closes.
    for (int depth = 2; depth <= 5; ++depth) ASSERT_EQ(MENU_OpenPopup(boxes(1, 0, 0, 5, 5, 0), 1, 0, depth, nullptr), 1);
    MenuItem* sixth = boxes(1, 0, 0, 5, 5, 0);
    EXPECT_EQ(MENU_OpenPopup(sixth, 1, 0, 6, nullptr), 0);
    EXPECT_EQ(MENU_OpenPopup(nullptr, 0, 0, 6, nullptr), 0);
    EXPECT_EQ(MENU_GetPopupDepth(), 5);
    // A refused pop-up does not take over its items, so the caller must free them.
    MENU_FreeItems(sixth, 1);
    MenuTaskRecord r{3, 0, 0, 9};
    for (int depth = 5; depth > 1; --depth) MENU_ClosePopup(&r);
    MENU_ClosePopup(&r);
    // The first call comes with value3 0 while the pop-up still counts (depth 1), the second with
    // value3 1 once it is gone (depth 0).
    EXPECT_EQ(closes, (std::vector<std::string>{"7:0:1", "7:1:0"}));
    EXPECT_EQ(MENU_GetPopupDepth(), 0);
    EXPECT_EQ(MENU_ClosePopup(&r), 0);
    EXPECT_TRUE(gMenu->levels[0].flags & ITEM_HITTABLE);
    pointer(111, 105, 0);
    EXPECT_EQ(MENU_GetCurrentItem(), &items[0]);
}

TEST_F(Menu, TheClipStackHoldsFourAndIntersects) {
    MenuRect screen{0, 0, 640, 480};
    MENU_ResetClip(&screen);
    MenuRect a{100, 100, 300, 300}, b{200, 50, 400, 250}, far{500, 400, 600, 450};
    EXPECT_EQ(MENU_PushClip(&a), 1);
    EXPECT_EQ(MENU_PushClip(&b), 1);
    MenuRect c = MENU_CurrentClip();
    // The larger of each pair of left and top edges and the smaller of each right and bottom:
    // max(100, 200), max(100, 50), min(300, 400), min(300, 250).
    EXPECT_EQ((std::array<int, 4>{c.x0, c.y0, c.x1, c.y1}), (std::array<int, 4>{200, 100, 300, 250}));
    EXPECT_EQ(MENU_PushClip(&far), 1);
    c = MENU_CurrentClip();
    // The clip ends at x 300 and the new rectangle starts at 500; with no overlap the result is
    // all zeros, yet the push still takes a slot.
    EXPECT_EQ((std::array<int, 4>{c.x0, c.y0, c.x1, c.y1}), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(MENU_PushClip(&a), 1);
    EXPECT_EQ(MENU_PushClip(&a), 0) << "a fifth push";
    for (int n = 0; n < 4; ++n) EXPECT_EQ(MENU_PopClip(), 1);
    EXPECT_EQ(MENU_PopClip(), 0);
    c = MENU_CurrentClip();
    EXPECT_EQ(c.x1, 640);
}

TEST_F(Menu, AHandledFocusEventKeepsTheItemFromBeingRedrawn) {
    MenuItem* items = boxes(1, 100, 100, 100, 20, 0);
    // Returning 1 for the focus event marks it as handled; other events return 0.
    items[0].kindHandler = [](MenuItem*, int e) { return e == ITEM_FOCUS ? 1 : 0; };
    MENU_OpenScreen(items, 1);
    CURSOR_Disable();
    // A full draw first, so that the focus change is the only thing that could leave the item to
    // be redrawn.
    MENU_Draw();
    pointer(110, 105, 0);
    EXPECT_EQ(MENU_RedrawDirty(MENU_GetBackWindow()), 0);
    // A drag moves the item with its boxes and puts it back when cancelled.
    MENU_BeginDrag(&items[0], 300, 300);
    EXPECT_EQ(MENU_GetDragItem(), &items[0]);
    MENU_DragTo(320, 310);
    // The item sits at the drag position itself, not at its old x of 100 plus the 20 moved.
    EXPECT_EQ(items[0].x, 320);
    MENU_EndDrag(-1, -1);
    EXPECT_EQ(items[0].posX, 100);
    EXPECT_EQ(items[0].x, 100);
    EXPECT_TRUE(items[0].flags & ITEM_VISIBLE);
}
