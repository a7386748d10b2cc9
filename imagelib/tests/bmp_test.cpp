// The BMP module: files ImageMagick writes, files built here, and files it
// writes read back by ImageMagick.
#include "imagelib/paldo/paldo.h"
#include "imagelib/tests/helpers.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imgtest;

namespace {

// The test picture as raw RGB for ImageMagick.
constexpr int W = 37, H = 23;

// Swaps picture's blue, green, red, alpha bytes into red, green, blue and drops alpha. The raw
// file has no header, so whoever converts it must state a size that matches W and H.
std::string source_rgb() {
    std::string path = scratch("src.rgb");
    Bytes px = picture(W, H, 2), rgb;
    for (size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), {px[i + 2], px[i + 1], px[i]});
    save(path, rgb);
    return path;
}

// Our pixels against ImageMagick's reading of the same file.
void expect_same_as_magick(const std::string& path, const Image& img, int tolerance = 0) {
    // The sizes are asserted before the loop because it indexes both images by ImageMagick's width
    // and height. A failed ASSERT leaves only this helper; the calling test carries on. Alpha is
    // not compared.
    int w = 0, h = 0;
    Bytes ref = magick_rgba(path, &w, &h);
    ASSERT_EQ(w, img.info.width) << path;
    ASSERT_EQ(h, img.info.height) << path;
    ASSERT_EQ(ref.size(), size_t(w) * size_t(h) * 4) << path;
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = img.bgra(x, y);
            const uint8_t* r = &ref[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // The reference is red first and ours blue first, hence the crossed indices.
            worst = std::max({worst, std::abs(p[2] - r[0]), std::abs(p[1] - r[1]), std::abs(p[0] - r[2])});
        }
    EXPECT_LE(worst, tolerance) << path;
}

// A BMP built field by field.
struct Built {
    // The defaults describe a 4 x 2 picture at 8 bits, whose 4-byte rows need no padding, so eight
    // data bytes fill it.
    uint32_t hdrsize = 40;
    int32_t width = 4;
    int32_t height = 2;
    int depth = 8;
    uint32_t compression = 0;
    uint32_t used = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    Bytes palette; // 4 bytes an entry (3 in the 12-byte header)
    Bytes data;
    int64_t offset = -1; // -1: right after the palette
    bool filehead = true;

