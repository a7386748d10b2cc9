/*
 * Opens the machine's input devices into one table of slots, reads their state by slot index, maps
 * key codes to handlers and plays force-feedback effects. INPUT_init must run first: it binds the
 * host calls, enumerates devices through INPUT_enumcallback and prepares the effect slots. State
 * reads go from a slot index to the platform device, acquiring it again when it was let go.
 * Effects live in a second table whose entries name their device by index, so a device's effects
 * are released before the device is. The key substitution part stands alone and needs no open
 * device.
 */
#include "sys/input/input.h"

#include "sys/abort/abort.h"
#include "sys/input/host.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// One slot of the device table. Its index is the handle callers hold, so a slot is emptied in
// place and the others are never moved down.
struct INPUTDEVICE {
    plat::InputDevice* device; // null: no device in the slot
    uint32_t flags;            // bit 0 force feedback open
    uint32_t type;
};

bool g_open = false; // the device layer was opened
// Number of slots in use from the start of g_devices, including emptied ones between live devices.
// INPUT_isdevice therefore checks the pointer as well as the range.
std::atomic<int> g_count{0};
INPUTDEVICE g_devices[INPUT_MAXDEVICES];
// Stays true after INPUT_exit, so opening the layer again does not register the exit handler a
// second time.
bool g_atexit = false;

// Each thread reads into its own records.
thread_local INPUTSTATE t_states[INPUT_MAXDEVICES];
// One record per thread for all devices: asking about a second device overwrites the answer for
// the first.
thread_local INPUTABOUT t_about;

bool g_ffinit = false;
INPUTFFSLOT g_slots[INPUT_MAXEFFECTS];

// True for the two results that mean the device must be acquired again before it can be read.
// Callers then acquire once and repeat the call once.
bool lost(int32_t r) {
    return r == plat::IN_ERR_NOTACQUIRED || r == plat::IN_ERR_INPUTLOST;
}

// Force feedback needs exclusive acquisition, so its calls can also fail for lack of that. The
// cure is the same single acquire and retry.
bool ff_lost(int32_t r) {
    return r == plat::IN_ERR_NOTEXCLUSIVEACQUIRED || lost(r);
}

} // namespace

// ---- Device module ------------------------------------------------------------

int INPUT_init() {
    // Must come before the enumeration, because INPUT_enumcallback asks the link for the window
    // when it sets the cooperative level.
    INPUT_bindhost();
    if (g_open) return 1;
    std::memset(g_devices, 0, sizeof g_devices);
    int count = 0;
    if (!plat::input_open(0x500) || plat::input_enum_devices(0, INPUT_enumcallback, &count) < 0) {
        INPUT_exit();
        SYS_aborthook("INPUT_init - Error initializing\n");
        return 0;
    }
    g_open = true;
    // Published only after the enumeration has finished, so until then INPUT_isdevice rejects
    // every index.
    g_count = count;
    INPUT_ffinit();
    if (!g_atexit) {
        g_atexit = true;
        SYS_atexit(INPUT_exit);
    }
    return 1;
}

// Opens one enumerated device into slot n, where context points to n, and advances n only when the
// device was created and accepted both its format and cooperative level. INPUT_rescan relies on
// this to tell success from failure. The caller must pass n below INPUT_MAXDEVICES; returning
// false ends the enumeration once the table is full.
bool INPUT_enumcallback(const plat::InputInstance& instance, void* context) {
    int& n = *static_cast<int*>(context);
    INPUTDEVICE& rec = g_devices[n];
    rec.flags = 0;
    rec.device = nullptr;
    plat::InputDevice* d = nullptr;
    if (plat::input_create_device(instance.id, &d) == plat::IN_OK) {
        rec.type = instance.type;
        plat::InputFormat format;
        uint32_t coop;
        // Only the low byte holds the device class, and the full value is kept in rec.type. The
        // format picked here decides how many bytes INPUT_getstate must ask for later.
        switch (instance.type & 0xFF) {
        case INPUT_TYPE_MOUSE:
            format = plat::InputFormat::Mouse;
            coop = plat::IN_COOP_NONEXCLUSIVE | plat::IN_COOP_FOREGROUND;
            break;
        case INPUT_TYPE_KEYBOARD:
            format = plat::InputFormat::Keyboard;
            coop = plat::IN_COOP_NONEXCLUSIVE | plat::IN_COOP_FOREGROUND;
            break;
        case INPUT_TYPE_JOYSTICK:
            format = plat::InputFormat::Joystick;
            // Joysticks are taken exclusively because force-feedback commands are refused on a
            // device that is not exclusively acquired.
            coop = plat::IN_COOP_EXCLUSIVE | plat::IN_COOP_FOREGROUND;
            break;
        default:
            format = plat::InputFormat::Joystick;
            coop = plat::IN_COOP_NONEXCLUSIVE | plat::IN_COOP_FOREGROUND;
            break;
        }
        plat::Hwnd window = INPUT_host.gethwnd ? INPUT_host.gethwnd() : nullptr;
        if (plat::input_set_data_format(d, format) == plat::IN_OK &&
            plat::input_set_cooperative_level(d, window, coop) == plat::IN_OK) {
            rec.device = d;
            n++;
        } else {
            plat::input_release(d); // the slot goes to the next device
        }
    }
    return n < INPUT_MAXDEVICES;
}

