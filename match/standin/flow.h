// Stand-ins of the match flow (phases, holds, the set-up of play) that the
// match runner and the simulation tick call, until the match flow's Parts
// are built. Until then a match is one period of live play: the set-up
// starts the first period's clock with play live, and the whistle at the end
// of the period ends the match.
#pragma once
#include <cstdint>

struct InputFrame;

// Match set-up: scores and penalties cleared, the first period started with
// play live (match-flow phase 4).
void MATCH_Setup();
void MATCH_Teardown();
void MATCH_ResetFlow();
void MATCH_ResetGlobals();
// The current phase's tick: a stoppage of kind 1 (the period's end) ends
// the match (period 255, the frame loop's quit word set).
void MATCH_PhaseTick();
int MATCH_PhaseTickCount(); // phase ticks since the flow's reset
// True unless the phase is 3 (faceoff), 4 (live play) or 5 (stoppage).
bool MATCH_IsBetweenPlays();

// Holds: a level that pauses play and a resume countdown.
void MATCH_RequestHold(int level);
void MATCH_SetPendingPause(int level);
void MATCH_ApplyPendingPause();
void MATCH_HoldTick();
bool MATCH_IsHoldActive();
void MATCH_ClearHold();
// Starts the resume countdown of a hold (ticks).
void MATCH_ResumeHold(int ticks);

void MATCH_CheckDelayedPenalty();
// The message records of a taken input frame (none acted on yet).
void MATCH_ApplyFrameMessages(const InputFrame* frame);
// The team's pending request; -1 none.
int MATCH_TakeTeamRequest(int team);

void PLAY_CheckState();
void PLAY_ResetState();
void PLAY_ResetWords();
