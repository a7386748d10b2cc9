/*
 * Integer and float mathematics on plain values: angles, roots, random numbers, matrices, plane
 * geometry and fixed-point division. The integer trigonometry and square root read tables built on
 * first use; coarse angles have 1024 units to a turn, fine ones 65536, and the float functions
 * take whole turns. Most integer results that could overflow are computed wider and clamped, and
 * the division helpers give a defined result for a zero divisor. The random generator and the
 * cutting height of MATH_lerpplane are the state callers change, through MATH_srand and
 * MATH_setplane, and they are shared by all threads without a lock.
 */
#include "sys/math/math.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// The angle and root tables. Built once from their defining formulas; no
// value lies close enough to a rounding boundary for the last bit of the
// library functions to matter.
struct Tables {
    uint8_t atan[257];      // coarse arctangent of i / 256, 0-128
    uint32_t atanfine[258]; // fine arctangent of i / 256, 0-8192, last entry repeated
    // The entry at 256 is needed because MATH_sin reads the second and fourth quarters backwards
    // from it.
    int32_t sine[257];      // 16.16 sine of the first quarter turn
    uint8_t asin[512];      // coarse arcsine of i / 512
    uint8_t root[257];      // min(255, floor(sqrt(256 k)))
};

Tables make_tables() {
    constexpr double pi = std::numbers::pi;
    Tables t{};
    for (int i = 0; i <= 256; i++) {
        double a = std::atan(i / 256.0);
        t.atan[i] = (uint8_t)std::lround(a * 1024 / (2 * pi));
        t.atanfine[i] = (uint32_t)std::lround(a * 65536 / (2 * pi));
        t.sine[i] = (int32_t)std::floor(65536 * std::sin(2 * pi * i / 1024));
        int r = 0;
        while ((r + 1) * (r + 1) <= 256 * i) r++;
        // Only i = 256 reaches the cap: its root is 256, which does not fit in a byte.
        t.root[i] = (uint8_t)(r < 255 ? r : 255);
    }
    t.atanfine[257] = t.atanfine[256];
    // These four entries are one below the formula's value; angle code
    // elsewhere was tuned against them, so they stay.
    t.sine[105] = 39361;
    t.sine[142] = 50145;
    t.sine[144] = 50659;
    t.sine[222] = 64114;
    for (int i = 0; i < 512; i++)
        t.asin[i] = (uint8_t)std::lround(std::asin(i * 128 / 65536.0) * 256 / (pi / 2));
    return t;
}

const Tables& tables() {
    // A local static is initialised once, even when several threads arrive together.
    static const Tables t = make_tables();
    return t;
}

// All six are zero until MATH_srand runs, and the first number is then 0.
uint32_t s0, s1, s2, s3, s4, s5; // the generator's words

uint32_t magnitude(int v) {
    // Negating as unsigned gives INT_MIN its magnitude 0x80000000, where a signed negation would
    // overflow.
    return v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
}

int32_t saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

// n / d for a 64-bit n, with a zero divisor giving the extreme of n's sign.
int32_t divide(int64_t n, int64_t d) {
    if (d == 0) return n > 0 ? INT32_MAX : n < 0 ? INT32_MIN : 0;
    return saturate(n / d);
}

// The octant logic shared by both arctangents: t is the table angle of
// min / max, quarter the angle units of a quarter turn.
int place_octant(int t, uint32_t ua, uint32_t ub, int a, int b, int quarter) {
    // The table angle covers an eighth of a turn; the larger component and the two signs place it
    // in the circle, measured from the positive b axis. For a = -1, b = -2 and quarter 256, t is
    // 76, then 512 - 76 = 436, then -436.
    int angle = ub >= ua ? t : quarter - t;
    if (b < 0) angle = 2 * quarter - angle;
    if (a < 0) angle = -angle;
    return angle;
}

} // namespace

// ---- Random numbers ----

