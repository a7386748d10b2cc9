// Voices mixed into the output: gains, pans, ramps, stops, the limiter, and the
// allocation rules; rendered as the service thread renders.
#include "vesk_fixture.h"

#include "sound/vesk/internal.h"
#include "sound/vesk/mixer.h"
#include "tools/mkdata/lib/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using mkdata::BankSample;
using mkdata::BankZone;
using mkdata::Bytes;
using vesktest::Engine;
using vesktest::render;

class Voices : public Engine {
  protected:
    Bytes bank;
    int slot = -1;
    std::vector<int16_t> pcm;

    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(start([](VeskConfig& c) { c.set.softvoices = 4; }, 400000), 0);
    }
    void TearDown() override {
        if (VESK_isinit()) VESK_releasesamplebank(-1);
        Engine::TearDown();
    }
    // One mono PCM16 sample (or several zones of it) at the output rate.
    void make_bank(std::vector<int16_t> samples, std::vector<std::pair<int, int64_t>> tags = {}, int zones = 1) {
        pcm = samples;
        BankZone z{{{133, int64_t(samples.size())}, {160, 7}, {132, 22050}}, {}, {mkdata::pcm16(samples)}};
        for (auto& t : tags) z.tags.push_back(t);
        BankSample s;
        for (int i = 0; i < zones; ++i) s.zones.push_back(z);
        bank = mkdata::sample_bank({s});
        ASSERT_EQ(VESK_registersamplebank(&slot, bank.data()), 8);
    }
};

std::vector<int16_t> ramp_samples(int n) {
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s[size_t(i)] = int16_t((i * 37) % 20000 - 10000);
    return s;
}

TEST_F(Voices, ACentredSampleComesOutOnBothChannelsAtThePannerGain) {
    make_bank(ramp_samples(1000));
    int32_t key = VESK_startsample(slot, 0, nullptr);
    ASSERT_GE(key, 0);
    auto out = render(1200);
    for (int i = 0; i < 1000; ++i) {
        double want = pcm[size_t(i)] * 24318.0 / 32767.0;
        ASSERT_NEAR(out[2 * size_t(i)], want, 1.0) << i;
        ASSERT_NEAR(out[2 * size_t(i) + 1], want, 1.0) << i;
    }
    for (int i = 1000; i < 1200; ++i) ASSERT_EQ(out[2 * size_t(i)], 0);
    // The voice freed itself at the end of its data.
    EXPECT_EQ(VESK_voiceindex(key), -8);
}

TEST_F(Voices, HardLeftFillsTheFirstSampleOfEachFrame) {
    make_bank(std::vector<int16_t>(512, 8000), {{12, 0}});
    ASSERT_GE(VESK_startsample(slot, 0, nullptr), 0);
    auto out = render(256);
    for (int i = 0; i < 256; ++i) {
        ASSERT_GT(out[2 * size_t(i)], 0) << i;
        ASSERT_EQ(out[2 * size_t(i) + 1], 0) << i;
    }
}

TEST_F(Voices, ALevelChangeRampsOver32FramesAndAStopFadesOut) {
    make_bank(std::vector<int16_t>(4096, 10000));
    int32_t key = VESK_startsample(slot, 0, nullptr);
    ASSERT_GE(key, 0);
    auto a = render(256);
    int full = a[510];
    EXPECT_NEAR(full, 10000 * 24318.0 / 32767.0, 1.0);
    EXPECT_EQ(VESK_setlevel(key, 64), 0);
    auto b = render(256);
    for (int i = 1; i < 32; ++i) ASSERT_LT(b[2 * size_t(i)], b[2 * size_t(i - 1)]) << i;
    int low = b[2 * 32];
    // The step is a whole division: the ramp ends within a step of the target.
    EXPECT_NEAR(b[2 * 31], low, (full - low) / 32 + 1);
    for (int i = 32; i < 256; ++i) ASSERT_EQ(b[2 * size_t(i)], low) << i;
    EXPECT_NEAR(low, full * 64.0 / 127.0, 60.0);
    EXPECT_EQ(VESK_stopvoice(key), 0);
    auto c = render(256);
    EXPECT_GT(c[0], 0);
    EXPECT_LT(c[0], low);
    for (int i = 1; i < 32; ++i) ASSERT_LE(c[2 * size_t(i)], c[2 * size_t(i - 1)]);
    EXPECT_LE(c[2 * 31], low / 32 + 1);
    for (int i = 32; i < 256; ++i) ASSERT_EQ(c[2 * size_t(i)], 0) << i;
    EXPECT_EQ(VESK_voiceindex(key), -8);
}

