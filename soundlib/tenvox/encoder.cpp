// The Tenvox encoder: linear prediction of the frame, the residual through
// the analysis filter, then per subframe the pitch predictor from the
// excitation history and the quantised excitation.
#include <cmath>
#include <cstring>

#include "soundlib/tenvox/txint.h"

using namespace tenvox;

// Between calls bitbuf holds 0 to 7 pending bits. A full byte that finds no room is dropped but
// bitbuf still empties, so encoding can run on past a full buffer.
void tenvox::putbits(STXENCODER* s, uint32_t value, int n) {
    for (int i = 0; i < n; i++) {
        s->bitbuf |= ((value >> i) & 1) << s->bits;
        if (++s->bits == 8) {
            if (s->written < s->capacity) s->out[s->written++] = (uint8_t)s->bitbuf;
            else s->overflow = 1;
            s->bitbuf = 0;
            s->bits = 0;
        }
    }
}

namespace {

void putones(STXENCODER* s, int n) {
    for (int i = 0; i < n; i++) putbits(s, 1, 1);
}

// The bits of one value of the coded table in the given state; returns the
// next state.
int putcoded(STXENCODER* s, int v, int state) {
    int m = v < 0 ? -v : v;
    if (m == 0) {
        putbits(s, 0, 2);
        return 0;
    }
    if (m == 1) { // 01 (-1) and 10 (+1) in state 0; 010 and 011 in state 1 (first bit lowest)
        if (state == 0) putbits(s, v < 0 ? 2 : 1, 2);
        else putbits(s, v < 0 ? 2 : 6, 3);
        return 0;
    }
    // The state's escape bits come first, then m - 2 ones, a 0 and the sign: +4 in state 0 is 11
    // 11 0 1, where the decoder counts two ones after the escape and adds 2.
    if (m <= 6) {
        putones(s, state == 0 ? 2 : 1);
        putones(s, m - 2);
    } else {
        // Five ones after the escape mark 7 or more, and the excess follows as a second count: +9
        // in state 0 is 1111111 0 11 0 1.
        putones(s, state == 0 ? 7 : 6);
        putbits(s, 0, 1);
        putones(s, m - 7);
    }
    putbits(s, 0, 1);
    putbits(s, v > 0 ? 1 : 0, 1);
    return 1;
}

// Writes a run of zeros: run codes for more than 6 (at most 70 each), the
// rest one by one.
int putzeros(STXENCODER* s, int run, int state) {
    while (run > 6) {
        // Six ones after the escape mark a run, whose length less 7 fits 6 bits: a run of 75
        // becomes one code for 70 (63 written) and five single zeros.
        int n = run < 70 ? run : 70;
        putones(s, state == 0 ? 8 : 7);
        putbits(s, (uint32_t)(n - 7), 6);
        state = 0;
        run -= n;
    }
    for (; run > 0; run--) state = putcoded(s, 0, state);
    return state;
}

} // namespace

// The state starts at 0 on each call, as in the decoder's coded(), so one call must cover exactly
// the values of one subframe.
void tenvox::putexcitation(STXENCODER* s, const int* values, int n) {
    int state = 0, zeros = 0;
    for (int j = 0; j < n; j++) {
        if (values[j] == 0) {
            zeros++;
            continue;
        }
        // With no zeros pending the state comes back unchanged, so a value right after one of
        // magnitude 2 or more is coded in state 1.
        state = putzeros(s, zeros, state);
        zeros = 0;
        state = putcoded(s, values[j], state);
    }
    putzeros(s, zeros, state);
}