    Bytes bytes() const {
        Bytes b;
        // Writes the low n bytes, least significant first. A negative height passes through as its
        // two's complement, which is how the tests ask for top-down rows.
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
        };
        // Only a 40-byte header with compression 3 has its masks after the header, where they push
        // the palette and pixels 12 bytes on. Longer headers count the masks in their own size.
        size_t extra = (compression == 3 && hdrsize == 40) ? 12 : 0;
        // With a 40-byte header and 256 palette entries this gives 14 + 40 + 0 + 1024 = 1078. An
        // explicit offset is written as given, even when it is wrong, since some tests need that.
        uint32_t off = uint32_t(offset >= 0 ? offset : int64_t(14 + hdrsize + extra + palette.size()));
        if (filehead) {
            b.push_back('B'), b.push_back('M');
            put(uint32_t(off + data.size()), 4);
            put(0, 4);
            put(off, 4);
        }
        // The size is written unchecked: a header declared as 0 or 20 bytes still gets the 40
        // bytes of fields below. The zero fill further down stops at sizes of 4096 and up, so
        // declaring 0x7FFFFFF0 does not build a file of two gigabytes.
        put(hdrsize, 4);
        // The 12-byte header holds width and height in 16 bits and has no compression, resolution
        // or colour count, so those members have no effect here.
        if (hdrsize == 12) {
            put(uint32_t(width), 2), put(uint32_t(height), 2), put(1, 2), put(uint32_t(depth), 2);
        } else {
            put(uint32_t(width), 4), put(uint32_t(height), 4), put(1, 2), put(uint32_t(depth), 2);
            put(compression, 4), put(uint32_t(data.size()), 4), put(2835, 4), put(2835, 4), put(used, 4), put(0, 4);
            if (extra) put(masks[0], 4), put(masks[1], 4), put(masks[2], 4);
            // The fields so far end at 14 + 40 = 54, so in a file with its file header the masks
            // lie at 54, 58, 62 and 66, inside the declared header.
            if (hdrsize >= 56) put(masks[0], 4), put(masks[1], 4), put(masks[2], 4), put(masks[3], 4);
            while (hdrsize < 4096 && b.size() < (filehead ? 14u : 0u) + hdrsize + extra) b.push_back(0);
        }
        b.insert(b.end(), palette.begin(), palette.end());
        // Fills the gap up to a later explicit offset. An offset of 4096 or more is not filled, so
        // 100000 points past the end of a small file.
        if (filehead)
            while (off < 4096 && b.size() < off) b.push_back(0);
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

Image decode_bytes(const Bytes& file, const char* name = "built.bmp") {
    std::string path = scratch(name);
    save(path, file);
    return decode(PALDO_bmpmodule, path);
}

// Entry i is grey level i, so a decoded colour tells its index; past 255 the levels wrap. The
// fourth bytes are 0, which the decoder takes as no alpha when the whole palette has it so.
Bytes grey_palette(int n) {
    Bytes p;
    for (int i = 0; i < n; ++i) p.insert(p.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    return p;
}

} // namespace

TEST(Bmp, MagickFilesDecodeToItsPixels) {
    if (!have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    std::string src = source_rgb();
    // The last three members are what the file ImageMagick made must contain. They are asserted
    // before decoding, so a converter that picks another format fails the test instead of quietly
    // covering a different case.
    struct Case {
        const char* name;
        const char* options;
        int hdrsize;
        int depth;
        int compression;
    } cases[] = {
        {"os2_1.bmp", "-monochrome BMP2:", 12, 1, 0},
        {"os2_4.bmp", "-colors 16 BMP2:", 12, 4, 0},
        {"os2_8.bmp", "-colors 200 BMP2:", 12, 8, 0},
        {"os2_24.bmp", "-type truecolor BMP2:", 12, 24, 0},
        {"win_1.bmp", "-monochrome -compress none BMP3:", 40, 1, 0},
        {"win_4.bmp", "-colors 16 -compress none BMP3:", 40, 4, 0},
        {"win_8.bmp", "-colors 200 -compress none BMP3:", 40, 8, 0},
        {"win_24.bmp", "-type truecolor BMP3:", 40, 24, 0},
        {"win_rle8.bmp", "-colors 200 -compress RLE BMP3:", 40, 8, 1},
        {"v5_32.bmp", "-alpha opaque BMP:", 124, 32, 3},
    };
    for (const auto& c : cases) {
        std::string path = scratch(c.name);
        ASSERT_TRUE(run(convert() + " -size 37x23 -depth 8 rgb:" + src + " " + c.options + path)) << c.name;
        Bytes f = load(path);
        // More than 54 bytes keeps the header reads below in range; the furthest ends at 34.
        ASSERT_GT(f.size(), 54u);
        ASSERT_EQ(FSTREAM_getlittleendian(&f[14], 4), uint32_t(c.hdrsize)) << c.name;
        // The depth lies at 24 in the short header (14 + 4 + 2 + 2 + 2) and at 28 in the longer
        // ones (14 + 4 + 4 + 4 + 2).
        ASSERT_EQ(FSTREAM_getlittleendian(&f[c.hdrsize == 12 ? 24 : 28], 2), uint32_t(c.depth)) << c.name;
        if (c.hdrsize > 12) {
            ASSERT_EQ(FSTREAM_getlittleendian(&f[30], 4), uint32_t(c.compression)) << c.name;
        }
        Image img = decode(PALDO_bmpmodule, path);
        ASSERT_TRUE(img.ok) << c.name;
        EXPECT_EQ(img.info.id, PALDO_code(".BMP"));
        EXPECT_EQ(img.info.subtype, c.hdrsize == 12 ? 1 : 0) << c.name;
        EXPECT_EQ(img.info.srcdepth, c.depth) << c.name;
        EXPECT_EQ(img.info.depth, c.depth <= 8 ? 8 : 32) << c.name;
        // The description reports run-length coding only: the masked 32-bit file has 3 in its
        // compression field and still reads as 0 here.
        EXPECT_EQ(img.info.compression, c.compression == 1 ? 1 : 0) << c.name;
        expect_same_as_magick(path, img);
    }
}

TEST(Bmp, MaskedHeaders) {
    // 2 x 2 pixels: red, green / blue, white, at 16 bits in 5-6-5 (masked
    // 40-byte header) and at 32 bits with alpha (108-byte header).
    Built b;
    b.width = 2, b.height = 2, b.depth = 16, b.compression = 3;
    b.masks[0] = 0xF800, b.masks[1] = 0x07E0, b.masks[2] = 0x001F;
    b.data = {0x1F, 0x00, 0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07}; // bottom row first
    Image m = decode_bytes(b.bytes());
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.info.subtype, 3);
    EXPECT_EQ(m.info.srcdepth, 16);
    // The bit counts come from the masks: 0x07E0 has six bits set, 0xF800 five. With no alpha mask
    // the count is 0, and the pixels are delivered with alpha 255.
    EXPECT_EQ(m.info.greenbits, 6);
    EXPECT_EQ(m.info.redbits, 5);
    EXPECT_EQ(m.info.alphabits, 0);
    const uint8_t want16[4][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0, std::memcmp(m.bgra(i % 2, i / 2), want16[i], 4)) << i;

    Built v;
    v.hdrsize = 108, v.width = 2, v.height = -1, v.depth = 32, v.compression = 3;
    v.masks[0] = 0x00FF0000, v.masks[1] = 0x0000FF00, v.masks[2] = 0x000000FF, v.masks[3] = 0xFF000000;
    // With these masks the file's bytes are already in blue, green, red, alpha order: 1, 2, 3,
    // 0x80 is the word 0x80030201, whose top byte is the alpha. They must come out unchanged.
    v.data = {1, 2, 3, 0x80, 4, 5, 6, 0xFF};
    Image a = decode_bytes(v.bytes());
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.info.subtype, 2);
    EXPECT_EQ(a.info.alphabits, 8);
    EXPECT_EQ(0, std::memcmp(a.bgra(0, 0), "\x01\x02\x03\x80", 4));
    EXPECT_EQ(0, std::memcmp(a.bgra(1, 0), "\x04\x05\x06\xFF", 4));
}

