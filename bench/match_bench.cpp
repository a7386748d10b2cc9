// One live tick of the headless match: the game tick's clock and period
// check, the controller passes over the 47 actors, the puck's tick, the
// match flow, the team update, the play checks and the team AI. The puck is
// kept live among the actors: whenever it is held or has slowed down it is
// sent off again, loose and lifted, in a new direction, so it flies, lands,
// bounces off the boards and the nets, is taken and goes in or out of play
// as it comes. Reported as time and as a share of the 33.3 ms tick (counter
// "tick_percent"); the finished tick (simulation and AI of 12 skaters, 2
// goalies and the puck) is to stay under 1 ms on one core.
// BM_LiveTickSkating adds every on-ice player and the referee skating.
#include "ai/carrier/carrier.h"
#include "ai/role/dispatch.h"
#include "ai/role/role.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "bench/match_setup.h"
#include "engine/anim/banks.h"
#include "match/choreo/choreo.h"
#include "match/tuning/tuning.h"
#include "sys/fileload/fileload.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/gametree.h"
#include "match/teammode/teammode.h"
#include "shell/text/text.h"
#include "match/clock/clock.h"
#include "match/flow/flow.h"
#include "match/net/netmesh.h"
#include "match/puck/puck.h"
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
#include "tools/mkdata/lib/rip.h"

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

// The match's animations and records given back, so that the next
// benchmark starts afresh.
void end_match() {
    CHOREO_shutdown();
    MATCH_Shutdown();
    MATCH_FreeRecords();
}

bool setup_once() {
    static const bool ready = benchsetup::make_setup_with_banks();
    return ready;
}

// The match set up on the skeleton, with the actors' animations reset, and
// played to its first live tick (at about tick 130, after the opening
// faceoff); false, with the benchmark skipped and the match shut down,
// where a step fails.
bool start_live_match(benchmark::State& state) {
    if (!setup_once()) {
        state.SkipWithError("no set-up");
        return false;
    }
    MATCH_InitRecords();
    MATCH_Setup();
    const bool skeleton = CHOREO_initialize();
    CHOREO_ResetActors();
    STEER_Reset();
    for (int i = 0; skeleton && i < 600 && MATCH_GetPhase() != PHASE_LIVE; ++i) tick();
    if (skeleton && MATCH_GetPhase() == PHASE_LIVE) return true;
    state.SkipWithError(skeleton ? "no live play" : "no skeleton");
    end_match();
    return false;
}

// Sends a held or slow puck off again, loose, in the next of a fixed turn
// of directions.
void keep_puck_live(int* launches) {
    if (!gPuck || !gPuck->puckTrajectory || MATCH_GetPhase() != PHASE_LIVE) return;
    const PUCKTRJ* t = gPuck->puckTrajectory;
    if (gPuck->holder < 0 && t->m_speed >= 8.0f) return;
    if (gPuck->holder >= 0 && gPuck->holder < ACTOR_COUNT) {
        Actor* h = &gActors[gPuck->holder];
        ACTOR_ReleasePuck(h, nullptr, 1);
        ACTOR_TouchLockout(h) = 20;
    }
    const float heading = float((*launches)++ * 137 % 360) * 0.0174533f;
    PUCK_SetDirection(gPuck, heading, 50.0f, 12.0f);
}

void BM_LiveTick(benchmark::State& state) {
    const mkdata::Bytes collnet = mkdata::make_collnet();
    std::string error;
    if (!NET_ReadMesh(collnet.data(), int(collnet.size()), &gNetMesh, &error)) {
        state.SkipWithError("no net mesh");
        return;
    }
    if (!start_live_match(state)) {
        NET_FreeMesh(&gNetMesh);
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    int launches = 0;
    for (auto _ : state) {
        keep_puck_live(&launches);
        tick();
        // Keep the clock away from the period's end, so every tick is live.
        if (gMatch.clockSeconds < 60) gMatch.clockSeconds = 1000;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Percent of the 1/30 s tick.
    state.counters["tick_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    state.counters["launches"] = launches;
    end_match();
    NET_FreeMesh(&gNetMesh);
}
BENCHMARK(BM_LiveTick);

// The same live tick with every on-ice player and the referee skating to
// scripted targets (a new one every 90 ticks): steering, the skating choice,
// the animation advance and the movers on the builder's banks.
void BM_LiveTickSkating(benchmark::State& state) {
    if (!start_live_match(state)) return;
    TuningRecord& t = TUNING_Get();
    t.maxSpeedBase = 72.5f;
    t.speedFactor = {1.0f, 1.0f};
    t.sideSkate[0] = t.sideSkate[1] = 1.0f;
    std::vector<Actor*> who;
    for (const TeamAIRecord& team : gTeamAI)
        for (int i = 0; i < team.onIceCount; ++i) who.push_back(&gActors[team.onIce[i]->index]);
    who.push_back(gReferee);
    static const int32_t points[6][2] = {{-1500, -3000}, {1500, -1200}, {-800, 0}, {1600, 1400}, {-1200, 3000}, {0, 800}};
    int ticks = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int leg = ticks++ / 90;
        for (size_t i = 0; i < who.size(); ++i) {
            const int32_t* p = points[(size_t(leg) + i) % 6];
            const bool goalie = who[i]->index < 40 && who[i]->index % 20 >= 18;
            const int32_t gy = who[i]->attackDir ? -4172 : 4172;
            if (goalie)
                AI_SkateTo(who[i], p[0] / 8, gy, 1, 0, 1, nullptr, -1);
            else
                AI_SkateTo(who[i], p[0], p[1], int(i % 3) + 1, 0, 0, nullptr, -1);
        }
        for (Actor* a : who) STEER_Update(a), CHOREO_UpdateActor(a);
        for (Actor* a : who) CHOREO_AdvanceActor(a);
        for (Actor* a : who) CHOREO_MoveActor(a);
        tick();
        if (gMatch.clockSeconds < 60) gMatch.clockSeconds = 1000;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["tick_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    state.counters["actors"] = double(who.size());
    end_match();
}
BENCHMARK(BM_LiveTickSkating);

// The team AI of one live tick on its own: the decision tick, the loose-puck
// race and the team steps, the carrier's pressure, the exit check, the 41
// role stacks, and every actor's behaviour slot and sprint timer; with a
// carrier, so that the decision runs. The distance cache starts afresh every
// tick as it does in a match. Counter "tick_percent": the share of the 1/30 s
// tick (the goal: under 1%).
void BM_TeamAITick(benchmark::State& state) {
    if (!start_live_match(state)) return;
    for (TeamAIRecord& t : gTeamAI) t.mode = TEAMMODE_FACEOFF;
    TEAM_GivePuckTo(1, &gPlayers[gMatch.actualSlots[4]]);
    tick();
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ++gMatch.tick;
        AI_DecisionTick();
        TEAM_CheckLoosePuckRace();
        TEAM_Step(&gTeams[0]);
        TEAM_Step(&gTeams[1]);
        AI_CarrierPressureStep();
        RSUTIL_CheckExits();
        for (int i = 0; i < 41; ++i) RSUTIL_UpdateAgent(AI_AgentOf(&gPlayerAI[i]));
        for (int i = 0; i < ACTOR_COUNT; ++i) {
            AI_RunBehaviour(&gActors[i]);
            AI_UpdateSprintTimer(&gActors[i]);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["tick_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    end_match();
}
BENCHMARK(BM_TeamAITick);

} // namespace
