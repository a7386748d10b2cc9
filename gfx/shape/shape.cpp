// Shape headers, type tables, directory look-ups, attachments and the
// operations that make and change shapes in memory.
#include "gfx/shape/shape.h"
#include "gfx/window/window.h"

#include "sys/mem/mem.h"
#include "sys/abort/abort.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads in the machine's byte order and through a copy, so p need not be aligned.
uint32_t rd32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Directory entries follow the file header, 8 bytes each: a four-byte name, then the 32-bit offset
// of the shape from the start of the file. The index is not checked here; callers do that first.
const uint8_t* entry(const SHAPEFILE* file, int index) {
    return reinterpret_cast<const uint8_t*>(file) + sizeof(SHAPEFILE) + size_t(index) * 8;
}

// Record codes whose entries are palettes.
bool isclut(int code) {
    switch (code) {
    case SHAPE_CLUT666:
    case SHAPE_CLUT555:
    case SHAPE_CLUT888:
    case SHAPE_CLUT565:
    case SHAPE_CLUT8888:
    case SHAPE_CLUT565A:
    case SHAPE_CLUT1555:
    case SHAPE_CLUT555A:
        return true;
    default:
        return false;
    }
}

// The first record of the chain (the shape itself included) with a code.
SHAPE* findcode(const SHAPE* shape, int code) {
    // Bit 0x80 of the type is ignored. A null shape gives null, and the walk ends only at a zero
    // distance, so a chain must not loop back on itself.
    for (const SHAPE* s = shape; s; s = SHAPE_next(s))
        if ((s->type & 0x7F) == code) return const_cast<SHAPE*>(s);
    return nullptr;
}

// Bytes of a row as windows lay it out: padded to whole bytes.
int storagebits(int depth) {
    // Gives bits per pixel, not bytes: 15-bit pixels occupy 16, other depths are unchanged.
    // Rounding a row up to whole bytes is left to the callers.
    return depth == 15 ? 16 : depth;
}

} // namespace

// ---- Header word ------------------------------------------------------------

int SHAPE_nextdistance(const SHAPE* shape) {
    int32_t v = shape->next[0] | (shape->next[1] << 8) | (shape->next[2] << 16);
    // Extends the sign of the 24-bit value: 0xFFFFF0 becomes 0x7FFFF0 after the exclusive or, and
    // subtracting 0x800000 leaves -16.
    return (v ^ 0x800000) - 0x800000;
}

// Keeps the low 24 bits only, so the distance must lie within -0x800000 to 0x7FFFFF to read back
// unchanged.
void SHAPE_setnextdistance(SHAPE* shape, int distance) {
    shape->next[0] = uint8_t(distance);
    shape->next[1] = uint8_t(distance >> 8);
    shape->next[2] = uint8_t(distance >> 16);
}

SHAPE* SHAPE_next(const SHAPE* shape) {
    int d = SHAPE_nextdistance(shape);
    // Zero marks the end of the chain. Other distances count bytes from the start of this record
    // and may be negative, so a following record can lie before it in memory.
    if (!d) return nullptr;
    return reinterpret_cast<SHAPE*>(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(shape)) + d);
}

int SHAPE_positionx(const SHAPE* shape) {
    // The low 12 bits as a signed number, -2048 to 2047: 0xFFF becomes 0x7FF - 0x800 = -1.
    return int((shape->position & 0xFFF) ^ 0x800) - 0x800;
}
int SHAPE_positiony(const SHAPE* shape) {
    // Same signed 12-bit form, from bits 16 to 27; the bits between the two coordinates are left
    // out, and bit 13 among them is the flag SHAPE_textureformat reads.
    return int(((shape->position >> 16) & 0xFFF) ^ 0x800) - 0x800;
}
int SHAPE_miplevels(const SHAPE* shape) {
    return int(shape->position >> 28);
}

// ---- Directory ----------------------------------------------------------------

