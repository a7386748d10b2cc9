// The current palette with its inverse colour table, remap and shade tables,
// palette attachments decoded into lookups, and pixel-format conversion of
// shapes and texture data through a matrix of depth classes.
#pragma once
#include <cstdint>

#include "gfx/palette/texformat.h"

struct SHAPE;

// ---- Current palette (0xAARRGGBB entries) ----------------------------------
void PALETTE_setrgb(int first, int count, const uint8_t* rgb);
void PALETTE_setvga(int first, int count, const uint8_t* rgb);
void PALETTE_set(int first, int count, const uint32_t* entries);
void PALETTE_get(int first, int count, uint32_t* entries);
void PALETTE_getrgb(int first, int count, uint8_t* rgb);
// The 256 entries themselves, for the drawing modules.
uint32_t* PALETTE_current();
// 1 for the entries a nearest-colour search may choose (all but 254 and 255).
int PALETTE_usable(int index);

// ---- Inverse colour table: 32 x 32 x 32 bytes at (R5 << 10) | (G5 << 5) | B5
int PALETTE_buildinverse();
void SHAPE_freeinversetable();
// The current table, or null.
const uint8_t* SHAPE_inversetable();
// A table the caller owns (MEM_free); null when memory ran out. The twins take
// 256 entries of 3 bytes: 6-bit (a 0x22 palette) or 8-bit (a '$' palette).
uint8_t* PALETTE_makeinverse(const uint32_t* palette);
uint8_t* PALETTE_makeinverse666(const uint8_t* palette);
uint8_t* PALETTE_makeinverse888(const uint8_t* palette);
// A new table (MEM_free) for 256 entries of 3 bytes (red, green, blue), as a
// built face's palette holds them; null when memory ran out.
uint8_t* SHAPE_makeinversetable(const uint8_t* palette);
// Makes table (or none) the current one and hands back the one it replaces,
// which the caller then owns: free it, or put it back when done.
uint8_t* SHAPE_setinversetable(uint8_t* table);

// ---- Remap and shade tables (256 bytes) ---------------------------------------
void PALETTE_setremap(const uint8_t* table);
void PALETTE_getremap(uint8_t* table);
void PALETTE_setremappart(int first, int count, const uint8_t* table);
void PALETTE_setshade(const uint8_t* table);
void PALETTE_getshade(uint8_t* table);
void PALETTE_setshadepart(int first, int count, const uint8_t* table);
uint8_t* PALETTE_remaptable();
uint8_t* PALETTE_shadetable();

// ---- Triples and colours ----------------------------------------------------------
void PALETTE_vgatorgb(int count, const uint8_t* in, uint8_t* out);
void PALETTE_rgbtovga(int count, const uint8_t* in, uint8_t* out);
void PALETTE_tovga(int count, const uint32_t* entries, uint8_t* out);
void PALETTE_torgb(int count, const uint32_t* entries, uint8_t* out);
uint32_t COLOUR_swaprb(uint32_t colour);
// Packers into pixel values.
uint32_t COLOUR_to565(uint32_t colour);
uint32_t COLOUR_to555(uint32_t colour);
uint32_t COLOUR_toindex(uint32_t colour);
// Nearest entry of a palette (the current one when null); never 254 or 255.
int PALETTE_nearest(const uint32_t* palette, uint32_t colour);

// ---- Palettes of shapes as lookups ----------------------------------------------------
// Each returns the buffer filled, or the attachment's own entries when they
// are already in the wanted form (and aligned), or the current palette.
uint32_t* getclutptr(const SHAPE* shape, uint32_t* buffer);
uint16_t* getclut16ptr(const SHAPE* shape, uint16_t* buffer);
uint32_t* getclut16aptr(const SHAPE* shape, uint32_t* buffer);

// ---- Conversion -------------------------------------------------------------------------
// Converts count pixels of one row (rows start on a byte).
using SPANCONVERTER = void (*)(const uint8_t* src, uint8_t* dst, int count);
SPANCONVERTER SHAPE_spanconverter(const SHAPE* shape, int type, int preserve);
// A new shape (MEM_free) of the target type; null after a reported failure.
SHAPE* SHAPE_converttype(SHAPE* shape, int type, int remap, int preserve);
SHAPE* SHAPE_converttobits(SHAPE* shape, int bits);
int TEXTURE_converttype(int srcformat, int srcclut, int dstformat, int dstclut, const void* src, void* dst,
                        const void* srcpalette, void* dstpalette, int count);
// The step type of the conversion matrix from one depth class towards another.
int SHAPE_converttypestep(int fromclass, int toclass);
