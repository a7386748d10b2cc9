// The frame loop's shared tick state: what the program's frame loop publishes
// each frame and tick, and what the match's subsystems read of it.
#pragma once
#include "shell/insamp/insamp.h"

#include <cstdint>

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

void MATCH_SuppressFrameDraw();
void MATCH_SetDrawHold(int n);
uint32_t MATCH_TickCount();
// Clears the state for a new match; the loop's own frame counts run on.
void MATCH_ResetFrameState();
