// The top of the role tree (the dispatching roles EXIST, OUTOFPLAY,
// PLAYHOCKEY, OFFPLAY, OFFENSE and DEFENSE), the puck chase, and the
// condition callbacks. The offence roles are ai/offence's, the defending
// families' ai/defence's (which routes them to their folders), the off-play
// roles ai/offplay's.
#include "ai/role/dispatch.h"

#include "ai/defence/defence.h"
#include "ai/faceoff/draw.h"
#include "ai/nzone/nzone.h"
#include "ai/offence/offence.h"
#include "ai/offplay/offplay.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/tactics/tactics.h"
#include "ai/team/team.h"
#include "engine/math/mathconst.h"
#include "match/faceoff/faceoff.h"
#include "match/flow/flow.h"
#include "match/log/matchlog.h"
#include "match/play/play.h"
#include "match/records/records.h"
#include "match/referee/referee.h"
#include "match/fight/fight.h"
#include "match/state/state.h"

#include <string>

namespace {

// Tested with both signs, so it cuts the length into three bands: below -1412, between the two,
// and above 1412.
constexpr int kBlue = 1412;
constexpr int kGoal = 4272;

// Indexed by the player's index. The agents belong to the role engine, so these pointers are of no
// use after RSUTIL_Shutdown.
RoleAgent* g_agent_of[PLAYER_COUNT];

PlayerAIRecord* ai_of(RoleAgent* agent) {
    return agent ? agent->player : nullptr;
}

MatchPlayer* player_of(RoleAgent* agent) {
    PlayerAIRecord* ai = ai_of(agent);
    return ai ? ai->owner : nullptr;
}

// Gives 0 when the agent, its record or its owner is missing, so a result of 2 proves that all
// three exist. role_playhockey relies on that when it reads them unchecked.
int ice_state(RoleAgent* agent) {
    MatchPlayer* p = player_of(agent);
    return p ? p->aiState : 0;
}

// The puck's y as the team in possession sees it.
int32_t puck_y_possession() {
    return gPossession.puckForPossession ? gPossession.puckForPossession[1] : gPossession.puckPoint[1];
}

bool is_goalie_place(const MatchPlayer* p) {
    // Of each side's 20 indices the last two count: 18, 19, 38 and 39. The limit of 40 keeps an
    // index past both sides, such as 58, from matching.
    return p && p->index < 40 && p->index % 20 >= 18;
}

bool shot_attempt_mode() {
    return gMatch.clockHeld != 0 || MATCH_InShootout();
}

// Handlers repeat their push on every update. RSUTIL_PushRole keeps the node above when it already
// holds that role, and otherwise drops everything above the caller first, so pushing a different
// id is how a decision is switched.
int push(RoleAgent* agent, int id) {
    return RSUTIL_PushRole(agent, id, nullptr);
}

int role_exist(RoleAgent* agent) {
    push(agent, ice_state(agent) == 2 ? ROLE_PLAYHOCKEY : ROLE_OUTOFPLAY);
    return 0;
}

int role_outofplay(RoleAgent* agent) {
    if (ice_state(agent) == 2) RSUTIL_RequestExit(agent);
    return 0;
}

int role_playhockey(RoleAgent* agent) {
    if (ice_state(agent) != 2) {
        RSUTIL_RequestExit(agent);
        return 0;
    }
    PlayerAIRecord* ai = ai_of(agent);
    MatchPlayer* p = ai->owner;
    MatchTeam* team = PLAYER_Team(p);
    TeamAIRecord* t = TEAM_AI(team);
    // The first match wins. A stoppage comes before the goalie test, so a goalie goes off play
    // too, and the chaser is picked out before possession is looked at. When nothing matches,
    // nothing is pushed and the branch above stays until an exit condition ends it.
    if (gMatch.stopped)
        push(agent, ROLE_OFFPLAY);
    else if (ai->position == 0)
        push(agent, ROLE_GOALIE);
    else if (t && t->chaser == p)
        push(agent, ROLE_GETPUCK);
    else if (team && gPossession.team == team)
        push(agent, ROLE_OFFENSE);
    else if (t && (t->mode & TEAMMODE_DEFENDING))
        push(agent, ROLE_DEFENSE);
    return 0;
}

int role_offplay(RoleAgent* agent) {
    PlayerAIRecord* ai = ai_of(agent);
    MatchPlayer* p = ai->owner;
    // The first match below wins. The anthem, for example, needs a period of 0 or less and at
    // least 1200 seconds on the clock, and still yields to a faceoff or a goal stoppage.
    TeamAIRecord* t = TEAM_AI(PLAYER_Team(p));
    if (MATCH_IsFaceoffPhase())
        push(agent, ROLE_FACEOFF);
    else if (MATCH_IsGoalStoppage())
        push(agent, ROLE_OFFPLAY_GOALSCORED);
    else if (ai->slot < ONICE_SLOTS && shot_attempt_mode())
        push(agent, ROLE_GOTOPENALTYSHOT);
    else if (t && (t->mode & TEAMMODE_FACEOFF))
        push(agent, ROLE_FACEOFF);
    else if (gMatch.period <= 0 && gMatch.clockSeconds >= 1200)
        push(agent, ROLE_ANTHEM);
    else if (FIGHT_IsActive())
        push(agent, ROLE_FIGHT_INPROGRESS);
    else
        push(agent, is_goalie_place(p) ? ROLE_OFFPLAY_GOALIE : ROLE_OFFPLAY_BASIC);
    return 0;
}

int role_offense(RoleAgent* agent) {
    PlayerAIRecord* ai = ai_of(agent);
    // A puck at -2000 gives OFF_BREAKOUT, one at 0 gives OFF_NZ, and one at exactly 1412 already
    // counts as the far band, because only values below kBlue stay in the middle. A break-in
    // already above this node is pushed again, which keeps it and leaves its end to the exit mask.
    const int32_t py = puck_y_possession();
    if (gPlayCheck.offsidePending && ai->attackY > kBlue)
        push(agent, ROLE_OFF_NZ_GET_ONSIDE);
    else if (py < -kBlue)
        push(agent, ROLE_OFF_BREAKOUT);
    else if (py < kBlue)
        push(agent, ROLE_OFF_NZ);
    else if (gRush.situation == SITUATION_ATTACK || RSUTIL_GetNextRoleId(agent) == ROLE_OFF_BREAKIN)
        push(agent, ROLE_OFF_BREAKIN);
    else
        push(agent, ROLE_OFF_OFFZONE);
    return 0;
}

bool heads_puck_list(const PlayerAIRecord* ai, const TeamAIRecord* t) {
    return t && t->listCount > 0 && t->lists[1][0] == ai->owner;
}

// Works down from the special cases to the zone state, and the first branch that pushes wins, so
// the order is part of the behaviour. Without a team record nothing is pushed.
int role_defense(RoleAgent* agent) {
    PlayerAIRecord* ai = ai_of(agent);
    MatchPlayer* p = ai->owner;
    MatchTeam* team = PLAYER_Team(p);
    TeamAIRecord* t = TEAM_AI(team);
    if (!t) return 0;
    const bool defending = (t->mode & TEAMMODE_DEFENDING) != 0;
    if (DEFENCE_LostFaceoffDue(p)) {
        push(agent, ROLE_DEF_LOST_FACEOFF);
        return 0;
    }
    if (AI_CheckerDue(team) && heads_puck_list(ai, t)) {
        push(agent, ROLE_PK_XC);
        return 0;
    }
    if (DEFENCE_PuckPastLine(team)) {
        // Rank 1 takes the breakaway only while supportState is 1, and ranks 9 to 12 take the
        // normal rush. Other ranks, and everyone while the side is not defending, fall through to
        // the state below.
        const int rank = DEFENCE_RushRank(p);
        if (gRush.supportState == 1 && defending && rank == 1) {
            push(agent, ROLE_DEF_BREAKAWAY_DEFENDER);
            return 0;
        }
        if (defending && rank >= 9 && rank <= 12) {
            push(agent, ROLE_DEF_NORMAL_RUSH);
            return 0;
        }
    }
    // State 1 is settled before the group test, so a group member gets the PK or DZ role there. In
    // state 3 a group member still plays DEF_NZ while the others forecheck.
    const int state = DEFENCE_State(team);
    if (state == 1) {
        const TeamAIRecord* o = TEAM_AI(TEAM_Other(team));
        const bool short_handed = o && t->skaterCount < o->skaterCount;
        push(agent, short_handed ? ROLE_DEF_PK : ROLE_DEF_DZ);
    } else if (NZONE_InGroup(p) && state != 0) {
        push(agent, ROLE_DEF_NZ);
    } else if (state == 2) {
        push(agent, ROLE_DEF_NZ);
    } else if (state == 3 && defending) {
        push(agent, ROLE_DEF_FORECHECK);
    }
    return 0;
}

int role_getpuck(RoleAgent* agent) {
    PlayerAIRecord* ai = ai_of(agent);
    TeamAIRecord* t = TEAM_AI(PLAYER_Team(ai->owner));
    if (!gPuck || !gPuck->trajectory || !ai->actor) return 0;
    // Without a team record the speed falls back to 2. The role's exit mask ends it once the puck
    // has a carrier.
    AI_SkateToLoosePuck(ai->actor, t ? t->chaserSpeed : 2);
    return 0;
}

// The walk to an attempt's start: (0, 720) of the opponents' frame, short of
// the centre on his own side; turned there at once while the faceoff stage
// is set, else skated to, and left on arrival.
int role_gotopenaltyshot(RoleAgent* agent) {
    PlayerAIRecord* ai = ai_of(agent);
    Actor* a = ai ? ai->actor : nullptr;
    if (!a || !a->trajectory) return 0;
    int32_t x = 0, y = -720;
    AI_ToWorldFrame(a, &x, &y, 0);
    // This branch asks for no exit, so he is put back on the spot at each update while the stage
    // lasts.
    if (FACEOFF_IsStarted()) {
        ACTOR_SetPosition(a, float(x), float(y));
        ACTOR_SetHeading(a, a->attackDir ? 0.0f : mathconst::PI);
        ACTOR_SetSpeed(a, 0.0f);
        a->trajectory->TRAJ_StoreRounded();
        AI_StandAndFacePuck(a);
        return 0;
    }
    if (AI_SkateTo(a, x, y, 2, 0, 1, nullptr, -1) > 0) RSUTIL_RequestExit(agent);
    return 0;
}

} // namespace