int SHAPE_count(const SHAPEFILE* file) {
    return file->count;
}

SHAPE* SHAPE_get(const SHAPEFILE* file, int index) {
    // Both bounds: a negative index would read before the directory.
    if (index < 0 || index >= file->count) return nullptr;
    return reinterpret_cast<SHAPE*>(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(file)) +
                                    rd32(entry(file, index) + 4));
}

// Copies exactly four bytes and adds no terminator, so the result is not a C string when all four
// are used.
void SHAPE_entryname(const SHAPEFILE* file, int index, char name[4]) {
    if (index < 0 || index >= file->count) {
        std::memset(name, 0, 4);
        return;
    }
    std::memcpy(name, entry(file, index), 4);
}

SHAPE* SHAPE_locate(const SHAPEFILE* file, const char* name) {
    int count = file->count;
    for (int i = 0; i < count; ++i) {
        SHAPE* s = SHAPE_get(file, i);
        // A long name attached to the shape replaces the directory name, so such a shape is no
        // longer found by its four characters. The first match in directory order wins.
        const char* cmp = SHAPE_getlongname(s);
        // The fifth byte stays zero and ends a name that uses all four characters, as strcmp
        // needs.
        char own[5] = {};
        if (!cmp) {
            std::memcpy(own, entry(file, i), 4);
            cmp = own;
        }
        if (std::strcmp(cmp, name) == 0) return s;
    }
    return nullptr;
}

SHAPE* SHAPE_find(const SHAPEFILE* file, const char* name) {
    return SHAPE_locate(file, name);
}

void SHAPE_findlist(const SHAPEFILE* file, const char* names, SHAPE** out) {
    // Splits names into groups of four: "abcdefghij" looks up "abcd", "efgh" and "ij". A group
    // that is not found still stores null, so out needs one slot per group, with a short last
    // group counted too.
    while (*names) {
        char group[5] = {};
        int n = 0;
        while (n < 4 && names[n]) group[n] = names[n], ++n;
        *out++ = SHAPE_find(file, group);
        names += n;
    }
}

// ---- Types ----------------------------------------------------------------------

int SHAPE_typedepth(int type) {
    switch (type & 0x7F) {
    case 0x01:
    case 0x10:
    case 0x18:
    case 0x40:
    case 0x58:
    case SHAPE_TYPE4:
        return 4;
    case 0x02:
    case 0x11:
    case 0x12:
    case 0x19:
    case 0x1E:
    case 0x41:
    case 0x59:
    case SHAPE_TYPE8:
        return 8;
    case 0x03:
    case 0x15:
    case 0x20:
    case 0x2D:
    case 0x32:
    case 0x39:
    case 0x42:
    case 0x5A:
    case SHAPE_TYPE1555:
        return 15;
    case 0x06:
    case 0x13:
    case 0x14:
    case 0x1A:
    case 0x29:
    case 0x30:
    case 0x31:
    case 0x5B:
    case 0x5C:
    case SHAPE_TYPE565:
    case SHAPE_TYPE4444:
        return 16;
    case 0x04:
    case 0x22:
    case 0x24:
    case 0x43:
    case 0x5D:
    case SHAPE_TYPE888:
        return 24;
    case 0x05:
    case 0x16:
    case 0x21:
    case 0x2A:
    case 0x2C:
    case 0x2E:
    case 0x38:
    case 0x5E:
    case SHAPE_TYPE8888:
        return 32;
    default:
        return 0;
    }
}

int SHAPE_bitdepth(const SHAPE* shape) {
    return SHAPE_typedepth(shape->type);
}

