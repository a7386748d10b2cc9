/*
 * Drives the play rules (icing, offside, two-line pass, goalie freeze, delayed calls) with
 * hand-made facts and compares the stop, the shared state and the logged events. A scenario starts
 * with a possession or release, which sets up the watches in gPlayCheck; check calls then advance
 * them, and a later possession or check returns the PlayStop. Because gPlayCheck and the log
 * outlive a single step, scenarios drain the events or reset between parts, and the order of the
 * calls matters. The two plain TEST groups need no match records: they check functions that decide
 * from their arguments alone.
 */
#include "match/play/play.h"
#include "match/tests/match_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// The play checks with the match records built and the game events logged.
class Play : public matchtest::MatchTest {
  protected:
    // The log must be open before the first check, as the tests compare what is written to it. A
    // failed start is fatal here, so the test body does not run.
    void SetUp() override {
        MatchTest::SetUp();
        build();
        dir_ = matchtest::scratch("play");
        log_ = dir_ + "/events.log";
        ASSERT_TRUE(MATCHLOG_Start(log_.c_str()));
        PLAY_Init();
        // Places 18 and 19 of a side get code 0, the goalies; the others cycle through 1 to 5.
        // Since 20 divides by 5, both sides get the same codes: place 7 is 1 + 7 % 5 = 3 on either
        // side.
        for (int i = 0; i < PLAYER_COUNT; ++i) gPlayers[i].positionCode = i % 20 >= 18 ? 0 : 1 + i % 5;
    }
    void TearDown() override {
        MATCHLOG_Stop();
        MatchTest::TearDown();
    }
    // The ids (and their a) raised since the last call.
    std::vector<std::pair<int, int>> events() {
        // The log is stopped before it is read and reopened afterwards, which empties it. A call
        // whose result is ignored therefore discards the events so far, and the next call returns
        // later ones in logged order.
        MATCHLOG_Stop();
        std::istringstream in(matchtest::read_file(log_));
        std::vector<std::pair<int, int>> out;
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            if (n++ < seen_) continue;
            std::istringstream f(line);
            long tick, id, player, other, a, b;
            // A line counts when it starts with six whole numbers; the second and fifth are kept,
            // and other lines are dropped.
            if (f >> tick >> id >> player >> other >> a >> b) out.push_back({int(id), int(a)});
        }
        seen_ = n;
        MATCHLOG_Start(log_.c_str());
        // Reopening truncates: count from the start again.
        seen_ = 0;
        return out;
    }
    MatchPlayer* side0(int place) { return &gPlayers[place]; }
    MatchPlayer* side1(int place) { return &gPlayers[20 + place]; }
    // Side 0 has the puck and releases it from attack-relative y.
    void release_by_side0(float y, int kind = 0) {
        // Possession comes first so that the release belongs to side 0. The events of both steps
        // are drained, leaving a test with what its own checks raise.
        PLAY_OnPossession(side0(2), false, side0(2));
        PLAY_OnRelease(kind, y);
        events();
    }
    std::string dir_, log_;
    int seen_ = 0;
};

using Events = std::vector<std::pair<int, int>>;

// The margins differ for puck and player. Strict needs the puck 32 past the line (1412 + 32 =
// 1444) and a player 23 past; loose accepts the puck 30 short of it (1382) and a player 21 short
// (1391).
TEST(PlayLines, BeyondALineStrictAndLoose) {
    EXPECT_TRUE(PLAY_PuckBeyond(1444, 1412, true));
    EXPECT_FALSE(PLAY_PuckBeyond(1443, 1412, true));
    EXPECT_TRUE(PLAY_PuckBeyond(1382, 1412, false));
    EXPECT_FALSE(PLAY_PuckBeyond(1381, 1412, false));
    EXPECT_TRUE(PLAY_PlayerBeyond(1435, 1412, true));
    EXPECT_FALSE(PLAY_PlayerBeyond(1434, 1412, true));
    EXPECT_TRUE(PLAY_PlayerBeyond(1391, 1412, false));
    EXPECT_FALSE(PLAY_PlayerBeyond(1390, 1412, false));
    // The two bits from bit 26 select the rule: 0 gives no and 1 gives yes in these rows, while 2
    // leaves it to the other arguments, where 40 as the last one gives yes and 3 gives no.
    EXPECT_TRUE(PLAY_NoTouchIcing(1u << 26, 2, 3));
    EXPECT_FALSE(PLAY_NoTouchIcing(0, 7, 40));
    EXPECT_TRUE(PLAY_NoTouchIcing(2u << 26 | 2u << 17, 2, 40));
    EXPECT_FALSE(PLAY_NoTouchIcing(2u << 26 | 2u << 17, 2, 3));
}

