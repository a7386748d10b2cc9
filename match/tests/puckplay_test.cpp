/*
 * Checks the puck's play rules one call at a time: each test hands positions, speeds or seeds to a
 * PUCK_ function and compares the answer with a table or a range. Tests that depend on random
 * draws set the seed first, so every run repeats the same numbers. RinkVec literals are in the
 * order x, h, y. Headings are radians, which turn_degrees turns into whole degrees before they are
 * compared.
 */
#include "match/puck/puckplay.h"
#include "match/rand/rand.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kDegree = 3.14159265358979323846f / 180.0f;

// The signed turn from a to b in whole degrees (-180..180).
int turn_degrees(float a, float b) {
    // remainder wraps the difference to half a turn either way, so from 0 to 6.2 radians gives
    // -0.083, or -5 degrees, not 355.
    float d = std::remainder(b - a, 2.0f * 3.14159265358979323846f);
    return int(std::lround(d / kDegree));
}

TEST(PuckPlay, CoverKinds) {
    RinkVec goalie{0, 0, 4200}, hand1{40, 20, 4150}, hand2{-90, 20, 4150};
    // The rows sit on the limits of each reach. Kind 4 allows 72 from the goalie on x and y
    // separately, so (72, 72) off counts and 73 on x alone does not. Around hand2 the limit is 16.
    // Speed 30 or height 12 rules out a cover even right beside the goalie.
    struct Case {
        RinkVec puck;
        float speed;
        int kind;
    } cases[] = {
        {{72, 0, 4128}, 10, 4},  {{73, 0, 4200}, 10, 0},  {{80, 0, 4100}, 10, 0},  {{-100, 5, 4160}, 29, 3},
        {{-107, 5, 4166}, 1, 0}, {{-106, 5, 4166}, 1, 3}, {{10, 0, 4190}, 30, 0},  {{10, 12, 4190}, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PUCK_CoverKind(goalie, hand1, hand2, c.puck, c.speed), c.kind) << c.puck.x << "," << c.puck.y;
    RinkVec farHand{300, 0, 4000};
    // Around the first hand the reach is 8 on each axis: 5 and 8 off is covered, 9 off on x is
    // not.
    EXPECT_EQ(PUCK_CoverKind(goalie, farHand, hand2, {305, 0, 3992}, 1), 2);
    EXPECT_EQ(PUCK_CoverKind(goalie, farHand, hand2, {309, 0, 4000}, 1), 0);
}

TEST(PuckPlay, CatchAndDeflectionDrawFromTheGameGenerator) {
    for (uint32_t seed : {1u, 77u, 123456u, 99999u}) {
        RAND_SetSeed(seed);
        // The draw is taken first and the seed set back, so PUCK_TryCatch meets the same number
        // and its answer can be predicted.
        int draw = RAND_Next(100);
        RAND_SetSeed(seed);
        EXPECT_EQ(PUCK_TryCatch(80, 50), draw < 80);
        EXPECT_EQ(RAND_GetSeed(), [seed] {
            RAND_SetSeed(seed);
            RAND_Next(100);
            return RAND_GetSeed();
        }());
    }
    EXPECT_EQ(PUCK_DeflectionChance(100, 80, true), 300);
    EXPECT_EQ(PUCK_DeflectionChance(100, 80, false), 75);
    // The chance is not clamped at zero; callers can get a negative number.
    EXPECT_EQ(PUCK_DeflectionChance(50, 40, true), -50);
    for (uint32_t seed = 1; seed < 200; ++seed) {
        RAND_SetSeed(seed);
        PuckMotion m;
        m.speed = 100;
        PUCK_DeflectMotion(&m, 1.0f, false);
        EXPECT_GE(m.speed, 50.0f);
        EXPECT_LE(m.speed, 74.0f);
        EXPECT_FLOAT_EQ(m.heading, 1.0f);
        // The call above overwrote the speed, so it must be restored before the second variant.
        // That one scales 50 to 74 by a further 0.85, giving 42.5 to 62.9, and turns the puck by 0
        // to 89 degrees.
        m.speed = 100;
        PUCK_DeflectMotion(&m, 1.0f, true);
        EXPECT_GE(m.speed, 50.0f * 0.85f - 1e-3f);
        EXPECT_LE(m.speed, 74.0f * 0.85f + 1e-3f);
        int turn = turn_degrees(1.0f, m.heading);
        EXPECT_GE(turn, 0);
        EXPECT_LE(turn, 89);
    }
}

TEST(PuckPlay, SaveReboundsFollowTheirKind) {
    struct Case {
        int kind, hand;
        // The spread is added to the direction and not mirrored with it: kind 0 gives 60 plus 0 to
        // 29 for hand 0, but -60 plus 0 to 29 for hand 1.
        int turnLo, turnHi; // facing + direction + spread
        int sLo, sHi, hLo, hHi;
        int detail;
    } cases[] = {
        {0, 0, 60, 89, 15, 24, 50, 149, 3},   {0, 1, -60, -31, 15, 24, 50, 149, 3},
        {1, 1, 45, 89, 10, 24, 0, 99, 17},    {11, 0, -89, -45, 10, 24, 0, 99, 17},
        {2, 0, -30, 29, 10, 19, 50, 50, 0},   {4, 0, -44, 0, 10, 19, 25, 25, 33},
        {7, 0, 0, 44, 10, 19, 25, 25, 33},    {16, 0, -30, 29, 10, 19, 25, 25, 8},
        {9, 0, -30, 29, 10, 19, 25, 25, 1},   {12, 1, 60, 89, 15, 24, 50, 149, 3},
        {14, 0, 30, 59, 10, 19, 50, 50, 1},   {15, 0, -10, 9, 10, 19, 50, 50, 1},
    };
    for (const Case& c : cases) {
        int fives = 0, events = 0;
        for (uint32_t seed = 1; seed <= 400; ++seed) {
            RAND_SetSeed(seed * 7919u);
            // With 100 and 10 coming in, the table's percentages read directly as speed, and as vz
            // after division by 10: 15 to 24 gives speed 15 to 24, 50 to 149 gives vz 5 to 14.9.
            SaveRebound r = PUCK_SaveRebound(c.kind, c.hand, 0.5f, 100, 10, 1.0f);
            int turn = turn_degrees(0.5f, r.heading);
            ASSERT_GE(turn, c.turnLo) << c.kind;
            ASSERT_LE(turn, c.turnHi) << c.kind;
            ASSERT_GE(r.speed, float(c.sLo) - 1e-3f) << c.kind;
            ASSERT_LE(r.speed, float(c.sHi) + 1e-3f) << c.kind;
            ASSERT_GE(r.vz, float(c.hLo) / 10 - 1e-3f) << c.kind;
            ASSERT_LE(r.vz, float(c.hHi) / 10 + 1e-3f) << c.kind;
            if (r.detail == 5) {
                ++fives;
            } else {
                ASSERT_EQ(r.detail, c.detail) << c.kind;
            }
            events += r.event31;
            // Kind 2 raises event31 only together with detail 5; the other kinds listed raise it
            // on every rebound.
            if (c.kind == 2) {
                ASSERT_EQ(r.event31, r.detail == 5);
            }
        }
        EXPECT_NEAR(fives, 100, 40) << c.kind; // 5 in 20
        if (c.kind != 2) {
            EXPECT_EQ(events, 400);
        }
    }
    RAND_SetSeed(5);
    // Even the lowest percentages, 15 of 1000 and 50 of 200, give 150 and 100, so both results
    // show the upper limits of 85 and 50.
    SaveRebound hard = PUCK_SaveRebound(0, 0, 0, 1000, 200, 1.0f);
    EXPECT_EQ(hard.speed, 85.0f);
    EXPECT_EQ(hard.vz, 50.0f);
}

TEST(PuckPlay, HeadingIntoTheNet) {
    struct Case {
        RinkVec pos, vel;
        int side;
        bool into;
    } cases[] = {
        {{0, 0, 3000}, {0, 0, 30}, 1, true},      {{0, 0, 3000}, {0, 0, -30}, 1, false},
        {{0, 0, -3000}, {0, 0, -30}, 0, true},    {{0, 0, 3000}, {0, 0, 30}, 0, false},
        {{0, 0, 3272}, {14.4f, 0, 100}, 1, false}, {{0, 0, 3272}, {14.3f, 0, 100}, 1, true},
        {{0, 100, 3272}, {0, 9.1f, 100}, 1, true}, {{0, 100, 3272}, {0, 9.2f, 100}, 1, false},
        {{0, 0, 3000}, {5, 0, 0}, 1, false},
    };
    // Side 1's net lies at +y and side 0's at -y. From y 3272 at 100 a tick, the 1000 to y 4272
    // takes 10 ticks: x 143 is inside and 144 is wide, height 191 is under and 192 over. A puck
    // with no y speed never counts.
    for (const Case& c : cases) {
        PuckMotion m;
        m.pos = c.pos, m.vel = c.vel;
        EXPECT_EQ(PUCK_IsHeadingIntoNet(m, c.side), c.into) << c.vel.x << " " << c.vel.h << " " << c.vel.y;
    }
}

TEST(PuckPlay, LineReportsOfDumpsAndWideShots) {
    EXPECT_EQ(PUCK_DumpCrossing(-10, 0, 10), 41);
    EXPECT_EQ(PUCK_DumpCrossing(10, -5, -15), 41);
    EXPECT_EQ(PUCK_DumpCrossing(-10, -1, 9), 0);
    // Arriving exactly on the line counts and starting on it does not, so a puck that stops there
    // for a tick is reported once.
    EXPECT_EQ(PUCK_DumpCrossing(4260, 4272, 12), 42);
    EXPECT_EQ(PUCK_DumpCrossing(-4260, -4280, -20), 42);
    EXPECT_EQ(PUCK_DumpCrossing(4272, 4290, 18), 0);
    // Past the goal line, an x beyond 480 either way gives 1, from 241 to 480 gives 0, and 240 or
    // less gives -1, as does a puck that has not reached the line.
    EXPECT_EQ(PUCK_WideShot(4260, 4280, 481, 20), 1);
    EXPECT_EQ(PUCK_WideShot(4260, 4280, -480, 20), 0);
    EXPECT_EQ(PUCK_WideShot(-4260, -4280, 241, -20), 0);
    EXPECT_EQ(PUCK_WideShot(4260, 4280, 240, 20), -1);
    EXPECT_EQ(PUCK_WideShot(4200, 4250, 600, 50), -1);
}

} // namespace
