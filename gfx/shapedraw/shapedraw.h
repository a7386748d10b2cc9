// Putting shapes into the current window: plain copies, transparent and
// translucent blends of premultiplied colours, colour-keyed copies, scaled and
// filtered copies, and grabbing window pixels into a shape. In software one
// clipping walk hands each visible row to a span routine chosen by the
// window's depth; through the driver the shape is cut into 64 x 64 tiles drawn
// as textured quads.
#pragma once
#include <cstdint>

struct SHAPE;
struct VORTELTEXTURE;

// One run of pixels into the window: destination, source, pixel count.
using SPANROUTINE = void (*)(uint8_t* dst, const uint8_t* src, int count);
// One run in a 4-bit window, whose runs may start on either nibble: the
// destination row and first x, the source row (or fill value) and first x.
using SPANROUTINE4 = void (*)(uint8_t* dstrow, int dx, const uint8_t* srcrow, int sx, int count);

struct SPANOPS {
    SPANROUTINE span[5]; // windows of 8, 15, 16, 24 and 32 bits
    SPANROUTINE fixed;   // used for every depth when set
    int mode;            // conversion mode 0-3
    int type;            // the shape type the spans expect; 0: the window's
    SPANROUTINE4 span4;  // 4-bit windows; null: nothing is drawn there
};

// The software walk of one shape through a span table.
int movdfl(SHAPE* shape, int x, int y, const SPANOPS* ops);
// The same walk over a shape header whose pixels lie elsewhere (pixels may
// be null when the spans read no source, as the fills do).
int movdflpixels(const SHAPE* header, const uint8_t* pixels, int x, int y, const SPANOPS* ops);

// The copy variant: 0 plain, 3 MMX, 4 streaming stores; chosen at the first
// draw that needs it.
int SHAPE_copyvariant();

int SHAPE_draw(SHAPE* shape, int x, int y);
int SHAPE_drawpos(SHAPE* shape);
int SHAPE_drawcentred(SHAPE* shape, int x, int y);
int SHAPE_drawtransparent(SHAPE* shape, int x, int y);
int SHAPE_drawtransparentpos(SHAPE* shape);
int SHAPE_drawtransparentcentred(SHAPE* shape, int x, int y);
int SHAPE_drawtranslucent(SHAPE* shape, int x, int y, int alpha);
int SHAPE_drawtranslucentpos(SHAPE* shape, int alpha);
int SHAPE_drawtranslucentcentred(SHAPE* shape, int x, int y, int alpha);
int SHAPE_drawkeyed(SHAPE* shape, int x, int y);
int SHAPE_drawkeyedpos(SHAPE* shape);
int SHAPE_drawkeyedcentred(SHAPE* shape, int x, int y);
int SHAPE_drawscaled(SHAPE* shape, int x, int y, int width, int height);
int SHAPE_drawscaledpos(SHAPE* shape, int width, int height);
int SHAPE_drawscaledcentred(SHAPE* shape, int x, int y, int width, int height);
// The forms that take the size first.
int SHAPE_drawscaledwh(SHAPE* shape, int width, int height, int x, int y);
int SHAPE_drawscaledposwh(SHAPE* shape, int width, int height);
int SHAPE_drawscaledcentredwh(SHAPE* shape, int width, int height, int x, int y);
// The further span routines of the scaled draw, for 8-bit shapes; no drawing
// operation above selects them. Into 8-bit windows: KEY8 copies all but index
// 255; KEYREMAP8 the same through the remap table; REMAP8 every index through
// it; SHADE8 and SHADEREMAP8 replace the window pixel p by shade[p] where the
// shape holds 254 and skip 255, copying the others plain or remapped; BLEND8
// writes blendrows[source][window] (a source whose row is null is skipped).
// Into 15- and 16-bit windows: KEY16 through the shape's palette, 255
// skipped; DARKEN16 the same, and 254 halves each channel of the window
// pixel, 253 takes a quarter off it. Any other pairing draws nothing.
enum {
    SCALEDSPAN_PLAIN = 0,
    SCALEDSPAN_KEY8,
    SCALEDSPAN_KEYREMAP8,
    SCALEDSPAN_REMAP8,
    SCALEDSPAN_SHADE8,
    SCALEDSPAN_SHADEREMAP8,
    SCALEDSPAN_BLEND8,
    SCALEDSPAN_KEY16,
    SCALEDSPAN_DARKEN16,
};
int SHAPE_drawscaledspan(SHAPE* shape, int x, int y, int width, int height, int span,
                         const uint8_t* const* blendrows);
int SHAPE_drawfiltered(SHAPE* shape, int x, int y, int width, int height);
// A textured triangle: three texture points and three window points, each
// (x, y); the texture is mapped affinely. Window-format shapes only after
// conversion; software windows only.
int SHAPE_drawtriangle(SHAPE* shape, const int* texture, const int* points);
int SHAPE_grab(SHAPE* shape, int x, int y);
int SHAPE_grabpos(SHAPE* shape);
int SHAPE_grabcentred(SHAPE* shape, int x, int y);

// The driver's scratch object: two 64 x 64 textures and a shape to convert
// tiles into.
struct CHOPTEX {
    VORTELTEXTURE* texture[2];
    SHAPE* shape;
    int format;
    int next; // the texture the next tile goes into
};
CHOPTEX* SHAPE_chopcreate(int width, int height, int format);
// Draws a shape at x, y scaled to width x height (negative: mirrored) in
// 64 x 64 tiles; the number of tiles drawn.
int SHAPE_chopdraw(CHOPTEX* chop, SHAPE* shape, float x, float y, float width, float height);
int SHAPE_chopfree(CHOPTEX* chop);

// The vertex colour of the driver path: opaque white except while a
// translucent draw runs.
extern uint32_t SHAPE_drawcolour;

// The blend of one premultiplied 0xAARRGGBB colour into one pixel of a 565
// window, shared with the 2D primitives.
void BLEND_565(uint8_t* pixel, uint32_t colour);
void BLEND_1555(uint8_t* pixel, uint32_t colour);
