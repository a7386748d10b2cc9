// Shapes: type tables, making and changing shapes, and shape files written by
// the data builder, loaded plain and packed, found by name, and refused when
// corrupt.
#include "gfx/shape/shape.h"
#include "gfx/tests/gfxtest.h"

#include "gfx/palette/palette.h"
#include "gfx/window/window.h"
#include "platform/fs/fs.h"
#include "sys/archive/archive.h"
#include "sys/file/file.h"
#include "sys/pack/pack.h"
#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/shapes.h"

#include <cstring>
#include <functional>
#include <random>

using mkdata::Bytes;
using mkdata::FshPalette;
using mkdata::FshShape;

namespace {

// Shape files load through the file system (disk and mounted archives).
class Shape : public gfxtest::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        // The base fixture's set-up runs first. A failed file system start ends the set-up here,
        // so no test body runs without it.
        ASSERT_EQ(FILESYS_init(0, 0, 0), 1);
    }
};

// Goes through memcpy because the offsets read here need not be aligned: in one test a palette
// starts 30 bytes after the pixels. The bytes are taken in the host's order, so the file's
// low-byte-first words need a little-endian host.
uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Overwrites four bytes in place and never grows the buffer, so the caller must keep at + 4 within
// b.size().
void wr32(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void wr16(Bytes& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
// The directory starts after the 16-byte file header. Each entry is 8 bytes, a four-character name
// and then the shape's offset from the start of the file, so entry 1 has its offset at 16 + 8 + 4
// = 28.
uint32_t entryoffset(const Bytes& f, int i) {
    return rd32(f.data() + 16 + 8 * i + 4);
}

std::vector<uint32_t> ramp(int n, uint32_t alpha = 0xFF000000u) {
    std::vector<uint32_t> c(static_cast<size_t>(n));
    // The remainder keeps the product within 24 bits, so it cannot spill into the alpha byte.
    // Entry 255 is the only one of 256 that wraps: 255 * 0x010203 is 16843005, less 0xFFFFFF
    // leaves 65790, or 0x0100FE.
    for (int i = 0; i < n; ++i) c[size_t(i)] = alpha | uint32_t(i * 0x010203 % 0xFFFFFF);
    return c;
}

// Four solid quadrants of 565 colours, so that every 4x4 block and every
// halved level is coded exactly.
Bytes quadrants(int size) {
    const uint16_t colour[4] = {0xF800, 0x07E0, 0x001F, 0xFFE0};
    Bytes b(size_t(size) * size * 2);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The row half counts two and the column half one, so in a size of 32 the pixel x 3, y
            // 20 takes index 2, the third colour.
            uint16_t c = colour[(y >= size / 2) * 2 + (x >= size / 2)];
            std::memcpy(b.data() + (size_t(y) * size + x) * 2, &c, 2);
        }
    return b;
}

// One shape of each drawable type, each kind of attachment, and packed shapes.
std::vector<FshShape> sample() {
    // The order here is a contract: tests below fetch shapes by number, such as 2 for the
    // hotspots, 7 for a packed shape with a palette, 10 for the block-coded one and 11 for the
    // last. Add new shapes at the end, or renumber those tests.
    std::vector<FshShape> s;
    s.push_back(mkdata::fsh_pattern("a4", 'z', 5, 3, 1));
    s.back().palette = FshPalette{'*', ramp(16)};
    s.push_back(mkdata::fsh_pattern("b8", '{', 7, 4, 2));
    s.back().palette = FshPalette{'$', ramp(256)};
    s.back().longname = "Logo";
    s.push_back(mkdata::fsh_pattern("c15", '~', 4, 4, 3));
    s.back().hotspots = {{1, 2}, {-3, 4}};
    // A negative centre and hotspot, and the negative x of the next shape but one, make the
    // readers show that they extend the sign.
    s.back().centrex = 2, s.back().centrey = -1;
    s.push_back(mkdata::fsh_pattern("d16", 'x', 8, 8, 4));
    s.back().longname = "Rink board";
    s.push_back(mkdata::fsh_pattern("e24", 0x7F, 3, 3, 5));
    s.back().x = -7, s.back().y = 100;
    s.push_back(mkdata::fsh_pattern("f32", '}', 4, 2, 6));
    // An attachment that is neither a palette nor a long name. The load test expects both lookups
    // to give null for this shape, so a chain walk must pass over a record it is not looking for.
    s.back().extra.push_back({0x69, Bytes{1, 2, 3, 4}});
    s.push_back(mkdata::fsh_pattern("g444", 'm', 4, 4, 7));
    s.push_back(mkdata::fsh_pattern("hLZ", '{', 16, 16, 8));
    // A pack value other than 0 makes the writer store the pixels packed and set the top bit of
    // the type. The pixels kept in the FshShape stay plain, and the tests compare unpacked copies
    // with them.
    s.back().pack = 0x10;
    s.back().palette = FshPalette{')', ramp(256)};
    s.push_back(mkdata::fsh_pattern("iHF", 'x', 8, 8, 9));
    s.back().pack = 0x30;
    s.push_back(mkdata::fsh_pattern("jBP", '}', 4, 4, 10));
    s.back().pack = 0x46;
    FshShape blk;
    blk.name = "kBL";
    blk.type = 'x';
    blk.width = blk.height = 32;
    blk.pixels = quadrants(32);
    blk.pack = 0x18;
    // Two levels beyond the 32 x 32 one, so 16 x 16 and 8 x 8 follow. Only the full size is given
    // in pixels; the unpacking test builds the smaller ones again with quadrants().
    blk.mips = 2;
    s.push_back(blk);
    s.push_back(mkdata::fsh_pattern("logo", '{', 2, 2, 11));
    // The entry name "logo" differs from the long name "Logo" of shape 1 only in case, and this
    // long name hides it. A search for "logo" must therefore find neither.
    s.back().longname = "Last one";
    return s;
}

std::string writefile(const std::string& path, const Bytes& b) {
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
    // returns a string. After a failed write the test goes on and the load reports its own
    // failure.
    EXPECT_TRUE(mkdata::write_bytes(path, b));
    return path;
}

// Every accessor over every shape of an accepted file: none may read outside.
void exercise(SHAPEFILE* f) {
    // Results are thrown away because the file may be damaged and no value can be foretold. What
    // counts is which bytes the calls read.
    for (int i = 0; i < SHAPE_count(f); ++i) {
        SHAPE* s = SHAPE_get(f, i);
        char name[4];
        SHAPE_entryname(f, i, name);
        // SHAPE_clut writes an error message for a type such as 'p', which has no bit depth, so
        // those types are kept from it.
        if (SHAPE_bitdepth(s)) SHAPE_clut(s);
        SHAPE_gethotspots(s);
        // Walks the text to its closing zero, which must lie inside the file block.
        if (const char* l = SHAPE_getlongname(s)) (void)std::strlen(l);
        SHAPE_datasize(s);
        SHAPE_textureformat(s);
        // An unpacked copy is a block of its own and must be freed, but the call may also hand
        // back the shape itself, which belongs to the file block and must not be.
        if (SHAPE* u = SHAPE_unpack(s); u && u != s) MEM_free(u);
    }
    SHAPE_locate(f, "nothing at all");
}

} // namespace

