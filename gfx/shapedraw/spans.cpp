// Span routines: copies, blends of premultiplied colours, colour-keyed copies
// and fills, one table of them for each kind of draw.
#include "gfx/shapedraw/spans.h"

#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/window/window.h"
#include "sys/mem/mem.h"

namespace spans {

namespace {

// Writes runs of pixels into windows of each depth: copies, blends, keyed copies and fills. A
// function ending in ops stores what its spans need in variables shared by the whole file, such as
// the scale table, the key index, the palette lookup or the fill value, and returns a table of
// routines that the walk then calls run by run. A table must therefore be drawn with before the
// next one is requested, since that request may change what the first one does. The blends take
// premultiplied 0xAARRGGBB colours, work on channels widened to eight bits and pack the result
// into the window's format.
inline uint32_t ch(uint32_t c, int shift) {
    return (c >> shift) & 0xFF;
}
inline uint32_t sat(uint32_t v) {
    return v > 255 ? 255 : v;
}
// A source channel plus a window channel weighted by 255 - a, over 256.
inline uint32_t mix(uint32_t s, uint32_t d, uint32_t a) {
    // With s = 100, d = 200 and a = 128 this is 100 + 200 * 127 / 256 = 199. The sum can pass 255
    // when a channel is larger than its alpha allows, hence the limit. At a = 0 a window channel
    // of 200 would still drop to 199, so most blends leave early on a zero alpha.
    return sat(s + d * (255 - a) / 256);
}
inline uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | r << 16 | g << 8 | b;
}

} // namespace

// The result is a position in the span array of SPANOPS. 4-bit windows get -1, as they are served
// by span4.
int depthindex(int bpp) {
    switch (bpp) {
    case 8:
        return 0;
    case 15:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return -1;
    }
}

// Rounds up to whole bytes, so 15 gives 2. Depths below 8 give 0, which callers have to treat as
// having no byte size.
int pixelbytes(int bpp) {
    return bpp >= 8 ? (bpp + 7) / 8 : 0;
}

// Everything that is not 4444 counts as 565, so the answer only means something once the window is
// known to be 16-bit.
bool is565() {
    return WINDOW_current.type != SHAPE_TYPE4444;
}

// ---- One pixel ------------------------------------------------------------------

void blend8(uint8_t* p, uint32_t s, bool translucent) {
    uint32_t a = s >> 24;
    if (!translucent && a == 0) return;
    // The window holds indices, so the mixing is done on palette colours and the result is turned
    // back into an index.
    uint32_t d = PALETTE_current()[*p];
    uint32_t c;
    if (!translucent && (d >> 24) == 0)
        c = d;
    else
        c = rgb(mix(ch(s, 16), ch(d, 16), a), mix(ch(s, 8), ch(d, 8), a), mix(ch(s, 0), ch(d, 0), a));
    *p = uint8_t(COLOUR_toindex(c));
}

void blend565(uint8_t* p, uint32_t s) {
    uint32_t a = s >> 24;
    // Alphas below 16 leave the pixel alone and those from 252 up replace it, so the window is
    // only read for the range between.
    if (a < 16) return;
    if (a >= 252) {
        st16(p, COLOUR_to565(s));
        return;
    }
    uint32_t d = ld16(p);
    // The window's channels are widened by shifting alone, so a full red of 31 counts as 248 and a
    // full green of 63 as 252.
    uint32_t r = mix(ch(s, 16), ((d >> 11) & 31) << 3, a);
    uint32_t g = mix(ch(s, 8), ((d >> 5) & 63) << 2, a);
    uint32_t b = mix(ch(s, 0), (d & 31) << 3, a);
    st16(p, COLOUR_to565(rgb(r, g, b)));
}

void blend1555(uint8_t* p, uint32_t s) {
    uint32_t a = s >> 24;
    if (a < 16) return;
    if (a >= 252) {
        st16(p, COLOUR_to555(s));
        return;
    }
    uint32_t d = ld16(p);
    // Bit 15 of the window pixel is masked out and plays no part in the mix.
    uint32_t r = mix(ch(s, 16), ((d >> 10) & 31) << 3, a);
    uint32_t g = mix(ch(s, 8), ((d >> 5) & 31) << 3, a);
    uint32_t b = mix(ch(s, 0), (d & 31) << 3, a);
    st16(p, COLOUR_to555(rgb(r, g, b)));
}

