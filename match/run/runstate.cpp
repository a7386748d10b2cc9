/*
 * Keeps one file-local record of the running match and lets the rest of the program reach it
 * through small accessors, so the values outlive a single tick. Touches flow in through
 * MATCH_RecordPuckTouch, setters store what callers decide, and MATCH_ResetGlobals puts the whole
 * record back to its defaults. Some functions work on the actors or the match state instead: the
 * on-ice walk, the steering clear and the seating pass.
 */
#include "match/run/runstate.h"

#include "ai/team/team.h"
#include "engine/traj/trajectory.h"
#include "match/puck/puck.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/traj/traj.h"
#include "shell/league/setup.h"
#include "shell/tick/tick.h"

namespace {
MatchRunState g_run;
}

const MatchRunState& MATCH_RunState() {
    return g_run;
}

// The list the team-state update chains (the players on the ice).
Actor* MATCH_GetOnIceList() {
    return gActors ? TEAM_OnIceList() : nullptr;
}

Actor* MATCH_NextOnIce(Actor* actor) {
    return actor ? actor->link2 : nullptr;
}

int MATCH_GetLastTouchId() {
    return g_run.lastTouch;
}

uint32_t MATCH_GetTouchCount() {
    return g_run.touches;
}

// The old last toucher moves to previousTouch even when the same actor touches again, so two
// touches by actor 7 leave both ids at 7. A missing trajectory leaves the older position in place.
void MATCH_RecordPuckTouch(Actor* actor) {
    if (!actor) return;
    g_run.previousTouch = g_run.lastTouch;
    g_run.lastTouch = actor->index;
    ++g_run.touches;
    if (actor->trajectory) {
        g_run.touchX = actor->trajectory->m_roundedX;
        g_run.touchY = actor->trajectory->m_roundedY;
    }
    if (gPuck && gPuck->trajectory) {
        g_run.puckX = gPuck->trajectory->m_roundedX;
        g_run.puckY = gPuck->trajectory->m_roundedY;
    }
}

void MATCH_SetKeptPlayer(int n) {
    g_run.kept = n;
}
int MATCH_GetKeptPlayer() {
    return g_run.kept;
}
int MATCH_GetFocusPlayer() {
    return g_run.focus;
}
void MATCH_SetFocusPlayer(int n) {
    g_run.focus = n;
}
int MATCH_GetEndsSwapped() {
    return gMatch.endsSwapped;
}
int MATCH_IsStoppageCalled() {
    return g_run.stoppageCalled;
}
int MATCH_IsPlayHalted() {
    return g_run.playHalted;
}
Actor* MATCH_GetLastPenalized() {
    return g_run.lastPenalized;
}
void MATCH_SetLastPenalized(Actor* actor) {
    g_run.lastPenalized = actor;
}
void MATCH_SetPenaltyFlag2(int value) {
    g_run.penaltyFlag2 = uint8_t(value);
}
Actor* MATCH_GetGoalScorer() {
    return g_run.goalScorer;
}
void MATCH_SetGoalScorer(Actor* actor) {
    g_run.goalScorer = actor;
}
bool MATCH_IsShootoutOrOver() {
    return gGameSetup.setup.gameMode == 3 || gMatch.period == 255;
}
int MATCH_GetEventCounter() {
    return g_run.eventCounter;
}
void MATCH_IncEventCounter() {
    ++g_run.eventCounter;
}

// The puck is cleared by its index, whether or not the on-ice list holds it.
void MATCH_ClearSteerFlags() {
    if (!gActors) return;
    for (Actor* a = MATCH_GetOnIceList(); a; a = MATCH_NextOnIce(a)) a->steerWork[0] = a->steerWork[1] = 0;
    gActors[ACTOR_PUCK].steerWork[0] = gActors[ACTOR_PUCK].steerWork[1] = 0;
}

// Scans the actor array, not the linked list, and only sets the flag: actors off the ice keep the
// value they had.
void MATCH_SeatOnIceList() {
    if (!gActors) return;
    for (int n = 0; n < ACTOR_COUNT; ++n)
        if (ACTOR_IsOnIce(&gActors[n])) gActors[n].seated = 1;
}

// Assigning a fresh record brings back the member defaults, so ids return to -1; 0 would name a
// real actor.
void MATCH_ResetGlobals() {
    g_run = MatchRunState{};
    TRAJ_CancelTimedMoves(nullptr);
}

void MATCH_ResetRunState() {
    MATCH_ResetGlobals();
    MATCH_ResetFrameState();
}

