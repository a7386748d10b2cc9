// Shooting's rules as functions of their facts: the move and choice tables,
// kind, target and spot choice, release speeds, the readout and the meter.
#include "match/rink/rink.h"
#include "match/shot/play.h"
#include "match/shot/shot.h"
#include "shell/settings/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Shot, MoveTableAndAnimationChoice) {
    for (int i = 0; i < SHOT_MOVE_ROWS; ++i) {
        const ShotMoveRow& r = kShotMoves[i];
        EXPECT_EQ(r.index, i);
        EXPECT_EQ(r.standing, i <= 5 ? 1 : 0) << i;
        if (i == SHOT_DEKE_ROW) continue;
        EXPECT_LT(r.contact, r.release) << i;
        EXPECT_EQ(r.kind == SHOTKIND_PASS, i >= 18) << i;
    }
    EXPECT_EQ(kShotMoves[SHOT_DEKE_ROW].anim, 0u);
    EXPECT_EQ(kShotMoves[28].anim, SHOT_ANIM(13, 2));

    // Every choice names a row of its own use: shots of their kind, passes
    // the pass rows.
    for (int row = 0; row < 10; ++row)
        for (int c = 0; c < 8; ++c) {
            const int kind = kShotMoves[kShotAnimChoice[row][c]].kind;
            EXPECT_EQ(kind, row < 2 ? SHOTKIND_SLAP : row < 6 ? SHOTKIND_WRIST : SHOTKIND_PASS) << row << " " << c;
        }

    EXPECT_EQ(SHOT_ChoiceRow(SHOTKIND_SLAP, 1, 0, false), 0);
    EXPECT_EQ(SHOT_ChoiceRow(SHOTKIND_SLAP, 0, 0, false), 1);
    EXPECT_EQ(SHOT_ChoiceRow(SHOTKIND_WRIST, 1, 960, false), 2);
    EXPECT_EQ(SHOT_ChoiceRow(SHOTKIND_WRIST, 0, 961, false), 5);
    EXPECT_EQ(SHOT_ChoiceRow(SHOTKIND_PASS, 0, 0, false), 6);
    EXPECT_EQ(SHOT_ChoiceRow(SHOTKIND_PASS, 1, 0, true), 9);
    // The column is the target's class less the facing's, wrapped.
    EXPECT_EQ(SHOT_ChooseMove(0, 3, 3), 1);
    EXPECT_EQ(SHOT_ChooseMove(0, 0, 1), 2);
    EXPECT_EQ(SHOT_ChooseMove(2, 5, 1), 16);
}

TEST(Shot, KindAndTargetKind) {
    EXPECT_EQ(SHOT_SlapChance(true, true, 2, true, 0), 100);
    EXPECT_EQ(SHOT_SlapChance(false, true, 1, false, 0), 100);
    EXPECT_EQ(SHOT_SlapChance(false, true, 2, true, 0), 900);
    EXPECT_EQ(SHOT_SlapChance(false, true, 0, false, 0), 500);
    EXPECT_EQ(SHOT_SlapChance(false, false, 0, false, RINK_GOAL_LINE), 300);
    EXPECT_EQ(SHOT_SlapChance(false, false, 0, true, RINK_BLUE_LINE), 1250);
    EXPECT_EQ(SHOT_ChooseKindFrom(true, 1000, 0), SHOTKIND_WRIST);
    EXPECT_EQ(SHOT_ChooseKindFrom(false, 300, 299), SHOTKIND_SLAP);
    EXPECT_EQ(SHOT_ChooseKindFrom(false, 300, 300), SHOTKIND_WRIST);

    EXPECT_EQ(SHOT_ChooseTargetKind(false, RINK_BLUE_LINE - 240), SHOTTARGET_DUMP);
    EXPECT_EQ(SHOT_ChooseTargetKind(false, RINK_BLUE_LINE - 239), SHOTTARGET_GOAL);
    EXPECT_EQ(SHOT_ChooseTargetKind(true, -4000), SHOTTARGET_GOAL);
}

