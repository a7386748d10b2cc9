// The handle table and the file primitives, with the drive and path helpers.
#include "sys/file/file.h"

#include "platform/error/error.h"
#include "platform/fs/fs.h"
#include "platform/thread/thread.h"
#include "sys/abort/abort.h"
#include "sys/mem/lock.h"
#include "sys/mem/mem.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

namespace {

// Keeps a table of open files and memory blocks, copies data between them and callers' buffers,
// and works out drives and roots from paths. A handle is the bitwise complement of a table index,
// so open handles are negative and 0 can stand for failure. Opening takes a free entry under the
// table lock; later work mostly goes through Held, which checks the handle and keeps the lock of
// the entry's drive, so transfers on one drive take turns. An entry with a view is served by
// memory copies, otherwise by platform calls. Failure details travel in the platform's last error.
struct HANDLEENTRY {
    uint8_t used; // read through atomic_ref: the table lock sets it, the drive lock reads it
    // Drive number, 1 for A, or 0 when the name has no drive letter; it also selects the lock that
    // guards the entry.
    uint8_t device;
    uint8_t busy;  // atomic_ref: cleared from other threads to stop a transfer
    plat::File os; // null for memory handles
    int mode;
    // Largest piece a transfer moves in one pass, and so how much may still be moved after a
    // cancel.
    int blocksize;
    plat::FileView map; // data null when nothing is mapped
    uint8_t* view;      // mapped data or memory bytes, or null
    // For platform files this mirrors the platform's own file pointer, which is what reads and
    // writes really use; the two must move together.
    int position;
    // Taken at open and changed only by this handle's writes and truncation; reads stop here.
    int size;
};

HANDLEENTRY* g_table;
int g_count;
size_t g_tablebytes;
std::atomic<LOCK*> g_tablelock{nullptr};
std::mutex g_tablelock_make;
LOCK* g_drivelocks[FILE_DEVICES];
std::mutex g_drivelock_make;

// The acquire load pairs with the release in store_byte: a thread that sees the new flag also sees
// what was written before it.
uint8_t load_byte(uint8_t& b) {
    return std::atomic_ref<uint8_t>(b).load(std::memory_order_acquire);
}
void store_byte(uint8_t& b, uint8_t v) {
    std::atomic_ref<uint8_t>(b).store(v, std::memory_order_release);
}

// A lock that could not be had (no page for the pool) leaves the work unguarded
// rather than stopping it.
void enter(LOCK* l) {
    if (l) LOCK_enter(l);
}
void leave(LOCK* l) {
    if (l) LOCK_leave(l);
}

// The first load avoids the mutex once the lock exists. The second, under the mutex, stops two
// threads from each creating one. If creation fails, null is stored and the next call tries again.
LOCK* table_lock() {
    LOCK* l = g_tablelock.load(std::memory_order_acquire);
    if (l) return l;
    std::lock_guard<std::mutex> g(g_tablelock_make);
    l = g_tablelock.load(std::memory_order_relaxed);
    if (!l) {
        l = LOCK_create();
        g_tablelock.store(l, std::memory_order_release);
    }
    return l;
}

LOCK* drive_lock(int device) {
    std::lock_guard<std::mutex> g(g_drivelock_make);
    // The mask keeps the index inside the array for whatever device number comes in.
    LOCK*& l = g_drivelocks[device & (FILE_DEVICES - 1)];
    if (!l) l = LOCK_create();
    return l;
}

// The entry of an open handle, its drive lock entered; null with
// ERR_INVALID_HANDLE otherwise. Leave with Held's destructor.
struct Held {
    HANDLEENTRY* e = nullptr;
    LOCK* lock = nullptr;
    explicit Held(int handle) {
        plat::set_last_error(plat::ERR_SUCCESS);
        // Complementing a negative number gives zero or more (-1 gives 0, -6 gives 5), so only the
        // upper bound is left to check.
        int index = ~handle;
        if (handle >= 0 || !g_table || index >= g_count || !load_byte(g_table[index].used)) {
            plat::set_last_error(plat::ERR_INVALID_HANDLE);
            return;
        }
        HANDLEENTRY* entry = &g_table[index];
        // The device has to be read before its lock can be entered, which is why the used flag is
        // tested once before the wait and again after it.
        lock = drive_lock(entry->device);
        enter(lock);
        if (!load_byte(entry->used)) { // closed while we waited
            leave(lock);
            lock = nullptr;
            plat::set_last_error(plat::ERR_INVALID_HANDLE);
            return;
        }
        e = entry;
    }
    ~Held() {
        if (lock) leave(lock);
    }
    // A copy would leave the same lock a second time.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// Its callers hold the drive lock, so the order is drive lock first, table lock second. Waiting
// for a drive lock while holding the table lock could deadlock against this.
void release_entry(HANDLEENTRY* e) {
    LOCK* l = table_lock();
    enter(l);
    store_byte(e->used, 0);
    leave(l);
}

// Unmaps and closes; the entry stays taken.
bool close_entry(HANDLEENTRY* e) {
    bool ok = true;
    // The platform call stands before ok in the expression so that it runs even after an earlier
    // failure; the file is closed although the unmapping failed.
    if (e->map.data) ok = plat::file_unmap(&e->map) && ok;
    // Clearing the fields makes a second call on the same entry do nothing.
    e->map = plat::FileView{nullptr, 0};
    if (e->os) ok = plat::file_close(e->os) && ok;
    e->os = nullptr;
    e->view = nullptr;
    return ok;
}

int clamp_free(const plat::DiskFree32& d) {
    // The first factor is widened so the product is formed in 64 bits: 8 sectors of 512 bytes and
    // 1,000,000 free clusters make 4,096,000,000, which is then cut to INT_MAX.
    uint64_t bytes = uint64_t(d.sectors_per_cluster) * d.bytes_per_sector * d.free_clusters;
    return bytes > uint64_t(INT_MAX) ? INT_MAX : int(bytes);
}

bool has_bar(const char* name) {
    return name && std::strchr(name, '|');
}

// Copies as much as fits and terminates it: with size 4, "abcdef" becomes "abc". Null text gives
// an empty string.
void copy_cut(char* buffer, size_t size, const char* text) {
    if (!buffer || size == 0) return;
    size_t len = text ? std::strlen(text) : 0;
    if (len >= size) len = size - 1;
    if (len) std::memcpy(buffer, text, len);
    buffer[len] = 0;
}

} // namespace

// ---- The table --------------------------------------------------------------

void FILE_inithandles(int count) {
    if (count <= 0) count = FILE_DEFAULTHANDLES;
    // This must come before table_lock below, because closing destroys the current table lock and
    // a pointer fetched earlier would be stale. Handles still open in the old table are closed
    // with it.
    if (g_table) FILE_closehandles();
    LOCK* l = table_lock();
    enter(l);
    size_t bytes = size_t(count) * sizeof(HANDLEENTRY);
    auto* table = static_cast<HANDLEENTRY*>(SYS_allocpages(&bytes)); // zeroed: every entry free
    // When the pages can't be had, g_table stays null and g_count 0, which the openers report as
    // too many open files.
    if (table) {
        g_table = table;
        g_tablebytes = bytes;
        g_count = count;
    }
    leave(l);
}

// Call this only when no other thread is using handles: entries are closed without entering their
// drive locks, and those locks are then destroyed.
void FILE_closehandles() {
    // Reads the pointer directly, since table_lock would create a lock just to have it destroyed.
    LOCK* l = g_tablelock.load(std::memory_order_acquire);
    if (!l) return;
    enter(l);
    for (int i = 0; g_table && i < g_count; ++i) {
        HANDLEENTRY* e = &g_table[i];
        if (!load_byte(e->used)) continue;
        close_entry(e);
        store_byte(e->used, 0);
    }
    if (g_table) SYS_freepages(g_table);
    g_table = nullptr;
    g_count = 0;
    {
        std::lock_guard<std::mutex> g(g_drivelock_make);
        for (LOCK*& d : g_drivelocks) {
            if (d) LOCK_destroy(d);
            d = nullptr;
        }
    }
    // The lock is left before it is destroyed, and the shared pointer is cleared first so that the
    // next table_lock makes a new one.
    leave(l);
    std::lock_guard<std::mutex> g(g_tablelock_make);
    g_tablelock.store(nullptr, std::memory_order_release);
    LOCK_destroy(l);
}

int FILE_hashandles() {
    return g_table ? 1 : 0;
}

// Takes the first free entry and returns its index, not a handle. A full or absent table gives an
// index equal to g_count, so callers must test index >= g_count before touching the entry.
int FILE_allochandle() {
    if (!g_table) FILE_inithandles(FILE_DEFAULTHANDLES);
    LOCK* l = table_lock();
    enter(l);
    int i = 0;
    for (; g_table && i < g_count; ++i) {
        HANDLEENTRY* e = &g_table[i];
        if (load_byte(e->used)) continue;
        // Wipes what the previous user left. The used flag is set afterwards because the wipe
        // clears it too.
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        store_byte(e->used, 1);
        break;
    }
    leave(l);
    return i;
}

// ---- Opening and closing ----------------------------------------------------

int FILE_opennative(const char* name, int mode, int blockhint, int* handle) {
    if (handle) *handle = 0;
    plat::set_last_error(plat::ERR_SUCCESS);
    int index = FILE_allochandle();
    if (index >= g_count) {
        plat::set_last_error(plat::ERR_TOO_MANY_OPEN_FILES);
        return 0;
    }
    HANDLEENTRY* e = &g_table[index];
    uint32_t access = 0, share = 0, flags = 0;
    if (mode & FILE_MODE_READ) access |= plat::FILE_ACCESS_READ;
    if (mode & FILE_MODE_WRITE) access |= plat::FILE_ACCESS_WRITE;
    if (mode & FILE_MODE_SHAREREAD) share |= plat::FILE_SHARE_READ;
    if (mode & FILE_MODE_SHAREWRITE) share |= plat::FILE_SHARE_WRITE;
    // Create with truncate replaces an existing file, create alone fails if the file exists,
    // truncate alone needs an existing file, and neither opens what is there.
    uint32_t disposition = plat::FILE_OPEN_EXISTING;
    if (mode & FILE_MODE_CREATE)
        disposition = (mode & FILE_MODE_TRUNCATE) ? plat::FILE_CREATE_ALWAYS : plat::FILE_CREATE_NEW;
    else if (mode & FILE_MODE_TRUNCATE)
        disposition = plat::FILE_TRUNCATE_EXISTING;
    if (mode & FILE_MODE_UNBUFFERED) flags |= plat::FILE_FLAG_NO_BUFFERING;
    if (mode & FILE_MODE_SEQUENTIAL) flags |= plat::FILE_FLAG_SEQUENTIAL;
    if (mode & FILE_MODE_WRITETHROUGH) flags |= plat::FILE_FLAG_WRITE_THROUGH;
    e->mode = mode;
    // Set before the lock is chosen, since the lock depends on it.
    e->device = uint8_t(FILE_drivenumber(name));
    LOCK* lock = drive_lock(e->device);
    enter(lock);

    // Used for rounding when there is no drive letter or the drive can't be queried.
    int sector = 2048;
    // Turns the drive number back into a root: 3 + 64 is 'C', giving "C:\".
    char root[4] = {char(e->device + 64), ':', '\\', 0};
    plat::DiskFree32 df;
    if (e->device && plat::disk_free_space(root, &df) && df.bytes_per_sector)
        sector = int(df.bytes_per_sector);

    // Drops any error left by the free space query, so that what is read after the open belongs to
    // the open.
    plat::set_last_error(plat::ERR_SUCCESS);
    e->os = name ? plat::file_open(name, access, share, disposition, flags) : nullptr;
    if (!e->os) {
        if (!name) plat::set_last_error(plat::ERR_INVALID_PARAMETER);
        uint32_t err = plat::get_last_error();
        release_entry(e);
        leave(lock);
        plat::set_last_error(err);
        return 0;
    }
    // Rounds the hint up to whole sectors: with 512-byte sectors, 3000 becomes (3000 + 511) / 512
    // = 6 sectors, or 3072, and 100 becomes 512.
    if (blockhint <= 0)
        e->blocksize = FILE_DEFAULTBLOCK;
    else if (blockhint <= sector)
        e->blocksize = sector;
    else
        e->blocksize = (blockhint + sector - 1) / sector * sector;
    uint32_t high = 0;
    uint32_t size = plat::file_size(e->os, &high);
    // The interface counts in 32-bit signed sizes: larger files are refused.
    if (size == plat::FILE_BAD_POSITION || high != 0 || size > uint32_t(INT_MAX)) {
        // Tells a failed size query, which has its own error, from a file that is merely too
        // large.
        uint32_t err = size == plat::FILE_BAD_POSITION ? plat::get_last_error() : plat::ERR_NOT_SUPPORTED;
        close_entry(e);
        release_entry(e);
        leave(lock);
        plat::set_last_error(err);
        return 0;
    }
    e->size = int(size);
    e->position = 0;
    if (mode & FILE_MODE_MAP) {
        if (!plat::file_map(e->os, (mode & FILE_MODE_WRITE) != 0, &e->map)) {
            // No half-open handle: the caller sees one failure and nothing to close.
            uint32_t err = plat::get_last_error();
            close_entry(e);
            release_entry(e);
            leave(lock);
            // Makes sure the caller finds a nonzero error even if the mapping call left none.
            plat::set_last_error(err ? err : plat::ERR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // From here on transfers on this handle copy memory and no longer call the platform's read
        // and write.
        e->view = static_cast<uint8_t*>(e->map.data);
    }
    // Index 0 is handed out as -1 and index 5 as -6, so no open handle equals the 0 stored at the
    // start.
    if (handle) *handle = ~index;
    leave(lock);
    plat::set_last_error(plat::ERR_SUCCESS);
    return 1;
}

// The entry points at the caller's bytes without copying them, so they must outlive the handle;
// closing only forgets the pointer. Null data is accepted when size is 0.
int FILE_openmemory(void* data, int size, int device, int blocksize, int* handle) {
    if (handle) *handle = 0;
    plat::set_last_error(plat::ERR_SUCCESS);
    if ((!data && size > 0) || size < 0) {
        plat::set_last_error(plat::ERR_INVALID_PARAMETER);
        return 0;
    }
    int index = FILE_allochandle();
    if (index >= g_count) {
        plat::set_last_error(plat::ERR_TOO_MANY_OPEN_FILES);
        return 0;
    }
    HANDLEENTRY* e = &g_table[index];
    // Names the drive whose lock this handle shares, although no file is opened on it.
    e->device = uint8_t(device & (FILE_DEVICES - 1));
    e->os = nullptr;
    e->mode = FILE_MODE_MAP;
    e->blocksize = blocksize > 0 ? blocksize : FILE_MEMORYBLOCK;
    e->view = static_cast<uint8_t*>(data);
    e->position = 0;
    e->size = size;
    if (handle) *handle = ~index;
    return 1;
}

int FILE_closenative(int handle) {
    Held h(handle);
    if (!h.e) return 0;
    bool ok = close_entry(h.e);
    // Saved before release_entry, whose locking may change the last error. The entry is freed even
    // when closing failed, so the handle is gone either way.
    uint32_t err = plat::get_last_error();
    release_entry(h.e);
    plat::set_last_error(ok ? plat::ERR_SUCCESS : err);
    return ok ? 1 : 0;
}

// ---- Transfers --------------------------------------------------------------

int FILE_readnative(int handle, void* buffer, int length) {
    Held h(handle);
    if (!h.e) return 0;
    HANDLEENTRY* e = h.e;
    if (length <= 0) return 0;
    if (!buffer) {
        plat::set_last_error(plat::ERR_INVALID_PARAMETER);
        return 0;
    }
    // Keeps size minus position from going negative in the next line.
    if (e->position > e->size) e->position = e->size;
    if (length > e->size - e->position) length = e->size - e->position;
    // A cancel that comes before this has no effect on the transfer; one that comes later is seen
    // before the next block.
    store_byte(e->busy, 1);
    int total = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (load_byte(e->busy) && length > 0) {
        int n = length < e->blocksize ? length : e->blocksize;
        int got = n;
        if (e->view) {
            std::memcpy(out, e->view + e->position, size_t(n));
            plat::sleep_ms(0); // one block at a time: let the other threads run
        } else {
            uint32_t done = 0;
            if (!plat::file_read(e->os, out, uint32_t(n), &done)) {
                // A platform error makes the whole call return 0, even if earlier blocks arrived;
                // the position still counts those blocks.
                total = 0;
                break;
            }
            got = int(done);
        }
        e->position += got;
        if (e->position > e->size) e->position = e->size;
        total += got;
        // A short block means the source has no more to give now, so the bytes so far are
        // returned.
        if (got < n) break;
        length -= n;
        out += n;
    }
    store_byte(e->busy, 0);
    return total;
}

// Works block by block like FILE_readnative, but a platform file may grow while a view is cut at
// its end.
int FILE_writenative(int handle, const void* buffer, int length) {
    Held h(handle);
    if (!h.e) return 0;
    HANDLEENTRY* e = h.e;
    if (length <= 0) return 0;
    if (!buffer) {
        plat::set_last_error(plat::ERR_INVALID_PARAMETER);
        return 0;
    }
    if (e->position > e->size) e->position = e->size;
    if (e->view && length > e->size - e->position) length = e->size - e->position; // a view cannot grow
    // Written as a subtraction because position + length could overflow: at position 2,147,483,000
    // at most 647 more bytes are accepted.
    if (!e->view && length > INT_MAX - e->position) {
        plat::set_last_error(plat::ERR_DISK_FULL); // the interface's sizes are 32-bit
        return 0;
    }
    store_byte(e->busy, 1);
    int total = 0;
    auto* in = static_cast<const uint8_t*>(buffer);
    while (load_byte(e->busy) && length > 0) {
        int n = length < e->blocksize ? length : e->blocksize;
        int put = n;
        if (e->view) {
            std::memcpy(e->view + e->position, in, size_t(n));
            plat::sleep_ms(0);
        } else {
            uint32_t done = 0;
            if (!plat::file_write(e->os, in, uint32_t(n), &done)) {
                total = 0;
                break;
            }
            put = int(done);
        }
        e->position += put;
        // Only a platform file can get here with a position past the size, as the length for a
        // view was cut above.
        if (e->position > e->size) e->size = e->position;
        total += put;
        if (put < n) break;
        length -= n;
        in += n;
    }
    store_byte(e->busy, 0);
    return total;
}

// A position outside the file is pulled to the nearest end and still counts as success, so seeking
// can't extend a file.
int FILE_seek(int handle, int position) {
    Held h(handle);
    if (!h.e) return 0;
    HANDLEENTRY* e = h.e;
    if (position > e->size) position = e->size;
    if (position < 0) position = 0;
    if (!e->view) {
        // The platform pointer moves first; if that fails, the recorded position stays as it was.
        uint32_t at = plat::file_seek(e->os, position, plat::FILE_FROM_BEGIN);
        if (at == plat::FILE_BAD_POSITION) return 0;
        position = int(at);
    }
    e->position = position;
    return 1;
}

int FILE_tell(int handle) {
    Held h(handle);
    if (!h.e) return 0;
    if (h.e->view) return h.e->position;
    // Moving by 0 from the current place asks the platform where its pointer is. A failure returns
    // 0, which is also the start of the file.
    uint32_t at = plat::file_seek(h.e->os, 0, plat::FILE_FROM_CURRENT);
    return at == plat::FILE_BAD_POSITION || at > uint32_t(INT_MAX) ? 0 : int(at);
}

// Sets the size by moving the file pointer and ending the file there, so a length beyond the
// present size is passed on too. On success the position is the new end.
int FILE_truncate(int handle, int length) {
    Held h(handle);
    if (!h.e) return 0;
    HANDLEENTRY* e = h.e;
    if (e->view || !e->os) {
        plat::set_last_error(plat::ERR_ACCESS_DENIED); // a mapping cannot change its size
        return 0;
    }
    if (length < 0) {
        plat::set_last_error(plat::ERR_NEGATIVE_SEEK);
        return 0;
    }
    // The end goes at the length asked for, then the position follows it.
    if (plat::file_seek(e->os, length, plat::FILE_FROM_BEGIN) == plat::FILE_BAD_POSITION) return 0;
    if (!plat::file_set_end(e->os)) {
        uint32_t err = plat::get_last_error();
        // Puts the platform pointer back to match the recorded position, or the next transfer
        // would happen at the wrong place.
        plat::file_seek(e->os, e->position, plat::FILE_FROM_BEGIN);
        plat::set_last_error(err);
        return 0;
    }
    e->size = length;
    e->position = length;
    return 1;
}

// Null outputs are skipped.
int FILE_getinfo(int handle, int* mode, int* blocksize, int* size, int* freebytes) {
    Held h(handle);
    if (!h.e) return 0;
    HANDLEENTRY* e = h.e;
    if (mode) *mode = e->mode;
    if (blocksize) *blocksize = e->blocksize;
    if (size) *size = e->size;
    if (freebytes) {
        *freebytes = 0;
        char root[4] = {char(e->device + 64), ':', '\\', 0};
        plat::DiskFree32 df;
        if (e->device && plat::disk_free_space(root, &df)) *freebytes = clamp_free(df);
        // A failed free space query leaves 0 in freebytes and doesn't count as a failure of the
        // call.
        plat::set_last_error(plat::ERR_SUCCESS);
    }
    return 1;
}

// The pointer is returned after the lock is left. For a mapped file it is good only until the
// handle is closed; for a memory handle it is the caller's own block.
void* FILE_getview(int handle) {
    Held h(handle);
    return h.e ? h.e->view : nullptr;
}

// Doesn't use Held: the running transfer keeps the drive lock, so waiting for it would last until
// there was nothing left to cancel.
int FILE_cancelnative(int handle) {
    int index = ~handle;
    if (handle >= 0 || !g_table || index >= g_count || !load_byte(g_table[index].used)) {
        plat::set_last_error(plat::ERR_INVALID_HANDLE);
        return 0;
    }
    // Returns 1 when a transfer was running and 0 when none was; the swap lets just one of several
    // cancelling threads get the 1.
    return std::atomic_ref<uint8_t>(g_table[index].busy).exchange(0, std::memory_order_acq_rel);
}

int FILE_handledevice(int handle) {
    Held h(handle);
    return h.e ? h.e->device : 0;
}

// Returns with the drive lock still entered, which holds up work on other handles of the same
// drive as well. Each success needs one FILE_unlockhandle.
int FILE_lockhandle(int handle) {
    plat::set_last_error(plat::ERR_SUCCESS);
    int index = ~handle;
    if (handle >= 0 || !g_table || index >= g_count || !load_byte(g_table[index].used)) {
        plat::set_last_error(plat::ERR_INVALID_HANDLE);
        return 0;
    }
    enter(drive_lock(g_table[index].device));
    return 1;
}

// Must be called while the handle is still open, because a closed one fails the check and the lock
// isn't left.
int FILE_unlockhandle(int handle) {
    plat::set_last_error(plat::ERR_SUCCESS);
    int index = ~handle;
    if (handle >= 0 || !g_table || index >= g_count || !load_byte(g_table[index].used)) {
        plat::set_last_error(plat::ERR_INVALID_HANDLE);
        return 0;
    }
    leave(drive_lock(g_table[index].device));
    return 1;
}

int FILE_delete(const char* name) {
    plat::set_last_error(plat::ERR_SUCCESS);
    // A bar marks an entry inside an archive, which is no file to delete.
    if (!name || has_bar(name)) {
        plat::set_last_error(plat::ERR_INVALID_NAME);
        return 0;
    }
    return plat::file_delete(name) ? 1 : 0;
}

// ---- Paths and drives -------------------------------------------------------

int FILE_fullpathn(const char* name, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    char* file_part = nullptr;
    uint32_t n = name ? plat::full_path(name, uint32_t(size), buffer, &file_part) : 0;
    // A result as large as the buffer or larger means the path did not fit.
    if (n == 0 || n >= uint32_t(size)) {
        copy_cut(buffer, size_t(size), name);
        return 0;
    }
    char root[FILE_MAXPATH];
    FILE_rootpath(buffer, root);
    plat::VolumeInfo vi;
    if (!plat::volume_information(root, &vi)) return 0;
    // On a volume that doesn't keep case the path is put in capitals, ASCII letters only.
    if (!(vi.flags & plat::VOLUME_CASE_PRESERVED)) {
        for (char* p = buffer; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
    }
    if (vi.flags & plat::VOLUME_UNICODE_ON_DISK) return 1;
    // The stored case of the file's own name.
    plat::FindData fd;
    plat::Find f = file_part ? plat::find_first(name, &fd) : nullptr;
    if (f) {
        size_t head = size_t(file_part - buffer);
        size_t len = std::strlen(fd.name);
        // Replaces just the last component: after "C:\DIR\" head is 7, and a stored name of 10
        // letters needs a buffer of at least 18. The extra byte copies the terminator; a name that
        // doesn't fit leaves the path as it was.
        if (head + len < size_t(size)) std::memcpy(file_part, fd.name, len + 1);
        plat::find_close(f);
    }
    plat::set_last_error(plat::ERR_SUCCESS);
    return 1;
}

void FILESYS_fullpath(const char* name, char* buffer) {
    FILE_fullpathn(name, buffer, FILE_MAXPATH);
}

// "c:\dir\a.txt" gives "c:\", "//server/share/x" gives "\\server\share\", and a path with neither
// form gives an empty string. The buffer must hold FILE_MAXPATH bytes.
void FILE_rootpath(const char* path, char* buffer) {
    if (!buffer) return;
    buffer[0] = 0;
    if (!path) return;
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    std::string root;
    if (path[0] && path[1] == ':') {
        root = std::string(path, 2) + "\\";
    } else if (sep(path[0]) && sep(path[1])) {
        // \\server\share\ : up to the separator after the share.
        const char* p = path + 2;
        int seps = 0;
        root = "\\\\";
        for (; *p; ++p) {
            if (sep(*p)) {
                root += '\\';
                if (++seps == 2) break;
            } else {
                root += *p;
            }
        }
        // Supplies the closing separator when the path ends at the share name or before it.
        if (seps < 2) root += '\\';
    }
    copy_cut(buffer, FILE_MAXPATH, root.c_str());
}

// Returns a capital letter, or 0 for archive names, network paths and paths that can't be
// resolved. A null name means the current directory.
int FILE_driveletter(const char* name) {
    if (has_bar(name)) return 0;
    char full[FILE_MAXPATH + 1];
    uint32_t n = plat::full_path(name ? name : ".", sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full || full[1] != ':') return 0;
    char c = full[0];
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

int FILE_drivenumber(const char* name) {
    int letter = FILE_driveletter(name);
    // 'C' is 67, so it gives 3; adding 64 elsewhere in the file reverses this.
    return letter >= 'A' && letter <= 'Z' ? letter - 64 : 0;
}

int FILESYS_namedevice(const char* name) {
    if (has_bar(name)) return 0;
    return FILE_drivenumber(name);
}

// Writes the root of the name's path to buffer, which needs FILE_MAXPATH bytes, and returns its
// letter only if the system lists that drive. After a 0 the buffer may still hold a root, such as
// a network share.
int FILE_drivefromroot(const char* name, char* buffer) {
    char full[FILE_MAXPATH];
    if (!buffer) return 0;
    buffer[0] = 0;
    uint32_t n = name ? plat::full_path(name, sizeof full, full, nullptr) : 0;
    // A null or unusable name falls back to the current directory.
    if (n == 0 || n >= sizeof full) n = plat::get_current_directory(sizeof full, full);
    if (n == 0 || n >= sizeof full) return 0;
    FILE_rootpath(full, buffer);
    char drives[128];
    uint32_t len = plat::logical_drive_strings(sizeof drives, drives);
    if (len == 0 || len >= sizeof drives) return 0;
    // The list is a run of terminated strings closed by an empty one.
    for (const char* d = drives; *d; d += std::strlen(d) + 1)
        if (strcasecmp(d, buffer) == 0) {
            char c = d[0];
            return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        }
    return 0;
}

// At most INT_MAX, and 0 both for a full drive and for a failed query.
uint32_t FILE_diskfree(const char* root) {
    plat::DiskFree32 df;
    if (!plat::disk_free_space(root, &df)) return 0;
    return uint32_t(clamp_free(df));
}

uint32_t FILESYS_getdrives() {
    return plat::logical_drives();
}

void setdirectory(const char* path) {
    if (!path || !plat::set_current_directory(path)) SYS_aborthook("setdirectory - FAILED ON '%s'\n", path);
}

void getdirectory(char* buffer) {
    // The buffer must have room for 511 bytes, the size promised to the platform here.
    uint32_t n = plat::get_current_directory(511, buffer);
    if (n == 0 || n > 511) {
        buffer[0] = 0;
        SYS_aborthook("getdirectory - FAILED TO FETCH, OR WAS TOO LONG (%d CHAR).\n", int(n));
    }
}
