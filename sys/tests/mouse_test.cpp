/*
 * Drives the mouse module through its public functions and checks what it reports back. The
 * fixture brings the module up in Windows cursor mode and diverts cursor placement into a shared
 * list, so a test can count and inspect the moves. Input arrives by two routes: direct calls to
 * the window handlers, or events injected at the platform level for the device modes. Position,
 * wheel and buttons come back through state reads, with a per-reader latch for clicks that fall
 * between two reads. In the device modes a read has to come before the injected input, because
 * that read acquires the device.
 */
#include "sys/mouse/mouse.h"

#include "sys/tests/input_fixture.h"

#include <thread>

namespace mouse_test {

namespace {

using inputtest::aborts;
using inputtest::main_window;

// Filled by the cursor hook set in SetUp. Tests clear it again just before a step whose moves they
// count.
std::vector<plat::Point> g_cursor_moves;

class Mouse : public inputtest::Desk {
  protected:
    void SetUp() override {
        Desk::SetUp();
        g_cursor_moves.clear();
        // Installed before MOUSE_init so that moves made during start-up land in the list too; the
        // second clear below then drops them and each test starts from an empty list.
        INPUT_host.setcursorpos = [](int x, int y) { g_cursor_moves.push_back({x, y}); };
        ASSERT_EQ(MOUSE_init(), 1);
        ASSERT_NE(MOUSE_device(), nullptr);
        MOUSE_windowreset();
        g_cursor_moves.clear();
    }
    // Tests may end in shared or exclusive mode, so Windows mode is restored first, while the desk
    // from the base fixture still exists.
    void TearDown() override {
        MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_WINDOWS);
        MOUSE_exit();
        Desk::TearDown();
    }
    // The state comes back as an integer holding an address. Copying the struct out keeps one
    // result intact when a later read follows.
    static MOUSESTATE read() { return *reinterpret_cast<MOUSESTATE*>(MOUSE_getstate(INPUT_STATE_CURRENT)); }
    static void notches(int n) {
        // Sends one message per notch, with the signed delta in the high word. The casts keep -120
        // as the 16-bit pattern 0xFF88, so sign extension can't spill into the higher bits.
        for (int i = 0; i < (n < 0 ? -n : n); i++)
            MOUSE_onwheel(main_window(), plat::WParam(uint16_t(int16_t(n < 0 ? -120 : 120))) << 16);
    }
};

TEST_F(Mouse, StartsInWindowsCursorModeWithScreenLimits) {
    EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), INPUT_ACCESS_WINDOWS);
    EXPECT_EQ(MOUSE_getstate(INPUT_STATE_AXISMODE), INPUT_AXIS_ABSOLUTE);
    EXPECT_EQ(MOUSE_getstate(INPUT_STATE_CLAMP), 1);
    int l[6];
    MOUSE_getlimits(&l[0], &l[1], &l[2], &l[3], &l[4], &l[5]);
    // Order is the three minimums, then the three maximums, for x, y and z.
    EXPECT_EQ(std::vector<int>(l, l + 6), (std::vector<int>{0, 0, 0, 640, 480, 1200}));
    MOUSE_getlimits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(read().type, 2u);
    EXPECT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_WINDOWS), 1); // already: nothing
    EXPECT_TRUE(g_cursor_moves.empty());
    auto* about = reinterpret_cast<INPUTABOUT*>(MOUSE_getstate(INPUT_STATE_ABOUT));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->type, INPUT_TYPE_MOUSE);
}

