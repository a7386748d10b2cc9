// The library's own font driver: glyph quads copied unscaled from the 4-bit
// atlas into the current window, each coverage level mapped through the
// font's 16-colour ramp.
#include "gfx/font/font.h"

#include "gfx/draw2d/draw2d.h"
#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One byte for each pair of 16 coverage levels and 256 palette indices: 16 * 256 = 4096.
constexpr int BLENDTABLE = 4096;

// Only the blend table belongs to the texture. The atlas pointer is borrowed from the last upload,
// so the font's resource must stay in memory while the texture is drawn.
struct SOFTTEXTURE {
    int width, height;
    int depth; // the window's at upload
    const uint8_t* atlas;
    uint8_t* blend; // 8-bit windows: (level << 8) | index -> index
    uint32_t ramp[16];
    uint32_t premultiplied[16];
};

// Not owned: soft_settexture sets it, soft_draw reads it, and soft_tfree clears it when that
// texture goes.
SOFTTEXTURE* g_texture; // the one set

// Scales each colour channel by alpha, the +127 rounding to nearest: 0x80FF8000 has a = 128, so
// red 255 becomes 128, green 128 becomes 64, and the result is 0x80804000.
uint32_t premultiply(uint32_t c) {
    uint32_t a = c >> 24, out = a << 24;
    for (int shift = 0; shift < 24; shift += 8) out |= (((c >> shift) & 255) * a + 127) / 255 << shift;
    return out;
}

void* soft_alloc(int bytes) {
    return bytes > 0 ? MEM_alloc("SOFTFONT", bytes, MEM_getdefaultflags()) : nullptr;
}

void soft_free(void* block) {
    if (block) MEM_free(block);
}

void* soft_tcreate(int width, int height, int) {
    auto* t = static_cast<SOFTTEXTURE*>(soft_alloc(int(sizeof(SOFTTEXTURE))));
    if (!t) return nullptr;
    // The zero fill matters: a null atlas makes soft_draw return until the first upload, and a
    // null blend makes soft_tupdate allocate the table.
    std::memset(t, 0, sizeof *t);
    t->width = width;
    t->height = height;
    return t;
}

void soft_tfree(void* texture) {
    auto* t = static_cast<SOFTTEXTURE*>(texture);
    if (!t) return;
    // Without this, a later soft_draw would read the freed block.
    if (g_texture == t) g_texture = nullptr;
    soft_free(t->blend);
    soft_free(t);
}

// Stores the ramp in both forms and, for windows of 8 bits or less, bakes the current palette into
// the blend table. A later change of palette or ramp shows only after another upload. Returns 0 on
// a null argument or when the table cannot be allocated.
int soft_tupdate(void* texture, const uint8_t* atlas, const uint32_t* ramp) {
    auto* t = static_cast<SOFTTEXTURE*>(texture);
    if (!t || !atlas || !ramp) return 0;
    t->atlas = atlas;
    for (int i = 0; i < 16; ++i) {
        t->ramp[i] = ramp[i];
        t->premultiplied[i] = premultiply(ramp[i]);
    }
    const WINDOW& w = WINDOW_current;
    t->depth = w.bpp;
    if (w.pixels && w.bpp <= 8) {
        // The table is kept between uploads and refilled, so only the first 8-bit upload
        // allocates.
        if (!t->blend) t->blend = static_cast<uint8_t*>(soft_alloc(BLENDTABLE));
        if (!t->blend) return 0;
        const uint32_t* palette = PALETTE_current();
        for (int level = 0; level < 16; ++level) {
            uint32_t a = t->premultiplied[level] >> 24;
            for (int index = 0; index < 256; ++index) {
                uint8_t& out = t->blend[(level << 8) | index];
                // A fully clear level maps each index to itself; a colour lookup could give
                // another index when two palette entries share a colour.
                if (a == 0) {
                    out = uint8_t(index);
                    continue;
                }
                uint32_t c = a << 24;
                for (int shift = 0; shift < 24; shift += 8) {
                    // Source over destination, with the source already multiplied by alpha: at a =
                    // 128, a source of 128 over a palette value of 255 gives 128 + 255 * 127 / 255
                    // = 255.
                    uint32_t v = ((t->premultiplied[level] >> shift) & 255) +
                                 ((palette[index] >> shift) & 255) * (255 - a) / 255;
                    c |= std::min<uint32_t>(v, 255) << shift;
                }
                out = uint8_t(WINDOW_getcolour(c));
            }
        }
    }
    return 1;
}

void soft_settexture(void* texture) {
    g_texture = static_cast<SOFTTEXTURE*>(texture);
}

// Two texels share a byte, the even column in the high half, and each row starts on a whole byte.
// With width 5 a row takes 3 bytes, so (3, 2) is the low half of byte 2 * 3 + 1 = 7.
int level(const SOFTTEXTURE* t, int x, int y) {
    uint8_t b = t->atlas[size_t(y) * size_t((t->width + 1) / 2) + size_t(x / 2)];
    return (x & 1) ? (b & 15) : (b >> 4);
}