void INPUT_exit() {
    // Has to run while g_count is still set: closing force feedback goes through INPUT_isdevice,
    // which rejects every index once the count is 0.
    INPUT_ffexit();
    int n = g_count.exchange(0);
    for (int i = 0; i < n; i++) {
        if (!g_devices[i].device) continue;
        plat::input_unacquire(g_devices[i].device);
        plat::input_release(g_devices[i].device);
        g_devices[i].device = nullptr;
    }
    g_open = false;
}

int INPUT_isdevice(int index) {
    return index >= 0 && index < g_count.load() && g_devices[index].device ? 1 : 0;
}

// Brings the table in line with the devices now attached and returns how many were removed or
// added. It first lists the present devices, then empties slots whose id is no longer listed, then
// opens listed ids that no slot holds. Surviving devices keep their index.
int INPUT_rescan() {
    if (!g_open) return 0;
    struct Listed {
        uint64_t ids[INPUT_MAXDEVICES];
        plat::InputInstance instances[INPUT_MAXDEVICES];
        int n;
    };
    static Listed listed; // game thread only
    listed.n = 0;
    plat::input_enum_devices(
        0,
        [](const plat::InputInstance& instance, void* context) {
            auto* l = static_cast<Listed*>(context);
            l->instances[l->n] = instance;
            l->ids[l->n++] = instance.id;
            // Stops the listing when the arrays are full, so the next write cannot pass their end.
            return l->n < INPUT_MAXDEVICES;
        },
        &listed);
    int changes = 0;
    int count = g_count;
    for (int i = 0; i < count; i++) {
        plat::InputDevice* d = g_devices[i].device;
        if (!d) continue;
        plat::InputInstance info;
        // A device that cannot be asked for its id is kept, since its absence is not proven.
        if (plat::input_get_info(d, &info) < 0) continue;
        bool there = false;
        for (int k = 0; k < listed.n && !there; k++) there = listed.ids[k] == info.id;
        if (there) continue;
        // Comes before the release, as it still frees the device's effects and sends it a reset
        // command.
        INPUT_ffclose(i);
        plat::input_unacquire(d);
        plat::input_release(d);
        g_devices[i].device = nullptr;
        changes++;
    }
    for (int k = 0; k < listed.n; k++) {
        bool known = false;
        for (int i = 0; i < count && !known; i++) {
            plat::InputInstance info;
            known = g_devices[i].device && plat::input_get_info(g_devices[i].device, &info) == plat::IN_OK &&
                    info.id == listed.ids[k];
        }
        if (known) continue;
        // The first emptied slot is reused before the table grows. With count 3 and slot 1 empty,
        // a new device goes to slot 1 and count stays 3; with no gap it goes to slot 3 and count
        // becomes 4.
        int slot = 0;
        while (slot < count && g_devices[slot].device) slot++;
        if (slot >= INPUT_MAXDEVICES) break;
        // The callback advances this copy only on success, so an unchanged n means the slot is
        // still empty and the next listed device may try it.
        int n = slot;
        INPUT_enumcallback(listed.instances[k], &n);
        if (n == slot) continue; // it did not open
        if (slot == count) count++;
        changes++;
    }
    g_count = count;
    return changes;
}

int INPUT_count() {
    return g_count;
}

