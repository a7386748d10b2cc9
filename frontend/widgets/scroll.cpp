/*
 * Shows a window of rows from a longer array by sliding a viewport item and switching the rows'
 * flags. The list's four words hold the counts, read and written through counts and store; child 0
 * is the viewport with the rows, child 1 the scroll bar. Calls from code and from the slider meet
 * in apply_first, which clamps the row, moves the viewport, updates the rows and lays the list
 * out. Changed counts must be stored before apply_first runs, as it reads them back.
 */
#include "frontend/widgets/scroll.h"

#include "frontend/menu/items.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/ranges.h"
#include "frontend/widgets/slider.h"

#include <algorithm>

namespace {

constexpr uint32_t KIND_SCL = ITEM_KIND('S', 'C', 'L');
enum { VIEW = 0, BAR = 1 };

ScrollCounts counts(const MenuItem* list) {
    return ScrollCounts{list->words[0], list->words[1], list->words[2], list->words[3]};
}
void store(MenuItem* list, const ScrollCounts& c) {
    list->words[0] = c.shown, list->words[1] = c.total, list->words[2] = c.first, list->words[3] = c.maxFirst;
}

// The list item has no elements of its own: laying out means its viewport's
// rows (and the bar), whose boxes follow the viewport as it moves.
void layout(MenuItem* list) {
    MENU_LayoutItems(list, 1);
}

// Rows first..first+shown-1 shown, each hit-testable only when its own
// enabled bit says so; the others hidden and marked scrolled out.
void show_rows(MenuItem* list) {
    MenuItem& view = list->children[VIEW];
    ScrollCounts c = counts(list);
    for (int n = 0; n < view.childCount; ++n) {
        MenuItem& row = view.children[n];
        // With first 4 and 3 shown, rows 4, 5 and 6 are in.
        bool in = n >= c.first && n < c.first + c.shown;
        row.flags &= ~(ITEM_VISIBLE | ITEM_HITTABLE | ITEM_SCROLLEDOUT);
        if (!in)
            row.flags |= ITEM_SCROLLEDOUT;
        else
            row.flags |= ITEM_VISIBLE | ((row.flags & ITEM_ENABLED) ? ITEM_HITTABLE : 0u);
    }
}

void apply_first(MenuItem* list, int row, bool moveSlider) {
    ScrollCounts c = counts(list);
    row = SCL_ClampFirst(c, row);
    // A call from the slider goes on even when the row is unchanged; other calls stop here, so a
    // caller that needs a full refresh must first store a different first row.
    if (row == c.first && moveSlider) return;
    c.first = row;
    store(list, c);
    MenuItem& view = list->children[VIEW];
    if (view.childCount > 0) {
        const MenuItem& top = view.children[row];
        if (list->flags & ITEM_VERTICAL)
            view.posY = int16_t(-top.posY);
        else
            view.posX = int16_t(-top.posX);
    }
    show_rows(list);
    MenuItem& bar = list->children[BAR];
    if (moveSlider && (bar.flags & ITEM_VISIBLE)) SLD_SetPosition(&bar, row);
    layout(list);
}

int follow_slider(MenuItem* part, int) {
    MenuItem* bar = part->parent;
    // Passing false keeps the slider from being set again from the position it has just reported.
    apply_first(bar->parent, SLD_GetPosition(bar), false);
    return 0;
}

// The rows go into the viewport, each keeping its own enabled state while
// it scrolls out.
void adopt(MenuItem* list, MenuItem* items, int count) {
    MenuItem& view = list->children[VIEW];
    view.children = items;
    view.childCount = uint16_t(items ? std::max(count, 0) : 0);
    for (int n = 0; n < view.childCount; ++n) {
        items[n].parent = &view;
        // The hittable bit at hand-over decides the enabled bit, from which show_rows later
        // restores hittability. Rows must therefore arrive with the hittable bit set as wanted.
        items[n].flags = (items[n].flags & ITEM_HITTABLE) ? items[n].flags | ITEM_ENABLED : items[n].flags & ~ITEM_ENABLED;
    }
}

void show_bar(MenuItem* list, bool on) {
    MenuItem& bar = list->children[BAR];
    uint32_t bits = ITEM_VISIBLE | ITEM_HITTABLE | ITEM_ENABLED;
    for (int n = 0; n < bar.childCount; ++n) bar.children[n].flags = on ? bar.children[n].flags | bits : bar.children[n].flags & ~bits;
    bar.flags = on ? bar.flags | bits : bar.flags & ~bits;
}

} // namespace

