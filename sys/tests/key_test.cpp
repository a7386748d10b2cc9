/*
 * Checks how scan codes turn into key codes under each modifier, and how keys are read. Modifier
 * state comes from the keyboard device while it is held and from the window layer after
 * KEY_release. Keys come from the console descriptor when the host link offers no queue, as on the
 * plain desk, and from the link's getkey and peekkey once a test sets them. KEY_translate must be
 * installed with KEY_setstate for the reading tests, and it is where substitutions take effect.
 */
#include "sys/key/key.h"

#include "sys/tests/input_fixture.h"

#include <SDL_scancode.h>
#include <deque>
#include <unistd.h>

namespace key_test {

namespace {

using inputtest::aborts;

class Key : public inputtest::Desk {
  protected:
    void SetUp() override {
        Desk::SetUp();
        ASSERT_EQ(KEY_init(), 1);
        ASSERT_NE(KEY_device(), nullptr);
        // Caps Lock is a toggle, so it is put into a known state before the tests rely on
        // lower-case letters.
        KEY_setcapslock(0);
    }
    void TearDown() override {
        KEY_exit();
        // Takes out the translate function a test may have installed, so it doesn't reach the next
        // one.
        KEY_setstate(INPUT_STATE_TRANSLATE, 0);
        Desk::TearDown();
    }
};

TEST_F(Key, ScanToKeyTable) {
    enum Mod { NONE, SHIFT, CTRL, ALT, RALT, CTRLSHIFT, ALTCTRL };
    // Function keys follow a base for each modifier: F1, scan 59, gives 0x3B00 plain, 0x5400 with
    // Shift, 0x5E00 with Ctrl and 0x7800 with Alt, and F10, nine further on, gives 0x5D00 with
    // Shift. Ctrl turns letters into 1 to 26, Alt puts the scan code in the high byte, so A, scan
    // 30, gives 0x1E00. Ctrl wins over Shift and Alt over Ctrl. Modifiers, unused scans and those
    // outside the table, -1 included, give 0.
    struct {
        Mod mod;
        int scan, code;
    } cases[] = {
        {NONE, 16, 'q'},       {NONE, 30, 'a'},     {NONE, 2, '1'},      {NONE, 41, '`'},
        {NONE, 1, 27},         {NONE, 14, 8},       {NONE, 15, 9},       {NONE, 28, 13},
        {NONE, 57, ' '},       {NONE, 55, '*'},     {NONE, 74, '-'},     {NONE, 78, '+'},
        {NONE, 59, 0x3B00},    {NONE, 68, 0x4400},  {NONE, 87, 0x8700},  {NONE, 88, 0x8800},
        {NONE, 72, 0x4800},    {NONE, 83, 0x5300},  {NONE, 76, 0x4C00},  {NONE, 29, 0},
        {NONE, 42, 0},         {NONE, 69, 0},       {NONE, 0, 0},        {NONE, 84, 0},
        {NONE, 90, 0},         {NONE, 91, 0},       {NONE, 146, 0},      {NONE, 211, 0},
        {NONE, -1, 0},         {SHIFT, 3, '@'},     {SHIFT, 30, 'A'},    {SHIFT, 40, '"'},
        {SHIFT, 43, '|'},      {SHIFT, 15, 0x8F00}, {SHIFT, 55, 0},      {SHIFT, 59, 0x5400},
        {SHIFT, 68, 0x5D00},   {SHIFT, 87, 0x8900}, {SHIFT, 88, 0x8A00}, {SHIFT, 72, 0x4800},
        {CTRL, 30, 1},         {CTRL, 44, 26},      {CTRL, 26, 27},      {CTRL, 43, 28},
        {CTRL, 27, 29},        {CTRL, 7, 30},       {CTRL, 12, 31},      {CTRL, 14, 127},
        {CTRL, 13, 0x3300},    {CTRL, 50, 0x3200},  {CTRL, 3, 0},        {CTRL, 2, '!'},
        {CTRL, 11, ')'},       {CTRL, 39, ';'},     {CTRL, 51, '<'},     {CTRL, 15, 9},
        {CTRL, 59, 0x5E00},    {CTRL, 87, 0x8B00},  {CTRL, 88, 0x8C00},  {ALT, 30, 0x1E00},
        {ALT, 16, 0x1000},     {ALT, 50, 0x3200},   {ALT, 2, '!'},       {ALT, 12, '_'},
        {ALT, 53, '?'},        {ALT, 14, 8},        {ALT, 15, 0x8F00},   {ALT, 59, 0x7800},
        {ALT, 66, 0x7F00},     {ALT, 67, 0x8000},   {ALT, 68, 0x8100},   {ALT, 87, 0x8D00},
        {ALT, 88, 0x8E00},     {ALT, 55, 0},        {RALT, 30, 0x1E00},  {CTRLSHIFT, 30, 1},
        {ALTCTRL, 30, 0x1E00},
    };
    for (auto& c : cases) {
        bool shift = c.mod == SHIFT || c.mod == CTRLSHIFT,
             ctrl = c.mod == CTRL || c.mod == CTRLSHIFT || c.mod == ALTCTRL;
        // Every modifier is set for each case, down or up, so nothing stays held from the case
        // before.
        press(SDL_SCANCODE_LSHIFT, shift);
        press(SDL_SCANCODE_RCTRL, ctrl);
        press(SDL_SCANCODE_LALT, c.mod == ALT || c.mod == ALTCTRL);
        press(SDL_SCANCODE_RALT, c.mod == RALT);
        EXPECT_EQ(KEY_scantokey(c.scan, 0), c.code) << "modifier " << c.mod << " scan " << c.scan;
    }
}

TEST_F(Key, CapsLockTogglesThroughItsScanCode) {
    // Passing scan 58 through the translation is what flips the toggle; it yields no key itself.
    EXPECT_EQ(KEY_scantokey(58, 0), 0);
    EXPECT_EQ(KEY_getcapslock(), 1);
    // Caps Lock works as Shift for letters, Tab, the function keys and the keypad star, but the
    // digit row keeps its digits.
    EXPECT_EQ(KEY_scantokey(16, 0), 'Q');
    EXPECT_EQ(KEY_scantokey(15, 0), 0x8F00);
    EXPECT_EQ(KEY_scantokey(59, 0), 0x5400);
    EXPECT_EQ(KEY_scantokey(2, 0), '1');
    EXPECT_EQ(KEY_scantokey(55, 0), 0);
    press(SDL_SCANCODE_LSHIFT, true); // Shift wins over Caps Lock
    EXPECT_EQ(KEY_scantokey(2, 0), '!');
    press(SDL_SCANCODE_LSHIFT, false);
    EXPECT_EQ(KEY_scantokey(58, 0), 0);
    EXPECT_EQ(KEY_scantokey(16, 0), 'q');
}

TEST_F(Key, StateRecordAndModifiersWithoutTheDevice) {
    press(SDL_SCANCODE_UP, true);
    auto* ks = static_cast<KEYSTATE*>(KEY_getstate(INPUT_STATE_CURRENT));
    ASSERT_NE(ks, nullptr);
    EXPECT_EQ(ks->zero, 0u);
    // The arrow keys have the extended bit here: Up is 0x48 + 0x80. The value 0x80 means held
    // down.
    EXPECT_EQ(ks->keys[0xC8], 0x80);
    auto* about = static_cast<INPUTABOUT*>(KEY_getstate(INPUT_STATE_ABOUT));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->type, INPUT_TYPE_KEYBOARD);