int ROLE_Update(int id, RoleAgent* agent, void* data) {
    // Lets the player roles below read agent->player without a test of their own. The referee's
    // agent passes because of its owner kind.
    if (agent && agent->ownerKind == ROLE_OWNER_PLAYER && !agent->player) return 0;
    switch (id) {
    case ROLE_EXIST: return role_exist(agent);
    case ROLE_OUTOFPLAY: return role_outofplay(agent);
    case ROLE_PLAYHOCKEY: return role_playhockey(agent);
    case ROLE_OFFPLAY: return role_offplay(agent);
    case ROLE_OFFENSE: return role_offense(agent);
    case ROLE_DEFENSE: return role_defense(agent);
    case ROLE_GETPUCK: return role_getpuck(agent);
    case ROLE_FACEOFF: return FACEOFF_RoleUpdate(agent, data);
    case ROLE_GOTOPENALTYSHOT: return role_gotopenaltyshot(agent);
    case ROLE_REF_REFHOCKEY:
        REFEREE_Behave();
        return 0;
    // Roles nothing pushes.
    case ROLE_NONE:
    case ROLE_OFFPLAY_SWARM:
    case ROLE_OFFPLAY_GOALIE_TEAMMATE_SCORED:
    case ROLE_OFFPLAY_GOALIE_SCORED_ON:
    case ROLE_CHECKHIM:
    case ROLE_GOTOBENCH:
    case ROLE_SKATE_TO_POINT:
    case ROLE_SKATE_PATTERN:
    case ROLE_SKATE_NOWHERE:
    case ROLE_OFF_NZ_SLOW_BEFORE_BLUELINE:
    case ROLE_COACH_COACHHOCKEY:
    case ROLE_DEBUG_CHECKING:
    case ROLE_DEBUG_TURNING: return 0;
    default:
        // The families are asked in this order and the first to claim the id runs it; an unclaimed
        // id does nothing.
        if (OFFENCE_IsRole(id)) return OFFENCE_RoleUpdate(id, agent, data);
        if (DEFENCE_IsRole(id)) return DEFENCE_RoleUpdate(id, agent, data);
        if (OFFPLAY_IsRole(id)) return OFFPLAY_RoleUpdate(id, agent, data);
        return 0;
    }
}

