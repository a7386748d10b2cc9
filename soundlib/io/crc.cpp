// CRC-16 of the container formats: the reflected polynomial 0xA001
// (x^16 + x^15 + x^2 + 1), least significant bit first, from 0xFBEA, with
// no final inversion.
#include "soundlib/io/io.h"

namespace {

struct CrcTable {
    uint16_t t[256];
    constexpr CrcTable() : t() {
        for (int i = 0; i < 256; i++) {
            uint16_t c = (uint16_t)i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? (uint16_t)((c >> 1) ^ 0xA001) : (uint16_t)(c >> 1);
            t[i] = c;
        }
    }
};
constexpr CrcTable kCrc;

} // namespace

uint16_t SONDROI_crc16update(const void* bytes, int count, uint16_t crc) {
    const uint8_t* p = (const uint8_t*)bytes;
    for (int i = 0; i < count; i++) crc = (uint16_t)((crc >> 8) ^ kCrc.t[(crc ^ p[i]) & 0xFF]);
    return crc;
}

uint16_t SONDROI_crc16(const void* bytes, int count) { return SONDROI_crc16update(bytes, count, 0xFBEA); }
