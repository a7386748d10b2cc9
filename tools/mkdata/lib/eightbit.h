// Pictures made the way the game makes a created face: drawn large in 32
// bits, resampled to their size, quantised to 255 colours, turned into 8
// bits through the palette's inverse table and written by the shape-file
// writer with the palette chained behind the picture.
#pragma once

#include "tools/mkdata/lib/archive.h"

#include <cstdint>
#include <vector>

namespace mkdata {

// A shape file of one 8-bit shape "name" (size x size, centred) from a square
// 0xAARRGGBB picture of side x side; pixels below half alpha become the key
// index 255. Empty when any step fails.
Bytes eight_bit_picture_file(const std::vector<uint32_t>& argb, int side, int size, const char* name);

} // namespace mkdata
