/*
 * Presents keyboard, mouse and joysticks as devices that are created, given a data format and
 * cooperative level, acquired and then read. Key, button and pointer input arrives through the
 * taps in kTap, which fill shared tables and each live mouse's movement, while joysticks are read
 * from the chosen backend when a state is asked for. Losing the foreground is noticed when a
 * device is next acquired, polled or read, and it then has to be acquired again. Force-feedback
 * effects belong to their device and reach the hardware only while it is held exclusively; their
 * settings outlive an unload, so they can be uploaded again.
 */
#include "platform/dinput/dinput.h"

#include "platform/dinput/backend.h"
#include "platform/env/env.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace plat {

// The envelope and params pointers inside desc point at the members of this same object, so a
// plain copy of an effect would still refer to the original. A negative handle means the effect
// has to be uploaded before it can run.
struct InputEffect {
    InputDevice* device;
    EffectKind kind;
    EffectDesc desc;
    Envelope envelope;
    bool has_envelope;
    uint8_t params[64];
    int handle = -1; // on the device
    bool playing = false;
};

// Window, coop and acquired belong to g_m. The live fields repeat them under g_tm so that a tap
// can decide whether a mouse takes movement without g_m; set_live writes both sets and keeps them
// equal.
struct InputDevice {
    uint64_t id;
    uint32_t type;
    InputFormat format = InputFormat::None;
    Hwnd window = nullptr;
    uint32_t coop = 0;
    bool acquired = false;
    int32_t axis_mode;
    int32_t buffer_size = 0;
    // Autocenter is 0 or 1 and gain runs from 0 to 10000; both hold the last value the backend
    // accepted.
    int32_t autocenter = 1, gain = 10000;
    // Guarded by g_tm, which the taps take on the UI thread: no call made while
    // holding it waits for that thread.
    bool live = false; // acquired, with the window and level it was acquired under
    Hwnd live_window = nullptr;
    uint32_t live_coop = 0;
    int32_t mx = 0, my = 0, mz = 0; // mouse movement since the last read, or position
    indev::JoyInfo info;
    std::vector<InputEffect*> effects;
};

