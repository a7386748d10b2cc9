// Triangles, points and lines in window coordinates, and the pixel pipeline
// behind them: texture units, colour and alpha combine, chroma key, alpha
// test, depth test, fog, blending, dither and the colour mask, into 5-6-5
// colour and 16-bit depth buffers.
//
// Edges are set up in 28.4 fixed point and coverage is decided exactly with
// integer arithmetic (top-left fill rule, samples at pixel centres). Every
// interpolated value is a function of the pixel alone: colour and depth
// are 12.20 planes from the top vertex's pixel, perspective terms are taken
// from their plane at that pixel's column. So rows, bands drawn on several
// cores, clip windows and the small-triangle tiles all give the same pixels.
//
// Large triangles are walked row by row, each span shaded in chunks; small
// ones in strips eight pixels wide. Where one-pass kernels fit the modes
// (untextured; textured from one level, unblended) a strip is drawn in one
// pass over its rows; otherwise in tiles of up to eight rows with the
// covered pixels kept. A chunk goes through the stages in turn:
// interpolation, texture units (the level of detail per pixel, from the
// gradients), combine, keying and alpha test, then the depth/fog/blend/write
// loop. Each stage is chosen once per state from the modes in force, so the
// per-pixel loops carry no test of modes they do not use.
#include "platform/glide3/state.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include <emmintrin.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace plat::glide3 {
#ifdef GLIDE3_WIDE
namespace wide {
#else
// The same drawing built for processors with 256-bit integer lanes
// (raster_wide.cpp): chosen at start-up where the processor has them.
namespace wide {
void setSmallTrianglePath(bool on);
void drawTriangle(const void* a, const void* b, const void* c);
} // namespace wide
bool g_wideKernels = false;
#endif
namespace {

constexpr int kSub = 16;             // sub-pixel steps per pixel
constexpr int kFrac = 20;            // fraction bits of interpolated colour and z
constexpr float kMaxCoord = 1 << 20; // farther than any window: the triangle is refused
constexpr double kFixOne = double(1 << kFrac);
constexpr int kChunk = 64; // pixels shaded per stage pass

struct Vtx {
    int64_t fx, fy; // 28.4
    float z, q;
    float c[4];       // r, g, b, a in 0..255
    float s[2], t[2]; // s and t times oow, per texture unit
};

inline float readFloat(const uint8_t* p) {
    uint32_t bits;
    std::memcpy(&bits, p, 4);
    bits = (bits & 0x7F800000u) == 0x7F800000u ? 0 : bits; // infinite or NaN: 0
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Two floats from p, each kept where finite and made 0 where not, as
// readFloat does, in the low lanes.
inline __m128 readFinitePair(const uint8_t* p) {
    const __m128i bits = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    const __m128i bad = _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent);
    return _mm_castsi128_ps(_mm_andnot_si128(bad, bits));
}

// The texture coordinates are read only for a pipe that samples.
// (and q only for one that reads w).
__attribute__((always_inline)) inline bool readVertex(const Layout& l, const void* vp, Vtx& v,
                                                      bool texture = true, bool w = true) {
    const auto* p = static_cast<const uint8_t*>(vp);
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + l.xy)));
    const __m128 size = _mm_and_ps(xy, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    if ((_mm_movemask_ps(_mm_cmplt_ps(size, _mm_set1_ps(kMaxCoord))) & 3) != 3) return false; // also NaN
    // Sixteenths, to nearest even as lrint in the default mode: exact in
    // single precision below kMaxCoord, and inside 32 bits.
    const __m128i sub = _mm_cvtps_epi32(_mm_mul_ps(xy, _mm_set1_ps(kSub)));
    v.fx = _mm_cvtsi128_si32(sub);
    v.fy = _mm_cvtsi128_si32(_mm_shuffle_epi32(sub, 1));
    v.z = l.z >= 0 ? readFloat(p + l.z) : 0.0f;
    v.q = w && l.q >= 0 ? readFloat(p + l.q) : 1.0f;
    if (l.pargb >= 0) {
        uint32_t argb;
        std::memcpy(&argb, p + l.pargb, 4);
        // Bytes b, g, r, a in memory, to r, g, b, a in lanes.
        const __m128i zero = _mm_setzero_si128();
        const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(argb)), zero), zero);
        _mm_storeu_ps(v.c, _mm_cvtepi32_ps(_mm_shuffle_epi32(lanes, _MM_SHUFFLE(3, 0, 1, 2))));
    } else {
        for (int i = 0; i < 3; ++i) v.c[i] = l.rgb >= 0 ? readFloat(p + l.rgb + 4 * i) : 255.0f;
        v.c[3] = l.a >= 0 ? readFloat(p + l.a) : 255.0f;
    }
    if (!texture) return true;
    // Without a second pair every unit takes the first.
    const __m128 st0 = l.st0 >= 0 ? readFinitePair(p + l.st0) : _mm_setzero_ps();
    const __m128 st1 = l.st1 >= 0 ? readFinitePair(p + l.st1) : st0;
    v.s[0] = _mm_cvtss_f32(st0), v.t[0] = _mm_cvtss_f32(_mm_shuffle_ps(st0, st0, 1));
    v.s[1] = _mm_cvtss_f32(st1), v.t[1] = _mm_cvtss_f32(_mm_shuffle_ps(st1, st1, 1));
    return true;
}

// ---- Arithmetic ----

// v * f / 255 rounded to nearest, for f in 0..255; v may be negative.
inline int mulPos(int t) {
    return (t + 128 + ((t + 128) >> 8)) >> 8;
}
inline int mul8(int v, int f) {
    const int t = v * f;
    return t >= 0 ? mulPos(t) : -mulPos(-t);
}
inline int clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The compare functions' numbers are masks of less (1), equal (2), greater (4).
inline bool compare(int func, int a, int b) {
    const int bit = a < b ? 1 : (a == b ? 2 : 4);
    return (func & bit) != 0;
}

inline uint32_t packArgb(int a, int r, int g, int b) {
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// Ordered-dither tables: for each of 16 thresholds, 8 bits to 5 and to 6.
struct DitherTables {
    uint8_t to5[16][256];
    uint8_t to6[16][256];
    DitherTables() {
        for (int t = 0; t < 16; ++t)
            for (int v = 0; v < 256; ++v) {
                to5[t][v] = uint8_t((v * 31 * 32 + (2 * t + 1) * 255) / (255 * 32));
                to6[t][v] = uint8_t((v * 63 * 32 + (2 * t + 1) * 255) / (255 * 32));
            }
    }
};
const DitherTables& ditherTables() {
    static const DitherTables t;
    return t;
}
constexpr uint8_t kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr uint8_t kBayer2[2][2] = {{0, 8}, {12, 4}};

// Dither offsets floor(255 (2t + 1) / 32) of sixteen pixels of a row, t the
// threshold of each: by pattern (2x2, 4x4), row and first column, mod 4.
struct DitherLanes {
    alignas(32) int16_t v[2][4][4][16] = {};
    constexpr DitherLanes() {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (int j = 0; j < 16; ++j) {
                    v[0][y][x][j] = int16_t(255 * (2 * kBayer2[y & 1][(x + j) & 1] + 1) / 32);
                    v[1][y][x][j] = int16_t(255 * (2 * kBayer4[y][(x + j) & 3] + 1) / 32);
                }
    }
};
constexpr DitherLanes kDitherLanes;
inline const int16_t* ditherLanes(int mode, int x, int y) {
    return kDitherLanes.v[mode == kDither2x2 ? 0 : 1][y & 3][x & 3];
}

// ---- Texels ----

// 16-bit and alpha-intensity texels to ARGB, one table per format.
struct TexelTables {
    uint32_t rgb565[65536], argb1555[65536], argb4444[65536], ai44[256];
    TexelTables() {
        auto x5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
        auto x6 = [](uint32_t v) { return (v << 2) | (v >> 4); };
        for (uint32_t v = 0; v < 65536; ++v) {
            rgb565[v] = packArgb(255, int(x5(v >> 11)), int(x6((v >> 5) & 63)), int(x5(v & 31)));
            argb1555[v] = packArgb((v & 0x8000) ? 255 : 0, int(x5((v >> 10) & 31)), int(x5((v >> 5) & 31)),
                                   int(x5(v & 31)));
            argb4444[v] = packArgb(int((v >> 12) * 17), int(((v >> 8) & 15) * 17), int(((v >> 4) & 15) * 17),
                                   int((v & 15) * 17));
        }
        for (uint32_t v = 0; v < 256; ++v) {
            const int i = int(v & 15) * 17;
            ai44[v] = packArgb(int(v >> 4) * 17, i, i, i);
        }
    }
};
const TexelTables& texelTables() {
    static const TexelTables t;
    return t;
}

// 16-bit formats are sampled from a copy expanded to ARGB.
constexpr int kTexDecoded = 0x100;

// One level of a texture as the samplers read it.
struct Sampler {
    const uint8_t* level = nullptr; // texels of the level
    const uint32_t* palette = nullptr;
    const uint32_t* lut = nullptr;
    const uint32_t* decoded = nullptr; // ARGB copy of a 16-bit level
    int wlog = 0, hlog = 0;            // level size
    float scale = 0;                   // texels per unit of s and t
};
using SampleFn = void (*)(const Sampler& u, int n, const float* s, const float* t, uint32_t* out);

constexpr int kMostLevels = 9; // 256 down to 1

// How a unit combines its texel (local) with the unit after it (other).
enum TexKind { kTexLocal, kTexOther, kTexModulate, kTexAdd, kTexGeneric };

// One texture unit as a primitive samples it: every level of its source,
// and how a pixel's level of detail picks among them.
struct Unit {
    bool bound = false;
    Sampler lv[kMostLevels];
    int levels = 0; // levels below the largest
    SampleFn minify = nullptr, magnify = nullptr;
    bool perPixel = false;    // level or filter decided pixel by pixel
    bool mipmap = false;      // levels in use
    bool ditherLod = false;   // nearest level with dither
    bool lodBlend = false;    // blend of the two nearest levels
    bool lodFraction = false; // the combine reads the level fraction
    float lodOffset = 0;      // log2 of texels per unit of s at the largest level, plus the bias
    // For the nearest level: the squared texel step at and above which a
    // pixel takes level k (k = 1..levels), and above which it is minified.
    float levelAt[kMostLevels] = {};
    float minifyAbove = 0;
    float bias = 0;
    int clampS = 0, clampT = 0; // wrap, clamp or mirror
    bool magBilinear = false;
    TexCombine combine;
    TexKind kind = kTexLocal; // of colour and alpha alike, or generic
    bool usesLocal = true, usesOther = false;
};

inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

template <int kFormat>
inline uint32_t fetch(const Sampler& u, int index) {
    if constexpr (kFormat == kTexDecoded) {
        return u.decoded[index];
    } else if constexpr (kFormat == kTexP8) {
        return u.palette[u.level[index]];
    } else if constexpr (kFormat == kTexAp88) {
        const uint16_t v = load16(u.level + 2 * index);
        return (u.palette[v & 0xFF] & 0xFFFFFFu) | (uint32_t(v >> 8) << 24);
    } else if constexpr (kFormat == kTexAlphaIntensity44) {
        return u.lut[u.level[index]];
    } else {
        return u.lut[load16(u.level + 2 * index)];
    }
}

enum { kClampWrap = 0, kClampClamp = 1, kClampMirror = 2 };

// Texel positions in 1/256 texel, floored and kept well inside 32 bits,
// four at a time.
inline void toTexelFixed(const float* v, float scale, float bias, int n, int* out) {
    const __m128 sc = _mm_set1_ps(scale), bi = _mm_set1_ps(bias);
    const __m128 lo = _mm_set1_ps(-1.0e9f), hi = _mm_set1_ps(1.0e9f);
    for (int i = 0; i < n; i += 4) {
        __m128 x = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(v + i), sc), bi);
        x = _mm_min_ps(_mm_max_ps(x, lo), hi); // also turns NaN into a bound
        const __m128i t = _mm_cvttps_epi32(x);
        // Truncation rounds negative values up: one less where it did.
        const __m128i below = _mm_castps_si128(_mm_cmplt_ps(x, _mm_cvtepi32_ps(t)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi32(t, below));
    }
}

// Texel addresses along one axis, four at a time (size = mask + 1).
template <int kClamp>
inline __m128i addressWide(__m128i x, __m128i mask) {
    if constexpr (kClamp == kClampWrap) {
        return _mm_and_si128(x, mask);
    } else if constexpr (kClamp == kClampClamp) {
        x = _mm_andnot_si128(_mm_cmplt_epi32(x, _mm_setzero_si128()), x);
        const __m128i over = _mm_cmpgt_epi32(x, mask);
        return _mm_or_si128(_mm_and_si128(over, mask), _mm_andnot_si128(over, x));
    } else {
        const __m128i period = _mm_add_epi32(_mm_add_epi32(mask, mask), _mm_set1_epi32(1)); // 2 size - 1
        const __m128i m = _mm_and_si128(x, period);
        const __m128i back = _mm_cmpgt_epi32(m, mask);
        return _mm_or_si128(_mm_and_si128(back, _mm_sub_epi32(period, m)), _mm_andnot_si128(back, m));
    }
}

#ifdef __AVX2__
template <bool kBilinear, int kClampS, int kClampT>
__attribute__((always_inline)) inline __m256i sampleEight(const Sampler& u, __m256 s, __m256 t);
#endif

template <int kFormat, bool kBilinear, int kClampS, int kClampT>
void sampleSpan(const Sampler& u, int n, const float* s, const float* t, uint32_t* out) {
#ifdef __AVX2__
    // Eight pixels at a time where the one-pass kernels' sampler takes the
    // modes (the same texels and sums); the rest as below.
    if constexpr (kFormat == kTexDecoded && kClampS != kClampMirror && kClampT != kClampMirror) {
        const int n8 = n & ~7;
        for (int i = 0; i < n8; i += 8)
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(out + i),
                sampleEight<kBilinear, kClampS, kClampT>(u, _mm256_loadu_ps(s + i), _mm256_loadu_ps(t + i)));
        if (n8 == n) return;
        s += n8, t += n8, out += n8, n -= n8;
    }
#endif
    const float bias = kBilinear ? 128.0f : 0.0f;
    alignas(16) int fu[kChunk + 3], fv[kChunk + 3];
    toTexelFixed(s, u.scale * 256.0f, bias, n, fu);
    toTexelFixed(t, u.scale * 256.0f, bias, n, fv);
    const __m128i maskS = _mm_set1_epi32((1 << u.wlog) - 1), maskT = _mm_set1_epi32((1 << u.hlog) - 1);
    const __m128i rowShift = _mm_cvtsi32_si128(u.wlog), one = _mm_set1_epi32(1), low = _mm_set1_epi32(255);
    if constexpr (kBilinear) {
        // Texel indices of the four corners and their weights, which add
        // up to 256 (two channels a multiply cannot overflow their lanes).
        alignas(16) int i00[kChunk], i10[kChunk], i01[kChunk], i11[kChunk];
        alignas(16) uint32_t w00[kChunk], w10[kChunk], w01[kChunk], w11[kChunk];
        for (int i = 0; i < n; i += 4) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(fu + i));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(fv + i));
            const __m128i x = _mm_srai_epi32(a, 8), y = _mm_srai_epi32(b, 8);
            const __m128i x0 = addressWide<kClampS>(x, maskS),
                          x1 = addressWide<kClampS>(_mm_add_epi32(x, one), maskS);
            const __m128i y0 = _mm_sll_epi32(addressWide<kClampT>(y, maskT), rowShift);
            const __m128i y1 = _mm_sll_epi32(addressWide<kClampT>(_mm_add_epi32(y, one), maskT), rowShift);
            _mm_store_si128(reinterpret_cast<__m128i*>(i00 + i), _mm_add_epi32(y0, x0));
            _mm_store_si128(reinterpret_cast<__m128i*>(i10 + i), _mm_add_epi32(y0, x1));
            _mm_store_si128(reinterpret_cast<__m128i*>(i01 + i), _mm_add_epi32(y1, x0));
            _mm_store_si128(reinterpret_cast<__m128i*>(i11 + i), _mm_add_epi32(y1, x1));
            const __m128i fx = _mm_and_si128(a, low), fy = _mm_and_si128(b, low);
            const __m128i both = _mm_srli_epi32(_mm_mullo_epi16(fx, fy), 8); // fx fy fits 16 bits
            _mm_store_si128(reinterpret_cast<__m128i*>(w11 + i), both);
            _mm_store_si128(reinterpret_cast<__m128i*>(w10 + i), _mm_sub_epi32(fx, both));
            _mm_store_si128(reinterpret_cast<__m128i*>(w01 + i), _mm_sub_epi32(fy, both));
            _mm_store_si128(reinterpret_cast<__m128i*>(w00 + i),
                            _mm_add_epi32(_mm_sub_epi32(_mm_set1_epi32(256), _mm_add_epi32(fx, fy)), both));
        }
        constexpr uint32_t m = 0x00FF00FFu;
        for (int i = 0; i < n; ++i) {
            const uint32_t t00 = fetch<kFormat>(u, i00[i]), t10 = fetch<kFormat>(u, i10[i]),
                           t01 = fetch<kFormat>(u, i01[i]), t11 = fetch<kFormat>(u, i11[i]);
            const uint32_t rb =
                (t00 & m) * w00[i] + (t10 & m) * w10[i] + (t01 & m) * w01[i] + (t11 & m) * w11[i];
            const uint32_t ag = ((t00 >> 8) & m) * w00[i] + ((t10 >> 8) & m) * w10[i] +
                                ((t01 >> 8) & m) * w01[i] + ((t11 >> 8) & m) * w11[i];
            out[i] = ((rb >> 8) & m) | (ag & ~m);
        }
    } else {
        alignas(16) int idx[kChunk];
        for (int i = 0; i < n; i += 4) {
            const __m128i x = _mm_srai_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(fu + i)), 8);
            const __m128i y = _mm_srai_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(fv + i)), 8);
            _mm_store_si128(reinterpret_cast<__m128i*>(idx + i),
                            _mm_add_epi32(_mm_sll_epi32(addressWide<kClampT>(y, maskT), rowShift),
                                          addressWide<kClampS>(x, maskS)));
        }
        for (int i = 0; i < n; ++i) out[i] = fetch<kFormat>(u, idx[i]);
    }
}

template <int kFormat, bool kBilinear>
SampleFn pickClamp(int cs, int ct) {
    static constexpr SampleFn table[3][3] = {
        {sampleSpan<kFormat, kBilinear, 0, 0>, sampleSpan<kFormat, kBilinear, 0, 1>,
         sampleSpan<kFormat, kBilinear, 0, 2>},
        {sampleSpan<kFormat, kBilinear, 1, 0>, sampleSpan<kFormat, kBilinear, 1, 1>,
         sampleSpan<kFormat, kBilinear, 1, 2>},
        {sampleSpan<kFormat, kBilinear, 2, 0>, sampleSpan<kFormat, kBilinear, 2, 1>,
         sampleSpan<kFormat, kBilinear, 2, 2>}};
    return table[cs][ct];
}

template <int kFormat>
SampleFn pickFilter(bool bilinear, int cs, int ct) {
    return bilinear ? pickClamp<kFormat, true>(cs, ct) : pickClamp<kFormat, false>(cs, ct);
}

SampleFn pickSampler(int format, bool bilinear, int cs, int ct) {
    switch (format) {
    case kTexP8:
        return pickFilter<kTexP8>(bilinear, cs, ct);
    case kTexAp88:
        return pickFilter<kTexAp88>(bilinear, cs, ct);
    case kTexAlphaIntensity44:
        return pickFilter<kTexAlphaIntensity44>(bilinear, cs, ct);
    case kTexRgb565:
    case kTexArgb1555:
    case kTexArgb4444:
        return pickFilter<kTexDecoded>(bilinear, cs, ct);
    default:
        return nullptr;
    }
}

// ---- Combine ----

inline int factorOf(int code, int localCh, int localA, int otherA, int texA, int texCh) {
    int f;
    switch (code & 7) {
    case kFactorLocal:
        f = localCh;
        break;
    case kFactorOtherAlpha:
        f = otherA;
        break;
    case kFactorLocalAlpha:
        f = localA;
        break;
    case kFactorTextureAlpha:
        f = texA;
        break;
    case kFactorTextureRgb:
        f = texCh;
        break;
    default:
        f = 0;
        break;
    }
    return (code & 8) ? 255 - f : f;
}

inline int combineOne(int func, int f, int local, int other, int localA) {
    int v;
    switch (func) {
    case kFuncZero:
        v = 0;
        break;
    case kFuncLocal:
        v = local;
        break;
    case kFuncLocalAlpha:
        v = localA;
        break;
    case kFuncScaleOther:
        v = mul8(other, f);
        break;
    case kFuncScaleOtherAddLocal:
        v = mul8(other, f) + local;
        break;
    case kFuncScaleOtherAddLocalAlpha:
        v = mul8(other, f) + localA;
        break;
    case kFuncScaleOtherMinusLocal:
        v = mul8(other - local, f);
        break;
    case kFuncScaleOtherMinusLocalAddLocal:
        v = mul8(other - local, f) + local;
        break;
    case kFuncScaleOtherMinusLocalAddLocalAlpha:
        v = mul8(other - local, f) + localA;
        break;
    case kFuncScaleMinusLocalAddLocal:
        v = mul8(-local, f) + local;
        break;
    case kFuncScaleMinusLocalAddLocalAlpha:
        v = mul8(-local, f) + localA;
        break;
    default:
        v = 0;
        break;
    }
    return clamp255(v);
}

bool funcUsesOther(int func) {
    return func >= kFuncScaleOther && func <= kFuncScaleOtherMinusLocalAddLocalAlpha;
}
bool funcUsesLocal(int func) {
    return func != kFuncZero && func != kFuncScaleOther;
}
bool factorUsesOther(int factor) {
    return (factor & 7) == kFactorOtherAlpha;
}
bool factorUsesLocal(int factor) {
    return (factor & 7) == kFactorLocal || (factor & 7) == kFactorLocalAlpha;
}

TexKind texKindOf(int func, int factor, bool invert) {
    if (invert) return kTexGeneric;
    if (func == kFuncLocal) return kTexLocal;
    if (func == kFuncScaleOther && factor == kFactorOne) return kTexOther;
    if (func == kFuncScaleOther && factor == kFactorLocal) return kTexModulate;
    if (func == kFuncScaleOtherAddLocal && factor == kFactorOne) return kTexAdd;
    return kTexGeneric;
}

// One unit's combine (texture factors: detail reads 0, the level fraction
// the pixel's, from frac).
void combineUnit(const Unit& u, int n, const uint32_t* local, const uint32_t* other, const uint8_t* frac,
                 uint32_t* out) {
    switch (u.kind) {
    case kTexLocal:
        if (out != local) std::memcpy(out, local, size_t(n) * 4);
        return;
    case kTexOther:
        std::memcpy(out, other, size_t(n) * 4);
        return;
    case kTexModulate:
        for (int i = 0; i < n; ++i) {
            const uint32_t l = local[i], o = other[i];
            uint32_t v = 0;
            for (int sh = 0; sh < 32; sh += 8)
                v |= uint32_t(mulPos(int((l >> sh) & 255) * int((o >> sh) & 255))) << sh;
            out[i] = v;
        }
        return;
    case kTexAdd:
        for (int i = 0; i < n; ++i) {
            const uint32_t l = local[i], o = other[i];
            uint32_t v = 0;
            for (int sh = 0; sh < 32; sh += 8)
                v |= uint32_t(std::min(255, int((l >> sh) & 255) + int((o >> sh) & 255))) << sh;
            out[i] = v;
        }
        return;
    default:
        break;
    }
    const TexCombine& c = u.combine;
    for (int i = 0; i < n; ++i) {
        int l[4], o[4], r[4];
        for (int k = 0; k < 4; ++k)
            l[k] = int((local[i] >> (8 * k)) & 255), o[k] = int((other[i] >> (8 * k)) & 255);
        // k: 0 blue, 1 green, 2 red, 3 alpha
        // In a unit's factor codes, 4 is the detail factor and 5 the level fraction.
        const int lodf = u.lodFraction ? int(frac[i]) : 0;
        for (int k = 0; k < 3; ++k) {
            const int f = factorOf(c.rgbFactor, l[k], l[3], o[3], 0, lodf);
            const int v = combineOne(c.rgbFunc, f, l[k], o[k], l[3]);
            r[k] = c.rgbInvert ? 255 - v : v;
        }
        const int f = factorOf(c.alphaFactor, l[3], l[3], o[3], 0, lodf);
        const int v = combineOne(c.alphaFunc, f, l[3], o[3], l[3]);
        r[3] = c.alphaInvert ? 255 - v : v;
        out[i] = packArgb(r[3], r[2], r[1], r[0]);
    }
}

// The colour and alpha combine as chosen per primitive.
enum ColourKind { kCcIterated, kCcConstant, kCcTexture, kCcModulate, kCcModulateAddAlpha, kCcGeneric };
enum AlphaKind { kAcIterated, kAcConstant, kAcTexture, kAcModulate, kAcGeneric };
enum BlendKind { kBlendOff, kBlendOver, kBlendAdd, kBlendFade, kBlendMultiply, kBlendAnyPair };

struct Chunk;
struct Pipe;
struct Triangle;
using FragmentFn = uint64_t (*)(const Pipe& p, const Chunk& ch);
// A one-pass kernel over a strip of a small triangle's rows (see texturedTile).
using TileFn = bool (*)(const Pipe& p, const Triangle& t, int tx, int gy, int rows, int columns,
                        __m128i (&e)[3][2], const __m128i (&ey)[3], uint64_t& written);

// What one primitive needs of the state, taken once per primitive.
struct Pipe {
    uint16_t* colour = nullptr;
    uint16_t* depth = nullptr;
    int stride = 0; // pixels
    bool writeColour = true;
    int depthMode = kDepthOff;
    int depthFunc = kCmpAlways;
    bool depthWrite = false;
    int depthBias = 0;
    int alphaFunc = kCmpAlways;
    int alphaRef = 0;
    int blendKind = kBlendOff;
    int srcFactor = kBlendOne, dstFactor = kBlendZero;
    int dither = kDitherOff;
    bool fog = false;
    const uint8_t* fogTable = nullptr;
    int fogColour[3] = {};
    bool chromakey = false;
    uint32_t chromakeyValue = 0;
    Combine cc, ac;
    int colourKind = kCcIterated, alphaKind = kAcIterated;
    int constant[4] = {255, 255, 255, 255};
    // Texture units: units[0] feeds the combine, units[1] feeds units[0].
    bool texturing = false;
    int units = 0; // units sampled: 0, 1 or 2
    Unit unit[kMaxTmus];
    bool needW = false;
    bool needAlpha = true;                 // iterated alpha reaches the output (blend, alpha test, combine)
    bool plainTiles = false;               // small triangles take the one-pass untextured kernel
    TileFn texturedTiles = nullptr;        // small textured triangles' one-pass kernel, where one fits
    RowFn rows = nullptr, tiles = nullptr; // the row routines of large and small triangles
    FragmentFn fragment = nullptr;
    // A large triangle's runs shaded and written in one pass, where one fits
    // the modes (in place of shadeChunk); null where the stages draw.
    FragmentFn spans = nullptr;
};

// One run of pixels of a row, stage by stage.
// In a tile (small triangles) the pixels are rows of eight: pixel i is at
// (x + i % 8, y + i / 8), and keep holds which the triangle covers.
struct Chunk {
    int n = 0, x = 0, y = 0;
    bool tile = false;
    // A row's run whose combined colour and alpha (flatColour) or whose
    // depth (flatDepth) is one value over the run.
    bool flatColour = false, flatDepth = false;
    // Every iterated colour and alpha plane is constant along the row: the
    // run's values are all c[k][0].
    bool flatPlanes = false;
    int c[4][kChunk];            // iterated r, g, b, a
    int depth[kChunk];           // z or w form, before bias
    alignas(16) float w[kChunk]; // 1 / oow
    // s and t (padded: a run of them may start anywhere and is read four at a time)
    alignas(16) float s[kMaxTmus][kChunk + 4];
    alignas(16) float t[kMaxTmus][kChunk + 4];
    uint32_t tex[kChunk];
    int out[4][kChunk];      // combined r, g, b, a
    const int* rgba[4] = {}; // where the combined values are: out, or c where the combine passes them on
    bool keep[kChunk];
    // In a tile drawn with 1/w, s and t are kept only for the covered
    // pixels: covered of them, in order, pixel at[i] of the tile for s[.][i],
    // t[.][i] and cw[i] (-1: s and t are by position, as w always is).
    int covered = -1;
    uint8_t at[kChunk + 1];
    alignas(16) float cw[kChunk + 4];
    // Screen gradients of s/w, t/w (per unit) and 1/w, for the level of
    // detail; without them (points, lines) the level is the bias alone.
    bool gradients = false;
    float dS[kMaxTmus][2] = {}, dT[kMaxTmus][2] = {}, dQ[2] = {};
    uint8_t frac[kMaxTmus][kChunk]; // level fraction, where a combine reads it
};

// Depth value of a W-buffer: w in a 4.12 floating form, monotonic. A
// negative w stands for a point at or behind the eye: farthest.
inline int wDepthOf(float w) {
    uint32_t bits;
    std::memcpy(&bits, &w, 4);
    const int e = int((bits >> 23) & 0xFF) - 127;
    const int d = (e << 12) | int((bits >> 11) & 0xFFF);
    return int32_t(bits) < 0 ? 0xFFFF : (e < 0 ? 0 : (e > 15 ? 0xFFFF : d));
}

