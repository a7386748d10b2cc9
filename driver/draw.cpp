// Primitive drawing: the host's screen-space vertices converted to the
// board's vertex layout, triangles culled here by the sign of their area
// (the board's own culling stays off), lines drawn as two triangles so that
// they can have any width, sprites as screen-aligned quads.
#include "driver/drv.h"

#include <cmath>
#include <utility>

namespace {

// The board's vertex, as the window open lays it out.
struct GVERTEX {
    float x, y, z, q;
    uint32_t argb, argb2; // the second colour is carried, not declared
    float s0, t0, s1, t1;
};
static_assert(sizeof(GVERTEX) == 40, "board vertex layout");

using TRIROUTINE = void (*)(const GVERTEX* a, const GVERTEX* b, const GVERTEX* c);

void plaintriangle(const GVERTEX* a, const GVERTEX* b, const GVERTEX* c) {
    DRV_GR(grDrawTriangle, a, b, c);
}

void aatriangle(const GVERTEX* a, const GVERTEX* b, const GVERTEX* c) {
    DRV_GR(grAADrawTriangle, a, b, c, 1, 1, 1);
}

// Half of a quad: the edge (c, a) is the quad's diagonal and stays sharp.
void aaquadhalf(const GVERTEX* a, const GVERTEX* b, const GVERTEX* c) {
    DRV_GR(grAADrawTriangle, a, b, c, 1, 1, 0);
}

TRIROUTINE triangle = plaintriangle;
TRIROUTINE quadhalf = plaintriangle;

// Powers of two applied to a float's exponent.
inline float scaled(float f, uint32_t exponent) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    bits += exponent;
    std::memcpy(&f, &bits, 4);
    return f;
}
constexpr uint32_t kTimes65536 = 0x08000000u;
constexpr uint32_t kTimes256 = 0x04000000u;

// Reads the host's vertex: 32 bytes, and the second pair only where the
// host has said its vertices carry one.
inline void convert(const VORTELVERTEX* in, GVERTEX& out, bool second) {
    VORTELVERTEX v;
    std::memcpy(&v, in, second ? VORTELVERTEX_SIZE2 : VORTELVERTEX_SIZE);
    out.x = v.x;
    out.y = v.y;
    out.z = scaled(v.z, kTimes65536);
    out.q = v.rhw;
    out.argb = v.colour;
    out.argb2 = v.colour2;
    const float w256 = scaled(v.rhw, kTimes256);
    out.s0 = v.u * w256;
    out.t0 = v.v * w256;
    if (second) {
        out.s1 = v.u2 * w256;
        out.t1 = v.v2 * w256;
    } else {
        out.s1 = out.t1 = 0.0f;
    }
}

inline bool second() {
    return DRV_state.secondcoords != 0;
}

inline const VORTELVERTEX* at(const VORTELVERTEX* base, uint32_t index) {
    return reinterpret_cast<const VORTELVERTEX*>(reinterpret_cast<const uint8_t*>(base) +
                                                 size_t(index) * size_t(int64_t(DRV_state.stride)));
}

// Whether the triangle survives the cull state: the area's sign bit is
// compared with the cull word (1 culls nothing).
inline bool visible(const GVERTEX& p0, const GVERTEX& p1, const GVERTEX& p2) {
    const uint32_t cull = DRV_state.cull;
    if (cull == 1) return true;
    const float area = (p2.y - p0.y) * (p1.x - p0.x) - (p1.y - p0.y) * (p2.x - p0.x);
    uint32_t bits;
    std::memcpy(&bits, &area, 4);
    return (bits & 0x80000000u) != cull;
}

// Flat shading (shade mode 0): a primitive takes its first vertex's colour
// throughout.
inline bool flat() {
    return DRV_state.shade == 0;
}

inline void tri(const GVERTEX& a, const GVERTEX& b, const GVERTEX& c) {
    if (!visible(a, b, c)) return;
    if (flat() && (b.argb != a.argb || c.argb != a.argb)) {
        GVERTEX fb = b, fc = c;
        fb.argb = fc.argb = a.argb;
        triangle(&a, &fb, &fc);
        return;
    }
    triangle(&a, &b, &c);
}

inline void quad(const GVERTEX& a, const GVERTEX& b, const GVERTEX& c, const GVERTEX& d) {
    if (!visible(a, b, c)) return;
    if (flat() && (b.argb != a.argb || c.argb != a.argb || d.argb != a.argb)) {
        GVERTEX fb = b, fc = c, fd = d;
        fb.argb = fc.argb = fd.argb = a.argb;
        quadhalf(&a, &fb, &fc);
        quadhalf(&fc, &fd, &a);
        return;
    }
    quadhalf(&a, &b, &c);
    quadhalf(&c, &d, &a);
}

