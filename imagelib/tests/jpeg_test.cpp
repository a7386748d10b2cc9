// The JPEG module against files cjpeg makes and djpeg decodes.
#include "imagelib/paldo/paldo.h"
#include "imagelib/tests/helpers.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <jpeglib.h>
#include <sys/resource.h>

using namespace imgtest;

namespace jpeg_test {

namespace {

// A binary PPM (or PGM) of the picture, and a PNM reader for djpeg's output.
std::string write_ppm(const std::string& name, const Bytes& px, int w, int h) {
    // The source is blue, green, red, alpha; PPM wants red, green, blue, so the bytes swap round
    // and alpha is dropped.
    std::string path = scratch(name);
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes f(head.begin(), head.end());
    for (size_t i = 0; i < px.size(); i += 4) f.insert(f.end(), {px[i + 2], px[i + 1], px[i]});
    save(path, f);
    return path;
}

// Skips the two-byte magic and three fields (width, height, maximum), then the single white space
// before the samples. For "P6\n77 45\n255\n" the loop stops at i = 12 and the samples start at 13.
// A file under 3 bytes leaves channels untouched.
Bytes read_pnm(const std::string& path, int* channels) {
    Bytes f = load(path);
    if (f.size() < 3) return {};
    *channels = f[1] == '5' ? 1 : 3;
    int fields = 0;
    size_t i = 2;
    while (fields < 3 && i < f.size()) {
        while (i < f.size() && std::isspace(f[i])) ++i;
        while (i < f.size() && !std::isspace(f[i])) ++i;
        ++fields;
    }
    return Bytes(f.begin() + long(i) + 1, f.end());
}

// When djpeg fails the result is empty and channels keeps the caller's value.
Bytes djpeg(const std::string& jpg, int* channels) {
    std::string out = jpg + ".pnm";
    if (!run("djpeg -pnm -outfile '" + out + "' '" + jpg + "'")) return {};
    return read_pnm(out, channels);
}

// Peak signal-to-noise ratio in decibels over the first three bytes of each pixel; step is the
// bytes per pixel. An error of 1 in every sample gives 10 * log10(65025), about 48.1. Equal
// pictures would divide by zero, so they score 99, and empty input scores 0. b must be at least as
// long as a.
double psnr(const Bytes& a, const Bytes& b, int step) {
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += size_t(step))
        for (int k = 0; k < 3; ++k, ++n) se += double(a[i + k] - b[i + k]) * (a[i + k] - b[i + k]);
    return n == 0 ? 0 : se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

Bytes smooth(int w, int h) {
    Bytes px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(40 + 150 * x / w);
            p[1] = uint8_t(60 + 100 * (0.5 + 0.5 * std::sin(x * 0.04 + y * 0.02)));
            p[2] = uint8_t(220 - 160 * y / h);
            // Alpha changes from pixel to pixel, so a four-channel round trip that lost it would
            // show up.
            p[3] = uint8_t(255 - (x + y) % 256);
        }
    return px;
}

// A CMYK file through libjpeg, and libjpeg's own CMYK samples of it.
void write_cmyk(const std::string& path, int w, int h, Bytes* samples) {
    // The file is written first and then read back with libjpeg, because compression is lossy: the
    // values put in are not exactly those a decoder gets out.
    FILE* fp = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, fp);
    c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so that is set first. They also reset the quality, so
    // jpeg_set_quality has to follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            JSAMPLE* p = &row[size_t(x) * 4];
            // Cyan is heavy in the left half and light in the right; with black at 100 this gives
            // both sums above 255 and sums below it.
            p[0] = JSAMPLE(x < w / 2 ? 200 : 30), p[1] = JSAMPLE(y * 4), p[2] = JSAMPLE(x * 3), p[3] = JSAMPLE(100);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(fp);

    fp = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct d;
    // The error manager is reused, which is fine since the compressor was destroyed above.
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, fp);
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    samples->assign(size_t(w) * h * 4, 0);
    // libjpeg advances output_scanline as it delivers rows, so it serves as both the loop counter
    // and the row's place in samples.
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = &(*samples)[size_t(d.output_scanline) * w * 4];
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(fp);
}

