// What the chosen renderer driver really does with a few texture formats and
// blend settings: small test primitives drawn into the back buffer, single
// pixels read back, the answers kept as bits of a capability word that the
// arena's drawing code tests. Run once after the display mode is set and
// before any texture is made (the texture probes reset the texture manager).
#pragma once
#include <cstdint>

// Byte 0 bits.
enum : uint8_t {
    RCAPS_COLOUR = 0x01,         // a coloured triangle reads back as that colour
    RCAPS_SCREEN565 = 0x02,      // the screen's pixels are 5-6-5
    RCAPS_FORMAT3 = 0x04,        // texture format 3 can be allocated
    RCAPS_FORMAT4 = 0x08,        // texture format 4
    RCAPS_FORMAT7 = 0x10,        // texture format 7
    RCAPS_TEXALPHA3 = 0x20,      // format 3 texels with alpha 0 are not drawn
    RCAPS_VERTEXALPHA3 = 0x40,   // a vertex alpha of 0 hides a format 3 texture
    RCAPS_VERTEXALPHA4 = 0x80,   // the same with format 4
};
// Byte 1 bits.
enum : uint8_t {
    RCAPS_VERTEXALPHA7 = 0x01,   // the same with format 7
    RCAPS_ADDITIVE = 0x02,       // additive blending adds onto the background
};

struct RenderCaps {
    uint8_t bits[2] = {};
    uint16_t Word() const { return uint16_t(bits[0] | bits[1] << 8); }
};

extern RenderCaps gRenderCaps;

// Runs every probe in the order of the bits and stores them in caps.
void RenderCaps_Probe(RenderCaps* caps = &gRenderCaps);
bool RenderCaps_IsScreen565();
// The 16-bit pixel read back at (99, 99) after a triangle of the colour on a
// background of red 170.
uint16_t RenderCaps_TestColour(uint32_t colour);
// Whether a textured triangle of the vertex colour over a 64 x 64 texture of
// the format filled with fill, on the background, reads back black.
bool RenderCaps_TestTexture(int format, uint32_t vertexColour, uint16_t fill, uint32_t background);
// Sum of the absolute differences of red, green and blue between a 16-bit
// pixel (5-6-5 or 5-5-5) and a 24-bit colour.
int RenderCaps_ColourDistance(uint16_t pixel, uint32_t colour, bool screen565);
// Called after each colour probe, with the pixel read.
void RenderCaps_SetProbeHook(void (*hook)(uint16_t pixel));
