/*
 * Checks the device list that puts the keyboard, mouse and joysticks under one numbering, then the
 * replacement of keys by handlers, then force feedback effects. Fake joysticks are added before
 * INPUT_init, which gives the keyboard number 0, the mouse 1 and joysticks the numbers from 2;
 * later changes are seen only through INPUT_rescan. INPUT_getstate answers by number and selector,
 * and its integer result is either a plain value or the address of a record. Key substitutions are
 * kept outside the fixture, so tests that use them clear the table first. Reported errors collect
 * in the abort list, which the tests compare whole or expect to be empty.
 */
#include "sys/input/input.h"

#include "sys/tests/input_fixture.h"

#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace input_test {

namespace {

using inputtest::aborts;

class Input : public inputtest::Desk {
  protected:
    // The devices are let go first, while the window and the fake joysticks that the base class
    // removes still exist.
    void TearDown() override {
        INPUT_exit();
        Desk::TearDown();
    }
};

TEST_F(Input, KeyboardMouseAndOneJoystickCountThree) {
    // The fields are name, axes, buttons, hats and whether it has force feedback.
    plat::fake_add_joystick({"Pad", 2, 6, 1, false});
    ASSERT_EQ(INPUT_init(), 1);
    EXPECT_EQ(INPUT_init(), 1); // already up
    // The count can be asked through any number in use, here 0 to 2. A number outside the list
    // gives 0 and no report, so a caller can probe for devices.
    for (int i = 0; i < 3; i++) EXPECT_EQ(INPUT_getstate(i, INPUT_STATE_COUNT), 3) << i;
    EXPECT_EQ(INPUT_getstate(3, INPUT_STATE_COUNT), 0);
    EXPECT_EQ(INPUT_getstate(-1, INPUT_STATE_COUNT), 0);
    EXPECT_EQ(INPUT_isdevice(2), 1);
    EXPECT_EQ(INPUT_isdevice(3), 0);
    EXPECT_EQ(INPUT_setstate(3, INPUT_STATE_AXISMODE, 2), 0);
    EXPECT_TRUE(aborts().empty());
}

// A joystick keeps its number for as long as it stays plugged in, and INPUT_rescan returns how
// many changes it found. A gets 2 and B gets 3; pulling A empties 2 without moving B, then C takes
// 2 and D takes 4.
TEST_F(Input, RescanKeepsNumbersAndFillsTheGapsOfPulledJoysticks) {
    uint64_t a = plat::fake_add_joystick({"A", 2, 4, 0, false});
    uint64_t b = plat::fake_add_joystick({"B", 2, 4, 0, false});
    ASSERT_EQ(INPUT_init(), 1);
    ASSERT_EQ(INPUT_count(), 4);
    EXPECT_EQ(INPUT_rescan(), 0);
    auto name = [](int i) {
        auto* about = reinterpret_cast<INPUTABOUT*>(INPUT_getstate(i, INPUT_STATE_ABOUT));
        // An empty number has no about record, and building a string from null would be undefined,
        // so it reads as an empty name.
        return std::string(about ? about->productname : "");
    };
    plat::fake_remove_joystick(a);
    EXPECT_EQ(INPUT_rescan(), 1);
    EXPECT_EQ(INPUT_isdevice(2), 0); // its number stays empty
    EXPECT_EQ(name(3), "B");
    plat::fake_add_joystick({"C", 2, 4, 0, false});
    plat::fake_add_joystick({"D", 2, 4, 0, false});
    EXPECT_EQ(INPUT_rescan(), 2);
    EXPECT_EQ(name(2), "C"); // the gap first
    EXPECT_EQ(name(4), "D"); // then the end
    EXPECT_EQ(INPUT_count(), 5);
    plat::fake_remove_joystick(b);
    EXPECT_EQ(INPUT_rescan(), 1);
    // The count spans the numbers handed out, gaps included: 3 is empty now, yet 4 is still in
    // use.
    EXPECT_EQ(INPUT_count(), 5);
    EXPECT_TRUE(aborts().empty());
}

TEST_F(Input, WithoutAWindowOrJoysticksKeyboardAndMouseRemain) {
    INPUT_host.gethwnd = [] { return plat::Hwnd(nullptr); };
    ASSERT_EQ(INPUT_init(), 1);
    EXPECT_EQ(INPUT_count(), 2);
    auto* k = reinterpret_cast<INPUTSTATE*>(INPUT_getstate(0, INPUT_STATE_CURRENT));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->type, INPUT_TYPE_KEYBOARD);
}

