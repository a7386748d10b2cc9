// One live tick of the headless match: the game tick's clock and period
// check, the controller passes over the 47 actors, the match flow, the team
// update and the team AI. Reported as time and as a share of the 33.3 ms
// tick (counter "tick_percent"); the finished tick (simulation and AI
// of 12 skaters, 2 goalies and the puck) is to stay under 1 ms on one core.
#include "ai/team/team.h"
#include "bench/match_setup.h"
#include "frontend/text/text.h"
#include "match/clock/clock.h"
#include "match/flow/flow.h"
#include "match/records/records.h"
#include "match/state/setup.h"
#include "match/state/state.h"
#include "match/tests/mini_runner.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "shell/clock/clock.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/league.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// One live tick in the runner's order (the match tests' stand-in runner).
void tick() {
    matchtest::frame();
}

void BM_LiveTick(benchmark::State& state) {
    static const bool ready = benchsetup::make_setup();
    if (!ready) {
        state.SkipWithError("no set-up");
        return;
    }
    MATCH_InitRecords();
    MATCH_Setup();
    for (int i = 0; i < 100 && MATCH_GetPhase() != PHASE_LIVE; ++i) tick();
    if (MATCH_GetPhase() != PHASE_LIVE) {
        state.SkipWithError("no live play");
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tick();
        // Keep the clock away from the period's end, so every tick is live.
        if (gMatch.clockSeconds < 60) gMatch.clockSeconds = 1000;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Percent of the 1/30 s tick.
    state.counters["tick_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    MATCH_Shutdown();
    MATCH_FreeRecords();
}
BENCHMARK(BM_LiveTick);

} // namespace
