/*
 * Provides empty bodies for the callers to link against; no state changes.
 */
#include "match/standin/sim.h"

#include "match/records/records.h"

void ACTOR_FreeFaceObjects() {}


void LINE_InitHotkeys() {}
void SFX_ResetMatch() {}
void TRAJ_ProcessTimedMoves() {}
