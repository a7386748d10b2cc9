// Movie frames: the decoder on frames made by the data builder's encoder and
// on hand-made bit strings, the blitter in every mode, and refused input.
#include "sys/movie/mad.h"
#include "sys/movie/madcodes.h"

#include "tools/mkdata/lib/movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using mkdata::Bytes;
using mkdata::MadBits;

struct TestStore {
    std::vector<uint32_t> words;
    MADSTORE s;
    TestStore(int width, int height, uint32_t fill = 0) : words(size_t(width / 2) * size_t(height), fill) {
        s = MADSTORE{words.data(), width / 2, width, height};
    }
    explicit TestStore(const mkdata::Store& from) : words(from.words) {
        s = MADSTORE{words.data(), from.stride(), from.width, from.height};
    }
    int luma(int x, int y) const {
        uint32_t w = words[size_t(y) * size_t(s.stride) + size_t(x / 2)];
        return int(x & 1 ? w >> 16 & 0xFF : w >> 24);
    }
    int cb(int x, int y) const {
        return int(words[size_t(y) * size_t(s.stride) + size_t(x / 2)] >> 8 & 0xFF);
    }
    int cr(int x, int y) const { return int(words[size_t(y) * size_t(s.stride) + size_t(x / 2)] & 0xFF); }
};

int dcsample(int dc) {
    return std::clamp(int(std::floor(dc * 0.5 + 64.5)), 0, 127);
}

// A key-frame macroblock whose six blocks carry only DC values.
void dcmacroblock(MadBits& bits, const int dc[6]) {
    int none[64] = {};
    for (int b = 0; b < 6; b++) mkdata::mad_putblock(bits, dc[b], none);
}

int decode(const Bytes& data, int delta, int scale, const MADSTORE* ref, const MADSTORE* out, int x = 0,
           int y = 0) {
    if (MAD_beginframe(data.data(), ptrdiff_t(data.size()), delta, scale) != MAD_OK) return MAD_BAD;
    return MAD_macroblock(ref, out, x, y);
}

mkdata::Picture picture(int w, int h, int seed) {
    return mkdata::movie_pictures(w, h, 8)[size_t(seed)];
}

TEST(MadCodes, CoefficientCodeIsPrefixFreeAndFillsAllButTheTwelveZeroPrefix) {
    // With their sign bits, the codes, end of block and escape cover every bit
    // string except those starting with twelve zeros.
    double sum = std::ldexp(1.0, -int(MAD_EOBLEN)) + std::ldexp(1.0, -int(MAD_ESCLEN));
    std::vector<std::string> all = {"10", "000001"};
    for (const MADCODE& c : MAD_codes) {
        sum += std::ldexp(1.0, -int(std::strlen(c.bits)));
        all.push_back(std::string(c.bits) + "0");
        all.push_back(std::string(c.bits) + "1");
    }
    EXPECT_DOUBLE_EQ(sum, 1.0 - std::ldexp(1.0, -12));
    for (const auto& a : all)
        for (const auto& b : all)
            if (&a != &b) {
                EXPECT_NE(b.rfind(a, 0), 0u) << a << " is a prefix of " << b;
            }
}

TEST(MadDecode, DcOnlyBlocksFillTheirSamples) {
    // Odd and even DC values, both clamps, and a different value per block so
    // that each lands in its own quadrant or chroma byte.
    const int dc[6] = {20, -3, 127, -128, 41, -60};
    MadBits bits;
    dcmacroblock(bits, dc);
    TestStore out(32, 32, 0xDEADBEEF);
    ASSERT_EQ(decode(bits.bytes(), 0, 4, nullptr, &out.s, 16, 16), MAD_OK) << MAD_error();
    EXPECT_EQ(MAD_bitsread(), int64_t(bits.size()));
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            bool inside = x >= 16 && y >= 16;
            if (!inside) {
                ASSERT_EQ(out.words[size_t(y) * 16 + size_t(x / 2)], 0xDEADBEEF);
                continue;
            }
            int block = (x >= 24) + 2 * (y >= 24);
            ASSERT_EQ(out.luma(x, y), dcsample(dc[block])) << x << "," << y;
            ASSERT_EQ(out.cb(x, y), dcsample(dc[4]));
            ASSERT_EQ(out.cr(x, y), dcsample(dc[5]));
        }
    EXPECT_EQ(dcsample(127), 127);
    EXPECT_EQ(dcsample(-128), 0);
}