void loud_buses(float* const* buses, int outputs, int n) {
    for (int i = 0; i < n; ++i) {
        buses[0][i] = 40000.0f;
        if (outputs > 1) buses[1][i] = -40000.0f;
    }
}

TEST_F(Voices, BusesPastFullScaleComeOutUnderIt) {
    VESK_processhook = loud_buses;
    auto out = render(512);
    VESK_processhook = nullptr;
    // Output 1 leads the frame; the limiter's ceiling is 1 dB under full scale.
    EXPECT_EQ(out[0], -29204);
    EXPECT_EQ(out[1], 29204);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], -29204) << i;
}

std::vector<int16_t> sine(int n, double hz, double amplitude) {
    std::vector<int16_t> s(size_t(n), 0);
    for (int i = 0; i < n; ++i) s[size_t(i)] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 22050)));
    return s;
}

// Three loud voices that start together over a quiet one would pass full
// scale by a seventh. The mix comes out under it, turned down as a whole by a
// gain that moves slowly against the loud tone's cycle (a clipped or
// squashed top would move it within each cycle), and the quiet voice on its
// own, before them and once the gain is back, is what it is with nothing
// else playing.
TEST_F(Voices, LoudVoicesTogetherStayUnderFullScaleAndLeaveTheQuietPartsAlone) {
    const int quietlen = 50000, loudlen = 8820, loudat = 4410;
    const auto quiet = sine(quietlen, 300, 4000), loud = sine(loudlen, 200, 16000);
    auto sample = [](const std::vector<int16_t>& x) {
        BankSample s;
        s.zones.push_back(BankZone{{{133, int64_t(x.size())}, {160, 7}, {132, 22050}}, {}, {mkdata::pcm16(x)}});
        return s;
    };
    bank = mkdata::sample_bank({sample(quiet), sample(loud)});
    ASSERT_EQ(VESK_registersamplebank(&slot, bank.data()), 8);

    // The quiet voice alone, to its end.
    ASSERT_GE(VESK_startsample(slot, 0, nullptr), 0);
    const auto alone = render(quietlen + 256);
    // Again, with the loud ones from 200 ms in.
    ASSERT_GE(VESK_startsample(slot, 0, nullptr), 0);
    auto mixed = render(loudat);
    for (int v = 0; v < 3; ++v) ASSERT_GE(VESK_startsample(slot, 1, nullptr), 0) << v;
    const auto rest = render(quietlen + 256 - loudat);
    mixed.insert(mixed.end(), rest.begin(), rest.end());
    ASSERT_EQ(mixed.size(), alone.size());

    const double k = 24318.0 / 32767.0;
    double loudest = 0;
    for (int i = 0; i < loudlen; ++i)
        loudest = std::max(loudest, std::abs(k * (quiet[size_t(loudat + i)] + 3.0 * loud[size_t(i)])));
    ASSERT_GT(loudest, 32767 * 1.15);
    int peak = 0;
    for (int16_t v : mixed) peak = std::max(peak, std::abs(int(v)));
    EXPECT_LE(peak, 29204);

    // The gain, frame by frame, where the mix is loud enough to read it.
    std::vector<double> gain(size_t(loudlen), -1);
    for (int i = 0; i < loudlen; ++i) {
        const double want = k * (quiet[size_t(loudat + i)] + 3.0 * loud[size_t(i)]);
        const size_t f = size_t(loudat + i);
        if (std::abs(want) > 4000) {
            gain[size_t(i)] = mixed[2 * f] / want;
            ASSERT_EQ(mixed[2 * f], mixed[2 * f + 1]) << i; // one gain for both sides
        }
    }
    // The two tones repeat together every 10 ms.
    const int cycle = 221;
    double lowest = 1;
    for (int from = 256; from + cycle <= loudlen; from += cycle / 4) {
        double lo = 2, hi = 0;
        for (int i = from; i < from + cycle; ++i)
            if (gain[size_t(i)] >= 0) lo = std::min(lo, gain[size_t(i)]), hi = std::max(hi, gain[size_t(i)]);
        ASSERT_LT(hi - lo, 0.05) << "at frame " << from;
        lowest = std::min(lowest, lo);
    }
    EXPECT_GT(lowest, 0.65);
    EXPECT_LT(lowest, 0.85);

    // Bit for bit before the loud voices, and again a little over a second
    // after they end.
    for (size_t f = 0; f < size_t(loudat); ++f) ASSERT_EQ(mixed[2 * f], alone[2 * f]) << f;
    for (size_t f = size_t(loudat + loudlen + 26460); f < alone.size() / 2; ++f) {
        ASSERT_EQ(mixed[2 * f], alone[2 * f]) << f;
        ASSERT_EQ(mixed[2 * f + 1], alone[2 * f + 1]) << f;
    }
}

