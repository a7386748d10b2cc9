/*
 * Builds ready-made menu items (texts, boxes, pictures, toggles, selectors, rating buttons) by
 * filling MenuItem records, and loads the button pictures they show. WIDGETS_Start has to come
 * before the makers, or WIDGETS_Shape gives them null pictures. A maker runs ITEM_Init, which
 * wipes the item, then adds elements, handlers and the values kept in words. The kind handlers
 * change words[W_INDEX] first and ITEM_CHOSEN is reported afterwards. A selector's pop-up list
 * works through shared globals: open_list fills them, list_keys reads them, and list_closed clears
 * them once the queued close has run.
 */
#include "frontend/widgets/items.h"

#include "frontend/dialogs/dialogs.h"
#include "frontend/menu/cursor.h"
#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/scroll.h"
#include "frontend/widgets/ranges.h"
#include "gfx/shape/shape.h"
#include "gfx/window/window.h"
#include "shell/text/text.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// ---- The button shape set ----

struct ShapeRun {
    int first, count;
    const char* format;
    // The number in the first entry's name, and the index into g_files. Entry 57 lies in the run
    // {55, 7, "TG%02d"}, so its number is 57 - 55 = 2 and its name TG02, in file 0. Runs must not
    // overlap, as WIDGETS_ShapeName takes the first that fits.
    int from, file;
};
// Entries by name, in the order the set is filled.
constexpr ShapeRun RUNS[] = {
    {0, 24, "SB%02d", 0, 0},    {24, 31, "SS%02d", 0, 0},   {55, 7, "TG%02d", 0, 0},    {62, 19, "LL%02d", 0, 0},
    {81, 19, "LR%02d", 0, 0},   {128, 15, "AT%02d", 0, 0},  {162, 1, "RT00", 0, 0},     {232, 3, "LB%02d", 0, 0},
    {235, 8, "SA%02d", 0, 0},   {243, 2, "SM%02d", 0, 0},   {245, 12, "SK%02d", 0, 0},  {257, 7, "VL%02d", 0, 0},
    {264, 7, "VR%02d", 0, 0},   {271, 1, "VM00", 0, 0},     {272, 1, "VK00", 0, 0},     {273, 1, "VK01", 0, 0},
    {274, 1, "VDFT", 0, 0},     {275, 6, "TX%02d", 0, 0},   {281, 3, "MQ%02d", 0, 0},   {163, 8, "SMB%01d", 0, 1},
    {171, 8, "STB%01d", 0, 1},  {179, 8, "DLF%01d", 0, 1},  {187, 3, "BNF%01d", 0, 1},  {190, 3, "SB%02d", 0, 1},
    {193, 3, "TBN%01d", 0, 1},  {196, 3, "TBO%01d", 0, 1},  {199, 3, "TBD%01d", 0, 1},  {202, 5, "CN%02d", 0, 1},
    {207, 5, "CH%02d", 0, 1},   {212, 5, "CX%02d", 0, 1},   {217, 5, "XN%02d", 0, 1},   {222, 5, "XH%02d", 0, 1},
    {227, 5, "XX%02d", 0, 1},
    // The navigation entries' sets, 20 entries a type from 319.
    {319, 20, "FW%02d", 0, 2},  {339, 20, "MD%02d", 0, 2},  {359, 20, "LG%02d", 0, 2},  {379, 20, "BK%02d", 0, 2},
    {399, 20, "RU%02d", 0, 2},  {419, 20, "LD%02d", 0, 2},  {439, 20, "HL%02d", 0, 2},  {459, 20, "CN%02d", 0, 2},
    {479, 20, "PR%02d", 0, 2},  {499, 20, "ST%02d", 0, 2},  {519, 20, "QT%02d", 0, 2},  {539, 20, "HP%02d", 0, 2},
    {559, 20, "XT%02d", 0, 2},
};

// One pointer per set entry, null where no run or no loaded file supplies a shape. WIDGETS_Stop
// frees this array and the files, never a single shape.
SHAPE** g_shapes = nullptr;
void* g_files[3] = {};

// ---- Toggle and selector ----

constexpr int W_COUNT = 0, W_INDEX = 1, W_SHOWN = 2, W_DIRECTION = 3;
constexpr uint32_t WHITE = 0xFFFFFFFFu, GREY = 0xFF606060u;

// A new text for count elements from first, measured again so that the
// item's box follows it.
void set_text(MenuItem* item, int first, int count, const char* text) {
    // The pointer is kept, not the characters, so the text must outlive its use by the item. The
    // second bound makes the loop do nothing for an item whose element array could not be
    // allocated, as its count is 0.
    for (int n = first; n < first + count && n < item->elementCount; ++n) {
        MenuElement& e = item->elements[n];
        e.data = const_cast<char*>(text);
        int w = 0, h = 0;
        if (text && *text) FE_MeasureText(e.font, &w, &h, text);
        e.width = int16_t(w), e.height = int16_t(h);
    }
    MENU_LayoutItem(item);
}

// A caption at offset on the right (side 1) or at -offset; without one the
// empty FRONT string 705, never drawn.
void init_caption(MenuElement* e, const char* caption, int offset, int side, int y) {
    // An offset of 0 counts as no caption even when there is text. The mask of 0 given further
    // down is what ldr_caption takes as the sign of a missing caption.
    if (caption && offset) {
        ELEM_InitText(e, ELEM_ALWAYS, 0, 0, side == 1 ? offset : -offset, y, caption, 1, WHITE, 0, 0);
        return;
    }
    const char* empty = WIDGETS_Front(705);
    ELEM_InitText(e, 0, 0, 0, 0, 0, empty ? empty : "", 1, WHITE, 0, 0);
}