namespace {

std::mutex g_m;  // devices and effects
std::mutex g_tm; // what the taps keep; taken after g_m, never before it
std::vector<InputDevice*> g_mice;
// Shared by all devices and updated whether or not one is acquired, so a key already down at
// acquire shows as down in the first read.
uint8_t g_keys[256];
uint32_t g_presses[256];
uint8_t g_buttons[4];
uint32_t g_button_presses[4];
// False until the first pointer event, whose position then serves as the starting point instead of
// counting as a jump from 0,0.
bool g_have_pointer = false;
int g_px = 0, g_py = 0;
std::vector<InputDevice*> g_devices;
std::atomic<InputBackend> g_backend{InputBackend::None};
// Set by any successful input_use_backend, even one that picks None, so that input_open does not
// override an explicit choice.
bool g_backend_chosen = false;

indev::Backend* backend() {
    switch (g_backend.load()) {
    case InputBackend::Sdl:
        return indev::sdl_backend();
    case InputBackend::Fake:
        return indev::fake_backend();
    default:
        return nullptr;
    }
}

// Whether the device's window lets it hold input now; called without g_m.
bool foreground_ok(Hwnd window, uint32_t coop) {
    // Background devices, and those given no window, count as in front whatever the active window
    // is.
    if (!(coop & IN_COOP_FOREGROUND) || !window) return true;
    Hwnd fg = get_foreground_window();
    // The program makes its window anew when the display mode changes: a
    // device whose window is gone follows the program's active window.
    if (fg != window && !is_window(window)) return fg != nullptr;
    return fg == window;
}

// foreground_ok for the device's window and level as they are now; called without g_m.
bool device_foreground_ok(InputDevice* d) {
    // Both values are copied under one lock, so a cooperative level set at the same time cannot
    // pair the old window with the new flags.
    Hwnd window;
    uint32_t coop;
    {
        std::lock_guard lk(g_m);
        window = d->window, coop = d->coop;
    }
    return foreground_ok(window, coop);
}

void tap_key(const KeyInfo& key, bool down) {
    std::lock_guard lk(g_tm);
    uint8_t& k = g_keys[key.state_index];
    // Only the change from up to down counts, so key repeat adds nothing: down, down, up, down
    // makes two presses.
    if (down && !(k & 0x80)) ++g_presses[key.state_index];
    k = down ? 0x80 : 0;
}

// Movement reaches the mice acquired now whose window is in front.
template <class F>
void each_live_mouse(F f) {
    // The lock stays held while f runs, so f may change the movement fields but must take neither
    // g_tm again nor g_m, which comes first in the lock order.
    std::lock_guard lk(g_tm);
    for (InputDevice* d : g_mice)
        if (d->live && foreground_ok(d->live_window, d->live_coop)) f(d);
}

// Movement nobody reads for a long time wraps rather than overflows.
void add(int32_t& v, int32_t d) {
    // Unsigned addition avoids signed overflow, which is undefined: 2147483647 plus 1 becomes
    // -2147483648.
    v = int32_t(uint32_t(v) + uint32_t(d));
}

void tap_move(int x, int y) {
    int dx, dy;
    {
        // This lock ends with the block because each_live_mouse takes the same non-recursive
        // mutex. The position is kept even with no mouse acquired: moving from 100 to 130
        // unacquired and then to 135 acquired reports 5, not 35.
        std::lock_guard lk(g_tm);
        dx = g_have_pointer ? x - g_px : 0;
        dy = g_have_pointer ? y - g_py : 0;
        g_px = x, g_py = y, g_have_pointer = true;
    }
    if (dx || dy) each_live_mouse([&](InputDevice* d) { add(d->mx, dx), add(d->my, dy); });
}

void tap_button(int button, bool down) {
    std::lock_guard lk(g_tm);
    // Buttons are numbered from 1, the tables from 0; numbers outside 1 to 4 are dropped before
    // they can index past the end.
    if (button < 1 || button > 4) return;
    uint8_t& b = g_buttons[button - 1];
    if (down && !(b & 0x80)) ++g_button_presses[button - 1];
    b = down ? 0x80 : 0;
}

void tap_wheel(int notches) {
    // Wheel movement is kept in WHEEL_DELTA units, the step that the Granularity property reports
    // for the wheel.
    each_live_mouse([&](InputDevice* d) { add(d->mz, notches * WHEEL_DELTA); });
}

const InputTap kTap{tap_key, tap_move, tap_button, tap_wheel};

size_t state_size(InputFormat f) {
    switch (f) {
    case InputFormat::Keyboard:
        return IN_KEYBOARD_STATE;
    case InputFormat::Mouse:
        return IN_MOUSE_STATE;
    case InputFormat::Joystick:
        return IN_JOYSTICK_STATE;
    default:
        // A device without a format has size 0, so a read with a real buffer size is refused.
        return 0;
    }
}

// The caller holds g_m. Effects may be uploaded, started or stopped only while this is true.
bool exclusive_held(const InputDevice* d) {
    return d->acquired && (d->coop & IN_COOP_EXCLUSIVE);
}

void copy_name(char* dst, const std::string& src) {
    // Longer names are cut to leave room for the terminator; dst must have IN_NAMESIZE bytes.
    size_t n = std::min(src.size(), size_t(IN_NAMESIZE - 1));
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// Caller holds g_m.
void set_live(InputDevice* d, bool live) {
    d->acquired = live;
    // Taken while the caller holds g_m, which is the permitted order. The taps see the new state
    // and the cleared movement together.
    std::lock_guard lk(g_tm);
    d->live = live;
    d->live_window = d->window;
    d->live_coop = d->coop;
    // Cleared on acquire as well as on release, so the first read afterwards holds only movement
    // made since the acquire, in absolute mode too.
    d->mx = d->my = d->mz = 0;
}

// Caller holds g_m. Effects leave the device when it stops being held.
void unload_all(InputDevice* d) {
    indev::Backend* b = backend();
    for (InputEffect* e : d->effects) {
        // Without a backend there is nothing to free, but the handles are still forgotten. The
        // settings stay in desc, ready for the next upload.
        if (e->handle >= 0 && b) b->ff_free(d->id, e->handle);
        e->handle = -1;
        e->playing = false;
    }
}

// Caller holds g_m; fg: foreground_ok for the device.
bool still_held(InputDevice* d, bool fg) {
    if (!d->acquired) return false;
    if (!fg) {
        // The device stays released when its window comes back to the front; the caller has to
        // acquire it again.
        set_live(d, false);
        unload_all(d);
        return false;
    }
    return true;
}

} // namespace

bool input_use_backend(InputBackend b) {
    // SDL input needs SDL windows, so this choice is refused under another window backend, leaving
    // the current one in place.
    if (b == InputBackend::Sdl && window_backend() != Backend::Sdl) return false;
    // Existing devices are kept, but each later joystick call looks its id up in the new backend.
    g_backend = b;
    g_backend_chosen = true;
    if (b == InputBackend::Sdl) set_ui_hooks(indev::sdl_idle, indev::sdl_quit);
    return true;
}

InputBackend input_backend() {
    return g_backend;
}

bool input_open(uint32_t version) {
    if (version > 0x500) return false;
    set_input_tap(&kTap);
    if (!g_backend_chosen && window_backend() == Backend::Sdl) input_use_backend(InputBackend::Sdl);
    static std::once_flag script;
    // Runs on the first successful open only, after the backend has been settled; other threads
    // opening meanwhile wait until the script has been loaded.
    std::call_once(script, [] {
        if (const char* path = plat::getenv("HOCKEY_INPUT_SCRIPT"); path && *path) input_script_load(path);
    });
    return true;
}

// ---- Devices ---------------------------------------------------------------

int32_t input_enum_devices(uint32_t type, bool (*callback)(const InputInstance&, void*), void* context) {
    if (!callback) return IN_ERR_INVALIDPARAM;
    // The list is complete before the first callback, and no lock is held during the calls, so a
    // callback may itself create devices, which lists the joysticks again and takes g_m.
    std::vector<InputInstance> list;
    auto add = [&](uint64_t id, uint32_t t, const std::string& name, const std::string& product) {
        // Type 0 lets every device through.
        if (type && type != t) return;
        InputInstance in{};
        in.id = id;
        in.type = t;
        copy_name(in.instance_name, name);
        copy_name(in.product_name, product);
        list.push_back(in);
    };
    add(IN_ID_KEYBOARD, IN_TYPE_KEYBOARD, "Keyboard", "Keyboard");
    add(IN_ID_MOUSE, IN_TYPE_MOUSE, "Mouse", "Mouse");
    if (indev::Backend* b = backend())
        for (const indev::JoyInfo& j : b->list()) add(j.id, IN_TYPE_JOYSTICK, j.name, j.product);
    for (const InputInstance& in : list)
        if (!callback(in, context)) break;
    return IN_OK;
}

// Each call makes a separate object, so several devices may share one id, each with its own
// format, level and movement. The info stored here is a snapshot that later calls use without
// asking the backend again.
int32_t input_create_device(uint64_t id, InputDevice** out) {
    if (!out) return IN_ERR_INVALIDPARAM;
    *out = nullptr;
    auto d = new InputDevice;
    d->id = id;
    if (id == IN_ID_KEYBOARD) {
        d->type = IN_TYPE_KEYBOARD;
        d->info = indev::JoyInfo{id, "Keyboard", "Keyboard", 0, 0, 0, false};
        int n = 0;
        key_table(&n);
        d->info.buttons = n;
    } else if (id == IN_ID_MOUSE) {
        d->type = IN_TYPE_MOUSE;
        d->info = indev::JoyInfo{id, "Mouse", "Mouse", 3, 4, 0, false};
    } else {
        // The joysticks are listed before g_m is taken. An id the backend does not list fails, and
        // out stays null.
        indev::Backend* b = backend();
        bool found = false;
        if (b)
            for (const indev::JoyInfo& j : b->list())
                if (j.id == id) {
                    d->info = j;
                    found = true;
                }
        if (!found) {
            delete d;
            return IN_ERR_NOTFOUND;
        }
        d->type = IN_TYPE_JOYSTICK;
    }
    // Mice start out reporting movement since the last read, the others absolute positions.
    d->axis_mode = d->type == IN_TYPE_MOUSE ? IN_AXIS_REL : IN_AXIS_ABS;
    std::lock_guard lk(g_m);
    g_devices.push_back(d);
    // Mice are listed a second time under g_tm, so the taps can walk them without touching
    // g_devices, which needs g_m.
    if (d->type == IN_TYPE_MOUSE) {
        std::lock_guard tk(g_tm);
        g_mice.push_back(d);
    }
    *out = d;
    return IN_OK;
}

void input_release(InputDevice* d) {
    if (!d) return;
    // Releasing first stops movement from reaching the device and takes its effects off the
    // hardware while the object is still whole.
    input_unacquire(d);
    std::vector<InputEffect*> effects;
    {
        std::lock_guard lk(g_m);
        // A copy is walked because input_release_effect takes g_m itself and removes the effect
        // from the device's own list. The effects are deleted here, so the caller's pointers to
        // them end with the device.
        effects = d->effects;
    }
    for (InputEffect* e : effects) input_release_effect(e);
    std::lock_guard lk(g_m);
    g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), d), g_devices.end());
    {
        std::lock_guard tk(g_tm);
        // Taking the mouse out under g_tm, before the delete, ensures that no tap can still be
        // using it or find it later.
        g_mice.erase(std::remove(g_mice.begin(), g_mice.end(), d), g_mice.end());
    }
    delete d;
}

