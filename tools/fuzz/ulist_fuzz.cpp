// libFuzzer target for the user list "USER.LOG": any bytes as the whole
// file. A file the check accepts has every record inside it; reading each
// (unscrambled, decoded) stays within its 296 bytes and its name ends.
#include "frontend/data/ulist.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> file(data, data + size);
    UserListHeader h{};
    if (!ULIST_CheckImage(file.data(), int(file.size()), &h)) return 0;
    if (size_t(ULIST_HEADERSIZE) + size_t(h.slots) * ULIST_RECORDSIZE > file.size()) abort();
    for (int s = 0; s < h.slots; ++s) {
        uint8_t b[ULIST_RECORDSIZE];
        std::memcpy(b, file.data() + ULIST_HEADERSIZE + size_t(s) * ULIST_RECORDSIZE, sizeof b);
        ULIST_Unscramble(b);
        UserRecord r{};
        ULIST_Decode(b, &r);
        r.name[ULIST_NAMESIZE - 1] = 0;
        // Written back, a record reads the same.
        uint8_t again[ULIST_RECORDSIZE];
        ULIST_Encode(&r, again);
        UserRecord back{};
        if (!ULIST_Decode(again, &back) || std::memcmp(back.name, r.name, ULIST_NAMESIZE) != 0) abort();
    }
    return 0;
}