TEST_F(Mouse, WheelAccumulatesAndClamps) {
    notches(5);
    EXPECT_EQ(read().z, 600);
    EXPECT_EQ(read().z, 600); // taken once
    notches(20);
    EXPECT_EQ(read().z, 1200);
    notches(-3);
    // The clamped value is what is kept: 600 + 2400 stops at 1200, and three notches back give
    // 1200 - 360 = 840. Had the raw 3000 been stored, this would still read 1200.
    EXPECT_EQ(read().z, 840);
    MOUSE_setstate(INPUT_STATE_Z, 0);
    MOUSE_setstate(INPUT_STATE_CLAMP, 0);
    notches(20);
    EXPECT_EQ(read().z, 2400);
    // Only the main window's wheel counts.
    MOUSE_onwheel(nullptr, plat::WParam(120) << 16);
    EXPECT_EQ(read().z, 2400);
}

TEST_F(Mouse, NoNotchIsLostBetweenTheThreads) {
    // With clamping on, the sum would stop at the z limit and hide a lost notch.
    MOUSE_setstate(INPUT_STATE_CLAMP, 0);
    MOUSE_setstate(INPUT_STATE_Z, 0);
    std::thread t([] { notches(20000); });
    int32_t last = 0;
    for (int i = 0; i < 2000; i++) last = read().z;
    t.join();
    // Collects the notches that arrived after the loop's last read; only after the join is the
    // total final.
    last = read().z;
    EXPECT_EQ(last, 20000 * 120);
}

TEST_F(Mouse, WindowsCursorModeButtonsAndPullBack) {
    MOUSE_windowupdate(10, 20, MOUSE_LEFT, 1);
    MOUSESTATE s = read();
    EXPECT_EQ(s.x, 10);
    EXPECT_EQ(s.y, 20);
    EXPECT_EQ(s.buttons[0], MOUSE_BUTTONDOWN);
    EXPECT_EQ(s.buttons[1], 0);
    // The mask is the full set of held buttons, not a change to it. Left is absent here, so it
    // reads up without a separate release.
    MOUSE_windowupdate(10, 20, MOUSE_RIGHT | MOUSE_MIDDLE, 1);
    s = read();
    EXPECT_EQ(s.buttons[0], 0);
    EXPECT_EQ(s.buttons[1], MOUSE_BUTTONDOWN);
    EXPECT_EQ(s.buttons[2], MOUSE_BUTTONDOWN);
    EXPECT_EQ(s.buttons[3], 0);
    EXPECT_TRUE(g_cursor_moves.empty());

    // Outside the limits: clamped, and the cursor is moved back inside.
    MOUSE_windowupdate(700, -5, 0, 0);
    s = read();
    EXPECT_EQ(s.x, 640);
    EXPECT_EQ(s.y, 0);
    ASSERT_EQ(g_cursor_moves.size(), 1u);
    EXPECT_EQ(g_cursor_moves[0].x, 640);
    EXPECT_EQ(g_cursor_moves[0].y, 0);

    // Narrower limits pull the current position in.
    MOUSE_windowupdate(300, 200, 0, 0);
    g_cursor_moves.clear();
    MOUSE_setlimits(0, 0, 0, 100, 100, 50);
    s = read();
    EXPECT_EQ(s.x, 100);
    EXPECT_EQ(s.y, 100);
    ASSERT_EQ(g_cursor_moves.size(), 1u);
    int wl[4];
    MOUSE_getwindowlimits(&wl[0], &wl[1], &wl[2], &wl[3]);
    EXPECT_EQ(std::vector<int>(wl, wl + 4), (std::vector<int>{0, 0, 100, 100}));

    // Setting the position moves the cursor, clamped.
    g_cursor_moves.clear();
    // Clamped to the limit of 100 set above, and that value goes to the cursor as well as to the
    // state.
    MOUSE_setstate(INPUT_STATE_X, 150);
    ASSERT_EQ(g_cursor_moves.size(), 1u);
    EXPECT_EQ(g_cursor_moves[0].x, 100);
    EXPECT_EQ(read().x, 100);

    // Off, the window mouse ignores messages.
    MOUSE_exit();
    MOUSE_windowupdate(5, 5, MOUSE_LEFT, 1);
    int x, y, b;
    MOUSE_getwindowstate(&x, &y, &b);
    // The position stays at its last value instead of taking the 5 from the ignored message.
    EXPECT_EQ(x, 100);
    EXPECT_EQ(b, 0);
}

