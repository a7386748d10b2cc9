// The system library's integer and float math: the additive random
// generator, table-driven angles (1024 or 65536 units a turn), an exact
// integer square root, 64-bit and 16.16 fixed-point helpers, 4x4 float
// matrices on row vectors and a few 2D geometry tests.
//
// Angles: a coarse angle counts 1024 a turn (256 = a quarter turn), a fine
// angle 65536 a turn; float angle helpers take and return turns. Fixed
// point is 16.16 (65536 = 1.0). Matrices are row-major float[4][4]; a point
// is a row vector multiplied from the left (p' = p x M), the translation
// sits in row 3.
//
// Divisions never trap: a zero divisor, or a quotient that does not fit the
// result, gives the result's extreme of the quotient's sign (0 for a zero
// dividend), so a degenerate caller gets a large but defined value.
#pragma once
#include <cstdint>

// ---- Random numbers (one generator per process, game thread only) ----

uint32_t MATH_rand();
void MATH_srand(uint32_t seed);
// (MATH_rand() & 0xFFFF) / 65536: a float in [0, 1).
float MATH_frand();

// ---- Integer angles and lengths ----

// Coarse angle of the vector whose reference component is b and lateral
// component a: 0 along +b, 256 along +a, -256 along -a, 512 along -b.
int MATH_atan2(int a, int b);
// The same in fine angles (-32768 to 32768), interpolated in the fine table.
int MATH_atan2fine(int a, int b);
// 16.16 sine and cosine of a coarse angle (any int; only the low 10 bits count).
int MATH_sin(int angle);
int MATH_cos(int angle);
void MATH_sincos(int angle, int* sine, int* cosine);
// 16.16 sine and cosine of a fine angle (coarse table plus a first-order correction).
void MATH_sincosfine(int angle, int* sine, int* cosine);
// Coarse arcsine of v / 65536 (-256 to 256); |v| >= 65536 gives +-256.
int MATH_asin(int v);
inline int MATH_asin1024(int v) {
    return MATH_asin(v);
}
int MATH_acos(int v);
// Coarse arcsine of a / b, clamped to +-256 when |a / b| >= 1.
int MATH_asinratio(int a, int b);
// Integer length of (a, b): the larger projection divided by the table cosine
// of its coarse angle (within about 0.3%); 0 for (0, 0); any component size,
// saturating at INT32_MAX.
int MATH_length2d(int a, int b);
// floor(sqrt(n)), exact for every n.
uint32_t MATH_isqrt(uint32_t n);

// ---- Float helpers (angles in turns) ----

float MATH_sqrtf(float x);
float MATH_sinf(float turns);
float MATH_cosf(float turns);
void MATH_sincos(float turns, float* sine, float* cosine);
float MATH_tanf(float turns);
// atan2(y, x) in turns (-0.5 to 0.5).
float MATH_atan2f(float y, float x);

// ---- Matrices and points (floats) ----

using MATHMATRIX = float[4][4];

// out = a x b; out may be a or b.
void MATH_matmul(const float a[4][4], const float b[4][4], float out[4][4]);
// out = v x m for a 4-component row vector.
void MATH_vec4mat(const float v[4], const float m[4][4], float out[4]);
// (x, y, z, 1) x m, all four components.
void MATH_point3mat4(const float p[3], const float m[4][4], float out[4]);
// (x, y, z, 1) x m, first three components.
void MATH_point3mat(const float p[3], const float m[4][4], float out[3]);
// (x, y, z, w) x m, first three components.
void MATH_vec4mat3(const float v[4], const float m[4][4], float out[3]);

// ---- 2D geometry ----

struct MATHPOINT {
    int x, y;
};
struct MATHPOINTF {
    float x, y;
};
struct MATHPOINT3 {
    int x, y, z;
};

// round((p3.y - p1.y)(p2.x - p1.x) - (p2.y - p1.y)(p3.x - p1.x)), in float.
int MATH_cross2f(const MATHPOINTF* p1, const MATHPOINTF* p2, const MATHPOINTF* p3);
// (t.y - q.y)(p.x - q.x) - (p.y - q.y)(t.x - q.x), saturating instead of overflowing.
int64_t MATH_edgeside(const MATHPOINT* p, const MATHPOINT* q, const MATHPOINT* t);
// 1 when (x, y) is on the inner side of (or on) every edge of the closed polygon.
int MATH_inconvex(int x, int y, int count, const MATHPOINT* points);
// |shoelace sum| / 2 over the closed polygon; 0 for no points.
int64_t MATH_polyarea(int count, const MATHPOINT* points);
// The point of the line q-p at height z (q itself when the line is flat in z).
void MATH_lerpz(const MATHPOINT3* p, const MATHPOINT3* q, MATHPOINT3* out, int z);
// The plane height MATH_lerpplane cuts at.
void MATH_setplane(int z);
void MATH_lerpplane(const MATHPOINT3* p, const MATHPOINT3* q, MATHPOINT3* out);

// ---- 64-bit and 16.16 fixed point ----

uint64_t MATH_mul64u(uint32_t a, uint32_t b);
int64_t MATH_mul64(int32_t a, int32_t b);
// 64 / 32 -> 32 quotients.
uint32_t MATH_div64u(uint64_t n, uint32_t d);
int32_t MATH_div64(int64_t n, int32_t d);
// n - (n / d) x d; n itself for d = 0.
uint64_t MATH_rem64u(uint64_t n, uint32_t d);
int64_t MATH_rem64(int64_t n, int32_t d);
int64_t MATH_add64(int64_t a, int64_t b);
int64_t MATH_neg64(int64_t a);
// Shifts by 0-63 (the count is taken modulo 64).
uint64_t MATH_shl64(uint64_t a, int n);
uint64_t MATH_shr64(uint64_t a, int n);
int64_t MATH_sar64(int64_t a, int n);
// a sign-extended to 64 bits, shifted left by n.
int64_t MATH_ext64shl(int32_t a, int n);
// 2^32 / a: the 16.16 reciprocal of a 16.16 value.
int32_t MATH_recip16(int32_t a);
// (a mod b) x 65536 / b + (a / b) x 65536.
int32_t MATH_div16(int32_t a, int32_t b);
// a x 65536 / b.
int32_t MATH_fixdiv(int32_t a, int32_t b);
// a x b / c.
int32_t MATH_muldiv(int32_t a, int32_t b, int32_t c);
