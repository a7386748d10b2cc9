/*
 * Runs a team's coverage of its own end. An assessment finds the puck side, ranks the attackers by
 * depth and by puck side, and writes who covers what into gZone; the role update then reads that
 * record to give a defender a role and skate him to a man or a spot. The assessment has to come
 * first, because the roles take their men from the record as it stands. Between calls the code
 * keeps gZone and the flags of tried shot blocks. Points are mostly in the attackers' frame, but
 * the stored puck side is a world side.
 */
#include "ai/zone/zone.h"

#include "ai/check/aicheck.h"
#include "ai/defence/defence.h"
#include "ai/defence/defshared.h"
#include "ai/dist/dist.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/tactics/settings.h"
#include "ai/tactics/tactics.h"
#include "ai/team/team.h"
#include "match/check/checkmove.h"
#include "match/check/stickmove.h"
#include "match/pass/pass.h"
#include "match/rand/rand.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/tuning/tuning.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

using namespace defence;

ZoneRecord gZone[2];

namespace {

// One flag per actor index, 20 to a side: set once a defender has had his roll against the current
// shot, and cleared by a coverage tick with no shot active.
uint8_t g_block_tried[40];

// The puck side seen in the attackers' frame.
int frame_side(int defSide, int worldSide) {
    // Actor 0 or 20 stands for his whole side: a nonzero attackDir means the attackers' frame is
    // turned round, so the sign flips.
    return gActors && gActors[(defSide & 1) * 20].attackDir ? -worldSide : worldSide;
}

bool on_side(int32_t x, int sideA) {
    // The two sides overlap round the middle. A man at x = 100 counts as on both, one at x = -400
    // only on the negative side.
    return sideA > 0 ? x >= -287 : x < 288;
}

int coverage_style(int side) {
    return gTacticsSettings[side & 1].s8;
}

int32_t frame_x(int defSide, const MatchPlayer* p) {
    int32_t at[2];
    pos_of(defSide, actor_of(p), at);
    return at[0];
}

int box_mode(const Ctx& c, const int32_t t[2]) {
    const int32_t me[2] = {c.x, c.y};
    // 57600 is 240 squared: mode 1 needs the defender in the net-front box and his target point
    // within 240 of him.
    return in_net_front_box(c.x, c.y) && dist2(me, t) < 57600 ? 1 : 4;
}

// The first attacker of the depth list in the slot box within 192 of a
// defender who stands in the middle of his zone gets a body check.
void poke_check(const Ctx& c) {
    if (c.y < kBlue || std::abs(c.x) > 480) return;
    const TeamAIRecord* o = attackers_of(c.side);
    for (int i = 0; i < o->listCount; ++i) {
        const MatchPlayer* p = o->lists[2][i];
        if (PLAYER_AI(p)->slot == 0) continue;
        Actor* a = actor_of(p);
        int32_t at[2];
        pos_of(c.side, a, at);
        if (std::abs(at[0]) > 240 || at[1] < kGoal - 1440 || at[1] > kGoal) continue;
        // 36864 is 192 squared. The return below runs even when this man is out of reach, so one
        // attacker at most is considered per call, the first in list order who stands in the box.
        if (AI_DistanceSquared(c.a, a) < 36864) MOVE_TryBodyCheck(c.a, a, 0);
        return;
    }
}

// Follows the skate in the cover moves. The shot-block call is made even when no shot is on, since
// that is when it clears the defender's tried flag.
void after_cover(const Ctx& c) {
    poke_check(c);
    AI_TryShotBlock(c.a);
}

// Picks a point goal-side of the carrier: a direction blended from the line to the net and his
// travel, then a distance from the gap to the net and the two players' ratings.
int cover_carrier(const Ctx& c, Actor* car) {
    int32_t at[2];
    pos_of(c.side, car, at);
    const AI_TRAJ& t = *car->trajectory;
    // The x difference is the first argument, so angle 0 points straight up the y axis at the goal
    // line, and sin gives x and cos gives y further down.
    float net = std::atan2(float(0 - at[0]), float(kGoal - at[1]));
    // The carrier's travel in the attackers' frame.
    float travel = t.m_travelDir.Get();
    // The travel direction is a world angle; half a turn brings it into the same frame as the net
    // angle.
    if (gActors[c.side * 20].attackDir) travel += 3.14159265f;
    const bool moving = t.m_speed >= 0.01f;
    float angle = net;
    // The travel counts only when it is within a quarter turn of the net line. A carrier moving
    // away from the net is covered on the net line alone.
    if (moving && std::cos(travel - net) > 0.0f) {
        int h = 6;
        const int style = coverage_style(c.side);
        if (style == 2 || style == 4 || style == 6) h -= 2;
        // The net line weighs 6/7, or 4/7 in styles 2, 4 and 6, which lean more on the travel.
        // Blending sines and cosines instead of the angles avoids a wrong average where an angle
        // wraps.
        const float w = float(h) / 7.0f;
        const float sx = w * std::sin(net) + (1.0f - w) * std::sin(travel);
        const float sy = w * std::cos(net) + (1.0f - w) * std::cos(travel);
        angle = std::atan2(sx, sy);
    }
    float dist = 0.5f * std::hypot(float(at[0]), float(kGoal - at[1]));
    if (moving) {
        const int r10 = c.p->ratings.effective[10];
        const int r0 = car->player ? car->player->ratings.effective[0] : 50;
        // Equal ratings halve the distance again. With 1600 to the net the start is 800; ratings
        // of 80 for the defender and 60 for the carrier give a factor of 0.6 and so 480. The floor
        // below is 240.
        dist *= (float(r10) * 0.01f + 1.0f - float(r0) * 0.01f) * 0.5f;
    }
    if (dist < 240.0f) dist = 240.0f;
    const int32_t pt[2] = {at[0] + int32_t(std::lround(dist * std::sin(angle))),
                           at[1] + int32_t(std::lround(dist * std::cos(angle)))};
    const int r = skate(c, pt[0], pt[1], c.y < at[1] ? 3 : 2, 0, box_mode(c, pt), car);
    AI_StartCheck(c.a, car, 288);
    return r;
}

// Hands the man to cover_carrier if he has the puck, and otherwise skates to where he is predicted
// to be. With no man or no trajectory it returns 0 without skating or trying a check or block.
int cover_player(const Ctx& c, const MatchPlayer* p) {
    Actor* a = actor_of(p);
    if (!a || !a->trajectory) return 0;
    if (ACTOR_HasPuck(a)) {
        const int r = cover_carrier(c, a);
        after_cover(c);
        return r;
    }
    int32_t at[2], pt[2];
    pos_of(c.side, a, at);
    predicted(c.side, a, lead_ticks(at[1]), pt);
    // Up to this depth the defender drops half the way from the predicted point to the net; a man
    // 1000 out is met about 500 goal-side. Deeper than that he goes to the predicted point itself.
    if (pt[1] <= 3784) {
        const int32_t half = AI_ApproxDistance(pt[0], pt[1], 0, kNetY) / 2;
        toward_net(pt, half, pt);
    }
    const int r = skate(c, pt[0], pt[1], 3, 0, box_mode(c, pt), a);
    after_cover(c);
    return r;
}

// Works from the man's present position, not a predicted one, and takes the point on the line from
// the goal centre to him that f selects. A carrier gets a check here but not the carrier's angle
// and distance rules.
int cover_between(const Ctx& c, const MatchPlayer* p, int f) {
    Actor* a = actor_of(p);
    if (!a || !a->trajectory) return 0;
    int32_t at[2], pt[2];
    pos_of(c.side, a, at);
    AI_OffsetPoint(0, kGoal, at[0], at[1], f, 1, &pt[0], &pt[1]);
    const int r = skate(c, pt[0], pt[1], f == 50 ? 3 : 2, 0, box_mode(c, pt), a);
    if (ACTOR_HasPuck(a)) AI_StartCheck(c.a, a, 288);
    after_cover(c);
    return r;
}

int cover_spot(const Ctx& c, int32_t x, int32_t y, const MatchPlayer* look) {
    const int32_t pt[2] = {x, y};
    const int r = skate(c, x, y, 2, 0, box_mode(c, pt), actor_of(look));
    after_cover(c);
    return r;
}

// An attacker standing in front of the net, not on the far side: pushed
// off it. False when there is none.
bool clear_net_front(const Ctx& c) {
    const TeamAIRecord* o = attackers_of(c.side);
    const int side = gZone[c.side].puckSide;
    for (int i = 0; i < o->listCount; ++i) {
        const MatchPlayer* p = o->lists[2][i];
        if (PLAYER_AI(p)->slot == 0) continue;
        Actor* a = actor_of(p);
        if (!a || !a->trajectory) continue;
        int32_t at[2];
        pos_of(c.side, a, at);
        // The area is a triangle that widens toward the goal line: 1000 out it reaches 440 to each
        // side, on the line itself 1440.
        if (at[1] < kGoal - 1440 || at[1] > kGoal || std::abs(at[0]) > at[1] - (kGoal - 1440)) continue;
        // The puck side is a world side, so the world x is compared and not at[0]. With the side
        // at 1, a man at world x = 300 is passed over and one at -300 is taken.
        const int32_t wx = a->trajectory->m_roundedX;
        if ((side > 0 && wx > 240) || (side < 0 && wx < -240)) continue;
        int32_t pt[2];
        toward_net(at, 192, pt);
        skate(c, pt[0], pt[1], 3, 0, box_mode(c, pt), a);
        AI_StartCheck(c.a, a, 288);
        // The role update returns at once on true, so the spot or man of the role does not replace
        // the skate set here.
        return true;
    }
    return false;
}

const MatchPlayer* first_on_puck_side(const Ctx& c) {
    const ZoneRecord& z = gZone[c.side];
    const int sideA = frame_side(c.side, z.puckSide);
    for (const MatchPlayer* p : z.deepAttackers)
        if (p && on_side(frame_x(c.side, p), sideA)) return p;
    // With nobody on the puck side the last of the puck order is used, the one farthest from that
    // side. It is null when fewer than three attackers were found.
    return z.puckOrdered[2];
}

// Covers one point man. The puck-side wing leaves his spot for a man deeper than 2592, or at once
// in styles 5 and 6; the weak-side wing also needs the man not to be wide on the weak side.
int wing(const Ctx& c, bool puckSide) {
    const ZoneRecord& z = gZone[c.side];
    const MatchPlayer* pm = puckSide ? z.pointPuck : z.pointWeak;
    Actor* a = actor_of(pm);
    const int style = coverage_style(c.side);
    const int sideA = frame_side(c.side, z.puckSide);
    if (a && ACTOR_HasPuck(a)) {
        const int r = cover_carrier(c, a);
        after_cover(c);
        return r;
    }
    int32_t at[2] = {0, 0};
    if (a) pos_of(c.side, a, at);
    if (puckSide) {
        if (a && (at[1] > 2592 || style == 5 || style == 6)) return cover_player(c, pm);
        return cover_spot(c, 1056 * sideA, style == 1 || style == 2 ? 3072 : 2592, pm);
    }
    // With the puck side positive this accepts x from -1055 up, so a man farther out on the weak
    // side is left and the wing holds the middle.
    const bool near = sideA <= 0 ? at[0] < 1056 : at[0] >= -1055;
    if (a && at[1] > 2592 && near) return cover_player(c, pm);
    int32_t depth = 0;
    if (style != 5 && style != 6) {
        depth = style == 1 ? kGoal - kBlue : c.py - kBlue;
        depth = depth < 0 ? 0 : depth > kGoal - kBlue ? kGoal - kBlue : depth;
    }
    // Slides the spot from 2592 to 3072 with the puck's depth: a puck halfway from the blue line
    // to the goal line gives 2832. Multiplying before dividing matters, as the integer quotient
    // alone would be 0 until the full depth.
    return cover_spot(c, 0, 2592 + 480 * depth / (kGoal - kBlue), pm);
}

int backcheck(const Ctx& c) {
    const bool easy = (AI_GetGameplayOptions() & 3) == 0 && !side_has_user(c.side);
    // He keeps his own x and aims 960 beyond the puck's y, so he skates straight back and gets
    // goal-side of it.
    const int32_t pt[2] = {c.x, c.py + 960};
    return skate(c, pt[0], pt[1], easy ? 1 : 3, 0, box_mode(c, pt), nullptr);
}

bool is_backchecker(const Ctx& c) {
    const DefenceRecord& d = gDefence[c.side];
    if (d.dzLine == 0) return false;
    if (c.y < d.dzLine) return true;
    // Outnumbered: fewer than three goal-side of the puck and fewer than the
    // rush's attackers. After the first `back` skaters of the team's list
    // (its deepest first), the next (attackers - back) who stand inside the
    // zone skate back goal-side of the puck as well.
    const MatchTeam* own = &gTeams[c.side & 1];
    if (gPossession.team != TEAM_Other(own)) return false;
    const int back = gRush.goalSide, attackers = gRush.attackers;
    if (back >= 3 || back >= attackers) return false;
    const TeamAIRecord* t = TEAM_AI(own);
    int seen = 0;
    for (int i = 0; i < t->listCount && seen < attackers; ++i) {
        const MatchPlayer* p = t->lists[0][i];
        if (!p || PLAYER_AI(p)->slot == 0) continue;
        // With four attackers and two men back, the first two skaters counted are passed over and
        // the third and fourth are the ones who may backcheck.
        if (seen++ < back) continue;
        if (p == c.p) return c.y > d.dzLine;
    }
    return false;
}

int def_dz(const Ctx& c) {
    // Tested before the assignment, so a man who must get back does so even when he holds a
    // coverage slot.
    if (is_backchecker(c)) return push(c, ROLE_DZ_BACKCHECK);
    const ZoneRecord& z = gZone[c.side];
    for (int s = 0; s < ZA_COUNT; ++s)
        if (z.assign[s] == c.p) return push(c, ZONE_RoleOfSlot(s));
    return 0;
}

bool carrier_among_three(const ZoneRecord& z) {
    for (const MatchPlayer* p : z.deepAttackers)
        if (p && p == gPossession.carrier) return true;
    return false;
}

// Looks at where the puck is going, in world x: the carrier's predicted place, else the receiver
// of an active pass, else the puck's own prediction. A cross-ice pass can so turn the side before
// the puck arrives.
int32_t heading_x() {
    if (Actor* c = carrier_actor()) {
        int32_t out[2];
        AI_PredictPosition(c, 10, out, -1);
        return out[0];
    }
    if (PASS_IsActive())
        if (Actor* r = PASS_GetReceiver(); r && r->trajectory) return r->trajectory->m_roundedX;
    int32_t out[2];
    AI_PredictPosition(gPuck, 10, out, -1);
    return out[0];
}

} // namespace

