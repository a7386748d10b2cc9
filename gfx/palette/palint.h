// Between the palette modules.
#pragma once
#include <cstdint>

struct SHAPE;

namespace palint {

// 8888 colours into 16-bit words, keeping transparency: alpha below 64 gives
// 0, and a 565 result of 0 (opaque black) becomes 1.
uint32_t to565tp(uint32_t colour);
uint32_t to555tp(uint32_t colour);
uint32_t to4444(uint32_t colour);
// A palette record (or the current palette for null) as 256 32-bit colours;
// caller names the entry point for the unsupported-kind message.
uint32_t* clut32(const SHAPE* clut, uint32_t* buffer, const char* caller);

} // namespace palint
