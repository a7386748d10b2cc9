// The shape-file writer: the face file's sequence read back through the
// shape loader, every kind with and without a palette at odd widths read by
// a reader of the test's own, and the failures (a folder that is not there,
// a close that cannot finish) leaving no file and an old target whole.
#include "gfx/shape/shape.h"
#include "gfx/shapewrite/shapewrite.h"
#include "gfx/tests/gfxtest.h"
#include "sys/print/print.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// These tests drive the writer through one open file at a time: open with a tag and a kind, an
// optional palette, shapes, hot spots, close. The face sequence and kinds 0 and 4 go back through
// the SHAPE loader, while ShpwReader decodes the raw bytes of all five kinds, so an error shared
// by writer and loader would still show. The fixture supplies the folder, the palette and the
// source pictures, and collects printed messages in the list returned here. That list is static
// and outlives a test, so SetUp empties it before the recorder is attached.
std::vector<std::string>& shpwPrinted() {
    static std::vector<std::string> lines;
    return lines;
}
void shpwPrintRecorder(int, const char* text) {
    shpwPrinted().push_back(text);
}

// Binary mode keeps the bytes as they are on disk, which the size and offset checks depend on. A
// file that cannot be opened gives an empty string.
std::string shpwSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test's own reading of a written file, in either byte order.
struct ShpwRecord {
    uint32_t at = 0;
    int type = 0, chain = 0, width = 0, height = 0, centrex = 0, centrey = 0;
    uint32_t xhalf = 0, yhalf = 0;
};

// Holds the bytes by reference, so the string must outlive the reader. Access through at() makes a
// truncated file throw, which fails the test instead of reading past the end.
struct ShpwReader {
    const std::string& b;
    bool big;
    // Reads an n-byte unsigned number, n from 1 to 4, in the file's byte order: bytes 12 34 (hex)
    // give 0x1234 when big and 0x3412 when little.
    uint32_t u(size_t at, int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t byte = uint8_t(b.at(at + size_t(i)));
            v |= big ? byte << (8 * (n - 1 - i)) : byte << (8 * i);
        }
        return v;
    }
    ShpwRecord record(uint32_t at) const {
        ShpwRecord r;
        r.at = at;
        r.type = uint8_t(b.at(at));
        // The chain is a signed 24-bit distance. Shifting it to the top of the word and back
        // extends the sign: 0xFFFFF0 becomes 0xFFFFF000, then -16.
        r.chain = int32_t(u(at + 1, 3) << 8) >> 8;
        r.width = int16_t(u(at + 4, 2)), r.height = int16_t(u(at + 6, 2));
        r.centrex = int16_t(u(at + 8, 2)), r.centrey = int16_t(u(at + 10, 2));
        // The 32-bit position is read as two 16-bit halves, x first, so each half is swapped by
        // itself in a big-endian file.
        r.xhalf = u(at + 12, 2), r.yhalf = u(at + 14, 2);
        return r;
    }
    uint32_t count() const { return u(8, 4); }
    // Directory entries start at byte 16 and take 8 bytes, four of name and four of offset: entry
    // 1 has its name at 24 and its offset at 28. The name is plain bytes, the same in both byte
    // orders.
    std::string name(uint32_t i) const { return b.substr(16 + i * 8, 4); }
    uint32_t offset(uint32_t i) const { return u(16 + i * 8 + 4, 4); }
};

