// 4x4 block compression of shape images: every 4 x 4 block in 8 bytes of
// two 5-6-5 end points and 2-bit indices (kind 0x18), with 8 more bytes of
// alpha before it in kinds 0x1A (4 bits a pixel) and 0x1C (interpolated).
//
// Block data: a big-endian header (kind and 0xFB, width x height x 2 in 3
// bytes, a flag byte, the width in 2 bytes), then the blocks, rows of blocks
// from the top, each row left to right.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int BLOCK_HEADER = 8;

enum : uint8_t {
    BLOCK_FLAG_ALPHA4 = 0x01,   // set for kind 0x1A
    BLOCK_FLAG_555 = 0x04,      // end points in 5-5-5 form
    BLOCK_FLAG_PREMUL = 0x08,   // colours stored multiplied by alpha
};

// The kind for an image's alpha bits: 0 or 1 give 0x18 (1 with
// transparency), 3 gives 0x1C, 2 and 4 or more 0x1A.
int BLOCK_kind(int alphabits);
// Bytes a block: 8 for kind 0x18, 16 for the kinds with alpha.
int BLOCK_bytes(int kind);
// The size the encoder writes: header and blocks, rounded up to 16.
size_t BLOCK_size(int kind, int width, int height);

// Encodes a picture of 32-bit pixels (blue, green, red, alpha) into block
// data at out (room bytes); returns the size written, 0 when the room is too
// small or the work buffer cannot be had.
size_t BLOCK_encode(int width, int height, int alphabits, const void* pixels, int pitch, void* out, size_t room);

// Decodes one level of block data (its header at data, length bytes in all)
// into 32-bit pixels clipped to width x height; false when the data is not
// block data or is too short for the level.
bool BLOCK_decode(const void* data, size_t length, int width, int height, void* pixels, int pitch);

// One block of 16 pixels (blue, green, red, alpha), for tests and the reader.
void BLOCK_decodecolour(const uint8_t* block, bool five55, uint8_t out[16][4]);
void BLOCK_decodealpha(int kind, const uint8_t* block, uint8_t out[16][4]);