int32_t input_set_data_format(InputDevice* d, InputFormat f) {
    if (!d || f == InputFormat::None) return IN_ERR_INVALIDPARAM;
    std::lock_guard lk(g_m);
    // The format fixes the buffer size that reads expect, so it cannot change while the device is
    // held. It need not fit the device type: a mismatched pair reads as zeros.
    if (d->acquired) return IN_ERR_ACQUIRED;
    d->format = f;
    return IN_OK;
}

int32_t input_set_cooperative_level(InputDevice* d, Hwnd window, uint32_t flags) {
    if (!d) return IN_ERR_INVALIDPARAM;
    bool ex = flags & IN_COOP_EXCLUSIVE, nonex = flags & IN_COOP_NONEXCLUSIVE;
    bool fg = flags & IN_COOP_FOREGROUND, bg = flags & IN_COOP_BACKGROUND;
    // Exactly one flag of each pair is needed: exclusive with foreground passes, while exclusive
    // alone fails because foreground and background are then both unset.
    if (ex == nonex || fg == bg) return IN_ERR_INVALIDPARAM;
    if (window && !is_window(window)) return IN_ERR_INVALIDPARAM;
    std::lock_guard lk(g_m);
    if (d->acquired) return IN_ERR_ACQUIRED;
    d->window = window;
    d->coop = flags;
    return IN_OK;
}

