// Momentum: each side's momentum (0..1000) that game events push up or
// down, and a second per-side value, the aggression, that the fights read.
// The balance (side 0 less side 1) becomes the sides' rating modifiers, the
// on-screen meter and its stings; at the extremes a crowd zoom and game
// event 191.
//
// Events arrive by momentum id (0-34 have rows, 35 and above change
// nothing). The block is plain numbers so that a save point can keep it.
#pragma once
#include <cstdint>

struct MomentumBlock {
    int32_t momentum[2];    // 0..1000, 500 at a reset
    int32_t aggression[2];  // 0..1000, 0 at match start
    int32_t decayTicks;     // live ticks since the last decay step, 0..179
    int32_t bigLead;        // 1 once the balance went beyond 850 either way
    int32_t meterLevel;     // the last meter level shown, -5..6
    int32_t meterHoldUntil; // match tick before which no meter change is shown
    int32_t lock;           // locked balance target (+ side 0, - side 1), 0 none
    int32_t capHigh, capLow; // limits of the balance, 0 none
};
extern MomentumBlock gMomentum;

constexpr int MOMENTUM_IDS = 35;
// One row of the table: amount, own-side aggression, other-side aggression.
struct MomentumRow {
    int16_t amount, own, other;
};
MomentumRow MOMENTUM_Row(int id); // all zero outside 0..34

// Match start: both at 500, no aggression, the meter at the current level.
void MOMENTUM_Init();
// Both at 500; the meter holds for 600 ticks.
void MOMENTUM_Reset();
// A period starts (the first clears the caps and the lock).
void MOMENTUM_StartPeriod();
// Every game tick: the decay every 180 live ticks, the rating modifiers.
void MOMENTUM_Tick();
void MOMENTUM_AddEvent(int id, int side);
void MOMENTUM_AddAggression(int side, int amount);

int MOMENTUM_GetBalance();
int MOMENTUM_GetLeader(); // 1 when side 1 leads, else 0
int MOMENTUM_Get(int side);
void MOMENTUM_Set(int side, int value);
int MOMENTUM_GetAggression(int side);
void MOMENTUM_ClearAggression(int side);
// The meter level of the balance: -5..5 by 150-point steps from 100, 6 at
// 850 and more whichever side leads.
int MOMENTUM_GetLevel();
int MOMENTUM_LevelOf(int balance);
void MOMENTUM_SetLock(int side, int value);
bool MOMENTUM_HasLimit();
void MOMENTUM_SetCap(int side, int value);
bool MOMENTUM_HasCap(int which); // 0 the high cap, else the low
bool MOMENTUM_IsBigLead();
int MOMENTUM_GetCalmness();

// The calls that reached MOMENTUM_AddEvent (taken or not), for tests of the
// game events' reactions: the first 64 since the last clear are kept.
struct MomentumCall {
    int id, side;
};
int MOMENTUM_CallCount();
MomentumCall MOMENTUM_Call(int n); // {-1,-1} beyond
void MOMENTUM_ClearCalls();