TEST(MadDecode, OneCoefficientGivesItsCosineAcrossTheBlock) {
    // Scan position 1 is row 0, column 1: a horizontal half cosine that does
    // not change down the block; position 2 is the vertical one.
    for (int pos : {1, 2}) {
        int levels[64] = {};
        levels[pos] = 3;
        MadBits bits;
        mkdata::mad_putblock(bits, 0, levels);
        int none[64] = {};
        for (int b = 1; b < 6; b++) mkdata::mad_putblock(bits, 0, none);
        TestStore out(16, 16);
        ASSERT_EQ(decode(bits.bytes(), 0, 8, nullptr, &out.s), MAD_OK) << MAD_error();
        int index = pos == 1 ? 8 : 1; // storage index column x 8 + row
        double g = 3.0 * MAD_quantiser()[index] / 65536.0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                int t = pos == 1 ? x : y;
                double v =
                    g * 2 * std::cos(3.14159265358979 / 16) * std::cos((2 * t + 1) * 3.14159265358979 / 16);
                EXPECT_NEAR(out.luma(x, y), 64 + v, 0.51) << pos << ": " << x << "," << y;
            }
    }
}

TEST(MadDecode, QuantiserFollowsScaleAndIntraMatrix) {
    static const uint8_t none[4] = {};
    ASSERT_EQ(MAD_beginframe(none, 4, 0, 5), MAD_OK);
    const int32_t* q = MAD_quantiser();
    EXPECT_EQ(q[0], 32768);
    // (u, v) = (0, 1): a(1) = sqrt(2) cos(pi / 16); the matrix entry is 16.
    double s = std::round(65536.0 / (8 * std::sqrt(2.0) * std::cos(3.14159265358979 / 16)));
    EXPECT_EQ(q[1], int32_t(std::round(s * 5 * 16 / 16)));
    // (4, 4): a(4) = 1; the entry is 32.
    EXPECT_EQ(q[36], int32_t(std::round(std::round(65536.0 / 8) * 5 * 32 / 16)));
}

TEST(MadDecode, EscapeWithLevelMinusOneIsTenOnes) {
    // DC 0, then the escape, level -1 as 1111111111, run 0, end of block:
    // the same block as the table code for run 0, level -1.
    MadBits escaped, coded;
    escaped.put("00000000 000001 1111111111 000000 10");
    coded.put("00000000 11 1 10");
    int none[64] = {};
    for (int b = 1; b < 6; b++) {
        mkdata::mad_putblock(escaped, 0, none);
        mkdata::mad_putblock(coded, 0, none);
    }
    TestStore a(16, 16), b(16, 16);
    ASSERT_EQ(decode(escaped.bytes(), 0, 8, nullptr, &a.s), MAD_OK) << MAD_error();
    ASSERT_EQ(decode(coded.bytes(), 0, 8, nullptr, &b.s), MAD_OK) << MAD_error();
    EXPECT_EQ(a.words, b.words);
    EXPECT_LT(a.luma(0, 0), a.luma(7, 0)); // a negative horizontal coefficient
    // The encoder writes that pattern when the escape is forced.
    int levels[64] = {};
    levels[1] = -1;
    MadBits forced;
    mkdata::mad_putblock(forced, 0, levels, true);
    MadBits expect;
    expect.put("00000000 000001 1111111111 000000 10");
    EXPECT_EQ(forced.bytes(), expect.bytes());
}

TEST(MadDecode, ZeroMotionDeltaReproducesTheReference) {
    mkdata::MadEncoder enc(64, 48);
    enc.encode(mkdata::mad_store(picture(64, 48, 3)), true);
    TestStore ref(enc.decoded());
    // Header 1b, motion (0, 0), six offsets of 0 in every macroblock.
    MadBits bits;
    for (int mb = 0; mb < 12; mb++) {
        bits.put("1 0 0");
        for (int b = 0; b < 6; b++) bits.small(0);
    }
    Bytes data = bits.bytes();
    for (bool inplace : {false, true}) {
        TestStore out(64, 48, 0x11111111);
        TestStore& target = inplace ? ref : out;
        std::vector<uint32_t> before = ref.words;
        ASSERT_EQ(MAD_beginframe(data.data(), ptrdiff_t(data.size()), 1, 3), MAD_OK);
        for (int y = 0; y < 48; y += 16)
            for (int x = 0; x < 64; x += 16) ASSERT_EQ(MAD_macroblock(&ref.s, &target.s, x, y), MAD_OK);
        EXPECT_EQ(target.words, before);
    }
}