// w = 1 / oow for n pixels, the first k pixels from oow by step, two at a
// time; -1 where oow is not positive.
inline void reciprocals(double oow, int k, double step, int n, float* w) {
#ifdef __AVX2__
    { // four at a time (written in whole fours)
        const __m256d one = _mm256_set1_pd(1.0), minus = _mm256_set1_pd(-1.0), base = _mm256_set1_pd(oow),
                      by = _mm256_set1_pd(step);
        __m128i at = _mm_add_epi32(_mm_set1_epi32(k), _mm_setr_epi32(0, 1, 2, 3));
        for (int i = 0; i < n; i += 4) {
            const __m256d o = _mm256_add_pd(base, _mm256_mul_pd(by, _mm256_cvtepi32_pd(at)));
            const __m256d ok = _mm256_cmp_pd(o, _mm256_setzero_pd(), _CMP_GT_OQ);
            const __m256d r = _mm256_blendv_pd(minus, _mm256_div_pd(one, o), ok);
            _mm_storeu_ps(w + i, _mm256_cvtpd_ps(r));
            at = _mm_add_epi32(at, _mm_set1_epi32(4));
        }
        return;
    }
#endif
    const __m128d one = _mm_set1_pd(1.0), minus = _mm_set1_pd(-1.0);
    for (int i = 0; i < n; i += 2) {
        const __m128d o = _mm_setr_pd(oow + step * double(k + i), oow + step * double(k + i + 1));
        const __m128d ok = _mm_cmpgt_pd(o, _mm_setzero_pd());
        const __m128d r = _mm_or_pd(_mm_and_pd(ok, _mm_div_pd(one, o)), _mm_andnot_pd(ok, minus));
        _mm_storel_pi(reinterpret_cast<__m64*>(w + i), _mm_cvtpd_ps(r));
    }
}

// W-buffer depths of n values of w (as wDepthOf), four at a time.
inline void wDepths(const float* w, int n, int* out) {
    const __m128i ff = _mm_set1_epi32(0xFF), mant = _mm_set1_epi32(0xFFF), far = _mm_set1_epi32(0xFFFF);
    const __m128i e0 = _mm_set1_epi32(127), e15 = _mm_set1_epi32(15);
    for (int i = 0; i < n; i += 4) {
        const __m128i bits = _mm_castps_si128(_mm_loadu_ps(w + i));
        const __m128i e = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), ff), e0);
        __m128i d = _mm_or_si128(_mm_slli_epi32(e, 12), _mm_and_si128(_mm_srli_epi32(bits, 11), mant));
        d = _mm_andnot_si128(_mm_cmplt_epi32(e, _mm_setzero_si128()), d);
        const __m128i beyond =
            _mm_or_si128(_mm_cmpgt_epi32(e, e15), _mm_cmplt_epi32(bits, _mm_setzero_si128()));
        d = _mm_or_si128(_mm_and_si128(beyond, far), _mm_andnot_si128(beyond, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), d);
    }
}

// n values of a 12.20 fixed-point run from v by step, limited to 0..top;
// v moves on past them. (Written in whole groups of the lane width, which
// divides kChunk.) The run is split into whole parts and fractions, each
// stepped in 32-bit lanes: whole + i sw + ((frac + i sf) >> 20) is exactly
// (v + i step) >> 20, with sf in 0..2^20 - 1, so the fractions' sum over a
// chunk stays far inside 32 bits. A depth of 16 bits reaches 2^36 in 12.20:
// only the wholes need to fit.
inline void steps(int64_t& v, int64_t step, int n, int* out, int top) {
    constexpr int64_t kMask = (int64_t(1) << kFrac) - 1;
    const int64_t whole = v >> kFrac, sw = step >> kFrac;
    if (step == 0) { // a constant plane
        const int q = whole < 0 ? 0 : (whole > top ? top : int(whole));
        const __m128i qv = _mm_set1_epi32(q);
        for (int i = 0; i < n; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), qv);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), qv);
        }
        return;
    }
    if (whole > -(int64_t(1) << 30) && whole < (int64_t(1) << 30) && sw > -(int64_t(1) << 24) &&
        sw < (int64_t(1) << 24)) {
        const int32_t w0 = int32_t(whole), f0 = int32_t(v & kMask), ws = int32_t(sw),
                      fs = int32_t(step & kMask);
#ifdef __AVX2__
        const __m256i idx = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        __m256i wl = _mm256_add_epi32(_mm256_set1_epi32(w0), _mm256_mullo_epi32(idx, _mm256_set1_epi32(ws)));
        __m256i fl = _mm256_add_epi32(_mm256_set1_epi32(f0), _mm256_mullo_epi32(idx, _mm256_set1_epi32(fs)));
        const __m256i w8 = _mm256_set1_epi32(8 * ws), f8 = _mm256_set1_epi32(8 * fs);
        const __m256i hi = _mm256_set1_epi32(top), zero = _mm256_setzero_si256();
        for (int i = 0; i < n; i += 8) {
            const __m256i q = _mm256_add_epi32(wl, _mm256_srli_epi32(fl, kFrac));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                _mm256_min_epi32(_mm256_max_epi32(q, zero), hi));
            wl = _mm256_add_epi32(wl, w8), fl = _mm256_add_epi32(fl, f8);
        }
#else
        __m128i wl = _mm_setr_epi32(w0, w0 + ws, w0 + 2 * ws, w0 + 3 * ws);
        __m128i fl = _mm_setr_epi32(f0, f0 + fs, f0 + 2 * fs, f0 + 3 * fs);
        const __m128i w4 = _mm_set1_epi32(4 * ws), f4 = _mm_set1_epi32(4 * fs), hi = _mm_set1_epi32(top);
        for (int i = 0; i < n; i += 4) {
            __m128i q = _mm_add_epi32(wl, _mm_srli_epi32(fl, kFrac));
            q = _mm_andnot_si128(_mm_cmplt_epi32(q, _mm_setzero_si128()), q);
            const __m128i over = _mm_cmpgt_epi32(q, hi);
            q = _mm_or_si128(_mm_and_si128(over, hi), _mm_andnot_si128(over, q));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), q);
            wl = _mm_add_epi32(wl, w4), fl = _mm_add_epi32(fl, f4);
        }
#endif
    } else {
        int64_t a = v;
        for (int i = 0; i < n; ++i) {
            const int64_t q = a >> kFrac;
            out[i] = q < 0 ? 0 : (q > top ? top : int(q));
            a += step;
        }
    }
    v += step * n;
}

// Distance of each fog-table entry: 2^(i/4 + 3) / (8 - i%4).
struct FogDistances {
    float w[64];
    FogDistances() {
        for (int i = 0; i < 64; ++i) w[i] = float(std::ldexp(1.0, (i >> 2) + 3) / double(8 - (i & 3)));
    }
};
const FogDistances& fogDistances() {
    static const FogDistances f;
    return f;
}

// Fog amount 0..255 at w, interpolated between the table's entries.
inline int fogAmount(const uint8_t* table, const float* dist, float w) {
    if (!(w > 1.0f)) return table[0];
    uint32_t bits;
    std::memcpy(&bits, &w, 4);
    const int e = int((bits >> 23) & 0xFF) - 127;
    if (e >= 16) return table[63];
    const uint32_t mb = (bits & 0x007FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &mb, 4);
    const int j = m >= 1.6f ? 3 : (m >= 8.0f / 6.0f ? 2 : (m >= 8.0f / 7.0f ? 1 : 0));
    const int i = 4 * e + j;
    if (i >= 63) return table[63];
    const float frac = (w - dist[i]) / (dist[i + 1] - dist[i]);
    return table[i] + int(std::lrint(float(table[i + 1] - table[i]) * frac));
}

inline int blendFactor(int code, bool source, int src, int srcA, int dst) {
    switch (code) {
    case kBlendZero:
        return 0;
    case kBlendSrcAlpha:
        return srcA;
    case kBlendColour:
        return source ? dst : src;
    case kBlendDstAlpha:
        return 255; // no destination alpha: reads as opaque
    case kBlendOne:
        return 255;
    case kBlendOneMinusSrcAlpha:
        return 255 - srcA;
    case kBlendOneMinusColour:
        return 255 - (source ? dst : src);
    case kBlendOneMinusDstAlpha:
        return 0;
    default:
        return 0; // saturate: min(srcA, 1 - dstA) with dstA = 1
    }
}

// ---- Eight pixels at a time ----

// v * f / 255 rounded, for products up to 255 x 255 in 16-bit lanes.
inline __m128i mulPos16(__m128i t) {
    const __m128i u = _mm_add_epi16(t, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(u, _mm_srli_epi16(u, 8)), 8);
}
// x / 255 rounded down, for x below 65280.
inline __m128i div255(__m128i x) {
    const __m128i u = _mm_add_epi16(x, _mm_set1_epi16(1));
    return _mm_srli_epi16(_mm_add_epi16(u, _mm_srli_epi16(u, 8)), 8);
}
inline __m128i load8(const int* v) {
    return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4)));
}
inline __m128i select16(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

#ifdef __AVX2__
// Sixteen ints to sixteen 16-bit lanes, in order.
inline __m256i load16(const int* v) {
    return _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8))),
        0xD8);
}
inline __m256i mulPos16x(__m256i t) {
    const __m256i u = _mm256_add_epi16(t, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(u, _mm256_srli_epi16(u, 8)), 8);
}
inline __m256i div255x(__m256i x) {
    const __m256i u = _mm256_add_epi16(x, _mm256_set1_epi16(1));
    return _mm256_srli_epi16(_mm256_add_epi16(u, _mm256_srli_epi16(u, 8)), 8);
}
// Depths before the bias to the biased, limited 16-bit form with its top
// bit flipped (so that signed compares order it), sixteen at a time.
inline __m256i biasedDepths16(const int* d, __m256i bias) {
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(0xFFFF),
                  half = _mm256_set1_epi32(0x8000);
    const auto one = [&](const int* v) {
        const __m256i x = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)), bias);
        return _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(x, zero), top), half);
    };
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(one(d), one(d + 8)), 0xD8);
}

// fragmentsWide's groups sixteen pixels at a time, for a row's run; returns
// where it stopped.
template <int kDepth, int kBlend>
int fragmentsSixteen(const Pipe& p, const Chunk& ch, uint64_t& written) {
    const int n16 = ch.n & ~15;
    if (n16 == 0) return 0;
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(-1), k255 = _mm256_set1_epi16(255);
    const __m256i flip = _mm256_set1_epi16(int16_t(0x8000));
    const __m256i mLt = (p.depthFunc & 1) ? ones : zero, mEq = (p.depthFunc & 2) ? ones : zero,
                  mGt = (p.depthFunc & 4) ? ones : zero;
    const __m256i bias = _mm256_set1_epi32(p.depthBias);
    const bool dither = p.dither != kDitherOff;
    const __m256i dith =
        dither ? _mm256_load_si256(reinterpret_cast<const __m256i*>(ditherLanes(p.dither, ch.x, ch.y)))
               : zero;
    const auto pack = [&](__m256i r, __m256i g, __m256i b) {
        __m256i r5, g6, b5;
        if (dither) {
            r5 = div255x(_mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(31)), dith));
            g6 = div255x(_mm256_add_epi16(_mm256_mullo_epi16(g, _mm256_set1_epi16(63)), dith));
            b5 = div255x(_mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(31)), dith));
        } else {
            r5 = _mm256_srli_epi16(r, 3), g6 = _mm256_srli_epi16(g, 2), b5 = _mm256_srli_epi16(b, 3);
        }
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r5, 11), _mm256_slli_epi16(g6, 5)), b5);
    };
    // One colour over the run: its values (and unblended, its pixels, the
    // dither's period dividing sixteen) taken once; one depth likewise.
    const bool flat = ch.flatColour;
    __m256i fr = zero, fg = zero, fb = zero, fa = zero, fpx = zero;
    if (flat) {
        fr = _mm256_set1_epi16(int16_t(ch.rgba[0][0])), fg = _mm256_set1_epi16(int16_t(ch.rgba[1][0])),
        fb = _mm256_set1_epi16(int16_t(ch.rgba[2][0]));
        if constexpr (kBlend != kBlendOff && kBlend != kBlendMultiply)
            fa = _mm256_set1_epi16(int16_t(ch.rgba[3][0]));
    }
    // Unblended, or over at full alpha: the same pixels all along.
    const bool flatPixels = flat && (kBlend == kBlendOff || (kBlend == kBlendOver && ch.rgba[3][0] == 255));
    if (flatPixels) fpx = pack(fr, fg, fb);
    const __m256i flatDs = ch.flatDepth ? biasedDepths16(ch.depth, bias) : zero;
    const size_t row = size_t(ch.y) * size_t(p.stride) + size_t(ch.x);
    __m256i counted = zero;
    for (int i = 0; i < n16; i += 16) {
        const __m128i kb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ch.keep + i));
        if (_mm_testz_si128(kb, kb)) continue;
        __m256i pass = _mm256_cmpgt_epi16(_mm256_cvtepu8_epi16(kb), zero);
        const size_t at = row + size_t(i);
        if constexpr (kDepth != kDepthOff) {
            const __m256i ds = ch.flatDepth ? flatDs : biasedDepths16(ch.depth + i, bias);
            __m256i* zp = reinterpret_cast<__m256i*>(p.depth + at);
            const __m256i old = _mm256_loadu_si256(zp);
            const __m256i zs = _mm256_xor_si256(old, flip);
            const __m256i test =
                _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi16(zs, ds), mLt),
                                                _mm256_and_si256(_mm256_cmpeq_epi16(ds, zs), mEq)),
                                _mm256_and_si256(_mm256_cmpgt_epi16(ds, zs), mGt));
            pass = _mm256_and_si256(pass, test);
            if (p.depthWrite)
                _mm256_storeu_si256(zp, _mm256_blendv_epi8(old, _mm256_xor_si256(ds, flip), pass));
        }
        if (_mm256_testz_si256(pass, pass)) continue;
        counted = _mm256_sub_epi16(counted, pass);
        if (!p.writeColour) continue;
        __m256i* cp = reinterpret_cast<__m256i*>(p.colour + at);
        const __m256i dst = _mm256_loadu_si256(cp);
        if (flatPixels) {
            _mm256_storeu_si256(cp, _mm256_blendv_epi8(dst, fpx, pass));
            continue;
        }
        __m256i r = flat ? fr : load16(ch.rgba[0] + i), g = flat ? fg : load16(ch.rgba[1] + i),
                b = flat ? fb : load16(ch.rgba[2] + i);
        __m256i a = zero;
        if constexpr (kBlend != kBlendOff && kBlend != kBlendMultiply) a = flat ? fa : load16(ch.rgba[3] + i);
        // Over at full alpha gives the source itself (v 255 / 255 rounded is v).
        const bool opaque = kBlend == kBlendOver && _mm256_movemask_epi8(_mm256_cmpeq_epi16(a, k255)) == -1;
        if (kBlend != kBlendOff && !opaque) {
            const __m256i dr =
                _mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(dst, 11), 3), _mm256_srli_epi16(dst, 13));
            const __m256i dg = _mm256_or_si256(
                _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(dst, 5), _mm256_set1_epi16(63)), 2),
                _mm256_and_si256(_mm256_srli_epi16(dst, 9), _mm256_set1_epi16(3)));
            const __m256i db =
                _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(dst, _mm256_set1_epi16(31)), 3),
                                _mm256_and_si256(_mm256_srli_epi16(dst, 2), _mm256_set1_epi16(7)));
            if constexpr (kBlend == kBlendMultiply) {
                r = mulPos16x(_mm256_mullo_epi16(r, dr));
                g = mulPos16x(_mm256_mullo_epi16(g, dg));
                b = mulPos16x(_mm256_mullo_epi16(b, db));
            } else {
                const __m256i sf = kBlend == kBlendFade ? zero : a;
                const __m256i df = kBlend == kBlendAdd ? k255 : _mm256_sub_epi16(k255, a);
                const auto mix = [&](__m256i s, __m256i d) {
                    return _mm256_min_epi16(k255, _mm256_add_epi16(mulPos16x(_mm256_mullo_epi16(s, sf)),
                                                                   mulPos16x(_mm256_mullo_epi16(d, df))));
                };
                r = mix(r, dr), g = mix(g, dg), b = mix(b, db);
            }
        }
        _mm256_storeu_si256(cp, _mm256_blendv_epi8(dst, pack(r, g, b), pass));
    }
    const __m256i sums = _mm256_madd_epi16(counted, _mm256_set1_epi16(1));
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    for (int32_t c : lanes) written += uint64_t(c);
    return n16;
}
#endif

// The same as the per-pixel loop below for whole groups of eight pixels
// (the dither as arithmetic: floor((31 v + floor(255 (2t + 1) / 32)) / 255)
// is the table's value); returns the pixels written and where it stopped.
template <int kDepth, int kBlend, bool kFog>
uint64_t fragmentsWide(const Pipe& p, const Chunk& ch, int& stop) {
    const int n8 = ch.n & ~7;
    stop = n8;
    if (n8 == 0) return 0;
    uint64_t written = 0;
    int from = 0;
#ifdef __AVX2__
    if constexpr (!kFog)
        if (!ch.tile) from = fragmentsSixteen<kDepth, kBlend>(p, ch, written);
#endif
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(-1), k255 = _mm_set1_epi16(255);
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    const __m128i mLt = (p.depthFunc & 1) ? ones : zero, mEq = (p.depthFunc & 2) ? ones : zero,
                  mGt = (p.depthFunc & 4) ? ones : zero;
    const __m128i bias = _mm_set1_epi32(p.depthBias), top = _mm_set1_epi32(0xFFFF),
                  half = _mm_set1_epi32(0x8000);
    // Dither offsets of the eight lanes (the pattern's period divides 8).
    const bool dither = p.dither != kDitherOff;
    const auto ditherRow = [&](int x0, int y) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(ditherLanes(p.dither, x0, y)));
    };
    __m128i dith = dither ? ditherRow(ch.x, ch.y) : zero;
    int dithY = ch.y;
    const float* fogDist = kFog ? fogDistances().w : nullptr;
    const __m128i fogR = _mm_set1_epi16(int16_t(p.fogColour[0])),
                  fogG = _mm_set1_epi16(int16_t(p.fogColour[1])),
                  fogB = _mm_set1_epi16(int16_t(p.fogColour[2]));
    __m128i counted = zero; // pixels written, per lane
    for (int i = from; i < n8; i += 8) {
        uint64_t keep8;
        std::memcpy(&keep8, ch.keep + i, 8);
        if (keep8 == 0) continue;
        __m128i pass = _mm_cmpgt_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ch.keep + i)), zero), zero);
        const int y = ch.tile ? ch.y + (i >> 3) : ch.y;
        const size_t at = size_t(y) * size_t(p.stride) + size_t(ch.tile ? ch.x : ch.x + i);
        if constexpr (kDepth != kDepthOff) {
            __m128i d0 = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ch.depth + i)), bias);
            __m128i d1 =
                _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ch.depth + i + 4)), bias);
            d0 = _mm_andnot_si128(_mm_cmplt_epi32(d0, _mm_setzero_si128()), d0);
            d1 = _mm_andnot_si128(_mm_cmplt_epi32(d1, _mm_setzero_si128()), d1);
            const __m128i o0 = _mm_cmpgt_epi32(d0, top), o1 = _mm_cmpgt_epi32(d1, top);
            d0 = _mm_or_si128(_mm_and_si128(o0, top), _mm_andnot_si128(o0, d0));
            d1 = _mm_or_si128(_mm_and_si128(o1, top), _mm_andnot_si128(o1, d1));
            const __m128i ds = _mm_packs_epi32(_mm_sub_epi32(d0, half), _mm_sub_epi32(d1, half));
            __m128i* zp = reinterpret_cast<__m128i*>(p.depth + at);
            const __m128i old = _mm_loadu_si128(zp);
            const __m128i zs = _mm_xor_si128(old, flip);
            const __m128i test = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmplt_epi16(ds, zs), mLt),
                                                           _mm_and_si128(_mm_cmpeq_epi16(ds, zs), mEq)),
                                              _mm_and_si128(_mm_cmpgt_epi16(ds, zs), mGt));
            pass = _mm_and_si128(pass, test);
            if (p.depthWrite) _mm_storeu_si128(zp, select16(pass, _mm_xor_si128(ds, flip), old));
        }
        const int bits = _mm_movemask_epi8(pass);
        if (bits == 0) continue;
        counted = _mm_sub_epi16(counted, pass);
        if (!p.writeColour) continue;
        __m128i r = load8(ch.rgba[0] + i), g = load8(ch.rgba[1] + i), b = load8(ch.rgba[2] + i);
        if constexpr (kFog) {
            alignas(16) int16_t f[8];
            for (int j = 0; j < 8; ++j) f[j] = int16_t(fogAmount(p.fogTable, fogDist, ch.w[i + j]));
            const __m128i fv = _mm_load_si128(reinterpret_cast<const __m128i*>(f));
            auto toward = [&](__m128i c, __m128i to) {
                const __m128i v = _mm_sub_epi16(to, c);
                const __m128i sign = _mm_srai_epi16(v, 15);
                const __m128i mag = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
                const __m128i m = mulPos16(_mm_mullo_epi16(mag, fv));
                return _mm_add_epi16(c, _mm_sub_epi16(_mm_xor_si128(m, sign), sign));
            };
            r = toward(r, fogR), g = toward(g, fogG), b = toward(b, fogB);
        }
        __m128i* cp = reinterpret_cast<__m128i*>(p.colour + at);
        const __m128i dst = _mm_loadu_si128(cp);
        // Over at full alpha gives the source itself (v 255 / 255 rounded is v).
        const bool opaque =
            kBlend == kBlendOver && _mm_movemask_epi8(_mm_cmpeq_epi16(load8(ch.rgba[3] + i), k255)) == 0xFFFF;
        if (kBlend != kBlendOff && !opaque) {
            const __m128i dr =
                _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(dst, 11), 3), _mm_srli_epi16(dst, 13));
            const __m128i dg =
                _mm_or_si128(_mm_slli_epi16(_mm_and_si128(_mm_srli_epi16(dst, 5), _mm_set1_epi16(63)), 2),
                             _mm_and_si128(_mm_srli_epi16(dst, 9), _mm_set1_epi16(3)));
            const __m128i db = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(dst, _mm_set1_epi16(31)), 3),
                                            _mm_and_si128(_mm_srli_epi16(dst, 2), _mm_set1_epi16(7)));
            if constexpr (kBlend == kBlendMultiply) {
                r = mulPos16(_mm_mullo_epi16(r, dr));
                g = mulPos16(_mm_mullo_epi16(g, dg));
                b = mulPos16(_mm_mullo_epi16(b, db));
            } else {
                const __m128i a = load8(ch.rgba[3] + i);
                const __m128i sf = kBlend == kBlendFade ? zero : a;
                const __m128i df = kBlend == kBlendAdd ? k255 : _mm_sub_epi16(k255, a);
                r = _mm_min_epi16(
                    k255, _mm_add_epi16(mulPos16(_mm_mullo_epi16(r, sf)), mulPos16(_mm_mullo_epi16(dr, df))));
                g = _mm_min_epi16(
                    k255, _mm_add_epi16(mulPos16(_mm_mullo_epi16(g, sf)), mulPos16(_mm_mullo_epi16(dg, df))));
                b = _mm_min_epi16(
                    k255, _mm_add_epi16(mulPos16(_mm_mullo_epi16(b, sf)), mulPos16(_mm_mullo_epi16(db, df))));
            }
        }
        __m128i r5, g6, b5;
        if (dither && y != dithY)
            dith = ditherRow(ch.x, y), dithY = y; // the pattern's period divides 8 across
        if (dither) {
            const __m128i k31 = _mm_set1_epi16(31), k63 = _mm_set1_epi16(63);
            r5 = div255(_mm_add_epi16(_mm_mullo_epi16(r, k31), dith));
            g6 = div255(_mm_add_epi16(_mm_mullo_epi16(g, k63), dith));
            b5 = div255(_mm_add_epi16(_mm_mullo_epi16(b, k31), dith));
        } else {
            r5 = _mm_srli_epi16(r, 3), g6 = _mm_srli_epi16(g, 2), b5 = _mm_srli_epi16(b, 3);
        }
        const __m128i px = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r5, 11), _mm_slli_epi16(g6, 5)), b5);
        _mm_storeu_si128(cp, select16(pass, px, dst));
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counted);
    for (uint16_t c : lanes) written += c;
    return written;
}

// Depth test, fog, blend, dither and write of the pixels a chunk kept.
template <int kDepth, int kBlend, bool kFog>
uint64_t fragments(const Pipe& p, const Chunk& ch) {
    uint64_t written = 0;
    int from = 0;
    if constexpr (kBlend != kBlendAnyPair) written += fragmentsWide<kDepth, kBlend, kFog>(p, ch, from);
    const DitherTables& dt = ditherTables();
    const float* fogDist = kFog ? fogDistances().w : nullptr;
    for (int i = from; i < ch.n; ++i) {
        if (!ch.keep[i]) continue;
        const int x = ch.tile ? ch.x + (i & 7) : ch.x + i, y = ch.tile ? ch.y + (i >> 3) : ch.y;
        const size_t at = size_t(y) * size_t(p.stride) + size_t(x);
        if constexpr (kDepth != kDepthOff) {
            int d = ch.depth[i] + p.depthBias;
            d = d < 0 ? 0 : (d > 0xFFFF ? 0xFFFF : d);
            if (!compare(p.depthFunc, d, p.depth[at])) continue;
            if (p.depthWrite) p.depth[at] = uint16_t(d);
        }
        ++written;
        if (!p.writeColour) continue;
        int r = ch.rgba[0][i], g = ch.rgba[1][i], b = ch.rgba[2][i];
        const int a = (kBlend != kBlendOff && kBlend != kBlendMultiply) ? ch.rgba[3][i] : 0;
        if constexpr (kFog) {
            const int f = fogAmount(p.fogTable, fogDist, ch.w[i]);
            r += mul8(p.fogColour[0] - r, f);
            g += mul8(p.fogColour[1] - g, f);
            b += mul8(p.fogColour[2] - b, f);
        }
        uint16_t* dst = p.colour + at;
        if constexpr (kBlend != kBlendOff) {
            const uint16_t d = *dst;
            const int dr = ((d >> 11) << 3) | (d >> 13);
            const int dg = (((d >> 5) & 63) << 2) | ((d >> 9) & 3);
            const int db = ((d & 31) << 3) | ((d >> 2) & 7);
            if constexpr (kBlend == kBlendAnyPair) {
                const int s[3] = {r, g, b}, dd[3] = {dr, dg, db};
                int o[3];
                for (int k = 0; k < 3; ++k) {
                    const int sf = blendFactor(p.srcFactor, true, s[k], a, dd[k]);
                    const int df = blendFactor(p.dstFactor, false, s[k], a, dd[k]);
                    o[k] = std::min(255, mulPos(s[k] * sf) + mulPos(dd[k] * df));
                }
                r = o[0], g = o[1], b = o[2];
            } else if constexpr (kBlend == kBlendMultiply) {
                r = mulPos(r * dr), g = mulPos(g * dg), b = mulPos(b * db);
            } else {
                const int sf = kBlend == kBlendFade ? 0 : a;
                const int df = kBlend == kBlendAdd ? 255 : 255 - a;
                r = std::min(255, mulPos(r * sf) + mulPos(dr * df));
                g = std::min(255, mulPos(g * sf) + mulPos(dg * df));
                b = std::min(255, mulPos(b * sf) + mulPos(db * df));
            }
        }
        int r5, g6, b5;
        if (p.dither == kDitherOff) {
            r5 = r >> 3, g6 = g >> 2, b5 = b >> 3;
        } else {
            const int t = p.dither == kDither2x2 ? kBayer2[y & 1][x & 1] : kBayer4[y & 3][x & 3];
            r5 = dt.to5[t][r], g6 = dt.to6[t][g], b5 = dt.to5[t][b];
        }
        *dst = uint16_t((r5 << 11) | (g6 << 5) | b5);
    }
    return written;
}

template <int kDepth, int kBlend>
FragmentFn pickFog(bool fog) {
    return fog ? fragments<kDepth, kBlend, true> : fragments<kDepth, kBlend, false>;
}
template <int kDepth>
FragmentFn pickBlend(int blend, bool fog) {
    switch (blend) {
    case kBlendOff:
        return pickFog<kDepth, kBlendOff>(fog);
    case kBlendOver:
        return pickFog<kDepth, kBlendOver>(fog);
    case kBlendAdd:
        return pickFog<kDepth, kBlendAdd>(fog);
    case kBlendFade:
        return pickFog<kDepth, kBlendFade>(fog);
    case kBlendMultiply:
        return pickFog<kDepth, kBlendMultiply>(fog);
    default:
        return pickFog<kDepth, kBlendAnyPair>(fog);
    }
}
FragmentFn pickFragments(int depth, int blend, bool fog) {
    switch (depth) {
    case kDepthZ:
        return pickBlend<kDepthZ>(blend, fog);
    case kDepthW:
        return pickBlend<kDepthW>(blend, fog);
    default:
        return pickBlend<kDepthOff>(blend, fog);
    }
}

// Texel times iterated colour for n pixels, four at a time (products fit
// the low 16 bits of each lane, which the 16-bit multiply gives exactly).
inline __m128i mulPos32(__m128i t) {
    const __m128i u = _mm_add_epi32(t, _mm_set1_epi32(128));
    return _mm_srli_epi32(_mm_add_epi32(u, _mm_srli_epi32(u, 8)), 8);
}
void modulateWide(const uint32_t* tex, const int (*c)[kChunk], int n, int (*out)[kChunk]) {
    int i0 = 0;
#ifdef __AVX2__
    {
        const __m256i low = _mm256_set1_epi32(255), r128 = _mm256_set1_epi32(128);
        for (; i0 + 8 <= n; i0 += 8) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tex + i0));
            const __m256i ch[3] = {_mm256_and_si256(_mm256_srli_epi32(t, 16), low),
                                   _mm256_and_si256(_mm256_srli_epi32(t, 8), low), _mm256_and_si256(t, low)};
            for (int k = 0; k < 3; ++k) {
                const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c[k] + i0));
                const __m256i u = _mm256_add_epi32(_mm256_mullo_epi16(ch[k], l), r128);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k] + i0),
                                    _mm256_srli_epi32(_mm256_add_epi32(u, _mm256_srli_epi32(u, 8)), 8));
            }
        }
    }