// Toggle elements: the caption, the off and on pictures, the switch
// animation between them, the hit box and the value label.
enum { G_CAPTION, G_OFF, G_ON, G_SWITCH, G_HIT, G_LABEL, G_COUNT };
constexpr int TOGGLE_OFF = 55, TOGGLE_SWITCH = 56, TOGGLE_ON = 61;

// Sets the resting look. The still picture of the present value gets the plain state; the switch
// picture gets focus and press, parked on frame 0 for off or frame 4 for on.
void toggle_pictures(MenuItem* item) {
    if (item->elementCount != G_COUNT) return;
    int on = item->words[W_INDEX];
    ELEM_SetMask(&item->elements[G_OFF], on ? 0 : ITEM_SELECTABLE);
    ELEM_SetMask(&item->elements[G_ON], on ? ITEM_SELECTABLE : 0);
    ELEM_SetMask(&item->elements[G_SWITCH], ITEM_FOCUSED | ITEM_PRESSED);
    ELEM_SetFrame(&item->elements[G_SWITCH], on ? 4 : 0);
}

// Runs when the switch animation ends. The still pictures come back and input is turned on again
// before the event goes out, so a handler finds the toggle settled and the new index already in
// words, where toggle_kind put it. Input was off meanwhile, so a pointer move is posted to catch
// up.
void toggle_done(MenuElement*, MenuItem* item) {
    if (!item) return;
    toggle_pictures(item);
    WIDGETS_ItemInput(1);
    MENU_PostPointerMove();
    MENU_RedrawItem(item);
    WIDGETS_LogValue(item, item->words[W_INDEX]);
    MENU_SendEvent(item, ITEM_CHOSEN);
}

int toggle_kind(MenuItem* item, int event) {
    if (event != ITEM_ACTIVATED) return 0;
    // TGL_Select clamps the index to 0 or 1, so this flips it.
    int on = 1 - item->words[W_INDEX];
    item->words[W_INDEX] = on;
    auto labels = static_cast<const char* const*>(item->userData);
    set_text(item, G_LABEL, 1, labels ? labels[on] : "");
    // Without the full set of elements no animation starts, and toggle_done would never turn input
    // back on. So leave before it is turned off.
    if (item->elementCount != G_COUNT) return 0;
    // The switch plays over every other picture; no other item reacts.
    WIDGETS_ItemInput(0);
    MenuElement& sw = item->elements[G_SWITCH];
    ELEM_SetMask(&sw, ELEM_ALWAYS);
    ELEM_SetMask(&item->elements[G_OFF], 0);
    ELEM_SetMask(&item->elements[G_ON], 0);
    ELEM_StartAnimation(&sw, on ? 0 : 2);
    MENU_LayoutItem(item);
    return 1;
}

// Selector: the value button's elements, the caption then the value (three
// labels, or in type 2 the pair's shapes: normal always, focus when focused
// or pressed).
enum { V_CAPTION, V_VALUE, V_COUNT = V_VALUE + 3 };
constexpr int LDR_PAIRS = 2;

// W_DIRECTION packs two bytes: the direction in bits 0-7 and the type in bits 8-15. Type 2 with
// direction 1 is stored as 0x0201.
int ldr_type(const MenuItem* selector) {
    return selector->words[W_DIRECTION] >> 8 & 0xFF;
}
int ldr_direction(const MenuItem* selector) {
    return selector->words[W_DIRECTION] & 0xFF;
}
// The caption, or null: the value button's first element, or a list
// record's own.
const char* ldr_caption(const MenuItem* selector) {
    const MenuItem* holder = selector->childCount == 3 ? &selector->children[2] : selector;
    if (holder->elementCount < 1 || !holder->elements[0].mask) return nullptr;
    return static_cast<const char*>(holder->elements[0].data);
}

// Steps the parent selector: child 1 goes forward and child 0 back, told apart by address. A
// repeat counts like a click, so holding an arrow sends ITEM_CHOSEN for each step.
int arrow_kind(MenuItem* arrow, int event) {
    if (event == ITEM_FOCUS || event == ITEM_UNFOCUS) ARR_Focus(arrow, event == ITEM_FOCUS);
    if (event != ITEM_ACTIVATED && event != ITEM_REPEAT) return 0;
    MenuItem* selector = arrow->parent;
    int step = arrow == &selector->children[1] ? 1 : -1;
    LDR_SetIndex(selector, LDR_StepIndex(selector->words[W_INDEX], selector->words[W_COUNT], step));
    WIDGETS_LogValue(selector, selector->words[W_INDEX]);
    if (selector->actionHandler) selector->actionHandler(selector, ITEM_CHOSEN);
    return 0;
}

// ---- The selector's pop-up list ----

// One list is open at a time: the selector it answers.
MenuItem* g_listOwner = nullptr;
PopupBox g_lastBox{};
constexpr int LIST_KEY = 0x4C445250;

// The open list's rows and level, for the keys: Up and Down (Home, End)
// move the focus through the rows, Enter chooses the row with the focus, Esc
// cancels.
MenuItem* g_listLevel = nullptr;
// Borrowed from the open pop-up, whose closing frees them; list_closed sets them to null.
MenuItem* g_listRows = nullptr;
int g_listCount = 0, g_listKey = -1;