TEST(MadDecode, CopiedBlocksMoveAndTakeTheirOffset) {
    TestStore ref(64, 64);
    for (size_t i = 0; i < ref.words.size(); i++) ref.words[i] = uint32_t(i * 2654435761u) & 0x7F7F7F7F;
    // Header 01b with Y0, Y3 and Cr copied; motion (-3, 5); offsets +4, -16
    // and +16 (clamped at the sample range); the rest DC-coded.
    MadBits bits;
    bits.put("01");
    bits.put(0x29, 6);
    bits.small(-3);
    bits.small(5);
    int none[64] = {};
    bits.small(4);                         // Y0
    mkdata::mad_putblock(bits, 10, none);  // Y1
    mkdata::mad_putblock(bits, -10, none); // Y2
    bits.small(-16);                       // Y3
    mkdata::mad_putblock(bits, 0, none);   // Cb
    bits.small(16);                        // Cr
    TestStore out(64, 64);
    ASSERT_EQ(decode(bits.bytes(), 1, 3, &ref.s, &out.s, 16, 16), MAD_OK) << MAD_error();
    int rx = 16 - 3, ry = 16 + 5;
    auto clamp = [](int v) { return std::clamp(v, 0, 127); };
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(out.luma(16 + x, 16 + y), clamp(ref.luma(rx + x, ry + y) + 4));
            EXPECT_EQ(out.luma(24 + x, 24 + y), clamp(ref.luma(rx + 8 + x, ry + 8 + y) - 16));
            EXPECT_EQ(out.luma(24 + x, 16 + y), dcsample(10));
            EXPECT_EQ(out.luma(16 + x, 24 + y), dcsample(-10));
        }
    // Chroma: one byte per two pixels and two rows, from word (rx >> 1) + cx.
    for (int cy = 0; cy < 8; cy++)
        for (int cx = 0; cx < 8; cx++)
            for (int r = 0; r < 2; r++) {
                uint32_t src = ref.words[size_t(ry + 2 * cy) * 32 + size_t((rx >> 1) + cx)];
                EXPECT_EQ(out.cr(16 + 2 * cx, 16 + 2 * cy + r), clamp(int(src & 0xFF) + 16));
                EXPECT_EQ(out.cb(16 + 2 * cx, 16 + 2 * cy + r), 64);
            }
}

TEST(MadDecode, AllCodedDeltaMacroblockHasNoMotion) {
    // Header 00b: six coded blocks and no motion vector follow.
    MadBits bits;
    bits.put("00");
    const int dc[6] = {2, 4, 6, 8, 10, 12};
    dcmacroblock(bits, dc);
    TestStore ref(16, 16), out(16, 16);
    ASSERT_EQ(decode(bits.bytes(), 1, 3, &ref.s, &out.s), MAD_OK) << MAD_error();
    EXPECT_EQ(MAD_bitsread(), int64_t(bits.size()));
    EXPECT_EQ(out.luma(15, 15), dcsample(8));
}

// Decodes a movie chunk by chunk into two stores as the player does: each
// frame into a buffer of its own, the reference moving on except after a
// droppable frame.
std::vector<std::vector<uint32_t>> playback(const Bytes& movie, int w, int h) {
    std::vector<std::vector<uint32_t>> shown;
    TestStore ref(w, h);
    size_t at = 0;
    while (at < movie.size()) {
        MADCHUNK c;
        EXPECT_EQ(MAD_readchunk(movie.data() + at, movie.size() - at, &c), MAD_OK) << MAD_error();
        if (testing::Test::HasFailure()) break;
        TestStore out(w, h);
        EXPECT_EQ(MAD_decodeframe(&c, &ref.s, &out.s), MAD_OK) << MAD_error();
        shown.push_back(out.words);
        if (c.tag != MAD_EXTRA) ref.words = out.words;
        at += c.size;
    }
    return shown;
}

