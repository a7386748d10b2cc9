/*
 * Runs the arena's rendering for a match: builds the world and what is drawn in it, draws the
 * frames and gives the resources back. The calls must come in order, tracked in g.state: RMPreInit
 * leaves 1, RMInit 2, RMDoneCreatingTextures 3 and RMInit2 4, and RMRender does nothing in any
 * state but 4. A frame draws each enabled slot, slot 0 being the main view and the others insets,
 * then the overlays over the whole screen. The camera's position, rotation and field of view are
 * globals rewritten for each view and set back to the main camera for the overlays. RMShutdown
 * returns to state 0.
 */
#include "arena/crowd/benchfig.h"
#include "arena/objects/scriptworld.h"
#include "arena/render/manager.h"

#include "arena/chars/charset.h"
#include "arena/indicators/indicators.h"
#include "arena/objects/blimp.h"
#include "arena/objects/osc.h"
#include "arena/particles/particles.h"
#include "arena/puck/puck.h"
#include "arena/render/debugout.h"
#include "arena/replay/targetcue.h"
#include "arena/render/flatstate.h"
#include "arena/render/detail.h"
#include "arena/render/device.h"
#include "arena/scene/arena.h"
#include "arena/services.h"
#include "arena/render/setup.h"
#include "arena/camera/fixedcam.h"
#include "arena/lights/lightrig.h"
#include "arena/trans/trans.h"
#include "engine/geomlib/cgeometrybase.h"
#include "engine/math/projection.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/texfonts/texfonts.h"
#include "engine/texpage/texpage.h"
#include "engine/world/world.h"
#include "frontend/services.h"
#include "gfx/clip/clip.h"
#include "gfx/dtex/dtex.h"
#include "gfx/font/font.h"
#include "gfx/palette/palette.h"
#include "gfx/vortel/vortel.h"
#include "match/debugshape/debugshape.h"
#include "match/net/netmesh.h"
#include "shell/clock/clock.h"
#include "shell/gamefile/gamefile.h"
#include "arena/dman/dman.h"
#include "shell/settings/settings.h"
#include "sys/abort/abort.h"
#include "sys/archive/archive.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cmath>
#include <memory>

CVector3 gCameraPosition;
CMatrix3 gCameraRotation;
// The transpose of gCameraRotation, which is the rotation of the camera's own matrix; RMRender
// sets it for each view before the world is drawn.
CMatrix3 gCameraAxes;
float gCameraFov = 0.52f;
float gMainCameraHeading = 0;
int gRinkHalfWidth = 2064, gBoardsOuterX = 2200;
float gRenderFrameDelta = 0;

