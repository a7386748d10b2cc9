// The image library's coder for packed data (type 0x10 written; 0x10 and 0x11
// read): a greedy LZ coder with a 131072-byte window and hash chains over
// 3-byte keys.
#pragma once
#include <cstddef>

// Codes length bytes into output, which must hold 1.5 x length + 1024 bytes,
// and returns the size of the code stream, not counting the 5-byte header
// (0x10FB and the unpacked size) the caller writes in front; 0 when the work
// tables cannot be had.
int PALDO_pack(const void* data, int length, void* output);
// Writes the header and the code stream: the block's size, 0 on failure or
// when the length does not fit the 24-bit size field.
int PALDO_packblock(const void* data, int length, void* output);
// Room PALDO_pack's output needs.
size_t PALDO_packroom(size_t length);

// The unpacked size the header declares, or -1 when the block is not packed
// data of type 0x10 or 0x11 or is shorter than its header.
int PALDO_unpacksize(const void* block, size_t length);
// Unpacks a block of length bytes into output (room bytes). Returns the
// unpacked size, or -1 for a block that is truncated, does not produce
// exactly its declared size, copies from before the start of the output or
// does not fit the room.
int PALDO_unpack(const void* block, size_t length, void* output, size_t room);
