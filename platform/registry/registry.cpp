/*
 * Keeps a tree of named keys and typed values in memory and mirrors it to one settings file. The
 * public calls work on one shared State under its mutex. Those that look at keys load the file on
 * first use, turn the handle into a folded path and find the key through an index from path to
 * position. Changes only mark the store dirty; reg_flush_key or the at-exit handler writes it out.
 * Calls that return a code leave the same code as the last error.
 */
#include "platform/registry/registry.h"

#include "platform/env/env.h"
#include "platform/error/error.h"
#include "platform/fs/playerfile.h"
#include "platform/process/process.h"
#include "platform/registry/store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

namespace rs = regstore;

// Handles hold folded paths, not pointers or positions, so they stay good when keys move, and a
// deleted key shows as a path the index no longer has. The index must be rebuilt whenever
// store.keys loses an entry. The functions that take a State& do no locking themselves and expect
// mu to be held.
struct State {
    std::mutex mu;
    bool loaded = false;
    bool dirty = false;
    bool writable = true;      // false when a bad file could not be moved aside
    bool path_set = false;     // a caller chose the path
    std::string path;          // empty: nowhere to write
    rs::Store store;
    std::map<std::string, size_t> index; // folded path -> store.keys
    std::map<RegKey, std::string> handles; // open key -> folded path
    // Counting starts at 1 because the open and create calls leave 0 in *out when they fail.
    RegKey next_handle = 1;
    bool atexit_registered = false;
    bool reported_nowhere = false;
};

// Never destroyed: the at-exit flush may run after static destructors.
State& state() {
    static State* s = new State;
    return *s;
}

// Relative paths in either variable are ignored. With only HOME=/home/u set, the result is
// /home/u/.config/krevona/registry.reg; an empty result means there is nowhere to write.
std::string default_path() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.config";
    }
    return base + "/krevona/registry.reg";
}

// Rebuilds the whole index, since erasing one key shifts the position of those behind it.
void reindex(State& s) {
    s.index.clear();
    for (size_t i = 0; i < s.store.keys.size(); ++i) s.index[rs::fold(s.store.keys[i].path)] = i;
}

// A file that does not exist sets *missing and leaves *why alone, so load can take it as a normal
// first run. The other failures put their reason in *why.
bool read_file(const std::string& path, std::string* out, bool* missing, std::string* why) {
    *missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            *missing = true;
            return false;
        }
        *why = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        ::close(fd);
        return false;
    }
    // Checked before the resize, so an oversized file is refused without reserving memory for it.
    if (uint64_t(st.st_size) > rs::MAX_FILE) {
        *why = "the file is larger than 16 MB";
        ::close(fd);
        return false;
    }
    out->resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out->size()) {
        ssize_t n = ::read(fd, out->data() + got, out->size() - got);
        // A signal that interrupts the read before any byte arrives is no failure; the read is
        // simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A part read is not the store: saving it later would drop the rest.
            *why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        // The file may have become shorter since fstat; the buffer is then cut to the bytes that
        // came.
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    out->resize(got);
    return true;
}

void flush_at_exit();

