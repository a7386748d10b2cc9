// The navigation bar: up to 13 entries, one per entry type, whose buttons
// glide in at the bottom right of a screen one after another.
#include "frontend/dialogs/dialogs.h"

#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "gfx/window/window.h"

namespace {

// A type's shapes start at NAV_FIRST + SET * type, so type 2 starts at 359: ten frames of entry
// animation from there, then ten of activation from 369. FREE marks an unused entry and must stay
// outside the range of types.
constexpr int FREE = 13, NAV_FIRST = 319, SET = 20, FRAMES = 10, TICKS = 2;
constexpr int BAR_X = 620, BAR_Y = 427, STEP = 40;
constexpr int NAV_KEY = 0x4E415642;

// The options and caption pointers are stored as given, so the caller's strings must live at least
// until NAV_Build hands them on. The button is null until then.
struct Entry {
    int type;
    MenuItemHandler handler;
    MenuItem* button;
    const char* const* options;
    int count;
    const char* caption;
    int hint;
};
struct Bar {
    Entry entries[NAV_TYPES];
    int used;
    MenuItem* bar;
    uint32_t start;
    int started;
};
Bar g_bar;

enum { N_ENTRY, N_IDLE, N_FOCUSED, N_ACTIVATION, N_COUNT };

// Ends a button's entry. Moving from ITEM_WAITING to ITEM_SELECTABLE lets the idle picture draw,
// since its mask names that state; a button in another state is left alone.
void entry_done(MenuElement* e, MenuItem* item) {
    if (!item || item->state != ITEM_WAITING) return;
    ELEM_SetMask(e, 0);
    item->state = ITEM_SELECTABLE;
    MENU_RedrawItem(item);
    MENU_PostPointerMove();
}

// Both animations draw under ITEM_WAITING, so the activation's mask is cleared first; otherwise
// the two would overlap when a button is replayed.
void play_entry(MenuItem* button) {
    MenuElement* e = button->elements;
    ELEM_SetMask(&e[N_ACTIVATION], 0);
    ELEM_SetMask(&e[N_ENTRY], ITEM_WAITING);
    ELEM_SetFrame(&e[N_ENTRY], 0);
    ELEM_StartAnimation(&e[N_ENTRY], 0);
    MENU_RedrawItem(button);
}

// Turns item input back on first, undoing the block set in nav_kind, so that the list or handler
// started here begins with input enabled.
void activation_done(MenuElement*, MenuItem* item) {
    if (!item) return;
    WIDGETS_ItemInput(1);
    // The button waits until a menu level closes over it. An entry with
    // options opens its list left of the button, its bottom 59 pixels above
    // the screen's; the choice goes to the entry's handler.
    if (item->childCount == 1 && item->children[0].kind == KIND_LDR) {
        LDR_OpenListAt(&item->children[0], item->x, WINDOW_defaultheight() - 59);
        return;
    }
    // The handler is looked up at this moment, through the type that make_button left in words[0].
    int type = item->words[0];
    MenuItemHandler handler = type >= 0 && type < NAV_TYPES ? g_bar.entries[type].handler : nullptr;
    if (handler) handler(item, ITEM_CHOSEN);
}

// Delays the choice: activation only starts the animation with item input off, and activation_done
// acts on the choice at its end. Returns 1 when it has taken the event, otherwise 0.
int nav_kind(MenuItem* item, int event) {
    if (event != ITEM_ACTIVATED || item->elementCount != N_COUNT) return 0;
    item->state = ITEM_WAITING;
    WIDGETS_ItemInput(0);
    MenuElement& a = item->elements[N_ACTIVATION];
    ELEM_SetMask(&a, ITEM_WAITING);
    ELEM_SetFrame(&a, 0);
    ELEM_StartAnimation(&a, 0);
    MENU_RedrawItem(item);
    return 1;
}

void make_button(MenuItem* b, const Entry& entry, int x) {
    ITEM_Init(b, x, 0, N_COUNT, nullptr);
    b->kind = KIND_BTN;
    b->soundSet = 9;
    // Waiting matches neither the idle nor the focused mask, so the button stays undrawn until
    // play_entry turns its entry animation on.
    b->state = ITEM_WAITING;
    b->words[0] = entry.type;
    b->kindHandler = nav_kind;
    ITEM_StoreHintId(b, entry.hint);
    if (b->elementCount != N_COUNT) return;
    int base = NAV_ShapeBase(entry.type);
    MenuElement* e = b->elements;
    ELEM_InitAnimation(&e[N_ENTRY], 0, 0, ALIGN_HCENTRE, 0, 0, FRAMES, 0, WIDGETS_Frames(base), TICKS, entry_done, b,
                       FE_AnimLevel, 255, 2);
    // This is also the last frame of the entry animation, so the change to idle shows no jump.
    if (SHAPE* idle = WIDGETS_Shape(base + FRAMES - 1))
        ELEM_InitPicture(&e[N_IDLE], ITEM_SELECTABLE, 1, ALIGN_HCENTRE, 0, 0, idle, 255, 2);
    else
        ELEM_InitBox(&e[N_IDLE], ITEM_SELECTABLE, 1, ALIGN_HCENTRE, 0, 0, 36, 36, 0xFF20A040u, 0);
    if (SHAPE* focused = WIDGETS_Shape(base + FRAMES))
        ELEM_InitPicture(&e[N_FOCUSED], ITEM_FOCUSED | ITEM_PRESSED, 0, ALIGN_HCENTRE, 0, 0, focused, 255, 2);
    else
        ELEM_InitBox(&e[N_FOCUSED], ITEM_FOCUSED | ITEM_PRESSED, 0, ALIGN_HCENTRE, 0, 0, 36, 36, 0xFFF0B000u, 0);
    ELEM_InitAnimation(&e[N_ACTIVATION], 0, 0, ALIGN_HCENTRE, 0, 0, FRAMES, 0, WIDGETS_Frames(base + FRAMES), TICKS,
                       activation_done, b, FE_AnimLevel, 255, 2);
    if (entry.count <= 0 || !entry.options) return;
    // If this allocation fails the button has no child, and activation_done calls the entry's
    // handler directly.
    b->children = MENU_AllocItems(1, 0);
    b->childCount = b->children ? 1 : 0;
    if (!b->children) return;
    b->children[0].parent = b;
    LDR_MakeListRecord(&b->children[0], entry.options, entry.count, entry.caption, entry.handler);
}

// Brings the buttons in: the bar's shape glides left 8 pixels a tick and
// every 5 ticks one more button plays its entry.
int bar_task(MenuTaskRecord*) {
    MenuItem* bar = g_bar.bar;
    if (!bar) return 0;
    uint32_t now = MENU_Now();
    // Zero means the clock has not started, so a first run at time 0 records 1 instead.
    if (!g_bar.start) g_bar.start = now ? now : 1;
    int dt = int(now - g_bar.start);
    if (bar->elementCount) {
        // x runs from 40 at the start through 0 at tick 5 to -40 at tick 10.
        bar->elements[0].x = int16_t(40 - 8 * dt);
        MENU_LayoutItem(bar);
    }
    // One button is due at tick 0 and three at tick 12; the loop catches up when runs come late.
    int due = dt / 5 + 1;
    while (g_bar.started < bar->childCount && g_bar.started < due) play_entry(&bar->children[g_bar.started++]);
    // The task removes itself once the last button has begun its entry; with no buttons that is on
    // the first run.
    if (g_bar.started >= bar->childCount) {
        if (bar->elementCount) ELEM_SetMask(&bar->elements[0], 0);
        MENU_LayoutItem(bar);
        MENU_RemoveTask(bar_task, NAV_KEY);
    }
    return 0;
}

} // namespace

