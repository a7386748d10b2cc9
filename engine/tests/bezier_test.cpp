// The Bezier path segment: its ends, its middle and its span.
#include "engine/bezier/bezier.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Bezier, EndsMiddleAndSpan) {
    const float p0[4] = {1, 2, 3, 1}, p1[4] = {5, 9, -4, 1}, p2[4] = {-3, 0, 8, 1}, p3[4] = {10, -6, 2, 1};
    CBezierSegment b;
    b.Set(p0, p1, p2, p3, 100, 160);
    EXPECT_EQ(b.m_start, 100);
    EXPECT_EQ(b.m_length, 60);
    EXPECT_FLOAT_EQ(b.m_recipLength, 1.0f / 60);
    struct Case {
        int time;
        float x, y, z;
    } cases[] = {
        {100, 1, 2, 3},
        {160, 10, -6, 2},
        // (p0 + 3 p1 + 3 p2 + p3) / 8 at the middle.
        {130, (1 + 15 - 9 + 10) / 8.0f, (2 + 27 + 0 - 6) / 8.0f, (3 - 12 + 24 + 2) / 8.0f},
        // A quarter of the way: weights 27, 27, 9, 1 over 64.
        {115, (27 * 1 + 27 * 5 + 9 * -3 + 10) / 64.0f, (27 * 2 + 27 * 9 + 0 - 6) / 64.0f,
         (27 * 3 + 27 * -4 + 9 * 8 + 2) / 64.0f},
    };
    for (const Case& c : cases) {
        CVector3 v;
        b.Evaluate(&v, c.time);
        EXPECT_NEAR(v.x, c.x, 1e-4f) << c.time;
        EXPECT_NEAR(v.y, c.y, 1e-4f) << c.time;
        EXPECT_NEAR(v.z, c.z, 1e-4f) << c.time;
    }
}

TEST(Bezier, EvenlySpacedPointsMoveEvenlyAndExtrapolate) {
    const float p0[4] = {0, 0, 0, 1}, p1[4] = {1, 0, 0, 1}, p2[4] = {2, 0, 0, 1}, p3[4] = {3, 0, 0, 1};
    CBezierSegment b;
    b.Set(p0, p1, p2, p3, 0, 30);
    CVector3 v;
    b.Evaluate(&v, 15);
    EXPECT_FLOAT_EQ(v.x, 1.5f);
    b.Evaluate(&v, 60); // nothing clamps
    EXPECT_NEAR(v.x, 6.0f, 1e-4f);
    b.Evaluate(&v, -30);
    EXPECT_NEAR(v.x, -3.0f, 1e-4f);
    // A span of no length stays finite.
    b.Set(p0, p1, p2, p3, 40, 40);
    b.Evaluate(&v, 40);
    EXPECT_EQ(v.x, 0.0f);
    b.Evaluate(&v, 41);
    EXPECT_TRUE(std::isfinite(v.x));
}

} // namespace
