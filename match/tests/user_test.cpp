// Human users: the controller word, the picks of the skater a user plays,
// the timing of the carrier's buttons, the human goalie, the control
// messages of an input frame and the practice commands.
#include "match_fixture.h"

#include "ai/carrier/carrier.h"
#include "ai/dist/dist.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "frontend/profile/profilelist.h"
#include "match/control/control.h"
#include "match/faceoff/faceoff.h"
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/momentum/momentum.h"
#include "match/pass/pass.h"
#include "match/play/play.h"
#include "match/shot/play.h"
#include "match/snapshot/snapshot.h"
#include "match/rating/rating.h"
#include "match/user/control.h"
#include "match/user/user.h"
#include "shell/insamp/insamp.h"
#include "shell/tick/tick.h"

#include <cmath>
#include <set>

namespace matchtest {
namespace {

constexpr uint32_t btn(uint32_t b) {
    return b << UWORD_BUTTONSHIFT;
}

TEST(UserWord, DecodesTheStickTheAimTheLevelAndEachButtonWithItsEdges) {
    struct Row {
        uint32_t word, before;
        bool flip;
        int stick, aim, level;
        uint32_t held, pressed, released;
    } rows[] = {
        {0x00000000, 0, false, 0, 0, 0, 0, 0, 0},
        {0x00020040, 0, false, 64, 0, 2, 0, 0, 0},          // right, fast
        {0x00010080, 0, false, 128, 0, 1, 0, 0, 0},         // down, slow
        {0x000300C0, 0, false, 192, 0, 3, 0, 0, 0},         // left, sprint
        {0x000200C0, 0, true, 64, 0, 2, 0, 0, 0},           // turned half a turn
        {0x0000E020, 0, false, 32, 0xE0, 0, 0, 0, 0},       // the aim byte
        {0xC0000000 | btn(0x1), 0, false, 0, 0, 0, 0x1, 0x1, 0}, // lock and presence bits are not buttons
        {btn(0x2), 0x2, false, 0, 0, 0, 0x2, 0, 0},         // held on: no edge
        {btn(0x4), 0x8, false, 0, 0, 0, 0x4, 0x4, 0x8},     // one pressed, one released
        {btn(0xFFF), 0, false, 0, 0, 0, 0xFFF, 0xFFF, 0},
    };
    for (const Row& r : rows) {
        const UserInput in = USER_DecodeWord(r.word, r.before, r.flip);
        EXPECT_EQ(in.stick, r.stick) << std::hex << r.word;
        EXPECT_EQ(in.aim, r.aim) << std::hex << r.word;
        EXPECT_EQ(in.level, r.level) << std::hex << r.word;
        EXPECT_EQ(in.held, r.held) << std::hex << r.word;
        EXPECT_EQ(in.pressed, r.pressed) << std::hex << r.word;
        EXPECT_EQ(in.released, r.released) << std::hex << r.word;
    }
    for (int b = 0; b < 12; ++b) EXPECT_EQ(USER_DecodeWord(btn(1u << b), 0, false).pressed, 1u << b);
    // The stick's angle is measured from +y, a quarter turn per 64.
    for (int d : {0, 64, 128, 192}) {
        UserInput in;
        in.stick = d;
        EXPECT_NEAR(USER_StickAngle(in), d * 3.14159265f / 128.0f, 1e-5f);
    }
}

TEST(UserWord, TheDekeSideFollowsTheStickAgainstTheFacing) {
    constexpr float deg = 3.14159265f / 180.0f;
    struct Row {
        float stick, facing;
        bool pushed;
        int side;
    } rows[] = {{0, 0, false, 2},       {10 * deg, 0, true, 2},   {350 * deg, 0, true, 2},
                {90 * deg, 0, true, 1}, {270 * deg, 0, true, 0}, {100 * deg, 90 * deg, true, 2},
                {0, 90 * deg, true, 0}};
    for (const Row& r : rows) EXPECT_EQ(USER_DekeSide(r.stick, r.facing, r.pushed), r.side) << r.stick / deg;
}

class Users : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        start_live();
        USER_Init();
        FACEOFF_SetState(0);
        gMatchFrame.frame = InputFrame{};
    }
    void TearDown() override {
        USER_Init();
        MATCH_Shutdown();
        MatchTest::TearDown();
    }
    Actor* slot(int side, int s) { return PLAYER_Actor(gTeamAI[side].slots[s]); }
    Actor* position_actor() { return PLAYER_Actor(gTeamAI[0].positions[4]); }
    // The users of the mask play, with the words given.
    void controllers(uint32_t mask, uint32_t word0 = 0, uint32_t word1 = 0) {
        gMatchFrame.frame.active = mask;
        gMatchFrame.frame.words[0] = word0 | INWORD_PRESENT;
        gMatchFrame.frame.words[1] = word1 | INWORD_PRESENT;
        USER_SetSideUserCount(0, __builtin_popcount(mask & 0x3F));
        USER_ReadControllers(&gMatchFrame.frame);
    }
    void puck_at(const Actor* a) {
        ACTOR_SetPosition(gPuck, a->trajectory->X() + 20.0f, a->trajectory->Y());
        for (int i = 0; i < ACTOR_COUNT; ++i)
            if (gActors[i].trajectory) gActors[i].trajectory->TRAJ_StoreRounded();
        AI_ClearDistanceCache();
    }
};

