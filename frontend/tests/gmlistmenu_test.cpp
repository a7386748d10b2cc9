// The in-game list menus and pop-ups over the builder's overlay shapes and
// small font, and the formatter that fills bank texts: focus and rings, the
// back button's way to the pause menu, the completion callback, the pop-up's
// size and place; hostile formats printed as they stand.
#include "broadcast/overlay/ovshapes.h"
#include "broadcast/tests/overlay_fixture.h"
#include "frontend/tests/ingame_fixture.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/screens.h"
#include "frontend/ingame/screens/format.h"
#include "frontend/ingame/screens/listmenu.h"
#include "shell/ctrl/ctrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- The formatter ----

TEST(GMFormat, FillsOnlyTheExpectedConversions) {
    // A conversion that does not fit the next argument is copied out and does not use the argument
    // up: in "%d %s" with one text, %d stays and %s still receives "Pilots". Conversions left
    // without an argument are copied as well.
    struct Case {
        const char* format;
        std::vector<GMTextArg> args;
        const char* want;
    } cases[] = {
        {"%s against %s", {"Pilots", "Knights"}, "Pilots against Knights"},
        {"%d:%02d", {3, 7}, "3:07"},
        {"Saves %d%%", {91}, "Saves 91%"},
        {"[%-4d|%5.2s]", {7, "ABCD"}, "[7   |   AB]"},
        // Hostile or mistaken bank texts: printed as they stand.
        {"%n", {"Pilots"}, "%n"},
        {"%s%s%s", {"Pilots"}, "Pilots%s%s"},
        {"%d %s", {"Pilots"}, "%d Pilots"},
        {"%s", {5}, "%s"},
        {"%ls %*d %hhn %p", {"A", 2}, "%ls %*d %hhn %p"},
        {"%123456789d", {1}, "%123456789d"},
        {"100%", {}, "100%"},
        {"%d", {}, "%d"},
    };
    for (const Case& c : cases) {
        char out[64];
        // The cases hold up to two arguments.
        const size_t n = c.args.size();
        // A braced list has its length fixed when compiled, so a vector cannot be passed on as
        // one. The number of arguments picks one of three calls instead.
        const size_t length = n == 2   ? GMFormatText(out, sizeof out, c.format, {c.args[0], c.args[1]})
                        : n == 1 ? GMFormatText(out, sizeof out, c.format, {c.args[0]})
                                 : GMFormatText(out, sizeof out, c.format, {});
        EXPECT_STREQ(out, c.want) << c.format;
        EXPECT_EQ(length, std::strlen(c.want)) << c.format;
    }
}

TEST(GMFormat, CutsAtTheBufferAndANullTextIsEmpty) {
    char out[6];
    // Six bytes hold five characters and the terminator. The result is the length actually
    // written, 5, and not the 18 characters of the uncut text that snprintf would report.
    EXPECT_EQ(GMFormatText(out, sizeof out, "%s and more", {"Greyhaven"}), 5u);
    EXPECT_STREQ(out, "Greyh");
    EXPECT_EQ(GMFormatText(out, sizeof out, "<%s>", {static_cast<const char*>(nullptr)}), 2u);
    EXPECT_STREQ(out, "<>");
    // A null format still leaves a terminated, empty text in the buffer, so a caller may print it
    // without a check.
    EXPECT_EQ(GMFormatText(out, sizeof out, nullptr, {}), 0u);
    EXPECT_STREQ(out, "");
}

// ---- List menus and pop-ups ----

std::vector<std::string> glHeard;
int glDone = 0;

// Records each call as id:value:event, so one string comparison shows which entry was called, with
// what value and for which event.
int gl_entry(MenuItem* item, int event) {
    glHeard.push_back(std::to_string(GMListEntryId(item)) + ":" + std::to_string(item->userValue) + ":" +
                      std::to_string(event));
    return 0;
}
void gl_done(MenuTaskRecord* data) {
    // Adds the key rather than setting a flag: with key 5 a second run would show as 10.
    glDone += data->key;
}

