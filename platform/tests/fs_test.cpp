/*
 * Checks the file layer that takes DOS-style paths in any letter case and maps them onto a native,
 * case-sensitive file system. FsTest gives each of its tests a new folder set as the game folder;
 * put and get touch the files natively, so results are compared with what is really on disk and
 * not with the layer's own answers. Many tests run a table of cases and read get_last_error right
 * after a call, since a later call may change it. Some change the environment or the current
 * folder, which outlast a single call, and these are put back by the test or by TearDown.
 */
#include "platform/env/env.h"
#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/module/module.h"
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace plat;
namespace stdfs = std::filesystem;

namespace {

// A fresh folder that is the game folder for the test's length.
class FsTest : public ::testing::Test {
  protected:
    // The folder's parent comes from HOCKEY_TEST_TMP or, when that is unset or empty, from the
    // system's temporary folder. The path is made canonical because tests compare it as a string
    // with what the layer returns, and a symbolic link in it would make equal folders look
    // different.
    void SetUp() override {
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        stdfs::path root = base && *base ? stdfs::path(base) : stdfs::temp_directory_path();
        stdfs::create_directories(root);
        std::string templ = (root / "fsXXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = stdfs::canonical(templ).string();
        ASSERT_TRUE(set_game_dir(dir.c_str()));
    }
    // The game folder is reset before the directory is deleted, so the layer does not keep
    // pointing at a folder that is gone. The error_code form keeps a failed removal from throwing.
    void TearDown() override {
        set_game_dir(nullptr);
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
    // Writes natively, past the layer under test, with the exact letter case given. Parent folders
    // are made as needed, and an empty string gives an empty file.
    void put(const std::string& rel, const std::string& bytes) {
        stdfs::path p = stdfs::path(dir) / rel;
        stdfs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Returns the file's bytes as they are on disk. A file that cannot be opened gives an empty
    // string, the same as an empty file.
    std::string get(const std::string& rel) {
        std::ifstream in(stdfs::path(dir) / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The game's own spelling of a native folder.
    std::string game(const std::string& native) {
        std::string s = "C:";
        for (char c : native) s += c == '/' ? '\\' : c;
        return s;
    }
    std::string dir;
};

// Byte i holds the value i, modulo 256, so a byte read back tells which offset it came from.
std::string pattern_bytes(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = char(i);
    return s;
}

} // namespace

// A user folder of its own: names in the game folder's "user" folder, in any
// spelling, go there (made when first reached); other names and a relative
// setting are left alone.
TEST_F(FsTest, TheUserFolderCanLiveElsewhere) {
    const std::string mine = dir + "/elsewhere";
    // USER exists in the game folder to show that the setting wins over a real folder. The folder
    // users is there because its name merely begins with user and must not be redirected; nor must
    // a USER folder further down, as in DATA\USER.
    put("USER/old.txt", "old");
    put("users/x.txt", "x");
    setenv("HOCKEY_USER_DIR", mine.c_str(), 1);
    struct Case {
        std::string in, want;
    } cases[] = {
        {"USER\\krvcards\\k.ncp", mine + "/krvcards/k.ncp"},
        {"user/shot.tga", mine + "/shot.tga"},
        {game(dir) + "\\User\\a.txt", mine + "/a.txt"},
        {"users\\x.txt", dir + "/users/x.txt"},
        {"DATA\\USER\\x.txt", dir + "/DATA/USER/x.txt"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE(native_path(c.in.c_str(), &out)) << c.in;
        EXPECT_EQ(out, c.want) << c.in;
    }
    // Nothing in this test creates the folder, so it must have been made while the paths were
    // being resolved.
    EXPECT_TRUE(stdfs::is_directory(mine));
    // The setting takes effect on the next call. A relative one is ignored, so the name resolves
    // to the USER folder that exists in the game folder.
    setenv("HOCKEY_USER_DIR", "relative", 1);
    std::string out;
    EXPECT_TRUE(native_path("USER\\old.txt", &out));
    EXPECT_EQ(out, dir + "/USER/old.txt");
    // The environment belongs to the whole process, so a setting left behind would redirect paths
    // in later tests.
    unsetenv("HOCKEY_USER_DIR");
}

TEST_F(FsTest, PathsMatchExactlyThenWithoutCase) {
    put("Data/Sub/File.TXT", "x");
    // Two files whose names differ only in case, which needs a case-sensitive file system. An
    // exact spelling gets its own file; A.txt matches neither exactly and gets A.TXT, because
    // capital A sorts before small a in byte order.
    put("both/a.txt", "lower");
    put("both/A.TXT", "upper");
    struct Case {
        std::string in;
        std::string want; // relative to the folder; "/" alone for the root
    } cases[] = {
        {"Data/Sub/File.TXT", "Data/Sub/File.TXT"},
        {"data\\sub\\file.txt", "Data/Sub/File.TXT"},
        {"DATA/Sub\\FILE.txt", "Data/Sub/File.TXT"},
        {".\\Data\\..\\data\\.\\Sub\\\\file.txt", "Data/Sub/File.TXT"},
        {game(dir) + "\\DATA\\SUB\\FILE.TXT", "Data/Sub/File.TXT"},
        {"c:" + game(dir).substr(2) + "/data/sub/file.txt", "Data/Sub/File.TXT"},
        {"C:data\\sub\\file.txt", "Data/Sub/File.TXT"}, // the drive's current folder
        {"data\\sub\\New.txt", "Data/Sub/New.txt"},     // a missing name is kept as given
        {"data\\nosuch\\x.txt", "Data/nosuch/x.txt"},
        {"both\\a.txt", "both/a.txt"},
        {"both\\A.TXT", "both/A.TXT"},
        {"both\\A.txt", "both/A.TXT"}, // several variants: the first in byte order
        {"C:\\", "/"},
        {"\\", "/"},
        {"C:\\..\\..", "/"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(native_path(c.in.c_str(), &out)) << c.in;
        // Wanted paths are relative to the test folder, except a lone slash, which means the
        // native root itself.
        EXPECT_EQ(out, c.want == "/" ? c.want : dir + "/" + c.want) << c.in;
    }
    // The error tells the kinds apart: device names count as a missing file, while network shares,
    // drives other than C and an empty name count as a missing path.
    struct Bad {
        const char* in;
        uint32_t error;
    } bad[] = {
        {"\\\\.\\GDPERF", ERR_FILE_NOT_FOUND},
        {"//./GDPERF.VXD", ERR_FILE_NOT_FOUND},
        {"\\\\server\\share\\x", ERR_PATH_NOT_FOUND},
        {"D:\\game\\x", ERR_PATH_NOT_FOUND},
        {"", ERR_PATH_NOT_FOUND},
    };
    for (const Bad& b : bad) {
        std::string out;
        EXPECT_FALSE(native_path(b.in, &out)) << b.in;
        EXPECT_EQ(get_last_error(), b.error) << b.in;
    }
    // Opening such a name must fail with the same error that the path lookup gives.
    File f = file_open("\\\\.\\GDPERF", FILE_ACCESS_READ, 0, FILE_OPEN_EXISTING, 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(get_last_error(), ERR_FILE_NOT_FOUND);
}

TEST_F(FsTest, DispositionsOnExistingAndMissingFiles) {
    // Each row is an open mode, with or without an existing five-byte file. The two modes that
    // accept either case report ERR_ALREADY_EXISTS although they succeed, so callers can learn
    // whether the file was there. A size of 5 after a refused open means that the old content was
    // left alone.
    struct Case {
        uint32_t disposition;
        bool exists;
        bool opens;
        uint32_t error;
        int64_t size; // after the open; -1 when it failed
    } cases[] = {
        {FILE_CREATE_NEW, true, false, ERR_FILE_EXISTS, 5},
        {FILE_CREATE_NEW, false, true, ERR_SUCCESS, 0},
        {FILE_CREATE_ALWAYS, true, true, ERR_ALREADY_EXISTS, 0},
        {FILE_CREATE_ALWAYS, false, true, ERR_SUCCESS, 0},
        {FILE_OPEN_EXISTING, true, true, ERR_SUCCESS, 5},
        {FILE_OPEN_EXISTING, false, false, ERR_FILE_NOT_FOUND, -1},
        {FILE_OPEN_ALWAYS, true, true, ERR_ALREADY_EXISTS, 5},
        {FILE_OPEN_ALWAYS, false, true, ERR_SUCCESS, 0},
        {FILE_TRUNCATE_EXISTING, true, true, ERR_SUCCESS, 0},
        {FILE_TRUNCATE_EXISTING, false, false, ERR_FILE_NOT_FOUND, -1},
        {9, true, false, ERR_INVALID_PARAMETER, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
        std::error_code ec;
        // Removes what the previous row left, so that the exists column is true for this one.
        stdfs::remove(dir + "/Save.dat", ec);
        if (c.exists) put("Save.dat", "hello");
        File f =
            file_open("SAVE.DAT", FILE_ACCESS_READ | FILE_ACCESS_WRITE, FILE_SHARE_READ, c.disposition, 0);
        // Read before anything else is called, because a successful open also sets the error, to
        // ERR_SUCCESS or ERR_ALREADY_EXISTS.
        EXPECT_EQ(get_last_error(), c.error);
        EXPECT_EQ(f != nullptr, c.opens);
        if (f) {
            EXPECT_TRUE(file_close(f));
        }
        // A failed open must not leave an empty file behind under either spelling.
        if (c.size < 0) {
            EXPECT_FALSE(stdfs::exists(dir + "/Save.dat") || stdfs::exists(dir + "/SAVE.DAT"));
        } else {
            // A file made by a create keeps the case it was asked by.
            EXPECT_EQ(int64_t(stdfs::file_size(dir + (c.exists ? "/Save.dat" : "/SAVE.DAT"))), c.size);
        }
        stdfs::remove(dir + "/SAVE.DAT", ec);
    }

    // Creating a file does not create its folder, so a missing parent is a path error and not a
    // file error.
    EXPECT_EQ(file_open("nosuch\\x.dat", FILE_ACCESS_READ, 0, FILE_CREATE_ALWAYS, 0), nullptr);
    EXPECT_EQ(get_last_error(), ERR_PATH_NOT_FOUND);
    put("sub/y", "");
    // A folder cannot be opened as a file, even for reading.
    EXPECT_EQ(file_open("SUB", FILE_ACCESS_READ, 0, FILE_OPEN_EXISTING, 0), nullptr);
    EXPECT_EQ(get_last_error(), ERR_ACCESS_DENIED);
    // A pipe in the game's folder is no file either, and opening it does not
    // wait for a writer.
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
    EXPECT_EQ(file_open("PIPE", FILE_ACCESS_READ, 0, FILE_OPEN_EXISTING, 0), nullptr);
    EXPECT_EQ(get_last_error(), ERR_ACCESS_DENIED);
    EXPECT_EQ(file_open("pipe", FILE_ACCESS_READ | FILE_ACCESS_WRITE, 0, FILE_OPEN_ALWAYS, 0), nullptr);
    // Truncating changes the file, so asking for it with read access alone is an invalid
    // combination and not a denied one.
    EXPECT_EQ(file_open("sub\\y", FILE_ACCESS_READ, 0, FILE_TRUNCATE_EXISTING, 0), nullptr);
    EXPECT_EQ(get_last_error(), ERR_INVALID_PARAMETER);

    // Access is checked per call.
    File w = file_open("sub\\y", FILE_ACCESS_WRITE, 0, FILE_OPEN_EXISTING, 0);
    ASSERT_NE(w, nullptr);
    char b[4];
    // Starts at 7 so that the check below shows the failed read setting the count to 0, rather
    // than leaving it as it was.
    uint32_t n = 7;
    EXPECT_FALSE(file_read(w, b, 4, &n));
    EXPECT_EQ(get_last_error(), ERR_ACCESS_DENIED);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(file_close(w));
    File r = file_open("sub\\y", FILE_ACCESS_READ, 0, FILE_OPEN_EXISTING, 0);
    EXPECT_FALSE(file_write(r, "abc", 3, &n));
    EXPECT_EQ(get_last_error(), ERR_ACCESS_DENIED);
    EXPECT_FALSE(file_set_end(r));
    EXPECT_TRUE(file_close(r));
    EXPECT_FALSE(file_close(nullptr));
    EXPECT_EQ(get_last_error(), ERR_INVALID_HANDLE);
}

TEST_F(FsTest, ReadsSeeksAndSizes) {
    put("f.bin", pattern_bytes(150));
    File f = file_open("F.BIN", FILE_ACCESS_READ, FILE_SHARE_READ, FILE_OPEN_EXISTING, FILE_FLAG_SEQUENTIAL);
    ASSERT_NE(f, nullptr);
    // From offset 90 of 150 bytes only 60 are left, so asking for 100 succeeds with 60, the first
    // being 90 and the last 149.
    EXPECT_EQ(file_seek(f, 90, FILE_FROM_BEGIN), 90u);
    char buf[100];
    uint32_t n = 0;
    ASSERT_TRUE(file_read(f, buf, 100, &n));
    EXPECT_EQ(n, 60u);
    // The cast is needed because char may be signed, in which case 149 would compare as -107.
    EXPECT_EQ(uint8_t(buf[0]), 90);
    EXPECT_EQ(uint8_t(buf[59]), 149);
    // Moving by 0 from the current place is how the position is read; 90 + 60 = 150 shows that the
    // read moved it.
    EXPECT_EQ(file_seek(f, 0, FILE_FROM_CURRENT), 150u);
    // At the end a read succeeds with nothing.
    ASSERT_TRUE(file_read(f, buf, 10, &n));
    EXPECT_EQ(n, 0u);

    EXPECT_EQ(file_seek(f, -10, FILE_FROM_END), 140u);
    EXPECT_EQ(file_seek(f, -5, FILE_FROM_CURRENT), 135u);
    // 135 - 136 would be -1, before the start of the file, so the seek is refused with an error of
    // its own.
    EXPECT_EQ(file_seek(f, -136, FILE_FROM_CURRENT), FILE_BAD_POSITION);
    EXPECT_EQ(get_last_error(), ERR_NEGATIVE_SEEK);
    EXPECT_EQ(file_seek(f, 0, FILE_FROM_CURRENT), 135u);   // a refused seek moves nothing
    EXPECT_EQ(file_seek(f, 1000, FILE_FROM_BEGIN), 1000u); // past the end is allowed
    // 7 is not one of the three starting points, and this mistake gets a different error from a
    // negative position.
    EXPECT_EQ(file_seek(f, 0, 7), FILE_BAD_POSITION);
    EXPECT_EQ(get_last_error(), ERR_INVALID_PARAMETER);
    // Starts at 9 so that the check proves the high half is written even when it is 0.
    uint32_t high = 9;
    EXPECT_EQ(file_size(f, &high), 150u);
    EXPECT_EQ(high, 0u);
    EXPECT_TRUE(file_close(f));
}

TEST_F(FsTest, WritesPastTheEndGrowAndSetEndCuts) {
    put("g.bin", pattern_bytes(150));
    File f = file_open("g.bin", FILE_ACCESS_READ | FILE_ACCESS_WRITE, 0, FILE_OPEN_EXISTING,
                       FILE_FLAG_WRITE_THROUGH);
    ASSERT_NE(f, nullptr);
    // Seeking past the end does not change the size. The write at 200 does: 200 + 10 gives 210,
    // where the file had 150 bytes.
    EXPECT_EQ(file_seek(f, 200, FILE_FROM_BEGIN), 200u);
    uint32_t n = 0;
    ASSERT_TRUE(file_write(f, "0123456789", 10, &n));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(file_size(f, nullptr), 210u);
    // The end is set wherever the position stands, so a seek to 100 comes first and cuts the file
    // there.
    EXPECT_EQ(file_seek(f, 100, FILE_FROM_BEGIN), 100u);
    ASSERT_TRUE(file_set_end(f));
    EXPECT_EQ(file_size(f, nullptr), 100u);
    // Setting the end further out grows the file with zeros.
    EXPECT_EQ(file_seek(f, 120, FILE_FROM_BEGIN), 120u);
    ASSERT_TRUE(file_set_end(f));
    EXPECT_TRUE(file_close(f));
    std::string s = get("g.bin");
    ASSERT_EQ(s.size(), 120u);
    // Bytes 100 to 119 held the pattern before the cut. After growing again they must read as
    // zeros, so the old content may not come back.
    EXPECT_EQ(s.substr(0, 100), pattern_bytes(100));
    EXPECT_EQ(s.substr(100), std::string(20, '\0'));

    EXPECT_TRUE(file_delete("G.BIN"));
    EXPECT_FALSE(stdfs::exists(dir + "/g.bin"));
    EXPECT_FALSE(file_delete("g.bin"));
    EXPECT_EQ(get_last_error(), ERR_FILE_NOT_FOUND);
}

TEST_F(FsTest, MapsReadOnlyAndSharedReadWrite) {
    put("m.bin", "abcdefgh");
    File r = file_open("m.bin", FILE_ACCESS_READ, FILE_SHARE_READ, FILE_OPEN_EXISTING, 0);
    ASSERT_NE(r, nullptr);
    FileView v{};
    EXPECT_FALSE(file_map(r, true, &v)); // a read-only handle cannot write through a view
    EXPECT_EQ(get_last_error(), ERR_ACCESS_DENIED);
    ASSERT_TRUE(file_map(r, false, &v));
    // The size of the view comes from the file, which the caller does not have to ask for
    // separately.
    EXPECT_EQ(v.size, 8u);
    EXPECT_TRUE(file_close(r)); // the view outlives the handle
    EXPECT_EQ(std::string(static_cast<char*>(v.data), v.size), "abcdefgh");

    File w = file_open("m.bin", FILE_ACCESS_READ | FILE_ACCESS_WRITE, 0, FILE_OPEN_EXISTING, 0);
    ASSERT_NE(w, nullptr);
    FileView wv{};
    ASSERT_TRUE(file_map(w, true, &wv));
    // A plain memory write through the view, with no call to file_write; both the other view and
    // the file's final content show it.
    std::memcpy(wv.data, "XY", 2);
    // Shared: the read-only view and the file both see the store.
    EXPECT_EQ(std::string(static_cast<char*>(v.data), 2), "XY");
    // No shrinking from under a view; growing is fine.
    EXPECT_EQ(file_seek(w, 4, FILE_FROM_BEGIN), 4u);
    EXPECT_FALSE(file_set_end(w));
    EXPECT_EQ(get_last_error(), ERR_ACCESS_DENIED);
    EXPECT_TRUE(file_unmap(&wv));
    // Unmapping clears the pointer, which lets a second unmap of the same view be refused.
    EXPECT_EQ(wv.data, nullptr);
    EXPECT_FALSE(file_unmap(&wv));
    EXPECT_FALSE(file_set_end(w)); // the read-only view is still there
    EXPECT_TRUE(file_unmap(&v));
    // With the last view gone the cut goes through, and the position is still 4, so XYcd remains.
    EXPECT_TRUE(file_set_end(w));
    EXPECT_TRUE(file_close(w));
    EXPECT_EQ(get("m.bin"), "XYcd");

    // There is nothing to map in an empty file, and this is an invalid parameter rather than an
    // empty view.
    put("empty.bin", "");
    File e = file_open("empty.bin", FILE_ACCESS_READ, 0, FILE_OPEN_EXISTING, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(file_map(e, false, &v));
    EXPECT_EQ(get_last_error(), ERR_INVALID_PARAMETER);
    EXPECT_TRUE(file_close(e));
}

TEST(FsDisk, FreeSpaceIsClampedToTwoGigabytes) {
    const uint64_t GB = 1ull << 30;
    // Clusters are the block size in 512-byte sectors, so 4096 gives 8. Counts are limited by
    // bytes: 2147483647 / 4096 rounds down to 524287, which 100 GB free and 200 GB total both
    // reach. A block of 100 becomes one sector, and 5000 / 512 rounds down to 9. A 1 MB block
    // stops at 128 sectors, and 1 GB / 65536 gives 16384.
    struct Case {
        uint64_t free_bytes, total_bytes;
        uint32_t block;
        uint32_t spc, free_clusters, total_clusters;
    } cases[] = {
        {1 << 20, 10 << 20, 4096, 8, 256, 2560},
        {100 * GB, 200 * GB, 4096, 8, 524287, 524287},
        {GB, 3 * GB, 4096, 8, 262144, 524287},
        {5000, 5000, 100, 1, 9, 9},            // a block below a sector counts as one sector
        {GB, GB, 1u << 20, 128, 16384, 16384}, // clusters stop at 64 KB
    };
    for (const Case& c : cases) {
        DiskFree32 d = clamp_disk_free(c.free_bytes, c.total_bytes, c.block);
        EXPECT_EQ(d.bytes_per_sector, 512u);
        EXPECT_EQ(d.sectors_per_cluster, c.spc);
        EXPECT_EQ(d.free_clusters, c.free_clusters);
        EXPECT_EQ(d.total_clusters, c.total_clusters);
        // The old callers multiply in 32 bits and read the product as signed.
        uint64_t product = uint64_t(d.sectors_per_cluster) * d.bytes_per_sector * d.free_clusters;
        EXPECT_LE(product, uint64_t(INT32_MAX));
    }
}

TEST_F(FsTest, FreeSpaceVolumeAndDrives) {
    uint64_t avail = 0, total = 0, total_free = 0;
    ASSERT_TRUE(disk_free_space_ex("C:\\", &avail, &total, &total_free));
    EXPECT_GT(total, 0u);
    // Space open to this user can be less than all free space, since file systems may reserve
    // some, but it cannot be more.
    EXPECT_LE(avail, total_free);
    DiskFree32 d{};
    // The root can be spelled with or without the slash or the drive, and null stands for the
    // current drive.
    for (const char* root : {"C:\\", "c:", "\\", static_cast<const char*>(nullptr)}) {
        ASSERT_TRUE(disk_free_space(root, &d)) << (root ? root : "null");
        uint64_t product = uint64_t(d.sectors_per_cluster) * d.bytes_per_sector * d.free_clusters;
        // The free space may change between the two calls, so 64 MB of slack is allowed above the
        // first figure. The signed 32-bit limit still holds.
        EXPECT_LE(product, std::min<uint64_t>(avail + (64u << 20), INT32_MAX)); // the file system moves
    }
    EXPECT_FALSE(disk_free_space("D:\\", &d));
    EXPECT_EQ(get_last_error(), ERR_PATH_NOT_FOUND);
    EXPECT_FALSE(disk_free_space_ex("nosuch\\", &avail, nullptr, nullptr));

    VolumeInfo v{};
    ASSERT_TRUE(volume_information("C:\\", &v));
    EXPECT_EQ(v.flags, VOLUME_CASE_PRESERVED); // names keep their case, Unicode not stored
    EXPECT_EQ(v.max_component, 255u);

    // One bit per drive letter, starting from A at bit 0, so C alone is 1 << 2 = 4.
    EXPECT_EQ(logical_drives(), 4u);
    char drives[8];
    EXPECT_EQ(logical_drive_strings(4, drives), 5u);
    ASSERT_EQ(logical_drive_strings(sizeof drives, drives), 4u);
    EXPECT_EQ(std::memcmp(drives, "C:\\\0", 5), 0);
}

TEST_F(FsTest, FullPathAndCurrentDirectory) {
    char buf[512];
    char* file = nullptr;
    // The file pointer is expected at the last part of the path, or null when the path ends in a
    // slash. The drive letter keeps the case it was given.
    struct Case {
        std::string in, want;
        const char* file;
    } cases[] = {
        {"a\\b.txt", game(dir) + "\\a\\b.txt", "b.txt"},
        {"a/./c/../b.txt", game(dir) + "\\a\\b.txt", "b.txt"},
        {"C:\\x\\..\\y\\", "C:\\y\\", nullptr},
        {"c:/Games/Hockey", "c:\\Games\\Hockey", "Hockey"},
        {"\\top.dat", "C:\\top.dat", "top.dat"},
        {"C:\\", "C:\\", nullptr},
        {"d:\\x", "d:\\x", "x"}, // the old call did not care whether a drive exists
    };
    for (const Case& c : cases) {
        uint32_t n = full_path(c.in.c_str(), sizeof buf, buf, &file);
        // On success the length leaves out the terminator, unlike the size returned for a buffer
        // that is too small: C:\top.dat is 10 characters, so the short buffer below gets 11.
        ASSERT_EQ(n, c.want.size()) << c.in;
        EXPECT_EQ(std::string(buf), c.want);
        if (c.file) {
            EXPECT_STREQ(file, c.file) << c.in;
        } else {
            EXPECT_EQ(file, nullptr) << c.in;
        }
    }
    // Too small: the size needed, with the terminator.
    EXPECT_EQ(full_path("\\top.dat", 5, buf, &file), 11u);

    EXPECT_EQ(get_current_directory(sizeof buf, buf), game(dir).size());
    EXPECT_EQ(std::string(buf), game(dir));
    put("Data/Inner/f.txt", "data");
    // The current directory and the game folder are one setting, so names given after this are
    // looked up under Data. The stored spelling is kept, not the DATA that was asked for.
    ASSERT_TRUE(set_current_directory("DATA"));
    EXPECT_EQ(game_dir(), dir + "/Data");
    File f = file_open("inner\\F.TXT", FILE_ACCESS_READ, 0, FILE_OPEN_EXISTING, 0);
    EXPECT_NE(f, nullptr);
    file_close(f);
    // One level up from Data is the test folder again, and the backslash and x add two characters.
    EXPECT_EQ(full_path("..\\x", sizeof buf, buf, nullptr), game(dir).size() + 2);
    EXPECT_FALSE(set_current_directory("nosuch"));
    EXPECT_EQ(get_last_error(), ERR_FILE_NOT_FOUND);
    // A file is not accepted as a directory, and after both refusals the folder set before stays
    // in place.
    EXPECT_FALSE(set_current_directory("inner\\f.txt"));
    EXPECT_EQ(game_dir(), dir + "/Data");
}

TEST_F(FsTest, DirectorySearchWithWildcards) {
    put("KRVLG100.GAM", "1234");
    put("krvlg101.gam", "");
    put("KRVLG2.GAM", "");
    put("readme", "");
    put("Sub/inner.txt", "");
    // The expected names are in order without regard to case, so krvlg101 stands between KRVLG100
    // and KRVLG2. The pattern *.* also matches names without a dot, such as readme, and README.*
    // finds it too.
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"KRVLG1??.GAM", {"KRVLG100.GAM", "krvlg101.gam"}},
        {"*.gam", {"KRVLG100.GAM", "krvlg101.gam", "KRVLG2.GAM"}},
        {"*.*", {".", "..", "KRVLG100.GAM", "krvlg101.gam", "KRVLG2.GAM", "readme", "Sub"}},
        {"*", {".", "..", "KRVLG100.GAM", "krvlg101.gam", "KRVLG2.GAM", "readme", "Sub"}},
        {"README.*", {"readme"}},
        {"sub", {"Sub"}},
        {"SUB\\*.TXT", {"inner.txt"}},
        {"sub/I?NER.*", {"inner.txt"}},
    };
    for (const Case& c : cases) {
        FindData fd{};
        Find f = find_first(c.pattern, &fd);
        ASSERT_NE(f, nullptr) << c.pattern;
        // find_first already delivers the first match, so the list starts with it and find_next
        // supplies the rest.
        std::vector<std::string> got{fd.name};
        while (find_next(f, &fd)) got.push_back(fd.name);
        // find_next returns false at the end, and the last error tells a finished listing from a
        // failure.
        EXPECT_EQ(get_last_error(), ERR_NO_MORE_FILES);
        EXPECT_TRUE(find_close(f));
        EXPECT_EQ(got, c.names) << c.pattern;
    }
    FindData fd{};
    Find f = find_first(game(dir + "/krvlg100.gam").c_str(), &fd);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(fd.name, "KRVLG100.GAM"); // the stored case
    EXPECT_EQ(fd.attributes, FILE_ATTR_NORMAL);
    EXPECT_EQ(fd.size_low, 4u);
    find_close(f);
    f = find_first("s*", &fd);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fd.attributes, FILE_ATTR_DIRECTORY);
    find_close(f);

    // Fills the record with a known pattern, so that a write by the failed search would show.
    std::memset(&fd, 0x55, sizeof fd);
    EXPECT_EQ(find_first("nothing*", &fd), nullptr);
    EXPECT_EQ(get_last_error(), ERR_FILE_NOT_FOUND);
    EXPECT_EQ(fd.attributes, 0x55555555u); // a failed search leaves the record alone
    // A missing folder is a path error, whereas a folder with no match, as just above, is a file
    // error.
    EXPECT_EQ(find_first("missing\\*.*", &fd), nullptr);
    EXPECT_EQ(get_last_error(), ERR_PATH_NOT_FOUND);

    // Covers the matcher alone. In *x*y against axbxcy the second star has to stretch over bxc
    // before y fits, and a?c does not match ac because a question mark needs a character here.
    struct Match {
        const char *pattern, *name;
        bool match;
    } matches[] = {
        {"*.*", "noext", true},   {"*.*", ".", true},
        {"*.*", "..", true},      {"a?c", "ABC", true},
        {"a?c", "ac", false},     {"*x*y", "axbxcy", true},
        {"*x*y", "axbxc", false}, {"*.txt", "a.txt.bak", false},
        {"a*", "", false},        {"", "", true},
        {"**a", "ba", true},      {"name.*", "NAME", true},
    };
    for (const Match& m : matches)
        EXPECT_EQ(wildcard_match(m.pattern, m.name), m.match) << m.pattern << " " << m.name;
}

TEST_F(FsTest, NamesMoveAndFolders) {
    put("a.txt", "a");
    EXPECT_TRUE(create_directory("New"));
    // A name that differs only in case counts as the same folder.
    EXPECT_FALSE(create_directory("NEW"));
    EXPECT_EQ(get_last_error(), ERR_ALREADY_EXISTS);
    EXPECT_EQ(file_attributes("new"), FILE_ATTR_DIRECTORY);
    EXPECT_EQ(file_attributes("A.TXT"), FILE_ATTR_NORMAL);
    EXPECT_EQ(file_attributes("none\\x"), FILE_ATTR_INVALID);
    EXPECT_EQ(get_last_error(), ERR_PATH_NOT_FOUND);
    // The source is found without regard to case, and the target lands in the existing New folder
    // under the name given.
    EXPECT_TRUE(file_move("A.txt", "new\\b.txt"));
    EXPECT_EQ(get("New/b.txt"), "a");
    put("c.txt", "c");
    // Moving does not overwrite: a target that exists, in any letter case, is refused.
    EXPECT_FALSE(file_move("c.txt", "NEW\\B.TXT"));
    EXPECT_EQ(get_last_error(), ERR_ALREADY_EXISTS);
    EXPECT_FALSE(remove_directory("new"));
    EXPECT_EQ(get_last_error(), ERR_DIR_NOT_EMPTY);
    // Deleting as a file does not work on a folder; that takes remove_directory, and only once the
    // folder is empty.
    EXPECT_FALSE(file_delete("new"));
    EXPECT_EQ(get_last_error(), ERR_ACCESS_DENIED);
    EXPECT_TRUE(file_delete("new\\b.txt"));
    EXPECT_TRUE(remove_directory("NEW"));
}

TEST_F(FsTest, SearchPathLooksInProgramFolderCurrentFolderThenPath) {
    char buf[1024];
    char* file = nullptr;
    put("here/Tool.cfg", "");
    ASSERT_TRUE(set_current_directory("here"));
    // The name has no extension, so .cfg is added before looking. The result carries the stored
    // spelling, Tool.cfg.
    uint32_t n = search_path("tool", ".cfg", sizeof buf, buf, &file);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(buf), game(dir + "/here/Tool.cfg"));
    EXPECT_STREQ(file, "Tool.cfg");
    // An extension of its own wins over the one offered.
    EXPECT_EQ(search_path("tool.cfg", ".exe", sizeof buf, buf, nullptr), n);
    // The name's own extension counts even though it is wrong: .cfg is not tried in its place, so
    // nothing is found.
    EXPECT_EQ(search_path("tool.cfx", ".cfg", sizeof buf, buf, nullptr), 0u);
    EXPECT_EQ(get_last_error(), ERR_FILE_NOT_FOUND);

    // The program's folder comes first.
    std::string prog = program_path();
    // The bare file name of the running test program. It is not in the current folder, here, so
    // the match comes from the program's own folder.
    std::string leaf = prog.substr(prog.rfind('/') + 1);
    ASSERT_GT(search_path(leaf.c_str(), nullptr, sizeof buf, buf, nullptr), 0u);
    EXPECT_EQ(std::string(buf), game(prog));

    put("bin/helper.sh", "");
    // Copied into a string because the pointer from getenv may no longer be good once the variable
    // is changed.
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Qualified, since the C library has a putenv too. The missing folder comes first in the list
    // to show that the search passes over it.
    ASSERT_EQ(plat::putenv(("PATH=/nonexistent:" + dir + "/bin").c_str()), 0);
    n = search_path("HELPER.SH", nullptr, sizeof buf, buf, nullptr);
    // Put back before the result is checked, because a failed ASSERT leaves the test at once and
    // would keep the changed PATH for later tests.
    plat::putenv(("PATH=" + old).c_str());
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(buf), game(dir + "/bin/helper.sh"));
}
