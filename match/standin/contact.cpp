/*
 * Turns a hit into a fight check, an infraction for the referee and an injury roll. An injury is
 * remembered with its victim and tick, so the injury check must run before the penalty rating of
 * the same hit for the infraction to carry it. Each check logs its arguments first, so hits that
 * lead to nothing are counted too.
 */
#include "match/standin/contact.h"

#include "ai/dist/dist.h"
#include "match/check/check.h"
#include "match/fight/fight.h"
#include "match/injury/injury.h"
#include "match/penalty/penalty.h"
#include "match/records/records.h"
#include "match/state/state.h"

#include <algorithm>
#include <cmath>

namespace {
ContactHookLog g_log;
// The last injury a hit caused: its victim and tick (the infraction of the
// same hit carries it).
int g_injuredTarget = -1, g_injuryPower = 0;
uint32_t g_injuryTick = 0;

int index_of(const MatchPlayer* p) {
    return p ? p->index : -1;
}
Actor* actor_of(MatchPlayer* p) {
    return p && p->index < 40 ? PLAYER_Actor(p) : nullptr;
}
// A hit's power at which a fight may start.
constexpr int FIGHT_POWER = 20;
// Near the boards: a hard hit there is boarding.
constexpr int BOARD_MARGIN = 120;

// Order decides the kind: a stick check is 1 wherever it happens, then severity 5 or more near the
// boards is 8, and only then does the check type choose. A type 0 hit of severity 5 gives 8 by the
// boards, 5 elsewhere.
int kind_of(int checkType, int severity, const Actor* target) {
    if (checkType == 7) return 1;
    if (severity >= 5 && target && target->trajectory &&
        MOVE_BoardSide(target->trajectory->X(), target->trajectory->Y(), BOARD_MARGIN) != 0)
        return 8;
    switch (checkType) {
    case 0: return 5;
    case 3: return 6;
    default: return 3;
    }
}
} // namespace

const ContactHookLog& CONTACT_HookLog() {
    return g_log;
}
void CONTACT_ResetHookLog() {
    g_log = ContactHookLog{};
    // Clearing the victim is enough: the power and tick count only once the victim matches.
    g_injuredTarget = -1;
}

bool FIGHT_CheckHit(MatchPlayer* checker, MatchPlayer* target, int power) {
    ++g_log.fightChecks;
    g_log.lastChecker = index_of(checker), g_log.lastTarget = index_of(target), g_log.lastPower = power;
    if (power < FIGHT_POWER) return false;
    return FIGHT_TryStart(actor_of(checker), actor_of(target)) != 0;
}

void PENALTY_RateHit(MatchPlayer* checker, MatchPlayer* target, int power, int checkType, bool fromBehind) {
    ++g_log.penaltyRatings;
    g_log.lastChecker = index_of(checker), g_log.lastTarget = index_of(target), g_log.lastPower = power;
    g_log.lastCheckType = checkType;
    g_log.fromBehind += fromBehind ? 1 : 0;
    Actor* offender = actor_of(checker);
    Actor* victim = actor_of(target);
    // Past this test both players are non-null, which the reads of target and checker below rely
    // on.
    if (!offender || !victim || !offender->trajectory || !victim->trajectory) return;
    Infraction inf;
    inf.victim = victim;
    inf.victimCarried = ACTOR_HasPuck(victim);
    // A stick foul is worse on the carrier it stops.
    inf.severity = checkType == 7 ? (inf.victimCarried ? 4 : 3)
                                  : std::clamp(MOVE_PowerClass(checkType, power, false), 0, 7);
    inf.kind = kind_of(checkType, inf.severity, victim);
    float bearing = 0;
    AI_FacingAngle(&bearing, victim, offender);
    inf.angle = bearing - victim->trajectory->m_facing.Get();
    inf.victimSpeed = victim->trajectory->m_speed;
    inf.checkerSpeed = offender->trajectory->m_speed;
    // The tick must match too, or an injury from an earlier hit would be charged to this one.
    if (g_injuredTarget == target->index && g_injuryTick == gMatch.tick) {
        inf.injury = g_injuryPower;
        if (gInjury.captionVictim == target->index) gInjury.captionHitter = checker->index;
    }
    PENALTY_ConsiderInfraction(offender, inf);
}

void INJURY_CheckHit(MatchPlayer* target, int power) {
    ++g_log.injuryChecks;
    g_log.lastTarget = index_of(target), g_log.lastPower = power;
    // Three arguments pick the injury module's overload, so this does not recurse.
    if (INJURY_CheckHit(nullptr, actor_of(target), power)) {
        g_injuredTarget = target->index;
        g_injuryPower = power;
        g_injuryTick = gMatch.tick;
    }
}

int INJURY_Level(const MatchPlayer* player) {
    return INJURY_IsMustLeave(player);
}
