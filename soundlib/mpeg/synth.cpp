// The polyphase synthesis filterbank in its two number paths, and the
// processor test that picks between them.
//
// Each call matrixes one time slot of 32 sub-band values per channel into a
// 64-value slot of a 16-slot ring (a fast 32-point DCT gives the matrixing),
// then windows the ring: output j = sum over i < 8 of slot(2i)[j] D[64i + j]
// + slot(2i + 1)[32 + j] D[64i + 32 + j], where slot(a) is the one written a
// calls ago.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "platform/cpu/cpu.h"
#include "soundlib/mpeg/mpeg.h"

int32_t gMpegUseMmx = 0;

int MpegDetectMmx() {
    // x86-64 processors all have CPUID and MMX and the system allows them;
    // only the feature bit is asked.
    return (plat::cpuid(1).edx >> 23) & 1 ? 1 : 0;
}

void MpegStartup() { gMpegUseMmx = MpegDetectMmx(); }

int MpegDetectWide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? 1 : 0;
}

int32_t gMpegUseWide = MpegDetectWide();

namespace {

// The window D[i] of the standard in units of 2^-16, i = 0..256; the rest
// mirror it (D[512 - i] has the same magnitude), with the sign turning every
// 64 coefficients.
const int32_t kWindowHalf[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,     -4,
    -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,    -16,    -17,
    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,    -53,    -58,    -63,
    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,   -132,   -139,   -147,   -154,
    -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   -213,   -218,   -222,   -225,   -227,   -228,
    -228,   -227,   -224,   -221,   -215,   -208,   -200,   -189,   -177,   -163,   -146,   -127,   -106,   -83,
    -57,    -29,    2,      36,     72,     111,    153,    197,    244,    294,    347,    401,    459,    519,
    581,    645,    711,    779,    848,    919,    991,    1064,   1137,   1210,   1283,   1356,   1428,   1498,
    1567,   1634,   1698,   1759,   1817,   1870,   1919,   1962,   2001,   2032,   2057,   2075,   2085,   2087,
    2080,   2063,   2037,   2000,   1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,
    794,    605,    402,    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,
    -3004,  -3351,  -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,
    -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  -6574,  -5959,  -5288,  -4561,
    -3776,  -2935,  -2037,  -1082,  -70,    998,    2122,   3300,   4533,   5818,   7154,   8540,   9975,   11455,
    12980,  14548,  16155,  17799,  19478,  21189,  22929,  24694,  26482,  28289,  30112,  31947,  33791,  35640,
    37489,  39336,  41176,  43006,  44821,  46617,  48390,  50137,  51853,  53534,  55178,  56778,  58333,  59838,
    61289,  62684,  64019,  65290,  66494,  67629,  68692,  69679,  70590,  71420,  72169,  72835,  73415,  73908,
    74313,  74630,  74856,  74992,  75038};

constexpr int window16(int i) {
    int v = kWindowHalf[i <= 256 ? i : 512 - i];
    return ((i >> 6) & 1) ? -v : v;
}

struct Tables {
    alignas(32) float window[512];    // D[i] * 32768
    alignas(16) int16_t windowi[512]; // D[i] * 16384, truncated toward zero
    float lee[31];                    // 1 / (2 cos((2k + 1) pi / 2N)) for N = 32, 16, 8, 4, 2
    alignas(16) int16_t coseven[16][16]; // cos(r (2j + 1) pi / 32) in 14-bit fractions
    alignas(16) int16_t cosodd[16][16];  // cos((2r + 1)(2j + 1) pi / 64)
    // The same tables as pairs (j, j + 1) by row: [j / 2][r][2].
    alignas(32) int16_t evenpairs[8][16][2];
    alignas(32) int16_t oddpairs[8][16][2];
    // The fixed-point window as pairs (D[64i + j], D[64i + 32 + j]): [i][j][2].
    alignas(32) int16_t windowpairs[8][32][2];
    // The same in the order of 256-bit unpacking, which works per 128-bit
    // half: per 16 outputs, pairs 0-3 and 8-11, then 4-7 and 12-15.
    alignas(32) int16_t widepairs[8][32][2];
    Tables() {
        for (int i = 0; i < 512; i++) {
            window[i] = (float)window16(i) * 0.5f;
            windowi[i] = (int16_t)(window16(i) / 4);
        }
        int k = 0;
        for (int n = 32; n >= 2; n /= 2)
            for (int i = 0; i < n / 2; i++) lee[k++] = (float)(1.0 / (2.0 * std::cos((2 * i + 1) * M_PI / (2 * n))));
        for (int r = 0; r < 16; r++)
            for (int j = 0; j < 16; j++) {
                coseven[r][j] = (int16_t)(int)(16384.0 * std::cos(r * (2 * j + 1) * M_PI / 32) + 0.5);
                cosodd[r][j] = (int16_t)(int)(16384.0 * std::cos((2 * r + 1) * (2 * j + 1) * M_PI / 64) + 0.5);
            }
        for (int p = 0; p < 8; p++)
            for (int r = 0; r < 16; r++)
                for (int k = 0; k < 2; k++) {
                    evenpairs[p][r][k] = coseven[r][2 * p + k];
                    oddpairs[p][r][k] = cosodd[r][2 * p + k];
                }
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 32; j++) {
                windowpairs[i][j][0] = windowi[64 * i + j];
                windowpairs[i][j][1] = windowi[64 * i + 32 + j];
            }
        for (int i = 0; i < 8; i++)
            for (int n = 0; n < 32; n++) {
                int q = n / 16, h = (n / 8) & 1, half = (n / 4) & 1;
                int j = 16 * q + 8 * half + 4 * h + n % 4;
                widepairs[i][n][0] = windowpairs[i][j][0];
                widepairs[i][n][1] = windowpairs[i][j][1];
            }
    }
};
const Tables kT;

