// The lossy DCT codec.
#include "imagelib/dct/dct.h"
#include "imagelib/tests/helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace imgtest;

namespace {

// The picture padded to whole macroblocks by repeating its last row and column.
Bytes padded(const Bytes& px, int w, int h, int* pitch) {
    int pw = (w + 15) / 16 * 16, ph = (h + 15) / 16 * 16;
    *pitch = pw * 4;
    Bytes out(size_t(pw) * ph * 4);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            std::memcpy(&out[(size_t(y) * pw + x) * 4], &px[(size_t(std::min(y, h - 1)) * w + std::min(x, w - 1)) * 4], 4);
    return out;
}

Bytes encode_dct(const Bytes& px, int w, int h, bool alpha, int q, int mode) {
    int pitch;
    Bytes in = padded(px, w, h, &pitch);
    Bytes out(1 << 20);
    int n = DCT_Encode(in.data(), out.data(), int(out.size()), w, h, pitch, alpha, q, mode);
    out.resize(size_t(n));
    return out;
}

double psnr(const Bytes& a, const Bytes& b) {
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (int k = 0; k < 3; ++k, ++n) se += double(a[i + k] - b[i + k]) * (a[i + k] - b[i + k]);
    double mse = se / double(n);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

Bytes smooth(int w, int h) {
    Bytes px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(60 + 120 * x / w);
            p[1] = uint8_t(40 + 100 * (0.5 + 0.5 * std::sin(x * 0.05 + y * 0.03)));
            p[2] = uint8_t(200 - 150 * y / h);
            p[3] = uint8_t((x * 7 + y * 3) & 255);
        }
    return px;
}

// Grey blocks, each one cosine (u across, v down) of an amplitude swept
// finely from block to block, both signs, so that its level passes every
// value near those a byte saturates at; in the last row, blocks of the
// highest frequency alone (a run of 62 zeros before it) and blocks whose
// level is held at 255.
Bytes levels_picture(int w, int h) {
    Bytes px(size_t(w) * h * 4, 255);
    const int n = (w / 8) * (h / 8 - 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = (y / 8) * (w / 8) + x / 8;
            int u = k & 1, v = 1 - u;
            double amp = (k & 2 ? -1 : 1) * (49.0 + 8.0 * k / n);
            if (k >= n) {
                const bool alone = x < w / 2;
                u = alone ? 7 : u, v = alone ? 7 : v;
                amp = alone ? 4.0 + 0.5 * (k - n) : amp > 0 ? 127 : -127;
            }
            const double c = amp * std::cos(M_PI * (2 * (x % 8) + 1) * u / 16) * std::cos(M_PI * (2 * (y % 8) + 1) * v / 16);
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = p[1] = p[2] = uint8_t(std::clamp(std::lround(128 + c), 0L, 255L));
        }
    return px;
}

} // namespace

TEST(Dct, HeaderAndSizes) {
    Bytes px = smooth(20, 20);
    Bytes d = encode_dct(px, 20, 20, false, 4, 0);
    ASSERT_GT(d.size(), 24u);
    EXPECT_EQ(d[0], 'G');
    EXPECT_EQ(d[1], 'M');
    EXPECT_EQ(d[2], 2);
    EXPECT_EQ(d[3], 2);
    int w, h, a, q, size;
    ASSERT_EQ(DCT_Info(d.data(), int(d.size()), &w, &h, &a, &q, &size), 1);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(q, 4);
    EXPECT_EQ(size, int(d.size()));
    EXPECT_EQ(d.size() % 16, 0u);
    for (size_t i = d.size() - 16; i < d.size(); ++i) EXPECT_EQ(d[i], 0);
    // The marker ends the bitstream before the padding.
    EXPECT_TRUE(DCT_Is(d.data(), 2));
    EXPECT_FALSE(DCT_Is("MG", 2));
    EXPECT_EQ(DCT_Info(d.data(), 8, &w, &h, &a, &q, &size), 0);

    // Alpha in mode 1 adds 128 bytes to a 16 x 16 picture; mode 0 adds 256.
    Bytes p16 = smooth(16, 16);
    size_t plain = encode_dct(p16, 16, 16, false, 8, 0).size();
    Bytes m1 = encode_dct(p16, 16, 16, true, 8, 1), m0 = encode_dct(p16, 16, 16, true, 8, 0);
    EXPECT_EQ(m1.size(), plain + 128);
    EXPECT_EQ(m0.size(), plain + 256);
    DCT_Info(m1.data(), int(m1.size()), &w, &h, &a, &q, &size);
    EXPECT_EQ(a, 4);
    DCT_Info(m0.data(), int(m0.size()), &w, &h, &a, &q, &size);
    EXPECT_EQ(a, 8);
}

