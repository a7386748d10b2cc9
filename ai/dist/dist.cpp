/*
 * Measures distances and bearings between actors and supplies the point, line and circle geometry
 * for skating and passing decisions. Pair values are computed on demand and kept for one tick, so
 * a value read twice in a tick stays the same even if an actor has moved in between. The searches
 * walk a side's on-ice list and build on those cached values, while the pure geometry works on its
 * arguments alone. Angles start at +y and grow toward +x, which is why sine goes with x and cosine
 * with y throughout.
 */
#include "ai/dist/dist.h"

#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "engine/math/vecmath.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "sys/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using mathconst::PI;
using mathconst::TWO_PI;

// Each value has its own stamp, so asking for a bearing does not cost a square root. An entry is
// fresh only when its stamp equals now_stamp().
struct CacheEntry {
    int32_t distance;
    int32_t squared;
    float bearing;
    // The tick + 1 each value was computed in (0: never).
    uint32_t bearingStamp, distanceStamp, squaredStamp;
};
// First index is the actor measured from, second the one measured to. Distances are the same both
// ways, while bearings differ by half a turn.
CacheEntry g_cache[ACTOR_COUNT][ACTOR_COUNT];
int g_computations = 0;

constexpr float DEG = PI / 180.0f;

uint32_t now_stamp() {
    // The added one keeps tick 0 apart from the zero of a cleared entry.
    return gMatch.tick + 1u;
}
int32_t ix(const Actor* a) {
    return a->trajectory ? a->trajectory->m_roundedX : 0;
}
int32_t iy(const Actor* a) {
    return a->trajectory ? a->trajectory->m_roundedY : 0;
}
float fx(const Actor* a) {
    return a->trajectory ? a->trajectory->X() : 0.0f;
}
float fy(const Actor* a) {
    return a->trajectory ? a->trajectory->Y() : 0.0f;
}
// Guards the cache table's bounds, so it must come before any indexing.
bool valid(const Actor* a) {
    return a && a->index < ACTOR_COUNT;
}
float magnitude(float a) {
    return CAngle::Magnitude(CAngle(a));
}
int32_t squared_of(const Actor* a, const Actor* b) {
    int64_t dx = int64_t(ix(b)) - ix(a), dy = int64_t(iy(b)) - iy(a);
    int64_t s = dx * dx + dy * dy;
    // Clamped, since a separation above about 46340 no longer fits when squared. All pairs beyond
    // that compare as equal.
    return s > INT32_MAX ? INT32_MAX : int32_t(s);
}
// Places 18 and 19 of each side are excluded, as is any index from 40 up.
bool is_skater(const Actor* a) {
    return a->index < 40 && a->index % 20 < 18;
}
uint32_t flags_of(const Actor* a) {
    return a->actionState ? a->actionState->flags : 0;
}
// The attacking direction of a side (1: toward +y).
int side_attack_dir(int side) {
    if (gActors) return gActors[side * 20].attackDir;
    return side == 0 ? gMatch.endsSwapped : !gMatch.endsSwapped;
}

} // namespace

// Required when the tick counter starts again, because stamps from the earlier run could match and
// bring back old values.
void AI_ClearDistanceCache() {
    std::memset(g_cache, 0, sizeof g_cache);
    g_computations = 0;
}

int AI_DistanceCacheComputations() {
    return g_computations;
}

// An invalid actor gives 0, which reads as standing on the same spot. Callers testing for nearness
// must check for null first.
int AI_Distance(const Actor* a, const Actor* b) {
    if (!valid(a) || !valid(b)) return 0;
    const uint32_t now = now_stamp();
    CacheEntry& ab = g_cache[a->index][b->index];
    CacheEntry& ba = g_cache[b->index][a->index];
    if (ab.distanceStamp == now) return ab.distance;
    // A square already computed this tick is reused, leaving only the root to do.
    if (ab.squaredStamp != now) {
        ab.squared = ba.squared = squared_of(a, b);
        ++g_computations;
    }
    ab.distance = ba.distance = int32_t(MATH_isqrt(uint32_t(ab.squared)));
    ab.distanceStamp = ba.distanceStamp = ab.squaredStamp = ba.squaredStamp = now;
    return ab.distance;
}