void ZONE_Reset() {
    // Zero is the unset puck side, so the next assessment sees a change and deals the positions
    // afresh.
    std::memset(gZone, 0, sizeof gZone);
    std::memset(g_block_tried, 0, sizeof g_block_tried);
}

int ZONE_RoleOfSlot(int slot) {
    // Indexed by the ZA_ slots, so the two orders must be kept the same.
    static const int kRoles[ZA_COUNT] = {
        ROLE_DZ_PUCKSIDEWING, ROLE_DZ_WEAKSIDEWING, ROLE_DZ_PUCKSIDEDEF_CHECK, ROLE_DZ_PUCKSIDEDEF,
        ROLE_DZ_WEAKSIDEDEF_CLEAR, ROLE_DZ_WEAKSIDEDEF_LOWOVERLOAD, ROLE_DZ_WEAKSIDEDEF_HI_OVERLOAD,
        ROLE_DZ_DEEPFORWARD_LOWOVERLOAD, ROLE_DZ_DEEPFORWARD_LOW, ROLE_DZ_DEEPFORWARD_CHECK, ROLE_DZ_DEEPFORWARD_HIGH};
    return slot >= 0 && slot < ZA_COUNT ? kRoles[slot] : 0;
}

int ZONE_PuckSideFrom(int previous, int32_t headingX, bool beyondGoalLine) {
    if (beyondGoalLine) return headingX > 0 ? 1 : -1;
    if (headingX > 288) return 1;
    if (headingX < -288) return -1;
    // Keeping the old side near the middle stops a puck that wavers there from re-dealing the
    // positions each time: after -1, a heading of 200 still gives -1 and only 289 turns it.
    return previous == 0 ? 1 : previous;
}

