/*
 * Builds list menus and pop-ups in file-level records and hands the finished item arrays to the
 * kit. Between begin and end, g_list owns the items; GMEndListMenu moves them with their callbacks
 * to g_shown, which the event and panel functions read while the menu is up. When the panel has
 * gone, list_panel runs the completion and asks for the follow-up screen. A pop-up takes the same
 * steps through g_popup, but carries its callback on its box item.
 */
#include "frontend/ingame/screens/listmenu.h"

#include "frontend/grover/grover.h"
#include "frontend/ingame/screens.h"
#include "shell/text/text.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kPanelX = 30, kPanelY = 35, kPanelW = 580, kPanelH = 410;
constexpr int kBackText = 334;

// ---- List menu ----

struct ListBuild {
    MenuItem* items;
    int count, added, back;
    MenuItemHandler callback;
    GMCallback done;
    MenuTaskRecord doneData;
};
// Null items mean that no menu is under construction; the add, grey and end calls then do nothing.
ListBuild g_list;

// The shown menu: its entry callback and its completion.
struct ListShown {
    MenuItem* items;
    MenuItemHandler callback;
    GMCallback done;
    MenuTaskRecord doneData;
};
// Kept apart from g_list, so that a new menu can be begun while this one is still on screen.
ListShown g_shown;

// Both ways of closing, close_list and list_panel, come here, and the first one runs the
// completion. done is cleared before the call, so the second finds null; the record is a local
// copy, so it stays valid if g_shown changes during the call.
void run_done() {
    GMCallback done = g_shown.done;
    MenuTaskRecord data = g_shown.doneData;
    g_shown.done = nullptr;
    if (done) done(&data);
}

void back_to_pause() {
    GMRequestClose(0);
    GMSetFollowUp(GMReopenPauseMenu, 2, 0, 0, 0);
}

int on_back_button(MenuItem*, int event) {
    if (event != GME_ACTIVATE && event != GME_BACK) return 0;
    back_to_pause();
    return 1;
}

// The back key on an entry is passed to the back button, so it works wherever the focus is. In a
// menu without a visible back button it reaches the menu's own callback like other events.
int on_list_entry(MenuItem* item, int event) {
    MenuItem* items = g_shown.items;
    if (event == GME_BACK && items && (items[GMLM_BACK].flags & GMF_VISIBLE))
        return GMSendEvent(&items[GMLM_BACK], GME_BACK);
    return g_shown.callback ? g_shown.callback(item, event) : 0;
}

void close_list(MenuTaskRecord*) {
    run_done();
    GMCloseScreen(0);
}

void list_panel(int code) {
    if (code != GROVER_GONE) return;
    // The close callback may have been replaced by the next screen's.
    run_done();
    g_shown = ListShown{};
    GMFreeScreenPanel0(code);
    GMRequestFollowUp(0);
}

// Hands an owned text to the element that shows it.
void own_text(MenuItem* item, int element) {
    if (item && item->elements && element < item->elementCount)
        item->elements[element].flags |= ELEM_OWNSTEXT;
}

// ---- Pop-up ----

struct PopupBuild {
    MenuItem* items;
    // These four are the rectangle to centre in, not the box. The box's width is boxWidth; its
    // height is worked out from the entries in GMOpenPopup.
    int x, y, width, height, boxWidth;
    // focus is an index in the order added; -1 opens the pop-up on its first entry.
    int count, added, focus;
    int value;
};
PopupBuild g_popup;

int on_popup_entry(MenuItem* item, int event) {
    if (event == GME_BACK) {
        GMPopPopup(nullptr);
        return 1;
    }
    // The box keeps the pop-up's callback.
    const auto* box = static_cast<const MenuItem*>(item->userData);
    return box && box->actionHandler ? box->actionHandler(item, event) : 0;
}

int text_width(const char* text) {
    GROVER_SetFont(GMMenuFont());
    return text ? GROVER_TextWidth(text) : 0;
}

} // namespace

// A null entry gives -1, which no entry's id (0-255) can equal.
int GMListEntryId(const MenuItem* entry) {
    return entry ? int(entry->flags & GMF_USERBYTE) : -1;
}

