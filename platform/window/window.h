// The OS window and its message queues, with the message numbers and parameter
// layouts the game's window code was written against.
//
// Threads. Every SDL call is made by one persistent UI thread that the layer
// owns (started by window_start(Backend::Sdl), ended by window_stop). The UI
// thread turns SDL events into window messages and posts them to the queue of
// the thread that created the window; create, destroy, show, place, present and
// mode switches are performed there on request, synchronously for the caller.
// Without window_start the layer runs headless: no SDL at all, a virtual screen
// (1024 x 768 unless set), and tests post or inject messages directly. The same
// queue, dispatch, hook and key-state code runs in both.
//
// Queues. Each thread has its own message queue, made on first use. A window
// belongs to the thread that created it: messages posted to it go to that
// thread's queue, and only that thread may destroy it. get_message blocks and
// returns 0 for WM_QUIT, which a queue delivers once its posted messages are
// drained; WM_PAINT is made when an invalidated window's queue is empty, once
// for each invalidation (taking it validates the window).
//
// Keyboard hooks run on the thread that takes a key message from its queue,
// before it is returned: the low-level hooks first, then the plain ones. A hook
// that returns non-zero swallows the message. Hooks see every key message a
// queue hands out (posted ones included), and only the game's own: the
// desktop's keyboard is never grabbed.
//
// The system's window thread sits on this as follows: register_class once per
// title (use-counted), then on its own thread create_window (a WS_POPUP at
// get_system_metrics size with WS_EX_TOPMOST for full screen, or a captioned
// window placed with set_window_pos inside get_work_area), and pump
// get_message / translate_message / dispatch_message until its own destroy
// request makes it call destroy_window there. post_message from the game
// thread reaches that queue; set_windows_hook traps keys while asked to;
// present_frame and set_display_mode serve the renderer; the key table in
// keys.h and get_key_state / keybd_event serve the keyboard and lock keys.
#pragma once
#include "platform/window/keys.h"

#include <cstddef>
#include <cstdint>

namespace plat {

struct WindowTag;
using Hwnd = WindowTag*; // opaque, never dereferenced; stale handles are refused
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;
using WndProc = LResult (*)(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam);

struct Msg {
    Hwnd hwnd;
    uint32_t message;
    WParam wparam;
    LParam lparam;
    uint32_t time; // milliseconds since the layer started
};

struct Rect {
    int left, top, right, bottom;
};
struct Point {
    int x, y;
};

// Message numbers.
enum : uint32_t {
    WM_NULL = 0,
    WM_CREATE = 1,
    WM_DESTROY = 2,
    WM_MOVE = 3,
    WM_SIZE = 5,
    WM_ACTIVATE = 6,
    WM_SETFOCUS = 7,
    WM_KILLFOCUS = 8,
    WM_PAINT = 15,
    WM_CLOSE = 16,
    WM_QUIT = 18,
    WM_ERASEBKGND = 20,
    WM_SHOWWINDOW = 24,
    WM_SETTINGCHANGE = 26,
    WM_ACTIVATEAPP = 28,
    WM_KEYDOWN = 256,
    WM_KEYUP = 257,
    WM_CHAR = 258,
    WM_SYSKEYDOWN = 260,
    WM_SYSKEYUP = 261,
    WM_SYSCHAR = 262,
    WM_SYSCOMMAND = 274,
    WM_MOUSEMOVE = 512,
    WM_LBUTTONDOWN = 513,
    WM_LBUTTONUP = 514,
    WM_LBUTTONDBLCLK = 515,
    WM_RBUTTONDOWN = 516,
    WM_RBUTTONUP = 517,
    WM_RBUTTONDBLCLK = 518,
    WM_MBUTTONDOWN = 519,
    WM_MBUTTONUP = 520,
    WM_MBUTTONDBLCLK = 521,
    WM_MOUSEWHEEL = 522,
    WM_POWERBROADCAST = 536,
    WM_USER = 0x400,
};

// Mouse message wParam flags; wheel delta (120 a notch) in wParam's high word.
constexpr uint32_t MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 0x10;
constexpr int WHEEL_DELTA = 120;

// WM_ACTIVATE: state in the low word of wParam, minimised flag in the high word.
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
// WM_SIZE wParam.
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

// WM_SYSCOMMAND codes.
enum : uint32_t {
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_KEYMENU = 0xF100,
    SC_RESTORE = 0xF120,
    SC_TASKLIST = 0xF130,
    SC_SCREENSAVE = 0xF140,
    SC_MONITORPOWER = 0xF170,
};

// Key message lParam: repeat count bits 0-15, scan code 16-23, extended 24,
// Alt 29, previous state 30, up 31.
constexpr uint32_t KF_EXTENDED = 1u << 24, KF_ALTDOWN = 1u << 29, KF_REPEAT = 1u << 30, KF_UP = 1u << 31;
inline LParam key_lparam(unsigned repeat, unsigned scan, bool extended, bool alt, bool was_down, bool up) {
    return LParam(int32_t((repeat & 0xFFFF) | ((scan & 0xFF) << 16) | (extended ? KF_EXTENDED : 0) |
                          (alt ? KF_ALTDOWN : 0) | (was_down ? KF_REPEAT : 0) | (up ? KF_UP : 0)));
}
inline LParam point_lparam(int x, int y) {
    return LParam(int32_t((uint32_t(x) & 0xFFFF) | (uint32_t(y) << 16)));
}

// Window styles.
constexpr uint32_t WS_POPUP = 0x80000000u, WS_VISIBLE = 0x10000000u, WS_MINIMIZE = 0x20000000u,
                   WS_CLIPCHILDREN = 0x02000000u, WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u,
                   WS_SYSMENU = 0x00080000u, WS_THICKFRAME = 0x00040000u, WS_MINIMIZEBOX = 0x00020000u,
                   WS_MAXIMIZEBOX = 0x00010000u;
constexpr uint32_t WS_EX_TOPMOST = 0x8, WS_EX_WINDOWEDGE = 0x100, WS_EX_APPWINDOW = 0x40000;
// Class styles (recorded).
constexpr uint32_t CS_VREDRAW = 1, CS_HREDRAW = 2, CS_DBLCLKS = 8, CS_OWNDC = 0x20;

// show_window commands.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_RESTORE = 9
};
// set_window_pos flags.
constexpr uint32_t SWP_NOSIZE = 1, SWP_NOMOVE = 2, SWP_NOZORDER = 4, SWP_NOACTIVATE = 0x10;

