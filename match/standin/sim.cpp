#include "match/standin/sim.h"

#include "match/records/records.h"

namespace {
int g_endOfMatch = 0;
int g_fightPhase = 0, g_fighters[2] = {-1, -1};
} // namespace

void ACTOR_LoadFaces() {}
void ACTOR_FreeFaceObjects() {}

void ACTOR_ResetUpdateState() {}

void CLOCK_UpdateScoreboard(int) {}
bool FIGHT_IsActive() {
    return false;
}
void FIGHT_Update() {}
void FIGHT_Reset() {}
int FIGHT_GetPhase() {
    return g_fightPhase;
}
bool FIGHT_GetFighters(int* a, int* b) {
    if (g_fighters[0] < 0 || g_fighters[1] < 0) return false;
    if (a) *a = g_fighters[0];
    if (b) *b = g_fighters[1];
    return true;
}
void FIGHT_StandInSet(int phase, int a, int b) {
    g_fightPhase = phase;
    g_fighters[0] = a, g_fighters[1] = b;
}
void LINE_InitHotkeys() {}
void LINE_RecoverEnergy() {}
void MOMENTUM_Reset() {}
void MOMENTUM_Update() {}
void NETTRAJ_Update(Actor* net) {
    if (auto* t = dynamic_cast<NETTRAJ*>(net->trajectory)) t->Slide();
}
void SFX_ResetMatch() {}
void SNAPSHOT_ReadSaveGame(const char*) {}
void SNAPSHOT_Clear() {}
void STATS_EndOfMatch() {
    ++g_endOfMatch;
}
int STATS_EndOfMatchCount() {
    return g_endOfMatch;
}
void TRAJ_ProcessTimedMoves() {}
void USER_UpdateControl() {}
void USER_AssignSkaters() {}
void USER_UpdateSkaterControl() {}
void USER_ControlActor(Actor*) {}
void USER_EndTick() {}
void USER_ResetRecords() {}
void BENCH_Reset() {}
void MARKER_Draw(float, const float*, float, int) {}
