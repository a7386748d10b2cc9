// The engine's float math against hand-computed results.
#include "engine/math/projection.h"
#include "engine/math/vecmath.h"
#include "gfx/xform/xform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace mathconst;

// Absolute tolerance, which suits results of about unit size. Checks on larger values, such as the
// projection's pixel positions, pass a wider one of their own.
constexpr float EPS = 1e-5f;

// Walks the list and the matrix storage in step, four elements to a row with the translation at 12
// to 14. The list's length decides how much is compared, so callers give all 16 elements; a
// shorter list would leave the tail unchecked.
void expect_matrix(const CMatrix4& m, std::initializer_list<float> want, float eps = EPS) {
    int i = 0;
    for (float w : want) {
        EXPECT_NEAR(m.m[i], w, eps) << "element " << i;
        ++i;
    }
}
// An eps of 0 demands exact equality, which the zero-vector and array checks use; -0 still counts
// as equal to 0.
void expect_vec(const CVector3& v, float x, float y, float z, float eps = EPS) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

TEST(Angle, NormaliseAngleTable) {
    struct Case {
        float in, out;
    } cases[] = {
        {0.0f, 0.0f},
        {TWO_PI, 0.0f},
        {-0.5f, TWO_PI - 0.5f},
        {7.0f, 7.0f - TWO_PI},
        {13.0f, 13.0f - 2 * TWO_PI},
        {-7.0f, -7.0f + 2 * TWO_PI},
        {3.0f, 3.0f},
    };
    // 13 and -7 each need two whole turns: 13 - 12.566 = 0.434 and -7 + 12.566 = 5.566. The
    // tolerance covers a few float steps, each about 4.8e-7 just below 2 pi.
    for (const Case& c : cases) EXPECT_NEAR(NormaliseAngle(c.in), c.out, 2e-6f) << c.in;
}

