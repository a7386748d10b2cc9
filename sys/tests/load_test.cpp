/*
 * Checks the file loader on real files, from single chunked transfers up to loading, unpacking,
 * archive lookup and saving. Tests write their data with put or the mkdata writers, read it back
 * through the FILE calls and compare the bytes. Calls that return a block take it from heap 0 and
 * leave it to the caller to free with MEM_free, while the calls that fill a given buffer mostly
 * return a byte count. The try forms fail silently and others may report through the abort hook,
 * so the abort list is part of what is checked. Transfers take their read function as an argument,
 * which lets a recorder see each chunk.
 */
#include "file_fixture.h"

#include "sys/archive/archive.h"
#include "sys/fileload/fileload.h"
#include "platform/fs/playerfile.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/pack.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace load_test {

namespace {

using filetest::aborts;
namespace stdfs = std::filesystem;
using mkdata::ArchiveEntry;
using mkdata::ArchiveForm;
using mkdata::Bytes;

class LoadTest : public filetest::FileSysTest {
  protected:
    void SetUp() override {
        FileSysTest::SetUp();
        // The pool is 64 MiB, far more than any file here, so a null block means a failed load and
        // not a full heap.
        filetest::pool_begin(64 << 20); // heap 0 for the loaded blocks
    }
    // The pool goes last, so the heap outlasts the file system that draws on it.
    void TearDown() override {
        FileSysTest::TearDown();
        filetest::pool_end();
    }
    // i * 7 alone repeats every 256 bytes, so the i >> 8 term shifts each stretch by one: with
    // seed 1, byte 0 is 1 and byte 256 is 2. A chunk that lands in the wrong place therefore shows
    // up. Different seeds keep files apart.
    Bytes pattern(size_t n, int seed = 1) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + seed + (i >> 8));
        return b;
    }
    // Copies the bytes out so that they can be compared as a whole. It must be called before the
    // block is freed, and n must not exceed the block's size.
    Bytes block(const void* p, int n) {
        auto* b = static_cast<const uint8_t*>(p);
        return Bytes(b, b + n);
    }
};

// Chunk lengths asked of the device, recorded on the device thread.
std::mutex g_chunkmu;
std::vector<int> g_chunks;

// Has the signature of FILE_initiateread and passes everything on. The inner scope drops the lock
// before the read is queued, so the mutex guards the list alone and isn't held during a call into
// the file code.
uint32_t recording_read(int handle, int position, void* buffer, int length, int priority, void* userdata) {
    {
        std::lock_guard<std::mutex> g(g_chunkmu);
        g_chunks.push_back(length);
    }
    return FILE_initiateread(handle, position, buffer, length, priority, userdata);
}

// Copies and empties the list under one lock. Called before a transfer it throws away old entries,
// called after it returns that transfer's lengths.
std::vector<int> chunks() {
    std::lock_guard<std::mutex> g(g_chunkmu);
    std::vector<int> c = g_chunks;
    g_chunks.clear();
    return c;
}

