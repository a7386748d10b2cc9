// The shape-file module: its files byte for byte, round trips of every code
// it writes, the reader's tables and edge cases, and the graphics library
// reading what it writes.
#include "gfx/shape/shape.h"
#include "imagelib/fsh/fsh.h"
#include "imagelib/tests/helpers.h"
#include "sys/file/file.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/fshbuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <sys/resource.h>

using namespace imgtest;

namespace {

// Writes shape files through PALDO_fshmodule from pictures made in memory, then checks the result
// in three ways: the raw bytes at known offsets, the module's own reader, and the graphics
// library's loader. A Pic carries a description, its pixels and the bytes per row; make_pic fills
// it, a test adjusts bit counts, compression or subtype, and write_file sends a list of them to
// one file in order. That order matters, because it decides the image index later given to decode
// and whether an image named mm01 or mm02 joins the one before it as a mip level.
struct Pic {
    PALDOFSHINFO fi{};
    Bytes px;
    int pitch = 0;
};

// depth is the layout of the pixels in memory, 8 for indices or 32 for blue, green, red, alpha;
// srcdepth is the depth asked of the file. Channel bits for 32-bit pictures are left to the caller
// to adjust after describe.
Pic make_pic(const char* name, int w, int h, int depth, int srcdepth) {
    Pic p;
    std::memset(&p.fi, 0, sizeof p.fi);
    PALDOINFO& in = p.fi.info;
    in = describe(w, h, depth);
    in.srcdepth = srcdepth;
    paldo::put_text(in.name, sizeof in.name, name);
    if (depth == 8) {
        // Two colours for srcdepth 1, 16 for 4 and 256 for 8. The modulo below keeps the indices
        // under this count, so a shallow picture holds no index that its stored depth would cut.
        int n = 1 << std::min(srcdepth, 8);
        in.numcolours = n;
        in.redbits = in.greenbits = in.bluebits = 8;
        // The green byte alone makes the entries distinct, while blue wraps past 85 (86 x 3 is
        // stored as 2). Entry 255 becomes 253, 0, 255: it must not be black, since the reader
        // gives a black last colour of a 256-entry, 3-byte palette alpha 0, and the palette
        // comparisons expect 255.
        for (int i = 0; i < n; ++i) in.palette[i][0] = uint8_t(i * 3), in.palette[i][1] = uint8_t(255 - i), in.palette[i][2] = uint8_t(i), in.palette[i][3] = 255;
        p.pitch = w;
        p.px.resize(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.px[size_t(y) * w + x] = uint8_t((x * 5 + y * 3) % n);
    } else {
        p.pitch = w * 4;
        p.px = picture(w, h, w + h);
    }
    return p;
}

// The number of pictures goes to wopen before the first write, so the list has to be complete
// here. Mip levels count as pictures of their own in that number.
bool write_file(const std::string& path, std::vector<Pic*> pics) {
    memory();
    FSTREAM* s = FSTREAM_openwrite(path.c_str());
    PALDOHANDLE* h = nullptr;
    bool ok = PALDO_fshmodule.wopen(&h, s, 0, int(pics.size())) == 1;
    // After one failed write the && skips the remaining ones, and the result stays false.
    for (Pic* p : pics) ok = ok && PALDO_fshmodule.write(h, &p->fi.info, p->px.data(), p->pitch) == 1;
    // wclose stands left of the && so that it runs after a failed write too. The stream is closed
    // after it, by this function and not by the module.
    ok = PALDO_fshmodule.wclose(h) == 1 && ok;
    FSTREAM_close(s);
    return ok;
}

// Gives the count that open reports, with mip levels counted as separate images; a refused file
// gives 0. The handle is closed only if open set one.
int frames(const std::string& path) {
    FSTREAM* s = FSTREAM_openread(path.c_str());
    PALDOHANDLE* h = nullptr;
    int n = PALDO_fshmodule.open(&h, s, 0, 0);
    if (h) PALDO_fshmodule.close(h);
    FSTREAM_close(s);
    return n;
}

// Largest difference in blue, green or red over the picture. Alpha is left out, so tests that care
// about it compare it themselves. px must have rows of exactly w x 4 bytes.
int worst(const Image& a, const Bytes& px, int w, int h) {
    int m = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) m = std::max(m, std::abs(a.bgra(x, y)[k] - px[(size_t(y) * w + x) * 4 + k]));
    return m;
}

} // namespace