#endif
    const __m128i low = _mm_set1_epi32(255);
    for (int i = i0; i < n; i += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tex + i));
        const __m128i ch[3] = {_mm_and_si128(_mm_srli_epi32(t, 16), low),
                               _mm_and_si128(_mm_srli_epi32(t, 8), low), _mm_and_si128(t, low)};
        for (int k = 0; k < 3; ++k) {
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c[k] + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + i), mulPos32(_mm_mullo_epi16(ch[k], l)));
        }
    }
}
void modulateAlphaWide(const uint32_t* tex, const int* a, int n, int* out) {
    for (int i = 0; i < n; i += 4) {
        const __m128i t = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tex + i)), 24);
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), mulPos32(_mm_mullo_epi16(t, l)));
    }
}

// log2 of x > 0 from its exponent and a table of the mantissa's, to about
// 2e-6; not positive gives a large negative value, infinity a large one.
struct Log2Table {
    float v[258];
    Log2Table() {
        for (int i = 0; i < 258; ++i) v[i] = float(std::log2(1.0 + double(i) / 256.0));
    }
};
const Log2Table& log2Table() {
    static const Log2Table t;
    return t;
}
inline float log2Of(float x, const float* tab) {
    if (!(x >= 1.1754944e-38f)) return -1000.0f; // zero, denormal or NaN
    if (!(x <= 3.4e38f)) return 1000.0f;
    uint32_t b;
    std::memcpy(&b, &x, 4);
    const int e = int(b >> 23) - 127;
    const uint32_t m = b & 0x7FFFFFu;
    const int i = int(m >> 15);
    const float f = float(m & 0x7FFFu) * (1.0f / 32768.0f);
    return float(e) + tab[i] + (tab[i + 1] - tab[i]) * f;
}

// Dither added to the level of detail of "nearest with dither", per pixel
// of a 4 x 4 block: (t + 0.5) / 16, the mean of which is a half.
constexpr float lodDither(int t) {
    return (float(t) + 0.5f) / 16.0f;
}

// Samples a unit for n pixels of a chunk into out. The level of detail of
// each pixel is log2 of the longer of the texel steps a pixel step across
// and down makes (from the gradients of s/w, t/w and 1/w), plus the bias;
// it picks the level, the filter (above 0 minification), and, blending
// levels, the fraction between two.
//
// The pixels are given as n values of w, s and t (read four at a time past
// n); at, where not null, is the chunk position of each (for the dither and
// the level fraction), else pixel i is at position i.
void sampleCore(const Unit& u, int ui, Chunk& ch, int n, const float* ws, const float* ss, const float* ts,
                const uint8_t* at, uint32_t* out) {
    if (!u.perPixel) {
        u.magnify(u.lv[0], n, ss, ts, out);
        return;
    }
    const float* tab = log2Table().v;
    uint8_t levels[kChunk], frac[kChunk];
    bool minify[kChunk];
    const float dsx = ch.dS[ui][0], dsy = ch.dS[ui][1], dtx = ch.dT[ui][0], dty = ch.dT[ui][1];
    const float dqx = ch.dQ[0], dqy = ch.dQ[1];
    const float top = float(u.levels);
    if (ch.gradients && !u.lodBlend && !u.ditherLod && !u.lodFraction) {
        // The nearest level by comparing the squared step with each
        // level's threshold, four pixels at a time.
        const __m128 zero = _mm_setzero_ps();
        const __m128 gsx = _mm_set1_ps(dsx), gsy = _mm_set1_ps(dsy), gtx = _mm_set1_ps(dtx),
                     gty = _mm_set1_ps(dty), gqx = _mm_set1_ps(dqx), gqy = _mm_set1_ps(dqy);
        const __m128 mini = _mm_set1_ps(u.minifyAbove);
        const int most = u.mipmap ? u.levels : 0;
        for (int i = 0; i < n; i += 4) {
            const __m128 w = _mm_max_ps(_mm_load_ps(ws + i), zero);
            const __m128 sv = _mm_loadu_ps(ss + i), tv = _mm_loadu_ps(ts + i);
            const __m128 sx = _mm_mul_ps(w, _mm_sub_ps(gsx, _mm_mul_ps(sv, gqx)));
            const __m128 sy = _mm_mul_ps(w, _mm_sub_ps(gsy, _mm_mul_ps(sv, gqy)));
            const __m128 tx = _mm_mul_ps(w, _mm_sub_ps(gtx, _mm_mul_ps(tv, gqx)));
            const __m128 ty = _mm_mul_ps(w, _mm_sub_ps(gty, _mm_mul_ps(tv, gqy)));
            const __m128 rho2 = _mm_max_ps(_mm_add_ps(_mm_mul_ps(sx, sx), _mm_mul_ps(tx, tx)),
                                           _mm_add_ps(_mm_mul_ps(sy, sy), _mm_mul_ps(ty, ty)));
            __m128i k = _mm_setzero_si128();
            for (int l = 1; l <= most; ++l)
                k = _mm_sub_epi32(k, _mm_castps_si128(_mm_cmpge_ps(rho2, _mm_set1_ps(u.levelAt[l]))));
            const int m = _mm_movemask_ps(_mm_cmpgt_ps(rho2, mini));
            alignas(16) int32_t ks[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(ks), k);
            for (int j = 0; j < 4 && i + j < n; ++j)
                levels[i + j] = uint8_t(ks[j]), minify[i + j] = (m >> j) & 1;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            float lod = u.bias;
            if (ch.gradients) {
                const float w = std::max(ws[i], 0.0f), s = ss[i], t = ts[i];
                const float sx = w * (dsx - s * dqx), sy = w * (dsy - s * dqy);
                const float tx = w * (dtx - t * dqx), ty = w * (dty - t * dqy);
                const float rho2 = std::max(sx * sx + tx * tx, sy * sy + ty * ty);
                lod = 0.5f * log2Of(rho2, tab) + u.lodOffset;
            }
            minify[i] = lod > 0.0f;
            const float whole = std::floor(lod);
            const bool inside = whole >= 0.0f && whole < top;
            frac[i] = inside ? uint8_t(std::min(255.0f, (lod - whole) * 256.0f)) : 0;
            int k = 0;
            if (u.mipmap) {
                float level;
                if (u.lodBlend)
                    level = whole;
                else if (u.ditherLod) {
                    const int j = at ? at[i] : i;
                    level =
                        std::floor(lod + lodDither(ch.tile ? kBayer4[(ch.y + (j >> 3)) & 3][(ch.x + j) & 3]
                                                           : kBayer4[ch.y & 3][(ch.x + j) & 3]));
                } else
                    level = std::floor(lod + 0.5f);
                k = int(std::clamp(level, 0.0f, top));
            }
            levels[i] = uint8_t(k);
        }
    }
    if (u.lodFraction) {
        if (at)
            for (int i = 0; i < n; ++i) ch.frac[ui][at[i]] = frac[i];
        else
            std::memcpy(ch.frac[ui], frac, size_t(n));
    }
    // Runs of pixels with one level and filter, sampled together.
    for (int i = 0; i < n;) {
        int j = i + 1;
        while (j < n && levels[j] == levels[i] && minify[j] == minify[i]) ++j;
        const SampleFn fn = minify[i] ? u.minify : u.magnify;
        fn(u.lv[levels[i]], j - i, ss + i, ts + i, out + i);
        if (u.mipmap && u.lodBlend && levels[i] < u.levels) {
            bool blend = false;
            for (int k = i; k < j; ++k) blend = blend || frac[k] != 0;
            if (blend) {
                uint32_t next[kChunk];
                fn(u.lv[levels[i] + 1], j - i, ss + i, ts + i, next);
                constexpr uint32_t m = 0x00FF00FFu;
                for (int k = i; k < j; ++k) {
                    const uint32_t a = out[k], b = next[k - i], f = frac[k], g = 256 - f;
                    const uint32_t rb = (((a & m) * g + (b & m) * f) >> 8) & m;
                    const uint32_t ag = (((a >> 8) & m) * g + ((b >> 8) & m) * f) & ~m;
                    out[k] = rb | ag;
                }
            }
        }
        i = j;
    }
}

// Samples a unit for the chunk's pixels into out. Of a tile only the pixels
// the triangle covers are sampled (a small triangle covers under half its
// tiles); the others get 0, which nothing after reads.
void sampleUnit(const Unit& u, int ui, Chunk& ch, uint32_t* out) {
    const int n = ch.n;
    if (ch.covered >= 0) {
        const int m = ch.covered;
        alignas(16) uint32_t got[kChunk + 4];
        // (Whole arrays cleared: a fixed size is a few stores, not a call.)
        if (u.lodFraction) std::memset(ch.frac[ui], 0, sizeof ch.frac[ui]);
        sampleCore(u, ui, ch, m, ch.cw, ch.s[ui], ch.t[ui], ch.at, got);
        std::memset(out, 0, sizeof(uint32_t) * kChunk);
        for (int i = 0; i < m; ++i) out[ch.at[i]] = got[i];
        return;
    }
    sampleCore(u, ui, ch, n, ch.w, ch.s[ui], ch.t[ui], nullptr, out);
}

// Texture units, combine, chroma key and alpha test, then the fragments.
uint64_t shadeChunk(const Pipe& p, Chunk& ch) {
    const int n = ch.n;
    if (p.texturing) {
        uint32_t other[kChunk], local[kChunk];
        const uint32_t* feed = nullptr; // what unit 0 gets as other
        if (p.units == 2) {
            const Unit& u1 = p.unit[1];
            if (u1.bound && u1.usesLocal)
                sampleUnit(u1, 1, ch, local);
            else
                std::fill_n(local, n, 0xFFFFFFFFu);
            std::fill_n(other, n, 0u); // nothing after the last unit
            combineUnit(u1, n, local, other, ch.frac[1], other);
            feed = other;
        } else {
            std::fill_n(other, n, 0u);
            feed = other;
        }
        const Unit& u0 = p.unit[0];
        if (u0.bound && u0.kind == kTexLocal)
            sampleUnit(u0, 0, ch, ch.tex);
        else if (u0.bound && u0.usesLocal)
            sampleUnit(u0, 0, ch, local);
        else
            std::fill_n(local, n, 0xFFFFFFFFu); // an unbound unit gives opaque white
        if (!u0.bound || u0.kind != kTexLocal) combineUnit(u0, n, local, feed, ch.frac[0], ch.tex);
    }

    // Colour.
    for (int k = 0; k < 4; ++k) ch.rgba[k] = ch.out[k];
    const int* loc = p.cc.local == kLocalConstant ? nullptr : ch.c[0];
    switch (p.colourKind) {
    case kCcIterated:
        for (int k = 0; k < 3; ++k) ch.rgba[k] = ch.c[k];
        break;
    case kCcConstant:
        for (int k = 0; k < 3; ++k) std::fill_n(ch.out[k], n, p.constant[k]);
        break;
    case kCcTexture:
        for (int i = 0; i < n; ++i) {
            const uint32_t t = ch.tex[i];
            ch.out[0][i] = int((t >> 16) & 255), ch.out[1][i] = int((t >> 8) & 255),
            ch.out[2][i] = int(t & 255);
        }
        break;
    case kCcModulate:
        if (loc) {
            modulateWide(ch.tex, ch.c, n, ch.out);
            break;
        }
        [[fallthrough]];
    case kCcModulateAddAlpha: {
        const bool addAlpha = p.colourKind == kCcModulateAddAlpha;
        for (int i = 0; i < n; ++i) {
            const uint32_t t = ch.tex[i];
            const int lr = loc ? ch.c[0][i] : p.constant[0], lg = loc ? ch.c[1][i] : p.constant[1],
                      lb = loc ? ch.c[2][i] : p.constant[2];
            const int la = addAlpha ? (loc ? ch.c[3][i] : p.constant[3]) : 0;
            ch.out[0][i] = std::min(255, mulPos(int((t >> 16) & 255) * lr) + la);
            ch.out[1][i] = std::min(255, mulPos(int((t >> 8) & 255) * lg) + la);
            ch.out[2][i] = std::min(255, mulPos(int(t & 255) * lb) + la);
        }
        break;
    }
    default:
        break;
    }
    // Alpha (only where something reads it).
    switch (p.needAlpha ? p.alphaKind : kAcIterated) {
    case kAcIterated:
        ch.rgba[3] = ch.c[3];
        break;
    case kAcConstant:
        std::fill_n(ch.out[3], n, p.constant[3]);
        break;
    case kAcTexture:
        for (int i = 0; i < n; ++i) ch.out[3][i] = int(ch.tex[i] >> 24);
        break;
    case kAcModulate:
        if (p.ac.local != kLocalConstant) {
            modulateAlphaWide(ch.tex, ch.c[3], n, ch.out[3]);
            break;
        }
        for (int i = 0; i < n; ++i) {
            const int la = p.ac.local == kLocalConstant ? p.constant[3] : ch.c[3][i];
            ch.out[3][i] = mulPos(int(ch.tex[i] >> 24) * la);
        }
        break;
    default:
        break;
    }
    if (p.colourKind == kCcGeneric || p.alphaKind == kAcGeneric) {
        for (int i = 0; i < n; ++i) {
            const int iter[4] = {ch.c[0][i], ch.c[1][i], ch.c[2][i], ch.c[3][i]};
            const uint32_t t = ch.tex[i];
            const int texel[4] = {int((t >> 16) & 255), int((t >> 8) & 255), int(t & 255), int(t >> 24)};
            if (p.colourKind == kCcGeneric) {
                const int* cl = p.cc.local == kLocalConstant ? p.constant : iter;
                const int* co =
                    p.cc.other == kOtherTexture ? texel : (p.cc.other == kOtherConstant ? p.constant : iter);
                for (int k = 0; k < 3; ++k) {
                    const int f = factorOf(p.cc.factor, cl[k], cl[3], co[3], texel[3], texel[k]);
                    const int v = combineOne(p.cc.func, f, cl[k], co[k], cl[3]);
                    ch.out[k][i] = p.cc.invert ? 255 - v : v;
                }
            }
            if (p.alphaKind == kAcGeneric) {
                const int* al = p.ac.local == kLocalConstant ? p.constant : iter;
                const int* ao =
                    p.ac.other == kOtherTexture ? texel : (p.ac.other == kOtherConstant ? p.constant : iter);
                const int f = factorOf(p.ac.factor, al[3], al[3], ao[3], texel[3], 0);
                const int v = combineOne(p.ac.func, f, al[3], ao[3], al[3]);
                ch.out[3][i] = p.ac.invert ? 255 - v : v;
            }
        }
    }

    // Chroma key on the colour combine's other input, then the alpha test.
    if (!ch.tile) std::fill_n(ch.keep, n, true);
    if (p.chromakey) {
        const uint32_t key = p.chromakeyValue & 0xFFFFFFu;
        for (int i = 0; i < n; ++i) {
            uint32_t o;
            if (p.cc.other == kOtherTexture)
                o = ch.tex[i] & 0xFFFFFFu;
            else if (p.cc.other == kOtherConstant)
                o = packArgb(0, p.constant[0], p.constant[1], p.constant[2]);
            else
                o = packArgb(0, ch.c[0][i], ch.c[1][i], ch.c[2][i]);
            ch.keep[i] = ch.keep[i] && o != key;
        }
    }
    if (p.alphaFunc != kCmpAlways) { // eight at a time (keep and the values are whole chunks)
        const __m128i ones = _mm_set1_epi32(-1), zero = _mm_setzero_si128(), ref = _mm_set1_epi32(p.alphaRef);
        const __m128i mLt = (p.alphaFunc & 1) ? ones : zero, mEq = (p.alphaFunc & 2) ? ones : zero,
                      mGt = (p.alphaFunc & 4) ? ones : zero;
        const auto test = [&](const int* a) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmplt_epi32(v, ref), mLt),
                                             _mm_and_si128(_mm_cmpeq_epi32(v, ref), mEq)),
                                _mm_and_si128(_mm_cmpgt_epi32(v, ref), mGt));
        };
        for (int i = 0; i < n; i += 8) {
            const __m128i pass =
                _mm_packs_epi16(_mm_packs_epi32(test(ch.rgba[3] + i), test(ch.rgba[3] + i + 4)), zero);
            __m128i* k = reinterpret_cast<__m128i*>(ch.keep + i);
            _mm_storel_epi64(k, _mm_and_si128(_mm_loadl_epi64(k), pass));
        }
    }
    return p.fragment(p, ch);
}

// The ARGB copy of a 16-bit texture's levels, from the source at address at
// of the unit's memory (levels 8-byte aligned, as downloaded), made again
// when anything was written over them since. Levels lie one after another.
const uint32_t* decodedChain(Tmu& tmu, uint32_t at, const TexInfo& info) {
    const uint64_t key = (uint64_t(at) << 24) | (uint64_t(info.format) << 12) |
                         (uint64_t(info.aspect + 3) << 8) | (uint64_t(info.largeLod) << 4) |
                         uint64_t(info.smallLod);
    size_t texels = 0;
    uint32_t bytes = 0;
    for (int l = info.largeLod; l >= info.smallLod; --l) {
        int w = 1, h = 1;
        levelSize(l, info.aspect, w, h);
        texels += size_t(w) * size_t(h);
        bytes += (uint32_t(w * h * 2) + 7u) & ~7u;
    }
    auto it = tmu.decoded.find(key);
    if (it != tmu.decoded.end()) {
        const DecodedLevel& d = it->second;
        bool fresh = true;
        if (!tmu.pageStamp.empty())
            for (uint32_t p = d.first >> kPageShift; p <= d.last >> kPageShift && fresh; ++p)
                fresh = tmu.pageStamp[p] <= d.stamp;
        if (fresh) return d.texels.data();
    }
    // Queued triangles may be reading the copies.
    finishDrawing();
    constexpr size_t kMostTexels = size_t(16) << 20; // 64 MB of copies at most
    if (it == tmu.decoded.end() && tmu.decodedTexels + texels > kMostTexels) {
        tmu.decoded.clear();
        tmu.decodedTexels = 0;
    }
    DecodedLevel& d = tmu.decoded[key];
    if (d.texels.empty()) tmu.decodedTexels += texels;
    d.texels.resize(texels);
    d.first = at;
    d.last = at + bytes - 1;
    d.stamp = textureWrites();
    const TexelTables& tt = texelTables();
    const uint32_t* lut =
        info.format == kTexArgb1555 ? tt.argb1555 : (info.format == kTexArgb4444 ? tt.argb4444 : tt.rgb565);
    const uint8_t* src = tmu.memory.data() + at;
    uint32_t* out = d.texels.data();
    for (int l = info.largeLod; l >= info.smallLod; --l) {
        int w = 1, h = 1;
        levelSize(l, info.aspect, w, h);
        const size_t count = size_t(w) * size_t(h);
        for (size_t i = 0; i < count; ++i) out[i] = lut[load16(src + 2 * i)];
        out += count;
        src += (count * 2 + 7) & ~size_t(7);
    }
    return d.texels.data();
}

// Every level of a unit's source, its samplers and its level-of-detail modes.
void bindUnit(Tmu& tmu, Unit& u) {
    const TexInfo& info = tmu.source;
    const uint8_t* base = tmu.memory.data() + tmu.sourceStart;
    const bool wide = info.format == kTexRgb565 || info.format == kTexArgb1555 || info.format == kTexArgb4444;
    const uint32_t* decoded = wide ? decodedChain(tmu, tmu.sourceStart, info) : nullptr;
    const TexelTables& tt = texelTables();
    const uint32_t* lut = info.format == kTexArgb1555           ? tt.argb1555
                          : info.format == kTexArgb4444         ? tt.argb4444
                          : info.format == kTexAlphaIntensity44 ? tt.ai44
                                                                : tt.rgb565;
    u.levels = std::clamp(info.largeLod - info.smallLod, 0, kMostLevels - 1);
    uint32_t offset = 0;
    size_t decodedAt = 0;
    for (int k = 0; k <= u.levels; ++k) {
        const int level = info.largeLod - k;
        int w = 1, h = 1;
        levelSize(level, info.aspect, w, h);
        Sampler& sm = u.lv[k];
        sm.level = base + offset;
        sm.wlog = 0, sm.hlog = 0;
        while ((1 << sm.wlog) < w) ++sm.wlog;
        while ((1 << sm.hlog) < h) ++sm.hlog;
        sm.scale = float(std::ldexp(1.0, level) / 256.0);
        sm.lut = lut;
        sm.palette = tmu.palette;
        sm.decoded = decoded ? decoded + decodedAt : nullptr;
        offset += (uint32_t(w * h * texelBytes(info.format)) + 7u) & ~7u;
        decodedAt += size_t(w) * size_t(h);
    }
    const int cs = std::clamp(tmu.clampS, 0, 2), ct = std::clamp(tmu.clampT, 0, 2);
    u.clampS = cs, u.clampT = ct;
    u.magBilinear = tmu.magFilter != 0;
    u.minify = pickSampler(info.format, tmu.minFilter != 0, cs, ct);
    u.magnify = pickSampler(info.format, tmu.magFilter != 0, cs, ct);
    u.mipmap = tmu.mipmapMode != 0 && u.levels > 0;
    u.ditherLod = tmu.mipmapMode == 2;
    u.lodBlend = tmu.lodBlend;
    u.bias = std::isfinite(tmu.lodBias) ? std::clamp(tmu.lodBias, -64.0f, 64.0f) : 0.0f;
    u.lodOffset = float(info.largeLod - 8) + u.bias;
    const auto squared = [&](double lod) { // rho^2 where the level of detail is lod
        const double v = std::exp2(2.0 * (lod - double(u.lodOffset)));
        return float(std::min(v, 3.0e38));
    };
    for (int k = 1; k <= u.levels; ++k) u.levelAt[k] = squared(double(k) - 0.5);
    u.minifyAbove = squared(0.0);
    const TexCombine& c = tmu.combine;
    u.lodFraction = u.usesLocal && ((c.rgbFactor & 7) == 5 || (c.alphaFactor & 7) == 5);
    u.perPixel = u.mipmap || (tmu.minFilter != 0) != (tmu.magFilter != 0) || u.lodFraction;
    if (!u.minify || !u.magnify) u.bound = false;
}

bool combineUsesTexture(const Combine& c) {
    const int f = c.factor & 7;
    return (c.other == kOtherTexture && (funcUsesOther(c.func) || factorUsesOther(c.factor))) ||
           (f == kFactorTextureAlpha || f == kFactorTextureRgb);
}

TileFn pickTexturedTiles(const Pipe& p);
FragmentFn pickSpans(const Pipe& p);
RowFn pickRows(const Pipe& p, bool small);

bool makePipe(State& s, Pipe& p) {
    if (!s.open) return false;
    p.colour = colourBuffer(s.renderBuffer);
    if (!p.colour) return false;
    p.stride = s.width;
    p.writeColour = s.rgbMask;
    p.depth = s.aux ? s.depth.data() : nullptr;
    p.depthMode = p.depth ? s.depthMode : kDepthOff;
    if (p.depthMode != kDepthZ && p.depthMode != kDepthW) p.depthMode = kDepthOff;
    p.depthFunc = s.depthFunc;
    p.depthWrite = p.depth && s.depthMask && p.depthMode != kDepthOff;
    // A test every pixel passes, with nothing written back, neither reads
    // nor changes the buffer: drawn as without one (the layers laid on the
    // ice are drawn so).
    if (p.depthFunc == kCmpAlways && !p.depthWrite) p.depthMode = kDepthOff;
    p.depthBias = s.depthBias;
    p.alphaFunc = s.alphaTest;
    p.alphaRef = s.alphaRef;
    p.srcFactor = s.blendRgbSrc;
    p.dstFactor = s.blendRgbDst;
    if (p.srcFactor == kBlendOne && p.dstFactor == kBlendZero)
        p.blendKind = kBlendOff;
    else if (p.srcFactor == kBlendSrcAlpha && p.dstFactor == kBlendOneMinusSrcAlpha)
        p.blendKind = kBlendOver;
    else if (p.srcFactor == kBlendSrcAlpha && p.dstFactor == kBlendOne)
        p.blendKind = kBlendAdd;
    else if (p.srcFactor == kBlendZero && p.dstFactor == kBlendOneMinusSrcAlpha)
        p.blendKind = kBlendFade;
    else if (p.srcFactor == kBlendColour && p.dstFactor == kBlendZero)
        p.blendKind = kBlendMultiply;
    else
        p.blendKind = kBlendAnyPair;
    p.dither = s.dither;
    p.fog = s.fogMode == kFogTableOnQ || s.fogMode == kFogTableOnQ + 1;
    p.fogTable = s.fogTable;
    p.fogColour[0] = int((s.fogColour >> 16) & 0xFF);
    p.fogColour[1] = int((s.fogColour >> 8) & 0xFF);
    p.fogColour[2] = int(s.fogColour & 0xFF);
    p.chromakey = s.chromakey;
    p.chromakeyValue = s.chromakeyValue;
    p.cc = s.colourCombine;
    p.ac = s.alphaCombine;
    const uint32_t k = s.constantColour;
    p.constant[0] = int((k >> 16) & 0xFF);
    p.constant[1] = int((k >> 8) & 0xFF);
    p.constant[2] = int(k & 0xFF);
    p.constant[3] = int(k >> 24);

    const Combine& cc = p.cc;
    const Combine& ac = p.ac;
    if (cc.invert)
        p.colourKind = kCcGeneric;
    else if (cc.func == kFuncLocal)
        p.colourKind = cc.local == kLocalConstant ? kCcConstant : kCcIterated;
    else if (cc.other == kOtherTexture && cc.func == kFuncScaleOther && cc.factor == kFactorOne)
        p.colourKind = kCcTexture;
    else if (cc.other == kOtherTexture && cc.func == kFuncScaleOther && cc.factor == kFactorLocal)
        p.colourKind = kCcModulate;
    else if (cc.other == kOtherTexture && cc.func == kFuncScaleOtherAddLocalAlpha &&
             cc.factor == kFactorLocal)
        p.colourKind = kCcModulateAddAlpha;
    else
        p.colourKind = kCcGeneric;
    if (ac.invert)
        p.alphaKind = kAcGeneric;
    else if (ac.func == kFuncLocal)
        p.alphaKind = ac.local == kLocalConstant ? kAcConstant : kAcIterated;
    else if (ac.other == kOtherTexture && ac.func == kFuncScaleOther && ac.factor == kFactorOne)
        p.alphaKind = kAcTexture;
    else if (ac.other == kOtherTexture && ac.func == kFuncScaleOther &&
             (ac.factor == kFactorLocal || ac.factor == kFactorLocalAlpha))
        p.alphaKind = kAcModulate;
    else
        p.alphaKind = kAcGeneric;

    p.texturing =
        combineUsesTexture(cc) || combineUsesTexture(ac) || (p.chromakey && cc.other == kOtherTexture);
    p.units = 0;
    if (p.texturing) {
        for (int i = 0; i < kMaxTmus; ++i) {
            Unit& u = p.unit[i];
            const Tmu& t = s.tmu[i];
            u.combine = t.combine;
            const TexCombine& c = t.combine;
            u.kind = texKindOf(c.rgbFunc, c.rgbFactor, c.rgbInvert);
            if (texKindOf(c.alphaFunc, c.alphaFactor, c.alphaInvert) != u.kind) u.kind = kTexGeneric;
            u.usesLocal = funcUsesLocal(c.rgbFunc) || funcUsesLocal(c.alphaFunc) ||
                          factorUsesLocal(c.rgbFactor) || factorUsesLocal(c.alphaFactor);
            u.usesOther = funcUsesOther(c.rgbFunc) || funcUsesOther(c.alphaFunc) ||
                          factorUsesOther(c.rgbFactor) || factorUsesOther(c.alphaFactor);
            u.bound = t.sourceSet && !t.memory.empty();
        }
        p.units = (s.tmus >= 2 && p.unit[0].usesOther) ? 2 : 1;
        for (int i = 0; i < p.units; ++i)
            if (p.unit[i].bound) bindUnit(s.tmu[i], p.unit[i]);
    }
    p.needW = p.depthMode == kDepthW || p.fog || p.texturing;
    const bool blendReadsAlpha = p.blendKind != kBlendOff && p.blendKind != kBlendMultiply;
    p.needAlpha = blendReadsAlpha || p.alphaFunc != kCmpAlways || p.colourKind == kCcModulateAddAlpha ||
                  p.colourKind == kCcGeneric || p.alphaKind == kAcGeneric;
    p.fragment = pickFragments(p.depthMode, p.blendKind, p.fog);
    p.plainTiles = !p.texturing && !p.needW && p.colourKind == kCcIterated && !p.chromakey &&
                   p.alphaFunc == kCmpAlways && p.blendKind == kBlendOff && !p.fog;
    p.texturedTiles = pickTexturedTiles(p);
    p.spans = pickSpans(p);
    p.rows = pickRows(p, false);
    p.tiles = pickRows(p, true);
    return true;
}

// The pipe of the state in force, made again only when an entry point has
// touched the state or texture memory was written since it was made: a run
// of triangles under one state sets nothing up but the triangles. Queued
// triangles point at their pipe, so a new one takes the next of a ring,
// once what was queued with that one is drawn.
constexpr int kPipes = 256;
struct PipeCache {
    std::unique_ptr<Pipe[]> ring = std::make_unique<Pipe[]>(kPipes);
    uint64_t queuedWith[kPipes] = {}; // jobs queued when each was last used
    int current = 0;
    bool ok = false;
    uint64_t version = ~uint64_t(0), writes = ~uint64_t(0);
};
PipeCache& pipeCache() {
    static PipeCache c;
    return c;
}
const Pipe* currentPipe(State& s) {
    PipeCache& c = pipeCache();
    if (c.version != s.version || c.writes != textureWrites()) {
        if (deferring()) {
            c.current = (c.current + 1) % kPipes;
            finishDrawingBefore(c.queuedWith[c.current]);
        }
        Pipe& p = c.ring[c.current];
        p = Pipe{};
        c.ok = makePipe(s, p);
        c.version = s.version;
        c.writes = textureWrites();
    }
    if (!c.ok) return nullptr;
    if (s.renderBuffer == kBufferFront && c.ring[c.current].writeColour) s.frontDirty = true;
    return &c.ring[c.current];
}

int64_t floorDiv(int64_t a, int64_t b) { // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t ceilDiv(int64_t a, int64_t b) {
    return -floorDiv(-a, b);
}

