// What the keyboard, mouse and input-device tests share: an active headless
// main window in the host link, the fake joystick backend, and a recorder in
// the abort hook.
#pragma once
#include "platform/dinput/dinput.h"
#include "platform/window/window.h"
#include "sys/abort/abort.h"
#include "sys/input/host.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace inputtest {

// Being inside an inline function, the static is one list for the whole program, whichever test
// source includes this header.
inline std::vector<std::string>& aborts() {
    static std::vector<std::string> v;
    return v;
}

// Formats as printf does into 512 bytes, so a longer message is stored cut to 511 characters. It
// returns normally, so the code that reported the failure runs on and its own result can be
// tested.
inline int record_abort(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    aborts().push_back(buf);
    return 0;
}

inline plat::Hwnd& main_window() {
    static plat::Hwnd h = nullptr;
    return h;
}

// Recursive, so a thread that already holds the lock can enter again without blocking on itself.
inline std::recursive_mutex& window_lock() {
    static std::recursive_mutex m;
    return m;
}

inline plat::LResult plain_proc(plat::Hwnd h, uint32_t m, plat::WParam w, plat::LParam l) {
    return plat::def_window_proc(h, m, w, l);
}

class Desk : public ::testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        aborts().clear();
        SYS_aborthook = record_abort;
        ASSERT_TRUE(plat::input_open(0x500));
        ASSERT_TRUE(plat::input_use_backend(plat::InputBackend::Fake));
        plat::fake_remove_all();
        plat::register_class("InputTestDesk", plain_proc, 0, 0);
        main_window() = plat::create_window(0, "InputTestDesk", "desk", plat::WS_POPUP | plat::WS_VISIBLE, 0,
                                            0, 640, 480);
        INPUT_bindhost();
        // Has to follow INPUT_bindhost, whose links it wipes. Members not set below stay null
        // until a test fills them in.
        INPUT_host = INPUTHOSTLINK{}; // each test says what it has
        INPUT_host.gethwnd = [] { return main_window(); };
        INPUT_host.getcreatedhwnd = [] { return main_window(); };
        // Nonzero takes the lock and zero gives it back, so calls must pair up on one thread.
        INPUT_host.lock = [](int enter) { enter ? window_lock().lock() : window_lock().unlock(); };
        INPUT_host.displaywidth = [] { return 640; };
        INPUT_host.displayheight = [] { return 480; };
    }
    void TearDown() override {
        int n = 0;
        const plat::KeyInfo* t = plat::key_table(&n);
        // Keys and buttons a test left down are let go here, and the messages this makes are
        // drained below, so the next test starts with nothing held and an empty queue.
        for (int i = 0; i < n; i++) plat::inject_key(t[i], false, false);
        for (int b = 1; b <= 3; b++) plat::inject_mouse_button(b, false, false, 0, 0);
        plat::Msg m;
        while (plat::peek_message(&m, nullptr, plat::PM_REMOVE)) {
        }
        plat::destroy_window(main_window());
        plat::unregister_class("InputTestDesk");
        main_window() = nullptr;
        plat::fake_remove_all();
        INPUT_host = INPUTHOSTLINK{};
        SYS_aborthook = SYS_abort;
    }
    // The lookup result is dereferenced at once, so the scancode must be one the platform's key
    // table knows.
    static void press(int sdl_scancode, bool down) {
        plat::inject_key(*plat::key_from_sdl(sdl_scancode), down, false);
    }
};

} // namespace inputtest
