// The resampling filters. Two channels go through each block's transforms
// together, one as the real part and one as the imaginary part: the
// response is real and even, so the two convolutions stay apart.
#include "soundlib/resample/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "soundlib/error/error.h"
#include "soundlib/fft/fft.h"
#include "sys/mem/mem.h"

namespace {

constexpr int N = SONDRO_RESAMPLEBLOCK;
constexpr double PI = 3.14159265358979323846;
const char* const NOMEM = "Couldn't allocate memory needed for re-sampling.";

// The response used for convolution (the real part of the designed
// filter's transform).
bool design(const SRESAMPLEPROFILE& p, std::vector<float>& H) {
    // L is the number of stuffed samples per input sample, B the bin where the profile's x = 1
    // lies, the input's Nyquist frequency, and K the filter's reach to either side in stuffed
    // samples. With L = 2, B is N / 4, half of the stuffed signal's own Nyquist bin.
    const int L = p.stuffing, B = N / (2 * L), K = p.halfwidth * L;
    std::vector<float> response(N, 0.0f), h(N), hi(N);
    auto bin = [&](float x) { return std::clamp<long>(std::lround((double)B * x), 0, B); };
    for (int k = 0; k + 1 < p.points; k++) {
        long b0 = bin(p.x[k]), b1 = bin(p.x[k + 1]);
        float g0 = p.gain * p.y[k], g1 = p.gain * p.y[k + 1];
        // Two points on one bin have no slope to interpolate, and the division below would be by
        // zero. If another segment starts at this bin, it overwrites the value.
        if (b0 == b1) {
            response[b0] = g0;
            continue;
        }
        // Min and max let a profile's points run downwards too; the fraction still goes from 0 at
        // b0 to 1 at b1, as both differences change sign.
        for (long b = std::min(b0, b1); b <= std::max(b0, b1); b++)
            response[b] = g0 + (g1 - g0) * (float)(b - b0) / (float)(b1 - b0);
    }
    // Zero stuffing repeats the input's spectrum above bin B; these zeros remove the copies. With
    // L = 1 the range is empty.
    for (int b = B + 1; b <= N - B - 1; b++) response[b] = 0.0f;
    // Mirroring the bins makes the response even, so its impulse response is real and symmetric
    // about index 0, with negative times at N - j.
    for (int j = 1; j <= B; j++) response[N - j] = response[j];
    fft_float(N, 1, response.data(), nullptr, h.data(), hi.data());
    // A raised cosine fades the impulse response out: the weight is 1/2 at j = K / 2 and exactly 0
    // at j = K.
    for (int j = 1; j <= K; j++) {
        float w = (float)((std::cos(j * PI / K) + 1.0) / 2.0);
        h[j] *= w;
        h[N - j] *= w;
    }
    for (int j = K + 1; j <= N - 1 - K; j++) h[j] = 0.0f;
    // Subtracting the filter from a single impulse of height gain gives the complementary
    // response, gain - H: what passed at full gain is now stopped, and the reverse.
    if (p.invert) {
        h[0] = p.gain - h[0];
        for (int j = 1; j <= K; j++) h[j] = -h[j], h[N - j] = -h[N - j];
    }
    H.resize(N);
    fft_float(N, 0, h.data(), nullptr, H.data(), hi.data());
    return true;
}

// Halves round away from zero, 2.5 to 3 and -2.5 to -3, and the clamp comes before the cast so
// that loud peaks saturate instead of wrapping.
int16_t round16(float v) {
    float r = v >= 0 ? std::floor(v + 0.5f) : std::ceil(v - 0.5f);
    return (int16_t)std::clamp(r, -32768.0f, 32767.0f);
}

// Resamples one or two channels of n frames into m samples each.
void run(const int16_t* const* in, int nch, int32_t n, int32_t m, const SRESAMPLEPROFILE& p,
         const std::vector<float>& H, int16_t* const* out) {
    // D is how many stuffed samples each block moves on. The 2 * K + 1 samples by which blocks
    // overlap are those the circular convolution can't supply at the edges, plus one shared end
    // point for the interpolation.
    const int L = p.stuffing, K = p.halfwidth * L, D = N - 1 - 2 * K;
    std::vector<float> re(N), im(N), fr(N), fi(N), q[2] = {std::vector<float>(N), std::vector<float>(N)},
                                                  s[2] = {std::vector<float>(N), std::vector<float>(N)};
    // The distance between output samples, counted in stuffed samples: with stuffing 2 and ratio
    // 0.25 it is 4, or two input frames.
    const float step = 1.0f / p.ratio;
    // f is the position within the current block. Starting at D makes the first pass load block 0
    // and brings f back to 0.
    float f = (float)D;
    int64_t block = -1;
    for (int32_t k = 0; k < m; k++) {
        // A step longer than a block (a profile's tiny ratio) passes blocks.
        while (f >= (float)D) {
            block++;
            f -= (float)D;
            // The stuffed index held in slot 0. Slot K then holds index block * D, so output
            // position f is found at K + f; block 0 starts K samples before the sound.
            const int64_t e = -K + block * D;
            std::fill(re.begin(), re.end(), 0.0f);
            std::fill(im.begin(), im.end(), 0.0f);
            // The first stuffed index at or after e that is a multiple of L.
            int64_t first = e >= 0 ? (e + L - 1) / L * L : -((-e) / L * L);
            for (int64_t z = first; z < e + N; z += L) {
                int64_t at = z / L;
                // Slots before the first and after the last frame stay zero, so the sound is
                // filtered as if surrounded by silence.
                if (at < 0 || at >= n) continue;
                // Only one slot in L is filled, which divides the level by L; the factor restores
                // it.
                re[z - e] = (float)L * in[0][at];
                if (nch == 2) im[z - e] = (float)L * in[1][at];
            }
            fft_float(N, 0, re.data(), im.data(), fr.data(), fi.data());
            for (int i = 0; i < N; i++) fr[i] *= H[i], fi[i] *= H[i];
            fft_float(N, 1, fr.data(), fi.data(), q[0].data(), q[1].data());
            // Slopes by central difference, for the interpolation. The one at slot K reads q[K -
            // 1], which is still free of wrap-around because the window made the filter's
            // outermost taps zero; the same holds at the upper end.
            for (int c = 0; c < nch; c++)
                for (int i = K; i <= N - 1 - K; i++) s[c][i] = (q[c][i + 1] - q[c][i - 1]) / 2.0f;
            SONDROI_progress((int)((int64_t)k * 100 / m));
        }
        const float pos = (float)K + f;
        const int i = (int)pos;
        const float t = pos - (float)i;
        for (int c = 0; c < nch; c++) {
            const float q0 = q[c][i], q1 = q[c][i + 1], s0 = s[c][i], s1 = s[c][i + 1];
            // The cubic through q0 and q1 with slopes s0 and s1: t = 0 gives q0 and t = 1 gives
            // q1, so neighbouring pieces join smoothly. For q0 = 0, q1 = 10 and both slopes 10, a
            // is 0 and t = 0.5 gives 5.
            const float a = s0 + s1 + 2.0f * (q0 - q1);
            out[c][k] = round16(q0 + t * (s0 + t * (q1 - q0 - s0 - a + t * a)));
        }
        f += step;
    }
}

// The bound on halfwidth * L keeps D at 1 or more, without which run would never move on to a new
// block. The product is taken in 64 bits, and a NaN ratio fails the > 0 test.
bool validprofile(const SRESAMPLEPROFILE& p) {
    const int L = p.stuffing;
    return p.halfwidth >= 1 && L >= 1 && L <= 64 && (L & (L - 1)) == 0 && 2LL * p.halfwidth * L < N - 1 &&
           p.ratio > 0 && std::isfinite(p.ratio) && std::isfinite(p.gain) && p.points >= 2 &&
           p.points <= SONDRO_RESAMPLEPOINTS;
}

// Every channel into new buffers of m samples; the old ones are replaced
// only when all exist.
int resampletrack(SSOUND* t, int32_t m, const SRESAMPLEPROFILE& p) {
    // Leaves numframes, samplerate and the loop alone: run reads the old frame count, so callers
    // update the track only after this returns 1.
    const int nch = std::min<int>(t->numchannels, SONDRO_MAXCHANNELS);
    int16_t* fresh[SONDRO_MAXCHANNELS] = {};
    for (int c = 0; c < nch; c++)
        if (!(fresh[c] = (int16_t*)MEM_malloc((size_t)std::max(m, 1) * 2))) {
            for (int k = 0; k < c; k++) MEM_mfree(fresh[k]);
            SONDROI_seterror(NOMEM);
            return 0;
        }
    std::vector<float> H;
    try {
        design(p, H);
        // Channels go in pairs with a single one left over at the end: five are run as 2, 2 and 1.
        for (int c = 0; c < nch; c += 2) {
            int pair = std::min(2, nch - c);
            run(&t->samples[c], pair, t->numframes, m, p, H, &fresh[c]);
        }
    } catch (const std::bad_alloc&) {
        for (int c = 0; c < nch; c++) MEM_mfree(fresh[c]);
        SONDROI_seterror(NOMEM);
        return 0;
    }
    // Nothing can fail from here on, so the track never ends up with a mix of old and new buffers.
    for (int c = 0; c < nch; c++) {
        MEM_mfree(t->samples[c]);
        t->samples[c] = fresh[c];
    }
    return 1;
}

// A loopend of 0 or less is taken as no loop and left as it is. Positions are truncated: 101
// scaled by 0.5 becomes 50.
void scaleloop(SSOUND* t, double c) {
    if (t->loopend > 0) {
        t->loopstart = (int32_t)(t->loopstart * c);
        t->loopend = (int32_t)(t->loopend * c);
    }
}

} // namespace

