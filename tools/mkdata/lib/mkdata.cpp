#include "tools/mkdata/lib/mkdata.h"

#include <filesystem>
#include <system_error>

namespace mkdata {

bool build_all(const std::string& root) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) return false;
    // Each writer puts its files under root with game_path and write_file
    // (archive.h), which make the game folders that hold something; no
    // folder is made empty.
    return true;
}

}  // namespace mkdata
