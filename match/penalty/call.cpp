/*
 * Decides whether a foul draws a penalty, of what type, and whether it becomes a penalty shot.
 * PENALTY_SeeHit takes the victim's state before the hit lands; PENALTY_RateHit joins that with
 * the outcome into an Infraction for PENALTY_ConsiderInfraction. A penalty shot is tried first,
 * then rolls against the rate and the likelihood, then the type is chosen, and PENALTY_CallIfSeen
 * has the last word before play stops. gPenalty holds the counts and the pending shooter, which
 * PENALTY_SetUpShot later takes up.
 */
#include "match/penalty/penalty.h"

#include "ai/team/team.h"
#include "broadcast/services.h"
#include "ai/dist/dist.h"
#include "match/action/action.h"
#include "match/check/check.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/injury/injury.h"
#include "match/line/line.h"
#include "match/momentum/momentum.h"
#include "match/lineup/lineup.h"
#include "match/pass/pass.h"
#include "match/play/play.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "match/user/user.h"
#include "match/stoppage/stoppage.h"

#include <algorithm>
#include <cmath>

namespace {

// Percentages, multiplied together in PENALTY_Likelihood. The sizes match the bounds checked
// there, 8 severities and 12 kinds, so a new entry needs the check changed too.
constexpr int kBySeverity[8] = {0, 0, 0, 50, 65, 80, 100, 50};
constexpr int kByKind[12] = {0, 50, 0, 20, 30, 30, 50, 50, 75, 70, 100, 75};
constexpr float kPi = 3.14159265358979f;

MatchPlayer* player_of(const Actor* a) {
    return a && a->index < 40 ? a->player : nullptr;
}

// Places 18 and up are goalies, the same boundary at which the loop in PENALTY_IsBreakaway stops.
bool is_goalie(const MatchPlayer* p) {
    return p && PLAYER_Place(p) >= 18;
}

// The attack-relative y of an actor (toward the net he attacks).
float attack_y(const Actor* a) {
    return a->attackDir ? a->trajectory->Y() : -a->trajectory->Y();
}

// The momentum of both sides, summed: a heated game (high momentum on both
// sides) gets fewer calls.
int momentum_sum() {
    return MOMENTUM_Get(0) + MOMENTUM_Get(1);
}

RatedHit g_lastRated;
int g_rated;

// A stick foul is worse on the carrier it stops.
int severity_of(int checkType, int power, bool carried) {
    // Type 7 ignores power, and both its values pass the severity floor of 3 in
    // PENALTY_ConsiderInfraction. Other types are clamped to the range of kBySeverity.
    if (checkType == 7) return carried ? 4 : 3;
    return std::clamp(MOVE_PowerClass(checkType, power, false), 0, 7);
}

// Without oneTimer, an active pass of either sort matches, so a caller who tells the two apart
// must ask for the one-timer first.
bool pass_to(const Actor* victim, bool oneTimer) {
    if (!(gPass.flags & PASS_ACTIVE) || gPass.receiver != victim->index) return false;
    return !oneTimer || (gPass.flags & (PASS_ACTIVE | PASS_ONETIMER)) == (PASS_ACTIVE | PASS_ONETIMER);
}

} // namespace

int PENALTY_Likelihood(const Infraction& inf, const MatchPlayer* offender) {
    const int severity = inf.severity >= 0 && inf.severity < 8 ? inf.severity : 0;
    const int kind = inf.kind >= 0 && inf.kind < 12 ? inf.kind : 0;
    // Integer arithmetic, left to right, truncating at each division. Severity 5, kind 8 and a
    // rating of 75 give 80 * 75 / 100 = 60, then 60 * 75 / 100 = 45; in period 3 that drops to 25.
    int l = kBySeverity[severity] * kByKind[kind] / 100 * (offender ? offender->ratings.base[14] : 75) / 100;
    if (MATCH_IsPlayStopped()) {
        l -= 25;
    } else if (!inf.victimCarried) {
        l += inf.victim && pass_to(inf.victim, true) ? 20 : inf.victim && pass_to(inf.victim, false) ? 10 : 5;
    }
    if (gMatch.period == 2) l -= 5;
    if (gMatch.period == 3) l -= 20;
    if (offender && gPlayCheck.whistle == PLAYER_Side(offender) + 2) l -= 5;
    if (inf.victim && INJURY_IsMustLeave(player_of(inf.victim))) l += 30;
    return l;
}

