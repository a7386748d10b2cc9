// Triangles, points and lines in window coordinates, and the pixel pipeline
// behind them: colour and alpha combine, alpha test, depth test, blending,
// dither and the colour mask, into 5-6-5 colour and 16-bit depth buffers.
//
// Edges are set up in 28.4 fixed point and every row's span is found exactly
// with integer arithmetic (top-left fill rule, samples at pixel centres).
// Interpolated values are taken from their plane at the first pixel of each
// row and stepped along the row, so a row's pixels do not depend on the rows
// drawn before it: the rows may be split into bands drawn on several cores
// with identical output.
#include "platform/glide3/state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::glide3 {
namespace {

constexpr int kSub = 16;             // sub-pixel steps per pixel
constexpr int kFrac = 20;            // fraction bits of interpolated colour and z
constexpr float kMaxCoord = 1 << 20; // farther than any window: the triangle is refused
constexpr double kFixOne = double(1 << kFrac);

struct Vtx {
    int64_t fx, fy; // 28.4
    float z, q;
    float c[4]; // r, g, b, a in 0..255
};

float readFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return std::isfinite(f) ? f : 0.0f;
}

bool readVertex(const Layout& l, const void* vp, Vtx& v) {
    const auto* p = static_cast<const uint8_t*>(vp);
    float x, y;
    std::memcpy(&x, p + l.xy, 4);
    std::memcpy(&y, p + l.xy + 4, 4);
    if (!(std::fabs(x) < kMaxCoord) || !(std::fabs(y) < kMaxCoord)) return false; // also NaN
    v.fx = std::lrint(double(x) * kSub);
    v.fy = std::lrint(double(y) * kSub);
    v.z = l.z >= 0 ? readFloat(p + l.z) : 0.0f;
    v.q = l.q >= 0 ? readFloat(p + l.q) : 1.0f;
    if (l.pargb >= 0) {
        uint32_t argb;
        std::memcpy(&argb, p + l.pargb, 4);
        v.c[0] = float((argb >> 16) & 0xFF);
        v.c[1] = float((argb >> 8) & 0xFF);
        v.c[2] = float(argb & 0xFF);
        v.c[3] = float(argb >> 24);
    } else {
        for (int i = 0; i < 3; ++i) v.c[i] = l.rgb >= 0 ? readFloat(p + l.rgb + 4 * i) : 255.0f;
        v.c[3] = l.a >= 0 ? readFloat(p + l.a) : 255.0f;
    }
    return true;
}

// ---- Pixel pipeline ----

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

inline bool compare(int func, int a, int b) {
    switch (func) {
    case kCmpNever:
        return false;
    case kCmpLess:
        return a < b;
    case kCmpEqual:
        return a == b;
    case kCmpLequal:
        return a <= b;
    case kCmpGreater:
        return a > b;
    case kCmpNotequal:
        return a != b;
    case kCmpGequal:
        return a >= b;
    default:
        return true;
    }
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
    bool blend = false;
    bool blendPerChannel = false; // a factor reads the other colour
    int srcFactor = kBlendOne, dstFactor = kBlendZero;
    int dither = kDitherOff;
    bool plainColour = true, plainAlpha = true; // combine passes the iterated value through
    Combine cc, ac;
    int constant[4] = {255, 255, 255, 255};
    int texel[4] = {255, 255, 255, 255}; // no texture unit output yet: opaque white
};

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
    p.depthBias = s.depthBias;
    p.alphaFunc = s.alphaTest;
    p.alphaRef = s.alphaRef;
    p.srcFactor = s.blendRgbSrc;
    p.dstFactor = s.blendRgbDst;
    p.blend = !(p.srcFactor == kBlendOne && p.dstFactor == kBlendZero);
    auto perChannel = [](int f) { return f == kBlendColour || f == kBlendOneMinusColour; };
    p.blendPerChannel = perChannel(p.srcFactor) || perChannel(p.dstFactor);
    p.dither = s.dither;
    p.cc = s.colourCombine;
    p.ac = s.alphaCombine;
    p.plainColour = p.cc.func == kFuncLocal && p.cc.local == kLocalIterated && !p.cc.invert;
    p.plainAlpha = p.ac.func == kFuncLocal && p.ac.local == kLocalIterated && !p.ac.invert;
    const uint32_t k = s.constantColour;
    p.constant[0] = int((k >> 16) & 0xFF);
    p.constant[1] = int((k >> 8) & 0xFF);
    p.constant[2] = int(k & 0xFF);
    p.constant[3] = int(k >> 24);
    if (s.renderBuffer == kBufferFront && p.writeColour) s.frontDirty = true;
    return true;
}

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

