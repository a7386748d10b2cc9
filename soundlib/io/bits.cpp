// The most-significant-first bit reader.
#include "soundlib/io/io.h"

void SONDROI_bitreaderinit(SBITREADER* reader, const void* buffer) {
    reader->p = (const uint8_t*)buffer;
    reader->bit = 0;
}

uint32_t SONDROI_getbits(SBITREADER* reader, int n) {
    if (n <= 0) return 0;
    // The rest of the current byte, then whole bytes, then the leading bits
    // of one more: at most 25 bits span four bytes.
    int avail = 8 - reader->bit;
    uint64_t v = *reader->p & (0xFFu >> reader->bit);
    int have = avail;
    const uint8_t* p = reader->p;
    while (have < n) {
        v = (v << 8) | *++p;
        have += 8;
    }
    uint32_t result = (uint32_t)(v >> (have - n));
    int bit = reader->bit + n;
    reader->p += bit >> 3;
    reader->bit = bit & 7;
    return result;
}
