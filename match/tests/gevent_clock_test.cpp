/*
 * Raises game events and ticks the match clock, then compares what they leave in gMatch, gTeams,
 * gPlayers and the counters of the momentum, sound, story and commentary calls. A test builds the
 * records through its fixture, sets the globals it needs by hand, makes the call and reads the
 * result back. State runs on from one raise to the next inside a test, so a check either clears
 * the momentum calls first, compares with a count taken earlier, or relies on the raises before
 * it. The clock part ends with a whole period played twice, whose logs and record hashes have to
 * match.
 */
#include "arena/replay/replay.h"
#include "match/goalie/goalie.h"
#include "match/clock/clock.h"
#include "match/play/play.h"
#include "match/tests/match_fixture.h"

#include <map>
#include <sstream>
#include <vector>

using namespace matchtest;

namespace {

// Fixture for the event tests: built records with no user on either side. Without users the
// controller lookup answers by side, -1 or -2, which a test below relies on until it gives an
// actor a user itself.
class GameEvents : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        build();
        USER_SetSideUserCount(0, 0);
        USER_SetSideUserCount(1, 0);
    }
    // Copies the recorded momentum calls by value, in index order, so the result stays usable
    // after the next MOMENTUM_ClearCalls. It returns whatever has piled up since the last clear,
    // so a test that wants one event's calls has to clear before raising it.
    std::vector<MomentumCall> momentum() {
        std::vector<MomentumCall> v;
        for (int i = 0; i < MOMENTUM_CallCount(); ++i) v.push_back(MOMENTUM_Call(i));
        return v;
    }
};

// Expands ranges with both ends included: {59, 62} gives 59, 60, 61 and 62, and a single id is
// written as a pair of itself, such as {11, 11}. A pair whose first number is the larger adds
// nothing.
std::vector<int> ids(std::initializer_list<std::pair<int, int>> ranges) {
    std::vector<int> v;
    for (auto [a, b] : ranges)
        for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
}

