// Layer-3 Huffman decoding: the standard's code tables and the lookup
// tables the decoder walks.
#pragma once
#include <cstdint>

struct SMPEGHUFFCODES {
    int xlen;        // values per row (x and y run 0..xlen-1); 16 for tables 32 and 33 (16 entries)
    int linbits;     // escape bits for the value 15
    const uint16_t* codes;
    const uint8_t* lengths;
};
extern const SMPEGHUFFCODES gMpegHuffCodes[34];