TEST(Fsh, SingleImageFileByteForByte) {
    // The empty name is what makes the writer store the image's number, 0000, in the directory.
    Pic p = make_pic("", 16, 16, 8, 8);
    std::string path = scratch("one.fsh");
    ASSERT_TRUE(write_file(path, {&p}));
    Bytes f = load(path);
    // 16 bytes of header, 8 of directory and 8 of filler make 32; the image record is 16 + 256 =
    // 272; the palette record is 16 + 256 x 3 = 784. Together 1088.
    ASSERT_EQ(f.size(), 1088u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "SHPI");
    EXPECT_EQ(FSTREAM_getlittleendian(&f[4], 4), 1088u);
    EXPECT_EQ(FSTREAM_getlittleendian(&f[8], 4), 1u);
    EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 16), "G242");
    EXPECT_EQ(std::string(f.begin() + 16, f.begin() + 20), "0000");
    EXPECT_EQ(FSTREAM_getlittleendian(&f[20], 4), 32u);
    EXPECT_EQ(std::string(f.begin() + 24, f.begin() + 32), "QVRoruru");
    EXPECT_EQ(f[32], 123);
    // The three bytes after the code give the distance to the next record of the same entry, here
    // the palette at 32 + 272 = 304.
    EXPECT_EQ(FSTREAM_getlittleendian(&f[33], 3), 272u);
    EXPECT_EQ(f[32 + 272], '$');
    EXPECT_EQ(FSTREAM_getlittleendian(&f[32 + 272 + 8], 2), 256u);
    EXPECT_EQ(Bytes(f.begin() + 48, f.begin() + 48 + 256), p.px);
}

TEST(Fsh, EveryWriterCodeRoundTrips) {
    // code is the record code the row is meant to produce; it selects the checks below and is not
    // compared with the file's byte. tolerance is the largest colour error let through: 5-bit
    // channels step by about 8.2, so half a step is 4, and 4-bit channels step by 17, giving 9.
    struct Case {
        const char* name;
        int depth, srcdepth, a, r, g, b, compression;
        int code;
        int tolerance;
    } cases[] = {
        {"c1", 8, 1, 0, 8, 8, 8, 0, 121, 0},      {"c4", 8, 4, 0, 8, 8, 8, 0, 122, 0},
        {"c8", 8, 8, 0, 8, 8, 8, 0, 123, 0},      {"c126", 32, 15, 1, 5, 5, 5, 0, 126, 4},
        {"c120", 32, 16, 0, 5, 6, 5, 0, 120, 4},  {"c109", 32, 16, 4, 4, 4, 4, 0, 109, 9},
        {"c127", 32, 24, 0, 8, 8, 8, 0, 127, 0},  {"c125", 32, 32, 8, 8, 8, 8, 0, 125, 0},
        {"pack", 32, 24, 0, 8, 8, 8, FSH_PACKED, 127, 0}, {"pk8", 8, 8, 0, 8, 8, 8, FSH_PACKED, 123, 0},
        {"blk", 32, 16, 0, 5, 6, 5, FSH_BLOCK, 120, 64}, {"lossy", 32, 32, 8, 8, 8, 8, FSH_LOSSY, 125, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sizes that divide badly: 33 pixels end in a partial byte at 1 and 4 bits, and neither
        // side is a multiple of the 4-pixel block.
        const int w = 33, h = 18;
        Pic p = make_pic(c.name, w, h, c.depth, c.srcdepth);
        PALDOINFO& in = p.fi.info;
        in.alphabits = c.a, in.redbits = c.r, in.greenbits = c.g, in.bluebits = c.b;
        in.compression = c.compression;
        // Formats with alpha bits get a varying alpha, stepping by 28 and wrapping at 256; the
        // rest get 255, so that no pixel is stored as transparent and loses its colour.
        if (c.depth == 32)
            for (size_t i = 3; i < p.px.size(); i += 4) p.px[i] = c.a ? uint8_t(i * 7) : 255;
        // This also overwrites the alpha set just above with 77. It does no harm to the check, as
        // code 127 stores no alpha and worst does not look at it.
        if (c.compression == FSH_PACKED && c.depth == 32) p.px = Bytes(p.px.size(), 77); // compressible
        std::string path = scratch(std::string(c.name) + ".fsh");
        ASSERT_TRUE(write_file(path, {&p}));
        Image img = decode(PALDO_fshmodule, path);
        ASSERT_TRUE(img.ok);
        EXPECT_EQ(img.info.compression, c.compression);
        // The depth read back follows from the code, not from the 32-bit buffer: 4-4-4-4 and 5-6-5
        // both report 16, and 5-5-5 with one alpha bit reports 15.
        EXPECT_EQ(img.info.srcdepth, c.code == 120 || c.code == 109 ? 16 : c.code == 126 ? 15 : c.code == 127 ? 24 : c.code == 125 ? 32 : c.srcdepth);
        EXPECT_STREQ(img.info.name, c.name);
        if (c.depth == 8) {
            EXPECT_EQ(img.pixels, p.px);
            EXPECT_EQ(0, std::memcmp(img.info.palette, in.palette, size_t(in.numcolours) * 4));
            continue;
        }
        int tol = c.tolerance;
        if (c.code == 126 || c.code == 109) {
            // Alpha by its bits; colour where it is kept.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* g = img.bgra(x, y);
                    const uint8_t* s = &p.px[(size_t(y) * w + x) * 4];
                    if (c.code == 126) {
                        ASSERT_EQ(g[3], s[3] >= 128 ? 255 : 0);
                    } else {
                        ASSERT_NEAR(g[3], s[3], 9);
                    }
                    // A pixel whose single alpha bit is clear need not keep its colour, so there
                    // is nothing to compare.
                    if (c.code == 126 && g[3] == 0) continue;
                    for (int k = 0; k < 3; ++k) ASSERT_NEAR(g[k], s[k], tol);
                }
            continue;
        }
        EXPECT_LE(worst(img, p.px, w, h), tol);
        if (c.code == 125 && c.compression == 0) {
            EXPECT_EQ(img.pixels, p.px);
        }
        // Lossy compression touches colour alone; alpha has to come back exactly.
        if (c.compression == FSH_LOSSY) {
            for (size_t i = 3; i < p.px.size(); i += 4) ASSERT_EQ(img.pixels[i], p.px[i]);
        }
    }
}