int32_t input_acquire(InputDevice* d) {
    if (!d) return IN_ERR_INVALIDPARAM;
    // The window and backend are asked before g_m is taken; the answers are then judged together
    // under it.
    bool fg = device_foreground_ok(d);
    indev::Backend* b = backend();
    if (d->type == IN_TYPE_JOYSTICK && b && b->refuse_acquire(d->id)) return IN_ERR_OTHERAPPHASPRIO;
    InputJoystickState probe;
    // A joystick must answer a read to count as present; keyboard and mouse are always taken to be
    // there.
    bool present = d->type != IN_TYPE_JOYSTICK || (b && b->read(d->id, &probe));
    std::lock_guard lk(g_m);
    if (d->format == InputFormat::None) return IN_ERR_INVALIDPARAM;
    if (!present) return IN_ERR_INPUTLOST;
    // Acquiring again returns before set_live, so movement gathered but not yet read is kept.
    if (d->acquired && fg) return IN_FALSE;
    if (!fg) {
        // Asking without the foreground also drops a hold the device still had, along with its
        // uploaded effects.
        still_held(d, false);
        return IN_ERR_OTHERAPPHASPRIO;
    }
    // Only two exclusive holds on the same id clash. With one mouse object held exclusively, a
    // second may still be acquired as non-exclusive.
    if (d->coop & IN_COOP_EXCLUSIVE)
        for (InputDevice* o : g_devices)
            if (o != d && o->id == d->id && exclusive_held(o)) return IN_ERR_OTHERAPPHASPRIO;
    set_live(d, true);
    return IN_OK;
}

int32_t input_unacquire(InputDevice* d) {
    if (!d) return IN_ERR_INVALIDPARAM;
    std::lock_guard lk(g_m);
    if (!d->acquired) return IN_FALSE;
    set_live(d, false);
    unload_all(d);
    return IN_OK;
}

int32_t input_poll(InputDevice* d) {
    if (!d) return IN_ERR_INVALIDPARAM;
    bool fg = device_foreground_ok(d);
    std::lock_guard lk(g_m);
    // Remembered because still_held clears acquired: the call that finds the foreground gone
    // reports the input as lost, and the next one reports not acquired.
    bool was = d->acquired;
    if (!still_held(d, fg)) return was ? IN_ERR_INPUTLOST : IN_ERR_NOTACQUIRED;
    return IN_FALSE; // the states are kept as input arrives: nothing to poll
}

