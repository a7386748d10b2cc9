// The front end's cross-fade through brenka2z on our rasteriser: one FE_Fade
// of 64 steps at 640 x 480 and 1024 x 768, its clock moved a step at each
// step so that no step waits or is left out; the pictures blended straight
// into the back buffer (the program's way), and as 20 textured tiles of each
// picture a step (the fallback, third argument 1).
// Goal: within the fade's own 400 ms. The peer is 64 bare frames (a clear
// and a page flip each), what any fade costs at least.
#include "bench/brenka_display.h"
#include "bench/peer.h"
#include "frontend/dialogs/backdrop.h"
#include "gfx/draw2d/draw2d.h"

namespace {

using brenkabench::closeDisplay;
using brenkabench::openDisplay;

uint32_t g_clock = 0;

WINDOW* picture(uint32_t argb) {
    WINDOW* w = WINDOW_create(640, 480, 16, 0);
    WINDOW_set(w);
    for (int y = 0; y < 480; y += 16) WINDOW_fillrect(0, y, 640, 16, WINDOW_getcolour(argb + uint32_t(y)));
    WINDOW_deselect();
    return w;
}

void Fade(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    if (!openDisplay(width, height)) {
        state.SkipWithError("no display through brenka2z");
        return;
    }
    WINDOW* from = picture(0xFF400000u);
    WINDOW* to = picture(0xFF004000u);
    FE_SetFadeClock([] { return g_clock; }, [](int) { g_clock += 6; });
    FE_SetFadeTiles(int(state.range(2)));
    for (auto _ : state) FE_Fade(to, from, 400);
    FE_SetFadeTiles(0);
    FE_SetFadeClock(nullptr, nullptr);
    state.counters["goal_ms"] = 400;
    WINDOW_destroy(from);
    WINDOW_destroy(to);
    closeDisplay();
}
BENCHMARK(Fade)
    ->Args({640, 480, 0})
    ->Args({1024, 768, 0})
    ->Args({640, 480, 1})
    ->Args({1024, 768, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BareFrames(benchmark::State& state) {
    brenkabench::bareFrames(state, int(state.range(0)), int(state.range(1)), 64);
}
BENCHMARK(BareFrames)->Args({640, 480})->Args({1024, 768})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return benchpeer::run(argc, argv,
                          {{"Fade/640/480/0/real_time", "BareFrames/640/480/real_time"},
                           {"Fade/1024/768/0/real_time", "BareFrames/1024/768/real_time"},
                           {"Fade/640/480/1/real_time", "BareFrames/640/480/real_time"},
                           {"Fade/1024/768/1/real_time", "BareFrames/1024/768/real_time"}});
}
