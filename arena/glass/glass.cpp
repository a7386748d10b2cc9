/*
 * Holds the arena's glass as panes of quads, shades them from the camera, swings the corners near
 * a hit and draws the result. GLASS_Init loads the mesh and hooks GLASS_Update to the world's
 * callback and GLASS_Draw to the front boards' draw entry. GLASS_Hit gives a zone's corners
 * oscillators; GLASS_Update turns these into moved corners and changed alpha, which GLASS_Draw
 * reads. The state they share is the object g, where a zone refers to its pane by index, so the
 * pane list must keep its order after the build.
 */
#include "arena/glass/glass.h"

#include "arena/objects/osc.h"
#include "arena/objects/record.h"
#include "arena/render/debugout.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "engine/plissen/renderer.h"
#include "engine/world/world.h"
#include "match/net/rip.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/pack/pack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int CORNERS = 4 * GLASS_MAXQUADS;

// Quad q owns corners 4q to 4q + 3 in the corner arrays. The rest positions stay as loaded, and
// lighting and hit distances use them; only the drawn positions in now move.
struct Pane {
    std::string name;
    int quads = 0;
    CVector4 rest[CORNERS];
    CVector4 now[CORNERS];
    CVector3 normal[GLASS_MAXQUADS];
    uint32_t colour[CORNERS];
    int visible = 0;
};

// The first upper entries of corner and key belong together: a corner's index in the pane and its
// oscillator, -1 for none. A pane of -1 means the mesh has no pane of that name, and hits there do
// nothing. A start other than 0 marks the zone as busy.
struct Zone {
    int pane = -1;
    int upper = 0;
    int corner[GLASS_MAXUPPER];
    int key[GLASS_MAXUPPER];
    CVector3 point;
    float force = 0;
    int start = 0; // 0 still
};

struct Glass {
    bool ready = false;
    std::vector<Pane> panes;
    Zone zones[GLASS_ZONES];
    float light = 1.0f;
    int lastNow = 0;
    uint32_t quadIndex[CORNERS];
    CWorldDraw* draw = nullptr;
    CWorld* world = nullptr;
    CReplayChannel* channel = nullptr;
};
Glass g;

const char* const kZoneNames[GLASS_ZONES] = {"side0", "side1", "side2", "side3", "side4", "side5", "box", "bnch"};

bool same_name(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// Removes the oscillators before forgetting their keys and puts the corners back exactly at rest.
// The colours stay as they are until light() next runs.
void stop_zone(Zone& z) {
    if (z.pane < 0) return;
    Pane& p = g.panes[size_t(z.pane)];
    for (int i = 0; i < z.upper; ++i) {
        if (z.key[i] >= 0) OSC_Remove(z.key[i]);
        z.key[i] = -1;
        p.now[z.corner[i]] = p.rest[z.corner[i]];
    }
    z.start = 0;
}

void light() {
    const CVector3 c = gCameraPosition;
    // The grey rises with the camera from 160 at height 500 to 224 at 2500 and stays there above,
    // so there is no jump at the switch.
    const float grey = c.y > 2500 ? 224.0f : (c.y - 500) / 2000 * 64 + 160;
    const uint32_t level = uint32_t(std::clamp(grey * g.light, 0.0f, 255.0f));
    for (Pane& p : g.panes)
        for (int q = 0; q < p.quads; ++q) {
            const CVector4& a = p.rest[4 * q];
            CVector3 v(c.x - a.x, c.y - a.y, c.z - a.z);
            const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            const CVector3& n = p.normal[q];
            // The cosine between the view ray and the quad's normal, without its sign, so both
            // faces shade alike. Seen head-on (1) the alpha is 64, at 0.5 it is 136, edge-on (0)
            // it is 208. A camera right on the corner counts as head-on, which avoids a division
            // by zero.
            const float d = l > 0 ? std::fabs((v.x * n.x + v.y * n.y + v.z * n.z) / l) : 1.0f;
            const uint32_t alpha = uint32_t(std::clamp((1 - d) * 144 + 64, 0.0f, 255.0f));
            const uint32_t colour = alpha << 24 | level << 16 | level << 8 | level;
            for (int k = 0; k < 4; ++k) p.colour[4 * q + k] = colour;
        }
}

int after_front(void*) {
    GLASS_Draw();
    return 1;
}

int frame(void*) {
    GLASS_Update();
    return 1;
}

// Writes nothing while the glass is still. Otherwise the record holds 20 bytes a zone: the hit
// point, the force and the start time, with -1 for a still zone.
void record_glass() {
    if (!g.channel) return;
    bool any = false;
    for (const Zone& z : g.zones) any = any || z.start != 0;
    if (!any) return;
    uint8_t rec[GLASS_ZONES * 20];
    for (int i = 0; i < GLASS_ZONES; ++i) {
        const Zone& z = g.zones[i];
        uint8_t* r = rec + 20 * i;
        REC_PutFloat(r, z.point.x), REC_PutFloat(r + 4, z.point.y), REC_PutFloat(r + 8, z.point.z), REC_PutFloat(r + 12, z.force);
        REC_Put32(r + 16, uint32_t(z.start != 0 ? z.start : -1));
    }
    g.channel->Write(rec, sizeof rec, 0);
}

// Rebuilds the shakes from the recorded hits. The stop comes first because GLASS_Hit ignores a
// zone that already shakes. The recorded start time goes along, so a swing is picked up where it
// stood and not begun anew, and the zone is found again from the point, not from the slot.
void play_glass(const ReplayPlayback* p) {
    GLASS_StopShakes();
    if (!p->data || p->length < GLASS_ZONES * 20) return;
    for (int i = 0; i < GLASS_ZONES; ++i) {
        const uint8_t* r = p->data + 20 * i;
        const int start = int(REC_Get32(r + 16));
        if (start == -1) continue;
        const CVector3 at(REC_GetFloat(r), REC_GetFloat(r + 4), REC_GetFloat(r + 8));
        const float force = REC_GetFloat(r + 12);
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z) || !std::isfinite(force)) continue;
        GLASS_Hit(&at, force, start);
    }
}