// Pins down which columns of the event table are filled for each id. An id found in none of the
// lists below is expected to have the analysis but no sound cue, so a new row with other columns
// has to be entered in a list here.
TEST_F(GameEvents, WhichColumnAnswersForEveryId) {
    const std::vector<int> none = ids({{1, 2}, {11, 11}, {13, 13}, {16, 16}, {38, 38}, {40, 40}, {57, 57}, {59, 62},
                                       {81, 89}, {104, 105}, {107, 108}, {115, 116}, {119, 124}, {135, 135},
                                       {138, 138}, {141, 141}, {147, 147}, {199, 199}});
    const std::vector<int> sound = ids({{9, 9}, {12, 12}, {14, 14}, {17, 17}, {37, 37}, {48, 48}, {63, 63}, {92, 92},
                                        {94, 94}, {98, 101}, {103, 103}, {156, 156}, {159, 168}, {176, 178},
                                        {186, 186}, {191, 195}, {200, 200}});
    const std::vector<int> both = ids({{10, 10}, {39, 39}, {45, 45}, {52, 52}, {64, 68}, {73, 73}, {75, 76}, {78, 80},
                                       {102, 102}, {109, 109}, {111, 111}, {128, 128}, {131, 131}, {137, 137},
                                       {155, 155}, {179, 179}});
    // These three lists may overlap, since one row can fill several of the columns: event 6 is in
    // all three, while 8 has the context column alone.
    const std::vector<int> react = {5,  6,  7,  15, 18, 19, 20, 22,  23,  25,  26,  27,  28,  32,  33,  34,  35, 41,
                                    42, 46, 49, 50, 70, 77, 97, 118, 126, 127, 132, 134, 146, 184, 189, 190, 149};
    const std::vector<int> context = {6, 8, 142, 157};
    const std::vector<int> stats = {5,  6,   18,  19,  25,  43,  55,  58,  71,  74,
                                    127, 142, 149, 152, 153, 154, 174, 175, 184, 187};
    auto in = [](const std::vector<int>& v, int id) { return std::find(v.begin(), v.end(), id) != v.end(); };
    int counted[4] = {};
    for (int id = 0; id < GEVENT_COUNT; ++id) {
        const GameEventRow* r = GEVENT_Row(id);
        ASSERT_NE(r, nullptr);
        SCOPED_TRACE(id);
        EXPECT_EQ(r->react != nullptr, in(react, id));
        EXPECT_EQ(r->context != nullptr, in(context, id));
        EXPECT_EQ(r->stats != nullptr, in(stats, id));
        bool special = in(react, id) || in(context, id) || in(stats, id);
        bool wantSound, wantAnalysis;
        // The comma operator keeps the count in the same unbraced statement as the assignment. The
        // order of the branches matters little because the lists do not overlap, which the check
        // on special below confirms for rows with a column of their own.
        if (in(none, id))
            wantSound = wantAnalysis = false, ++counted[0];
        else if (in(sound, id))
            wantSound = true, wantAnalysis = false, ++counted[1];
        else if (in(both, id) || special)
            wantSound = wantAnalysis = true, ++counted[2];
        else
            wantSound = false, wantAnalysis = true, ++counted[3];
        EXPECT_EQ(r->cue != nullptr, wantSound);
        EXPECT_EQ(r->analysis != nullptr, wantAnalysis);
        // A row with a reaction, context or statistics column is expected to have both a cue and
        // an analysis, so such an id must not also stand in one of the first three lists.
        if (in(none, id) || in(sound, id) || in(both, id)) {
            EXPECT_FALSE(special);
        }
        // What the raise answers: the analysis, else the sound cue, else 0.
        int32_t want = wantAnalysis ? (PBP_ANALYSIS_ANSWER | id) : wantSound ? (AUD_CUE_ANSWER | id) : 0;
        // Null players and zero values go to every id, so the reactions have to cope with missing
        // players. The answer combines the id with a mark of the column that answered: 17 is sound
        // only and gives AUD_CUE_ANSWER | 17, while 3 is in no list and gives PBP_ANALYSIS_ANSWER
        // | 3.
        EXPECT_EQ(GEVENT_Raise(id, nullptr, nullptr, 0, 0), want);
    }
    // With 204 ids, 38 silent, 35 with sound only and 59 with analysis only leave 72 that have
    // both: 23 from the list and 49 with a column of their own.
    EXPECT_EQ(counted[0], 38);
    EXPECT_EQ(counted[1], 35);
    EXPECT_EQ(counted[3], 59);
    EXPECT_EQ(GEVENT_Row(204), nullptr);
    EXPECT_EQ(GEVENT_Row(-1), nullptr);
    // Outside the table: nothing is called, 0 comes back.
    int cues = AUD_GameEventCueCount();
    EXPECT_EQ(GEVENT_Raise(204, &gPlayers[0], nullptr, 1, 2), 0);
    EXPECT_EQ(GEVENT_Raise(-1, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(GEVENT_Raise(100000, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(AUD_GameEventCueCount(), cues);
}

TEST_F(GameEvents, ColumnsRunInOrderOnOneContext) {
    // Event 28: column 0 raises 17 (a sound cue only), then 28's own cue runs.
    GEVENT_Raise(28, &gPlayers[22], nullptr, 0, 0);
    // An absolute count works here because this is the first raise after the set-up. Two cues with
    // 28 as the last show that the nested event 17 finished before 28 reached its own cue column.
    EXPECT_EQ(AUD_GameEventCueCount(), 2);
    EXPECT_EQ(AUD_LastGameEventCue().id, 28);
    // Event 6: the goal counted in column 0, the context filled in column 1,
    // statistics in 2, then the cue sees the same context.
    gTeams[0].assistCandidate1 = 7;
    // -1 means no second assist, and it has to come through to the context unchanged.
    gTeams[0].assistCandidate2 = -1;
    gTeams[1].goalie = 38;
    // Both counts are taken before the raise, because the checks below ask for a rise of one
    // rather than for a fixed total.
    const int booked = gStats.team[0].goals;
    const int captions = UGIMAN_GoalCaptionCount();
    EXPECT_EQ(GEVENT_Raise(6, &gPlayers[4], &gPlayers[38], 1, 0), PBP_ANALYSIS_ANSWER | 6);
    EXPECT_EQ(gTeams[0].goals, 1);
    EXPECT_EQ(gStats.team[0].goals, booked + 1);
    EXPECT_EQ(gStats.player[0][7].sk.assists, 1);
    const AudGameEventCall& cue = AUD_LastGameEventCue();
    EXPECT_EQ(cue.id, 6);
    EXPECT_EQ(cue.context[GC_SCORER], 4);
    EXPECT_EQ(cue.context[GC_ASSIST1], 7);
    EXPECT_EQ(cue.context[GC_ASSIST2], -1);
    EXPECT_EQ(cue.context[GC_GOALIE], 38);
    // This word packs two values: the scoring side in the low byte and the skater difference above
    // it. Zero therefore means side 0 scored at even strength.
    EXPECT_EQ(cue.context[GC_SIDE_STRENGTH], 0);
    EXPECT_EQ(cue.context[GC_EMPTYNET], 0);
    EXPECT_EQ(cue.context[GC_EXTRA], 2); // side 0 has no goalie on the ice, side 1 not pulled
    EXPECT_EQ(UGIMAN_GoalCaptionCount(), captions + 1);
    EXPECT_EQ(STORY_LastNoteKind(), 5);
    EXPECT_EQ(CAM_GoalNotices(), 1);
    // Adding the two lamps checks that a single one is lit without fixing which end it stands at.
    EXPECT_EQ(ARENA_GoalLampLit(0) + ARENA_GoalLampLit(1), 1);
    // Event 8 hands the last goal's context on.
    GEVENT_Raise(8, nullptr, nullptr, 0, 0);
    EXPECT_EQ(GEVENT_LastContext().w[GC_SCORER], 4);
    EXPECT_EQ(GEVENT_LastContext().w[GC_ASSIST1], 7);
}

TEST_F(GameEvents, GoalMomentumIds) {
    struct Case {
        int g, h;     // scores before the goal (scoring side, other)
        int limitS, limitO;
        std::vector<int> want;
    };
    // The first id follows the lead after the goal, g + 1 - h: 2 ahead gives 3, 1 ahead gives 1,
    // level gives 6, 1 behind gives 4, 2 behind gives 5, and the wider gaps here give 0. The first
    // goal of the match gives 2 instead of 1. A second id follows limitS - limitO: 7 for +1, 8 for
    // +2, 9 for -1 and 10 for -2. So {1, 1, 4, 5} is one ahead and one short: {1, 9}.
    const Case cases[] = {
        {0, 0, 5, 5, {2}},      // the first goal
        {0, 0, 5, 4, {2, 7}},   // first and on the power play
        {1, 0, 5, 5, {3}},      // two ahead
        {0, 1, 5, 5, {6}},      // tying
        {1, 1, 5, 5, {1}},      // one ahead
        {4, 1, 5, 5, {0}},      // four ahead
        {0, 2, 5, 5, {4}},      // one behind after it
        {0, 3, 5, 5, {5}},      // two behind
        {0, 5, 5, 5, {0}},
        {1, 1, 5, 3, {1, 8}},   // two more skaters
        {1, 1, 4, 5, {1, 9}},   // short-handed
        {1, 1, 3, 5, {1, 10}},
    };
    for (const Case& c : cases) {
        // Every case is played for both sides, so that an id tied to a side's number instead of to
        // the scorer's side would show.
        for (int scoring : {0, 1}) {
            MOMENTUM_ClearCalls();
            gTeams[scoring].goals = int16_t(c.g);
            gTeams[1 - scoring].goals = int16_t(c.h);
            gTeams[scoring].onIceLimit = uint8_t(c.limitS);
            gTeams[1 - scoring].onIceLimit = uint8_t(c.limitO);
            // Side 1's players start at index 20, so the scorer is player 3 or 23. No goalie is
            // passed, and the empty-net word read below is then 1, where the earlier test that
            // passes goalie 38 reads 0.
            GEVENT_Raise(6, &gPlayers[scoring * 20 + 3], nullptr, 1, 0);
            // The trace number reads as side, own score, other score: {4, 1} scored by side 1
            // shows as 141.
            SCOPED_TRACE(c.g * 10 + c.h + 100 * scoring);
            EXPECT_EQ(gTeams[scoring].goals, c.g + 1);
            auto calls = momentum();
            ASSERT_EQ(calls.size(), c.want.size());
            for (size_t i = 0; i < calls.size(); ++i) {
                EXPECT_EQ(calls[i].id, c.want[i]);
                EXPECT_EQ(calls[i].side, scoring);
            }
            int strength = c.limitS - c.limitO;
            // The cast to int8_t brings the sign back. For side 1 scoring with 4 against 5 the low
            // sixteen bits are 0xFF01: the upper byte 0xFF reads as -1 and the lower byte is the
            // side.
            EXPECT_EQ(int8_t(GEVENT_LastContext().w[GC_SIDE_STRENGTH] >> 8), strength);
            EXPECT_EQ(GEVENT_LastContext().w[GC_SIDE_STRENGTH] & 0xFF, scoring);
            EXPECT_EQ(GEVENT_LastContext().w[GC_EMPTYNET], 1);
        }
    }
    // a = 0 (no goal): nothing counted, no momentum, the lamp still lights.
    MOMENTUM_ClearCalls();
    gTeams[0].goals = 0;
    GEVENT_Raise(6, &gPlayers[1], nullptr, 0, 0);
    EXPECT_EQ(gTeams[0].goals, 0);
    EXPECT_EQ(MOMENTUM_CallCount(), 0);
}

TEST_F(GameEvents, ShootoutGoalsCountApart) {
    gMatch.shootout = 1;
    gMatch.clockHeld = 1;
    // A candidate is set on purpose, so that the -1 read below proves the shootout ignores it
    // rather than finding none.
    gTeams[0].assistCandidate1 = 3;
    int captions = UGIMAN_GoalCaptionCount();
    GEVENT_Raise(6, &gPlayers[5], &gPlayers[38], 1, 0);
    EXPECT_EQ(gTeams[0].goals, 0);
    EXPECT_EQ(gTeams[0].shootoutGoals, 1);
    EXPECT_EQ(GEVENT_LastContext().w[GC_ASSIST1], -1); // no assists on an attempt
    EXPECT_EQ(GEVENT_LastContext().w[GC_ATTEMPT], 1);
    EXPECT_EQ(int8_t(GEVENT_LastContext().w[GC_SIDE_STRENGTH] >> 8), 0);
    EXPECT_EQ(UGIMAN_GoalCaptionCount(), captions); // no caption in the shootout
    // With both flags cleared the same raise counts as an ordinary goal, and the shootout tally
    // has to stay at 1.
    gMatch.shootout = 0;
    gMatch.clockHeld = 0;
    GEVENT_Raise(6, &gPlayers[5], &gPlayers[38], 1, 0);
    EXPECT_EQ(gTeams[0].goals, 1);
    EXPECT_EQ(gTeams[0].shootoutGoals, 1);
}

TEST_F(GameEvents, ActorControllerAndMomentumReactions) {
    // Without a user the answer is negative and tells the side: -1 for side 0 and -2 for side 1,
    // with index 40 also answering -2. An actor with a user answers that user's number.
    EXPECT_EQ(GEVENT_GetActorController(&gPlayers[0]), -1);
    EXPECT_EQ(GEVENT_GetActorController(&gPlayers[19]), -1);
    EXPECT_EQ(GEVENT_GetActorController(&gPlayers[20]), -2);
    EXPECT_EQ(GEVENT_GetActorController(&gPlayers[40]), -2);
    gActors[20].user = 7;
    EXPECT_EQ(GEVENT_GetActorController(&gPlayers[20]), 7);

    // One raise and the momentum calls it should leave, in order, as {id, side}. In player and
    // other, -1 stands for no player.
    struct Case {
        int id, player, other, a, b;
        std::vector<MomentumCall> want;
    };
    // Event 23 gives nothing in period 0, as the end of this test shows, so the table needs a
    // later period.
    gMatch.period = 1;
    gPlayers[3].attackY = -10;
    gPlayers[23].attackY = 100;
    // Plain ratings matter because a star victim adds a momentum call of his own ahead of the
    // others, which would upset the 184 rows below. The 17 is a count of bytes, one for each
    // rating set.
    std::memset(gPlayers[23].ratings.base, 50, 17); // no stars
    std::memset(gPlayers[3].ratings.base, 50, 17);
    // Several rows stand next to each other to mark a limit or a choice. Event 49 gives nothing at
    // 16 and momentum 26 at 17. Event 132 takes the side from its first value: 2 is side 0, 3 is
    // side 1 and 1 gives nothing. Event 184 gives nothing with a first value of 2; with 3, the
    // second value picks the id, so 3, 6 and 1 give 17, 16 and 15.
    const Case cases[] = {
        {15, -1, -1, 1, 0, {{44, 1}}},
        {19, 23, 24, 0, 0, {{36, 1}}},
        {20, 3, 3, 0, 0, {{35, 0}}},
        {22, 3, 4, 0, 0, {{37, 0}}},
        {23, -1, -1, 1, 0, {{33, 0}, {33, 1}}},
        {25, 25, -1, 0, 0, {{29, 1}}},
        {26, 2, -1, 0, 0, {{39, 0}}},
        {27, 2, -1, 0, 0, {{46, 0}}},
        {34, 30, -1, 0, 0, {{47, 1}}},
        {42, 3, -1, 3, 0, {{24, 0}}},
        {42, 23, -1, 3, 0, {{25, 1}}},
        {49, 23, 3, 16, 0, {}},
        {49, 23, 3, 17, 0, {{26, 1}}},
        {50, 3, -1, 4, 0, {{23, 0}}},
        {97, 3, -1, 0, 0, {{41, 0}}},
        {118, -1, -1, 0, 0, {{42, 0}}},
        {127, 21, -1, 0, 0, {{49, 1}}},
        {132, -1, -1, 2, 0, {{28, 0}}},
        {132, -1, -1, 3, 0, {{28, 1}}},
        {132, -1, -1, 1, 0, {}},
        {134, -1, -1, 1, 0, {{21, 1}}},
        {146, 3, -1, 0, 0, {{27, 0}}},
        {146, 3, 23, 0, 0, {}},
        {184, 3, 23, 3, 3, {{17, 0}}},
        {184, 3, 23, 3, 6, {{16, 0}}},
        {184, 3, 23, 3, 1, {{15, 0}}},
        {184, 3, 23, 2, 1, {}},
        {46, 3, -1, 0, 0, {{19, 0}}},
    };
    for (const Case& c : cases) {
        MOMENTUM_ClearCalls();
        GEVENT_Raise(c.id, PLAYER_ByIndex(c.player), PLAYER_ByIndex(c.other), c.a, c.b);
        auto calls = momentum();
        SCOPED_TRACE(c.id);
        ASSERT_EQ(calls.size(), c.want.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].id, c.want[i].id);
            EXPECT_EQ(calls[i].side, c.want[i].side);
        }
    }
    EXPECT_EQ(STORY_LastPost().index, 36); // the penalty of event 49 on side 1
    // A star victim of a hard check gives his side momentum 18 first.
    std::memset(gPlayers[23].ratings.base, 95, 17);
    MOMENTUM_ClearCalls();
    GEVENT_Raise(184, &gPlayers[3], &gPlayers[23], 3, 1);
    auto calls = momentum();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, 18);
    EXPECT_EQ(calls[0].side, 1);
    // Period 0: event 23 gives nothing.
    gMatch.period = 0;
    MOMENTUM_ClearCalls();
    GEVENT_Raise(23, nullptr, nullptr, 0, 0);
    EXPECT_EQ(MOMENTUM_CallCount(), 0);
}

TEST_F(GameEvents, SavesAndBigHits) {
    gTeams[1].goalie = 38;
    // Where the shooter stands picks the first momentum id: 2000 gives 11 here, and 1000 gives 25
    // in the second shot below.
    gPlayers[3].attackY = 2000;
    GEVENT_Raise(5, &gPlayers[3], &gPlayers[38], 0, 0);
    EXPECT_EQ(gTeams[0].shotsOnGoal, 1);
    EXPECT_EQ(gPlayers[38].statsShotsAgainst, 1);
    auto calls = momentum();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, 11); // beyond the blue line, no one-timer
    EXPECT_EQ(calls[1].id, 40); // an ordinary save for the goalie's side
    EXPECT_EQ(calls[1].side, 1);
    EXPECT_EQ(STORY_LastPost().index, 18);
    // A big save by the goalie AI's save kind.
    GOALIE_SetSaveInfo(38, {0, 0, 2, false});
    MOMENTUM_ClearCalls();
    gPlayers[3].attackY = 1000;
    GEVENT_Raise(5, &gPlayers[3], &gPlayers[38], 0, 0);
    calls = momentum();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].id, 25);
    EXPECT_EQ(calls[1].id, 14);
    EXPECT_EQ(STORY_LastPost().index, 16);
    // The save kind is kept per goalie until it is set again, so it is cleared before the next
    // shot.
    GOALIE_SetSaveInfo(38, {});
    // A scoring shot ends after the counts.
    MOMENTUM_ClearCalls();
    GEVENT_Raise(5, &gPlayers[3], &gPlayers[38], 1, 0);
    EXPECT_EQ(MOMENTUM_CallCount(), 0);
    // The scoring shot still counts as the third shot on goal, although it gives no momentum.
    EXPECT_EQ(gTeams[0].shotsOnGoal, 3);

    // Big hits count in the low 5 bits (wrapping) and bits 5-11.
    gPlayers[3].statsHits = 31;
    GEVENT_Raise(190, &gPlayers[3], &gPlayers[23], 5, 0);
    // From 31 the low five bits wrap to 0 and the big hit adds 1 << 5, which makes 32. Had the
    // wrap carried into bit 5 as well, the value would be 64.
    EXPECT_EQ(gPlayers[3].statsHits, 1 << 5 | 0);
    EXPECT_EQ(gTeams[0].hitLeader, 3);
    EXPECT_EQ(gTeams[0].hitVictim, 23);
    EXPECT_EQ(STORY_LastPost().index, 32);
    GEVENT_Raise(190, &gPlayers[4], &gPlayers[23], 5, 0);
    EXPECT_EQ(gTeams[0].hitLeader, 3); // 1 is not above the best of 1
    EXPECT_EQ(STORY_LastPost().index, 30);
    // Only while play is live.
    gMatch.stopped = 1;
    GEVENT_Raise(190, &gPlayers[4], &gPlayers[23], 5, 0);
    // Still the 33 left by the raise in live play: one big hit in the upper bits and one hit in
    // the lower.
    EXPECT_EQ(gPlayers[4].statsHits, 1 << 5 | 1);
}

