/*
 * Checks the math library in two ways: tables pin exact results at the edges, and sweeps compare
 * against <cmath> in double precision or an exact integer root. A full turn is 1024 units for the
 * coarse angle calls, 65536 for the fine ones and 1.0 for the float ones; fixed-point values carry
 * 16 fraction bits, so 65536 stands for 1. Two tests lean on state held by the library: the
 * generator has to be seeded before drawing, and the plane set before MATH_lerpplane.
 */
#include "sys/math/math.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// ---- Random numbers ----

TEST(MathRand, SeedFixesTheSequence) {
    // The last seed leaves the sixth word at 0xFFFFFFFF, so the first draw
    // carries its increment into the fifth.
    struct Case {
        uint32_t seed;
        uint32_t first[4];
    } cases[] = {
        {0, {0x559a51edu, 0x274ea7f5u, 0xe827f7e0u, 0x76b65632u}},
        {1, {0x559a51f3u, 0x274ea80au, 0xe827f818u, 0x76b656b0u}},
        {12345, {0x559b7343u, 0x27529ca2u, 0xe8328458u, 0x76ce1240u}},
        {0x9020c49bu, {0xb65eed8fu, 0xf9fec8aeu, 0x6f52f9ceu, 0x66d71a8au}},
    };
    for (const Case& c : cases) {
        MATH_srand(c.seed);
        for (uint32_t want : c.first) EXPECT_EQ(MATH_rand(), want) << "seed " << c.seed;
    }
}

TEST(MathRand, SameSeedSameSequenceAndFrandInUnitInterval) {
    uint32_t a[100];
    MATH_srand(777);
    for (uint32_t& v : a) v = MATH_rand();
    MATH_srand(777);
    for (uint32_t v : a) ASSERT_EQ(MATH_rand(), v);
    MATH_srand(777);
    for (uint32_t v : a) {
        // MATH_frand uses up one draw, as MATH_rand does, and keeps its low 16 bits: 0xFFFF gives
        // 65535 / 65536, still below 1. Sixteen bits fit a float's 24-bit significand, so the
        // comparison can be exact.
        float f = MATH_frand();
        EXPECT_EQ(f, (float)(v & 0xFFFF) / 65536.0f);
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
    }
}

// ---- Angles ----

TEST(MathAngle, CompassPointsCoarseAndFine) {
    struct Case {
        // a is the sine component and b the cosine, so (1, 0) is a quarter turn, 256. Straight
        // back reads +512, not -512, and (0, 0) takes the diagonal's 128. The INT_MIN rows hold a
        // magnitude that no int can express once negated.
        int a, b, coarse;
    } cases[] = {
        {0, 1, 0},
        {1, 0, 256},
        {0, -1, 512},
        {-1, 0, -256},
        {5, 5, 128},
        {5, -5, 384},
        {-5, -5, -384},
        {-5, 5, -128},
        {INT_MIN, 0, -256},
        {0, INT_MIN, 512},
        {INT_MAX, 0, 256},
        {0, 0, 128},
        {INT_MIN, INT_MIN, -384},
        {INT_MAX, INT_MAX, 128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MATH_atan2(c.a, c.b), c.coarse) << c.a << "," << c.b;
        EXPECT_EQ(MATH_atan2fine(c.a, c.b), c.coarse * 64) << c.a << "," << c.b;
    }
}

TEST(MathAngle, ArctangentsFollowTheTrueAngleAtEveryScale) {
    // Ratios by scale: the quotient switches to 64 bits when the smaller
    // component reaches 0x800000, and must agree with the 32-bit one.
    for (int deg = -179; deg <= 180; deg += 7) {
        double r = deg * kPi / 180;
        for (double scale : {1000.0, 0x7FFFFF * 1.0, 0x900000 * 1.0, 2.0e9}) {
            int a = (int)std::lround(scale * std::sin(r)), b = (int)std::lround(scale * std::cos(r));
            // Dividing by 2 pi leaves a signed part of a turn, which the factors below scale to
            // coarse and fine units: 45 degrees is 0.125, so 128 and 8192.
            double want = std::atan2((double)a, (double)b) / (2 * kPi);
            int coarse = MATH_atan2(a, b), fine = MATH_atan2fine(a, b);
            double dc = coarse - want * 1024, df = fine - want * 65536;
            if (deg == 180) dc = std::remainder(dc, 1024), df = std::remainder(df, 65536);
            // The ratio is rounded to 1/256 before the table: up to 0.82 units off.
            EXPECT_LE(std::fabs(dc), 0.85) << deg << " at " << scale;
            EXPECT_LE(std::fabs(df), 2.0) << deg << " at " << scale;
        }
    }
    EXPECT_EQ(MATH_atan2(1, 2), MATH_atan2(0x1000000, 0x2000000));
    // 3 * 0x300000 is 0x900000, above the 0x800000 switch, while the ratio stays 3/7, so the wide
    // quotient has to give the narrow one's angle.
    EXPECT_EQ(MATH_atan2(3, 7), MATH_atan2(3 * 0x300000, 7 * 0x300000));
}

