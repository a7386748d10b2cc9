// Pixel-format conversion: row converters between depth classes, the matrix
// that chains them, whole-shape conversion and texture-data conversion.
#include "gfx/palette/palette.h"
#include "gfx/palette/palint.h"

#include "sys/mem/mem.h"
#include "gfx/shape/shape.h"
#include "sys/abort/abort.h"

#include <cstdio>
#include <cstring>

#include "sys/pack/pack.h"

namespace {

// ---- The conversion matrix ---------------------------------------------------------

constexpr int CLASSES = 8;
// Rows are the class converted from, columns the class wanted, and each cell is the type to
// produce next, so a pair with no direct converter is reached by asking again from the new class.
// From 6 (4444) to 1 (8-bit) the cells read '}', 'x', '{': c4444to8888, then c8888to565, then
// c565to8. Every cell needs a matching case in converter.
const uint8_t g_matrix[CLASSES][CLASSES] = {
    {'z', '{', '~', 'x', '{', '{', '{', '~'},  {'z', '{', '~', 'x', 0x7F, '}', 'm', '~'},
    {'x', 'x', '~', 'x', 'x', '}', 'm', 0x42}, {'{', '{', '~', 'x', 0x7F, '}', 'm', '~'},
    {'}', '}', '}', '}', 0x7F, '}', '}', '}'}, {'x', 'x', '~', 'x', 0x7F, '}', 'm', '~'},
    {'}', '}', '}', '}', '}', '}', 'm', '}'},  {'~', '~', '~', '~', '~', '~', '~', 0x42},
};

// Zero means no route. The range test also absorbs the -1 that texclass gives for formats without
// a class.
int step(int from, int to) {
    if (from < 0 || from >= CLASSES || to < 0 || to >= CLASSES) return 0;
    return g_matrix[from][to];
}

// ---- Pixels ----------------------------------------------------------------------------

// The palette lookup that conversions of palette shapes fill before they
// convert rows: 16-bit entries towards 16-bit formats, else 32-bit colours.
union Lookup {
    // Both arrays share one storage, and so do all conversions: a filled lookup holds only until
    // the next fill, and must be read through the member it was written through.
    uint16_t w[256];
    uint32_t d[256];
} g_lookup;

// memcpy lets p sit at an odd address, which a cast to uint16_t* would not allow.
uint32_t ld16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t ld32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void st16(uint8_t* p, uint32_t v) {
    uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
}
void st32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
// Byte 0 is the lowest, which puts blue first in memory for a 0xRRGGBB value. The top byte comes
// back as zero.
uint32_t ld24(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (uint32_t(p[2]) << 16);
}
void st24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}
// Repeats the top bits below the value so that full intensity stays full: 31 gives 248 | 7 = 255,
// and 16 gives 128 | 4 = 132. A plain shift would stop at 248.
uint32_t w5(uint32_t c) {
    return (c << 3) | (c >> 2);
}
// The same widening for six bits: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
uint32_t w6(uint32_t c) {
    return (c << 2) | (c >> 4);
}
// Even pixels lie in the low half of a byte, odd ones in the high half; pack4 writes the same
// order.
int nibble(const uint8_t* s, int i) {
    return (i & 1) ? s[i >> 1] >> 4 : s[i >> 1] & 15;
}

// Rounded up, so 5 pixels copy 3 bytes; the unused high half of the last byte comes along.
void copy4(const uint8_t* s, uint8_t* d, int n) {
    std::memcpy(d, s, size_t(n + 1) / 2);
}
void copy8(const uint8_t* s, uint8_t* d, int n) {
    std::memcpy(d, s, size_t(n));
}
void copy16(const uint8_t* s, uint8_t* d, int n) {
    std::memcpy(d, s, size_t(n) * 2);
}
void copy24(const uint8_t* s, uint8_t* d, int n) {
    std::memcpy(d, s, size_t(n) * 3);
}
void copy32(const uint8_t* s, uint8_t* d, int n) {
    std::memcpy(d, s, size_t(n) * 4);
}

