// The line-change menus of both sides (the keyboard plays home, a joypad
// away) and the in-game controller set-up: where a menu opens, what it posts
// and when it posts nothing, and how controllers move between teams and
// slots and what the set-up's message then holds.
#include "arena/replay/replay.h"
#include "sys/tests/test_pool.h"
#include "frontend/ingame/screens.h"
#include "match/flow/flow.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/ctrl/ctrl.h"
#include "shell/league/setup.h"
#include "sys/input/input.h"
#include "sys/key/key.h"
#include "sys/mem/mem.h"
#include "sys/tests/input_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One control message taken apart for comparison. side is 0 for home and 1 for away, and payload
// leaves out the record's four leading bytes, so its indices start at the message's own data.
struct PostedMessage {
    int side, type;
    std::vector<uint8_t> payload;
};

// The messages the screens posted, oldest first.
std::vector<PostedMessage> glPosted() {
    std::vector<PostedMessage> out;
    uint8_t record[CTRLQ_MAXCHAIN];
    // record[0] is the length of the whole record with its four leading bytes, so a record of 32
    // yields a 28-byte payload. Popping empties the queue: a second call returns nothing, and the
    // fixture uses this to throw messages away.
    while (CTRL_PopMessage(record))
        out.push_back({record[1] == 2 ? 1 : 0, record[2], std::vector<uint8_t>(record + 4, record + record[0])});
    return out;
}

// Sets up one keyboard player at home and one joypad player away, with five skaters a side and no
// replay, so that a line menu may open for either side. Tests then spoil one condition at a time.
class GMLineMenus : public inputtest::Desk {
  protected:
    void SetUp() override {
        Desk::SetUp();
        TEST_MemPool();
        INPUT_host.getinstance = [] { return reinterpret_cast<void*>(1); };
        ASSERT_EQ(INPUT_init(), 1);
        ASSERT_EQ(KEY_init(), 1);
        // The pad has to be plugged in before the enumeration below, which would otherwise find no
        // joypad for away slot 0.
        plat::fake_add_joystick({"Pad A", 2, 10, 0, false});
        CTRL_Init();
        CTRL_EnumerateJoypads();
        GameSetupRecord& s = gGameSetup.setup;
        s = GameSetupRecord{};
        s.machine = 1;
        // The keyboard in home slot 0, joypad 1 in away slot 0.
        s.slotUsers[0] = 1, s.slotMachines[0] = 1, s.slotControllers[0] = 0;
        // The slot arrays run through both teams, home in 0 to 5 and away in 6 to 11, so index 6
        // is away slot 0.
        s.slotUsers[6] = 2, s.slotMachines[6] = 1, s.slotControllers[6] = 1;
        s.teamFlag[0] = s.teamFlag[1] = 1;
        gCtrlSetup = &s;
        CTRL_AssignControllers(1);
        GMInitMENU();
        gGMEnv = GMEnvironment{};
        gReplay.mode = 1;
        gMatch = MatchBlock{};
        gTeams[0].onIceLimit = gTeams[1].onIceLimit = 5;
        gFlow.sideReady[0] = gFlow.sideReady[1] = 0;
        // Drops whatever the set-up itself posted, so that the tests can count their own messages
        // from zero.
        glPosted();
    }
    void TearDown() override {
        GMShutdownMENU();
        glPosted();
        CTRL_Shutdown();
        plat::fake_remove_all();
        // Enumerating again after the fake pads are removed lets the controller list forget them
        // before the next test.
        CTRL_EnumerateJoypads();
        gCtrlSetup = &gGameSetup.setup;
        gCtrlHooks = CTRLHOOKS{};
        gGameSetup.setup = GameSetupRecord{};
        Desk::TearDown();
    }
    // The entry of the side's menu that has the focus, -1 none.
    static int focused(int side) {
        const GMSideMenu& s = gGMSides[side];
        MenuItem* items = GMGetScreenItems(side);
        const MenuItem* f = side == 0 ? s.commandFocus : s.pointerItem;
        // Item 0 of a screen is not an entry, hence the minus one: a focus on items[2] is entry 1.
        // The two sides keep their focus in different fields, commandFocus for home and
        // pointerItem for away.
        return items && f ? int(f - items) - 1 : -1;
    }
    // Queues one menu command and runs one frame to consume it. A choice made by that command is
    // applied a frame later, so tests that select or go back call GMUpdate once more.
    static void command(int code) {
        CTRL_PushMenuCommand(code);
        GMUpdate();
    }
};