int SCL_Make(MenuItem* list, MenuItem* items, int count, int x, int y, int across, int along, int vertical,
             int shown) {
    if (!list) return 1;
    ITEM_Init(list, x, y, 0, nullptr);
    list->kind = KIND_SCL;
    if (vertical) list->flags |= ITEM_VERTICAL;
    list->children = MENU_AllocItems(2, 0);
    if (!list->children) return 0;
    // Set only once the children exist, because the functions that change the list take a
    // childCount of 2 as the sign that it is built.
    list->childCount = 2;
    MenuItem& view = list->children[VIEW];
    view.parent = list;
    ITEM_Init(&view, 0, 0, 0, nullptr);
    adopt(list, items, count);
    MenuItem& bar = list->children[BAR];
    bar.parent = list;
    int visible = std::min(shown, count);
    if (vertical)
        SLD_Make(&bar, 1, across + 20, 0, along, count, visible, follow_slider);
    else
        SLD_Make(&bar, 0, 0, along + 20, across, count, visible, follow_slider);
    ScrollCounts c{};
    c.first = 0;
    SCL_ApplyCounts(&c, count, shown);
    store(list, c);
    show_bar(list, c.shown < count);
    show_rows(list);
    return 0;
}

void SCL_SetFirst(MenuItem* list, int row) {
    if (list->childCount == 2) apply_first(list, row, true);
}

int SCL_GetFirst(const MenuItem* list) {
    return list->words[2];
}

// The total must stay within the viewport's rows, since apply_first uses the clamped first row as
// an index into them.
void SCL_SetCounts(MenuItem* list, int total, int shown) {
    if (list->childCount != 2) return;
    ScrollCounts c = counts(list);
    if (c.total == total && c.shown == shown) {
        layout(list);
        return;
    }
    int first = c.first;
    bool bar = SCL_ApplyCounts(&c, total, shown);
    // No clamped row equals -1, so apply_first cannot stop early and the rows are shown again for
    // the new counts, even when the first row stays the same.
    c.first = -1; // applied again below
    store(list, c);
    show_bar(list, bar);
    // The range is set before apply_first moves the slider, and show_bar comes earlier still
    // because apply_first moves it only while the bar is visible.
    if (bar) SLD_SetRange(&list->children[BAR], total, c.shown);
    apply_first(list, first, true);
}

void SCL_SetItems(MenuItem* list, MenuItem* items, int count, int shown) {
    if (!list || list->childCount != 2) return;
    adopt(list, items, count);
    MenuItem& view = list->children[VIEW];
    // With the first row stored as 0, the closing SCL_SetFirst may return early, so the viewport
    // is moved back here.
    view.posX = view.posY = 0;
    ScrollCounts c = counts(list);
    c.first = 0;
    store(list, c);
    // SCL_SetCounts only lays out when the counts are unchanged, so the new rows get their flags
    // here.
    show_rows(list);
    SCL_SetCounts(list, view.childCount, shown);
    SCL_SetFirst(list, 0);
    layout(list);
}

// Frees the row array itself and empties the viewport, so the rows must have come from an
// allocation MENU_FreeItems can release. The list's stored counts stay until SCL_SetItems brings
// new rows.
void SCL_FreeItems(MenuItem* list) {
    if (!list || list->childCount != 2) return;
    MenuItem& view = list->children[VIEW];
    if (view.children) MENU_FreeItems(view.children, view.childCount);
    view.children = nullptr;
    view.childCount = 0;
}