int ZONE_RefreshPuckSide(int previous) {
    const int32_t y = gPossession.puckPoint[1];
    return ZONE_PuckSideFrom(previous, heading_x(), y > 4272 || y < -4272);
}

// Deals positions from the team's list: the first two skaters get 1 and 2, the others 3 to 5. With
// fewer than two skaters the positions stay as they were.
void AI_SetUpDefensiveZone(MatchTeam* team) {
    if (!team || shot_attempt_mode()) return;
    const int side = team->side & 1;
    const TeamAIRecord* t = TEAM_AI(team);
    MatchPlayer* sk[ONICE_SLOTS] = {};
    int n = 0;
    for (int i = 0; i < t->listCount; ++i)
        if (MatchPlayer* p = t->lists[0][i]; PLAYER_AI(p)->slot != 0) sk[n++] = p;
    if (n < 2) return;
    int32_t puck[2];
    puck_of(side, puck);
    MatchPlayer* p = sk[0];
    MatchPlayer* q = sk[1];
    const int32_t py = PLAYER_AI(p)->mirrorY, qy = PLAYER_AI(q)->mirrorY;
    const bool pDeep = py > puck[1], qDeep = qy > puck[1];
    MatchPlayer* first = p;
    // The only one goal-side of the puck goes first. If neither is, the one on the puck's half
    // does; if both are, the one nearer the puck.
    if (pDeep != qDeep) {
        first = pDeep ? p : q;
    } else if (!pDeep) {
        const int32_t px = PLAYER_AI(p)->mirrorX;
        first = (px >= 0) == (puck[0] >= 0) ? p : q;
    } else {
        first = AI_DistanceSquared(actor_of(q), gPuck) < AI_DistanceSquared(actor_of(p), gPuck) ? q : p;
    }
    MatchPlayer* second = first == p ? q : p;
    // Only the first man's side is looked at, and the second takes what is left, so the two
    // numbers cannot clash: at x -100 and -400 the first gets 2 and the second 1.
    const int firstPos = PLAYER_AI(first)->mirrorX < 0 ? 2 : 1;
    TEAM_SetPosition(first, firstPos, team);
    TEAM_SetPosition(second, 3 - firstPos, team);
    MatchPlayer* rest[3] = {};
    int r = 0;
    for (int i = 2; i < n && r < 3; ++i) rest[r++] = sk[i];
    int w = 0;
    // Position 4 is filled only when three are left. Two then split by x, the lower getting 3 and
    // the higher 5; a single one gets 3.
    if (r == 3) TEAM_SetPosition(rest[w++], 4, team);
    if (r - w == 2) {
        MatchPlayer* a = rest[w];
        MatchPlayer* b = rest[w + 1];
        if (PLAYER_AI(b)->mirrorX < PLAYER_AI(a)->mirrorX) std::swap(a, b);
        TEAM_SetPosition(a, 3, team);
        TEAM_SetPosition(b, 5, team);
    } else if (r - w == 1) {
        TEAM_SetPosition(rest[w], 3, team);
    }
}