class GMListMenus : public InGameDisplay {
  protected:
    void SetUp() override {
        InGameDisplay::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // asked for here before going on.
        if (HasFatalFailure()) return;
        glHeard.clear();
        glDone = 0;
    }
    void TearDown() override {
        InGameDisplay::TearDown();
    }
    static MenuItem* screen() { return GMGetScreenItems(0); }
    static MenuItem* focus() { return gGMSides[0].commandFocus; }
    // A menu of n entries (ids 10 + i, values 100 + i), those in grey shown grey.
    static void menu(int n, int back, std::vector<int> grey = {}) {
        GMBeginListMenu("TITLE", 0, "SUB", 0, 2, n, back, gl_entry);
        for (int i = 0; i < n; ++i) GMAddListEntry(10 + i, "ENTRY", 100 + i);
        // Greying goes by position and not by id: 0 greys the entry with id 10. It is done before
        // GMEndListMenu, and the opened menu then has its focus on an entry that is not grey.
        for (int i : grey) GMGreyListEntry(i);
        GMEndListMenu();
    }
};

TEST_F(GMListMenus, EntriesStand22ApartCarryTheirIdAndRingThroughTheBackButton) {
    menu(3, 1);
    MenuItem* items = screen();
    ASSERT_NE(items, nullptr);
    // Three entries and two fixed items, one of them the back button. The back button keeps its
    // place in the array even in a menu that does not show it.
    EXPECT_EQ(GMGetScreenCount(0), 5);
    MenuItem* entries = &items[GMLM_FIRST];
    MenuItem* back = &items[GMLM_BACK];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].posX, 70);
        EXPECT_EQ(entries[i].posY, 50 + 22 * i);
        EXPECT_EQ(GMListEntryId(&entries[i]), 10 + i);
    }
    EXPECT_EQ(back->posX, 195);
    EXPECT_EQ(back->posY, 285);
    EXPECT_EQ(focus(), &entries[0]);
    EXPECT_EQ(entries[2].links[GME_DOWN], back);
    EXPECT_EQ(back->links[GME_DOWN], &entries[0]);
    EXPECT_EQ(entries[0].links[GME_UP], back);
    EXPECT_TRUE(GROVER_IsOpen(GMGetPanel(0)));
    GMSendEvent(&entries[1], GME_ACTIVATE);
    // Entry 1 has id 11 and value 101, and 12 is the number of the activate event.
    EXPECT_EQ(glHeard, (std::vector<std::string>{"11:101:12"}));
}

TEST_F(GMListMenus, TheFocusSkipsGreyEntriesAndAllGreyFocusesTheBackButton) {
    struct Case {
        int back;
        std::vector<int> grey;
        int focused; // entry index; -1 the back button; -2 none
    } cases[] = {{1, {0}, 1}, {1, {0, 1, 2}, -1}, {0, {0, 1, 2}, -2}, {0, {}, 0}};
    for (const Case& c : cases) {
        menu(3, c.back, c.grey);
        MenuItem* items = screen();
        ASSERT_NE(items, nullptr);
        MenuItem* want = c.focused >= 0 ? &items[GMLM_FIRST + c.focused] : c.focused == -1 ? &items[GMLM_BACK] : nullptr;
        EXPECT_EQ(focus(), want) << c.focused;
        for (int i : c.grey) EXPECT_EQ(GMGetElementColour(&items[GMLM_FIRST + i].elements[0]), 0xffb8b8b8u);
        EXPECT_EQ(bool(items[GMLM_BACK].flags & GMF_VISIBLE), bool(c.back));
        // Starts the menu kit afresh, so that the next case opens its menu with no screen before
        // it.
        GMShutdownMENU();
        GMInitMENU();
    }
}

TEST_F(GMListMenus, BackOnAnEntryLeavesThroughTheBackButtonAndTheCompletionRunsOnce) {
    GMBeginListMenu("TITLE", 0, nullptr, 0, 0, 2, 1, gl_entry);
    GMAddListEntry(1, "A", 0);
    GMAddListEntry(2, "B", 0);
    const MenuTaskRecord data{5, 0, 0, 0};
    GMSetListMenuDone(gl_done, &data);
    GMEndListMenu();
    MenuItem* entry = &screen()[GMLM_FIRST + 1];
    // Back on an entry does not reach gl_entry. It sets the screen's follow-up, and the next
    // GMUpdate closes the menu and runs the completion callback.
    GMSendEvent(entry, GME_BACK);
    EXPECT_TRUE(glHeard.empty()) << "the back key is the back button's";
    EXPECT_EQ(gGMSides[0].followUp, GMReopenPauseMenu);
    EXPECT_EQ(gGMSides[0].followUpData.key, 2) << "the pause menu's back entry";
    GMUpdate();
    EXPECT_EQ(screen(), nullptr);
    EXPECT_EQ(GMGetPanel(0), -1);
    EXPECT_EQ(glDone, 5);
    GMUpdate();
    EXPECT_EQ(glDone, 5) << "once";
}