TEST(Fsh, NamesAndMipLevels) {
    Pic a = make_pic("abc", 8, 8, 8, 8), b = make_pic("background", 8, 8, 8, 8);
    Pic tree = make_pic("tree", 16, 8, 32, 24), m1 = make_pic("mm01", 8, 4, 32, 24), m2 = make_pic("mm02", 4, 2, 32, 24);
    std::string path = scratch("names.fsh");
    ASSERT_TRUE(write_file(path, {&a, &b, &tree, &m1, &m2}));
    Bytes f = load(path);
    // Five pictures were written but three entries remain, since mm01 and mm02 halve the size of
    // tree step by step and are stored in its record.
    EXPECT_EQ(FSTREAM_getlittleendian(&f[8], 4), 3u); // the levels merged into tree
    EXPECT_EQ(std::string(f.begin() + 16, f.begin() + 20), "abc ");
    EXPECT_EQ(std::string(f.begin() + 24, f.begin() + 28), "back");
    EXPECT_EQ(std::string(f.begin() + 32, f.begin() + 36), "tree");
    uint32_t at = FSTREAM_getlittleendian(&f[36], 4);
    // The top four bits of the 16-bit word at +14 hold the number of levels beyond the first.
    EXPECT_EQ(FSTREAM_getlittleendian(&f[at + 14], 2) >> 12, 2u);
    ASSERT_EQ(frames(path), 5); // split again into tree, mm01, mm02
    Image ln = decode(PALDO_fshmodule, path, 1);
    ASSERT_TRUE(ln.ok);
    EXPECT_STREQ(ln.info.name, "background");
    // The name field holds two names: the long one with its terminator in bytes 0 to 10, a 0xFF
    // marker at 11, then the four directory characters at 12. A long name overrunning byte 10
    // would collide with the marker.
    EXPECT_EQ(uint8_t(ln.info.name[11]), 0xFF);
    EXPECT_EQ(std::string(ln.info.name + 12, 4), "back");
    for (int level = 0; level < 3; ++level) {
        Image m = decode(PALDO_fshmodule, path, 2 + level);
        ASSERT_TRUE(m.ok);
        Pic& want = level == 0 ? tree : level == 1 ? m1 : m2;
        EXPECT_EQ(m.info.width, want.fi.info.width);
        EXPECT_LE(worst(m, want.px, m.info.width, m.info.height), 0);
    }
    EXPECT_STREQ(decode(PALDO_fshmodule, path, 3).info.name, "mm01");
}

