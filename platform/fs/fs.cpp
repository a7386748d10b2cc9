/*
 * Carries out Windows-style file, folder, path, volume and search calls on a POSIX system, taking
 * names with backslashes, drive letters and any letter case. A name goes through parse, which
 * works on its text alone, then translate, which walks the disk to find the real spelling, and the
 * native path then goes to the system call. Relative names start from the current folder in g_cwd,
 * which is filled on first use and read as a copy under its lock. Results come back as return
 * values plus the thread's last error, which most calls also set to ERR_SUCCESS. Open files and
 * searches are heap objects that live until their close call, while mapped views are listed in
 * g_views so that a file is not shortened under one.
 */
#include "platform/fs/fs.h"

#include "platform/env/env.h"
#include "platform/error/error.h"
#include "platform/process/process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace plat {

// ---- current directory --------------------------------------------------------

static std::mutex g_cwd_lock;
// Empty until game_dir first needs it. Both setters store a realpath result, which is why parse
// may treat its components as real names. Read and written under g_cwd_lock.
static std::string g_cwd; // native, absolute, no trailing slash except for "/"

// Follows links through realpath, so *out is absolute and free of "." and "..". On failure *out is
// untouched and errno tells why; set_current_directory reads that errno.
static bool real_dir(const char* native, std::string* out) {
    struct stat st;
    if (stat(native, &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    // With a null buffer realpath allocates the result, so it has to be freed here.
    char* r = realpath(native, nullptr);
    if (!r) return false;
    *out = r;
    std::free(r);
    return true;
}

// Returns a copy, so a caller keeps a steady base even if another thread changes the folder
// meanwhile. The root stands in when the program's folder can't be resolved.
std::string game_dir() {
    std::lock_guard<std::mutex> g(g_cwd_lock);
    if (g_cwd.empty() && !real_dir(program_dir(), &g_cwd)) g_cwd = "/";
    return g_cwd;
}

// Null picks the program's own folder. The path is resolved before the lock is taken, and a
// failure leaves the current folder as it was.
bool set_game_dir(const char* native_dir) {
    std::string d;
    if (!real_dir(native_dir ? native_dir : program_dir(), &d)) {
        set_last_error(ERR_PATH_NOT_FOUND);
        return false;
    }
    std::lock_guard<std::mutex> g(g_cwd_lock);
    g_cwd = d;
    set_last_error(ERR_SUCCESS);
    return true;
}

// ---- parsing ------------------------------------------------------------------

static bool is_sep(char c) {
    return c == '\\' || c == '/';
}

// Appends to comps without clearing it. Runs of slashes give no empty names, so "/a//b/" adds "a"
// and "b"; "." and ".." are kept as ordinary names.
static void split_native(const std::string& p, std::vector<std::string>* comps) {
    size_t i = 0;
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') ++i;
        size_t j = i;
        while (j < p.size() && p[j] != '/') ++j;
        if (j > i) comps->push_back(p.substr(i, j - i));
        i = j;
    }
}

enum class PathKind { plain, device, network, empty };

// For kinds other than plain, just the kind is filled in. For plain names fixed never exceeds
// comps.size().
struct Parsed {
    PathKind kind = PathKind::plain;
    char drive = 'C'; // as written, or 'C' when none was
    bool trailing = false;
    std::vector<std::string> comps;
    size_t fixed = 0; // leading components taken from the base folder (already real names)
};

// Drive, root and components of a game path; "." and ".." are resolved here,
// lexically, as the old full-path call did.
static Parsed parse(const char* name, const std::string& base) {
    Parsed r;
    if (!name || !*name) {
        r.kind = PathKind::empty;
        return r;
    }
    const char* p = name;
    // The name isn't empty here, so p[1] is at worst the terminator. "\\.\x" counts as a device
    // and "\\host\share" as a network name; neither is split into components.
    if (is_sep(p[0]) && is_sep(p[1])) {
        r.kind =
            ((p[2] == '.' || p[2] == '?') && (is_sep(p[3]) || !p[3])) ? PathKind::device : PathKind::network;
        return r;
    }
    bool absolute = false;
    // Setting bit 0x20 folds an ASCII capital to its small letter, so one range test covers both
    // cases.
    if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') {
        r.drive = p[0];
        p += 2;
        // "X:name" is relative to the current folder of that drive; only C: has one.
        absolute = is_sep(*p) || (r.drive | 0x20) != 'c';
    } else {
        absolute = is_sep(*p);
    }
    if (!absolute) {
        split_native(base, &r.comps);
        // With base "/games/h" and name "data\x" the components are games, h, data, x and fixed is
        // 2, so translate looks up just the last two.
        r.fixed = r.comps.size();
    }
    size_t len = std::strlen(p);
    r.trailing = len > 0 && is_sep(p[len - 1]);
    while (*p) {
        while (is_sep(*p)) ++p;
        const char* s = p;
        while (*p && !is_sep(*p)) ++p;
        std::string c(s, p);
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            // At the root ".." has nothing to remove and is dropped.
            if (!r.comps.empty()) r.comps.pop_back();
            // A ".." may climb into the base: from "/games/h", "..\x" leaves games, x. Fixed falls
            // from 2 to 1, so that x is still looked up on disk.
            r.fixed = std::min(r.fixed, r.comps.size());
            continue;
        }
        r.comps.push_back(std::move(c));
    }
    return r;
}

