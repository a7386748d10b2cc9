// The two sides' menu state and the input that reaches it: mouse events and
// menu commands from the controller layer, pointer and command focus,
// navigation along the items' links, side callbacks, popups and the screen
// lifecycle.
#include "arena/camera/camman.h"
#include "arena/replay/replay.h"
#include "engine/texpage/texpage.h"
#include "frontend/grover/grover.h"
#include "frontend/grover/state.h"
#include "frontend/ingame/ingame.h"
#include "frontend/menu/cursor.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/services.h"
#include "shell/ctrl/ctrl.h"
#include "shell/tick/tick.h"
#include "sys/graph/graph.h"
#include "sys/mouse/mouse.h"
#include "sys/timer/timer.h"

#include <cassert>
#include <cstring>

// The sides are not symmetrical. Side 0 holds the input handler for both, the popups and two
// focuses, one for the pointer and one for commands; side 1 keeps its command focus in
// pointerItem.
GMSideMenu gGMSides[2];
GMKitState gGMKit;
GMCursorState gGMCursor;

// ---- The pointer sprite over the match ----

namespace {
CCursor* g_matchCursor = nullptr;

// The kit's pointer, while it shows one.
int kit_pointer(int* x, int* y) {
    if (!gGMCursor.visible) return 0;
    *x = gGMCursor.x, *y = gGMCursor.y;
    return 1;
}
} // namespace

CCursor* FE_CreateCursor(SHAPEFILE* shapes, int shape) {
    if (!shapes) return nullptr;
    CCursor* c = new CCursor;
    c->Load(shapes, shape);
    // A load that leaves no shape group counts as a failure, and the half-made cursor is deleted,
    // so callers get either a usable cursor or null.
    if (!c->m_group) {
        delete c;
        return nullptr;
    }
    // The pages hold the shapes now; the caller frees the file.
    c->m_group->DropFiles();
    c->SetPointerSource(kit_pointer);
    return c;
}

void FE_SetCursorShape(CCursor* cursor, int shape) {
    if (cursor) cursor->SetShape(shape);
}

void FE_DestroyCursor(CCursor* cursor) {
    // The match pointer is dropped with the cursor it names, or FE_DrawMatchCursor would go on
    // using a deleted object.
    if (cursor == g_matchCursor) g_matchCursor = nullptr;
    delete cursor;
}

void FE_SetMatchCursor(CCursor* cursor) {
    g_matchCursor = cursor;
}

CCursor* FE_MatchCursor() {
    return g_matchCursor;
}

void FE_DrawMatchCursor(int screenWidth, int screenHeight) {
    CCursor* c = g_matchCursor;
    if (!c) return;
    c->SetScreenSize(screenWidth, screenHeight);
    c->Update();
    if (!c->m_visible) return;
    // The panels bound their pages behind the page manager's back.
    gTexPageManager.MarkStale();
    c->Draw(0, 0);
}

namespace {

int read_mouse(int* buttons, int* x, int* y) {
    return CURSOR_ReadPointer(buttons, x, y);
}
void move_mouse(int x, int y) {
    MOUSE_setstate(3, x);
    MOUSE_setstate(4, y);
}
void play_cue(int cue) {
    FE_PlayCue(cue);
}

uint32_t now() {
    return TIMER_getticks();
}

// Runs the kit's callback-list work; a side callback that re-enters it is a
// fault of that callback.
struct Busy {
    Busy() {
        // The flag covers adding and removing entries, not the running of callbacks in GMUpdate,
        // so a running callback may still change the lists.
        assert(!gGMKit.busy && "a side callback re-entered the callback lists");
        gGMKit.busy = true;
    }
    ~Busy() { gGMKit.busy = false; }
};

void cue(const MenuItem* item, int what) {
    // The second argument picks the moment: 0 for gaining focus by navigation, 1 for a press and 2
    // for a release. A negative cue means silence.
    const int c = MENU_SoundSetCue(item->soundSet, what);
    if (c >= 0 && gGMEnv.playSound) gGMEnv.playSound(c);
}

// Both handlers see the event even if the first one took it, since the results are joined only
// afterwards. GMNavigate is stricter and stops at the first taker.
int both(MenuItem* item, int event) {
    int r = item->kindHandler ? item->kindHandler(item, event) : 0;
    int u = item->actionHandler ? item->actionHandler(item, event) : 0;
    return r | u;
}

// Both handlers; marks the item dirty when neither handled the event.
void send_marked(MenuItem* item, int event) {
    // The item is touched again after its handlers return 0, so a handler that returns 0 must not
    // have freed it. The line menu's buttons return 0 and therefore leave the freeing to a side
    // callback.
    if (!both(item, event)) GMMarkDirty(item);
}

bool other_has_screen(int side) {
    return gGMSides[1 - side].levels[0].children != nullptr;
}

void show_cursor(int on) {
    gGMCursor.visible = on;
    if (FELOG_On()) FELOG_Line("gm pointer %d", on);
}

bool g_visiting = false;

void alt_event(int x, int y, int event) {
    MenuItem* item = gGMSides[0].pointerItem;
    if (!item) return;
    gGMKit.eventX = x, gGMKit.eventY = y;
    // The event goes out only while the pointer is still over the item; if neither handler takes
    // it, sound 2 plays instead.
    if (GMHitTestItem(item) && !both(item, event) && gGMEnv.playSound) gGMEnv.playSound(2);
}

} // namespace

