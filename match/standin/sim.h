// What the match runner and the state reset call that no piece of the match
// defines yet: the faces the actors load (the arena's characters keep
// them), the line-select hot keys (no key table names them), the match's
// sound-effect state and the timed trajectory moves (the match keeps none).
// The header also gathers the match headers those callers reach through it.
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

void LINE_InitHotkeys();
void SFX_ResetMatch();
void TRAJ_ProcessTimedMoves();
