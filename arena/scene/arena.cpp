/*
 * Builds the arena from a script whose variables depend on the arena id, then ties its instances
 * and draw entries to view switches and callbacks. ARENA_Init fills the one shared state record
 * that the other functions read, and ARENA_Shutdown takes the callbacks off, frees the world and
 * clears that record. In between, ARENA_PreDraw turns a light colour into a bowl level, and
 * ARENA_SetBowlLight passes a changed level on to the light groups, covers, reflections, glass and
 * nets. ARENA_DrawGlows adds the presentation's beams and the lamps.
 */
#include "arena/scene/arena.h"

#include "arena/crowd/crowd.h"
#include "arena/glass/glass.h"
#include "arena/glow/glow.h"
#include "arena/ice/ice.h"
#include "arena/icespot/icespot.h"
#include "arena/objects/arenaobj.h"
#include "arena/objects/arenarand.h"
#include "arena/objects/doors.h"
#include "arena/objects/lamps.h"
#include "arena/objects/softnet.h"
#include "arena/particles/particles.h"
#include "arena/scoreboard/scoreboard.h"
#include "arena/render/debugout.h"
#include "arena/render/detail.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "arena/camera/fixedcam.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/world/world.h"
#include "engine/events/events.h"
#include "match/flow/flow.h"
#include "match/net/instances.h"
#include "shell/gamefile/gamefile.h"

#include <algorithm>
#include <cmath>
#include <string>

// Name i is paired with column i of the rows in ARENA_VariantValues, so the two must be reordered
// together.
const char* const kArenaVariantNames[ARENA_VARIANTS] = {"SCOREGEO", "SCORETEX",  "ROOFGEO", "ROOFTEX", "BANNERGEO",
                                                        "BOARDTEX", "CROWDTEX", "ICETEX",  "PUCKTEX"};

namespace {

// Base names: setup_covers puts "I_" before them for the instance and "D_" for the draw entry. The
// order matters, because entries 8 and 11 get an extra visibility test there.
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
    BeamRecord beams[ARENA_BEAMS];
    float sweep[ARENA_BEAMS][7] = {}; // pitch base, yaw base, pitch rate, yaw rate, amplitudes, length
    CWorldDraw* rafterDraw = nullptr;
    CWorldDraw* logoDraw = nullptr;
};
ArenaState g;
// Kept outside ArenaState because ARENA_Init resets that record before it reads this choice.
int g_dressed = 1;
float g_wear = 0;

// Null when there is no world or the name is missing, so callers must test the result.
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

// The instance keeps the address and not the value, so a later change of the switch needs no new
// binding, and the switch must live as long as the instance.
void show_with(const char* name, const int* sw) {
    if (CWorldInstance* wi = find_instance(name)) wi->watchInt = sw;
}

void hide_with(const char* name, const int* sw) {
    if (CWorldInstance* wi = find_instance(name)) wi->watchRecord = sw;
}