// Mouse and sound are reached through this table. Its entries can be replaced, and the code here
// tests them for null before each call.
GMEnvironment gGMEnv{read_mouse, move_mouse, play_cue};

// ---- Set-up ----

void GMEnableInput() {
    gGMKit.inputEnabled = 1;
    // Input starts in command mode. The pointer appears with the first mouse activity that
    // GMUpdate sees.
    gGMKit.pointerMode = 0;
    gGMKit.pointerHidden = 0;
    gGMKit.captured = 0;
    gGMKit.idleTimeout = 0;
    gGMKit.watcher = nullptr;
    gGMKit.centreX = 320;
    gGMKit.centreY = 240;
    gGMKit.lastActivity = now();
}

void GMDisableInput() {
    gGMKit.inputEnabled = gGMKit.pointerMode = gGMKit.captured = gGMKit.pointerHidden = 0;
    gGMKit.idleTimeout = 0;
    gGMKit.watcher = nullptr;
    gGMCursor.visible = 0;
}

// ---- Screens ----

void GMOpenScreen(MenuItem* items, int count, int side) {
    GMSideMenu& s = gGMSides[side];
    // The levels are wiped without freeing what they held, so the side's earlier screen has to
    // pass through GMFreeScreen first.
    std::memset(static_cast<void*>(s.levels), 0, sizeof s.levels);
    s.popupDepth = 0;
    // Level 0 is a root made here, not one of the caller's items; the screen hangs below it as its
    // children.
    s.levels[0].flags = GMF_VISIBLE | GMF_ENABLED | (side ? uint32_t(GMF_SIDE1) : 0u);
    s.levels[0].children = items;
    s.levels[0].childCount = uint16_t(count);
    s.pointerItem = s.commandFocus = nullptr;
    gGMSides[0].inputHandler = GMInputHandler;
    // Both sides' commands arrive through one queue, so it is flushed only if the other side has
    // no screen whose input would be lost.
    if (!other_has_screen(side)) CTRL_FlushMenuInput();
    // In pointer mode a move is queued at the present position, so an item that opens under a
    // resting mouse gets the focus.
    if (gGMKit.pointerMode) GMRefreshPointer();
}

void GMSetPanel(int side, int panel) {
    gGMSides[side].panel = panel;
}
int GMGetPanel(int side) {
    return gGMSides[side].panel;
}
MenuItem* GMGetScreenItems(int side) {
    return gGMSides[side].levels[0].children;
}
int GMGetScreenCount(int side) {
    return gGMSides[side].levels[0].childCount;
}

void GMSetCloseHandler(GMCallback handler, const MenuTaskRecord* context) {
    // The side comes from the context: value3 of 1 means side 1, and no context or another value
    // means side 0. Installing a handler also cancels a close already requested.
    const int side = context && context->value3 == 1 ? 1 : 0;
    GMSideMenu& s = gGMSides[side];
    s.closeHandler = handler;
    s.closeRequested = 0;
    s.closeContext = context ? *context : MenuTaskRecord{};
}

void GMRequestClose(int side) {
    gGMSides[side].closeRequested = 1;
}