// The table keeps ownership: the pointer must not be released by the caller and is no longer valid
// once INPUT_rescan drops the device or INPUT_exit runs.
plat::InputDevice* INPUT_device(int index) {
    return INPUT_isdevice(index) ? g_devices[index].device : nullptr;
}

// The meaning of the result depends on the state asked for: a number, or a pointer to a record of
// the calling thread cast to an integer. 0 stands for a bad index or a failure. The pointed-to
// record is overwritten by the thread's next request of the same kind, for the current state only
// when the index is also the same.
intptr_t INPUT_getstate(int index, int state) {
    if (!INPUT_isdevice(index)) return 0;
    INPUTDEVICE& rec = g_devices[index];
    switch (state) {
    case INPUT_STATE_COUNT:
        return g_count;
    case INPUT_STATE_ABOUT:
        return INPUT_about(rec.device, &t_about) == plat::IN_OK ? reinterpret_cast<intptr_t>(&t_about) : 0;
    case INPUT_STATE_CURRENT: {
        int size;
        switch (rec.type & 0xFF) {
        case INPUT_TYPE_MOUSE:
            size = plat::IN_MOUSE_STATE;
            break;
        case INPUT_TYPE_KEYBOARD:
            size = plat::IN_KEYBOARD_STATE;
            break;
        case INPUT_TYPE_DEVICE:
        case INPUT_TYPE_JOYSTICK:
            size = plat::IN_JOYSTICK_STATE;
            break;
        default:
            SYS_aborthook("[INPUT] _getstate, Internal error in devicetype\n");
            return 0;
        }
        INPUTSTATE& s = t_states[index];
        s.type = rec.type;
        // The result is not needed here: on failure the buffer is zeroed, so the caller gets a
        // record with nothing pressed instead of the previous reading.
        INPUT_readstate(rec.device, s.state, size);
        return reinterpret_cast<intptr_t>(&s);
    }
    case INPUT_STATE_AXISMODE:
        return INPUT_getaxismode(rec.device);
    default:
        SYS_aborthook("[INPUT] - Invalid getstate (%d)\n", state);
        return 0;
    }
}

int INPUT_setstate(int index, int state, intptr_t value) {
    if (!INPUT_isdevice(index)) return 0;
    if (state == INPUT_STATE_AXISMODE)
        return INPUT_setaxismode(g_devices[index].device, int(value)) >= 0 ? 1 : 0;
    SYS_aborthook("[INPUT] - Invalid setstate (%d)\n", state);
    return 0;
}

// The axis mode cannot be changed while the device is acquired, so it is let go first; IN_FALSE
// only says that it was not acquired. It is left unacquired, and the next INPUT_readstate acquires
// it again.
int32_t INPUT_setaxismode(plat::InputDevice* device, int mode) {
    int32_t r = plat::input_unacquire(device);
    if (r != plat::IN_OK && r != plat::IN_FALSE) return r;
    return plat::input_set_property(device, plat::InputProp::AxisMode, plat::IN_WHOLE_DEVICE,
                                    mode == INPUT_AXIS_ABSOLUTE ? plat::IN_AXIS_ABS : plat::IN_AXIS_REL);
}

// Returns 0 when the property cannot be read, otherwise one of the two mode constants.
int INPUT_getaxismode(plat::InputDevice* device) {
    int32_t v;
    if (plat::input_get_property(device, plat::InputProp::AxisMode, plat::IN_WHOLE_DEVICE, &v) < 0) return 0;
    return v == plat::IN_AXIS_ABS ? INPUT_AXIS_ABSOLUTE : INPUT_AXIS_RELATIVE;
}

// Drops the final result on purpose of the read that follows: INPUT_getdevicestate reports a
// device that is still lost.
void INPUT_poll(plat::InputDevice* device) {
    if (lost(plat::input_poll(device)) && plat::input_acquire(device) >= 0) plat::input_poll(device);
}

// Retries once after acquiring. If acquiring fails, as it can while the window is not in the
// foreground, that error is returned and the buffer is not filled by a second read.
int32_t INPUT_getdevicestate(plat::InputDevice* device, int size, void* buffer) {
    int32_t r = plat::input_get_state(device, size_t(size), buffer);
    if (lost(r)) {
        int32_t a = plat::input_acquire(device);
        if (a < 0) return a;
        r = plat::input_get_state(device, size_t(size), buffer);
    }
    return r;
}

