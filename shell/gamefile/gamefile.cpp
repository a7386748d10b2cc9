/*
 * Turns rows of the game's file table into paths, puts the language into their names and keeps the
 * right archive current in the file system. A row lies either loose in a folder or inside an
 * archive; for the second kind GAMEFILE_ResolvePath makes the archive current, so the entry must
 * be loaded before another archive is selected. Archives are opened through open_current, which
 * turns down a missing or damaged one and reports it. The current archive is state shared by all
 * callers.
 */
#include "shell/gamefile/gamefile.h"

#include "platform/fs/fs.h"
#include "shell/settings/settings.h"
#include "sys/archive/archive.h"
#include "sys/file/file.h"
#include "sys/fileload/fileload.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>

namespace {

// Both tables are indexed by the language setting, 0 to 5, and must keep the same order: 2 gives G
// here and GER below.
const char kLetter[6] = {'E', 'S', 'G', 'F', 'R', 'C'};
const char* const kLetters3[6] = {"ENG", "SWE", "GER", "FIN", "FRE", "CZE"};

bool g_remember = false;
char g_remembered[GAMEFILE_PATHSIZE];

void too_long(const char* func, const char* a, const char* b) {
    std::fprintf(stderr, "%s - path too long: %s%s (at most %d characters)\n", func, a, b, GAMEFILE_PATHSIZE - 1);
}

// a + b into out of size bytes; false (out untouched) when it does not fit.
bool join(char* out, int size, const char* a, const char* b) {
    // The sum must leave room for the closing zero: size 8 takes 7 characters. Building in tmp
    // lets out be the same buffer as a or b, and caps the result at 1023 characters whatever the
    // size.
    size_t la = std::strlen(a), lb = std::strlen(b);
    if (size <= 0 || la + lb >= size_t(size)) return false;
    char tmp[1024];
    if (la + lb >= sizeof tmp) return false;
    std::memcpy(tmp, a, la);
    std::memcpy(tmp + la, b, lb + 1);
    std::memcpy(out, tmp, la + lb + 1);
    return true;
}

const char* base_of(bool installed) {
    return installed ? gGameSettings.installedFrom : gGameSettings.gameDirectory;
}

// The archive's folder part and name ("REQUIRED\FONT.VIV").
bool archive_relative(int kind, char* out, int size) {
    const GameArchive* a = GAMEFILE_Archive(kind);
    if (!a) return false;
    const GameFolder* f = GAMEFILE_Folder(a->folder);
    char folder[64];
    std::snprintf(folder, sizeof folder, "%s\\", a->folder ? f->name : "");
    return join(out, size, a->folder ? folder : "", a->name);
}

// The archive's full path with the language put in; false when it does not fit.
// The language goes into the game's own part of the path only, never into
// the folder the game sits in.
bool archive_fullpath(int kind, char* out, int size, const char* func) {
    char rel[GAMEFILE_PATHSIZE], sub[GAMEFILE_PATHSIZE];
    if (!archive_relative(kind, rel, sizeof rel)) return false;
    if (GAMEFILE_SubstituteLanguage(rel, gGameSettings.language, sub, sizeof sub) != 0) return false;
    const GameArchive* a = GAMEFILE_Archive(kind);
    // sub goes in as the relative name and comes out as the full path.
    if (GAMEFILE_MakePath(sub, sizeof sub, GAMEFILE_Folder(a->folder)->flag) != 0) return false;
    size_t n = std::strlen(sub);
    if (n >= size_t(size)) {
        too_long(func, sub, "");
        return false;
    }
    std::memcpy(out, sub, n + 1);
    return true;
}

// The file the current archive was opened from: a relative name stands for
// another file once the game folder moves (tests point it at a tree of
// their own), so the archive is the current one only when both agree.
std::string g_currentNative;

std::string native_of(const char* path) {
    std::string native;
    if (!plat::native_path(path, &native)) native = path;
    return native;
}

bool is_current(const char* path) {
    const char* current = FILE_archivename();
    return current && strcasecmp(current, path) == 0 && g_currentNative == native_of(path);
}

// An archive named in a message once a run: a broken install says what is
// broken, once, and the game goes on without what the archive holds.
void report_archive(const char* path, const char* what) {
    std::string native;
    if (!plat::first_report("archive", path, &native)) return;
    std::fprintf(stderr, "GAMEFILE - the archive %s %s; the game goes on without what it holds\n", native.c_str(),
                 what);
}

// Whether the archive's directory fits the file, checked the first time it
// is opened (a garbled archive must not hand out entries).
bool archive_sound(const char* path) {
    // Only archives that passed are kept, so a damaged one is read again on the next try. The lock
    // is not held during the reading; two threads may check the same file, and the second insert
    // changes nothing.
    static std::mutex lock;
    static std::set<std::string> sound;
    {
        std::lock_guard<std::mutex> g(lock);
        if (sound.count(path)) return true;
    }
    // The directory fits the file, and so does every entry it lists (a file
    // cut short keeps its directory and loses its entries).
    void* dir = FILE_tryloadbigdir(path, 0);
    if (!dir) return false;
    const int64_t bytes = FILE_trysize(path);
    bool fits = true;
    for (int i = 0, n = BIG_count(dir); i < n && fits; ++i) {
        int offset = 0, size = 0;
        // Added in 64 bits: an offset of 2000000000 with a size of 500000000 would overflow an
        // int.
        fits = BIG_findentry(dir, nullptr, i, &offset, &size) && int64_t(offset) + size <= bytes;
    }
    FILE_freeblock(dir);
    if (!fits) return false;
    std::lock_guard<std::mutex> g(lock);
    sound.insert(path);
    return true;
}

bool open_current(const char* path) {
    if (is_current(path)) return true;
    FILE_openarchive(path);
    // Must come before the next test, which compares it: with the last archive's name still there,
    // a good open would count as failed.
    g_currentNative = native_of(path);
    if (!is_current(path)) {
        report_archive(path, FILE_exists(path) ? "cannot be read" : "is missing");
        return false;
    }
    if (!archive_sound(path)) {
        FILE_openarchive(nullptr);
        report_archive(path, "is damaged: it holds no archive directory that fits it");
        return false;
    }
    return true;
}

} // namespace

