/*
 * Turns the keyboard, the joypads and the mouse into input words for the player slots, and into
 * menu commands, mouse events and messages. CTRL_AssignControllers maps the setup's slots to
 * controllers, and CTRL_PollCallback, called as the frame builder, uses that map to fill a frame's
 * words and to push button events. CTRL_ProcessEvents drains those events into pause messages or
 * menu commands. CTRL_KeyCallback, a timer task, handles the typed key codes apart from the
 * frames: menu commands, the key ring and the installed key handlers. The assignment and joypad
 * state is shared under g_ctrllock, the menu and mouse rings under g_menulock. CTRL_Init must come
 * first, since it loads the bindings and finds the joypads that the assignment relies on.
 */
#include "shell/ctrl/ctrl.h"

#include "gfx/draw2d/draw2d.h"
#include "platform/clock/clock.h"
#include "platform/dinput/dinput.h"
#include "shell/league/setup.h"
#include "sys/graph/graph.h"
#include "sys/key/key.h"
#include "sys/math/math.h"
#include "sys/mouse/mouse.h"
#include "sys/timer/timer.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

// Each hook is optional: the code here tests a pointer before it calls through it, so a null hook
// means the step is skipped or a default is taken.
CTRLHOOKS gCtrlHooks{};
GameSetupRecord* gCtrlSetup = &gGameSetup.setup;
// A slot's copy of its controller's configuration, taken by CTRL_AssignControllers;
// CTRL_RestoreConfigs copies it back.
CtrlConfig gSlotConfigs[CTRL_SLOTS];
// Indexed by controller: 0 is the keyboard, whose bindings are key-state indices; the others are
// joypads, whose bindings are button masks. -1 is unbound in both.
CtrlConfig gCtrlConfigs[CTRL_CONTROLLERS];