TEST_F(GMListMenus, OwnedTitlesGoWithTheMenu) {
    // A first menu for what the kit keeps once made (fonts, texts).
    menu(1, 0);
    GMRequestClose(0);
    GMUpdate();
    const int before = MEM_totalfree();
    char* title = GMFormatBlock("TITLE", 32, "%s", {"OWNED"});
    char* subtitle = GMFormatBlock("SUBTITLE", 32, "%d", {3});
    // The 1 after each text hands its block over to the menu. Free memory returns to the earlier
    // figure only if closing the menu releases both blocks.
    GMBeginListMenu(title, 1, subtitle, 1, 0, 1, 0, gl_entry);
    GMAddListEntry(0, "A", 0);
    GMEndListMenu();
    GMRequestClose(0);
    GMUpdate();
    EXPECT_EQ(screen(), nullptr);
    EXPECT_EQ(MEM_totalfree(), before);
}

TEST_F(GMListMenus, APopupWidensForItsTitleAndCentresInTheRectangle) {
    // A pop-up opens over a screen, so a bare one-item screen is put up as level 0. The pop-up's
    // items are then found in level 1.
    MenuItem* base = GMAllocItems(1, 0, 0);
    GMInitItem(base, 0, 0, 0, nullptr);
    GMOpenScreen(base, 1, 0);
    const std::string wide(40, 'W');
    GROVER_SetFont(GMMenuFont());
    const int titleWidth = GROVER_TextWidth(wide.c_str());
    // The narrowest pop-up is 280 wide with 20 kept beside the title. Only a title of more than
    // 260 makes it grow, which the wide case depends on.
    ASSERT_GT(titleWidth, 260);
    struct Case {
        const char* title;
        int width;
    } cases[] = {{"QUIT?", 280}, {wide.c_str(), titleWidth + 20}};
    for (const Case& c : cases) {
        GMBeginPopup(0, 39, 393, 280, c.title, 0, 2, gl_entry);
        GMAddPopupEntry(7, "YES", 70, 0);
        GMAddPopupEntry(8, "NO", 80, 1);
        GMOpenPopup();
        ASSERT_EQ(gGMSides[0].popupDepth, 1);
        MenuItem* items = gGMSides[0].levels[1].children;
        // For the 280 wide case left is 113 / 2, cut to 56, and top is 39 + 100 = 139. The
        // rectangle starts at x 0, so left needs no offset.
        const int left = (393 - c.width) / 2, top = 39 + (280 - 80) / 2;
        EXPECT_EQ(items[0].posX, left) << c.title;
        EXPECT_EQ(items[0].posY, top);
        EXPECT_EQ(items[0].elements[0].width, c.width - 10) << "the fill inside the frame";
        EXPECT_EQ(items[0].elements[0].height, 80 - 10);
        EXPECT_EQ(items[1].posX, left + c.width / 2);
        // The second entry stands 22 below the first, as in the list menus: 139 + 36 + 22 = 197.
        EXPECT_EQ(items[2].posY, top + 36 + 22);
        EXPECT_EQ(items[2].elements[3].width, c.width - 30);
        EXPECT_EQ(focus(), &items[2]) << "the marked entry";
        EXPECT_EQ(items[2].links[GME_DOWN], &items[1]);
        GMSendEvent(&items[1], GME_ACTIVATE);
        EXPECT_EQ(glHeard.back(), "7:70:12");
        // Closing the pop-up brings the depth back to 0, so the next case again finds its items in
        // level 1.
        GMSendEvent(&items[2], GME_BACK);
        EXPECT_EQ(gGMSides[0].popupDepth, 0);
    }
}

} // namespace