inline int64_t toFixed(double v) {
    v = std::clamp(v, -1e9, 1e9) * kFixOne + 0.5;
    const int64_t i = int64_t(v); // truncates: one less below zero where it did
    return i - (double(i) > v ? 1 : 0);
}

// A linear function of the pixel position: value at pixel (x, y) centre is
// at + dx * x + dy * y. Left unset by default: a triangle's set-up fills
// every plane its drawing reads.
struct Plane {
    double at, dx, dy;
    double value(int x, int y) const { return at + dx * x + dy * y; }
};

// A plane in 12.20 fixed point: the value at pixel (x, y) is exactly
// at + dx (x - ox) + dy (y - oy), however the pixels are walked, in bands,
// clipped or small; (ox, oy) is the pixel of the top vertex.
struct FixedPlane {
    int64_t at, dx, dy;
    inline int64_t value(const Triangle& t, int x, int y) const;
};

struct Triangle {
    int64_t ea[3], eb[3], ec[3]; // edge i: ea * sx + eb * sy + ec, biased for the fill rule
    int x0, x1, y0, y1;          // pixel bounds, inclusive, inside the clip
    int ox, oy;                  // the top vertex's pixel: where the planes start
    // Small triangles: the edges at the centre of pixel (x0, y0) and their
    // steps a pixel across and down, all inside 32 bits.
    int32_t e0[4], ex[4], ey[4]; // (the fourth unused)
    Plane oow, s[kMaxTmus], t[kMaxTmus];
    FixedPlane c[4], zf; // colour and z in 12.20
    // The 256-bit build's set-up: red, green, blue and z (c[0] to c[2] and
    // zf) in double, where lanesExact: at, dx and dy exactly, being whole
    // numbers under 2^53, so that the one-pass kernels start them at once.
    bool lanesExact = false;
    alignas(32) double laneAt[4], laneDx[4], laneDy[4];
};

inline int64_t FixedPlane::value(const Triangle& t, int x, int y) const {
    return at + dx * (x - t.ox) + dy * (y - t.oy);
}

// Steps are kept to 2^20 a pixel, so that no sum over a window overflows.
inline FixedPlane fixedOf(const Plane& p, int ox, int oy) {
    constexpr int64_t kMostStep = int64_t(1) << 40;
    return FixedPlane{toFixed(p.value(ox, oy)), std::clamp(toFixed(p.dx), -kMostStep, kMostStep),
                      std::clamp(toFixed(p.dy), -kMostStep, kMostStep)};
}

constexpr int kSmallSide = 64;      // bounds of a small triangle, in pixels
constexpr int kPrefetchAhead = 128; // bytes

struct Job {
    const Triangle* t;
    const Pipe* p;
};

// A triangle waiting in the workers' queue: the job first, as row routines
// take it.
struct Queued {
    Job job;
    Triangle t;
};
static_assert(sizeof(Queued) <= kDeferredBytes && alignof(Queued) <= 64);

// The span of row y: the pixels k = 0.. from x0 where every edge is at
// least 0, each end found by division.
inline bool rowSpan(const Triangle& t, int y, int& xs, int& xe) {
    const int64_t sy = int64_t(y) * kSub + kSub / 2;
    const int64_t sx = int64_t(t.x0) * kSub + kSub / 2;
    int64_t kmin = 0, kmax = t.x1 - t.x0;
    for (int i = 0; i < 3; ++i) {
        const int64_t e = t.ea[i] * sx + t.eb[i] * sy + t.ec[i];
        const int64_t step = t.ea[i] * kSub;
        if (step > 0)
            kmin = std::max(kmin, ceilDiv(-e, step));
        else if (step < 0)
            kmax = std::min(kmax, floorDiv(e, -step));
        else if (e < 0)
            return false;
    }
    if (kmin > kmax) return false;
    xs = t.x0 + int(kmin), xe = t.x0 + int(kmax);
    return true;
}

// s and t of n pixels from column at of a row (each (s0 + ds k) w at column
// k, w not below 0), in lanes; written in whole groups of the lane width.
inline void perspective(float s0, float ds, float t0, float dt, int at, const float* w, int n, float* s,
                        float* t) {
#ifdef __AVX2__
    const __m256 vs0 = _mm256_set1_ps(s0), vds = _mm256_set1_ps(ds), vt0 = _mm256_set1_ps(t0),
                 vdt = _mm256_set1_ps(dt), zero = _mm256_setzero_ps();
    __m256i k = _mm256_add_epi32(_mm256_set1_epi32(at), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int i = 0; i < n; i += 8) {
        const __m256 kf = _mm256_cvtepi32_ps(k), wv = _mm256_max_ps(zero, _mm256_loadu_ps(w + i));
        _mm256_storeu_ps(s + i, _mm256_mul_ps(_mm256_add_ps(vs0, _mm256_mul_ps(vds, kf)), wv));
        _mm256_storeu_ps(t + i, _mm256_mul_ps(_mm256_add_ps(vt0, _mm256_mul_ps(vdt, kf)), wv));
        k = _mm256_add_epi32(k, _mm256_set1_epi32(8));
    }
#else
    const __m128 vs0 = _mm_set1_ps(s0), vds = _mm_set1_ps(ds), vt0 = _mm_set1_ps(t0), vdt = _mm_set1_ps(dt),
                 zero = _mm_setzero_ps();
    __m128i k = _mm_add_epi32(_mm_set1_epi32(at), _mm_setr_epi32(0, 1, 2, 3));
    for (int i = 0; i < n; i += 4) {
        const __m128 kf = _mm_cvtepi32_ps(k), wv = _mm_max_ps(zero, _mm_loadu_ps(w + i));
        _mm_storeu_ps(s + i, _mm_mul_ps(_mm_add_ps(vs0, _mm_mul_ps(vds, kf)), wv));
        _mm_storeu_ps(t + i, _mm_mul_ps(_mm_add_ps(vt0, _mm_mul_ps(vdt, kf)), wv));
        k = _mm_add_epi32(k, _mm_set1_epi32(4));
    }
#endif
}

// Which of n pixels of row y from x pass the depth test at depths d (before
// the bias): bit i for pixel i. A pixel that fails it is never written,
// whatever the stages before would make of it.
inline uint64_t depthPasses(const Pipe& p, const int* d, int x, int y, int n) {
    const uint16_t* zb = p.depth + size_t(y) * size_t(p.stride) + size_t(x);
    const __m128i ones = _mm_set1_epi16(-1), zero = _mm_setzero_si128();
    const __m128i mLt = (p.depthFunc & 1) ? ones : zero, mEq = (p.depthFunc & 2) ? ones : zero,
                  mGt = (p.depthFunc & 4) ? ones : zero;
    const __m128i bias = _mm_set1_epi32(p.depthBias), top = _mm_set1_epi32(0xFFFF),
                  half = _mm_set1_epi32(0x8000), flip = _mm_set1_epi16(int16_t(0x8000));
    uint64_t mask = 0;
    const int n8 = n & ~7;
    int i0 = 0;
#ifdef __AVX2__
    {
        const __m256i ones16 = _mm256_set1_epi16(-1), zero16 = _mm256_setzero_si256();
        const __m256i lt = (p.depthFunc & 1) ? ones16 : zero16, eq = (p.depthFunc & 2) ? ones16 : zero16,
                      gt = (p.depthFunc & 4) ? ones16 : zero16;
        const __m256i bias16 = _mm256_set1_epi32(p.depthBias), flip16 = _mm256_set1_epi16(int16_t(0x8000));
        for (; i0 + 16 <= n; i0 += 16) {
            const __m256i ds = biasedDepths16(d + i0, bias16);
            const __m256i zs =
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(zb + i0)), flip16);
            const __m256i test =
                _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi16(zs, ds), lt),
                                                _mm256_and_si256(_mm256_cmpeq_epi16(ds, zs), eq)),
                                _mm256_and_si256(_mm256_cmpgt_epi16(ds, zs), gt));
            const __m128i bytes =
                _mm_packs_epi16(_mm256_castsi256_si128(test), _mm256_extracti128_si256(test, 1));
            mask |= uint64_t(uint32_t(_mm_movemask_epi8(bytes))) << i0;
        }
    }
#endif
    for (int i = i0; i < n8; i += 8) {
        __m128i d0 = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), bias);
        __m128i d1 = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 4)), bias);
        d0 = _mm_andnot_si128(_mm_cmplt_epi32(d0, zero), d0);
        d1 = _mm_andnot_si128(_mm_cmplt_epi32(d1, zero), d1);
        const __m128i o0 = _mm_cmpgt_epi32(d0, top), o1 = _mm_cmpgt_epi32(d1, top);
        d0 = _mm_or_si128(_mm_and_si128(o0, top), _mm_andnot_si128(o0, d0));
        d1 = _mm_or_si128(_mm_and_si128(o1, top), _mm_andnot_si128(o1, d1));
        const __m128i ds = _mm_packs_epi32(_mm_sub_epi32(d0, half), _mm_sub_epi32(d1, half));
        const __m128i zs = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zb + i)), flip);
        const __m128i test = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmplt_epi16(ds, zs), mLt),
                                                       _mm_and_si128(_mm_cmpeq_epi16(ds, zs), mEq)),
                                          _mm_and_si128(_mm_cmpgt_epi16(ds, zs), mGt));
        mask |= uint64_t(_mm_movemask_epi8(_mm_packs_epi16(test, zero))) << i;
    }
    for (int i = n8; i < n; ++i) {
        int v = d[i] + p.depthBias;
        v = v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v);
        if (compare(p.depthFunc, v, zb[i])) mask |= uint64_t(1) << i;
    }
    return mask;
}

template <int kDepthMode, bool kNeedW, int kUnits>
uint64_t rasteriseRows(const void* ctx, int rowBegin, int rowEnd) {
    const Triangle& t = *static_cast<const Job*>(ctx)->t;
    const Pipe& p = *static_cast<const Job*>(ctx)->p;
    const int64_t stepC[4] = {t.c[0].dx, t.c[1].dx, t.c[2].dx, t.c[3].dx};
    const int64_t stepZ = t.zf.dx;
    constexpr bool wantZ = kDepthMode == kDepthZ, wantW = kDepthMode == kDepthW;
    const int colours = p.needAlpha ? 4 : 3;
    float stepS[kMaxTmus] = {}, stepT[kMaxTmus] = {};
    uint64_t written = 0;
    Chunk ch;
    ch.gradients = true;
    ch.dQ[0] = float(t.oow.dx), ch.dQ[1] = float(t.oow.dy);
    for (int u = 0; u < kUnits; ++u) {
        stepS[u] = float(t.s[u].dx), stepT[u] = float(t.t[u].dx);
        ch.dS[u][0] = float(t.s[u].dx), ch.dS[u][1] = float(t.s[u].dy);
        ch.dT[u][0] = float(t.t[u].dx), ch.dT[u][1] = float(t.t[u].dy);
    }
    // Flat runs: the combined colour reads only constant or unchanging planes.
    const bool colourFlat = p.colourKind == kCcConstant ||
                            (p.colourKind == kCcIterated && stepC[0] == 0 && stepC[1] == 0 && stepC[2] == 0);
    const bool alphaFlat =
        !p.needAlpha || p.alphaKind == kAcConstant || (p.alphaKind == kAcIterated && stepC[3] == 0);
    ch.flatColour = colourFlat && alphaFlat;
    ch.flatDepth = wantZ && stepZ == 0;
    ch.flatPlanes = stepC[0] == 0 && stepC[1] == 0 && stepC[2] == 0 && (colours == 3 || stepC[3] == 0);
    // The one-pass kernel reads flat planes' first value alone.
    const int flatFill = p.spans && ch.flatPlanes ? 8 : kChunk;
    int unculled = 0, runs = 0; // runs in a row that the depth test culled nothing of; runs since
    for (int y = std::max(rowBegin, t.y0); y <= std::min(rowEnd - 1, t.y1); ++y) {
        int xs, xe;
        if (!rowSpan(t, y, xs, xe)) continue;
        int64_t c[4];
        for (int i = 0; i < 4; ++i) c[i] = t.c[i].value(t, xs, y);
        int64_t z = wantZ ? t.zf.value(t, xs, y) : 0;
        const double oowRow = t.oow.value(t.ox, y);
        float sRow[kMaxTmus] = {}, tRow[kMaxTmus] = {};
        for (int u = 0; u < kUnits; ++u)
            sRow[u] = float(t.s[u].value(t.ox, y)), tRow[u] = float(t.t[u].value(t.ox, y));
        ch.y = y;
        bool rowFilled = false;
        for (int run = xs; run <= xe; run += kChunk) {
            const int whole = std::min(kChunk, xe - run + 1);
            // Every value is a function of the pixel alone, so the run is
            // shaded from its first pixel that passes the depth test to its
            // last (z first, then the rest), and not at all where none does.
            // (The test is left out, all but every eighth run, after four
            // runs in a row where every pixel passed: the first drawing over
            // a cleared buffer gains nothing by it.)
            int from = 0, n = whole;
            if constexpr (wantZ) {
                steps(z, stepZ, whole, ch.depth, 0xFFFF);
                if (unculled < 4 || (++runs & 7) == 0) {
                    const uint64_t pass = depthPasses(p, ch.depth, run, y, whole);
                    if (pass == 0) {
                        unculled = 0;
                        for (int k = 0; k < colours; ++k) c[k] += stepC[k] * whole;
                        continue;
                    }
                    from = __builtin_ctzll(pass);
                    n = 64 - __builtin_clzll(pass) - from;
                    unculled = __builtin_popcountll(pass) == whole ? unculled + 1 : 0;
                    if (from) std::memmove(ch.depth, ch.depth + from, sizeof(int) * size_t(n));
                }
            }
            const int x = run + from;
            ch.x = x;
            ch.n = n;
            for (int k = 0; k < colours; ++k) {
                if (stepC[k] == 0) { // a colour constant along the row: filled once
                    if (!rowFilled) steps(c[k], 0, flatFill, ch.c[k], 255);
                } else {
                    int64_t v = c[k] + stepC[k] * from;
                    steps(v, stepC[k], n, ch.c[k], 255);
                    c[k] += stepC[k] * whole;
                }
            }
            rowFilled = true;
            if constexpr (kNeedW) {
                const int at = x - t.ox;
                reciprocals(oowRow, at, t.oow.dx, n, ch.w);
                if constexpr (wantW) wDepths(ch.w, n, ch.depth);
                for (int u = 0; u < kUnits; ++u)
                    perspective(sRow[u], stepS[u], tRow[u], stepT[u], at, ch.w, n, ch.s[u], ch.t[u]);
            }
            written += p.spans ? p.spans(p, ch) : shadeChunk(p, ch);
        }
    }
    return written;
}

// Values of a fixed plane over rows of eight pixels from (x, y), limited to
// 0..top: exactly the general path's, four at a time in 32-bit lanes. Each
// term is split into its whole part and its fraction (0 to 2^20 - 1), the
// wholes and the fractions summed apart: the fractions' sum carries into
// the whole exactly as the 64-bit sum would.
inline void tileValues(const FixedPlane& f, const Triangle& t, int x, int y, int rows, int top, int* out) {
    const int64_t base = f.value(t, x, y);
    if (f.dx == 0 && f.dy == 0) { // flat
        const int64_t q = base >> kFrac;
        std::fill_n(out, 8 * rows, q < 0 ? 0 : (q > top ? top : int(q)));
        return;
    }
    const __m128i limit = _mm_set1_epi32(top), zero = _mm_setzero_si128();
    const auto clampPut = [&](__m128i q, int* o) {
        q = _mm_andnot_si128(_mm_cmplt_epi32(q, zero), q);
        const __m128i over = _mm_cmpgt_epi32(q, limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, q)));
    };
    // Every value over the tile fits 32 bits whole (colours do): the
    // fixed-point values themselves, floored by the shift.
    constexpr int64_t kWhole = int64_t(1) << 31;
    if (std::abs(base) + 9 * std::abs(f.dx) + 9 * std::abs(f.dy) < kWhole) {
        const int32_t b0 = int32_t(base), d0 = int32_t(f.dx);
        __m128i wl = _mm_setr_epi32(b0, b0 + d0, b0 + 2 * d0, b0 + 3 * d0);
        __m128i wh = _mm_add_epi32(wl, _mm_set1_epi32(4 * d0));
        const __m128i down = _mm_set1_epi32(int32_t(f.dy));
        for (int r = 0; r < rows; ++r) {
            clampPut(_mm_srai_epi32(wl, kFrac), out + 8 * r);
            clampPut(_mm_srai_epi32(wh, kFrac), out + 8 * r + 4);
            wl = _mm_add_epi32(wl, down), wh = _mm_add_epi32(wh, down);
        }
        return;
    }
    const int64_t bh = base >> kFrac, dh = f.dx >> kFrac, eh = f.dy >> kFrac;
    constexpr int64_t kSafe = int64_t(1) << 30;
    if (std::abs(bh) + 8 * std::abs(dh) + 8 * std::abs(eh) < kSafe) {
        constexpr int32_t kLow = (1 << kFrac) - 1;
        const int32_t b0 = int32_t(bh), d0 = int32_t(dh), b1 = int32_t(base & kLow),
                      d1 = int32_t(f.dx & kLow);
        __m128i wl = _mm_setr_epi32(b0, b0 + d0, b0 + 2 * d0, b0 + 3 * d0);
        __m128i fl = _mm_setr_epi32(b1, b1 + d1, b1 + 2 * d1, b1 + 3 * d1);
        __m128i wh = _mm_add_epi32(wl, _mm_set1_epi32(4 * d0)),
                fh = _mm_add_epi32(fl, _mm_set1_epi32(4 * d1));
        const __m128i downW = _mm_set1_epi32(int32_t(eh)), downF = _mm_set1_epi32(int32_t(f.dy & kLow));
        const auto put = [&](__m128i w, __m128i fr, int* o) {
            clampPut(_mm_add_epi32(w, _mm_srli_epi32(fr, kFrac)), o);
        };
        for (int r = 0; r < rows; ++r) {
            put(wl, fl, out + 8 * r);
            put(wh, fh, out + 8 * r + 4);
            wl = _mm_add_epi32(wl, downW), wh = _mm_add_epi32(wh, downW);
            fl = _mm_add_epi32(fl, downF), fh = _mm_add_epi32(fh, downF);
        }
        return;
    }
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < 8; ++j) {
            const int64_t q = (base + f.dx * j + f.dy * r) >> kFrac;
            out[8 * r + j] = q < 0 ? 0 : (q > top ? top : int(q));
        }
}

// Eight keep flags from the bits of a byte.
struct KeepBytes {
    uint64_t v[256];
    KeepBytes() {
        for (int m = 0; m < 256; ++m) {
            bool b[8];
            for (int j = 0; j < 8; ++j) b[j] = (m >> j) & 1;
            std::memcpy(&v[m], b, 8);
        }
    }
};
const KeepBytes& keepBytes() {
    static const KeepBytes k;
    return k;
}

// A fixed plane's values over a tile's rows of eight, a row at a time, in
// 32-bit lanes: whole parts and fractions summed apart as tileValues does,
// so the values are the same; where every value over the tile fits 32 bits
// whole (colours do), the fixed-point value itself, which floors to the
// same. False where the sums could leave 32 bits.
struct PlaneLanes {
    __m128i wl, wh, fl, fh, downW, downF, limit;
    bool whole; // wl and wh hold the values, not their whole parts
    bool start(const FixedPlane& f, const Triangle& t, int x, int y, int top, int rows = 8) {
        const int64_t base = f.value(t, x, y);
        limit = _mm_set1_epi32(top);
        constexpr int64_t kWhole = int64_t(1) << 31;
        whole = std::abs(base) + 9 * std::abs(f.dx) + (rows + 1) * std::abs(f.dy) < kWhole;
        if (whole) {
            const int32_t b0 = int32_t(base), d0 = int32_t(f.dx);
            wl = _mm_setr_epi32(b0, b0 + d0, b0 + 2 * d0, b0 + 3 * d0);
            wh = _mm_add_epi32(wl, _mm_set1_epi32(4 * d0));
            downW = _mm_set1_epi32(int32_t(f.dy));
            fl = fh = downF = _mm_setzero_si128();
            return true;
        }
        const int64_t bh = base >> kFrac, dh = f.dx >> kFrac, eh = f.dy >> kFrac;
        constexpr int64_t kSafe = int64_t(1) << 30;
        if (std::abs(bh) + 8 * std::abs(dh) + (rows + 1) * std::abs(eh) >= kSafe) return false;
        constexpr int32_t kLow = (1 << kFrac) - 1;
        const int32_t b0 = int32_t(bh), d0 = int32_t(dh), b1 = int32_t(base & kLow),
                      d1 = int32_t(f.dx & kLow);
        wl = _mm_setr_epi32(b0, b0 + d0, b0 + 2 * d0, b0 + 3 * d0);
        fl = _mm_setr_epi32(b1, b1 + d1, b1 + 2 * d1, b1 + 3 * d1);
        wh = _mm_add_epi32(wl, _mm_set1_epi32(4 * d0));
        fh = _mm_add_epi32(fl, _mm_set1_epi32(4 * d1));
        downW = _mm_set1_epi32(int32_t(eh));
        downF = _mm_set1_epi32(int32_t(f.dy & kLow));
        return true;
    }
    // The row's eight values, unlimited, as two sets of four.
    void values(__m128i& lo, __m128i& hi) const {
        if (whole) {
            lo = _mm_srai_epi32(wl, kFrac), hi = _mm_srai_epi32(wh, kFrac);
        } else {
            lo = _mm_add_epi32(wl, _mm_srli_epi32(fl, kFrac));
            hi = _mm_add_epi32(wh, _mm_srli_epi32(fh, kFrac));
        }
    }
    // The row's eight values, limited to 0..top, as two sets of four.
    void row(__m128i& lo, __m128i& hi) const {
        values(lo, hi);
        lo = clampTo(lo), hi = clampTo(hi);
    }
    // As row, for top 255, in 16-bit lanes (the pack saturates what the
    // limits would cut anyway).
    __m128i colours() const {
        __m128i lo, hi;
        values(lo, hi);
        return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128()),
                             _mm_set1_epi16(255));
    }
    // As row, for top 0xFFFF, less 0x8000 in signed 16-bit lanes: the
    // pack's saturation is the limit.
    __m128i depthsLessHalf() const {
        const __m128i half = _mm_set1_epi32(0x8000);
        __m128i lo, hi;
        values(lo, hi);
        return _mm_packs_epi32(_mm_sub_epi32(lo, half), _mm_sub_epi32(hi, half));
    }
    __m128i clampTo(__m128i q) const {
        q = _mm_andnot_si128(_mm_cmplt_epi32(q, _mm_setzero_si128()), q);
        const __m128i over = _mm_cmpgt_epi32(q, limit);
        return _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, q));
    }
    void down() {
        wl = _mm_add_epi32(wl, downW), wh = _mm_add_epi32(wh, downW);
        if (!whole) fl = _mm_add_epi32(fl, downF), fh = _mm_add_epi32(fh, downF);
    }
};

// Asks for a tile row's eight pixels and for the row a little way to the
// right: a mesh's next triangles lie beside this one, and rows a stride
// apart are not fetched ahead by the hardware. (A prefetch never faults.)
inline void prefetchRow(const uint16_t* row) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(row);
    _mm_prefetch(reinterpret_cast<const char*>(a), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(a + kPrefetchAhead), _MM_HINT_T0);
}

// The one-pass kernels' dither offsets for a tile's columns from tx, by
// row modulo four, from the tile's first row gy on.
inline void ditherOffsets(const Pipe& p, int tx, int gy, int16_t (&dith)[4][8]) {
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 8; ++j) {
            const int x = tx + j, y = gy + r;
            const int th = p.dither == kDither2x2 ? kBayer2[y & 1][x & 1] : kBayer4[y & 3][x & 3];
            dith[y & 3][j] = int16_t(255 * (2 * th + 1) / 32);
        }
}

// A flat-shaded triangle's colour channel k, 0..255.
inline int16_t flatLevel(const Triangle& t, int k) {
    const int64_t q = t.c[k].at >> kFrac;
    return int16_t(q < 0 ? 0 : (q > 255 ? 255 : q));
}