// A small progressive file of the picture whose frame header then declares
// width x height.
Bytes progressive(int w, int h, int declared_w, int declared_h) {
    Bytes px = picture(w, h, 3);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // With a null pointer and zero size, jpeg_mem_dest allocates the buffer itself. It belongs to
    // the caller, who copies it and releases it with free.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    // The scan script is built from the component setup, so this comes after jpeg_set_defaults and
    // before the start.
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(size_t(w) * 3);
    while (c.next_scanline < c.image_height) {
        const uint8_t* p = &px[size_t(c.next_scanline) * size_t(w) * 4];
        for (int x = 0; x < w; ++x) row[3 * size_t(x)] = p[4 * x + 2], row[3 * size_t(x) + 1] = p[4 * x + 1], row[3 * size_t(x) + 2] = p[4 * x];
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes f(mem, mem + size);
    std::free(mem);
    // Finds the progressive frame header, FF C2, starting past the two-byte start of image. After
    // the marker come two length bytes and one precision byte, so height sits at i + 5 and width
    // at i + 7, high byte first. A side of 46341 is stored as B5 05. The compressed data stays
    // that of the small picture.
    for (size_t i = 2; i + 9 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xC2) {
            f[i + 5] = uint8_t(declared_h >> 8), f[i + 6] = uint8_t(declared_h);
            f[i + 7] = uint8_t(declared_w >> 8), f[i + 8] = uint8_t(declared_w);
            break;
        }
    return f;
}

// Linux gives ru_maxrss in kilobytes. It is a high-water mark that never falls, so a difference
// shows only growth beyond the earlier peak.
long peak_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

TEST(Jpeg, OversizedProgressiveFilesRefusedEarly) {
    // A progressive file keeps every coefficient of the picture. 46341 square
    // passes no size check; 16000 square fits the pixel count but its
    // coefficients pass the memory cap. Both are refused before the picture's
    // memory is taken (generous bounds: the refusal is a header's work).
    memory();
    // 46341 is the first side whose square, 2147488281, exceeds the largest 32-bit signed int,
    // 2147483647.
    for (int side : {46341, 16000}) {
        SCOPED_TRACE(side);
        Bytes f = progressive(64, 64, side, side);
        // A small file means that any large cost in time or memory comes from the declared size,
        // not from the data.
        ASSERT_LT(f.size(), 4096u);
        std::string path = scratch("big.jpg");
        save(path, f);
        long before = peak_kb();
        std::clock_t start = std::clock();
        Image img = decode(PALDO_jpegmodule, path);
        double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_FALSE(img.ok);
        // decode copies the description only when info returns one, so a width of 0 means the
        // refusal came before read.
        EXPECT_EQ(img.info.width, 0); // info refused it
        EXPECT_LT(cpu, 1.0);
        // The limit is 100 MB. The 32-bit pixels of a 16000 square picture alone would need
        // 1024000000 bytes.
        EXPECT_LT(peak_kb() - before, 100 * 1024);
    }
    // The same file at its own size reads.
    save(scratch("small.jpg"), progressive(64, 64, 64, 64));
    // Guards against a refusal for some other reason: the same builder with a true size must
    // decode.
    EXPECT_TRUE(decode(PALDO_jpegmodule, scratch("small.jpg")).ok);
}

TEST(Jpeg, InfoReadsTheHeaderOnly) {
    // Opening a picture decodes it once: info stops at the header, where the
    // stream has gone no further than the source's first piece, and read then
    // gives the whole picture. Baseline and progressive files alike.
    memory();
    const int w = 800, h = 600;
    Bytes px = picture(w, h, 3);
    PALDOINFO d = describe(w, h, 32);
    d.compression = 0; // quality 100: a file many pieces long
    ASSERT_TRUE(encode(PALDO_jpegmodule, scratch("base.jpg"), d, px.data(), w * 4));
    save(scratch("prog.jpg"), progressive(w, h, w, h));
    for (const char* name : {"base.jpg", "prog.jpg"}) {
        SCOPED_TRACE(name);
        std::string path = scratch(name);
        FSTREAM* s = FSTREAM_openread(path.c_str());
        ASSERT_NE(s, nullptr);
        // The file has to be well over one 4096-byte piece, or the position check after info would
        // prove nothing.
        ASSERT_GT(FSTREAM_size(s), 3 * 4096);
        PALDOHANDLE* hd = nullptr;
        ASSERT_TRUE(PALDO_jpegmodule.open(&hd, s, 0, 0));
        PALDOINFO* in = PALDO_jpegmodule.info(hd, 0);
        ASSERT_NE(in, nullptr);
        EXPECT_LE(FSTREAM_tell(s), 4096);
        EXPECT_EQ(in->width, w);
        EXPECT_EQ(in->height, h);
        EXPECT_EQ(in->depth, 32);
        Bytes got(size_t(w) * h * 4);
        EXPECT_TRUE(PALDO_jpegmodule.read(hd, in, got.data(), w * 4));
        // By now read has taken the stream to its end, which shows that the bulk of the file was
        // consumed here and not by info.
        EXPECT_EQ(FSTREAM_tell(s), FSTREAM_size(s));
        double se = 0;
        for (size_t i = 0; i < got.size(); i += 4)
            for (int k = 0; k < 3; ++k) se += double(got[i + k] - px[i + k]) * (got[i + k] - px[i + k]);
        // Mean squared error per colour sample; 40 corresponds to about 32 decibels. Alpha is left
        // out.
        EXPECT_LT(se / (double(w) * h * 3), 40.0); // the picture, not noise
        MEM_mfree(in);
        PALDO_jpegmodule.close(hd);
        FSTREAM_close(s);
    }
}

TEST(Jpeg, CjpegFilesReadAsDjpegDecodesThem) {
    if (!have("cjpeg") || !have("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs is not installed";
    const int w = 77, h = 45;
    std::string ppm = write_ppm("src.ppm", picture(w, h, 5), w, h);
    struct Case {
        const char* name;
        const char* options;
    } cases[] = {{"base.jpg", "-quality 90"},
                 {"grey.jpg", "-grayscale"},
                 {"opt.jpg", "-optimize -quality 70"},
                 {"prog.jpg", "-progressive"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jpg = scratch(c.name);
        ASSERT_TRUE(run(std::string("cjpeg ") + c.options + " -outfile '" + jpg + "' '" + ppm + "'"));
        int ch = 0;
        Bytes ref = djpeg(jpg, &ch);
        Image img = decode(PALDO_jpegmodule, jpg);
        ASSERT_TRUE(img.ok);
        EXPECT_EQ(img.info.compression, 1);
        // The description reports 70 for all four files, even base.jpg made at 90: this is not the
        // quality the file was written with.
        EXPECT_EQ(img.info.quality, 70);
        EXPECT_EQ(img.info.subtype, 0);
        EXPECT_EQ(img.info.alphabits, 0);
        ASSERT_EQ(ref.size(), size_t(w) * h * size_t(ch));
        if (ch == 1) {
            EXPECT_EQ(img.info.depth, 8);
            // A grey file comes back as palette indices. Entry 77 holding 77 shows that index and
            // grey level agree, so the raw bytes can be compared with djpeg's directly.
            EXPECT_EQ(img.info.numcolours, 256);
            EXPECT_EQ(img.info.palette[77][0], 77);
            EXPECT_EQ(img.pixels, ref);
        } else {
            EXPECT_EQ(img.info.depth, 32);
            EXPECT_EQ(img.info.srcdepth, 24);
            // Colours must match djpeg exactly, with no tolerance. The reference is red first and
            // the module's pixels blue first, hence the crossed indices; alpha is filled with 255.
            for (size_t i = 0; i < size_t(w) * h; ++i) {
                ASSERT_EQ(img.pixels[4 * i + 2], ref[3 * i]) << i;
                ASSERT_EQ(img.pixels[4 * i + 1], ref[3 * i + 1]) << i;
                ASSERT_EQ(img.pixels[4 * i + 0], ref[3 * i + 2]) << i;
                ASSERT_EQ(img.pixels[4 * i + 3], 255) << i;
            }
        }
    }
    // The density as given, whatever its unit (1 per inch, 2 per centimetre);
    // unit 0 gives none.
    Bytes f = load(scratch("base.jpg"));
    // The edits below rely on fixed places in the JFIF header: the unit at byte 13, then the
    // horizontal density at 14 and 15 and the vertical at 16 and 17, high byte first. The name at
    // byte 6 confirms that layout.
    ASSERT_EQ(std::string(f.begin() + 6, f.begin() + 10), "JFIF");
    EXPECT_EQ(decode(PALDO_jpegmodule, scratch("base.jpg")).info.dpi, 0.0f);
    f[13] = 1, f[14] = 0, f[15] = 28, f[16] = 0, f[17] = 28;
    save(scratch("dpi.jpg"), f);
    // Only the unit changes. 28 per centimetre is still reported as 28, not converted to about 71
    // per inch.
    f[13] = 2;
    save(scratch("dpcm.jpg"), f);
    EXPECT_FLOAT_EQ(decode(PALDO_jpegmodule, scratch("dpi.jpg")).info.dpi, 28.0f);
    EXPECT_FLOAT_EQ(decode(PALDO_jpegmodule, scratch("dpcm.jpg")).info.dpi, 28.0f);
}

TEST(Jpeg, CmykFile) {
    memory();
    const int w = 24, h = 16;
    Bytes cmyk;
    std::string path = scratch("cmyk.jpg");
    write_cmyk(path, w, h, &cmyk);
    Image img = decode(PALDO_jpegmodule, path);
    ASSERT_TRUE(img.ok);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        int k = cmyk[4 * i + 3];
        // Ink and black add up and are taken from white, stopping at 0. With k = 100, c = 30 gives
        // 125, while c = 200 sums to 300 and gives 0.
        auto ink = [&](int c) { return c + k < 255 ? 255 - (c + k) : 0; };
        // Cyan takes away red, magenta green and yellow blue, so the first ink is checked against
        // the third byte of the pixel.
        ASSERT_EQ(img.pixels[4 * i + 2], ink(cmyk[4 * i])) << i;
        ASSERT_EQ(img.pixels[4 * i + 1], ink(cmyk[4 * i + 1])) << i;
        ASSERT_EQ(img.pixels[4 * i + 0], ink(cmyk[4 * i + 2])) << i;
    }
    // C near 200 with K near 100: no red left.
    EXPECT_EQ(img.pixels[2], 0);
}

TEST(Jpeg, WrittenFilesDecodeInDjpeg) {
    if (!have("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs is not installed";
    const int w = 96, h = 64;
    Bytes px = smooth(w, h);
    struct Case {
        // want is the lowest acceptable ratio in decibels. The last case asks for quality 5 yet
        // must reach 45, which it could not if compression 0 honoured the request.
        int quality, compression;
        double want;
    } cases[] = {{100, 1, 45.0}, {80, 1, 30.0}, {5, 0, 45.0}}; // compression 0: quality 100 whatever is asked
    for (auto c : cases) {
        PALDOINFO in = describe(w, h, 32);
        in.quality = c.quality;
        in.compression = c.compression;
        in.dpi = 96;
        std::string path = scratch("w" + std::to_string(c.quality) + ".jpg");
        ASSERT_TRUE(encode(PALDO_jpegmodule, path, in, px.data(), w * 4));
        Bytes f = load(path);
        EXPECT_EQ(f[0], 0xFF);
        EXPECT_EQ(f[1], 0xD8);
        EXPECT_EQ(f[13], 1); // dots per inch
        // Low byte of the horizontal density; 96 fits in it.
        EXPECT_EQ(f[15], 96);
        int ch = 0;
        Bytes ref = djpeg(path, &ch);
        ASSERT_EQ(ch, 3);
        Bytes mine;
        for (size_t i = 0; i < px.size(); i += 4) mine.insert(mine.end(), {px[i + 2], px[i + 1], px[i]});
        EXPECT_GE(psnr(mine, ref, 3), c.want) << c.quality;
    }
    // An 8-bit image with a grey palette is written as one grey component.
    PALDOINFO g = describe(8, 8, 8);
    g.numcolours = 256;
    // Equal red, green and blue in every entry is what makes the palette grey.
    for (int i = 0; i < 256; ++i) g.palette[i][0] = g.palette[i][1] = g.palette[i][2] = uint8_t(i);
    Bytes gp(64);
    for (size_t i = 0; i < 64; ++i) gp[i] = uint8_t(i * 4);
    ASSERT_TRUE(encode(PALDO_jpegmodule, scratch("wgrey.jpg"), g, gp.data(), 8));
    int ch = 0;
    djpeg(scratch("wgrey.jpg"), &ch);
    // ch starts at 0 and djpeg leaves it so on failure, so 1 also proves that the file decoded.
    EXPECT_EQ(ch, 1);
}

TEST(Jpeg, FourChannelVariant) {
    memory();
    const int w = 48, h = 32;
    Bytes px = smooth(w, h);
    PALDOINFO in = describe(w, h, 32);
    // Subtype 1 with 8 alpha bits asks for the file that stores alpha as a fourth channel.
    in.subtype = 1;
    in.alphabits = 8;
    in.compression = 1;
    in.quality = 100;
    std::string path = scratch("argb.jpg");
    ASSERT_TRUE(encode(PALDO_jpegmodule, path, in, px.data(), w * 4));
    Bytes f = load(path);
    ASSERT_GT(f.size(), 20u);
    // Start of image followed directly by an APP13 segment. Two length bytes come next, which puts
    // the name at byte 6.
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xED}));
    EXPECT_EQ(std::string(f.begin() + 6, f.begin() + 15), "PALDOARGB");
    FSTREAM* s = FSTREAM_openread(path.c_str());
    EXPECT_EQ(PALDO_jpegmodule.is(s), 99);
    FSTREAM_close(s);
    Image back = decode(PALDO_jpegmodule, path);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.info.subtype, 1);
    // The subtype survives the round trip but alphabits does not; alpha itself is still in the
    // pixels, as the comparison below covers all four bytes.
    EXPECT_EQ(back.info.alphabits, 0);
    int worst = 0;
    for (size_t i = 0; i < px.size(); ++i) worst = std::max(worst, std::abs(back.pixels[i] - px[i]));
    EXPECT_LE(worst, 4); // alpha and colour, at quality 100 without colour conversion

    // A three-component file that carries the marker reads as plain RGB.
    PALDOINFO rgb = describe(w, h, 32);
    std::string plain = scratch("rgbmarked.jpg");
    ASSERT_TRUE(encode(PALDO_jpegmodule, plain, rgb, px.data(), w * 4));
    Bytes p = load(plain);
    // The length of 13 counts its own two bytes, the nine letters and two zeros, but not the FF
    // ED. The segment goes in at offset 2, right after the start of image.
    Bytes marker = {0xFF, 0xED, 0, 13, 'P', 'A', 'L', 'D', 'O', 'A', 'R', 'G', 'B', 0, 0};
    p.insert(p.begin() + 2, marker.begin(), marker.end());
    save(plain, p);
    Image m = decode(PALDO_jpegmodule, plain);
    ASSERT_TRUE(m.ok);
    // The marker alone does not make a file four-channel. With three components the subtype stays
    // 0 and alpha is filled with 255.
    EXPECT_EQ(m.info.subtype, 0);
    EXPECT_EQ(m.pixels[3], 255);
}

TEST(Jpeg, ShortAndDamagedStreams) {
    memory();
    const int w = 64, h = 48;
    Bytes px = picture(w, h, 7);
    PALDOINFO in = describe(w, h, 32);
    std::string path = scratch("whole.jpg");
    ASSERT_TRUE(encode(PALDO_jpegmodule, path, in, px.data(), w * 4));
    Bytes f = load(path);
    // Taken before the first decode and compared at the end, so any of the three paths, successful
    // or refused, that kept pool memory would show.
    int before = MEM_totalfree();
    // Cut inside the picture data: decoded with the library's warning and a
    // supplied end of image.
    save(scratch("short.jpg"), Bytes(f.begin(), f.begin() + long(f.size() * 2 / 3)));
    EXPECT_TRUE(decode(PALDO_jpegmodule, scratch("short.jpg")).ok);
    // Cut inside the header, or not a JPEG at all: nothing.
    save(scratch("head.jpg"), Bytes(f.begin(), f.begin() + 100));
    EXPECT_FALSE(decode(PALDO_jpegmodule, scratch("head.jpg")).ok);
    // Repeated 0x55 bytes hold no start-of-image marker.
    save(scratch("junk.jpg"), Bytes(300, 0x55));
    EXPECT_FALSE(decode(PALDO_jpegmodule, scratch("junk.jpg")).ok);
    EXPECT_EQ(MEM_totalfree(), before);
}

TEST(Jpeg, AboutRecords) {
    memory();
    PALDOABOUT* j = PALDO_jpegmodule.about();
    EXPECT_EQ(j->id, PALDO_code("JPEG"));
    EXPECT_EQ(j->caps, 0xB3D7u);
    EXPECT_EQ(j->quality, 80);
    EXPECT_STREQ(j->extensions[1], ".jpeg");
    EXPECT_STREQ(j->extensions[2], ".jfif");
    EXPECT_STREQ(j->shortid, "JPG");
    EXPECT_STREQ(j->shortname, "JPeg");
    EXPECT_STREQ(j->versiontext, "1.12");
    // about hands out a record from the pool, which the caller frees.
    MEM_mfree(j);
    PALDOABOUT* p = PALDO_pngmodule.about();
    // A three-letter code leaves the top byte zero, so this equals PALDO_code("PNG") as used for
    // types below.
    EXPECT_EQ(p->id, 0x00504E47u);
    EXPECT_EQ(p->size, 224);
    EXPECT_EQ(p->caps, 0xA3D7u);
    EXPECT_STREQ(p->longname, "Portable Network Graphics");
    EXPECT_STREQ(p->versiontext, "1.09");
    EXPECT_EQ(p->types[0], PALDO_code("PNG"));
    MEM_mfree(p);
}

}  // namespace jpeg_test
