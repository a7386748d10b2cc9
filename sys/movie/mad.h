// Movie frames: an intra/inter macroblock codec over a packed 7-bit
// luminance-chrominance frame store, and the blitter that turns the store into
// 15-, 16- or 32-bit pixels, optionally doubling lines.
//
// Frame store: one 32-bit word per two horizontally adjacent pixels, bytes in
// memory order Cr, Cb, luminance of the second pixel, luminance of the first.
// Every sample is 7 bits (0-127).
//
// The decoder trusts nothing in its input: every read is bounded by the size
// of the frame data, coefficient positions past the end of a block and motion
// that leaves the reference picture are refused, and a refused macroblock
// leaves the store untouched. After a refusal the rest of the frame is refused
// too; MAD_error() tells why.
#pragma once
#include <cstddef>
#include <cstdint>

// Results of the decoder.
constexpr int MAD_OK = 0;
constexpr int MAD_BAD = -1; // corrupt or truncated frame data, or a call out of place

// Video chunk tags (the four characters in file order, read little-endian).
constexpr uint32_t MAD_tag(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t MAD_KEY = MAD_tag('M', 'A', 'D', 'k');   // key frame, becomes the reference
constexpr uint32_t MAD_DELTA = MAD_tag('M', 'A', 'D', 'm'); // predicted, becomes the reference
constexpr uint32_t MAD_EXTRA = MAD_tag('M', 'A', 'D', 'e'); // predicted, not a reference; droppable
constexpr int MAD_CHUNKHEADER = 24;

// A frame store: words of rows stride words apart; width and height in
// pixels (width at most 2 x stride).
struct MADSTORE {
    uint32_t* words;
    int32_t stride;
    int32_t width;
    int32_t height;
};

// Starts a frame: size bytes of compressed data (a trailing odd byte is not
// part of the 16-bit word stream), 1 for a delta frame, the quantiser scale
// (0-255). Builds the quantiser matrix; the first call also builds the
// decoding tables. MAD_BAD for null data or a negative size.
int MAD_beginframe(const void* data, ptrdiff_t size, int32_t delta, int32_t scale);

// Decodes the next macroblock of the frame into out at pixel (x, y), a
// multiple of 2, predicting copied blocks from ref at the same position moved
// by the macroblock's motion vector. ref and out may be the same store (the
// frame is decoded in place); ref may be null for a key frame. The macroblock
// must lie inside out. MAD_OK, or MAD_BAD with nothing written.
int MAD_macroblock(const MADSTORE* ref, const MADSTORE* out, int32_t x, int32_t y);

// Bits of the frame data read so far, and the bits it holds.
int64_t MAD_bitsread();
int64_t MAD_bitsavailable();

// Why the last call was refused ("MAD_macroblock - ..."), or "" after success.
const char* MAD_error();

// The quantiser matrix of the current frame (64 entries, 16.16, by storage
// index column x 8 + row).
const int32_t* MAD_quantiser();

// Converts store words into 8-bit studio-range samples Y1, Cb, Y2, Cr (4 bytes
// for every 2 pixels; an odd last pixel is not converted).
void MAD_toyuv(const uint32_t* store, uint8_t* dest, int32_t pixels);

// The draw target of the blitter: pixels (x, y) at pixels + y x stride bytes,
// 15 (5-5-5), 16 (5-6-5) or 32 (8-8-8 with the top byte 0) bits per pixel,
// and a clip rectangle (minimum inclusive, maximum exclusive). A blit that
// writes more than 153,600 pixels releases and selects the target again
// between its two passes: reselect is called then with the blitter's copy of
// the record, may move the pixels, and returns 0 when the target is lost.
struct MADTARGET {
    uint8_t* pixels;
    int32_t stride;
    int32_t width;
    int32_t height;
    int32_t bpp;
    int32_t minx, miny, maxx, maxy;
    int (*reselect)(MADTARGET* target);
    void* user;
};

// Selects the blitter's target (copied); null deselects.
void MAD_settarget(const MADTARGET* target);
const MADTARGET* MAD_gettarget();

constexpr int32_t MAD_BLITPIXELS = 153600;

// Converts a store of 2 x stride by height pixels into the target at (x, y),
// clipped. Mode 0 writes each pixel once; modes 1-3 double: each store row
// goes to every second target row, each pixel to two target pixels (1 and 2:
// the pixel twice, rounded then truncated; 3: the pixel and the average of it
// and its right neighbour); mode 1 leaves the rows between untouched, modes 2
// and 3 fill them from the average of the store rows above and below.
// 0 on success; -1 for a mode outside 0-3; -2 for a target that is not 15, 16
// or 32 bits (32 bits allows only mode 0) or no target; -3 when the target
// could not be selected again (the rows between are then not written).
int MAD_blit(int32_t x, int32_t y, const uint32_t* store, int32_t stride, int32_t height, int32_t mode);

// A video chunk (tag, size of the whole chunk, four bytes, frame duration in
// ms x 65536, width, height, a byte, quantiser scale, two bytes, then the
// frame data).
struct MADCHUNK {
    uint32_t tag;
    uint32_t size;
    int32_t duration;
    int16_t width;
    int16_t height;
    uint8_t scale;
    int32_t delta; // 0 for a key frame
    const uint8_t* data;
    size_t datasize;
};

// Reads the header of the video chunk at chunk, of which available bytes are
// readable. MAD_BAD (with MAD_error) for a chunk that is not a video chunk,
// whose size is below the header or beyond the bytes available, or whose
// picture size is not positive.
int MAD_readchunk(const void* chunk, size_t available, MADCHUNK* out);

// Decodes a whole frame: MAD_beginframe and every macroblock, left to right
// and top to bottom. The frame covers the chunk's picture rounded up to whole
// macroblocks, which must fit out (and ref for a delta frame). MAD_OK or
// MAD_BAD; on MAD_BAD the macroblocks before the fault are decoded.
int MAD_decodeframe(const MADCHUNK* chunk, const MADSTORE* ref, const MADSTORE* out);
