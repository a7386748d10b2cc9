// Animation playback: 40 characters, each stepping a two-state transition
// (decoding one frame per state) and building an interpolated pose, once per
// 30 Hz tick. The reported share is of one tick's 33.3 ms on one core.
#include "engine/anim/playback.h"
#include "shell/clock/clock.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/anims.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

mkdata::Bytes stride(int phase) {
    mkdata::AnimSource a;
    a.name = "bench";
    a.flags = ANF_CYCLIC;
    for (int n = 0; n < 32; n++) {
        std::vector<int> row{n * 3, 40, 0};
        for (int c = 3; c < 66; c++) row.push_back((c * 7 + phase + (n / 4) * (c % 5 - 2)) % 400 - 200);
        a.frames.push_back(row);
    }
    return mkdata::encode_anim(a);
}

void BM_FortyCharactersPerTick(benchmark::State& state) {
    MEM_init(32 << 20);
    CHeldClock clock;
    clock.Init(1000, 1);
    ANInit(200, 0, &clock, &clock);
    const mkdata::Bytes a = stride(0), b = stride(50);
    std::vector<AnimState*> chains(40, nullptr);
    for (auto& chain : chains) {
        CAnimRequest q;
        q.animation = AnimRecord{a.data(), int(a.size())};
        q.flags = ANS_LOOP;
        ANStart(&chain, q);
        q.animation = AnimRecord{b.data(), int(b.size())};
        q.type = 1;
        q.blendFrames = 1000; // stays blending: both states decode each step
        ANStart(&chain, q);
    }
    std::vector<float> pose(AN_MAXCHANNELS);
    int now = 0;
    const auto begun = std::chrono::steady_clock::now();
    for (auto _ : state) {
        now += 333; // one 30 Hz tick: one frame step each
        clock.Set(now);
        for (auto& chain : chains) {
            ANAdvanceAnims(&chain);
            ANPoseBlended(chain, 5, 66, nullptr, pose.data());
        }
        benchmark::DoNotOptimize(pose.data());
    }
    // Seconds per tick's work over a tick's 1/30 s: a plain share.
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    state.counters["tick_share"] = spent / double(state.iterations()) * 30.0;
    ANShutdown();
}
BENCHMARK(BM_FortyCharactersPerTick);

} // namespace
