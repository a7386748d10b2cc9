// Shared by the shell's tests: a scratch game folder and a settings store of
// its own, both forgotten afterwards.
#pragma once
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include "sys/tests/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace shelltest {

namespace stdfs = std::filesystem;

inline std::string scratch(const char* stem) { return testscratch::make(stem); }

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void spit(const std::string& path, const std::string& bytes) {
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// A test that runs the program from the generated game folder (skipped
// without one), in a scratch folder of its own removed afterwards.
class ProgramRunTest : public ::testing::Test {
  protected:
    explicit ProgramRunTest(const char* stem) : stem_(stem) {}
    std::string dir;
    void SetUp() override {
        if (!std::getenv("HOCKEY_GAME_DIR")) GTEST_SKIP() << "HOCKEY_GAME_DIR is not set";
        dir = scratch(stem_);
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) stdfs::remove_all(dir, ec);
    }

  private:
    const char* stem_;
};

class ShellTest : public ::testing::Test {
  protected:
    std::string dir, store;
    void SetUp() override {
        dir = scratch("shell");
        ASSERT_FALSE(dir.empty());
        store = dir + "/config/registry.reg";
        plat::reg_set_store_path(store.c_str());
        ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
    }
    void TearDown() override {
        plat::reg_set_store_path(nullptr);
        plat::set_game_dir(nullptr);
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
};

} // namespace shelltest
