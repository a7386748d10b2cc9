// The settings store's text form, apart from the file handling: what the
// reader accepts and what the writer produces.
//
//   # comment
//   [HKEY_LOCAL_MACHINE\SOFTWARE\QV RORURU\KREVONA REVU]
//   "Version"=dword:00000004
//   "Language"="English"
//   "Seed"=hex:01,02,ff
//   "Odd"=hex(7):41,00
//
// Sections are keys by their full path from a root (HKEY_CLASSES_ROOT,
// HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS). Value names and texts
// are quoted; inside quotes \\ \" \n \r \t and \xHH stand for their bytes, and
// every byte outside printable ASCII is written as \xHH. A text is written
// quoted only when it holds exactly one NUL, at its end; a number only when it
// is 4 bytes; anything else as hex(type). Lines that do not fit this grammar,
// a value before the first section, or a file larger than 16 MB are errors.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::regstore {

constexpr size_t MAX_FILE = 16u << 20;

struct Value {
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct Key {
    std::string path; // as written, e.g. "HKEY_LOCAL_MACHINE\SOFTWARE"
    std::vector<Value> values;
};

// Keys in file order. Duplicate sections merge, a repeated value replaces the
// earlier one.
struct Store {
    std::vector<Key> keys;
};

// True when the whole text parses; else false with *error naming the line,
// and *out holding what parsed before it.
bool parse(std::string_view text, Store* out, std::string* error);
std::string format(const Store& store);

// ASCII case folding used for every name comparison.
std::string fold(std::string_view s);
// A root's name for its key, or null.
const char* root_name(uint32_t root);
// Whether a key path is well formed: a root name, then non-empty components
// of at most 255 characters with no control characters.
bool valid_path(std::string_view path);

} // namespace plat::regstore