namespace {

// A negative a ends the table. Row {6, 7, 64, 7} reserves five textures on stage 0 and one on
// stage 1; a row with equal a and b reserves none on stage 1.
struct TextureRow {
    int a, b, size, format;
};
// Stage 0 reserves a - 1 textures of each size and format, stage 1 b - a.
constexpr TextureRow kTextureRows[] = {{6, 7, 64, 7},    {9, 14, 128, 7}, {20, 26, 64, 3}, {36, 52, 128, 3},
                                       {18, 28, 256, 3}, {4, 6, 32, 3},   {1, 1, 256, 7},  {3, 3, 16, 3},
                                       {-1, 0, 0, 0}};

struct RinkValue {
    const char* name;
    float standard, international;
};
// These become variables of the arena world. The international rink is 360 wider on each side, and
// the bench and box x values move out by the same 360, so their depths stay equal: the box is 205
// deep on both.
constexpr RinkValue kRink[] = {{"RINK_X", 2064, 2424},     {"RINK_Z", 4800, 4800},     {"BENCH_Z0", 120, 120},
                               {"BENCH_Z1", 1440, 1440},   {"BENCH_X0", -2300, -2660}, {"BENCH_X1", -2064, -2424},
                               {"MIDBENCH_Z", 96, 96},     {"BOX_X0", 2064, 2424},     {"BOX_X1", 2269, 2629},
                               {"BOX_Z0", 144, 144},       {"BOX_Z1", 551, 551},       {"MIDBOX_Z", 120, 120},
                               {"JUDGE_W", 84, 84},        {"JUDGE_L", 84, 84}};

// The world is owned here; the setup and the clock are borrowed and must live as long as they are
// used. The whole object is static, which lets the detail registry hold pointers to its flags.
struct Manager {
    int state = 0;
    RenderSetup* setup = nullptr;
    const CClock* clock = nullptr;
    float previousNow = 0;
    RMViewSlot slots[RM_SLOTS];
    CView views[RM_SLOTS];
    CView overlay;
    std::unique_ptr<CWorld> world;
    const TextureRow* reserved = nullptr;
    ProjectionState mainProjection;
    int cameraKind = 0;
    int frames = 0;
    int benchDraws = 0;
    RMPassHook hook = nullptr;
    RMPassTimer timer = nullptr;
    // It is -1 whenever no view is being drawn, the overlay pass included.
    int drawingSlot = -1;
    // The details RMInit registers read these.
    int playerShadows = 1, playerReflections = 1, benchPlayers = 1, crowdLod = 1, arenaReflections = 1,
        glassTexture = 1;
};
Manager g;

// The hook gets 'U' after the world's update, 'V' after each view with its slot, and 'O' after the
// overlays.
void pass(char p, int slot) {
    if (g.hook) g.hook(p, slot);
}

void progress(int percent) {
    ShowLoadingProgress(percent);
    // Loading runs without returning to the main loop, so the periodic tasks are polled at each
    // progress step.
    TIMER_polltasks(0);
}

// The bench players are drawn after the ice's upper layer.
int draw_bench_players(void*) {
    // Counts the calls, not the drawings: it rises even while the bench players are switched off.
    ++g.benchDraws;
    if (g.benchPlayers) BENCHFIG_Draw();
    return 1;
}

// Releasing sets the same rows to 0, so it needs the table the reservation was made with;
// g.reserved remembers it.
void reserve_textures(const TextureRow* rows, bool release) {
    for (const TextureRow* r = rows; r->a >= 0; ++r) {
        DTEX_reserve(0, release ? 0 : r->a - 1, r->size, r->size, r->format, 0, 0);
        DTEX_reserve(1, release ? 0 : r->b - r->a, r->size, r->size, r->format, 0, 0);
    }
}

void camera_from(const CamView& v) {
    gCameraPosition = CVector3(v.matrix.m[12], v.matrix.m[13], v.matrix.m[14]);
    gCameraFov = v.fov;
    CMatrix3 m;
    m.SetFromMatrix4(v.matrix);
    // The transpose of a pure rotation is its inverse, so this turns the camera's orientation into
    // the one that takes world directions into the view. It would not hold for a matrix with scale
    // in it.
    m.Transpose();
    gCameraRotation = m;
}

// A program that ends without RMShutdown (a fatal error during the match's
// set-up or play ends it through exit) must still give the arena world's
// and the characters' texture groups back while the texture manager
// exists: this runs before the static objects built ahead of it go.
void release_at_exit() {
    // State 0 means that nothing was started or that RMShutdown has already run, so a normal end
    // releases nothing twice.
    if (g.state == 0) return;
    TRANS_Shutdown();
    CHARSET_ForgetMembers();
    gCharacterSet.Shutdown();
    RMFreeIndicators();
    DEBUG_FreeShapes();
    BLIMP_Hide();
    // After RMPreInit alone there is no world yet, hence the test.
    if (g.world) ARENA_Shutdown();
    OSC_FreeAll();
    g.world.reset();
    g.state = 0;
}

} // namespace

// Cuts a view's rectangle to the screen. The background is filled only when both the left and the
// top edge lie inside the screen: an inset at (400, 20) is filled, one at (0, 20) is not.
RMViewClip RMClipView(const RMViewRect& r, int screenWidth, int screenHeight) {
    RMViewClip c;
    c.x0 = std::max(0, r.x);
    c.x1 = std::min(screenWidth, r.x + r.width);
    c.y0 = std::max(0, r.y);
    c.y1 = std::min(screenHeight, r.y + r.height);
    c.fill = c.x0 >= 1 && c.y0 >= 1;
    return c;
}