// A click between two reads: the latched read shows the button down once,
// with its fresh bit, then up; a plain read between them does not use it up.
// A button let go and pressed again reads down and fresh. Both paths: the
// window's button messages and the mouse device.
TEST_F(Mouse, AClickBetweenTwoReadsIsSeenThroughALatch) {
    struct Path {
        const char* name;
        int mode;
        uint8_t down;
    };
    // The two paths mark a held button with different values, so the expected one travels with the
    // mode.
    for (const Path& p : {Path{"window", INPUT_ACCESS_WINDOWS, MOUSE_BUTTONDOWN}, Path{"device", INPUT_ACCESS_SHARED, 0x80}}) {
        SCOPED_TRACE(p.name);
        const bool window = p.mode == INPUT_ACCESS_WINDOWS;
        ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, p.mode), 1);
        read(); // acquires the device
        auto button = [&](int which, bool down) {
            if (window)
                MOUSE_windowupdate(5, 5, down ? (which == 1 ? MOUSE_LEFT : MOUSE_RIGHT) : 0, down);
            else
                plat::inject_mouse_button(which, down, false, 5, 5);
        };
        // A zeroed latch has learned nothing yet, so its first read only sets the baseline.
        MOUSELATCH latch{};
        auto latched = [&] { return *reinterpret_cast<MOUSESTATE*>(MOUSE_getlatchedstate(&latch)); };
        // The first read learns the counts: earlier clicks are not this reader's.
        button(1, true), button(1, false);
        EXPECT_EQ(latched().buttons[0], 0);
        EXPECT_EQ(latch.fresh, 0);

        button(2, true), button(2, false);
        EXPECT_EQ(read().buttons[1], 0);
        MOUSESTATE s = latched();
        EXPECT_EQ(s.buttons[1], p.down);
        EXPECT_EQ(s.buttons[0], 0);
        // Bit i of fresh belongs to buttons[i], so a press of button 2, at index 1, gives 2.
        EXPECT_EQ(latch.fresh, 2);
        EXPECT_EQ(latched().buttons[1], 0);
        EXPECT_EQ(latch.fresh, 0);

        // Held across reads: down, fresh only on the first.
        button(1, true);
        EXPECT_EQ(latched().buttons[0], p.down);
        EXPECT_EQ(latch.fresh, 1);
        EXPECT_EQ(latched().buttons[0], p.down);
        EXPECT_EQ(latch.fresh, 0);
        // The button is down at both reads, so its level alone can't reveal the second press; only
        // the fresh bit does.
        button(1, false), button(1, true);
        EXPECT_EQ(latched().buttons[0], p.down);
        EXPECT_EQ(latch.fresh, 1);
        button(1, false);
        EXPECT_EQ(latched().buttons[0], 0);

        // After a reset the next read learns the counts again.
        button(2, true), button(2, false);
        MOUSE_resetlatch(&latch);
        EXPECT_EQ(latched().buttons[1], 0);
        EXPECT_EQ(latch.fresh, 0);
    }
    // A new access mode starts the latch over: the window's clicks are not
    // the device's presses.
    MOUSELATCH latch{};
    MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_WINDOWS);
    // Learns the window's counts, so the click below would show as fresh if the latch survived the
    // mode change.
    MOUSE_getlatchedstate(&latch);
    MOUSE_windowupdate(5, 5, MOUSE_LEFT, 1), MOUSE_windowupdate(5, 5, 0, 0);
    MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_SHARED);
    MOUSE_getlatchedstate(&latch);
    EXPECT_EQ(latch.fresh, 0);
}

