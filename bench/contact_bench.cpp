// The skaters' contact pass of one live tick (separation, body slow-down,
// the boards, corners and cages, and the carrier's balance) with the 12
// skaters, 2 goalies and the referee packed so that every pair is near: the
// pass's share of the 33.3 ms tick budget (counter "contact_percent"; the
// goal: under 1% of one core). Its peer in the same run: the same pass with
// the players spread over the rink, where no pair touches.
#include "bench/match_setup.h"
#include "match/collide/collide.h"
#include "match/choreo/choreo.h"
#include "match/flow/flow.h"
#include "match/net/netmesh.h"
#include "match/puck/puck.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/run/runstate.h"
#include "match/state/setup.h"
#include "match/state/state.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "shell/clock/clock.h"
#include "game/runner/frameloop.h"
#include "tools/mkdata/lib/rip.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

namespace {

bool live() {
    return MATCH_GetPhase() == PHASE_LIVE;
}

bool start_match() {
    static const bool ready = benchsetup::make_setup_with_banks();
    if (!ready) return false;
    MATCH_InitRecords();
    static const mkdata::Bytes collnet = mkdata::make_collnet();
    std::string error;
    if (!NET_ReadMesh(collnet.data(), int(collnet.size()), &gNetMesh, &error)) return false;
    gGameClock.Init();
    MATCH_Setup();
    if (!CHOREO_initialize()) return false;
    CHOREO_ResetActors();
    STEER_Reset();
    for (int i = 0; i < 600 && !live(); ++i) {
        MATCH_GameTick();
        gGameClock.Tick();
        MATCH_AdvanceControllers();
    }
    return live();
}

void end_match() {
    CHOREO_shutdown();
    MATCH_Shutdown();
    NET_FreeMesh(&gNetMesh);
    MATCH_FreeRecords();
}

// Every on-ice player placed for the pass: packed within about 150 of the
// centre spot, or 700 apart; all skating at 12 in turned directions.
int place_all(bool packed, int turn) {
    int n = 0;
    for (Actor* a = MATCH_GetOnIceList(); a; a = MATCH_NextOnIce(a), ++n) {
        if (!a->trajectory || a->index >= 40) continue;
        const float angle = float(n * 53 + turn) * 0.0174533f;
        const float r = packed ? 30.0f + float(n % 4) * 30.0f : 700.0f + float(n % 3) * 700.0f;
        const float x = r * std::sin(angle), y = r * std::cos(angle);
        AI_TRAJ* t = a->trajectory;
        t->m_prevPosition = t->m_position;
        t->m_position.x = x, t->m_position.z = y;
        t->m_prevPosition.x = x, t->m_prevPosition.z = y;
        t->m_travelDir = CAngle(angle + 1.0f);
        t->m_speed = 12.0f;
        t->TRAJ_UpdateVelocity();
        a->frozen = 0;
    }
    return n;
}

void contact_pass(benchmark::State& state, bool packed) {
    if (!start_match()) {
        state.SkipWithError("no live play");
        return;
    }
    double seconds = 0;
    int players = 0, turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        players = place_all(packed, turn++);
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        COLLIDE_Skaters();
        BALANCE_Tick();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["contact_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    state.counters["players"] = players;
    end_match();
}

void BM_ContactPassPacked(benchmark::State& state) {
    contact_pass(state, true);
}
void BM_ContactPassSpread(benchmark::State& state) {
    contact_pass(state, false);
}
BENCHMARK(BM_ContactPassPacked)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContactPassSpread)->Unit(benchmark::kMicrosecond);

} // namespace
