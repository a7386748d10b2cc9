/*
 * Game events arrive as an id and a side, and a table row turns them into momentum and aggression
 * changes in the shared block gMomentum. MOMENTUM_AddEvent works out both new momentum values,
 * clamps them, drops the change if the lock or a cap refuses it, and otherwise drives the meter,
 * the zoom and event 191. MOMENTUM_Tick decays the values in live play and passes the balance on
 * to ratings and sound. MOMENTUM_Init has to run at match start, since a zeroed block is not the
 * even 500 to 500.
 */
#include "match/momentum/momentum.h"

#include "arena/services.h"
#include "broadcast/services.h"
#include "match/gevent/gevent.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "shell/league/setup.h"
#include "sound/services.h"

#include <algorithm>
#include <cstdlib>

MomentumBlock gMomentum;

namespace {

constexpr MomentumRow kTable[MOMENTUM_IDS] = {
    {250, -125, 300}, {300, -125, 300}, {250, -125, 300}, {250, -125, 300}, {250, -125, 300},
    {250, -125, 300}, {300, -125, 300}, {50, 0, 0},       {50, 0, 0},       {100, -75, 75},
    {200, -75, 75},   {75, 0, 0},       {100, 0, 0},      {25, 0, 0},       {50, 0, 0},
    {100, 0, 25},     {50, 0, 25},      {200, 0, 75},     {-50, 75, 0},     {-100, 300, 0},
    {-200, 300, 0},   {-400, -300, -125}, {-100, 0, 0},   {-100, 0, 0},     {-50, 0, 0},
    {-50, 0, 0},      {-200, 25, -75},  {200, 0, 0},      {300, 0, 25},     {25, 0, 0},
    {0, 0, 0},        {-100, 0, 0},     {-150, 0, 0},     {0, -125, -125},  {1000, 0, 0}};

// The ids taken while play is stopped.
constexpr int kStoppedIds[] = {21, 23, 26, 28, 29, 30, 33, 34, 42, 49};

MomentumCall g_calls[64];
// Keeps counting past 64 although no more calls are stored, so a reader must check both bounds as
// MOMENTUM_Call does.
int g_call_count;

bool valid_side(int side) {
    return side == 0 || side == 1;
}

int clamp_value(int v) {
    return std::clamp(v, 0, 1000);
}

bool taken_while_stopped(int id) {
    return std::find(std::begin(kStoppedIds), std::end(kStoppedIds), id) != std::end(kStoppedIds);
}

int32_t match_ticks() {
    return int32_t(gMatch.tick);
}

// The change would carry the balance where the lock or a cap forbids it.
bool refused(int balance) {
    const MomentumBlock& m = gMomentum;
    // With lock 400 a balance of 300 is refused and 400 passes; a lock of -400 mirrors this for
    // side 1.
    if (m.lock > 0 && balance > 0 && balance < m.lock) return true;
    if (m.lock < 0 && balance < 0 && balance > m.lock) return true;
    if (m.capHigh != 0 && balance > m.capHigh) return true;
    if (m.capLow != 0 && balance < m.capLow) return true;
    return false;
}

// Records a level change, then shows it unless the hold is running. A change during the hold is
// recorded but not shown, and the same level arriving later returns early.
void show_meter(int level, int balance) {
    MomentumBlock& m = gMomentum;
    if (level == m.meterLevel) return;
    const bool signChanged = (level < 0) != (m.meterLevel < 0);
    const int trend = std::abs(m.meterLevel) < std::abs(level) || signChanged ? 1 : -1;
    m.meterLevel = level;
    if (match_ticks() <= m.meterHoldUntil) return;
    OVMAN_SetMomentumMeter(MOMENTUM_GetLeader(), std::abs(level), trend);
    OVMAN_PostEvent(1, 0, 0);
    if (trend == 1) {
        AUD_PlayEvent(145, 0, nullptr);
        if (balance > 850) AUD_PlayEvent(142, 0, nullptr);
    } else {
        AUD_PlayEvent(146, 0, nullptr);
    }
    m.meterHoldUntil = match_ticks() + 600;
}

} // namespace

