// The vertex transform stage in vertices per second, for the variants the
// scene engine uses most: a model's positions through matrix, translation
// and projection into driver vertices, with and without the outcode pass,
// and the unprojected skin transform.
#include "gfx/clip/clip.h"
#include "gfx/xform/xform.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int POINTS = 4096;

struct Setup {
    std::vector<float> in;
    std::vector<uint8_t> out;
    std::vector<uint8_t> codes;
    float matrix[9] = {0.8f, 0.0f, -0.6f, 0.0f, 1.0f, 0.0f, 0.6f, 0.0f, 0.8f};
    float translation[3] = {5.0f, -2.0f, 400.0f};
    Setup() : in(3 * POINTS), out(32 * POINTS), codes(POINTS) {
        uint32_t r = 2463534242u;
        for (float& f : in) {
            r ^= r << 13, r ^= r >> 17, r ^= r << 5;
            f = float(int(r % 2001) - 1000) * 0.25f;
        }
    }
};

void run(benchmark::State& state, uint32_t flags) {
    Setup s;
    XFORM_reset();
    XFORM_setfieldofview(0, 0, 640, 480, 1.0f, 25000.0f, 0.125f);
    XFORM_setmatrix(s.matrix);
    XFORM_settranslation(s.translation);
    XFORM_setoutcodes(s.codes.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(XFORM_transform(flags, POINTS, s.in.data(), s.out.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * POINTS);
    XFORM_reset();
}

void BM_MatrixTranslateProject(benchmark::State& state) {
    run(state, 14);
}
void BM_MatrixTranslateProjectOutcodes(benchmark::State& state) {
    run(state, 0x1000E);
}
void BM_MatrixTranslate(benchmark::State& state) {
    run(state, 6);
}
void BM_ProjectOnly(benchmark::State& state) {
    run(state, 8);
}

} // namespace

BENCHMARK(BM_MatrixTranslateProject);
BENCHMARK(BM_MatrixTranslateProjectOutcodes);
BENCHMARK(BM_MatrixTranslate);
BENCHMARK(BM_ProjectOnly);
