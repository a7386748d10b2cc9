#include "arena/standin/render.h"

#include "gfx/vortel/vortel.h"
#include "match/net/netmesh.h"
#include "shell/gamefile/gamefile.h"
#include "shell/runner/dman.h"
#include "shell/settings/settings.h"

#include <cmath>
#include <string>

ArenaDetails gArenaDetails;
int32_t gArenaLowDetailState;
CCharacterSet gCharacterSet;
CReplay gReplay;
CReplayPlayer gReplayPlayer;
CShotSequencer gShotSequencer;
CPlayerDB gPlayerDB;

namespace {
int g_drawmode = 0;
int g_renders = 0;
DMANMODE* g_mode = nullptr;
ArenaObject g_nodes[8], g_spots[4], g_objects[4];
std::string g_names[2];
const float g_camera[2][3] = {{0, 600, -5200}, {0, 600, 5200}};
} // namespace

void RMPreInit(const RenderSetup*) {
    g_renders = 0;
    g_mode = nullptr;
    DMAN_Init(1, 0, 0);
}

// The arena's set-up loads the goal nets' collision mesh from its archive (a
// missing or bad mesh is a fatal error); its shutdown frees it.
void RMInit(const RenderSetup*, void*) {
    GAMEFILE_OpenArchiveByName("arenapc.viv");
    NET_LoadMesh(&gNetMesh);
    GAMEFILE_OpenArchiveByName(nullptr);
}

void RMInit2() {
    g_mode = DMAN_AddMode(RMGetModeWidth(gGameSettings.resolution), RMGetModeHeight(gGameSettings.resolution));
    DMAN_UpdateAspect(RMGetModeWidth(gGameSettings.resolution), RMGetModeHeight(gGameSettings.resolution));
}

void RMDoneCreatingTextures() {}

void RMShutdown() {
    NET_FreeMesh(&gNetMesh);
    g_mode = nullptr;
    DMAN_Shutdown();
}

void RMRender() {
    ++g_renders;
    if (g_mode) DMAN_SelectMode(g_mode);
}

int RMSetDrawMode(int mode) {
    int old = g_drawmode;
    g_drawmode = mode;
    return old;
}

bool RMIsModeSupported(int mode) {
    if (mode == 0) return true;
    if (mode < 0 || mode > 4) return false;
    return VORTEL_matchmode(RMGetModeWidth(mode), RMGetModeHeight(mode), 16, 2, 1) != 0;
}

int RM_RenderCount() {
    return g_renders;
}

float ARENA_GetEndAngle(int end) {
    return end == 0 ? 0.0f : float(M_PI);
}

void CAMMAN_BindSettings(int32_t*, int32_t*, int, int32_t*) {}
void CAMMAN_SetGameCamera(int) {}
void CAMMAN_Update() {}
CController* CAMMAN_GetController(int) {
    return nullptr;
}
const float* CMGetCameraPosition(int row) {
    return g_camera[row == 1 ? 1 : 0];
}

ArenaObject* ARENA_GetSceneNode(int n) {
    return n >= 3 && n <= 7 ? &g_nodes[n] : nullptr;
}
ArenaObject* ICESPOT_GetLight(int n) {
    return n >= 0 && n < 4 ? &g_spots[n] : nullptr;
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

int CCharacterSet::Count() const {
    return CHARSET_COUNT;
}
CAIPlayer* CCharacterSet::Get(int i) const {
    return CHARSET_GetFigure(i);
}
CController* CCharacterSet::Controller(int i) const {
    // Records 44-46 of the on-ice ones are the nets' and the puck's nodes.
    if (CTrajectory* node = ARENA_ObjectNode(i)) return node->m_pController;
    CAIPlayer* f = CHARSET_GetFigure(i);
    return f ? f->trajectory.m_pController : nullptr;
}
void CCharacterSet::Update() {}
void CCharacterSet::SetNameEntry(int entry, const char* name) {
    if (entry == 4057 || entry == 4058) g_names[entry - 4057] = name ? name : "";
}
const char* CCharacterSet::NameEntry(int entry) const {
    if (entry != 4057 && entry != 4058) return nullptr;
    const std::string& n = g_names[entry - 4057];
    return n.empty() ? nullptr : n.c_str();
}

bool CReplay::Create(int, int, float) {
    m_frames = 0;
    REPLAY_SetMode(0);
    return true;
}
void CReplay::Ready() {
    REPLAY_SetMode(1);
}
void CReplay::RecordFrame() {
    ++m_frames;
}
void CReplay::Destroy() {
    REPLAY_SetMode(0);
}

void CShotSequencer::Reset() {
    m_frameFlag = 0;
}