// The record is a 4-byte type, then the axes as 32-bit values, and from byte 52 one byte for each
// button, 0x80 when down. The fields are copied out with memcpy, as the record is looked at as raw
// bytes.
TEST_F(Input, JoystickStateLayout) {
    uint64_t id = plat::fake_add_joystick({"Pad", 2, 8, 1, false});
    ASSERT_EQ(INPUT_init(), 1);
    plat::fake_set_axis(id, 0, 1234);
    plat::fake_set_axis(id, 1, 40000);
    plat::fake_set_button(id, 5, true);
    auto* rec = reinterpret_cast<const uint8_t*>(INPUT_getstate(2, INPUT_STATE_CURRENT));
    ASSERT_NE(rec, nullptr);
    uint32_t type;
    int32_t x, y;
    std::memcpy(&type, rec, 4);
    std::memcpy(&x, rec + 4, 4);
    std::memcpy(&y, rec + 8, 4);
    EXPECT_EQ(type, INPUT_TYPE_JOYSTICK);
    EXPECT_EQ(x, 1234);
    EXPECT_EQ(y, 40000);
    EXPECT_EQ(rec[52 + 5], 0x80);
    EXPECT_EQ(rec[52 + 4], 0);

    // The window in the background: the read fails and the state is zeros;
    // back in front, the device is acquired again by the read.
    plat::inject_activation(inputtest::main_window(), false, false);
    // Asking again is what reads the device, so the call is repeated after each change of
    // activation.
    rec = reinterpret_cast<const uint8_t*>(INPUT_getstate(2, INPUT_STATE_CURRENT));
    std::memcpy(&x, rec + 4, 4);
    // Zero rather than the last 1234, so a stick held over while the window loses focus doesn't go
    // on steering.
    EXPECT_EQ(x, 0);
    plat::inject_activation(inputtest::main_window(), true, false);
    rec = reinterpret_cast<const uint8_t*>(INPUT_getstate(2, INPUT_STATE_CURRENT));
    std::memcpy(&x, rec + 4, 4);
    EXPECT_EQ(x, 1234);

    auto* m = reinterpret_cast<const INPUTSTATE*>(INPUT_getstate(1, INPUT_STATE_CURRENT));
    EXPECT_EQ(m->type, INPUT_TYPE_MOUSE);
}

// The first read stores 100 in this thread's record, then the other thread moves the axis to 200
// and reads. With one shared record the first pointer would now show 200.
TEST_F(Input, EachThreadReadsIntoItsOwnRecord) {
    uint64_t id = plat::fake_add_joystick({"Pad", 2, 8, 1, false});
    ASSERT_EQ(INPUT_init(), 1);
    plat::fake_set_axis(id, 0, 100);
    intptr_t mine = INPUT_getstate(2, INPUT_STATE_CURRENT);
    intptr_t theirs = 0;
    std::thread t([&] {
        plat::fake_set_axis(id, 0, 200);
        theirs = INPUT_getstate(2, INPUT_STATE_CURRENT);
    });
    t.join();
    // Only the address of the other record is compared. Its thread has ended, so its contents are
    // not touched.
    ASSERT_NE(mine, theirs);
    int32_t x;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(mine) + 4, 4);
    EXPECT_EQ(x, 100); // untouched by the other thread's read
}