uint32_t MATH_rand() {
    // Each word takes the running sum of the words below it plus a carry, from s4 up to s0. The
    // order and the carry tests define the sequence, so changing either changes the numbers a seed
    // gives.
    uint32_t t4 = s4 + s5;
    uint32_t c4 = (t4 < s5 || t4 < s4) ? 1 : 0;
    s4 = t4;
    uint32_t t3 = t4 + s3 + c4;
    uint32_t c3 = t3 < s3 ? 1 : 0;
    s3 = t3;
    uint32_t t2 = t3 + s2 + c3;
    uint32_t c2 = t2 < s2 ? 1 : 0;
    s2 = t2;
    uint32_t t1 = t2 + s1 + c2;
    uint32_t c1 = t1 < s1 ? 1 : 0;
    s1 = t1;
    s0 = s0 + t1 + c1;
    // Counts the six words up as one long integer with s5 lowest; a higher word moves only when
    // the one below wraps to zero.
    if (++s5 == 0 && ++s4 == 0 && ++s3 == 0 && ++s2 == 0 && ++s1 == 0) ++s0;
    return s0;
}

void MATH_srand(uint32_t seed) {
    s0 = seed + 0xF22D0E56u;
    s1 = s0 - 0x69FBE76Du;
    s2 = s1 + 0x3DF3B646u;
    s3 = s2 + 0x40DDE76Du;
    s4 = s3 - 0x68CD851Fu;
    s5 = s4 + 0xD1A9FBE7u;
}

float MATH_frand() {
    // The low 16 bits give steps of 1/65536 from 0 up to 65535/65536, so 1 is never returned and
    // the division is exact.
    return (float)(MATH_rand() & 0xFFFF) / 65536.0f;
}

// ---- Integer angles and lengths ----

int MATH_atan2(int a, int b) {
    uint32_t ua = magnitude(a), ub = magnitude(b);
    // Equal magnitudes lie on a diagonal, an eighth of a turn. This also covers two zeros, which
    // give 128 instead of a division by zero.
    int t = 128;
    if (ua != ub) {
        uint32_t lo = ua < ub ? ua : ub, hi = ua < ub ? ub : ua;
        uint32_t r;
        // Below this limit lo * 256 plus half of hi fits in 32 bits. Both branches round to the
        // nearest 256th and can reach 256, which the table holds.
        if (lo < 0x800000u)
            r = (hi / 2 + lo * 256) / hi;
        else
            r = (uint32_t)((((uint64_t)lo << 32) / hi + 0x800000u) >> 24);
        t = tables().atan[r];
    }
    return place_octant(t, ua, ub, a, b, 256);
}

int MATH_atan2fine(int a, int b) {
    uint32_t ua = magnitude(a), ub = magnitude(b);
    int t = 8192;
    if (ua != ub) {
        uint32_t lo = ua < ub ? ua : ub, hi = ua < ub ? ub : ua;
        uint32_t q = (uint32_t)(((uint64_t)lo << 32) / hi); // lo < hi, so it fits
        // The top 8 bits of the ratio choose the entry and the next 16 interpolate to its
        // neighbour. For 1 and 2, q is 0x80000000, so i is 128, frac is 0 and t is 4836.
        uint32_t i = q >> 24, frac = (q >> 8) & 0xFFFF;
        const uint32_t* f = tables().atanfine;
        t = (int)(f[i] + (((f[i + 1] - f[i]) * frac) >> 16));
    }
    return place_octant(t, ua, ub, a, b, 16384);
}

int MATH_sin(int angle) {
    const int32_t* s = tables().sine;
    // Masking wraps negative angles too: -1 gives index 255 in quarter 3, which reads entry 1 and
    // negates it.
    int i = angle & 255;
    switch ((angle >> 8) & 3) {
    case 0:
        return s[i];
    case 1:
        return s[256 - i];
    case 2:
        return -s[i];
    default:
        return -s[256 - i];
    }
}

int MATH_cos(int angle) {
    return MATH_sin((int)((unsigned)angle + 256u));
}

void MATH_sincos(int angle, int* sine, int* cosine) {
    *sine = MATH_sin(angle);
    *cosine = MATH_cos(angle);
}

void MATH_sincosfine(int angle, int* sine, int* cosine) {
    // The top bits pick a coarse angle, and the six left over turn it by a small angle d, using
    // sin(a + d) as about sin a + d cos a. Dropping two bits of the table value keeps the product
    // within 32 bits, hence the final shift of 21 instead of 23.
    int s = MATH_sin(angle >> 6), c = MATH_cos(angle >> 6);
    int d = ((angle & 63) * 411774) >> 9; // the fine remainder in radians, times 2^23
    *sine = s + ((d * (c >> 2)) >> 21);
    *cosine = c - ((d * (s >> 2)) >> 21);
}