int32_t INPUT_readstate(plat::InputDevice* device, void* buffer, int size) {
    INPUT_poll(device);
    int32_t r = INPUT_getdevicestate(device, size, buffer);
    if (r < 0) std::memset(buffer, 0, size_t(size));
    return r;
}

// Fills the record from the device's info, its capabilities and a probe of its objects. On a
// capabilities error the type and names are already in the record, but flags and masks are still
// 0.
int32_t INPUT_about(plat::InputDevice* device, INPUTABOUT* record) {
    std::memset(record, 0, sizeof *record);
    plat::InputInstance info;
    int32_t r = plat::input_get_info(device, &info);
    if (r < 0) return r;
    record->type = info.type;
    // One byte less than the field is copied, so the zero from the memset above always ends the
    // string.
    std::memcpy(record->instancename, info.instance_name, sizeof record->instancename - 1);
    std::memcpy(record->productname, info.product_name, sizeof record->productname - 1);
    plat::InputCaps caps;
    if ((r = plat::input_get_caps(device, &caps)) < 0) return r;
    if (caps.flags & plat::IN_CAPS_ATTACHED) record->flags |= INPUT_ABOUT_ATTACHED;
    if (caps.flags & plat::IN_CAPS_FORCEFEEDBACK) record->flags |= INPUT_ABOUT_FORCEFEEDBACK;
    plat::InputObject o;
    uint32_t found = 0;
    // Probes eight axis offsets four bytes apart and sets bit k for the one at 4 * k, stopping
    // once the reported number is found. Axes at offsets 0, 4 and 20 give bits 0, 1 and 5, a mask
    // of 0x23.
    for (uint32_t k = 0; k < 8 && found < caps.axes; k++)
        if (plat::input_get_object(device, 4 * k, &o) == plat::IN_OK) record->axes |= 1u << k, found++;
    // A base of 0 skips the button probe, so keyboards and other types report an empty button
    // mask.
    uint32_t base = (info.type & 0xFF) == INPUT_TYPE_MOUSE      ? plat::IN_MOUSE_BUTTON
                    : (info.type & 0xFF) == INPUT_TYPE_JOYSTICK ? plat::IN_JOY_BUTTON
                                                                : 0;
    found = 0;
    for (uint32_t n = 0; base && n < 32 && found < caps.buttons; n++)
        if (plat::input_get_object(device, base + n, &o) == plat::IN_OK) record->buttons |= 1u << n, found++;
    found = 0;
    for (uint32_t m = 0; m < 4 && found < caps.povs; m++)
        if (plat::input_get_object(device, plat::IN_JOY_POV + 4 * m, &o) == plat::IN_OK)
            record->hats |= 1u << m, found++;
    return plat::IN_OK;
}

int32_t INPUT_setbuffersize(plat::InputDevice* device, int size) {
    return plat::input_set_property(device, plat::InputProp::BufferSize, plat::IN_WHOLE_DEVICE, size);
}

int32_t INPUT_setcooperation(plat::InputDevice* device, int accessmode) {
    // The cooperative level cannot be changed on an acquired device. The result is ignored because
    // a device that was not acquired is just as good here.
    plat::input_unacquire(device);
    plat::Hwnd window = INPUT_host.gethwnd ? INPUT_host.gethwnd() : nullptr;
    uint32_t coop =
        accessmode == INPUT_ACCESS_EXCLUSIVE ? plat::IN_COOP_EXCLUSIVE : plat::IN_COOP_NONEXCLUSIVE;
    return plat::input_set_cooperative_level(device, window, coop | plat::IN_COOP_FOREGROUND);
}

// Falls back to 1 when the property cannot be read.
int INPUT_getgranularity(plat::InputDevice* device, uint32_t offset) {
    int32_t v;
    if (plat::input_get_property(device, plat::InputProp::Granularity, offset, &v) < 0) return 1;
    return v;
}

// ---- Key substitution -----------------------------------------------------------

