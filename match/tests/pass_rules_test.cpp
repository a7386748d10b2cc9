// Passing's rules: heading error, lob, lead, clamps, flight ticks, the
// goaltender's guard of his mouth and the missed-pass countdown.
#include "match/pass/passrules.h"
#include "match/rink/rink.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Half a turn in radians. The lead test passes it as the puck's direction to mean straight against
// a receiver whose facing is 0.
constexpr float kPi = 3.14159265358979323846f;

TEST(PassRules, HeadingErrorLobAndSpeeds) {
    // These values fit the second argument minus half of (100 - first): 60 leaves a span of 40, so
    // 0 gives -20 and 39 gives 19, while 100 leaves no error.
    EXPECT_EQ(PASS_HeadingError(100, 0), 0);
    EXPECT_EQ(PASS_HeadingError(60, 0), -20);
    EXPECT_EQ(PASS_HeadingError(60, 39), 19);

    // Each step starts on its threshold: 479 still gets 0.3, and 480 already gets 0.5.
    EXPECT_FLOAT_EQ(PASS_LobSlowdown(479), 0.3f);
    EXPECT_FLOAT_EQ(PASS_LobSlowdown(480), 0.5f);
    EXPECT_FLOAT_EQ(PASS_LobSlowdown(960), 0.8f);
    // A true first argument is enough by itself. Otherwise the third must be true as well, and
    // even then 0 and 3 in the middle are refused.
    EXPECT_TRUE(PASS_WantsLob(true, 0, false));
    EXPECT_TRUE(PASS_WantsLob(false, 2, true));
    EXPECT_FALSE(PASS_WantsLob(false, 3, true));
    EXPECT_FALSE(PASS_WantsLob(false, 0, true));
    EXPECT_FALSE(PASS_WantsLob(false, 1, false));
    EXPECT_FLOAT_EQ(PASS_ReceiverSpeedScale(RINK_BLUE_LINE), 1.0f);
    EXPECT_FLOAT_EQ(PASS_ReceiverSpeedScale(RINK_BLUE_LINE + 1), 0.75f);

    EXPECT_FLOAT_EQ(PASS_LobVerticalSpeed(11, 2.0f, 100, 1), 10.0f);
    EXPECT_FLOAT_EQ(PASS_LobVerticalSpeed(11, 2.0f, 50, 2), 5.0f);
    EXPECT_FLOAT_EQ(PASS_LobVerticalSpeed(200, 2.0f, 100, 1), 35.0f);
    EXPECT_FLOAT_EQ(PASS_LobVerticalSpeed(0, 2.0f, 100, 1), 0.0f); // never a negative lob
}

TEST(PassRules, FlightTicksNeverZero) {
    // The quotient is rounded to nearest, with a floor of 1: 97 / 65 is about 1.49 and gives 1,
    // while 10 / 65 would round to 0 and is raised. Zero speed also gives 1.
    EXPECT_EQ(PASS_FlightTicks(650, 65), 10);
    EXPECT_EQ(PASS_FlightTicks(97, 65), 1);
    EXPECT_EQ(PASS_FlightTicks(10, 65), 1);  // nearer than half a tick
    EXPECT_EQ(PASS_FlightTicks(0, 65), 1);
    EXPECT_EQ(PASS_FlightTicks(100, 0), 1);
}

