// The match's picture: the game camera (camera 5) and the render manager
// drawing the arena through brenka2z and the rasteriser, frame after frame,
// at 640x480 and 1024x768, with the rasteriser on one thread and on every
// core. The counters give frames a second and the drawing's share of a 60 Hz
// frame (16.7 ms); the game's frame is to reach 90 frames a second at
// 1024x768 on two quiet cores, and no worse than 2.5 times that frame's time
// with a busy process on the same cores.
//
// ArenaFrames draws the arena alone; MatchFrames places a match as the
// program does (the settings' details, the characters from the rosters, the
// match reset with the players skating to the opening faceoff) and then
// each pass is one game tick of the frame loop and one drawn frame as the
// frame loop draws it. It reports the tick's time, how many skaters,
// goalies and officials a frame drew and the puck, the time of each pass of
// the frame (ice layers, reflections, shadows, characters, the rest of the
// arena, overlays) and, in its label, the details that were on.
// HOCKEY_BENCH_SHOT=file.ppm writes one more frame of it;
// HOCKEY_BENCH_PASS_SYNC=1 times each pass with its drawing finished.
// Under valgrind --tool=callgrind --instr-atstart=no, the instructions of
// the measured frames alone are counted (a dump named "MatchFrames").
#include "arena/chars/charset.h"
#include "arena/puck/puck.h"
#include "arena/render/debugout.h"
#include "arena/render/detail.h"
#include "arena/render/device.h"
#include "arena/render/manager.h"
#include "arena/scene/arena.h"
#include "arena/render/setup.h"
#include "bench/brenka_display.h"
#include "bench/match_setup.h"
#include "match/actorinit/actorinit.h"
#include "match/flow/flow.h"
#include "match/records/records.h"
#include "match/state/setup.h"
#include "match/state/state.h"
#include "match/tests/mini_runner.h"
#include "game/runner/frameloop.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "shell/settings/settings.h"
#include "sys/archive/archive.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif


#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using brenkabench::openBoardDisplay;
using glidebench::gameDir;

class BenchClock : public CHeldClock {};

// range(0): resolution index; range(1): rasteriser threads, 0 for every core;
// range(2): 1 the arena dressed (crowd, glass, doors, scoreboard, lamps,
// glows), 0 bare.
void ArenaFrames(benchmark::State& st) {
    const int resolution = int(st.range(0));
    ARENA_SetDressed(int(st.range(2)));
    const int threads = st.range(1) ? int(st.range(1)) : int(std::thread::hardware_concurrency());
    setenv("HOCKEY_GLIDE_THREADS", std::to_string(threads).c_str(), 1);
    static bool memory = false;
    if (!memory) MEM_init(64 << 20), FILESYS_init(0, 0, 0), memory = true;
    RM_SetDebugSink([](const char*) {});
    if (!openBoardDisplay(RMGetModeWidth(resolution), RMGetModeHeight(resolution))) {
        st.SkipWithError("no display through brenka2z (HOCKEY_GAME_DIR?)");
        return;
    }
    int archive = 0;
    plat::set_game_dir(gameDir().c_str());
    FILE_mountarchive("GAMEDATA/ARENAPC.VIV", 0, 100, &archive);
    BenchClock clock;
    clock.Init(9900, 1);
    RenderSetup setup{};
    std::snprintf(setup.driverName, sizeof setup.driverName, "brenka2z");
    setup.resolution = resolution;
    setup.tickClock = &clock;
    RMPreInit(&setup);
    RMInit(&setup, nullptr);
    RMDoneCreatingTextures();
    RMInit2();
    CAMMAN_SetGameCamera(0); // the finished frame: behind the game camera
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : st) {
        auto t0 = std::chrono::steady_clock::now();
        clock.Add(330);
        CAMMAN_Update();
        RMRender();
        RMFlip();
        if (VORTEL.sync) VORTEL.sync(0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++frames;
    }
    st.counters["width"] = gScreenWidth;
    st.counters["threads"] = threads;
    st.counters["fps"] = frames / seconds;
    st.counters["share_of_16.7ms"] = seconds / double(frames) / (1.0 / 60.0);
    RMShutdown();
    ARENA_SetDressed(1);
    if (archive) FILE_unmountarchive(archive, 100);
    plat::set_game_dir(nullptr);
    brenkabench::closeDisplay(false);
    RM_SetDebugSink(nullptr);
}

