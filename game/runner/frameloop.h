// The match's frame loop: one displayed frame a pass, and in each frame one
// fixed simulation tick (1/30 s) for every input frame that is due. The tick
// runs the match's subsystems in a fixed order, every actor in actor order.
#pragma once
#include "match/run/runstate.h"
#include "shell/tick/tick.h"

#include <cstdint>

class CController;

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
// The game camera's heading along the ice (256 a turn, negated as the
// controllers subtract it), noted at each drawn frame; the controller
// layer's camera hook.
int MATCH_CameraHeading();

// Every controller of the scene, in the passes' order (null ones skipped).
void MATCH_ForEachController(void (*fn)(CController* controller));

// The state hash of the running match: the match's own records and the
// frame loop's counters, folded field by field.
uint64_t MATCH_HashState();