int ROLE_Enter(int id, RoleAgent* agent, void* data) {
    // The table gives both roles one shared enter handler, which arrives here as ROLE_FACEOFF.
    if (id == ROLE_FACEOFF || id == ROLE_GOTOPENALTYSHOT) return FACEOFF_RoleEnter(agent, data);
    if (OFFENCE_IsRole(id)) return OFFENCE_RoleEnter(id, agent, data);
    if (OFFPLAY_IsRole(id)) return OFFPLAY_RoleEnter(id, agent, data);
    return 0;
}

int ROLE_ExitTest(int id, RoleAgent* agent, void* data) {
    if (OFFENCE_IsRole(id)) return OFFENCE_RoleExitTest(id, agent, data);
    return 0;
}

// Each bit set is a reason to leave: a role whose exit mask shares a bit with the result is
// popped. With the puck at y 2000 bits 0x10 and 0x20 are set, so OFF_BREAKOUT (mask 0x10) ends,
// while OFF_OFFZONE (mask 0x0A) stays unless play is stopped.
uint32_t AI_GlobalConditions() {
    uint32_t bits = 0;
    const int32_t y = puck_y_possession();
    const int32_t absY = gPossession.puckPoint[1] < 0 ? -gPossession.puckPoint[1] : gPossession.puckPoint[1];
    if (MATCH_IsPlayStopped()) bits |= 0x00000002;
    if (MATCH_IsPlayLive()) bits |= 0x00200000;
    if (gRush.supportState != 1) bits |= 0x00000100;
    if (y < kBlue) bits |= 0x00000008;
    if (y > -kBlue) bits |= 0x00000010;
    if (y > kBlue) bits |= 0x00000020;
    if (y < -kBlue) bits |= 0x00000040;
    if (absY > kBlue) bits |= 0x00080000;
    if (gPossession.carrier) bits |= 0x00008000;
    if (y < kGoal) bits |= 0x00010000;
    if (y > kGoal) bits |= 0x10000000;
    if (gRush.breakoutPhase == 2) bits |= 0x00800000;
    if (gPossession.passInFlight) bits |= 0x02000000;
    if (!gPossession.carrier && !gPossession.passInFlight) bits |= 0x04000000;
    if (gRush.situation != SITUATION_ATTACK) bits |= 0x20000000;
    return bits;
}

