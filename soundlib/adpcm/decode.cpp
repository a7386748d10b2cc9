// The ADPCM decoders and DVI (IMA ADPCM) both ways.
#include <cmath>

#include "soundlib/adpcm/adpcm.h"

namespace {

// QV XA and CD-XA predictors in 1/256: (s1, s2).
const int32_t XAFILTERS[4][2] = {{0, 0}, {240, 0}, {460, -208}, {392, -220}};
// VAG predictors.
const float VAGFILTERS[5][2] = {{0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f},
                                {1.90625f, -0.9375f}};

// Sign-extends the low four bits and ignores the rest, so callers may pass a whole byte: 0x9C
// gives 12 - 16 = -4.
int nibble(int v) {
    return (v & 8) ? (v & 15) - 16 : (v & 15);
}

// A filter number without coefficients decodes as filter 0.
int xafilter(int f) {
    // The header nibble can hold 0 to 15 but XAFILTERS has four rows; this keeps the lookup inside
    // the table.
    return f < 4 ? f : 0;
}

// One sample of the one-channel QV XA and CD-XA decoders: the shift right
// rounds toward minus infinity, the clamp comes first.
int16_t xasample(int filter, int shift, int v, int32_t* s1, int32_t* s2) {
    // The sum is in 1/256 of a sample, so the nibble's weight of 2^(12 - shift) becomes 2^(20 -
    // shift), an integer for each shift from 0 to 15. With shift 0 and no history, v = 7 gives
    // 7340032, which is sample 28672.
    int32_t t = XAFILTERS[filter][0] * *s1 + XAFILTERS[filter][1] * *s2 + v * (1 << (20 - shift));
    // The limits are -32768 and 32768 times 256. The clamped value also goes into the history, so
    // later predictions start from what was output.
    int32_t x = t < -8388608 ? -32768 : t >= 8388608 ? 32767 : t >> 8;
    *s2 = *s1;
    *s1 = x;
    return (int16_t)x;
}

// The two-channel QV XA decoder rounds, then clamps.
int16_t xastereosample(int filter, int shift, int v, int32_t* s1, int32_t* s2) {
    int32_t t = XAFILTERS[filter][0] * *s1 + XAFILTERS[filter][1] * *s2 + v * (1 << (20 - shift));
    // Adding half a unit rounds to nearest: t = -128 gives 0 here but -1 in xasample. Rounding can
    // itself pass the limit (t = 8388600 gives 32768), so the clamp has to follow it.
    int32_t x = (t + 128) >> 8;
    x = x < -32768 ? -32768 : x > 32767 ? 32767 : x;
    *s2 = *s1;
    *s1 = x;
    return (int16_t)x;
}

const int16_t DVISTEPS[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int8_t DVIINDEX[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

int clamp16(int32_t x) {
    return x < -32768 ? -32768 : x > 32767 ? 32767 : x;
}

// Applies a code to the state (the decoder's and the encoder's update).
int dviupdate(int code, int32_t* state) {
    // The index comes from the caller's state, so it is limited before it selects a step.
    int index = state[1] < 0 ? 0 : state[1] > 88 ? 88 : state[1];
    int step = DVISTEPS[index];
    // Each part of the step is truncated on its own. The encoder must form the same sum, or its
    // predictor drifts from the decoder's. At step 7, code 7 gives 0 + 7 + 3 + 1 = 11.
    int32_t delta = step >> 3;
    if (code & 4) delta += step;
    if (code & 2) delta += step >> 1;
    if (code & 1) delta += step >> 2;
    if (code & 8) delta = -delta;
    state[0] = clamp16(state[0] + delta);
    // The index moves only after the old step has been used; the sign bit plays no part in the
    // move.
    index += DVIINDEX[code & 7];
    state[1] = index < 0 ? 0 : index > 88 ? 88 : index;
    return state[0];
}

} // namespace

// Each unit is one header byte and 14 data bytes. The history runs on across units, so they must
// be decoded in order; n of zero or less writes nothing.
int SONDROI_qvxadecode(int n, int32_t* s1, int32_t* s2, const uint8_t* data, int16_t* out) {
    for (int done = 0; done < n; data += SONDRO_QVXAUNIT) {
        int filter = xafilter(data[0] >> 4), shift = data[0] & 15;
        int frames = n - done < SONDRO_UNITFRAMES ? n - done : SONDRO_UNITFRAMES;
        for (int i = 0; i < frames; i++) {
            uint8_t b = data[1 + i / 2];
            // The high nibble is the earlier sample here, while the CD-XA and VAG units put the
            // low nibble first.
            int v = nibble(i & 1 ? b : b >> 4);
            out[done + i] = xasample(filter, shift, v, s1, s2);
        }
        done += frames;
    }
    return 1;
}

int SONDROI_qvxadecodestereo(int n, int32_t* left1, int32_t* left2, int32_t* right1, int32_t* right2,
                             const uint8_t* data, int16_t* left, int16_t* right) {
    // A unit has two header bytes, filters then shifts, and 28 data bytes that each hold one
    // frame: left in the high nibble, right in the low. n counts frames per channel.
    for (int done = 0; done < n; data += SONDRO_QVXASTEREOUNIT) {
        int lf = xafilter(data[0] >> 4), rf = xafilter(data[0] & 15);
        int ls = data[1] >> 4, rs = data[1] & 15;
        int frames = n - done < SONDRO_UNITFRAMES ? n - done : SONDRO_UNITFRAMES;
        for (int i = 0; i < frames; i++) {
            uint8_t b = data[2 + i];
            left[done + i] = xastereosample(lf, ls, nibble(b >> 4), left1, left2);
            right[done + i] = xastereosample(rf, rs, nibble(b), right1, right2);
        }
        done += frames;
    }
    return 1;
}

// The history pointers come as s2, s1, the reverse of the QV XA decoders; both have the same type,
// so the compiler won't catch a swap.
int SONDROI_cdxadecodeunit(int32_t* s2, int32_t* s1, const uint8_t* unit, int16_t* out) {
    int filter = xafilter(unit[0] >> 4), shift = unit[0] & 15;
    for (int i = 0; i < SONDRO_UNITFRAMES; i++) {
        uint8_t b = unit[2 + i / 2];
        out[i] = xasample(filter, shift, nibble(i & 1 ? b >> 4 : b), s1, s2);
    }
    return 1;
}

namespace {

void vagblock(int32_t* s2, int32_t* s1, const uint8_t* block, int16_t* out, int frames) {
    int filter = block[0] >> 4, shift = block[0] & 15;
    if (filter > 4) filter = 0;
    float k1 = VAGFILTERS[filter][0], k2 = VAGFILTERS[filter][1];
    // A float scale lets shifts 13 to 15 give fractions, down to 1/8 for shift 15.
    float scale = std::ldexp(1.0f, 12 - shift);
    for (int i = 0; i < frames; i++) {
        uint8_t b = block[2 + i / 2];
        int v = nibble(i & 1 ? b >> 4 : b);
        float t = (float)*s1 * k1 + (float)*s2 * k2 + (float)v * scale;
        // Clamping precedes the conversion because converting an out-of-range float to an integer
        // is undefined.
        if (t < -32768.0f) t = -32768.0f;
        if (t > 32767.0f) t = 32767.0f;
        // Truncates toward zero, so -1.5 becomes -1, where xasample would round down to -2. The
        // truncated value feeds the next prediction.
        int32_t x = (int32_t)t;
        *s2 = *s1;
        *s1 = x;
        out[i] = (int16_t)x;
    }
}

} // namespace

int SONDROI_vagdecodeblock(int32_t* s2, int32_t* s1, const uint8_t* block, int16_t* out) {
    vagblock(s2, s1, block, out, SONDRO_UNITFRAMES);
    return 1;
}

int SONDROI_vagdecode(int n, int32_t* s2, int32_t* s1, const uint8_t* blocks, int16_t* out, int32_t* loopstart,
                      int32_t* loopend) {
    *loopstart = *loopend = -1;
    for (int done = 0; done < n; blocks += SONDRO_VAGBLOCK) {
        int frames = n - done < SONDRO_UNITFRAMES ? n - done : SONDRO_UNITFRAMES;
        if (blocks[1] == 6) *loopstart = done;
        // Counts a full block even when the last one is short: with n = 30 and the flag on the
        // second block, the end is 56.
        if (blocks[1] == 3) *loopend = done + SONDRO_UNITFRAMES;
        vagblock(s2, s1, blocks, out + done, frames);
        done += frames;
    }
    return 1;
}

int SONDROI_dviencode(int sample, int32_t* state) {
    // The decoder's update folded in, without branches: the bits of random
    // input mispredict.
    int index = state[1] < 0 ? 0 : state[1] > 88 ? 88 : state[1];
    const int32_t step = DVISTEPS[index];
    int32_t diff = clamp16(sample - state[0]);
    const int32_t neg = -(int32_t)(diff < 0); // all ones when negative
    // With neg all ones this is two's complement negation; with neg zero it changes nothing.
    diff = (diff ^ neg) - neg;
    int32_t delta = step >> 3, m;
    int code = 0;
    // The comparison becomes a mask of all ones or zero, which gates the code bit, the remainder
    // and delta together. From predictor 0 and index 0, sample -9 leaves 9 against step 7: bit 4
    // is set, 2 remains, bit 2 fails against 3, bit 1 passes against 1. Delta is 8, the predictor
    // -8 and the returned code 13.
    m = -(int32_t)(diff >= step);
    code |= 4 & m;
    diff -= step & m;
    delta += step & m;
    m = -(int32_t)(diff >= (step >> 1));
    code |= 2 & m;
    diff -= (step >> 1) & m;
    delta += (step >> 1) & m;
    m = -(int32_t)(diff >= (step >> 2));
    code |= 1 & m;
    delta += (step >> 2) & m;
    delta = (delta ^ neg) - neg;
    state[0] = clamp16(state[0] + delta);
    // The code still lacks its sign bit here, so it stays within the eight entries.
    index += DVIINDEX[code];
    state[1] = index < 0 ? 0 : index > 88 ? 88 : index;
    return code | (8 & neg);
}

int SONDROI_dvidecode(int code, int32_t* state) {
    // Masking lets a caller pass a byte whose upper bits hold another code.
    return dviupdate(code & 15, state);
}
