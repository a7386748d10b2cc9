/*
 * Runs the menus one frame at a time. MENU_Update turns pointer and key state into events in a
 * ring, hands them to the input handlers, then runs the tasks and frame hooks; MENU_Draw renders
 * the dirty rectangles into a back window and copies them to the display. The slot tables live in
 * the state behind gMenu, while the ring, history, idle timer and last pointer state are kept
 * separately. A refresh requested in one frame cuts that frame's task pass short and is carried
 * out early in the next MENU_Update. MENU_Init must come before the first frame, and MENU_Shutdown
 * ends the run.
 */
#include "frontend/menu/machine.h"

#include "frontend/menu/cursor.h"
#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/tiles.h"
#include "gfx/draw2d/draw2d.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "platform/fs/fs.h"
#include "shell/focus/focus.h"
#include "sys/graph/graph.h"
#include "sys/key/key.h"
#include "sys/mouse/mouse.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

MenuState g_state;

// ---- The system's time and input ----

uint32_t sys_now() {
    return TIMER_getticks();
}
int sys_rate() {
    int f = TIMER_getfrequency();
    return f > 0 ? f : 120;
}
int sys_pointer(int* buttons, int* x, int* y) {
    return CURSOR_ReadPointer(buttons, x, y);
}
// The buttons likewise: the frame's input read goes through a latch of its
// own, so that a click between two frames is a press and a release; the
// other readers (a repost, the screens that look at a held button) see the
// buttons as they are.
MOUSELATCH g_pointerLatch;
// The menus look at the keys once a frame: each reader keeps its own latch,
// so that a tap between two frames is seen as a press.
KEYLATCH g_inputLatch, g_drawLatch;
const uint8_t* latched_keys(KEYLATCH* latch) {
    auto* k = static_cast<KEYSTATE*>(KEY_getlatchedstate(latch));
    return k ? k->keys : nullptr;
}
const uint8_t* sys_keys() {
    return latched_keys(&g_inputLatch);
}
int sys_inactive() {
    return APP_CheckActivation() == 1 ? 1 : 0;
}
uint32_t sys_repaints() {
    return GRAPH_getrepaintcount();
}
// The system source never holds the idle timer back; only a source set through MENU_SetInputSource
// can.
int sys_focus() {
    return 0;
}
const MenuInputSource kSystem{sys_now, sys_rate, sys_pointer, sys_keys, sys_inactive, sys_repaints, sys_focus};
// Never null: MENU_SetInputSource(nullptr) goes back to kSystem. The now and ticksPerSecond
// members are called unchecked, so a source must have them; the other members may be null.
const MenuInputSource* g_src = &kSystem;

// ---- The machinery's own globals ----

std::atomic<int> g_busy{0};

constexpr int RING = 16;
MenuEvent g_ring[RING];
// These index the last event written and the last one read, and are equal when the ring is empty.
// One slot stays unused to tell full from empty, so 15 events fit.
int g_write = 0, g_read = 0;

struct History {
    MenuTask screen;
    int32_t key, value1, value2, value3;
};
constexpr int HISTORY = 6;
History g_history[HISTORY];
// Index of the newest entry. The slot after it is kept cleared, which marks the end when walking
// back.
int g_historyIndex = 0;

// -1 means that no pointer reading has been taken yet.
int g_lastButtons = -1, g_lastX = -1, g_lastY = -1;
uint32_t g_repeat = MENU_NEVER;

struct KeyRow {
    uint8_t code;
    int8_t menu;
    bool repeats;
};
// The first number indexes the key state array. Rows with false give a single press however long
// the key is held. g_held and g_nextRepeat are parallel to this table and must keep its length.
constexpr KeyRow kKeys[10] = {
    {200, MENU_KEY_UP, true},     {205, MENU_KEY_RIGHT, true},  {208, MENU_KEY_DOWN, true},
    {203, MENU_KEY_LEFT, true},   {199, MENU_KEY_HOME, true},   {207, MENU_KEY_END, true},
    {201, MENU_KEY_PAGEUP, true}, {209, MENU_KEY_PAGEDOWN, true}, {1, MENU_KEY_ESC, false},
    {28, MENU_KEY_ENTER, false},
};
bool g_held[10];
uint32_t g_nextRepeat[10];