TEST(Shot, SpotsByGoalieSideAndHeightBand) {
    // The goalie left of the puck's line shoots right, and the reverse.
    EXPECT_EQ(SHOT_GoalieSide(0, 3000, -20, 4200, true), 1);
    EXPECT_EQ(SHOT_GoalieSide(0, 3000, 20, 4200, true), -1);
    EXPECT_EQ(SHOT_GoalieSide(500, 3000, 480, 4200, true), -1); // the line still meets at x >= 0
    EXPECT_EQ(SHOT_GoalieSide(0, 3000, 0, 4200, false), 0);

    struct Row {
        int side, draw, code;
    } rows[] = {{-1, 0, 5},   {0, 99, 4},   {1, 50, 3},   {-1, 100, 6}, {0, 399, 8},
                {1, 200, 2},  {-1, 400, 7}, {0, 999, 0},  {1, 700, 1}};
    for (const Row& r : rows) EXPECT_EQ(SHOT_SpotCode(r.side, r.draw), r.code) << r.side << " " << r.draw;
    // High spots are high, low ones low, and a code points to the open side.
    EXPECT_EQ(SHOT_GoalSpotOf(7).x, -104);
    EXPECT_EQ(SHOT_GoalSpotOf(7).height, 152);
    EXPECT_EQ(SHOT_GoalSpotOf(3).height, 24);
    EXPECT_TRUE(SHOT_IsOnTarget(float(SHOT_GoalSpotOf(1).x), float(SHOT_GoalSpotOf(1).height)));

    EXPECT_EQ(SHOT_DumpSpotCode(1), 2);
    EXPECT_EQ(SHOT_DumpSpotCode(0), 6);
    EXPECT_EQ(SHOT_DumpSpotOf(2).x, 1920);
    EXPECT_EQ(SHOT_DumpSpotOf(6).x, -1920);

    int32_t t[2];
    SHOT_ClearTarget(-300, -3000, 0, 2016, t);
    EXPECT_EQ(t[0], -2016);
    EXPECT_EQ(t[1], 240 - RINK_BLUE_LINE);
    SHOT_ClearTarget(300, -1000, 6, 2016, t);
    EXPECT_EQ(t[0], -2016);
    EXPECT_EQ(t[1], 240);
    SHOT_ClearTarget(-300, 0, 2, 2016, t);
    EXPECT_EQ(t[0], 2016);
    EXPECT_EQ(t[1], RINK_GOAL_LINE);
}

TEST(Shot, OnTargetIsTheGoalMouth) {
    EXPECT_TRUE(SHOT_IsOnTarget(0, 0));
    EXPECT_TRUE(SHOT_IsOnTarget(-143.9f, 191.9f));
    EXPECT_FALSE(SHOT_IsOnTarget(144, 10));
    EXPECT_FALSE(SHOT_IsOnTarget(0, 192));
    EXPECT_FALSE(SHOT_IsOnTarget(0, -1));
}