TEST(MathAngle, SineTableQuadrantsAndPatchedEntries) {
    struct Case {
        // Other quadrants follow from the first: 512 - 142 mirrors to 142 and gives 50145, while
        // 512 + 105 repeats 105 with the sign turned, -39361. Angles 104 and 106 pin the
        // neighbours of 105.
        int angle, sine;
    } cases[] = {
        {0, 0},         {256, 65536},        {512, 0},           {768, -65536},        {1024, 0},
        {-256, -65536}, {128, 46340},        {105, 39361},       {142, 50145},         {144, 50659},
        {222, 64114},   {512 + 105, -39361}, {512 - 142, 50145}, {1024 - 222, -64114}, {104, 39039},
        {106, 39682},
    };
    for (const Case& c : cases) EXPECT_EQ(MATH_sin(c.angle), c.sine) << c.angle;
    EXPECT_EQ(MATH_cos(0), 65536);
    EXPECT_EQ(MATH_cos(512), -65536);
    EXPECT_EQ(MATH_cos(256 - 105), 39361); // the patched entry read backwards
    int s, c;
    MATH_sincos(-105, &s, &c);
    EXPECT_EQ(s, -39361);
    EXPECT_EQ(c, MATH_sin(256 - 105));
}

TEST(MathAngle, FineSineCosineStayCloseToTheTrueValues) {
    int s, c;
    MATH_sincosfine(16384, &s, &c);
    EXPECT_EQ(s, 65536);
    EXPECT_EQ(c, 0);
    // The range goes past a whole turn, 65536, in both directions, so wrapping of the angle is
    // covered too.
    for (int a = -70000; a <= 70000; a += 37) {
        MATH_sincosfine(a, &s, &c);
        double r = a * 2 * kPi / 65536;
        ASSERT_NEAR(s, 65536 * std::sin(r), 8) << a;
        ASSERT_NEAR(c, 65536 * std::cos(r), 8) << a;
    }
}

TEST(MathAngle, ArcsineNearestEntryBelow64000AndInterpolatedAbove) {
    EXPECT_EQ(MATH_asin(0), 0);
    EXPECT_EQ(MATH_asin(32768), 85); // a twelfth of a turn, rounded
    EXPECT_EQ(MATH_asin(-32768), -85);
    EXPECT_EQ(MATH_asin(65536), 256);
    EXPECT_EQ(MATH_asin(INT_MAX), 256);
    EXPECT_EQ(MATH_asin(INT_MIN), -256);
    EXPECT_EQ(MATH_asin(65535), 255);
    // Bit 6 picks the next entry: 0x3F stays at entry 0, 0x40 rounds up.
    EXPECT_EQ(MATH_asin(60 * 128 + 63), MATH_asin(60 * 128));
    // Entries are 128 apart: 7743 still reads the entry for 7680, while 7744 reads the one for
    // 7808.
    EXPECT_EQ(MATH_asin(60 * 128 + 64), MATH_asin(61 * 128));
    int prev = MATH_asin(63000);
    for (int v = 63000; v <= 65536; v++) {
        int r = MATH_asin(v);
        ASSERT_GE(r, prev) << v; // never steps back toward the top
        ASSERT_LE(r, 256) << v;
        // Entries 128 apart on a steepening curve; the last straight run to 256 bends least well.
        ASSERT_NEAR(r, std::asin(v / 65536.0) * 512 / kPi, v > 64000 ? 2.6 : 1.5) << v;
        ASSERT_EQ(MATH_asin(-v), -r);
        prev = r;
    }
    EXPECT_EQ(MATH_acos(65536), 0);
    EXPECT_EQ(MATH_acos(0), 256);
    EXPECT_EQ(MATH_acos(-65536), 512);
}