TEST_F(Input, AboutRecords) {
    plat::fake_add_joystick({"Stick", 3, 6, 2, false});
    plat::fake_add_joystick({"Rumble", 2, 4, 0, true});
    ASSERT_EQ(INPUT_init(), 1);
    // Axes, buttons and hats are masks with one bit for each item: Stick's 3 axes give 0x7, its 6
    // buttons 0x3F and its 2 hats 0x3. Flags are 1 for a device that is present, and force
    // feedback adds 2, which makes 3 for Rumble.
    struct {
        int index;
        uint32_t type, flags, axes, buttons, hats;
        const char* name;
    } cases[] = {
        {0, INPUT_TYPE_KEYBOARD, 1, 0, 0, 0, "Keyboard"},
        {1, INPUT_TYPE_MOUSE, 1, 0x7, 0xF, 0, "Mouse"},
        {2, INPUT_TYPE_JOYSTICK, 1, 0x7, 0x3F, 0x3, "Stick"},
        {3, INPUT_TYPE_JOYSTICK, 3, 0x3, 0xF, 0, "Rumble"},
    };
    for (auto& c : cases) {
        auto* a = reinterpret_cast<const INPUTABOUT*>(INPUT_getstate(c.index, INPUT_STATE_ABOUT));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type, c.type) << c.index;
        EXPECT_EQ(a->flags, c.flags) << c.index;
        EXPECT_EQ(a->axes, c.axes) << c.index;
        EXPECT_EQ(a->buttons, c.buttons) << c.index;
        EXPECT_EQ(a->hats, c.hats) << c.index;
        EXPECT_STREQ(a->instancename, c.name);
        EXPECT_STREQ(a->productname, c.name);
    }
}

TEST_F(Input, AxisModeAndInvalidStates) {
    plat::fake_add_joystick({"Pad", 2, 4, 0, false});
    ASSERT_EQ(INPUT_init(), 1);
    EXPECT_EQ(INPUT_getstate(2, INPUT_STATE_AXISMODE), INPUT_AXIS_ABSOLUTE);
    EXPECT_EQ(INPUT_getstate(1, INPUT_STATE_AXISMODE), INPUT_AXIS_RELATIVE);
    EXPECT_EQ(INPUT_setstate(2, INPUT_STATE_AXISMODE, INPUT_AXIS_RELATIVE), 1);
    EXPECT_EQ(INPUT_getstate(2, INPUT_STATE_AXISMODE), INPUT_AXIS_RELATIVE);
    EXPECT_EQ(INPUT_setstate(0, INPUT_STATE_AXISMODE, 2), 0); // a keyboard has no axes
    // Offset 8 is the wheel in the mouse's data, which moves in steps of 120. An offset that is no
    // axis, like 200, falls back to 1.
    EXPECT_EQ(INPUT_getgranularity(INPUT_device(1), 8), 120);
    EXPECT_EQ(INPUT_getgranularity(INPUT_device(1), 200), 1);
    // Refusing an axis mode for the keyboard is silent. Only a selector that the call doesn't
    // know, as below, is reported as well as answered with 0.
    EXPECT_TRUE(aborts().empty());
    EXPECT_EQ(INPUT_getstate(0, 5), 0);
    EXPECT_EQ(INPUT_setstate(0, 3, 1), 0);
    EXPECT_EQ(aborts(), (std::vector<std::string>{"[INPUT] - Invalid getstate (5)\n",
                                                  "[INPUT] - Invalid setstate (3)\n"}));
}

// ---- Key substitution ---------------------------------------------------------

int g_calls[2];
// Each N makes a separate function with its own address, and slots are told apart by the handler's
// address.
template <int N>
void count_call() {
    g_calls[N]++;
}

TEST_F(Input, OneHandlerForTwoKeysUsesOneSlot) {
    KEY_clearsubs();
    // Without a substitution a code passes through unchanged, even one that is negative or wider
    // than 16 bits.
    for (int code : {0, int('a'), 255, 256, 0x3B00, 0xFFFF, 0x10000, -5})
        EXPECT_EQ(KEY_substitute(code), code);

    g_calls[0] = g_calls[1] = 0;
    // The result is the handler's slot, so the second key with the same handler gets 0 again and a
    // new handler gets 1.
    EXPECT_EQ(interpretsub('a', count_call<0>), 0);
    EXPECT_EQ(interpretsub(0x3B00, count_call<0>), 0);
    EXPECT_EQ(interpretsub(0x4800, count_call<1>), 1);
    EXPECT_EQ(KEY_subslot(count_call<0>), 0);
    // Looking up a mapped key runs its handler and returns 0, meaning there is no key left to
    // process. Both 'a' and 0x3B00 lead to the first handler, hence its two calls.
    EXPECT_EQ(KEY_substitute('a'), 0);
    EXPECT_EQ(KEY_substitute(0x3B00), 0);
    EXPECT_EQ(KEY_substitute(0x4800), 0);
    EXPECT_EQ(g_calls[0], 2);
    EXPECT_EQ(g_calls[1], 1);
    EXPECT_EQ(KEY_substitute('b'), 'b');
    // A code past 16 bits still returns the slot of its handler, but no key is tied to it, so the
    // lookup below gives the code back.
    EXPECT_EQ(interpretsub(0x10000, count_call<1>), 1); // not mapped
    EXPECT_EQ(KEY_substitute(0x10000), 0x10000);

    // Removing a key undoes that key alone; 0x3B00 still needs the slot. Only KEY_clearsubs
    // empties the slots, after which the search gives -1.
    KEY_removesub('a');
    EXPECT_EQ(KEY_substitute('a'), 'a');
    EXPECT_EQ(KEY_subslot(count_call<0>), 0); // keeps its slot
    EXPECT_EQ(interpretsub('c', nullptr), -1);
    EXPECT_EQ(KEY_substitute('c'), 'c');
    KEY_clearsubs();
    EXPECT_EQ(KEY_substitute(0x3B00), 0x3B00);
    EXPECT_EQ(KEY_subslot(count_call<0>), -1);
}

