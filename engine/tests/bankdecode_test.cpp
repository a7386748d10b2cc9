// The animation codec: fields that never straddle a word, the root rules,
// key segments of the body channels, smoothing, and damaged records.
#include "engine/anim/bankdecode.h"
#include "engine/tests/anim_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace animtest;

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
