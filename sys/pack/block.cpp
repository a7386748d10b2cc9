// 4x4 block colour code for 16-bit 5-6-5 images (types 0x18-0x1B).
#include "sys/pack/pack.h"

#include "sys/pack/packint.h"

#include <cstdint>

namespace {

unsigned mix(unsigned a, unsigned b, uint32_t fa, uint32_t fb) {
    auto field = [&](unsigned shift, unsigned mask) {
        uint32_t x = (a >> shift) & mask, y = (b >> shift) & mask;
        return ((x * fa + y * fb) >> 16) << shift;
    };
    return field(11, 31) | field(5, 63) | field(0, 31);
}

unsigned average(unsigned a, unsigned b) {
    auto field = [&](unsigned shift, unsigned mask) {
        return ((((a >> shift) & mask) + ((b >> shift) & mask)) / 2) << shift;
    };
    return field(11, 31) | field(5, 63) | field(0, 31);
}

} // namespace

long PACK_blockdecode(const void* source, size_t length, void* destination, size_t capacity) {
    auto s = static_cast<const uint8_t*>(source);
    if (!s || length < 8 || s[1] != 0xFB || s[0] < 0x18 || s[0] > 0x1B) return PACK_BAD;
    size_t size = packint::be24(s + 2);
    size_t w = (size_t(s[6]) << 8) | s[7];
    // Whole blocks across: a width that is 0 or not a multiple of 4 would
    // never finish or would write past the rows. The last block row may hold
    // fewer than four pixel rows (or end inside a row): only the bytes the
    // size covers are written.
    if (w == 0 || w % 4) return PACK_BAD;
    if (size > capacity || (size && !destination)) return PACK_BAD;
    size_t rowbytes = 8 * w, rows = (size + rowbytes - 1) / rowbytes, across = w / 4;
    if ((length - 8) / 8 < rows * across) return PACK_BAD;

    auto d = static_cast<uint8_t*>(destination);
    const uint8_t* in = s + 8;
    for (size_t by = 0; by < rows; ++by) {
        size_t blockrow = by * rowbytes;
        bool whole = size - blockrow >= rowbytes;
        for (size_t bx = 0; bx < across; ++bx, in += 8) {
            unsigned c0 = in[0] | (in[1] << 8), c1 = in[2] | (in[3] << 8);
            unsigned colour[4];
            if (c1 < c0) {
                colour[2] = mix(c0, c1, 43690, 21846);
                colour[3] = mix(c0, c1, 21846, 43690);
            } else {
                colour[2] = average(c0, c1);
                colour[3] = 0;
            }
            // 0 is kept for the transparent index of the second mode.
            colour[0] = c0 ? c0 : 1;
            colour[1] = c1 ? c1 : 1;
            for (size_t y = 0; y < 4; ++y) {
                size_t at = blockrow + (y * w + bx * 4) * 2;
                uint8_t* row = d + at;
                unsigned bits = in[4 + y];
                for (size_t x = 0; x < 4; ++x, bits >>= 2) {
                    unsigned c = colour[bits & 3];
                    if (whole || at + x * 2 + 2 <= size) {
                        row[x * 2] = uint8_t(c);
                        row[x * 2 + 1] = uint8_t(c >> 8);
                    } else if (at + x * 2 < size) {
                        row[x * 2] = uint8_t(c); // an odd size ends inside a pixel
                    }
                }
            }
        }
    }
    return long(size);
}