template <size_t... I>
void fill_handlers(std::index_sequence<I...>) {
    int code = 1;
    ((interpretsub(code++, [] { (void)I; })), ...);
}

TEST_F(Input, SixtyFifthHandlerIsRefused) {
    KEY_clearsubs();
    fill_handlers(std::make_index_sequence<KEY_MAXSUBS>());
    EXPECT_TRUE(aborts().empty());
    // Code 200 lies beyond the 64 codes already mapped and the handler is new, so it is the lack
    // of a slot that refuses it. The key must stay unmapped.
    EXPECT_EQ(interpretsub(200, count_call<1>), -1);
    EXPECT_EQ(aborts(), std::vector<std::string>{"interpretsub -- MAXIMUM 64 KEYSUBS"});
    EXPECT_EQ(KEY_substitute(200), 200);
    KEY_clearsubs();
}

// ---- Force feedback ------------------------------------------------------------------

class InputFf : public Input {
  protected:
    uint64_t ff = 0;
    // Plain becomes device 2 and Rumble device 3. The member ff holds Rumble's id in the fake
    // backend, which is not its device number.
    void SetUp() override {
        Input::SetUp();
        plat::fake_add_joystick({"Plain", 2, 4, 0, false});
        ff = plat::fake_add_joystick({"Rumble", 2, 8, 0, true});
        ASSERT_EQ(INPUT_init(), 1);
    }
    // Reads what reached the fake device, not what the caller asked for. The log is a copy and has
    // to be fetched anew after each change.
    int32_t gain() {
        plat::FakeFfLog log;
        plat::fake_ff_log(ff, &log);
        return log.gain;
    }
};

TEST_F(InputFf, OpenAndGainClamps) {
    EXPECT_EQ(INPUT_ffopen(2), 0); // no force feedback
    EXPECT_EQ(INPUT_ffopen(5), 0);
    ASSERT_EQ(INPUT_ffopen(3), 1);
    EXPECT_EQ(INPUT_ffopen(3), 0); // already open
    // Percent is held to 0 to 100 and then multiplied by 100: 37 goes out as 3700, 150 as 10000
    // and -5 as 0.
    for (auto [percent, want] : {std::pair{150, 10000}, {-5, 0}, {37, 3700}, {100, 10000}, {0, 0}}) {
        INPUT_ffgain(3, percent);
        EXPECT_EQ(gain(), want) << percent;
    }
    plat::FakeFfLog log;
    plat::fake_ff_log(ff, &log);
    EXPECT_TRUE(log.commands & plat::IN_FF_RESET);
    INPUT_ffautocenter(3, 0);
    plat::fake_ff_log(ff, &log);
    EXPECT_EQ(log.autocenter, 0); // set again after letting go of the device
    INPUT_ffclose(3);
    EXPECT_EQ(INPUT_ffisopen(3), 0);
}

