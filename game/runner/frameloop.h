// The match's frame loop: one displayed frame a pass, and in each frame one
// fixed simulation tick (1/30 s) for every input frame that is due. The tick
// runs the match's subsystems in a fixed order, every actor in actor order.
#pragma once
#include "shell/insamp/insamp.h"

#include <cstdint>

class CController;
struct Actor;

// The frame loop's state, read by the match's subsystems.
struct MatchFrameState {
    int drawFlag;   // a frame is drawn only when set
    int drawHold;   // further ticks without drawing
    int clockSkip;  // the next tick leaves the match clock
    uint32_t ticks; // simulation ticks since the match state's reset
    int tickPhase;  // 2 at the start of every game tick
    int puckPhysics;
    InputFrame frame; // the input frame last taken
    uint32_t frames;  // frames run since the loop started
    uint32_t draws;   // frames drawn
};
extern MatchFrameState gMatchFrame;

void MATCH_FrameLoop();
void MATCH_Frame();
bool MATCH_NextTickDue();
void MATCH_Tick();
void MATCH_GameTick();
void MATCH_PlayTick();
void MATCH_UpdatePlayers();
void MATCH_MoveActors();
void MATCH_UpdatePuckDistances();
void MATCH_StoreGridPositions();
void MATCH_CommitControllers();
void MATCH_IntegrateControllers();
void MATCH_AdvanceControllers();
void MATCH_UpdateSceneNodes();
void MATCH_UpdateListener();
void MATCH_ReplayNodeTick();
void MATCH_PlaceNets();
void MATCH_SuppressFrameDraw();
void MATCH_SetDrawHold(int n);

// Every controller of the scene, in the passes' order (null ones skipped).
void MATCH_ForEachController(void (*fn)(CController* controller));

// The replay target cue.
void REPLAY_SetTargetCue();
void REPLAY_ShowTargetCue();
void REPLAY_HideTargetCue();
void REPLAY_DrawTargetCue();
bool REPLAY_TargetCueShown();

// Match-state accessors the match's subsystems use.
Actor* MATCH_GetOnIceList(); // the first on-ice actor; ACTOR_NextOnIce walks on
Actor* MATCH_NextOnIce(Actor* actor);
int MATCH_GetLastTouchId();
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
// Clears the accessors' state (the match state's reset).
void MATCH_ResetRunState();

// The state hash of the running match: the match's own records and the
// frame loop's counters, folded field by field.
uint64_t MATCH_HashState();
uint32_t MATCH_TickCount();
