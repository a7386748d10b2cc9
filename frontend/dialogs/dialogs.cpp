/*
 * Builds modal dialogs as menu items and runs them as popup levels. A dialog is one framed item
 * whose children are its text, extra parts and buttons; it is sized and built first, then pushed
 * with the pointer confined to its rectangle. The caller's data and answer handler wait in
 * g_pending under the popup depth. A chosen button queues the popup's closing with the answer in
 * its low flag byte, and DLG_CloseHandler passes that answer on. The progress dialog skips this
 * path: it has no handler and is closed by DLG_CloseTask.
 */
#include "frontend/dialogs/dialogs.h"

#include "frontend/menu/cursor.h"
#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/meter.h"
#include "frontend/widgets/sounds.h"
#include "gfx/shape/shape.h"
#include "gfx/window/window.h"
#include "shell/text/text.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstring>

namespace {

// The frame's pieces: corners 179-182, top and bottom tiles 183-184, edges
// 185-186. Without the shapes a frame of the same proportions is drawn
// with plain boxes.
constexpr int TOP_LEFT = 179, TOP_RIGHT = 180, BOTTOM_LEFT = 181, BOTTOM_RIGHT = 182, TOP = 183, BOTTOM = 184,
              LEFT = 185, RIGHT = 186;
constexpr int MIN_WIDTH = 154, MIN_HEIGHT = 81;
// The top byte is alpha: the normal body lets the screen show through, the other one is solid.
constexpr uint32_t BODY = 0xC0000020u, OPAQUE_BODY = 0xFF101830u;
// Places in the frame item's words where DLG_MakeFrame leaves the final size; MakeMsgDlg reads the
// width back from there.
constexpr int W_WIDTH = 0, W_HEIGHT = 1;
constexpr int CLOSE_KEY = 0x444C4743;

// A size of zero or less counts as a missing shape, so the layout still works without the artwork.
int or_default(int v, int fallback) {
    return v > 0 ? v : fallback;
}
int left_w() {
    return or_default(WIDGETS_ShapeWidth(TOP_LEFT), 12);
}
int top_h() {
    return or_default(WIDGETS_ShapeHeight(TOP_LEFT), 16);
}
int right_w() {
    return or_default(WIDGETS_ShapeWidth(TOP_RIGHT), 12);
}
int bottom_h() {
    return or_default(WIDGETS_ShapeHeight(BOTTOM_LEFT), 44);
}

void window_or_box(MenuElement* e, WINDOW* w, int x, int y, int width, int height, uint32_t colour) {
    if (w)
        ELEM_InitWindowPicture(e, ELEM_ALWAYS, 0, 0, x, y, w, 255, 0);
    else
        ELEM_InitBox(e, ELEM_ALWAYS, 0, 0, x, y, width, height, colour, 0);
}

// The pending answers of open dialogs, by level.
struct Pending {
    // Handed back to the handler untouched.
    void* data;
    // May be null; the dialog then closes without telling anyone.
    DialogAnswer handler;
    // The pointer is kept, not the characters, so the string must outlive the dialog. message_keys
    // compares it to decide whether the keys answer.
    const char* kind;
};
// One more than the popup limit, because the index is the depth and open levels count from 1.
Pending g_pending[MENU_MAXPOPUPS + 1];
int message_keys(MenuEvent* e);

// Takes over the items: if the popup can't open they are freed here and the pointer limit is taken
// off again, so a caller must not touch them afterwards.
void open_level(MenuItem* items, int count, const int rect[4], void* data, DialogAnswer handler, const char* kind,
                bool withClose) {
    MOUSELIMIT_Push(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
    int slot = std::min(MENU_GetPopupDepth() + 1, MENU_MAXPOPUPS);
    // Filled in before the popup opens; the slot number travels with the popup and comes back as
    // the data of DLG_CloseHandler.
    g_pending[slot] = Pending{data, handler, kind};
    if (!MENU_OpenPopup(items, count, 0, slot, withClose ? DLG_CloseHandler : nullptr)) {
        MOUSELIMIT_Pop();
        MENU_FreeItems(items, count);
        return;
    }
    // Set for every kind of dialog pushed here; message_keys itself ignores those that are neither
    // CONFIRM nor ALERT.
    MENU_SetPopupKeys(message_keys);
    DLG_Log(1, kind);
}

// The children come back separately because they can be null while the frame exists; callers then
// skip the button values but still open the level.
MenuItem* message_level(const char* text, int extraHeight, int rect[4], MenuItemHandler ok, MenuItemHandler cancel,
                        MenuItem** children) {
    MenuItem* items = MENU_AllocItems(1, 0);
    if (!items) return nullptr;
    *children = MakeMsgDlg(items, 60, 64, 28, extraHeight, nullptr, 0, text, rect, ok, cancel);
    return items;
}

// A question or notice on top answers to the keys: Enter the first answer
// (yes, OK), Esc the second (no), or the only one of a notice.
int message_keys(MenuEvent* e) {
    if (e->type != MENU_EVENT_KEY || e->code != MENU_PRESS) return 0;
    if (e->value != MENU_KEY_ENTER && e->value != MENU_KEY_ESC) return 0;
    const int depth = MENU_GetPopupDepth();
    // The depth indexes g_pending, so it is checked against the table before use.
    if (depth <= 0 || depth > MENU_MAXPOPUPS || !g_pending[depth].kind) return 0;
    const bool confirm = std::strcmp(g_pending[depth].kind, "CONFIRM") == 0;
    if (!confirm && std::strcmp(g_pending[depth].kind, "ALERT") != 0) return 0;
    MenuItem* top = MENU_GetPopupItems();
    if (!top || !top->children) return 0;
    // Esc means 0x12 only in a CONFIRM. An ALERT has a single answer, so both keys give 0x11.
    const int answer = e->value == MENU_KEY_ESC && confirm ? 0x12 : 0x11;
    for (int n = 0; n < top->childCount; ++n) {
        MenuItem* b = &top->children[n];
        // Buttons are found by their answer value, not by position. A place without elements was
        // never built and is passed over.
        if (b->elementCount && int(b->flags & 0xFF) == answer) {
            const int cue = MENU_SoundSetCue(b->soundSet, 1);
            if (cue >= 0) FE_PlayCue(cue);
            // Calls the handler directly, so a key takes the same closing path as a click; the
            // sound has to be played by hand just before.
            DLG_ButtonChosen(b, ITEM_CHOSEN);
            break;
        }
    }
    return 0;
}

// The low byte of a button's flags carries its answer, which DLG_ButtonChosen reads back. The
// other flag bits must survive, hence the mask.
void set_button(MenuItem* children, int at, int value) {
    MenuItem& b = children[at];
    if (!b.elementCount) return;
    b.flags = (b.flags & ~0xFFu) | uint32_t(value);
}

} // namespace

void DLG_Push(MenuItem* items, int count, const int rect[4], void* data, DialogAnswer handler, const char* kind) {
    open_level(items, count, rect, data, handler, kind, true);
}

void DLG_Log(int open, const char* kind) {
    FELOG_Line("dialog %s %s", open ? "OPEN" : "CLOSE", kind);
}

void DLG_MakeBanner(MenuItem* item, int x, int y, int width) {
    ITEM_Init(item, x, y, 1, nullptr);
    item->kind = KIND_BNF;
    item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    if (item->elementCount == 1) window_or_box(&item->elements[0], WIDGETS_ComposeRow(187, 188, 189, width), 0, 0, width, 28, 0xFF304070u);
}

// Builds the frame from five pieces, plus a sixth element for a title. The body must stay element
// 0, since DLG_OpaqueBody recolours that one. The width is returned even if the elements could not
// be allocated, so callers can go on with the layout.
int DLG_MakeFrame(MenuItem* item, int x, int y, int width, int height, const char* title) {
    width = std::max(width, MIN_WIDTH);
    const int L = left_w(), T = top_h(), R = right_w(), B = bottom_h();
    ITEM_Init(item, x, y, title ? 6 : 5, nullptr);
    item->kind = KIND_DIA;
    // Hit-testable so that its children are; none of its own elements is.
    item->words[W_WIDTH] = width;
    item->words[W_HEIGHT] = height;
    if (!item->elements) return width;
    MenuElement* e = item->elements;
    // What is left between the top and bottom pieces, never below 1. With the fallback sizes a
    // height of 162 leaves 162 - 16 - 44 = 102.
    int inner = std::max(height - T - B, 1);
    ELEM_InitBox(&e[0], ELEM_ALWAYS, 0, 0, L, T, width - R - L, inner, BODY, 0);
    window_or_box(&e[1], WIDGETS_ComposeRow(TOP_LEFT, TOP, TOP_RIGHT, width), 0, 0, width, T, 0xFF5868A0u);
    window_or_box(&e[2], WIDGETS_ComposeRow(BOTTOM_LEFT, BOTTOM, BOTTOM_RIGHT, width), 0, height - B, width, B,
                  0xFFB0B8D0u);
    window_or_box(&e[3], WIDGETS_ComposeTiles(LEFT, L, inner), 0, T, L, inner, 0xFF404C80u);
    window_or_box(&e[4], WIDGETS_ComposeTiles(RIGHT, R, inner), width - R, T, R, inner, 0xFF404C80u);
    if (title) {
        size_t n = std::strlen(title) + 1;
        char* upper = static_cast<char*>(MEM_alloc("DLG_UPPER_TITLE", int(n), 0));
        if (upper) TXT_CopyUpperNameN(upper, n, title);
        // The last argument is 1 only when the string is the heap copy made above, and 0 for the
        // literal used when that allocation failed.
        ELEM_InitText(&e[5], ELEM_ALWAYS, 0, 0, 22, height - 28, upper ? upper : "", 2, 0xFF000000u, 0, upper ? 1 : 0);
    }
    return width;
}

void DLG_OpaqueBody(MenuItem* frame) {
    if (frame && frame->elementCount > 0 && frame->elements[0].kind == ELEM_KIND_BOX)
        frame->elements[0].value = int32_t(OPAQUE_BODY);
}

// Measures the title in upper case and in font 2, as DLG_MakeFrame draws it, then adds room for
// the buttons. A title 200 wide with two buttons needs 340; without a title only the room counts.
int DLG_TitleWidth(const char* title, int buttons) {
    int w = 0;
    if (title && *title) {
        size_t n = std::strlen(title) + 1;
        char* upper = static_cast<char*>(MEM_alloc("TMPTIT", int(n), 0));
        if (upper) {
            TXT_CopyUpperNameN(upper, n, title);
            int h = 0;
            FE_MeasureText(2, &w, &h, upper);
            MEM_free(upper);
        }
    }
    return w + (buttons >= 2 ? 140 : buttons == 1 ? 96 : 44);
}

// With the fallback sizes (corner 12, tile 8), x = 101 is 89 past the corner, one over a whole
// tile, and moves up to 108; x = 100 stays.
int DLG_Align(int x) {
    const int L = left_w(), tile = or_default(WIDGETS_ShapeWidth(TOP), 8);
    int over = (x - L) % tile;
    // The remainder is negative left of the corner: x = 5 gives -7, made 1 here, and the result is
    // 12.
    if (over < 0) over += tile;
    return over ? x + tile - over : x;
}

MenuItem* DLG_Make(MenuItem* items, int x, int y, int width, int height, const char* title, int extra,
                   MenuItemHandler ok, MenuItemHandler cancel) {
    // Widened before the frame is built, so that the title and the buttons fit side by side.
    width = std::max(width, DLG_TitleWidth(title, (ok ? 1 : 0) + (cancel ? 1 : 0)));
    width = DLG_MakeFrame(&items[0], x, y, width, height, title);
    MenuItem* frame = &items[0];
    int count = extra + 2;
    frame->children = MENU_AllocItems(count, 0);
    // The frame itself is already built at this point and remains the caller's to open or free.
    if (!frame->children) return nullptr;
    frame->childCount = uint16_t(count);
    MENU_LinkParents(frame->children, count, frame);
    // The buttons animate with the level being built.
    FE_AnimLevel = 129;
    int by = height - 39;
    if (ok) BTN_MakeOk(&frame->children[count - 2], DLG_Align(width - 64), by, ok);
    // Cancel takes the last place after an OK button, but OK's place and position when it stands
    // alone. DLG_ChooseTwo relies on this: with two extra items its cancel button is child 2 of 4.
    if (cancel) BTN_MakeCancel(&frame->children[count - (ok ? 1 : 2)], DLG_Align(width - (ok ? 108 : 64)), by, cancel);
    return frame->children;
}

MenuItem* DLG_FirstButton(MenuItem* frame) {
    return frame->childCount >= 2 ? &frame->children[frame->childCount - 2] : nullptr;
}

MenuItem* DLG_LastButton(MenuItem* frame) {
    return frame->childCount >= 1 ? &frame->children[frame->childCount - 1] : nullptr;
}

// Cuts the text by writing terminators into it, so the lines point into the caller's buffer and
// live only as long as it does. At each space and at the end, the line so far is measured; once it
// is too wide, it is cut at the space before. If "one two" fits but "one two three" does not, the
// result is "one two" and "three". Empty text gives one empty line, null gives none.
int DLG_WrapText(char* text, char* lines[DLG_MAXLINES], int font, int limit) {
    if (!text) return 0;
    int count = 0;
    // Counts on past the table without storing, so a long text can't write beyond it; the result
    // is capped at the end.
    auto start = [&](char* at) {
        if (count < DLG_MAXLINES) lines[count] = at;
        ++count;
    };
    auto wider = [&](char* line) {
        int w = 0, h = 0;
        FE_MeasureText(font, &w, &h, line);
        return w > limit;
    };
    start(text);
    char* line = text;
    char* space = nullptr;
    // The loop has no end test because the terminator must go through the width check too, or the
    // last word would never be wrapped.
    for (char* p = text;; ++p) {
        char c = *p;
        if (c == '^' || c == '\n') {
            *p = 0;
            // A forced break also ends a word, which may be the one that makes the line too wide.
            // This can add two lines: the wrapped word, then the text after the break.
            if (space && wider(line)) {
                *space = 0;
                start(space + 1);
            }
            start(p + 1);
            line = p + 1;
            space = nullptr;
            continue;
        }
        if (c == ' ' || c == 0) {
            char keep = c;
            *p = 0;
            // Without an earlier space there is nowhere to break, so a single word wider than the
            // limit stays whole.
            if (space && wider(line)) {
                // The line up to here is too wide: break at the last space.
                *space = 0;
                start(space + 1);
                line = space + 1;
            }
            *p = keep;
            if (c == 0) break;
            space = p;
        }
    }
    // Lines past the table's 24 are dropped.
    return std::min(count, DLG_MAXLINES);
}

int DLG_WidestLine(char* const* lines, int count, int font) {
    int widest = 0;
    for (int n = 0; n < count; ++n) {
        int w = 0, h = 0;
        FE_MeasureText(font, &w, &h, lines[n]);
        widest = std::max(widest, w);
    }
    return widest;
}

// Sizes the box from the wrapped text and centres it on the default window. The places before
// textIndex are left for the caller, and the text takes the one at textIndex; the buttons come
// after it.
MenuItem* MakeMsgDlg(MenuItem* items, int side, int top, int lineHeight, int extraHeight, const char* title,
                     int textIndex, const char* text, int out[4], MenuItemHandler ok, MenuItemHandler cancel) {
    size_t n = std::strlen(text ? text : "") + 1;
    char* block = static_cast<char*>(MEM_alloc("MakeMsgDlg", int(n), 0));
    char* lines[DLG_MAXLINES] = {};
    int count = 0;
    if (block) {
        std::memcpy(block, text ? text : "", n);
        count = DLG_WrapText(block, lines, 2, 450);
    }
    // Text 200 wide with a side margin of 60 gives 320; text 20 wide gives 140, raised to 154.
    int width = std::max(DLG_WidestLine(lines, count, 2) + 2 * side, MIN_WIDTH);
    // One line as DLG_Confirm asks for it: 6 + 28 + 2 * 64 = 162.
    int height = std::max(extraHeight + lineHeight * count + 2 * top, MIN_HEIGHT);
    int x = (WINDOW_defaultwidth() - width) / 2, y = (WINDOW_defaultheight() - height) / 2;
    MenuItem* children = DLG_Make(items, x, y, width, height, title, textIndex + 1, ok, cancel);
    // DLG_Make may have widened the frame for its title, so the rectangle and the text's centre
    // use the width it really got.
    width = items[0].words[W_WIDTH];
    if (out) out[0] = x, out[1] = y, out[2] = x + width, out[3] = y + height;
    if (!children) {
        if (block) MEM_free(block);
        return nullptr;
    }
    MenuItem* textItem = &children[textIndex];
    ITEM_Init(textItem, 0, 0, std::max(count, 1), nullptr);
    textItem->kind = KIND_TXT;
    textItem->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    // The lines share one block. Only the first, which points at the block's start, is passed with
    // a last argument of 1; the others point inside it.
    for (int i = 0; i < count && textItem->elements; ++i)
        ELEM_InitText(&textItem->elements[i], ELEM_ALWAYS, 0, ALIGN_HCENTRE, (width - 8) / 2, top + i * lineHeight,
                      lines[i], 2, 0xFFFFFF50u, 0, i == 0 ? 1 : 0);
    // With no element to take the block over, it has to be freed here.
    if ((!count || !textItem->elements) && block) MEM_free(block);
    return children;
}

// Only queues the closing, so the item and its level still exist when this returns. The low flag
// byte goes along as the answer, and the pointer is released at once.
int DLG_ButtonChosen(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN) return 0;
    MENU_AddTask(MENU_ClosePopup, CLOSE_KEY, int(item->flags & 0xFF));
    MOUSELIMIT_Pop();
    return 0;
}

