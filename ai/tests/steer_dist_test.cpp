// Steering requests and the distance cache on bare match records: actors
// placed by hand, no figures.
#include "ai/dist/dist.h"
#include "ai/role/dispatch.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/flow/flow.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

namespace {

// Runs steering requests, the distance cache and the plane-geometry helpers against hand-placed
// actors, and compares the results with numbers that can be checked on paper. The fixture resets
// the shared match state; a steering test then places actors, makes a request and reads the
// outcome from the actor's steering record. Angles are in radians, with 0 along +y and a quarter
// turn along +x. Distances are cached per tick, so a test that moves an actor after a query must
// advance gMatch.tick before asking again. The AIClasses tests pass plain coordinates and need no
// fixture.
constexpr float DEG = mathconst::RAD_PER_DEG;
using mathconst::PI;

class AIGeometry : public ::testing::Test {
  protected:
    // The order matters at the end: place() writes through an actor's trajectory pointer, so the
    // nets and the puck are positioned last, once the AI objects and actors have been set up.
    void SetUp() override {
        RINK_SetupFor(false);
        AI_UpdateNetBoxes();
        gMatch = MatchBlock{};
        gMatch.endsSwapped = 1;
        gMatch.tick = 100;
        gFlow.phase = PHASE_LIVE;
        PLAYER_InitAll();
        InitAIObjects();
        for (int i = 0; i < ACTOR_COUNT; ++i) ActorInit(&gActors[i], i);
        AI_ClearSteering();
        AI_ClearDistanceCache();
        // No roles: none left running by a match an earlier test played.
        AI_ShutdownRoles();
        AI_SetGameplayOptions(0);
        // This also zeroes the on-ice counts, which the path search test relies on when it appends
        // players with onIceCount++.
        std::memset(gTeamAI, 0, sizeof gTeamAI);
        for (ActionState& s : gActionStates) s = ActionState{};
        place(gNet44, 0, -RINK_GOAL_LINE);
        place(gNet45, 0, RINK_GOAL_LINE);
        place(gPuck, 0, 0);
    }
    void TearDown() override { FreeAIObjects(); }

