// The vertex transform stage. Every kernel is one portable implementation in
// single precision; the kernel and post-pass tables keep the numbering that
// the flag word selects, so a variant means the same work on every machine.
#include "gfx/xform/xform.h"

#include "gfx/clip/clip.h"
#include "sys/math/math.h"

#include <cstring>

// Transforms arrays of vertices by an optional matrix and translation, optionally projects them to
// the screen, and can then compute outcodes and copy vertices into repeat slots. The setters leave
// borrowed pointers and strides in one shared stage, and XFORM_transform reduces the caller's
// flags to what that stage can supply, then runs one kernel and at most one post-pass. The choice
// is cached between calls. Projection values live in the same stage and must be set before
// projecting if the defaults do not suit. The state is global and unlocked, so calls must not
// overlap.
uint8_t XFORM_outcodeand = 255;
uint8_t XFORM_outcodeor = 0;

namespace {

// 640 x 480, horizontal half-angle 45 degrees, vertical sine 0.6 / cosine 0.8.
constexpr XFORMPROJECTION defaultprojection = {
    .x0 = 0.0f,
    .y0 = 0.0f,
    .width = 640,
    .height = 480,
    .xscale = 319.5f,
    .yscale = 319.5f,
    .xcentre = 319.5f,
    .ycentre = 239.5f,
    .right = 639.4999f,
    .bottom = 479.4999f,
    .tana = 1.0f,
    .tanb = 0.75f,
    .nearz = 1.0001f,
    .farz = 25000.0f,
    .rnear = 0.9999f,
    .rfar = 0.00004f,
    .rdepth = 0.00004f,
    .changed = 1,
};

// The arrays belong to the caller and are read during each transform, so they must stay alive
// until replaced or reset. Strides are in bytes; the defaults are three packed floats in and 32
// bytes out.
struct Stage {
    const float* translation = nullptr;
    const float* matrix = nullptr;
    uint8_t* outcodes = nullptr;
    int instride = 12;
    int outstride = 32;
    const int32_t* repeatcounts = nullptr;
    // Slots lie outstride bytes apart, so the buffer needs room for the sum of the repeat counts
    // times that stride.
    uint8_t* repeatbuffer = nullptr;
    uint8_t* repeatoutcodes = nullptr;
    const uint32_t* indices = nullptr;
    float* viewbuffer = nullptr;
    XFORMPROJECTION projection = defaultprojection;
};
Stage stage;

// The cached variant: the flags it was worked out for, what they reduced to,
// and the chosen kernel and post-pass.
using Kernel = void (*)(int count, const uint8_t* in, uint8_t* out);
using PostPass = void (*)(int count, uint8_t* out);
struct Variant {
    bool valid = false;
    uint32_t flags = 0;
    uint32_t reduced = 0;
    Kernel kernel = nullptr;
    PostPass postpass = nullptr;
};
Variant cached;

// Makes the next transform reduce its flags again, which is needed when something the cached
// variant depends on has been taken away.
void forget() {
    cached.valid = false;
}

inline void load3(const uint8_t* p, float v[3]) {
    std::memcpy(v, p, 12);
}

// One kernel for each combination of the five low flag bits; the template
// arguments are those bits.
template <bool Indexed, bool Matrix, bool Translate, bool Project, bool View>
void kernel(int count, const uint8_t* in, uint8_t* out) {
    const int instride = stage.instride, outstride = stage.outstride;
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float t[3] = {0, 0, 0};
    if constexpr (Matrix) std::memcpy(m, stage.matrix, sizeof m);
    if constexpr (Translate) std::memcpy(t, stage.translation, sizeof t);
    XFORMPROJECTION p{};
    if constexpr (Project) {
        // A private copy for the loop. Clearing the flag in the stage records that a projecting
        // kernel has used these values; setvalues raises it again.
        p = stage.projection;
        stage.projection.changed = 0;
    }
    float* view = stage.viewbuffer;
    for (int n = 0; n < count; ++n) {
        // Input, output and view buffer share this index, so an indexed run writes each vertex at
        // its own place and leaves unlisted ones alone.
        size_t i = Indexed ? stage.indices[n] : size_t(n);
        float v[3];
        // Copied out bytewise, so the stride need not keep the floats aligned.
        load3(in + i * size_t(instride), v);
        float X, Y, Z;
        if constexpr (Matrix) {
            // The point is a row vector: m[0] to m[2] say where the x axis goes. The translation
            // is added after the matrix and is zero when not asked for.
            X = v[0] * m[0] + v[1] * m[3] + v[2] * m[6] + t[0];
            Y = v[0] * m[1] + v[1] * m[4] + v[2] * m[7] + t[1];
            Z = v[0] * m[2] + v[1] * m[5] + v[2] * m[8] + t[2];
        } else {
            X = v[0] + t[0];
            Y = v[1] + t[1];
            Z = v[2] + t[2];
        }
        uint8_t* o = out + i * size_t(outstride);
        if constexpr (Project) {
            if constexpr (View) {
                float w[3] = {X, Y, Z};
                // View points are packed three floats apart whatever the output stride, and hold
                // the position before projection.
                std::memcpy(view + 3 * i, w, sizeof w);
            }
            // A point on the eye plane (either zero) gets one fixed rhw in
            // every variant instead of an infinity.
            float rhw = Z == 0.0f ? XFORM_ZERORHW : 1.0f / Z;
            float r[4];
            // With the default projection, point (1, 1, 2) has rhw 0.5 and lands at x = 319.5 +
            // 159.75 = 479.25 and y = 239.5 - 159.75 = 79.75; y is subtracted because screen rows
            // grow downwards.
            r[0] = p.xcentre + p.xscale * (X * rhw);
            r[1] = p.ycentre - p.yscale * (Y * rhw);
            // Depth is linear in Z, 0 at the near plane and 1 at the far plane, and is not clamped
            // outside them.
            r[2] = (Z - p.nearz) * p.rdepth;
            r[3] = rhw;
            std::memcpy(o, r, sizeof r);
        } else {
            float r[3] = {X, Y, Z};
            std::memcpy(o, r, sizeof r);
        }
    }
}

// The kernel table by flags AND 31. Entries 0 and 1 write nothing; 16-23
// repeat 0-7, the view buffer meaning nothing without projection.
#define XK(f) kernel<((f)&1) != 0, ((f)&2) != 0, ((f)&4) != 0, ((f)&8) != 0, ((f)&0x18) == 0x18>
constexpr Kernel kernels[32] = {
    nullptr, nullptr, XK(2),  XK(3),  XK(4),  XK(5),   XK(6),   XK(7),  XK(8),  XK(9),  XK(10),
    XK(11),  XK(12),  XK(13), XK(14), XK(15), nullptr, nullptr, XK(2),  XK(3),  XK(4),  XK(5),
    XK(6),   XK(7),   XK(24), XK(25), XK(26), XK(27),  XK(28),  XK(29), XK(30), XK(31),
};
#undef XK

// Reads four floats. After a kernel without projection only three of them are new, and the fourth
// is whatever the output vertex already held.
inline uint8_t codeat(const uint8_t* vertex) {
    float v[4];
    std::memcpy(v, vertex, sizeof v);
    return RENDER_outcodexyzw(v);
}

void outcodes(int count, uint8_t* out) {
    // Starting values that the first code replaces. Codes 1 and 3 give AND 1, a bit all vertices
    // share, and OR 3; an OR of 0 means no vertex has a bit set.
    uint8_t a = 255, o = 0;
    for (int n = 0; n < count; ++n) {
        uint8_t c = codeat(out + size_t(n) * size_t(stage.outstride));
        stage.outcodes[n] = c;
        a &= c, o |= c;
    }
    XFORM_outcodeand = a, XFORM_outcodeor = o;
}

void outcodesindexed(int count, uint8_t* out) {
    uint8_t a = 255, o = 0;
    for (int n = 0; n < count; ++n) {
        size_t i = stage.indices[n];
        uint8_t c = codeat(out + i * size_t(stage.outstride));
        // Stored by vertex number, not by list position, so codes of unlisted vertices keep their
        // old values.
        stage.outcodes[i] = c;
        a &= c, o |= c;
    }
    XFORM_outcodeand = a, XFORM_outcodeor = o;
}

void repeats(int count, uint8_t* out) {
    uint8_t* slot = stage.repeatbuffer;
    const size_t stride = size_t(stage.outstride);
    for (int n = 0; n < count; ++n) {
        const uint8_t* v = out + size_t(n) * stride;
        // Copies the 16 bytes of x, y, z and rhw and leaves the rest of each slot alone. Counts of
        // 0 or less make no copy; memmove allows a slot to overlap its source.
        for (int32_t k = stage.repeatcounts[n]; k > 0; --k, slot += stride) std::memmove(slot, v, 16);
    }
}

void outcodesrepeats(int count, uint8_t* out) {
    uint8_t* slot = stage.repeatbuffer;
    uint8_t* slotcode = stage.repeatoutcodes;
    const size_t stride = size_t(stage.outstride);
    uint8_t a = 255, o = 0;
    for (int n = 0; n < count; ++n) {
        const uint8_t* v = out + size_t(n) * stride;
        uint8_t c = codeat(v);
        stage.outcodes[n] = c;
        a &= c, o |= c;
        for (int32_t k = stage.repeatcounts[n]; k > 0; --k, slot += stride) {
            std::memmove(slot, v, 16);
            *slotcode++ = c;
        }
    }
    XFORM_outcodeand = a, XFORM_outcodeor = o;
}

// The post-pass table by (bit 15 or bit 0) + 2 x bit 16 + 4 x bit 17.
constexpr PostPass postpasses[8] = {nullptr, nullptr, outcodes,        outcodesindexed,
                                    repeats, nullptr, outcodesrepeats, nullptr};

// Drops each flag whose data is missing, so the kernels and post-passes need no null tests of
// their own. Outcodes are settled before repeats, because repeat codes are required only when
// outcodes remain.
uint32_t reduce(uint32_t flags) {
    if (!stage.translation) flags &= ~XFORM_TRANSLATE;
    if (!stage.matrix) flags &= ~XFORM_MATRIX;
    if (!stage.outcodes) flags &= ~XFORM_OUTCODES;
    // The default is written back to the stage, where the kernels read it.
    if (stage.instride == 0) stage.instride = 12;
    if (stage.outstride == 0) stage.outstride = 32;
    if (!stage.repeatcounts || !stage.repeatbuffer ||
        ((flags & XFORM_OUTCODES) && (flags & XFORM_REPEATS) && !stage.repeatoutcodes) ||
        (flags & XFORM_INDEXED))
        flags &= ~XFORM_REPEATS;
    // The outcode pass may walk the index list too; without a list neither can.
    if (!stage.indices) flags &= ~(XFORM_INDEXED | XFORM_CODESINDEXED);
    // Nowhere to keep view-space points: the flag is refused.
    if (!stage.viewbuffer) flags &= ~XFORM_VIEWBUFFER;
    return flags;
}

} // namespace

