// The host side of the renderer driver: binding a driver library, the bound
// entry set every caller draws through, the driver banks, the host services
// handed to the driver, and video-mode matching.
#pragma once
#include "gfx/vortel/vortel_iface.h"
#include "platform/module/module.h"

#include <cstdint>

struct LOCK;

// The bound entry set: one pointer per export, in look-up order. All null
// while no driver is bound; the optional ones may stay null when bound.
struct VORTELENTRIES {
#define VORTEL_ENTRYMEMBER(name, n, req, type) type name;
    VORTEL_ENTRYLIST(VORTEL_ENTRYMEMBER)
#undef VORTEL_ENTRYMEMBER
};

// The entry set of the current bank, and the loaded driver module.
extern VORTELENTRIES VORTEL;
plat::Module VORTEL_getmodule();

// Loads the driver library path (else path with "z" appended) and binds it
// into the current bank. 1 bound; 0 failed, after a message through the abort
// hook (when the hook returns, nothing of the library stays bound).
int VORTEL_opendll(const char* path);
// Frees the driver module and empties the bank it was bound in; bank 0
// becomes current.
void VORTEL_unloaddriver();
// The path last bound by VORTEL_opendll ("" before the first).
const char* VORTEL_getdrivername();

// Where the DirectX version comes from: the file version of "ddraw.dll" by
// default. Tests put their own reader here.
extern int (*VORTEL_directxversion)();
int VORTEL_ddrawversion();

// ---------------------------------------------------------------------------
// Driver banks: eight saved entry sets with their module handles. An index
// outside 0-7 means bank 0.
constexpr int VORTEL_BANKS = 8;
void VORTEL_selectbank(int bank);
void VORTEL_savebank(int bank);
int VORTEL_currentbank();
int VORTEL_bankcount();

// ---------------------------------------------------------------------------
// The current video mode: the driver's mode index now shown, 0 while no
// display is open. The state callback keeps it in step with the driver.
int VORTEL_getmode();
void VORTEL_setcurrentmode(int mode);

// What a mode entry costs for a request; VORTEL_NOMODE marks an unusable one.
constexpr int VORTEL_NOMODE = 10000;
int VORTEL_modecost(const VORTELMODE* mode, int width, int height, int bpp, int buffers, int depth);
// The best of the bound driver's modes 1..count for the request, 0 for none.
int VORTEL_matchmode(int width, int height, int bpp, int buffers, int depth);
// The same over a given mode list (entry 0 first).
int VORTEL_matchmodelist(const VORTELMODE* modes, int count, int width, int height, int bpp, int buffers,
                         int depth);

// ---------------------------------------------------------------------------
// Host services. The table handed to the driver with state 19 forwards the
// window and timer services through these pointers: the window thread and the
// periodic tasks install their own functions when they start; until then the
// defaults answer as if no window exists and no task is due.
struct VORTELHOSTCALLS {
    int (*polltasks)(int argument);                                       // default: 0
    void* (*gethwnd)();                                                   // default: null
    int (*setmessagehandler)(uint32_t message, VORTELMSGHANDLER handler); // default: 0 (refused)
    VORTELMSGHANDLER (*getmessagehandler)(uint32_t message);              // default: null
    int (*repaint)();                                                     // null: no repaint callback
};
extern VORTELHOSTCALLS VORTEL_hostcalls;
// Puts the defaults back.
void VORTEL_resethostcalls();
// Binds the host table to the system library's window (its main window,
// message handlers and repaint count) and hands the graphics library's own
// calls down through the window layer's link (GRAPH_gfxlink). The display's
// window open does it before it makes the window.
void VORTEL_bindhost();
VORTELHOST* VORTEL_gethost();
// The interface kept by the DirectDraw hand-over (null when none), and the
// number of hand-overs and releases so far.
void* VORTEL_getddraw();
int VORTEL_ddrawcount();
// Whether the driver holds the global lock through host service 5.
int VORTEL_driverlocked();

