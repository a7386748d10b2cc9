/*
 * Holds the item tree of the open screen, with its pop-ups stacked in numbered levels above it,
 * and does the layout, focus, drawing, dragging and pointer handling for them. Positions are
 * relative to the parent, so a tree must have its parents linked before it is laid out; layout
 * then stores each item's screen box, which redraw marking and clipping use. Changes only mark
 * areas dirty, and MENU_DrawRect later paints one dirty rectangle from the bottom level up.
 * Pointer events find an item by hit-testing from the top level down, move the focus to it and
 * call its handlers, whose nonzero answer suppresses the default redraw. Focus, drag and level
 * state is shared through gMenu, so items must lose the focus before they are freed.
 */
#include "frontend/menu/items.h"

#include "frontend/menu/cursor.h"
#include "frontend/menu/elements.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/menu/tiles.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "shell/settings/settings.h"
#include "sys/key/key.h"
#include "sys/mem/mem.h"
#include "sys/print/print.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Sound-set rows: focus gained, left press, left release, right press, right release.
constexpr int8_t kSoundSets[28][5] = {
    {-1, -1, -1, -1, -1}, {-1, 2, -1, -1, -1}, {-1, 2, -1, 11, -1}, {-1, 2, -1, -1, -1}, {-1, 2, -1, 11, -1},
    {-1, 2, -1, -1, -1},  {-1, -1, 5, -1, -1}, {-1, 2, -1, -1, -1}, {12, 6, -1, -1, -1}, {-1, 2, -1, -1, -1},
    {-1, 14, 5, -1, -1},  {13, 2, -1, -1, -1}, {-1, 2, -1, -1, -1}, {-1, 2, -1, -1, -1}, {-1, 2, -1, -1, -1},
    {-1, 2, 10, -1, -1},  {-1, 2, 10, -1, -1}, {-1, 2, 7, -1, -1},  {-1, 6, -1, -1, -1}, {-1, 1, -1, -1, -1},
    {-1, 0, -1, -1, -1},  {-1, 2, -1, 11, -1}, {-1, -1, -1, -1, -1}, {-1, 11, 2, -1, -1}, {-1, 11, 2, 11, -1},
    {-1, -1, -1, -1, -1}, {20, -1, -1, -1, -1}, {20, -1, 21, -1, -1},
};
// Column numbers of kSoundSets, so the order here must stay that of the table's columns.
enum { CUE_FOCUS = 0, CUE_PRESS = 1, CUE_RELEASE = 2, CUE_RPRESS = 3, CUE_RRELEASE = 4 };

constexpr int SCREEN_W = 640, SCREEN_H = 480;
constexpr int HINT_Y = 465, HINT_H = 15;

// The hint line: its text at y 465 where the font fits with two rows to
// spare; a deeper font moves the line up, so that no descender is lost at
// the bottom of the screen.
constexpr int HINT_MARGIN = 2;
// A font 12 deep gives max(14, 15) = 15 and the line stays at 465; one 18 deep gives 20, and
// hint_top moves up to 460.
int hint_height() {
    return std::max(FE_TextDepth(0, "Apgy") + HINT_MARGIN, HINT_H);
}
int hint_top() {
    return std::min(HINT_Y, SCREEN_H - hint_height());
}

// The clip in force, with x1 and y1 exclusive; the stack keeps the outer clips that MENU_PopClip
// brings back.
MenuRect g_clip{0, 0, SCREEN_W, SCREEN_H};
MenuRect g_clipStack[4];
int g_clipDepth = 0;

const char* g_hint = nullptr;
const char* g_status = nullptr;
int g_hintX = 320, g_statusX = 320;

MenuState& M() {
    return *gMenu;
}

// Where the pointer was when the keys last moved the focus.
bool g_keyFocus = false;
int g_keyFocusX = 0, g_keyFocusY = 0;

// A negative entry in the sound set means silence.
void cue(const MenuItem* item, int what) {
    int c = MENU_SoundSetCue(item->soundSet, what);
    if (c >= 0) FE_PlayCue(c);
}

bool screen_open() {
    return M().levels[0].children != nullptr;
}

void log_focus(const MenuItem* item) {
    if (!FELOG_On()) return;
    char path[64];
    int level = MENU_ItemLevel(item, path, sizeof path);
    FELOG_Line("focus %d %s", level, path);
}

// Tests this one item by its elements alone: neither its flags nor anything lying over it is
// considered.
bool item_under(MenuItem* item, int px, int py) {
    if (!item || !item->elements) return false;
    int p[2] = {0, 0};
    MENU_GetAbsoluteOffset(item, p);
    return ELEM_HitTest(p[0], p[1], item->elements, item->elementCount, px, py) != 0;
}