// Colour and alpha combine of an iterated colour c (r, g, b, a) in place.
inline void combine(const Pipe& p, int c[4]) {
    if (p.plainColour && p.plainAlpha) return;
    const int* iter = c;
    int out[4];
    const int* cl = p.cc.local == kLocalConstant ? p.constant : iter;
    const int* co =
        p.cc.other == kOtherTexture ? p.texel : (p.cc.other == kOtherConstant ? p.constant : iter);
    const int* al = p.ac.local == kLocalConstant ? p.constant : iter;
    const int* ao =
        p.ac.other == kOtherTexture ? p.texel : (p.ac.other == kOtherConstant ? p.constant : iter);
    const int localA = cl[3];
    if (p.plainColour) {
        out[0] = c[0], out[1] = c[1], out[2] = c[2];
    } else {
        for (int i = 0; i < 3; ++i) {
            const int f = factorOf(p.cc.factor, cl[i], localA, co[3], p.texel[3], p.texel[i]);
            const int v = combineOne(p.cc.func, f, cl[i], co[i], localA);
            out[i] = p.cc.invert ? 255 - v : v;
        }
    }
    if (p.plainAlpha) {
        out[3] = c[3];
    } else {
        const int f = factorOf(p.ac.factor, al[3], al[3], ao[3], p.texel[3], 0);
        const int v = combineOne(p.ac.func, f, al[3], ao[3], al[3]);
        out[3] = p.ac.invert ? 255 - v : v;
    }
    for (int i = 0; i < 4; ++i) c[i] = out[i];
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

// Depth value of a W-buffer: w = 1/oow in a 4.12 floating form, monotonic.
inline int wDepth(double oow) {
    if (!(oow > 0.0)) return 0xFFFF;
    const float w = float(1.0 / oow);
    if (!(w >= 1.0f)) return 0;
    uint32_t bits;
    std::memcpy(&bits, &w, 4);
    const int e = int((bits >> 23) & 0xFF) - 127;
    if (e > 15) return 0xFFFF;
    return (e << 12) | int((bits >> 11) & 0xFFF);
}

// Runs one pixel through the tests and writes it; depth is the compared value
// (z or w form, bias not yet added). Returns whether it was written.
// The template arguments fix the depth test and blending for the hot loop;
// kAny reads them from the pipe.
constexpr int kAny = -1;
template <int kDepthTest = kAny, int kBlend = kAny>
__attribute__((always_inline)) inline bool shadePixel(const Pipe& p, int x, int y, int c[4], int depth) {
    const bool depthTest = kDepthTest == kAny ? p.depthMode != kDepthOff : kDepthTest != 0;
    const bool blend = kBlend == kAny ? p.blend : kBlend != 0;
    const size_t at = size_t(y) * size_t(p.stride) + size_t(x);
    combine(p, c);
    if (p.alphaFunc != kCmpAlways && !compare(p.alphaFunc, c[3], p.alphaRef)) return false;
    if (depthTest) {
        int d = depth + p.depthBias;
        d = d < 0 ? 0 : (d > 0xFFFF ? 0xFFFF : d);
        if (!compare(p.depthFunc, d, p.depth[at])) return false;
        if (p.depthWrite) p.depth[at] = uint16_t(d);
    }
    if (!p.writeColour) return true;
    uint16_t* dst = p.colour + at;
    int r = c[0], g = c[1], b = c[2];
    if (blend) {
        const uint16_t d = *dst;
        const int dr = ((d >> 11) << 3) | (d >> 13);
        const int dg = (((d >> 5) & 63) << 2) | ((d >> 9) & 3);
        const int db = ((d & 31) << 3) | ((d >> 2) & 7);
        const int s[3] = {r, g, b}, dd[3] = {dr, dg, db};
        int o[3];
        if (p.blendPerChannel) {
            for (int i = 0; i < 3; ++i) {
                const int sf = blendFactor(p.srcFactor, true, s[i], c[3], dd[i]);
                const int df = blendFactor(p.dstFactor, false, s[i], c[3], dd[i]);
                o[i] = std::min(255, mulPos(s[i] * sf) + mulPos(dd[i] * df));
            }
        } else {
            const int sf = blendFactor(p.srcFactor, true, 0, c[3], 0);
            const int df = blendFactor(p.dstFactor, false, 0, c[3], 0);
            for (int i = 0; i < 3; ++i) o[i] = std::min(255, mulPos(s[i] * sf) + mulPos(dd[i] * df));
        }
        r = o[0], g = o[1], b = o[2];
    }
    int r5, g6, b5;
    if (p.dither == kDitherOff) {
        r5 = r >> 3, g6 = g >> 2, b5 = b >> 3;
    } else {
        const int t = p.dither == kDither2x2 ? kBayer2[y & 1][x & 1] : kBayer4[y & 3][x & 3];
        const DitherTables& dt = ditherTables();
        r5 = dt.to5[t][r], g6 = dt.to6[t][g], b5 = dt.to5[t][b];
    }
    *dst = uint16_t((r5 << 11) | (g6 << 5) | b5);
    return true;
}

int64_t floorDiv(int64_t a, int64_t b) { // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t ceilDiv(int64_t a, int64_t b) {
    return -floorDiv(-a, b);
}

int64_t toFixed(double v) {
    v = std::clamp(v, -1e9, 1e9);
    return int64_t(std::floor(v * kFixOne + 0.5));
}

// A linear function of the pixel position: value at pixel (x, y) centre is
// at + dx * x + dy * y.
struct Plane {
    double at = 0, dx = 0, dy = 0;
    double value(int x, int y) const { return at + dx * x + dy * y; }
};

struct Triangle {
    int64_t ea[3], eb[3], ec[3]; // edge i: ea * sx + eb * sy + ec, biased for the fill rule
    int x0, x1, y0, y1;          // pixel bounds, inclusive, inside the clip
    Plane colour[4], z, oow;
};

template <int kDepthMode, bool kBlend>
void rasteriseRowsT(const Triangle& t, const Pipe& p, int rowBegin, int rowEnd, uint64_t& written) {
    const int64_t stepC[4] = {toFixed(t.colour[0].dx), toFixed(t.colour[1].dx), toFixed(t.colour[2].dx),
                              toFixed(t.colour[3].dx)};
    const int64_t stepZ = toFixed(t.z.dx);
    constexpr bool wantZ = kDepthMode == kDepthZ, wantW = kDepthMode == kDepthW;
    for (int y = std::max(rowBegin, t.y0); y <= std::min(rowEnd - 1, t.y1); ++y) {
        const int64_t sy = int64_t(y) * kSub + kSub / 2;
        const int64_t sx = int64_t(t.x0) * kSub + kSub / 2;
        int64_t kmin = 0, kmax = t.x1 - t.x0;
        bool empty = false;
        for (int i = 0; i < 3 && !empty; ++i) {
            const int64_t e = t.ea[i] * sx + t.eb[i] * sy + t.ec[i];
            const int64_t step = t.ea[i] * kSub;
            if (step > 0)
                kmin = std::max(kmin, ceilDiv(-e, step));
            else if (step < 0)
                kmax = std::min(kmax, floorDiv(e, -step));
            else if (e < 0)
                empty = true;
        }
        if (empty || kmin > kmax) continue;
        const int xs = t.x0 + int(kmin), xe = t.x0 + int(kmax);
        int64_t c[4];
        for (int i = 0; i < 4; ++i) c[i] = toFixed(t.colour[i].value(xs, y));
        int64_t z = wantZ ? toFixed(t.z.value(xs, y)) : 0;
        double oow = t.oow.value(xs, y);
        for (int x = xs; x <= xe; ++x) {
            int px[4];
            for (int i = 0; i < 4; ++i) px[i] = clamp255(int(c[i] >> kFrac));
            int depth = 0;
            if constexpr (wantZ) {
                const int64_t zi = z >> kFrac;
                depth = zi < 0 ? 0 : (zi > 0xFFFF ? 0xFFFF : int(zi));
            } else if constexpr (wantW) {
                depth = wDepth(oow);
            }
            if (shadePixel<kDepthMode != kDepthOff, kBlend>(p, x, y, px, depth)) ++written;
            for (int i = 0; i < 4; ++i) c[i] += stepC[i];
            z += stepZ;
            oow += t.oow.dx;
        }
    }
}

void rasteriseRows(const Triangle& t, const Pipe& p, int rowBegin, int rowEnd, uint64_t& written) {
    switch (p.depthMode * 2 + (p.blend ? 1 : 0)) {
    case kDepthOff * 2:
        return rasteriseRowsT<kDepthOff, false>(t, p, rowBegin, rowEnd, written);
    case kDepthOff * 2 + 1:
        return rasteriseRowsT<kDepthOff, true>(t, p, rowBegin, rowEnd, written);
    case kDepthZ * 2:
        return rasteriseRowsT<kDepthZ, false>(t, p, rowBegin, rowEnd, written);
    case kDepthZ * 2 + 1:
        return rasteriseRowsT<kDepthZ, true>(t, p, rowBegin, rowEnd, written);
    case kDepthW * 2:
        return rasteriseRowsT<kDepthW, false>(t, p, rowBegin, rowEnd, written);
    default:
        return rasteriseRowsT<kDepthW, true>(t, p, rowBegin, rowEnd, written);
    }
}

Plane planeOf(const Vtx* v, const float Vtx::*field, int idx, double x[3], double y[3], double area) {
    auto val = [&](int k) { return idx >= 0 ? double(v[k].c[idx]) : double(v[k].*field); };
    const double f0 = val(0), f1 = val(1), f2 = val(2);
    Plane pl;
    pl.dx = ((f1 - f0) * (y[2] - y[0]) - (f2 - f0) * (y[1] - y[0])) / area;
    pl.dy = ((f2 - f0) * (x[1] - x[0]) - (f1 - f0) * (x[2] - x[0])) / area;
    pl.at = f0 + pl.dx * (0.5 - x[0]) + pl.dy * (0.5 - y[0]);
    return pl;
}

} // namespace