TEST(Angle, EveryFiniteInputEndsInRange) {
    // The tiny negatives are the hard cases. Adding 2 pi to -1e-9 in float rounds to 2 pi itself,
    // which lies outside the half-open range. Infinity and NaN must also come back as a number in
    // range, since a NaN result would fail both comparisons.
    const float nasty[] = {-1e-9f,
                           -std::numeric_limits<float>::denorm_min(),
                           std::nextafter(TWO_PI, 0.0f),
                           std::nextafter(-TWO_PI, 0.0f),
                           std::nextafter(2 * TWO_PI, 0.0f),
                           -2 * TWO_PI,
                           1e7f,
                           -1e7f,
                           1e30f,
                           -1e30f,
                           std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (float a : nasty) {
        float r = NormaliseAngle(a);
        EXPECT_GE(r, 0.0f) << a;
        EXPECT_LT(r, TWO_PI) << a;
    }
    std::mt19937 rng(7);
    // Powers of ten from 1e-40, a denormal, up to 1e38, just under the largest float. Odd passes
    // are negative, so both signs cover the whole scale.
    std::uniform_real_distribution<float> exp(-40.0f, 38.0f);
    for (int i = 0; i < 20000; ++i) {
        float a = std::pow(10.0f, exp(rng)) * (i & 1 ? -1.0f : 1.0f);
        if (!std::isfinite(a)) continue;
        float r = NormaliseAngle(a);
        // An assertion rather than an expectation, so the first bad input ends the test instead of
        // printing thousands of failures.
        ASSERT_TRUE(r >= 0.0f && r < TWO_PI) << a << " -> " << r;
    }
}

TEST(Angle, OperationsWrapAndTakeTheShortWay) {
    // 270 degrees is read as -90, so its magnitude is a quarter turn; an angle below pi is its own
    // magnitude.
    EXPECT_NEAR(CAngle::Magnitude(CAngle(3 * PI / 2)).Get(), PI / 2, 1e-6f);
    EXPECT_NEAR(CAngle::Magnitude(CAngle(1.0f)).Get(), 1.0f, 1e-6f);
    // 0 the short way through north, not 180 degrees (up to a rounding step
    // below 2 pi, the same direction).
    float mid = LerpAngle(CAngle::FromDegrees(350), CAngle::FromDegrees(10), 0.5f).Get();
    EXPECT_LT(std::min(mid, TWO_PI - mid), 1e-6f);
    // From 10 to 350 degrees the short way is -20, and a quarter of that is -5, giving 5 degrees.
    // Plain interpolation would give 95.
    EXPECT_NEAR(LerpAngle(CAngle::FromDegrees(10), CAngle::FromDegrees(350), 0.25f).Get(), 5 * RAD_PER_DEG, 1e-5f);
    // The signed scale reads 270 as -90, so half is -45, stored as 315. The plain scale on the
    // next line keeps 270 and halves it to 135.
    EXPECT_NEAR(CAngle::ScaleSigned(CAngle::FromDegrees(270), 0.5f).Get(), ANGLE_315, 1e-5f);
    EXPECT_NEAR(CAngle::Scale(CAngle::FromDegrees(270), 0.5f).Get(), ANGLE_135, 1e-5f);
    EXPECT_NEAR(CAngle::Negate(CAngle(1.0f)).Get(), TWO_PI - 1.0f, 1e-6f);
    EXPECT_NEAR(CAngle::Sub(CAngle(0.5f), CAngle(1.0f)).Get(), TWO_PI - 0.5f, 1e-6f);
    EXPECT_NEAR(CAngle::Add(CAngle(6.0f), CAngle(1.0f)).Get(), 7.0f - TWO_PI, 1e-6f);
    EXPECT_NEAR(CAngle::FromDegreesF(-90.0f).Get(), ANGLE_270, 1e-6f);
    EXPECT_NEAR(CAngle::FromDegrees(720 + 45).Get(), ANGLE_45, 1e-5f);
    // The shared constants are the normalised degree values.
    const float constants[] = {ANGLE_0,  ANGLE_5,  ANGLE_10,  ANGLE_20,  ANGLE_22_5, ANGLE_30,  ANGLE_45,
                               ANGLE_60, ANGLE_90, ANGLE_135, ANGLE_180, ANGLE_225,  ANGLE_270, ANGLE_315};
    const float degrees[] = {0, 5, 10, 20, 22.5f, 30, 45, 60, 90, 135, 180, 225, 270, 315};
    // The two arrays pair up by index, so a constant added to one needs its degree value at the
    // same place in the other, and the count of 14 must follow.
    for (int i = 0; i < 14; ++i) EXPECT_FLOAT_EQ(constants[i], CAngle::FromDegreesF(degrees[i]).Get()) << degrees[i];
}

TEST(Vector, LengthsAndNormalisingGuardZero) {
    CVector3 v(3, 4, 12);
    EXPECT_FLOAT_EQ(v.Length(), 13.0f);
    EXPECT_FLOAT_EQ(v.LengthSquared(), 169.0f);
    EXPECT_FLOAT_EQ(v.Distance(CVector3(3, 4, 0)), 12.0f);
    // Returns the length from before the call and normalises in place, so the length checks on v
    // have to come first.
    EXPECT_FLOAT_EQ(v.NormaliseGetLength(), 13.0f);
    expect_vec(v, 3 / 13.0f, 4 / 13.0f, 12 / 13.0f);
    CVector3 w(0, 2, 0);
    // Likewise returns the old length, 2, while the vector itself is stretched to 5.
    EXPECT_FLOAT_EQ(w.SetLength(5), 2.0f);
    expect_vec(w, 0, 5, 0);

    CVector3 zero;
    zero.Normalise();
    expect_vec(zero, 0, 0, 0, 0);
    EXPECT_EQ(zero.NormaliseGetLength(), 0.0f);
    EXPECT_EQ(zero.SetLength(3), 0.0f);
    expect_vec(zero, 0, 0, 0, 0);
    // Preset to nines so that the zeros checked next prove the output was written and not merely
    // left alone.
    CVector3 out(9, 9, 9);
    V3Normalise(&zero, &out);
    expect_vec(out, 0, 0, 0, 0);
    V3SetLength(&zero, 4, &out);
    expect_vec(out, 0, 0, 0, 0);
    EXPECT_EQ(zero.AngleTo(CVector3(1, 0, 0)), 0.0f);
    EXPECT_FALSE(std::isnan(V3Angle(&zero, &zero)));

    // The fast normaliser is close, not exact.
    CVector3 f(1, 2, 2);
    V3Normalise(&f, &out);
    EXPECT_NEAR(out.Length(), 1.0f, 0.01f);
    // Parallel vectors whose cosine rounds above 1 still give an angle.
    CVector3 p(0.1f, 0.2f, 0.3f), q = p * 3.0f;
    EXPECT_FALSE(std::isnan(p.AngleTo(q)));
    EXPECT_NEAR(CVector3(1, 0, 0).AngleTo(CVector3(0, 0, 5)), HALF_PI, 1e-6f);
}

TEST(Vector, FourVectorsKeepTheLeftW) {
    // The differing w values, 7 and 9, show which operand a result took its w from.
    CVector4 a(1, 2, 3, 7), b(4, 5, 6, 9);
    CVector4 s = a.Add(b);
    EXPECT_EQ(s.w, 7.0f);
    EXPECT_EQ(s.x, 5.0f);
    EXPECT_EQ(a.Sub(b).z, -3.0f);
    EXPECT_EQ(a.Scale(2).w, 7.0f);
    EXPECT_EQ(a.Div(2).y, 1.0f);
    // MulMatrix weighs the translation row by w.
    CMatrix4 m;
    m.SetTranslation(10, 20, 30);
    // With w = 0 the translation drops out and x stays 1, as for a direction. With w = 2 it counts
    // twice: 1 + 2 * 10 = 21. The w itself passes through.
    CVector4 p = CVector4(1, 1, 1, 0).MulMatrix(m);
    EXPECT_EQ(p.x, 1.0f);
    p = CVector4(1, 1, 1, 2).MulMatrix(m);
    EXPECT_EQ(p.x, 21.0f);
    EXPECT_EQ(p.w, 2.0f);
}

TEST(Matrix, RowVectorsAndProductOrder) {
    // Rz(90) turns +x into +y; p' = p * M.
    CMatrix4 rz;
    rz.SetRotationEuler(0, 0, HALF_PI);
    expect_vec(rz.RotateVector(CVector3(1, 0, 0)), 0, 1, 0);
    // Ry(a) rows (c, 0, -s), (0, 1, 0), (s, 0, c).
    CMatrix4 ry;
    ry.SetRotationY(0.3f);
    float c = std::cos(0.3f), s = std::sin(0.3f);
    expect_matrix(ry, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
    // A product applies its left operand first.
    CMatrix4 t;
    t.SetTranslation(5, 0, 0);
    CMatrix4 rt = rz.Multiply(t); // rotate, then move
    // (1, 0, 0) turns to (0, 1, 0) and then moves to (5, 1, 0). In the other order it moves to (6,
    // 0, 0) first and turns to (0, 6, 0).
    expect_vec(rt.TransformPoint(CVector3(1, 0, 0)), 5, 1, 0);
    CMatrix4 tr = t.Multiply(rz); // move, then rotate
    expect_vec(tr.TransformPoint(CVector3(1, 0, 0)), 0, 6, 0);
    // The composite orders equal the products of single-axis matrices.
    const float x = 0.4f, y = -1.1f, z = 2.3f;
    CMatrix4 rx1, ry1, rz1;
    rx1.SetRotationEuler(x, 0, 0);
    ry1.SetRotationY(y);
    rz1.SetRotationEuler(0, 0, z);
    CMatrix4 e;
    e.SetRotationEuler(x, y, z);
    CMatrix4 want = rx1.Multiply(ry1).Multiply(rz1);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(e.m[i], want.m[i], EPS) << i;
    // The arguments stay in x, y, z order; only the order of application changes, to y, then x,
    // then z.
    e.SetRotationEulerYXZ(x, y, z);
    want = ry1.Multiply(rx1).Multiply(rz1);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(e.m[i], want.m[i], EPS) << i;
    // Despite the order in the name and arguments, the y rotation is applied first.
    e.SetRotationXY(x, y);
    want = ry1.Multiply(rx1);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(e.m[i], want.m[i], EPS) << i;
    CMatrix3 m3;
    m3.SetRotationEuler(x, y, z);
    e.SetRotationEuler(x, y, z);
    for (int r = 0; r < 3; ++r)
        for (int cc = 0; cc < 3; ++cc) EXPECT_FLOAT_EQ(m3.At(r, cc), e.At(r, cc));
}

TEST(Matrix, WhatEachSetterWrites) {
    CMatrix4 m;
    m.SetTranslation(1, 2, 3);
    m.SetRotationY(1.0f);
    // Element 12 is the translation's x. SetRotationY can therefore follow SetTranslation without
    // losing the position, whereas SetFromMatrix3 below wipes it.
    EXPECT_EQ(m.m[12], 1.0f); // untouched
    CMatrix3 r;
    m.SetFromMatrix3(r);
    EXPECT_EQ(m.m[12], 0.0f); // cleared
    EXPECT_EQ(m.m[15], 1.0f);

    // InverseRigid undoes a rigid transform.
    CMatrix4 a;
    a.SetRotationEuler(0.3f, 1.2f, -0.7f);
    a.SetTranslation(10, -4, 7);
    CMatrix4 inv;
    a.InverseRigid(inv);
    CMatrix4 id = a.Multiply(inv);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(id.m[i], gIdentityMatrix4.m[i], 1e-5f) << i;
    CVector3 v(1, 2, 3);
    expect_vec(a.InverseRotateVector(a.RotateVector(v)), 1, 2, 3);
    // A singular matrix gives a finite result.
    CMatrix4 zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 1);
    zero.InverseRigid(inv);
    for (float f : inv.m) EXPECT_TRUE(std::isfinite(f));
    // The separate-output result is taken first because the next call overwrites a. Exact equality
    // then shows that aliasing input and output changes nothing.
    CMatrix4 b = a, binv;
    b.InverseRigid(binv);
    a.InverseRigid(a); // in place
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], binv.m[i]) << i;

    // SetFromDirection: row 2 along the direction, an orthonormal basis.
    CMatrix4 d;
    // A direction of length 2 must still give a unit row 2.
    d.SetFromDirection(CVector3(0, 0, 2));
    expect_vec(d.Row3(2), 0, 0, 1);
    expect_vec(d.Row3(0), 1, 0, 0);
    expect_vec(d.Row3(1), 0, 1, 0);
    d.SetFromDirection(CVector3(0.1f, 3, 0.2f));
    EXPECT_NEAR(d.Row3(0).Dot(d.Row3(2)), 0, EPS);
    EXPECT_NEAR(d.Row3(1).Length(), 1, EPS);
    // A zero direction has no heading, so the result is exactly the identity.
    d.SetFromDirection(CVector3());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d.m[i], gIdentityMatrix4.m[i]);

    // Axis and angle: +x about +z by 90 degrees goes to +y.
    CVector3 axis(0, 0, 2);
    CMatrix4 aa;
    axis.RotationMatrix(HALF_PI, aa);
    expect_vec(aa.RotateVector(CVector3(1, 0, 0)), 0, 1, 0);
    CMatrix3 keep(2, 2, 2, 2, 2, 2, 2, 2, 2);
    CVector3 none;
    // With no axis and a non-zero angle there is no rotation to build, so the output keeps its
    // twos. With a zero angle the axis does not matter, and the identity is written.
    M3AxisAngle(&none, 1.0f, &keep);
    EXPECT_EQ(keep.m[0], 2.0f);
    M3AxisAngle(&none, 0.0f, &keep);
    EXPECT_EQ(keep.m[0], 1.0f);
    EXPECT_EQ(keep.m[1], 0.0f);

    // The fixed-point angles: a quarter turn about z is 256 units.
    CMatrix3 f;
    M3FromAnglesFixed(&f, 0, 0, 256);
    expect_vec(CVector3::RotateBy3(CVector3(1, 0, 0), f), 0, 1, 0, 1e-4f);
}