TEST_F(InputFf, CreateModifyAndDurationClamp) {
    INPUTFFREQUEST req{};
    req.type = INPUT_FF_CONSTANT;
    int32_t magnitude = 5000;
    std::memcpy(req.params, &magnitude, 4);
    req.duration = 1000000;
    req.gain = 80;
    req.axes = 3;
    req.triggerbutton = 3;
    req.direction = 90;
    EXPECT_EQ(INPUT_ffcreate(3, &req), -1); // not open
    ASSERT_EQ(INPUT_ffopen(3), 1);
    int slot = INPUT_ffcreate(3, &req);
    ASSERT_EQ(slot, 0);
    // The pointer is used again after the later modifications, so the slot is changed in place.
    const INPUTFFSLOT* s = INPUT_ffslot(slot);
    EXPECT_EQ(s->size, 52u);
    EXPECT_EQ(s->flags, 34u);
    // The request's units are converted on the way: 80 percent becomes 8000, 90 degrees become
    // 9000 hundredths, and button 3 becomes 51, its offset from 48 where the buttons start. The
    // axis mask 3 has two bits set, hence two axes.
    EXPECT_EQ(s->gain, 8000);
    EXPECT_EQ(s->triggerbutton, 51);
    EXPECT_EQ(s->direction[0], 9000);
    EXPECT_EQ(s->axiscount, 2u);
    EXPECT_EQ(s->paramsize, 4u);
    EXPECT_EQ(s->sampleperiod, 2000u);

    // Durations are held to 1500000, and the result says whether the stored value changed. Asking
    // for 2000000 stores 1500000 and gives 1, and asking again gives 0. The endless value -1 is
    // exempt from the limit.
    struct {
        int32_t duration, stored, result;
    } cases[] = {{2000000, 1500000, 1}, {2000000, 1500000, 0}, {-1, -1, 1}, {1500000, 1500000, 1}};
    for (auto& c : cases) {
        // A null argument leaves that part of the effect as it is.
        EXPECT_EQ(INPUT_ffmodify(slot, 0, nullptr, &c.duration, nullptr, nullptr, nullptr, nullptr), c.result)
            << c.duration;
        EXPECT_EQ(s->duration, c.stored) << c.duration;
    }

    req.type = 13;
    EXPECT_EQ(INPUT_ffcreate(3, &req), -1);
    req.type = INPUT_FF_SPRING2;
    int spring = INPUT_ffcreate(3, &req);
    ASSERT_EQ(spring, 1);
    EXPECT_EQ(INPUT_ffslot(spring)->direction[0], 9000);
    // Two axes with a condition of 24 bytes each.
    EXPECT_EQ(INPUT_ffslot(spring)->paramsize, 48u);

    // Starting acquires the device; an endless effect that plays is endless.
    int32_t endless = -1;
    INPUT_ffmodify(slot, 0, nullptr, &endless, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(INPUT_ffstart(slot), plat::IN_OK);
    EXPECT_EQ(INPUT_ffisendless(slot), 1);
    plat::FakeFfLog log;
    plat::fake_ff_log(ff, &log);
    EXPECT_EQ(log.starts, 1);
    // Mode 1 does not start an endless effect that plays; the envelope goes out.
    INPUTENVELOPE env{1000, 2000, 3000, 4000};
    // The envelope is the only part passed, so it is the only part the device is told about.
    EXPECT_EQ(INPUT_ffmodify(slot, INPUT_FFMODIFY_START, nullptr, nullptr, nullptr, nullptr, nullptr, &env),
              1);
    plat::fake_ff_log(ff, &log);
    EXPECT_EQ(log.starts, 1);
    EXPECT_EQ(log.last_what, plat::IN_EP_ENVELOPE);
    EXPECT_EQ(INPUT_ffstop(slot), plat::IN_OK);
    // The answer is about playing, not about the stored duration, which is still -1 here.
    EXPECT_EQ(INPUT_ffisendless(slot), 0);
    EXPECT_EQ(INPUT_ffstart(31), -1); // free slot

    INPUT_ffstopall(3);
    EXPECT_EQ(INPUT_ffreset(3), plat::IN_OK);
    EXPECT_EQ(INPUT_ffstart(slot), -1); // freed by the reset
    // The reset empties the slots along with the device, so the first one is free again and old
    // slot numbers are dead.
    EXPECT_EQ(INPUT_fffreeslot(), 0);
}

} // namespace

}  // namespace input_test
