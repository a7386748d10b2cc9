/*
 * Checks the input layer's devices, force feedback, scripted input and console keys against exact
 * results and error codes. Most tests start from a Desk, which selects the fake backend and makes
 * an active window, then inject events and read them back through a device or the message queue. A
 * device goes through create, data format, cooperative level, acquire, read and release, and the
 * order matters because several calls are refused before or after acquiring. Injected key and
 * button state is shared by the tests in one process, so Desk puts it back on the way out. The SDL
 * backend is tried in a child process, away from the fake one.
 */
#include "platform/dinput/dinput.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace plat;

namespace {

// Adds no handling of its own, so the windows here behave in the default way and the tests judge
// messages by what they take off the queue.
LResult plain_proc(Hwnd h, uint32_t m, WParam w, LParam l) {
    return def_window_proc(h, m, w, l);
}

// An active headless window of its own class, and the fake backend.
struct Desk {
    // Kept for the destructor, which unregisters the class, and for tests that destroy the window
    // and make another of the same class.
    std::string cls;
    // Tests may destroy this window and store a new handle here; the destructor destroys whichever
    // handle it finds, so a replacement has to be stored back.
    Hwnd h;
    // The fake backend is chosen before its joysticks are cleared, so pads left by an earlier test
    // cannot show up in this one's device list. The window must end up in the foreground, because
    // devices opened at the foreground level can be acquired only while their window is active.
    explicit Desk(const char* name) : cls(name) {
        input_open(0x500);
        EXPECT_TRUE(input_use_backend(InputBackend::Fake));
        fake_remove_all();
        register_class(name, plain_proc, 0, 0);
        h = create_window(0, name, name, WS_POPUP | WS_VISIBLE, 0, 0, 320, 200);
        EXPECT_EQ(get_foreground_window(), h);
    }
    // Releases each key in the table and the three mouse buttons, since tests end with some still
    // down: the keyboard test never lets go of A, and the mouse test leaves button 1 pressed. The
    // releases are injected while the window still exists, and the messages they cause are drained
    // before it goes.
    ~Desk() {
        int n = 0;
        const KeyInfo* t = key_table(&n);
        for (int i = 0; i < n; i++) inject_key(t[i], false, false);
        for (int b = 1; b <= 3; b++) inject_mouse_button(b, false, false, 0, 0);
        drain();
        destroy_window(h);
        unregister_class(cls.c_str());
        fake_remove_all();
    }
    // Empties the queue and returns what was in it, oldest first. Paint messages are removed but
    // not returned, because callers compare exact message lists and a paint says nothing about
    // input.
    std::vector<Msg> drain() {
        std::vector<Msg> v;
        Msg m;
        while (peek_message(&m, nullptr, PM_REMOVE))
            if (m.message != WM_PAINT) v.push_back(m);
        return v;
    }
};

// Enumeration callback that expects ctx to point at the vector to fill. Returning true asks for
// the next device; returning false would end the enumeration there.
bool collect(const InputInstance& in, void* ctx) {
    static_cast<std::vector<InputInstance>*>(ctx)->push_back(in);
    return true;
}

// Type 0 asks for devices of any type, in the order the layer reports them, which the callers rely
// on when they index the result.
std::vector<InputInstance> devices() {
    std::vector<InputInstance> v;
    EXPECT_EQ(input_enum_devices(0, collect, &v), IN_OK);
    return v;
}

// Returns a device that is configured but not yet acquired, so each test can choose when to
// acquire it. The caller must pass it to input_release. The checks are EXPECT and not ASSERT
// because a gtest ASSERT cannot be used in a function that returns a value.
InputDevice* open(uint64_t id, InputFormat f, Hwnd h, uint32_t coop) {
    InputDevice* d = nullptr;
    EXPECT_EQ(input_create_device(id, &d), IN_OK);
    EXPECT_EQ(input_set_data_format(d, f), IN_OK);
    EXPECT_EQ(input_set_cooperative_level(d, h, coop), IN_OK);
    return d;
}

// Foreground means the device is held only while its window is active; losing activation loses the
// device.
constexpr uint32_t kShared = IN_COOP_NONEXCLUSIVE | IN_COOP_FOREGROUND;
// Exclusive allows one such holder per device at a time, and starting effects or sending force
// feedback commands requires it.
constexpr uint32_t kExclusive = IN_COOP_EXCLUSIVE | IN_COOP_FOREGROUND;

} // namespace

