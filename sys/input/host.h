// How the keyboard, mouse and input-device modules reach the window thread,
// the tick timer and the display: one record of calls, bound to those modules
// by INPUT_bindhost, which every module's start calls. A null entry means the
// service is not there (no window layer started), and the modules take their
// windowless paths. Tests put their own calls in it after the binding.
#pragma once
#include "platform/window/window.h"

#include <cstdint>

using INPUTKEYTRANSLATE = int (*)(int scan, int extended);
using INPUTMOUSEHOOK = void (*)(int x, int y, int buttons, int down);
// The wheel handler: the window the message came to and its wParam.
using INPUTWHEELHANDLER = int (*)(plat::Hwnd hwnd, plat::WParam wparam);

struct INPUTHOSTLINK {
    plat::Hwnd (*gethwnd)();        // the current main window
    plat::Hwnd (*getcreatedhwnd)(); // the main window as created
    void* (*getinstance)();         // non-null once the window layer is started
    void (*lock)(int enter);        // the window lock
    void (*setkeyqueuesize)(int n);
    int (*getkey)();  // (scan << 16) | code, 0 when empty
    int (*peekkey)(); // the same, left in the queue
    void (*setrawkeys)(int raw);
    void (*setscantable)(const uint8_t* table); // 128 entries
    void (*setkeytranslator)(INPUTKEYTRANSLATE fn);
    int (*iskeydown)(int scan);
    void (*setmousehook)(INPUTMOUSEHOOK fn);
    // Moves the cursor to a client point of the main window.
    void (*setcursorpos)(int x, int y);
    // Installs the handler for the wheel message; 1 on success.
    int (*setwheelhandler)(INPUTWHEELHANDLER fn);
    // The display request's width and height, and around a cursor move on the
    // main thread no draw target selected: the graphics library's, which puts
    // them here when it sets a display up (until then 640 x 480, nothing).
    int (*displaywidth)();
    int (*displayheight)();
    void (*drawsave)();
    void (*drawrestore)();
    // The tick timer: periodic tasks, tick counter, deadline. Without them the
    // waits count ticks of 1/120 s on the platform clock.
    int (*polltasks)(int argument);
    uint32_t (*getticks)();
    int (*deadlinepassed)();
};
extern INPUTHOSTLINK INPUT_host;

// Fills the link with the window and timer modules' calls; only the first
// call does, so what a test puts in the link afterwards stays.
void INPUT_bindhost();