// y[k] = sum x[n] cos((2n + 1) k pi / 2N), N = 32, by the Lee
// factorisation: an N-point transform is a = x[n] + x[N - 1 - n] and
// b = (x[n] - x[N - 1 - n]) c[n] for n < N / 2, the N / 2-point transforms
// A of a and B of b (the next N / 2 factors), then y[2k] = A[k] and
// y[2k + 1] = B[k] + B[k + 1] with B[N / 2] = 0. Four values a register:
// the first two levels as butterflies over whole registers, the four
// 8-point transforms below them side by side (one per lane), then the two
// recombinations.
//
// Written once over the compilers' generic vectors (constant shuffles only,
// which both GCC and clang take) so that the same steps run on one
// channel in a 128-bit register or on two side by side in a 256-bit one
// (channel 0 in the low four lanes); every shuffle stays within its four.
typedef float v4sf __attribute__((vector_size(16)));
typedef float v8sf __attribute__((vector_size(32)));

#define DCT_INLINE inline __attribute__((always_inline))

// mix<i0, i1, i2, i3>: that pattern (0..3 picking from a, 4..7 from b)
// applied within each group of four lanes.
template <class V> struct Quad;
template <> struct Quad<v4sf> {
    template <int i0, int i1, int i2, int i3> static DCT_INLINE void mix(v4sf& r, const v4sf& a, const v4sf& b) {
        r = __builtin_shufflevector(a, b, i0, i1, i2, i3);
    }
    static DCT_INLINE void load(v4sf& r, const float* p, int) { std::memcpy(&r, p, 16); }
};
template <> struct Quad<v8sf> {
    template <int i0, int i1, int i2, int i3> static DCT_INLINE void mix(v8sf& r, const v8sf& a, const v8sf& b) {
        // b's lanes of the low group are 8..11 of the pair, a's of the high group 4..7.
        constexpr int k0 = i0 < 4 ? i0 : i0 + 4, k1 = i1 < 4 ? i1 : i1 + 4, k2 = i2 < 4 ? i2 : i2 + 4,
                      k3 = i3 < 4 ? i3 : i3 + 4;
        r = __builtin_shufflevector(a, b, k0, k1, k2, k3, k0 + 4, k1 + 4, k2 + 4, k3 + 4);
    }
    // Four values at p into the low half, four at p + stride into the high.
    static DCT_INLINE void load(v8sf& r, const float* p, int stride) {
        v4sf lo, hi;
        std::memcpy(&lo, p, 16);
        std::memcpy(&hi, p + stride, 16);
        r = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
    }
};