TEST_F(Users, TheNearestFreeSkaterIsTakenAndTwoUsersNeverShareOne) {
    USER_EnableControl(1);
    Actor* wing = slot(0, 5);
    ASSERT_TRUE(wing);
    puck_at(wing);
    controllers(0x3);
    USER_Update();
    EXPECT_EQ(USER_Actor(0), wing);
    EXPECT_EQ(wing->user, 0);
    Actor* second = USER_Actor(1);
    ASSERT_TRUE(second);
    EXPECT_NE(second, wing);
    EXPECT_EQ(second->index / 20, 0);
    EXPECT_NE(second->index % 20, 18) << "never the goalie";
    // The other user's actor is refused.
    EXPECT_EQ(USER_Take(1, wing), 0);
    EXPECT_EQ(wing->user, 0);
    // Control off: everyone plays under the AI.
    USER_EnableControl(0);
    USER_Update();
    EXPECT_EQ(USER_Actor(0), nullptr);
    EXPECT_EQ(wing->user, -1);
    EXPECT_EQ(second->user, -1);
}

TEST_F(Users, APositionLockKeepsHisSlotAndTheSwitchLeavesHim) {
    USER_EnableControl(1);
    puck_at(slot(0, 1));
    controllers(0x1, UWORD_LOCK);
    EXPECT_EQ(gUsers[0].lockSlot, USER_LOCKSLOT[0]);
    USER_Update();
    Actor* centre = slot(0, 4);
    EXPECT_EQ(USER_Actor(0), centre);
    USER_RequestSwitch(0);
    USER_TakeFirstFree(0);
    EXPECT_EQ(USER_Actor(0), centre);
    // A CPU teammate's possession moves no locked user.
    ACTOR_TakePuck(slot(0, 1));
    EXPECT_EQ(USER_Actor(0), centre);
}

TEST_F(Users, TheSwitchTakesTheFreeSkaterNearestThePuckAndPossessionMovesTheUser) {
    USER_EnableControl(1);
    Actor* wing = slot(0, 5);
    puck_at(wing);
    controllers(0x1);
    USER_Update();
    ASSERT_EQ(USER_Actor(0), wing);
    // The switch: the nearest skater without a user.
    Actor* expected = nullptr;
    {
        wing->user = 9; // hidden from the search for a moment
        expected = USER_NearestFreeSkater(&gTeams[0]);
        wing->user = 0;
    }
    USER_RequestSwitch(0);
    EXPECT_EQ(USER_Actor(0), expected);
    EXPECT_EQ(wing->user, -1);
    // A CPU teammate who takes the puck gets the user.
    Actor* d = slot(0, 2);
    ASSERT_NE(USER_Actor(0), d);
    ACTOR_TakePuck(d);
    EXPECT_EQ(USER_Actor(0), d);
    EXPECT_STREQ(USER_LastAct(0), "takes");
}

