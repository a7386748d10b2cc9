// Packed-file writers of the data builder: the library's own LZ77 packer and
// writers for the other codes the game reads (Huffman with run escapes and
// delta filters, byte pairs, 4x4 block colour).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mkdata {

using Bytes = std::vector<uint8_t>;

// LZ77, type 0x10 (or 0x11, with the size repeated in bytes 5-7).
Bytes pack_lz(std::span<const uint8_t> data, bool odd = false);

struct HuffOptions {
    int escape = -1;  // the escape symbol; -1 picks the rarest byte value
    bool runs = true; // code repeats of the previous byte as run escapes
};
// Huffman, types 0x30-0x35 (0x32/0x33 one delta pass, 0x34/0x35 two).
Bytes pack_huffman(std::span<const uint8_t> data, int type = 0x30, HuffOptions options = {});

// Byte pairs, type 0x46 (or 0x47). maxpairs caps the definitions (0-255).
Bytes pack_pairs(std::span<const uint8_t> data, bool odd = false, int maxpairs = 255);

// 4x4 block colour, types 0x18-0x1B, from 5-6-5 pixels, width per row. A
// pixel of 0 is transparent. The width must be a positive multiple of 4 and
// the height positive; otherwise the result is empty.
Bytes pack_blocks(std::span<const uint16_t> pixels, int width, int height, int type = 0x18);

// Any code by its type byte (block colour takes 16-bit pixels: use
// pack_blocks). Empty for a type it cannot write.
Bytes pack(std::span<const uint8_t> data, int type);

// Writes bytes to a file; false with a message on stderr on failure.
bool write_bytes(const std::string& path, std::span<const uint8_t> bytes);

} // namespace mkdata
