/*
 * Moves menu items by drag and drop, and runs drifting lines of text behind a screen. A drag is
 * held in the single g_drag: a press starts it, pointer moves tell targets of entering and
 * leaving, and a release asks the target, then lands the item there or at home, directly or
 * through a timed slide. Both ways end in finish, which reports to the target and then to the
 * item. The marquee is separate: up to eight run at once, each with a task that steps its lines by
 * elapsed ticks.
 */
#include "frontend/dialogs/dragdrop.h"

#include "frontend/menu/cursor.h"
#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int SLIDE_KEY = 0x534C4944, MARQUEE_KEY = 0x4D4D5120;

// There is one such record, so only one item can be dragged or sliding at a time.
struct Drag {
    MenuItem* item;
    MenuItem* over;   // the target under the item now
    MenuItem* landed; // where the last drop went
    int slideSteps;
    // The slide home or onto the target.
    int toX, toY, stepsLeft, divisor;
    // The tick at which the slide may take its next step.
    uint32_t next;
};
Drag g_drag{};
int g_parentX = 0, g_parentY = 0; // the origin of the dragged item's parent on screen

// While a popup is open only its items can be targets; the screen below it is left out.
MenuItem* level_items(int* count) {
    if (MENU_GetPopupDepth() > 0) {
        *count = MENU_GetPopupItemCount();
        return MENU_GetPopupItems();
    }
    *count = MENU_GetScreenItemCount();
    return MENU_GetScreenItems();
}

MenuItem* target_at(int x, int y) {
    int count = 0;
    MenuItem* items = level_items(&count);
    return DRG_FindTarget(items, count, x, y);
}

// Searches from the last item to the first and children before their parent, so the innermost
// match wins. A scrolled-out item hides its children as well, and the dragged item can't be its
// own target.
MenuItem* find(MenuItem* items, int count, int x, int y, int group) {
    for (int n = count - 1; items && n >= 0; --n) {
        MenuItem* it = &items[n];
        if (it->flags & ITEM_SCROLLEDOUT) continue;
        if (MenuItem* c = find(it->children, it->childCount, x, y, group)) return c;
        if (it == g_drag.item || !(it->flags & ITEM_DROPTARGET) || it->dropGroup != group) continue;
        // The right and bottom edges are outside: x = 100 with width 50 takes 100 to 149.
        if (x >= it->x && x < it->x + it->width && y >= it->y && y < it->y + it->height) return it;
    }
    return nullptr;
}

void log_drop(MenuItem* item, MenuItem* target) {
    if (!FELOG_On()) return;
    char a[64], b[64] = "-1";
    MENU_ItemLevel(item, a, sizeof a);
    if (target) MENU_ItemLevel(target, b, sizeof b);
    FELOG_Line("drop %s %s", a, b);
}

// The drag ends where the item landed: back in its parent, hit-testable.
void finish(MenuItem* item, MenuItem* target, int x, int y) {
    // Takes a position relative to the parent, not to the screen, which is why the callers
    // subtract the parent's origin.
    MENU_EndDrag(x, y);
    // Cleared before any event goes out, so the handlers below already find the drag over.
    g_drag.item = nullptr;
    g_drag.over = nullptr;
    g_drag.landed = target;
    CURSOR_SetKind(item->cursorKind);
    if (target) MENU_SendEvent(target, DRG_LANDED);
    log_drop(item, target);
    // Stored before the action handler runs, so that it can read where the item went; null means
    // it went home.
    item->links[2] = target;
    if (item->actionHandler) item->actionHandler(item, DRG_DONE);
}