namespace {

// Reflection coefficients from the autocorrelation (all 0 when r[0] is 0).
void levinson(const double* r, double* k) {
    double a[SONDRO_TXORDER + 1] = {}, prev[SONDRO_TXORDER + 1];
    double e = r[0];
    for (int m = 1; m <= SONDRO_TXORDER; m++) {
        k[m - 1] = 0.0;
        // No prediction error is left, as in a silent frame: the remaining coefficients stay 0 and
        // the division is avoided.
        if (e <= 0.0) continue;
        double acc = r[m];
        for (int i = 1; i < m; i++) acc += a[i] * r[m - i];
        // The minus sign suits the analysis filter, which adds a[i] times past samples: r[0] = 1
        // and r[1] = 0.9 give -0.9 and leave an error of 0.19.
        double km = -acc / e;
        std::memcpy(prev, a, sizeof a);
        for (int i = 1; i < m; i++) a[i] = prev[i] + km * prev[m - i];
        a[m] = km;
        k[m - 1] = km;
        e *= 1.0 - km * km;
    }
}

// The coefficient's code before its limits.
int quantise(double k) {
    double a = std::fabs(k), s = k < 0 ? -1.0 : 1.0, y = k;
    // Inverts the curve of dequant(), whose steps narrow towards 1: -0.9 becomes -1.125, then code
    // -22, which dequant() turns into about -0.905. A magnitude of 1 gives 31.499 and so code 31.
    if (a >= 0.95) y = s * (8.0 * a - 6.375);
    else if (a >= 0.675) y = s * (2.0 * a - 0.675);
    return SONDROI_txround(19.384 * y);
}

int clampi(int x, int lo, int hi) {
    return x < lo ? lo : x > hi ? hi : x;
}

} // namespace

void SONDROI_txencodestart(int halfrate, const STXSETTINGS* settings, uint8_t* out, int32_t capacity,
                           STXENCODER* s) {
    std::memset(s, 0, sizeof *s);
    s->out = out;
    s->capacity = capacity;
    s->halfrate = halfrate ? 1 : 0;
    s->settings = *settings;
    // The settings are rounded to their header codes and read back, since the decoder builds its
    // gain table from the codes: base 64 is code 7, ratio 1.068 is code 28.
    int threshold = clampi(settings->modethreshold, -15, 0);
    int basecode = clampi(SONDROI_txround(settings->basegain / 8.0) - 1, 0, 15);
    int ratiocode = clampi(SONDROI_txround((settings->ratio - 1.04) * 1000.0), 0, 63);
    s->settings.modethreshold = threshold;
    s->settings.basegain = (float)((basecode + 1) * 8);
    s->settings.ratio = (float)(1.04 + 0.001 * ratiocode);
    gaintable(s->settings.basegain, s->settings.ratio, s->gains);
    putbits(s, (uint32_t)s->halfrate, 1);
    // The decoder subtracts this from 32 and compares indices, which are codes plus 32: -8 is sent
    // as 8, and index < 24 there equals code < -8 here.
    putbits(s, (uint32_t)-threshold, 4);
    putbits(s, (uint32_t)basecode, 4);
    putbits(s, (uint32_t)ratiocode, 6);
}

int SONDROI_txencodeflush(STXENCODER* s) {
    // Zero bits fill the last byte, and the decoder would read them as frame data if another frame
    // followed, so this belongs after the last frame.
    if (s->bits) putbits(s, 0, 8 - s->bits);
    return !s->overflow;
}