// Reads the file once, until reg_set_store_path clears loaded again. The flag is set before
// anything can fail, so a missing or damaged file is not tried, moved or reported again at each
// call.
void load(State& s) {
    if (s.loaded) return;
    s.loaded = true;
    s.dirty = false;
    s.writable = true;
    s.store.keys.clear();
    if (!s.path_set) s.path = default_path();
    // load can run again after a change of path, but the handler must be registered only once; it
    // saves whichever store is current at exit.
    if (!s.atexit_registered) {
        s.atexit_registered = true;
        plat::atexit(flush_at_exit);
    }
    if (s.path.empty()) {
        reindex(s);
        return;
    }
    std::string text, why;
    bool missing = false;
    bool ok = read_file(s.path, &text, &missing, &why);
    if (ok && rs::parse(text, &s.store, &why)) {
        reindex(s);
        return;
    }
    // A damaged store keeps the values that parsed before the damage (a
    // file cut short loses only its tail); one that cannot be read keeps none.
    if (!ok) s.store.keys.clear();
    reindex(s);
    // No file yet is the ordinary first start: the store stays empty and writable, and nothing is
    // reported.
    if (missing) return;
    // The damaged file is moved away before any save can replace it. If that fails, writable goes
    // false, so save() refuses and the file stays untouched.
    std::string aside = keep_damaged_file_native(s.path);
    if (aside.empty()) {
        s.writable = false;
        std::fprintf(stderr,
                     "registry - the settings store %s cannot be read (%s) and cannot be moved aside; "
                     "the values before the damage are kept and the file is left as it is\n",
                     s.path.c_str(), why.c_str());
    } else {
        // What was kept goes back to the store's own file at the next flush.
        s.dirty = !s.store.keys.empty();
        std::fprintf(stderr,
                     "registry - the settings store %s cannot be read (%s); it is kept as %s, the values before "
                     "the damage are kept and the defaults stand for the rest\n",
                     s.path.c_str(), why.c_str(), aside.c_str());
    }
    std::fflush(stderr);
}

bool make_parents(const std::string& path) {
    // Starting at 1 skips the leading slash: /a/b/c.reg makes /a and then /a/b, and never the file
    // itself. A folder that already exists counts as success. On failure errno must survive until
    // save() turns it into a message.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        std::string dir = path.substr(0, i);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

uint32_t save(State& s) {
    // dirty is cleared only after a successful write, so a failed save is tried again at the next
    // flush or at exit.
    if (!s.dirty) return ERR_SUCCESS;
    if (s.path.empty() || !s.writable) {
        // Says this once for each chosen store path, since a caller that flushes often would
        // otherwise repeat it every time.
        if (!s.reported_nowhere) {
            s.reported_nowhere = true;
            std::fprintf(stderr, "registry - the settings cannot be saved: %s\n",
                         s.path.empty() ? "neither XDG_CONFIG_HOME nor HOME names a folder"
                                        : "the unreadable store is still in the way");
        }
        return ERR_CANTWRITE;
    }
    std::string text = rs::format(s.store);
    std::string why;
    if (!make_parents(s.path)) why = std::strerror(errno);
    // A filled why means the folders could not be made; the write is then skipped and that reason
    // is the one printed.
    if (!why.empty() || !save_player_file_native(s.path, text.data(), text.size(), &why)) {
        std::fprintf(stderr, "registry - the settings store %s cannot be written: %s\n", s.path.c_str(), why.c_str());
        return ERR_CANTWRITE;
    }
    s.dirty = false;
    return ERR_SUCCESS;
}

void flush_at_exit() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.loaded) save(s);
}

// The folded full path of an open key, or false.
bool key_path(State& s, RegKey key, std::string* out) {
    // Roots are recognised by their value, so they work without being opened and need no entry in
    // handles.
    if (const char* root = rs::root_name(key)) {
        *out = rs::fold(root);
        return true;
    }
    auto it = s.handles.find(key);
    if (it == s.handles.end()) return false;
    *out = it->second;
    return true;
}

// The pointer is good only until store.keys next gains or loses an entry; look the key up again
// after that.
rs::Key* find_key(State& s, const std::string& folded) {
    auto it = s.index.find(folded);
    return it == s.index.end() ? nullptr : &s.store.keys[it->second];
}

bool is_root_path(const std::string& folded) {
    return folded.find('\\') == std::string::npos;
}

// parent's folded path + subkey, checked; the written form in *display.
uint32_t join(State& s, RegKey parent, const char* subkey, std::string* folded, std::string* display) {
    std::string base;
    if (!key_path(s, parent, &base)) return ERR_INVALID_HANDLE;
    // A handle can outlive its key, whose path then has no entry. Roots are let through because
    // they may not be stored yet. The check also guarantees that the find_key below, which is used
    // without a test, finds something.
    if (!is_root_path(base) && !find_key(s, base)) return ERR_KEY_DELETED;
    std::string disp;
    if (const char* root = rs::root_name(parent))
        disp = root;
    else
        disp = find_key(s, base)->path;
    // A null or empty subkey means the parent itself, so opening with one gives a second,
    // independent handle to the same key.
    if (subkey && *subkey) {
        disp += '\\';
        disp += subkey;
        if (!rs::valid_path(disp)) return ERR_INVALID_PARAMETER;
    }
    *display = disp;
    *folded = rs::fold(disp);
    return ERR_SUCCESS;
}