TEST(PassRules, LeadOnTheReceiver) {
    const float at[2] = {0, 0};
    float out[2];
    // Facing +y, the puck coming along his facing: turned -45 degrees.
    PASS_LeadTarget(at, 0, 0.2f, 1, out);
    EXPECT_NEAR(out[0], -144 * std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(out[1], 144 * std::sqrt(0.5f), 1e-3f);
    // Only the fourth argument changes here, and it flips the side of the turn: x goes from about
    // -101.8 to +101.8.
    PASS_LeadTarget(at, 0, 0.2f, 0, out);
    EXPECT_NEAR(out[0], 144 * std::sqrt(0.5f), 1e-3f);
    // The puck against his facing: +45.
    PASS_LeadTarget(at, 0, kPi, 1, out);
    EXPECT_NEAR(out[0], 144 * std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(out[1], 144 * std::sqrt(0.5f), 1e-3f);
}

TEST(PassRules, ClampsInsideAndOnside) {
    const float boardX = 2016, endY = RINK_END_BOARDS;
    struct Row {
        float x, y, puckY;
        uint32_t rules;
        float wantX, wantY;
        bool moved;
    } rows[] = {
        {3000, 0, 0, 0, boardX - 240, 0, true},
        {0, 9000, 2000, 0, 0, endY - 240, true},
        {0, 3000, 0, 0x200, 0, RINK_BLUE_LINE - 96, true},           // offside: 96 short
        {0, 3000, RINK_BLUE_LINE, 0x200, 0, RINK_BLUE_LINE - 96, true},
        {0, 3000, 0, 0, 0, 3000, false},                             // without the rule
        {0, 800, -2000, 0x800, 0, -96, true},                        // two-line
        {0, 800, -1000, 0x800, 0, 800, false},
        {0, 1000, 2000, 0x200, 0, RINK_BLUE_LINE + 480, true},       // kept in the zone
    };
    for (const Row& r : rows) {
        // The clamp works in place, so each row needs a fresh copy. An x of 3000 becomes 2016 -
        // 240 = 1776; a row that expects no move must keep its target unchanged.
        float t[2] = {r.x, r.y};
        EXPECT_EQ(PASS_ClampTarget(t, r.puckY, r.rules, boardX, endY), r.moved) << r.x << " " << r.y;
        EXPECT_FLOAT_EQ(t[0], r.wantX);
        EXPECT_FLOAT_EQ(t[1], r.wantY) << r.x << " " << r.y << " " << r.puckY;
    }
}

TEST(PassRules, GoalieGuardsHisMouth) {
    const float goalY = -RINK_GOAL_LINE;
    float out[2];
    const float p[2] = {-200, -4000};
    const float across[2] = {1, -1}; // crosses at x = 72
    // The goal line is 272 beyond the puck, so x = -200 + 272 = 72. He is sent to the +192 side
    // although the puck started on the negative side.
    ASSERT_TRUE(PASS_GuardOwnMouth(p, across, goalY, out));
    EXPECT_EQ(out[0], 192);
    EXPECT_EQ(out[1], goalY);
    const float left[2] = {-0.1f, -1}; // crosses at -227: wide
    EXPECT_FALSE(PASS_GuardOwnMouth(p, left, goalY, out));
    const float p2[2] = {100, -4000};
    const float back[2] = {-0.5f, -1}; // crosses at -36
    ASSERT_TRUE(PASS_GuardOwnMouth(p2, back, goalY, out));
    EXPECT_EQ(out[0], -192);
    const float away[2] = {0, 1};
    // Heading up the rink, the puck never reaches this goal line, so there is nothing to guard.
    EXPECT_FALSE(PASS_GuardOwnMouth(p2, away, goalY, out));
}

TEST(PassRules, MissedPassCountdown) {
    PassFlight f{3, 0};
    EXPECT_FALSE(PASS_FlightStep(&f, 60, 0));
    EXPECT_EQ(f.ticksToArrival, 2);
    EXPECT_EQ(f.ticksSinceRelease, 1);
    // Slower than 25: missed at once.
    PassFlight slow{3, 0};
    EXPECT_TRUE(PASS_FlightStep(&slow, 24.9f, 0));
    // Moving away: below 0 and missed once below -5.
    PassFlight away{2, 0};
    int missedAt = 0;
    for (int t = 1; t <= 20 && !missedAt; ++t)
        if (PASS_FlightStep(&away, 60, 4)) missedAt = t;
    // One per step from 2 would only reach -4 after six steps. Ending at -6 fits a drop to -1 on
    // the first step and one less on each step after.
    EXPECT_EQ(missedAt, 6);
    EXPECT_EQ(away.ticksToArrival, -6);
    // Classes 2 and 6 are not away.
    PassFlight side{0, 0};
    for (int t = 0; t < 10; ++t) EXPECT_FALSE(PASS_FlightStep(&side, 60, t % 2 ? 2 : 6));
}

} // namespace
