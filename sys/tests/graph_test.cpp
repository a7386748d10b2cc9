/*
 * These tests exercise the window library in two ways: by calling its functions directly on the
 * test thread, and by opening a window whose own thread handles posted messages. In the second
 * case a test posts or injects input, calls flush() to wait until the window thread has caught up,
 * and then reads the results. The handler table, the key queue, the title and GRAPH_mainwindow are
 * shared by the whole process, so the tests put back what they change. The tests that end the
 * program run in child processes, on a clock moved by hand, and are judged by exit status and
 * stderr output.
 */
#include "sys/graph/graph.h"

#include "sys/timer/timer.h"

#include "platform/clock/clock.h"
#include "platform/error/error.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"
#include "platform/window/instance.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace plat;

namespace graph_test {

namespace {

constexpr uint32_t kFlush = WM_USER + 77;
// Atomic because the window thread increments it while the test thread polls it.
std::atomic<int> g_flushed{0};

int on_flush(MAINWINDOW*, Hwnd, uint32_t, WParam, LParam, LResult*) {
    g_flushed++;
    return 1;
}

// Waits until the window thread has handled everything posted before.
void flush() {
    // Registering again on each call is harmless: a message already in the table keeps its one
    // entry. That entry stays afterwards, so tests of the table must not assume it starts empty.
    GRAPH_setmessagehandler(kFlush, on_flush);
    // The count has to be read before posting. Read afterwards, it could already include this
    // message, and the loop would wait the full 20 seconds for another one.
    int before = g_flushed.load();
    ASSERT_EQ(GRAPH_postmessage(kFlush, 0, 0, 0), 1);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_flushed.load() == before && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A failed ASSERT returns from flush() only, and the caller carries on. A caller that must
    // stop has to look at HasFailure() itself.
    ASSERT_NE(g_flushed.load(), before) << "the window thread did not pump";
}

// Derives the key-up bit of the lParam from the message, so the two cannot disagree. The message
// is only queued here; its effect can be checked after flush().
void post_key(uint32_t message, uint8_t vk, unsigned repeat, unsigned scan, bool ext = false) {
    bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    ASSERT_TRUE(post_message(GRAPH_gethwnd(), message, vk, key_lparam(repeat, scan, ext, false, false, up)));
}

void drain_keys() {
    while (GRAPH_getkey()) {
    }
}

// A window made by the library on its own thread, closed at the end.
class GraphWindow : public testing::Test {
  protected:
    // The title is set first because GRAPH_init also uses it as the name of the window class. The
    // final flush and drain handle the messages of window creation and discard keys left by
    // earlier tests, so each test starts with an empty queue.
    void open(int w, int h, int full) {
        GRAPH_settitle("graph test");
        ASSERT_NE(GRAPH_init(w, h, full), nullptr);
        ASSERT_NE(GRAPH_gethwnd(), nullptr);
        flush();
        drain_keys();
    }
    // Runs even when a test stops at a failed ASSERT, so hooks, raw mode, tables, translator and
    // screen size do not leak into the next test.
    void TearDown() override {
        GRAPH_releasesyskeys();
        GRAPH_setrawkeys(0);
        GRAPH_setscantable(nullptr);
        GRAPH_setkeytranslator(nullptr);
        GRAPH_closewindow();
        headless_set_screen(1024, 768);
    }
};

} // namespace

// ---- The handler table --------------------------------------------------------

namespace {
std::vector<uint32_t> g_seen;
int record_handler(MAINWINDOW* mw, Hwnd, uint32_t message, WParam, LParam, LResult* result) {
    EXPECT_EQ(mw, &GRAPH_mainwindow);
    g_seen.push_back(message);
    *result = 42;
    return 1;
}
// A second function with its own address, so the test can tell a replaced entry from the old one.
int other_handler(MAINWINDOW*, Hwnd, uint32_t, WParam, LParam, LResult*) {
    return 0;
}
} // namespace

TEST(GraphTable, SortedFullRemovedAndFound) {
    // The table may already hold entries, such as the one flush() adds. The test fills only the
    // free places and must come back to this count at the end.
    int base = GRAPH_handlercount();
    std::vector<uint32_t> added;
    // Added in descending order: look-ups must still find every one.
    for (uint32_t m = 0x9000 + GRAPH_MAXHANDLERS; GRAPH_handlercount() < GRAPH_MAXHANDLERS; m--) {
        // With 128 places the first key is 0x9080, and at most 128 steps down end at 0x9001. The
        // value 0x8000 is therefore never among the keys added here.
        ASSERT_EQ(GRAPH_setmessagehandler(m, record_handler), 1);
        added.push_back(m);
    }
    EXPECT_EQ(GRAPH_setmessagehandler(0x8000, record_handler), 0) << "a 129th message";
    EXPECT_EQ(GRAPH_getmessagehandler(0x8000), nullptr);
    for (uint32_t m : added) EXPECT_EQ(GRAPH_getmessagehandler(m), record_handler) << m;
    // A message already there takes the new handler without a new entry.
    EXPECT_EQ(GRAPH_setmessagehandler(added[5], other_handler), 1);
    EXPECT_EQ(GRAPH_getmessagehandler(added[5]), other_handler);
    EXPECT_EQ(GRAPH_handlercount(), GRAPH_MAXHANDLERS);

    // Removal: gone, the others stay found, and room for one more.
    uint32_t gone = added[7];
    EXPECT_EQ(GRAPH_setmessagehandler(gone, nullptr), 1);
    EXPECT_EQ(GRAPH_getmessagehandler(gone), nullptr);
    EXPECT_EQ(GRAPH_setmessagehandler(gone, nullptr), 0) << "removing what is not there";
    EXPECT_EQ(GRAPH_handlercount(), GRAPH_MAXHANDLERS - 1);
    for (uint32_t m : added) {
        if (m == gone) continue;
        EXPECT_NE(GRAPH_getmessagehandler(m), nullptr) << m;
    }
    // Messages above the removed entries' key sort and are found as well.
    EXPECT_EQ(GRAPH_setmessagehandler(0xC0000001u, record_handler), 1);
    // This key has its top bit set. Ordered as a signed number it would come before all the
    // others, so finding it shows that keys are compared as unsigned. It fits only because the
    // removal above freed a place.
    EXPECT_EQ(GRAPH_getmessagehandler(0xC0000001u), record_handler);
    EXPECT_EQ(GRAPH_setmessagehandler(0xC0000001u, nullptr), 1);

    // Dispatch: the handler's answer and result, nothing while switched off.
    g_seen.clear();
    LResult result = 0;
    // Uses added[0], which still has record_handler; added[5] was given other_handler above.
    EXPECT_EQ(GRAPH_dispatch(nullptr, added[0], 0, 0, &result), 1);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(GRAPH_dispatch(nullptr, 0x8000, 0, 0, &result), 0);
    GRAPH_disabledispatch();
    EXPECT_EQ(GRAPH_dispatch(nullptr, added[0], 0, 0, &result), 0);
    GRAPH_enabledispatch();
    // A single entry proves that the switched-off dispatch did not call the handler at all, rather
    // than calling it and dropping its answer.
    EXPECT_EQ(g_seen, std::vector<uint32_t>{added[0]});

    // The list still contains the entry removed earlier; removing it again just answers 0.
    for (uint32_t m : added) GRAPH_setmessagehandler(m, nullptr);
    EXPECT_EQ(GRAPH_handlercount(), base);
}

// A window left open would make the post succeed, so the test is skipped in that case.
TEST(GraphTable, NoWindowNothingPosted) {
    if (GRAPH_gethwnd()) GTEST_SKIP();
    EXPECT_EQ(GRAPH_postmessage(WM_USER, 0, 0, 0), 0);
    EXPECT_EQ(GRAPH_isactive(), 0);
}

// ---- Keys -----------------------------------------------------------------------

TEST(GraphKeys, QueueKeepsTheNewestAndCapsItsSize) {
    // A key is read back as the scan code in the upper 16 bits and the character code in the lower
    // 16, so code 9 with scan code 0x10 reads as 0x00100009. Forty keys into 32 places push out
    // the oldest eight, which leaves 9 to 40.
    GRAPH_setkeyqueuesize(32);
    for (int i = 1; i <= 40; i++) GRAPH_putkey(i, 0x10, 0);
    for (int i = 9; i <= 40; i++) ASSERT_EQ(GRAPH_getkey(), (0x10 << 16) | i);
    EXPECT_EQ(GRAPH_getkey(), 0);

    // A queue of one holds one key; sizes are clamped to 1..32.
    GRAPH_setkeyqueuesize(0);
    GRAPH_putkey('a', 0x1E, 0);
    GRAPH_putkey('b', 0x30, 0);
    // Peeking leaves the key in place, so the read that follows returns the same value. 'b' has
    // displaced 'a' in the single place.
    EXPECT_EQ(GRAPH_peekkey(), (0x30 << 16) | 'b');
    EXPECT_EQ(GRAPH_getkey(), (0x30 << 16) | 'b');
    EXPECT_EQ(GRAPH_getkey(), 0);
    GRAPH_setkeyqueuesize(100);
    // The codes start at 1 because an entry with code 0 would go to the translator instead of
    // counting as a plain key.
    for (int i = 1; i <= 33; i++) GRAPH_putkey(i, 0, 0);
    int n = 0;
    while (GRAPH_getkey()) n++;
    EXPECT_EQ(n, 32);

    // Entries without a code are translated when read; those that give none
    // are dropped, by peeking as well; negative codes come sign-extended.
    GRAPH_setkeytranslator([](int scan, int ext) { return scan == 0x1E ? 'A' + ext : 0; });
    // Scan code 0x20 translates to 0 and is dropped. Scan code 0x1E with the extended flag 1 gives
    // 'A' + 1, which is 'B'. The third entry brings its own code and skips the translator.
    GRAPH_putkey(0, 0x20, 0);
    GRAPH_putkey(0, 0x1E, 1);
    GRAPH_putkey(-2, 0x05, 0);
    EXPECT_EQ(GRAPH_peekkey(), (0x1E << 16) | 'B');
    EXPECT_EQ(GRAPH_peekkey(), (0x1E << 16) | 'B');
    EXPECT_EQ(GRAPH_getkey(), (0x1E << 16) | 'B');
    // The code -2 is 0xFFFE in the lower half, and sign extension also fills the upper half with
    // ones. The scan code cannot be read from such a value, so only the lower 16 bits are
    // compared.
    EXPECT_EQ(GRAPH_getkey() & 0xFFFF, 0xFFFE);
    EXPECT_EQ(GRAPH_getkey(), 0);
    GRAPH_setkeytranslator(nullptr);
    GRAPH_putkey(0, 0x1E, 0);
    EXPECT_EQ(GRAPH_getkey(), 0);
}

// Keys that make no character get a code with a zero low byte, and a numeric pad key shares the
// code of its navigation key. Letters and Return give 0 here because their characters arrive by
// way of TranslateMessage. Releases give 0 for every key in the table.
TEST(GraphKeys, TranslateTable) {
    const struct {
        uint8_t vk;
        int code;
    } cases[] = {{VK_PRIOR, 0x4900},
                 {VK_NUMPAD9, 0x4900},
                 {VK_NEXT, 0x5100},
                 {VK_NUMPAD0 + 3, 0x5100},
                 {VK_END, 0x4F00},
                 {VK_HOME, 0x4700},
                 {VK_LEFT, 0x4B00},
                 {VK_UP, 0x4800},
                 {VK_RIGHT, 0x4D00},
                 {VK_DOWN, 0x5000},
                 {VK_INSERT, 0x5200},
                 {VK_NUMPAD0, 0x5200},
                 {VK_DELETE, 0x5300},
                 {VK_NUMPAD0 + 5, 0x4C00},
                 {VK_F1, 0x3B00},
                 {VK_F10, 0x4400},
                 {VK_F11, 0x8700},
                 {VK_F12, 0x8800},
                 {'A', 0},
                 {VK_RETURN, 0}};
    for (const auto& c : cases) {
        // The cast makes a failure print the key as a number; a uint8_t would be printed as a
        // character.
        EXPECT_EQ(GRAPH_translatekey(WM_KEYDOWN, c.vk), c.code) << int(c.vk);
        EXPECT_EQ(GRAPH_translatekey(WM_SYSKEYDOWN, c.vk), c.code) << int(c.vk);
        EXPECT_EQ(GRAPH_translatekey(WM_KEYUP, c.vk), 0);
    }
}

TEST_F(GraphWindow, KeyMessagesFillTheQueue) {
    open(640, 480, 1);
    // A held key with repeat count 50 queues as many as the queue holds.
    post_key(WM_KEYDOWN, VK_UP, 50, 0x48, true);
    flush();
    int n = 0;
    while (int k = GRAPH_getkey()) {
        // The value is 0x00484800: scan code 0x48 above the translated code 0x4800. A non-zero
        // value also keeps the loop going until the queue is empty.
        EXPECT_EQ(k, (0x48 << 16) | 0x4800);
        n++;
    }
    EXPECT_EQ(n, 32);

    // Characters come through TranslateMessage, repeated; F-keys as codes.
    post_key(WM_KEYDOWN, 'A', 3, 0x1E);
    post_key(WM_KEYDOWN, VK_F1, 1, 0x3B);
    flush();
    // One message with repeat count 3 must give three separate entries. They are lower case
    // because no shift is held.
    EXPECT_EQ(GRAPH_getkey(), (0x1E << 16) | 'a');
    EXPECT_EQ(GRAPH_getkey(), (0x1E << 16) | 'a');
    EXPECT_EQ(GRAPH_getkey(), (0x1E << 16) | 'a');
    EXPECT_EQ(GRAPH_getkey(), (0x3B << 16) | 0x3B00);
    EXPECT_EQ(GRAPH_getkey(), 0);

    // Raw mode: every key queued without a code, no characters made.
    GRAPH_setrawkeys(1);
    // Gives each scan code a value no ordinary character has here: 1000 + 0x1E is 1030. Finding it
    // twice and then an empty queue shows that the keys were queued without a code and that no 'a'
    // was added beside them.
    GRAPH_setkeytranslator([](int scan, int) { return 1000 + scan; });
    post_key(WM_KEYDOWN, 'A', 2, 0x1E);
    flush();
    EXPECT_EQ(GRAPH_getkey(), (0x1E << 16) | (1000 + 0x1E));
    EXPECT_EQ(GRAPH_getkey(), (0x1E << 16) | (1000 + 0x1E));
    EXPECT_EQ(GRAPH_getkey(), 0);
}

TEST_F(GraphWindow, KeyDownFlagsAndBothShifts) {
    open(640, 480, 1);
    // Both shifts arrive with the same virtual key, so only the scan code tells left (0x2A) from
    // right (0x36).
    post_key(WM_KEYDOWN, VK_SHIFT, 1, 0x2A);
    post_key(WM_KEYDOWN, VK_SHIFT, 1, 0x36);
    post_key(WM_KEYDOWN, 'A', 1, 0x1E);
    flush();
    EXPECT_EQ(GRAPH_iskeydown(0x2A), 1);
    EXPECT_EQ(GRAPH_iskeydown(0x36), 1);
    EXPECT_EQ(GRAPH_iskeydown(0x1E), 1);
    EXPECT_EQ(GRAPH_lastkey(), 0x1E);
    // Releasing the right shift lets go of the left one as well.
    post_key(WM_KEYUP, VK_SHIFT, 1, 0x36);
    flush();
    EXPECT_EQ(GRAPH_iskeydown(0x2A), 0);
    EXPECT_EQ(GRAPH_iskeydown(0x36), 0);
    EXPECT_EQ(GRAPH_iskeydown(0x1E), 1);
    // A release that arrives as a system key must clear the flag as well, otherwise a key let go
    // while Alt is down would stay held.
    post_key(WM_SYSKEYUP, 'A', 1, 0x1E);
    flush();
    EXPECT_EQ(GRAPH_iskeydown(0x1E), 0);
    drain_keys();

    // A substitution table changes the scan code; codes beyond the array are
    // remembered but not flagged.
    static uint8_t table[128];
    // Starts as an identity map, so only the two scan codes changed below behave differently.
    for (int i = 0; i < 128; i++) table[i] = uint8_t(i);
    table[0x10] = 0x11;
    table[0x12] = 199;
    GRAPH_setscantable(table);
    post_key(WM_KEYDOWN, 'Q', 1, 0x10);
    flush();
    // The key was posted with scan code 0x10 but is flagged as 0x11, and the queue entry carries
    // 0x11 too. The character is still 'q' because it comes from the virtual key.
    EXPECT_EQ(GRAPH_iskeydown(0x11), 1);
    EXPECT_EQ(GRAPH_iskeydown(0x10), 0);
    EXPECT_EQ(GRAPH_getkey(), (0x11 << 16) | 'q');
    post_key(WM_KEYDOWN, 'E', 1, 0x12);
    flush();
    EXPECT_EQ(GRAPH_lastkey(), 199);
    // Releases are posted with the original scan codes and go through the same table. That is how
    // 0x11 is cleared, so the table must not change while a key is held.
    post_key(WM_KEYUP, 'Q', 1, 0x10);
    post_key(WM_KEYUP, 'E', 1, 0x12);
    flush();
    EXPECT_EQ(GRAPH_iskeydown(0x11), 0);
    drain_keys();

    // Losing the activation forgets every key held.
    post_key(WM_KEYDOWN, 'A', 1, 0x1E);
    flush();
    EXPECT_EQ(GRAPH_iskeydown(0x1E), 1);
    LResult r;
    // Calls the dispatcher directly on the test thread. The flush before it leaves no posted key
    // message that could set the flag again.
    GRAPH_dispatch(GRAPH_gethwnd(), WM_ACTIVATE, WA_INACTIVE, 0, &r);
    EXPECT_EQ(GRAPH_iskeydown(0x1E), 0);
    show_cursor(false);
    drain_keys();
}

namespace {
struct MouseCall {
    int x, y, buttons, down;
};
// A plain vector without a lock, so the test clears it before setting the hook and reads it only
// after flush() and after removing the hook.
std::vector<MouseCall> g_mouse;
void record_mouse(int x, int y, int buttons, int down) {
    g_mouse.push_back({x, y, buttons, down});
}
} // namespace

TEST_F(GraphWindow, MouseMessagesReachTheMouseModule) {
    open(640, 480, 1);
    g_mouse.clear();
    GRAPH_setmousehook(record_mouse);
    // The hook reports all the buttons held after the event, as bits: button 1 is 1 and button 3
    // is 4. Pressing 3, then 1, then releasing 1, then 3 gives 4, 5, 4 and 0, with the move in
    // between still showing 4.
    inject_mouse_button(3, true, false, 10, 20);
    inject_mouse_move(30, 40);
    inject_mouse_button(1, true, true, 30, 40);
    inject_mouse_button(1, false, false, 30, 40);
    inject_mouse_button(3, false, false, 30, 40);
    // A pointer held left of the window comes as a negative position.
    ASSERT_TRUE(post_message(GRAPH_gethwnd(), WM_MOUSEMOVE, 0, point_lparam(-5, 7)));
    flush();
    GRAPH_setmousehook(nullptr);
    ASSERT_EQ(g_mouse.size(), 6u);
    EXPECT_EQ(g_mouse[0].buttons, 4);
    EXPECT_EQ(g_mouse[0].down, 1);
    EXPECT_EQ(g_mouse[0].x, 10);
    EXPECT_EQ(g_mouse[0].y, 20);
    EXPECT_EQ(g_mouse[1].down, 0); // a move
    EXPECT_EQ(g_mouse[1].buttons, 4);
    EXPECT_EQ(g_mouse[2].buttons, 5); // double-click, both held
    EXPECT_EQ(g_mouse[2].down, 1);
    EXPECT_EQ(g_mouse[3].buttons, 4);
    EXPECT_EQ(g_mouse[3].down, 0);
    EXPECT_EQ(g_mouse[4].buttons, 0);
    // Coordinates travel as 16-bit halves of the lParam. Without sign extension, -5 would arrive
    // as 65531.
    EXPECT_EQ(g_mouse[5].x, -5);
    EXPECT_EQ(g_mouse[5].y, 7);
}

// With an empty title GRAPH_init falls back to the program path, which then serves as title, class
// name and caption alike. This test does not use the fixture, so it closes its window itself and
// can check that the class is gone.
TEST(GraphTitle, EmptyTitleBecomesTheProgramPath) {
    GRAPH_settitle("");
    ASSERT_NE(GRAPH_init(320, 240, 0), nullptr);
    EXPECT_STREQ(GRAPH_gettitle(), program_path());
    EXPECT_EQ(class_use_count(program_path()), 1);
    Hwnd h = find_window(nullptr, program_path());
    EXPECT_EQ(h, GRAPH_gethwnd()) << "the caption is the title";
    GRAPH_closewindow();
    EXPECT_EQ(class_use_count(program_path()), 0);
}

// ---- System keys ----------------------------------------------------------------

namespace {
std::vector<std::pair<int, int>> g_trapped;
// Answering 1 tells the hook to swallow the key; trap_pass below records the same data but answers
// 0 to let it through.
int trap_record(int modifier, int key) {
    g_trapped.emplace_back(modifier, key);
    return 1;
}
int trap_pass(int modifier, int key) {
    g_trapped.emplace_back(modifier, key);
    return 0;
}
// Calls the low-level hook as the system would, with Alt and the release marked in the flags of
// the record. The answer is 1 when the key is swallowed and 0 when it passes.
LResult ll(uint8_t vk, bool alt, bool up = false) {
    KbdLLHook info{vk, 0, (alt ? LLKHF_ALTDOWN : 0u) | (up ? LLKHF_UP : 0u), 0};
    return GRAPH_keyhookll(HC_ACTION, up ? WM_KEYUP : WM_KEYDOWN, reinterpret_cast<LParam>(&info));
}
// The same question put to the ordinary hook, which finds the Alt state in the lParam instead.
LResult plain(uint8_t vk, bool alt) {
    return GRAPH_keyhook(HC_ACTION, vk, key_lparam(1, 0, false, alt, false, false));
}
} // namespace

TEST_F(GraphWindow, TrappedKeyTable) {
    open(640, 480, 1);
    // In the expected results the modifier is 0x38 for Alt, 0x1D for Ctrl and 0 for none. With a
    // modifier the key is reported as a scan code, such as 15 for Tab; alone it is reported as its
    // virtual key. With trapalt 0, Alt+Tab passes while the Windows keys are still trapped.
    struct Case {
        uint8_t vk;
        bool alt, ctrl;
        int trapalt;
        int modifier, key; // -1: passes
    };
    const Case cases[] = {
        {VK_TAB, true, false, 1, 0x38, 15},     {VK_ESCAPE, true, false, 1, 0x38, 1},
        {VK_SPACE, true, true, 1, 0x38, 0x39},  {VK_SPACE, true, false, 1, -1, -1},
        {'A', true, false, 1, -1, -1},          {VK_SNAPSHOT, true, false, 1, -1, -1},
        {VK_TAB, true, false, 0, -1, -1},       {VK_ESCAPE, false, true, 1, 0x1D, 1},
        {'A', false, true, 1, -1, -1},          {VK_SNAPSHOT, false, false, 1, 0, VK_SNAPSHOT},
        {VK_LWIN, false, false, 0, 0, VK_LWIN}, {VK_RWIN, false, false, 0, 0, VK_RWIN},
        {VK_APPS, false, false, 1, 0, VK_APPS}, {VK_TAB, false, false, 1, -1, -1},
    };
    for (const Case& c : cases) {
        // Neither hook call has an argument for Ctrl, so it is really pressed here and released
        // after the case; otherwise it would still be held in the cases that follow.
        if (c.ctrl) keybd_event(VK_CONTROL, 0x1D, 0);
        GRAPH_trapsyskeys(c.trapalt, trap_record);
        // Each case goes through both hooks, which must agree. Hook 0 is the low-level one.
        for (int hook = 0; hook < 2; hook++) {
            g_trapped.clear();
            LResult r = hook ? plain(c.vk, c.alt) : ll(c.vk, c.alt);
            if (c.modifier < 0) {
                EXPECT_EQ(r, 0) << int(c.vk) << " hook " << hook;
                EXPECT_TRUE(g_trapped.empty());
            } else {
                EXPECT_EQ(r, 1) << int(c.vk) << " hook " << hook;
                ASSERT_EQ(g_trapped.size(), 1u);
                EXPECT_EQ(g_trapped[0], std::make_pair(c.modifier, c.key));
            }
        }
        if (c.ctrl) keybd_event(VK_CONTROL, 0x1D, KEYEVENTF_KEYUP);
    }
    // A callback that answers 0 lets the key pass; the low-level hook swallows
    // the release of a trapped key without asking.
    GRAPH_trapsyskeys(1, trap_pass);
    g_trapped.clear();
    EXPECT_EQ(ll(VK_TAB, true), 0);
    EXPECT_EQ(g_trapped.size(), 1u);
    // The callback would answer 0, yet the release is swallowed, and the unchanged count shows
    // that it was not asked.
    EXPECT_EQ(ll(VK_TAB, true, true), 1);
    EXPECT_EQ(g_trapped.size(), 1u);
    // No callback: swallowed. Trapping off or the application inactive: passes.
    GRAPH_trapsyskeys(1, nullptr);
    EXPECT_EQ(ll(VK_TAB, true), 1);
    // Sets the flag directly instead of deactivating the window, so nothing else about the window
    // changes. It has to be 1 again before the next check, which is about trapping being off.
    GRAPH_mainwindow.active = 0;
    EXPECT_EQ(ll(VK_TAB, true), 0);
    GRAPH_mainwindow.active = 1;
    GRAPH_releasesyskeys();
    EXPECT_EQ(ll(VK_TAB, true), 0);
    EXPECT_EQ(plain(VK_LWIN, false), 0);
    flush();
}

namespace {
std::atomic<int> g_systabs{0};
int count_systab(MAINWINDOW*, Hwnd, uint32_t, WParam wparam, LParam, LResult*) {
    // Alt itself also arrives as WM_SYSKEYDOWN, so only Tab is counted.
    if (wparam == VK_TAB) g_systabs++;
    return 1;
}
} // namespace

TEST_F(GraphWindow, AltTabStaysInsideWhileTrapping) {
    open(640, 480, 1);
    ASSERT_EQ(GRAPH_keyhooksinstalled(), 1) << "a full-screen window hooks the keyboard";
    // TearDown() does not restore the handler table, so the previous handler is kept and put back
    // at the end.
    GRAPHMSGHANDLER before = GRAPH_getmessagehandler(WM_SYSKEYDOWN);
    GRAPH_setmessagehandler(WM_SYSKEYDOWN, count_systab);
    g_systabs = 0;
    const KeyInfo* alt = key_from_vk(VK_MENU);
    const KeyInfo* tab = key_from_vk(VK_TAB);
    // Tab is pressed and released while Alt is held, so it arrives as a system key. The flush
    // makes the count final before the test reads it.
    auto alt_tab = [&] {
        inject_key(*alt, true, false);
        inject_key(*tab, true, false);
        inject_key(*tab, false, false);
        inject_key(*alt, false, false);
        flush();
    };
    // Without a callback the trapped Tab is swallowed in the hook and no message reaches the
    // handler. After the release the same keys produce exactly one.
    GRAPH_trapsyskeys(1, nullptr);
    alt_tab();
    EXPECT_EQ(g_systabs.load(), 0);
    GRAPH_releasesyskeys();
    alt_tab();
    EXPECT_EQ(g_systabs.load(), 1);
    GRAPH_setmessagehandler(WM_SYSKEYDOWN, before);
}

// ---- Window life, placement, system commands ------------------------------------------

TEST_F(GraphWindow, PlacementOnADoubleWideDesktop) {
    // The screen has to be set before the window is opened, because opening it already places it.
    // A width of 2560 is treated as two screens of 1280; vertically (1024 - 480) / 2 gives 272.
    headless_set_screen(2560, 1024);
    open(640, 480, 0);
    Rect r{};
    ASSERT_TRUE(get_window_rect(GRAPH_gethwnd(), &r));
    EXPECT_EQ(r.left, 320); // (1280 - 640) / 2, on the left screen
    EXPECT_EQ(r.top, 272);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);
    EXPECT_EQ(GRAPH_mainwindow.x.load(), 320);

