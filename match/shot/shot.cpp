/*
 * Holds the shot tables and the arithmetic that takes a shot from choice to readout. A kind and
 * stick hand pick a choice row, which with the direction classes yields a move row; the
 * goaltender's side and a draw yield a spot code, which the spot tables turn into a position.
 * Speed is worked out in miles per hour, converted to units per tick and converted back for
 * display. The chosen readout units are the only state kept here; everything else depends on its
 * arguments.
 */
#include "match/shot/shot.h"

#include "match/rink/rink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// clang-format off
const ShotMoveRow kShotMoves[SHOT_MOVE_ROWS] = {
    { 0, SHOT_ANIM(22, 179), 2, 2,  9, 14, 0.65f, 8, 1, 180, 80, "ss_stand"},
    { 1, SHOT_ANIM(22, 174), 2, 2,  9, 17, 0.65f, 8, 1, 180, 75, "ss_f"},
    { 2, SHOT_ANIM(22, 175), 2, 2,  8, 14, 0.65f, 8, 1, 180, 70, "ss_left"},
    { 3, SHOT_ANIM(22, 177), 2, 2,  9, 17, 0.65f, 8, 1, 180, 70, "ss_left"},
    { 4, SHOT_ANIM(22, 176), 2, 2, 11, 18, 0.65f, 8, 1, 130, 40, "ss_right"},
    { 5, SHOT_ANIM(22, 178), 2, 3,  3,  7, 0.65f, 0, 1, 130, 40, "ss_right"},
    { 6, SHOT_ANIM(22, 172), 2, 2, 10, 13, 1.0f,  8, 0, 160, 25, "180shot"},
    { 7, SHOT_ANIM(22,  54), 2, 2,  4, 12, 0.65f, 0, 0, 120, 30, "180shot2"},
    { 8, SHOT_ANIM(22, 173), 2, 2,  8, 13, 1.0f,  8, 0, 160, 25, "180shot3"},
    { 9, SHOT_ANIM(22, 188), 1, 1,  8, 13, 1.0f,  2, 0, 140, 95, "wristsho"},
    {10, SHOT_ANIM(22, 182), 1, 1,  8, 13, 1.0f,  2, 0, 140, 95, "wristsho"},
    {11, SHOT_ANIM(22, 183), 1, 1,  5,  9, 1.0f,  2, 0, 140, 95, "wristsho"},
    {12, SHOT_ANIM(22, 185), 1, 1,  8, 10, 1.0f,  2, 0, 140, 95, "wristsho"},
    {13, SHOT_ANIM(22, 184), 1, 1, 15, 18, 1.0f,  2, 0, 140, 95, "wristsho"},
    {14, SHOT_ANIM(22, 186), 1, 3,  6,  9, 1.0f,  2, 0, 120, 30, "ws_bkh"},
    {15, SHOT_ANIM(22, 187), 1, 1,  4,  6, 1.0f,  2, 0, 140, 90, "roofpukb"},
    {16, SHOT_ANIM(22,  53), 1, 3,  5,  9, 1.0f,  2, 0, 120, 30, "180shot"},
    {17, SHOT_ANIM(22, 173), 1, 2, 10, 14, 1.0f,  0, 0, 140, 25, "180shot2"},
    {18, SHOT_ANIM(22,  51), 4, 4,  4,  7, 1.0f,  2, 0, 0, 0, "pfh_sw"},
    {19, SHOT_ANIM(22,  50), 4, 4,  3,  7, 1.0f,  2, 0, 0, 0, "pfh_fwd"},
    {20, SHOT_ANIM(22,  52), 4, 3,  7, 10, 1.0f,  2, 0, 0, 0, "pbkh_sw"},
    {21, SHOT_ANIM(22,  54), 4, 4,  5,  9, 1.0f,  2, 0, 0, 0, "ptrick"},
    {22, SHOT_ANIM(22,  53), 4, 3,  3,  8, 1.0f,  2, 0, 0, 0, "pbkwrd"},
    {23, SHOT_ANIM(22,   1), 4, 4,  4,  7, 1.0f,  2, 0, 0, 0, "sauce_45l"},
    {24, SHOT_ANIM(22,   2), 4, 4,  6, 10, 1.0f,  2, 0, 0, 0, "sauce_45r"},
    {25, SHOT_ANIM(22,   3), 4, 4,  4,  7, 1.0f,  2, 0, 0, 0, "sauce_90l"},
    {26, SHOT_ANIM(22,   4), 4, 4,  6,  9, 1.0f,  2, 0, 0, 0, "sauce_90r"},
    {27, SHOT_ANIM(22,   5), 4, 4,  5, 11, 1.0f,  2, 0, 0, 0, "sauce_f"},
    {28, SHOT_ANIM(13,   2), 4, 4,  0,  5, 1.0f,  0, 0, 0, 0, "forhpass"},
    {29, SHOT_ANIM(13,   3), 4, 4,  0,  5, 0.1f,  0, 0, 0, 0, "sweep_l"},
    {30, SHOT_ANIM(13,   4), 4, 4,  0,  5, 0.1f,  0, 0, 0, 0, "sweep_r"},
    {31, 0,                  1, 1,  0,  0, 0.0f,  0, 0, 150, 90, "dekeshot"},
};