// A replay starting or ending stops the shakes.
void glass_mode(int mode) {
    if (mode == 1 || mode == 4 || mode == 5) GLASS_StopShakes();
}

// The panes from the mesh: refused whole when a pane or a zone needs more
// than its fixed budget.
bool build(const RipFile& file, std::string* error) {
    g.panes.clear();
    for (const RipSection& s : file.sections) {
        if (s.count > GLASS_MAXQUADS) {
            *error = "pane \"" + std::string(s.name) + "\" has " + std::to_string(s.count) + " quads (at most " +
                     std::to_string(GLASS_MAXQUADS) + ")";
            return false;
        }
        Pane p;
        p.name = s.name;
        p.quads = std::max(0, int(s.count));
        for (int q = 0; q < p.quads; ++q) {
            RipQuad rq = RIP_GetQuad(file, s, q);
            for (int k = 0; k < 4; ++k) {
                // The file's (x, height, depth) are the arena's (x, y, z).
                p.rest[4 * q + k] = CVector4(rq.v[k].x, rq.v[k].h, rq.v[k].y, 1);
                p.now[4 * q + k] = p.rest[4 * q + k];
            }
            p.normal[q] = CVector3(rq.normal.x, rq.normal.h, rq.normal.y);
        }
        p.visible = p.quads > 0 ? 1 : 0;
        g.panes.push_back(p);
    }
    for (int z = 0; z < GLASS_ZONES; ++z) {
        Zone& zone = g.zones[z];
        zone = Zone{};
        // With two panes of the same name the later one gets the zone.
        for (size_t i = 0; i < g.panes.size(); ++i)
            if (same_name(g.panes[i].name, kZoneNames[z])) zone.pane = int(i);
        if (zone.pane < 0) continue;
        const Pane& p = g.panes[size_t(zone.pane)];
        for (int c = 0; c < 4 * p.quads; ++c) {
            // Corners at height 300 or below stay fixed and are not listed.
            if (p.rest[c].y <= 300) continue;
            if (zone.upper >= GLASS_MAXUPPER) {
                *error = "zone \"" + std::string(kZoneNames[z]) + "\" has more than " +
                         std::to_string(GLASS_MAXUPPER) + " upper corners";
                return false;
            }
            zone.key[zone.upper] = -1;
            zone.corner[zone.upper++] = c;
        }
        // Along the pane's main axis: neighbours swap when the later lies
        // below the earlier on the axis where they differ more.
        for (int pass = 0; pass < zone.upper; ++pass)
            for (int i = 0; i + 1 < zone.upper; ++i) {
                const CVector4 &a = p.rest[zone.corner[i]], &b = p.rest[zone.corner[i + 1]];
                const float dx = b.x - a.x, dz = b.z - a.z;
                const bool swap = std::fabs(dz) >= std::fabs(dx) ? b.z < a.z : b.x < a.x;
                if (swap) std::swap(zone.corner[i], zone.corner[i + 1]);
            }
    }
    for (int i = 0; i < CORNERS; ++i) g.quadIndex[i] = uint32_t(i);
    return true;
}

} // namespace