TEST(DinputDevices, KeyboardMouseThenJoysticksAndPlugging) {
    Desk desk("DinputDevices");
    std::vector<InputInstance> v = devices();
    ASSERT_EQ(v.size(), 2u); // always the keyboard and the mouse
    EXPECT_EQ(v[0].type, IN_TYPE_KEYBOARD);
    EXPECT_EQ(v[1].type, IN_TYPE_MOUSE);

    // The numbers are axes, buttons and hats, and the last field says whether the pad has force
    // feedback, as the capability checks in the joystick and force feedback tests show.
    uint64_t pad = fake_add_joystick({"Pad one", 2, 8, 1, false});
    v = devices();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2].type, IN_TYPE_JOYSTICK);
    EXPECT_EQ(v[2].id, pad);
    EXPECT_STREQ(v[2].instance_name, "Pad one");

    std::vector<InputInstance> only;
    input_enum_devices(IN_TYPE_JOYSTICK, collect, &only);
    EXPECT_EQ(only.size(), 1u);

    // Stopping early.
    int seen = 0;
    // The callback raises the counter from 0 to 1 and returns 1 < 1, which is false, so the
    // enumeration ends after the keyboard although two more devices are present.
    input_enum_devices(
        0, [](const InputInstance&, void* c) { return ++*static_cast<int*>(c) < 1; }, &seen);
    EXPECT_EQ(seen, 1);

    // Unplugging makes the id unknown: creating a device from it fails and leaves the output
    // pointer null.
    fake_remove_joystick(pad);
    EXPECT_EQ(devices().size(), 2u);
    InputDevice* d = nullptr;
    EXPECT_EQ(input_create_device(pad, &d), IN_ERR_NOTFOUND);
    EXPECT_EQ(d, nullptr);
}