// peek_message flags.
constexpr uint32_t PM_NOREMOVE = 0, PM_REMOVE = 1;

// Keyboard hooks.
enum : int { WH_KEYBOARD = 2, WH_KEYBOARD_LL = 13 };
constexpr int HC_ACTION = 0;
constexpr uint32_t LLKHF_EXTENDED = 0x01, LLKHF_ALTDOWN = 0x20, LLKHF_UP = 0x80;
// What a low-level hook gets as lParam (a pointer to this); wParam is the message.
struct KbdLLHook {
    uint32_t vk;
    uint32_t scan;
    uint32_t flags;
    uint32_t time;
};
// Plain hook: wParam the virtual key, lParam the key message's lParam.
using HookProc = LResult (*)(int code, WParam wparam, LParam lparam);
struct HookTag;
using Hhook = HookTag*;

// keybd_event flags.
constexpr uint32_t KEYEVENTF_EXTENDEDKEY = 1, KEYEVENTF_KEYUP = 2;

// get_system_metrics indices.
enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };

// Errors (get_last_error) beyond the common ones in platform/error.
enum : uint32_t {
    WERR_INVALID_WINDOW_HANDLE = 1400,
    WERR_CLASS_ALREADY_EXISTS = 1410,
    WERR_CLASS_DOES_NOT_EXIST = 1411,
    WERR_CLASS_HAS_WINDOWS = 1412,
    WERR_INVALID_THREAD_ID = 1444,
    WERR_HOOK_NOT_INSTALLED = 1431,
    WERR_NOT_ENOUGH_QUOTA = 1816,
};

// ---- Layer life ----------------------------------------------------------
enum class Backend { Headless, Sdl };
// Sdl: starts the UI thread, which initialises SDL's video subsystem on its own.
// false (and the layer stays headless) when that fails. Calling it again while
// running returns true. Windows made before the start stay headless.
bool window_start(Backend backend);
// Destroys what is left of the SDL side, quits the video subsystem and joins the
// UI thread; the layer is headless again, and windows still open live on
// without their SDL side. The first start registers this with the at-exit list.
void window_stop();
Backend window_backend();

// Headless desktop: screen size, work area (default the whole screen) and the
// display modes offered (default 640x480, 800x600, 1024x768 at 16 and 32 bits).
void headless_set_screen(int width, int height);
void headless_set_work_area(const Rect& r);

