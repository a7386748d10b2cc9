/*
 * Draws glows, lens flares and light beams as shaded triangle meshes in the current view.
 * GLOW_Measure projects a glow record and works out its radius, colour and lens strength;
 * GLOW_Draw calls it and draws only when the radius is above 0. BEAM_Draw keeps a cone in the
 * record's own space, places it by a matrix and shades it anew from how it lies on the screen.
 * NOISE_1D stands apart and fills its tables on the first call.
 */
#include "arena/glow/glow.h"

#include "arena/objects/arenarand.h"
#include "engine/math/projection.h"
#include "engine/plissen/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float PI = 3.14159265358979f;

struct FlareElement {
    float position, size;
    uint32_t colour;
};
constexpr FlareElement kFlare[8] = {{0.1f, 10, 0xFFFFFFA1}, {0.22f, 20, 0xFFD0D0FF}, {0.28f, 14, 0xFFFFFFA1},
                                    {0.44f, 40, 0xFFD0D0FF}, {0.65f, 6, 0xFFFFFFA1},  {0.8f, 27, 0xFFD0D0FF},
                                    {0.85f, 15, 0xFFD0D0FF}, {1.0f, 8, 0xFFFFFFA1}};

int g_drawn = 0;

uint32_t scale_rgb(uint32_t c, float f) {
    CColour k{c};
    k.ScaleRGB(std::clamp(f, 0.0f, 1.0f));
    return k.argb;
}

uint32_t with_alpha(uint32_t c, float a) {
    const uint32_t byte = uint32_t(std::clamp(a, 0.0f, 1.0f) * 255.0f);
    return (c & 0x00FFFFFF) | byte << 24;
}

const CView* view() {
    return gRenderStateDevice.m_pView;
}

// The view's projection scale for a glow: the focal scale, at the view's
// width against the 640 pixels the sizes are given for.
float view_scale(const CView& v) {
    return v.m_focalScale * v.m_vpWidth / 640.0f;
}

// A star of four triangles around the centre, turned by its place on the
// screen so that it twinkles as it moves; the outer points black.
void sprite(float x, float y, float depth, float radius, uint32_t colour) {
    if (radius <= 0) return;
    const float turn = (x + y) * 0.005f;
    CVector4 p[9];
    uint32_t c[9];
    p[0] = CVector4(x, y, depth, 1);
    c[0] = colour;
    for (int k = 0; k < 8; ++k) {
        // Long points on the four axes, short ones between them.
        const float r = k % 2 == 0 ? radius : radius * 0.35f;
        const float a = turn + float(k) * PI / 4;
        p[1 + k] = CVector4(x + r * std::cos(a), y + r * std::sin(a), depth, 1);
        c[1 + k] = 0xFF000000;
    }
    uint32_t idx[24];
    for (int k = 0; k < 8; ++k) idx[3 * k] = 0, idx[3 * k + 1] = uint32_t(1 + k), idx[3 * k + 2] = uint32_t(1 + (k + 1) % 8);
    gRenderStateDevice.DrawTriMesh(8, 9, idx, p, c, nullptr);
}

// The inner hexagon, at 80 percent of the radius, has one flat colour, and a rim of two triangles
// a side fades from it to black: 6 + 12 = 18 triangles.
void hexagon(float x, float y, float depth, float r, uint32_t colour) {
    const float s[6][2] = {{1, 0}, {0.5f, 0.866f}, {-0.5f, 0.866f}, {-1, 0}, {-0.5f, -0.866f}, {0.5f, -0.866f}};
    CVector4 p[13];
    uint32_t c[13];
    p[0] = CVector4(x, y, depth, 1), c[0] = colour;
    for (int k = 0; k < 6; ++k) {
        p[1 + k] = CVector4(x + 0.8f * r * s[k][0], y + 0.8f * r * s[k][1], depth, 1), c[1 + k] = colour;
        p[7 + k] = CVector4(x + r * s[k][0], y + r * s[k][1], depth, 1), c[7 + k] = 0xFF000000;
    }
    uint32_t idx[18 * 3];
    int n = 0;
    for (int k = 0; k < 6; ++k) {
        const uint32_t a = uint32_t(1 + k), b = uint32_t(1 + (k + 1) % 6), oa = a + 6, ob = b + 6;
        idx[n++] = 0, idx[n++] = a, idx[n++] = b;
        idx[n++] = a, idx[n++] = oa, idx[n++] = ob;
        idx[n++] = a, idx[n++] = ob, idx[n++] = b;
    }
    gRenderStateDevice.DrawTriMesh(18, 13, idx, p, c, nullptr);
}