// The class does not follow from the depth: 0x05 is 32 bits deep but shares class 4 with the
// 24-bit 0x43, and 0x10 has a depth yet no class, giving -1.
int SHAPE_depthclass(int type) {
    switch (type & 0x7F) {
    case 0x01:
    case 0x18:
    case 0x40:
    case 0x58:
    case SHAPE_TYPE4:
        return 0;
    case 0x02:
    case 0x19:
    case 0x41:
    case 0x59:
    case SHAPE_TYPE8:
        return 1;
    case 0x03:
    case 0x15:
    case 0x5A:
    case SHAPE_TYPE1555:
        return 2;
    case 0x04:
    case 0x14:
    case 0x5B:
    case SHAPE_TYPE565:
        return 3;
    case 0x05:
    case 0x16:
    case 0x43:
    case 0x5D:
    case SHAPE_TYPE888:
        return 4;
    case 0x5E:
    case SHAPE_TYPE8888:
        return 5;
    case 0x5C:
    case SHAPE_TYPE4444:
        return 6;
    case 0x42:
        return 7;
    default:
        return -1;
    }
}

// Accepts a plain depth or its channel layout written as digits, so 15, 555 and 1555 mean the same
// type. The 0 for anything else is what makes SHAPE_createsize refuse a depth.
int SHAPE_typefrombits(int bits) {
    switch (bits) {
    case 4:
        return SHAPE_TYPE4;
    case 8:
        return SHAPE_TYPE8;
    case 15:
    case 555:
    case 1555:
        return SHAPE_TYPE1555;
    case 16:
    case 565:
        return SHAPE_TYPE565;
    case 24:
    case 888:
        return SHAPE_TYPE888;
    case 32:
    case 8888:
        return SHAPE_TYPE8888;
    case 4444:
        return SHAPE_TYPE4444;
    default:
        return 0;
    }
}

// bits is the size of one palette entry, not of a pixel; 18 selects the 666 record.
int SHAPE_cluttypefrombits(int bits) {
    switch (bits) {
    case 16:
        return SHAPE_CLUT565;
    case 18:
        return SHAPE_CLUT666;
    case 24:
        return SHAPE_CLUT888;
    case 32:
        return SHAPE_CLUT8888;
    default:
        return 0;
    }
}

int SHAPE_textureformat(const SHAPE* shape) {
    int type = shape->type, f = 0;
    if (type & SHAPE_PACKED) {
        const uint8_t* d = SHAPE_pixels(shape);
        // The first two data bytes, high byte first, tell the packings apart: 0x18 then 0xFB gives
        // 0x18FB. The same type can thus yield different formats, as 0xF8 does with 12 or 13, and
        // an unknown tag gives 0.
        int tag = (d[0] << 8) | d[1];
        switch (type) {
        case 0x83:
            f = tag == 0x18FB ? 12 : tag == 0x474D ? 19 : 0;
            break;
        case 0x84:
            f = tag == 0x474D ? 20 : 0;
            break;
        case 0x94:
            f = tag == 0x18FB ? 12 : 0;
            break;
        case 0xF8:
            f = tag == 0x18FB ? 12 : tag == 0x1AFB ? 13 : 0;
            break;
        case 0xFD:
            f = tag == 0x1AFB ? 13 : 0;
            break;
        default:
            f = 0;
        }
    } else {
        switch (type) {
        case SHAPE_TYPE4:
        case 0x01:
        case 0x18:
        case 0x2D:
        case 0x40:
            f = 1;
            break;
        case SHAPE_TYPE8:
        case 0x02:
        case 0x19:
        case 0x23:
        case 0x29:
        case 0x31:
        case 0x41:
            f = 2;
            break;
        case SHAPE_TYPE1555:
        case 0x03:
        case 0x42:
            f = 3;
            break;
        case SHAPE_TYPE565:
        case 0x14:
        case 0x21:
        case 0x2A:
            f = 4;
            break;
        case SHAPE_TYPE888:
        case 0x04:
        case 0x43:
            f = 5;
            break;
        case SHAPE_TYPE8888:
        case 0x05:
        case 0x16:
        case 0x20:
            f = 6;
            break;
        case SHAPE_TYPE4444:
            f = 7;
            break;
        case 0x32:
            f = 9;
            break;
        case 0x15:
            f = 15;
            break;
        case 0x1E:
            f = 12;
            break;
        default:
            f = 0;
        }
    }
    // The flag goes into the top bit and makes the result negative: format 2 becomes 0x80000002.
    // SHAPE_typefromformat does not strip it, so a flagged value passed there as it is gives 0.
    if (shape->position & (1u << 13)) f |= int(0x80000000u);
    return f;
}