// Walks backwards and tries children before their parent, the reverse of the order in draw_items,
// so what was drawn last is hit first. An item without ITEM_HITTABLE takes its whole subtree out
// of the test; ITEM_VISIBLE is not looked at.
MenuItem* hit_items(MenuItem* items, int count, int ox, int oy, int px, int py) {
    for (int i = count - 1; i >= 0; --i) {
        MenuItem* it = &items[i];
        if (!(it->flags & ITEM_HITTABLE)) continue;
        int x = ox + it->posX, y = oy + it->posY;
        if (it->children)
            if (MenuItem* c = hit_items(it->children, it->childCount, x, y, px, py)) return c;
        if (it->elements && ELEM_HitTest(x, y, it->elements, it->elementCount, px, py)) return it;
    }
    return nullptr;
}

// A level without ITEM_HITTABLE is passed over. MENU_OpenPopup clears that flag on the level
// below, which keeps the pointer inside the top pop-up.
MenuItem* hit_test(int px, int py) {
    for (int level = M().popupDepth; level >= 0; --level) {
        MenuItem& L = M().levels[level];
        if (!L.children || !(L.flags & ITEM_HITTABLE)) continue;
        if (MenuItem* it = hit_items(L.children, L.childCount, 0, 0, px, py)) return it;
    }
    return nullptr;
}

bool overlaps(const MenuItem* it, const MenuRect& r) {
    return it->x < r.x1 && it->y < r.y1 && it->x + it->width > r.x0 && it->y + it->height > r.y0;
}

// Parents are drawn before their children, and later siblings over earlier ones. An invisible item
// hides its whole subtree, but an item whose box misses the clip still has its children tried,
// since they may lie outside that box.
void draw_items(MenuItem* items, int count, int ox, int oy, bool full) {
    for (int i = 0; i < count; ++i) {
        MenuItem* it = &items[i];
        if (!(it->flags & ITEM_VISIBLE)) continue;
        int x = ox + it->posX, y = oy + it->posY;
        if (it->elements && (full || overlaps(it, g_clip))) ELEM_Draw(x, y, it->elements, it->elementCount, it->state);
        if (it->children) draw_items(it->children, it->childCount, x, y, full);
    }
}

void set_window_clip() {
    WINDOW_setclip(g_clip.x0, g_clip.y0, g_clip.x1, g_clip.y1);
}

// Marks the old text's span on the hint line; then the new text placed.
void set_line_text(const char** slot, int* slotX, const char* text) {
    // Finds the left edge of the wider of the two centred texts. The marked width mirrors it
    // around 320 with a little to spare: for x = 250 it is 144, covering 250 to 394. This must
    // happen before the slot changes, while the old positions still hold.
    int x = g_hint ? g_hintX : 320;
    if (g_status) x = std::min(x, g_statusX);
    const int top = hint_top(), height = SCREEN_H - top;
    MENU_MarkRedraw(x, top, 2 * (322 - x), height);
    *slot = text;
    // Only the pointer is stored and it is read again at each draw, so the caller must keep the
    // text alive until it is replaced or cleared.
    if (!text) {
        *slotX = 320;
        return;
    }
    int w = 0, h = 0;
    FE_MeasureText(0, &w, &h, text);
    *slotX = 320 - w / 2;
    MENU_MarkRedraw(*slotX, top, w + 4, height);
}

// Depth-first search that writes the indexes as it descends, so "3.0.2" is child 2 of child 0 of
// item 3. The path must be empty on the first call, because a non-empty one gets a dot before the
// next index.
bool find_path(const MenuItem* items, int count, const MenuItem* want, char* path, int size) {
    for (int i = 0; i < count; ++i) {
        const MenuItem* it = &items[i];
        int used = int(std::strlen(path));
        std::snprintf(path + used, size_t(size - used), used ? ".%d" : "%d", i);
        if (it == want) return true;
        if (it->children && find_path(it->children, it->childCount, want, path, size)) return true;
        // Takes this index off again before the next sibling is tried.
        path[used] = 0;
    }
    return false;
}

// Moves the stored boxes of a subtree by the same distance without measuring the elements again,
// marking both the old and the new place.
void shift_boxes(MenuItem* it, int dx, int dy) {
    MENU_MarkRedraw(it->x, it->y, it->width, it->height);
    it->x = int16_t(it->x + dx), it->y = int16_t(it->y + dy);
    MENU_MarkRedraw(it->x, it->y, it->width, it->height);
    for (int i = 0; i < it->childCount && it->children; ++i) shift_boxes(&it->children[i], dx, dy);
}

// The pair -1, -1 tells MENU_EndDrag to put the item back where the drag began.
void end_drag_if_any() {
    if (M().dragItem) MENU_EndDrag(-1, -1);
}

} // namespace

int MENU_SoundSetCue(int set, int what) {
    if (set < 0 || set >= 28 || what < 0 || what > 4) return -1;
    return kSoundSets[set][what];
}

// Unlike activation in MENU_PointerHandler, a nonzero answer does not stop the later handlers; the
// answers are or-ed together. Zero means that no handler dealt with the event, and callers then
// redraw the item themselves. The item is read again after each handler, so a handler must not
// free it while others may follow.
int MENU_SendEvent(MenuItem* item, int event) {
    if (!item) return 0;
    if (FELOG_On()) {
        char path[64];
        MENU_ItemLevel(item, path, sizeof path);
        FELOG_Line("event %s %d", path, event);
    }
    int r = 0;
    if (item->kindHandler) r |= item->kindHandler(item, event);
    if (item->extraHandler) r |= item->extraHandler(item, event);
    if (item->actionHandler) r |= item->actionHandler(item, event);
    return r;
}

