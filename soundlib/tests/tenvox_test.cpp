#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "soundlib/tenvox/tenvox.h"
#include "soundlib/tenvox/txint.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the stream's bits back, least significant first, as a string of
// '0' and '1' in stream order.
std::string bitstring(const uint8_t* data, size_t bits, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < from + bits; i++) s += (data[i / 8] >> (i % 8)) & 1 ? '1' : '0';
    return s;
}

// The field's bits as they appear in the stream (least significant first).
std::string field(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += (v >> i) & 1 ? '1' : '0';
    return s;
}

struct Encoder {
    Bytes out = Bytes(1 << 16);
    std::unique_ptr<STXENCODER> s = std::make_unique<STXENCODER>();
    explicit Encoder(int halfrate = 1) { SONDROI_txencodestart(halfrate, &SONDRO_TXDEFAULTS, out.data(), (int)out.size(), s.get()); }
    size_t bits() const { return (size_t)s->written * 8 + (size_t)s->bits; }
    // The bytes so far with a pending partial byte.
    Bytes bytes() const {
        Bytes b(out.begin(), out.begin() + s->written);
        if (s->bits) b.push_back((uint8_t)s->bitbuf);
        return b;
    }
};

TEST(SoundTenvox, StreamHeaderAndASilentFrame) {
    Encoder e;
    ASSERT_EQ(e.bits(), 15u);
    Bytes b = e.bytes();
    EXPECT_EQ(bitstring(b.data(), 15), "1" + field(8, 4) + field(7, 4) + field(28, 6));

    int16_t silence[SONDRO_TXFRAME] = {};
    ASSERT_EQ(SONDROI_txencodeframe(silence, e.s.get()), 1);
    ASSERT_EQ(SONDROI_txencodeframe(silence, e.s.get()), 1); // silence after silence
    b = e.bytes();
    std::string frame;
    for (int i = 0; i < 4; i++) frame += field(32, 6);
    for (int i = 0; i < 8; i++) frame += field(16, 5);
    for (int sub = 0; sub < 4; sub++)
        frame += field(0, 8) + field(15, 4) + field(0, 6) + "1" + "1" + std::string(54, '0');
    size_t framebits = frame.size();
    EXPECT_EQ(framebits, 64u + 4 * 74);
    ASSERT_EQ(e.bits(), 15 + 2 * framebits);
    EXPECT_EQ(bitstring(b.data(), framebits, 15), frame);
    EXPECT_EQ(bitstring(b.data(), framebits, 15 + framebits), frame);

    // And it decodes to silence.
    auto d = std::make_unique<STXDECODER>();
    ASSERT_EQ(SONDROI_txdecodestart(b.data(), (uint32_t)b.size(), d.get()), 1);
    EXPECT_EQ(d->halfrate, 1);
    EXPECT_EQ(d->threshold, 24);
    EXPECT_FLOAT_EQ(d->gains[0], 64.0f);
    EXPECT_FLOAT_EQ(d->gains[1], 64.0f * 1.068f);
    for (int f = 0; f < 2; f++) {
        ASSERT_EQ(SONDROI_txdecodeframe(d.get(), 0), 1);
        for (float x : d->frame) ASSERT_EQ(x, 0.0f);
    }
}

TEST(SoundTenvox, CodedExcitationCodes) {
    struct Case {
        std::vector<int> values;
        std::string bits;
    } cases[] = {
        {{3, -1}, "11" "1" "0" "1" + std::string("010")}, // -1 after a magnitude of 2 or more
        {{0, -1}, "00" "01"},                              // -1 after a 0
        {{1, 0}, "10" "00"},
        {{2, 1}, "11" "0" "1" + std::string("011")},
        {{9}, "1111111" "0" "11" "0" "1"},                 // magnitude 9 in state 0
        {{2, -9}, "11" "0" "1" + std::string("111111" "0" "11" "0" "0")}, // and in state 1
        {{6}, "11" "1111" "0" "1"},
        {{-7}, "1111111" "0" "0" "0"},
        {std::vector<int>(75, 0), "11111111" + field(63, 6) + "0000000000"}, // 70 as a run, five single zeros
        {std::vector<int>(6, 0), "000000000000"},
        {std::vector<int>(7, 0), "11111111" + field(0, 6)},
    };
    cases[0].values = {3, -1};
    std::vector<int> afterrun(8, 0);
    afterrun.push_back(2);
    for (const Case& c : cases) {
        Encoder e;
        size_t start = e.bits();
        tenvox::putexcitation(e.s.get(), c.values.data(), (int)c.values.size());
        Bytes b = e.bytes();
        EXPECT_EQ(bitstring(b.data(), e.bits() - start, start), c.bits) << c.values.size() << " " << c.values[0];
    }
    // A run code sends the table back to state 0: 2 after a run is 11 0 1.
    Encoder e;
    size_t start = e.bits();
    tenvox::putexcitation(e.s.get(), afterrun.data(), (int)afterrun.size());
    Bytes b = e.bytes();
    EXPECT_EQ(bitstring(b.data(), e.bits() - start, start), "11111111" + field(1, 6) + "1101");
}