// The name in folder dir that equals c without regard to case, the smallest
// in byte order when there are several.
static bool find_nocase(const std::string& dir, const std::string& c, std::string* out) {
    // translate keeps the root as an empty path, hence the "/" here.
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, c.c_str()) != 0) continue;
        // readdir promises no order, so taking the smallest name gives the same answer on each run
        // while the folder is unchanged. *out is compared only once it holds a match.
        if (!found || std::strcmp(e->d_name, out->c_str()) < 0) *out = e->d_name;
        found = true;
    }
    closedir(d);
    return found;
}

// HOCKEY_USER_DIR, when set, stands for the game folder's "user" folder, so
// that profiles, saves and screenshots can live apart from the game's data (a
// test run keeps its own; a shared game folder is left as it was).
static void redirect_user_folder(Parsed* r) {
    const char* dir = std::getenv("HOCKEY_USER_DIR");
    // A relative value is ignored, as if the variable were unset.
    if (!dir || dir[0] != '/') return;
    std::vector<std::string> game;
    split_native(game_dir(), &game);
    // The path must go at least one name below the game folder. This size test also has to come
    // before std::equal, which reads game.size() names from r->comps.
    if (r->comps.size() <= game.size() || strcasecmp(r->comps[game.size()].c_str(), "user") != 0) return;
    if (!std::equal(game.begin(), game.end(), r->comps.begin())) return;
    mkdir(dir, 0755); // made when first reached, as the game folder's is by the data builder
    std::vector<std::string> comps;
    split_native(dir, &comps);
    const size_t fixed = comps.size();
    // Swaps the game folder and "user" for the new folder and keeps the rest. With game folder
    // /games/h and the variable at /var/me, /games/h/User/a.sav becomes /var/me/a.sav with fixed
    // 2.
    comps.insert(comps.end(), r->comps.begin() + game.size() + 1, r->comps.end());
    r->comps = std::move(comps);
    r->fixed = fixed;
}

// Game path to native path. *dir_missing is set when a folder on the way does
// not exist (so a failed open says "path" rather than "file").
static bool translate(const char* name, const std::string& base, std::string* out, bool* dir_missing) {
    // A true result means the name could be turned into a path, not that something exists there.
    // The last error is set here only on failure; after success the caller sets it.
    if (dir_missing) *dir_missing = false;
    Parsed r = parse(name, base);
    switch (r.kind) {
    case PathKind::empty:
        set_last_error(ERR_PATH_NOT_FOUND);
        return false;
    case PathKind::device:
        set_last_error(ERR_FILE_NOT_FOUND);
        return false;
    case PathKind::network:
        set_last_error(ERR_PATH_NOT_FOUND);
        return false;
    case PathKind::plain:
        break;
    }
    // The whole native tree is shown as drive C, so a name on another drive has nowhere to go.
    if ((r.drive | 0x20) != 'c') {
        set_last_error(ERR_PATH_NOT_FOUND);
        return false;
    }
    redirect_user_folder(&r);
    std::string path;
    bool missing = false;
    for (size_t i = 0; i < r.comps.size(); ++i) {
        const std::string& c = r.comps[i];
        std::string next = path + "/" + c;
        // Base components are taken as they are. Once a folder is missing nothing below it can
        // exist, so the remaining names are appended as written without asking the disk.
        if (i >= r.fixed && !missing) {
            struct stat st;
            std::string real;
            // An exact match wins over case variants and saves reading the folder. lstat lets a
            // link count as present even when its target is gone.
            if (lstat(next.c_str(), &st) != 0) {
                // A missing last name is not a missing folder: for "data\new.txt" with data
                // present, the path ends in new.txt as written and missing stays false, which is
                // what creating a file needs.
                if (find_nocase(path, c, &real))
                    next = path + "/" + real;
                else if (i + 1 < r.comps.size())
                    missing = true;
            }
        }
        path = std::move(next);
    }
    *out = path.empty() ? "/" : path;
    if (dir_missing) *dir_missing = missing;
    return true;
}

// Also succeeds for a path where nothing exists yet.
bool native_path(const char* name, std::string* out) {
    if (!translate(name, game_dir(), out, nullptr)) return false;
    set_last_error(ERR_SUCCESS);
    return true;
}

// True the first time a kind and file come together, false on repeats. Names are compared after
// translation, so two spellings of one existing file count as one. The name must not be null,
// since it is copied as it stands when translation fails. The lists last as long as the process,
// and the last error is overwritten.
bool first_report(const char* kind, const char* name, std::string* native) {
    static std::mutex lock;
    static std::map<std::string, std::vector<std::string>> reported;
    if (!native_path(name, native)) *native = name;
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string>& seen = reported[kind];
    if (std::find(seen.begin(), seen.end(), *native) != seen.end()) return false;
    seen.push_back(*native);
    return true;
}

// errno of a failed call on a translated name, in the old codes.
static void set_name_error(int e, bool dir_missing) {
    // ENOENT alone can't tell a missing file from a missing folder, so the flag from translate
    // decides. Other errno values go through the common table.
    if (e == ENOENT && dir_missing)
        set_last_error(ERR_PATH_NOT_FOUND);
    else
        set_last_error(error_from_errno(e));
}

