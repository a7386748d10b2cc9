// The tests' stand-in for the match runner's tick: the order of the game
// tick and the play tick with the steps this part of the match has (the
// puck's tick and the play checks among them), and the frame's hold
// countdown.
#pragma once
#include "ai/team/team.h"
#include "match/clock/clock.h"
#include "match/flow/flow.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "match/records/records.h"
#include "match/scenario/scenario.h"
#include "match/state/state.h"
#include "shell/clock/clock.h"

namespace matchtest {

inline void controllers(void (CController::*pass)()) {
    for (int i = 0; i < ACTOR_COUNT; ++i)
        if (AI_TRAJ* t = gActors[i].trajectory) (t->*pass)();
}

// One frame with one due input frame: a tick, or the hold's countdown.
inline void frame() {
    if (MATCH_IsHoldActive()) {
        MATCH_HoldTick();
        return;
    }
    MATCH_CountTick();
    SCENARIO_Tick();
    if (MATCH_IsPlayLive()) CLOCK_Tick();
    MATCH_CheckPeriodEnd();
    controllers(&CController::Commit);
    if (gPuck) PUCK_Update(gPuck);
    for (int i = 0; i < ACTOR_COUNT; ++i)
        if (AI_TRAJ* t = gActors[i].trajectory) t->TRAJ_StoreRounded();
    MATCH_PhaseTick();
    TEAM_Update();
    PLAY_Check();
    TEAM_UpdateAI();
    TEAM_EndTick();
    MATCH_ApplyPendingPause();
    controllers(&CController::Integrate);
    gGameClock.tick.Add(CGameClock::TICKUNIT);
    controllers(&CController::AdvanceTime);
}

} // namespace matchtest
