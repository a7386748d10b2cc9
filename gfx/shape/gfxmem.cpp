/*
 * Supplies the memory calls over malloc and free when GFX_MEMSTANDIN is defined. Allocation places
 * a small header directly before the returned data, and freeing and size queries read it back from
 * there. Both therefore need the exact pointer that allocation returned.
 */
#include "gfx/shape/gfxmem.h"

#ifdef GFX_MEMSTANDIN
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// A 16-byte header in front of the data: the size and the distance back to
// the start of the allocation.
struct Head {
    int64_t size;
    int64_t back;
};
} // namespace

void* MEM_allocaligned(const char*, int size, int alignment, int offset, int) {
    if (size < 0) return nullptr;
    if (alignment <= 0) alignment = 16;
    if (alignment & (alignment - 1)) return nullptr;
    size_t room = sizeof(Head) + size_t(size) + size_t(alignment) * 2;
    auto* base = static_cast<uint8_t*>(std::malloc(room));
    if (!base) return nullptr;
    uintptr_t at = uintptr_t(base) + sizeof(Head) + size_t(offset & (alignment - 1));
    // Aligns data plus offset, not data itself. With base 1008, alignment 16 and offset 4, at is
    // 1028, rounded up to 1040, so d is 1036 and back is 28.
    uintptr_t d = ((at + alignment - 1) & ~uintptr_t(alignment - 1)) - size_t(offset & (alignment - 1));
    if (d < uintptr_t(base) + sizeof(Head)) d += alignment;
    Head h{size, int64_t(d - uintptr_t(base))};
    std::memcpy(reinterpret_cast<void*>(d - sizeof(Head)), &h, sizeof h);
    return reinterpret_cast<void*>(d);
}

void* MEM_alloc(const char* name, int size, int flags) { return MEM_allocaligned(name, size, 16, 0, flags); }

int MEM_free(void* data) {
    if (!data) return 1;
    Head h;
    std::memcpy(&h, static_cast<uint8_t*>(data) - sizeof h, sizeof h);
    std::free(static_cast<uint8_t*>(data) - h.back);
    return 1;
}

int MEM_blocksize(const void* data) {
    Head h;
    std::memcpy(&h, static_cast<const uint8_t*>(data) - sizeof h, sizeof h);
    return int(h.size);
}

int MEM_getdefaultflags() { return 0; }
#endif
