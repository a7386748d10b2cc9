// The sound of a match: the game sound layer over the built sound tree, its
// crowd, stings and the cues of a busy second of play, mixed as the service
// thread mixes them. "core_share_pct" is the share of one core the layer
// and the mixer take to make the match's sound in real time.
#include "platform/clock/clock.h"
#include "platform/dsound/dsound.h"
#include "platform/fs/fs.h"
#include "shell/settings/settings.h"
#include "sound/game/aud.h"
#include "sound/services.h"
#include "sound/vesk/vesk.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/sounddata.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

uint32_t g_tick = 1000;
uint32_t ticks() { return g_tick; }

bool start(std::string* dir) {
    std::string templ = (std::filesystem::temp_directory_path() / "gamesoundXXXXXX").string();
    if (!mkdtemp(templ.data())) return false;
    *dir = templ;
    {
        mkdata::GameTree tree(templ);
        std::string error;
        if (!mkdata::build_sound(tree, &error) || !tree.finish()) return false;
    }
    if (!plat::set_game_dir(templ.c_str())) return false;
    char cwd[SETTINGS_PATHSIZE];
    uint32_t n = plat::get_current_directory(sizeof cwd, cwd);
    std::memcpy(gGameSettings.gameDirectory, cwd, n);
    std::memcpy(gGameSettings.gameDirectory + n, "\\", 2);
    gGameSettings.audioQuality = 1;
    gGameSettings.crowdVolume = gGameSettings.soundVolume = gGameSettings.musicVolume = 100;
    gGameSettings.pbpVolume = gGameSettings.rinkSpeechVolume = 100;
    plat::clock_use_manual(0);
    plat::dsound::set_backend(plat::dsound::Backend::null);
    if (FILESYS_init(0, 0, 0) != 1) return false;
    MEM_exit();
    if (MEM_init(24 << 20) <= 0) return false;
    AUD_SetTickSource(ticks);
    AUD_GameSoundInit();
    AUD_FadeMasterVolume(100);
    return AUD_BanksLoaded() != 0;
}

void stop(const std::string& dir) {
    AUD_GameSoundShutdown();
    AUD_SetTickSource(nullptr);
    FILESYS_shutdown();
    MEM_exit();
    plat::dsound::set_backend(plat::dsound::Backend::automatic);
    plat::clock_use_real();
    plat::set_game_dir(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void cue(int id, int a = 0) {
    AudGameEventCall c{id, 3, -1, a, 0, {}};
    AUD_GameEventCue(c);
}

void BM_MatchSound(benchmark::State& state) {
    std::string dir;
    if (!start(&dir)) {
        state.SkipWithError("the game sound did not start");
        return;
    }
    VeskConfig c;
    VESK_getconfig(&c);
    const int period = c.set.rate / 100;
    std::vector<int16_t> out(size_t(period) * 2);
    int16_t* outs[4] = {out.data()};
    int second = 0, peak = 0;
    for (auto _ : state) {
        // One second: 100 service periods with the game's 120 ticks, a shot,
        // passes off the boards, skates, a hit; every fourth second a goal.
        for (int p = 0; p < 100; ++p) {
            g_tick += p % 5 == 0 ? 2 : 1;
            AUD_VolumeTask(0, 0);
            if (p == 10) cue(70, 2);
            if (p == 30 || p == 70) cue(178, p / 30);
            if (p == 40) cue(74);
            if (p == 55) cue(68);
            if (p == 90) cue(186, 30);
            if (p == 50 && second % 4 == 3) cue(6);
            if (p == 60 && second % 4 == 3) cue(176, 18);
            VESK_timertask(0, 0);
            VESK_lock();
            VESK_mixfill(outs, period);
            VESK_unlock();
            for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
        }

        ++second;
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds of sound a second of one core makes; its inverse is the share.
    state.counters["audio_s_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["core_share_pct"] =
        benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // What was heard: the loudest sample (of 32767).
    state.counters["peak"] = peak;
    stop(dir);
}
BENCHMARK(BM_MatchSound)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