class ShapeWriter : public gfxtest::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        dir_ = tmpdir("shpw");
        shpwPrinted().clear();
        PRINT_setdevice(5, "shpw", shpwPrintRecorder);
        PRINT_enabledevice(5, 1);
        PRINT_enablechannel(2, 1);
        // The three channels run differently so that a swapped channel shows: entry 37 is (37,
        // 218, 111). The third wraps at a byte, so entry 255 ends in 253.
        for (int i = 0; i < 256; ++i)
            palette_[i * 3] = uint8_t(i), palette_[i * 3 + 1] = uint8_t(255 - i), palette_[i * 3 + 2] = uint8_t(i * 3);
    }
    void TearDown() override {
        PRINT_enabledevice(5, 0);
        // The fixture owns each shape made by picture(), so tests must not free them.
        for (SHAPE* s : shapes_) MEM_free(s);
        Fixture::TearDown();
    }
    // An 8-bit shape with pixel i = seed + i x 7.
    SHAPE* picture(int w, int h, int seed) {
        SHAPE* s = SHAPE_create(w, h, 8, 0);
        EXPECT_NE(s, nullptr);
        shapes_.push_back(s);
        // Pixels are packed with no row padding, and values wrap at a byte: with seed 1, pixel 37
        // is 260, stored as 4.
        for (int i = 0; i < w * h; ++i) SHAPE_pixels(s)[i] = uint8_t(seed + i * 7);
        // The centre differs from half the width, and centrey is negative so that a lost sign
        // would show.
        s->centrex = int16_t(w / 2 + 1);
        s->centrey = -3;
        s->position = 0x20070005u; // x 5, y 7 with a flag bit above it
        return s;
    }
    std::string dir_;
    uint8_t palette_[768];
    std::vector<SHAPE*> shapes_;
};

TEST_F(ShapeWriter, FaceSequenceLoadsWithItsPaletteAndHotSpots) {
    const std::string path = dir_ + "/F0009999";
    SHAPE* fac1 = picture(16, 16, 1);
    SHAPE* bley = picture(9, 5, 2);
    SHAPE* teth = picture(7, 3, 3);
    SHAPE* tung = picture(5, 4, 4);
    SHAPE* uv = picture(1, 1, 5);
    ASSERT_EQ(SHPW_Open(path.c_str(), "FACE", 0), 1);
    ASSERT_EQ(SHPW_WritePalette("!PAL", palette_), 1);
    // The return value is the directory index. The palette took entry 0, so the shapes count from
    // 1.
    EXPECT_EQ(SHPW_WriteShape("FAC1", fac1), 1);
    EXPECT_EQ(SHPW_WriteShape("BLEY", bley), 2);
    EXPECT_EQ(SHPW_WriteShape("TETH", teth), 3);
    EXPECT_EQ(SHPW_WriteShape("TUNG", tung), 4);
    EXPECT_EQ(SHPW_WriteShape("3DUV", uv), 5);
    // A hot spot is a pair of numbers, so count 3 goes with six values and count 1 with two.
    const int32_t face3[] = {1, -2, 3, 4, 0x12345, -6}, face4[] = {7, 8};
    EXPECT_EQ(SHPW_AddHotSpots(3, face3), 1);
    EXPECT_EQ(SHPW_AddHotSpots(1, face4), 1);
    ASSERT_EQ(SHPW_Close(), 1);
    EXPECT_FALSE(fs::exists(path + ".fsh.tmp"));

    const std::string bytes = shpwSlurp(path + ".fsh");
    EXPECT_EQ(bytes.substr(12, 4), "FACE");
    SHAPEFILE* file = SHAPE_loadimage("face", bytes.data(), bytes.size(), 0, 1);
    ASSERT_NE(file, nullptr) << (gfxtest::messages().empty() ? "" : gfxtest::messages()[0]);
    // One palette and five shapes; hot-spot records hang on a chain and get no directory entry.
    ASSERT_EQ(SHAPE_count(file), 6);
    const char* names[] = {"!PAL", "FAC1", "BLEY", "TETH", "TUNG", "3DUV"};
    SHAPE* pal = SHAPE_find(file, "!PAL");
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal->type, 0x24);
    EXPECT_EQ(pal->width, 256);
    EXPECT_EQ(pal->height, 1);
    EXPECT_EQ(pal->centrex, 256);
    EXPECT_EQ(std::memcmp(SHAPE_pixels(pal), palette_, 768), 0);
    // The null in front lines the array up with the directory, where entry 0 is the palette.
    SHAPE* written[] = {nullptr, fac1, bley, teth, tung, uv};
    for (int i = 1; i < 6; ++i) {
        char name[4];
        SHAPE_entryname(file, i, name);
        EXPECT_EQ(std::string(name, 4), names[i]);
        SHAPE* s = SHAPE_get(file, i);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(SHAPE_clut(s), pal) << names[i];
        // The palette lies before the shapes, so their distance to it is negative. The last shape
        // is left out because its chain leads forward to the hot spots first.
        if (i < 5) {
            EXPECT_LT(SHAPE_nextdistance(s), 0);
            EXPECT_EQ(SHAPE_nextdistance(written[i]), SHAPE_nextdistance(s)) << "the shape in memory keeps the chain";
        }
        EXPECT_EQ(s->type, SHAPE_TYPE8);
        EXPECT_EQ(s->centrex, written[i]->centrex);
        EXPECT_EQ(s->position, written[i]->position);
        EXPECT_EQ(std::memcmp(SHAPE_pixels(s), SHAPE_pixels(written[i]), size_t(s->width * s->height)), 0) << names[i];
    }
    // The two lists hang off "3DUV" in order, then the chain goes on to the palette.
    SHAPE* last = SHAPE_get(file, 5);
    auto* first = static_cast<uint8_t*>(SHAPE_gethotspots(last));
    ASSERT_NE(first, nullptr);
    int32_t count, got[6];
    // The hot-spot pointer is to the values, behind an 8-byte head: type byte and 24-bit chain at
    // -8, count at -4.
    std::memcpy(&count, first - 4, 4);
    EXPECT_EQ(count, 3);
    std::memcpy(got, first, sizeof got);
    EXPECT_EQ(std::memcmp(got, face3, sizeof got), 0);
    EXPECT_EQ(first[-8 + 0], 0x7C);
    // The chain distance sits in the record's head, so the walk has to start from -8 and not from
    // the values.
    SHAPE* second = SHAPE_next(reinterpret_cast<SHAPE*>(first - 8));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->type, 0x7C);
    SHAPE* after = SHAPE_next(second);
    EXPECT_EQ(after, pal);
    MEM_free(file);
}

