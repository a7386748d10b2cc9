// Every entry point of the driver as a host binds it, and a first frame drawn
// through them. Header-only: the tests and the window host share it.
#pragma once
#include "gfx/vortel/vortel_iface.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace drvtest {

struct Entries {
    VORTEL_about_fn about = nullptr;
    VORTEL_void_fn init = nullptr, restore = nullptr, clearwindow = nullptr, pageflip = nullptr,
                   treset = nullptr, flushwindow = nullptr;
    VORTEL_setvideomode_fn setvideomode = nullptr;
    VORTEL_setstate_fn setstate = nullptr;
    VORTEL_getstate_fn getstate = nullptr;
    VORTEL_int_fn window = nullptr, sync = nullptr;
    VORTEL_clip_fn clip = nullptr;
    VORTEL_lockwindow_fn lockwindow = nullptr;
    VORTEL_unlockwindow_fn unlockwindow = nullptr;
    VORTEL_rect_fn readrect = nullptr, writerect = nullptr;
    VORTEL_talloc_fn talloc = nullptr;
    VORTEL_tupdate_fn tupdate = nullptr;
    VORTEL_tfree_fn tfree = nullptr;
    VORTEL_settexture_fn settexture = nullptr;
    VORTEL_drawtri_fn drawtri = nullptr;
    VORTEL_drawquad_fn drawquad = nullptr;
    VORTEL_drawline_fn drawline = nullptr;
    VORTEL_drawpoint_fn drawpoint = nullptr;
    VORTEL_drawsprite_fn drawsprite = nullptr;
    VORTEL_drawmesh_fn drawtrimesh = nullptr, drawquadmesh = nullptr, drawtristrip = nullptr,
                       drawtrifan = nullptr, drawlinemesh = nullptr, drawlinestrip = nullptr,
                       drawpointmesh = nullptr, drawspritemesh = nullptr;
    using packed_fn = intptr_t (*)(int32_t count, VORTELVERTEX* vertices);
    packed_fn tristrip8 = nullptr, trifan8 = nullptr, linestrip8 = nullptr, pointstrip8 = nullptr;

    // lookup(name) finds an export by its decorated name.
    template <class Lookup>
    bool bind(Lookup lookup) {
        int missing = 0;
        auto get = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(lookup(name));
            if (!slot) ++missing;
        };
        get(about, "_VORTEL_about@0");
        get(init, "_VORTEL_init@0");
        get(restore, "_VORTEL_restore@0");
        get(clearwindow, "_VORTEL_clearwindow@0");
        get(pageflip, "_VORTEL_pageflip@0");
        get(treset, "_VORTEL_treset@0");
        get(flushwindow, "_VORTEL_flushwindow@0");
        get(setvideomode, "_VORTEL_setvideomode@12");
        get(setstate, "_VORTEL_setstate@8");
        get(getstate, "_VORTEL_getstate@4");
        get(window, "_VORTEL_window@4");
        get(sync, "_VORTEL_sync@4");
        get(clip, "_VORTEL_clip@16");
        get(lockwindow, "_VORTEL_lockwindow@0");
        get(unlockwindow, "_VORTEL_unlockwindow@4");
        get(readrect, "_VORTEL_readrect@20");
        get(writerect, "_VORTEL_writerect@20");
        get(talloc, "_VORTEL_talloc@20");
        get(tupdate, "_VORTEL_tupdate@12");
        get(tfree, "_VORTEL_tfree@4");
        get(settexture, "_VORTEL_settexture@4");
        get(drawtri, "_VORTEL_drawtri@12");
        get(drawquad, "_VORTEL_drawquad@16");
        get(drawline, "_VORTEL_drawline@8");
        get(drawpoint, "_VORTEL_drawpoint@4");
        get(drawsprite, "_VORTEL_drawsprite@8");
        get(drawtrimesh, "_VORTEL_drawtrimesh@12");
        get(drawquadmesh, "_VORTEL_drawquadmesh@12");
        get(drawtristrip, "_VORTEL_drawtristrip@12");
        get(drawtrifan, "_VORTEL_drawtrifan@12");
        get(drawlinemesh, "_VORTEL_drawlinemesh@12");
        get(drawlinestrip, "_VORTEL_drawlinestrip@12");
        get(drawpointmesh, "_VORTEL_drawpointmesh@12");
        get(drawspritemesh, "_VORTEL_drawspritemesh@12");
        get(tristrip8, "_VORTEL_drawtristrip@8");
        get(trifan8, "_VORTEL_drawtrifan@8");
        get(linestrip8, "_VORTEL_drawlinestrip@8");
        get(pointstrip8, "_VORTEL_drawpointstrip@8");
        return missing == 0;
    }
};

// The host's vertex without a second texture stage: 32 bytes, as the mesh
// calls step through it.
struct Vertex32 {
    float x, y, z, rhw;
    uint32_t colour, colour2;
    float u, v;
};
static_assert(sizeof(Vertex32) == 32);

inline VORTELVERTEX* vp(Vertex32* v) {
    return reinterpret_cast<VORTELVERTEX*>(v);
}

inline Vertex32 v32(float x, float y, uint32_t colour, float z = 0.5f, float rhw = 1.0f, float u = 0,
                    float v = 0) {
    return Vertex32{x, y, z, rhw, colour, 0, u, v};
}

inline VORTELVERTEX vertex(float x, float y, uint32_t colour, float z = 0.5f, float rhw = 1.0f, float u = 0,
                           float v = 0) {
    VORTELVERTEX p{};
    p.x = x, p.y = y, p.z = z, p.rhw = rhw, p.colour = colour, p.u = u, p.v = v;
    return p;
}