RegKey new_handle(State& s, const std::string& folded) {
    RegKey h = s.next_handle++;
    if (s.next_handle >= 0x80000000u) s.next_handle = 1;
    s.handles[h] = folded;
    return h;
}

uint32_t done(uint32_t code) {
    set_last_error(code);
    return code;
}

// The key itself for a value call; roots are keys too (created on demand).
rs::Key* value_key(State& s, RegKey key, bool create, uint32_t* code) {
    std::string path;
    if (!key_path(s, key, &path)) {
        *code = ERR_INVALID_HANDLE;
        return nullptr;
    }
    rs::Key* k = find_key(s, path);
    // Only a root may be made here. A missing path below a root means the key was deleted after
    // the handle was given out, and a value call must not bring it back.
    if (!k && is_root_path(path) && create) {
        s.store.keys.push_back(rs::Key{rs::root_name(key), {}});
        reindex(s);
        // The push_back may have moved the keys in memory, so the pointer is taken afresh.
        k = find_key(s, path);
    }
    if (!k) *code = is_root_path(path) ? ERR_FILE_NOT_FOUND : ERR_KEY_DELETED;
    return k;
}

// *size is the room on entry and the full length on return, even when the data does not fit. For a
// 4-byte value, null data gives 4 and success, while a room of 2 gives 4 and ERR_MORE_DATA with
// nothing copied. With both pointers null the call only tells that the value exists.
uint32_t give(const void* src, uint32_t n, void* data, uint32_t* size) {
    if (!size) return data ? ERR_INVALID_PARAMETER : ERR_SUCCESS;
    uint32_t room = *size;
    *size = n;
    if (!data) return ERR_SUCCESS;
    if (room < n) return ERR_MORE_DATA;
    if (n) std::memcpy(data, src, n);
    return ERR_SUCCESS;
}

// The size counts the terminator on entry and on ERR_MORE_DATA, but not on success. For the name
// Volume, a room of 6 returns 7 and ERR_MORE_DATA; a room of 7 copies the name and returns 6.
uint32_t give_name(const std::string& name, char* out, uint32_t* size) {
    if (!out || !size) return ERR_INVALID_PARAMETER;
    if (*size < name.size() + 1) {
        *size = uint32_t(name.size() + 1);
        return ERR_MORE_DATA;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    *size = uint32_t(name.size());
    return ERR_SUCCESS;
}

// The last component of a written path.
std::string leaf(const std::string& path) {
    size_t p = path.rfind('\\');
    return p == std::string::npos ? path : path.substr(p + 1);
}

} // namespace

uint32_t reg_open_key(RegKey parent, const char* subkey, RegKey* out) {
    if (!out) return done(ERR_INVALID_PARAMETER);
    *out = 0;
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    load(s);
    std::string folded, display;
    if (uint32_t e = join(s, parent, subkey, &folded, &display)) return done(e);
    // A root opens even when the store holds no entry for it.
    if (!is_root_path(folded) && !find_key(s, folded)) return done(ERR_FILE_NOT_FOUND);
    *out = new_handle(s, folded);
    return done(ERR_SUCCESS);
}