TEST_F(LoadTest, TransferMovesEightKilobyteChunks) {
    Bytes data = pattern(20000);
    put("big.bin", data);
    put("ten.bin", pattern(10000, 3));
    int h = 0;
    ASSERT_EQ(FILE_open("big.bin", FILE_OPEN_READONLY, 100, &h), 1);
    Bytes got(20000);
    chunks();
    EXPECT_EQ(FILE_transfer(h, 0, got.data(), 20000, 100, recording_read), 20000);
    // 8192 + 8192 + 3616 make the 20000 bytes asked for; only the last chunk is shortened.
    EXPECT_EQ(chunks(), (std::vector<int>{8192, 8192, 3616}));
    EXPECT_EQ(got, data);
    EXPECT_EQ(FILE_close(h, 100), 1);

    // At the end of a shorter file: the second chunk comes back short and ends it.
    ASSERT_EQ(FILE_open("ten.bin", FILE_OPEN_READONLY, 100, &h), 1);
    // The file has 10000 bytes, so the second chunk asks for 8192 and gets 1808. The result is
    // what was read, not what was asked for.
    EXPECT_EQ(FILE_transfer(h, 0, got.data(), 20000, 100, recording_read), 10000);
    EXPECT_EQ(chunks(), (std::vector<int>{8192, 8192}));
    EXPECT_EQ(FILE_getsize(h, 100), 10000);
    // Only 10 bytes lie between 9990 and the end, and a short read is no error.
    EXPECT_EQ(FILE_read(h, 9990, got.data(), 100, 100), 10);
    EXPECT_EQ(FILE_read(h, 0, got.data(), 0, 100), 0);
    EXPECT_EQ(FILE_close(h, 100), 1);

    // Writes chain the same way.
    ASSERT_EQ(FILE_open("out.bin", FILE_OPEN_CREATE | FILE_OPEN_TRUNCATE, 100, &h), 1);
    EXPECT_EQ(FILE_write(h, 0, data.data(), 20000, 100), 20000);
    // Cuts the 20000 bytes just written, which the size on disk confirms once the file is closed.
    EXPECT_EQ(FILE_setsize(h, 12345, 100), 1);
    EXPECT_EQ(FILE_close(h, 100), 1);
    EXPECT_EQ(disk_size("out.bin"), 12345u);
    EXPECT_EQ(FILE_exists("out.bin"), 1);
    EXPECT_EQ(FILE_deletesync("out.bin", 100), 1);
    EXPECT_EQ(FILE_existssync("out.bin", 100), 0);
    EXPECT_EQ(FILE_open("out.bin", FILE_OPEN_READONLY, 100, &h), 0);
    // A failed open also clears the handle, so the old one can't be used by mistake.
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(aborts().empty());
}

// Queues a chunk and, on the test's thread, waits until it has ended: every
// callback is then installed on a finished operation and runs at once.
std::thread::id g_tester;
uint32_t finished_read(int handle, int position, void* buffer, int length, int priority, void* userdata) {
    uint32_t id = recording_read(handle, position, buffer, length, priority, userdata);
    // Only the test's thread may wait. Later chunks are queued on the device thread, which would
    // wait there for an operation that it has to carry out itself.
    if (std::this_thread::get_id() == g_tester) FILE_waitop(id);
    return id;
}

TEST_F(LoadTest, TransferOfChunksThatEndBeforeTheirCallbacks) {
    Bytes data = pattern(200000, 4);
    put("long.bin", data);
    int h = 0;
    ASSERT_EQ(FILE_open("long.bin", FILE_OPEN_READONLY, 100, &h), 1);
    Bytes got(200000);
    g_tester = std::this_thread::get_id();
    chunks();
    EXPECT_EQ(FILE_transfer(h, 0, got.data(), 200000, 100, finished_read), 200000);
    // 24 full chunks cover 196608 bytes and a 25th brings the remaining 3392.
    EXPECT_EQ(chunks().size(), 25u);
    EXPECT_EQ(got, data);
    EXPECT_EQ(FILE_close(h, 100), 1);
}

TEST_F(LoadTest, MissingFilesAreReportedOrTried) {
    Bytes data = pattern(3000);
    put("Data/Real.bin", data);
    int size = 0;
    // The name differs from the file in case and in the slash, and must still find it.
    void* b = FILE_loadwithsize("data\\real.bin", &size, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 3000);
    EXPECT_EQ(block(b, size), data);
    MEM_free(b);
    EXPECT_EQ(FILE_size("data/real.bin"), 3000);

    EXPECT_EQ(FILE_tryload("missing.bin", 0), nullptr);
    EXPECT_EQ(FILE_trysize("missing.bin"), 0);
    EXPECT_EQ(FILE_tryloadwithsize("missing.bin", &size, 0), nullptr);
    // The size still held 3000 from the load above, so this shows that a failure sets it to 0.
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(aborts().empty());

    EXPECT_EQ(FILE_load("missing.bin", 0), nullptr);
    EXPECT_EQ(FILE_size("missing.bin"), 0);
    EXPECT_EQ(FILE_unpacksize("missing.bin"), 0);
    EXPECT_EQ(FILE_loadpack("missing.bin", 0), nullptr);
    // One message for each of the four calls, in call order and under the name of the call that
    // was made.
    EXPECT_EQ(aborts(), (std::vector<std::string>{"FILE_load - unable to open file missing.bin\n",
                                                  "FILE_size - unable to open file missing.bin\n",
                                                  "FILE_unpacksize - unable to open file missing.bin\n",
                                                  "FILE_loadpack - unable to unpack file missing.bin\n"}));

    // An empty file loads as an empty block.
    put("empty.bin", Bytes{});
    b = FILE_loadwithsize("empty.bin", &size, 0);
    // Not null, so null keeps meaning failure. The empty block has to be freed like any other.
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(size, 0);
    MEM_free(b);
}