template <class V> DCT_INLINE void transpose4(V& r0, V& r1, V& r2, V& r3) {
    V t0, t1, t2, t3;
    Quad<V>::template mix<0, 4, 1, 5>(t0, r0, r1);
    Quad<V>::template mix<0, 4, 1, 5>(t2, r2, r3);
    Quad<V>::template mix<2, 6, 3, 7>(t1, r0, r1);
    Quad<V>::template mix<2, 6, 3, 7>(t3, r2, r3);
    Quad<V>::template mix<0, 1, 4, 5>(r0, t0, t2);
    Quad<V>::template mix<2, 3, 6, 7>(r1, t0, t2);
    Quad<V>::template mix<0, 1, 4, 5>(r2, t1, t3);
    Quad<V>::template mix<2, 3, 6, 7>(r3, t1, t3);
}

template <class V> DCT_INLINE void dct8lanes(const V* x, V* y, const float* c) {
    // Level 8.
    V a[4], b[4], A[4], B[5];
    for (int n = 0; n < 4; n++) {
        a[n] = x[n] + x[7 - n];
        b[n] = (x[n] - x[7 - n]) * c[n];
    }
    // Level 4 on a and on b, level 2 below each.
    auto dct4 = [&](const V* v, V* w) {
        V p0 = v[0] + v[3], p1 = v[1] + v[2];
        V q0 = (v[0] - v[3]) * c[4];
        V q1 = (v[1] - v[2]) * c[5];
        V P0 = p0 + p1, P1 = (p0 - p1) * c[6];
        V Q0 = q0 + q1, Q1 = (q0 - q1) * c[6];
        // As the scalar form: the 2-point transform's second output and the
        // 4-point one's last each add the padding zero.
        const V z = {};
        V P1z = P1 + z, Q1z = Q1 + z;
        w[0] = P0;
        w[1] = Q0 + Q1z;
        w[2] = P1z;
        w[3] = Q1z + z;
    };
    dct4(a, A);
    dct4(b, B);
    B[4] = V{};
    for (int k = 0; k < 4; k++) {
        y[2 * k] = A[k];
        y[2 * k + 1] = B[k] + B[k + 1];
    }
}