int MATH_asin(int v) {
    uint32_t u = magnitude(v);
    int r;
    if (u >= 65536) {
        r = 256;
    } else if (u <= 64000) {
        // Rounds to the nearest entry, each 128 apart: one half, 32768, reads entry 256 and gives
        // 85.
        uint32_t i = (u >> 7) + ((u >> 6) & 1);
        r = tables().asin[i];
    } else {
        // The curve steepens toward a quarter turn: interpolate, ending at 256.
        uint32_t i = u >> 7, f = u & 127;
        // Entry 512 does not exist, so the last interval ends at 256. For u = 65472, i is 511 and
        // f is 64, giving 246 + 5 = 251.
        int lo = tables().asin[i], hi = i == 511 ? 256 : tables().asin[i + 1];
        r = lo + (int)(((hi - lo) * (int)f) >> 7);
    }
    return v < 0 ? -r : r;
}

int MATH_acos(int v) {
    return 256 - MATH_asin(v);
}

int MATH_asinratio(int a, int b) {
    // Widened so that -b exists for INT_MIN. With b zero or negative one of the two tests always
    // returns, so the division needs no check; two zeros give -256.
    int64_t a64 = a, b64 = b;
    if (a64 <= -b64) return -256;
    if (a64 >= b64) return 256;
    // Here -b < a < b, so b > 0 and the quotient is within +-65536.
    return MATH_asin((int)(a64 * 65536 / b64));
}

int MATH_length2d(int a, int b) {
    int64_t ua = magnitude(a), ub = magnitude(b);
    if (ua == 0 && ub == 0) return 0;
    int t = MATH_atan2(b, a);
    if (t < 0) t = -t;
    // Folds the angle into the first quarter. For 3 and 4 it is 151, so the larger side is used: 4
    // * 32768 / 26199 gives 5.
    if (t > 256) t = 512 - t;
    // Divide by the larger projection's table value; a 64-bit product keeps
    // components of any size.
    int64_t n = t <= 128 ? ua * 32768 / (MATH_cos(t) / 2) : ub * 32768 / (MATH_sin(t) / 2);
    return n > INT32_MAX ? INT32_MAX : (int)n;
}