void unpack4(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) d[i] = uint8_t(nibble(s, i));
}
// Indices are cut to their low four bits, so 17 becomes 1, with no search for a similar colour.
// With an odd count the last byte's high half is written as zero, and s[i + 1] is not read past
// the end.
void pack4(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; i += 2) d[i >> 1] = uint8_t((s[i] & 15) | (i + 1 < n ? (s[i + 1] & 15) << 4 : 0));
}
// Reads only the first 16 entries, so a fill from a 4-bit shape is enough.
void lut4to16(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st16(d + 2 * i, g_lookup.w[nibble(s, i)]);
}
void lut8to16(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st16(d + 2 * i, g_lookup.w[s[i]]);
}
// Reads the 32-bit side of the lookup; st24 drops the alpha byte.
void lut8to24(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st24(d + 3 * i, g_lookup.d[s[i]]);
}
void lut8to32(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st32(d + 4 * i, g_lookup.d[s[i]]);
}

// Green gains a sixth bit by repeating its top one: 31 becomes 63 and 16 becomes 33. Bit 15 is
// ignored.
void c555to565(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t v = ld16(s + 2 * i), g = (v >> 5) & 31;
        st16(d + 2 * i, (((v >> 10) & 31) << 11) | (((g << 1) | (g >> 4)) << 5) | (v & 31));
    }
}
// Alpha comes from bit 15 alone: 0xFFFF gives 0xFFFFFFFF and 0x7FFF gives 0x00FFFFFF. 0x8000 is
// opaque black, while a pixel of 0 stays 0.
void c555to8888(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t v = ld16(s + 2 * i);
        uint32_t c = v ? ((v & 0x8000) ? 0xFF000000u : 0) | (w5((v >> 10) & 31) << 16) |
                             (w5((v >> 5) & 31) << 8) | w5(v & 31)
                       : 0;
        st32(d + 4 * i, c);
    }
}
// Keeps the top four bits of each channel. Here any pixel other than 0 becomes opaque, whatever
// its bit 15, unlike in c555to8888.
void c555to4444(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t v = ld16(s + 2 * i);
        st16(d + 2 * i, v ? 0xF000 | (((v >> 11) & 15) << 8) | (((v >> 6) & 15) << 4) | ((v >> 1) & 15) : 0);
    }
}
// Exchanges the outer two five-bit fields and leaves green in place, so 0x7C00 becomes 0x001F.
// Applying it twice restores the colour, which is why it serves both directions between classes 2
// and 7; bit 15 is lost.
void swap555(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t v = ld16(s + 2 * i);
        st16(d + 2 * i, ((v & 31) << 10) | (v & 0x3E0) | ((v >> 10) & 31));
    }
}
// The inverse table has five bits per channel, so green loses its lowest bit: 0xFFFF looks up cell
// 0x7FFF. Without a table each pixel costs a full palette search through COLOUR_toindex.
void c565to8(const uint8_t* s, uint8_t* d, int n) {
    const uint8_t* inv = SHAPE_inversetable();
    for (int i = 0; i < n; ++i) {
        uint32_t v = ld16(s + 2 * i), r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        d[i] = inv ? inv[(r << 10) | ((g >> 1) << 5) | b]
                   : uint8_t(COLOUR_toindex(0xFF000000u | (w5(r) << 16) | (w6(g) << 8) | w5(b)));
    }
}
// Zero stays the transparent value and everything else gets bit 15. That keeps dark pixels apart
// from it: 0x0020 loses its only green bit but becomes 0x8000, not 0.
void c565to555tp(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t v = ld16(s + 2 * i);
        st16(d + 2 * i, v ? 0x8000 | ((v >> 1) & 0x7FE0) | (v & 0x1F) : 0);
    }
}
// The shift moves red and green down one place and the mask removes green's lowest bit, which
// would otherwise fall into blue. Bit 15 stays clear, so transparency is not recorded.
void c565to555(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t v = ld16(s + 2 * i);
        st16(d + 2 * i, ((v >> 1) & 0x7FE0) | (v & 0x1F));
    }
}
// Leaves the alpha byte zero; c565to8888 adds it.
uint32_t wide565(uint32_t v) {
    return (w5(v >> 11) << 16) | (w6((v >> 5) & 63) << 8) | w5(v & 31);
}
void c565to888(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st24(d + 3 * i, wide565(ld16(s + 2 * i)));
}
// Pixel 0 turns into fully transparent 0, any other value into an opaque colour.
void c565to8888(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t v = ld16(s + 2 * i);
        st32(d + 4 * i, v ? 0xFF000000u | wide565(v) : 0);
    }
}
// Takes the top four bits of each channel; 0 stays transparent and the rest get alpha 15.
void c565to4444(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t v = ld16(s + 2 * i);
        st16(d + 2 * i, v ? 0xF000 | ((v >> 12) << 8) | (((v >> 7) & 15) << 4) | ((v >> 1) & 15) : 0);
    }
}
// 24-bit pixels carry no transparency, so every one becomes opaque, black included.
void c888to8888(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st32(d + 4 * i, 0xFF000000u | ld24(s + 3 * i));
}
void c8888to565tp(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st16(d + 2 * i, palint::to565tp(ld32(s + 4 * i)));
}
// Alpha is ignored, so opaque black becomes 0, which the 565 converters above read as transparent.
void c8888to565(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st16(d + 2 * i, COLOUR_to565(ld32(s + 4 * i)));
}
void c8888to555tp(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st16(d + 2 * i, palint::to555tp(ld32(s + 4 * i)));
}
// Even without preserve, COLOUR_to555 sets bit 15 for every colour except 0; c565to555 leaves it
// clear.
void c8888to555(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st16(d + 2 * i, COLOUR_to555(ld32(s + 4 * i)));
}
void c8888to888(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st24(d + 3 * i, ld32(s + 4 * i));
}
void c8888to4444(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) st16(d + 2 * i, palint::to4444(ld32(s + 4 * i)));
}
// Multiplying by 17 repeats the four bits in both halves of the byte: 15 gives 255 and 8 gives
// 136. Alpha is widened like the colours, so partial transparency survives.
void c4444to8888(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t v = ld16(s + 2 * i);
        st32(d + 4 * i, ((v >> 12) * 17) << 24 | (((v >> 8) & 15) * 17) << 16 | (((v >> 4) & 15) * 17) << 8 |
                            (v & 15) * 17);
    }
}

