// libFuzzer target for the archive directory reader: any bytes as a mapped
// archive file. Every entry a look-up hands out, by index or by name, lies
// inside the bytes, and so does its name; an archive found whole hands out
// every entry it lists.
#include "sys/archive/archive.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file layer reads at least a form's header before asking the kind.
    if (size < size_t(BIG_BIGFHEADER)) return 0;
    std::vector<uint8_t> file(data, data + size); // exactly the bytes, so an overrun shows
    const int count = BIG_count(file.data());
    // A whole archive hands out every entry it lists.
    const bool whole = BIG_whole(file.data(), file.size()) == 1;
    for (int i = 0; i < count && i < 4096; ++i) {
        int offset = -1, bytes = -1;
        const char* name = BIG_findentryin(file.data(), file.size(), nullptr, i, &offset, &bytes);
        if (!name && whole) abort();
        if (!name) continue;
        if (offset < 0 || bytes < 0 || size_t(offset) + size_t(bytes) > file.size()) abort();
        const size_t len = std::strlen(name); // inside the directory, or the walk was wrong
        if (name < reinterpret_cast<const char*>(file.data()) ||
            name + len >= reinterpret_cast<const char*>(file.data() + file.size()))
            abort();
        // By name: the first entry of that name, which fits or is refused.
        int at = -1, length = -1;
        if (BIG_findentryin(file.data(), file.size(), name, -1, &at, &length) &&
            (at < 0 || length < 0 || size_t(at) + size_t(length) > file.size()))
            abort();
    }
    BIG_findentryin(file.data(), file.size(), "players.viv", -1, nullptr, nullptr);
    return 0;
}
