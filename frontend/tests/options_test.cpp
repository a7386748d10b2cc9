// The options dialog: each page's lines between their controls and the
// fields they edit; the dialog's tabs, defaults, accept (the settings store
// and the league's table) and cancel; the menu tunes pop-up's copy.
#include "frontend/dialogs/dialogs.h"
#include "frontend/loop/loop.h"
#include "frontend/mainmenu/lists.h"
#include "frontend/mainmenu/mainmenu.h"
#include "frontend/options/options.h"
#include "frontend/tests/menu_fixture.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/scroll.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/text/text.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/league.h"

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace {

// What the dialog did to the sound: each channel's last volume and the
// calls in order.
struct OptSoundLog {
    // -1 marks a channel that was never set, which a test can tell apart from a volume of 0.
    int volume[4] = {-1, -1, -1, -1};
    int effects = -1;
    // The number the fake device reports. The dialog's copies keep the speaker mode at 4 but drop
    // it at 2, so a test sets this before OPTIONS_MakeCopies.
    int channels = 2;
    std::vector<std::string> calls;
};
// One log per process, reached through a function because the fake's lambdas capture nothing and
// need somewhere shared to write. It outlives a test, so SetUp replaces it with a fresh one.
OptSoundLog& opt_sound() {
    static OptSoundLog log;
    return log;
}
// The lambdas stand in the order of the table's members. Volumes and the effects level keep just
// their last value, while stops, queued rows and the music task go into calls as text such as
// "stop 1", so volume changes never disturb a comparison of the call order.
const OptionsSoundOps kOptFakeSound{
    [](int channel, int percent) {
        // A channel outside 0 to 3 is ignored, which keeps the write inside the array.
        if (channel >= 0 && channel < 4) opt_sound().volume[channel] = percent;
        return 0;
    },
    [](int channel) {
        opt_sound().calls.push_back("stop " + std::to_string(channel));
        return 0;
    },
    [](int channel, int row, uint32_t) {
        opt_sound().calls.push_back("queue " + std::to_string(channel) + " " + std::to_string(row));
        return 0;
    },
    [](int variable, int level) {
        // Variable 2 is the one the tests read back; levels for other variables are dropped.
        if (variable == 2) opt_sound().effects = level;
        return 0;
    },
    [] { return opt_sound().channels; },
    [](int watcher) { opt_sound().calls.push_back("music " + std::to_string(watcher)); },
    [] { opt_sound().calls.push_back("stop task"); },
};

// A scratch game folder with the base league and the English text banks,
// a private settings store, and the machinery on the fake source.
class Options : public menutest::Menu {
  protected:
    // The menu machinery comes up first and the globals are saved before anything changes them.
    // The game tree must be finished before it becomes the game folder, and the leagues,
    // exhibition settings and text bank are then loaded from it.
    void SetUp() override {
        menutest::Menu::SetUp();
        saved_ = gGameSettings;
        std::memcpy(savedExhibition_, gExhibitionSettings, sizeof savedExhibition_);
        savedSetup_ = gGameSetup.setup;
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        dir_ = std::string(base ? base : "/tmp") + "/options-" + std::to_string(getpid());
        // A folder left by an earlier process with the same id would bring its old store and
        // league along, so it goes first.
        std::filesystem::remove_all(dir_);
        mkdata::GameTree tree(dir_);
        tree.put_in_folder(1, "krvlg000.dbf", mkdata::make_base_league());
        tree.put_row(202, mkdata::make_text_bank(mkdata::bank_strings(0)));
        ASSERT_TRUE(tree.finish());
        ASSERT_TRUE(plat::set_game_dir(dir_.c_str()));
        // Accepting the dialog writes the settings store; this path keeps those writes inside the
        // scratch folder.
        plat::reg_set_store_path((dir_ + "/registry.reg").c_str());
        gGameSettings.gameDirectory[0] = gGameSettings.installedFrom[0] = 0;
        gGameSettings.language = 0;
        gGameSettings.gameMode = 2;
        gGameSettings.leagueSlot = 0;
        // The tests rely on these live values: camera 5 is the first choice, volumes of 100 show
        // that a change was held back or undone, and help text at 0 makes its default of 1
        // visible.
        gGameSettings.camera = 5;
        gGameSettings.musicVolume = 100;
        gGameSettings.soundVolume = 100;
        gGameSettings.helpText = 0;
        DB_ReleaseAll();
        ASSERT_EQ(DB_ScanLeagues(), 0);
        ASSERT_EQ(GAMESETUP_LoadExhibition(), 0);
        ASSERT_EQ(TXT_LoadBank(0, 0), 0);
        // The log is emptied before the fake is installed, so it starts with what this test's
        // dialog does.
        opt_sound() = OptSoundLog{};
        OPTIONS_SetSoundOps(&kOptFakeSound);
    }
    void TearDown() override {
        // Pop-ups close through tasks that run in frames, so this needs the menu fixture still up.
        // The limit of 60 keeps a pop-up that refuses to close from hanging the run.
        for (int n = 0; n < 60 && MENU_GetPopupDepth(); ++n) {
            MENU_AddTask(MENU_ClosePopup, 1);
            frame(1);
        }
        OPTIONS_FreeCopies();
        OPTIONS_SetSoundOps(nullptr);
        DB_CloseLeague();
        DB_ReleaseAll();
        TXT_FreeAll();
        plat::reg_set_store_path(nullptr);
        plat::set_game_dir(nullptr);
        // The saved globals go back after the copies, league and texts are released, so the next
        // test in this process finds what this one found.
        gGameSettings = saved_;
        std::memcpy(gExhibitionSettings, savedExhibition_, sizeof savedExhibition_);
        gGameSetup.setup = savedSetup_;
        std::filesystem::remove_all(dir_);
        menutest::Menu::TearDown();
    }
    // The dialog opened by its task, as the main menu adds it.
    void open(int mode, int tab) {
        // The task runs inside the frame, so OPTIONS_State() and its frame can be used after
        // frame(1), not straight after adding the task.
        MENU_AddTask(OPTIONS_Enter, mode, tab);
        frame(1);
        ASSERT_NE(OPTIONS_State(), nullptr);
        ASSERT_NE(OPTIONS_State()->frame, nullptr);
    }
    // Runs frames until the pop-ups are down to depth.
    void settle(int depth) {
        // Gives up after 60 frames without failing, so a test that depends on the depth checks it
        // or its effects afterwards.
        for (int n = 0; n < 60 && MENU_GetPopupDepth() != depth; ++n) frame(1);
    }
    // The league of slot 0 opened as a season (its settings record loaded).
    void open_league() {
        // Also used after DB_CloseLeague to read a league's settings back from its file. It leaves
        // the game mode at 5, which OPTIONS_Line consults.
        gGameSettings.gameMode = 5;
        ASSERT_EQ(DB_SelectLeague(nullptr, 0), 0);
        ASSERT_EQ(DB_OpenLeague(), 0);
        ASSERT_NE(gDbTables.leagueSettings, nullptr);
    }
    // The frame's children are laid out as the tab buttons at 0 to 4, their pages at 5 to 9 in the
    // same order, and the defaults button at 10.
    MenuItem* tab_button(int t) {
        return &OPTIONS_State()->frame->children[t];
    }
    MenuItem* defaults_button() {
        return &OPTIONS_State()->frame->children[10];
    }
    // Both flags are needed: an item that is drawn but cannot be hit, or the reverse, does not
    // count as shown.
    static bool shown(const MenuItem* item) {
        return (item->flags & ITEM_VISIBLE) && (item->flags & ITEM_HITTABLE);
    }
    std::string dir_;
    GameSettings saved_;
    uint8_t savedExhibition_[148];
    GameSetupRecord savedSetup_;
};

// Valid while the dialog's copies exist, so OPTIONS_MakeCopies or open() comes first. Looking the
// record up at the time of the call matters, since the state is gone once an accepted dialog has
// closed.
GameSettings& opt_copy() {
    return *OPTIONS_State()->settings;
}
// The copy's rules word. Its two lowest bits are the level; the display tab keeps values in bits
// 13 to 16.
uint32_t& opt_rules() {
    return *OPTIONS_State()->rules;
}

// Each line's control value to the field it stores and back.
TEST_F(Options, LinesStoreTheirFieldsAndShowThemBack) {
    // The predicate accepts display modes 0 to 2, which is why resolution 2 has a text below while
    // 3 has none and 4 falls back to the first line.
    ASSERT_EQ(OPTIONS_MakeCopies(0), 1);
    OPTIONS_LoadTexts([](int mode) { return mode <= 2; });
    struct Case {
        // value is the control's position and stored is what the field must then hold; field is a
        // function so that it reads the copy after the line has been applied.
        int tab, line, value;
        std::function<int()> field;
        int stored;
    } cases[] = {
        {2, 0, 3, [] { return opt_copy().camera; }, 9},
        {2, 0, 4, [] { return opt_copy().camera; }, 11},
        {2, 0, 0, [] { return opt_copy().camera; }, 5},
        {2, 3, 2, [] { return opt_copy().onplayCams; }, 2},
        {2, 4, 3, [] { return opt_copy().names; }, 3},
        {2, 8, 2, [] { return int(opt_rules() >> 13 & 3); }, 2},
        {2, 9, 1, [] { return int(opt_rules() >> 15 & 1); }, 1},
        {2, 10, 0, [] { return int(opt_rules() >> 16 & 1); }, 1}, // shown off: the bit set
        {2, 10, 1, [] { return int(opt_rules() >> 16 & 1); }, 0},
        {2, 11, 0, [] { return opt_copy().puckShadow; }, 0},
        {3, 0, 15, [] { return opt_copy().onplayPlayer; }, 255},
        {3, 3, 6, [] { return opt_copy().offplayArena; }, 102},
        {3, 4, 2, [] { return opt_copy().resolution; }, 2},
        {4, 2, 3, [] { return opt_copy().crowdVolume; }, 30},
        {4, 4, 10, [] { return opt_copy().rinkSpeechVolume; }, 100},
        {4, 5, 0, [] { return opt_copy().colour; }, 0},
        {1, 4, 6, [] { return AIOPT_Get(OPTIONS_State()->ai[OPTIONS_State()->level], 1); }, 6},
        {1, 17, 2, [] { return AIOPT_Get(OPTIONS_State()->ai[OPTIONS_State()->level], 0); }, 2},
    };
    // The scales differ by line. Camera choices map through a list, so 3 gives 9 and 4 gives 11;
    // details move 17 a step, so 6 gives 102 and 15 gives 255; volumes move 10 a step, so 3 gives
    // 30. The second check takes the stored value back to the same position.
    for (const Case& c : cases) {
        OPTIONS_ApplyLine(c.tab, c.line, c.value);
        EXPECT_EQ(c.field(), c.stored) << c.tab << " " << c.line << " " << c.value;
        EXPECT_EQ(OPTIONS_LineValue(c.tab, c.line), c.value) << c.tab << " " << c.line;
    }
    // Stored values the controls show.
    struct Back {
        // Writes a raw value into the copy, past OPTIONS_ApplyLine, to reach values that no
        // control position would store.
        std::function<void()> store;
        int tab, line, shown;
    } backs[] = {
        {[] { opt_copy().camera = 11; }, 2, 0, 4},
        {[] { opt_copy().camera = 7; }, 2, 0, 0},
        {[] { opt_copy().camera = 3; }, 2, 0, 2},
        {[] { opt_copy().onplayPlayer = 100; }, 3, 0, 5},
        {[] { opt_copy().offplayPlayer = 255; }, 3, 1, 15},
        {[] { opt_rules() &= ~(1u << 16); }, 2, 10, 1},
        {[] { opt_copy().musicVolume = 75; }, 4, 0, 7},
        // A resolution the display lacks shows the first line.
        {[] { opt_copy().resolution = 4; }, 3, 4, 0},
    };
    // Values between two steps round down: detail 100 is 5 steps of 17 and a rest, volume 75 shows
    // 7. Camera 7 is not among the choices and shows the first one.
    for (const Back& b : backs) {
        b.store();
        EXPECT_EQ(OPTIONS_LineValue(b.tab, b.line), b.shown) << b.tab << " " << b.line;
    }
    EXPECT_STREQ(OPTIONS_ResolutionText(2), "1024 x 768");
    EXPECT_STREQ(OPTIONS_ResolutionText(3), "");
}

TEST_F(Options, TheVolumesActAtOnce) {
    ASSERT_EQ(OPTIONS_MakeCopies(0), 1);
    // Position 7 becomes 70 per cent, and the one music line drives both channel 1 and channel 2.
    OPTIONS_ApplyLine(OPT_TAB_SOUND, 0, 7);
    EXPECT_EQ(opt_copy().musicVolume, 70);
    EXPECT_EQ(opt_sound().volume[1], 70);
    EXPECT_EQ(opt_sound().volume[2], 70);
    EXPECT_EQ(gGameSettings.musicVolume, 100) << "the live setting waits for accept";
    OPTIONS_ApplyLine(OPT_TAB_SOUND, 1, 4);
    EXPECT_EQ(opt_copy().soundVolume, 40);
    // Unlike the music volume, the sound volume goes into the live settings as well as the copy,
    // so cancelling has to restore it.
    EXPECT_EQ(gGameSettings.soundVolume, 40);
    EXPECT_EQ(OPTIONS_State()->changed, 1);
}

TEST_F(Options, WhichLinesAreGreyOrLeftOut) {
    ASSERT_EQ(OPTIONS_MakeCopies(0), 1);
    // With dialog mode 0 and no league open, the rules can be looked at but not changed.
    for (int line = 0; line < 11; ++line) EXPECT_TRUE(OPTIONS_Line(OPT_TAB_RULES, line).grey) << line;
    for (int line = 1; line <= 25; ++line)
        EXPECT_EQ(OPTIONS_Line(OPT_TAB_AI, line).grey, OPTIONS_Line(OPT_TAB_AI, line).kind != OptLineKind::Heading)
            << line;
    EXPECT_FALSE(OPTIONS_Line(OPT_TAB_AI, 0).grey) << "the level, in mode 0 without a league";
    for (int line = 0; line < 10; ++line)
        EXPECT_EQ(OPTIONS_Line(OPT_TAB_SOUND, line).grey, line >= 6 && line <= 8) << line;
    for (int line = 0; line < 12; ++line) {
        EXPECT_FALSE(OPTIONS_Line(OPT_TAB_DISPLAY, line).grey) << line;
        EXPECT_TRUE(OPTIONS_Line(OPT_TAB_DISPLAY, line).present) << line;
    }
    // Game mode 4 leaves out display lines 9 and 10.
    gGameSettings.gameMode = 4;
    // OPTIONS_Line reads the live game mode when it is called, so the change shows without making
    // new copies.
    for (int line = 0; line < 12; ++line)
        EXPECT_EQ(OPTIONS_Line(OPT_TAB_DISPLAY, line).present, line != 9 && line != 10) << line;
    // The overtime line: five values in the playoffs of modes 5-7.
    struct Overtime {
        // The rows cover both sides of the limits: mode 5 in round 1 still has seven values and in
        // round 2 has five, while modes 2 and 8 keep seven even in a late round.
        int mode, round, values;
    } overtimes[] = {{2, 3, 7}, {5, 1, 7}, {5, 2, 5}, {7, 4, 5}, {8, 4, 7}};
    for (const Overtime& o : overtimes) {
        gGameSettings.gameMode = o.mode;
        gGameSetup.setup.playoffRound = uint8_t(o.round);
        EXPECT_EQ(OPTIONS_Line(OPT_TAB_RULES, 9).count, o.values) << o.mode << " " << o.round;
    }
    // Dialog modes 4 and 5: the breakaway camera and on-play cameras grey at 0.
    for (int mode : {4, 5}) {
        // This is the dialog's own mode, the argument of OPTIONS_MakeCopies, and not
        // gGameSettings.gameMode, which the checks above changed.
        ASSERT_EQ(OPTIONS_MakeCopies(mode), 1);
        // Both fields are set to something other than 0, so the 0 shown below can come only from
        // the dialog's mode and not from the copy.
        opt_copy().breakawayCamera = 1;
        opt_copy().onplayCams = 4;
        for (int line : {2, 3}) {
            EXPECT_TRUE(OPTIONS_Line(OPT_TAB_DISPLAY, line).grey) << mode << " " << line;
            EXPECT_EQ(OPTIONS_LineValue(OPT_TAB_DISPLAY, line), 0) << mode << " " << line;
        }
        EXPECT_TRUE(OPTIONS_Line(OPT_TAB_AI, 0).grey);
    }
}

TEST_F(Options, TheCopiesComeFromTheModesSource) {
    // The level is the low two bits of the word: 0x01000002 & 3 is 2. The whole word, upper bits
    // included, must reach the copy.
    DB_Put32(gExhibitionSettings, 0, 0x01000002u); // level 2
    opt_sound().channels = 2;
    gGameSettings.speakerMode = 1;
    ASSERT_EQ(OPTIONS_MakeCopies(0), 1);
    EXPECT_EQ(OPTIONS_State()->level, 2);
    EXPECT_EQ(opt_rules(), 0x01000002u);
    AI_OPTIONS stored;
    AIOPT_ReadLevel(1, &stored);
    // In mode 0 a level's record comes from AIOPT_ReadLevel, compared here byte for byte.
    EXPECT_EQ(std::memcmp(OPTIONS_State()->ai[1], &stored, sizeof stored), 0);
    EXPECT_EQ(opt_copy().speakerMode, 0) << "two channels cannot take the speaker mode";
    // The channel count is asked for when the copies are made, so they are made again to see the
    // new number.
    opt_sound().channels = 4;
    ASSERT_EQ(OPTIONS_MakeCopies(0), 1);
    EXPECT_EQ(opt_copy().speakerMode, 1);
    // Mode 4: the set-up's rules and the default records.
    gGameSetup.setup.rules = 0x00000401u;
    ASSERT_EQ(OPTIONS_MakeCopies(4), 1);
    EXPECT_EQ(opt_rules(), 0x00000401u);
    // The arguments are in opposite orders: AIOPT_Get takes the record and then the option,
    // AIOPT_GetDefault the option and then the level.
    EXPECT_EQ(AIOPT_Get(OPTIONS_State()->ai[3], 9), AIOPT_GetDefault(9, 3));
    // Mode 2 with a league: its rules word and its level's record.
    open_league();
    // In the league's settings table the rules word is at byte 4 and the AI record starts at byte
    // 8. 0x00800003 & 3 is 3, so the record must land in ai[3].
    DB_Put32(gDbTables.leagueSettings, 4, 0x00800003u);
    DB_Put32(gDbTables.leagueSettings, 8, 0x12345678u);
    ASSERT_EQ(OPTIONS_MakeCopies(2), 1);
    EXPECT_EQ(opt_rules(), 0x00800003u);
    EXPECT_EQ(OPTIONS_State()->level, 3);
    EXPECT_EQ(OPTIONS_State()->ai[3]->words[0], 0x12345678u);
    EXPECT_TRUE(OPTIONS_Line(OPT_TAB_AI, 0).grey) << "a league is open";
}

TEST_F(Options, TabsAndTheDefaultsButton) {
    open(0, 2);
    EXPECT_EQ(MENU_GetPopupDepth(), 1);
    EXPECT_EQ(OPTIONS_State()->tab, 2);
    for (int t = 0; t < OPTIONS_TABS; ++t) {
        // The handler is called directly. After each switch exactly one page is shown, and the
        // defaults button appears from tab 2 on.
        OPTIONS_TabClicked(tab_button(t), ITEM_ACTIVATED);
        EXPECT_EQ(OPTIONS_State()->tab, t);
        EXPECT_EQ(shown(defaults_button()), t >= 2) << t;
        for (int p = 0; p < OPTIONS_TABS; ++p)
            EXPECT_EQ(shown(&OPTIONS_State()->frame->children[5 + p]), p == t) << t << " " << p;
    }
    // The defaults button asks first, on the display tab only after a yes.
    OPTIONS_TabClicked(tab_button(2), ITEM_ACTIVATED);
    opt_copy().camera = 9;
    // The reset waits for the answer: the question is a second pop-up, and camera 9 must still be
    // in the copy while it is open.
    OPTIONS_DefaultsClicked(defaults_button(), ITEM_CHOSEN);
    ASSERT_EQ(MENU_GetPopupDepth(), 2);
    EXPECT_EQ(opt_copy().camera, 9);
    for (int n = 0; n < 40; ++n) frame(1);
    // The question's first button is the yes; activating it resets the current tab and leaves just
    // the dialog open.
    MENU_SendEvent(DLG_FirstButton(MENU_GetPopupItems()), ITEM_ACTIVATED);
    settle(1);
    EXPECT_EQ(opt_copy().camera, 5);
    EXPECT_EQ(gGameSettings.helpText, 1) << "the hints come on at once";
}

// A page scrolled by its bar: the rows' boxes (where the pointer finds and
// the redraw marks them) move with the rows.
TEST_F(Options, AScrolledPagesRowsMoveTheirBoxes) {
    open(0, 4);
    MenuItem* list = &OPTIONS_State()->frame->children[5 + OPT_TAB_SOUND].children[0];
    // The page's first child is the list; the list's child 0 holds the rows and its child 1 is the
    // scroll bar, whose child 1 steps forward.
    MenuItem* row = &list->children[0].children[5];
    const int before = row->y;
    MenuItem* forward = &list->children[1].children[1];
    MENU_SendEvent(forward, ITEM_ACTIVATED);
    EXPECT_EQ(SCL_GetFirst(list), 1);
    // Rows are 34 pixels apart, so with row 1 first, row 5 sits 34 pixels higher than before.
    EXPECT_EQ(row->y, before - 34);
}

TEST_F(Options, ModeOneGreysTheFirstTwoTabs) {
    open(1, 2);
    for (int t : {0, 1}) {
        EXPECT_FALSE(tab_button(t)->flags & ITEM_HITTABLE) << t;
        // Calling the handler skips the hit test, so this shows that the handler itself refuses a
        // grey tab and not merely that the pointer misses it.
        OPTIONS_TabClicked(tab_button(t), ITEM_ACTIVATED);
        EXPECT_EQ(OPTIONS_State()->tab, 2);
    }
    OPTIONS_TabClicked(tab_button(3), ITEM_ACTIVATED);
    EXPECT_EQ(OPTIONS_State()->tab, 3);
    EXPECT_FALSE(tab_button(0)->flags & ITEM_HITTABLE) << "still grey after a switch";
}

// The front end left with the dialog open (its levels reset, no close
// callback): the next opening still opens it.
TEST_F(Options, ADialogTheFrontEndLeftOpenOpensAgain) {
    open(0, 4);
    MENU_AddTask(TUNES_Enter, 0);
    frame(1);
    ASSERT_NE(TUNES_Copy(), nullptr);
    // Resets the menu levels beneath both the dialog and the tunes pop-up. As their close
    // callbacks do not run, the next OPTIONS_Enter has to clear what they left, including the
    // tunes' copy.
    MENU_Reset();
    open(0, 3);
    EXPECT_EQ(MENU_GetPopupDepth(), 1);
    EXPECT_EQ(OPTIONS_State()->tab, 3);
    EXPECT_EQ(TUNES_Copy(), nullptr);
}

TEST_F(Options, EachTabsDefaults) {
    ASSERT_EQ(OPTIONS_MakeCopies(0), 1);
    GameSettings& o = opt_copy();
    // The low two bits start at 0 and the rest at 1, so the result shows which bits the reset
    // writes: the level, 1, appears at the bottom, and bits 13 to 16, which belong to the display
    // tab, stay set.
    opt_rules() = 0xFFFFFFFFu & ~3u;
    OPTIONS_State()->level = 1;
    OPTIONS_ResetTab(OPT_TAB_RULES);
    EXPECT_EQ(opt_rules(), 0xF905E001u) << std::hex << opt_rules();
    // The reset works on the record of the level chosen above, so option 9 of level 1 goes from 0
    // back to 5.
    AIOPT_Set(OPTIONS_State()->ai[1], 9, 0);
    OPTIONS_ResetTab(OPT_TAB_AI);
    EXPECT_EQ(AIOPT_Get(OPTIONS_State()->ai[1], 9), 5);
    // These start away from their defaults, so a field that the reset skipped would show.
    o.camera = 9, o.autoZoom = 1, o.breakawayCamera = 0, o.onplayCams = 0, o.names = 3, o.clock = 0;
    opt_rules() &= ~(7u << 13);
    OPTIONS_ResetTab(OPT_TAB_DISPLAY);
    EXPECT_EQ(o.camera, 5);
    EXPECT_EQ(o.autoZoom, 0);
    EXPECT_EQ(o.breakawayCamera, 1);
    EXPECT_EQ(o.onplayCams, 4);
    EXPECT_EQ(o.names, 1);
    // Five on/off fields, so 5 means that they are all on.
    EXPECT_EQ(o.clock + o.momentum + o.shotMeter + o.puckShadow + o.helpText, 5);
    // 0xD is binary 1101 from bit 16 down to bit 13: the two-bit value at 13 is 1, bit 15 is on,
    // and bit 16 is set, which its line shows as off.
    EXPECT_EQ(opt_rules() >> 13 & 15, 0xDu);
    o.resolution = 3, o.hardwareAcceleration = 0, o.softwareDetail = 0, o.onplayPlayer = 0;
    OPTIONS_ResetTab(OPT_TAB_DETAILS);
    EXPECT_EQ(o.resolution, 0);
    EXPECT_EQ(o.softwareDetail, 1);
    // The detail defaults come from functions, so the test compares with what those return instead
    // of a fixed number.
    EXPECT_EQ(o.onplayPlayer, RMDefaultOnplayPlayerDetail());
    EXPECT_EQ(o.offplayArena, RMDefaultOffplayDetail());
    o.musicVolume = 20, o.pbpVolume = 0, o.colour = 0, o.audioQuality = 0, o.speakerMode = 1;
    OPTIONS_ResetTab(OPT_TAB_SOUND);
    // Six volumes at 100 each make 600.
    EXPECT_EQ(o.musicVolume + o.soundVolume + o.crowdVolume + o.pbpVolume + o.rinkSpeechVolume +
                  o.frontendSpeechVolume,
              600);
    EXPECT_EQ(o.colour, 1);
    EXPECT_EQ(o.audioQuality, 2);
    EXPECT_EQ(o.speakerMode, 0);
    // Resetting the sound tab is heard at once too: both music channels get the new volume.
    EXPECT_EQ(opt_sound().volume[1], 100);
    EXPECT_EQ(opt_sound().volume[2], 100);
}

// Accepting untouched still writes the store and the exhibition table,
// which the league loader reads back; the level reaches the set-up.
TEST_F(Options, AcceptWritesTheStoreAndTheDefaultSettingsTable) {
    // The level is changed in memory alone, so finding 2 in the table after the reload shows that
    // accepting wrote it.
    DB_Put32(gExhibitionSettings, 0, (DB_Get32(gExhibitionSettings, 0) & ~3u) | 2u); // in memory only
    gGameSetup.setup.rules = 0xF0u;
    gGameSettings.camera = 11;
    open(0, 0);
    OPTIONS_Accept(nullptr, ITEM_CHOSEN);
    settle(0);
    EXPECT_EQ(OPTIONS_State(), nullptr) << "the copies are freed";
    GameSettings stored{};
    LoadSettings(&stored);
    EXPECT_EQ(stored.camera, 11);
    // Just the level bits are replaced in the set-up's rules: 0xF0 with level 2 becomes 0xF2.
    EXPECT_EQ(gGameSetup.setup.rules, 0xF2u);
    // Cleared first, so that the level checked below must come from the file and not from what was
    // left in memory.
    std::memset(gExhibitionSettings, 0, sizeof gExhibitionSettings);
    ASSERT_EQ(GAMESETUP_LoadExhibition(), 0);
    EXPECT_EQ(DB_Get32(gExhibitionSettings, 0) & 3, 2u);
    // The music comes back with its task.
    EXPECT_EQ(opt_sound().calls.back(), "music 1");
    // A sound volume of 100 per cent corresponds to an effects level of 127.
    EXPECT_EQ(opt_sound().effects, 127);
}

TEST_F(Options, AcceptInALeagueWritesItsSettingsTable) {
    open_league();
    DB_Put32(gDbTables.leagueSettings, 4, 0x00000001u);
    // Dialog mode 2 takes its copies from the open league. Its rules word is 1, so the level is 1
    // and ai[1] is the record that accepting writes.
    open(2, 1);
    AIOPT_Set(OPTIONS_State()->ai[1], 3, 7);
    OPTIONS_Accept(nullptr, ITEM_CHOSEN);
    settle(0);
    // Closing and reopening makes the values below come from the saved table instead of the
    // records still in memory.
    DB_CloseLeague();
    open_league();
    EXPECT_EQ(DB_Get32(gDbTables.leagueSettings, 4), 0x00000001u);
    AI_OPTIONS r{};
    // The AI record is six 32-bit words at bytes 8, 12 and so on up to 28.
    for (int w = 0; w < 6; ++w) r.words[w] = DB_Get32(gDbTables.leagueSettings, 8 + 4 * w);
    EXPECT_EQ(AIOPT_Get(&r, 3), 7);
}

TEST_F(Options, CancelAsksOnlyAfterAChangeAndPutsTheLiveValuesBack) {
    open(0, 4);
    // Nothing has changed, so the dialog starts closing without a second pop-up; it is gone once
    // the frames have run.
    OPTIONS_Cancel(nullptr, ITEM_CHOSEN);
    EXPECT_EQ(MENU_GetPopupDepth(), 1) << "no question";
    settle(0);
    EXPECT_EQ(MENU_GetPopupDepth(), 0);

    open(0, 4);
    OPTIONS_ApplyLine(OPT_TAB_SOUND, 0, 3);
    OPTIONS_ApplyLine(OPT_TAB_SOUND, 1, 2);
    // Resetting the display tab turns the live help text on, a second kind of immediate change for
    // the cancel to undo besides the volumes.
    OPTIONS_ResetTab(OPT_TAB_DISPLAY);
    EXPECT_EQ(opt_sound().volume[1], 30);
    EXPECT_EQ(gGameSettings.helpText, 1);
    EXPECT_EQ(gGameSettings.soundVolume, 20);
    OPTIONS_Cancel(nullptr, ITEM_CHOSEN);
    ASSERT_EQ(MENU_GetPopupDepth(), 2) << "the question";
    for (int n = 0; n < 40; ++n) frame(1);
    // Yes closes the question and the dialog, and puts back the channel volumes, the help text and
    // the sound volume.
    MENU_SendEvent(DLG_FirstButton(MENU_GetPopupItems()), ITEM_ACTIVATED);
    settle(0);
    EXPECT_EQ(MENU_GetPopupDepth(), 0);
    EXPECT_EQ(opt_sound().volume[1], 100);
    EXPECT_EQ(opt_sound().volume[2], 100);
    EXPECT_EQ(gGameSettings.helpText, 0);
    EXPECT_EQ(gGameSettings.soundVolume, 100);
    EXPECT_EQ(gGameSettings.musicVolume, 100);
    // The record starts zeroed, so the 100 checked below is put there by LoadSettings.
    GameSettings stored{};
    LoadSettings(&stored);
    EXPECT_EQ(stored.soundVolume, 100) << "nothing saved";
}

TEST_F(Options, TheTunesReachTheCopyOnlyOnTheirAccept) {
    gGameSettings.menuTune[2] = 1;
    open(0, 4);
    MENU_AddTask(TUNES_Enter, 0);
    frame(1);
    ASSERT_NE(TUNES_Copy(), nullptr);
    // The pop-up silences the menu music on entry: first the task that would start it again, then
    // channel 1. The exact comparison also shows that opening the dialog itself made no such call.
    EXPECT_EQ(opt_sound().calls, (std::vector<std::string>{"stop task", "stop 1"}));
    // A choice passes through three records: the pop-up's copy, the dialog's copy and the live
    // settings. This one stops at the first.
    TUNES_SetTune(2, 0);
    EXPECT_EQ(opt_copy().menuTune[2], 1);
    TUNES_Discard();
    settle(1);
    EXPECT_EQ(TUNES_Copy(), nullptr);
    EXPECT_EQ(opt_copy().menuTune[2], 1);
    // A discarded tune choice does not count as a change, so cancelling the dialog afterwards has
    // nothing to ask about.
    EXPECT_EQ(OPTIONS_State()->changed, 0);

    MENU_AddTask(TUNES_Enter, 0);
    frame(1);
    TUNES_SetTune(2, 0);
    TUNES_SetTune(5, 1);
    TUNES_Accept(nullptr, ITEM_CHOSEN);
    settle(1);
    EXPECT_EQ(opt_copy().menuTune[2], 0);
    // Accepting the tunes also marks them as custom in the dialog's copy.
    EXPECT_EQ(opt_copy().customMenuTunes, 1);
    EXPECT_EQ(OPTIONS_State()->changed, 1);
    EXPECT_EQ(gGameSettings.menuTune[2], 1) << "the live record waits for the dialog's accept";
}

} // namespace