TEST_F(ShapeWriter, EveryKindReadsBackAsWritten) {
    // Row length is rounded up to this many bytes, by kind: a width of 5 becomes 5, 6, 8, 5 and 5.
    // This table and the tag, palette type and image type tables below are indexed by kind, so a
    // new kind needs an entry in each.
    const int rowpad[5] = {1, 2, 8, 1, 1};
    for (int kind = 0; kind < SHPW_KINDS; ++kind)
        for (bool withPalette : {false, true})
            for (int width : {1, 3, 5, 9}) {
                const std::string where = "kind " + std::to_string(kind) + (withPalette ? " palette" : "") + " width " +
                                          std::to_string(width);
                const std::string path = dir_ + "/k" + std::to_string(kind) + (withPalette ? "p" : "n") + std::to_string(width);
                SHAPE* a = picture(width, 3, 11);
                SHAPE* b = picture(width + 2, 2, 50);
                ASSERT_EQ(SHPW_Open(path.c_str(), "TEST", kind), 1) << where;
                if (withPalette) {
                    ASSERT_EQ(SHPW_WritePalette("!PAL", palette_), 1);
                }
                ASSERT_EQ(SHPW_WriteShape("AAAA", a), withPalette ? 1 : 0);
                ASSERT_EQ(SHPW_WriteShape("BBBB", b), withPalette ? 2 : 1);
                const int32_t spots[] = {-1, 2};
                // The list attaches to the shape written last, here "BBBB".
                ASSERT_EQ(SHPW_AddHotSpots(1, spots), 1);
                ASSERT_EQ(SHPW_Close(), 1) << where;

                const std::string bytes = shpwSlurp(path + SHPW_Extension(kind));
                const bool big = kind == 2 || kind == 3;
                ShpwReader r{bytes, big};
                const char* tags[] = {"SHPI", "SHPP", "SHPS", "SHP3", "SHPI"};
                EXPECT_EQ(bytes.substr(0, 4), tags[kind]) << where;
                EXPECT_EQ(r.u(4, 4), bytes.size()) << where;
                EXPECT_EQ(bytes.substr(12, 4), "TEST");
                ASSERT_EQ(r.count(), withPalette ? 3u : 2u) << where;
                for (uint32_t i = 0; i < r.count(); ++i) EXPECT_EQ(r.offset(i) % 4, 0u) << where;

                uint32_t palAt = 0;
                if (withPalette) {
                    palAt = r.offset(0);
                    ShpwRecord p = r.record(palAt);
                    const int palType[] = {0x24, 0x23, 0x25, 0x24, 0x24};
                    EXPECT_EQ(p.type, palType[kind]) << where;
                    EXPECT_EQ(p.width, 256);
                    EXPECT_EQ(p.height, 1) << where;
                    EXPECT_EQ(p.centrex, 256);
                    EXPECT_EQ(p.chain, 0);
                    for (int e : {0, 37, 255}) {
                        const uint8_t* c = palette_ + e * 3;
                        if (kind == 1 || kind == 2) {
                            // 16-bit palettes keep five bits a channel, the first channel lowest.
                            // Entry 37, (37, 218, 111), gives 4, 27 and 13, packed as 0x3764; the
                            // top bit stays clear.
                            EXPECT_EQ(r.u(palAt + 16 + e * 2, 2), uint32_t((c[2] >> 3) << 10 | (c[1] >> 3) << 5 | c[0] >> 3)) << where;
                        } else {
                            EXPECT_EQ(std::memcmp(bytes.data() + palAt + 16 + e * 3, c, 3), 0) << where;
                        }
                    }
                }
                const uint32_t first = withPalette ? 1 : 0;
                SHAPE* shapes[] = {a, b};
                for (uint32_t i = 0; i < 2; ++i) {
                    const SHAPE* s = shapes[i];
                    ShpwRecord h = r.record(r.offset(first + i));
                    EXPECT_EQ(r.name(first + i), i ? "BBBB" : "AAAA");
                    const int imageType[] = {SHAPE_TYPE8, 0x41, 0x53, SHAPE_TYPE8, SHAPE_TYPE8};
                    EXPECT_EQ(h.type, imageType[kind]) << where;
                    if (i == 0) {
                        // Chains count from the record's own start to the palette; 0 ends the
                        // chain when there is none.
                        EXPECT_EQ(h.chain, withPalette ? int(palAt) - int(h.at) : 0) << where;
                    }
                    EXPECT_EQ(h.width, s->width);
                    EXPECT_EQ(h.height, s->height);
                    EXPECT_EQ(h.centrex, s->centrex) << where;
                    EXPECT_EQ(h.centrey, -3) << where;
                    EXPECT_EQ(h.xhalf, 5u) << where;
                    EXPECT_EQ(h.yhalf, 0x2007u) << where;
                    // Rows padded with the bytes after them in the image, zeros after the last.
                    const int w = s->width, row = (w + rowpad[kind] - 1) / rowpad[kind] * rowpad[kind];
                    for (int y = 0; y < s->height; ++y)
                        for (int x = 0; x < row; ++x) {
                            // Past the row's end this runs on into the next row. With width 5,
                            // height 3 and rows of 8, x 6 of row 0 is pixel 6, the second of row
                            // 1, while x 5 of row 2 is 15, past the image, so zero.
                            const int from = y * w + x;
                            const uint8_t want = from < w * s->height ? SHAPE_pixels(s)[from] : 0;
                            ASSERT_EQ(uint8_t(bytes.at(h.at + 16 + size_t(y * row + x))), want) << where << " " << x << "," << y;
                        }
                }
                // The hot spots follow the second shape, on 4 bytes.
                ShpwRecord second = r.record(r.offset(first + 1));
                const uint32_t spotAt = uint32_t(int(second.at) + second.chain);
                EXPECT_EQ(spotAt % 4, 0u) << where;
                ASSERT_GT(second.chain, 0) << where;
                ShpwRecord spot = r.record(spotAt);
                EXPECT_EQ(spot.type, 0x7C);
                // The link to the palette moves on to the hot-spot record, measured from that
                // record's start.
                EXPECT_EQ(spot.chain, withPalette ? int(palAt) - int(spotAt) : 0) << where;
                EXPECT_EQ(r.u(spotAt + 4, 4), 1u);
                EXPECT_EQ(int32_t(r.u(spotAt + 8, 4)), -1) << where;
                EXPECT_EQ(r.u(spotAt + 12, 4), 2u);

                // Only the kinds tagged "SHPI" go through the loader. Their rows are unpadded, so
                // the pixels compare as one block.
                if (kind == 0 || kind == 4) {
                    SHAPEFILE* file = SHAPE_loadimage("kind", bytes.data(), bytes.size(), 0, 1);
                    ASSERT_NE(file, nullptr) << where;
                    SHAPE* la = SHAPE_find(file, "AAAA");
                    ASSERT_NE(la, nullptr);
                    EXPECT_EQ(std::memcmp(SHAPE_pixels(la), SHAPE_pixels(a), size_t(width * 3)), 0);
                    EXPECT_EQ(SHAPE_clut(la) != nullptr, withPalette);
                    auto* spots2 = static_cast<uint8_t*>(SHAPE_gethotspots(SHAPE_find(file, "BBBB")));
                    ASSERT_NE(spots2, nullptr);
                    MEM_free(file);
                }
            }
}

