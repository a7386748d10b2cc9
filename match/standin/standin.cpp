#include "match/standin/standin.h"

#include "match/state/state.h"
#include "shell/league/setup.h"

#include <algorithm>

namespace {
MomentumCall g_momentum[64];
int g_momentum_count;
int g_stats_count, g_stats_last = -1, g_lategame;
int g_aggression[2];

// The aggression columns of the momentum table (own side, other side).
constexpr int16_t kAggression[35][2] = {
    {-125, 300}, {-125, 300}, {-125, 300}, {-125, 300}, {-125, 300}, {-125, 300}, {-125, 300}, {0, 0},
    {0, 0},      {-75, 75},   {-75, 75},   {0, 0},      {0, 0},      {0, 0},      {0, 0},      {0, 25},
    {0, 25},     {0, 75},     {75, 0},     {300, 0},    {300, 0},    {-300, -125}, {0, 0},     {0, 0},
    {0, 0},      {0, 0},      {25, -75},   {0, 0},      {0, 25},     {0, 0},      {0, 0},      {0, 0},
    {0, 0},      {-125, -125}, {0, 0}};

void add_aggression(int side, int a) {
    const int clock = int((MATCH_SetupRecord().rules >> 2) & 15);
    g_aggression[side] = std::clamp(g_aggression[side] + a * (20 - clock) / 20, 0, 1000);
}
} // namespace

void MOMENTUM_AddEvent(int id, int side) {
    if (g_momentum_count < 64) g_momentum[g_momentum_count] = {id, side};
    ++g_momentum_count;
    if (id >= 0 && id < 35 && (side == 0 || side == 1)) {
        add_aggression(side, kAggression[id][0]);
        add_aggression(1 - side, kAggression[id][1]);
    }
}

int MOMENTUM_GetAggression(int side) {
    return side == 0 || side == 1 ? g_aggression[side] : 0;
}
void MOMENTUM_ClearAggression(int side) {
    if (side == 0 || side == 1) g_aggression[side] = 0;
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
    g_aggression[0] = g_aggression[1] = 0;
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