TEST_F(LoadTest, LoadAtKeepsToItsLimit) {
    Bytes data = pattern(50);
    put("fifty.bin", data);
    // The filler 0xEE shows whether anything is written past the end of the data or past the
    // limit.
    Bytes buf(200, 0xEE);
    EXPECT_EQ(FILE_loadat("fifty.bin", buf.data(), 100), 50);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 50), data);
    EXPECT_EQ(buf[50], 0xEE);
    std::fill(buf.begin(), buf.end(), 0xEE);
    // A file longer than the limit is cut, not refused: 10 of the 50 bytes arrive and the result
    // is 10.
    EXPECT_EQ(FILE_tryloadat("fifty.bin", buf.data(), 10), 10);
    EXPECT_EQ(buf[9], data[9]);
    EXPECT_EQ(buf[10], 0xEE);
    // A limit of 0 means no limit, so the buffer must be large enough for the whole file.
    EXPECT_EQ(FILE_loadat("fifty.bin", buf.data(), 0), 50);
    EXPECT_EQ(FILE_loadat("missing.bin", buf.data(), 100), 0); // silent in both forms
    // This form returns the buffer it was given, or null on failure, in place of a byte count.
    EXPECT_EQ(loadfileat("fifty.bin", buf.data()), buf.data());
    EXPECT_EQ(tryloadfileat("missing.bin", buf.data()), nullptr);
    EXPECT_TRUE(aborts().empty());
}

TEST_F(LoadTest, LoadPackUnpacksPackedFilesAndKeepsPlainOnes) {
    std::string text;
    // The repeated sentence gives the packers something to shorten, and the changing number keeps
    // the lines from being all alike.
    for (int i = 0; i < 400; ++i) text += "the puck slides across the ice " + std::to_string(i % 17) + "\n";
    Bytes plain(text.begin(), text.end());
    ASSERT_TRUE(mkdata::write_bytes(path("lz.pak"), mkdata::pack_lz(plain)));
    ASSERT_TRUE(mkdata::write_bytes(path("huff.pak"), mkdata::pack_huffman(plain, 0x32)));
    ASSERT_TRUE(mkdata::write_bytes(path("pairs.pak"), mkdata::pack_pairs(plain)));
    put("plain.txt", plain);
    ASSERT_LT(disk_size("lz.pak"), plain.size());

    for (const char* name : {"lz.pak", "huff.pak", "pairs.pak", "plain.txt"}) {
        SCOPED_TRACE(name);
        // A plain file has no unpacked size and answers 0, the same as a missing one, yet
        // FILE_loadpack still loads it as it is.
        int expect = std::string(name) == "plain.txt" ? 0 : int(plain.size());
        EXPECT_EQ(FILE_unpacksize(name), expect);
        void* b = FILE_loadpack(name, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(block(b, int(plain.size())), plain);
        EXPECT_GE(MEM_blocksize(b), int(plain.size()));
        MEM_free(b);
        b = loadunpack(name, 0);
        ASSERT_NE(b, nullptr);
        MEM_free(b);

        Bytes buf(plain.size() + 10, 0);
        // The limit applies to the unpacked bytes, so a packed file stops after the first 1000 of
        // the text.
        EXPECT_EQ(FILE_tryloadpackat(name, buf.data(), 1000), 1000);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 1000), Bytes(plain.begin(), plain.begin() + 1000));
        EXPECT_EQ(FILE_loadpackat(name, buf.data(), 0), int(plain.size()));
        EXPECT_EQ(tryloadpackat(name, buf.data()), buf.data());
    }
    EXPECT_TRUE(aborts().empty());
}