TEST(Quaternion, ToAndFromMatrices) {
    // A quarter turn about +z.
    float h = std::sqrt(0.5f);
    // A quaternion holds the half angle: 90 degrees about z gives z = sin 45 and w = cos 45, both
    // the square root of one half.
    CQuaternion q(0, 0, h, h);
    CMatrix4 m;
    q.ToMatrix4(m);
    expect_matrix(m, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    CMatrix4 rz;
    rz.SetRotationEuler(0, 0, HALF_PI);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], rz.m[i], EPS);

    // Round trips through every branch of the extraction.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int n = 0; n < 200; ++n) {
        CQuaternion a(u(rng), u(rng), u(rng), u(rng));
        float l = std::sqrt(a.Dot(a));
        a = CQuaternion(a.x / l, a.y / l, a.z / l, a.w / l);
        CMatrix3 r;
        a.ToMatrix3(r);
        CQuaternion b;
        b.SetFromMatrix3(r);
        // q and -q are the same rotation, and the extraction may return either. Flipping by the
        // sign of the dot product lets the components be compared directly.
        float sign = a.Dot(b) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(a.x, sign * b.x, 1e-4f);
        EXPECT_NEAR(a.y, sign * b.y, 1e-4f);
        EXPECT_NEAR(a.z, sign * b.z, 1e-4f);
        EXPECT_NEAR(a.w, sign * b.w, 1e-4f);
    }
    // A half turn (trace -1) takes the largest-diagonal branch.
    CMatrix3 half(1, 0, 0, 0, -1, 0, 0, 0, -1);
    CQuaternion b;
    b.SetFromMatrix3(half);
    EXPECT_NEAR(std::fabs(b.x), 1.0f, EPS);
    // A matrix that is no rotation yields a finite quaternion.
    CMatrix3 bad(-1, 0, 0, 0, -1, 0, 0, 0, -1);
    b.SetFromMatrix3(bad);
    EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.z) && std::isfinite(b.w));
}

