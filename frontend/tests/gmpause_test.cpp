// The pause menu over the builder's overlay shapes and game texts: which
// entries it shows in a match, a shootout and after the end, the break, the
// resume and restart messages and hooks, the quit question and the match
// state it leaves; and the settings pages that act at once.
#include "arena/render/detail.h"
#include "arena/replay/replay.h"
#include "arena/render/setup.h"
#include "broadcast/overlay/ovshapes.h"
#include "broadcast/tests/overlay_fixture.h"
#include "frontend/ingame/screens.h"
#include "frontend/ingame/screens/listmenu.h"
#include "match/flow/flow.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/ctrl/ctrl.h"
#include "shell/settings/settings.h"
#include "sound/speech/lines.h"
#include "sound/speech/tokens.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

// The ids the pause menu gives its entries, 0 to 9 from top to bottom. Entries that do not apply
// are left out and the others keep their ids, so tests look entries up by id and not by position.
enum : int { GP_RESUME, GP_STARS, GP_SETTINGS, GP_STATS, GP_AWAY, GP_HOME, GP_PROFILE, GP_CONTROLLERS, GP_REPLAY, GP_QUIT };

// Returns the types of the waiting messages, oldest first, and empties the queue. Each check
// therefore sees only what was posted since the call before it.
std::vector<int> gpTypesPosted() {
    std::vector<int> out;
    uint8_t record[CTRLQ_MAXCHAIN];
    while (CTRL_PopMessage(record)) out.push_back(record[2]);
    return out;
}

int gpRestarts = 0;
void gp_restart() {
    ++gpRestarts;
}

// Puts the pause menu over loaded overlay shapes with a fresh match, no quit code and a counting
// restart hook. No controller is assigned here, which matters to the flow's own pauses.
class GMPause : public OverlayDisplay {
  protected:
    void SetUp() override {
        OverlayDisplay::SetUp();
        if (HasFatalFailure()) return;
        const mkdata::Bytes archive = overlay_archive();
        OVSHAPES_LoadFrom(archive.data(), archive.size(), nullptr, 0);
        CTRL_Init();
        GMInitMENU();
        gGMEnv = GMEnvironment{};
        gMatch = MatchBlock{};
        // The goals live in gTeams and not in the match block, so clearing gMatch does not reset
        // them.
        gTeams[0].goals = gTeams[1].goals = 0;
        gFlow.quitCode = 0;
        gGameSetup.setup.gameMode = 0;
        gGameSetup.setup.savedFileState = 0;
        // Static, so that the hooks outlive SetUp; they stay set until TearDown passes null.
        static const GMMatchHooks hooks{nullptr, gp_restart};
        GMSetMatchHooks(&hooks);
        gpRestarts = 0;
        gpTypesPosted();
    }
    void TearDown() override {
        // The menus are shut down while the controller queue and the shapes still exist, and what
        // they may have posted is drained before the queue goes.
        GMShutdownMENU();
        GMSetMatchHooks(nullptr);
        gpTypesPosted();
        CTRL_Shutdown();
        OVSHAPES_Free();
        gGameSetup.setup.gameMode = 0;
        gFlow.quitCode = 0;
        OverlayDisplay::TearDown();
    }
    static MenuItem* screen() { return GMGetScreenItems(0); }
    // The entries shown, top to bottom, by id.
    static std::vector<int> entries() {
        std::vector<int> out;
        // Item 0 is not an entry, so the count starts at 1. Without an open screen the list is
        // empty.
        for (int i = 1; screen() && i < GMGetScreenCount(0); ++i) out.push_back(GMListEntryId(&screen()[i]));
        return out;
    }
    // Finds an entry by its id. Null means the menu does not show it, or that no screen is open,
    // and tests rely on this to check that an entry is absent.
    static MenuItem* entry(int id) {
        for (int i = 1; screen() && i < GMGetScreenCount(0); ++i)
            if (GMListEntryId(&screen()[i]) == id) return &screen()[i];
        return nullptr;
    }
    static const char* text(const MenuItem* item) { return GMGetElementText(&item->elements[0]); }
    static MenuItem* focus() { return gGMSides[0].commandFocus; }
    // A match that goes on (period 1) or is over (the third period won).
    static void match_over(bool over) {
        // Periods count from 0, so 2 is the third. The clock stands at 0 either way; what ends the
        // match is the third period with a 2 to 1 score, while the other case is level in the
        // first.
        gMatch.period = over ? 2 : 0;
        gMatch.clockSeconds = 0;
        gTeams[0].goals = over ? 2 : 0;
        gTeams[1].goals = over ? 1 : 0;
    }
};

