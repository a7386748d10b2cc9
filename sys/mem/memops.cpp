// Memory copy and fill. The processor-specific paths of old all give the same
// result; each is one portable routine here.
#include "sys/mem/mem.h"

#include <cstring>

void MEM_copy(void* dst, const void* src, int count) {
    // Overlap is not expected, but is handled rather than left undefined.
    if (count > 0) std::memmove(dst, src, (size_t)count);
}

void MEM_move(void* dst, const void* src, int count) {
    if (count > 0) std::memmove(dst, src, (size_t)count);
}

void MEM_bcopy(const void* src, void* dst, int count) {
    MEM_move(dst, src, count);
}

void MEM_fill(void* dst, uint32_t pattern, int count) {
    if (count <= 0) return;
    uint8_t* d = (uint8_t*)dst;
    uint8_t bytes[4] = {(uint8_t)pattern, (uint8_t)(pattern >> 8), (uint8_t)(pattern >> 16),
                        (uint8_t)(pattern >> 24)};
    if (bytes[0] == bytes[1] && bytes[0] == bytes[2] && bytes[0] == bytes[3]) {
        std::memset(d, bytes[0], (size_t)count);
        return;
    }
    int whole = count & ~3;
    for (int i = 0; i < whole; i += 4) std::memcpy(d + i, bytes, 4);
    // The last partial word takes the pattern's low bytes.
    for (int i = whole; i < count; i++) d[i] = bytes[i - whole];
}

void MEM_fill8(void* dst, int count, int value) {
    MEM_fill(dst, (uint8_t)value * 0x01010101u, count);
}
void MEM_fill16(void* dst, int count, int value) {
    MEM_fill(dst, (uint16_t)value * 0x10001u, count);
}
void MEM_fill32(void* dst, int count, uint32_t value) {
    MEM_fill(dst, value, count);
}
void MEM_clear(void* dst, int count) {
    MEM_fill(dst, 0, count);
}

void MEM_copymmx(void* dst, const void* src, int count) {
    MEM_copy(dst, src, count);
}
void MEM_copyfpu(void* dst, const void* src, int count) {
    MEM_copy(dst, src, count);
}
void MEM_copystream(void* dst, const void* src, int count) {
    MEM_copy(dst, src, count);
}
void MEM_copydwords(void* dst, const void* src, int count) {
    MEM_copy(dst, src, count);
}
void MEM_fillmmx(void* dst, uint32_t pattern, int count) {
    MEM_fill(dst, pattern, count);
}
void MEM_fillstream(void* dst, uint32_t pattern, int count) {
    MEM_fill(dst, pattern, count);
}