// The converter of one step, from a class to the class of the step's type;
// the transparency-preserving table differs where the plain one drops it.
SPANCONVERTER converter(int from, int to, bool preserve) {
    // Folds the pair into one number, so both classes must be 0 to 7: with 3 and -1 the key would
    // be 23, the case for 2 and 7. Callers consult step beforehand.
    switch (from * CLASSES + to) {
    case 0 * CLASSES + 0:
        return copy4;
    case 0 * CLASSES + 1:
        return unpack4;
    case 0 * CLASSES + 2:
    case 0 * CLASSES + 3:
    case 0 * CLASSES + 6:
        return lut4to16;
    case 1 * CLASSES + 0:
        return pack4;
    case 1 * CLASSES + 1:
        return copy8;
    case 1 * CLASSES + 2:
    case 1 * CLASSES + 3:
    case 1 * CLASSES + 6:
        return lut8to16;
    case 1 * CLASSES + 4:
        return lut8to24;
    case 1 * CLASSES + 5:
        return lut8to32;
    case 2 * CLASSES + 2:
        return copy16;
    case 2 * CLASSES + 3:
        return c555to565;
    case 2 * CLASSES + 5:
        return c555to8888;
    case 2 * CLASSES + 6:
        return c555to4444;
    case 2 * CLASSES + 7:
        return swap555;
    case 3 * CLASSES + 1:
        return c565to8;
    case 3 * CLASSES + 2:
        return preserve ? c565to555tp : c565to555;
    case 3 * CLASSES + 3:
        return copy16;
    case 3 * CLASSES + 4:
        return c565to888;
    case 3 * CLASSES + 5:
        return c565to8888;
    case 3 * CLASSES + 6:
        return c565to4444;
    case 4 * CLASSES + 4:
        return copy24;
    case 4 * CLASSES + 5:
        return c888to8888;
    case 5 * CLASSES + 2:
        return preserve ? c8888to555tp : c8888to555;
    case 5 * CLASSES + 3:
        return preserve ? c8888to565tp : c8888to565;
    case 5 * CLASSES + 4:
        return c8888to888;
    case 5 * CLASSES + 5:
        return copy32;
    case 5 * CLASSES + 6:
        return c8888to4444;
    case 6 * CLASSES + 5:
        return c4444to8888;
    case 6 * CLASSES + 6:
        return copy16;
    case 7 * CLASSES + 2:
        return swap555;
    case 7 * CLASSES + 7:
        return copy16;
    default:
        return nullptr;
    }
}