int AI_DistanceSquared(const Actor* a, const Actor* b) {
    if (!valid(a) || !valid(b)) return 0;
    const uint32_t now = now_stamp();
    CacheEntry& ab = g_cache[a->index][b->index];
    if (ab.squaredStamp == now) return ab.squared;
    ab.squared = g_cache[b->index][a->index].squared = squared_of(a, b);
    ab.squaredStamp = now;
    ++g_computations;
    return ab.squared;
}

void AI_FacingAngle(float* out, const Actor* a, const Actor* b) {
    if (!out) return;
    if (!valid(a) || !valid(b)) {
        *out = 0.0f;
        return;
    }
    const uint32_t now = now_stamp();
    CacheEntry& ab = g_cache[a->index][b->index];
    if (ab.bearingStamp != now) {
        // The arguments are x first, then y, which puts angle 0 on +y. Exact positions are used
        // here, while the distances use rounded ones.
        ab.bearing = NormaliseAngle(std::atan2(fx(b) - fx(a), fy(b) - fy(a)));
        g_cache[b->index][a->index].bearing = NormaliseAngle(ab.bearing + PI);
        ab.bearingStamp = now;
        ++g_computations;
    }
    *out = ab.bearing;
}

// ---- Points and predictions ----

void AI_PredictPositionF(const Actor* a, int ticks, float out[2]) {
    out[0] = out[1] = 0.0f;
    if (!a || !a->trajectory) return;
    const AI_TRAJ& t = *a->trajectory;
    // Straight-line travel at the present speed, without braking or turning: 20 a tick over 15
    // ticks is 300. The direction is that of travel, which need not be where he faces.
    const float d = t.m_speed * float(ticks);
    out[0] = t.X() + d * std::sin(t.m_travelDir.Get());
    out[1] = t.Y() + d * std::cos(t.m_travelDir.Get());
}

void AI_PredictPosition(const Actor* a, int ticks, int32_t out[2], int frame) {
    float p[2];
    AI_PredictPositionF(a, ticks, p);
    out[0] = int32_t(std::lround(p[0]));
    out[1] = int32_t(std::lround(p[1]));
    // Any frame other than 0 or 1 leaves the point in world coordinates.
    if (!a || (frame != 0 && frame != 1)) return;
    int dir = a->attackDir;
    // The puck belongs to no side, so it borrows the direction of the team that is attacking.
    if (a->index == ACTOR_PUCK) dir = side_attack_dir((gTeamAI[0].mode & TEAMMODE_ATTACKING) ? 0 : 1);
    // The attacking frame is the rink turned half a turn for a side that
    // attacks -y; the mirrored frame the other way round.
    const bool flip = frame == 0 ? dir == 0 : dir == 1;
    if (flip) out[0] = -out[0], out[1] = -out[1];
}

void AI_PointFromPosition(const float src[2], float angle, float dist, float out[2]) {
    out[0] = src[0] + dist * std::sin(angle);
    out[1] = src[1] + dist * std::cos(angle);
}

// The output order is x, height, y. Taking out[1] for the rink's y would give the height of the
// actor.
void AI_PointFromPlayer(const Actor* a, float dist, float angle, float out[3]) {
    const float p[2] = {a ? fx(a) : 0.0f, a ? fy(a) : 0.0f};
    float q[2];
    AI_PointFromPosition(p, angle, dist, q);
    out[0] = q[0];
    out[1] = a && a->trajectory ? a->trajectory->H() : 0.0f;
    out[2] = q[1];
}

void AI_PointAtDistance(const Actor* a, float dist, float angle, int32_t out[2]) {
    float p[3];
    AI_PointFromPlayer(a, dist, angle, p);
    // Index 2 is the rink's y, since index 1 holds the height.
    out[0] = int32_t(std::lround(p[0]));
    out[1] = int32_t(std::lround(p[2]));
}