namespace {

// Key-state indices the layer watches.
// The screenshot key is Print Screen (its key-state index; no key has 0xBB).
constexpr int kKeyScreenshot = 0xB7, kKeyPause = 5, kKeySelectA = 99, kKeySelectB = 32;
constexpr int kKeyShiftL = 0x2A, kKeyShiftR = 0x36, kKeyCtrlL = 0x1D, kKeyCtrlR = 0x9D, kKeyAltL = 0x38,
              kKeyAltR = 0xB8;
// Joypad thresholds, for half deflections squared.
constexpr int64_t kDeadZone = 29822521, kFastZone = 119290084;
// Just over half of the stick's travel from the centre at 32768, so a menu direction needs a firm
// push.
constexpr int kMenuRegion = 16385;

// Where both locks are needed this one is taken first, as CTRL_PollCallback and CTRL_ResetState do
// when they push or flush menu commands; the opposite order could deadlock. It is recursive
// because CTRL_PollCallback holds it while CTRL_PollJoypads takes it again.
std::recursive_mutex g_ctrllock; // frame building and assignment
std::recursive_mutex g_menulock; // menu commands and mouse events

// A ring with one writer and one reader, or guarded by a lock.
template <typename T, int N>
struct Ring {
    T items[N];
    // Equal indices mean an empty ring, so one place stays unused and a ring of N holds N - 1
    // items: 3 for N = 4.
    std::atomic<int> write{0}, read{0};
    // A full ring refuses the new item and keeps the old ones. The release store comes after the
    // item is written, so a reader that sees the new index also sees the item.
    bool push(const T& v) {
        int w = write.load(std::memory_order_relaxed);
        int next = (w + 1) % N;
        if (next == read.load(std::memory_order_acquire)) return false;
        items[w] = v;
        write.store(next, std::memory_order_release);
        return true;
    }
    // Returns false and leaves the output alone when the ring is empty. The place is given back to
    // the writer only after the item has been copied out.
    bool pop(T* out) {
        int r = read.load(std::memory_order_relaxed);
        if (r == write.load(std::memory_order_acquire)) return false;
        *out = items[r];
        read.store((r + 1) % N, std::memory_order_release);
        return true;
    }
    // Drops what is waiting by moving the read index up to the write index, so it belongs to the
    // reader's side of the ring.
    void clear() { read.store(write.load()); }
};

Ring<int, 16> g_keys;
// Packed as side in bit 15, slot in bits 8-14 and event code in bits 0-7; see
// CTRL_PushButtonEvent.
Ring<uint16_t, 8> g_buttonevents;
Ring<int, 4> g_menucommands;
Ring<CtrlMouseEvent, 4> g_mouse;

// An entry with installable 0 keeps its handler until CTRL_ClearKeyHandlers resets the table.
struct KeyHandler {
    CTRLKEYHANDLER handler;
    uint8_t installable;
};
KeyHandler g_handlers[CTRL_KEYHANDLERS];
std::atomic<bool> g_dispatch{true};

CtrlMsgQueue g_queue;
bool g_started = false;

// 0 home, 1 away, 2 present but given to no slot, -1 an absent joypad. Code that wants a playing
// controller must test for 0 or 1.
int16_t g_side[CTRL_CONTROLLERS] = {2, 2, 2, 2, 2, 2};
// Place within the side, 0-5; it means something only while g_side is 0 or 1. The frame's word
// index is slot + 6 * side.
int16_t g_slot[CTRL_CONTROLLERS];
int g_sidecount[2];
// The side the keyboard plays for, or -1; onmouse uses it to decide whether the mouse drives the
// home menu.
int g_keyboardmenuside = -1;
int g_menucontrol[CTRL_CONTROLLERS]; // 0 plays, 1 home menu, 2 away menu
// The mode last set for each side, kept even when the side has no controller, so that g_menustate
// can follow it.
int g_menumode[2];
// Controllers driving the home menu and the away menu. Counted by the menu,
// not the side: the pause gives the home menu to both sides' controllers.
int g_menucount[2];
// 0 no menu driven, 1 the home menu, 2 the away menu. Atomic because the key task and
// CTRL_ProcessEvents read it without g_ctrllock.
std::atomic<int> g_menustate{0};

CtrlJoypad g_pads[CTRL_CONTROLLERS]; // 1-5
// Sets device to -1, a number no joypad has used yet, before anything runs; zero would look like
// device 0. It must stay below g_pads so that the array is constructed first.
struct PadInit {
    PadInit() {
        for (CtrlJoypad& p : g_pads) p.device = -1;
    }
} g_padinit;
int g_padcount = 0;

// Per controller and control: samples held since the last push.
int g_hold[CTRL_CONTROLLERS][CTRL_CONTROLS];
// Whether the control was down at the last sample, which tells a new press from a hold.
bool g_held[CTRL_CONTROLLERS][CTRL_CONTROLS];
// Joypads in menu control: the stick region last seen, the modifier, the wait.
int g_padregion[CTRL_CONTROLLERS];
bool g_padmodifier[CTRL_CONTROLLERS];
int g_padwait[CTRL_CONTROLLERS];
// The select button at the last sample looked at, so that holding it selects once.
bool g_padselect[CTRL_CONTROLLERS];

// Set while the key is held and cleared on its release, which is when the action happens; a long
// hold therefore acts once.
bool g_latchshot = false, g_latchpause = false, g_latchselect = false;
// Set by the frame builder and taken by the key task, so the picture is not saved while a frame is
// being built under g_ctrllock.
std::atomic<bool> g_shotpending{false};
int g_screenshot = 0;
int g_keytaskcalls = 0;

GRAPHMSGHANDLER g_prevmouse[6];

const uint8_t kNoKeys[256] = {};

// An index outside 0-255 counts as not held, which is how an unbound control (-1) reads as up.
bool held(const uint8_t* keys, int index) {
    return index >= 0 && index < 256 && (keys[index] & 0x80);
}

// The live key state, or an all-up table when there is none, so callers need no null test.
const uint8_t* keystate() {
    auto* s = static_cast<KEYSTATE*>(KEY_getstate(INPUT_STATE_CURRENT));
    return s ? s->keys : kNoKeys;
}

// The keyboard's menu keys (Up, Right, Down, Left, Enter) that were held
// when it went into menu control, with their press counts then: they go on
// steering the skater, and the menu takes only a key pressed after it opened.
const int kMenuKeys[5] = {0xC8, 0xCD, 0xD0, 0xCB, 28};
bool g_menuheld[5];
uint32_t g_menuheldpresses[5];

bool still_held_from_before(int i, const uint8_t* keys);
// Some direction key the keyboard's skater was steered with is still held.
bool held_from_before(const uint8_t* keys) {
    bool any = false;
    // The call stands before the "or" on purpose: it also drops the flags of released keys, so it
    // has to run for all four directions even after one was found held.
    for (int i = 0; i < 4; i++) any = still_held_from_before(i, keys) || any;
    return any;
}

// Once the key is released, or its press count shows a release and new press between two looks,
// the flag drops and stays down until the keyboard next enters menu control. It changes
// g_menuheld, so callers hold g_ctrllock.
bool still_held_from_before(int i, const uint8_t* keys) {
    if (!g_menuheld[i]) return false;
    if (!held(keys, kMenuKeys[i]) || KEY_presses(kMenuKeys[i]) != g_menuheldpresses[i]) g_menuheld[i] = false;
    return g_menuheld[i];
}

// The frame builder's view of the keys: a key tapped between two samples
// shows held in the next one, so no press is lost to the sampling period.
KEYLATCH g_framelatch;
const uint8_t* framekeys() {
    auto* s = static_cast<KEYSTATE*>(KEY_getlatchedstate(&g_framelatch));
    return s ? s->keys : kNoKeys;
}

// Button controls in the order of their word bits 18 + b.
const int kButtonControls[11] = {5, 4, 6, 7, 12, 17, 16, 19, 20, 18, 15};
// Indexed by held directions: 1 up, 2 down, 4 right, 8 left. A full turn is 256, clockwise from
// up: up and right give index 5 and direction 32. Opposite keys cancel, so up, down and right (7)
// give 64, plain right.
const uint8_t kDirection[16] = {0, 0, 128, 0, 64, 32, 96, 64, 192, 224, 160, 192, 0, 0, 128, 0};
// Same index as kDirection: 0 where nothing is held or the held keys cancel out (3, 12, 15), else
// full speed 2.
const uint8_t kSpeed[16] = {0, 2, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 2, 0};
// Menu controls and the button events their presses push.
const int kMenuControls[5] = {8, 9, 10, 11, 14};
// Paired by position with kMenuControls: control 11, the pause, gives event 1, which
// CTRL_ProcessEvents acts on.
const int kMenuEvents[5] = {9, 3, 10, 1, 16};

// Pushes the menu controls' button events: on a press, and again only after
// a release or 4 further samples held. The pause control pushes on its press
// alone: held a little longer than four samples (a slow tap) it would pause
// and resume, or resume and pause again.
void menu_controls(int controller, const bool* down) {
    for (int i = 0; i < 5; i++) {
        int c = kMenuControls[i];
        if (!down[c]) {
            g_held[controller][c] = false;
            continue;
        }
        const bool repeats = c != 11;
        // On the press the left side is true, so the hold count is not touched. Held from sample 1
        // on, a repeating control pushes at samples 1, 6, 11 and so on, as the count has to pass 4
        // each time.
        if (!g_held[controller][c] || (repeats && ++g_hold[controller][c] > 4)) {
            g_held[controller][c] = true;
            g_hold[controller][c] = 0;
            CTRL_PushButtonEvent(g_side[controller], g_slot[controller], kMenuEvents[i]);
        }
    }
}

uint32_t with_buttons(uint32_t word, const bool* down) {
    // Clears bits 18-29 so that no button from the word's earlier content survives; bits 0-17 and
    // 30-31 are kept. The loop then sets bits 18-28: control 5 gives bit 18, control 4 bit 19.
    word &= 0x0003FFFFu | 0xC0000000u;
    for (int b = 0; b < 11; b++)
        if (down[kButtonControls[b]]) word |= 1u << (18 + b);
    return word;
}

// Control 8 is the slow modifier: 2 becomes 1, and 1 becomes 0.
int halve(int speed, const bool* down) {
    return down[8] ? (speed == 2 ? 1 : 0) : speed;
}

void default_configs() {
    for (int c = 0; c < CTRL_CONTROLLERS; c++) {
        CtrlConfig& k = gCtrlConfigs[c];
        std::memset(&k, 0, sizeof k);
        // Must not be zero: CTRL_AssignControllers writes this id into the slot's user, where 0
        // means an empty slot.
        k.userId = c + 1;
        std::snprintf(k.name, sizeof k.name, c ? "Joypad %d" : "Keyboard", c);
        // Zero would be a real key-state index, so the cleared record is not enough to mean
        // unbound.
        for (int16_t& b : k.bindings) b = -1;
        if (c == 0) {
            // Arrows move; A S D F shoot, pass, check, deke; Shift skates slow; P pauses.
            const int16_t keys[][2] = {{0, 0xC8}, {1, 0xD0}, {2, 0xCB}, {3, 0xCD}, {4, 0x1E},
                                       {5, 0x1F}, {6, 0x20}, {7, 0x21}, {8, 0x2A}, {11, 0x19}};
            for (auto& kv : keys) k.bindings[kv[0]] = kv[1];
        } else {
            // Pairs of control and button mask: control 5 answers to the first button (1), control
            // 11 to the tenth (512, bit 9).
            const int16_t masks[][2] = {{5, 1}, {4, 2}, {6, 4}, {7, 8}, {8, 16}, {11, 512}};
            for (auto& kv : masks) k.bindings[kv[0]] = kv[1];
        }
    }
}

// Turns the six left and right button messages into menu mouse events while a menu is up and the
// mouse drives it. Whether or not it queued an event, it passes the message to the handler that
// was there before.
int onmouse(MAINWINDOW* mw, plat::Hwnd hwnd, uint32_t message, plat::WParam wparam, plat::LParam lparam,
            plat::LResult* result) {
    int i = int(message) - plat::WM_LBUTTONDOWN;
    // The mouse goes with the keyboard: it drives the home menu when a home
    // controller does, or when the keyboard plays for neither side.
    const bool homeMenu = g_menucount[0] > 0 || (g_menumode[0] == 1 && g_keyboardmenuside < 0);
    if (i >= 0 && i < 6 && homeMenu && gCtrlHooks.menuUp && gCtrlHooks.menuUp()) {
        int button = i < 3 ? 1 : 2;
        // Within each button's three messages (down, up, double click) the middle one is the
        // release, 58; a double click counts as another press, 57.
        int event = (i % 3 == 1) ? 58 : 57;
        // The coordinates are signed 16-bit halves, so a position left of or above the window
        // stays negative instead of becoming a large number.
        CTRL_PushMouseEvent(event, button, int(int16_t(lparam & 0xFFFF)), int(int16_t((lparam >> 16) & 0xFFFF)));
    }
    GRAPHMSGHANDLER prev = i >= 0 && i < 6 ? g_prevmouse[i] : nullptr;
    return prev ? prev(mw, hwnd, message, wparam, lparam, result) : 0;
}

// Must be paired with remove_mouse: a second install in a row would save onmouse as its own
// predecessor, and it would then call itself.
void install_mouse() {
    for (int i = 0; i < 6; i++) {
        uint32_t m = plat::WM_LBUTTONDOWN + i;
        g_prevmouse[i] = GRAPH_getmessagehandler(m);
        GRAPH_setmessagehandler(m, onmouse);
    }
}

void remove_mouse() {
    for (int i = 0; i < 6; i++) {
        uint32_t m = plat::WM_LBUTTONDOWN + i;
        // Puts the old handler back only where onmouse is still the installed one, so a handler
        // set later by other code is not overwritten.
        if (GRAPH_getmessagehandler(m) == onmouse) GRAPH_setmessagehandler(m, g_prevmouse[i]);
        g_prevmouse[i] = nullptr;
    }
}


// Gives a function key its own code for each modifier, so handlers can be set apart for them.
// Shift goes before Ctrl and Ctrl before Alt: 0x3B00 becomes 0x5400 with Shift, 0x5E00 with Ctrl,
// 0x6800 with Alt. Other codes pass unchanged.
int modifier_code(int code, const uint8_t* keys) {
    bool shift = held(keys, kKeyShiftL) || held(keys, kKeyShiftR);
    bool ctrl = held(keys, kKeyCtrlL) || held(keys, kKeyCtrlR);
    bool alt = held(keys, kKeyAltL) || held(keys, kKeyAltR);
    if (code >= 0x3B00 && code <= 0x4400 && (code & 0xFF) == 0)
        return code + (shift ? 0x1900 : ctrl ? 0x2300 : alt ? 0x2D00 : 0);
    if (code == 0x8700 || code == 0x8800) return code + (shift ? 0x200 : ctrl ? 0x400 : alt ? 0x600 : 0);
    return code;
}

} // namespace

