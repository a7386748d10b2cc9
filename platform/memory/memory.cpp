/*
 * Hands out whole pages from mmap and records each block's length by address, because munmap needs
 * a length and page_free is given only the pointer. One mutex guards that record. memory_status is
 * separate and only converts what sysinfo reports.
 */
#include "platform/memory/memory.h"

#include "platform/error/error.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace plat {

namespace {
std::mutex g_mu;
std::map<void*, size_t>& sizes() {
    static auto* m = new std::map<void*, size_t>();  // outlives static destructors
    return *m;
}
// Holds large values at the limit: 8 GiB becomes 0xFFFFFFFF, where a plain cast would give 0.
uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)v; }
}  // namespace

size_t page_size() {
    static size_t ps = (size_t)sysconf(_SC_PAGESIZE);
    return ps;
}

void* page_alloc(size_t* size) {
    size_t ps = page_size();
    if (*size > SIZE_MAX - ps) {  // would round up past the address space
        set_last_error(ERR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // With 4096-byte pages a request for 5000 becomes 8192. Zero becomes one page, since mmap
    // refuses an empty length.
    size_t n = (*size + ps - 1) / ps * ps;
    if (n == 0) n = ps;
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        set_last_error(ERR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    *size = n;
    std::lock_guard<std::mutex> lk(g_mu);
    sizes()[p] = n;
    return p;
}

bool page_free(void* p) {
    size_t n;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        auto it = sizes().find(p);
        if (it == sizes().end()) {
            set_last_error(ERR_INVALID_PARAMETER);
            return false;
        }
        n = it->second;
        // Erased before the unmapping: once the pages are gone another thread may be given the
        // same address, and its new entry would be the one removed.
        sizes().erase(it);
    }
    return munmap(p, n) == 0;
}

MemoryStatus memory_status() {
    struct sysinfo si {};
    MemoryStatus ms{};
    if (sysinfo(&si) != 0) return ms;
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    ms.total_phys = clamp32((uint64_t)si.totalram * unit);
    ms.avail_phys = clamp32(((uint64_t)si.freeram + si.bufferram) * unit);
    ms.total_pagefile = clamp32(((uint64_t)si.totalram + si.totalswap) * unit);
    ms.avail_pagefile = clamp32(((uint64_t)si.freeram + si.bufferram + si.freeswap) * unit);
    return ms;
}

}  // namespace plat
