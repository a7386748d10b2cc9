/*
 * Checks archive directories in two on-disk forms, first by calling the BIG_ functions on bytes in
 * memory, then by mounting archive files and reading their entries through the file device. The
 * sample data is typed out byte by byte or built by mkdata, and the damaged samples are built ones
 * with single bytes changed or the end cut off. Directory samples are held in an exact-size heap
 * block, so a walk that leaves the directory leaves the allocation too. The mounted tests share a
 * fixture whose read helper runs every file operation as initiate, wait, complete, in that order.
 */
#include "file_fixture.h"

#include "platform/error/error.h"
#include "sys/archive/archive.h"
#include "tools/mkdata/lib/archive.h"

#include <cstring>
#include <memory>

namespace {

using filetest::aborts;
using filetest::FileSysTest;
using mkdata::ArchiveEntry;
using mkdata::ArchiveForm;
using mkdata::Bytes;

// Copies the characters without a terminator, so an entry's size is the string's length and
// readers must pass that length themselves.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The bytes in a heap block of exactly their size, so that a read past them is seen.
struct Exact {
    // Owns the copy, so pointers returned by the BIG_ lookups are valid only while the Exact
    // object lives.
    std::unique_ptr<uint8_t[]> p;
    size_t n;
    explicit Exact(const Bytes& b) : p(new uint8_t[b.size()]), n(b.size()) {
        std::memcpy(p.get(), b.data(), n);
    }
};

TEST(ArchiveDirectory, FormOneByHand) {
    // Numbers are big-endian. The header takes 6 bytes and each entry 3 for the offset, 3 for the
    // size and then the name with its zero: 6 + 12 + 9 = 27. The length field leaves out its own
    // first 4 bytes, hence 0x17 = 23. The second offset, 272, is the first offset plus the first
    // size, 256 + 16.
    const Bytes dir = {0xC0, 0xFB, 0x00, 0x17, 0x00, 0x02, // length - 4 = 23, two entries
                       0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 'A', '.', 'B', 'I', 'N', 0, // 256, 16
                       0x00, 0x01, 0x10, 0x00, 0x00, 0x04, 'b', '2', 0};               // 272, 4
    ASSERT_EQ(dir.size(), 27u);
    Exact d(dir);
    EXPECT_EQ(BIG_kind(d.p.get()), BIG_C0FB);
    EXPECT_EQ(BIG_dirsize(d.p.get()), 27);
    EXPECT_EQ(BIG_count(d.p.get()), 2);
    int offset = -1, size = -1;
    // The search ignores case but hands back the name as it is stored. The result points into the
    // directory.
    const char* name = BIG_findentry(d.p.get(), "a.bin", 0, &offset, &size);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "A.BIN");
    EXPECT_EQ(offset, 256);
    EXPECT_EQ(size, 16);
    // With a null name the index alone selects the entry, counting from 0.
    EXPECT_STREQ(BIG_findentry(d.p.get(), nullptr, 1, &offset, &size), "b2");
    EXPECT_EQ(offset, 272);
    // A prefix is no match. A failed search also sets both results to 0, which overwrites the 272
    // and 4 left by the call before.
    EXPECT_EQ(BIG_findentry(d.p.get(), "a.bi", 0, &offset, &size), nullptr);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(size, 0);
    // Index 2 is one past the last entry. Both result pointers may be null, as here.
    EXPECT_EQ(BIG_findentry(d.p.get(), nullptr, 2, nullptr, nullptr), nullptr);
    EXPECT_EQ(BIG_entryoffset(d.p.get(), "B2"), 272);
    char buf[8];
    EXPECT_STREQ(BIG_entryname(d.p.get(), 0, buf, sizeof buf), "A.BIN");
    // A size of 3 leaves room for two characters and the terminator, so the name is cut rather
    // than written past the limit.
    EXPECT_STREQ(BIG_entryname(d.p.get(), 0, buf, 3), "A.");
    // An index out of range returns null and also empties the buffer, which still held "A." from
    // the line above.
    EXPECT_EQ(BIG_entryname(d.p.get(), 5, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");

    // Three letters agree with the second form's signature and the fourth does not. The array
    // holds nothing after the signature, so the calls have to give up before looking for a count
    // or an entry.
    const uint8_t none[4] = {'B', 'I', 'G', 'X'};
    EXPECT_EQ(BIG_kind(none), BIG_NONE);
    EXPECT_EQ(BIG_dirsize(none), 0);
    EXPECT_EQ(BIG_count(none), 0);
    EXPECT_EQ(BIG_findentry(none, "x", 0, &offset, nullptr), nullptr);
}

TEST(ArchiveDirectory, BothFormsWrittenByTheBuilder) {
    // The list covers mixed case, an entry with no data, and a repeated name whose copies differ
    // in content so that a test can tell which one was found.
    const std::vector<ArchiveEntry> entries = {{"first.txt", text("one")},
                                               {"Second.DAT", text("second entry")},
                                               {"empty", {}},
                                               {"first.txt", text("dup")}};
    for (ArchiveForm form : {ArchiveForm::C0FB, ArchiveForm::BIGF}) {
        SCOPED_TRACE(form == ArchiveForm::C0FB ? "C0FB" : "BIGF");
        Exact a(mkdata::make_archive(form, entries));
        ASSERT_GT(a.n, 0u);
        const uint8_t* base = a.p.get();
        EXPECT_EQ(BIG_kind(base), form == ArchiveForm::C0FB ? BIG_C0FB : BIG_BIGF);
        EXPECT_EQ(BIG_count(base), 4);
        auto* second = static_cast<const char*>(BIG_locate(base, "second.dat"));
        ASSERT_NE(second, nullptr);
        // Entry data has no terminator, so the comparison takes exactly the 12 bytes of the text.
        EXPECT_EQ(std::string(second, 12), "second entry");
        EXPECT_EQ(std::string(static_cast<const char*>(BIG_locate(base, "FIRST.TXT")), 3),
                  "one"); // first wins
        // The repeated entry is hidden from a search by name but is still counted and can be
        // reached by its index.
        EXPECT_EQ(std::string(static_cast<const char*>(BIG_entrybyindex(base, 3)), 3), "dup");
        EXPECT_EQ(BIG_locate(base, "third"), nullptr);
        int offset, size;
        // An entry of size 0 is found like any other. The bounded call must not take it for one
        // that does not fit.
        EXPECT_NE(BIG_findentryin(base, a.n, "empty", 0, &offset, &size), nullptr);
        EXPECT_EQ(size, 0);
        // The last entry's data ends the file exactly.
        EXPECT_NE(BIG_findentryin(base, a.n, nullptr, 3, &offset, &size), nullptr);
        // The end of the last entry equals the file size, so the bounds check has to accept offset
        // + size == n and refuse only what is larger.
        EXPECT_EQ(size_t(offset + size), a.n);

        // The list is a literal: it is read, never written.
        void* out[3] = {};
        // Each name in the comma-separated list fills the slot at its position, with null for a
        // name that is not there. The return value is a located entry, here the one in slot 0.
        EXPECT_EQ(BIG_locatemany(base, "first.txt,nothing", out), out[0]);
        EXPECT_EQ(out[0], BIG_locate(base, "first.txt"));
        EXPECT_EQ(out[1], nullptr);
        // The first name is not found, so slot 0 changes from the earlier pointer to null and the
        // call returns the entry from slot 1. The comma at the end yields no third entry.
        EXPECT_EQ(BIG_locatemany(base, "nothing,Second.dat,", out), second);
        EXPECT_EQ(out[0], nullptr);
        EXPECT_EQ(out[1], second);
        EXPECT_EQ(out[2], nullptr);
    }
    // Form 1 holds 24-bit offsets and sizes only.
    EXPECT_TRUE(mkdata::make_archive(ArchiveForm::C0FB, {{"big", Bytes(1 << 24)}}).empty());
    EXPECT_FALSE(mkdata::make_archive(ArchiveForm::BIGF, {{"big", Bytes(1 << 24)}}).empty());
}

// Directories that lie: each is walked within its bounds and refuses what does not fit.
TEST(ArchiveDirectory, CorruptDirectoriesAreRefused) {
    // In this form the header takes 16 bytes and each entry 10: a 4-byte offset, a 4-byte size,
    // one letter and its zero. The second entry therefore starts at 16 + 10, and its size field
    // ends at 16 + 10 + 7.
    const Bytes good = mkdata::make_archive(ArchiveForm::BIGF, {{"a", text("AAAA")}, {"b", text("BBBB")}});
    const Bytes good1 = mkdata::make_archive(ArchiveForm::C0FB, {{"a", text("AAAA")}, {"b", text("BBBB")}});
    struct Case {
        const char* what;
        Bytes bytes;
        const char* name; // looked up, must not be found
    };
    std::vector<Case> cases;
    {
        Bytes b = good;        // the block ends in the middle of the directory
        // Keeps 9 of the second entry's 10 bytes, so the name's letter is the last byte of the
        // block and a plain string compare would run off the end.
        b.resize(16 + 10 + 9); // "b" loses its terminator
        cases.push_back({"name without terminator", b, "b"});
    }
    {
        Bytes b = good; // a stated length far past the bytes there
        // Byte 12 is the top byte of the directory length. The cut below removes the second entry
        // completely, so only the block size can stop the walk.
        b[12] = 0x7F;
        b.resize(16 + 10);
        cases.push_back({"length past the block", b, "b"});
    }
    {
        Bytes b = good; // the second entry's data runs past the file
        // This is the low byte of the size, which goes from 4 to 0x40 = 64, far more than the 4
        // bytes left.
        b[16 + 10 + 7] = 0x40;
        cases.push_back({"data past the file", b, "b"});
    }
    {
        Bytes b = good; // an offset past the file
        // Sets the top byte of the offset, which makes it negative if it is read as a signed
        // 32-bit number. A check that only tests for too large a value would let it through.
        b[16 + 10 + 0] = 0xFF;
        cases.push_back({"offset past the file", b, "b"});
    }
    {
        Bytes b = good; // a huge count over a small directory
        // Byte 8 is the top byte of the count. The name looked up is not in the directory, so the
        // walk passes both real entries and has to stop at the directory's end, not at the count.
        b[8] = 0x7F;
        cases.push_back({"count past the directory", b, "c"});
    }
    {
        Bytes b = good1; // form 1 with its stated length cut short of the header
        // A length of 0 describes a directory of 4 bytes in all, less than the 6 its header needs.
        b[2] = 0;
        b[3] = 0;
        cases.push_back({"form 1 length shorter than its header", b, "a"});
    }
    cases.push_back({"signature only", Bytes{'B', 'I', 'G', 'F'}, "a"});
    cases.push_back({"form 1 signature only", Bytes{0xC0, 0xFB}, "a"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exact e(c.bytes);
        // Starting at -1 makes the zeros checked below prove that the call wrote them.
        int offset = -1, size = -1;
        EXPECT_EQ(BIG_findentryin(e.p.get(), e.n, c.name, 0, &offset, &size), nullptr);
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(size, 0);
        // Repeats the walk by index, two real entries and two past them. The results are not
        // compared, because what counts here is that no read leaves the block.
        for (int i = 0; i < 4; ++i) BIG_findentryin(e.p.get(), e.n, nullptr, i, nullptr, nullptr);
    }
    // What does fit stays readable beside a bad entry.
    Exact e(cases[2].bytes);
    // Depends on the order above: index 2 is the case with data past the file. A case inserted
    // before it would shift the index.
    EXPECT_NE(BIG_findentryin(e.p.get(), e.n, "a", 0, nullptr, nullptr), nullptr);
}

class ArchiveMount : public FileSysTest {
  protected:
    // The assertion leaves only this helper when it fails. The calling test carries on without the
    // archive.
    void write(const std::string& rel, ArchiveForm form, const std::vector<ArchiveEntry>& entries) {
        ASSERT_TRUE(mkdata::write_archive(path(rel), form, entries));
    }
    // Opens by name through the device and reads the whole entry.
    std::string read_all(const char* name, int* status = nullptr) {
        uint32_t id = FILE_initiateopen(name, FILE_OPEN_READONLY, 100, nullptr);
        int st = FILE_waitop(id);
        // Stored before the early return, so a caller can look at the status of an open that
        // failed.
        if (status) *status = st;
        int h = FILESYS_completeop(id);
        if (!h) return "<none>";
        uint32_t sid = FILE_initiatesize(h, 100, nullptr);
        FILE_waitop(sid);
        int size = FILESYS_completeop(sid);
        std::string out(size_t(size), '\0');
        uint32_t rid = FILE_initiateread(h, 0, out.data(), size, 100, nullptr);
        FILE_waitop(rid);
        // Cuts the string to the number of bytes really read, so a short read shows up as a wrong
        // text instead of trailing zeros.
        out.resize(size_t(FILESYS_completeop(rid)));
        uint32_t cid = FILE_initiateclose(h, 100, nullptr);
        FILE_waitop(cid);
        FILESYS_completeop(cid);
        return out;
    }
    int exists(const char* name) {
        uint32_t id = FILE_initiateexists(name, 100, nullptr);
        FILE_waitop(id);
        return FILESYS_completeop(id);
    }
};

TEST_F(ArchiveMount, EntriesByArchiveNameAndFirstMountedWins) {
    write("GAMEDATA/anims.viv", ArchiveForm::C0FB,
          {{"walk.anm", text("walk in anims")}, {"same", text("from anims")}});
    write("GAMEDATA/other.big", ArchiveForm::BIGF,
          {{"same", text("from other")}, {"only.txt", text("only")}});
    put("ondisk.txt", text("disk"));
    int first = 0, second = 0;
    // The file was written under GAMEDATA, so the disk lookup ignores case. The name given here is
    // the one that '|' names must repeat letter for letter.
    ASSERT_EQ(FILE_mountarchive("gamedata/anims.viv", 0, 100, &first), 1);
    ASSERT_EQ(FILE_mountarchive("gamedata/other.big", 0, 100, &second), 1);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -2);

    EXPECT_EQ(read_all("SAME"), "from anims");
    // Naming the archive reaches the entry that the first mounted archive hides from a plain
    // "same".
    EXPECT_EQ(read_all("gamedata/other.big|same"), "from other");
    EXPECT_EQ(read_all("gamedata/anims.viv|WALK.ANM"), "walk in anims");
    EXPECT_EQ(read_all("only.txt"), "only");
    // The archive name is matched exactly, and a named archive is the only one searched.
    int status = 0;
    EXPECT_EQ(read_all("GAMEDATA/ANIMS.VIV|walk.anm", &status), "<none>");
    EXPECT_EQ(status, FILEOP_FAILED);
    EXPECT_EQ(read_all("gamedata/anims.viv|only.txt"), "<none>");
    // A file on disk comes before the archives; '|' names never touch the disk.
    put("same", text("disk same"));
    EXPECT_EQ(read_all("same"), "disk same");
    EXPECT_EQ(exists("gamedata/anims.viv|ondisk.txt"), 0);
    EXPECT_EQ(exists("walk.anm"), 1);

    // Entries are read-only.
    uint32_t id = FILE_initiateopen("gamedata/anims.viv|walk.anm", 0, 100, nullptr);
    EXPECT_EQ(FILE_waitop(id), FILEOP_FAILED);
    EXPECT_EQ(FILESYS_completeop(id), 0);
    id = FILE_initiateopen("walk.anm", 0, 100, nullptr);
    EXPECT_EQ(FILE_waitop(id), FILEOP_FAILED);
    EXPECT_EQ(FILESYS_completeop(id), 0);

    EXPECT_EQ(FILE_unmountarchive(first, 100), 1);
    // The id is dead after the first unmount. A second attempt returns 0 and must leave the other
    // archive mounted, as the reads below confirm.
    EXPECT_EQ(FILE_unmountarchive(first, 100), 0);
    EXPECT_EQ(read_all("walk.anm"), "<none>");
    EXPECT_EQ(read_all("gamedata/other.big|same"), "from other");
    EXPECT_EQ(FILE_unmountarchive(second, 100), 1);
    EXPECT_EQ(read_all("only.txt"), "<none>");
    EXPECT_TRUE(aborts().empty());
}

TEST_F(ArchiveMount, MemoryHandleOverArchiveBytes) {
    write("a.big", ArchiveForm::BIGF, {{"x", text("0123456789")}});
    int id = 0;
    ASSERT_EQ(FILE_mountarchive("a.big", 0, 100, &id), 1);
    // Asks for read mode and gets a negative handle that reports map mode, with the entry's 10
    // bytes as its size.
    int h = FILE_openbyname("a.big|x", FILE_MODE_READ, 0);
    ASSERT_LT(h, 0);
    int size = 0, mode = 0;
    FILE_getinfo(h, &mode, nullptr, &size, nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(mode, FILE_MODE_MAP);
    EXPECT_EQ(FILE_handledevice(h), 3);
    char buf[16] = {};
    FILE_seek(h, 4);
    // Seek and read count from the entry's start and stop at its end: 10 - 4 = 6 bytes, although
    // 16 are asked. The zeroed buffer terminates the text.
    EXPECT_EQ(FILE_readnative(h, buf, 16), 6);
    EXPECT_STREQ(buf, "456789");
    FILE_closenative(h);
    EXPECT_EQ(FILE_unmountarchive(id, 100), 1);
}

TEST_F(ArchiveMount, MountFailures) {
    // A nonzero start value shows that a failed mount resets the id to 0, an id that the unmount
    // call below turns down.
    int id = 5;
    EXPECT_EQ(FILE_mountarchive("missing.viv", 0, 100, &id), 0);
    EXPECT_EQ(id, 0);
    put("empty.viv", Bytes{});
    EXPECT_EQ(FILE_mountarchive("empty.viv", 0, 100, &id), 0);
    EXPECT_EQ(FILE_mountarchive(std::string(300, 'x').c_str(), 0, 100, &id), 0);
    EXPECT_EQ(FILE_unmountarchive(-77, 100), 0);
    EXPECT_EQ(FILE_unmountarchive(0, 100), 0);
    // A file of neither form mounts and finds nothing.
    put("plain.viv", text("just some text"));
    ASSERT_EQ(FILE_mountarchive("plain.viv", 0, 100, &id), 1);
    EXPECT_EQ(read_all("plain.viv|just"), "<none>");
    EXPECT_EQ(FILE_unmountarchive(id, 100), 1);
}

TEST_F(ArchiveMount, CorruptArchiveOnDiskIsRefusedWithoutACrash) {
    Bytes b = mkdata::make_archive(ArchiveForm::BIGF, {{"a", text("AAAA")}, {"b", text("BBBB")}});
    b[16 + 10 + 7] = 0x40; // "b" claims 64 bytes of a file that ends after 4
    b[16 + 2] = 0x10;      // "a" starts 4 KB past the end
    put("bad.big", b);
    int id = 0;
    // The mount does not judge the directory. The bad entries are refused when they are opened.
    ASSERT_EQ(FILE_mountarchive("bad.big", 0, 100, &id), 1);
    EXPECT_EQ(read_all("bad.big|b"), "<none>");
    EXPECT_EQ(read_all("a"), "<none>");
    EXPECT_EQ(FILE_unmountarchive(id, 100), 1);
}

TEST_F(ArchiveMount, CurrentArchive) {
    write("gamedata/anims.viv", ArchiveForm::C0FB, {{"walk.anm", text("walk")}});
    write("gui/bg.dat", ArchiveForm::BIGF, {{"bg.fsh", text("bg")}});
    EXPECT_EQ(FILE_archivename(), nullptr);
    // A name without a '.' gets ".viv" added, and the full name is returned.
    const char* name = FILE_openarchive("gamedata/anims");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "gamedata/anims.viv");
    EXPECT_EQ(read_all("walk.anm"), "walk");
    EXPECT_STREQ(FILE_openarchive("gui/bg.dat"), "gui/bg.dat"); // a name with a '.' stays as it is
    EXPECT_EQ(read_all("walk.anm"), "<none>");                  // the previous one was unmounted
    EXPECT_EQ(read_all("bg.fsh"), "bg");
    // A failed open leaves no archive current: after these two calls the entry of bg.dat is gone
    // as well.
    EXPECT_EQ(FILE_openarchive("gamedata/none"), nullptr);
    EXPECT_EQ(FILE_openarchive(nullptr), nullptr);
    EXPECT_EQ(read_all("bg.fsh"), "<none>");
}

TEST_F(ArchiveMount, NestedArchiveMountsFromItsOuterArchive) {
    Bytes inner = mkdata::make_archive(ArchiveForm::C0FB, {{"card.fsh", text("card")}});
    write("krvcards.big", ArchiveForm::BIGF, {{"cardbook.viv", inner}});
    int outer = 0, nested = 0;
    ASSERT_EQ(FILE_mountarchive("krvcards.big", 0, 100, &outer), 1);
    // The inner archive is no file on disk. It is found by its bare name as an entry of the
    // mounted outer one, so the outer must be mounted first, and it is unmounted last.
    ASSERT_EQ(FILE_mountarchive("cardbook.viv", 0, 100, &nested), 1);
    EXPECT_EQ(read_all("cardbook.viv|card.fsh"), "card");
    EXPECT_EQ(FILE_unmountarchive(nested, 100), 1);
    EXPECT_EQ(FILE_unmountarchive(outer, 100), 1);
}

TEST(ArchiveBuilder, GameFolders) {
    EXPECT_STREQ(mkdata::game_folder(3), "GAMEDATA");
    EXPECT_STREQ(mkdata::game_folder(17), "LAY");
    // Folder 17 is the last one, and the next number gives null.
    EXPECT_EQ(mkdata::game_folder(18), nullptr);
    EXPECT_EQ(mkdata::game_path("/g", 14, "FONT.VIV"), "/g/REQUIRED/FONT.VIV");
    // Folder 0 adds no directory, so the file lands directly under the root.
    EXPECT_EQ(mkdata::game_path("/g", 0, "GAMEDATA.TMP"), "/g/GAMEDATA.TMP");
}

} // namespace