// Searches the levels from the screen upwards and returns the one holding the item, with its index
// path in path. An item found nowhere gives -1 and the text "-1"; a null path is allowed when only
// the level is wanted.
int MENU_ItemLevel(const MenuItem* item, char* path, int size) {
    if (path && size > 0) path[0] = 0;
    char local[64];
    if (!path || size <= 0) path = local, size = sizeof local;
    for (int level = 0; level < MENU_LEVELS && item; ++level) {
        const MenuItem& L = M().levels[level];
        if (L.children && find_path(L.children, L.childCount, item, path, size)) return level;
        path[0] = 0;
    }
    std::snprintf(path, size_t(size), "-1");
    return -1;
}

// ---- Levels and screens ----

MenuItem* MENU_AllocItems(int count, int flags) {
    if (count <= 0) return nullptr;
    auto* items = static_cast<MenuItem*>(MEM_alloc("ITEMS", int(sizeof(MenuItem)) * count, flags));
    if (!items) return nullptr;
    std::memset(static_cast<void*>(items), 0, sizeof(MenuItem) * size_t(count));
    // Marks the array as heap memory for MENU_FreeItems. Code that fills in the first item must
    // keep this bit, or the array is never given back.
    items[0].flags = ITEM_OWNSARRAY;
    return items;
}

// Top-level items get a null parent, which ends the climb in MENU_GetAbsoluteOffset. Without these
// links children would be laid out as if they had no container.
void MENU_LinkParents(MenuItem* items, int count, MenuItem* parent) {
    for (int i = 0; items && i < count; ++i) {
        items[i].parent = parent;
        if (items[i].children) MENU_LinkParents(items[i].children, items[i].childCount, &items[i]);
    }
}

void MENU_OpenScreen(MenuItem* items, int count) {
    MenuState& m = M();
    // Levels are reset without freeing what they hold, so an earlier screen has to go through
    // MENU_CloseScreen first. That is also where popupDepth returns to 0; it is not touched here.
    for (MenuItem& L : m.levels) L = MenuItem{};
    m.levels[0].flags = ITEM_VISIBLE | ITEM_HITTABLE;
    m.levels[0].children = items;
    m.levels[0].childCount = uint16_t(count);
    m.current = nullptr;
    end_drag_if_any();
    MENU_ShowHint(nullptr);
    MENU_PostPointerMove();
    MENU_AddInputHandler(MENU_PointerHandler);
    // The links must come before the layout, which adds up the parents' positions.
    MENU_LinkParents(items, count, nullptr);
    MENU_LayoutAll();
    TILES_MarkAll(TILE_REDRAW);
    FE_PlayCue(5);
    // The cross-fade from the old picture to the new.
    WINDOW* back = MENU_GetBackWindow();
    WINDOW* backdrop = FE_GetBackdrop();
    if (back && backdrop && backdrop->shape) {
        // Keeps a copy of the old picture to fade from; if the window cannot be made, the new
        // screen simply appears without a fade.
        WINDOW* old = WINDOW_createscreen(back->width, back->height, MEM_getdefaultflags());
        if (old) {
            WINDOW_set(old);
            SHAPE_draw(back->shape, 0, 0);
        }
        // The back window holds the backdrop's picture while the backdrop is used for the redraw
        // and the fade; afterwards the picture is copied back from it.
        WINDOW_set(back);
        SHAPE_draw(backdrop->shape, 0, 0);
        MENU_RedrawDirty(backdrop);
        CURSOR_Erase();
        if (!MENU_AppInactive() && old) FE_CrossFade(backdrop, old, 400);
        WINDOW_set(backdrop);
        SHAPE_draw(back->shape, 0, 0);
        WINDOW_deselect();
        if (old) WINDOW_destroy(old);
    }
    // Marks everything again, because the redraw above was only for the fade and the backdrop has
    // since been restored.
    TILES_MarkAll(TILE_REDRAW);
}

namespace {
// Each pop-up level's key function (the four input handler slots are the
// screens'): set by the code that opened the level, gone with it.
MenuInputHandler g_levelKeys[MENU_LEVELS];
} // namespace

// The focus is dropped while the items still exist, so the focused one receives ITEM_UNFOCUS and a
// dragged one is put back before anything is freed. Levels are then freed from the top down.
void MENU_CloseScreen() {
    MenuState& m = M();
    for (int i = 0; i < 3; ++i) MOUSELIMIT_Pop();
    MENU_ShowHint(nullptr);
    SetCurrentItem(nullptr);
    for (int level = MENU_LEVELS - 1; level >= 0; --level) {
        MenuItem& L = m.levels[level];
        if (L.children) MENU_FreeItems(L.children, L.childCount);
        L.children = nullptr;
        L.childCount = 0;
    }
    m.levels[0].flags &= ~(ITEM_VISIBLE | ITEM_HITTABLE);
    for (MenuInputHandler& keys : g_levelKeys) keys = nullptr;
    m.popupDepth = 0;
    m.current = nullptr;
    end_drag_if_any();
}

