// The check of a text bank's bytes: no file access here.
#include "shell/text/text.h"

namespace {

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

int TXT_CheckBank(const void* data, size_t size) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    if (!b || size < 5 || size > 0x7FFFFFFF) return -1;
    uint32_t first = get32(b);
    // The table: whole entries, ending where the first string begins.
    if (first < 4 || first % 4 != 0 || first >= size) return -1;
    // Every string ends inside the file.
    if (b[size - 1] != 0) return -1;
    int count = int(first / 4);
    for (int i = 0; i < count; ++i) {
        uint32_t off = get32(b + 4 * size_t(i));
        if (off < first || off >= size) return -1;
    }
    return count;
}

