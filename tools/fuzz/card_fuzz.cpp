// Fuzz target for card files ("krvcards%03d.ncp"): any bytes as a card file,
// read as the profile list reads one at start-up. A card that reads is
// packed again as a save packs it and reads back.
#include "frontend/profile/profile.h"
#include "sys/mem/mem.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool pool = MEM_init(8 << 20) != 0;
    if (!pool) abort();
    if (size > (1u << 16)) return 0; // the reader refuses larger files before reading
    std::vector<uint8_t> file(data, data + size);
    CSavedProfile card(0, file.data(), int(file.size()));
    if (!card.Valid()) return 0;
    int length = 0;
    void* packed = card.Pack(&length);
    if (!packed) abort();
    CSavedProfile back(0, packed, length);
    MEM_free(packed);
    if (!back.Valid() || back.Points() != card.Points()) abort();
    return 0;
}