// The main menu over the same game folder: its league list and its opening.
class MainMenuScreen : public Options {};

// Restoring the rosters for a new league brings the base rosters back (the
// custom teams keep theirs) and empties the clubs into the free pool, which
// then holds 60 goalies or more.
TEST_F(MainMenuScreen, TheNewLeagueRosterResetPoolsTheClubs) {
    ASSERT_EQ(DB_SelectLeague(nullptr, 0), 0);
    ASSERT_EQ(DB_OpenLeague(), 0);
    // Kept to compare after the restore; the next check makes sure that the slot is filled, as an
    // empty one would prove nothing.
    const uint32_t national = DB_GetRosterSlotWord(36, 0);
    ASSERT_NE(DB_GetRosterSlotPlayer(36, 0), DB_NOPLAYER);
    DB_ClearRoster(36); // undone by the restore
    DB_ClearRoster(54); // a custom team's roster stays as the user left it
    // The handler takes the chosen league from a list record, so one is built here the way a list
    // on screen would hold it.
    MMenuLeagueList league{};
    MMENU_BuildLeagueList(&league, 0, 0);
    MenuItem* record = MENU_AllocItems(1, 0);
    LDR_MakeListRecord(record, league.labels, league.count, nullptr, nullptr);
    int at = 0;
    while (at < league.count && league.ids[at] != 10) ++at;
    ASSERT_LT(at, league.count);
    // The list wants the position of the league, not its id, hence the search for id 10 above.
    LDR_SetIndex(record, at);
    MMENU_RosterResetConfirmed(record, ITEM_CHOSEN);
    int goalies = 0;
    for (int p = 0; p < DB_PLAYERS; ++p)
        goalies += DB_GetPlayerTeam(p) == DB_TEAM_FREE && DB_GetPlayerPosition(DB_GetPlayerRecord(p)) == 5;
    EXPECT_GE(goalies, 60);
    // Teams 0 to 29 are the clubs; an empty first slot shows that the roster was cleared.
    for (int t = 0; t < 30; ++t) EXPECT_EQ(DB_GetRosterSlotPlayer(t, 0), DB_NOPLAYER) << t;
    EXPECT_EQ(DB_GetRosterSlotWord(36, 0), national);
    // Had the restore covered the custom teams, slot 0 of team 54 would no longer be empty as it
    // was left above.
    EXPECT_EQ(DB_GetRosterSlotPlayer(54, 0), DB_NOPLAYER);
    // The record came from MENU_AllocItems with a count of 1 and is given back with the same
    // count.
    MENU_FreeItems(record, 1);
}

// The start-up message: shown over the main menu the first time it opens
// with its flag set, not again.
TEST_F(MainMenuScreen, TheStartUpMessageShowsOnce) {
    // Opens and leaves the main menu once and returns how many pop-ups the opening brought up. The
    // depth is read before they are closed, and they are closed so that the next call starts from
    // none.
    auto enter = [this] {
        MAINMENU_Enter(nullptr);
        frame(1);
        const int depth = MENU_GetPopupDepth();
        for (int n = 0; n < 60 && MENU_GetPopupDepth(); ++n) {
            MENU_AddTask(MENU_ClosePopup, 1);
            frame(1);
        }
        MAINMENU_Leave(nullptr);
        return depth;
    };
    FE_StartupMessage = 0;
    EXPECT_EQ(enter(), 0);
    FE_StartupMessage = 1;
    EXPECT_EQ(enter(), 1);
    // Opening the menu clears the flag itself, which is why the third call finds nothing to show.
    EXPECT_EQ(FE_StartupMessage, 0);
    EXPECT_EQ(enter(), 0);
}