// The user pointer carries the cover's index itself, not an address. The two states pushed here
// are popped in cover_after, so the callbacks must stay registered as a pair.
int cover_before(void* user) {
    intptr_t i = reinterpret_cast<intptr_t>(user);
    gRenderStateDevice.Push(RSD_ALPHA, 0);
    gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
    // At exactly 1 the cover's alpha is (1 - 1) * 0.5 = 0, so it takes itself out of drawing. A
    // level of 0.99 doesn't pass this test and leaves the cover in.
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

// Narrows the visible flag: a cover using this test also stays out at full house light, or in a
// view whose switches don't allow covers.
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
            // Covers start hidden; the first change of level in ARENA_SetBowlLight turns them on.
            wi->visible = false;
            if (wi->object && wi->object->model && wi->instance)
                for (const char* m : kMaterials) {
                    // A negative index means this model lacks the material, so each cover is
                    // coloured only where a name matches.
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

// The presentation's sweeping beams: four from the sides, eight on a ring
// over centre ice in two colours.
void setup_beams() {
    // Columns 0-6 go to the sweep table, 7-9 are the position, 10 the size, 11 an index into
    // kColours (so it must stay within 0-2) and 12 the cone's half angle.
    static const float kBeams[ARENA_BEAMS][14] = {
        {1.058f, 1.2f, 0.00392157f, 0.0823529f, 0.2745f, 0.254f, 3144, 5117.65f, 2425, 2333.33f, 2000, 0, 0.157f, 0},
        {-1.058f, -1.2f, 0.0764706f, 0.072549f, 0.2745f, 0.254f, 3144, 5117.65f, 2425, -2333.33f, 2000, 0, 0.157f, 0},
        {-1.058f, 1.2f, 0.0529412f, 0.0901961f, 0.2745f, 0.254f, 3144, -5117.65f, 2425, 2333.33f, 2000, 0, 0.157f, 0},
        {1.058f, -1.2f, 0.064706f, 0.098039f, 0.2745f, 0.254f, 3144, -5117.65f, 2425, -2333.33f, 2000, 0, 0.157f, 0},
        {0.4f, -0.7f, 0.05f, 0.09f, 0.92f, 0.51f, 3500, 500, 3670, 1600, 400, 1, 0.185f, 0},
        {1.2f, -0.7f, 0.04f, 0.1f, 0.92f, 0.51f, 3500, 1600, 3670, 500, 400, 2, 0.185f, 0},
        {-1.2f, 0.7f, 0.06f, 0.08f, 0.92f, 0.51f, 3500, 1600, 3670, -500, 400, 1, 0.185f, 0},
        {-0.4f, 0.7f, 0.07f, 0.09f, 0.92f, 0.51f, 3500, 500, 3670, -1600, 400, 2, 0.185f, 0},
        {0.4f, 0.7f, 0.04f, 0.1f, 0.92f, 0.51f, 3500, -500, 3670, -1600, 400, 1, 0.185f, 0},
        {1.2f, 0.7f, 0.05f, 0.06f, 0.92f, 0.51f, 3500, -1600, 3670, -500, 400, 2, 0.185f, 0},
        {-1.2f, -0.7f, 0.07f, 0.08f, 0.92f, 0.51f, 3500, -1600, 3670, 500, 400, 1, 0.185f, 0},
        {-0.4f, -0.7f, 0.065f, 0.082353f, 0.92f, 0.51f, 3500, -500, 3670, 1600, 400, 2, 0.185f, 0}};
    static const uint32_t kColours[3] = {0xFF89AFFF, 0xFF327DFF, 0xFF0073CF};
    for (int i = 0; i < ARENA_BEAMS; ++i) {
        const float* r = kBeams[i];
        for (int k = 0; k < 7; ++k) g.sweep[i][k] = r[k];
        BeamRecord& b = g.beams[i];
        b = BeamRecord{};
        b.position = CVector4(r[7], r[8], r[9], 1);
        b.size = r[10];
        b.colour = kColours[int(r[11])];
        b.coneHalfAngle = r[12];
        b.intensity = 1;
        b.flags = GLOW_LENSFLARE;
        b.rebuild = 1;
    }
}

// Draws the lights at their own height, or mirrored through the ice plane at y = 0, where 3400
// becomes -3400. Intensity scales with the bowl level: at 0.5 the direct glow gets 0.68 * 0.5 =
// 0.34 and the reflected one 0.156 * 0.5 = 0.078.
void draw_rafter_glows(bool reflected) {
    GlowRecord glow;
    glow.colour = 0xFFFFFFFF;
    glow.flags = GLOW_FLAT;
    glow.size = reflected ? 600.0f : 411.0f;
    glow.depthOffset = reflected ? 0.0f : -411.0f;
    glow.intensity = std::clamp((reflected ? 0.156f : 0.68f) * g.bowl, 0.0f, 1.0f);
    gRenderStateDevice.Push(RSD_DEPTHMODE, reflected ? 0 : 1);
    gRenderStateDevice.Push(RSD_ALPHA, 1);
    for (int i = 0; i < ARENA_RAFTERLIGHTS; ++i) {
        const CVector3 p = ARENA_RafterLight(i);
        glow.position = CVector4(p.x, reflected ? -p.y : p.y, p.z, 1);
        GLOW_Draw(&glow, 0);
    }
    gRenderStateDevice.Pop(RSD_ALPHA);
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
}

int rafters_after(void*) {
    if (gViewSwitches.roof == 1) draw_rafter_glows(false);
    return 1;
}

int ice_logo_after(void*) {
    if ((gRenderCaps.bits[0] & 0x40) && (gRenderCaps.bits[1] & 0x02)) draw_rafter_glows(true);
    return 1;
}

// The match's listener for the scene scripts' presentation events.
constexpr int32_t kPresentationKey = 0x41524E41;
void on_presentation(int32_t, void*, int32_t kind, int32_t value) {
    MATCH_PresentationListener(kind, value);
}

void bind_visibility() {
    ViewSwitches& s = gViewSwitches;
    show_with("I_ROOF_roof", &s.roof);
    // These two ids are also the ones that get their own ROOFGEO value in ARENA_VariantValues, so
    // a change to one list should be checked against the other.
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
    // Falls back to row 0 just as ARENA_Init falls back to id 0, so the variants and the stored id
    // agree.
    if (id < 0 || id >= ARENA_IDS) id = 0;
    if (id <= 29) {
        int board = 0;
        // The two lists pick BOARDTEX 1 or 2, and an id in neither keeps 0. Id 7 gives 7, 7, 0, 7,
        // 7, 1, 7, 7, 7.
        for (int b : {2, 7, 9, 25})
            if (id == b) board = 1;
        for (int b : {11, 12, 13, 17, 18, 19, 24, 26, 27})
            if (id == b) board = 2;
        const int row[ARENA_VARIANTS] = {id, id, 0, id, id, board, id, id, id};
        for (int i = 0; i < ARENA_VARIANTS; ++i) out[i] = row[i];
    } else if (id <= 33) {
        // Ids 30-33 share this one row: arena 7's values with board 0, and 30 for the crowd, ice
        // and puck.
        const int row[ARENA_VARIANTS] = {7, 7, 0, 7, 7, 0, 30, 30, 30};
        for (int i = 0; i < ARENA_VARIANTS; ++i) out[i] = row[i];
    } else if (id <= 53) {
        // ROOFGEO is 0 here except for 39 and 50. Id 40 gives 99, 99, 0, 40, 98, 0, 40, 40, 99,
        // and id 39 has 39 in the third place.
        const int roof = id == 39 || id == 50 ? id : 0;
        const int row[ARENA_VARIANTS] = {99, 99, roof, id, 98, 0, id, id, 99};
        for (int i = 0; i < ARENA_VARIANTS; ++i) out[i] = row[i];
    } else {
        // Left for ids 54 and 55, which differ only in ICETEX.
        const int row[ARENA_VARIANTS] = {99, 99, 0, 54, 99, 0, 99, id, 99};
        for (int i = 0; i < ARENA_VARIANTS; ++i) out[i] = row[i];
    }
}

int ARENA_Init(CWorld* world, int arenaId, int, int international) {
    // Drops the previous arena's pointers without freeing anything, so ARENA_Shutdown has to run
    // before a second call.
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
        // The variables go in after Open and before Parse, so they are in place when the script is
        // read.
        for (int i = 0; i < ARENA_VARIANTS; ++i) world->AddVariable(kArenaVariantNames[i], float(values[i]));
        ok = world->Parse();
        world->Close();
    }
    if (!ok) {
        // None of the subsystems below has been started at this point, though g.world stays set.
        RM_Debug("ARENA_Init: %s\n", world->Error().c_str());
        return 0;
    }
    g.presentation = 0;
    setup_beams();
    ARENAOBJ_Init();
    REFL_Init(world, international);
    // The same arena gets the same seed at each load, and the added 1 keeps it above zero for id
    // 0.
    ARENA_SeedRandom(uint32_t(g.id) + 1);
    if (g_dressed) {
        // A full house, but for the odd empty seat.
        CROWD_Init(0.9f);
        GLASS_Init(international);
        DOORS_Init(world);
        SCOREBOARD_Init(g.id);
        LAMPS_Init();
    } else {
        // The bare arena hides people and seats by name: the first two patterns match anywhere,
        // while rfind with position 0 matches only at the start.
        for (CWorldInstance* wi : world->Instances())
            if (wi->name.find("_PEOP_") != std::string::npos || wi->name.find("_SEATS_") != std::string::npos ||
                wi->name.rfind("I_seats_", 0) == 0 || wi->name.rfind("I_LOW_ARENA_", 0) == 0)
                wi->visible = false;
    }
    ICESPOT_Init(world);
    EVSetListener(kPresentationKey, 5, on_presentation);
    NET_InitInstances();
    SOFTNET_Init();
    setup_covers();
    bind_visibility();
    g.rafterDraw = world->FindDraw("D_Rafters");
    // Registered with 1, as cover_after is, so the glows are drawn once the rafters are done.
    if (g.rafterDraw && g_dressed) g.rafterDraw->AddCallback(rafters_after, nullptr, 1, true);
    g.logoDraw = world->FindDraw("D_IceLogoLayer");
    if (g.logoDraw && g_dressed) g.logoDraw->AddCallback(ice_logo_after, nullptr, 1, true);
    // Must follow setup_covers, since this call walks the cover list. The reset left the level at
    // 0, so 0.99 counts as a change and reaches every listener; the covers become visible with
    // alpha (1 - 0.99) * 0.5 = 0.005.
    ARENA_SetBowlLight(0.99f);
    ARENA_SetIceWear(0, 0);
    for (int d = 0; d < DOOR_COUNT; ++d) ARENA_OperateDoor(d, 0, 0);
    return 1;
}

// Runs the same list for a dressed and a bare arena, so the shutdown calls must cope with a
// subsystem that was not started. Callbacks come off before the world is freed, while the draw
// entries still exist, and the state record is cleared last because the steps above read it.
void ARENA_Shutdown() {
    CROWD_Shutdown();
    REFL_Shutdown();
    GLASS_Shutdown();
    SCOREBOARD_Shutdown();
    DOORS_Shutdown();
    LAMPS_Shutdown();
    ICESPOT_Shutdown();
    EVRemoveListener(kPresentationKey, 5);
    SOFTNET_Shutdown();
    NET_ShutdownInstances();
    if (g.rafterDraw) g.rafterDraw->RemoveCallback(rafters_after);
    if (g.logoDraw) g.logoDraw->RemoveCallback(ice_logo_after);
    for (CWorldDraw* d : g.coverDraws)
        if (d) {
            d->RemoveCallback(cover_before);
            d->RemoveCallback(cover_after);
        }
    ARENAOBJ_Shutdown();
    if (g.world) g.world->Free();
    g = ArenaState{};
}

void ARENA_PreDraw() {
    // The house lights follow the rig's fifth light while its controller
    // drives it, so a preset or the presentation's dimming holds in every view.
    const CArenaLight* house = LIGHTRIG_GetLight(4);
    // Without an active controller the level returns to (1 + 1 + 1) / 3 = 1, so a level set
    // directly through ARENA_SetBowlLight lasts only until the next call here.
    if (house && LIGHTRIG_LightActive(4))
        ARENA_SetLightColour(house->RenderColour()[0], house->RenderColour()[1], house->RenderColour()[2]);
    else
        ARENA_SetLightColour(1, 1, 1);
    ICESPOT_Update();
}

void ARENA_DrawGlows() {
    if (!(gRenderCaps.bits[0] & 0x01) || !(gRenderCaps.bits[1] & 0x02)) return;
    gRenderStateDevice.Push(RSD_DEPTHMODE, 1);
    gRenderStateDevice.Push(RSD_ALPHA, 1);
    if (g.presentation) {
        const float elapsed = float(RMRenderNow() - g.presentationStart);
        for (int i = 0; i < ARENA_BEAMS; ++i) {
            const float* s = g.sweep[i];
            // Each angle swings around its base by at most its amplitude. The first beam's pitch
            // is 1.058 with amplitude 0.2745, so it stays between about 0.78 and 1.33.
            const float pitch = s[0] + std::sin(elapsed * s[2] * 0.00125f) * s[4];
            const float yaw = s[1] + std::sin(elapsed * s[3] * 0.00125f) * s[5];
            CMatrix4 m;
            m.SetRotationEuler(yaw, pitch, 0);
            // Rotation keeps the length, so the direction is not a unit vector: it also carries
            // the beam's length, 3144 or 3500.
            const CVector3 d = m.RotateVector(CVector3(0, 0, -s[6]));
            BeamRecord& b = g.beams[i];
            const float dx = d.x - b.direction.x, dy = d.y - b.direction.y, dz = d.z - b.direction.z;
            // Compared with last frame's direction before that is overwritten. At such lengths
            // 0.001 is a tiny angle, so a beam skips the rebuild only when it is practically
            // still.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) > 0.001f) b.rebuild = 1;
            b.direction = CVector4(d.x, d.y, d.z, 0);
            BEAM_Draw(&b);
        }
        // Nested push: popping it brings back depth mode 1 for the lamps drawn below.
        gRenderStateDevice.Push(RSD_DEPTHMODE, 0);
        for (BeamRecord& b : g.beams) GLOW_Draw(&b, 0);
        gRenderStateDevice.Pop(RSD_DEPTHMODE);
    }
    ARENAOBJ_DrawLamps();
    gRenderStateDevice.Pop(RSD_ALPHA);
    gRenderStateDevice.Pop(RSD_DEPTHMODE);
}

// Even and odd indices form a pair, and pairs fill the four columns before the next row starts.
// Index 9 is pair 4, column 0, row 1: x = -3124 + 326 = -2798 and z = -6168 + 12265 / 23, rounded
// to -5635. An index out of range gives the nearest end light.
CVector3 ARENA_RafterLight(int i) {
    // Four columns of pairs 326 apart across the building, 24 rows along it.
    static const float kColumns[4] = {-3124, -1300, 500, 2806};
    i = std::clamp(i, 0, ARENA_RAFTERLIGHTS - 1);
    const int pair = i / 2, column = pair % 4, row = pair / 4;
    const float x = kColumns[column] + (i % 2) * 326.0f;
    const float z = -6168.0f + float(row) * (6097.0f + 6168.0f) / 23.0f;
    return CVector3(x, 3400, std::round(z));
}

void ARENA_ClearReflectionsAndLamps() {
    ARENA_SetIceWear(0, 0);
    ARENA_ClearGoalLamp();
}

// The game clock's elapsed fraction of the period wears the ice.
void ARENA_SetIceWear(float fraction, int) {
    g_wear = fraction;
    REFL_SetIceWear(fraction);
}

float ARENA_GetIceWear() {
    return g_wear;
}

void ARENA_SetBowlLight(float level) {
    // An unchanged level costs nothing, which lets ARENA_PreDraw call this freely.
    if (level == g.bowl) return;
    g.bowl = level;
    if (!g.world) return;
    for (const char* n : {"LG_UpperBowl", "LG_LowerBowl"})
        if (CWorldLightGroup* lg = g.world->FindLightGroup(n)) lg->SetIntensity(level);
    for (CWorldInstance* c : g.covers) {
        if (!c) continue;
        // Set even for level 1; cover_before then hides the cover when it is next drawn. For
        // levels from 0 to 1 the alpha runs from 0.5 down to 0.
        c->visible = true;
        if (c->instance) c->instance->SetAlpha((1 - level) * 0.5f);
    }
    REFL_SetHouseLight(level);
    GLASS_SetLight(level);
    NET_Relight(level);
}

float ARENA_GetBowlLight() {
    return g.bowl;
}

// Only the average survives: the bowl has a brightness but no hue.
void ARENA_SetLightColour(float r, float gr, float b) {
    ARENA_SetBowlLight((r + gr + b) / 3);
}

void ARENA_SetPresentationMode(int on) {
    // The bursts are started or stopped on each call, even when the mode stays the same; the steps
    // after the test run only on a real change.
    if (on)
        PARTICLE_StartBursts();
    else
        PARTICLE_StopBursts();
    if ((on != 0) == (g.presentation != 0)) return;
    g.presentation = on ? 1 : 0;
    if (on) {
        // Time zero for the sweeps: both sines start at 0, so the beams set out from their base
        // angles.
        g.presentationStart = RMRenderNow();
        ARENA_SetBowlLight(0.75f);
        ICESPOT_Start();
        // The average is about 0.407, the level that stands after this call; it gives the covers
        // an alpha of about 0.297.
        ARENA_SetLightColour(0.4f, 0.42f, 0.4f);
    } else {
        ICESPOT_ReleaseAll();
        ICESPOT_Stop();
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

void ARENA_SetDressed(int on) {
    g_dressed = on ? 1 : 0;
}

CWorldInstance* ARENA_GetCover(int i) {
    return i >= 0 && i < ARENA_COVERS ? g.covers[i] : nullptr;
}
