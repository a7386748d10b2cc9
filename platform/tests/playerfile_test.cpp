/*
 * Exercises saving player files against a real temporary folder: replacement of an existing file,
 * saves from several threads, failed saves, and the renaming of damaged files. The fixture gives
 * each test its own folder, so counting the folder's entries reveals a leftover temporary file.
 * The pretended free disk space and the record of failed saves live outside the fixture, so a test
 * has to put both back in order before it ends.
 */
#include "platform/error/error.h"
#include "platform/fs/playerfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <atomic>

namespace playerfile_test {

using namespace plat;
namespace stdfs = std::filesystem;

namespace {

// Reads the bytes unchanged; a file that cannot be opened reads as no bytes, so a comparison with
// expected text then fails.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class PlayerFile : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        stdfs::path root = base && *base ? stdfs::path(base) : stdfs::temp_directory_path();
        stdfs::create_directories(root);
        std::string templ = (root / "pfXXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        // -1 lifts the pretended limit, so a test that stops early does not leave the next one
        // with a full disk.
        set_player_disk_free_for_tests(-1);
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
    // Counts direct entries without going into subfolders.
    size_t entries() const {
        return size_t(std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()));
    }
};

TEST_F(PlayerFile, SaveReplacesWholeAndKeepsThePermissions) {
    const std::string path = dir + "/USER.LOG";
    std::string why;
    ASSERT_TRUE(save_player_file_native(path, "first", 5, &why)) << why;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // a new file is the player's alone
    // 0640 differs from the 0600 of a new file, so finding it after the next save proves the mode
    // was carried over from the replaced file.
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(save_player_file(path.c_str(), "second!", 7, &why)) << why;
    EXPECT_EQ(slurp(path), "second!");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), 1u); // no temporary file left
    EXPECT_FALSE(player_file_save_failed());
}

// Saves of one file from several threads at once (two copies of the game
// sharing a folder) each succeed, and the file is one of them whole.
TEST_F(PlayerFile, SavesAtOnceEachLeaveAWholeFile) {
    const std::string path = dir + "/krvcards000.ncp";
    std::vector<std::string> bodies;
    // Lengths and letters both differ, 200000 of 'a', 200001 of 'b' and so on, so a mixture of two
    // saves can match none of the bodies.
    for (int t = 0; t < 4; ++t) bodies.push_back(std::string(200000 + t, char('a' + t)));
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::string why;
                if (!save_player_file_native(path, bodies[size_t(t)].data(), bodies[size_t(t)].size(), &why)) ++failed;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    const std::string got = slurp(path);
    bool whole = false;
    for (const std::string& b : bodies) whole |= got == b;
    EXPECT_TRUE(whole) << got.size();
    EXPECT_EQ(entries(), 1u);
}

// Each failure leaves the old file as it was, no temporary file, the cause
// and the last error; the failed file is remembered until it saves again.
TEST_F(PlayerFile, AFailedSaveKeepsTheOldFile) {
    const std::string path = dir + "/card.ncp";
    ASSERT_TRUE(save_player_file_native(path, "old", 3, nullptr));
    struct Case {
        const char* what;
        std::string target;
        // Bytes the disk pretends to have left; -1 means no pretended limit.
        int64_t free;
        uint32_t error;
        const char* why;
    };
    // With 2 bytes free the 12-byte save fails after it has begun, with 0 before anything fits.
    // The last two cases share an error code and differ in the text of the cause.
    const Case cases[] = {
        {"full disk part way", path, 2, ERR_DISK_FULL, "the disk is full"},
        {"full disk at once", path, 0, ERR_DISK_FULL, "the disk is full"},
        {"missing folder", dir + "/nosuch/card.ncp", -1, ERR_PATH_NOT_FOUND, "No such file or directory"},
        {"folder is a file", path + "/x", -1, ERR_PATH_NOT_FOUND, "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_player_disk_free_for_tests(c.free);
        std::string why;
        EXPECT_FALSE(save_player_file_native(c.target, "new contents", 12, &why));
        EXPECT_EQ(get_last_error(), c.error);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(slurp(path), "old");
        EXPECT_EQ(entries(), 1u);
        EXPECT_TRUE(player_file_save_failed());
        set_player_disk_free_for_tests(-1);
    }
    // A file stays failed until its own save succeeds.
    ASSERT_TRUE(save_player_file_native(path, "new", 3, nullptr));
    // The failed saves to nosuch/card.ncp and card.ncp/x are still outstanding; saving card.ncp
    // settled its own failure alone.
    EXPECT_TRUE(player_file_save_failed());
    stdfs::create_directory(dir + "/nosuch");
    ASSERT_TRUE(save_player_file_native(dir + "/nosuch/card.ncp", "x", 1, nullptr));
    // card.ncp has to turn from a file into a folder before card.ncp/x can be saved.
    stdfs::remove(path);
    stdfs::create_directory(path);
    ASSERT_TRUE(save_player_file_native(path + "/x", "x", 1, nullptr));
    EXPECT_FALSE(player_file_save_failed());
}

TEST_F(PlayerFile, DamagedFilesAreKeptAsideUnderFreeNames) {
    const std::string path = dir + "/USER.LOG";
    // The same file is damaged three times while the earlier copies stay, so the suffix moves on
    // from .bad to .bad2 and .bad3; there is no .bad1.
    for (const char* expect : {".bad", ".bad2", ".bad3"}) {
        std::ofstream(path) << "damaged " << expect;
        EXPECT_EQ(keep_damaged_file_native(path), path + expect);
        EXPECT_FALSE(stdfs::exists(path));
        EXPECT_EQ(slurp(path + expect), std::string("damaged ") + expect);
    }
    EXPECT_EQ(keep_damaged_file_native(dir + "/missing"), "");
}

} // namespace

} // namespace playerfile_test