TEST(Dct, FlatGreyIsDcAndEndOfBlock) {
    Bytes px(16 * 16 * 4, 128);
    Bytes d = encode_dct(px, 16, 16, false, 1, 0);
    // Type and scale (7 bits), then six blocks of a DC size code, its bits and
    // "10": the bitstream is a handful of bytes before the marker.
    size_t marker = 8;
    while (marker + 4 <= d.size() && !(d[marker] == 0 && d[marker + 1] == 0 && d[marker + 2] == 1 && d[marker + 3] == 0x34))
        ++marker;
    EXPECT_LE(marker - 8, 8u);
    Bytes back(16 * 16 * 4);
    ASSERT_EQ(DCT_Decode(back.data(), 64, d.data(), int(d.size()), 16, 16, 0), 1);
    EXPECT_GT(psnr(px, back), 40.0);
}

TEST(Dct, RefusesWhatTheHeaderCannotHold) {
    Bytes px(16 * 16 * 4, 1), out(4096);
    EXPECT_EQ(DCT_Encode(px.data(), out.data(), int(out.size()), 4096, 16, 4096 * 4, 0, 1, 0), 0);
    EXPECT_EQ(DCT_Encode(px.data(), out.data(), int(out.size()), 16, 16, 64, 0, 0, 0), 0);
    EXPECT_EQ(DCT_Encode(px.data(), out.data(), int(out.size()), 16, 16, 64, 0, 32, 0), 0);
    EXPECT_EQ(DCT_Encode(px.data(), out.data(), 20, 16, 16, 64, 0, 1, 0), 0); // no room
    // A 1024 x 1024 picture with its 8-bit alpha plane is past the 20-bit size.
    Bytes big(size_t(1024) * 1024 * 4, 9), room(3 << 20);
    EXPECT_EQ(DCT_Encode(big.data(), room.data(), int(room.size()), 1024, 1024, 4096, 1, 31, 0), 0);
}

TEST(Dct, SmoothPictureRoundTrips) {
    const int w = 96, h = 80;
    Bytes px = smooth(w, h);
    struct Case {
        int q;
        double want;
    } cases[] = {{1, 35.0}, {17, 30.0}};
    for (auto c : cases)
        for (int mode : {0, 1}) {
            Bytes d = encode_dct(px, w, h, true, c.q, mode);
            ASSERT_GT(d.size(), 0u);
            for (int flags : {0, 2, 6}) {
                Bytes back(px.size());
                ASSERT_EQ(DCT_Decode(back.data(), w * 4, d.data(), int(d.size()), w, h, flags), 1);
                EXPECT_GE(psnr(px, back), c.want) << c.q;
                for (size_t i = 3; i < px.size(); i += 4) {
                    uint8_t want = mode ? uint8_t((px[i] >> 4) * 17) : px[i];
                    ASSERT_EQ(back[i], want) << i;
                }
            }
        }
}

