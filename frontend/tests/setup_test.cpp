// The set-up's rules without the screen: the user records' lookups and
// rows, the controls configuration's bindings, the slot moves and commands,
// the slots written into the game set-up, the teams loaded from the league,
// and the credit pages' lines and layouts.
#include "frontend/credits/credits.h"
#include "sys/tests/test_pool.h"
#include "frontend/data/ulist.h"
#include "frontend/loop/loop.h"
#include "frontend/menu/menu.h"
#include "frontend/profile/profwidget.h"
#include "frontend/setup/conset.h"
#include "frontend/setup/controls.h"
#include "frontend/setup/setupstate.h"
#include "frontend/setup/userrec.h"
#include "platform/fs/fs.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/league.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace setuptest {

namespace fs = std::filesystem;

// Joypad list entries: present ones with their button counts, -1 absent.
std::vector<CtrlJoypadListEntry> pads(std::initializer_list<int> buttons) {
    std::vector<CtrlJoypadListEntry> list;
    int n = 0;
    for (int b : buttons) {
        CtrlJoypadListEntry e{};
        e.number = int16_t(b < 0 ? -1 : n);
        e.buttonCount = int16_t(b < 0 ? 0 : b);
        list.push_back(e);
        ++n;
    }
    return list;
}

void use_pads(std::initializer_list<int> buttons) {
    const std::vector<CtrlJoypadListEntry> list = pads(buttons);
    USERREC_SetJoypadList(list.data(), int(list.size()));
}

// A scratch game folder with the default user list (the keyboard and six
// joypads, keys 1-7); the league only where a test asks for it.
class SetupRules : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        if (!FILESYS_isinitialized()) FILESYS_init(0, 0, 0);
        saved_ = gGameSettings;
        setup_ = gGameSetup.setup;
        std::memcpy(exhibition_, gExhibitionSettings, sizeof exhibition_);
        gGameSettings.gameDirectory[0] = 0;
        gGameSettings.installedFrom[0] = 0;
        gGameSettings.language = 0;
        gGameSettings.gameMode = 2;
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        dir_ = std::string(base ? base : "/tmp") + "/setuprules-" + std::to_string(getpid());
        fs::remove_all(dir_);
        mkdata::GameTree tree(dir_);
        tree.put_in_folder(1, "krvlg000.dbf", mkdata::make_base_league());
        ASSERT_TRUE(tree.finish());
        ASSERT_TRUE(plat::set_game_dir(dir_.c_str()));
        use_pads({});
        USERREC_LoadEntries();
        ASSERT_EQ(USERREC_EntryCount(), 7);
        gGameSetup.setup = GameSetupRecord{};
        gGameSetup.setup.teamFlag[0] = gGameSetup.setup.teamFlag[1] = 1;
        gGameSetup.setup.machine = 1;
        gSetupState = SetupState{};
        gSetupState.machine = 1;
        for (int n = 0; n < CONSET_SLOTS; ++n) gSetupState.slots[n] = SETUPSTATE_EmptySlot(n);
    }
    void TearDown() override {
        USERREC_FreeEntries();
        CONSET_SetCyclers(nullptr, nullptr);
        DB_CloseLeague();
        DB_ReleaseAll();
        plat::set_game_dir(nullptr);
        gGameSettings = saved_;
        gGameSetup.setup = setup_;
        std::memcpy(gExhibitionSettings, exhibition_, sizeof exhibition_);
        fs::remove_all(dir_);
    }
    // Adds a record bound to a device; its key.
    static int add_record(const char* name, int device) {
        UserRecord r{};
        std::snprintf(r.name, sizeof r.name, "%s", name);
        r.device = int16_t(device);
        EXPECT_EQ(ULIST_Add(&r), 0);
        UserRecord back;
        EXPECT_TRUE(ULIST_Get(r.slot, &back));
        back.device = int16_t(device);
        EXPECT_EQ(ULIST_Save(&back), 0);
        return r.slot;
    }
    static std::vector<int> rows() {
        int keys[256];
        const int n = USERREC_ListKeys(keys, 256);
        return std::vector<int>(keys, keys + n);
    }
    // The twelve slots as "-" empty, "K" keyboard, a digit a joypad, lower
    // case when locked.
    static std::string slots() { return CONSET_SlotsText(); }
    std::string dir_;
    GameSettings saved_;
    GameSetupRecord setup_;
    uint8_t exhibition_[148];
};