// y[k] holds outputs 4k..4k + 3; x is read four values at a time, at x and
// (two channels) at x + 32.
template <class V> DCT_INLINE void dct32(const float* x, V* y, const float* c) {
    // Level 32: a = x[n] + x[31 - n], b = (x[n] - x[31 - n]) c[n].
    V a[4], b[4];
    for (int q = 0; q < 4; q++) {
        V lo, hi, cq;
        Quad<V>::load(lo, x + 4 * q, 32);
        Quad<V>::load(hi, x + 28 - 4 * q, 32);
        Quad<V>::template mix<3, 2, 1, 0>(hi, hi, hi);
        Quad<V>::load(cq, c + 4 * q, 0);
        a[q] = lo + hi;
        b[q] = (lo - hi) * cq;
    }
    // Level 16 on a and b: four arrays of 8 (aa, ab, ba, bb), two registers each.
    V v[4][2];
    V c16lo, c16hi;
    Quad<V>::load(c16lo, c + 16, 0);
    Quad<V>::load(c16hi, c + 20, 0);
    for (int h = 0; h < 2; h++) {
        const V* in = h ? b : a;
        V r3, r2;
        Quad<V>::template mix<3, 2, 1, 0>(r3, in[3], in[3]);
        Quad<V>::template mix<3, 2, 1, 0>(r2, in[2], in[2]);
        v[2 * h][0] = in[0] + r3;
        v[2 * h][1] = in[1] + r2;
        v[2 * h + 1][0] = (in[0] - r3) * c16lo;
        v[2 * h + 1][1] = (in[1] - r2) * c16hi;
    }
    // Level 8 and below, one array per lane.
    V t[8], u[8];
    for (int h = 0; h < 2; h++) {
        V r0 = v[0][h], r1 = v[1][h], r2 = v[2][h], r3 = v[3][h];
        transpose4(r0, r1, r2, r3);
        t[4 * h] = r0, t[4 * h + 1] = r1, t[4 * h + 2] = r2, t[4 * h + 3] = r3;
    }
    dct8lanes(t, u, c + 24);
    // Back to registers per array: w[0] aa's outputs, w[1] ab's, w[2] ba's,
    // w[3] bb's, four a register.
    V w[4][2];
    for (int h = 0; h < 2; h++) {
        V r0 = u[4 * h], r1 = u[4 * h + 1], r2 = u[4 * h + 2], r3 = u[4 * h + 3];
        transpose4(r0, r1, r2, r3);
        w[0][h] = r0, w[1][h] = r1, w[2][h] = r2, w[3][h] = r3;
    }
    // The recombinations take (b1, b2, b3, next0), the values one place on,
    // from registers: a load across two fresh stores would wait for both.
    // Level 16's: A16[2k] = aa[k], A16[2k + 1] = ab[k] + ab[k + 1].
    const V zero = {};
    V s16[2][4];
    for (int h = 0; h < 2; h++)
        for (int q = 0; q < 2; q++) {
            V e = w[2 * h][q], bq = w[2 * h + 1][q], on;
            Quad<V>::template mix<1, 2, 3, 4>(on, bq, q ? zero : w[2 * h + 1][1]);
            V o = bq + on;
            Quad<V>::template mix<0, 4, 1, 5>(s16[h][2 * q], e, o);
            Quad<V>::template mix<2, 6, 3, 7>(s16[h][2 * q + 1], e, o);
        }
    // Level 32's: y[2k] = A16[k], y[2k + 1] = B16[k] + B16[k + 1].
    for (int q = 0; q < 4; q++) {
        V e = s16[0][q], bq = s16[1][q], on;
        Quad<V>::template mix<1, 2, 3, 4>(on, bq, q < 3 ? s16[1][q + 1] : zero);
        V o = bq + on;
        Quad<V>::template mix<0, 4, 1, 5>(y[2 * q], e, o);
        Quad<V>::template mix<2, 6, 3, 7>(y[2 * q + 1], e, o);
    }
}

// Both channels' transforms side by side: y[ch][k] holds channel ch's
// outputs 4k..4k + 3.
__attribute__((target("avx"))) void dct32stereo(const float* x, __m128 (*y)[8], const float* c) {
    v8sf both[8];
    dct32(x, both, c);
    for (int k = 0; k < 8; k++) {
        v4sf lo = __builtin_shufflevector(both[k], both[k], 0, 1, 2, 3);
        v4sf hi = __builtin_shufflevector(both[k], both[k], 4, 5, 6, 7);
        std::memcpy(&y[0][k], &lo, 16);
        std::memcpy(&y[1][k], &hi, 16);
    }
}

// The matrixed slot from the DCT outputs y: V[0..15] = y[16..31], V[16] = 0,
// V[17..48] = -y[31..0], V[49..63] = -y[1..15].
inline __m128i reverse8(__m128i v) {
    return _mm_shufflelo_epi16(_mm_shufflehi_epi16(_mm_shuffle_epi32(v, 0x4E), 0x1B), 0x1B);
}

