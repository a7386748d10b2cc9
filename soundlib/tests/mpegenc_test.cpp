// The layer 1/2 encoder: frame sizes and headers, the refusals, scale
// factors and their transmission patterns, and streams decoded by
// libmpg123 and by our decoder against the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "soundlib/error/error.h"
#include "soundlib/io/io.h"
#include "soundlib/mpeg/mpeg.h"
#include "soundlib/mpegenc/mpegenc.h"

#ifdef HOCKEY_HAVE_MPG123
#include "soundlib/tests/mpg123_reference.h"
#endif
#ifdef HOCKEY_HAVE_TWOLAME
#include <twolame.h>
#endif

namespace mpegenc_test {

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kPi = 3.14159265358979323846;

// Two tones per channel (other ones on the right) at 0.7 of full scale.
std::vector<int16_t> twotones(int rate, int count, int channel) {
    std::vector<int16_t> s(count);
    double f1 = channel ? 550.0 : 440.0, f2 = channel ? 5200.0 : 3000.0;
    for (int i = 0; i < count; i++)
        s[i] = (int16_t)std::lrint(11000.0 * std::sin(2 * kPi * f1 * i / rate) +
                                   11000.0 * std::sin(2 * kPi * f2 * i / rate));
    return s;
}

// Encodes whole channels frame by frame, from a reset encoder.
Bytes encodeall(int layer, int rate, int bitrate, const std::vector<std::vector<int16_t>>& ch,
                std::vector<int>* sizes = nullptr) {
    SONDROI_mpegencodereset();
    Bytes out;
    const int count = (int)ch[0].size();
    uint8_t frame[SONDRO_MPEGMAXFRAME];
    for (int pos = 0; pos < count;) {
        const int16_t* p[2] = {ch[0].data() + pos, ch[ch.size() - 1].data() + pos};
        int bytes = 0;
        int n = SONDROI_mpegencodeframe(layer, count - pos, (int)ch.size(), rate, bitrate, p, frame, &bytes);
        if (n <= 0) return {};
        out.insert(out.end(), frame, frame + bytes);
        if (sizes) sizes->push_back(bytes);
        pos += n;
    }
    return out;
}

uint32_t header(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Our decoder's interleaved output.
std::vector<int16_t> ourdecode(const Bytes& data) {
    std::vector<int16_t> out;
    CMpegMemoryDecoder dec;
    if (dec.Open(data.data(), (int)data.size()) != 0) return out;
    std::vector<int16_t> buf(1 << 16);
    for (;;) {
        int n = dec.Decode(buf.data(), (int)(buf.size() * 2));
        out.insert(out.end(), buf.begin(), buf.begin() + n / 2);
        if (n < (int)(buf.size() * 2)) break;
    }
    return out;
}

// The signal-to-noise ratio in dB of the decoded channel against the
// input, at the delay (0..1200) that fits best, over the input's middle.
double snr(const std::vector<int16_t>& in, const std::vector<double>& dec, int channels, int channel,
           int* delayout = nullptr) {
    const int n = (int)in.size();
    const int from = n / 8, to = n - n / 8;
    double best = -1e9;
    for (int d = 0; d <= 1200; d++) {
        if ((size_t)(to + d) * channels > dec.size()) break;
        double sig = 0, err = 0;
        for (int i = from; i < to; i++) {
            double e = dec[(size_t)(i + d) * channels + channel] - in[i];
            sig += (double)in[i] * in[i];
            err += e * e;
        }
        double r = 10 * std::log10(sig / std::max(err, 1e-9));
        if (r > best) {
            best = r;
            if (delayout) *delayout = d;
        }
    }
    return best;
}

#ifdef HOCKEY_HAVE_MPG123
std::vector<double> reference(const Bytes& data, int* channels = nullptr, long* rate = nullptr,
                              int* errors = nullptr) {
    return soundtest::mpg123_reference(data, channels, rate, errors);
}
#endif

TEST(MpegEncoder, FrameSizesAndPadding) {
    struct Case {
        int layer, rate, bitrate, bytes, padding;
    } cases[] = {
        {2, 44100, 128000, 418, 1}, // 417.96 slots
        {2, 48000, 128000, 384, 0},
        {1, 32000, 384000, 576, 0}, // 144 slots of 4 bytes
        {2, 44100, 96000, 313, 0},  // 313.47: below a half
        {1, 44100, 32000, 36, 1},   // 8.71 slots
        {2, 22050, 8000, 52, 0},    // 52.24
        {2, 16000, 160000, 1440, 0},
        {2, 32000, 384000, 1728, 0},
    };
    for (const Case& c : cases) {
        int pad = -1;
        EXPECT_EQ(SONDROI_mpegframebytes(c.layer, c.rate, c.bitrate, &pad), c.bytes) << c.rate << " " << c.bitrate;
        EXPECT_EQ(pad, c.padding) << c.rate << " " << c.bitrate;
        // The encoded frame has that size, the padding bit, and a header our
        // header reader takes with the same length.
        std::vector<int16_t> s = twotones(c.rate, 1152, 0);
        const int16_t* p[2] = {s.data(), s.data()};
        uint8_t frame[SONDRO_MPEGMAXFRAME];
        int bytes = 0;
        SONDROI_mpegencodereset();
        ASSERT_EQ(SONDROI_mpegencodeframe(c.layer, 1152, 1, c.rate, c.bitrate, p, frame, &bytes),
                  c.layer == 1 ? 384 : 1152);
        EXPECT_EQ(bytes, c.bytes);
        SMPEGHEADER h;
        EXPECT_EQ(SONDROI_mpegheader(header(frame), &h) + 4, c.bytes);
        EXPECT_EQ(h.padding, c.padding);
    }
}

TEST(MpegEncoder, HeaderFields) {
    struct Case {
        int layer, rate, bitrate, channels;
        uint32_t word; // the header with padding 0
    } cases[] = {
        {2, 44100, 192000, 2, 0xFFFDA000}, // MPEG-1, layer 2, no CRC, index 10, 44.1 kHz, stereo
        {1, 48000, 384000, 2, 0xFFFFC400},
        {2, 32000, 64000, 1, 0xFFFD48C0}, // single channel
        {2, 24000, 160000, 1, 0xFFF5E4C0}, // MPEG-2, rate index 1
        {1, 16000, 256000, 2, 0xFFF7E800},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> s = twotones(c.rate, 1152, 0);
        const int16_t* p[2] = {s.data(), s.data()};
        uint8_t frame[SONDRO_MPEGMAXFRAME];
        int bytes = 0;
        ASSERT_GT(SONDROI_mpegencodeframe(c.layer, 1152, c.channels, c.rate, c.bitrate, p, frame, &bytes), 0);
        EXPECT_EQ(header(frame) & ~0x200u, c.word) << std::hex << header(frame);
    }
}

TEST(MpegEncoder, RefusesWhatNoFrameCanHold) {
    std::vector<int16_t> s(1152);
    const int16_t* p[2] = {s.data(), s.data()};
    uint8_t frame[SONDRO_MPEGMAXFRAME];
    struct Case {
        int layer, channels, rate, bitrate;
        const char* message;
    } cases[] = {
        {2, 2, 44100, 130000, "Invalid bitrate for MPEG type."},
        {2, 2, 11025, 128000, "Invalid sample rate for MPEG."},
        {2, 1, 44100, 8000, "Invalid bitrate for MPEG type."},  // a lower-rate bit rate at 44.1 kHz
        {1, 2, 22050, 384000, "Invalid bitrate for MPEG type."}, // an MPEG-1 one at 22.05 kHz
        {3, 2, 44100, 128000, "Invalid bitrate for MPEG type."},
        {1, 2, 48000, 32000, "Invalid bitrate for MPEG type."}, // 256 bits: less than the allocation fields
        {2, 3, 44100, 128000, "Invalid sample rate for MPEG."},
    };
    for (const Case& c : cases) {
        int bytes = -7;
        frame[0] = 0xAA;
        EXPECT_EQ(SONDROI_mpegencodeframe(c.layer, 1152, c.channels, c.rate, c.bitrate, p, frame, &bytes), -1);
        EXPECT_STREQ(SONDRO_geterror(), c.message);
        EXPECT_EQ(bytes, -7);
        EXPECT_EQ(frame[0], 0xAA);
    }
    // At 32 kbit/s a layer 1 frame holds a single channel's fields.
    int bytes = 0;
    EXPECT_EQ(SONDROI_mpegencodeframe(1, 384, 1, 48000, 32000, p, frame, &bytes), 384);
    EXPECT_EQ(bytes, 32);
}

TEST(MpegEncoder, ScaleFactorsAndTransmissionPatterns) {
    EXPECT_EQ(SONDROI_mpegscalefactor(2.0), 0);
    EXPECT_EQ(SONDROI_mpegscalefactor(2.5), 0);
    EXPECT_EQ(SONDROI_mpegscalefactor(1.0), 3);
    EXPECT_EQ(SONDROI_mpegscalefactor(1.0001), 2);
    EXPECT_EQ(SONDROI_mpegscalefactor(0.0), 62);
    EXPECT_EQ(SONDROI_mpegscalefactor(std::pow(2.0, 1.0 - 62 / 3.0)), 62);
    EXPECT_EQ(SONDROI_mpegscalefactor(std::pow(2.0, 1.0 - 61 / 3.0)), 61);

    // A few rows of the standard's patterns.
    struct Case {
        int in[3], scfsi, out[3];
    } cases[] = {
        {{10, 20, 30}, 0, {10, 20, 30}}, // far apart: all three
        {{10, 10, 10}, 2, {10, 10, 10}},
        {{10, 11, 12}, 2, {10, 10, 10}}, // falling slowly: the first
        {{12, 11, 20}, 2, {11, 11, 11}}, // the middle one is the largest
        {{10, 12, 11}, 2, {10, 10, 10}}, // the largest of the three
        {{12, 12, 11}, 2, {11, 11, 11}},
        {{10, 20, 21}, 3, {10, 20, 20}},
        {{10, 20, 19}, 3, {10, 19, 19}},
        {{11, 12, 30}, 1, {11, 11, 30}},
    };
    for (const Case& c : cases) {
        int s[3] = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(SONDROI_mpegscfsi(s), c.scfsi) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_EQ(std::vector<int>(s, s + 3), std::vector<int>(c.out, c.out + 3));
    }
    // Every pattern keeps each part's scale factor at least as large as its
    // own (a smaller one would clip), and sends what its selection says.
    for (int a = 0; a < 63; a += 2)
        for (int b = 0; b < 63; b += 3)
            for (int c = 0; c < 63; c++) {
                int s[3] = {a, b, c};
                int sel = SONDROI_mpegscfsi(s);
                ASSERT_TRUE(s[0] <= a && s[1] <= b && s[2] <= c) << a << " " << b << " " << c;
                if (sel == 1) {
                    ASSERT_EQ(s[0], s[1]);
                } else if (sel == 2) {
                    ASSERT_TRUE(s[0] == s[1] && s[1] == s[2]);
                } else if (sel == 3) {
                    ASSERT_EQ(s[1], s[2]);
                }
            }
}

// The encoder's layer 2 table choice equals the decoders': a frame of each
// MPEG-1 rate, bit rate and channel count reads back in our decoder with
// the input's tones.
TEST(MpegEncoder, Layer2TableChoiceMatchesTheDecoder) {
    const int rates[3] = {44100, 48000, 32000};
    const int bitrates[14] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    for (int r = 0; r < 3; r++)
        for (int ch = 1; ch <= 2; ch++)
            for (int b = 0; b < 14; b++) {
                std::vector<std::vector<int16_t>> in(ch);
                for (int c = 0; c < ch; c++) in[c] = twotones(rates[r], 1152 * 6, c);
                Bytes s = encodeall(2, rates[r], bitrates[b] * 1000, in);
                ASSERT_FALSE(s.empty());
                std::vector<int16_t> dec = ourdecode(s);
                ASSERT_EQ(dec.size(), in[0].size() * ch);
                std::vector<double> d(dec.begin(), dec.end());
                // Up to 48 kbit/s per channel the tables end at 6 kHz or
                // below, so the right channel's 5.2 kHz tone is coarse.
                const int pc = bitrates[b] / ch;
                for (int c = 0; c < ch; c++)
                    EXPECT_GT(snr(in[c], d, ch, c), pc >= 56 ? 25.0 : pc >= 32 ? 6.0 : 1.0)
                        << rates[r] << " " << ch << " " << bitrates[b] << " " << MpegLayer2Choice(r, ch, b + 1);
            }
}

#ifdef HOCKEY_HAVE_MPG123
// Every rate, bit rate and channel count of both layers gives frames that
// libmpg123 decodes without an error, as our decoder does.
TEST(MpegEncoder, EveryRateBitRateAndModeDecodes) {
    const int rates[6] = {44100, 48000, 32000, 22050, 24000, 16000};
    const int kbits[2][2][14] = {
        {{32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}},
        {{32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    for (int layer = 1; layer <= 2; layer++)
        for (int r = 0; r < 6; r++)
            for (int ch = 1; ch <= 2; ch++)
                for (int b = 0; b < 14; b++) {
                    const int bitrate = kbits[r / 3][layer - 1][b] * 1000;
                    std::vector<std::vector<int16_t>> in(ch);
                    for (int c = 0; c < ch; c++) in[c] = twotones(rates[r], layer == 1 ? 384 * 4 : 1152 * 3, c);
                    Bytes s = encodeall(layer, rates[r], bitrate, in);
                    if (layer == 1 && ch == 2 && rates[r] == 48000 && bitrate == 32000) {
                        EXPECT_TRUE(s.empty());
                        continue;
                    }
                    ASSERT_FALSE(s.empty()) << layer << " " << rates[r] << " " << bitrate << " " << ch;
                    int channels = 0, errors = 0;
                    long rate = 0;
                    std::vector<double> ref = reference(s, &channels, &rate, &errors);
                    std::vector<int16_t> ours = ourdecode(s);
                    EXPECT_EQ(errors, 0) << layer << " " << rates[r] << " " << bitrate << " " << ch;
                    ASSERT_EQ(ref.size(), in[0].size() * ch) << layer << " " << rates[r] << " " << bitrate << " " << ch;
                    ASSERT_EQ(ours.size(), ref.size());
                    double worst = 0;
                    for (size_t i = 0; i < ours.size(); i++) worst = std::max(worst, std::fabs(ours[i] - ref[i]));
                    EXPECT_LE(worst, 2.0) << layer << " " << rates[r] << " " << bitrate << " " << ch;
                }
}

// 3 seconds of a two-tone mix through libmpg123 and our decoder.
TEST(MpegEncoder, StreamsDecodeToTheInput) {
    // At the lower rates the layer 2 table quantises sub-bands 11 and up
    // with 9 levels at most: the right channel's 5.2 kHz tone lies there.
    struct Case {
        int layer, rate, bitrate, channels;
        double floor[2]; // dB per channel
    } cases[] = {
        {2, 44100, 192000, 2, {60, 55}}, {1, 48000, 384000, 2, {70, 70}}, {2, 48000, 384000, 2, {70, 70}},
        {2, 32000, 64000, 1, {55, 0}},   {1, 44100, 192000, 1, {75, 0}},  {2, 22050, 64000, 1, {40, 0}},
        {2, 24000, 160000, 2, {40, 18}}, {1, 16000, 128000, 2, {60, 55}}, {2, 16000, 8000, 1, {12, 0}},
    };
    for (const Case& c : cases) {
        const int count = c.rate * 3;
        std::vector<std::vector<int16_t>> in;
        for (int ch = 0; ch < c.channels; ch++) in.push_back(twotones(c.rate, count, ch));
        std::vector<int> sizes;
        Bytes s = encodeall(c.layer, c.rate, c.bitrate, in, &sizes);
        ASSERT_FALSE(s.empty());
        const int per = c.layer == 1 ? 384 : 1152;
        ASSERT_EQ((int)sizes.size(), (count + per - 1) / per);
        int channels = 0, errors = 0;
        long rate = 0;
        std::vector<double> ref = reference(s, &channels, &rate, &errors);
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(rate, c.rate);
        ASSERT_EQ(ref.size(), sizes.size() * per * c.channels);
        std::vector<int16_t> ours = ourdecode(s);
        ASSERT_EQ(ours.size(), ref.size());
        double worst = 0;
        for (size_t i = 0; i < ours.size(); i++) worst = std::max(worst, std::fabs(ours[i] - ref[i]));
        EXPECT_LE(worst, 2.0);
        for (int ch = 0; ch < c.channels; ch++) {
            int delay = -1;
            double r = snr(in[ch], ref, c.channels, ch, &delay);
            EXPECT_GE(r, c.floor[ch]) << c.layer << " " << c.rate << " " << c.bitrate << " ch " << ch;
            // The filterbanks' delay, and layer 1's carry.
            if (ch == 0) {
                EXPECT_EQ(delay, c.layer == 1 ? 481 + 64 : 481);
            }
        }
    }
}

#ifdef HOCKEY_HAVE_TWOLAME
// Beside libtwolame (its model 2) at the same layer 2 settings, both decoded
// by libmpg123: a sweep with noise beside it, and noise alone. Within 2 dB
// of its signal-to-noise ratio or better (ours is far ahead on tones).
TEST(MpegEncoder, AtLeastAsCloseAsTwolame) {
    struct Case {
        int rate, kbits, channels;
    } cases[] = {{44100, 192, 2}, {48000, 128, 1}, {32000, 64, 1}};
    for (const Case& c : cases)
        for (int kind = 0; kind < 2; kind++) {
            const int count = c.rate * 2;
            std::vector<std::vector<int16_t>> in(c.channels, std::vector<int16_t>(count));
            std::mt19937 rng(7);
            std::normal_distribution<double> g(0, 1);
            double phase = 0;
            for (int i = 0; i < count; i++) {
                phase += 2 * kPi * (100.0 + 4000.0 * i / count) / c.rate;
                for (int ch = 0; ch < c.channels; ch++)
                    in[ch][i] = (int16_t)std::lrint(kind ? 4000 * g(rng) : 12000 * std::sin(phase * (1 + 0.3 * ch)) + 1000 * g(rng));
            }
            Bytes ours = encodeall(2, c.rate, c.kbits * 1000, in);
            twolame_options* o = twolame_init();
            twolame_set_num_channels(o, c.channels);
            twolame_set_in_samplerate(o, c.rate);
            twolame_set_out_samplerate(o, c.rate);
            twolame_set_bitrate(o, c.kbits);
            twolame_set_mode(o, c.channels == 2 ? TWOLAME_STEREO : TWOLAME_MONO);
            twolame_set_psymodel(o, 2);
            twolame_set_verbosity(o, 0);
            ASSERT_EQ(twolame_init_params(o), 0);
            Bytes peer((size_t)count * 2);
            int n = twolame_encode_buffer(o, in[0].data(), in[c.channels - 1].data(), count, peer.data(), (int)peer.size());
            n += twolame_encode_flush(o, peer.data() + n, (int)peer.size() - n);
            twolame_close(&o);
            peer.resize((size_t)std::max(n, 0));
            int channels = 0, errors = 0;
            long rate = 0;
            std::vector<double> a = reference(ours, &channels, &rate, &errors), b = reference(peer, &channels, &rate, &errors);
            // Padding every frame whose fraction is a half or more makes
            // ours a little longer at 44.1 kHz.
            EXPECT_LE(std::fabs((double)ours.size() - (double)peer.size()), 0.01 * peer.size());
            for (int ch = 0; ch < c.channels; ch++)
                EXPECT_GE(snr(in[ch], a, c.channels, ch), snr(in[ch], b, c.channels, ch) - 2.0)
                    << c.rate << " " << c.kbits << " " << kind << " ch " << ch;
        }
}
#endif

// Full-scale noise and a full-scale square wave: every bit the allocation
// hands out fits its frame, and nothing clips in the scale factors.
TEST(MpegEncoder, FullScaleInputFitsItsFrames) {
    std::mt19937 rng(11);
    std::vector<std::vector<int16_t>> noise(2, std::vector<int16_t>(1152 * 8)), square = noise;
    for (int ch = 0; ch < 2; ch++)
        for (size_t i = 0; i < noise[ch].size(); i++) {
            noise[ch][i] = (int16_t)(rng() & 1 ? 32767 : -32768);
            square[ch][i] = (int16_t)((i / (50 + 30 * ch)) & 1 ? 32767 : -32768);
        }
    struct Case {
        int layer, rate, bitrate;
    } cases[] = {{1, 44100, 32000}, {1, 48000, 448000}, {2, 32000, 32000}, {2, 48000, 384000}, {2, 16000, 8000}};
    for (const Case& c : cases)
        for (const auto* in : {&noise, &square}) {
            Bytes s = encodeall(c.layer, c.rate, c.bitrate, *in);
            ASSERT_FALSE(s.empty());
            int channels = 0, errors = 0;
            long rate = 0;
            std::vector<double> ref = reference(s, &channels, &rate, &errors);
            EXPECT_EQ(errors, 0) << c.layer << " " << c.rate << " " << c.bitrate;
            EXPECT_EQ(ref.size(), noise[0].size() * 2) << c.layer << " " << c.rate << " " << c.bitrate;
            // Sub-bands above 16 kHz lie under the threshold in quiet and
            // get no bits: white noise loses about a third of its energy.
            if (c.bitrate >= 384000) {
                EXPECT_GT(snr((*in)[0], ref, 2, 0), in == &noise ? 4.0 : 15.0) << c.layer << " " << c.rate;
            }
        }
}

TEST(MpegEncoder, SilenceDecodesToZeros) {
    std::vector<std::vector<int16_t>> in(2, std::vector<int16_t>(1152 * 4));
    for (int layer = 1; layer <= 2; layer++) {
        Bytes s = encodeall(layer, 44100, layer == 1 ? 256000 : 128000, in);
        int channels = 0, errors = 0;
        long rate = 0;
        std::vector<double> ref = reference(s, &channels, &rate, &errors);
        EXPECT_EQ(errors, 0);
        ASSERT_EQ(ref.size(), in[0].size() * 2);
        for (double v : ref) ASSERT_EQ(v, 0.0);
    }
}
#endif

// The last call of a sound: what is missing of the frame is silence.
TEST(MpegEncoder, ShortInputIsFollowedBySilence) {
    std::vector<int16_t> s = twotones(44100, 100, 0), padded(1152, 0);
    std::copy(s.begin(), s.end(), padded.begin());
    const int16_t* p[2] = {s.data(), s.data()};
    const int16_t* q[2] = {padded.data(), padded.data()};
    uint8_t a[SONDRO_MPEGMAXFRAME], b[SONDRO_MPEGMAXFRAME];
    int na = 0, nb = 0;
    for (int layer = 1; layer <= 2; layer++) {
        SONDROI_mpegencodereset();
        EXPECT_EQ(SONDROI_mpegencodeframe(layer, 100, 1, 44100, 192000, p, a, &na), layer == 1 ? 384 : 1152);
        SONDROI_mpegencodereset();
        EXPECT_EQ(SONDROI_mpegencodeframe(layer, 1152, 1, 44100, 192000, q, b, &nb), layer == 1 ? 384 : 1152);
        ASSERT_EQ(na, nb);
        EXPECT_EQ(std::memcmp(a, b, (size_t)na), 0);
    }
    // One sample, then none: whole frames that decoders take.
    Bytes stream;
    SONDROI_mpegencodereset();
    for (int frames : {1, 0}) {
        EXPECT_EQ(SONDROI_mpegencodeframe(2, frames, 1, 44100, 192000, p, a, &na), 1152);
        EXPECT_EQ(ourdecode(Bytes(a, a + na)).size(), 1152u);
        stream.insert(stream.end(), a, a + na);
    }
#ifdef HOCKEY_HAVE_MPG123
    int channels = 0, errors = 0;
    long rate = 0;
    EXPECT_EQ(reference(stream, &channels, &rate, &errors).size(), 2304u);
    EXPECT_EQ(errors, 0);
#endif
}

// The histories carry from frame to frame until the reset.
TEST(MpegEncoder, ResetStartsASoundAfresh) {
    std::vector<std::vector<int16_t>> in{twotones(48000, 1152 * 3, 0)};
    Bytes first = encodeall(1, 48000, 192000, in);
    Bytes again = encodeall(1, 48000, 192000, in);
    EXPECT_EQ(first, again);
    // Without the reset the next sound starts with the last one's tail.
    uint8_t frame[SONDRO_MPEGMAXFRAME];
    int bytes = 0;
    const int16_t* p[2] = {in[0].data(), in[0].data()};
    ASSERT_EQ(SONDROI_mpegencodeframe(1, 384, 1, 48000, 192000, p, frame, &bytes), 384);
    EXPECT_NE(std::memcmp(frame, first.data(), (size_t)bytes), 0);
}

TEST(MpegEncoder, PsychoacousticModelFindsTheTone) {
    // A 1 kHz tone at 48 kHz lies in sub-band 1 (750..1500 Hz): its ratio is
    // far above those of the empty sub-bands.
    for (int n : {512, 1024}) {
        std::vector<float> block(n);
        for (int i = 0; i < n; i++) block[i] = 0.5f * (float)std::sin(2 * kPi * 1000.0 * i / 48000);
        double smr[32];
        SONDROI_mpegpsycho(block.data(), n, 48000, smr, nullptr);
        for (int sb = 3; sb < 32; sb++) EXPECT_GT(smr[1], smr[sb] + 20.0) << sb;
        EXPECT_GT(smr[1], 10.0);
        std::vector<float> quiet(n, 0.0f);
        SONDROI_mpegpsycho(quiet.data(), n, 48000, smr, nullptr);
        for (int sb = 0; sb < 32; sb++) EXPECT_LT(smr[sb], -100.0);
    }
}

} // namespace

}  // namespace mpegenc_test