TEST_F(Shape, TypeTables) {
    // The last row shows that the packed bit does not change the answer: 0xFA is 0x80 | 'z' and
    // gives the same depth and class as 'z'. A type may have a depth and yet no class, as 0x22
    // does with 24 and -1.
    struct {
        int type, depth, cls;
    } depths[] = {{'z', 4, 0},  {'{', 8, 1},   {'~', 15, 2},   {'x', 16, 3},  {0x7F, 24, 4}, {'}', 32, 5},
                  {'m', 16, 6}, {0x42, 15, 7}, {0x22, 24, -1}, {0x23, 0, -1}, {'p', 0, -1},  {'|', 0, -1},
                  {0xFA, 4, 0}, {0x14, 16, 3}, {0x5C, 16, 6},  {0x1E, 8, -1}, {0x2E, 32, -1}};
    for (auto d : depths) {
        SHAPE s{};
        s.type = uint8_t(d.type);
        EXPECT_EQ(SHAPE_bitdepth(&s), d.depth) << d.type;
        EXPECT_EQ(SHAPE_depthclass(d.type), d.cls) << d.type;
    }
    // Takes a plain bit count or the channel widths written as digits, so 16 and 565 both give
    // 'x'. The 4444 layout is also 16 bits wide and can be asked for only by its digits. A depth
    // that is not known gives 0.
    int frombits[][2] = {{4, 'z'},   {8, '{'},    {15, '~'}, {555, '~'},  {1555, '~'}, {16, 'x'}, {565, 'x'},
                         {24, 0x7F}, {888, 0x7F}, {32, '}'}, {8888, '}'}, {4444, 'm'}, {12, 0},   {0, 0}};
    for (auto& b : frombits) EXPECT_EQ(SHAPE_typefrombits(b[0]), b[1]) << b[0];
    int clut[][2] = {{16, ')'}, {18, 0x22}, {24, '$'}, {32, '*'}, {8, 0}};
    for (auto& c : clut) EXPECT_EQ(SHAPE_cluttypefrombits(c[0]), c[1]);
    // Not a strict inverse of the texture table below: formats 3 and 11 both give '~', and types
    // 'x' and 0x2A both have format 4, which comes back as 'x'.
    int formats[][2] = {{1, 'z'}, {2, '{'}, {3, '~'},   {11, '~'},  {4, 'x'}, {5, 0x7F},
                        {6, '}'}, {7, 'm'}, {12, 0xF8}, {13, 0xFD}, {8, 0},   {0, 0}};
    for (auto& f : formats) EXPECT_EQ(SHAPE_typefromformat(f[0]), f[1]) << f[0];

    // Room for the 16-byte header and 16 bytes of data, because for packed types
    // SHAPE_textureformat looks at the first data bytes as well as at the type.
    uint8_t buf[32] = {};
    auto* s = reinterpret_cast<SHAPE*>(buf);
    int texture[][2] = {{'z', 1}, {'{', 2},  {0x23, 2}, {'~', 3},  {'x', 4},   {0x2A, 4},  {0x7F, 5},
                        {'}', 6}, {0x20, 6}, {'m', 7},  {0x32, 9}, {0x15, 15}, {0x1E, 12}, {'p', 0}};
    for (auto& t : texture) {
        s->type = uint8_t(t[0]);
        EXPECT_EQ(SHAPE_textureformat(s), t[1]) << t[0];
    }
    uint8_t* d = SHAPE_pixels(s);
    // Each row is the type, the first two data bytes and the format expected. Neither part decides
    // alone: 0xF8 gives 12 or 13 by its first byte, the bytes 0x47 0x4D give 19 or 20 by the type,
    // and 0xFD with 0x18 is no format at all, so 0.
    int packed[][4] = {{0x83, 0x18, 0xFB, 12}, {0x83, 0x47, 0x4D, 19}, {0x84, 0x47, 0x4D, 20},
                       {0x94, 0x18, 0xFB, 12}, {0xF8, 0x18, 0xFB, 12}, {0xF8, 0x1A, 0xFB, 13},
                       {0xFD, 0x1A, 0xFB, 13}, {0xFD, 0x18, 0xFB, 0}};
    for (auto& p : packed) {
        s->type = uint8_t(p[0]);
        d[0] = uint8_t(p[1]), d[1] = uint8_t(p[2]);
        EXPECT_EQ(SHAPE_textureformat(s), p[3]) << p[0];
    }
    // Bit 13 lies between the 12 bits of x and the 12 bits of y that start at bit 16, so it is
    // free to serve as a flag. It comes back as the top bit of the result, over format 4 for 'x'.
    s->position = 1u << 13;
    s->type = 'x';
    EXPECT_EQ(uint32_t(SHAPE_textureformat(s)), 0x80000004u);

    s->width = 3;
    // Rows are rounded up to whole bytes and no further: three 4-bit pixels are 12 bits and take 2
    // bytes, and three 24-bit pixels take 9 with no padding to a word.
    int rows[][2] = {{'z', 2}, {'{', 3}, {'~', 6}, {'x', 6}, {0x7F, 9}, {'}', 12}, {'m', 6}};
    for (auto& r : rows) {
        s->type = uint8_t(r[0]);
        EXPECT_EQ(SHAPE_rowbytes(s), r[1]) << r[0];
    }
}

