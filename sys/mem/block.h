// Inside the heaps: block headers, the heap record and the free list. For the
// memory manager itself, its listing and the memory viewer.
//
// MEMHEADER, 16 bytes before every block's data, little-endian:
//   0 u16 tag, 2 u16 flags, 4 u32 size (used: asked size; free: span),
//   8 u32 next block, 12 u32 previous block.
// A free block keeps its free-list links in the first 8 data bytes (16 next,
// 20 previous). Every link is a 32-bit offset from the heap's base (its LOW
// block), read and written through the accessors below; the LOW block's
// "previous" and the HIGH block's "next" hold 0 and read as null.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "sys/mem/lock.h"
#include "sys/mem/mem.h"

static_assert(std::endian::native == std::endian::little);

namespace memblk {

constexpr uint16_t TAG_USED = 0x424D; // 'MB'
constexpr uint16_t TAG_FREE = 0x4246; // 'FB'
constexpr uint16_t TAG_BUSY = 0x424F; // 'OB' being unlinked or merged
constexpr uint16_t TAG_HEAD = 0x4253; // 'SB' the free list's head
constexpr uint32_t HEADSPAN = 0x7FFFFFFF;
constexpr int LOWDATA = 64;   // data bytes of the LOW block, holding the HEAP record
constexpr int FREEBLOCK = 24; // header and the two free links

inline uint16_t rd16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void wr16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
inline void wr32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

inline uint16_t tag(const uint8_t* h) {
    return rd16(h);
}
inline uint16_t flags(const uint8_t* h) {
    return rd16(h + 2);
}
inline uint32_t size(const uint8_t* h) {
    return rd32(h + 4);
}
inline void settag(uint8_t* h, uint16_t v) {
    wr16(h, v);
}
inline void setflags(uint8_t* h, uint16_t v) {
    wr16(h + 2, v);
}
inline void setsize(uint8_t* h, uint32_t v) {
    wr32(h + 4, v);
}
inline uint8_t* data(uint8_t* h) {
    return h + MEM_HEADERSIZE;
}
inline uint8_t* header(const void* data) {
    return (uint8_t*)data - MEM_HEADERSIZE;
}

inline bool ishigh(const uint8_t* h) {
    return (flags(h) & (MEM_BOUNDARY | MEM_HIGHEND)) == (MEM_BOUNDARY | MEM_HIGHEND);
}
inline bool isfree(const uint8_t* h) {
    // Tag and flags in one read.
    return (rd32(h) & (uint32_t(MEM_ONFREELIST) << 16 | 0xFFFF)) == (uint32_t(MEM_ONFREELIST) << 16 | TAG_FREE);
}
inline bool isused(const uint8_t* h) {
    return tag(h) == TAG_USED && !(flags(h) & MEM_BOUNDARY);
}

inline uint32_t off(const uint8_t* base, const uint8_t* p) {
    return (uint32_t)(p - base);
}
inline uint8_t* next(uint8_t* base, const uint8_t* h) {
    return ishigh(h) ? nullptr : base + rd32(h + 8);
}
inline uint8_t* prev(uint8_t* base, const uint8_t* h) {
    return h == base ? nullptr : base + rd32(h + 12);
}
inline void setnext(uint8_t* base, uint8_t* h, const uint8_t* n) {
    wr32(h + 8, n ? off(base, n) : 0);
}
inline void setprev(uint8_t* base, uint8_t* h, const uint8_t* p) {
    wr32(h + 12, p ? off(base, p) : 0);
}
inline uint8_t* fnext(uint8_t* base, const uint8_t* h) {
    return base + rd32(h + 16);
}
inline uint8_t* fprev(uint8_t* base, const uint8_t* h) {
    return base + rd32(h + 20);
}
inline void setfnext(uint8_t* base, uint8_t* h, const uint8_t* n) {
    wr32(h + 16, off(base, n));
}
inline void setfprev(uint8_t* base, uint8_t* h, const uint8_t* p) {
    wr32(h + 20, off(base, p));
}

} // namespace memblk

// The heap record, 64 bytes in the LOW block's data (so that the free list's
// head has an offset from the heap's base like every block). The lock and the
// callback do not fit as 64-bit pointers: they sit in the module's side table.
struct HEAP {
    char name[8];
    uint32_t low, high;   // offsets of the boundary blocks
    uint8_t freehead[24]; // pseudo-block 'SB' with the free links at 16 and 20
    uint32_t alignment;
    uint32_t largealignment;
    uint32_t trailersize;
    uint32_t flags; // index and the feature bits 0x100, 0x200, 0x400
    uint32_t reserved[2];
};
static_assert(sizeof(HEAP) == memblk::LOWDATA);

namespace memblk {

inline uint8_t* base(HEAP* h) {
    return (uint8_t*)h - MEM_HEADERSIZE;
}
inline uint8_t* head(HEAP* h) {
    return h->freehead;
}
inline uint8_t* low(HEAP* h) {
    return base(h) + h->low;
}
inline uint8_t* high(HEAP* h) {
    return base(h) + h->high;
}

// The heap record in a slot, or null.
HEAP* heap(int index);
LOCK* heaplock(HEAP* h);
// Size of the area the heap was made over.
uint32_t heapareasize(HEAP* h);

// The listing's lines, each passed to out with its channel.
using ListOut = void (*)(void* ctx, const char* text);
void listheap(int index, const char* lineformat, const char* fileformat, ListOut out, void* ctx);

} // namespace memblk
