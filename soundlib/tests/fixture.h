// Shared by the sound library's tests: the memory pool, scratch files as
// streams, and reading a written file back.
#pragma once
#include <gtest/gtest.h>
#include "sys/tests/scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <string>
#include <vector>

#include "sys/fstream/fstream.h"
#include "sys/tests/test_pool.h"
#include "sys/mem/mem.h"

namespace soundtest {

using Bytes = std::vector<uint8_t>;

inline void initmem() {
    TEST_MemPool(); // once for the process; later calls do nothing
}

// A fresh path in the test scratch folder.
inline std::string scratch(const std::string& name) {
    // One folder per process (CTest runs the tests side by side), removed
    // when the program ends.
    static const std::string root = testscratch::make("soundlib-");
    return (std::filesystem::path(root) / name).string();
}

inline void putfile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline Bytes getfile(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back((uint8_t)c);
    std::fclose(f);
    return out;
}

// A read stream over the bytes (through a scratch file); close it with
// FSTREAM_close.
inline FSTREAM* openbytes(const Bytes& bytes, const std::string& name = "stream.bin") {
    std::string path = scratch(name);
    putfile(path, bytes);
    return FSTREAM_openread(path.c_str());
}

// Runs the writer on a fresh write stream and returns what it wrote.
template <class F>
Bytes written(F writer, const std::string& name = "out.bin") {
    std::string path = scratch(name);
    FSTREAM* s = FSTREAM_openwrite(path.c_str());
    EXPECT_NE(s, nullptr);
    if (!s) return {};
    writer(s);
    FSTREAM_close(s);
    return getfile(path);
}

class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override { initmem(); }
};

} // namespace soundtest