TEST(Fsh, SharedPaletteAndGreyRamp) {
    // Images without palettes of their own, and a "!" entry holding one.
    Pic pal = make_pic("!pal", 4, 4, 8, 8);
    pal.fi.info.subtype = FSH_NOIMAGE;
    Pic x = make_pic("x", 4, 4, 8, 8), y = make_pic("y", 4, 4, 8, 8);
    x.fi.info.subtype = y.fi.info.subtype = FSH_SHAREDPALETTE;
    std::string path = scratch("shared.fsh");
    // x comes before the palette entry on purpose: its palette has to be found later in the
    // directory.
    ASSERT_TRUE(write_file(path, {&x, &pal, &y}));
    ASSERT_EQ(frames(path), 3);
    Image ix = decode(PALDO_fshmodule, path, 0), ip = decode(PALDO_fshmodule, path, 1);
    EXPECT_TRUE(ix.info.subtype & FSH_SHAREDPALETTE);
    // This tells the shared palette from the grey fallback: entry 1 is 3, 254, 1 here and would be
    // 1, 1, 1 in the ramp.
    EXPECT_EQ(0, std::memcmp(ix.info.palette, pal.fi.info.palette, 1024));
    EXPECT_TRUE(ip.info.subtype & FSH_NOIMAGE);
    // An entry holding just a palette is shown as a 256-wide picture in which pixel i has index i.
    EXPECT_EQ(ip.info.width, 256);
    EXPECT_EQ(ip.pixels[200], 200);

    // No palette anywhere: the grey ramp.
    Pic g = make_pic("g", 4, 4, 8, 8);
    g.fi.info.subtype = FSH_SHAREDPALETTE;
    ASSERT_TRUE(write_file(scratch("grey.fsh"), {&g}));
    Image gi = decode(PALDO_fshmodule, scratch("grey.fsh"));
    EXPECT_EQ(gi.info.palette[255][0], 255);
    EXPECT_EQ(gi.info.palette[0][2], 0);
    EXPECT_EQ(gi.info.palette[128][1], 128);
    EXPECT_EQ(gi.info.alphabits, 0);
}

TEST(Fsh, DamagedFiles) {
    Pic p = make_pic("dmg", 16, 16, 32, 24);
    p.fi.info.compression = FSH_PACKED;
    p.px = Bytes(p.px.size(), 5);
    std::string path = scratch("dmg.fsh");
    ASSERT_TRUE(write_file(path, {&p}));
    Bytes f = load(path);
    // The cuts fall in the file header, in the directory entry (16 to 23), in the first record's
    // header (from 32) and three bytes before the end.
    for (size_t n : {size_t(10), size_t(20), size_t(40), f.size() - 3}) {
        save(scratch("cut.fsh"), Bytes(f.begin(), f.begin() + long(n)));
        Image img = decode(PALDO_fshmodule, scratch("cut.fsh"));
        (void)img; // refused, or read with what the file holds; never past it
    }
    Bytes lie = f;
    FSTREAM_putlittleendian(&lie[8], 0x7FFFFFFF, 4); // a directory larger than the file
    save(scratch("lie.fsh"), lie);
    EXPECT_EQ(frames(scratch("lie.fsh")), 1);

    // A thousand directory entries sharing one 1024 x 1024 32-bit record that
    // the file cuts short: its copies would take 4 GB. Refused before the
    // copies pass a bound set by the file's size.
    Bytes many(16 + 8 * 1000 + 16, 0);
    std::memcpy(many.data(), "SHPI", 4);
    FSTREAM_putlittleendian(&many[8], 1000, 4);
    const size_t rec = 16 + 8 * 1000;
    for (size_t i = 0; i < 1000; ++i) {
        std::memcpy(&many[16 + 8 * i], "many", 4);
        // Entry i keeps its offset at 16 + 8i + 4, and all of them point to the one record at
        // 8016. The file's size field at +4 stays 0, and the twelve-entry version below is read
        // all the same.
        FSTREAM_putlittleendian(&many[20 + 8 * i], uint32_t(rec), 4);
    }
    many[rec] = 125;
    // These are the high bytes of the little-endian width and height, so 4 means 4 x 256 = 1024.
    // Only the 16-byte header follows the directory, with no pixels behind it.
    many[rec + 5] = 4, many[rec + 7] = 4; // 1024 x 1024
    save(scratch("many.fsh"), many);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    long before = u.ru_maxrss;
    EXPECT_EQ(frames(scratch("many.fsh")), 0);
    getrusage(RUSAGE_SELF, &u);
    // ru_maxrss is a peak, counted in kilobytes on Linux, so the limit is a rise of 200 MB over
    // the earlier peak.
    EXPECT_LT(u.ru_maxrss - before, 200 * 1024);
    // Twelve of them read.
    FSTREAM_putlittleendian(&many[8], 12, 4);
    save(scratch("twelve.fsh"), many);
    // Twelve copies of 4 MB come to 48 MB, which the reader accepts although the pixels are
    // missing from the file.
    EXPECT_EQ(frames(scratch("twelve.fsh")), 12);
}

