/*
 * Exercises the direct file calls, which work on a handle at once and need no device threads: open
 * modes, reads, writes, seeks, truncation, mapping and handles over memory, then drive, root and
 * path names. A valid handle is negative and 0 means failure, with the reason left in the last
 * error, which is read before another file call can replace it. Files live in the fixture's
 * temporary folder, so their sizes can also be checked on disk. The last test cancels a read from
 * a second thread.
 */
#include "file_fixture.h"

#include "platform/error/error.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using filetest::aborts;
using filetest::GameDirTest;

class FileHandle : public GameDirTest {
  protected:
    // The result of FILE_opennative is ignored, as h tells enough: it is negative after a
    // successful open and 0 after a failed one.
    int open(const char* name, int mode) {
        int h = 0;
        FILE_opennative(name, mode, 0, &h);
        return h;
    }
};

TEST_F(FileHandle, ReadStopsAtEndAndSeekClamps) {
    put("a.bin", 150);
    int h = open("a.bin", FILE_MODE_READ);
    ASSERT_LT(h, 0);
    int size = 0, block = 0, mode = 0;
    ASSERT_EQ(FILE_getinfo(h, &mode, &block, &size, nullptr), 1);
    EXPECT_EQ(size, 150);
    EXPECT_EQ(block, 16384);
    EXPECT_EQ(mode, FILE_MODE_READ);

    std::vector<uint8_t> buf(100, 0);
    ASSERT_EQ(FILE_seek(h, 90), 1);
    // Only 60 bytes lie between 90 and 150. The buffer began as zeros, so buf[60] still being 0
    // shows that nothing was written past them.
    EXPECT_EQ(FILE_readnative(h, buf.data(), 100), 60);
    EXPECT_EQ(FILE_tell(h), 150);
    EXPECT_EQ(buf[0], uint8_t(90 * 7 + 1));
    // The last byte of the file: 149 * 7 + 1 = 1044, which is 20 in eight bits.
    EXPECT_EQ(buf[59], uint8_t(149 * 7 + 1));
    EXPECT_EQ(buf[60], 0);

    // A seek outside the file succeeds but is clamped: 200 becomes the end, 150, and -5 becomes 0.
    ASSERT_EQ(FILE_seek(h, 200), 1);
    EXPECT_EQ(FILE_tell(h), 150);
    ASSERT_EQ(FILE_seek(h, -5), 1);
    EXPECT_EQ(FILE_tell(h), 0);
    EXPECT_EQ(FILE_readnative(h, buf.data(), 100), 100);
    EXPECT_EQ(FILE_closenative(h), 1);
}

TEST_F(FileHandle, InvalidHandlesAreRefused) {
    put("a.bin", 10);
    int h = open("a.bin", FILE_MODE_READ);
    ASSERT_EQ(FILE_closenative(h), 1);
    char b[4];
    // Zero, a positive number, a handle already closed and a large negative number are all refused
    // alike.
    for (int bad : {0, 5, h, -100000}) {
        EXPECT_EQ(FILE_readnative(bad, b, 4), 0) << bad;
        EXPECT_EQ(plat::get_last_error(), plat::ERR_INVALID_HANDLE) << bad;
        EXPECT_EQ(FILE_closenative(bad), 0) << bad;
        EXPECT_EQ(FILE_seek(bad, 0), 0) << bad;
    }
}

TEST_F(FileHandle, MemoryHandleReadsAndWritesWithinItsBytes) {
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(i);
    int h = 0;
    // The handle covers 10 of the 16 bytes; the other six are there to reveal a write that runs
    // over.
    ASSERT_EQ(FILE_openmemory(bytes, 10, 3, 0, &h), 1);
    EXPECT_EQ(FILE_handledevice(h), 3);
    EXPECT_EQ(FILE_getview(h), bytes);
    uint8_t out[20] = {};
    EXPECT_EQ(FILE_readnative(h, out, 20), 10);
    EXPECT_EQ(out[9], 9);
    EXPECT_EQ(out[10], 0);

    const uint8_t fill[10] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(FILE_seek(h, 5), 1);
    // From position 5 only five bytes are left, so half of the ten are written.
    EXPECT_EQ(FILE_writenative(h, fill, 10), 5);
    EXPECT_EQ(bytes[4], 4);
    EXPECT_EQ(bytes[9], 0xAA);
    EXPECT_EQ(bytes[10], 10); // nothing past the 10th byte
    // The length of a memory handle is fixed, so truncation is refused.
    EXPECT_EQ(FILE_truncate(h, 4), 0);
    EXPECT_EQ(FILE_closenative(h), 1);
    EXPECT_EQ(bytes[0], 0); // closing frees only the entry
}

