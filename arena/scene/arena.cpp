#include "arena/scene/arena.h"

#include "arena/ice/ice.h"
#include "arena/render/debugout.h"
#include "arena/render/detail.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "arena/standin/scene.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/world/world.h"
#include "match/net/instances.h"
#include "shell/gamefile/gamefile.h"

#include <string>

const char* const kArenaVariantNames[ARENA_VARIANTS] = {"SCOREGEO", "SCORETEX",  "ROOFGEO", "ROOFTEX", "BANNERGEO",
                                                        "BOARDTEX", "CROWDTEX", "ICETEX",  "PUCKTEX"};

namespace {

const char* const kCoverNames[ARENA_COVERS] = {
    "cover_ccoverup_0", "cover_ccoverup_1", "cover_ccoverup_2", "cover_ccoverup_3",
    "cover_ccoverlx_0", "cover_ccoverlx_1", "cover_ccoverlx_2", "cover_ccoverlx_3",
    "cover_ccoverlo_0", "cover_ccoverlo_1", "cover_ccoverlo_2", "cover_ccoverlo_3"};

struct ArenaState {
    CWorld* world = nullptr;
    int id = 0, international = 0;
    float bowl = 0;
    int presentation = 0;
    int presentationStart = 0;
    CWorldInstance* covers[ARENA_COVERS] = {};
    CWorldDraw* coverDraws[ARENA_COVERS] = {};
    int disabledSwitch = 0; // always 0: what ids 39 and 50 bind their rafters and banners to
};
ArenaState g;

CWorldInstance* find_instance(const char* name) {
    CWorldInstance* wi = g.world ? g.world->FindInstance(name) : nullptr;
    if (!wi) RM_Debug("ARENA: no instance %s in the arena script; skipped\n", name);
    return wi;
}

CWorldDraw* find_draw(const char* name) {
    CWorldDraw* d = g.world ? g.world->FindDraw(name) : nullptr;
    if (!d) RM_Debug("ARENA: no draw entry %s in the arena script; skipped\n", name);
    return d;
}

void show_with(const char* name, const int* sw) {
    if (CWorldInstance* wi = find_instance(name)) wi->watchInt = sw;
}

void hide_with(const char* name, const int* sw) {
    if (CWorldInstance* wi = find_instance(name)) wi->watchRecord = sw;
}

int cover_before(void* user) {
    intptr_t i = reinterpret_cast<intptr_t>(user);
    gRenderStateDevice.Push(RSD_ALPHA, 0);
    gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
    if (g.bowl == 1.0f && g.covers[i]) {
        // Not drawn from this frame on, until the house lights dim again.
        g.covers[i]->visible = false;
        g.covers[i]->drawn = false;
    }
    return 1;
}

int cover_after(void*) {
    gRenderStateDevice.Pop(RSD_ALPHA);
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
    return 1;
}

bool lower_cover_visible(CWorldInstance* wi) {
    return wi->visible && g.bowl < 1.0f && gViewSwitches.coversAllowed != 0;
}

void setup_covers() {
    static const char* const kMaterials[6] = {"UPP0", "UPP1", "LUX0", "LUX1", "LOW0", "LOW1"};
    for (int i = 0; i < ARENA_COVERS; ++i) {
        std::string name = kCoverNames[i];
        CWorldInstance* wi = find_instance(("I_" + name).c_str());
        g.covers[i] = wi;
        if (wi) {
            wi->visible = false;
            if (wi->object && wi->object->model && wi->instance)
                for (const char* m : kMaterials) {
                    int k = wi->object->model->FindMaterial(m);
                    if (k >= 0) wi->instance->SetMaterialColour(k, 0x80FFFFFF);
                }
            if (i == 8 || i == 11) wi->visibility = lower_cover_visible;
        }
        CWorldDraw* d = find_draw(("D_" + name).c_str());
        g.coverDraws[i] = d;
        if (d) {
            d->AddCallback(cover_before, reinterpret_cast<void*>(intptr_t(i)), 0, true);
            d->AddCallback(cover_after, reinterpret_cast<void*>(intptr_t(i)), 1, true);
        }
    }
}

void bind_visibility() {
    ViewSwitches& s = gViewSwitches;
    show_with("I_ROOF_roof", &s.roof);
    bool bare = g.id == 39 || g.id == 50;
    show_with("I_ROOF_rafters", bare ? &g.disabledSwitch : &s.roof);
    show_with("I_Banners", bare ? &g.disabledSwitch : &s.roof);
    for (const char* n : {"I_Scoreboard", "I_SpotRackNE", "I_SpotRackNW", "I_SpotRackSE", "I_SpotRackSW", "I_SpeakerNE",
                          "I_SpeakerNW", "I_SpeakerSE", "I_SpeakerSW"})
        show_with(n, &s.scoreboard);
    for (const char* n : {"I_HIGH_TUN_tunnel", "I_HIGH_TUN_plaque2", "I_HIGH_TUN_plaque1", "I_HIGH_TUN_tunneldoor1",
                          "I_HIGH_TUN_tunneldoor2", "I_HIGH_TUN_tunnel_2"})
        show_with(n, &s.tunnel);
    hide_with("I_EXITS_exit1", &s.tunnel);
    hide_with("I_EXITS_exit1_2", &s.tunnel);
    show_with("I_mbrds_hi_box", &s.boxBoards);
    show_with("I_mbrds_hi_bench", &s.benchBoards);
}

} // namespace