TEST(Bmp, SixteenBitsWithoutMasksIsFifteen) {
    Built b;
    b.width = 1, b.height = 1, b.depth = 16;
    // One pixel takes two bytes; the two zeros pad the row to a multiple of four.
    b.data = {0xE0, 0x03, 0, 0}; // 0x03E0: full green in 1-5-5-5
    Image img = decode_bytes(b.bytes());
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.info.srcdepth, 15);
    EXPECT_EQ(img.info.redbits, 5);
    EXPECT_EQ(0, std::memcmp(img.bgra(0, 0), "\x00\xFF\x00\xFF", 4));
}

TEST(Bmp, PaletteAlphaAndCounts) {
    Built b;
    // A count of 3 shortens the palette to 12 bytes, so the pixels start at 14 + 40 + 12 = 66.
    b.width = 2, b.height = 1, b.depth = 8, b.used = 3;
    b.palette = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    b.data = {0, 2, 0, 0};
    Image opaque = decode_bytes(b.bytes());
    ASSERT_TRUE(opaque.ok);
    EXPECT_EQ(opaque.info.numcolours, 3);
    EXPECT_EQ(opaque.info.alphabits, 0);
    EXPECT_EQ(opaque.info.palette[1][3], 255);
    // Pixel 1 has index 2, so this is the third entry, 70, 80, 90, with the alpha filled in as
    // 255.
    EXPECT_EQ(0, std::memcmp(opaque.bgra(1, 0), "\x46\x50\x5A\xFF", 4));

    // Byte 7 is the fourth byte of entry 1. Entry 0 then keeps its own 0 as alpha, where it was
    // 255 before.
    b.palette[7] = 9; // one non-zero fourth byte keeps them all as alpha
    Image alpha = decode_bytes(b.bytes());
    EXPECT_EQ(alpha.info.alphabits, 8);
    EXPECT_EQ(alpha.info.palette[0][3], 0);
    EXPECT_EQ(alpha.info.palette[1][3], 9);

    // The description holds at most 256 colours, so a larger count in the file must be cut down
    // rather than copied.
    b.used = 300;
    b.palette = grey_palette(300);
    Image many = decode_bytes(b.bytes());
    EXPECT_EQ(many.info.numcolours, 256);
}