void DLG_CloseHandler(int32_t data, MenuTaskRecord* record) {
    if (data < 0 || data > MENU_MAXPOPUPS) return;
    Pending p = g_pending[data];
    if (record->value3 != 1) return;
    // The slot is cleared before the handler runs, from a copy, so that the handler can open
    // another dialog at the same depth without losing its entry.
    g_pending[data] = Pending{};
    if (p.kind) DLG_Log(0, p.kind);
    if (p.handler) p.handler(p.data, record->value1);
}

void DLG_Confirm(const char* text, void* data, DialogAnswer handler) {
    int rect[4];
    MenuItem* children = nullptr;
    MenuItem* items = message_level(text, 6, rect, DLG_ButtonChosen, DLG_ButtonChosen, &children);
    if (!items) return;
    // Child 0 is the text, so OK is child 1 and cancel child 2.
    if (children) set_button(children, 1, 0x11), set_button(children, 2, 0x12);
    open_level(items, 1, rect, data, handler, "CONFIRM", true);
}

void DLG_Alert(const char* text, void* data, DialogAnswer handler) {
    int rect[4];
    MenuItem* children = nullptr;
    MenuItem* items = message_level(text, 6, rect, DLG_ButtonChosen, nullptr, &children);
    if (!items) return;
    if (children) set_button(children, 1, 0x11);
    MENU_SetPopupCue(3);
    open_level(items, 1, rect, data, handler, "ALERT", true);
}

