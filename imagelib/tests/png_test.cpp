// The PNG module against files libpng writes here, and its own files read
// back through libpng and checked by pngcheck.
#include "imagelib/paldo/paldo.h"
#include "imagelib/tests/helpers.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>

using namespace imgtest;

namespace {

// ct and bd hold libpng's colour type and bit depth as they go into the header. ntrns may be
// smaller than the palette, and the entries past it then stay opaque.
struct Fixture {
    const char* name;
    int ct;
    int bd;
    int ntrns; // palette entries given a tRNS alpha (-1: no chunk)
    bool interlaced;
};

// A sample value for channel c of pixel (x, y) at bit depth bd.
unsigned sample(int x, int y, int c, int bd) {
    // Unsigned arithmetic lets the product wrap modulo 2^32. For x = 1, y = 0, c = 0 it is 7 *
    // 2654435761, which wraps to 1401181143; shifted right by 8 that is 5473363, giving 83 at
    // depth 8 and 33875 at depth 16.
    unsigned max = (1u << bd) - 1;
    return (unsigned(x * 7 + y * 13 + c * 101) * 2654435761u >> 8) & max;
}

// Grey and palette both take the default of 1, because a palette pixel stores a single index.
int channels(int ct) {
    switch (ct) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// Writes a fixture with libpng itself: samples as above, 2834 ppm, one text.
void write_fixture(const std::string& path, const Fixture& f, int w, int h) {
    // The ASSERT macros return from this function alone, so a failure here does not stop the
    // calling test at once.
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error jumps back here with a non-zero value, which fails the assertion and leaves
    // the function.
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, fp);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), f.bd, f.ct,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (f.ct == PNG_COLOR_TYPE_PALETTE) {
        png_color pal[256];
        png_byte alpha[256];
        // The palette is full for the bit depth: 16 entries at depth 4, 256 at depth 8. The casts
        // wrap larger products. Entry 1 comes out as red 3, green 254, blue 7, alpha 11, the
        // values the reading test looks for.
        int n = 1 << f.bd;
        for (int i = 0; i < n; ++i) {
            pal[i].red = png_byte(i * 3), pal[i].green = png_byte(255 - i), pal[i].blue = png_byte(i * 7);
            alpha[i] = png_byte(i * 11);
        }
        png_set_PLTE(png, info, pal, n);
        if (f.ntrns >= 0) png_set_tRNS(png, info, alpha, f.ntrns, nullptr);
    }
    // 2834 pixels per metre times 0.0254 is 71.98 dots per inch.
    png_set_pHYs(png, info, 2834, 2834, PNG_RESOLUTION_METER);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>("made by libpng for the tests");
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    int ch = channels(f.ct), bytes = f.bd == 16 ? 2 : 1;
    // One byte per sample even below depth 8; png_set_packing then does the squeezing into bits.
    std::vector<png_byte> row(size_t(w) * ch * bytes);
    // Seven passes for Adam7 and one otherwise. Whole rows are sent again on every pass, and
    // libpng picks out the pixels that belong to it.
    int passes = png_set_interlace_handling(png);
    // Without this libpng would take the row as already packed and read eight 1-bit pixels from
    // each byte.
    if (f.bd < 8) png_set_packing(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < ch; ++c) {
                    unsigned v = sample(x, y, c, f.bd);
                    size_t at = (size_t(x) * ch + c) * bytes;
                    // PNG stores 16-bit samples with the high byte first.
                    if (bytes == 2) row[at] = png_byte(v >> 8), row[at + 1] = png_byte(v);
                    else row[at] = png_byte(v);
                }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
}

