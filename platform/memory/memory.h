// Whole pages from the system, and the machine's memory status.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

size_t page_size();
// Rounds *size up to whole pages, writes it back and returns zeroed read-write
// memory of that size, or null.
void* page_alloc(size_t* size);
bool page_free(void* p);

// Byte counts clamped to 32 bits, as the old interface reported them.
struct MemoryStatus {
    uint32_t total_phys, avail_phys, total_pagefile, avail_pagefile;
};
MemoryStatus memory_status();

}  // namespace plat