MenuHook g_idle = nullptr;
uint32_t g_idlePeriod = 0, g_idleDeadline = MENU_NEVER;

char g_shotName[32] = "USER\\KRV000.TGA";
int g_shotNumber = 0;
bool g_shotKeyDown = false;

bool g_running = false;
int g_popupCue = 4;
WINDOW* g_back = nullptr;
uint32_t g_repaints = 0;

constexpr int kScreenshotKey = 183;

// A spin lock around changes to the task table. It is not recursive, so nothing called while it is
// held may add, remove or compact tasks. MENU_Update runs the tasks without it, so they are free
// to do so.
void lock_tasks() {
    int expected = 0;
    while (!g_busy.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        // A failed exchange writes the value it saw into expected. Without the reset the next try
        // would compare 1 with 1 and succeed while another thread holds the lock.
        expected = 0;
        std::this_thread::yield();
    }
}
void unlock_tasks() {
    g_busy.store(0, std::memory_order_release);
}

template <typename F, size_t N>
int add_slot(F (&slots)[N], F f) {
    // Adding a function twice returns its existing slot, so it is not called twice. A full table
    // returns N.
    for (size_t i = 0; i < N; ++i)
        if (slots[i] == f) return int(i);
    for (size_t i = 0; i < N; ++i)
        if (!slots[i]) {
            // The first hole is used, so after a removal a newer function can run before older
            // ones.
            slots[i] = f;
            return int(i);
        }
    return int(N);
}
template <typename F, size_t N>
void remove_slot(F (&slots)[N], F f) {
    for (F& s : slots)
        if (s == f) s = nullptr;
}

// For real input: it also moves the idle deadline on. Moves made up by the menus go straight to
// MENU_PostEvent and do not count as activity.
int post(int type, int code, int value, int x, int y) {
    MENU_PushIdle();
    return MENU_PostEvent(type, code, value, x, y);
}

// The first number from n up whose screenshot name is free.
void find_shot_name(int n) {
    // When all names up to 999 exist, the number ends at 1000, and take_screenshot then does
    // nothing.
    for (; n < 1000; ++n) {
        std::snprintf(g_shotName, sizeof g_shotName, "USER\\KRV%03d.TGA", n);
        if (plat::file_attributes(g_shotName) == plat::FILE_ATTR_INVALID) break;
    }
    g_shotNumber = n;
}

void take_screenshot() {
    if (g_shotNumber >= 1000) return;
    if (plat::file_attributes("USER") == plat::FILE_ATTR_INVALID) plat::create_directory("USER");
    // The name is taken by creating the file, so that another copy of the
    // game saving into the same folder at the same moment takes the next one.
    for (;;) {
        if (plat::File f = plat::file_open(g_shotName, plat::FILE_ACCESS_WRITE, 0, plat::FILE_CREATE_NEW, 0)) {
            plat::file_close(f);
            break;
        }
        if (plat::file_attributes(g_shotName) == plat::FILE_ATTR_INVALID) break; // not taken: the save reports why
        find_shot_name(g_shotNumber + 1);
        if (g_shotNumber >= 1000) return;
    }
    WINDOW_resetclip();
    if (SCREEN_save(g_shotName)) FELOG_Line("screenshot %s", g_shotName);
}

