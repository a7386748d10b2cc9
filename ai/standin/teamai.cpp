#include "ai/standin/teamai.h"

#include "match/records/records.h"

#include <cmath>

int AI_Distance(const Actor* a, const Actor* b) {
    if (!a || !b || !a->trajectory || !b->trajectory) return 0;
    float dx = a->trajectory->X() - b->trajectory->X();
    float dy = a->trajectory->Y() - b->trajectory->Y();
    return int(std::sqrt(dx * dx + dy * dy));
}

void AI_WatchFlaggedPlayers(const InputFrame*) {}

void STEER_Update(Actor*) {}
void STEER_Reset() {}
void TEAM_ResetLineup() {}

int NullHandler(int, int key) {
    return key;
}