TEST(DinputKeyboard, StateByIndexFollowsTheWindowsActivation) {
    Desk desk("DinputKeyboard");
    InputDevice* kb = open(IN_ID_KEYBOARD, InputFormat::Keyboard, desk.h, kShared);
    uint8_t keys[256];
    EXPECT_EQ(input_get_state(kb, sizeof keys, keys), IN_ERR_NOTACQUIRED);
    EXPECT_EQ(input_poll(kb), IN_ERR_NOTACQUIRED);
    ASSERT_EQ(input_acquire(kb), IN_OK);
    // Acquiring a device that is already held is not an error; IN_FALSE says that nothing changed.
    // Unacquiring twice answers in the same way.
    EXPECT_EQ(input_acquire(kb), IN_FALSE);
    EXPECT_EQ(input_get_state(kb, 16, keys), IN_ERR_INVALIDPARAM); // the size belongs to the format

    inject_key(*key_from_sdl(4 /* A */), true, false);
    // State bytes are indexed by scan code, with 0x80 added for extended keys. The Up arrow shares
    // 0x48 with the keypad's 8, so it is found at 0x48 + 0x80 = 0xC8 and byte 0x48 must stay 0.
    const KeyInfo* up = key_from_vk(VK_UP);
    inject_key(*up, true, false);
    ASSERT_EQ(input_get_state(kb, sizeof keys, keys), IN_OK);
    EXPECT_EQ(keys[0x1E], 0x80);
    EXPECT_EQ(keys[0xC8], 0x80);
    EXPECT_EQ(keys[0x48], 0); // the keypad's 8 is another key
    inject_key(*up, false, false);
    input_get_state(kb, sizeof keys, keys);
    EXPECT_EQ(keys[0xC8], 0);

    // The window goes to the background: the device is lost, and comes back
    // only with the window.
    inject_activation(desk.h, false, false);
    // The loss is reported once. The first read after it says INPUTLOST, and later reads say
    // NOTACQUIRED like those of a device that was never held, so the order of these two checks
    // matters.
    EXPECT_EQ(input_get_state(kb, sizeof keys, keys), IN_ERR_INPUTLOST);
    EXPECT_EQ(input_get_state(kb, sizeof keys, keys), IN_ERR_NOTACQUIRED);
    // A foreground device cannot be taken back while its window is inactive, and the error differs
    // from the one for a lost device.
    EXPECT_EQ(input_acquire(kb), IN_ERR_OTHERAPPHASPRIO);
    inject_activation(desk.h, true, false);
    EXPECT_EQ(input_acquire(kb), IN_OK);
    ASSERT_EQ(input_get_state(kb, sizeof keys, keys), IN_OK);
    // A was pressed before the loss and never released, so the state read after acquiring again
    // still shows it down.
    EXPECT_EQ(keys[0x1E], 0x80);

    // The window made anew (a display-mode change): the device follows it.
    destroy_window(desk.h);
    EXPECT_EQ(input_get_state(kb, sizeof keys, keys), IN_ERR_INPUTLOST);
    // The device is not told of the new window; acquiring works with no second call to set the
    // cooperative level. The handle goes back into desk so that the destructor destroys the live
    // window.
    desk.h = create_window(0, desk.cls.c_str(), "again", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200);
    EXPECT_EQ(input_acquire(kb), IN_OK);
    EXPECT_EQ(input_get_state(kb, sizeof keys, keys), IN_OK);

    EXPECT_EQ(input_unacquire(kb), IN_OK);
    EXPECT_EQ(input_unacquire(kb), IN_FALSE);
    int32_t mode;
    // A keyboard has no axes, so the axis mode is unsupported and mode is never read.
    EXPECT_EQ(input_get_property(kb, InputProp::AxisMode, IN_WHOLE_DEVICE, &mode), IN_ERR_UNSUPPORTED);
    input_release(kb);
}

TEST(DinputMouse, RelativeAndAbsoluteAxesWheelAndButtons) {
    Desk desk("DinputMouse");
    InputDevice* m = open(IN_ID_MOUSE, InputFormat::Mouse, desk.h, kShared);
    int32_t mode = -1;
    EXPECT_EQ(input_get_property(m, InputProp::AxisMode, IN_WHOLE_DEVICE, &mode), IN_OK);
    EXPECT_EQ(mode, IN_AXIS_REL);
    // Sets the pointer position before acquiring. Movement is measured from here, so going to
    // 15,12 later reads as 5,2 and not as 15,12.
    inject_mouse_move(10, 10);
    ASSERT_EQ(input_acquire(m), IN_OK);
    // The axis mode can change only while the device is not held; the same call succeeds below,
    // after input_unacquire.
    EXPECT_EQ(input_set_property(m, InputProp::AxisMode, IN_WHOLE_DEVICE, IN_AXIS_ABS), IN_ERR_ACQUIRED);

    inject_mouse_move(15, 12);
    // Two notches of 120 units each make the 240 expected in z.
    inject_mouse_wheel(2, 15, 12);
    inject_mouse_button(1, true, false, 15, 12);
    InputMouseState s;
    ASSERT_EQ(input_get_state(m, sizeof s, &s), IN_OK);
    EXPECT_EQ(s.x, 5);
    EXPECT_EQ(s.y, 2);
    EXPECT_EQ(s.z, 240);
    EXPECT_EQ(s.buttons[0], 0x80);
    EXPECT_EQ(s.buttons[1], 0);
    ASSERT_EQ(input_get_state(m, sizeof s, &s), IN_OK); // relative: consumed
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.z, 0);

    input_unacquire(m);
    inject_mouse_move(100, 100); // not acquired: not seen
    EXPECT_EQ(input_set_property(m, InputProp::AxisMode, IN_WHOLE_DEVICE, IN_AXIS_ABS), IN_OK);
    input_acquire(m);
    // Absolute axes add up from the position at the time of acquiring: 100 to 103 to 106 gives x =
    // 6, and 100 to 101 gives y = 1. Reading twice shows that a read does not reset them.
    inject_mouse_move(103, 100);
    inject_mouse_move(106, 101);
    input_get_state(m, sizeof s, &s);
    input_get_state(m, sizeof s, &s); // absolute: kept
    EXPECT_EQ(s.x, 6);
    EXPECT_EQ(s.y, 1);

    InputCaps caps;
    input_get_caps(m, &caps);
    EXPECT_EQ(caps.axes, 3u);
    EXPECT_EQ(caps.buttons, 4u);
    int32_t g = 0;
    // Offset 8 picks the wheel axis, and its granularity is one notch, the same 120 that the wheel
    // step above was built on.
    EXPECT_EQ(input_get_property(m, InputProp::Granularity, 8, &g), IN_OK);
    EXPECT_EQ(g, 120);
    input_release(m);
}