// ---- Life ----------------------------------------------------------------------

void CTRL_LoadConfigs() {
    // The defaults go in first, so a controller without a user record, or the whole table without
    // the hook, still has usable bindings.
    default_configs();
    const GameSetupRecord* s = gCtrlSetup;
    if (!s || !gCtrlHooks.userBindings) return;
    bool loaded[CTRL_CONTROLLERS] = {};
    for (int slot = 0; slot < CTRL_SLOTS; slot++) {
        const int key = s->slotUsers[slot];
        const int c = s->slotControllers[slot];
        // A controller is configured by the first slot that names it; the
        // user list answers for the records whose bindings should play.
        if (key <= 0 || s->slotMachines[slot] != s->machine) continue;
        if (c >= CTRL_CONTROLLERS || loaded[c]) continue;
        CtrlUserBindings user{};
        if (!gCtrlHooks.userBindings(key, &user)) continue;
        // Set only after the lookup has succeeded, so a later slot naming the same controller can
        // still supply the bindings if this one had none.
        loaded[c] = true;
        CtrlConfig& k = gCtrlConfigs[c];
        k.userId = key;
        std::memcpy(k.name, user.name, sizeof k.name);
        // The copied name may fill the whole array, so the last byte is forced to end it.
        k.name[sizeof k.name - 1] = 0;
        std::memcpy(k.bindings, c == 0 ? user.keys : user.buttons, sizeof k.bindings);
    }
}

// Reloads the controllers' bindings only; the copies in gSlotConfigs change at the next
// CTRL_AssignControllers.
void CTRL_RefreshConsetRecords() {
    CTRL_LoadConfigs();
}

// The order matters: the queue exists before the frame builder that drains it is set, and the
// bindings and joypads are known before CTRL_AssignControllers, which copies the former and
// refuses absent ones of the latter.
void CTRL_Init() {
    g_screenshot = CTRL_ScreenshotNumber();
    INSAMP_InstallHooks();
    CTRL_ClearKeyHandlers();
    CTRL_ResetState();
    // A buffer left from an earlier start is kept, along with the messages in it.
    if (!g_queue.buffer) CTRLQ_Init(&g_queue, CTRL_QUEUESIZE);
    INSAMP_SetFrameBuilder(CTRL_PollCallback);
    CTRL_LoadConfigs();
    CTRL_EnumerateJoypads();
    CTRL_AssignControllers(1);
    if (gCtrlHooks.recountSideUsers) gCtrlHooks.recountSideUsers();
    install_mouse();
    TIMER_addtask(CTRL_KeyCallback, 6, 6);
    g_menucount[0] = g_menucount[1] = 0;
    g_started = true;
}

