// Drag and drop through the pointer: onto a target, onto nothing (the item
// slides home in at most 10 steps and hears 65); the marquee's wrap.
#include "frontend/dialogs/dragdrop.h"
#include "frontend/tests/menu_fixture.h"
#include "frontend/widgets/items.h"

namespace dragdrop_test {

namespace {

using DragDrop = menutest::Menu;
using menutest::button;
using menutest::heard;
using menutest::pointer;

std::vector<int> g_done;
int dragged(MenuItem* item, int event) {
    if (event == DRG_DONE) g_done.push_back(item->links[2] ? item->links[2]->data : -1);
    return 0;
}

// The pointer as the handlers read it and as the machinery's events say.
void at(int x, int y, int buttons) {
    menutest::fake().x = x, menutest::fake().y = y, menutest::fake().buttons = buttons;
}
void drag(int fromX, int fromY, int toX, int toY) {
    at(fromX, fromY, 0);
    pointer(fromX, fromY, 0);
    at(fromX, fromY, 1);
    button(MENU_PRESS, 1, fromX, fromY);
    at(toX, toY, 1);
    pointer(toX, toY, 1);
    at(toX, toY, 0);
    button(MENU_RELEASE, 1, toX, toY);
}

TEST_F(DragDrop, AnItemLandsOnItsTargetOrSlidesHome) {
    g_done.clear();
    heard().clear();
    MenuItem* items = menutest::boxes(3, 100, 200, 20, 20, 100);
    // 0 a target of the group at (100, 200), 1 a target of another group at
    // (100, 300); 2 the draggable (on top) at (100, 100).
    DRG_MakeTarget(&items[0], 1, 4, 4);
    DRG_MakeTarget(&items[1], 2, 0, 0);
    items[0].elements[0].width = items[0].elements[0].height = 60;
    items[2].posY = 100;
    DRG_MakeDraggable(&items[2], 1, 0, 0);
    items[2].actionHandler = dragged;
    MENU_OpenScreen(items, 3);
    drag(105, 105, 130, 230);
    EXPECT_EQ(DRG_LastTarget(), &items[0]);
    for (int n = 0; n < 60 && g_done.empty(); ++n) frame(1);
    ASSERT_EQ(g_done, std::vector<int>{0});
    EXPECT_EQ(items[2].posX, 104); // at the drop point
    EXPECT_EQ(items[2].posY, 204);
    EXPECT_TRUE(items[2].flags & ITEM_HITTABLE);
    // The target heard enter, the question, and the landing.
    std::vector<std::string> target;
    for (const std::string& h : heard())
        if (h[0] == '0') target.push_back(h);
    EXPECT_EQ(target, (std::vector<std::string>{"0:23", "0:84", "0:22"}));
    // Onto the other group's target: nothing there for it, so home again.
    frame(1);
    drag(110, 210, 105, 305);
    EXPECT_EQ(DRG_LastTarget(), nullptr);
    for (int n = 0; n < 60 && g_done.size() < 2; ++n) frame(1);
    ASSERT_EQ(g_done, (std::vector<int>{0, -1}));
    EXPECT_EQ(items[2].posX, 104);
    EXPECT_EQ(items[2].posY, 204);
    EXPECT_GE(DRG_LastSlideSteps(), 1);
    EXPECT_LE(DRG_LastSlideSteps(), 10);
    // Far away: still at most 10 steps.
    drag(110, 210, 600, 460);
    for (int n = 0; n < 80 && g_done.size() < 3; ++n) frame(1);
    EXPECT_EQ(g_done.size(), 3u);
    EXPECT_LE(DRG_LastSlideSteps(), 10);
    EXPECT_EQ(items[2].posX, 104);
}

TEST_F(DragDrop, AMarqueeLineLeavingOnTheLeftComesBackOnTheRight) {
    MenuItem* items = MENU_AllocItems(1, 0);
    MMQ_Make(&items[0], "MARQUEE", 0, 0, 200, 100, 3);
    MENU_OpenScreen(items, 1);
    int x0, y0;
    MMQ_LinePosition(&items[0], 0, &x0, &y0);
    bool wrapped = false;
    int last = x0;
    for (int n = 0; n < 2000 && !wrapped; ++n) {
        frame(1);
        int x, y;
        MMQ_LinePosition(&items[0], 0, &x, &y);
        if (x > last) {
            wrapped = true;
            EXPECT_EQ(x, 200);
            EXPECT_GE(y, 0);
            EXPECT_LE(y, 100);
        }
        last = x;
    }
    EXPECT_TRUE(wrapped);
}

} // namespace

}  // namespace dragdrop_test
