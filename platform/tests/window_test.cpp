/*
 * Exercises the window layer: message queues, classes, procedures, keyboard and mouse input,
 * hooks, activation, desktop metrics, the single-instance lock and the SDL backend. Input is put
 * in through the inject functions, keybd_event or SDL events, travels through the owning thread's
 * queue, and is checked either as drained messages or in the log that recording_proc keeps. Key
 * state, toggles, the create result and the screen size are process-wide, so cases set what they
 * depend on first and drain leftovers before checking. The cases run headless until window_start
 * selects SDL, and window_stop returns to headless.
 */
#include "platform/error/error.h"
#include "platform/thread/thread.h"
#include "platform/window/instance.h"
#include "platform/window/sdl_side.h"
#include "platform/window/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace plat;

namespace {

// Guards g_log, because recording_proc runs on whichever thread owns the window, and one case
// gives a window to a second thread.
std::mutex g_log_m;
std::vector<Msg> g_log;
// The answer recording_proc gives to WM_CREATE: 0 lets the window be made and -1 refuses it. It is
// global, so a case that changes it must put 0 back before the next window is created.
std::atomic<int> g_create_result{0};

LResult recording_proc(Hwnd h, uint32_t m, WParam w, LParam l) {
    {
        // The lock covers only the push. std::mutex is not recursive, so holding it while the
        // default procedure runs would deadlock if that led to another message for this procedure
        // on the same thread.
        std::lock_guard lk(g_log_m);
        g_log.push_back(Msg{h, m, w, l, 0});
    }
    if (m == WM_CREATE) return g_create_result;
    return def_window_proc(h, m, w, l);
}

std::vector<Msg> take_log() {
    std::lock_guard lk(g_log_m);
    // Swapping with an empty vector returns the log and clears it under one lock, so a message
    // recorded meanwhile lands either in this result or in the next one.
    std::vector<Msg> v;
    v.swap(g_log);
    return v;
}

// A window of its own class for one test; destroyed at the end.
struct TestWindow {
    std::string cls;
    Hwnd h = nullptr;
    explicit TestWindow(const char* name, uint32_t style = WS_POPUP, Rect r = {0, 0, 320, 200}) : cls(name) {
        // The class takes the window's own name, so two TestWindows with different names share
        // nothing. Equal names register the class twice, and each destructor takes one
        // registration back.
        register_class(name, recording_proc, CS_OWNDC | CS_DBLCLKS, 0x7F00);
        // The rectangle holds edges while create_window wants a size: {100, 50, 420, 250} becomes
        // a 320 by 200 window at (100, 50).
        h = create_window(0, name, name, style, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    // The window goes before its class, since the last registration cannot be removed while a
    // window still uses it. The is_window check allows for a case that has already destroyed the
    // window.
    ~TestWindow() {
        if (is_window(h)) destroy_window(h);
        unregister_class(cls.c_str());
    }
};

// Everything queued for the calling thread, without waiting.
std::vector<Msg> drain() {
    std::vector<Msg> v;
    Msg m;
    while (peek_message(&m, nullptr, PM_REMOVE)) {
        // Paints are dispatched here and left out of the result, so the callers' message counts
        // are not upset by a window that happens to need drawing.
        if (m.message == WM_PAINT) {
            dispatch_message(&m);
            continue;
        }
        v.push_back(m);
        // WM_QUIT is kept as the last entry and ends the loop; whatever might be queued after it
        // stays for the next call.
        if (m.message == WM_QUIT) break;
    }
    return v;
}

// Clears keys left down by an earlier case, since a held Alt or Shift would change the messages
// and characters of the next. The releases can queue messages themselves, so callers that count
// messages drain afterwards.
void release_all_keys() {
    int n = 0;
    const KeyInfo* t = key_table(&n);
    // A negative state means that the high bit is set, that is, the key is down.
    for (int i = 0; i < n; i++)
        if (get_key_state(t[i].vk) < 0) inject_key(t[i], false, false);
}

// Brings a lock key to the wanted state by pressing it once, as the toggle flips on the press.
// When the low bit already matches, nothing is injected and no message is queued.
void set_toggle(uint8_t vk, bool on) {
    if (bool(get_key_state(vk) & 1) != on) {
        // Num Lock shares scan code 0x45 with Pause in the key table and is the extended one of
        // the two, hence the extra flag on both press and release.
        keybd_event(vk, 0, vk == VK_NUMLOCK ? KEYEVENTF_EXTENDEDKEY : 0);
        keybd_event(vk, 0, KEYEVENTF_KEYUP | (vk == VK_NUMLOCK ? KEYEVENTF_EXTENDEDKEY : 0));
    }
}

} // namespace

TEST(WindowQueue, PostedMessagesComeInOrderThenQuit) {
    TestWindow w("WQOrder");
    ASSERT_NE(w.h, nullptr);
    drain();
    EXPECT_TRUE(post_message(w.h, WM_USER + 1, 1, 2));
    EXPECT_TRUE(post_message(nullptr, WM_USER + 2, 3, 4)); // a thread message
    post_quit_message(7);
    // Posted after the quit on purpose: it must still be delivered ahead of it.
    EXPECT_TRUE(post_message(w.h, 0x466, 0, 0));
    Msg m;
    ASSERT_EQ(get_message(&m, nullptr), 1);
    EXPECT_EQ(m.message, WM_USER + 1u);
    EXPECT_EQ(m.hwnd, w.h);
    EXPECT_EQ(m.wparam, 1u);
    EXPECT_EQ(m.lparam, 2);
    ASSERT_EQ(get_message(&m, nullptr), 1);
    EXPECT_EQ(m.message, WM_USER + 2u);
    EXPECT_EQ(m.hwnd, nullptr);
    // The quit waits until the posted messages are drained.
    ASSERT_EQ(get_message(&m, nullptr), 1);
    EXPECT_EQ(m.message, 0x466u);
    // get_message answers 0 for WM_QUIT only, and the 7 given to post_quit_message arrives in
    // wparam.
    ASSERT_EQ(get_message(&m, nullptr), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wparam, 7u);
    // The quit is handed out once; after that the queue is plainly empty.
    EXPECT_FALSE(peek_message(&m, nullptr, PM_REMOVE));
}

TEST(WindowQueue, FilterAndPeekWithoutRemoving) {
    TestWindow a("WQFilterA"), b("WQFilterB");
    drain();
    post_message(a.h, WM_USER, 1, 0);
    post_message(b.h, WM_USER, 2, 0);
    Msg m;
    // Filtering by b skips the older message for a, and PM_NOREMOVE leaves b's in place, so the
    // get_message that follows returns the same one. The message for a is still there afterwards.
    ASSERT_TRUE(peek_message(&m, b.h, PM_NOREMOVE));
    EXPECT_EQ(m.wparam, 2u);
    ASSERT_EQ(get_message(&m, b.h), 1);
    EXPECT_EQ(m.wparam, 2u);
    ASSERT_EQ(get_message(&m, nullptr), 1);
    EXPECT_EQ(m.wparam, 1u);
    // A handle that names no window gives -1, which is neither a message nor a quit. Loops in this
    // layer must therefore test for greater than 0, not merely for non-zero.
    EXPECT_EQ(get_message(&m, reinterpret_cast<Hwnd>(uintptr_t(999999))), -1);
    EXPECT_FALSE(wait_message(&m, nullptr, 20));
    // A message for another window neither ends a filtered wait nor makes it last for ever.
    post_message(b.h, WM_USER, 3, 0);
    EXPECT_FALSE(wait_message(&m, a.h, 20));
    ASSERT_EQ(get_message(&m, b.h), 1);
    EXPECT_EQ(m.wparam, 3u);
}

TEST(WindowQueue, MovesMergeAndAFullQueueRefuses) {
    TestWindow w("WQFull");
    drain();
    // A move replaces the move directly before it in the queue: (1,1) and (2,2) leave only (2,2).
    // The WM_USER in between keeps (3,3) separate, because merging across it would change the
    // order, so three messages remain.
    post_message(w.h, WM_MOUSEMOVE, 0, point_lparam(1, 1));
    post_message(w.h, WM_MOUSEMOVE, 0, point_lparam(2, 2));
    post_message(w.h, WM_USER, 0, 0);
    post_message(w.h, WM_MOUSEMOVE, 0, point_lparam(3, 3));
    auto q = drain();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].lparam, point_lparam(2, 2));
    EXPECT_EQ(q[2].lparam, point_lparam(3, 3));
    // The bound of 20000 only stops the loop if the queue never refuses. The expected limit is
    // 10000 messages, after which posting fails with the quota error.
    int posted = 0;
    while (post_message(w.h, WM_USER, 0, 0) && posted < 20000) posted++;
    EXPECT_EQ(posted, 10000);
    EXPECT_EQ(get_last_error(), uint32_t(WERR_NOT_ENOUGH_QUOTA));
    EXPECT_EQ(drain().size(), 10000u);
    // A full queue is not a lasting state: draining it makes room for posts again.
    EXPECT_TRUE(post_message(w.h, WM_USER, 0, 0));
    drain();
}