void RMPreInit(RenderSetup* setup) {
    // A function static, so the exit handler is registered once however many matches the program
    // runs.
    static const bool atExit = SYS_atexit(release_at_exit) == 0;
    (void)atExit;
    g.setup = setup;
    RMStartDevice(setup);
    gTexPageManager.Init(12582912);
    const VORTELINFO* info = VORTEL.about ? VORTEL.about() : nullptr;
    // Less than 3 MB of texture memory limits the texture pages to 128.
    if (info && info->textureramsize < 3145728) gTexPageManager.SetPageSizeLimit(128);
    gTexFonts.Init();
    GROVER_Init();
    FONT_initdefault();
    gTexPageManager.FreeAllTextures();
    DMAN_Init(RM_SLOTS, 0, 1);
    gCharacterSet.PreInit(setup->characterCount, 0);
    g.state = 1;
}

void RMInit(RenderSetup* setup, void* crowdSource) {
    g.setup = setup;
    CDETAIL_Reset();
    const ArenaDetails& d = gArenaDetails;
    // The levels are copied, so a later change in gArenaDetails does not reach the ranking by
    // itself.
    gDetailLevels = DetailLevels{d.onplayPlayer, d.offplayPlayer, d.onplayArena, d.offplayArena};
    RMSetRenderClock(setup->tickClock);
    gScreenWidth = RMGetModeWidth(setup->resolution);
    gScreenHeight = RMGetModeHeight(setup->resolution);
    bool intl = setup->internationalRink != 0;
    g.world = std::make_unique<CWorld>("Arena");
    // The variables go in before ARENA_Init, so the world already has them when the arena is
    // loaded.
    for (const RinkValue& v : kRink) g.world->AddVariable(v.name, intl ? v.international : v.standard);
    gRinkHalfWidth = intl ? 2424 : 2064;
    gBoardsOuterX = intl ? 2560 : 2200;
    gRenderer.SetView(&g.views[0]);
    gRenderer.AllocVertices(2500);
    RENDER_setviewport(0, 0, float(gScreenWidth), float(gScreenHeight), 0.02f, 0.00005f);
    LIGHTRIG_Init();
    OSC_Reset();
    // Every slot starts out disabled; RMInit2 enables slot 0, and RMSetInsetView the others.
    for (RMViewSlot& s : g.slots) s = RMViewSlot{};
    progress(22);
    g.views[0].m_near = 50, g.views[0].m_far = 20000;
    g.views[0].SetViewport(0, 0, float(gScreenWidth), float(gScreenHeight));
    g.views[0].SetupProjection();
    progress(25);
    ARENA_Init(g.world.get(), setup->arena, 2, setup->internationalRink);
    // The scratch vertices hold the largest model the arena loaded.
    size_t largest = 2500;
    for (CWorldInstance* wi : g.world->Instances())
        if (wi->object && wi->object->model) largest = std::max(largest, wi->object->model->Positions().size());
    // The buffer grows only when needed: a largest model of 3,100 positions allocates it again at
    // 3,100, while one of 1,800 keeps the first 2,500.
    if (largest > size_t(gRenderer.Capacity())) gRenderer.AllocVertices(int(largest));
    progress(30);
    TRAIL_Init(0x80000000, 60);
    progress(35);
    CAMMAN_Init(nullptr);
    TRANS_Init(nullptr);
    progress(41);
    progress(74);
    g.benchDraws = 0;
    // A script without this draw entry costs only the bench players; the set-up goes on.
    if (CWorldDraw* d = g.world->FindDraw("DR_AboveIce"))
        d->AddCallback(draw_bench_players, nullptr, 1, true);
    else
        RM_Debug("RMInit: no draw entry DR_AboveIce in the arena script; no bench players\n");
    PARTICLE_Init(2000, 10);
    progress(75);
    g.playerShadows = g.playerReflections = g.benchPlayers = g.arenaReflections = 1;
    // Registering switches nothing: the flags keep their values until CDETAIL_Apply runs. With
    // every rating at 0, "Crowd LOD" is the dearest of these at 0.8 and "Bench Players" comes next
    // at 0.75; with every rating at 1 only the base counts, and "Bench Players" leads at 0.25.
    CDETAIL_Register("Player Reflections", &g.playerReflections, 0.2f, 0.15f, 0, 0, 0.3f, CDETAIL_PLAYER);
    CDETAIL_Register("Player Shadows", &g.playerShadows, 0.2f, 0.15f, 0, 0, 0.2f, CDETAIL_PLAYER);
    CDETAIL_Register("Bench Players", &g.benchPlayers, 0.25f, 0.2f, 0, 0, 0.3f, CDETAIL_PLAYER);
    CDETAIL_Register("Scratch Texture", &gArenaDetails.iceTexture, 0.2f, 0, 0, 0, 0.2f, 0);
    CDETAIL_Register("Crowd LOD", &g.crowdLod, 0.2f, 0.2f, 0.1f, 0, 0.3f, 0);
    CDETAIL_Register("Arena Reflections", &g.arenaReflections, 0.1f, 0.1f, 0, 0, 0.1f, 0);
    CDETAIL_Register("Glass Texture", &g.glassTexture, 0.1f, 0, 0, 0, 0.1f, 0);
    GEOM_InitTables();
    // After the transitions and the rest that read the arena's archive as the
    // arena left it open: the indicators open and close it themselves.
    RMSetupIndicators();
    // The debug cross, arrow and font, also from the arena's archive.
    DEBUG_LoadShapes();
    // The goal nets' collision mesh (a missing or bad mesh is a fatal error).
    GAMEFILE_OpenArchiveByName("arenapc.viv");
    NET_LoadMesh(&gNetMesh);
    GAMEFILE_OpenArchiveByName(nullptr);
    // The characters and the puck.
    // With a crowd source (the match's first character record) the set
    // dresses the crowd's characters too.
    gCharacterSet.Init(setup->characterCount, setup->homeUniform, setup->awayUniform, 0, crowdSource != nullptr);
    // The bench figures wear the character set's uniforms.
    BENCHFIG_Init();
    ARENA_BindScriptWorld();
    // From here on, the characters, the indicators and the puck attach themselves to the world, so
    // it must already be loaded.
    CHAR_RegisterDraws(g.world.get());
    RMHookIndicators(g.world.get());
    RMInitPuck(g.world.get());
    RMShowPuck();
    g.state = 2;
}

