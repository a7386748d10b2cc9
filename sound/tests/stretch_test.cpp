// The time-stretch stage over a counting source: lengths, decisions, clamps,
// refused tables and independence from how calls split the output.
#include "vesk_fixture.h"

#include "sound/vesk/mixer.h"
#include "tools/mkdata/lib/sound.h"

#include <algorithm>
#include <random>

namespace {

using vesktest::Engine;

struct Count {
    VeskStage stage;
    int next;
};
int count_render(VeskStage* st, int n, float*, float* out, int) {
    auto* c = reinterpret_cast<Count*>(st);
    for (int i = 0; i < n; ++i) out[i] = float(c->next + i);
    c->next += n;
    return n;
}

class Stretch : public Engine {
  protected:
    float scratch[VESK_WORKFLOATS], out[VESK_WORKFLOATS];
    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(start(), 0);
    }
    // A table of frames/L - 1 segments, every lag byte t.
    static mkdata::Bytes table(int h, uint32_t frames, int t) {
        mkdata::Bytes b{0, uint8_t(h), uint8_t(frames >> 24), uint8_t(frames >> 16), uint8_t(frames >> 8),
                        uint8_t(frames)};
        long segs = h ? long(frames) / (2 * h) - 1 : 0;
        for (long i = 0; i < segs; ++i) b.push_back(uint8_t(t));
        return b;
    }
    // Runs the stage in calls of the given sizes; the output and the input used.
    std::vector<float> run(const mkdata::Bytes& t, int speed, const std::vector<int>& calls, int* consumed = nullptr) {
        Count src{{nullptr, count_render, nullptr, 0, 0, 1}, 0};
        VeskStage* s = VESK_makestretch(t.data(), uint32_t(t.size()), -1);
        s->next = &src.stage;
        VESK_stretchfactor(s, speed);
        std::vector<float> got;
        for (int n : calls) {
            EXPECT_EQ(s->render(s, n, scratch, out, 0), n);
            got.insert(got.end(), out, out + n);
        }
        if (consumed) *consumed = src.next;
        VESK_stagefree(s);
        return got;
    }
};

TEST_F(Stretch, OnePointZeroIsTheIdentity) {
    auto t = table(64, 20000, 10);
    auto got = run(t, 4096, std::vector<int>(100, 256));
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], float(i)) << i;
}

TEST_F(Stretch, HalfSpeedSkipsAndDoubleSpeedRepeatsFirst) {
    auto t = table(64, 20000, 20); // L = 128, R = 84
    auto half = run(t, 2048, {128});
    // A skip: the crossfade runs from A[k] toward S[k + R]: the first frame is A[0].
    EXPECT_EQ(half[0], 0.0f);
    EXPECT_GT(half[127], 127.0f);
    auto twice = run(t, 8192, {300});
    // A repeat: A[0..R-1] first, then a glide back.
    for (int k = 0; k < 84; ++k) ASSERT_EQ(twice[size_t(k)], float(k));
    EXPECT_EQ(twice[84], 84.0f); // w = 1: S[R] = 84
}

TEST_F(Stretch, LongRunsComeOutAtTheFactorTimesTheInput) {
    for (auto [speed, lagbyte] : {std::pair{3072, 20}, {5120, 20}, {2048, 64}, {8192, 64}}) {
        uint32_t frames = 128 * 400;
        auto t = table(64, frames, lagbyte);
        Count src{{nullptr, count_render, nullptr, 0, 0, 1}, 0};
        VeskStage* s = VESK_makestretch(t.data(), uint32_t(t.size()), -1);
        s->next = &src.stage;
        VESK_stretchfactor(s, speed);
        long produced = 0;
        while (VESK_stretchremaining(s) > 0) {
            ASSERT_EQ(s->render(s, 200, scratch, out, 0), 200);
            produced += 200;
        }
        double want = frames * speed / 4096.0;
        EXPECT_NEAR(double(produced), want, 2 * 128 + 200) << speed;
        VESK_stagefree(s);
    }
}

TEST_F(Stretch, FactorsClampAndBadTablesPassThrough) {
    auto t = table(64, 20000, 20);
    EXPECT_EQ(run(t, 1024, std::vector<int>(20, 256)), run(t, 2048, std::vector<int>(20, 256)));
    EXPECT_EQ(run(t, 12288, std::vector<int>(20, 256)), run(t, 8192, std::vector<int>(20, 256)));
    std::vector<mkdata::Bytes> bad{table(64, 0, 0), table(0, 20000, 0), table(64, 20000, 65)};
    bad.push_back(table(64, 20000, 0));
    bad.back().resize(10); // the segment bytes are missing
    for (auto& b : bad) {
        auto got = run(b, 8192, std::vector<int>(4, 100));
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], float(i)) << i;
    }
}