void CTRL_Shutdown() {
    CTRL_ClearKeyHandlers();
    INSAMP_InstallHooks();
    CTRL_ResetState();
    INSAMP_SetFrameBuilder(nullptr);
    {
        // CTRL_PollCallback tests and drains the queue under this lock, so the buffer cannot go
        // away in the middle of a frame.
        std::lock_guard lk(g_ctrllock);
        CTRLQ_Free(&g_queue);
    }
    TIMER_removetask(CTRL_KeyCallback);
    remove_mouse();
    g_started = false;
}

// Forgets held controls, latches, waits and queued input, so that nothing pressed before carries
// over. The slot assignments and the messages in g_queue stay.
void CTRL_ResetState() {
    KEY_flush();
    std::lock_guard lk(g_ctrllock);
    std::memset(g_hold, 0, sizeof g_hold);
    std::memset(g_held, 0, sizeof g_held);
    g_buttonevents.clear();
    std::memset(g_padregion, 0, sizeof g_padregion);
    std::memset(g_padwait, 0, sizeof g_padwait);
    g_menucount[0] = g_menucount[1] = 0;
    g_latchshot = g_latchpause = g_latchselect = false;
    KEY_resetlatch(&g_framelatch);
    for (bool& h : g_menuheld) h = false;
    CTRL_ClearKeyRing();
    CTRL_FlushMenuInput();
}

// ---- Key handlers ----------------------------------------------------------------

int CTRL_KeyIndex(int code) {
    if (code < 0) return -1;
    // Plain codes index themselves; an extended code has its key in the high byte and goes to 128
    // plus that byte, so 0x3B00 (59) gives 187. The low byte of an extended code is ignored, and
    // results past the table give -1.
    int index = code < 256 ? code : (code >> 8) + 128;
    return index < CTRL_KEYHANDLERS ? index : -1;
}

// Returns the handler that was there before. A refused request, for a code without an entry or a
// locked entry, returns the handler passed in instead.
CTRLKEYHANDLER CTRL_SetKeyHandler(int code, CTRLKEYHANDLER handler, int installable) {
    int i = CTRL_KeyIndex(code);
    if (i < 0 || !g_handlers[i].installable) return handler;
    CTRLKEYHANDLER prev = g_handlers[i].handler;
    g_handlers[i] = KeyHandler{handler, uint8_t(installable)};
    return prev;
}

// Also unlocks entries set as not installable and turns dispatch back on.
void CTRL_ClearKeyHandlers() {
    for (KeyHandler& h : g_handlers) h = KeyHandler{nullptr, 1};
    g_dispatch = true;
}
void CTRL_EnableKeyHandlers() {
    g_dispatch = true;
}
// Stops the handler calls only: keys still reach the key ring and drive the menus.
void CTRL_DisableKeyHandlers() {
    g_dispatch = false;
}

// ---- Rings ---------------------------------------------------------------------

int CTRL_GetKey() {
    int k;
    // 0 can stand for an empty ring because CTRL_KeyCallback stops at a zero code and never pushes
    // one.
    return g_keys.pop(&k) ? k : 0;
}
void CTRL_ClearKeyRing() {
    g_keys.clear();
}
// With three commands already waiting, a further one is dropped without notice.
void CTRL_PushMenuCommand(int code) {
    std::lock_guard lk(g_menulock);
    g_menucommands.push(code);
}
int CTRL_PopMenuCommand(int* out) {
    std::lock_guard lk(g_menulock);
    return g_menucommands.pop(out) ? 1 : 0;
}
void CTRL_FlushMenuInput() {
    std::lock_guard lk(g_menulock);
    g_menucommands.clear();
    g_mouse.clear();
}
int CTRL_PushMouseEvent(int event, int button, int x, int y) {
    std::lock_guard lk(g_menulock);
    return g_mouse.push(CtrlMouseEvent{event, button, x, y}) ? 1 : 0;
}
int CTRL_PopMouseEvent(CtrlMouseEvent* out) {
    std::lock_guard lk(g_menulock);
    return g_mouse.pop(out) ? 1 : 0;
}
// Side 1, slot 2, code 9 packs to 0x8209. An event that finds the ring full is dropped.
void CTRL_PushButtonEvent(int side, int slot, int code) {
    g_buttonevents.push(uint16_t(((side & 1) << 15) | ((slot & 0x7F) << 8) | (code & 0xFF)));
}

// Drains the ring, acting on codes 1 and 2 and discarding the rest. Code 1 is the pause: it goes
// to a shown menu screen as command 18, pauses the game when no menu is up, and otherwise goes to
// the menu that has a controller, home (18) before away (32).
void CTRL_ProcessEvents() {
    uint16_t e;
    while (g_buttonevents.pop(&e)) {
        int code = e & 0xFF;
        if (code == 1) {
            if (gCtrlHooks.menuScreenShown && gCtrlHooks.menuScreenShown())
                CTRL_PushMenuCommand(18);
            else if (!(gCtrlHooks.menuUp && gCtrlHooks.menuUp()))
                CTRL_PostPause(1);
            else if (g_menucount[0] > 0)
                CTRL_PushMenuCommand(18);
            else if (g_menucount[1] > 0)
                CTRL_PushMenuCommand(32);
        } else if (code == 2) {
            bool loaded = gCtrlHooks.savedGameLoaded && gCtrlHooks.savedGameLoaded();
            // Opens the menu only when none is driven and no saved game is loaded. The flush comes
            // first, so commands left over from before do not act on the new menu.
            if (!loaded && g_menustate == 0) {
                CTRL_FlushMenuInput();
                if (gCtrlHooks.openMenu) gCtrlHooks.openMenu();
            }
        }
    }
}

// ---- Messages ----------------------------------------------------------------

