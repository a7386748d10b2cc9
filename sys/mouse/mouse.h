// The mouse: one record (position, a wheel or third axis, four buttons) fed
// either by the main window's mouse messages (Windows-cursor mode, the
// default) or by the mouse device, clamped to limits the game sets to the
// screen.
#pragma once
#include "sys/input/input.h"

#include <cstdint>

struct MOUSESTATE {
    uint32_t type; // 2
    int32_t x, y, z;
    uint8_t buttons[4]; // left, right, middle, fourth
};

// What a pressed button reads in Windows-cursor mode.
constexpr uint8_t MOUSE_BUTTONDOWN = 112;
// Window-mouse button bits.
constexpr int MOUSE_LEFT = 1, MOUSE_RIGHT = 2, MOUSE_MIDDLE = 4;

int MOUSE_init();
void MOUSE_release();
int MOUSE_exit();
// 3, 4, 5: x, y, z; 7 access mode; 8 axis mode; 9 clamp flag.
int MOUSE_setstate(int state, intptr_t value);
// 2: the description record; 6: the mouse record after a read; 7, 8, 9: the
// modes and the clamp flag.
intptr_t MOUSE_getstate(int state);
// A reader's memory of the button presses it has seen. The latched read
// gives the mouse record as state 6 does, with every button that went down
// since this latch's last read shown down, even when it is up again: a click
// shorter than the reader's period is seen. fresh then holds those buttons
// (bit 0 left, 1 right, 2 middle, 3 fourth), so that a reader can tell a
// button let go and pressed again from one held. The first read (or one after
// MOUSE_resetlatch, or after the access mode changed) only learns the counts.
// A click made and let go between two reads is fresh but not down, and its
// place is where it went down (the device path gives the place at the read).
struct MOUSELATCH {
    uint32_t seen[4];
    int source; // 0 none yet, 1 the window's counts, 2 the device's
    int fresh;
    int down;                     // the buttons really down at the read, as fresh
    int32_t pressx[4], pressy[4]; // where each fresh button last went down
};
intptr_t MOUSE_getlatchedstate(MOUSELATCH* latch);
void MOUSE_resetlatch(MOUSELATCH* latch);
void MOUSE_setlimits(int xmin, int ymin, int zmin, int xmax, int ymax, int zmax);
void MOUSE_getlimits(int* xmin, int* ymin, int* zmin, int* xmax, int* ymax, int* zmax);
// The wheel message's handler (WM_MOUSEWHEEL): adds the signed high word of
// wParam for the current main window; returns 0.
int MOUSE_onwheel(plat::Hwnd hwnd, plat::WParam wparam);
void MOUSE_windowreset();
// From the window's mouse handlers: client position, button bits, down flag.
void MOUSE_windowupdate(int x, int y, int buttons, int down);
void MOUSE_setwindowlimits(int xmin, int ymin, int xmax, int ymax);
void MOUSE_getwindowlimits(int* xmin, int* ymin, int* xmax, int* ymax);
void MOUSE_getwindowstate(int* x, int* y, int* buttons);
void MOUSE_movecursor(int x, int y);

// Window-mouse hooks: 0 hides (counts down), 1 shows (counts up), 2 reports
// (copies the window mouse into the reported copy and returns its buttons).
using MOUSEHOOK = int (*)();
extern MOUSEHOOK MOUSE_hooks[3];
int MOUSE_callreporthook();
// The counter hooks 0 and 1 move, and the reported copy (tests).
int MOUSE_hookcount();
void MOUSE_getreported(int* x, int* y, int* buttons);
// The mouse device, null without one (tests).
plat::InputDevice* MOUSE_device();