// Entries are row numbers of kShotMoves, so reordering that table breaks this one. Within each
// pair of rows, column c of one equals column 8 - c of the other, a left-right mirror. Rows 0, 6,
// 7, 9, 15 and 28 to 31 do not appear and cannot be reached through this choice.
const uint8_t kShotAnimChoice[10][8] = {
    { 1,  4,  5,  8,  8,  8,  3,  2},
    { 1,  2,  3,  8,  8,  8,  5,  4},
    {10, 13, 14, 16, 16, 16, 12, 11},
    {10, 11, 12, 16, 16, 16, 14, 13},
    {10, 13, 14, 17, 17, 17, 12, 11},
    {10, 11, 12, 17, 17, 17, 14, 13},
    {19, 18, 18, 22, 21, 22, 20, 20},
    {19, 20, 20, 22, 21, 22, 18, 18},
    {27, 23, 25, 22, 22, 22, 26, 24},
    {27, 24, 26, 22, 22, 22, 25, 23},
};
// clang-format on

namespace {

// Codes run around the edge from the top middle, through positive x, down and back up through
// negative x, with 8 in the centre. kDumpSpots keeps the same layout, and SHOT_SpotCode and
// SHOT_ClearTarget rely on it.
constexpr ShotSpot kGoalSpots[9] = {{0, 152},   {104, 152},  {104, 96},   {104, 24}, {0, 24},
                                    {-104, 24}, {-104, 96},  {-104, 152}, {0, 96}};
constexpr ShotSpot kDumpSpots[9] = {{0, 288},   {1920, 288},  {1920, 144},  {1920, 0}, {0, 0},
                                    {-1920, 0}, {-1920, 144}, {-1920, 288}, {0, 144}};

} // namespace

int SHOT_ChoiceRow(int kind, int stickHand, int distanceToNet, bool passTarget) {
    const int second = stickHand == 0 ? 1 : 0;
    switch (kind) {
    case SHOTKIND_SLAP: return 0 + second;
    case SHOTKIND_WRIST: return (distanceToNet >= 961 ? 4 : 2) + second;
    // Both pass pairs put stick hand 0 first, the reverse of the shots: a pass with a set target
    // and stick hand 0 takes row 8.
    default: return (passTarget ? 8 : 6) + (stickHand == 0 ? 0 : 1);
    }
}

int SHOT_ChooseMove(int choiceRow, int targetClass, int facingClass) {
    // The second modulo is needed because % keeps the sign in C++: target class 1 less facing
    // class 3 is -2, which becomes column 6. With choice row 2 that gives move 12.
    const int column = ((targetClass - facingClass) % 8 + 8) % 8;
    return kShotAnimChoice[std::clamp(choiceRow, 0, 9)][column];
}

int SHOT_SlapChance(bool flag8, bool flag200, int strength, bool hardShot, int32_t y) {
    if (flag8) return 100;
    if (flag200) return strength == 1 ? 100 : strength == 2 ? 900 : 500;
    // Grows with the distance from the goal line: 300 there and 1000 at the blue line, where a
    // draw below 1000 is sure to be a slap shot. A hard shot adds 250 more, so it reaches
    // certainty closer in.
    return (RINK_GOAL_LINE - y) * 700 / (RINK_GOAL_LINE - RINK_BLUE_LINE) + (hardShot ? 550 : 300);
}