// As in the other setters, the old value is returned so that a caller can put it back. Only null,
// or a zero stride, drops the cached variant: it may rely on the pointer being there, while one
// non-null pointer can replace another freely.
const float* XFORM_settranslation(const float* translation) {
    const float* old = stage.translation;
    stage.translation = translation;
    if (!translation) forget();
    return old;
}

const float* XFORM_setmatrix(const float* matrix) {
    const float* old = stage.matrix;
    stage.matrix = matrix;
    if (!matrix) forget();
    return old;
}

uint8_t* XFORM_setoutcodes(uint8_t* codes) {
    uint8_t* old = stage.outcodes;
    stage.outcodes = codes;
    if (!codes) forget();
    return old;
}

int XFORM_setinstride(int bytes) {
    int old = stage.instride;
    stage.instride = bytes;
    if (!bytes) forget();
    return old;
}

int XFORM_setoutstride(int bytes) {
    int old = stage.outstride;
    stage.outstride = bytes;
    if (!bytes) forget();
    return old;
}

const int32_t* XFORM_setrepeatcounts(const int32_t* counts) {
    const int32_t* old = stage.repeatcounts;
    stage.repeatcounts = counts;
    if (!counts) forget();
    return old;
}

void* XFORM_setrepeatbuffer(void* buffer) {
    void* old = stage.repeatbuffer;
    stage.repeatbuffer = static_cast<uint8_t*>(buffer);
    if (!buffer) forget();
    return old;
}