// Signal 1 logs 100 going up and 101 going down, signal 2 logs 98 and 99. Repeating a state logs
// nothing, and PLAY_Reset lowers what is still up, hence the final 99.
TEST_F(Play, SignalEventsOnceEachWay) {
    PLAY_SetSignal(1, true);
    PLAY_SetSignal(1, true);
    PLAY_SetSignal(2, true);
    PLAY_SetSignal(1, false);
    PLAY_SetSignal(1, false);
    PLAY_Reset();
    EXPECT_EQ(events(), (Events{{100, 0}, {98, 0}, {101, 0}, {99, 0}}));
    EXPECT_EQ(gPlayCheck.signals, 0);
}

TEST_F(Play, TouchIcingIsCalledWhenTheOtherSideTouches) {
    // A release from -2000 starts both watches, icing and two-line pass. State 1 means watching;
    // state 2, reached below, means the puck has crossed the goal line and a touch decides.
    release_by_side0(-2000);
    EXPECT_EQ(gPlayCheck.icingState, 1);
    EXPECT_EQ(gPlayCheck.passState, 1);
    EXPECT_EQ(gPlayCheck.zoneFlag[0], 2);
    IcingFacts f;
    f.puckY = 4200;
    EXPECT_FALSE(PLAY_CheckIcing(f).due);
    EXPECT_EQ(gPlayCheck.icingState, 1);
    f.puckY = 4286; // 4277 > 4276: over the goal line
    EXPECT_FALSE(PLAY_CheckIcing(f).due);
    EXPECT_EQ(gPlayCheck.icingState, 2);
    EXPECT_TRUE(PLAY_IsIcingWatched());
    EXPECT_EQ(events(), (Events{{100, 0}}));
    // The skater's touch turns the watch into a stop. The stop carries side 0, the side that iced
    // the puck, not the side that touched it.
    PlayStop s = PLAY_OnPossession(side1(3), false, side0(2));
    EXPECT_TRUE(s.due);
    EXPECT_EQ(s.side, 0);
    EXPECT_EQ(s.reason, 4);
    EXPECT_TRUE(s.chooseSpot);
    EXPECT_EQ(events(), (Events{{32, 0}, {50, 4}}));
    EXPECT_EQ(STORY_LastPost().index, 26);
}

TEST_F(Play, IcingWavedOff) {
    // By the icing side: event 32, no stop.
    release_by_side0(-2000);
    IcingFacts f;
    f.puckY = 4300;
    PLAY_CheckIcing(f);
    events();
    // The same touch by a team mate of the releaser logs 32 but no 50, as 50 goes with a stop.
    EXPECT_FALSE(PLAY_OnPossession(side0(4), false, side0(2)).due);
    EXPECT_EQ(events(), (Events{{32, 0}}));
    EXPECT_EQ(gPlayCheck.icingState, 0);
    // The possession leaves the icing signal up; it is the next check, with the puck carried, that
    // lowers it and logs 101.
    IcingFacts carried = f;
    carried.carried = true;
    PLAY_CheckIcing(carried);
    EXPECT_EQ(events(), (Events{{101, 0}}));
    // By the defending goalie (position code 0): no event, no stop.
    release_by_side0(-2000);
    PLAY_CheckIcing(f);
    events();
    EXPECT_FALSE(PLAY_OnPossession(side1(18), false, side0(2)).due);
    EXPECT_EQ(gPlayCheck.icingState, 0);
    EXPECT_EQ(events(), (Events{}));
    // Before the line, by the defending goalie coming out for it.
    release_by_side0(-2000);
    IcingFacts near = f;
    // At 4000 the puck is still short of the goal line, so the goalie's nearness alone ends the
    // watch. With the same position and the goalie off the ice, the watch goes on below.
    near.puckY = 4000, near.puckX = 100, near.distanceToNet = 280;
    PLAY_CheckIcing(near);
    EXPECT_EQ(gPlayCheck.icingState, 0);
    near.defendingGoalieOnIce = false;
    release_by_side0(-2000);
    PLAY_CheckIcing(near);
    EXPECT_EQ(gPlayCheck.icingState, 1);
}