TEST(Fsh, GraphicsLibraryReadsWhatItWrites) {
    memory();
    Pic plain = make_pic("plan", 16, 8, 32, 16);
    plain.fi.info.alphabits = 0, plain.fi.info.redbits = 5, plain.fi.info.greenbits = 6, plain.fi.info.bluebits = 5;
    Pic packed = make_pic("packedimage", 32, 32, 8, 8);
    packed.fi.info.compression = FSH_PACKED;
    // Dropping the low four bits leaves 16 values and short runs of equal neighbours, which gives
    // the packer something to shorten.
    for (auto& v : packed.px) v &= 0xF0;
    Pic b0 = make_pic("blok", 16, 16, 32, 16), b1 = make_pic("mm01", 8, 8, 32, 16), b2 = make_pic("mm02", 4, 4, 32, 16);
    for (Pic* b : {&b0, &b1, &b2}) {
        b->fi.info.compression = FSH_BLOCK;
        b->fi.info.redbits = 5, b->fi.info.greenbits = 6, b->fi.info.bluebits = 5;
    }
    std::string path = scratch("gfx.fsh");
    ASSERT_TRUE(write_file(path, {&plain, &packed, &b0, &b1, &b2}));
    Bytes f = load(path);
    const char* why = nullptr;
    ASSERT_EQ(SHAPE_checkfile(f.data(), f.size(), &why), 1) << (why ? why : "");
    SHAPEFILE* sf = SHAPE_loadimage("gfx.fsh", f.data(), f.size(), 0, 0);
    ASSERT_NE(sf, nullptr);
    // plan, packedimage and blok; the two smaller block images became levels of blok.
    EXPECT_EQ(SHAPE_count(sf), 3);
    SHAPE* s = SHAPE_find(sf, "plan");
    ASSERT_NE(s, nullptr);
    // Plain 5-6-5 pixels: the same as this library reads.
    Image mine = decode(PALDO_fshmodule, path, 0);
    ASSERT_TRUE(mine.ok);
    const uint8_t* gp = SHAPE_pixels(s);
    for (int i = 0; i < 16 * 8; ++i) {
        unsigned w = gp[2 * i] | (gp[2 * i + 1] << 8);
        // Widens the 5-bit red as the module's reader does: 16 gives (16 x 255 + 16) / 31 = 132.
        EXPECT_EQ(int((w >> 11) * 255 + 16) / 31, mine.pixels[4 * i + 2]) << i;
    }
    // The packed image by its long name.
    SHAPE* pk = SHAPE_find(sf, "packedimage");
    ASSERT_NE(pk, nullptr);
    EXPECT_STREQ(SHAPE_getlongname(pk), "packedimage");
    SHAPE* un = SHAPE_unpack(pk);
    ASSERT_NE(un, nullptr);
    EXPECT_EQ(0, std::memcmp(SHAPE_pixels(un), packed.px.data(), packed.px.size()));
    // SHAPE_unpack may hand back the shape it was given, which lies inside sf; freeing it then
    // would be wrong, so only a new shape is freed.
    if (un != pk) MEM_free(un);
    // The block chain of 16, 8 and 4.
    SHAPE* bl = SHAPE_find(sf, "blok");
    ASSERT_NE(bl, nullptr);
    EXPECT_EQ(SHAPE_miplevels(bl), 2); // levels beyond the first
    SHAPE* bu = SHAPE_unpack(bl);
    ASSERT_NE(bu, nullptr);
    Image bm = decode(PALDO_fshmodule, path, 2);
    ASSERT_TRUE(bm.ok);
    const uint8_t* bp = SHAPE_pixels(bu);
    int far = 0;
    for (int i = 0; i < 16 * 16; ++i) {
        unsigned w = bp[2 * i] | (bp[2 * i + 1] << 8);
        // Brings the module's 8-bit red back to 5 bits, rounding to nearest: 132 becomes (132 x 31
        // + 127) / 255 = 16. The comparison below allows one step between the two block decoders.
        far = std::max(far, std::abs(int(w >> 11) - (bm.pixels[4 * i + 2] * 31 + 127) / 255));
    }
    EXPECT_LE(far, 1);
    if (bu != bl) MEM_free(bu);
    MEM_free(sf);
}

