// The check and reaction tables and the hit arithmetic.
#include "match/check/check.h"

#include "match/records/records.h"
#include "match/rink/rink.h"

#include <cmath>

// Works out a body check by tables and integer arithmetic, from the choice of the checker's move
// to the target's reaction. Speed and check type are turned into an approach class and a level,
// which with build and direction pick a row and a strength. The hit's power becomes a class, the
// strength is used again when that class is adjusted, and the result leads through a reaction
// class to a row of REACTION_ROWS. Random draws come in as arguments and nothing here is written
// to, so equal inputs give equal results while the rink's board position stays the same.
const int32_t CHECK_ROW_IDS[CHECK_ROW_COUNT] = {
    0x10013, 0x10027, 0x10028, 0x10012, 0x10016, 0x10025, 0x10023, 0x10014, 0x1001F, 0x10022, 0x10021, 0x10019,
    0x1001A, 0x10008, 0x1000A, 0x10009, 0x10005, 0x10017, 0x1001B, 0x1000F, 0x1003D, 0x10032, 0x1000D, 0x10033,
    0x1003E, 0x1003A, 0x1003B, 0x1003C, 0x10042, 0x10010, 0x10039, 0x10036, 0x10037, 0x10038, 0x1000C, 0x1001D,
    0x1001C, 0x1000E, 0x10029, 0x1002A, 0x10007, 0x10006, 0x10030, 0x10031, 0x1002F, 0x10047, 0x10048, 0x10049,
    0x1001E, 0x10018, 0x10015, 0x10026, 0x10024, 0x10011, 0x10020, 0x10004};

namespace {

struct Cell {
    int8_t row, strength;
};
// The empty cell: row -1 tells the caller that no check fits. Directions 4 and 5 hold it
// throughout, and so does all of level 3 for approach 2.
constexpr Cell N = {-1, 0};

// [approach][physical][level][direction class]
constexpr Cell kSelect[3][2][4][8] = {
    {{{{16, 5}, {49, 3}, {5, 6}, N, N, N, {6, 3}, {50, 3}},
      {{3, 3}, {4, 3}, {5, 6}, N, N, N, {6, 6}, {7, 3}},
      {{8, 6}, {51, 6}, {5, 6}, N, N, N, {6, 6}, {52, 6}},
      {{18, 11}, N, N, N, N, N, {12, 11}, {12, 11}}},
     {{{0, 9}, {1, 9}, {5, 8}, N, N, N, {6, 8}, {2, 9}},
      {{53, 3}, {4, 3}, {5, 6}, N, N, N, {6, 6}, {7, 3}},
      {{8, 6}, {9, 6}, {5, 6}, N, N, N, {6, 6}, {10, 6}},
      {{11, 11}, N, N, N, N, N, {12, 11}, {12, 11}}}},
    {{{{16, 5}, {19, 2}, {20, 2}, {21, 2}, N, N, {23, 2}, {22, 2}},
      {{3, 3}, {19, 2}, {20, 2}, {21, 2}, N, N, {23, 2}, {22, 2}},
      {{54, 6}, {24, 6}, {20, 6}, {25, 6}, N, N, {26, 6}, {27, 6}},
      {{28, 11}, {29, 11}, {30, 11}, {31, 11}, N, N, {32, 11}, {33, 11}}},
     {{{37, 2}, {19, 2}, {20, 2}, {38, 2}, N, N, {39, 2}, {22, 2}},
      {{19, 2}, {19, 2}, {20, 2}, {38, 2}, N, N, {23, 2}, {22, 2}},
      {{54, 6}, {24, 6}, {20, 6}, {25, 6}, N, N, {26, 6}, {27, 6}},
      {{28, 11}, {29, 11}, {30, 11}, {31, 11}, N, N, {32, 11}, {33, 11}}}},
    {{{{55, 5}, {42, 2}, {40, 7}, N, N, N, {41, 7}, {44, 2}},
      {{16, 5}, {42, 2}, {43, 2}, N, N, N, {41, 7}, {44, 2}},
      {N, {45, 6}, {46, 6}, N, N, N, N, {47, 6}},
      {N, N, N, N, N, N, N, N}},
     {{{55, 5}, {42, 2}, {40, 7}, N, N, N, {41, 7}, {44, 2}},
      {{16, 5}, {42, 2}, {43, 2}, N, N, N, {41, 7}, {44, 2}},
      {N, {45, 6}, {46, 6}, N, N, N, N, {47, 6}},
      {N, N, N, N, N, N, N, N}}},
};

// Indexed by reaction class, then direction class. Class 4, the board check's, holds just rows
// 26-32, the ones with a board frame in REACTION_ROWS, so the two tables must be changed together.
constexpr int8_t kReactionTable[6][8] = {
    {0, 1, 2, 3, 3, 3, 4, 5},         {6, 7, 8, 9, 9, 9, 10, 11},       {12, 13, 14, 15, 16, 16, 17, 17},
    {18, 19, 20, 21, 22, 23, 24, 25}, {26, 27, 28, 29, 30, 30, 31, 32}, {33, 34, 35, 36, 37, 37, 38, 39},
};

} // namespace