int NAV_ShapeBase(int type) {
    // A type whose set is missing from the shape file draws with type 0's
    // rather than with empty entries.
    if (type < 0 || type >= NAV_TYPES) return NAV_FIRST;
    // Type 3 gives 379 and counts as loaded when shapes 388 (idle) and 389 (focused) are both
    // there.
    const int base = NAV_FIRST + SET * type;
    const bool loaded = WIDGETS_Shape(base + FRAMES - 1) && WIDGETS_Shape(base + FRAMES);
    return loaded ? base : NAV_FIRST;
}

MenuItem* NAV_ListRecord(int type) {
    MenuItem* b = NAV_Button(type);
    return b && b->childCount == 1 ? &b->children[0] : nullptr;
}

// Must run before the first entry is added: a zeroed g_bar holds type 0 in its entries, not FREE,
// so NAV_AddListEntry would not count them in used. The items are forgotten here, not freed.
void NAV_Reset() {
    MENU_RemoveTask(bar_task, NAV_KEY);
    for (int t = 0; t < NAV_TYPES; ++t) g_bar.entries[t] = Entry{FREE, nullptr, nullptr, nullptr, 0, nullptr, -1};
    g_bar.used = 0;
    g_bar.bar = nullptr;
    g_bar.start = 0;
    g_bar.started = 0;
}

