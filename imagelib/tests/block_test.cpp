// 4x4 block compression.
#include "imagelib/block/block.h"
#include "imagelib/tests/helpers.h"
#include "sys/pack/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

TEST(Block, FlatColoursComeBackAsTheDecoderCanForm) {
    // Every 8-bit value an end point widens to comes back exact; any other
    // within one step of what the channel can hold.
    auto widen = [](int v, int bits) { return bits == 5 ? (v * 255 + 16) / 31 : (v * 255 + 32) / 63; };
    for (int bits : {5, 6})
        for (int v = 0; v < (1 << bits); ++v) {
            const int t = widen(v, bits);
            const Bytes px = flat(4, 4, uint8_t(bits == 5 ? t : 0), uint8_t(bits == 6 ? t : 0), uint8_t(bits == 5 ? t : 0), 255);
            EXPECT_EQ(decode_blocks(encode_blocks(px, 4, 4, 0), 4, 4), px) << bits << " bits, " << t;
        }
    int worst = 0;
    for (int t = 0; t < 256; ++t) {
        const Bytes px = flat(4, 4, uint8_t(t), uint8_t(t), uint8_t(t), 255);
        const Bytes back = decode_blocks(encode_blocks(px, 4, 4, 0), 4, 4);
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(back[k] - t));
    }
    EXPECT_LE(worst, 1);
}

TEST(Block, PalettesOfOpaqueAndTransparentBlocks) {
    // Opaque blocks never use the transparent index of the three-colour
    // palette; both palettes serve. With 1-bit transparency the clear pixels
    // read back clear and the opaque ones opaque.
    const int w = 64, h = 64;
    Bytes px = picture(w, h, 5);
    Bytes d = encode_blocks(px, w, h, 0);
    int three = 0, four = 0;
    for (size_t b = BLOCK_HEADER; b + 8 <= d.size() && b < BLOCK_HEADER + size_t(w / 4) * (h / 4) * 8; b += 8) {
        const unsigned c0 = d[b] | (d[b + 1] << 8), c1 = d[b + 2] | (d[b + 3] << 8);
        const uint32_t word = d[b + 4] | (d[b + 5] << 8) | (d[b + 6] << 16) | (uint32_t(d[b + 7]) << 24);
        if (c0 > c1) {
            ++four;
            continue;
        }
        ++three;
        for (int i = 0; i < 16; ++i) EXPECT_NE((word >> (2 * i)) & 3, 3u) << "block at " << b;
    }
    EXPECT_GT(three, 0);
    EXPECT_GT(four, 0);

    for (size_t i = 0; i < px.size(); i += 4) px[i + 3] = ((i / 4) % 7 == 0) ? 40 : 255;
    Bytes back = decode_blocks(encode_blocks(px, w, h, 1), w, h);
    for (size_t i = 0; i < px.size(); i += 4) {
        EXPECT_EQ(back[i + 3], px[i + 3] > 128 ? 255 : 0) << i / 4;
        if (px[i + 3] <= 128) {
            EXPECT_EQ(back[i] | back[i + 1] | back[i + 2], 0) << i / 4;
        }
    }
}

TEST(Block, InterpolatedAlphaFit) {
    // Alphas of 0 and 255 beside a narrow band: the six-level palette keeps
    // them exact and spends its levels on the band.
    Bytes px = flat(4, 4, 50, 60, 70, 0);
    for (int i = 0; i < 16; ++i) px[size_t(i) * 4 + 3] = uint8_t(i < 4 ? 0 : i < 8 ? 255 : 100 + 5 * (i - 8));
    Bytes d = encode_blocks(px, 4, 4, 3);
    EXPECT_LE(d[8], d[9]); // the six-level order
    Bytes back = decode_blocks(d, 4, 4);
    for (int i = 0; i < 16; ++i) {
        const int a = px[size_t(i) * 4 + 3];
        if (a == 0 || a == 255) EXPECT_EQ(back[size_t(i) * 4 + 3], a) << i;
        else EXPECT_NEAR(back[size_t(i) * 4 + 3], a, 4) << i;
    }

    // Random alphas: the fit does better overall than end points on the
    // block's least and greatest alpha, measured on the decoder's levels.
    std::mt19937 rng(11);
    long ours = 0, extremes = 0;
    for (int blk = 0; blk < 400; ++blk) {
        const int lo = int(rng() % 200), span = 1 + int(rng() % (256 - lo - 1));
        for (int i = 0; i < 16; ++i) px[size_t(i) * 4 + 3] = uint8_t(lo + int(rng() % unsigned(span)));
        back = decode_blocks(encode_blocks(px, 4, 4, 3), 4, 4);
        int mn = 255, mx = 0;
        for (int i = 0; i < 16; ++i) mn = std::min<int>(mn, px[size_t(i) * 4 + 3]), mx = std::max<int>(mx, px[size_t(i) * 4 + 3]);
        for (int i = 0; i < 16; ++i) {
            const int a = px[size_t(i) * 4 + 3];
            ours += (back[size_t(i) * 4 + 3] - a) * (back[size_t(i) * 4 + 3] - a);
            int best = 1 << 30;
            for (int k = 0; k < 8; ++k) {
                const int lv = mx == mn ? mx : k == 0 ? mx : k == 1 ? mn : ((8 - k) * mx + (k - 1) * mn) / 7;
                best = std::min(best, (lv - a) * (lv - a));
            }
            extremes += best;
        }
    }
    EXPECT_LT(ours, extremes);
}
