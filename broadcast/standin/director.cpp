/*
 * Turns the match's live state into overlay events. Each tick compares play with the tick before,
 * and a change to live, like a call to DIR_StartPlay, posts event 2 and winds one shared countdown
 * back to 900. DIR_Init clears that state and runs the registered reset, so the reset has to be
 * set first.
 */
#include "broadcast/standin/director.h"

#include "arena/camera/camman.h"
#include "arena/services.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "shell/settings/settings.h"

namespace {
int (*g_reset)() = nullptr;
int g_updates = 0;
bool g_playStarted = false, g_wasLive = false;
int g_clockTimer = 900;

// The start of play: panels of the stoppage go, the score clock comes.
void start_play() {
    OVMAN::PostEvent(2, 0, 0);
    g_clockTimer = 900;
    g_playStarted = true;
}
} // namespace

void DIR_Init() {
    g_updates = 0;
    g_playStarted = g_wasLive = false;
    g_clockTimer = 900;
    if (g_reset) g_reset();
    OVMAN_InitCues();
}
void DIR_SetMatchReset(int (*reset)()) {
    g_reset = reset;
}
void DIR_Init2() {}
void DIR_Update() {
    ++g_updates;
    OVMAN::Update();
    // Each faceoff that puts the puck in play starts play.
    const bool live = MATCH_IsPlayLive() && REPLAY_GetMode() == 1;
    if (live && !g_wasLive) start_play();
    g_wasLive = live;
    // The decrement stands last, so ticks in a stoppage leave the countdown where it was.
    if (g_playStarted && !gGameSettings.clock && !MATCH_IsPlayStopped() && --g_clockTimer <= 0) {
        OVMAN::PostEvent(0, 0, 0);
        g_clockTimer = 900;
    }
}
void DIR_Shutdown() {}
void DIR_ClearPlayFlag() {}
void DIR_StartPlay() {
    CAMMAN_Stop(1);
    CAMMAN_Stop(0);
    CAMMAN_SetGameCamera(0);
    start_play();
    if (!MATCH_IsStoppageCalled()) CAMMAN_StartZoom(0, 0);
}
int DIR_UpdateCount() {
    return g_updates;
}

void HUD_UpdateDistances() {}