TEST(Dct, DecodersAgreeAndClipToTheCaller) {
    const int w = 40, h = 24;
    Bytes px = picture(w, h, 12);
    Bytes d = encode_dct(px, w, h, false, 3, 0);
    Bytes seed = {0x18}; // a seed for the fuzz target: its flags byte, then the data
    seed.insert(seed.end(), d.begin(), d.end());
    save(scratch("seed.dctf"), seed);
    Bytes a(size_t(w) * h * 4 + 64, 0xEE), b(a.size(), 0xEE), c(a.size(), 0xEE);
    ASSERT_EQ(DCT_Decode(a.data(), w * 4, d.data(), int(d.size()), w, h, 0), 1);
    ASSERT_EQ(DCT_Decode(b.data(), w * 4, d.data(), int(d.size()), w, h, 2), 1);
    ASSERT_EQ(DCT_Decode(c.data(), w * 4, d.data(), int(d.size()), w, h, 6), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    for (size_t i = size_t(w) * h * 4; i < a.size(); ++i) ASSERT_EQ(a[i], 0xEE); // nothing past the buffer
    EXPECT_GT(psnr(Bytes(a.begin(), a.begin() + long(px.size())), px), 30.0);
    EXPECT_EQ(a[3], 255); // no plane: opaque
}

TEST(Dct, RowOrderFlag) {
    // Data written in column order read in row order places macroblocks elsewhere:
    // a picture whose left column is dark and right column light comes out with
    // its second macroblock (the one below) in the top right.
    const int w = 32, h = 32;
    Bytes px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::memset(&px[(size_t(y) * w + x) * 4], (x < 16 ? 20 : 230) + (y < 16 ? 0 : 10), 4);
    Bytes d = encode_dct(px, w, h, false, 2, 0);
    Bytes cols(px.size()), rows(px.size());
    ASSERT_EQ(DCT_Decode(cols.data(), w * 4, d.data(), int(d.size()), w, h, 0), 1);
    ASSERT_EQ(DCT_Decode(rows.data(), w * 4, d.data(), int(d.size()), w, h, 1), 1);
    EXPECT_NEAR(cols[(size_t(0) * w + 20) * 4], 230, 3);
    EXPECT_NEAR(rows[(size_t(0) * w + 20) * 4], 30, 3);
}

// The bits are stored eight bytes at a time: data that ends anywhere near the
// room's end is written whole when it fits and refused when it does not,
// with nothing past the room touched. Grain and hard stripes at the finest
// scale give levels past the code table (both escape lengths); the picture
// must come back, and the data is the codec's as it always was (a hash of it:
// other programs read these files).
TEST(Dct, RoomEdgeAndEscapes) {
    enum Kind { Grain, Stripes };
    struct Case {
        int q;
        Kind kind;
        double want;
        uint32_t hash;
    } cases[] = {{1, Grain, 36.0, 2115574207u}, {1, Stripes, 40.0, 202928971u}, {17, Grain, 19.0, 4013841124u}};
    const int w = 48, h = 32;
    for (auto c : cases) {
        Bytes px = smooth(w, h);
        std::mt19937 rng(uint32_t(c.q));
        // Grey: the same on all three channels, so what it adds is luminance.
        for (size_t i = 0; i < px.size(); i += 4) {
            int g = int(rng() % 121) - 60;
            for (int k = 0; k < 3; ++k)
                px[i + k] = c.kind == Stripes ? ((i / 4) % w / 2) % 2 ? 255 : 0 : uint8_t(std::clamp(int(px[i + k]) + g, 0, 255));
        }
        Bytes whole = encode_dct(px, w, h, true, c.q, 1);
        ASSERT_GT(whole.size(), 64u) << c.q;
        uint32_t fnv = 2166136261u;
        for (uint8_t b : whole) fnv = (fnv ^ b) * 16777619u;
        EXPECT_EQ(fnv, c.hash) << c.q << " kind " << c.kind;
        Bytes back(px.size());
        ASSERT_EQ(DCT_Decode(back.data(), w * 4, whole.data(), int(whole.size()), w, h, 0), 1) << c.q;
        EXPECT_GE(psnr(px, back), c.want) << c.q << " kind " << c.kind;
        const int n = int(whole.size());
        for (int room = n - 40; room <= n; ++room) {
            Bytes out(size_t(n) + 16, 0xA5);
            int got = DCT_Encode(px.data(), out.data(), room, w, h, w * 4, 1, c.q, 1);
            EXPECT_EQ(got, room == n ? n : 0) << c.q << " room " << room;
            for (size_t i = size_t(room); i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << c.q << " room " << room;
            if (got) {
                EXPECT_TRUE(std::equal(whole.begin(), whole.end(), out.begin())) << c.q;
            }
        }
    }
}

// Levels near the limits of a byte, where codes are looked up by the level's
// byte and the levels it cannot hold are coded apart (126 to 128 and 130,
// -125 to -129, 255 both ways), and long runs of zeros after escapes: the
// data is the codec's as it always was.
TEST(Dct, LevelsAtTheLimitsOfAByte) {
    const int w = 256, h = 64;
    Bytes px = levels_picture(w, h);
    Bytes d = encode_dct(px, w, h, false, 1, 0);
    uint32_t fnv = 2166136261u;
    for (uint8_t b : d) fnv = (fnv ^ b) * 16777619u;
    EXPECT_EQ(fnv, 3656575582u);
    Bytes back(px.size());
    ASSERT_EQ(DCT_Decode(back.data(), w * 4, d.data(), int(d.size()), w, h, 0), 1);
    EXPECT_GE(psnr(px, back), 34.0);
}

TEST(Dct, DamagedDataIsRefused) {
    Bytes px = picture(32, 32, 3);
    Bytes d = encode_dct(px, 32, 32, true, 2, 0);
    Bytes out(32 * 32 * 4);
    for (size_t cut : {size_t(0), size_t(5), size_t(9), size_t(40), d.size() / 2, d.size() - 1})
        EXPECT_EQ(DCT_Decode(out.data(), 128, d.data(), int(cut), 32, 32, 0), 0) << cut;
    // Found by the fuzz target: DC differences that pile up past the
    // transform's range.
    const Bytes piled = {0x47, 0x4d, 0x8f, 0x47, 0x4d, 0x0, 0x0, 0x96, 0x72, 0x96, 0x0, 0x47, 0x4d, 0xc7, 0x31, 0x0,
                         0x0, 0x47, 0x4d, 0x0, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74,
                         0x0, 0xff, 0xff, 0x60, 0x60, 0x0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                         0xff, 0x2, 0x70, 0xea, 0xff, 0x0, 0x0, 0x0, 0x0, 0xfa, 0xff, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0,
                         0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0xff, 0x0, 0x96, 0x0, 0x0, 0x0,
                         0x1, 0x0, 0x0, 0x4d, 0x0, 0xc, 0x0, 0x9, 0x0};
    Bytes wide(55 * 55 * 4);
    DCT_Decode(wide.data(), 55 * 4, piled.data(), int(piled.size()), 55, 55, 6);
    // Noise after a valid header: refused or decoded, never read past its end.
    std::mt19937 rng(1);
    for (int t = 0; t < 200; ++t) {
        Bytes n(d.begin(), d.begin() + 9);
        n.resize(size_t(60 + rng() % 400));
        for (size_t i = 9; i < n.size(); ++i) n[i] = uint8_t(rng());
        uint32_t size = uint32_t(n.size());
        n[4] = uint8_t(size), n[5] = uint8_t(size >> 8), n[6] = uint8_t((size >> 16) & 0x0F);
        n[7] = 0;
        DCT_Decode(out.data(), 128, n.data(), int(n.size()), 32, 32, int(t % 8));
    }
}

TEST(Dct, InverseTransformMeetsIeee1180) {
    // Random blocks in three ranges, both signs, through the double-precision
    // forward and inverse transforms; our inverse against the exact one.
    double cosines[8][8];
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u) cosines[x][u] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
    std::mt19937 rng(1180);
    struct Range {
        int lo, hi;
    } ranges[] = {{-256, 255}, {-5, 5}, {-300, 300}};
    for (auto r : ranges)
        for (int sign : {1, -1}) {
            double perr[64] = {}, pmse[64] = {};
            int peak = 0;
            const int N = 10000;
            for (int t = 0; t < N; ++t) {
                double in[64], coef[64];
                for (double& v : in) v = sign * double(r.lo + int(rng() % unsigned(r.hi - r.lo + 1)));
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        double s = 0;
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x) s += cosines[x][u] * cosines[y][v] * in[y * 8 + x];
                        coef[v * 8 + u] = std::clamp(std::round(s), -2048.0, 2047.0);
                    }
                short blk[64];
                for (int i = 0; i < 64; ++i) blk[i] = short(coef[i]);
                DCT_Inverse(blk);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        double s = 0;
                        for (int v = 0; v < 8; ++v)
                            for (int u = 0; u < 8; ++u) s += cosines[x][u] * cosines[y][v] * coef[v * 8 + u];
                        int ref = int(std::clamp(std::round(s), -256.0, 255.0));
                        int e = blk[y * 8 + x] - ref;
                        peak = std::max(peak, std::abs(e));
                        perr[y * 8 + x] += e;
                        pmse[y * 8 + x] += e * e;
                    }
            }
            double omse = 0, ome = 0;
            for (int i = 0; i < 64; ++i) {
                EXPECT_LE(pmse[i] / N, 0.06);
                EXPECT_LE(std::abs(perr[i]) / N, 0.015);
                omse += pmse[i];
                ome += perr[i];
            }
            EXPECT_LE(peak, 1);
            EXPECT_LE(omse / (64.0 * N), 0.02);
            EXPECT_LE(std::abs(ome) / (64.0 * N), 0.0015);
        }
}
