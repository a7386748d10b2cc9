// Input devices read as whole states: the keyboard as 256 bytes by key-state
// index (the window layer's key table), the mouse as relative axes, wheel and
// four buttons, and every joystick or game controller as a joystick state;
// force-feedback effects on devices that have it.
//
// Devices. input_enum_devices lists the keyboard, the mouse, then each joystick
// the backend offers (a controller plugged in while the program runs appears at
// the next enumeration). A device is opened by its instance id, given a data
// format and a co-operative level, and acquired; a device set to the foreground
// is acquired only while its window is the active one, and loses acquisition
// when the window does: its next read answers IN_ERR_INPUTLOST, and a new
// acquire fails until the window is active again. A device given a null window
// is not tied to any window's activation (a program without a window still
// reads its devices). A device whose window has been destroyed follows
// whichever window of the program is active.
//
// Threads. The keyboard and mouse states are kept from the window layer's
// input taps; joystick states are snapshots the UI thread refreshes after each
// batch of events. Every call may be made from any thread; a read copies a
// whole snapshot under the layer's lock, so no reader sees half an update.
//
// Backends. Sdl: joysticks and game controllers through SDL (its joystick,
// game-controller and haptic subsystems, each started on the UI thread), force
// feedback through SDL haptics. Fake: scripted joysticks for tests (see the
// fake_* calls), one of which may offer force feedback and records what it is
// asked. Without either (headless, no fake) only the keyboard and mouse exist.
//
// Input script. When the environment variable HOCKEY_INPUT_SCRIPT names a file,
// the layer plays it as if a person were at the keyboard, mouse and joysticks:
// every event goes through the window layer's injection calls (keys, buttons,
// pointer, wheel, close) or, for joysticks, through a virtual SDL joystick, so
// the same message and device paths run as for real input. Under the SDL
// backend the UI thread plays it between batches of events (so events land
// within about 50 ms of their time); headless callers run input_script_pump.
// On the manual clock the times are that clock's and the UI thread leaves the
// script to the input sampler, which plays it before each sample, so a run
// replays alike.
// The format, one event a line, '#' starts a comment:
//
//   <time> <event> [arguments]
//
//   time      milliseconds since the first moment a window of the program was
//             active; "+N" means N after the previous line's time
//   key NAME down|up|press   a key by SDL scancode name ("A", "Left Shift",
//             "Return", "F1"; quote names with spaces: "Left Shift") or by its
//             key-state index as 0xNN (0x1E for A, 0xC8 for Up)
//   button N down|up|press   mouse button 1 left, 2 right, 3 middle
//   move X Y                 pointer to client position X, Y
//   wheel N                  N notches (negative: towards the user)
//   joystick J NAME AXES BUTTONS HATS   declares script joystick J (0-7)
//   axis J K V               axis K of script joystick J to V (0..65535)
//   joybutton J N down|up    button N of script joystick J
//   hat J M C|-1             hat M of joystick J to C hundredths of a degree
//                            (0 up, 9000 right ...), -1 centred
//   close                    the close box of the active window
//   wait TEXT                the lines after it wait until the program marks
//                            a moment whose text starts with TEXT (the front
//                            end marks each line of its log, without the
//                            tick), after the last wait ended; their times
//                            count from then ("+N" after a wait)
//
// A line that does not parse is reported on stderr with its number and
// skipped; the rest of the script still plays.
#pragma once
#include "platform/window/window.h"

#include <cstddef>
#include <cstdint>