// 4444 windows get the 32-bit rule at their own precision.
void blend4444(uint8_t* p, uint32_t s, bool translucent) {
    uint32_t a = s >> 24;
    if (!translucent && a == 0) return;
    uint32_t v = ld16(p);
    // Multiplying by 17 spreads four bits over the whole byte range: 15 becomes 255 and 8 becomes
    // 136.
    uint32_t d =
        ((v >> 12) & 15) * 17 << 24 | ((v >> 8) & 15) * 17 << 16 | ((v >> 4) & 15) * 17 << 8 | (v & 15) * 17;
    uint32_t out;
    // Nothing shows in a window pixel of alpha 0, so the source is taken whole, its alpha
    // included.
    if (!translucent && (d >> 24) == 0) {
        out = s;
    } else {
        // The coverage of both layers together: two alphas of 128 give 255 - (127 * 127 >> 8) =
        // 192. Translucent draws leave the window pixel opaque.
        uint32_t na = translucent ? 255 : 255 - (((255 - (d >> 24)) * (255 - a)) >> 8);
        out = na << 24 | mix(ch(s, 16), ch(d, 16), a) << 16 | mix(ch(s, 8), ch(d, 8), a) << 8 |
              mix(ch(s, 0), ch(d, 0), a);
    }
    // Keeps the upper four bits of each channel, without rounding.
    st16(p, (out >> 28) << 12 | ((out >> 20) & 15) << 8 | ((out >> 12) & 15) << 4 | ((out >> 4) & 15));
}

void blend888(uint8_t* p, uint32_t s, bool translucent) {
    uint32_t a = s >> 24;
    if (!translucent && a == 0) return;
    // Blue comes first in memory. The window stores no alpha here, so only the three colours are
    // mixed.
    p[0] = uint8_t(mix(ch(s, 0), p[0], a));
    p[1] = uint8_t(mix(ch(s, 8), p[1], a));
    p[2] = uint8_t(mix(ch(s, 16), p[2], a));
}

void blend8888(uint8_t* p, uint32_t s, bool translucent) {
    uint32_t a = s >> 24;
    if (!translucent && a == 0) return;
    uint32_t d = ld32(p);
    // An empty window pixel takes the source unmixed; a translucent draw also makes it opaque.
    if ((d >> 24) == 0) {
        st32(p, translucent ? (s | 0xFF000000u) : s);
        return;
    }
    uint32_t na = translucent ? 255 : 255 - (((255 - (d >> 24)) * (255 - a)) >> 8);
    st32(p, na << 24 | mix(ch(s, 16), ch(d, 16), a) << 16 | mix(ch(s, 8), ch(d, 8), a) << 8 |
                mix(ch(s, 0), ch(d, 0), a));
}

// Picks the blend by the window's depth for a single pixel, always by the transparent rule. 4-bit
// windows are left unchanged.
void blendpixel(uint8_t* p, uint32_t s) {
    switch (WINDOW_current.bpp) {
    case 8:
        blend8(p, s, false);
        break;
    case 15:
        blend1555(p, s);
        break;
    case 16:
        if (is565())
            blend565(p, s);
        else
            blend4444(p, s, false);
        break;
    case 24:
        blend888(p, s, false);
        break;
    case 32:
        blend8888(p, s, false);
        break;
    default:
        break;
    }
}

namespace {

// ---- Copies -------------------------------------------------------------------------

template <int B, void (*COPY)(void*, const void*, int)>
void copyspan(uint8_t* d, const uint8_t* s, int n) {
    COPY(d, s, n * B);
}

// 4-bit windows: nibble by nibble, the even x in the low nibble.
inline int nib(const uint8_t* row, int x) {
    return (row[x >> 1] >> ((x & 1) * 4)) & 15;
}
inline void setnib(uint8_t* row, int x, int v) {
    uint8_t& b = row[x >> 1];
    // Two pixels share the byte, so it is read and written back with the neighbour's nibble kept.
    b = (x & 1) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | (v & 15));
}
void copy4(uint8_t* drow, int dx, const uint8_t* srow, int sx, int n) {
    for (int i = 0; i < n; ++i) setnib(drow, dx + i, nib(srow, sx + i));
}
// The key is fixed at 0 and keyindex is not read, which fits the key that keyed chooses for 4-bit
// shapes.
void keyed4(uint8_t* drow, int dx, const uint8_t* srow, int sx, int n) {
    for (int i = 0; i < n; ++i)
        if (int v = nib(srow, sx + i)) setnib(drow, dx + i, v);
}