// The set-up keeps instant replays out of a saved highlight being played
// and out of a team's practice against itself.
TEST_F(GameEvents, TheSetUpSuppressesHighlights) {
    struct Case {
        const char* what;
        uint8_t gameMode;
        uint16_t savedFileState;
        bool suppressed;
    } cases[] = {
        {"a quick game", 2, 0, false},          {"a league game", 5, 0, false},
        {"a loaded saved game", 2, 1, false},   {"a saved highlight played", 2, 2, true},
        {"a team against itself", 4, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both fields are written for each case and before build(), which works out the
        // suppression from them. Leaving one out would carry over the previous case's value, such
        // as the 2 of the saved highlight into the practice case.
        setup().gameMode = c.gameMode;
        setup().savedFileState = c.savedFileState;
        build();
        EXPECT_EQ(GEVENT_HighlightsSuppressed(), c.suppressed);
    }
    // The last case leaves highlights suppressed, so the set-up is put back to a quick game and
    // built again.
    setup().gameMode = 2;
    setup().savedFileState = 0;
    build();
}

TEST_F(GameEvents, EnergyLevelsAreStoredOnlyWhenTheyCross) {
    // Puts five skaters of each side on the ice. The first two context words checked below belong
    // to side 0 and side 1.
    for (int i : {1, 2, 3, 4, 5, 21, 22, 23, 24, 25}) {
        gActors[i].active = 1;
        ACTOR_MarkOnIce(&gActors[i]);
    }
    // The first raise lets the kept levels settle on the starting energy. The second then has no
    // crossing to report, so its words have to be zero.
    GEVENT_Raise(157, nullptr, nullptr, 0, 0);
    GEVENT_Raise(157, nullptr, nullptr, 0, 0);
    for (int w = 0; w < 14; ++w) EXPECT_EQ(GEVENT_LastContext().w[w], 0) << w;
    for (int i : {1, 2, 3, 4, 5}) gPlayers[i].energy = 3000;
    GEVENT_Raise(157, nullptr, nullptr, 0, 0);
    // The word carries a level, not the energy itself: 3000 is reported as 3 * 1024 = 3072, and
    // 4000 further down as 4 * 1024 = 4096. Raising again with the same energy reports 0, since
    // the level is now the kept one.
    EXPECT_EQ(GEVENT_LastContext().w[0], 3072);
    EXPECT_EQ(GEVENT_LastContext().w[1], 0);
    GEVENT_Raise(157, nullptr, nullptr, 0, 0);
    EXPECT_EQ(GEVENT_LastContext().w[0], 0);
    for (int i : {1, 2, 3, 4, 5}) gPlayers[i].energy = 4000; // a jump of more than 819
    GEVENT_Raise(157, nullptr, nullptr, 0, 0);
    EXPECT_EQ(GEVENT_LastContext().w[0], 4096);
    // A new line: the kept value is the current one, nothing to report.
    for (int i : {21, 22, 23, 24, 25}) gPlayers[i].energy = 500;
    // The drop to 500 comes together with the line change, which is why it is taken over silently
    // instead of being reported as a crossing.
    gTeams[1].currentLine = 2;
    GEVENT_Raise(157, nullptr, nullptr, 0, 0);
    EXPECT_EQ(GEVENT_LastContext().w[1], 0);
}

TEST_F(GameEvents, PenaltyContextAndLivePlay) {
    gPendingPenalties[2] = {24, {1, 2, 3, 4}, {2, 4, 8, 16}};
    // The nines make a read of the wrong entry visible. Entry 2 should fill words 0 to 3 with its
    // first list and words 5 to 8 with its second, leaving word 4 at zero.
    gPendingPenalties[3] = {25, {9, 9, 9, 9}, {9, 9, 9, 9}};
    GEVENT_Raise(142, &gPlayers[23], nullptr, 0, 0);
    const GameEventContext& c = GEVENT_LastContext();
    EXPECT_EQ(c.w[0], 1);
    EXPECT_EQ(c.w[3], 4);
    EXPECT_EQ(c.w[4], 0);
    EXPECT_EQ(c.w[5], 2);
    EXPECT_EQ(c.w[8], 16);
    // Live play: the per-tick events, none while stopped.
    int cues = AUD_GameEventCueCount(), analyses = PBP_AnalysisCount();
    gMatch.stopped = 1;
    GEVENT_RaiseLivePlay();
    EXPECT_EQ(AUD_GameEventCueCount(), cues);
    gMatch.stopped = 0;
    gMatch.clockSeconds = 77;
    GEVENT_RaiseLivePlay(); // no carrier: 156, 157, 155, 152, 153
    EXPECT_EQ(AUD_GameEventCueCount(), cues + 5);
    EXPECT_EQ(AUD_LastGameEventCue().id, 153);
    // Five cues but four analyses, because 156 has a sound cue only. With a carrier event 0 adds
    // an analysis, so the next call brings five more and the total reaches nine.
    EXPECT_EQ(PBP_AnalysisCount(), analyses + 4);
    ACTOR_TakePuck(&gActors[4]);
    GEVENT_RaiseLivePlay();
    EXPECT_EQ(PBP_AnalysisCount(), analyses + 9); // event 0 with the carrier too
}

// The clock.

class Clock : public MatchTest {
  protected:
    // Writes the rules before building, so that the records start out under them. The clock also
    // reads the rules afresh on later calls, which lets some tests below change them without
    // building again.
    void with_rules(uint32_t rules) {
        setup().rules = rules;
        build();
    }
};

// The rate is the four rule bits from bit 2 upward plus 5, so the values 0, 3 and 15 give 5, 8 and
// 20 ticks a second.
TEST_F(Clock, TicksPerSecondAndTheFirstTick) {
    for (uint32_t bits : {0u, 15u, 3u}) {
        with_rules(bits << 2);
        int t = int(bits) + 5;
        EXPECT_EQ(CLOCK_TicksPerSecond(), t);
        EXPECT_EQ(CLOCK_GetSeconds(), 1200);
        EXPECT_EQ(gMatch.clockTicks, 0);
        // The tick counter starts at 0, so the very first tick takes a second and loads t - 1. At
        // 5 ticks a second that is 1199 with 4 left; four ticks bring the counter to 0 and the
        // fifth takes the next second, so t more ticks give 1198.
        CLOCK_Tick();
        EXPECT_EQ(CLOCK_GetSeconds(), 1199);
        EXPECT_EQ(gMatch.clockTicks, t - 1);
        EXPECT_EQ(MOMENTUM_CallCount(), 0);
        EXPECT_EQ(STORY_PostCount(), 0); // no minute event
        for (int i = 0; i < t; ++i) CLOCK_Tick();
        EXPECT_EQ(CLOCK_GetSeconds(), 1198);
        MATCH_FreeRecords();
    }
    with_rules(0);
    gMatch.slowClock = 1;
    EXPECT_EQ(CLOCK_TicksPerSecond(), 1650);
    gMatch.slowClock = 0;
    // A held clock ignores the tick: the second that the first tick would take stays on it.
    gMatch.clockHeld = 1;
    CLOCK_Tick();
    EXPECT_EQ(CLOCK_GetSeconds(), 1200);
}

TEST_F(Clock, RestsAtZeroAndDisplays) {
    with_rules(0); // 5 ticks, counting down
    gMatch.clockSeconds = 1;
    gMatch.clockTicks = 0;
    int cues = AUD_GameEventCueCount();
    CLOCK_Tick();
    EXPECT_EQ(CLOCK_GetSeconds(), 0);
    // Reaching zero seconds is not yet the end: the last second still has its four ticks to run.
    EXPECT_EQ(gMatch.clockTicks, 4);
    EXPECT_EQ(AUD_LastGameEventCue().id, 7);
    EXPECT_EQ(AUD_LastGameEventCue().b, 0);
    EXPECT_EQ(STORY_LastPost().index, 11); // 0 is a full minute too
    for (int i = 0; i < 4; ++i) CLOCK_Tick();
    EXPECT_EQ(gMatch.clockTicks, 0);
    CLOCK_Tick(); // rests at 0:00, and says so once more
    EXPECT_EQ(CLOCK_GetSeconds(), 0);
    EXPECT_EQ(gMatch.clockTicks, 0);
    EXPECT_EQ(AUD_GameEventCueCount(), cues + 3); // 189 and 7, then 7 at rest
    EXPECT_EQ(ARENA_GetIceWear(), 1.0f);
    CLOCK_UpdateIceWear(1);
    EXPECT_EQ(ARENA_GetIceWear(), 0.0f);

    struct Case {
        uint32_t rules;
        int seconds, ticks;
        int minutes, shown, tenths, hundredths;
    };
    // Tenths come from the ticks left in both directions, but hundredths turn round when counting
    // up. At 5 ticks a second, 4 left give 8 tenths and 80 hundredths counting down, but 20
    // hundredths counting up. With 20 ticks a second, 100 seconds and 7 ticks left, counting up
    // shows 1200 - 100 = 1100 seconds, or 18:20, with 70 / 20 cut to 3 tenths and 13 * 5 = 65
    // hundredths.
    const Case cases[] = {
        {0, 1199, 4, 19, 59, 8, 80},
        {1u << 26, 1199, 4, 0, 1, 8, 20},    // counting up: 19:59 left shows 0:01
        {1u << 26, 1199, 0, 0, 1, 0, 0},
        {1u << 26, 600, 1, 10, 0, 2, 80},
        {3u << 26, 61, 3, 1, 1, 6, 60},      // 3 counts down
        {15u << 2, 100, 7, 1, 40, 3, 35},     // 20 ticks a second
        {15u << 2 | 1u << 26, 100, 7, 18, 20, 3, 65},
    };
    for (const Case& c : cases) {
        setup().rules = c.rules;
        gMatch.clockSeconds = int16_t(c.seconds);
        gMatch.clockTicks = int16_t(c.ticks);
        SCOPED_TRACE(c.seconds * 100 + c.ticks);
        EXPECT_EQ(CLOCK_GetDisplayMinutes(), c.minutes);
        // Minutes sit in the upper sixteen bits and seconds in the lower, so 19:59 is 19 << 16 |
        // 59.
        EXPECT_EQ(CLOCK_GetDisplayTime(), c.minutes << 16 | c.shown);
        EXPECT_EQ(CLOCK_GetTenths(), c.tenths);
        EXPECT_EQ(CLOCK_GetHundredths(), c.hundredths);
    }
    // Count up by the home side's national team (rules style 2).
    setup().rules = 2u << 26;
    setup().team[0].word0 = 40;
    EXPECT_TRUE(CLOCK_CountsUp());
    setup().team[0].word0 = 23;
    EXPECT_FALSE(CLOCK_CountsUp());
    // A short overtime: period 3 with overtime kinds 3-5.
    gMatch.period = 3;
    // The overtime kind starts at bit 19 of the rules. Kind 4 shortens period 3 to 300 seconds,
    // while kind 2 keeps the full 1200.
    setup().rules = 4u << 19;
    EXPECT_EQ(CLOCK_GetPeriodLength(), 300);
    setup().rules = 2u << 19;
    EXPECT_EQ(CLOCK_GetPeriodLength(), 1200);
}

TEST_F(Clock, TheReplayChannelRecord) {
    with_rules(0);
    // The channel registers once the replay exists, and only once.
    gReplay.Create(196608, 0, 0.6f);
    CLOCK_InitReplayChannel();
    CReplayChannel* ch = REPLAY_FindChannel("Clock");
    ASSERT_NE(ch, nullptr);
    // Registering again has to leave the recorder with its single channel.
    CLOCK_InitReplayChannel();
    EXPECT_EQ(gReplay.recorder->count, 1);
    gReplay.Destroy();
    REPLAY_SetMode(1);
    gMatch.clockSeconds = -2;
    gMatch.clockTicks = 0x1234;
    uint8_t rec[16];
    std::memset(rec, 0xEE, sizeof rec);
    ASSERT_EQ(CLOCK_EncodeState(rec, sizeof rec), 8);
    // The record holds little-endian 16-bit values: -2 is FE FF, 0x1234 is 34 12, and the period
    // length 1200 is 0x04B0, stored as B0 04. Two zero bytes fill it to eight, and the 0xEE behind
    // them shows that nothing was written past the end.
    const uint8_t want[8] = {0xFE, 0xFF, 0x34, 0x12, 0xB0, 0x04, 0, 0};
    EXPECT_EQ(std::memcmp(rec, want, 8), 0);
    EXPECT_EQ(rec[8], 0xEE);
    EXPECT_EQ(CLOCK_EncodeState(rec, 7), 0); // no room, nothing written
    // Played back, the replay displays read the copy.
    const uint8_t played[8] = {0xAF, 0x04, 0x00, 0x00, 0xB0, 0x04, 0, 0}; // 1199, 0, 1200
    CLOCK_DecodeState(played, 8);
    EXPECT_EQ(CLOCK_GetReplayTime(), 19 << 16 | 59);
    setup().rules = 1u << 26;
    // The replay display differs from the live one here: for the same 1199 seconds and 0 ticks the
    // live clock shows 0:01, while the replay shows 0:02.
    EXPECT_EQ(CLOCK_GetReplayTime(), 0 << 16 | 2); // counting up, ticks 0 adds one second
    EXPECT_EQ(CLOCK_GetReplayMinutes(), 0);
    EXPECT_EQ(CLOCK_GetReplayHundredths(), 0);
}

// A period at five ticks a clock second, ticked as the game tick does: the
// clock while play is live, then the period-end check.
std::string play_period(uint64_t* hash, const std::string& logPath) {
    EXPECT_TRUE(MATCHLOG_Start(logPath.c_str()));
    gMatch.period = 1;
    // The whistle normally ends the loop; 7000 is a limit in case it does not come, since a period
    // takes about 1200 * 5 = 6000 ticks. The tick is counted first and the clock moves before the
    // period-end check, so the end is seen in the same tick that uses up the last second.
    for (int tick = 0; tick < 7000 && !gMatch.stopped; ++tick) {
        MATCH_CountTick();
        if (MATCH_IsPlayLive()) CLOCK_Tick();
        GEVENT_RaiseLivePlay();
        MATCH_CheckPeriodEnd();
        PLAY_Check();
    }
    MATCHLOG_Stop();
    *hash = MATCH_HashRecords();
    return read_file(logPath);
}

TEST_F(Clock, APeriodAtFiveTicksASecond) {
    std::string dir = scratch("matchlog");
    ASSERT_FALSE(dir.empty());
    with_rules(0);
    uint64_t hash1 = 0, hash2 = 0;
    std::string log1 = play_period(&hash1, dir + "/one.log");
    // Fresh records built from the unchanged set-up give the second run the same start, which the
    // comparison of logs and hashes depends on.
    MATCH_FreeRecords();
    build();
    std::string log2 = play_period(&hash2, dir + "/two.log");
    EXPECT_EQ(log1, log2);
    EXPECT_EQ(hash1, hash2);
    std::istringstream in(log1);
    std::string line;
    std::vector<uint32_t> minutes, seconds;
    int last7b = -1, ended = -1;
    uint32_t last7 = 0, end_tick = 0;
    while (std::getline(in, line)) {
        unsigned tick;
        int id, p, o, a, b;
        // An event line has six numbers. Any other line fails the scan and has to be one of the
        // two flow lines that the whistle writes.
        if (std::sscanf(line.c_str(), "%u %d %d %d %d %d", &tick, &id, &p, &o, &a, &b) != 6) {
            // The whistle stops play through the match flow's lines.
            EXPECT_TRUE(line.find(" stop 1") != std::string::npos || line.find(" phase 5") != std::string::npos)
                << line;
            continue;
        }
        EXPECT_EQ(p, -1);
        EXPECT_EQ(o, -1);
        if (id == 189) minutes.push_back(tick);
        if (id == 7) {
            seconds.push_back(tick);
            last7b = b;
            last7 = tick;
            EXPECT_EQ(a, 1);
        }
        if (id == 65) ended = a, end_tick = tick;
        // No per-tick ids; the stop of play raises 9 and the stoppage 176,
        // whose sting at the period's end gives way to event 4.
        EXPECT_TRUE(id == 189 || id == 7 || id == 65 || id == 9 || id == 176 || id == 4) << line;
    }
    ASSERT_EQ(minutes.size(), 20u);
    // Tick 1 takes the clock to 1199, and the 59 seconds down to 1140 take 5 ticks each: 1 + 59 *
    // 5 = 296. Each later minute is 60 * 5 = 300 ticks, and the twentieth event falls at zero.
    EXPECT_EQ(minutes[0], 296u); // 1,140 seconds left: the first tick already takes one
    for (size_t i = 1; i < minutes.size(); ++i) EXPECT_EQ(minutes[i] - minutes[i - 1], 300u);
    // Event 7 comes once a second near the end, so 120 of them finishing at 0 cover 119 down to 0.
    EXPECT_EQ(seconds.size(), 120u);
    EXPECT_EQ(last7b, 0);
    EXPECT_EQ(ended, 1);
    // Zero seconds is reached at tick 1 + 1199 * 5 = 5996, and the four ticks left on the counter
    // run out at 6000, where the period ends.
    EXPECT_EQ(end_tick, last7 + 4);
    EXPECT_EQ(gMatch.stoppageReason, 1);
    EXPECT_TRUE(MATCH_IsPlayStopped());
    std::error_code ec;
    stdfs::remove_all(dir, ec);
}

} // namespace

