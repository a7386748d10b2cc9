// The MPEG layer 1/2 encoder beside libtwolame (layer 2, its psychoacoustic
// model 2) in one run, on the real recordings of bench/realaudio.h (44.1 kHz
// stereo; the mono cases take the left channel). Items are sample frames;
// each run also prints the SNR of the stream as libmpg123 decodes it.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <twolame.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/peer.h"
#include "bench/realaudio.h"
#include "soundlib/mpegenc/mpegenc.h"

namespace {

constexpr int kRate = benchaudio::kRate;

// Splits the interleaved stereo recording once and keeps both halves for the process, so the
// returned references stay valid. Without recordings both vectors stay empty, and callers test for
// that through the size of channel 0.
const std::vector<int16_t>& channel(int ch) {
    static std::vector<int16_t> s[2];
    if (s[0].empty()) {
        const std::vector<int16_t>& pcm = benchaudio::stereo44k();
        // Stopping at i + 1 drops an unpaired last sample, so both channels have the same length.
        for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
            s[0].push_back(pcm[i]);
            s[1].push_back(pcm[i + 1]);
        }
    }
    return s[ch];
}

// The SNR in dB of the stream decoded by libmpg123 against the input,
// over the best of the decoders' delays (0 to 1152 frames).
double snr(const std::vector<uint8_t>& stream, int nch) {
    static bool init = (mpg123_init(), true);
    (void)init;
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    // Gapless trimming is turned off so that the decoder's delay stays in the output, where the
    // search below measures it.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clearing the format table and then allowing one entry forces interleaved 16-bit output,
    // which the indexing below relies on.
    mpg123_format_none(h);
    mpg123_format(h, kRate, nch == 2 ? MPG123_STEREO : MPG123_MONO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, stream.data(), stream.size());
    std::vector<int16_t> out;
    std::vector<int16_t> buf(1 << 15);
    for (;;) {
        size_t got = 0;
        int r = mpg123_read(h, (unsigned char*)buf.data(), buf.size() * 2, &got);
        // The samples are taken before the status is looked at, since a call can hand over data
        // together with a status that ends the loop. got counts bytes, hence the halving.
        out.insert(out.end(), buf.begin(), buf.begin() + (long)(got / 2));
        if (r == MPG123_NEW_FORMAT) continue;
        // The whole stream was fed at once, so running out of input also arrives here as a status
        // other than OK.
        if (r != MPG123_OK) break;
    }
    mpg123_delete(h);
    // n is the shorter of the two lengths in frames, so i + delay < n keeps both the input and the
    // output index in range.
    const size_t frames = out.size() / nch, n = std::min(frames, channel(0).size());
    auto at = [&](int delay, size_t step, size_t upto) {
        double sig = 0, err2 = 0;
        for (size_t i = 0; i + delay < n && i < upto; i += step)
            for (int c = 0; c < nch; c++) {
                double a = channel(c)[i], d = out[(i + delay) * nch + c] - a;
                sig += a * a;
                err2 += d * d;
            }
        // An exact match would divide by zero and counts as 99 dB. An error a tenth of the
        // signal's amplitude gives a power ratio of 100, so 20 dB.
        return err2 > 0 ? 10 * std::log10(sig / err2) : 99.0;
    };
    // The delay from the first seconds, the SNR over everything.
    int delay = 0;
    // Every third frame of the first three seconds is enough to rank the delays. The strict
    // comparison keeps the smaller delay on a tie.
    for (int d = 1; d <= 1152; d++)
        if (at(d, 3, 3 * kRate) > at(delay, 3, 3 * kRate)) delay = d;
    return at(delay, 1, n);
}

// Arguments: layer, kbit/s, channels.
void BM_Ours(benchmark::State& state) {
    const int layer = (int)state.range(0), bitrate = (int)state.range(1) * 1000, nch = (int)state.range(2);
    const int kCount = (int)channel(0).size();
    if (!kCount) {
        state.SkipWithError("no recordings (alsa-utils, sound-icons, sox)");
        return;
    }
    std::vector<uint8_t> frame(SONDRO_MPEGMAXFRAME), stream;
    size_t total = 0;
    for (auto _ : state) {
        SONDROI_mpegencodereset();
        // Cleared on each pass, so the size and the SNR reported at the end describe the last pass
        // alone.
        total = 0;
        stream.clear();
        // The encoder decides the step: pos moves on by the n sample frames it took. A result of 0
        // would never end the loop, so it is treated as a refusal.
        for (int pos = 0; pos < kCount;) {
            const int16_t* p[2] = {channel(0).data() + pos, channel(1).data() + pos};
            int bytes = 0;
            int n = SONDROI_mpegencodeframe(layer, kCount - pos, nch, kRate, bitrate, p, frame.data(), &bytes);
            if (n <= 0) {
                state.SkipWithError("encoder refused");
                return;
            }
            total += (size_t)bytes;
            stream.insert(stream.end(), frame.begin(), frame.begin() + bytes);
            pos += n;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["bytes"] = (double)total;
    // Layer 1 is not measured; its 0 is a placeholder and not a result.
    state.counters["snr_db"] = layer == 2 ? snr(stream, nch) : 0;
    state.SetItemsProcessed((int64_t)state.iterations() * kCount);
}

void BM_Twolame(benchmark::State& state) {
    const int bitrate = (int)state.range(0), nch = (int)state.range(1);
    const int kCount = (int)channel(0).size();
    if (!kCount) {
        state.SkipWithError("no recordings (alsa-utils, sound-icons, sox)");
        return;
    }
    // One byte per sample frame: at 192 kbit/s a second of stream is 24000 bytes against 44100
    // here.
    std::vector<uint8_t> out(kCount);
    size_t total = 0;
    for (auto _ : state) {
        // Options are created and closed inside the timed loop, so the set-up counts towards the
        // peer's time.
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
            // A negative result is an error code; clamped to 0, it cannot move the write position
            // backwards.
            total += (size_t)std::max(r, 0);
        }
        // The flush writes out the samples still held for an unfinished frame, so it must come
        // before the close.
        total += (size_t)std::max(twolame_encode_flush(o, out.data() + total, (int)(out.size() - total)), 0);
        twolame_close(&o);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = (double)total;
    state.counters["snr_db"] = snr(std::vector<uint8_t>(out.begin(), out.begin() + (long)total), nch);
    state.SetItemsProcessed((int64_t)state.iterations() * kCount);
}

} // namespace

BENCHMARK(BM_Ours)->Args({2, 192, 2})->Args({2, 96, 1})->Args({1, 384, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Twolame)->Args({192, 2})->Args({96, 1})->Unit(benchmark::kMillisecond);

// The names are the function followed by its arguments, so they must change along with the Args
// above. Layer 1 has no peer and appears only in the usual table.
int main(int argc, char** argv) {
    return benchpeer::run(argc, argv, {{"BM_Ours/2/192/2", "BM_Twolame/192/2"}, {"BM_Ours/2/96/1", "BM_Twolame/96/1"}});
}