// libpng's reading of a file as 8-bit RGBA (or palette indices / grey levels
// when wanted), for the files the module writes.
Bytes libpng_read(const std::string& path, int* ct, int* bd, png_uint_32* ppm) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    // Any libpng error after this point lands here, and the empty result then fails the caller's
    // size check.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        return {};
    }
    png_init_io(png, fp);
    // The colour type and depth are fetched before png_read_update_info, which changes them to
    // describe the expanded output instead of the file.
    png_read_info(png, info);
    *ct = png_get_color_type(png, info);
    *bd = png_get_bit_depth(png, info);
    int unit = 0;
    png_uint_32 yres;
    *ppm = 0;
    // Without a pHYs chunk the call leaves ppm at the 0 set above.
    png_get_pHYs(png, info, ppm, &yres, &unit);
    png_set_expand(png); // palette and low-depth grey to 8-bit samples, tRNS to alpha
    png_set_gray_to_rgb(png);
    png_set_strip_16(png);
    // Opaque alpha is added where the image has none, so whatever the file's format each pixel
    // ends up as four bytes.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    out.resize(size_t(w) * h * 4);
    std::vector<png_bytep> rows(h);
    // png_read_image needs a pointer to each row, and it runs the interlace passes itself.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = &out[size_t(y) * w * 4];
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return out;
}

} // namespace