void AI_PointFromPoint(const int32_t src[2], float dist, float angle, int32_t dst[2]) {
    const float p[2] = {float(src[0]), float(src[1])};
    float q[2];
    AI_PointFromPosition(p, angle, dist, q);
    dst[0] = int32_t(std::lround(q[0]));
    dst[1] = int32_t(std::lround(q[1]));
}

// ---- Classes and tests ----

int AI_DirectionClass(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    // Eight classes run from 0 at +y through 2 at +x, 4 at -y and 6 at -x, with the odd ones as
    // diagonals. The 64-bit differences keep the doubling below from overflowing.
    const int64_t dx = int64_t(bx) - ax, dy = int64_t(by) - ay;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // An axis wins when its part is more than twice the other: (100, 40) is class 2, (100, 60) is
    // class 1.
    if (adx >= ady && 2 * ady < adx) return dx < 0 ? 6 : 2;
    if (adx < ady && 2 * adx < ady) return dy < 0 ? 4 : 0;
    // Identical points also arrive here and get class 5.
    if (dx <= 0) return dy <= 0 ? 5 : 7;
    return dy <= 0 ? 3 : 1;
}

int AI_DirectionClassF(float ax, float ay, float bx, float by) {
    return AI_DirectionClass(int32_t(std::lround(ax)), int32_t(std::lround(ay)), int32_t(std::lround(bx)),
                             int32_t(std::lround(by)));
}

int AI_DirectionClassP(const int32_t a[2], const int32_t b[2]) {
    return AI_DirectionClass(a[0], a[1], b[0], b[1]);
}

// Classes are 0 for +y, 1 for +x, 2 for -y and 3 for -x. An exact diagonal goes to the y axis, so
// (50, 50) gives 0, and identical points give 2.
int AI_FourWayClass(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int64_t dx = int64_t(bx) - ax, dy = int64_t(by) - ay;
    if (dy > 0) {
        if (dx > dy) return 1;
        if (-dx > dy) return 3;
        return 0;
    }
    if (dx > -dy) return 1;
    if (-dx > -dy) return 3;
    return 2;
}

int AI_FourWayClassF(float ax, float ay, float bx, float by) {
    return AI_FourWayClass(int32_t(std::lround(ax)), int32_t(std::lround(ay)), int32_t(std::lround(bx)),
                           int32_t(std::lround(by)));
}

int AI_QuadrantClass(int32_t a, int32_t b) {
    if (a > b) return a > 0 ? 1 : 3;
    return b > 0 ? 0 : 2;
}

int AI_AngleToOctant(float angle) {
    // The half-step shift centres each octant on its direction. At 80 degrees, 102.5 / 45 is 2.28,
    // so the octant is 2; the mask holds the result to 0..7.
    return int(std::floor(NormaliseAngle(angle + 22.5f * DEG) / (45.0f * DEG))) & 7;
}

int AI_AngleToQuarter(float angle) {
    return int(std::lround(NormaliseAngle(angle + 45.0f * DEG) * 2.0f / PI));
}

// The middle strip includes both -666 and 666.
int AI_StripOfX(const int32_t point[2]) {
    if (point[0] < -666) return 0;
    return point[0] >= 667 ? 2 : 1;
}

// Edges count as inside. A positive m widens the rectangle on all four sides and a negative one
// shrinks it.
bool AI_PointInRect(const int32_t p[2], const AIRect& r, int32_t m) {
    return r.left - m <= p[0] && p[0] <= r.right + m && r.bottom - m <= p[1] && p[1] <= r.top + m;
}

void AI_BoundingRect(const int32_t a[2], const int32_t b[2], AIRect* out) {
    out->left = std::min(a[0], b[0]);
    out->right = std::max(a[0], b[0]);
    out->bottom = std::min(a[1], b[1]);
    out->top = std::max(a[1], b[1]);
}

int32_t AI_DistanceToRect(int32_t x, int32_t y, const AIRect& r, bool approx) {
    const int32_t dx = x < r.left ? r.left - x : (x > r.right ? x - r.right : 0);
    const int32_t dy = y < r.bottom ? r.bottom - y : (y > r.top ? y - r.top : 0);
    if (dx == 0) return dy;
    if (dy == 0) return dx;
    // The quick form takes the larger part and so falls short: 300 and 400 give 400, not 500. A
    // point inside has already returned 0.
    return approx ? std::max(dx, dy) : MATH_length2d(dx, dy);
}