TEST(WindowQueue, PostFromAnotherThreadWakesABlockedGet) {
    TestWindow w("WQWake");
    drain();
    std::thread t([&] {
        // The pause gives the main thread time to block in get_message first. If the post came
        // earlier the message would simply be waiting, so the result does not depend on the
        // timing.
        sleep_ms(30);
        post_message(w.h, WM_USER + 5, 0, 0);
    });
    Msg m;
    ASSERT_EQ(get_message(&m, nullptr), 1);
    EXPECT_EQ(m.message, WM_USER + 5u);
    t.join();
}

TEST(WindowQueue, WindowBelongsToItsThread) {
    register_class("WQThread", recording_proc, 0, 0);
    std::atomic<Hwnd> h{nullptr};
    // Steps the two threads through the case: 1 means the window exists, 2 lets the thread end.
    // The thread stays alive between the two so that the ownership checks act on a live window.
    std::atomic<int> stage{0};
    std::atomic<uint32_t> got{0};
    std::thread t([&] {
        h = create_window(0, "WQThread", "x", WS_POPUP, 0, 0, 10, 10);
        stage = 1;
        Msg m;
        while (get_message(&m, nullptr) > 0)
            if (m.message == WM_USER + 9) {
                got = m.message;
                break;
            }
        while (stage != 2) sleep_ms(1);
        // The thread ends without destroying: its window goes with it.
    });
    while (stage != 1) sleep_ms(1);
    Hwnd wh = h;
    EXPECT_NE(window_thread_id(wh), thread_current_id());
    // Only the owning thread may destroy a window; from here the call fails and the window stays
    // usable.
    EXPECT_FALSE(destroy_window(wh));
    EXPECT_EQ(get_last_error(), uint32_t(ERR_ACCESS_DENIED));
    EXPECT_EQ(send_message(wh, WM_USER, 0, 0), 0);
    ASSERT_TRUE(post_message(wh, WM_USER + 9, 0, 0));
    while (got == 0) sleep_ms(1);
    EXPECT_TRUE(drain().empty()); // nothing reached this thread's queue
    stage = 2;
    t.join();
    // The saved handle value must be recognised as stale once its thread is gone, both by
    // is_window and by post_message.
    EXPECT_FALSE(is_window(wh));
    EXPECT_FALSE(post_message(wh, WM_USER, 0, 0));
    // Works only because the thread's end took the window with it; a surviving window would keep
    // the class registered.
    EXPECT_TRUE(unregister_class("WQThread"));
}

