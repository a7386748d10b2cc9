// The replay's costs in live play and in playback, on the headless match of
// the live-tick benchmark (12 skaters, 2 goalies, the referee and the
// puck): recording one live tick with every channel that exists (the
// clock's state, the choreography's positions, animation snapshot and
// starts), and playing one stored frame back between two ticks (the
// replay controllers placing every actor). Counters: "record_percent" and
// "play_percent", each the share of the 33.3 ms tick budget (the goal for
// recording: under 0.5 % of one core); "frame_bytes", the average frame;
// "ring_bytes", the store's memory (data buffers, frame table, staging
// buffer); "copy_percent", the peer: copying the same bytes with memcpy,
// the floor under any recorder. "jump_percent": showing a frame reached by a
// jump (a replay's start, a step back), the animations built up again from
// the two seconds before it.
#include "arena/replay/replay.h"
#include "bench/match_setup.h"
#include "game/runner/frameloop.h"
#include "match/choreo/choreo.h"
#include "match/flow/flow.h"
#include "match/net/netmesh.h"
#include "match/puck/puck.h"
#include "match/records/records.h"
#include "match/state/setup.h"
#include "match/state/state.h"
#include "ai/steer/steer.h"
#include "shell/clock/clock.h"
#include "tools/mkdata/lib/rip.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void sim_tick() {
    MATCH_GameTick();
}

void end_tick() {
    gGameClock.Tick();
    MATCH_AdvanceControllers();
}

bool live() {
    return MATCH_GetPhase() == PHASE_LIVE;
}

bool start_match(benchmark::State& state) {
    static const bool ready = benchsetup::make_setup_with_banks();
    if (!ready) {
        state.SkipWithError("no set-up");
        return false;
    }
    gReplay.Create(2097152, 204800, 0.6f);
    MATCH_InitRecords();
    const mkdata::Bytes collnet = mkdata::make_collnet();
    std::string error;
    if (!NET_ReadMesh(collnet.data(), int(collnet.size()), &gNetMesh, &error)) {
        state.SkipWithError("no net mesh");
        return false;
    }
    gGameClock.Init();
    MATCH_Setup();
    if (!CHOREO_initialize()) {
        state.SkipWithError("no skeleton");
        return false;
    }
    CHOREO_ResetActors();
    STEER_Reset();
    gReplay.Ready();
    for (int i = 0; i < 600 && !live(); ++i) sim_tick(), end_tick();
    if (!live()) {
        state.SkipWithError("no live play");
        return false;
    }
    return true;
}

void end_match() {
    gReplay.SetMode(1);
    CHOREO_shutdown();
    MATCH_Shutdown();
    NET_FreeMesh(&gNetMesh);
    MATCH_FreeRecords();
    gReplay.Destroy();
}

// Past a stoppage, untimed, to the next live tick.
void to_live() {
    for (int i = 0; i < 2000 && !live(); ++i) sim_tick(), end_tick();
    if (gMatch.clockSeconds < 60) gMatch.clockSeconds = 1000;
}

void BM_RecordLiveTick(benchmark::State& state) {
    if (!start_match(state)) return;
    double seconds = 0, copySeconds = 0;
    std::vector<uint8_t> from(8192), to(8192);
    for (auto _ : state) {
        to_live();
        sim_tick();
        const auto begin = Clock::now();
        CHOREO_Service();
        gReplayTime = gGameClock.tick.Now();
        gReplay.RecordFrame();
        seconds += std::chrono::duration<double>(Clock::now() - begin).count();
        end_tick();
        // The peer: the frame's bytes copied once.
        const int n = gReplay.store->newest != REPLAY_NONE ? gReplay.store->frames[gReplay.store->newest].Length() : 0;
        const auto copyBegin = Clock::now();
        std::memcpy(to.data(), from.data(), size_t(n));
        benchmark::DoNotOptimize(to.data());
        copySeconds += std::chrono::duration<double>(Clock::now() - copyBegin).count();
    }
    const CReplayStore& s = *gReplay.store;
    state.counters["record_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    state.counters["copy_percent"] = copySeconds / double(state.iterations()) * 30.0 * 100.0;
    state.counters["frame_bytes"] = s.averageFrame;
    state.counters["ring_bytes"] = s.allocatedBytes + s.tableBytes + REPLAY_STAGINGSIZE;
    state.counters["channels"] = gReplay.recorder->count;
    end_match();
}
BENCHMARK(BM_RecordLiveTick)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// Live ticks recorded as the match records them, to play back.
void record_live_ticks(int n) {
    for (int i = 0; i < n; ++i) {
        to_live();
        sim_tick();
        CHOREO_Service();
        gReplayTime = gGameClock.tick.Now();
        gReplay.RecordFrame();
        end_tick();
    }
}

void BM_PlayBackFrame(benchmark::State& state) {
    if (!start_match(state)) return;
    record_live_ticks(400);
    CReplayStore& s = *gReplay.store;
    gReplay.SetMode(5);
    int slot = s.oldest, fraction = 0;
    double seconds = 0, copySeconds = 0;
    std::vector<uint8_t> to(8192);
    for (auto _ : state) {
        int next = s.frames[slot].Next();
        if (next == s.head || next == REPLAY_NONE) slot = s.oldest, next = s.frames[slot].Next();
        const auto begin = Clock::now();
        gReplay.recorder->PlayFrame(slot, next, true, fraction == 0, fraction);
        seconds += std::chrono::duration<double>(Clock::now() - begin).count();
        const auto copyBegin = Clock::now();
        std::memcpy(to.data(), s.FrameData(slot), size_t(s.frames[slot].Length()));
        benchmark::DoNotOptimize(to.data());
        copySeconds += std::chrono::duration<double>(Clock::now() - copyBegin).count();
        fraction += 50;
        if (fraction >= 100) fraction = 0, slot = next;
    }
    state.counters["play_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    state.counters["copy_percent"] = copySeconds / double(state.iterations()) * 30.0 * 100.0;
    end_match();
}
BENCHMARK(BM_PlayBackFrame)->Unit(benchmark::kMicrosecond);

void BM_JumpToFrame(benchmark::State& state) {
    if (!start_match(state)) return;
    record_live_ticks(400);
    CReplayStore& s = *gReplay.store;
    gReplay.SetMode(5);
    // Back and forth between two frames well apart: every showing a jump.
    int slots[2] = {s.oldest, s.oldest};
    for (int i = 0; i < 300 && s.frames[slots[1]].Next() != s.head; ++i) slots[1] = s.frames[slots[1]].Next();
    for (int i = 0; i < 100 && s.frames[slots[0]].Next() != s.head; ++i) slots[0] = s.frames[slots[0]].Next();
    double seconds = 0;
    int n = 0;
    for (auto _ : state) {
        const int slot = slots[n++ & 1];
        const auto begin = Clock::now();
        gReplay.recorder->PlayFrame(slot, s.frames[slot].Next(), true, true, 0);
        seconds += std::chrono::duration<double>(Clock::now() - begin).count();
    }
    state.counters["jump_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    end_match();
}
BENCHMARK(BM_JumpToFrame)->Unit(benchmark::kMicrosecond);

} // namespace