uint8_t* XFORM_setrepeatoutcodes(uint8_t* codes) {
    uint8_t* old = stage.repeatoutcodes;
    stage.repeatoutcodes = codes;
    if (!codes) forget();
    return old;
}

const uint32_t* XFORM_setindices(const uint32_t* indices) {
    const uint32_t* old = stage.indices;
    stage.indices = indices;
    if (!indices) forget();
    return old;
}

float* XFORM_setviewbuffer(float* points) {
    float* old = stage.viewbuffer;
    stage.viewbuffer = points;
    if (!points) forget();
    return old;
}

uint32_t XFORM_transform(uint32_t flags, int count, const void* input, void* output) {
    if (!cached.valid || cached.flags != flags) {
        uint32_t reduced = reduce(flags);
        cached.valid = true;
        // The key is the reduced set, not the request. A request that lost a flag therefore misses
        // the cache next time and is reduced again, which picks up a pointer set in the meantime.
        cached.flags = reduced;
        cached.reduced = reduced;
        cached.kernel = kernels[reduced & 31];
        cached.postpass = nullptr;
        // Outcodes alone give index 2; with the indexed bit they give 3, the pass that walks the
        // list. Repeats add 4.
        if (reduced & (XFORM_OUTCODES | XFORM_REPEATS))
            cached.postpass = postpasses[((reduced >> 15) & 7) | (reduced & 1)];
    }
    // Comes after the cache update, so even an empty call settles the variant. Returning 0 here
    // leaves the outcode results of the last run in place.
    if (count < 1 || !input || !output) return 0;
    auto* out = static_cast<uint8_t*>(output);
    if (cached.kernel) cached.kernel(count, static_cast<const uint8_t*>(input), out);
    if (cached.postpass) cached.postpass(count, out);
    return cached.reduced;
}

