#include "match/standin/sim.h"

#include "match/records/records.h"

namespace {
int g_endOfMatch = 0;
} // namespace

void ACTOR_LoadFaces() {}
void ACTOR_FreeFaceObjects() {}

void ACTOR_ResetUpdateState() {}

void CLOCK_UpdateScoreboard(int) {}
void LINE_InitHotkeys() {}
void MOMENTUM_Reset() {}
void MOMENTUM_Update() {}
void NETTRAJ_Update(Actor* net) {
    if (auto* t = dynamic_cast<NETTRAJ*>(net->trajectory)) t->Slide();
}
void SFX_ResetMatch() {}
void STATS_EndOfMatch() {
    ++g_endOfMatch;
}
int STATS_EndOfMatchCount() {
    return g_endOfMatch;
}
void TRAJ_ProcessTimedMoves() {}
void MARKER_Draw(float, const float*, float, int) {}
