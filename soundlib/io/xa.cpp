// CD-XA sector bodies: an 8-byte subheader, 18 sound groups of 128 bytes
// holding 8 units each, and 24 zero bytes.
#include <cstring>

#include "soundlib/io/io.h"

namespace {
// The sizes add up to the sector body: 8 + 18 * 128 + 24 = 2336. A group is 16 parameter bytes and
// 112 sample bytes.
constexpr int GROUPS = 18, GROUPSIZE = 128, SUBHEADER = 8;
}

void SONDROI_xainterleave(const uint8_t* units, uint8_t* sector, int channels, int samplerate) {
    // Two independent bits: 18900 Hz sets 4 and two channels set 1, so stereo at 18900 Hz gives 5.
    // Other rates and channel counts add nothing.
    uint8_t coding = (uint8_t)((samplerate == 18900 ? 4 : 0) + (channels == 2 ? 1 : 0));
    const uint8_t sub[SUBHEADER] = {1, 1, 0x64, coding, 1, 1, 0x64, coding};
    std::memcpy(sector, sub, SUBHEADER);
    for (int g = 0; g < GROUPS; g++) {
        uint8_t* group = sector + SUBHEADER + g * GROUPSIZE;
        const uint8_t* u = units + g * 8 * SONDRO_XAUNITSIZE;
        // Parameters are stored in runs of four: the first bytes of units 0..3, their second
        // bytes, then the same for units 4..7.
        for (int k = 0; k < 4; k++) {
            group[k] = u[k * SONDRO_XAUNITSIZE];
            group[4 + k] = u[k * SONDRO_XAUNITSIZE + 1];
            group[8 + k] = u[(4 + k) * SONDRO_XAUNITSIZE];
            group[12 + k] = u[(4 + k) * SONDRO_XAUNITSIZE + 1];
        }
        // Each row of four bytes holds sample m of all eight units, units 2k and 2k + 1 sharing
        // byte k as low and high nibble. For m = 5, k = 1, the high nibbles of sample byte 2 in
        // units 2 and 3 go to group byte 37.
        for (int m = 0; m < 28; m++)
            for (int k = 0; k < 4; k++) {
                const uint8_t* lo = u + 2 * k * SONDRO_XAUNITSIZE + 2;
                const uint8_t* hi = lo + SONDRO_XAUNITSIZE;
                int shift = (m & 1) * 4;
                group[16 + m * 4 + k] = (uint8_t)(((lo[m / 2] >> shift) & 15) | (((hi[m / 2] >> shift) & 15) << 4));
            }
    }
    std::memset(sector + SUBHEADER + GROUPS * GROUPSIZE, 0, 24);
}

// The inverse of the packing above; subheader and trailing bytes are not looked at, so channels
// and rate must be known from elsewhere.
void SONDROI_xadeinterleave(const uint8_t* sector, uint8_t* units) {
    for (int g = 0; g < GROUPS; g++) {
        const uint8_t* group = sector + SUBHEADER + g * GROUPSIZE;
        uint8_t* u = units + g * 8 * SONDRO_XAUNITSIZE;
        for (int k = 0; k < 4; k++) {
            u[k * SONDRO_XAUNITSIZE] = group[k];
            u[k * SONDRO_XAUNITSIZE + 1] = group[4 + k];
            u[(4 + k) * SONDRO_XAUNITSIZE] = group[8 + k];
            u[(4 + k) * SONDRO_XAUNITSIZE + 1] = group[12 + k];
        }
        // The nibbles are ORed in below, two per byte, so old contents have to be cleared first.
        for (int k = 0; k < 8; k++) std::memset(u + k * SONDRO_XAUNITSIZE + 2, 0, 14);
        for (int m = 0; m < 28; m++)
            for (int k = 0; k < 4; k++) {
                uint8_t b = group[16 + m * 4 + k];
                uint8_t* lo = u + 2 * k * SONDRO_XAUNITSIZE + 2;
                uint8_t* hi = lo + SONDRO_XAUNITSIZE;
                int shift = (m & 1) * 4;
                lo[m / 2] |= (uint8_t)((b & 15) << shift);
                hi[m / 2] |= (uint8_t)((b >> 4) << shift);
            }
    }
}