// Must be called after MENU_OpenPopup, which empties the slot of the new level. With no pop-up
// open the call does nothing.
void MENU_SetPopupKeys(MenuInputHandler keys) {
    const int depth = M().popupDepth;
    if (depth > 0 && depth < MENU_LEVELS) g_levelKeys[depth] = keys;
}

// Only the top pop-up's function is called. It gets a copy, so whatever it changes in the event
// does not reach the caller.
void MENU_PopupKeys(MenuEvent* event) {
    const int depth = M().popupDepth;
    if (event->type != MENU_EVENT_KEY || depth <= 0 || depth >= MENU_LEVELS || !g_levelKeys[depth]) return;
    MenuEvent copy = *event;
    g_levelKeys[depth](&copy);
}

// Returns 0 when there are no items or the stack is full; the items are then not taken over and
// remain the caller's. On success the level owns them until MENU_ClosePopup frees them.
int MENU_OpenPopup(MenuItem* items, int count, int, int32_t data, MenuCloseCallback close) {
    MenuState& m = M();
    if (!items || count <= 0 || m.popupDepth >= MENU_MAXPOPUPS) return 0;
    MenuItem* current = m.current;
    ++m.popupDepth;
    g_levelKeys[m.popupDepth] = nullptr;
    MenuItem& L = m.levels[m.popupDepth];
    L = MenuItem{};
    L.children = items;
    L.childCount = uint16_t(count);
    L.flags = ITEM_VISIBLE | ITEM_HITTABLE | ITEM_POPUP;
    // The level below stays visible but can no longer be hit; MENU_ClosePopup gives the flag back.
    m.levels[m.popupDepth - 1].flags &= ~ITEM_HITTABLE;
    L.savedCurrent = current;
    L.data = data;
    L.close = close;
    // The old item is unfocused after the new level is in place, so its handler already sees the
    // increased depth.
    SetCurrentItem(nullptr);
    MENU_AddInputHandler(MENU_PointerHandler);
    if (current) current->state = ITEM_SELECTABLE;
    MENU_LinkParents(items, count, nullptr);
    MENU_LayoutItems(items, count);
    TILES_MarkAll(TILE_REDRAW);
    int c = MENU_TakePopupCue();
    if (c != -1) FE_PlayCue(c);
    FELOG_Line("popup %d", m.popupDepth);
    return 1;
}

// Can run as a task or be called directly with a null record. The close callback runs twice, told
// apart by value3: first 0, while the pop-up and its items still exist, then 1, when they are
// freed and the level below takes hits again.
int MENU_ClosePopup(MenuTaskRecord* record) {
    KEY_flush();
    MenuTaskRecord local = record ? *record : MenuTaskRecord{};
    MENU_RemoveTask(MENU_ClosePopup, local.key);
    MenuState& m = M();
    if (m.popupDepth == 0) return 0;
    MenuItem& L = m.levels[m.popupDepth];
    // Both are copied out because the level is wiped before the second call.
    MenuCloseCallback close = L.close;
    int32_t data = L.data;
    if (close) {
        local.value3 = 0;
        close(data, &local);
    }
    g_levelKeys[m.popupDepth] = nullptr;
    --m.popupDepth;
    FE_AnimLevel = 128;
    // Must come before the items are freed, since the focused item is still sent ITEM_UNFOCUS.
    SetCurrentItem(nullptr);
    MENU_AddInputHandler(MENU_PointerHandler);
    MENU_PostPointerMove();
    if (L.children) MENU_FreeItems(L.children, L.childCount);
    L.children = nullptr;
    L.childCount = 0;
    L.flags &= ~(ITEM_VISIBLE | ITEM_HITTABLE | ITEM_POPUP);
    MenuItem& below = m.levels[m.popupDepth];
    if (below.children) below.flags |= ITEM_VISIBLE | ITEM_HITTABLE;
    L.savedCurrent = nullptr;
    L.data = 0;
    L.close = nullptr;
    TILES_MarkAll(TILE_REDRAW);
    if (close) {
        local.value3 = 1;
        close(data, &local);
    }
    FE_ReleaseButtonBar();
    FELOG_Line("popup %d", m.popupDepth);
    return 0;
}

// Frees what the items hold but not the array itself, so a caller can fill the same array again.
// Children go first, then destroy runs with the item's elements still in place, then the elements
// are freed.
void MENU_ReleaseItems(MenuItem* items, int count) {
    MenuState& m = M();
    for (int i = 0; items && i < count; ++i) {
        MenuItem* it = &items[i];
        // The focus is dropped without an ITEM_UNFOCUS event; code that needs the event must call
        // SetCurrentItem before releasing.
        if (it == m.current) {
            it->state = ITEM_SELECTABLE;
            m.current = nullptr;
            MENU_ShowHint(nullptr);
        }
        if (it->children) MENU_FreeItems(it->children, it->childCount);
        it->children = nullptr;
        it->childCount = 0;
        if (it->destroy) it->destroy(it);
        if (it->elements) ELEM_Free(it->elements, it->elementCount);
        it->elements = nullptr;
        it->elementCount = 0;
    }
}