// Later tests overwrite the type and flags set by earlier ones, so their order is their
// precedence. The call also raises gPenalty.majors, so it should run once per foul.
PenaltyCall PENALTY_ChooseType(const Infraction& inf, MatchPlayer* offender) {
    PenaltyCall c{19, PEN_MINOR};
    bool majorTest = false, injuryTest = false, behindTest = false, escalation = false, madeMajor = false;
    int kind = inf.kind;
    // Kind 11 either turns into kind 10 and takes that case below, or picks its type here, which
    // the empty case 11 then preserves.
    if (kind == 11) {
        if (RAND_Next(100) < 33) {
            kind = 10;
        } else {
            c.type = RAND_Next(100) >= 66 ? 25 : 22;
        }
    }
    bool straightOn = false;
    switch (kind) {
    case 1:
        c.type = RAND_Next(100) < 25 ? 25 : 21;
        break;
    case 3:
        c.type = RAND_Next(100) < 50 ? 25 : 19;
        majorTest = injuryTest = behindTest = true;
        break;
    case 5:
        c.type = 26;
        behindTest = true;
        break;
    case 6:
        c.type = 20;
        majorTest = injuryTest = behindTest = true;
        break;
    case 8:
        c.type = RAND_Next(100) < 50 ? 17 : 20;
        majorTest = escalation = straightOn = true;
        break;
    case 10:
        c.type = 18;
        escalation = straightOn = true;
        break;
    case 11:
        break;
    default:
        c.type = 19;
        break;
    }
    // Kind 1 leaves before the substitution and the major tests, so it stays a minor.
    if (kind == 1) return c;
    const MatchPlayer* victim = player_of(inf.victim);
    const bool victimMustLeave = INJURY_IsMustLeave(victim) != 0;
    // This comes before the major tests so that a major's type replaces 23. Kinds 8 and 10 set
    // straightOn and skip it.
    if (!straightOn && RAND_Next(100) < 50 && !inf.victimCarried &&
        !(victim && gPossession.lastCarrier == victim))
        c.type = 23;
    if (majorTest && inf.injury > 0 && RAND_Next(1000) < 250) {
        c.type = 29, c.flags = PEN_MAJOR;
        madeMajor = true;
    }
    if (injuryTest && inf.injury > 0 && inf.victimSpeed >= 40 && inf.checkerSpeed < 20 && RAND_Next(1000) < 250) {
        c.type = 17, c.flags = PEN_MAJOR;
        madeMajor = true;
    }
    bool behind = false;
    if (behindTest) {
        // fmod keeps the sign of its input, so negative results are moved up a full turn: -200
        // degrees becomes 160, inside the 120 to 240 window.
        float deg = std::fmod(inf.angle * 180.0f / kPi, 360.0f);
        if (deg < 0) deg += 360.0f;
        if (deg >= 120.0f && deg <= 240.0f && RAND_Next(1000) < 250) {
            c.type = 28, c.flags = PEN_MAJOR | PEN_MISCONDUCT;
            behind = true;
        }
    }
    // A victim who must leave makes the major certain, with no roll. The type chosen so far is
    // kept.
    if (escalation && !behind && (victimMustLeave || RAND_Next(1000) < 250)) {
        c.flags = PEN_MAJOR;
        madeMajor = true;
    }
    if (madeMajor && offender && offender->index < 40) {
        // The count rises before the comparison, so the third major brings the misconduct: 2
        // becomes 3, and 3 > 2.
        if (++gPenalty.majors[offender->index] > 2) c.flags = PEN_MAJOR | PEN_MISCONDUCT;
    }
    if (madeMajor && !(c.flags & PEN_MISCONDUCT) && RAND_Next(1000) < 250) c.flags |= PEN_MISCONDUCT;
    return c;
}

int PENALTY_ConsiderInfraction(Actor* offenderActor, const Infraction& inf) {
    MatchPlayer* offender = player_of(offenderActor);
    if (!offender) return 0;
    if (inf.victim) {
        if (int r = PENALTY_AwardPenaltyShot(offenderActor, inf.victim, inf, false)) return r;
    }
    const int side = PLAYER_Side(offender);
    // Each step of penaltyRate is worth 20 points: at 0 every foul is dropped here, at 3 about 60
    // in 100 pass this last roll, and at 5 it stops none.
    if (gFoulRules.noPenalty[side] || inf.severity < 3 || RAND_Next(100) < 25 ||
        RAND_Next(100) >= gFoulRules.penaltyRate * 20)
        return 0;
    // The roll is out of 150, not 100, so a likelihood of 60 passes on rolls 0 to 60, about two in
    // five.
    if (PENALTY_Likelihood(inf, offender) < RAND_Next(150)) return 0;
    const PenaltyCall c = PENALTY_ChooseType(inf, offender);
    MatchPlayer* victim = player_of(inf.victim);
    STORY_NoteEventPositions(3, offender->index, victim ? victim->index : -1, 0, 0);
    if (c.flags & PEN_MISCONDUCT) STORY_PostEvent(44, offender->index, victim ? victim->index : -1);
    const int called = PENALTY_CallIfSeen(offender, c.type, c.flags);
    if (victim) offenderActor->workW2 = victim->index;
    return called;
}

