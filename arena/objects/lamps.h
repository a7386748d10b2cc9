// The goal lamps: a red lamp behind each goal, lit when a goal is scored at
// that end, and the two green lamps (the end of a period). They go out by
// themselves 100,000 render-clock units (about 10 s) after being lit. The
// lamps are recorded as the replay channel "Goal Lamps".
#pragma once
#include "arena/glow/glow.h"

#include <cstdint>

constexpr int LAMP_COUNT = 4;

struct LampState {
    int mode = 0; // 0 off, 1 one goal's red lamp, 2 the green lamps
    int end = 0;
    int start = 0; // render-clock units
    uint8_t on[LAMP_COUNT] = {};
};

void LAMPS_Init();
void LAMPS_Shutdown();
// Red lamp of goal end 0 (z = -4850) or 1 (z = 4850).
void ARENA_LightGoalLampAtEnd(int end);
// Both green lamps; the scoreboard is told.
void ARENA_LightEndLamps();
void ARENA_ClearGoalLamp();
// Draws the lit lamps (the boards' after-pass) and puts them out once their
// time is up or the clock went back.
void LAMPS_Draw();
const LampState& LAMPS_State();
const GlowRecord& LAMPS_Glow(int lamp);
void LAMPS_Save();
void LAMPS_Restore();
// The count of red lamps the match lit, back to 0 (ARENA_GoalLampLit).
void LAMPS_ResetCounts();
