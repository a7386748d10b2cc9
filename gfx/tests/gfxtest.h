// Shared by the graphics tests: the memory pool, a recorder in the abort hook
// and a folder for files.
#pragma once
#include "sys/abort/abort.h"
#include "sys/tests/scratch_dir.h"
#include "sys/tests/test_pool.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace gfxtest {

inline std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
}

inline int recorder(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    messages().push_back(text);
    return 0;
}

// Gives every test the pool and a recording abort hook.
class Fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        saved_ = SYS_aborthook;
        SYS_aborthook = recorder;
        messages().clear();
    }
    void TearDown() override { SYS_aborthook = saved_; }

    static std::string tmpdir(const char* sub) {
        // One folder per process (CTest runs the test programs side by side),
        // removed when the program ends.
        static const std::string root = testscratch::make("gfx-");
        std::filesystem::path p = std::filesystem::path(root) / sub;
        std::filesystem::create_directories(p);
        return p.string();
    }

  private:
    SYS_ABORTHOOK saved_ = nullptr;
};

} // namespace gfxtest
