#include "match/standin/sim.h"

#include "match/records/records.h"

#include <cmath>

namespace {
int g_endOfMatch = 0;
} // namespace

void ACTOR_LoadFaces() {}
void ACTOR_FreeFaceObjects() {}

void ACTOR_ResetUpdateState() {}

void CLOCK_UpdateScoreboard(int) {}
void COLLIDE_Skaters() {}
bool FIGHT_IsActive() {
    return false;
}
void FIGHT_Update() {}
void FIGHT_Reset() {}
void LINE_InitHotkeys() {}
void LINE_RecoverEnergy() {}
void MOMENTUM_Reset() {}
void MOMENTUM_Update() {}
void NETTRAJ_Update(Actor*) {}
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

bool HULL_HitSegment(const Actor* player, const RinkVec& from, const RinkVec& to, float radius, RinkVec* contact,
                     RinkVec* normal) {
    if (!player || !player->trajectory) return false;
    const float cx = player->trajectory->X(), cy = player->trajectory->Y();
    const float reach = player->bodyRadius + radius;
    const float fx = from.x - cx, fy = from.y - cy;
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float a = dx * dx + dy * dy, b = 2.0f * (fx * dx + fy * dy), c = fx * fx + fy * fy - reach * reach;
    float t;
    if (c <= 0.0f) {
        t = 0.0f; // the step starts against the hull
    } else {
        const float disc = b * b - 4.0f * a * c;
        if (a <= 0.0f || disc < 0.0f) return false;
        t = (-b - std::sqrt(disc)) / (2.0f * a);
        if (t < 0.0f || t >= 1.0f) return false;
    }
    RinkVec at = from + (to - from) * t;
    if (at.h < 0.0f) at.h = 0.0f;
    RinkVec n{at.x - cx, 0.0f, at.y - cy};
    *normal = n.Unit();
    if (normal->x == 0.0f && normal->y == 0.0f) *normal = RinkVec{0.0f, 0.0f, 1.0f};
    *contact = at;
    return true;
}