uint32_t reg_create_key(RegKey parent, const char* subkey, RegKey* out, uint32_t* disposition) {
    if (!out) return done(ERR_INVALID_PARAMETER);
    *out = 0;
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    load(s);
    std::string folded, display;
    if (uint32_t e = join(s, parent, subkey, &folded, &display)) return done(e);
    bool created = false;
    // Every key on the way exists as a section of its own; the roots always exist.
    for (size_t i = display.find('\\'); i != std::string::npos;) {
        // For ROOT\A\B the rounds give ROOT\A and then ROOT\A\B, where j is npos and substr takes
        // the whole path, which also ends the loop.
        size_t j = display.find('\\', i + 1);
        std::string part = display.substr(0, j);
        std::string f = rs::fold(part);
        if (!find_key(s, f)) {
            s.store.keys.push_back(rs::Key{part, {}});
            // Appending leaves the other positions as they are, so one new index entry is enough
            // and no reindex is needed.
            s.index[f] = s.store.keys.size() - 1;
            created = true;
            s.dirty = true;
        }
        i = j;
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *out = new_handle(s, folded);
    return done(ERR_SUCCESS);
}

uint32_t reg_close_key(RegKey key) {
    // Closing a root succeeds and changes nothing. No load is needed here, as handles come only
    // from open and create, which load first.
    if (rs::root_name(key)) return done(ERR_SUCCESS);
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    return done(s.handles.erase(key) ? ERR_SUCCESS : ERR_INVALID_HANDLE);
}

uint32_t reg_flush_key(RegKey key) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    load(s);
    std::string path;
    if (!key_path(s, key, &path)) return done(ERR_INVALID_HANDLE);
    // The key only has to be valid; the whole store is written, not just the branch below it.
    return done(save(s));
}

uint32_t reg_delete_key(RegKey parent, const char* subkey) {
    // An empty subkey would name the parent itself, possibly a root, so it is refused.
    if (!subkey || !*subkey) return done(ERR_INVALID_PARAMETER);
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    load(s);
    std::string folded, display;
    if (uint32_t e = join(s, parent, subkey, &folded, &display)) return done(e);
    auto it = s.index.find(folded);
    if (it == s.index.end()) return done(ERR_FILE_NOT_FOUND);
    // The added backslash keeps ROOT\AB from counting as a subkey of ROOT\A. A key with subkeys is
    // refused, so a caller removes a branch from its deepest keys upwards.
    std::string prefix = folded + "\\";
    for (const auto& [f, i] : s.index)
        if (f.compare(0, prefix.size(), prefix) == 0) return done(ERR_ACCESS_DENIED);
    s.store.keys.erase(s.store.keys.begin() + long(it->second));
    // The erase has shifted the later positions, and the rebuild ends the life of the iterator, so
    // neither may be used after this.
    reindex(s);
    s.dirty = true;
    return done(ERR_SUCCESS);
}

uint32_t reg_query_value(RegKey key, const char* name, uint32_t* type, void* data, uint32_t* size) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    load(s);
    uint32_t code = 0;
    rs::Key* k = value_key(s, key, false, &code);
    if (!k) return done(code == ERR_KEY_DELETED ? code : ERR_FILE_NOT_FOUND);
    // A null name and an empty one mean the same value.
    std::string f = rs::fold(name ? name : "");
    for (const rs::Value& v : k->values) {
        if (rs::fold(v.name) != f) continue;
        // Written before the data, so a call that only asks for the size, or gets ERR_MORE_DATA,
        // still learns the type.
        if (type) *type = v.type;
        return done(give(v.data.data(), uint32_t(v.data.size()), data, size));
    }
    return done(ERR_FILE_NOT_FOUND);
}

uint32_t reg_set_value(RegKey key, const char* name, uint32_t type, const void* data, uint32_t size) {
    // Null data is accepted with size 0, which stores an empty value.
    if (size > REG_MAX_DATA || (size && !data)) return done(ERR_INVALID_PARAMETER);
    std::string n = name ? name : "";
    if (n.size() > REG_MAX_VALUENAME) return done(ERR_INVALID_PARAMETER);
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    load(s);
    uint32_t code = 0;
    rs::Key* k = value_key(s, key, true, &code);
    if (!k) return done(code);
    const uint8_t* b = static_cast<const uint8_t*>(data);
    std::string f = rs::fold(n);
    rs::Value* slot = nullptr;
    for (rs::Value& v : k->values)
        if (rs::fold(v.name) == f) slot = &v;
    if (!slot) {
        k->values.push_back(rs::Value{n, 0, {}});
        slot = &k->values.back();
    }
    std::vector<uint8_t> bytes(b, b + size);
    // Setting the same type and bytes again leaves dirty alone, so it causes no file write.
    if (slot->type != type || slot->data != bytes) {
        slot->type = type;
        slot->data = std::move(bytes);
        s.dirty = true;
    }
    return done(ERR_SUCCESS);
}