// Rows 0-25 and 33-39 slide, 26-32 ride into the boards to their board frame.
const ReactionRow REACTION_ROWS[REACTION_ROW_COUNT] = {
    {0x80008, 1, 0, -1, 1},   {0x80014, 1, 0, -1, 2},   {0x80009, 1, 0, -1, 3},   {0x80001, 2, 0, -1, 4},
    {0x80007, 1, 0, -1, 5},   {0x80012, 1, 0, -1, 6},   {0x80004, 3, 0, -1, 7},   {0x1002B, 3, 0, -1, 8},
    {0x80003, 3, 0, -1, 9},   {0x80013, 3, 0, -1, 10},  {0x80002, 3, 0, -1, 11},  {0x10034, 3, 0, -1, 12},
    {0x8001C, 0, 0, -1, 13},  {0x8001A, 0, 0, -1, 14},  {0x1002E, 0, 0, -1, 15},  {0x10035, 0, 0, -1, 16},
    {0x80019, 0, 0, -1, 17},  {0x8001B, 0, 0, -1, 18},  {0x80016, 0, 0, -1, 19},  {0x10045, 0, 0, -1, 20},
    {0x8001D, 0, 0, -1, 21},  {0x10046, 0, 0, -1, 22},  {0x80015, 0, 0, -1, 23},  {0x10043, 0, 0, -1, 24},
    {0x80017, 0, 0, -1, 25},  {0x10044, 0, 0, -1, 26},  {0x8000A, 3, 1, 12, 27},  {0x80021, 3, 1, 10, 28},
    {0x8000B, 3, 1, 12, 29},  {0x1002D, 3, 1, 12, 30},  {0x8000C, 3, 1, 6, 31},   {0x1002C, 3, 1, 10, 32},
    {0x8000D, 3, 1, 10, 33},  {0x80018, 3, 0, -1, 34},  {0x10040, 3, 0, -1, 35},  {0x80005, 3, 0, -1, 36},
    {0x10041, 3, 0, -1, 37},  {0x80000, 2, 0, -1, 38},  {0x80006, 1, 0, -1, 39},  {0x1003F, 3, 0, -1, 0},
};

// Entry 0 is a filler so that a row's getUpStage can index the table directly. Stage 2 leads on to
// stage 3; stages 1 and 3 have no next.
const GetUpStage GETUP_STAGES[4] = {
    {0, 0, 0}, {0x80010, 0, 0x8001E}, {0x8000E, 3, 0x80020}, {0x80011, 0, 0x8001F}};

CheckChoice MOVE_SelectCheck(int approach, bool physical, int level, int dirClass) {
    // Out-of-range input gives the default choice, row -1. In range, approach 0, physical, level
    // 3, direction 0 gives row 11 with strength 11.
    if (approach < 0 || approach > 2 || level < 0 || level > 3 || dirClass < 0 || dirClass > 7) return {};
    const Cell c = kSelect[approach][physical ? 1 : 0][level][dirClass];
    return {c.row, c.row < 0 ? 0 : c.strength};
}

int MOVE_ApproachClass(float speed, bool backward) {
    if (speed < 8.0f) return 1;
    return backward ? 2 : 0;
}

int MOVE_CheckLevel(int type, int rating14, int r) {
    if (type == 3) return 0;
    if (type != 1 && type != 2) return 1;
    // Level 3 needs a rating of at least 75. With rating 80, draws 0-59 give level 1, 60-89 level
    // 2 and 90-99 level 3.
    if (rating14 <= 74) return r < 70 ? 1 : 2;
    if (rating14 <= 89) return r < 60 ? 1 : r < 90 ? 2 : 3;
    return r < 40 ? 1 : r < 80 ? 2 : 3;
}