void NAV_AddEntry(int type, MenuItemHandler handler, int hint) {
    NAV_AddListEntry(type, nullptr, 0, nullptr, handler, hint);
}

// Adding a type again replaces its entry without raising used; a type out of range is ignored.
void NAV_AddListEntry(int type, const char* const* options, int count, const char* caption, MenuItemHandler handler,
                      int hint) {
    if (type < 0 || type >= NAV_TYPES) return;
    Entry& e = g_bar.entries[type];
    if (e.type == FREE) ++g_bar.used;
    e = Entry{type, handler, nullptr, options, count, caption, hint};
}

// Lays the buttons out in type order, whatever order they were added in: types 2 and 5 land at x
// -40 and -80. The used count sizes the array, so it must equal the number of entries that are not
// FREE.
void NAV_Build(MenuItem* bar) {
    ITEM_Init(bar, BAR_X, BAR_Y, 1, nullptr);
    if (bar->elementCount)
        ELEM_InitPicture(&bar->elements[0], ELEM_ALWAYS, 0, ALIGN_HCENTRE, 40, 0, WIDGETS_Shape(NAV_FIRST), 255, 2);
    bar->children = MENU_AllocItems(g_bar.used, 0);
    bar->childCount = bar->children ? uint16_t(g_bar.used) : 0;
    int k = 0;
    for (int t = 0; t < NAV_TYPES && bar->children; ++t) {
        Entry& e = g_bar.entries[t];
        if (e.type == FREE) continue;
        MenuItem* b = &bar->children[k];
        b->parent = bar;
        make_button(b, e, -STEP * (k + 1));
        // The low byte of flags carries the button's index. It is written after make_button, which
        // initialises the item.
        b->flags = (b->flags & ~0xFFu) | uint32_t(k);
        e.button = b;
        ++k;
    }
    g_bar.bar = bar;
    g_bar.start = 0;
    g_bar.started = 0;
    MENU_AddTask(bar_task, NAV_KEY);
}

// Does nothing until bar_task has started the last button, then replays the entry of buttons left
// waiting by an activation. One whose entry is still running is not restarted.
void NAV_Replay() {
    MenuItem* bar = g_bar.bar;
    if (!bar || !bar->children || g_bar.started < bar->childCount) return;
    for (int n = 0; n < bar->childCount; ++n) {
        MenuItem* b = &bar->children[n];
        if (b->state == ITEM_WAITING && b->elementCount == N_COUNT && !(b->elements[N_ENTRY].flags & ELEM_RUNNING))
            play_entry(b);
    }
}

MenuItem* NAV_Button(int type) {
    return type >= 0 && type < NAV_TYPES ? g_bar.entries[type].button : nullptr;
}
