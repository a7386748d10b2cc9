// The library's lossy image codec for shape files: YCbCr 4:2:0 macroblocks,
// a fast floating-point DCT, quantisation with the MPEG-1 intra matrix and
// MPEG-1's intra variable-length codes in a bitstream of the codec's own,
// then an optional uncompressed alpha plane.
//
// Data: an 8-byte header ("GM", width and height in macroblocks, a word of
// size, alpha mode, quantiser scale and alpha flag), the bitstream, the
// marker 0x00000134, zero bytes to a multiple of 16, the alpha plane, and
// 16 zero bytes.
#pragma once
#include <cstdint>

constexpr int DCT_SIGNATURE = 19783; // "GM"
constexpr int DCT_MAXSIDE = 4080;    // 255 macroblocks
constexpr int DCT_MAXSIZE = (1 << 20) - 1;

// Codes a picture of 32-bit pixels (blue, green, red, alpha) that the caller
// has padded to whole macroblocks (width and height rounded up to 16), rows
// pitch bytes apart. alpha: store the alpha plane; alphamode 0 keeps 8 bits
// of it, 1 the top 4. Returns the data size, or 0 when the picture is larger
// than the header can describe (a side above 4080 pixels, data of 1 MiB or
// more), the scale is not 1 to 31, or the output's room is too small.
int DCT_Encode(const void* pixels, void* output, int room, int width, int height, int pitch, int alpha,
               int qscale, int alphamode);

// Decodes length bytes of data into 32-bit pixels, clipped to width x height
// (rows pitch bytes apart). Alpha comes from the stored plane, else 255.
// flags bit 0: macroblocks in row order instead of the encoder's column
// order; bit 1: the second block decoder (table walk; same results); bit 2:
// its second table set. Returns 1, or 0 for data that is not the codec's,
// is cut short or is corrupt (rows already decoded stay written).
int DCT_Decode(void* pixels, int pitch, const void* data, int length, int width, int height, int flags);

// Non-zero when the data begins with the signature.
int DCT_Is(const void* data, int length);
// The picture's padded size, alpha bits (0, 4 or 8), quantiser scale of the
// first macroblock and data size; 0 without the signature or a whole header.
int DCT_Info(const void* data, int length, int* width, int* height, int* alphabits, int* qscale, int* size);

// The transforms, for tests: the forward DCT of 8 x 8 samples into
// coefficients at the standard scale (DC = 8 x the mean), and the fixed-point
// inverse DCT in place (results clamped to -256..255).
void DCT_Forward(const int in[64], int out[64]);
void DCT_Inverse(short block[64]);