TEST(WindowClass, UseCountsAndWindowsKeepTheClass) {
    EXPECT_EQ(class_use_count("WCUse"), 0);
    EXPECT_EQ(create_window(0, "WCUse", "", 0, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(get_last_error(), uint32_t(WERR_CLASS_DOES_NOT_EXIST));
    ASSERT_TRUE(register_class("WCUse", recording_proc, 0, 0));
    // Registering the same name again succeeds and raises a use count instead of failing.
    ASSERT_TRUE(register_class("WCUse", recording_proc, 0, 0));
    EXPECT_EQ(class_use_count("WCUse"), 2);
    Hwnd h = create_window(0, "WCUse", "", 0, 0, 0, 1, 1);
    ASSERT_NE(h, nullptr);
    // With two registrations the first removal just lowers the count, although a window exists.
    // The second would bring it to 0 and is refused until the window is destroyed, leaving the
    // count at 1.
    EXPECT_TRUE(unregister_class("WCUse"));
    EXPECT_EQ(class_use_count("WCUse"), 1);
    EXPECT_FALSE(unregister_class("WCUse"));
    EXPECT_EQ(get_last_error(), uint32_t(WERR_CLASS_HAS_WINDOWS));
    EXPECT_TRUE(destroy_window(h));
    EXPECT_TRUE(unregister_class("WCUse"));
    EXPECT_EQ(class_use_count("WCUse"), 0);
    // With the count at 0 the class no longer exists, so one more removal fails.
    EXPECT_FALSE(unregister_class("WCUse"));
}

TEST(WindowProc, CreateDestroyAndTheDefaultProcedure) {
    take_log();
    // Makes recording_proc refuse the creation; create_window must then return nullptr and still
    // send WM_DESTROY so that the procedure can undo its work.
    g_create_result = -1;
    register_class("WPProc", recording_proc, 0, 0);
    EXPECT_EQ(create_window(0, "WPProc", "", 0, 0, 0, 1, 1), nullptr);
    auto log = take_log();
    ASSERT_EQ(log.size(), 2u); // WM_CREATE refused, then WM_DESTROY
    EXPECT_EQ(log[0].message, WM_CREATE);
    EXPECT_EQ(log[1].message, WM_DESTROY);
    g_create_result = 0;

    Hwnd h = create_window(0, "WPProc", "caption", 0, 0, 0, 1, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(find_window("WPProc", "caption"), h);
    // Throws away what creating the window logged and queued, so the checks below see only their
    // own messages.
    take_log();
    drain();
    // Closing is the program's business: the default procedure never destroys.
    EXPECT_EQ(def_window_proc(h, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(is_window(h));
    // SC_CLOSE is turned into a posted WM_CLOSE, which is why it is looked for in the queue and
    // not in the procedure's log.
    def_window_proc(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    auto q = drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].message, WM_CLOSE);
    // The default answer to a power broadcast is 1, unlike the 0 given for WM_CLOSE above.
    EXPECT_EQ(def_window_proc(h, WM_POWERBROADCAST, 0, 0), 1);

    // Dispatch reaches the class procedure.
    Msg m{h, WM_USER + 3, 5, 6, 0};
    dispatch_message(&m);
    log = take_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, WM_USER + 3u);

    // Left in the queue so that destroying the window has something to throw away. The log then
    // shows WM_DESTROY alone, since the WM_USER never reached the procedure.
    post_message(h, WM_USER, 0, 0);
    EXPECT_TRUE(destroy_window(h));
    log = take_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, WM_DESTROY);
    EXPECT_TRUE(drain().empty()); // its queued messages went with it
    // Destroying twice is an invalid-handle error, not the access error given to a foreign thread.
    EXPECT_FALSE(destroy_window(h));
    EXPECT_EQ(get_last_error(), uint32_t(WERR_INVALID_WINDOW_HANDLE));
    unregister_class("WPProc");
}

TEST(WindowProc, PaintComesWhenTheQueueIsEmpty) {
    TestWindow w("WPPaint");
    show_window(w.h, SW_SHOW);
    Msg m;
    std::vector<uint32_t> seen;
    // The window already needs painting when this is posted, yet the posted message must come
    // first: a paint is produced only when nothing else is waiting.
    post_message(w.h, WM_USER, 0, 0);
    while (peek_message(&m, nullptr, PM_REMOVE)) {
        seen.push_back(m.message);
        dispatch_message(&m);
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), WM_PAINT);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_PAINT), 1);
    // Once for each invalidation, even when the pump does not dispatch it.
    EXPECT_TRUE(invalidate_window(w.h));
    // Looking without removing leaves the paint pending, and the removing call then uses it up. No
    // dispatch happens in between, so the third look finds nothing.
    ASSERT_TRUE(peek_message(&m, nullptr, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    ASSERT_TRUE(peek_message(&m, nullptr, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    EXPECT_FALSE(peek_message(&m, nullptr, PM_REMOVE));
}

TEST(WindowInput, KeyMessagesCarryTheirBits) {
    release_all_keys();
    // With Num Lock off, keypad 8 acts as the Up arrow, which two rows below rely on.
    set_toggle(VK_NUMLOCK, false);
    TestWindow w("WIKeys", WS_POPUP | WS_VISIBLE);
    drain();
    struct Case {
        int sdl;
        bool down, repeat;
        uint32_t message;
        WParam vk;
        // The scan code sits in bits 16 to 23, with bit 24 for an extended key, 29 for Alt held,
        // 30 for previously down and 31 for a release. So 0x01480001 is the Up arrow, scan 0x48
        // with bit 24, and keypad 8 is the same without it. Releasing Alt gives 0xC0380001: bit 29
        // is clear because Alt is no longer down.
        uint32_t lparam;
    };
    // SDL scancodes: A 4, Up 82, LAlt 226, Tab 43, F10 67, keypad 8 96, RCtrl 228.
    const Case cases[] = {
        {4, true, false, WM_KEYDOWN, 'A', 0x001E0001},
        {4, true, true, WM_KEYDOWN, 'A', 0x401E0001},
        {4, false, false, WM_KEYUP, 'A', 0xC01E0001},
        {82, true, false, WM_KEYDOWN, VK_UP, 0x01480001},
        {82, false, false, WM_KEYUP, VK_UP, 0xC1480001},
        {226, true, false, WM_SYSKEYDOWN, VK_MENU, 0x20380001},
        {43, true, false, WM_SYSKEYDOWN, VK_TAB, 0x200F0001},
        {43, false, false, WM_SYSKEYUP, VK_TAB, 0xE00F0001},
        {226, false, false, WM_SYSKEYUP, VK_MENU, 0xC0380001},
        {67, true, false, WM_SYSKEYDOWN, 0x79, 0x00440001},
        {67, false, false, WM_SYSKEYUP, 0x79, 0xC0440001},
        {96, true, false, WM_KEYDOWN, VK_UP, 0x00480001}, // keypad 8 with Num Lock off
        {96, false, false, WM_KEYUP, VK_UP, 0xC0480001},
        {228, true, false, WM_KEYDOWN, VK_CONTROL, 0x011D0001},
        {228, false, false, WM_KEYUP, VK_CONTROL, 0xC11D0001},
    };
    // The rows are one sequence, not independent cases. The Alt press in the sixth row is what
    // makes the two Tab rows system keys, and the second row needs A still held for its
    // previous-state bit. F10 is a system key without Alt.
    for (const Case& c : cases) {
        const KeyInfo* k = key_from_sdl(c.sdl);
        ASSERT_NE(k, nullptr) << c.sdl;
        ASSERT_TRUE(inject_key(*k, c.down, c.repeat));
        Msg m;
        ASSERT_TRUE(peek_message(&m, nullptr, PM_REMOVE));
        EXPECT_EQ(m.message, c.message) << c.sdl;
        EXPECT_EQ(m.wparam, c.vk) << c.sdl;
        // Only the low 32 bits are compared, so that a release, whose bit 31 is set, matches
        // whether or not the wider type extended the sign.
        EXPECT_EQ(uint32_t(m.lparam), c.lparam) << std::hex << c.sdl;
    }
    // The lock key's own messages are drained before keypad 8 is tried, as the next peek expects
    // the digit key first.
    set_toggle(VK_NUMLOCK, true);
    drain();
    inject_key(*key_from_sdl(96), true, false);
    Msg m;
    ASSERT_TRUE(peek_message(&m, nullptr, PM_REMOVE));
    EXPECT_EQ(m.wparam, 0x68u); // numpad 8
    inject_key(*key_from_sdl(96), false, false);
    set_toggle(VK_NUMLOCK, false);
    drain();
}

TEST(WindowInput, MouseMessages) {
    release_all_keys();
    // The origin (100, 50) is deliberately not zero, so that client and screen coordinates cannot
    // be confused in the results.
    TestWindow w("WIMouse", WS_POPUP | WS_VISIBLE, Rect{100, 50, 420, 250});
    drain();
    inject_mouse_move(10, 20);
    inject_mouse_button(1, true, false, 11, 21);
    inject_mouse_button(2, true, false, 11, 21);
    inject_mouse_button(1, false, false, 11, 21);
    inject_mouse_button(2, false, false, 11, 21);
    // The third argument marks the press as the second of a double click; the class asks for
    // CS_DBLCLKS and so gets WM_LBUTTONDBLCLK instead of a plain press.
    inject_mouse_button(1, true, true, 12, 22);
    inject_mouse_button(3, true, false, 1, 2);
    inject_mouse_button(3, false, false, 1, 2);
    inject_mouse_wheel(2, 5, 6);
    inject_mouse_wheel(-1, 5, 6);
    auto q = drain();
    struct Want {
        uint32_t message;
        WParam wparam;
        uint32_t lparam;
    };
    // The position packs y above x: (10, 20) gives 0x0014000A. The button mask describes the state
    // after the event, so a press includes its own button and a release does not. The wheel
    // position is moved to the screen: (5, 6) plus (100, 50) is (105, 56), or 0x00380069.
    const Want want[] = {
        {WM_MOUSEMOVE, 0, 0x0014000A},
        {WM_LBUTTONDOWN, MK_LBUTTON, 0x0015000B},
        {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 0x0015000B},
        {WM_LBUTTONUP, MK_RBUTTON, 0x0015000B},
        {WM_RBUTTONUP, 0, 0x0015000B},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, 0x0016000C},
        {WM_MBUTTONDOWN, MK_LBUTTON | MK_MBUTTON, 0x00020001},
        {WM_MBUTTONUP, MK_LBUTTON, 0x00020001},
        {WM_MOUSEWHEEL, (240u << 16) | MK_LBUTTON, 0x00380069}, // screen co-ordinates
        {WM_MOUSEWHEEL, (0xFF88u << 16) | MK_LBUTTON, 0x00380069},
    };
    ASSERT_EQ(q.size(), std::size(want));
    for (size_t i = 0; i < q.size(); i++) {
        EXPECT_EQ(q[i].message, want[i].message) << i;
        EXPECT_EQ(q[i].wparam, want[i].wparam) << i;
        EXPECT_EQ(uint32_t(q[i].lparam), want[i].lparam) << i;
    }
    // One notch counts 120, so two forward give 240 and one back gives -120, stored as 0xFF88 in
    // the upper word.
    EXPECT_EQ(int16_t(q[9].wparam >> 16), -120);
    Point p;
    get_cursor_pos(&p);
    // The cursor stands at the last button event, (1, 2) in the client area plus the window's
    // (100, 50). The later wheel events at (5, 6) did not move it.
    EXPECT_EQ(p.x, 101);
    EXPECT_EQ(p.y, 52);
    // The double click left the left button down; without this release later mouse messages would
    // still carry MK_LBUTTON.
    inject_mouse_button(1, false, false, 0, 0);
}

// A window thread that handles each message slowly: the wait returns only
// once the injected press, move and release have all been handled, so that
// a caller moving a manual clock on cannot get ahead of them. On the
// window's own thread it returns at once; a thread that stops taking its
// messages makes it give up after its time.
std::atomic<int> g_slow_handled{0};
LResult slow_proc(Hwnd h, uint32_t m, WParam w, LParam l) {
    // Counts after the sleep, not before, so a count of 3 shows that the three inputs were worked
    // through and not merely taken from the queue.
    if (m == WM_LBUTTONDOWN || m == WM_MOUSEMOVE || m == WM_LBUTTONUP) {
        sleep_ms(20);
        ++g_slow_handled;
    }
    return def_window_proc(h, m, w, l);
}

TEST(WindowInput, TheWaitEndsWhenTheWindowThreadHasHandledTheInput) {
    release_all_keys();
    ASSERT_TRUE(register_class("WISlow", slow_proc, 0, 0));
    std::atomic<Hwnd> h{nullptr};
    // Stage 1 says the window is ready, 2 that the thread has stopped taking messages, and 3 lets
    // it end. Between 2 and 3 the window still exists, which gives the second wait something that
    // never gets handled.
    std::atomic<int> stage{0};
    std::thread t([&] {
        h = create_window(0, "WISlow", "x", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        EXPECT_TRUE(wait_input_handled(1000)); // its own thread: no wait
        stage = 1;
        Msg m;
        while (get_message(&m, nullptr) > 0 && m.message != WM_USER) dispatch_message(&m);
        stage = 2;
        while (stage != 3) sleep_ms(1);
    });
    while (stage == 0) sleep_ms(1);
    g_slow_handled = 0;
    inject_mouse_button(1, true, false, 5, 5);
    inject_mouse_move(6, 6);
    inject_mouse_button(1, false, false, 6, 6);
    // Three handlers of 20 ms each need about 60 ms, well inside the 5 seconds, so a true result
    // means the input was finished and not that time ran out.
    EXPECT_TRUE(wait_input_handled(5000));
    EXPECT_EQ(g_slow_handled, 3);
    // The thread stops taking messages: the wait gives up.
    post_message(h, WM_USER, 0, 0);
    while (stage != 2) sleep_ms(1);
    // The thread left its message loop on WM_USER, so this move stays queued and the 50 ms wait
    // must return false.
    inject_mouse_move(7, 7);
    EXPECT_FALSE(wait_input_handled(50));
    stage = 3;
    t.join();
    EXPECT_TRUE(unregister_class("WISlow"));
}

TEST(WindowInput, TranslateMakesCharacters) {
    release_all_keys();
    set_toggle(VK_CAPITAL, false);
    set_toggle(VK_NUMLOCK, true);
    const KeyInfo& lshift = *key_from_sdl(225);
    const KeyInfo& rshift = *key_from_sdl(229);
    const KeyInfo& lctrl = *key_from_sdl(224);
    struct Case {
        uint8_t vk;
        bool shift, caps, ctrl;
        // The expected character code; 0 means that the key gives no character.
        int want;
    };
    // Caps Lock affects letters only, so 1 stays 1, and Shift undoes it: A with both gives a small
    // a. Ctrl turns letters into their place in the alphabet, 1 for A and 26 for Z, and the OEM_4
    // key into 27. Tab is 9 alone but nothing with Ctrl.
    const Case cases[] = {
        {'A', false, false, false, 'a'},      {'A', true, false, false, 'A'},
        {'A', false, true, false, 'A'},       {'A', true, true, false, 'a'},
        {'A', false, false, true, 1},         {'Z', false, false, true, 26},
        {'1', false, false, false, '1'},      {'1', true, false, false, '!'},
        {'1', false, true, false, '1'},       {VK_OEM_MINUS, true, false, false, '_'},
        {VK_OEM_2, false, false, false, '/'}, {VK_RETURN, false, false, false, 13},
        {VK_ESCAPE, false, false, false, 27}, {VK_BACK, false, false, false, 8},
        {VK_TAB, false, false, false, 9},     {VK_SPACE, true, false, false, ' '},
        {VK_OEM_4, false, false, true, 27},   {0x67, false, false, false, '7'},
        {VK_F1, false, false, false, 0},      {VK_UP, false, false, false, 0},
        {VK_TAB, false, false, true, 0},
    };
    for (const Case& c : cases) {
        // key_to_char takes no modifiers and reads the current key state, so Shift and Ctrl must
        // really be held during the call. The Space row uses the right Shift, which brings both
        // sides into play.
        if (c.shift) inject_key(c.vk == VK_SPACE ? rshift : lshift, true, false);
        if (c.ctrl) inject_key(lctrl, true, false);
        set_toggle(VK_CAPITAL, c.caps);
        EXPECT_EQ(key_to_char(c.vk, false), c.want) << int(c.vk) << c.shift << c.caps << c.ctrl;
        // Runs after every row, because a Shift, Ctrl or Caps Lock left on would change the next
        // expected character.
        release_all_keys();
        set_toggle(VK_CAPITAL, false);
    }
    // The character is queued ahead of what is already waiting.
    TestWindow w("WITranslate");
    drain();
    post_message(w.h, WM_USER, 0, 0);
    // Handmade messages, so Q is never really pressed. The modifiers were cleared by the loop
    // above, which is why the character comes out as a small q.
    Msg down{w.h, WM_KEYDOWN, 'Q', LParam(0x00100001), 0};
    EXPECT_TRUE(translate_message(&down));
    Msg sys{w.h, WM_SYSKEYDOWN, 'Q', LParam(0x20100001), 0};
    EXPECT_TRUE(translate_message(&sys));
    Msg f1{w.h, WM_KEYDOWN, VK_F1, LParam(0x003B0001), 0};
    EXPECT_FALSE(translate_message(&f1));
    Msg up{w.h, WM_KEYUP, 'Q', LParam(0xC0100001), 0};
    EXPECT_FALSE(translate_message(&up));
    auto q = drain();
    ASSERT_EQ(q.size(), 3u);
    // Each character goes to the front of the queue, so the one translated last comes out first:
    // WM_SYSCHAR, then WM_CHAR, then the WM_USER that was posted before both. A failed translation
    // queues nothing, hence three in total.
    EXPECT_EQ(q[0].message, WM_SYSCHAR);
    EXPECT_EQ(q[1].message, WM_CHAR);
    EXPECT_EQ(q[1].wparam, WParam('q'));
    // The character message keeps the lparam of the key press it came from.
    EXPECT_EQ(q[1].lparam, LParam(0x00100001));
    EXPECT_EQ(q[2].message, WM_USER);
}

TEST(WindowInput, LockKeysToggleOnThePress) {
    release_all_keys();
    set_toggle(VK_SCROLL, false);
    EXPECT_EQ(get_key_state(VK_SCROLL), 0);
    keybd_event(VK_SCROLL, 0x46, 0);
    // The high bit says down and the low bit says toggled on, so the first press gives 0x8001. The
    // async query reports only the down bit.
    EXPECT_EQ(uint16_t(get_key_state(VK_SCROLL)), 0x8001u);
    EXPECT_EQ(uint16_t(get_async_key_state(VK_SCROLL)), 0x8000u);
    keybd_event(VK_SCROLL, 0x46, KEYEVENTF_KEYUP);
    // The release clears the down bit and keeps the toggle; the second press below flips it back,
    // ending at 0.
    EXPECT_EQ(get_key_state(VK_SCROLL), 1);
    keybd_event(VK_SCROLL, 0x46, 0);
    keybd_event(VK_SCROLL, 0x46, KEYEVENTF_KEYUP);
    EXPECT_EQ(get_key_state(VK_SCROLL), 0);
    // Either shift keeps the neutral shift down.
    inject_key(*key_from_sdl(225), true, false);
    inject_key(*key_from_sdl(229), true, false);
    // With both shifts down, releasing the right one must clear VK_RSHIFT alone. VK_SHIFT goes up
    // only when the left one is released too.
    inject_key(*key_from_sdl(229), false, false);
    EXPECT_LT(get_key_state(VK_SHIFT), 0);
    EXPECT_LT(get_key_state(VK_LSHIFT), 0);
    EXPECT_EQ(get_key_state(VK_RSHIFT), 0);
    inject_key(*key_from_sdl(225), false, false);
    EXPECT_EQ(get_key_state(VK_SHIFT), 0);
}

namespace {
std::atomic<int> g_ll_calls{0}, g_plain_calls{0};
std::atomic<uint32_t> g_hook_thread{0};
// A plain struct without a lock: the hook runs on the thread that takes the messages, which here
// is also the thread that reads it.
KbdLLHook g_last_ll;
Hhook g_ll_hook, g_plain_hook;

// Swallows Tab while Alt is held, like a program that keeps Alt+Tab to itself.
LResult ll_hook(int code, WParam w, LParam l) {
    g_ll_calls++;
    g_hook_thread = thread_current_id();
    auto* k = reinterpret_cast<const KbdLLHook*>(l);
    // Copied out because the case examines the fields after the hook has returned.
    g_last_ll = *k;
    // Returning 1 without passing the event on is what swallows the key; the other path hands it
    // to the next hook and returns that hook's answer.
    if (code == HC_ACTION && k->vk == VK_TAB && (k->flags & LLKHF_ALTDOWN)) return 1;
    return call_next_hook(g_ll_hook, code, w, l);
}

LResult plain_hook(int code, WParam w, LParam l) {
    g_plain_calls++;
    // For this hook type wparam is the virtual key itself, not a pointer in lparam as for the
    // low-level hook. Print Screen is swallowed in the same way, by not calling on.
    if (code == HC_ACTION && w == VK_SNAPSHOT) return 1;
    return call_next_hook(g_plain_hook, code, w, l);
}
} // namespace

TEST(WindowHooks, HooksRunOnTheWindowThreadAndSwallow) {
    release_all_keys();
    TestWindow w("WHHooks", WS_POPUP | WS_VISIBLE);
    drain();
    g_ll_hook = set_windows_hook(WH_KEYBOARD_LL, ll_hook);
    g_plain_hook = set_windows_hook(WH_KEYBOARD, plain_hook);
    ASSERT_NE(g_ll_hook, nullptr);
    ASSERT_NE(g_plain_hook, nullptr);
    const KeyInfo& alt = *key_from_sdl(226);
    const KeyInfo& tab = *key_from_sdl(43);
    const KeyInfo& prt = *key_from_sdl(70);
    const KeyInfo& a = *key_from_sdl(4);

    // Injected from another thread (as the UI thread does); hooks run here.
    std::thread t([&] {
        inject_key(alt, true, false);
        inject_key(tab, true, false);
        inject_key(tab, false, false);
        inject_key(alt, false, false);
        inject_key(prt, true, false);
        inject_key(a, true, false);
        inject_key(a, false, false);
    });
    t.join();
    // Set to 0 after the join, when the seven events are already injected. The count still reaches
    // 7, which shows that the hooks run while this thread drains its queue and not inside
    // inject_key.
    g_ll_calls = 0;
    auto q = drain();
    std::vector<std::pair<uint32_t, WParam>> got;
    for (const Msg& m : q) got.emplace_back(m.message, m.wparam);
    // Both Tab events fall to ll_hook because Alt is held, and Print Screen falls to plain_hook.
    // Of the seven injected events only the Alt pair and the A pair are left.
    std::vector<std::pair<uint32_t, WParam>> want = {
        {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}, {WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}};
    EXPECT_EQ(got, want);
    // The low-level hook sees every injected event, including those that are then swallowed.
    EXPECT_EQ(g_ll_calls, 7);
    EXPECT_EQ(g_hook_thread, thread_current_id());
    EXPECT_EQ(g_last_ll.vk, uint32_t('A'));
    EXPECT_EQ(g_last_ll.flags, LLKHF_UP);
    EXPECT_EQ(g_last_ll.scan, 0x1Eu);

    // Without the hooks the keys reach the window.
    EXPECT_TRUE(unhook_windows_hook(g_ll_hook));
    EXPECT_TRUE(unhook_windows_hook(g_plain_hook));
    // A hook can be removed once; its old handle is refused after that.
    EXPECT_FALSE(unhook_windows_hook(g_plain_hook));
    inject_key(alt, true, false);
    inject_key(tab, true, false);
    inject_key(tab, false, false);
    inject_key(alt, false, false);
    EXPECT_EQ(drain().size(), 4u);
}

TEST(WindowHooks, ChainPassesToOlderHooks) {
    static std::atomic<int> older{0};
    older = 0;
    Hhook first = set_windows_hook(WH_KEYBOARD, [](int, WParam, LParam) -> LResult {
        older++;
        return 1;
    });
    // Static because the lambda below has no capture, yet needs its own hook handle to pass events
    // on.
    static Hhook second;
    second = set_windows_hook(
        WH_KEYBOARD, [](int c, WParam w, LParam l) -> LResult { return call_next_hook(second, c, w, l); });
    // Starting from the newer hook, the chain moves to the older one, so the answer 1 comes from
    // there. New hooks are placed in front of existing ones.
    EXPECT_EQ(call_next_hook(second, HC_ACTION, 'A', 0), 1);
    EXPECT_EQ(older, 1);
    EXPECT_EQ(call_next_hook(first, HC_ACTION, 'A', 0), 0); // end of the chain
    TestWindow w("WHChain", WS_POPUP | WS_VISIBLE);
    drain();
    inject_key(*key_from_sdl(4), true, false);
    // The newer hook passes the press on and the older one swallows it, so nothing reaches the
    // window and the count rises to 2.
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(older, 2);
    unhook_windows_hook(second);
    unhook_windows_hook(first);
    inject_key(*key_from_sdl(4), false, false);
    // With both hooks gone the release comes through, even though its press was swallowed.
    EXPECT_EQ(drain().size(), 1u);
    // A hook type that the layer does not offer gives a null handle.
    EXPECT_EQ(set_windows_hook(99, nullptr), nullptr);
}

TEST(WindowActivation, MinimiseRestoreAndSwitching) {
    // Neither window has WS_VISIBLE, so creating them activates nothing and the first SW_SHOW has
    // a real change to report.
    TestWindow a("WAA"), b("WAB");
    drain();
    show_window(a.h, SW_SHOW);
    auto q = drain();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].message, WM_ACTIVATEAPP);
    EXPECT_EQ(q[0].wparam, 1u);
    EXPECT_EQ(q[1].message, WM_ACTIVATE);
    EXPECT_EQ(q[1].wparam, WA_ACTIVE);
    EXPECT_EQ(get_foreground_window(), a.h);

    // Being told twice changes nothing.
    inject_activation(a.h, true, false);
    // Activating the window that is already active queues nothing, so repeated focus reports are
    // harmless to the program.
    EXPECT_TRUE(drain().empty());

    show_window(a.h, SW_MINIMIZE);
    q = drain();
    ASSERT_EQ(q.size(), 3u);
    // The order is fixed: the size change first, then the window's deactivation, then the
    // application's. Bit 0x10000 in the WM_ACTIVATE wparam says that the window is minimised.
    EXPECT_EQ(q[0].message, WM_SIZE);
    EXPECT_EQ(q[0].wparam, SIZE_MINIMIZED);
    EXPECT_EQ(q[1].message, WM_ACTIVATE);
    EXPECT_EQ(q[1].wparam, WA_INACTIVE | 0x10000u);
    EXPECT_EQ(q[2].message, WM_ACTIVATEAPP);
    EXPECT_EQ(q[2].wparam, 0u);
    EXPECT_TRUE(is_minimised(a.h));

    // Goes through recording_proc to the default procedure, which performs the restore; the
    // resulting messages are found in the queue.
    Msg m{a.h, WM_SYSCOMMAND, SC_RESTORE, 0, 0};
    dispatch_message(&m);
    q = drain();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].message, WM_SIZE);
    // Restoring reports the size from before the minimise, 320 by 200. Activation now runs the
    // other way round, with WM_ACTIVATE last.
    EXPECT_EQ(q[0].lparam, point_lparam(320, 200));
    EXPECT_EQ(q[2].message, WM_ACTIVATE);
    EXPECT_FALSE(is_minimised(a.h));

    // Activating another window deactivates the first.
    set_foreground_window(b.h);
    q = drain();
    // The window losing the foreground gets its two messages before the one gaining it gets its
    // own two.
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].hwnd, a.h);
    EXPECT_EQ(q[0].wparam, WA_INACTIVE);
    EXPECT_EQ(q[2].hwnd, b.h);
    EXPECT_EQ(get_foreground_window(), b.h);

    // The close box comes as SC_CLOSE.
    inject_close(b.h);
    q = drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(q[0].wparam, SC_CLOSE);
}

