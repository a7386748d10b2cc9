/*
 * Plays a simple game for players whose role belongs to the defence family, and makes those in
 * off-play roles stand facing the puck. AISTANDIN_RoleUpdate sorts the role id into a family, and
 * play_stand_in then picks one job by priority: carry the puck, chase a loose one, pressure the
 * carrier, or hold a formation spot. Positions are worked out in the player's attacking frame and
 * turned into world coordinates just before the skating request. Apart from
 * AISTANDIN_DefenceState, the remaining queries return constants.
 */
#include "ai/standin/roles.h"

#include "ai/carrier/carrier.h"
#include "ai/check/aicheck.h"
#include "ai/dist/dist.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/check/stickmove.h"
#include "match/records/records.h"
#include "match/shot/play.h"

#include <cmath>
#include <cstdlib>

namespace {

enum Family { F_NONE, F_DEFENCE, F_OFFPLAY };

// The ranges rely on the numeric order of the role ids, so an id inserted between two bounds joins
// that family. Ids that match neither test get F_NONE and no action.
Family family_of(int id) {
    if ((id >= ROLE_ANTHEM && id <= ROLE_FACEOFF) || id == ROLE_GOTOPENALTYSHOT) return F_OFFPLAY;
    if (id == ROLE_DEF_LOST_FACEOFF || id == ROLE_CHECKHIM || (id >= ROLE_DEF_BREAKAWAY_DEFENDER && id <= ROLE_PK_3_MAN_HIGH))
        return F_DEFENCE;
    return F_NONE;
}

int32_t clampi(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// A point of the player's attacking frame, sent as a world request.
int skate_frame(Actor* a, int32_t x, int32_t y, int speed, int radius, int mode) {
    AI_ToWorldFrame(a, &x, &y, 0);
    return AI_SkateTo(a, x, y, speed, radius, mode, nullptr, -1);
}

void face_puck(Actor* a) {
    AI_StandAndFacePuck(a);
}

// True for one player at most: the first in the team's list 1 whose slot is not 0. This keeps the
// whole side from converging on the puck.
bool heads_chase(const PlayerAIRecord* ai, const TeamAIRecord* t) {
    for (int i = 0; t && i < t->listCount; ++i) {
        const MatchPlayer* p = t->lists[1][i];
        if (gPlayerAI[p->index].slot == 0) continue;
        return p == ai->owner;
    }
    return false;
}

// The formation spot of a position around the puck, in the attacking frame.
void formation_spot(const PlayerAIRecord* ai, bool attacking, int32_t* x, int32_t* y) {
    const int32_t px = ai->puckAttack ? ai->puckAttack[0] : 0;
    const int32_t py = ai->puckAttack ? ai->puckAttack[1] : 0;
    // Offsets by position. Attacking with the puck at (1000, 3600), position 1 goes to (100,
    // 2700). Defending follows only half the puck's x: with the puck at (1000, -3000), position 3
    // goes to (-400, -3700), while position 1 would get y = -4400 and is clamped to -3900.
    static const int32_t kAttack[7][2] = {{0, 0}, {-900, -900}, {900, -900}, {-1400, 600}, {0, 300}, {1400, 600}, {0, 900}};
    static const int32_t kDefend[7][2] = {{0, 0}, {-450, -1400}, {450, -1400}, {-900, -700}, {0, -600}, {900, -700}, {0, -600}};
    // Keeps the table index in range; positions of 7 and above use the spot of position 4.
    int pos = ai->position < 7 ? ai->position : 4;
    if (attacking) {
        *x = px + kAttack[pos][0];
        *y = py + kAttack[pos][1];
    } else {
        *x = kDefend[pos][0] + px / 2;
        *y = py + kDefend[pos][1];
    }
    *x = clampi(*x, -1800, 1800);
    *y = clampi(*y, -3900, 3900);
}

void play_stand_in(RoleAgent* agent) {
    PlayerAIRecord* ai = agent->player;
    MatchPlayer* p = ai->owner;
    Actor* a = ai->actor;
    if (!a || !a->trajectory) return;
    // The carrier heads for the middle of the attacked end, then the carrier logic decides what he
    // does with the puck.
    if (gPossession.carrier == p) {
        skate_frame(a, 0, 4272, 2, 0, 4);
        AI_DecidePuckCarrier(6, ai, p, a);
        return;
    }
    const TeamAIRecord* t = TEAM_AI(PLAYER_Team(p));
    // A pass in flight has no carrier either, but it is not treated as a loose puck.
    if (!gPossession.carrier && !gPossession.passInFlight && heads_chase(ai, t) && gPuck && gPuck->trajectory) {
        AI_SkateToLoosePuck(a, 2);
        return;
    }
    const bool defending = gPossession.carrier && gPossession.team != PLAYER_Team(p);
    if (defending && !SHOT_InAttemptMode()) {
        // The shot's way is blocked by those near it; the nearest pressures
        // the carrier and checks him at 240, as the rush cover does.
        Actor* carrier = PLAYER_Actor(gPossession.carrier);
        // No return follows, so a player who begins a block still goes on to the pressure or
        // formation request in the same tick.
        if (SHOT_IsActive() && SHOT_GetShooter() == carrier && AI_Distance(a, gPuck) < 960) MOVE_BeginShotBlock(a);
        if (carrier && carrier->trajectory && heads_chase(ai, t)) {
            AI_SkateTo(a, int32_t(carrier->trajectory->X()), int32_t(carrier->trajectory->Y()), 3, 0, 4, carrier, 0);
            AI_StartCheck(a, carrier, 240);
            return;
        }
    }
    int32_t x, y;
    formation_spot(ai, gPossession.team == PLAYER_Team(p), &x, &y);
    skate_frame(a, x, y, 1, 1, 4);
}

} // namespace

// Agents not owned by a player, or without an actor, are ignored. The result is 0 on every path.
int AISTANDIN_RoleUpdate(int id, RoleAgent* agent, void*) {
    if (!agent || agent->ownerKind != ROLE_OWNER_PLAYER || !agent->player || !agent->player->actor) return 0;
    Actor* a = agent->player->actor;
    switch (family_of(id)) {
    case F_OFFPLAY: face_puck(a); break;
    case F_DEFENCE: play_stand_in(agent); break;
    case F_NONE: break;
    }
    return 0;
}

int AISTANDIN_RoleEnter(int, RoleAgent*, void*) {
    return 0;
}

int AISTANDIN_RoleExitTest(int, RoleAgent*, void*) {
    return 0;
}

// Flips the puck's y so that positive is the team's attacking end: 1 is below -1412, 3 above 1412,
// and 2 between them, both limits included. With attackDir 0, a puck at y = 2000 counts as -2000
// and gives 1. Without a team or actors the answer is 2.
int AISTANDIN_DefenceState(const MatchTeam* team) {
    if (!team || !gActors) return 2;
    const int32_t y = gPossession.puckPoint[1];
    const int32_t own = gActors[(team->side & 1) * 20].attackDir ? y : -y;
    return own < -1412 ? 1 : (own > 1412 ? 3 : 2);
}

// From here on the answers are fixed, whatever the argument or the state of play.
int AISTANDIN_RushFlag() {
    return 0;
}
int AISTANDIN_RushRank(const MatchPlayer*) {
    return 0;
}
int AISTANDIN_BreakawayFlag(const MatchPlayer*) {
    return 0;
}
int AISTANDIN_NoReleaseTicks(const MatchTeam*) {
    return 0;
}
// About a thousand million ticks, so the last faceoff reads as long past; 0 would read as one just
// taken.
int AISTANDIN_TicksSinceFaceoff() {
    return 1 << 30;
}
int AISTANDIN_FormationSpotY(const MatchPlayer*) {
    return 0;
}
bool AISTANDIN_InNeutralZoneGroup(const MatchPlayer*) {
    return false;
}
bool AISTANDIN_PuckPastDefensiveLine(const MatchTeam*) {
    return false;
}
bool AISTANDIN_PuckHold() {
    return false;
}
int AISTANDIN_TacticsByte(const MatchTeam*, int) {
    return 0;
}
int AISTANDIN_TacticsDepth(const MatchTeam*) {
    return 2;
}
// A factor of 1 leaves whatever it multiplies unchanged.
float AISTANDIN_BalanceFactor(const MatchPlayer*) {
    return 1.0f;
}