TEST(MathAngle, ArcsineRatioClampsWithoutDividing) {
    EXPECT_EQ(MATH_asinratio(3, 3), 256);
    EXPECT_EQ(MATH_asinratio(-3, 3), -256);
    // The expected values fit a test against -b made before the one against b: 0 <= -0 gives -256
    // although 0 >= 0 holds too, while 5 against -3 fails the first and passes the second.
    EXPECT_EQ(MATH_asinratio(0, 0), -256);
    EXPECT_EQ(MATH_asinratio(5, -3), 256);
    EXPECT_EQ(MATH_asinratio(1, 2), 85);
    EXPECT_EQ(MATH_asinratio(INT_MIN, INT_MIN), -256);
    EXPECT_EQ(MATH_asinratio(INT_MAX - 1, INT_MAX), 255);
}

// ---- Roots and lengths ----

uint32_t exact_root(uint32_t n) {
    // A double holds every 32-bit integer exactly, so the estimate is close and the two loops
    // settle it. They work in 64 bits because for 0xFFFFFFFF the second one tests 65536 * 65536,
    // which is 2^32.
    uint64_t r = (uint64_t)std::sqrt((double)n);
    while (r * r > n) r--;
    while ((r + 1) * (r + 1) <= n) r++;
    return (uint32_t)r;
}

TEST(MathRoot, EdgesAndEverySquareBoundary) {
    struct Case {
        uint32_t n, root;
    } cases[] = {{0, 0},
                 {1, 1},
                 {3, 1},
                 {4, 2},
                 {255, 15},
                 {256, 16},
                 {65535, 255},
                 {65536, 256},
                 {0xFFFFFF, 4095},
                 {0x1000000, 4096},
                 {0xFFFFFFFF, 65535},
                 {0xFFFE0001, 65535},
                 {0xFFFE0000, 65534}};
    for (const Case& c : cases) EXPECT_EQ(MATH_isqrt(c.n), c.root) << c.n;
    for (uint32_t k = 1; k < 65536; k++) {
        ASSERT_EQ(MATH_isqrt(k * k), k);
        ASSERT_EQ(MATH_isqrt(k * k - 1), k - 1);
    }
    for (uint32_t n = 0; n < (1u << 18); n++) ASSERT_EQ(MATH_isqrt(n), exact_root(n)) << n;
    // n is 64 bits wide so that it can step past 0xFFFFFFFF and end the loop; a 32-bit counter
    // would wrap and go on forever.
    for (uint64_t n = 1u << 18; n <= 0xFFFFFFFFu; n += 65521)
        ASSERT_EQ(MATH_isqrt((uint32_t)n), exact_root((uint32_t)n));
}

TEST(MathRoot, LengthIsDefinedForZeroAndLargeComponents) {
    EXPECT_EQ(MATH_length2d(0, 0), 0);
    EXPECT_EQ(MATH_length2d(0, -7), 7);
    EXPECT_EQ(MATH_length2d(100000, 0), 100000);         // above 65535: no overflow
    EXPECT_EQ(MATH_length2d(INT_MIN, INT_MIN), INT_MAX); // saturates
    struct Case {
        int a, b;
    } cases[] = {{3, 4}, {-300, 400}, {65535, 65535}, {300000, -400000}, {1 << 30, 12345}, {70000, 2}};
    for (const Case& c : cases) {
        double want = std::hypot((double)c.a, (double)c.b);
        EXPECT_NEAR(MATH_length2d(c.a, c.b), want, want * 0.004 + 1) << c.a << "," << c.b;
    }
}

// ---- Fixed point and division by zero ----