void GMSetFollowUp(GMCallback function, int value1, int value2, int value3, int side) {
    GMSideMenu& s = gGMSides[side];
    s.followUp = function;
    // The record's value3 carries the side, which is where the follow-up functions look for it. A
    // side holds one follow-up, and a new one replaces the old.
    s.followUpData = MenuTaskRecord{value1, value2, value3, side};
}

void GMRequestFollowUp(int side) {
    if (gGMSides[side].followUp) gGMSides[side].followUpRequested = 1;
}

void GMCloseScreen(int side) {
    GMSideMenu& s = gGMSides[side];
    if (!s.levels[0].children) return;
    // This closes the panel but leaves the items alone. They are freed by GMFreeScreen, which the
    // panel callbacks call on GROVER_GONE.
    if (s.panel >= 0) GROVER_ClosePanel(s.panel);
    if (!other_has_screen(side)) {
        GMClearInputHandler(GMInputHandler);
        CTRL_FlushMenuInput();
    }
}

void GMFreeScreen(int side) {
    GMSideMenu& s = gGMSides[side];
    if (!s.levels[0].children) return;
    // Level 0's children are the screen; the popups' levels hold their own.
    for (int i = s.popupDepth; i >= 0; --i) {
        MenuItem& level = s.levels[i];
        if (level.children) GMFreeItems(level.children, level.childCount);
        level.children = nullptr;
        level.childCount = 0;
    }
    s.popupDepth = 0;
    GMSetFocus(nullptr, side);
    s.levels[0].children = nullptr;
    s.levels[0].childCount = 0;
    // A negative panel means none, which GMCloseScreen and GMClosePanel test before closing.
    s.panel = -1;
}

// Other codes are ignored. The old screen is freed before the next one is asked for, because
// opening a screen overwrites the side's levels.
void GMFreeScreenPanel0(int code) {
    if (code != GROVER_GONE) return;
    GMFreeScreen(0);
    GMNextScreenGone(0);
}
void GMFreeScreenPanel1(int code) {
    if (code != GROVER_GONE) return;
    GMFreeScreen(1);
    GMNextScreenGone(1);
}

void GMSetInputHandler(GMInputFn handler) {
    gGMSides[0].inputHandler = handler;
}
void GMClearInputHandler(GMInputFn handler) {
    // The handler is removed only if it is still the one named, so one that another caller has
    // installed since then stays in place.
    if (gGMSides[0].inputHandler == handler) gGMSides[0].inputHandler = nullptr;
}

// ---- Focus ----

void GMSetFocus(MenuItem* item, int side) {
    GMSideMenu& s = gGMSides[side];
    if (s.pointerItem) s.pointerItem->state = GMS_NORMAL;
    // Side 0 moves both focuses to the item, so pointer and commands start from the same place.
    // Side 1 uses pointerItem alone. States change here, but the items' handlers receive no focus
    // events.
    if (side == 0) {
        if (s.commandFocus) s.commandFocus->state = GMS_NORMAL;
        s.commandFocus = item;
    } else {
        s.commandFocus = nullptr;
    }
    s.pointerItem = item;
    if (item) item->state = GMS_FOCUSED;
    GMLogFocus(side, item);
}

void GMSetCommandFocus(MenuItem* item, int side) {
    GMSideMenu& s = gGMSides[side];
    // The old item loses its highlight, but the new item's state is left to the caller.
    if (s.commandFocus) s.commandFocus->state = GMS_NORMAL;
    s.commandFocus = item;
}

int GMIsPointerMode() {
    return gGMKit.inputEnabled && gGMKit.pointerMode;
}

// ---- Side callbacks ----

void GMAddSideCallbackEx(int side, GMCallback function, int key, int value1, int value2, int value3) {
    if (!function || side < 0 || side > 1) return;
    Busy busy;
    GMSideMenu& s = gGMSides[side];
    // A used last slot counts as a full list, even with holes before it, and the new callback is
    // dropped without notice.
    if (s.callbacks[GM_CALLBACKS - 1]) return;
    int last = -1;
    for (int i = 0; i < GM_CALLBACKS; ++i) {
        if (!s.callbacks[i]) continue;
        // A callback is known by its function and key together. Adding the pair again changes
        // nothing, so the values of the first call stay.
        if (s.callbacks[i] == function && s.callbackData[i].key == key) return;
        last = i;
    }
    // New entries go behind the last used slot to keep the order: with slots 0 and 2 in use the
    // next is 3, and slot 1 stays empty until the lists are compacted.
    s.callbacks[last + 1] = function;
    s.callbackData[last + 1] = MenuTaskRecord{key, value1, value2, value3};
}

