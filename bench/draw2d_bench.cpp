// 2D drawing in pixels per second into a 640 x 480 565 memory window: the
// plain copy of a full-screen shape (one span), a clipped copy (a span a
// row), the transparent blend of an 8888 shape converted row by row, the
// scaled copy, the filtered copy and a full-window fill.
#include "gfx/draw2d/draw2d.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "sys/mem/mem.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

struct Setup {
    WINDOW* window = nullptr;
    SHAPE* screen = nullptr;
    SHAPE* sprite = nullptr;
    Setup() {
        MEM_init(32 << 20);
        window = WINDOW_allocate(640, 480, 16, 0);
        screen = SHAPE_create(640, 480, 16, 0);
        sprite = SHAPE_create(128, 128, 32, 0);
        uint32_t r = 2463534242u;
        for (SHAPE* s : {screen, sprite}) {
            uint8_t* p = SHAPE_pixels(s);
            int n = SHAPE_rowbytes(s) * s->height;
            for (int i = 0; i < n; ++i) {
                r ^= r << 13, r ^= r >> 17, r ^= r << 5;
                p[i] = uint8_t(r);
            }
        }
        WINDOW_set(window);
    }
};

Setup& setup() {
    static Setup s;
    WINDOW_set(s.window);
    return s;
}

void BM_DrawFullScreen(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(SHAPE_draw(s.screen, 0, 0));
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_DrawFullScreen);

void BM_DrawClipped(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(SHAPE_draw(s.screen, 7, 5));
    state.SetItemsProcessed(state.iterations() * 633 * 475);
}
BENCHMARK(BM_DrawClipped);

void BM_DrawTransparent(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(SHAPE_drawtransparent(s.sprite, 100, 100));
    state.SetItemsProcessed(state.iterations() * 128 * 128);
}
BENCHMARK(BM_DrawTransparent);

void BM_DrawScaled(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(SHAPE_drawscaled(s.screen, 0, 0, 640, 480));
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_DrawScaled);

void BM_DrawFiltered(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(SHAPE_drawfiltered(s.sprite, 0, 0, 256, 256));
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_DrawFiltered);

void BM_Clear(benchmark::State& state) {
    setup();
    for (auto _ : state) WINDOW_clear(0x1234);
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_Clear);

} // namespace