// ---- Classes -------------------------------------------------------------
// Registers a class by name. A second registration of the same name counts a
// further use and keeps the first procedure; unregister_class counts a use down
// and removes the class at 0, refusing while windows of it exist.
bool register_class(const char* name, WndProc proc, uint32_t style, int icon);
bool unregister_class(const char* name);
// Uses counted on a class; 0 when it is not registered.
int class_use_count(const char* name);

// ---- Windows -------------------------------------------------------------
// x, y, width, height give the window rectangle on the screen. WM_CREATE is
// sent to the class procedure before this returns; -1 from it fails creation.
// WS_VISIBLE shows the window and makes it the active one.
Hwnd create_window(uint32_t ex_style, const char* class_name, const char* caption, uint32_t style, int x,
                   int y, int width, int height);
// Only on the creating thread (else false, ERR_ACCESS_DENIED). Sends WM_DESTROY,
// drops the window's queued messages and frees the handle.
bool destroy_window(Hwnd hwnd);
bool is_window(Hwnd hwnd);
// Returns whether the window was visible before.
bool show_window(Hwnd hwnd, int command);
bool is_minimised(Hwnd hwnd);
bool set_window_pos(Hwnd hwnd, int x, int y, int width, int height, uint32_t flags);
bool get_window_rect(Hwnd hwnd, Rect* r);
bool get_client_rect(Hwnd hwnd, Rect* r);
uint32_t get_window_style(Hwnd hwnd);
uint32_t get_window_ex_style(Hwnd hwnd);
// Frames add nothing: decorations belong to the desktop, outside the client.
bool adjust_window_rect_ex(Rect* r, uint32_t style, bool menu, uint32_t ex_style);
bool client_to_screen(Hwnd hwnd, Point* p);
bool screen_to_client(Hwnd hwnd, Point* p);
uint32_t window_thread_id(Hwnd hwnd);
// Windows of this process only (a null argument matches any).
Hwnd find_window(const char* class_name, const char* caption);
bool set_foreground_window(Hwnd hwnd);
Hwnd get_foreground_window();
Hwnd set_active_window(Hwnd hwnd);
// Marks the window for a WM_PAINT; begin/end_paint bracket its painting.
bool invalidate_window(Hwnd hwnd);
bool begin_paint(Hwnd hwnd);
bool end_paint(Hwnd hwnd);

// ---- Messages ------------------------------------------------------------
// Blocks; 1 for a message, 0 for WM_QUIT, -1 for a bad window filter. A non-null
// filter takes only that window's messages (WM_QUIT always comes).
int get_message(Msg* msg, Hwnd filter);
bool peek_message(Msg* msg, Hwnd filter, uint32_t flags);
// Like get_message with a time-out; false when it ran out.
bool wait_message(Msg* msg, Hwnd filter, uint32_t ms);
// From any thread, to the queue of the window's thread; false for a bad window
// or a full queue (10000 messages waiting). A pointer move that follows one
// still waiting for the same window replaces it.
bool post_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam);
bool post_thread_message(uint32_t thread_id, uint32_t message, WParam wparam, LParam lparam);
// On the window's thread the procedure is called at once; from another thread
// the message is posted and the call returns without waiting.
bool send_notify_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam);
// On the window's thread only (elsewhere 0 and ERR_ACCESS_DENIED).
LResult send_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam);
// WM_QUIT with the exit code, for the calling thread's queue.
void post_quit_message(int exit_code);
// WM_KEYDOWN / WM_SYSKEYDOWN: puts WM_CHAR / WM_SYSCHAR at the front of the
// queue when the key makes a character (US layout; Shift, Caps Lock, Num Lock
// and Ctrl as a keyboard has them: Ctrl+letter 1-26, Enter 13, Esc 27,
// Backspace 8, Tab 9). Returns whether a character was made.
bool translate_message(const Msg* msg);
// The character a key would make now, 0 for none.
int key_to_char(uint8_t vk, bool sys);
LResult dispatch_message(const Msg* msg);
// Never destroys a window: WM_CLOSE does nothing; SC_CLOSE posts WM_CLOSE,
// SC_MINIMIZE / SC_RESTORE show the window so; Alt+F4 posts SC_CLOSE.
LResult def_window_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam);