TEST_F(LoadTest, CorruptPackedDataIsAFailureWithItsMessage) {
    Bytes plain = pattern(5000);
    Bytes packed = mkdata::pack_lz(plain);
    // The header is whole and still states the full size, but the data ends half way.
    Bytes cut(packed.begin(), packed.begin() + packed.size() / 2);
    ASSERT_TRUE(mkdata::write_bytes(path("cut.pak"), cut));
    Bytes liar = packed;
    liar[2] = 0x7F; // claims far more than the stream holds
    ASSERT_TRUE(mkdata::write_bytes(path("liar.pak"), liar));
    // A valid type that no codec decodes: its size is read, the unpack fails.
    ASSERT_TRUE(mkdata::write_bytes(path("nocodec.pak"), Bytes{0x20, 0xFB, 0, 0, 4, 1, 2, 3, 4}));
    // Bytes 2 to 4 hold the size, highest first, so 0, 0, 4 means 4. Asking for the size needs no
    // decoder.
    EXPECT_EQ(FILE_unpacksize("nocodec.pak"), 4);
    Bytes buf(plain.size());

    for (const char* name : {"cut.pak", "liar.pak", "nocodec.pak"}) {
        SCOPED_TRACE(name);
        // FILE_loadunpack is silent like the try form, so the list must be empty before the two
        // reporting calls.
        EXPECT_EQ(FILE_loadunpack(name, 0), nullptr);
        EXPECT_EQ(FILE_tryloadpackat(name, buf.data(), int(buf.size())), 0);
        EXPECT_TRUE(aborts().empty());
        EXPECT_EQ(FILE_loadpack(name, 0), nullptr);
        EXPECT_EQ(FILE_loadpackat(name, buf.data(), int(buf.size())), 0);
        EXPECT_EQ(aborts(), (std::vector<std::string>{
                                std::string("FILE_loadpack - unable to unpack file ") + name + "\n",
                                std::string("FILE_loadpackat - unable to unpack file ") + name + "\n"}));
        // Emptied so that the next name is compared with its own two messages only.
        filetest::g_aborts.clear();
    }
    // Nothing was left behind in the heap by the failures.
    int before = MEM_totalfree();
    EXPECT_EQ(FILE_loadunpack("cut.pak", 0), nullptr);
    // The same amount is free as before, so a failed unpack also gives back whatever it had taken.
    EXPECT_EQ(MEM_totalfree(), before);
}

// An archive whose directory is exactly dirbytes long (the "BIGF" form).
std::vector<ArchiveEntry> entries_for(int dirbytes, int count) {
    // 16 header bytes, then 8 + name + NUL per entry.
    int per = (dirbytes - 16) / count;
    // The name gets what is left of an entry after 8 bytes and the NUL, padded with x. For 5000
    // bytes and 89 entries that is 4984 / 89 = 56 each, so names of 47 characters. The division
    // has to come out even, or the directory would be shorter than asked.
    std::vector<ArchiveEntry> e;
    for (int i = 0; i < count; ++i) {
        std::string name = "entry" + std::to_string(i) + ".dat";
        name.resize(size_t(per - 9), 'x');
        e.push_back({name, Bytes(10, uint8_t(i))});
    }
    return e;
}