// A frame in coded mode with no prediction (every coefficient 0), no pitch
// and the base gain: the decoder's output is 64 x the excitation values.
Bytes plainframe(const std::vector<std::vector<int>>& subframes, int pitchcode = 0, int pitchgain = 0) {
    Encoder e(0); // full rate
    tenvox::putbits(e.s.get(), 0, 6); // k0 index 0: the value 0, coded mode
    for (int i = 1; i < 4; i++) tenvox::putbits(e.s.get(), 32, 6);
    for (int i = 4; i < 12; i++) tenvox::putbits(e.s.get(), 16, 5);
    for (const auto& v : subframes) {
        tenvox::putbits(e.s.get(), (uint32_t)pitchcode, 8);
        tenvox::putbits(e.s.get(), (uint32_t)pitchgain, 4);
        tenvox::putbits(e.s.get(), 0, 6);
        tenvox::putexcitation(e.s.get(), v.data(), (int)v.size());
    }
    SONDROI_txencodeflush(e.s.get());
    return e.bytes();
}

TEST(SoundTenvox, DecoderReadsTheExcitationTheEncoderWrote) {
    std::vector<std::vector<int>> subs(4, std::vector<int>(108, 0));
    for (int j = 0; j < 108; j++) subs[0][j] = (j * 7) % 21 - 10; // every magnitude to 10
    subs[1][3] = 1, subs[1][100] = -1;                              // long runs
    for (int j = 0; j < 108; j++) subs[2][j] = j % 9 == 0 ? 9 : 0;
    subs[3][107] = -25; // a magnitude beyond the encoder's 10
    Bytes b = plainframe(subs);
    auto d = std::make_unique<STXDECODER>();
    ASSERT_EQ(SONDROI_txdecodestart(b.data(), (uint32_t)b.size(), d.get()), 1);
    EXPECT_EQ(d->halfrate, 0);
    ASSERT_EQ(SONDROI_txdecodeframe(d.get(), 0), 1);
    for (int s = 0; s < 4; s++)
        for (int j = 0; j < 108; j++) ASSERT_EQ(d->frame[s * 108 + j], 64.0f * subs[s][j]) << s << " " << j;

    // The biased form: the low 16 bits of the float hold the sample.
    ASSERT_EQ(SONDROI_txdecodestart(b.data(), (uint32_t)b.size(), d.get()), 1);
    ASSERT_EQ(SONDROI_txdecodeframe(d.get(), 1), 1);
    for (int j = 0; j < 108; j++) {
        uint32_t word;
        std::memcpy(&word, &d->frame[j], 4);
        ASSERT_EQ((int16_t)(word & 0xFFFF), 64 * subs[0][j]) << j;
    }
}

TEST(SoundTenvox, AStreamThatEndsInsideAFrameFailsWithoutReadingPastIt) {
    std::vector<std::vector<int>> subs(4, std::vector<int>(108, 3));
    Bytes b = plainframe(subs);
    auto d = std::make_unique<STXDECODER>();
    for (size_t cut : {size_t(0), size_t(1), size_t(2), b.size() / 2, b.size() - 1}) {
        // An exact-size heap copy: a read past it is an overrun the sanitizer sees.
        std::unique_ptr<uint8_t[]> part(new uint8_t[cut ? cut : 1]);
        std::memcpy(part.get(), b.data(), cut);
        int started = SONDROI_txdecodestart(part.get(), (uint32_t)cut, d.get());
        if (cut < 2) {
            EXPECT_EQ(started, 0) << cut;
            continue;
        }
        ASSERT_EQ(started, 1);
        EXPECT_EQ(SONDROI_txdecodeframe(d.get(), 0), 0) << cut;
    }
}

TEST(SoundTenvox, APitchLagBeyondTheHistoryReadsZeros) {
    // Frame 1 leaves a known excitation in the history; frame 2 has the pitch
    // code 255 (lag 363, which the encoder never writes) and full pitch gain.
    std::vector<std::vector<int>> first(4, std::vector<int>(108, 0));
    for (int s = 0; s < 4; s++)
        for (int j = 0; j < 108; j++) first[s][j] = (s * 108 + j) % 7 - 3;
    Bytes a = plainframe(first);
    Bytes b = plainframe(std::vector<std::vector<int>>(4, std::vector<int>(108, 0)), 255, 15);
    // The second frame's bits are read from just past its header.
    auto d = std::make_unique<STXDECODER>();
    ASSERT_EQ(SONDROI_txdecodestart(a.data(), (uint32_t)a.size(), d.get()), 1);
    ASSERT_EQ(SONDROI_txdecodeframe(d.get(), 0), 1);
    std::vector<float> hist(d->hist, d->hist + SONDRO_TXHISTORY);
    STXREADER next = {b.data(), (uint32_t)b.size(), 15, 0}; // past b's header
    d->reader = next;
    ASSERT_EQ(SONDROI_txdecodeframe(d.get(), 0), 1);
    for (int k = 0; k < 39; k++) EXPECT_EQ(d->frame[k], 0.0f) << k; // before the history: 0
    for (int k = 39; k < 108; k++) EXPECT_EQ(d->frame[k], hist[k - 39]) << k;
}