TEST_F(GMLineMenus, TheStartingEntryFollowsTheSituation) {
    struct Case {
        int situation, line, count, entry;
    } cases[] = {{1, 5, 2, 1}, {1, 4, 2, 0}, {1, 2, 2, 0}, {-1, 7, 2, 1}, {-1, 5, 2, 0},
                 {0, 3, 4, 3}, {0, 4, 4, 0}, {0, 4, 5, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(GMLineMenuStart(c.situation, c.line, c.count), c.entry) << c.situation << " " << c.line;
    // The keys: F5-F8 and F12 for the home side, F1-F4 and F11 for the away side.
    const char* want[2][5] = {{"F5", "F6", "F7", "F8", "F12"}, {"F1", "F2", "F3", "F4", "F11"}};
    for (int side = 0; side < 2; ++side)
        for (int e = 0; e < 5; ++e) {
            // Four bytes hold the longest labels, F11 and F12, with their terminator and nothing
            // more.
            char label[4];
            GMLineKeyLabel(side, e, label);
            EXPECT_STREQ(label, want[side][e]);
        }
}

TEST_F(GMLineMenus, APowerPlayMenuOpensOnTheUnitOfTheCurrentLine) {
    // Five home skaters against four make this the home side's power play. The menu then has two
    // units, and the item in front of them brings the count to 3.
    gTeams[1].onIceLimit = 4;
    struct Case {
        int line, entry;
    } cases[] = {{5, 1}, {2, 0}};
    for (const Case& c : cases) {
        gMatch.currentLine[0] = uint8_t(c.line);
        GMOpenLineMenu(0);
        ASSERT_TRUE(GMIsLineMenuOpen(0));
        EXPECT_EQ(GMGetScreenCount(0), 3) << "two units";
        EXPECT_EQ(focused(0), c.entry) << c.line;
        GMCloseLineMenus();
    }
}

TEST_F(GMLineMenus, BackPostsTheLineThatWasCurrentWhenTheMenuOpened) {
    gMatch.currentLine[0] = 2;
    GMOpenLineMenu(0);
    ASSERT_EQ(focused(0), 2);
    EXPECT_EQ(GMLineMenuBits(), 1);
    command(2); // down
    EXPECT_EQ(focused(0), 3);
    command(18); // back
    GMUpdate();  // the choice is applied the frame after
    EXPECT_FALSE(GMIsLineMenuOpen(0));
    EXPECT_EQ(GMGetScreenItems(0), nullptr);
    const auto posted = glPosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].side, 0);
    EXPECT_EQ(posted[0].type, 2 + 2);
    EXPECT_EQ(GMLineMenuBits(), 0);
}

TEST_F(GMLineMenus, ClosingAtThePuckDropSelectsTheFocusedEntryUnlessTheChoiceIsIn) {
    GMOpenLineMenu(1);
    ASSERT_TRUE(GMIsLineMenuOpen(1));
    gFlow.sideReady[1] = 1; // its choice has reached the simulation
    GMCloseLineMenu(1);
    int code = -1;
    EXPECT_EQ(CTRL_PopMenuCommand(&code), 0);
    gFlow.sideReady[1] = 0;
    GMCloseLineMenu(1);
    GMCloseLineMenu(1); // one select only
    ASSERT_EQ(CTRL_PopMenuCommand(&code), 1);
    EXPECT_EQ(code, 31);
    EXPECT_EQ(CTRL_PopMenuCommand(&code), 0);
    // The pop above took the select out of the queue, so it is pushed again for the menu to act
    // on. Entry 0 still has the focus, which makes the posted type 2.
    command(31);
    GMUpdate();
    const auto posted = glPosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].side, 1);
    EXPECT_EQ(posted[0].type, 2);
}

