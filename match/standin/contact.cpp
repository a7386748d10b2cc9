#include "match/standin/contact.h"

#include "match/records/records.h"

namespace {
ContactHookLog g_log;
int index_of(const MatchPlayer* p) {
    return p ? p->index : -1;
}
} // namespace

const ContactHookLog& CONTACT_HookLog() {
    return g_log;
}
void CONTACT_ResetHookLog() {
    g_log = ContactHookLog{};
}

bool FIGHT_CheckHit(MatchPlayer* checker, MatchPlayer* target, int power) {
    ++g_log.fightChecks;
    g_log.lastChecker = index_of(checker), g_log.lastTarget = index_of(target), g_log.lastPower = power;
    return false;
}

void PENALTY_RateHit(MatchPlayer* checker, MatchPlayer* target, int power, int checkType, bool fromBehind) {
    ++g_log.penaltyRatings;
    g_log.lastChecker = index_of(checker), g_log.lastTarget = index_of(target), g_log.lastPower = power;
    g_log.lastCheckType = checkType;
    g_log.fromBehind += fromBehind ? 1 : 0;
}

void INJURY_CheckHit(MatchPlayer* target, int power) {
    ++g_log.injuryChecks;
    g_log.lastTarget = index_of(target), g_log.lastPower = power;
}

int INJURY_Level(const MatchPlayer*) {
    return 0;
}