// ---------------------------------------------------------------------------
// The buffer hook and the state callback.
void WINDOW_hookdriver();
void WINDOW_unhookdriver();
intptr_t WINDOW_bufferhook(int32_t buffer);
void WINDOW_statecallback(uint32_t state, intptr_t value);
// The driver's own buffer-select entry while the hook replaces it, else null.
VORTEL_int_fn WINDOW_hookeddriverentry();
// The window-record work of the buffer hook, done by the draw targets: before
// the driver call, unlock and empty the current record with the display's
// format; after a successful call, make the current record the display record
// with the buffer given and no pixels. Nothing by default.
extern void (*WINDOW_bufferhookbefore)();
extern void (*WINDOW_bufferhookafter)(int32_t buffer);

// ---------------------------------------------------------------------------
// Driver choice and video modes.

// The display the program wants: filled by start-up, updated by a successful
// mode set. Zero sizes, depth and buffers mean 640 x 480, 16 bits, 2 buffers.
struct VORTELREQUEST {
    int frequency; // ticks a second of the timer start-up starts
    int width, height;
    int bpp;
    int flags;   // VORTELREQUEST_FULLSCREEN; clear: in a window
    int buffers; // colour buffers
    int depth;   // 0 none; 1 as deep as the colour; else bits of depth buffer
};
constexpr int VORTELREQUEST_FULLSCREEN = 1;
// Starts out full screen, everything else 0.
extern VORTELREQUEST DisplayRequest;

// Driver names the choice hands out hold at most this many characters with
// the terminator.
constexpr int VORTEL_NAMESIZE = 256;

// Unloads the loaded driver, then loads name into the current bank (bank 1
// when bank 0 is current). A leading '!' is dropped and keeps
// VORTEL_DRIVERNAME from replacing the name. Null: only unloads (1). 1 bound,
// 0 failed.
int VORTEL_loaddriver(const char* name);
// The automatic choice: a driver name without extension, "" when none fits.
const char* VORTEL_choosedriver();
// Loads base with the processor's suffix from directory, then with "z";
// out (VORTEL_NAMESIZE characters) gets the name that loaded. Score 0..100.
int VORTEL_probedriver(const char* base, char* out, const char* directory);
// Where a library that the module loader would load as name lies on the
// search path (the program's folder, the current folder, then PATH): its
// full path in the old buffer convention; *filepart at the file's name.
uint32_t VORTEL_findlibrary(const char* name, uint32_t size, char* buffer, char** filepart);

// Opens the window and the driver on it and sets the best video mode.
// 1 the display is open, 0 failed.
int VORTEL_setmode(int width, int height, int bpp, int buffers, int depth);
// Opens the driver on the main window (made here when needed): the board
// count, 0 failed.
int VORTEL_openwindow(int windowed);
void VORTEL_closedriver(int closewindow);
// Closes the display; registered to run at exit.
void VORTEL_shutdown();
// Pre-box hooks of the abort handler.
LOCK* VORTEL_aborthook();
LOCK* VORTEL_abortdriver();
// The driver's open result (board count), 0 while closed; whether setmode
// loaded the driver; whether openwindow made the main window.
int VORTEL_driveropen();
int VORTEL_setuploaded();
int VORTEL_windowcreated();

// What the set-up needs of the window thread and the draw targets.
struct VORTELWINDOWCALLS {
    void* (*open)(int width, int height, int fullscreen); // the main window; null failed
    void (*close)();                                      // closes the main window
    void* (*gethwnd)();                                   // the main window, null none
    void (*minimise)(void* hwnd);
    // Selects the display window (locking the front buffer), reads its size
    // and depth, deselects it: 1 done, 0 the lock failed.
    int (*selectdisplay)(int* width, int* height, int* bpp);
    void (*deselect)(); // no window current
};
extern VORTELWINDOWCALLS VORTEL_windowcalls;
void VORTEL_resetwindowcalls();
