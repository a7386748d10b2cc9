/*
 * Checks buffered file streams and the helpers that store integers in either byte order. The
 * stream tests run in a game folder with a memory pool on top: they create a file, go through the
 * FSTREAM calls, and compare byte counts, positions and contents. Written data is checked by
 * closing the stream and reading the file back. The byte-order test works on plain arrays and
 * needs no fixture.
 */
#include "file_fixture.h"

#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class StreamTest : public filetest::GameDirTest {
  protected:
    void SetUp() override {
        GameDirTest::SetUp();
        filetest::pool_begin(64 << 20);
    }
    // Undone in reverse order: the pool was begun after the folder was set up, so it ends first.
    void TearDown() override {
        filetest::pool_end();
        GameDirTest::TearDown();
    }
};

TEST_F(StreamTest, ReadsStopAtTheEnd) {
    put("five.bin", Bytes{1, 2, 3, 4, 5});
    // The file was put as five.bin, so this also shows that the lookup ignores case.
    FSTREAM* s = FSTREAM_openread("FIVE.BIN");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(FSTREAM_size(s), 5);
    uint8_t buf[10] = {};
    EXPECT_EQ(FSTREAM_read(s, buf, 10), 5);
    EXPECT_EQ(buf[4], 5);
    EXPECT_EQ(FSTREAM_read(s, buf, 10), 0);
    EXPECT_EQ(FSTREAM_read(s, buf, 0), 0);
    EXPECT_EQ(FSTREAM_tell(s), 5);
    EXPECT_EQ(FSTREAM_close(s), 1);
    EXPECT_EQ(FSTREAM_close(nullptr), 1);
    EXPECT_EQ(FSTREAM_openread("missing.bin"), nullptr);

    put("empty.bin", Bytes{});
    s = FSTREAM_openread("empty.bin");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(FSTREAM_read(s, buf, 10), 0);
    EXPECT_EQ(FSTREAM_close(s), 1);
}

TEST_F(StreamTest, SeeksInsideTheBufferLeaveTheFileAlone) {
    put("big.bin", 10000);
    std::vector<uint8_t> want(10000);
    // Must repeat the pattern that put() writes when it is given only a size.
    for (size_t i = 0; i < want.size(); ++i) want[i] = uint8_t(i * 7 + 1);
    FSTREAM* s = FSTREAM_openread("big.bin");
    ASSERT_NE(s, nullptr);
    Bytes buf(6000);
    ASSERT_EQ(FSTREAM_read(s, buf.data(), 100), 100);
    EXPECT_EQ(std::ftell(s->file), 4096); // one buffer read ahead
    EXPECT_EQ(FSTREAM_seek(s, 50, 0), 1);
    EXPECT_EQ(std::ftell(s->file), 4096); // no file seek
    EXPECT_EQ(FSTREAM_tell(s), 50);
    // Starting at 50, the buffer still holds 4046 bytes, and the other 1954 need a refill. The
    // read ends at 6050.
    ASSERT_EQ(FSTREAM_read(s, buf.data(), 6000), 6000); // across a refill
    EXPECT_EQ(Bytes(buf.begin(), buf.end()), Bytes(want.begin() + 50, want.begin() + 6050));
    // Outside the buffer: the file is sought.
    EXPECT_EQ(FSTREAM_seek(s, 10, 0), 1);
    ASSERT_EQ(FSTREAM_read(s, buf.data(), 4), 4);
    EXPECT_EQ(buf[0], want[10]);
    // The end itself is a valid position: the seek succeeds and the next read returns 0.
    EXPECT_EQ(FSTREAM_seek(s, 10000, 0), 1);
    EXPECT_EQ(FSTREAM_read(s, buf.data(), 4), 0);
    // Beyond either end: clamped, reported as not reached.
    EXPECT_EQ(FSTREAM_seek(s, 20000, 0), 0);
    EXPECT_EQ(FSTREAM_tell(s), 10000);
    // The offset comes as a low and a high half. 0xFFFFFFFF with -1 is -1, before the start, and 0
    // with 1 is 4294967296, past the end.
    EXPECT_EQ(FSTREAM_seek(s, 0xFFFFFFFF, -1), 0);
    EXPECT_EQ(FSTREAM_tell(s), 0);
    EXPECT_EQ(FSTREAM_seek(s, 0, 1), 0); // 4 GB
    EXPECT_EQ(FSTREAM_tell(s), 10000);
    EXPECT_EQ(FSTREAM_seek(s, 9998, 0), 1);
    EXPECT_EQ(FSTREAM_read(s, buf.data(), 10), 2);
    EXPECT_EQ(buf[1], want[9999]);
    EXPECT_EQ(FSTREAM_close(s), 1);
}

