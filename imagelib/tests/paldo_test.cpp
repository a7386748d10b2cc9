// Module records, about records and the null module.
#include "imagelib/paldo/paldo.h"
#include "imagelib/tests/helpers.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using namespace imgtest;

// Pins the byte layout of both records. Inserting, resizing or reordering a field moves those
// after it and fails here. The gaps also give room: types runs from 28 to 60, eight 4-byte codes,
// and extensions from 60 to 124, eight slots of 8 bytes.
TEST(PaldoRecords, OffsetsAsPublished) {
    EXPECT_EQ(sizeof(PALDOABOUT), 224u);
    EXPECT_EQ(offsetof(PALDOABOUT, caps), 12u);
    EXPECT_EQ(offsetof(PALDOABOUT, limit), 20u);
    EXPECT_EQ(offsetof(PALDOABOUT, quality), 24u);
    EXPECT_EQ(offsetof(PALDOABOUT, types), 28u);
    EXPECT_EQ(offsetof(PALDOABOUT, extensions), 60u);
    EXPECT_EQ(offsetof(PALDOABOUT, author), 124u);
    EXPECT_EQ(offsetof(PALDOABOUT, versiontext), 156u);
    EXPECT_EQ(offsetof(PALDOABOUT, shortid), 164u);
    EXPECT_EQ(offsetof(PALDOABOUT, shortname), 172u);
    EXPECT_EQ(offsetof(PALDOABOUT, longname), 188u);

    EXPECT_EQ(sizeof(PALDOINFO), 10384u);
    // The palette's 1024 bytes, from 40 to 1064, hold 256 entries of 4 bytes.
    const std::pair<size_t, size_t> fields[] = {
        {offsetof(PALDOINFO, frame), 12},       {offsetof(PALDOINFO, depth), 24},
        {offsetof(PALDOINFO, srcdepth), 28},    {offsetof(PALDOINFO, numcolours), 36},
        {offsetof(PALDOINFO, palette), 40},     {offsetof(PALDOINFO, subtype), 1064},
        {offsetof(PALDOINFO, compression), 1068}, {offsetof(PALDOINFO, quality), 1072},
        {offsetof(PALDOINFO, own), 1076},       {offsetof(PALDOINFO, alphabits), 1080},
        {offsetof(PALDOINFO, bluebits), 1092},  {offsetof(PALDOINFO, centrex), 1096},
        {offsetof(PALDOINFO, posy), 1108},      {offsetof(PALDOINFO, numpoints), 1112},
        {offsetof(PALDOINFO, name), 1116},      {offsetof(PALDOINFO, comment), 1148},
        {offsetof(PALDOINFO, points), 2172},    {offsetof(PALDOINFO, dpi), 10364},
        {offsetof(PALDOINFO, reserved2), 10368},
    };
    // A failure prints only the two numbers; the expected offset identifies the field in the
    // table.
    for (auto [got, want] : fields) EXPECT_EQ(got, want);
}

TEST(PaldoRecords, FourCharacterCodes) {
    // The first character lands in the highest byte: '.' is 2E, 'B' 42, 'M' 4D and 'P' 50. Three
    // characters fill the low bytes and leave the top one zero.
    EXPECT_EQ(PALDO_code(".BMP"), 0x2E424D50u);
    EXPECT_EQ(PALDO_code("PNG"), 0x00504E47u);
}

namespace {

// The values expected from one module's about record; ext0 is the first extension slot.
struct AboutCase {
    const PALDOMODULE* module;
    uint32_t id;
    uint32_t caps;
    int quality;
    const char* version;
    const char* shortid;
    const char* shortname;
    const char* longname;
    const char* ext0;
};

// The search stops at the field's own size, so a text without an end is caught rather than read on
// into the next field.
bool terminated(const char* field, size_t room) {
    return std::memchr(field, 0, room) != nullptr;
}

} // namespace