    // Without the device both records are null, so callers have to check for that.
    KEY_release();
    EXPECT_EQ(KEY_getstate(INPUT_STATE_CURRENT), nullptr);
    EXPECT_EQ(KEY_getstate(INPUT_STATE_ABOUT), nullptr);
    // The window layer's key states stand in for the record.
    press(SDL_SCANCODE_RSHIFT, true);
    EXPECT_EQ(KEY_scantokey(30, 0), 'A');
    press(SDL_SCANCODE_RSHIFT, false);
    EXPECT_EQ(KEY_scantokey(30, 0), 'a');
}

TEST_F(Key, InvalidStatesAreReported) {
    EXPECT_EQ(KEY_setstate(3, 0), 0);
    EXPECT_EQ(KEY_getstate(9), nullptr);
    EXPECT_EQ(aborts(),
              (std::vector<std::string>{"[KEY] - Invalid setstate\n", "[KEY] - Invalid getstate (9)\n"}));
}

TEST_F(Key, ConsoleWithoutAWindow) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // The read end of a pipe stands in for the console, so the test decides when a key is there.
    plat::console_use_fd(p[0]);
    KEY_setstate(INPUT_STATE_TRANSLATE, reinterpret_cast<intptr_t>(KEY_translate));
    EXPECT_EQ(KEY_getkey(), 0);
    EXPECT_EQ(KEY_peekkey(), 0);
    // Nothing is in the pipe, so this checks that a wait with a limit comes back by itself.
    EXPECT_EQ(KEY_wait(2), 0); // runs out
    ASSERT_EQ(write(p[1], "xy", 2), 2);
    EXPECT_EQ(KEY_peekkey(), 'x');
    EXPECT_EQ(KEY_peekkey(), 'x'); // still there
    EXPECT_EQ(KEY_getkey(), 'x');
    // Called directly it takes the next key just as KEY_getkey does, so 'y' is gone afterwards.
    EXPECT_EQ(KEY_translate(), 'y');
    EXPECT_EQ(KEY_rawkey(), 0);
    KEY_flush();
    ASSERT_EQ(write(p[1], "z", 1), 1);
    // The key is written before the wait, so the call finds it without blocking.
    EXPECT_EQ(KEY_wait(0), 'z');
    ASSERT_EQ(write(p[1], "w", 1), 1);
    EXPECT_EQ(KEY_waitpastdeadline(), 'w');
    close(p[1]);
    // With the write end closed the pipe is at its end, which reads as no key.
    EXPECT_EQ(KEY_consolekey(), 0);
    // The console lets go of the descriptor before it is closed.
    plat::console_use_fd(-1);
    close(p[0]);
}

