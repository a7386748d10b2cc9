// Animation playback: 40 characters, each stepping a two-state transition
// (decoding one frame per state) and building an interpolated pose, once per
// 30 Hz tick. The reported share is of one tick's 33.3 ms on one core.
#include "engine/anim/playback.h"
#include "engine/plissen/renderer.h"
#include "engine/skeleton/cpliskeleton.h"
#include "shell/clock/clock.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/anims.h"
#include "tools/mkdata/lib/characters.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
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

// The same on the game's skeleton and banks, through the skeleton
// instances: 40 skaters blending from a stride into a crossover, posed and
// their bone matrices built for the view, once per tick.
void BM_FortyGameSkeletonsPerTick(benchmark::State& state) {
    MEM_init(32 << 20);
    CHeldClock clock;
    clock.Init(1000, 1);
    ANInit(200, 0, &clock, &clock);
    const auto banks = mkdata::character_banks();
    const mkdata::Bytes a = mkdata::encode_anim(banks[6].anims[0x0B]), b = mkdata::encode_anim(banks[0x17].anims[0x17]);
    auto file = mkdata::write_4db(mkdata::character_skeleton());
    CPliSkeleton skeleton(PLI_ReadSkeleton(file.data(), int(file.size()), "skel0001.4db"));
    std::vector<std::unique_ptr<CPliSkeletonInstance>> bodies;
    for (int i = 0; i < 40; i++) {
        bodies.push_back(std::make_unique<CPliSkeletonInstance>(&skeleton, PLISK_BLENDED, 0));
        bodies.back()->OwnMatrix()->SetTranslation(float(40 * i), 0, 0);
        CAnimRequest q;
        q.animation = AnimRecord{a.data(), int(a.size())};
        q.flags = ANS_LOOP;
        ANStart(&bodies.back()->Chain(), q);
        q.animation = AnimRecord{b.data(), int(b.size())};
        q.type = 1;
        q.blendFrames = 1000;
        ANStart(&bodies.back()->Chain(), q);
    }
    CView view;
    view.m_camera.SetTranslation(800, 100, -1000);
    view.SetupProjection();
    int now = 0;
    const auto begun = std::chrono::steady_clock::now();
    for (auto _ : state) {
        now += 333;
        clock.Set(now);
        for (auto& body : bodies) {
            body->Advance();
            body->Pose();
            body->UpdateBones(view);
        }
        benchmark::DoNotOptimize(bodies[0]->BoneMatrices());
    }
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    state.counters["tick_share"] = spent / double(state.iterations()) * 30.0;
    bodies.clear();
    ANShutdown();
}
BENCHMARK(BM_FortyGameSkeletonsPerTick);

} // namespace