void GMAddSideCallback(GMCallback function, int key, int value1, int value2, int side) {
    GMAddSideCallbackEx(side, function, key, value1, value2, side);
}

void GMRemoveSideCallback(int side, GMCallback function, int key) {
    if (side < 0 || side > 1) return;
    Busy busy;
    GMSideMenu& s = gGMSides[side];
    for (int i = 0; i < GM_CALLBACKS; ++i)
        if (s.callbacks[i] == function && s.callbackData[i].key == key) {
            // The slot is emptied but nothing moves up, so a callback can remove itself while
            // GMUpdate is walking the list by index.
            s.callbacks[i] = nullptr;
            return;
        }
}

void GMRemoveSideCallbacks(int side, GMCallback function) {
    if (side < 0 || side > 1) return;
    Busy busy;
    GMSideMenu& s = gGMSides[side];
    for (int i = 0; i < GM_CALLBACKS; ++i)
        if (s.callbacks[i] == function) s.callbacks[i] = nullptr;
}

// Closes the gaps without changing the order: A, empty, B becomes A, B. The data moves with its
// function, since both are found by the same index.
void GMCompactSideCallbacks() {
    for (GMSideMenu& s : gGMSides) {
        int to = 0;
        for (int i = 0; i < GM_CALLBACKS; ++i) {
            if (!s.callbacks[i]) continue;
            if (i != to) {
                s.callbacks[to] = s.callbacks[i];
                s.callbackData[to] = s.callbackData[i];
                s.callbacks[i] = nullptr;
            }
            ++to;
        }
    }
}

// ---- Pointer ----

int GMGetPointer(int* x, int* y) {
    if (!gGMKit.inputEnabled || !gGMKit.pointerMode || gGMKit.pointerHidden) return 0;
    // During capture the mouse is held at the centre point, so the last noted position is given
    // instead of the device's.
    if (gGMKit.captured) {
        *x = gGMKit.lastX, *y = gGMKit.lastY;
        return 1;
    }
    int buttons = 0;
    if (!gGMEnv.readMouse || !gGMEnv.readMouse(&buttons, x, y)) return 0;
    return 1;
}

int GMGetEventPointer(int* x, int* y) {
    // The event position is in the panel's own coordinates, unlike GMGetPointer's, because
    // GMInputHandler converts it before passing it on.
    if (!GMIsPointerMode()) return 0;
    *x = gGMKit.eventX, *y = gGMKit.eventY;
    return 1;
}

void GMRefreshPointer() {
    int buttons = 0, x = gGMKit.lastX, y = gGMKit.lastY;
    if (gGMEnv.readMouse) gGMEnv.readMouse(&buttons, &x, &y);
    // Code 56 is a pointer move. It is queued rather than handled here, so the hit test runs when
    // GMUpdate next empties the mouse queue.
    CTRL_PushMouseEvent(56, 0, x, y);
}

void GMBeginCapture() {
    if (!GMIsPointerMode() || gGMKit.captured) return;
    gGMKit.motionX = gGMKit.motionY = 0;
    gGMKit.captured = 1;
    // The present position becomes the centre against which GMUpdate measures motion.
    gGMKit.centreX = gGMKit.lastX, gGMKit.centreY = gGMKit.lastY;
    if (gGMEnv.moveMouse) gGMEnv.moveMouse(gGMKit.centreX, gGMKit.centreY);
}

void GMEndCapture() {
    if (!gGMKit.captured) return;
    gGMKit.captured = 0;
    if (gGMEnv.moveMouse) gGMEnv.moveMouse(gGMKit.lastX, gGMKit.lastY);
}

int GMGetCaptureMotion(int* dx, int* dy) {
    if (!gGMKit.captured) {
        *dx = *dy = 0;
        return 0;
    }
    *dx = gGMKit.motionX, *dy = gGMKit.motionY;
    // Reading empties the sums, so each stretch of motion is handed out once.
    gGMKit.motionX = gGMKit.motionY = 0;
    return 1;
}

