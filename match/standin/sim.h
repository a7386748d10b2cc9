// Stand-ins of the match simulation's per-actor and per-tick pieces that the
// match runner, the simulation tick and the state reset call, until their
// pieces are built: the users' control, the puck and the
// nets, collisions, lines, momentum, the bench and the
// end-of-match statistics. Each keeps its contract and decides nothing yet.
#pragma once
#include "match/rink/geom.h"

#include "match/actorinit/actorinit.h"
#include "match/bench/bench.h"
#include "match/line/line.h"
#include "match/fight/fight.h"
#include "match/user/control.h"
#include "match/user/user.h"

struct Actor;

void ACTOR_FreeFaceObjects();
void ACTOR_ResetUpdateState();

void CLOCK_UpdateScoreboard(int flag);
void LINE_InitHotkeys();
void NETTRAJ_Update(Actor* net);
void SFX_ResetMatch();
void TRAJ_ProcessTimedMoves();
void MARKER_Draw(float yaw, const float* position, float size, int colour);
