/*
 * Keeps the draw mode and fixed pools of scene nodes and objects, handed out by checked index,
 * beside an empty scene list.
 */
#include "arena/standin/render.h"

#include "arena/render/detail.h"

#include <cmath>
#include <string>

ArenaDetails gArenaDetails;
int32_t gArenaLowDetailState;
CPlayerDB gPlayerDB;

namespace {
int g_drawmode = 0;
ArenaObject g_nodes[8], g_objects[4];
} // namespace

// Returns the replaced mode, so a caller can restore it.
int RMSetDrawMode(int mode) {
    int old = g_drawmode;
    g_drawmode = mode;
    return old;
}

float ARENA_GetEndAngle(int end) {
    return end == 0 ? 0.0f : float(M_PI);
}


// Indices keep their own slots: 3 gives g_nodes[3], while 2 and 8 give null.
ArenaObject* ARENA_GetSceneNode(int n) {
    return n >= 3 && n <= 7 ? &g_nodes[n] : nullptr;
}
ArenaObject* ARENA_GetObject(int n) {
    return n >= 0 && n < 4 ? &g_objects[n] : nullptr;
}
int ARENA_SceneListCount(int) {
    return 0;
}
ArenaObject* ARENA_SceneListItem(int, int) {
    return nullptr;
}