TEST_F(Stretch, OutputDoesNotDependOnHowCallsSplitIt) {
    auto t = table(50, 30000, 30);
    std::mt19937 rng(7);
    for (int speed : {2500, 4096, 6000, 8192}) {
        // Blocks of the mixer's size against random splits (stage calls are
        // never larger than a block).
        std::vector<int> one(8000 / 250, 250), many;
        int sum = 0;
        while (sum < 8000) {
            int n = 1 + int(rng() % 256);
            if (sum + n > 8000) n = 8000 - sum;
            many.push_back(n);
            sum += n;
        }
        auto a = run(t, speed, one), b = run(t, speed, many);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i + 1 < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << speed << " at " << i;
    }
}

TEST_F(Stretch, TheTableRunningOutPassesTheRestStraight) {
    auto t = table(64, 1000, 20);
    auto got = run(t, 8192, std::vector<int>(30, 100));
    // Past the table the input runs on one frame per frame.
    for (size_t i = got.size() - 500; i + 1 < got.size(); ++i) ASSERT_EQ(got[i + 1], got[i] + 1.0f) << i;
}

// A sample of `frames` frames valued 1, 2, ... as a decoder gives it: a call
// that reaches past the end is filled with silence, every later one reports
// the end; every `stall`-th call has nothing yet (0) and takes nothing.
struct Sample {
    VeskStage stage;
    int next, frames, stall, calls;
};
int sample_render(VeskStage* st, int n, float*, float* out, int) {
    auto* c = reinterpret_cast<Sample*>(st);
    if (c->stall && ++c->calls % c->stall == 0) return 0;
    if (c->next >= c->frames) return -1;
    for (int i = 0; i < n; ++i) out[i] = c->next + i < c->frames ? float(c->next + i + 1) : 0.0f;
    c->next += n;
    return 1;
}

TEST_F(Stretch, AnUpstreamEndComesAfterEveryPendingFrame) {
    // Speeds 0.5 .. 2.0, random call sizes; tables over the whole sample,
    // leaving a tail shorter than a segment, or none.
    std::mt19937 rng(11);
    for (int frames : {128 * 30 + 37, 128 * 30})
        for (int stall : {0, 5})
            for (int lag : {10, 60})
                for (int speed : {2048, 4096, 5120, 6144, 8192}) {
                    SCOPED_TRACE(testing::Message() << "frames " << frames << " speed " << speed << " lag " << lag
                                                    << " stall " << stall);
                    auto t = table(64, uint32_t(frames), lag);
                    std::vector<int> calls;
                    for (int i = 0; i < 200; ++i) calls.push_back(1 + int(rng() % 256));
                    // The same stage over an endless count: frame `frames` + 1
                    // marks where the sample's own frames stop.
                    Count endless{{nullptr, count_render, nullptr, 0, 0, 1}, 1};
                    VeskStage* s = VESK_makestretch(t.data(), uint32_t(t.size()), -1);
                    s->next = &endless.stage;
                    VESK_stretchfactor(s, speed);
                    std::vector<float> want;
                    for (int n : calls) {
                        ASSERT_EQ(s->render(s, n, scratch, out, 0), n);
                        want.insert(want.end(), out, out + n);
                    }
                    VESK_stagefree(s);
                    size_t K = size_t(std::find(want.begin(), want.end(), float(frames + 1)) - want.begin());
                    ASSERT_LT(K, want.size());

                    Sample src{{nullptr, sample_render, nullptr, 0, 0, 1}, 0, frames, stall, 0};
                    s = VESK_makestretch(t.data(), uint32_t(t.size()), -1);
                    s->next = &src.stage;
                    VESK_stretchfactor(s, speed);
                    std::vector<float> got;
                    int lastcall = 0, ends = 0;
                    for (int n : calls) {
                        std::fill(out, out + n, -7.0f); // stale data shows
                        int r = s->render(s, n, scratch, out, 0);
                        if (r < 0) {
                            if (++ends == 2) break;
                            continue;
                        }
                        ASSERT_EQ(ends, 0) << "output after the end";
                        if (r == 0) continue;
                        ASSERT_EQ(r, n);
                        got.insert(got.end(), out, out + n);
                        lastcall = n;
                    }
                    VESK_stagefree(s);
                    ASSERT_EQ(ends, 2);
                    ASSERT_GE(got.size(), K);
                    // The call that ends the sample is the last with output.
                    ASSERT_LE(got.size() - size_t(lastcall), K - 1);
                    for (size_t i = 0; i < got.size(); ++i)
                        ASSERT_EQ(got[i], i < K ? want[i] : 0.0f) << "frame " << i << " of " << K;
                }
}

TEST_F(Stretch, TheBuilderPicksTheLagOfBestMatch) {
    std::vector<int16_t> x(4000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = int16_t(8000 * ((i % 90) < 45 ? 1 : -1)); // period 90
    auto t = mkdata::stretch_table(x, 64); // L = 128, R in 64..128
    ASSERT_GT(t.size(), 7u);
    EXPECT_EQ(64 + t[6], 90);
}

} // namespace
