#include "ai/standin/teamai.h"

#include "match/records/records.h"

#include <cmath>

namespace {
int g_updates = 0;
} // namespace

int AI_Distance(const Actor* a, const Actor* b) {
    if (!a || !b || !a->trajectory || !b->trajectory) return 0;
    float dx = a->trajectory->pos[0] - b->trajectory->pos[0];
    float dy = a->trajectory->pos[1] - b->trajectory->pos[1];
    return int(std::sqrt(dx * dx + dy * dy));
}

void AI_RunBehaviour(Actor*) {}
void AI_WatchFlaggedPlayers(const InputFrame*) {}
void AI_ReleaseRoleData() {}

void STEER_Update(Actor*) {}
void STEER_Reset() {}
void TEAM_Update() {
    ++g_updates;
}
void TEAM_UpdateAI() {}
void TEAM_ClearTickFlags() {}
void TEAM_ResetLineup() {
    g_updates = 0;
}
int TEAM_UpdateCount() {
    return g_updates;
}

int NullHandler(int, int key) {
    return key;
}