int slide_task(MenuTaskRecord*) {
    MenuItem* item = g_drag.item;
    if (!item) {
        MENU_RemoveTask(slide_task, SLIDE_KEY);
        return 0;
    }
    uint32_t now = MENU_Now();
    // The signed difference keeps the comparison right when the tick counter wraps.
    if (int32_t(now - g_drag.next) < 0) return 0;
    g_drag.next = now + 2;
    if (g_drag.stepsLeft > 0) {
        // Each step covers its share of the way that is left.
        int dx = (g_drag.toX - item->posX) / g_drag.divisor, dy = (g_drag.toY - item->posY) / g_drag.divisor;
        MENU_DragTo(item->posX + dx, item->posY + dy);
        --g_drag.stepsLeft;
        ++g_drag.slideSteps;
        return 0;
    }
    // The steps stop short of the goal; finish then puts the item exactly on it. Input, switched
    // off when the slide began, comes back first.
    MENU_RemoveTask(slide_task, SLIDE_KEY);
    WIDGETS_ItemInput(1);
    finish(item, g_drag.landed, g_drag.toX - g_parentX, g_drag.toY - g_parentY);
    return 0;
}

// Decides where a dropped item goes. A target that answers DRG_ASK with anything but 0 refuses,
// and the item then goes home as if there were no target.
void release(MenuItem* item, int px, int py) {
    MenuItem* target = target_at(px, py);
    if (g_drag.over && g_drag.over != target) MENU_SendEvent(g_drag.over, DRG_LEAVE);
    bool refused = !target || MENU_SendEvent(target, DRG_ASK);
    if (refused) target = nullptr;
    // Landing, on screen: home, or the target's drop point.
    int toX = item->dragWords[0] + g_parentX, toY = item->dragWords[1] + g_parentY;
    if (target) {
        int at[2] = {0, 0};
        MENU_GetAbsoluteOffset(target, at);
        toX = at[0] + target->dragWords[0], toY = at[1] + target->dragWords[1];
    }
    g_drag.slideSteps = 0;
    g_drag.landed = target;
    g_drag.toX = toX, g_drag.toY = toY;
    int distance = int(std::lround(std::hypot(double(toX - item->posX), double(toY - item->posY))));
    if ((item->flags & ITEM_SLIDEBACK) && distance >= 20) {
        int steps = distance / 20;
        // A way of 100 gives 5 steps, each a sixth of what is left: 16, 14, 11, 9, 8, leaving 42
        // for the final jump. Past 10 steps, as with 300, it is 9 steps of a fifth each.
        g_drag.divisor = steps > 10 ? 5 : steps + 1;
        g_drag.stepsLeft = steps > 10 ? 9 : steps;
        g_drag.next = MENU_Now();
        // No other item may be picked up while this one slides, since g_drag is still in use.
        WIDGETS_ItemInput(0);
        MENU_AddTask(slide_task, SLIDE_KEY);
        return;
    }
    finish(item, target, toX - g_parentX, toY - g_parentY);
}

int drag_kind(MenuItem* item, int event) {
    int buttons = 0, px = 0, py = 0;
    MENU_ReadPointer(&buttons, &px, &py);
    if (event == ITEM_PRESS) {
        // A drag still open is closed before the new one overwrites its state.
        if (g_drag.item) MENU_EndDrag(-1, -1);
        if (MenuItem* t = target_at(px, py)) MENU_SendEvent(t, DRG_TAKEN);
        item->dragWords[0] = item->posX, item->dragWords[1] = item->posY;
        int origin[2] = {0, 0};
        MENU_GetAbsoluteOffset(item, origin);
        // The item's place on screen less its place in the parent gives the parent's origin,
        // needed to turn screen positions back into the parent's.
        g_parentX = origin[0] - item->posX, g_parentY = origin[1] - item->posY;
        // Keeps the spot that was grabbed under the pointer: grabbed at 112 with the item at 100,
        // the offset is 12, and the item follows at pointer - 12.
        if (item->flags & ITEM_KEEPGRAB)
            item->dragWords[2] = int16_t(px - origin[0]), item->dragWords[3] = int16_t(py - origin[1]);
        g_drag.item = item;
        g_drag.over = nullptr;
        MENU_BeginDrag(item, px - item->dragWords[2], py - item->dragWords[3]);
        item->flags |= ITEM_VISIBLE; // drawn while it follows the pointer
        MENU_LayoutItem(item);
        CURSOR_SetKind(3);
        return 1;
    }
    if (g_drag.item != item) return 0;
    if (event == ITEM_DRAG) {
        MENU_DragTo(px - item->dragWords[2], py - item->dragWords[3]);
        MenuItem* t = target_at(px, py);
        // Events go out only when the target changes, not on every move. If the one being left
        // answers non-zero, the new one gets no DRG_ENTER.
        if (t != g_drag.over) {
            int answer = g_drag.over ? MENU_SendEvent(g_drag.over, DRG_LEAVE) : 0;
            if (!answer && t) MENU_SendEvent(t, DRG_ENTER);
            g_drag.over = t;
        }
        return 1;
    }
    if (event == ITEM_ACTIVATED) {
        release(item, px, py);
        return 1;
    }
    return 0;
}