// Indexed by the copy variant. Entries 1 and 2 are alike, and choosevariant picks neither of them.
// A type of 0 asks for pixels already in the window's format, so a span only moves bytes, and
// depths 15 and 16 share the two-byte copy.
const SPANOPS copytables[5] = {
    {{copyspan<1, MEM_copy>, copyspan<2, MEM_copy>, copyspan<2, MEM_copy>, copyspan<3, MEM_copy>,
      copyspan<4, MEM_copy>},
     nullptr,
     2,
     0,
     copy4},
    {{copyspan<1, MEM_copyfpu>, copyspan<2, MEM_copyfpu>, copyspan<2, MEM_copyfpu>, copyspan<3, MEM_copyfpu>,
      copyspan<4, MEM_copyfpu>},
     nullptr,
     2,
     0,
     copy4},
    {{copyspan<1, MEM_copyfpu>, copyspan<2, MEM_copyfpu>, copyspan<2, MEM_copyfpu>, copyspan<3, MEM_copyfpu>,
      copyspan<4, MEM_copyfpu>},
     nullptr,
     2,
     0,
     copy4},
    {{copyspan<1, MEM_copymmx>, copyspan<2, MEM_copymmx>, copyspan<2, MEM_copymmx>, copyspan<3, MEM_copymmx>,
      copyspan<4, MEM_copymmx>},
     nullptr,
     2,
     0,
     copy4},
    {{copyspan<1, MEM_copystream>, copyspan<2, MEM_copystream>, copyspan<2, MEM_copystream>,
      copyspan<3, MEM_copystream>, copyspan<4, MEM_copystream>},
     nullptr,
     2,
     0,
     copy4},
};

// ---- Transparent and translucent ---------------------------------------------------------

template <bool T>
void blendspan8(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) blend8(d + i, ld32(s + 4 * i), T);
}
void blendspan1555(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) blend1555(d + 2 * i, ld32(s + 4 * i));
}
template <bool T>
void blendspan16(uint8_t* d, const uint8_t* s, int n) {
    // The window's format cannot change within a run, so it is tested once outside the loops.
    if (is565())
        for (int i = 0; i < n; ++i) blend565(d + 2 * i, ld32(s + 4 * i));
    else
        for (int i = 0; i < n; ++i) blend4444(d + 2 * i, ld32(s + 4 * i), T);
}
template <bool T>
void blendspan888(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) blend888(d + 3 * i, ld32(s + 4 * i), T);
}
template <bool T>
void blendspan8888(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) blend8888(d + 4 * i, ld32(s + 4 * i), T);
}

// The type is 32-bit because each of these spans steps four source bytes per pixel, whatever the
// window's depth.
const SPANOPS transparenttable = {
    {blendspan8<false>, blendspan1555, blendspan16<false>, blendspan888<false>, blendspan8888<false>},
    nullptr,
    3,
    SHAPE_TYPE8888,
    nullptr};

// Every byte of the source pixel scaled by the alpha through a table made
// again only when the alpha changes.
uint8_t scale[256];
// Matches no alpha from 0 to 255, so the first call always builds the table.
int scalealpha = -1;

void setscale(int alpha) {
    if (alpha == scalealpha) return;
    scalealpha = alpha;
    // Dividing by 256 loses a little even at full alpha: with 255 an entry of 255 becomes 254,
    // with 128 it becomes 127.
    for (int i = 0; i < 256; ++i) scale[i] = uint8_t((i * alpha) >> 8);
}
// Alpha is scaled along with the colours, so the pixel stays premultiplied.
inline uint32_t scaled(uint32_t c) {
    return uint32_t(scale[c & 0xFF]) | uint32_t(scale[(c >> 8) & 0xFF]) << 8 |
           uint32_t(scale[(c >> 16) & 0xFF]) << 16 | uint32_t(scale[c >> 24]) << 24;
}