TEST_F(GMPause, TheEntriesFollowTheMatch) {
    struct Case {
        const char* what;
        int mode;
        bool over;
        int reason;
        std::vector<int> want;
        int focused;
    } cases[] = {
        {"a match", 0, false, 1, {GP_RESUME, GP_SETTINGS, GP_STATS, GP_AWAY, GP_HOME, GP_CONTROLLERS, GP_QUIT},
         GP_RESUME},
        {"the shootout", 3, false, 1, {GP_RESUME, GP_SETTINGS, GP_STATS, GP_CONTROLLERS, GP_QUIT}, GP_RESUME},
        {"over", 0, true, 1, {GP_RESUME, GP_STARS, GP_SETTINGS, GP_STATS, GP_CONTROLLERS, GP_QUIT}, GP_RESUME},
        {"over, a break", 0, true, 3, {GP_STARS, GP_SETTINGS, GP_STATS, GP_CONTROLLERS, GP_QUIT}, GP_STARS},
        {"a break", 0, false, 3, {GP_SETTINGS, GP_STATS, GP_AWAY, GP_HOME, GP_CONTROLLERS, GP_QUIT}, GP_QUIT},
    };
    for (const Case& c : cases) {
        gGameSetup.setup.gameMode = uint8_t(c.mode);
        match_over(c.over);
        // The second field is the reason for the pause. With 3 the resume entry is left out, and
        // the focus starts on the stars if the match is over and on quit if it is not.
        MenuTaskRecord open{0, c.reason, 0, 0};
        GMOpenPauseMenu(&open);
        EXPECT_EQ(entries(), c.want) << c.what << ": an empty replay store shows no replay entry";
        ASSERT_NE(focus(), nullptr) << c.what;
        EXPECT_EQ(GMListEntryId(focus()), c.focused) << c.what;
        EXPECT_STREQ(text(entry(GP_SETTINGS)), c.mode == 3 ? "SHOOTOUT SETTINGS" : "SETTINGS") << c.what;
        // The two team entries come and go together, and only cases with the match still on and no
        // shootout have them.
        if (MenuItem* away = entry(GP_AWAY)) {
            EXPECT_STREQ(text(away), "Pilots STRATEGY");
            EXPECT_STREQ(text(entry(GP_HOME)), "Knights STRATEGY");
            EXPECT_FALSE(away->flags & GMF_ENABLED) << "grey";
        }
        EXPECT_EQ(screen()[1].posY, 50);
        EXPECT_EQ(screen()[2].posY, 72);
        EXPECT_EQ(screen()[1].links[GME_UP], &screen()[GMGetScreenCount(0) - 1]) << "a ring";
        GMShutdownMENU();
        GMInitMENU();
    }
}

TEST_F(GMPause, ASecondPauseDoesNothingAndResumeRunsThroughTheMessage) {
    ASSERT_EQ(GMPauseHook(1), 1);
    MenuItem* first = screen();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(GMIsMenuActive());
    EXPECT_EQ(GMPauseHook(1), 0);
    EXPECT_EQ(screen(), first);
    // Back on any entry asks for a resume: control message 11.
    GMSendEvent(entry(GP_STATS), GME_BACK);
    EXPECT_EQ(gpTypesPosted(), std::vector<int>{11});
    // The queue was drained by the check above, so the test calls the hook itself in place of the
    // message's delivery. The hook only asks for the close; the GMUpdate below carries it out.
    EXPECT_EQ(GMResumeHook(), 1);
    EXPECT_TRUE(GMIsMenuActive()) << "until the panel has gone";
    GMUpdate();
    EXPECT_EQ(screen(), nullptr);
    EXPECT_FALSE(GMIsMenuActive());
    EXPECT_EQ(GMResumeHook(), 0) << "nothing to resume";
    EXPECT_EQ(GMPauseHook(1), 1) << "and the next pause opens again";
}

