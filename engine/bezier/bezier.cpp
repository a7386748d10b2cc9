/*
 * Multiplies four control points by the cubic basis once, in Set, so that Evaluate only has to
 * scale the time to t and sum three cubics.
 */
#include "engine/bezier/bezier.h"

#include <cstring>

const CMatrix4 gBezierBasis(-1, 3, -3, 1, 3, -6, 3, 0, -3, 3, 0, 0, 1, 0, 0, 0);

void CBezierSegment::Set(const float p0[4], const float p1[4], const float p2[4], const float p3[4], int32_t start,
                         int32_t end) {
    std::memcpy(m_points[0], p0, sizeof m_points[0]);
    std::memcpy(m_points[1], p1, sizeof m_points[1]);
    std::memcpy(m_points[2], p2, sizeof m_points[2]);
    std::memcpy(m_points[3], p3, sizeof m_points[3]);
    m_word = 0;
    m_flag0 = m_flag1 = 0;
    m_start = start;
    m_length = int32_t(int64_t(end) - int64_t(start));
    // With start 100 and end 300 this is 1/200, so time 150 evaluates at t = 0.25.
    m_recipLength = 1.0f / float(m_length == 0 ? 1 : m_length);
    // Row i of the geometry matrix: component i of the four points; times
    // the basis, the coefficients of t^3, t^2, t and 1.
    CMatrix4 g;
    for (int i = 0; i < 4; ++i)
        for (int p = 0; p < 4; ++p) g.At(i, p) = m_points[p][i];
    // Component values 0, 1, 2, 3 give the row (0, 0, 3, 0), which is 3t.
    m_coeffs = g.Multiply(gBezierBasis);
}

void CBezierSegment::Evaluate(CVector3* out, int32_t time) const {
    // The 64-bit difference keeps distant times from overflowing.
    float t = float(int64_t(time) - int64_t(m_start)) * m_recipLength;
    const float t2 = t * t, t3 = t2 * t;
    float c[3];
    for (int i = 0; i < 3; ++i) {
        const float* r = &m_coeffs.m[4 * i];
        c[i] = r[0] * t3 + r[1] * t2 + r[2] * t + r[3];
    }
    *out = CVector3(c[0], c[1], c[2]);
}