MomentumRow MOMENTUM_Row(int id) {
    return id >= 0 && id < MOMENTUM_IDS ? kTable[id] : MomentumRow{0, 0, 0};
}

void MOMENTUM_Init() {
    MomentumBlock& m = gMomentum;
    m = MomentumBlock{};
    m.momentum[0] = m.momentum[1] = 500;
    m.meterHoldUntil = match_ticks() + 600;
    m.meterLevel = MOMENTUM_GetLevel();
}

void MOMENTUM_Reset() {
    gMomentum.meterHoldUntil = match_ticks() + 600;
    gMomentum.momentum[0] = gMomentum.momentum[1] = 500;
}

void MOMENTUM_StartPeriod() {
    MomentumBlock& m = gMomentum;
    if (gMatch.periodCount == 0) {
        m.capHigh = m.capLow = 0;
        m.decayTicks = 0;
        m.meterLevel = 0;
        m.lock = 0;
        m.meterHoldUntil = 0;
    }
    if (m.lock != 0)
        MOMENTUM_AddEvent(34, m.lock > 0 ? 0 : 1);
    else
        MOMENTUM_Reset();
}

void MOMENTUM_AddAggression(int side, int amount) {
    if (!valid_side(side)) return;
    const int clock = int((MATCH_SetupRecord().rules >> 2) & 15);
    // The four bits give 0 to 15, so the change keeps between 20/20 and 5/20 of its size: an
    // amount of 300 at 15 becomes 300 * 5 / 20 = 75.
    const int scaled = amount * (20 - clock) / 20;
    gMomentum.aggression[side] = std::clamp(gMomentum.aggression[side] + scaled, 0, 1000);
}

void MOMENTUM_AddEvent(int id, int side) {
    if (g_call_count < 64) g_calls[g_call_count] = {id, side};
    ++g_call_count;
    if (!valid_side(side) || id < 0 || id >= MOMENTUM_IDS) return;
    if (MATCH_InShootout()) return;
    if (MATCH_IsPlayStopped() && !taken_while_stopped(id)) return;
    MomentumBlock& m = gMomentum;
    const int leader = MOMENTUM_GetLeader(), trailer = 1 - leader;
    const MomentumRow row = kTable[id];
    // Aggression changes even when the momentum part is zero or is refused below.
    MOMENTUM_AddAggression(side, row.own);
    MOMENTUM_AddAggression(1 - side, row.other);
    if (row.amount == 0) return;
    int l = row.amount * TUNING_GetMomentumFactor(side) / 100;
    int next[2] = {m.momentum[0], m.momentum[1]};
    // Both sides lose here, the trailer half as much, and the leader's loss is cut so that he ends
    // level at worst. From 600 against 500 with l = -400, 200 would fall below 300, so the leader
    // loses 300 and both stand at 300.
    if (id >= 21 && id <= 25) {
        const int half = l >> 1;
        int leaderChange = l;
        if (m.momentum[leader] + l < m.momentum[trailer] + half)
            leaderChange = half + m.momentum[trailer] - m.momentum[leader];
        next[leader] += leaderChange;
        next[trailer] += half;
    } else {
        if (id >= 15 && id <= 17 && side == leader) l >>= 1;
        next[side] += l;
        next[1 - side] -= l;
    }
    next[0] = clamp_value(next[0]);
    next[1] = clamp_value(next[1]);
    // Judged after clamping, on the balance that would really result; a refused change is dropped
    // whole, not trimmed to the limit.
    if (refused(next[0] - next[1])) return;
    m.momentum[0] = next[0];
    m.momentum[1] = next[1];
    const int balance = MOMENTUM_GetBalance();
    show_meter(MOMENTUM_GetLevel(), balance);
    if (balance < -900 || balance > 900) CAMMAN_StartZoom(0, 7);
    if (std::abs(balance) > 850) {
        // The flag makes event 191 rise once per big lead; the zoom above has no such guard and
        // starts again on each applied change beyond 900.
        if (m.bigLead == 0) {
            m.bigLead = 1;
            GEVENT_Raise(191, nullptr, nullptr, balance <= 0 ? 1 : 0, 0);
        }
    } else {
        m.bigLead = 0;
    }
}