void GMSetIdleTimeout(int milliseconds) {
    const int freq = TIMER_getfrequency() > 0 ? TIMER_getfrequency() : 120;
    // Converts to timer ticks, in 64 bits so that a long time does not overflow: 5000 ms at 120
    // ticks a second is 600. A result of 0 or less turns the idle hiding off.
    gGMKit.idleTimeout = int(int64_t(milliseconds) * freq / 1000);
}

void GMSetPointerWatcher(GMWatcher watcher) {
    if (gGMKit.captured) return;
    gGMKit.watcher = watcher;
}

void GMHidePointer() {
    if (gGMKit.pointerHidden || gGMKit.captured) return;
    // Hiding is kept apart from pointer mode: the mode stays on, and the next activity brings the
    // pointer back. The watcher gets 0 on hiding and 1 on return.
    gGMKit.pointerHidden = 1;
    if (gGMKit.pointerMode) show_cursor(0);
    if (gGMKit.watcher) gGMKit.watcher(0);
}

// Returns 1 when the activity woke a hidden pointer. GMUpdate then swallows that input, so waking
// the pointer does not also press or move something.
int GMNoteActivity() {
    gGMKit.lastActivity = now();
    if (!gGMKit.pointerHidden) return 0;
    gGMKit.pointerHidden = 0;
    if (gGMKit.pointerMode) show_cursor(1);
    if (gGMKit.watcher) gGMKit.watcher(1);
    return 1;
}

// ---- Popups ----

int GMPushPopup(MenuItem* items, int count, MenuItem* focus, int value, MenuCloseCallback close) {
    GMSideMenu& s = gGMSides[0];
    if (!items || s.popupDepth >= GM_MAXPOPUPS) return 0;
    // The command focus is noted before GMSetFocus replaces it, so GMPopPopup can give it back.
    MenuItem* saved = s.commandFocus;
    ++s.popupDepth;
    MenuItem& level = s.levels[s.popupDepth];
    std::memset(static_cast<void*>(&level), 0, sizeof level);
    level.children = items;
    level.childCount = uint16_t(count);
    level.flags = GMF_VISIBLE | GMF_ENABLED | GMF_LEVEL;
    // The level below is disabled while the popup is up; GMPopPopup enables it again.
    s.levels[s.popupDepth - 1].flags &= ~GMF_ENABLED;
    level.savedCurrent = saved;
    level.data = value;
    level.close = close;
    GMSetFocus(focus, 0);
    if (focus) focus->state = GMS_FOCUSED;
    if (saved && saved != focus) saved->state = GMS_NORMAL;
    GMMarkDirtyTree(items, count);
    return 0;
}

// Has the form of a side callback, so it can be queued and take itself off the list by its key.
// The close function is called twice: with value3 of 0 while the popup's items still exist, and
// with 1 after they are freed and the focus is back.
void GMPopPopup(MenuTaskRecord* data) {
    GMSideMenu& s = gGMSides[0];
    if (s.popupDepth <= 0) return;
    MenuItem& level = s.levels[s.popupDepth];
    MenuTaskRecord record = data ? *data : MenuTaskRecord{};
    record.value3 = 0;
    if (level.close) level.close(level.data, &record);
    // These are copied out because the level is cleared before the second call, which may then
    // push a new popup into the same level.
    MenuCloseCallback close = level.close;
    const int32_t value = level.data;
    MenuItem* saved = level.savedCurrent;
    --s.popupDepth;
    GMSetFocus(saved, 0);
    if (level.children) GMFreeItems(level.children, level.childCount);
    level.children = nullptr;
    level.childCount = 0;
    level.flags &= ~(GMF_VISIBLE | GMF_ENABLED | GMF_LEVEL);
    MenuItem& below = s.levels[s.popupDepth];
    if (below.children) below.flags |= GMF_VISIBLE | GMF_ENABLED;
    level.savedCurrent = nullptr;
    level.data = 0;
    level.close = nullptr;
    GMRemoveSideCallback(0, GMPopPopup, data ? data->key : 0);
    GMMarkDirtyTree(s.levels, s.popupDepth + 1);
    record.value3 = 1;
    if (close) close(value, &record);
    GMRefreshPointer();
}

// ---- Events ----

int GMSendEvent(MenuItem* item, int event) {
    if (!item) return 0;
    return both(item, event);
}

