// The MPEG audio decoder against libmpg123 on streams made at test time by
// sox, twolame and lame, and on layer-1 frames built here; the header rules,
// the decode loop and the edge cases of opening and ending.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "soundlib/mpeg/mpeg.h"
#include "soundlib/tests/fileformat.h"
#include "soundlib/tests/fixture.h"

#ifdef HOCKEY_HAVE_MPG123
#include "soundlib/tests/mpg123_reference.h"
#endif

namespace {

using soundtest::Bytes;

using soundtest::have;
using soundtest::run;

// A sweep with a 7 Hz square wave mixed in (its edges make the layer-3
// encoder switch to short blocks), at 40% of full scale so nothing clips.
std::string signal(int rate, int channels, double seconds) {
    // Per process: test programs run side by side under ctest.
    std::string path = soundtest::scratch("sig_" + std::to_string(getpid()) + "_" + std::to_string(rate) + "_" + std::to_string(channels) + "_" +
                                          std::to_string((int)(seconds * 10)) + ".wav");
    char cmd[512];
    std::snprintf(cmd, sizeof cmd,
                  "sox -D -n -r %d -c %d -b 16 '%s' synth %.1f sine 100-9000 synth %.1f square mix 7 vol 0.4", rate,
                  channels, path.c_str(), seconds, seconds);
    // The empty string reports that sox failed; encode() turns it into an empty stream.
    return run(cmd) ? path : std::string();
}

// Encodes the signal with a tool ("twolame" or "lame") and its options;
// empty when the tool fails.
Bytes encode(const char* tool, const std::string& options, int rate, int channels, double seconds = 2.0) {
    std::string in = signal(rate, channels, seconds);
    if (in.empty()) return {};
    std::string out = soundtest::scratch(std::string("enc_") + std::to_string(getpid()) + "_" + tool + ".bin");
    // The name holds just the process and the tool, so later calls reuse it. Removing the old file
    // keeps an earlier stream from passing for this one's output.
    std::remove(out.c_str());
    if (!run(std::string(tool) + " " + options + " '" + in + "' '" + out + "'")) return {};
    return soundtest::getfile(out);
}

// Decodes a stream with a fresh decoder under the path and rate switches in force at the call. A
// count below the request marks the end, so the last call may add a partial buffer or nothing. A
// refused Open gives an empty vector, which callers notice by size. The chunk is in bytes and must
// be even, as the buffer holds chunk / 2 samples.
std::vector<int16_t> decodeall(const Bytes& data, int chunk = 1 << 20) {
    CMpegMemoryDecoder dec;
    std::vector<int16_t> out;
    if (dec.Open(data.data(), (int)data.size()) != 0) return out;
    std::vector<int16_t> buf(chunk / 2);
    for (;;) {
        int n = dec.Decode(buf.data(), chunk);
        out.insert(out.end(), buf.begin(), buf.begin() + n / 2);
        if (n < chunk) break;
    }
    return out;
}

// Selects the decoding path for one scope: 0 is the floating path, 1 the fixed one. The member
// initializer reads the global before the constructor body overwrites it, and the destructor puts
// it back even when a failed ASSERT leaves the test early.
struct PathScope {
    int saved = gMpegUseMmx;
    explicit PathScope(int mmx) { gMpegUseMmx = mmx; }
    ~PathScope() { gMpegUseMmx = saved; }
};

#ifdef HOCKEY_HAVE_MPG123
std::vector<double> reference(const Bytes& data, int* channels = nullptr, long* rate = nullptr,
                              int* errors = nullptr) {
    return soundtest::mpg123_reference(data, channels, rate, errors);
}

struct Diff {
    double rms = 0, maxabs = 0;
    double ideal = 0; // the RMS of the reference rounded to 16 bits
};
// Measures over the length both have in common, so a missing tail would go unnoticed; the tests
// assert equal sizes first. Empty input gives zeros instead of a division by zero.
Diff compare(const std::vector<int16_t>& ours, const std::vector<double>& ref) {
    Diff d;
    size_t n = std::min(ours.size(), ref.size());
    double sum = 0, ideal = 0;
    for (size_t i = 0; i < n; i++) {
        // Our output is 16-bit and clips; the reference's floats do not.
        double r = ref[i] > 32767 ? 32767 : ref[i] < -32768 ? -32768 : ref[i];
        // Here e is our error and q the error that plain rounding would make. For a reference of
        // 100.3 and our 101, e is 0.7 and q is -0.3.
        double e = ours[i] - r, q = std::nearbyint(r) - r;
        sum += e * e;
        ideal += q * q;
        d.maxabs = std::max(d.maxabs, std::fabs(e));
    }
    d.rms = n ? std::sqrt(sum / n) : 0;
    d.ideal = n ? std::sqrt(ideal / n) : 0;
    return d;
}

// The full-accuracy limits of the compliance test in 16-bit units: RMS of
// 2^-15/sqrt(12) of full scale, no sample off by more than 2^-14; the
// limited-accuracy RMS is 2^-11/sqrt(12). The full-accuracy RMS is exactly
// what rounding to 16 bits gives for evenly spread errors, so a 16-bit
// output meets it only up to the spread of the signal's own rounding
// errors: the floating path must be within 1/sqrt(12) or within a hair of
// the reference rounded to 16 bits, whichever is larger.
const double kFullRms = 1.0 / std::sqrt(12.0), kFullMax = 2.0, kLimitedRms = 16.0 / std::sqrt(12.0);

struct Case {
    const char* tool;
    const char* options;
    int rate, channels, layer, samples; // samples per frame
};

class MpegReference : public soundtest::SoundTest, public ::testing::WithParamInterface<Case> {};

// Encodes one stream, checks what the decoder reports about it, then decodes it on both paths and
// holds each against libmpg123's floating output. The sizes must agree exactly; the values get a
// tolerance that depends on the path.
TEST_P(MpegReference, BothPathsMatchLibmpg123) {
    const Case& c = GetParam();
    if (!have("sox") || !have(c.tool)) GTEST_SKIP() << c.tool << " or sox missing";
    Bytes data = encode(c.tool, c.options, c.rate, c.channels);
    ASSERT_FALSE(data.empty());
    int refch = 0;
    std::vector<double> ref = reference(data, &refch);
    ASSERT_FALSE(ref.empty());
    CMpegMemoryDecoder probe;
    ASSERT_EQ(probe.Open(data.data(), (int)data.size()), 0);
    EXPECT_EQ(probe.Layer(), c.layer);
    EXPECT_EQ(probe.SampleRate(), c.rate);
    // Frame sizes are in bytes of 16-bit output: 1152 samples in two channels are 4608 bytes, 576
    // in one channel 1152.
    EXPECT_EQ(probe.FrameBytes(), c.samples * probe.Channels() * 2);
    for (int mmx = 0; mmx < 2; mmx++) {
        PathScope path(mmx);
        std::vector<int16_t> ours = decodeall(data);
        ASSERT_EQ(ours.size(), ref.size()) << "path " << mmx;
        EXPECT_EQ(ours.size() % (c.samples * probe.Channels()), 0u);
        if (MpegDetectWide()) {
            // The 256-bit forms keep the 128-bit forms' sums.
            gMpegUseWide = 0;
            std::vector<int16_t> narrow = decodeall(data);
            // The switch is global, so it goes back to 1 before the next path is decoded.
            gMpegUseWide = 1;
            EXPECT_TRUE(narrow == ours) << "path " << mmx << ": 128-bit and 256-bit vectors differ";
        }
        Diff d = compare(ours, ref);
        // The fixed path gets the wider RMS limit, 16 / sqrt(12) or about 4.62, and no limit on
        // single samples. The floating path gets about 0.289, or slightly more than the
        // reference's own rounding error where that is larger.
        if (mmx) {
            EXPECT_LE(d.rms, kLimitedRms) << "fixed path";
        } else {
            EXPECT_LE(d.rms, std::max(kFullRms, d.ideal + 0.005)) << "floating path";
            EXPECT_LE(d.maxabs, kFullMax) << "floating path";
        }
        std::printf("[ %s %s %d ] path %d: rms %.4f (rounded reference %.4f) max %.2f over %zu values\n", c.tool,
                    c.options, c.rate, mmx, d.rms, d.ideal, d.maxabs, ours.size());
    }
}

// The last number depends on layer and rate: layer 2 keeps 1152 samples at the lower rates, while
// layer 3 halves to 576 there. The -t option keeps lame from writing its info tag frame, and -p
// adds CRC words.
INSTANTIATE_TEST_SUITE_P(
    Streams, MpegReference,
    ::testing::Values(Case{"twolame", "-m s -b 192", 44100, 2, 2, 1152}, Case{"twolame", "-m j -b 128", 48000, 2, 2, 1152},
                      Case{"twolame", "-m d -b 192 -p", 32000, 2, 2, 1152},
                      Case{"twolame", "-m m -b 96", 44100, 1, 2, 1152},
                      Case{"twolame", "-m m -b 48", 44100, 1, 2, 1152},
                      Case{"twolame", "-m s -b 96 -p", 22050, 2, 2, 1152},
                      Case{"twolame", "-m j -b 64", 24000, 2, 2, 1152},
                      Case{"twolame", "-m m -b 32", 16000, 1, 2, 1152},
                      Case{"lame", "-t -m j -b 128", 44100, 2, 3, 1152},
                      Case{"lame", "-t -m s -b 160", 48000, 2, 3, 1152},
                      Case{"lame", "-t -m f -b 96", 32000, 2, 3, 1152},
                      Case{"lame", "-t -m m -b 64", 44100, 1, 3, 1152},
                      Case{"lame", "-t -m j -b 64 -p", 22050, 2, 3, 576},
                      Case{"lame", "-t -m s -b 48 --resample 24", 24000, 2, 3, 576},
                      Case{"lame", "-t -m m -b 32", 16000, 1, 3, 576}));

// A 16-bit stereo WAVE of loud low tones: lame codes their lines with the
// largest escape values (table 31's 13 extra bits, magnitudes up to 8206).
Bytes loudtones(double seconds) {
    const int rate = 44100, frames = (int)(rate * seconds);
    // Appends the low n bytes of v, lowest first, as WAVE fields need; be() and BitWriter go the
    // other way.
    auto le = [](Bytes& b, uint32_t v, int n) {
        for (int i = 0; i < n; i++) b.push_back((uint8_t)(v >> (8 * i)));
    };
    Bytes w = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own eight bytes but counts 36 more header bytes before the
    // samples. At 1.5 seconds there are 66150 frames, so the data takes 264600 bytes and this
    // field is 264636.
    le(w, 36 + frames * 4, 4);
    for (char c : std::string("WAVEfmt ")) w.push_back((uint8_t)c);
    le(w, 16, 4), le(w, 1, 2), le(w, 2, 2), le(w, rate, 4), le(w, rate * 4, 4), le(w, 4, 2), le(w, 16, 2);
    for (char c : std::string("data")) w.push_back((uint8_t)c);
    le(w, frames * 4, 4);
    for (int i = 0; i < frames; i++) {
        double t = (double)i / rate;
        // Peaks of 32000 and 31000 stay inside 16 bits, so the conversion cannot overflow.
        le(w, (uint16_t)(int16_t)std::lrint(32000 * std::sin(2 * M_PI * 55 * t)), 2);
        le(w, (uint16_t)(int16_t)std::lrint(31000 * std::sin(2 * M_PI * 97 * t)), 2);
    }
    return w;
}

class SoundMpegEscapes : public soundtest::SoundTest {};

TEST_F(SoundMpegEscapes, Layer3ValuesUpTo8206DecodeWithinTheIsoLimits) {
    if (!have("lame")) GTEST_SKIP() << "lame missing";
    std::string wav = soundtest::scratch("loud_" + std::to_string(getpid()) + ".wav");
    soundtest::putfile(wav, loudtones(1.5));
    // Both rates write to the same mp3 name; the second encoding replaces the first after that has
    // been read and checked.
    for (int kbit : {128, 320}) {
        std::string mp3 = soundtest::scratch("loud_" + std::to_string(getpid()) + ".mp3");
        ASSERT_TRUE(run("lame -t -m s -b " + std::to_string(kbit) + " '" + wav + "' '" + mp3 + "'"));
        Bytes data = soundtest::getfile(mp3);
        std::vector<double> ref = reference(data);
        for (int mmx = 0; mmx < 2; mmx++) {
            PathScope path(mmx);
            std::vector<int16_t> ours = decodeall(data);
            ASSERT_EQ(ours.size(), ref.size()) << kbit;
            Diff d = compare(ours, ref);
            std::printf("[ lame %d kbit/s escapes ] path %d: rms %.4f (rounded reference %.4f) max %.2f\n", kbit, mmx,
                        d.rms, d.ideal, d.maxabs);
            if (mmx) {
                EXPECT_LE(d.rms, kLimitedRms) << kbit;
            } else {
                EXPECT_LE(d.rms, std::max(kFullRms, d.ideal + 0.005)) << kbit;
                // Stricter than kFullMax: on these loud tones no sample may be off by more than
                // one step of the 16-bit output.
                EXPECT_LE(d.maxabs, 1.0) << kbit;
            }
        }
    }
}
#endif

} // namespace