// Queues the close instead of doing it here, since the items may still be in use by the event that
// asked for it. The value is a row number, or -1 for a cancel, and comes back as value1 in
// list_closed. The pop matches the push made by open_list.
void close_list(int value) {
    MENU_AddTask(MENU_ClosePopup, LIST_KEY, value);
    MOUSELIMIT_Pop();
}

int list_keys(MenuEvent* e) {
    if (!g_listOwner || e->type != MENU_EVENT_KEY) return 0;
    if ((e->code != MENU_PRESS && e->code != MENU_REPEAT) || MENU_GetPopupItems() != g_listLevel) return 0;
    // Adopts the row that has the focus now, perhaps through the pointer, so that the keys go on
    // from there.
    for (int n = 0; n < g_listCount; ++n)
        if (&g_listRows[n] == MENU_GetCurrentItem()) g_listKey = n;
    int next = g_listKey;
    switch (e->value) {
    case MENU_KEY_UP: next = g_listKey < 0 ? 0 : g_listKey - 1; break;
    case MENU_KEY_DOWN: next = g_listKey < 0 ? 0 : g_listKey + 1; break;
    case MENU_KEY_HOME: next = 0; break;
    case MENU_KEY_END: next = g_listCount - 1; break;
    case MENU_KEY_ENTER:
        // A held key must not close the list again: each close_list pops a mouse limit, and
        // open_list pushed just one.
        if (e->code == MENU_PRESS && g_listKey >= 0) {
            const int cue = MENU_SoundSetCue(g_listRows[g_listKey].soundSet, 1);
            if (cue >= 0) FE_PlayCue(cue);
            close_list(g_listRows[g_listKey].userValue);
        }
        return 0;
    case MENU_KEY_ESC:
        if (e->code == MENU_PRESS) close_list(-1);
        return 0;
    default: return 0;
    }
    // The ends do not wrap: Up on row 0 gives -1, which comes back as 0.
    next = std::clamp(next, 0, g_listCount - 1);
    if (next == g_listKey && MENU_GetCurrentItem() == &g_listRows[next]) return 0;
    g_listKey = next;
    // The list scrolls so that the row shows, then the row takes the focus.
    MenuItem* list = &g_listLevel->children[0];
    // With first 2 and 5 rows shown, rows 2 to 6 are visible; going to row 7 sets first to 7 - 5 +
    // 1 = 3. A row above the visible ones becomes the top row.
    const int first = SCL_GetFirst(list), shown = std::max(g_lastBox.rowsShown, 1);
    if (next < first) SCL_SetFirst(list, next);
    else if (next >= first + shown) SCL_SetFirst(list, next - shown + 1);
    MENU_LayoutAll();
    MENU_FocusItem(&g_listRows[next]);
    return 0;
}

// Receives the outcome of the queued close. The globals are emptied before the handler is called,
// so the handler can open another list at once; open_list refuses while g_listOwner is set. A
// negative value1 is a cancel: the index stays and the handler gets event 18 in place of
// ITEM_CHOSEN.
void list_closed(int32_t, MenuTaskRecord* record) {
    MenuItem* selector = g_listOwner;
    if (record->value3 != 1 || !selector) return;
    g_listOwner = nullptr;
    g_listLevel = g_listRows = nullptr;
    g_listCount = 0;
    if (record->value1 < 0) {
        if (selector->actionHandler) selector->actionHandler(selector, 18);
        return;
    }
    LDR_SetIndex(selector, record->value1);
    WIDGETS_LogValue(selector, selector->words[W_INDEX]);
    if (selector->actionHandler) selector->actionHandler(selector, ITEM_CHOSEN);
}

// A row's click or the cancel button: the level closes once the event is
// handled (closing frees the items).
int list_row(MenuItem* row, int event) {
    if (event != ITEM_CHOSEN) return 0;
    MENU_AddTask(MENU_ClosePopup, LIST_KEY, row->userValue);
    MOUSELIMIT_Pop();
    return 1;
}

int value_button(MenuItem* button, int event) {
    MenuItem* selector = button->parent;
    if ((event == ITEM_FOCUS || event == ITEM_UNFOCUS) && selector->childCount == 3)
        ARR_Focus(&selector->children[0], event == ITEM_FOCUS);
    if (event == ITEM_ACTIVATED) LDR_OpenList(selector);
    return 0;
}

// Where a list opens: beside its selector, or (a navigation entry's) with
// its right edge and its bottom at an anchor.
struct ListAnchor {
    int right, bottom;
};

