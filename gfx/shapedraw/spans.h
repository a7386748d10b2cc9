// Between the shape-drawing sources: pixel loads and stores, the blends of
// one pixel, and the span tables.
#pragma once
#include "gfx/shapedraw/shapedraw.h"

#include <cstdint>
#include <cstring>

namespace spans {

inline uint32_t ld16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void st16(uint8_t* p, uint32_t v) {
    uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
}
inline uint32_t ld24(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}
inline void st24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}
inline uint32_t ld32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void st32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
// Pixel x of a row of any window depth (4-bit: low nibble first); 0 for a
// depth without pixels.
inline uint32_t ldpixel(const uint8_t* row, int x, int bpp) {
    switch (bpp) {
    case 4:
        return (row[x >> 1] >> ((x & 1) * 4)) & 15;
    case 8:
        return row[x];
    case 15:
    case 16:
        return ld16(row + 2 * x);
    case 24:
        return ld24(row + 3 * x);
    case 32:
        return ld32(row + 4 * x);
    default:
        return 0;
    }
}

// Index of a window depth in a span table; -1 for a depth without an entry.
int depthindex(int bpp);
// Bytes a pixel takes in a window of that depth (4-bit: 0).
int pixelbytes(int bpp);

// One premultiplied colour into one pixel of each window format. translucent
// selects the rules of the translucent draw (every pixel blended, no test of
// the window colour's alpha, the 32-bit window alpha set to 255).
void blend8(uint8_t* p, uint32_t s, bool translucent);
void blend1555(uint8_t* p, uint32_t s);
void blend565(uint8_t* p, uint32_t s);
void blend4444(uint8_t* p, uint32_t s, bool translucent);
void blend888(uint8_t* p, uint32_t s, bool translucent);
void blend8888(uint8_t* p, uint32_t s, bool translucent);
// The transparent blend of the current window's format.
void blendpixel(uint8_t* p, uint32_t s);

// The tables of the library.
const SPANOPS* copyops(int variant);
const SPANOPS* transparentops();
const SPANOPS* translucentops(int alpha);
const SPANOPS* keyedops(int key);
const SPANOPS* keyed8to4ops(int key);
const SPANOPS* fillops(int variant, uint32_t value);
// Fixed routines for 8-bit shapes: the lookups are filled from the shape's
// palette for the window's format.
const SPANOPS* transparent8ops(const SHAPE* shape);
const SPANOPS* translucent8ops(const SHAPE* shape, int alpha);
const SPANOPS* keyed8ops(const SHAPE* shape, int key);

// Whether the window is a 565 window (its 16-bit type is not 4444).
bool is565();

} // namespace spans