// The slot from 16-bit outputs y (eight a register; negation wraps), in
// aligned eights, so that each 128-bit load of the newest slot finds one
// whole store to read from.
inline void spread16(const __m128i* y, int16_t* v) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128((__m128i*)v, y[2]);
    _mm_storeu_si128((__m128i*)(v + 8), y[3]);
    // V[16 + 8b ..] = -(y[32 - 8b], y[31 - 8b] .. y[25 - 8b]), with y[32] = 0.
    __m128i prev = zero;
    for (int b = 0; b < 4; b++) {
        __m128i r = _mm_sub_epi16(zero, reverse8(y[3 - b]));
        _mm_storeu_si128((__m128i*)(v + 16 + 8 * b), _mm_or_si128(_mm_slli_si128(r, 2), _mm_srli_si128(prev, 14)));
        prev = r;
    }
    _mm_storeu_si128((__m128i*)(v + 48), _mm_sub_epi16(zero, y[0]));
    _mm_storeu_si128((__m128i*)(v + 56), _mm_sub_epi16(zero, y[1]));
}

// The slot from float outputs y (four a register), in aligned fours, so that
// each 128-bit load of the newest slot finds one whole store to read from.
inline void spreadf(const __m128* y, float* v) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int b = 0; b < 4; b++) _mm_storeu_ps(v + 4 * b, y[4 + b]);
    // V[16 + 4b ..] = -(y[32 - 4b], y[31 - 4b], y[30 - 4b], y[29 - 4b]), with
    // y[32] = 0.
    __m128 prev = _mm_setzero_ps();
    for (int b = 0; b < 8; b++) {
        __m128 r = y[7 - b];
        r = _mm_xor_ps(_mm_shuffle_ps(r, r, _MM_SHUFFLE(0, 1, 2, 3)), sign);
        __m128 t = _mm_shuffle_ps(prev, r, _MM_SHUFFLE(0, 0, 3, 3));
        _mm_storeu_ps(v + 16 + 4 * b, _mm_shuffle_ps(t, r, _MM_SHUFFLE(2, 1, 2, 0)));
        prev = r;
    }
    for (int b = 0; b < 4; b++) _mm_storeu_ps(v + 48 + 4 * b, _mm_xor_ps(y[b], sign));
}