TEST_F(Users, AtAFaceoffTheCentrePassesFromUserToUser) {
    USER_EnableControl(1);
    controllers(0x7);
    USER_SetSideUserCount(0, 3);
    FACEOFF_SetState(1);
    std::vector<int> holders;
    for (int n = 0; n < 4; ++n) {
        USER_Release(0), USER_Release(1), USER_Release(2);
        USER_Update();
        Actor* centre = position_actor();
        ASSERT_TRUE(centre);
        holders.push_back(centre->user);
        FACEOFF_CountFaceoff();
    }
    // Three users: the centre goes round them.
    EXPECT_EQ(std::set<int>(holders.begin(), holders.end()).size(), 3u);
    EXPECT_EQ(holders[0], holders[3]);
}

TEST_F(Users, TheCarriersButtonsActByHowLongTheyAreHeld) {
    USER_EnableControl(1);
    Actor* c = slot(0, 4);
    puck_at(c);
    controllers(0x1);
    USER_Update();
    ASSERT_EQ(USER_Actor(0), c);
    ACTOR_TakePuck(c);
    gDecision.clock = 10;
    // Each row: the button, ticks held, the act on the release.
    struct Row {
        uint32_t button;
        int ticks;
        const char* act;
    } rows[] = {
        {UBTN_PASS, 3, "passes"},    {UBTN_PASS, 5, "passes"},     {UBTN_PASS, 7, "passes long"},
        {UBTN_SHOOT, 3, "shoots"},   {UBTN_SHOOT, 14, "shoots"},   {UBTN_SHOOT, 20, "slaps"},
        {UBTN_DEKE, 3, "protects"},  {UBTN_DEKE, 5, "protects"},   {UBTN_DEKE, 9, "dekes"},
    };
    for (const Row& r : rows) {
        gUsers[0].flags = 0;
        USER_Log(0, "", c->index);
        auto tick = [&](uint32_t buttons) {
            if (PASS_IsActive()) PASS_Reset();
            if (SHOT_IsActive()) SHOT_Reset();
            ++gMatch.tick;
            gMatchFrame.frame.words[0] = btn(buttons) | INWORD_PRESENT;
            c->behaviour.flags = 0;
            if (!ACTOR_HasPuck(c)) ACTOR_TakePuck(c);
            gDecision.clock = 10;
            USER_ControlActor(c);
        };
        tick(r.button);
        for (int n = 1; n < r.ticks; ++n) tick(r.button);
        if (r.button == UBTN_SHOOT && r.ticks > int(USER_SLAPHOLD)) {
            EXPECT_STREQ(USER_LastAct(0), "winds up");
        }
        if (r.button == UBTN_DEKE && r.ticks > int(USER_DEKEHOLD)) {
            EXPECT_TRUE(gUsers[0].flags & USERF_DEKE);
        }
        tick(0);
        EXPECT_STREQ(USER_LastAct(0), r.act) << r.button << " held " << r.ticks;
        tick(0);
    }
    // The pass button during a slap charge cancels it and passes nothing.
    PASS_Reset();
    SHOT_Reset();
    if (!ACTOR_HasPuck(c)) ACTOR_TakePuck(c);
    gDecision.clock = 10;
    gUsers[0].flags = 0;
    USER_Log(0, "", c->index);
    for (uint32_t b : {uint32_t(UBTN_SHOOT), uint32_t(UBTN_SHOOT | UBTN_PASS), uint32_t(UBTN_PASS), 0u}) {
        ++gMatch.tick;
        gMatchFrame.frame.words[0] = btn(b) | INWORD_PRESENT;
        USER_ControlActor(c);
    }
    EXPECT_STREQ(USER_LastAct(0), "");
    // Early in a possession, short of the blue line, the shot button does nothing.
    gDecision.clock = 2;
    for (uint32_t b : {uint32_t(UBTN_SHOOT), 0u}) {
        ++gMatch.tick;
        gMatchFrame.frame.words[0] = btn(b) | INWORD_PRESENT;
        USER_ControlActor(c);
    }
    EXPECT_STREQ(USER_LastAct(0), "");
}

