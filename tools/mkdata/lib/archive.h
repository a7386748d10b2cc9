// Archive writers of the data builder (both directory forms), and the game
// folder tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

using Bytes = std::vector<uint8_t>;

enum class ArchiveForm {
    C0FB, // 0xC0 0xFB: 3-byte offsets and sizes, a directory of at most 65,539 bytes
    BIGF, // "BIGF": 4-byte offsets and sizes
};

struct ArchiveEntry {
    std::string name;
    Bytes data;
};

// The archive's bytes: the directory in the order given, then each entry's
// data in the same order. Empty when the entries do not fit the form (names
// with a NUL, a directory or offsets too large).
Bytes make_archive(ArchiveForm form, const std::vector<ArchiveEntry>& entries);

// Creates the folders on the way; false with a message on stderr on failure.
bool write_file(const std::string& path, const Bytes& bytes);
bool write_archive(const std::string& path, ArchiveForm form, const std::vector<ArchiveEntry>& entries);

// The game's folders by number, as the game file table names them.
constexpr int GAME_FOLDERS = 18;
const char* game_folder(int n);
// root/<folder>/<name> (root/<name> for folder 0).
std::string game_path(const std::string& root, int folder, const std::string& name);

} // namespace mkdata