// Clears the old glass first and sets ready only after a full build, so the update, draw and hit
// calls do nothing after a failure. Taking the clock here keeps the first update from comparing
// with a stale time.
int GLASS_InitFromImage(const void* data, int size, std::string* error) {
    GLASS_Shutdown();
    RipFile file;
    std::string why;
    if (!RIP_Read(data, size, &file, &why) || !build(file, &why)) {
        g.panes.clear();
        if (error) *error = why;
        return 0;
    }
    g.ready = true;
    g.lastNow = RMRenderNow();
    light();
    return 1;
}

int GLASS_Init(int international) {
    const char* name = international ? "INTL_glass.rip" : "glass.rip";
    int size = 0;
    void* block = FILE_tryloadwithsize(name, &size, 0);
    if (!block) {
        std::fprintf(stderr, "GLASS_Init - cannot load %s; the arena has no glass\n", name);
        return 0;
    }
    std::string why;
    const int ok = GLASS_InitFromImage(block, size, &why);
    MEM_free(block);
    if (!ok) {
        std::fprintf(stderr, "GLASS_Init - %s: %s; the arena has no glass\n", name, why.c_str());
        return 0;
    }
    g.world = ARENA_GetWorld();
    if (g.world) {
        g.draw = g.world->FindDraw("D_mbrds_boards_front");
        if (g.draw) g.draw->AddCallback(after_front, nullptr, 1, true);
        else RM_Debug("GLASS_Init: no draw entry D_mbrds_boards_front; the glass is not drawn\n");
        g.world->AddCallback(frame, nullptr);
    }
    // GLASS_Shutdown drops only the pointer to the channel, so it is looked up before a new one is
    // added.
    g.channel = REPLAY_FindChannel("Glass");
    if (!g.channel) g.channel = REPLAY_AddChannel(record_glass, play_glass, glass_mode, "Glass");
    return 1;
}

// The shakes stop first, while the zones still hold the oscillator keys that the reset wipes. The
// light level is carried over the reset, so a level set before a load still counts.
void GLASS_Shutdown() {
    if (g.ready) GLASS_StopShakes();
    if (g.draw) g.draw->RemoveCallback(after_front);
    if (g.world) g.world->RemoveCallback(frame);
    const float level = g.light;
    g = Glass{};
    g.light = level;
}

// The tests run in order: beyond the rink's half width decides first, then the ends past 4000
// along z, and only then the sides, split at x = -1750 and z = 0. A point at x = 1000, z = -200
// inside the half width gives zone 3 with a swing of 1 along x.
int GLASS_ZoneAt(const CVector3& p, int* axis, float* swing) {
    const float w = float(gRinkHalfWidth);
    int zone;
    if (p.x > w) zone = 6, *axis = 0, *swing = -1;
    else if (p.x < -w) zone = 7, *axis = 0, *swing = 1;
    else if (p.z > 4000) zone = 4, *axis = 2, *swing = 1;
    else if (p.z < -4000) zone = 5, *axis = 2, *swing = -1;
    else if (p.x >= -1750) zone = p.z >= 0 ? 2 : 3, *axis = 0, *swing = 1;
    else zone = p.z >= 0 ? 0 : 1, *axis = 0, *swing = -1;
    return zone;
}

void ARENA_HitGlass(const CVector3* point, float force) {
    if (point) GLASS_Hit(point, force, RMRenderNow());
}

void GLASS_Hit(const CVector3* point, float force, int time) {
    if (!g.ready || !point) return;
    int axis = 0;
    float swing = 0;
    Zone& z = g.zones[GLASS_ZoneAt(*point, &axis, &swing)];
    if (z.start != 0 || z.pane < 0) return;
    z.point = *point;
    z.force = force;
    const Pane& p = g.panes[size_t(z.pane)];
    // The first and last corner in the order along the pane get no oscillator and stay put.
    for (int i = 1; i + 1 < z.upper; ++i) {
        const CVector4& r = p.rest[z.corner[i]];
        const float d = std::max(1.0f, std::hypot(point->x - r.x, point->z - r.z));
        // The effect falls off in a straight line and ends at 800 units. At a distance of 400 f is
        // 0.5, so a force of 60 with a swing of -1 gives an amplitude of -30.
        const float f = 1 - d * 0.00125f;
        if (f < 0) continue;
        const float a = swing * force * f;
        const CVector3 amplitude(axis == 0 ? a : 0, 0, axis == 2 ? a : 0);
        z.key[i] = OSC_Create(CVector3(r.x, r.y, r.z), amplitude, 0, 200, float(time) * 0.01f, 6, 1, 200);
    }
    // A time of 0 would read as still: the shake starts a unit later.
    z.start = time != 0 ? time : 1;
}

