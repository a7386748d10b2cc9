// The program's one top-level window and the thread that owns it: the message
// pump, the sorted table of message handlers, the key queue, the trapping of
// system keys, the screen-saver switches, the single-instance guard and the
// lock-key toggles.
#pragma once
#include "platform/window/window.h"
#include "sys/thread/thread.h"

#include <atomic>
#include <cstdint>

// The record every message handler receives first.
// The window thread and the game thread both read and change it.
struct MAINWINDOW {
    std::atomic<int> width, height;      // of the client area
    std::atomic<plat::Hwnd> hwnd;        // null while there is no window
    std::atomic<plat::Hwnd> createdhwnd; // the handle as the window thread created it
    std::atomic<int> fullscreen;
    std::atomic<int> x, y;             // client origin on the screen
    std::atomic<int> screensavertaken; // the screen-saver state was taken over
    std::atomic<int> active;           // the application is in the foreground
};

// Non-zero: handled, *result goes back to the caller of the window procedure.
// 0: the default window procedure runs.
using GRAPHMSGHANDLER = int (*)(MAINWINDOW* mw, plat::Hwnd hwnd, uint32_t message, plat::WParam wparam,
                                plat::LParam lparam, plat::LResult* result);
// Trapped system key: (modifier scan code, key) -> non-zero swallows it.
using GRAPHKEYTRAP = int (*)(int modifier, int key);

// Window messages the library defines beyond the system's.
enum : uint32_t {
    GRAPH_MSG_CLOSEWINDOW = 0x466, // destroy the window on its own thread
    GRAPH_MSG_VIDEOMODE = 1125,    // the render driver's private mode switch
};
constexpr int GRAPH_MAXHANDLERS = 128;
constexpr int GRAPH_MAXKEYS = 32;
// The key a removed handler entry takes before it leaves the sorted table.
constexpr uint32_t GRAPH_REMOVEDKEY = 0x7FFFFFFF;
constexpr int GRAPH_ICON_DEFAULT = 0x7F00;
// What WM_POWERBROADCAST answers: refuse suspension.
constexpr plat::LResult GRAPH_BROADCAST_QUERY_DENY = 0x424D5144;

extern MAINWINDOW GRAPH_mainwindow;
extern THREADREC GRAPH_windowthreadrec;

// ---- Window life ------------------------------------------------------------
plat::Hwnd GRAPH_init(int width, int height, int fullscreen);
void GRAPH_closewindow();
plat::Hwnd GRAPH_attachwindow(plat::Hwnd hwnd, plat::Hwnd created, int fullscreen);
plat::Hwnd GRAPH_gethwnd();
plat::Hwnd GRAPH_window();
plat::Hwnd GRAPH_getcreatedhwnd();
int GRAPH_isactive();
// Non-null once the first GRAPH_init has run: the window layer is started.
void* GRAPH_getinstance();

// Title (class name and caption) and icon id. An empty title is settled by
// GRAPH_init: argv[0], else "DLL".
void GRAPH_settitle(const char* title);
const char* GRAPH_gettitle();
void GRAPH_seticon(int id);
// Windowed mode with a sizing frame and a maximise box (the display flag 0x20
// of the render start-up); off: a fixed border.
void GRAPH_setresizable(int resizable);
int GRAPH_classusecount();

void GRAPH_countrepaint();
uint32_t GRAPH_getrepaintcount();

// ---- Messages -----------------------------------------------------------------
int GRAPH_setmessagehandler(uint32_t message, GRAPHMSGHANDLER handler);
GRAPHMSGHANDLER GRAPH_getmessagehandler(uint32_t message);
int GRAPH_handlercount();
int GRAPH_dispatch(plat::Hwnd hwnd, uint32_t message, plat::WParam wparam, plat::LParam lparam,
                   plat::LResult* result);
plat::LResult GRAPH_wndproc(plat::Hwnd hwnd, uint32_t message, plat::WParam wparam, plat::LParam lparam);
void GRAPH_enabledispatch();
void GRAPH_disabledispatch();
void GRAPH_lock(int enter);
// Note the order: lParam comes before wParam.
int GRAPH_postmessage(uint32_t message, plat::LParam lparam, plat::WParam wparam, int notify);
void GRAPH_installhandlers();