// 32 sums to 16 bits, rounded to nearest and saturated.
inline void tosamples(const float* acc, int16_t* s) {
    const __m128 hi = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32768.0f);
    for (int j = 0; j < 32; j += 8) {
        __m128 a = _mm_min_ps(_mm_max_ps(_mm_load_ps(acc + j), lo), hi);
        __m128 b = _mm_min_ps(_mm_max_ps(_mm_load_ps(acc + j + 4), lo), hi);
        _mm_store_si128((__m128i*)(s + j), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
}

// The channels' 32 samples each, interleaved at out (every second one in
// half-rate mode).
inline void interleave(int16_t* out, int16_t (*res)[32], int channels, int half) {
    if (half) {
        for (int ch = 0; ch < channels; ch++)
            for (int j = 0; j < 16; j++) out[j * channels + ch] = res[ch][2 * j];
    } else if (channels == 1) {
        std::memcpy(out, res[0], 64);
    } else {
        for (int q = 0; q < 4; q++) {
            __m128i l = _mm_load_si128((const __m128i*)(res[0] + 8 * q));
            __m128i r = _mm_load_si128((const __m128i*)(res[1] + 8 * q));
            _mm_storeu_si128((__m128i*)(out + 16 * q), _mm_unpacklo_epi16(l, r));
            _mm_storeu_si128((__m128i*)(out + 16 * q + 8), _mm_unpackhi_epi16(l, r));
        }
    }
}

// The windows eight outputs a register; the same sums as the 128-bit
// forms below, in the same order.
__attribute__((target("avx"))) void windowwide(const float (*slots)[64], int p, float* sums) {
    __m256 acc[4];
    for (int k = 0; k < 4; k++) acc[k] = _mm256_setzero_ps();
    for (int i = 0; i < 8; i++) {
        const float* a = slots[(p + 2 * i) & 15];
        const float* b = slots[(p + 2 * i + 1) & 15] + 32;
        const float* d0 = kT.window + 64 * i;
        const float* d1 = d0 + 32;
        for (int k = 0; k < 4; k++) {
            __m256 va = _mm256_loadu_ps(a + 8 * k);
            __m256 x = _mm256_mul_ps(va, _mm256_load_ps(d0 + 8 * k));
            __m256 y = _mm256_mul_ps(_mm256_loadu_ps(b + 8 * k), _mm256_load_ps(d1 + 8 * k));
            acc[k] = _mm256_add_ps(acc[k], _mm256_add_ps(x, y));
        }
    }
    for (int k = 0; k < 4; k++) _mm256_store_ps(sums + 8 * k, acc[k]);
}

// The fixed-point matrixing: the even and odd outputs as 32-bit sums of 16
// products from the sums s and differences d of mirrored inputs, e[q] and
// o[q] rows 4q..4q + 3, two inputs per multiply-add.
inline void matrixfixednarrow(const int16_t* s, const int16_t* d, __m128i* e, __m128i* o) {
    for (int q = 0; q < 4; q++) e[q] = o[q] = _mm_setzero_si128();
    for (int j = 0; j < 8; j++) {
        int32_t sp, dp;
        std::memcpy(&sp, s + 2 * j, 4);
        std::memcpy(&dp, d + 2 * j, 4);
        __m128i vs = _mm_set1_epi32(sp), vd = _mm_set1_epi32(dp);
        const __m128i* te = (const __m128i*)kT.evenpairs[j];
        const __m128i* to = (const __m128i*)kT.oddpairs[j];
        for (int q = 0; q < 4; q++) {
            e[q] = _mm_add_epi32(e[q], _mm_madd_epi16(vs, _mm_load_si128(te + q)));
            o[q] = _mm_add_epi32(o[q], _mm_madd_epi16(vd, _mm_load_si128(to + q)));
        }
    }
}

// The same sums eight rows a register.
__attribute__((target("avx2"))) inline void matrixfixedwide(const int16_t* s, const int16_t* d, __m128i* e, __m128i* o) {
    __m256i ew[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()}, ow[2] = {ew[0], ew[1]};
    for (int j = 0; j < 8; j++) {
        int32_t sp, dp;
        std::memcpy(&sp, s + 2 * j, 4);
        std::memcpy(&dp, d + 2 * j, 4);
        __m256i vs = _mm256_set1_epi32(sp), vd = _mm256_set1_epi32(dp);
        const __m256i* te = (const __m256i*)kT.evenpairs[j];
        const __m256i* to = (const __m256i*)kT.oddpairs[j];
        for (int q = 0; q < 2; q++) {
            ew[q] = _mm256_add_epi32(ew[q], _mm256_madd_epi16(vs, _mm256_load_si256(te + q)));
            ow[q] = _mm256_add_epi32(ow[q], _mm256_madd_epi16(vd, _mm256_load_si256(to + q)));
        }
    }
    for (int q = 0; q < 2; q++) {
        _mm_store_si128(e + 2 * q, _mm256_castsi256_si128(ew[q]));
        _mm_store_si128(e + 2 * q + 1, _mm256_extracti128_si256(ew[q], 1));
        _mm_store_si128(o + 2 * q, _mm256_castsi256_si128(ow[q]));
        _mm_store_si128(o + 2 * q + 1, _mm256_extracti128_si256(ow[q], 1));
    }
}

__attribute__((target("avx2"))) inline void windowfixedwide(const int16_t (*slots)[64], int p, int16_t* r) {
    __m256i acc[4];
    for (int k = 0; k < 4; k++) acc[k] = _mm256_setzero_si256();
    for (int i = 0; i < 8; i++) {
        const int16_t* a = slots[(p + 2 * i) & 15];
        const int16_t* b = slots[(p + 2 * i + 1) & 15] + 32;
        const __m256i* w = (const __m256i*)kT.widepairs[i];
        for (int q = 0; q < 2; q++) {
            __m256i va = _mm256_loadu_si256((const __m256i*)(a + 16 * q));
            __m256i vb = _mm256_loadu_si256((const __m256i*)(b + 16 * q));
            // Low: outputs 0-3 and 8-11; high: 4-7 and 12-15.
            __m256i lo = _mm256_unpacklo_epi16(va, vb), hi = _mm256_unpackhi_epi16(va, vb);
            acc[2 * q] = _mm256_add_epi32(acc[2 * q], _mm256_madd_epi16(lo, _mm256_load_si256(w + 2 * q)));
            acc[2 * q + 1] = _mm256_add_epi32(acc[2 * q + 1], _mm256_madd_epi16(hi, _mm256_load_si256(w + 2 * q + 1)));
        }
    }
    // Shift by 13 (truncating), saturate by the signed pack; the pack works
    // per half too, which puts the outputs back in order.
    for (int q = 0; q < 2; q++)
        _mm256_storeu_si256((__m256i*)(r + 16 * q),
                            _mm256_packs_epi32(_mm256_srai_epi32(acc[2 * q], 13), _mm256_srai_epi32(acc[2 * q + 1], 13)));
}

// One channel's step of the fixed-point synthesis: x's 32 values matrixed
// into slot p, and when r is set the window's 32 samples into r. The parts
// both widths share come first.

// Sums and differences of mirrored inputs (16-bit, wrapping).
inline void mirrorfixed(const int16_t* x, int16_t* s, int16_t* d) {
    __m128i x0 = _mm_loadu_si128((const __m128i*)x), x1 = _mm_loadu_si128((const __m128i*)(x + 8));
    __m128i r3 = reverse8(_mm_loadu_si128((const __m128i*)(x + 24)));
    __m128i r2 = reverse8(_mm_loadu_si128((const __m128i*)(x + 16)));
    _mm_store_si128((__m128i*)s, _mm_add_epi16(x0, r3));
    _mm_store_si128((__m128i*)(s + 8), _mm_add_epi16(x1, r2));
    _mm_store_si128((__m128i*)d, _mm_sub_epi16(x0, r3));
    _mm_store_si128((__m128i*)(d + 8), _mm_sub_epi16(x1, r2));
}

// The matrixing's sums shifted by 14 with the low 16 bits kept (no
// saturation), even and odd outputs interleaved, into the slot v.
inline void slotfixed(const __m128i* e, const __m128i* o, int16_t* v) {
    __m128i y[4];
    for (int h = 0; h < 2; h++) {
        __m128i e16 = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(e[2 * h], 14), 16), 16),
                                      _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(e[2 * h + 1], 14), 16), 16));
        __m128i o16 = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(o[2 * h], 14), 16), 16),
                                      _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(o[2 * h + 1], 14), 16), 16));
        y[2 * h] = _mm_unpacklo_epi16(e16, o16);
        y[2 * h + 1] = _mm_unpackhi_epi16(e16, o16);
    }
    spread16(y, v);
}