TEST(Fsh, AboutRecord) {
    memory();
    PALDOABOUT* a = PALDO_fshmodule.about();
    EXPECT_EQ(a->id, PALDO_code("SHPI"));
    EXPECT_EQ(a->caps, 0x0400B7FFu);
    EXPECT_EQ(a->limit, 504);
    EXPECT_EQ(a->quality, 75);
    EXPECT_STREQ(a->versiontext, "2.42");
    EXPECT_STREQ(a->extensions[0], ".fsh");
    EXPECT_STREQ(a->longname, "PC Shape File");
    // The record belongs to the caller and is released with MEM_mfree, unlike the shapes above,
    // which go to MEM_free.
    MEM_mfree(a);
}

TEST(Fsh, DataBuilderFileLoadsInTheGraphicsLibrary) {
    memory();
    // The graphics library loads shape files through the file system.
    if (!FILESYS_isinitialized()) {
        ASSERT_EQ(FILESYS_init(0, 0, 0), 1);
    }
    std::vector<mkdata::FshArt> art;
    const char* names[] = {"logo", "pal8", "pal4", "blocks", "wide", "half"};
    // Matched to names by position: 125, 123, 122, 120, 127 and 109 in decimal. Both lists and the
    // loop's 6 have to change together.
    const uint8_t codes[] = {'}', '{', 'z', 'x', 0x7F, 'm'};
    for (int i = 0; i < 6; ++i) {
        mkdata::FshArt a;
        a.name = names[i];
        a.code = codes[i];
        a.width = 32, a.height = 16;
        Bytes px = picture(32, 16, i + 1);
        // Packs blue, green, red bytes into words with blue lowest, and forces alpha to opaque.
        for (size_t k = 0; k < px.size(); k += 4)
            a.argb.push_back(uint32_t(px[k]) | (uint32_t(px[k + 1]) << 8) | (uint32_t(px[k + 2]) << 16) | 0xFF000000u);
        a.blocks = codes[i] == 'x';
        a.mips = a.blocks ? 2 : 0;
        a.packed = i == 4;
        a.hotspots = {{1, 2}};
        art.push_back(a);
    }
    std::string path = scratch("built.fsh");
    ASSERT_TRUE(mkdata::build_fsh(path, art));
    ASSERT_EQ(FILESYS_init(0, 0, 0), 1); // shape files load through the file system
    SHAPEFILE* f = SHAPE_load(path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SHAPE_count(f), 6);
    for (const char* n : names) EXPECT_NE(SHAPE_find(f, n), nullptr) << n;
    EXPECT_EQ(SHAPE_miplevels(SHAPE_find(f, "blocks")), 2);
    MEM_free(f);
    // The quantised 8-bit image stays close to its art.
    Image p8 = decode(PALDO_fshmodule, path, 1);
    ASSERT_TRUE(p8.ok);
    // Seed 2 repeats the picture made for i = 1, the pal8 entry. Its 512 pixels share at most 256
    // palette colours, hence the wide tolerance.
    Bytes art8 = picture(32, 16, 2);
    EXPECT_LE(worst(p8, art8, 32, 16), 40);
}