int32_t AI_ApproxDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int32_t dx = std::abs(bx - ax), dy = std::abs(by - ay);
    // Larger part plus half the smaller: 300 and 400 give 550 where the true length is 500. Apart
    // from rounding it never falls short, and it needs no root.
    return std::max(dx, dy) + (std::min(dx, dy) >> 1);
}

int AI_CountTeammatesNear(const Actor* player, int side, int32_t r) {
    if (!gActors || side < 0 || side > 1) return 0;
    int n = 0;
    const TeamAIRecord& t = gTeamAI[side];
    for (int i = 0; i < t.onIceCount; ++i) {
        const Actor* m = &gActors[t.onIce[i]->index];
        if (m == player || !player) continue;
        // The area is a square with half-side r, not a circle, and its edge is outside. A teammate
        // at (90, 90) counts for r = 100 though he is 127 away.
        if (std::abs(ix(m) - ix(player)) < r && std::abs(iy(m) - iy(player)) < r) ++n;
    }
    return n;
}

int AI_CountTeamInRect(int side, const int32_t p1[2], const int32_t p2[2], int frame) {
    if (!gActors || side < 0 || side > 1) return 0;
    AIRect r;
    AI_BoundingRect(p1, p2, &r);
    int n = 0;
    const TeamAIRecord& t = gTeamAI[side];
    for (int i = 0; i < t.onIceCount; ++i) {
        const PlayerAIRecord& ai = gPlayerAI[t.onIce[i]->index];
        // Both corners must be in the frame asked for: 1 reads the mirrored coordinates, anything
        // else the attacking ones.
        const int32_t p[2] = {frame == 1 ? ai.mirrorX : ai.attackX, frame == 1 ? ai.mirrorY : ai.attackY};
        if (AI_PointInRect(p, r, 0)) ++n;
    }
    return n;
}

// ---- Lines and paths ----

float AI_ProjectionFraction(const float p[2], const float q[2], const float r[2]) {
    const float dx = q[0] - p[0], dy = q[1] - p[1];
    const float len = dx * dx + dy * dy;
    // Two equal points have no direction. Returning 0 avoids the division and makes AI_SegmentTest
    // measure from p.
    if (len == 0.0f) return 0.0f;
    return ((r[0] - p[0]) * dx + (r[1] - p[1]) * dy) / len;
}

void AI_Lerp(const float p[2], const float q[2], float out[2], float t) {
    out[0] = p[0] + (q[0] - p[0]) * t;
    out[1] = p[1] + (q[1] - p[1]) * t;
}

int AI_SegmentTest(const float p[2], const float q[2], const float r[2], float* outSquared) {
    const float t = AI_ProjectionFraction(p, q, r);
    float f[2];
    AI_Lerp(p, q, f, t);
    const float dx = r[0] - f[0], dy = r[1] - f[1];
    // The distance is to the endless line, not to the nearer end. For p (0, 0), q (0, 100) and r
    // (30, 150) it is 900 with result 1, so callers must read both values.
    if (outSquared) *outSquared = dx * dx + dy * dy;
    if (t < 0.0f) return -1;
    return t > 1.0f ? 1 : 0;
}

int AI_SegmentTestI(const int32_t p[2], const int32_t q[2], const int32_t r[2], int32_t* outSquared) {
    const float pf[2] = {float(p[0]), float(p[1])}, qf[2] = {float(q[0]), float(q[1])};
    const float rf[2] = {float(r[0]), float(r[1])};
    float s = 0.0f;
    int result = AI_SegmentTest(pf, qf, rf, &s);
    if (outSquared) *outSquared = int32_t(std::lround(s));
    return result;
}

