// Shots and passes against the 33 ms tick: one reception plan and one
// one-timer plan over their ten ticks, the goal-mouth spot loop at its
// widest (fine aim, the whole mouth, every save type read from a reach
// table), and a whole resolution at its worst on the builder's reach
// tables. The goal for each is under 1% of the tick: 333 us.
#include "ai/reception/reception.h"
#include "ai/shotchance/shotchance.h"
#include "ai/team/team.h"
#include "bench/match_setup.h"
#include "match/records/records.h"
#include "match/shot/goalmouth.h"
#include "match/shot/play.h"
#include "match/shot/reach.h"
#include "match/shot/resolve.h"
#include "match/state/setup.h"
#include "tools/mkdata/lib/shotanims.h"

#include <chrono>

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

// SHOT_Resolve at its worst: a fine-aimed shot that is always saved (chance
// 0) searches the whole mouth, and again with the scoring half when the
// goalie covers the middle.
void BM_ShotResolveWorst(benchmark::State& state) {
    static const bool ready = benchsetup::make_setup();
    if (!ready) {
        state.SkipWithError("no set-up");
        return;
    }
    MATCH_InitRecords();
    std::string error;
    for (int set = 0; set < 2; ++set) {
        const mkdata::Bytes bytes = mkdata::make_reach_table(set);
        if (!REACH_Read(bytes.data(), int(bytes.size()), &gReachTables[set], nullptr, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    Actor* shooter = PLAYER_Actor(&gPlayers[3]);
    Actor* goalie = &gActors[38]; // the other side's goalie
    if (!shooter || !goalie->trajectory || !goalie->player || !gPuck || !gPuck->puckTrajectory) {
        state.SkipWithError("no actors");
        return;
    }
    const float dir = shooter->attackDir ? 1.0f : -1.0f;
    shooter->trajectory->TRAJ_SetPosition(60.0f, 2400.0f * dir);
    goalie->trajectory->TRAJ_SetPosition(0.0f, 4150.0f * dir);
    goalie->trajectory->m_facing = CAngle(dir > 0 ? 3.14159265f : 0.0f);
    gPuck->puckTrajectory->m_position = CVector3(60.0f, 0.0f, 2440.0f * dir);
    gShot = PlayRecord{};
    gShot.actor = shooter;
    gShot.flags = SHOTF_ACTIVE;
    shooter->player->ratings.effective[5] = 100; // never a natural miss
    SHOT_ResetChance();
    const auto begin = std::chrono::steady_clock::now();
    int found = 0;
    for (auto _ : state) {
        float target[3] = {0.0f, 0.0f, 4272.0f * dir};
        SHOT_Resolve(goalie, target, 200.0f, true);
        found += SHOT_LastResolution().foundSpot;
        benchmark::DoNotOptimize(target[0]);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["tick_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    state.counters["found"] = double(found) / double(state.iterations());
    SHOT_FreeReachTables();
    MATCH_FreeRecords();
}
BENCHMARK(BM_ShotResolveWorst);

} // namespace