// Untextured triangles with nothing between the iterated colour and the
// write but the depth test and dither (no blend, fog, key or alpha test):
// coverage, colour, depth and the write in one pass over a tile's rows,
// with no stage in between. The same pixels as the staged path. Returns
// false (nothing drawn) where a plane does not fit the lanes.
template <int kDepth>
bool plainTile(const Pipe& p, const Triangle& t, int tx, int gy, int rows, int columns, __m128i (&e)[3][2],
               const __m128i (&ey)[3], uint64_t& written) {
    // Coverage first, the edges stepped in registers: the rows the triangle
    // covers, and the planes started at the first of them.
    __m128i e00 = e[0][0], e01 = e[0][1], e10 = e[1][0], e11 = e[1][1], e20 = e[2][0], e21 = e[2][1];
    int mask[kSmallSide], first = -1, last = -1;
    for (int r = 0; r < rows; ++r) {
        const __m128i a0 = _mm_or_si128(_mm_or_si128(e00, e10), e20);
        const __m128i a1 = _mm_or_si128(_mm_or_si128(e01, e11), e21);
        mask[r] =
            ~(_mm_movemask_ps(_mm_castsi128_ps(a0)) | (_mm_movemask_ps(_mm_castsi128_ps(a1)) << 4)) & columns;
        if (mask[r]) {
            if (first < 0) first = r;
            last = r;
        }
        e00 = _mm_add_epi32(e00, ey[0]), e01 = _mm_add_epi32(e01, ey[0]);
        e10 = _mm_add_epi32(e10, ey[1]), e11 = _mm_add_epi32(e11, ey[1]);
        e20 = _mm_add_epi32(e20, ey[2]), e21 = _mm_add_epi32(e21, ey[2]);
    }
    const auto stepped = [&] {
        e[0][0] = e00, e[0][1] = e01, e[1][0] = e10, e[1][1] = e11, e[2][0] = e20, e[2][1] = e21;
    };
    if (first < 0) {
        stepped();
        return true;
    }
    const int y0 = gy + first, span = last - first + 1;
    // One colour over the triangle (flat shading): its lanes, and without
    // dither its pixels, once for the tile.
    const bool flat = ((t.c[0].dx | t.c[0].dy) | (t.c[1].dx | t.c[1].dy) | (t.c[2].dx | t.c[2].dy)) == 0;
    PlaneLanes pr{}, pg{}, pb{}, pz; // the colours' are not started where flat
    __m128i flatR = _mm_setzero_si128(), flatG = flatR, flatB = flatR;
    if (flat) {
        flatR = _mm_set1_epi16(flatLevel(t, 0));
        flatG = _mm_set1_epi16(flatLevel(t, 1));
        flatB = _mm_set1_epi16(flatLevel(t, 2));
    } else if (!pr.start(t.c[0], t, tx, y0, 255, span) || !pg.start(t.c[1], t, tx, y0, 255, span) ||
               !pb.start(t.c[2], t, tx, y0, 255, span)) {
        return false;
    }
    if constexpr (kDepth == kDepthZ)
        if (!pz.start(t.zf, t, tx, y0, 0xFFFF, span)) return false;
    stepped();
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(-1);
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    const __m128i mLt = (p.depthFunc & 1) ? ones : zero, mEq = (p.depthFunc & 2) ? ones : zero,
                  mGt = (p.depthFunc & 4) ? ones : zero;
    const __m128i bias = _mm_set1_epi32(p.depthBias), top = _mm_set1_epi32(0xFFFF),
                  half = _mm_set1_epi32(0x8000);
    const __m128i laneBits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    const bool dither = p.dither != kDitherOff;
    alignas(16) int16_t dith[4][8] = {};
    if (dither) ditherOffsets(p, tx, gy, dith);
    const __m128i flatPx = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(flatR, 3), 11),
                                                     _mm_slli_epi16(_mm_srli_epi16(flatG, 2), 5)),
                                        _mm_srli_epi16(flatB, 3));
    // Rows of the buffers lie a row's stride apart, which the hardware does
    // not fetch ahead: ask for them all before the first is needed.
    for (int r = first; r <= last; ++r) {
        const size_t at = size_t(gy + r) * size_t(p.stride) + size_t(tx);
        if constexpr (kDepth == kDepthZ) prefetchRow(p.depth + at);
        prefetchRow(p.colour + at);
    }
    __m128i counted = zero;
    for (int r = first; r <= last; ++r) {
        if (const int bits = mask[r]) {
            const int y = gy + r;
            const size_t at = size_t(y) * size_t(p.stride) + size_t(tx);
            __m128i pass = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(int16_t(bits)), laneBits), laneBits);
            if constexpr (kDepth == kDepthZ) {
                __m128i ds;
                if (p.depthBias == 0) {
                    ds = pz.depthsLessHalf();
                } else {
                    __m128i d0, d1;
                    pz.row(d0, d1);
                    d0 = _mm_add_epi32(d0, bias), d1 = _mm_add_epi32(d1, bias);
                    d0 = _mm_andnot_si128(_mm_cmplt_epi32(d0, zero), d0);
                    d1 = _mm_andnot_si128(_mm_cmplt_epi32(d1, zero), d1);
                    const __m128i o0 = _mm_cmpgt_epi32(d0, top), o1 = _mm_cmpgt_epi32(d1, top);
                    d0 = _mm_or_si128(_mm_and_si128(o0, top), _mm_andnot_si128(o0, d0));
                    d1 = _mm_or_si128(_mm_and_si128(o1, top), _mm_andnot_si128(o1, d1));
                    ds = _mm_packs_epi32(_mm_sub_epi32(d0, half), _mm_sub_epi32(d1, half));
                }
                __m128i* zp = reinterpret_cast<__m128i*>(p.depth + at);
                const __m128i old = _mm_loadu_si128(zp);
                const __m128i zs = _mm_xor_si128(old, flip);
                // The usual tests on their own; any other from its three parts.
                if (p.depthFunc == kCmpLess)
                    pass = _mm_and_si128(pass, _mm_cmplt_epi16(ds, zs));
                else if (p.depthFunc == kCmpLequal)
                    pass = _mm_andnot_si128(_mm_cmpgt_epi16(ds, zs), pass);
                else
                    pass = _mm_and_si128(
                        pass, _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmplt_epi16(ds, zs), mLt),
                                                        _mm_and_si128(_mm_cmpeq_epi16(ds, zs), mEq)),
                                           _mm_and_si128(_mm_cmpgt_epi16(ds, zs), mGt)));
                if (p.depthWrite) _mm_storeu_si128(zp, select16(pass, _mm_xor_si128(ds, flip), old));
            }
            if (_mm_movemask_epi8(pass)) {
                counted = _mm_sub_epi16(counted, pass);
                if (p.writeColour) {
                    __m128i px = flatPx;
                    if (dither || !flat) {
                        const __m128i rr = flat ? flatR : pr.colours(), gg = flat ? flatG : pg.colours(),
                                      bb = flat ? flatB : pb.colours();
                        __m128i r5, g6, b5;
                        if (dither) {
                            const __m128i dv = _mm_load_si128(reinterpret_cast<const __m128i*>(dith[y & 3]));
                            r5 = div255(_mm_add_epi16(_mm_mullo_epi16(rr, _mm_set1_epi16(31)), dv));
                            g6 = div255(_mm_add_epi16(_mm_mullo_epi16(gg, _mm_set1_epi16(63)), dv));
                            b5 = div255(_mm_add_epi16(_mm_mullo_epi16(bb, _mm_set1_epi16(31)), dv));
                        } else {
                            r5 = _mm_srli_epi16(rr, 3), g6 = _mm_srli_epi16(gg, 2),
                            b5 = _mm_srli_epi16(bb, 3);
                        }
                        px = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r5, 11), _mm_slli_epi16(g6, 5)), b5);
                    }
                    __m128i* cp = reinterpret_cast<__m128i*>(p.colour + at);
                    _mm_storeu_si128(cp, select16(pass, px, _mm_loadu_si128(cp)));
                }
            }
        }
        if (!flat) pr.down(), pg.down(), pb.down();
        if constexpr (kDepth == kDepthZ) pz.down();
    }
    // The eight lanes' counts (eight at most each) summed.
    __m128i sum = _mm_madd_epi16(counted, _mm_set1_epi16(1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    written += uint64_t(_mm_cvtsi128_si32(sum));
    return true;
}

#ifdef __AVX2__
// A fixed plane's values over two rows of eight at once, in 32-bit lanes:
// the first four columns of both rows in one register, the last four in
// the other, so that packing the two gives the rows in order. The same
// values as PlaneLanes (whole parts and fractions summed apart where the
// sums could leave 32 bits). False where they could even so.
struct PlaneLanes2 {
    __m256i wl, wh, fl, fh, downW, downF;
    bool whole;
    bool start(const FixedPlane& f, const Triangle& t, int x, int y, int rows) {
        const int64_t base = f.value(t, x, y);
        constexpr int64_t kWhole = int64_t(1) << 31;
        // (A pair past the last row is worked out too.)
        whole = std::abs(base) + 9 * std::abs(f.dx) + (rows + 2) * std::abs(f.dy) < kWhole;
        // b + d k in column k, plus down in the second row.
        const auto lanes = [](int32_t b, int32_t d, int32_t down) {
            const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3),
                          second = _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1);
            return _mm256_add_epi32(
                _mm256_add_epi32(_mm256_set1_epi32(b), _mm256_mullo_epi32(_mm256_set1_epi32(d), k)),
                _mm256_and_si256(_mm256_set1_epi32(down), second));
        };
        if (whole) {
            const int32_t b0 = int32_t(base), d0 = int32_t(f.dx), e0 = int32_t(f.dy);
            wl = lanes(b0, d0, e0);
            wh = _mm256_add_epi32(wl, _mm256_set1_epi32(4 * d0));
            downW = _mm256_set1_epi32(2 * e0);
            fl = fh = downF = _mm256_setzero_si256();
            return true;
        }
        const int64_t bh = base >> kFrac, dh = f.dx >> kFrac, eh = f.dy >> kFrac;
        constexpr int64_t kSafe = int64_t(1) << 30;
        if (std::abs(bh) + 8 * std::abs(dh) + (rows + 2) * std::abs(eh) >= kSafe) return false;
        constexpr int32_t kLow = (1 << kFrac) - 1;
        const int32_t b0 = int32_t(bh), d0 = int32_t(dh), b1 = int32_t(base & kLow),
                      d1 = int32_t(f.dx & kLow);
        const int32_t e0 = int32_t(eh), e1 = int32_t(f.dy & kLow);
        wl = lanes(b0, d0, e0);
        fl = lanes(b1, d1, e1);
        wh = _mm256_add_epi32(wl, _mm256_set1_epi32(4 * d0));
        fh = _mm256_add_epi32(fl, _mm256_set1_epi32(4 * d1));
        downW = _mm256_set1_epi32(2 * e0);
        downF = _mm256_set1_epi32(2 * e1);
        return true;
    }
    void values(__m256i& lo, __m256i& hi) const {
        if (whole) {
            lo = _mm256_srai_epi32(wl, kFrac), hi = _mm256_srai_epi32(wh, kFrac);
        } else {
            lo = _mm256_add_epi32(wl, _mm256_srli_epi32(fl, kFrac));
            hi = _mm256_add_epi32(wh, _mm256_srli_epi32(fh, kFrac));
        }
    }
    // The two rows' values limited to 0..255, in 16-bit lanes, row by row.
    __m256i colours() const {
        __m256i lo, hi;
        values(lo, hi);
        return _mm256_min_epi16(_mm256_max_epi16(_mm256_packs_epi32(lo, hi), _mm256_setzero_si256()),
                                _mm256_set1_epi16(255));
    }
    // Limited to 0..0xFFFF, less 0x8000, in signed 16-bit lanes.
    __m256i depthsLessHalf() const {
        const __m256i half = _mm256_set1_epi32(0x8000);
        __m256i lo, hi;
        values(lo, hi);
        return _mm256_packs_epi32(_mm256_sub_epi32(lo, half), _mm256_sub_epi32(hi, half));
    }
    // Limited to 0..0xFFFF, a bias added, and limited again (as the staged
    // path: a depth beyond the buffer's range is first brought into it).
    __m256i biasedDepthsLessHalf(int bias) const {
        const __m256i b = _mm256_set1_epi32(bias), zero = _mm256_setzero_si256(),
                      top = _mm256_set1_epi32(0xFFFF), half = _mm256_set1_epi32(0x8000);
        const auto limit = [&](__m256i v) { return _mm256_min_epi32(_mm256_max_epi32(v, zero), top); };
        __m256i lo, hi;
        values(lo, hi);
        lo = limit(_mm256_add_epi32(limit(lo), b));
        hi = limit(_mm256_add_epi32(limit(hi), b));
        return _mm256_packs_epi32(_mm256_sub_epi32(lo, half), _mm256_sub_epi32(hi, half));
    }
    void down() {
        wl = _mm256_add_epi32(wl, downW), wh = _mm256_add_epi32(wh, downW);
        if (!whole) fl = _mm256_add_epi32(fl, downF), fh = _mm256_add_epi32(fh, downF);
    }
};

// The lanes of planes 0 to 3 (red, green, blue, z) of a triangle whose
// lanesExact is set, as PlaneLanes2::start gives them, all four worked out
// at once in double: every value is a whole number under 2^53, so the sums,
// the limits and the splits at 2^20 are exact.
struct FourPlanes {
    __m256i b, d, e, bh, dh, eh, bl, dl, el; // values, whole parts, fractions
    int whole, split;                        // bit k: plane k fits either way
    // False where a wanted plane (bit k of which) fits neither way.
    __attribute__((always_inline)) bool start(const Triangle& t, int which, int x, int y, int rows) {
        const __m256d at = _mm256_load_pd(t.laneAt), dx = _mm256_load_pd(t.laneDx),
                      dy = _mm256_load_pd(t.laneDy);
        const __m256d base =
            _mm256_add_pd(_mm256_add_pd(at, _mm256_mul_pd(dx, _mm256_set1_pd(double(x - t.ox)))),
                          _mm256_mul_pd(dy, _mm256_set1_pd(double(y - t.oy))));
        const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        const auto reach = [&](__m256d v, __m256d across, __m256d down, double columns) {
            return _mm256_add_pd(
                _mm256_add_pd(_mm256_and_pd(v, magnitude),
                              _mm256_mul_pd(_mm256_and_pd(across, magnitude), _mm256_set1_pd(columns))),
                _mm256_mul_pd(_mm256_and_pd(down, magnitude), _mm256_set1_pd(double(rows + 2))));
        };
        // (A pair past the last row is worked out too.)
        whole = _mm256_movemask_pd(
            _mm256_cmp_pd(reach(base, dx, dy, 9.0), _mm256_set1_pd(2147483648.0), _CMP_LT_OQ));
        const __m256d below = _mm256_set1_pd(1.0 / (1 << kFrac)), unit = _mm256_set1_pd(double(1 << kFrac));
        const __m256d hb = _mm256_floor_pd(_mm256_mul_pd(base, below)),
                      hd = _mm256_floor_pd(_mm256_mul_pd(dx, below)),
                      he = _mm256_floor_pd(_mm256_mul_pd(dy, below));
        split = _mm256_movemask_pd(
            _mm256_cmp_pd(reach(hb, hd, he, 8.0), _mm256_set1_pd(1073741824.0), _CMP_LT_OQ));
        if ((which & (whole | split)) != which) return false;
        const auto narrow = [](__m256d v) { return _mm256_castsi128_si256(_mm256_cvttpd_epi32(v)); };
        const auto rest = [&](__m256d v, __m256d h) {
            return narrow(_mm256_sub_pd(v, _mm256_mul_pd(h, unit)));
        };
        b = narrow(base), d = narrow(dx), e = narrow(dy);
        bh = narrow(hb), dh = narrow(hd), eh = narrow(he);
        bl = rest(base, hb), dl = rest(dx, hd), el = rest(dy, he);
        return true;
    }
    // Plane k's lanes into o.
    template <int k>
    __attribute__((always_inline)) void put(PlaneLanes2& o) const {
        const __m256i column = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3),
                      second = _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1), at = _mm256_set1_epi32(k);
        const auto lanes = [&](__m256i bv, __m256i dv, __m256i ev, __m256i& lo, __m256i& hi,
                               __m256i& downBy) {
            const __m256i dk = _mm256_permutevar8x32_epi32(dv, at), ek = _mm256_permutevar8x32_epi32(ev, at);
            lo = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_permutevar8x32_epi32(bv, at), _mm256_mullo_epi32(dk, column)),
                _mm256_and_si256(ek, second));
            hi = _mm256_add_epi32(lo, _mm256_slli_epi32(dk, 2));
            downBy = _mm256_add_epi32(ek, ek);
        };
        o.whole = (whole >> k) & 1;
        if (o.whole) {
            lanes(b, d, e, o.wl, o.wh, o.downW);
            o.fl = o.fh = o.downF = _mm256_setzero_si256();
        } else {
            lanes(bh, dh, eh, o.wl, o.wh, o.downW);
            lanes(bl, dl, el, o.fl, o.fh, o.downF);
        }
    }
};

inline __m256i div255x2(__m256i x) {
    const __m256i u = _mm256_add_epi16(x, _mm256_set1_epi16(1));
    return _mm256_srli_epi16(_mm256_add_epi16(u, _mm256_srli_epi16(u, 8)), 8);
}
inline __m256i select16x2(__m256i mask, __m256i yes, __m256i no) {
    return _mm256_blendv_epi8(no, yes, mask);
}

// Two rows of the one-pass kernels' end, eight pixels each, the first row's
// in the low half: pass holds the covered lanes, z0 and z1 the rows (z1 the
// same as z0 where the pair has one row, which is then not written).
struct TwoRows {
    const Pipe& p;
    size_t at0, at1;
    bool second;
    // at: the first row's offset in the buffers.
    TwoRows(const Pipe& pipe, size_t at, bool both)
        : p(pipe), at0(at), at1(both ? at + size_t(pipe.stride) : at), second(both) {}
    static __m256i load(const uint16_t* a, const uint16_t* b) {
        return _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    }
    void store(uint16_t* a, uint16_t* b, __m256i v) const {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm256_castsi256_si128(v));
        if (second) _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm256_extracti128_si256(v, 1));
    }
    // The depth test against the buffer, which keeps the passing depths
    // where the mask is on; ds less 0x8000 in signed lanes.
    __m256i depthTest(__m256i pass, __m256i ds) const {
        const __m256i flip = _mm256_set1_epi16(int16_t(0x8000));
        const __m256i old = load(p.depth + at0, p.depth + at1);
        const __m256i zs = _mm256_xor_si256(old, flip);
        const __m256i lt = _mm256_cmpgt_epi16(zs, ds), gt = _mm256_cmpgt_epi16(ds, zs);
        if (p.depthFunc == kCmpLess) {
            pass = _mm256_and_si256(pass, lt);
        } else if (p.depthFunc == kCmpLequal) {
            pass = _mm256_andnot_si256(gt, pass);
        } else {
            const __m256i ones = _mm256_set1_epi16(-1), zero = _mm256_setzero_si256();
            const __m256i mLt = (p.depthFunc & 1) ? ones : zero, mEq = (p.depthFunc & 2) ? ones : zero,
                          mGt = (p.depthFunc & 4) ? ones : zero;
            pass = _mm256_and_si256(
                pass, _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(lt, mLt),
                                                      _mm256_and_si256(_mm256_cmpeq_epi16(ds, zs), mEq)),
                                      _mm256_and_si256(gt, mGt)));
        }
        if (p.depthWrite)
            store(p.depth + at0, p.depth + at1, select16x2(pass, _mm256_xor_si256(ds, flip), old));
        return pass;
    }
    // Channels (0..255, 16-bit lanes) to 5-6-5, with the dither's rows or without.
    static __m256i pack565(__m256i r, __m256i g, __m256i b, const __m256i* dv) {
        __m256i r5, g6, b5;
        if (dv) {
            r5 = div255x2(_mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(31)), *dv));
            g6 = div255x2(_mm256_add_epi16(_mm256_mullo_epi16(g, _mm256_set1_epi16(63)), *dv));
            b5 = div255x2(_mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(31)), *dv));
        } else {
            r5 = _mm256_srli_epi16(r, 3), g6 = _mm256_srli_epi16(g, 2), b5 = _mm256_srli_epi16(b, 3);
        }
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r5, 11), _mm256_slli_epi16(g6, 5)), b5);
    }
    void write(__m256i pass, __m256i px) const {
        store(p.colour + at0, p.colour + at1, select16x2(pass, px, load(p.colour + at0, p.colour + at1)));
    }
};

// The covered lanes of two rows from their bits.
inline __m256i coveredLanes(int b0, int b1) {
    const __m256i laneBits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi16(
        _mm256_and_si256(_mm256_setr_m128i(_mm_set1_epi16(int16_t(b0)), _mm_set1_epi16(int16_t(b1))),
                         laneBits),
        laneBits);
}

// The dither's offsets of two rows (y and y + 1) from a table of four rows.
inline __m256i ditherRows(const int16_t (&dith)[4][8], int y) {
    return _mm256_setr_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(dith[y & 3])),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(dith[(y + 1) & 3])));
}

// Sixteen 16-bit counts summed.
inline uint64_t sumLanes(__m256i counted) {
    const __m256i pairs = _mm256_madd_epi16(counted, _mm256_set1_epi16(1));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint64_t(_mm_cvtsi128_si32(sum));
}

// The edges stepped down a strip's rows: each row's covered columns, and
// the first and last rows covered (first < 0: none). mask[rows] is 0.
inline void coveredRows(const __m128i (&e)[3][2], const __m128i (&ey)[3], int rows, int columns, int* mask,
                        int& first, int& last) {
    __m256i e0 = _mm256_setr_m128i(e[0][0], e[0][1]), e1 = _mm256_setr_m128i(e[1][0], e[1][1]),
            e2 = _mm256_setr_m128i(e[2][0], e[2][1]);
    const __m256i ey0 = _mm256_broadcastsi128_si256(ey[0]), ey1 = _mm256_broadcastsi128_si256(ey[1]),
                  ey2 = _mm256_broadcastsi128_si256(ey[2]);
    // Two rows a pass, the second's edges a row down (past the last row
    // where rows is odd: its columns are then none).
    __m256i f0 = _mm256_add_epi32(e0, ey0), f1 = _mm256_add_epi32(e1, ey1), f2 = _mm256_add_epi32(e2, ey2);
    const __m256i down0 = _mm256_add_epi32(ey0, ey0), down1 = _mm256_add_epi32(ey1, ey1),
                  down2 = _mm256_add_epi32(ey2, ey2);
    uint64_t covered = 0; // a bit a row (rows are 64 at most): no branch a row
    for (int r = 0; r < rows; r += 2) {
        const int m0 =
            ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(_mm256_or_si256(e0, e1), e2))) & columns;
        const int m1 =
            ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(_mm256_or_si256(f0, f1), f2))) &
            (r + 1 < rows ? columns : 0);
        mask[r] = m0, mask[r + 1] = m1;
        covered |= (uint64_t(m0 != 0) | (uint64_t(m1 != 0) << 1)) << r;
        e0 = _mm256_add_epi32(e0, down0), e1 = _mm256_add_epi32(e1, down1), e2 = _mm256_add_epi32(e2, down2);
        f0 = _mm256_add_epi32(f0, down0), f1 = _mm256_add_epi32(f1, down1), f2 = _mm256_add_epi32(f2, down2);
    }
    mask[rows] = 0;
    first = covered ? __builtin_ctzll(covered) : -1;
    last = covered ? 63 - __builtin_clzll(covered) : -1;
}

// plainTile two rows at a time in 256-bit lanes: the same pixels.
template <int kDepth>
bool plainTileWide(const Pipe& p, const Triangle& t, int tx, int gy, int rows, int columns,
                   __m128i (&e)[3][2], const __m128i (&ey)[3], uint64_t& written) {
    int mask[kSmallSide + 1], first, last;
    coveredRows(e, ey, rows, columns, mask, first, last);
    // (The caller reads the edges no further once a kernel has drawn.)
    if (first < 0) return true;
    mask[last + 1] = 0;
    const int y0 = gy + first, span = last - first + 1;
    const bool flat = ((t.c[0].dx | t.c[0].dy) | (t.c[1].dx | t.c[1].dy) | (t.c[2].dx | t.c[2].dy)) == 0;
    PlaneLanes2 pr{}, pg{}, pb{}, pz{};
    __m256i flatR = _mm256_setzero_si256(), flatG = flatR, flatB = flatR;
    if (flat) {
        flatR = _mm256_set1_epi16(flatLevel(t, 0));
        flatG = _mm256_set1_epi16(flatLevel(t, 1));
        flatB = _mm256_set1_epi16(flatLevel(t, 2));
    }
    const int wanted = (flat ? 0 : 7) | (kDepth == kDepthZ ? 8 : 0);
    if (t.lanesExact && wanted) {
        FourPlanes four;
        if (!four.start(t, wanted, tx, y0, span))
            return plainTile<kDepth>(p, t, tx, gy, rows, columns, e, ey, written);
        if (!flat) four.put<0>(pr), four.put<1>(pg), four.put<2>(pb);
        if constexpr (kDepth == kDepthZ) four.put<3>(pz);
    } else {
        if (!flat && (!pr.start(t.c[0], t, tx, y0, span) || !pg.start(t.c[1], t, tx, y0, span) ||
                      !pb.start(t.c[2], t, tx, y0, span)))
            return plainTile<kDepth>(p, t, tx, gy, rows, columns, e, ey, written);
        if constexpr (kDepth == kDepthZ)
            if (!pz.start(t.zf, t, tx, y0, span))
                return plainTile<kDepth>(p, t, tx, gy, rows, columns, e, ey, written);
    }
    const bool dither = p.dither != kDitherOff;
    alignas(16) int16_t dith[4][8] = {};
    if (dither) ditherOffsets(p, tx, gy, dith);
    const __m256i flatPx = TwoRows::pack565(flatR, flatG, flatB, nullptr);
    for (int r = first; r <= last; ++r) {
        const size_t at = size_t(gy + r) * size_t(p.stride) + size_t(tx);
        if constexpr (kDepth == kDepthZ) prefetchRow(p.depth + at);
        prefetchRow(p.colour + at);
    }
    __m256i counted = _mm256_setzero_si256();
    const size_t pairStep = 2 * size_t(p.stride);
    size_t rowAt = size_t(y0) * size_t(p.stride) + size_t(tx);
    for (int r = first; r <= last; r += 2, rowAt += pairStep) {
        // The second row of a pair past the last is read as the first again
        // (it may lie past the buffer) and never kept.
        const int b0 = mask[r], b1 = mask[r + 1];
        if (b0 | b1) {
            const int y = gy + r;
            const TwoRows out(p, rowAt, r + 1 <= last);
            __m256i pass = coveredLanes(b0, b1);
            if constexpr (kDepth == kDepthZ)
                pass = out.depthTest(pass, p.depthBias == 0 ? pz.depthsLessHalf()
                                                            : pz.biasedDepthsLessHalf(p.depthBias));
            if (!_mm256_testz_si256(pass, pass)) {
                counted = _mm256_sub_epi16(counted, pass);
                if (p.writeColour) {
                    __m256i px = flatPx;
                    if (dither || !flat) {
                        const __m256i dv = ditherRows(dith, y);
                        px = TwoRows::pack565(flat ? flatR : pr.colours(), flat ? flatG : pg.colours(),
                                              flat ? flatB : pb.colours(), dither ? &dv : nullptr);
                    }
                    out.write(pass, px);
                }
            }
        }
        if (!flat) pr.down(), pg.down(), pb.down();
        if constexpr (kDepth == kDepthZ) pz.down();
    }
    written += sumLanes(counted);
    return true;
}
#endif

#ifdef __AVX2__
// Texels fetched by index with one load each, in place of a gather
// instruction: on processors whose gathers are microcoded a gather costs
// several times its loads, and the values are the same. Four pairs of
// side-by-side texels (64 bits from each index) in order, or eight texels.
__attribute__((always_inline)) inline __m256i pairsAt(const uint32_t* d, __m128i at) {
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), at);
    long long v[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&v[k], d + i[k], sizeof v[k]);
    return _mm256_setr_epi64x(v[0], v[1], v[2], v[3]);
}
__attribute__((always_inline)) inline __m256i texelsAt(const uint32_t* d, __m256i at) {
    alignas(32) int32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), at);
    return _mm256_setr_epi32(int(d[i[0]]), int(d[i[1]]), int(d[i[2]]), int(d[i[3]]), int(d[i[4]]), int(d[i[5]]),
                             int(d[i[6]]), int(d[i[7]]));
}
#endif

// Four pixels of a unit's largest level, as sampleSpan samples them from
// their s and t: the texels' ARGB in the lanes. The bilinear weights are
// summed in 16-bit lanes, two channels a lane pair: each product and sum
// stays under 2^16, so the values are the 32-bit sums' exactly.
template <bool kBilinear, int kClampS, int kClampT>
__attribute__((always_inline)) inline __m128i sampleFour(const Sampler& u, __m128 s, __m128 t) {
    const __m128 sc = _mm_set1_ps(u.scale * 256.0f), bi = _mm_set1_ps(kBilinear ? 128.0f : 0.0f);
    const __m128 lo = _mm_set1_ps(-1.0e9f), hi = _mm_set1_ps(1.0e9f);
    const auto fixed = [&](__m128 v) { // as toTexelFixed
        __m128 x = _mm_sub_ps(_mm_mul_ps(v, sc), bi);
        x = _mm_min_ps(_mm_max_ps(x, lo), hi);
        const __m128i q = _mm_cvttps_epi32(x);
        return _mm_add_epi32(q, _mm_castps_si128(_mm_cmplt_ps(x, _mm_cvtepi32_ps(q))));
    };
    const __m128i a = fixed(s), b = fixed(t);
    const __m128i maskS = _mm_set1_epi32((1 << u.wlog) - 1), maskT = _mm_set1_epi32((1 << u.hlog) - 1);
    const __m128i rowShift = _mm_cvtsi32_si128(u.wlog);
    const uint32_t* d = u.decoded;
    alignas(16) int idx[4][4];
    const auto gather = [&](const int* i) {
        return _mm_setr_epi32(int(d[i[0]]), int(d[i[1]]), int(d[i[2]]), int(d[i[3]]));
    };
    if constexpr (!kBilinear) {
        const __m128i x = _mm_srai_epi32(a, 8), y = _mm_srai_epi32(b, 8);
        _mm_store_si128(reinterpret_cast<__m128i*>(idx[0]),
                        _mm_add_epi32(_mm_sll_epi32(addressWide<kClampT>(y, maskT), rowShift),
                                      addressWide<kClampS>(x, maskS)));
        return gather(idx[0]);
    } else {
        const __m128i one = _mm_set1_epi32(1), low = _mm_set1_epi32(255);
        const __m128i x = _mm_srai_epi32(a, 8), y = _mm_srai_epi32(b, 8);
        const __m128i x0 = addressWide<kClampS>(x, maskS),
                      x1 = addressWide<kClampS>(_mm_add_epi32(x, one), maskS);
        const __m128i y0 = _mm_sll_epi32(addressWide<kClampT>(y, maskT), rowShift);
        const __m128i y1 = _mm_sll_epi32(addressWide<kClampT>(_mm_add_epi32(y, one), maskT), rowShift);
        const __m128i fx = _mm_and_si128(a, low), fy = _mm_and_si128(b, low);
        const __m128i both = _mm_srli_epi32(_mm_mullo_epi16(fx, fy), 8);
        const __m128i w[4] = {_mm_add_epi32(_mm_sub_epi32(_mm_set1_epi32(256), _mm_add_epi32(fx, fy)), both),
                              _mm_sub_epi32(fx, both), _mm_sub_epi32(fy, both), both};
        const __m128i m = _mm_set1_epi32(0x00FF00FF);
#ifdef __AVX2__
        // The texels of a row gathered, the left ones in the low half and the
        // right ones in the high half, and weighed a row at a time: the sums
        // are taken in another order, which 16-bit sums that never carry
        // out do not see.
        __m256i upper, lower;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(x1, _mm_add_epi32(x0, one))) == 0xFFFF) {
            // Each pixel's two texels of a row lie side by side: one load for both.
            const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
            upper = _mm256_permutevar8x32_epi32(pairsAt(d, _mm_add_epi32(y0, x0)), split);
            lower = _mm256_permutevar8x32_epi32(pairsAt(d, _mm_add_epi32(y1, x0)), split);
        } else {
            upper = texelsAt(d, _mm256_setr_m128i(_mm_add_epi32(y0, x0), _mm_add_epi32(y0, x1)));
            lower = texelsAt(d, _mm256_setr_m128i(_mm_add_epi32(y1, x0), _mm_add_epi32(y1, x1)));
        }
        const auto halves = [](__m128i a, __m128i b) {
            return _mm256_setr_m128i(_mm_or_si128(a, _mm_slli_epi32(a, 16)),
                                     _mm_or_si128(b, _mm_slli_epi32(b, 16)));
        };
        const __m256i wu = halves(w[0], w[1]), wl = halves(w[2], w[3]);
        const __m256i m2 = _mm256_set1_epi32(0x00FF00FF);
        const __m256i rb2 = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(upper, m2), wu),
                                             _mm256_mullo_epi16(_mm256_and_si256(lower, m2), wl));
        const __m256i ag2 =
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(upper, 8), m2), wu),
                             _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(lower, 8), m2), wl));
        const __m128i rb = _mm_add_epi16(_mm256_castsi256_si128(rb2), _mm256_extracti128_si256(rb2, 1));
        const __m128i ag = _mm_add_epi16(_mm256_castsi256_si128(ag2), _mm256_extracti128_si256(ag2, 1));
        return _mm_or_si128(_mm_srli_epi16(rb, 8), _mm_andnot_si128(m, ag));
#else
        __m128i texels[4];
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(x1, _mm_add_epi32(x0, one))) == 0xFFFF) {
            // Each pixel's two texels of a row lie side by side: one load for both.
            _mm_store_si128(reinterpret_cast<__m128i*>(idx[0]), _mm_add_epi32(y0, x0));
            _mm_store_si128(reinterpret_cast<__m128i*>(idx[1]), _mm_add_epi32(y1, x0));
            for (int r = 0; r < 2; ++r) {
                const auto pair = [&](int i) {
                    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + idx[r][i]));
                };
                const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(0), pair(1)));
                const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(pair(2), pair(3)));
                texels[2 * r] = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
                texels[2 * r + 1] = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
            }
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(idx[0]), _mm_add_epi32(y0, x0));
            _mm_store_si128(reinterpret_cast<__m128i*>(idx[1]), _mm_add_epi32(y0, x1));
            _mm_store_si128(reinterpret_cast<__m128i*>(idx[2]), _mm_add_epi32(y1, x0));
            _mm_store_si128(reinterpret_cast<__m128i*>(idx[3]), _mm_add_epi32(y1, x1));
            for (int k = 0; k < 4; ++k) texels[k] = gather(idx[k]);
        }
        __m128i rb = _mm_setzero_si128(), ag = rb;
        for (int k = 0; k < 4; ++k) {
            const __m128i texel = texels[k];
            const __m128i wk = _mm_or_si128(w[k], _mm_slli_epi32(w[k], 16)); // both halves
            rb = _mm_add_epi16(rb, _mm_mullo_epi16(_mm_and_si128(texel, m), wk));
            ag = _mm_add_epi16(ag, _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(texel, 8), m), wk));
        }
        return _mm_or_si128(_mm_srli_epi16(rb, 8), _mm_andnot_si128(m, ag));
#endif
    }
}

// A channel of eight texels (two sets of four ARGB) in 16-bit lanes.
inline __m128i texelChannel(__m128i lo, __m128i hi, int shift) {
    const __m128i low = _mm_set1_epi32(255);
    const __m128i sh = _mm_cvtsi32_si128(shift);
    return _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(lo, sh), low),
                           _mm_and_si128(_mm_srl_epi32(hi, sh), low));
}

