// The sample filters. Products of a sample and a fade position or a percent
// are computed in 64 bits: a fade past 65,536 frames overflows 32.
#include "soundlib/samplefilter/samplefilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "soundlib/error/error.h"
#include "soundlib/resample/resample.h"
#include "sys/mem/mem.h"

namespace {

int16_t clamp16(int64_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Bounded by SONDRO_MAXCHANNELS because callers index local pointer arrays of that size with the
// result.
int channels(const SSOUND* t) { return std::min<int>(t->numchannels, SONDRO_MAXCHANNELS); }

// New buffers of the frame count for every channel, all or none.
bool allocall(int n, int32_t frames, int16_t** out, const char* message) {
    // Zero frames still ask for 2 bytes, so a null pointer means failure. The buffers already made
    // are then freed and out must not be used.
    for (int c = 0; c < n; c++) {
        out[c] = (int16_t*)MEM_malloc((size_t)std::max(frames, 1) * 2);
        if (!out[c]) {
            for (int k = 0; k < c; k++) MEM_mfree(out[k]);
            SONDROI_seterror(message);
            return false;
        }
    }
    return true;
}

// The track takes ownership of the new buffers and the old ones are freed, so anything needed from
// the old samples must be copied out first. Loop points are left to the caller.
void replaceall(SSOUND* t, int n, int16_t** fresh, int32_t frames) {
    for (int c = 0; c < n; c++) {
        MEM_mfree(t->samples[c]);
        t->samples[c] = fresh[c];
    }
    t->numframes = frames;
}

// Every channel keeps old frames from .. from + count - 1 (zeros where the
// old track has none).
bool cutall(SSOUND* t, int32_t from, int32_t count, const char* message) {
    int16_t* fresh[SONDRO_MAXCHANNELS];
    const int n = channels(t);
    if (!allocall(n, count, fresh, message)) return false;
    for (int c = 0; c < n; c++) {
        std::memset(fresh[c], 0, (size_t)count * 2);
        // The overlap of the wanted range with the old track, in old frame numbers. With from -8,
        // count 64 and 40 old frames, lo is 0 and hi is 40: the copy lands at new frame 8, between
        // 8 and 16 frames of zeros.
        int64_t lo = std::max<int64_t>(from, 0), hi = std::min<int64_t>((int64_t)from + count, t->numframes);
        if (hi > lo && t->samples[c]) std::memcpy(fresh[c] + (lo - from), t->samples[c] + lo, (size_t)(hi - lo) * 2);
    }
    replaceall(t, n, fresh, count);
    return true;
}

// Empty slots are passed over. A failure ends the walk, and tracks already handled keep their
// changes.
template <class F>
int eachtrack(SINFO* info, F f) {
    for (int i = 0; i < info->numtracks && i < SONDRO_MAXTRACKS; i++)
        if (info->tracks[i] && !f(info->tracks[i])) return 0;
    return 1;
}

bool isprime(int64_t n) {
    if (n < 2) return false;
    for (int64_t d = 2; d * d <= n; d++)
        if (n % d == 0) return false;
    return true;
}

} // namespace

// Tests the pointer of the first channel, not the size, so a recorded size alone does not lock a
// track.
int SONDROI_lockedtrack(const SSOUND* t) { return t->side[2].data[0] != nullptr; }

int SONDRO_filterreplicate1tracksound(SSOUND* t, int channel) {
    if (t->numchannels >= SONDRO_MAXCHANNELS) {
        SONDROI_seterror("Can't replicate track, all tracks already taken.");
        return 0;
    }
    if (channel < 0 || channel >= t->numchannels) {
        SONDROI_seterror("Track out or range in SONDRO_filterreplicate1tracksound.");
        return 0;
    }
    int16_t* copy;
    if (!allocall(1, t->numframes, &copy, "Couldn't allocate memory to replicate track.")) return 0;
    std::memcpy(copy, t->samples[channel], (size_t)t->numframes * 2);
    t->samples[t->numchannels++] = copy;
    return 1;
}

// Averages in place: a frame's sum is complete before channel 0 is overwritten. The division drops
// the fraction toward zero, so 100 and -51 give 49 / 2 = 24.
int SONDRO_filtermixalltomonosound(SSOUND* t) {
    const int n = channels(t);
    if (n < 1) return 1;
    for (int32_t i = 0; i < t->numframes; i++) {
        int64_t sum = 0;
        for (int c = 0; c < n; c++) sum += t->samples[c][i];
        t->samples[0][i] = clamp16(sum / n);
    }
    for (int c = 1; c < n; c++) {
        MEM_mfree(t->samples[c]);
        t->samples[c] = nullptr;
    }
    t->numchannels = 1;
    return 1;
}

int SONDRO_filtermixalltomonosinfo(SINFO* info) { return eachtrack(info, SONDRO_filtermixalltomonosound); }

int SONDRO_filterextract1tracksound(SSOUND* t, int channel) {
    const int n = channels(t);
    if (channel < 0 || channel >= n) return 1;
    // The wanted channel moves to slot 0 and the old channel 0 takes its place, so the loop below
    // frees the unwanted buffers without a special case.
    std::swap(t->samples[0], t->samples[channel]);
    for (int c = 1; c < n; c++) {
        MEM_mfree(t->samples[c]);
        t->samples[c] = nullptr;
    }
    t->numchannels = 1;
    return 1;
}

int SONDRO_filterextract1tracksinfo(SINFO* info, int channel) {
    return eachtrack(info, [&](SSOUND* t) { return SONDRO_filterextract1tracksound(t, channel); });
}

int SONDRO_filterscaleamplitudesound(SSOUND* t, int percent) {
    for (int c = 0; c < channels(t); c++)
        for (int32_t i = 0; i < t->numframes; i++) t->samples[c][i] = clamp16((int64_t)percent * t->samples[c][i] / 100);
    return 1;
}

int SONDRO_filterscaleamplitudesinfo(SINFO* info, int percent) {
    return eachtrack(info, [&](SSOUND* t) { return SONDRO_filterscaleamplitudesound(t, percent); });
}

namespace {
// Held to 0..numframes, so a fade longer than the track covers just the track. At 8000 Hz, 500 ms
// is 4000 frames.
int64_t fadelength(const SSOUND* t, int ms) {
    int64_t n = (int64_t)((double)t->samplerate * ms * 0.001);
    return std::clamp<int64_t>(n, 0, t->numframes);
}
} // namespace

// Frame i is scaled by i / n; with n = 4 the factors are 0, 1/4, 1/2 and 3/4. When n is 0 the
// inner loop does not run, so nothing is divided by zero.
int SONDRO_filterfadeinsound(SSOUND* t, int ms) {
    const int64_t n = fadelength(t, ms);
    for (int c = 0; c < channels(t); c++)
        for (int64_t i = 0; i < n; i++) t->samples[c][i] = (int16_t)(i * t->samples[c][i] / n);
    return 1;
}

int SONDRO_filterfadeinsinfo(SINFO* info, int ms) {
    return eachtrack(info, [&](SSOUND* t) { return SONDRO_filterfadeinsound(t, ms); });
}

int SONDRO_filterfadeoutsound(SSOUND* t, int ms) {
    const int64_t n = fadelength(t, ms);
    for (int c = 0; c < channels(t); c++) {
        // Points at the first of the last n frames. For n = 4 the factors are 3/4, 1/2, 1/4 and 0,
        // ending in silence.
        int16_t* s = t->samples[c] + (t->numframes - n);
        for (int64_t k = 0; k < n; k++) s[k] = (int16_t)(s[k] * (n - 1 - k) / n);
    }
    return 1;
}

int SONDRO_filterfadeoutsinfo(SINFO* info, int ms) {
    return eachtrack(info, [&](SSOUND* t) { return SONDRO_filterfadeoutsound(t, ms); });
}

int SONDRO_filtercropsound(SSOUND* t, int32_t start, int32_t count) {
    if (SONDROI_lockedtrack(t)) return 1;
    if (count <= 0) return 0;
    if (!cutall(t, start, count, "Couldn't allocate memory to clip sample section.")) return 0;
    // Loop points move with the frames, and the inclusive loop end must stay below count. A loop
    // at 100..199 cropped from 50 becomes 50..149: a count of 200 keeps it, while a count of 100
    // drops it by setting both points to -1.
    if (t->loopend > 0) {
        t->loopstart = (int32_t)((int64_t)t->loopstart - start);
        t->loopend = (int32_t)((int64_t)t->loopend - start);
        if (t->loopend >= count || t->loopstart < 0) t->loopstart = t->loopend = -1;
    }
    return 1;
}

int SONDRO_filtercropsinfo(SINFO* info, int32_t start, int32_t count) {
    return eachtrack(info, [&](SSOUND* t) { return SONDRO_filtercropsound(t, start, count); });
}

int SONDRO_filtertruncateloopendsound(SSOUND* t, int32_t granularity) {
    if (SONDROI_lockedtrack(t) || t->truncate == 0 || t->loopend <= 0) return 1;
    // Leaves a short tail alone. For a granularity of 0 or more it also keeps the rounded length
    // below numframes, so the cut adds no zeros.
    if ((int64_t)t->loopend + 1 + granularity >= t->numframes) return 1;
    // The loop end is inclusive, hence the + 1. A loop end of 999 at granularity 28 gives 1000
    // frames, rounded up to 1008.
    int64_t length = (int64_t)t->loopend + 1;
    if (granularity > 0) length = (length + granularity - 1) / granularity * granularity;
    if (!cutall(t, 0, (int32_t)length, "Couldn't allocate memory to truncate loop end.")) return 0;
    return 1;
}

int SONDRO_filtertruncateloopendsinfo(SINFO* info, int32_t granularity) {
    return eachtrack(info, [&](SSOUND* t) { return SONDRO_filtertruncateloopendsound(t, granularity); });
}

int SONDRO_filtertruncateloopsectionsinfo(SINFO* info) {
    return eachtrack(info, [](SSOUND* t) {
        if (SONDROI_lockedtrack(t) || t->truncate == 0 || t->loopend <= 0) return 1;
        const int32_t start = std::max(t->loopstart, 0);
        // The loop points change after the cut, so a failed allocation leaves them matching the
        // old buffers. A loop at 100..199 becomes 0..99.
        if (!cutall(t, start, t->loopend - start + 1, "Couldn't allocate memory to truncate loop section.")) return 0;
        t->loopend -= start;
        t->loopstart = 0;
        return 1;
    });
}

// Cropping from a negative start puts 28 - a frames of silence in front, so the loop starts on a
// 28-frame block. With loopstart 100, a is 16 and 12 frames are added, giving 112 = 4 x 28. The
// total is rounded up too: 1000 frames become 1012, then 1036.
int SONDRO_filteralignloopsound(SSOUND* t) {
    if (t->loopend <= 0 || t->loopstart < 0 || t->loopstart % 28 == 0) return 1;
    const int32_t a = t->loopstart % 28;
    const int64_t count = ((int64_t)t->numframes - a + 28 + 27) / 28 * 28;
    return SONDRO_filtercropsound(t, a - 28, (int32_t)count);
}

int SONDRO_filteralignloopsinfo(SINFO* info) { return eachtrack(info, SONDRO_filteralignloopsound); }

// A looped track gets one extra block and others two, because the VAG exporter writes its end
// block for unlooped tracks. Unlooped, 1000 frames take 1008 + 56 = 1064.
int32_t SONDROI_vagframes(const SSOUND* t) {
    return (t->numframes + 27) / 28 * 28 + (t->loopend > 0 ? 28 : 56);
}

int SONDRO_filtertrimvagsound(SSOUND* t) {
    if (t->samplerep != 5) return 0;
    auto silent = [&](int32_t from) {
        for (int c = 0; c < channels(t); c++)
            for (int32_t i = from; i < from + 28; i++)
                if (t->samples[c][i]) return false;
        return true;
    };
    if (t->numframes < 28) return 1;
    const bool front = silent(0);
    // The end of a looped track is kept. After a silent front, 56 frames are required so that one
    // block is not counted as both front and back.
    const bool back = t->loopend <= 0 && t->numframes >= (front ? 56 : 28) && silent(t->numframes - 28);
    if (!front && !back) return 1;
    const int32_t start = front ? 28 : 0, count = t->numframes - start - (back ? 28 : 0);
    // Nothing but silent blocks (a cut file): kept, as cropping to nothing fails.
    if (count <= 0) return 1;
    return SONDRO_filtercropsound(t, start, count);
}

int SONDRO_filterdownsampletofitsound(SSOUND* t, int32_t frames) {
    if (SONDROI_lockedtrack(t) || t->numframes < frames) return 1;
    if (t->samplerate <= 0 || t->numframes <= 0 || frames <= 0) {
        SONDROI_seterror("SONDRO_filterdownsampletofitsinfo failed to down-sample enough.\n");
        return 0;
    }
    // Dropping the fraction leans toward too few frames: 100000 frames at 44100 Hz with a budget
    // of 50000 give 22050 Hz. The resampled count is still checked against the budget below.
    const int32_t rate = (int32_t)((double)frames / t->numframes * t->samplerate);
    if (!SONDRO_resamplesound(t, rate)) return 0;
    if (t->numframes > frames) {
        SONDROI_seterror("SONDRO_filterdownsampletofitsinfo failed to down-sample enough.\n");
        return 0;
    }
    return 1;
}

int SONDRO_filterdownsampletofitsinfo(SINFO* info, int32_t frames) {
    return eachtrack(info, [&](SSOUND* t) { return SONDRO_filterdownsampletofitsound(t, frames); });
}

int SONDRO_filtertimestretchgensbsound(SSOUND* t, int32_t window) {
    if (t->compsize != 0) {
        SONDROI_seterror("SONDRO_filtertimestretchgensbsound - sideband data already present.");
        return 0;
    }
    // The window in samples, made even so that half of it is whole, and capped at 510 so that w /
    // 2 and the lag offsets fit in a byte. At 22050 Hz, 10500 microseconds is 231 samples, made
    // 232.
    int64_t w = (int64_t)((double)t->samplerate * window * 0.000001);
    if (w & 1) w++;
    if (w > 510) w = 510;
    if (w < 2) {
        SONDROI_seterror("SONDRO_filtertimestretchgensbsound - window is shorter than 2 samples.");
        return 0;
    }
    const int64_t m = t->numframes / w;
    if (m <= 1) return 1;
    // Six header bytes, one byte for each of the first m - 1 windows, and a closing zero.
    const int32_t size = (int32_t)(m + 6);
    const int n = channels(t);
    uint8_t* blocks[SONDRO_MAXCHANNELS];
    for (int c = 0; c < n; c++)
        if (!(blocks[c] = (uint8_t*)MEM_malloc((size_t)size))) {
            for (int k = 0; k < c; k++) MEM_mfree(blocks[k]);
            SONDROI_seterror("Couldn't allocate memory for time stretch data.");
            return 0;
        }
    std::vector<double> x((size_t)(2 * w));
    for (int c = 0; c < n; c++) {
        uint8_t* b = blocks[c];
        b[0] = 0;
        b[1] = (uint8_t)(w / 2);
        FSTREAM_putlittleendian(b + 2, (uint32_t)t->numframes, 4);
        // A step reads 2 w frames from window k, so stopping before the last whole window keeps
        // the read inside the track.
        for (int64_t k = 0; k + 1 < m; k++) {
            const int16_t* s = t->samples[c] + k * w;
            for (int64_t i = 0; i < 2 * w; i++) x[i] = s[i];
            double best = -1;
            int64_t bestlag = w / 2;
            for (int64_t lag = w / 2; lag <= w; lag++) {
                double ab = 0, aa = 0, bb = 0;
                for (int64_t i = 0; i < w; i++) {
                    ab += x[i] * x[lag + i];
                    aa += x[i] * x[i];
                    bb += x[lag + i] * x[lag + i];
                }
                // A product of 0 includes silence, where the energies are 0 and the quotient would
                // be undefined.
                double r = ab == 0 ? 0 : ab / std::sqrt(aa * bb);
                // Strictly greater, so ties go to the shortest lag and silence stores offset 0.
                if (r > best) {
                    best = r;
                    bestlag = lag;
                }
            }
            b[6 + k] = (uint8_t)(bestlag - w / 2);
        }
        b[size - 1] = 0;
    }
    for (int c = 0; c < n; c++) {
        MEM_mfree(t->compressed[c]);
        t->compressed[c] = blocks[c];
    }
    t->compsize = size;
    return 1;
}

int SONDRO_filterreverbsound(SSOUND* t, int /*preset*/, int level) {
    if (level < 0 || level > 127) {
        SONDROI_seterror("SONDRO_filterreverbsound - Illegal reverb level.\n");
        return 0;
    }
    if (SONDROI_lockedtrack(t)) return 1;
    const char* nomem = "Couldn't allocate memory to add reverb.";
    // Four delay lines of prime lengths; sized from the track's rate.
    int64_t length[4];
    float f = 0.1f;
    int64_t cells = 0;
    for (int k = 0; k < 4; k++) {
        // The starting length is a tenth of the rate, shrinking by 0.7 per line, and is raised to
        // a prime. At 44100 Hz the first goes from 4410 to 4421 and takes 4420 cells.
        int64_t p = std::max<int64_t>(2, (int64_t)((double)std::max(t->samplerate, 0) * (double)f));
        while (!isprime(p)) p++;
        length[k] = p;
        cells += p - 1;
        f *= 0.7f;
    }
    const int n = channels(t);
    const int64_t total = (int64_t)t->numframes + 100000;
    std::vector<std::vector<float>> work(n);
    std::vector<float> lines;
    try {
        lines.resize((size_t)cells);
        for (auto& w : work) w.resize((size_t)total);
    } catch (const std::bad_alloc&) {
        SONDROI_seterror(nomem);
        return 0;
    }
    // Shared by the channels: the scan at the end of the loop can only move it later, so they get
    // one common length.
    int64_t e = 0;
    for (int c = 0; c < n; c++) {
        std::vector<float>& w = work[c];
        for (int32_t i = 0; i < t->numframes; i++) w[i] = t->samples[c][i];
        std::fill(lines.begin(), lines.end(), 0.0f);
        float* ring[4];
        int64_t at[4] = {}, size[4];
        float* p = lines.data();
        for (int k = 0; k < 4; k++) {
            ring[k] = p;
            size[k] = length[k] - 1;
            p += size[k];
        }
        // Writes one cell and reads the one written length - 2 samples ago.
        auto step = [&](int k, float v) {
            ring[k][at[k]] = v;
            // After the advance the position is on the oldest cell, which is read now and
            // overwritten by the next call.
            at[k] = at[k] + 1 == size[k] ? 0 : at[k] + 1;
            return ring[k][at[k]];
        };
        float c0 = 0, c1 = 0, c2 = 0, c3 = 0, l1 = 0, l3 = 0;
        // Four all-pass stages in series: a stage feeds its delayed value back into its next
        // input, and passes on that value minus the gain times its current input. One-pole
        // low-passes follow the second and fourth stages. The wet result replaces w[i] after it
        // has been read.
        for (int64_t i = 0; i < total; i++) {
            float W0 = c0 + w[i];
            float R0 = step(0, W0);
            c0 = 0.5f * R0;
            float W1 = R0 - 0.5f * W0 + c1;
            float R1 = step(1, W1);
            c1 = 0.5f * R1;
            l1 = 0.75f * l1 + 0.25f * (R1 - 0.5f * W1);
            float W2 = c2 + l1;
            float R2 = step(2, W2);
            c2 = 0.6f * R2;
            float W3 = R2 - 0.6f * W2 + c3;
            float R3 = step(3, W3);
            c3 = 0.6f * R3;
            l3 = 0.75f * l3 + 0.25f * (R3 - 0.6f * W3);
            w[i] = l3;
        }
        for (int64_t j = total - 1; j > e; j--)
            if (w[j] >= 1.0f) {
                e = j;
                break;
            }
    }
    int16_t* fresh[SONDRO_MAXCHANNELS];
    if (!allocall(n, (int32_t)e, fresh, nomem)) return 0;
    const float wet = level / 127.0f, dry = 1.0f - wet;
    for (int c = 0; c < n; c++)
        for (int64_t j = 0; j < e; j++) {
            float v = wet * work[c][j];
            // Past the original end there is no dry signal, so the tail is reverb alone.
            if (j < t->numframes) v += dry * t->samples[c][j];
            fresh[c][j] = (int16_t)std::clamp(v, -32768.0f, 32767.0f);
        }
    replaceall(t, n, fresh, (int32_t)e);
    if (t->loopend > 0 && t->loopend >= e) t->loopstart = t->loopend = -1;
    return 1;
}
