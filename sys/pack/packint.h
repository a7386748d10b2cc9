// Shared between the decoders of the packed-data module.
#pragma once

#include <cstddef>
#include <cstdint>

namespace packint {

inline uint32_t be24(const uint8_t* p) {
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// The size the LZ77, Huffman and byte-pair decoders work to: bytes 5-7 in odd
// types, bytes 2-4 in even ones. PACK_BAD when the header itself is cut off.
long declaredsize(const uint8_t* s, size_t length);

} // namespace packint