TEST(Quaternion, SlerpTable) {
    float h = std::sqrt(0.5f);
    // z45 uses PI / 8 because the components take half of the 45-degree angle.
    CQuaternion id, z90(0, 0, h, h), z45(0, 0, std::sin(PI / 8), std::cos(PI / 8));
    struct Case {
        CQuaternion a, b;
        float t;
        CQuaternion want;
    } cases[] = {
        {id, z90, 0.0f, id},
        {id, z90, 1.0f, z90},
        {id, z90, 0.5f, z45},
        // The shorter arc: -z90 is the same rotation.
        {id, CQuaternion(0, 0, -h, -h), 0.5f, z45},
        // q and -q: the zero arc.
        {z90, CQuaternion(0, 0, -h, -h), 0.5f, z90},
        {z90, z90, 0.3f, z90},
    };
    for (const Case& c : cases) {
        CQuaternion r;
        r.Slerp(c.a, c.b, c.t);
        // No sign folding here, unlike the round trips above: the result must stay on the same
        // side as the first quaternion, even when the second is given negated.
        EXPECT_NEAR(r.x, c.want.x, EPS);
        EXPECT_NEAR(r.y, c.want.y, EPS);
        EXPECT_NEAR(r.z, c.want.z, EPS);
        EXPECT_NEAR(r.w, c.want.w, EPS);
    }
    // The rate of change under an angular velocity about +y.
    CQuaternion d = QuatMulPure(id, CVector3(0, 2, 0));
    EXPECT_EQ(d.y, 2.0f);
    EXPECT_EQ(d.w, 0.0f);
}

