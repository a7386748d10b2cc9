/*
 * Hands out records that name a rig light, arena object or bench figure together with its current
 * trajectory controller. The records are static and refilled by each lookup, so a pointer stays
 * valid, but its controller is only as fresh as the last call for that item.
 */
#include "arena/render/setup.h"

#include "arena/crowd/benchfig.h"
#include "arena/lights/lightrig.h"
#include "arena/objects/arenaobj.h"
#include "arena/render/detail.h"
#include "engine/traj/trajectory.h"

#include <cmath>
#include <string>

ArenaDetails gArenaDetails;
int32_t gArenaLowDetailState;

namespace {
int g_drawmode = 0;
ArenaObject g_nodes[8], g_objects[4];
ArenaObject g_figures[BENCHFIG_KINDS][BENCHFIG_PERKIND];
} // namespace

// Returns the previous mode so a caller can restore it.
int RMSetDrawMode(int mode) {
    int old = g_drawmode;
    g_drawmode = mode;
    return old;
}

float ARENA_GetEndAngle(int end) {
    return end == 0 ? 0.0f : float(M_PI);
}


// Nodes 3-7 are the light rig's lights, driven by their controllers.
ArenaObject* ARENA_GetSceneNode(int n) {
    if (n < 3 || n > 7) return nullptr;
    // Nodes 3-7 map to lights 0-4, so node 7 is the light ARENA_PreDraw reads.
    CArenaLight* l = LIGHTRIG_GetLight(n - 3);
    ArenaObject& o = g_nodes[n];
    o.kind = 1, o.index = n;
    o.controller = l ? l->m_pController : nullptr;
    return &o;
}
// The controller passes run whatever drives the arena objects and the
// bench figures (a script's layer while a scene holds them).
ArenaObject* ARENA_GetObject(int n) {
    if (n < 0 || n >= 4) return nullptr;
    CTrajectory* t = ARENAOBJ_Get(n);
    g_objects[n].kind = 2, g_objects[n].index = n;
    g_objects[n].controller = t ? t->m_pController : nullptr;
    return &g_objects[n];
}
int ARENA_SceneListCount(int list) {
    return list >= 0 && list < BENCHFIG_KINDS ? BENCHFIG_PERKIND : 0;
}
ArenaObject* ARENA_SceneListItem(int list, int n) {
    if (list < 0 || list >= BENCHFIG_KINDS || n < 0 || n >= BENCHFIG_PERKIND) return nullptr;
    ArenaObject& o = g_figures[list][n];
    CTrajectory* t = BENCHFIG_Trajectory(list, n);
    // Numbers the figures across the lists, so no two share an index.
    o.kind = 3, o.index = list * BENCHFIG_PERKIND + n;
    // Null when the figure has no trajectory; the record itself is still returned.
    o.controller = t ? t->m_pController : nullptr;
    return &o;
}


CPlayerDB gPlayerDB;
