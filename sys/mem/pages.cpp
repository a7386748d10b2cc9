// Whole pages from the system and the machine's memory status.
#include "sys/mem/mem.h"

#include "platform/memory/memory.h"

void* SYS_allocpages(size_t* size) {
    return plat::page_alloc(size);
}

void SYS_freepages(void* p) {
    if (p) plat::page_free(p);
}

uint32_t MEM_availpagefile() {
    return plat::memory_status().avail_pagefile;
}
uint32_t MEM_totalphys() {
    return plat::memory_status().total_phys;
}
uint32_t MEM_availphys() {
    return plat::memory_status().avail_phys;
}

uint32_t MEM_usablephys() {
    // The count of locked pages the old system reported is not kept here:
    // its usual default stands in.
    const uint32_t locked = 6291456;
    uint32_t total = MEM_totalphys();
    return total > locked ? total - locked : 0;
}