template <void (*BLEND)(uint8_t*, uint32_t, bool), int B>
void scaledspan(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) BLEND(d + B * i, scaled(ld32(s + 4 * i)), true);
}
void scaledspan1555(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) blend1555(d + 2 * i, scaled(ld32(s + 4 * i)));
}
void scaledspan16(uint8_t* d, const uint8_t* s, int n) {
    if (is565())
        for (int i = 0; i < n; ++i) blend565(d + 2 * i, scaled(ld32(s + 4 * i)));
    else
        for (int i = 0; i < n; ++i) blend4444(d + 2 * i, scaled(ld32(s + 4 * i)), true);
}

const SPANOPS translucenttable = {
    {scaledspan<blend8, 1>, scaledspan1555, scaledspan16, scaledspan<blend888, 3>, scaledspan<blend8888, 4>},
    nullptr,
    3,
    SHAPE_TYPE8888,
    nullptr};

// ---- Keyed ------------------------------------------------------------------------------------

int keyindex = 255;

// Shape and window both hold indices here, so the key is compared as an index.
void keyspan8(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        if (s[i] != keyindex) d[i] = s[i];
}
// Past 8 bits there is no index left to compare: a pixel value of 0 counts as the key, whatever
// keyindex holds.
void keyspan16(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        if (uint32_t v = ld16(s + 2 * i)) st16(d + 2 * i, v);
}
void keyspan24(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i)
        if (uint32_t v = ld24(s + 3 * i)) st24(d + 3 * i, v);
}
void keyspan32(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t v = ld32(s + 4 * i);
        // Only the alpha byte decides, so 0x00FF0000 is skipped although it has a colour.
        if (v >> 24) st32(d + 4 * i, v);
    }
}

const SPANOPS keyedtable = {{keyspan8, keyspan16, keyspan16, keyspan24, keyspan32}, nullptr, 0, 0, keyed4};

// 8-bit shapes into 4-bit windows: the key index skipped, every other index
// packed to its low nibble as the conversion packs it.
void keyed8to4(uint8_t* drow, int dx, const uint8_t* srow, int sx, int n) {
    for (int i = 0; i < n; ++i)
        if (srow[sx + i] != keyindex) setnib(drow, dx + i, srow[sx + i] & 15);
}

// The span slots are empty, so this table is for 4-bit windows alone, and keyed asks for it only
// there.
const SPANOPS keyed8to4table = {{}, nullptr, 0, SHAPE_TYPE8, keyed8to4};

// ---- 8-bit shapes through a lookup of the shape's palette ---------------------------------------

uint32_t lut[256];

void lutblend565(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) blend565(d + 2 * i, lut[s[i]]);
}
// The lookup holds 565 colours under their alpha: from 252 up the colour is
// written as it stands, in between its channels are blended.
void lut565blend565(uint8_t* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t v = lut[s[i]], a = v >> 24;
        if (a < 16) continue;
        if (a >= 252) {
            st16(d + 2 * i, v & 0xFFFF);
            continue;
        }
        // Moves the 565 channels to their places in a 32-bit colour: a red of 31 ends up as 248 in
        // bits 16-23 and a green of 63 as 252 in bits 8-15.
        blend565(d + 2 * i, a << 24 | ((v >> 11) & 31) << 19 | ((v >> 5) & 63) << 10 | (v & 31) << 3);
    }
}
void lutkeyed(uint8_t* d, const uint8_t* s, int n) {
    int b = pixelbytes(WINDOW_current.bpp);
    for (int i = 0; i < n; ++i, d += b) {
        // The destination step is in the loop header, so a skipped pixel is still passed over.
        if (s[i] == keyindex) continue;
        uint32_t v = lut[s[i]];
        if (b == 2)
            st16(d, v);
        else if (b == 3)
            st24(d, v);
        else if (b == 4)
            st32(d, v);
        else
            *d = uint8_t(v);
    }
}

SPANOPS fixedops = {{}, nullptr, 0, 0, nullptr};

// There is a single such table, rewritten by each call, so a pointer from an earlier call then
// shows the new routine.
const SPANOPS* withfixed(SPANROUTINE routine) {
    fixedops = SPANOPS{{}, routine, 0, 0, nullptr};
    return &fixedops;
}

