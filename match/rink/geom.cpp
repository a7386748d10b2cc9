/*
 * Finds where a segment meets a plane, then tests that point against the two triangles of a quad
 * by projecting them onto two axes. A second projection is tried when the first finds no hit.
 */
#include "match/rink/geom.h"

#include <cmath>

namespace {
constexpr float kSmallest = 1e-5f;
}

float RinkVec::Length() const {
    return std::sqrt(x * x + h * h + y * y);
}

RinkVec RinkVec::Unit() const {
    float len = Length();
    if (len == 0.0f) return *this;
    float r = 1.0f / len;
    return {x * r, h * r, y * r};
}

// t is written even when it falls outside 0 to 1, but stays untouched for a segment parallel to
// the plane.
bool GEOM_SegmentFraction(const RinkVec& normal, float d, const RinkVec& start, const RinkVec& delta, float* t) {
    float along = normal.Dot(delta);
    if (along == 0.0f) return false;
    *t = -(normal.Dot(start) + d) / along;
    return *t >= 0.0f && *t <= 1.0f;
}

bool GEOM_PointInTriangle2D(const RinkVec& a, const RinkVec& b, const RinkVec& c, const RinkVec& p, int axisU,
                            int axisV, float tolerance) {
    RinkVec e1 = b - a, e2 = c - a, q = p - a;
    float e1u = e1[axisU], e1v = e1[axisV], e2u = e2[axisU], e2v = e2[axisV];
    float qu = q[axisU], qv = q[axisV];
    float u, v;
    if (std::fabs(e1v) < kSmallest) {
        // The first edge lies along u: v comes from the second edge alone.
        if (std::fabs(e2v) < kSmallest || std::fabs(e1u) < kSmallest) return false;
        v = qv / e2v;
        u = (qu - v * e2u) / e1u;
    } else {
        // Solves q = u * e1 + v * e2 by eliminating u; the branch guarantees e1v is large enough
        // to divide by afterwards.
        float det = e2u * e1v - e2v * e1u;
        if (std::fabs(det) < kSmallest) return false;
        v = (qu * e1v - qv * e1u) / det;
        u = (qv - v * e2v) / e1v;
    }
    return u >= -tolerance && u <= 1.0f + tolerance && v >= -tolerance && v <= 1.0f + tolerance &&
           u + v <= 1.0f + 2.0f * tolerance;
}

bool GEOM_SegmentHitsQuad(const RinkVec& start, const RinkVec& end, const RinkVec& a, const RinkVec& b,
                          const RinkVec& c, const RinkVec& d, RinkVec* normal, RinkVec* point, float tolerance) {
    // A quad whose first three corners lie on a line gives a zero normal, which
    // GEOM_SegmentFraction then rejects.
    RinkVec n = (b - a).Cross(c - a).Unit();
    *normal = n;
    RinkVec delta = end - start;
    if (delta.Dot(n) > 0.0f) return false;
    float t = 0;
    if (!GEOM_SegmentFraction(n, -a.Dot(n), start, delta, &t)) return false;
    RinkVec p = start + delta * t;
    *point = p;
    // Rank the normal's components by size; equal ones keep the order x, h, y.
    int order[3] = {0, 1, 2};
    // Insertion sort, largest first; the strict comparison keeps ties in order. A normal of (0, 0,
    // 1) gives 2, 0, 1, so y is dropped first and the test runs on x and h.
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && std::fabs(n[order[j]]) > std::fabs(n[order[j - 1]]); --j) {
            int k = order[j];
            order[j] = order[j - 1];
            order[j - 1] = k;
        }
    for (int drop = 0; drop < 2; ++drop) {
        int u = -1, v = -1;
        for (int axis = 0; axis < 3; ++axis) {
            if (axis == order[drop]) continue;
            if (u < 0)
                u = axis;
            else
                v = axis;
        }
        if (GEOM_PointInTriangle2D(a, b, c, p, u, v, tolerance) || GEOM_PointInTriangle2D(a, c, d, p, u, v, tolerance))
            return true;
    }
    return false;
}
