// One cubic Bezier curve in 3D over an integer time span (the cameras move
// along one).
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

// Rows (-1, 3, -3, 1), (3, -6, 3, 0), (-3, 3, 0, 0), (1, 0, 0, 0).
extern const CMatrix4 gBezierBasis;

class CBezierSegment {
  public:
    CBezierSegment() = default;
    virtual ~CBezierSegment() = default;

    // Four control points of four floats each (x, y, z, w) and the span.
    // A span of no length is taken as one unit long, so evaluating stays
    // finite.
    void Set(const float p0[4], const float p1[4], const float p2[4], const float p3[4], int32_t start,
             int32_t end);
    // The point at a time; times outside the span extrapolate the cubic.
    virtual void Evaluate(CVector3* out, int32_t time) const;

    int32_t m_start = 0;
    int32_t m_length = 0;
    int32_t m_word = 0;
    uint8_t m_flag0 = 0, m_flag1 = 0;
    CMatrix4 m_coeffs;
    float m_points[4][4] = {};
    float m_recipLength = 0;
};