// ---------------------------------------------------------------------------
// Projection.

namespace {

// Angles are half-angles in turns: a = 0.125 is 45 degrees, and with w = 640 gives xscale = 639 /
// 2 = 319.5. The near and far distances are divided by and must be non-zero and different.
void setvalues(int x0, int y0, int w, int h, float nearz, float farz, float a, float b) {
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    float sa, ca, sb, cb;
    MATH_sincos(a, &sa, &ca);
    MATH_sincos(b, &sb, &cb);
    XFORMPROJECTION& p = stage.projection;
    p.x0 = float(x0);
    p.y0 = float(y0);
    p.width = w;
    p.height = h;
    p.xscale = float(w - 1) * ca / (2.0f * sa);
    p.yscale = float(h - 1) * cb / (2.0f * sb);
    // Half a pixel less than the middle, as pixel centres lie on whole numbers: width 640 at x0 =
    // 0 gives 319.5.
    p.xcentre = float(w >> 1) + float(x0) - 0.5f;
    p.ycentre = float(h >> 1) + float(y0) - 0.5f;
    p.right = float(x0) + float(w) - 0.5001f;
    p.bottom = float(y0) + float(h) - 0.5001f;
    p.tana = sa / ca;
    p.tanb = sb / cb;
    p.nearz = nearz;
    p.farz = farz;
    p.rnear = 1.0f / nearz;
    p.rfar = 1.0f / farz;
    p.rdepth = 1.0f / (farz - nearz);
    p.changed = 1;
}

} // namespace

// For angles the caller has already kept clear of 0 and a quarter turn, where the sine or cosine
// used as a divisor vanishes.
void XFORM_setprojectionunclamped(int x0, int y0, int w, int h, float nearz, float farz, float a, float b) {
    RENDER_setviewport(float(x0), float(y0), float(w), float(h), 1.0f / nearz, 1.0f / farz);
    setvalues(x0, y0, w, h, nearz, farz, a, b);
}

void XFORM_setprojection(int x0, int y0, int w, int h, float nearz, float farz, float a, float b) {
    constexpr float lo = 0.0027777778f, hi = 0.24722223f; // 1 and 89 degrees
    RENDER_setviewport(float(x0), float(y0), float(w), float(h), 1.0f / nearz, 1.0f / farz);
    // Holding the angles in this range keeps the scales and tangents finite.
    a = a < lo ? lo : a > hi ? hi : a;
    b = b < lo ? lo : b > hi ? hi : b;
    setvalues(x0, y0, w, h, nearz, farz, a, b);
}

void XFORM_setfieldofview(int x0, int y0, int w, int h, float nearz, float farz, float a) {
    float s, c;
    MATH_sincos(a, &s, &c);
    // Derives the vertical half-angle from tan b = (h / w) tan a, so both axes keep about the same
    // scale. For 640 x 480 and 45 degrees the tangent is 0.75, about 36.9 degrees.
    float b = MATH_atan2f(float(h) * s, float(w) * c);
    XFORM_setprojection(x0, y0, w, h, nearz, farz, a, b);
}

const XFORMPROJECTION* XFORM_getprojection() {
    return &stage.projection;
}

// Runs the ordinary transform on one point, so it also replaces the cached variant and, when a
// code is asked for, the global outcode results. Null outputs are skipped.
void XFORM_projectpoint(const float point[3], float* x, float* y, float* z, float* rhw, uint8_t* code) {
    float scratch[4] = {0, 0, 0, 0};
    if (code) {
        uint8_t* old = XFORM_setoutcodes(code);
        XFORM_transform(XFORM_PROJECT | XFORM_OUTCODES, 1, point, scratch);
        // Puts the caller's own outcode array back, so that later transforms do not write through
        // this one-byte pointer.
        XFORM_setoutcodes(old);
    } else {
        XFORM_transform(XFORM_PROJECT, 1, point, scratch);
    }
    if (x) *x = scratch[0];
    if (y) *y = scratch[1];
    if (z) *z = scratch[2];
    if (rhw) *rhw = scratch[3];
}

// Gives the point on the plane Z = 1 that projects to this pixel. By default (479.25, 79.75) gives
// (0.5, 0.5, 1); multiplying by a depth of 2 gives back (1, 1, 2).
void XFORM_unproject(float sx, float sy, float out[3]) {
    const XFORMPROJECTION& p = stage.projection;
    out[0] = (sx - p.xcentre) / p.xscale;
    out[1] = (p.ycentre - sy) / p.yscale;
    out[2] = 1.0f;
}

// Drops the borrowed pointers and restores the default projection. The viewport last given to
// RENDER_setviewport is not changed here.
void XFORM_reset() {
    stage = Stage{};
    forget();
    XFORM_outcodeand = 255;
    XFORM_outcodeor = 0;
}
