// Shapes: the library's images. A 16-byte header, the pixel rows, and a chain
// of attachments (palettes, hot spots, a long name) that use the same header
// word. Shape files (.fsh) hold a directory of named shapes in one block.
#pragma once
#include <cstddef>
#include <cstdint>

// Type codes of the pixel formats this library draws.
enum : uint8_t {
    SHAPE_TYPE4 = 'z',       // palette index, two pixels a byte (even x in the low nibble)
    SHAPE_TYPE8 = '{',       // palette index
    SHAPE_TYPE1555 = '~',    // bit 15 alpha, 10-14 red, 5-9 green, 0-4 blue
    SHAPE_TYPE565 = 'x',     // 11-15 red, 5-10 green, 0-4 blue
    SHAPE_TYPE888 = 0x7F,    // bytes blue, green, red
    SHAPE_TYPE8888 = '}',    // bytes blue, green, red, alpha
    SHAPE_TYPE4444 = 'm',    // 12-15 alpha, 8-11 red, 4-7 green, 0-3 blue
    SHAPE_TYPE555BGR = 0x42, // 15-bit with blue in the high field
};
// Bit 7 of the type byte: the pixels are packed.
constexpr uint8_t SHAPE_PACKED = 0x80;

// Attachment codes.
enum : uint8_t {
    SHAPE_CLUT666 = 0x22, // 3 bytes an entry, each 0-63
    SHAPE_CLUT555 = '#',  // 256 16-bit entries, blue in bits 10-14
    SHAPE_CLUT888 = '$',  // 3 bytes an entry
    SHAPE_CLUT565 = ')',
    SHAPE_CLUT8888 = '*',
    SHAPE_CLUT565A = ',', // 565 colour in bits 0-15, alpha in 24-31
    SHAPE_CLUT1555 = '-',
    SHAPE_CLUT555A = '.', // 555 colour in bits 0-14, alpha in 24-31
    SHAPE_LONGNAME = 'p',
    SHAPE_HOTSPOTS = '|',
};

// The header. Fields are little-endian and a record may sit at any byte of a
// file, so the record is byte-aligned.
struct __attribute__((packed)) SHAPE {
    uint8_t type;    // bits 0-6 type code, bit 7 packed
    uint8_t next[3]; // signed 24-bit distance to the next record of the chain; 0 ends it
    int16_t width;
    int16_t height;
    int16_t centrex; // subtracted from the x where the shape is drawn at a point
    int16_t centrey;
    uint32_t position; // bits 0-11 x, 16-27 y (signed 12-bit), 28-31 extra mip levels
};
static_assert(sizeof(SHAPE) == 16, "shape header");

// The head of a shape file block; 8-byte entries (4 name characters and the
// u32 offset of the shape from the start of the file) follow.
struct __attribute__((packed)) SHAPEFILE {
    char signature[4]; // "SHPI" or "SHPS"
    uint32_t size;
    int32_t count;
    char tag[4];
};
static_assert(sizeof(SHAPEFILE) == 16, "shape file header");

// Header word helpers.
int SHAPE_nextdistance(const SHAPE* shape);
void SHAPE_setnextdistance(SHAPE* shape, int distance);
SHAPE* SHAPE_next(const SHAPE* shape); // null at the end of the chain
int SHAPE_positionx(const SHAPE* shape);
int SHAPE_positiony(const SHAPE* shape);
int SHAPE_miplevels(const SHAPE* shape);

// Loading. The caller owns the block and frees it with MEM_free.
SHAPEFILE* SHAPE_loadfile(const char* name, int flags, int report);
SHAPEFILE* SHAPE_load(const char* name, int flags);
SHAPEFILE* SHAPE_tryload(const char* name, int flags);
// The loader's second half: takes a file image already in memory (packed or
// not), checks it and returns it as a block of its own. Name is for messages.
SHAPEFILE* SHAPE_loadimage(const char* name, const void* data, size_t size, int flags, int report);
// 1 when a file image of size bytes is sound: signature, directory, every
// shape's header and pixels, every chain inside the block and without a cycle,
// packed data that unpacks within the block. Otherwise 0 and *why (when not
// null) names the first fault.
int SHAPE_checkfile(const void* block, size_t size, const char** why);

int SHAPE_count(const SHAPEFILE* file);
SHAPE* SHAPE_get(const SHAPEFILE* file, int index);
void SHAPE_entryname(const SHAPEFILE* file, int index, char name[4]);
SHAPE* SHAPE_locate(const SHAPEFILE* file, const char* name);
SHAPE* SHAPE_find(const SHAPEFILE* file, const char* name);
void SHAPE_findlist(const SHAPEFILE* file, const char* names, SHAPE** out);

// Types and sizes.
int SHAPE_typedepth(int type);
int SHAPE_bitdepth(const SHAPE* shape);
int SHAPE_depthclass(int type);
int SHAPE_typefrombits(int bits);
int SHAPE_cluttypefrombits(int bits);
int SHAPE_textureformat(const SHAPE* shape);
int SHAPE_typefromformat(int format);
int SHAPE_rowbytes(const SHAPE* shape);
int SHAPE_datasize(const SHAPE* shape);

// Attachments.
SHAPE* SHAPE_clut(const SHAPE* shape);
// Pairs of 32-bit little-endian x and y; the address may be unaligned.
void* SHAPE_gethotspots(const SHAPE* shape);
const char* SHAPE_getlongname(const SHAPE* shape);
uint8_t* SHAPE_pixels(const SHAPE* shape);

// Making and changing shapes.
int SHAPE_createsize(int width, int height, int depth);
SHAPE* SHAPE_create(int width, int height, int depth, int flags);
void SHAPE_init(SHAPE* shape, int width, int height, int depth);
int SHAPE_mirror(SHAPE* shape);
void SHAPE_flip(SHAPE* shape);
// The shape itself when not packed; else a new unpacked copy the caller frees
// with MEM_free; null when memory ran out or the data does not unpack.
SHAPE* SHAPE_unpack(SHAPE* shape);
