// The XA-family ADPCM encoder: for each unit of 28 samples it chooses the
// prediction filter with the smallest peak residual and the shift that fits
// it, then quantises the residual with error feedback, so that the error the
// decoder's prediction carries from the reconstructed samples is corrected.
#include <cstring>

#include "soundlib/adpcm/adpcm.h"

namespace {

const double FILTERS[5][2] = {
    {0.0, 0.0}, {60.0 / 64.0, 0.0}, {115.0 / 64.0, -52.0 / 64.0}, {98.0 / 64.0, -55.0 / 64.0}, {122.0 / 64.0, -60.0 / 64.0}};

int unitbytes(int kind) {
    return kind == SONDRO_XA_QVXA ? SONDRO_QVXAUNIT : SONDRO_VAGBLOCK;
}

} // namespace

int SONDROI_xaencodeunit(const int16_t* samples, uint8_t* out, SXASTATE* state, int kind, int mask) {
    const int low = kind == SONDRO_XA_QVXA ? -30000 : -30720;
    const int high = kind == SONDRO_XA_QVXA ? 30000 : 30719;
    int32_t x[SONDRO_UNITFRAMES];
    for (int i = 0; i < SONDRO_UNITFRAMES; i++) x[i] = samples[i] < low ? low : samples[i] > high ? high : samples[i];

    if (!(mask & 31)) mask = 1; // no filter allowed: predict nothing
    // Residuals of every filter tried, kept for the quantiser.
    double residual[5][SONDRO_UNITFRAMES];
    double best = 1e21;
    int filter = 0;
    for (int f = 0; f < 5; f++) {
        if (!(mask & (1 << f))) continue;
        double s1 = state->hist[0], s2 = state->hist[1], peak = 0.0;
        for (int i = 0; i < SONDRO_UNITFRAMES; i++) {
            double r = x[i] - FILTERS[f][0] * s1 - FILTERS[f][1] * s2;
            residual[f][i] = r;
            double a = r < 0 ? -r : r;
            if (a > peak) peak = a;
            s2 = s1;
            s1 = x[i];
        }
        if (peak < best) {
            best = peak;
            filter = f;
        }
        if (f == 0 && peak <= 7.0) break;
    }
    state->hist[0] = x[SONDRO_UNITFRAMES - 1];
    state->hist[1] = x[SONDRO_UNITFRAMES - 2];

    int32_t m = best > 32767.0 ? 32767 : (int32_t)best;
    int shift = 0;
    for (int32_t bit = 0x4000; !(bit & (m + bit / 8)) && shift < 12; bit /= 2) shift++;

    uint8_t header = (uint8_t)(filter * 16 + shift);
    int bytes = unitbytes(kind);
    std::memset(out, 0, (size_t)bytes);
    out[0] = header;
    if (kind == SONDRO_XA_CDXA) out[1] = header;

    const double k1 = FILTERS[filter][0], k2 = FILTERS[filter][1];
    double e1 = state->err[0], e2 = state->err[1];
    for (int i = 0; i < SONDRO_UNITFRAMES; i++) {
        double v = residual[filter][i] - k1 * e1 - k2 * e2;
        // Far beyond the 16-bit range the value only saturates: keep the
        // conversion to an integer defined.
        double scaled = v * (double)(1 << shift);
        scaled = scaled > 1e9 ? 1e9 : scaled < -1e9 ? -1e9 : scaled;
        int32_t q = ((int32_t)scaled + 2048) & ~0xFFF;
        if (q > 32767) q = 32767;
        if (q < -32768) q = -32768;
        int nib = (q >> 12) & 15;
        if (kind == SONDRO_XA_QVXA) out[1 + i / 2] |= (uint8_t)(i & 1 ? nib : nib << 4);
        else out[2 + i / 2] |= (uint8_t)(i & 1 ? nib << 4 : nib);
        e2 = e1;
        e1 = (double)(q >> shift) - v;
    }
    state->err[0] = e1;
    state->err[1] = e2;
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