    // An ordinary desktop centres; oversized requests are clamped to it.
    headless_set_screen(1024, 768);
    // Centred on the whole desktop: (1024 - 640) / 2 is 192 and (768 - 480) / 2 is 144.
    GRAPH_placewindow(640, 480);
    get_window_rect(GRAPH_gethwnd(), &r);
    EXPECT_EQ(r.left, 192);
    EXPECT_EQ(r.top, 144);
    GRAPH_placewindow(4000, 3000);
    get_window_rect(GRAPH_gethwnd(), &r);
    EXPECT_EQ(r.right - r.left, 1024);
    EXPECT_EQ(r.bottom - r.top, 768);
    // A zero origin centres in the work area.
    headless_set_work_area(Rect{0, 0, 1024, 728});
    // The work area is 40 pixels shorter than the screen: (1024 - 400) / 2 is 312 and (728 - 300)
    // / 2 is 214. Centring on the full height would give 234.
    GRAPH_setclientrect(0, 0, 400, 300);
    get_window_rect(GRAPH_gethwnd(), &r);
    EXPECT_EQ(r.left, 312);
    EXPECT_EQ(r.top, 214);
    headless_set_work_area(Rect{0, 0, 1024, 768});
}

TEST_F(GraphWindow, FullScreenWindowAndSystemCommands) {
    // Differs from the 640 x 480 requested below, to show that a full-screen window takes the size
    // of the screen.
    headless_set_screen(800, 600);
    open(640, 480, 1);
    Hwnd h = GRAPH_gethwnd();
    EXPECT_EQ(GRAPH_getcreatedhwnd(), h);
    Rect r{};
    get_window_rect(h, &r);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 600);
    EXPECT_TRUE(get_window_style(h) & WS_POPUP);
    EXPECT_TRUE(get_window_ex_style(h) & WS_EX_TOPMOST);
    EXPECT_EQ(GRAPH_isactive(), 1);
    EXPECT_FALSE(get_screensaver_active());

    // The two numbers are the dispatcher's expected answers: 1 means the command is handled and
    // held back, 0 means it is left to the default handling. Full screen blocks the screen saver,
    // monitor power and the key menu, but not closing or resizing.
    struct Cmd {
        uint32_t sc;
        int full, windowed;
    };
    const Cmd cmds[] = {{SC_SCREENSAVE, 1, 0}, {SC_MONITORPOWER, 1, 0}, {SC_KEYMENU, 1, 0}, {SC_CLOSE, 0, 0},
                        {SC_MINIMIZE, 0, 0},   {SC_RESTORE, 0, 0},      {SC_MAXIMIZE, 0, 0}};
    LResult res = 0;
    for (const Cmd& c : cmds) {
        // Only the flag is switched; the window itself stays as it was opened. The handlers decide
        // by this flag.
        GRAPH_mainwindow.fullscreen = 1;
        EXPECT_EQ(GRAPH_dispatch(h, WM_SYSCOMMAND, c.sc, 0, &res), c.full) << std::hex << c.sc;
        GRAPH_mainwindow.fullscreen = 0;
        EXPECT_EQ(GRAPH_dispatch(h, WM_SYSCOMMAND, c.sc, 0, &res), c.windowed) << std::hex << c.sc;
    }
    GRAPH_mainwindow.fullscreen = 1;
    res = 0;
    EXPECT_EQ(GRAPH_dispatch(h, WM_POWERBROADCAST, 0, 0, &res), 1);
    EXPECT_EQ(res, GRAPH_BROADCAST_QUERY_DENY);
    // Another window's close goes unnoticed.
    EXPECT_EQ(GRAPH_dispatch(reinterpret_cast<Hwnd>(uintptr_t(0xDEAD)), GRAPH_MSG_CLOSEWINDOW, 0, 0, &res),
              1);
    // Gives the window thread time to act on anything the foreign close may have caused before the
    // window is checked.
    flush();
    EXPECT_EQ(GRAPH_gethwnd(), h);

    // Painting a windowed main window counts a repaint.
    GRAPH_mainwindow.fullscreen = 0;
    uint32_t repaints = GRAPH_getrepaintcount();
    EXPECT_EQ(GRAPH_dispatch(h, WM_PAINT, 0, 0, &res), 1);
    EXPECT_EQ(GRAPH_getrepaintcount(), repaints + 1);
    GRAPH_mainwindow.fullscreen = 1;
}

