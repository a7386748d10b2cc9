// The animation codec: fields that never straddle a word, the root rules,
// key segments of the body channels, smoothing, and damaged records.
#include "engine/anim/bankdecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Fields packed by the codec's rule: a field that would cross a word starts
// the next one.
struct BitWriter {
    std::vector<uint32_t> words{0};
    int bit = 0;
    void put(uint32_t v, int width) {
        if (width <= 0) return;
        if (bit + width > 32) words.push_back(0), bit = 0;
        words.back() |= (v & (width < 32 ? (1u << width) - 1 : ~0u)) << bit;
        bit += width;
    }
    uint32_t count() const { return uint32_t(32 * (words.size() - 1) + bit); }
    void align() { // to the start of the next word, as the writer of a new block
        if (bit) words.push_back(0), bit = 0;
    }
};

struct Built {
    std::vector<uint8_t> bytes;
    AnimRecord record() const { return AnimRecord{bytes.data(), int(bytes.size())}; }
};

// A record followed by its key table and two streams.
Built build(int channels, int frames, uint16_t flags, const std::vector<int16_t>& keys,
            const std::vector<uint32_t>& s1, uint32_t head1, uint32_t perframe, const std::vector<uint32_t>& s2,
            uint32_t head2, uint32_t perblock) {
    Built b;
    auto& f = b.bytes;
    f.assign(AN_RECORDSIZE, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    std::memcpy(f.data(), "test", 4);
    f[16] = uint8_t(flags), f[17] = uint8_t(flags >> 8);
    f[18] = 74, f[19] = 1; // 330 units a frame
    f[20] = uint8_t(channels);
    f[22] = uint8_t(frames), f[23] = uint8_t(frames >> 8);
    put32(32, head1), put32(36, perframe), put32(40, head2), put32(44, perblock);
    auto append = [&](const void* p, size_t n) {
        size_t at = f.size();
        f.resize(at + n);
        std::memcpy(&f[at], p, n);
        return uint32_t(at);
    };
    put32(48, append(keys.data(), 2 * keys.size()));
    while (f.size() % 4) f.push_back(0);
    put32(52, append(s1.data(), 4 * s1.size()));
    put32(56, append(s2.data(), 4 * s2.size()));
    put32(60, uint32_t(f.size()));
    put32(64, uint32_t(f.size()));
    return b;
}

TEST(AnimCodec, RootRulesAndFieldsThatWouldStraddleAWord) {
    // Stream 1 by hand: ch0 width 5, start 10, bias 16; ch1 width 3, start -4,
    // bias 4 (its start field would cross bit 32: it begins word 1); ch2
    // width 0, start 7. Frame blocks of 8 bits from bit 59.
    uint32_t w0 = 5u | (522u << 4) | (16u << 14) | (3u << 19);
    uint32_t w1 = 508u | (4u << 10) | (0u << 13) | (519u << 17);
    // Frames 1 and 2 from word 2: ch0 +3 then -2, ch1 raw 7 then 0
    // (absolute 3, then -4).
    uint32_t w2 = (19u | (7u << 5)) | ((14u | (0u << 5)) << 8);
    std::vector<uint32_t> s1{w0, w1, w2};
    // One body channel of width 0: start 0.
    std::vector<uint32_t> s2{512u << 4};
    Built b = build(4, 3, 0, {0, 0, 0}, s1, 64, 8, s2, 14, 0);
    float rows[3 * AN_MAXCHANNELS];
    ASSERT_EQ(ANDecodeAnim(b.record(), rows), 1);
    EXPECT_EQ(rows[0], 10);
    EXPECT_EQ(rows[1], -4);
    EXPECT_EQ(rows[2], 7);
    EXPECT_EQ(rows[80 + 0], 13); // accumulates
    EXPECT_EQ(rows[80 + 1], 3);  // absolute
    EXPECT_EQ(rows[80 + 2], 7);  // width 0 keeps its start
    EXPECT_EQ(rows[160 + 0], 11);
    EXPECT_EQ(rows[160 + 1], -4);
    EXPECT_EQ(rows[80 + 3], 0);
    EXPECT_EQ(rows[80 + 79], 0);
}

// Body channels through key segments: one delta block per segment.
Built segments(uint16_t flags) {
    BitWriter s1;
    for (int k = 0; k < 3; k++) s1.put(0, 4), s1.put(512, 10);
    uint32_t head1 = s1.count();
    BitWriter s2;
    s2.put(6, 4), s2.put(512 + 100, 10), s2.put(32, 6); // width 6, start 100, bias 32
    uint32_t head2 = s2.count();
    for (int d : {4, -2, 10}) s2.put(uint32_t(d + 32), 6);
    return build(4, 6, flags, {0, 0, 0, 1, 1, 2}, s1.words, head1, 0, s2.words, head2, 6);
}

TEST(AnimCodec, KeySegmentsAndSmoothing) {
    float rows[6 * AN_MAXCHANNELS];
    Built plain = segments(0);
    ASSERT_EQ(ANDecodeAnim(plain.record(), rows), 1);
    // Frames 1-2 use block 0 (+4), 3-4 block 1 (-2), 5 block 2 (+10).
    const float want[6] = {100, 104, 108, 106, 104, 114};
    for (int n = 0; n < 6; n++) EXPECT_EQ(rows[80 * n + 3], want[n]) << n;
    Built smooth = segments(ANF_SMOOTHED);
    ASSERT_EQ(ANDecodeAnim(smooth.record(), rows), 1);
    // value(n) = value(n - 1) + delta(n - 1)/2 + delta(n)/2, delta(0) = 0.
    const float soft[6] = {100, 102, 106, 107, 105, 109};
    for (int n = 0; n < 6; n++) EXPECT_EQ(rows[80 * n + 3], soft[n]) << n;
    ASSERT_EQ(ANDecodeAnim(plain.record(), rows, true), 1); // the player's flag
    EXPECT_EQ(rows[80 * 5 + 3], 109);
}

TEST(AnimCodec, OneFrameHoldsOnlyStartValues) {
    BitWriter s1;
    for (int v : {1, 2, 3}) s1.put(uint32_t(512 + v), 10);
    BitWriter s2;
    s2.put(512 - 9, 10);
    Built b = build(4, 1, 0, {0}, s1.words, 30, 0, s2.words, 10, 0);
    float row[AN_MAXCHANNELS];
    ASSERT_EQ(ANDecodeAnim(b.record(), row), 1);
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[2], 3);
    EXPECT_EQ(row[3], -9);
}

TEST(AnimCodec, DamagedRecordsAreRefused) {
    Built good = segments(0);
    float rows[6 * AN_MAXCHANNELS];
    struct Damage {
        size_t at;
        uint32_t value;
        int bytes;
    };
    const Damage cases[] = {
        {20, 81, 1},     // channels
        {20, 2, 1},      // channels
        {22, 0, 2},      // frames
        {48, 100000, 4}, // key table
        {56, 100000, 4}, // stream 2
        {44, 1 << 20, 4} // blocks beyond the stream
    };
    for (const Damage& d : cases) {
        Built b = good;
        std::memcpy(&b.bytes[d.at], &d.value, size_t(d.bytes));
        EXPECT_EQ(ANDecodeAnim(b.record(), rows), 0) << d.at;
    }
    Built back = good;
    uint32_t keys;
    std::memcpy(&keys, &back.bytes[48], 4);
    back.bytes[keys + 2 * 4] = 0; // keys 0 0 0 1 0 2
    EXPECT_EQ(ANDecodeAnim(back.record(), rows), 0);
    EXPECT_EQ(ANDecodeAnim(AnimRecord{good.bytes.data(), 40}, rows), 0);
}

} // namespace
