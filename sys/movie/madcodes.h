// The variable-length code of the DCT coefficients, shared by the decoder's
// tables and the data builder's encoder so that both read one list.
#pragma once
#include <cstdint>

struct MADCODE {
    const char* bits; // without the sign bit that follows
    uint8_t run;
    uint8_t level; // magnitude
};

constexpr int MAD_NCODES = 111;
extern const MADCODE MAD_codes[MAD_NCODES];

// End of block (10b) and escape (000001b, then a 10-bit two's-complement
// level and a 6-bit run).
constexpr uint32_t MAD_EOBCODE = 0x2, MAD_EOBLEN = 2;
constexpr uint32_t MAD_ESCCODE = 0x1, MAD_ESCLEN = 6;

// Zig-zag scan: scan position -> row x 8 + column of the coefficient.
extern const uint8_t MAD_zigzag[64];
// The default intra quantiser matrix, in row order.
extern const uint8_t MAD_intramatrix[64];