TEST(DinputJoystick, StateLayoutObjectsAndUnplugging) {
    Desk desk("DinputJoystick");
    uint64_t id = fake_add_joystick({"Stick", 3, 6, 1, false});
    InputDevice* j = open(id, InputFormat::Joystick, desk.h, kExclusive);
    ASSERT_EQ(input_acquire(j), IN_OK);
    InputJoystickState s;
    ASSERT_EQ(input_get_state(j, sizeof s, &s), IN_OK);
    // Axes run from 0 to 65535 and rest at the middle, 32768. An axis the stick lacks reads 0
    // instead, and a centred hat reads as all bits set, since 0 would be a direction.
    EXPECT_EQ(s.x, 32768);
    EXPECT_EQ(s.z, 32768);
    EXPECT_EQ(s.rx, 0); // absent
    EXPECT_EQ(s.pov[0], 0xFFFFFFFFu);

    fake_set_axis(id, 0, 65535);
    fake_set_axis(id, 1, 0);
    fake_set_button(id, 5, true);
    fake_set_hat(id, 0, 9000);
    // Reads the state as plain bytes to pin the layout that callers depend on: x at 0, y at 4, the
    // first hat at 32 and one byte per button from 48, so button 5 is byte 53.
    uint8_t raw[80];
    ASSERT_EQ(input_get_state(j, sizeof raw, raw), IN_OK);
    int32_t x, y;
    uint32_t pov;
    std::memcpy(&x, raw + 0, 4);
    std::memcpy(&y, raw + 4, 4);
    std::memcpy(&pov, raw + 32, 4);
    EXPECT_EQ(x, 65535);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(pov, 9000u);
    EXPECT_EQ(raw[48 + 5], 0x80);
    EXPECT_EQ(raw[48 + 4], 0);

    InputCaps caps;
    input_get_caps(j, &caps);
    EXPECT_EQ(caps.flags, IN_CAPS_ATTACHED);
    EXPECT_EQ(caps.axes, 3u);
    EXPECT_EQ(caps.buttons, 6u);
    EXPECT_EQ(caps.povs, 1u);
    InputObject o;
    // Objects exist only for what the stick has. With three axes, offset 8 is found and 12 is not;
    // with one hat, 32 is found and 36 is not; with six buttons, 53 is the last and 54 is missing.
    struct {
        uint32_t offset;
        int32_t result;
        uint32_t kind;
    } objects[] = {{0, IN_OK, IN_OBJ_AXIS},    {8, IN_OK, IN_OBJ_AXIS},  {12, IN_ERR_NOTFOUND, 0},
                   {32, IN_OK, IN_OBJ_POV},    {36, IN_ERR_NOTFOUND, 0}, {48, IN_OK, IN_OBJ_BUTTON},
                   {53, IN_OK, IN_OBJ_BUTTON}, {54, IN_ERR_NOTFOUND, 0}};
    for (auto& c : objects) {
        EXPECT_EQ(input_get_object(j, c.offset, &o), c.result) << c.offset;
        if (c.result == IN_OK) {
            EXPECT_EQ(o.kind, c.kind) << c.offset;
        }
    }

    // A second exclusive holder is refused; the backend can refuse too.
    InputDevice* j2 = open(id, InputFormat::Joystick, desk.h, kExclusive);
    // The second device object is refused even though it uses the same window, because the rule is
    // per device and not per window.
    EXPECT_EQ(input_acquire(j2), IN_ERR_OTHERAPPHASPRIO);
    input_release(j2);
    input_unacquire(j);
    // Makes the backend turn down the next attempt only, so the first acquire fails and the one
    // after it succeeds.
    fake_refuse_acquire(id, 1);
    EXPECT_EQ(input_acquire(j), IN_ERR_OTHERAPPHASPRIO);
    EXPECT_EQ(input_acquire(j), IN_OK);

    fake_remove_joystick(id);
    // After unplugging, a poll gives the mild IN_FALSE, while reading and acquiring both say
    // INPUTLOST. Acquiring cannot succeed until the stick is back, but the device object still has
    // to be released.
    EXPECT_EQ(input_poll(j), IN_FALSE);
    EXPECT_EQ(input_get_state(j, sizeof s, &s), IN_ERR_INPUTLOST);
    EXPECT_EQ(input_acquire(j), IN_ERR_INPUTLOST);
    input_release(j);
}