TEST(MathFixed, QuotientsAndTheirZeroDivisors) {
    EXPECT_EQ(MATH_fixdiv(3 << 16, 2 << 16), 98304);
    EXPECT_EQ(MATH_fixdiv(-1 << 16, 4 << 16), -16384);
    EXPECT_EQ(MATH_fixdiv(1, 0), INT_MAX);
    EXPECT_EQ(MATH_fixdiv(-1, 0), INT_MIN);
    EXPECT_EQ(MATH_fixdiv(0, 0), 0);
    EXPECT_EQ(MATH_fixdiv(INT_MAX, 1), INT_MAX); // quotient too large saturates
    EXPECT_EQ(MATH_div16(-7, 2), -229376);       // -3.5
    EXPECT_EQ(MATH_div16(7, -2), -229376);
    // Both calls form a * 65536 / b, so they must agree. 100000 * 65536 / 3 is 2184533333, past
    // INT_MAX, which makes this a saturating case.
    EXPECT_EQ(MATH_div16(100000, 3), MATH_fixdiv(100000, 3));
    EXPECT_EQ(MATH_div16(5, 0), INT_MAX);
    EXPECT_EQ(MATH_div16(-5, 0), INT_MIN);
    EXPECT_EQ(MATH_div16(INT_MIN, -1), INT_MAX);
    EXPECT_EQ(MATH_recip16(65536), 65536);
    EXPECT_EQ(MATH_recip16(2 << 16), 32768);
    EXPECT_EQ(MATH_recip16(-2 << 16), -32768);
    EXPECT_EQ(MATH_recip16(0), INT_MAX);
    EXPECT_EQ(MATH_recip16(1), INT_MAX);
    // The reciprocal is 2^32 / x: -2 gives exactly -2^31, which fits, while 1 gives 2^32 and is
    // held at INT_MAX.
    EXPECT_EQ(MATH_recip16(-2), INT_MIN);
    // 1 << 30 times 4 is 2^32, so the product needs 64 bits before the division brings it down to
    // 2^29. Rounding is toward zero, -21 / 2 giving -10, and with divisor 0 the product's sign
    // picks the limit.
    EXPECT_EQ(MATH_muldiv(1 << 30, 4, 8), 1 << 29);
    EXPECT_EQ(MATH_muldiv(-7, 3, 2), -10);
    EXPECT_EQ(MATH_muldiv(7, -3, 0), INT_MIN);
    EXPECT_EQ(MATH_muldiv(0, 3, 0), 0);
}