MenuItem* GMNavigate(MenuItem* item, int direction) {
    if (!item || direction < 0 || direction > 3) return nullptr;
    // The direction is offered to the item as an event first; an item that uses it itself keeps
    // the focus, and null is returned.
    if (item->kindHandler && item->kindHandler(item, direction)) return nullptr;
    if (item->actionHandler && item->actionHandler(item, direction)) return nullptr;
    // Skips disabled neighbours along the same direction; a lap of disabled
    // items ends where it started.
    MenuItem* target = item->links[direction];
    // From A, with B disabled and C enabled beyond it, the target is C. Coming back to A or to the
    // first neighbour ends the search without a move.
    for (MenuItem* start = target; target && !(target->flags & GMF_ENABLED);) {
        target = target->links[direction];
        if (target == start || target == item) target = nullptr;
    }
    if (!target || target == item) return nullptr;
    cue(target, 0);
    item->state = GMS_NORMAL;
    // The old item hears of its loss before the new one hears of its gain. Storing the returned
    // item as the focus is up to the caller.
    send_marked(item, GME_UNFOCUS);
    target->state = GMS_FOCUSED;
    send_marked(target, GME_FOCUS);
    return target;
}

void GMCommandPress(MenuItem* item) {
    if (!item) return;
    cue(item, 1);
    item->state = GMS_PRESSED;
    send_marked(item, GME_PRESS);
}

void GMCommandRelease(MenuItem* item) {
    if (!item) return;
    cue(item, 2);
    item->state = GMS_FOCUSED;
    // The action belongs to the release; the press only changes the look and sends GME_PRESS.
    send_marked(item, GME_ACTIVATE);
}

void GMPointerMove(MenuItem* levels, int count, int x, int y) {
    gGMKit.eventX = x, gGMKit.eventY = y;
    GMSideMenu& s = gGMSides[0];
    // A captured item receives every move as a drag, even outside its bounds, and no other item
    // can take the focus meanwhile.
    if (s.pointerItem && (s.pointerItem->flags & GMF_CAPTURED)) {
        both(s.pointerItem, GME_DRAG);
        return;
    }
    MenuItem* hit = GMHitTestItems(levels, count, 0, 0);
    if (hit != s.pointerItem) {
        if (MenuItem* old = s.pointerItem) {
            old->state = GMS_NORMAL;
            send_marked(old, GME_UNFOCUS);
            s.pointerItem = nullptr;
        }
        if (hit && hit->state == GMS_NORMAL) {
            s.pointerItem = hit;
            hit->state = GMS_FOCUSED;
            // Commands travel along links, so an item without links does not become the command
            // focus; there would be no way on from it.
            const bool linked = hit->links[0] || hit->links[1] || hit->links[2] || hit->links[3];
            if (linked && !(hit->flags & GMF_NOPOINTERFOCUS)) GMSetCommandFocus(hit, 0);
            GMLogFocus(0, hit);
            send_marked(hit, GME_FOCUS);
        }
    }
    if (s.pointerItem && s.pointerItem->state == GMS_PRESSED && s.pointerItem->kindHandler)
        s.pointerItem->kindHandler(s.pointerItem, GME_DRAG);
}

void GMPointerPress(int x, int y) {
    MenuItem* item = gGMSides[0].pointerItem;
    if (!item) return;
    gGMKit.eventX = x, gGMKit.eventY = y;
    cue(item, 1);
    item->state = GMS_PRESSED;
    send_marked(item, GME_POINTERPRESS);
}

void GMPointerRelease(int x, int y) {
    MenuItem* item = gGMSides[0].pointerItem;
    if (!item) return;
    gGMKit.eventX = x, gGMKit.eventY = y;
    cue(item, 2);
    // Read before the state is overwritten. Leaving an item sets it back to normal, so pressing,
    // dragging off and returning to release does not activate it.
    const bool pressed = item->state == GMS_PRESSED;
    item->state = GMS_FOCUSED;
    if (pressed) send_marked(item, GME_ACTIVATE);
}

void GMPointerAltPress(int x, int y) {
    alt_event(x, y, GME_ALTPRESS);
}
void GMPointerAltRelease(int x, int y) {
    alt_event(x, y, GME_ALTRELEASE);
}