// Measures the entries and the title, places the box, then builds and opens the level of items, in
// that order because each step needs the sizes from the one before. Returns 1 when the list is
// open. Returns 0 when there are no values or entries, another list is open, or building or
// opening fails.
int open_list(MenuItem* selector, const ListAnchor* anchor) {
    const int count = selector->words[W_COUNT];
    const bool shapes = ldr_type(selector) == LDR_PAIRS;
    if (!selector->userData || count <= 0 || g_listOwner) return 0;
    auto labels = static_cast<const char* const*>(selector->userData);
    auto pairs = static_cast<SHAPE* const*>(selector->userData);
    int widest = 0, rowHeight = 0;
    if (shapes) {
        // All shape rows take their size from the first pair's normal shape, so the pairs should
        // be equally large. A shape 20 high makes rows of 27.
        widest = pairs[0] ? pairs[0]->width : 0;
        rowHeight = (pairs[0] ? pairs[0]->height : 0) + 7;
    } else {
        int tallest = 0;
        for (int n = 0; n < count; ++n) {
            int w = 0, h = 0;
            FE_MeasureText(1, &w, &h, labels[n] ? labels[n] : "");
            widest = std::max(widest, w);
            tallest = std::max(tallest, h);
        }
        rowHeight = tallest + 7;
    }
    // The title: the caption upper-cased, in font 2, plus 96.
    const char* caption = ldr_caption(selector);
    int titleWidth = 0;
    if (caption) {
        size_t n = std::strlen(caption) + 1;
        // The upper-case copy is measured and freed again. If the block cannot be had, the title
        // width stays 0 and the list still opens.
        if (char* upper = static_cast<char*>(MEM_alloc("TMPTIT", int(n), 0))) {
            TXT_CopyUpperNameN(upper, n, caption);
            int h = 0;
            FE_MeasureText(2, &titleWidth, &h, upper);
            titleWidth += 96;
            MEM_free(upper);
        }
    }
    // A shown count of 0, which a list record keeps from ITEM_Init, asks for all entries.
    const int shown = selector->words[W_SHOWN] > 0 ? selector->words[W_SHOWN] : count;
    if (anchor) {
        // Sized like a selector's list, then put against the anchor.
        g_lastBox = LDR_PlacePopup(0, 0, 0, 0, 1, titleWidth, widest, rowHeight, shown, count);
        // A right edge of 620 and a box 200 wide give x = 420. An anchor at 150 would give -50, so
        // the limit of 20 wins and the box then ends to the right of its anchor.
        g_lastBox.x = std::max(anchor->right - g_lastBox.width, 20);
        g_lastBox.y = std::max(anchor->bottom - g_lastBox.height, 70);
    } else {
        // The selector draws nothing itself: its box is its children's.
        int x0 = selector->x, y0 = selector->y, x1 = x0 + selector->width, y1 = y0 + selector->height;
        for (int n = 0; n < selector->childCount; ++n) {
            const MenuItem& c = selector->children[n];
            // A selector without a width would add its bare origin to the union, so the first
            // child's box replaces it as the starting point.
            if (n == 0 && !selector->width) x0 = c.x, y0 = c.y, x1 = c.x + c.width, y1 = c.y + c.height;
            x0 = std::min(x0, int(c.x)), y0 = std::min(y0, int(c.y));
            x1 = std::max(x1, c.x + c.width), y1 = std::max(y1, c.y + c.height);
        }
        g_lastBox = LDR_PlacePopup(x0, y0, x1 - x0, y1 - y0, ldr_direction(selector), titleWidth, widest,
                                   rowHeight, shown, count);
    }
    const PopupBox& box = g_lastBox;
    MenuItem* level = MENU_AllocItems(1, 0);
    MenuItem* rows = MENU_AllocItems(count, 0);
    // The rows stand alone until SCL_Make puts them into the list, so failures up to then free
    // them separately. After that the level alone is freed.
    if (!level || !rows) {
        if (level) MENU_FreeItems(level, 1);
        if (rows) MENU_FreeItems(rows, count);
        return 0;
    }
    // A dialog frame with the rows as large push buttons (shape buttons in
    // type 2) in a scroll list, and a cancel button.
    MenuItem* children = DLG_Make(level, box.x, box.y, box.width, box.height, caption, 1, nullptr, list_row);
    if (!children) {
        MENU_FreeItems(level, 1);
        MENU_FreeItems(rows, count);
        return 0;
    }
    // Child 0 becomes the scroll list and child 1 is the cancel button, whose negative value tells
    // list_closed that nothing was picked.
    children[1].userValue = -1;
    for (int n = 0; n < count; ++n) {
        if (shapes)
            BTN_MakeShape(&rows[n], 0, n * rowHeight, pairs[2 * n], pairs[2 * n + 1], pairs[2 * n + 1], 0, 2,
                          list_row);
        else
            BTN_MakePush(&rows[n], 0, n * rowHeight, labels[n], 2, list_row);
        rows[n].userValue = n;
        // The low byte of flags holds the number modulo 256. The choice travels in userValue,
        // which has room for larger numbers.
        rows[n].flags = (rows[n].flags & ~0xFFu) | uint32_t(n & 0xFF);
    }
    const int track = (box.rowsShown - 1) * rowHeight + (anchor ? WIDGETS_ShapeHeight(24) : 20);
    SCL_Make(&children[0], rows, count, 34, 38, box.width - 90, track, 1, box.rowsShown);
    children[0].parent = &level[0];
    // The owner and the mouse limit are set before the pop-up opens and taken back if it does not.
    // An owner left set would block later lists.
    g_listOwner = selector;
    if (anchor)
        MOUSELIMIT_Push(box.x + 2, WINDOW_defaultheight() - box.height - 51, box.width - 4, box.height - 16);
    else
        MOUSELIMIT_Push(box.x + 2, box.y + 8, box.width - 6, box.height - 24);
    if (!MENU_OpenPopup(level, 1, 0, 0, list_closed)) {
        MOUSELIMIT_Pop();
        g_listOwner = nullptr;
        MENU_FreeItems(level, 1);
        return 0;
    }
    CURSOR_SetKind(0);
    SCL_SetFirst(&children[0], LDR_GetIndex(selector));
    g_listLevel = level;
    g_listRows = rows;
    g_listCount = count;
    g_listKey = -1;
    // The key handler is installed last, once the globals it reads are filled.
    MENU_SetPopupKeys(list_keys);
    if (FELOG_On()) FELOG_Line("list %d %d %d %d", box.x, box.y, box.width, box.height);
    return 1;
}

} // namespace