// The displayed picture as the back window's first content.
void copy_display() {
    if (!g_back || !WINDOW_display()) {
        WINDOW_deselect();
        return;
    }
    const WINDOW& d = WINDOW_current;
    // With different depths nothing is copied, as the pixels are not converted.
    if (d.pixels && d.bpp == g_back->bpp) {
        int rows = std::min(d.height, g_back->height);
        int bytes = std::min(d.width, g_back->width) * (d.bits / 8);
        // Row by row, because the two windows may have different strides; only the area common to
        // both is copied.
        for (int y = 0; y < rows; ++y)
            std::memcpy(g_back->pixels + int64_t(y) * g_back->stride, d.pixels + int64_t(y) * d.stride, size_t(bytes));
    }
    WINDOW_deselect();
}

MenuHook g_present = nullptr;

} // namespace

MenuState* gMenu = &g_state;

void MENU_SetInputSource(const MenuInputSource* source) {
    g_src = source ? source : &kSystem;
}

uint32_t MENU_Now() {
    return g_src->now();
}

int MENU_AppInactive() {
    return g_src->inactive ? g_src->inactive() : 0;
}

void MENU_SetPresentHook(MenuHook hook) {
    g_present = hook;
}

// ---- Tasks and hooks ----

int MENU_AddTask(MenuTask task, int key, int value1, int value2, int value3) {
    // Returns the slot used, or -1 for a null task, for a task already present with the same key,
    // or when the last slot is taken. A task may be present several times under different keys.
    if (!task) return -1;
    lock_tasks();
    MenuState& m = *gMenu;
    int slot = -1;
    // A used last slot counts as full even with holes below it; the holes are closed by
    // MENU_CompactTasks at the end of the frame.
    if (!m.tasks[MENU_TASKS - 1]) {
        int last = -1;
        bool present = false;
        for (int i = 0; i < MENU_TASKS; ++i) {
            if (!m.tasks[i]) continue;
            last = i;
            if (m.tasks[i] == task && m.records[i].key == key) present = true;
        }
        if (!present) {
            // Appended after the last used slot, not put in a hole: with slots 0 and 2 in use it
            // goes to 3. This keeps the order of adding, and a task added by a running task still
            // gets its turn in the same pass.
            slot = last + 1;
            m.tasks[slot] = task;
            m.records[slot] = MenuTaskRecord{key, value1, value2, value3};
        }
    }
    unlock_tasks();
    return slot;
}

// Returns the slot freed, or MENU_TASKS when there was no match. The entry becomes a hole and
// nothing moves, so a task can remove itself during the pass. Its record is zeroed at once, so a
// task must read what it needs from the record before the call.
int MENU_RemoveTask(MenuTask task, int key) {
    lock_tasks();
    MenuState& m = *gMenu;
    int slot = MENU_TASKS;
    for (int i = 0; i < MENU_TASKS; ++i)
        if (m.tasks[i] == task && m.records[i].key == key) {
            m.tasks[i] = nullptr;
            m.records[i] = MenuTaskRecord{};
            slot = i;
            break;
        }
    unlock_tasks();
    return slot;
}

void MENU_RemoveTaskAll(MenuTask task) {
    lock_tasks();
    MenuState& m = *gMenu;
    for (int i = 0; i < MENU_TASKS; ++i)
        if (m.tasks[i] == task) {
            m.tasks[i] = nullptr;
            m.records[i] = MenuTaskRecord{};
        }
    unlock_tasks();
}

// Closes the holes while keeping the order. It belongs after the task pass: during it, a task
// moved down past the loop index would miss its turn. Records move too, so a pointer to one must
// not be kept between frames.
void MENU_CompactTasks() {
    lock_tasks();
    MenuState& m = *gMenu;
    int to = 0;
    for (int i = 0; i < MENU_TASKS; ++i) {
        if (!m.tasks[i]) continue;
        if (i != to) {
            m.tasks[to] = m.tasks[i];
            m.records[to] = m.records[i];
            m.tasks[i] = nullptr;
            m.records[i] = MenuTaskRecord{};
        }
        ++to;
    }
    unlock_tasks();
}