void AI_AssessDefensiveZone(MatchTeam* team) {
    if (!team || shot_attempt_mode()) return;
    const int side = team->side & 1;
    ZoneRecord& z = gZone[side];
    const int before = z.puckSide;
    z.puckSide = int8_t(ZONE_RefreshPuckSide(z.puckSide));
    // Has to come before the positions are read below, so that the slots are filled from the new
    // deal.
    if (z.puckSide != before) AI_SetUpDefensiveZone(team);
    const int sideA = frame_side(side, z.puckSide);
    int32_t puck[2];
    puck_of(side, puck);

    const TeamAIRecord* o = attackers_of(side);
    MatchPlayer* deep[4] = {};
    int nd = 0;
    for (int i = 0; i < o->listCount && nd < 4; ++i)
        if (MatchPlayer* p = o->lists[2][i]; PLAYER_AI(p)->slot != 0) deep[nd++] = p;
    for (int i = 0; i < 3; ++i) z.deepAttackers[i] = z.puckOrdered[i] = deep[i];
    // The fourth attacker in depth order, or the last one found when there are fewer.
    z.trailer = nd >= 4 ? deep[3] : nd > 0 ? deep[nd - 1] : nullptr;
    const int n3 = nd < 3 ? nd : 3;
    for (int i = 1; i < n3; ++i)
        for (int j = i; j > 0; --j) {
            const int32_t a = frame_x(side, z.puckOrdered[j]), b = frame_x(side, z.puckOrdered[j - 1]);
            // The strict comparison leaves men at equal x in depth order, and sorting only the
            // first n3 keeps null entries out of frame_x.
            if (sideA > 0 ? a > b : a < b) std::swap(z.puckOrdered[j], z.puckOrdered[j - 1]);
        }
    // The point men: the second and third of the attackers' rising-y list.
    MatchPlayer* points[2] = {};
    int np = 0;
    for (int i = 0; i < o->listCount && np < 2; ++i)
        if (MatchPlayer* p = o->lists[0][i]; PLAYER_AI(p)->slot != 0) points[np++] = p;
    z.pointPuck = z.pointWeak = nullptr;
    const int skaters = o->skaterCount;
    if (np >= 1) {
        // Against three skaters or fewer there is one point man and no weak-side one, wherever he
        // stands.
        if (skaters <= 3) {
            z.pointPuck = points[0];
        } else if (skaters == 4 || np == 1) {
            (on_side(frame_x(side, points[0]), sideA) ? z.pointPuck : z.pointWeak) = points[0];
        } else {
            MatchPlayer* a = points[0];
            MatchPlayer* b = points[1];
            const bool aFirst = sideA > 0 ? frame_x(side, a) >= frame_x(side, b) : frame_x(side, a) <= frame_x(side, b);
            z.pointPuck = aFirst ? a : b;
            z.pointWeak = aFirst ? b : a;
            // A carrier is made the puck-side man whatever his x, so the puck-side wing takes him.
            if (gPossession.carrier && gPossession.carrier == z.pointWeak) std::swap(z.pointPuck, z.pointWeak);
        }
    }
    z.deep = puck[1] > (kGoal + kBlue) / 2;
    // An overload needs three attackers, all on the puck side; the overlap in on_side lets a man
    // near the middle count.
    z.overload = nd >= 3;
    for (int i = 0; i < n3; ++i)
        if (!on_side(frame_x(side, z.deepAttackers[i]), sideA)) z.overload = 0;

    // At most five of the eleven slots are filled below, so old entries must go or a defender
    // could keep an earlier role.
    std::memset(z.assign, 0, sizeof z.assign);
    const TeamAIRecord* t = TEAM_AI(team);
    const bool leftIsPuckSide = (z.puckSide < 0) == (gActors && gActors[side * 20].attackDir != 0);
    MatchPlayer* lw = t->positions[3];
    MatchPlayer* rw = t->positions[5];
    z.assign[ZA_PUCKWING] = leftIsPuckSide ? lw : rw;
    z.assign[ZA_WEAKWING] = leftIsPuckSide ? rw : lw;
    // A lone wing takes the puck side and the weak side stays empty.
    if (!z.assign[ZA_PUCKWING]) std::swap(z.assign[ZA_PUCKWING], z.assign[ZA_WEAKWING]);
    MatchPlayer* d1 = t->positions[1];
    MatchPlayer* d2 = t->positions[2];
    // Nearness to the puck decides who is the puck-side defender, not the position number.
    if (d1 && d2 && AI_DistanceSquared(actor_of(d2), gPuck) < AI_DistanceSquared(actor_of(d1), gPuck)) std::swap(d1, d2);
    if (!d1) std::swap(d1, d2);
    const bool among = carrier_among_three(z);
    if (d1) z.assign[z.deep && among ? ZA_PUCKDEF_CHECK : ZA_PUCKDEF] = d1;
    if (d2) z.assign[!z.overload ? ZA_WEAKDEF_CLEAR : z.deep ? ZA_WEAKDEF_LOWOVERLOAD : ZA_WEAKDEF_HIOVERLOAD] = d2;
    if (MatchPlayer* ctr = t->positions[4]) {
        const int s = z.deep ? (z.overload ? ZA_DEEPFWD_LOWOVERLOAD : ZA_DEEPFWD_LOW)
                             : (among ? ZA_DEEPFWD_CHECK : ZA_DEEPFWD_HIGH);
        z.assign[s] = ctr;
    }
}

