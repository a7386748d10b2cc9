// GameCube ADPCM encoder: eight designed coefficient pairs per channel and
// the 14-sample frame encoder, which tries every pair and keeps the one with
// the smallest squared error.
#include <cmath>

#include "soundlib/console/console.h"

namespace {

inline int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

} // namespace

// The sign flips because the encoder adds its weighted history. Halves round away from zero, and
// the limits come before the cast: -0.75 gives 1536, while -16 gives 32767 instead of wrapping.
int16_t SONDROI_gcfixed(double a) {
    double v = -a * 2048.0;
    v = v > 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return (int16_t)v;
}

void SONDROI_gccoefficients(const int16_t* samples, int count, int16_t* coefficients) {
    double table[8][SONDRO_LPCMAXORDER + 1];
    SONDROI_designpredictors(samples, count, SONDRO_LPC_GCBLOCKS, 14, 2, 3, 10.0, 2, 0.01, table);
    for (int p = 0; p < 8; p++) {
        coefficients[2 * p] = SONDROI_gcfixed(table[p][1]);
        coefficients[2 * p + 1] = SONDROI_gcfixed(table[p][2]);
    }
}

// The input holds 16 samples, two of history followed by the 14 to encode. Eight bytes go to out,
// and the header byte is also the return value.
int SONDROI_gcencodeframe(const int16_t* input, uint8_t* out, const int16_t* coefficients) {
    const int16_t* x = input + 2;
    double best = 1e30;
    int bestpair = 0, bestscale = 0;
    int bestq[14] = {};
    for (int p = 0; p < 8; p++) {
        const int c0 = coefficients[2 * p], c1 = coefficients[2 * p + 1];
        // The largest residual of plain prediction from the input.
        int d = 0;
        for (int n = 0; n < 14; n++) {
            int pred = (c0 * input[n + 1] + c1 * input[n]) / 2048;
            int res = clamp16(x[n] - pred);
            if (std::abs(res) > std::abs(d)) d = res;
        }
        // The halvings that bring the residual within -8..7 give a first guess, and the trials
        // start one scale lower: 100 goes 50, 25, 12, 6, so s is 4 and scale 3 is tried first.
        int s = 0;
        while (d > 7 || d < -8) {
            d /= 2;
            if (++s > 12) break;
        }
        int scale = s >= 2 ? s - 2 : -1;
        int q[14], m;
        double err;
        do {
            scale++;
            // Each trial restarts from the given history, then predicts from its own decoded
            // samples, so quantisation error carries forward as it will in a decoder.
            int y1 = input[1], y2 = input[0];
            const double inv = 1.0 / (double)(1 << scale); // exact: a power of two
            err = 0;
            m = 0;
            for (int n = 0; n < 14; n++) {
                int P = c0 * y1 + c1 * y2;
                int E = (x[n] * 2048 - P) / 2048;
                double f = (double)E * inv;
                int v = (int)(E > 0 ? f + 0.4999999 : f - 0.4999999);
                if (v < -8) {
                    m = -8 - v > m ? -8 - v : m;
                    v = -8;
                } else if (v > 7) {
                    m = v - 7 > m ? v - 7 : m;
                    v = 7;
                }
                q[n] = v;
                int y = clamp16((v * (1 << scale) * 2048 + P + 1024) >> 11);
                err += (double)(x[n] - y) * (double)(x[n] - y);
                y2 = y1;
                y1 = y;
            }
            // A large overshoot skips scales: m of 600 takes t through 608, 304 and 152, adding
            // two before the loop adds its own one. The cap at 11 keeps the last trial at 12 or
            // lower.
            for (int t = m + 8; t > 256; t /= 2)
                if (scale < 11) scale++;
        } while (scale < 12 && m > 1);
        if (err < best) {
            best = err;
            bestpair = p;
            bestscale = scale;
            for (int n = 0; n < 14; n++) bestq[n] = q[n];
        }
    }
    // Pair 3 with scale 5 gives 53.
    out[0] = (uint8_t)(bestpair * 16 + (bestscale & 15));
    for (int i = 0; i < 7; i++) out[1 + i] = (uint8_t)((bestq[2 * i] & 15) << 4 | (bestq[2 * i + 1] & 15));
    return out[0];
}