int MENU_AddInputHandler(MenuInputHandler handler) {
    return add_slot(gMenu->inputHandlers, handler);
}
int MENU_AddFrameHook(MenuHook hook) {
    return add_slot(gMenu->frameHooks, hook);
}
int MENU_AddDrawHook(MenuHook hook) {
    return add_slot(gMenu->drawHooks, hook);
}
void MENU_RemoveInputHandler(MenuInputHandler handler) {
    remove_slot(gMenu->inputHandlers, handler);
}
void MENU_RemoveFrameHook(MenuHook hook) {
    remove_slot(gMenu->frameHooks, hook);
}
void MENU_RemoveDrawHook(MenuHook hook) {
    remove_slot(gMenu->drawHooks, hook);
}

// ---- Events ----

int MENU_PostEvent(int type, int code, int value, int x, int y) {
    int next = (g_write + 1) % RING;
    // A full ring drops the new event and keeps the older ones.
    if (next == g_read) return 0;
    g_ring[next] = MenuEvent{type, code, value, x, y};
    g_write = next;
    return 1;
}

int MENU_TakeEvent(MenuEvent* out) {
    if (g_read == g_write) return 0;
    g_read = (g_read + 1) % RING;
    // A null out discards the event.
    if (out) *out = g_ring[g_read];
    return 1;
}

void MENU_CancelPointerRepeat() {
    g_repeat = MENU_NEVER;
}

void MENU_RepostPointerSoon() {
    MENU_AddTask(MENU_RepostPointerTask, 0, 0, 0, 0);
}

int MENU_RepostPointerTask(MenuTaskRecord* record) {
    // The key serves as a countdown of passes: 2 waits twice and posts on the third run, 0 posts
    // at once.
    if (record->key-- > 0) return 0;
    int buttons = 0, x = 0, y = 0;
    if (g_src->pointer && g_src->pointer(&buttons, &x, &y)) MENU_PostEvent(MENU_EVENT_POINTER, MENU_MOVE, buttons, x, y);
    // The countdown has just left -1 in the record, so the key is read back from there; the key
    // given to MENU_AddTask would no longer match.
    MENU_RemoveTask(MENU_RepostPointerTask, record->key);
    return 0;
}

void MENU_PostPointerMove() {
    // Sends the last known position again, so that items that changed under a resting pointer can
    // react. Unknown buttons are sent as none.
    MENU_PostEvent(MENU_EVENT_POINTER, MENU_MOVE, g_lastButtons < 0 ? 0 : g_lastButtons, g_lastX, g_lastY);
}

void MENU_LastPointer(int* buttons, int* x, int* y) {
    if (buttons) *buttons = g_lastButtons;
    if (x) *x = g_lastX;
    if (y) *y = g_lastY;
}

// ---- Screens ----

void MENU_SwitchScreen(MenuTask screen, int key, int value1, int value2, int value3) {
    MENU_PushHistory(screen, key, value1, value2, value3);
    // A screen is opened by a task: it runs in the next task pass, or later in the current one,
    // and gets the same values as the history entry.
    MENU_AddTask(screen, key, value1, value2, value3);
}

void MENU_RequestRefresh() {
    gMenu->refresh = 1;
}

void MENU_SetLeaveCallback(MenuTask leave) {
    gMenu->leave = leave;
    // This cancels a pending refresh, so MENU_RequestRefresh must come after it.
    gMenu->refresh = 0;
}

void MENU_PushHistory(MenuTask screen, int key, int value1, int value2, int value3) {
    g_historyIndex = (g_historyIndex + 1) % HISTORY;
    g_history[g_historyIndex] = History{screen, key, value1, value2, value3};
    // With six slots this leaves at most five entries: the sixth push goes into slot 0 and clears
    // slot 1, which held the first.
    g_history[(g_historyIndex + 1) % HISTORY] = History{};
}