void ARENA_VariantValues(int id, int out[ARENA_VARIANTS]) {
    if (id < 0 || id >= ARENA_IDS) id = 0;
    if (id <= 29) {
        int board = 0;
        for (int b : {2, 7, 9, 25})
            if (id == b) board = 1;
        for (int b : {11, 12, 13, 17, 18, 19, 24, 26, 27})
            if (id == b) board = 2;
        const int row[ARENA_VARIANTS] = {id, id, 0, id, id, board, id, id, id};
        for (int i = 0; i < ARENA_VARIANTS; ++i) out[i] = row[i];
    } else if (id <= 33) {
        const int row[ARENA_VARIANTS] = {7, 7, 0, 7, 7, 0, 30, 30, 30};
        for (int i = 0; i < ARENA_VARIANTS; ++i) out[i] = row[i];
    } else if (id <= 53) {
        const int roof = id == 39 || id == 50 ? id : 0;
        const int row[ARENA_VARIANTS] = {99, 99, roof, id, 98, 0, id, id, 99};
        for (int i = 0; i < ARENA_VARIANTS; ++i) out[i] = row[i];
    } else {
        const int row[ARENA_VARIANTS] = {99, 99, 0, 54, 99, 0, 99, id, 99};
        for (int i = 0; i < ARENA_VARIANTS; ++i) out[i] = row[i];
    }
}

int ARENA_Init(CWorld* world, int arenaId, int, int international) {
    g = ArenaState{};
    g.world = world;
    g.id = arenaId >= 0 && arenaId < ARENA_IDS ? arenaId : 0;
    g.international = international;
    if (!world) return 0;
    GAMEFILE_OpenArchiveByName("arenapc.viv");
    const char* file = international ? "INTL_arena.wms" : "arena.wms";
    int values[ARENA_VARIANTS];
    ARENA_VariantValues(g.id, values);
    int ok = world->Open(file);
    if (ok) {
        for (int i = 0; i < ARENA_VARIANTS; ++i) world->AddVariable(kArenaVariantNames[i], float(values[i]));
        ok = world->Parse();
        world->Close();
    }
    if (!ok) {
        RM_Debug("ARENA_Init: %s\n", world->Error().c_str());
        return 0;
    }
    g.presentation = 0;
    REFL_Init(world, international);
    NET_InitInstances();
    setup_covers();
    bind_visibility();
    ARENA_SetBowlLight(0.99f);
    ARENA_SetIceWear(0, 0);
    return 1;
}

void ARENA_Shutdown() {
    REFL_Shutdown();
    NET_ShutdownInstances();
    for (CWorldDraw* d : g.coverDraws)
        if (d) {
            d->RemoveCallback(cover_before);
            d->RemoveCallback(cover_after);
        }
    if (g.world) g.world->Free();
    g = ArenaState{};
}

void ARENA_PreDraw() {
    const ArenaLight* house = LIGHTRIG_GetLight(4);
    if (house && LIGHTRIG_LightActive(4))
        ARENA_SetLightColour(house->colour[0], house->colour[1], house->colour[2]);
    else
        ARENA_SetLightColour(1, 1, 1);
}

void ARENA_DrawGlows() {
    // The beams, the rafters' glows and the lamps come with the glow drawing.
    if (!(gRenderCaps.bits[0] & 0x01) || !(gRenderCaps.bits[1] & 0x02)) return;
}

void ARENA_SetBowlLight(float level) {
    if (level == g.bowl) return;
    g.bowl = level;
    if (!g.world) return;
    for (const char* n : {"LG_UpperBowl", "LG_LowerBowl"})
        if (CWorldLightGroup* lg = g.world->FindLightGroup(n)) lg->SetIntensity(level);
    for (CWorldInstance* c : g.covers) {
        if (!c) continue;
        c->visible = true;
        if (c->instance) c->instance->SetAlpha((1 - level) * 0.5f);
    }
    REFL_SetHouseLight(level);
    NET_Relight(level);
}

float ARENA_GetBowlLight() {
    return g.bowl;
}

void ARENA_SetLightColour(float r, float gr, float b) {
    ARENA_SetBowlLight((r + gr + b) / 3);
}

void ARENA_SetPresentationMode(int on) {
    if ((on != 0) == (g.presentation != 0)) return;
    g.presentation = on ? 1 : 0;
    if (on) {
        ARENA_SetBowlLight(0.75f);
        ARENA_SetLightColour(0.4f, 0.42f, 0.4f);
    } else {
        ARENA_SetBowlLight(1.0f);
        ARENA_SetLightColour(1, 1, 1);
    }
}

int ARENA_GetPresentationMode() {
    return g.presentation;
}

CWorld* ARENA_GetWorld() {
    return g.world;
}

CWorldInstance* ARENA_GetCover(int i) {
    return i >= 0 && i < ARENA_COVERS ? g.covers[i] : nullptr;
}