// ---- User records ----

TEST_F(SetupRules, RowsFollowThePresentDevicesAndTheMadeRecords) {
    const int a = add_record("Anna", 0), b = add_record("Bo", 2);
    USERREC_LoadEntries();
    // No joypad: the keyboard's default and the made records.
    EXPECT_EQ(rows(), (std::vector<int>{1, a, b}));
    char text[100];
    USERREC_RowText(a, text);
    EXPECT_STREQ(text, "Anna (Keyboard)");
    // Bo's joypad 2 is not there: his bare name, and he configures the
    // joypad with the most buttons (the first of equals), else the keyboard.
    USERREC_RowText(b, text);
    EXPECT_STREQ(text, "Bo");
    EXPECT_EQ(USERREC_ConfigDevice(b), 0);
    use_pads({4, -1, 8, 8});
    EXPECT_EQ(USERREC_DeviceOf(b), USERREC_NODEVICE);
    EXPECT_EQ(USERREC_ConfigDevice(b), 3);
    EXPECT_EQ(rows(), (std::vector<int>{1, 2, 4, 5, a, b}));
    use_pads({4, 6});
    USERREC_RowText(b, text);
    EXPECT_STREQ(text, "Bo (Joypad 2)");
    EXPECT_EQ(USERREC_ConfigDevice(b), 2);
}

TEST_F(SetupRules, FortyRecordsAndFivePadsGiveFortySixRows) {
    for (int n = 0; n < 40; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "User%d", n);
        add_record(name, 6);
    }
    USERREC_LoadEntries();
    use_pads({2, 2, 2, 2, 2});
    EXPECT_EQ(rows().size(), 46u);
    EXPECT_GT(46, USERREC_SHOWN);
}

TEST_F(SetupRules, LookupsBetweenKeysDevicesAndSlots) {
    const int a = add_record("Anna", 1);
    USERREC_LoadEntries();
    use_pads({4});
    struct Case {
        int key, device;
    } const cases[] = {{1, 0}, {2, 1}, {6, 5}, {7, 6}, {0, 6}, {-3, 6}, {a, 1}, {a + 1, 6}};
    for (const Case& c : cases) EXPECT_EQ(USERREC_DeviceOf(c.key), c.device) << c.key;
    // A made record is found first; the keyboard's is its default.
    EXPECT_EQ(USERREC_KeyOfDevice(1), a);
    EXPECT_EQ(USERREC_KeyOfDevice(0), 1);
    EXPECT_EQ(USERREC_KeyOfDevice(6), 0);
    EXPECT_EQ(USERREC_KeyOfSlot(0x1u << 4 | 1u << 1), a);   // this machine, joypad 1
    EXPECT_EQ(USERREC_KeyOfSlot(0x2u << 4 | 1u << 1), -1);  // another machine's
    EXPECT_EQ(USERREC_KeyOfSlot(SETUPSTATE_EmptySlot(3)), -1);
}

// ---- Controls ----

TEST_F(SetupRules, KeyNamesFollowTheScanCodes) {
    struct Case {
        int code, text;
    } const cases[] = {{0, 142}, {1, 269},   {16, 284},  {74, 280},  {83, 351}, {84, 0},  {87, 356},
                       {88, 357}, {156, 296}, {157, 297}, {181, 321}, {184, 324}, {200, 340}, {202, 0},
                       {211, 351}, {223, 0}};
    for (const Case& c : cases) EXPECT_EQ(CONTROLS_KeyName(c.code), c.text) << c.code;
}

TEST_F(SetupRules, PagesOfferedByKindAndButtons) {
    struct Case {
        int kind, buttons;
        const char* pages; // pages 2-10, 'x' offered
    } const cases[] = {{CONTROLS_KEYBOARD, 0, "xxxxxxxxx"},
                       {CONTROLS_JOYPAD, 4, "xxxxxx..."},
                       {CONTROLS_JOYPAD, 5, "xxxxxxxx."},
                       {CONTROLS_JOYPAD, 12, "xxxxxxxx."}};
    for (const Case& c : cases) {
        std::string got;
        for (int page = 2; page <= 10; ++page) got += CONTROLS_PageOffered(page, c.kind, c.buttons) ? 'x' : '.';
        EXPECT_EQ(got, c.pages) << c.kind << " " << c.buttons;
    }
}

