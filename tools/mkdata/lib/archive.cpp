/*
 * Builds archives in memory with big-endian directories, writes them to disk and turns folder
 * numbers into paths. write_archive runs make_archive first and passes the bytes to write_file
 * only if there are some, so a refused archive leaves the disk untouched.
 */
#include "tools/mkdata/lib/archive.h"

#include "tools/mkdata/lib/pack.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace mkdata {

namespace {

// Writes the low n bytes, highest first: 0x012345 with n = 3 gives 01 23 45. Higher bytes are
// dropped, which is why make_archive checks offsets and sizes against field_max.
void put_be(Bytes& out, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

void set_be(Bytes& out, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * (n - 1 - i)));
}

const char* const kFolders[GAME_FOLDERS] = {
    ".",       "DB",      "USER", "GAMEDATA", "VIDEO",  "GUI",      "UGI",      "LOCSPCH", "RINKSPCH",
    "FEAUDIO", "FEFLUFF", "PBP",  "COLOUR",   "PHOTOS", "REQUIRED", "KRVCARDS", "DITTIES", "LAY",
};

} // namespace

Bytes make_archive(ArchiveForm form, const std::vector<ArchiveEntry>& entries) {
    const bool c0fb = form == ArchiveForm::C0FB;
    const int field = c0fb ? 3 : 4;
    const size_t header = c0fb ? 6 : 16;
    const uint64_t field_max = c0fb ? 0xFFFFFFull : 0xFFFFFFFFull;
    // The directory is measured before it is written because the offsets count from the archive's
    // start and the data begins at dir. In the C0FB form one entry with a 3-letter name takes 6 +
    // 3 + 1 bytes, so dir is 16.
    size_t dir = header;
    for (const ArchiveEntry& e : entries) {
        if (e.name.find('\0') != std::string::npos) return {};
        dir += size_t(2 * field) + e.name.size() + 1;
    }
    if (c0fb && (dir - 4 > 0xFFFF || entries.size() > 0xFFFF)) return {};
    Bytes out;
    out.reserve(dir);
    if (c0fb) {
        out.push_back(0xC0);
        out.push_back(0xFB);
        put_be(out, dir - 4, 2);
        put_be(out, entries.size(), 2);
    } else {
        out.insert(out.end(), {'B', 'I', 'G', 'F'});
        put_be(out, 0, 4); // the archive's size, filled in below; the game does not read it
        put_be(out, entries.size(), 4);
        put_be(out, dir, 4);
    }
    uint64_t offset = dir;
    for (const ArchiveEntry& e : entries) {
        // This limits where an entry starts and how long it is, not where it ends; for BIGF the
        // total size is checked after the data is added.
        if (offset > field_max || e.data.size() > field_max) return {};
        put_be(out, offset, field);
        put_be(out, e.data.size(), field);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
        offset += e.data.size();
    }
    for (const ArchiveEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
    if (!c0fb) {
        if (out.size() > 0xFFFFFFFFull) return {};
        set_be(out, 4, out.size(), 4);
    }
    return out;
}

bool write_file(const std::string& path, const Bytes& bytes) {
    std::filesystem::path p(path);
    // A bare file name has no parent, so there is no folder to make.
    if (p.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        if (ec) {
            std::fprintf(stderr, "mkdata: cannot make the folder of %s\n", path.c_str());
            return false;
        }
    }
    return write_bytes(path, bytes);
}

bool write_archive(const std::string& path, ArchiveForm form, const std::vector<ArchiveEntry>& entries) {
    Bytes bytes = make_archive(form, entries);
    // Even an archive without entries has its 6 or 16 header bytes, so no bytes can only mean
    // refusal.
    if (bytes.empty()) {
        std::fprintf(stderr, "mkdata: the entries of %s do not fit the archive form\n", path.c_str());
        return false;
    }
    return write_file(path, bytes);
}

const char* game_folder(int n) {
    return n >= 0 && n < GAME_FOLDERS ? kFolders[n] : nullptr;
}

std::string game_path(const std::string& root, int folder, const std::string& name) {
    // A number outside the table is treated like folder 0, whereas game_folder returns null for
    // it.
    if (folder <= 0 || folder >= GAME_FOLDERS) return root + "/" + name;
    return root + "/" + kFolders[folder] + "/" + name;
}

} // namespace mkdata
