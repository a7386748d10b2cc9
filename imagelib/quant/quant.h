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

// Maps a 32-bit image to palette indices, one byte a pixel into out (rows
// outpitch bytes apart), with the map and the first count entries of the
// palette (1 to 256) that PALDO_quantpalette returned. A colour's cell in
// the map names its box, but a colour near a box's edge can lie nearer the
// mean of the box beside it: each pixel takes the nearest colour among the
// entries of the boxes in and around its cell (the lowest index of equally
// near ones). Returns 1, or 0 (nothing written) when the description's
// delivered depth is not 32, count is out of range, a pointer is missing or
// memory runs out.
int PALDO_quantremap(const QUANTINVMAP* map, const uint8_t* palette, int count, const PALDOINFO* info,
                     const void* pixels, int pitch, uint8_t* out, int outpitch);