TEST_F(GMLineMenus, TwoOpenMenusTakeOnlyTheirOwnSidesCommands) {
    GMOpenLineMenu(0);
    GMOpenLineMenu(1);
    ASSERT_TRUE(GMIsLineMenuOpen(0) && GMIsLineMenuOpen(1));
    EXPECT_EQ(GMLineMenuBits(), 3);
    command(2); // side 0 down
    EXPECT_EQ(focused(0), 1);
    EXPECT_EQ(focused(1), 0);
    // Each side has its own command codes: down is 2 for home and 28 for away. That is what keeps
    // the two open menus apart.
    command(28); // side 1 down, twice
    command(28);
    EXPECT_EQ(focused(0), 1);
    EXPECT_EQ(focused(1), 2);
    // A second request for an open menu changes nothing.
    GMOpenLineMenu(0);
    EXPECT_EQ(focused(0), 1);
}

TEST_F(GMLineMenus, ThePauseMenuClosesBothWithoutAPost) {
    GMOpenLineMenu(0);
    GMOpenLineMenu(1);
    ASSERT_EQ(GMPauseHook(1), 1);
    EXPECT_FALSE(GMIsLineMenuOpen(0));
    EXPECT_FALSE(GMIsLineMenuOpen(1));
    EXPECT_NE(GMGetScreenItems(0), nullptr) << "the pause screen took side 0";
    EXPECT_TRUE(glPosted().empty());
    // The bits go back to 0 when a choice is applied, as after a back command. A pause closes the
    // menus without one, so both bits stay set.
    EXPECT_EQ(GMLineMenuBits(), 3) << "no choice was applied";
    // Nothing opens while the pause holds, nor for a side without a controller.
    GMOpenLineMenu(1);
    EXPECT_FALSE(GMIsLineMenuOpen(1));
}

TEST_F(GMLineMenus, NothingOpensInAReplayTheShootoutOrForASideWithoutControllers) {
    gReplay.mode = 2;
    EXPECT_EQ(GMOpenLineMenu(0), 2);
    EXPECT_FALSE(GMIsLineMenuOpen(0));
    gReplay.mode = 1;
    gGameSetup.setup.gameMode = 3;
    GMOpenLineMenu(0);
    EXPECT_FALSE(GMIsLineMenuOpen(0));
    gGameSetup.setup.gameMode = 0;
    gGameSetup.setup.slotUsers[6] = 0;
    // The controllers are assigned anew after the slot is emptied, so that the away side's count
    // no longer includes the pad.
    CTRL_AssignControllers(1);
    GMOpenLineMenu(1);
    EXPECT_FALSE(GMIsLineMenuOpen(1));
}

// ---- The controller set-up ----

class GMControllers : public GMLineMenus {
  protected:
    void open(int editing) {
        MenuTaskRecord context{0, 0, editing, 0};
        GMControllerScreen(&context);
        ASSERT_NE(GMGetScreenItems(0), nullptr);
    }
    // Feeds one frame of held codes, the keyboard in place 0 and the pad in place 1. A code is a
    // state and not an event, so a step of 0 is needed to release a key before it counts as a new
    // press.
    static void step(int keyboard, int pad = 0) {
        const int codes[6] = {keyboard, pad, 0, 0, 0, 0};
        GMConsetStep(codes);
    }
    static const GMConsetController& keyboard() { return GMConsetControllers()[0]; }
    static void leave() {
        GMConsetLeave();
        // Runs more frames than a close needs, so that the screen is gone and its message posted
        // before a test looks.
        for (int i = 0; i < 10; ++i) GMUpdate();
    }
};

TEST_F(GMControllers, AHeldDirectionMovesOneSlot) {
    open(1);
    ASSERT_EQ(keyboard().column, 0);
    ASSERT_EQ(keyboard().slot, 0);
    for (int i = 0; i < 3; ++i) step(2); // down, held
    EXPECT_EQ(keyboard().slot, 1);
    step(0);
    step(2);
    EXPECT_EQ(keyboard().slot, 2);
    EXPECT_EQ(gGameSetup.setup.slotControllers[2], 0) << "the set-up's index moves at once";
    EXPECT_EQ(GMConsetAssignment()[2], 1);
    EXPECT_EQ(GMConsetAssignment()[0], 0);
}

