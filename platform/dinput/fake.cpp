// Scripted joysticks for tests: states set by the test, and a force-feedback
// log in place of a motor.
#include "platform/dinput/backend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace plat {

namespace {

// One scripted device with everything the test can set or inspect: the state that read() copies
// out, the force-feedback log, and the table of uploaded effects. g_joys holds it by value, so a
// pointer to one is good only while g_fm is held.
struct FakeJoy {
    indev::JoyInfo info;
    InputJoystickState state;
    // Acquires still to be refused; refuse_acquire() counts it down to 0.
    int refuse = 0;
    FakeFfLog log;
    int next_effect = 0;
    // Keyed by effect handle. Presence means uploaded; the flag is set by ff_run() and cleared by
    // ff_stop().
    std::map<int, bool> effects;
};

std::mutex g_fm;
std::map<uint64_t, FakeJoy> g_joys;
// Ids start above 0, so fake_script_id() can return 0 for "no such joystick".
uint64_t g_next = 0x1000;
std::map<int, uint64_t> g_script; // script joystick index -> id

// A pov of 0 would mean pushed up, so the hats need all bits set to read as centred after the
// memset.
void centre(InputJoystickState& s) {
    std::memset(&s, 0, sizeof s);
    for (uint32_t& p : s.pov) p = 0xFFFFFFFFu;
}

// Gives null for an axis outside 0..7. fake_set_axis() relies on this to turn away negative
// numbers, as it checks only the upper end itself.
int32_t* axis_slot(InputJoystickState& s, int axis) {
    int32_t* axes[8] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz, &s.slider[0], &s.slider[1]};
    return axis >= 0 && axis < 8 ? axes[axis] : nullptr;
}

class Fake final : public indev::Backend {
  public:
    std::vector<indev::JoyInfo> list() override {
        std::lock_guard lk(g_fm);
        std::vector<indev::JoyInfo> v;
        for (auto& [id, j] : g_joys) v.push_back(j.info);
        return v;
    }
    bool read(uint64_t id, InputJoystickState* out) override {
        std::lock_guard lk(g_fm);
        auto it = g_joys.find(id);
        if (it == g_joys.end()) return false;
        *out = it->second.state;
        return true;
    }
    bool refuse_acquire(uint64_t id) override {
        std::lock_guard lk(g_fm);
        auto it = g_joys.find(id);
        if (it == g_joys.end() || it->second.refuse <= 0) return false;
        it->second.refuse--;
        return true;
    }
    // The caller must hold g_fm, and must keep holding it while using the pointer. Null covers
    // both an unknown id and a device without force feedback.
    FakeJoy* ff(uint64_t id) {
        auto it = g_joys.find(id);
        return it != g_joys.end() && it->second.info.ff ? &it->second : nullptr;
    }
    int32_t ff_property(uint64_t id, InputProp prop, int32_t value) override {
        std::lock_guard lk(g_fm);
        FakeJoy* j = ff(id);
        if (!j) return IN_ERR_UNSUPPORTED;
        (prop == InputProp::FfGain ? j->log.gain : j->log.autocenter) = value;
        return IN_OK;
    }
    int32_t ff_command(uint64_t id, uint32_t command) override {
        std::lock_guard lk(g_fm);
        FakeJoy* j = ff(id);
        if (!j) return IN_ERR_INPUTLOST;
        // Commands are gathered as a mask over the whole life of the log, while last_command keeps
        // just the newest.
        j->log.commands |= command;
        j->log.last_command = int(command);
        // next_effect is not rewound, so handles from before a reset stay unknown and ff_run()
        // answers IN_ERR_NOTDOWNLOADED for them.
        if (command & IN_FF_RESET) {
            j->effects.clear();
            j->log.effects = 0;
        }
        return IN_OK;
    }
    int32_t ff_upload(uint64_t id, EffectKind, const EffectDesc& desc, int* handle) override {
        std::lock_guard lk(g_fm);
        FakeJoy* j = ff(id);
        if (!j) return IN_ERR_INPUTLOST;
        // A known handle is updated in place; a negative or forgotten one gets a fresh number. For
        // example, the first upload with -1 yields 0, and after a reset an upload with 0 yields 1.
        if (*handle < 0 || !j->effects.count(*handle)) {
            *handle = j->next_effect++;
            j->effects[*handle] = false;
            j->log.effects = int(j->effects.size());
        }
        j->log.downloads++;
        j->log.last_desc = desc;
        // These point into the caller's memory, which may be gone by the time a test reads the
        // log.
        j->log.last_desc.params = nullptr;
        j->log.last_desc.envelope = nullptr;
        return IN_OK;
    }
    int32_t ff_run(uint64_t id, int handle, uint32_t) override {
        std::lock_guard lk(g_fm);
        FakeJoy* j = ff(id);
        if (!j || !j->effects.count(handle)) return IN_ERR_NOTDOWNLOADED;
        j->effects[handle] = true;
        j->log.starts++;
        return IN_OK;
    }
    int32_t ff_stop(uint64_t id, int handle) override {
        std::lock_guard lk(g_fm);
        FakeJoy* j = ff(id);
        if (!j || !j->effects.count(handle)) return IN_ERR_NOTDOWNLOADED;
        j->effects[handle] = false;
        j->log.stops++;
        return IN_OK;
    }
    void ff_free(uint64_t id, int handle) override {
        std::lock_guard lk(g_fm);
        FakeJoy* j = ff(id);
        // Freeing a handle that is not in the table leaves the log untouched, so unloads counts
        // real removals.
        if (!j || !j->effects.erase(handle)) return;
        j->log.unloads++;
        j->log.effects = int(j->effects.size());
    }
    void ff_set_parameters(uint64_t id, uint32_t what) override {
        std::lock_guard lk(g_fm);
        if (FakeJoy* j = ff(id)) {
            j->log.set_parameters++;
            j->log.last_what = what;
        }
    }
};

} // namespace