TEST_F(Users, AUserGoalieStaysInHisZoneAndTakesTheButtonsModes) {
    Actor* g = slot(0, 0);
    ASSERT_TRUE(g);
    // The target 960 along the stick, never past his own blue line.
    struct Row {
        int attackDir;
        float y, angle;
        int32_t wantY;
    } rows[] = {{1, -4000, 0, -3040}, {1, -2000, 0, -1412}, {1, -4000, 3.14159265f, -4960},
                {0, 4000, 3.14159265f, 3040}, {0, 2000, 3.14159265f, 1412}};
    for (const Row& r : rows) {
        g->attackDir = uint8_t(r.attackDir);
        ACTOR_SetPosition(g, 0, r.y);
        g->trajectory->TRAJ_StoreRounded();
        int32_t x = 0, y = 0;
        USER_GoalieTarget(g, r.angle, &x, &y);
        EXPECT_EQ(y, r.wantY) << r.y;
        EXPECT_EQ(x, 0);
    }
    USER_EnableControl(1);
    controllers(0x1);
    USER_TakeGoalie(0);
    ASSERT_EQ(USER_Actor(0), g);
    gMatchFrame.frame.words[0] = btn(UBTN_ACTION) | INWORD_PRESENT;
    USER_ControlActor(g);
    EXPECT_EQ(g->steering->controlMode, 1);
    gMatchFrame.frame.words[0] = btn(UBTN_SPRINT) | INWORD_PRESENT;
    USER_ControlActor(g);
    EXPECT_EQ(g->steering->controlMode, 2);
    // His pass takes his user to the receiver.
    Actor* d = slot(0, 2);
    gPass.flags = PASS_ACTIVE;
    gPass.receiver = d->index;
    USER_OnGoalieRelease(g);
    EXPECT_EQ(USER_Actor(0), d);
    EXPECT_EQ(g->user, -1);
    PASS_Reset();
}

InputFrame frame_with(std::initializer_list<std::vector<uint8_t>> records) {
    InputFrame f{};
    int at = 0;
    for (const auto& r : records) {
        std::memcpy(f.message + at, r.data(), r.size());
        at += int(r.size());
    }
    f.flags = INFRAME_MESSAGE;
    return f;
}

// A fight is played by the users who played the fighters: once the two
// square up, each side's fighter is his user's, nobody else of the side gets a
// skater, and the user's fighter punches only from his buttons (pass a type-3,
// shoot a type-1; both in one tick start the first alone) while the computer's
// fighter punches by himself. The fight's end gives the sides back to all
// their users.
TEST_F(Users, AUsersFighterPunchesFromHisButtonsOnly) {
    Actor* a = slot(0, 4);
    Actor* b = slot(1, 4);
    controllers(0x3);
    USER_EnableControl(1);
    ASSERT_EQ(USER_Take(1, a), 1);
    ASSERT_EQ(USER_Take(0, slot(0, 3)), 1);
    ASSERT_EQ(FIGHT_Begin(a, b), 1);
    EXPECT_EQ(gUserMatch.designatedUser[0], 1);
    EXPECT_EQ(gUserMatch.designatedUser[1], -1);
    ASSERT_EQ(FIGHT_BeginPlacing(), 1);
    FIGHT_Update();
    ASSERT_EQ(FIGHT_GetPhase(), 4);
    EXPECT_EQ(gUsers[1].actor, a->index);
    EXPECT_EQ(gUsers[0].actor, -1) << "only the fighters can be taken";
    FighterRecord& mine = gFight.fighter[0];
    FighterRecord& cpu = gFight.fighter[1];
    auto tick = [&](uint32_t buttons) {
        controllers(0x3, 0, btn(buttons));
        USER_Update();
        FIGHT_Update();
        ++gMatch.tick;
    };
    for (int n = 0; n < 4; ++n) tick(0);
    EXPECT_EQ(mine.punches, 0) << "no button, no punch";
    EXPECT_GE(cpu.punches, 1);
    tick(UBTN_PASS | UBTN_SHOOT);
    EXPECT_EQ(mine.punches, 1);
    EXPECT_EQ(mine.punchType, 3);
    EXPECT_EQ(mine.state, 2);
    for (int n = 0; n < 20 && mine.state != 1; ++n) tick(0);
    ASSERT_EQ(mine.state, 1);
    tick(UBTN_SHOOT);
    EXPECT_EQ(mine.punches, 2);
    EXPECT_TRUE(mine.punchType == 1 || mine.punchType == 2) << int(mine.punchType);
    FIGHT_SetPhase(7);
    FIGHT_Update();
    EXPECT_FALSE(FIGHT_IsActive());
    EXPECT_EQ(gUserMatch.designatedUser[0], -1);
    FIGHT_Reset();
}

