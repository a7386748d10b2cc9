/*
 * Sweeps a ball along a straight path against a goalie made of tapered capsules and keeps the
 * earliest contact. The capsule ends come from his posed joints; closest finds where path and axis
 * come nearest, and the test lambda turns that into an entry fraction of the path and compares it
 * with the best so far. A goalie without a usable pose goes through the same test as two stacked
 * capsules. Nothing is kept between calls.
 */
#include "match/goalie/goaliehull.h"

#include "match/choreo/choreo.h"
#include "match/goalie/goalie.h"
#include "match/records/records.h"

#include <cmath>

namespace {

struct V {
    float x, h, y;
};
V sub(V a, V b) {
    return {a.x - b.x, a.h - b.h, a.y - b.y};
}
V add(V a, V b) {
    return {a.x + b.x, a.h + b.h, a.y + b.y};
}
V mul(V a, float s) {
    return {a.x * s, a.h * s, a.y * s};
}
float dot(V a, V b) {
    return a.x * b.x + a.h * b.h + a.y * b.y;
}
float clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Closest points of segments p0-p1 and q0-q1: parameters s (on p) and t.
void closest(V p0, V p1, V q0, V q1, float* s, float* t) {
    const V d1 = sub(p1, p0), d2 = sub(q1, q0), r = sub(p0, q0);
    const float a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    // A segment shorter than about 0.001 counts as a point, which keeps the divisions by a and e
    // below away from zero.
    if (a <= 1e-6f && e <= 1e-6f) {
        *s = *t = 0;
        return;
    }
    if (a <= 1e-6f) {
        *s = 0;
        *t = clamp01(f / e);
        return;
    }
    const float c = dot(d1, r);
    if (e <= 1e-6f) {
        *t = 0;
        *s = clamp01(-c / a);
        return;
    }
    // den drops to zero for parallel segments; s then starts at 0 and t follows from it.
    const float b = dot(d1, d2), den = a * e - b * b;
    *s = den > 1e-6f ? clamp01((b * f - c * e) / den) : 0.0f;
    *t = (b * *s + f) / e;
    // Clamping t to an end of q moves the nearest point on p, so s is solved again for that end.
    if (*t < 0) {
        *t = 0;
        *s = clamp01(-c / a);
    } else if (*t > 1) {
        *t = 1;
        *s = clamp01((b - c) / a);
    }
}

// The radius runs evenly from r0 at one joint to r1 at the other: 11 to 16 gives 13.5 halfway.
struct Capsule {
    int from, to;
    float r0, r1;
    int part;
};
// The goalie hull's capsules, then the skates and the stick.
const Capsule kCapsules[] = {
    {JT_LELBOW, JT_LSHLDR, 13, 17, 3},   {JT_RELBOW, JT_RSHLDR, 13, 17, 4}, {JT_LWRIST, JT_LELBOW, 9, 13, 5},
    {JT_RWRIST, JT_RELBOW, 9, 13, 6},    {JT_LKNEE, JT_LHIP, 16, 21, 7},    {JT_RKNEE, JT_RHIP, 16, 21, 8},
    {JT_LANKLE, JT_LKNEE, 11, 16, 9},    {JT_RANKLE, JT_RKNEE, 11, 16, 10}, {JT_PELVIS, JT_BACK, 24, 25, 2},
    {JT_BACK, JT_NECK, 25, 26, 1},       {JT_NECK, JT_HEAD, 17, 18, 0},     {JT_LANKLE, JT_LTOE, 10, 10, 13},
    {JT_RANKLE, JT_RTOE, 10, 10, 14},    {JT_STIKBUTT, JT_STIKHEEL, 4, 4, 17}, {JT_STIKHEEL, JT_STIKTIP, 5, 5, 15},
};

} // namespace

bool GOALIEHULL_HitSegment(Actor* g, const float from[3], const float to[3], float radius, GoalieContact* out) {
    if (!g || !g->trajectory) return false;
    const V a{from[0], from[1], from[2]}, b{to[0], to[1], to[2]};
    const V ab = sub(b, a);
    const float length = std::sqrt(dot(ab, ab));
    bool hit = false;
    // Path fractions end at 1, so 2 lets the first contact through.
    float best = 2.0f;
    auto test = [&](V p0, V p1, float r0, float r1, int part) {
        float s, t;
        closest(a, b, p0, p1, &s, &t);
        const V onPath = add(a, mul(ab, s)), onAxis = add(p0, mul(sub(p1, p0), t));
        const V n = sub(onPath, onAxis);
        const float d = std::sqrt(dot(n, n)), rc = r0 + (r1 - r0) * t;
        if (d >= radius + rc) return;
        // Where the sphere first meets the capsule along the path.
        const float R = radius + rc;
        // Steps back from the nearest approach to the first touch, as if the path crossed the axis
        // at right angles. With R 25, d 15 and a path of 100 the step is 20, so s 0.5 becomes 0.3.
        const float enter = length > 1e-4f ? std::fmax(0.0f, s - std::sqrt(R * R - d * d) / length) : 0.0f;
        // On a tie the capsule tested first stays.
        if (enter >= best || (enter >= 1.0f && length > 0)) return;
        s = enter;
        best = s;
        hit = true;
        if (!out) return;
        // A path through the axis itself gives no direction, so the normal points up.
        const V u = d > 1e-4f ? mul(n, 1.0f / d) : V{0, 1, 0};
        const V p = add(onAxis, mul(u, rc));
        out->point[0] = p.x, out->point[1] = p.h, out->point[2] = p.y;
        out->normal[0] = u.x, out->normal[1] = u.h, out->normal[2] = u.y;
        out->distance = s * length;
        out->part = part;
    };
    float j0[3], j1[3];
    bool posed = false;
    for (const Capsule& c : kCapsules) {
        if (!CHOREO_GetJoint(g, c.from, j0) || !CHOREO_GetJoint(g, c.to, j1)) continue;
        posed = true;
        test({j0[0], j0[1], j0[2]}, {j1[0], j1[1], j1[2]}, c.r0, c.r1, c.part);
    }
    if (!posed) {
        // No pose: a crouched goalie as a column on his spot.
        const V base{g->trajectory->X(), 0.0f, g->trajectory->Y()};
        test(add(base, {0, 10, 0}), add(base, {0, 70, 0}), 36, 36, 7);
        test(add(base, {0, 70, 0}), add(base, {0, 130, 0}), 28, 24, 1);
    }
    return hit;
}