TEST(Png, LibpngFixturesReadToTheirSamples) {
    const Fixture fixtures[] = {
        {"g1.png", PNG_COLOR_TYPE_GRAY, 1, -1, false},       {"g2.png", PNG_COLOR_TYPE_GRAY, 2, -1, false},
        {"g4.png", PNG_COLOR_TYPE_GRAY, 4, -1, false},       {"g8.png", PNG_COLOR_TYPE_GRAY, 8, -1, true},
        {"g16.png", PNG_COLOR_TYPE_GRAY, 16, -1, false},     {"p1.png", PNG_COLOR_TYPE_PALETTE, 1, -1, false},
        {"p2.png", PNG_COLOR_TYPE_PALETTE, 2, 3, false},     {"p4.png", PNG_COLOR_TYPE_PALETTE, 4, -1, true},
        {"p8.png", PNG_COLOR_TYPE_PALETTE, 8, 3, false},     {"p8full.png", PNG_COLOR_TYPE_PALETTE, 8, 256, false},
        {"rgb8.png", PNG_COLOR_TYPE_RGB, 8, -1, true},       {"rgb16.png", PNG_COLOR_TYPE_RGB, 16, -1, false},
        {"ga8.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, -1, false}, {"ga16.png", PNG_COLOR_TYPE_GRAY_ALPHA, 16, -1, true},
        {"rgba8.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, -1, false}, {"rgba16.png", PNG_COLOR_TYPE_RGB_ALPHA, 16, -1, false},
    };
    // A width of 29 leaves the packed rows with a part-filled last byte: 29 bits in 4 bytes at
    // depth 1, 116 bits in 15 bytes at depth 4.
    const int w = 29, h = 17;
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        std::string path = scratch(f.name);
        write_fixture(path, f, w, h);
        Image img = decode(PALDO_pngmodule, path);
        ASSERT_TRUE(img.ok);
        const PALDOINFO& in = img.info;
        EXPECT_EQ(in.id, PALDO_code("PNG"));
        EXPECT_EQ(in.width, w);
        EXPECT_EQ(in.height, h);
        EXPECT_NEAR(in.dpi, 71.98f, 0.01f);
        EXPECT_STREQ(in.comment, "made by libpng for the tests");
        int ch = channels(f.ct);
        // Plain grey and palette files decode to 8-bit indices, and all other types to 32-bit
        // pixels.
        bool eight = f.ct == PNG_COLOR_TYPE_GRAY || f.ct == PNG_COLOR_TYPE_PALETTE;
        EXPECT_EQ(in.depth, eight ? 8 : 32);
        // Grey at 16 bits counts as 8 here, and grey with alpha counts as 32 like RGBA.
        EXPECT_EQ(in.srcdepth, eight ? std::min(f.bd, 8) : f.ct == PNG_COLOR_TYPE_RGB ? 24 : 32);
        // Palette colours have 8 bits a channel however narrow the index is.
        int bits = f.ct == PNG_COLOR_TYPE_PALETTE ? 8 : f.bd;
        EXPECT_EQ(in.redbits, bits);
        // A real alpha channel reports the file's own depth, 16 for ga16.png, while a tRNS chunk
        // reports 8.
        EXPECT_EQ(in.alphabits, (f.ct & PNG_COLOR_MASK_ALPHA) ? bits : f.ntrns >= 0 ? 8 : 0);
        if (f.ct == PNG_COLOR_TYPE_GRAY) {
            // Grey files get a ramp palette from 0 to 255. Entry 1 is 255 at depth 1, 85 at depth
            // 2, 17 at depth 4 and 1 at depths 8 and 16.
            int n = 1 << std::min(f.bd, 8);
            ASSERT_EQ(in.numcolours, n);
            EXPECT_EQ(in.palette[n - 1][0], 255);
            EXPECT_EQ(in.palette[1][1], 255 / (n - 1));
        }
        if (f.ct == PNG_COLOR_TYPE_PALETTE) {
            ASSERT_EQ(in.numcolours, 1 << f.bd);
            // Palette entries run blue, green, red, alpha, so the red of 3 is at index 2 and the
            // blue of 7 at index 0.
            EXPECT_EQ(in.palette[1][2], 3);
            EXPECT_EQ(in.palette[1][0], 7);
            EXPECT_EQ(in.palette[1][3], f.ntrns > 1 ? 11 : 255);
            // With three tRNS entries, entry 3 is the first without one and must be opaque, not
            // the 33 in the writer's alpha array.
            if (f.ntrns == 3 && f.bd == 8) {
                EXPECT_EQ(in.palette[3][3], 255);
            }
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // 16-bit samples are reduced by keeping the high byte: 33875 becomes 132.
                auto s = [&](int c) { return int(sample(x, y, c, f.bd) >> (f.bd == 16 ? 8 : 0)); };
                if (eight) {
                    // Low-depth samples are expected as raw indices, not scaled to 0-255; the
                    // palette does the scaling.
                    ASSERT_EQ(img.pixels[size_t(y) * w + x], s(0)) << x << "," << y;
                    continue;
                }
                const uint8_t* p = &img.pixels[(size_t(y) * w + x) * 4];
                // Grey with alpha repeats channel 0 in all three colours and takes its alpha from
                // channel 1.
                int r = s(0), g = ch >= 3 ? s(1) : s(0), b = ch >= 3 ? s(2) : s(0);
                int a = ch == 4 ? s(3) : ch == 2 ? s(1) : 255;
                ASSERT_EQ(p[0], b);
                ASSERT_EQ(p[1], g);
                ASSERT_EQ(p[2], r);
                ASSERT_EQ(p[3], a);
            }
    }
}

// The full eight-byte signature scores 100, and its first four bytes alone score 50, even when the
// file ends there. A wrong fourth byte scores 0 although the rest matches.
TEST(Png, IsAnswers) {
    memory();
    const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    struct Case {
        Bytes head;
        int want;
    } cases[] = {
        {Bytes(sig, sig + 8), 100},
        {{0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5}, 50},
        {{0x89, 'P', 'N', 'G'}, 50},
        {{0x89, 'P', 'N', 'X', 0x0D, 0x0A, 0x1A, 0x0A}, 0},
    };
    for (const auto& c : cases) {
        std::string path = scratch("is.png");
        save(path, c.head);
        FSTREAM* s = FSTREAM_openread(path.c_str());
        EXPECT_EQ(PALDO_pngmodule.is(s), c.want);
        FSTREAM_close(s);
    }
}

// For 8-bit input the palette decides the type: a grey ramp is written as grey at the source
// depth, or as grey with alpha when alphabits is set, and other palettes stay palettes. Each file
// is then read by libpng and by the module.
TEST(Png, WriterChoicesPassPngcheckAndReadBack) {
    memory();
    const int w = 23, h = 11;
    struct Case {
        const char* name;
        int depth, srcdepth, alphabits;
        bool ramp;
        int want_ct, want_bd;
    } cases[] = {
        {"wg1.png", 8, 1, 0, true, PNG_COLOR_TYPE_GRAY, 1},
        {"wg2.png", 8, 2, 0, true, PNG_COLOR_TYPE_GRAY, 2},
        {"wg4.png", 8, 4, 0, true, PNG_COLOR_TYPE_GRAY, 4},
        {"wg8.png", 8, 8, 0, true, PNG_COLOR_TYPE_GRAY, 8},
        {"wga.png", 8, 8, 8, true, PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"wp4.png", 8, 4, 0, false, PNG_COLOR_TYPE_PALETTE, 4},
        {"wp8t.png", 8, 8, 8, false, PNG_COLOR_TYPE_PALETTE, 8},
        {"wrgb.png", 32, 24, 0, false, PNG_COLOR_TYPE_RGB, 8},
        {"wrgba.png", 32, 32, 8, false, PNG_COLOR_TYPE_RGB_ALPHA, 8},
    };
    Bytes rgba = picture(w, h, 4);
    // Varied alpha shows whether the channel is kept for RGBA and dropped for RGB.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = uint8_t(i * 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PALDOINFO in = describe(w, h, c.depth);
        in.srcdepth = c.srcdepth;
        in.alphabits = c.alphabits;
        // 72 / 0.0254 is 2834.6, and the file is expected to hold the truncated 2834.
        in.dpi = 72;
        Bytes px;
        int pitch;
        if (c.depth == 8) {
            int n = 1 << c.srcdepth;
            in.numcolours = n;
            for (int i = 0; i < n; ++i) {
                // The levels are those a grey file of that depth can hold exactly, 0, 85, 170 and
                // 255 for n = 4, so narrowing loses nothing.
                uint8_t v = uint8_t(i * 255 / (n - 1));
                in.palette[i][0] = c.ramp ? v : uint8_t(i * 9);
                in.palette[i][1] = v;
                in.palette[i][2] = c.ramp ? v : uint8_t(255 - i);
                in.palette[i][3] = c.alphabits ? uint8_t(i * 3 + 1) : 255;
            }
            // Five spare bytes a row make a writer that steps by width instead of pitch produce
            // the wrong picture.
            pitch = w + 5;
            px.assign(size_t(pitch) * h, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) px[size_t(y) * pitch + x] = uint8_t((x + y * 3) % n);
        } else {
            pitch = w * 4;
            px = rgba;
        }
        std::string path = scratch(c.name);
        ASSERT_TRUE(encode(PALDO_pngmodule, path, in, px.data(), pitch));
        // pngcheck is an optional extra; the libpng reading below runs either way.
        if (have("pngcheck")) {
            EXPECT_TRUE(run("pngcheck -q '" + path + "'"));
        }
        int ct = 0, bd = 0;
        png_uint_32 ppm = 0;
        Bytes ref = libpng_read(path, &ct, &bd, &ppm);
        EXPECT_EQ(ct, c.want_ct);
        EXPECT_EQ(bd, c.want_bd);
        EXPECT_EQ(ppm, 2834u);
        ASSERT_EQ(ref.size(), size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* want = c.depth == 8 ? in.palette[px[size_t(y) * pitch + x]] : &px[(size_t(y) * w + x) * 4];
                const uint8_t* got = &ref[(size_t(y) * w + x) * 4];
                // libpng gives red first and the module's pixels have blue first, so indices 0 and
                // 2 swap.
                ASSERT_EQ(got[0], want[2]);
                ASSERT_EQ(got[1], want[1]);
                ASSERT_EQ(got[2], want[0]);
                ASSERT_EQ(got[3], (c.alphabits || c.depth == 32) && c.want_ct != PNG_COLOR_TYPE_RGB ? want[3] : 255);
            }
        // And through the module: the same picture.
        Image back = decode(PALDO_pngmodule, path);
        ASSERT_TRUE(back.ok);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* want = c.depth == 8 ? in.palette[px[size_t(y) * pitch + x]] : &px[(size_t(y) * w + x) * 4];
                // RGB files are compared on three bytes, since the varied source alpha was never
                // stored.
                ASSERT_EQ(0, std::memcmp(back.bgra(x, y), want, c.want_ct == PNG_COLOR_TYPE_RGB ? 3 : 4));
            }
    }
}

