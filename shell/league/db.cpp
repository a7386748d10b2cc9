/*
 * Finds, reads and rewrites the league files around one shared state, g. DB_ScanLeagues must come
 * first: it fills the headers and loads the base directory, and until then the table calls fail.
 * DB_SelectLeague then picks the slot that tables are read from and written to. A read looks its
 * key up in the directory in memory, opens the slot's file, fetches the bytes and closes it again,
 * so no handle stays open between calls. A rewrite changes the directory in memory only after the
 * new file is in place.
 */
#include "shell/league/db.h"

#include "platform/fs/fs.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr int PRIORITY = 100;

// Headers and present flags are indexed by slot, but only two directories are held: base for slot
// 0 and league for the slot in leagueSlot. Lookups therefore work only while current is one of
// those two.
struct State {
    bool scanned = false;
    bool installed = false; // read the folder the game was installed from
    int current = 0;
    DbHeader headers[DB_SLOTS];
    bool present[DB_SLOTS] = {};
    DbTableEntry base[DB_ENTRIES];
    bool baseLoaded = false;
    DbTableEntry league[DB_ENTRIES];
    // The slot whose directory is in league, -1 for none. It can differ from current: a scan may
    // load a saved league while current stays 0.
    int leagueSlot = -1;
    int found = 0;
};

State g;
int g_writeLimit = -1;


// A league file in a message is named by the file read, not by its game path.
std::string shown(const char* path) {
    std::string native;
    return plat::native_path(path, &native) ? native : std::string(path);
}

void report(const char* func, const char* path, const char* why) {
    std::fprintf(stderr, "%s - league file %s refused: %s\n", func, shown(path).c_str(), why);
}

DbTableEntry* current_dir() {
    if (!g.scanned) return nullptr;
    // A null result makes a lookup fail like an absent table, so a directory of another slot is
    // never used with the current slot's file.
    if (g.current == 0) return g.baseLoaded ? g.base : nullptr;
    return g.leagueSlot == g.current ? g.league : nullptr;
}

const DbTableEntry* find_entry(int key) {
    DbTableEntry* dir = current_dir();
    if (!dir) return nullptr;
    uint32_t n = g.headers[g.current].count;
    // The header's count limits the search and DB_ENTRIES keeps it inside the array. An entry of
    // size 0 has no data in the file, so its key counts as not found.
    for (uint32_t i = 0; i < n && i < DB_ENTRIES; ++i)
        if (dir[i].key == uint32_t(key) && dir[i].size > 0) return &dir[i];
    return nullptr;
}

// Reads length bytes at position of an open handle; true when all came.
bool read_at(int handle, uint32_t position, void* buffer, uint32_t length) {
    return FILE_read(handle, int(position), buffer, int(length), PRIORITY) == int(length);
}

// Counts the writes of a rewrite, for the tests' simulated crash.
bool write_allowed() {
    // With a limit of 1 the first write passes and lowers it to 0; the next one is refused, and so
    // are the later ones.
    if (g_writeLimit < 0) return true;
    if (g_writeLimit == 0) return false;
    --g_writeLimit;
    return true;
}

bool write_at(int handle, uint32_t position, const void* buffer, uint32_t length) {
    if (!write_allowed()) return false;
    return FILE_write(handle, int(position), buffer, int(length), PRIORITY) == int(length);
}

// The slot of a file name "krvlg%03d.dbf", or -1.
int slot_of(const char* name) {
    // The length is tested first, so name + 8 and the digit reads stay inside the string. For
    // krvlg042.dbf the digits give 0 * 100 + 4 * 10 + 2 = 42.
    if (std::strlen(name) != 12 || strncasecmp(name, "krvlg", 5) != 0 || strcasecmp(name + 8, ".dbf") != 0)
        return -1;
    for (int i = 5; i < 8; ++i)
        if (!std::isdigit((unsigned char)name[i])) return -1;
    int slot = (name[5] - '0') * 100 + (name[6] - '0') * 10 + (name[7] - '0');
    // The temporary file's number, 100, is turned away here, so a scan does not take it for a
    // league.
    return slot < DB_SLOTS ? slot : -1;
}

} // namespace

