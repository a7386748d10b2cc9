/*
 * Turns one record a side into skating orders for that side's skaters. AI_SetUpForecheck fills
 * gForecheck from the puck, the target and the line-ups, and FORECHECK_RoleUpdate then reads it
 * without changing it. The general roles push a narrower role, chosen by comparing the player with
 * the pointers in the record, until a role is reached that skates to a spot. The set-up therefore
 * has to run before the roles, or they work from old or zeroed pointers.
 */
#include "ai/forecheck/forecheck.h"

#include "ai/check/aicheck.h"
#include "ai/defence/defence.h"
#include "ai/defence/defshared.h"
#include "ai/dist/dist.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "ai/zone/zone.h"
#include "match/records/records.h"
#include "match/skate/skate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

using namespace defence;

// Indexed by the forechecking team's side. The puck side carries over from one set-up to the next,
// because the old value is fed to ZONE_RefreshPuckSide; the pointers are written afresh.
ForecheckRecord gForecheck[2];

namespace {

// Looks at the active skaters from slot 1 up, so slot 0 is left out. The strict comparison gives a
// tie to the lower slot. One man can be the answer for several points, and the result is null when
// nobody qualifies.
MatchPlayer* nearest_to(const TeamAIRecord* t, int32_t x, int32_t y, int defSide) {
    MatchPlayer* best = nullptr;
    int64_t bd = INT64_MAX;
    const int32_t pt[2] = {x, y};
    for (int s = 1; s < ONICE_SLOTS; ++s) {
        MatchPlayer* p = t->slots[s];
        if (!p || p->aiState != 2) continue;
        int32_t at[2];
        pos_of(defSide, actor_of(p), at);
        const int64_t d = dist2(at, pt);
        if (d < bd) bd = d, best = p;
    }
    return best;
}

// The chaser's pursuit point of his target: the intercept, else 960 ahead of
// him along his travel (world).
void pursuit_point(const Actor* a, const Actor* target, bool onPk, float out[2]) {
    const AI_TRAJ& t = *target->trajectory;
    const float speed = t.m_speed, dir = t.m_travelDir.Get();
    // Directions are measured from +y, so sine gives x and cosine gives y.
    const float ahead[2] = {t.X() + 960.0f * std::sin(dir), t.Y() + 960.0f * std::cos(dir)};
    float heading = 0.0f;
    if (onPk && speed >= 0.01f) {
        // Travel 90 degrees or more from world +y: the lead point.
        const float away = std::fabs(std::remainder(dir, 2.0f * 3.14159265f));
        if (away >= 1.5707963f) {
            out[0] = ahead[0], out[1] = ahead[1];
            return;
        }
    }
    // Without an intercept the lead point is used, so out is filled on every path.
    if (!AI_InterceptPoint(a, target, ACTOR_GetMaxSpeed(a, 0), speed, dir, &heading, out))
        out[0] = ahead[0], out[1] = ahead[1];
}

// The special cases come first and return early; the intercept chase is what remains. The target's
// trajectory is tested here because pursuit_point reads it unchecked.
int chase(const Ctx& c, bool onPk) {
    const ForecheckRecord& f = gForecheck[c.side];
    Actor* target = f.target;
    if (!target || !target->trajectory) return 0;
    int32_t tp[2];
    pos_of(c.side, target, tp);
    // Style 0, in the role's first 300 frames: while the target is behind his goal line and the
    // chaser is not, he mirrors the target's x from 576 in front of that line instead of following
    // him in.
    if (f.style == 0 && RSUTIL_GetFrameCount(c.agent) < 300 && tp[1] < -kGoal && c.y >= -kGoal)
        return skate(c, tp[0], 576 - kGoal, 2, 0, 1, target);
    // A target outside the on-ice slots is skated at where he stands, with no intercept and no
    // check.
    if (target->player && PLAYER_AI(target->player)->slot >= ONICE_SLOTS) {
        int32_t x = int32_t(target->trajectory->m_roundedX), y = int32_t(target->trajectory->m_roundedY);
        return AI_SkateTo(c.a, x, y, 2, 3, 1, target, -1);
    }
    float pt[2];
    pursuit_point(c.a, target, onPk, pt);
    int32_t x = int32_t(std::lround(pt[0])), y = int32_t(std::lround(pt[1]));
    // Close to a moving target he lets him come; a standing one he skates
    // at, or he never gets within reach of a check.
    if (!onPk && AI_DistanceSquared(c.a, target) < 151 * 151 && target->trajectory->m_speed >= 0.01f) {
        x = c.a->trajectory->m_roundedX;
        y = c.a->trajectory->m_roundedY;
    }
    const int r = AI_SkateTo(c.a, x, y, onPk ? 2 : 3, 0, 4, target, -1);
    // The check is asked after the skating order, and just while the target has the puck.
    if (ACTOR_HasPuck(target)) AI_StartCheck(c.a, target, onPk ? 192 : 288);
    return r;
}

// Null for a man who is neither wing, which includes everybody in styles 3 and 4, where no wings
// are named.
MatchPlayer* point_man_of(const Ctx& c) {
    const ForecheckRecord& f = gForecheck[c.side];
    if (c.p == f.rightWing) return f.pointRight;
    if (c.p == f.leftWing) return f.pointLeft;
    return nullptr;
}

// With a point man the spot lies d from him toward the net. Without one it is a middle spot 1440
// out from the attackers' goal line, and fallback decides whether that spot is moved by d as well.
int from_point_man(const Ctx& c, int32_t d, bool fallback) {
    int32_t pt[2] = {0, 1440 - kGoal};
    if (Actor* pm = actor_of(point_man_of(c))) {
        pos_of(c.side, pm, pt);
        toward_net(pt, d, pt);
    } else if (fallback) {
        toward_net(pt, d, pt);
    }
    return skate(c, pt[0], pt[1], 3, 0, 1, nullptr);
}

int defence_point(const Ctx& c) {
    const ForecheckRecord& f = gForecheck[c.side];
    const bool left = c.pos == 2;
    int32_t pt[2] = {left ? -1440 : 1440, -kBlue - 240};
    // Position 1 watches the stretch man nearest (-hw, goal), 2 the other.
    if (Actor* s = actor_of(left ? f.stretchRight : f.stretchLeft)) {
        int32_t at[2];
        pos_of(c.side, s, at);
        // A stretch man 700 inside the blue line is still followed, 480 to the net side of him;
        // one 720 or more inside leaves the defenceman on his default spot.
        if (at[1] > -kBlue - 720) toward_net(at, 480, pt);
    }
    return skate(c, pt[0], pt[1], 2, 0, 1, nullptr);
}

} // namespace