TEST(Bmp, TopDownRowsAndDefaultOffset) {
    Built b;
    b.width = 3, b.height = -2, b.depth = 4;
    b.palette = grey_palette(16);
    // Three 4-bit pixels take two bytes, high nibble first, padded to four: 0x12 0x30 gives 1, 2,
    // 3. The negative height makes this the top row.
    b.data = {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0};
    b.offset = 0; // no offset: the data follows the 16-entry palette at 118
    Bytes f = b.bytes();
    ASSERT_EQ(f.size(), 118u + 8);
    Image img = decode_bytes(f);
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.pixels, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(Bmp, RunLengthCodes) {
    // 8-bit: a run clipped to the row, a delta, an absolute run, end of bitmap;
    // pixels no code reaches are 0.
    Built b;
    b.width = 6, b.height = 3, b.depth = 8, b.compression = 1;
    b.palette = grey_palette(256);
    // File rows count from the bottom. The end of line moves to column 0 of row 1, the delta from
    // there to column 2 of row 2, and the absolute run fills columns 2 to 4 of that row, which is
    // the top one.
    b.data = {9, 7,             // nine 7s on a 6-pixel row: clipped
              0, 0,             // end of line
              0, 2, 2, 1,       // delta: two right, one up
              0, 3, 1, 2, 3, 0, // absolute run of 3 (padded to even)
              0, 1};            // end of bitmap
    Image img = decode_bytes(b.bytes());
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.pixels, (Bytes{0, 0, 1, 2, 3, 0, // top row: third file row
                                 0, 0, 0, 0, 0, 0, // skipped by the delta
                                 7, 7, 7, 7, 7, 7}));

    // 4-bit: runs alternate nibbles, an absolute run of 5 nibbles.
    Built f;
    f.width = 8, f.height = 1, f.depth = 4, f.compression = 2;
    f.palette = grey_palette(16);
    // The run 3, 0xAB gives 10, 11, 10. The five absolute nibbles take three bytes, 0x12 0x34
    // 0x50, plus one to make the count even. The data stops after an end of line with the row
    // full, and that is accepted without an end of bitmap.
    f.data = {3, 0xAB, 0, 5, 0x12, 0x34, 0x50, 0, 0, 0};
    Image four = decode_bytes(f.bytes());
    ASSERT_TRUE(four.ok);
    // The file's compression value is 2, but the description reports 1 for both run-length forms.
    EXPECT_EQ(four.info.compression, 1);
    EXPECT_EQ(four.pixels, (Bytes{10, 11, 10, 1, 2, 3, 4, 5}));
}