int SHOT_ChooseKindFrom(bool wristOnly, int slapChance, int draw1000) {
    if (wristOnly) return SHOTKIND_WRIST;
    return draw1000 < slapChance ? SHOTKIND_SLAP : SHOTKIND_WRIST;
}

int SHOT_ChooseTargetKind(bool shotAttemptMode, int32_t y) {
    if (shotAttemptMode) return SHOTTARGET_GOAL;
    return y <= RINK_BLUE_LINE - 240 ? SHOTTARGET_DUMP : SHOTTARGET_GOAL;
}

// A code outside 0 to 8, such as -1 for none, falls back to spot 0, the top middle.
ShotSpot SHOT_GoalSpotOf(int code) { return kGoalSpots[code >= 0 && code < 9 ? code : 0]; }

ShotSpot SHOT_DumpSpotOf(int code) { return kDumpSpots[code >= 0 && code < 9 ? code : 0]; }

int SHOT_GoalieSide(float puckX, float puckY, float goalieX, float goalieY, bool goalie) {
    if (!goalie) return 0;
    float x = goalieX;
    const float dy = goalieY - puckY;
    // A goalie level with the puck gives no line toward the goal: his own x.
    if (std::fabs(dy) > 1e-3f) x = puckX + (goalieX - puckX) * (static_cast<float>(RINK_GOAL_LINE) - puckY) / dy;
    return x >= 0 ? -1 : 1;
}

int SHOT_SpotCode(int goalieSide, int draw1000) {
    // Columns follow the side -1, 0, 1, so -1 leads to the spots at x -104, away from the
    // goaltender. A draw of 250 with side -1 gives code 6, the spot (-104, 96).
    static constexpr int kCodes[3][3] = {{5, 4, 3}, {6, 8, 2}, {7, 0, 1}}; // low, middle, high
    const int band = draw1000 < 100 ? 0 : draw1000 < 400 ? 1 : 2;
    return kCodes[band][std::clamp(goalieSide, -1, 1) + 1];
}

// Sends the dump down the shooter's own side at middle height; x 0 counts as the negative side.
int SHOT_DumpSpotCode(int32_t shooterX) { return shooterX > 0 ? 2 : 6; }

void SHOT_ClearTarget(int32_t shooterX, int32_t shooterY, int code, int32_t boardX, int32_t out[2]) {
    // Tested from the shooter's own end upward, so the first match sets a target further up the
    // ice than he stands. Reordering the tests would let a later, wider one win.
    if (shooterY < -RINK_GOAL_LINE) out[1] = -RINK_GOAL_LINE;
    else if (shooterY < -RINK_BLUE_LINE - 240) out[1] = 240 - RINK_BLUE_LINE;
    else if (shooterY < -240) out[1] = 240;
    else out[1] = RINK_GOAL_LINE;
    if (code >= 5 && code <= 7) out[0] = -boardX;
    else if (code >= 1 && code <= 3) out[0] = boardX;
    else out[0] = shooterX < 1 ? -boardX : boardX;
}

// targetY is written only when the result is true; otherwise the caller's value stands.
bool SHOT_PullsInFront(float targetX, float shooterY, float* targetY) {
    if (std::fabs(targetX) >= 288 || shooterY >= RINK_BLUE_LINE) return false;
    *targetY = static_cast<float>(RINK_GOAL_LINE - 480);
    return true;
}

// With a draw of 0 to 24 this runs from 0.75 to 0.99, and the one-timer's from 0.6 to 0.84. A
// user's meter of 0 to 100 gives 0.5 to 1.0.
float SHOT_CpuFactor(int draw25) { return 0.75f + static_cast<float>(draw25) * 0.01f; }
float SHOT_OneTimerSpeedFactor(int draw25) { return 0.6f + static_cast<float>(draw25) * 0.01f; }
float SHOT_UserFactor(int meterPower) { return 0.5f + 0.005f * static_cast<float>(meterPower); }