TEST_F(SetupRules, AKeyboardConfigurationCountsTheFirstPresentJoypad) {
    // The first present joypad's buttons, not those of the absent one below it.
    use_pads({});
    EXPECT_EQ(CONTROLS_ButtonCount(0), 0);
    use_pads({-1, -1, 6, 10});
    EXPECT_EQ(CONTROLS_ButtonCount(0), 6);
    use_pads({3});
    EXPECT_EQ(CONTROLS_ButtonCount(0), 3);
    EXPECT_EQ(CONTROLS_ButtonCount(1), 3);
    EXPECT_EQ(CONTROLS_ButtonCount(2), 0);
}

TEST_F(SetupRules, RebindingAKeyMovesItAndOkAsksForTheMissingAction) {
    use_pads({8});
    ControlsState s;
    ASSERT_TRUE(CONTROLS_Open(&s, 1, 0));
    CONTROLS_Defaults(s.keys, s.pads);
    ASSERT_EQ(CONTROLS_Check(&s), 0);
    // Shoot takes C, which pass had.
    EXPECT_EQ(CONTROLS_CaptureKey(&s, 4, 46), 1);
    EXPECT_EQ(s.keys[4], 46);
    EXPECT_EQ(s.keys[5], -1);
    char text[20];
    CONTROLS_Text(&s, 5, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(CONTROLS_Check(&s), CONTROLS_MISSING);
    // Escape keeps the binding; a key without a name is refused.
    EXPECT_EQ(CONTROLS_CaptureKey(&s, 4, CONTROLS_ESCAPE), 0);
    EXPECT_EQ(CONTROLS_CaptureKey(&s, 4, 84), -1);
    EXPECT_EQ(s.keys[4], 46);
    // An action outside 0-7 may stay unset.
    EXPECT_EQ(CONTROLS_CaptureKey(&s, 5, 46), 1);
    EXPECT_EQ(s.keys[4], -1);
    EXPECT_EQ(CONTROLS_CaptureKey(&s, 4, 57), 1);
    EXPECT_EQ(CONTROLS_CaptureKey(&s, 14, 25), 1);
    s.keys[14] = -1;
    EXPECT_EQ(CONTROLS_Check(&s), 0);
}

TEST_F(SetupRules, JoypadBindingsTheirTextsAndTheRequiredOnes) {
    use_pads({2});
    ControlsState s;
    ASSERT_TRUE(CONTROLS_Open(&s, 2, 1));
    EXPECT_EQ(s.kind, CONTROLS_JOYPAD);
    EXPECT_EQ(s.buttons, 2);
    // Buttons 1 and 3 held: mask 5, shown as the lowest, 1.
    EXPECT_EQ(CONTROLS_CaptureButtons(&s, 6, 5), 1);
    EXPECT_EQ(s.pads[6], 5);
    char text[20];
    CONTROLS_Text(&s, 6, text);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(CONTROLS_CaptureButtons(&s, 7, 0), 0); // nothing held
    // Button 3 is past a 2-button pad: no text.
    s.pads[7] = 4;
    CONTROLS_Text(&s, 7, text);
    EXPECT_STREQ(text, "");
    // A 2-button pad needs only actions 4 and 5.
    for (int16_t& p : s.pads) p = -1;
    for (int16_t& k : s.keys) k = -1;
    s.pads[4] = 1, s.pads[5] = 2;
    EXPECT_EQ(CONTROLS_Check(&s), 0);
    s.pads[5] = -1;
    EXPECT_EQ(CONTROLS_Check(&s), CONTROLS_MISSING);
}

TEST_F(SetupRules, StoredBindingsReadBackFromTheUserList) {
    ControlsState s;
    ASSERT_TRUE(CONTROLS_Open(&s, 1, 0));
    EXPECT_FALSE(CONTROLS_Changed(&s));
    ASSERT_EQ(CONTROLS_CaptureKey(&s, 4, 16), 1); // shoot on Q
    ASSERT_EQ(CONTROLS_CaptureKey(&s, 20, 17), 1); // the last action, stored after the twenty
    EXPECT_TRUE(CONTROLS_Changed(&s));
    ASSERT_EQ(CONTROLS_Store(&s), 0);
    EXPECT_FALSE(CONTROLS_Changed(&s));
    UserRecord r;
    ASSERT_TRUE(ULIST_Get(1, &r));
    EXPECT_EQ(r.keys[4], 16);
    EXPECT_EQ(r.keyValue, 17);
    ControlsState again;
    ASSERT_TRUE(CONTROLS_Open(&again, 1, 0));
    EXPECT_EQ(again.keys[4], 16);
    EXPECT_EQ(again.keys[20], 17);
    EXPECT_FALSE(CONTROLS_Open(&again, 99, 0));
}

// ---- Slots ----

TEST_F(SetupRules, TheKeyboardMovesBetweenTheColumns) {
    EXPECT_TRUE(CONSET_Move(0, CONSET_TOHOME));
    EXPECT_EQ(slots(), "K-----------");
    EXPECT_TRUE(CONSET_Move(0, CONSET_TOAWAY)); // out again
    EXPECT_EQ(slots(), "------------");
    EXPECT_TRUE(CONSET_Move(0, CONSET_TOAWAY));
    EXPECT_EQ(slots(), "------K-----");
    EXPECT_FALSE(CONSET_Move(0, CONSET_TOAWAY)); // already away
    EXPECT_FALSE(CONSET_Move(0, CONSET_UP));     // nothing above slot 6
    EXPECT_TRUE(CONSET_Move(0, CONSET_DOWN));
    EXPECT_EQ(slots(), "-------K----");
}

TEST_F(SetupRules, APadMovesUpPastTakenSlots) {
    struct Case {
        const char* before;
        const char* after;
    } const cases[] = {{"--2---------", "-2----------"}, {"-K2---------", "2K----------"}, {"3K2---------", "3K2---------"}};
    for (const Case& c : cases) {
        for (int n = 0; n < CONSET_SLOTS; ++n) {
            gSetupState.slots[n] = SETUPSTATE_EmptySlot(n);
            const char d = c.before[n];
            if (d != '-') CONSET_Command(nullptr, CONSET_ASSIGN, n, d == 'K' ? 0 : d - '0');
        }
        CONSET_Move(2, CONSET_UP);
        EXPECT_EQ(slots(), c.after) << c.before;
    }
}

TEST_F(SetupRules, TheGoalieSlotLocksAndUnlockingEmptiesIt) {
    CONSET_Command(nullptr, CONSET_ASSIGN, 5, 1);
    EXPECT_EQ(slots(), "-----q------");
    CONSET_Command(nullptr, CONSET_LOCK, 5);
    EXPECT_EQ(slots(), "------------");
    // Another slot's lock only toggles.
    CONSET_Command(nullptr, CONSET_ASSIGN, 1, 1);
    CONSET_Command(nullptr, CONSET_LOCK, 1);
    EXPECT_EQ(slots(), "-q----------");
    CONSET_Command(nullptr, CONSET_LOCK, 1);
    EXPECT_EQ(slots(), "-1----------");
    // A drop on a taken slot is refused and the columns redrawn all the same.
    gSetupState.columns = 0;
    CONSET_Command(nullptr, CONSET_ASSIGN, 1, 0);
    EXPECT_EQ(slots(), "-1----------");
    EXPECT_EQ(gSetupState.columns, 1);
    // Moving within the side leaves the old slot; the same device is in one slot.
    CONSET_Command(nullptr, CONSET_ASSIGN, 3, 1);
    EXPECT_EQ(slots(), "---1--------");
    CONSET_Command(nullptr, CONSET_ASSIGN, 8, 1);
    EXPECT_EQ(slots(), "--------1---");
    CONSET_Command(nullptr, CONSET_REMOVE, 0, 1);
    EXPECT_EQ(slots(), "------------");
}

TEST_F(SetupRules, ALeagueSideThatMayNotChooseRefusesDevices) {
    gGameSettings.gameMode = 5;
    gGameSetup.setup.teamFlag[1] = 0;
    CONSET_Command(nullptr, CONSET_ASSIGN, 6, 0);
    EXPECT_EQ(slots(), "------------");
    CONSET_Command(nullptr, CONSET_ASSIGN, 0, 0);
    EXPECT_EQ(slots(), "K-----------");
}

// The cyclers follow the sides' controllers: the first home controller takes
// the current profile while the away side has none, the last one leaving
// sets no profile and disables the cycler; a step never lands on the other
// side's profile.
TEST_F(SetupRules, ProfileCyclersFollowTheControllersAndNeverMatch) {
    const char* const names[3] = {"P0", "P1", "P2"};
    for (int slot = 0; slot < 3; ++slot) gProfileList.CreateProfile(slot, names[slot]);
    gProfileList.SetCurrent(1);
    MenuItem cyclers[2] = {};
    for (MenuItem& c : cyclers) {
        PROFWIDGET_MakeCycler(&c, 10, 10, PROFILE_NONE, 0, CONSET_ProfileEvent);
        PROFWIDGET_Disable(&c);
    }
    CONSET_SetCyclers(&cyclers[0], &cyclers[1]);
    auto enabled = [](const MenuItem& c) { return (c.children[0].children[0].flags & ITEM_HITTABLE) != 0; };
    CONSET_Command(nullptr, CONSET_ASSIGN, 0, 0);
    EXPECT_EQ(PROFWIDGET_GetProfileSlot(&cyclers[0]), 1);
    EXPECT_EQ(gProfileList.GetProfile(0)->m_profileSlot, 1);
    EXPECT_TRUE(enabled(cyclers[0]));
    EXPECT_FALSE(enabled(cyclers[1]));
    // The away side's first controller: its cycler opens on no profile.
    CONSET_Command(nullptr, CONSET_ASSIGN, 6, 1);
    EXPECT_TRUE(enabled(cyclers[1]));
    EXPECT_EQ(PROFWIDGET_GetProfileSlot(&cyclers[1]), PROFILE_NONE);
    // From no profile: P0, then P1 is the home side's and is passed over.
    CONSET_ProfileEvent(&cyclers[1], 1);
    EXPECT_EQ(PROFWIDGET_GetProfileSlot(&cyclers[1]), 0);
    CONSET_ProfileEvent(&cyclers[1], 1);
    EXPECT_EQ(PROFWIDGET_GetProfileSlot(&cyclers[1]), 2);
    EXPECT_EQ(gProfileList.GetProfile(1)->m_profileSlot, 2);
    EXPECT_EQ(gProfileList.Current(), 2);
    // Backwards from P2 passes P1 as well.
    CONSET_ProfileEvent(&cyclers[1], 3);
    EXPECT_EQ(PROFWIDGET_GetProfileSlot(&cyclers[1]), 0);
    // The home side's last controller leaves.
    CONSET_Command(nullptr, CONSET_REMOVE, 0, 0);
    EXPECT_EQ(PROFWIDGET_GetProfileSlot(&cyclers[0]), PROFILE_NONE);
    EXPECT_FALSE(enabled(cyclers[0]));
    EXPECT_TRUE(enabled(cyclers[1]));
    CONSET_SetCyclers(nullptr, nullptr);
    for (MenuItem& c : cyclers) MENU_FreeItems(&c, 1);
    gProfileList.DeleteAll();
    gProfileList.SetCurrent(-1);
    for (int side = 0; side < 2; ++side) gProfileList.GetProfile(side)->SetProfileSlot(PROFILE_NONE);
}

TEST_F(SetupRules, WrittenControllersForSlotLayouts) {
    const int a = add_record("Anna", 2);
    USERREC_LoadEntries();
    use_pads({4, 4, 4});
    struct Case {
        const char* layout; // as slots() shows them
        uint8_t devices[12], keys[12], owners[12];
        uint32_t locks; // bits 16-27
    } const cases[] = {
        {"K-----------", {0}, {1}, {1}, 0},
        {"-----q-----k", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1},
         {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, 1u << 21 | 1u << 27},
        {"--2---3K----", {0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0}, {0, 0, uint8_t(a), 0, 0, 0, 4, 1, 0, 0, 0, 0},
         {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        for (int n = 0; n < CONSET_SLOTS; ++n) {
            gSetupState.slots[n] = SETUPSTATE_EmptySlot(n);
            const char d = c.layout[n];
            if (d == '-') continue;
            const bool lower = d == 'k' || (d >= 'q' && d <= 'v');
            const int device = d == 'K' || d == 'k' ? 0 : lower ? d - 'p' : d - '0';
            CONSET_Command(nullptr, CONSET_ASSIGN, n, device);
            if (lower && n % 6 != 5) CONSET_Command(nullptr, CONSET_LOCK, n);
        }
        ASSERT_EQ(slots(), c.layout);
        GameSetupRecord r{};
        r.slotFlags = 0xF000FFFFu;
        CONSET_WriteControllers(&r);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
        for (int n = 0; n < 12; ++n) {
            EXPECT_EQ(bytes[3520 + n], c.devices[n]) << c.layout << " " << n;
            EXPECT_EQ(bytes[3624 + n], c.keys[n]) << c.layout << " " << n;
            EXPECT_EQ(bytes[3636 + n], c.owners[n]) << c.layout << " " << n;
        }
        EXPECT_EQ(DB_Get32(bytes, 3648), 0xF000FFFFu | c.locks) << c.layout;
    }
}

// At play the slots name the records bound to their devices, and the
// controller layer takes the bindings from the user list: a made record with
// shoot on Q plays the keyboard with Q, a pad's own record the player changed
// plays as changed, and a device's own record as the list wrote it keeps the
// layer's layout.
TEST_F(SetupRules, PlayHandsTheSlotsRecordsBindingsToTheControllerLayer) {
    const int made = add_record("Rebound", 0);
    ControlsState c;
    ASSERT_TRUE(CONTROLS_Open(&c, made, 0));
    ASSERT_EQ(CONTROLS_CaptureKey(&c, 4, 16), 1); // shoot on Q
    ASSERT_EQ(CONTROLS_Store(&c), 0);
    use_pads({4, 4});
    ASSERT_TRUE(CONTROLS_Open(&c, 2, 1)); // joypad 1's own record
    ASSERT_EQ(CONTROLS_CaptureButtons(&c, 4, 8), 1);
    ASSERT_EQ(CONTROLS_Store(&c), 0);
    USERREC_LoadEntries();
    CONSET_Command(nullptr, CONSET_ASSIGN, 0, 0);
    CONSET_Command(nullptr, CONSET_ASSIGN, 1, 1);
    CONSET_Command(nullptr, CONSET_ASSIGN, 6, 2);
    GameSetupRecord r{};
    r.machine = 1;
    const CTRLHOOKS hooks = gCtrlHooks;
    GameSetupRecord* const layerSetup = gCtrlSetup;
    gCtrlHooks.userBindings = nullptr;
    CONSET_WriteControllers(&r);
    EXPECT_EQ(r.slotUsers[0], made);
    EXPECT_EQ(r.slotUsers[1], 2);
    EXPECT_EQ(r.slotUsers[6], 3);
    gCtrlSetup = &r;
    CTRL_LoadConfigs();
    struct Row {
        int controller, userId, shoot, pass;
    } const rows[] = {
        {0, made, 16, 46}, // the record's other bindings come along
        {1, 2, 8, 2},
        {2, 3, 2, 1},      // the layer's own pad layout
    };
    for (const Row& w : rows) {
        SCOPED_TRACE(w.controller);
        EXPECT_EQ(gCtrlConfigs[w.controller].userId, w.userId);
        EXPECT_EQ(gCtrlConfigs[w.controller].bindings[4], w.shoot);
        EXPECT_EQ(gCtrlConfigs[w.controller].bindings[5], w.pass);
    }
    EXPECT_STREQ(gCtrlConfigs[0].name, "Rebound");
    // In play the rebound key shoots and the old one no longer does.
    uint8_t keys[256] = {};
    keys[16] = 0x80;
    EXPECT_TRUE(CTRL_ReadKeyboardWord(0, keys) & (1u << 19));
    keys[16] = 0, keys[0x39] = 0x80;
    EXPECT_FALSE(CTRL_ReadKeyboardWord(0, keys) & (1u << 19));
    gCtrlSetup = layerSetup;
    gCtrlHooks = hooks;
    CTRL_LoadConfigs();
}

// ---- Teams ----

TEST_F(SetupRules, TeamsPutIntoTheSetUpAreTheLeaguesRosters) {
    ASSERT_EQ(DB_ScanLeagues(), 0);
    ASSERT_EQ(DB_SelectLeague(nullptr, 0), 0);
    ASSERT_EQ(DB_OpenLeague(), 0);
    GameSetupRecord& s = gGameSetup.setup;
    for (int side = 0; side < 2; ++side) {
        const int team = side ? 7 : 23;
        SETUPSTATE_LoadTeam(&s, side, team);
        EXPECT_EQ(gSetupState.teamChanged[side], 1);
        const uint8_t* roster = DB_GetRoster(team);
        ASSERT_NE(roster, nullptr);
        const SetupTeamBlock& b = s.team[side];
        EXPECT_EQ(int(b.word0 & 63), team);
        int stars = 0, dressedGoalies = 0;
        for (int slot = 0; slot < DB_SLOTSPERROSTER; ++slot) {
            const uint32_t w = DB_Get32(roster, 80 + 4 * slot);
            const int position = int((w >> 12) & 7);
            if (!position || !(w & (1u << 22))) continue;
            // The dressed player is in the block with the roster's star bit.
            int found = -1;
            for (int e = 0; e < 20; ++e)
                if (int(DB_Get32(b.entries[e].player) & 0xFFF) == int(w & 0xFFF)) found = e;
            ASSERT_GE(found, 0) << team << " " << slot;
            EXPECT_EQ((b.entries[found].flags >> 30) & 1, (w >> 25) & 1) << team << " " << slot;
            stars += (w >> 25) & 1;
            if (position == 5) {
                EXPECT_GE(found, 18);
                ++dressedGoalies;
            }
            // The lines name the entry where the roster names the slot.
            for (int l = 0; l < 64; ++l)
                if (roster[12 + l] == slot) {
                    EXPECT_EQ(b.lineup[l], found) << team << " line byte " << l;
                }
        }
        EXPECT_GT(stars, 0) << team;
        EXPECT_EQ(dressedGoalies, 2) << team;
    }
}

// The teams a side may choose: the league's clubs, nations and custom teams
// with players dressed (not the all-star places); the arrows step through
// them and wrap, the swap exchanges the two sides, a fixed side's team stays.
TEST_F(SetupRules, EachSideStepsThroughTheLeaguesTeamsAndTheSwapExchangesThem) {
    ASSERT_EQ(DB_ScanLeagues(), 0);
    ASSERT_EQ(DB_SelectLeague(nullptr, 0), 0);
    ASSERT_EQ(DB_OpenLeague(), 0);
    int teams[64];
    const int n = CONSET_TeamList(teams);
    ASSERT_EQ(n, 52);
    EXPECT_EQ(teams[29], 29);
    EXPECT_EQ(teams[30], 34) << "no all-star places";
    GameSetupRecord& s = gGameSetup.setup;
    SETUPSTATE_LoadTeam(&s, 0, 23);
    SETUPSTATE_LoadTeam(&s, 1, 7);
    CONSET_StepTeam(0, 1);
    EXPECT_EQ(s.homeTeam, 24);
    CONSET_StepTeam(1, -1);
    EXPECT_EQ(s.awayTeam, 6);
    SETUPSTATE_LoadTeam(&s, 1, teams[n - 1]);
    CONSET_StepTeam(1, 1);
    EXPECT_EQ(s.awayTeam, teams[0]) << "wraps";
    EXPECT_EQ(int(s.team[1].word0 & 63), teams[0]) << "the block is the new team's";
    CONSET_Command(nullptr, CONSET_SWAP, 0);
    EXPECT_EQ(s.homeTeam, teams[0]);
    EXPECT_EQ(s.awayTeam, 24);
    EXPECT_EQ(int(s.team[0].word0 & 63), teams[0]);
    s.flags |= 2; // the home team is fixed
    CONSET_StepTeam(0, 1);
    EXPECT_EQ(s.homeTeam, teams[0]);
    s.flags &= ~2u;
}

// ---- Credits ----

std::vector<std::string> parsed(std::string text, int max = CREDITS_MAXLINES) {
    std::vector<char*> lines(size_t(max) + 1);
    const int n = CREDITS_ParseStrings(text.data(), int(text.size()), lines.data(), max);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.emplace_back(lines[size_t(i)]);
    return out;
}

TEST(CreditLines, BreaksEmptyLinesAndTheLastLine) {
    EXPECT_EQ(parsed("One\r\nTwo\r\n"), (std::vector<std::string>{"One", "Two"}));
    // Text after the last break is not a line.
    EXPECT_EQ(parsed("One\r\nTwo"), (std::vector<std::string>{"One"}));
    // Runs of empty lines between lines are skipped.
    EXPECT_EQ(parsed("One\r\n\r\n\r\nTwo\r\n"), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(parsed(""), (std::vector<std::string>{}));
    EXPECT_EQ(parsed("No break at all"), (std::vector<std::string>{}));
    // A page longer than the table stops at its size.
    std::string many;
    for (int n = 0; n < 500; ++n) {
        char line[16];
        std::snprintf(line, sizeof line, "L%d\r\n", n);
        many += line;
    }
    const std::vector<std::string> cut = parsed(many);
    ASSERT_EQ(cut.size(), size_t(CREDITS_MAXLINES));
    EXPECT_EQ(cut.back(), "L439");
}

int credit_width(int, const char* text) {
    return 10 * int(std::strlen(text));
}

TEST(CreditLines, TagsPickTheLayout) {
    struct Case {
        const char* line;
        int count, height;
        uint32_t colour;
        int y;
    } const cases[] = {
        {"Plain", 1, 22, CREDITS_WHITE, 0},   {"<P>Plain", 1, 22, CREDITS_WHITE, 0},
        {"<H>Head", 1, 34, CREDITS_YELLOW, 12}, {"<h>head", 1, 22, CREDITS_YELLOW, 0},
        {"<T>Title", 1, 56, CREDITS_WHITE, 24}, {"<t>title", 1, 32, CREDITS_WHITE, 0},
        {"<C>Left\tRight", 2, 22, CREDITS_WHITE, 0}, {"<X>unknown", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string text = c.line;
        CreditLine l;
        CREDITS_LayoutLine(text.data(), &l, credit_width);
        EXPECT_EQ(l.count, c.count) << c.line;
        EXPECT_EQ(l.height, c.height) << c.line;
        if (c.count) {
            EXPECT_EQ(l.colour[0], c.colour) << c.line;
            EXPECT_EQ(l.y[0], c.y) << c.line;
        }
    }
}

TEST(CreditLines, ANameWithItsRoleBelowInYellowAndOneWrap) {
    std::string d = "<D>Ola Icewright\tLead programmer";
    CreditLine l;
    CREDITS_LayoutLine(d.data(), &l, credit_width);
    ASSERT_EQ(l.count, 2);
    EXPECT_STREQ(l.text[0], "Ola Icewright");
    EXPECT_EQ(l.colour[0], CREDITS_WHITE);
    EXPECT_STREQ(l.text[1], "Lead programmer");
    EXPECT_EQ(l.colour[1], CREDITS_YELLOW);
    EXPECT_EQ(l.y[1], 22);
    EXPECT_EQ(l.height, 48);
    // Without a tab the role is empty.
    std::string bare = "<D>Nobody";
    CREDITS_LayoutLine(bare.data(), &l, credit_width);
    EXPECT_STREQ(l.text[1], "");
    // 70 characters are 700 pixels: cut at the first blank from 33 on.
    std::string wide = "aaaaaaaaaa bbbbbbbbbb cccccccccc dd eeeeeeeeee ffffffffff gggggggggg h";
    CREDITS_LayoutLine(wide.data(), &l, credit_width);
    ASSERT_EQ(l.count, 2);
    EXPECT_STREQ(l.text[0], "aaaaaaaaaa bbbbbbbbbb cccccccccc dd");
    EXPECT_STREQ(l.text[1], "eeeeeeeeee ffffffffff gggggggggg h");
    EXPECT_EQ(l.height, 42);
    // No blank past the middle: not wrapped.
    std::string solid = "a " + std::string(80, 'x');
    CREDITS_LayoutLine(solid.data(), &l, credit_width);
    EXPECT_EQ(l.count, 1);
}

TEST(CreditLines, TheRightButtonAloneScrollsTenTimesAsFast) {
    EXPECT_EQ(CREDITS_Speed(0), 1);
    EXPECT_EQ(CREDITS_Speed(1), 1);
    EXPECT_EQ(CREDITS_Speed(2), 10);
    EXPECT_EQ(CREDITS_Speed(3), 1);
}

} // namespace setuptest
