// Shots and passes against the 33 ms tick: one reception plan and one
// one-timer plan over their ten ticks, and the goal-mouth spot loop at its widest (fine aim, the whole
// mouth, every save type read from a reach table). The goal for each is
// under 1% of the tick: 333 us.
#include "ai/reception/reception.h"
#include "match/shot/reach.h"
#include "match/shot/resolve.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void BM_ReceptionPlan(benchmark::State& state) {
    ReceptionFacts f{};
    f.stickHand = 1;
    f.vel[1] = 8;
    f.puckPos[0] = 600;
    f.puckPos[1] = 500;
    f.puckVel[0] = -55;
    f.puckVel[1] = -20;
    int n = 0;
    for (auto _ : state) {
        f.facing = float(n++ % 628) * 0.01f;
        benchmark::DoNotOptimize(RECEIVE_PlanFrom(f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceptionPlan);

void BM_OneTimerPlan(benchmark::State& state) {
    // Every cell defined but row 4 and one column of row 3: the search
    // steps over the empty ones.
    OneTimerEntry table[192] = {};
    for (int i = 0; i < 192; ++i)
        if (i % 24 / 3 != 4 && i % 24 != 11) table[i] = {22u << 16 | uint32_t(59 + i % 100), 3 + i % 4, 9, 150.0f, float(i % 90), 0};
    ReceptionFacts f{};
    f.stickHand = 1;
    f.pos[1] = 3300;
    f.vel[1] = 8;
    f.puckPos[0] = -700;
    f.puckPos[1] = 2000;
    f.puckVel[0] = 40;
    f.puckVel[1] = 60;
    const float net[2] = {0, 4272};
    int n = 0;
    for (auto _ : state) {
        f.facing = float(n++ % 628) * 0.01f;
        benchmark::DoNotOptimize(ONETIMER_PlanFrom(f, net, table));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneTimerPlan);

void BM_GoalMouthSpotLoop(benchmark::State& state) {
    std::vector<ReachEntry> entries(REACH_ENTRIES);
    for (int i = 0; i < REACH_ENTRIES; ++i) entries[size_t(i)] = {1, uint16_t(1 + i % 99), uint16_t(i % 100)};
    const std::vector<uint8_t> bytes = REACH_Write(entries);
    ReachTable table;
    std::string error;
    REACH_Read(bytes.data(), int(bytes.size()), &table, nullptr, &error);
    const ShotZone z = SHOT_BuildZone(0, 0, true, true, false, false);
    for (auto _ : state) {
        int best = -1, taken = 0;
        for (int x = z.x0; x < z.x1; x += 12)
            for (int h = z.h0; h < z.h1; h += 12) {
                // A straight path: the lateral offset and height are the spot's.
                const int col = SHOT_ReachColumn(x), row = SHOT_ReachRow(h);
                if (col < 0 || row < 0) continue;
                const int arrival = 12 + (x & 7);
                for (int type = 0; type < REACH_TYPES; ++type) {
                    const ReachEntry* e = REACH_Entry(table, col, row, type, 0);
                    if (e && SHOT_EntryReaches(e->ticks, arrival, taken > 0, 4) && e->ticks >= best) {
                        best = e->ticks;
                        ++taken;
                    }
                }
            }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_GoalMouthSpotLoop);

} // namespace