void WIDGETS_LogValue(const MenuItem* item, int value) {
    if (!FELOG_On()) return;
    char path[64];
    MENU_ItemLevel(item, path, sizeof path);
    FELOG_Line("value %s %d", path, value);
}

// Resets the whole record except the parent and the ITEM_OWNSARRAY flag. LDR_Make relies on this,
// as it sets a child's parent before the child is initialised. Nothing the item held is freed, so
// elements or children from an earlier use must be released first.
void ITEM_Init(MenuItem* item, int x, int y, int elementCount, MenuItemHandler handler) {
    MenuItem* parent = item->parent;
    uint32_t keep = item->flags & ITEM_OWNSARRAY;
    *item = MenuItem{};
    item->parent = parent;
    item->kind = KIND_SYS;
    item->flags = keep | ITEM_VISIBLE | ITEM_HITTABLE | ITEM_ENABLED;
    item->state = ITEM_SELECTABLE;
    item->posX = int16_t(x);
    item->posY = int16_t(y);
    item->actionHandler = handler;
    if (elementCount > 0) {
        item->elements = ELEM_AllocArray(elementCount, 0);
        // A failed allocation leaves a count of 0, which the ITEM_SetElement functions test before
        // they touch an element.
        item->elementCount = item->elements ? uint16_t(elementCount) : 0;
    }
}

void ITEM_SetEnabled(MenuItem* item, int on) {
    if (on)
        item->flags |= ITEM_HITTABLE | ITEM_ENABLED;
    else
        item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    MENU_LayoutItem(item);
}

void ITEM_SetVisible(MenuItem* item, int on) {
    if (on)
        item->flags |= ITEM_VISIBLE;
    else
        item->flags &= ~ITEM_VISIBLE;
    MENU_LayoutItem(item);
}

void ITEM_SetState(MenuItem* item, int state) {
    item->state = uint8_t(state);
}

int ITEM_GetState(const MenuItem* item) {
    return item->state;
}

// The pointer is kept, so the text must outlive its use as the hint. The current item shows a new
// hint at once, whereas ITEM_StoreHintId leaves the display alone.
void ITEM_SetHint(MenuItem* item, const char* text) {
    item->hint = text;
    if (MENU_GetCurrentItem() == item) MENU_ShowHint(text);
}

void ITEM_MakeText(MenuItem* item, int x, int y, int align, const char* text, int font, int word,
                   MenuItemHandler handler) {
    ITEM_Init(item, x, y, 1, handler);
    item->kind = KIND_TXT;
    ELEM_InitText(&item->elements[0], ELEM_ALWAYS, 0, align, 0, 0, text, font, 0xFFFFFFFFu, word, 0);
    item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
}

void ITEM_MakeRect(MenuItem* item, int x, int y, int align, int width, int height, uint32_t argb, int hit,
                   int frame, MenuItemHandler handler) {
    ITEM_Init(item, x, y, 1, handler);
    // A frame only when it leaves an inside; otherwise filled.
    if (frame <= 0 || frame * 2 >= width || frame * 2 >= height) frame = 0;
    ELEM_InitBox(&item->elements[0], ELEM_ALWAYS, hit, align, 0, 0, width, height, argb, frame);
}

void ITEM_MakeShape(MenuItem* item, int x, int y, int align, SHAPE* shape, int hit, int mode,
                    MenuItemHandler handler) {
    ITEM_Init(item, x, y, 1, handler);
    if (item->elementCount) ELEM_InitPicture(&item->elements[0], ELEM_ALWAYS, hit, align, 0, 0, shape, 255, mode);
}

void ITEM_MakeWindow(MenuItem* item, int x, int y, int align, WINDOW* window, int hit, int alpha, int mode,
                     MenuItemHandler handler) {
    ITEM_Init(item, x, y, 1, handler);
    if (item->elementCount)
        ELEM_InitWindowPicture(&item->elements[0], ELEM_ALWAYS, hit, align, 0, 0, window, alpha, mode);
}

void ITEM_MakeOpaqueWindow(MenuItem* item, int x, int y, int align, WINDOW* window, int hit, int mode,
                           MenuItemHandler handler) {
    ITEM_MakeWindow(item, x, y, align, window, hit, 255, mode, handler);
}

void ITEM_MakeDivider(MenuItem* item, int x, int y, int align, int width) {
    static const uint32_t kRows[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFF9CA5C6u, 0xFF000000u};
    ITEM_Init(item, x, y, 4, nullptr);
    item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    // The loop ends at elementCount, so a failed allocation leaves the divider empty.
    for (int row = 0; row < item->elementCount; ++row)
        ELEM_InitBox(&item->elements[row], ELEM_ALWAYS, 0, align, 0, row, width, 1, kRows[row], 0);
}

void ITEM_SetHintId(MenuItem* item, int id) {
    ITEM_SetHint(item, id < 0 ? nullptr : WIDGETS_Front(id));
}

void ITEM_StoreHintId(MenuItem* item, int id) {
    item->hint = id < 0 ? nullptr : WIDGETS_Front(id);
}