namespace {
// Handlers by slot; null marks a free slot. The two code tables below store slot + 1 in a byte,
// with 0 for no mapping, so KEY_MAXSUBS may not exceed 255.
KEYSUBHANDLER g_subs[KEY_MAXSUBS];
uint8_t g_sublow[256];  // codes 0-255
uint8_t g_subhigh[256]; // high byte of codes 256-65535

// Finds the table byte for a code, or null outside 0-0xFFFF. Code 65 has its own entry, while
// 0x3B00 and 0x3B01 both use g_subhigh[0x3B]: codes from 256 up are mapped, and removed, by high
// byte as a group.
uint8_t* sub_entry(int code) {
    if (code < 0 || code > 0xFFFF) return nullptr;
    return code < 256 ? &g_sublow[code] : &g_subhigh[code >> 8];
}
} // namespace

// Returns the code unchanged when it has no mapping. Otherwise it runs the handler before
// returning and gives 0, so the key counts as consumed.
int KEY_substitute(int code) {
    uint8_t* e = sub_entry(code);
    if (!e || !*e) return code;
    if (KEYSUBHANDLER h = g_subs[*e - 1]) h();
    return 0;
}

int interpretsub(int code, KEYSUBHANDLER handler) {
    // A null handler would leave the key on a free slot that the next handler
    // takes: it removes the mapping instead.
    if (!handler) {
        KEY_removesub(code);
        return -1;
    }
    // A handler already registered keeps its slot, so many keys can share one handler without
    // using up the table.
    int slot = KEY_subslot(handler);
    if (slot < 0) {
        for (int i = 0; i < KEY_MAXSUBS && slot < 0; i++)
            if (!g_subs[i]) slot = i;
        if (slot < 0) {
            SYS_aborthook("interpretsub -- MAXIMUM 64 KEYSUBS");
            return -1;
        }
        g_subs[slot] = handler;
    }
    if (uint8_t* e = sub_entry(code)) *e = uint8_t(slot + 1);
    return slot;
}

// Clears only the key's mapping. The handler keeps its slot, since other codes may still point to
// it; slots are freed only by KEY_clearsubs.
void KEY_removesub(int code) {
    if (uint8_t* e = sub_entry(code)) *e = 0;
}

void KEY_clearsubs() {
    std::memset(g_subs, 0, sizeof g_subs);
    std::memset(g_sublow, 0, sizeof g_sublow);
    std::memset(g_subhigh, 0, sizeof g_subhigh);
}

// The null test matters: without it a null handler would match the first free slot.
int KEY_subslot(KEYSUBHANDLER handler) {
    for (int i = 0; handler && i < KEY_MAXSUBS; i++)
        if (g_subs[i] == handler) return i;
    return -1;
}

// ---- Force feedback -------------------------------------------------------------

namespace {

struct EffectType {
    plat::EffectKind kind;
    uint32_t paramsize;
};
// Indexed by the request's type, 0 to 12, so the order is part of the interface. The second number
// is how many parameter bytes the platform is given and INPUT_ffmodify compares.
const EffectType kTypes[13] = {
    {plat::EffectKind::Constant, 4},    {plat::EffectKind::Ramp, 8},
    {plat::EffectKind::Custom, 16},     {plat::EffectKind::Square, 16},
    {plat::EffectKind::Sine, 16},       {plat::EffectKind::Triangle, 16},
    {plat::EffectKind::SawtoothUp, 16}, {plat::EffectKind::SawtoothDown, 16},
    {plat::EffectKind::Spring, 24},     {plat::EffectKind::Spring, 48},
    {plat::EffectKind::Damper, 24},     {plat::EffectKind::Inertia, 24},
    {plat::EffectKind::Friction, 24},
};

// Percent and degrees times 100, saturated instead of overflowing.
int32_t times100(int32_t v) {
    // Multiplies in 64 bits: 75 gives 7500, while 30000000 would give 3000000000 and is held at
    // 2147483647.
    int64_t r = int64_t(v) * 100;
    return int32_t(r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : r);
}

bool ff_device(int device) {
    return INPUT_isdevice(device) && (g_devices[device].flags & 1);
}

// Gives the slot only when the index is in range, a device owns it and an effect exists. Functions
// that take a slot number go through it, so a stale or bad number does nothing.
INPUTFFSLOT* used(int slot) {
    if (slot < 0 || slot >= INPUT_MAXEFFECTS || g_slots[slot].device < 0 || !g_slots[slot].effect)
        return nullptr;
    return &g_slots[slot];
}

// The result points into s.params and at a per-thread envelope. It must be used while s is alive
// and before the thread calls this again.
plat::EffectDesc desc_of(const INPUTFFSLOT& s) {
    plat::EffectDesc d{};
    d.duration = s.duration;
    d.sample_period = s.sampleperiod;
    d.gain = uint32_t(s.gain < 0 ? 0 : s.gain);
    d.trigger_button = s.triggerbutton;
    d.trigger_repeat = uint32_t(s.triggerrepeat);
    d.axis_count = s.axiscount;
    d.axes[0] = s.axes[0], d.axes[1] = s.axes[1];
    d.direction[0] = s.direction[0], d.direction[1] = s.direction[1];
    static thread_local plat::Envelope env;
    env = plat::Envelope{uint32_t(s.envelope.attacklevel), uint32_t(s.envelope.attacktime),
                         uint32_t(s.envelope.fadelevel), uint32_t(s.envelope.fadetime)};
    d.envelope = s.hasenvelope ? &env : nullptr;
    d.param_size = s.paramsize;
    d.params = s.params;
    return d;
}

// Start, acquiring the device again once when it was let go.
int32_t start(INPUTFFSLOT& s) {
    int32_t r = plat::input_effect_start(s.effect, 1, 0);
    if (ff_lost(r) && plat::input_acquire(g_devices[s.device].device) >= 0)
        r = plat::input_effect_start(s.effect, 1, 0);
    // Nothing clears this when a timed effect runs out by itself, so it is only meaningful for
    // endless effects, which is how INPUT_ffisendless uses it.
    s.playing = r == 0 || r == 1;
    return r;
}

} // namespace