TEST_F(Users, ControlMessagesApplyByTypeAndTheWalkStaysInTheFrame) {
    const uint32_t rules = setup().rules;
    // A record without a source is skipped but the walk goes on.
    InputFrame f = frame_with({{8, 0x80, CTRLMSG_RULES, 0, 1, 2, 3, 4}, {8, 0x01, CTRLMSG_RULES, 0, 0x78, 0x56, 0x34, 0x12}});
    EXPECT_EQ(MATCH_ApplyControlMessages(&f), 1);
    EXPECT_EQ(setup().rules, 0x12345678u);
    setup().rules = rules;
    // A resume with no hold changes nothing; a pause holds, a resume releases.
    f = frame_with({{4, 0x01, CTRLMSG_RESUME, 0}});
    MATCH_ApplyControlMessages(&f);
    EXPECT_FALSE(MATCH_IsHoldActive());
    f = frame_with({{8, 0x01, CTRLMSG_PAUSE, 0, 5, 0, 0, 0}});
    MATCH_ApplyControlMessages(&f);
    EXPECT_TRUE(MATCH_IsHoldActive());
    // The same pause again, with no in-game menu up, resumes.
    MATCH_ApplyControlMessages(&f);
    EXPECT_EQ(gFlow.hold, 0);
    MATCH_ClearHold();
    // A restart releases a hold through the restart hook, not the resume hook.
    static int resumed, restarted;
    resumed = restarted = 0;
    INSAMP_SetResumeHook([] { return ++resumed; });
    INSAMP_SetRestartHook([] { return ++restarted; });
    MATCH_Hold(1);
    f = frame_with({{4, 0x01, CTRLMSG_RESTART, 0}});
    MATCH_ApplyControlMessages(&f);
    EXPECT_EQ(gFlow.hold, 0);
    EXPECT_EQ(restarted, 1);
    EXPECT_EQ(resumed, 0);
    INSAMP_SetResumeHook(nullptr);
    INSAMP_SetRestartHook(nullptr);
    MATCH_ClearHold();
    // A zero length, or a chain said to run past the frame, ends the walk.
    f = frame_with({{0, 0x81, CTRLMSG_RULES, 0}});
    EXPECT_EQ(MATCH_ApplyControlMessages(&f), 0);
    f = frame_with({});
    for (int at = 0; at < CTRLQ_MAXCHAIN; at += 8) {
        f.message[at] = 8, f.message[at + 1] = 0x81, f.message[at + 2] = CTRLMSG_RULES;
    }
    EXPECT_EQ(MATCH_ApplyControlMessages(&f), CTRLQ_MAXCHAIN / 8);
    setup().rules = rules;
    // New controllers: one user on the away side; the home side, without
    // users, changes its lines itself when the rules allow it.
    const uint32_t words[2] = {setup().teamWords[0], setup().teamWords[1]};
    std::vector<uint8_t> m(32, 0);
    m[0] = 32, m[1] = 0x01, m[2] = CTRLMSG_CONTROLLERS;
    m[4 + 6] = 1;  // slot 6: a user
    m[16 + 6] = uint8_t(setup().machine + 1); // another machine's: kept as it is
    setup().rules |= 1u << 28;
    setup().teamWords[1] |= 1u << 8;
    // The match's profiles follow: the home side's stops tracking, the away
    // side's (a profile chosen) starts.
    CMatchProfile& home = *gProfileList.GetProfile(0);
    CMatchProfile& away = *gProfileList.GetProfile(1);
    const int kept[4] = {home.m_profileSlot, home.m_tracking, away.m_profileSlot, away.m_tracking};
    home.SetProfileSlot(0), home.SetTracking(1);
    away.SetProfileSlot(1), away.SetTracking(0);
    f = frame_with({m});
    EXPECT_EQ(MATCH_ApplyControlMessages(&f), 1);
    EXPECT_EQ(USER_GetSideUserCount(0), 0);
    EXPECT_EQ(USER_GetSideUserCount(1), 1);
    EXPECT_EQ((setup().teamWords[0] >> 8) & 3, 2u);
    EXPECT_EQ(home.m_tracking, 0);
    EXPECT_EQ(away.m_tracking, 1);
    home.SetProfileSlot(kept[0]), home.SetTracking(kept[1]);
    away.SetProfileSlot(kept[2]), away.SetTracking(kept[3]);
    setup().rules = rules;
    setup().teamWords[0] = words[0], setup().teamWords[1] = words[1];
    std::memset(setup().slotUsers, 0, 12);
    std::memset(setup().slotMachines, 0, 12);
    USER_RecountSideUsers();
    // No message flag: nothing is read.
    f.flags = 0;
    EXPECT_EQ(MATCH_ApplyControlMessages(&f), 0);
}

