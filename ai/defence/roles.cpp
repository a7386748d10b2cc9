// The rush-defence roles and the routing of the defending families.
#include "ai/defence/defence.h"
#include "ai/defence/defshared.h"

#include "ai/check/aicheck.h"
#include "ai/dist/dist.h"
#include "ai/forecheck/forecheck.h"
#include "ai/nzone/nzone.h"
#include "ai/pkill/pkill.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "ai/zone/zone.h"
#include "match/check/checkmove.h"
#include "match/faceoff/faceoff.h"
#include "match/records/records.h"
#include "match/shot/play.h"

#include <cstdlib>

using namespace defence;

namespace {

int mirrored_position(int pos) {
    return pos == 3 ? 5 : pos == 5 ? 3 : pos;
}

int lost_faceoff(const Ctx& c) {
    if (FACEOFF_GetAge() <= 50) RSUTIL_RequestExit(c.agent);
    // These two slots take no man. They drop 720 toward their own goal, which lies at +y in this
    // frame.
    if (c.ai->slot == 1 || c.ai->slot == 2) return skate(c, c.x, c.y + 720, 2, 0, 4, nullptr);
    const TeamAIRecord* o = attackers_of(c.side);
    MatchPlayer* opp = c.pos < ONICE_SLOTS ? o->positions[mirrored_position(c.pos)] : nullptr;
    Actor* oa = actor_of(opp);
    if (!oa || !oa->trajectory) return skate(c, c.x, c.y + 480, 2, 0, 4, nullptr);
    int32_t at[2];
    pos_of(c.side, oa, at);
    // A wing hits his man only when the puck is on his side, x <= 0 for position 5 and x > 0 for
    // position 3, and the man is within 240 (57600 squared).
    const bool wing_on_side = (c.pos == 5 && c.px <= 0) || (c.pos == 3 && c.px > 0);
    if (wing_on_side && AI_DistanceSquared(c.a, oa) < 57600) MOVE_TryBodyCheck(c.a, oa, 1);
    return skate(c, at[0], at[1] + 720, 2, 0, 4, oa);
}

// Mode 1 needs both conditions: he stands in the net-front box and is within 240 of the target.
// Otherwise the mode is 4.
int cover_mode(const Ctx& c, const int32_t t[2]) {
    const int32_t me[2] = {c.x, c.y};
    return in_net_front_box(c.x, c.y) && dist2(me, t) < 57600 ? 1 : 4;
}

// Picks a point between the attackers and the net, then decides whether to hold it or go at B. The
// targets come from the odd-man rush in AI_AssignRush; without one he makes no request and returns
// 0.
int breakaway_defender(const Ctx& c) {
    const int place = c.p->index % 20;
    const DefenceRecord& d = gDefence[c.side];
    Actor* A = actor_of(d.rushTarget[place][0]);
    Actor* B = actor_of(d.rushTarget[place][1]);
    // A lone target is moved to B, so everything below may rely on B and treat A as optional.
    if (!B) B = A, A = nullptr;
    if (!B || !B->trajectory) return 0;
    int32_t bpos[2];
    pos_of(c.side, B, bpos);
    int32_t pt[2];
    predicted(c.side, B, lead_ticks(bpos[1]), pt);
    if (A && A->trajectory) {
        int32_t apos[2], apt[2];
        pos_of(c.side, A, apos);
        predicted(c.side, A, lead_ticks(apos[1]), apt);
        pt[0] = (pt[0] + apt[0]) / 2;
        pt[1] = (pt[1] + apt[1]) / 2;
        // With two attackers he splits the lead points, but a carrier within 480 of the middle
        // pulls him onto the centre line.
        if (ACTOR_HasPuck(B) && std::abs(bpos[0]) <= 480) pt[0] = 0;
    } else {
        if (pt[1] <= 3784) toward_net(pt, 480, pt);
        // Drawn a fifth of the way to the middle: a target x of 500 becomes 400.
        pt[0] = pt[0] * 4 / 5;
    }
    bool net_front = false;
    const int32_t goal[2] = {0, kGoal}, me[2] = {c.x, c.y};
    int32_t sq = 0;
    // Result 0 means he is level with the stretch between goal and target, and 57599 keeps him
    // less than 240 from that line. Being in the lane already, he holds 480 in front of the goal
    // line.
    if (AI_SegmentTestI(goal, pt, me, &sq) == 0 && sq <= 57599) {
        net_front = true;
        pt[0] = 0;
        pt[1] = kGoal - 480;
    } else if (pt[1] < c.y) {
        // A target up the ice from him would make him skate at the rush, so he keeps backing 96
        // toward his own goal.
        pt[1] = c.y + 96;
    }
    int32_t bnext[2];
    predicted(c.side, B, 1, bnext);
    // One tick of prediction shows whether B is heading away from the goal. Then, or near the net,
    // or during a shot, he leaves the lane and goes to B himself.
    const bool coming_back = bnext[1] < bpos[1] && !net_front;
    const bool in_front = c.y > kGoal - 960 && std::abs(c.x) < 720;
    int r;
    if (!SHOT_IsActive() && !in_front && !coming_back) {
        if (AI_DistanceSquared(c.a, B) < 57600) {
            r = skate(c, bpos[0], bpos[1], 3, 0, 4, B);
            AI_StartCheck(c.a, B, 480);
        } else {
            r = skate(c, pt[0], pt[1], net_front ? 1 : 3, 0, net_front ? 16 : 4, B);
        }
    } else {
        // (Asked before the check starts: a checking skater's requests are
        // refused.)
        const bool will_check = !AI_IsPlayerBusy(c.a) && AI_DistanceSquared(c.a, B) < 480 * 480;
        r = skate(c, bpos[0], bpos[1], 1, 0, net_front && !will_check ? 16 : 4, B);
        AI_StartCheck(c.a, B, 480);
    }
    return r;
}

// An attacker covered on the rush: his lead point moved toward the net by
// half his distance from it.
int rush_cover(const Ctx& c, Actor* att) {
    int32_t at[2], pt[2];
    pos_of(c.side, att, at);
    predicted(c.side, att, lead_ticks(at[1]), pt);
    const int32_t goal[2] = {0, kGoal};
    // The distance is taken from where the attacker is now, not from the lead point. At (0, 272)
    // it is 4000, so the cover point moves 2000 toward the net.
    toward_net(pt, int32_t(AI_ApproxDistance(at[0], at[1], goal[0], goal[1]) / 2), pt);
    return skate(c, pt[0], pt[1], 2, 0, cover_mode(c, pt), att);
}

int rush_net_front(const Ctx& c) {
    const int32_t pt[2] = {0, kGoal - 384};
    return skate(c, pt[0], pt[1], 3, 0, cover_mode(c, pt), nullptr);
}

// His index in the matchup is his job: 0 plays the carrier from 144 on the net side, the others
// cover the attacker with the same index. A player outside the matchup gets 0 and no request.
int normal_rush(const Ctx& c) {
    const RushMatchup& m = gDefence[c.side].rush;
    int k = -1;
    for (int i = 0; i < 3; ++i)
        if (m.defenders[i] == c.p) k = i;
    Actor* carrier = actor_of(m.attackers[0]);
    if (k < 0 || !carrier || !carrier->trajectory) return 0;
    if (k == 0) {
        int32_t at[2], pt[2];
        pos_of(c.side, carrier, at);
        predicted(c.side, carrier, lead_ticks(at[1]), pt);
        toward_net(pt, 144, pt);
        const int r = skate(c, pt[0], pt[1], 3, 0, cover_mode(c, pt), carrier);
        if (ACTOR_HasPuck(carrier)) AI_StartCheck(c.a, carrier, 240);
        return r;
    }
    Actor* mine = actor_of(m.attackers[k]);
    if (mine && mine->trajectory) return rush_cover(c, mine);
    // Against a single attacker the second defender also covers him, and the third falls through
    // to the net front.
    if (k == 1 && !m.attackers[2]) return rush_cover(c, carrier);
    return rush_net_front(c);
}

// A loose puck (no carrier, no pass) is chased by the team's nearest
// skater, as the offence's own roles do: the systems cover men, and nobody
// would go for a puck that lies still.
bool chase_loose_puck(const Ctx& c) {
    if (gPossession.carrier || gPossession.passInFlight || !gPuck || !gPuck->trajectory) return false;
    if (gPuck->trajectory->m_speed >= 40.0f) return false; // still a shot or a clearance
    const TeamAIRecord* t = TEAM_AI(c.team);
    // The first skater in the list decides for the whole team. Only he gets true, so two defenders
    // never leave their men for the same puck.
    for (int i = 0; t && i < t->listCount; ++i) {
        const MatchPlayer* p = t->lists[1][i];
        if (PLAYER_AI(p)->slot == 0) continue;
        if (p != c.p) return false;
        AI_SkateToLoosePuck(c.a, 2);
        return true;
    }
    return false;
}

} // namespace

