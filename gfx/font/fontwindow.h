// What the software font driver needs of the current draw target: its
// pixels and clip rectangle, its colour packing and the blends of one
// premultiplied colour into one pixel.
#pragma once
#include <cstdint>

struct FONTTARGET {
    uint8_t* pixels; // pixel (0, 0); null when the target cannot be drawn in software
    int stride;
    int bpp;                    // 8, 15, 16, 24, 32 (4 and below: plotted)
    int type;                   // shape type byte of the pixel format
    int minx, miny, maxx, maxy; // clip: minimum inclusive, maximum exclusive
};

// The current window's values.
void FONT_gettarget(FONTTARGET* target);
// The pixel value of a colour in the current window.
uint32_t FONT_targetcolour(uint32_t colour);
// A premultiplied colour over one pixel of the current window (clipped).
void FONT_targetplot(int x, int y, uint32_t colour);
// The same into a pixel of a 565 or 1555 window already known to be inside.
void FONT_targetblend565(uint8_t* pixel, uint32_t colour);
void FONT_targetblend1555(uint8_t* pixel, uint32_t colour);