// Arrays without ITEM_OWNSARRAY on their first item, such as static ones, are emptied but not
// freed.
void MENU_FreeItems(MenuItem* items, int count) {
    if (!items) return;
    MENU_ReleaseItems(items, count);
    if (items[0].flags & ITEM_OWNSARRAY) {
        items[0].flags &= ~ITEM_OWNSARRAY;
        MEM_free(items);
    }
}

// ---- Focus ----

void SetCurrentItem(MenuItem* item) {
    MenuState& m = M();
    // Remembered first, because m.current changes before any event is sent: an ITEM_UNFOCUS
    // handler that asks for the current item gets the new one. Unlike MENU_FocusItem, this plays
    // no cue, leaves the cursor kind alone and does not check the item's state.
    MenuItem* previous = m.current;
    if (screen_open())
        m.current = item;
    else
        PRINT_printf(0, "No menu set in SetCurrentItem() -- so what\n");
    if (previous) {
        previous->state = ITEM_SELECTABLE;
        if (!MENU_SendEvent(previous, ITEM_UNFOCUS)) MENU_RedrawItem(previous);
    }
    if (item) {
        item->state = ITEM_FOCUSED;
        log_focus(item);
        if (!MENU_SendEvent(item, ITEM_FOCUS)) MENU_RedrawItem(item);
    }
    end_drag_if_any();
    MENU_ShowHint(item ? item->hint : nullptr);
}

// Moves the focus for the keys. An item that is not ITEM_SELECTABLE is refused, which leaves the
// present focus untouched.
void MENU_FocusItem(MenuItem* item) {
    MenuState& m = M();
    if (!item || item == m.current || item->state != ITEM_SELECTABLE) return;
    // The focus stays with the keys until the pointer really moves.
    int buttons = 0;
    // Notes where the pointer rests, so that MENU_PointerHandler can ignore moves posted for that
    // same spot and not take the focus back.
    MENU_LastPointer(&buttons, &g_keyFocusX, &g_keyFocusY);
    g_keyFocus = true;
    if (MenuItem* cur = m.current) {
        cur->state = ITEM_SELECTABLE;
        MENU_ShowHint(nullptr);
        if (!MENU_SendEvent(cur, ITEM_UNFOCUS)) MENU_RedrawItem(cur);
    }
    m.current = item;
    item->state = ITEM_FOCUSED;
    CURSOR_SetKind(item->cursorKind);
    MENU_ShowHint(item->hint);
    cue(item, CUE_FOCUS);
    log_focus(item);
    if (!MENU_SendEvent(item, ITEM_FOCUS)) MENU_RedrawItem(item);
}

namespace {
// Items the pointer can hit: hit-testable with an element that takes hits
// (containers hold their children without being hit themselves).
bool takes_hits(const MenuItem* it) {
    for (int e = 0; it->elements && e < it->elementCount; ++e)
        if (it->elements[e].flags & ELEM_HIT) return true;
    return false;
}
// Lists parents before children, in array order, and stops at max. The focused item is let in by
// identity, because its state is no longer ITEM_SELECTABLE. A container that takes no hits is left
// out, but its children are still searched.
void collect(MenuItem* items, int count, MenuItem** out, int max, int* n) {
    for (int i = 0; items && i < count && *n < max; ++i) {
        MenuItem* it = &items[i];
        if (!(it->flags & ITEM_VISIBLE) || !(it->flags & ITEM_HITTABLE)) continue;
        if (takes_hits(it) && (it->state == ITEM_SELECTABLE || it == M().current)) out[(*n)++] = it;
        collect(it->children, it->childCount, out, max, n);
    }
}
} // namespace

// Looks at the top level only, so the keys cannot reach items beneath an open pop-up.
int MENU_FocusableItems(MenuItem** out, int max) {
    MenuState& m = M();
    MenuItem& level = m.levels[m.popupDepth];
    int n = 0;
    collect(level.children, level.childCount, out, max, &n);
    return n;
}

MenuItem* MENU_GetCurrentItem() {
    return M().current;
}
MenuItem* MENU_GetScreenItems() {
    return M().levels[0].children;
}
int MENU_GetScreenItemCount() {
    return M().levels[0].childCount;
}
MenuItem* MENU_GetPopupItems() {
    return M().popupDepth ? M().levels[M().popupDepth].children : nullptr;
}
int MENU_GetPopupItemCount() {
    return M().popupDepth ? M().levels[M().popupDepth].childCount : 0;
}
int MENU_GetPopupDepth() {
    return M().popupDepth;
}

