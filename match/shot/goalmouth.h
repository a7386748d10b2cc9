// The shot at the goal mouth in play: the natural miss, the save decision
// and the point on the goal line each released shot at goal is sent to,
// the spot search over the goaltender reach tables, the goaltender's
// intercept of the shot's path, his confidence, and the two reach tables
// read at match set-up.
#pragma once
#include "match/shot/reach.h"
#include "match/shot/resolve.h"

#include <cstdint>

struct Actor;

// 0: a goaltender covering the puck (state 3), 1: every other state.
extern ReachTable gReachTables[2];
// The files, in the animation archive.
constexpr const char* REACH_FILE_NAMES[2] = {"reach3.tbl", "reach.tbl"};
// Reads both tables (match set-up); a missing or bad file is reported,
// names itself, and leaves that table empty (no spot is ever found in it).
bool SHOT_LoadReachTables();
void SHOT_FreeReachTables();

// The per-side shot-type counters: one-timers, near shots, far shots.
extern int32_t gShotTypeCounters[2][3];

Actor* SHOT_DefendingGoalie(const Actor* shooter);
void SHOT_ResetGoalieAim(Actor* goalie);
int SHOT_GetGoalieAim(const Actor* goalie);
// Set when the last shot at him was to score.
bool SHOT_GoalieBeaten(const Actor* goalie);
int SHOT_GetGoalieConfidence(const Actor* goalie);

bool SHOT_MissesNet();
bool SHOT_DecideSave(Actor* goalie);
// True when the line from the goaltender through the puck reaches the
// attacked goal line within 24 of x.
bool SHOT_GoalieCovers(float x, const Actor* goalie);
// Where the path from the puck (x, height, y) toward the spot crosses the
// line through the goaltender square to his facing: the lateral offset
// there (negative to his left facing out), the puck's height, the ticks to
// get there and the point (x, y).
void SHOT_GoalieIntercept(const Actor* goalie, const float puck[3], float speed, const float spot[3], float* lateral,
                          float* height, int* ticks, float point[2]);
// The spot search of the current shot over a zone; true with target set
// when a spot was taken (the goaltender is handed its save).
bool SHOT_FindSaveSpot(const ShotZone& zone, bool saved, float target[3], bool skipMiddle);
// The decision and the final point (world x, height, y) of the current shot.
void SHOT_Resolve(Actor* goalie, float target[3], float speed, bool fineAim);
void SHOT_ResetGoalMouth();

// What the last resolution decided, and what the goaltender was told.
enum { RESOLVE_NONE, RESOLVE_MISS, RESOLVE_SAVE, RESOLVE_GOAL };
enum { TOLD_NOTHING, TOLD_COVER, TOLD_SLIDE_LEFT, TOLD_SLIDE_RIGHT };
struct ShotResolution {
    int outcome;
    bool forced, foundSpot;
    uint32_t saveMove;
    int reachTicks, arrivalTicks;
    int told, coverTicks;
    float target[3];
};
const ShotResolution& SHOT_LastResolution();
