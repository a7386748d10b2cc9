// The offence roles' shared helpers.
#include "ai/offence/offence.h"
#include "ai/offence/shared.h"

#include "ai/dist/dist.h"
#include "ai/tactics/settings.h"
#include "ai/steer/steer.h"
#include "ai/tactics/tactics.h"
#include "ai/team/team.h"
#include "match/pass/pass.h"
#include "match/records/records.h"
#include "match/rink/rink.h"

#include <cmath>
#include <cstdlib>

namespace offence {

// Falls back to 2040 while the rink has no width.
int32_t half_width() {
    return gRink.width > 0 ? gRink.width / 2 : 2040;
}

PlayerAIRecord* rec(const MatchPlayer* p) {
    return PLAYER_AI(p);
}

// Null when the record or its owner is missing, so callers test the result before looping.
const TeamAIRecord* opponents(const PlayerAIRecord* ai) {
    return ai && ai->owner ? TEAM_AI(PLAYER_Opponents(ai->owner)) : nullptr;
}

// A missing player counts as special, which keeps null out of the position swaps that test this
// first.
bool special_state(const MatchPlayer* p) {
    const Actor* a = p ? PLAYER_Actor(p) : nullptr;
    return !a || !AI_IsActiveSkater(a) || AI_IsPlayerBusy(a);
}

// Opponents (no goalie) within the square of half-size r round p, as a mask
// of direction classes from p.
uint8_t opponent_mask(const PlayerAIRecord* ai, const int32_t p[2], int32_t r) {
    // The opponents' mirror coordinates are in this player's attacking frame, so they compare
    // directly with p. Two men in one direction set the same bit, so the mask tells where pressure
    // is, not how much.
    const TeamAIRecord* o = opponents(ai);
    uint8_t mask = 0;
    for (int i = 0; o && i < o->onIceCount; ++i) {
        const PlayerAIRecord* oa = rec(o->onIce[i]);
        if (!oa || oa->slot == 0) continue;
        if (std::abs(oa->mirrorX - p[0]) > r || std::abs(oa->mirrorY - p[1]) > r) continue;
        mask |= uint8_t(1u << AI_DirectionClass(p[0], p[1], oa->mirrorX, oa->mirrorY));
    }
    return mask;
}

// A missing puck pointer reads as centre ice.
int32_t puck_x(const PlayerAIRecord* ai) {
    return ai->puckAttack ? ai->puckAttack[0] : 0;
}
int32_t puck_y(const PlayerAIRecord* ai) {
    return ai->puckAttack ? ai->puckAttack[1] : 0;
}

// His velocity in his attacking frame.
void velocity(const PlayerAIRecord* ai, float* vx, float* vy) {
    *vx = *vy = 0.0f;
    const Actor* a = ai->actor;
    if (!a || !a->trajectory) return;
    // Turns world velocity into the attacking frame. The rink's y is the z of the 3D vector, whose
    // own y is height.
    const float s = a->attackDir ? 1.0f : -1.0f;
    *vx = s * a->trajectory->m_velocity.x;
    *vy = s * a->trajectory->m_velocity.z;
}

MatchTeam* team_of(const PlayerAIRecord* ai) {
    return ai && ai->owner ? PLAYER_Team(ai->owner) : nullptr;
}

} // namespace offence

using namespace offence;

namespace {

// Turns the mask so that class n becomes bit 0: an opponent in class 2, seen by a man heading for
// class 2, lands on bit 0. Masking the left shift keeps n = 0 from shifting by 8.
int rotr8(uint8_t m, int n) {
    n &= 7;
    return uint8_t((m >> n) | (m << ((8 - n) & 7)));
}

// Wraps the index, so the neighbour below class 0 is class 7.
bool bit(uint8_t m, int k) {
    return (m >> (k & 7)) & 1;
}

} // namespace