TEST(WindowDesktop, PlacementOnAnInjectedDesktop) {
    headless_set_screen(2560, 1024);
    // The work area is 40 pixels shorter than the screen, so the two queries cannot be mixed up
    // unnoticed.
    headless_set_work_area(Rect{0, 0, 2560, 984});
    EXPECT_EQ(get_system_metrics(SM_CXSCREEN), 2560);
    EXPECT_EQ(get_system_metrics(SM_CYSCREEN), 1024);
    Rect work;
    ASSERT_TRUE(get_work_area(&work));
    EXPECT_EQ(work.bottom, 984);

    // Starts far off the desktop at its final size: -7552 minus -8192 is 640, and -7712 minus
    // -8192 is 480.
    TestWindow w("WDPlace", WS_VISIBLE | WS_CAPTION | WS_SYSMENU, Rect{-8192, -8192, -7552, -7712});
    Rect r{0, 0, 640, 480};
    ASSERT_TRUE(adjust_window_rect_ex(&r, get_window_style(w.h), false, get_window_ex_style(w.h)));
    drain();
    // Centred on the left half of a double-wide desktop.
    int x = (2560 / 2 - 640) / 2, y = (1024 - 480) / 2;
    // Halving 2560 leaves 1280, and 1280 less 640 halved gives x 320; 1024 less 480 halved gives y
    // 272.
    ASSERT_TRUE(set_window_pos(w.h, x, y, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE));
    auto q = drain();
    ASSERT_EQ(q.size(), 1u); // moved only: the size is what it was
    EXPECT_EQ(q[0].message, WM_MOVE);
    EXPECT_EQ(q[0].lparam, point_lparam(320, 272));
    Point p{0, 0};
    ASSERT_TRUE(client_to_screen(w.h, &p));
    // The client area starts exactly at the window position, so headless windows have no frame
    // offset even with a caption style.
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 272);
    ASSERT_TRUE(screen_to_client(w.h, &p));
    EXPECT_EQ(p.x, 0);
    Rect c;
    ASSERT_TRUE(get_client_rect(w.h, &c));
    EXPECT_EQ(c.right, 640);
    EXPECT_EQ(c.bottom, 480);
    // SWP_NOMOVE makes the zeros for x and y count for nothing. The left edge stays at 320 and the
    // right one becomes 320 plus 800, or 1120.
    set_window_pos(w.h, 0, 0, 800, 600, SWP_NOMOVE);
    q = drain();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q[0].message, WM_SIZE);
    EXPECT_EQ(q[0].lparam, point_lparam(800, 600));
    Rect wr;
    get_window_rect(w.h, &wr);
    EXPECT_EQ(wr.left, 320);
    EXPECT_EQ(wr.right, 1120);
}

