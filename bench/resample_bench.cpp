// Resampling 10 seconds of 44.1 kHz stereo to 22.05 kHz and back up, beside
// libsamplerate's medium-quality sinc converter on the same samples in the
// same run. The figures: seconds of stereo sound converted (down and back
// up) a second.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/peer.h"
#include "soundlib/resample/resample.h"
#include "sys/mem/mem.h"

namespace {

// Times a round trip through two sample rates for two resamplers fed identical input. A
// deterministic two-channel signal is built once and shared, so both benchmarks convert the same
// samples. One resamples a sound in place through its struct, with set-up and freeing kept off the
// clock; the other goes from 16-bit to float, through two conversions, and back to 16-bit, all on
// the clock. Both count ten items a pass, one per second of sound, so their rates compare
// directly.
constexpr int kRate = 44100, kFrames = kRate * 10;

const std::vector<int16_t>& channel(int c) {
    static std::vector<int16_t> s[2];
    if (s[0].empty())
        for (int ch = 0; ch < 2; ch++) {
            s[ch].resize(kFrames);
            uint32_t noise = 12345 + ch;
            for (int i = 0; i < kFrames; i++) {
                noise = noise * 1664525u + 1013904223u;
                // The amplitudes sum to at most 0.8, so the largest sample is about 0.8 * 30000 =
                // 24000 and the cast to 16 bits cannot overflow.
                double x = 0.4 * std::sin(i * 0.0627 * (ch + 1)) + 0.3 * std::sin(i * 0.71) +
                           0.1 * ((int)(noise >> 16) - 32768) / 32768.0;
                s[ch][i] = (int16_t)(x * 30000);
            }
        }
    return s[c];
}

void BM_Ours(benchmark::State& state) {
    MEM_init(256 << 20);
    SSOUND t;
    for (auto _ : state) {
        state.PauseTiming();
        SONDROI_initssound(&t);
        t.numchannels = 2;
        t.numframes = kFrames;
        t.samplerate = kRate;
        for (int c = 0; c < 2; c++) {
            t.samples[c] = (int16_t*)MEM_malloc(kFrames * 2);
            std::memcpy(t.samples[c], channel(c).data(), kFrames * 2);
        }
        state.ResumeTiming();
        // The second conversion starts from the first one's result, and || skips it when the first
        // fails.
        if (!SONDRO_resamplesound(&t, kRate / 2) || !SONDRO_resamplesound(&t, kRate)) state.SkipWithError("failed");
        benchmark::DoNotOptimize(t.samples[0]);
        state.PauseTiming();
        // Frees whatever pointers the struct holds after the conversions, not the ones allocated
        // above.
        for (int c = 0; c < 2; c++) MEM_mfree(t.samples[c]);
        state.ResumeTiming();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 10);
}

void BM_Libsamplerate(benchmark::State& state) {
    std::vector<float> in((size_t)kFrames * 2), half((size_t)kFrames + 16), back((size_t)kFrames * 2 + 32);
    std::vector<int16_t> out((size_t)kFrames * 2);
    for (auto _ : state) {
        // The same 16-bit samples in and out: conversions are part of the work.
        for (int i = 0; i < kFrames; i++) {
            in[2 * i] = channel(0)[i] / 32768.0f;
            in[2 * i + 1] = channel(1)[i] / 32768.0f;
        }
        SRC_DATA d{};
        d.data_in = in.data();
        d.input_frames = kFrames;
        d.data_out = half.data();
        // 220500 frames plus 8 spare make 220508, which is 441016 floats in stereo: exactly the
        // size of half. Change the two together.
        d.output_frames = kFrames / 2 + 8;
        d.src_ratio = 0.5;
        d.end_of_input = 1;
        if (src_simple(&d, SRC_SINC_MEDIUM_QUALITY, 2) != 0) state.SkipWithError("src");
        SRC_DATA u{};
        u.data_in = half.data();
        // Feeds on only the frames the first pass really produced, since the rest of half is not
        // its output.
        u.input_frames = d.output_frames_gen;
        u.data_out = back.data();
        u.output_frames = kFrames + 16;
        u.src_ratio = 2.0;
        u.end_of_input = 1;
        if (src_simple(&u, SRC_SINC_MEDIUM_QUALITY, 2) != 0) state.SkipWithError("src");
        src_float_to_short_array(back.data(), out.data(), (int)u.output_frames_gen * 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 10);
}

} // namespace

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libsamplerate)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchpeer::run(argc, argv, {{"BM_Ours", "BM_Libsamplerate"}}); }