// Not an exact inverse of SHAPE_textureformat: formats 3 and 11 both give the 1555 type, and
// formats without a case here, such as 9, give 0.
int SHAPE_typefromformat(int format) {
    switch (format) {
    case 1:
        return SHAPE_TYPE4;
    case 2:
        return SHAPE_TYPE8;
    case 3:
    case 11:
        return SHAPE_TYPE1555;
    case 4:
        return SHAPE_TYPE565;
    case 5:
        return SHAPE_TYPE888;
    case 6:
        return SHAPE_TYPE8888;
    case 7:
        return SHAPE_TYPE4444;
    case 12:
        return 0xF8;
    case 13:
        return 0xFD;
    default:
        return 0;
    }
}

int SHAPE_rowbytes(const SHAPE* shape) {
    int w = shape->width;
    if (w <= 0) return 0;
    if ((shape->type & 0x7F) == SHAPE_TYPE8) return w;
    // Rounds up to whole bytes: a 4-bit row of width 5 has 20 bits and takes 3 bytes. Unknown
    // types have depth 0 and so give 0.
    return (w * storagebits(SHAPE_bitdepth(shape)) + 7) / 8;
}

// ---- Attachments ------------------------------------------------------------------

SHAPE* SHAPE_clut(const SHAPE* shape) {
    if (!shape) return nullptr;
    if (SHAPE_bitdepth(shape) == 0) SYS_aborthook("SHAPE_clut - INVALID SHAPE TYPE ($%02x)\n", shape->type);
    // The search starts with the shape itself, so a palette record can be passed directly. A shape
    // fresh from SHAPE_init gives null even when a grey palette follows its rows, because its next
    // distance is zero.
    for (const SHAPE* s = shape; s; s = SHAPE_next(s))
        if (isclut(s->type & 0x7F)) return const_cast<SHAPE*>(s);
    return nullptr;
}

void* SHAPE_gethotspots(const SHAPE* shape) {
    SHAPE* s = findcode(shape, SHAPE_HOTSPOTS);
    // The hotspot data begins 8 bytes into the record.
    return s ? reinterpret_cast<uint8_t*>(s) + 8 : nullptr;
}

const char* SHAPE_getlongname(const SHAPE* shape) {
    SHAPE* s = findcode(shape, SHAPE_LONGNAME);
    // The text begins right after the 4-byte header word and is used as a C string by
    // SHAPE_locate, so it must end in a zero byte.
    return s ? reinterpret_cast<const char*>(s) + 4 : nullptr;
}

uint8_t* SHAPE_pixels(const SHAPE* shape) {
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(shape)) + sizeof(SHAPE);
}

// ---- Making and changing ------------------------------------------------------------

int SHAPE_createsize(int width, int height, int depth) {
    // These limits also keep the size inside an int: 16384 x 8192 at 32 bits is 536870912 bytes
    // before the header.
    if (width < 0 || width > 16384 || height < 0 || height > 8192) return 0;
    if (depth == 0) depth = WINDOW_defaultdepth(); // the draw targets' default, 16 when unset
    int type = SHAPE_typefrombits(depth);
    if (!type) return 0;
    int bits = storagebits(SHAPE_typedepth(type));
    int row = ((width * bits + 7) & ~7) / 8;
    int size = row * height + int(sizeof(SHAPE));
    // Room for the palette SHAPE_init writes after the rows, a record header and 256 four-byte
    // entries, even for 4-bit shapes. The two must change together, or SHAPE_init would write past
    // the block.
    if (bits <= 8) size += 16 + 256 * 4;
    return size;
}