// The folder is joined to DB without a separator, so it must end in its own. The installed flag
// switches the folder for the readers that build their path here.
const char* DB_FileName(int slot) {
    static char path[FILE_MAXPATH];
    const char* base = g.installed ? gGameSettings.installedFrom : gGameSettings.gameDirectory;
    int n = slot < 0 ? std::snprintf(path, sizeof path, "%sDB\\krvlg*.dbf", base)
                     : std::snprintf(path, sizeof path, "%sDB\\krvlg%03d.dbf", base, slot % 1000);
    // snprintf returns the length it wanted, so a result of the buffer size or more means the path
    // was cut. An empty path is returned then, not a cut one.
    if (n < 0 || n >= int(sizeof path)) {
        std::fprintf(stderr, "DB_FileName - path too long: %sDB\\\n", base);
        path[0] = 0;
    }
    return path;
}

// The header is decoded before its version is compared, so out is filled even for another version;
// use it only when 0 comes back.
int DB_ReadHeader(DbHeader* out, const char* path) {
    TIMER_polltasks(0);
    int h = 0;
    if (!FILE_open(path, FILE_OPEN_READONLY, PRIORITY, &h) || !h) return 2;
    uint8_t b[DB_HEADERSIZE];
    bool ok = read_at(h, 0, b, sizeof b);
    FILE_close(h, PRIORITY);
    if (!ok) return 2;
    DB_DecodeHeader(b, out);
    return out->version == DB_VERSION ? 0 : 2;
}

// Checks the first 688 bytes against the real file size. A null block is allocated here and goes
// to the caller; a given one needs room for DB_DIRSIZE bytes. A slot out of range returns block
// without reading.
DbTableEntry* DB_ReadDirectory(DbTableEntry* block, int slot) {
    if (slot < 0 || slot >= DB_SLOTS) return block;
    TIMER_polltasks(0);
    const char* path = DB_FileName(slot);
    int h = 0;
    if (!FILE_open(path, FILE_OPEN_READONLY, PRIORITY, &h) || !h) return nullptr;
    uint8_t b[DB_DATASTART];
    int size = FILE_getsize(h, PRIORITY);
    bool ok = size >= DB_DATASTART && read_at(h, 0, b, sizeof b);
    FILE_close(h, PRIORITY);
    if (!ok) {
        report("DB_ReadDirectory", path, "shorter than its header and directory");
        return nullptr;
    }
    DbHeader hd;
    DB_DecodeHeader(b, &hd);
    DbTableEntry dir[DB_ENTRIES];
    DB_DecodeDirectory(b + DB_HEADERSIZE, dir);
    const char* why = nullptr;
    if (!DB_CheckLayout(hd, dir, uint64_t(size), &why)) {
        report("DB_ReadDirectory", path, why);
        return nullptr;
    }
    if (!block) block = static_cast<DbTableEntry*>(MEM_alloc("DB chunk", DB_DIRSIZE, 0));
    if (!block) return nullptr;
    // Copied only after the layout check, so a refused file leaves the old entries in a given
    // block. DB_SelectLeague relies on this to keep the league it had.
    std::memcpy(block, dir, sizeof dir);
    return block;
}

void DB_ReleaseAll() {
    g.scanned = false;
    g.current = 0;
    g.baseLoaded = false;
    g.leagueSlot = -1;
    std::memset(g.present, 0, sizeof g.present);
}