void RMDoneCreatingTextures() {
    reserve_textures(kTextureRows, false);
    g.reserved = kTextureRows;
    gTexPageManager.DoneCreatingTextures();
    // The state moves on only from 2, so a further call during play does not take state 4 back to
    // 3 and stop the drawing.
    if (g.state == 2) g.state = 3;
}

void RMInit2() {
    // Relies on the screen size that RMInit took from the setup.
    DMAN_UpdateAspect(gScreenWidth, gScreenHeight);
    RMViewSlot& s = g.slots[0];
    s.enabled = 1;
    s.rect = RMViewRect{0, 0, gScreenWidth, gScreenHeight};
    s.view = DMAN_AddMode(gScreenWidth, gScreenHeight);
    RM_Debug("Screenbpp: %d\n", DisplayRequest.bpp ? DisplayRequest.bpp : 16);
    g.frames = 0;
    g.state = 4;
}

void RMSetRenderClock(const CClock* clock) {
    g.clock = clock;
    // The next frame's delta is counted from time 0 of the new clock: a clock already at 2 seconds
    // gives a first delta of 2 seconds.
    g.previousNow = 0;
}

int RMRenderNow() {
    return g.clock ? g.clock->Now() : 0;
}

int* RMCrowdLodFlag() {
    return &g.crowdLod;
}

// Returns the kind it replaces, so a caller can put it back later.
int RMSetCameraKind(int kind) {
    int old = g.cameraKind;
    g.cameraKind = kind;
    return old;
}

int RMGetCameraKind() {
    return g.cameraKind;
}