void FORECHECK_Reset() {
    std::memset(gForecheck, 0, sizeof gForecheck);
}

// The order of the tests matters: the lock tests win over the behind-net flag. In style 2 with the
// puck at x = 500 and not behind the net, a = 1 gets the puck side and a = -1 the slot. A puck at
// x = 0 counts as left.
int FORECHECK_WingRole(int a, int style, int puckSide, bool behindNet, int32_t puckX) {
    if ((a != 0 && style == 0) || (style == 1 && a != puckSide)) return ROLE_DEF_FORE_FWD_LOCKWING;
    if (behindNet) return ROLE_DEF_FORE_FWD_PUCKSIDE;
    if ((a == 1 && puckX > 0) || (a == -1 && puckX <= 0)) return ROLE_DEF_FORE_FWD_PUCKSIDE;
    return ROLE_DEF_FORE_FWD_COVERSLOT;
}

void AI_SetUpForecheck(MatchTeam* team, int style) {
    if (!team) return;
    const int side = team->side & 1;
    ForecheckRecord& f = gForecheck[side];
    f.style = uint8_t(style);
    f.puckSide = int8_t(ZONE_RefreshPuckSide(f.puckSide));
    int32_t puck[2];
    puck_of(side, puck);
    f.behindNet = puck[1] < -kGoal && std::abs(puck[0]) < 480;
    // Has to be set before the sort below, which measures distances to it. It may be null.
    f.target = reference_player(side);

    const TeamAIRecord* t = TEAM_AI(team);
    MatchPlayer* fw[3] = {};
    int n = 0;
    for (int pos = 3; pos <= 5; ++pos)
        if (MatchPlayer* p = t->positions[pos]; p && p->aiState == 2) fw[n++] = p;
    // With no target the distances are all 0, and the stable sort below leaves the forwards in
    // position order.
    auto d2 = [&](const MatchPlayer* p) { return f.target ? AI_DistanceSquared(actor_of(p), f.target) : 0; };
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && d2(fw[j]) < d2(fw[j - 1]); --j) std::swap(fw[j], fw[j - 1]);
    // Fewer skaters commit fewer forwards: three at five or more, two at four, otherwise just the
    // nearest.
    const int keep = t->skaterCount >= 5 ? 3 : t->skaterCount == 4 ? 2 : 1;
    for (int i = 0; i < 3; ++i) f.forwards[i] = i < keep ? fw[i] : nullptr;

    const TeamAIRecord* o = attackers_of(side);
    const int32_t hw = half_width();
    f.pointRight = nearest_to(o, hw, -kBlue, side);
    f.pointLeft = nearest_to(o, -hw, -kBlue, side);
    f.stretchRight = nearest_to(o, hw, kGoal, side);
    f.stretchLeft = nearest_to(o, -hw, kGoal, side);

    f.chaser = f.forwards[0];
    // Cleared first because the style may differ from the last set-up, and the branches below fill
    // different fields.
    f.support = f.lock = f.rightWing = f.leftWing = nullptr;
    if (style == 3 || style == 4) {
        f.support = f.forwards[1];
        f.lock = f.forwards[2];
    } else {
        MatchPlayer* a = f.forwards[1];
        MatchPlayer* b = f.forwards[2];
        // The man with the larger x in the attackers' frame becomes the right wing. When just one
        // forward is left after the chaser, he takes the right wing wherever he stands.
        if (a && b && PLAYER_AI(b)->mirrorX > PLAYER_AI(a)->mirrorX) std::swap(a, b);
        f.rightWing = a;
        f.leftWing = b;
    }
}