SHAPE* SHAPE_create(int width, int height, int depth, int flags) {
    int size = SHAPE_createsize(width, height, depth);
    if (!size) return nullptr;
    char name[48];
    std::snprintf(name, sizeof name, "SHP%dx%dx%d", width, height, depth);
    // Passing the header size as offset asks for the alignment at the pixels that follow the
    // header, not at the header itself.
    auto* s = static_cast<SHAPE*>(MEM_allocaligned(name, size, 0, int(sizeof(SHAPE)), flags));
    if (!s) return nullptr;
    // SHAPE_createsize replaces a depth of 0 by the window default on its own, but SHAPE_init does
    // not, so it is done again here; otherwise the shape would get type 0.
    SHAPE_init(s, width, height, depth ? depth : WINDOW_defaultdepth());
    return s;
}

// The memory must hold SHAPE_createsize bytes for the same arguments. The pixel rows are not
// cleared, only the header and, up to 8 bits, the palette are written.
void SHAPE_init(SHAPE* shape, int width, int height, int depth) {
    std::memset(shape, 0, sizeof *shape);
    shape->type = uint8_t(SHAPE_typefrombits(depth));
    shape->width = int16_t(width);
    shape->height = int16_t(height);
    int bits = SHAPE_bitdepth(shape);
    if (bits == 0 || bits > 8) return;
    // A grey palette after the rows. The shape's chain does not reach it.
    uint8_t* p = SHAPE_pixels(shape) + size_t(SHAPE_rowbytes(shape)) * (height > 0 ? height : 0);
    SHAPE pal{};
    pal.type = SHAPE_CLUT8888;
    pal.width = 256;
    pal.height = 1;
    std::memcpy(p, &pal, sizeof pal);
    p += sizeof pal;
    for (int i = 0; i < 256; ++i, p += 4) {
        // Equal colour bytes with a last byte of 255: entry 128 is stored as 128, 128, 128, 255.
        p[0] = p[1] = p[2] = uint8_t(i);
        p[3] = 255;
    }
}

int SHAPE_mirror(SHAPE* shape) {
    int depth = SHAPE_bitdepth(shape);
    // Bytes per pixel, with 15 rounded up to 16 bits: 15 gives 2, 24 gives 3, while 4 gives 4 / 8
    // = 0. Unknown types also give 0, and the caller sees 0 when nothing was changed.
    int bpp = ((depth + 1) & ~1) / 8;
    if (bpp == 0) return 0; // 4-bit rows are left as they are
    int w = shape->width, h = shape->height, row = SHAPE_rowbytes(shape);
    uint8_t* line = SHAPE_pixels(shape);
    for (int y = 0; y < h; ++y, line += row) {
        // The two ends move towards each other, so the middle pixel of an odd width stays in
        // place.
        for (int a = 0, b = w - 1; a < b; ++a, --b) {
            uint8_t* pa = line + a * bpp;
            uint8_t* pb = line + b * bpp;
            for (int k = 0; k < bpp; ++k) {
                uint8_t t = pa[k];
                pa[k] = pb[k];
                pb[k] = t;
            }
        }
    }
    return bpp;
}

void SHAPE_flip(SHAPE* shape) {
    int row = SHAPE_rowbytes(shape), h = shape->height;
    // With fewer than two rows there is nothing to exchange, and a height of 0 would place bottom
    // before the first row.
    if (row <= 0 || h < 2) return;
    // Rows are exchanged in place, so any row width works without a buffer.
    uint8_t* top = SHAPE_pixels(shape);
    uint8_t* bottom = top + size_t(row) * (h - 1);
    // Stops when the pointers meet or cross: three rows exchange 0 and 2 and leave row 1 alone, so
    // the two ranges never overlap.
    for (; top < bottom; top += row, bottom -= row) std::swap_ranges(top, top + row, bottom);
}
