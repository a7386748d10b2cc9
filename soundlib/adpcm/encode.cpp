// The XA-family ADPCM encoder: for each unit of 28 samples it chooses the
// prediction filter with the smallest peak residual and the shift that fits
// it, then quantises the residual with error feedback, so that the error the
// decoder's prediction carries from the reconstructed samples is corrected.
#include <climits>
#include <cmath>
#include <cstring>

#include "soundlib/adpcm/adpcm.h"

namespace {

// The filters' coefficients in 64ths: the residual x - k1 s1 - k2 s2 is
// exactly r / 64 with r = 64 x - K1 s1 - K2 s2 in integers.
const int32_t FILTERS64[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

int unitbytes(int kind) {
    return kind == SONDRO_XA_QVXA ? SONDRO_QVXAUNIT : SONDRO_VAGBLOCK;
}

} // namespace

int SONDROI_xaencodeunit(const int16_t* samples, uint8_t* out, SXASTATE* state, int kind, int mask) {
    const int low = kind == SONDRO_XA_QVXA ? -30000 : -30720;
    const int high = kind == SONDRO_XA_QVXA ? 30000 : 30719;
    // x[0], x[1]: the two samples before the unit (s2, s1).
    int32_t x[SONDRO_UNITFRAMES + 2];
    x[0] = state->hist[1];
    x[1] = state->hist[0];
    for (int i = 0; i < SONDRO_UNITFRAMES; i++) {
        int32_t v = samples[i];
        x[i + 2] = v < low ? low : v > high ? high : v;
    }

    if (!(mask & 31)) mask = 1; // no filter allowed: predict nothing
    // Residuals of every filter tried, in 64ths, kept for the quantiser;
    // the filter with the smallest peak wins (the first of equals).
    int32_t residual[5][SONDRO_UNITFRAMES];
    int32_t best = INT32_MAX;
    int filter = 0;
    for (int f = 0; f < 5; f++) {
        if (!(mask & (1 << f))) continue;
        const int32_t k1 = FILTERS64[f][0], k2 = FILTERS64[f][1];
        int32_t* r = residual[f];
        int32_t peak = 0;
        for (int i = 0; i < SONDRO_UNITFRAMES; i++) {
            int32_t v = 64 * x[i + 2] - k1 * x[i + 1] - k2 * x[i];
            r[i] = v;
            int32_t a = v < 0 ? -v : v;
            peak = a > peak ? a : peak;
        }
        if (peak < best) {
            best = peak;
            filter = f;
        }
        if (f == 0 && peak <= 7 * 64) break;
    }
    state->hist[0] = x[SONDRO_UNITFRAMES + 1];
    state->hist[1] = x[SONDRO_UNITFRAMES];

    const double peak = best / 64.0;
    int32_t m = peak > 32767.0 ? 32767 : (int32_t)peak;
    int shift = 0;
    for (int32_t bit = 0x4000; !(bit & (m + bit / 8)) && shift < 12; bit /= 2) shift++;

    uint8_t header = (uint8_t)(filter * 16 + shift);
    int bytes = unitbytes(kind);
    std::memset(out, 0, (size_t)bytes);
    out[0] = header;
    if (kind == SONDRO_XA_CDXA) out[1] = header;

    // Error feedback, carried in units of 2^-shift: every value is the
    // unscaled one times a power of two, so each step rounds exactly as it
    // would unscaled, and the scaling leaves the serial chain.
    const double k1 = FILTERS64[filter][0] / 64.0, k2 = FILTERS64[filter][1] / 64.0;
    const double unit = std::ldexp(1.0, shift), back = std::ldexp(1.0, -shift);
    const double rscale = std::ldexp(1.0, shift - 6);
    double e1 = state->err[0] * unit, e2 = state->err[1] * unit;
    uint8_t nibbles[SONDRO_UNITFRAMES];
    const int32_t* r = residual[filter];
    for (int i = 0; i < SONDRO_UNITFRAMES; i++) {
        double v = (r[i] * rscale - k1 * e1) - k2 * e2;
        // Far beyond the 16-bit range the value only saturates: keep the
        // conversion to an integer defined.
        double c = v;
        if (__builtin_expect(c > 1e9 || c < -1e9, 0)) c = c > 0 ? 1e9 : -1e9;
        int32_t q = ((int32_t)c + 2048) & ~0xFFF;
        if (__builtin_expect(q > 32767, 0)) q = 32767;
        if (__builtin_expect(q < -32768, 0)) q = -32768;
        nibbles[i] = (uint8_t)((q >> 12) & 15);
        e2 = e1;
        // q >> shift, scaled back up, is q itself except where q is 32767.
        e1 = (double)((q >> shift) << shift) - v;
    }
    state->err[0] = e1 * back;
    state->err[1] = e2 * back;
    if (kind == SONDRO_XA_QVXA)
        for (int i = 0; i < SONDRO_UNITFRAMES; i += 2) out[1 + i / 2] = (uint8_t)(nibbles[i] << 4 | nibbles[i + 1]);
    else
        for (int i = 0; i < SONDRO_UNITFRAMES; i += 2) out[2 + i / 2] = (uint8_t)(nibbles[i + 1] << 4 | nibbles[i]);
    return 1;
}

int SONDROI_xaencodeblocks(const int16_t* samples, uint8_t* out, int count, SXASTATE* state, int kind, int mask) {
    int bytes = unitbytes(kind);
    for (int done = 0; done < count; done += SONDRO_UNITFRAMES, out += bytes) {
        if (count - done >= SONDRO_UNITFRAMES) {
            SONDROI_xaencodeunit(samples + done, out, state, kind, mask);
        } else {
            int16_t last[SONDRO_UNITFRAMES] = {};
            std::memcpy(last, samples + done, (size_t)(count - done) * sizeof *last);
            SONDROI_xaencodeunit(last, out, state, kind, mask);
        }
    }
    return 1;
}

int SONDROI_vagencode(const int16_t* samples, uint8_t* out, int count, SXASTATE* state, int mask) {
    return SONDROI_xaencodeblocks(samples, out, count, state, SONDRO_XA_VAG, mask);
}

int SONDROI_cdxaencode(const int16_t* samples, uint8_t* out, int count, SXASTATE* state, int mask) {
    return SONDROI_xaencodeblocks(samples, out, count, state, SONDRO_XA_CDXA, mask & 15);
}

int SONDROI_qvxaencode(const int16_t* samples, uint8_t* out, int count, SXASTATE* state, int mask) {
    return SONDROI_xaencodeblocks(samples, out, count, state, SONDRO_XA_QVXA, mask & 15);
}