// ---- Placement and cursor -------------------------------------------------------
void GRAPH_setcursorpos(MAINWINDOW* mw, int x, int y);
void GRAPH_setclientrect(int x, int y, int width, int height);
void GRAPH_placewindow(int width, int height);
void GRAPH_fillscreen();

// ---- Keys --------------------------------------------------------------------
void GRAPH_putkey(int code, int scan, int extended);
int GRAPH_getkey();
int GRAPH_peekkey();
void GRAPH_setkeyqueuesize(int n);
int GRAPH_translatekey(uint32_t message, plat::WParam vk);
// Key-down flags by scan code (0-127); the last key pressed.
int GRAPH_iskeydown(int scan);
int GRAPH_lastkey();
void GRAPH_clearkeysdown();
void GRAPH_trapsyskeys(int alt, GRAPHKEYTRAP callback);
void GRAPH_releasesyskeys();
int GRAPH_nokeytrap(int modifier, int key);
int GRAPH_istrapping();
plat::LResult GRAPH_keyhook(int code, plat::WParam wparam, plat::LParam lparam);
plat::LResult GRAPH_keyhookll(int code, plat::WParam wparam, plat::LParam lparam);
void GRAPH_installkeyhooks();
void GRAPH_removekeyhooks();
int GRAPH_keyhooksinstalled();

// What the keyboard and mouse modules plug in. Raw mode queues key-downs with
// code 0 and keeps TranslateMessage from running; the scan table (128 entries)
// substitutes scan codes; the key translator gives the code of an entry queued
// without one (null: such entries are dropped); the mouse hook receives the
// client position, the buttons (1 left, 2 right, 4 middle) and the down flag.
void GRAPH_setrawkeys(int raw);
int GRAPH_getrawkeys();
void GRAPH_setscantable(const uint8_t* table);
const uint8_t* GRAPH_getscantable();
using GRAPHKEYTRANSLATE = int (*)(int scan, int extended);
void GRAPH_setkeytranslator(GRAPHKEYTRANSLATE fn);
using GRAPHMOUSEHOOK = void (*)(int x, int y, int buttons, int down);
void GRAPH_setmousehook(GRAPHMOUSEHOOK fn);
GRAPHMOUSEHOOK GRAPH_getmousehook();

// What the window layer asks of the graphics library above it, handed down
// by the graphics start-up when it binds its render host to this window
// (VORTEL_bindhost). Null entries: no graphics library, nothing to ask.
struct GRAPHGFXLINK {
    int (*driverlocked)(); // a render driver holds the global lock (a mode switch)
    int (*deselect)();     // no draw target selected (before the program ends)
};
extern GRAPHGFXLINK GRAPH_gfxlink;

// The render driver's mode-switch flag.
int GRAPH_isswitching();

// ---- The end of the program ---------------------------------------------------
// WM_QUIT on the window thread ends the program 10 ticks later on the game
// thread, through this periodic task: the task table belongs to the game
// thread, so GRAPH_init puts the task there and WM_QUIT only arms it. When it
// falls due it selects no draw target, removes itself and calls SYS_exit.
constexpr int GRAPH_QUITDELAY = 10;
int GRAPH_quittask(int argument, int lateness);
// Ticks until the armed quit task ends the program; -1 while not armed.
int GRAPH_quitpending();

// ---- Default handlers -------------------------------------------------------
int GRAPH_oncreate(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onactivateapp(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onactivate(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onmove(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onclose(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_ondestroy(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onpaint(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onerasebkgnd(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onsettingchange(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onsyscommand(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onclosewindow(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onchar(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onkeydown(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onkeyup(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onbuttondown(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onbuttonup(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int GRAPH_onpowerbroadcast(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);

// ---- Single instance and lock keys -------------------------------------------
// Another instance holding the name: it is asked to come forward and this
// process ends with status 0. Otherwise returns 0.
int SYS_singleinstance(const char* name);
// 0 Caps Lock, 1 Num Lock, 2 Scroll Lock; state 0/1.
void SYS_setlockkey(int type, int state);
void SYS_numlockon();
void SYS_numlockoff();