TEST_F(ShapeWriter, FailuresLeaveNoFileAndKeepTheOldTarget) {
    // A folder that is not there: the message, 0, and no file.
    const std::string missing = dir_ + "/nofolder/F0000001";
    EXPECT_EQ(SHPW_Open(missing.c_str(), "FACE", 0), 0);
    ASSERT_EQ(shpwPrinted().size(), 1u);
    EXPECT_EQ(shpwPrinted()[0], "Could not open shape file: " + missing + ".fsh\n");
    EXPECT_FALSE(fs::exists(dir_ + "/nofolder"));
    // With no writer open a shape gets -1, since 0 is a valid index.
    EXPECT_EQ(SHPW_WriteShape("FAC1", picture(2, 2, 0)), -1);
    EXPECT_EQ(SHPW_Close(), 0);

    // A target that is a folder cannot be replaced.
    fs::create_directories(dir_ + "/isdir.fsh");
    EXPECT_EQ(SHPW_Open((dir_ + "/isdir").c_str(), "FACE", 0), 0);
    EXPECT_EQ(shpwPrinted().size(), 2u);

    // An old file stays whole until a close succeeds; a close that fails
    // (its temporary file gone from under it) removes what it made.
    const std::string path = dir_ + "/F0000002";
    // The temporary stream closes at the end of this statement, so the old contents are on disk
    // before the writer opens.
    std::ofstream(path + ".fsh", std::ios::binary) << "old face";
    ASSERT_EQ(SHPW_Open(path.c_str(), "FACE", 0), 1);
    EXPECT_EQ(shpwSlurp(path + ".fsh"), "old face");
    // Without a palette the first shape is entry 0, so 0 means success here, unlike for open and
    // close.
    ASSERT_EQ(SHPW_WriteShape("FAC1", picture(4, 4, 9)), 0);
    ASSERT_TRUE(fs::exists(path + ".fsh.tmp"));
    fs::remove(path + ".fsh.tmp");
    EXPECT_EQ(SHPW_Close(), 0);
    EXPECT_EQ(shpwSlurp(path + ".fsh"), "old face");
    EXPECT_FALSE(fs::exists(path + ".fsh.tmp"));

    // Done properly it replaces the old file.
    ASSERT_EQ(SHPW_Open(path.c_str(), "FACE", 0), 1);
    ASSERT_EQ(SHPW_WriteShape("FAC1", picture(4, 4, 9)), 0);
    ASSERT_EQ(SHPW_Close(), 1);
    EXPECT_EQ(shpwSlurp(path + ".fsh").substr(0, 4), "SHPI");
    EXPECT_FALSE(fs::exists(path + ".fsh.tmp"));

    // Opening again abandons a writer left open.
    ASSERT_EQ(SHPW_Open((dir_ + "/F0000003").c_str(), "FACE", 0), 1);
    // The abandoned writer's temporary file goes at once and its target never appears; the close
    // below finishes only the second file.
    ASSERT_EQ(SHPW_Open((dir_ + "/F0000004").c_str(), "FACE", 2), 1);
    EXPECT_FALSE(fs::exists(dir_ + "/F0000003.fsh.tmp"));
    ASSERT_EQ(SHPW_Close(), 1);
    EXPECT_FALSE(fs::exists(dir_ + "/F0000003.fsh"));
    EXPECT_EQ(shpwSlurp(dir_ + "/F0000004.ssh").substr(0, 4), "SHPS");
    // The last kind is 4, and a number past it is refused at open.
    EXPECT_EQ(SHPW_Open((dir_ + "/F0000005").c_str(), "FACE", 5), 0);
}

} // namespace
