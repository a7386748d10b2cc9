// The controller layer on the fake joystick backend and a headless window:
// input words, assignment, joypads plugged in and pulled out, hot keys.
#include "shell/ctrl/ctrl.h"
#include "sys/tests/test_pool.h"
#include "shell/league/setup.h"
#include "sys/key/key.h"
#include "sys/mem/mem.h"
#include "gfx/window/window.h"
#include "platform/fs/fs.h"
#include "platform/window/keys.h"
#include "shell/tests/shell_fixture.h"
#include "sys/file/file.h"
#include "sys/tests/input_fixture.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

namespace {

std::deque<int> g_typed;
int typed() {
    if (g_typed.empty()) return 0;
    int k = g_typed.front();
    g_typed.pop_front();
    return k;
}

class Controllers : public inputtest::Desk {
  protected:
    GameSetupRecord setup{};
    void SetUp() override {
        Desk::SetUp();
        TEST_MemPool();
        INPUT_host.getinstance = [] { return reinterpret_cast<void*>(1); };
        ASSERT_EQ(INPUT_init(), 1);
        ASSERT_EQ(KEY_init(), 1);
        KEY_setstate(10, reinterpret_cast<intptr_t>(typed));
        g_typed.clear();
        setup.machine = 1;
        gCtrlSetup = &setup;
        gCtrlHooks = CTRLHOOKS{};
    }
    void TearDown() override {
        CTRL_Shutdown();
        plat::fake_remove_all();
        CTRL_EnumerateJoypads();
        gCtrlSetup = &gGameSetup.setup;
        gCtrlHooks = CTRLHOOKS{};
        KEY_setstate(10, 0);
        Desk::TearDown();
    }
    // A key by its key-state index.
    static void key(int index, bool down) {
        plat::inject_key(*plat::key_from_state_index(uint8_t(index)), down, false);
    }
    uint64_t pad(const char* name) {
        return plat::fake_add_joystick({name, 2, 10, 0, false});
    }
    void slot(int s, int controller) {
        setup.slotUsers[s] = 1;
        setup.slotMachines[s] = 1;
        setup.slotControllers[s] = uint8_t(controller);
    }
    InputFrame frame() {
        InputFrame f{};
        CTRL_PollCallback(&f, 1);
        return f;
    }
};

TEST(ControllerWords, KeyboardDirectionsSpeedsAndButtons) {
    struct Case {
        std::vector<int> keys;
        uint32_t direction, speed;
    };
    // Default bindings: arrows move (controls 0-3), Shift (control 8) slows.
    const Case cases[] = {
        {{}, 0, 0},           {{0xC8}, 0, 2},         {{0xD0}, 128, 2},       {{0xCD}, 64, 2},
        {{0xCB}, 192, 2},     {{0xC8, 0xCD}, 32, 2},  {{0xD0, 0xCB}, 160, 2}, {{0xC8, 0xD0}, 0, 0},
        {{0xC8, 0xCB, 0xCD}, 0, 2}, {{0xC8, 0x2A}, 0, 1}, {{0x2A}, 0, 0},
    };
    CTRL_Shutdown(); // the default configurations
    CTRL_ClearKeyHandlers();
    TEST_MemPool();
    CTRL_Init();
    for (const Case& c : cases) {
        uint8_t keys[256] = {};
        for (int k : c.keys) keys[k] = 0x80;
        uint32_t w = CTRL_ReadKeyboardWord(0xFFFFFFFFu, keys);
        EXPECT_EQ((w >> 8) & 255, c.direction) << c.keys.size();
        EXPECT_EQ((w >> 16) & 3, c.speed) << c.keys.size();
        EXPECT_TRUE(w & INWORD_PRESENT);
        EXPECT_EQ(w & INWORD_BUTTONS, 0u); // cleared: no button held
    }
    uint8_t keys[256] = {};
    keys[0x1F] = 0x80; // control 5: button bit 0
    keys[0x21] = 0x80; // control 7: button bit 3
    EXPECT_EQ(CTRL_ReadKeyboardWord(0, keys) & INWORD_BUTTONS, (1u << 18) | (1u << 21));
    CTRL_Shutdown();
}

TEST_F(Controllers, JoypadDeadZoneSpeedsAndDirections) {
    uint64_t id = pad("Pad A");
    plat::fake_set_axis(id, 0, 32768);
    plat::fake_set_axis(id, 1, 32768);
    slot(0, 1);
    CTRL_Init();
    ASSERT_TRUE(CTRL_IsJoypadPresent(1));
    EXPECT_STREQ(CTRL_GetJoypadName(1), "Pad A");
    EXPECT_EQ(CTRL_GetJoypadButtonCount(1), 10);
    struct Case {
        int dx, dy;
        uint32_t speed, direction;
    };
    const Case cases[] = {
        {2 * 5460, 0, 0, 0},   {2 * 5462, 0, 1, 64},  {2 * 10921, 0, 1, 64}, {2 * 10923, 0, 2, 64},
        {0, -30000, 2, 0},     {0, 30000, 2, 128},    {-30000, 0, 2, 192},   {20000, -20000, 2, 32},
    };
    for (const Case& c : cases) {
        plat::fake_set_axis(id, 0, 32768 + c.dx);
        plat::fake_set_axis(id, 1, 32768 + c.dy);
        InputFrame f = frame();
        uint32_t w = f.words[0];
        EXPECT_EQ((w >> 16) & 3, c.speed) << c.dx << "," << c.dy;
        if (c.speed) {
            EXPECT_EQ((w >> 8) & 255, c.direction) << c.dx << "," << c.dy;
        }
        EXPECT_TRUE(w & INWORD_PRESENT);
        EXPECT_EQ(f.active, 1u);
    }
    plat::fake_set_button(id, 0, true); // bound to control 5
    EXPECT_EQ(frame().words[0] & INWORD_BUTTONS, 1u << 18);
}

TEST_F(Controllers, KeyboardAndTwoPadsAreAssigned) {
    pad("Pad A");
    pad("Pad B");
    slot(0, 0);  // home 0: keyboard
    slot(1, 0);  // home 1: keyboard again: cleared
    slot(6, 2);  // away 0: pad 2
    slot(7, 4);  // away 1: pad 4 is absent: the first free pad, 1
    slot(8, 9);  // away 2: no such controller: the keyboard, taken: cleared
    CTRL_Init();
    EXPECT_EQ(CTRL_GetJoypadCount(), 2);
    EXPECT_EQ(CTRL_ControllerSide(0), 0);
    EXPECT_EQ(CTRL_ControllerSlot(0), 0);
    EXPECT_EQ(CTRL_ControllerSide(2), 1);
    EXPECT_EQ(CTRL_ControllerSlot(2), 0);
    EXPECT_EQ(CTRL_ControllerSide(1), 1);
    EXPECT_EQ(CTRL_ControllerSlot(1), 1);
    EXPECT_EQ(CTRL_ControllerSide(3), -1); // absent
    EXPECT_EQ(setup.slotControllers[7], 1);
    EXPECT_EQ(setup.slotUsers[1], 0);
    EXPECT_EQ(setup.slotUsers[8], 0);
    int home, away;
    CTRL_GetTeamControllerCounts(&home, &away);
    EXPECT_EQ(home, 1);
    EXPECT_EQ(away, 2);
    EXPECT_EQ(gSlotConfigs[6].userId, gCtrlConfigs[2].userId);
    InputFrame f = frame();
    EXPECT_EQ(f.active, (1u << 0) | (1u << 6) | (1u << 7));
    CtrlJoypadListEntry list[6];
    ASSERT_EQ(CTRL_ListJoypads(list), 0);
    EXPECT_EQ(list[0].number, 1);
    EXPECT_STREQ(list[1].name, "Pad B");
    EXPECT_EQ(list[2].number, -1);
}

TEST_F(Controllers, PadPulledOutAndPluggedInWhileRunning) {
    uint64_t a = pad("Pad A");
    slot(6, 1);
    CTRL_Init();
    plat::fake_set_axis(a, 1, 0); // full up
    EXPECT_EQ((frame().words[6] >> 16) & 3, 2u);
    plat::fake_remove_joystick(a);
    InputFrame f = frame();
    EXPECT_FALSE(CTRL_IsJoypadPresent(1));
    EXPECT_EQ(f.words[6], 0u); // no input
    EXPECT_EQ(f.active, 0u);
    EXPECT_EQ(CTRL_ControllerSide(1), 1); // it keeps its place
    // Another pad plugged in takes the number: the key task notices within
    // its twenty calls.
    uint64_t b = pad("Pad C");
    plat::fake_set_axis(b, 0, 65535);
    for (int i = 0; i < 20; i++) CTRL_KeyCallback(0, 0);
    ASSERT_TRUE(CTRL_IsJoypadPresent(1));
    EXPECT_STREQ(CTRL_GetJoypadName(1), "Pad C");
    f = frame();
    EXPECT_EQ(f.active, 1u << 6);
    EXPECT_TRUE(f.words[6] & INWORD_PRESENT);
}

std::vector<int> g_hot;
void hot(int code) {
    g_hot.push_back(code);
}

TEST_F(Controllers, HotKeysAndTheKeyTask) {
    CTRL_Init();
    g_hot.clear();
    CTRL_SetKeyHandler(0x5400, hot, 1);
    CTRL_SetKeyHandler(0x8E00, hot, 1);
    CTRL_SetKeyHandler(0x3B00, hot, 0); // installed, and fixed from now on
    EXPECT_EQ(CTRL_SetKeyHandler(0x3B00, nullptr, 1), nullptr); // refused: the given one back
    EXPECT_EQ(CTRL_KeyIndex(0x9000), -1);                         // past the table: ignored
    EXPECT_EQ(CTRL_KeyIndex(0x8E00), 0x8E + 128);
    key(0x2A, true);
    g_typed = {0x3B00};
    CTRL_KeyCallback(0, 0);
    key(0x2A, false);
    key(0x38, true);
    g_typed = {0x8800, 0x9000};
    CTRL_KeyCallback(0, 0);
    key(0x38, false);
    g_typed = {0x3B00};
    CTRL_KeyCallback(0, 0);
    EXPECT_EQ(g_hot, (std::vector<int>{0x5400, 0x8E00, 0x3B00}));
    // Four keys a call; the fifth waits.
    while (CTRL_GetKey()) {
    }
    g_typed = {'a', 'b', 'c', 'd', 'e'};
    CTRL_KeyCallback(0, 0);
    EXPECT_EQ(g_typed.size(), 1u);
    EXPECT_EQ(CTRL_GetKey(), 'a');
    // The screenshot key's release asks for a screenshot at the next key task.
    static int shots;
    shots = 0;
    gCtrlHooks.screenshot = [] { shots++; };
    key(0xB7, true);
    frame();
    key(0xB7, false);
    frame();
    CTRL_KeyCallback(0, 0);
    EXPECT_EQ(shots, 1);
}

TEST_F(Controllers, TheScreenshotKeyWritesTheNextFreeTarga) {
    std::string dir = shelltest::scratch("shots");
    ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
    ASSERT_EQ(FILESYS_init(0, 0, 0), 1);
    shelltest::spit(dir + "/USER/KRV000.TGA", "taken");
    WINDOW* w = WINDOW_allocate(32, 16, 16, 0);
    ASSERT_NE(w, nullptr);
    WINDOW_set(w);
    CTRL_Init();
    key(0xB7, true);
    frame();
    key(0xB7, false);
    frame();
    CTRL_KeyCallback(0, 0);
    WINDOW_set(nullptr);
    WINDOW_destroy(w);
    std::string shot = shelltest::slurp(dir + "/USER/KRV001.TGA");
    EXPECT_EQ(shot.size(), 18u + 32 * 16 * 2);
    plat::set_game_dir(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The made user record 8 of the tests' user list: shoot (control 4) on Q for
// the keyboard and on g_ctrltestShootMask for a joypad.
int16_t g_ctrltestShootMask = 0x200;
int ctrltest_user_bindings(int key, CtrlUserBindings* out) {
    if (key != 8) return 0;
    std::snprintf(out->name, sizeof out->name, "Rebound");
    for (int16_t& b : out->keys) b = -1;
    for (int16_t& b : out->buttons) b = -1;
    out->keys[4] = 0x10;
    out->buttons[4] = g_ctrltestShootMask;
    return 1;
}

TEST_F(Controllers, AMadeUserRecordsBindingsReachTheMatch) {
    constexpr uint32_t kShoot = 1u << 19; // control 4's button bit
    constexpr int kQ = 0x10, kA = 0x1E;
    struct Case {
        const char* what;
        int user;
        bool hook;
        int shootKey, idleKey;
    };
    const Case cases[] = {
        {"the made record rebinds shoot to Q", 8, true, kQ, kA},
        {"the keyboard's own record keeps the layout", 1, true, kA, kQ},
        {"a record the list does not hold", 9, true, kA, kQ},
        {"no user list", 8, false, kA, kQ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup = GameSetupRecord{};
        setup.machine = 1;
        slot(0, 0);
        setup.slotUsers[0] = uint8_t(c.user);
        gCtrlHooks.userBindings = c.hook ? ctrltest_user_bindings : nullptr;
        CTRL_Init();
        EXPECT_EQ(setup.slotUsers[0], c.shootKey == kQ ? 8 : 1);
        EXPECT_EQ(gSlotConfigs[0].userId, setup.slotUsers[0]);
        key(c.idleKey, true);
        EXPECT_EQ(frame().words[0] & kShoot, 0u);
        key(c.idleKey, false);
        key(c.shootKey, true);
        EXPECT_EQ(frame().words[0] & kShoot, kShoot);
        key(c.shootKey, false);
        CTRL_Shutdown();
    }
}

// A made record's button mask takes the place of the pad's own layout; the
// highest of 16 buttons (the mask's sign bit) counts as bound too.
TEST_F(Controllers, AMadeUserRecordsButtonsReachAJoypad) {
    uint64_t id = plat::fake_add_joystick({"Pad A", 2, 16, 0, false});
    slot(6, 1);
    setup.slotUsers[6] = 8;
    gCtrlHooks.userBindings = ctrltest_user_bindings;
    for (int button : {9, 15}) {
        SCOPED_TRACE(button);
        g_ctrltestShootMask = int16_t(uint16_t(1u << button));
        CTRL_Init();
        EXPECT_STREQ(gCtrlConfigs[1].name, "Rebound");
        plat::fake_set_button(id, 1, true); // the layer's own shoot button, unbound here
        EXPECT_EQ(frame().words[6] & INWORD_BUTTONS, 0u);
        plat::fake_set_button(id, 1, false);
        plat::fake_set_button(id, button, true);
        EXPECT_EQ(frame().words[6] & INWORD_BUTTONS, 1u << 19);
        plat::fake_set_button(id, button, false);
        frame();
        CTRL_Shutdown();
    }
    g_ctrltestShootMask = 0x200;
}

// One press of the pause binding pauses once, however long it is held,
// whether or not a side plays the keyboard (as a side's menu control it
// pauses on the press; with no side, on the release).
TEST_F(Controllers, ThePauseBindingPausesOnceAPress) {
    for (bool played : {false, true}) {
        SCOPED_TRACE(played ? "the keyboard plays home" : "no side plays the keyboard");
        setup = GameSetupRecord{};
        setup.machine = 1;
        if (played) slot(0, 0);
        CTRL_Init();
        const int p = gCtrlConfigs[0].bindings[11];
        ASSERT_GT(p, 0);
        int pauses = 0;
        // Held for ten samples, a slow tap on a loaded machine.
        for (bool down : {true, true, true, true, true, true, true, true, true, true, false, false}) {
            key(p, down);
            frame();
            CTRL_ProcessEvents();
            for (uint8_t out[128]; CTRL_PopMessage(out);) pauses += out[2] == 10;
        }
        EXPECT_EQ(pauses, 1);
        CTRL_Shutdown();
    }
}

// The pause key in a menu goes to the menu its controller drives, whichever
// side he plays for: the pause gives the home menu to every controller, so
// an away user's key closes it as a home user's does (command 18); the away
// side's own line menu takes its key as the away menu's (32).
TEST_F(Controllers, ThePauseKeyGoesToTheMenuItsControllerDrives) {
    struct Case {
        int slot, side, mode, command;
    };
    const Case cases[] = {{0, 2, 1, 18}, {6, 2, 1, 18}, {0, 0, 1, 18}, {6, 1, 2, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keyboard in slot " << c.slot << ", menu of side " << c.side);
        setup = GameSetupRecord{};
        setup.machine = 1;
        slot(c.slot, 0);
        CTRL_Init();
        gCtrlHooks.menuUp = [] { return 1; };
        CTRL_SetMenuControl(c.side, c.mode);
        const int p = gCtrlConfigs[0].bindings[11];
        std::vector<int> commands;
        for (bool down : {true, false}) {
            key(p, down);
            frame();
            CTRL_ProcessEvents();
            for (int command; CTRL_PopMenuCommand(&command);) commands.push_back(command);
        }
        EXPECT_EQ(commands, std::vector<int>{c.command});
        uint8_t out[128];
        EXPECT_FALSE(CTRL_PopMessage(out)); // no second pause
        CTRL_SetMenuControl(2, 0);
        CTRL_Shutdown();
    }
}

// A key pressed and released between two samples is seen by the match once:
// a shot button for one frame, a pause tap as one pause.
TEST_F(Controllers, ATapBetweenTwoSamplesIsSeenOnce) {
    slot(0, 0);
    CTRL_Init();
    const int shoot = gCtrlConfigs[0].bindings[5], pause = gCtrlConfigs[0].bindings[11];
    ASSERT_GT(shoot, 0);
    ASSERT_GT(pause, 0);
    frame();
    key(shoot, true);
    key(shoot, false);
    EXPECT_EQ(frame().words[0] & INWORD_BUTTONS, 1u << 18);
    EXPECT_EQ(frame().words[0] & INWORD_BUTTONS, 0u);
    // Two taps between the same two samples are one press; a held key is
    // still held.
    key(shoot, true), key(shoot, false), key(shoot, true), key(shoot, false);
    EXPECT_EQ(frame().words[0] & INWORD_BUTTONS, 1u << 18);
    key(shoot, true);
    for (int n = 0; n < 3; n++) EXPECT_EQ(frame().words[0] & INWORD_BUTTONS, 1u << 18);
    key(shoot, false);
    EXPECT_EQ(frame().words[0] & INWORD_BUTTONS, 0u);
    int pauses = 0;
    key(pause, true);
    key(pause, false);
    for (int n = 0; n < 3; n++) {
        frame();
        CTRL_ProcessEvents();
        for (uint8_t out[128]; CTRL_PopMessage(out);) pauses += out[2] == 10;
    }
    EXPECT_EQ(pauses, 1);
    // A press made before the layer is reset is not replayed after it.
    key(shoot, true);
    key(shoot, false);
    CTRL_ResetState();
    for (int n = 0; n < 2; n++) EXPECT_EQ(frame().words[0] & INWORD_BUTTONS, 0u);
    CTRL_Shutdown();
}

// A menu that opens while the keyboard user holds an arrow for his skater:
// the held arrow's repeats are no menu commands and it goes on steering the
// skater; a press after the menu opened is the menu's.
TEST_F(Controllers, AMenuOpenedOverAHeldArrowTakesOnlyNewPresses) {
    slot(0, 0);
    CTRL_Init();
    frame();
    key(0xC8, true);
    EXPECT_TRUE(frame().active & 1u);
    CTRL_SetMenuControl(0, 1);
    ASSERT_EQ(CTRL_MenuState(), 1);
    g_typed = {0x4800, 0x4800};
    CTRL_KeyCallback(0, 0);
    int command = -1;
    EXPECT_EQ(CTRL_PopMenuCommand(&command), 0) << command;
    InputFrame f = frame();
    EXPECT_TRUE(f.active & 1u);
    EXPECT_EQ((f.words[0] >> 16) & 3, 2u); // still skating
    key(0xC8, false);
    EXPECT_FALSE(frame().active & 1u);
    key(0xD0, true);
    key(0xD0, false);
    key(0xC8, true);
    g_typed = {0x5000, 0x4800};
    CTRL_KeyCallback(0, 0);
    ASSERT_EQ(CTRL_PopMenuCommand(&command), 1);
    EXPECT_EQ(command, 2);
    ASSERT_EQ(CTRL_PopMenuCommand(&command), 1);
    EXPECT_EQ(command, 0);
    EXPECT_FALSE(frame().active & 1u);
    key(0xC8, false);
    CTRL_SetMenuControl(0, 0);
    CTRL_Shutdown();
}

TEST_F(Controllers, MessagesAndButtonEvents) {
    CTRL_Init();
    uint8_t big[80] = {};
    EXPECT_EQ(CTRL_PostMessage(0, 19, big, 69), 0); // longer than a frame carries
    EXPECT_EQ(CTRL_PostMessage(1, 19, big, 4), 1);
    ASSERT_EQ(CTRL_PostPause(1), 1);
    InputFrame f = frame();
    ASSERT_TRUE(f.flags & INFRAME_MESSAGE);
    EXPECT_EQ(f.message[0], 8);
    EXPECT_EQ(f.message[1], 2 | CTRLQ_MORE); // away, and the pause follows
    EXPECT_EQ(f.message[10], 10);
    // The pause button outside the menus posts a pause message.
    CTRL_PushButtonEvent(0, 7, 1);
    CTRL_ProcessEvents();
    uint8_t out[128];
    ASSERT_TRUE(CTRL_PopMessage(out));
    EXPECT_EQ(out[2], 10);
    CTRL_PushMouseEvent(57, 1, 10, 20);
    CtrlMouseEvent m;
    ASSERT_EQ(CTRL_PopMouseEvent(&m), 1);
    EXPECT_EQ(m.x, 10);
    EXPECT_EQ(CTRL_PopMouseEvent(&m), 0);
}

} // namespace
