// Shared by the file and archive tests: a temporary game folder, files in
// it, and a recorder in the abort hook.
#pragma once
#include "platform/fs/fs.h"
#include "sys/abort/abort.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace filetest {

namespace stdfs = std::filesystem;

inline std::mutex g_abortmu;
inline std::vector<std::string> g_aborts;

inline int record_abort(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> g(g_abortmu);
    g_aborts.push_back(text);
    return 0;
}

inline std::vector<std::string> aborts() {
    std::lock_guard<std::mutex> g(g_abortmu);
    return g_aborts;
}

class GameDirTest : public ::testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        stdfs::path root = base && *base ? stdfs::path(base) : stdfs::temp_directory_path();
        stdfs::create_directories(root);
        std::string templ = (root / "fileXXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = stdfs::canonical(templ).string();
        ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
        {
            std::lock_guard<std::mutex> g(g_abortmu);
            g_aborts.clear();
        }
        SYS_aborthook = record_abort;
    }
    void TearDown() override {
        SYS_aborthook = SYS_abort;
        plat::set_game_dir(nullptr);
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
    std::string path(const std::string& rel) const { return (stdfs::path(dir) / rel).string(); }
    void put(const std::string& rel, const std::vector<uint8_t>& bytes) {
        stdfs::path p = stdfs::path(dir) / rel;
        stdfs::create_directories(p.parent_path());
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void put(const std::string& rel, size_t size) {
        std::vector<uint8_t> b(size);
        for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + 1);
        put(rel, b);
    }
    uintmax_t disk_size(const std::string& rel) const { return stdfs::file_size(stdfs::path(dir) / rel); }
};

// The file system with its device threads, started for one test and
// stopped after it, so that no device thread outlives the test.
class FileSysTest : public GameDirTest {
  protected:
    void SetUp() override {
        GameDirTest::SetUp();
        ASSERT_EQ(FILESYS_init(0, 0, 0), 1);
    }
    void TearDown() override {
        FILESYS_shutdown();
        GameDirTest::TearDown();
    }
};

// Heap 0 made afresh for one test (whatever an earlier test left) and given
// back after it.
inline void pool_begin(int size) {
    MEM_exit();
    ASSERT_GT(MEM_init(size), 0);
}
inline void pool_end() {
    MEM_exit();
}

} // namespace filetest