// ---- Input ---------------------------------------------------------------
// What the SDL side does for a key event; tests call it headless. Builds the key
// message from the key table (the numeric keypad gives the navigation keys while
// Num Lock is off), updates the key states (lock toggles on the press), posts it
// to the active window and returns whether one was posted.
bool inject_key(const KeyInfo& key, bool down, bool repeat);
// Mouse button 1 left, 2 right, 3 middle; x, y in client co-ordinates.
bool inject_mouse_move(int x, int y);
bool inject_mouse_button(int button, bool down, bool double_click, int x, int y);
bool inject_mouse_wheel(int notches, int x, int y);
// Waits (at most max_ms of real time) until the active window's thread has
// taken and handled every message posted to it, so that a caller moving a
// manual clock on does not run ahead of the input it injected. False if the
// time ran out.
bool wait_input_handled(uint32_t max_ms);
// Activation of the window (focus in/out, minimised).
bool inject_activation(Hwnd hwnd, bool active, bool minimised);
// Close box.
bool inject_close(Hwnd hwnd);

// Bit 15: down; bit 0: toggled (lock keys). Virtual keys include the left/right
// modifier codes. One state for the process, kept as input arrives (not as
// messages are taken), so both calls answer alike.
int16_t get_key_state(int vk);
int16_t get_async_key_state(int vk);
// A synthetic key press or release, delivered like typed input.
void keybd_event(uint8_t vk, uint8_t scan, uint32_t flags);
// 0: the keyboard type (4, an enhanced 101/102-key keyboard); 1: its subtype
// (0); 2: the number of function keys (12).
int get_keyboard_type(int which);

Hhook set_windows_hook(int kind, HookProc proc);
bool unhook_windows_hook(Hhook hook);
// The next hook's answer in the chain after this one, 0 at the end.
LResult call_next_hook(Hhook hook, int code, WParam wparam, LParam lparam);

// ---- For the input-device layer -------------------------------------------
// Taps see every key, pointer, button and wheel event as it is injected (on the
// injecting thread: the UI thread under SDL), whether or not a window takes it,
// outside the layer's lock. Button 1 left, 2 right, 3 middle; x, y client.
struct InputTap {
    void (*key)(const KeyInfo& key, bool down);
    void (*move)(int x, int y);
    void (*button)(int button, bool down);
    void (*wheel)(int notches);
};
// Null removes the taps. The record must outlive its use.
void set_input_tap(const InputTap* tap);
// Hooks the UI thread runs: idle after each batch of events (at least every
// 50 ms), quit before SDL's video subsystem is shut down.
void set_ui_hooks(void (*idle)(), void (*quit)());
// Runs fn on the UI thread and waits for it; false (fn not run) without the
// SDL backend.
bool ui_call(void (*fn)(void*), void* arg);

// ---- Desktop -------------------------------------------------------------
int get_system_metrics(int index);
bool get_work_area(Rect* r);
bool get_screensaver_active();
void set_screensaver_active(bool on);
bool get_poweroff_active();
void set_poweroff_active(bool on);
// The display counter: the cursor shows while it is >= 0. Returns the new count.
int show_cursor(bool show);
// Null hides the cursor image over the window until the next mouse move.
void set_cursor(const void* cursor);
bool get_cursor_pos(Point* p);
bool set_cursor_pos(int x, int y);
bool cursor_visible();

// ---- Frames and display modes --------------------------------------------
// Shows a finished frame: bpp 16 (565) or 32 (xRGB 8888), pitch in bytes. The
// texture is updated on the UI thread before this returns. Headless keeps a
// copy for read-back. The frame fills the whole window whatever its size, and
// from then on the window's pointer positions (its mouse messages, the cursor
// position and set_cursor_pos) are in the frame's pixels, the one under the
// pointer: a 640 x 480 frame on a 1024 x 768 window reads the window's middle
// as (320, 240).
bool present_frame(Hwnd hwnd, const void* pixels, int width, int height, int pitch, int bpp);
// Headless read-back of the last frame presented: its size and depth; copies
// up to `size` bytes of the frame (tightly packed rows) when `out` is given.
bool last_frame(int* width, int* height, int* bpp, void* out, size_t size);
struct DisplayMode {
    int width, height, bpp, refresh;
};
// Fills at most `max` entries and returns how many modes there are.
int list_display_modes(DisplayMode* modes, int max);
// Switches the screen (and every full-screen window) to the mode; false when no
// such mode is offered.
bool set_display_mode(int width, int height, int bpp);

} // namespace plat