void AI_TryShotBlock(Actor* defender) {
    if (!defender || !defender->player || defender->index >= 40) return;
    if (!SHOT_IsActive()) {
        // Clearing here gives the defender a new roll at the next shot.
        g_block_tried[defender->index] = 0;
        return;
    }
    const int side = defender->index / 20;
    if (gDefence[side].state != 1 || SHOT_IsDump() || g_block_tried[defender->index]) return;
    const Actor* shooter = SHOT_GetShooter();
    const PlayerAIRecord* ai = PLAYER_AI(defender->player);
    // The defenders take their turns by the shot's frame count, one slot
    // (modulo 4) a tick, so that each of them in the lane gets his try;
    // a turn fixed by the shooter let a defender of another slot stand in
    // the lane and never block.
    if (!shooter || !ai || ai->slot >= ONICE_SLOTS || ai->slot % 4 != gShot.frame % 4) return;
    if (AI_DistanceSquared(defender, gPuck) <= 480 * 480) return;
    int32_t puck[2], me[2];
    puck_of(side, puck);
    pos_of(side, defender, me);
    const int32_t goal[2] = {0, kGoal};
    int32_t sq = 0;
    if (AI_SegmentTestI(puck, goal, me, &sq) != 0 || sq >= 57600) return;
    // Set before the roll, so a failed roll also uses up his one try at this shot.
    g_block_tried[defender->index] = 1;
    // The defence roles' slider is the block value: a third of it per cent.
    int e = TUNING_Get().roleSlider / 3;
    // A slider of 60 gives 20 per cent, and 40 when either condition holds; both together do not
    // double it twice.
    if (gDefence[side].pressureStyle == 1 || short_handed(&gTeams[side])) e *= 2;
    if (RAND_Next(100) < e) MOVE_BeginShotBlock(defender);
}