// A second write on the same handle must return 0 and leave the stream position where the first
// write put it.
TEST(Png, OneImageAFile) {
    memory();
    std::string path = scratch("once.png");
    FSTREAM* s = FSTREAM_openwrite(path.c_str());
    PALDOHANDLE* h = nullptr;
    ASSERT_EQ(PALDO_pngmodule.wopen(&h, s, 0, 2), 1);
    PALDOINFO in = describe(2, 2, 32);
    Bytes px(16, 7);
    EXPECT_EQ(PALDO_pngmodule.write(h, &in, px.data(), 8), 1);
    int64_t size = FSTREAM_tell(s);
    EXPECT_EQ(PALDO_pngmodule.write(h, &in, px.data(), 8), 0);
    EXPECT_EQ(FSTREAM_tell(s), size);
    PALDO_pngmodule.wclose(h);
    FSTREAM_close(s);
}

TEST(Png, TruncatedFilesGiveNothingAndLeakNothing) {
    memory();
    std::string path = scratch("rgb8.png");
    write_fixture(path, Fixture{"t", PNG_COLOR_TYPE_RGB, 8, -1, false}, 64, 48);
    Bytes whole = load(path);
    int before = MEM_totalfree();
    // The cuts fall inside the signature (4), inside the header chunk (20), just after it (40) and
    // halfway. The last drops the 12-byte IEND chunk and one more byte, so the chunk before it is
    // incomplete too.
    for (size_t n : {size_t(4), size_t(20), size_t(40), whole.size() / 2, whole.size() - 13}) {
        std::string cut = scratch("cut.png");
        save(cut, Bytes(whole.begin(), whole.begin() + long(n)));
        EXPECT_FALSE(decode(PALDO_pngmodule, cut).ok) << n;
    }
    // Failed decodes must give back all they took, so the free total is the same as before the
    // loop.
    EXPECT_EQ(MEM_totalfree(), before);
}