TEST_F(Play, NoIcingWatchForAShortHandedSide) {
    // Fewer players allowed than the opponent (4 against 5) suspends the icing watch, but the
    // two-line watch still starts. At 4 against 4 neither side is short, and icing is watched
    // again.
    gTeams[0].onIceLimit = 4;
    gTeams[1].onIceLimit = 5;
    release_by_side0(-2000);
    EXPECT_EQ(gPlayCheck.icingState, 0);
    EXPECT_EQ(gPlayCheck.passState, 1);
    gTeams[1].onIceLimit = 4;
    release_by_side0(-2000);
    EXPECT_EQ(gPlayCheck.icingState, 1);
    // Beyond the red line nothing is watched; a loss (kind 1) watches nothing.
    release_by_side0(40);
    EXPECT_EQ(gPlayCheck.icingState, 0);
    EXPECT_EQ(gPlayCheck.zoneFlag[0], 0);
    release_by_side0(-2000, 1);
    EXPECT_EQ(gPlayCheck.icingState, 0);
    // Between the blue and red lines: icing, but no two-line watch.
    release_by_side0(-1000);
    // zoneFlag records how far back the release was: 2 from -2000, 1 from -1000 and 0 from 40.
    EXPECT_EQ(gPlayCheck.icingState, 1);
    EXPECT_EQ(gPlayCheck.passState, 0);
    EXPECT_EQ(gPlayCheck.zoneFlag[0], 1);
}

TEST_F(Play, NoTouchIcingStopsAtTheGoalLine) {
    release_by_side0(-2000);
    IcingFacts f;
    f.puckY = 4300;
    f.noTouch = true;
    f.releaser = side0(2);
    // The crossing itself returns the stop, so no touch is awaited and the raised signal, event
    // 100, does not appear.
    PlayStop s = PLAY_CheckIcing(f);
    EXPECT_TRUE(s.due);
    EXPECT_EQ(s.side, 0);
    EXPECT_EQ(s.reason, 4);
    EXPECT_EQ(events(), (Events{{32, 0}, {50, 4}}));
}

TEST_F(Play, DelayedOffsideSignalTagUpAndCall) {
    PLAY_OnPossession(side0(2), false, side0(2));
    // The facts hold pointers to these arrays, so later writes to ys move the players without
    // rebuilding f. The arrays must outlive its use.
    int ys[2] = {1500, 1000};
    bool holder[2] = {false, true};
    MatchPlayer* players[2] = {side0(3), side0(2)};
    OffsideFacts f;
    f.count = 2, f.attackY = ys, f.isHolder = holder, f.players = players;
    f.carried = true;
    f.carrierOrLastToucher = side0(2);
    f.puckY = 1385; // loosely at the line: no offside pending yet
    EXPECT_FALSE(PLAY_CheckOffside(f).due);
    EXPECT_EQ(gPlayCheck.offsidePending, 0);
    f.puckY = 1300;
    EXPECT_FALSE(PLAY_CheckOffside(f).due);
    EXPECT_EQ(gPlayCheck.offsidePending, 1);
    // Repeating the check with the delay already running must not raise the signal again; the log
    // below holds a single 98.
    EXPECT_FALSE(PLAY_CheckOffside(f).due);
    // The offender tags up: the delay ends, the signal goes down.
    ys[0] = 1400;
    EXPECT_FALSE(PLAY_CheckOffside(f).due);
    EXPECT_EQ(gPlayCheck.offsidePending, 0);
    EXPECT_EQ(events(), (Events{{98, 0}, {99, 0}}));
    // Ahead again, then the puck comes in: offside.
    ys[0] = 1600;
    PLAY_CheckOffside(f);
    // 1450 meets the strict puck limit of 1444. The call needs the delay from the step before, and
    // the story names the player who was ahead, not the carrier.
    f.puckY = 1450;
    PlayStop s = PLAY_CheckOffside(f);
    EXPECT_TRUE(s.due);
    EXPECT_EQ(s.side, 0);
    EXPECT_EQ(s.reason, 5);
    EXPECT_EQ(STORY_LastPost().index, 28);
    EXPECT_EQ(STORY_LastPost().a, side0(3)->index);
    EXPECT_EQ(events(), (Events{{98, 0}, {50, 5}}));
    // With the puck in and no delay pending, nothing.
    PLAY_Reset();
    events();
    EXPECT_FALSE(PLAY_CheckOffside(f).due);
}