// Replaces the pointer alone. The width and height are not measured here as set_text does, and the
// old data is not freed.
void ITEM_SetElementData(MenuItem* item, void* data) {
    if (!item->elementCount) return;
    item->elements[0].data = data;
    MENU_LayoutItem(item);
}

void ITEM_SetElementFont(MenuItem* item, int font) {
    if (!item->elementCount) return;
    item->elements[0].font = uint8_t(font);
    MENU_LayoutItem(item);
}

void ITEM_SetElementColour(MenuItem* item, uint32_t colour) {
    if (!item->elementCount) return;
    MenuElement& e = item->elements[0];
    // A text keeps its colour beside its font; the other kinds in the value.
    if (e.kind == ELEM_KIND_TEXT)
        e.extra = colour;
    else
        e.value = int32_t(colour);
    MENU_RedrawItem(item);
}

// The flag marks the text as the element's own to free, so set it for a memory block that nothing
// else frees, never for a literal or a FRONT string.
void ITEM_SetElementOwnsData(MenuItem* item, int on) {
    if (!item->elementCount) return;
    if (on)
        item->elements[0].flags |= ELEM_OWNSTEXT;
    else
        item->elements[0].flags &= ~ELEM_OWNSTEXT;
}

// Writes the entry's name to out and returns the index of the file that holds it. An entry in no
// run gives an empty name and -1. Entry 320 is number 1 of the run from 319, so it is FW01 in file
// 2.
int WIDGETS_ShapeName(int entry, char out[8]) {
    out[0] = 0;
    for (const ShapeRun& r : RUNS) {
        if (entry < r.first || entry >= r.first + r.count) continue;
        std::snprintf(out, 8, r.format, r.from + entry - r.first);
        return r.file;
    }
    return -1;
}

// Can be called again, since WIDGETS_Stop frees the former set first. A file that fails is counted
// in the result and the others still load. A failed array allocation is not counted, but leaves
// WIDGETS_Shape returning null for any entry.
int WIDGETS_Start() {
    WIDGETS_Stop();
    int missing = 0;
    for (int f = 0; f < 3; ++f) {
        int size = 0;
        void* data = FE_LoadGameFile(5 + f, &size);
        g_files[f] = data ? SHAPE_loadimage("BUTTONS", data, size_t(size), 0, 0) : nullptr;
        if (data) MEM_free(data);
        if (!g_files[f]) ++missing;
    }
    g_shapes = static_cast<SHAPE**>(MEM_alloc("BUTTONS", int(sizeof(SHAPE*) * BUTTON_SHAPES), 0));
    if (g_shapes) std::memset(g_shapes, 0, sizeof(SHAPE*) * BUTTON_SHAPES);
    for (int entry = 0; g_shapes && entry < BUTTON_SHAPES; ++entry) {
        char name[8];
        int file = WIDGETS_ShapeName(entry, name);
        if (file >= 0 && g_files[file]) g_shapes[entry] = SHAPE_find(static_cast<SHAPEFILE*>(g_files[file]), name);
    }
    FE_AnimLevel = 128;
    return missing;
}

// Items keep the shape pointers they were made with, so they must be gone or made anew before
// anything draws again.
void WIDGETS_Stop() {
    if (g_shapes) MEM_free(g_shapes);
    g_shapes = nullptr;
    for (void*& f : g_files) {
        if (f) MEM_free(f);
        f = nullptr;
    }
}

SHAPE** WIDGETS_ShapeSet() {
    return g_shapes;
}

const char* WIDGETS_Front(int n) {
    return TXT_Get(0, n);
}

SHAPE* WIDGETS_Shape(int entry) {
    return g_shapes && entry >= 0 && entry < BUTTON_SHAPES ? g_shapes[entry] : nullptr;
}

// The labels are kept by pointer and the item's address is given to the animation for toggle_done,
// so neither may move or go while the toggle is in use. Side 1 mirrors the layout: the caption
// goes to the right and the label ends at -56, where it otherwise starts at 52.
void TGL_Make(MenuItem* item, const char* const labels[2], int index, const char* caption, int captionOffset,
              int side, int x, int y, MenuItemHandler handler) {
    ITEM_Init(item, x, y, G_COUNT, handler);
    item->kind = KIND_TGL;
    item->soundSet = 6;
    item->kindHandler = toggle_kind;
    item->userData = const_cast<const char**>(labels);
    item->words[W_COUNT] = 2;
    if (item->elementCount == G_COUNT) {
        MenuElement* e = item->elements;
        init_caption(&e[G_CAPTION], caption, captionOffset, side, 6);
        ELEM_InitPicture(&e[G_OFF], 0, 0, 0, 0, 0, WIDGETS_Shape(TOGGLE_OFF), 255, 2);
        ELEM_InitPicture(&e[G_ON], 0, 0, 0, 0, 0, WIDGETS_Shape(TOGGLE_ON), 255, 2);
        ELEM_InitAnimation(&e[G_SWITCH], 0, 0, 0, 0, 0, 5, 0, WIDGETS_Frames(TOGGLE_SWITCH), 4, toggle_done, item,
                           FE_AnimLevel, 255, 2);
        SHAPE* off = WIDGETS_Shape(TOGGLE_OFF);
        // This box takes the hits, whichever picture shows. Without the off shape it falls back to
        // 40 + 12 by 20 - 1, which is 52 by 19.
        ELEM_InitBox(&e[G_HIT], ELEM_ALWAYS, 1, 0, 0, 0, (off ? off->width : 40) + 12, (off ? off->height : 20) - 1,
                     0, 0);
        ELEM_InitText(&e[G_LABEL], ELEM_ALWAYS, 0, side == 1 ? ALIGN_RIGHT : 0, side == 1 ? -56 : 52, 6, "", 1, WHITE,
                      0, 0);
    }
    TGL_Select(item, TGL_ClampIndex(index));
}