// The first frame: a sky-to-ice background of two shaded triangles, a fan
// for a face-off circle, a strip for the boards, wide lines, sprites and
// points, then a page flip. `phase` moves the puck for an animated host.
inline void drawFirstFrame(const Entries& d, int width, int height, float phase = 0.0f) {
    const float w = float(width), h = float(height);
    d.setstate(3, int32_t(0xFF102040));
    d.clearwindow();
    d.setstate(2, 0); // the frame mixes windings
    VORTELVERTEX bg[4] = {vertex(0, 0, 0xFF203060), vertex(w, 0, 0xFF203060), vertex(w, h, 0xFFD0E0F0),
                          vertex(0, h, 0xFFD0E0F0)};
    d.drawquad(&bg[0], &bg[1], &bg[2], &bg[3]);

    // Face-off circle: a fan of 24 triangles around the centre spot.
    Vertex32 fan[26];
    uint32_t fanIdx[26];
    const float cx = w * 0.5f, cy = h * 0.55f, r = h * 0.2f;
    fan[0] = v32(cx, cy, 0xFFFFFFFF);
    for (int i = 0; i <= 24; ++i) {
        const float a = float(i) * 6.2831853f / 24.0f;
        fan[i + 1] = v32(cx + r * std::cos(a), cy + r * std::sin(a), 0xFF4080FF);
    }
    for (int i = 0; i < 26; ++i) fanIdx[i] = uint32_t(i);
    d.drawtrifan(24, vp(fan), fanIdx);

    // The boards: a strip along the bottom edge, shaded from red to yellow.
    Vertex32 strip[12];
    uint32_t stripIdx[12];
    for (int i = 0; i < 6; ++i) {
        const float x = w * float(i) / 5.0f;
        const uint32_t c = 0xFFFF0000 | (uint32_t(i * 50) << 8);
        strip[2 * i] = v32(x, h - 40, c);
        strip[2 * i + 1] = v32(x, h - 10, c);
    }
    for (int i = 0; i < 12; ++i) stripIdx[i] = uint32_t(i);
    d.drawtristrip(10, vp(strip), stripIdx);

    // Red and blue lines, five and three pixels wide.
    d.setstate(16, 5);
    VORTELVERTEX l0 = vertex(0, h * 0.55f, 0xFFE00000), l1 = vertex(w, h * 0.55f, 0xFFE00000);
    d.drawline(&l0, &l1);
    d.setstate(16, 3);
    VORTELVERTEX b0 = vertex(w * 0.3f, h * 0.2f, 0xFF0000E0), b1 = vertex(w * 0.3f, h - 45, 0xFF0000E0);
    VORTELVERTEX b2 = vertex(w * 0.7f, h * 0.2f, 0xFF0000E0), b3 = vertex(w * 0.7f, h - 45, 0xFF0000E0);
    d.drawline(&b0, &b1);
    d.drawline(&b2, &b3);
    d.setstate(16, 1);

    // The centre-ice badge: a texture whose black texels the chroma key
    // drops.
    d.treset();
    uint16_t badge[32 * 32];
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = float(x) - 15.5f, dy = float(y) - 15.5f, rr = dx * dx + dy * dy;
            badge[y * 32 + x] = rr < 36 ? 0xF800 : rr < 121 ? 0x0010 : rr < 225 ? 0xFFFF : 0x0000;
        }
    if (VORTELTEXTURE* t = d.talloc(32, 32, 4, 0, 0)) {
        d.tupdate(t, badge, nullptr);
        d.settexture(reinterpret_cast<intptr_t>(t));
        d.setstate(12, int32_t(0xFF000000));
        d.setstate(10, 1);
        const float s = r * 0.5f;
        VORTELVERTEX q[4] = {
            vertex(cx - s, cy - s, ~0u, 0.5f, 1, 0, 0), vertex(cx + s, cy - s, ~0u, 0.5f, 1, 1, 0),
            vertex(cx + s, cy + s, ~0u, 0.5f, 1, 1, 1), vertex(cx - s, cy + s, ~0u, 0.5f, 1, 0, 1)};
        d.drawquad(&q[0], &q[1], &q[2], &q[3]);
        d.setstate(10, 2);
        d.settexture(0);
    }

    // The puck and two goal sprites, half transparent.
    const float px = cx + r * 0.6f * std::cos(phase), py = cy + r * 0.6f * std::sin(phase);
    VORTELVERTEX p0 = vertex(px - 6, py - 4, 0xFF000000), p1 = vertex(px + 6, py + 4, 0xFF000000);
    d.drawsprite(&p0, &p1);
    VORTELVERTEX g0 = vertex(20, h * 0.45f, 0x80FF2020), g1 = vertex(50, h * 0.65f, 0x80FF2020);
    VORTELVERTEX g2 = vertex(w - 50, h * 0.45f, 0x80FF2020), g3 = vertex(w - 20, h * 0.65f, 0x80FF2020);
    d.drawsprite(&g0, &g1);
    d.drawsprite(&g2, &g3);

    // A row of points: the crowd's flashes.
    Vertex32 pts[32];
    for (int i = 0; i < 32; ++i) pts[i] = v32(w * (float(i) + 0.5f) / 32.0f, 8.0f + float(i % 3), 0xFFFFFF00);
    d.pointstrip8(32, vp(pts));
    d.setstate(2, 1);
    d.pageflip();
}

} // namespace drvtest