namespace {

// Most-significant-first bit writer for hand-built frames.
struct BitWriter {
    Bytes bytes;
    int bits = 0;
    // Writes the low n bits of value. A zero byte is appended whenever the count reaches a byte
    // boundary, so just the one bits need setting and an unfinished byte is already padded with
    // zeros. put(5, 3) gives A0, and put(1, 2) after it makes that A8.
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= (uint8_t)(0x80 >> (bits % 8));
            bits++;
        }
    }
};

// Packs the fields below twelve sync bits. The layer is stored inverted, so layer 1 becomes 3 and
// layer 3 becomes 1, and a nonzero protect means that no CRC word follows. headerword(1, 3, 1, 9,
// 0, 0, 0, 0) gives FFFB9000. Arguments are not masked: one that is too large spills into its
// neighbour.
uint32_t headerword(int id, int layer, int protect, int index, int rate, int padding, int mode, int modeext) {
    return 0xFFFu << 20 | (uint32_t)id << 19 | (uint32_t)(4 - layer) << 17 | (uint32_t)(protect ? 1 : 0) << 16 |
           (uint32_t)index << 12 | (uint32_t)rate << 10 | (uint32_t)padding << 9 | (uint32_t)mode << 6 |
           (uint32_t)modeext << 4;
}

// Layer-1 frames at 32 kHz and 448 kbit/s (672 bytes) with random
// allocations, scale factors and codes. minsf keeps the scale factors small
// enough that nothing clips (0 allows the loudest).
Bytes layer1frames(int frames, int mode, int modeext, bool crc, unsigned seed, int minsf = 18, bool silent = false) {
    // One generator serves the whole stream, and the CRC option draws nothing from it. Equal seeds
    // therefore give equal allocations, scale factors and codes with and without a CRC word.
    std::mt19937 rng(seed);
    Bytes out;
    const int nch = mode == 3 ? 1 : 2;
    // In joint stereo the sub-bands from bound up share one allocation and one set of codes
    // between the channels, though each channel keeps its own scale factor. The extension values 0
    // to 3 put the bound at 4, 8, 12 and 16; other modes share nothing.
    const int bound = mode == 1 ? 4 * (modeext + 1) : 32;
    for (int f = 0; f < frames; f++) {
        BitWriter w;
        w.put(headerword(1, 1, crc ? 0 : 1, 14, 2, 0, mode, modeext), 32);
        if (crc) w.put(0xBEEF, 16); // never checked
        // Header and CRC space come off the 672 bytes, leaving 5328 bits. Reserving the CRC space
        // in both cases makes the shrinking below take the same course in both.
        const int budget = (672 - 4 - 2) * 8; // room for a CRC word either way
        int alloc[2][32] = {}, scf[2][32] = {};
        // Draw allocations, then shrink them until the frame holds them.
        for (int sb = 0; sb < 32; sb++)
            for (int ch = 0; ch < nch; ch++) alloc[ch][sb] = silent ? 0 : (int)(rng() % 15);
        for (int sb = bound; sb < 32; sb++) alloc[1][sb] = alloc[0][sb];
        // Counts the bits after the header and CRC. A nonzero allocation costs 6 bits of scale
        // factor and twelve codes: for 3 that is 6 + 12 * 4 = 54. In a shared sub-band the second
        // channel adds just its scale factor.
        auto cost = [&] {
            int bits = 0;
            for (int sb = 0; sb < 32; sb++) {
                bits += sb < bound ? 4 * nch : 4;
                for (int ch = 0; ch < nch; ch++)
                    if (alloc[ch][sb]) bits += 6 + (sb < bound || ch == 0 ? 12 * (alloc[ch][sb] + 1) : 0);
            }
            return bits;
        };
        // Lowers randomly picked allocations one step at a time. The loop can end because even two
        // channels with nothing allocated need just 256 bits.
        while (cost() > budget) {
            int sb = (int)(rng() % 32), ch = (int)(rng() % nch);
            if (alloc[ch][sb]) alloc[ch][sb]--;
            // Keeps the shared sub-bands equal. A step taken on channel 1 is undone here, so these
            // shrink through channel 0 alone.
            if (sb >= bound) alloc[1][sb] = alloc[0][sb];
        }
        for (int sb = 0; sb < 32; sb++) {
            if (sb < bound)
                for (int ch = 0; ch < nch; ch++) w.put(alloc[ch][sb], 4);
            else
                w.put(alloc[0][sb], 4);
        }
        // The order is fixed by the format: all allocations, then the scale factors of sub-bands
        // that have one, then twelve rounds of codes. The reader works out each field's place from
        // the allocations, so one misplaced field would shift the rest.
        for (int sb = 0; sb < 32; sb++)
            for (int ch = 0; ch < nch; ch++)
                if (alloc[ch][sb]) {
                    // Gives minsf to 62, leaving out the invalid index 63. A larger index means a
                    // smaller factor, which is why raising minsf makes the signal quieter.
                    scf[ch][sb] = minsf + (int)(rng() % (63 - minsf));
                    w.put(scf[ch][sb], 6);
                }
        for (int slot = 0; slot < 12; slot++)
            for (int sb = 0; sb < 32; sb++)
                for (int ch = 0; ch < (sb < bound ? nch : 1); ch++) {
                    int a = alloc[ch][sb];
                    // For a = 1 the remainder is taken by 3, giving codes 0 to 2 in two bits.
                    if (a) w.put(rng() % ((2u << a) - 1), a + 1); // the all-ones code is forbidden
                }
        // Fills the rest of the frame with zeros. The budget ensures that this can lengthen the
        // frame but not cut it.
        w.bytes.resize(672, 0);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    return out;
}

class SoundMpegDecoder : public soundtest::SoundTest {};

// Lengths leave out the four header bytes: 128 kbit/s at 44.1 kHz gives 144 * 128000 / 44100 = 417
// whole bytes, so 413, or 414 with padding. Layer 1 counts slots of four bytes: 12 * 384000 /
// 48000 = 96 slots, or 384 bytes, gives 380.
TEST_F(SoundMpegDecoder, FrameLengthsAndOutputSizes) {
    struct {
        uint32_t word;
        int length, layer, rate, framebytes;
    } cases[] = {
        {headerword(1, 3, 1, 9, 0, 0, 0, 0), 413, 3, 44100, 4608}, // 128 kbit/s
        {headerword(1, 3, 1, 9, 0, 1, 0, 0), 414, 3, 44100, 4608},
        {headerword(1, 1, 1, 12, 1, 0, 0, 0), 380, 1, 48000, 1536}, // 384 kbit/s
        {headerword(1, 2, 1, 8, 0, 0, 3, 0), 413, 2, 44100, 2304},  // mono
        {headerword(0, 3, 1, 8, 0, 0, 0, 0), 204, 3, 22050, 2304},  // 64 kbit/s MPEG-2
    };
    for (auto& c : cases) {
        uint8_t frame[4] = {(uint8_t)(c.word >> 24), (uint8_t)(c.word >> 16), (uint8_t)(c.word >> 8), (uint8_t)c.word};
        CMpegMemoryDecoder dec;
        ASSERT_EQ(dec.Open(frame, 4), 0);
        EXPECT_EQ(dec.FrameLength(), c.length);
        EXPECT_EQ(dec.Layer(), c.layer);
        EXPECT_EQ(dec.SampleRate(), c.rate);
        EXPECT_EQ(dec.FrameBytes(), c.framebytes);
        // The header alone is no whole frame.
        int16_t pcm[8];
        EXPECT_EQ(dec.Decode(pcm, sizeof pcm), 0);
        // The switch is global, and opening the same decoder again must pick it up: half the
        // output bytes at half the rate.
        MpegSetHalfRate(1);
        ASSERT_EQ(dec.Open(frame, 4), 0);
        EXPECT_EQ(dec.FrameBytes(), c.framebytes / 2);
        EXPECT_EQ(dec.OutputRate(), c.rate / 2);
        MpegSetHalfRate(0);
        EXPECT_EQ(MpegGetHalfRate(), 0);
    }
}

TEST_F(SoundMpegDecoder, OpenRefusesWhatIsNoUsableFrameHeader) {
    Bytes good = layer1frames(2, 0, 0, false, 1);
    struct {
        const char* what;
        Bytes data;
    } cases[] = {
        {"free format", {}}, {"layer code 00", {}}, {"bitrate index 15", {}}, {"rate code 3", {}},
        {"MPEG-2.5 sync", {}}, {"ID3 tag first", {}}, {"RIFF header first", {}}, {"too short", {0xFF, 0xFB}},
    };
    auto word = [](uint32_t w) { return Bytes{(uint8_t)(w >> 24), (uint8_t)(w >> 16), (uint8_t)(w >> 8), (uint8_t)w}; };
    cases[0].data = word(headerword(1, 2, 1, 0, 0, 0, 0, 0));
    // Clearing both layer bits gives a code that headerword() cannot make from layers 1 to 3.
    cases[1].data = word(headerword(1, 2, 1, 8, 0, 0, 0, 0) & ~(3u << 17));
    cases[2].data = word(headerword(1, 2, 1, 15, 0, 0, 0, 0));
    cases[3].data = word(headerword(1, 2, 1, 14, 3, 0, 0, 0));
    // Clears the lowest of the twelve sync bits, which is how MPEG-2.5 marks its headers.
    cases[4].data = word(headerword(0, 3, 1, 8, 0, 0, 0, 0) & ~(1u << 20));
    cases[5].data = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    cases[6].data = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (auto& c : cases) {
        Bytes data = c.data;
        // Valid frames follow the bad start, so a decoder that searched ahead for a header would
        // open the stream and fail the test.
        data.insert(data.end(), good.begin(), good.end());
        CMpegMemoryDecoder dec;
        EXPECT_EQ(dec.Open(data.data(), (int)data.size()), -1) << c.what;
        int16_t pcm[1152];
        EXPECT_EQ(dec.Decode(pcm, sizeof pcm), 0) << c.what;
    }
    CMpegMemoryDecoder dec;
    EXPECT_EQ(dec.Open(nullptr, 100), -1);
}

TEST_F(SoundMpegDecoder, EncodersFreeFormatAndMpeg25AreRefused) {
    if (!have("sox") || !have("twolame") || !have("lame")) GTEST_SKIP() << "sox, twolame or lame missing";
    Bytes free = encode("twolame", "--freeformat -b 192", 44100, 2, 0.5);
    // 11025 Hz lies below the MPEG-2 rates, so lame has to write MPEG-2.5.
    Bytes low = encode("lame", "-t -b 32", 11025, 1, 0.5);
    ASSERT_FALSE(free.empty());
    ASSERT_FALSE(low.empty());
    CMpegMemoryDecoder dec;
    EXPECT_EQ(dec.Open(free.data(), (int)free.size()), -1);
    EXPECT_EQ(dec.Open(low.data(), (int)low.size()), -1);
}

TEST_F(SoundMpegDecoder, SilenceGivesZerosAndACrcWordChangesNothing) {
    for (int mmx = 0; mmx < 2; mmx++) {
        PathScope path(mmx);
        std::vector<int16_t> silent = decodeall(layer1frames(3, 0, 0, false, 5, 18, true));
        ASSERT_EQ(silent.size(), 3u * 384 * 2);
        for (int16_t v : silent) ASSERT_EQ(v, 0);
    }
    // The same allocations and codes with and without a CRC word.
    for (int mmx = 0; mmx < 2; mmx++) {
        PathScope path(mmx);
        // Both calls use seed 9, so the streams differ just in the protection bit, the CRC word
        // and the padding at the frame ends.
        std::vector<int16_t> plain = decodeall(layer1frames(4, 0, 0, false, 9, 18));
        std::vector<int16_t> crc = decodeall(layer1frames(4, 0, 0, true, 9, 18));
        ASSERT_EQ(plain.size(), 4u * 384 * 2);
        EXPECT_EQ(plain, crc);
    }
}

TEST_F(SoundMpegDecoder, HalfRateIsEverySecondSample) {
    if (!have("sox") || !have("lame") || !have("twolame")) GTEST_SKIP() << "sox, lame or twolame missing";
    Bytes streams[] = {encode("lame", "-t -m j -b 128", 44100, 2, 1.0), encode("twolame", "-m m -b 96", 32000, 1, 1.0),
                       layer1frames(5, 0, 0, false, 3)};
    for (const Bytes& data : streams) {
        ASSERT_FALSE(data.empty());
        for (int mmx = 0; mmx < 2; mmx++) {
            PathScope path(mmx);
            std::vector<int16_t> full = decodeall(data);
            // The switch is on just for this decode. The decoder opened after it is there to give
            // the channel count.
            MpegSetHalfRate(1);
            std::vector<int16_t> half = decodeall(data);
            MpegSetHalfRate(0);
            CMpegMemoryDecoder dec;
            ASSERT_EQ(dec.Open(data.data(), (int)data.size()), 0);
            int nch = dec.Channels();
            ASSERT_EQ(half.size() * 2, full.size());
            bool same = true;
            // Compares whole sample groups so that channels stay together: in stereo, half[6] and
            // half[7] must equal full[12] and full[13]. The loop stops at the first difference.
            for (size_t k = 0; k < half.size() / nch && same; k++)
                for (int ch = 0; ch < nch; ch++) same &= half[k * nch + ch] == full[2 * k * nch + ch];
            EXPECT_TRUE(same) << "path " << mmx;
        }
    }
}

TEST_F(SoundMpegDecoder, SmallRequestsGiveTheSamplesOfWholeFrames) {
    Bytes data = layer1frames(6, 0, 0, false, 11);
    std::vector<int16_t> whole = decodeall(data);
    CMpegMemoryDecoder dec;
    ASSERT_EQ(dec.Open(data.data(), (int)data.size()), 0);
    std::vector<int16_t> pieces;
    int16_t buf[50];
    int n;
    // 100 bytes decode one frame into the frame buffer and hand out its start.
    ASSERT_EQ(dec.Decode(buf, 100), 100);
    EXPECT_EQ(dec.FramesDecoded(), 1);
    pieces.insert(pieces.end(), buf, buf + 50);
    while ((n = dec.Decode(buf, 100)) > 0) pieces.insert(pieces.end(), buf, buf + n / 2);
    // Six frames are 6 * 1536 = 9216 bytes, so 92 requests are filled and a last one gets 16. As
    // 1536 is no multiple of 100, some requests take the end of one frame and the start of the
    // next.
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(dec.FramesDecoded(), 6);
    // An odd request size on an odd address still delivers every byte.
    ASSERT_EQ(dec.Open(data.data(), (int)data.size()), 0);
    // The spare byte lets the output start one byte in. The result is compared as bytes, since it
    // may not be aligned for reading as 16-bit samples.
    std::vector<uint8_t> raw(whole.size() * 2 + 1);
    EXPECT_EQ(dec.Decode(raw.data() + 1, (int)raw.size() - 1), (int)whole.size() * 2);
    EXPECT_EQ(std::memcmp(raw.data() + 1, whole.data(), whole.size() * 2), 0);
}

TEST_F(SoundMpegDecoder, OnlyWholeFramesOfTheFirstFramesKindDecode) {
    Bytes data = layer1frames(4, 0, 0, false, 13);
    std::vector<int16_t> whole = decodeall(data);
    // Cut inside the last frame: three frames, the same samples.
    Bytes cut(data.begin(), data.end() - 10);
    std::vector<int16_t> part = decodeall(cut);
    ASSERT_EQ(part.size(), 3u * 384 * 2);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
    // A mono frame after stereo ones ends the decoding.
    Bytes mixed = data;
    Bytes mono = layer1frames(1, 3, 0, false, 2);
    mixed.insert(mixed.end(), mono.begin(), mono.end());
    EXPECT_EQ(decodeall(mixed).size(), whole.size());
    // So does junk where the next header should be.
    Bytes junk = data;
    // 700 bytes are more than a 672-byte frame, so the decoding must end because of the bad header
    // and not for lack of data.
    junk.insert(junk.end(), 700, 0x55);
    EXPECT_EQ(decodeall(junk).size(), whole.size());
}

// A stream over a byte vector.
struct VectorStream final : CMpegInputStream {
    // Held by reference: the vector must outlive the stream and keep its contents.
    const Bytes& bytes;
    size_t pos = 0;
    explicit VectorStream(const Bytes& b) : bytes(b) {}
    int Read(void* buffer, int count) override {
        // Limiting pos to the size keeps the unsigned subtraction from wrapping after a seek past
        // the end; such a read returns 0.
        int n = (int)std::min<size_t>(count, bytes.size() - std::min(pos, bytes.size()));
        if (n > 0) std::memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        return n;
    }
    // The offset counts from the start of the data, not from the current position.
    void Seek(int offset) override { pos = (size_t)offset; }
};

TEST_F(SoundMpegDecoder, StreamDecoderMatchesMemoryDecoder) {
    Bytes streams[] = {layer1frames(5, 1, 2, false, 21), Bytes()};
    if (have("sox") && have("lame")) streams[1] = encode("lame", "-t -m j -b 128", 44100, 2, 1.0);
    for (const Bytes& data : streams) {
        // Without the tools the second stream stays empty and is passed over, so the layer-1
        // stream is still tested.
        if (data.empty()) continue;
        std::vector<int16_t> mem = decodeall(data);
        VectorStream s(data);
        CMpegStreamDecoder dec;
        ASSERT_EQ(dec.Open(&s, (int)data.size()), 0);
        // The extra room lets a decoder that runs past the end show it by a larger count.
        std::vector<int16_t> out(mem.size() + 4096);
        int n = dec.Decode(out.data(), (int)out.size() * 2);
        ASSERT_EQ(n, (int)mem.size() * 2);
        out.resize(n / 2);
        EXPECT_EQ(out, mem);
        // The size is a limit there too.
        VectorStream s2(data);
        // One byte less leaves the last frame incomplete, so it must be dropped although the
        // stream could still deliver that byte.
        ASSERT_EQ(dec.Open(&s2, (int)data.size() - 1), 0);
        EXPECT_LT(dec.Decode(out.data(), (int)out.size() * 2), n);
    }
}

TEST_F(SoundMpegDecoder, Layer3StreamCutAtAFrameDecodesAlikeEveryTime) {
    if (!have("sox") || !have("lame")) GTEST_SKIP() << "sox or lame missing";
    Bytes data = encode("lame", "-t -m j -b 128", 44100, 2, 1.0);
    ASSERT_GT(data.size(), 4000u);
    // Find the fifth frame header and start there: its main data begins in
    // frames that are gone.
    CMpegMemoryDecoder probe;
    ASSERT_EQ(probe.Open(data.data(), (int)data.size()), 0);
    size_t at = 0;
    for (int f = 0; f < 5; f++) {
        CMpegMemoryDecoder h;
        ASSERT_EQ(h.Open(data.data() + at, (int)(data.size() - at)), 0);
        // Steps over one frame: FrameLength() leaves out the four header bytes. A fresh decoder
        // reads the header at every step.
        at += 4 + h.FrameLength();
    }
    Bytes cut(data.begin() + at, data.end());
    for (int mmx = 0; mmx < 2; mmx++) {
        PathScope path(mmx);
        // The first frames refer to data that was cut off, so no output is prescribed for them.
        // The two runs must agree, which shows that nothing left from an earlier decode gets in.
        std::vector<int16_t> a = decodeall(cut), b = decodeall(cut);
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, b);
    }
}