TEST_F(FileHandle, CreateDispositions) {
    put("old.bin", 30);
    // Create alone is for new files only.
    EXPECT_EQ(open("old.bin", FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE), 0);
    EXPECT_EQ(plat::get_last_error(), plat::ERR_FILE_EXISTS);
    int h = open("new.bin", FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE);
    EXPECT_LT(h, 0);
    FILE_closenative(h);
    // With truncate it replaces.
    h = open("old.bin", FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_TRUNCATE);
    ASSERT_LT(h, 0);
    // Starts at -1 so that the 0 expected below must come from FILE_getinfo.
    int size = -1;
    FILE_getinfo(h, nullptr, nullptr, &size, nullptr);
    EXPECT_EQ(size, 0);
    FILE_closenative(h);
    EXPECT_EQ(open("missing.bin", FILE_MODE_READ), 0);
    EXPECT_EQ(plat::get_last_error(), plat::ERR_FILE_NOT_FOUND);
}

TEST_F(FileHandle, WritePastTheEndGrowsTheFile) {
    put("w.bin", 10);
    int h = open("w.bin", FILE_MODE_READ | FILE_MODE_WRITE);
    ASSERT_LT(h, 0);
    std::vector<uint8_t> data(40000, 0x5A); // three blocks of 16 KB
    ASSERT_EQ(FILE_seek(h, 10), 1);
    // Two full blocks take 32768 bytes and the third the remaining 7232. Starting at the old end,
    // 10, the file grows to 40010.
    EXPECT_EQ(FILE_writenative(h, data.data(), int(data.size())), 40000);
    int size = 0;
    FILE_getinfo(h, nullptr, nullptr, &size, nullptr);
    EXPECT_EQ(size, 40010);
    EXPECT_EQ(FILE_tell(h), 40010);
    FILE_closenative(h);
    EXPECT_EQ(disk_size("w.bin"), 40010u);
}

TEST_F(FileHandle, TruncateEndsTheFileAtTheLengthAsked) {
    put("t.bin", 100);
    int h = open("t.bin", FILE_MODE_READ | FILE_MODE_WRITE);
    ASSERT_LT(h, 0);
    ASSERT_EQ(FILE_seek(h, 30), 1);
    ASSERT_EQ(FILE_truncate(h, 50), 1);
    // The position follows the new end, although it stood at 30, before the cut.
    EXPECT_EQ(FILE_tell(h), 50);
    int size = 0;
    FILE_getinfo(h, nullptr, nullptr, &size, nullptr);
    EXPECT_EQ(size, 50);
    EXPECT_EQ(disk_size("t.bin"), 50u);
    ASSERT_EQ(FILE_truncate(h, 70), 1); // and grows as well
    EXPECT_EQ(disk_size("t.bin"), 70u);
    EXPECT_EQ(FILE_truncate(h, -1), 0);
    FILE_closenative(h);

    h = open("t.bin", FILE_MODE_READ | FILE_MODE_MAP);
    ASSERT_LT(h, 0);
    // A mapped file keeps its length: truncation is refused and an error is set.
    EXPECT_EQ(FILE_truncate(h, 10), 0);
    EXPECT_NE(plat::get_last_error(), plat::ERR_SUCCESS);
    FILE_closenative(h);
}

