#include "broadcast/standin/director.h"

#include "arena/camera/camman.h"
#include "arena/services.h"
#include "match/run/runstate.h"

namespace {
int (*g_reset)() = nullptr;
int g_updates = 0;
int g_queued = 0;
} // namespace

void DIR_Init() {
    g_updates = 0;
    if (g_reset) g_reset();
}
void DIR_SetMatchReset(int (*reset)()) {
    g_reset = reset;
}
void DIR_Init2() {}
void DIR_Update() {
    ++g_updates;
}
void DIR_Shutdown() {}
void DIR_ClearPlayFlag() {}
void DIR_StartPlay() {
    CAMMAN_Stop(1);
    CAMMAN_Stop(0);
    CAMMAN_SetGameCamera(0);
    if (!MATCH_IsStoppageCalled()) CAMMAN_StartZoom(0, 0);
}
int DIR_UpdateCount() {
    return g_updates;
}

void HUD_UpdateDistances() {}

void OVMAN::Init() {
    g_queued = 0;
}
void OVMAN::Shutdown() {
    g_queued = 0;
}
void OVMAN::PostEvent(int, int, int) {
    if (REPLAY_GetMode() == 1 && g_queued < 10) ++g_queued;
}
int OVMAN::Queued() {
    return g_queued;
}

void UGIMAN_Init() {}
void UGIMAN_Shutdown() {}