void DLG_ChooseTwo(void* data, DialogAnswer handler) {
    MenuItem* items = MENU_AllocItems(1, 0);
    if (!items) return;
    MenuItem* children = DLG_Make(items, 200, 175, 240, 170, nullptr, 2, nullptr, DLG_ButtonChosen);
    if (children) {
        BTN_MakePush(&children[0], 30, 40, WIDGETS_Front(747), 2, DLG_ButtonChosen);
        BTN_MakePush(&children[1], 30, 70, WIDGETS_Front(748), 2, DLG_ButtonChosen);
        set_button(children, 0, 0x3B), set_button(children, 1, 0x3C);
        set_button(children, 2, 0x12);
    }
    // The same box as above in corner form: 200 + 240 = 440 and 175 + 170 = 345.
    const int rect[4] = {200, 175, 440, 345};
    open_level(items, 1, rect, data, handler, "CHOOSE", true);
}

// Opens without a pointer limit, an answer or a close handler. Returns the dialog for
// DLG_SetProgress, or null if it can't open.
MenuItem* DLG_Progress(const char* text) {
    int rect[4];
    MenuItem* items = MENU_AllocItems(1, 0);
    if (!items) return nullptr;
    MenuItem* children = MakeMsgDlg(items, 60, 64, 28, 28, nullptr, 1, text, rect, nullptr, nullptr);
    items[0].kind = KIND_PBD;
    // The bar takes child 0, the text child 1. One line makes the box 28 + 28 + 128 = 184 high,
    // which puts the bar at y = 116, in the extra 28 below the text.
    if (children) PWR_Make(&children[0], 33, rect[3] - rect[1] - 68, rect[2] - rect[0] - 66, 0, 100, 0, 0);
    if (!MENU_OpenPopup(items, 1, 0, 0, nullptr)) {
        MENU_FreeItems(items, 1);
        return nullptr;
    }
    DLG_Log(1, "PROGRESS");
    return items;
}

