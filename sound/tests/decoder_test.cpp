// The QVXA codec against the data builder's encoder, looped and streamed
// sources, and PCM from a platform stream.
#include "vesk_fixture.h"

#include "sound/vesk/mixer.h"
#include "tools/mkdata/lib/sound.h"

#include <cmath>
#include <cstring>

namespace {

using vesktest::Engine;

// The second sine is 3.7 times as fast and 0.3 times as loud, so the peak stays below 1.3 * amp:
// 15600 for the default, well inside int16_t.
std::vector<int16_t> tone(int n, double f = 0.031, double amp = 12000) {
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = int16_t(amp * std::sin(i * f) + 0.3 * amp * std::sin(i * f * 3.7));
    return x;
}

// Signal energy over error energy in decibels, with got on the int16_t scale. The 1e-9 keeps an
// exact match from dividing by zero. 25 dB means the error holds about 1/316 of the signal's
// energy.
double snr(const std::vector<int16_t>& ref, const float* got, size_t n) {
    double s = 0, e = 0;
    for (size_t i = 0; i < n; ++i) {
        s += double(ref[i]) * ref[i];
        e += (got[i] - ref[i]) * (got[i] - ref[i]);
    }
    return 10 * std::log10(s / (e + 1e-9));
}

class Decoders : public Engine {
  protected:
    float scratch[VESK_WORKFLOATS], out[VESK_WORKFLOATS];
    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(start(), 0);
    }
    // Counts the frames asked for, not those render returns, so the loop ends even when a render
    // fails its check. piece must not exceed VESK_WORKFLOATS, the size of out.
    std::vector<float> pull(VeskStage* s, int total, int piece) {
        std::vector<float> got;
        while (int(got.size()) < total) {
            int n = std::min(piece, total - int(got.size()));
            EXPECT_GT(s->render(s, n, scratch, out, 0), 0);
            got.insert(got.end(), out, out + n);
        }
        return got;
    }
};

TEST_F(Decoders, QvxaRoundTripsAboveTheSnrBound) {
    auto x = tone(28 * 200);
    auto enc = mkdata::qvxa_encode(x);
    // Each 28 samples become one block of 15 bytes.
    ASSERT_EQ(enc.size(), size_t(200 * 15));
    VeskStage* s = VESK_makesource(10, 0, enc.data(), int32_t(x.size()), -1, -1, -1, 0, enc.data() + enc.size());
    auto got = pull(s, int(x.size()), 100); // pieces that split blocks
    EXPECT_GT(snr(x, got.data(), x.size()), 25.0);
    // A source in memory that has run out returns a negative count, whereas the dry stream in the
    // streaming test returns 0.
    EXPECT_LT(s->render(s, 10, scratch, out, 0), 0);
    VESK_stagefree(s);
}

TEST_F(Decoders, LoopedQvxaRunsOnFromLoopEndToLoopStart) {
    // A signal whose loop part repeats exactly, so the encoder sees the same
    // history at the loop start on every pass.
    auto x = tone(28 * 40, 2 * 3.14159265358979 / 56.0, 9000);
    // Both ends fall inside a block: 285 is sample 5 of block 10, 844 is sample 4 of block 30. The
    // faster sine fits the 560 frames too, with 37 whole cycles.
    int ls = 28 * 10 + 5, le = 28 * 30 + 4; // loop of 560 frames = 10 periods
    auto enc = mkdata::qvxa_encode(x);
    VeskStage* whole = VESK_makesource(10, 0, enc.data(), int32_t(x.size()), -1, -1, -1, 0, nullptr);
    auto ref = pull(whole, le + 1, 256);
    VESK_stagefree(whole);
    VeskStage* s = VESK_makesource(10, 1, enc.data(), int32_t(x.size()), ls, le, -1, 0, nullptr);
    // Frames 0 to 844 once, then two more passes of 560: 1965 in all. Pieces of 77 keep the
    // renders out of step with blocks and loop.
    auto got = pull(s, le + 1 + 2 * (le - ls + 1), 77);
    VESK_stagefree(s);
    for (int i = 0; i <= le; ++i) ASSERT_EQ(got[size_t(i)], ref[size_t(i)]) << i;
    // Every pass of the loop repeats the decoded loop part exactly.
    int span = le - ls + 1;
    // For example, i = 560 compares got[1405], the start of the third pass, with ref[285].
    // Equality is exact, so the decoder's history must not drift between passes.
    for (int i = 0; i < 2 * span; ++i) ASSERT_EQ(got[size_t(le + 1 + i)], ref[size_t(ls + i % span)]) << i;
}

