// Reading a whole 16-bit stereo WAVE and AIFF file through the format rows
// (open, info, read into the track's channel buffers) beside libsndfile
// reading the same file into one interleaved buffer, in one run. The files
// hold the real recordings of bench/realaudio.h. Items are sample frames.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include "bench/peer.h"
#include "bench/realaudio.h"
#include "soundlib/model/model.h"
#include "sys/mem/mem.h"

namespace {

// 0 WAVE, 1 AIFF.
const std::string& file(int kind) {
    static std::string paths[2] = {benchaudio::wavefile(), [] {
                                       std::string wav = benchaudio::wavefile(), aiff = benchaudio::tempfile("real.aiff");
                                       if (wav.empty()) return std::string();
                                       std::string cmd = "sox '" + wav + "' '" + aiff + "' >/dev/null 2>&1";
                                       return std::system(cmd.c_str()) == 0 ? aiff : std::string();
                                   }()};
    return paths[kind];
}

void BM_Ours(benchmark::State& state) {
    const int kind = (int)state.range(0);
    const std::string& path = file(kind);
    if (path.empty()) {
        state.SkipWithError("no recordings (alsa-utils, sound-icons, sox)");
        return;
    }
    MEM_init(128 << 20); // once for the process
    int64_t frames = 0;
    for (auto _ : state) {
        FSTREAM* s = FSTREAM_openread(path.c_str());
        SINSTANCE* in = nullptr;
        SINFO* info = nullptr;
        if (!s || SONDRO_open(s, &in, kind == 0 ? 1 : 0) <= 0 || !SONDRO_info(in, &info, 0) || !info ||
            !SONDRO_read(in, info, 0)) {
            state.SkipWithError("read failed");
            return;
        }
        frames += info->tracks[0]->numframes;
        benchmark::DoNotOptimize(info->tracks[0]->samples[1]);
        SONDRO_freesinfo(info);
        SONDRO_close(in);
        FSTREAM_close(s);
    }
    state.SetItemsProcessed(frames);
}

void BM_Libsndfile(benchmark::State& state) {
    const std::string& path = file((int)state.range(0));
    if (path.empty()) {
        state.SkipWithError("no recordings (alsa-utils, sound-icons, sox)");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        SF_INFO fi{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &fi);
        if (!f) {
            state.SkipWithError("libsndfile refused");
            return;
        }
        std::vector<int16_t> pcm((size_t)fi.frames * fi.channels);
        frames += sf_readf_short(f, pcm.data(), fi.frames);
        benchmark::DoNotOptimize(pcm.data());
        sf_close(f);
    }
    state.SetItemsProcessed(frames);
}

} // namespace

BENCHMARK(BM_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libsndfile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return benchpeer::run(argc, argv, {{"BM_Ours/0", "BM_Libsndfile/0"}, {"BM_Ours/1", "BM_Libsndfile/1"}});
}
