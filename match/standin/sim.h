// Stand-ins of the match simulation's per-actor and per-tick pieces that the
// match runner, the simulation tick and the state reset call, until their
// pieces are built: the users' control, the puck and the
// nets, collisions, fights, lines, momentum, the bench, saves and the
// end-of-match statistics. Each keeps its contract and decides nothing yet.
#pragma once
#include "match/rink/geom.h"

#include "match/actorinit/actorinit.h"

struct Actor;

void ACTOR_LoadFaces();
void ACTOR_FreeFaceObjects();
void ACTOR_ResetUpdateState();

void CLOCK_UpdateScoreboard(int flag);
bool FIGHT_IsActive();
void FIGHT_Update();
void FIGHT_Reset();
// The fight's phase (0 none; 3 the fighters placed, squaring up) and its
// two fighters (player indices); the stand-in runs no fight, and tests set
// what it answers.
int FIGHT_GetPhase();
bool FIGHT_GetFighters(int* a, int* b);
void FIGHT_StandInSet(int phase, int a, int b);
void LINE_InitHotkeys();
void LINE_RecoverEnergy();
void MOMENTUM_Reset();
void MOMENTUM_Update();
void NETTRAJ_Update(Actor* net);
void SFX_ResetMatch();
void SNAPSHOT_ReadSaveGame(const char* path);
void SNAPSHOT_Clear();
void STATS_EndOfMatch();
int STATS_EndOfMatchCount();
void TRAJ_ProcessTimedMoves();
void USER_UpdateControl();
void USER_AssignSkaters();
void USER_UpdateSkaterControl();
// The human-control step; an actor no user controls has its control words
// cleared instead.
void USER_ControlActor(Actor* actor);
void USER_EndTick();
void USER_ResetRecords();
void BENCH_Reset();
void MARKER_Draw(float yaw, const float* position, float size, int colour);