// Taking a player out of play and bringing him back, and the added penalty:
// the side plays a skater short now and after the faceoff the save point
// sets up, until the command is taken back.
TEST_F(Users, PracticeRemovalsAndAddedPenaltiesAreTakenBack) {
    auto apply = [](int kind, uint32_t m0, uint32_t m1, int on) { PRACTICE_Apply(PracticeCommand{kind, {m0, m1}, on}); };
    PRACTICE_Reset();
    SNAPSHOT_Take();
    ASSERT_EQ(gTeams[1].onIceLimit, 5);
    apply(PRACTICE_ADDPENALTY, 0, 1u << 3, 1);
    EXPECT_EQ(gPractice.penaltyAdded[1], 1);
    EXPECT_EQ(gTeams[1].onIceLimit, 4);
    SNAPSHOT_RestoreLatest();
    EXPECT_EQ(gTeams[1].onIceLimit, 4) << "the save point plays him short too";
    apply(PRACTICE_ADDPENALTY, 0, 1u << 3, 0);
    EXPECT_EQ(gPractice.penaltyAdded[1], 0);
    EXPECT_EQ(gTeams[1].onIceLimit, 5);
    SNAPSHOT_RestoreLatest();
    EXPECT_EQ(gTeams[1].onIceLimit, 5);
    // Out of play, then back on his bench with his held line change let go.
    MatchPlayer& p = gPlayers[12];
    apply(PRACTICE_REMOVE, 1u << 12, 0, 1);
    EXPECT_EQ(p.removed, 1);
    p.presence = 3, p.seatState = 4;
    PLAYER_AI(&p)->lineChangeStep = 4;
    apply(PRACTICE_REMOVE, 1u << 12, 0, 0);
    EXPECT_EQ(p.removed, 0);
    EXPECT_EQ(p.presence, 1);
    EXPECT_EQ(p.seatState, 1);
    EXPECT_EQ(PLAYER_AI(&p)->lineChangeStep, 0);
}