// A user record saved since the match began (its keys rebound) is read
// again when the pause menu opens: the keyboard plays with it from then on.
TEST_F(GMPause, OpeningRereadsTheUsersRecords) {
    // Static, so that the lambda below can read it without a capture and sees the later change to
    // 0x39.
    static int16_t shootKey = 0x1E;
    const auto before = gCtrlHooks.userBindings;
    gCtrlHooks.userBindings = [](int key, CtrlUserBindings* out) {
        if (key != 9) return 0;
        std::snprintf(out->name, sizeof out->name, "Rebound");
        // Every key and button is set to -1 first, so entry 4 is the only binding with a key code
        // and the only one the test has to follow.
        for (int16_t& k : out->keys) k = -1;
        for (int16_t& b : out->buttons) b = -1;
        out->keys[4] = shootKey;
        return 1;
    };
    GameSetupRecord* s = gCtrlSetup;
    ASSERT_NE(s, nullptr);
    // These three fields belong to the shared set-up, so they are kept here and written back at
    // the end.
    const uint8_t users = s->slotUsers[0], controller = s->slotControllers[0], machine = s->slotMachines[0];
    s->slotUsers[0] = 9, s->slotControllers[0] = 0, s->slotMachines[0] = s->machine;
    CTRL_LoadConfigs();
    EXPECT_EQ(gCtrlConfigs[0].bindings[4], 0x1E);
    shootKey = 0x39; // the record is rebound and saved meanwhile
    ASSERT_EQ(GMPauseHook(1), 1);
    EXPECT_EQ(gCtrlConfigs[0].bindings[4], 0x39);
    EXPECT_STREQ(gCtrlConfigs[0].name, "Rebound");
    s->slotUsers[0] = users, s->slotControllers[0] = controller, s->slotMachines[0] = machine;
    gCtrlHooks.userBindings = before;
    // Loading once more with the old hook and slots back in place clears the rebound configuration
    // out of gCtrlConfigs for later tests.
    CTRL_LoadConfigs();
}

TEST_F(GMPause, PlayResumingAsksForThePeriodLineOnceAPeriod) {
    const GameSettings saved = gGameSettings;
    gGameSettings.colour = 1, gGameSettings.gameMode = 0, gGameSettings.language = 0;
    // A clock that stands at 1000 keeps passing time from influencing the token list during the
    // test.
    SPEECH_SetTokenClock([] { return 1000u; });
    SPEECH_CreateTokenList(25);
    PBP_ClearPlayerLines();
    ASSERT_EQ(GMPauseHook(1), 1);
    EXPECT_EQ(GMResumeHook(), 1);
    EXPECT_GE(SPEECH_FindToken(68, 0), 0);
    const int after = SPEECH_TokenWriteIndex();
    GMUpdate();
    EXPECT_EQ(GMResumeHook(), 0);
    EXPECT_EQ(SPEECH_TokenWriteIndex(), after) << "the same period again";
    SPEECH_FreeTokenList();
    SPEECH_SetTokenClock(nullptr);
    gGameSettings = saved;
}

