// Joysticks, game controllers and haptics through SDL. Every SDL call runs on
// the window layer's UI thread; readers take the snapshots it leaves.
#include "platform/dinput/backend.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace plat::indev {

namespace {

// Added to SDL's instance id to form the public id, so instance 3 becomes 0x100003. Instance ids
// are not reused while SDL's joystick subsystem runs, unlike device indices, which shift as
// devices come and go.
constexpr uint64_t kIdBase = 0x100000;

// Plain handles with no destructor: copying a Joy does not open anything, and dropping one without
// close() leaks the device. When pad is set, joy is borrowed from it.
struct Joy {
    SDL_Joystick* joy = nullptr;
    SDL_GameController* pad = nullptr;
    SDL_Haptic* haptic = nullptr;
    JoyInfo info;
};

// UI thread only.
std::map<uint64_t, Joy> g_open;
bool g_init = false, g_haptic = false;
struct Virtual {
    int device_index;
    SDL_Joystick* joy;
};
// Script index to virtual device. The handle here is separate from the one list_ui() opens for the
// same device; SDL counts opens, so each side closes its own.
std::map<int, Virtual> g_virtual;

// Snapshots, read by any thread.
std::mutex g_sm;
// Keyed like g_open. An entry lives from the moment list_ui() opens the device until it finds it
// detached, or until sdl_quit().
std::map<uint64_t, InputJoystickState> g_snap;

void init_ui() {
    if (g_init) return;
    // Set before the subsystems start and whatever their result, so a failed start is not tried
    // again until sdl_quit() clears it.
    g_init = true;
    // Whether the game may see a device is the foreground rule of this layer;
    // SDL must not drop the events while its own window lacks the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // Haptics are tracked apart because a system may lack them while its joysticks still work.
    g_haptic = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
}

// Shifts SDL's signed range to 0..65535: -32768 gives 0, 0 gives 32768, and 32767 gives 65535.
int32_t axis_value(int v) {
    return std::clamp(v + 32768, 0, 65535);
}

// Reads the device through SDL, so it belongs on the UI thread. j.info must already hold its
// clamped counts, as they bound the loops that write into the fixed arrays.
InputJoystickState take(const Joy& j) {
    InputJoystickState s{};
    for (uint32_t& p : s.pov) p = 0xFFFFFFFFu;
    int32_t* axes[8] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz, &s.slider[0], &s.slider[1]};
    if (j.pad) {
        static const SDL_GameControllerAxis order[6] = {
            SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,  SDL_CONTROLLER_AXIS_TRIGGERLEFT,
            SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
        for (int a = 0; a < 6; a++) {
            int v = SDL_GameControllerGetAxis(j.pad, order[a]);
            // Triggers rest at 0 and run to 32767: the whole range from 0.
            *axes[a] = (a == 2 || a == 5) ? std::clamp(v * 2, 0, 65535) : axis_value(v);
        }
        // Button numbers are SDL's controller button values. The d-pad is among them, so it shows
        // up both as buttons and as hat 0.
        for (int b = 0; b < j.info.buttons; b++)
            s.buttons[b] = SDL_GameControllerGetButton(j.pad, SDL_GameControllerButton(b)) ? 0x80 : 0;
        s.pov[0] = pov_from_bits(SDL_GameControllerGetButton(j.pad, SDL_CONTROLLER_BUTTON_DPAD_UP),
                                 SDL_GameControllerGetButton(j.pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                                 SDL_GameControllerGetButton(j.pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                                 SDL_GameControllerGetButton(j.pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
        return s;
    }
    for (int a = 0; a < j.info.axes; a++) *axes[a] = axis_value(SDL_JoystickGetAxis(j.joy, a));
    for (int b = 0; b < j.info.buttons; b++) s.buttons[b] = SDL_JoystickGetButton(j.joy, b) ? 0x80 : 0;
    for (int h = 0; h < j.info.hats; h++) {
        Uint8 v = SDL_JoystickGetHat(j.joy, h);
        s.pov[h] = pov_from_bits(v & SDL_HAT_UP, v & SDL_HAT_RIGHT, v & SDL_HAT_DOWN, v & SDL_HAT_LEFT);
    }
    return s;
}

// The haptic handle goes first, since it was opened from the joystick. Closing a controller also
// closes the joystick under it, hence one or the other and not both. The reset makes a second call
// harmless.
void close(Joy& j) {
    if (j.haptic) SDL_HapticClose(j.haptic);
    if (j.pad)
        SDL_GameControllerClose(j.pad);
    else if (j.joy)
        SDL_JoystickClose(j.joy);
    j = Joy{};
}

void refresh_ui() {
    // Held over the whole pass, so a reader waits for it and gets a complete state, not one half
    // written.
    std::lock_guard lk(g_sm);
    for (auto& [id, j] : g_open) g_snap[id] = take(j);
}

// Brings g_open in line with what is plugged in, then lists it. Devices already open keep their
// handles and ids, so effects uploaded to them survive a new listing.
void list_ui(std::vector<JoyInfo>* out) {
    init_ui();
    SDL_JoystickUpdate();
    for (auto it = g_open.begin(); it != g_open.end();) {
        // Detached devices are dropped first; from then on read() returns false for their ids.
        if (!SDL_JoystickGetAttached(it->second.joy)) {
            close(it->second);
            std::lock_guard lk(g_sm);
            g_snap.erase(it->first);
            it = g_open.erase(it);
        } else {
            ++it;
        }
    }
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) {
        SDL_JoystickID iid = SDL_JoystickGetDeviceInstanceID(i);
        if (iid < 0) continue;
        uint64_t id = kIdBase + uint64_t(iid);
        if (g_open.count(id)) continue;
        Joy j;
        // A device SDL has a controller mapping for gets one fixed layout of 6 axes and 1 hat. If
        // it cannot be opened that way, the plain joystick path is tried.
        if (SDL_IsGameController(i) && (j.pad = SDL_GameControllerOpen(i))) {
            j.joy = SDL_GameControllerGetJoystick(j.pad);
            j.info.axes = 6;
            j.info.buttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
            j.info.hats = 1;
        } else if ((j.joy = SDL_JoystickOpen(i))) {
            j.info.axes = std::min(SDL_JoystickNumAxes(j.joy), 8);
            j.info.buttons = std::min(SDL_JoystickNumButtons(j.joy), 32);
            j.info.hats = std::min(SDL_JoystickNumHats(j.joy), 4);
        } else {
            continue;
        }
        // SDL's count functions return a negative number on failure; that becomes "none" here.
        j.info.axes = std::max(j.info.axes, 0);
        j.info.buttons = std::max(j.info.buttons, 0);
        j.info.hats = std::max(j.info.hats, 0);
        j.info.id = id;
        const char* name = j.pad ? SDL_GameControllerName(j.pad) : SDL_JoystickName(j.joy);
        j.info.name = name ? name : "Joystick";
        j.info.product = j.info.name;
        // Force feedback is offered only if the haptic device really opened, as info.ff follows
        // the handle and not the query.
        if (g_haptic && SDL_JoystickIsHaptic(j.joy) == 1) j.haptic = SDL_HapticOpenFromJoystick(j.joy);
        j.info.ff = j.haptic != nullptr;
        {
            std::lock_guard lk(g_sm);
            // Stored before the listing is returned, so a caller can read a new device at once
            // without waiting for the next sdl_idle().
            g_snap[id] = take(j);
        }
        g_open[id] = j;
    }
    // In the order SDL lists them.
    for (int i = 0; i < n; i++) {
        // A device that could not be opened has no entry and is left out.
        auto it = g_open.find(kIdBase + uint64_t(SDL_JoystickGetDeviceInstanceID(i)));
        if (it != g_open.end()) out->push_back(it->second.info);
    }
}

// Looks in g_open without a lock, so call it on the UI thread. Null means the device is unknown or
// has no force feedback.
SDL_Haptic* haptic(uint64_t id) {
    auto it = g_open.find(id);
    return it == g_open.end() ? nullptr : it->second.haptic;
}

// Takes the i-th 32-bit value of the effect's parameter block. A missing or short block reads as
// 0: with 8 bytes, words 0 and 1 exist and word 2 gives 0. The copy avoids assuming that the block
// is aligned.
int32_t word(const EffectDesc& d, int i) {
    if (!d.params || d.param_size < uint32_t(4 * (i + 1))) return 0;
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(d.params) + 4 * i, 4);
    return v;
}
// Maps -10000..10000 to SDL's signed levels, so 5000 gives 16383. The product is taken in 64 bits
// because it could overflow 32, and the clamp is symmetric.
Sint16 level(int32_t v) {
    return Sint16(std::clamp<int64_t>(int64_t(v) * 32767 / 10000, -32767, 32767));
}
// The unsigned counterpart for envelope levels, saturation and deadband: 10000 gives 65535, and
// negative values give 0.
Uint16 ulevel(int32_t v) {
    return Uint16(std::clamp<int64_t>(int64_t(v) * 65535 / 10000, 0, 65535));
}

// The effect as SDL describes it; false for a kind the device cannot play.
bool to_sdl(SDL_Haptic* h, EffectKind kind, const EffectDesc& d, SDL_HapticEffect* e) {
    // Fields not set below, such as delay and trigger button, must be 0 and not leftovers from the
    // stack.
    std::memset(e, 0, sizeof *e);
    unsigned caps = SDL_HapticQuery(h);
    // Microseconds to milliseconds, with at least 1 so that a very short effect does not become
    // empty: 500 gives 1, 250000 gives 250. A negative duration plays without end.
    Uint32 length = d.duration < 0 ? SDL_HAPTIC_INFINITY : Uint32(std::max(d.duration / 1000, 1));
    SDL_HapticDirection dir{};
    dir.type = SDL_HAPTIC_POLAR;
    dir.dir[0] = d.direction[0];
    int32_t gain = int32_t(std::min<uint32_t>(d.gain, 10000));
    // The effect's own gain is folded into its strength. With a gain of 5000, a level of 8000
    // becomes 4000, which level() turns into 13106.
    auto scaled = [&](int32_t v) { return int32_t(int64_t(v) * gain / 10000); };
    const Envelope env = d.envelope ? *d.envelope : Envelope{};
    // Generic because SDL's constant, ramp and periodic structs have the same envelope fields but
    // no common base. Times are cut at 65535 ms to fit 16 bits. Without an envelope in the
    // description, a default one is used.
    auto envelope = [&](auto& x) {
        x.attack_length = Uint16(std::min<uint32_t>(env.attack_time / 1000, 65535));
        x.attack_level = ulevel(int32_t(env.attack_level));
        x.fade_length = Uint16(std::min<uint32_t>(env.fade_time / 1000, 65535));
        x.fade_level = ulevel(int32_t(env.fade_level));
    };
    switch (kind) {
    case EffectKind::Constant:
        if (!(caps & SDL_HAPTIC_CONSTANT)) return false;
        e->type = SDL_HAPTIC_CONSTANT;
        e->constant.direction = dir;
        e->constant.length = length;
        e->constant.level = level(scaled(word(d, 0)));
        envelope(e->constant);
        return true;
    case EffectKind::Ramp:
        if (!(caps & SDL_HAPTIC_RAMP)) return false;
        e->type = SDL_HAPTIC_RAMP;
        e->ramp.direction = dir;
        e->ramp.length = length;
        e->ramp.start = level(scaled(word(d, 0)));
        e->ramp.end = level(scaled(word(d, 1)));
        envelope(e->ramp);
        return true;
    case EffectKind::Square:
    case EffectKind::Sine:
    case EffectKind::Triangle:
    case EffectKind::SawtoothUp:
    case EffectKind::SawtoothDown: {
        // SDL has no square wave; the sine stands in for it.
        Uint16 type = kind == EffectKind::Triangle       ? SDL_HAPTIC_TRIANGLE
                      : kind == EffectKind::SawtoothUp   ? SDL_HAPTIC_SAWTOOTHUP
                      : kind == EffectKind::SawtoothDown ? SDL_HAPTIC_SAWTOOTHDOWN
                                                         : SDL_HAPTIC_SINE;
        if (!(caps & type)) return false;
        e->type = type;
        e->periodic.direction = dir;
        e->periodic.length = length;
        e->periodic.magnitude = level(scaled(word(d, 0)));
        // The offset shifts the wave's centre and is not scaled by the gain, unlike the magnitude.
        e->periodic.offset = level(word(d, 1));
        // A full turn wraps to 0, and the remainder always fits 16 bits.
        e->periodic.phase = Uint16(uint32_t(word(d, 2)) % 36000);
        // Microseconds to milliseconds, at least 1, so the period is never 0: 20000 gives 20.
        e->periodic.period = Uint16(std::clamp<int32_t>(word(d, 3) / 1000, 1, 65535));
        envelope(e->periodic);
        return true;
    }
    case EffectKind::Spring:
    case EffectKind::Damper:
    case EffectKind::Inertia:
    case EffectKind::Friction: {
        Uint16 type = kind == EffectKind::Spring    ? SDL_HAPTIC_SPRING
                      : kind == EffectKind::Damper  ? SDL_HAPTIC_DAMPER
                      : kind == EffectKind::Inertia ? SDL_HAPTIC_INERTIA
                                                    : SDL_HAPTIC_FRICTION;
        if (!(caps & type)) return false;
        e->type = type;
        e->condition.direction = dir;
        e->condition.length = length;
        // Each axis takes six words, so axis 0 uses words 0..5 and axis 1 uses 6..11. A block
        // shorter than 48 bytes therefore fills one axis at most, and the other stays zero from
        // the memset.
        for (uint32_t a = 0; a < std::min<uint32_t>(d.axis_count, 2); a++) {
            int b = int(a) * 6;
            if (d.param_size < uint32_t(4 * (b + 6))) break;
            e->condition.center[a] = level(word(d, b));
            // Only the coefficients carry the gain; centre, saturation and deadband describe the
            // shape of the condition, not its strength.
            e->condition.right_coeff[a] = level(scaled(word(d, b + 1)));
            e->condition.left_coeff[a] = level(scaled(word(d, b + 2)));
            e->condition.right_sat[a] = ulevel(word(d, b + 3));
            e->condition.left_sat[a] = ulevel(word(d, b + 4));
            e->condition.deadband[a] = ulevel(word(d, b + 5));
        }
        return true;
    }
    case EffectKind::Custom:
        return false;
    }
    return false;
}

class Sdl final : public Backend {
  public:
    std::vector<JoyInfo> list() override {
        std::vector<JoyInfo> v;
        // ui_call() takes a plain function and one pointer, so the lambda captures nothing and the
        // vector travels as that pointer.
        ui_call([](void* p) { list_ui(static_cast<std::vector<JoyInfo>*>(p)); }, &v);
        return v;
    }
    bool read(uint64_t id, InputJoystickState* out) override {
        // Makes no SDL call, so any thread may read without going through the UI thread.
        std::lock_guard lk(g_sm);
        auto it = g_snap.find(id);
        if (it == g_snap.end()) return false;
        *out = it->second;
        return true;
    }
    template <class F>
    int32_t on_ui(F f) {
        // Runs f on the UI thread and hands back its result. This first value is what the caller
        // gets if f is never run.
        int32_t r = IN_ERR_INPUTLOST;
        // Holds pointers to locals of this call, so f has to be finished with before on_ui()
        // returns.
        struct Call {
            F* f;
            int32_t* r;
        } c{&f, &r};
        ui_call(
            [](void* p) {
                auto* c = static_cast<Call*>(p);
                *c->r = (*c->f)();
            },
            &c);
        return r;
    }
    int32_t ff_property(uint64_t id, InputProp prop, int32_t value) override {
        return on_ui([&]() -> int32_t {
            SDL_Haptic* h = haptic(id);
            if (!h) return IN_ERR_INPUTLOST;
            unsigned caps = SDL_HapticQuery(h);
            if (prop == InputProp::FfGain) {
                // From 0..10000 to SDL's 0..100, so 7500 becomes 75. A device without the
                // capability still answers IN_OK.
                if (caps & SDL_HAPTIC_GAIN) SDL_HapticSetGain(h, value / 100);
            } else if (caps & SDL_HAPTIC_AUTOCENTER) {
                // Treated as a switch: any value but 0 turns centring fully on.
                SDL_HapticSetAutocenter(h, value ? 100 : 0);
            }
            return IN_OK;
        });
    }
    int32_t ff_command(uint64_t id, uint32_t command) override {
        return on_ui([&]() -> int32_t {
            SDL_Haptic* h = haptic(id);
            if (!h) return IN_ERR_INPUTLOST;
            // The bits are tested one by one, so a command may combine them; stopping comes before
            // pausing, and pausing before continuing.
            if (command & (IN_FF_RESET | IN_FF_STOPALL)) SDL_HapticStopAll(h);
            if ((command & IN_FF_PAUSE) && (SDL_HapticQuery(h) & SDL_HAPTIC_PAUSE)) SDL_HapticPause(h);
            if ((command & IN_FF_CONTINUE) && (SDL_HapticQuery(h) & SDL_HAPTIC_PAUSE)) SDL_HapticUnpause(h);
            return IN_OK;
        });
    }
    int32_t ff_upload(uint64_t id, EffectKind kind, const EffectDesc& desc, int* handle) override {
        return on_ui([&]() -> int32_t {
            SDL_Haptic* h = haptic(id);
            if (!h) return IN_ERR_INPUTLOST;
            SDL_HapticEffect e;
            if (!to_sdl(h, kind, desc, &e)) return IN_ERR_UNSUPPORTED;
            // A handle of 0 or more is updated in place and keeps its number. The caller's handle
            // changes only when a new effect was created, so a failed upload leaves it as it was.
            if (*handle >= 0) return SDL_HapticUpdateEffect(h, *handle, &e) == 0 ? IN_OK : IN_ERR_GENERIC;
            int n = SDL_HapticNewEffect(h, &e);
            if (n < 0) return IN_ERR_DEVICEFULL;
            *handle = n;
            return IN_OK;
        });
    }
    int32_t ff_run(uint64_t id, int handle, uint32_t iterations) override {
        return on_ui([&]() -> int32_t {
            SDL_Haptic* h = haptic(id);
            // A missing device and a refusal by SDL give the same error.
            return h && SDL_HapticRunEffect(h, handle, iterations) == 0 ? IN_OK : IN_ERR_INPUTLOST;
        });
    }
    int32_t ff_stop(uint64_t id, int handle) override {
        return on_ui([&]() -> int32_t {
            SDL_Haptic* h = haptic(id);
            return h && SDL_HapticStopEffect(h, handle) == 0 ? IN_OK : IN_ERR_INPUTLOST;
        });
    }
    void ff_free(uint64_t id, int handle) override {
        on_ui([&]() -> int32_t {
            if (SDL_Haptic* h = haptic(id)) SDL_HapticDestroyEffect(h, handle);
            return IN_OK;
        });
    }
};

} // namespace

Backend* sdl_backend() {
    static Sdl* s = new Sdl;
    return s;
}

void sdl_idle() {
    // Must come before the pump, which looks at this thread's mark to decide who plays the script.
    // On the manual clock a marked thread plays nothing and just reports whether events remain.
    script_on_ui_thread();
    // Until a listing or a script joystick has started SDL's joysticks there is nothing to
    // refresh, and idling does not start them.
    if (g_init) refresh_ui();
    input_script_pump();
}

// Runs on the UI thread, as it walks g_open and g_virtual without a lock. All handles are closed
// while their subsystems are still up, and the subsystems then stop in the reverse of their
// starting order.
void sdl_quit() {
    for (auto& [id, j] : g_open) close(j);
    g_open.clear();
    for (auto& [i, v] : g_virtual) {
        SDL_JoystickClose(v.joy);
        SDL_JoystickDetachVirtual(v.device_index);
    }
    g_virtual.clear();
    {
        std::lock_guard lk(g_sm);
        // From here on read() fails for every id instead of repeating the last state.
        g_snap.clear();
    }
    if (g_init) {
        if (g_haptic) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // Lets init_ui() start everything afresh if joysticks are asked for again.
    g_init = g_haptic = false;
}

// Script joysticks are virtual SDL devices, played on the UI thread.
bool sdl_script_joystick(int index, const char*, int axes, int buttons, int hats) {
    init_ui();
    // An index in use is left as it is, so a repeated script line does not add a second device.
    if (g_virtual.count(index)) return false;
    int di = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, std::clamp(axes, 0, 8),
                                       std::clamp(buttons, 0, 32), std::clamp(hats, 0, 4));
    if (di < 0) return false;
    // The calls that set virtual axes, buttons and hats need an open joystick. If opening fails,
    // the device is detached again so that list_ui() does not find one the script cannot move.
    SDL_Joystick* j = SDL_JoystickOpen(di);
    if (!j) {
        SDL_JoystickDetachVirtual(di);
        return false;
    }
    g_virtual[index] = Virtual{di, j};
    return true;
}

void sdl_script_axis(int index, int axis, int32_t value) {
    auto it = g_virtual.find(index);
    // The inverse of axis_value(): 0 gives -32768, 32768 gives 0, 65535 gives 32767, so a scripted
    // value reads back unchanged on a plain joystick. An unknown index is ignored.
    if (it != g_virtual.end())
        SDL_JoystickSetVirtualAxis(it->second.joy, axis, Sint16(std::clamp(value, 0, 65535) - 32768));
}

void sdl_script_button(int index, int button, bool down) {
    auto it = g_virtual.find(index);
    if (it != g_virtual.end()) SDL_JoystickSetVirtualButton(it->second.joy, button, down ? 1 : 0);
}

void sdl_script_hat(int index, int hat, int32_t c) {
    auto it = g_virtual.find(index);
    if (it == g_virtual.end()) return;
    Uint8 v = SDL_HAT_CENTERED;
    if (c >= 0) {
        // Rounds hundredths of a degree to the nearest of eight directions by adding half a step.
        // 4500 gives 6750 / 4500 = 1, right-up; 35000 gives 37250 / 4500 = 8, which the last % 8
        // wraps to 0, up. A negative value skips this and centres the hat.
        int oct = ((c % 36000) + 2250) / 4500 % 8;
        static const Uint8 hats[8] = {SDL_HAT_UP,   SDL_HAT_RIGHTUP,  SDL_HAT_RIGHT, SDL_HAT_RIGHTDOWN,
                                      SDL_HAT_DOWN, SDL_HAT_LEFTDOWN, SDL_HAT_LEFT,  SDL_HAT_LEFTUP};
        v = hats[oct];
    }
    SDL_JoystickSetVirtualHat(it->second.joy, hat, v);
}

} // namespace plat::indev