// The old convention for strings handed back in caller buffers.
static uint32_t give_string(const std::string& s, uint32_t size, char* buffer) {
    // A string that fits returns its length; otherwise the buffer is untouched and the size
    // needed, terminator included, comes back. "C:\" with size 4 returns 3, and with size 3
    // returns 4. give_path relies on the two results being different.
    if (s.size() + 1 > size || !buffer) return uint32_t(s.size() + 1);
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return uint32_t(s.size());
}

// Expects an absolute native path: "/games/h" becomes "C:\games\h", and the root becomes "C:\".
static std::string native_to_game(const std::string& native) {
    std::string s = "C:";
    if (native.empty() || native == "/") return s + "\\";
    for (char c : native) s += c == '/' ? '\\' : c;
    return s;
}

// ---- open files -------------------------------------------------------------

struct FileObj {
    int fd;
    // The access asked for at open. Reading, writing, mapping and setting the end test it
    // themselves and answer ERR_ACCESS_DENIED.
    uint32_t access;
};

static bool check(File f) {
    if (!f || f->fd < 0) {
        set_last_error(ERR_INVALID_HANDLE);
        return false;
    }
    return true;
}

File file_open(const char* name, uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags) {
    (void)share; // sharing is not enforced: the game never relies on a refusal
    std::string path;
    bool dir_missing = false;
    if (!translate(name, game_dir(), &path, &dir_missing)) return nullptr;
    int oflags = O_CLOEXEC;
    // With neither bit set the file is still opened for reading, since POSIX has no mode without
    // access, but file_read refuses because f->access lacks the read bit.
    switch (access & (FILE_ACCESS_READ | FILE_ACCESS_WRITE)) {
    case FILE_ACCESS_WRITE:
        oflags |= O_WRONLY;
        break;
    case FILE_ACCESS_READ | FILE_ACCESS_WRITE:
        oflags |= O_RDWR;
        break;
    default:
        oflags |= O_RDONLY;
        break;
    }
    switch (disposition) {
    case FILE_CREATE_NEW:
        // O_EXCL makes the test and the creation one step, so two callers can't both create the
        // same file.
        oflags |= O_CREAT | O_EXCL;
        break;
    case FILE_CREATE_ALWAYS:
        oflags |= O_CREAT | O_TRUNC;
        break;
    case FILE_OPEN_EXISTING:
        break;
    case FILE_OPEN_ALWAYS:
        oflags |= O_CREAT;
        break;
    case FILE_TRUNCATE_EXISTING:
        // Emptying a file is a change to it, so a request without write access is turned down
        // before the open.
        if (!(access & FILE_ACCESS_WRITE)) {
            set_last_error(ERR_INVALID_PARAMETER);
            return nullptr;
        }
        oflags |= O_TRUNC;
        break;
    default:
        set_last_error(ERR_INVALID_PARAMETER);
        return nullptr;
    }
    if (flags & FILE_FLAG_WRITE_THROUGH) oflags |= O_DSYNC;
    // Folders, pipes and sockets are not files: a pipe would make the open
    // (and every read) wait for a writer. Opened without waiting, in case one
    // appears between the look and the open.
    auto not_a_file = [](const struct stat& st) {
        return S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    };
    struct stat st;
    // Noted before the open, because open with O_CREAT doesn't tell whether it made the file.
    bool existed = stat(path.c_str(), &st) == 0;
    if (existed && not_a_file(st)) {
        set_last_error(ERR_ACCESS_DENIED);
        return nullptr;
    }
    int fd;
    // The mode 0666 is cut down by the process's umask. A signal may interrupt the open, in which
    // case it is tried again.
    do fd = open(path.c_str(), oflags | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        set_name_error(errno, dir_missing);
        return nullptr;
    }
    // Looks at what was really opened, since the name may have changed hands after the first look.
    // The last term clears O_NONBLOCK, which was wanted just for the open, and runs only once the
    // descriptor has passed as a file.
    if (fstat(fd, &st) != 0 || not_a_file(st) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        set_last_error(ERR_ACCESS_DENIED);
        return nullptr;
    }
    // Only a hint for read-ahead, so its result is ignored.
    if (flags & FILE_FLAG_SEQUENTIAL) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    File f = new FileObj{fd, access};
    // For these two dispositions ERR_ALREADY_EXISTS accompanies a valid handle. It tells the
    // caller that the file was there before and is not a failure.
    bool reports_existing = disposition == FILE_CREATE_ALWAYS || disposition == FILE_OPEN_ALWAYS;
    set_last_error(existed && reports_existing ? ERR_ALREADY_EXISTS : ERR_SUCCESS);
    return f;
}

// The handle is deleted even when close reports an error, so it must not be used again after
// either result. Views made by file_map outlast it, as a mapping doesn't need its descriptor.
bool file_close(File f) {
    if (!check(f)) return false;
    int r = close(f->fd);
    f->fd = -1;
    delete f;
    // The descriptor is gone either way (Linux never keeps it after EINTR).
    if (r != 0 && errno != EINTR) {
        set_last_error_from_errno();
        return false;
    }
    set_last_error(ERR_SUCCESS);
    return true;
}