// The time of each pass of the frames: the render manager's pass timer.
struct PassTimes {
    std::chrono::steady_clock::time_point began[RM_PASSES];
    double seconds[RM_PASSES] = {};
};
PassTimes g_passes;

// With more than one rasteriser thread, drawing is queued and finished
// later (at the flip at the latest), so a pass's time is its set-up alone;
// HOCKEY_BENCH_PASS_SYNC=1 finishes the drawing at each pass's start and end,
// which gives each pass its drawing (and takes away the overlap).
const bool g_syncPasses = [] {
    const char* v = std::getenv("HOCKEY_BENCH_PASS_SYNC");
    return v && *v == '1';
}();

void time_pass(int pass, int begin) {
    if (pass < 0 || pass >= RM_PASSES) return;
    if (g_syncPasses && VORTEL.sync) VORTEL.sync(0);
    const auto now = std::chrono::steady_clock::now();
    if (begin)
        g_passes.began[pass] = now;
    else
        g_passes.seconds[pass] += std::chrono::duration<double>(now - g_passes.began[pass]).count();
}

// range(0): resolution index; range(1): rasteriser threads, 0 for every core.
void MatchFrames(benchmark::State& st) {
    const int resolution = int(st.range(0));
    const int threads = st.range(1) ? int(st.range(1)) : int(std::thread::hardware_concurrency());
    setenv("HOCKEY_GLIDE_THREADS", std::to_string(threads).c_str(), 1);
    static const bool ready = benchsetup::make_setup_with_banks(64 << 20);
    if (!ready) {
        st.SkipWithError("no match set-up");
        return;
    }
    RM_SetDebugSink([](const char*) {});
    if (!openBoardDisplay(RMGetModeWidth(resolution), RMGetModeHeight(resolution))) {
        st.SkipWithError("no display through brenka2z (HOCKEY_GAME_DIR?)");
        return;
    }
    int archive = 0;
    plat::set_game_dir(gameDir().c_str());
    FILE_mountarchive("GAMEDATA/ARENAPC.VIV", 0, 100, &archive);
    std::string error;
    if (!benchsetup::start_match(resolution, &error)) {
        st.SkipWithError(("match set-up: " + error).c_str());
        return;
    }
    // The opening faceoff: the players skate to their spots.
    for (int i = 0; i < 300 && MATCH_GetPhase() != PHASE_LIVE; ++i) {
        benchsetup::game_tick();
        benchsetup::draw_frame();
    }
    // Under callgrind (--instr-atstart=no) only the measured frames are
    // counted: the set-up and the faceoff run uninstrumented.
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    g_passes = PassTimes{};
    RMSetPassTimer(time_pass);
    double ticking = 0, drawing = 0;
    int64_t frames = 0;
    // What the frames drew: characters by kind, and the puck.
    int64_t skaters = 0, goalies = 0, officials = 0, pucks = 0;
    // Each whole frame (tick and drawing), for the median and the 99th percentile.
    std::vector<double> frameMs;
    for (auto _ : st) {
        auto t0 = std::chrono::steady_clock::now();
        benchsetup::game_tick();
        // Keep the clock away from the period's end, so every tick is live.
        if (gMatch.clockSeconds < 60) gMatch.clockSeconds = 1000;
        auto t1 = std::chrono::steady_clock::now();
        benchsetup::draw_frame();
        if (VORTEL.sync) VORTEL.sync(0);
        auto t2 = std::chrono::steady_clock::now();
        const int drawn = gCharacterSet.m_drawCount[0] + gCharacterSet.m_drawCount[1] + gCharacterSet.m_drawCount[2];
        for (int i = 0; i < drawn; ++i) {
            const uint32_t kind = gCharacterSet.m_drawList[i]->m_kind & 0xF;
            ++(kind == KIND_SKATER ? skaters : kind == KIND_GOALIE ? goalies : officials);
        }
        pucks += RMIsPuckShown() ? 1 : 0;
        ticking += std::chrono::duration<double>(t1 - t0).count();
        drawing += std::chrono::duration<double>(t2 - t1).count();
        frameMs.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
        ++frames;
    }
    RMSetPassTimer(nullptr);
    CALLGRIND_DUMP_STATS_AT("MatchFrames");
    if (const char* shot = std::getenv("HOCKEY_BENCH_SHOT")) {
        // One more frame, drawn and read before the flip.
        benchsetup::draw_frame(false);
        brenkabench::shoot(shot, gScreenWidth, gScreenHeight);
        RMFlip();
    }
    const double n = double(std::max<int64_t>(frames, 1));
    st.counters["width"] = gScreenWidth;
    st.counters["threads"] = threads;
    st.counters["fps"] = double(frames) / (ticking + drawing);
    st.counters["tick_ms"] = ticking / n * 1000.0;
    st.counters["skaters"] = double(skaters) / n;
    st.counters["goalies"] = double(goalies) / n;
    st.counters["officials"] = double(officials) / n;
    st.counters["puck"] = double(pucks) / n;
    st.counters["share_of_16.7ms"] = drawing / n / (1.0 / 60.0);
    if (!frameMs.empty()) {
        std::sort(frameMs.begin(), frameMs.end());
        st.counters["median_ms"] = frameMs[frameMs.size() / 2];
        st.counters["p99_ms"] = frameMs[std::min(frameMs.size() - 1, frameMs.size() * 99 / 100)];
        st.counters["max_ms"] = frameMs.back();
    }
    // The time of each pass, and which details the frames had on.
    static const char* const passNames[RM_PASSES] = {"ice_ms", "reflections_ms", "shadows_ms",
                                                     "characters_ms", "arena_ms", "overlays_ms"};
    // The arena's own share: its view pass less the passes drawn inside it.
    for (int p = RM_PASS_ICE; p <= RM_PASS_CHARACTERS; ++p) g_passes.seconds[RM_PASS_ARENA] -= g_passes.seconds[p];
    for (int p = 0; p < RM_PASSES; ++p) st.counters[passNames[p]] = g_passes.seconds[p] / n * 1000.0;
    std::string on;
    for (int i = 0; i < CDETAIL_Count(); ++i) {
        const CDetailEntry* d = CDETAIL_Entry(i);
        if (d && d->enableFlag && *d->enableFlag) on += std::string(on.empty() ? "" : ",") + d->name;
    }
    st.SetLabel("details on: " + (on.empty() ? std::string("none") : on));
    benchsetup::end_match();
    if (archive) FILE_unmountarchive(archive, 100);
    brenkabench::closeDisplay(false);
    RM_SetDebugSink(nullptr);
}

BENCHMARK(MatchFrames)
    ->ArgsProduct({{0, 2}, {1, 2, 0}})
    ->ArgNames({"resolution", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// HOCKEY_BENCH_FRAMES=n adds MatchFrames at 1024x768 on one and on two
// threads for exactly n frames: the same work each run, for measuring the
// processor time a change saves.
const int g_fixedFrames = [] {
    const char* v = std::getenv("HOCKEY_BENCH_FRAMES");
    const int n = v ? std::atoi(v) : 0;
    if (n > 0)
        benchmark::RegisterBenchmark("MatchFramesFixed", MatchFrames)
            ->ArgsProduct({{2}, {1, 2}})
            ->ArgNames({"resolution", "threads"})
            ->Iterations(n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    return n;
}();

BENCHMARK(ArenaFrames)
    ->ArgsProduct({{0, 2}, {1, 2, 0}, {1, 0}})
    ->ArgNames({"resolution", "threads", "dressed"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