TEST_F(GMControllers, UpFromSlotZeroSkipsTheTakenSlotsAndWraps) {
    GameSetupRecord& s = gGameSetup.setup;
    for (int slot : {3, 4, 5}) s.slotUsers[slot] = 9, s.slotMachines[slot] = 2; // another machine's players
    open(1);
    step(1);
    // Up from 0 wraps to 5; slots 5, 4 and 3 are taken, so the move ends on 2.
    EXPECT_EQ(keyboard().slot, 2);
}

TEST_F(GMControllers, FireTogglesTheLockButTheGoaliesSlotStaysLocked) {
    open(1);
    // The lock bits start at byte 24, eight to a byte. Index 16 is therefore bit 0 of byte 26,
    // which the shift brings down before the mask.
    auto locked = [](int index) { return GMConsetAssignment()[24 + 2] >> (index - 16) & 1; };
    step(16);
    EXPECT_TRUE(keyboard().locked);
    EXPECT_EQ(locked(16), 1);
    step(0);
    step(16);
    EXPECT_FALSE(keyboard().locked);
    EXPECT_EQ(locked(16), 0);
    step(1); // up from 0: slot 5
    ASSERT_EQ(keyboard().slot, 5);
    EXPECT_TRUE(keyboard().locked) << "a controller moved into the goalie's slot is locked";
    step(16);
    EXPECT_TRUE(keyboard().locked) << "fire does not unlock the goalie";
}

TEST_F(GMControllers, TheMessageHoldsTheMovesAndComesOnlyOnAChange) {
    struct Case {
        std::vector<int> keys; // keyboard codes, each pressed and released
        bool posted;
        int awaySlot; // where the keyboard's id ends, -1 nowhere on the away side
    } cases[] = {
        {{}, false, -1},
        {{2, 1}, false, -1}, // down and back up: the same assignment
        {{8}, true, -1},     // home to unassigned
        {{8, 8}, true, 0},   // and on to the away side's free slot nearest its number
    };
    for (const Case& c : cases) {
        GameSetupRecord& s = gGameSetup.setup;
        // Puts the keyboard back in home slot 0 and empties away slot 0, since the case before may
        // have moved the keyboard within this same record.
        s.slotUsers[0] = 1, s.slotMachines[0] = 1, s.slotControllers[0] = 0;
        s.slotUsers[6] = 0, s.slotMachines[6] = 0;
        open(1);
        for (int k : c.keys) step(k), step(0);
        leave();
        EXPECT_EQ(GMGetScreenItems(0), nullptr);
        const auto posted = glPosted();
        ASSERT_EQ(posted.size(), c.posted ? 1u : 0u) << c.keys.size();
        if (!c.posted) continue;
        EXPECT_EQ(posted[0].type, 18);
        // The 28 bytes are twelve user ids, twelve machine numbers and four bytes of lock bits.
        // Away slot 0 thus has its id at 6 and its machine at 18.
        ASSERT_EQ(posted[0].payload.size(), 28u);
        EXPECT_EQ(posted[0].payload[0], 0) << "home slot 0 emptied";
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(posted[0].payload[6 + slot], slot == c.awaySlot ? 1 : 0) << slot;
        if (c.awaySlot >= 0) {
            EXPECT_EQ(posted[0].payload[12 + 6 + c.awaySlot], 1) << "this machine owns it";
        }
    }
}

TEST_F(GMControllers, AViewOnlyScreenReadsNothingAndPostsNothing) {
    open(0);
    // The slot for the editing callback stays null when the screen is opened for viewing, so no
    // key can change the assignment and leaving finds nothing to post.
    EXPECT_EQ(gGMSides[0].callbacks[0], nullptr) << "no editing callback";
    leave();
    EXPECT_TRUE(glPosted().empty());
}

} // namespace