int MENU_PopHistory() {
    if (!g_history[g_historyIndex].screen) return 0;
    g_history[g_historyIndex] = History{};
    // Adding HISTORY - 1 steps back by one without going negative: 0 becomes 5.
    g_historyIndex = (g_historyIndex + HISTORY - 1) % HISTORY;
    return 1;
}

// Counts n back from the newest entry, which is 0: with the index at 1, n = 3 gives slot (1 + 6 -
// 3) % 6 = 4. A cleared slot gives null, and the callers then return 0 and leave their outputs
// untouched.
static const History* history_entry(int n) {
    if (n < 0 || n >= HISTORY) return nullptr;
    const History& h = g_history[(g_historyIndex + HISTORY - n) % HISTORY];
    return h.screen ? &h : nullptr;
}

int MENU_GetHistoryValues(int* key, int* value1, int* value2, int* value3, int n) {
    const History* h = history_entry(n);
    if (!h) return 0;
    if (key) *key = h->key;
    if (value1) *value1 = h->value1;
    if (value2) *value2 = h->value2;
    if (value3) *value3 = h->value3;
    return 1;
}

int MENU_GetHistoryScreen(MenuTask* out, int n) {
    const History* h = history_entry(n);
    if (!h) return 0;
    if (out) *out = h->screen;
    return 1;
}

void MENU_ClearHistory() {
    for (History& h : g_history) h = History{};
    g_historyIndex = 0;
}

// ---- Idle timer ----

void MENU_SetIdleTimer(int seconds, MenuHook callback) {
    g_idle = callback;
    // The period is kept in ticks of the current source: 30 seconds at 120 ticks a second is 3600.
    g_idlePeriod = uint32_t(seconds) * uint32_t(g_src->ticksPerSecond());
    g_idleDeadline = MENU_Now() + g_idlePeriod;
}

void MENU_PushIdle() {
    g_idleDeadline = MENU_Now() + g_idlePeriod;
}

// ---- Frame ----

