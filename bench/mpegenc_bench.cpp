// The MPEG layer 1/2 encoder on the same 10 seconds of 44.1 kHz stereo
// (two tones and a little noise per channel) beside libtwolame (layer 2,
// its psychoacoustic model 2), in one run. Items are sample frames.
#include <benchmark/benchmark.h>
#include <twolame.h>

#include <cmath>
#include <random>
#include <vector>

#include "soundlib/mpegenc/mpegenc.h"

namespace {

constexpr int kRate = 44100, kCount = kRate * 10;

const std::vector<int16_t>& channel(int ch) {
    static std::vector<int16_t> s[2] = {[] {
        std::vector<int16_t> v(kCount);
        std::mt19937 rng(5);
        std::normal_distribution<double> g(0, 300);
        for (int i = 0; i < kCount; i++) {
            double t = (double)i / kRate;
            v[i] = (int16_t)std::lrint(9000 * std::sin(2 * M_PI * 440 * t) + 6000 * std::sin(2 * M_PI * 3000 * t) + g(rng));
        }
        return v;
    }(), [] {
        std::vector<int16_t> v(kCount);
        std::mt19937 rng(6);
        std::normal_distribution<double> g(0, 300);
        for (int i = 0; i < kCount; i++) {
            double t = (double)i / kRate;
            v[i] = (int16_t)std::lrint(9000 * std::sin(2 * M_PI * 550 * t) + 6000 * std::sin(2 * M_PI * 5200 * t) + g(rng));
        }
        return v;
    }()};
    return s[ch];
}

// Arguments: layer, kbit/s, channels.
void BM_Ours(benchmark::State& state) {
    const int layer = (int)state.range(0), bitrate = (int)state.range(1) * 1000, nch = (int)state.range(2);
    std::vector<uint8_t> frame(SONDRO_MPEGMAXFRAME);
    size_t total = 0;
    for (auto _ : state) {
        SONDROI_mpegencodereset();
        total = 0;
        for (int pos = 0; pos < kCount;) {
            const int16_t* p[2] = {channel(0).data() + pos, channel(1).data() + pos};
            int bytes = 0;
            int n = SONDROI_mpegencodeframe(layer, kCount - pos, nch, kRate, bitrate, p, frame.data(), &bytes);
            if (n <= 0) {
                state.SkipWithError("encoder refused");
                return;
            }
            total += (size_t)bytes;
            pos += n;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["bytes"] = (double)total;
    state.SetItemsProcessed((int64_t)state.iterations() * kCount);
}

void BM_Twolame(benchmark::State& state) {
    const int bitrate = (int)state.range(0), nch = (int)state.range(1);
    std::vector<uint8_t> out(kCount);
    size_t total = 0;
    for (auto _ : state) {
        twolame_options* o = twolame_init();
        twolame_set_num_channels(o, nch);
        twolame_set_in_samplerate(o, kRate);
        twolame_set_out_samplerate(o, kRate);
        twolame_set_bitrate(o, bitrate);
        twolame_set_mode(o, nch == 2 ? TWOLAME_STEREO : TWOLAME_MONO);
        twolame_set_psymodel(o, 2);
        twolame_set_verbosity(o, 0);
        if (twolame_init_params(o) != 0) {
            state.SkipWithError("twolame refused");
            twolame_close(&o);
            return;
        }
        total = 0;
        // In pieces of 1152, as our exporter hands frames over.
        for (int pos = 0; pos < kCount; pos += 1152) {
            int n = std::min(1152, kCount - pos);
            int r = twolame_encode_buffer(o, channel(0).data() + pos, channel(1).data() + pos, n, out.data() + total,
                                          (int)(out.size() - total));
            total += (size_t)std::max(r, 0);
        }
        total += (size_t)std::max(twolame_encode_flush(o, out.data() + total, (int)(out.size() - total)), 0);
        twolame_close(&o);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = (double)total;
    state.SetItemsProcessed((int64_t)state.iterations() * kCount);
}

} // namespace

BENCHMARK(BM_Ours)->Args({2, 192, 2})->Args({2, 96, 1})->Args({1, 384, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Twolame)->Args({192, 2})->Args({96, 1})->Unit(benchmark::kMillisecond);