TEST(Plane, IntersectRayTable) {
    CPlane p;
    p.SetFromPoint(CVector3(0, 0, 1), CVector3(0, 0, 5)); // z = 5, facing +z
    // d is minus the normal dotted with the point, so points on the plane satisfy n.p + d = 0,
    // here 5 - 5.
    EXPECT_EQ(p.d, -5.0f);
    struct Case {
        CVector4 o, v;
        int hit;
        float t;
    } cases[] = {
        {{0, 0, 10}, {0, 0, -1, 0}, 1, 5.0f},  // against the normal, in front
        {{1, 2, 7}, {0, 0, -2, 0}, 1, 1.0f},   // t in direction lengths
        {{0, 0, 10}, {1, 0, 0, 0}, 0, 0},      // parallel
        {{0, 0, 10}, {0, 0, 1, 0}, 0, 0},      // moving away
        {{0, 0, 2}, {0, 0, -1, 0}, 0, 0},      // behind the plane
    };
    for (const Case& c : cases) {
        // Both outputs start with marker values, because a miss must leave them untouched. For the
        // second case t = (5 - 7) / -2 = 1, counted in lengths of the direction vector and not in
        // units of distance.
        CVector4 at(9, 9, 9, 9);
        float t = -1;
        EXPECT_EQ(p.IntersectRay(c.o, c.v, &at, &t), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t);
            EXPECT_FLOAT_EQ(at.z, 5.0f);
            EXPECT_EQ(at.w, c.o.w);
        } else {
            EXPECT_EQ(at.x, 9.0f);
            EXPECT_EQ(t, -1.0f);
        }
    }
}

