/*
 * Keeps a borrowed pointer to the current world, swapping null for g_empty.
 */
#include "engine/seq/world.h"

namespace {
CSetPlayWorld g_empty;
CSetPlayWorld* g_world = &g_empty;
} // namespace

CSetPlayWorld* SP_World() {
    return g_world;
}

void SP_SetWorld(CSetPlayWorld* world) {
    g_world = world ? world : &g_empty;
}
