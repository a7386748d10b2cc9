// The MPEG audio decoder beside libmpg123 on the same files in one run: the
// real recordings of bench/realaudio.h (44.1 kHz stereo) as a layer-3 file
// (lame, 128 kbit/s joint stereo) and a layer-2 file (twolame, 192 kbit/s),
// made when the benchmark starts.
// Our decoder runs in both number paths; libmpg123 decodes to 16-bit
// samples. Items are sample frames, so items/s compare directly.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/peer.h"
#include "bench/realaudio.h"
#include "soundlib/mpeg/mpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readfile(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    std::fseek(f, 0, SEEK_END);
    out.resize((size_t)std::ftell(f));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
    std::fclose(f);
    return out;
}

// layer 3 or 2; empty when a tool or the recordings are missing.
const Bytes& file(int layer) {
    static Bytes files[4];
    static bool made = false;
    if (!made) {
        made = true;
        std::string wav = benchaudio::wavefile(), mp3 = benchaudio::tempfile("real.mp3"),
                    mp2 = benchaudio::tempfile("real.mp2");
        if (!wav.empty()) {
            if (std::system(("lame -t -m j -b 128 '" + wav + "' '" + mp3 + "' >/dev/null 2>&1").c_str()) == 0)
                files[3] = readfile(mp3);
            if (std::system(("twolame -b 192 '" + wav + "' '" + mp2 + "' >/dev/null 2>&1").c_str()) == 0)
                files[2] = readfile(mp2);
        }
    }
    return files[layer];
}

void BM_Ours(benchmark::State& state) {
    const Bytes& data = file((int)state.range(0));
    if (data.empty()) {
        state.SkipWithError("recordings, sox, lame or twolame missing");
        return;
    }
    gMpegUseMmx = (int)state.range(1);
    std::vector<int16_t> pcm(1152 * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        CMpegMemoryDecoder dec;
        dec.Open(data.data(), (int)data.size());
        int n;
        while ((n = dec.Decode(pcm.data(), (int)pcm.size() * 2)) > 0) frames += n / 4;
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetItemsProcessed(frames);
}

void BM_Libmpg123(benchmark::State& state) {
    const Bytes& data = file((int)state.range(0));
    if (data.empty()) {
        state.SkipWithError("recordings, sox, lame or twolame missing");
        return;
    }
    static bool init = (mpg123_init(), true);
    (void)init;
    std::vector<uint8_t> pcm(1152 * 4 * 4);
    int64_t frames = 0;
    for (auto _ : state) {
        int err = 0;
        mpg123_handle* h = mpg123_new(nullptr, &err);
        mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_format_none(h);
        mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(h);
        mpg123_feed(h, data.data(), data.size());
        for (;;) {
            size_t got = 0;
            int r = mpg123_read(h, pcm.data(), pcm.size(), &got);
            frames += (int64_t)got / 4;
            if (r == MPG123_NEW_FORMAT) continue;
            if (r != MPG123_OK) break;
        }
        benchmark::DoNotOptimize(pcm.data());
        mpg123_delete(h);
    }
    state.SetItemsProcessed(frames);
}

} // namespace

// Arguments: layer, then for ours the path (0 floating point, 1 fixed point).
BENCHMARK(BM_Ours)->Args({3, 0})->Args({3, 1})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libmpg123)->Arg(3)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return benchpeer::run(argc, argv,
                          {{"BM_Ours/3/0", "BM_Libmpg123/3"}, {"BM_Ours/3/1", "BM_Libmpg123/3"},
                           {"BM_Ours/2/0", "BM_Libmpg123/2"}, {"BM_Ours/2/1", "BM_Libmpg123/2"}});
}
