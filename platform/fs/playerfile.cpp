#include "platform/fs/playerfile.h"

#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace plat {

namespace {

// Below this many bytes left over after a save the disk counts as full: the
// folder's own entries and the file system's bookkeeping need some room.
constexpr uint64_t kSpareBytes = 4096;

std::mutex g_lock;
std::set<std::string> g_failed; // native paths whose last save failed

// The test limit on the bytes the disk still holds; negative: none.
std::atomic<int64_t> g_free_for_tests{-2}; // -2: not read from the environment yet

int64_t free_for_tests() {
    int64_t v = g_free_for_tests.load();
    if (v != -2) return v;
    const char* text = std::getenv("HOCKEY_TEST_DISK_FREE");
    v = -1;
    if (text && *text) {
        char* end = nullptr;
        long long n = std::strtoll(text, &end, 10);
        if (end && !*end && n >= 0) v = n;
    }
    int64_t expected = -2;
    g_free_for_tests.compare_exchange_strong(expected, v);
    return g_free_for_tests.load();
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The bytes the folder's file system still gives this process.
bool free_bytes(const std::string& dir, uint64_t* out) {
    int64_t limit = free_for_tests();
    if (limit >= 0) {
        *out = uint64_t(limit);
        return true;
    }
    struct statvfs vs;
    if (statvfs(dir.c_str(), &vs) != 0) return false;
    *out = uint64_t(vs.f_bavail) * (vs.f_frsize ? vs.f_frsize : vs.f_bsize);
    return true;
}

// Writes every byte; under the test limit the write stops where the disk
// would be full, as a real full disk stops it.
bool write_all(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    const int64_t limit = free_for_tests();
    while (done < size) {
        size_t want = size - done;
        if (limit >= 0 && done + want > uint64_t(limit)) {
            if (done >= uint64_t(limit)) {
                errno = ENOSPC;
                return false;
            }
            want = size_t(uint64_t(limit) - done);
        }
        ssize_t n = ::write(fd, data + done, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

void remember(const std::string& path, bool failed) {
    std::lock_guard<std::mutex> g(g_lock);
    if (failed)
        g_failed.insert(path);
    else
        g_failed.erase(path);
}

bool fail(const std::string& path, int e, std::string* why) {
    set_last_error(e == ENOSPC || e == EDQUOT ? ERR_DISK_FULL : error_from_errno(e));
    if (why) *why = e == ENOSPC || e == EDQUOT ? "the disk is full" : std::strerror(e);
    remember(path, true);
    return false;
}

} // namespace

bool save_player_file_native(const std::string& path, const void* data, size_t size, std::string* why) {
    if (path.empty() || (!data && size)) {
        set_last_error(ERR_INVALID_PARAMETER);
        if (why) *why = "no file named";
        return false;
    }
    const std::string dir = folder_of(path);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fail(path, ::stat(dir.c_str(), &st) != 0 ? errno : ENOTDIR, why);
        set_last_error(ERR_PATH_NOT_FOUND);
        return false;
    }
    // A save that cannot fit is refused before anything is written.
    uint64_t avail = 0;
    if (free_bytes(dir, &avail) && avail < uint64_t(size) + kSpareBytes && free_for_tests() < 0)
        return fail(path, ENOSPC, why);
    // The new file keeps the old one's permissions; a new one is the player's alone.
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0600;
    // A name of its own, made fresh: two saves of one file at once (two
    // copies of the game sharing a folder) never write into each other's.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(path, errno, why);
    ::fchmod(fd, mode);
    bool ok = write_all(fd, static_cast<const uint8_t*>(data), size) && ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(path, e, why);
    }
    // The rename is on disk once its folder is.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    remember(path, false);
    set_last_error(ERR_SUCCESS);
    return true;
}

bool save_player_file(const char* name, const void* data, size_t size, std::string* why) {
    std::string path;
    if (!name || !native_path(name, &path)) {
        if (why) *why = "no such path";
        return false;
    }
    return save_player_file_native(path, data, size, why);
}

std::string keep_damaged_file_native(const std::string& path) {
    for (int n = 1; n <= 99; ++n) {
        std::string aside = path + ".bad" + (n > 1 ? std::to_string(n) : std::string());
        struct stat st;
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), aside.c_str()) == 0) {
            set_last_error(ERR_SUCCESS);
            return aside;
        }
        set_last_error_from_errno();
        return {};
    }
    set_last_error(ERR_ALREADY_EXISTS);
    return {};
}

std::string keep_damaged_file(const char* name) {
    std::string path;
    if (!name || !native_path(name, &path)) return {};
    return keep_damaged_file_native(path);
}

std::string player_file_native_name(const char* name) {
    std::string path;
    if (name && native_path(name, &path)) return path;
    return name ? name : "";
}

void report_player_file_failure(const char* who, const std::string& path, const std::string& why) {
    std::string text = std::string(who ? who : "save") + " - cannot save " + path + ": " + why +
                       "\nThe file keeps what it held before.\n";
    message_box("KREVONA", text.c_str());
}

bool player_file_save_failed() {
    std::lock_guard<std::mutex> g(g_lock);
    return !g_failed.empty();
}

void set_player_disk_free_for_tests(int64_t bytes) {
    g_free_for_tests.store(bytes < 0 ? -1 : bytes);
}

} // namespace plat
