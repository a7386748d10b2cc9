#include "match/standin/flow.h"

#include "match/clock/clock.h"
#include "match/state/state.h"
#include "shell/insamp/insamp.h"
#include "shell/runner/runner.h"

namespace {
int g_holdLevel = 0;
int g_resume = 0;
int g_pending = 0;
int g_phaseTicks = 0;
} // namespace

void MATCH_Setup() {
    gMatch.period = 1;
    gMatch.phase = 4;
    gMatch.stopped = 0;
    gMatch.whistle = 0;
    CLOCK_StartPeriod(CLOCK_GetPeriodLength());
}

void MATCH_Teardown() {
    MATCH_ResetFlow();
}

void MATCH_ResetFlow() {
    g_phaseTicks = 0;
}

void MATCH_ResetGlobals() {}

void MATCH_PhaseTick() {
    ++g_phaseTicks;
    if (gMatch.period != 255 && MATCH_IsPlayStopped() && gMatch.stoppageReason == 1) {
        gMatch.period = 255;
        gMatchQuit = 1;
    }
}

int MATCH_PhaseTickCount() {
    return g_phaseTicks;
}

bool MATCH_IsBetweenPlays() {
    return gMatch.phase != 3 && gMatch.phase != 4 && gMatch.phase != 5;
}

void MATCH_RequestHold(int level) {
    if (level <= g_holdLevel) return;
    g_resume = 0;
    g_holdLevel = level;
    CTRL_CallPauseHook(level);
}

void MATCH_SetPendingPause(int level) {
    g_pending = level;
}

void MATCH_ApplyPendingPause() {
    if (!g_pending) return;
    MATCH_RequestHold(g_pending);
    g_pending = 0;
}

void MATCH_HoldTick() {
    if (g_resume > 0 && --g_resume == 0) g_holdLevel = 0;
}

bool MATCH_IsHoldActive() {
    return g_holdLevel > 0 || g_resume > 0;
}

void MATCH_ClearHold() {
    g_holdLevel = 0;
    g_resume = 0;
    g_pending = 0;
}

void MATCH_ResumeHold(int ticks) {
    if (g_holdLevel > 0) g_resume = ticks > 0 ? ticks : 1;
}

void MATCH_CheckDelayedPenalty() {}
void MATCH_ApplyFrameMessages(const InputFrame*) {}
int MATCH_TakeTeamRequest(int) {
    return -1;
}

void PLAY_CheckState() {}
void PLAY_ResetState() {}
void PLAY_ResetWords() {}