TEST(MovieEncoder, PlaybackMatchesTheEncoderAndThePictures) {
    const int w = 96, h = 64;
    auto pictures = mkdata::movie_pictures(w, h, 12);
    mkdata::MovieOptions options;
    options.keyinterval = 6;
    options.droppable = true;
    Bytes movie = mkdata::mad_movie(pictures, options);
    ASSERT_FALSE(movie.empty());
    auto shown = playback(movie, w, h);
    ASSERT_EQ(shown.size(), pictures.size());

    // The encoder's own reconstruction is what the player shows; and it is
    // close to the pictures.
    mkdata::MadEncoder enc(w, h, options.frames);
    int delta = 0, tags[3] = {};
    size_t at = 0;
    for (size_t i = 0; i < pictures.size(); i++) {
        MADCHUNK c;
        ASSERT_EQ(MAD_readchunk(movie.data() + at, movie.size() - at, &c), MAD_OK);
        at += c.size;
        tags[c.tag == MAD_KEY ? 0 : c.tag == MAD_DELTA ? 1 : 2]++;
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
        EXPECT_EQ(c.duration, 2184533);
        auto source = mkdata::mad_store(pictures[i]);
        enc.encode(source, c.tag == MAD_KEY, c.tag != MAD_EXTRA);
        EXPECT_EQ(enc.decoded().words, shown[i]) << "frame " << i;
        long err = 0;
        TestStore a(source), b(enc.decoded());
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) err += std::abs(a.luma(x, y) - b.luma(x, y));
        EXPECT_LT(double(err) / (w * h), 2.0) << "frame " << i;
        delta += c.delta;
    }
    EXPECT_EQ(tags[0], 2);
    EXPECT_EQ(tags[1], 6); // 1, 3, 5, 7, 9, 11
    EXPECT_EQ(tags[2], 4); // 2, 4, 8, 10
    EXPECT_EQ(delta, 10);
}

TEST(MovieEncoder, InPlaceMoviesDecodeInPlace) {
    // Motion copies in a frame decoded in place see the macroblocks already
    // decoded; the encoder made for it predicts from the same pixels.
    const int w = 64, h = 48;
    mkdata::MadOptions options;
    options.inplace = true;
    options.search = 6;
    mkdata::MadEncoder enc(w, h, options);
    TestStore store(w, h);
    auto pictures = mkdata::movie_pictures(w, h, 6);
    for (size_t i = 0; i < pictures.size(); i++) {
        Bytes data = enc.encode(mkdata::mad_store(pictures[i]), i == 0);
        Bytes chunk = mkdata::mad_chunk(i ? MAD_DELTA : MAD_KEY, data, w, h, options.scale, 0);
        MADCHUNK c;
        ASSERT_EQ(MAD_readchunk(chunk.data(), chunk.size(), &c), MAD_OK);
        ASSERT_EQ(MAD_decodeframe(&c, &store.s, &store.s), MAD_OK) << MAD_error();
        EXPECT_EQ(store.words, enc.decoded().words) << "frame " << i;
    }
}

// --- Refused input -------------------------------------------------------

TEST(MadDecode, TruncatedFramesAreRefusedAndLeaveTheStore) {
    mkdata::MadEncoder enc(32, 32);
    auto pics = mkdata::movie_pictures(32, 32, 2);
    Bytes key = enc.encode(mkdata::mad_store(pics[0]), true);
    Bytes delta = enc.encode(mkdata::mad_store(pics[1]), false);
    TestStore ref(enc.reference());
    for (const Bytes* frame : {&key, &delta}) {
        int isdelta = frame == &delta;
        for (size_t n = 0; n + 2 <= frame->size(); n += 2) {
            // An exact-sized copy, so that any read past it is seen.
            std::vector<uint8_t> part(frame->begin(), frame->begin() + ptrdiff_t(n));
            TestStore out(32, 32, 0x01020304);
            MADCHUNK c{};
            c.width = c.height = 32;
            c.delta = isdelta;
            c.scale = 3;
            c.data = part.data();
            c.datasize = part.size();
            ASSERT_EQ(MAD_decodeframe(&c, &ref.s, &out.s), MAD_BAD) << n << " of " << frame->size();
            EXPECT_NE(std::string(MAD_error()).find("MAD_macroblock - "), std::string::npos);
        }
    }
}