bool PENALTY_IsBreakaway(const Actor* victim, const Infraction& inf) {
    if (!victim || !victim->trajectory || !victim->actionState) return false;
    if (!(victim->actionState->flags & ACT_SKATING) || (victim->actionState->flags & ACT_DOWN)) return false;
    if (!ACTOR_HasPuck(victim)) return false;
    if (victim->trajectory->m_speed < 21.0f || inf.severity <= 2) return false;
    const float y = attack_y(victim);
    if (y < 1412.0f) return false;
    // The nearest opposing skater is well behind him.
    const int other = 1 - (victim->index / 20);
    // Each side owns twenty consecutive actors: a victim at index 25 is on side 1, so the scan
    // covers 0 to 17.
    for (int place = 0; place < 18; ++place) {
        const Actor* a = &gActors[other * 20 + place];
        if (!a->active || !ACTOR_IsOnIce(a) || !a->trajectory) continue;
        // Mirrored by the victim's direction, not the opponent's own, so both y values run toward
        // the same net. attack_y(a) would not do.
        const float theirs = victim->attackDir ? a->trajectory->Y() : -a->trajectory->Y();
        // With the victim at 2000, an opponent at 1905 rules the breakaway out and one at 1904
        // does not.
        if (theirs > y - 96.0f) return false;
    }
    // Straight at the net: within an eighth of a turn of the goal line's centre.
    const float netY = victim->attackDir ? 4272.0f : -4272.0f;
    const float want = std::atan2(0.0f - victim->trajectory->X(), netY - victim->trajectory->Y());
    // remainder wraps the difference into half a turn either way, so headings of 3.1 and -3.1
    // count as about 0.08 apart, not 6.2.
    float d = std::remainder(victim->trajectory->m_travelDir.Get() - want, 2.0f * kPi);
    // The limit is 22.5 degrees to either side.
    return std::fabs(d) <= kPi / 8.0f;
}

// Returns 0 when the caller may go on to an ordinary penalty, 1 when the foul is settled here.
// forced skips the rate, breakaway and chance tests, but not the goalie, injury and shootout
// guards.
int PENALTY_AwardPenaltyShot(Actor* offenderActor, Actor* victimActor, const Infraction& inf, bool forced) {
    MatchPlayer* offender = player_of(offenderActor);
    MatchPlayer* victim = player_of(victimActor);
    if (!offender || !victim || is_goalie(offender) || is_goalie(victim) || INJURY_IsMustLeave(victim)) return 0;
    // The breakaway as seen when the hit landed (the hit itself ends it).
    const bool breakaway = inf.breakaway >= 0 ? inf.breakaway != 0 : PENALTY_IsBreakaway(victimActor, inf);
    if (!forced && (gFoulRules.penaltyRate == 0 || !breakaway)) return 0;
    if (MATCH_IsShootoutOrOver() || MATCH_InShootout()) return 0;
    const int side = PLAYER_Side(victim);
    const MatchPlayer* goalie = gTeamAI[1 - side].slots[0];
    if (!goalie) {
        // Into an empty net the foul is a goal.
        MATCH_AwardGoal(side ^ gMatch.endsSwapped);
        return 1;
    }
    // Half of the unforced cases end here with 1, so PENALTY_ConsiderInfraction tries no ordinary
    // penalty for them.
    if (!forced && RAND_Next(1000) >= 500) return 1;
    gPenalty.shotShooter = int16_t(victim->index);
    gMatch.shooterSide = uint8_t(side);
    MATCH_CallStoppage(offenderActor, PEN_SHOT);
    GEVENT_Raise(50, offender, nullptr, PEN_SHOT, 0);
    STORY_NoteEventPositions(3, offender->index, victim->index, 0, 0);
    STORY_PostEvent(45, offender->index, 0);
    // Whoever plays the two now plays the shot for his side.
    USER_SetDesignated(victimActor->user, side);
    USER_SetDesignated(offenderActor->user, 1 - side);
    offenderActor->idle = 50;
    ++gPenalty.shots;
    return 1;
}

