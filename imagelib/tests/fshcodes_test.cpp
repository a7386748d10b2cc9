// The shape-file reader's tables: every image and palette code on records
// built here, and files of the graphics tests' own writer.
#include "imagelib/block/block.h"
#include "imagelib/dct/dct.h"
#include "imagelib/fsh/fsh.h"
#include "imagelib/tests/helpers.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/shapes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imgtest;

namespace {

void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}

// A file of one entry "test" whose chain is the given records, each a 16-byte
// header (code, width, height, count at +8) and its data.
struct Rec {
    uint8_t code;
    int width, height;
    Bytes data;
    int count = 0; // palettes: the count at +8
};

Bytes file_of(const std::vector<Rec>& recs) {
    Bytes f(16 + 8, 0);
    std::memcpy(f.data(), "SHPI", 4);
    f[8] = 1;
    std::memcpy(&f[12], "G242", 4);
    std::memcpy(&f[16], "test", 4);
    f[20] = 24;
    for (size_t i = 0; i < recs.size(); ++i) {
        const Rec& r = recs[i];
        size_t at = f.size();
        size_t len = 16 + (r.data.size() + 15) / 16 * 16;
        f.resize(at + len, 0);
        f[at] = r.code;
        if (i + 1 < recs.size()) f[at + 1] = uint8_t(len), f[at + 2] = uint8_t(len >> 8);
        put16(f, at + 4, uint32_t(r.width));
        put16(f, at + 6, uint32_t(r.height));
        if (r.count) put16(f, at + 8, uint32_t(r.count));
        if (!r.data.empty()) std::memcpy(&f[at + 16], r.data.data(), r.data.size());
    }
    FSTREAM_putlittleendian(&f[4], uint32_t(f.size()), 4);
    return f;
}

Image read_file(const Bytes& f, const char* name = "codes.fsh") {
    save(scratch(name), f);
    return decode(PALDO_fshmodule, scratch(name));
}

} // namespace

TEST(FshCodes, ImageCodes) {
    struct Case {
        std::vector<uint8_t> codes;
        Bytes data;        // pixel 0 (and 1 for the small depths)
        Bytes want;        // blue, green, red, alpha of pixel 0; or indices
        int width;
    } cases[] = {
        {{68, 96, 121}, {0x80}, {1, 0}, 2},
        {{1, 64, 122}, {0x21}, {1, 2}, 2},
        {{24, 88, 97, 98, 99}, {0x21}, {2, 1}, 2},
        {{2, 25, 65, 89, 100, 101, 102, 123}, {7, 9}, {7, 9}, 2},
        {{3}, {0x1F, 0x80}, {0, 0, 255, 255}, 1},
        {{3}, {0xFF, 0x7F}, {0, 0, 0, 0}, 1},
        {{90, 126}, {0x00, 0xFC}, {0, 0, 255, 255}, 1},
        {{90, 126}, {0x00, 0x7C}, {0, 0, 255, 0}, 1},
        {{90, 126}, {0x00, 0x00}, {0, 0, 0, 0}, 1},
        {{21}, {0x00, 0xFC}, {0, 0, 255, 255}, 1},
        {{21}, {0x00, 0x7F}, {0, 0, 255, 255}, 1},
        {{104}, {0x01, 0xF8}, {0, 0, 255, 255}, 1},
        {{20, 91, 120}, {0x00, 0xF8}, {0, 0, 255, 255}, 1},
        {{20, 91, 120}, {0x01, 0x00}, {8, 0, 0, 255}, 1},
        {{20, 91, 120}, {0x00, 0x00}, {0, 0, 0, 0}, 1},
        {{66}, {0x1F, 0x80}, {0, 0, 255, 128}, 1},
        {{92, 109}, {0xF0, 0xF0}, {0, 255, 0, 255}, 1},
        {{103}, {0xFF, 0x80}, {128, 128, 128, 255}, 1},
        {{127}, {1, 2, 3}, {1, 2, 3, 255}, 1},
        {{4, 67, 93}, {1, 2, 3}, {3, 2, 1, 255}, 1},
        {{125}, {1, 2, 3, 4}, {1, 2, 3, 4}, 1},
        {{5, 106}, {1, 2, 3, 4}, {3, 2, 1, 4}, 1},
        {{22, 94}, {1, 2, 3, 4}, {4, 3, 2, 1}, 1},
    };
    for (const auto& c : cases)
        for (uint8_t code : c.codes) {
            SCOPED_TRACE(int(code));
            Image img = read_file(file_of({{code, c.width, 1, c.data}}));
            ASSERT_TRUE(img.ok);
            if (img.info.depth == 8) {
                EXPECT_EQ(img.pixels, c.want);
            } else {
                EXPECT_EQ(Bytes(img.pixels.begin(), img.pixels.begin() + 4), c.want);
            }
        }
    // Codes kept but not decoded leave the buffer as it was and read 1.
    for (uint8_t code : {16, 17, 18, 19, 26, 30, 108}) {
        Image img = read_file(file_of({{code, 2, 1, {1, 2}}}));
        EXPECT_TRUE(img.ok) << int(code);
        EXPECT_EQ(img.pixels[0], 0xCD) << int(code);
    }
}