// Window: pairs (slot(2i)[j], slot(2i + 1)[32 + j]) against pairs of
// coefficients, one multiply-add per output and slot pair; shifted by 13
// (truncating) and saturated by the signed pack.
inline void windowfixednarrow(const int16_t (*slots)[64], int p, int16_t* r) {
    __m128i acc[8];
    for (int k = 0; k < 8; k++) acc[k] = _mm_setzero_si128();
    for (int i = 0; i < 8; i++) {
        const int16_t* a = slots[(p + 2 * i) & 15];
        const int16_t* b = slots[(p + 2 * i + 1) & 15] + 32;
        const __m128i* w = (const __m128i*)kT.windowpairs[i];
        for (int q = 0; q < 4; q++) {
            __m128i va = _mm_loadu_si128((const __m128i*)(a + 8 * q));
            __m128i vb = _mm_loadu_si128((const __m128i*)(b + 8 * q));
            acc[2 * q] = _mm_add_epi32(acc[2 * q], _mm_madd_epi16(_mm_unpacklo_epi16(va, vb), _mm_load_si128(w + 2 * q)));
            acc[2 * q + 1] =
                _mm_add_epi32(acc[2 * q + 1], _mm_madd_epi16(_mm_unpackhi_epi16(va, vb), _mm_load_si128(w + 2 * q + 1)));
        }
    }
    for (int q = 0; q < 4; q++)
        _mm_store_si128((__m128i*)(r + 8 * q),
                        _mm_packs_epi32(_mm_srai_epi32(acc[2 * q], 13), _mm_srai_epi32(acc[2 * q + 1], 13)));
}