// ---- The marquee ----

struct Line {
    // The tick up to which this line's movement has been accounted for.
    uint32_t last;
    // From 1 to 4; a larger number is slower.
    int ticksPerPixel;
};
// The one-element array at the end is extended by the size of the allocation, so it must stay the
// last member.
struct Marquee {
    int lines, width, height, running;
    Line line[1];
};
Marquee* marquee_of(const MenuItem* item) {
    return item && item->kind == KIND_MMQ ? static_cast<Marquee*>(item->userData) : nullptr;
}
// A marquee's slot is also the offset of its task key, which is how the task finds its item.
MenuItem* g_marquees[8];

// Starts a line just past the right edge at a random height; a text taller than the box gets y =
// 0.
void new_place(MenuElement& e, int width, int height) {
    e.x = int16_t(width);
    e.y = int16_t(MATH_frand() * float(std::max(height - e.height, 0)));
}

int marquee_task(MenuTaskRecord* record) {
    int slot = record->key - MARQUEE_KEY;
    MenuItem* item = slot >= 0 && slot < 8 ? g_marquees[slot] : nullptr;
    Marquee* m = marquee_of(item);
    if (!m || !item->children) return 0;
    MenuItem* text = &item->children[0];
    uint32_t now = MENU_Now();
    bool moved = false;
    for (int n = 0; n < m->lines; ++n) {
        Line& l = m->line[n];
        // Moves whole pixels only and carries the rest over: 10 ticks at 3 per pixel move 3 pixels
        // and advance last by 9, leaving 1 tick for next time.
        int steps = int(now - l.last) / std::max(l.ticksPerPixel, 1);
        if (steps <= 0) continue;
        l.last += uint32_t(steps * l.ticksPerPixel);
        // Element 0 opens the clip area, so line n is element n + 1.
        MenuElement& e = text->elements[n + 1];
        e.x = int16_t(e.x - steps);
        if (e.x + e.width < 0) {
            new_place(e, m->width, m->height);
            // The remainder keeps the speed within 1 to 4 even if the random number comes out as
            // exactly 1.
            l.ticksPerPixel = 1 + int(MATH_frand() * 4.0f) % 4;
        }
        moved = true;
    }
    if (moved) MENU_LayoutItem(item);
    return 0;
}

// Stops first, because MMQ_Stop needs the user data to see that the marquee is running and to
// remove its task.
void marquee_free(MenuItem* item) {
    MMQ_Stop(item);
    if (item->userData) MEM_free(item->userData);
    item->userData = nullptr;
}

} // namespace

void DRG_MakeDraggable(MenuItem* item, int group, int grabX, int grabY) {
    item->kind = KIND_DRG;
    item->cursorKind = 2;
    item->dropGroup = uint8_t(group);
    item->kindHandler = drag_kind;
    item->flags = (item->flags | ITEM_DRAGGABLE | ITEM_SLIDEBACK) & ~ITEM_CAPTURED;
    item->dragWords[2] = int16_t(grabX), item->dragWords[3] = int16_t(grabY);
    // A grab offset of 0, 0 means none was chosen, so each press records its own.
    if (grabX == 0 && grabY == 0) item->flags |= ITEM_KEEPGRAB;
}

void DRG_MakeTarget(MenuItem* item, int group, int dropX, int dropY) {
    item->dropGroup = uint8_t(group);
    item->flags = (item->flags | ITEM_DROPTARGET) & ~ITEM_SCROLLEDOUT;
    item->dragWords[0] = int16_t(dropX), item->dragWords[1] = int16_t(dropY);
}