TEST_F(Voices, PannerAndPanAngleRows) {
    uint16_t g[4];
    VESK_pangains(0, g);
    EXPECT_EQ(g[0], 95 * 258);
    EXPECT_EQ(g[1], 95 * 258);
    VESK_pangains(0x4000, g);
    EXPECT_EQ(g[0], 127 * 258);
    EXPECT_EQ(g[1], 0);
    const int rows[][2] = {{0, -16384}, {16, -15132}, {32, -11579}, {48, -6266}, {64, 0},
                           {80, 6360},  {96, 11723}, {112, 15246}, {127, 16383}};
    for (auto& r : rows) EXPECT_EQ(int16_t(VESK_panangle(r[0])), r[1]) << r[0];
    // Between the rows the curve rises steadily, within a few units of a sine.
    for (int p = 1; p < 128; ++p) {
        ASSERT_GT(int16_t(VESK_panangle(p)), int16_t(VESK_panangle(p - 1))) << p;
        double d = p < 64 ? (p - 64) / 64.0 : (p - 64) / 63.0;
        ASSERT_NEAR(int16_t(VESK_panangle(p)), 16384 * std::sin(1.5707963267948966 * d), 8) << p;
    }
}

TEST_F(Voices, AllocationStealsByPriorityThenAge) {
    VeskVoice* v = const_cast<VeskVoice*>(VESK_voice(0));
    int32_t key;
    // Four software voices: three busy at priority 101, one free.
    for (int i = 0; i < 3; ++i) ASSERT_GE(VESK_voicealloc(1, 101, &key, 0, 4), 0);
    EXPECT_EQ(VESK_voicealloc(2, 50, &key, 0, 4), -9);
    int free = 0;
    for (int i = 0; i < 4; ++i) free += v[i].state == 0;
    EXPECT_EQ(free, 1);
    // Two busy voices at priority 40: the older one goes.
    v[0].priority = 40;
    v[0].age = 900;
    v[1].priority = 40;
    v[1].age = 500;
    ASSERT_GE(VESK_voicealloc(1, 50, &key, 0, 4), 0); // the free one
    EXPECT_EQ(VESK_voicealloc(1, 50, &key, 0, 4), 1);
    // A two-channel allocation links its voices.
    for (int i = 0; i < 4; ++i) v[i].priority = 10;
    int first = VESK_voicealloc(2, 20, &key, 0, 4);
    ASSERT_GE(first, 0);
    EXPECT_EQ(v[first].key, key);
    int other = v[first].chanvoice[1];
    EXPECT_EQ(v[other].key, -1);
    EXPECT_EQ(v[other].master, first);
}