TEST(MadDecode, CorruptCodesAreRefused) {
    int none[64] = {};
    struct Case {
        const char* name;
        void (*build)(MadBits&);
        int delta;
    } cases[] = {
        {"escape run past position 63", [](MadBits& b) { b.put("00000000 000001 0000000001 111111 10"); }, 0},
        {"64 coefficients",
         [](MadBits& b) {
             b.put(0, 8);
             for (int i = 0; i < 64; i++) b.put("110");
             b.put("10");
         },
         0},
        {"twelve zeros", [](MadBits& b) { b.put("00000000 0000000000001111 10"); }, 0},
        {"motion left of the picture", [](MadBits& b) { b.put("1 110000 0 0 0 0 0 0 0"); }, 1},
        {"motion below the picture", [](MadBits& b) { b.put("1 0 100000 0 0 0 0 0 0"); }, 1},
    };
    for (const Case& c : cases) {
        MadBits bits;
        c.build(bits);
        for (int b = 0; b < 6; b++) mkdata::mad_putblock(bits, 0, none);
        Bytes data = bits.bytes();
        TestStore ref(16, 16), out(16, 16, 0x05060708);
        EXPECT_EQ(decode(data, c.delta, 3, &ref.s, &out.s), MAD_BAD) << c.name;
        EXPECT_EQ(out.words, std::vector<uint32_t>(128, 0x05060708)) << c.name;
        // A refused frame stays refused.
        EXPECT_EQ(MAD_macroblock(&ref.s, &out.s, 0, 0), MAD_BAD) << c.name;
    }
    // A copy needs a reference; a macroblock must lie inside the store.
    MadBits copy;
    copy.put("1 0 0 0 0 0 0 0 0");
    TestStore out(16, 16);
    EXPECT_EQ(decode(copy.bytes(), 1, 3, nullptr, &out.s), MAD_BAD);
    EXPECT_EQ(decode(copy.bytes(), 1, 3, &out.s, &out.s, 2, 0), MAD_BAD);
    EXPECT_EQ(decode(copy.bytes(), 1, 3, &out.s, &out.s, 0, 0), MAD_OK);
}

TEST(MadDecode, RandomDamageNeverReadsOrWritesOutside) {
    const int w = 64, h = 48;
    auto pics = mkdata::movie_pictures(w, h, 3);
    mkdata::MovieOptions options;
    Bytes movie = mkdata::mad_movie(pics, options);
    std::mt19937 rng(14);
    for (int round = 0; round < 300; round++) {
        Bytes damaged = movie;
        int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; i++) damaged[rng() % damaged.size()] ^= uint8_t(1u << (rng() % 8));
        if (round % 3 == 0) damaged.resize(rng() % damaged.size());
        TestStore ref(w, h), out(w, h);
        size_t at = 0;
        while (at < damaged.size()) {
            MADCHUNK c;
            if (MAD_readchunk(damaged.data() + at, damaged.size() - at, &c) != MAD_OK) break;
            MAD_decodeframe(&c, &ref.s, &out.s);
            at += c.size;
        }
        for (uint32_t word : out.words) ASSERT_EQ(word & 0x80808080, 0u);
    }
}

TEST(MadChunk, HeaderFieldsAndRefusals) {
    Bytes data = {1, 2, 3, 4};
    Bytes chunk = mkdata::mad_chunk(MAD_EXTRA, data, 320, 240, 9, 2184533);
    ASSERT_EQ(chunk.size(), 28u);
    MADCHUNK c;
    ASSERT_EQ(MAD_readchunk(chunk.data(), chunk.size(), &c), MAD_OK);
    EXPECT_EQ(c.tag, MAD_EXTRA);
    EXPECT_EQ(std::memcmp(chunk.data(), "MADe", 4), 0);
    EXPECT_EQ(c.size, 28u);
    EXPECT_EQ(c.duration, 2184533);
    EXPECT_EQ(c.width, 320);
    EXPECT_EQ(c.height, 240);
    EXPECT_EQ(c.scale, 9);
    EXPECT_EQ(c.delta, 1);
    EXPECT_EQ(c.datasize, 4u);
    EXPECT_EQ(c.data, chunk.data() + 24);

    EXPECT_EQ(MAD_readchunk(chunk.data(), 27, &c), MAD_BAD);
    EXPECT_STREQ(MAD_error(), "MAD_readchunk - chunk runs past the end of the data");
    EXPECT_EQ(MAD_readchunk(chunk.data(), 23, &c), MAD_BAD);
    Bytes bad = chunk;
    bad[3] = 'x';
    EXPECT_EQ(MAD_readchunk(bad.data(), bad.size(), &c), MAD_BAD);
    EXPECT_STREQ(MAD_error(), "MAD_readchunk - not a video chunk");
    bad = chunk;
    bad[4] = 20;
    EXPECT_EQ(MAD_readchunk(bad.data(), bad.size(), &c), MAD_BAD);
    bad = chunk;
    bad[17] = 0x80; // negative width
    EXPECT_EQ(MAD_readchunk(bad.data(), bad.size(), &c), MAD_BAD);
    // A picture larger than the store is refused before any decoding.
    ASSERT_EQ(MAD_readchunk(chunk.data(), chunk.size(), &c), MAD_OK);
    TestStore small(64, 64);
    EXPECT_EQ(MAD_decodeframe(&c, &small.s, &small.s), MAD_BAD);
}