TEST_F(Play, TwoLinePassCaughtAtReception) {
    release_by_side0(-2000);
    int ys[2] = {100, -500};
    int codes[2] = {2, 3};
    PassFacts f;
    f.count = 2, f.attackY = ys, f.positionCode = codes;
    f.puckY = 10; // not over the red line yet
    PLAY_CheckTwoLinePass(f);
    EXPECT_EQ(gPlayCheck.passState, 1);
    f.puckY = 40;
    PLAY_CheckTwoLinePass(f);
    EXPECT_EQ(gPlayCheck.passState, 2);
    // The mask has one bit per position code. The player at 100 has code 2 and sets bit 2; the one
    // at -500 is behind the red line and sets none.
    EXPECT_EQ(gPlayCheck.offsideMask, 1 << 2);
    // Reception looks the receiver up by position code. The setup gave this player 3, which is not
    // in the mask, so the code is set to match.
    side0(7)->positionCode = 2;
    PlayStop s = PLAY_OnPossession(side0(7), false, side0(2));
    EXPECT_TRUE(s.due);
    EXPECT_EQ(s.reason, 6);
    EXPECT_EQ(s.side, 0);
    EXPECT_EQ(events(), (Events{{50, 6}}));
    EXPECT_EQ(gPlayCheck.passState, 0);
    // The receiver skates back over the red line first: no call.
    release_by_side0(-2000);
    PLAY_CheckTwoLinePass(f);
    // Coming back clears the one offender, and with nobody left the watch ends, so the same
    // reception passes.
    ys[0] = -30;
    PLAY_CheckTwoLinePass(f);
    EXPECT_EQ(gPlayCheck.passState, 0);
    EXPECT_FALSE(PLAY_OnPossession(side0(7), false, side0(2)).due);
}

TEST_F(Play, GoalieFreezeAndTheAttemptsLooseTicks) {
    // A freeze needs more than 20 covered ticks, or more than 80 carried by the goalie. With both
    // sides over the limit (25 and 30) the stop goes to side 1. A stopSide of -1 means no stop.
    struct Case {
        int cover0, cover1, carried;
        bool goalieCarries;
        int stopSide;
    } cases[] = {
        {21, 0, 0, false, 0}, {20, 0, 0, false, -1}, {3, 21, 0, false, 1}, {0, 0, 81, true, 1},
        {0, 0, 80, true, -1}, {25, 30, 0, false, 1},
    };
    for (const Case& c : cases) {
        FreezeFacts f;
        f.cover[0] = c.cover0, f.cover[1] = c.cover1;
        f.goalie[0] = side0(18), f.goalie[1] = side1(18);
        if (c.goalieCarries) f.carrier = side1(18), f.carriedTicks = c.carried;
        PlayStop s = PLAY_CheckGoalieFreeze(f);
        EXPECT_EQ(s.due, c.stopSide >= 0) << c.cover0 << " " << c.cover1 << " " << c.carried;
        if (s.due) {
            EXPECT_EQ(s.side, c.stopSide);
            EXPECT_EQ(s.reason, 9);
        }
    }
    PlayFacts f;
    f.attempt = true;
    f.attemptShooter = side1(4);
    bool arm;
    EXPECT_FALSE(PLAY_CheckFacts(f, &arm).due); // no shot yet: no count
    EXPECT_EQ(gPlayCheck.attemptLooseTicks, 0);
    PLAY_OnPossession(side1(4), true, nullptr);
    // Ticks 1 to 90 are tolerated and the 91st ends the attempt, so the stop is asked for by one
    // more call after the loop.
    for (int tick = 1; tick <= 90; ++tick) ASSERT_FALSE(PLAY_CheckFacts(f, &arm).due) << tick;
    PlayStop s = PLAY_CheckFacts(f, &arm);
    EXPECT_TRUE(s.due);
    EXPECT_EQ(s.reason, 3);
    EXPECT_EQ(s.side, 1);

    // A shot the goalie caught ends the attempt as a loose one does, though
    // the clock's 0:00.00 keeps the freeze from calling it.
    PLAY_Reset();
    f.looseNow = false, f.caughtNow = true, f.clockZero = true;
    for (int tick = 1; tick <= 90; ++tick) ASSERT_FALSE(PLAY_CheckFacts(f, &arm).due) << tick;
    EXPECT_EQ(PLAY_CheckFacts(f, &arm).reason, 3);
    EXPECT_EQ(gPlayCheck.attemptHeldTicks, 0);
}