// Keeps reading until length bytes have arrived or the file ends. With 100 bytes left and 256
// asked for, the first read gives 100, the next gives 0, and the call returns true with *done at
// 100. After an error *done holds what was read before it.
bool file_read(File f, void* buffer, uint32_t length, uint32_t* done) {
    if (done) *done = 0;
    if (!check(f)) return false;
    if (!(f->access & FILE_ACCESS_READ)) {
        set_last_error(ERR_ACCESS_DENIED);
        return false;
    }
    uint32_t total = 0;
    while (total < length) {
        ssize_t n = read(f->fd, static_cast<char*>(buffer) + total, length - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            set_last_error_from_errno();
            if (done) *done = total;
            return false;
        }
        if (n == 0) break;
        total += uint32_t(n);
    }
    if (done) *done = total;
    set_last_error(ERR_SUCCESS);
    return true;
}

// Goes on after a short write until all bytes are written. On failure the bytes counted in *done
// are already in the file and the position has moved past them.
bool file_write(File f, const void* buffer, uint32_t length, uint32_t* done) {
    if (done) *done = 0;
    if (!check(f)) return false;
    if (!(f->access & FILE_ACCESS_WRITE)) {
        set_last_error(ERR_ACCESS_DENIED);
        return false;
    }
    uint32_t total = 0;
    while (total < length) {
        ssize_t n = write(f->fd, static_cast<const char*>(buffer) + total, length - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 leaves errno alone, so a disk-full value is put there to keep
            // an old one from being reported. Leaving the loop also prevents retrying forever.
            if (n == 0) errno = ENOSPC;
            set_last_error_from_errno();
            if (done) *done = total;
            return false;
        }
        total += uint32_t(n);
    }
    if (done) *done = total;
    set_last_error(ERR_SUCCESS);
    return true;
}

// Works out the target as a 64-bit position from the start and checks it before moving, so a
// refused distance leaves the position where it was.
uint32_t file_seek(File f, int32_t distance, int method) {
    if (!check(f)) return FILE_BAD_POSITION;
    int64_t base;
    if (method == FILE_FROM_BEGIN) {
        base = 0;
    } else if (method == FILE_FROM_CURRENT) {
        base = lseek(f->fd, 0, SEEK_CUR);
    } else if (method == FILE_FROM_END) {
        struct stat st;
        // The end is taken from the file's size, which doesn't disturb the position.
        base = fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : -1;
    } else {
        set_last_error(ERR_INVALID_PARAMETER);
        return FILE_BAD_POSITION;
    }
    if (base < 0) {
        set_last_error_from_errno();
        return FILE_BAD_POSITION;
    }
    int64_t pos = base + distance;
    // At position 100 a distance of -150 gives -50 and is refused here. A target past the end is
    // allowed and doesn't change the file's size.
    if (pos < 0) {
        set_last_error(ERR_NEGATIVE_SEEK);
        return FILE_BAD_POSITION;
    }
    // Keeps each returned position below the error value, so the two can't be confused.
    if (pos >= int64_t(FILE_BAD_POSITION)) {
        set_last_error(ERR_INVALID_PARAMETER);
        return FILE_BAD_POSITION;
    }
    if (lseek(f->fd, pos, SEEK_SET) < 0) {
        set_last_error_from_errno();
        return FILE_BAD_POSITION;
    }
    set_last_error(ERR_SUCCESS);
    return uint32_t(pos);
}

// Views alive in the process, by address, with the file they show.
static std::mutex g_views_lock;
// Device and inode still identify the file after a rename or after its handle is closed. file_map
// adds an entry and file_unmap removes it.
static std::map<void*, std::pair<dev_t, ino_t>> g_views;

// A file mapped twice has two entries, so it counts as mapped until both views are gone.
static bool is_mapped(dev_t dev, ino_t ino) {
    std::lock_guard<std::mutex> g(g_views_lock);
    for (auto& v : g_views)
        if (v.second.first == dev && v.second.second == ino) return true;
    return false;
}

// Makes the current position the end of the file. In a 1000-byte file, position 400 cuts it and is
// refused while a view exists; position 2000 lengthens it with zero bytes, view or not.
bool file_set_end(File f) {
    if (!check(f)) return false;
    if (!(f->access & FILE_ACCESS_WRITE)) {
        set_last_error(ERR_ACCESS_DENIED);
        return false;
    }
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    struct stat st;
    if (pos < 0 || fstat(f->fd, &st) != 0) {
        set_last_error_from_errno();
        return false;
    }
    // Cutting pages from under a view would fault its readers.
    if (pos < st.st_size && is_mapped(st.st_dev, st.st_ino)) {
        set_last_error(ERR_ACCESS_DENIED);
        return false;
    }
    if (ftruncate(f->fd, pos) != 0) {
        set_last_error_from_errno();
        return false;
    }
    set_last_error(ERR_SUCCESS);
    return true;
}

// Returns the low 32 bits and puts the rest in *high when given. A file of 5368709120 bytes gives
// 1 in *high and returns 1073741824. The last error tells a large file's low half from a failure.
uint32_t file_size(File f, uint32_t* high) {
    if (!check(f)) return FILE_BAD_POSITION;
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        set_last_error_from_errno();
        return FILE_BAD_POSITION;
    }
    uint64_t s = uint64_t(st.st_size);
    if (high) *high = uint32_t(s >> 32);
    set_last_error(ERR_SUCCESS);
    return uint32_t(s);
}