// ---- Fills ----------------------------------------------------------------------------------

uint32_t fillvalue;

template <void (*FILL)(void*, uint32_t, int)>
void fill8(uint8_t* d, const uint8_t*, int n) {
    FILL(d, fillvalue, n);
}
template <void (*FILL)(void*, uint32_t, int)>
void fill16(uint8_t* d, const uint8_t*, int n) {
    FILL(d, fillvalue, n * 2);
}
void fill24(uint8_t* d, const uint8_t*, int n) {
    // Three bytes do not repeat evenly in a 32-bit value, so this depth is filled pixel by pixel
    // in all three tables.
    for (int i = 0; i < n; ++i) st24(d + 3 * i, fillvalue);
}
template <void (*FILL)(void*, uint32_t, int)>
void fill32(uint8_t* d, const uint8_t*, int n) {
    FILL(d, fillvalue, n * 4);
}
void fillnib(uint8_t* drow, int dx, const uint8_t*, int, int n) {
    for (int i = 0; i < n; ++i) setnib(drow, dx + i, int(fillvalue & 15));
}

const SPANOPS filltables[3] = {
    {{fill8<MEM_fill>, fill16<MEM_fill>, fill16<MEM_fill>, fill24, fill32<MEM_fill>}, nullptr, 0, 0, fillnib},
    {{fill8<MEM_fillmmx>, fill16<MEM_fillmmx>, fill16<MEM_fillmmx>, fill24, fill32<MEM_fillmmx>},
     nullptr,
     0,
     0,
     fillnib},
    {{fill8<MEM_fillstream>, fill16<MEM_fillstream>, fill16<MEM_fillstream>, fill24, fill32<MEM_fillstream>},
     nullptr,
     0,
     0,
     fillnib},
};

} // namespace

const SPANOPS* copyops(int variant) {
    // A variant outside 0-4 falls back to the plain copy, so the table is never read past its
    // ends.
    return &copytables[variant >= 0 && variant < 5 ? variant : 0];
}
const SPANOPS* transparentops() {
    return &transparenttable;
}
const SPANOPS* translucentops(int alpha) {
    // The table has to match this alpha before the first span runs. Alpha must already be within
    // 0-255, as the entries are cut to a byte.
    setscale(alpha);
    return &translucenttable;
}
const SPANOPS* keyedops(int key) {
    keyindex = key;
    return &keyedtable;
}

const SPANOPS* keyed8to4ops(int key) {
    keyindex = key;
    return &keyed8to4table;
}

const SPANOPS* fillops(int variant, uint32_t value) {
    fillvalue = value;
    // Variant 4 takes the streaming fills and 3 the MMX ones; all others use the plain fills.
    return &filltables[variant == 4 ? 2 : variant == 3 ? 1 : 0];
}

const SPANOPS* transparent8ops(const SHAPE* shape) {
    uint32_t buffer[256];
    // Palette colours, like the pixels of 32-bit shapes, already carry their
    // alpha.
    const uint32_t* c = getclut16aptr(shape, buffer);
    // The colours may lie in the local buffer, which is gone after the return, so they are copied
    // for the spans to use.
    for (int i = 0; i < 256; ++i) lut[i] = c[i];
    return withfixed(lut565blend565);
}

const SPANOPS* translucent8ops(const SHAPE* shape, int alpha) {
    uint32_t buffer[256];
    const uint32_t* c = getclutptr(shape, buffer);
    setscale(alpha);
    // At 255 the colours skip the table, which would lower them: an alpha of 252 would become 251
    // and miss the limit from which blend565 writes a colour unmixed.
    for (int i = 0; i < 256; ++i) lut[i] = alpha < 255 ? scaled(c[i]) : c[i];
    return withfixed(lutblend565);
}

const SPANOPS* keyed8ops(const SHAPE* shape, int key) {
    uint32_t buffer[256];
    const uint32_t* c = getclutptr(shape, buffer);
    // The colours are made opaque before they become window pixels, so an entry with alpha 0 still
    // draws and only the key index is left out.
    for (int i = 0; i < 256; ++i) lut[i] = WINDOW_getcolour(c[i] | 0xFF000000u);
    keyindex = key;
    return withfixed(lutkeyed);
}

} // namespace spans
