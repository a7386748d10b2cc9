// Packed data: a type byte, 0xFB and the unpacked size (24-bit big-endian) in
// front of one of four codes. Everything works from one memory buffer into
// another.
//
// Each decoder has a bounded core that takes the source length and the
// destination capacity: a truncated or lying stream gives PACK_BAD, and no
// byte is read or written outside the two buffers. The classic entry points
// (PACK_unpack, PACK_lzunpack) bound the destination by the declared size.
#pragma once

#include <cstddef>

// The decoder installed for types 0x1E/0x1F: (source, destination) -> size.
using PACK_DECODER = int (*)(const void* source, void* destination);
extern PACK_DECODER PACK_userdecoder;

// Returned by the bounded cores for a corrupt, truncated or oversized stream.
constexpr long PACK_BAD = -1;

// Header reading. A block is packed when byte 1 is 0xFB and its type lies in
// 0x10-0x47 (0x1E/0x1F only with a decoder installed); a valid type without a
// codec here has its size and fails to unpack.
int PACK_unpacksize(const void* source);
long PACK_unpacksizebuf(const void* source, size_t length); // 0 when not packed
int PACK_headersize(int type);                              // 5 or 8

// Unpacks a block into a destination that holds the unpacked size; 0 when the
// block is not packed or is corrupt.
int PACK_unpack(const void* source, void* destination);
// Bounded form: the unpacked size, or PACK_BAD (0 bytes of a valid empty
// block unpack to 0).
long PACK_unpackbuf(const void* source, size_t length, void* destination, size_t capacity);

// LZ77 code (types 0x10/0x11).
int PACK_lzunpack(const void* source, void* destination, int decode);
int PACK_lzscan(const void* source, int* length);
long PACK_lzdecode(const void* source, size_t length, void* destination, size_t capacity);
long PACK_lzscanbuf(const void* source, size_t length, size_t* packedlength);
// The encoder writes type 0x10; with a null destination or write == 0 it only
// counts. Inputs of 16 MB or more cannot be described by the header: 0.
int PACK_lzpack(const void* source, int length, void* destination, int write);
// The largest packed length PACK_lzpack can produce for an input length.
size_t PACK_lzpackbound(size_t length);

// Huffman code with run escapes and delta filters (types 0x30-0x35).
long PACK_huffdecode(const void* source, size_t length, void* destination, size_t capacity);
// Byte-pair code (types 0x46/0x47).
long PACK_pairdecode(const void* source, size_t length, void* destination, size_t capacity);
// 4x4 block colour code into 5-6-5 pixels (types 0x18-0x1B). The width must
// be a positive multiple of 4; an image of any height decodes to the rows its
// size holds.
long PACK_blockdecode(const void* source, size_t length, void* destination, size_t capacity);