TEST(WindowDesktop, CursorScreenSaverAndModes) {
    EXPECT_TRUE(cursor_visible());
    // Showing and hiding count rather than switch: the counter starts at 0 and the cursor is
    // visible while it is not negative. Two hides therefore need two shows.
    EXPECT_EQ(show_cursor(false), -1);
    EXPECT_EQ(show_cursor(false), -2);
    EXPECT_FALSE(cursor_visible());
    EXPECT_EQ(show_cursor(true), -1);
    EXPECT_EQ(show_cursor(true), 0);
    EXPECT_TRUE(cursor_visible());
    TestWindow w("WDCursor", WS_POPUP | WS_VISIBLE, Rect{10, 20, 110, 120});
    // Setting no cursor hides it without touching the show counter, so a mouse move over the
    // window is enough to bring it back.
    set_cursor(nullptr);
    EXPECT_FALSE(cursor_visible());
    inject_mouse_move(1, 1); // the class cursor comes back with the mouse
    EXPECT_TRUE(cursor_visible());
    EXPECT_TRUE(set_cursor_pos(50, 60));
    Point p;
    get_cursor_pos(&p);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 60);

    EXPECT_TRUE(get_screensaver_active());
    set_screensaver_active(false);
    set_poweroff_active(false);
    EXPECT_FALSE(get_screensaver_active());
    EXPECT_FALSE(get_poweroff_active());
    // Both settings are process-wide and are put back for the cases that follow.
    set_screensaver_active(true);
    set_poweroff_active(true);

    DisplayMode modes[16];
    int n = list_display_modes(modes, 16);
    ASSERT_GE(n, 2);
    bool has640 = false;
    for (int i = 0; i < n; i++)
        has640 |= modes[i].width == 640 && modes[i].height == 480 && modes[i].bpp == 16;
    EXPECT_TRUE(has640);
    headless_set_screen(1024, 768);
    TestWindow full("WDFull", WS_POPUP | WS_VISIBLE, Rect{0, 0, 1024, 768});
    // A mode outside the list is refused with an error instead of being rounded to the nearest
    // one.
    EXPECT_FALSE(set_display_mode(641, 480, 16));
    EXPECT_EQ(get_last_error(), uint32_t(ERR_NOT_SUPPORTED));
    ASSERT_TRUE(set_display_mode(640, 480, 16));
    EXPECT_EQ(get_system_metrics(SM_CXSCREEN), 640);
    Rect r;
    get_window_rect(full.h, &r);
    EXPECT_EQ(r.right, 640); // full-screen windows follow the mode
    EXPECT_EQ(r.bottom, 480);
    get_window_rect(w.h, &r);
    // This window does not cover the screen, so the mode change leaves its right edge at 110.
    EXPECT_EQ(r.right, 110);
}