MenuItem* DRG_FindTarget(MenuItem* items, int count, int x, int y) {
    MenuItem* dragged = g_drag.item;
    return find(items, count, x, y, dragged ? dragged->dropGroup : 0);
}

// Null after a drop that was refused or hit no target.
MenuItem* DRG_LastTarget() {
    return g_drag.landed;
}

int DRG_LastSlideSteps() {
    return g_drag.slideSteps;
}

void MMQ_Make(MenuItem* item, const char* text, int x, int y, int width, int height, int lines) {
    ITEM_Init(item, x, y, 1, nullptr);
    item->kind = KIND_MMQ;
    item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    item->destroy = marquee_free;
    lines = std::max(lines, 1);
    if (item->elementCount) ELEM_InitBox(&item->elements[0], ELEM_ALWAYS, 0, 0, 0, 0, width, height, 0, 0);
    auto* m = static_cast<Marquee*>(MEM_alloc("MULTIMARQINFO", int(sizeof(Marquee) + sizeof(Line) * size_t(lines)), 0));
    item->userData = m;
    item->children = MENU_AllocItems(1, 0);
    if (!m || !item->children) return;
    m->lines = lines, m->width = width, m->height = height, m->running = 0;
    item->childCount = 1;
    MenuItem* child = &item->children[0];
    child->parent = item;
    // Two elements more than lines, for the clip's begin and end around them.
    ITEM_Init(child, 0, 0, lines + 2, nullptr);
    child->kind = KIND_MMQ;
    child->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    if (!child->elements) return;
    ELEM_InitClipBegin(&child->elements[0], 0, 0, 0, 0, width, height);
    uint32_t now = MENU_Now();
    for (int n = 0; n < lines; ++n) {
        // The first two lines use font 1, the next two font 2, the rest font 3.
        int font = n < 2 ? 1 : n < 4 ? 2 : 3;
        // An alpha from 64 to 191, so the lines differ in strength but none is solid.
        uint32_t alpha = 64 + uint32_t(MATH_frand() * 128.0f) % 128;
        MenuElement& e = child->elements[n + 1];
        ELEM_InitText(&e, ELEM_ALWAYS, 0, 0, 0, 0, text, font, alpha << 24 | 0x8A94C4u, 0, 0);
        int w = 0, h = 0;
        FE_MeasureText(font, &w, &h, text);
        e.width = int16_t(w), e.height = int16_t(h);
        // Starts with the left end somewhere between width - w and width, so the lines don't all
        // enter together.
        e.x = int16_t(float(width) - MATH_frand() * float(w));
        e.y = int16_t(MATH_frand() * float(std::max(height - h, 0)));
        m->line[n] = Line{now, 1 + int(MATH_frand() * 4.0f) % 4};
    }
    ELEM_InitClipEnd(&child->elements[lines + 1]);
    MMQ_Start(item);
}

// Does nothing if already running. With all eight slots taken the marquee stays still and not
// marked as running, so a later call can try again.
void MMQ_Start(MenuItem* item) {
    Marquee* m = marquee_of(item);
    if (!m || m->running) return;
    for (int slot = 0; slot < 8; ++slot) {
        if (g_marquees[slot]) continue;
        g_marquees[slot] = item;
        m->running = 1;
        MENU_AddTask(marquee_task, MARQUEE_KEY + slot);
        return;
    }
}

void MMQ_Stop(MenuItem* item) {
    Marquee* m = marquee_of(item);
    if (!m || !m->running) return;
    for (int slot = 0; slot < 8; ++slot)
        if (g_marquees[slot] == item) {
            MENU_RemoveTask(marquee_task, MARQUEE_KEY + slot);
            g_marquees[slot] = nullptr;
        }
    m->running = 0;
}

// The line must be from 0 to the line count less 1, on a marquee whose child was built; neither is
// checked here.
void MMQ_LinePosition(const MenuItem* item, int line, int* x, int* y) {
    const MenuElement& e = item->children[0].elements[line + 1];
    *x = e.x, *y = e.y;
}