void MENU_PollInput() {
    // Events come from comparing this reading with the last one. Only the system source fills
    // fresh, the buttons pressed since the last read; with another source it stays 0 and the two
    // latch steps below do nothing.
    uint32_t now = MENU_Now();
    int buttons = 0, fresh = 0, x = 0, y = 0;
    const int pointer = g_src == &kSystem ? CURSOR_ReadLatchedPointer(&g_pointerLatch, &buttons, &fresh, &x, &y)
                        : g_src->pointer  ? g_src->pointer(&buttons, &x, &y)
                                          : 0;
    if (pointer) {
        // Let go and pressed again since the last frame: the release first.
        const int again = g_lastButtons < 0 ? 0 : fresh & g_lastButtons;
        for (int b : {1, 2})
            if (again & b) {
                post(MENU_EVENT_POINTER, MENU_RELEASE, b, x, y);
                // Now the button counts as up, so the steps below post the new press, either as a
                // click or as a held button.
                g_lastButtons &= ~b;
            }
        // A whole click since the last frame: pressed and released where it
        // went down, even when the pointer has moved on since.
        const int clicked = g_src == &kSystem ? fresh & ~g_pointerLatch.down & 3 : 0;
        for (int b : {1, 2})
            if (clicked & b) {
                const int i = b == 1 ? 0 : 1, cx = g_pointerLatch.pressx[i], cy = g_pointerLatch.pressy[i];
                const int held = g_lastButtons < 0 ? 0 : g_lastButtons & ~b;
                // The move comes first, so that the item under the press point is the one reached
                // when the press arrives.
                post(MENU_EVENT_POINTER, MENU_MOVE, held, cx, cy);
                post(MENU_EVENT_POINTER, MENU_PRESS, b, cx, cy);
                post(MENU_EVENT_POINTER, MENU_RELEASE, b, cx, cy);
                // The click point becomes the last position, so a pointer that has since moved on
                // gets its own move event at the end.
                g_lastX = cx, g_lastY = cy;
                // The button is cleared on both sides, or the comparison below would report the
                // click once more.
                if (g_lastButtons >= 0) g_lastButtons &= ~b;
                buttons &= ~b;
            }
        if (buttons != g_lastButtons) {
            // The first reading ever reports both buttons, pressed or not.
            int changed = g_lastButtons < 0 ? 3 : (buttons ^ g_lastButtons);
            if (changed & 1) {
                post(MENU_EVENT_POINTER, (buttons & 1) ? MENU_PRESS : MENU_RELEASE, 1, x, y);
                // The first repeat comes 40 ticks after the left press and later ones 15 ticks
                // apart. A change of the right button stops the repeat.
                g_repeat = (buttons & 1) ? now + 40 : MENU_NEVER;
            }
            if (changed & 2) {
                post(MENU_EVENT_POINTER, (buttons & 2) ? MENU_PRESS : MENU_RELEASE, 2, x, y);
                g_repeat = MENU_NEVER;
            }
            g_lastButtons = buttons;
        } else if (g_repeat != MENU_NEVER && int32_t(now - g_repeat) >= 0 && (buttons & 1)) {
            // The signed difference in the test keeps working when the tick counter wraps: now 5
            // and a deadline of 0xFFFFFFF0 give 21, so the repeat is due.
            post(MENU_EVENT_POINTER, MENU_REPEAT, 1, x, y);
            g_repeat = now + 15;
        }
        if (x != g_lastX || y != g_lastY) {
            post(MENU_EVENT_POINTER, MENU_MOVE, buttons, x, y);
            g_lastX = x, g_lastY = y;
        }
    }
    const uint8_t* keys = g_src->keys ? g_src->keys() : nullptr;
    if (!keys) return;
    bool any = false;
    for (int i = 0; i < 10; ++i) {
        bool down = keys[kKeys[i].code] & 0x80;
        if (!down) {
            // Keys have no release event; this only arms the next press.
            g_held[i] = false;
            continue;
        }
        any = true;
        if (!g_held[i]) {
            g_held[i] = true;
            post(MENU_EVENT_KEY, MENU_PRESS, kKeys[i].menu, 0, 0);
            g_nextRepeat[i] = now + 15;
        } else if (kKeys[i].repeats && int32_t(now - g_nextRepeat[i]) >= 0) {
            post(MENU_EVENT_KEY, MENU_REPEAT, kKeys[i].menu, 0, 0);
            // Counted from now and not from the old deadline, so a slow frame gives one repeat and
            // not a burst.
            g_nextRepeat[i] = now + 15;
        }
    }
    // A held key that does not repeat posts nothing more, yet it still keeps the idle timer away.
    if (any) MENU_PushIdle();
}