inline void channelfixednarrow(const int16_t* x, int16_t (*slots)[64], int p, int16_t* r) {
    alignas(16) int16_t s[16], d[16];
    mirrorfixed(x, s, d);
    __m128i e[4], o[4];
    matrixfixednarrow(s, d, e, o);
    slotfixed(e, o, slots[p]);
    if (r) windowfixednarrow(slots, p, r);
}

// The same, the matrixing and the window eight values a register.
__attribute__((target("avx2"))) void channelfixedwide(const int16_t* x, int16_t (*slots)[64], int p, int16_t* r) {
    alignas(16) int16_t s[16], d[16];
    mirrorfixed(x, s, d);
    __m128i e[4], o[4];
    matrixfixedwide(s, d, e, o);
    slotfixed(e, o, slots[p]);
    if (r) windowfixedwide(slots, p, r);
}

} // namespace

void CMpegDecoder::ClearHistory() { std::memset(&hist_, 0, sizeof hist_); }

void CMpegDecoder::Synthesise(int16_t* out, const float* rows) {
    ring_ = (uint8_t)((ring_ - 1) & 15);
    const int p = ring_;
    const bool wide = gMpegUseWide != 0;
    alignas(16) int16_t res[2][32];
    __m128 y[2][8];
    if (wide && channels_ == 2) {
        dct32stereo(rows, y, kT.lee);
    } else {
        for (int ch = 0; ch < channels_; ch++) {
            v4sf one[8];
            dct32(rows + 32 * ch, one, kT.lee);
            std::memcpy(y[ch], one, sizeof one);
        }
    }
    for (int ch = 0; ch < channels_; ch++) {
        spreadf(y[ch], hist_.f[ch][p]);
        if (!out) continue;
        if (wide) {
            alignas(32) float sums[32];
            windowwide(hist_.f[ch], p, sums);
            tosamples(sums, res[ch]);
            continue;
        }
        __m128 acc[8];
        for (int k = 0; k < 8; k++) acc[k] = _mm_setzero_ps();
        for (int i = 0; i < 8; i++) {
            const float* a = hist_.f[ch][(p + 2 * i) & 15];
            const float* b = hist_.f[ch][(p + 2 * i + 1) & 15] + 32;
            const float* d0 = kT.window + 64 * i;
            const float* d1 = d0 + 32;
            for (int k = 0; k < 8; k++) {
                __m128 x = _mm_mul_ps(_mm_loadu_ps(a + 4 * k), _mm_load_ps(d0 + 4 * k));
                __m128 y = _mm_mul_ps(_mm_loadu_ps(b + 4 * k), _mm_load_ps(d1 + 4 * k));
                acc[k] = _mm_add_ps(acc[k], _mm_add_ps(x, y));
            }
        }
        alignas(16) float sums[32];
        for (int k = 0; k < 8; k++) _mm_store_ps(sums + 4 * k, acc[k]);
        tosamples(sums, res[ch]);
    }
    if (out) interleave(out, res, channels_, halfrate_);
}

void CMpegDecoder::SynthesiseFixed(int16_t* out, const int16_t* rows) {
    ring_ = (uint8_t)((ring_ - 1) & 15);
    const int p = ring_;
    const bool wide = gMpegUseWide != 0;
    alignas(16) int16_t res[2][32];
    for (int ch = 0; ch < channels_; ch++) {
        int16_t* r = out ? res[ch] : nullptr;
        if (wide)
            channelfixedwide(rows + 32 * ch, hist_.i[ch], p, r);
        else
            channelfixednarrow(rows + 32 * ch, hist_.i[ch], p, r);
    }
    if (out) interleave(out, res, channels_, halfrate_);
}

int MpegSynthesisWindow(int i) { return i >= 0 && i < 512 ? window16(i) : 0; }