// The flow's own pauses: the intermission (2) opens the menu with its resume
// entry, the end of the game (3) without it, the stars first. With no
// controller on either team nobody could answer them: the intermission
// resumes at once and the end of the game leaves the match.
TEST_F(GMPause, TheFlowsPausesAreTheUsersToAnswer) {
    // No slot has a controller in this first half, so the hook returns 0 and opens nothing: it
    // clears the hold for reason 2 and sets quit code 2 for reason 3.
    match_over(false);
    gFlow.hold = 2;
    EXPECT_EQ(GMPauseHook(2), 0);
    EXPECT_EQ(screen(), nullptr);
    EXPECT_EQ(gFlow.hold, 0) << "resumed";
    gFlow.hold = 3;
    EXPECT_EQ(GMPauseHook(3), 0);
    EXPECT_EQ(gFlow.quitCode, 2) << "left";
    // Takes back the quit code and the hold by hand, so that the second half starts from a match
    // that is running.
    gFlow.quitCode = 0;
    MATCH_ClearHold();

    GameSetupRecord& s = gGameSetup.setup;
    const GameSetupRecord saved = s;
    s.machine = 1;
    s.slotUsers[0] = 1, s.slotMachines[0] = 1, s.slotControllers[0] = 0;
    s.teamFlag[0] = 1;
    CTRL_AssignControllers(1);
    int home = 0, away = 0;
    CTRL_GetTeamControllerCounts(&home, &away);
    // The second half rests on this: with no controller counted, the pauses below would be
    // answered at once and no menu would open.
    ASSERT_EQ(home, 1) << "the keyboard plays for the home team";

    EXPECT_EQ(GMPauseHook(2), 1);
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(GMListEntryId(focus()), GP_RESUME) << "continue";
    // The intermission is not a break in this sense. The flag is 0 for reason 2, so activating
    // resume posts message 11, and 1 for reason 3.
    EXPECT_EQ(GMGetPauseState().breakFlag, 0);
    GMSendEvent(entry(GP_RESUME), GME_ACTIVATE);
    EXPECT_EQ(gpTypesPosted(), std::vector<int>{11});
    EXPECT_EQ(GMResumeHook(), 1);
    GMUpdate();
    EXPECT_FALSE(GMIsMenuActive());

    match_over(true);
    EXPECT_EQ(GMPauseHook(3), 1);
    EXPECT_EQ(GMGetPauseState().breakFlag, 1);
    EXPECT_EQ(entry(GP_RESUME), nullptr);
    ASSERT_NE(focus(), nullptr);
    EXPECT_EQ(GMListEntryId(focus()), GP_STARS);
    EXPECT_EQ(gFlow.quitCode, 0) << "the menu waits for the user";
    // The whole record is put back first and the controllers assigned after it, so that the team
    // counts follow the restored slots.
    s = saved;
    CTRL_AssignControllers(1);
}

TEST_F(GMPause, ABreakPostsNoResumeAndARestartEndsIt) {
    MenuTaskRecord open{0, 3, 0, 0};
    GMOpenPauseMenu(&open);
    EXPECT_EQ(GMGetPauseState().breakFlag, 1);
    // While the break flag is set, neither a direct request nor the back key posts message 11. A
    // restart still goes through as message 13, and its hook clears the flag.
    GMRequestResume();
    GMSendEvent(entry(GP_SETTINGS), GME_BACK);
    EXPECT_TRUE(gpTypesPosted().empty());
    GMRequestRestart();
    EXPECT_EQ(gpTypesPosted(), std::vector<int>{13});
    EXPECT_EQ(GMRestartHook(), 1);
    EXPECT_EQ(gpRestarts, 1);
    EXPECT_EQ(GMGetPauseState().breakFlag, 0);
    GMUpdate();
    EXPECT_FALSE(GMIsMenuActive());
}