int CTRL_PostMessage(int side, int type, const void* data, int length) {
    // Refuses a negative length, a record too long for the queue and a queue not yet set up, all
    // with 0.
    if (length < 0 || length + 4 > CTRLQ_MAXCHAIN || !g_queue.buffer) return 0;
    // The record is its total length, the side as 1 or 2, the type and a zero byte, then the data.
    // CTRL_PostPause's four bytes give a length of 8 with side 1 and type 10. Without data the
    // payload stays zero.
    uint8_t record[128] = {};
    record[0] = uint8_t(length + 4);
    record[1] = side ? 2 : 1;
    record[2] = uint8_t(type);
    if (length && data) std::memcpy(record + 4, data, size_t(length));
    return CTRLQ_Post(&g_queue, record);
}

int CTRL_PostPause(int level) {
    int32_t v = level;
    return CTRL_PostMessage(0, 10, &v, 4);
}

int CTRL_PopMessage(void* out) {
    return CTRLQ_Pop(&g_queue, out, 0) != nullptr;
}
int CTRL_PeekMessage(void* out) {
    return CTRLQ_Peek(&g_queue, out, 0) != nullptr;
}
CtrlMsgQueue* CTRL_Queue() {
    return &g_queue;
}

// ---- Assignment ------------------------------------------------------------------

void CTRL_ValidateAssignments() {
    GameSetupRecord* s = gCtrlSetup;
    // Absent joypads start out as taken, so the search for a free one below never hands them out.
    bool taken[CTRL_CONTROLLERS] = {};
    for (int c = 0; c < CTRL_CONTROLLERS; c++) {
        bool absent = c > 0 && !(g_pads[c].present & 1);
        g_side[c] = absent ? -1 : 2;
        taken[c] = absent;
    }
    bool first = true;
    for (int slot = 0; slot < CTRL_SLOTS; slot++) {
        if (!s->slotUsers[slot] || s->slotMachines[slot] != s->machine) continue;
        uint8_t& choice = s->slotControllers[slot];
        // A choice beyond the joypads falls back to the keyboard.
        if (choice > 5) choice = 0;
        auto clear = [&] { s->slotUsers[slot] = s->slotMachines[slot] = choice = 0; };
        // The first local user keeps its choice without a check. If that joypad is absent,
        // CTRL_AssignControllers then refuses the slot.
        if (first) {
            first = false;
            taken[choice] = true;
            continue;
        }
        // A second keyboard user is removed from the slot, not moved to a joypad.
        if (choice == 0) {
            if (taken[0])
                clear();
            else
                taken[0] = true;
            continue;
        }
        if (!taken[choice]) {
            taken[choice] = true;
            continue;
        }
        // On a clash the user gets the lowest free joypad, then the keyboard, and is removed if
        // both fail. With slots 0 and 1 both on joypad 1 and joypad 2 free, slot 1 moves to 2; 0
        // means none was found.
        int free = 0;
        for (int c = 1; c < CTRL_CONTROLLERS && !free; c++)
            if (!taken[c]) free = c;
        if (free) {
            choice = uint8_t(free);
            taken[free] = true;
        } else if (!taken[0]) {
            choice = 0;
            taken[0] = true;
        } else {
            clear();
        }
    }
}

// Rebuilds the map from controllers to slots. CTRL_ValidateAssignments has to run first: it resets
// g_side, so a controller that no slot claims any more ends up without a side.
void CTRL_AssignControllers(int) {
    std::lock_guard lk(g_ctrllock);
    GameSetupRecord* s = gCtrlSetup;
    CTRL_ValidateAssignments();
    g_sidecount[0] = g_sidecount[1] = 0;
    g_keyboardmenuside = -1;
    bool keyboard = false;
    for (int slot = 0; slot < CTRL_SLOTS; slot++) {
        if (!s->slotUsers[slot] || s->slotMachines[slot] != s->machine) continue;
        int c = s->slotControllers[slot];
        bool refused = c >= CTRL_CONTROLLERS || (c == 0 && keyboard) || (c > 0 && !(g_pads[c].present & 1));
        if (refused) {
            std::memset(&gSlotConfigs[slot], 0, sizeof(CtrlConfig));
            continue;
        }
        gSlotConfigs[slot] = gCtrlConfigs[c];
        // Writes back the id of the user whose bindings are really in play, which is the default
        // id when no user record was loaded.
        s->slotUsers[slot] = uint8_t(gSlotConfigs[slot].userId);
        // Slots 0-5 are the home side and 6-11 the away side: slot 8 is side 1, place 2.
        g_side[c] = int16_t(slot / 6);
        g_slot[c] = int16_t(slot % 6);
        g_sidecount[slot / 6]++;
        if (c == 0) {
            keyboard = true;
            g_keyboardmenuside = slot / 6;
        }
    }
}

void CTRL_GetTeamControllerCounts(int* home, int* away) {
    if (home) *home = g_sidecount[0];
    if (away) *away = g_sidecount[1];
}

int CTRL_ControllerSide(int c) {
    return c >= 0 && c < CTRL_CONTROLLERS ? g_side[c] : -1;
}
int CTRL_ControllerSlot(int c) {
    return c >= 0 && c < CTRL_CONTROLLERS ? g_slot[c] : -1;
}

// Mode 0 returns the controllers to play, 1 gives them the home menu, 2 the away menu; a side of 2
// or more means both sides. The counts and g_menustate are worked out afresh afterwards, so they
// agree with the new modes.
void CTRL_SetMenuControl(int side, int mode) {
    bool set = false;
    {
        std::lock_guard lk(g_ctrllock);
        for (int c = 0; c < CTRL_CONTROLLERS; c++) {
            if (g_side[c] != 0 && g_side[c] != 1) continue;
            if (side < 2 && g_side[c] != side) continue;
            // The held keys are noted only on the way from play into a menu. A change from one
            // menu to another keeps the first note, or keys pressed in the first menu would count
            // as steering.
            if (c == 0 && mode && !g_menucontrol[0]) {
                const uint8_t* keys = keystate();
                for (int i = 0; i < 5; i++) {
                    g_menuheld[i] = held(keys, kMenuKeys[i]);
                    g_menuheldpresses[i] = KEY_presses(kMenuKeys[i]);
                }
            }
            if (!mode && c == 0)
                for (bool& h : g_menuheld) h = false;
            g_menucontrol[c] = mode;
            set = true;
        }
        if (side >= 2)
            g_menumode[0] = g_menumode[1] = mode;
        else
            g_menumode[side < 0 ? 0 : side] = mode;
        g_menucount[0] = g_menucount[1] = 0;
        for (int c = 0; c < CTRL_CONTROLLERS; c++)
            if ((g_side[c] == 0 || g_side[c] == 1) && (g_menucontrol[c] == 1 || g_menucontrol[c] == 2))
                g_menucount[g_menucontrol[c] - 1]++;
        // The home menu wins: state 2 needs the away side in mode 2 while the home side is not in
        // mode 1.
        g_menustate = (g_menumode[1] == 2 && g_menumode[0] != 1) ? 2 : g_menumode[0] == 1 ? 1 : 0;
    }
    if (set || side >= 2) CTRL_FlushMenuInput();
    KEY_flush();
}

