// The running match's touch, focus and stoppage state, kept between ticks and
// read by the match's subsystems and the team AI.
#pragma once
#include <cstdint>

struct Actor;

struct MatchRunState {
    int lastTouch = -1, previousTouch = -1;
    uint32_t touches = 0; // puck touches since the reset
    int32_t touchX = 0, touchY = 0, puckX = 0, puckY = 0;
    int kept = -1;
    int focus = -1;
    uint8_t stoppageCalled = 0, playHalted = 0, penaltyFlag2 = 0, eventCounter = 0;
    Actor* lastPenalized = nullptr;
    Actor* goalScorer = nullptr;
};
const MatchRunState& MATCH_RunState();

Actor* MATCH_GetOnIceList(); // the first on-ice actor; MATCH_NextOnIce walks on
Actor* MATCH_NextOnIce(Actor* actor);
int MATCH_GetLastTouchId();
// Puck touches counted since the run state's reset.
uint32_t MATCH_GetTouchCount();
void MATCH_RecordPuckTouch(Actor* actor);
void MATCH_SetKeptPlayer(int n);
int MATCH_GetKeptPlayer();
int MATCH_GetFocusPlayer();
void MATCH_SetFocusPlayer(int n);
int MATCH_GetEndsSwapped();
int MATCH_IsStoppageCalled();
int MATCH_IsPlayHalted();
Actor* MATCH_GetLastPenalized();
void MATCH_SetLastPenalized(Actor* actor);
void MATCH_SetPenaltyFlag2(int value);
Actor* MATCH_GetGoalScorer();
void MATCH_SetGoalScorer(Actor* actor);
bool MATCH_IsShootoutOrOver();
int MATCH_GetEventCounter();
void MATCH_IncEventCounter();
void MATCH_ClearSteerFlags();
void MATCH_SeatOnIceList();
// Clears the run state and the frame loop's tick state (the match state's reset).
void MATCH_ResetRunState();
// The match globals: the touches, the kept, focus and penalised players, the
// stoppage and halt bytes (this system has no debug switches to turn off).
void MATCH_ResetGlobals();