void GMInputHandler(GMCommand* c) {
    GMSideMenu& s0 = gGMSides[0];
    GMSideMenu& s1 = gGMSides[1];
    const int code = c->code;
    if (code >= 0 && code <= 3) {
        if (MenuItem* to = GMNavigate(s0.commandFocus, code)) {
            s0.commandFocus = to;
            GMLogFocus(0, to);
        }
    } else if (code >= 26 && code <= 29) {
        // Side 1's directions are side 0's shifted by 26, so 27 becomes direction 1. Its focus is
        // pointerItem, as GMSetFocus leaves it no command focus.
        if (MenuItem* to = GMNavigate(s1.pointerItem, code - 26)) {
            s1.pointerItem = to;
            GMLogFocus(1, to);
        }
    } else if ((code >= 4 && code <= 11) || code == 18) {
        // These codes double as event numbers and go to the item unchanged.
        GMSendEvent(s0.commandFocus, code);
    } else if (code == 32) {
        GMSendEvent(s1.pointerItem, GME_BACK);
    } else if (code == 12) {
        GMCommandPress(s0.commandFocus);
    } else if (code == 13) {
        GMCommandRelease(s0.commandFocus);
    } else if (code == 30) {
        GMCommandPress(s1.pointerItem);
    } else if (code == 31) {
        GMCommandRelease(s1.pointerItem);
    } else if (code >= 56 && code <= 58) {
        if (!GMIsPointerMode()) return;
        // Window positions into the 640 x 480 space of the panels.
        const int wx = gGrover.width > 0 ? c->x * 640 / gGrover.width : c->x;
        // In a window 960 high, y = 240 becomes 120. An unknown size of 0 leaves the position as
        // it is and avoids a division by zero.
        const int wy = gGrover.height > 0 ? c->y * 480 / gGrover.height : c->y;
        int x = -1, y = -1;
        GROVER_PanelToLocal(s0.panel, wx, wy, &x, &y);
        if (code == 56)
            GMPointerMove(s0.levels, s0.popupDepth + 1, x, y);
        else if (c->buttons == 2)
            code == 57 ? GMPointerAltPress(x, y) : GMPointerAltRelease(x, y);
        else
            code == 57 ? GMPointerPress(x, y) : GMPointerRelease(x, y);
    }
}

// ---- The frame ----