// Returns 0 when the context can't be built or the id is not a forecheck role.
int FORECHECK_RoleUpdate(int id, RoleAgent* agent, void* data) {
    Ctx c;
    if (!make(agent, data, &c)) return 0;
    const ForecheckRecord& f = gForecheck[c.side];
    switch (id) {
    case ROLE_DEF_FORECHECK: return push(c, c.pos == 1 || c.pos == 2 ? ROLE_DEF_FORE_DEFPOINT : ROLE_DEF_FORE_FWD);
    case ROLE_DEF_FORE_FWD:
        if (c.p == f.chaser)
            return push(c, f.style == 5 || f.style == 6 ? ROLE_DEF_FORE_CHASEPC_ONPK : ROLE_DEF_FORE_CHASEPC);
        return push(c, c.p == f.support ? ROLE_DEF_FORE_SUPPORTCHASER : ROLE_DEF_FORE_WING);
    case ROLE_DEF_FORE_WING: {
        // In styles 3 and 4 the third forward arrives here with a = 0, so he gets the puck side
        // when the puck is behind the net and the slot otherwise.
        const int a = c.p == f.rightWing ? 1 : c.p == f.leftWing ? -1 : 0;
        return push(c, FORECHECK_WingRole(a, f.style, f.puckSide, f.behindNet, c.px));
    }
    case ROLE_DEF_FORE_DEFPOINT: return defence_point(c);
    case ROLE_DEF_FORE_CHASEPC: return chase(c, false);
    case ROLE_DEF_FORE_CHASEPC_ONPK: return chase(c, true);
    case ROLE_DEF_FORE_SUPPORTCHASER: {
        if (!f.target) return 0;
        int32_t pt[2];
        pos_of(c.side, f.target, pt);
        // The support stays 672 from the target on the net side, so he is behind the play if the
        // chaser is beaten.
        toward_net(pt, 672, pt);
        return skate(c, pt[0], pt[1], 3, 0, 1, nullptr);
    }
    case ROLE_DEF_FORE_FWD_PUCKSIDE: return from_point_man(c, 192, false);
    case ROLE_DEF_FORE_FWD_LOCKWING: return from_point_man(c, 480, true);
    case ROLE_DEF_FORE_FWD_COVERSLOT: {
        // He holds the middle at least 1248 out from the attackers' goal line. A point man 2000
        // out draws him up to 2000, while one 900 out leaves him at 1248.
        int32_t y = 1248 - kGoal;
        if (Actor* pm = actor_of(point_man_of(c))) {
            int32_t at[2];
            pos_of(c.side, pm, at);
            if (at[1] > y) y = at[1];
        }
        return skate(c, 0, y, 3, 0, 1, nullptr);
    }
    default: return 0;
    }
}