// Smooth step: 0, 0.5 and 1 map to themselves, with no slope at either end, so the edge of a
// glow's cone shows no kink.
float ease(float u) {
    u = std::clamp(u, 0.0f, 1.0f);
    return 3 * u * u - 2 * u * u * u;
}

} // namespace

GlowSprite GLOW_Measure(const GlowRecord& g, float extraSize) {
    GlowSprite s;
    const CView* v = view();
    if (!v) return s;
    CVector4 at;
    v->TransformPoints(&g.position, &at, nullptr, 1);
    if (v->m_near > at.z) return s;
    const float left = v->m_vpX, top = v->m_vpY, right = v->m_vpX + v->m_vpWidth, bottom = v->m_vpY + v->m_vpHeight;
    // The distance to the nearest view edge, negative outside. extraSize keeps a glow alive past
    // the edge, and it fades over the last 20 pixels: 5 outside with an extraSize of 10 gives u =
    // 5 and a fade of 0.25.
    const float m = std::min(std::min(at.x - left, right - at.x), std::min(at.y - top, bottom - at.y));
    const float u = m + extraSize;
    if (u < 0) return s;
    const float fade = u < 20 ? u / 20 : 1.0f;
    const float b = fade * g.intensity;
    s.x = at.x, s.y = at.y, s.depth = at.z + g.depthOffset;
    // At a focal scale of 1, a view 640 wide and a depth of 600 this equals the glow's size; twice
    // the depth halves it.
    const float scale = view_scale(*v) * 600.0f * g.size / at.z;
    if (g.flags & GLOW_FLAT) {
        s.radius = scale * b;
        s.colour = scale_rgb(g.colour, b);
        return s;
    }
    const CVector4 eye = v->GetPosition();
    CVector3 toEye(eye.x - g.position.x, eye.y - g.position.y, eye.z - g.position.z);
    CVector3 dir(g.direction.x, g.direction.y, g.direction.z);
    const float lt = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
    const float ld = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (lt <= 0 || ld <= 0) return s;
    const float cosC = (toEye.x * dir.x + toEye.y * dir.y + toEye.z * dir.z) / (lt * ld);
    const float c = std::acos(std::clamp(cosC, -1.0f, 1.0f));
    // Within PI / 16 of the light's direction the radius swells, up to seven times at angle 0 when
    // h is 1. The lens term has a wider limit, PI / 4.
    const float flare = c < PI / 16 ? 1 - c / (PI / 16) : 0.0f;
    const float lensBase = c < PI / 4 ? 1 - c / (PI / 4) : 0.0f;
    // The brightness dies away over a band of 0.7 radians. A half angle of 0.4 gives full strength
    // up to 0.25, half at 0.6 and nothing from 0.95.
    const float f = std::clamp(c - (g.coneHalfAngle * 1.5f - 0.35f), 0.0f, 0.7f);
    const float h = ease((0.7f - f) / 0.7f) * b;
    if (h <= 0) return s;
    s.radius = view_scale(*v) * 600.0f * (6 * flare + h) * g.size / at.z;
    s.colour = scale_rgb(g.colour, h);
    s.lens = (g.flags & GLOW_LENSFLARE) ? lensBase * lensBase : 0.0f;
    return s;
}

void GLOW_Draw(const GlowRecord* g, float extraSize) {
    if (!g) return;
    const GlowSprite s = GLOW_Measure(*g, extraSize);
    if (s.radius <= 0) return;
    ++g_drawn;
    gRenderStateDevice.Push(RSD_TRANSFORM, 2);
    sprite(s.x, s.y, s.depth, s.radius, s.colour);
    if (s.lens > 0) {
        const CView* v = view();
        // Twice the way to the view's centre, so position 0.5 is the centre and 1 the mirrored
        // point. In a view 640 wide starting at 0, a glow at x = 100 gives dx = 440, and the last
        // element lands at 540.
        const float dx = 2 * (v->m_vpX + v->m_vpWidth / 2 - s.x), dy = 2 * (v->m_vpY + v->m_vpHeight / 2 - s.y);
        // Bigger elements are fainter: size 10 gets 0.27 of the lens strength, size 40 only 0.07.
        for (const FlareElement& e : kFlare)
            hexagon(s.x + dx * e.position, s.y + dy * e.position, s.depth, e.size,
                    with_alpha(e.colour, (1 - (e.size + 100) / 150) * s.lens));
    }
    gRenderStateDevice.Pop(RSD_TRANSFORM);
}