// Global bits in the mask match no test here and are ignored, as AI_GlobalConditions answers for
// them. One condition that holds is enough, so the order of the tests does not change the result.
int AI_PlayerConditions(RoleAgent* agent, uint32_t mask, int /*roleId*/) {
    if (!agent || agent->ownerKind != ROLE_OWNER_PLAYER || !agent->player) return 0;
    const PlayerAIRecord* ai = agent->player;
    MatchPlayer* p = ai->owner;
    MatchTeam* team = PLAYER_Team(p);
    const TeamAIRecord* t = TEAM_AI(team);
    const bool carrier = p && gPossession.carrier == p;
    const int pos = ai->position;
    const bool defenceman = pos == 1 || pos == 2;
    if ((mask & 0x00100000) && DEFENCE_State(team) != 3) return 1;
    if ((mask & 0x00000001) && (!team || gPossession.team != team)) return 1;
    if ((mask & 0x00000200) && !(t && (t->mode & TEAMMODE_DEFENDING))) return 1;
    if ((mask & 0x00000080) && !carrier) return 1;
    if ((mask & 0x00000400) && !defenceman) return 1;
    if ((mask & 0x00000800) && !(pos >= 3 && pos <= 6)) return 1;
    if ((mask & 0x00001000) && !gPlayCheck.offsidePending) return 1;
    // The counterpart of the offside push in role_offense, which needs attackY above kBlue. At
    // exactly kBlue neither applies.
    if ((mask & 0x08000000) && ai->attackY < kBlue) return 1;
    // Nothing sets the breakaway byte: the condition always holds.
    if (mask & 0x00040000) return 1;
    if ((mask & 0x00020000) && carrier) return 1;
    if ((mask & 0x00000004) && !defenceman) return 1;
    if ((mask & 0x00400000) && pos != 6) return 1;
    // Holds once the puck is level with him or ahead: a puck at 500 ends the role for a player at
    // 300.
    if ((mask & 0x01000000) && puck_y_possession() >= ai->attackY) return 1;
    if ((mask & 0x40000000) && carrier && ai->attackY > kGoal) return 1;
    return 0;
}

