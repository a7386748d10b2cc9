#include "tools/mkdata/lib/mkdata.h"

#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/fonts.h"

#include <cstdio>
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
    std::vector<ArchiveEntry> fonts;
    std::string error;
    if (!build_fonts(fonts, &error)) {
        std::fprintf(stderr, "mkdata: fonts: %s\n", error.c_str());
        return false;
    }
    for (const ArchiveEntry& f : fonts)
        if (!write_file(game_path(root, 0, f.name), f.data)) return false;
    return true;
}

}  // namespace mkdata
