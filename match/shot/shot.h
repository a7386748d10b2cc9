// Shooting: the shot move table and the animation choice, the shot's kind,
// target kind and spot, the release speed with its dump and clear overrides,
// the speed readout and the user's shot meter. Positions are in the
// shooter's attacking frame (his attacked goal line at +RINK_GOAL_LINE)
// unless a name says world; the caller mirrors y for attack direction 0.
//
// These are the shot's rules as functions of their facts; every random
// draw is made by the caller and handed in, so the order of RAND_Next
// stays with the play that draws it.
#pragma once
#include <cstdint>

// Move table flags.
enum : int {
    SHOTMOVE_JUMP_CONTACT = 1, // start at the frame before the contact frame
    SHOTMOVE_JUMP_RELEASE = 2, // start at the frame before the release frame
    SHOTMOVE_SLAP_HOLD = 8,    // a slap windup that may hold at its top
};
// Shot and pass kinds of the play record.
enum : int { SHOTKIND_WRIST = 1, SHOTKIND_SLAP = 2, SHOTKIND_PASS = 4 };
// Target kinds.
enum : int { SHOTTARGET_GOAL = 1, SHOTTARGET_DUMP = 2, SHOTTARGET_CLEAR = 3 };

constexpr uint32_t SHOT_ANIM(uint32_t bank, uint32_t index) { return bank << 16 | index; }

struct ShotMoveRow {
    int index;
    uint32_t anim; // bank << 16 | index, 0 for none
    int kind;
    int classValue; // handed to the listeners of the shot's event
    int contact;    // the windup's top
    int release;
    float rate;
    int flags;
    int standing;
    float baseSpeed;
    int second;
    const char* name;
};
constexpr int SHOT_MOVE_ROWS = 32;
constexpr int SHOT_DEKE_ROW = 31;
extern const ShotMoveRow kShotMoves[SHOT_MOVE_ROWS];

// The animation choice: rows of the move table by use, columns by the
// direction class of the target from the player less his facing's class.
extern const uint8_t kShotAnimChoice[10][8];
// The choice row for a kind: slap 0/1, wrist near 2/3 (within 960 of the
// attacked net), far 4/5, pass 6/7 without a set target, 8/9 with one; the
// second row of each pair for stick hand 0 (passes without a set target
// have stick hand 0 first).
int SHOT_ChoiceRow(int kind, int stickHand, int distanceToNet, bool passTarget);
// The move table row for a choice row and the two direction classes.
int SHOT_ChooseMove(int choiceRow, int targetClass, int facingClass);

// The kind: a goaltender or a skater in a puck move shoots wrist shots;
// otherwise the slap chance out of 1000 (strength: 0 plain, 1 accurate,
// 2 hard; y the AI position up the ice).
int SHOT_SlapChance(bool flag8, bool flag200, int strength, bool hardShot, int32_t y);
int SHOT_ChooseKindFrom(bool wristOnly, int slapChance, int draw1000);
// 1 in the shot-attempt mode, else 2 (a dump) from the shooter's own side of
// 1412 - 240 up the ice, else 1.
int SHOT_ChooseTargetKind(bool shotAttemptMode, int32_t y);

// Spots: (x, height) on the goal line by code 0..8.
struct ShotSpot {
    int32_t x, height;
};
ShotSpot SHOT_GoalSpotOf(int code);
ShotSpot SHOT_DumpSpotOf(int code);
// The side of the goaltender: -1 when the line from the puck through him
// meets the goal line at x >= 0, +1 below 0, 0 without a goaltender.
int SHOT_GoalieSide(float puckX, float puckY, float goalieX, float goalieY, bool goalie);
// The spot code for the goalie's side and a draw out of 1000 (below 100
// low, below 400 middle, else high).
int SHOT_SpotCode(int goalieSide, int draw1000);
int SHOT_DumpSpotCode(int32_t shooterX);
// A clearing shot's target (x, y) from the shooter's position and a code.
void SHOT_ClearTarget(int32_t shooterX, int32_t shooterY, int code, int32_t boardX, int32_t out[2]);

// Release. A target near the middle (|x| < 288) from a shooter below his
// attacking blue line moves to 480 in front of the goal line.
bool SHOT_PullsInFront(float targetX, float shooterY, float* targetY);
// The speed factor: CPU 0.75 + draw25/100, one-timer 0.6 + draw25/100, a
// user 0.5 + 0.005 x meter power.
float SHOT_CpuFactor(int draw25);
float SHOT_OneTimerSpeedFactor(int draw25);
float SHOT_UserFactor(int meterPower);
// Miles per hour: skating share, power, draw10 - 5, the accurate wrist
// bonus, and the least speed of the kind.
float SHOT_ReleaseMph(float skateDot, float factor, float baseSpeed, int power, int draw10, bool wrist,
                      bool accurate);
int SHOT_MphToUnits(float mph);
// Dump and clear speeds in units per tick (slap: the dump was a slap shot).
int SHOT_DumpSpeed(bool goalie, bool slap, int draw15);
int SHOT_ClearSpeed(float dx, float dy);
// A hard shooter's readout is kept from 90 miles per hour.
bool SHOT_KeepsReadout(float mph);
// The vertical speed of a wrist dump or a clear sent wide (|x| > 384), 0 none.
float SHOT_LiftSpeed(int targetKind, bool wrist, bool goalie, int32_t shooterY, float targetX, bool* tumbles);

// The readout: miles per hour of a speed in units per tick, and its text
// ("%d MPH", or "%d KMH" in metric units).
int SHOT_ReadoutMph(int speed);
void SHOT_FormatReadout(int mph, bool metric, char* out, int size);
// The readout's units: by the language of the settings (the default: miles
// for English, kilometres for the others), or chosen.
enum ShotUnits { SHOT_UNITS_BY_LANGUAGE = -1, SHOT_UNITS_IMPERIAL = 0, SHOT_UNITS_METRIC = 1 };
void SHOT_SetUnits(ShotUnits units);
ShotUnits SHOT_GetUnits();
// Whether the readout is metric under the chosen units and a language
// (0 English, 1 Swedish, 2 German, 3 Finnish, 4 French, 5 Czech).
bool SHOT_MetricUnits(ShotUnits units, int language);

// On target: inside the goal mouth.
bool SHOT_IsOnTarget(float x, float height);

// The meter's powers from the ticks since it began.
int METER_WristPower(int elapsed);
int METER_SlapPower(int elapsed, int windupTicks);
int METER_WindupTicks(bool hardShot);
// A held windup is let go once the frame counter passes 45 (120 for a
// one-timer).
bool SHOT_WindupExpired(int frameCounter, bool oneTimer);