TEST(Bmp, HostileFiles) {
    Built ok;
    ok.width = 4, ok.height = 2, ok.depth = 8;
    ok.palette = grey_palette(256);
    ok.data = Bytes(8, 1);
    Bytes good = ok.bytes();
    // The unchanged file must decode; otherwise the refusals below would prove nothing about the
    // field each case alters.
    ASSERT_TRUE(decode_bytes(good).ok);
    // Truncated anywhere: no description, or a failed read.
    for (size_t n : {size_t(1), size_t(20), size_t(54), size_t(300), good.size() - 1}) {
        // The whole file is 14 + 40 + 1024 + 8 = 1086 bytes. The cuts fall in the file header, in
        // the info header, right after it, in the palette, and one byte short of the last pixel.
        Image img = decode_bytes(Bytes(good.begin(), good.begin() + long(n)));
        EXPECT_FALSE(img.ok) << n;
    }
    struct Case {
        const char* what;
        Built b;
    };
    // Works on a copy of the good file, so a case differs from it only in what its lambda sets.
    auto with = [&](auto change) {
        Built b = ok;
        change(b);
        return b;
    };
    // The size cases aim at 32-bit arithmetic: 0x10000 x 0x10000 is 2 to the 32nd, which wraps to
    // 0, and a row of 0x7FFFFFFF pixels at four bytes each exceeds 32 bits. The unfinished
    // run-length data stops with its second row half filled.
    Case cases[] = {
        {"header size 20", with([](Built& b) { b.hdrsize = 20; })},
        {"header size 0", with([](Built& b) { b.hdrsize = 0; })},
        {"huge header", with([](Built& b) { b.hdrsize = 0x7FFFFFF0; })},
        {"huge size", with([](Built& b) { b.width = 0x10000, b.height = 0x10000; })},
        {"overflowing row", with([](Built& b) { b.width = 0x7FFFFFFF, b.height = 1, b.depth = 32; })},
        {"zero width", with([](Built& b) { b.width = 0; })},
        {"depth 7", with([](Built& b) { b.depth = 7; })},
        {"jpeg inside", with([](Built& b) { b.compression = 4; })},
        {"offset past the end", with([](Built& b) { b.offset = 100000; })},
        {"run-length without end", with([](Built& b) { b.compression = 1, b.data = {2, 5, 0, 0, 2, 5}; })},
        {"delta without its bytes", with([](Built& b) { b.compression = 1, b.data = {0, 2}; })},
        {"absolute run cut short", with([](Built& b) { b.compression = 1, b.data = {0, 200, 1, 2}; })},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode_bytes(c.b.bytes()).ok) << c.what;
    // The largest header at 32 bits: info itself refuses it (no description),
    // with no size product that overflows.
    Image square = decode_bytes(with([](Built& b) { b.width = b.height = 0x7FFFFFFF, b.depth = 32; }).bytes());
    EXPECT_FALSE(square.ok);
    EXPECT_EQ(square.info.width, 0);
    // Deltas far past the picture just end it.
    Image far = decode_bytes(with([](Built& b) { b.compression = 1, b.data = {4, 9, 0, 2, 255, 255, 4, 8}; }).bytes());
    // The first run fills the bottom row with 9s, the delta leaves the picture, and the last run
    // must write nothing. The top row stays 0 and the read still succeeds, although no end of
    // bitmap follows.
    ASSERT_TRUE(far.ok);
    EXPECT_EQ(far.pixels, (Bytes{0, 0, 0, 0, 9, 9, 9, 9}));
}

// Drives the module directly, in the order open, info, read, close, to alter the description
// between info and read. A read must refuse a description that does not match the file.
TEST(Bmp, ReadChecksTheDescription) {
    memory();
    Built b;
    b.palette = grey_palette(256);
    b.data = Bytes(8, 3);
    std::string path = scratch("check.bmp");
    save(path, b.bytes());
    FSTREAM* s = FSTREAM_openread(path.c_str());
    PALDOHANDLE* h = nullptr;
    ASSERT_EQ(PALDO_bmpmodule.open(&h, s, 0, 0), 1);
    PALDOINFO* in = PALDO_bmpmodule.info(h, 0);
    ASSERT_NE(in, nullptr);
    // Room for 64 rows of 256 bytes, so a reader that believed the false height would fail the
    // check without writing outside the buffer.
    Bytes px(64 * 64 * 4);
    in->height = 64; // a description that is not the file's
    EXPECT_EQ(PALDO_bmpmodule.read(h, in, px.data(), 256), 0);
    in->height = 2, in->depth = 32;
    EXPECT_EQ(PALDO_bmpmodule.read(h, in, px.data(), 256), 0);
    in->depth = 8;
    // The same handle must still read correctly once the description is restored: a refusal may
    // not use it up.
    EXPECT_EQ(PALDO_bmpmodule.read(h, in, px.data(), 256), 1);
    // The description belongs to the caller, who frees it. The handle was opened on the stream, so
    // it is closed before the stream is.
    MEM_mfree(in);
    PALDO_bmpmodule.close(h);
    FSTREAM_close(s);
}

