// Dialogs and the navigation bar: the word wrap, the message box's least
// size, where DLG_Make puts its buttons, a confirm answered through the
// machinery, and the bar's button places.
#include "frontend/dialogs/dialogs.h"
#include "frontend/tests/menu_fixture.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"

#include <string>
#include <vector>

namespace {

using Dialogs = menutest::Menu;

// Wraps a private copy, since DLG_WrapText takes a writable buffer, and returns the lines as
// strings so that no caller holds a pointer into the copy once it is gone.
std::vector<std::string> wrap(const char* text, int limit) {
    std::string copy = text;
    char* lines[DLG_MAXLINES] = {};
    int n = DLG_WrapText(copy.data(), lines, 2, limit);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.emplace_back(lines[i]);
    return out;
}

TEST_F(Dialogs, WordWrap) {
    using L = std::vector<std::string>;
    int w = 0, h = 0;
    // The limit is the measured width of "alpha beta" itself, so a line exactly as wide as the
    // limit must still fit on one line, and only "gamma" moves down. The 2 is the same one wrap
    // passes on, which keeps both measurements alike.
    FE_MeasureText(2, &w, &h, "alpha beta");
    struct Case {
        const char* text;
        int limit;
        L lines;
    } cases[] = {
        {"alpha beta gamma", 10000, {"alpha beta gamma"}},
        {"alpha beta gamma", w, {"alpha beta", "gamma"}},
        {"alpha^beta", 10000, {"alpha", "beta"}},
        {"alpha^^beta", 10000, {"alpha", "", "beta"}},
        {"alpha\nbeta gamma", w, {"alpha", "beta gamma"}},
        // A word wider than the limit stays whole.
        {"Supercalifragilisticexpialidocious", 20, {"Supercalifragilisticexpialidocious"}},
        {"ab Supercalifragilisticexpialidocious", 20, {"ab", "Supercalifragilisticexpialidocious"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap(c.text, c.limit), c.lines) << c.text;
    // More than 24 lines: the first 24 are kept.
    std::string many;
    // Each line's text equals its index, "0" to "29", so finding "23" in the last place shows that
    // the tail was dropped and not the head.
    for (int n = 0; n < 30; ++n) many += std::to_string(n) + "^";
    L kept = wrap(many.c_str(), 450);
    ASSERT_EQ(kept.size(), 24u);
    EXPECT_EQ(kept[23], "23");
}

TEST_F(Dialogs, MessageBoxHasItsLeastSizeAndIsCentred) {
    MenuItem* items = MENU_AllocItems(1, 0);
    int rect[4];
    MenuItem* children = MakeMsgDlg(items, 2, 2, 10, 0, nullptr, 0, "Hi", rect, nullptr, nullptr);
    ASSERT_NE(children, nullptr);
    // The rectangle holds left, top, right and bottom. The short text leaves the box at 154 x 81,
    // which on a 640 x 480 screen puts its corner at (243, 199); the odd 399 halves downwards.
    EXPECT_EQ(rect[2] - rect[0], 154);
    EXPECT_EQ(rect[3] - rect[1], 81);
    EXPECT_EQ(rect[0], (640 - 154) / 2);
    EXPECT_EQ(rect[1], (480 - 81) / 2);
    EXPECT_EQ(items[0].kind, KIND_DIA);
    EXPECT_EQ(children[0].kind, KIND_TXT);
    MENU_FreeItems(items, 1);
}

TEST_F(Dialogs, OnlyACancelGoesWhereOkWould) {
    MenuItem* both = MENU_AllocItems(1, 0);
    MenuItem* one = MENU_AllocItems(1, 0);
    // The last two arguments are the handlers for OK and cancel; a null one leaves that button
    // out, as the second call does with OK.
    DLG_Make(both, 100, 100, 300, 200, nullptr, 1, DLG_ButtonChosen, DLG_ButtonChosen);
    DLG_Make(one, 100, 100, 300, 200, nullptr, 1, nullptr, DLG_ButtonChosen);
    MenuItem* ok = DLG_FirstButton(&both[0]);
    MenuItem* cancel = DLG_LastButton(&both[0]);
    EXPECT_EQ(ok->soundSet, 20);
    EXPECT_EQ(cancel->soundSet, 19);
    EXPECT_LT(cancel->posX, ok->posX);
    MenuItem* alone = DLG_FirstButton(&one[0]);
    // The sound set tells the buttons apart, 20 for OK and 19 for cancel, so this is a cancel
    // button standing at OK's place.
    EXPECT_EQ(alone->soundSet, 19);
    EXPECT_EQ(alone->posX, ok->posX);
    EXPECT_EQ(alone->posY, 200 - 39);
    // The absent button can still be asked for, but its item has no elements.
    EXPECT_EQ(DLG_LastButton(&one[0])->elementCount, 0);
    // With a null title the second argument decides the width: 140 for 2, 44 for 0.
    EXPECT_EQ(DLG_TitleWidth(nullptr, 2), 140);
    EXPECT_EQ(DLG_TitleWidth("", 1), 96);
    EXPECT_EQ(DLG_TitleWidth(nullptr, 0), 44);
    FE_AnimLevel = 128;
    MENU_FreeItems(both, 1);
    MENU_FreeItems(one, 1);
}

// Keeps every value the confirm hands back, so a second answer would show as an extra entry.
std::vector<int> g_answers;
void answer(void*, int value) {
    g_answers.push_back(value);
}

TEST_F(Dialogs, ConfirmAnswersOnceTheLevelHasClosed) {
    g_answers.clear();
    MenuItem* screen = menutest::boxes(1, 10, 10, 50, 20, 0);
    MENU_OpenScreen(screen, 1);
    DLG_Confirm("Quit the game?", nullptr, answer);
    ASSERT_EQ(MENU_GetPopupDepth(), 1);
    MenuItem* dialog = MENU_GetPopupItems();
    MenuItem* cancel = DLG_LastButton(dialog);
    for (int n = 0; n < 40; ++n) frame(1);
    MENU_SendEvent(cancel, ITEM_ACTIVATED);
    // The frame limit makes a dialog that never closes fail the depth check below instead of
    // hanging the test.
    for (int n = 0; n < 40 && MENU_GetPopupDepth(); ++n) frame(1);
    EXPECT_EQ(MENU_GetPopupDepth(), 0);
    // 0x12 is 18, the value cancel gives.
    EXPECT_EQ(g_answers, std::vector<int>{0x12});
}

int noop(MenuItem*, int) {
    return 0;
}

TEST_F(Dialogs, NavigationButtonsLineUpFromTheRightAndGlideIn) {
    // The entries are kept outside the menu items, so they are cleared before and after the test
    // to keep them from leaking between tests.
    NAV_Reset();
    NAV_AddEntry(10, noop, -1);
    NAV_AddEntry(0, noop, -1);
    NAV_AddEntry(4, noop, -1);
    MenuItem* items = MENU_AllocItems(1, 0);
    NAV_Build(&items[0]);
    MENU_OpenScreen(items, 1);
    EXPECT_EQ(items[0].posX, 620);
    EXPECT_EQ(items[0].posY, 427);
    // Places follow the type, not the order of adding: 10, 0, 4 were added, yet 0 stands
    // rightmost, then 4, then 10, each 40 further left.
    EXPECT_EQ(NAV_Button(0)->posX, -40);
    EXPECT_EQ(NAV_Button(4)->posX, -80);
    EXPECT_EQ(NAV_Button(10)->posX, -120);
    EXPECT_EQ(NAV_Button(0)->state, ITEM_WAITING);
    for (int n = 0; n < 60; ++n) frame(1);
    for (int t : {0, 4, 10}) EXPECT_EQ(NAV_Button(t)->state, ITEM_SELECTABLE) << t;
    // Here the kit has no shapes: a type's missing set gives type 0's entries.
    EXPECT_EQ(NAV_ShapeBase(5), 319);
    NAV_Reset();
}

std::vector<int> g_navEvents;
int nav_answer(MenuItem* item, int event) {
    // A choice is stored as its index and another event as its negative, so one list shows both
    // kinds.
    g_navEvents.push_back(event == ITEM_CHOSEN ? LDR_GetIndex(item) : -event);
    return 0;
}

// An entry with options opens its list beside the button, its bottom 59
// above the screen's; a choice reaches the entry's handler with its index,
// cancel with 18.
TEST_F(Dialogs, NavigationListOpensLeftOfItsButtonAndAnswersTheEntry) {
    static const char* const options[3] = {"First league", "Second league", "Third league"};
    NAV_Reset();
    NAV_AddEntry(0, noop, -1);
    NAV_AddListEntry(2, options, 3, "League", nav_answer, -1);
    MenuItem* items = MENU_AllocItems(1, 0);
    NAV_Build(&items[0]);
    MENU_OpenScreen(items, 1);
    for (int n = 0; n < 60; ++n) frame(1);
    MenuItem* button = NAV_Button(2);
    ASSERT_NE(NAV_ListRecord(2), nullptr);
    EXPECT_EQ(NAV_ListRecord(0), nullptr);
    g_navEvents.clear();
    // The first pass picks the third option, the second cancels.
    for (int pick : {2, -1}) {
        MENU_SendEvent(button, ITEM_ACTIVATED);
        for (int n = 0; n < 40 && !MENU_GetPopupDepth(); ++n) frame(1);
        ASSERT_EQ(MENU_GetPopupDepth(), 1);
        PopupBox box = LDR_ListBox();
        // The list's right edge touches the button's left, and its bottom lies at 421.
        EXPECT_EQ(box.x + box.width, button->x);
        EXPECT_EQ(box.y + box.height, 480 - 59);
        for (int n = 0; n < 40; ++n) frame(1); // the buttons come in
        MenuItem* dialog = &MENU_GetPopupItems()[0];
        // The options sit two levels down under the dialog's first child; cancel is its second
        // child.
        MenuItem* chosen = pick >= 0 ? &dialog->children[0].children[0].children[pick] : &dialog->children[1];
        MENU_SendEvent(chosen, ITEM_ACTIVATED);
        for (int n = 0; n < 60 && MENU_GetPopupDepth(); ++n) frame(1);
        EXPECT_EQ(MENU_GetPopupDepth(), 0);
    }
    EXPECT_EQ(g_navEvents, (std::vector<int>{2, -18}));
    // Cancelling leaves the earlier choice in the record.
    EXPECT_EQ(LDR_GetIndex(NAV_ListRecord(2)), 2);
    NAV_Reset();
}

} // namespace
