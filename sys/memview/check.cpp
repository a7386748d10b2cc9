// The block check, the heap walk and the block checksum.
#include "sys/mem/block.h"
#include "sys/memview/memview.h"

#include <array>
#include <atomic>

using namespace memblk;

namespace {

// Each entry is the result of pushing one byte through eight shifts, lowest bit first. Entry 128
// shifts down to 1 in seven steps, and the eighth gives 0xA001. The table is computed at compile
// time.
constexpr std::array<uint16_t, 256> crctable() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
        t[i] = (uint16_t)c;
    }
    return t;
}
constexpr std::array<uint16_t, 256> CRC = crctable();

// Holds the latest failure. A block check that succeeds does not clear it; MEM_checkheaps does
// when it starts.
std::atomic<int> g_error{0};
std::atomic<const void*> g_failed{nullptr};

// Returns 0 so that a check can record its failure and return it in one statement.
int fail(int code, const void* header) {
    g_error.store(code, std::memory_order_relaxed);
    g_failed.store(header, std::memory_order_relaxed);
    return 0;
}

// The heap whose area holds p, or null.
HEAP* heapof(const uint8_t* p) {
    for (int i = 0; i < MEM_HEAPS; i++) {
        HEAP* h = heap(i);
        if (!h) continue;
        const uint8_t* b = base(h);
        if (p >= b && p < b + heapareasize(h)) return h;
    }
    return nullptr;
}

// Whether len bytes at p lie inside the heap's area.
bool inside(HEAP* h, const uint8_t* p, size_t len) {
    const uint8_t* b = base(h);
    const uint8_t* e = b + heapareasize(h);
    // p <= e is tested before the subtraction, and len is compared with the room left, so no
    // address past the area is formed from a bad length.
    return p >= b && p <= e && len <= (size_t)(e - p);
}

// A free list neighbour: inside the area, tagged as a free block or the head.
bool freeneighbour(HEAP* h, const uint8_t* n) {
    // The bounds come first because tag reads memory at n.
    if (!inside(h, n, FREEBLOCK)) return false;
    return tag(n) == TAG_FREE || tag(n) == TAG_HEAD;
}

// Walks the blocks by address from LOW to HIGH, then the free list. Code 5 marks a broken block
// chain and 6 a broken free list, unless the check of a single block has already recorded its own
// code. The caller holds the heap's lock, if it has one.
int checkheap(HEAP* h) {
    uint8_t* b0 = base(h);
    uint8_t* end = b0 + heapareasize(h);
    // More blocks than the area can hold means the links loop.
    size_t limit = heapareasize(h) / MEM_HEADERSIZE + 2;
    uint8_t* before = nullptr;
    uint8_t* b = low(h);
    size_t count = 0;
    for (;;) {
        if (!inside(h, b, MEM_HEADERSIZE) || ++count > limit) return fail(5, before);
        if (before && prev(b0, b) != before) return fail(5, b);
        // MEM_checkblock has recorded the failure already. For a free block it has also shown that
        // both neighbours lie in the area, so their links can be read below.
        if (MEM_checkblock(b) == 0) return 0;
        if (tag(b) == TAG_FREE) {
            uint8_t* fn = fnext(b0, b);
            uint8_t* fp = fprev(b0, b);
            if (fprev(b0, fn) != b || fnext(b0, fp) != b) return fail(5, b);
        }
        if (ishigh(b)) break;
        uint8_t* n = next(b0, b);
        // Addresses must rise strictly, so a link back or to the block itself is caught here.
        if (n <= b || n >= end) return fail(5, b);
        before = b;
        b = n;
    }
    if (b != high(h)) return fail(5, b);

    uint8_t* hd = head(h);
    before = hd;
    count = 0;
    // The list is a ring through the head and must be in address order. An empty list has the head
    // linked to itself, so the loop does not run.
    for (uint8_t* f = fnext(b0, hd); f != hd; f = fnext(b0, f)) {
        if (!inside(h, f, FREEBLOCK) || !isfree(f) || ++count > limit) return fail(6, before);
        if (before != hd && f <= before) return fail(6, f);
        if (fprev(b0, f) != before) return fail(6, f);
        before = f;
    }
    if (fprev(b0, hd) != before) return fail(6, hd);
    return 1;
}

} // namespace

uint16_t MEM_blockcrc(const void* data, int length) {
    const uint8_t* p = (const uint8_t*)data;
    unsigned crc = 0xFBEA;
    // A length of 0 or less leaves the starting value as the result.
    for (int i = 0; i < length; i++) crc = CRC[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return (uint16_t)crc;
}

// Gives 1 when the block's links or sentinel were verified, 2 when it is a boundary block or has
// no sentinel to test, and 0 on failure.
int MEM_checkblock(const void* header) {
    const uint8_t* h = (const uint8_t*)header;
    if (!h) return fail(4, h);
    switch (tag(h)) {
    case TAG_HEAD:
        return (flags(h) & MEM_BOUNDARY) ? 2 : fail(2, h);
    case TAG_FREE: {
        HEAP* heap = heapof(h);
        if (!heap || !(flags(h) & MEM_ONFREELIST) || !inside(heap, h, FREEBLOCK)) return fail(1, h);
        uint8_t* b0 = base(heap);
        if (!freeneighbour(heap, fnext(b0, h)) || !freeneighbour(heap, fprev(b0, h))) return fail(1, h);
        return 1;
    }
    case TAG_USED: {
        if (!(flags(h) & MEM_SENTINEL)) return 2;
        const uint8_t* s = h + MEM_HEADERSIZE + size(h);
        HEAP* heap = heapof(h);
        // A size that runs out of the heap cannot have its sentinel in place.
        if (!heap || !inside(heap, h, MEM_HEADERSIZE) || size(h) > heapareasize(heap) || !inside(heap, s, 4))
            return fail(3, h);
        if (s[0] != 'B' || s[1] != 'E' || s[2] != 'N' || s[3] != 'D') return fail(3, h);
        return 1;
    }
    default:
        return fail(4, h);
    }
}

int MEM_checkheaps() {
    g_error.store(0, std::memory_order_relaxed);
    g_failed.store(nullptr, std::memory_order_relaxed);
    for (int i = 0; i < MEM_HEAPS; i++) {
        HEAP* h = heap(i);
        if (!h) continue;
        bool seen = false; // slot 1 names heap 0
        for (int j = 0; j < i; j++) seen |= heap(j) == h;
        if (seen) continue;
        LOCK* lk = heaplock(h);
        if (lk) LOCK_enter(lk);
        int ok = checkheap(h);
        // Released before the result is looked at, so a failed check does not leave the heap
        // locked.
        if (lk) LOCK_leave(lk);
        if (!ok) return 0;
    }
    return 1;
}

int MEM_checkerror() {
    return g_error.load(std::memory_order_relaxed);
}

const void* MEM_checkfailed() {
    return g_failed.load(std::memory_order_relaxed);
}

const char* MEMVIEW_sentineltext(int state) {
    switch (state) {
    case 0:
        return "BAD";
    case 1:
        return " OK";
    default:
        // Blanks of the same width, for blocks whose state is neither 0 nor 1.
        return "   ";
    }
}