// Returns 0 at once when already scanned; DB_ReleaseAll must come before a fresh scan. The scanned
// flag is set only after the base directory has loaded, so a failed scan can be tried again.
int DB_ScanLeagues() {
    if (g.scanned) return 0;
    g.installed = false;
    g.current = 0;
    g.leagueSlot = -1;
    g.baseLoaded = false;
    std::memset(g.present, 0, sizeof g.present);
    std::memset(g.headers, 0, sizeof g.headers);

    char dir[FILE_MAXPATH];
    std::snprintf(dir, sizeof dir, "%s", DB_FileName(-1));
    char* star = std::strrchr(dir, '\\');
    if (!dir[0] || !star) return 2;
    star[1] = 0; // the folder, for the found names
    FINDFILE find;
    if (!FILE_findfirst(DB_FileName(-1), &find)) return 2;
    do {
        int slot = slot_of(find.name);
        // The temporary file of a rewrite and names that are no slot are left alone.
        if (slot < 0) continue;
        char path[FILE_MAXPATH];
        if (std::snprintf(path, sizeof path, "%s%s", dir, find.name) >= int(sizeof path)) continue;
        DbHeader h;
        if (DB_ReadHeader(&h, path) != 0) {
            // A saved league that cannot be read is skipped; the base file must be good.
            std::fprintf(stderr, "DB_ScanLeagues - league file %s is unreadable or of another version\n",
                         shown(path).c_str());
            if (slot == 0) {
                FILE_findclose(&find);
                return 2;
            }
            continue;
        }
        g.headers[slot] = h;
        g.present[slot] = true;
    } while (FILE_findnext(&find));
    FILE_findclose(&find);

    if (!g.present[0] || !DB_ReadDirectory(g.base, 0)) return 2;
    g.baseLoaded = true;
    g.scanned = true;
    int mode = gGameSettings.gameMode, slot = gGameSettings.leagueSlot;
    // The league named in the settings is loaded ahead, but current stays 0 until DB_SelectLeague.
    // If it is absent or refused, the mode falls back to 2 and the scan still succeeds.
    if (mode > 4 && slot >= 1 && slot <= 99) {
        if (g.present[slot] && DB_ReadDirectory(g.league, slot)) {
            g.leagueSlot = slot;
        } else {
            g.leagueSlot = -1;
            gGameSettings.gameMode = 2;
        }
    }
    return 0;
}

// A slot other than 0 is checked alone: 2 when absent, 1 when the name differs. Slot 0 means a
// search upwards from the base file, where the lowest slot wins among equal names. A null name is
// filled with a pointer into g, not a copy.
int DB_FindLeague(const char** name, int* slot) {
    if (!g.scanned || !name || !slot) return 2;
    if (*slot != 0) {
        if (*slot < 0 || *slot >= DB_SLOTS || !g.present[*slot]) return 2;
        if (!*name) {
            *name = g.headers[*slot].name;
            return 0;
        }
        return std::strcmp(*name, g.headers[*slot].name) == 0 ? 0 : 1;
    }
    for (int s = 0; s < DB_SLOTS; ++s) {
        if (!g.present[s]) continue;
        if (!*name) {
            *name = g.headers[s].name;
            *slot = s;
            g.found = s;
            return 0;
        }
        if (std::strcmp(*name, g.headers[s].name) == 0) {
            *slot = s;
            g.found = s;
            return 0;
        }
    }
    return 1;
}

int DB_SelectLeague(const char* name, int slot) {
    const char* n = name;
    int s = slot;
    int r = DB_FindLeague(&n, &s);
    if (r) return r;
    if (!g.present[s]) return 2;
    // Nothing is read when this slot's directory is already held. On failure current and
    // leagueSlot keep their values, so the former league stays selected.
    if (s != 0 && s != g.leagueSlot) {
        if (!DB_ReadDirectory(g.league, s)) return 2;
        g.leagueSlot = s;
    }
    g.current = s;
    return 0;
}

int DB_TableCount(int key) {
    if (!g.scanned) return -2;
    const DbTableEntry* e = find_entry(key);
    return e ? int(e->count) : -1;
}

// Size and count are zeroed first, so they are 0 on failure. With a null block one is allocated to
// the table's size, and the caller has to free it.
void* DB_ReadTable(int key, int* size, int* count, void* block, int blocksize, const char* name) {
    if (size) *size = 0;
    if (count) *count = 0;
    const DbTableEntry* e = find_entry(key);
    if (!e) return nullptr;
    if (block && blocksize < int(e->size)) {
        std::fprintf(stderr, "DB_ReadTable - table %d (%u bytes) does not fit the block of %d bytes\n", key, e->size,
                     blocksize);
        return nullptr;
    }
    TIMER_polltasks(0);
    int h = 0;
    if (!FILE_open(DB_FileName(g.current), FILE_OPEN_READONLY, PRIORITY, &h) || !h) return nullptr;
    bool own = !block;
    if (own) block = MEM_alloc(name ? name : "DB records", int(e->size), 64);
    bool ok = block && read_at(h, e->offset, block, e->size);
    FILE_close(h, PRIORITY);
    if (!ok) {
        if (own && block) MEM_free(block);
        return nullptr;
    }
    if (size) *size = int(e->size);
    if (count) *count = int(e->count);
    return block;
}