int32_t input_get_state(InputDevice* d, size_t size, void* out) {
    if (!d || !out) return IN_ERR_INVALIDPARAM;
    bool fg = device_foreground_ok(d);
    InputJoystickState joy{};
    bool joy_ok = true;
    if (d->format == InputFormat::Joystick) {
        indev::Backend* b = backend();
        joy_ok = d->type == IN_TYPE_JOYSTICK && b && b->read(d->id, &joy);
        if (d->type != IN_TYPE_JOYSTICK) joy_ok = true; // a keyboard or mouse read as a joystick: zeros
    }
    std::lock_guard lk(g_m);
    // The size must match the format exactly; a larger buffer is refused too.
    if (size != state_size(d->format)) return IN_ERR_INVALIDPARAM;
    bool was = d->acquired;
    if (!still_held(d, fg)) return was ? IN_ERR_INPUTLOST : IN_ERR_NOTACQUIRED;
    // An unplugged joystick is released just as on losing the foreground, so later reads report
    // not acquired until an acquire succeeds.
    if (!joy_ok) {
        set_live(d, false);
        unload_all(d);
        return IN_ERR_INPUTLOST;
    }
    // Whatever the switch does not fill stays zero, which is how a device read in another type's
    // format succeeds with an empty state.
    std::memset(out, 0, size);
    // Held across copying and clearing, so movement that arrives in between cannot be lost.
    std::lock_guard tk(g_tm);
    switch (d->format) {
    case InputFormat::Keyboard:
        if (d->type == IN_TYPE_KEYBOARD) std::memcpy(out, g_keys, sizeof g_keys);
        break;
    case InputFormat::Mouse:
        if (d->type == IN_TYPE_MOUSE) {
            InputMouseState m{d->mx, d->my, d->mz, {g_buttons[0], g_buttons[1], g_buttons[2], g_buttons[3]}};
            // With moves of 5 and then 3, each followed by a read, relative mode gives 5 and 3
            // while absolute mode gives 5 and 8. Only this device's totals are cleared, so another
            // mouse object still gets its full movement.
            if (d->axis_mode == IN_AXIS_REL) d->mx = d->my = d->mz = 0;
            std::memcpy(out, &m, sizeof m);
        }
        break;
    case InputFormat::Joystick:
        if (d->type == IN_TYPE_JOYSTICK) std::memcpy(out, &joy, sizeof joy);
        break;
    default:
        break;
    }
    return IN_OK;
}

// The counts keep rising and are not cleared by reading. Comparing two calls reveals a key pressed
// and released between them, which the key states would miss.
void input_key_presses(uint32_t out[256]) {
    std::lock_guard lk(g_tm);
    std::memcpy(out, g_presses, sizeof g_presses);
}

void input_button_presses(uint32_t out[4]) {
    std::lock_guard lk(g_tm);
    // The size is taken from the table because out is really a pointer here. Entry 0 is button 1.
    std::memcpy(out, g_button_presses, sizeof g_button_presses);
}

int32_t input_get_info(InputDevice* d, InputInstance* out) {
    if (!d || !out) return IN_ERR_INVALIDPARAM;
    // No lock is needed because id, type and info do not change after creation; code that alters
    // them later would have to add one here and in input_get_caps.
    std::memset(out, 0, sizeof *out);
    out->id = d->id;
    out->type = d->type;
    copy_name(out->instance_name, d->info.name);
    copy_name(out->product_name, d->info.product);
    return IN_OK;
}

int32_t input_get_caps(InputDevice* d, InputCaps* out) {
    if (!d || !out) return IN_ERR_INVALIDPARAM;
    out->type = d->type;
    out->flags = IN_CAPS_ATTACHED | (d->info.ff ? IN_CAPS_FORCEFEEDBACK : 0);
    out->axes = uint32_t(d->info.axes);
    out->buttons = uint32_t(d->info.buttons);
    out->povs = uint32_t(d->info.hats);
    return IN_OK;
}