// Adds to what point already holds, so callers start it at zero. An item at 10,5 in a top-level
// container at 100,200 gives 110,205.
void MENU_GetAbsoluteOffset(const MenuItem* item, int point[2]) {
    for (const MenuItem* it = item; it; it = it->parent) point[0] += it->posX, point[1] += it->posY;
}

// ---- Layout and redraw ----

void MENU_LayoutItem(MenuItem* item) {
    if (!item || !item->elements || item->elementCount == 0) return;
    int p[2] = {0, 0};
    MENU_GetAbsoluteOffset(item, p);
    // Starts inside out so that the first measured element sets all four edges. If nothing is
    // measured, x1 - x0 is -1000 and the box gets width 0.
    MenuRect b{1000, 1000, 0, 0};
    ELEM_Measure(p[0], p[1], item->elements, item->elementCount, &b);
    // The old box is marked before it is overwritten, otherwise a moved or shrunken item would
    // leave its old picture behind.
    MENU_MarkRedraw(item->x, item->y, item->width, item->height);
    item->x = int16_t(b.x0), item->y = int16_t(b.y0);
    item->width = int16_t(std::max(b.x1 - b.x0, 0)), item->height = int16_t(std::max(b.y1 - b.y0, 0));
    if (item->flags & ITEM_VISIBLE) MENU_MarkRedraw(item->x, item->y, item->width, item->height);
}

void MENU_LayoutItems(MenuItem* items, int count) {
    for (int i = 0; items && i < count; ++i) {
        MENU_LayoutItem(&items[i]);
        if (items[i].children) MENU_LayoutItems(items[i].children, items[i].childCount);
    }
}

void MENU_LayoutAll() {
    for (int level = 0; level <= M().popupDepth && level < MENU_LEVELS; ++level)
        MENU_LayoutItems(M().levels[level].children, M().levels[level].childCount);
}

// Relies on the box from the last layout; an item whose elements changed size needs
// MENU_LayoutItem instead.
void MENU_RedrawItem(const MenuItem* item) {
    if (item && item->elementCount) MENU_MarkRedraw(item->x, item->y, item->width, item->height);
}

void MENU_RedrawItems(const MenuItem* items, int count) {
    for (int i = 0; items && i < count; ++i) {
        MENU_RedrawItem(&items[i]);
        if (items[i].children) MENU_RedrawItems(items[i].children, items[i].childCount);
    }
}

void MENU_ShowItem(MenuItem* item) {
    item->flags |= ITEM_VISIBLE | ITEM_HITTABLE;
    MENU_RedrawItems(item, 1);
}

// ITEM_HITTABLE is kept, so hit_items still finds the item; MENU_DisableItem clears both flags.
void MENU_HideItem(MenuItem* item) {
    item->flags &= ~ITEM_VISIBLE;
    MENU_RedrawItem(item);
}

void MENU_DisableItem(MenuItem* item) {
    item->flags &= ~(ITEM_VISIBLE | ITEM_HITTABLE);
    MENU_RedrawItems(item, 1);
}

void MENU_SetItemVisible(MenuItem* item, int visible) {
    if (visible)
        item->flags |= ITEM_VISIBLE;
    else
        item->flags &= ~ITEM_VISIBLE;
    // Marks the box as it stands before the new layout, which marks the new box only for a visible
    // item.
    MENU_RedrawItem(item);
    MENU_LayoutItem(item);
}

void MENU_SetItemSelectable(MenuItem* item, int selectable) {
    if (selectable)
        item->flags |= ITEM_HITTABLE;
    else
        item->flags &= ~ITEM_HITTABLE;
    MENU_LayoutItem(item);
}

// ---- Clip stack ----

int MENU_PushClip(const MenuRect* rect) {
    // Narrows the clip to the part shared with rect: pushing {600,400,700,500} on the full screen
    // leaves {600,400,640,480}. A return of 0 means nothing was pushed, so the caller must not pop
    // for it.
    if (g_clipDepth >= 4 || !rect) return 0;
    g_clipStack[g_clipDepth++] = g_clip;
    MenuRect r{std::max(g_clip.x0, rect->x0), std::max(g_clip.y0, rect->y0), std::min(g_clip.x1, rect->x1),
               std::min(g_clip.y1, rect->y1)};
    // With nothing in common the clip becomes empty but still counts as pushed and needs its pop.
    if (r.x1 <= r.x0 || r.y1 <= r.y0) r = MenuRect{0, 0, 0, 0};
    g_clip = r;
    set_window_clip();
    return 1;
}

int MENU_PopClip() {
    if (g_clipDepth == 0) return 0;
    g_clip = g_clipStack[--g_clipDepth];
    set_window_clip();
    return 1;
}

// Changes only the stored clip; the window follows at the next set_window_clip, which
// MENU_DrawRect calls once the target is selected.
void MENU_ResetClip(const MenuRect* rect) {
    g_clipDepth = 0;
    g_clip = rect ? *rect : MenuRect{0, 0, SCREEN_W, SCREEN_H};
}

MenuRect MENU_CurrentClip() {
    return g_clip;
}

// ---- Hint line ----

void MENU_ShowHint(const char* text) {
    set_line_text(&g_hint, &g_hintX, text);
}