TEST(MadToYuv, StudioRangeInSampleOrder) {
    uint32_t words[2] = {0x00107F40, 0x7F01203F}; // Y1 0, Y2 0x10, Cb 0x7F, Cr 0x40
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    MAD_toyuv(words, out, 3); // the odd last pixel is not converted
    auto s = [](int v) { return uint8_t(2 * v - v / 4 + 16); };
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[1], 239);
    EXPECT_EQ(out[2], s(0x10));
    EXPECT_EQ(out[3], s(0x40));
    EXPECT_EQ(out[4], 0xEE);
    MAD_toyuv(words, out, 4);
    EXPECT_EQ(out[4], 239);
    EXPECT_EQ(out[5], s(0x20));
    EXPECT_EQ(out[6], s(0x01));
    EXPECT_EQ(out[7], s(0x3F));
}

// --- The blitter ---------------------------------------------------------

struct Target {
    int w, h, bpp;
    std::vector<uint8_t> bytes;
    MADTARGET t{};
    Target(int width, int height, int depth) : w(width), h(height), bpp(depth) {
        int bytespp = depth == 32 ? 4 : 2;
        bytes.assign(size_t(width) * size_t(height) * size_t(bytespp), 0xA5);
        t.pixels = bytes.data();
        t.stride = width * bytespp;
        t.width = width;
        t.height = height;
        t.bpp = depth;
        t.maxx = width;
        t.maxy = height;
    }
    uint32_t at(int x, int y) const {
        if (bpp == 32) {
            uint32_t v;
            std::memcpy(&v, &bytes[size_t(y) * size_t(t.stride) + size_t(x) * 4], 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, &bytes[size_t(y) * size_t(t.stride) + size_t(x) * 2], 2);
        return v;
    }
    uint32_t untouched() const { return bpp == 32 ? 0xA5A5A5A5 : 0xA5A5; }
};

// The conversion written out in floating point.
uint32_t expected(int bpp, int ys, int cb, int cr, bool round) {
    double y = 2 * ys + 1, b = 2 * cb + 1 - 128.0, r = 2 * cr + 1 - 128.0;
    auto c = [](double v) { return std::clamp(int(std::floor(v + 0.5)), 0, 255); };
    int R = c(y + 1.402 * r), G = c(y - 0.3441 * b - 0.7141 * r), B = c(y + 1.772 * b);
    auto f5 = [round](int v) { return round ? std::min(31, (v + 4) >> 3) : v >> 3; };
    auto f6 = [round](int v) { return round ? std::min(63, (v + 2) >> 2) : v >> 2; };
    if (bpp == 15) return uint32_t(f5(R) << 10 | f5(G) << 5 | f5(B));
    if (bpp == 16) return uint32_t(f5(R) << 11 | f6(G) << 5 | f5(B));
    return uint32_t(R << 16 | G << 8 | B);
}

uint32_t word(int y1, int y2, int cb, int cr) {
    return uint32_t(y1 << 24 | y2 << 16 | cb << 8 | cr);
}

struct Yc {
    int y, cb, cr;
};
Yc first(uint32_t w) {
    return {int(w >> 24), int(w >> 8 & 0x7F), int(w & 0x7F)};
}
Yc second(uint32_t w) {
    return {int(w >> 16 & 0x7F), int(w >> 8 & 0x7F), int(w & 0x7F)};
}
Yc mean(Yc a, Yc b) {
    return {(a.y + b.y) >> 1, (a.cb + b.cb) >> 1, (a.cr + b.cr) >> 1};
}
uint32_t average(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) out |= (((a >> s & 0xFF) + (b >> s & 0xFF)) >> 1) << s;
    return out;
}