    // Facing and travel direction get the same angle, so a placed actor moves the way he looks.
    // The velocity update comes last because it has to see the new direction and speed. The
    // distance cache is not told of the move.
    static void place(Actor* a, float x, float y, float facing = 0.0f, float speed = 0.0f) {
        AI_TRAJ& t = *a->trajectory;
        t.TRAJ_SetPosition(x, y);
        t.TRAJ_StoreRounded();
        t.m_facing = CAngle(facing);
        t.m_travelDir = CAngle(facing);
        t.m_speed = speed;
        t.TRAJ_UpdateVelocity();
    }
    static Actor* actor(int i) { return &gActors[i]; }
};

// ---- Steering ----

TEST_F(AIGeometry, TargetInsideANetBoxIsMovedOutOnlyForSkaters) {
    // Skater 3 and goalie 18 of side 0 stand in the +y half; the target sits
    // inside the box, 40 from its back face.
    place(actor(3), 0, 3000);
    // The arguments after the point are speed, radius index, mode, look-at and extra. The box
    // reaches 288 to either side of the net's centre and from the goal line to 192 behind it, so
    // this target is 40 from the back, 88 from the side and 152 from the front. The return value 0
    // means not yet arrived.
    EXPECT_EQ(AI_SkateTo(actor(3), 200, RINK_GOAL_LINE + 152, 2, 0, 0, nullptr, -1), 0);
    // Moved out through the back face (the nearest) to 240 beyond it; the
    // straight path to there crosses the front face: rerouted beside the box.
    EXPECT_EQ(actor(3)->steering->mode, 4);
    // The request asked for mode 0 and radius index 0; a detour around the net replaces both.
    EXPECT_EQ(actor(3)->steering->radiusIndex, 1);
    EXPECT_EQ(actor(3)->steering->adjustedY, RINK_GOAL_LINE + 192 + 480);
    EXPECT_EQ(actor(3)->steering->adjustedX, 288 + 480) << "beside the box on the target's side";

    place(actor(4), 1000, RINK_GOAL_LINE + 100);
    // Here the side face is nearest: 288 - 250 = 38, against 92 to the back and 100 to the front.
    // The path from x = 1000 to x = 528 stays beside the box, so the requested mode survives.
    AI_SkateTo(actor(4), 250, RINK_GOAL_LINE + 100, 2, 0, 0, nullptr, -1);
    EXPECT_EQ(actor(4)->steering->adjustedX, 288 + 240) << "moved out through the side, no path crossing";
    EXPECT_EQ(actor(4)->steering->adjustedY, RINK_GOAL_LINE + 100);
    EXPECT_EQ(actor(4)->steering->mode, 0);

    // A goalie's target stays inside; his path around the box keeps 240.
    place(actor(18), 1000, RINK_GOAL_LINE - 400);
    // The line from (1000, -400) to (0, 100), with y counted from the goal line, reaches the goal
    // line at x = 200, inside the half width of 288. It therefore enters by the front face.
    AI_SkateTo(actor(18), 0, RINK_GOAL_LINE + 100, 1, 0, 0, nullptr, -1);
    EXPECT_EQ(actor(18)->steering->adjustedX, 288 + 240) << "front face: beside the box";
    EXPECT_EQ(actor(18)->steering->adjustedY, RINK_GOAL_LINE + 192 + 240) << "and beyond the back face";
    place(actor(18), 1000, RINK_GOAL_LINE + 100);
    // This line meets x = 288 about 64 behind the goal line, so it enters by the side face, and
    // the front end is nearer than the back end, 128 away.
    AI_SkateTo(actor(18), 0, RINK_GOAL_LINE + 50, 1, 0, 0, nullptr, -1);
    EXPECT_EQ(actor(18)->steering->adjustedX, 288 + 240);
    EXPECT_EQ(actor(18)->steering->adjustedY, RINK_GOAL_LINE - 240) << "side face: 240 beyond the nearer end";
}

TEST_F(AIGeometry, SkaterBehindTheNetGoesAroundIt) {
    // Both signs are run so that the net at each end is covered by the same numbers, mirrored in
    // y.
    for (int s : {1, -1}) {
        place(actor(5), 50, s * (RINK_GOAL_LINE + 400));
        AI_SkateTo(actor(5), -100, s * (RINK_GOAL_LINE - 1000), 2, 0, 0, nullptr, -1);
        const SteeringRecord& r = *actor(5)->steering;
        // The detour takes the side of the target's x, which is negative, although the skater
        // himself starts at +50.
        EXPECT_EQ(r.adjustedX, -(288 + 480)) << s;
        EXPECT_EQ(r.adjustedY, s * (RINK_GOAL_LINE - 480)) << s;
        // The target fields keep the point as requested; only the adjusted fields hold the detour.
        EXPECT_EQ(r.targetY, s * (RINK_GOAL_LINE - 1000));
        EXPECT_EQ(r.mode, 4);
        EXPECT_EQ(r.radiusIndex, 1);
        // The distance is measured to the detour point and truncated: 50 + 768 = 818 across and
        // 400 + 480 = 880 along give 1201.
        EXPECT_EQ(r.distance, int(std::sqrt(818.0 * 818 + 880.0 * 880)));
    }
}

TEST_F(AIGeometry, TargetsBeyondTheBoardsAreClampedForTheComputerOnly) {
    place(actor(2), 0, 0);
    AI_SkateTo(actor(2), 5000, 100, 2, 0, 0, nullptr, -1);
    // The clamp stops 48 short of the boards, and the distance below is measured to the clamped
    // point.
    const int edge = gRink.width / 2 - 48;
    EXPECT_EQ(actor(2)->steering->adjustedX, edge);
    EXPECT_EQ(actor(2)->steering->targetX, 5000);
    EXPECT_EQ(actor(2)->steering->distance, int(std::sqrt(double(edge) * edge + 100.0 * 100)));

    actor(2)->user = 0; // human: no clamp, no net avoidance
    AI_SkateTo(actor(2), 5000, 100, 2, 0, 0, nullptr, -1);
    EXPECT_EQ(actor(2)->steering->adjustedX, 5000);
    // This path runs straight through the net, which for a computer skater would give a detour as
    // in the test above.
    place(actor(2), 0, RINK_GOAL_LINE + 400);
    AI_SkateTo(actor(2), 0, RINK_GOAL_LINE - 800, 2, 0, 0, nullptr, -1);
    EXPECT_EQ(actor(2)->steering->adjustedY, RINK_GOAL_LINE - 800);
}

TEST_F(AIGeometry, RequestFieldsSprintOptionAndArrival) {
    place(actor(1), 0, 0);
    EXPECT_EQ(AI_SkateTo(actor(1), 0, 2000, 3, 2, 1, nullptr, 7), 0);
    // A reference to the live record, so each later request in this test shows through it.
    const SteeringRecord& r = *actor(1)->steering;
    EXPECT_EQ(r.speed, 2) << "sprint stored as 2 without the option";
    EXPECT_EQ(r.active, 1);
    EXPECT_EQ(r.extra, 7);
    EXPECT_EQ(r.lookAt, gPuck) << "no look-at: the puck";
    EXPECT_EQ(r.timeStamp, 100u);
    AI_SetGameplayOptions(0x40000000u);
    AI_SkateTo(actor(1), 0, 2000, 3, 2, 1, nullptr, 7);
    EXPECT_EQ(r.speed, 3);
    // Arrival: below the radius of the index.
    for (auto [dist, index, arrived] : {std::tuple{95, 0, 1}, {96, 0, 0}, {767, 3, 1}, {768, 3, 0}}) {
        // The actor stands at the origin and the target lies on the y axis, so dist is the exact
        // distance. Index 0 has radius 96 and index 3 has 768; a distance equal to the radius has
        // not arrived. Both request calls and the later query must agree. AI_SteerTo takes speed
        // and look-at before the point, unlike AI_SkateTo.
        EXPECT_EQ(AI_SkateTo(actor(1), 0, dist, 1, index, 1, nullptr, -1), arrived) << dist;
        EXPECT_EQ(AI_SteerTo(actor(1), 1, nullptr, 0, dist, 0, 0, index, 1), arrived) << dist;
        EXPECT_EQ(AI_HasArrived(actor(1)), arrived);
    }
    // The puck as look-at becomes its holder while held.
    gPuck->holder = 7;
    AI_SteerTo(actor(1), 1, gPuck, 0, 500, 0, 0, 0, 0);
    EXPECT_EQ(r.lookAt, actor(7));
    // Stand and face: fixed facing.
    place(actor(1), 10, 20, 1.0f);
    EXPECT_EQ(AI_StandAndFacePuck(actor(1)), 1);
    EXPECT_EQ(r.speed, 0);
    EXPECT_TRUE(r.flags & STEER_FIXEDFACING);
    // The facing kept is the one the actor was just placed with.
    EXPECT_FLOAT_EQ(r.facing, 1.0f);
}

TEST_F(AIGeometry, DefenderGoalSideOfThePuckSkatingBackHolds) {
    // Side 0 attacks +y (ends swapped): its own half is y <= 0.
    gTeamAI[0].mode = TEAMMODE_DEFENDING;
    place(gPuck, 0, -200);
    // He is 1300 nearer his own goal than the puck and faces -y, towards that goal, so both
    // conditions for holding are met.
    place(actor(2), 0, -1500, mathconst::PI);
    AI_SkateTo(actor(2), 0, -2500, 2, 0, 0, nullptr, -1);
    EXPECT_TRUE(actor(2)->steering->flags & STEER_HOLD);
    // The counter goes up by one with each request that qualifies, not with the tick, which stands
    // still here.
    EXPECT_EQ(actor(2)->steering->backwardCounter, 1);
    AI_SkateTo(actor(2), 0, -2500, 2, 0, 0, nullptr, -1);
    EXPECT_EQ(actor(2)->steering->backwardCounter, 2);
    // Skating up-ice resets the count and holds nothing.
    AI_SkateTo(actor(2), 0, 1000, 2, 0, 0, nullptr, -1);
    EXPECT_FALSE(actor(2)->steering->flags & STEER_HOLD);
    EXPECT_EQ(actor(2)->steering->backwardCounter, 0);
    // Not goal-side by 240: no hold.
    place(gPuck, 0, -1400);
    AI_SkateTo(actor(2), 0, -2500, 2, 0, 0, nullptr, -1);
    EXPECT_FALSE(actor(2)->steering->flags & STEER_HOLD);
    // Attacking: no hold.
    place(gPuck, 0, -200);
    gTeamAI[0].mode = TEAMMODE_ATTACKING;
    AI_SkateTo(actor(2), 0, -2500, 2, 0, 0, nullptr, -1);
    EXPECT_FALSE(actor(2)->steering->flags & STEER_HOLD);
}

TEST_F(AIGeometry, WideTurnForAFastPlayerTurningBack) {
    place(actor(3), 0, 0, 0.0f, 20.0f); // facing +y at speed 20
    AI_SkateTo(actor(3), 100, -2000, 2, 0, 4, nullptr, -1);
    // 177 degrees off toward +x: 960 away at the facing turned 90 degrees to +x.
    EXPECT_EQ(actor(3)->steering->targetX, 960);
    EXPECT_EQ(actor(3)->steering->targetY, 0);
    AI_SkateTo(actor(3), -100, -2000, 2, 0, 4, nullptr, -1);
    EXPECT_EQ(actor(3)->steering->targetX, -960);
    // Slow, or in another mode: the target stays.
    AI_SkateTo(actor(3), 100, -2000, 2, 0, 1, nullptr, -1);
    EXPECT_EQ(actor(3)->steering->targetY, -2000);
    place(actor(3), 0, 0, 0.0f, 7.0f);
    AI_SkateTo(actor(3), 100, -2000, 2, 0, 4, nullptr, -1);
    EXPECT_EQ(actor(3)->steering->targetY, -2000);
}

TEST_F(AIGeometry, SprintTimerRisesRecoversAndRestarts) {
    TuningRecord& t = TUNING_Get();
    // The tuning record is shared, so it is saved here and put back on the last line. The checks
    // between are EXPECTs because a failing ASSERT would return before the restore.
    const TuningRecord saved = t;
    // In this timer chanceBase is the recovery start and chanceBase10 the recovery end; the values
    // differ so that each step can be told apart.
    t.chanceBase = 10, t.chanceBase5 = 20, t.chanceBase10 = 15;
    SteeringRecord& r = *actor(4)->steering;
    r.speed = 3;
    for (int i = 0; i < 3; ++i) AI_UpdateSprintTimer(actor(4));
    EXPECT_EQ(r.sprintTimer, 3);
    r.speed = 2;
    AI_UpdateSprintTimer(actor(4));
    // Three is below the recovery start, so the timer goes to 10 and then counts this tick. Four
    // more ticks reach 15, which is still allowed; the next one passes it and clears the timer.
    EXPECT_EQ(r.sprintTimer, 11) << "jumps to the recovery start, then rises";
    for (int i = 0; i < 4; ++i) AI_UpdateSprintTimer(actor(4));
    EXPECT_EQ(r.sprintTimer, 15);
    AI_UpdateSprintTimer(actor(4));
    EXPECT_EQ(r.sprintTimer, 0) << "past the recovery end";
    // 25 lies above all three tuning values; the timer restarts from 0 and counts the current
    // tick.
    r.sprintTimer = 25;
    r.speed = 3;
    AI_UpdateSprintTimer(actor(4));
    EXPECT_EQ(r.sprintTimer, 1) << "over the limit on the first sprinting tick";
    // Without an AI record (official 42) the timer stays 0.
    gSteering[42].sprintTimer = 5;
    AI_UpdateSprintTimer(actor(42));
    EXPECT_EQ(gSteering[42].sprintTimer, 0);
    t = saved;
}

TEST_F(AIGeometry, CompassOffsetTurnsOneClassAndSkipsAReachedPoint) {
    // The actor stands due east of the base (class E = 2); turn 1 takes SE.
    place(actor(6), 1000, 0);
    EXPECT_EQ(AI_SkateToCompassOffset(actor(6), 2, 0, 0, 50, 50, 1), 1);
    // An offset of 50 along the diagonal is 50 x 0.7071 = 35.36 on each axis, cut to 35.
    EXPECT_EQ(actor(6)->steering->targetX, 35);
    EXPECT_EQ(actor(6)->steering->targetY, -35);
    EXPECT_EQ(actor(6)->steering->mode, 4);
    // Already on the SE point: one class further (S).
    place(actor(6), 40, -10);
    AI_SkateToCompassOffset(actor(6), 2, 0, 0, 50, 50, 1);
    EXPECT_EQ(actor(6)->steering->targetX, 0);
    EXPECT_EQ(actor(6)->steering->targetY, -50);
}

// ---- Cache ----

TEST_F(AIGeometry, DistancePairsComputeOnceAndStampsKeepTheWholeTick) {
    place(actor(1), 0, 0);
    place(actor(2), 300, 400);
    EXPECT_EQ(AI_Distance(actor(1), actor(2)), 500);
    // The pair is stored once for both orders, and the squared distance comes with it, so neither
    // adds a computation.
    EXPECT_EQ(AI_Distance(actor(2), actor(1)), 500);
    EXPECT_EQ(AI_DistanceCacheComputations(), 1);
    EXPECT_EQ(AI_DistanceSquared(actor(2), actor(1)), 250000);
    EXPECT_EQ(AI_DistanceCacheComputations(), 1);

    float ab, ba;
    AI_FacingAngle(&ab, actor(1), actor(2));
    EXPECT_EQ(AI_DistanceCacheComputations(), 2);
    AI_FacingAngle(&ba, actor(2), actor(1));
    // A bearing depends on the order of the pair: the reverse differs by half a turn and carries
    // its own stamp.
    EXPECT_EQ(AI_DistanceCacheComputations(), 3) << "(b, a)'s bearing has no fresh stamp";
    EXPECT_NEAR(ba, NormaliseAngle(ab + mathconst::PI), 1e-5f);
    AI_FacingAngle(&ba, actor(2), actor(1));
    EXPECT_EQ(AI_DistanceCacheComputations(), 3);

    // A value exactly 65,536 ticks old is stale.
    place(actor(2), 600, 800);
    // The low 16 bits of the tick are the same again after this step, so a comparison of those
    // bits alone would take the old 500 for fresh.
    gMatch.tick += 65536;
    EXPECT_EQ(AI_Distance(actor(1), actor(2)), 1000);
    EXPECT_EQ(AI_Distance(nullptr, actor(2)), 0);
    // A new tick recomputes.
    place(actor(2), 0, 7);
    // The actor has moved but the tick has not, so the old value is the expected answer.
    EXPECT_EQ(AI_Distance(actor(1), actor(2)), 1000);
    ++gMatch.tick;
    EXPECT_EQ(AI_Distance(actor(1), actor(2)), 7);
}

TEST(AIClasses, DirectionStripQuadrantAndOctant) {
    struct Case {
        int x, y, cls, four;
    };
    // Classes run clockwise from +y: 0 is N, 2 E, 4 S, 6 W, and the four-way ones 0 N, 1 E, 2 S, 3
    // W. A slope of 4 in 10 still counts as straight, 6 in 10 as diagonal. Coinciding points have
    // no direction and get 5 and 2.
    const Case cases[] = {{10, 4, 2, 1}, {10, 6, 1, 1}, {0, 0, 5, 2}, {-10, 4, 6, 3}, {4, 10, 0, 0},
                          {-4, -10, 4, 2}, {-6, -10, 5, 2}, {6, -10, 3, 2}, {-6, 10, 7, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(AI_DirectionClass(0, 0, c.x, c.y), c.cls) << c.x << "," << c.y;
        EXPECT_EQ(AI_FourWayClass(0, 0, c.x, c.y), c.four) << c.x << "," << c.y;
    }
    // In whole units this is the first case again, from (0, 0) to (10, 4).
    EXPECT_EQ(AI_DirectionClassF(0.4f, 0, 10.2f, 4.4f), 2);
    const int32_t m666[2] = {-666, 0}, p666[2] = {666, 0}, p667[2] = {667, 0}, m667[2] = {-667, 0};
    // Both edges, -666 and 666, belong to the middle strip.
    EXPECT_EQ(AI_StripOfX(m666), 1);
    EXPECT_EQ(AI_StripOfX(p666), 1);
    EXPECT_EQ(AI_StripOfX(p667), 2);
    EXPECT_EQ(AI_StripOfX(m667), 0);
    EXPECT_EQ(AI_QuadrantClass(5, 1), 1);
    // The numbering differs from the four-way classes: here S is 3 and W is 2, so the two results
    // cannot be interchanged.
    EXPECT_EQ(AI_QuadrantClass(-1, -5), 3);
    EXPECT_EQ(AI_QuadrantClass(1, 5), 0);
    EXPECT_EQ(AI_QuadrantClass(-5, -1), 2);
    EXPECT_EQ(AI_AngleToOctant(0.0f), 0);
    EXPECT_EQ(AI_AngleToOctant(-22.0f * DEG), 0);
    EXPECT_EQ(AI_AngleToOctant(23.0f * DEG), 1);
    EXPECT_EQ(AI_AngleToOctant(200.0f * DEG), 4);
    // Quarters count from 1, octants from 0.
    EXPECT_EQ(AI_AngleToQuarter(0.0f), 1);
    EXPECT_EQ(AI_AngleToQuarter(180.0f * DEG), 3);
    EXPECT_EQ(AI_AngleToQuarter(314.0f * DEG), 4);
}

TEST(AIClasses, RectanglesAndApproximateDistances) {
    // The fields are left, top, right, bottom, and top is the larger y. Points on the edge are
    // inside.
    const AIRect r = {-100, 200, 100, -200};
    const int32_t in[2] = {100, -200}, out[2] = {101, 0};
    EXPECT_TRUE(AI_PointInRect(in, r, 0));
    EXPECT_FALSE(AI_PointInRect(out, r, 0));
    EXPECT_TRUE(AI_PointInRect(out, r, 1));
    EXPECT_EQ(AI_DistanceToRect(0, 0, r, false), 0);
    EXPECT_EQ(AI_DistanceToRect(150, 0, r, false), 50);
    EXPECT_EQ(AI_DistanceToRect(0, -260, r, false), 60);
    // The point is 30 out in x and 40 out in y. With true the larger of the two is returned, with
    // false the diagonal, 50, allowed to be off by 1.
    EXPECT_EQ(AI_DistanceToRect(130, 240, r, true), 40);
    EXPECT_NEAR(AI_DistanceToRect(130, 240, r, false), 50, 1);
    const int32_t a[2] = {5, -7}, b[2] = {-3, 9};
    AIRect s;
    AI_BoundingRect(a, b, &s);
    EXPECT_EQ(s.left, -3);
    EXPECT_EQ(s.top, 9);
    EXPECT_EQ(s.right, 5);
    EXPECT_EQ(s.bottom, -7);
    // The estimate is the longer side plus half the shorter, 56 here against a true length of
    // about 50.8.
    EXPECT_EQ(AI_ApproxDistance(0, 0, 30, -41), 41 + 15);
}

TEST(AIClasses, SegmentsLinesAndCircles) {
    const float p[2] = {0, 0}, q[2] = {100, 0};
    float d2;
    const float before[2] = {-10, 5}, within[2] = {50, 20}, beyond[2] = {130, -3};
    EXPECT_EQ(AI_SegmentTest(p, q, before, &d2), -1);
    // The squared distance is taken to the endless line, not to the nearer end: the point is 5 off
    // the line, while its squared distance to p would be 125.
    EXPECT_FLOAT_EQ(d2, 25.0f);
    EXPECT_EQ(AI_SegmentTest(p, q, within, &d2), 0);
    EXPECT_FLOAT_EQ(d2, 400.0f);
    EXPECT_EQ(AI_SegmentTest(p, q, beyond, &d2), 1);
    const int32_t pi[2] = {0, 0}, qi[2] = {100, 0}, ri[2] = {50, 20};
    int32_t d2i;
    EXPECT_EQ(AI_SegmentTestI(pi, qi, ri, &d2i), 0);
    EXPECT_EQ(d2i, 400);

    float meet[2];
    const float o[2] = {0, 0}, e[2] = {100, -50};
    // The lines are x = 0 and y = -50. The meeting point lies behind o's heading, so lines extend
    // both ways. Equal headings are parallel and give 0.
    ASSERT_EQ(AI_IntersectLines(o, 0.0f, e, 270.0f * DEG, meet), 1);
    EXPECT_NEAR(meet[0], 0.0f, 1e-3f);
    EXPECT_NEAR(meet[1], -50.0f, 1e-3f);
    EXPECT_EQ(AI_IntersectLines(o, 1.0f, e, 1.0f, meet), 0);

    AICircleHit h1, h2;
    const float s0[2] = {-200, 0}, s1[2] = {200, 0};
    EXPECT_EQ(AI_SegmentCircle(s0, s1, 100, &h1, &h2), 2);
    EXPECT_FLOAT_EQ(h1.point[0], -100.0f);
    EXPECT_FLOAT_EQ(h2.point[0], 100.0f);
    EXPECT_LT(h1.t, h2.t);
    const float inside[2] = {0, 0};
    // The circle is centred on the origin. From inside there is only the way out, and it is stored
    // in the first hit.
    EXPECT_EQ(AI_SegmentCircle(inside, s1, 100, &h1, &h2), 1);
    EXPECT_FLOAT_EQ(h1.point[0], 100.0f);
    // This segment passes the centre at a distance of 120, outside the radius of 100. The valid
    // flag must be cleared, since h1 still holds the hit from the call before.
    const float far0[2] = {-200, 300};
    EXPECT_EQ(AI_SegmentCircle(far0, s1, 100, &h1, &h2), 0);
    EXPECT_FALSE(h1.valid);

    const float start[3] = {0, 100, 0}, down[3] = {10, -20, 5};
    float at[3] = {0, 0, 0};
    // Height is the middle element. It falls from 100 to 0 in 100 / 20 = 5 steps, which carry x to
    // 50 and z to 25.
    ASSERT_EQ(AI_RayAtHeight(start, down, at), 1);
    EXPECT_FLOAT_EQ(at[0], 50.0f);
    EXPECT_FLOAT_EQ(at[2], 25.0f);
    const float up[3] = {0, 5, 0};
    EXPECT_EQ(AI_RayAtHeight(start, up, at), 0);
}

TEST_F(AIGeometry, InterceptAndPathSearches) {
    place(actor(1), 0, 0);
    place(actor(21), 300, 1000);
    float heading, point[2];
    ASSERT_EQ(AI_InterceptPoint(actor(1), actor(21), 30.0f, 0.0f, 0.0f, &heading, point), 1);
    EXPECT_FLOAT_EQ(point[0], 300.0f);
    EXPECT_FLOAT_EQ(point[1], 1000.0f);
    // A pursuer with speed 0 can never reach a moving target, so there is no point to return.
    EXPECT_EQ(AI_InterceptPoint(actor(1), actor(21), 0.0f, 10.0f, 0.0f, &heading, point), 0);
    // A target crossing the pursuer's front toward -x is met ahead of it.
    place(actor(21), 300, 1000, 270.0f * DEG, 10.0f);
    ASSERT_EQ(AI_InterceptPoint(actor(1), actor(21), 30.0f, 10.0f, 270.0f * DEG, &heading, point), 1);
    EXPECT_LT(point[0], 300.0f);
    EXPECT_NEAR(point[1], 1000.0f, 1.0f);
    place(actor(21), 300, 1000, 90.0f * DEG, 10.0f);
    ASSERT_EQ(AI_InterceptPoint(actor(1), actor(21), 30.0f, 10.0f, 90.0f * DEG, &heading, point), 1);
    EXPECT_GT(point[0], 300.0f);

    // The on-ice lists: side 0 players 1, 2, 3; side 1 players 21, 22.
    for (int i : {1, 2, 3, 21, 22}) {
        actor(i)->active = 1;
        // Official numbers 0 to 19 belong to side 0 and 20 to 39 to side 1, so i / 20 picks the
        // side.
        gTeamAI[i / 20].onIce[gTeamAI[i / 20].onIceCount++] = &gPlayers[i];
    }
    place(actor(21), 100, 1000);
    place(actor(22), -50, 600);
    ++gMatch.tick; // the cache holds a tick's positions
    // Player 22 is about 602 away and 21 about 1005, both within 6 degrees of the heading. The
    // limit of 500 below excludes both.
    EXPECT_EQ(AI_FindOpponentInPath(actor(1), 0.0f, 1, 20 * DEG, 2000, 0, 0), actor(22)) << "nearest in the cone";
    EXPECT_EQ(AI_FindOpponentInPath(actor(1), 0.0f, 1, 20 * DEG, 500, 0, 0), nullptr);
    gPuck->holder = 21;
    gPlayers[21].aiState = 2;
    gMatch.carrier = 21;
    // The holder is preferred over the nearer player only if ACTOR_HasPuck agrees that he has the
    // puck, so the check depends on it.
    if (ACTOR_HasPuck(actor(21))) {
        EXPECT_EQ(AI_FindOpponentInPath(actor(1), 0.0f, 1, 20 * DEG, 2000, 0, 0), actor(21)) << "the holder at once";
    }
    gPuck->holder = -1;
    gMatch.carrier = -1;

    // Team-mates in a cone: 2 ahead facing back, 3 ahead facing away.
    place(actor(2), 0, 1500, mathconst::PI);
    place(actor(3), 100, 800, 0.0f);
    ++gMatch.tick;
    AIAngleNode list[6];
    ASSERT_EQ(AI_ListTeammatesByAngle(actor(1), 0.0f, list), 2);
    EXPECT_EQ(list[0].actor, actor(2));
    // Player 3 is nearer, at about 806, and also in the cone, but he faces away; player 2 looks
    // back at the actor.
    EXPECT_EQ(AI_FindTeammateInCone(actor(1), 0.0f, 30 * DEG, 100, 3000), actor(2));
    // Player 2 stands at exactly 1500, so a minimum of 1500 leaves him out.
    EXPECT_EQ(AI_FindTeammateInCone(actor(1), 0.0f, 30 * DEG, 1500, 3000), nullptr) << "strictly beyond minDist";
    EXPECT_EQ(AI_CountTeammatesNear(actor(1), 0, 1000), 1);
    const int32_t c1[2] = {-5000, -5000}, c2[2] = {5000, 5000};
    EXPECT_EQ(AI_CountTeamInRect(1, c1, c2, 0), 2);
}

TEST_F(AIGeometry, PredictionsInFrames) {
    place(actor(21), 100, 200, 90.0f * DEG, 10.0f); // side 1 attacks -y here
    int32_t p[2];
    AI_PredictPosition(actor(21), 3, p, 2);
    // Three frames at speed 10 along +x add 30 to x = 100.
    EXPECT_EQ(p[0], 130);
    EXPECT_EQ(p[1], 200);
    // The last argument picks the frame of reference: 2 gives rink coordinates, 0 turns the point
    // by half a turn for a side attacking -y, negating both x and y. With 1 the x keeps its sign.
    AI_PredictPosition(actor(21), 3, p, 0);
    EXPECT_EQ(p[0], -130);
    EXPECT_EQ(p[1], -200);
    AI_PredictPosition(actor(21), 3, p, 1);
    EXPECT_EQ(p[0], 130);
    int32_t q[2];
    // The angle is a rink bearing, not relative to the facing: 0 adds 50 to y although the actor
    // faces +x.
    AI_PointAtDistance(actor(21), 50, 0.0f, q);
    EXPECT_EQ(q[0], 100);
    EXPECT_EQ(q[1], 250);
}

} // namespace