// Fills the lookup from 32-bit colours for a step towards a type.
void filllookup(const uint32_t* colours, int count, int type, bool preserve) {
    int cls = SHAPE_depthclass(type), depth = SHAPE_typedepth(type);
    for (int i = 0; i < count; ++i) {
        uint32_t c = colours[i];
        // Class 6 is tested ahead of the depth so that a 4444 type gets its own packing whatever
        // depth it reports. The final branch stores whole colours for 24-bit and 32-bit targets.
        if (cls == 6)
            g_lookup.w[i] = uint16_t(palint::to4444(c));
        else if (depth == 15)
            g_lookup.w[i] = uint16_t(preserve ? palint::to555tp(c) : COLOUR_to555(c));
        else if (depth == 16)
            g_lookup.w[i] = uint16_t(preserve ? palint::to565tp(c) : COLOUR_to565(c));
        else
            g_lookup.d[i] = c;
    }
}

// 15-bit pixels occupy two bytes: ten of them need 20 bytes, where 15 bits each would round to 19.
int evenbits(int depth) {
    return depth == 15 ? 16 : depth;
}

// ---- Texture formats -------------------------------------------------------------------

const int g_texbits[14] = {0, 4, 8, 16, 16, 24, 32, 16, 8, 16, 16, 15, 4, 8};
// Indexed by texture format. -1 marks formats the matrix cannot handle; compressed input has to be
// unpacked before it gets here.
const int g_texclass[14] = {-1, 0, 1, 2, 3, 4, 5, 6, -1, -1, -1, 2, -1, -1};
// The way back from a class to a format, used to name the result of each step. Class 7 has no
// texture format, so a route into it is refused.
const int g_classformat[CLASSES] = {TEXTURE_INDEX_4, TEXTURE_INDEX_8,   TEXTURE_ARGB_1555, TEXTURE_RGB_565,
                                    TEXTURE_RGB_888, TEXTURE_ARGB_8888, TEXTURE_ARGB_4444, TEXTURE_NA};
// Indexed by clut type: the texture format in which that palette's entries are stored, which lets
// a palette be converted like a row of pixels.
const int g_clutformat[9] = {TEXTURE_NA,        TEXTURE_RGB_555,   TEXTURE_RGB_565,
                             TEXTURE_RGB_888,   TEXTURE_ARGB_8888, TEXTURE_ARGB_4444,
                             TEXTURE_ARGB_1555, TEXTURE_NA,        TEXTURE_NA};

int texclass(int format) {
    return format >= 0 && format < 14 ? g_texclass[format] : -1;
}
int texbits(int format) {
    return format >= 0 && format < 14 ? g_texbits[format] : 0;
}

} // namespace

int SHAPE_converttypestep(int fromclass, int toclass) {
    return step(fromclass, toclass);
}

// Succeeds only when a single step reaches type; a pair needing an intermediate gives null. For an
// indexed source going to a deeper type it also fills the shared lookup, so the caller must finish
// its rows before starting another conversion.
SPANCONVERTER SHAPE_spanconverter(const SHAPE* shape, int type, int preserve) {
    int from = SHAPE_depthclass(shape->type), to = SHAPE_depthclass(type);
    if (step(from, to) != type) return nullptr;
    SPANCONVERTER conv = converter(from, to, preserve != 0);
    int depth = SHAPE_bitdepth(shape);
    // Steps between indexed depths move indices, not colours, and need no lookup. A 4-bit shape
    // fills 16 entries, an 8-bit one 256.
    if (conv && depth <= 8 && SHAPE_typedepth(type) > 8) {
        uint32_t buf[256];
        filllookup(getclutptr(shape, buf), 1 << depth, type, preserve != 0);
    }
    return conv;
}