void INPUT_ffinit() {
    if (g_ffinit) return;
    g_ffinit = true;
    for (INPUTFFSLOT& s : g_slots) {
        s = INPUTFFSLOT{};
        // Free slots are marked with -1 because 0 is a valid device index.
        s.device = -1;
    }
}

void INPUT_ffexit() {
    if (!g_ffinit) return;
    for (INPUTFFSLOT& s : g_slots) {
        if (s.device >= 0 && s.effect) plat::input_release_effect(s.effect);
        s.effect = nullptr;
        s.device = -1;
    }
    // By now no slot holds an effect, so this only resets each open device and clears its open
    // flag.
    for (int d = 0; d < INPUT_MAXDEVICES; d++) INPUT_ffclose(d);
}

// Returns 1 only when this call opened force feedback; an already open device gives 0, as does one
// without the capability or one that fails the reset.
int INPUT_ffopen(int device) {
    if (!g_open || !INPUT_isdevice(device)) return 0;
    INPUTABOUT about;
    if (INPUT_about(g_devices[device].device, &about) < 0 || !(about.flags & INPUT_ABOUT_FORCEFEEDBACK))
        return 0;
    if (g_devices[device].flags & 1) return 0;
    g_devices[device].flags |= 1; // the reset below needs the device open
    if (INPUT_ffreset(device) < 0) {
        g_devices[device].flags &= ~1u;
        return 0;
    }
    return 1;
}

void INPUT_ffclose(int device) {
    if (!ff_device(device)) return;
    // The reset must come before the flag is cleared, because INPUT_ffreset refuses a device that
    // is not open.
    INPUT_ffreset(device);
    g_devices[device].flags &= ~1u;
}

int INPUT_ffisopen(int device) {
    return ff_device(device) ? 1 : 0;
}

// Releases all effects of the device and then resets it. Slot numbers held for it become free and
// INPUT_ffcreate may hand them out again.
int32_t INPUT_ffreset(int device) {
    if (!ff_device(device)) return plat::IN_ERR_INVALIDPARAM;
    for (INPUTFFSLOT& s : g_slots)
        if (s.device == device) {
            if (s.effect) plat::input_release_effect(s.effect);
            s.effect = nullptr;
            s.playing = 0;
            s.device = -1;
        }
    return INPUT_ffcommand(device, plat::IN_FF_RESET);
}

int32_t INPUT_ffcommand(int device, uint32_t command) {
    if (!ff_device(device)) return plat::IN_ERR_INVALIDPARAM;
    plat::InputDevice* d = g_devices[device].device;
    int32_t r = plat::input_ff_command(d, command);
    if (ff_lost(r) && plat::input_acquire(d) >= 0) r = plat::input_ff_command(d, command);
    return r;
}