void RMRender() {
    if (g.state != 4 || !g.world) return;
    // Ticks over rate give seconds: 3,000 ticks at a rate of 1,000 are 3.0. Without a clock, or
    // with a rate of 0, the time stands at 0 rather than dividing by it.
    float now = g.clock && g.clock->Rate() ? float(g.clock->Now()) / float(g.clock->Rate()) : 0.0f;
    // A clock that was set back gives a delta of 0, never a negative one.
    gRenderFrameDelta = std::max(0.0f, now - g.previousNow);
    g.previousNow = now;
    // The particles are handed a step number from the clock, not a frame count, so their pace does
    // not hang on the frame rate: tick 830 is step 10.
    PARTICLE_Update(uint32_t(std::max(0, RMRenderNow() / 83)));
    TRAIL_Update();
    if (VORTEL.window) VORTEL.window(VORTELBUFFER_BACK);
    if (VORTEL.clearwindow) VORTEL.clearwindow();
    LIGHTRIG_Update();
    bool bit6 = (gRenderCaps.bits[0] & RCAPS_VERTEXALPHA3) != 0;
    // This overrides the registry: iceTexture is also the flag of "Scratch Texture", and it stays
    // 1 until CDETAIL_Apply next writes it.
    if ((g.playerReflections || g.playerShadows) && bit6) gArenaDetails.iceTexture = 1;
    gRenderer.BeginFrame();
    // Slot 0 has to come first, because the world's update, the characters' preparation and the
    // main projection are done in its turn, and the insets draw from the results.
    for (int i = 0; i < RM_SLOTS; ++i) {
        RMViewSlot& s = g.slots[i];
        if (!s.enabled) continue;
        CamView v;
        CAMMAN_GetView(i, &v);
        camera_from(v);
        // The heading comes from the third row of the camera's matrix: (1, 0) in x and z gives 0,
        // and (0, -1) gives a quarter turn, pi/2. Insets leave it alone.
        if (i == 0) gMainCameraHeading = std::atan2(-v.matrix.m[10], v.matrix.m[8]);
        g.drawingSlot = i;
        CView& cv = g.views[i];
        cv.SetViewport(float(s.rect.x), float(s.rect.y), float(s.rect.width), float(s.rect.height));
        cv.m_camera = v.matrix;
        cv.m_fov = v.fov;
        cv.m_near = 50, cv.m_far = 20000;
        cv.SetupProjection();
        // Kept because each later view replaces the current projection, while RMWorldToView must
        // go on using the main one.
        if (i == 0) g.mainProjection = GetProjection();
        gRenderer.SetView(&cv);
        if (i == 0) {
            // The world moves on once per frame; updating it for an inset as well would run its
            // animation twice as fast.
            g.world->Update();
            pass('U', 0);
            RMFeedIndicators();
        }
        if (i == 0) {
            // The characters choose their parts for the main view.
            CHAR_FrameState().halfWidth = float(gRinkHalfWidth);
            CHAR_PrepareFrame();
        } else {
            // The inset shows whom its camera sees, on screen or not.
            CHAR_PrepareInsetView();
        }
        // The switches are shared by all views and wholly rewritten here, so this has to come
        // before the view is drawn, and any exception for one view after it.
        CDETAIL_ApplyViewFlags(i);
        // The fixed camera of tests and scenarios is a wide shot: it shows
        // the scoreboard, as a broadcast's would.
        if (i == 0 && CAMMAN_FixedCameraView(nullptr)) gViewSwitches.scoreboard = 1;
        DMAN_SetViewAngle(v.fov);
        DMAN_SelectMode(s.view);
        ARENA_PreDraw();
        // The projection was built from the full rectangle and the clip takes only the part on the
        // screen, so a view hanging over the edge is cut off instead of squeezed.
        RMViewClip c = RMClipView(s.rect, gScreenWidth, gScreenHeight);
        if (VORTEL.clip) VORTEL.clip(c.x0, c.y0, c.x1, c.y1);
        RENDER_setviewport(float(c.x0), float(c.y0), float(c.x1 - c.x0), float(c.y1 - c.y0), 0.02f, 0.00005f);
        if (c.fill) {
            if (VORTEL.clearwindow) VORTEL.clearwindow();
            RMFillViewBackground(float(c.x0), float(c.y0), float(c.x1), float(c.y1));
        }
        gCameraAxes = gCameraRotation;
        gCameraAxes.Transpose();
        RMTimePass(RM_PASS_ARENA, 1);
        g.world->UpdateVisibility();
        g.world->DrawAll();
        if (i == 0) REPLAY_DrawTargetCue();
        PARTICLE_Draw();
        ARENA_DrawGlows();
        RMTimePass(RM_PASS_ARENA, 0);
        pass('V', i);
        // Closes what CHAR_PrepareInsetView opened for this slot; the two must stay paired.
        if (i != 0) CHAR_EndInsetView();
    }
    g.drawingSlot = -1;
    // The overlay pass: 2-D panels over the whole screen.
    RMTimePass(RM_PASS_OVERLAYS, 1);
    const RMViewRect& r0 = g.slots[0].rect;
    g.overlay.SetViewport(float(r0.x), float(r0.y), float(r0.width), float(r0.height));
    // The overlays are drawn with an identity camera, so the scene's camera does not move them.
    g.overlay.m_camera.SetIdentity();
    g.overlay.m_fov = 0.52f;
    g.overlay.m_near = 50, g.overlay.m_far = 20000;
    g.overlay.SetupProjection();
    gRenderer.SetView(&g.overlay);
    CamView v;
    CAMMAN_GetView(0, &v);
    // An inset may have been drawn last, so the camera globals are set back to slot 0.
    // RMWorldToView combines them with the main projection, and the two must belong to the same
    // camera.
    camera_from(v);
    RENDER_setviewport(0, 0, float(gScreenWidth), float(gScreenHeight), 0.02f, 0.00005f);
    if (VORTEL.clip) VORTEL.clip(0, 0, gScreenWidth, gScreenHeight);
    SetViewportOrigin(0, 0);
    // The tint ring and the letterbox over the scene, the panels, then the
    // screen transition over everything.
    CAMMAN_DrawTint();
    TRANS_DrawBars();
    GROVER_SetScreenSize(gScreenWidth, gScreenHeight);
    GROVER_Render();
    TRANS_Draw();
    {
        // The pointer over everything: a sprite at depth 1, which the views'
        // near limit would clip.
        ArenaFlatState flat;
        RENDER_setviewport(0, 0, float(gScreenWidth), float(gScreenHeight), 1.0f, 1.0f / 65536);
        FE_DrawMatchCursor(gScreenWidth, gScreenHeight);
        RENDER_setviewport(0, 0, float(gScreenWidth), float(gScreenHeight), 0.02f, 0.00005f);
    }
    // The hook runs before EndFrame, while the frame is still open.
    pass('O', 0);
    gRenderer.EndFrame();
    RMTimePass(RM_PASS_OVERLAYS, 0);
    ++g.frames;
}

