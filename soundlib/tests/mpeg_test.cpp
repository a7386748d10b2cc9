// The MPEG audio decoder against libmpg123 on streams made at test time by
// sox, twolame and lame, and on layer-1 frames built here; the header rules,
// the decode loop and the edge cases of opening and ending.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "soundlib/mpeg/mpeg.h"
#include "soundlib/tests/fixture.h"

#ifdef HOCKEY_HAVE_MPG123
#include <mpg123.h>
#endif

namespace {

using soundtest::Bytes;

bool have(const char* tool) {
    std::string c = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(c.c_str()) == 0;
}

bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A sweep with a 7 Hz square wave mixed in (its edges make the layer-3
// encoder switch to short blocks), at 40% of full scale so nothing clips.
std::string signal(int rate, int channels, double seconds) {
    std::string path = soundtest::scratch("sig_" + std::to_string(rate) + "_" + std::to_string(channels) + "_" +
                                          std::to_string((int)(seconds * 10)) + ".wav");
    char cmd[512];
    std::snprintf(cmd, sizeof cmd,
                  "sox -n -r %d -c %d -b 16 '%s' synth %.1f sine 100-9000 synth %.1f square mix 7 vol 0.4", rate,
                  channels, path.c_str(), seconds, seconds);
    return run(cmd) ? path : std::string();
}

// Encodes the signal with a tool ("twolame" or "lame") and its options;
// empty when the tool fails.
Bytes encode(const char* tool, const std::string& options, int rate, int channels, double seconds = 2.0) {
    std::string in = signal(rate, channels, seconds);
    if (in.empty()) return {};
    std::string out = soundtest::scratch(std::string("enc_") + tool + ".bin");
    std::remove(out.c_str());
    if (!run(std::string(tool) + " " + options + " '" + in + "' '" + out + "'")) return {};
    return soundtest::getfile(out);
}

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

struct PathScope {
    int saved = gMpegUseMmx;
    explicit PathScope(int mmx) { gMpegUseMmx = mmx; }
    ~PathScope() { gMpegUseMmx = saved; }
};

#ifdef HOCKEY_HAVE_MPG123
// libmpg123's decoding as floats scaled to 16 bits, gapless off.
std::vector<double> reference(const Bytes& data, int* channels = nullptr) {
    static bool init = (mpg123_init(), true);
    (void)init;
    std::vector<double> out;
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h) return out;
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0);
    mpg123_open_feed(h);
    mpg123_feed(h, data.data(), data.size());
    std::vector<float> buf(1 << 16);
    for (;;) {
        size_t got = 0;
        int r = mpg123_read(h, (unsigned char*)buf.data(), buf.size() * sizeof(float), &got);
        for (size_t i = 0; i < got / sizeof(float); i++) out.push_back(buf[i] * 32768.0);
        if (r == MPG123_NEW_FORMAT) {
            long rate;
            int ch, enc;
            mpg123_getformat(h, &rate, &ch, &enc);
            if (channels) *channels = ch;
            continue;
        }
        if (r != MPG123_OK) break;
    }
    mpg123_delete(h);
    return out;
}

struct Diff {
    double rms = 0, maxabs = 0;
};
Diff compare(const std::vector<int16_t>& ours, const std::vector<double>& ref) {
    Diff d;
    size_t n = std::min(ours.size(), ref.size());
    double sum = 0;
    for (size_t i = 0; i < n; i++) {
        double e = ours[i] - ref[i];
        sum += e * e;
        d.maxabs = std::max(d.maxabs, std::fabs(e));
    }
    d.rms = n ? std::sqrt(sum / n) : 0;
    return d;
}

// The full-accuracy limits of the compliance test in 16-bit units: RMS of
// 2^-15/sqrt(12) of full scale, no sample off by more than 2^-14; the
// limited-accuracy RMS is 2^-11/sqrt(12). A correctly rounded 16-bit output
// sits on the full-accuracy RMS (rounding alone gives 1/sqrt(12)); the
// measured value scatters by a few parts in a thousand around it.
const double kFullRms = 1.005 / std::sqrt(12.0), kFullMax = 2.0, kLimitedRms = 16.0 / std::sqrt(12.0);

struct Case {
    const char* tool;
    const char* options;
    int rate, channels, layer, samples; // samples per frame
};

class MpegReference : public soundtest::SoundTest, public ::testing::WithParamInterface<Case> {};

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
    EXPECT_EQ(probe.FrameBytes(), c.samples * probe.Channels() * 2);
    for (int mmx = 0; mmx < 2; mmx++) {
        PathScope path(mmx);
        std::vector<int16_t> ours = decodeall(data);
        ASSERT_EQ(ours.size(), ref.size()) << "path " << mmx;
        EXPECT_EQ(ours.size() % (c.samples * probe.Channels()), 0u);
        Diff d = compare(ours, ref);
        if (mmx) {
            EXPECT_LE(d.rms, kLimitedRms) << "fixed path";
        } else {
            EXPECT_LE(d.rms, kFullRms) << "floating path";
            EXPECT_LE(d.maxabs, kFullMax) << "floating path";
        }
        std::printf("[ %s %s %d ] path %d: rms %.4f max %.2f over %zu values\n", c.tool, c.options, c.rate, mmx,
                    d.rms, d.maxabs, ours.size());
    }
}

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
#endif

} // namespace