TEST(Shot, ReleaseSpeeds) {
    // A weak CPU shooter skating away: the least speed of each kind.
    EXPECT_FLOAT_EQ(SHOT_ReleaseMph(-1, SHOT_CpuFactor(0), 140, 50, 0, true, false), 30);
    EXPECT_FLOAT_EQ(SHOT_ReleaseMph(-1, SHOT_CpuFactor(0), 120, 50, 0, false, false), 50);
    // A hard shooter's full slap: 15 + 0.99 x 180 x 100 / 180 + 9 - 5.
    EXPECT_NEAR(SHOT_ReleaseMph(1, SHOT_CpuFactor(24), 180, 100, 9, false, false), 118.0f, 1e-3f);
    // The accurate wrist bonus.
    EXPECT_NEAR(SHOT_ReleaseMph(0, SHOT_UserFactor(100), 140, 90, 5, true, true), 75.0f, 1e-3f);
    EXPECT_NEAR(SHOT_OneTimerSpeedFactor(10), 0.7f, 1e-6f);
    EXPECT_EQ(SHOT_MphToUnits(100), 235);

    EXPECT_EQ(SHOT_DumpSpeed(false, false, 0), 110);
    EXPECT_EQ(SHOT_DumpSpeed(false, false, 14), 124);
    EXPECT_EQ(SHOT_DumpSpeed(false, true, 0), 145);
    EXPECT_EQ(SHOT_DumpSpeed(true, true, 14), 75);
    EXPECT_EQ(SHOT_ClearSpeed(300, -400), 70);
    EXPECT_EQ(SHOT_ClearSpeed(2000, 5000), 120);

    bool tumbles = false;
    EXPECT_EQ(SHOT_LiftSpeed(SHOTTARGET_DUMP, true, false, 0, 1920, &tumbles), 65);
    EXPECT_TRUE(tumbles);
    EXPECT_EQ(SHOT_LiftSpeed(SHOTTARGET_DUMP, true, false, 1, -1920, &tumbles), 45);
    EXPECT_EQ(SHOT_LiftSpeed(SHOTTARGET_DUMP, true, true, 0, 1920, &tumbles), 30);
    EXPECT_EQ(SHOT_LiftSpeed(SHOTTARGET_DUMP, false, false, 0, 1920, &tumbles), 0);
    EXPECT_EQ(SHOT_LiftSpeed(SHOTTARGET_CLEAR, true, false, 0, 2016, &tumbles), 40);
    EXPECT_FALSE(tumbles);
    EXPECT_EQ(SHOT_LiftSpeed(SHOTTARGET_CLEAR, true, false, 0, -2016, &tumbles), 30);
    EXPECT_EQ(SHOT_LiftSpeed(SHOTTARGET_CLEAR, true, false, 0, 384, &tumbles), 0);

    // From behind the blue line a middle shot flies to 480 in front of the
    // goal line; a wide one or one from inside the zone keeps its target.
    float y = RINK_GOAL_LINE;
    EXPECT_TRUE(SHOT_PullsInFront(0, RINK_BLUE_LINE - 1, &y));
    EXPECT_EQ(y, RINK_GOAL_LINE - 480);
    y = RINK_GOAL_LINE;
    EXPECT_FALSE(SHOT_PullsInFront(288, 0, &y));
    EXPECT_FALSE(SHOT_PullsInFront(0, RINK_BLUE_LINE, &y));
    EXPECT_EQ(y, RINK_GOAL_LINE);
}

TEST(Shot, ReadoutAndMeter) {
    EXPECT_FALSE(SHOT_KeepsReadout(89.9f));
    EXPECT_TRUE(SHOT_KeepsReadout(90));
    EXPECT_EQ(SHOT_ReadoutMph(SHOT_MphToUnits(100)), 100);
    char text[16];
    SHOT_FormatReadout(100, true, text, sizeof text);
    EXPECT_EQ(std::string(text), "160 KMH");
    SHOT_FormatReadout(97, false, text, sizeof text);
    EXPECT_EQ(std::string(text), "97 MPH");
    // The readout a shot sets, by the units chosen and the language.
    struct Case {
        ShotUnits units;
        int language;
        const char* text;
    } cases[] = {
        {SHOT_UNITS_BY_LANGUAGE, 0, "100 MPH"}, {SHOT_UNITS_BY_LANGUAGE, 1, "160 KMH"},
        {SHOT_UNITS_BY_LANGUAGE, 4, "160 KMH"}, {SHOT_UNITS_IMPERIAL, 3, "100 MPH"},
        {SHOT_UNITS_METRIC, 0, "160 KMH"},      {SHOT_UNITS_METRIC, 5, "160 KMH"},
    };
    const int language = gGameSettings.language;
    for (const Case& c : cases) {
        SHOT_SetUnits(c.units);
        gGameSettings.language = c.language;
        SHOT_SetSpeedReadout(nullptr, SHOT_MphToUnits(100));
        EXPECT_EQ(std::string(gShotMeter.text), c.text) << c.units << " " << c.language;
    }
    EXPECT_EQ(SHOT_GetUnits(), SHOT_UNITS_METRIC);
    SHOT_SetUnits(SHOT_UNITS_BY_LANGUAGE);
    gGameSettings.language = language;

    EXPECT_EQ(METER_WristPower(7), 50);
    EXPECT_EQ(METER_WristPower(30), 100);
    EXPECT_EQ(METER_WindupTicks(true), 11);
    EXPECT_EQ(METER_WindupTicks(false), 17);
    EXPECT_EQ(METER_SlapPower(11, 11), 100);
    EXPECT_EQ(METER_SlapPower(5, 17), 29);
    EXPECT_FALSE(SHOT_WindupExpired(45, false));
    EXPECT_TRUE(SHOT_WindupExpired(46, false));
    EXPECT_FALSE(SHOT_WindupExpired(120, true));
    EXPECT_TRUE(SHOT_WindupExpired(121, true));
}

} // namespace