TEST_F(Voices, KindsMatchByTheirBits) {
    EXPECT_EQ(VESK_matchkind(0x24, 0, 1), 0x24);
    EXPECT_EQ(VESK_matchkind(0x24, 0x10, 1), 0);      // wants hardware
    EXPECT_EQ(VESK_matchkind(0x91, 0x01, 1), 0x91);
    EXPECT_EQ(VESK_matchkind(0x91, 0x02, 1), 0);
    EXPECT_EQ(VESK_matchkind(0x91, 0, 2), 0);         // 3D takes mono only
    EXPECT_EQ(VESK_matchkind(0x24, 0x80, 1), 0);      // wants 3D
}

TEST_F(Voices, ZonesThatAllMatchPlayAsOneGroup) {
    make_bank(std::vector<int16_t>(300, 1000), {}, 3);
    int32_t key = VESK_startsample(slot, 0, nullptr);
    ASSERT_GE(key, 0);
    int live = 0, held = 0;
    for (int i = 0; i < 4; ++i) {
        const VeskVoice* v = VESK_voice(i);
        live += v->state == 1;
        EXPECT_TRUE(v->state == 0 || v->group != 0);
    }
    EXPECT_EQ(live, 3);
    // The three end together; the anchor is held until the last one ends.
    render(512);
    for (int i = 0; i < 4; ++i) held += VESK_voice(i)->state != 0;
    EXPECT_EQ(held, 0);
    key = VESK_startsample(slot, 0, nullptr);
    EXPECT_EQ(VESK_stopvoice(key), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(VESK_voice(i)->state, 0);
}

TEST_F(Voices, DirectionClampsTheElevation) {
    make_bank(std::vector<int16_t>(4096, 100));
    int32_t key = VESK_startsample(slot, 0, nullptr);
    EXPECT_EQ(VESK_setdirection(key, 0x1000, 0x5000), 0);
    const VeskVoice* v = VESK_voice(key & 0xFF);
    EXPECT_EQ(v->elevation, 0x3FFF);
    EXPECT_EQ(v->azimuth, 0x1000);
    EXPECT_EQ(VESK_setdirection(key + 256, 0, 0), -8);
    // A second of data at 1.0 and full speed: 100 ticks left.
    EXPECT_NEAR(VESK_remaining(key), 4096 * 100 / 22050, 1);
}

// ---- Stages on their own ----

struct Feed {
    VeskStage stage;
    int next;
};
int feed_render(VeskStage* st, int n, float*, float* out, int) {
    auto* f = reinterpret_cast<Feed*>(st);
    for (int i = 0; i < n; ++i) out[i] = float(std::sin((f->next + i) * 0.05) * 1000.0 + (f->next + i));
    f->next += n;
    return n;
}
float feed_value(int i) { return float(std::sin(i * 0.05) * 1000.0 + i); }

TEST_F(Voices, TheResamplerPassesStepOneUnchangedAndInterpolatesOtherSteps) {
    static float scratch[VESK_WORKFLOATS], out[VESK_WORKFLOATS];
    for (int fourpoint : {1, 0}) {
        Feed feed{{nullptr, feed_render, nullptr, 0, 0, 1}, 0};
        VeskStage* r = VESK_makeresampler(0x10000, fourpoint);
        r->next = &feed.stage;
        std::vector<float> got;
        for (int n : {1, 7, 256, 100, 3}) {
            ASSERT_GT(r->render(r, n, scratch, out, 0), 0);
            got.insert(got.end(), out, out + n);
        }
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], feed_value(int(i))) << i;
        // Step 1.5 from here on: outputs at positions p, p + 1.5, ...
        int p = int(got.size());
        VESK_resamplerstep(r, 0x18000);
        ASSERT_GT(r->render(r, 40, scratch, out, 0), 0);
        for (int k = 0; k < 40; ++k) {
            double pos = p + 1.5 * k;
            int i = int(pos);
            double t = pos - i;
            double x0 = feed_value(i - 1), x1 = feed_value(i), x2 = feed_value(i + 1), x3 = feed_value(i + 2);
            double want = fourpoint ? x1 + t * (x2 - x0) / 2 + t * t * (x0 - 2.5 * x1 + 2 * x2 - x3 / 2) +
                                          t * t * t * (3 * (x1 - x2) - x0 + x3) / 2
                                    : x1 + (x2 - x1) * t;
            ASSERT_NEAR(out[k], want, 0.05) << k;
        }
        VESK_stagefree(r);
    }
}