namespace plat {

// Results: 0 and 1 succeed (1: nothing to do), negatives fail.
enum : int32_t {
    IN_OK = 0,
    IN_FALSE = 1,
    IN_ERR_GENERIC = -1,
    IN_ERR_INVALIDPARAM = -2,
    IN_ERR_NOTACQUIRED = -3,
    IN_ERR_INPUTLOST = -4,
    IN_ERR_ACQUIRED = -5,
    IN_ERR_NOTEXCLUSIVEACQUIRED = -6,
    IN_ERR_OTHERAPPHASPRIO = -7,
    IN_ERR_UNSUPPORTED = -8,
    IN_ERR_NOTFOUND = -9,
    IN_ERR_NOTINITIALIZED = -10,
    IN_ERR_DEVICEFULL = -11,
    IN_ERR_NOTDOWNLOADED = -12,
};

// Device types (the low byte of a type word).
enum : uint32_t { IN_TYPE_DEVICE = 1, IN_TYPE_MOUSE = 2, IN_TYPE_KEYBOARD = 3, IN_TYPE_JOYSTICK = 4 };

// Instance ids of the system keyboard and mouse; joysticks have larger ones.
constexpr uint64_t IN_ID_KEYBOARD = 1, IN_ID_MOUSE = 2;

constexpr int IN_NAMESIZE = 260;
struct InputInstance {
    uint64_t id;
    uint32_t type;
    char instance_name[IN_NAMESIZE];
    char product_name[IN_NAMESIZE];
};

// Capability flags.
constexpr uint32_t IN_CAPS_ATTACHED = 1, IN_CAPS_FORCEFEEDBACK = 0x100;
struct InputCaps {
    uint32_t flags;
    uint32_t type;
    uint32_t axes, buttons, povs;
};

// Object found at a data-format offset.
enum : uint32_t { IN_OBJ_AXIS = 1, IN_OBJ_BUTTON = 2, IN_OBJ_POV = 3, IN_OBJ_KEY = 4 };
struct InputObject {
    uint32_t offset;
    uint32_t kind;
    char name[IN_NAMESIZE];
};

// Data formats and their state sizes.
enum class InputFormat { None, Keyboard, Mouse, Joystick };
constexpr size_t IN_KEYBOARD_STATE = 256, IN_MOUSE_STATE = 16, IN_JOYSTICK_STATE = 80;
// The mouse state: movement (or position in absolute mode) and buttons with
// bit 7 set while pressed. The wheel counts 120 a notch.
struct InputMouseState {
    int32_t x, y, z;
    uint8_t buttons[4];
};
// The joystick state: axes 0..65535 centred at 32768 (x, y, z, rotations
// about them, two sliders), hats in hundredths of a degree or 0xFFFFFFFF when
// centred, 32 buttons with bit 7 set while pressed.
struct InputJoystickState {
    int32_t x, y, z, rx, ry, rz;
    int32_t slider[2];
    uint32_t pov[4];
    uint8_t buttons[32];
};
static_assert(sizeof(InputMouseState) == IN_MOUSE_STATE && sizeof(InputJoystickState) == IN_JOYSTICK_STATE);
// Data-format offsets of the joystick state's parts.
constexpr uint32_t IN_JOY_POV = 32, IN_JOY_BUTTON = 48, IN_MOUSE_BUTTON = 12;

// Co-operative levels.
constexpr uint32_t IN_COOP_EXCLUSIVE = 1, IN_COOP_NONEXCLUSIVE = 2, IN_COOP_FOREGROUND = 4,
                   IN_COOP_BACKGROUND = 8;

// Properties, of the whole device unless an object offset is given.
enum class InputProp { AxisMode, BufferSize, Granularity, AutoCenter, FfGain };
constexpr int32_t IN_AXIS_ABS = 0, IN_AXIS_REL = 1;
constexpr uint32_t IN_WHOLE_DEVICE = 0xFFFFFFFF;

// Force feedback.
enum class EffectKind {
    Constant,
    Ramp,
    Custom,
    Square,
    Sine,
    Triangle,
    SawtoothUp,
    SawtoothDown,
    Spring,
    Damper,
    Inertia,
    Friction
};
struct Envelope {
    uint32_t attack_level, attack_time, fade_level, fade_time;
};
// Type-specific parameters are little-endian 32-bit words: constant {magnitude},
// ramp {start, end}, periodic {magnitude, offset, phase, period}, condition
// {offset, positive coefficient, negative coefficient, positive saturation,
// negative saturation, dead band} once per axis; custom forces are opaque.
struct EffectDesc {
    int32_t duration;       // microseconds, -1 infinite
    uint32_t sample_period; // microseconds
    uint32_t gain;          // 0..10000
    int32_t trigger_button; // data-format offset, -1 none
    uint32_t trigger_repeat;
    uint32_t axis_count;      // 1 or 2
    uint32_t axes[2];         // data-format offsets
    int32_t direction[2];     // polar: hundredths of a degree, then 0
    const Envelope* envelope; // null: none
    uint32_t param_size;
    const void* params;
};
// What set_parameters changes.
constexpr uint32_t IN_EP_DURATION = 0x1, IN_EP_SAMPLEPERIOD = 0x2, IN_EP_GAIN = 0x4,
                   IN_EP_TRIGGERBUTTON = 0x8, IN_EP_TRIGGERREPEAT = 0x10, IN_EP_AXES = 0x20,
                   IN_EP_DIRECTION = 0x40, IN_EP_ENVELOPE = 0x80, IN_EP_TYPESPECIFIC = 0x100;
// Device force-feedback commands.
enum : uint32_t {
    IN_FF_RESET = 1,
    IN_FF_STOPALL = 2,
    IN_FF_PAUSE = 4,
    IN_FF_CONTINUE = 8,
    IN_FF_ACTUATORSON = 0x10,
    IN_FF_ACTUATORSOFF = 0x20
};

struct InputDevice;
struct InputEffect;

// ---- Layer ---------------------------------------------------------------
enum class InputBackend { None, Sdl, Fake };
// Chooses the joystick backend: Sdl needs the window layer's SDL backend (false
// otherwise). Devices open under another backend stay open but read zeros.
bool input_use_backend(InputBackend backend);
InputBackend input_backend();

// The layer for a program written against interface version 0x500; false for a
// later version. Starts the taps and, with HOCKEY_INPUT_SCRIPT set, the script.
bool input_open(uint32_t version);

// ---- Devices -------------------------------------------------------------
// type 0 lists every device; the callback returns false to stop.
int32_t input_enum_devices(uint32_t type, bool (*callback)(const InputInstance& instance, void* context),
                           void* context);
// IN_ERR_NOTFOUND for an id that is no longer there.
int32_t input_create_device(uint64_t id, InputDevice** out);
void input_release(InputDevice* device);
int32_t input_set_data_format(InputDevice* device, InputFormat format);
int32_t input_set_cooperative_level(InputDevice* device, Hwnd window, uint32_t flags);
int32_t input_acquire(InputDevice* device);
// IN_FALSE when it was not acquired.
int32_t input_unacquire(InputDevice* device);
int32_t input_poll(InputDevice* device);
int32_t input_get_state(InputDevice* device, size_t size, void* out);
// The number of times each key (by key-state index) went down since the
// program started, counted as the taps see it: a reader that keeps the counts
// it last saw learns of a press that was released again before it looked.
void input_key_presses(uint32_t out[256]);
// The same for the four mouse buttons (left, right, middle, fourth).
void input_button_presses(uint32_t out[4]);
int32_t input_get_info(InputDevice* device, InputInstance* out);
int32_t input_get_caps(InputDevice* device, InputCaps* out);
int32_t input_get_object(InputDevice* device, uint32_t offset, InputObject* out);
int32_t input_get_property(InputDevice* device, InputProp prop, uint32_t object, int32_t* value);
int32_t input_set_property(InputDevice* device, InputProp prop, uint32_t object, int32_t value);

// ---- Force feedback ------------------------------------------------------
int32_t input_ff_command(InputDevice* device, uint32_t command);
int32_t input_create_effect(InputDevice* device, EffectKind kind, const EffectDesc& desc, InputEffect** out);
void input_release_effect(InputEffect* effect);
int32_t input_effect_start(InputEffect* effect, uint32_t iterations, uint32_t flags);
int32_t input_effect_stop(InputEffect* effect);
int32_t input_effect_download(InputEffect* effect);
int32_t input_effect_unload(InputEffect* effect);
int32_t input_effect_set_parameters(InputEffect* effect, const EffectDesc& desc, uint32_t what);

// ---- Input script --------------------------------------------------------
// Loads a script (what HOCKEY_INPUT_SCRIPT does at input_open); false when the
// file cannot be read. Lines that do not parse are reported and skipped.
bool input_script_load(const char* path);
// Plays the events that are due; true while events remain.
bool input_script_pump();
bool input_script_done();
// The program marks a moment a script may wait for (a "wait" line).
void input_script_mark(const char* text);

// ---- Console keyboard (no window) -----------------------------------------
// A key is waiting on standard input.
bool console_key_waiting();
// The next key (0-255), or -1 when none is waiting; a pushed-back key first.
int console_get_key();
// Pushes a key back for the next console_get_key; false when one is pushed already.
bool console_unget_key(int key);
// Tests: reads from this descriptor in place of standard input (-1 restores).
void console_use_fd(int fd);

// ---- Fake backend (tests) --------------------------------------------------
struct FakeJoystickDesc {
    const char* name;
    int axes;    // 0-8
    int buttons; // 0-32
    int hats;    // 0-4
    bool force_feedback;
};
// Returns the joystick's instance id; it is listed from the next enumeration.
uint64_t fake_add_joystick(const FakeJoystickDesc& desc);
void fake_remove_joystick(uint64_t id);
void fake_remove_all();
void fake_set_axis(uint64_t id, int axis, int32_t value);
void fake_set_button(uint64_t id, int button, bool down);
void fake_set_hat(uint64_t id, int hat, uint32_t centidegrees);
// The next acquire of the device fails with IN_ERR_OTHERAPPHASPRIO (count times).
void fake_refuse_acquire(uint64_t id, int count);
// What a force-feedback joystick was asked.
struct FakeFfLog {
    int32_t gain;       // IN_FF gain property, 10000 at start
    int32_t autocenter; // 1 at start
    uint32_t commands;  // OR of every command sent
    int last_command;
    int effects; // alive
    int downloads, starts, stops, unloads, set_parameters;
    uint32_t last_what;   // of the last set_parameters
    EffectDesc last_desc; // as last created or changed (params and envelope not kept)
};
bool fake_ff_log(uint64_t id, FakeFfLog* out);

} // namespace plat