namespace {
// The object at a data-format offset, by the device's own format.
bool object_at(const InputDevice* d, uint32_t offset, InputObject* o) {
    // The result is overwritten even when the offset turns out to name nothing.
    std::memset(o, 0, sizeof *o);
    o->offset = offset;
    auto name = [&](const char* s) { std::snprintf(o->name, sizeof o->name, "%s", s); };
    if (d->type == IN_TYPE_KEYBOARD) {
        // The range test comes before the narrowing, which would otherwise turn 256 into key 0.
        if (offset > 255 || !key_from_state_index(uint8_t(offset))) return false;
        o->kind = IN_OBJ_KEY;
        std::snprintf(o->name, sizeof o->name, "Key 0x%02X", offset);
        return true;
    }
    if (d->type == IN_TYPE_MOUSE) {
        static const char* axes[3] = {"X axis", "Y axis", "Wheel"};
        // Offsets 0, 4 and 8 are the three 32-bit movement values at the start of the mouse state.
        if (offset % 4 == 0 && offset / 4 < 3) {
            o->kind = IN_OBJ_AXIS;
            name(axes[offset / 4]);
            return true;
        }
        if (offset >= IN_MOUSE_BUTTON && offset < IN_MOUSE_BUTTON + 4) {
            o->kind = IN_OBJ_BUTTON;
            std::snprintf(o->name, sizeof o->name, "Button %u", offset - IN_MOUSE_BUTTON);
            return true;
        }
        return false;
    }
    if (offset < IN_JOY_POV) {
        // Axes lie 4 bytes apart, so an offset inside a value is refused. Offset 8 is axis 2,
        // found only on a joystick with at least three axes.
        if (offset % 4 || int(offset / 4) >= d->info.axes) return false;
        static const char* axes[8] = {"X axis",     "Y axis",     "Z axis", "X rotation",
                                      "Y rotation", "Z rotation", "Slider", "Slider 2"};
        o->kind = IN_OBJ_AXIS;
        name(axes[offset / 4]);
        return true;
    }
    if (offset < IN_JOY_BUTTON) {
        if (offset % 4 || int((offset - IN_JOY_POV) / 4) >= d->info.hats) return false;
        o->kind = IN_OBJ_POV;
        std::snprintf(o->name, sizeof o->name, "Hat %u", (offset - IN_JOY_POV) / 4);
        return true;
    }
    // At most 32 buttons can be named, however many the joystick reports.
    if (offset < IN_JOY_BUTTON + 32 && int(offset - IN_JOY_BUTTON) < d->info.buttons) {
        o->kind = IN_OBJ_BUTTON;
        std::snprintf(o->name, sizeof o->name, "Button %u", offset - IN_JOY_BUTTON);
        return true;
    }
    return false;
}
} // namespace

int32_t input_get_object(InputDevice* d, uint32_t offset, InputObject* out) {
    if (!d || !out) return IN_ERR_INVALIDPARAM;
    return object_at(d, offset, out) ? IN_OK : IN_ERR_NOTFOUND;
}

int32_t input_get_property(InputDevice* d, InputProp prop, uint32_t object, int32_t* value) {
    if (!d || !value) return IN_ERR_INVALIDPARAM;
    std::lock_guard lk(g_m);
    switch (prop) {
    case InputProp::AxisMode:
        if (d->type == IN_TYPE_KEYBOARD) return IN_ERR_UNSUPPORTED;
        *value = d->axis_mode;
        return IN_OK;
    case InputProp::BufferSize:
        *value = d->buffer_size;
        return IN_OK;
    // Answered for one axis at a time. Offset 8 on a mouse is the wheel, which moves in steps of
    // WHEEL_DELTA; every other axis has a step of 1.
    case InputProp::Granularity: {
        InputObject o;
        if (object == IN_WHOLE_DEVICE || !object_at(d, object, &o) || o.kind != IN_OBJ_AXIS)
            return IN_ERR_UNSUPPORTED;
        *value = d->type == IN_TYPE_MOUSE && object == 8 ? WHEEL_DELTA : 1;
        return IN_OK;
    }
    case InputProp::AutoCenter:
        if (!d->info.ff) return IN_ERR_UNSUPPORTED;
        *value = d->autocenter;
        return IN_OK;
    case InputProp::FfGain:
        if (!d->info.ff) return IN_ERR_UNSUPPORTED;
        *value = d->gain;
        return IN_OK;
    }
    return IN_ERR_UNSUPPORTED;
}

int32_t input_set_property(InputDevice* d, InputProp prop, uint32_t object, int32_t value) {
    if (!d) return IN_ERR_INVALIDPARAM;
    std::lock_guard lk(g_m);
    switch (prop) {
    case InputProp::AxisMode:
        if (d->type == IN_TYPE_KEYBOARD || object != IN_WHOLE_DEVICE) return IN_ERR_UNSUPPORTED;
        if (value != IN_AXIS_ABS && value != IN_AXIS_REL) return IN_ERR_INVALIDPARAM;
        if (d->acquired) return IN_ERR_ACQUIRED;
        d->axis_mode = value;
        return IN_OK;
    case InputProp::BufferSize:
        if (d->acquired) return IN_ERR_ACQUIRED;
        if (value < 0) return IN_ERR_INVALIDPARAM;
        d->buffer_size = value;
        return IN_OK;
    case InputProp::Granularity:
        return IN_ERR_UNSUPPORTED; // read-only
    case InputProp::AutoCenter:
    case InputProp::FfGain: {
        if (!d->info.ff) return IN_ERR_UNSUPPORTED;
        if (prop == InputProp::AutoCenter) {
            // Centering can change only while the device is released, whereas the gain may be
            // adjusted during play.
            if (d->acquired) return IN_ERR_ACQUIRED;
            value = value ? 1 : 0;
        } else if (value < 0 || value > 10000) {
            return IN_ERR_INVALIDPARAM;
        }
        indev::Backend* b = backend();
        int32_t r = b ? b->ff_property(d->id, prop, value) : IN_ERR_UNSUPPORTED;
        // The value is stored only after the backend accepts it, so a failed call leaves
        // input_get_property giving the earlier one.
        if (r < 0) return r;
        (prop == InputProp::AutoCenter ? d->autocenter : d->gain) = value;
        return IN_OK;
    }
    }
    return IN_ERR_UNSUPPORTED;
}