TEST(DinputForceFeedback, EffectsNeedTheDeviceHeldExclusively) {
    Desk desk("DinputForceFeedback");
    uint64_t plain = fake_add_joystick({"Plain", 2, 4, 0, false});
    uint64_t ff = fake_add_joystick({"Rumble", 2, 4, 0, true});
    InputDevice* p = open(plain, InputFormat::Joystick, desk.h, kExclusive);
    InputDevice* d = open(ff, InputFormat::Joystick, desk.h, kExclusive);
    int32_t params[1] = {5000};
    EffectDesc desc{-1, 2000, 10000, -1, 0, 1, {0, 0}, {9000, 0}, nullptr, 4, params};
    InputEffect* e = nullptr;
    // A pad without force feedback refuses effects and commands as unsupported, before the
    // question of who holds it comes up.
    EXPECT_EQ(input_create_effect(p, EffectKind::Constant, desc, &e), IN_ERR_UNSUPPORTED);
    EXPECT_EQ(input_ff_command(p, IN_FF_RESET), IN_ERR_UNSUPPORTED);

    InputCaps caps;
    input_get_caps(d, &caps);
    EXPECT_EQ(caps.flags, IN_CAPS_ATTACHED | IN_CAPS_FORCEFEEDBACK);
    EXPECT_EQ(input_ff_command(d, IN_FF_RESET), IN_ERR_NOTEXCLUSIVEACQUIRED);
    // Auto-centring and gain can be set while the device is not held, unlike the reset command
    // just above. Once it is acquired, setting auto-centring is refused.
    EXPECT_EQ(input_set_property(d, InputProp::AutoCenter, IN_WHOLE_DEVICE, 0), IN_OK);
    EXPECT_EQ(input_set_property(d, InputProp::FfGain, IN_WHOLE_DEVICE, 3700), IN_OK);
    // Gain ends at 10000. The refused 10001 must not reach the pad, so the log still shows 3700.
    EXPECT_EQ(input_set_property(d, InputProp::FfGain, IN_WHOLE_DEVICE, 10001), IN_ERR_INVALIDPARAM);
    FakeFfLog log;
    // The log is a snapshot taken by this call, so it has to be fetched again before each later
    // group of checks.
    ASSERT_TRUE(fake_ff_log(ff, &log));
    EXPECT_EQ(log.gain, 3700);
    EXPECT_EQ(log.autocenter, 0);

    // Creating an effect needs no acquired device; starting one does.
    ASSERT_EQ(input_create_effect(d, EffectKind::Constant, desc, &e), IN_OK);
    EXPECT_EQ(input_effect_start(e, 1, 0), IN_ERR_NOTEXCLUSIVEACQUIRED);
    ASSERT_EQ(input_acquire(d), IN_OK);
    EXPECT_EQ(input_set_property(d, InputProp::AutoCenter, IN_WHOLE_DEVICE, 1), IN_ERR_ACQUIRED);
    EXPECT_EQ(input_effect_start(e, 1, 0), IN_OK); // downloads first
    // Only the duration is flagged as changed, and last_what records that flag. The copied
    // description points at the same params array as the original.
    EffectDesc change = desc;
    change.duration = 250000;
    EXPECT_EQ(input_effect_set_parameters(e, change, IN_EP_DURATION), IN_OK);
    EXPECT_EQ(input_effect_stop(e), IN_OK);
    EXPECT_EQ(input_ff_command(d, IN_FF_STOPALL | IN_FF_PAUSE), IN_OK);
    fake_ff_log(ff, &log);
    EXPECT_EQ(log.effects, 1);
    EXPECT_EQ(log.starts, 1);
    // The one stop comes from input_effect_stop; the STOPALL command sent after it is logged under
    // commands and does not raise this count.
    EXPECT_EQ(log.stops, 1);
    EXPECT_EQ(log.downloads, 2); // the download and the change
    EXPECT_EQ(log.last_what, IN_EP_DURATION);
    EXPECT_EQ(log.last_desc.duration, 250000);
    EXPECT_EQ(log.last_desc.direction[0], 9000);
    EXPECT_EQ(log.commands, IN_FF_STOPALL | IN_FF_PAUSE);

    // Letting go of the device takes its effects off it.
    input_unacquire(d);
    fake_ff_log(ff, &log);
    EXPECT_EQ(log.effects, 0);
    input_acquire(d);
    // The effect object outlives the loss of the device and can be downloaded again after a new
    // acquire, with no need to create it anew.
    EXPECT_EQ(input_effect_download(e), IN_OK);
    EXPECT_EQ(input_ff_command(d, IN_FF_RESET), IN_OK);
    fake_ff_log(ff, &log);
    EXPECT_EQ(log.effects, 0);
    input_release(d); // releases its effects too
    input_release(p);
}