void INPUT_ffpause(int device) {
    INPUT_ffcommand(device, plat::IN_FF_PAUSE);
}
void INPUT_ffcontinue(int device) {
    INPUT_ffcommand(device, plat::IN_FF_CONTINUE);
}
void INPUT_ffactuatorson(int device) {
    INPUT_ffcommand(device, plat::IN_FF_ACTUATORSON);
}
void INPUT_ffactuatorsoff(int device) {
    INPUT_ffcommand(device, plat::IN_FF_ACTUATORSOFF);
}

void INPUT_ffstopall(int device) {
    if (!ff_device(device)) return;
    INPUT_ffcommand(device, plat::IN_FF_STOPALL);
    for (INPUTFFSLOT& s : g_slots)
        if (s.device == device) s.playing = 0;
}

void INPUT_ffautocenter(int device, int on) {
    INPUT_ffsetproperty(device, plat::InputProp::AutoCenter, on ? 1 : 0);
}

int32_t INPUT_ffsetproperty(int device, plat::InputProp property, int32_t value) {
    if (!ff_device(device)) return plat::IN_ERR_INVALIDPARAM;
    plat::InputDevice* d = g_devices[device].device;
    int32_t r = plat::input_set_property(d, property, plat::IN_WHOLE_DEVICE, value);
    // Some properties are refused while the device is acquired, so it is let go and the call
    // repeated once. A later command or start acquires it again.
    if (r == plat::IN_ERR_ACQUIRED && plat::input_unacquire(d) == plat::IN_OK)
        r = plat::input_set_property(d, property, plat::IN_WHOLE_DEVICE, value);
    return r;
}

void INPUT_ffgain(int device, int percent) {
    if (!ff_device(device)) return;
    // Clamped to 0-100 percent before scaling: 75 gives 7500 and 250 gives 10000.
    int32_t gain = percent > 100 ? 10000 : percent < 0 ? 0 : percent * 100;
    // Effects leave the device before its gain changes and are downloaded again afterwards.
    for (int i = 0; i < INPUT_MAXEFFECTS; i++)
        if (used(i)) INPUT_ffunload(i);
    plat::input_set_property(g_devices[device].device, plat::InputProp::FfGain, plat::IN_WHOLE_DEVICE, gain);
    for (int i = 0; i < INPUT_MAXEFFECTS; i++)
        if (used(i)) INPUT_ffdownload(i);
}

int INPUT_fffreeslot() {
    for (int i = 0; i < INPUT_MAXEFFECTS; i++)
        if (g_slots[i].device < 0) return i;
    return -1;
}

// Builds the effect in a local record and stores it in the table only after the platform created
// it, so a failure leaves the slot free. Returns the slot number, or -1.
int INPUT_ffcreate(int device, const INPUTFFREQUEST* request) {
    int slot = INPUT_fffreeslot();
    if (slot < 0 || !request || !ff_device(device)) return -1;
    if (request->type < 0 || request->type > 12) return -1;
    INPUTFFSLOT s{};
    s.size = 52;
    s.flags = 34;
    s.duration = request->duration;
    s.sampleperiod = 2000;
    s.gain = times100(request->gain);
    // A button outside 0-31 cannot trigger: none.
    s.triggerbutton =
        request->triggerbutton >= 0 && request->triggerbutton < 32 ? 48 + request->triggerbutton : -1;
    s.triggerrepeat = request->repeat;
    s.direction[0] = times100(request->direction);
    // 1 selects only axis 0, 2 only axis 4, and any other value both.
    if (request->axes == 1) {
        s.axiscount = 1, s.axes[0] = 0;
    } else if (request->axes == 2) {
        s.axiscount = 1, s.axes[0] = 4;
    } else {
        s.axiscount = 2, s.axes[0] = 0, s.axes[1] = 4;
    }
    // Copies the whole array whatever the type; only the first paramsize bytes are passed on.
    std::memcpy(s.params, request->params, sizeof s.params);
    s.type = request->type;
    s.device = device;
    s.paramsize = kTypes[s.type].paramsize;
    if (s.type == INPUT_FF_SPRING2) s.direction[0] = 9000;
    plat::EffectDesc d = desc_of(s);
    if (plat::input_create_effect(g_devices[device].device, kTypes[s.type].kind, d, &s.effect) < 0) return -1;
    g_slots[slot] = s;
    // Must follow the store, as INPUT_ffunload finds the effect through the slot.
    INPUT_ffunload(slot);
    return slot;
}