void MENU_ShowStatusText(const char* text) {
    set_line_text(&g_status, &g_statusX, text);
}

const char* MENU_GetHint() {
    return g_hint;
}

// ---- Drawing one dirty rectangle ----

void MENU_DrawRect(WINDOW* target, int x, int y, int width, int height) {
    // Paints in a fixed order: hooks, levels from the screen upwards, the hint line, then the
    // dragged item over everything.
    MenuState& m = M();
    MenuRect r{x, y, x + width, y + height};
    MENU_ResetClip(&r);
    WINDOW_set(target);
    set_window_clip();
    for (MenuHook hook : m.drawHooks)
        if (hook) hook();
    // When the rectangle covers the whole target, items are drawn without comparing their boxes to
    // the clip.
    bool full = x <= 0 && y <= 0 && x + width >= (target ? target->width : SCREEN_W) &&
                y + height >= (target ? target->height : SCREEN_H);
    for (int level = 0; level <= m.popupDepth && level < MENU_LEVELS; ++level) {
        MenuItem& L = m.levels[level];
        if (L.children && (L.flags & ITEM_VISIBLE)) draw_items(L.children, L.childCount, 0, 0, full);
    }
    const int hintTop = hint_top();
    // A hint takes the line before the status text; the status shows when there is no hint or help
    // texts are switched off.
    if (r.y1 > hintTop && r.y0 < SCREEN_H) {
        if (g_hint && gGameSettings.helpText) {
            FE_SelectFont(0);
            FE_PrintText(0, g_hintX, hintTop, g_hint);
        } else if (g_status) {
            FE_SelectFont(0);
            FE_PrintText(0, g_statusX, hintTop, g_status);
        }
    }
    // The dragged item is kept invisible so that the pass over the levels skips it, and it is
    // drawn here instead.
    if (MenuItem* d = m.dragItem) {
        d->flags |= ITEM_VISIBLE;
        int p[2] = {0, 0};
        MENU_GetAbsoluteOffset(d, p);
        if (d->elements) ELEM_Draw(p[0], p[1], d->elements, d->elementCount, d->state);
        if (d->children) draw_items(d->children, d->childCount, p[0], p[1], true);
        d->flags &= ~ITEM_VISIBLE;
    }
    WINDOW_resetclip();
    WINDOW_deselect();
}

// ---- Dragging ----

void MENU_BeginDrag(MenuItem* item, int x, int y) {
    // While dragged, the item stays in its array but has no parent, so x and y are screen
    // coordinates. Losing ITEM_HITTABLE lets hit tests find what lies beneath it.
    MenuState& m = M();
    if (!item) return;
    item->flags = (item->flags & ~ITEM_HITTABLE) | ITEM_CAPTURED;
    m.dragItem = item;
    m.dragParent = item->parent;
    item->savedX = item->posX, item->savedY = item->posY;
    item->parent = nullptr;
    item->posX = int16_t(x), item->posY = int16_t(y);
    MENU_LayoutItem(item);
    MENU_LayoutItems(item->children, item->childCount);
    // Cleared only after the layout, because MENU_LayoutItem marks the new box only while the item
    // is visible.
    item->flags &= ~ITEM_VISIBLE;
    MENU_PostPointerMove();
}

void MENU_DragTo(int x, int y) {
    MenuItem* item = M().dragItem;
    if (!item) return;
    // Going from x 100 to 130 shifts the boxes of the item and all its children by 30; the
    // children's own positions are relative and stay as they are.
    int dx = x - item->posX, dy = y - item->posY;
    item->posX = int16_t(x), item->posY = int16_t(y);
    shift_boxes(item, dx, dy);
}

void MENU_EndDrag(int x, int y) {
    MenuState& m = M();
    MenuItem* item = m.dragItem;
    if (!item) return;
    // Any other x and y are taken relative to the old parent, which is linked again below.
    if (x == -1 && y == -1)
        item->posX = item->savedX, item->posY = item->savedY;
    else
        item->posX = int16_t(x), item->posY = int16_t(y);
    item->flags = (item->flags & ~ITEM_CAPTURED) | ITEM_VISIBLE | ITEM_HITTABLE;
    item->parent = m.dragParent;
    m.dragItem = nullptr;
    m.dragParent = nullptr;
    // The layout has to follow the relinking, because screen boxes are computed through the
    // parent.
    MENU_LayoutItem(item);
    MENU_LayoutItems(item->children, item->childCount);
    MENU_PostPointerMove();
    CURSOR_Enable();
    MENU_RepostPointerSoon();
}

MenuItem* MENU_GetDragItem() {
    return M().dragItem;
}
MenuItem* MENU_GetDragParent() {
    return M().dragParent;
}
void MENU_SetDragTarget(int32_t target) {
    M().dragTarget = target;
}
int32_t MENU_GetDragTarget() {
    return M().dragTarget;
}

// ---- The pointer ----