// Sets the value at once, with no animation and no ITEM_CHOSEN, unlike a click.
void TGL_Select(MenuItem* item, int index) {
    item->words[W_INDEX] = TGL_ClampIndex(index);
    auto labels = static_cast<const char* const*>(item->userData);
    set_text(item, G_LABEL, 1, labels ? labels[item->words[W_INDEX]] : "");
    toggle_pictures(item);
    MENU_LayoutItem(item);
}

static void toggle_enable(MenuItem* item, int on) {
    if (item->elementCount == G_COUNT) {
        item->elements[G_CAPTION].extra = item->elements[G_LABEL].extra = on ? WHITE : GREY;
        ELEM_SetAlpha(&item->elements[G_OFF], on ? 255 : 127);
        ELEM_SetAlpha(&item->elements[G_ON], on ? 255 : 127);
    }
    ITEM_SetEnabled(item, on);
}

void TGL_Disable(MenuItem* item) {
    toggle_enable(item, 0);
}

void TGL_Enable(MenuItem* item) {
    toggle_enable(item, 1);
}

// Builds a parent without elements of its own and three children: 0 and 1 the arrows, 2 the value
// button. arrow_kind, value_button and LDR_SetIndex depend on that order. The values are kept by
// pointer, as labels or in type 2 as shape pairs, and must outlive the selector. If the children
// cannot be allocated, the settings are stored but there is nothing to show.
void LDR_Make(MenuItem* item, const void* values, const char* caption, int captionOffset, int count, int shown,
              int index, int direction, int type, int x, int y, MenuItemHandler handler) {
    ITEM_Init(item, x, y, 0, handler);
    item->kind = KIND_LDR;
    item->userData = const_cast<void*>(values);
    item->words[W_COUNT] = count;
    item->words[W_SHOWN] = shown;
    item->words[W_DIRECTION] = (direction & 0xFF) | (type & 0xFF) << 8;
    item->children = MENU_AllocItems(3, 0);
    item->childCount = item->children ? 3 : 0;
    if (!item->children) return;
    const bool mirrored = type == 1;
    int arrowWidth = WIDGETS_ShapeWidth(62);
    if (!arrowWidth) arrowWidth = 16;
    for (int n = 0; n < 3; ++n) {
        MenuItem* child = &item->children[n];
        child->parent = item;
        // Arrows 16 wide stand at 0 and 16, or mirrored at -32 and -16.
        if (n < 2) {
            // Side by side; mirrored, they end at the selector's origin.
            ARR_Make(child, n ? 81 : 62, (mirrored ? n - 2 : n) * arrowWidth, 0, nullptr);
            child->kindHandler = arrow_kind;
        } else {
            ITEM_Init(child, 0, 0, V_COUNT, nullptr);
            child->kind = KIND_BTN;
            child->soundSet = 7;
            child->cursorKind = 1;
            child->kindHandler = value_button;
            if (child->elementCount == V_COUNT) {
                MenuElement* e = child->elements;
                init_caption(&e[V_CAPTION], caption, captionOffset, mirrored ? 1 : 0, 6);
                // The pictures start without a shape; LDR_SetIndex supplies the first two at the
                // end. The third, with mask 0, takes the place of the third label so that both
                // types have V_COUNT elements.
                if (type == LDR_PAIRS) {
                    ELEM_InitPicture(&e[V_VALUE], ELEM_ALWAYS, 1, 0, 52, 0, nullptr, 255, 2);
                    ELEM_InitPicture(&e[V_VALUE + 1], ITEM_FOCUSED | ITEM_PRESSED, 0, 0, 52, 0, nullptr, 255, 2);
                    ELEM_InitPicture(&e[V_VALUE + 2], 0, 0, 0, 52, 0, nullptr, 255, 2);
                } else {
                    BTN_TripleText(&e[V_VALUE], mirrored ? -56 : 52, 0, mirrored ? ALIGN_RIGHT : 0, "", 1, 1);
                }
            }
        }
        child->flags = (child->flags & ~0xFFu) | uint32_t(n);
    }
    item->children[0].links[0] = &item->children[1];
    item->children[1].links[0] = &item->children[0];
    for (int n = 0; n < 2; ++n) item->children[n].links[1] = &item->children[2];
    LDR_SetIndex(item, index);
}

// Stores the clamped index and refreshes the value button, but calls no handler; arrow_kind and
// list_closed report the change themselves. A list record has no children, so for it the index is
// stored and no text changes.
void LDR_SetIndex(MenuItem* item, int index) {
    item->words[W_INDEX] = LDR_ClampIndex(index, item->words[W_COUNT]);
    if (item->childCount == 3 && item->userData && item->words[W_COUNT] > 0 &&
        item->children[2].elementCount == V_COUNT) {
        MenuItem* value = &item->children[2];
        const int i = item->words[W_INDEX];
        if (ldr_type(item) == LDR_PAIRS) {
            auto pairs = static_cast<SHAPE* const*>(item->userData);
            for (int n = 0; n < 2; ++n) {
                MenuElement& e = value->elements[V_VALUE + n];
                // Pair i lies at 2i (normal) and 2i + 1 (focus), so index 3 reads pointers 6 and
                // 7. The size is copied along with the shape, since shapes may differ.
                e.data = pairs[2 * i + n];
                e.width = int16_t(e.data ? pairs[2 * i + n]->width : 0);
                e.height = int16_t(e.data ? pairs[2 * i + n]->height : 0);
            }
            MENU_LayoutItem(value);
        } else {
            set_text(value, V_VALUE, 3, static_cast<const char* const*>(item->userData)[i]);
        }
    }
    MENU_LayoutItem(item);
}