// Gives a heading in degrees from 0 to 359, measured from +y toward +x, or -1 when nobody is ahead
// or in the two classes beside it. The mask is relative to the way to the target, and targetClass
// turns the answer back to the attacking frame.
int AI_EvadeAngle(uint8_t m, int stickHand, int targetClass, int32_t carrierX) {
    if (!(m & 0x83)) return -1;
    // Both tables try the smallest turn first and differ in which side comes first: class 1 is to
    // the right, 7 to the left.
    static const int kStick[8] = {0, 1, 7, 2, 6, 3, 5, 4};
    static const int kOther[8] = {0, 7, 1, 6, 2, 5, 3, 4};
    const int* order = stickHand != 0 ? kStick : kOther;
    int d = -1;
    for (int i = 0; i < 8 && d < 0; ++i)
        if (!bit(m, order[i])) d = order[i];
    // With all eight classes taken he keeps straight on.
    if (d < 0) d = order[0];
    float angle = 45.0f * float(d + targetClass);
    // Taken neighbours push the heading away from themselves, the nearer ones harder, and equal
    // ones on both sides cancel out. With one man dead ahead, target class 0 and stick hand 1,
    // class 1 gives 45, the man in class 0 adds 22.5, and mid-ice the result rounds to 68.
    if (bit(m, d + 1)) angle -= 22.5f;
    if (bit(m, d - 1)) angle += 22.5f;
    if (bit(m, d + 2)) angle -= 11.0f;
    if (bit(m, d - 2)) angle += 11.0f;
    angle = std::fmod(angle, 360.0f);
    if (angle < 0.0f) angle += 360.0f;
    // Within 384 of the side boards a slanting heading into them is turned straight up or down the
    // ice. With a half width of 2040 and the carrier at x = 1700, 68 becomes 0.
    const int32_t hw = half_width();
    if (carrierX < 384 - hw) {
        if (angle > 180.0f && angle < 270.0f) angle = 180.0f;
        else if (angle > 270.0f) angle = 0.0f;
    } else if (carrierX > hw - 384) {
        if (angle < 90.0f) angle = 0.0f;
        else if (angle > 90.0f && angle < 180.0f) angle = 180.0f;
    }
    // Rounding can reach 360, which the remainder brings back to 0.
    return int(std::lround(angle)) % 360;
}

// Rewrites the target in place, in the attacking frame. It stays as it was when no opponent within
// 960 stands in the way.
void AI_CarrierEvade(const PlayerAIRecord* ai, int32_t target[2]) {
    if (!ai) return;
    const int32_t me[2] = {ai->attackX, ai->attackY};
    const int c = AI_DirectionClassP(me, target);
    // The opponents' classes as seen along the way to the target: bit 0
    // ahead, 1 ahead right, 7 ahead left.
    const uint8_t m = uint8_t(rotr8(opponent_mask(ai, me, 960), c));
    const int angle = AI_EvadeAngle(m, ai->owner ? ai->owner->stickHand : 1, c, ai->attackX);
    if (angle < 0) return;
    const float r = float(angle) * 3.14159265f / 180.0f;
    // The new target is 960 from him however far off the old one was; sine gives x because the
    // angle is measured from +y.
    target[0] = me[0] + int32_t(std::lround(960.0f * std::sin(r)));
    target[1] = me[1] + int32_t(std::lround(960.0f * std::cos(r)));
}

// Finds the direction with the least pressure. A taken class adds 10 to itself, then 5, 2 and 1 to
// the classes one, two and three steps off, and nothing to the opposite one. A lone man in class 0
// therefore gives 4. Men in 0 and 4 leave classes 2 and 6 equal at 4, and the lower number wins.
int AI_SupportClass(uint8_t mask) {
    if (!mask) return -1;
    int w[8] = {};
    for (int k = 0; k < 8; ++k) {
        if (!bit(mask, k)) continue;
        w[k] += 10;
        w[(k + 1) & 7] += 5, w[(k + 7) & 7] += 5;
        w[(k + 2) & 7] += 2, w[(k + 6) & 7] += 2;
        w[(k + 3) & 7] += 1, w[(k + 5) & 7] += 1;
    }
    int best = 0;
    for (int k = 1; k < 8; ++k)
        if (w[k] < w[best]) best = k;
    return best;
}