TEST_F(FileHandle, MappedOpenAndFailedMapping) {
    put("m.bin", 64);
    int h = open("m.bin", FILE_MODE_READ | FILE_MODE_MAP);
    ASSERT_LT(h, 0);
    auto* view = static_cast<uint8_t*>(FILE_getview(h));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[63], uint8_t(63 * 7 + 1));
    int mode = 0;
    FILE_getinfo(h, &mode, nullptr, nullptr, nullptr);
    EXPECT_TRUE(mode & FILE_MODE_MAP);
    FILE_closenative(h);

    // An empty file cannot be mapped: the open fails whole, leaving nothing open.
    put("empty.bin", 0);
    // With only two entries a leak would show: had the failed mapping kept one, the second of the
    // two opens below would fail.
    FILE_inithandles(2);
    // Not 0 at the start, to show that a failed open clears the handle it was given.
    int out = 123;
    EXPECT_EQ(FILE_opennative("empty.bin", FILE_MODE_READ | FILE_MODE_MAP, 0, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_NE(plat::get_last_error(), plat::ERR_SUCCESS);
    int a = open("m.bin", FILE_MODE_READ), b = open("m.bin", FILE_MODE_READ);
    EXPECT_LT(a, 0);
    EXPECT_LT(b, 0);
    EXPECT_EQ(open("m.bin", FILE_MODE_READ), 0); // the table of two is full
    EXPECT_EQ(plat::get_last_error(), plat::ERR_TOO_MANY_OPEN_FILES);
    FILE_inithandles(0); // closes what is open
    // Setting up the table again closed this handle, so it is no longer valid.
    EXPECT_EQ(FILE_closenative(a), 0);
}

TEST_F(FileHandle, DriveLettersAndRoots) {
    EXPECT_EQ(FILE_driveletter("c:\\games\\x.bin"), 'C');
    // A name with a bar gets no drive letter, and below it gets device 0.
    EXPECT_EQ(FILE_driveletter("gamedata/anims.viv|walk.anm"), 0);
    EXPECT_EQ(FILE_driveletter("DB\\file.dbf"), 'C');
    EXPECT_EQ(FILE_driveletter(nullptr), 'C');
    EXPECT_EQ(FILE_drivenumber("x.bin"), 3);
    EXPECT_EQ(FILESYS_namedevice("x.bin"), 3);
    EXPECT_EQ(FILESYS_namedevice("a.viv|x.bin"), 0);
    EXPECT_EQ(FILESYS_namedevice("\\\\.\\DEVICE"), 0);
    // A bit mask: 4 is 1 << 2, the bit of the third letter, C.
    EXPECT_EQ(FILESYS_getdrives(), 4u);

    char root[FILE_MAXPATH];
    FILE_rootpath("c:\\games\\x.bin", root);
    EXPECT_STREQ(root, "c:\\");
    // A network root keeps the server and the share and ends in a backslash, which is added when
    // the name has none.
    FILE_rootpath("\\\\server\\share\\dir\\f", root);
    EXPECT_STREQ(root, "\\\\server\\share\\");
    FILE_rootpath("\\\\server\\share", root);
    EXPECT_STREQ(root, "\\\\server\\share\\");
    EXPECT_EQ(FILE_drivefromroot("x.bin", root), 'C');
    EXPECT_STREQ(root, "C:\\");
    EXPECT_GT(FILE_diskfree("C:\\"), 0u);
    EXPECT_EQ(FILE_diskfree("Q:\\"), 0u);
}

TEST_F(FileHandle, FullPathTakesTheStoredCase) {
    put("Sub/MixedCase.Bin", 3);
    char buf[FILE_MAXPATH];
    ASSERT_EQ(FILE_fullpathn("sub\\mixedcase.bin", buf, sizeof buf), 1);
    std::string s = buf;
    // The backslash and the 13 characters of MixedCase.Bin make 14; a shorter string would make
    // the subtraction below wrap around.
    ASSERT_GE(s.size(), 14u);
    EXPECT_EQ(s.substr(0, 3), "C:\\");
    EXPECT_EQ(s.substr(s.size() - 14), "\\MixedCase.Bin");
    EXPECT_EQ(FILE_fullpathn("sub\\mixedcase.bin", buf, 5), 0); // too small: copied as it was, cut
    // Five bytes hold four characters and the closing zero.
    EXPECT_STREQ(buf, "sub\\");
}

TEST_F(FileHandle, DirectoryMessages) {
    setdirectory("no such folder");
    char buf[512];
    // A current directory longer than 511 characters.
    std::string deep = dir;
    // Each step adds a slash and 200 characters, 603 in all, so the path passes 511 wherever the
    // temporary folder lies. Split in three, each name stays within the usual limit of 255.
    for (int i = 0; i < 3; ++i) deep += "/" + std::string(200, char('a' + i));
    filetest::stdfs::create_directories(deep);
    ASSERT_TRUE(plat::set_game_dir(deep.c_str()));
    getdirectory(buf);
    auto msgs = aborts();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0], "setdirectory - FAILED ON 'no such folder'\n");
    EXPECT_TRUE(msgs[1].starts_with("getdirectory - FAILED TO FETCH, OR WAS TOO LONG (")) << msgs[1];
    EXPECT_TRUE(msgs[1].ends_with(" CHAR).\n")) << msgs[1];
    // atoi starts right after the fixed text and stops at the space before CHAR, which leaves the
    // reported length.
    int n = std::atoi(msgs[1].c_str() + std::strlen("getdirectory - FAILED TO FETCH, OR WAS TOO LONG ("));
    EXPECT_GT(n, 600);
}

// A read runs block by block; a cancel from another thread stops it between two.
TEST_F(FileHandle, CancelFromAnotherThreadStopsBetweenBlocks) {
    constexpr int kBlock = 4096;
    constexpr int kSize = 32 << 20;
    std::vector<uint8_t> src(kSize, 1), dst(kSize, 0);
    bool stopped = false;
    // Whether the cancel lands during the read is a matter of timing, so up to 50 rounds are tried
    // and one hit is enough.
    for (int attempt = 0; attempt < 50 && !stopped; ++attempt) {
        int h = 0;
        ASSERT_EQ(FILE_openmemory(src.data(), kSize, 3, kBlock, &h), 1);
        // Stays at -1 while the read is running; the loop below ends on a result or on a cancel
        // that found the handle busy.
        std::atomic<int> got{-1};
        std::thread reader([&] { got = FILE_readnative(h, dst.data(), kSize); });
        int was_busy = 0;
        while (got.load() < 0 && !was_busy) {
            was_busy = FILE_cancelnative(h);
            if (!was_busy) std::this_thread::yield();
        }
        // The join comes before the close, so the handle is not closed under a running read.
        reader.join();
        FILE_closenative(h);
        if (!was_busy) continue; // the read finished first; try again
        stopped = true;
        // A stopped read reports the blocks it finished: fewer than the 8192 that make up 32 MB,
        // and a multiple of 4096 bytes.
        EXPECT_LT(got.load(), kSize);
        EXPECT_EQ(got.load() % kBlock, 0);
    }
    EXPECT_TRUE(stopped);
}

} // namespace