// Replaces one character by one or three by three, so the length n holds throughout. Language 1
// turns TEXT$.DAT into TEXTS.DAT and TEXT$$$.DAT into TEXTSWE.DAT; a language outside 0 to 5
// leaves the name as it is and still returns 0.
int GAMEFILE_SubstituteLanguage(const char* name, int language, char* out, int size) {
    char tmp[GAMEFILE_PATHSIZE + 4];
    size_t n = std::strlen(name);
    if (n >= sizeof tmp) return -1;
    std::memcpy(tmp, name, n + 1);
    char* p = std::strchr(tmp, '$');
    if (p && language >= 0 && language < 6) {
        if (p[1] == '$' && p[2] == '$')
            std::memcpy(p, kLetters3[language], 3);
        else
            *p = kLetter[language];
    }
    if (size <= 0 || n >= size_t(size)) return -1;
    std::memcpy(out, tmp, n + 1);
    return 0;
}

int GAMEFILE_FolderPath(char* out, int size, int folder, int allow) {
    const GameFolder* f = GAMEFILE_Folder(folder);
    if (!f) return -1;
    // installedFrom is the base only when the caller allows it and an install type is set; the
    // disk is not looked at.
    const char* base = base_of(allow && gGameSettings.installType != 0);
    char part[64];
    std::snprintf(part, sizeof part, "%s\\", f->name);
    if (!join(out, size, base, part)) {
        too_long("GAMEFILE_FolderPath", base, part);
        return -1;
    }
    return 0;
}

bool GAMEFILE_Exists(const char* path) {
    return path && plat::file_attributes(path) != plat::FILE_ATTR_INVALID;
}

int GAMEFILE_MakePath(char* path, int size, int flag) {
    char full[GAMEFILE_PATHSIZE];
    if (!join(full, sizeof full, gGameSettings.gameDirectory, path)) {
        too_long("GAMEFILE_MakePath", gGameSettings.gameDirectory, path);
        return -1;
    }
    // With the flag set, a file missing from the game folder gets its path under installedFrom
    // instead. That second path is not tested, so a result of 0 does not promise that the file
    // exists.
    if (flag && !GAMEFILE_Exists(full) && !join(full, sizeof full, gGameSettings.installedFrom, path)) {
        too_long("GAMEFILE_MakePath", gGameSettings.installedFrom, path);
        return -1;
    }
    size_t n = std::strlen(full);
    if (n >= size_t(size)) {
        too_long("GAMEFILE_MakePath", full, "");
        return -1;
    }
    std::memcpy(path, full, n + 1);
    return 0;
}

int GAMEFILE_ArchivePath(char* out, int size, int location) {
    int kind = location - GAMEFILE_ARCHIVEBASE;
    const GameArchive* a = GAMEFILE_Archive(kind);
    if (!a) return -1;
    int type = gGameSettings.installType;
    // Chosen by the settings, not by what is on disk: type 2 with folder flag 0 gives
    // installedFrom; type 2 with flag 1, or type 0, gives gameDirectory.
    bool installed = type >= 1 && type <= 3 && GAMEFILE_Folder(a->folder)->flag == 0;
    char rel[GAMEFILE_PATHSIZE], sub[GAMEFILE_PATHSIZE];
    if (!archive_relative(kind, rel, sizeof rel)) return -1;
    if (GAMEFILE_SubstituteLanguage(rel, gGameSettings.language, sub, sizeof sub) != 0) return -1;
    if (!join(out, size, base_of(installed), sub)) {
        too_long("GAMEFILE_ArchivePath", base_of(installed), sub);
        return -1;
    }
    return 0;
}

