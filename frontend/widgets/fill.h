// The translucent fill of the front end: one colour blended into a 15- or
// 16-bit draw target at an alpha of a/32.
#pragma once
#include <cstdint>

// The colour word: bits 0-15 a pixel value of the target's format, bits
// 16-31 the alpha on a scale of 32 (0 nothing, 32 and above opaque).
// 1 when nothing could be drawn (no target, not 15/16 bits, alpha 0), else 0.
int FILL_Translucent16(int x, int y, int width, int height, uint32_t word);
// An ARGB colour; alpha byte A becomes (A + 1) / 8, so 1-6 draw nothing.
int FILL_TranslucentRect(int x, int y, int width, int height, uint32_t argb);