void DLG_SetProgress(MenuItem* dialog, int value) {
    if (dialog && dialog->childCount > 0) PWR_SetValue(&dialog->children[0], value);
}

// Queues the same closing task as a button does, but with no answer value and without taking off a
// pointer limit, as DLG_Progress sets none.
void DLG_CloseTask() {
    MENU_AddTask(MENU_ClosePopup, CLOSE_KEY);
}

int DLG_Keys(MenuEvent* e) {
    // A held key repeats only for the arrows; Enter and Esc below insist on a fresh press.
    if (e->type != MENU_EVENT_KEY || (e->code != MENU_PRESS && e->code != MENU_REPEAT)) return 0;
    MenuItem* frame = MENU_GetPopupItems();
    if (!frame || !frame->children) return 0;
    MenuItem* parts[64];
    const int count = MENU_FocusableItems(parts, 64);
    MenuItem* current = MENU_GetCurrentItem();
    int at = -1;
    for (int n = 0; n < count; ++n)
        if (parts[n] == current) at = n;
    auto click = [](MenuItem* item) {
        if (!item || !item->elementCount) return;
        const int cue = MENU_SoundSetCue(item->soundSet, 1);
        if (cue >= 0) FE_PlayCue(cue);
        MENU_SendEvent(item, ITEM_ACTIVATED);
    };
    switch (e->value) {
    case MENU_KEY_UP:
    case MENU_KEY_LEFT:
    case MENU_KEY_DOWN:
    case MENU_KEY_RIGHT: {
        if (count == 0) break;
        const int step = e->value == MENU_KEY_DOWN || e->value == MENU_KEY_RIGHT ? 1 : -1;
        // Stops at both ends instead of wrapping; with no focus yet, any arrow goes to the first
        // part.
        const int next = at < 0 ? 0 : std::clamp(at + step, 0, count - 1);
        MENU_FocusItem(parts[next]);
        break;
    }
    case MENU_KEY_ENTER:
        if (e->code == MENU_PRESS) click(at >= 0 ? parts[at] : DLG_FirstButton(frame));
        break;
    case MENU_KEY_ESC:
        if (e->code == MENU_PRESS) click(DLG_LastButton(frame));
        break;
    default: break;
    }
    return 0;
}