TEST_F(Shape, HeaderWord) {
    SHAPE s{};
    // The distance is a signed 24-bit field that shares a word with the type byte. The list holds
    // both ends of its range, and -1, which reads back right only if the sign is extended from bit
    // 23.
    for (int d : {0, 1, -1, 0x7FFFFF, -0x800000, 4096}) {
        SHAPE_setnextdistance(&s, d);
        EXPECT_EQ(SHAPE_nextdistance(&s), d);
    }
    // The position word holds x in bits 0 to 11, y in bits 16 to 27 and the level count in the top
    // four. Both coordinates are signed, so 0x801 is 2049 - 4096 = -2047.
    s.position = 0xF0000000u | (0x801u << 16) | 0x7FFu;
    EXPECT_EQ(SHAPE_positionx(&s), 2047);
    EXPECT_EQ(SHAPE_positiony(&s), -2047);
    EXPECT_EQ(SHAPE_miplevels(&s), 15);
}

TEST_F(Shape, CreateSizesAndGreyPalette) {
    // Three 4-bit pixels need 2 bytes a row, two rows make 4, and the header adds 16. Depths of 4
    // and 8 also reserve a palette shape of 1040 bytes, a header and 256 colours of 4 bytes.
    EXPECT_EQ(SHAPE_createsize(3, 2, 4), 2 * 2 + 16 + 1040);
    EXPECT_EQ(SHAPE_createsize(10, 10, 16), 216);
    EXPECT_EQ(SHAPE_createsize(10, 10, 0), 216); // the default depth
    // Depth 0 follows the draw targets' default depth.
    WINDOW_setdefaultmode(640, 480, 32);
    EXPECT_EQ(SHAPE_createsize(10, 10, 0), 416);
    SHAPE* deep = SHAPE_create(10, 10, 0, 0);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->type, SHAPE_TYPE8888);
    MEM_free(deep);
    WINDOW_setdefaultmode(640, 480, 8);
    EXPECT_EQ(SHAPE_createsize(10, 10, 0), 100 + 16 + 1040);
    // The default depth is shared state, so it goes back to 16, the value the first depth 0 check
    // above relied on.
    WINDOW_setdefaultmode(640, 480, 16);
    EXPECT_EQ(SHAPE_createsize(10, 10, 15), 216);
    // A size of 0 means refused, for an unknown depth, a width of 16385, a height of 8193 or a
    // negative side. An empty shape is allowed and costs just its header, so 16 must not be
    // mistaken for an error.
    EXPECT_EQ(SHAPE_createsize(10, 10, 12), 0);
    EXPECT_EQ(SHAPE_createsize(16385, 1, 8), 0);
    EXPECT_EQ(SHAPE_createsize(1, 8193, 8), 0);
    EXPECT_EQ(SHAPE_createsize(-1, 1, 8), 0);
    EXPECT_EQ(SHAPE_createsize(0, 0, 32), 16);
    EXPECT_EQ(SHAPE_create(10, 10, 12, 0), nullptr);

    SHAPE* s = SHAPE_create(10, 3, 8, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, '{');
    EXPECT_EQ(s->width, 10);
    EXPECT_EQ(s->height, 3);
    EXPECT_EQ(SHAPE_nextdistance(s), 0);
    EXPECT_GE(MEM_blocksize(s), SHAPE_createsize(10, 3, 8));
    // The palette lies straight after the 10 * 3 pixel bytes, though the shape's next distance is
    // 0. Its place therefore follows from the size of the pixels and not from the chain.
    auto* pal = reinterpret_cast<SHAPE*>(SHAPE_pixels(s) + 30);
    EXPECT_EQ(pal->type, '*');
    EXPECT_EQ(pal->width, 256);
    EXPECT_EQ(pal->height, 1);
    // Entry i of the new palette is an opaque grey with i in all three channels, so entry 7 is
    // 0xFF070707.
    EXPECT_EQ(rd32(SHAPE_pixels(pal) + 4 * 7), 0xFF070707u);
    EXPECT_EQ(rd32(SHAPE_pixels(pal) + 4 * 255), 0xFFFFFFFFu);
    MEM_free(s);

    s = SHAPE_create(4, 4, 32, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, '}');
    MEM_free(s);
}