bool file_map(File f, bool writable, FileView* out) {
    if (!check(f)) return false;
    // Read access is needed even for a writable view, because the pages are mapped for reading in
    // both cases.
    if (!out || !(f->access & FILE_ACCESS_READ) || (writable && !(f->access & FILE_ACCESS_WRITE))) {
        set_last_error(out ? ERR_ACCESS_DENIED : ERR_INVALID_PARAMETER);
        return false;
    }
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        set_last_error_from_errno();
        return false;
    }
    // mmap refuses a length of zero, so an empty file has no view.
    if (st.st_size <= 0) {
        set_last_error(ERR_INVALID_PARAMETER);
        return false;
    }
    size_t size = size_t(st.st_size);
    // Covers the whole file at its present size. MAP_SHARED sends writes through a writable view
    // to the file itself.
    void* p = mmap(nullptr, size, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, f->fd, 0);
    if (p == MAP_FAILED) {
        set_last_error_from_errno();
        return false;
    }
    {
        std::lock_guard<std::mutex> g(g_views_lock);
        g_views[p] = {st.st_dev, st.st_ino};
    }
    out->data = p;
    out->size = size;
    set_last_error(ERR_SUCCESS);
    return true;
}

bool file_unmap(FileView* view) {
    if (!view || !view->data) {
        set_last_error(ERR_INVALID_PARAMETER);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(g_views_lock);
        auto it = g_views.find(view->data);
        // An address that file_map didn't record is refused before it can reach munmap.
        if (it == g_views.end()) {
            set_last_error(ERR_INVALID_PARAMETER);
            return false;
        }
        // Removed before munmap on purpose: once unmapped, the address could be given to another
        // thread's file_map, and a later erase would drop that thread's entry.
        g_views.erase(it);
    }
    munmap(view->data, view->size);
    // Clearing the view makes a second file_unmap on it fail with ERR_INVALID_PARAMETER.
    view->data = nullptr;
    view->size = 0;
    set_last_error(ERR_SUCCESS);
    return true;
}

// ---- names on disk ----------------------------------------------------------

bool file_delete(const char* name) {
    std::string path;
    bool dir_missing;
    if (!translate(name, game_dir(), &path, &dir_missing)) return false;
    struct stat st;
    // Folders get one fixed answer here, whatever errno unlink would give. lstat doesn't follow
    // links, so a link to a folder is removed as a link.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        set_last_error(ERR_ACCESS_DENIED);
        return false;
    }
    if (unlink(path.c_str()) != 0) {
        set_name_error(errno, dir_missing);
        return false;
    }
    set_last_error(ERR_SUCCESS);
    return true;
}

bool file_move(const char* from, const char* to) {
    std::string a, b;
    bool missing_a, missing_b;
    // Read once, so both names are resolved from the same folder even if another thread changes it
    // in between.
    std::string base = game_dir();
    if (!translate(from, base, &a, &missing_a) || !translate(to, base, &b, &missing_b)) return false;
    struct stat st;
    // Checked first, so a missing source is reported ahead of a target that already exists.
    if (lstat(a.c_str(), &st) != 0) {
        set_name_error(errno, missing_a);
        return false;
    }
    // The old call never replaced; a name that differs only in case is the same file.
    if (a != b && lstat(b.c_str(), &st) == 0) {
        set_last_error(ERR_ALREADY_EXISTS);
        return false;
    }
    if (rename(a.c_str(), b.c_str()) != 0) {
        // The source was found above, so a "not found" at this point is judged by the target's
        // folder.
        set_name_error(errno, missing_b);
        return false;
    }
    set_last_error(ERR_SUCCESS);
    return true;
}

// rename swaps the name in one step, so a reader opening the target gets either the old file or
// the new one.
bool file_replace(const char* from, const char* to) {
    std::string a, b;
    bool missing_a, missing_b;
    std::string base = game_dir();
    if (!translate(from, base, &a, &missing_a) || !translate(to, base, &b, &missing_b)) return false;
    // The new file's bytes reach the disk before its name replaces the old one.
    int src = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    // A source that can't be opened isn't reported here; the rename decides success or failure.
    if (src >= 0) {
        fsync(src);
        close(src);
    }
    if (rename(a.c_str(), b.c_str()) != 0) {
        set_name_error(errno, missing_a);
        return false;
    }
    // The rename itself is on disk once its folder is.
    std::string dir = b.substr(0, b.rfind('/') == 0 ? 1 : b.rfind('/'));
    // The path is absolute, so "/x" gives "/" and "/a/x" gives "/a". The rename has already taken
    // effect, so trouble here doesn't turn the result into a failure.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    set_last_error(ERR_SUCCESS);
    return true;
}

// Makes one level, not the folders above it. A folder that exists in another letter case is found
// by translate and so gives ERR_ALREADY_EXISTS.
bool create_directory(const char* name) {
    std::string path;
    bool dir_missing;
    if (!translate(name, game_dir(), &path, &dir_missing)) return false;
    if (mkdir(path.c_str(), 0777) != 0) {
        // ENOENT from mkdir concerns the way to the new folder, so it is reported as a path error
        // even when translate saw nothing missing.
        if (errno == EEXIST)
            set_last_error(ERR_ALREADY_EXISTS);
        else
            set_name_error(errno, dir_missing || errno == ENOENT);
        return false;
    }
    set_last_error(ERR_SUCCESS);
    return true;
}