int ZONE_RoleUpdate(int id, RoleAgent* agent, void* data) {
    Ctx c;
    if (!make(agent, data, &c)) return 0;
    const ZoneRecord& z = gZone[c.side];
    switch (id) {
    case ROLE_DEF_DZ: return def_dz(c);
    case ROLE_DZ_BACKCHECK: return backcheck(c);
    case ROLE_DZ_PUCKSIDEWING: return wing(c, true);
    case ROLE_DZ_WEAKSIDEWING: return wing(c, false);
    case ROLE_DZ_PUCKSIDEDEF: return cover_player(c, first_on_puck_side(c));
    case ROLE_DZ_PUCKSIDEDEF_CHECK:
    case ROLE_DZ_DEEPFORWARD_CHECK: return cover_player(c, z.trailer);
    case ROLE_DZ_WEAKSIDEDEF_CLEAR:
        if (clear_net_front(c)) return 0;
        return cover_spot(c, 0, kGoal - 480, gPossession.carrier);
    case ROLE_DZ_WEAKSIDEDEF_LOWOVERLOAD:
        if (clear_net_front(c)) return 0;
        return cover_between(c, z.puckOrdered[2], 50);
    case ROLE_DZ_WEAKSIDEDEF_HI_OVERLOAD:
        if (clear_net_front(c)) return 0;
        return cover_between(c, z.deepAttackers[1], 50);
    case ROLE_DZ_DEEPFORWARD_LOWOVERLOAD: {
        // Takes the man nearest the puck side who is not the carrier.
        for (const MatchPlayer* p : z.puckOrdered)
            if (p && p != gPossession.carrier) return cover_player(c, p);
        return 0;
    }
    case ROLE_DZ_DEEPFORWARD_LOW: return cover_between(c, z.trailer, 75);
    case ROLE_DZ_DEEPFORWARD_HIGH: return cover_player(c, z.deepAttackers[2]);
    default: return 0;
    }
}
