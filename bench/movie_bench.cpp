// Movie playback through brenka2z on our rasteriser: a one-frame movie of
// the data builder's 320 x 240 intro played doubled at 640 x 480 - the stream
// read, the key frame decoded, converted, uploaded as 20 tiles and drawn,
// the page flipped, and everything freed again; its clock moved on at each
// wait so that nothing waits.
// Goal: under 10 ms. The peer is one bare frame (a clear and a page flip),
// what any shown frame costs at least.
#include "bench/brenka_display.h"
#include "bench/peer.h"
#include "frontend/movie/movie.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/movie.h"

namespace {

using brenkabench::closeDisplay;
using brenkabench::openDisplay;

uint32_t g_movieClock = 0;

void MoviePresentFrame(benchmark::State& state) {
    if (!openDisplay(640, 480)) {
        state.SkipWithError("no display through brenka2z");
        return;
    }
    MEM_init(32 << 20);
    mkdata::MovieOptions o;
    o.frames.search = 0;
    const mkdata::Bytes movie = mkdata::mad_movie(mkdata::movie_pictures(320, 240, 1), o);
    MOVIE_SetTimeSource([] { return g_movieClock; }, [] { g_movieClock += 1; });
    for (auto _ : state) MOVIE_ShowMemory(movie.data(), movie.size(), 0, 1, 0);
    MOVIE_SetTimeSource(nullptr, nullptr);
    state.counters["shown"] = MOVIE_LastStats().shown;
    state.counters["goal_ms"] = 10;
    closeDisplay();
}
BENCHMARK(MoviePresentFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareFrame(benchmark::State& state) {
    brenkabench::bareFrames(state, 640, 480);
}
BENCHMARK(BareFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return benchpeer::run(argc, argv, {{"MoviePresentFrame/real_time", "BareFrame/real_time"}});
}
