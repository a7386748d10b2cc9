// Reception and one-timer planning as functions of their facts.
#include "ai/reception/reception.h"
#include "match/rink/rink.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kDeg = 3.14159265358979323846f / 180.0f;

// A still receiver at the origin facing +y, stick hand 1; the puck comes
// straight at the blade point of row 1, column 1 (blade 134.5 at 55.6
// degrees, contact frame 5) and reaches it at tick `arrive`, passing
// `offset` to the side of it.
ReceptionFacts facts(int arrive, float offset, float speed = 40) {
    ReceptionFacts f{};
    f.stickHand = 1;
    const float a = 55.6f * kDeg;
    const float B[2] = {134.5f * std::sin(a), 134.5f * std::cos(a)};
    const float out[2] = {std::sin(a), std::cos(a)};
    const float side[2] = {std::cos(a), -std::sin(a)};
    const float start = speed * float(arrive);
    f.puckPos[0] = B[0] + out[0] * start + side[0] * offset;
    f.puckPos[1] = B[1] + out[1] * start + side[1] * offset;
    f.puckVel[0] = -out[0] * speed;
    f.puckVel[1] = -out[1] * speed;
    return f;
}

TEST(Reception, ClassifyRowsColumnsAndMirror) {
    const float r[2] = {0, 0};
    int row = -1, col = -1;
    // Ahead and coming at him.
    const float ahead[2] = {10, 500};
    ASSERT_TRUE(RECEIVE_ClassifyFrom(0, r, ahead, 180 * kDeg, false, &row, &col));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 1);
    ASSERT_TRUE(RECEIVE_ClassifyFrom(0, r, ahead, 180 * kDeg, true, &row, &col));
    EXPECT_EQ(row, 7);
    EXPECT_EQ(col, 1);
    // Passing on either side.
    ASSERT_TRUE(RECEIVE_ClassifyFrom(0, r, ahead, 90 * kDeg, false, &row, &col));
    EXPECT_EQ(col, 2);
    ASSERT_TRUE(RECEIVE_ClassifyFrom(0, r, ahead, 270 * kDeg, false, &row, &col));
    EXPECT_EQ(col, 0);
    // Moving away: nothing.
    EXPECT_FALSE(RECEIVE_ClassifyFrom(0, r, ahead, 0, false, &row, &col));
    // Behind him, to his right.
    const float behind[2] = {-100, -300};
    ASSERT_TRUE(RECEIVE_ClassifyFrom(0, r, behind, 10 * kDeg, false, &row, &col));
    EXPECT_EQ(row, 4);
    EXPECT_EQ(RECEIVE_Normalise(-0.5f * kDeg) > 359 * kDeg, true);
    EXPECT_EQ(RECEIVE_Normalise(-720 * kDeg), 0.0f);
}

TEST(Reception, PlanStartsOnlyAtTheContactFrame) {
    ReceptionPlan p = RECEIVE_PlanFrom(facts(5, 0));
    EXPECT_EQ(p.tick, 5);
    EXPECT_NEAR(p.miss, 0, 0.05f);
    EXPECT_EQ(p.anim, 22u << 16 | 14);
    EXPECT_EQ(p.contact, 5);
    EXPECT_TRUE(RECEIVE_StartsNow(p));
    EXPECT_NEAR(p.spot[0], 0, 0.05f);
    EXPECT_NEAR(p.spot[1], 0, 0.05f);

    // Arriving at tick 7: planned, but he skates on and plans again.
    p = RECEIVE_PlanFrom(facts(7, 0));
    EXPECT_EQ(p.tick, 7);
    EXPECT_NE(p.anim, 0u);
    EXPECT_FALSE(RECEIVE_StartsNow(p));
}

TEST(Reception, MissThresholdAndPuckMovingAway) {
    // Over pucks passing wider and wider: an animation is recorded exactly
    // when the best miss is below 133, and both cases occur.
    int recorded = 0, left = 0;
    for (float offset = 60; offset <= 400; offset += 0.5f) {
        const ReceptionPlan w = RECEIVE_PlanFrom(facts(5, offset, 10));
        EXPECT_EQ(w.anim != 0, w.miss < RECEIVE_THRESHOLD) << offset << " " << w.miss;
        if (w.anim == 0) {
            EXPECT_FALSE(RECEIVE_StartsNow(w));
        }
        (w.anim ? recorded : left) += 1;
    }
    EXPECT_GT(recorded, 0);
    EXPECT_GT(left, 0);

    ReceptionFacts away = facts(5, 0);
    away.puckVel[0] = -away.puckVel[0];
    away.puckVel[1] = -away.puckVel[1];
    const ReceptionPlan p = RECEIVE_PlanFrom(away);
    EXPECT_EQ(p.tick, 0);
    EXPECT_EQ(p.miss, 9999.0f);
    EXPECT_EQ(p.anim, 0u);
}

TEST(OneTimer, NetOctantWristOnlyAndSlapLine) {
    EXPECT_EQ(ONETIMER_NetOctant(0, 0, false), 0);
    EXPECT_EQ(ONETIMER_NetOctant(0, 100 * kDeg, false), 5); // -100 folds to 260
    EXPECT_EQ(ONETIMER_NetOctant(0, 100 * kDeg, true), 2);
    EXPECT_EQ(ONETIMER_NetOctant(-1000 * kDeg, 0, false), 1); // 80 after folding
    for (int o : {2, 3, 4})
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_TRUE(ONETIMER_WristOnly(o, r, c));
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_FALSE(ONETIMER_WristOnly(0, r, c));
            EXPECT_FALSE(ONETIMER_WristOnly(7, r, c));
        }
    EXPECT_TRUE(ONETIMER_WristOnly(5, 0, 1));
    EXPECT_FALSE(ONETIMER_WristOnly(5, 0, 2));
    EXPECT_TRUE(ONETIMER_WristOnly(5, 7, 2));
    EXPECT_TRUE(ONETIMER_WristOnly(6, 6, 2));
    EXPECT_FALSE(ONETIMER_WristOnly(6, 6, 1));
    EXPECT_TRUE(ONETIMER_WristOnly(1, 1, 0));
    EXPECT_FALSE(ONETIMER_WristOnly(1, 1, 1));

    EXPECT_EQ(ONETIMER_SlapLine(19), RINK_GOAL_LINE);
    EXPECT_EQ(ONETIMER_SlapLine(20), RINK_GOAL_LINE);
    EXPECT_EQ(ONETIMER_SlapLine(75), RINK_BLUE_LINE);
    EXPECT_EQ(ONETIMER_SlapLine(76), RINK_BLUE_LINE);
    EXPECT_EQ(ONETIMER_SlapLine(47), RINK_GOAL_LINE + (RINK_BLUE_LINE - RINK_GOAL_LINE) * 27 / 55);
}

TEST(OneTimer, FindEntryStepsAndEnds) {
    static OneTimerEntry table[192] = {};
    EXPECT_EQ(ONETIMER_FindEntry(table, 3, 4, 1), -1); // empty: the search ends
    table[0 * 24 + 5 * 3 + 0].anim = 1;
    table[7 * 24 + 0 * 3 + 0].anim = 1;
    EXPECT_EQ(ONETIMER_FindEntry(table, 0, 4, 0), 15); // row 4 steps into row 5
    EXPECT_EQ(ONETIMER_FindEntry(table, 0, 5, 0), 15);
    EXPECT_EQ(ONETIMER_FindEntry(table, 1, 0, 0), 7 * 24); // on to octant 7
    EXPECT_EQ(ONETIMER_FindEntry(table, 7, 0, 1), 15);     // wraps to octant 0
}

} // namespace