// Builds a fresh shape for each step until the wanted type is reached, freeing each intermediate
// once it has been read. At least one step runs, so a shape already of the target type is copied.
SHAPE* SHAPE_converttype(SHAPE* shape, int type, int remap, int preserve) {
    // Taken from the caller's shape because the intermediates built below carry no palette, yet a
    // 4-bit source may be widened to 8 bits before its colours are looked up.
    const SHAPE* clut = SHAPE_clut(shape);
    // The result can be shape itself or a block of its own; the cur != shape tests below free only
    // the latter and leave the caller's shape alone.
    SHAPE* src = SHAPE_unpack(shape);
    if (!src) return nullptr;
    SHAPE* cur = src;
    int w = shape->width > 0 ? shape->width : 0, h = shape->height > 0 ? shape->height : 0;
    for (int n = 0; n < 10; ++n) {
        int from = SHAPE_depthclass(cur->type);
        int next = step(from, SHAPE_depthclass(type));
        if (!next) {
            SYS_aborthook(
                "SHAPE_converttype - UNABLE TO CONVERT TO TARGET SHAPE TYPE.\nInitial shape type ($%02x). "
                "Target shape type ($%02x)\n",
                shape->type, type);
            if (cur != shape) MEM_free(cur);
            return nullptr;
        }
        int sdepth = SHAPE_bitdepth(cur), ddepth = SHAPE_typedepth(next);
        if (sdepth <= 8 && ddepth > 8) {
            uint32_t buf[256];
            const uint32_t* colours;
            if (remap && n == 0) {
                const uint32_t* pal = PALETTE_current();
                const uint8_t* map = PALETTE_remaptable();
                // With remap, index i takes the current palette's entry map[i] and the shape's own
                // palette is bypassed: if map[5] is 9, pixels of 5 get colour 9.
                for (int i = 0; i < 256; ++i) buf[i] = pal[map[i]];
                colours = buf;
            } else {
                colours = palint::clut32(clut, buf, "getclutptr");
            }
            filllookup(colours, 1 << sdepth, next, preserve != 0);
        }
        SPANCONVERTER conv = converter(from, SHAPE_depthclass(next), preserve != 0);
        // Rows are rounded up to whole bytes: 5 pixels at 4 bits are 20 bits, so 3 bytes.
        int rowbytes = (evenbits(ddepth) * w + 7) / 8;
        char name[32];
        std::snprintf(name, sizeof name, "%dto%d", sdepth, ddepth);
        // The 20 extra bytes are for the header and the four-byte mark behind the pixels. The sum
        // is 64-bit because 32767 x 32767 pixels of 4 bytes exceed an int; such a size is refused
        // before allocation.
        int64_t size = int64_t(h) * rowbytes + 20;
        auto* out = size <= INT32_MAX ? static_cast<SHAPE*>(MEM_alloc(name, int(size), MEM_getdefaultflags()))
                                      : nullptr;
        if (!out || !conv) {
            if (out) MEM_free(out);
            if (cur != shape) MEM_free(cur);
            return nullptr;
        }
        // Clears the header only; the rows are written in full below.
        std::memset(out, 0, sizeof(SHAPE));
        out->type = uint8_t(next);
        out->width = int16_t(w);
        out->height = int16_t(h);
        // Keeps the low 12 bits of each 16-bit half and clears the four bits above them.
        out->position = shape->position & 0x0FFF0FFFu;
        // The mark sits directly behind the last row and is written before converting, so a
        // converter that runs past its rows is noticed by the comparison afterwards.
        uint8_t* sentinel = SHAPE_pixels(out) + size_t(h) * rowbytes;
        std::memcpy(sentinel, "CSHP", 4);
        const uint8_t* s = SHAPE_pixels(cur);
        uint8_t* d = SHAPE_pixels(out);
        // The source's row length is asked of the source, since it can differ from the one
        // computed for the output.
        int srow = SHAPE_rowbytes(cur);
        for (int y = 0; y < h; ++y, s += srow, d += rowbytes) conv(s, d, w);
        if (std::memcmp(sentinel, "CSHP", 4) != 0)
            SYS_aborthook("convshp - SENTINAL CORRUPTED. %dx%dx%d->%dx%dx%d\n", w, h, sdepth, w, h, ddepth);
        if (cur != shape) MEM_free(cur);
        cur = out;
        if (next == type) break;
    }
    return cur;
}

// Uses the shape's own palette without remapping and keeps transparency.
SHAPE* SHAPE_converttobits(SHAPE* shape, int bits) {
    return SHAPE_converttype(shape, SHAPE_typefrombits(bits), 0, 1);
}