int MENU_PointerHandler(MenuEvent* event) {
    // Works on the event only while the cursor is enabled, and returns 0 on every path.
    if (!event || event->type != MENU_EVENT_POINTER || !CURSOR_IsEnabled()) return 0;
    MenuState& m = M();
    const int px = event->x, py = event->y;
    MenuItem* cur = m.current;
    switch (event->code) {
    case MENU_MOVE: {
        // A captured item gets each move as ITEM_DRAG, and the focus cannot pass to another item.
        if (cur && (cur->flags & ITEM_CAPTURED)) {
            if (cur->kindHandler) cur->kindHandler(cur, ITEM_DRAG);
            if (cur->actionHandler) cur->actionHandler(cur, ITEM_DRAG);
            return 0;
        }
        if (g_keyFocus && px == g_keyFocusX && py == g_keyFocusY && cur) return 0;
        g_keyFocus = false;
        MenuItem* hit = hit_test(px, py);
        // While bit 0 of the button state is set the focus stays put. An item left in another
        // state, say ITEM_PRESSED with no button down, is unfocused and focused again here even
        // though it is still the one hit.
        if (!(event->value & 1) && (hit != cur || (cur && cur->state != ITEM_FOCUSED))) {
            if (cur) {
                cur->state = ITEM_SELECTABLE;
                MENU_ShowHint(nullptr);
                if (!MENU_SendEvent(cur, ITEM_UNFOCUS)) MENU_RedrawItem(cur);
                m.current = nullptr;
            }
            if (hit && hit->state == ITEM_SELECTABLE) {
                m.current = hit;
                hit->state = ITEM_FOCUSED;
                CURSOR_SetKind(hit->cursorKind);
                MENU_ShowHint(hit->hint);
                cue(hit, CUE_FOCUS);
                log_focus(hit);
                if (!MENU_SendEvent(hit, ITEM_FOCUS)) MENU_RedrawItem(hit);
            } else if (!hit) {
                CURSOR_SetKind(CURSOR_POINTER);
            }
        }
        cur = m.current;
        if (cur && cur->state == ITEM_PRESSED) {
            if (cur->kindHandler && cur->kindHandler(cur, ITEM_DRAG)) return 0;
            // Moving off a pressed item lifts it but keeps it current, so coming back before the
            // release still activates it.
            if (!item_under(cur, px, py)) {
                cur->state = ITEM_FOCUSED;
                MENU_LayoutItem(cur);
            }
        }
        return 0;
    }
    case MENU_PRESS:
    case MENU_RELEASE:
        if (event->value == 1 && event->code == MENU_PRESS) {
            if (cur && item_under(cur, px, py)) {
                cue(cur, CUE_PRESS);
                cur->state = ITEM_PRESSED;
                if (!MENU_SendEvent(cur, ITEM_PRESS)) MENU_RedrawItem(cur);
            }
        } else if (event->value == 1) {
            if (cur && ((cur->flags & ITEM_CAPTURED) || item_under(cur, px, py))) {
                cue(cur, CUE_RELEASE);
                cur->state = ITEM_FOCUSED;
                if (FELOG_On()) {
                    char path[64];
                    MENU_ItemLevel(cur, path, sizeof path);
                    FELOG_Line("event %s %d", path, ITEM_ACTIVATED);
                }
                // Unlike MENU_SendEvent, the first nonzero answer ends the chain. m.current is
                // tested before cur is read again, because a handler may have closed the level and
                // freed the item. A handler that frees it must return nonzero, or the redraw below
                // would read freed memory.
                int r = cur->kindHandler ? cur->kindHandler(cur, ITEM_ACTIVATED) : 0;
                if (!r && m.current && cur->extraHandler) r = cur->extraHandler(cur, ITEM_ACTIVATED);
                if (!r && m.current && cur->actionHandler) r = cur->actionHandler(cur, ITEM_ACTIVATED);
                if (!r) MENU_RedrawItem(cur);
            } else {
                // The focus was held during the press, so a move is posted to let it catch up with
                // whatever is now under the pointer.
                int buttons = 0;
                MENU_LastPointer(&buttons, nullptr, nullptr);
                MENU_PostEvent(MENU_EVENT_POINTER, MENU_MOVE, buttons < 0 ? 0 : buttons, px, py);
            }
        } else if (event->value == 2 && cur && item_under(cur, px, py)) {
            bool press = event->code == MENU_PRESS;
            cue(cur, press ? CUE_RPRESS : CUE_RRELEASE);
            MENU_SendEvent(cur, press ? ITEM_RIGHTPRESS : ITEM_RIGHTRELEASE);
        }
        return 0;
    case MENU_REPEAT:
        // Only items flagged ITEM_AUTOREPEAT respond, each time with the press cue, and only while
        // the pointer is over them.
        if (cur && (cur->flags & ITEM_AUTOREPEAT) && item_under(cur, px, py)) {
            cue(cur, CUE_PRESS);
            cur->state = ITEM_PRESSED;
            if (!MENU_SendEvent(cur, ITEM_REPEAT)) MENU_RedrawItem(cur);
        }
        return 0;
    default:
        return 0;
    }
}
