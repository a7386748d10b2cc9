/*
 * Builds the checked context a defending role works from and does the geometry the roles share.
 * make() has to succeed before push() or skate() gets its context. World points pass through
 * flip() into the attackers' frame and skate() passes its target through it again, which restores
 * the world point because a half turn undoes itself. Nothing is stored here: each helper reads the
 * global actor, team, possession and rink records afresh.
 */
#include "ai/defence/defshared.h"

#include "ai/dist/dist.h"
#include "ai/role/role.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/pass/pass.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/run/runstate.h"
#include "match/state/state.h"

#include <cstdint>

namespace defence {

// A false return can leave c partly filled, because the team is tested after the first fields are
// written. Callers must not read c then.
bool make(RoleAgent* agent, void* data, Ctx* c) {
    if (!agent || agent->ownerKind != ROLE_OWNER_PLAYER || !agent->player) return false;
    PlayerAIRecord* ai = agent->player;
    if (!ai->owner || !ai->actor || !ai->actor->trajectory) return false;
    c->agent = agent;
    c->data = static_cast<uint8_t*>(data);
    c->ai = ai;
    c->p = ai->owner;
    c->a = ai->actor;
    c->team = PLAYER_Team(ai->owner);
    if (!c->team) return false;
    c->side = c->team->side & 1;
    c->x = ai->mirrorX;
    c->y = ai->mirrorY;
    c->px = ai->puckMirror ? ai->puckMirror[0] : 0;
    c->py = ai->puckMirror ? ai->puckMirror[1] : 0;
    c->pos = ai->position;
    return true;
}

int push(const Ctx& c, int id) {
    return RSUTIL_PushRole(c.agent, id, nullptr);
}

// One actor, index 0 or 20, answers for his whole side. Without the actor table the point stays in
// world coordinates.
void flip(int defSide, int32_t* x, int32_t* y) {
    // The defenders' mirrored frame is the world turned for a side that
    // attacks +y.
    if (gActors && gActors[(defSide & 1) * 20].attackDir) *x = -*x, *y = -*y;
}

void pos_of(int defSide, const Actor* a, int32_t out[2]) {
    out[0] = out[1] = 0;
    if (!a || !a->trajectory) return;
    out[0] = a->trajectory->m_roundedX;
    out[1] = a->trajectory->m_roundedY;
    flip(defSide, &out[0], &out[1]);
}

// Frame -1 keeps the prediction in world coordinates, so flip() makes the only turn. Passing 0 or
// 1 could turn the point twice.
void predicted(int defSide, const Actor* a, int ticks, int32_t out[2]) {
    AI_PredictPosition(a, ticks, out, -1);
    flip(defSide, &out[0], &out[1]);
}

void puck_of(int defSide, int32_t out[2]) {
    out[0] = gPossession.puckPoint[0];
    out[1] = gPossession.puckPoint[1];
    flip(defSide, &out[0], &out[1]);
}

int skate(const Ctx& c, int32_t x, int32_t y, int speed, int radius, int mode, Actor* look) {
    flip(c.side, &x, &y);
    return AI_SkateTo(c.a, x, y, speed, radius, mode, look, -1);
}

Actor* carrier_actor() {
    return gPossession.carrier ? PLAYER_Actor(gPossession.carrier) : nullptr;
}

Actor* reference_player(int defSide) {
    if (Actor* c = carrier_actor()) return c;
    if (PASS_IsActive())
        if (Actor* r = PASS_GetReceiver()) return r;
    const TeamAIRecord* t = attackers_of(defSide);
    for (int i = 0; t && i < t->listCount; ++i) {
        const MatchPlayer* p = t->lists[1][i];
        if (PLAYER_AI(p)->slot != 0) return PLAYER_Actor(p);
    }
    return nullptr;
}

Actor* carrier_or_last(int defSide) {
    if (Actor* c = carrier_actor()) return c;
    if (PASS_IsActive())
        if (Actor* r = PASS_GetReceiver()) return r;
    const int last = MATCH_GetLastTouchId();
    // Touch ids 0..39 hold twenty per side, and a touch by the defenders themselves is ignored.
    // With defSide 0, id 23 is accepted and id 7 is not.
    if (gActors && last >= 0 && last < 40 && last / 20 != (defSide & 1)) return &gActors[last];
    return nullptr;
}

int lead_ticks(int32_t y) {
    if (y <= 0) return 15;
    if (y >= kGoal) return 0;
    // Halfway, at y = 2136, this gives 7 ticks: 7.5 with the fraction dropped.
    return int(int64_t(15) * (kGoal - y) / kGoal);
}

// p and out may be the same array, as the rush roles pass it, since the coordinates go into
// AI_OffsetPoint by value.
void toward_net(const int32_t p[2], int32_t d, int32_t out[2]) {
    out[0] = p[0], out[1] = p[1];
    AI_OffsetPoint(p[0], p[1], 0, kNetY, d, 3, &out[0], &out[1]);
}

bool in_net_front_box(int32_t x, int32_t y) {
    return x >= -576 && x <= 576 && y >= kGoal - 576 && y <= kGoal;
}

int64_t dist2(const int32_t a[2], const int32_t b[2]) {
    const int64_t dx = int64_t(a[0]) - b[0], dy = int64_t(a[1]) - b[1];
    return dx * dx + dy * dy;
}

int64_t dist2_players(const MatchPlayer* a, const MatchPlayer* b) {
    const Actor* x = actor_of(a);
    const Actor* y = actor_of(b);
    // The largest value makes a missing player lose every nearest-man comparison.
    if (!x || !y || !x->trajectory || !y->trajectory) return INT64_MAX;
    const int64_t dx = int64_t(x->trajectory->m_roundedX) - y->trajectory->m_roundedX;
    const int64_t dy = int64_t(x->trajectory->m_roundedY) - y->trajectory->m_roundedY;
    return dx * dx + dy * dy;
}

MatchTeam* team_of_side(int side) {
    return &gTeams[side & 1];
}

const TeamAIRecord* attackers_of(int defSide) {
    return &gTeamAI[(defSide & 1) ^ 1];
}

bool short_handed(const MatchTeam* team) {
    const TeamAIRecord* t = TEAM_AI(team);
    const TeamAIRecord* o = TEAM_AI(TEAM_Other(team));
    return t && o && t->skaterCount < o->skaterCount;
}

bool shot_attempt_mode() {
    return gMatch.clockHeld != 0 || MATCH_InShootout();
}

int32_t half_width() {
    return gRink.width > 0 ? gRink.width / 2 : 2040;
}

bool side_has_user(int side) {
    return gActors && ACTOR_GetSideUserCount(&gActors[(side & 1) * 20]) > 0;
}

Actor* actor_of(const MatchPlayer* p) {
    return p ? PLAYER_Actor(p) : nullptr;
}

} // namespace defence