// Returns 0 for a loose file, with its full path in out, and 1 for an archive entry, with only the
// entry's name in out; -1 when the row is unknown or a path does not fit.
int GAMEFILE_ResolvePath(char* out, int size, int row) {
    const GameFileRow* r = GAMEFILE_Row(row);
    if (!r) return -1;
    if (r->location < GAMEFILE_FOLDERS) {
        const GameFolder* f = GAMEFILE_Folder(r->location);
        char rel[GAMEFILE_PATHSIZE];
        char folder[64] = "";
        if (r->location) std::snprintf(folder, sizeof folder, "%s\\", f->name);
        // Holds names of up to 15 characters; a longer one makes the row fail with -1.
        char sub[16];
        if (GAMEFILE_SubstituteLanguage(r->name, gGameSettings.language, sub, sizeof sub) != 0) return -1;
        if (!join(rel, sizeof rel, folder, sub)) return -1;
        if (GAMEFILE_MakePath(rel, sizeof rel, f->flag) != 0) return -1;
        size_t n = std::strlen(rel);
        if (n >= size_t(size)) {
            too_long("GAMEFILE_ResolvePath", rel, "");
            return -1;
        }
        std::memcpy(out, rel, n + 1);
        return 0;
    }
    int kind = r->location - GAMEFILE_ARCHIVEBASE;
    if (!GAMEFILE_Archive(kind)) return -1; // the placeholder row
    char path[GAMEFILE_PATHSIZE];
    if (!archive_fullpath(kind, path, sizeof path, "GAMEFILE_ResolvePath")) return -1;
    if (GAMEFILE_SubstituteLanguage(r->name, gGameSettings.language, out, size) != 0) return -1;
    // The answer below is 1 whether or not the archive opened: it says where the row lies.
    open_current(path);
    if (g_remember) std::snprintf(g_remembered, sizeof g_remembered, "%s", path);
    return 1;
}

void* GAMEFILE_Open(int row, int flags) {
    char path[GAMEFILE_PATHSIZE];
    if (GAMEFILE_ResolvePath(path, sizeof path, row) < 0) return nullptr;
    return FILE_load(path, flags);
}

int GAMEFILE_OpenArchive(int kind) {
    if (kind == GAMEFILE_CLOSEARCHIVE) {
        FILE_openarchive(nullptr);
        return 0;
    }
    char path[GAMEFILE_PATHSIZE];
    if (!archive_fullpath(kind, path, sizeof path, "GAMEFILE_OpenArchive")) return 0;
    return open_current(path) ? 1 : 0;
}

// Row 0 or an unknown row closes the current archive; a loose file's row also returns 0 but leaves
// the archive as it is.
int GAMEFILE_SelectArchiveOf(int row) {
    const GameFileRow* r = GAMEFILE_Row(row);
    if (!r || row == 0) {
        FILE_openarchive(nullptr);
        return 0;
    }
    int kind = r->location - GAMEFILE_ARCHIVEBASE;
    if (!GAMEFILE_Archive(kind)) return 0;
    char path[GAMEFILE_PATHSIZE];
    if (!archive_fullpath(kind, path, sizeof path, "GAMEFILE_SelectArchiveOf")) return 0;
    return open_current(path) ? 1 : 0;
}

int GAMEFILE_OpenArchiveByName(const char* name) {
    if (!name || !*name) {
        FILE_openarchive(nullptr);
        return 0;
    }
    for (int row = 0; row < GAMEFILE_ROWS; ++row) {
        const GameFileRow* r = GAMEFILE_Row(row);
        // Compared with the table's own spelling, with any $ still in it; the first match decides.
        if (strcasecmp(r->name, name) != 0) continue;
        char path[GAMEFILE_PATHSIZE];
        // Only a loose file can be opened as an archive: the answer 1, a row inside another
        // archive, is turned down like -1.
        if (GAMEFILE_ResolvePath(path, sizeof path, row) != 0) return 0;
        // Tested before open_current, so a missing file does not displace the archive that is
        // open.
        if (!FILE_exists(path)) {
            report_archive(path, "is missing");
            return 0;
        }
        return open_current(path) ? 1 : 0;
    }
    return 0;
}

int GAMEFILE_MoveFile(const char* from, const char* to) {
    return plat::file_move(from, to) ? 1 : -1;
}

// Switching on records nothing yet; the path appears with the next archive row
// GAMEFILE_ResolvePath handles. Switching off empties it.
void GAMEFILE_RememberPaths(int on) {
    g_remember = on != 0;
    if (!on) g_remembered[0] = 0;
}

// Points at the one shared buffer, which the next remembered path overwrites.
const char* GAMEFILE_RememberedPath() {
    return g_remembered;
}