void wideline(GVERTEX a, GVERTEX b) {
    const float h = DRV_state.halfwidth;
    GVERTEX c[4];
    if (std::fabs(b.x - a.x) < std::fabs(b.y - a.y)) {
        if (b.y < a.y) std::swap(a, b);
        c[0] = a, c[1] = a, c[2] = b, c[3] = b;
        c[0].x = a.x - h + 0.5f;
        c[1].x = a.x + h + 0.5f;
        c[2].x = b.x + h + 0.5f;
        c[3].x = b.x - h + 0.5f;
    } else {
        if (b.x < a.x) std::swap(a, b);
        c[0] = a, c[1] = a, c[2] = b, c[3] = b;
        c[0].y = a.y + h + 0.5f;
        c[1].y = a.y - h + 0.5f;
        c[2].y = b.y - h + 0.5f;
        c[3].y = b.y + h + 0.5f;
    }
    quadhalf(&c[0], &c[1], &c[2]);
    quadhalf(&c[2], &c[3], &c[0]);
}

void line(const VORTELVERTEX* a, const VORTELVERTEX* b, bool sec) {
    GVERTEX ga, gb;
    convert(a, ga, sec);
    convert(b, gb, sec);
    if (flat()) gb.argb = ga.argb;
    wideline(ga, gb);
}

void point(const VORTELVERTEX* a, bool sec) {
    GVERTEX g;
    convert(a, g, sec);
    DRV_GR(grDrawPoint, &g);
}

// A screen-aligned quad on corners a and b; the two new corners take the
// other corner's x or y and u or v, everything else from b.
void sprite(const VORTELVERTEX* a, const VORTELVERTEX* b, bool sec) {
    GVERTEX g[4];
    convert(a, g[0], sec);
    convert(b, g[2], sec);
    VORTELVERTEX va, vb;
    std::memcpy(&va, a, sec ? VORTELVERTEX_SIZE2 : VORTELVERTEX_SIZE);
    std::memcpy(&vb, b, sec ? VORTELVERTEX_SIZE2 : VORTELVERTEX_SIZE);
    VORTELVERTEX c1 = vb, c3 = vb;
    c1.y = va.y, c1.v = va.v;
    c3.x = va.x, c3.u = va.u;
    convert(&c1, g[1], sec);
    convert(&c3, g[3], sec);
    quad(g[0], g[1], g[2], g[3]);
}

// Strip triangle k keeps the winding of the first: (k, k+1, k+2) for even
// k, (k, k+2, k+1) for odd k. Three converted vertices rotate.
template <class VertexOf>
void strip(int32_t count, VertexOf vertex, bool sec) {
    GVERTEX g[3];
    convert(vertex(0), g[0], sec);
    convert(vertex(1), g[1], sec);
    for (int32_t k = 0; k < count; ++k) {
        GVERTEX& a = g[k % 3];
        GVERTEX& b = g[(k + 1) % 3];
        GVERTEX& c = g[(k + 2) % 3];
        convert(vertex(uint32_t(k) + 2), c, sec);
        if (k & 1)
            tri(a, c, b);
        else
            tri(a, b, c);
    }
}

template <class VertexOf>
void fan(int32_t count, VertexOf vertex, bool sec) {
    GVERTEX g[3];
    convert(vertex(0), g[0], sec);
    convert(vertex(1), g[1], sec);
    for (int32_t k = 0; k < count; ++k) {
        GVERTEX& b = g[1 + (k & 1)];
        GVERTEX& c = g[1 + ((k + 1) & 1)];
        convert(vertex(uint32_t(k) + 2), c, sec);
        tri(g[0], b, c);
    }
}

// The packed forms step 32 bytes whatever the stride, so a vertex there has
// no room for a second pair of coordinates.
inline const VORTELVERTEX* packed(const VORTELVERTEX* base, uint32_t i) {
    return reinterpret_cast<const VORTELVERTEX*>(reinterpret_cast<const uint8_t*>(base) +
                                                 size_t(i) * VORTELVERTEX_SIZE);
}

} // namespace

void DRV_selectprimitives() {
    const bool aa = DRV_state.aa != 0;
    triangle = aa ? aatriangle : plaintriangle;
    quadhalf = aa ? aaquadhalf : plaintriangle;
}

intptr_t VORTEL_drawtri(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c) {
    if (!a || !b || !c) return 0;
    const bool sec = second();
    GVERTEX g[3];
    convert(a, g[0], sec);
    convert(b, g[1], sec);
    convert(c, g[2], sec);
    tri(g[0], g[1], g[2]);
    return 1;
}

intptr_t VORTEL_drawquad(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c, VORTELVERTEX* d) {
    if (!a || !b || !c || !d) return 0;
    const bool sec = second();
    GVERTEX g[4];
    convert(a, g[0], sec);
    convert(b, g[1], sec);
    convert(c, g[2], sec);
    convert(d, g[3], sec);
    quad(g[0], g[1], g[2], g[3]);
    return 1;
}