void RMFlip() {
    DMAN_FlipPage();
}

// Gives the point in the space of the current camera, and its place on the screen when asked for.
// The screen values are written for any depth above 0, but the result is 1 only beyond 50, the
// near limit of the views: at depth 30 they are filled in and the result is 0. At depth 0 or less
// they stay as they were, so check the result before using them.
int RMWorldToView(const CVector3* point, CVector3* out, float* screen) {
    CVector3 d(point->x - gCameraPosition.x, point->y - gCameraPosition.y, point->z - gCameraPosition.z);
    const CMatrix3& r = gCameraRotation;
    *out = CVector3(d.x * r.At(0, 0) + d.y * r.At(1, 0) + d.z * r.At(2, 0),
                    d.x * r.At(0, 1) + d.y * r.At(1, 1) + d.z * r.At(2, 1),
                    d.x * r.At(0, 2) + d.y * r.At(1, 2) + d.z * r.At(2, 2));
    if (screen && out->z > 0) {
        // Through the main view's projection, whichever pass ran last.
        const ProjectionState& p = g.mainProjection;
        // With square pixels the horizontal scale serves both axes.
        float fy = p.squarepixels ? p.fx : p.fy;
        // With fx 600 and cx 320, a point 100 to the side at depth 1,000 lands at 380. The y line
        // subtracts instead, because height grows upward while screen rows count downward.
        screen[0] = p.fx * out->x / out->z + p.cx;
        screen[1] = p.cy - fy * out->y / out->z;
    }
    return out->z > 50 ? 1 : 0;
}