TEST(MadBlit, EveryModeAndDepthAgainstTheFormula) {
    // Two rows of three words with saturated and mid colours.
    const uint32_t store[6] = {word(0, 127, 64, 64), word(100, 20, 0, 127),    word(64, 65, 127, 0),
                               word(30, 90, 40, 90), word(127, 127, 127, 127), word(1, 2, 3, 4)};
    for (int bpp : {15, 16, 32})
        for (int mode = 0; mode < 4; mode++) {
            if (bpp == 32 && mode) continue;
            Target t(16, 8, bpp);
            MAD_settarget(&t.t);
            ASSERT_EQ(MAD_blit(1, 1, store, 3, 2, mode), 0);
            auto check = [&](int x, int y, Yc p, bool round) {
                ASSERT_EQ(t.at(x, y), expected(bpp, p.y, p.cb, p.cr, round))
                    << "bpp " << bpp << " mode " << mode << " at " << x << "," << y;
            };
            if (mode == 0) {
                for (int j = 0; j < 2; j++)
                    for (int k = 0; k < 3; k++) {
                        check(1 + 2 * k, 1 + j, first(store[j * 3 + k]), true);
                        check(2 + 2 * k, 1 + j, second(store[j * 3 + k]), false);
                    }
                EXPECT_EQ(t.at(0, 1), t.untouched());
                EXPECT_EQ(t.at(7, 1), t.untouched());
                EXPECT_EQ(t.at(1, 3), t.untouched());
                continue;
            }
            for (int j = 0; j < 4; j++) {
                uint32_t words[3];
                int above = j >> 1, below = std::min(above + 1, 1); // the last row has none below
                for (int k = 0; k < 3; k++)
                    words[k] =
                        j & 1 ? average(store[above * 3 + k], store[below * 3 + k]) : store[above * 3 + k];
                if ((j & 1) && mode == 1) {
                    for (int x = 0; x < 16; x++) EXPECT_EQ(t.at(x, 1 + j), t.untouched());
                    continue;
                }
                for (int k = 0; k < 3; k++) {
                    int x = 1 + 4 * k;
                    Yc p1 = first(words[k]), p2 = second(words[k]);
                    check(x, 1 + j, p1, true);
                    check(x + 2, 1 + j, p2, true);
                    if (mode != 3) {
                        check(x + 1, 1 + j, p1, false);
                        check(x + 3, 1 + j, p2, false);
                    } else {
                        check(x + 1, 1 + j, mean(p1, p2), false);
                        check(x + 3, 1 + j, k < 2 ? mean(p2, first(words[k + 1])) : p2, false);
                    }
                }
                EXPECT_EQ(t.at(13, 1 + j), t.untouched());
            }
            EXPECT_EQ(t.at(1, 5), t.untouched());
        }
    MAD_settarget(nullptr);
}

TEST(MadBlit, RefusesModesAndDepths) {
    const uint32_t store[1] = {0};
    MAD_settarget(nullptr);
    EXPECT_EQ(MAD_blit(0, 0, store, 1, 1, 0), -2);
    EXPECT_EQ(MAD_blit(0, 0, store, 1, 1, 4), -1);
    Target t32(4, 4, 32);
    MAD_settarget(&t32.t);
    EXPECT_EQ(MAD_blit(0, 0, store, 1, 1, -1), -1);
    for (int mode = 1; mode < 4; mode++) EXPECT_EQ(MAD_blit(0, 0, store, 1, 1, mode), -2);
    EXPECT_EQ(MAD_blit(0, 0, store, 1, 1, 0), 0);
    Target t8(4, 4, 16);
    t8.t.bpp = 8;
    MAD_settarget(&t8.t);
    EXPECT_EQ(MAD_blit(0, 0, store, 1, 1, 0), -2);
    EXPECT_EQ(t8.at(0, 0), 0xA5A5u);
    MAD_settarget(nullptr);
}

