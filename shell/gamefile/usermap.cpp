// The user file map: every file below the game folder's "user" folder by a
// key made from its size and contents.
#include "platform/fs/fs.h"
#include "shell/gamefile/gamefile.h"
#include "shell/settings/settings.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// The index is the KIND_ value; KIND_OTHER has no name here and is what remains when none matches.
const char* const kKinds[3] = {"faces", "teams", "taunts"};
// Deeper folders are not walked: a link back up must not loop for ever.
constexpr int kMaxDepth = 16;

// Entry i is the remainder of byte i after eight shifts from the top bit. For i = 1 seven shifts
// bring the bit to the top and the eighth yields 0x04C11DB7.
void crc_table(uint32_t* t) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = c & 0x80000000u ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
}

// With size 0 the loop does not run and the result is ~0xFFFFFFFF = 0.
uint32_t crc_with(const uint32_t* t, const void* data, int size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) c = (c << 8) ^ t[(c >> 24) ^ p[i]];
    return ~c;
}

} // namespace

uint32_t GAMEFILE_Crc32(const void* data, int size) {
    static uint32_t t[256];
    // The static's initialiser fills the table once, before the first checksum, also when threads
    // call together.
    static bool made = [] {
        crc_table(t);
        return true;
    }();
    (void)made;
    return crc_with(t, data, size);
}

CUserFileMap::CUserFileMap() {
    m_root[0] = 0;
    crc_table(m_crc);
}

// "user\" is appended directly, so gameDirectory must end in a separator. A path that is too long
// leaves the map empty.
void CUserFileMap::Init() {
    m_entries.clear();
    if (std::snprintf(m_root, sizeof m_root, "%suser\\", gGameSettings.gameDirectory) >= int(sizeof m_root)) {
        std::fprintf(stderr, "CUserFileMap::Init - the user folder's path is too long\n");
        m_root[0] = 0;
        return;
    }
    Rebuild();
}

// The first walk only counts, the second reads and adds. The count is an upper limit, as files
// without a key and duplicates are dropped later. Pointers from the Find methods point into
// m_entries and die here.
void CUserFileMap::Rebuild() {
    m_entries.clear();
    int count = Walk(gGameSettings.gameDirectory, "user", false, 0);
    m_entries.reserve(size_t(count) + 20);
    Walk(gGameSettings.gameDirectory, "user", true, 0);
}

// The kind comes from the innermost folder's name alone: user\faces\a.fsh is a face,
// user\faces\new\a.fsh is KIND_OTHER. Returns the files found, subfolders included, whether or not
// they were added.
int CUserFileMap::Walk(const char* directory, const char* name, bool add, int depth) {
    int kind = KIND_OTHER;
    for (int i = 0; i < 3; ++i)
        if (strcasecmp(name, kKinds[i]) == 0) kind = i;
    char folder[GAMEFILE_PATHSIZE], pattern[GAMEFILE_PATHSIZE];
    if (std::snprintf(folder, sizeof folder, "%s%s\\", directory, name) >= int(sizeof folder) ||
        std::snprintf(pattern, sizeof pattern, "%s*.*", folder) >= int(sizeof pattern)) {
        std::fprintf(stderr, "CUserFileMap::Walk - path too long: %s%s\n", directory, name);
        return 0;
    }
    plat::FindData fd;
    plat::Find f = plat::find_first(pattern, &fd);
    if (!f) return 0;
    int count = 0;
    do {
        // Skipped by name: the listing's order is not to be relied on.
        if (std::strcmp(fd.name, ".") == 0 || std::strcmp(fd.name, "..") == 0) continue;
        // A continue in this do-while still runs find_next, so the listing moves on.
        if (fd.attributes & plat::FILE_ATTR_DIRECTORY) {
            if (depth < kMaxDepth) count += Walk(folder, fd.name, add, depth + 1);
            continue;
        }
        ++count;
        if (!add) continue;
        char path[GAMEFILE_PATHSIZE];
        if (std::snprintf(path, sizeof path, "%s%s", folder, fd.name) >= int(sizeof path)) {
            std::fprintf(stderr, "CUserFileMap::Walk - path too long: %s%s\n", folder, fd.name);
            continue;
        }
        Add(path, kind);
    } while (plat::find_next(f, &fd));
    plat::find_close(f);
    return count;
}

// The first file with a key wins. Equal contents under both faces and teams are kept only with the
// kind walked first.
void CUserFileMap::Add(const char* path, int kind) {
    int32_t key = KeyOfFile(path);
    if (key == 0 || FindByKey(key)) return;
    Entry e;
    e.key = key;
    e.kind = kind;
    std::snprintf(e.path, sizeof e.path, "%s", path);
    m_entries.push_back(e);
}

const char* CUserFileMap::FindByKey(int32_t key) const {
    for (const Entry& e : m_entries)
        if (e.key == key) return e.path;
    return nullptr;
}

const char* CUserFileMap::FindByKeyAndKind(int32_t key, int kind) const {
    for (const Entry& e : m_entries)
        if (e.key == key && e.kind == kind) return e.path;
    return nullptr;
}

int32_t CUserFileMap::KeyOfFile(const char* path) const {
    plat::File f = plat::file_open(path, plat::FILE_ACCESS_READ, plat::FILE_SHARE_READ, plat::FILE_OPEN_EXISTING, 0);
    if (!f) return 0;
    uint32_t high = 0;
    uint32_t size = plat::file_size(f, &high);
    int32_t key = 0;
    // Sizes 1 to 511,999 pass; the high word keeps files of 4 GB and more from looking small.
    if (high == 0 && size >= 1 && size < uint32_t(MAXFILE)) {
        std::vector<uint8_t> data(size);
        uint32_t got = 0;
        if (plat::file_read(f, data.data(), size, &got) && got == size) {
            uint32_t crc = crc_with(m_crc, data.data(), int(size));
            if (crc == 0) crc = 19990930u;
            // The product wraps at 32 bits and may be negative: 200 x 19,990,930 = 3,998,186,000
            // becomes -296,781,296.
            key = int32_t(size * crc);
        }
    }
    plat::file_close(f);
    return key;
}