void GMUpdate() {
    // Side callbacks run inside the visit below and must not start another.
    assert(!g_visiting && "GMUpdate re-entered from a side callback");
    struct Visit {
        Visit() { g_visiting = true; }
        ~Visit() { g_visiting = false; }
    } visit;
    // The cameras go on behind the menu; a drawn frame moves them itself.
    if (GMIsMenuActive() && gReplay.mode == 1 && !gMatchFrame.drawFlag) CAMMAN_Update();
    // The signed difference stays right when the tick counter wraps. With activity at 1000 and a
    // timeout of 600, tick 1601 gives -1 and the pointer hides.
    if (!gGMKit.pointerHidden && gGMKit.idleTimeout > 0 &&
        int32_t(gGMKit.lastActivity + uint32_t(gGMKit.idleTimeout) - now()) < 0)
        GMHidePointer();
    GMSideMenu& s0 = gGMSides[0];
    bool mouseHandled = false;
    if (gGMKit.inputEnabled) {
        CtrlMouseEvent e;
        while (CTRL_PopMouseEvent(&e)) {
            if (!GMNoteActivity() && s0.inputHandler) {
                // In command mode the first mouse event only switches to pointer mode and is not
                // passed on, so a click made to bring up the pointer activates nothing.
                if (gGMKit.pointerMode) {
                    GMCommand c{e.event, e.button, e.x, e.y};
                    s0.inputHandler(&c);
                    mouseHandled = true;
                } else {
                    if (s0.commandFocus && s0.commandFocus != s0.pointerItem) {
                        s0.commandFocus->state = GMS_NORMAL;
                        GMMarkDirty(s0.commandFocus);
                    }
                    show_cursor(1);
                    gGMKit.pointerMode = 1;
                    if (s0.pointerItem) {
                        s0.pointerItem->state = GMS_FOCUSED;
                        GMMarkDirty(s0.pointerItem);
                    }
                }
            }
            // The position is noted even for swallowed events, so the poll below does not report
            // the same move again.
            gGMKit.lastX = e.x, gGMKit.lastY = e.y;
            gGMKit.lastButtons = e.button;
        }
        int buttons = 0, x = gGMKit.lastX, y = gGMKit.lastY;
        const bool mouse = gGMEnv.readMouse && gGMEnv.readMouse(&buttons, &x, &y);
        if (!gGMKit.captured) {
            if (mouse && (x != gGMKit.lastX || y != gGMKit.lastY)) {
                if (!GMNoteActivity()) {
                    if (!gGMKit.pointerMode) {
                        if (s0.commandFocus && s0.commandFocus != s0.pointerItem) {
                            s0.commandFocus->state = GMS_NORMAL;
                            GMMarkDirty(s0.commandFocus);
                        }
                        if (s0.pointerItem) {
                            s0.pointerItem->state = GMS_NORMAL;
                            GMMarkDirty(s0.pointerItem);
                            // With no pointer item left, the move sent below makes GMPointerMove
                            // find the item under the mouse afresh and send its focus event.
                            s0.pointerItem = nullptr;
                        }
                        show_cursor(1);
                        gGMKit.pointerMode = 1;
                    }
                    if (s0.inputHandler) {
                        // Movement found by polling is turned into a move command, so items see it
                        // even when no mouse event was queued.
                        GMCommand c{56, buttons, x, y};
                        s0.inputHandler(&c);
                    }
                }
            }
            if (mouse) gGMKit.lastX = x, gGMKit.lastY = y;
        } else if (mouse && (x != gGMKit.centreX || y != gGMKit.centreY)) {
            // With the centre at 320, a reading of 325 adds 5; the mouse is then put back so that
            // it cannot run into the screen's edge. The sums wait for GMGetCaptureMotion.
            gGMKit.motionX += x - gGMKit.centreX;
            gGMKit.motionY += y - gGMKit.centreY;
            if (gGMEnv.moveMouse) gGMEnv.moveMouse(gGMKit.centreX, gGMKit.centreY);
            if (s0.pointerItem) both(s0.pointerItem, GME_CAPTUREMOVE);
        }
        if (gGMKit.pointerMode && !gGMKit.pointerHidden) gGMCursor.x = gGMKit.lastX, gGMCursor.y = gGMKit.lastY;
    }
    int code = 0;
    // One menu command is taken per update; the rest stay queued. A command that wakes a hidden
    // pointer is used up by that.
    if (CTRL_PopMenuCommand(&code) && !GMNoteActivity()) {
        GMCommand c{code, 0, 0, 0};
        if (gGMKit.inputEnabled && gGMKit.pointerMode) {
            if (MenuItem* p = s0.pointerItem) {
                // Sent while the capture flag is still set, so the handler can still read the last
                // motion with GMGetCaptureMotion.
                if (gGMKit.captured) both(p, GME_CAPTUREEND);
                p->state = GMS_NORMAL;
                GMMarkDirty(p);
            }
            gGMKit.captured = 0;
            show_cursor(0);
            gGMKit.pointerMode = 0;
            if (MenuItem* f = s0.commandFocus) {
                f->state = GMS_FOCUSED;
                GMMarkDirty(f);
                // The command that ends pointer mode also takes effect, unless a mouse event was
                // handled in this same update or there is no command focus to act on.
                if (!mouseHandled && s0.inputHandler) s0.inputHandler(&c);
            }
        } else if (s0.inputHandler) {
            s0.inputHandler(&c);
        }
    }
    for (int side = 0; side < 2; ++side) {
        GMSideMenu& s = gGMSides[side];
        // A close request stops the remaining callbacks of the side, since they may refer to items
        // that the close handler is about to give up.
        for (int i = 0; i < GM_CALLBACKS && !s.closeRequested; ++i)
            if (GMCallback f = s.callbacks[i]) f(&s.callbackData[i]);
        if (s.closeRequested) {
            GMCallback h = s.closeHandler;
            // Handler and request are cleared before the call, so a new pair set up by the handler
            // survives it.
            s.closeHandler = nullptr;
            s.closeRequested = 0;
            if (h) h(&s.closeContext);
        }
        if (s.followUpRequested) {
            GMCallback f = s.followUp;
            // The data is copied because the function may register the next follow-up on the same
            // side. Running after the close handler, a follow-up requested by it can start in the
            // same update.
            MenuTaskRecord data = s.followUpData;
            s.followUp = nullptr;
            s.followUpRequested = 0;
            if (f) f(&data);
        }
    }
    // Compacting waits until both lists have been walked; moving entries during the walk would
    // make it skip some.
    GMCompactSideCallbacks();
}
