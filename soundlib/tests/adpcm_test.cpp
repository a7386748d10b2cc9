/*
 * Checks the ADPCM decoders and encoders sample by sample against independent models written here.
 * The reference decoders take random units and the same starting history as the library, and both
 * must give the same samples. Each carries two history values by reference, so one call continues
 * where the last one stopped. The XA-family encoder is checked by fixed vectors, by comparing
 * split calls with whole ones, and by decoding its output and measuring the signal-to-noise ratio.
 * The last test covers how codec state records are allocated, reset and freed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "fixture.h"
#include "soundlib/adpcm/adpcm.h"
#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"

namespace {

using Samples = std::vector<int16_t>;
using soundtest::Bytes;

// ---- decoders written from the unit layouts ----

int signednibble(int v) {
    // Masking first lets callers pass a whole byte with the other nibble still in it: 0xF8 becomes
    // 8 and then -8.
    v &= 15;
    return v >= 8 ? v - 16 : v;
}

// In 1/256 units, so 240 stands for 0.9375.
const int C1[16] = {0, 240, 460, 392}; // filters 4..15 have no coefficients: 0
const int C2[16] = {0, 0, -208, -220};

// Works in 1/256 of a sample: shift 12 scales the nibble by 2^8, which is the nibble's own value
// in the output. s1 is the newest sample and s2 the one before; both are updated, so calls must
// follow the order of the samples.
int16_t refxa(int f, int shift, int v, int32_t& s1, int32_t& s2, bool stereo) {
    int32_t t = C1[f] * s1 + C2[f] * s2 + v * (1 << (20 - shift));
    int32_t x;
    if (stereo) {
        // Adding 128 rounds to the nearest, and the floor of a double division goes down for
        // negative t too, where integer division would go towards zero.
        x = (int32_t)std::floor((t + 128) / 256.0);
        x = std::clamp(x, -32768, 32767);
    } else {
        // Limits t before scaling (8388608 is 32768 x 256) and rounds down without the 128: t =
        // -384 gives -2 here and -1 in the stereo branch.
        x = t < -8388608 ? -32768 : t >= 8388608 ? 32767 : (int32_t)std::floor(t / 256.0);
    }
    // s2 must take the old s1 before s1 is overwritten.
    s2 = s1;
    s1 = x;
    return (int16_t)x;
}

// A unit is 15 bytes for 28 samples: a byte with the filter (high nibble) and shift (low nibble),
// then 14 data bytes, high nibble first. Sample 29 is the low nibble of the second unit's first
// data byte.
Samples refqvxa(const Bytes& data, int n, int32_t& s1, int32_t& s2) {
    Samples out;
    for (int i = 0; i < n; i++) {
        const uint8_t* u = &data[(i / 28) * 15];
        int m = i % 28;
        int nib = m % 2 == 0 ? u[1 + m / 2] >> 4 : u[1 + m / 2];
        out.push_back(refxa(u[0] >> 4, u[0] & 15, signednibble(nib), s1, s2, false));
    }
    return out;
}

// Filters 0 to 3 are the C1 and C2 values divided by 256 (460 / 256 = 1.796875); filter 4 exists
// only here. The entries left out are zero, so filters 5 to 15 ignore the history.
const float K1[16] = {0.0f, 0.9375f, 1.796875f, 1.53125f, 1.90625f};
const float K2[16] = {0.0f, 0.0f, -0.8125f, -0.859375f, -0.9375f};

// Blocks are 16 bytes for 28 samples: the filter and shift, a flag byte that does not affect the
// samples, then 14 data bytes with the low nibble first.
Samples refvag(const Bytes& data, int n, int32_t& s1, int32_t& s2) {
    Samples out;
    for (int i = 0; i < n; i++) {
        const uint8_t* b = &data[(i / 28) * 16];
        int m = i % 28;
        int nib = m % 2 == 0 ? b[2 + m / 2] : b[2 + m / 2] >> 4;
        int f = b[0] >> 4, shift = b[0] & 15;
        // The coefficients are multiples of 1/64 and the smallest nibble scale is 1/8, so with
        // 16-bit history this sum is exact in a float and the order of the additions cannot change
        // it.
        float t = (float)s1 * K1[f] + (float)s2 * K2[f] + (float)signednibble(nib) * std::ldexp(1.0f, 12 - shift);
        t = std::clamp(t, -32768.0f, 32767.0f);
        s2 = s1;
        // The cast drops the fraction towards zero, so -1.5 becomes -1, where refxa rounds down to
        // -2. The clamp before it keeps the value within 16 bits.
        s1 = (int32_t)t;
        out.push_back((int16_t)s1);
    }
    return out;
}

Bytes randombytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (uint8_t& x : b) x = (uint8_t)rng();
    return b;
}

TEST(SoundAdpcm, QvxaVectors) {
    // Filter 0, shift 12: nibble 7 gives 7 (t = 7 x 2^8), nibble 8 gives -8.
    uint8_t unit[15] = {0x0C, 0x78};
    int32_t s1 = 0, s2 = 0;
    int16_t out[2];
    SONDROI_qvxadecode(2, &s1, &s2, unit, out);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], -8);
    // The history comes back with the newest sample in s1.
    EXPECT_EQ(s1, -8);
    EXPECT_EQ(s2, 7);

    // Rounding of a negative t: with even coefficients t is even, so the
    // case is t = -384 (filter 1, s1 = -2, shift 15, nibble 3): the one-channel
    // decoder shifts (-2), the two-channel one rounds ((-384 + 128) >> 8 = -1).
    uint8_t mono[15] = {0x1F, 0x30};
    // The sum is 240 x -2 + 3 x 2^5 = -480 + 96 = -384, or -1.5 samples, where the two roundings
    // differ.
    s1 = -2, s2 = 0;
    SONDROI_qvxadecode(1, &s1, &s2, mono, out);
    EXPECT_EQ(out[0], -2);
    uint8_t stereo[30] = {0x11, 0xFF, 0x33};
    int32_t l1 = -2, l2 = 0, r1 = -2, r2 = 0;
    int16_t left[1], right[1];
    SONDROI_qvxadecodestereo(1, &l1, &l2, &r1, &r2, stereo, left, right);
    EXPECT_EQ(left[0], -1);
    EXPECT_EQ(right[0], -1);

    // Clamping: the one-channel decoder clamps t, the stereo one the sample.
    uint8_t loud[15] = {0x30, 0x77};
    // Filter 3 with both history values at their extremes and nibble 7 at shift 0 gives t of about
    // 27.4 million, well past the limit of 8388608.
    s1 = 32767, s2 = -32768;
    SONDROI_qvxadecode(1, &s1, &s2, loud, out);
    EXPECT_EQ(out[0], 32767);
}

TEST(SoundAdpcm, DecodersMatchDecodersWrittenFromTheLayouts) {
    std::mt19937 rng(21);
    for (int round = 0; round < 200; round++) {
        int n = 1 + (int)(rng() % 200);
        // Rounds up to whole units: 29 samples need two.
        int units = (n + 27) / 28;
        // Every filter (including those without coefficients) and shift.
        Bytes q = randombytes(rng, (size_t)units * 15);
        // Only the parameter byte is set in a pattern, the data stays random. In round 0 the
        // second unit gets 17 = 0x11, filter 1 and shift 1.
        for (int u = 0; u < units; u++) q[u * 15] = (uint8_t)((round + u * 17) & 0xFF);
        int32_t a1 = (int32_t)(rng() % 65536) - 32768, a2 = (int32_t)(rng() % 65536) - 32768;
        // The reference needs its own copy of the start history, because both decoders overwrite
        // theirs.
        int32_t b1 = a1, b2 = a2;
        Samples got(n);
        SONDROI_qvxadecode(n, &a1, &a2, q.data(), got.data());
        // The call to refqvxa also moves b1 and b2 on, so the history comparisons below must come
        // after it.
        ASSERT_EQ(got, refqvxa(q, n, b1, b2)) << round;
        ASSERT_EQ(a1, b1);
        ASSERT_EQ(a2, b2);

        Bytes v = randombytes(rng, (size_t)units * 16);
        for (int u = 0; u < units; u++) v[u * 16] = (uint8_t)((round * 3 + u * 29) & 0xFF);
        a1 = b1 = (int32_t)(rng() % 65536) - 32768;
        a2 = b2 = (int32_t)(rng() % 65536) - 32768;
        int32_t ls, le;
        // This decoder takes the older history sample first, the reverse of the QV XA one;
        // swapping them would still compile.
        SONDROI_vagdecode(n, &a2, &a1, v.data(), got.data(), &ls, &le);
        ASSERT_EQ(got, refvag(v, n, b1, b2)) << round;

        // CD-XA units decode as the one-channel QV XA formula with the
        // parameter byte first and the low nibble first.
        Bytes cd = randombytes(rng, 16);
        cd[0] = (uint8_t)(round & 0xFF);
        int16_t unit[28];
        a1 = b1 = (int32_t)(rng() % 65536) - 32768;
        a2 = b2 = (int32_t)(rng() % 65536) - 32768;
        SONDROI_cdxadecodeunit(&a2, &a1, cd.data(), unit);
        for (int m = 0; m < 28; m++) {
            int nib = m % 2 == 0 ? cd[2 + m / 2] : cd[2 + m / 2] >> 4;
            // The assertion evaluates its arguments once, so refxa advances the history by exactly
            // one sample per pass.
            ASSERT_EQ(unit[m], refxa(cd[0] >> 4, cd[0] & 15, signednibble(nib), b1, b2, false)) << round << " " << m;
        }

        // Stereo QV XA: 30-byte units, left from the high nibble.
        Bytes st = randombytes(rng, (size_t)units * 30);
        int32_t L1 = 0, L2 = 0, R1 = 0, R2 = 0, rl1 = 0, rl2 = 0, rr1 = 0, rr2 = 0;
        Samples gl(n), gr(n);
        SONDROI_qvxadecodestereo(n, &L1, &L2, &R1, &R2, st.data(), gl.data(), gr.data());
        for (int i = 0; i < n; i++) {
            // Byte 0 holds the two filters and byte 1 the two shifts, left in the high nibble;
            // each of the 28 bytes after them holds one sample per channel.
            const uint8_t* u = &st[(i / 28) * 30];
            uint8_t b = u[2 + i % 28];
            ASSERT_EQ(gl[i], refxa(u[0] >> 4, u[1] >> 4, signednibble(b >> 4), rl1, rl2, true)) << i;
            ASSERT_EQ(gr[i], refxa(u[0] & 15, u[1] & 15, signednibble(b), rr1, rr2, true)) << i;
        }
    }
}

TEST(SoundAdpcm, ALastShortUnitReadsOnlyItsBytes) {
    // Exact-size heap copies: a read past them is an overrun the sanitizer sees.
    struct Case {
        // The sizes are 15 bytes per whole unit, and for a remainder one parameter byte plus a
        // byte per two samples, rounded up: 31 frames take 15 + 1 + 2 = 18.
        int frames;
        size_t bytes;
    } cases[] = {{28, 15}, {29, 17}, {31, 18}, {1, 2}, {56, 30}};
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.bytes, 0x21);
        Samples out(c.frames);
        int32_t s1 = 0, s2 = 0;
        SONDROI_qvxadecode(c.frames, &s1, &s2, data.data(), out.data());
    }
    for (int frames : {1, 5, 28, 29}) {
        // A stereo remainder takes two parameter bytes and one byte per frame, so 29 frames need
        // 30 + 2 + 1 = 33. With no remainder nothing is added.
        size_t bytes = (size_t)(frames / 28) * 30 + (frames % 28 ? 2 + frames % 28 : 0);
        std::vector<uint8_t> data(bytes, 0x12);
        Samples l(frames), r(frames);
        int32_t a = 0, b = 0, c = 0, d = 0;
        SONDROI_qvxadecodestereo(frames, &a, &b, &c, &d, data.data(), l.data(), r.data());
    }
}

TEST(SoundAdpcm, VagLoopFlags) {
    Bytes blocks(5 * 16, 0);
    int32_t s1 = 0, s2 = 0, start, end;
    Samples out(5 * 28);
    SONDROI_vagdecode(5 * 28, &s2, &s1, blocks.data(), out.data(), &start, &end);
    // -1 reports that no block carried a loop flag.
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    blocks[2 * 16 + 1] = 6; // the third block starts the loop
    blocks[3 * 16 + 1] = 3;
    SONDROI_vagdecode(5 * 28, &s2, &s1, blocks.data(), out.data(), &start, &end);
    // The start is the first sample of its block (2 x 28), while the end is one past the last
    // sample of its block (4 x 28).
    EXPECT_EQ(start, 56);
    EXPECT_EQ(end, 112);
    blocks[4 * 16 + 1] = 3; // the last flagged block wins
    SONDROI_vagdecode(5 * 28, &s2, &s1, blocks.data(), out.data(), &start, &end);
    EXPECT_EQ(end, 140);
}

// ---- DVI ----

const int STEPS[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
                       25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
                       88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
                       307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
                       1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
                       3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
                       12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole code. The second half repeats the first because the sign bit does not
// affect the step: small magnitudes shrink it, large ones enlarge it.
const int ADJUST[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// The IMA reference: code and predictor update as the standard gives them.
struct Ima {
    int pred = 0, index = 0;
    int encode(int x) {
        // The difference can reach 65535 when a full-scale signal jumps, so it is limited to 16
        // bits before quantising.
        int step = STEPS[index], diff = std::clamp(x - pred, -32768, 32767), code = 0;
        if (diff < 0) code = 8, diff = -diff;
        // Collects the difference a decoder would rebuild from the code. For x = 100 from a zero
        // state the step is 7: 0 + 7 + 3 + 1 = 11, with code 7 and index 8.
        int vpdiff = step >> 3;
        if (diff >= step) code |= 4, diff -= step, vpdiff += step;
        if (diff >= step / 2) code |= 2, diff -= step / 2, vpdiff += step / 2;
        if (diff >= step / 4) code |= 1, vpdiff += step / 4;
        // The predictor follows the rebuilt value, not x, so encoder and decoder stay in step and
        // quantising errors do not pile up.
        pred = std::clamp(code & 8 ? pred - vpdiff : pred + vpdiff, -32768, 32767);
        index = std::clamp(index + ADJUST[code], 0, 88);
        return code;
    }
};

TEST(SoundAdpcm, DviVectorAndTheImaTables) {
    int32_t state[2] = {0, 0};
    // The state holds the predictor first and the step index second.
    EXPECT_EQ(SONDROI_dviencode(100, state), 7);
    EXPECT_EQ(state[0], 11);
    EXPECT_EQ(state[1], 8);
    int32_t dec[2] = {0, 0};
    EXPECT_EQ(SONDROI_dvidecode(7, dec), 11);
    EXPECT_EQ(dec[1], 8);

    std::mt19937 rng(4);
    std::vector<Samples> signals;
    Samples tone, chirp, noise, steps;
    for (int n = 0; n < 20000; n++) {
        tone.push_back((int16_t)(20000 * std::sin(0.05 * n)));
        chirp.push_back((int16_t)(30000 * std::sin(1e-5 * n * n)));
        noise.push_back((int16_t)((int)(rng() % 65536) - 32768));
        // Jumps across the full range every 500 samples, which drives the clamps of the difference
        // and of the index.
        steps.push_back((int16_t)((n / 500) % 2 ? 32767 : -32768));
    }
    for (const Samples& s : {tone, chirp, noise, steps}) {
        Ima ref;
        int32_t enc[2] = {0, 0}, de[2] = {0, 0};
        double err = 0, sig = 0;
        for (int16_t x : s) {
            int code = SONDROI_dviencode(x, enc);
            ASSERT_EQ(code, ref.encode(x));
            ASSERT_EQ(enc[0], ref.pred);
            ASSERT_EQ(enc[1], ref.index);
            int y = SONDROI_dvidecode(code, de);
            ASSERT_EQ(y, ref.pred);
            err += (double)(y - x) * (y - x);
            sig += (double)x * x;
        }
        if (&s == &tone) {
            EXPECT_GT(10 * std::log10(sig / err), 25.0);
        }
    }
}

// ---- the XA-family encoder ----

double snr(const Samples& in, const Samples& out) {
    // An exact copy leaves err at zero and the ratio infinite, which passes any floor. The
    // products are formed in double, since the square of a 16-bit difference can overflow an int.
    double sig = 0, err = 0;
    for (size_t i = 0; i < in.size(); i++) {
        sig += (double)in[i] * in[i];
        err += (double)(in[i] - out[i]) * (in[i] - out[i]);
    }
    return 10 * std::log10(sig / err);
}

Samples twotone(int n) {
    Samples s(n);
    // The peak stays within 15000, below the level at which the encoder limits its input.
    for (int i = 0; i < n; i++) s[i] = (int16_t)std::lround(12000 * std::sin(0.021 * i) + 3000 * std::sin(0.37 * i));
    return s;
}

TEST(SoundXaEncoder, ZeroAndConstantUnits) {
    SXASTATE st = {};
    int16_t zero[28] = {};
    uint8_t out[16];
    for (int kind : {SONDRO_XA_VAG, SONDRO_XA_CDXA, SONDRO_XA_QVXA}) {
        st = {};
        // The fill makes any byte the encoder leaves unwritten show up in the checks below.
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(SONDROI_xaencodeunit(zero, out, &st, kind, 31), 1);
        EXPECT_EQ(out[0], 0x0C);
        int bytes = kind == SONDRO_XA_QVXA ? 15 : 16;
        // CD-XA repeats the parameter byte, VAG has its flag byte here, and QV XA already has
        // data.
        EXPECT_EQ(out[1], kind == SONDRO_XA_CDXA ? 0x0C : 0);
        for (int i = 2; i < bytes; i++) EXPECT_EQ(out[i], 0) << kind << " " << i;
        if (kind == SONDRO_XA_QVXA) {
            EXPECT_EQ(out[15], 0xEE); // 15 bytes only
        }
    }
    int16_t thousand[28];
    std::fill(thousand, thousand + 28, 1000);
    st = {};
    // With this history filter 2 predicts 1.796875 x 1000 - 0.8125 x 1000 = 984.375 for the first
    // sample, closer than the other filters. The remaining 15.6 fits 7 steps of 4 (shift 10) but
    // not 7 steps of 2 (shift 11).
    st.hist[0] = st.hist[1] = 1000;
    SONDROI_xaencodeunit(thousand, out, &st, SONDRO_XA_VAG, 31);
    EXPECT_EQ(out[0], 0x2A); // filter 2, shift 10
}

TEST(SoundXaEncoder, MaskAndClipping) {
    // A slow sine, where filter 4 predicts best.
    int16_t slow[28];
    SXASTATE st = {};
    // The history continues the sine backwards, newest sample first, so the unit starts without a
    // jump that would spoil the prediction.
    st.hist[0] = (int32_t)(20000 * std::sin(-0.2));
    st.hist[1] = (int32_t)(20000 * std::sin(-0.4));
    for (int i = 0; i < 28; i++) slow[i] = (int16_t)(20000 * std::sin(0.2 * i));
    uint8_t out[16];
    // Encoding changes the state, so each call gets a fresh copy of the same start.
    SXASTATE a = st, b = st;
    // Bit f of the mask permits filter f: 31 allows all five and 15 leaves out filter 4.
    SONDROI_xaencodeunit(slow, out, &a, SONDRO_XA_VAG, 31);
    EXPECT_EQ(out[0] >> 4, 4);
    SONDROI_vagencode(slow, out, 28, &b, 15);
    EXPECT_NE(out[0] >> 4, 4);
    SXASTATE c = st;
    SONDROI_cdxaencode(slow, out, 28, &c, 31); // the CD-XA form drops bit 4
    EXPECT_NE(out[0] >> 4, 4);
    SXASTATE none = st;
    SONDROI_qvxaencode(slow, out, 28, &none, 16); // no filter left: filter 0
    EXPECT_EQ(out[0] >> 4, 0);

    int16_t loud[28];
    std::fill(loud, loud + 28, 32767);
    struct {
        int kind;
        int32_t high, low;
    } cases[] = {{SONDRO_XA_VAG, 30719, -30720}, {SONDRO_XA_CDXA, 30719, -30720}, {SONDRO_XA_QVXA, 30000, -30000}};
    for (auto c : cases) {
        SXASTATE s = {};
        // Refilled for each case, because the previous one left the buffer at -32768.
        std::fill(loud, loud + 28, 32767);
        SONDROI_xaencodeunit(loud, out, &s, c.kind, 31);
        // The history keeps the input after limiting, so a constant unit shows the limit of its
        // kind directly.
        EXPECT_EQ(s.hist[0], c.high);
        std::fill(loud, loud + 28, -32768);
        SONDROI_xaencodeunit(loud, out, &s, c.kind, 31);
        EXPECT_EQ(s.hist[1], c.low);
    }
}

TEST(SoundXaEncoder, BlocksPadTheLastUnitAndCarryTheirState) {
    Samples in = twotone(30);
    for (int kind : {SONDRO_XA_VAG, SONDRO_XA_QVXA}) {
        int bytes = kind == SONDRO_XA_QVXA ? 15 : 16;
        // The four extra bytes are guards that show a write past the second unit.
        Bytes whole(2 * bytes + 4, 0xEE);
        SXASTATE st = {};
        SONDROI_xaencodeblocks(in.data(), whole.data(), 30, &st, kind, 31);
        EXPECT_EQ(whole[2 * bytes], 0xEE); // 32 or 30 bytes written

        Bytes split(2 * bytes);
        SXASTATE s2 = {};
        SONDROI_xaencodeunit(in.data(), split.data(), &s2, kind, 31);
        // The other 26 entries are zero, which is the padding the block encoder must apply itself.
        int16_t last[28] = {in[28], in[29]};
        SONDROI_xaencodeunit(last, split.data() + bytes, &s2, kind, 31);
        EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 2 * bytes), split);
        // Compares the whole record, so the carried error terms must agree as well as the history.
        EXPECT_EQ(std::memcmp(&st, &s2, sizeof st), 0);
    }
    // One call or calls of whole units: the same bytes.
    Samples longer = twotone(28 * 40);
    for (int kind : {SONDRO_XA_VAG, SONDRO_XA_CDXA, SONDRO_XA_QVXA}) {
        int bytes = kind == SONDRO_XA_QVXA ? 15 : 16;
        Bytes one(40 * bytes), pieces(40 * bytes);
        SXASTATE a = {}, b = {};
        SONDROI_xaencodeblocks(longer.data(), one.data(), 28 * 40, &a, kind, 15);
        // Five calls of eight units share state b; only a state carried over completely gives the
        // same bytes as the single call.
        for (int at = 0; at < 40; at += 8)
            SONDROI_xaencodeblocks(longer.data() + at * 28, pieces.data() + at * bytes, 28 * 8, &b, kind, 15);
        EXPECT_EQ(one, pieces) << kind;
    }
}

TEST(SoundXaEncoder, UnitsDecodeBackAt38dB) {
    const int units = 200, n = units * 28;
    Samples in = twotone(n);
    Samples noise(n);
    std::mt19937 rng(8);
    std::normal_distribution<double> g(0.0, 4000.0);
    // Limited to 30000, the lowest input limit among the three kinds, so that clipping in the
    // encoder does not count as coding error.
    for (int i = 0; i < n; i++) noise[i] = (int16_t)std::clamp(in[i] / 2 + g(rng), -30000.0, 30000.0);

    for (int kind : {SONDRO_XA_VAG, SONDRO_XA_CDXA, SONDRO_XA_QVXA}) {
        SCOPED_TRACE(kind);
        // Filter 4 is allowed for VAG alone, as the formula of the other two kinds has no
        // coefficients for it.
        int mask = kind == SONDRO_XA_VAG ? 31 : 15;
        int bytes = kind == SONDRO_XA_QVXA ? 15 : 16;
        for (const Samples* s : {&in, &noise}) {
            Bytes enc((size_t)units * bytes);
            SXASTATE st = {};
            SONDROI_xaencodeblocks(s->data(), enc.data(), n, &st, kind, mask);
            Samples out(n);
            int32_t s1 = 0, s2 = 0;
            if (kind == SONDRO_XA_QVXA) {
                SONDROI_qvxadecode(n, &s1, &s2, enc.data(), out.data());
            } else if (kind == SONDRO_XA_VAG) {
                int32_t ls, le;
                SONDROI_vagdecode(n, &s2, &s1, enc.data(), out.data(), &ls, &le);
            } else {
                // The CD-XA decoder handles one unit per call, and s1 and s2 link the units.
                for (int u = 0; u < units; u++) SONDROI_cdxadecodeunit(&s2, &s1, &enc[u * 16], &out[u * 28]);
            }
            double db = snr(*s, out);
            if (s == &in) EXPECT_GE(db, 38.0); // (the error fed back the wrong way gives 20)
            else EXPECT_GE(db, 17.0); // a noisy mix (the error fed back the wrong way gives 8)
        }
    }
}

// ---- codec state records ----

TEST(SoundCodecState, AllocResetAndFree) {
    // The memory pool must exist before the state records are allocated.
    soundtest::initmem();
    SCODECSTATE* states[4] = {};
    ASSERT_EQ(SONDROI_alloccodecstates(states), 0);
    for (SCODECSTATE* s : states) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->xa.hist[0], 0);
        EXPECT_EQ(s->xa.err[1], 0.0);
        // Starts at -1, the value the VAG decoder gives for no loop, since 0 would be a valid
        // position.
        EXPECT_EQ(s->loopstart, -1);
        EXPECT_EQ(s->loopend, -1);
        EXPECT_EQ(s->streamed, 0);
        EXPECT_EQ(s->txresume, 0);
    }
    states[1]->txresume = 1234;
    states[1]->xa.hist[0] = 5;
    SONDROI_initcodecstate(states[1]);
    EXPECT_EQ(states[1]->txresume, 1234); // the resume position survives a reset
    EXPECT_EQ(states[1]->xa.hist[0], 0);
    SONDROI_freecodecstates(states);
    // Freeing also clears the caller's pointers, which is what makes the second call below
    // harmless.
    for (SCODECSTATE* s : states) EXPECT_EQ(s, nullptr);
    SONDROI_freecodecstates(states); // null ones are skipped
}

} // namespace
