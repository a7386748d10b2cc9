// An index over a heap's free list, so that placement finds its block
// without walking the list. The heap is cut into buckets of BUCKETBYTES; each
// bucket knows its lowest free block and the largest span of the free blocks
// whose headers lie in it, and a tree of 16-way levels above the buckets
// knows the largest span below each entry. The free list itself stays as it
// is (in address order, its links in the blocks): the index only points into
// it, and every query answers what a walk of the list would.
#pragma once
#include <cstddef>
#include <cstdint>

namespace memblk {

struct FreeIndex {
    uint8_t* base = nullptr;       // the heap's base (its LOW block)
    const uint8_t* head = nullptr; // the free list's head pseudo-block
    uint32_t buckets = 0;
    uint32_t levels = 0;       // levels of maxima, 0 the buckets' own
    uint32_t* first = nullptr; // per bucket: offset of its lowest free block, 0 for none
    uint32_t* max[8] = {};     // largest span below each entry of a level
    uint32_t count[8] = {};    // entries of each level (arrays padded to 16)
    uint32_t start = 0;        // lowest level whose first group of 16 holds every non-empty entry
    void* memory = nullptr;
};

// Sized for a heap area; false when no memory could be had.
bool fi_init(FreeIndex* fi, uint8_t* base, const uint8_t* head, size_t areasize);
void fi_release(FreeIndex* fi);

// b has joined the free list (its span set).
void fi_add(FreeIndex* fi, uint8_t* b);
// b is about to leave the free list: it must still be linked.
void fi_remove(FreeIndex* fi, uint8_t* b);
// b's span changed in place, b still on the list at the same position.
void fi_update(FreeIndex* fi, uint8_t* b, uint32_t oldspan);

// b has taken the list position of the block at offset oldoff (span oldspan,
// off the list now, its header perhaps overwritten): no free block lies
// between the two. One update where a removal and an addition would do two.
void fi_replace(FreeIndex* fi, uint32_t oldoff, uint32_t oldspan, uint8_t* b);

// The lowest (fromhigh false) or the highest free block whose span is at
// least need; null when none.
uint8_t* fi_find(FreeIndex* fi, uint32_t need, bool fromhigh);
// The largest span on the list, 0 when empty.
uint32_t fi_largest(const FreeIndex* fi);
// The first free block above address b (b itself not on the list); null
// when none.
uint8_t* fi_after(FreeIndex* fi, const uint8_t* b);

} // namespace memblk