int32_t INPUT_ffstart(int slot) {
    INPUTFFSLOT* s = used(slot);
    return s ? start(*s) : -1;
}

int32_t INPUT_ffstop(int slot) {
    INPUTFFSLOT* s = used(slot);
    if (!s) return -1;
    s->playing = 0;
    return plat::input_effect_stop(s->effect);
}

void INPUT_ffdownload(int slot) {
    INPUTFFSLOT* s = used(slot);
    if (!s) return;
    if (ff_lost(plat::input_effect_download(s->effect)) &&
        plat::input_acquire(g_devices[s->device].device) >= 0)
        plat::input_effect_download(s->effect);
}

void INPUT_ffunload(int slot) {
    if (INPUTFFSLOT* s = used(slot)) plat::input_effect_unload(s->effect);
}

// Nonzero only for an effect with duration -1 that was started and not stopped since.
int INPUT_ffisendless(int slot) {
    INPUTFFSLOT* s = used(slot);
    return s && s->duration == -1 ? s->playing : 0;
}

// Changes a created effect; a null pointer leaves that value as it is. Each difference is stored
// in the slot and marked in what, and only marked parts are sent to the device. Returns 1 when
// something was sent, 0 when nothing differed or the slot is unused.
int INPUT_ffmodify(int slot, int mode, const void* params, const int32_t* duration, const int32_t* gain,
                   const int32_t* triggerbutton, const int32_t* direction, const INPUTENVELOPE* envelope) {
    INPUTFFSLOT* s = used(slot);
    if (!s) return 0;
    uint32_t what = 0;
    if (direction && times100(*direction) != s->direction[0]) {
        s->direction[0] = times100(*direction);
        what |= plat::IN_EP_DIRECTION;
    }
    if (duration) {
        // Caps long durations, while -1 for endless passes through unchanged.
        int32_t v = *duration > 1500000 ? 1500000 : *duration;
        if (v != s->duration) {
            s->duration = v;
            what |= plat::IN_EP_DURATION;
        }
    }
    if (gain && times100(*gain) != s->gain) {
        s->gain = times100(*gain);
        what |= plat::IN_EP_GAIN;
    }
    if (params && std::memcmp(params, s->params, s->paramsize) != 0) {
        std::memcpy(s->params, params, s->paramsize);
        what |= plat::IN_EP_TYPESPECIFIC;
    }
    if (triggerbutton) {
        s->triggerbutton = *triggerbutton >= 0 && *triggerbutton < 32 ? 48 + *triggerbutton : -1;
        // Marked whenever a button is given, even the same one, so such a call always sends an
        // update.
        what |= plat::IN_EP_TRIGGERBUTTON;
    }
    if (envelope && (!s->hasenvelope || std::memcmp(envelope, &s->envelope, sizeof *envelope) != 0)) {
        // The envelope goes to the device with the rest of the description.
        s->envelope = *envelope;
        s->hasenvelope = 1;
        what |= plat::IN_EP_ENVELOPE;
    }
    // Read after the new duration is stored: an endless effect just changed to a timed one no
    // longer counts as endless and may be started again.
    bool endless_playing = INPUT_ffisendless(slot) != 0;
    if (!what) {
        // With nothing changed only START starts the effect; RESTART does so only after a change.
        // An endless effect already playing is left running in both cases.
        if (mode == INPUT_FFMODIFY_START && !endless_playing) start(*s);
        if (mode == INPUT_FFMODIFY_DOWNLOAD) INPUT_ffdownload(slot);
        return 0;
    }
    plat::input_effect_set_parameters(s->effect, desc_of(*s), what);
    if ((mode == INPUT_FFMODIFY_START || mode == INPUT_FFMODIFY_RESTART) && !endless_playing) start(*s);
    if (mode == INPUT_FFMODIFY_DOWNLOAD) INPUT_ffdownload(slot);
    return 1;
}

// Also returns free slots, so the caller must check for a device of -1; the table keeps ownership.
const INPUTFFSLOT* INPUT_ffslot(int slot) {
    return slot >= 0 && slot < INPUT_MAXEFFECTS ? &g_slots[slot] : nullptr;
}