// Nothing here empties this list, so another test that uses the callback must count from the size
// it finds.
std::vector<const void*> g_released;
void on_release(const void* c, void*) { g_released.push_back(c); }

TEST_F(Decoders, StreamedSourcesTakeChunksAndStopAtTheirBytes) {
    // The stream works in this memory, so block has to outlive the close at the end of the test.
    std::vector<uint8_t> block(VESK_platformstreamsize(8));
    int ps = VESK_openplatformstream(on_release, nullptr, nullptr, block.data(), block.size());
    ASSERT_GE(ps, 0);
    // PCM: two chunks, the second claiming more samples than its bytes hold.
    std::vector<int16_t> a(100), b(50);
    for (int i = 0; i < 100; ++i) a[size_t(i)] = int16_t(i);
    for (int i = 0; i < 50; ++i) b[size_t(i)] = int16_t(1000 + i);
    const uint8_t* da[4] = {reinterpret_cast<const uint8_t*>(a.data())};
    const uint8_t* db[4] = {reinterpret_cast<const uint8_t*>(b.data())};
    VESK_submitchunk(ps, 100, da, a.data(), 0, da[0] + 200);
    // 100 bytes hold 50 samples, not the 80 claimed, so the two chunks give 150 frames.
    VESK_submitchunk(ps, 80, db, b.data(), 0, db[0] + 100);
    VeskStage* s = VESK_makesource(7, 2, nullptr, 0, -1, -1, ps, 0, nullptr);
    // One render crosses the chunk boundary: 100 frames of a, then 20 of b. That leaves 30 for the
    // next call, whose last is b[49], 1049.
    ASSERT_EQ(s->render(s, 120, scratch, out, 0), 120);
    EXPECT_EQ(out[99], 99.0f);
    EXPECT_EQ(out[100], 1000.0f);
    EXPECT_EQ(s->render(s, 100, scratch, out, 0), 30); // what the bytes held, then zeros
    EXPECT_EQ(out[29], 1049.0f);
    EXPECT_EQ(out[30], 0.0f);
    EXPECT_EQ(s->render(s, 100, scratch, out, 0), 0); // dry
    EXPECT_EQ(g_released.size(), 2u);
    VESK_stagefree(s);
    // QVXA: each chunk starts with its history, then blocks.
    auto x = tone(28 * 6);
    float h1 = 0, h2 = 0;
    auto e1 = mkdata::qvxa_encode(std::vector<int16_t>(x.begin(), x.begin() + 84), &h1, &h2);
    // Taken between the two encodes, because the second is handed the same h1 and h2. These are
    // the two samples the second chunk's decoding starts from.
    int16_t hist[2] = {int16_t(h1), int16_t(h2)};
    auto e2 = mkdata::qvxa_encode(std::vector<int16_t>(x.begin() + 84, x.end()), &h1, &h2);
    // The first chunk starts from silence, so its four history bytes are zero. Each chunk is 4 + 3
    // * 15 = 49 bytes.
    std::vector<uint8_t> c1(4, 0), c2(4);
    c1.insert(c1.end(), e1.begin(), e1.end());
    std::memcpy(c2.data(), hist, 4);
    c2.insert(c2.end(), e2.begin(), e2.end());
    const uint8_t* q1[4] = {c1.data()};
    const uint8_t* q2[4] = {c2.data()};
    VESK_submitchunk(ps, 84, q1, c1.data(), 0, c1.data() + c1.size());
    VESK_submitchunk(ps, 84, q2, c2.data(), 0, c2.data() + c2.size());
    // The platform stream outlives the freed PCM stage and now feeds a stage of another format.
    s = VESK_makesource(10, 2, nullptr, 0, -1, -1, ps, 0, nullptr);
    std::vector<float> got;
    while (got.size() < 168) {
        int r = s->render(s, 50, scratch, out, 0);
        ASSERT_GT(r, 0);
        // Keeps only the r frames delivered, since fewer than 50 remain at the end: 168 is three
        // renders of 50 and 18 more.
        got.insert(got.end(), out, out + r);
    }
    EXPECT_GT(snr(x, got.data(), 168), 20.0);
    VESK_stagefree(s);
    VESK_closeplatformstream(ps);
}

} // namespace