TEST_F(LoadTest, BigDirectoryReadsExactlyTheDirectory) {
    auto entries = entries_for(5000, 89); // 16 + 89 x 56
    Bytes arc = mkdata::make_archive(ArchiveForm::BIGF, entries);
    // Makes sure that the writer and the loader agree on the size before the rest relies on it.
    ASSERT_EQ(BIG_dirsize(arc.data()), 5000);
    put("big.viv", arc);
    void* d = FILE_loadbigdir("big.viv", 0);
    ASSERT_NE(d, nullptr);
    // The entries hold another 890 bytes of data, so a block under 5100 shows that only the
    // directory was kept.
    EXPECT_EQ(MEM_blocksize(d) >= 5000 && MEM_blocksize(d) < 5100, true);
    EXPECT_EQ(block(d, 5000), Bytes(arc.begin(), arc.begin() + 5000));
    int offset = 0, size = 0;
    // The last of the 89 entries is looked up, which works only if the directory was read to its
    // end.
    EXPECT_NE(BIG_findentry(d, entries[88].name.c_str(), 0, &offset, &size), nullptr);
    EXPECT_EQ(size, 10);
    MEM_free(d);

    // A small directory comes in the first block.
    Bytes small = mkdata::make_archive(ArchiveForm::C0FB, {{"a.txt", Bytes(3000, 1)}});
    put("small.viv", small);
    d = FILE_tryloadbigdir("small.viv", 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(BIG_count(d), 1);
    MEM_free(d);

    // Not an archive: null, and nothing to report.
    put("plain.bin", pattern(4000));
    EXPECT_EQ(FILE_loadbigdir("plain.bin", 0), nullptr);
    EXPECT_EQ(loadbigdir("plain.bin", 0), nullptr);
    EXPECT_TRUE(aborts().empty());

    // A directory claiming more than the file holds is refused.
    Bytes liar(arc.begin(), arc.begin() + 3000);
    put("liar.viv", liar);
    EXPECT_EQ(FILE_tryloadbigdir("liar.viv", 0), nullptr);
    // Both length bytes at 0xFF claim 65535 + 4 = 65539 bytes, far beyond this small file.
    liar = small;
    liar[2] = 0xFF; // length - 4 of the 0xC0 0xFB form
    liar[3] = 0xFF;
    put("liar2.viv", liar);
    EXPECT_EQ(FILE_tryloadbigdir("liar2.viv", 0), nullptr);
    EXPECT_TRUE(aborts().empty());
    // A header that is recognised but wrong is reported, unlike the plain file above, which is no
    // archive at all.
    EXPECT_EQ(FILE_loadbigdir("liar.viv", 0), nullptr);
    EXPECT_EQ(FILE_loadbigdir("missing.viv", 0), nullptr);
    EXPECT_EQ(aborts(),
              (std::vector<std::string>{"FILE_loadbigdir - bad archive directory in file liar.viv\n",
                                        "FILE_loadbigdir - unable to open file missing.viv\n"}));
}

TEST_F(LoadTest, NamesFoundOnlyInAMountedArchive) {
    Bytes inner = pattern(9000, 5);
    Bytes packed = mkdata::pack_lz(pattern(6000, 9));
    ASSERT_TRUE(mkdata::write_archive(path("gamedata/stuff.viv"), ArchiveForm::C0FB,
                                      {{"INNER.BIN", inner}, {"packed.fsh", packed}}));
    int id = 0;
    // From here on a bare name is also looked up in the archive. The id is needed to unmount it.
    ASSERT_EQ(FILE_mountarchive("gamedata/stuff.viv", 0, 100, &id), 1);
    int size = 0;
    void* b = FILE_loadwithsize("inner.bin", &size, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(block(b, size), inner);
    MEM_free(b);
    // A bar between archive and entry names the entry directly. The size is that of the stored,
    // packed bytes, not of the 6000 they unpack to.
    EXPECT_EQ(FILE_size("gamedata/stuff.viv|packed.fsh"), int(packed.size()));
    b = FILE_loadpack("gamedata/stuff.viv|packed.fsh", 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(block(b, 6000), pattern(6000, 9));
    MEM_free(b);
    EXPECT_EQ(FILE_exists("Inner.Bin"), 1);
    // A disk file of the same name comes first.
    put("inner.bin", pattern(10, 2));
    // 10 bytes from disk and not the archive's 9000.
    EXPECT_EQ(FILE_size("inner.bin"), 10);
    // Archive entries are not written.
    EXPECT_EQ(FILE_trysave("gamedata/stuff.viv|inner.bin", inner.data(), 10), 0);
    EXPECT_EQ(FILE_unmountarchive(id, 100), 1);
    // Once unmounted, the bare name is gone with the archive.
    EXPECT_EQ(FILE_trysize("packed.fsh"), 0);
    EXPECT_TRUE(aborts().empty());
}

TEST_F(LoadTest, SaveReplacesTheFileWhole) {
    Bytes first = pattern(30000, 1), second = pattern(100, 4);
    // Saving doesn't create missing folders, and the message carries the full path and the
    // system's reason.
    EXPECT_EQ(FILE_save("user/save.dat", first.data(), int(first.size())), 0); // no such folder
    EXPECT_EQ(aborts(), (std::vector<std::string>{"FILE_save - unable to open file " + path("user/save.dat") +
                                                  ": No such file or directory\n"}));
    stdfs::create_directories(path("user"));
    EXPECT_EQ(FILE_save("user/save.dat", first.data(), int(first.size())), 1);
    // The shorter data must leave nothing of the 30000 bytes behind, and the name in capitals must
    // reach the existing file and not make a second one.
    EXPECT_EQ(FILE_trysave("USER/SAVE.DAT", second.data(), int(second.size())), 1);
    int size = 0;
    void* b = FILE_loadwithsize("user/save.dat", &size, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(block(b, size), second);
    MEM_free(b);
    // Nothing but the file itself is left in the folder.
    std::vector<std::string> names;
    for (auto& e : stdfs::directory_iterator(path("user"))) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"save.dat"}));
    // A null pointer is fine when the length is 0, and the file is still created.
    EXPECT_EQ(savefile("user/empty.dat", nullptr, 0), 1);
    EXPECT_EQ(disk_size("user/empty.dat"), 0u);
    // A negative length writes nothing of what was asked: a failure, and the
    // file stays as it was.
    size_t before = aborts().size();
    EXPECT_EQ(FILE_save("user/save.dat", second.data(), -5), 0);
    ASSERT_EQ(aborts().size(), before + 1);
    // Only the newest message is compared here, since the list still holds the one from the
    // missing folder.
    EXPECT_EQ(aborts().back(), "FILE_save - failure writing to file " + path("user/save.dat") + ": nothing to write\n");
    EXPECT_EQ(FILE_trysave("user/save.dat", second.data(), -1), 0);
    EXPECT_EQ(disk_size("user/save.dat"), second.size());
    // A full disk stops the write part way: the old file stays and the
    // message says why.
    plat::set_player_disk_free_for_tests(5000);
    EXPECT_EQ(FILE_save("user/save.dat", first.data(), int(first.size())), 0);
    // -1 lifts the limit. This comes before the checks so that the limit is gone whatever they
    // find.
    plat::set_player_disk_free_for_tests(-1);
    EXPECT_EQ(aborts().back(), "FILE_save - failure writing to file " + path("user/save.dat") + ": the disk is full\n");
    EXPECT_EQ(disk_size("user/save.dat"), second.size());
    // The partly written temporary file must be removed as well.
    EXPECT_FALSE(stdfs::exists(path("user/save.dat.tmp")));
}

TEST_F(LoadTest, LoadManyLoadsEachName) {
    put("a.bin", pattern(100, 1));
    put("b.bin", pattern(20000, 2));
    const char* names[] = {"a.bin", "b.bin", "c.bin"};
    void* blocks[3] = {};
    // The count of 2 keeps the missing third name out of it, and the result is 1 only when every
    // name has loaded.
    EXPECT_EQ(FILE_tryloadmany(2, names, blocks, 0), 1);
    EXPECT_EQ(block(blocks[1], 20000), pattern(20000, 2));
    MEM_free(blocks[0]);
    MEM_free(blocks[1]);
    EXPECT_EQ(FILE_tryloadmany(0, names, blocks, 0), 0);
    // The third name fails the call, but the two blocks already loaded stay valid and are the
    // caller's to free. The missing one is null.
    EXPECT_EQ(FILE_loadmany(3, names, blocks, 0), 0);
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_EQ(blocks[2], nullptr);
    MEM_free(blocks[0]);
    MEM_free(blocks[1]);
    EXPECT_EQ(aborts(), (std::vector<std::string>{"FILE_loadmany - unable to load file c.bin\n"}));
}

TEST_F(LoadTest, FindWalksAFolder) {
    put("maps/Rink1.map", 10);
    put("maps/rink2.MAP", 300);
    put("maps/notes.txt", 5);
    FINDFILE f{};
    // A marker value: a search that finds nothing must not write to the record.
    f.size = 77;
    EXPECT_EQ(FILE_findfirst("maps/*.zzz", &f), 0);
    EXPECT_EQ(f.size, 77u); // untouched
    ASSERT_EQ(FILE_findfirst("maps/*.map", &f), 1);
    std::vector<std::string> found{f.name};
    EXPECT_EQ(f.size, 10u);
    EXPECT_EQ(f.attributes & plat::FILE_ATTR_DIRECTORY, 0u);
    while (FILE_findnext(&f)) found.push_back(f.name);
    // The pattern matches without regard to case and leaves out notes.txt.
    EXPECT_EQ(found, (std::vector<std::string>{"Rink1.map", "rink2.MAP"}));
    FILE_findclose(&f);
    // Closing resets the handle to the value for no search, so the second close below finds
    // nothing to do.
    EXPECT_EQ(f.handle, FILE_NOFIND);
    FILE_findclose(&f);
}

} // namespace

}  // namespace load_test