#ifdef HOCKEY_HAVE_MPG123
TEST_F(SoundMpegDecoder, Layer1FramesMatchLibmpg123) {
    struct {
        int mode, modeext, minsf;
    } cases[] = {{0, 0, 18}, {3, 0, 18}, {2, 0, 18}, {1, 0, 18}, {1, 1, 18}, {1, 2, 18}, {1, 3, 18}, {0, 0, 0}};
    unsigned seed = 100;
    for (auto& c : cases) {
        // The seed rises by one per case, so CRC words alternate, starting without one at 100.
        Bytes data = layer1frames(12, c.mode, c.modeext, (seed & 1) != 0, seed);
        if (c.minsf == 0) data = layer1frames(12, c.mode, c.modeext, false, seed, 0);
        seed++;
        std::vector<double> ref = reference(data);
        // The loudest case, with minsf 0, runs on the floating path alone; the others run on both.
        for (int mmx = 0; mmx < (c.minsf ? 2 : 1); mmx++) {
            PathScope path(mmx);
            std::vector<int16_t> ours = decodeall(data);
            ASSERT_EQ(ours.size(), ref.size()) << "mode " << c.mode << " ext " << c.modeext;
            EXPECT_EQ(ours.size(), 12u * 384 * (c.mode == 3 ? 1 : 2));
            Diff d = compare(ours, ref);
            if (mmx) {
                EXPECT_LE(d.rms, kLimitedRms) << "mode " << c.mode << " ext " << c.modeext;
            } else {
                EXPECT_LE(d.rms, std::max(kFullRms, d.ideal + 0.005)) << "mode " << c.mode << " ext " << c.modeext;
                EXPECT_LE(d.maxabs, kFullMax) << "mode " << c.mode << " ext " << c.modeext;
            }
        }
    }
}
#endif

} // namespace
