// The shot chance: its factors as tables, the model's worked cases and the
// model for a carrier placed in a match scene.
#include "ai/shotchance/shotchance.h"
#include "ai/tests/scene.h"
#include "match/goalie/goalie.h"
#include "match/rink/rink.h"

#include <cmath>

namespace matchtest {
namespace {

// A slap shot straight in front of the net at 720 with the goalie in place.
ShotChanceInputs slap_in_front(float mph) {
    ShotChanceInputs in{};
    in.stickHand = 1;
    in.aiX = 10; // own wing for stick hand 1
    in.aiY = RINK_GOAL_LINE - 720;
    in.puckX = 0;
    in.puckY = RINK_GOAL_LINE - 720;
    in.distance = 720;
    in.shot = {true, mph / 0.42613637f, false};
    in.goalie = true;
    return in;
}

TEST(ShotChance, DistanceTablesInterpolate) {
    // Integer interpolation: the falling segments truncate toward zero.
    struct Row {
        int d;
        bool accurate;
        int want;
    } rows[] = {
        {0, false, 50},    {720, false, 50},   {1080, false, 40}, {1440, false, 30},
        {2160, false, 16}, {2879, false, 2},   {2880, false, 1},  {720, true, 60},
        {1320, true, 45},  {1920, true, 30},   {2400, true, 16},  {9000, true, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(SHOT_DistanceFactor(r.d, r.accurate), r.want) << r.d << " " << r.accurate;
}

TEST(ShotChance, SpeedAngleHandAndOneTimerFactors) {
    struct Speed {
        float mph;
        int want;
    } speeds[] = {{0, 0}, {40, 0}, {40.5f, 1}, {60, 50}, {80, 100}, {90, 110}, {99.9f, 120}, {100, 120}, {150, 120}};
    for (const Speed& s : speeds) EXPECT_EQ(SHOT_SpeedFactor(s.mph / 0.42613637f), s.want) << s.mph;

    EXPECT_EQ(SHOT_AngleFactor(0, false), 100);
    EXPECT_EQ(SHOT_AngleFactor(45, false), 55);
    EXPECT_EQ(SHOT_AngleFactor(90, false), 10);
    EXPECT_EQ(SHOT_AngleFactor(45, true), 75);
    EXPECT_EQ(SHOT_AngleFactor(90, true), 50);

    // Own wing: stick hand 1 right of centre, stick hand 0 at or left of it.
    EXPECT_EQ(SHOT_HandFactor(1, 1, true), 100);
    EXPECT_EQ(SHOT_HandFactor(1, 0, true), 95);
    EXPECT_EQ(SHOT_HandFactor(0, 0, true), 100);
    EXPECT_EQ(SHOT_HandFactor(0, 0, false), 95);
    EXPECT_EQ(SHOT_HandFactor(0, 5, false), 100);

    EXPECT_EQ(SHOT_OneTimerFactor(0), 120);
    EXPECT_EQ(SHOT_OneTimerFactor(72), 160);
    EXPECT_EQ(SHOT_OneTimerFactor(144), 200);
    EXPECT_EQ(SHOT_OneTimerFactor(145), 200);
}

TEST(ShotChance, WorkedCasesOfTheModel) {
    ShotChanceInputs in = slap_in_front(100);
    EXPECT_EQ(SHOT_ChanceOf(in), 60);
    in.aiX = -10; // the other wing: 47 before the shot's factors
    EXPECT_EQ(SHOT_ChanceOf(in), 56);

    in = slap_in_front(40);
    EXPECT_EQ(SHOT_ChanceOf(in), 0);
    in = slap_in_front(100);
    in.puckY = RINK_GOAL_LINE - 2880;
    EXPECT_EQ(SHOT_ChanceOf(in), 0);
    in.puckY = RINK_GOAL_LINE + 10; // behind the net
    EXPECT_EQ(SHOT_ChanceOf(in), 0);

    // A one-timer against a goalie out of position, and without a goalie.
    in = slap_in_front(100);
    in.shot.oneTimer = true;
    in.goalieOffset = 144;
    EXPECT_EQ(SHOT_ChanceOf(in), 120);
    in.goalie = false;
    EXPECT_EQ(SHOT_ChanceOf(in), 60);

    // A wrist shot by an accurate shooter reads the accurate table, the
    // gentler angle slope and the kind factor 80.
    in = slap_in_front(100);
    in.shot.slap = false;
    in.accurate = true;
    EXPECT_EQ(SHOT_ChanceOf(in), 100 * 95 * 100 * 60 / 1000000 * 100 * 120 * 80 / 1000000);

    // An evaluation leaves out kind, speed and one-timer.
    in = slap_in_front(0);
    in.evaluate = true;
    EXPECT_EQ(SHOT_ChanceOf(in), 50); // f set (not accurate): standard table, own wing 100
}

class ShotChanceScene : public Scene {};

TEST_F(ShotChanceScene, CarrierInFrontOfTheNet) {
    MatchPlayer* carrier = slot(0, 4);
    TEAM_GivePuckTo(1, carrier);
    park_all();
    Actor* a = PLAYER_Actor(carrier);
    place_frame(a, 0, 0, float(RINK_GOAL_LINE - 720));
    place_frame(gPuck, 0, 0, float(RINK_GOAL_LINE - 720));
    TEAM_Update();

    SHOT_ResetChance();
    EXPECT_EQ(SHOT_GetLastChance(), 0);
    const int evaluated = SHOT_ComputeChance(1);
    EXPECT_GT(evaluated, 0);
    const int fast = SHOT_ComputeChanceForShot({true, 100 / 0.42613637f, false});
    EXPECT_GE(fast, 56);
    EXPECT_LE(fast, 60);
    EXPECT_EQ(SHOT_GetLastChance(), fast);
    EXPECT_EQ(SHOT_ComputeChanceForShot({true, 40 / 0.42613637f, false}), 0);

    TEAM_ClearPossession();
    EXPECT_EQ(SHOT_ComputeChance(1), 0);
}

// A one-timer against a goalie off the spot his crease play aims him at:
// the offset is from that spot, not from the middle of his net.
TEST_F(ShotChanceScene, AOneTimerReadsTheGoaliesTargetSpot) {
    MatchPlayer* carrier = slot(0, 4);
    TEAM_GivePuckTo(1, carrier);
    park_all();
    place_frame(PLAYER_Actor(carrier), 0, 0, float(RINK_GOAL_LINE - 720));
    place_frame(gPuck, 0, 0, float(RINK_GOAL_LINE - 720));
    TEAM_Update();
    MatchPlayer* g = PLAYER_ByIndex(gTeams[1].goalie);
    ASSERT_NE(g, nullptr);
    Actor* ga = PLAYER_Actor(g);
    GoalieRecord* gr = GOALIE_Record(ga);
    ASSERT_NE(gr, nullptr);
    const int32_t x = int32_t(std::lround(ga->trajectory->X()));
    const ShotChanceShot oneTimer{true, 100 / 0.42613637f, true};
    gr->targetX = x;
    const int inPlace = SHOT_ComputeChanceForShot(oneTimer); // T = 120
    gr->targetX = x + 144;
    const int off = SHOT_ComputeChanceForShot(oneTimer); // T = 200
    EXPECT_GT(inPlace, 0);
    EXPECT_NEAR(off, inPlace * 200 / 120, 2);
}

} // namespace
} // namespace matchtest