void MENU_Update() {
    MenuState& m = *gMenu;
    // 1. A repaint, or a time away: everything is drawn again.
    uint32_t repaints = g_src->repaints ? g_src->repaints() : 0;
    bool inactive = MENU_AppInactive();
    if (repaints != g_repaints || inactive) {
        g_repaints = repaints;
        // While the application is inactive this happens each frame and MENU_RedrawDirty draws
        // nothing, so the whole screen is drawn on return.
        TILES_MarkAll(TILE_REDRAW);
    }
    // 2. The idle timer.
    if (g_src->focusFlag && g_src->focusFlag()) {
        MENU_PushIdle();
    } else if (g_idle && int32_t(MENU_Now() - g_idleDeadline) >= 0 && m.levels[0].children && m.popupDepth == 0) {
        // Cleared before the call, so it fires once and the callback can set a new timer. A
        // deadline that passes under a pop-up waits until the pop-up is closed.
        MenuHook idle = g_idle;
        g_idle = nullptr;
        idle();
    }
    // 3. A screen switch or full refresh asked for last frame.
    if (m.refresh) {
        KEY_flush();
        if (!inactive) {
            TILES_MarkAll(TILE_REDRAW);
            CURSOR_Erase();
            // The back window is brought up to date from the items still open, before the leave
            // callback gets to change them.
            MENU_RedrawDirty(g_back);
        }
        if (m.leave) {
            MenuTaskRecord record{};
            MenuTask screen = nullptr;
            if (MENU_GetHistoryScreen(&screen, 0))
                MENU_GetHistoryValues(&record.key, &record.value1, &record.value2, &record.value3, 0);
            // The callback gets the values of the newest history entry, or zeros without one. The
            // record is on the stack and is gone after the call.
            m.leave(&record);
        }
        // Cleared after the call, so a leave callback or refresh set from within the leave
        // callback is dropped.
        m.leave = nullptr;
        m.refresh = 0;
        FE_AnimLevel = 128;
        FE_ClearButtonBar();
    }
    // 4, 5. Input, handed to the handlers.
    MENU_PollInput();
    MenuEvent e;
    // Runs until the ring is empty, so events posted by a handler are handled in this frame too. A
    // handler that answers every event with a new one would never let it end.
    while (MENU_TakeEvent(&e)) {
        MENU_PopupKeys(&e);
        for (int i = 0; i < MENU_INPUTHANDLERS; ++i)
            if (m.inputHandlers[i]) {
                // Each handler gets its own copy and cannot change the event for the next one.
                // MENU_PopupKeys gets the event itself, so its changes do reach the handlers.
                MenuEvent copy = e;
                m.inputHandlers[i](&copy);
            }
    }
    // 6. The tasks; a switch asked for on the way stops the pass.
    for (int i = 0; i < MENU_TASKS; ++i) {
        // A refresh asked for by an input handler skips the whole pass; the tasks left out run in
        // the next frame.
        if (m.refresh) break;
        if (m.tasks[i]) m.tasks[i](&m.records[i]);
    }
    // 7. Frame hooks.
    for (int i = 0; i < MENU_FRAMEHOOKS; ++i)
        if (m.frameHooks[i]) m.frameHooks[i]();
    // 8.
    MENU_CompactTasks();
}

int MENU_RedrawDirty(WINDOW* target) {
    MenuState& m = *gMenu;
    if (!m.levels[0].children && m.popupDepth == 0) return 0;
    int n = 0, x, y, w, h;
    // The activity test comes first, so no rectangle is taken from the tiles that would then not
    // be drawn.
    while (!MENU_AppInactive() && TILES_NextRect(TILE_REDRAW, &x, &y, &w, &h)) {
        MENU_DrawRect(target, x, y, w, h);
        ++n;
    }
    return n;
}

int MENU_CopyDirty() {
    int n = 0, x, y, w, h;
    bool selected = false;
    while (!MENU_AppInactive() && TILES_NextRect(TILE_COPY, &x, &y, &w, &h)) {
        if (!selected) {
            WINDOW_display();
            selected = true;
        }
        if (g_back) {
            // The whole back picture is drawn at the origin, and the clip limits it to the dirty
            // rectangle.
            WINDOW_setclip(x, y, x + w, y + h);
            SHAPE_draw(g_back->shape, 0, 0);
        }
        ++n;
    }
    if (selected) WINDOW_deselect();
    return n;
}

void MENU_Draw() {
    const uint8_t* keys = g_src == &kSystem ? latched_keys(&g_drawLatch) : g_src->keys ? g_src->keys() : nullptr;
    bool down = keys && (keys[kScreenshotKey] & 0x80);
    // Only the frame in which the key goes down takes a picture; holding it does nothing more.
    bool armed = down && !g_shotKeyDown;
    g_shotKeyDown = down;
    if (g_back) WINDOW_set(g_back);
    // Before this frame's drawing, so the file shows what earlier frames left in the back window.
    if (armed && g_back) take_screenshot();
    if (gMenu->levels[0].flags & ITEM_VISIBLE)
        CURSOR_Settle();
    else
        CURSOR_Erase();
    MENU_RedrawDirty(g_back);
    if (g_back && (gMenu->levels[0].flags & ITEM_VISIBLE)) {
        // Selected again, because the drawing above may have left another window current. The
        // pointer goes in after the items, to lie over them, and before the copy that shows it.
        WINDOW_set(g_back);
        CURSOR_Draw();
    }
    int copied = MENU_CopyDirty();
    CURSOR_EraseLater();
    WINDOW_deselect();
    if (copied && g_present) g_present();
    if (armed) find_shot_name(g_shotNumber + 1);
}

