// The whistle and the faceoff. A stoppage call sets the whistle state the
// play checks act on (PLAY_RecordCall): a call to stop now is made by the
// play checks' tick (PLAY_Check) of the same tick, a delayed one once the
// offending side's opponents carry the puck. Stand-ins until the penalties,
// the referee and the faceoff sequence are built: the stop with a spot is the
// match flow's stop, and the faceoff resets the play checks, drops the puck
// at centre ice and starts live play a few ticks into the faceoff phase.
#pragma once

struct Actor;
struct MatchTeam;

void MATCH_CallStoppage(Actor* actor, int reason);
void MATCH_StopWithSpot(MatchTeam* team, int code);

// The faceoff: spot (centre ice), state and counters.
void FACEOFF_Init();
void FACEOFF_Start(bool keepSpot);
void FACEOFF_Prepare();
void FACEOFF_Update();
void FACEOFF_Reset();
void FACEOFF_ForceDrop();
bool FACEOFF_IsDropForced();
void FACEOFF_PlacePuck();
int FACEOFF_GetState();
int FACEOFF_GetStageTicks();
int FACEOFF_GetCount();
float FACEOFF_GetSpotX();
float FACEOFF_GetSpotY();
// Ticks of the faceoff phase before the drop starts live play.
constexpr int FACEOFF_DROPTICKS = 5;