TEST(MadBlit, ClipRectangleBoundsEveryWrite) {
    std::vector<uint32_t> store(8 * 8, word(90, 30, 50, 70));
    Target t(24, 24, 16);
    t.t.minx = 5;
    t.t.miny = 3;
    t.t.maxx = 13;
    t.t.maxy = 9;
    MAD_settarget(&t.t);
    ASSERT_EQ(MAD_blit(-4, -2, store.data(), 8, 8, 3), 0);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++) {
            bool inside = x >= 5 && x < 13 && y >= 3 && y < 9;
            EXPECT_EQ(t.at(x, y) != 0xA5A5, inside) << x << "," << y;
        }
    MAD_settarget(nullptr);
}

struct Reselect {
    static inline int calls = 0;
    static inline uint8_t* moveto = nullptr;
    static inline bool fail = false;
    static int hook(MADTARGET* t) {
        calls++;
        if (moveto) t->pixels = moveto;
        return fail ? 0 : 1;
    }
};

TEST(MadBlit, DoublesThreeTwentyByTwoFortyToSixFortyByFourEighty) {
    // A 320 x 240 picture decoded from an encoded key frame fills the whole
    // 640 x 480 target and nothing beyond; mode 1 leaves the odd rows.
    mkdata::MadEncoder enc(320, 240);
    enc.encode(mkdata::mad_store(mkdata::movie_pictures(320, 240, 1)[0]), true);
    const mkdata::Store& store = enc.decoded();
    for (int mode = 0; mode < 4; mode++) {
        Target t(648, 490, 16);
        t.t.reselect = Reselect::hook;
        Reselect::calls = 0;
        MAD_settarget(&t.t);
        ASSERT_EQ(MAD_blit(0, 0, store.words.data(), store.stride(), store.height, mode), 0);
        int span = mode ? 2 : 1;
        long written = 0;
        for (int y = 0; y < 490; y++)
            for (int x = 0; x < 648; x++) {
                bool touched = t.at(x, y) != 0xA5A5;
                bool row = mode == 1 ? y % 2 == 0 : true;
                bool expect = x < 320 * span && y < 240 * span && row;
                // A converted pixel may by chance equal the fill; count only.
                if (!expect) {
                    ASSERT_FALSE(touched) << "mode " << mode << " at " << x << "," << y;
                }
                written += touched;
            }
        long area = mode == 0 ? 320 * 240 : mode == 1 ? 640 * 240 : 640 * 480;
        EXPECT_GT(written, area * 99 / 100) << "mode " << mode;
        // Only the two-pass modes write more than 153,600 pixels between passes.
        EXPECT_EQ(Reselect::calls, mode >= 2 ? 1 : 0) << "mode " << mode;
    }
    MAD_settarget(nullptr);
}

TEST(MadBlit, TargetSelectedAgainBetweenThePasses) {
    std::vector<uint32_t> store(160 * 250, word(70, 70, 64, 64));
    Target first(640, 500, 16), moved(640, 500, 16);
    first.t.reselect = Reselect::hook;
    Reselect::calls = 0;
    Reselect::moveto = moved.bytes.data();
    MAD_settarget(&first.t);
    // 2 x 160 words = 640 pixels, 2 x 250 rows: 320,000 pixels.
    ASSERT_EQ(MAD_blit(0, 0, store.data(), 160, 250, 2), 0);
    EXPECT_EQ(Reselect::calls, 1);
    EXPECT_NE(first.at(0, 0), 0xA5A5u);
    EXPECT_EQ(first.at(0, 1), 0xA5A5u); // the rows between went to the moved pixels
    EXPECT_NE(moved.at(0, 1), 0xA5A5u);
    EXPECT_EQ(moved.at(0, 0), 0xA5A5u);

    // Small blits keep the target; a lost target ends the blit.
    Reselect::moveto = nullptr;
    Reselect::calls = 0;
    Target again(640, 500, 16);
    again.t.reselect = Reselect::hook;
    MAD_settarget(&again.t);
    ASSERT_EQ(MAD_blit(0, 0, store.data(), 160, 120, 3), 0); // 640 x 240 = 153,600
    EXPECT_EQ(Reselect::calls, 0);
    Reselect::fail = true;
    EXPECT_EQ(MAD_blit(0, 0, store.data(), 160, 250, 3), -3);
    EXPECT_EQ(Reselect::calls, 1);
    EXPECT_EQ(again.at(0, 499), 0xA5A5u);
    Reselect::fail = false;
    MAD_settarget(nullptr);
}

} // namespace
