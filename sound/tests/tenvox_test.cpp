// The Tenvox decoder on vectors from the data builder's bit writer.
#include "vesk_fixture.h"

#include "sound/vesk/mixer.h"
#include "sound/vesk/tenvox.h"
#include "tools/mkdata/lib/sound.h"

#include <cmath>

namespace {

using mkdata::TenvoxFrame;
using mkdata::TenvoxWriter;

// A frame of zero coefficients and no pitch: its output is its excitation.
TenvoxFrame plain_frame(int k1, int quiet, int grid = 0) {
    TenvoxFrame f;
    f.k[0] = k1;
    for (int s = 0; s < 4; ++s) {
        f.sub[size_t(s)].gain = 0; // gain base
        f.sub[size_t(s)].quiet = quiet;
        f.sub[size_t(s)].grid = grid;
        std::vector<int> v(54, 0);
        v[0] = 3;
        v[1] = -1;
        v[5] = 12; // an escape
        v[6] = -6;
        v[40] = 2;
        f.sub[size_t(s)].values = v;
    }
    return f;
}

std::vector<float> decode(const mkdata::Bytes& b, int frames) {
    TenvoxDecoder d;
    TENVOX_init(&d, b.data(), b.data() + b.size(), 0);
    std::vector<float> out(size_t(432 * frames));
    for (int i = 0; i < frames; ++i) TENVOX_frame(&d, out.data() + 432 * i);
    return out;
}

TEST(Tenvox, ZeroCoefficientsGiveTheExcitationAtTheFixedGain) {
    TenvoxWriter w;
    w.header(1, 0, 1, 0); // t = 32, gain base 16
    w.frame(plain_frame(0, 1), 32); // k1 index 0 < 32: multipulse
    auto out = decode(w.bytes(), 1);
    for (int s = 0; s < 4; ++s) {
        const float* o = out.data() + 108 * s;
        EXPECT_FLOAT_EQ(o[0], 3 * 16.0f);
        EXPECT_FLOAT_EQ(o[2], -1 * 16.0f);
        EXPECT_FLOAT_EQ(o[10], 12 * 16.0f);
        EXPECT_FLOAT_EQ(o[12], -6 * 16.0f);
        EXPECT_FLOAT_EQ(o[80], 2 * 16.0f);
        EXPECT_FLOAT_EQ(o[1], 0.0f); // quiet: the other grid stays 0
        EXPECT_FLOAT_EQ(o[4], 0.0f);
    }
}

TEST(Tenvox, TheTernaryCodeAndTheInterpolatedGrid) {
    TenvoxWriter w;
    w.header(1, 0, 1, 0);
    TenvoxFrame f = plain_frame(40, 0, 1); // index 40 >= t: the +-2 code
    for (auto& s : f.sub) {
        s.values.assign(54, 0);
        s.values[10] = 2;
        s.values[11] = -2;
    }
    w.frame(f, 32);
    auto out = decode(w.bytes(), 1);
    // k1 = table[40] is not 0: compare against the excitation through the
    // same lattice by decoding the first samples only up to the coded ones.
    TenvoxWriter z;
    z.header(1, 0, 1, 0);
    for (auto& s : f.sub) s.quiet = 1;
    f.k[0] = 32;
    z.frame(f, 32);
    auto q = decode(z.bytes(), 1);
    // Quiet, zero coefficients: coded values at grid 1 at full gain.
    EXPECT_FLOAT_EQ(q[21], 2 * 16.0f);
    EXPECT_FLOAT_EQ(q[23], -2 * 16.0f);
    EXPECT_FLOAT_EQ(q[22], 0.0f);
    TenvoxWriter h;
    h.header(1, 0, 1, 0);
    for (auto& s : f.sub) s.quiet = 0;
    h.frame(f, 32);
    auto i = decode(h.bytes(), 1);
    // Not quiet: half gain, and the other grid interpolated from its neighbours.
    EXPECT_FLOAT_EQ(i[21], 16.0f);
    EXPECT_FLOAT_EQ(i[23], -16.0f);
    EXPECT_NEAR(i[22], 0.59738594f * (16.0f - 16.0f), 1e-4);
    EXPECT_NEAR(i[20], 8.0f * (0.59738594f * 2 - 0.11459156f * -2), 1e-3); // G / 2 = 8
    (void)out;
}

class TenvoxStream : public vesktest::Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(start(), 0);
    }
};

TEST_F(TenvoxStream, AChunkStartingWithZeroContinuesTheFrames) {
    TenvoxWriter w;
    w.header(1, 0, 1, 0);
    w.frame(plain_frame(0, 1), 32);
    auto first = w.bytes();
    TenvoxWriter c; // the next frame on its own, continuing
    c.frame(plain_frame(0, 1), 32);
    auto second = c.bytes();
    // Chunk data: a non-zero byte then the header's bit stream; then a 0 byte.
    std::vector<uint8_t> c1{1}, c2{0};
    c1.insert(c1.end(), first.begin(), first.end());
    c2.insert(c2.end(), second.begin(), second.end());
    std::vector<uint8_t> block(VESK_platformstreamsize(4));
    int ps = VESK_openplatformstream(nullptr, nullptr, nullptr, block.data(), block.size());
    const uint8_t* d1[4] = {c1.data()};
    const uint8_t* d2[4] = {c2.data()};
    VESK_submitchunk(ps, 432, d1, c1.data(), 0, c1.data() + c1.size());
    VESK_submitchunk(ps, 432, d2, c2.data(), 0, c2.data() + c2.size());
    VeskStage* s = VESK_makesource(4, 2, nullptr, 0, -1, -1, ps, 0, nullptr);
    static float scratch[VESK_WORKFLOATS], out[VESK_WORKFLOATS];
    std::vector<float> got;
    while (got.size() < 864) {
        int r = s->render(s, 200, scratch, out, 0);
        ASSERT_GT(r, 0);
        got.insert(got.end(), out, out + r);
    }
    EXPECT_FLOAT_EQ(got[0], 48.0f);
    EXPECT_FLOAT_EQ(got[432], 48.0f); // the same gain table carried on
    EXPECT_FLOAT_EQ(got[432 + 10], 12 * 16.0f);
    EXPECT_EQ(s->render(s, 100, scratch, out, 0), 0);
    VESK_stagefree(s);
    VESK_closeplatformstream(ps);
}

TEST(Tenvox, ReadingStopsAtTheEndOfTheData) {
    TenvoxWriter w;
    w.header(1, 0, 1, 0);
    TenvoxFrame f = plain_frame(0, 1);
    for (auto& s : f.sub) s.lag = 255; // reaches before the history: zeros
    for (auto& s : f.sub) s.pitchgain = 15;
    w.frame(f, 32);
    auto b = w.bytes();
    b.resize(b.size() / 2); // cut in the middle of the frame
    auto out = decode(b, 3);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

} // namespace