TEST_F(Shape, MirrorAndFlip) {
    SHAPE* s = SHAPE_create(3, 2, 24, 0);
    uint8_t* p = SHAPE_pixels(s);
    for (int i = 0; i < 18; ++i) p[i] = uint8_t(i);
    // The return value is the number of bytes in a pixel, here 3 and for 32-bit shapes 4, or 0
    // when the depth cannot be mirrored. Whole pixels change places, so the three bytes inside
    // each keep their order.
    EXPECT_EQ(SHAPE_mirror(s), 3);
    const uint8_t mirrored[18] = {6, 7, 8, 3, 4, 5, 0, 1, 2, 15, 16, 17, 12, 13, 14, 9, 10, 11};
    EXPECT_EQ(std::memcmp(p, mirrored, 18), 0);
    SHAPE_flip(s);
    // The flip works on the mirrored rows of 9 bytes, so the second mirrored row is now first.
    EXPECT_EQ(std::memcmp(p, mirrored + 9, 9), 0);
    EXPECT_EQ(std::memcmp(p + 9, mirrored, 9), 0);
    MEM_free(s);

    s = SHAPE_create(3, 1, 4, 0);
    SHAPE_pixels(s)[0] = 0x21;
    // Two 4-bit pixels share a byte, so a swap by bytes cannot mirror them. The call returns 0 and
    // must leave the pixels alone.
    EXPECT_EQ(SHAPE_mirror(s), 0);
    EXPECT_EQ(SHAPE_pixels(s)[0], 0x21);
    MEM_free(s);

    // A 32-bit row of 2000 pixels is 8000 bytes: wider than any fixed buffer.
    s = SHAPE_create(2000, 3, 32, 0);
    ASSERT_NE(s, nullptr);
    auto* w = reinterpret_cast<uint32_t*>(SHAPE_pixels(s));
    for (int i = 0; i < 6000; ++i) w[i] = uint32_t(i);
    SHAPE_flip(s);
    // Each word holds its own index, so a value tells where it came from. Rows 0 and 2 change
    // places and the middle row of the odd height stays, which keeps 2000 at w[2000].
    EXPECT_EQ(w[0], 4000u);
    EXPECT_EQ(w[1999], 5999u);
    EXPECT_EQ(w[2000], 2000u);
    EXPECT_EQ(w[4000], 0u);
    EXPECT_EQ(w[5999], 1999u);
    EXPECT_EQ(SHAPE_mirror(s), 4);
    // The flip left 4000 to 5999 in row 0; mirroring that row brings its last pixel to the front.
    EXPECT_EQ(w[0], 5999u);
    MEM_free(s);
}

TEST_F(Shape, FileFromDataBuilderLoadsAndFinds) {
    std::vector<FshShape> shapes = sample();
    Bytes image = mkdata::write_fsh(shapes);
    ASSERT_FALSE(image.empty());
    std::string dir = tmpdir("load");
    writefile(dir + "/sample.fsh", image);
    writefile(dir + "/packed.fsh", mkdata::pack_lz(image));
    // The same bytes under the second signature the loader accepts.
    Bytes shps = image;
    std::memcpy(shps.data(), "SHPS", 4);
    writefile(dir + "/shps.fsh", shps);

    // The first two names leave out the extension and the last one gives it. The packed file is
    // found and unpacked without the caller saying that it is packed.
    for (const char* name : {"/sample", "/packed", "/shps.fsh"}) {
        SCOPED_TRACE(name);
        SHAPEFILE* f = SHAPE_load((dir + name).c_str(), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(gfxtest::messages().empty());
        // Starts after the signature, which differs in the SHPS copy. The rest, attachments
        // included, must arrive byte for byte.
        EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(f) + 4, image.data() + 4, image.size() - 4), 0);
        ASSERT_EQ(SHAPE_count(f), int(shapes.size()));
        for (int i = 0; i < SHAPE_count(f); ++i) {
            const FshShape& want = shapes[size_t(i)];
            SCOPED_TRACE(want.name);
            char entry[4];
            SHAPE_entryname(f, i, entry);
            // An entry name of four characters, such as "g444", fills its field and has no closing
            // zero, hence strnlen.
            EXPECT_EQ(std::string(entry, strnlen(entry, 4)), want.name);
            SHAPE* s = SHAPE_get(f, i);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->type & 0x7F, want.type);
            EXPECT_EQ(bool(s->type & SHAPE_PACKED), want.pack != 0);
            EXPECT_EQ(s->width, want.width);
            EXPECT_EQ(s->height, want.height);
            EXPECT_EQ(s->centrex, want.centrex);
            EXPECT_EQ(s->centrey, want.centrey);
            EXPECT_EQ(SHAPE_positionx(s), want.x);
            EXPECT_EQ(SHAPE_positiony(s), want.y);
            SHAPE* u = SHAPE_unpack(s);
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(u->type, want.type);
            // Compares as many bytes as the full size has. The smaller levels of the block-coded
            // shape lie beyond that and are checked in the unpacking test.
            EXPECT_EQ(std::memcmp(SHAPE_pixels(u), want.pixels.data(), want.pixels.size()), 0);
            // The size is that of the unpacked pixels at full size plus the header, even for a
            // packed shape: the block-coded one gives 32 * 32 * 2 + 16 = 2064.
            EXPECT_EQ(SHAPE_datasize(s), int(want.pixels.size()) + 16);
            if (u != s) MEM_free(u);
            if (want.longname.empty()) {
                EXPECT_EQ(SHAPE_getlongname(s), nullptr);
            } else {
                EXPECT_STREQ(SHAPE_getlongname(s), want.longname.c_str());
            }
            SHAPE* clut = SHAPE_clut(s);
            EXPECT_EQ(clut != nullptr, want.palette.has_value());
            if (clut) {
                EXPECT_EQ(clut->type, want.palette->code);
            }
            // Found by its long name when it has one, else by its entry name.
            EXPECT_EQ(SHAPE_locate(f, want.longname.empty() ? want.name.c_str() : want.longname.c_str()), s);
        }
        SHAPE* c15 = SHAPE_get(f, 2);
        // The pointer is already past the record's header, at pairs of signed 32-bit x and y: 1
        // and 2, then -3 and 4.
        auto* spots = static_cast<uint8_t*>(SHAPE_gethotspots(c15));
        ASSERT_NE(spots, nullptr);
        EXPECT_EQ(int32_t(rd32(spots)), 1);
        EXPECT_EQ(int32_t(rd32(spots + 4)), 2);
        EXPECT_EQ(int32_t(rd32(spots + 8)), -3);
        EXPECT_EQ(SHAPE_gethotspots(SHAPE_get(f, 0)), nullptr);

        // Long names hide entry names; case counts.
        EXPECT_EQ(SHAPE_find(f, "Logo"), SHAPE_get(f, 1));
        EXPECT_EQ(SHAPE_find(f, "b8"), nullptr);
        EXPECT_EQ(SHAPE_find(f, "logo"), nullptr);
        EXPECT_EQ(SHAPE_find(f, "LOGO"), nullptr);
        EXPECT_EQ(SHAPE_find(f, "Last one"), SHAPE_get(f, 11));
        EXPECT_EQ(SHAPE_find(f, "Rink"), nullptr);
        SHAPE* list[4] = {};
        SHAPE_findlist(f, "a4\0\0e24", list); // the text ends at the first zero
        EXPECT_EQ(list[0], SHAPE_get(f, 0));
        EXPECT_EQ(list[1], nullptr);
        // The text is cut into fields of four characters with nothing between them: "g444" fills
        // one and "e24" with the closing zero the next. Results follow the order of the text, here
        // 6 before 4, and not that of the file.
        SHAPE_findlist(f, "g444e24", list);
        EXPECT_EQ(list[0], SHAPE_get(f, 6));
        EXPECT_EQ(list[1], SHAPE_get(f, 4));

        // Both index bounds.
        EXPECT_EQ(SHAPE_get(f, -1), nullptr);
        EXPECT_EQ(SHAPE_get(f, SHAPE_count(f)), nullptr);
        // Filled with 'x' beforehand, to show that a bad index clears all four characters and does
        // not leave the buffer as it was.
        char none[4] = {'x', 'x', 'x', 'x'};
        SHAPE_entryname(f, -1, none);
        EXPECT_EQ(std::memcmp(none, "\0\0\0\0", 4), 0);
        MEM_free(f);
    }
}