// At file level because the host functions below are lambdas without captures and can reach only
// static data.
std::deque<int> g_queue;

TEST_F(Key, WindowQueueWithSubstitution) {
    INPUT_host.getinstance = [] { return static_cast<void*>(&g_queue); };
    INPUT_host.getkey = [] {
        if (g_queue.empty()) return 0;
        int k = g_queue.front();
        g_queue.pop_front();
        return k;
    };
    INPUT_host.peekkey = [] { return g_queue.empty() ? 0 : g_queue.front(); };
    // Each entry has the scan code in its high 16 bits and the key in the low 16. The last one has
    // all high bits set and must still come out as 0x8000, not as a negative number.
    g_queue = {(0x1E << 16) | 'a', (0x48 << 16) | 0x4800, (0x01 << 16) | 27, int(0xFFFF8000u)};
    KEY_setstate(INPUT_STATE_TRANSLATE, reinterpret_cast<intptr_t>(KEY_translate));
    EXPECT_EQ(KEY_peekkey(), 'a');
    EXPECT_EQ(KEY_getkey(), 'a');
    static int hits = 0;
    KEY_clearsubs();
    interpretsub(0x4800, [] { hits++; });
    EXPECT_EQ(KEY_getkey(), 0); // consumed by its handler
    EXPECT_EQ(hits, 1);
    // The raw read gives the key without its scan code: (1 << 16) | 27 comes back as 27.
    EXPECT_EQ(KEY_rawkey(), 27);
    EXPECT_EQ(KEY_getkey(), 0x8000); // low 16 bits
    EXPECT_EQ(KEY_getkey(), 0);
    g_queue = {1, 2, 3};
    KEY_flush();
    EXPECT_TRUE(g_queue.empty());
    KEY_clearsubs();

    static int scan_down = 0;
    INPUT_host.iskeydown = [](int scan) { return scan == scan_down ? 1 : 0; };
    scan_down = 0x2A;
    EXPECT_EQ(KEY_isdown(0x2A), 1);
    EXPECT_EQ(KEY_isdown(0x2B), 0);
}

TEST_F(Key, JapaneseTableOnlyForThatKeyboard) {
    static const uint8_t* table = nullptr;
    INPUT_host.setscantable = [](const uint8_t* t) { table = t; };
    EXPECT_EQ(KEY_checkjapanese(), 0); // the platform reports an enhanced 101/102-key keyboard
    // Still null, so no table was handed to the host.
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(KEY_japanesetable[38], 146);
    EXPECT_EQ(KEY_japanesetable[58], 200);
    EXPECT_EQ(KEY_japanesetable[113], 58);
    // What it yields past the translation tables translates to no key.
    for (int i = 0; i < 128; i++) {
        // Entries up to 90 are left out because they name real keys. One of them is 58, Caps Lock,
        // and translating it would flip the toggle.
        if (KEY_japanesetable[i] > 90) {
            EXPECT_EQ(KEY_scantokey(KEY_japanesetable[i], 0), 0) << i;
        }
    }
}

} // namespace

}  // namespace key_test