// Follows the same matrix as SHAPE_converttype over one run of count pixels. dst must hold the
// whole result; intermediates live in temporary blocks. Returns 1 on success and 0 on failure.
int TEXTURE_converttype(int srcformat, int srcclut, int dstformat, int dstclut, const void* src, void* dst,
                        const void* srcpalette, void* dstpalette, int count) {
    // The unsigned casts turn negative values into huge ones, so one comparison covers both ends
    // of the tables.
    if (unsigned(srcformat) > 13 || unsigned(dstformat) > 13) {
        SYS_aborthook("TEXTURE_converttype - Texture type %d is not supported\n",
                      srcformat > dstformat ? srcformat : dstformat);
        return 0;
    }
    if (unsigned(srcclut) > 8 || unsigned(dstclut) > 8) {
        SYS_aborthook("TEXTURE_converttype - Clut type %d is not supported\n",
                      srcclut > dstclut ? srcclut : dstclut);
        return 0;
    }
    if (count < 0) count = 0;
    int cur = srcformat;
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint8_t* temp = nullptr; // the block in holds when it is ours
    // Compressed data is expanded first and then treated as 565 pixels. Its size comes from the
    // data, not from count, and a result of any other length is a failure.
    if (cur == TEXTURE_DXT1 || cur == TEXTURE_DXT3) {
        int size = PACK_unpacksize(in);
        temp = static_cast<uint8_t*>(MEM_alloc("TEXto565", size, MEM_getdefaultflags()));
        if (!temp || PACK_unpack(in, temp) != size) {
            if (temp) MEM_free(temp);
            return 0;
        }
        in = temp;
        cur = TEXTURE_RGB_565;
    }
    int reached = 0;
    // Runs at least once, so equal formats still copy the pixels into dst.
    for (int n = 0; n < 10 && !reached; ++n) {
        int from = texclass(cur), to = texclass(dstformat);
        int type = step(from, to);
        int next = type ? g_classformat[SHAPE_depthclass(type)] : TEXTURE_NA;
        if (next == TEXTURE_NA) {
            SYS_aborthook(
                "TEXTURE_converttype - UNABLE TO CONVERT TO TARGET TEXTURE TYPE.\nInitial texture type "
                "($%02x). Target texture type ($%02x)\n",
                srcformat, dstformat);
            if (temp) MEM_free(temp);
            return 0;
        }
        int sbits = texbits(cur), dbits = texbits(next);
        uint8_t* out;
        uint8_t* made = nullptr;
        // Only the last step writes to dst; earlier ones get a block sized for their own format.
        if (next == dstformat) {
            out = static_cast<uint8_t*>(dst);
        } else {
            char name[32];
            std::snprintf(name, sizeof name, "%dto%d", sbits, dbits);
            // Rounded up: a run of odd length in 4 bits still takes its last byte.
            made = static_cast<uint8_t*>(
                MEM_alloc(name, int((int64_t(evenbits(dbits)) * count + 7) / 8), MEM_getdefaultflags()));
            if (!made) {
                if (temp) MEM_free(temp);
                return 0;
            }
            out = made;
        }
        // Leaving the indexed formats needs colours: the palette is converted as a row of pixels
        // straight into the lookup by a nested call. Palette entries are colours themselves, so
        // that call needs no lookup of its own.
        if (sbits <= 8 && dbits > 8) {
            // The source palette in the step's format; 24-bit steps read whole
            // 32-bit colours from the lookup.
            int palfmt = g_clutformat[srcclut];
            int lookfmt = next == TEXTURE_RGB_888 ? TEXTURE_ARGB_8888 : next;
            const void* pal = srcpalette ? srcpalette : PALETTE_current();
            // The current palette holds 32-bit entries, so the caller's clut type does not apply
            // to it.
            if (!srcpalette) palfmt = TEXTURE_ARGB_8888;
            // Indices never exceed the source's own depth: a 4-bit source
            // brings 16 entries even when a step has widened it to 8 bits.
            int entries =
                1 << (texbits(srcformat) < sbits && texbits(srcformat) > 0 ? texbits(srcformat) : sbits);
            if (!TEXTURE_converttype(palfmt, 0, lookfmt, 0, pal, &g_lookup, nullptr, nullptr, entries)) {
                if (made) MEM_free(made);
                if (temp) MEM_free(temp);
                return 0;
            }
        }
        converter(from, texclass(next), true)(in, out, count);
        // The old block may be freed only now, as the converter was still reading from it; this
        // step's output becomes the next input.
        if (temp) MEM_free(temp);
        temp = made;
        in = out;
        cur = next;
        reached = next == dstformat;
    }
    if (temp) MEM_free(temp);
    if (!reached) return 0;
    int dbits = texbits(dstformat);
    // Indexed output keeps its palette apart, so that is converted too, 16 or 256 entries. If
    // either clut type or either pointer is missing, dstpalette is left untouched and the call
    // still succeeds.
    if (dbits <= 8 && srcclut && dstclut && srcpalette && dstpalette) {
        int from = g_clutformat[srcclut], to = g_clutformat[dstclut];
        if (from != TEXTURE_NA && to != TEXTURE_NA)
            return TEXTURE_converttype(from, 0, to, 0, srcpalette, dstpalette, nullptr, nullptr, 1 << dbits);
    }
    return 1;
}