int CTRL_MenuState() {
    return g_menustate;
}

const CtrlConfig* CTRL_GetConfigs(int* count) {
    if (count) *count = CTRL_CONTROLLERS;
    return gCtrlConfigs;
}

// Undoes changes to the bindings of controllers that still hold the slot they were assigned; a
// controller that has moved or lost its slot is left alone.
void CTRL_RestoreConfigs() {
    for (int slot = 0; slot < CTRL_SLOTS; slot++) {
        int c = gCtrlSetup->slotControllers[slot];
        if (c < CTRL_CONTROLLERS && g_side[c] == slot / 6 && g_slot[c] == slot % 6)
            gCtrlConfigs[c] = gSlotConfigs[slot];
    }
}

// ---- Joypads -----------------------------------------------------------------------

int CTRL_EnumerateJoypads() {
    std::lock_guard lk(g_ctrllock);
    INPUT_rescan();
    // A joypad that is still there keeps its number; one that has gone stays
    // listed (with its configuration) but absent; a new one takes the first
    // number without a joypad, else the first absent one.
    bool seen[INPUT_MAXDEVICES] = {};
    // First settles which numbers keep their joypad and marks those devices as seen, so the second
    // loop does not list them again under another number.
    for (int c = 1; c < CTRL_CONTROLLERS; c++) {
        CtrlJoypad& p = g_pads[c];
        if ((p.present & 1) && p.device >= 0 && INPUT_isdevice(p.device))
            seen[p.device] = true;
        else
            p.present = 0;
    }
    for (int i = 0; i < INPUT_count(); i++) {
        if (seen[i] || !INPUT_isdevice(i)) continue;
        auto* about = reinterpret_cast<INPUTABOUT*>(INPUT_getstate(i, INPUT_STATE_ABOUT));
        if (!about || (about->type & 0xFF) != INPUT_TYPE_JOYSTICK) continue;
        // Tries the absent number that had this same device first, so a joypad plugged back in
        // gets its old number and, since gCtrlConfigs is not touched, its bindings.
        int slot = 0;
        for (int c = 1; c < CTRL_CONTROLLERS && !slot; c++)
            if (!(g_pads[c].present & 1) && g_pads[c].device == i) slot = c;
        for (int c = 1; c < CTRL_CONTROLLERS && !slot; c++)
            if (g_pads[c].device < 0) slot = c;
        for (int c = 1; c < CTRL_CONTROLLERS && !slot; c++)
            if (!(g_pads[c].present & 1)) slot = c;
        if (!slot) break;
        CtrlJoypad& p = g_pads[slot];
        p = CtrlJoypad{};
        p.about = *about;
        p.device = i;
        p.present = 1;
        // The highest button present plus one, not how many there are: a mask of 1011 in binary
        // gives 4, so loops over this count reach all the buttons.
        int buttons = 0;
        for (int b = 0; b < 16; b++)
            if (about->buttons & (1u << b)) buttons = b + 1;
        p.buttonCount = buttons;
        auto* st = reinterpret_cast<INPUTSTATE*>(INPUT_getstate(i, INPUT_STATE_CURRENT));
        plat::InputJoystickState js{};
        if (st) std::memcpy(&js, st->state, sizeof js);
        // The stick's position now becomes its neutral point for play; without a state the middle
        // of the range, 32768, is taken.
        p.restX = p.x = st ? js.x : 32768;
        p.restY = p.y = st ? js.y : 32768;
        for (int b = 0; b < buttons; b++)
            if ((about->buttons & (1u << b)) && !(js.buttons[b] & 0x80)) p.buttonsAtRest |= 1u << b;
    }
    g_padcount = 0;
    for (int c = 1; c < CTRL_CONTROLLERS; c++) g_padcount += g_pads[c].present & 1;
    return g_padcount;
}

// Reads the present joypads into g_pads. A failed read marks the joypad absent at once, but
// g_padcount stays until the next CTRL_EnumerateJoypads.
void CTRL_PollJoypads() {
    std::lock_guard lk(g_ctrllock);
    for (int c = 1; c < CTRL_CONTROLLERS; c++) {
        CtrlJoypad& p = g_pads[c];
        if (!(p.present & 1)) continue;
        plat::InputDevice* d = INPUT_device(p.device);
        plat::InputJoystickState js{};
        if (!d || INPUT_readstate(d, &js, sizeof js) < 0) {
            // Pulled out: it keeps its number and configuration.
            p.present = 0;
            p.buttons = 0;
            continue;
        }
        p.x = js.x;
        p.y = js.y;
        p.buttons = 0;
        for (int b = 0; b < p.buttonCount && b < 16; b++)
            if (js.buttons[b] & 0x80) p.buttons |= 1u << b;
    }
}

int CTRL_GetJoypadCount() {
    return g_padcount;
}
int CTRL_IsJoypadPresent(int n) {
    return n >= 1 && n < CTRL_CONTROLLERS ? int(g_pads[n].present & 1) : 0;
}
int CTRL_GetJoypadButtonCount(int n) {
    return CTRL_IsJoypadPresent(n) ? g_pads[n].buttonCount : 0;
}
const char* CTRL_GetJoypadName(int n) {
    return CTRL_IsJoypadPresent(n) ? g_pads[n].about.productname : nullptr;
}
const CtrlJoypad* CTRL_Joypad(int n) {
    return n >= 1 && n < CTRL_CONTROLLERS ? &g_pads[n] : nullptr;
}