// Narrows a call made while play is stopped: 17 and 18 keep their type, six others become 19, and
// the rest return 0, meaning no call, with flags untouched.
int PENALTY_FilterStoppedCall(int type, int* flags) {
    switch (type) {
    case 17:
    case 18:
        *flags = PEN_MINOR;
        return type;
    case 19: case 20: case 25: case 26: case 28: case 29:
        *flags = PEN_MINOR;
        return 19;
    default:
        return 0;
    }
}

int PENALTY_CallIfSeen(MatchPlayer* offender, int type, int flags) {
    if (!offender || offender->index >= 40 || !TEAM_HasEnoughPlayers(offender) || MATCH_IsShootoutOrOver() ||
        MATCH_InShootout())
        return 0;
    if (MATCH_IsPlayStopped()) {
        if (!MATCH_IsStoppageOrFight()) return 0;
        // Filtering comes before the status check, which therefore judges the reduced flags, not
        // the ones passed in.
        type = PENALTY_FilterStoppedCall(type, &flags);
        if (!type) return 0;
    }
    const int already = gPenalty.status[offender->index];
    // A status of 2 or more blocks the call. At 1, a major is refused outright and anything else
    // half the time.
    if (already >= 2 || (already == 1 && ((flags & PEN_MAJOR) || RAND_Next(100) < 50))) return 0;
    // Momentum starts to matter once the sum passes about 1000: a sum of 1400 gives 150 - 70 = 80,
    // while 600 gives 120, capped at 100.
    const int chance = std::min(100, 150 - momentum_sum() * 5 / 100);
    if (RAND_Next(100) > chance) return 0;
    ++gPenalty.calls;
    MATCH_CallStoppage(PLAYER_Actor(offender), type, flags);
    return 1;
}

HitSight PENALTY_SeeHit(Actor*, Actor* victim, int power, int checkType) {
    HitSight s;
    if (!victim || !victim->trajectory) return s;
    s.carried = ACTOR_HasPuck(victim);
    s.speed = victim->trajectory->m_speed;
    Infraction probe;
    probe.victim = victim;
    probe.victimCarried = s.carried;
    // PENALTY_IsBreakaway turns down severities of 2 or less, so the probe needs a real severity,
    // worked out as PENALTY_RateHit does it.
    probe.severity = severity_of(checkType, power, s.carried);
    s.breakaway = PENALTY_IsBreakaway(victim, probe);
    return s;
}

int PENALTY_RateHit(Actor* offender, Actor* victim, int power, int checkType, int kind, int32_t injury,
                    const HitSight& sight) {
    if (!offender || !victim || !offender->trajectory || !victim->trajectory || !player_of(offender) ||
        !player_of(victim))
        return 0;
    Infraction inf;
    inf.victim = victim;
    inf.victimCarried = sight.carried;
    inf.severity = severity_of(checkType, power, sight.carried);
    inf.kind = kind;
    inf.breakaway = sight.breakaway ? 1 : 0;
    float bearing = 0;
    AI_FacingAngle(&bearing, victim, offender);
    // Relative to the way the victim faces, and left unwrapped because PENALTY_ChooseType brings
    // it into 0 to 360 degrees.
    inf.angle = bearing - victim->trajectory->m_facing.Get();
    inf.victimSpeed = sight.speed;
    inf.checkerSpeed = offender->trajectory->m_speed;
    inf.injury = injury;
    // Recorded before the decision, so the last hit and the count include hits that draw no call.
    g_lastRated.checker = offender->index;
    g_lastRated.inf = inf;
    ++g_rated;
    return PENALTY_ConsiderInfraction(offender, inf);
}

// The reference is to shared storage: the next rated hit or a reset changes what it shows, so copy
// it to keep it.
const RatedHit& PENALTY_LastRatedHit() {
    return g_lastRated;
}

int PENALTY_RatedHitCount() {
    return g_rated;
}

void PENALTY_ResetRatedHits() {
    g_lastRated = RatedHit{};
    g_rated = 0;
}

int PENALTY_ShotShooter() {
    return gPenalty.shotShooter;
}

// Uses up the shooter stored by PENALTY_AwardPenaltyShot. The index is cleared to -1 only after
// the lookup, and with no shooter found nothing changes.
void PENALTY_SetUpShot() {
    MatchPlayer* shooter = PLAYER_ByIndex(gPenalty.shotShooter);
    if (!shooter) return;
    LINE_SetPenaltyShooter(shooter);
    gPenalty.shotShooter = -1;
    gPenalty.shotTaken = 1;
    ACTOR_RefreshOnIce();
}