TEST_F(Shape, PackedShapesUnpack) {
    std::vector<FshShape> shapes = sample();
    Bytes image = mkdata::write_fsh(shapes);
    SHAPEFILE* f = SHAPE_loadimage("sample", image.data(), image.size(), 0, 1);
    ASSERT_NE(f, nullptr);

    // Block colour with two extra levels: the levels follow each other.
    SHAPE* blk = SHAPE_get(f, 10);
    EXPECT_EQ(blk->type, 0xF8);
    EXPECT_EQ(SHAPE_miplevels(blk), 2);
    EXPECT_EQ(SHAPE_textureformat(blk), 12);
    SHAPE* u = SHAPE_unpack(blk);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->type, 'x');
    // The three levels need 2048 + 512 + 128 bytes and a header, 2704 in all. The copy is given
    // twice the full-size shape, 4128.
    EXPECT_GE(MEM_blocksize(u), 2 * (32 * 32 * 2 + 16));
    const uint8_t* p = SHAPE_pixels(u);
    // Runs for 32, 16 and 8, moving p on by the exact size of each level, so a gap between levels
    // would show as a mismatch.
    for (int size = 32; size >= 8; size /= 2) {
        Bytes want = quadrants(size);
        EXPECT_EQ(std::memcmp(p, want.data(), want.size()), 0) << size;
        p += want.size();
    }
    // The source is left as it was.
    EXPECT_EQ(std::memcmp(blk, image.data() + entryoffset(image, 10), 16 + 8 + 512 + 128 + 32), 0);
    MEM_free(u);

    // The copy reaches the source's attachments when they are near enough.
    SHAPE* lz = SHAPE_get(f, 7);
    u = SHAPE_unpack(lz);
    ASSERT_NE(u, nullptr);
    // The copy is a separate block, so the way back to the palette in the file is a new distance,
    // and that field holds only 24 signed bits, about 8 MB either way. A distance of 0 means the
    // copy has no chain, which is allowed.
    if (SHAPE_nextdistance(u)) {
        EXPECT_EQ(SHAPE_clut(u), SHAPE_clut(lz));
    }
    MEM_free(u);
    MEM_free(f);
}

