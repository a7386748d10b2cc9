/*
 * Plays the short-handed side: one of five systems of covering zones, plus a player sent after the
 * puck. AI_SetUpPenaltyKill must run before the role updates; it refreshes the side's record in
 * gPenaltyKill with the puck's side and depth, the best-placed checker and the attackers sorted by
 * distance from the goal. PKILL_RoleUpdate then walks from ROLE_DEF_PK down to a role for one
 * player, which claims an attacker through takenBy and covers him, or holds a spot. Zone work is
 * done in the defending side's frame, with its goal at (0, kGoal); the extra checker skates in
 * world coordinates.
 */
#include "ai/pkill/pkill.h"

#include "ai/check/aicheck.h"
#include "ai/defence/defence.h"
#include "ai/defence/defshared.h"
#include "ai/dist/dist.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/slot/slot.h"
#include "ai/tactics/tactics.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "ai/zone/zone.h"
#include "match/check/checkmove.h"
#include "match/pass/pass.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/skate/skate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

using namespace defence;

// Indexed by side, 0 or 1. Side, depth and the counters carry over between set-ups, while the
// attacker list and its claims are rebuilt by each one.
PenaltyKillRecord gPenaltyKill[2];

namespace {

int32_t clampi(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

int system_of(int side) {
    return gDefence[side & 1].pkSystem;
}

bool inside_box(int system, const int32_t p[2]) {
    const PkBox b = PKILL_Box(system);
    return std::abs(p[0]) <= b.halfWidth && p[1] >= b.top && p[1] <= b.bottom;
}

// Claims a free attacker of quarter q for this player, or returns null. The list is sorted by
// distance from the goal, so the first match is the most dangerous one. Because claims last until
// the next set-up, two defenders do not take the same man, and who updates first chooses first.
PkAttacker* take_attacker(const Ctx& c, int q, bool slotLock) {
    PenaltyKillRecord& k = gPenaltyKill[c.side];
    PkAttacker* got = nullptr;
    for (int i = 0; i < k.attackerCount; ++i) {
        PkAttacker& e = k.attackers[i];
        if (e.quarter != q) continue;
        if (!e.takenBy && !got) {
            got = &e;
            continue;
        }
        // A later one who carries the puck replaces the one taken.
        if (got && e.carrier && !e.takenBy) got = &e;
    }
    // Unless the puck is high, a man in the slot matters more than the quarter: with nobody found,
    // or one outside the slot, the first free attacker in the slot is taken from any quarter.
    if (slotLock && k.depth != -1 && (!got || !(PLAYER_AI(got->player)->zoneFlags & ZONE_SLOT))) {
        for (int i = 0; i < k.attackerCount; ++i) {
            PkAttacker& e = k.attackers[i];
            if (!e.takenBy && (PLAYER_AI(e.player)->zoneFlags & ZONE_SLOT)) {
                got = &e;
                break;
            }
        }
    }
    if (got) got->takenBy = c.p;
    return got;
}

int pk_skate(const Ctx& c, const int32_t pt[2], int speed, Actor* look) {
    return skate(c, pt[0], pt[1], speed, 0, 1, look);
}

// The carrier inside the box is checked, else met where he skates.
int cover_carrier(const Ctx& c, Actor* a) {
    int32_t pt[2];
    predicted(c.side, a, 10, pt);
    // Within 151 units he aims at his own position, so he does not skate through the carrier while
    // the check is tried.
    if (AI_DistanceSquared(c.a, a) < 151 * 151) pt[0] = c.x, pt[1] = c.y;
    const int r = pk_skate(c, pt, 3, a);
    // A started check restarts the count that AI_ExtraCheckerDue waits on.
    if (AI_StartCheck(c.a, a, 192)) gPenaltyKill[c.side].noRelease = 0;
    return r;
}

// A man in the near slot is tied up.
int tie_up(const Ctx& c, Actor* a) {
    // 36864 is 192 squared, the same reach that cover_carrier gives its check.
    if (AI_DistanceSquared(c.a, a) < 36864) MOVE_TryBodyCheck(c.a, a, 0);
    int32_t pt[2];
    predicted(c.side, a, 5, pt);
    return pk_skate(c, pt, 3, a);
}

// The two percentages let a caller choose a different distance from the man inside the system's
// box and outside it; the box test uses the attacker's position, not the defender's.
int toward_goal(const Ctx& c, Actor* a, int pctInside, int pctOutside) {
    int32_t at[2], pt[2];
    pos_of(c.side, a, at);
    const int pct = inside_box(system_of(c.side), at) ? pctInside : pctOutside;
    AI_OffsetPoint(at[0], at[1], 0, kGoal, pct, 1, &pt[0], &pt[1]);
    return pk_skate(c, pt, 2, a);
}

// The order sets the priority: a carrier in the box is checked even in the near slot, then a man
// in the near slot is tied up, and others are kept on the goal side. With no man he holds the part
// of the quarter nearest the puck.
int cover(const Ctx& c, int q, const PkAttacker* e) {
    if (!e) {
        int32_t pt[2];
        PKILL_QuarterSpot(system_of(c.side), q, c.px, c.py, pt);
        return pk_skate(c, pt, 2, nullptr);
    }
    Actor* a = actor_of(e->player);
    if (!a || !a->trajectory) return 0;
    int32_t at[2];
    pos_of(c.side, a, at);
    if (e->carrier && inside_box(system_of(c.side), at)) return cover_carrier(c, a);
    if (PLAYER_AI(e->player)->zoneFlags & ZONE_NEARSLOT) return tie_up(c, a);
    return toward_goal(c, a, 15, 35);
}

// Picks by the remembered puck side, not the puck's present x, so the choice does not flicker
// while the puck crosses the middle.
int quarter_by_side(const Ctx& c, int onLeft, int onRight) {
    return gPenaltyKill[c.side].side < 0 ? onLeft : onRight;
}

// With the puck on the left, the puck-side man takes quarter 1 and the weak-side man quarter 3; on
// the right they swap.
int low(const Ctx& c, bool puckSide, bool slotLock) {
    const int q = puckSide ? quarter_by_side(c, 1, 3) : quarter_by_side(c, 3, 1);
    return cover(c, q, take_attacker(c, q, slotLock));
}

int high(const Ctx& c, bool puckSide) {
    const PenaltyKillRecord& k = gPenaltyKill[c.side];
    const int q = puckSide ? quarter_by_side(c, 0, 2) : quarter_by_side(c, 2, 0);
    const PkAttacker* e = take_attacker(c, q, false);
    if (!e) return cover(c, q, nullptr);
    Actor* a = actor_of(e->player);
    if (!a || !a->trajectory) return 0;
    int32_t at[2];
    pos_of(c.side, a, at);
    if (e->carrier && inside_box(system_of(c.side), at)) return cover_carrier(c, a);
    // The puck-side man judges depth by the puck itself, the weak-side man by the remembered
    // depth, which changes only outside its dead band.
    const bool deep = puckSide ? c.py > kGoal - 960 : k.depth == 1;
    if (deep) {
        int32_t pt[2];
        // With the puck deep he shifts from the man toward the puck instead of toward the goal, to
        // get into the passing lane.
        AI_OffsetPoint(at[0], at[1], c.px, c.py, 55, 1, &pt[0], &pt[1]);
        return pk_skate(c, pt, 2, a);
    }
    return puckSide ? toward_goal(c, a, 15, 35) : toward_goal(c, a, 35, 35);
}

// A diamond point: the attacker of the quarter covered when he carries the
// puck inside the box or stands in the near slot, else the spot held.
int diamond_point(const Ctx& c, int32_t x, int32_t y, int q, bool slotLock) {
    const PkAttacker* e = take_attacker(c, q, slotLock);
    if (e) {
        Actor* a = actor_of(e->player);
        int32_t at[2];
        pos_of(c.side, a, at);
        if (e->carrier && inside_box(system_of(c.side), at)) return cover_carrier(c, a);
        if (PLAYER_AI(e->player)->zoneFlags & ZONE_NEARSLOT) return tie_up(c, a);
    }
    const int32_t pt[2] = {x, y};
    // The claim stands even when the man is left alone: he is watched from the spot, and no other
    // role can take him in this round.
    return pk_skate(c, pt, 2, e ? actor_of(e->player) : nullptr);
}

int diamond_low(const Ctx& c) {
    // With the puck far out he stays central, 576 in front of the goal. Once it is nearer than
    // 1824 he moves to 384 on the puck's side, and a puck at exactly x 0 counts as left.
    if (c.py < kGoal - 1824) return diamond_point(c, 0, kGoal - 576, quarter_by_side(c, 1, 3), true);
    const bool right = c.px > 0;
    return diamond_point(c, right ? 384 : -384, kGoal - 384, right ? 3 : 1, true);
}

// The left point (mirror 1) and the right point (mirror -1).
int diamond_wing(const Ctx& c, int mirror) {
    const int qHigh = mirror > 0 ? 2 : 0, qLow = mirror > 0 ? 3 : 1;
    if (c.py < kGoal - 1824) return diamond_point(c, 864 * mirror, kGoal - 960, qHigh, false);
    if (c.px * mirror < 0) return diamond_point(c, 384 * mirror, kGoal - 960, qHigh, false);
    return diamond_point(c, 384 * mirror, kGoal - 384, qLow, true);
}

int diamond_high(const Ctx& c) {
    Actor* car = carrier_actor();
    if (car && car->side == (c.side ^ 1)) {
        int32_t at[2];
        pos_of(c.side, car, at);
        // A carrier still far out is faced without being claimed, so he stays free for the other
        // roles to take.
        if (at[1] < kGoal - 1824) {
            int32_t pt[2];
            AI_OffsetPoint(at[0], at[1], 0, kGoal, 35, 1, &pt[0], &pt[1]);
            // Keeps the point of the diamond from being drawn all the way to the side boards.
            pt[0] = clampi(pt[0], -1440, 1440);
            return pk_skate(c, pt, 2, car);
        }
    }
    const int q = quarter_by_side(c, 0, 2);
    return cover(c, q, take_attacker(c, q, false));
}

// Without a man he holds the middle, not a quarter spot, since he is alone up high. The outside
// percentage is used inside the box too, and near-slot men get no special treatment.
int three_man_high(const Ctx& c) {
    const int q = quarter_by_side(c, 0, 2);
    const PkAttacker* e = take_attacker(c, q, false);
    if (!e) {
        const int32_t pt[2] = {0, kGoal - 960};
        return pk_skate(c, pt, 2, nullptr);
    }
    Actor* a = actor_of(e->player);
    int32_t at[2];
    pos_of(c.side, a, at);
    if (e->carrier && inside_box(system_of(c.side), at)) return cover_carrier(c, a);
    return toward_goal(c, a, 35, 35);
}

int extra_checker(const Ctx& c) {
    Actor* car = carrier_actor();
    if (!car || car->side == c.side || !car->trajectory) return 0;
    float pt[2] = {0, 0}, heading = 0;
    const AI_TRAJ& t = *car->trajectory;
    // When no intercept is found he aims 960 ahead of the carrier along his travel. Angles run
    // from +y, hence sine for x and cosine for y: a direction of 0 adds 960 to y alone.
    if (!AI_InterceptPoint(c.a, car, ACTOR_GetMaxSpeed(c.a, 0), t.m_speed, t.m_travelDir.Get(), &heading, pt)) {
        pt[0] = t.X() + 960.0f * std::sin(t.m_travelDir.Get());
        pt[1] = t.Y() + 960.0f * std::cos(t.m_travelDir.Get());
    }
    int32_t x = int32_t(std::lround(pt[0])), y = int32_t(std::lround(pt[1]));
    // A standing carrier is skated at: holding off him, no check could reach.
    if (AI_DistanceSquared(c.a, car) < 151 * 151 && t.m_speed >= 0.01f)
        x = c.a->trajectory->m_roundedX, y = c.a->trajectory->m_roundedY;
    const int r = AI_SkateTo(c.a, x, y, 3, 0, 4, nullptr, -1);
    if (AI_StartCheck(c.a, car, 192)) gPenaltyKill[c.side].noRelease = 0;
    return r;
}

int def_pk(const Ctx& c) {
    // Checked at each update, so the role gives itself up as soon as the penalty no longer leaves
    // the side short.
    if (!short_handed(c.team)) {
        RSUTIL_RequestExit(c.agent);
        return 0;
    }
    AI_TryShotBlock(c.a);
    const PenaltyKillRecord& k = gPenaltyKill[c.side];
    // The nearest man chases only while an extra checker is due; a player in slot 6 does so
    // regardless.
    if ((k.checker == c.p && AI_ExtraCheckerDue(c.team)) || c.ai->slot == 6) return push(c, ROLE_PK_XC);
    switch (system_of(c.side)) {
    case 1: return push(c, ROLE_PK_PASSIVE_BOX);
    case 2: return push(c, ROLE_PK_LARGE_BOX);
    case 3: return push(c, ROLE_PK_DIAMOND);
    case 4: return push(c, ROLE_PK_COMBINATION);
    case 5: return push(c, ROLE_PK_3_MAN);
    default: return 0;
    }
}

// Position 2 minds the right (+x) and the other low man the left. With the puck on the right,
// position 2 gets the puck-side role and position 1 the weak-side one.
int box_low(const Ctx& c, int puckSideRole, int weakSideRole) {
    const bool right = gPenaltyKill[c.side].side > 0;
    if (c.pos == 2) return push(c, right ? puckSideRole : weakSideRole);
    return push(c, right ? weakSideRole : puckSideRole);
}

// As in the low pair, but here position 3 is the man on the right.
int box_high(const Ctx& c, int puckSideRole, int weakSideRole) {
    const bool right = gPenaltyKill[c.side].side > 0;
    if (c.pos == 3) return push(c, right ? puckSideRole : weakSideRole);
    return push(c, right ? weakSideRole : puckSideRole);
}

// The systems give work to positions 1 to 4 only, so a player in slot 5 with a higher position
// moves into the first gap among them.
void refill_positions(MatchTeam* team, int system) {
    TeamAIRecord* t = TEAM_AI(team);
    MatchPlayer* five = t->slots[5];
    if (five && five->aiState == 2 && PLAYER_AI(five)->position > 4) {
        for (int pos = 1; pos <= 4; ++pos)
            if (!t->positions[pos]) {
                TEAM_SetPosition(five, pos, team);
                t->positions[5] = nullptr;
                break;
            }
    }
    // The three-man system has no role for position 3; he is moved to a free place among 1, 2 and
    // 4, or stays if there is none.
    if (system == 5)
        if (MatchPlayer* three = t->positions[3]) {
            for (int pos = 1; pos <= 4; ++pos)
                if (pos != 3 && !t->positions[pos]) {
                    t->positions[3] = nullptr;
                    TEAM_SetPosition(three, pos, team);
                    break;
                }
        }
}

} // namespace

// Limits in the defending side's frame, with y growing toward its own goal, so top is the edge
// farther out. An unknown system gets a box of no size, and its quarter spots fall on the goal
// line or at its fixed inner limit.
PkBox PKILL_Box(int system) {
    switch (system) {
    case 1: return {1056, kGoal - 1920, kGoal};
    case 2: return {1248, kGoal - 2400, kGoal};
    case 3: return {1680, kGoal - 1824, kGoal};
    case 4: return {1248, kGoal - 1824, 4776};
    case 5: return {960, kGoal - 1824, kGoal};
    default: return {0, kGoal, kGoal};
    }
}

// Numbers the quarters 0 left high, 1 left low, 2 right high, 3 right low. The borders shift in
// favour of the puck's side and depth: an attacker at x 100, y kGoal - 900 is in quarter 0 for
// side -1 and depth -1, but in quarter 3 for side 1 and depth 1.
int PKILL_Quarter(int32_t x, int32_t y, int side, int depth) {
    const bool left = side < 0 ? x < 144 : x < -144;
    const bool highHalf = y < (depth == -1 ? kGoal - 864 : kGoal - 1056);
    return (left ? 0 : 2) + (highHalf ? 0 : 1);
}

// Between -144 and 144 the old side is kept, so a puck near the middle does not make the roles
// swap back and forth.
int PKILL_SideAfter(int side, int32_t puckX) {
    if (puckX > 144) return 1;
    if (puckX < -144) return -1;
    return side;
}

// The same kind of dead band, from 1056 to 864 in front of the goal line.
int PKILL_DepthAfter(int depth, int32_t puckY) {
    if (puckY > kGoal - 864) return 1;
    if (puckY < kGoal - 1056) return -1;
    return depth;
}

// The puck's position clamped into the quarter, high and low meeting at kGoal - 960. In system 1,
// quarter 0 with the puck at (500, kGoal - 300) gives (0, kGoal - 960), the inner low corner.
void PKILL_QuarterSpot(int system, int q, int32_t puckX, int32_t puckY, int32_t out[2]) {
    const PkBox b = PKILL_Box(system);
    const bool left = q < 2, highHalf = (q & 1) == 0;
    out[0] = left ? clampi(puckX, -b.halfWidth, 0) : clampi(puckX, 0, b.halfWidth);
    out[1] = highHalf ? clampi(puckY, b.top, kGoal - 960) : clampi(puckY, kGoal - 960, b.bottom);
}

// Zero ticks make the next set-up choose side and depth afresh, so the zeros left in those fields
// are not used as they are.
void PKILL_Reset() {
    std::memset(gPenaltyKill, 0, sizeof gPenaltyKill);
}

void PKILL_Clear(int side) {
    std::memset(&gPenaltyKill[side & 1], 0, sizeof gPenaltyKill[0]);
}

// Refreshes the side's record. Side and depth have to be settled before the attackers are listed,
// because each one's quarter depends on them.
void AI_SetUpPenaltyKill(MatchTeam* team) {
    if (!team) return;
    const int side = team->side & 1;
    PenaltyKillRecord& k = gPenaltyKill[side];
    const int system = system_of(side);
    int32_t puck[2];
    puck_of(side, puck);
    // A puck outside the defending zone forgets the old side and depth; they are chosen anew for
    // as long as it stays out.
    if (puck[1] < kBlue) k.ticks = 0;
    if (k.ticks == 0) {
        k.noRelease = 0;
        // The dead bands can only keep an earlier value, so a fresh start needs a plain choice of
        // -1 or 1 here.
        k.side = int8_t(puck[0] <= 0 ? -1 : 1);
        k.depth = int8_t(puck[1] < kGoal - 960 ? -1 : 1);
        if (system == 3) k.diamond = 0;
    }
    k.side = int8_t(PKILL_SideAfter(k.side, puck[0]));
    k.depth = int8_t(PKILL_DepthAfter(k.depth, puck[1]));
    refill_positions(team, system);

    const TeamAIRecord* t = TEAM_AI(team);
    k.reference = reference_player(side);
    k.checker = nullptr;
    int64_t best = INT64_MAX;
    // Without a reference player the loop does not run and there is no checker. At equal distance
    // the lower slot keeps the job.
    for (int s = 1; s < ONICE_SLOTS && k.reference; ++s) {
        MatchPlayer* p = t->slots[s];
        if (!p || p->aiState != 2) continue;
        const int64_t d = AI_DistanceSquared(actor_of(p), k.reference);
        if (d < best) best = d, k.checker = p;
    }
    const TeamAIRecord* o = attackers_of(side);
    k.lowX = k.highX = k.lowY = nullptr;
    k.attackerCount = 0;
    const int32_t goal[2] = {0, kGoal};
    int64_t dist[7] = {};
    for (int s = 1; s < ONICE_SLOTS; ++s) {
        MatchPlayer* p = o->slots[s];
        if (!p || p->aiState != 2) continue;
        int32_t at[2];
        pos_of(side, actor_of(p), at);
        if (!k.lowX || at[0] < PLAYER_AI(k.lowX)->attackX) k.lowX = p;
        if (!k.highX || at[0] > PLAYER_AI(k.highX)->attackX) k.highX = p;
        if (!k.lowY || at[1] < PLAYER_AI(k.lowY)->attackY) k.lowY = p;
        // A man more than 240 behind the goal line is not listed for covering, though he has
        // already counted for the outermost players above.
        if (at[1] > kGoal + 240) continue;
        // The null at the end leaves the attacker unclaimed for the coming role updates.
        PkAttacker e{p, uint8_t(gPossession.carrier == p), uint8_t(PKILL_Quarter(at[0], at[1], k.side, k.depth)), nullptr};
        const int64_t d = dist2(at, goal);
        int i = k.attackerCount++;
        // Insertion sort with dist kept in step: squared distances arriving as 900, 400, 600 end
        // as 400, 600, 900. Equal ones stay in slot order.
        for (; i > 0 && dist[i - 1] > d; --i) k.attackers[i] = k.attackers[i - 1], dist[i] = dist[i - 1];
        k.attackers[i] = e;
        dist[i] = d;
    }
    if (system == 3) {
        const uint8_t before = k.diamond;
        // 0 while the puck is far out, then 1 or 2 for the left or right side.
        k.diamond = puck[1] <= kGoal - 1824 ? 0 : k.side < 0 ? 1 : 2;
        if (k.diamond != before) {
            // The four turn only when the state changes. Going to 2 gives direction 1 and from 2
            // to 1 gives 0; the other changes follow the puck's side, so 1 back to 0 with the puck
            // on the left gives 0.
            const int dir = before == 2 && k.diamond == 1 ? 0 : k.diamond == 2 ? 1 : k.side < 0 ? 0 : 1;
            TEAM_RotateFour(team, dir);
        }
    }
    ++k.ticks;
    ++k.noRelease;
    // A pass or shot under way counts as a release, so the wait for the extra checker starts
    // again.
    if (PASS_IsActive() || SHOT_IsActive()) k.noRelease = 0;
}

bool AI_ExtraCheckerDue(MatchTeam* team) {
    if (!team) return false;
    const int side = team->side & 1;
    const int users = gActors ? ACTOR_GetSideUserCount(&gActors[side * 20]) : 0;
    // Two users on the side rule the extra checker out, and so does a single one when option bit 4
    // is set.
    if (users > 1 || (users == 1 && (AI_GetGameplayOptions() & 4))) return false;
    // Set-ups without a release to sit through, indexed by system. System 3 waits until the count
    // passes 500, while system 5, with three men, holds back for 8000.
    static const int32_t kAfter[6] = {0, 700, 600, 500, 400, 8000};
    const PenaltyKillRecord& k = gPenaltyKill[side];
    const int system = system_of(side);
    if (k.noRelease > kAfter[system <= 5 ? system : 0]) return true;
    // A pass from far away: the candidate is nearer its receiver's man.
    if (PASS_IsActive() && k.reference && k.checker) {
        Actor* passer = PASS_GetPasser();
        const int dp = AI_Distance(passer, k.reference), dc = AI_Distance(actor_of(k.checker), k.reference);
        // With the passer 1500 from the reference player and the checker 1000, the difference of
        // 500 exceeds 480 and the checker goes.
        if (passer && dp - dc > 480) return true;
    }
    // More attackers inside our blue line than we have inside theirs: one of
    // us is spare to go after the puck.
    return gTeamAI[1 - side].beyondBlueCount > gTeamAI[side].beyondBlueCount;
}

// Each branch either pushes the next role down or skates for this update. If the context cannot be
// made, nothing is done.
int PKILL_RoleUpdate(int id, RoleAgent* agent, void* data) {
    Ctx c;
    if (!make(agent, data, &c)) return 0;
    switch (id) {
    case ROLE_DEF_PK: return def_pk(c);
    case ROLE_PK_XC: return extra_checker(c);
    case ROLE_PK_PASSIVE_BOX:
    // Both boxes share these roles; they differ only in the limits PKILL_Box gives for the system.
    case ROLE_PK_LARGE_BOX: return push(c, c.pos <= 2 ? ROLE_PK_PASSIVE_BOX_LOW : ROLE_PK_PASSIVE_BOX_HIGH);
    case ROLE_PK_PASSIVE_BOX_LOW: return box_low(c, ROLE_PK_PASSIVE_BOX_LOW_PUCKSIDE, ROLE_PK_PASSIVE_BOX_LOW_WEAKSIDE);
    case ROLE_PK_PASSIVE_BOX_HIGH:
        return box_high(c, ROLE_PK_PASSIVE_BOX_HIGH_PUCKSIDE, ROLE_PK_PASSIVE_BOX_HIGH_WEAKSIDE);
    case ROLE_PK_COMBINATION: return push(c, c.pos <= 2 ? ROLE_PK_COMBINATION_LOW : ROLE_PK_COMBINATION_HIGH);
    case ROLE_PK_COMBINATION_LOW: return box_low(c, ROLE_PK_COMBINATION_LOW_PUCKSIDE, ROLE_PK_COMBINATION_LOW_WEAKSIDE);
    case ROLE_PK_COMBINATION_HIGH:
        return box_high(c, ROLE_PK_COMBINATION_HIGH_PUCKSIDE, ROLE_PK_COMBINATION_HIGH_WEAKSIDE);
    case ROLE_PK_PASSIVE_BOX_LOW_PUCKSIDE:
    case ROLE_PK_COMBINATION_LOW_PUCKSIDE: return low(c, true, false);
    case ROLE_PK_PASSIVE_BOX_LOW_WEAKSIDE:
    // The weak-side low man is the one in the box systems who may leave his quarter for an
    // attacker in the slot.
    case ROLE_PK_COMBINATION_LOW_WEAKSIDE: return low(c, false, true);
    case ROLE_PK_PASSIVE_BOX_HIGH_PUCKSIDE:
    case ROLE_PK_COMBINATION_HIGH_PUCKSIDE: return high(c, true);
    case ROLE_PK_PASSIVE_BOX_HIGH_WEAKSIDE:
    case ROLE_PK_COMBINATION_HIGH_WEAKSIDE: return high(c, false);
    case ROLE_PK_DIAMOND: {
        static const int kByPos[5] = {0, ROLE_PK_DIAMOND_LOW, ROLE_PK_DIAMOND_LEFT, ROLE_PK_DIAMOND_RIGHT,
                                      ROLE_PK_DIAMOND_HIGH};
        // The range test guards the table, which has entries for positions 0 to 4 only.
        return c.pos >= 1 && c.pos <= 4 ? push(c, kByPos[c.pos]) : 0;
    }
    case ROLE_PK_DIAMOND_LOW: return diamond_low(c);
    case ROLE_PK_DIAMOND_LEFT: return diamond_wing(c, 1);
    case ROLE_PK_DIAMOND_RIGHT: return diamond_wing(c, -1);
    case ROLE_PK_DIAMOND_HIGH: return diamond_high(c);
    case ROLE_PK_3_MAN:
        // The two low men reuse the box roles, which send positions 1 and 2 to the low pair, while
        // their limits still come from system 5.
        if (c.pos == 1 || c.pos == 2) return push(c, ROLE_PK_PASSIVE_BOX);
        return c.pos == 4 ? push(c, ROLE_PK_3_MAN_HIGH) : 0;
    case ROLE_PK_3_MAN_HIGH: return three_man_high(c);
    default: return 0;
    }
}