int SONDROI_txencodeframe(const int16_t* samples, STXENCODER* s) {
    const STXSETTINGS& set = s->settings;
    float y[SONDRO_TXFRAME];
    for (int n = 0; n < SONDRO_TXFRAME; n++) y[n] = (float)samples[n];

    // Linear prediction of the whole frame, no window.
    double r[SONDRO_TXORDER + 1], k[SONDRO_TXORDER];
    for (int lag = 0; lag <= SONDRO_TXORDER; lag++) {
        double sum = 0.0;
        for (int n = lag; n < SONDRO_TXFRAME; n++) sum += (double)y[n] * y[n - lag];
        r[lag] = sum;
    }
    levinson(r, k);

    float step[SONDRO_TXORDER], target[SONDRO_TXORDER];
    bool codedmode = false;
    for (int i = 0; i < SONDRO_TXORDER; i++) {
        int c = quantise(k[i]);
        if (i < 4) {
            c = clampi(c, -32, 31);
            putbits(s, (uint32_t)(c + 32), 6);
        } else {
            c = clampi(c, -16, 15);
            putbits(s, (uint32_t)(c + 16), 5);
        }
        // Decided from the limited code, which the decoder also sees, so the mode needs no bit of
        // its own.
        if (i == 0) codedmode = c < set.modethreshold;
        target[i] = dequant(c);
        step[i] = (target[i] - s->k[i]) / 4.0f;
    }

    // The residual through the analysis filter, with the coefficients
    // moving as the decoder's synthesis moves them.
    float res[SONDRO_TXFRAME];
    int n = 0;
    for (int b = 0; b < 4; b++) {
        for (int i = 0; i < SONDRO_TXORDER; i++) s->k[i] += step[i];
        float a[SONDRO_TXORDER + 1];
        stepup(s->k, a);
        for (int end = n + BLOCKS[b]; n < end; n++) {
            float x = y[n];
            for (int i = 1; i <= SONDRO_TXORDER; i++) x += a[i] * s->mem[i - 1];
            std::memmove(s->mem + 1, s->mem, (SONDRO_TXORDER - 1) * sizeof *s->mem);
            // The memory takes the input, not the residual, because the decoder's synthesis filter
            // feeds on its own output.
            s->mem[0] = y[n];
            res[n] = x;
        }
    }
    // Four float steps may miss the target slightly; setting it exactly, as the decoder does,
    // keeps the two from drifting apart.
    std::memcpy(s->k, target, sizeof target);

    if (!codedmode) { // ternary mode cannot follow long runs of one sign: damp them
        int run = 0;
        for (int i = 1; i < SONDRO_TXFRAME; i++) {
            // run counts neighbouring pairs of equal sign, so damping starts at the fourth value
            // in a row.
            if (res[i] * res[i - 1] > 0.0f) {
                if (++run >= 3) res[i] *= 0.001f;
            } else {
                run = 0;
            }
        }
    }

    for (int sub = 0; sub < 4; sub++) {
        float* rr = res + sub * SONDRO_TXSUBFRAME;
        const float* H = s->hist;

        // Pitch: the history segment that correlates best.
        int bestp = 0;
        double bestc = 0.0;
        // p is the lag less 108, so the segment lies wholly in the history and needs nothing from
        // the current subframe: p = 0 is the newest 108 values, 216 the oldest.
        for (int p = 0; p <= 216; p++) {
            double c = 0.0;
            for (int j = 0; j < SONDRO_TXSUBFRAME; j++) c += (double)rr[j] * H[216 - p + j];
            if (p == 0 || c > bestc) {
                bestc = c;
                bestp = p;
            }
        }
        putbits(s, (uint32_t)bestp, 8);
        const float* seg = H + 216 - bestp;
        double energy = 0.0;
        for (int j = 0; j < SONDRO_TXSUBFRAME; j++) energy += (double)seg[j] * seg[j];
        // An all-zero segment gets gain 1, which has no effect as it multiplies zeros. A negative
        // best correlation ends as gain 0.
        double g = energy > 0.0 ? bestc / energy : 1.0;
        g = g < 0.0 ? 0.0 : g > 1.0 ? 1.0 : g;
        int pgcode = SONDROI_txround(15.0 * g);
        putbits(s, (uint32_t)pgcode, 4);
        float pitchgain = (float)pgcode / 15.0f;
        // Uses the quantised gain, so its rounding error stays in rr for the fixed excitation to
        // code.
        for (int j = 0; j < SONDRO_TXSUBFRAME; j++) rr[j] -= pitchgain * seg[j];

        // Half rate: the phase whose positions carry more, and whether
        // interpolating the others beats leaving them at zero.
        int h = 0;
        double interpratio = 1.0;
        if (s->halfrate) {
            float old[SONDRO_TXSUBFRAME];
            std::memcpy(old, rr, sizeof old);
            double e1 = 0.0;
            for (int j = 0; j < SONDRO_TXSUBFRAME; j++) {
                rr[j] = old[j] + interpolate(old, SONDRO_TXSUBFRAME, j);
                double d = (old[j] - rr[j]) / 2.0;
                e1 += d * d;
            }
            double odd = 0.0, even = 0.0;
            for (int j = 0; j < SONDRO_TXSUBFRAME; j++) (j & 1 ? odd : even) += (double)rr[j] * rr[j];
            h = odd >= even ? 1 : 0;
            for (int j = 1 - h; j < SONDRO_TXSUBFRAME; j += 2) rr[j] = 0.0f;
            float copy[SONDRO_TXSUBFRAME];
            double e2 = 0.0;
            for (int j = 0; j < SONDRO_TXSUBFRAME; j++) {
                copy[j] = rr[j] + interpolate(rr, SONDRO_TXSUBFRAME, j);
                double d = (rr[j] - copy[j]) / 2.0;
                e2 += d * d;
            }
            // Compares the interpolation energy after dropping one phase with that before; 1
            // stands in when there was none.
            interpratio = e1 > 0.0 ? e2 / e1 : 1.0;
        }

        double sum = 0.0;
        for (int j = 0; j < SONDRO_TXSUBFRAME; j++) sum += (double)rr[j] * rr[j];
        double G = std::sqrt(sum / SONDRO_TXSUBFRAME) * (codedmode ? set.codedfactor : set.ternaryfactor);
        // The floor keeps the logarithm from going below 0, also for silence. With base 64 and
        // ratio 1.068, G = 100 gives 6.78, so code 7 and a gain near 101.4.
        if (G < set.basegain) G = set.basegain;
        int gcode = SONDROI_txround(std::log(G / set.basegain) / std::log((double)set.ratio));
        gcode = clampi(gcode, 0, SONDRO_TXGAINS - 1);
        putbits(s, (uint32_t)gcode, 6);
        float gain = s->gains[gcode];

        bool interpolated = s->halfrate && interpratio >= set.interpthreshold;
        if (s->halfrate) {
            putbits(s, (uint32_t)h, 1);
            putbits(s, interpolated ? 0 : 1, 1);
        }

        int first = s->halfrate ? h : 0, stride = s->halfrate ? 2 : 1;
        if (codedmode) {
            int values[SONDRO_TXSUBFRAME], count = 0;
            for (int j = first; j < SONDRO_TXSUBFRAME; j += stride) {
                int v = clampi(SONDROI_txround(rr[j] / gain), -set.maxmagnitude, set.maxmagnitude);
                rr[j] = (float)v * gain;
                values[count++] = v;
            }
            putexcitation(s, values, count);
        } else {
            for (int j = first; j < SONDRO_TXSUBFRAME; j += stride) {
                // A ternary step is worth twice the gain: at gain 100, 90 gives 0 while 120 gives
                // 1 and is rebuilt as 200.
                int v = clampi(SONDROI_txround(0.5 * rr[j] / gain), -1, 1);
                if (v == 0) putbits(s, 0, 1);
                else putbits(s, v > 0 ? 3 : 1, 2); // 1 then 0 (-1), 1 then 1 (+1)
                rr[j] = 2.0f * (float)v * gain;
            }
        }
        if (interpolated) {
            // interpolate() reads at odd distances from j, here the coded phase, so filling in
            // place does not disturb its input. The halving below mirrors the decoder's halved
            // gain.
            for (int j = 1 - h; j < SONDRO_TXSUBFRAME; j += 2) rr[j] = interpolate(rr, SONDRO_TXSUBFRAME, j);
            for (int j = 0; j < SONDRO_TXSUBFRAME; j++) rr[j] *= 0.5f;
        }

        // The excitation the decoder will have becomes the newest history.
        float ex[SONDRO_TXSUBFRAME];
        // Must come before the shift below, since seg points into hist.
        for (int j = 0; j < SONDRO_TXSUBFRAME; j++) ex[j] = rr[j] + pitchgain * seg[j];
        std::memmove(s->hist, s->hist + SONDRO_TXSUBFRAME, (SONDRO_TXHISTORY - SONDRO_TXSUBFRAME) * sizeof(float));
        std::memcpy(s->hist + SONDRO_TXHISTORY - SONDRO_TXSUBFRAME, ex, sizeof ex);
    }
    return !s->overflow;
}
