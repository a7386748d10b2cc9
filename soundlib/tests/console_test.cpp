// The predictor design and the GameCube and N64 ADPCM encoders: the
// numerical routines, the design's edge cases, the vectors of the encoders
// and round trips through decoders written here from the frame formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "soundlib/console/console.h"
#include "soundlib/error/error.h"

namespace console_test {

namespace {

typedef double Row[SONDRO_LPCMAXORDER + 1];

TEST(SoundLpc, LuSolvesAndRefusesSingularSystems) {
    // A 3 x 3 system with the solution (1, -2, 3).
    SLPCMATRIX m = {};
    const double a[3][3] = {{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m[i + 1][j + 1] = a[i][j];
    double b[4] = {0, 2 * 1 + 1 * -2 + -1 * 3, -3 * 1 + -1 * -2 + 2 * 3, -2 * 1 + 1 * -2 + 2 * 3};
    int pivots[4];
    ASSERT_EQ(SONDROI_ludecompose(m, 3, pivots), 0);
    SONDROI_lusolve(m, 3, pivots, b);
    EXPECT_NEAR(b[1], 1, 1e-12);
    EXPECT_NEAR(b[2], -2, 1e-12);
    EXPECT_NEAR(b[3], 3, 1e-12);

    SLPCMATRIX zero = {};
    zero[1][1] = 1;
    EXPECT_EQ(SONDROI_ludecompose(zero, 2, pivots), 1); // row 2 all zero
    SLPCMATRIX same = {};
    same[1][1] = same[1][2] = same[2][1] = same[2][2] = 4e6;
    EXPECT_EQ(SONDROI_ludecompose(same, 2, pivots), 1); // a zero (or tiny) pivot
    SLPCMATRIX near = {};
    near[1][1] = 1;
    near[1][2] = 1;
    near[2][1] = 1;
    near[2][2] = 1 + 1e-12;
    EXPECT_EQ(SONDROI_ludecompose(near, 2, pivots), 1); // diagonal ratio below 1e-10
}

TEST(SoundLpc, RecursionsAgree) {
    const Row a = {1, -1.2, 0.5};
    Row r, k, back, a2, copy;
    SONDROI_autocorrfrompredictor(a, 2, r);
    EXPECT_EQ(r[0], 1);
    double e;
    EXPECT_EQ(SONDROI_levinson(r, 2, k, a2, &e), 0);
    EXPECT_NEAR(a2[1], -1.2, 1e-12);
    EXPECT_NEAR(a2[2], 0.5, 1e-12);
    std::memcpy(copy, a, sizeof copy);
    EXPECT_EQ(SONDROI_reflectionfrompredictor(copy, k, 2), 0);
    EXPECT_NEAR(k[2], 0.5, 1e-12);
    SONDROI_predictorfromreflection(k, back, 2);
    EXPECT_NEAR(back[1], -1.2, 1e-12);
    EXPECT_NEAR(back[2], 0.5, 1e-12);
    // The distance of a model to itself is its residual energy, the least
    // over candidates.
    const Row other = {1, -1.1, 0.5};
    EXPECT_LT(SONDROI_predictordistance(a, a, 2), SONDROI_predictordistance(other, a, 2));
    EXPECT_NEAR(SONDROI_predictordistance(a, a, 2), e, 1e-12);
}

TEST(SoundLpc, DesignEdgeCases) {
    double table[8][SONDRO_LPCMAXORDER + 1];
    auto unit = [&](int p) { return table[p][0] == 1 && table[p][1] == 0 && table[p][2] == 0; };
    // Silent: no frame has energy above 10, every predictor is (1, 0, 0).
    std::vector<int16_t> quiet(1000, 0);
    for (size_t i = 0; i < quiet.size(); i += 7) quiet[i] = 1;
    EXPECT_EQ(SONDROI_designpredictors(quiet.data(), (int)quiet.size(), SONDRO_LPC_GCBLOCKS, 14, 2, 3, 10, 2, 0.01,
                                       table),
              0);
    for (int p = 0; p < 8; p++) EXPECT_TRUE(unit(p)) << p;

    // A constant frame after the same constant is singular and skipped; the
    // first frame (after zeros) is not. One frame predictor: the first entry
    // becomes it, the others' groups are empty and give (1, 0, 0).
    std::vector<int16_t> flat(48, 100);
    ASSERT_EQ(
        SONDROI_designpredictors(flat.data(), 48, SONDRO_LPC_N64FRAMES, 16, 2, 2, 10, 2, 0.01, table), 1);
    EXPECT_FALSE(unit(0));
    for (int p = 1; p < 4; p++) EXPECT_TRUE(unit(p)) << p;

    // A growing oscillation x[n] = -1.5 x[n - 2]: its least-squares
    // predictor has a reflection coefficient beyond 1, which is limited to
    // 0.9999999999 before the predictor is kept.
    std::vector<int16_t> grow(32, 0);
    double v = 1000;
    for (int i = 0; i < 16; i += 2, v *= -1.5) grow[i] = (int16_t)v;
    ASSERT_EQ(SONDROI_designpredictors(grow.data(), 32, SONDRO_LPC_N64FRAMES, 16, 2, 2, 10, 2, 0.01, table), 1);
    EXPECT_NEAR(table[0][2], 0.9999999999, 1e-6);
    EXPECT_NEAR(table[0][1], 0.0, 1e-3);
    Row k, a;
    const Row edge = {1, -1, 1};
    SONDROI_levinson(edge, 1, k, a, nullptr);
    EXPECT_EQ(k[1], 1.0); // exactly 1 from the recursion: the design limits it

    // Two equal table predictors: the frame joins the lower-numbered one.
    Row pair[2] = {{1, -0.5, 0.1}, {1, -0.5, 0.1}};
    const Row frame[1] = {{1, -0.9, 0.2}};
    SONDROI_refinepredictors(pair, 2, 2, frame, 1, 1);
    EXPECT_NEAR(pair[0][1], -0.9, 1e-9);
    EXPECT_EQ(pair[1][1], 0);
}

// GameCube decoding as the frame format defines it.
std::vector<int16_t> gcdecode(const std::vector<uint8_t>& frames, const int16_t* coef, size_t count) {
    std::vector<int16_t> out;
    int y1 = 0, y2 = 0;
    for (size_t f = 0; f * 8 < frames.size() && out.size() < count; f++) {
        const uint8_t* b = &frames[f * 8];
        int p = b[0] >> 4, scale = b[0] & 15;
        for (int n = 0; n < 14; n++) {
            int nib = (n & 1) ? b[1 + n / 2] & 15 : b[1 + n / 2] >> 4;
            if (nib >= 8) nib -= 16;
            int v = (nib * (1 << scale) * 2048 + coef[2 * p] * y1 + coef[2 * p + 1] * y2 + 1024) >> 11;
            v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
            out.push_back((int16_t)v);
            y2 = y1;
            y1 = v;
        }
    }
    out.resize(count);
    return out;
}

// N64 decoding: row k of the expanded table weighs the two history samples
// and the quantised errors before sample k of a half frame.
std::vector<int16_t> n64decode(const std::vector<uint8_t>& frames, const int32_t* table, size_t count) {
    std::vector<int16_t> out;
    int32_t h0 = 0, h1 = 0;
    for (size_t f = 0; f * 9 < frames.size() && out.size() < count; f++) {
        const uint8_t* b = &frames[f * 9];
        int scale = b[0] >> 4, p = b[0] & 15;
        for (int half = 0; half < 2; half++) {
            int32_t v[10] = {h0, h1};
            int32_t y[8];
            for (int i = 0; i < 8; i++) {
                int n = 8 * half + i;
                int nib = (n & 1) ? b[1 + n / 2] & 15 : b[1 + n / 2] >> 4;
                if (nib >= 8) nib -= 16;
                const int32_t* row = table + 80 * p + 10 * i;
                int64_t s = 0;
                for (int j = 0; j < i + 2; j++) s += (int64_t)row[j] * v[j];
                int32_t pred = (int32_t)(s >= 0 ? s / 2048 : -((-s + 2047) / 2048));
                v[2 + i] = nib * (1 << scale);
                y[i] = pred + v[2 + i];
                out.push_back((int16_t)(y[i] < -32768 ? -32768 : y[i] > 32767 ? 32767 : y[i]));
            }
            h0 = y[6];
            h1 = y[7];
        }
    }
    out.resize(count);
    return out;
}

double snr(const std::vector<int16_t>& ref, const std::vector<int16_t>& got) {
    double s = 0, e = 0;
    for (size_t i = 0; i < ref.size(); i++) {
        s += (double)ref[i] * ref[i];
        e += (double)(ref[i] - got[i]) * (ref[i] - got[i]);
    }
    return 10 * std::log10(s / (e > 0 ? e : 1e-9));
}

struct Signal {
    const char* name;
    std::vector<int16_t> samples;
    double gcfloor, n64floor; // dB
};

std::vector<Signal> signals() {
    const int n = 22050;
    std::vector<Signal> out;
    std::vector<int16_t> tones(n), voiced(n), noise(n);
    std::mt19937 rng(7);
    std::normal_distribution<double> g(0, 3000);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; i++) {
        tones[i] = (int16_t)(8000 * std::sin(2 * M_PI * 440 * i / 22050.0) + 5000 * std::sin(2 * M_PI * 1230 * i / 22050.0));
        // A pulse train at 120 Hz through a resonance near 700 Hz.
        double pulse = (i % 184) == 0 ? 20000.0 : 0.0;
        double y = pulse + 1.8 * std::cos(2 * M_PI * 700 / 22050.0) * 0.97 * s1 - 0.97 * 0.97 * s2;
        s2 = s1;
        s1 = y;
        voiced[i] = (int16_t)std::max(-32768.0, std::min(32767.0, y * 0.2));
        noise[i] = (int16_t)std::max(-32768.0, std::min(32767.0, g(rng)));
    }
    out.push_back({"tones", tones, 28, 40}); // measured 31.5 and 46.7 dB
    out.push_back({"voiced", voiced, 20, 28}); // 23.3 and 31.4
    out.push_back({"noise", noise, 18, 16}); // 22.0 and 19.6
    return out;
}

TEST(SoundGcAdpcm, VectorsOfTheFrameEncoder) {
    EXPECT_EQ(SONDROI_gcfixed(-0.000244140625), 1);
    EXPECT_EQ(SONDROI_gcfixed(0.000244140625), -1);
    EXPECT_EQ(SONDROI_gcfixed(-20.0), 32767);
    EXPECT_EQ(SONDROI_gcfixed(20.0), -32768);
    int16_t coef[16] = {1000, -500, 2000, -1000, 3000, -1500, 0, 0, 100, 100, -200, 50, 4000, -2000, 10, 10};
    int16_t zeros[16] = {};
    uint8_t frame[8];
    std::memset(frame, 0xAA, sizeof frame);
    EXPECT_EQ(SONDROI_gcencodeframe(zeros, frame, coef), 0);
    for (uint8_t b : frame) EXPECT_EQ(b, 0);
    // A peak residual of 1000 with no prediction: scale search from 6 ends
    // at the smallest scale that holds the peak.
    int16_t none[16] = {};
    int16_t peak[16] = {0, 0, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(SONDROI_gcencodeframe(peak, frame, none) & 15, 7);
}

TEST(SoundGcAdpcm, RoundTripsThroughTheFrameFormat) {
    for (const Signal& s : signals()) {
        int16_t coef[16];
        SONDROI_gccoefficients(s.samples.data(), (int)s.samples.size(), coef);
        std::vector<int16_t> in(2, 0);
        in.insert(in.end(), s.samples.begin(), s.samples.end());
        in.resize(2 + (s.samples.size() + 13) / 14 * 14, 0);
        std::vector<int16_t> keep = in;
        std::vector<uint8_t> frames;
        for (size_t at = 0; at + 16 <= in.size(); at += 14) {
            uint8_t f[8];
            SONDROI_gcencodeframe(&in[at], f, coef);
            frames.insert(frames.end(), f, f + 8);
        }
        EXPECT_EQ(in, keep);
        double db = snr(s.samples, gcdecode(frames, coef, s.samples.size()));
        EXPECT_GE(db, s.gcfloor) << s.name;
    }
}

TEST(SoundN64Adpcm, VectorsOfTheEncoder) {
    EXPECT_EQ(SONDROI_n64innerproduct(1, std::vector<int32_t>{-1}.data(), std::vector<int32_t>{1}.data()), -1);
    EXPECT_EQ(SONDROI_n64innerproduct(1, std::vector<int32_t>{-2049}.data(), std::vector<int32_t>{1}.data()), -2);
    EXPECT_EQ(SONDROI_n64innerproduct(1, std::vector<int32_t>{2047}.data(), std::vector<int32_t>{1}.data()), 0);

    Row preds[4] = {{1, -1.9, 0.95}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    int16_t book[64];
    EXPECT_EQ(SONDROI_n64codebooktable(preds, book), 0);
    EXPECT_EQ(book[0], -1946); // row 0, column 0
    EXPECT_EQ(book[8], 3891);  // row 0, column 1
    EXPECT_EQ(book[1], -3697);
    EXPECT_EQ(book[9], 5448);
    int32_t* table = SONDROI_n64expandcodebook(book);
    ASSERT_NE(table, nullptr);
    const int32_t row0[10] = {-1946, 3891, 2048, 0, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < 10; j++) EXPECT_EQ(table[j], row0[j]) << j;
    EXPECT_EQ(table[10 + 2], 3891); // row 1, column 2: row 0's column 1
    EXPECT_EQ(table[10 + 3], 2048); // row 1, column 3: row 0's column 2

    // Weights past 16 bits are limited and counted.
    Row wild[4] = {{1, -40, 30}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    EXPECT_GT(SONDROI_n64codebooktable(wild, book), 0);
    EXPECT_EQ(book[1], -32768); // row 1, column 0: -(-40) x -30, far below 16 bits

    int32_t state[16] = {};
    uint8_t out[9];
    int16_t samples[17] = {};
    EXPECT_EQ(sencoden64(samples, out, 17, state, table), -1);
    EXPECT_STREQ(SONDRO_geterror(), "sencoden64 - MAXFRAMES > 16.\n");
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(sencoden64(samples, out, 16, state, table), 0);
    for (uint8_t b : out) EXPECT_EQ(b, 0);

    // Five samples encode as those five and eleven zeros.
    int16_t five[5] = {300, -200, 1000, 40, -7};
    int16_t sixteen[16] = {300, -200, 1000, 40, -7};
    int32_t s1[16] = {}, s2[16] = {};
    uint8_t a[9], b[9];
    ASSERT_EQ(sencoden64(five, a, 5, s1, table), 0);
    ASSERT_EQ(sencoden64(sixteen, b, 16, s2, table), 0);
    EXPECT_EQ(std::memcmp(a, b, 9), 0);
    EXPECT_EQ(five[2], 1000);
    SONDROI_n64freecodebook(table);
}

TEST(SoundN64Adpcm, RoundTripsThroughTheFrameFormat) {
    for (const Signal& s : signals()) {
        int16_t book[64];
        int32_t* table = nullptr;
        SONDROI_n64codebook(s.samples.data(), (int)s.samples.size(), &table, book);
        ASSERT_NE(table, nullptr);
        int32_t state[16] = {};
        std::vector<uint8_t> frames;
        for (size_t at = 0; at < s.samples.size(); at += 16) {
            uint8_t f[9];
            int n = (int)std::min<size_t>(16, s.samples.size() - at);
            ASSERT_EQ(sencoden64(&s.samples[at], f, n, state, table), 0);
            frames.insert(frames.end(), f, f + 9);
        }
        double db = snr(s.samples, n64decode(frames, table, s.samples.size()));
        EXPECT_GE(db, s.n64floor) << s.name;
        SONDROI_n64freecodebook(table);
    }
}

} // namespace

}  // namespace console_test
