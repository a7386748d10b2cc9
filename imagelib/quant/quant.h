// The colour quantiser: a palette of at most n colours for one or more 32-bit
// images, by variance-driven box cutting over a 64 x 64 x 64 colour cube with
// cumulative moment tables. Create, add images, then ask for the palette,
// which consumes the quantiser.
#pragma once
#include <cstdint>

#include "imagelib/paldo/paldo.h"

constexpr uint32_t QUANT_TAG = 0x57554352; // 'WUCR'
constexpr uint32_t QUANT_MAPTAG = 0x494E5657; // 'INVW'
constexpr int QUANT_CELLS = 65 * 65 * 65;
constexpr int QUANT_MAPSIZE = 262160;

struct QUANTSTATE;

struct QUANTHANDLE {
    uint32_t tag;
    int32_t version; // 4
    int32_t reserved;
    QUANTSTATE* state;
};

struct QUANTINVMAP {
    uint32_t tag;
    int32_t size;
    uint8_t bits[4]; // index bits from alpha, red, green, blue: 0, 6, 6, 6
    int32_t unused;
    uint8_t cells[64 * 64 * 64]; // (R x 64 + G) x 64 + B of the 6-bit channels
};
static_assert(sizeof(QUANTINVMAP) == QUANT_MAPSIZE);

// Null when memory runs out.
QUANTHANDLE* PALDO_quantcreate();
// 1, or 0 (nothing added) unless the description's delivered depth is 32.
int PALDO_quantaddimage(QUANTHANDLE* q, const PALDOINFO* info, const void* pixels, int pitch);
// n 4-byte entries (blue, green, red, alpha) in box order, or null; n below 1
// gives null. map (optional) receives the inverse colour map, count (optional)
// the number of boxes made. The quantiser is freed in every case.
uint8_t* PALDO_quantpalette(QUANTHANDLE* q, int n, QUANTINVMAP** map, int* count);