TEST(WindowDesktop, PresentKeepsTheFrame) {
    TestWindow w("WDPresent", WS_POPUP | WS_VISIBLE);
    // Each row is four pixels and one of padding, 10 bytes; the last row needs no padding, which
    // makes 4 times 3 plus 2 values.
    uint16_t px[4 * 3 + 2]; // pitch of 10 bytes for 4 pixels
    for (int i = 0; i < 14; i++) px[i] = uint16_t(0xF800 + i);
    ASSERT_TRUE(present_frame(w.h, px, 4, 3, 10, 16));
    int fw, fh, bpp;
    uint16_t out[12] = {};
    ASSERT_TRUE(last_frame(&fw, &fh, &bpp, out, sizeof out));
    EXPECT_EQ(fw, 4);
    EXPECT_EQ(fh, 3);
    EXPECT_EQ(bpp, 16);
    // The pixels are numbered from 0xF800, so the fourth of row 0 is 0xF803. 0xF804 is the
    // padding, and row 1 therefore starts with 0xF805.
    EXPECT_EQ(out[3], 0xF803);
    EXPECT_EQ(out[4], 0xF805); // rows packed, the pitch's padding left out
    // Four 16-bit pixels need 8 bytes, so a pitch of 6 is refused. The next call has room enough
    // with 16 bytes and fails for its depth of 24.
    EXPECT_FALSE(present_frame(w.h, px, 4, 3, 6, 16));
    EXPECT_FALSE(present_frame(w.h, px, 4, 3, 16, 24));
    // A row too long to count in an int is no small row.
    EXPECT_FALSE(present_frame(w.h, px, 0x40000000, 1, 16, 32));
    // At 2 bytes a pixel this row is 2 to the power of 31 bytes, just past the largest int. At 4
    // bytes it would be 2 to the power of 32, which is 0 in 32 bits and would pass a simple
    // comparison with the pitch.
    EXPECT_FALSE(present_frame(w.h, px, 0x40000000, 1, 16, 16));
    EXPECT_FALSE(present_frame(nullptr, px, 4, 3, 16, 16));
}

TEST(WindowKeys, TableIsConsistent) {
    int n = 0;
    const KeyInfo* t = key_table(&n);
    ASSERT_GT(n, 100);
    bool seen[256] = {};
    for (int i = 0; i < n; i++) {
        // A state index belongs to one key only; two entries sharing one would overwrite each
        // other's down state.
        EXPECT_FALSE(seen[t[i].state_index]) << int(t[i].state_index);
        seen[t[i].state_index] = true;
        // These two share scan code 0x45 and have their indices the other way round: the extended
        // Num Lock is 0x45 and Pause is 0xC5. For the rest the index is the scan code, plus 0x80
        // when extended, so Up with 0x48 becomes 0xC8, or 200.
        if (t[i].vk != VK_NUMLOCK && t[i].vk != VK_PAUSE) {
            EXPECT_EQ(t[i].state_index, t[i].scan | (t[i].extended ? 0x80 : 0));
        }
        // Compares addresses, so the lookups must return the entry in the table itself and not a
        // copy or another entry with equal fields.
        EXPECT_EQ(key_from_sdl(t[i].sdl_scancode), &t[i]);
        EXPECT_EQ(key_from_state_index(t[i].state_index), &t[i]);
    }
    struct Want {
        int sdl;
        uint8_t scan, ext, vk, index;
    };
    const Want want[] = {{82, 0x48, 1, VK_UP, 200},       {228, 0x1D, 1, VK_CONTROL, 157},
                         {230, 0x38, 1, VK_MENU, 184},    {41, 0x01, 0, VK_ESCAPE, 1},
                         {83, 0x45, 1, VK_NUMLOCK, 0x45}, {72, 0x45, 0, VK_PAUSE, 0xC5},
                         {88, 0x1C, 1, VK_RETURN, 0x9C},  {69, 0x58, 0, VK_F12, 0x58}};
    for (const Want& w : want) {
        const KeyInfo* k = key_from_sdl(w.sdl);
        ASSERT_NE(k, nullptr) << w.sdl;
        EXPECT_EQ(k->scan, w.scan);
        EXPECT_EQ(k->extended, w.ext);
        EXPECT_EQ(k->vk, w.vk);
        EXPECT_EQ(k->state_index, w.index);
    }
    EXPECT_EQ(key_from_sdl(0), nullptr);
    EXPECT_EQ(get_keyboard_type(0), 4); // no substitution table is wanted
    EXPECT_EQ(get_keyboard_type(1), 0);
    // The neutral Shift has two physical keys; the lookup settles on the left one, scan 0x2A.
    EXPECT_EQ(key_from_vk(VK_SHIFT)->scan, 0x2A);
}

