// The shape-file module: its long image description and what its reader and
// writer share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "imagelib/paldo/paldo.h"

extern const PALDOMODULE PALDO_fshmodule;

constexpr int PALDO_FSHINFOSIZE = 10920;
constexpr int PALDO_MAXRANGES = 32;

// The FSH module's description: the common record, then its own fields.
struct PALDOFSHINFO {
    PALDOINFO info;
    int32_t palx;
    int32_t paly;
    int32_t numranges;
    int32_t ranges[PALDO_MAXRANGES][4];
    int32_t displayword;
    uint8_t display1;
    uint8_t display2;
    uint8_t reserved[6];
};
static_assert(sizeof(PALDOFSHINFO) == PALDO_FSHINFOSIZE);

// FSH flags, in the description's format subtype field.
enum : int32_t {
    FSH_SHAREDPALETTE = 0x1,
    FSH_NOIMAGE = 0x2,
    FSH_NOHOTSPOTS = 0x4,
    FSH_NOCOMMENT = 0x8,
    FSH_NORANGES = 0x10,
    FSH_TWOENTRIES = 0x100,
    FSH_NOMERGE = 0x200,
    FSH_XBIT15 = 0x800,
    FSH_XBIT14 = 0x1000,
    FSH_SWIZZLED = 0x2000,
    FSH_NOLONGNAME = 0x8000,
    FSH_OPTION0 = 0x10000,
    FSH_OPTION1 = 0x20000,
    FSH_OPTION2 = 0x40000,
};

// Compression kinds in the description's compression field.
enum { FSH_PLAIN = 0, FSH_PACKED = 2, FSH_BLOCK = 3, FSH_LOSSY = 4 };

namespace fsh {

// Bits a pixel of an image code (15 for the 15-bit codes), 0 when the code
// is no image; palette codes give bits an entry.
int image_depth(int code);
int palette_depth(int code);
bool is_image(int code);
bool is_palette(int code);
// Bytes of one level's pixel rows, rounded up to 16.
size_t level_size(int width, int height, int depth);

PALDOABOUT* about();
int is(FSTREAM* s);
int open(PALDOHANDLE** handle, FSTREAM* s, int, int);
PALDOINFO* info(PALDOHANDLE* h, int frame);
int read(PALDOHANDLE* h, const PALDOINFO* in, void* pixels, int pitch);
int close(PALDOHANDLE* h);
int wopen(PALDOHANDLE** handle, FSTREAM* s, int, int count);
int write(PALDOHANDLE* h, const PALDOINFO* in, const void* pixels, int pitch);
int wclose(PALDOHANDLE* h);

} // namespace fsh