// Depths (before bias) to the signed 16-bit form the row test reads: bias
// added, limited to 0..0xFFFF, less 0x8000.
inline __m128i biasedDepthsLessHalf(__m128i d0, __m128i d1, int bias) {
    const __m128i b = _mm_set1_epi32(bias), zero = _mm_setzero_si128(), top = _mm_set1_epi32(0xFFFF),
                  half = _mm_set1_epi32(0x8000);
    d0 = _mm_add_epi32(d0, b), d1 = _mm_add_epi32(d1, b);
    d0 = _mm_andnot_si128(_mm_cmplt_epi32(d0, zero), d0);
    d1 = _mm_andnot_si128(_mm_cmplt_epi32(d1, zero), d1);
    const __m128i o0 = _mm_cmpgt_epi32(d0, top), o1 = _mm_cmpgt_epi32(d1, top);
    d0 = _mm_or_si128(_mm_and_si128(o0, top), _mm_andnot_si128(o0, d0));
    d1 = _mm_or_si128(_mm_and_si128(o1, top), _mm_andnot_si128(o1, d1));
    return _mm_packs_epi32(_mm_sub_epi32(d0, half), _mm_sub_epi32(d1, half));
}

// W-buffer depths of four values of w, as wDepthOf.
inline __m128i wDepthsOf(__m128 w) {
    const __m128i ff = _mm_set1_epi32(0xFF), mant = _mm_set1_epi32(0xFFF), far = _mm_set1_epi32(0xFFFF);
    const __m128i bits = _mm_castps_si128(w);
    const __m128i e = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), ff), _mm_set1_epi32(127));
    __m128i d = _mm_or_si128(_mm_slli_epi32(e, 12), _mm_and_si128(_mm_srli_epi32(bits, 11), mant));
    d = _mm_andnot_si128(_mm_cmplt_epi32(e, _mm_setzero_si128()), d);
    const __m128i beyond =
        _mm_or_si128(_mm_cmpgt_epi32(e, _mm_set1_epi32(15)), _mm_cmplt_epi32(bits, _mm_setzero_si128()));
    return _mm_or_si128(_mm_and_si128(beyond, far), _mm_andnot_si128(beyond, d));
}

// Textured triangles with one unit sampling its largest level (no level of
// detail per pixel), the texture or the texture times the iterated colour,
// and nothing after the combine but the depth test and dither: coverage,
// 1/w, s and t, the texels, the combine, depth and the write in one pass
// over a strip of rows, with no stage in between and no arrays. The same
// pixels as the staged path: every value comes from the same operations in
// the same order; lanes the triangle does not cover are worked out with
// the rest and not written. Returns false (nothing drawn) where a plane does
// not fit the lanes.
template <int kDepth, bool kBilinear, int kClampS, int kClampT>
bool texturedTile(const Pipe& p, const Triangle& t, int tx, int gy, int rows, int columns, __m128i (&e)[3][2],
                  const __m128i (&ey)[3], uint64_t& written) {
    __m128i e00 = e[0][0], e01 = e[0][1], e10 = e[1][0], e11 = e[1][1], e20 = e[2][0], e21 = e[2][1];
    int mask[kSmallSide], first = -1, last = -1;
    for (int r = 0; r < rows; ++r) {
        const __m128i a0 = _mm_or_si128(_mm_or_si128(e00, e10), e20);
        const __m128i a1 = _mm_or_si128(_mm_or_si128(e01, e11), e21);
        mask[r] =
            ~(_mm_movemask_ps(_mm_castsi128_ps(a0)) | (_mm_movemask_ps(_mm_castsi128_ps(a1)) << 4)) & columns;
        if (mask[r]) {
            if (first < 0) first = r;
            last = r;
        }
        e00 = _mm_add_epi32(e00, ey[0]), e01 = _mm_add_epi32(e01, ey[0]);
        e10 = _mm_add_epi32(e10, ey[1]), e11 = _mm_add_epi32(e11, ey[1]);
        e20 = _mm_add_epi32(e20, ey[2]), e21 = _mm_add_epi32(e21, ey[2]);
    }
    const auto stepped = [&] {
        e[0][0] = e00, e[0][1] = e01, e[1][0] = e10, e[1][1] = e11, e[2][0] = e20, e[2][1] = e21;
    };
    if (first < 0) {
        stepped();
        return true;
    }
    const int y0 = gy + first, span = last - first + 1;
    const bool modulate = p.colourKind == kCcModulate;
    const bool flat = ((t.c[0].dx | t.c[0].dy) | (t.c[1].dx | t.c[1].dy) | (t.c[2].dx | t.c[2].dy)) == 0;
    PlaneLanes pr{}, pg{}, pb{}, pz{};
    __m128i flatR = _mm_setzero_si128(), flatG = flatR, flatB = flatR;
    if (modulate) {
        if (flat) {
            flatR = _mm_set1_epi16(flatLevel(t, 0));
            flatG = _mm_set1_epi16(flatLevel(t, 1));
            flatB = _mm_set1_epi16(flatLevel(t, 2));
        } else if (!pr.start(t.c[0], t, tx, y0, 255, span) || !pg.start(t.c[1], t, tx, y0, 255, span) ||
                   !pb.start(t.c[2], t, tx, y0, 255, span)) {
            return false;
        }
    }
    if constexpr (kDepth == kDepthZ)
        if (!pz.start(t.zf, t, tx, y0, 0xFFFF, span)) return false;
    stepped();
    for (int r = first; r <= last; ++r) {
        const size_t at = size_t(gy + r) * size_t(p.stride) + size_t(tx);
        if constexpr (kDepth != kDepthOff) prefetchRow(p.depth + at);
        prefetchRow(p.colour + at);
    }

    // What does not change from row to row: 1/w's step to each column, and
    // s's and t's, as the staged path works them out.
    const Unit& u = p.unit[0];
    const Sampler& level = u.lv[0];
    // (Four columns past the eighth, so that four lanes can start at any.)
    const int k0 = tx - t.ox;
    const double step = t.oow.dx;
    const float ds = float(t.s[0].dx), dt = float(t.t[0].dx);
    alignas(16) double oowStep[12];
    alignas(16) float sStep[12], tStep[12];
    for (int j = 0; j < 12; ++j) {
        oowStep[j] = step * double(k0 + j);
        const float k = float(k0 + j);
        sStep[j] = ds * k, tStep[j] = dt * k;
    }
    // A row's texels and w by column (columns not worked out are not read).
    alignas(16) uint32_t rowTexels[12] = {};
    alignas(16) float rowW[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(-1);
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    const __m128i mLt = (p.depthFunc & 1) ? ones : zero, mEq = (p.depthFunc & 2) ? ones : zero,
                  mGt = (p.depthFunc & 4) ? ones : zero;
    const __m128i laneBits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    const bool dither = p.dither != kDitherOff;
    alignas(16) int16_t dith[4][8] = {};
    if (dither) ditherOffsets(p, tx, gy, dith);
#ifndef __AVX2__
    const __m128d one = _mm_set1_pd(1.0), minus = _mm_set1_pd(-1.0), zeroD = _mm_setzero_pd();
#endif
    __m128i counted = zero;
    for (int r = first; r <= last; ++r) {
        if (const int bits = mask[r]) {
            const int y = gy + r;
            const size_t at = size_t(y) * size_t(p.stride) + size_t(tx);
            const double oowRow = t.oow.value(t.ox, y);
            const __m128 sRow = _mm_set1_ps(float(t.s[0].value(t.ox, y))),
                         tRow = _mm_set1_ps(float(t.t[0].value(t.ox, y)));
            // w, s, t and the texels of the covered columns, four at a time
            // from the first not yet done (a small triangle's row is mostly
            // four pixels or fewer).
            for (int left = bits; left;) {
                const int j = __builtin_ctz(unsigned(left));
#ifdef __AVX2__
                const __m256d o = _mm256_add_pd(_mm256_set1_pd(oowRow), _mm256_loadu_pd(oowStep + j));
                const __m128 w4 = _mm256_cvtpd_ps(
                    _mm256_blendv_pd(_mm256_set1_pd(-1.0), _mm256_div_pd(_mm256_set1_pd(1.0), o),
                                     _mm256_cmp_pd(o, _mm256_setzero_pd(), _CMP_GT_OQ)));
#else
                __m128 wh[2];
                for (int q = 0; q < 2; ++q) {
                    const __m128d o = _mm_add_pd(_mm_set1_pd(oowRow), _mm_loadu_pd(oowStep + j + 2 * q));
                    const __m128d ok = _mm_cmpgt_pd(o, zeroD);
                    wh[q] =
                        _mm_cvtpd_ps(_mm_or_pd(_mm_and_pd(ok, _mm_div_pd(one, o)), _mm_andnot_pd(ok, minus)));
                }
                const __m128 w4 = _mm_movelh_ps(wh[0], wh[1]);
#endif
                const __m128 wp = _mm_max_ps(w4, _mm_setzero_ps());
                const __m128 sv = _mm_mul_ps(_mm_add_ps(sRow, _mm_loadu_ps(sStep + j)), wp);
                const __m128 tv = _mm_mul_ps(_mm_add_ps(tRow, _mm_loadu_ps(tStep + j)), wp);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rowTexels + j),
                                 sampleFour<kBilinear, kClampS, kClampT>(level, sv, tv));
                if constexpr (kDepth == kDepthW) _mm_storeu_ps(rowW + j, w4);
                left &= ~(15 << j);
            }
            const __m128i texel[2] = {_mm_load_si128(reinterpret_cast<const __m128i*>(rowTexels)),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(rowTexels + 4))};
            __m128i pass = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(int16_t(bits)), laneBits), laneBits);
            if constexpr (kDepth != kDepthOff) {
                __m128i ds;
                if constexpr (kDepth == kDepthZ) {
                    if (p.depthBias == 0) {
                        ds = pz.depthsLessHalf();
                    } else {
                        __m128i d0, d1;
                        pz.row(d0, d1);
                        ds = biasedDepthsLessHalf(d0, d1, p.depthBias);
                    }
                } else {
                    ds = biasedDepthsLessHalf(wDepthsOf(_mm_load_ps(rowW)), wDepthsOf(_mm_load_ps(rowW + 4)),
                                              p.depthBias);
                }
                __m128i* zp = reinterpret_cast<__m128i*>(p.depth + at);
                const __m128i old = _mm_loadu_si128(zp);
                const __m128i zs = _mm_xor_si128(old, flip);
                if (p.depthFunc == kCmpLess)
                    pass = _mm_and_si128(pass, _mm_cmplt_epi16(ds, zs));
                else if (p.depthFunc == kCmpLequal)
                    pass = _mm_andnot_si128(_mm_cmpgt_epi16(ds, zs), pass);
                else
                    pass = _mm_and_si128(
                        pass, _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmplt_epi16(ds, zs), mLt),
                                                        _mm_and_si128(_mm_cmpeq_epi16(ds, zs), mEq)),
                                           _mm_and_si128(_mm_cmpgt_epi16(ds, zs), mGt)));
                if (p.depthWrite) _mm_storeu_si128(zp, select16(pass, _mm_xor_si128(ds, flip), old));
            }
            if (_mm_movemask_epi8(pass)) {
                counted = _mm_sub_epi16(counted, pass);
                if (p.writeColour) {
                    __m128i rr = texelChannel(texel[0], texel[1], 16),
                            gg = texelChannel(texel[0], texel[1], 8),
                            bb = texelChannel(texel[0], texel[1], 0);
                    if (modulate) {
                        rr = mulPos16(_mm_mullo_epi16(rr, flat ? flatR : pr.colours()));
                        gg = mulPos16(_mm_mullo_epi16(gg, flat ? flatG : pg.colours()));
                        bb = mulPos16(_mm_mullo_epi16(bb, flat ? flatB : pb.colours()));
                    }
                    __m128i r5, g6, b5;
                    if (dither) {
                        const __m128i dv = _mm_load_si128(reinterpret_cast<const __m128i*>(dith[y & 3]));
                        r5 = div255(_mm_add_epi16(_mm_mullo_epi16(rr, _mm_set1_epi16(31)), dv));
                        g6 = div255(_mm_add_epi16(_mm_mullo_epi16(gg, _mm_set1_epi16(63)), dv));
                        b5 = div255(_mm_add_epi16(_mm_mullo_epi16(bb, _mm_set1_epi16(31)), dv));
                    } else {
                        r5 = _mm_srli_epi16(rr, 3), g6 = _mm_srli_epi16(gg, 2), b5 = _mm_srli_epi16(bb, 3);
                    }
                    const __m128i px =
                        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r5, 11), _mm_slli_epi16(g6, 5)), b5);
                    __m128i* cp = reinterpret_cast<__m128i*>(p.colour + at);
                    _mm_storeu_si128(cp, select16(pass, px, _mm_loadu_si128(cp)));
                }
            }
        }
        if (modulate && !flat) pr.down(), pg.down(), pb.down();
        if constexpr (kDepth == kDepthZ) pz.down();
    }
    __m128i sum = _mm_madd_epi16(counted, _mm_set1_epi16(1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    written += uint64_t(_mm_cvtsi128_si32(sum));
    return true;
}

#ifdef __AVX2__
template <int kClamp>
inline __m256i address8(__m256i x, __m256i mask) {
    if constexpr (kClamp == kClampWrap)
        return _mm256_and_si256(x, mask);
    else // clamped (the kernels take no mirror)
        return _mm256_min_epi32(_mm256_max_epi32(x, _mm256_setzero_si256()), mask);
}

// Eight pixels of a unit's largest level, as sampleFour samples four.
// (Inlined: in a kernel's loop its level's constants are set up once.)
template <bool kBilinear, int kClampS, int kClampT>
__attribute__((always_inline)) inline __m256i sampleEight(const Sampler& u, __m256 s, __m256 t) {
    const __m256 sc = _mm256_set1_ps(u.scale * 256.0f), bi = _mm256_set1_ps(kBilinear ? 128.0f : 0.0f);
    const __m256 lo = _mm256_set1_ps(-1.0e9f), hi = _mm256_set1_ps(1.0e9f);
    const auto fixed = [&](__m256 v) { // floored, as toTexelFixed
        __m256 x = _mm256_sub_ps(_mm256_mul_ps(v, sc), bi);
        x = _mm256_min_ps(_mm256_max_ps(x, lo), hi);
        return _mm256_cvttps_epi32(_mm256_floor_ps(x));
    };
    const __m256i a = fixed(s), b = fixed(t);
    const __m256i maskS = _mm256_set1_epi32((1 << u.wlog) - 1), maskT = _mm256_set1_epi32((1 << u.hlog) - 1);
    const __m128i rowShift = _mm_cvtsi32_si128(u.wlog);
    const uint32_t* d = u.decoded;
    const __m256i x = _mm256_srai_epi32(a, 8), y = _mm256_srai_epi32(b, 8);
    if constexpr (!kBilinear) {
        return texelsAt(d, _mm256_add_epi32(_mm256_sll_epi32(address8<kClampT>(y, maskT), rowShift),
                                            address8<kClampS>(x, maskS)));
    } else {
        const __m256i one = _mm256_set1_epi32(1), low = _mm256_set1_epi32(255);
        const __m256i x0 = address8<kClampS>(x, maskS),
                      x1 = address8<kClampS>(_mm256_add_epi32(x, one), maskS);
        const __m256i y0 = _mm256_sll_epi32(address8<kClampT>(y, maskT), rowShift);
        const __m256i y1 = _mm256_sll_epi32(address8<kClampT>(_mm256_add_epi32(y, one), maskT), rowShift);
        __m256i texels[4]; // upper left, upper right, lower left, lower right
        const bool sideBySide = _mm256_movemask_epi8(_mm256_cmpeq_epi32(x1, _mm256_add_epi32(x0, one))) == -1;
        // A magnified texture: the eight pixels' texels often lie on one row
        // pair within eight columns, which two loads hold; each lane picks
        // its two of them. (The same texels as the loads by lane.)
        __m256i least = _mm256_min_epi32(x0, _mm256_shuffle_epi32(x0, _MM_SHUFFLE(1, 0, 3, 2)));
        least = _mm256_min_epi32(least, _mm256_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
        least = _mm256_min_epi32(least, _mm256_permute2x128_si256(least, least, 0x01));
        const __m256i offset = _mm256_sub_epi32(x0, least);
        const int base = _mm256_cvtsi256_si32(least);
        const int row0 = _mm256_cvtsi256_si32(y0), row1 = _mm256_cvtsi256_si32(y1);
        // (Clamped, rows that are one need not have one row below.)
        const __m256i sameRows =
            kClampT == kClampWrap ? _mm256_cmpeq_epi32(y0, _mm256_set1_epi32(row0))
                                  : _mm256_and_si256(_mm256_cmpeq_epi32(y0, _mm256_set1_epi32(row0)),
                                                     _mm256_cmpeq_epi32(y1, _mm256_set1_epi32(row1)));
        if (sideBySide && base + 8 <= (1 << u.wlog) && _mm256_movemask_epi8(sameRows) == -1 &&
            _mm256_testz_si256(_mm256_cmpgt_epi32(offset, _mm256_set1_epi32(6)), _mm256_set1_epi32(-1))) {
            const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + row0 + base));
            const __m256i lower =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + row1 + base));
            const __m256i next = _mm256_add_epi32(offset, one);
            texels[0] = _mm256_permutevar8x32_epi32(upper, offset);
            texels[1] = _mm256_permutevar8x32_epi32(upper, next);
            texels[2] = _mm256_permutevar8x32_epi32(lower, offset);
            texels[3] = _mm256_permutevar8x32_epi32(lower, next);
        } else if (sideBySide) {
            // Each pixel's two texels of a row lie side by side: one load for both.
            const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
            const auto row = [&](__m256i at, __m256i& left, __m256i& right) {
                const __m256i p0 =
                    _mm256_permutevar8x32_epi32(pairsAt(d, _mm256_castsi256_si128(at)), split);
                const __m256i p1 =
                    _mm256_permutevar8x32_epi32(pairsAt(d, _mm256_extracti128_si256(at, 1)), split);
                left = _mm256_permute2x128_si256(p0, p1, 0x20);
                right = _mm256_permute2x128_si256(p0, p1, 0x31);
            };
            row(_mm256_add_epi32(y0, x0), texels[0], texels[1]);
            row(_mm256_add_epi32(y1, x0), texels[2], texels[3]);
        } else {
            texels[0] = texelsAt(d, _mm256_add_epi32(y0, x0));
            texels[1] = texelsAt(d, _mm256_add_epi32(y0, x1));
            texels[2] = texelsAt(d, _mm256_add_epi32(y1, x0));
            texels[3] = texelsAt(d, _mm256_add_epi32(y1, x1));
        }
        const __m256i fx = _mm256_and_si256(a, low), fy = _mm256_and_si256(b, low);
        const __m256i both = _mm256_srli_epi32(_mm256_mullo_epi16(fx, fy), 8);
        const __m256i m = _mm256_set1_epi32(0x00FF00FF);
        // Each texel's weight in both halves of its lanes, and the products
        // summed in registers (written out: an array here goes to memory).
        const auto weighed = [&](__m256i texel, __m256i w, __m256i& rb, __m256i& ag) {
            const __m256i both = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
            rb = _mm256_add_epi16(rb, _mm256_mullo_epi16(_mm256_and_si256(texel, m), both));
            ag = _mm256_add_epi16(ag,
                                  _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(texel, 8), m), both));
        };
        __m256i rb = _mm256_setzero_si256(), ag = rb;
        weighed(texels[0],
                _mm256_add_epi32(_mm256_sub_epi32(_mm256_set1_epi32(256), _mm256_add_epi32(fx, fy)), both),
                rb, ag);
        weighed(texels[1], _mm256_sub_epi32(fx, both), rb, ag);
        weighed(texels[2], _mm256_sub_epi32(fy, both), rb, ag);
        weighed(texels[3], both, rb, ag);
        return _mm256_or_si256(_mm256_srli_epi16(rb, 8), _mm256_andnot_si256(m, ag));
    }
}

// W-buffer depths of eight values of w, as wDepthOf.
inline __m256i wDepths8(__m256 w) {
    const __m256i ff = _mm256_set1_epi32(0xFF), mant = _mm256_set1_epi32(0xFFF),
                  far = _mm256_set1_epi32(0xFFFF);
    const __m256i bits = _mm256_castps_si256(w);
    const __m256i e =
        _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(bits, 23), ff), _mm256_set1_epi32(127));
    __m256i d =
        _mm256_or_si256(_mm256_slli_epi32(e, 12), _mm256_and_si256(_mm256_srli_epi32(bits, 11), mant));
    d = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), e), d);
    const __m256i beyond = _mm256_or_si256(_mm256_cmpgt_epi32(e, _mm256_set1_epi32(15)),
                                           _mm256_cmpgt_epi32(_mm256_setzero_si256(), bits));
    return _mm256_blendv_epi8(d, far, beyond);
}

// Two rows of eight 32-bit values (0..top after the limits) to 16-bit
// lanes, the first row in the low half.
inline __m256i rowsTo16(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
}

// texturedTile two rows at a time in 256-bit lanes: the same pixels. A
// pair's two rows are sampled together, four columns of each at a time.
template <int kDepth, bool kBilinear, int kClampS, int kClampT>
bool texturedTileWide(const Pipe& p, const Triangle& t, int tx, int gy, int rows, int columns,
                      __m128i (&e)[3][2], const __m128i (&ey)[3], uint64_t& written) {
    int mask[kSmallSide + 1], first, last;
    coveredRows(e, ey, rows, columns, mask, first, last);
    // (The caller reads the edges no further once a kernel has drawn.)
    if (first < 0) return true;
    mask[last + 1] = 0;
    const int y0 = gy + first, span = last - first + 1;
    const bool modulate = p.colourKind == kCcModulate;
    const bool flat = ((t.c[0].dx | t.c[0].dy) | (t.c[1].dx | t.c[1].dy) | (t.c[2].dx | t.c[2].dy)) == 0;
    PlaneLanes2 pr{}, pg{}, pb{}, pz{}, pa{};
    __m256i flatR = _mm256_setzero_si256(), flatG = flatR, flatB = flatR;
    // Alpha, its test and the blends are this kernel's alone: where its
    // planes do not fit, such a strip is left to the stages.
    const bool blended = p.needAlpha;
    const auto narrow = [&] {
        return !blended &&
               texturedTile<kDepth, kBilinear, kClampS, kClampT>(p, t, tx, gy, rows, columns, e, ey, written);
    };
    const bool iteratedAlpha = blended && (p.alphaKind == kAcIterated ||
                                           (p.alphaKind == kAcModulate && p.ac.local != kLocalConstant));
    if (iteratedAlpha && !pa.start(t.c[3], t, tx, y0, span)) return false;
    if (modulate && flat) {
        flatR = _mm256_set1_epi16(flatLevel(t, 0));
        flatG = _mm256_set1_epi16(flatLevel(t, 1));
        flatB = _mm256_set1_epi16(flatLevel(t, 2));
    }
    const int wanted = (modulate && !flat ? 7 : 0) | (kDepth == kDepthZ ? 8 : 0);
    if (t.lanesExact && wanted) {
        FourPlanes four;
        if (!four.start(t, wanted, tx, y0, span)) return narrow();
        if (modulate && !flat) four.put<0>(pr), four.put<1>(pg), four.put<2>(pb);
        if constexpr (kDepth == kDepthZ) four.put<3>(pz);
    } else {
        if (modulate && !flat &&
            (!pr.start(t.c[0], t, tx, y0, span) || !pg.start(t.c[1], t, tx, y0, span) ||
             !pb.start(t.c[2], t, tx, y0, span)))
            return narrow();
        if constexpr (kDepth == kDepthZ)
            if (!pz.start(t.zf, t, tx, y0, span)) return narrow();
    }
    for (int r = first; r <= last; ++r) {
        const size_t at = size_t(gy + r) * size_t(p.stride) + size_t(tx);
        if constexpr (kDepth != kDepthOff) prefetchRow(p.depth + at);
        prefetchRow(p.colour + at);
    }
    const Unit& u = p.unit[0];
    const Sampler& level = u.lv[0];
    const int k0 = tx - t.ox;
    const double step = t.oow.dx;
    const float ds = float(t.s[0].dx), dt = float(t.t[0].dx);
    alignas(32) double oowStep[12];
    alignas(32) float sStep[12], tStep[12];
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    {
        // step (k0 + j) in double, ds (k0 + j) and dt (k0 + j) in single.
        const __m256i k = _mm256_add_epi32(_mm256_set1_epi32(k0), lane);
        const __m128i kPast = _mm_add_epi32(_mm_set1_epi32(k0 + 8), _mm_setr_epi32(0, 1, 2, 3));
        const __m256d stepD = _mm256_set1_pd(step);
        _mm256_store_pd(oowStep, _mm256_mul_pd(stepD, _mm256_cvtepi32_pd(_mm256_castsi256_si128(k))));
        _mm256_store_pd(oowStep + 4,
                        _mm256_mul_pd(stepD, _mm256_cvtepi32_pd(_mm256_extracti128_si256(k, 1))));
        _mm256_store_pd(oowStep + 8, _mm256_mul_pd(stepD, _mm256_cvtepi32_pd(kPast)));
        const __m256 kf = _mm256_cvtepi32_ps(k);
        const __m128 kfPast = _mm_cvtepi32_ps(kPast);
        _mm256_store_ps(sStep, _mm256_mul_ps(_mm256_set1_ps(ds), kf));
        _mm_store_ps(sStep + 8, _mm_mul_ps(_mm_set1_ps(ds), kfPast));
        _mm256_store_ps(tStep, _mm256_mul_ps(_mm256_set1_ps(dt), kf));
        _mm_store_ps(tStep + 8, _mm_mul_ps(_mm_set1_ps(dt), kfPast));
    }
    const bool dither = p.dither != kDitherOff;
    alignas(16) int16_t dith[4][8] = {};
    if (dither) ditherOffsets(p, tx, gy, dith);
    // w's reciprocal of a row's four columns from j, as the staged path.
    const auto fourW = [&](double oowRow, int j) {
        const __m256d o = _mm256_add_pd(_mm256_set1_pd(oowRow), _mm256_loadu_pd(oowStep + j));
        return _mm256_cvtpd_ps(_mm256_blendv_pd(_mm256_set1_pd(-1.0), _mm256_div_pd(_mm256_set1_pd(1.0), o),
                                                _mm256_cmp_pd(o, _mm256_setzero_pd(), _CMP_GT_OQ)));
    };
    // Lanes from..from+3 of v moved to columns j..j+3 (the others any).
    const auto toColumns = [&](__m256i v, int j, int from) {
        return _mm256_permutevar8x32_epi32(
            v, _mm256_add_epi32(
                   _mm256_and_si256(_mm256_sub_epi32(lane, _mm256_set1_epi32(j)), _mm256_set1_epi32(3)),
                   _mm256_set1_epi32(from)));
    };
    const auto fromColumn = [&](int j) { return _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(j - 1)); };
    // 1/w, s and t at the top vertex's column (lanes 0 to 2), for a row's
    // values as Plane::value works them out: (at + dx x) + dy y.
    const __m256d planeDy = _mm256_setr_pd(t.oow.dy, t.s[0].dy, t.t[0].dy, 0.0);
    const __m256d planeAcross = _mm256_add_pd(
        _mm256_setr_pd(t.oow.at, t.s[0].at, t.t[0].at, 0.0),
        _mm256_mul_pd(_mm256_setr_pd(t.oow.dx, t.s[0].dx, t.t[0].dx, 0.0), _mm256_set1_pd(double(t.ox))));
    __m256i counted = _mm256_setzero_si256();
    const size_t pairStep = 2 * size_t(p.stride);
    size_t rowAt = size_t(y0) * size_t(p.stride) + size_t(tx);
    for (int r = first; r <= last; r += 2, rowAt += pairStep) {
        const int b0 = mask[r], b1 = mask[r + 1];
        if (b0 | b1) {
            const int y = gy + r;
            const __m256d at0 = _mm256_add_pd(planeAcross, _mm256_mul_pd(planeDy, _mm256_set1_pd(double(y)))),
                          at1 = _mm256_add_pd(planeAcross,
                                              _mm256_mul_pd(planeDy, _mm256_set1_pd(double(y + 1))));
            const double oow0 = _mm256_cvtsd_f64(at0), oow1 = _mm256_cvtsd_f64(at1);
            const __m128 single0 = _mm256_cvtpd_ps(at0), single1 = _mm256_cvtpd_ps(at1);
            const __m256 sRow = _mm256_setr_m128(_mm_shuffle_ps(single0, single0, _MM_SHUFFLE(1, 1, 1, 1)),
                                                 _mm_shuffle_ps(single1, single1, _MM_SHUFFLE(1, 1, 1, 1)));
            const __m256 tRow = _mm256_setr_m128(_mm_shuffle_ps(single0, single0, _MM_SHUFFLE(2, 2, 2, 2)),
                                                 _mm_shuffle_ps(single1, single1, _MM_SHUFFLE(2, 2, 2, 2)));
            // Texels and w of four columns of each row from j0 and j1.
            const auto sampleFrom = [&](int j0, int j1, __m256& w8) {
                w8 = _mm256_setr_m128(fourW(oow0, j0), fourW(oow1, j1));
                const __m256 wp = _mm256_max_ps(w8, _mm256_setzero_ps());
                const __m256 sv = _mm256_mul_ps(
                    _mm256_add_ps(sRow, _mm256_setr_m128(_mm_loadu_ps(sStep + j0), _mm_loadu_ps(sStep + j1))),
                    wp);
                const __m256 tv = _mm256_mul_ps(
                    _mm256_add_ps(tRow, _mm256_setr_m128(_mm_loadu_ps(tStep + j0), _mm_loadu_ps(tStep + j1))),
                    wp);
                return sampleEight<kBilinear, kClampS, kClampT>(level, sv, tv);
            };
            // Texels and w by column, a row a register: first from each
            // row's first covered column (an empty row's are not read), then
            // any columns past those four.
            int j0 = b0 ? __builtin_ctz(unsigned(b0)) : 0, j1 = b1 ? __builtin_ctz(unsigned(b1)) : 0;
            __m256 w8;
            __m256i tex = sampleFrom(j0, j1, w8);
            __m256i tex0 = toColumns(tex, j0, 0), tex1 = toColumns(tex, j1, 4);
            __m256i w0 = _mm256_setzero_si256(), w1 = w0;
            if constexpr (kDepth == kDepthW)
                w0 = toColumns(_mm256_castps_si256(w8), j0, 0),
                w1 = toColumns(_mm256_castps_si256(w8), j1, 4);
            for (int left0 = b0 & ~(15 << j0), left1 = b1 & ~(15 << j1); left0 | left1;) {
                j0 = left0 ? __builtin_ctz(unsigned(left0)) : 0,
                j1 = left1 ? __builtin_ctz(unsigned(left1)) : 0;
                tex = sampleFrom(j0, j1, w8);
                if (left0) {
                    const __m256i keep = fromColumn(j0);
                    tex0 = _mm256_blendv_epi8(tex0, toColumns(tex, j0, 0), keep);
                    if constexpr (kDepth == kDepthW)
                        w0 = _mm256_blendv_epi8(w0, toColumns(_mm256_castps_si256(w8), j0, 0), keep);
                    left0 &= ~(15 << j0);
                }
                if (left1) {
                    const __m256i keep = fromColumn(j1);
                    tex1 = _mm256_blendv_epi8(tex1, toColumns(tex, j1, 4), keep);
                    if constexpr (kDepth == kDepthW)
                        w1 = _mm256_blendv_epi8(w1, toColumns(_mm256_castps_si256(w8), j1, 4), keep);
                    left1 &= ~(15 << j1);
                }
            }
            const TwoRows out(p, rowAt, r + 1 <= last);
            __m256i pass = coveredLanes(b0, b1);
            // Alpha as the combine makes it, and the alpha test (before the
            // depth test, which writes only where both pass).
            __m256i alpha = _mm256_setzero_si256();
            if (blended) {
                const __m256i constA = _mm256_set1_epi16(int16_t(p.constant[3]));
                if (p.alphaKind == kAcIterated) {
                    alpha = pa.colours();
                } else if (p.alphaKind == kAcConstant) {
                    alpha = constA;
                } else {
                    alpha = rowsTo16(_mm256_srli_epi32(tex0, 24), _mm256_srli_epi32(tex1, 24));
                    if (p.alphaKind == kAcModulate)
                        alpha = mulPos16x(_mm256_mullo_epi16(alpha, iteratedAlpha ? pa.colours() : constA));
                }
                if (p.alphaFunc != kCmpAlways) {
                    const __m256i ones = _mm256_set1_epi16(-1), zero = _mm256_setzero_si256();
                    const __m256i ref = _mm256_set1_epi16(int16_t(p.alphaRef));
                    const __m256i lt = _mm256_and_si256(_mm256_cmpgt_epi16(ref, alpha), (p.alphaFunc & 1) ? ones : zero),
                                  eq = _mm256_and_si256(_mm256_cmpeq_epi16(alpha, ref), (p.alphaFunc & 2) ? ones : zero),
                                  gt = _mm256_and_si256(_mm256_cmpgt_epi16(alpha, ref), (p.alphaFunc & 4) ? ones : zero);
                    pass = _mm256_and_si256(pass, _mm256_or_si256(_mm256_or_si256(lt, eq), gt));
                }
            }
            if constexpr (kDepth == kDepthZ) {
                pass = out.depthTest(pass, p.depthBias == 0 ? pz.depthsLessHalf()
                                                            : pz.biasedDepthsLessHalf(p.depthBias));
            } else if constexpr (kDepth == kDepthW) {
                const __m256i bias = _mm256_set1_epi32(p.depthBias), zero = _mm256_setzero_si256(),
                              top = _mm256_set1_epi32(0xFFFF), half = _mm256_set1_epi32(0x8000);
                const auto biased = [&](__m256i w) {
                    const __m256i d = _mm256_add_epi32(wDepths8(_mm256_castsi256_ps(w)), bias);
                    return _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(d, zero), top), half);
                };
                pass = out.depthTest(pass, rowsTo16(biased(w0), biased(w1)));
            }
            if (!_mm256_testz_si256(pass, pass)) {
                counted = _mm256_sub_epi16(counted, pass);
                if (p.writeColour) {
                    const __m256i low = _mm256_set1_epi32(255);
                    const auto channel = [&](int shift) {
                        return rowsTo16(_mm256_and_si256(_mm256_srli_epi32(tex0, shift), low),
                                        _mm256_and_si256(_mm256_srli_epi32(tex1, shift), low));
                    };
                    __m256i rr = channel(16), gg = channel(8), bb = channel(0);
                    if (modulate) {
                        const auto times = [](__m256i a, __m256i b) {
                            const __m256i u =
                                _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
                            return _mm256_srli_epi16(_mm256_add_epi16(u, _mm256_srli_epi16(u, 8)), 8);
                        };
                        rr = times(rr, flat ? flatR : pr.colours());
                        gg = times(gg, flat ? flatG : pg.colours());
                        bb = times(bb, flat ? flatB : pb.colours());
                    }
                    if (p.blendKind != kBlendOff) {
                        const __m256i dst = TwoRows::load(p.colour + out.at0, p.colour + out.at1);
                        const __m256i dr = _mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(dst, 11), 3),
                                                           _mm256_srli_epi16(dst, 13));
                        const __m256i dg = _mm256_or_si256(
                            _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(dst, 5), _mm256_set1_epi16(63)), 2),
                            _mm256_and_si256(_mm256_srli_epi16(dst, 9), _mm256_set1_epi16(3)));
                        const __m256i db =
                            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(dst, _mm256_set1_epi16(31)), 3),
                                            _mm256_and_si256(_mm256_srli_epi16(dst, 2), _mm256_set1_epi16(7)));
                        const __m256i k255 = _mm256_set1_epi16(255);
                        const __m256i sf = p.blendKind == kBlendFade ? _mm256_setzero_si256() : alpha;
                        const __m256i df = p.blendKind == kBlendAdd ? k255 : _mm256_sub_epi16(k255, alpha);
                        const auto mix = [&](__m256i sv, __m256i dv) {
                            return _mm256_min_epi16(k255, _mm256_add_epi16(mulPos16x(_mm256_mullo_epi16(sv, sf)),
                                                                           mulPos16x(_mm256_mullo_epi16(dv, df))));
                        };
                        rr = mix(rr, dr), gg = mix(gg, dg), bb = mix(bb, db);
                    }
                    const __m256i dv = ditherRows(dith, y);
                    out.write(pass, TwoRows::pack565(rr, gg, bb, dither ? &dv : nullptr));
                }
            }
        }
        if (modulate && !flat) pr.down(), pg.down(), pb.down();
        if (iteratedAlpha) pa.down();
        if constexpr (kDepth == kDepthZ) pz.down();
    }
    written += sumLanes(counted);
    return true;
}
#endif