TEST_F(GMPause, QuittingLeavesTheMatchAbandonedWhileItWouldGoOn) {
    struct Case {
        bool over;
        // A match that would go on is left with state 3, a finished one with 0. The record starts
        // at 7, so both values can only come from quitting.
        int state;
    } cases[] = {{false, 3}, {true, 0}};
    for (const Case& c : cases) {
        match_over(c.over);
        gFlow.quitCode = 0;
        gGameSetup.setup.savedFileState = 7;
        ASSERT_EQ(GMPauseHook(1), 1);
        GMSendEvent(entry(GP_QUIT), GME_ACTIVATE);
        ASSERT_EQ(gGMSides[0].popupDepth, 1);
        // Item 0 is the pop-up itself, item 1 yes and item 2 no. The focus starts on no, so a
        // careless second press does not leave the match.
        MenuItem* popup = gGMSides[0].levels[1].children;
        EXPECT_EQ(focus(), &popup[2]) << "no is focused";
        // No closes the question only; yes leaves.
        GMSendEvent(&popup[2], GME_ACTIVATE);
        EXPECT_EQ(gGMSides[0].popupDepth, 0);
        EXPECT_EQ(gFlow.quitCode, 0);
        GMSendEvent(entry(GP_QUIT), GME_ACTIVATE);
        // The question was closed and opened again, so its items are fetched anew; the popup
        // pointer belongs to the first one.
        GMSendEvent(&gGMSides[0].levels[1].children[1], GME_ACTIVATE);
        GMUpdate();
        EXPECT_EQ(screen(), nullptr);
        EXPECT_EQ(gFlow.quitCode, 2);
        EXPECT_EQ(gGameSetup.setup.savedFileState, c.state) << c.over;
        GMShutdownMENU();
        GMInitMENU();
    }
}

TEST_F(GMPause, SettingsActAtOnceAndTheShootoutFixesFourLines) {
    ASSERT_EQ(GMPauseHook(1), 1);
    GMSendEvent(entry(GP_SETTINGS), GME_ACTIVATE);
    GMUpdate();
    // The settings menu: the grey rules entry, then the three pages.
    ASSERT_NE(screen(), nullptr);
    // Four entries and the two fixed items of a list menu. The first entry is grey, so the focus
    // starts on id 1.
    EXPECT_EQ(GMGetScreenCount(0), 6);
    EXPECT_EQ(GMListEntryId(focus()), 1);
    GMSendEvent(&screen()[GMLM_FIRST + 2], GME_ACTIVATE); // page 1, the details
    GMUpdate();
    ASSERT_NE(screen(), nullptr);
    gGameSettings.onplayArena = 0;
    MenuItem* arena = &screen()[3];
    // The slider is put at 0 to give a known start: one press to the right makes it 17, and the
    // value shows in the settings and in the detail levels without leaving the page.
    GMSetSliderValue(arena, 0);
    GMSendEvent(arena, GME_RIGHT);
    EXPECT_EQ(gGameSettings.onplayArena, 17);
    EXPECT_EQ(gDetailLevels.onplayArena, 17);
    // Back: the settings menu again, then page 0.
    GMSendEvent(arena, GME_BACK);
    GMUpdate();
    EXPECT_EQ(GMGetScreenCount(0), 6);
    GMSendEvent(&screen()[GMLM_FIRST + 1], GME_ACTIVATE);
    GMUpdate();
    gGameSettings.clock = 1;
    gGameSettings.puckShadow = 0;
    GMShutdownMENU();
    GMInitMENU();
    // Opens page 0 directly after a restart of the menu kit, so that its items are built from the
    // two settings written just before.
    GMOpenSettingsPage(0, 0, 0, 0);
    MenuItem* clock = &screen()[6];
    GMSendEvent(clock, GME_LEFT);
    EXPECT_EQ(gGameSettings.clock, 0);
    GMSendEvent(&screen()[9], GME_RIGHT);
    EXPECT_EQ(gGameSettings.puckShadow, 1);
    EXPECT_EQ(gArenaDetails.puckShadow, 1);
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(screen()[i].flags & GMF_ENABLED) << i;

    GMShutdownMENU();
    GMInitMENU();
    gGameSetup.setup.gameMode = 3;
    MenuTaskRecord none{};
    GMOpenSettingsMenu(&none);
    // Three pages and the two fixed items: in a shootout the rules entry is left out, not just
    // greyed.
    EXPECT_EQ(GMGetScreenCount(0), 5) << "no rules entry";
    GMShutdownMENU();
    GMInitMENU();
    GMOpenSettingsPage(0, 0, 0, 0);
    std::vector<int> grey;
    for (int i = 1; i <= 9; ++i)
        if (!(screen()[i].flags & GMF_ENABLED)) grey.push_back(i - 1);
    EXPECT_EQ(grey, (std::vector<int>{1, 3, 5, 6})) << "auto zoom, on-play cams, clock, momentum";
}

} // namespace