// ---- Force feedback ----------------------------------------------------------

int32_t input_ff_command(InputDevice* d, uint32_t command) {
    if (!d) return IN_ERR_INVALIDPARAM;
    std::lock_guard lk(g_m);
    if (!d->info.ff) return IN_ERR_UNSUPPORTED;
    if (!exclusive_held(d)) return IN_ERR_NOTEXCLUSIVEACQUIRED;
    indev::Backend* b = backend();
    if (!b) return IN_ERR_INPUTLOST;
    if (command & (IN_FF_RESET | IN_FF_STOPALL))
        for (InputEffect* e : d->effects) e->playing = false;
    // A reset also forgets the handles, so the next start of an effect uploads it again instead of
    // using a slot the device has cleared.
    if (command & IN_FF_RESET) unload_all(d);
    return b->ff_command(d->id, command);
}

namespace {
// Changes only the fields named in what and keeps the rest. The envelope and type-specific data
// are copied into the effect, so the caller may discard its own after the call.
void store_desc(InputEffect* e, const EffectDesc& desc, uint32_t what) {
    EffectDesc& s = e->desc;
    if (what & IN_EP_DURATION) s.duration = desc.duration;
    if (what & IN_EP_SAMPLEPERIOD) s.sample_period = desc.sample_period;
    if (what & IN_EP_GAIN) s.gain = std::min<uint32_t>(desc.gain, 10000);
    if (what & IN_EP_TRIGGERBUTTON) s.trigger_button = desc.trigger_button;
    if (what & IN_EP_TRIGGERREPEAT) s.trigger_repeat = desc.trigger_repeat;
    if (what & IN_EP_AXES) {
        s.axis_count = std::clamp<uint32_t>(desc.axis_count, 1, 2);
        s.axes[0] = desc.axes[0], s.axes[1] = desc.axes[1];
    }
    if (what & IN_EP_DIRECTION) s.direction[0] = desc.direction[0], s.direction[1] = desc.direction[1];
    if (what & IN_EP_ENVELOPE) {
        // With the envelope bit set, a null pointer removes the envelope; without the bit, the
        // earlier one stays.
        e->has_envelope = desc.envelope != nullptr;
        if (desc.envelope) e->envelope = *desc.envelope;
    }
    if (what & IN_EP_TYPESPECIFIC) {
        // Null data counts as size 0 and longer data is cut to 64 bytes. Clearing first keeps old
        // bytes out: 16 bytes stored after 24 leave bytes 16 to 23 zero.
        s.param_size = std::min<uint32_t>(desc.params ? desc.param_size : 0, sizeof e->params);
        std::memset(e->params, 0, sizeof e->params);
        if (s.param_size) std::memcpy(e->params, desc.params, s.param_size);
    }
    // Set on every call, whatever the mask, so that desc refers to the effect's own copies and not
    // to the caller's memory.
    s.envelope = e->has_envelope ? &e->envelope : nullptr;
    s.params = e->params;
}

// Caller holds g_m.
int32_t download_locked(InputEffect* e) {
    InputDevice* d = e->device;
    if (!exclusive_held(d)) return IN_ERR_NOTEXCLUSIVEACQUIRED;
    indev::Backend* b = backend();
    if (!b) return IN_ERR_INPUTLOST;
    // The handle is passed by address so that the backend can fill it in; one already set tells it
    // that the effect is on the device.
    return b->ff_upload(d->id, e->kind, e->desc, &e->handle);
}
} // namespace