#ifdef __AVX2__
// A large triangle's run shaded and written in one pass, sixteen pixels at
// a time in registers: the texture from one level (or none), the combine's
// common forms, the alpha test, the depth test, the usual blends and the
// dither, with no stage's values stored in between. The same arithmetic as
// shadeChunk and the fragments, so the same pixels. The last group of a run
// shorter than sixteen reads and writes back the unchanged pixels after the
// run where they lie in the same row (no other thread draws in it), and is
// drawn from a copy of its pixels at the row's end (another band's row lies
// past it).
template <bool kTextured, bool kBilinear, int kClamp>
uint64_t shadeSpans(const Pipe& p, const Chunk& ch) {
    const int n = ch.n;
    const Sampler& level = p.unit[0].lv[0];
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(-1), k255 = _mm256_set1_epi16(255);
    const __m256i flip = _mm256_set1_epi16(int16_t(0x8000)), low = _mm256_set1_epi32(255);
    const __m256i dLt = (p.depthFunc & 1) ? ones : zero, dEq = (p.depthFunc & 2) ? ones : zero,
                  dGt = (p.depthFunc & 4) ? ones : zero;
    const __m256i aLt = (p.alphaFunc & 1) ? ones : zero, aEq = (p.alphaFunc & 2) ? ones : zero,
                  aGt = (p.alphaFunc & 4) ? ones : zero, ref = _mm256_set1_epi16(int16_t(p.alphaRef));
    const bool alphaTest = p.alphaFunc != kCmpAlways, depth = p.depthMode != kDepthOff;
    const __m256i bias = _mm256_set1_epi32(p.depthBias), constA = _mm256_set1_epi16(int16_t(p.constant[3]));
    const bool dither = p.dither != kDitherOff;
    // (The dither's period divides sixteen: one set of offsets for the run.)
    const __m256i dith =
        dither ? _mm256_load_si256(reinterpret_cast<const __m256i*>(ditherLanes(p.dither, ch.x, ch.y))) : zero;
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Two sets of eight 32-bit values (0..255) to sixteen 16-bit lanes, in order.
    const auto inOrder = [](__m256i a, __m256i b) {
        return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    };
    const size_t row = size_t(ch.y) * size_t(p.stride) + size_t(ch.x);
    // Iterated planes constant along the row are taken once for the run.
    const bool flatPlanes = ch.flatPlanes;
    const __m256i flatC[4] = {_mm256_set1_epi16(int16_t(ch.c[0][0])), _mm256_set1_epi16(int16_t(ch.c[1][0])),
                              _mm256_set1_epi16(int16_t(ch.c[2][0])),
                              _mm256_set1_epi16(int16_t(p.needAlpha ? ch.c[3][0] : 0))};
    const auto iterated = [&](int k, int i) { return flatPlanes ? flatC[k] : load16(ch.c[k] + i); };
    // The texture times flat white is the texture (the rounded product by
    // 255 is the value itself).
    const bool white = flatPlanes && ch.c[0][0] == 255 && ch.c[1][0] == 255 && ch.c[2][0] == 255;
    __m256i counted = zero;
    alignas(32) uint16_t tailColour[16], tailDepth[16];
    for (int i = 0; i < n; i += 16) {
        const int left = n - i;
        uint16_t* cp = p.colour + row + size_t(i);
        uint16_t* zp = depth ? p.depth + row + size_t(i) : nullptr;
        uint16_t* const colourAt = cp;
        uint16_t* const depthAt = zp;
        __m256i pass = ones;
        const bool copied = left < 16 && ch.x + i + 16 > p.stride;
        if (left < 16) pass = _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(left)), lane);
        if (copied) {
            std::memcpy(tailColour, cp, sizeof(uint16_t) * size_t(left));
            cp = tailColour;
            if (depth) {
                std::memcpy(tailDepth, zp, sizeof(uint16_t) * size_t(left));
                zp = tailDepth;
            }
        }
        __m256i r, g, b, a = zero;
        if constexpr (kTextured) {
            const __m256i t0 = sampleEight<kBilinear, kClamp, kClamp>(level, _mm256_loadu_ps(ch.s[0] + i),
                                                                      _mm256_loadu_ps(ch.t[0] + i));
            const __m256i t1 = sampleEight<kBilinear, kClamp, kClamp>(level, _mm256_loadu_ps(ch.s[0] + i + 8),
                                                                      _mm256_loadu_ps(ch.t[0] + i + 8));
            const auto channel = [&](int shift) {
                return inOrder(_mm256_and_si256(_mm256_srli_epi32(t0, shift), low),
                               _mm256_and_si256(_mm256_srli_epi32(t1, shift), low));
            };
            r = channel(16), g = channel(8), b = channel(0);
            if (p.colourKind == kCcModulate && !white) {
                r = mulPos16x(_mm256_mullo_epi16(r, iterated(0, i)));
                g = mulPos16x(_mm256_mullo_epi16(g, iterated(1, i)));
                b = mulPos16x(_mm256_mullo_epi16(b, iterated(2, i)));
            }
            if (p.needAlpha) {
                if (p.alphaKind == kAcIterated) {
                    a = iterated(3, i);
                } else if (p.alphaKind == kAcConstant) {
                    a = constA;
                } else {
                    a = inOrder(_mm256_srli_epi32(t0, 24), _mm256_srli_epi32(t1, 24));
                    if (p.alphaKind == kAcModulate)
                        a = mulPos16x(
                            _mm256_mullo_epi16(a, p.ac.local == kLocalConstant ? constA : iterated(3, i)));
                }
            }
        } else {
            r = iterated(0, i), g = iterated(1, i), b = iterated(2, i);
            if (p.needAlpha) a = p.alphaKind == kAcConstant ? constA : iterated(3, i);
        }
        if (alphaTest)
            pass = _mm256_and_si256(
                pass, _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi16(ref, a), aLt),
                                                      _mm256_and_si256(_mm256_cmpeq_epi16(a, ref), aEq)),
                                      _mm256_and_si256(_mm256_cmpgt_epi16(a, ref), aGt)));
        if (depth) {
            const __m256i ds = biasedDepths16(ch.depth + i, bias);
            const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zp));
            const __m256i zs = _mm256_xor_si256(old, flip);
            pass = _mm256_and_si256(
                pass, _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi16(zs, ds), dLt),
                                                      _mm256_and_si256(_mm256_cmpeq_epi16(ds, zs), dEq)),
                                      _mm256_and_si256(_mm256_cmpgt_epi16(ds, zs), dGt)));
            if (p.depthWrite)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(zp),
                                    _mm256_blendv_epi8(old, _mm256_xor_si256(ds, flip), pass));
        }
        if (!_mm256_testz_si256(pass, pass)) {
            counted = _mm256_sub_epi16(counted, pass);
            if (p.writeColour) {
                const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cp));
                if (p.blendKind != kBlendOff) {
                    const __m256i dr = _mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(dst, 11), 3),
                                                       _mm256_srli_epi16(dst, 13));
                    const __m256i dg = _mm256_or_si256(
                        _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(dst, 5), _mm256_set1_epi16(63)), 2),
                        _mm256_and_si256(_mm256_srli_epi16(dst, 9), _mm256_set1_epi16(3)));
                    const __m256i db =
                        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(dst, _mm256_set1_epi16(31)), 3),
                                        _mm256_and_si256(_mm256_srli_epi16(dst, 2), _mm256_set1_epi16(7)));
                    // (The rounded product by 255 is the value itself, and by 0 is
                    // 0: the additive blend's destination and the fade's source
                    // take no multiply.)
                    const bool add = p.blendKind == kBlendAdd, fade = p.blendKind == kBlendFade;
                    const __m256i df = _mm256_sub_epi16(k255, a);
                    const auto mix = [&](__m256i sv, __m256i dv) {
                        const __m256i s = fade ? zero : mulPos16x(_mm256_mullo_epi16(sv, a));
                        const __m256i d = add ? dv : mulPos16x(_mm256_mullo_epi16(dv, df));
                        return _mm256_min_epi16(k255, _mm256_add_epi16(s, d));
                    };
                    r = mix(r, dr), g = mix(g, dg), b = mix(b, db);
                }
                __m256i r5, g6, b5;
                if (dither) {
                    r5 = div255x(_mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(31)), dith));
                    g6 = div255x(_mm256_add_epi16(_mm256_mullo_epi16(g, _mm256_set1_epi16(63)), dith));
                    b5 = div255x(_mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(31)), dith));
                } else {
                    r5 = _mm256_srli_epi16(r, 3), g6 = _mm256_srli_epi16(g, 2), b5 = _mm256_srli_epi16(b, 3);
                }
                const __m256i px =
                    _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r5, 11), _mm256_slli_epi16(g6, 5)), b5);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(cp), _mm256_blendv_epi8(dst, px, pass));
            }
        }
        if (copied) {
            std::memcpy(colourAt, tailColour, sizeof(uint16_t) * size_t(left));
            if (depth) std::memcpy(depthAt, tailDepth, sizeof(uint16_t) * size_t(left));
        }
    }
    return sumLanes(counted);
}
#endif

// The one-pass kernel of a large triangle's runs, where its modes are ones
// shadeSpans draws; null where the stages draw.
FragmentFn pickSpans(const Pipe& p) {
#ifdef __AVX2__
    if (p.fog || p.chromakey || p.alphaRef < 0 || p.alphaRef > 255) return nullptr;
    if (p.blendKind != kBlendOff && p.blendKind != kBlendOver && p.blendKind != kBlendAdd &&
        p.blendKind != kBlendFade)
        return nullptr;
    if (p.needAlpha && p.alphaKind != kAcIterated && p.alphaKind != kAcConstant &&
        !(p.texturing && (p.alphaKind == kAcTexture || p.alphaKind == kAcModulate)))
        return nullptr;
    if (!p.texturing) return p.colourKind == kCcIterated ? shadeSpans<false, false, kClampWrap> : nullptr;
    const Unit& u = p.unit[0];
    const bool colour =
        p.colourKind == kCcTexture || (p.colourKind == kCcModulate && p.cc.local != kLocalConstant);
    if (p.units != 1 || !u.bound || u.kind != kTexLocal || u.perPixel || !u.lv[0].decoded || !colour ||
        u.clampS != u.clampT || (u.clampS != kClampWrap && u.clampS != kClampClamp))
        return nullptr;
    if (u.clampS == kClampWrap)
        return u.magBilinear ? shadeSpans<true, true, kClampWrap> : shadeSpans<true, false, kClampWrap>;
    return u.magBilinear ? shadeSpans<true, true, kClampClamp> : shadeSpans<true, false, kClampClamp>;
#else
    (void)p;
    return nullptr;
#endif
}

template <int kDepth, bool kBilinear>
TileFn texturedTileOf(int cs, int ct) {
#ifdef __AVX2__
    if (cs == kClampWrap && ct == kClampWrap)
        return texturedTileWide<kDepth, kBilinear, kClampWrap, kClampWrap>;
    if (cs == kClampClamp && ct == kClampClamp)
        return texturedTileWide<kDepth, kBilinear, kClampClamp, kClampClamp>;
#else
    if (cs == kClampWrap && ct == kClampWrap) return texturedTile<kDepth, kBilinear, kClampWrap, kClampWrap>;
    if (cs == kClampClamp && ct == kClampClamp)
        return texturedTile<kDepth, kBilinear, kClampClamp, kClampClamp>;
#endif
    return nullptr;
}
template <int kDepth>
TileFn texturedTileOf(bool bilinear, int cs, int ct) {
    return bilinear ? texturedTileOf<kDepth, true>(cs, ct) : texturedTileOf<kDepth, false>(cs, ct);
}

// The one-pass textured kernel of a pipe, where its modes are ones the
// kernel draws; null where the staged path draws.
TileFn pickTexturedTiles(const Pipe& p) {
    const Unit& u = p.unit[0];
    const bool colour =
        p.colourKind == kCcTexture || (p.colourKind == kCcModulate && p.cc.local != kLocalConstant);
    if (!p.texturing || p.units != 1 || !u.bound || u.kind != kTexLocal || u.perPixel || !u.lv[0].decoded ||
        !colour || p.chromakey || p.fog)
        return nullptr;
#ifdef __AVX2__
    // The wide kernel also takes the alpha of the combine's common forms,
    // the alpha test and the usual blends.
    if (p.blendKind != kBlendOff && p.blendKind != kBlendOver && p.blendKind != kBlendAdd &&
        p.blendKind != kBlendFade)
        return nullptr;
    if (p.needAlpha && (p.alphaRef < 0 || p.alphaRef > 255 ||
                        (p.alphaKind != kAcIterated && p.alphaKind != kAcConstant && p.alphaKind != kAcTexture &&
                         p.alphaKind != kAcModulate)))
        return nullptr;
#else
    if (p.needAlpha || p.alphaFunc != kCmpAlways || p.blendKind != kBlendOff) return nullptr;
#endif
    switch (p.depthMode) {
    case kDepthZ:
        return texturedTileOf<kDepthZ>(u.magBilinear, u.clampS, u.clampT);
    case kDepthW:
        return texturedTileOf<kDepthW>(u.magBilinear, u.clampS, u.clampT);
    default:
        return texturedTileOf<kDepthOff>(u.magBilinear, u.clampS, u.clampT);
    }
}

// Small triangles: the bounds in tiles of up to eight rows of eight pixels,
// each shaded whole with the pixels the edges cover kept, so a triangle of
// a few rows costs one pass of each stage rather than one a row. Values are
// the general path's pixel for pixel.
template <int kDepthMode, bool kNeedW, int kUnits>
uint64_t rasteriseTiles(const void* ctx, int rowBegin, int rowEnd) {
    const Triangle& t = *static_cast<const Job*>(ctx)->t;
    const Pipe& p = *static_cast<const Job*>(ctx)->p;
    constexpr bool wantZ = kDepthMode == kDepthZ, wantW = kDepthMode == kDepthW;
    uint64_t written = 0;
    // The staged path's chunk, made for the first strip that takes it (the
    // one-pass kernels draw most strips without it).
    alignas(Chunk) unsigned char chunkSpace[sizeof(Chunk)];
    Chunk* chunk = nullptr;
    float stepS[kMaxTmus] = {}, stepT[kMaxTmus] = {};
    const int yb = std::max(rowBegin, t.y0), ye = std::min(rowEnd - 1, t.y1);
#ifdef __AVX2__
    // The edges at the first row, stepped a column across in eight lanes.
    const __m128i edgesDown = _mm_add_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.e0)),
        _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.ey)), _mm_set1_epi32(yb - t.y0)));
    const __m128i across = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.ex));
    const __m256i column = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i columnSteps[3];
    for (int i = 0; i < 3; ++i) columnSteps[i] = _mm256_mullo_epi32(_mm256_set1_epi32(t.ex[i]), column);
#endif
    for (int sx = t.x0; sx <= t.x1; sx += 8) {
        // The tile stays inside the buffer's rows; columns left of this
        // strip or right of the bounds are not kept.
        const int tx = std::min(sx, p.stride - 8);
        const int from = sx - tx, to = std::min(sx + 7, t.x1) - tx;
        const int columns = ((0xFF << from) & (0xFF >> (7 - to))) & 0xFF;
        __m128i e[3][2], ey[3];
#ifdef __AVX2__
        const __m256i at = _mm256_castsi128_si256(
            _mm_add_epi32(edgesDown, _mm_mullo_epi32(across, _mm_set1_epi32(tx - t.x0))));
        for (int i = 0; i < 3; ++i) {
            const __m256i row =
                _mm256_add_epi32(_mm256_permutevar8x32_epi32(at, _mm256_set1_epi32(i)), columnSteps[i]);
            e[i][0] = _mm256_castsi256_si128(row), e[i][1] = _mm256_extracti128_si256(row, 1);
            ey[i] = _mm_set1_epi32(t.ey[i]);
        }
#else
        for (int i = 0; i < 3; ++i) {
            const int32_t at = t.e0[i] + t.ex[i] * (tx - t.x0) + t.ey[i] * (yb - t.y0);
            e[i][0] = _mm_setr_epi32(at, at + t.ex[i], at + 2 * t.ex[i], at + 3 * t.ex[i]);
            e[i][1] = _mm_add_epi32(e[i][0], _mm_set1_epi32(4 * t.ex[i]));
            ey[i] = _mm_set1_epi32(t.ey[i]);
        }
#endif
        // The one-pass kernels take the strip's rows at once.
        if constexpr (!kNeedW && kUnits == 0 && kDepthMode != kDepthW)
#ifdef __AVX2__
            if (p.plainTiles && plainTileWide<kDepthMode>(p, t, tx, yb, ye - yb + 1, columns, e, ey, written))
                continue;
#else
            if (p.plainTiles && plainTile<kDepthMode>(p, t, tx, yb, ye - yb + 1, columns, e, ey, written))
                continue;
#endif
        if constexpr (kNeedW && kUnits == 1)
            if (p.texturedTiles && p.texturedTiles(p, t, tx, yb, ye - yb + 1, columns, e, ey, written))
                continue;
        if (!chunk) {
            chunk = new (chunkSpace) Chunk;
            chunk->tile = true;
            chunk->gradients = true;
            chunk->dQ[0] = float(t.oow.dx), chunk->dQ[1] = float(t.oow.dy);
            for (int u = 0; u < kUnits; ++u) {
                stepS[u] = float(t.s[u].dx), stepT[u] = float(t.t[u].dx);
                chunk->dS[u][0] = float(t.s[u].dx), chunk->dS[u][1] = float(t.s[u].dy);
                chunk->dT[u][0] = float(t.t[u].dx), chunk->dT[u][1] = float(t.t[u].dy);
            }
        }
        Chunk& ch = *chunk;
        for (int gy = yb; gy <= ye; gy += 8) {
            const int rows = std::min(8, ye - gy + 1);
            int mask[8], first = -1, last = -1;
            for (int r = 0; r < rows; ++r) {
                const __m128i a0 = _mm_or_si128(_mm_or_si128(e[0][0], e[1][0]), e[2][0]);
                const __m128i a1 = _mm_or_si128(_mm_or_si128(e[0][1], e[1][1]), e[2][1]);
                const int out =
                    _mm_movemask_ps(_mm_castsi128_ps(a0)) | (_mm_movemask_ps(_mm_castsi128_ps(a1)) << 4);
                mask[r] = ~out & columns;
                if (mask[r]) {
                    if (first < 0) first = r;
                    last = r;
                }
                for (int i = 0; i < 3; ++i)
                    e[i][0] = _mm_add_epi32(e[i][0], ey[i]), e[i][1] = _mm_add_epi32(e[i][1], ey[i]);
            }
            if (first < 0) continue;
            const int count = last - first + 1, y0 = gy + first;
            for (int r = 0; r < count; ++r) { // fetched while the texels are sampled
                const size_t at = size_t(y0 + r) * size_t(p.stride) + size_t(tx);
                if (p.depth) prefetchRow(p.depth + at);
                prefetchRow(p.colour + at);
            }
            ch.x = tx, ch.y = y0, ch.n = 8 * count;
            const uint64_t* spread = keepBytes().v;
            for (int r = 0; r < count; ++r) std::memcpy(ch.keep + 8 * r, &spread[mask[first + r]], 8);
            for (int k = 0; k < (p.needAlpha ? 4 : 3); ++k)
                tileValues(t.c[k], t, tx, y0, count, 255, ch.c[k]);
            if constexpr (wantZ) tileValues(t.zf, t, tx, y0, count, 0xFFFF, ch.depth);
            if constexpr (kNeedW) {
                // 1/w, s and t only where the triangle covers, in the
                // covered order (w as reciprocals gives it, pixel by pixel).
                int m = 0;
                for (int r = 0; r < count; ++r)
                    for (int bits = mask[first + r]; bits; bits &= bits - 1)
                        ch.at[m++] = uint8_t(8 * r + __builtin_ctz(unsigned(bits)));
                ch.covered = m;
                double oowRow[8];
                float sRow[kMaxTmus][8], tRow[kMaxTmus][8];
                for (int r = 0; r < count; ++r) {
                    const int y = y0 + r;
                    oowRow[r] = t.oow.value(t.ox, y);
                    for (int u = 0; u < kUnits; ++u)
                        sRow[u][r] = float(t.s[u].value(t.ox, y)), tRow[u][r] = float(t.t[u].value(t.ox, y));
                }
                const int k0 = tx - t.ox;
                const double step = t.oow.dx;
                const __m128d one = _mm_set1_pd(1.0), minus = _mm_set1_pd(-1.0);
                ch.at[m] = ch.at[m - 1]; // a pair's second of an odd count
                for (int i = 0; i < m; i += 2) {
                    const int a = ch.at[i], b = ch.at[i + 1];
                    const __m128d o = _mm_setr_pd(oowRow[a >> 3] + step * double(k0 + (a & 7)),
                                                  oowRow[b >> 3] + step * double(k0 + (b & 7)));
                    const __m128d ok = _mm_cmpgt_pd(o, _mm_setzero_pd());
                    const __m128d r = _mm_or_pd(_mm_and_pd(ok, _mm_div_pd(one, o)), _mm_andnot_pd(ok, minus));
                    _mm_storel_pi(reinterpret_cast<__m64*>(ch.cw + i), _mm_cvtpd_ps(r));
                }
                for (int i = m; i < m + 4; ++i) ch.cw[i] = 1.0f;
                for (int u = 0; u < kUnits; ++u) {
                    const float ds = stepS[u], dt = stepT[u];
                    for (int i = 0; i < m; ++i) {
                        const int a = ch.at[i], r = a >> 3;
                        const float k = float(k0 + (a & 7)), w = std::max(ch.cw[i], 0.0f);
                        ch.s[u][i] = (sRow[u][r] + ds * k) * w;
                        ch.t[u][i] = (tRow[u][r] + dt * k) * w;
                    }
                    for (int i = m; i < m + 4; ++i) ch.s[u][i] = ch.t[u][i] = 0.0f;
                }
                if (wantW || p.fog) { // read by position
                    std::fill_n(ch.w, ch.n, 1.0f);
                    for (int i = 0; i < m; ++i) ch.w[ch.at[i]] = ch.cw[i];
                }
                if constexpr (wantW) wDepths(ch.w, ch.n, ch.depth);
            }
            written += shadeChunk(p, ch);
        }
    }
    return written;
}

template <int kDepthMode, bool kSmall>
RowFn rowsOf(bool needW, int units) {
    if constexpr (kSmall) {
        if (!needW) return rasteriseTiles<kDepthMode, false, 0>;
        return units == 0
                   ? rasteriseTiles<kDepthMode, true, 0>
                   : (units == 1 ? rasteriseTiles<kDepthMode, true, 1> : rasteriseTiles<kDepthMode, true, 2>);
    } else {
        if (!needW) return rasteriseRows<kDepthMode, false, 0>;
        return units == 0
                   ? rasteriseRows<kDepthMode, true, 0>
                   : (units == 1 ? rasteriseRows<kDepthMode, true, 1> : rasteriseRows<kDepthMode, true, 2>);
    }
}

template <bool kSmall>
RowFn pickRowsOf(const Pipe& p) {
    switch (p.depthMode) {
    case kDepthZ:
        return rowsOf<kDepthZ, kSmall>(p.needW, p.units);
    case kDepthW:
        return rowsOf<kDepthW, kSmall>(true, p.units);
    default:
        return rowsOf<kDepthOff, kSmall>(p.needW, p.units);
    }
}