TEST_F(Users, PracticeCommandsChangeWhatTheySay) {
    auto apply = [](int kind, uint32_t m0, uint32_t m1, int on) {
        PracticeCommand c{kind, {m0, m1}, on};
        PRACTICE_Apply(c);
    };
    PRACTICE_Reset();
    // Traits: kind k sets trait 3 + k of the selected players.
    apply(2, 1u << 4, 0, 1);
    EXPECT_TRUE(RATING_HasTrait(&gPlayers[4], 5));
    EXPECT_FALSE(RATING_HasTrait(&gPlayers[5], 5));
    apply(2, 1u << 4, 0, 0);
    EXPECT_FALSE(RATING_HasTrait(&gPlayers[4], 5));
    // Momentum lock and cap by side; empty masks do nothing.
    MOMENTUM_Init();
    apply(PRACTICE_MOMENTUMLOCK, 0, 0, 1);
    EXPECT_FALSE(MOMENTUM_HasLimit());
    apply(PRACTICE_MOMENTUMLOCK, 0xFFFFF, 0, 1);
    EXPECT_EQ(gMomentum.lock, 1000);
    EXPECT_EQ(MOMENTUM_GetBalance(), 1000) << "the lock's event takes the balance there";
    MOMENTUM_AddEvent(0, 1);
    EXPECT_EQ(MOMENTUM_GetBalance(), 1000) << "nothing lowers a locked balance";
    apply(PRACTICE_MOMENTUMLOCK, 0xFFFFF, 0, 0);
    EXPECT_FALSE(MOMENTUM_HasLimit());
    apply(PRACTICE_MOMENTUMCAP, 0, 1, 1);
    EXPECT_EQ(gMomentum.capLow, -300);
    EXPECT_FALSE(MOMENTUM_HasCap(0));
    EXPECT_EQ(MOMENTUM_GetBalance(), 0) << "a cap starts both sides again at 500";
    apply(PRACTICE_MOMENTUMCAP, 0, 1, 0);
    EXPECT_FALSE(MOMENTUM_HasCap(1));
    // The shot override: five shots on, used one by one.
    apply(PRACTICE_SHOTOVERRIDE, 0, 1, 1);
    EXPECT_FALSE(PRACTICE_ConsumeShotOverride(0, true));
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(PRACTICE_ConsumeShotOverride(1, true));
    EXPECT_FALSE(PRACTICE_ConsumeShotOverride(1, true));
    // The slow clock, and the stop after the next goal.
    apply(PRACTICE_SLOWCLOCK, 1, 0, 1);
    EXPECT_TRUE(PRACTICE_IsSlowClock());
    apply(PRACTICE_STOPAFTERGOAL, 1, 0, 1);
    EXPECT_FALSE(PRACTICE_IsStopAfterGoal());
    PRACTICE_NoteGoal();
    EXPECT_TRUE(PRACTICE_IsStopAfterGoal());
    EXPECT_EQ(MATCH_EvaluateEnd(), 0);
    // Per-place bytes live apart from the flags.
    apply(PRACTICE_PLACEBYTE, 1u << 16, 0, 1);
    EXPECT_EQ(PRACTICE_GetPlaceByte(16), 1);
    EXPECT_TRUE(PRACTICE_IsSlowClock());
    // A forced fight between the two centres, with the clock held.
    apply(PRACTICE_FIGHT, 1, 0, 1);
    EXPECT_TRUE(FIGHT_IsActive());
    EXPECT_EQ(gMatch.clockHeld, 1);
    int a = -1, b = -1;
    FIGHT_GetFighters(&a, &b);
    EXPECT_EQ(a, slot(0, 4)->index);
    EXPECT_EQ(b, slot(1, 4)->index);
    // Unknown kinds do nothing.
    PRACTICE_Reset();
    apply(17, 0xFFFFF, 0xFFFFF, 1);
    EXPECT_FALSE(PRACTICE_IsSlowClock());
    FIGHT_Reset();
}

} // namespace
} // namespace matchtest
