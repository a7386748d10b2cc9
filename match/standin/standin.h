// Stand-ins of the match's own pieces that the game events call before they
// are built: momentum, the statistics cells, the late-game push, the pending
// penalties and the pending one-timer. Each keeps the contract and remembers
// what reached it, for tests.
#pragma once
#include <cstdint>

struct MatchPlayer;
struct GameEventContext;

// Momentum: an event of the meter's own numbering for a side.
void MOMENTUM_AddEvent(int id, int side);
struct MomentumCall {
    int id, side;
};
int MOMENTUM_CallCount();
MomentumCall MOMENTUM_Call(int n); // n-th call since the reset, {-1,-1} beyond
void MOMENTUM_ResetStandIn();

// The statistics column of a game event.
void STATS_GameEvent(int id, MatchPlayer* player, MatchPlayer* other, int32_t a, int32_t b,
                     GameEventContext* context);
int STATS_GameEventCount();
int STATS_LastGameEvent();
void STATS_ResetStandIn();

// The late-game push flags of both sides are re-evaluated (each full minute).
void LATEGAME_Evaluate();
int LATEGAME_EvaluateCount();

// The aggression of a side (0..1000) the fights read: the momentum table's
// aggression columns of the events that reached the stand-in.
int MOMENTUM_GetAggression(int side);
void MOMENTUM_ClearAggression(int side);

// The caption list of applied penalties (the penalties' own).
#include "match/penalty/penalty.h"

// Momentum: a new period starts.
void MOMENTUM_StartPeriod();
int MOMENTUM_PeriodStarts();