// Depends on the order of the role ids, as do the ranges in DEFENCE_RoleUpdate. A role inserted in
// between is routed by its place in the enumeration.
bool DEFENCE_IsRole(int id) {
    return id == ROLE_DEF_LOST_FACEOFF || (id >= ROLE_DEF_BREAKAWAY_DEFENDER && id <= ROLE_PK_3_MAN_HIGH);
}

int DEFENCE_RoleUpdate(int id, RoleAgent* agent, void* data) {
    {
        Ctx c;
        // Only the agent's top role may chase, and the chase comes before the routing, so it
        // overrides each family alike.
        if (make(agent, data, &c) && agent->current == agent->top && chase_loose_puck(c)) return 0;
    }
    if (id >= ROLE_DEF_FORECHECK && id <= ROLE_DEF_FORE_SUPPORTCHASER) return FORECHECK_RoleUpdate(id, agent, data);
    if (id >= ROLE_DEF_NZ && id <= ROLE_DEF_NZ_WEAKSIDED) return NZONE_RoleUpdate(id, agent, data);
    if (id >= ROLE_DEF_DZ && id <= ROLE_DZ_DEEPFORWARD_HIGH) return ZONE_RoleUpdate(id, agent, data);
    if (id >= ROLE_DEF_PK && id <= ROLE_PK_3_MAN_HIGH) return PKILL_RoleUpdate(id, agent, data);
    Ctx c;
    if (!make(agent, data, &c)) return 0;
    switch (id) {
    case ROLE_DEF_LOST_FACEOFF: return lost_faceoff(c);
    case ROLE_DEF_BREAKAWAY_DEFENDER: return breakaway_defender(c);
    case ROLE_DEF_NORMAL_RUSH: return normal_rush(c);
    default: return 0;
    }
}
