// Data trees a test program builds once for all of its processes. CTest runs
// every test in a process of its own, so a tree a fixture built "once for the
// program" was in fact built once per test. shared() builds a named tree in
// the build's test scratch area the first time any process asks for it, under
// a file lock, in a temporary folder renamed into place, and hands every later
// caller the finished folder. The tree belongs to the test program's own file
// (its inode, size and time): a relinked program, whose builder may have
// changed, builds it anew and removes the old one.
//
// A shared tree is read-only, so that no test changes what the others read; a
// test that adds to it works on a private_copy().
#pragma once
#include "sys/tests/scratch_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace testtree {

namespace detail {

namespace stdfs = std::filesystem;

inline void set_writable(const stdfs::path& root, bool writable) {
    std::error_code ec;
    const stdfs::perms files = writable ? stdfs::perms::owner_read | stdfs::perms::owner_write | stdfs::perms::group_read |
                                              stdfs::perms::others_read
                                        : stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read;
    const stdfs::perms dirs = files | stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec;
    // Folders are opened before their contents are walked, and closed after.
    if (writable) stdfs::permissions(root, dirs, ec);
    for (auto it = stdfs::recursive_directory_iterator(root, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code pe;
        if (it->is_symlink(pe)) continue;
        stdfs::permissions(it->path(), it->is_directory(pe) ? dirs : files, pe);
    }
    if (!writable) stdfs::permissions(root, dirs, ec);
}

inline void remove_tree(const stdfs::path& p) {
    std::error_code ec;
    set_writable(p, true);
    stdfs::remove_all(p, ec);
}

// The test program's file, as "<name>-<inode>-<size>-<nanoseconds>".
inline std::string program_identity(std::string* name) {
    struct stat st {};
    std::error_code ec;
    const stdfs::path exe = stdfs::read_symlink("/proc/self/exe", ec);
    if (ec || stat(exe.c_str(), &st) != 0) return {};
    *name = exe.filename().string();
    return *name + "-" + std::to_string(st.st_ino) + "-" + std::to_string(st.st_size) + "-" +
           std::to_string(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

} // namespace detail

// The folder of the tree called name, built by build(folder, error) into an
// empty folder when no process of this test program has built it yet; empty,
// with the reason on stderr, when it cannot be had.
inline std::string shared(const std::string& name, const std::function<bool(const std::string&, std::string*)>& build) {
    namespace stdfs = std::filesystem;
    auto fail = [&name](const std::string& why) {
        std::fprintf(stderr, "shared test tree %s: %s\n", name.c_str(), why.c_str());
        return std::string();
    };
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    const stdfs::path root = (base && *base ? stdfs::path(base) : stdfs::temp_directory_path()) / "shared";
    std::error_code ec;
    stdfs::create_directories(root, ec);
    if (ec) return fail("cannot make " + root.string() + ": " + ec.message());
    std::string program;
    const std::string identity = detail::program_identity(&program);
    if (identity.empty()) return fail("the test program's file cannot be read");
    const std::string prefix = name + "." + program; // every tree of this name and program
    const stdfs::path done = root / (name + "." + identity);
    // A finished tree is only ever renamed into place.
    if (stdfs::is_directory(done, ec)) return done.string();

    const std::string lockPath = (root / (prefix + ".lock")).string();
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return fail("cannot open " + lockPath);
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }
    } unlock{lock};
    while (flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) return fail("cannot lock " + lockPath);
    if (stdfs::is_directory(done, ec)) return done.string(); // another process built it meanwhile

    // Holding the lock: what is left of a build that died, and the trees of
    // an earlier link of the program, go.
    for (const auto& d : stdfs::directory_iterator(root, ec)) {
        const std::string n = d.path().filename().string();
        if (n.rfind(prefix + "-", 0) == 0 || n.rfind(prefix + ".tmp", 0) == 0) detail::remove_tree(d.path());
    }
    std::string temp = (root / (prefix + ".tmpXXXXXX")).string();
    if (!mkdtemp(temp.data())) return fail("cannot make a folder in " + root.string());
    std::string error;
    if (!build(temp, &error)) {
        detail::remove_tree(temp);
        return fail(error.empty() ? "the builder failed" : error);
    }
    detail::set_writable(temp, false);
    if (std::rename(temp.c_str(), done.c_str()) != 0) {
        detail::remove_tree(temp);
        return fail("cannot rename the built tree to " + done.string());
    }
    return done.string();
}

// Copies a tree's files into the folder dir, over those of the same names,
// and leaves everything in dir writable.
inline bool copy_into(const std::string& tree, const std::string& dir) {
    namespace stdfs = std::filesystem;
    std::error_code ec;
    stdfs::copy(tree, dir, stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy %s to %s: %s\n", tree.c_str(), dir.c_str(), ec.message().c_str());
        return false;
    }
    detail::set_writable(dir, true);
    return true;
}

// A writable copy of a tree in a scratch folder of this process (removed when
// it ends); empty when it cannot be made.
inline std::string private_copy(const std::string& tree, const char* stem) {
    const std::string dir = testscratch::make(stem);
    return !dir.empty() && copy_into(tree, dir) ? dir : std::string();
}

} // namespace testtree