void BEAM_Draw(BeamRecord* b) {
    const CView* v = view();
    if (!b || !v) return;
    const CVector3 dir(b->direction.x, b->direction.y, b->direction.z);
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (length <= 0) return;
    // The mesh depends only on the cone's angle and the direction's length, so a caller who
    // changes these must set rebuild; moving or turning the beam needs only the matrix. The first
    // 16 points all lie at the apex, so that each can have its own colour.
    if (b->rebuild) {
        const float r = std::tan(b->coneHalfAngle) * length;
        for (int k = 0; k < 16; ++k) {
            b->points[k] = CVector4(0, 0, 0, 1);
            b->points[16 + k] = CVector4(length, r * std::sin(float(k) * PI / 8), r * std::cos(float(k) * PI / 8), 1);
        }
        b->rebuild = 0;
    }
    // The local axis (1, 0, 0) turned onto the direction: an orthonormal
    // frame whose first axis is the direction.
    const CVector3 x(dir.x / length, dir.y / length, dir.z / length);
    // A beam close to vertical takes another helper axis, as the cross product with the y axis
    // would be almost zero there.
    CVector3 up = std::fabs(x.y) < 0.9f ? CVector3(0, 1, 0) : CVector3(1, 0, 0);
    CVector3 y(up.y * x.z - up.z * x.y, up.z * x.x - up.x * x.z, up.x * x.y - up.y * x.x);
    const float ly = std::sqrt(y.x * y.x + y.y * y.y + y.z * y.z);
    y = CVector3(y.x / ly, y.y / ly, y.z / ly);
    const CVector3 z(x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x);
    CMatrix4 m;
    m.m[0] = x.x, m.m[1] = x.y, m.m[2] = x.z;
    m.m[4] = y.x, m.m[5] = y.y, m.m[6] = y.z;
    m.m[8] = z.x, m.m[9] = z.y, m.m[10] = z.z;
    m.SetTranslation(b->position.x, b->position.y, b->position.z);
    CVector4 screen[33];
    v->TransformPoints(b->points, screen, &m, 32);
    const CVector4 far(length, 0, 0, 1);
    v->TransformPoints(&far, &screen[32], &m, 1);
    const CVector4& apex = screen[0];
    if (apex.z < v->m_near && screen[32].z < v->m_near) return;
    const float ax = screen[32].x - apex.x, ay = screen[32].y - apex.y;
    float angles[16], largest = 0;
    for (int k = 0; k < 16; ++k) {
        const float rx = screen[16 + k].x - apex.x, ry = screen[16 + k].y - apex.y;
        const float la = std::sqrt(ax * ax + ay * ay), lr = std::sqrt(rx * rx + ry * ry);
        angles[k] = la > 0 && lr > 0 ? std::acos(std::clamp((ax * rx + ay * ry) / (la * lr), -1.0f, 1.0f)) : 0.0f;
        largest = std::max(largest, angles[k]);
    }
    uint32_t colours[32];
    for (int k = 0; k < 16; ++k) {
        // The ray furthest from the axis on the screen gets 0 and one on the axis the most, so the
        // cone has soft sides. With a largest angle of 0.3, a ray at 0.1 gets 2/3 x 0.4 = 0.27 of
        // the intensity.
        const float f = largest > 0 ? (1 - angles[k] / largest) * b->intensity * 0.4f : 0.0f;
        colours[k] = scale_rgb(b->colour, f);
        colours[16 + k] = 0x00000000;
    }
    uint32_t idx[48];
    for (int k = 0; k < 16; ++k)
        idx[3 * k] = uint32_t(k), idx[3 * k + 1] = uint32_t(16 + k), idx[3 * k + 2] = uint32_t(16 + (k + 1) % 16);
    gRenderStateDevice.DrawTriMesh(16, 32, idx, b->points, colours, &m);
}

// Gradient noise: 0 at whole numbers, blended between the slopes on both sides, repeating after
// 256. The tables are filled once, with 511 calls of ARENA_Random.
float NOISE_1D(float x) {
    static int perm[256];
    static float grad[256];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 256; ++i) perm[i] = i, grad[i] = float(ARENA_Random(512) - 256) / 256.0f;
        for (int j = 0; j < 255; ++j) std::swap(perm[255 - j], perm[ARENA_Random(256)]);
        made = true;
    }
    const float fl = std::floor(x);
    // The double remainder keeps the index from going negative: x = -0.5 has the floor -1 and
    // gives 255.
    const int i = ((int(fl) % 256) + 256) % 256;
    const float f = x - fl;
    const float a = f * grad[perm[i]], b = (f - 1) * grad[perm[(i + 1) % 256]];
    return a + (b - a) * f * f * (3 - 2 * f);
}

int GLOW_DrawnCount() {
    return g_drawn;
}

void GLOW_ClearCount() {
    g_drawn = 0;
}
