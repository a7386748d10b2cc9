// Input devices: every keyboard, mouse and game controller of the machine in
// one table, the library's state calls for them, the device helpers the
// keyboard and mouse modules share, the key substitution, and a manager of
// force-feedback effects.
//
// Threads: INPUT_init runs on the game thread; INPUT_getstate is called there
// and on the low timer thread. Each thread reads into its own copy of a
// device's state and of the description record, so a record returned to one
// thread is never rewritten by another while it is being read.
#pragma once
#include "platform/dinput/dinput.h"
#include "platform/window/window.h"

#include <cstdint>

// State numbers shared by the keyboard, mouse and input-device modules.
enum : int {
    INPUT_STATE_QUEUESIZE = 0,
    INPUT_STATE_COUNT = 1,
    INPUT_STATE_ABOUT = 2,
    INPUT_STATE_X = 3,
    INPUT_STATE_Y = 4,
    INPUT_STATE_Z = 5,
    INPUT_STATE_CURRENT = 6,
    INPUT_STATE_ACCESSMODE = 7,
    INPUT_STATE_AXISMODE = 8,
    INPUT_STATE_CLAMP = 9,
    INPUT_STATE_TRANSLATE = 10,
};

// Access modes (mouse) and axis modes.
enum : int {
    INPUT_ACCESS_WINDOWS = 4,
    INPUT_ACCESS_EXCLUSIVE = 5,
    INPUT_ACCESS_SHARED = 6,
    INPUT_AXIS_ABSOLUTE = 2,
    INPUT_AXIS_RELATIVE = 3,
};

// Device types (low byte of the type word).
enum : uint32_t {
    INPUT_TYPE_DEVICE = 1,
    INPUT_TYPE_MOUSE = 2,
    INPUT_TYPE_KEYBOARD = 3,
    INPUT_TYPE_JOYSTICK = 4
};

constexpr int INPUT_MAXDEVICES = 32;

// Description record (540 bytes).
struct INPUTABOUT {
    uint32_t type;
    uint32_t flags;   // bit 0 attached, bit 1 force feedback
    uint32_t axes;    // bit k: an object at data offset 4k
    uint32_t buttons; // bit n: a mouse button at 12 + n, a joystick button at 48 + n
    uint32_t hats;    // bit m: an object at 32 + 4m
    char instancename[260];
    char productname[260];
};
static_assert(sizeof(INPUTABOUT) == 540);
constexpr uint32_t INPUT_ABOUT_ATTACHED = 1, INPUT_ABOUT_FORCEFEEDBACK = 2;

// What INPUT_getstate (6) returns: the device's type word, then its state
// (mouse 16 bytes, keyboard 256, joystick 80: x at +4, button n at +52+n).
struct INPUTSTATE {
    uint32_t type;
    uint8_t state[256];
};

// ---- Device module ----------------------------------------------------------
int INPUT_init();
// Enumeration callback: opens the device into record n; returns whether to go on.
bool INPUT_enumcallback(const plat::InputInstance& instance, void* count);
void INPUT_exit();
int INPUT_isdevice(int index);
// Counts, records (as addresses) and modes, by state number.
intptr_t INPUT_getstate(int index, int state);
int INPUT_setstate(int index, int state, intptr_t value);
int32_t INPUT_setaxismode(plat::InputDevice* device, int mode);
int INPUT_getaxismode(plat::InputDevice* device);
void INPUT_poll(plat::InputDevice* device);
int32_t INPUT_getdevicestate(plat::InputDevice* device, int size, void* buffer);
// Poll and read, acquiring again once; zeros on failure.
int32_t INPUT_readstate(plat::InputDevice* device, void* buffer, int size);
int32_t INPUT_about(plat::InputDevice* device, INPUTABOUT* record);
int32_t INPUT_setbuffersize(plat::InputDevice* device, int size);
int32_t INPUT_setcooperation(plat::InputDevice* device, int accessmode);
int INPUT_getgranularity(plat::InputDevice* device, uint32_t offset);
// The table's device and its number (tests and the controller layer).
int INPUT_count();
plat::InputDevice* INPUT_device(int index);
// Hot plugging: the devices listed now are compared with the table. A device
// that is gone is released and leaves its slot empty; a new one takes the
// first empty slot, else joins at the end. The others keep their numbers.
// Returns how many slots changed. Readers of the table on other threads must
// be held off by the caller (the controller layer holds its lock).
int INPUT_rescan();

