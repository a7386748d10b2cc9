// The particles' cost of a frame: the arena drawn by the render manager
// through brenka2z and the rasteriser at 1024x768 behind the game camera,
// with the particle pool kept full (2,000 live particles) by eight skate
// sprays over the ice and smoke bursts above it, beside the same frame
// without them. The details are all on, as on a fast machine. The rasteriser
// runs on two threads. Counters: frames a second, the live particles on
// average, and the frame's milliseconds; the peer table gives the ratio of
// the two frame rates. The goal: 2,000 particles cost under 2 ms of the
// frame. HOCKEY_BENCH_SHOT=file.ppm writes the last frame with particles.
#include "arena/particles/particles.h"
#include "arena/render/debugout.h"
#include "arena/render/manager.h"
#include "arena/render/setup.h"
#include "bench/brenka_display.h"
#include "bench/peer.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "shell/settings/settings.h"
#include "sys/archive/archive.h"
#include "sys/file/file.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class BenchClock : public CHeldClock {};

int resolution_of(int width) {
    for (int i = 0; i < 5; ++i)
        if (RMGetModeWidth(i) == width) return i;
    return 0;
}

// range(0): 1 the pool kept full, 0 no particles.
void EffectsFrames(benchmark::State& st) {
    const bool particles = st.range(0) != 0;
    setenv("HOCKEY_GLIDE_THREADS", "2", 1);
    static bool files = false;
    if (!files) FILESYS_init(0, 0, 0), files = true;
    RM_SetDebugSink([](const char*) {});
    const int resolution = resolution_of(1024);
    if (!brenkabench::openDisplay(RMGetModeWidth(resolution), RMGetModeHeight(resolution))) {
        st.SkipWithError("no display through brenka2z (HOCKEY_GAME_DIR?)");
        return;
    }
    int archive = 0;
    plat::set_game_dir(glidebench::gameDir().c_str());
    const ArenaDetails saved = gArenaDetails;
    gArenaDetails.onplayPlayer = gArenaDetails.offplayPlayer = gArenaDetails.onplayArena =
        gArenaDetails.offplayArena = 255;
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
    CAMMAN_SetGameCamera(0);
    // Whatever the machine's ratings chose, the particles are measured.
    *PARTICLE_DetailFlag() = 1;
    // Sprays in a ring at centre ice, in the game camera's view, each
    // moving a little every frame; bursts above them while there is room.
    int sprays[PARTICLE_SPRAYSLOTS];
    for (int& s : sprays) s = -1;
    int64_t step = 0;
    auto feed = [&]() {
        if (!particles) return;
        const uint32_t t = uint32_t(clock.Now() / 83);
        const float wobble = (++step & 1) ? 10.0f : -10.0f;
        for (int k = 0; k < PARTICLE_SPRAYSLOTS; ++k) {
            const float a = float(k) * 0.785398f;
            const CVector3 at(std::cos(a) * 500 + wobble, 20, std::sin(a) * 500);
            const CVector3 up(std::cos(a) * 15, 25, std::sin(a) * 15);
            if (sprays[k] < 0)
                sprays[k] = SPRAY_Start(t, at, up, 1, 1 << 20);
            else
                sprays[k] = SPRAY_Move(sprays[k], at, up, 1, t);
        }
        if (PARTICLE_LiveCount() < 1900) PARTICLE_Burst(t, nullptr);
    };
    // The sprays are the characters' to draw: here, after each view.
    static int* g_sprays = nullptr;
    g_sprays = sprays;
    RMSetPassHook([](char pass, int) {
        if (pass == 'V')
            for (int k = 0; k < PARTICLE_SPRAYSLOTS; ++k) SPRAY_Draw(g_sprays[k]);
    });
    for (int warm = 0; warm < 40; ++warm) {
        clock.Add(330);
        feed();
        CAMMAN_Update();
        RMRender();
    }
    double seconds = 0, live = 0;
    int64_t frames = 0;
    for (auto _ : st) {
        clock.Add(330);
        feed();
        const auto t0 = std::chrono::steady_clock::now();
        CAMMAN_Update();
        RMRender();
        RMFlip();
        if (VORTEL.sync) VORTEL.sync(0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        live += PARTICLE_LiveCount();
        ++frames;
    }
    if (const char* shot = std::getenv("HOCKEY_BENCH_SHOT"); shot && particles)
        brenkabench::shoot(shot, gScreenWidth, gScreenHeight);
    st.counters["width"] = gScreenWidth;
    st.counters["fps"] = double(frames) / seconds;
    st.counters["ms_per_frame"] = seconds * 1000.0 / double(frames);
    st.counters["live_particles"] = live / double(frames);
    RMSetPassHook(nullptr);
    RMShutdown();
    gArenaDetails = saved;
    if (archive) FILE_unmountarchive(archive, 100);
    plat::set_game_dir(nullptr);
    brenkabench::closeDisplay();
    RM_SetDebugSink(nullptr);
}
BENCHMARK(EffectsFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return benchpeer::run(argc, argv, {{"EffectsFrames/1/real_time", "EffectsFrames/0/real_time"}});
}