void* DB_ReadTableNamed(int key, int* size, int* count, const char* name) {
    return DB_ReadTable(key, size, count, nullptr, 0, name);
}

void* DB_ReadRecord(int key, int index, void* block) {
    if (key == DBKEY_EXHIBITION || key == DBKEY_LEAGUE || key == DBKEY_INJURIES || index < 0) return nullptr;
    // Player records from 2228 on are kept in the table three keys higher: record 2230 of key 1 is
    // read as record 2 of key 4.
    if (index > 2227 && (key == DBKEY_PLAYERS || key == DBKEY_RATINGS || key == DBKEY_PLAYERKEY)) {
        key += 3;
        index -= 2228;
    }
    const DbTableEntry* e = find_entry(key);
    if (!e || uint32_t(index) >= e->count) return nullptr;
    TIMER_polltasks(0);
    int h = 0;
    if (!FILE_open(DB_FileName(g.current), FILE_OPEN_READONLY, PRIORITY, &h) || !h) return nullptr;
    bool own = !block;
    if (own) block = MEM_alloc("DB record", int(e->recsize), 64);
    // With an offset of 688 and 100-byte records, record 3 starts at 688 + 3 * 100 = 988.
    bool ok = block && read_at(h, e->offset + uint32_t(index) * e->recsize, block, e->recsize);
    FILE_close(h, PRIORITY);
    if (!ok) {
        if (own && block) MEM_free(block);
        return nullptr;
    }
    return block;
}