TEST(Png, ChunkLengthsTakeNoMemoryTheFileCannotHold) {
    // A text chunk after the header claims 300 MB in a file of a few hundred
    // bytes: refused without libpng taking (and clearing) that memory.
    memory();
    std::string path = scratch("text.png");
    write_fixture(path, Fixture{"t", PNG_COLOR_TYPE_RGB, 8, -1, false}, 8, 8);
    Bytes f = load(path);
    // 300 << 20 is 0x12C00000, written below as 12 C0 00 00 because chunk lengths are big-endian.
    const uint32_t claim = 300u << 20;
    Bytes chunk = {uint8_t(claim >> 24), uint8_t(claim >> 16), uint8_t(claim >> 8), uint8_t(claim), 't', 'E', 'X', 't'};
    chunk.insert(chunk.end(), 64, 'a');
    // 33 is the 8-byte signature plus the 25-byte header chunk: length 4, type 4, data 13, CRC 4.
    f.insert(f.begin() + 33, chunk.begin(), chunk.end()); // after the signature and header chunk
    save(path, f);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // ru_maxrss is a peak that does not fall again, so it has to be read before the decode. Linux
    // counts it in kilobytes, which makes the limit 100 MB.
    long before = u.ru_maxrss;
    EXPECT_FALSE(decode(PALDO_pngmodule, path).ok);
    getrusage(RUSAGE_SELF, &u);
    EXPECT_LT(u.ru_maxrss - before, 100 * 1024);
}
