#include "match/standin/standin.h"

namespace {
MomentumCall g_momentum[64];
int g_momentum_count;
int g_stats_count, g_stats_last = -1, g_lategame;
} // namespace

PendingPenalty gPendingPenalties[10];

void MOMENTUM_AddEvent(int id, int side) {
    if (g_momentum_count < 64) g_momentum[g_momentum_count] = {id, side};
    ++g_momentum_count;
}

int MOMENTUM_CallCount() {
    return g_momentum_count;
}

MomentumCall MOMENTUM_Call(int n) {
    if (n < 0 || n >= g_momentum_count || n >= 64) return {-1, -1};
    return g_momentum[n];
}

void MOMENTUM_ResetStandIn() {
    g_momentum_count = 0;
}

void STATS_GameEvent(int id, MatchPlayer*, MatchPlayer*, int32_t, int32_t, GameEventContext*) {
    ++g_stats_count;
    g_stats_last = id;
}

int STATS_GameEventCount() {
    return g_stats_count;
}

int STATS_LastGameEvent() {
    return g_stats_last;
}

void STATS_ResetStandIn() {
    g_stats_count = 0;
    g_stats_last = -1;
}

void LATEGAME_Evaluate() {
    ++g_lategame;
}

int LATEGAME_EvaluateCount() {
    return g_lategame;
}


namespace {
int g_momentum_periods;
}

void MOMENTUM_StartPeriod() {
    ++g_momentum_periods;
}

int MOMENTUM_PeriodStarts() {
    return g_momentum_periods;
}