TEST(Helpers, ArraysAndSmallFunctions) {
    CVector3 a[3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, v(10, 20, 30), out[3];
    V3AddVectorToArray(3, a, &v, out);
    for (int i = 0; i < 3; ++i) expect_vec(out[i], float(i + 11), float(i + 21), float(i + 31), 0);
    V3SubVectorFromArray(3, a, &v, out);
    expect_vec(out[2], -7, -17, -27, 0);
    float s[4] = {1, 2, 3, 4}, o[4] = {1, 1, 1, 1};
    // The count is in floats, not vectors. This call adds to the output, 1 + 4 * 2 = 9, while the
    // scale below overwrites it: 2 * 3 = 6, whatever was there.
    V3MulAddArray(4, s, 2, o);
    EXPECT_EQ(o[3], 9.0f);
    V3ScaleArray(4, s, 3, o);
    EXPECT_EQ(o[1], 6.0f);
    CVector3 x(1, 0, 0), y(0, 2, 0), c;
    V3CrossNormalised(&x, &y, &c);
    EXPECT_NEAR(c.z, 1.0f, 0.01f);
    EXPECT_EQ(V2Length(3, 4), 5.0f);
    EXPECT_NEAR(FastInvSqrt(4.0f), 0.5f, 0.01f);
    EXPECT_TRUE(std::isfinite(FastInvSqrt(0.0f)));
    float bad = std::numeric_limits<float>::infinity(), nan = std::nanf(""), good = 1.5f;
    // Returns 1 when it had to replace the value with 0 in place, and 0 when the value was finite
    // and left as it was.
    EXPECT_EQ(FixNonFinite(&bad), 1);
    EXPECT_EQ(bad, 0.0f);
    EXPECT_EQ(FixNonFinite(&nan), 1);
    EXPECT_EQ(FixNonFinite(&good), 0);
    EXPECT_EQ(good, 1.5f);
    for (int i = 0; i < 100; ++i) {
        float r = RandomUnitFloat();
        // The range is closed, so callers can receive exactly 1.0 and must allow for it when
        // scaling to an index.
        ASSERT_TRUE(r >= 0.0f && r <= 1.0f);
    }
    CMatrix3 ry;
    M3RotationY(&ry, HALF_PI);
    CVector3 in[2] = {{1, 0, 0}, {0, 0, 1}};
    // Input and output are the same array, so each vector has to be read whole before it is
    // written. The rows of Ry(90) send +x to -z and +z to +x.
    M3MulVectors(2, in, &ry, in); // in place
    expect_vec(in[0], 0, 0, -1);
    expect_vec(in[1], 1, 0, 0);
}

TEST(Helpers, EulerFromMatrixRecoversTheAngles) {
    // The row-vector product Rx * Ry * Rz (x applied first) is the static
    // x-y-z order; x-y-x with repetition likewise.
    auto rot = [](int axis, float a) {
        // Axis 0 is x, 1 is y and 2 is z; the angles not in use are passed as 0.
        CMatrix4 m;
        if (axis == 1)
            m.SetRotationY(a);
        else
            m.SetRotationEuler(axis == 0 ? a : 0, 0, axis == 2 ? a : 0);
        return m;
    };
    struct Case {
        int a0, a1, a2, order;
        float x, y, z;
    } cases[] = {
        {0, 1, 2, EulerOrder(0, 0, 0, 0), 0.3f, -0.6f, 1.1f},
        {0, 1, 0, EulerOrder(0, 0, 1, 0), 0.4f, 0.9f, -0.8f},
        {1, 2, 0, EulerOrder(1, 0, 0, 0), -1.2f, 0.2f, 0.5f},
    };
    for (const Case& c : cases) {
        // The result fields follow the order of application, not the axis names. In the last case
        // e.x is the angle about y, -1.2, because y is applied first.
        CMatrix4 m = rot(c.a0, c.x).Multiply(rot(c.a1, c.y)).Multiply(rot(c.a2, c.z));
        EulerAngles e;
        EulerFromMatrix(&e, &m, c.order);
        EXPECT_EQ(e.order, c.order);
        EXPECT_NEAR(e.x, c.x, 1e-5f) << c.order;
        EXPECT_NEAR(e.y, c.y, 1e-5f) << c.order;
        EXPECT_NEAR(e.z, c.z, 1e-5f) << c.order;
        // The rotating frame swaps the first and third angles.
        EulerAngles r;
        EulerFromMatrix(&r, &m, c.order | 1);
        EXPECT_EQ(r.x, e.z);
        EXPECT_EQ(r.z, e.x);
    }
    // Degenerate middle angle: the third comes out 0.
    CMatrix4 gimbal = rot(1, HALF_PI);
    EulerAngles e;
    EulerFromMatrix(&e, &gimbal, 0);
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_NEAR(e.y, HALF_PI, 1e-3f);
}

TEST(Projection, PerspectiveAndPointHelpers) {
    ResetProjection();
    // A 90-degree horizontal view on 640 x 480: focal scale 0.5, fx 320.
    SetPerspective(PI / 4, 640, 480, 1.0f, 1000.0f);
    const ProjectionState& p = GetProjection();
    EXPECT_FLOAT_EQ(p.cx, 320.5f);
    EXPECT_FLOAT_EQ(p.cy, 240.5f);
    EXPECT_NEAR(p.focalscale, 0.5f, 1e-6f);
    EXPECT_NEAR(p.fx, 320.0f, 1e-3f);
    EXPECT_NEAR(p.fy, 320.0f, 1e-3f);
    // Pixels per unit at a depth: 320 / 10.
    EXPECT_NEAR(ScreenScaleAtDepth(10), 32.0f, 1e-4f);
    // The vertex stage got the same view.
    const XFORMPROJECTION* x = XFORM_getprojection();
    EXPECT_EQ(x->width, 640);
    EXPECT_NEAR(x->xscale, 319.5f, 1e-3f);

    float out[2] = {-1, -1};
    // x is 320.5 + 320 * 10 / 10 and y is 240.5 - 320 * 5 / 10. The y term is subtracted because
    // view y points up while screen y grows downwards.
    ProjectPointToScreen(CVector3(10, 5, 10), out);
    EXPECT_NEAR(out[0], 320.5f + 320.0f, 1e-3f);
    EXPECT_NEAR(out[1], 240.5f - 160.0f, 1e-3f);
    int io[2] = {0, 0};
    ProjectPointToScreenInt(CVector3(1, 1, 10), io);
    // 320.5 + 32 = 352.5 becomes 353 and 240.5 - 32 = 208.5 becomes 209, so halves go up, not to
    // the even neighbour.
    EXPECT_EQ(io[0], 353);
    EXPECT_EQ(io[1], 209);
    float keep[2] = {-7, -7};
    ProjectPointToScreen(CVector3(1, 1, 0), keep);
    EXPECT_EQ(keep[0], -7.0f);

    CVector3 pts[3] = {{0, 0, 5}, {1, 1, 0}, {1, 1, -0.0f}};
    float many[6] = {-1, -1, -1, -1, -1, -1};
    // True reports that some point could not be projected. Points at depth 0 or -0 keep their old
    // output slots, while the good point is still written; false means every point was projected.
    EXPECT_TRUE(ProjectPointsToScreen(3, pts, many));
    EXPECT_NEAR(many[0], 320.5f, 1e-4f);
    EXPECT_EQ(many[2], -1.0f);
    EXPECT_EQ(many[4], -1.0f);
    EXPECT_FALSE(ProjectPointsToScreen(1, pts, many));

    // A non-square pixel: the vertical focal length scales.
    SetPixelAspect(1.2f);
    EXPECT_FALSE(GetProjection().squarepixels);
    SetPerspective(PI / 4, 640, 480, 1.0f, 1000.0f);
    // 320 * 1.2 = 384, read after SetPerspective has run again with the new aspect.
    EXPECT_NEAR(GetProjection().fy, 384.0f, 1e-3f);
    SetViewportOrigin(100, 50);
    // The viewport origin is added to the centre: 100 + 320.5 across and 50 + 240.5 down.
    EXPECT_FLOAT_EQ(GetProjection().cx, 420.5f);
    EXPECT_FLOAT_EQ(GetProjection().cy, 290.5f);
    SetFocalScale(PI / 4);
    EXPECT_NEAR(GetProjection().focalscale, 0.5f, 1e-6f);
    SetNearZ(12.7f);
    EXPECT_EQ(GetProjection().nearz, 12.7f);
    // The projection and the vertex stage are shared state, so both are reset to keep these
    // settings out of later tests.
    ResetProjection();
    XFORM_reset();
}

TEST(Projection, LoadRenderMatrixFeedsTheVertexStage) {
    XFORM_reset();
    CMatrix4 m;
    m.SetRotationEuler(0.2f, -0.4f, 1.0f);
    m.SetTranslation(3, -2, 50);
    LoadRenderMatrix(&m);
    const CVector3 p(1.5f, -2.5f, 4.0f);
    float out[3];
    // Asserted because out holds nothing usable if the transform fails. The comparison that
    // follows ties the vertex stage to TransformPoint, so both must agree on row order and
    // translation.
    ASSERT_NE(XFORM_transform(XFORM_MATRIX | XFORM_TRANSLATE, 1, &p, out), 0u);
    CVector3 want = m.TransformPoint(p);
    EXPECT_NEAR(out[0], want.x, 1e-4f);
    EXPECT_NEAR(out[1], want.y, 1e-4f);
    EXPECT_NEAR(out[2], want.z, 1e-4f);
    XFORM_reset();
}

} // namespace