int32_t input_create_effect(InputDevice* d, EffectKind kind, const EffectDesc& desc, InputEffect** out) {
    if (!d || !out) return IN_ERR_INVALIDPARAM;
    *out = nullptr;
    std::lock_guard lk(g_m);
    if (!d->info.ff) return IN_ERR_UNSUPPORTED;
    if (desc.axis_count < 1 || desc.axis_count > 2 || (desc.params && desc.param_size > 64))
        return IN_ERR_INVALIDPARAM;
    auto e = new InputEffect{};
    e->device = d;
    e->kind = kind;
    // With every bit set the new effect takes all its settings from desc, including the absence of
    // an envelope.
    store_desc(e, desc, 0xFFFFFFFF);
    if (exclusive_held(d)) download_locked(e); // a failed download leaves it for later
    d->effects.push_back(e);
    *out = e;
    return IN_OK;
}

void input_release_effect(InputEffect* e) {
    if (!e) return;
    std::lock_guard lk(g_m);
    InputDevice* d = e->device;
    // The backend's copy is freed while the handle is still known, before the effect leaves the
    // device's list.
    if (e->handle >= 0)
        if (indev::Backend* b = backend()) b->ff_free(d->id, e->handle);
    d->effects.erase(std::remove(d->effects.begin(), d->effects.end(), e), d->effects.end());
    delete e;
}

int32_t input_effect_start(InputEffect* e, uint32_t iterations, uint32_t) {
    if (!e) return IN_ERR_INVALIDPARAM;
    std::lock_guard lk(g_m);
    if (!exclusive_held(e->device)) return IN_ERR_NOTEXCLUSIVEACQUIRED;
    // An effect not yet on the device is uploaded first, so a separate download is optional and
    // its failure is returned from here.
    int32_t r = e->handle >= 0 ? IN_OK : download_locked(e);
    if (r < 0) return r;
    // Zero iterations play the effect once.
    r = backend()->ff_run(e->device->id, e->handle, iterations ? iterations : 1);
    if (r >= 0) e->playing = true;
    return r;
}

int32_t input_effect_stop(InputEffect* e) {
    if (!e) return IN_ERR_INVALIDPARAM;
    std::lock_guard lk(g_m);
    if (!exclusive_held(e->device)) return IN_ERR_NOTEXCLUSIVEACQUIRED;
    e->playing = false;
    // An effect that was not uploaded cannot be running, so stopping it succeeds without asking
    // the backend.
    if (e->handle < 0) return IN_OK;
    return backend()->ff_stop(e->device->id, e->handle);
}

int32_t input_effect_download(InputEffect* e) {
    if (!e) return IN_ERR_INVALIDPARAM;
    std::lock_guard lk(g_m);
    // Uploads even when the effect already has a handle, sending the stored settings again.
    return download_locked(e);
}

int32_t input_effect_unload(InputEffect* e) {
    if (!e) return IN_ERR_INVALIDPARAM;
    std::lock_guard lk(g_m);
    // Works without an exclusive hold. The effect itself remains and is uploaded again at its next
    // start.
    if (e->handle >= 0)
        if (indev::Backend* b = backend()) b->ff_free(e->device->id, e->handle);
    e->handle = -1;
    e->playing = false;
    return IN_OK;
}

int32_t input_effect_set_parameters(InputEffect* e, const EffectDesc& desc, uint32_t what) {
    if (!e) return IN_ERR_INVALIDPARAM;
    std::lock_guard lk(g_m);
    // Checked before anything is stored, so a refused call leaves the effect unchanged. Oversized
    // type-specific data is not refused as it is at creation, but cut by store_desc.
    if ((what & IN_EP_AXES) && (desc.axis_count < 1 || desc.axis_count > 2)) return IN_ERR_INVALIDPARAM;
    // The settings are kept even if the upload below fails; that failure is returned, and a later
    // download sends them again.
    store_desc(e, desc, what);
    indev::Backend* b = backend();
    if (b) b->ff_set_parameters(e->device->id, what);
    // A downloaded effect takes the change at once; otherwise at its download.
    if (e->handle >= 0 && exclusive_held(e->device) && b)
        return b->ff_upload(e->device->id, e->kind, e->desc, &e->handle);
    return IN_OK;
}

namespace indev {
// Gives hundredths of a degree, clockwise from up. Opposite directions cancel first, so up, down
// and left together give left, 27000, while up and right give 4500.
uint32_t pov_from_bits(unsigned up, unsigned right, unsigned down, unsigned left) {
    if (up && down) up = down = 0;
    if (left && right) left = right = 0;
    if (up) return right ? 4500 : left ? 31500 : 0;
    if (down) return right ? 13500 : left ? 22500 : 18000;
    if (right) return 9000;
    if (left) return 27000;
    // The centred hat needs a value of its own because 0 already means up.
    return 0xFFFFFFFFu;
}
} // namespace indev

} // namespace plat
