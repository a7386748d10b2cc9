// The controls configuration of one user record: 21 actions, each with a
// keyboard key (a DirectInput scan code) and a joypad button mask (0 the
// stick), shown on nine pages; a binding is changed by clicking it and
// pressing the new key or buttons. OK checks the required bindings and,
// when something changed, offers to store the record in the user list.
#pragma once
#include "frontend/menu/types.h"

#include <cstdint>

constexpr int CONTROLS_BINDINGS = 21, CONTROLS_FIRSTPAGE = 2, CONTROLS_LASTPAGE = 10;
constexpr int CONTROLS_MISSING = 823; // FRONT text: a required binding is unset
constexpr int CONTROLS_NONAME = 359;  // FRONT text: that key cannot be bound
constexpr int CONTROLS_ESCAPE = 1;

enum { CONTROLS_KEYBOARD = 0, CONTROLS_JOYPAD = 1 };

struct ControlsState {
    int key;      // the record's key in the user list
    int device;   // 0 keyboard, 1-5 joypad
    int joypad;   // joypad index read and captured (device - 1; 0 for the keyboard)
    int kind;     // the page kind shown
    int page;     // 2-10
    int buttons;  // the joypad's button count
    int editable; // a made record (key above 7)
    int16_t keys[CONTROLS_BINDINGS], pads[CONTROLS_BINDINGS];
    int16_t storedKeys[CONTROLS_BINDINGS], storedPads[CONTROLS_BINDINGS];
    int capture;  // the binding being captured, -1 none
};

// FRONT text of a key's name, 0 when the key has none (it cannot be bound).
int CONTROLS_KeyName(int code);
void CONTROLS_Defaults(int16_t keys[CONTROLS_BINDINGS], int16_t pads[CONTROLS_BINDINGS]);
// Whether a page is offered for the kind and button count.
bool CONTROLS_PageOffered(int page, int kind, int buttons);
// The bindings a page shows (at most 6), their count.
int CONTROLS_PageBindings(int page, int out[6]);
// The button count a configuration works with: the joypad's, or for the
// keyboard that of the first present joypad (0 with none).
int CONTROLS_ButtonCount(int device);

// Loads the record's bindings (ULIST_Get); false when the record is missing.
bool CONTROLS_Open(ControlsState* s, int key, int device);
// A binding's text for the kind shown: a key's name, a button's number.
void CONTROLS_Text(const ControlsState* s, int binding, char out[20]);
// A keyboard capture of binding with the highest key down: 0 kept (Escape),
// 1 bound (other actions with that key lose it), -1 the key has no name.
int CONTROLS_CaptureKey(ControlsState* s, int binding, int code);
// A joypad capture: a nonzero mask becomes the binding (others with the same
// mask lose it). 1 bound, 0 nothing held.
int CONTROLS_CaptureButtons(ControlsState* s, int binding, int mask);
// 0 when the required bindings are set, else CONTROLS_MISSING.
int CONTROLS_Check(const ControlsState* s);
bool CONTROLS_Changed(const ControlsState* s);
// Writes the bindings into the record and the user list: 0 saved.
int CONTROLS_Store(ControlsState* s);
// The page after the kind or the button count changed (2 when the current
// one is not offered).
void CONTROLS_FixPage(ControlsState* s);

// The dialog: a menu task with the record key and the device (value 1).
int CONTROLS_Task(MenuTaskRecord* record);
// The open dialog's state (null when closed), and its answer to OK.
ControlsState* CONTROLS_Current();
int CONTROLS_Ok();
// The capture of the open dialog, as its capture task runs it (tests and
// the menu frame): starts capturing binding n.
void CONTROLS_StartCapture(int binding);
// Every menu frame while a capture runs: the key or buttons pressed.
int CONTROLS_CaptureTask(MenuTaskRecord* record);