// Moves a spot p away from the opponents within 480 of it. The offset is zeroed first, so with no
// pressure the caller can still add it.
void AI_SupportOffset(const PlayerAIRecord* ai, const int32_t p[2], int a, int32_t out[2]) {
    out[0] = out[1] = 0;
    if (!ai) return;
    const int k = AI_SupportClass(opponent_mask(ai, p, 480));
    if (k < 0) return;
    static const int kDir[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    // Diagonal steps are shortened to keep the length about equal: for a = 480 each axis gets 336,
    // about 475 in all.
    const int32_t len = (k & 1) ? a * 7 / 10 : a;
    out[0] = kDir[k][0] * len;
    out[1] = kDir[k][1] * len;
}

// Places a player by the strip the play is in and by his position. It reads ai without a null
// test.
void AI_SupportSpot(const PlayerAIRecord* ai, int32_t out[2]) {
    int32_t ref[2] = {puck_x(ai), puck_y(ai)};
    float target[2];
    MatchTeam* team = team_of(ai);
    // With a pass on its way the strip is taken from where the pass is going, so support moves
    // over before the puck arrives.
    if (gPossession.passInFlight && team && PASS_GetTargetForSide(team->side, target)) {
        ref[0] = int32_t(std::lround(target[0]));
        ref[1] = int32_t(std::lround(target[1]));
    }
    const int strip = AI_StripOfX(ref);
    // Rows are the strips, columns are position 3, position 5 and the rest. In strip 0 they stand
    // at x = -1680, 720 and -480.
    static const int32_t kX[3][3] = {{-1680, 720, -480}, {-1680, 1680, 0}, {-720, 1680, 480}};
    const int who = ai->position == 3 ? 0 : ai->position == 5 ? 1 : 2;
    out[0] = kX[strip < 0 ? 0 : strip > 2 ? 2 : strip][who];
    // Depth is measured from the puck itself, even when a pass target chose the strip.
    out[1] = puck_y(ai) + 1440;
}

// Asks for a swap when the two defencemen stand on each other's sides, position 1 belonging at the
// smaller x. With the puck below 1412, position 1 at x = 300 and his partner at 100 are swapped.
// Nothing happens when either of them is in a special state.
int AI_CheckDefencePair(PlayerAIRecord* ai) {
    const int pos = ai->position;
    if ((pos != 1 && pos != 2) || special_state(ai->owner)) return 0;
    MatchTeam* team = team_of(ai);
    MatchPlayer* partner = TEAM_PositionHolder(team, pos == 1 ? 2 : 1);
    if (!partner || special_state(partner)) return 0;
    const int32_t me = ai->attackX, other = rec(partner)->attackX;
    const bool above = puck_y(ai) > 1412;
    bool swap;
    // Up the ice the comparison uses a margin of 240 between the two; further back it is plain
    // order, or a partner more than 480 over on the wrong half.
    if (pos == 1)
        swap = above ? other < me + 240 : (other < me || other < -480);
    else
        swap = !above ? (me < other || other > 480) : (me - 240 < other);
    return swap ? TEAM_SwapPositions(ai->owner, partner, team, 0) : 0;
}

// Swaps positions with the nearest team-mate who fits, so that a man caught deep can be covered by
// another. Defencemen are told by slot, not by the position they hold at the moment, and one less
// than 2880 up the ice has nothing to hand over.
int AI_CheckPointSwap(PlayerAIRecord* ai) {
    MatchTeam* team = team_of(ai);
    const TeamAIRecord* t = TEAM_AI(team);
    if (!t || special_state(ai->owner)) return 0;
    const bool defenceman = ai->slot == 1 || ai->slot == 2;
    if (defenceman && ai->attackY < 2880) return 0;
    MatchPlayer* best = nullptr;
    int64_t bestD = 0;
    for (int i = 0; i < t->onIceCount; ++i) {
        MatchPlayer* p = t->onIce[i];
        const PlayerAIRecord* o = rec(p);
        if (p == ai->owner || o->slot == 0 || special_state(p)) continue;
        const bool carrier = gPossession.carrier == p;
        const bool otherDefence = o->slot == 1 || o->slot == 2;
        bool ok;
        // A defenceman trades with a forward who is level or behind him and has no puck. Two
        // forwards trade on the same terms once the asking one is 2880 deep. For a forward and a
        // defenceman 480 of slack is given: a forward at 1000 may take over from a defenceman at
        // 1400 but not at 1500, and not from a carrier beyond 2400.
        if (defenceman)
            ok = !otherDefence && !carrier && o->attackY <= ai->attackY;
        else if (!otherDefence)
            ok = ai->attackY >= 2880 && o->attackY <= ai->attackY && !carrier;
        else
            ok = o->attackY <= ai->attackY + 480 && !(carrier && o->attackY > 2400);
        if (!ok) continue;
        const int64_t dx = o->attackX - ai->attackX, dy = o->attackY - ai->attackY;
        const int64_t d = dx * dx + dy * dy;
        // On equal distances the man earlier in the on-ice list is kept.
        if (!best || d < bestD) best = p, bestD = d;
    }
    return best ? TEAM_SwapPositions(ai->owner, best, team, 0) : 0;
}

// Compares his x with the others in slots 3 to 6: 1 when nobody is further to +x, -1 when nobody
// is further to -x, else 0. The 1 is tested first, so a man alone or level with the rest gets 1.
int AI_ForwardWidth(const PlayerAIRecord* ai) {
    const TeamAIRecord* t = TEAM_AI(team_of(ai));
    if (!t) return 0;
    bool widest = true, narrowest = true;
    for (int s = 3; s <= 6; ++s) {
        const MatchPlayer* p = t->slots[s];
        if (!p || p == ai->owner) continue;
        const int32_t x = rec(p)->attackX;
        if (x > ai->attackX) widest = false;
        if (x < ai->attackX) narrowest = false;
    }
    return widest ? 1 : narrowest ? -1 : 0;
}

bool offence::heading_into_boards(const PlayerAIRecord* ai) {
    float vx, vy;
    velocity(ai, &vx, &vy);
    // Too little sideways speed counts as not heading for the boards, and it also keeps the
    // division below away from zero.
    if (std::fabs(vx) <= 1.0f) return false;
    const float board = float(gRink.boardX > 0 ? gRink.boardX : 2016);
    const float room = vx > 0 ? board - float(ai->attackX) : board + float(ai->attackX);
    // True when the room left would be used up in less than 16 at the present speed. With the
    // boards at 2016 and vx = 30, x = 1600 leaves 416 and gives 13.9, which is true; x = 1500
    // gives 17.2, which is not.
    return room / std::fabs(vx) < 16.0f;
}

// Takes w as AI_ForwardWidth returns it. If the man furthest right is at or left of the middle,
// the whole forward line is on one half, and the mirrored case holds for -1. Below y = 960 the
// answer is 0.
int AI_LoopBackTest(const PlayerAIRecord* ai, int w) {
    if (ai->attackY < 960) return 0;
    return heading_into_boards(ai) || (w == 1 && ai->attackX <= 0) || (w == -1 && ai->attackX >= 0);
}

// Shares out three places in front of the net. Starting from the middle place, it counts
// team-mates just when he is in the slot himself.
void AI_CrashSpot(const PlayerAIRecord* ai, int32_t out[2]) {
    int c = 1;
    const TeamAIRecord* t = TEAM_AI(team_of(ai));
    if (t && (ai->zoneFlags & ZONE_SLOT)) {
        int others = 0, left = 0;
        for (int i = 0; i < t->onIceCount; ++i) {
            const PlayerAIRecord* o = rec(t->onIce[i]);
            if (t->onIce[i] == ai->owner || o->slot == 0 || !(o->zoneFlags & ZONE_SLOT)) continue;
            ++others;
            // Counts the team-mates in the slot who are level with him or to his left. With one
            // other man he gets the left or right place; with two or more the count is his place,
            // capped at 2.
            if (ai->attackX >= o->attackX) ++left;
        }
        // His place among those in the slot, from the left.
        if (others == 1) c = left ? 2 : 0;
        else if (others >= 2) c = left > 2 ? 2 : left;
    }
    const int32_t puck[2] = {puck_x(ai), puck_y(ai)};
    const int strip = AI_StripOfX(puck);
    static const int32_t kSpot[3][3][2] = {{{-432, -96}, {-240, -576}, {336, -576}},
                                           {{-336, -528}, {0, -576}, {336, -528}},
                                           {{-336, -528}, {240, -576}, {432, -96}}};
    const int s = strip < 0 ? 0 : strip > 2 ? 2 : strip;
    out[0] = kSpot[s][c][0];
    out[1] = 4272 + kSpot[s][c][1];
    // Shallow tactics hold him 480 further out and a shot in flight sends him 480 in, so the two
    // cancel. The middle place at y = 3696 becomes 3216 at depth 1, and 3696 again once the shot
    // is off.
    if (AI_PlayerDepth(ai) < 2) out[1] -= 480;
    if (gPossession.shotInFlight) out[1] += 480;
}

// Values from -1 to 1 leave the depth alone, 2 to 5 add one and 6 or more add two; -2 to -4 take
// one off and lower values two. The result stays within 0 to 4, so depth 3 with a value of 6 gives
// 4.
int AI_AdjustDepth(int depth, int v) {
    if (v >= 6) depth += 2;
    else if (v >= 2) depth += 1;
    else if (v < -4) depth -= 2;
    else if (v < -1) depth -= 1;
    return depth < 0 ? 0 : depth > 4 ? 4 : depth;
}

int AI_PlayerDepth(const PlayerAIRecord* ai) {
    return AI_AdjustDepth(TEAM_TacticsDepth(team_of(ai)), ai && ai->owner ? ai->owner->signedAttr : 0);
}

// Gives the point men's spots in the attacking frame; a position other than 1 gets the right one.
// With the puck to one side, the man on that side goes toward the boards and his partner to the
// middle.
void AI_PointSpot(int depth, int position, int32_t px, bool carrying, bool defenceCarries, int32_t hw, int32_t out[2]) {
    constexpr int32_t blue = 1412;
    const int strip = px > 960 ? 2 : px < -960 ? 0 : 1;
    const int d = depth < 0 ? 0 : depth > 4 ? 4 : depth;
    const bool left = position == 1;
    struct P {
        int32_t x, y;
    };
    P l{}, r{};
    if (d == 0) {
        // At the shallowest depth both stand level. With the puck at x = 1200, a half width of
        // 2040 and carrying false, left is (0, 1652) and right is (1320, 1652).
        const int32_t B = blue + (carrying ? 480 : 240);
        if (strip == 2) l = {0, B}, r = {hw - 720, B};
        else if (strip == 1) l = {-960, B}, r = {960, B};
        else l = {720 - hw, B}, r = {0, B};
    } else if (d == 1) {
        if (strip == 2) l = {0, blue + 480}, r = {hw - 240, blue + 240};
        else if (strip == 0) l = {240 - hw, blue + 240}, r = {0, blue + 480};
        else {
            // With the puck in the middle strip the man on its side stays 240 inside the blue line
            // and the other goes 480 in. A puck at x = 0 counts as left. When a defenceman
            // carries, both stand at 480.
            const int32_t puckSide = blue + 240, other = blue + 480;
            const bool rightOnPuckSide = px > 0;
            l = {-960, rightOnPuckSide ? other : puckSide};
            r = {960, rightOnPuckSide ? puckSide : other};
            if (defenceCarries) l.y = r.y = blue + 480;
        }
    } else if (d == 2) {
        if (strip == 2) l = {0, blue + 720}, r = {hw - 240, blue + 720};
        else if (strip == 1) l = {-960, blue + 720}, r = {960, blue + 720};
        else l = {240 - hw, blue + 720}, r = {0, blue + 720};
    } else if (d == 3) {
        if (strip == 2) l = {0, blue + 480}, r = {hw - 240, blue + 864};
        else if (strip == 1) l = {-960, blue + 720}, r = {960, blue + 720};
        else l = {240 - hw, blue + 864}, r = {0, blue + 480};
    } else {
        if (strip == 2) l = {0, blue + 720}, r = {hw - 240, blue + 960};
        else if (strip == 1) l = {-960, blue + 864}, r = {960, blue + 864};
        else l = {240 - hw, blue + 720}, r = {0, blue + 960};
    }
    const P& s = left ? l : r;
    out[0] = s.x;
    out[1] = s.y;
}

namespace {

enum Zone { Z_NONE, Z_DEEP, Z_BAND };

// Deep starts at y = 4032 and the band below runs from 2112 to 4032. Both include 4032, so there
// the order of the callers' tests decides.
bool in_deep(int32_t y) {
    return y >= 4272 - 240;
}
bool in_band(int32_t y) {
    return y >= 4272 - 2160 && y <= 4272 - 240;
}

// Gives 0 when nobody holds the position, so callers can return the result directly.
int swap_with(PlayerAIRecord* ai, int position) {
    MatchTeam* team = team_of(ai);
    MatchPlayer* holder = TEAM_PositionHolder(team, position);
    return holder ? TEAM_SwapPositions(ai->owner, holder, team, 0) : 0;
}

// Moves the whole forward line round instead of trading two men, and reports 1 whatever the team
// call did.
int rotate(PlayerAIRecord* ai, int direction) {
    TEAM_RotateForwards(team_of(ai), direction);
    return 1;
}

} // namespace

// Keeps positions 3, 4 and 5 matched to where the men have drifted. Each case has a home area for
// the given side, and a man in it gets 0; elsewhere he trades with the man whose area he has
// entered, or the line rotates.
int AI_TriangleRotation(PlayerAIRecord* ai, int side) {
    if (special_state(ai->owner)) return 0;
    const int32_t x = ai->attackX, y = ai->attackY;
    const bool deep = in_deep(y), band = in_band(y);
    const bool leftBand = band && x <= -1680, rightBand = band && x >= 1680;
    // Both halves include x = 0, so on the centre line in side 0 positions 3 and 5 both count as
    // at home.
    const bool leftHalf = band && x <= 0, rightHalf = band && x >= 0;
    switch (ai->position) {
    case 3:
        if (side == 1) return rightBand ? rotate(ai, -1) : 0;
        if (side == 0) {
            // Home is tested before deep. At (500, 3000) position 3 trades with 5, and at (-200,
            // 4100) he trades with 4.
            if (leftHalf) return 0;
            if (deep) return swap_with(ai, 4);
            return rightHalf ? swap_with(ai, 5) : 0;
        }
        if (leftBand) return 0;
        return deep ? swap_with(ai, 4) : 0;
    case 4:
        if (deep) return 0;
        if (side == 1) return band && !leftBand ? swap_with(ai, 5) : 0;
        // From the band position 4 turns the line one way on the right half and the other way on
        // the left; on the centre line the right is tested first.
        if (side == 0) return rightHalf ? rotate(ai, 1) : leftHalf ? rotate(ai, -1) : 0;
        return leftBand ? swap_with(ai, 3) : 0;
    case 5:
        if (side == 1) {
            if (band && !leftBand) return 0;
            return deep ? swap_with(ai, 4) : 0;
        }
        if (side == 0) {
            if (rightHalf) return 0;
            if (deep) return swap_with(ai, 4);
            return leftHalf ? swap_with(ai, 3) : 0;
        }
        if (rightBand) return 0;
        return leftBand ? rotate(ai, 1) : 0;
    default: return 0;
    }
}

// Splits the zone into five areas, one for each position, and gives a man the position whose area
// he stands in.
int AI_DiamondZoneSwap(PlayerAIRecord* ai) {
    if (special_state(ai->owner)) return 0;
    const int32_t x = ai->attackX, y = ai->attackY;
    constexpr int32_t blue = 1412, goal = 4272;
    // The edges belong to both neighbouring areas. The areas start at the blue line, so further
    // back no position fits.
    auto zone_holds = [&](int position) {
        switch (position) {
        case 1: return y >= blue && y <= goal - 2160;
        case 2: return x >= 0 && y >= goal - 2160 && y <= goal - 960;
        case 3: return x <= 0 && y >= goal - 2160 && y <= goal - 960;
        case 4: return x <= 0 && y >= goal - 960;
        case 5: return x >= 0 && y >= goal - 960;
        default: return false;
        }
    };
    // His own area is tested first, so a man on a shared edge keeps his position.
    if (zone_holds(ai->position)) return 0;
    for (int position : {1, 3, 2, 4, 5})
        if (zone_holds(position)) return swap_with(ai, position);
    return 0;
}

// Trades with a flank man once he is level with him or within 336 on the inside: with position 3
// at x = -1000, being at -700 is enough.
int AI_UmbrellaSwap(PlayerAIRecord* ai) {
    MatchTeam* team = team_of(ai);
    MatchPlayer* lw = TEAM_PositionHolder(team, 3);
    MatchPlayer* rw = TEAM_PositionHolder(team, 5);
    // The left flank is tested first, and if that man is in a special state the answer is 0
    // without a look at the right.
    if (lw && ai->attackX < rec(lw)->attackX + 336) return special_state(lw) ? 0 : TEAM_SwapPositions(ai->owner, lw, team, 0);
    if (rw && ai->attackX > rec(rw)->attackX - 336) return special_state(rw) ? 0 : TEAM_SwapPositions(ai->owner, rw, team, 0);
    return 0;
}