// A voiced sound: a pulse train through two resonances.
std::vector<int16_t> voiced(int n) {
    std::vector<int16_t> out(n);
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    auto coef = [](double f, double r, double& a1, double& a2) {
        a1 = 2 * r * std::cos(2 * M_PI * f);
        a2 = -r * r;
    };
    double a1, a2, b1, b2;
    coef(0.06, 0.97, a1, a2);  // about 700 Hz at 11025 Hz
    coef(0.11, 0.95, b1, b2);  // about 1200 Hz
    for (int i = 0; i < n; i++) {
        double period = 90 + 10 * std::sin(i * 0.0005); // a slowly moving pitch
        double x = std::fmod(i, period) < 1.0 ? 3000.0 : 0.0;
        double y = x + a1 * y1 + a2 * y2;
        y2 = y1, y1 = y;
        double z = y + b1 * z1 + b2 * z2;
        z2 = z1, z1 = z;
        out[i] = (int16_t)std::clamp(z * 0.5, -32768.0, 32767.0);
    }
    return out;
}

TEST(SoundTenvox, RoundTripKeepsAVoicedSound) {
    const int frames = 40, n = frames * SONDRO_TXFRAME;
    std::vector<int16_t> in = voiced(n);
    for (int halfrate : {1, 0}) {
        SCOPED_TRACE(halfrate);
        Encoder e(halfrate);
        for (int f = 0; f < frames; f++) ASSERT_EQ(SONDROI_txencodeframe(&in[f * SONDRO_TXFRAME], e.s.get()), 1);
        ASSERT_EQ(SONDROI_txencodeflush(e.s.get()), 1);
        Bytes b = e.bytes();
        if (halfrate) {
            EXPECT_LT(b.size() * 10, (size_t)n * 2 * 2); // well under a fifth of 16-bit PCM
        }

        auto d = std::make_unique<STXDECODER>();
        ASSERT_EQ(SONDROI_txdecodestart(b.data(), (uint32_t)b.size(), d.get()), 1);
        std::vector<double> out;
        for (int f = 0; f < frames; f++) {
            ASSERT_EQ(SONDROI_txdecodeframe(d.get(), 0), 1);
            for (float x : d->frame) out.push_back(x);
        }
        // Skip the first frame, where the coefficients move from zero.
        double sxx = 0, syy = 0, sxy = 0;
        for (int i = SONDRO_TXFRAME; i < n; i++) {
            sxx += (double)in[i] * in[i];
            syy += out[i] * out[i];
            sxy += in[i] * out[i];
        }
        double level = 10 * std::log10(syy / sxx), corr = sxy / std::sqrt(sxx * syy);
        EXPECT_LT(std::fabs(level), 3.0) << "level " << level;
        EXPECT_GE(corr, 0.7);
        std::printf("tenvox halfrate %d: %zu bytes, level %.2f dB, correlation %.3f\n", halfrate, b.size(), level, corr);

        // The same stream decoded frame by frame from pieces of the buffer,
        // each starting at the byte that holds the frame's first bit.
        auto p = std::make_unique<STXDECODER>();
        ASSERT_EQ(SONDROI_txdecodestart(b.data(), (uint32_t)b.size(), p.get()), 1);
        uint32_t bit = p->reader.bitpos;
        for (int f = 0; f < frames; f++) {
            uint32_t byte = bit / 8;
            Bytes piece(b.begin() + byte, b.end());
            p->reader = {piece.data(), (uint32_t)piece.size(), bit % 8, 0};
            ASSERT_EQ(SONDROI_txdecodeframe(p.get(), 0), 1);
            bit = byte * 8 + p->reader.bitpos;
            for (int i = 0; i < SONDRO_TXFRAME; i++)
                ASSERT_EQ(p->frame[i], (float)out[f * SONDRO_TXFRAME + i]) << f << " " << i;
        }
    }
}

TEST(SoundTenvox, Rounding) {
    EXPECT_EQ(SONDROI_txround(2.5), 3);
    EXPECT_EQ(SONDROI_txround(-2.5), -3);
    EXPECT_EQ(SONDROI_txround(2.49), 2);
    EXPECT_EQ(SONDROI_txround(-0.4), 0);
}

} // namespace
