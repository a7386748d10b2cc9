// One simulation tick of live play as the program runs it: the frame
// loop's game tick (users, the clock, the period check, the players'
// behaviours, steering, skating choice, animation advance and movers, the
// puck against the boards, nets and the players' hulls, the match flow, the
// team update, the play checks and the team AI with its role stacks), then
// the game clock and the controllers' time. 12 skaters, 2 goalies, the
// referee and the puck, on the builder's skeleton and animations, the AI
// playing both sides, racing for a puck that is kept moving. Only ticks of
// live play are timed: a stoppage is played through untimed to the next
// live tick. Counter "tick_percent": the
// tick's share of the 33.3 ms budget (the goal: under 3% of one core).
#include "bench/match_setup.h"
#include "engine/anim/banks.h"
#include "match/choreo/choreo.h"
#include "match/flow/flow.h"
#include "match/net/netmesh.h"
#include "match/puck/puck.h"
#include "match/records/records.h"
#include "match/state/setup.h"
#include "match/state/state.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "shell/clock/clock.h"
#include "game/runner/frameloop.h"
#include "sys/fileload/fileload.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/rip.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

// The live branch of the frame loop's tick, without the replay's recording
// and the camera shots.
void sim_tick() {
    MATCH_GameTick();
    gGameClock.Tick();
    MATCH_AdvanceControllers();
}

bool live() {
    return MATCH_GetPhase() == PHASE_LIVE;
}

// Until the carriers pass and shoot, play would settle round one carrier:
// a puck held for two seconds, or loose and slowed down, is sent off again
// in the next of a fixed turn of directions, so that players race for it.
void keep_puck_moving(int* held, int* launches) {
    if (!gPuck || !gPuck->puckTrajectory) return;
    *held = gPuck->holder >= 0 ? *held + 1 : 0;
    if (gPuck->holder >= 0 ? *held < 60 : gPuck->puckTrajectory->m_speed >= 4.0f) return;
    if (gPuck->holder >= 0 && gPuck->holder < ACTOR_COUNT) {
        Actor* h = &gActors[gPuck->holder];
        ACTOR_ReleasePuck(h, nullptr, 1);
        ACTOR_TouchLockout(h) = 20;
    }
    const float heading = float((*launches)++ * 137 % 360) * 0.0174533f;
    PUCK_SetDirection(gPuck, heading, 40.0f, 6.0f);
    *held = 0;
}

void BM_LivePlayTick(benchmark::State& state) {
    static const bool ready = benchsetup::make_setup_with_banks();
    if (!ready) {
        state.SkipWithError("no set-up");
        return;
    }
    MATCH_InitRecords();
    const mkdata::Bytes collnet = mkdata::make_collnet();
    std::string error;
    if (!NET_ReadMesh(collnet.data(), int(collnet.size()), &gNetMesh, &error)) {
        state.SkipWithError("no net mesh");
        return;
    }
    gGameClock.Init();
    MATCH_Setup();
    if (!CHOREO_initialize()) {
        state.SkipWithError("no skeleton");
        return;
    }
    CHOREO_ResetActors();
    STEER_Reset();
    for (int i = 0; i < 600 && !live(); ++i) sim_tick();
    if (!live()) {
        state.SkipWithError("no live play");
        return;
    }
    int onIce = 0;
    for (const TeamAIRecord& team : gTeamAI) onIce += team.onIceCount;
    double seconds = 0;
    int stoppages = 0, held = 0, launches = 0;
    for (auto _ : state) {
        if (!live()) {
            state.PauseTiming();
            ++stoppages;
            for (int i = 0; i < 2000 && !live(); ++i) sim_tick();
            state.ResumeTiming();
        }
        keep_puck_moving(&held, &launches);
        const auto begin = std::chrono::steady_clock::now();
        sim_tick();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Keep the clock away from the period's end.
        if (gMatch.clockSeconds < 60) gMatch.clockSeconds = 1000;
    }
    state.counters["tick_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    state.counters["players"] = onIce;
    state.counters["stoppages"] = stoppages;
    state.counters["launches"] = launches;
    int animated = 0;
    float travelled = 0;
    for (int i = 0; i < ACTOR_NET0; ++i)
        if (ACTOR_IsOnIce(&gActors[i])) {
            animated += CHOREO_Current(&gActors[i]) != nullptr;
            travelled += gActors[i].trajectory->m_speed;
        }
    state.counters["animated"] = animated;
    state.counters["speed"] = travelled;
    state.counters["holder"] = gPuck->holder;
    CHOREO_shutdown();
    MATCH_Shutdown();
    NET_FreeMesh(&gNetMesh);
    MATCH_FreeRecords();
}
BENCHMARK(BM_LivePlayTick)->Unit(benchmark::kMicrosecond);

} // namespace