namespace {

// The members up to compression are what the writer is asked for; filedepth and hdrsize are what
// the file must then contain.
struct WriteCase {
    const char* name;
    int depth;     // delivered
    int srcdepth;  // for 8-bit images
    int bits[4];   // red, green, blue, alpha for 32-bit images
    int subtype;
    int compression;
    int filedepth;
    int hdrsize;
    // The largest difference allowed in a colour channel. Five bits put the levels 255 / 31, about
    // 8.2, apart, so rounding to the nearest is off by at most 4.
    int tolerance;
};

} // namespace

TEST(Bmp, WrittenFilesReadBackInMagick) {
    if (!have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const WriteCase cases[] = {
        {"w1.bmp", 8, 1, {}, 0, 0, 1, 40, 0},
        {"w4.bmp", 8, 4, {}, 0, 0, 4, 40, 0},
        {"w8.bmp", 8, 8, {}, 0, 0, 8, 40, 0},
        {"w8rle.bmp", 8, 8, {}, 0, 1, 8, 40, 0},
        {"w8v4.bmp", 8, 8, {}, 2, 0, 8, 108, 0},
        {"w15.bmp", 32, 0, {5, 5, 5, 0}, 0, 0, 16, 40, 4},
        {"w565.bmp", 32, 0, {5, 6, 5, 0}, 4, 0, 16, 40, 4},
        {"w565v4.bmp", 32, 0, {5, 6, 5, 0}, 2, 0, 16, 108, 4},
        {"w565m.bmp", 32, 0, {5, 6, 5, 0}, 3, 0, 16, 40, 4},
        {"w24.bmp", 32, 0, {8, 8, 8, 0}, 0, 0, 24, 40, 0},
        {"w24v4.bmp", 32, 0, {8, 8, 8, 0}, 2, 0, 24, 108, 0},
        {"w32.bmp", 32, 0, {8, 8, 8, 8}, 0, 0, 32, 40, 0},
        {"w32v4.bmp", 32, 0, {8, 8, 8, 8}, 2, 0, 32, 108, 0},
        {"w32m.bmp", 32, 0, {8, 8, 8, 0}, 3, 0, 32, 40, 0},
    };
    // A width of 45 makes rows need padding at the depths below 32: 45 bytes become 48 at 8 bits,
    // and 135 become 136 at 24.
    const int w = 45, h = 19;
    Bytes rgba = picture(w, h, 6);
    for (const auto& c : cases) {
        PALDOINFO in = describe(w, h, c.depth);
        in.subtype = c.subtype;
        in.compression = c.compression;
        in.dpi = 72;
        Bytes px;
        int pitch;
        if (c.depth == 8) {
            in.srcdepth = c.srcdepth;
            int n = 1 << c.srcdepth;
            in.numcolours = n;
            for (int i = 0; i < n; ++i) {
                // The green value 255 - i differs for each entry, so no two palette colours are
                // equal and a wrong index shows up as a wrong colour.
                in.palette[i][0] = uint8_t(i * 37), in.palette[i][1] = uint8_t(255 - i), in.palette[i][2] = uint8_t(i * 11);
                in.palette[i][3] = 255;
            }
            // Three filler bytes of 0xEE end each row. A writer that took the width for the pitch
            // would pull them into the picture and shift the rows after the first.
            pitch = w + 3;
            px.assign(size_t(pitch) * h, 0xEE);
            // Dividing x by 3 gives runs of equal pixels for the run-length case to code, and y *
            // 5 makes neighbouring rows differ.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) px[size_t(y) * pitch + x] = uint8_t((x / 3 + y * 5) % n);
        } else {
            in.redbits = c.bits[0], in.greenbits = c.bits[1], in.bluebits = c.bits[2], in.alphabits = c.bits[3];
            pitch = w * 4;
            px = rgba;
        }
        std::string path = scratch(c.name);
        ASSERT_TRUE(encode(PALDO_bmpmodule, path, in, px.data(), pitch)) << c.name;
        Bytes f = load(path);
        EXPECT_EQ(FSTREAM_getlittleendian(&f[14], 4), uint32_t(c.hdrsize)) << c.name;
        EXPECT_EQ(FSTREAM_getlittleendian(&f[28], 2), uint32_t(c.filedepth)) << c.name;
        // 72 dots an inch is 72 / 0.0254 = 2834.6 dots a metre, rounded to 2835.
        EXPECT_EQ(FSTREAM_getlittleendian(&f[38], 4), 2835u) << c.name; // 72 dpi
        // ImageMagick's reading against the pixels given.
        Image given;
        // Wraps the source pixels as an Image, so that bgra serves both sides and 8-bit pictures
        // are compared by colour, not by index. The rows are copied without their filler.
        given.info = in;
        given.info.width = w;
        given.pixels.clear();
        for (int y = 0; y < h; ++y)
            given.pixels.insert(given.pixels.end(), px.begin() + long(y) * pitch,
                                px.begin() + long(y) * pitch + long(w) * (c.depth / 8));
        expect_same_as_magick(path, given, c.tolerance);
        // And our own.
        Image back = decode(PALDO_bmpmodule, path);
        ASSERT_TRUE(back.ok) << c.name;
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(back.bgra(x, y)[k] - given.bgra(x, y)[k]));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

TEST(Bmp, WriterVectors) {
    // A row of 10 equal bytes run-length coded: 10, value, then end of line.
    PALDOINFO in = describe(10, 1, 8);
    in.numcolours = 256;
    in.compression = 1;
    Bytes px(10, 0x42);
    std::string path = scratch("rle10.bmp");
    ASSERT_TRUE(encode(PALDO_bmpmodule, path, in, px.data(), 10));
    Bytes f = load(path);
    uint32_t off = FSTREAM_getlittleendian(&f[10], 4);
    EXPECT_EQ(off, 14u + 40 + 1024);
    // No end of bitmap follows the last row's end of line, so the file ends after these four
    // bytes.
    EXPECT_EQ(Bytes(f.begin() + off, f.end()), (Bytes{10, 0x42, 0, 0}));

    // 32 bits with alpha in the version-4 header: 122 bytes before the pixels
    // and the four masks.
    PALDOINFO a = describe(2, 2, 32);
    a.alphabits = 8;
    a.subtype = 2;
    Bytes p32(16, 0x80);
    path = scratch("v4alpha.bmp");
    ASSERT_TRUE(encode(PALDO_bmpmodule, path, a, p32.data(), 8));
    f = load(path);
    // 14 + 108 = 122. The masks start at 54, so the red one is there and the alpha one twelve
    // bytes on, at 66.
    EXPECT_EQ(FSTREAM_getlittleendian(&f[10], 4), 122u);
    EXPECT_EQ(FSTREAM_getlittleendian(&f[54], 4), 0x00FF0000u);
    EXPECT_EQ(FSTREAM_getlittleendian(&f[66], 4), 0xFF000000u);
    EXPECT_EQ(FSTREAM_getlittleendian(&f[70], 4), 1u);
    Image back = decode(PALDO_bmpmodule, path);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.info.alphabits, 8);
    // The sixteen bytes are equal, so this shows that alpha 0x80 survives the round trip; the
    // channel order rests on the mask checks above.
    EXPECT_EQ(back.pixels, p32);
}