intptr_t VORTEL_drawtrimesh(int32_t count, VORTELVERTEX* base, const uint32_t* indices) {
    if (count <= 0 || !base || !indices) return 0;
    const bool sec = second();
    for (int32_t i = 0; i < count; ++i, indices += 3) {
        GVERTEX g[3];
        for (int k = 0; k < 3; ++k) convert(at(base, indices[k]), g[k], sec);
        tri(g[0], g[1], g[2]);
    }
    return count;
}

intptr_t VORTEL_drawquadmesh(int32_t count, VORTELVERTEX* base, const uint32_t* indices) {
    if (count <= 0 || !base || !indices) return 0;
    const bool sec = second();
    for (int32_t i = 0; i < count; ++i, indices += 4) {
        GVERTEX g[4];
        for (int k = 0; k < 4; ++k) convert(at(base, indices[k]), g[k], sec);
        quad(g[0], g[1], g[2], g[3]);
    }
    return count;
}

intptr_t VORTEL_drawtristrip(int32_t count, VORTELVERTEX* base, const uint32_t* indices) {
    if (count <= 0 || !base || !indices) return 0;
    strip(
        count, [&](uint32_t k) { return at(base, indices[k]); }, second());
    return count;
}

intptr_t VORTEL_drawtrifan(int32_t count, VORTELVERTEX* base, const uint32_t* indices) {
    if (count <= 0 || !base || !indices) return 0;
    fan(
        count, [&](uint32_t k) { return at(base, indices[k]); }, second());
    return count;
}

intptr_t VORTEL_drawline(VORTELVERTEX* a, VORTELVERTEX* b) {
    if (!a || !b) return 0;
    line(a, b, second());
    return 1;
}

intptr_t VORTEL_drawlinemesh(int32_t count, VORTELVERTEX* base, const uint32_t* indices) {
    if (count <= 0 || !base || !indices) return 0;
    const bool sec = second();
    for (int32_t i = 0; i < count; ++i, indices += 2) line(at(base, indices[0]), at(base, indices[1]), sec);
    return count;
}

intptr_t VORTEL_drawlinestrip(int32_t count, VORTELVERTEX* base, const uint32_t* indices) {
    if (count <= 0 || !base || !indices) return 0;
    const bool sec = second();
    for (int32_t i = 0; i < count; ++i) line(at(base, indices[i]), at(base, indices[i + 1]), sec);
    return count;
}

intptr_t VORTEL_drawpoint(VORTELVERTEX* a) {
    if (!a) return 0;
    point(a, second());
    return 1;
}

intptr_t VORTEL_drawpointmesh(int32_t count, VORTELVERTEX* base, const uint32_t* indices) {
    if (count <= 0 || !base || !indices) return 0;
    const bool sec = second();
    for (int32_t i = 0; i < count; ++i) point(at(base, indices[i]), sec);
    return count;
}

intptr_t VORTEL_drawsprite(VORTELVERTEX* a, VORTELVERTEX* c) {
    if (!a || !c) return 0;
    sprite(a, c, second());
    return 1;
}

intptr_t VORTEL_drawspritemesh(int32_t count, VORTELVERTEX* base, const uint32_t* indices) {
    if (count <= 0 || !base || !indices) return 0;
    const bool sec = second();
    for (int32_t i = 0; i < count; ++i, indices += 2) sprite(at(base, indices[0]), at(base, indices[1]), sec);
    return count;
}

// Exactly count triangles from count + 2 packed vertices.
intptr_t VORTEL_drawtristrip_packed(int32_t count, VORTELVERTEX* vertices) {
    if (count <= 0 || !vertices) return 0;
    strip(
        count, [&](uint32_t k) { return packed(vertices, k); }, false);
    return count;
}

intptr_t VORTEL_drawtrifan_packed(int32_t count, VORTELVERTEX* vertices) {
    if (count <= 0 || !vertices) return 0;
    fan(
        count, [&](uint32_t k) { return packed(vertices, k); }, false);
    return count;
}

intptr_t VORTEL_drawlinestrip_packed(int32_t count, VORTELVERTEX* vertices) {
    if (count <= 0 || !vertices) return 0;
    for (int32_t k = 0; k < count; ++k)
        line(packed(vertices, uint32_t(k)), packed(vertices, uint32_t(k) + 1), false);
    return count;
}

intptr_t VORTEL_drawpointstrip_packed(int32_t count, VORTELVERTEX* vertices) {
    if (count <= 0 || !vertices) return 0;
    for (int32_t k = 0; k < count; ++k) point(packed(vertices, uint32_t(k)), false);
    return count;
}