uint32_t MATH_isqrt(uint32_t n) {
    const uint8_t* e = tables().root;
    // The table holds 16 times the root, so 200 reads 226 and gives 14.
    if (n < 256) return e[n] >> 4;
    if (n < 65536) {
        uint32_t i, t;
        if (n & 0xC000) {
            i = n >> 8;
            t = 0;
        } else if (n & 0x3000) {
            i = n >> 6;
            t = 1;
        } else if (n & 0x0C00) {
            i = n >> 4;
            t = 2;
        } else {
            i = n >> 2;
            t = 3;
        }
        // The shift chosen above keeps i within 64 to 255, where neighbouring entries differ by at
        // most 1. The bracket is thus at most 2 wide and one test settles it. For 1000, i is 250
        // and both bounds leave 31.
        uint32_t lo = e[i] >> t, hi = (e[i + 1] >> t) + 1;
        if (hi - lo > 1) {
            uint32_t mid = (lo + hi) / 2;
            return mid * mid <= n ? mid : lo;
        }
        return lo;
    }
    uint32_t lo, hi;
    if (n >> 24) {
        uint32_t i = n >> 24;
        lo = e[i] * 256u;
        hi = (e[i + 1] + 1u) * 256u;
    } else {
        uint32_t i = n >> 16;
        lo = e[i] * 16u;
        hi = (e[i + 1] + 1u) * 16u;
    }
    // Holds lo * lo <= n < hi * hi throughout, so lo ends as the root rounded down.
    while (hi - lo > 1) {
        uint32_t mid = (lo + hi) / 2;
        if ((uint64_t)mid * mid > n)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// ---- Float helpers ----

namespace {
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
}

float MATH_sqrtf(float x) {
    return std::sqrt(x);
}
float MATH_sinf(float turns) {
    return std::sin(turns * two_pi);
}
float MATH_cosf(float turns) {
    return std::cos(turns * two_pi);
}

void MATH_sincos(float turns, float* sine, float* cosine) {
    *sine = MATH_sinf(turns);
    *cosine = MATH_cosf(turns);
}

float MATH_tanf(float turns) {
    return std::tan(turns * two_pi);
}
float MATH_atan2f(float y, float x) {
    return std::atan2(y, x) / two_pi;
}

// ---- Matrices and points ----

void MATH_matmul(const float a[4][4], const float b[4][4], float out[4][4]) {
    // Built in a local so that out may be the same array as a or b. Vectors are rows here, so the
    // product applies a first, then b.
    float r[4][4];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    std::memcpy(out, r, sizeof r);
}

void MATH_vec4mat(const float v[4], const float m[4][4], float out[4]) {
    float r[4];
    for (int j = 0; j < 4; j++) r[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
    std::memcpy(out, r, sizeof r);
}

void MATH_point3mat4(const float p[3], const float m[4][4], float out[4]) {
    // The fourth component of 1 adds in the matrix's last row, which is the translation.
    const float v[4] = {p[0], p[1], p[2], 1.0f};
    MATH_vec4mat(v, m, out);
}

void MATH_point3mat(const float p[3], const float m[4][4], float out[3]) {
    float r[4];
    MATH_point3mat4(p, m, r);
    // The fourth component is dropped without dividing by it, so a projected point needs
    // MATH_point3mat4 and a division by the caller.
    std::memcpy(out, r, 3 * sizeof(float));
}

void MATH_vec4mat3(const float v[4], const float m[4][4], float out[3]) {
    float r[4];
    MATH_vec4mat(v, m, r);
    std::memcpy(out, r, 3 * sizeof(float));
}

// ---- 2D geometry ----

namespace {
int plane_z; // the height MATH_lerpplane cuts at
}

int MATH_cross2f(const MATHPOINTF* p1, const MATHPOINTF* p2, const MATHPOINTF* p3) {
    float c = (p3->y - p1->y) * (p2->x - p1->x) - (p2->y - p1->y) * (p3->x - p1->x);
    // Rounds to the nearest integer, so a value such as 0.4 becomes 0 and reads as collinear.
    return (int)std::lrint(c);
}

namespace {
int64_t saturate64(__int128 v) {
    return v > INT64_MAX ? INT64_MAX : v < INT64_MIN ? INT64_MIN : (int64_t)v;
}
} // namespace

// Negative, zero or positive by the side of the line through p and q on which t lies. For p (0,0),
// q (4,0) and t (1,2) it is 2 * -4 - 0 = -8. Clamping keeps the sign.
int64_t MATH_edgeside(const MATHPOINT* p, const MATHPOINT* q, const MATHPOINT* t) {
    // Differences of ints need 33 bits, their products up to 66.
    __int128 a = (__int128)((int64_t)t->y - q->y) * ((int64_t)p->x - q->x);
    __int128 b = (__int128)((int64_t)p->y - q->y) * ((int64_t)t->x - q->x);
    return saturate64(a - b);
}

int MATH_inconvex(int x, int y, int count, const MATHPOINT* points) {
    const MATHPOINT t{x, y};
    for (int i = 0; i < count; i++) {
        const MATHPOINT* next = &points[i + 1 < count ? i + 1 : 0];
        // Assumes the winding for which inner points give negative values, such as (0,0), (4,0),
        // (4,4), (0,4); the opposite order rejects them. Points on an edge count as inside, and an
        // empty polygon accepts any point.
        if (MATH_edgeside(&points[i], next, &t) > 0) return 0;
    }
    return 1;
}

int64_t MATH_polyarea(int count, const MATHPOINT* points) {
    __int128 sum = 0;
    for (int i = 0; i < count; i++) {
        const MATHPOINT& p = points[i];
        const MATHPOINT& q = points[i + 1 < count ? i + 1 : 0];
        sum += (__int128)((int64_t)p.x * q.y) - (int64_t)q.x * p.y;
    }
    // The sign, which depends on the winding, is dropped and the half is rounded down: a doubled
    // area of 9 gives 4.
    return saturate64((sum < 0 ? -sum : sum) / 2);
}

void MATH_lerpz(const MATHPOINT3* p, const MATHPOINT3* q, MATHPOINT3* out, int z) {
    int64_t dz = (int64_t)p->z - q->z;
    MATHPOINT3 r{q->x, q->y, z};
    if (dz != 0) {
        // Differences of two ints need 33 bits; their product needs 128.
        __int128 k = (int64_t)z - q->z;
        auto lerp = [&](int pv, int qv) {
            // For p at x 100, z 10 and q at x 0, z 0, a cut at z 3 gives 0 + 100 * 3 / 10 = 30.
            // Truncation acts on the offset from q, so swapping the ends can change the result by
            // one; pass a shared edge in the same order. A z outside the span extrapolates.
            __int128 v = qv + ((int64_t)pv - qv) * k / dz;
            return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int)v;
        };
        r.x = lerp(p->x, q->x);
        r.y = lerp(p->y, q->y);
    }
    *out = r;
}

void MATH_setplane(int z) {
    plane_z = z;
}

void MATH_lerpplane(const MATHPOINT3* p, const MATHPOINT3* q, MATHPOINT3* out) {
    MATH_lerpz(p, q, out, plane_z);
}

// ---- 64-bit and fixed point ----

uint64_t MATH_mul64u(uint32_t a, uint32_t b) {
    return (uint64_t)a * b;
}
int64_t MATH_mul64(int32_t a, int32_t b) {
    return (int64_t)a * b;
}

uint32_t MATH_div64u(uint64_t n, uint32_t d) {
    if (d == 0) return n ? UINT32_MAX : 0;
    uint64_t q = n / d;
    return q > UINT32_MAX ? UINT32_MAX : (uint32_t)q;
}

int32_t MATH_div64(int64_t n, int32_t d) {
    // Magnitudes in unsigned arithmetic, so INT64_MIN / -1 cannot trap either.
    uint64_t un = n < 0 ? 0 - (uint64_t)n : (uint64_t)n;
    uint64_t ud = d < 0 ? 0 - (uint64_t)(int64_t)d : (uint64_t)d;
    bool negative = (n < 0) != (d < 0);
    if (ud == 0) return n == 0 ? 0 : n > 0 ? INT32_MAX : INT32_MIN;
    uint64_t q = un / ud;
    // The limit is tested first because a quotient of 0x80000000 or more could not be negated as
    // an int. Rounding is toward zero: -7 / 2 gives -3.
    if (negative) return q >= 0x80000000u ? INT32_MIN : -(int32_t)q;
    return q > INT32_MAX ? INT32_MAX : (int32_t)q;
}

uint64_t MATH_rem64u(uint64_t n, uint32_t d) {
    return d ? n % d : n;
}

int64_t MATH_rem64(int64_t n, int32_t d) {
    // A divisor of -1 leaves no remainder, and answering it here avoids the overflow of INT64_MIN
    // % -1. A zero divisor returns n unchanged.
    if (d == 0 || d == -1) return d ? 0 : n;
    return n % d;
}

int64_t MATH_add64(int64_t a, int64_t b) {
    return (int64_t)((uint64_t)a + (uint64_t)b);
}
int64_t MATH_neg64(int64_t a) {
    return (int64_t)(0 - (uint64_t)a);
}
uint64_t MATH_shl64(uint64_t a, int n) {
    // The mask keeps the count within 0 to 63, as a larger shift is undefined; a count of 64
    // leaves the value as it is.
    return a << (n & 63);
}
uint64_t MATH_shr64(uint64_t a, int n) {
    return a >> (n & 63);
}
int64_t MATH_sar64(int64_t a, int n) {
    return a >> (n & 63);
}
int64_t MATH_ext64shl(int32_t a, int n) {
    return (int64_t)((uint64_t)(int64_t)a << (n & 63));
}

int32_t MATH_recip16(int32_t a) {
    // One in 16.16 squared is 1 << 32, so 0x20000, or 2.0, gives 0x8000. An input of 1 exceeds the
    // range and is clamped.
    return divide((int64_t)1 << 32, a);
}

int32_t MATH_div16(int32_t a, int32_t b) {
    if (b == 0) return divide(a, 0);
    // Whole part and remainder are scaled separately: 7 / 2 gives 3 and 1, then 32768 + 196608 =
    // 229376, which is 3.5 in 16.16.
    int64_t q = (int64_t)a / b, r = (int64_t)a % b;
    return saturate(r * 65536 / b + q * 65536);
}

int32_t MATH_fixdiv(int32_t a, int32_t b) {
    return divide((int64_t)a * 65536, b);
}

int32_t MATH_muldiv(int32_t a, int32_t b, int32_t c) {
    // The 64-bit product lets 100000 * 100000 / 50000 give 200000 although the product alone
    // exceeds 32 bits.
    return divide((int64_t)a * b, c);
}