TEST_F(GraphWindow, CloseGivesTheDesktopBackAndReopens) {
    // Starts with the two settings different, so that closing must restore each earlier value.
    // Simply switching both on would fail the power-off check below.
    set_screensaver_active(true);
    set_poweroff_active(false);
    open(320, 240, 0);
    Hwnd first = GRAPH_gethwnd();
    EXPECT_EQ(GRAPH_classusecount(), 1);
    EXPECT_EQ(class_use_count("graph test"), 1);
    EXPECT_FALSE(get_screensaver_active());

    // A second GRAPH_init closes the first window and makes another.
    Hwnd second = GRAPH_init(320, 240, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(is_window(first));
    // The count stays at 1 because the first window's class was given up before the second was
    // registered.
    EXPECT_EQ(GRAPH_classusecount(), 1);

    GRAPH_closewindow();
    EXPECT_EQ(GRAPH_gethwnd(), nullptr);
    EXPECT_FALSE(is_window(second));
    EXPECT_EQ(GRAPH_classusecount(), 0);
    EXPECT_EQ(class_use_count("graph test"), 0);
    EXPECT_TRUE(get_screensaver_active());
    EXPECT_FALSE(get_poweroff_active());
    set_poweroff_active(true);
}

// ---- Close, quit and the end of the program --------------------------------------

namespace {

// Polls a condition that another thread will make true. It answers false after 20 seconds, so the
// caller decides how to fail.
template <class F>
bool eventually(F done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

TIMERSTATE timer_state() {
    TIMERSTATE t{};
    TIMER_getstate(&t);
    return t;
}

// The 120 Hz timer on the manual clock: start-up steps the clock until it has
// seen its first tick.
bool start_manual_timer() {
    // TIMER_init waits for its first tick, and with a manual clock that tick comes only when
    // someone moves the clock. It therefore runs on a second thread while this one advances the
    // time. A result of -1 means it is still running.
    THREAD_init(0);
    clock_use_manual(5000);
    std::atomic<int> result{-1};
    std::thread init([&] { result = TIMER_init(120); });
    // The timer must have set its first shot before the clock moves, because the delay used below
    // is only known then. Each failure in the child has its own exit status. _Exit skips
    // destructors, so the unjoined thread does no harm.
    if (!eventually([&] { return timer_state().shot != 0 || result.load() >= 0; })) std::_Exit(20);
    if (result.load() < 0) {
        clock_advance(timer_state().delay);
        if (!eventually([] { return TIMER_getticks() == 1; })) std::_Exit(21);
    }
    for (int step = 0; result.load() < 0; ++step) {
        clock_advance(1);
        // The first five steps wait up to 200 ms each, so that start-up can finish before the
        // clock moves further. After that 1 ms is enough.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step < 5 ? 200 : 1);
        while (result.load() < 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    // The thread writes to a local variable by reference, so it must end before this function
    // returns.
    init.join();
    return result.load() == 120;
}

// One tick of the manual clock, seen by the tasks.
void one_tick() {
    // Both counters are read before the clock moves. Stopping at the first new shot and then
    // waiting for the task tick makes each call worth exactly one tick, which the count of ten in
    // the tests relies on.
    uint32_t want = TIMER_gettasktick() + 1;
    uint32_t shots = timer_state().shots;
    while (timer_state().shots == shots) clock_advance(1);
    if (!eventually([&] { return TIMER_gettasktick() == want; })) std::_Exit(22);
}

uint32_t g_closedat;
// Registered with atexit, so it runs on a normal exit and not after _Exit. The text goes to
// stderr, which is where EXPECT_EXIT looks for it.
void report_end() {
    std::fprintf(stderr, "ended %d ticks after the quit\n", int(TIMER_gettasktick() - g_closedat));
    std::fflush(stderr);
}

// The child's work: a window whose close box is pressed; then the game
// thread ticks on and polls the tasks as its frame loop does.
void close_and_tick(int fullscreen) {
    if (!start_manual_timer()) std::_Exit(3);
    if (!GRAPH_init(320, 240, fullscreen)) std::_Exit(4);
    inject_close(GRAPH_gethwnd()); // the close box
    // The pending count is negative until the window thread has seen the close.
    if (!eventually([] { return GRAPH_quitpending() >= 0; })) std::_Exit(5);
    g_closedat = TIMER_gettasktick();
    // The clock stands still between calls of one_tick(), so the full delay must still be left
    // here.
    if (GRAPH_quitpending() != GRAPH_QUITDELAY) std::_Exit(6);
    std::atexit(report_end);
    // The program is expected to end inside this loop. One hundred rounds leave plenty of room
    // beyond the ten expected, and getting past them gives status 7.
    for (int i = 0; i < 100; i++) {
        TIMER_polltasks(0);
        one_tick();
    }
    std::_Exit(7);
}

} // namespace

TEST(GraphDeathTest, CloseQuitsAndTheProgramEndsTenTicksLater) {
    // This style starts the test program afresh for the child instead of only forking, which
    // matters because earlier tests may have left threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GRAPH_settitle("graph quit");
    EXPECT_EXIT(close_and_tick(0), testing::ExitedWithCode(0), "ended 10 ticks after the quit");
}

// ---- Single instance -------------------------------------------------------------

namespace {
// An unset or empty variable falls back to /tmp. The process id keeps parallel runs apart, and a
// directory that already exists is not an error.
std::string instance_dir() {
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    std::string b = base && *base ? base : "/tmp";
    ::mkdir(b.c_str(), 0700);
    std::string d = b + "/graph-instance-" + std::to_string(getpid());
    ::mkdir(d.c_str(), 0700);
    return d;
}

// This test program run again as GraphInstance.SecondCopy; its exit status.
int run_copy(const char* name) {
    pid_t pid = fork();
    if (pid == 0) {
        // Set in the child only, so SecondCopy is skipped when the parent runs it as an ordinary
        // test.
        setenv("GRAPH_INSTANCE_NAME", name, 1);
        char self[4096];
        // readlink does not add a terminating zero, so one byte is kept free for it.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) _exit(90);
        self[n] = 0;
        execl(self, self, "--gtest_filter=GraphInstance.SecondCopy", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit avoids running the parent's exit handlers and writing
        // its buffered output twice.
        _exit(91);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A copy killed by a signal gives -1, which matches none of the expected statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(GraphInstance, SecondCopyFrontsTheFirstAndEnds) {
    std::string dir = instance_dir();
    // Set before any copy starts, so that all of them look for the lock in the same private
    // directory.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const char* name = "KREVONA Demo";
    EXPECT_EQ(run_copy(name), 7) << "alone, the copy runs on";
    std::string title = GRAPH_gettitle();
    GRAPH_settitle("graph test");
    EXPECT_EQ(SYS_singleinstance(name), 0);
    EXPECT_STREQ(GRAPH_gettitle(), "graph test") << "a title already set stays";
    // No request may be waiting yet; otherwise the positive answer after the second copy would
    // prove nothing.
    EXPECT_FALSE(instance_poll());
    EXPECT_EQ(run_copy(name), 0) << "the second copy ends with status 0";
    EXPECT_TRUE(instance_poll()) << "and asked this one to come forward";
    // The lock is given up before its file is deleted, and the file must go first because rmdir
    // removes only an empty directory.
    instance_release();
    GRAPH_settitle(title.c_str());
    unlink((dir + "/KREVONA Demo.lock").c_str());
    rmdir(dir.c_str());
}

TEST(GraphInstance, SecondCopy) {
    const char* name = std::getenv("GRAPH_INSTANCE_NAME");
    if (!name) GTEST_SKIP() << "run by GraphInstance.SecondCopyFrontsTheFirstAndEnds";
    // Clears the title so that the name can take its place; a title already set would stay.
    GRAPH_settitle("");
    SYS_singleinstance(name);
    // Still here: the title is the name given.
    std::fflush(nullptr);
    // The statuses 7 and 8 differ from 0, which is what a second copy ends with inside
    // SYS_singleinstance. Since _exit does not flush stdio, that is done just before.
    _exit(std::string(GRAPH_gettitle()) == name ? 7 : 8);
}

TEST(GraphLockKeys, TogglesOnlyWhenDifferent) {
    SYS_setlockkey(0, 1);
    EXPECT_EQ(get_key_state(VK_CAPITAL) & 1, 1);
    // Asking for the state already in force must not press the key again, as that would switch it
    // off. Bit 0 of the key state is the toggle.
    SYS_setlockkey(0, 1);
    EXPECT_EQ(get_key_state(VK_CAPITAL) & 1, 1);
    SYS_setlockkey(0, 0);
    EXPECT_EQ(get_key_state(VK_CAPITAL) & 1, 0);
    SYS_numlockon();
    EXPECT_EQ(get_key_state(VK_NUMLOCK) & 1, 1);
    SYS_numlockoff();
    EXPECT_EQ(get_key_state(VK_NUMLOCK) & 1, 0);
    SYS_setlockkey(2, 1);
    EXPECT_EQ(get_key_state(VK_SCROLL) & 1, 1);
    SYS_setlockkey(2, 0);
    SYS_setlockkey(3, 1); // no such key
    EXPECT_EQ(get_key_state(VK_SCROLL) & 1, 0);
}

// ---- The SDL backend -----------------------------------------------------------------

static void sdl_windows() {
    // The backend has to be chosen before the first window is made. Each step that can fail has
    // its own exit status.
    if (!window_start(Backend::Sdl)) std::_Exit(13);
    Hwnd h = GRAPH_init(640, 480, 0);
    if (!h) std::_Exit(14);
    flush();
    // A failed check inside flush() only returns from there, so the child has to look for it and
    // stop.
    if (testing::Test::HasFailure()) std::_Exit(15);
    GRAPH_placewindow(640, 480);
    GRAPH_closewindow();
    if (GRAPH_gethwnd() || is_window(h)) std::_Exit(16);
    // And full screen, closed by the close box.
    close_and_tick(1);
}

TEST(GraphSdlDeathTest, WindowUnderTheDummyDriver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    GRAPH_settitle("graph sdl");
    EXPECT_EXIT(sdl_windows(), testing::ExitedWithCode(0), "ended 10 ticks after the quit");
}

TEST(GraphAttach, AdoptedWindowIsServedAndForgotten) {
    ASSERT_TRUE(register_class("graph attach", GRAPH_wndproc, 0, 0));
    // The window belongs to the test thread, so no window thread serves it and the test has to
    // pump its messages itself.
    Hwnd h = create_window(0, "graph attach", "adopted", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    ASSERT_NE(h, nullptr);
    set_screensaver_active(true);
    EXPECT_EQ(GRAPH_attachwindow(h, h, 0), h);
    EXPECT_EQ(GRAPH_gethwnd(), h);
    EXPECT_EQ(GRAPH_getcreatedhwnd(), h);
    EXPECT_FALSE(get_screensaver_active());
    // The library's handlers serve it: a character reaches the key queue.
    drain_keys();
    // Posts the character directly, without a key press, so only the handler for WM_CHAR is
    // involved.
    ASSERT_TRUE(post_message(h, WM_CHAR, 'x', key_lparam(1, 0x2D, false, false, false, false)));
    Msg m;
    while (peek_message(&m, h, PM_REMOVE)) dispatch_message(&m);
    EXPECT_EQ(GRAPH_getkey(), (0x2D << 16) | 'x');
    // Closed on its own thread it is destroyed at once, without waiting for a
    // pump; nothing is given back that was not taken over.
    GRAPH_closewindow();
    EXPECT_EQ(GRAPH_gethwnd(), nullptr);
    EXPECT_FALSE(is_window(h));
    // Attaching switched the screen saver off, but closing an adopted window does not switch it
    // back on, unlike a window made by GRAPH_init. The test does that itself at the end.
    EXPECT_FALSE(get_screensaver_active());
    unregister_class("graph attach");
    set_screensaver_active(true);
}

}  // namespace graph_test