TEST_F(Voices, HighPassDesignAndOnePoleRecursion) {
    float taps[5];
    VESK_highpassdesign(4410, 22050, taps);
    double nyq = taps[0];
    for (int d = 1; d <= 4; ++d) nyq += 2.0 * ((d & 1) ? -taps[d] : taps[d]);
    EXPECT_NEAR(std::fabs(nyq), 1.0, 1e-6);
    double dc = taps[0] + 2.0 * (taps[1] + taps[2] + taps[3] + taps[4]);
    EXPECT_LT(std::fabs(dc), 0.2); // blocks the low end
    static float scratch[VESK_WORKFLOATS], out[VESK_WORKFLOATS];
    struct Step {
        VeskStage stage;
    } src{{nullptr, [](VeskStage*, int n, float*, float* o, int) {
               for (int i = 0; i < n; ++i) o[i] = 1000.0f;
               return n;
           },
           nullptr, 0, 0, 1}};
    VeskStage* f = VESK_makeonepole(0.25f);
    f->next = &src.stage;
    f->render(f, 3, scratch, out, 0);
    EXPECT_FLOAT_EQ(out[0], 250.0f);
    EXPECT_FLOAT_EQ(out[1], 437.5f);
    EXPECT_FLOAT_EQ(out[2], 578.125f);
    f->render(f, 1, scratch, out, 0); // the state carries across calls
    EXPECT_FLOAT_EQ(out[0], 683.59375f);
    VESK_stagefree(f);
}

// ---- Decoders ----

TEST_F(Voices, PcmSourcesWholeAndLooped) {
    static float scratch[VESK_WORKFLOATS], out[VESK_WORKFLOATS];
    std::vector<int16_t> s(100);
    for (int i = 0; i < 100; ++i) s[size_t(i)] = int16_t(i + 1);
    VeskStage* w = VESK_makesource(7, 0, reinterpret_cast<const uint8_t*>(s.data()), 100, -1, -1, -1, 0, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->render(w, 256, scratch, out, 0), 1);
    EXPECT_EQ(out[99], 100.0f);
    EXPECT_EQ(out[100], 0.0f);
    EXPECT_EQ(out[255], 0.0f);
    EXPECT_EQ(w->render(w, 256, scratch, out, 0), -1);
    VESK_stagefree(w);
    std::vector<int8_t> b(20);
    for (int i = 0; i < 20; ++i) b[size_t(i)] = int8_t(i);
    VeskStage* l = VESK_makesource(9, 1, reinterpret_cast<const uint8_t*>(b.data()), 20, 10, 19, -1, 0, nullptr);
    ASSERT_EQ(l->render(l, 45, scratch, out, 0), 1);
    for (int i = 0; i < 45; ++i) {
        int want = i < 20 ? i : 10 + (i - 20) % 10;
        ASSERT_EQ(out[i], want * 256.0f) << i;
    }
    VESK_stagefree(l);
}

TEST_F(Voices, QvxaBlocksDecodeByTheirFilterAndShift) {
    static float scratch[VESK_WORKFLOATS], out[VESK_WORKFLOATS];
    uint8_t block[15] = {0x0C, 0x78};
    VeskStage* q = VESK_makesource(10, 0, block, 28, -1, -1, -1, 0, nullptr);
    ASSERT_EQ(q->render(q, 28, scratch, out, 0), 1);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], -8.0f);
    EXPECT_EQ(out[2], 0.0f);
    VESK_stagefree(q);
    // Filter and shift values past the tables decode to defined values.
    uint8_t odd[15] = {0xFF, 0x11, 0x11};
    q = VESK_makesource(10, 0, odd, 28, -1, -1, -1, 0, nullptr);
    ASSERT_EQ(q->render(q, 28, scratch, out, 0), 1);
    EXPECT_EQ(out[0], 1.0f);
    VESK_stagefree(q);
}

} // namespace

