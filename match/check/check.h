// Body checks: the check rows and the table that picks one for the
// approach, the checker's build, the level and the direction to the target;
// the outcome of a hit by ratings, weights and speed; the hit-reaction rows
// and the get-up stages. The tables and the arithmetic are plain functions
// so that each cell can be read back; the draws are made by the caller and
// handed in.
#pragma once
#include <cstdint>

struct Actor;

constexpr int CHECK_ROW_COUNT = 56;
constexpr int CHECK_WINDOW_START = 5, CHECK_WINDOW_END = 25;
// The animation id of each check row (bank 0x01).
extern const int32_t CHECK_ROW_IDS[CHECK_ROW_COUNT];

struct CheckChoice {
    int row = -1; // -1: no check
    int strength = 0;
};
// approach 0 fast forward, 1 slow (below 8), 2 fast backward; physical: the
// checker plays the body; level 0-3; dirClass 0-7 of the target seen from
// the checker (already mirrored for a mirror-handed checker).
CheckChoice MOVE_SelectCheck(int approach, bool physical, int level, int dirClass);
// The approach class of a checker's speed and skating direction.
int MOVE_ApproachClass(float speed, bool backward);
// The level of a check type: types 1 and 2 by rating 14 and a draw r in 0-99;
// type 3 level 0; others 1.
int MOVE_CheckLevel(int type, int rating14, int r);

// The power of a hit. velocityGap: the length of the difference of the two
// velocities; draw30: a draw in 0-29.
struct HitPowerInput {
    int checkerRating11 = 75, targetRating3 = 75;
    int checkerWeight = 0, targetWeight = 0;
    float velocityGap = 0;
    int draw30 = 15;
    int checkType = 1;
    bool physicalChecker = false, physicalTarget = false;
    float bodyCheckFactor = 0;
};
int MOVE_HitPowerValue(const HitPowerInput& in);
// The outcome class of a power for a check type (before the adjustments).
int MOVE_PowerClass(int checkType, int power, bool physicalChecker);
// The adjustments: a target in a puck move one class up (at most 6), a
// target slower than 15 at least class 2, a strength-11 row at most 4; for
// rows of strength 7 and 4 classes 5 and 6 become 7 for a target faster than
// 10 not hit from behind (quarter class 2).
int MOVE_AdjustPowerClass(int powerClass, bool targetInPuckMove, float targetSpeed, int rowStrength, int quarter);

// The wall the actor is within margin of: 4 the -x board, 2 the +x board, 3
// the -y end, 1 the +y end, 0 none (the x tests first).
int MOVE_BoardSide(float x, float y, int margin);
// Whether a hit from the 4-way class c (0 toward +y, 1 +x, 2 -y, 3 -x) drives
// a target at board side s into the boards.
bool MOVE_IntoBoards(int side, int fourWay);
// The facing square to the boards: 0, 90, 180 or 270 degrees.
int MOVE_SquareFacing(float degrees);

// Hit reactions.
constexpr int REACTION_ROW_COUNT = 40;
struct ReactionRow {
    int32_t id;
    int getUpStage; // 0 none, 1-3
    int mover;      // 0 slide, 1 boards
    int boardFrame; // -1 none
    int next;
};
extern const ReactionRow REACTION_ROWS[REACTION_ROW_COUNT];
// The reaction class (0-5) of a power class: -1 none. boardCheck: the hit
// drives the target into the boards.
int MOVE_ReactionClass(int powerClass, bool boardCheck, bool carrier, float targetSpeed);
// The reaction row of a class and the checker's direction class seen from
// the target (mirrored for a mirror-handed target).
int MOVE_ReactionRow(int reactionClass, int dirClass, bool mirrored);

struct GetUpStage {
    int32_t id;
    int next;
    int32_t injuredId;
};
// Stages 1-3.
extern const GetUpStage GETUP_STAGES[4];

// While the actor plays a hit reaction whose row has a board frame.
bool MOVE_ReactionHitsBoards(const Actor* actor);
// (p percent of a's rating) - (q percent of b's) - draw100 + 50 >= 0: a wins.
bool MOVE_RatingDuelValue(int ratingA, int percentA, int ratingB, int percentB, int draw100);