// A file put together byte by byte here, as the format lays it out, not by
// the data builder's writer: a 565 shape with a centre and a position, and an
// 8-bit shape whose chain holds a long name and a 32-bit palette.
TEST_F(Shape, HandBuiltFileReadsAsTheFormatSays) {
    Bytes f;
    // Writes single bytes, low byte first, so the layout of the file does not hang on the host's
    // byte order.
    auto u8 = [&](uint32_t v) { f.push_back(uint8_t(v)); };
    auto u16 = [&](uint32_t v) { u8(v), u8(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v), u16(v >> 16); };
    auto text = [&](const char* t, size_t n) { f.insert(f.end(), t, t + n); };
    // Sixteen bytes: the type and a 24-bit distance, four 16-bit fields and the position word. A
    // negative value is cut to its field, which leaves its two's complement.
    auto header = [&](uint8_t type, int next, int w, int h, int cx, int cy, uint32_t pos) {
        u8(type), u8(uint32_t(next)), u8(uint32_t(next) >> 8), u8(uint32_t(next) >> 16);
        u16(uint32_t(w)), u16(uint32_t(h)), u16(uint32_t(cx)), u16(uint32_t(cy)), u32(pos);
    };
    text("SHPI", 4);
    u32(0); // total size, not read
    u32(2);
    text("G354", 4);
    // Two entries of 8 bytes after the 16-byte header end at 32, where the first shape begins.
    text("dot1", 4), u32(32);
    text("pal8", 4), u32(72);
    // 32: 565 shape, 2 x 2, centre (1, 1), at x 5, y -3.
    header('x', 0, 2, 2, 1, 1, 5u | (0xFFDu << 16));
    for (uint32_t v : {0xF800u, 0x07E0u, 0x001Fu, 0xFFFFu}) u16(v);
    // The first shape ends at 32 + 16 + 8 = 56, so 16 filler bytes follow. Shapes are found by
    // their offsets and need not touch.
    f.resize(72, 0xEE);
    // 72: 8-bit shape, 3 x 1, its pixels, a filler byte, then the chain.
    header('{', 20, 3, 1, 0, 0, 0);
    u8(0), u8(1), u8(2), u8(0xEE);
    // The name record has a head of only 4 bytes, the type and the distance. Its 12 counts that
    // head and 8 bytes of text, which leads to the palette at 104.
    u8('p'), u8(12), u8(0), u8(0);
    text("Logo\0\0\0\0", 8);
    header('*', 0, 3, 1, 0, 0, 0);
    for (uint32_t c : {0xFF102030u, 0x80405060u, 0x00000000u}) u32(c);

    std::string path = writefile(tmpdir("handmade") + "/hand.fsh", f);
    SHAPEFILE* file = SHAPE_load(path.c_str(), 0);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(gfxtest::messages().empty());
    ASSERT_EQ(SHAPE_count(file), 2);
    char name[4];
    SHAPE_entryname(file, 1, name);
    EXPECT_EQ(std::string(name, 4), "pal8");
    SHAPE* dot = SHAPE_get(file, 0);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(dot) - reinterpret_cast<uint8_t*>(file), 32);
    EXPECT_EQ(SHAPE_bitdepth(dot), 16);
    EXPECT_EQ(dot->width, 2);
    EXPECT_EQ(dot->centrex, 1);
    EXPECT_EQ(SHAPE_positionx(dot), 5);
    EXPECT_EQ(SHAPE_positiony(dot), -3);
    EXPECT_EQ(SHAPE_pixels(dot)[6] | SHAPE_pixels(dot)[7] << 8, 0xFFFF);
    EXPECT_EQ(SHAPE_clut(dot), nullptr);
    EXPECT_EQ(SHAPE_find(file, "dot1"), dot);
    SHAPE* pal = SHAPE_get(file, 1);
    EXPECT_EQ(SHAPE_find(file, "Logo"), pal);
    EXPECT_EQ(SHAPE_find(file, "pal8"), nullptr); // the long name wins
    EXPECT_STREQ(SHAPE_getlongname(pal), "Logo");
    const SHAPE* clut = SHAPE_clut(pal);
    ASSERT_NE(clut, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(clut) - reinterpret_cast<uint8_t*>(file), 72 + 32);
    // Room for 256 colours although the palette has three. The colours are read through the
    // returned pointer and not from this array.
    uint32_t colours[256];
    const uint32_t* c = getclutptr(pal, colours);
    EXPECT_EQ(c[0], 0xFF102030u);
    EXPECT_EQ(c[1], 0x80405060u);
    // Counts the header and the three pixels, but neither the filler byte nor the chain behind
    // them.
    EXPECT_EQ(SHAPE_datasize(pal), 16 + 3);
    MEM_free(file);
}

// A shape file found through a mounted archive, plain and packed, by the
// same name a file on disk would have.
TEST_F(Shape, FilesInAMountedArchiveLoad) {
    std::vector<FshShape> shapes = sample();
    Bytes image = mkdata::write_fsh(shapes);
    std::string dir = tmpdir("archive");
    ASSERT_TRUE(
        mkdata::write_archive(dir + "/shapes.viv", mkdata::ArchiveForm::BIGF,
                              {{"art/plain.fsh", image}, {"art/packed.fsh", mkdata::pack_lz(image)}}));
    // Set before mounting, since the archive is then named without its directory.
    ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
    int id = 0;
    ASSERT_EQ(FILE_mountarchive("shapes.viv", 0, 100, &id), 1);
    // The second name differs in case and carries its extension, and it must still find
    // "art/packed.fsh".
    for (const char* name : {"art/plain", "ART/PACKED.FSH"}) {
        SCOPED_TRACE(name);
        SHAPEFILE* f = SHAPE_load(name, 0);
        ASSERT_NE(f, nullptr);
        // For the packed entry too the block is exactly the unpacked size, with none of the packed
        // bytes kept.
        EXPECT_EQ(MEM_blocksize(f), int(image.size()));
        EXPECT_EQ(SHAPE_count(f), int(shapes.size()));
        EXPECT_NE(SHAPE_find(f, shapes[0].name.c_str()), nullptr);
        MEM_free(f);
    }
    EXPECT_EQ(SHAPE_tryload("art/missing", 0), nullptr);
    EXPECT_TRUE(gfxtest::messages().empty());
    EXPECT_EQ(FILE_unmountarchive(id, 100), 1);
    // With the archive gone the same name fails, which shows that the loads above came from it and
    // not from a loose file.
    EXPECT_EQ(SHAPE_tryload("art/plain", 0), nullptr);
    plat::set_game_dir(nullptr);
}

TEST_F(Shape, NamesGetTheExtension) {
    std::string dir = tmpdir("names");
    // The dot in the directory name must not count as an extension: only the last part of the path
    // decides whether ".fsh" is added.
    std::filesystem::create_directories(dir + "/sub.dir");
    Bytes image = mkdata::write_fsh(sample());
    writefile(dir + "/sub.dir/plain.fsh", image);
    // A name that ends in a dot already counts as having an extension, so it is opened as it
    // stands.
    writefile(dir + "/dotted.", image);
    SHAPEFILE* f = SHAPE_load((dir + "/sub.dir/plain").c_str(), 0);
    EXPECT_NE(f, nullptr);
    MEM_free(f);
    f = SHAPE_load((dir + "/dotted.").c_str(), 0);
    EXPECT_NE(f, nullptr);
    MEM_free(f);
    EXPECT_TRUE(gfxtest::messages().empty());

    std::string missing = dir + "/missing";
    // SHAPE_tryload fails in silence, for files that may be absent. SHAPE_load fails in the same
    // way but reports it once, with the name as it was completed.
    EXPECT_EQ(SHAPE_tryload(missing.c_str(), 0), nullptr);
    EXPECT_TRUE(gfxtest::messages().empty());
    EXPECT_EQ(SHAPE_load(missing.c_str(), 0), nullptr);
    ASSERT_EQ(gfxtest::messages().size(), 1u);
    EXPECT_EQ(gfxtest::messages()[0], "SHAPE_loadfile - UNABLE TO LOAD FILE " + missing + ".fsh\n");

    // The name with its extension must fit in 127 characters.
    gfxtest::messages().clear();
    std::string longname = dir + "/" + std::string(127, 'n');
    // 124 characters and ".fsh" make 128, one more than fits.
    longname.resize(124);
    EXPECT_EQ(SHAPE_load(longname.c_str(), 0), nullptr);
    EXPECT_EQ(gfxtest::messages().size(), 1u);
}