int GLASS_FindPane(const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < g.panes.size(); ++i)
        if (same_name(g.panes[i].name, name)) return int(i);
    return -1;
}

void GLASS_SetPaneVisible(int pane, int visible) {
    if (pane >= 0 && pane < int(g.panes.size())) g.panes[size_t(pane)].visible = visible && g.panes[size_t(pane)].quads > 0;
}

int GLASS_PaneVisible(int pane) {
    return pane >= 0 && pane < int(g.panes.size()) ? g.panes[size_t(pane)].visible : 0;
}

void GLASS_SetLight(float level) {
    g.light = level;
    if (g.ready) light();
}

void GLASS_StopShakes() {
    for (Zone& z : g.zones) stop_zone(z);
}

void GLASS_Update() {
    if (!g.ready) return;
    // Must come before the shakes: they add to the alpha it has just written, and without a fresh
    // value the changes would pile up from frame to frame.
    light();
    const int now = RMRenderNow();
    // A clock that runs backwards ends the shakes, since their start times no longer fit.
    const bool back = now < g.lastNow;
    g.lastNow = now;
    for (Zone& z : g.zones) {
        if (z.start == 0) continue;
        if (now - z.start > GLASS_SHAKETIME || back) {
            stop_zone(z);
            continue;
        }
        Pane& p = g.panes[size_t(z.pane)];
        for (int i = 0; i < z.upper; ++i) {
            if (z.key[i] < 0) continue;
            const CVector3* at = OSC_Evaluate(z.key[i], float(now) * 0.01f);
            if (!at) continue;
            const int c = z.corner[i];
            p.now[c] = CVector4(at->x, at->y, at->z, 1);
            const CVector4& r = p.rest[c];
            // Moving towards lower x or z makes the corner denser, the other way thinner. 12 units
            // towards lower x add 0.1, so an alpha of 64 becomes 89.
            const float a = float(p.colour[c] >> 24) / 255.0f + ((r.z - at->z) + (r.x - at->x)) / 120.0f;
            p.colour[c] = (p.colour[c] & 0x00FFFFFF) | uint32_t(std::clamp(a, 0.0f, 1.0f) * 255.0f) << 24;
        }
    }
}

void GLASS_Draw() {
    if (!g.ready) return;
    gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
    gRenderStateDevice.Push(RSD_ALPHA, 0);
    for (const Pane& p : g.panes)
        if (p.visible && p.quads > 0) gRenderStateDevice.DrawQuadMesh(p.quads, 4 * p.quads, g.quadIndex, p.now, p.colour);
    // The panes' edges: grey lines, fainter as the house lights dim.
    const uint32_t edge = uint32_t(std::clamp(g.light * 80.0f, 0.0f, 255.0f)) << 24 | 0x505050;
    for (const Pane& p : g.panes) {
        if (!p.visible) continue;
        for (int q = 0; q < p.quads; ++q) {
            // Only the sides from corner 0 to 3 and from 1 to 2 get a line, and they follow the
            // moved corners.
            gRenderStateDevice.DrawLine(&p.now[4 * q], &p.now[4 * q + 3], edge, edge);
            gRenderStateDevice.DrawLine(&p.now[4 * q + 1], &p.now[4 * q + 2], edge, edge);
        }
    }
    gRenderStateDevice.Pop(RSD_ALPHA);
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
}

bool GLASS_ZoneShaking(int zone) {
    return zone >= 0 && zone < GLASS_ZONES && g.zones[zone].start != 0;
}

CVector3 GLASS_Corner(int pane, int corner, bool rest) {
    if (pane < 0 || pane >= int(g.panes.size()) || corner < 0 || corner >= CORNERS) return CVector3();
    const CVector4& v = rest ? g.panes[size_t(pane)].rest[corner] : g.panes[size_t(pane)].now[corner];
    return CVector3(v.x, v.y, v.z);
}

uint32_t GLASS_CornerColour(int pane, int corner) {
    if (pane < 0 || pane >= int(g.panes.size()) || corner < 0 || corner >= CORNERS) return 0;
    return g.panes[size_t(pane)].colour[corner];
}

int GLASS_PaneCount() {
    return int(g.panes.size());
}

int GLASS_ZonePane(int zone) {
    return zone >= 0 && zone < GLASS_ZONES ? g.zones[zone].pane : -1;
}

int GLASS_CornerCount(int pane) {
    return pane >= 0 && pane < int(g.panes.size()) ? 4 * g.panes[size_t(pane)].quads : 0;
}
