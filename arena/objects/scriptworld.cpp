#include "arena/objects/scriptworld.h"

#include "arena/camera/camman.h"
#include "arena/crowd/benchfig.h"
#include "arena/objects/arenaobj.h"
#include "engine/seq/world.h"

namespace {

class ArenaScriptWorld : public CSetPlayWorld {
  public:
    CTrajectory* ArenaObject(int n) override { return ARENAOBJ_Get(n); }
    CTrajectory* GroupObject(int group, int i) override { return BENCHFIG_Trajectory(group, i); }
    void SetCameraSceneFlags(int row, uint32_t flags) override { CAMMAN_SetRowSceneFlags(row, flags); }
    void SetParameters(int kind, int index, const float* values, const float*, int count) override {
        if (kind == 0) ARENAOBJ_SetLamp(index, values, count);
    }
};
ArenaScriptWorld g_world;
bool g_bound = false;

} // namespace

void ARENA_BindScriptWorld() {
    SP_SetWorld(&g_world);
    g_bound = true;
}

void ARENA_UnbindScriptWorld() {
    if (g_bound && SP_World() == &g_world) SP_SetWorld(nullptr);
    g_bound = false;
}