// Ratings 80 against 70, weights 210 against 190, a gap of 30, a draw of 20 and a physical checker
// with type 1 give 10 + 5 + 7 + 5 + 5 = 32, which MOVE_PowerClass makes class 5.
int MOVE_HitPowerValue(const HitPowerInput& in) {
    const int n = int(std::lround(in.velocityGap));
    int bonus = in.checkType == 3 ? 10 : 0;
    if (in.physicalChecker) bonus += 5;
    if (in.physicalTarget) bonus -= 10;
    // Arithmetic shifts: floor toward minus infinity.
    return (in.checkerRating11 - in.targetRating3) + ((in.checkerWeight - in.targetWeight) >> 2) + (n >> 2) +
           in.draw30 - 15 + bonus + int(in.bodyCheckFactor);
}

int MOVE_PowerClass(int checkType, int power, bool physicalChecker) {
    if (checkType == 0) return power <= -25 ? 0 : power <= -15 ? 1 : power <= -5 ? 2 : 3;
    if (checkType == 1 || checkType == 2)
        return power <= -100 ? 0 : power <= 10 ? 2 : power <= 20 ? 3 : power <= 30 ? 4 : 5;
    // Type 3 and any type not handled above start at class 3; only a physical checker with power
    // over 30 reaches 6.
    if (power < 10) return 3;
    if (power <= 20) return 4;
    if (power <= 30) return 5;
    return physicalChecker ? 6 : 5;
}

// The order counts, as each step works on the last one's result: class 4 on a target in a puck
// move becomes 5, and a strength-7 row can then take it to 7.
int MOVE_AdjustPowerClass(int c, bool targetInPuckMove, float targetSpeed, int rowStrength, int quarter) {
    if (targetInPuckMove && c < 6) ++c;
    if (targetSpeed < 15.0f && c < 2) c = 2;
    if (rowStrength == 11 && c > 4) c = 4;
    if ((rowStrength == 7 || rowStrength == 4) && (c == 5 || c == 6) && targetSpeed > 10.0f && quarter != 2) c = 7;
    return c;
}

// Corners count as side boards, since x is tested first.
int MOVE_BoardSide(float x, float y, int margin) {
    const float bx = float(gRink.boardX), by = float(RINK_END_BOARDS);
    if (x < -bx + float(margin)) return 4;
    if (x > bx - float(margin)) return 2;
    if (y < -by + float(margin)) return 3;
    if (y > by - float(margin)) return 1;
    return 0;
}

bool MOVE_IntoBoards(int side, int fourWay) {
    if (side <= 0) return false;
    // Side minus 1 is the 4-way class pointing at that wall; that class and the next one count.
    // Adding 4 is needed because % keeps a negative sign: side 2 with class 0 gives -1, which
    // becomes 3 and fails.
    return (((fourWay - (side - 1)) % 4 + 4) % 4) <= 1;
}

int MOVE_SquareFacing(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    // fmod keeps the sign, so -50 becomes 310 and squares to 270.
    if (d < 0) d += 360.0f;
    if (d < 45.0f || d >= 315.0f) return 0;
    if (d >= 135.0f) return d < 225.0f ? 180 : 270;
    return 90;
}

int MOVE_ReactionClass(int powerClass, bool boardCheck, bool carrier, float targetSpeed) {
    if (boardCheck && powerClass != 0) return 4;
    // Tested before the class 0 exit, so a slow carrier reacts even to a hit of class 0.
    if (carrier && targetSpeed < 8.0f) return 5;
    if (powerClass == 0) return -1;
    if (targetSpeed < 8.0f && powerClass >= 4) return 5;
    if (powerClass == 1 || powerClass == 2) return carrier ? 3 : 2;
    if (powerClass == 3 || powerClass == 4) return 1;
    if (powerClass >= 5 && powerClass <= 7) return 0;
    return -1;
}

int MOVE_ReactionRow(int reactionClass, int dirClass, bool mirrored) {
    if (reactionClass < 0 || reactionClass > 5) return -1;
    // Mirroring swaps 0 with 7, 1 with 6 and so on: class 1, direction 2 gives row 8, mirrored row
    // 9.
    const int d = mirrored ? 7 - (dirClass & 7) : (dirClass & 7);
    return kReactionTable[reactionClass][d];
}

bool MOVE_ReactionHitsBoards(const Actor* actor) {
    const ActionState* s = actor ? actor->actionState : nullptr;
    if (!s || s->phase != 8 || s->row >= REACTION_ROW_COUNT) return false;
    return REACTION_ROWS[s->row].boardFrame >= 0;
}

bool MOVE_RatingDuelValue(int ratingA, int percentA, int ratingB, int percentB, int draw100) {
    // Each share is cut to a whole number before subtracting. Equal shares win on draws up to 50;
    // 80 at 100 percent against 70 at 50 wins up to 95.
    return ratingA * percentA / 100 - ratingB * percentB / 100 - draw100 + 50 >= 0;
}