TEST_F(Mouse, DeviceModesReadMovement) {
    // Gives the later moves a known origin: going to (70, 40) is then +20 and -10.
    plat::inject_mouse_move(50, 50);
    ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_SHARED), 1);
    EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), INPUT_ACCESS_SHARED);
    MOUSE_setstate(INPUT_STATE_X, 630);
    MOUSE_setstate(INPUT_STATE_Y, 10);
    read(); // acquires
    plat::inject_mouse_move(70, 40);
    plat::inject_mouse_wheel(1, 70, 40);
    plat::inject_mouse_button(1, true, false, 70, 40);
    MOUSESTATE s = read();
    EXPECT_EQ(s.x, 640); // 630 + 20, clamped
    EXPECT_EQ(s.y, 0);   // 10 - 10
    EXPECT_EQ(s.z, 120);
    EXPECT_EQ(s.buttons[0], 0x80);

    MOUSE_setstate(INPUT_STATE_AXISMODE, INPUT_AXIS_RELATIVE);
    plat::inject_mouse_move(65, 47);
    s = read();
    // Relative values are differences since the last read, 65 - 70 and 47 - 40, and may fall below
    // the lower limit of 0. With no new notch, z drops to 0 instead of holding 120.
    EXPECT_EQ(s.x, -5);
    EXPECT_EQ(s.y, 7);
    EXPECT_EQ(s.z, 0);

    // Exclusive on the window as created, then back to the Windows cursor.
    EXPECT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_EXCLUSIVE), 1);
    g_cursor_moves.clear();
    EXPECT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_WINDOWS), 1);
    // Returning to Windows mode places the cursor exactly once.
    EXPECT_EQ(g_cursor_moves.size(), 1u);
}

TEST_F(Mouse, WithoutTheDevice) {
    MOUSE_release();
    EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ABOUT), 0);
    // Without the device the call still returns 1 and the mode is stored, although an error is
    // reported.
    EXPECT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_EXCLUSIVE), 1);
    EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), INPUT_ACCESS_EXCLUSIVE);
    EXPECT_EQ(aborts(),
              (std::vector<std::string>{
                  "MOUSE_getstate(INPUT_STATE_ABOUT) - Error initializing Direct Input\n",
                  "MOUSE_setstate(INPUT_STATE_ACCESSMODE) - Cannot change the access mode as Direct "
                  "Input was not initialized correctly\n"}));
    // The window mouse still answers.
    MOUSE_windowupdate(33, 44, MOUSE_LEFT, 1);
    // The mode is exclusive here, yet the read falls back to the window's values.
    MOUSESTATE s = read();
    EXPECT_EQ(s.x, 33);
    EXPECT_EQ(s.buttons[0], MOUSE_BUTTONDOWN);
}

TEST_F(Mouse, InvalidStatesAndHooks) {
    EXPECT_EQ(MOUSE_setstate(2, 0), 0);
    EXPECT_EQ(MOUSE_getstate(10), 0);
    EXPECT_EQ(aborts(),
              (std::vector<std::string>{"[MOUSE] - Invalid setstate\n", "[MOUSE] - Invalid getstate\n"}));

    // The first hook lowers a counter and the second raises it: -1, -2, then back to -1.
    EXPECT_EQ(MOUSE_hooks[0](), -1);
    EXPECT_EQ(MOUSE_hooks[0](), -2);
    EXPECT_EQ(MOUSE_hooks[1](), -1);
    EXPECT_EQ(MOUSE_hookcount(), -1);
    MOUSE_windowupdate(12, 34, MOUSE_RIGHT, 1);
    // Returns the buttons of the latest window update and makes its position available to
    // MOUSE_getreported.
    EXPECT_EQ(MOUSE_callreporthook(), MOUSE_RIGHT);
    int x, y, b;
    MOUSE_getreported(&x, &y, &b);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    EXPECT_EQ(b, MOUSE_RIGHT);
    MOUSE_movecursor(5, 6);
    // A moved cursor changes the reported position without a window update. Null skips a value the
    // caller doesn't want.
    MOUSE_getreported(&x, &y, nullptr);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
}

} // namespace

}  // namespace mouse_test