namespace {

// Envelope entries {ticks, level} as 4-byte big-endian pairs.
mkdata::Bytes envelope(std::initializer_list<std::pair<int, int>> e) {
    mkdata::Bytes b;
    for (auto [t, l] : e)
        for (int v : {t, l})
            for (int i = 3; i >= 0; --i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return b;
}

TEST_F(Voices, FadesAndEnvelopesStepOncePerTick) {
    // The envelope table sits in the bank; tag 25 points at it (self-relative).
    mkdata::Bytes env = envelope({{10, 127}, {5, 0}});
    std::vector<int16_t> x(22050, 10000);
    BankZone z{{{133, 22050}, {160, 7}, {132, 22050}, {9, 2}, {28, 0}}, {}, {mkdata::pcm16(x)}};
    // Payload 138 holds the table; 25 is patched below to point at it.
    z.payloads.push_back({138, env});
    z.payloads.push_back({25, mkdata::Bytes{0, 0, 0, 0}});
    bank = mkdata::sample_bank({BankSample{{z}}});
    // Tag 25 follows tag 138's 16-byte payload: its offset is -18.
    bool patched = false;
    for (size_t i = 0; i + 6 < bank.size(); ++i)
        if (bank[i] == 25 && bank[i + 1] == 4 && bank[i + 2] == 0 && bank[i + 3] == 0 && bank[i + 4] == 0 &&
            bank[i + 5] == 0 && i >= 18 && bank[i - 18] == 138) {
            int32_t off = -18; // from its own payload back to 138's
            for (int k = 0; k < 4; ++k) bank[i + 2 + size_t(k)] = uint8_t(uint32_t(off) >> (8 * (3 - k)));
            patched = true;
        }
    ASSERT_TRUE(patched);
    ASSERT_EQ(VESK_registersamplebank(&slot, bank.data()), 8);
    int32_t key = VESK_startsample(slot, 0, nullptr);
    ASSERT_GE(key, 0);
    const VeskVoice* v = VESK_voice(key & 0xFF);
    EXPECT_EQ(v->envlevel, 0);
    // Ten ticks up to 127, then five down to 0, then the voice stops.
    for (int t = 0; t < 10; ++t) VESK_enginetick();
    EXPECT_NEAR(v->envlevel >> 16, 127, 1);
    for (int t = 0; t < 4; ++t) VESK_enginetick();
    EXPECT_GT(v->envlevel, 0);
    VESK_enginetick();
    VESK_enginetick();
    EXPECT_EQ(VESK_voiceindex(key), -8);
}

TEST_F(Voices, AFadeReachesItsTargetAndTheMasterScalesTheVolume) {
    make_bank(std::vector<int16_t>(22050, 1000));
    int32_t key = VESK_startsample(slot, 0, nullptr);
    const VeskVoice* v = VESK_voice(key & 0xFF);
    EXPECT_EQ(v->outvolume, 127);
    EXPECT_EQ(VESK_fade(key, 4, 63), 0);
    for (int t = 0; t < 3; ++t) VESK_enginetick();
    EXPECT_GT(v->outvolume, 63);
    VESK_enginetick();
    EXPECT_EQ(v->fadelevel, 63 << 16);
    EXPECT_EQ(v->outvolume, 63); // 127 x 127 x 63 x 127 / 127^3
    EXPECT_EQ(VESK_setmastervolume(64), 0);
    EXPECT_EQ(v->outvolume, 63 * 64 / 127);
    EXPECT_EQ(VESK_fade(key + 256, 4, 0), -8);
}

} // namespace