// The output must have room for six entries; unused ones get number -1. Returns 0 when there is a
// joypad and -1 when there is none, not a count.
int CTRL_ListJoypads(CtrlJoypadListEntry* out) {
    CTRL_EnumerateJoypads();
    for (int i = 0; i < 6; i++) {
        out[i] = CtrlJoypadListEntry{-1, 0, {}};
        int c = i + 1;
        if (c < CTRL_CONTROLLERS && CTRL_IsJoypadPresent(c)) {
            out[i].number = int16_t(c);
            out[i].buttonCount = int16_t(g_pads[c].buttonCount);
            std::snprintf(out[i].name, sizeof out[i].name, "%s", g_pads[c].about.productname);
        }
    }
    return g_padcount ? 0 : -1;
}

// ---- Words ------------------------------------------------------------------------

uint32_t CTRL_ReadKeyboardWord(uint32_t word, const uint8_t* keys) {
    const int16_t* b = gCtrlConfigs[0].bindings;
    bool down[CTRL_CONTROLS];
    for (int i = 0; i < CTRL_CONTROLS; i++) down[i] = held(keys, b[i]);
    // Builds the index for kDirection and kSpeed. Controls 2 and 3 are left and right, so they
    // swap places here.
    int c = (down[0] ? 1 : 0) | (down[1] ? 2 : 0) | (down[3] ? 4 : 0) | (down[2] ? 8 : 0);
    word = with_buttons(word, down);
    word = (word & ~0x0000FF00u) | (uint32_t(kDirection[c]) << 8) | INWORD_PRESENT;
    // Direction sits in bits 8-15 and speed from bit 16. Up and right with the slow modifier held
    // give direction 32 and speed 1.
    word = (word & ~INWORD_SPEED) | (uint32_t(halve(kSpeed[c], down)) << 16);
    menu_controls(0, down);
    return word;
}

uint32_t CTRL_ReadJoypadWord(int controller, uint32_t word) {
    CtrlJoypad& p = g_pads[controller];
    const int16_t* b = gCtrlConfigs[controller].bindings;
    bool down[CTRL_CONTROLS];
    // The test for -1 is needed because -1 as a mask has all bits set and would match any button.
    for (int i = 0; i < CTRL_CONTROLS; i++) down[i] = b[i] != -1 && (uint16_t(b[i]) & p.buttons);
    int dx = p.x - p.restX, dy = p.y - p.restY;
    int mode = g_menucontrol[controller];
    if (mode) {
        // The stick and the select buttons drive a menu instead.
        if (g_padwait[controller] > 0) {
            // The four samples after a command are passed over. What has changed by then is
            // noticed at the next sample looked at, because the remembered state is not updated
            // meanwhile.
            g_padwait[controller]--;
            return word;
        }
        int cx = p.x - 32768, cy = p.y - 32768;
        // 1 up, 2 right, 3 down, 4 left, 0 the middle. The vertical is tested first and last, so
        // up beats right on a diagonal, while right beats down.
        int region = cy < -kMenuRegion ? 1 : cx > kMenuRegion ? 2 : cy > kMenuRegion ? 3 : cx < -kMenuRegion ? 4 : 0;
        int before = g_padregion[controller];
        int command = -1;
        bool modifier = down[8];
        // One command at most per sample, the modifier first. A stick move in the same sample is
        // not lost, as g_padregion is left as it was and the move shows again after the wait.
        if (modifier != g_padmodifier[controller]) {
            g_padmodifier[controller] = modifier;
            command = mode == 1 ? (modifier ? 12 : 13) : (modifier ? 30 : 31);
        } else if (region != before) {
            // In the home menu a push right (region 2) sends 1, or 5 with the modifier, and
            // letting go sends 9. The away menu has 26-29 for the pushes and nothing for letting
            // go.
            g_padregion[controller] = region;
            if (region)
                command = mode == 1 ? (modifier ? 4 : 0) + region - 1 : 26 + region - 1;
            else if (mode == 1)
                command = 8 + before - 1;
        } else if (down[5] && !g_padselect[controller]) {
            command = mode == 1 ? 18 : 32;
        }
        g_padselect[controller] = down[5];
        if (command >= 0) {
            CTRL_PushMenuCommand(command);
            g_padwait[controller] = 4;
        }
        return word;
    }
    word = with_buttons(word, down);
    // Compared squared, so no root is needed. A deflection of 12000 along one axis halves to 6000,
    // squares to 36000000 and gives speed 1; 24000 gives 144000000 and speed 2.
    int64_t hx = dx / 2, hy = dy / 2;
    int64_t q = hx * hx + hy * hy;
    if (q < kDeadZone) {
        word &= ~0x0003FFFFu;
    } else {
        int speed = halve(q < kFastZone ? 1 : 2, down);
        // The 256 added is a quarter turn, which moves zero from right to up; the shift then
        // brings the angle to 256 steps. Stick right, angle 0, gives 64, as in kDirection.
        int angle = MATH_atan2(int(hy), int(hx));
        word = (word & ~(0x0000FF00u | INWORD_SPEED)) | (uint32_t(((angle + 256) >> 2) & 255) << 8) |
               (uint32_t(speed) << 16);
    }
    menu_controls(controller, down);
    return word | INWORD_PRESENT;
}

// ---- Frames --------------------------------------------------------------------------