void GMBeginListMenu(const char* title, int titleOwned, const char* subtitle, int subtitleOwned, int value,
                     int count, int back, MenuItemHandler callback) {
    // A menu begun but not finished still belongs to g_list and is freed here. The 2 extra items
    // are the window and the back button.
    if (g_list.items) GMFreeItems(g_list.items, g_list.count + 2);
    g_list = ListBuild{};
    count = std::clamp(count, 0, 256);
    MenuItem* items = GMNewItems(count + 2, "LISTMENU");
    if (!items) {
        // No element has taken the texts yet, so owned ones must be freed here.
        if (titleOwned && title) MEM_free(const_cast<char*>(title));
        if (subtitleOwned && subtitle) MEM_free(const_cast<char*>(subtitle));
        return;
    }
    GMInitWindow(&items[GMLM_WINDOW], 0, 0, kPanelW, kPanelH, title, subtitle, value, 0, 0);
    // Child 2 of the title bar shows the title in element 0, child 1 the subtitle in element 3. A
    // null subtitle is not marked, because the window then shows a text that the caller did not
    // hand over.
    if (MenuItem* bar = items[GMLM_WINDOW].children ? &items[GMLM_WINDOW].children[GMW_TITLE] : nullptr) {
        if (titleOwned && bar->children) own_text(&bar->children[2], 0);
        if (subtitleOwned && subtitle && bar->children) own_text(&bar->children[1], 3);
    }
    GMInitButton(&items[GMLM_BACK], 195, 285, 300, 20, TXT_Get(0, kBackText), 0, 0, on_back_button);
    // The unwanted button is hidden, not left out, so the entries start at GMLM_FIRST in either
    // case.
    if (!back) GMHideItem(&items[GMLM_BACK]);
    g_list = ListBuild{items, count, 0, back ? 1 : 0, callback, nullptr, {}};
}

void GMAddListEntry(int id, const char* text, int value) {
    // Entries beyond the count given to GMBeginListMenu are ignored.
    if (!g_list.items || g_list.added >= g_list.count) return;
    const int n = g_list.added++;
    MenuItem* entry = &g_list.items[GMLM_FIRST + n];
    // Rows are 22 units apart: entry 0 lies at 50, entry 9 at 248, above the back button at 285.
    // The id keeps its low byte only, so 256 would come back as 0.
    GMInitButton(entry, 70, 50 + 22 * n, 300, 20, text, id & 0xFF, 0, on_list_entry);
    entry->userValue = value;
}

void GMGreyListEntry(int index) {
    if (!g_list.items || index < 0 || index >= g_list.added) return;
    GMGreyItem(&g_list.items[GMLM_FIRST + index]);
}

// Belongs between begin and end: GMBeginListMenu clears the completion, and GMEndListMenu copies
// it to g_shown.
void GMSetListMenuDone(GMCallback done, const MenuTaskRecord* data) {
    g_list.done = done;
    g_list.doneData = data ? *data : MenuTaskRecord{};
}

void GMEndListMenu() {
    MenuItem* items = g_list.items;
    if (!items) return;
    const int added = g_list.added, total = g_list.count + 2;
    MenuItem* entries = &items[GMLM_FIRST];
    MenuItem* back = g_list.back ? &items[GMLM_BACK] : nullptr;
    // A ring down the entries, the back button between the last and the first.
    if (added > 0) GMLinkColumn(entries, added, 1);
    // With two entries, going down runs 0, 1, back, 0. With none, the button links to itself.
    if (back) {
        if (added > 0) {
            entries[added - 1].links[GME_DOWN] = back;
            back->links[GME_UP] = &entries[added - 1];
            back->links[GME_DOWN] = &entries[0];
            entries[0].links[GME_UP] = back;
        } else {
            back->links[GME_UP] = back->links[GME_DOWN] = back;
        }
    }
    // The first enabled entry gets the focus; if there is none, the back button does, or nothing
    // when the menu has no back button.
    MenuItem* focus = nullptr;
    for (int i = 0; i < added && !focus; ++i)
        if (entries[i].flags & GMF_ENABLED) focus = &entries[i];
    if (!focus) focus = back;

    // Filled before the screen opens, since the entry, close and panel functions read it.
    g_shown = ListShown{items, g_list.callback, g_list.done, g_list.doneData};
    GMOpenScreen(items, total, 0);
    GMSetFocus(focus, 0);
    GMSetCloseCallback(0, close_list);
    GMMarkDirtyTree(items, total);
    GMAttachPanel(0, GROVER_OpenPanel(kPanelX, kPanelY, kPanelW, kPanelH, GMDrawPanel, nullptr, nullptr, list_panel,
                                      0, GROVER_KIND_WINDOW, 1.0f, 0));
    // The items belong to the open screen now; left in g_list, they would be freed by the next
    // GMBeginListMenu.
    g_list = ListBuild{};
}