// ---- Key substitution ---------------------------------------------------------
using KEYSUBHANDLER = void (*)();
constexpr int KEY_MAXSUBS = 64;
// The key, or 0 when a substitution consumed it (its handler ran).
int KEY_substitute(int code);
// Maps the key to the handler's slot (taking a free slot for a new handler);
// returns the slot, or -1. A null handler removes the key's mapping.
int interpretsub(int code, KEYSUBHANDLER handler);
void KEY_removesub(int code);
void KEY_clearsubs();
// The slot a handler holds, -1 for none (tests).
int KEY_subslot(KEYSUBHANDLER handler);

// ---- Force feedback ---------------------------------------------------------------
constexpr int INPUT_MAXEFFECTS = 32;
// Effect types 0-12.
enum : int {
    INPUT_FF_CONSTANT,
    INPUT_FF_RAMP,
    INPUT_FF_CUSTOM,
    INPUT_FF_SQUARE,
    INPUT_FF_SINE,
    INPUT_FF_TRIANGLE,
    INPUT_FF_SAWTOOTHUP,
    INPUT_FF_SAWTOOTHDOWN,
    INPUT_FF_SPRING,
    INPUT_FF_SPRING2,
    INPUT_FF_DAMPER,
    INPUT_FF_INERTIA,
    INPUT_FF_FRICTION,
};
// The caller's description of an effect.
struct INPUTFFREQUEST {
    int32_t type;
    uint8_t params[48];
    int32_t duration;      // microseconds, -1 infinite
    int32_t gain;          // percent
    int32_t axes;          // 1 x only, 2 y only, else x and y
    int32_t triggerbutton; // -1 none
    int32_t repeat;
    int32_t direction; // degrees
};
struct INPUTENVELOPE {
    int32_t attacklevel, attacktime, fadelevel, fadetime;
};
// An effect slot.
struct INPUTFFSLOT {
    uint32_t size;  // 52
    uint32_t flags; // object offsets, polar
    int32_t duration;
    uint32_t sampleperiod;
    int32_t gain;
    int32_t triggerbutton; // -1, else 48 + n
    int32_t triggerrepeat;
    uint32_t axiscount;
    uint32_t axes[2];
    uint32_t paramsize;
    uint8_t params[48];
    INPUTENVELOPE envelope;
    int hasenvelope;
    int32_t direction[2]; // hundredths of a degree, then 0
    int playing;
    int type;
    plat::InputEffect* effect;
    int device; // -1: free
};
// Play modes of INPUT_ffmodify.
enum : int { INPUT_FFMODIFY_START = 1, INPUT_FFMODIFY_RESTART = 2, INPUT_FFMODIFY_DOWNLOAD = 3 };

void INPUT_ffinit();
void INPUT_ffexit();
int INPUT_ffopen(int device);
void INPUT_ffclose(int device);
int INPUT_ffisopen(int device);
int32_t INPUT_ffreset(int device);
int32_t INPUT_ffcommand(int device, uint32_t command);
void INPUT_ffpause(int device);
void INPUT_ffcontinue(int device);
void INPUT_ffactuatorson(int device);
void INPUT_ffactuatorsoff(int device);
void INPUT_ffstopall(int device);
void INPUT_ffautocenter(int device, int on);
int32_t INPUT_ffsetproperty(int device, plat::InputProp property, int32_t value);
void INPUT_ffgain(int device, int percent);
int INPUT_fffreeslot();
int INPUT_ffcreate(int device, const INPUTFFREQUEST* request);
int32_t INPUT_ffstart(int slot);
int32_t INPUT_ffstop(int slot);
void INPUT_ffdownload(int slot);
void INPUT_ffunload(int slot);
int INPUT_ffisendless(int slot);
int INPUT_ffmodify(int slot, int mode, const void* params, const int32_t* duration, const int32_t* gain,
                   const int32_t* triggerbutton, const int32_t* direction, const INPUTENVELOPE* envelope);
// The slot's record, null outside 0-31 (tests).
const INPUTFFSLOT* INPUT_ffslot(int slot);