void MOMENTUM_Tick() {
    MomentumBlock& m = gMomentum;
    if (MATCH_IsPlayLive()) {
        if (++m.decayTicks >= 180) {
            for (int side = 0; side < 2; ++side) {
                // A twentieth goes from each side, so the balance shrinks too: 800 and 200 become
                // 760 and 190. A lock suspends this, as the decay would wear the locked lead away.
                if (m.lock == 0) m.momentum[side] -= m.momentum[side] / 20;
                MOMENTUM_AddAggression(side, -1);
            }
            m.decayTicks = 0;
        }
        // Decay can end a big lead without an event, and this rearms event 191.
        if (std::abs(MOMENTUM_GetBalance()) < 850) m.bigLead = 0;
    }
    // Truncated to -10..10: 750 against 250 gives 5 and -5, and a balance under 100 either way
    // gives 0.
    const int modifier = (m.momentum[0] - m.momentum[1]) / 100;
    RATING_SetSideModifier(&gTeams[0], 0, 1, modifier, 0);
    RATING_SetSideModifier(&gTeams[1], 0, 1, -modifier, 0);
    AUD_SetMomentumBalance(MOMENTUM_GetBalance());
}

int MOMENTUM_GetBalance() {
    return gMomentum.momentum[0] - gMomentum.momentum[1];
}

int MOMENTUM_GetLeader() {
    return MOMENTUM_GetBalance() < 0 ? 1 : 0;
}

int MOMENTUM_Get(int side) {
    return valid_side(side) ? gMomentum.momentum[side] : 0;
}

void MOMENTUM_Set(int side, int value) {
    if (valid_side(side)) gMomentum.momentum[side] = clamp_value(value);
}

int MOMENTUM_GetAggression(int side) {
    return valid_side(side) ? clamp_value(gMomentum.aggression[side]) : 0;
}

void MOMENTUM_ClearAggression(int side) {
    if (valid_side(side)) gMomentum.aggression[side] = 0;
}

int MOMENTUM_LevelOf(int balance) {
    const int b = std::abs(balance), sign = balance >= 0 ? 1 : -1;
    // The bounds run 100, 250, 400, 550, 700, 850: a balance of -300 is under 400 and gives -2.
    for (int k = 0; k <= 5; ++k)
        if (b < 100 + 150 * k) return sign * k;
    return 6;
}

int MOMENTUM_GetLevel() {
    return MOMENTUM_LevelOf(MOMENTUM_GetBalance());
}

void MOMENTUM_SetLock(int side, int value) {
    if (!valid_side(side)) return;
    // Stored before the event is added, since that event is judged against the new lock.
    gMomentum.lock = side == 0 ? value : -value;
    MOMENTUM_AddEvent(34, side);
}

bool MOMENTUM_HasLimit() {
    return gMomentum.lock != 0;
}

void MOMENTUM_SetCap(int side, int value) {
    if (side == 0)
        gMomentum.capHigh = value;
    else if (side == 1)
        gMomentum.capLow = -value;
    else
        return;
    // Even sides have balance 0, which satisfies any positive cap, so no old lead remains beyond
    // the new limit.
    MOMENTUM_Reset();
}

bool MOMENTUM_HasCap(int which) {
    return (which == 0 ? gMomentum.capHigh : gMomentum.capLow) != 0;
}

bool MOMENTUM_IsBigLead() {
    return gMomentum.bigLead == 1;
}

int MOMENTUM_GetCalmness() {
    const int s = gMomentum.momentum[0] + gMomentum.momentum[1];
    // Both sides at 500 give 150 - 50 = 100; both at 1000 would give 50.
    return std::clamp(150 - s * 5 / 100, 0, 100);
}

int MOMENTUM_CallCount() {
    return g_call_count;
}

MomentumCall MOMENTUM_Call(int n) {
    if (n < 0 || n >= g_call_count || n >= 64) return {-1, -1};
    return g_calls[n];
}

void MOMENTUM_ClearCalls() {
    g_call_count = 0;
}