void drawTriangle(const void* a, const void* b, const void* c) {
    State& s = state();
    Counters& n = counters();
    n.trianglesSubmitted.fetch_add(1, std::memory_order_relaxed);
    Vtx v[3];
    if (!a || !b || !c || !readVertex(s.layout, a, v[0]) || !readVertex(s.layout, b, v[1]) ||
        !readVertex(s.layout, c, v[2])) {
        n.trianglesCulled.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    int64_t area = (v[1].fx - v[0].fx) * (v[2].fy - v[0].fy) - (v[1].fy - v[0].fy) * (v[2].fx - v[0].fx);
    if (area == 0 || (s.cull == kCullNegative && area < 0) || (s.cull == kCullPositive && area > 0)) {
        n.trianglesCulled.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Pipe p;
    if (!makePipe(s, p)) {
        n.trianglesCulled.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (area < 0) std::swap(v[1], v[2]), area = -area;

    Triangle t;
    for (int i = 0; i < 3; ++i) {
        const Vtx& p0 = v[i];
        const Vtx& p1 = v[(i + 1) % 3];
        const int64_t dx = p1.fx - p0.fx, dy = p1.fy - p0.fy;
        t.ea[i] = -dy;
        t.eb[i] = dx;
        // Pixels on a top or left edge belong to the triangle, others not.
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        t.ec[i] = -(t.ea[i] * p0.fx + t.eb[i] * p0.fy) - (topLeft ? 0 : 1);
    }
    const int64_t minX = std::min({v[0].fx, v[1].fx, v[2].fx}), maxX = std::max({v[0].fx, v[1].fx, v[2].fx});
    const int64_t minY = std::min({v[0].fy, v[1].fy, v[2].fy}), maxY = std::max({v[0].fy, v[1].fy, v[2].fy});
    t.x0 = int(std::max<int64_t>(ceilDiv(minX - kSub / 2, kSub), s.clipMinX));
    t.x1 = int(std::min<int64_t>(floorDiv(maxX - kSub / 2, kSub), s.clipMaxX - 1));
    t.y0 = int(std::max<int64_t>(ceilDiv(minY - kSub / 2, kSub), s.clipMinY));
    t.y1 = int(std::min<int64_t>(floorDiv(maxY - kSub / 2, kSub), s.clipMaxY - 1));
    n.trianglesDrawn.fetch_add(1, std::memory_order_relaxed);
    if (t.x0 > t.x1 || t.y0 > t.y1) return;

    double x[3], y[3];
    for (int i = 0; i < 3; ++i) x[i] = double(v[i].fx) / kSub, y[i] = double(v[i].fy) / kSub;
    const double area2 = double(area) / (kSub * kSub);
    for (int i = 0; i < 4; ++i) t.colour[i] = planeOf(v, &Vtx::z, i, x, y, area2);
    t.z = planeOf(v, &Vtx::z, -1, x, y, area2);
    t.oow = planeOf(v, &Vtx::q, -1, x, y, area2);

    uint64_t written = 0;
    rasteriseRows(t, p, t.y0, t.y1 + 1, written);
    n.pixelsWritten.fetch_add(written, std::memory_order_relaxed);
}

void drawPoint(const void* a) {
    State& s = state();
    Vtx v;
    Pipe p;
    if (!a || !readVertex(s.layout, a, v) || !makePipe(s, p)) return;
    const int64_t x = floorDiv(v.fx, kSub), y = floorDiv(v.fy, kSub);
    if (x < s.clipMinX || x >= s.clipMaxX || y < s.clipMinY || y >= s.clipMaxY) return;
    int c[4];
    for (int i = 0; i < 4; ++i) c[i] = clamp255(int(std::lrint(v.c[i])));
    int depth = 0;
    if (p.depthMode == kDepthZ)
        depth = int(std::clamp(std::lrint(v.z), 0L, 0xFFFFL));
    else if (p.depthMode == kDepthW)
        depth = wDepth(v.q);
    if (shadePixel(p, int(x), int(y), c, depth))
        counters().pixelsWritten.fetch_add(1, std::memory_order_relaxed);
}

// One pixel wide, stepping along the major axis; the driver draws its lines
// as triangles, this serves other callers.
void drawLine(const void* a, const void* b) {
    State& s = state();
    Vtx v0, v1;
    Pipe p;
    if (!a || !b || !readVertex(s.layout, a, v0) || !readVertex(s.layout, b, v1) || !makePipe(s, p)) return;
    const int64_t x0 = floorDiv(v0.fx, kSub), y0 = floorDiv(v0.fy, kSub);
    const int64_t x1 = floorDiv(v1.fx, kSub), y1 = floorDiv(v1.fy, kSub);
    const int64_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    uint64_t written = 0;
    for (int64_t i = 0; i <= steps; ++i) {
        const double f = steps ? double(i) / double(steps) : 0.0;
        const int64_t x = x0 + (steps ? floorDiv(2 * (x1 - x0) * i + steps, 2 * steps) : 0);
        const int64_t y = y0 + (steps ? floorDiv(2 * (y1 - y0) * i + steps, 2 * steps) : 0);
        if (x < s.clipMinX || x >= s.clipMaxX || y < s.clipMinY || y >= s.clipMaxY) continue;
        int c[4];
        for (int k = 0; k < 4; ++k) c[k] = clamp255(int(std::lrint(v0.c[k] + (v1.c[k] - v0.c[k]) * f)));
        int depth = 0;
        if (p.depthMode == kDepthZ)
            depth = int(std::clamp(std::lrint(v0.z + (v1.z - v0.z) * f), 0L, 0xFFFFL));
        else if (p.depthMode == kDepthW)
            depth = wDepth(v0.q + (v1.q - v0.q) * f);
        if (shadePixel(p, int(x), int(y), c, depth)) ++written;
    }
    counters().pixelsWritten.fetch_add(written, std::memory_order_relaxed);
}

void clearBuffers(uint32_t colour, uint32_t alpha, uint32_t depth) {
    (void)alpha; // no alpha buffer: the auxiliary buffer holds depth
    State& s = state();
    if (!s.open) return;
    const int x0 = s.clipMinX, x1 = s.clipMaxX, y0 = s.clipMinY, y1 = s.clipMaxY;
    if (x0 >= x1 || y0 >= y1) return;
    if (s.rgbMask) {
        if (uint16_t* buf = colourBuffer(s.renderBuffer)) {
            const uint16_t c =
                uint16_t((((colour >> 19) & 31) << 11) | (((colour >> 10) & 63) << 5) | ((colour >> 3) & 31));
            for (int y = y0; y < y1; ++y) std::fill_n(buf + size_t(y) * s.width + x0, x1 - x0, c);
            if (s.renderBuffer == kBufferFront) s.frontDirty = true;
        }
    }
    if (s.aux && s.depthMask) {
        const uint16_t d = uint16_t(std::min<uint32_t>(depth, 0xFFFF));
        for (int y = y0; y < y1; ++y) std::fill_n(s.depth.data() + size_t(y) * s.width + x0, x1 - x0, d);
    }
}

} // namespace plat::glide3