namespace {
// The late-game push follows the clock: each full minute (event 189) weighs
// it again, not only the whistles.
TEST_F(GameEvents, EachClockMinuteWeighsTheLateGamePush) {
    // Periods count from 0, so 2 is the third and 3 the overtime. The rows at 660 and 540 seconds
    // stand on either side of the point where a tied game starts the push; with one side behind,
    // the push belongs to that side alone.
    struct Case {
        const char* name;
        int period, seconds, goals0, goals1;
        bool push0, push1;
    } cases[] = {
        {"tied, eleven minutes left in the third", 2, 660, 2, 2, false, false},
        {"tied, nine minutes left in the third", 2, 540, 2, 2, true, true},
        {"side 1 leads with nine minutes left", 2, 540, 1, 2, true, false},
        {"tied in the second period", 1, 60, 2, 2, false, false},
        {"tied in overtime", 3, 240, 3, 3, true, true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a push left by the one before cannot pass for a new one.
        gTeams[0].push = gTeams[1].push = 0;
        gMatch.period = int16_t(c.period);
        gMatch.clockSeconds = int16_t(c.seconds);
        gTeams[0].goals = int16_t(c.goals0);
        gTeams[1].goals = int16_t(c.goals1);
        GEVENT_Raise(189, nullptr, nullptr, 0, 0);
        EXPECT_EQ(gTeams[0].push != 0, c.push0) << c.name;
        EXPECT_EQ(gTeams[1].push != 0, c.push1) << c.name;
    }
}
} // namespace
