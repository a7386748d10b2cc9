// 4x4 block compression.
#include "imagelib/block/block.h"
#include "imagelib/tests/helpers.h"
#include "sys/pack/pack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace imgtest;

namespace {

Bytes flat(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    Bytes px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = b, px[i + 1] = g, px[i + 2] = r, px[i + 3] = a;
    return px;
}

Bytes encode_blocks(const Bytes& px, int w, int h, int alphabits) {
    Bytes out(BLOCK_size(BLOCK_kind(alphabits), w, h));
    size_t n = BLOCK_encode(w, h, alphabits, px.data(), w * 4, out.data(), out.size());
    EXPECT_EQ(n, out.size());
    return out;
}

Bytes decode_blocks(const Bytes& data, int w, int h) {
    Bytes px(size_t(w) * h * 4, 0xCD);
    EXPECT_TRUE(BLOCK_decode(data.data(), data.size(), w, h, px.data(), w * 4));
    return px;
}

double weighted_rms(const Bytes& a, const Bytes& b) {
    const double wt[3] = {0.3, 0.4, 0.3}; // blue, green, red
    double s = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (int k = 0; k < 3; ++k) s += std::pow(wt[k] * (a[i + k] - b[i + k]), 2);
    return std::sqrt(s / double(a.size() / 4));
}

} // namespace

TEST(Block, PartVectors) {
    // Pure red: end points F800 and F801, index word 0.
    Bytes red = encode_blocks(flat(4, 4, 0, 0, 255, 255), 4, 4, 0);
    EXPECT_EQ(Bytes(red.begin(), red.begin() + 8), (Bytes{0x18, 0xFB, 0, 0, 32, 0, 0, 4}));
    EXPECT_EQ(Bytes(red.begin() + 8, red.begin() + 16), (Bytes{0x00, 0xF8, 0x01, 0xF8, 0, 0, 0, 0}));
    EXPECT_EQ(decode_blocks(red, 4, 4), flat(4, 4, 0, 0, 255, 255));

    // Fully transparent with 1-bit transparency: 0000, 0001, every index 3.
    Bytes clear = encode_blocks(flat(4, 4, 9, 9, 9, 0), 4, 4, 1);
    EXPECT_EQ(Bytes(clear.begin() + 8, clear.begin() + 16), (Bytes{0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(decode_blocks(clear, 4, 4), flat(4, 4, 0, 0, 0, 0));

    // Interpolated alpha: opaque FF 00 and zeros; transparent 00 01 and zeros.
    Bytes op = encode_blocks(flat(4, 4, 10, 20, 30, 255), 4, 4, 3);
    EXPECT_EQ(op[0], 0x1C);
    EXPECT_EQ(Bytes(op.begin() + 8, op.begin() + 16), (Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0}));
    Bytes back = decode_blocks(op, 4, 4);
    for (size_t i = 3; i < back.size(); i += 4) EXPECT_EQ(back[i], 255);
    Bytes tr = encode_blocks(flat(4, 4, 10, 20, 30, 0), 4, 4, 3);
    EXPECT_EQ(Bytes(tr.begin() + 8, tr.begin() + 16), (Bytes{0, 1, 0, 0, 0, 0, 0, 0}));

    // Explicit alpha: 128 is stored as 8 and reads as 136.
    Bytes ex = encode_blocks(flat(4, 4, 1, 2, 3, 128), 4, 4, 8);
    EXPECT_EQ(ex[0], 0x1A);
    EXPECT_EQ(ex[5], BLOCK_FLAG_ALPHA4);
    EXPECT_EQ(ex[8], 0x88);
    EXPECT_EQ(decode_blocks(ex, 4, 4)[3], 136);
}

TEST(Block, EdgeBlocksAndTwoColours) {
    // 5 x 5 makes 2 x 2 blocks.
    Bytes big = picture(64, 64, 1), px;
    for (int y = 0; y < 5; ++y) px.insert(px.end(), big.begin() + y * 256, big.begin() + y * 256 + 20);
    Bytes d = encode_blocks(px, 5, 5, 0);
    EXPECT_EQ(d.size(), 48u); // 8 + 4 blocks of 8, rounded to 16
    Bytes back = decode_blocks(d, 5, 5);
    EXPECT_LT(weighted_rms(px, back), 10.0);

    // Two colours that 5-6-5 holds, eight pixels each: coded exactly.
    Bytes two = flat(4, 4, 0, 0, 255, 255);
    for (int i = 0; i < 8; ++i) two[size_t(i) * 4] = 255, two[size_t(i) * 4 + 1] = 255, two[size_t(i) * 4 + 2] = 0;
    EXPECT_EQ(decode_blocks(encode_blocks(two, 4, 4, 0), 4, 4), two);
}

TEST(Block, SystemLibraryDecodesTheSameEndPoints) {
    const int w = 64, h = 32;
    Bytes px = picture(w, h, 7);
    Bytes d = encode_blocks(px, w, h, 0);
    Bytes ours = decode_blocks(d, w, h);
    Bytes sys(size_t(w) * h * 2);
    ASSERT_EQ(PACK_blockdecode(d.data(), d.size(), sys.data(), sys.size()), long(sys.size()));
    int worst = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        unsigned c = sys[2 * i] | (sys[2 * i + 1] << 8);
        int r = int(c >> 11), g = int((c >> 5) & 63), b = int(c & 31);
        // Ours in the same units: equal at the end points, within a step between.
        worst = std::max({worst, std::abs(r - (ours[4 * i + 2] * 31 + 127) / 255),
                          std::abs(g - (ours[4 * i + 1] * 63 + 127) / 255), std::abs(b - (ours[4 * i] * 31 + 127) / 255)});
    }
    EXPECT_LE(worst, 1);
}

TEST(Block, EncoderErrorBounds) {
    const int w = 64, h = 64;
    Bytes grad(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &grad[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = uint8_t(255 - x * 2 - y), p[3] = 255;
        }
    EXPECT_LT(weighted_rms(grad, decode_blocks(encode_blocks(grad, w, h, 0), w, h)), 2.0);
    Bytes noisy = picture(w, h, 3);
    EXPECT_LT(weighted_rms(noisy, decode_blocks(encode_blocks(noisy, w, h, 0), w, h)), 3.0);
    // Short data is refused.
    Bytes d = encode_blocks(noisy, w, h, 0);
    Bytes out(size_t(w) * h * 4);
    EXPECT_FALSE(BLOCK_decode(d.data(), d.size() - 200, w, h, out.data(), w * 4));
    EXPECT_EQ(BLOCK_encode(w, h, 0, noisy.data(), w * 4, out.data(), 100), 0u);
}