TEST_F(Play, NoChecksAtZeroAndTheWhistle) {
    // A pending offside with the puck coming in is not called at 0:00.00.
    PLAY_OnPossession(side0(2), false, side0(2));
    // The pending state is set directly to skip the build-up. Offside and a covered puck are both
    // due here, so a clock at zero has to hold back both.
    gPlayCheck.offsidePending = 1;
    int ys[1] = {1600};
    bool holder[1] = {false};
    PlayFacts f;
    f.offside.count = 1, f.offside.attackY = ys, f.offside.isHolder = holder;
    f.offside.puckY = 1500;
    f.freeze.cover[0] = 30, f.freeze.goalie[0] = side0(18);
    f.clockZero = true;
    bool arm = false;
    EXPECT_FALSE(PLAY_CheckFacts(f, &arm).due);
    EXPECT_TRUE(arm);
    f.clockZero = false;
    f.freeze.cover[0] = 0;
    EXPECT_EQ(PLAY_CheckFacts(f, &arm).reason, 5);

    // Whistle states of the calls, from a given state.
    struct Call {
        // State 1 stops play at once; 2 and 3 hold a call for side 0 and side 1. A second call for
        // the same side keeps the state, one for the other side or without a side makes it 1, and
        // code 37 does so even for the same side.
        int before, side, code, whistle;
    } calls[] = {{0, -1, 7, 1}, {0, 0, 20, 2}, {2, 0, 22, 2}, {2, 1, 20, 1}, {1, 0, 20, 1},
                 {0, 1, 15, 3}, {3, 1, 15, 3}, {2, 1, 15, 1}, {3, 1, 37, 1}, {0, -1, 20, 1}};
    for (const Call& c : calls) {
        PLAY_Init();
        gPlayCheck.whistle = uint8_t(c.before);
        PLAY_RecordCall(c.side, c.code);
        EXPECT_EQ(PLAY_GetWhistle(), c.whistle) << c.before << " " << c.side << " " << c.code;
    }
    PLAY_Reset();
    // State 3 belongs to side 1, so the check below gives no stop until that side has possession
    // and a carrier exists.
    PLAY_RecordCall(1, 15);
    EXPECT_EQ(PLAY_GetWhistle(), 3);
    // A delayed call waits until its side has the puck.
    PlayFacts plain;
    EXPECT_FALSE(PLAY_CheckFacts(plain, &arm).due);
    EXPECT_TRUE(arm);
    PLAY_OnPossession(side1(3), false, nullptr);
    plain.carrierExists = true;
    PlayStop s = PLAY_CheckFacts(plain, &arm);
    EXPECT_TRUE(s.due);
    EXPECT_EQ(s.reason, 15);
    EXPECT_EQ(s.side, 1);
    EXPECT_FALSE(s.chooseSpot);
    PLAY_Reset();
    PLAY_RecordCall(-1, 10);
    // This player number reaches the story as its a when the call has code 10.
    plain.slot17Player = 16;
    s = PLAY_CheckFacts(plain, &arm);
    EXPECT_EQ(s.reason, 10);
    EXPECT_EQ(STORY_LastPost().index, 25);
    EXPECT_EQ(STORY_LastPost().a, 16);
}

// The side is end XOR swapped, whoever shot: 1 and 1 give 0, though scorer 24 is in the second
// twenty. The scorer is the holder, else the last toucher, else the fifth argument, with -1 for
// none. A slot that is -1 or holds a skater makes an empty net, yet the slot's number is still
// returned.
TEST(PlayGoal, ScorerGoalieAndSide) {
    struct Case {
        int end, swapped, holder, last, fifth, goalieSlot;
        GoalAward want;
    } cases[] = {
        {1, 1, -1, 24, 23, 18, {0, 24, 18, false}},
        {1, 0, -1, 24, 23, 18, {1, 24, 18, false}},
        {0, 1, 7, 24, 23, 38, {1, 7, 38, false}},
        {0, 0, -1, -1, 23, 39, {0, 23, 39, false}},
        {1, 1, -1, 4, 3, -1, {0, 4, -1, true}},
        {1, 1, -1, 4, 3, 25, {0, 4, 25, true}}, // a skater in the goalie slot
    };
    for (const Case& c : cases) {
        GoalAward g = MATCH_DecideGoal(c.end, c.swapped, c.holder, c.last, c.fifth, c.goalieSlot);
        EXPECT_EQ(g.side, c.want.side);
        EXPECT_EQ(g.scorer, c.want.scorer);
        EXPECT_EQ(g.goalie, c.want.goalie);
        EXPECT_EQ(g.emptyNet, c.want.emptyNet);
    }
}

} // namespace
