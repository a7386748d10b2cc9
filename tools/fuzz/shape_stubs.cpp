// What the shape reader needs of the rest of the library, for the fuzz
// targets built with clang on the reader's sources alone: blocks straight from
// the C library, each of its exact size, so that AddressSanitizer sees every
// overrun; no file loads; a quiet abort hook. The replay tests link the real
// libraries instead.
#include "gfx/window/window.h"
#include "sys/abort/abort.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
int quiet(const char*, ...) {
    return 0;
}
struct Head {
    int64_t size, back;
};
} // namespace

SYS_ABORTHOOK SYS_aborthook = quiet;
int SYS_atexit(void (*)()) {
    return 1;
}

void* MEM_allocaligned(const char*, int size, int, int, int) {
    if (size < 0) return nullptr;
    auto* p = static_cast<uint8_t*>(std::malloc(sizeof(Head) + size_t(size)));
    if (!p) return nullptr;
    Head h{size, int64_t(sizeof(Head))};
    std::memcpy(p, &h, sizeof h);
    return p + sizeof(Head);
}
void* MEM_alloc(const char* name, int size, int flags) {
    return MEM_allocaligned(name, size, 0, 0, flags);
}
int MEM_free(void* d) {
    if (d) std::free(static_cast<uint8_t*>(d) - sizeof(Head));
    return 1;
}
int MEM_blocksize(const void* d) {
    Head h;
    std::memcpy(&h, static_cast<const uint8_t*>(d) - sizeof(Head), sizeof h);
    return int(h.size);
}
int MEM_getdefaultflags() {
    return 0;
}

// The reader loads files through the whole-file loader; the target feeds it
// images directly.
void* FILE_loadunpack(const char*, int) {
    return nullptr;
}
int WINDOW_defaultdepth() {
    return 16;
}

int MEM_init(int) {
    return 1;
}