void GMBeginPopup(int x, int y, int width, int height, const char* title, int value, int count,
                  MenuItemHandler callback) {
    if (g_popup.items) GMFreeItems(g_popup.items, g_popup.count + 1);
    g_popup = PopupBuild{};
    count = std::clamp(count, 0, 32);
    MenuItem* items = GMNewItems(count + 1, "POPUP");
    if (!items) return;
    // A title 300 units wide gives a box of 320; one of 200 gives the minimum, 280.
    const int boxWidth = std::max(GM_POPUP_MINWIDTH, text_width(title) + 20);
    // The box is placed and sized when it opens; its text now.
    MenuItem* box = &items[0];
    GMInitItem(box, 0, 0, 10, nullptr);
    box->flags &= ~GMF_ENABLED;
    box->actionHandler = callback; // never called on the box: it takes no events
    // The title takes the last of the ten elements. The fill in element 0 and the border from
    // element 1 wait for GMOpenPopup, because they need the height.
    if (box->elements) GMInitText(&box->elements[9], boxWidth / 2, 12, ALIGN_HCENTRE, ELEM_ALWAYS, 0, title,
                                  nullptr, GM_POPUP_TITLE, 0);
    g_popup = PopupBuild{items, x, y, width, height, boxWidth, count, 0, -1, value};
}

void GMAddPopupEntry(int id, const char* text, int value, int focus) {
    if (!g_popup.items || g_popup.added >= g_popup.count) return;
    const int n = g_popup.added++;
    MenuItem* entry = &g_popup.items[1 + n];
    // Placed relative to the box, whose corner is not known until the entries are counted;
    // GMOpenPopup adds the corner. ALIGN_HCENTRE makes x the middle of the button.
    GMInitButton(entry, g_popup.boxWidth / 2, 36 + 22 * n, g_popup.boxWidth - 30, 20, text, id & 0xFF,
                 ALIGN_HCENTRE, on_popup_entry);
    entry->userValue = value;
    // on_popup_entry finds the callback through this pointer, since g_popup is already empty when
    // events arrive.
    entry->userData = &g_popup.items[0];
    if (focus) g_popup.focus = n;
}

void GMOpenPopup() {
    MenuItem* items = g_popup.items;
    if (!items) return;
    const int added = g_popup.added, boxWidth = g_popup.boxWidth;
    // Three entries give 36 + 66 = 102. In a 640 x 480 rectangle at 0, 0, a box 280 wide then
    // lands at 180, 189.
    const int boxHeight = 36 + 22 * added;
    const int left = g_popup.x + (g_popup.width - boxWidth) / 2;
    const int top = g_popup.y + (g_popup.height - boxHeight) / 2;
    MenuItem* box = &items[0];
    box->posX = int16_t(left), box->posY = int16_t(top);
    if (MenuElement* e = box->elements) {
        GMInitRect(&e[0], 5, 5, 0, ELEM_ALWAYS, 0, boxWidth - 10, boxHeight - 10, GM_BOX_FILL);
        GMInitFrameBorder(&e[1], boxWidth, boxHeight);
    }
    for (int i = 0; i < added; ++i) items[1 + i].posX += int16_t(left), items[1 + i].posY += int16_t(top);
    if (added > 0) GMLinkColumn(&items[1], added, 1);
    MenuItem* focus = added > 0 ? &items[1 + (g_popup.focus >= 0 ? g_popup.focus : 0)] : nullptr;
    const int total = g_popup.count + 1, value = g_popup.value;
    // Cleared before the push, as the items pass to the kit; the values still needed were copied
    // out above.
    g_popup = PopupBuild{};
    GMPushPopup(items, total, focus, value, nullptr);
}