// rmdir takes only empty folders, so contents are never deleted along with one.
bool remove_directory(const char* name) {
    std::string path;
    bool dir_missing;
    if (!translate(name, game_dir(), &path, &dir_missing)) return false;
    if (rmdir(path.c_str()) != 0) {
        if (errno == ENOTDIR)
            set_last_error(ERR_INVALID_NAME); // the old call's answer for a file
        else
            set_name_error(errno, dir_missing);
        return false;
    }
    set_last_error(ERR_SUCCESS);
    return true;
}

// Gives a single value, not a mix: a folder is reported as just that, even when it can't be
// written. For files, read-only means that this process may not write to it, which depends on more
// than the mode bits.
static uint32_t attributes_of(const std::string& path, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return FILE_ATTR_DIRECTORY;
    return access(path.c_str(), W_OK) == 0 ? FILE_ATTR_NORMAL : FILE_ATTR_READONLY;
}

uint32_t file_attributes(const char* name) {
    std::string path;
    bool dir_missing;
    if (!translate(name, game_dir(), &path, &dir_missing)) return FILE_ATTR_INVALID;
    struct stat st;
    // stat follows links, so a link to a folder has a folder's attributes and a dangling link
    // fails.
    if (stat(path.c_str(), &st) != 0) {
        set_name_error(errno, dir_missing);
        return FILE_ATTR_INVALID;
    }
    set_last_error(ERR_SUCCESS);
    return attributes_of(path, st);
}

// ---- paths, drives, volumes -------------------------------------------------

static uint32_t give_path(const std::string& s, uint32_t size, char* buffer, char** file_part) {
    uint32_t n = give_string(s, size, buffer);
    if (file_part) {
        *file_part = nullptr;
        // n equals the length only when the string was copied, and *file_part must point into the
        // buffer. For "C:\data\x.txt" the last backslash is at 7, so it points to buffer + 8. A
        // path ending in a backslash has no file part and leaves null.
        if (n == s.size() && !s.empty() && s.back() != '\\') {
            size_t slash = s.rfind('\\');
            *file_part = buffer + (slash == std::string::npos ? 0 : slash + 1);
        }
    }
    return n;
}

// Works on text alone: nothing has to exist, letter case isn't corrected, other drives are
// accepted and the user folder isn't redirected.
uint32_t full_path(const char* name, uint32_t size, char* buffer, char** file_part) {
    if (file_part) *file_part = nullptr;
    Parsed r = parse(name, game_dir());
    std::string s;
    if (r.kind == PathKind::empty) {
        set_last_error(ERR_INVALID_NAME);
        return 0;
    }
    if (r.kind == PathKind::device || r.kind == PathKind::network) {
        // Left as written, with backslashes, as the old call did.
        for (const char* p = name; *p; ++p) s += *p == '/' ? '\\' : *p;
    } else {
        // From "/games/h", "..\data/x.txt" becomes "C:\games\data\x.txt". The drive letter keeps
        // the case it was written in.
        s = std::string(1, r.drive) + ":\\";
        for (size_t i = 0; i < r.comps.size(); ++i) {
            if (i) s += '\\';
            s += r.comps[i];
        }
        if (r.trailing && !r.comps.empty()) s += '\\';
    }
    set_last_error(ERR_SUCCESS);
    return give_path(s, size, buffer, file_part);
}

// A buffer that is too small still leaves ERR_SUCCESS; the caller learns of it from a result
// larger than the length.
uint32_t get_current_directory(uint32_t size, char* buffer) {
    set_last_error(ERR_SUCCESS);
    return give_string(native_to_game(game_dir()), size, buffer);
}

// Changes g_cwd and not the process's own working directory. The resolved path is stored, which
// keeps the rule that base components are real names; on failure the old folder stays.
bool set_current_directory(const char* name) {
    std::string path, real;
    bool dir_missing;
    if (!translate(name, game_dir(), &path, &dir_missing)) return false;
    if (!real_dir(path.c_str(), &real)) {
        if (errno == ENOTDIR)
            set_last_error(ERR_PATH_NOT_FOUND);
        else
            set_name_error(errno, dir_missing);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(g_cwd_lock);
        g_cwd = real;
    }
    set_last_error(ERR_SUCCESS);
    return true;
}

uint32_t search_path(const char* name, const char* ext, uint32_t size, char* buffer, char** file_part) {
    if (file_part) *file_part = nullptr;
    if (!name || !*name) {
        set_last_error(ERR_INVALID_PARAMETER);
        return 0;
    }
    std::string want = name;
    size_t last = want.find_last_of("\\/:");
    // The dot is looked for in the last part only, so "v1.2\tool" with ext ".exe" still becomes
    // "v1.2\tool.exe".
    std::string leaf = last == std::string::npos ? want : want.substr(last + 1);
    if (ext && *ext && leaf.find('.') == std::string::npos) want += ext;

    // The order is the search order: program folder, current folder, then PATH from left to right.
    // The first hit wins.
    std::vector<std::string> dirs = {program_dir(), game_dir()};
    if (const char* path = plat::getenv("PATH")) {
        const char* p = path;
        // PATH is split at colons, as native paths are. Empty entries are skipped.
        while (*p) {
            const char* e = std::strchr(p, ':');
            std::string d = e ? std::string(p, e) : std::string(p);
            if (!d.empty()) dirs.push_back(d);
            if (!e) break;
            p = e + 1;
        }
    }
    for (const std::string& d : dirs) {
        std::string base;
        if (!real_dir(d.c_str(), &base)) continue;
        std::string path;
        // At this point failure depends on the name and not the base, as with a device name or
        // another drive, so the other folders would fail alike. translate has set the error.
        if (!translate(want.c_str(), base, &path, nullptr)) return 0;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            set_last_error(ERR_SUCCESS);
            return give_path(native_to_game(path), size, buffer, file_part);
        }
    }
    set_last_error(ERR_FILE_NOT_FOUND);
    return 0;
}