namespace {

// Overwrites the table in place when size and count are unchanged, else builds a whole new file.
// The key must already have a directory entry, even an absent one; none is added.
int write_table(int key, const void* data, int size, int count) {
    DbTableEntry* dir = current_dir();
    if (!dir || size < 0 || count < 0 || (size && !data)) return 2;
    DbHeader& header = g.headers[g.current];
    int at = -1;
    for (uint32_t i = 0; i < header.count && i < DB_ENTRIES; ++i)
        if (dir[i].key == uint32_t(key)) {
            at = int(i);
            break;
        }
    if (at < 0) return 2;
    DbTableEntry& entry = dir[at];
    // Copied, because the call for the temporary name below reuses DB_FileName's buffer.
    std::string path = DB_FileName(g.current);
    TIMER_polltasks(0);

    if (uint32_t(size) == entry.size && uint32_t(count) == entry.count && entry.size > 0) {
        int h = 0;
        if (!FILE_open(path.c_str(), 0, PRIORITY, &h) || !h) return 2;
        bool ok = FILE_write(h, int(entry.offset), data, size, PRIORITY) == size;
        FILE_close(h, PRIORITY);
        return ok ? 0 : 2;
    }

    // The new layout, kept apart until the new file is in place.
    int64_t d = int64_t(size) - int64_t(entry.size);
    DbHeader nh = header;
    DbTableEntry nd[DB_ENTRIES];
    std::memcpy(nd, dir, sizeof nd);
    // The difference is signed, so shrinking works too: from 1000 to 400 bytes it is -600.
    nh.size = uint32_t(int64_t(nh.size) + d);
    // An absent table takes its place after the one before it.
    if (entry.size == 0) {
        uint32_t place = DB_DATASTART;
        // The last present table before this one decides: 400 bytes at offset 688 put the new
        // table at 1088.
        for (int i = 0; i < at; ++i)
            if (nd[i].size) place = nd[i].offset + nd[i].size;
        nd[at].offset = place;
    }
    nd[at].size = uint32_t(size);
    nd[at].count = uint32_t(count);
    // With no records the old record size is kept, which also avoids a division by zero.
    if (count) nd[at].recsize = uint32_t(size / count);
    // Later entries are taken to lie later in the file, so they move by the same difference and
    // the data stays back to back.
    for (uint32_t i = uint32_t(at) + 1; i < nh.count && i < DB_ENTRIES; ++i)
        if (nd[i].size) nd[i].offset = uint32_t(int64_t(nd[i].offset) + d);

    std::string temp = DB_FileName(DB_TEMPSLOT);
    // A temporary file left by an interrupted rewrite is only that: the league file is whole.
    if (plat::file_attributes(temp.c_str()) != plat::FILE_ATTR_INVALID) FILE_deletesync(temp.c_str(), PRIORITY);
    int in = 0, out = 0;
    if (!FILE_open(path.c_str(), FILE_OPEN_READONLY, PRIORITY, &in) || !in) return 2;
    if (!FILE_open(temp.c_str(), FILE_OPEN_CREATE, PRIORITY, &out) || !out) {
        FILE_close(in, PRIORITY);
        return 2;
    }
    uint8_t head[DB_DATASTART];
    DB_EncodeHeader(nh, head);
    DB_EncodeDirectory(nd, head + DB_HEADERSIZE);
    bool ok = write_at(out, 0, head, DB_HEADERSIZE) && write_at(out, DB_HEADERSIZE, head + DB_HEADERSIZE, DB_DIRSIZE);
    std::vector<uint8_t> copy;
    for (uint32_t i = 0; ok && i < nh.count && i < DB_ENTRIES; ++i) {
        if (int(i) == at) {
            if (size) ok = write_at(out, nd[i].offset, data, uint32_t(size));
            continue;
        }
        if (!dir[i].size) continue;
        copy.resize(dir[i].size);
        ok = read_at(in, dir[i].offset, copy.data(), dir[i].size) &&
             write_at(out, nd[i].offset, copy.data(), dir[i].size);
    }
    FILE_close(in, PRIORITY);
    FILE_close(out, PRIORITY);
    if (!ok) return 2;
    // Up to here the league file and the directory in memory both hold the old layout, so an
    // earlier return leaves them in agreement.
    if (!plat::file_replace(temp.c_str(), path.c_str())) return 2;
    header = nh;
    std::memcpy(dir, nd, sizeof nd);
    return 0;
}

} // namespace

int DB_WriteTable(int key, const void* data, int size, int count) {
    if (!g.scanned) return 2;
    // The exhibition table belongs to the base file, so slot 0 is made current for the write and
    // the selected league is put back whatever the result.
    if (key == DBKEY_EXHIBITION && g.current != 0) {
        int keep = g.current;
        g.current = 0;
        int r = write_table(key, data, size, count);
        g.current = keep;
        return r;
    }
    return write_table(key, data, size, count);
}

const char* DB_CurrentHeader(int* slot) {
    if (slot) *slot = g.current;
    if (!g.scanned || !g.present[g.current]) return nullptr;
    return g.headers[g.current].name;
}

void* DB_ReadInstalledBaseTable(int key, int* size, int* count, const char* name) {
    if (size) *size = 0;
    if (count) *count = 0;
    if (!g.scanned) return nullptr;
    // The untouched base file: its own header and directory, read aside.
    State keep = g;
    g.installed = true;
    void* block = nullptr;
    DbHeader h;
    if (DB_ReadHeader(&h, DB_FileName(0)) == 0 && DB_ReadDirectory(g.base, 0)) {
        // find_entry takes its count from headers[0], so the header must be swapped along with the
        // directory.
        g.headers[0] = h;
        g.current = 0;
        block = DB_ReadTable(key, size, count, nullptr, 0, name);
    }
    // Puts back the folder flag, the header and the base directory overwritten above. The block
    // now belongs to the caller.
    g = keep;
    return block;
}

int DB_CurrentSlot() {
    return g.current;
}

bool DB_IsScanned() {
    return g.scanned;
}

// Only writes through write_at are counted; the in-place overwrite in write_table is not.
void DB_SetWriteLimit(int writes) {
    g_writeLimit = writes;
}