bool AI_IsBreakawayDefender(const MatchPlayer* player) {
    if (!player || player->index < 0 || player->index >= PLAYER_COUNT) return false;
    return RSUTIL_StackHoldsRole(g_agent_of[player->index], ROLE_DEF_BREAKAWAY_DEFENDER) != 0;
}

int AI_InitRoles() {
    for (RoleAgent*& a : g_agent_of) a = nullptr;
    if (RSUTIL_Init(ROLE_COUNT, ROLE_NODES, ROLE_DATASIZE, ROLE_AGENTS, &AI_GlobalConditions, &AI_PlayerConditions) !=
        0)
        return -1;
    // The records must be in before an agent is made, since making one pushes its first role. The
    // referee takes the first engine slot and player i slot i + 1, so 1 + 40 agents fill
    // ROLE_AGENTS exactly.
    RSUTIL_RegisterRoles();
    g_agent_of[ACTOR_REFEREE] =
        RSUTIL_CreateAgent(&gPlayerAI[ACTOR_REFEREE], ROLE_OWNER_REFEREE, ROLE_REF_REFHOCKEY, nullptr);
    for (int i = 0; i < 40; ++i)
        g_agent_of[i] = RSUTIL_CreateAgent(&gPlayerAI[i], ROLE_OWNER_PLAYER, ROLE_EXIST, nullptr);
    return 0;
}

void AI_LogRoleEntries() {
    if (!MATCHLOG_IsOpen()) return;
    std::string line = "roles";
    for (int id = 0; id < ROLE_COUNT; ++id)
        if (const uint32_t n = RSUTIL_EntryCount(id)) line += " " + std::to_string(id) + ":" + std::to_string(n);
    MATCHLOG_Text(gMatch.tick, line.c_str());
}

void AI_ShutdownRoles() {
    AI_LogRoleEntries();
    // Cleared before the engine frees the agents, so that a later lookup gives null and not a
    // dangling pointer.
    for (RoleAgent*& a : g_agent_of) a = nullptr;
    RSUTIL_Shutdown();
}

void AI_ReleaseRoleData() {
    AI_ShutdownRoles();
}

RoleAgent* AI_AgentOf(const PlayerAIRecord* ai) {
    if (!ai || !ai->owner) return nullptr;
    int i = ai->owner->index;
    return i >= 0 && i < PLAYER_COUNT ? g_agent_of[i] : nullptr;
}
