// The game's shape files, written through the image library's shape-file
// writer from 32-bit art. It uses only what the graphics library draws:
// codes 'z', '{' (made from the art through the colour quantiser), '~', 'x',
// 0x7F, '}', 'm', packed data, and 4x4 block data under 'x' with sides that
// are multiples of 4 at every level.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mkdata {

struct FshArt {
    std::string name; // 4 characters, or a longer name kept whole beside them
    int width = 0, height = 0;
    std::vector<uint32_t> argb; // rows from the top, 0xAARRGGBB
    uint8_t code = '}';
    bool packed = false; // packed data, for the plain codes
    bool blocks = false; // 4x4 block data: code 'x' and sides that are multiples of 4
    int mips = 0;        // extra levels of block data, each half the one before (down to 4)
    int centrex = 0, centrey = 0, x = 0, y = 0;
    std::vector<std::pair<int32_t, int32_t>> hotspots;
};

// Writes the file; false when an image cannot be described (a code outside
// the list, block data on sides that are not multiples of 4) or written.
bool build_fsh(const std::string& path, std::span<const FshArt> art);

} // namespace mkdata
