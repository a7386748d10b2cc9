#include "match/standin/sim.h"

#include "match/records/records.h"

void ACTOR_FreeFaceObjects() {}

void ACTOR_ResetUpdateState() {}

void CLOCK_UpdateScoreboard(int) {}
void LINE_InitHotkeys() {}
void NETTRAJ_Update(Actor* net) {
    if (auto* t = dynamic_cast<NETTRAJ*>(net->trajectory)) t->Slide();
}
void SFX_ResetMatch() {}
void TRAJ_ProcessTimedMoves() {}
void MARKER_Draw(float, const float*, float, int) {}