uint32_t reg_delete_value(RegKey key, const char* name) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    load(s);
    uint32_t code = 0;
    rs::Key* k = value_key(s, key, false, &code);
    if (!k) return done(code == ERR_KEY_DELETED ? code : ERR_FILE_NOT_FOUND);
    std::string f = rs::fold(name ? name : "");
    for (size_t i = 0; i < k->values.size(); ++i) {
        if (rs::fold(k->values[i].name) != f) continue;
        // Later values move down one place: with a, b and c, deleting a makes b number 0, which
        // matters to a caller that deletes while enumerating.
        k->values.erase(k->values.begin() + long(i));
        s.dirty = true;
        return done(ERR_SUCCESS);
    }
    return done(ERR_FILE_NOT_FOUND);
}

uint32_t reg_enum_key(RegKey key, uint32_t index, char* name, uint32_t* size) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    load(s);
    std::string path;
    if (!key_path(s, key, &path)) return done(ERR_INVALID_HANDLE);
    if (!is_root_path(path) && !find_key(s, path)) return done(ERR_KEY_DELETED);
    std::string prefix = path + "\\";
    uint32_t n = 0;
    // The order is that of the folded paths in the map, not of creation, and it is counted anew on
    // each call, so adding or deleting keys between calls shifts the numbers. With ROOT\A,
    // ROOT\A\B and ROOT\C stored, ROOT has A as 0 and C as 1; ROOT\A\B is skipped as a grandchild,
    // and 2 ends the list.
    for (const auto& [f, i] : s.index) {
        if (f.compare(0, prefix.size(), prefix) != 0) continue;
        if (f.find('\\', prefix.size()) != std::string::npos) continue;
        if (n++ == index) return done(give_name(leaf(s.store.keys[i].path), name, size));
    }
    return done(ERR_NO_MORE_ITEMS);
}

uint32_t reg_enum_value(RegKey key, uint32_t index, char* name, uint32_t* namesize, uint32_t* type, void* data,
                        uint32_t* datasize) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    load(s);
    uint32_t code = 0;
    rs::Key* k = value_key(s, key, false, &code);
    // A root with nothing stored counts as an empty list, not as an error; a deleted key is still
    // reported as such.
    if (!k) return done(code == ERR_KEY_DELETED ? code : ERR_NO_MORE_ITEMS);
    if (index >= k->values.size()) return done(ERR_NO_MORE_ITEMS);
    const rs::Value& v = k->values[index];
    // If the name does not fit, the call stops here, with the type and data outputs untouched and
    // the needed room in *namesize.
    if (uint32_t e = give_name(v.name, name, namesize)) return done(e);
    if (type) *type = v.type;
    return done(give(v.data.data(), uint32_t(v.data.size()), data, datasize));
}

// Drops the store in memory without saving it, so flush first to keep changes. Handles given out
// before stop working; next_handle goes on counting, so the next keys opened get different
// numbers. The new file is read by the next call that loads, and null returns to the default path.
void reg_set_store_path(const char* path) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    s.loaded = false;
    s.dirty = false;
    s.store.keys.clear();
    s.index.clear();
    s.handles.clear();
    s.reported_nowhere = false;
    s.path_set = path != nullptr;
    s.path = path ? path : "";
}

std::string reg_store_path() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    // Without a chosen path this is worked out from the environment on each call, so it answers
    // before the store is loaded and does not load it.
    return s.path_set ? s.path : default_path();
}

} // namespace plat