TEST_F(StreamTest, SizeAfterOverwrites) {
    FSTREAM* s = FSTREAM_openwrite("out.bin");
    ASSERT_NE(s, nullptr);
    Bytes ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, two{0xAA, 0xBB};
    EXPECT_EQ(FSTREAM_write(s, ten.data(), 10), 10);
    EXPECT_EQ(FSTREAM_seek(s, 4, 0), 1);
    EXPECT_EQ(FSTREAM_write(s, two.data(), 2), 2);
    // The size stays at the furthest byte written, although the overwrite left the position at 6.
    EXPECT_EQ(FSTREAM_size(s), 10);
    EXPECT_EQ(FSTREAM_tell(s), 6);
    EXPECT_EQ(FSTREAM_seek(s, 0xFFFFFFF0, -1), 0);
    EXPECT_EQ(FSTREAM_tell(s), 0);
    // Closed before reopening, so that bytes still in the buffer reach the file.
    EXPECT_EQ(FSTREAM_close(s), 1);
    s = FSTREAM_openread("out.bin");
    ASSERT_NE(s, nullptr);
    Bytes back(10);
    EXPECT_EQ(FSTREAM_read(s, back.data(), 10), 10);
    EXPECT_EQ(back, (Bytes{0, 1, 2, 3, 0xAA, 0xBB, 6, 7, 8, 9}));
    EXPECT_EQ(FSTREAM_close(s), 1);
    EXPECT_EQ(FSTREAM_openwrite("no/such/folder/x.bin"), nullptr);
}

TEST(StreamEndian, HelpersInBothOrders) {
    uint8_t b[8] = {};
    // A width of 2 keeps the low two bytes of 0x10203, so 02 03 is stored and the 01 is dropped.
    // The result points just past them, ready for the next put.
    EXPECT_EQ(FSTREAM_putbigendian(b, 0x10203, 2), b + 2);
    EXPECT_EQ(b[0], 0x02);
    EXPECT_EQ(b[1], 0x03);
    const uint8_t le[3] = {0x03, 0x02, 0x01};
    EXPECT_EQ(FSTREAM_getlittleendian(le, 3), 0x10203u);
    EXPECT_EQ(FSTREAM_getbigendian(le, 3), 0x030201u);
    // Stored as D4 C3 B2 A1, which is why the big-endian reads below give 0xD4C3B2A1 for four
    // bytes and 0xD4 for one.
    EXPECT_EQ(FSTREAM_putlittleendian(b, 0xA1B2C3D4, 4), b + 4);
    EXPECT_EQ(FSTREAM_getlittleendian(b, 4), 0xA1B2C3D4u);
    EXPECT_EQ(FSTREAM_getbigendian(b, 4), 0xD4C3B2A1u);
    EXPECT_EQ(FSTREAM_getbigendian(b, 1), 0xD4u);
    // Outside 1 to 4: nothing below, four bytes above.
    EXPECT_EQ(FSTREAM_putbigendian(b, 1, 0), b);
    EXPECT_EQ(FSTREAM_getbigendian(b, 0), 0u);
    // A width of 9 is cut to 4, so the write stays inside the eight-byte array.
    EXPECT_EQ(FSTREAM_putlittleendian(b, 0x01020304, 9), b + 4);
    EXPECT_EQ(FSTREAM_getlittleendian(b, 9), 0x01020304u);
}

} // namespace