uint32_t logical_drives() {
    // Bit 0 stands for A, so bit 2 is C.
    return 1u << 2;
}

uint32_t logical_drive_strings(uint32_t size, char* buffer) {
    // The array holds five bytes: three characters, the written zero and the literal's own. A
    // short buffer is answered with 5, a filled one with 4, which leaves out the final zero.
    static const char drives[] = "C:\\\0"; // each root, then an empty string
    if (size < sizeof drives || !buffer) return sizeof drives;
    std::memcpy(buffer, drives, sizeof drives);
    return sizeof drives - 1;
}

// The folder whose file system stands for a drive root or folder name.
static bool volume_folder(const char* root, std::string* out) {
    // No name, a lone separator, "C:" and "C:\" all mean the current game folder and not the
    // native root, which may lie on another file system.
    if (!root || !*root || (is_sep(root[0]) && !root[1]) ||
        ((root[0] | 0x20) == 'c' && root[1] == ':' && (!root[2] || (is_sep(root[2]) && !root[3])))) {
        *out = game_dir();
        return true;
    }
    bool dir_missing;
    if (!translate(root, game_dir(), out, &dir_missing)) return false;
    struct stat st;
    if (stat(out->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        set_last_error(ERR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

DiskFree32 clamp_disk_free(uint64_t free_bytes, uint64_t total_bytes, uint32_t block_size) {
    // Block sizes are rounded down to whole sectors and then held in range: 1000 gives 512 and
    // 1048576 gives 65536. Zero also gives 512, so the divisions below never divide by zero.
    const uint32_t sector = 512;
    // A cluster of whole sectors, at most 64 KB as the old file systems had.
    uint32_t cluster = std::clamp<uint32_t>(block_size / sector * sector, sector, 65536);
    // Keeps clusters times cluster size within a signed 32-bit number for callers that multiply
    // them. With 4096-byte blocks the limit is 524287 clusters, so 100 GB free is shown as
    // 2147479552 bytes.
    uint64_t max_clusters = uint64_t(INT32_MAX) / cluster;
    DiskFree32 r;
    r.sectors_per_cluster = cluster / sector;
    r.bytes_per_sector = sector;
    r.free_clusters = uint32_t(std::min(free_bytes / cluster, max_clusters));
    r.total_clusters = uint32_t(std::min(total_bytes / cluster, max_clusters));
    return r;
}

// Sets the last error on failure only; on success that is left to the caller.
static bool statvfs_of(const char* root, struct statvfs* vs) {
    std::string dir;
    if (!volume_folder(root, &dir)) return false;
    if (statvfs(dir.c_str(), vs) != 0) {
        set_last_error_from_errno();
        return false;
    }
    return true;
}

bool disk_free_space(const char* root, DiskFree32* out) {
    struct statvfs vs;
    if (!out) {
        set_last_error(ERR_INVALID_PARAMETER);
        return false;
    }
    if (!statvfs_of(root, &vs)) return false;
    // The block counts are in units of f_frsize; f_bsize stands in when that is zero. f_bavail
    // leaves out the blocks kept for privileged users.
    uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
    *out = clamp_disk_free(uint64_t(vs.f_bavail) * unit, uint64_t(vs.f_blocks) * unit, uint32_t(vs.f_bsize));
    set_last_error(ERR_SUCCESS);
    return true;
}

// Full 64-bit figures with no upper limit applied. Each output may be null. The caller's share
// comes from f_bavail, while the total free also counts reserved blocks.
bool disk_free_space_ex(const char* folder, uint64_t* free_to_caller, uint64_t* total, uint64_t* total_free) {
    struct statvfs vs;
    if (!statvfs_of(folder, &vs)) return false;
    uint64_t unit = vs.f_frsize ? vs.f_frsize : vs.f_bsize;
    if (free_to_caller) *free_to_caller = uint64_t(vs.f_bavail) * unit;
    if (total) *total = uint64_t(vs.f_blocks) * unit;
    if (total_free) *total_free = uint64_t(vs.f_bfree) * unit;
    set_last_error(ERR_SUCCESS);
    return true;
}

bool volume_information(const char* root, VolumeInfo* out) {
    std::string dir;
    if (!volume_folder(root, &dir)) return false;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        set_last_error_from_errno();
        return false;
    }
    // A null out is accepted, and the call then just tests that the volume can be reached.
    if (out) {
        std::memset(out, 0, sizeof *out);
        std::strcpy(out->label, "GAME");
        uint64_t dev = uint64_t(st.st_dev);
        // Folds the device number's two halves into 32 bits, so folders on one device share a
        // serial. A device number of 0x100000005 gives 5 ^ 1, which is 4.
        out->serial = uint32_t(dev ^ (dev >> 32));
        out->max_component = 255;
        out->flags = VOLUME_CASE_PRESERVED;
        std::strcpy(out->file_system, "POSIX");
    }
    set_last_error(ERR_SUCCESS);
    return true;
}

// ---- directory search -------------------------------------------------------

bool wildcard_match(const char* pattern, const char* name) {
    // Folds ASCII letters only; other bytes have to match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c; };
    const char *p = pattern, *n = name;
    const char *star_p = nullptr, *star_n = nullptr;
    while (*n) {
        if (*p == '*') {
            // Remembers where the pattern goes on after the star and where the name stood, with
            // the star standing for nothing at first.
            star_p = ++p;
            star_n = n;
            continue;
        }
        if (*p && (*p == '?' || lower(*p) == lower(*n))) {
            ++p;
            ++n;
            continue;
        }
        if (!star_p) return false;
        // On a mismatch the latest star takes one more character and matching resumes behind it.
        // For "*.dat" and "a.b.dat" the first dot fails at "b", and the star grows until ".dat"
        // fits. Earlier stars need no second try.
        p = star_p;
        n = ++star_n;
    }
    while (*p == '*') ++p;
    // "name.*" also finds "name": an empty extension.
    if (p[0] == '.' && p[1] == '*') {
        // With "*.*" and "readme" the star takes the whole name and ".*" is left over, so the name
        // matches.
        p += 2;
        while (*p == '*') ++p;
    }
    return *p == 0;
}

struct FindObj {
    // The whole listing is taken by find_first, so files made or deleted during the search don't
    // disturb it.
    std::vector<FindData> found;
    // Index of the entry that find_next hands out next.
    size_t next;
};

// Lists the folder once, keeps the matches in sorted order and hands out the first. The handle
// must be given to find_close; a null result needs no closing.
Find find_first(const char* pattern, FindData* out) {
    if (!pattern || !*pattern) {
        set_last_error(ERR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::string pat = pattern;
    size_t cut = pat.find_last_of("\\/");
    // "C:*.dat" has no separator, so it is cut after the colon and "C:" then means the current
    // folder.
    if (cut == std::string::npos && pat.size() >= 2 && pat[1] == ':') cut = 1;
    // The separator stays with the folder part, so "\*.dat" searches the root and not an empty
    // name.
    std::string dir_part = cut == std::string::npos ? std::string(".") : pat.substr(0, cut + 1);
    std::string leaf = cut == std::string::npos ? pat : pat.substr(cut + 1);
    std::string dir;
    bool dir_missing;
    if (!translate(dir_part.c_str(), game_dir(), &dir, &dir_missing)) return nullptr;
    DIR* d = opendir(dir.c_str());
    if (!d) {
        set_last_error(ERR_PATH_NOT_FOUND);
        return nullptr;
    }
    bool wild = leaf.find_first_of("*?") != std::string::npos;
    std::vector<FindData> found;
    while (dirent* e = readdir(d)) {
        // A pattern ending in a separator has no leaf and finds nothing. A leaf without wildcards
        // is matched against the listing too, which makes it blind to case.
        if (leaf.empty() || !wildcard_match(leaf.c_str(), e->d_name)) continue;
        // Names too long for the fixed field are left out, since a shortened name couldn't be
        // opened.
        if (std::strlen(e->d_name) >= sizeof(FindData::name)) continue;
        std::string full = (dir == "/" ? std::string() : dir) + "/" + e->d_name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0) continue; // a dangling link is nothing to find
        FindData fd{};
        fd.attributes = attributes_of(full, st);
        uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        fd.size_low = uint32_t(size);
        fd.size_high = uint32_t(size >> 32);
        std::strcpy(fd.name, e->d_name);
        found.push_back(fd);
    }
    closedir(d);
    if (found.empty()) {
        set_last_error(ERR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto rank = [&](const FindData& f) {
        if (std::strcmp(f.name, ".") == 0) return 0;
        if (std::strcmp(f.name, "..") == 0) return 1;
        if (!wild && leaf == f.name) return 2; // the exact name before its case variants
        return 3;
    };
    // readdir's order isn't fixed, so sorting makes a search repeatable. Names equal but for case
    // are settled by their bytes.
    std::sort(found.begin(), found.end(), [&](const FindData& a, const FindData& b) {
        int ra = rank(a), rb = rank(b);
        if (ra != rb) return ra < rb;
        int c = strcasecmp(a.name, b.name);
        return c != 0 ? c < 0 : std::strcmp(a.name, b.name) < 0;
    });
    Find f = new FindObj{std::move(found), 0};
    if (out) *out = f->found[0];
    // Entry 0 has been handed out already, even when out is null.
    f->next = 1;
    set_last_error(ERR_SUCCESS);
    return f;
}

bool find_next(Find f, FindData* out) {
    if (!f) {
        set_last_error(ERR_INVALID_HANDLE);
        return false;
    }
    // Further calls keep giving this answer, and the handle still has to be closed.
    if (f->next >= f->found.size()) {
        set_last_error(ERR_NO_MORE_FILES);
        return false;
    }
    if (out) *out = f->found[f->next];
    ++f->next;
    set_last_error(ERR_SUCCESS);
    return true;
}

bool find_close(Find f) {
    if (!f) {
        set_last_error(ERR_INVALID_HANDLE);
        return false;
    }
    delete f;
    set_last_error(ERR_SUCCESS);
    return true;
}

} // namespace plat