TEST(PaldoRecords, AboutRecords) {
    memory();
    const AboutCase cases[] = {
        {&PALDO_nilmodule, PALDO_code(".NIL"), 0x1000, 100, "1.02", "Nil", "Nil", "Nil Paldo", ""},
        {&PALDO_bmpmodule, PALDO_code(".BMP"), 0x93D7, 100, "1.25", "BMP", "BMP", "Windows BMP", ".bmp"},
        {&PALDO_clipmodule, PALDO_code("CLIP"), 0x73D7, 100, "1.05", "CLP", "ClipBoard", "ClipBoard Paldo", ".clp"},
    };
    // The record's size, version and limit are the same for all three modules, so they are written
    // here and not in the table.
    for (const auto& c : cases) {
        PALDOABOUT* a = c.module->about();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->id, c.id);
        EXPECT_EQ(a->size, 224);
        EXPECT_EQ(a->version, 322);
        EXPECT_EQ(a->caps, c.caps);
        EXPECT_EQ(a->limit, 0);
        EXPECT_EQ(a->quality, c.quality);
        EXPECT_STREQ(a->versiontext, c.version);
        EXPECT_STREQ(a->shortid, c.shortid);
        EXPECT_STREQ(a->shortname, c.shortname);
        EXPECT_STREQ(a->longname, c.longname);
        EXPECT_STREQ(a->extensions[0], c.ext0);
        EXPECT_TRUE(terminated(a->author, sizeof a->author));
        EXPECT_GT(std::strlen(a->author), 0u);
        for (auto& e : a->extensions) EXPECT_TRUE(terminated(e, 8));
        MEM_mfree(a);
    }
    PALDOABOUT* b = PALDO_bmpmodule.about();
    EXPECT_EQ(b->types[0], PALDO_code("BINA"));
    EXPECT_EQ(b->types[1], PALDO_code(".BMP"));
    // The list of types ends with a zero code after its two entries.
    EXPECT_EQ(b->types[2], 0u);
    MEM_mfree(b);
}

TEST(PaldoRecords, NullModuleDoesNothing) {
    memory();
    std::string path = scratch("nil.bin");
    // The file starts with the letters the BMP module accepts, yet the null module must still
    // answer 0.
    save(path, Bytes{'B', 'M', 1, 2, 3});
    FSTREAM* s = FSTREAM_openread(path.c_str());
    ASSERT_NE(s, nullptr);
    const PALDOMODULE& m = PALDO_nilmodule;
    EXPECT_EQ(m.is(s), 0);
    // A made-up address that is compared but never followed. Starting from null would not reveal
    // an open that stores null in the handle.
    auto* sentinel = reinterpret_cast<PALDOHANDLE*>(0x1234);
    PALDOHANDLE* h = sentinel;
    EXPECT_EQ(m.open(&h, s, 0, 0), 0);
    EXPECT_EQ(h, sentinel);
    EXPECT_EQ(m.info(nullptr, 0), nullptr);
    EXPECT_EQ(m.read(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(m.close(nullptr), 0);
    EXPECT_EQ(m.wopen(&h, s, 0, 1), 0);
    EXPECT_EQ(h, sentinel);
    EXPECT_EQ(m.write(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(m.wclose(nullptr), 0);
    FSTREAM_close(s);
}

TEST(PaldoRecords, IsAnswers) {
    memory();
    // The BMP module needs both letters and nothing more: "BM" alone scores 100, "B" or "BA" 0.
    // The clipboard module answers 40 even for PNG bytes or an empty file.
    struct Case {
        Bytes head;
        const PALDOMODULE* module;
        int want;
    } cases[] = {
        {{'B', 'A', 0, 0}, &PALDO_bmpmodule, 0},
        {{'B', 'M', 0xFF, 0xFF, 7}, &PALDO_bmpmodule, 100},
        {{'B', 'M'}, &PALDO_bmpmodule, 100},
        {{'B'}, &PALDO_bmpmodule, 0},
        {{0x89, 'P', 'N', 'G'}, &PALDO_clipmodule, 40},
        {{}, &PALDO_clipmodule, 40},
    };
    for (const auto& c : cases) {
        std::string path = scratch("is.bin");
        // The same file serves every round. save truncates it, so a short head is not followed by
        // bytes from a longer one before it.
        save(path, c.head);
        FSTREAM* s = FSTREAM_openread(path.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(c.module->is(s), c.want);
        FSTREAM_close(s);
    }
}

TEST(PaldoRecords, SharedEntries) {
    memory();
    EXPECT_EQ(PALDO_close(nullptr), 0);
    PALDOHANDLE* h = nullptr;
    // The shared wopen takes a null stream and still makes a handle. The assertion stops the test
    // on failure, since h is read right after.
    ASSERT_EQ(PALDO_wopen(&h, nullptr, 0, 3), 1);
    EXPECT_EQ(h->id, 0u);
    EXPECT_EQ(h->size, 0);
    EXPECT_EQ(h->written, 0);
    // Closing a real handle gives a nonzero result, unlike the null one above, and ends the use of
    // h.
    EXPECT_NE(PALDO_close(h), 0);
}