int LDR_GetIndex(const MenuItem* item) {
    return item->words[W_INDEX];
}

void LDR_SetHints(MenuItem* item, int value, int left, int right) {
    if (item->childCount != 3) return;
    // The order changes here: the arguments run value, left, right, but the children left, right,
    // value. A negative id leaves that child's hint as it was.
    const int hints[3] = {left, right, value};
    for (int n = 0; n < 3; ++n)
        if (hints[n] >= 0) ITEM_SetHint(&item->children[n], WIDGETS_Front(hints[n]));
}

// Dims and switches off the children one by one, because they take the input and do the drawing;
// the selector's own flags would not reach them. In a text selector the normal label alone turns
// grey, and the focus and press labels keep their colours.
void LDR_Disable(MenuItem* item) {
    if (item->childCount == 3) {
        for (int n = 0; n < 2; ++n)
            if (item->children[n].elementCount) {
                for (int k = 0; k < 2; ++k) ELEM_SetAlpha(&item->children[n].elements[k], 127);
                ITEM_SetEnabled(&item->children[n], 0);
            }
        MenuItem* value = &item->children[2];
        if (value->elementCount == V_COUNT) {
            value->elements[V_CAPTION].extra = GREY;
            if (ldr_type(item) == LDR_PAIRS)
                for (int k = 0; k < 3; ++k) ELEM_SetAlpha(&value->elements[V_VALUE + k], 127);
            else
                value->elements[V_VALUE].extra = GREY;
        }
        ITEM_SetEnabled(value, 0);
    }
    ITEM_SetEnabled(item, 0);
}

int LDR_OpenList(MenuItem* selector) {
    return open_list(selector, nullptr);
}

// Meant for a record from LDR_MakeListRecord. When the list closes, the record's handler gets
// ITEM_CHOSEN or 18, and LDR_GetIndex gives the choice.
int LDR_OpenListAt(MenuItem* record, int right, int bottom) {
    const ListAnchor anchor{right, bottom};
    return open_list(record, &anchor);
}

void LDR_MakeListRecord(MenuItem* item, const char* const* options, int count, const char* caption,
                        MenuItemHandler handler) {
    ITEM_Init(item, 0, 0, 1, handler);
    item->kind = KIND_LDR;
    // A record, never drawn nor hit: it holds the options and the choice.
    item->flags &= ~(ITEM_VISIBLE | ITEM_HITTABLE | ITEM_ENABLED);
    item->userData = const_cast<const char**>(options);
    item->words[W_COUNT] = count;
    item->words[W_DIRECTION] = 1;
    // The offset of 1 just gets the caption past init_caption's test for 0. ldr_caption later
    // reads the text from this element for the list's title.
    if (item->elementCount) init_caption(&item->elements[0], caption, caption ? 1 : 0, 1, 0);
}

// Returns a copy of the box placed last, even after that list has closed; it is all zero before
// the first.
PopupBox LDR_ListBox() {
    return g_lastBox;
}

void BTN_MakeRating(MenuItem* item, int rating, int x, int y, MenuItemHandler handler) {
    ITEM_Init(item, x, y, 2, handler);
    item->kind = KIND_BTN;
    item->soundSet = 1;
    if (item->elementCount < 2) return;
    if (SHAPE* shape = WIDGETS_Shape(162))
        ELEM_InitPicture(&item->elements[0], ELEM_ALWAYS, 1, 0, 0, 0, shape, 255, 0);
    else
        ELEM_InitBox(&item->elements[0], ELEM_ALWAYS, 1, 0, 0, 0, 26, 18, 0, 0); // the shape's place, unseen
    // The number in a block of its own, which the label frees.
    char* text = static_cast<char*>(MEM_alloc("RATBTN", 5, 0));
    // The block has room for 4 characters and the end mark. WIDGETS_RatingText is not told the
    // size, so its text must fit.
    if (text) text[0] = 0;
    // The element owns the text only if the block exists. Otherwise its data is null and
    // BTN_SetRating returns at once.
    ELEM_InitText(&item->elements[1], ELEM_ALWAYS, 0, ALIGN_HCENTRE, 13, 3, text, 0, 0xFFFFFFFFu, 0, text ? 1 : 0);
    BTN_SetRating(item, rating);
}

// Rewrites the number inside the label's own block, so the pointer and its ownership stay as they
// were. The size is measured again because the text is centred and its width changes with the
// number.
void BTN_SetRating(MenuItem* item, int rating) {
    if (item->elementCount < 2 || !item->elements[1].data) return;
    MenuElement& label = item->elements[1];
    char* text = static_cast<char*>(label.data);
    WIDGETS_RatingText(rating, text);
    label.extra = WIDGETS_RatingColour(WIDGETS_RatingEntry(rating));
    int w = 0, h = 0;
    FE_MeasureText(label.font, &w, &h, text);
    label.width = int16_t(w), label.height = int16_t(h);
    MENU_LayoutItem(item);
}