void MENU_Init() {
    find_shot_name(0);
    int w = WINDOW_defaultwidth(), h = WINDOW_defaultheight();
    g_back = WINDOW_createscreen(w, h, MEM_getdefaultflags());
    copy_display();
    TILES_Init(w, h);
    FE_LoadFonts();
    FE_SelectFont(0);
    // MENU_Reset does not touch the ring, history, clip, repeat and idle timer, so they are set
    // one by one after it.
    MENU_Reset();
    MENU_ClearHistory();
    MENU_ResetClip(nullptr);
    g_write = g_read = 0;
    g_repeat = MENU_NEVER;
    for (bool& held : g_held) held = false;
    g_idle = nullptr;
    g_idlePeriod = 0;
    g_idleDeadline = MENU_NEVER;
    g_shotKeyDown = false;
    // Animations start at the screen's level, whatever dialog was being
    // built when the menus were last left.
    FE_AnimLevel = 128;
    // Keys pressed while the menus were away (a match played) are not theirs.
    KEY_resetlatch(&g_inputLatch);
    KEY_resetlatch(&g_drawLatch);
    CURSOR_Init();
    // The latch learns the button counts here, so a click before the first
    // frame is not lost.
    MOUSE_resetlatch(&g_pointerLatch);
    int buttons = 0, fresh = 0, x = -1, y = -1;
    const int pointer = g_src == &kSystem ? CURSOR_ReadLatchedPointer(&g_pointerLatch, &buttons, &fresh, &x, &y)
                        : g_src->pointer  ? g_src->pointer(&buttons, &x, &y)
                                          : 0;
    if (pointer) {
        // The starting state is taken as already known, so a button held on entry is not reported
        // as a press in the first frame.
        g_lastButtons = buttons, g_lastX = x, g_lastY = y;
    } else {
        g_lastButtons = g_lastX = g_lastY = -1;
    }
    g_popupCue = 4;
    g_running = true;
}

void MENU_Shutdown() {
    g_running = false;
    MENU_ClearAnimations();
    MENU_Reset();
    CURSOR_Free();
    FE_FreeFonts();
    TILES_Free();
    if (g_back) WINDOW_destroy(g_back);
    g_back = nullptr;
}

int MENU_IsRunning(int word) {
    // Replaces the low byte and keeps the rest: 0x1234 becomes 0x1201 while running and 0x1200
    // otherwise.
    return (word & ~0xFF) | (g_running ? 1 : 0);
}

void MENU_Reset() {
    // Drops tasks, handlers, hooks and levels without calling or freeing anything. MenuState must
    // therefore stay plain data in which zero means empty.
    std::memset(static_cast<void*>(gMenu), 0, sizeof *gMenu);
}

void MENU_SetPopupCue(int cue) {
    g_popupCue = cue;
}

int MENU_TakePopupCue() {
    // A cue set by MENU_SetPopupCue holds for one taking, then the default returns.
    int cue = g_popupCue;
    g_popupCue = 4;
    return cue;
}

WINDOW* MENU_GetBackWindow() {
    return g_back;
}

const char* MENU_ScreenshotName() {
    return g_shotName;
}

int MENU_ReadPointer(int* buttons, int* x, int* y) {
    // Leaves the stored last state alone, so MENU_PollInput still reports the change afterwards.
    return g_src->pointer ? g_src->pointer(buttons, x, y) : 0;
}