namespace {
std::string runtime_dir() {
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    // The process id keeps simultaneous runs apart. The mkdir results are ignored, since the
    // directories may already exist.
    std::string d =
        std::string(base && *base ? base : "/tmp") + "/window-instance-" + std::to_string(getpid());
    ::mkdir(std::string(base && *base ? base : "/tmp").c_str(), 0700);
    ::mkdir(d.c_str(), 0700);
    return d;
}

// What a second copy of the program does: 0 when it found the first and told
// it to come forward, 1 when it got the lock itself, 2 on a failure. The copy
// is this test program run again for the helper test below.
int second_instance(const char* name) {
    pid_t pid = fork();
    if (pid == 0) {
        // Set in the child only. The parent's environment stays without the name, so SecondCopy
        // skips itself in a normal run.
        setenv("HOCKEY_INSTANCE_NAME", name, 1);
        char self[4096];
        // readlink does not end the string, so one byte is held back and the zero is written at
        // the returned length.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) _exit(3);
        self[n] = 0;
        // Replaces the child with a fresh copy of this program that runs only SecondCopy, so no
        // lock or window state is carried over from the parent. Coming back from execl means
        // failure; 3 stays apart from SecondCopy's own 0, 1 and 2.
        execl(self, self, "--gtest_filter=WindowInstance.SecondCopy", static_cast<char*>(nullptr));
        _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A copy that was killed by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(WindowInstance, SecondInstanceSeesTheFirst) {
    std::string dir = runtime_dir();
    // The copies inherit this variable, so the first and second instance look for the lock in the
    // same directory.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const char* name = "KREVONA Demo";
    // That copy got the lock and ended, which released it; otherwise the instance_lock on the next
    // line could not report success.
    EXPECT_EQ(second_instance(name), 1); // nobody holds it yet
    ASSERT_TRUE(instance_lock(name));
    // The return value alone does not tell who holds the name, as SecondCopy shows; the error code
    // does.
    EXPECT_EQ(get_last_error(), uint32_t(ERR_SUCCESS));
    EXPECT_FALSE(instance_poll());
    EXPECT_EQ(second_instance(name), 0);
    EXPECT_TRUE(instance_poll()); // it asked this one to come forward
    // Polling takes the request, so one signal is reported once.
    EXPECT_FALSE(instance_poll());
    // The lock is per name, so a different title does not collide with the one held here.
    EXPECT_EQ(second_instance("Another title"), 1);
    instance_release();
    EXPECT_EQ(second_instance(name), 1);
    // After the release nobody is listening under this name, and signalling it fails.
    EXPECT_FALSE(instance_signal(name));
    // The lock files stay on disk after a release and must go first, because rmdir works only on
    // an empty directory.
    unlink((dir + "/KREVONA Demo.lock").c_str());
    unlink((dir + "/Another title.lock").c_str());
    rmdir(dir.c_str());
}

// Runs only as the second copy started above.
TEST(WindowInstance, SecondCopy) {
    const char* name = std::getenv("HOCKEY_INSTANCE_NAME");
    if (!name) GTEST_SKIP() << "started by WindowInstance.SecondInstanceSeesTheFirst";
    int code = 2;
    // instance_lock returns true even when another process holds the name, and ERR_ALREADY_EXISTS
    // tells the two apart. The comma expression signals the holder and then yields 0. A false
    // return keeps the 2 set above.
    if (instance_lock(name)) code = get_last_error() == ERR_ALREADY_EXISTS ? (instance_signal(name), 0) : 1;
    std::fflush(nullptr);
    // Leaves at once, so the exit code is this value and not GoogleTest's own. _exit does not
    // flush stdio, hence the flush before it.
    _exit(code);
}

TEST(WindowSdl, DummyDriverSmoke) {
    // The last argument 0 leaves a driver already chosen in the environment in place.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_TRUE(window_start(Backend::Sdl));
    EXPECT_EQ(window_backend(), Backend::Sdl);
    int sw = get_system_metrics(SM_CXSCREEN), sh = get_system_metrics(SM_CYSCREEN);
    EXPECT_GT(sw, 0);
    EXPECT_GT(sh, 0);
    register_class("WSSmoke", recording_proc, CS_OWNDC, 0x7F00);
    Hwnd full = create_window(WS_EX_TOPMOST, "WSSmoke", "smoke", WS_POPUP | WS_VISIBLE, 0, 0, sw, sh);
    ASSERT_NE(full, nullptr);
    Hwnd win =
        create_window(WS_EX_APPWINDOW, "WSSmoke", "smoke 2", WS_CAPTION | WS_SYSMENU, 10, 10, 320, 240);
    ASSERT_NE(win, nullptr);
    show_window(win, SW_SHOW);
    set_window_pos(win, 20, 30, 640, 480, SWP_NOZORDER);
    std::vector<uint16_t> f16(640 * 480, 0xF800);
    std::vector<uint32_t> f32(320 * 200, 0x00FF00);
    // A 320 by 200 picture on a window the size of the desktop: the frame need not match the
    // window, and its depth may differ from one call to the next.
    EXPECT_TRUE(present_frame(full, f32.data(), 320, 200, 320 * 4, 32));
    EXPECT_TRUE(present_frame(full, f16.data(), 640, 480, 640 * 2, 16));
    EXPECT_TRUE(present_frame(win, f16.data(), 640, 480, 640 * 2, 16));
    show_cursor(false);
    set_screensaver_active(false);
    set_cursor_pos(5, 5);
    DisplayMode modes[32];
    EXPECT_GT(list_display_modes(modes, 32), 0);
    show_window(win, SW_MINIMIZE);
    show_window(win, SW_RESTORE);
    sleep_ms(100); // let the UI thread pump what SDL reports
    Msg m;
    int n = 0;
    // Bounded at 1000, so a window that keeps producing messages cannot hold the case for ever.
    while (peek_message(&m, nullptr, PM_REMOVE) && n < 1000) {
        translate_message(&m);
        dispatch_message(&m);
        n++;
    }
    EXPECT_GT(n, 0);

    // What SDL reports comes to the window's queue as window messages, with the
    // pointer scaled from the desktop to the picture the full-screen window shows.
    ASSERT_TRUE(set_display_mode(640, 480, 16));
    set_foreground_window(full);
    while (peek_message(&m, nullptr, PM_REMOVE)) {
    }
    // SDL events name their window by SDL's own id, so the handle has to be translated before an
    // event can be built.
    uint32_t id = detail::sdl_id_of(full);
    ASSERT_NE(id, 0u);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.keysym.scancode = SDL_SCANCODE_Q;
    SDL_PushEvent(&e);
    // Cleared between events, because SDL_Event is a union and the key fields would otherwise show
    // through in the motion event.
    e = SDL_Event{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = sw / 2;
    e.motion.y = sh / 2;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    std::vector<Msg> got;
    // Each wait allows the UI thread up to 5 seconds to pass an event on. Paints may turn up in
    // between and are dispatched, not counted.
    while (got.size() < 3 && wait_message(&m, full, 5000))
        if (m.message != WM_PAINT)
            got.push_back(m);
        else
            dispatch_message(&m);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, WM_KEYDOWN);
    EXPECT_EQ(got[0].wparam, WParam('Q'));
    EXPECT_EQ(got[1].message, WM_MOUSEMOVE);
    // Half the desktop width lands on 320 whatever the driver's screen size is, since the picture
    // is 640 wide after the mode change.
    EXPECT_EQ(got[1].lparam, point_lparam(320, 240));
    EXPECT_EQ(got[2].message, WM_SYSCOMMAND);
    EXPECT_EQ(got[2].wparam, SC_CLOSE);
    // Only the press was pushed through SDL; this lets Q go again for later cases.
    inject_key(*key_from_sdl(SDL_SCANCODE_Q), false, false);
    EXPECT_TRUE(set_display_mode(sw, sh, 32));

    EXPECT_TRUE(destroy_window(win));
    EXPECT_TRUE(destroy_window(full));
    show_cursor(true);
    set_screensaver_active(true);
    unregister_class("WSSmoke");
    // Stopping drops back to the headless backend and leaves the layer able to start again.
    window_stop();
    EXPECT_EQ(window_backend(), Backend::Headless);
    // And once more, as the program does when it re-opens its display.
    ASSERT_TRUE(window_start(Backend::Sdl));
    window_stop();
}

// The program moving the pointer itself (a clip to a box) and then input
// that moves it on: the window sees the later position last, whenever the UI
// thread gets round to what SDL reported of the first.
TEST(WindowSdl, AWarpComesBeforeTheInputThatFollowsIt) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_TRUE(window_start(Backend::Sdl));
    register_class("WSWarp", recording_proc, CS_OWNDC, 0x7F00);
    Hwnd h = create_window(0, "WSWarp", "warp", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200);
    ASSERT_NE(h, nullptr);
    set_foreground_window(h);
    Msg m;
    // The order depends on how two threads interleave, so it is tried 20 times, each with a
    // different warp position.
    for (int round = 0; round < 20; ++round) {
        const int wx = 10 + round, wy = 20 + round;
        set_cursor_pos(wx, wy);
        inject_mouse_move(200, 150);
        sleep_ms(30); // longer than the UI thread's headless wait between looks at SDL
        // Only the last move matters. The warp's own report may arrive or be merged away, but must
        // not come after the injected (200, 150).
        LParam last = 0;
        while (peek_message(&m, nullptr, PM_REMOVE))
            if (m.message == WM_MOUSEMOVE) last = m.lparam;
            else dispatch_message(&m);
        EXPECT_EQ(last, point_lparam(200, 150)) << round;
        Point p{};
        ASSERT_TRUE(get_cursor_pos(&p));
        EXPECT_EQ(p.x, 200) << round;
        EXPECT_EQ(p.y, 150) << round;
    }
    EXPECT_TRUE(destroy_window(h));
    unregister_class("WSWarp");
    window_stop();
}

// A window larger than the picture it shows (the front end's 640 x 480 on
// the whole desktop, or in a window grown to twice that): the pointer, its
// clicks and the program's own moves of it are in the picture's pixels, the
// ones under the pointer.
TEST(WindowSdl, ThePointerIsInThePicturesPixels) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_TRUE(window_start(Backend::Sdl));
    // Declared ahead of the windows, so it is destroyed after them, and it also runs when an
    // ASSERT leaves the case early.
    struct Stop {
        ~Stop() { window_stop(); }
    } stop;
    const int sw = get_system_metrics(SM_CXSCREEN), sh = get_system_metrics(SM_CYSCREEN);
    TestWindow full("WSScale", WS_POPUP | WS_VISIBLE, Rect{0, 0, sw, sh});
    // Uses the same class name as the window above; the second registration only raises the count,
    // and each destructor takes one back.
    TestWindow grown("WSScale", WS_CAPTION | WS_THICKFRAME | WS_VISIBLE, Rect{0, 0, 640, 480});
    ASSERT_NE(full.h, nullptr);
    ASSERT_NE(grown.h, nullptr);
    // Doubles the 640 by 480 window in both directions, so one picture pixel covers two by two
    // window pixels.
    ASSERT_TRUE(set_window_pos(grown.h, 0, 0, 1280, 960, SWP_NOZORDER));
    std::vector<uint16_t> picture(640 * 480, 0x001F);
    struct Case {
        Hwnd h;
        int window_w, window_h;
    } cases[] = {{full.h, sw, sh}, {grown.h, 1280, 960}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window_w);
        set_foreground_window(c.h);
        ASSERT_TRUE(present_frame(c.h, picture.data(), 640, 480, 640 * 2, 16));
        const uint32_t id = detail::sdl_id_of(c.h);
        ASSERT_NE(id, 0u);
        Msg m;
        // Gives SDL's reports of the resize and the new foreground window time to arrive, so that
        // they are drained before the positions are measured.
        sleep_ms(50);
        while (peek_message(&m, nullptr, PM_REMOVE)) dispatch_message(&m);
        Rect client{};
        ASSERT_TRUE(get_client_rect(c.h, &client));
        ASSERT_EQ(client.right, c.window_w); // SDL has the window at that size
        // SDL's window pixels in, the picture's out: the middle, the last
        // pixel, and a click where the picture has (450, 230).
        auto point_of = [&](const SDL_Event& e, uint32_t message) -> LParam {
            // SDL_PushEvent takes a pointer to a modifiable event, so the constant one is copied
            // first.
            SDL_Event copy = e;
            SDL_PushEvent(&copy);
            while (wait_message(&m, c.h, 5000))
                if (m.message == message) return m.lparam;
                else dispatch_message(&m);
            // No such message came within 5 seconds of waiting; no expected point has this value.
            return -1;
        };
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id;
        e.motion.x = c.window_w / 2, e.motion.y = c.window_h / 2;
        EXPECT_EQ(point_of(e, WM_MOUSEMOVE), point_lparam(320, 240));
        // The last pixel must not round up to 640. In the doubled window 1279 halves to 639.5,
        // which is cut to 639, and 959 gives 479 in the same way.
        e.motion.x = c.window_w - 1, e.motion.y = c.window_h - 1;
        EXPECT_EQ(point_of(e, WM_MOUSEMOVE), point_lparam(639, 479));
        e = SDL_Event{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        // The reverse scaling finds the window pixel for a picture point: in the doubled window
        // 450 becomes 900 and 230 becomes 460.
        e.button.x = c.window_w * 450 / 640, e.button.y = c.window_h * 230 / 480;
        EXPECT_EQ(point_of(e, WM_LBUTTONDOWN), point_lparam(450, 230));
        e.type = SDL_MOUSEBUTTONUP;
        EXPECT_EQ(point_of(e, WM_LBUTTONUP), point_lparam(450, 230));

        // The program puts the pointer at a picture point (a mouse limit's
        // pull-back): SDL is told the window pixel that shows it, and what
        // SDL reports of the move reads back as that point.
        for (Point want : {Point{101, 57}, Point{0, 0}, Point{636, 476}}) {
            // In the doubled window, picture column 101 is shown by window columns 202 and 203, so
            // the reported pixel has to come back as 101 and not drift to a neighbour.
            Point s = want;
            ASSERT_TRUE(client_to_screen(c.h, &s));
            set_cursor_pos(s.x, s.y);
            sleep_ms(30); // longer than the UI thread's headless wait between looks at SDL
            // Starts at -1, so a warp that produces no move at all fails the comparison, even for
            // the point (0, 0), whose value is 0.
            LParam last = -1;
            while (peek_message(&m, nullptr, PM_REMOVE))
                if (m.message == WM_MOUSEMOVE) last = m.lparam;
                else dispatch_message(&m);
            EXPECT_EQ(last, point_lparam(want.x, want.y)) << want.x << "," << want.y;
        }
    }
}

TEST(WindowSdl, ProgramEndWithoutStopIsClean) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // Runs in a child process that ends by std::exit with SDL started and the window still open,
    // so exit handlers and static destructors run without window_stop. Codes 3 and 4 mark a failed
    // setup and leave by _Exit, which skips those handlers; only 0 passes.
    EXPECT_EXIT(
        {
            if (!window_start(Backend::Sdl)) std::_Exit(3);
            register_class("WSEnd", recording_proc, 0, 0);
            Hwnd h = create_window(0, "WSEnd", "end", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64);
            uint16_t px[64 * 64] = {};
            if (!h || !present_frame(h, px, 64, 64, 128, 16)) std::_Exit(4);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