float SHOT_ReleaseMph(float skateDot, float factor, float baseSpeed, int power, int draw10, bool wrist,
                      bool accurate) {
    // Skating 1, factor 1, base 180, power 90 and a draw of 5 give 15 + 90 + 0 = 105. The minimum
    // is applied last, so neither a weak shooter nor a low draw goes below it.
    float v = 15.0f * skateDot + factor * baseSpeed * static_cast<float>(power) / 180.0f +
              static_cast<float>(draw10 - 5);
    if (wrist && accurate) v += 5.0f;
    return std::max(v, wrist ? 30.0f : 50.0f);
}

int SHOT_MphToUnits(float mph) { return static_cast<int>(std::lround(mph * 2.35f)); }

int SHOT_DumpSpeed(bool goalie, bool slap, int draw15) {
    if (goalie) return 75;
    return draw15 + (slap ? 145 : 110);
}

int SHOT_ClearSpeed(float dx, float dy) {
    // A tenth of the summed distances, so a clear of 500 by 400 leaves at 90 and one of 1200 or
    // more in total at 120.
    const float v = (std::fabs(dx) + std::fabs(dy)) * 0.1f;
    return static_cast<int>(std::min(v, 120.0f));
}

bool SHOT_KeepsReadout(float mph) { return mph >= 90.0f; }

float SHOT_LiftSpeed(int targetKind, bool wrist, bool goalie, int32_t shooterY, float targetX, bool* tumbles) {
    *tumbles = false;
    if (std::fabs(targetX) <= 384) return 0;
    if (targetKind == SHOTTARGET_DUMP && wrist) {
        *tumbles = true;
        if (goalie) return 30;
        return shooterY < 1 ? 65.0f : 45.0f;
    }
    if (targetKind == SHOTTARGET_CLEAR) return targetX >= 0 ? 40.0f : 30.0f;
    return 0;
}

// Close to the inverse of SHOT_MphToUnits, but truncated: 100 mph is 235 units, which reads back
// as 100. The product is taken in 64 bits because it passes the 32-bit range for speeds above
// 19884.
int SHOT_ReadoutMph(int speed) { return static_cast<int>(int64_t{speed} * 108000 / 253440); }

void SHOT_FormatReadout(int mph, bool metric, char* out, int size) {
    // Converts by 1.6 in whole numbers, so 100 mph shows as 160 KMH. The text is cut to fit size.
    if (metric) std::snprintf(out, static_cast<size_t>(size), "%d KMH", mph * 160 / 100);
    else std::snprintf(out, static_cast<size_t>(size), "%d MPH", mph);
}

namespace {
// Shared by the whole program. SHOT_FormatReadout does not read it; the caller passes it through
// SHOT_MetricUnits first.
ShotUnits g_units = SHOT_UNITS_BY_LANGUAGE;
} // namespace

void SHOT_SetUnits(ShotUnits units) { g_units = units; }
ShotUnits SHOT_GetUnits() { return g_units; }

bool SHOT_MetricUnits(ShotUnits units, int language) {
    if (units == SHOT_UNITS_BY_LANGUAGE) return language != 0;
    return units == SHOT_UNITS_METRIC;
}

// The bounds are strict, so x of 144 or a height of 192 is off target, while a puck along the ice
// at height 0 counts.
bool SHOT_IsOnTarget(float x, float height) { return std::fabs(x) < 144 && height >= 0 && height < 192; }

// Full after 14 ticks; 7 ticks give 50.
int METER_WristPower(int elapsed) { return std::min(elapsed * 100 / 14, 100); }

int METER_SlapPower(int elapsed, int windupTicks) {
    // A windup of 0 ticks counts as full power, which also avoids the division. With 17 ticks the
    // power is 88 at tick 15 and 94 at tick 16, where SHOT_MissValue starts to double the miss;
    // with 11 ticks only the full charge passes 90.
    return windupTicks > 0 ? std::min(elapsed * 100 / windupTicks, 100) : 100;
}

int METER_WindupTicks(bool hardShot) { return hardShot ? 11 : 17; }

bool SHOT_WindupExpired(int frameCounter, bool oneTimer) { return frameCounter > (oneTimer ? 120 : 45); }
