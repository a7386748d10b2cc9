// The Tenvox decoder. It reads only the bytes it is given: a stream that
// ends inside a frame fails that frame.
#include <cstring>

#include "soundlib/tenvox/txint.h"

using namespace tenvox;

uint32_t SONDROI_txgetbits(STXREADER* r, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++, r->bitpos++) {
        uint32_t byte = r->bitpos >> 3;
        if (byte >= r->length) {
            r->overrun = 1;
            continue;
        }
        v |= (uint32_t)((r->data[byte] >> (r->bitpos & 7)) & 1) << i;
    }
    return v;
}

void SONDROI_txskipbits(STXREADER* r, int n) {
    if (n <= 0) return;
    r->bitpos += (uint32_t)n;
    if ((r->bitpos + 7) >> 3 > r->length) r->overrun = 1;
}

int SONDROI_txdecodestart(const void* data, uint32_t length, STXDECODER* s) {
    std::memset(s, 0, sizeof *s);
    s->reader.data = (const uint8_t*)data;
    s->reader.length = length;
    s->halfrate = (int)SONDROI_txgetbits(&s->reader, 1);
    s->threshold = 32 - (int)SONDROI_txgetbits(&s->reader, 4);
    float base = (float)((SONDROI_txgetbits(&s->reader, 4) + 1) * 8);
    float ratio = (float)(1.04 + 0.001 * SONDROI_txgetbits(&s->reader, 6));
    gaintable(base, ratio, s->gains);
    return !s->reader.overrun;
}

namespace {

// One excitation value in the ternary code.
int ternary(STXREADER* r) {
    if (!SONDROI_txgetbits(r, 1)) return 0;
    return SONDROI_txgetbits(r, 1) ? 2 : -2;
}

// Counts 1 bits up to the first 0 (at most limit of them).
int ones(STXREADER* r, int limit) {
    int n = 0;
    while (n < limit && !r->overrun && SONDROI_txgetbits(r, 1)) n++;
    return n;
}

// The count, then the sign: a magnitude of the coded table.
int magnitude(STXREADER* r, int base) {
    int m = base + ones(r, 1 << 20);
    return SONDROI_txgetbits(r, 1) ? m : -m;
}

// Decodes n values of the coded table into v (zero runs are cut at n).
void coded(STXREADER* r, float* v, int n) {
    int state = 0;
    for (int i = 0; i < n && !r->overrun;) {
        bool escape; // 11 in state 0, 1 in state 1: a magnitude of 2 or more, or a run
        if (state == 0) {
            int b1 = (int)SONDROI_txgetbits(r, 1), b2 = (int)SONDROI_txgetbits(r, 1);
            escape = b1 && b2;
            if (!escape) v[i++] = b1 ? 1.0f : b2 ? -1.0f : 0.0f; // 10, 01, 00
        } else {
            escape = SONDROI_txgetbits(r, 1);
            if (!escape) { // 00, 010, 011
                if (!SONDROI_txgetbits(r, 1)) v[i++] = 0.0f;
                else v[i++] = SONDROI_txgetbits(r, 1) ? 1.0f : -1.0f;
            }
        }
        if (!escape) {
            state = 0;
            continue;
        }
        int more = ones(r, 6); // 0..4: magnitudes 2..6; 5: 7 or more; 6: a run
        if (more <= 4) {
            int m = more + 2;
            v[i++] = (float)(SONDROI_txgetbits(r, 1) ? m : -m);
            state = 1;
        } else if (more == 5) {
            v[i++] = (float)magnitude(r, 7);
            state = 1;
        } else {
            int run = (int)SONDROI_txgetbits(r, 6) + 7;
            for (int j = 0; j < run && i < n; j++) v[i++] = 0.0f;
            state = 0;
        }
    }
}

} // namespace

int SONDROI_txdecodeframe(STXDECODER* s, int biased) {
    STXREADER* r = &s->reader;
    float target[SONDRO_TXORDER], step[SONDRO_TXORDER];
    int first = 0;
    for (int i = 0; i < SONDRO_TXORDER; i++) {
        int index = (int)SONDROI_txgetbits(r, i < 4 ? 6 : 5);
        if (i == 0) first = index;
        target[i] = i < 4 ? tablea(index) : tableb(index);
        step[i] = (target[i] - s->k[i]) / 4.0f;
    }
    const bool codedmode = first < s->threshold;

    // Excitation: the history, then this frame.
    float e[SONDRO_TXHISTORY + SONDRO_TXFRAME];
    std::memcpy(e, s->hist, sizeof s->hist);
    for (int sub = 0; sub < 4; sub++) {
        int lag = SONDRO_TXSUBFRAME + (int)SONDROI_txgetbits(r, 8);
        float pitchgain = (float)SONDROI_txgetbits(r, 4) / 15.0f;
        float gain = s->gains[SONDROI_txgetbits(r, 6)];
        float v[SONDRO_TXSUBFRAME] = {};
        if (s->halfrate) {
            int h = (int)SONDROI_txgetbits(r, 1), z = (int)SONDROI_txgetbits(r, 1);
            float half[SONDRO_TXSUBFRAME / 2] = {};
            if (codedmode) coded(r, half, SONDRO_TXSUBFRAME / 2);
            else
                for (float& x : half) x = (float)ternary(r);
            for (int j = 0; j < SONDRO_TXSUBFRAME / 2; j++) v[h + 2 * j] = half[j];
            if (!z) {
                for (int j = 1 - h; j < SONDRO_TXSUBFRAME; j += 2) v[j] = interpolate(v, SONDRO_TXSUBFRAME, j);
                gain *= 0.5f;
            }
        } else if (codedmode) {
            coded(r, v, SONDRO_TXSUBFRAME);
        } else {
            for (float& x : v) x = (float)ternary(r);
        }
        for (int k = 0; k < SONDRO_TXSUBFRAME; k++) {
            int n = SONDRO_TXHISTORY + sub * SONDRO_TXSUBFRAME + k;
            // A damaged pitch code can reach before the history: that is 0.
            float past = n - lag >= 0 ? e[n - lag] : 0.0f;
            e[n] = gain * v[k] + pitchgain * past;
        }
        if (r->overrun) return 0;
    }
    if (r->overrun) return 0;
    std::memcpy(s->hist, e + SONDRO_TXFRAME, sizeof s->hist);

    // Synthesis with the coefficients moving to the frame's in four steps.
    const float* x = e + SONDRO_TXHISTORY;
    int n = 0;
    for (int b = 0; b < 4; b++) {
        for (int i = 0; i < SONDRO_TXORDER; i++) s->k[i] += step[i];
        float a[SONDRO_TXORDER + 1];
        stepup(s->k, a);
        for (int end = n + BLOCKS[b]; n < end; n++) {
            float y = x[n];
            for (int i = 1; i <= SONDRO_TXORDER; i++) y -= a[i] * s->mem[i - 1];
            std::memmove(s->mem + 1, s->mem, (SONDRO_TXORDER - 1) * sizeof *s->mem);
            s->mem[0] = y;
            s->frame[n] = biased ? y + SONDRO_TXBIAS : y;
        }
    }
    std::memcpy(s->k, target, sizeof target);
    return 1;
}