TEST_F(Shape, WrongSignatureRefused) {
    std::string path = tmpdir("sig") + "/bad.fsh";
    Bytes image = mkdata::write_fsh(sample());
    std::memcpy(image.data(), "ABCD", 4);
    writefile(path, image);
    EXPECT_EQ(SHAPE_tryload(path.c_str(), 0), nullptr);
    EXPECT_TRUE(gfxtest::messages().empty());
    EXPECT_EQ(SHAPE_load(path.c_str(), 0), nullptr);
    ASSERT_EQ(gfxtest::messages().size(), 1u);
    EXPECT_EQ(gfxtest::messages()[0],
              "SHAPE_loadfile - '" + path +
                  "' UNRECOGNIZED SHAPEFILE SIGNATURE.\nFOUND 'ABCD'. REQUIRES 'SHPI'.  USE "
                  "PQ TO CONVERT?  ie PQ " +
                  path + " -fsh\n");
}

TEST_F(Shape, CorruptFilesRefused) {
    // One shape with a palette and a long name, then a packed shape.
    std::vector<FshShape> shapes;
    shapes.push_back(mkdata::fsh_pattern("one", '{', 4, 4, 1));
    shapes.back().palette = FshPalette{'*', ramp(256)};
    shapes.back().longname = "First";
    shapes.push_back(mkdata::fsh_pattern("two", 'x', 8, 8, 2));
    shapes.back().pack = 0x10;
    const Bytes good = mkdata::write_fsh(shapes);
    const size_t s0 = entryoffset(good, 0), s1 = entryoffset(good, 1);
    const size_t pal = s0 + 16 + 16; // the palette follows the 4 x 4 pixels
    // The offsets above are worked out from the layout the writer is expected to use. If that
    // changes, the test stops here and does not spoil the wrong bytes below.
    ASSERT_EQ(good[pal], '*');
    const size_t name = pal + 16 + 1024;
    ASSERT_EQ(good[name], 'p');

    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        {"short header", [](Bytes& b) { b.resize(12); }},
        {"directory past the end", [](Bytes& b) { wr32(b, 8, 100000); }},
        {"negative count", [](Bytes& b) { wr32(b, 8, 0xFFFFFFFFu); }},
        {"offset past the end", [&](Bytes& b) { wr32(b, 16 + 4, uint32_t(b.size() - 8)); }},
        {"huge offset", [](Bytes& b) { wr32(b, 16 + 4, 0xFFFFFFF0u); }},
        {"rows past the end", [&](Bytes& b) { wr16(b, s0 + 6, 30000); }},
        {"negative width", [&](Bytes& b) { wr16(b, s0 + 4, uint16_t(-5)); }},
        {"chain past the end", [&](Bytes& b) { b[s0 + 1] = 0xFF, b[s0 + 2] = 0xFF, b[s0 + 3] = 0x7F; }},
        {"chain before the start", [&](Bytes& b) { b[s0 + 1] = 0x00, b[s0 + 2] = 0x00, b[s0 + 3] = 0xF0; }},
        {"chain loops",
         [&](Bytes& b) {
             int d = -int(pal - s0);
             b[name + 1] = uint8_t(d), b[name + 2] = uint8_t(d >> 8), b[name + 3] = uint8_t(d >> 16);
         }},
        {"palette past the end", [&](Bytes& b) { wr16(b, pal + 4, 30000); }},
        {"long name without an end", [&](Bytes& b) { b.resize(name + 4 + 5), b.back() = 'X'; }},
        {"packed-bit palette past the end",
         [&](Bytes& b) {
             b[pal] = 0x80 | '#';
             b[pal + 1] = b[pal + 2] = b[pal + 3] = 0; // ends the chain
             // The cut leaves 100 bytes after the palette's header, too few for its 256 entries.
             b.resize(pal + 16 + 100);
         }},
        {"packed data spoiled", [&](Bytes& b) { b[s1 + 16 + 4] ^= 1; }},
        {"packed data short for the shape", [&](Bytes& b) { wr16(b, s1 + 6, 9); }},
        {"packed data cut", [&](Bytes& b) { b.resize(s1 + 16 + 20); }},
    };
    // The long name ends the first shape's chain: with the first shape alone,
    // a cut there leaves the text without its end.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        if (std::string(c.what) == "long name without an end" ||
            std::string(c.what).rfind("packed-bit", 0) == 0) {
            // Lowers the shape count in the header to 1. Otherwise the second entry would point
            // past the cut, and the file would be refused for that and not for the damage under
            // test.
            wr32(bad, 8, 1);
        }
        c.spoil(bad);
        gfxtest::messages().clear();
        const char* why = nullptr;
        EXPECT_EQ(SHAPE_checkfile(bad.data(), bad.size(), &why), 0);
        EXPECT_NE(why, nullptr);
        // The last argument chooses whether a refusal is reported: with 0 no message appears, with
        // 1 exactly one does. The file is refused either way.
        EXPECT_EQ(SHAPE_loadimage("bad.fsh", bad.data(), bad.size(), 0, 0), nullptr);
        EXPECT_TRUE(gfxtest::messages().empty());
        EXPECT_EQ(SHAPE_loadimage("bad.fsh", bad.data(), bad.size(), 0, 1), nullptr);
        ASSERT_EQ(gfxtest::messages().size(), 1u);
        const std::string& m = gfxtest::messages()[0];
        EXPECT_TRUE(m.rfind("SHAPE_loadfile - 'bad.fsh' ", 0) == 0) << m;
    }
    // The undamaged file passes, so the refusals above come from the damage alone. The caller may
    // pass null when it does not want the reason.
    EXPECT_EQ(SHAPE_checkfile(good.data(), good.size(), nullptr), 1);

    // A corrupt packed file is a file that does not load.
    Bytes packed = mkdata::pack_lz(good);
    // Half of the packed data cannot be unpacked, so there are no shapes to check and the message
    // is the one for a file that cannot be loaded.
    packed.resize(packed.size() / 2);
    gfxtest::messages().clear();
    EXPECT_EQ(SHAPE_loadimage("cut.fsh", packed.data(), packed.size(), 0, 1), nullptr);
    ASSERT_EQ(gfxtest::messages().size(), 1u);
    EXPECT_EQ(gfxtest::messages()[0], "SHAPE_loadfile - UNABLE TO LOAD FILE cut.fsh\n");
}