void over32(uint8_t* p, uint32_t s) {
    uint32_t a = s >> 24;
    if (a == 0) return;
    uint32_t d;
    std::memcpy(&d, p, 4);
    uint32_t wa = d >> 24;
    // An empty destination pixel or an opaque source needs no mixing, so the premultiplied source
    // is stored as it is.
    if (wa == 0 || a == 255) {
        std::memcpy(p, &s, 4);
        return;
    }
    // Coverage accumulates: two alphas of 128 give 255 - 127 * 127 / 255 = 192, and an opaque
    // pixel stays at 255.
    uint32_t out = (255 - (255 - wa) * (255 - a) / 255) << 24;
    for (int shift = 0; shift < 24; shift += 8)
        out |= std::min<uint32_t>(((s >> shift) & 255) + (((d >> shift) & 255) * (255 - a) >> 8), 255)
               << shift;
    std::memcpy(p, &out, 4);
}

// One glyph: the atlas rectangle (ax, ay, w, h) at window position (x, y).
void glyph(const SOFTTEXTURE* t, const WINDOW& w, int x, int y, int ax, int ay, int width, int height) {
    // The rectangle stays inside the atlas whatever the offsets did to u and v.
    if (ax < 0) width += ax, x -= ax, ax = 0;
    // The position moves with the cut, so the remaining texels keep their place: ay = -3 with
    // height 8 leaves 5 rows, drawn 3 lines lower. ay must be zeroed last, as both other steps use
    // it.
    if (ay < 0) height += ay, y -= ay, ay = 0;
    width = std::min(width, t->width - ax);
    height = std::min(height, t->height - ay);
    if (width <= 0 || height <= 0) return;
    bool inside = x >= w.minx && y >= w.miny && x + width <= w.maxx && y + height <= w.maxy;
    // The fast loops write to memory with no clip test, so the whole rectangle must lie inside the
    // clip. Pixel formats without a case in the switch below go through WINDOW_blendplot too.
    bool fast = inside && (ax & 1) == 0 &&
                (w.bpp == 8 || w.bpp == 15 || w.bpp == 32 || (w.bpp == 16 && w.type == SHAPE_TYPE565));
    if (!fast) {
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                if (int l = level(t, ax + col, ay + row))
                    WINDOW_blendplot(x + col, y + row, t->premultiplied[l]);
        return;
    }
    for (int row = 0; row < height; ++row) {
        // Widening before the multiplication keeps the row offset from overflowing an int.
        uint8_t* line = w.pixels + ptrdiff_t(y + row) * w.stride;
        for (int col = 0; col < width; ++col) {
            int l = level(t, ax + col, ay + row);
            int px = x + col;
            switch (w.bpp) {
            case 8:
                line[px] = t->blend[(l << 8) | line[px]];
                break;
            case 15:
                if (l) BLEND_1555(line + 2 * px, t->premultiplied[l]);
                break;
            case 16:
                if (l) BLEND_565(line + 2 * px, t->premultiplied[l]);
                break;
            default:
                over32(line + 4 * px, t->premultiplied[l]);
                break;
            }
        }
    }
}

// Draws each quad at texel size: the top left vertex gives the position, and the extent comes from
// u and v alone, so stretching the corners on screen does not scale the glyph.
void soft_draw(int quads, FONTVERTEX* v, const uint32_t* indices) {
    const SOFTTEXTURE* t = g_texture;
    if (!t || !t->atlas || !v || !indices) return;
    const WINDOW& w = WINDOW_current;
    if (!w.pixels) {
        SYS_aborthook("FONT_drawtext - Using software font driver to draw into a VORTEL window.\nEither call "
                      "WINDOW_set, WINDOW_hidden, WINDOW_display, or install a VORTEL font driver\n");
        return;
    }
    // The depth test also refuses a table left from an earlier 8-bit upload when the latest upload
    // was made for a deeper window.
    if (w.bpp <= 8 && (!t->blend || t->depth > 8)) {
        SYS_aborthook(
            "FONT_drawtext - 8bit draws not initialized, Must call FONT_tupdate while 8bit WINDOW_set is "
            "active");
        return;
    }
    for (int q = 0; q < quads; ++q) {
        const FONTVERTEX& tl = v[indices[4 * q]];
        const FONTVERTEX& tr = v[indices[4 * q + 1]];
        const FONTVERTEX& bl = v[indices[4 * q + 3]];
        int x = int(std::lround(tl.x)), y = int(std::lround(tl.y));
        int ax = int(std::lround(tl.u)), ay = int(std::lround(tl.v));
        // Both edges are rounded before subtracting: u from 8.0 to 15.6 gives 16 - 8 = 8 columns.
        // glyph drops an empty or reversed rectangle.
        int width = int(std::lround(tr.u)) - ax, height = int(std::lround(bl.v)) - ay;
        glyph(t, w, x, y, ax, ay, width, height);
    }
}

} // namespace

// The initialisers are positional and must follow the member order of FONTDRIVER.
const FONTDRIVER FONT_softdriver = {soft_tcreate, soft_tupdate, soft_tfree, soft_settexture,
                                    soft_draw,    soft_alloc,   soft_free};
