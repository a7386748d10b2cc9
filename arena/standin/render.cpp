#include "arena/standin/render.h"

#include "arena/render/detail.h"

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
ArenaObject g_nodes[8], g_spots[4], g_objects[4];
std::string g_names[2];
} // namespace

int RMSetDrawMode(int mode) {
    int old = g_drawmode;
    g_drawmode = mode;
    return old;
}

float ARENA_GetEndAngle(int end) {
    return end == 0 ? 0.0f : float(M_PI);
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