// Reads a heading line, three integers, two reals, then one "x y" pair per line up to the pair
// whose x is 1. Returns 1 only if that pair is found and the values pass validprofile.
int SONDROI_parseresampleprofile(const char* text, int32_t length, SRESAMPLEPROFILE* p) {
    if (!text || length <= 0) return 0;
    std::memset(p, 0, sizeof *p);
    int32_t at = 0, line = 0;
    char buf[64];
    // The next line, cut to the buffer and terminated; false at the end.
    auto next = [&]() {
        if (at >= length) return false;
        int32_t end = at;
        while (end < length && text[end] != '\n' && text[end] != 0) end++;
        int32_t len = std::min<int32_t>(end - at, (int32_t)sizeof buf - 1);
        std::memcpy(buf, text + at, (size_t)len);
        buf[len] = 0;
        // Moves past the whole line even when the buffer took just its first 63 characters, so the
        // rest isn't read as another line. A zero byte ends the text.
        at = end < length && text[end] == '\n' ? end + 1 : length;
        line++;
        return true;
    };
    if (!next() || std::strncmp(buf, "resample filter", 15) != 0) return 0;
    int32_t ints[3];
    for (int32_t& v : ints) {
        if (!next()) return 0;
        // Text that is no number reads as 0, which validprofile then refuses for halfwidth and
        // stuffing.
        v = (int32_t)std::strtol(buf, nullptr, 10);
    }
    float reals[2];
    for (float& v : reals) {
        if (!next()) return 0;
        v = std::strtof(buf, nullptr);
    }
    p->halfwidth = ints[0], p->invert = ints[1], p->stuffing = ints[2], p->ratio = reals[0], p->gain = reals[1];
    for (int k = 0; k < SONDRO_RESAMPLEPOINTS; k++) {
        if (!next()) return 0;
        char* rest;
        p->x[k] = std::strtof(buf, &rest);
        p->y[k] = std::strtof(rest, nullptr);
        // The list carries no count: x = 1 ends it, and a list that fills the table without
        // reaching it is refused.
        if (p->x[k] == 1.0f) {
            p->points = k + 1;
            return validprofile(*p) ? 1 : 0;
        }
    }
    return 0;
}

