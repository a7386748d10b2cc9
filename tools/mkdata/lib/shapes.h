// Shape files (.fsh): a directory of named shapes in one block, each shape a
// 16-byte header, its pixels (plain or packed) and a chain of attachments.
#pragma once

#include "tools/mkdata/lib/pack.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mkdata {

// A palette attachment: its code (0x22, '#', '$', ')', '*', ',', '-', '.') and
// its colours as 0xAARRGGBB words, encoded into the code's entry format.
struct FshPalette {
    uint8_t code = '*';
    std::vector<uint32_t> colours;
};

struct FshShape {
    std::string name; // directory name: 4 characters (a shorter name is padded with zero bytes)
    uint8_t type = 0; // type code, without the packed bit
    int width = 0, height = 0;
    int centrex = 0, centrey = 0;
    int x = 0, y = 0; // the position word's fields
    Bytes pixels;     // the rows as the shape lays them out, unpacked
    // 0: stored plain; else packed with this code (0x10/0x11 LZ77, 0x30-0x35
    // Huffman, 0x46/0x47 byte pairs, 0x18-0x1B 4x4 block colour of 565 rows).
    int pack = 0;
    int mips = 0;               // extra mip levels under the 4x4 block code (0x18 only)
    uint32_t positionflags = 0; // more bits of the position word (bit 13 and the like)
    std::optional<FshPalette> palette;
    std::string longname;
    std::vector<std::pair<int32_t, int32_t>> hotspots;
    // Other attachments: a code and the bytes after its header word.
    std::vector<std::pair<uint8_t, Bytes>> extra;
};

// Bits per pixel of a type code as shapes count them (15 for 1555), and the
// bytes of one row.
int fsh_depth(int type);
int fsh_rowbytes(int type, int width);

// One palette record: a 16-byte header (width = number of entries, height 1)
// and the entries.
Bytes fsh_palette(const FshPalette& palette);

// The whole file. Shapes start on 16-byte boundaries, attachments on 4-byte
// ones. Empty when a shape cannot be written (a pack code that fails, a name
// longer than 4 characters).
Bytes write_fsh(std::span<const FshShape> shapes, const char* signature = "SHPI", const char* tag = "G354");

// A shape of a type filled with a pattern (deterministic from a seed), as
// test pictures.
FshShape fsh_pattern(const std::string& name, uint8_t type, int width, int height, uint32_t seed);

} // namespace mkdata