void CTRL_PollCallback(InputFrame* frame, int pop) {
    std::lock_guard lk(g_ctrllock);
    frame->length = 56;
    // On the manual clock the input script's events due by this sample's
    // time reach the keys first, so that a run replays at the same ticks.
    if (plat::clock_is_manual()) plat::input_script_pump();
    if (g_padcount) CTRL_PollJoypads();
    // Fetched once and used for the whole sample, so all the tests below see the same taps.
    const uint8_t* keys = framekeys();
    int heading = gCtrlHooks.cameraHeading ? gCtrlHooks.cameraHeading() & 255 : 0;
    uint32_t flags = gCtrlSetup ? gCtrlSetup->slotFlags : 0;
    bool keyboardRead = false;
    for (int c = 0; c < CTRL_CONTROLLERS; c++) {
        if (g_side[c] != 0 && g_side[c] != 1) continue;
        int index = g_slot[c] + 6 * g_side[c];
        if (index < 0 || index >= CTRL_SLOTS) continue;
        uint32_t& word = frame->words[index];
        if (c == 0) {
            word = CTRL_ReadKeyboardWord(word, keys);
            keyboardRead = true;
        } else {
            // A pulled-out joypad's slot carries no input.
            if (!g_padcount || !(g_pads[c].present & 1)) continue;
            word = CTRL_ReadJoypadWord(c, word);
        }
        // A controller in a menu does not mark its slot active. The exception is a keyboard whose
        // direction keys were already held when the menu opened: it goes on steering until they
        // are released.
        if (g_menucontrol[c] && !(c == 0 && held_from_before(keys))) continue;
        frame->active |= 1u << index;
        int screen = int((word >> 8) & 255);
        // The low byte becomes the direction relative to the camera, modulo 256: screen direction
        // 32 with heading 64 gives 224.
        word = (word & ~INWORD_CAMDIR) | uint32_t((screen - heading) & 255);
        if (flags & (1u << (16 + index))) word |= INWORD_FLAG;
        // With the camera turned into this half of the circle the screen direction is mirrored, 32
        // to 224. This must follow the camera direction above, which needs the unmirrored value.
        if ((word & INWORD_SPEED) && heading >= 64 && heading <= 191)
            word = (word & ~INWORD_SCREENDIR) | (uint32_t((-screen) & 255) << 8);
    }
    if (held(keys, kKeyScreenshot)) {
        g_latchshot = true;
    } else if (g_latchshot) {
        g_latchshot = false;
        g_shotpending = true;
    }
    if (!(gCtrlHooks.isDemo && gCtrlHooks.isDemo())) {
        // Key 5, or the keyboard's pause binding (P unless the user chose
        // another) while no side plays the keyboard: a side's keyboard has
        // already pushed its pause on the press, as its menu control.
        if (held(keys, kKeyPause) || (!keyboardRead && held(keys, gCtrlConfigs[0].bindings[11]))) {
            g_latchpause = true;
        } else if (g_latchpause) {
            g_latchpause = false;
            // Slot 7 is no player's place, and CTRL_ProcessEvents looks at the code alone.
            CTRL_PushButtonEvent(0, 7, 1);
        }
    }
    if (gCtrlHooks.menuUp && gCtrlHooks.menuUp()) {
        if (held(keys, kKeySelectA) || held(keys, kKeySelectB)) {
            g_latchselect = true;
        } else if (g_latchselect) {
            g_latchselect = false;
            if (g_menustate == 1) CTRL_PushMenuCommand(13);
            if (g_menustate == 2) CTRL_PushMenuCommand(31);
        }
    }
    // The buffer test covers the time before CTRL_Init and after CTRL_Shutdown, when there is no
    // queue.
    if (g_queue.buffer) INSAMP_MoveMessages(&g_queue, frame, pop);
}

// A menu key's code in the window queue while the key is still held from
// before the menu opened (its repeats): not a menu command.
static bool menu_key_held_from_before(int i) {
    // Called from the key task, so it takes the lock that guards the g_menuheld flags against the
    // frame builder.
    std::lock_guard lk(g_ctrllock);
    return g_menucontrol[0] && still_held_from_before(i, keystate());
}

// ---- Key task -----------------------------------------------------------------------

int CTRL_KeyCallback(int, int) {
    const uint8_t* keys = keystate();
    // At most four codes per call; the rest wait for the next one.
    for (int n = 0; n < 4; n++) {
        int code = KEY_getkey();
        if (!code) break;
        if (gCtrlHooks.isDemo && gCtrlHooks.isDemo()) {
            int x, y, buttons = 0;
            MOUSE_getwindowstate(&x, &y, &buttons);
            // Enter, Escape, Space or the left mouse button ends the demo. The mouse is looked at
            // only when a key code has come in, and that code goes no further.
            if (code == 13 || code == 27 || code == 32 || (buttons & MOUSE_LEFT)) {
                if (gCtrlHooks.demoQuit) gCtrlHooks.demoQuit();
                return 0;
            }
        }
        static const int arrows[4] = {0x4800, 0x4D00, 0x5000, 0x4B00};
        for (int a = 0; a < 4; a++)
            if (code == arrows[a]) {
                // Leaves the arrow search only: the code still goes to the key ring and the
                // handlers below.
                if (menu_key_held_from_before(a)) break;
                if (g_menustate == 1) CTRL_PushMenuCommand(a);
                if (g_menustate == 2) CTRL_PushMenuCommand(26 + a);
            }
        // Enter selects in a driven menu as the select keys do.
        if (code == 13 && !menu_key_held_from_before(4)) {
            // Sends the press and the release together, as a joypad's modifier does one after the
            // other.
            if (g_menustate == 1) CTRL_PushMenuCommand(12), CTRL_PushMenuCommand(13);
            if (g_menustate == 2) CTRL_PushMenuCommand(30), CTRL_PushMenuCommand(31);
        }
        // The ring gets the code as it came, while the handlers below get it changed by Shift,
        // Ctrl or Alt.
        g_keys.push(code);
        if (g_dispatch) {
            int hot = modifier_code(code, keys);
            int i = CTRL_KeyIndex(hot);
            if (i >= 0 && g_handlers[i].handler) g_handlers[i].handler(hot);
        }
    }
    // Reads and clears the request in one step, so one release of the key gives one picture.
    if (g_shotpending.exchange(false)) CTRL_TakeScreenshot(nullptr, 0);
    // About once a second: joypads plugged in or pulled out.
    if (++g_keytaskcalls % 20 == 0) CTRL_EnumerateJoypads();
    return 0;
}

// With the hook installed the picture is left to it: the result is 1 and the name stays empty.
// Otherwise CTRL_SaveScreenshot fills in the name.
int CTRL_TakeScreenshot(char* name, int size) {
    if (name && size > 0) name[0] = 0;
    if (gCtrlHooks.screenshot) {
        gCtrlHooks.screenshot();
        return 1;
    }
    return CTRL_SaveScreenshot(name, size);
}

// The name is handed out only after both the claim and the save have succeeded; on failure it is
// empty and the result is 0.
int CTRL_SaveScreenshot(char* name, int size) {
    if (name && size > 0) name[0] = 0;
    char shot[64];
    if (!SCREEN_claimname(shot, sizeof shot) || !SCREEN_save(shot)) return 0;
    if (name && size > 0) std::snprintf(name, size_t(size), "%s", shot);
    return 1;
}

// Reads the number that follows "KRV" in the next free name, or gives 0 when there is no such name
// or no number in it.
int CTRL_ScreenshotNumber() {
    char name[64];
    int n = 0;
    if (SCREEN_nextname(name, sizeof name)) {
        const char* digits = std::strstr(name, "KRV");
        if (digits) std::sscanf(digits + 3, "%d", &n);
    }
    return n;
}