// The caller chooses m, which should match n * stuffing * ratio for the output to span the input.
// On success the caller owns *out.
int SONDROI_resamplechannel(const int16_t* in, int32_t n, int32_t m, const SRESAMPLEPROFILE* p, int16_t** out) {
    if (!validprofile(*p) || m < 0 || n < 0) {
        SONDROI_seterror("Couldn't parse filter profile.");
        return 0;
    }
    *out = (int16_t*)MEM_malloc((size_t)std::max(m, 1) * 2);
    if (!*out) {
        SONDROI_seterror(NOMEM);
        return 0;
    }
    std::vector<float> H;
    design(*p, H);
    run(&in, 1, n, m, *p, H, out);
    return 1;
}

int SONDROI_resamplefilter(SSOUND* t, const SFILTERVALUE* v) {
    const int32_t r1 = t->samplerate, r2 = v->ivalue;
    if (r2 == r1) return 1;
    if (r1 <= 0 || r2 <= 0) {
        SONDROI_seterror("Sample rates must be above 0 to re-sample.");
        return -1;
    }
    const float c = (float)r2 / (float)r1;
    SRESAMPLEPROFILE p{};
    p.halfwidth = 256;
    p.gain = 1.0f;
    if (r2 > r1) {
        // Stuffing times ratio must equal c for the duration to hold: from 22050 to 44100 Hz, c =
        // 2, the ratio is 1 and each stuffed sample yields one output sample.
        p.stuffing = 2, p.ratio = c / 2, p.points = 3;
        const float x[] = {0, 0.95f, 1.0f}, y[] = {1, 1, 0};
        std::copy(x, x + 3, p.x), std::copy(y, y + 3, p.y);
    } else {
        // The passband ends at c, the new rate's Nyquist frequency, to keep higher content from
        // folding back. From 44100 to 32000 Hz, c is about 0.726 and stuffing 2; from 48000 to
        // 16000 Hz, twice the new rate is below the old, so stuffing is 1.
        p.stuffing = 2 * (int64_t)r2 >= r1 ? 2 : 1;
        p.ratio = p.stuffing == 2 ? c / 2 : c;
        p.points = 4;
        const float x[] = {0, 0.95f * c, c, 1.0f}, y[] = {1, 1, 0, 0};
        std::copy(x, x + 4, p.x), std::copy(y, y + 4, p.y);
    }
    const int32_t m = (int32_t)((double)t->numframes * (double)c);
    if (!resampletrack(t, m, p)) return -1;
    scaleloop(t, c);
    t->numframes = m;
    t->samplerate = r2;
    return 1;
}