TEST(FshCodes, CompressedColourUnderAnIndexCode) {
    // Block and lossy data under an 8-bit code with the compressed bit (0xFB):
    // described and delivered as colour, read into a buffer of exactly the
    // size the description gives.
    const int w = 21, h = 13;
    Bytes px(size_t(32) * 32 * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 40, px[i + 1] = 120, px[i + 2] = 200, px[i + 3] = 255;
    Bytes block(BLOCK_size(0x18, w, h));
    block.resize(BLOCK_encode(w, h, 0, px.data(), 32 * 4, block.data(), block.size()));
    ASSERT_FALSE(block.empty());
    Bytes lossy(1 << 16);
    lossy.resize(size_t(DCT_Encode(px.data(), lossy.data(), int(lossy.size()), 32, 32, 32 * 4, 0, 5, 0)));
    ASSERT_FALSE(lossy.empty());
    struct Case {
        const char* what;
        uint8_t code;
        const Bytes& data;
        int compression, tolerance;
    } cases[] = {
        {"block 0xFB", 0xFB, block, FSH_BLOCK, 8},
        {"block 0x90", 0x90, block, FSH_BLOCK, 8}, // a kept, undecoded code
        {"block 0xF9", 0xF9, block, FSH_BLOCK, 8}, // 1-bit
        {"lossy 0xFB", 0xFB, lossy, FSH_LOSSY, 4},
        {"lossy 0xFA", 0xFA, lossy, FSH_LOSSY, 4}, // 4-bit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image img = read_file(file_of({{c.code, w, h, c.data}}));
        ASSERT_TRUE(img.ok);
        EXPECT_EQ(img.info.depth, 32);
        EXPECT_EQ(img.info.srcdepth, 32);
        EXPECT_EQ(img.info.compression, c.compression);
        EXPECT_EQ(img.info.numcolours, 0);
        ASSERT_EQ(img.pixels.size(), size_t(w) * h * 4);
        for (int at : {0, w * h - 1}) {
            const uint8_t* p = img.bgra(at % w, at / w);
            EXPECT_NEAR(p[0], 40, c.tolerance);
            EXPECT_NEAR(p[1], 120, c.tolerance);
            EXPECT_NEAR(p[2], 200, c.tolerance);
            EXPECT_EQ(p[3], 255);
        }
    }
}

TEST(FshCodes, ChannelWidening) {
    // (v x 255 + h) / (2^n - 1) with h 16 for 5 bits, 32 for 6, 8 for 4 and
    // 4 for 3, over every value: 5-6-5 words of code 120 (red and blue 5 bits,
    // green 6), 4-4-4-4 words of code 109, and code 21's 3-bit alpha.
    auto want = [](int v, int bits) {
        int half = bits == 3 ? 4 : bits == 4 ? 8 : bits == 5 ? 16 : 32;
        return (v * 255 + half) / ((1 << bits) - 1);
    };
    Bytes w565, w4444, w21;
    auto put = [](Bytes& b, uint32_t w) { b.push_back(uint8_t(w)), b.push_back(uint8_t(w >> 8)); };
    for (uint32_t v = 0; v < 64; ++v) put(w565, (v & 31) << 11 | v << 5 | (31 - (v & 31)));
    for (uint32_t v = 0; v < 16; ++v) put(w4444, v << 12 | v << 8 | (15 - v) << 4 | v);
    for (uint32_t v = 0; v < 8; ++v) put(w21, v << 12);
    Image a = read_file(file_of({{120, 64, 1, w565}}), "565.fsh");
    Image b = read_file(file_of({{109, 16, 1, w4444}}), "4444.fsh");
    Image c = read_file(file_of({{21, 8, 1, w21}}), "21.fsh");
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    for (int v = 0; v < 64; ++v) {
        SCOPED_TRACE(v);
        const uint8_t* p = a.bgra(v, 0);
        EXPECT_EQ(p[2], want(v & 31, 5));
        EXPECT_EQ(p[1], want(v, 6));
        EXPECT_EQ(p[0], want(31 - (v & 31), 5));
        // The block decoder widens its end points alike.
        uint8_t blk[8] = {w565[2 * size_t(v)], w565[2 * size_t(v) + 1], w565[2 * size_t(v)], w565[2 * size_t(v) + 1]};
        uint8_t out[16][4];
        BLOCK_decodecolour(blk, false, out);
        EXPECT_EQ(0, std::memcmp(p, out[0], 3));
        if (v < 16) {
            const uint8_t* q = b.bgra(v, 0);
            EXPECT_EQ(q[3], want(v, 4));
            EXPECT_EQ(q[2], want(v, 4));
            EXPECT_EQ(q[1], want(15 - v, 4));
        }
        if (v < 8) {
            EXPECT_EQ(c.bgra(v, 0)[3], want(v, 3));
        }
    }
}

TEST(FshCodes, PaletteCodes) {
    struct Case {
        uint8_t code;
        Bytes entry;
        Bytes want; // blue, green, red, alpha
        int a, r, g, b;
    } cases[] = {
        {32, {0x1F, 0x80}, {0, 0, 255, 255}, 1, 5, 5, 5},
        {33, {1, 2, 3, 4}, {3, 2, 1, 4}, 8, 8, 8, 8},
        {34, {63, 0, 32}, {130, 0, 255, 255}, 0, 6, 6, 6},
        {35, {0x1F, 0x80}, {0, 0, 255, 128}, 1, 5, 5, 5},
        {36, {1, 2, 3}, {3, 2, 1, 255}, 0, 8, 8, 8},
        {39, {0x01, 0xF8}, {0, 0, 255, 255}, 1, 5, 5, 5},
        {40, {0xFF, 0x80}, {128, 128, 128, 255}, 8, 8, 8, 8},
        {41, {0x00, 0xF8}, {0, 0, 255, 255}, 0, 5, 6, 5},
        {49, {0x00, 0x00}, {0, 0, 0, 0}, 0, 5, 6, 5},
        {42, {1, 2, 3, 4}, {1, 2, 3, 4}, 8, 8, 8, 8},
        {44, {0x00, 0xF8, 0, 9}, {0, 0, 255, 9}, 8, 5, 6, 5},
        {45, {0x00, 0xFC}, {0, 0, 255, 255}, 1, 5, 5, 5},
        {57, {0x00, 0x7C}, {0, 0, 255, 0}, 1, 5, 5, 5},
        {46, {0x00, 0xFC, 0, 7}, {0, 0, 255, 7}, 8, 5, 5, 5},
        {50, {0x00, 0x7F}, {0, 0, 255, 255}, 3, 5, 5, 5},
        {56, {1, 2, 3, 4}, {4, 3, 2, 1}, 8, 8, 8, 8},
        {48, {9, 9}, {0, 0, 0, 0}, 1, 8, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        Image img = read_file(file_of({{123, 1, 1, {0}}, {c.code, 1, 1, c.entry, 1}}));
        ASSERT_TRUE(img.ok);
        EXPECT_EQ(img.info.numcolours, 1);
        EXPECT_EQ(Bytes(img.info.palette[0], img.info.palette[0] + 4), c.want);
        EXPECT_EQ(img.info.alphabits, c.a);
        EXPECT_EQ(img.info.redbits, c.r);
        EXPECT_EQ(img.info.greenbits, c.g);
        EXPECT_EQ(img.info.bluebits, c.b);
        EXPECT_FALSE(img.info.subtype & FSH_SHAREDPALETTE);
    }
    // A 256-colour palette of code 36 whose last colour is black.
    Bytes pal(256 * 3, 50);
    pal[255 * 3] = pal[255 * 3 + 1] = pal[255 * 3 + 2] = 0;
    Image b = read_file(file_of({{123, 1, 1, {0}}, {36, 256, 1, pal, 256}}));
    EXPECT_EQ(b.info.alphabits, 1);
    EXPECT_EQ(b.info.palette[255][3], 0);
    EXPECT_EQ(b.info.palette[254][3], 255);
}

TEST(FshCodes, AttachmentsAndEdgeCases) {
    Bytes hot = {0, 0, 0, 0, 2, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF, 20, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    Bytes ranges = {0, 0, 0, 0, 1, 0, 0, 0, 200, 200, 200, 200};
    Bytes lname = {0, 0, 0, 0, 'l', 'o', 'n', 'g', 'e', 'r', 0};
    std::vector<Rec> recs = {{123, 3, 1, {1, 2, 3}}, {124, 0, 0, {}}, {110, 0, 0, {}}, {112, 0, 0, {}}};
    Bytes f = file_of(recs);
    // Attachment bodies start at +4 of their records: put them in place.
    auto place = [&](int index, const Bytes& body) {
        size_t at = 24;
        for (int i = 0; i < index; ++i) at += size_t(FSTREAM_getlittleendian(&f[at + 1], 3));
        std::memcpy(&f[at + 4], body.data() + 4, std::min(body.size() - 4, size_t(12)));
    };
    place(1, hot);
    place(2, ranges);
    place(3, lname);
    Image img = read_file(f);
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.info.numpoints, 2); // the second pair is read from the bytes after the record
    EXPECT_EQ(img.info.points[0][0], -10);
    EXPECT_EQ(img.info.points[0][1], 20);
    EXPECT_STREQ(img.info.name, "longer");
    // Through the module for the long description.
    save(scratch("att.fsh"), f);
    FSTREAM* s = FSTREAM_openread(scratch("att.fsh").c_str());
    PALDOHANDLE* h = nullptr;
    ASSERT_EQ(PALDO_fshmodule.open(&h, s, 0, 0), 1);
    auto* in = reinterpret_cast<PALDOFSHINFO*>(PALDO_fshmodule.info(h, 0));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->info.size, 10920);
    EXPECT_EQ(in->numranges, 1);
    EXPECT_EQ(in->ranges[0][0], -56);
    EXPECT_EQ(in->ranges[0][2], 200);
    EXPECT_EQ(PALDO_fshmodule.info(h, 1), nullptr);
    MEM_mfree(in);
    PALDO_fshmodule.close(h);
    FSTREAM_close(s);

    // 4-bit code 122 with an odd width: the last pixel alone in a low nibble.
    Image odd = read_file(file_of({{122, 3, 2, {0x21, 0x03, 0x54, 0x06}}}));
    EXPECT_EQ(odd.pixels, (Bytes{1, 2, 3, 4, 5, 6}));
    // A name of two characters and two blanks.
    Bytes two = file_of({{123, 1, 1, {0}}});
    std::memcpy(&two[16], "ab  ", 4);
    EXPECT_STREQ(read_file(two).info.name, "ab");
    // Four mip levels on an 8-wide image: four images, mm01..mm03.
    Bytes mip = file_of({{123, 8, 8, Bytes(64 + 16 + 16 + 16, 5)}});
    mip[24 + 15] = 0x30;
    save(scratch("mip4.fsh"), mip);
    EXPECT_EQ(decode(PALDO_fshmodule, scratch("mip4.fsh"), 3).info.width, 1);
    EXPECT_STREQ(decode(PALDO_fshmodule, scratch("mip4.fsh"), 2).info.name, "mm02");
}

TEST(FshCodes, GraphicsTestFixturesRead) {
    // Files of the graphics tests' own writer, in every code both libraries know.
    memory();
    const uint8_t types[] = {'z', '{', '~', 'x', 0x7F, '}', 'm'};
    for (uint8_t t : types) {
        SCOPED_TRACE(int(t));
        mkdata::FshShape sh = mkdata::fsh_pattern("pat", t, 12, 6, 3);
        if (t == 'z' || t == '{') sh.palette = mkdata::FshPalette{'*', std::vector<uint32_t>(t == 'z' ? 16 : 256, 0xFF112233)};
        for (int pack : {0, 0x10}) {
            sh.pack = pack;
            Bytes f = mkdata::write_fsh(std::span<const mkdata::FshShape>(&sh, 1));
            ASSERT_FALSE(f.empty());
            Image img = read_file(f, "pat.fsh");
            ASSERT_TRUE(img.ok);
            EXPECT_EQ(img.info.width, 12);
            EXPECT_EQ(img.info.compression, pack ? FSH_PACKED : FSH_PLAIN);
            int d = fsh::image_depth(t);
            if (d <= 8) {
                for (int y = 0; y < 6; ++y)
                    for (int x = 0; x < 12; ++x) {
                        int v = d == 4 ? (sh.pixels[size_t(y) * 6 + x / 2] >> (4 * (x & 1))) & 15 : sh.pixels[size_t(y) * 12 + x];
                        ASSERT_EQ(img.pixels[size_t(y) * 12 + x], v);
                    }
                EXPECT_EQ(img.info.palette[3][2], 0x11);
            }
        }
    }
}