TEST(DinputScript, PlaysThroughTheInjectionCalls) {
    Desk desk("DinputScript");
    destroy_window(desk.h); // no window yet: the script waits
    char path[] = "/tmp/dinput_scriptXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Each line is a time, or a plus sign and a distance from the line before, followed by a
    // command. The lines from frobnicate to the one timed -5 are wrong on purpose: unknown names,
    // an unclosed quote, missing or out-of-range values and bad times. They must leave no messages
    // behind and must not stop the good lines after them.
    const char* text = "# a test script\n"
                       "0 key A press\n"
                       "0 key 0xC8 down\n"
                       "+0 move 30 40\n"
                       "5 button 1 down\n"
                       "+0 wheel -1\n"
                       "5 joystick 0 pad 2 4 1\n"
                       "+0 axis 0 1 1000\n"
                       "+0 joybutton 0 3 down\n"
                       "+0 hat 0 0 18000\n"
                       "7 frobnicate\n"
                       "8 key NoSuchKey down\n"
                       "8 key \"Left Shift press\n"
                       "8 move 1\n"
                       "8 wheel 0\n"
                       "8 axis 9 0 0\n"
                       "8 button 4 down\n"
                       "soon key A press\n"
                       "-5 key A press\n"
                       "9 key 0xC8 up\n"
                       "10 close\n";
    ASSERT_EQ(write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
    close(fd);
    // Loading succeeds in spite of the bad lines. The file can be deleted straight away because
    // playing does not go back to it.
    ASSERT_TRUE(input_script_load(path));
    std::remove(path);
    EXPECT_FALSE(input_script_done());
    // True means there is still something to play. With no window nothing is sent, which the empty
    // queue confirms.
    EXPECT_TRUE(input_script_pump());
    EXPECT_TRUE(desk.drain().empty());

    desk.h = create_window(0, desk.cls.c_str(), "s", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Pumping goes on until the script is finished; the ten-second limit keeps a stuck script from
    // hanging the run, and the check after the loop then fails.
    while (input_script_pump() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(input_script_done());

    std::vector<uint32_t> seen;
    // Making the window queues activation messages that have nothing to do with the script, so
    // they are left out before comparing.
    for (const Msg& m : desk.drain())
        if (m.message != WM_ACTIVATE && m.message != WM_ACTIVATEAPP) seen.push_back(m.message);
    // A press gives a down and an up, the joystick lines give no messages, and close arrives as a
    // system command.
    std::vector<uint32_t> want = {WM_KEYDOWN,     WM_KEYUP,      WM_KEYDOWN, WM_MOUSEMOVE,
                                  WM_LBUTTONDOWN, WM_MOUSEWHEEL, WM_KEYUP,   WM_SYSCOMMAND};
    EXPECT_EQ(seen, want);

    std::vector<InputInstance> v = devices();
    ASSERT_EQ(v.size(), 3u);
    // The pad plugged in by the script comes third, after the keyboard and the mouse. It is opened
    // without a window and can still be acquired.
    InputDevice* j = open(v[2].id, InputFormat::Joystick, nullptr, kShared);
    ASSERT_EQ(input_acquire(j), IN_OK);
    InputJoystickState s;
    ASSERT_EQ(input_get_state(j, sizeof s, &s), IN_OK);
    EXPECT_EQ(s.y, 1000);
    EXPECT_EQ(s.buttons[3], 0x80);
    EXPECT_EQ(s.pov[0], 18000u);
    input_release(j);
    EXPECT_FALSE(input_script_load("/nonexistent/script"));
    EXPECT_FALSE(input_script_load("/tmp")); // opens, but nothing can be read from a folder
}

// A moment the program marks before its window is active (its first screen
// opening while the window is still being made) still meets a wait.
TEST(DinputScript, AWaitIsMetByAMomentMarkedBeforeTheWindow) {
    Desk desk("DinputScriptWait");
    destroy_window(desk.h);
    char path[] = "/tmp/dinput_scriptXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The mark set below, "screen mainmenu", goes on past the awaited "screen main" and still
    // satisfies the wait.
    const char* text = "0 wait screen main\n+0 key A press\n";
    ASSERT_EQ(write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
    close(fd);
    ASSERT_TRUE(input_script_load(path));
    std::remove(path);
    // Set after loading but before the first pump and before any window exists, so the mark has to
    // be remembered until the script reaches its wait.
    input_script_mark("screen mainmenu");
    EXPECT_TRUE(input_script_pump());
    desk.h = create_window(0, desk.cls.c_str(), "s", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (input_script_pump() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(input_script_done());
    std::vector<uint32_t> seen;
    for (const Msg& m : desk.drain())
        if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) seen.push_back(m.message);
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYUP}));
}

namespace {
// Runs in the child and reports through its exit code: 3 to 7 each name the step that failed, and
// 0 is what the parent expects.
void smoke_child(const char* path) {
    // Both variables must be set before window_start and input_open, since the script path is read
    // once and SDL picks its video driver when it starts.
    setenv("HOCKEY_INPUT_SCRIPT", path, 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!window_start(Backend::Sdl)) std::_Exit(3);
    input_open(0x500);
    if (input_backend() != InputBackend::Sdl) std::_Exit(4);
    register_class("DinputSmoke", plain_proc, 0, 0);
    Hwnd h = create_window(0, "DinputSmoke", "smoke", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200);
    InputDevice* kb = open(IN_ID_KEYBOARD, InputFormat::Keyboard, h, kShared);
    input_acquire(kb);
    // Each entry is the scan code from bits 16 to 23 of lparam, plus 0x100 for a key-up. Q is
    // therefore 0x10 down and 0x110 up, and Return is 0x1C and 0x11C.
    std::vector<uint32_t> keys;
    bool q_down_seen = false, stick = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && !(keys.size() >= 4 && stick)) {
        Msg m;
        // Waiting with a limit lets the loop go on when no message comes, so the keyboard state
        // below is still sampled while Q is held.
        if (wait_message(&m, nullptr, 20) && (m.message == WM_KEYDOWN || m.message == WM_KEYUP))
            keys.push_back(uint32_t((m.lparam >> 16) & 0xFF) | (m.message == WM_KEYUP ? 0x100 : 0));
        uint8_t state[256];
        int32_t r = input_get_state(kb, sizeof state, state);
        if (r != IN_OK) input_acquire(kb);
        if (r == IN_OK && state[0x10]) q_down_seen = true;
        if (input_script_done() && !stick) {
            std::vector<InputInstance> v = devices();
            for (const InputInstance& in : v)
                if (in.type == IN_TYPE_JOYSTICK) {
                    InputDevice* j = open(in.id, InputFormat::Joystick, h, kShared);
                    InputJoystickState s{};
                    // The pad's state may arrive after the script is done, so it is tried up to
                    // 100 times, 10 ms apart, acquiring again each time.
                    for (int i = 0; i < 100 && !stick; i++) {
                        input_acquire(j);
                        stick =
                            input_get_state(j, sizeof s, &s) == IN_OK && s.x == 65535 && s.buttons[2] == 0x80;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    input_release(j);
                }
        }
    }
    std::vector<uint32_t> want = {0x10, 0x110, 0x1C, 0x11C};
    if (keys != want) std::_Exit(5);
    if (!q_down_seen) std::_Exit(6);
    if (!stick) std::_Exit(7);
    input_release(kb);
    destroy_window(h);
    window_stop();
    std::exit(0);
}

} // namespace

// The program's way: HOCKEY_INPUT_SCRIPT, the SDL backend on the dummy video
// driver, keys arriving at the window and in the keyboard state. Run in a
// child so that the variable is read afresh.
TEST(DinputScript, SdlSmoke) {
    char path[] = "/tmp/dinput_smokeXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Q stays down for 300 so that the polling loop can catch it in the keyboard state as well as
    // in the messages.
    const char* text = "10 key Q down\n+300 key Q up\n+0 key Return press\n"
                       "+0 joystick 0 \"script pad\" 2 4 1\n+100 axis 0 0 65535\n+0 joybutton 0 2 down\n";
    ASSERT_EQ(write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
    close(fd);
    // Re-run afresh: the variable is read once a process, and the backend
    // chosen by the tests above must not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In this style the child runs the test body again from the start, so it plays a script file
    // that it wrote itself.
    EXPECT_EXIT(smoke_child(path), ::testing::ExitedWithCode(0), "");
    std::remove(path);
}

TEST(DinputConsole, KeysFromTheInputWithOnePushedBack) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    console_use_fd(p[0]);
    // The pipe is open but empty, so both calls must answer at once instead of waiting for a key.
    EXPECT_FALSE(console_key_waiting());
    EXPECT_EQ(console_get_key(), -1);
    ASSERT_EQ(write(p[1], "ab", 2), 2);
    EXPECT_TRUE(console_key_waiting());
    EXPECT_EQ(console_get_key(), 'a');
    // There is room for one pushed-back key: z is taken, y is refused, and z is then read before
    // the b still in the pipe.
    EXPECT_TRUE(console_unget_key('z'));
    EXPECT_FALSE(console_unget_key('y'));
    EXPECT_EQ(console_get_key(), 'z');
    EXPECT_EQ(console_get_key(), 'b');
    // A pipe whose writer has closed counts as readable, so end of input has to be told apart from
    // a waiting key.
    close(p[1]);
    EXPECT_FALSE(console_key_waiting()); // end of input: no key
    EXPECT_EQ(console_get_key(), -1);
    // Detaches the console before the descriptor is closed, so that it does not keep reading from
    // a closed one.
    console_use_fd(-1);
    close(p[0]);
}