TEST(Fsh, WriterVectors) {
    memory();
    // Thirteen images, the last without a name: stored as 0012; a fourteenth
    // write finds no slot. Flag 0x100 on the first gives every image with a
    // palette two entries, the palette's first, pointing past the image.
    std::vector<Pic> pics;
    for (int i = 0; i < 13; ++i) pics.push_back(make_pic(i == 12 ? "" : "abc", 4, 4, 8, 8));
    pics[0].fi.info.subtype = FSH_TWOENTRIES;
    std::string path = scratch("thirteen.fsh");
    // The steps of write_file are spelled out here because one write more than wopen was told must
    // be tried before wclose; it has to fail without spoiling the file.
    FSTREAM* s = FSTREAM_openwrite(path.c_str());
    PALDOHANDLE* h = nullptr;
    ASSERT_EQ(PALDO_fshmodule.wopen(&h, s, 0, 13), 1);
    for (auto& p : pics) ASSERT_EQ(PALDO_fshmodule.write(h, &p.fi.info, p.px.data(), p.pitch), 1);
    EXPECT_EQ(PALDO_fshmodule.write(h, &pics[0].fi.info, pics[0].px.data(), 4), 0);
    ASSERT_EQ(PALDO_fshmodule.wclose(h), 1);
    FSTREAM_close(s);
    Bytes f = load(path);
    ASSERT_EQ(FSTREAM_getlittleendian(&f[8], 4), 26u);
    // The palette entry takes the image's name with its first character replaced by an exclamation
    // mark, and comes just before the image's own entry.
    EXPECT_EQ(std::string(f.begin() + 16, f.begin() + 20), "!bc ");
    EXPECT_EQ(std::string(f.begin() + 24, f.begin() + 28), "abc ");
    uint32_t image = FSTREAM_getlittleendian(&f[28], 4), palette = FSTREAM_getlittleendian(&f[20], 4);
    EXPECT_EQ(palette, image + 32); // past the 16 + 16 byte image record
    EXPECT_EQ(f[palette], '$');     // 8 bits a colour, no alpha: 3 bytes an entry
    // Entries go in pairs, so the thirteenth image is entry 2 x 12 + 1 = 25.
    EXPECT_EQ(std::string(f.begin() + 16 + 8 * 25, f.begin() + 16 + 8 * 25 + 4), "0012");

    // Code 120: opaque black is the word 1, alpha below 63 the word 0; a
    // palette with 8 alpha bits is code 42.
    Pic x = make_pic("x", 2, 1, 32, 16);
    x.fi.info.alphabits = 1, x.fi.info.redbits = 5, x.fi.info.greenbits = 6, x.fi.info.bluebits = 5;
    // Opaque black, then a grey with alpha 10. The word 0 reads back as transparent, so black has
    // to borrow the lowest blue bit, which the reader widens to (255 + 16) / 31 = 8.
    x.px = {0, 0, 0, 255, 200, 200, 200, 10};
    Pic a = make_pic("a", 2, 1, 8, 8);
    a.fi.info.alphabits = 8;
    ASSERT_TRUE(write_file(scratch("vec.fsh"), {&x, &a}));
    f = load(scratch("vec.fsh"));
    uint32_t xr = FSTREAM_getlittleendian(&f[20], 4), ar = FSTREAM_getlittleendian(&f[28], 4);
    EXPECT_EQ(f[xr], 120);
    EXPECT_EQ(FSTREAM_getlittleendian(&f[xr + 16], 2), 1u);
    EXPECT_EQ(FSTREAM_getlittleendian(&f[xr + 18], 2), 0u);
    // Two index bytes are padded to 16, which puts the palette record at 16 + 16 = 32.
    EXPECT_EQ(f[ar + 32], '*');

    // Swizzled: stored in Z order, delivered in stored order with the flag.
    Pic z = make_pic("z", 4, 4, 8, 8);
    z.fi.info.subtype = FSH_SWIZZLED;
    for (int i = 0; i < 16; ++i) z.px[size_t(i)] = uint8_t(i);
    ASSERT_TRUE(write_file(scratch("swz.fsh"), {&z}));
    Image zi = decode(PALDO_fshmodule, scratch("swz.fsh"));
    ASSERT_TRUE(zi.ok);
    EXPECT_TRUE(zi.info.subtype & FSH_SWIZZLED);
    // A stored position takes x from its even bits and y from its odd bits: position 2 is x 0, y
    // 1, which is pixel 4. The reader leaves this order alone, so a caller must look at the flag
    // before using the rows.
    EXPECT_EQ(zi.pixels, (Bytes{0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}));
}