TEST(MathFixed, SixtyFourBitHelpers) {
    EXPECT_EQ(MATH_mul64u(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFE00000001ull);
    EXPECT_EQ(MATH_mul64(-2, INT_MAX), -4294967294ll);
    EXPECT_EQ(MATH_div64u(0x100000000ull, 2), 0x80000000u);
    EXPECT_EQ(MATH_div64u(0x100000000ull, 1), UINT32_MAX); // quotient overflow
    EXPECT_EQ(MATH_div64u(5, 0), UINT32_MAX);
    EXPECT_EQ(MATH_div64u(0, 0), 0u);
    EXPECT_EQ(MATH_div64(-7, 2), -3);
    EXPECT_EQ(MATH_div64(-7, -2), 3);
    // The true quotient, 2^63, fits neither int64_t nor int, and plain C++ division is undefined
    // for this pair, so it has to be caught before dividing.
    EXPECT_EQ(MATH_div64(INT64_MIN, -1), INT_MAX);
    EXPECT_EQ(MATH_div64(-(1ll << 31), 1), INT_MIN);
    EXPECT_EQ(MATH_div64(-9, 0), INT_MIN);
    EXPECT_EQ(MATH_rem64u(17, 5), 2u);
    EXPECT_EQ(MATH_rem64u(17, 0), 17u);
    EXPECT_EQ(MATH_rem64(-17, 5), -2);
    EXPECT_EQ(MATH_rem64(INT64_MIN, -1), 0);
    EXPECT_EQ(MATH_rem64(-17, 0), -17);
    EXPECT_EQ(MATH_add64(0xFFFFFFFFll, 1), 0x100000000ll);
    EXPECT_EQ(MATH_neg64(INT64_MIN), INT64_MIN);
    EXPECT_EQ(MATH_neg64(5), -5);
    EXPECT_EQ(MATH_shl64(1, 63), 1ull << 63);
    EXPECT_EQ(MATH_shr64(1ull << 63, 63), 1u);
    EXPECT_EQ(MATH_sar64(INT64_MIN, 63), -1);
    EXPECT_EQ(MATH_ext64shl(-1, 32), -(1ll << 32));
}

// ---- Matrices and geometry ----

TEST(MathMatrix, RowVectorsAndAliasedProducts) {
    // Scale by 2 then translate by (10, 20, 30): translation in row 3.
    const float m[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {10, 20, 30, 1}};
    const float p[3] = {1, 2, 3};
    float o4[4], o3[3];
    MATH_point3mat4(p, m, o4);
    EXPECT_EQ(o4[0], 12);
    EXPECT_EQ(o4[1], 24);
    EXPECT_EQ(o4[2], 36);
    EXPECT_EQ(o4[3], 1);
    MATH_point3mat(p, m, o3);
    EXPECT_EQ(o3[2], 36);
    const float v[4] = {1, 2, 3, 0}; // a direction ignores the translation
    MATH_vec4mat3(v, m, o3);
    EXPECT_EQ(o3[0], 2);
    EXPECT_EQ(o3[2], 6);

    const float a[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    const float b[4][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}};
    float ab[4][4], t[4][4];
    MATH_matmul(a, b, ab);
    EXPECT_EQ(ab[0][0], 2); // columns 0/1 and 2/3 swapped
    EXPECT_EQ(ab[3][3], 15);
    // The output may be either input. Writing sums straight into t would spoil values that later
    // sums still read, so both orders are compared with the product made in a separate array.
    std::memcpy(t, b, sizeof t);
    MATH_matmul(a, t, t);
    EXPECT_EQ(std::memcmp(t, ab, sizeof t), 0);
    std::memcpy(t, a, sizeof t);
    MATH_matmul(t, b, t);
    EXPECT_EQ(std::memcmp(t, ab, sizeof t), 0);
}

TEST(MathGeometry, ConvexTestAreaAndInterpolation) {
    const MATHPOINT square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_EQ(MATH_inconvex(5, 5, 4, square), 1);
    EXPECT_EQ(MATH_inconvex(10, 5, 4, square), 1); // on an edge
    EXPECT_EQ(MATH_inconvex(11, 5, 4, square), 0);
    EXPECT_EQ(MATH_inconvex(5, -1, 4, square), 0);
    EXPECT_EQ(MATH_polyarea(4, square), 100);
    EXPECT_EQ(MATH_polyarea(0, square), 0);
    const MATHPOINT big[3] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}};
    EXPECT_EQ(MATH_polyarea(3, big), 0x7FFFFFFF00000000ll);         // (2^32 - 1)^2 / 2, past 64-bit sums
    EXPECT_EQ(MATH_edgeside(&big[0], &big[1], &big[2]), INT64_MIN); // inside, beyond 64 bits

    const MATHPOINTF f1{0, 0}, f2{1, 0}, f3{0, 1};
    // These corners turn the same way as big[0], big[1], big[2], yet the sign is positive here and
    // negative from MATH_edgeside, so one can't stand in for the other.
    EXPECT_EQ(MATH_cross2f(&f1, &f2, &f3), 1);
    EXPECT_EQ(MATH_cross2f(&f1, &f3, &f2), -1);

    const MATHPOINT3 p{100, 200, 10}, q{0, 0, 0}, flat{7, 8, 10};
    MATHPOINT3 out;
    // The plane z = 5 lies halfway from 10 to 0, so x and y are halved. With equal z at both ends
    // there is no slope to divide by: x and y then come from the second point and z is the plane
    // asked for.
    MATH_lerpz(&p, &q, &out, 5);
    EXPECT_EQ(out.x, 50);
    EXPECT_EQ(out.y, 100);
    EXPECT_EQ(out.z, 5);
    MATH_lerpz(&p, &flat, &out, 3);
    EXPECT_EQ(out.x, 7);
    EXPECT_EQ(out.y, 8);
    EXPECT_EQ(out.z, 3);
    MATH_setplane(-10);
    // The plane comes from the MATH_setplane call before. z = -10 lies beyond q, so the line is
    // extended: twice the way from p gives 100 - 2 * 100 = -100.
    MATH_lerpplane(&p, &q, &out);
    EXPECT_EQ(out.x, -100);
    EXPECT_EQ(out.z, -10);
}

TEST(MathFloat, HelpersWorkInTurns) {
    EXPECT_NEAR(MATH_sinf(0.25f), 1.0f, 1e-6);
    EXPECT_NEAR(MATH_cosf(0.5f), -1.0f, 1e-6);
    EXPECT_NEAR(MATH_tanf(0.125f), 1.0f, 1e-5);
    EXPECT_NEAR(MATH_atan2f(1, 0), 0.25f, 1e-6);
    EXPECT_NEAR(MATH_atan2f(0, -1), 0.5f, 1e-6);
    EXPECT_EQ(MATH_sqrtf(16), 4.0f);
    float s, c;
    MATH_sincos(1.0f / 12, &s, &c);
    EXPECT_NEAR(s, 0.5f, 1e-6);
    EXPECT_NEAR(c, std::sqrt(3.0f) / 2, 1e-6);
}

} // namespace