int SONDROI_resampfilterfilter(SSOUND* t, const SFILTERVALUE* v) {
    SRESAMPLEPROFILE p;
    if (!SONDROI_parseresampleprofile((const char*)v->data, v->data ? v->datalength : 0, &p)) {
        SONDROI_seterror("Couldn't parse filter profile.");
        return -1;
    }
    const double m = (double)t->numframes * p.stuffing * p.ratio;
    // Checked as a double, before the cast to 32 bits below.
    if (m > 0x7FFFFFF0) {
        SONDROI_seterror(NOMEM);
        return -1;
    }
    const int32_t frames = (int32_t)m;
    // Taken from the truncated frame count, so that loop and rate follow the length really
    // produced: 1001 frames at a factor of 0.5 give 500, and c is 500 / 1001.
    const double c = t->numframes > 0 ? (double)frames / t->numframes : 1.0;
    if (!resampletrack(t, frames, p)) return -1;
    scaleloop(t, c);
    t->numframes = frames;
    t->samplerate = (int32_t)(t->samplerate * c);
    return 1;
}

int SONDRO_resamplesound(SSOUND* t, int32_t rate) {
    SFILTERVALUE v{};
    v.ivalue = rate;
    return SONDRO_filtersound(t, SONDRO_FILTER_RESAMPLE, &v) == -1 ? 0 : 1;
}

// Stops at the first track that fails; the tracks before it keep their new rate.
int SONDRO_resamplesinfo(SINFO* info, int32_t rate) {
    for (int i = 0; i < info->numtracks && i < SONDRO_MAXTRACKS; i++)
        if (info->tracks[i] && !SONDRO_resamplesound(info->tracks[i], rate)) return 0;
    return 1;
}