int AI_IntersectLines(const float p1[2], float angle1, const float p2[2], float angle2, float out[2]) {
    const float d1x = std::sin(angle1), d1y = std::cos(angle1);
    const float d2x = std::sin(angle2), d2y = std::cos(angle2);
    const float cross = d1x * d2y - d1y * d2x;
    // Opposite headings are parallel too, which only the cross product catches. out is left
    // untouched when there is no crossing.
    if (NormaliseAngle(angle1) == NormaliseAngle(angle2) || std::fabs(cross) < 1e-6f) return 0;
    const float wx = p2[0] - p1[0], wy = p2[1] - p1[1];
    // May be negative: the lines extend both ways, so the crossing can lie behind either point.
    const float s = (wx * d2y - wy * d2x) / cross;
    out[0] = p1[0] + s * d1x;
    out[1] = p1[1] + s * d1y;
    return 1;
}

// The circle is centred on (0, 0), so both points must be given relative to its centre. Both hits
// are marked invalid first and can be read whatever is returned.
int AI_SegmentCircle(const float p0[2], const float p1[2], float radius, AICircleHit* out1, AICircleHit* out2) {
    out1->valid = out2->valid = 0;
    const float dx = p1[0] - p0[0], dy = p1[1] - p0[1];
    const float a = dx * dx + dy * dy;
    const float b = 2.0f * (p0[0] * dx + p0[1] * dy);
    const float c = p0[0] * p0[0] + p0[1] * p0[1] - radius * radius;
    if (a == 0.0f) return 0;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f) return 0;
    const float root = std::sqrt(disc);
    // a is positive, so the smaller root comes first and the hits run from p0 toward p1.
    const float ts[2] = {(-b - root) / (2.0f * a), (-b + root) / (2.0f * a)};
    AICircleHit* outs[2] = {out1, out2};
    int n = 0;
    for (int k = 0; k < 2; ++k) {
        if (k == 1 && disc == 0.0f) break;
        const float t = ts[k];
        if (t < 0.0f || t > 1.0f) continue;
        // Hits are packed from out1. From (0, 0) to (0, 200) with radius 100 the roots are -0.5
        // and 0.5, and the second alone lands in out1.
        AICircleHit& h = *outs[n++];
        h.valid = 1;
        h.t = t;
        h.point[0] = p0[0] + t * dx;
        h.point[1] = p0[1] + t * dy;
    }
    return n;
}

int AI_RayAtHeight(const float start[3], const float dir[3], float out[3]) {
    if (dir[1] == 0.0f) return 0;
    // out[1] is an input: the caller puts the wanted height there. A negative t means the ray
    // passed that height before its start.
    const float t = (out[1] - start[1]) / dir[1];
    if (t < 0.0f) return 0;
    out[0] = start[0] + t * dir[0];
    out[2] = start[2] + t * dir[2];
    return 1;
}

bool AI_IsMovingAway(const float point[2], const Actor* a, float angle) {
    if (!a || !a->trajectory) return false;
    const float m = magnitude(angle);
    // The heading picks one axis, x between 45 and 135 degrees either way and y otherwise.
    // Position and velocity are then compared on that axis alone.
    const bool xAxis = m >= 45.0f * DEG && m <= 135.0f * DEG;
    const float pos = xAxis ? fx(a) - point[0] : fy(a) - point[1];
    const float vel = xAxis ? a->trajectory->m_velocity.x : a->trajectory->m_velocity.z;
    if (pos > 0.0f) return vel > 0.0f;
    if (pos < 0.0f) return !(vel > 0.0f);
    return false;
}

// ---- Searches ----

Actor* AI_FindOpponentInPath(const Actor* actor, float angle, int side, float maxAngle, int32_t maxDist,
                             float holderMaxAngle, int32_t holderMaxDist) {
    if (!actor) return nullptr;
    if (!gActors || side < 0 || side > 1) return nullptr;
    Actor* best = nullptr;
    // Also a ceiling: an opponent without the puck at 9600 or more is never chosen, even with a
    // larger maxDist.
    int32_t bestDist = 9600;
    const TeamAIRecord& t = gTeamAI[side];
    for (int i = 0; i < t.onIceCount; ++i) {
        Actor* o = &gActors[t.onIce[i]->index];
        if (o == actor || !is_skater(o) || (flags_of(o) & 0x90u)) continue;
        float b;
        AI_FacingAngle(&b, actor, o);
        const float diff = magnitude(b - angle);
        const int32_t d = AI_Distance(actor, o);
        if (ACTOR_HasPuck(o)) {
            // The puck holder passes on the wider of the two angle limits and the wider of the two
            // distance limits. He is then returned at once, even if someone else is nearer.
            if ((diff > maxAngle && diff > holderMaxAngle) || (d > maxDist && d > holderMaxDist)) continue;
            return o;
        }
        if (diff > maxAngle || d > maxDist) continue;
        if (d < bestDist) best = o, bestDist = d;
    }
    return best;
}

