// A test program's scratch folders. Each is made under HOCKEY_TEST_TMP (or the
// system's temporary folder) and removed when the program that made it ends,
// so repeated runs of the suite do not fill the disk. A child forked by a test
// leaves its parent's folders alone.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace testscratch {

struct Folders {
    pid_t owner = getpid();
    std::mutex lock;
    std::vector<std::string> paths;
    ~Folders() {
        if (getpid() != owner || std::getenv("HOCKEY_KEEP_TEST_TMP")) return;
        std::error_code ec;
        for (const std::string& p : paths) std::filesystem::remove_all(p, ec);
    }
};

inline Folders& folders() {
    static Folders f;
    return f;
}

// A fresh folder whose name starts with stem; empty when none can be made.
inline std::string make(const char* stem) {
    namespace stdfs = std::filesystem;
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    stdfs::path root = base && *base ? stdfs::path(base) : stdfs::temp_directory_path();
    std::error_code ec;
    stdfs::create_directories(root, ec);
    std::string templ = (root / (std::string(stem) + "XXXXXX")).string();
    if (!mkdtemp(templ.data())) return {};
    std::string dir = stdfs::canonical(templ, ec).string();
    if (ec) return {};
    Folders& f = folders();
    std::lock_guard<std::mutex> hold(f.lock);
    f.paths.push_back(dir);
    return dir;
}

}  // namespace testscratch