// The 4x4 block code always unpacks to 565 rows, whatever type the header
// names: a narrower header type may not let the unpacked copy read past its
// pixels.
TEST_F(Shape, BlockCodeSizedAsItUnpacks) {
    std::vector<FshShape> shapes;
    shapes.push_back(mkdata::fsh_pattern("blk", 'x', 4, 4, 1));
    shapes.back().pack = 0x1A;
    const Bytes good = mkdata::write_fsh(shapes);
    ASSERT_EQ(SHAPE_checkfile(good.data(), good.size(), nullptr), 1);
    const size_t s0 = entryoffset(good, 0);
    Bytes bad = good;
    // Eight 8-bit pixels by 4 rows are 32 bytes, the same as 4 x 4 pixels of 565. Comparing total
    // sizes alone would let this header through, so the check must also look at the type.
    bad[s0] = 0x80 | '{'; // 8-bit rows of 8: as many bytes as the 565 block holds
    wr16(bad, s0 + 4, 8);
    const char* why = nullptr;
    EXPECT_EQ(SHAPE_checkfile(bad.data(), bad.size(), &why), 0);
    if (SHAPEFILE* f = SHAPE_loadimage("blk", bad.data(), bad.size(), 0, 0)) {
        SHAPE* u = SHAPE_unpack(SHAPE_get(f, 0));
        ASSERT_NE(u, nullptr);
        const uint8_t* p = SHAPE_pixels(u);
        unsigned sum = 0;
        // Adding up the bytes makes the loop read all that the header claims, so a memory checker
        // can catch a step outside the block. The sum itself does not matter.
        for (int i = 0; i < SHAPE_rowbytes(u) * u->height; ++i) sum += p[i];
        EXPECT_GE(sum, 0u);
        MEM_free(u);
        MEM_free(f);
    }
}

TEST_F(Shape, DamagedFilesNeverReadOutside) {
    const Bytes good = mkdata::write_fsh(sample());
    // Every cut of the file loses part of its last record.
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + long(n));
        ASSERT_EQ(SHAPE_checkfile(cut.data(), cut.size(), nullptr), 0) << n;
    }
    // Random damage: refused, or every accessor stays inside the block
    // (AddressSanitizer watches the exact block).
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        Bytes bad = good;
        // One to four bytes are overwritten, by round number. Some hits land in pixels or keep the
        // old value, so a damaged file may rightly be accepted.
        for (int k = 0; k < 1 + round % 4; ++k) bad[rng() % bad.size()] = uint8_t(rng());
        SHAPEFILE* f = SHAPE_loadimage("damaged", bad.data(), bad.size(), 0, 0);
        if (f) {
            // A malloc block of exactly the file's size puts the first byte outside right at its
            // end. The copy works at its new address because a shape file holds offsets and
            // distances and no pointers.
            auto* exact = static_cast<uint8_t*>(std::malloc(bad.size()));
            std::memcpy(exact, f, bad.size());
            exercise(reinterpret_cast<SHAPEFILE*>(exact));
            std::free(exact);
            MEM_free(f);
        }
    }
}

TEST_F(Shape, ClutOfPaletteRecordAndBadType) {
    std::vector<FshShape> shapes;
    FshShape p;
    p.name = "pal";
    p.type = '*'; // a palette record is also a 32-bit shape
    p.width = 4;
    p.height = 1;
    p.pixels = Bytes(16, 0x80);
    shapes.push_back(p);
    Bytes image = mkdata::write_fsh(shapes);
    SHAPEFILE* f = SHAPE_loadimage("pal", image.data(), image.size(), 0, 1);
    ASSERT_NE(f, nullptr);
    // A palette record has no palette attached: it is its own, so the same pointer comes back.
    EXPECT_EQ(SHAPE_clut(SHAPE_get(f, 0)), SHAPE_get(f, 0));
    MEM_free(f);

    EXPECT_EQ(SHAPE_clut(nullptr), nullptr);
    SHAPE text{};
    text.type = 'p';
    EXPECT_EQ(SHAPE_clut(&text), nullptr);
    // Just one message for the two calls: a null shape gives null quietly, while a type without
    // colours is reported, with its code in hexadecimal, 'p' being 0x70.
    ASSERT_EQ(gfxtest::messages().size(), 1u);
    EXPECT_EQ(gfxtest::messages()[0], "SHAPE_clut - INVALID SHAPE TYPE ($70)\n");
}