int AI_InterceptPoint(const Actor* pursuer, const Actor* target, float pursuerSpeed, float targetSpeed,
                      float targetHeading, float* outHeading, float outPoint[2]) {
    if (!pursuer || !target || pursuerSpeed < 0.01f) return 0;
    float b;
    AI_FacingAngle(&b, pursuer, target);
    if (targetSpeed < 0.01f) {
        *outHeading = b;
        outPoint[0] = fx(target);
        outPoint[1] = fy(target);
        return 1;
    }
    const float back = NormaliseAngle(b + PI);
    // Law of sines in the triangle of pursuer, target and meeting point. A target at 20 crossing
    // at right angles to a pursuer at 40 gives 0.5, or 32768 here, and a lead of about 30 degrees.
    // The clamp is needed because a faster target can push the ratio beyond 1.
    const long v = std::lround(std::sin(back - targetHeading) * targetSpeed / pursuerSpeed * 65536.0f);
    const float lead = float(MATH_asin1024(int(std::clamp(v, -65536L, 65536L)))) * TWO_PI / 1024.0f;
    *outHeading = NormaliseAngle(b + lead);
    const float p1[2] = {fx(pursuer), fy(pursuer)}, p2[2] = {fx(target), fy(target)};
    float meet[2];
    if (!AI_IntersectLines(p1, *outHeading, p2, targetHeading, meet)) return 0;
    // A meeting point the target is leaving behind is no interception. The heading has been
    // written by then, so callers must rely on the return value.
    if (AI_IsMovingAway(meet, target, targetHeading)) return 0;
    outPoint[0] = meet[0];
    outPoint[1] = meet[1];
    return 1;
}

int AI_ListTeammatesByAngle(const Actor* actor, float angle, AIAngleNode out[6]) {
    // The side is tested before it indexes the two team records.
    if (!actor || !gActors || actor->side > 1) return 0;
    int n = 0;
    const TeamAIRecord& t = gTeamAI[actor->side];
    for (int i = 0; i < t.onIceCount && n < 6; ++i) {
        Actor* m = &gActors[t.onIce[i]->index];
        if (m == actor || !is_skater(m) || !AI_IsActiveSkater(m)) continue;
        float b;
        AI_FacingAngle(&b, actor, m);
        out[n++] = {m, magnitude(b - angle)};
    }
    // The stable sort keeps teammates with equal angles in on-ice order, so the result is
    // repeatable.
    std::stable_sort(out, out + n, [](const AIAngleNode& x, const AIAngleNode& y) { return x.difference < y.difference; });
    return n;
}

Actor* AI_FindTeammateInCone(const Actor* actor, float angle, float maxAngle, int32_t minDist, int32_t maxDist) {
    AIAngleNode list[6];
    const int n = AI_ListTeammatesByAngle(actor, angle, list);
    // The list is sorted, so the first one beyond maxAngle ends the search.
    for (int i = 0; i < n && list[i].difference <= maxAngle; ++i) {
        Actor* m = list[i].actor;
        float b;
        AI_FacingAngle(&b, actor, m);
        const float facing = m->trajectory ? m->trajectory->m_facing.Get() : 0.0f;
        // Skips a teammate whose back is turned. One straight ahead at bearing 0 must face at
        // least 90 degrees away from it, that is, toward the actor.
        if (magnitude(facing - b) < 90.0f * DEG) continue;
        const int32_t d = AI_Distance(actor, m);
        // Both limits are exclusive. The winner is the one closest to the angle, not the nearest.
        if (d > minDist && d < maxDist) return m;
    }
    return nullptr;
}