int RMDrawingSlot() {
    return g.drawingSlot;
}

int RMIsInsetShown() {
    return g.slots[1].enabled & 1;
}

void RMReleaseView(int slot) {
    if (slot < 0 || slot >= RM_SLOTS) return;
    RMViewSlot& s = g.slots[slot];
    s.panel = -1;
    // Clearing the flag gives the display mode back, and the pointer is dropped with it, so
    // releasing a slot twice does no harm.
    if (s.view) s.view->flags &= ~DMAN_USED;
    s.view = nullptr;
    s.enabled = 0;
}

void RMReleaseInsetViews() {
    for (int i = 1; i < RM_SLOTS; ++i)
        if (g.slots[i].enabled & 1) RMReleaseView(i);
}

void RMSetInsetView(int slot, int x, int y, int width, int height) {
    // Slot 0 is refused: the main view is set up by RMInit2 alone.
    if (slot < 1 || slot >= RM_SLOTS) return;
    RMViewSlot& s = g.slots[slot];
    // The mode is made once and kept until the slot is released; later calls only change the
    // rectangle. If no mode can be had, the slot stays disabled.
    if (!s.view) s.view = DMAN_AddMode(width, height);
    s.rect = RMViewRect{x, y, width, height};
    s.enabled = s.view ? 1 : 0;
}

int RMArenaReflectionsOn() {
    return g.arenaReflections;
}

const RMViewSlot& RMGetViewSlot(int slot) {
    // An index out of range gives slot 0, so the reference can be used whatever the argument. It
    // refers to the live slot and follows later changes.
    return g.slots[slot >= 0 && slot < RM_SLOTS ? slot : 0];
}

void RMShutdown() {
    TRANS_Shutdown();
    // What was tied to the arena world is let go first; the world object itself is destroyed near
    // the end, after the steps that may still reach into it.
    ARENA_UnbindScriptWorld();
    BENCHFIG_Shutdown();
    CHARSET_ForgetMembers();
    NET_FreeMesh(&gNetMesh);
    RMShutdownPuck();
    gCharacterSet.Shutdown();
    RMFreeIndicators();
    gTexPageManager.FreeAllTextures();
    RMReleaseInsetViews();
    RMReleaseView(0);
    BLIMP_Hide();
    ARENA_Shutdown();
    OSC_FreeAll();
    TRAIL_Shutdown();
    DMAN_Shutdown();
    PARTICLE_Shutdown();
    CAMMAN_Shutdown();
    LIGHTRIG_Shutdown();
    SHAPE_freeinversetable();
    FONT_freedefault();
    GROVER_CloseAllPanels();
    DEBUG_FreeShapes();
    gTexFonts.Shutdown();
    gTexPageManager.Shutdown();
    // Nothing was reserved if RMDoneCreatingTextures never ran.
    if (g.reserved) reserve_textures(g.reserved, true);
    g.reserved = nullptr;
    // The renderer still points at one of the views here, so the pointer is cleared before its
    // vertices are freed.
    gRenderer.SetView(nullptr);
    gRenderer.FreeVertices();
    g.world.reset();
    gScreenWidth = 640, gScreenHeight = 480;
    g.clock = nullptr;
    // The next match starts from the game camera, whatever camera this one
    // ended on (a replay's free camera draws the puck flattened).
    g.cameraKind = 0;
    g.state = 0;
}

CWorld* RMArenaWorld() {
    return g.world.get();
}

int RMState() {
    return g.state;
}

int RMFrameCount() {
    return g.frames;
}

void RMSetPassTimer(RMPassTimer timer) {
    g.timer = timer;
}

// Calls come in pairs, 1 at the start of a pass and 0 at its end; the arena pass is timed once per
// view, so a frame with an inset reports it twice.
void RMTimePass(int pass, int begin) {
    if (g.timer) g.timer(pass, begin);
}

void RMSetPassHook(RMPassHook hook) {
    g.hook = hook;
}

int RMBenchDrawCount() {
    // Counted since the last RMInit; RMShutdown leaves the number readable.
    return g.benchDraws;
}
