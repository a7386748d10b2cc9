#include "tools/mkdata/lib/mkdata.h"

#include <filesystem>
#include <system_error>

namespace mkdata {

bool build_all(const std::string& root) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    return !ec;
}

}  // namespace mkdata
