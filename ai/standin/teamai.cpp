/*
 * Does nothing when called, except that NullHandler hands its key back unchanged.
 */
#include "ai/standin/teamai.h"

#include "match/records/records.h"

void AI_RunBehaviour(Actor*) {}
void AI_WatchFlaggedPlayers(const InputFrame*) {}
void AI_ReleaseRoleData() {}

void TEAM_ResetLineup() {}

int NullHandler(int, int key) {
    return key;
}