namespace indev {
Backend* fake_backend() {
    static Fake* f = new Fake;
    return f;
}

uint64_t fake_script_joystick(int index, const char* name, int axes, int buttons, int hats) {
    // fake_add_joystick() takes g_fm itself and the mutex is not recursive, so the lock here must
    // come after the call.
    uint64_t id = fake_add_joystick(FakeJoystickDesc{name, axes, buttons, hats, false});
    std::lock_guard lk(g_fm);
    g_script[index] = id;
    return id;
}
} // namespace indev

uint64_t fake_add_joystick(const FakeJoystickDesc& desc) {
    std::lock_guard lk(g_fm);
    uint64_t id = g_next++;
    FakeJoy j;
    // The counts are clamped to what the state can hold. The setters below check against these
    // stored counts, so a test asking for 12 axes gets 8, and axis 9 is ignored.
    j.info = indev::JoyInfo{id,
                            desc.name ? desc.name : "Fake joystick",
                            desc.name ? desc.name : "Fake joystick",
                            std::clamp(desc.axes, 0, 8),
                            std::clamp(desc.buttons, 0, 32),
                            std::clamp(desc.hats, 0, 4),
                            desc.force_feedback};
    centre(j.state);
    // Axes run 0..65535 with 32768 as the middle. Axes the device lacks stay at 0 from centre().
    for (int a = 0; a < j.info.axes; a++) *axis_slot(j.state, a) = 32768;
    j.log = FakeFfLog{};
    j.log.gain = 10000;
    j.log.autocenter = 1;
    g_joys[id] = j;
    return id;
}

void fake_remove_joystick(uint64_t id) {
    std::lock_guard lk(g_fm);
    g_joys.erase(id);
}

void fake_remove_all() {
    std::lock_guard lk(g_fm);
    // g_next keeps counting, so an id held from before finds nothing instead of a newer joystick.
    g_joys.clear();
    g_script.clear();
}

void fake_set_axis(uint64_t id, int axis, int32_t value) {
    std::lock_guard lk(g_fm);
    auto it = g_joys.find(id);
    if (it == g_joys.end() || axis >= it->second.info.axes) return;
    // Values beyond the range stick to its ends: 70000 is stored as 65535.
    if (int32_t* p = axis_slot(it->second.state, axis)) *p = std::clamp(value, 0, 65535);
}

void fake_set_button(uint64_t id, int button, bool down) {
    std::lock_guard lk(g_fm);
    auto it = g_joys.find(id);
    if (it == g_joys.end() || button < 0 || button >= it->second.info.buttons) return;
    it->second.state.buttons[button] = down ? 0x80 : 0;
}

void fake_set_hat(uint64_t id, int hat, uint32_t centidegrees) {
    std::lock_guard lk(g_fm);
    auto it = g_joys.find(id);
    if (it == g_joys.end() || hat < 0 || hat >= it->second.info.hats) return;
    // Stored as given, without a range check; 0xFFFFFFFF centres the hat.
    it->second.state.pov[hat] = centidegrees;
}

void fake_refuse_acquire(uint64_t id, int count) {
    std::lock_guard lk(g_fm);
    auto it = g_joys.find(id);
    // Replaces what is left of an earlier count. With 2, the next two acquires are refused and the
    // third goes through.
    if (it != g_joys.end()) it->second.refuse = count;
}

bool fake_ff_log(uint64_t id, FakeFfLog* out) {
    std::lock_guard lk(g_fm);
    auto it = g_joys.find(id);
    if (it == g_joys.end() || !out) return false;
    *out = it->second.log;
    return true;
}

namespace indev {
uint64_t fake_script_id(int index) {
    std::lock_guard lk(g_fm);
    auto it = g_script.find(index);
    return it == g_script.end() ? 0 : it->second;
}
} // namespace indev

} // namespace plat
