/*
 * Ties the drawn nets to the net actors. Set-up looks the instances and draw entries up by name
 * and registers place with the world. That callback then copies each actor's matrix to the net and
 * its reflection and switches the inside and outside draws by the camera. Everything shares the
 * one state g, whose pointers belong to the world, so shutdown has to run while that world still
 * exists.
 */
#include "match/net/instances.h"

#include "arena/services.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/world/world.h"
#include "match/records/records.h"
#include "match/traj/traj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

const char* const kInstanceNames[NET_INSTANCES] = {"I_NorthNet", "I_NorthNetReflection", "I_SouthNet",
                                                   "I_SouthNetReflection"};
const char* const kDrawNames[NET_DRAWS] = {"D_NorthNetInside", "D_NorthNetOutside", "D_SouthNetInside",
                                           "D_SouthNetOutside"};
// Behind a goal line: from here along the rink the nets are seen from outside.
constexpr float kOutsideZ = 4800.0f;

struct PoseHolder {
    CTrajectory node;
    // Built on the address of node beside it, so a holder must not move while its controller
    // lives; the static g sees to that.
    std::unique_ptr<CScenePoseController> controller;
};

struct NetState {
    CWorld* world = nullptr;
    CWorldInstance* instances[NET_INSTANCES] = {};
    CWorldDraw* draws[NET_DRAWS] = {};
    PoseHolder poses[2]; // north, south
    CMatrix4 placed[2];  // the matrix each net's instances last took
    // False until a net's first placement, which keeps place from comparing against a matrix that
    // was never written.
    bool havePlaced[2] = {};
    bool forceUpdate = true;
};
NetState g;

// The scene node a net actor's controller drives: the north net (positive
// y) is actor 45.
const CMatrix4* net_matrix(int net) {
    CTrajectory* node = ARENA_ObjectNode(net == 0 ? ACTOR_NET1 : ACTOR_NET0);
    // A node without a controller counts as missing, and place then leaves that net's matrix
    // alone.
    return node && node->m_pController ? &node->m_matrix : nullptr;
}

int place(void*) {
    for (int net = 0; net < 2; ++net) {
        const CMatrix4* m = net_matrix(net);
        if (!m) continue;
        // The model faces the other way from the actor: first and third axes negated.
        CMatrix4 turned = *m;
        // Negating two axes is a half turn about the second one, so the model is not mirrored.
        // Elements 12 to 14, the position, stay as they are.
        for (int k : {0, 1, 2, 8, 9, 10}) turned.m[k] = -turned.m[k];
        // The compare is bit for bit: a net at rest costs no SetMatrix call, while the smallest
        // change gets through.
        if (!g.forceUpdate && g.havePlaced[net] && std::memcmp(&turned, &g.placed[net], sizeof turned) == 0)
            continue;
        g.placed[net] = turned;
        g.havePlaced[net] = true;
        // Net 0 owns instances 0 and 1, net 1 owns 2 and 3: the net itself, then its reflection.
        // The enum order in the header must keep these pairs.
        for (int i : {2 * net, 2 * net + 1})
            if (g.instances[i] && g.instances[i]->instance) g.instances[i]->instance->SetMatrix(turned);
    }
    // Cleared only after the loop, so one request reaches both nets.
    g.forceUpdate = false;
    // The draws by where the camera stands along the rink.
    bool outside = std::fabs(gCameraPosition.z) >= kOutsideZ;
    for (int net = 0; net < 2; ++net) {
        if (CWorldDraw* d = g.draws[2 * net]) d->enabled = !outside;
        if (CWorldDraw* d = g.draws[2 * net + 1]) d->enabled = outside;
    }
    return 1;
}

} // namespace

void NET_InitInstances() {
    // Drops an earlier registration first, so a second set-up does not leave place registered
    // twice.
    NET_ShutdownInstances();
    g.world = ARENA_GetWorld();
    if (!g.world) return;
    for (int i = 0; i < NET_INSTANCES; ++i) {
        g.instances[i] = g.world->FindInstance(kInstanceNames[i]);
        if (!g.instances[i]) RM_Debug("NET: no instance %s in the arena script; skipped\n", kInstanceNames[i]);
    }
    for (int i = 0; i < NET_DRAWS; ++i) {
        g.draws[i] = g.world->FindDraw(kDrawNames[i]);
        if (!g.draws[i]) RM_Debug("NET: no draw entry %s in the arena script; skipped\n", kDrawNames[i]);
    }
    // The pose holders keep each net's pose as the script placed it.
    for (int net = 0; net < 2; ++net) {
        CWorldInstance* wi = g.instances[2 * net];
        if (!wi || !wi->instance) continue;
        PoseHolder& p = g.poses[net];
        p.node.Clear();
        p.node.m_matrix = *wi->instance->World();
        p.node.m_position = CVector4(p.node.m_matrix.m[12], p.node.m_matrix.m[13], p.node.m_matrix.m[14], 1.0f);
        p.controller = std::make_unique<CScenePoseController>(&p.node);
    }
    g.forceUpdate = true;
    g.world->AddCallback(place, nullptr);
}

void NET_ShutdownInstances() {
    // Needs g.world, so it comes before the pointer is cleared. With no world set the rest is
    // harmless, which lets set-up call this at any time.
    if (g.world) g.world->RemoveCallback(place);
    for (PoseHolder& p : g.poses) p.controller.reset();
    g.world = nullptr;
    std::fill(std::begin(g.instances), std::end(g.instances), nullptr);
    std::fill(std::begin(g.draws), std::end(g.draws), nullptr);
    g.havePlaced[0] = g.havePlaced[1] = false;
    g.forceUpdate = true;
}

void NET_FlagInstancesForUpdate() {
    g.forceUpdate = true;
}

void NET_Relight(float level) {
    // The renderer's light record as it was, afterwards.
    const int mode = gRenderer.m_lightingMode;
    float ambient[3], light[3];
    std::copy(gRenderer.m_ambient, gRenderer.m_ambient + 3, ambient);
    std::copy(gRenderer.m_light, gRenderer.m_light + 3, light);
    gRenderer.SetLightingMode(2);
    gRenderer.SetAmbientLevel(level);
    // Only the two nets are relit; their reflections keep the light they have.
    for (int i : {NET_NORTH, NET_SOUTH})
        if (g.instances[i] && g.instances[i]->instance) g.instances[i]->instance->LightAmbient();
    gRenderer.SetAmbientColour(ambient[0], ambient[1], ambient[2]);
    gRenderer.SetLightColour(light[0], light[1], light[2]);
    gRenderer.SetLightingMode(mode);
}

CWorldInstance* NET_GetInstance(int which) {
    return which >= 0 && which < NET_INSTANCES ? g.instances[which] : nullptr;
}

CWorldDraw* NET_GetDraw(int which) {
    return which >= 0 && which < NET_DRAWS ? g.draws[which] : nullptr;
}