// The row routine of a pipe, general or small: one dispatch a triangle,
// every stage chosen in it.
RowFn pickRows(const Pipe& p, bool small) {
    return small ? pickRowsOf<true>(p) : pickRowsOf<false>(p);
}

// Whether a triangle takes the small path: its bounds are small and its
// edges across them fit 32 bits (they always do at window sizes).
bool setUpSmall(Triangle& t, int bufferWidth) {
    if (t.x1 - t.x0 >= kSmallSide || t.y1 - t.y0 >= kSmallSide || bufferWidth < 8) return false;
    const int64_t sx = int64_t(t.x0) * kSub + kSub / 2, sy = int64_t(t.y0) * kSub + kSub / 2;
    // Tiles reach up to eight pixels either side of the bounds.
    const int64_t w = t.x1 - t.x0 + 17, h = t.y1 - t.y0 + 1;
    constexpr int64_t kLimit = int64_t(1) << 30;
    for (int i = 0; i < 3; ++i) {
        const int64_t e = t.ea[i] * sx + t.eb[i] * sy + t.ec[i];
        const int64_t ax = t.ea[i] * kSub, ay = t.eb[i] * kSub;
        if (std::abs(e) + std::abs(ax) * w + std::abs(ay) * h >= kLimit) return false;
        t.e0[i] = int32_t(e), t.ex[i] = int32_t(ax), t.ey[i] = int32_t(ay);
    }
    t.e0[3] = t.ex[3] = t.ey[3] = 0;
    return true;
}

// inv is 1 / twice the triangle's area: one division a triangle.
inline Plane planeOf(double f0, double f1, double f2, const double x[3], const double y[3], double inv) {
    Plane pl;
    pl.dx = ((f1 - f0) * (y[2] - y[0]) - (f2 - f0) * (y[1] - y[0])) * inv;
    pl.dy = ((f2 - f0) * (x[1] - x[0]) - (f1 - f0) * (x[2] - x[0])) * inv;
    pl.at = f0 + pl.dx * (0.5 - x[0]) + pl.dy * (0.5 - y[0]);
    return pl;
}

// A triangle's shape as the plane set-up reads it, two planes at a time:
// each value is what planeOf works out for one plane, in the same order,
// so the pairs come to the same bits.
struct PlaneShape {
    __m128d y20, y10, x10, x20, hx, hy, inv;
    PlaneShape(const double x[3], const double y[3], double inverse)
        : y20(_mm_set1_pd(y[2] - y[0])), y10(_mm_set1_pd(y[1] - y[0])), x10(_mm_set1_pd(x[1] - x[0])),
          x20(_mm_set1_pd(x[2] - x[0])), hx(_mm_set1_pd(0.5 - x[0])), hy(_mm_set1_pd(0.5 - y[0])),
          inv(_mm_set1_pd(inverse)) {}
    // Two planes from their values at the three vertices (one plane a lane).
    void planes(__m128d f0, __m128d f1, __m128d f2, __m128d& at, __m128d& dx, __m128d& dy) const {
        const __m128d d1 = _mm_sub_pd(f1, f0), d2 = _mm_sub_pd(f2, f0);
        dx = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d1, y20), _mm_mul_pd(d2, y10)), inv);
        dy = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d2, x10), _mm_mul_pd(d1, x20)), inv);
        at = _mm_add_pd(_mm_add_pd(f0, _mm_mul_pd(dx, hx)), _mm_mul_pd(dy, hy));
    }
};

// toFixed of two values, then limited to lo..hi (whole numbers): the
// floor of v 2^20 + 1/2, found by the 1.5 2^52 rounding trick and a step
// down where it rounded up; exact, since the limit keeps |v| under 2^51.
// False for a NaN, which only toFixed's own conversion turns into bits.
inline bool toFixedPair(__m128d v, double lo, double hi, int64_t out[2]) {
    const __m128d bound = _mm_set1_pd(1e9);
    v = _mm_min_pd(bound, _mm_max_pd(_mm_sub_pd(_mm_setzero_pd(), bound), v)); // NaN stays NaN, as std::clamp
    if (_mm_movemask_pd(_mm_cmpunord_pd(v, v))) return false;
    v = _mm_add_pd(_mm_mul_pd(v, _mm_set1_pd(kFixOne)), _mm_set1_pd(0.5));
    v = _mm_min_pd(_mm_set1_pd(hi), _mm_max_pd(_mm_set1_pd(lo), v)); // the floor of the limit is the limit
    const __m128d magic = _mm_set1_pd(6755399441055744.0);           // 1.5 2^52
    const __m128d r = _mm_add_pd(v, magic);
    const __m128i whole = _mm_sub_epi64(_mm_castpd_si128(r), _mm_castpd_si128(magic));
    const __m128i up = _mm_castpd_si128(_mm_cmpgt_pd(_mm_sub_pd(r, magic), v)); // all ones where rounded up
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi64(whole, up));
    return true;
}

// fixedOf for two planes; false (nothing stored) where a value is NaN.
inline bool fixedPair(__m128d at, __m128d dx, __m128d dy, int ox, int oy, FixedPlane& a, FixedPlane& b) {
    constexpr double kMostStep = double(int64_t(1) << 40), kAny = 2e15;
    const __m128d base = _mm_add_pd(_mm_add_pd(at, _mm_mul_pd(dx, _mm_set1_pd(double(ox)))),
                                    _mm_mul_pd(dy, _mm_set1_pd(double(oy))));
    int64_t v[2], x[2], y[2];
    if (!toFixedPair(base, -kAny, kAny, v) || !toFixedPair(dx, -kMostStep, kMostStep, x) ||
        !toFixedPair(dy, -kMostStep, kMostStep, y))
        return false;
    a = FixedPlane{v[0], x[0], y[0]}, b = FixedPlane{v[1], x[1], y[1]};
    return true;
}

#ifdef __AVX2__
// PlaneShape four planes at a time: the same values in the same order.
struct PlaneShape4 {
    __m256d y20, y10, x10, x20, hx, hy, inv;
    PlaneShape4(const double x[3], const double y[3], double inverse)
        : y20(_mm256_set1_pd(y[2] - y[0])), y10(_mm256_set1_pd(y[1] - y[0])),
          x10(_mm256_set1_pd(x[1] - x[0])), x20(_mm256_set1_pd(x[2] - x[0])), hx(_mm256_set1_pd(0.5 - x[0])),
          hy(_mm256_set1_pd(0.5 - y[0])), inv(_mm256_set1_pd(inverse)) {}
    void planes(__m256d f0, __m256d f1, __m256d f2, __m256d& at, __m256d& dx, __m256d& dy) const {
        const __m256d d1 = _mm256_sub_pd(f1, f0), d2 = _mm256_sub_pd(f2, f0);
        dx = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(d1, y20), _mm256_mul_pd(d2, y10)), inv);
        dy = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(d2, x10), _mm256_mul_pd(d1, x20)), inv);
        at = _mm256_add_pd(_mm256_add_pd(f0, _mm256_mul_pd(dx, hx)), _mm256_mul_pd(dy, hy));
    }
};

// toFixedPair for four values; exact is the same in double.
inline bool toFixedQuad(__m256d v, double lo, double hi, __m256i& out, __m256d& exact) {
    const __m256d bound = _mm256_set1_pd(1e9);
    v = _mm256_min_pd(bound, _mm256_max_pd(_mm256_sub_pd(_mm256_setzero_pd(), bound), v)); // NaN stays NaN
    if (_mm256_movemask_pd(_mm256_cmp_pd(v, v, _CMP_UNORD_Q))) return false;
    v = _mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(kFixOne)), _mm256_set1_pd(0.5));
    v = _mm256_min_pd(_mm256_set1_pd(hi), _mm256_max_pd(_mm256_set1_pd(lo), v));
    // The floor at once (the pair form rounds and steps back, the same
    // value); a whole number under 2^51 is its bits above 1.5 2^52.
    exact = _mm256_floor_pd(v);
    const __m256d magic = _mm256_set1_pd(6755399441055744.0); // 1.5 2^52
    out = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(exact, magic)), _mm256_castpd_si256(magic));
    return true;
}

// fixedPair for four planes, stored to f[0] to f[3] (and in double to
// exact[0] to exact[3]: at, dx, dy).
inline bool fixedQuad(__m256d at, __m256d dx, __m256d dy, int ox, int oy, FixedPlane* const (&f)[4],
                      double (&exactAt)[4], double (&exactDx)[4], double (&exactDy)[4]) {
    constexpr double kMostStep = double(int64_t(1) << 40), kAny = 2e15;
    const __m256d base = _mm256_add_pd(_mm256_add_pd(at, _mm256_mul_pd(dx, _mm256_set1_pd(double(ox)))),
                                       _mm256_mul_pd(dy, _mm256_set1_pd(double(oy))));
    __m256i v, x, y;
    __m256d vd, xd, yd;
    if (!toFixedQuad(base, -kAny, kAny, v, vd) || !toFixedQuad(dx, -kMostStep, kMostStep, x, xd) ||
        !toFixedQuad(dy, -kMostStep, kMostStep, y, yd))
        return false;
    _mm256_store_pd(exactAt, vd), _mm256_store_pd(exactDx, xd), _mm256_store_pd(exactDy, yd);
    // Each plane's at and dx side by side, then its dy.
    static_assert(sizeof(FixedPlane) == 24 && offsetof(FixedPlane, dy) == 16);
    const __m256i even = _mm256_unpacklo_epi64(v, x),
                  odd = _mm256_unpackhi_epi64(v, x); // planes 0, 2 and 1, 3
    const __m128i yLow = _mm256_castsi256_si128(y), yHigh = _mm256_extracti128_si256(y, 1);
    const auto put = [](FixedPlane* to, __m128i atDx, __m128i dy, bool high) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&to->at), atDx);
        if (high)
            _mm_storeh_pd(reinterpret_cast<double*>(&to->dy), _mm_castsi128_pd(dy));
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&to->dy), dy);
    };
    put(f[0], _mm256_castsi256_si128(even), yLow, false);
    put(f[1], _mm256_castsi256_si128(odd), yLow, true);
    put(f[2], _mm256_extracti128_si256(even, 1), yHigh, false);
    put(f[3], _mm256_extracti128_si256(odd, 1), yHigh, true);
    return true;
}
#endif

bool g_smallPath = true; // off in tests that compare the two paths

// Drawing is the only writer of its counters (hosts read them): no locked add.
inline void bump(std::atomic<uint64_t>& c, uint64_t by) {
    c.store(c.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

} // namespace

void setSmallTrianglePath(bool on) {
    g_smallPath = on;
#ifndef GLIDE3_WIDE
    wide::setSmallTrianglePath(on);
#endif
}

void drawTriangle(const void* a, const void* b, const void* c) {
#ifndef GLIDE3_WIDE
    if (g_wideKernels) return wide::drawTriangle(a, b, c);
#endif
    State& s = drawingState();
    Counters& n = counters();
    bump(n.trianglesSubmitted, 1);
    const Pipe* pipe = currentPipe(s);
    Vtx v[3];
    const bool texture = pipe && pipe->units > 0, w = pipe && pipe->needW;
    if (!pipe || !a || !b || !c || !readVertex(s.layout, a, v[0], texture, w) ||
        !readVertex(s.layout, b, v[1], texture, w) || !readVertex(s.layout, c, v[2], texture, w)) {
        bump(n.trianglesCulled, 1);
        return;
    }
    int64_t area = (v[1].fx - v[0].fx) * (v[2].fy - v[0].fy) - (v[1].fy - v[0].fy) * (v[2].fx - v[0].fx);
    if (area == 0 || (s.cull == kCullNegative && area < 0) || (s.cull == kCullPositive && area > 0)) {
        bump(n.trianglesCulled, 1);
        return;
    }
    const Pipe& p = *pipe;
    // Counter-clockwise from here on: the vertices taken in that order.
    const Vtx* o[3] = {&v[0], &v[1], &v[2]};
    if (area < 0) std::swap(o[1], o[2]), area = -area;

    Triangle t;
    const int64_t minX = std::min({o[0]->fx, o[1]->fx, o[2]->fx}),
                  maxX = std::max({o[0]->fx, o[1]->fx, o[2]->fx});
    const int64_t minY = std::min({o[0]->fy, o[1]->fy, o[2]->fy}),
                  maxY = std::max({o[0]->fy, o[1]->fy, o[2]->fy});
    // (Floors and ceilings of sixteenths by shifts, which floor.)
    static_assert(kSub == 16);
    t.x0 = int(std::max<int64_t>(-((kSub / 2 - minX) >> 4), s.clipMinX));
    t.x1 = int(std::min<int64_t>((maxX - kSub / 2) >> 4, s.clipMaxX - 1));
    t.y0 = int(std::max<int64_t>(-((kSub / 2 - minY) >> 4), s.clipMinY));
    t.y1 = int(std::min<int64_t>((maxY - kSub / 2) >> 4, s.clipMaxY - 1));
    bump(n.trianglesDrawn, 1);
    if (t.x0 > t.x1 || t.y0 > t.y1) return;
    // A triangle under kSmallSide pixels each way takes the small path with
    // its edges worked out in 32 bits from its vertices (they stay under
    // 2^23 across its tiles); others have them in 64 bits, and take it
    // where setUpSmall finds them small enough once clipped.
    const bool compact =
        g_smallPath && maxX - minX < kSmallSide * kSub && maxY - minY < kSmallSide * kSub && p.stride >= 8;
#ifdef __AVX2__
    // The vertices' 28.4 positions, which fit 32 bits (kMaxCoord).
    const __m128i vx = _mm_setr_epi32(int32_t(o[0]->fx), int32_t(o[1]->fx), int32_t(o[2]->fx), 0),
                  vy = _mm_setr_epi32(int32_t(o[0]->fy), int32_t(o[1]->fy), int32_t(o[2]->fy), 0);
#endif
    if (compact) {
        const int32_t sx = t.x0 * kSub + kSub / 2, sy = t.y0 * kSub + kSub / 2;
#ifdef __AVX2__
        // The three edges in lanes.
        const __m128i dx = _mm_sub_epi32(_mm_shuffle_epi32(vx, _MM_SHUFFLE(3, 0, 2, 1)), vx),
                      dy = _mm_sub_epi32(_mm_shuffle_epi32(vy, _MM_SHUFFLE(3, 0, 2, 1)), vy);
        const __m128i topLeft = _mm_or_si128(_mm_cmplt_epi32(dy, _mm_setzero_si128()),
                                             _mm_and_si128(_mm_cmpeq_epi32(dy, _mm_setzero_si128()),
                                                           _mm_cmpgt_epi32(dx, _mm_setzero_si128())));
        const __m128i e = _mm_sub_epi32(_mm_mullo_epi32(dx, _mm_sub_epi32(_mm_set1_epi32(sy), vy)),
                                        _mm_mullo_epi32(dy, _mm_sub_epi32(_mm_set1_epi32(sx), vx)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.e0),
                         _mm_sub_epi32(_mm_sub_epi32(e, _mm_set1_epi32(1)), topLeft));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.ex),
                         _mm_slli_epi32(_mm_sub_epi32(_mm_setzero_si128(), dy), 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t.ey), _mm_slli_epi32(dx, 4));
#else
        for (int i = 0; i < 3; ++i) {
            const Vtx& p0 = *o[i];
            const Vtx& p1 = *o[(i + 1) % 3];
            const int32_t x0 = int32_t(p0.fx), y0 = int32_t(p0.fy);
            const int32_t dx = int32_t(p1.fx) - x0, dy = int32_t(p1.fy) - y0;
            const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
            // ea (sx - x0) + eb (sy - y0), less one off a top or left edge:
            // the 64-bit form's value at (x0, y0), exactly.
            t.e0[i] = -dy * (sx - x0) + dx * (sy - y0) - (topLeft ? 0 : 1);
            t.ex[i] = -dy * kSub, t.ey[i] = dx * kSub;
        }
#endif
    } else {
        for (int i = 0; i < 3; ++i) {
            const Vtx& p0 = *o[i];
            const Vtx& p1 = *o[(i + 1) % 3];
            const int64_t dx = p1.fx - p0.fx, dy = p1.fy - p0.fy;
            t.ea[i] = -dy;
            t.eb[i] = dx;
            // Pixels on a top or left edge belong to the triangle, others not.
            const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
            t.ec[i] = -(t.ea[i] * p0.fx + t.eb[i] * p0.fy) - (topLeft ? 0 : 1);
        }
    }
    const Vtx& top =
        *o[(o[1]->fy < o[0]->fy || (o[1]->fy == o[0]->fy && o[1]->fx < o[0]->fx))
               ? ((o[2]->fy < o[1]->fy || (o[2]->fy == o[1]->fy && o[2]->fx < o[1]->fx)) ? 2 : 1)
               : ((o[2]->fy < o[0]->fy || (o[2]->fy == o[0]->fy && o[2]->fx < o[0]->fx)) ? 2 : 0)];
    t.ox = int(top.fx >> 4), t.oy = int(top.fy >> 4);

    double x[3], y[3];
#ifdef __AVX2__
    {
        alignas(32) double xs[4], ys[4];
        _mm256_store_pd(xs, _mm256_mul_pd(_mm256_cvtepi32_pd(vx), _mm256_set1_pd(1.0 / kSub)));
        _mm256_store_pd(ys, _mm256_mul_pd(_mm256_cvtepi32_pd(vy), _mm256_set1_pd(1.0 / kSub)));
        for (int i = 0; i < 3; ++i) x[i] = xs[i], y[i] = ys[i];
    }
#else
    for (int i = 0; i < 3; ++i) x[i] = double(o[i]->fx) / kSub, y[i] = double(o[i]->fy) / kSub;
#endif
    const double area2 = double(area) / (kSub * kSub), inv = 1.0 / area2;
    const int colours = p.needAlpha ? 4 : 3;
    // One colour at all three vertices (flat shading): flat planes at once,
    // the values planeOf and fixedOf would come to.
    const __m128 c0 = _mm_loadu_ps(o[0]->c);
    const bool oneColour = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(c0, _mm_loadu_ps(o[1]->c)),
                                                      _mm_cmpeq_ps(c0, _mm_loadu_ps(o[2]->c)))) == 15;
    const bool wantZ = p.depthMode == kDepthZ;
    const PlaneShape shape(x, y, inv);
    // Colours and z in pairs: red with green, then blue with alpha or z.
    bool paired = false;
    t.c[3] = FixedPlane{}, t.zf = FixedPlane{};
#ifdef __AVX2__
    // Four at once: red, green, blue, and alpha or z.
    const PlaneShape4 shape4(x, y, inv);
    if (!oneColour) {
        const bool alpha = colours == 4;
        const auto lanes = [&](const Vtx& v) {
            const __m128 c = _mm_loadu_ps(v.c);
            return _mm256_cvtps_pd(alpha ? c : _mm_blend_ps(c, _mm_set1_ps(v.z), 8));
        };
        __m256d at, dx, dy;
        shape4.planes(lanes(*o[0]), lanes(*o[1]), lanes(*o[2]), at, dx, dy);
        FixedPlane unused;
        paired = fixedQuad(at, dx, dy, t.ox, t.oy,
                           {&t.c[0], &t.c[1], &t.c[2], alpha ? &t.c[3] : (wantZ ? &t.zf : &unused)}, t.laneAt,
                           t.laneDx, t.laneDy);
        t.lanesExact = paired && !alpha;
        if (paired && alpha && wantZ)
            t.zf = fixedOf(planeOf(o[0]->z, o[1]->z, o[2]->z, x, y, inv), t.ox, t.oy);
    }
#else
    if (!oneColour) {
        __m128d at, dx, dy;
        shape.planes(_mm_setr_pd(o[0]->c[0], o[0]->c[1]), _mm_setr_pd(o[1]->c[0], o[1]->c[1]),
                     _mm_setr_pd(o[2]->c[0], o[2]->c[1]), at, dx, dy);
        paired = fixedPair(at, dx, dy, t.ox, t.oy, t.c[0], t.c[1]);
        if (paired) {
            const bool alpha = colours == 4;
            const auto second = [&](const Vtx& v) { return alpha ? double(v.c[3]) : double(v.z); };
            shape.planes(_mm_setr_pd(o[0]->c[2], second(*o[0])), _mm_setr_pd(o[1]->c[2], second(*o[1])),
                         _mm_setr_pd(o[2]->c[2], second(*o[2])), at, dx, dy);
            FixedPlane b, other;
            paired = fixedPair(at, dx, dy, t.ox, t.oy, b, other);
            if (paired) {
                t.c[2] = b;
                if (alpha)
                    t.c[3] = other;
                else if (wantZ)
                    t.zf = other;
                if (alpha && wantZ) t.zf = fixedOf(planeOf(o[0]->z, o[1]->z, o[2]->z, x, y, inv), t.ox, t.oy);
            }
        }
    }
#endif
    if (!paired) {
        for (int i = 0; i < colours; ++i)
            t.c[i] = oneColour ? FixedPlane{toFixed(double(o[0]->c[i])), 0, 0}
                               : fixedOf(planeOf(o[0]->c[i], o[1]->c[i], o[2]->c[i], x, y, inv), t.ox, t.oy);
        for (int i = colours; i < 4; ++i) t.c[i] = FixedPlane{};
        t.zf = wantZ ? fixedOf(planeOf(o[0]->z, o[1]->z, o[2]->z, x, y, inv), t.ox, t.oy) : FixedPlane{};
    }
#ifdef __AVX2__
    if (p.needW && p.units == 1) { // 1/w, s and t at once
        const auto lanes = [](const Vtx& v) { return _mm256_setr_pd(v.q, v.s[0], v.t[0], 0.0); };
        __m256d at, dx, dy;
        shape4.planes(lanes(*o[0]), lanes(*o[1]), lanes(*o[2]), at, dx, dy);
        alignas(32) double a[4], b[4], c[4];
        _mm256_store_pd(a, at), _mm256_store_pd(b, dx), _mm256_store_pd(c, dy);
        t.oow = Plane{a[0], b[0], c[0]}, t.s[0] = Plane{a[1], b[1], c[1]}, t.t[0] = Plane{a[2], b[2], c[2]};
    } else
#endif
    {
        t.oow = p.needW ? planeOf(o[0]->q, o[1]->q, o[2]->q, x, y, inv) : Plane{};
        for (int u = 0; u < p.units; ++u) { // s and t as a pair
            __m128d at, dx, dy;
            shape.planes(_mm_setr_pd(o[0]->s[u], o[0]->t[u]), _mm_setr_pd(o[1]->s[u], o[1]->t[u]),
                         _mm_setr_pd(o[2]->s[u], o[2]->t[u]), at, dx, dy);
            t.s[u] = Plane{_mm_cvtsd_f64(at), _mm_cvtsd_f64(dx), _mm_cvtsd_f64(dy)};
            t.t[u] = Plane{_mm_cvtsd_f64(_mm_unpackhi_pd(at, at)), _mm_cvtsd_f64(_mm_unpackhi_pd(dx, dx)),
                           _mm_cvtsd_f64(_mm_unpackhi_pd(dy, dy))};
        }
    }

    const bool small = compact || (g_smallPath && setUpSmall(t, p.stride));
    const RowFn rows = small ? p.tiles : p.rows;
    if (deferring()) { // drawn by the workers, counted when drawn
        auto* q = new (deferRows(rows, t.y0, t.y1 + 1)) Queued;
        q->t = t;
        q->job = Job{&q->t, &p};
        commitRows();
        pipeCache().queuedWith[pipeCache().current] = deferredCount();
        return;
    }
    const Job job{&t, &p};
    bump(n.pixelsWritten, runRows(rows, &job, t.y0, t.y1 + 1));
}

// Points, lines and clears are drawn by the baseline build alone.
#ifndef GLIDE3_WIDE
namespace {
// One pixel through the pipeline, for points and lines: the level of
// detail is the bias alone.
uint64_t shadeOne(const Pipe& p, int x, int y, const float col[4], float z, float q, const float* sv,
                  const float* tv) {
    Chunk ch;
    ch.n = 1, ch.x = x, ch.y = y;
    for (int k = 0; k < 4; ++k) ch.c[k][0] = clamp255(int(std::lrint(col[k])));
    const float w = q > 0.0f ? float(1.0 / double(q)) : -1.0f;
    ch.w[0] = w;
    ch.depth[0] = p.depthMode == kDepthZ ? int(std::clamp(std::lrint(z), 0L, 0xFFFFL))
                                         : (p.depthMode == kDepthW ? wDepthOf(w) : 0);
    for (int u = 0; u < p.units; ++u)
        ch.s[u][0] = sv[u] * std::max(w, 0.0f), ch.t[u][0] = tv[u] * std::max(w, 0.0f);
    return shadeChunk(p, ch);
}
} // namespace

namespace {
// A point waiting in the workers' queue.
struct QueuedPoint {
    const Pipe* p;
    int x, y;
    float c[4], z, q, s[kMaxTmus], t[kMaxTmus];
};
static_assert(sizeof(QueuedPoint) <= kDeferredBytes);

uint64_t pointRow(const void* ctx, int, int) {
    const QueuedPoint& d = *static_cast<const QueuedPoint*>(ctx);
    return shadeOne(*d.p, d.x, d.y, d.c, d.z, d.q, d.s, d.t) ? 1 : 0;
}
} // namespace

void drawPoint(const void* a) {
    State& s = drawingState();
    Vtx v;
    const Pipe* p = nullptr;
    if (!a || !readVertex(s.layout, a, v) || !(p = currentPipe(s))) return;
    const int64_t x = floorDiv(v.fx, kSub), y = floorDiv(v.fy, kSub);
    if (x < s.clipMinX || x >= s.clipMaxX || y < s.clipMinY || y >= s.clipMaxY) return;
    if (deferring()) {
        auto* d = new (deferRows(pointRow, int(y), int(y) + 1))
            QueuedPoint{p, int(x), int(y), {}, v.z, v.q, {}, {}};
        std::copy_n(v.c, 4, d->c);
        std::copy_n(v.s, kMaxTmus, d->s);
        std::copy_n(v.t, kMaxTmus, d->t);
        commitRows();
        pipeCache().queuedWith[pipeCache().current] = deferredCount();
        return;
    }
    if (shadeOne(*p, int(x), int(y), v.c, v.z, v.q, v.s, v.t)) bump(counters().pixelsWritten, 1);
}

// One pixel wide, stepping along the major axis; the driver draws its lines
// as triangles, this serves other callers.
void drawLine(const void* a, const void* b) {
    finishDrawing(); // drawn here and now, over what was queued
    State& s = drawingState();
    Vtx v0, v1;
    const Pipe* p = nullptr;
    if (!a || !b || !readVertex(s.layout, a, v0) || !readVertex(s.layout, b, v1) || !(p = currentPipe(s)))
        return;
    const int64_t x0 = floorDiv(v0.fx, kSub), y0 = floorDiv(v0.fy, kSub);
    const int64_t x1 = floorDiv(v1.fx, kSub), y1 = floorDiv(v1.fy, kSub);
    const int64_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    uint64_t written = 0;
    for (int64_t i = 0; i <= steps; ++i) {
        const float f = steps ? float(double(i) / double(steps)) : 0.0f;
        const int64_t x = x0 + (steps ? floorDiv(2 * (x1 - x0) * i + steps, 2 * steps) : 0);
        const int64_t y = y0 + (steps ? floorDiv(2 * (y1 - y0) * i + steps, 2 * steps) : 0);
        if (x < s.clipMinX || x >= s.clipMaxX || y < s.clipMinY || y >= s.clipMaxY) continue;
        float col[4], sv[kMaxTmus], tv[kMaxTmus];
        for (int k = 0; k < 4; ++k) col[k] = v0.c[k] + (v1.c[k] - v0.c[k]) * f;
        for (int u = 0; u < kMaxTmus; ++u)
            sv[u] = v0.s[u] + (v1.s[u] - v0.s[u]) * f, tv[u] = v0.t[u] + (v1.t[u] - v0.t[u]) * f;
        written +=
            shadeOne(*p, int(x), int(y), col, v0.z + (v1.z - v0.z) * f, v0.q + (v1.q - v0.q) * f, sv, tv);
    }
    bump(counters().pixelsWritten, written);
}

namespace {
struct ClearJob {
    uint16_t* colour; // null: colour kept
    uint16_t* depth;  // null: depth kept
    uint16_t c, d;
    int stride, x0, x1;
};
uint64_t clearRows(const void* ctx, int y0, int y1) {
    const ClearJob& j = *static_cast<const ClearJob*>(ctx);
    for (int y = y0; y < y1; ++y) {
        const size_t at = size_t(y) * size_t(j.stride) + size_t(j.x0);
        if (j.colour) std::fill_n(j.colour + at, j.x1 - j.x0, j.c);
        if (j.depth) std::fill_n(j.depth + at, j.x1 - j.x0, j.d);
    }
    return 0;
}
} // namespace

void clearBuffers(uint32_t colour, uint32_t alpha, uint32_t depth) {
    (void)alpha; // no alpha buffer: the auxiliary buffer holds depth
    State& s = state();
    if (!s.open) return;
    const int x0 = s.clipMinX, x1 = s.clipMaxX, y0 = s.clipMinY, y1 = s.clipMaxY;
    if (x0 >= x1 || y0 >= y1) return;
    ClearJob j{nullptr, nullptr, 0, 0, s.width, x0, x1};
    if (s.rgbMask && (j.colour = colourBuffer(s.renderBuffer)) != nullptr) {
        j.c = uint16_t((((colour >> 19) & 31) << 11) | (((colour >> 10) & 63) << 5) | ((colour >> 3) & 31));
        if (s.renderBuffer == kBufferFront) s.frontDirty = true;
    }
    if (s.aux && s.depthMask) {
        j.depth = s.depth.data();
        j.d = uint16_t(std::min<uint32_t>(depth, 0xFFFF));
    }
    if (!j.colour && !j.depth) return;
    if (deferring()) {
        new (deferRows(clearRows, y0, y1)) ClearJob(j);
        commitRows();
        return;
    }
    runRows(clearRows, &j, y0, y1);
}

void setWideKernels(bool on) {
    g_wideKernels = on && __builtin_cpu_supports("avx2");
}
#else
} // namespace wide
#endif

} // namespace plat::glide3
