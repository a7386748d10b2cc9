// Fonts: reading the resource, glyph lookup, layout into quads, the colour
// ramp, drawing through the installed driver, extents and meshes.
#include "gfx/font/font.h"

#include "gfx/memview/memdisplay.h"

#include "gfx/shape/shape.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Turns text into textured quads and hands them to a replaceable driver. A resource is checked and
// wrapped in a font; printing lays the text out into a shared vertex area, clips it, lists the
// surviving quads in a shared index list, refreshes the font's texture if its colours or driver
// changed, and draws. Measuring runs the same layout without drawing, and meshes keep their own
// vertices and join the path at the clipping step. The buffers, the current driver and the bound
// texture are file-wide, so calls must not overlap.
constexpr int PRINTBUFFER = 512;

// Never null: FONT_setdriver puts the software driver in place of a null one.
const FONTDRIVER* g_driver = &FONT_softdriver;

// The shared index list and the vertex scratch area, with the free operation
// of the driver that allocated each.
uint32_t* g_index;
int g_indexsize; // entries
// Remembered separately because FONT_setdriver may change the driver while an older block is still
// held, and that block has to go back to the allocator it came from.
void (*g_indexfree)(void*);
FONTVERTEX* g_scratch;
int g_scratchsize; // vertices
void (*g_scratchfree)(void*);

bool g_batch;
// The texture last handed to the driver. It only saves work inside a batch; outside one,
// drawvertices sets the texture on every draw.
void* g_bound;
FONT* g_default;

// Assembled byte by byte, low byte first, so resource fields may sit at odd addresses: 0x34, 0x12
// reads as 0x1234.
uint32_t rd16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t rd32(const uint8_t* p) {
    return rd16(p) | rd16(p + 2) << 16;
}

// Attributes travel as 16.16 fixed point: 98304 is 1.5.
float fixed(int32_t v) {
    return float(v) / 65536.0f;
}
// Computed in double because a float cannot hold the 32-bit limits exactly. Values beyond them
// saturate, so 40000.0 gives INT32_MAX.
int32_t tofixed(float f) {
    double v = std::nearbyint(double(f) * 65536.0);
    return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
}

// ---- Buffers ------------------------------------------------------------------------

// Grows the index list to hold count entries: doubled, or to count when that
// is more. False when the driver has no memory.
bool ensureindex(int count) {
    if (count <= g_indexsize) return true;
    int size = std::max(g_indexsize * 2, count);
    // The new block is obtained before the old one is released, so a failure leaves the old list
    // usable. Old entries are not carried over, as buildindices rewrites the list for each draw.
    // From 100 entries, a need for 150 allocates 200 and a need for 500 allocates 500.
    auto* block = static_cast<uint32_t*>(g_driver->alloc(int(size_t(size) * sizeof(uint32_t))));
    if (!block) return false;
    if (g_index && g_indexfree) g_indexfree(g_index);
    g_index = block;
    g_indexsize = size;
    g_indexfree = g_driver->free;
    return true;
}

// Grows like the index list and also drops the old contents. The block may move, so g_scratch must
// be read after this call and not before it.
bool ensurescratch(int vertices) {
    if (vertices <= g_scratchsize) return true;
    int size = std::max(g_scratchsize * 2, vertices);
    auto* block = static_cast<FONTVERTEX*>(g_driver->alloc(int(size_t(size) * sizeof(FONTVERTEX))));
    if (!block) return false;
    if (g_scratch && g_scratchfree) g_scratchfree(g_scratch);
    g_scratch = block;
    g_scratchsize = size;
    g_scratchfree = g_driver->free;
    return true;
}

void freebuffers() {
    if (g_index && g_indexfree) g_indexfree(g_index);
    if (g_scratch && g_scratchfree) g_scratchfree(g_scratch);
    g_index = nullptr;
    g_scratch = nullptr;
    // Zero sizes make the next ensure call allocate afresh instead of trusting a freed block.
    g_indexsize = g_scratchsize = 0;
}

// ---- Glyphs -----------------------------------------------------------------------

const FONTGLYPH* lookup(const FONT* f, unsigned code) {
    // Tries the direct slot first: in a table that starts at code 32 without gaps, code 65 sits at
    // slot 33. Otherwise a binary search follows, which needs the records in ascending code order.
    if (code >= 32 && int(code - 32) < f->glyphcount && f->glyphs[code - 32].code == code)
        return &f->glyphs[code - 32];
    int lo = 0, hi = f->glyphcount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        unsigned c = f->glyphs[mid].code;
        if (c == code) return &f->glyphs[mid];
        if (c < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Upper and lower case lie 32 apart in ASCII and in the Latin-1 letters. Codes 215 and 247 are the
// multiply and divide signs, and 223 and 255 have no partner in the range, so they come back
// unchanged.
unsigned othercase(unsigned c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 214) || (c >= 216 && c <= 222)) return c + 32;
    if ((c >= 'a' && c <= 'z') || (c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return c - 32;
    return c;
}

// Binary search over pairs ordered by left code, then by right code; a table in another order
// would miss pairs. An unlisted pair adjusts by 0.
int kern(const FONT* f, unsigned left, unsigned right) {
    int lo = 0, hi = f->kerncount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        const FONTKERN& k = f->kerning[mid];
        unsigned kl = k.left, kr = k.right;
        if (kl == left && kr == right) return k.adjust;
        if (kl < left || (kl == left && kr < right))
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

// ---- Layout -------------------------------------------------------------------------

struct LAYOUT {
    int count;       // vertices
    float endx;      // pen x at the end
    float minblankx; // least pen x at a blank
    // Set once a blank was met; until then minblankx has no meaning.
    bool blank;
};

template <class CH>
size_t textlength(const CH* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Each unit of text yields at most one quad, so out needs room for four vertices per unit. Nothing
// is clipped here, and the font is only read.
template <class CH>
LAYOUT layout(const FONT* f, float x, float y, const CH* text, FONTVERTEX* out) {
    LAYOUT r{0, 0.0f, 0.0f, false};
    const float xs = f->xscale, ys = f->yscale;
    const float startx = x + float(f->xorigin) * xs + f->xoffset;
    float penx = startx, peny = y + float(f->yorigin) * ys + f->yoffset;
    const FONTGLYPH* space = lookup(f, 32);
    const float spacewidth = space ? float(space->advance) : 0.0f;
    // With a visible background a space has to be drawn as a quad to show that background;
    // otherwise it only moves the pen.
    const bool opaque = (f->background >> 24) != 0;
    unsigned previous = 0;
    // Blanks leave no vertices, so their leftmost pen position is noted for the extent.
    auto blank = [&](float at) {
        if (!r.blank || at < r.minblankx) r.minblankx = at;
        r.blank = true;
    };
    for (; *text; ++text) {
        unsigned c = unsigned(*text) & (sizeof(CH) == 1 ? 0xFFu : 0xFFFFu);
        if (c > 32 || (c == 32 && opaque)) {
            const FONTGLYPH* g = lookup(f, c);
            if (!g) g = lookup(f, othercase(c));
            // A character with no glyph in either case leaves no gap. It also skips the update of
            // previous, so its neighbours are kerned as if they were adjacent.
            if (!g) continue;
            // Looks up the code as written in the text, even when the other case's glyph stands in
            // for it.
            if (f->flags & FONTF_KERNING) penx += float(kern(f, previous, c)) * xs;
            const float top = peny + float(g->yoffset) * ys;
            const float bottom = top + float(g->height) * ys;
            // The height of the quad's top over the baseline. Shear slides the top and bottom
            // edges in proportion to their distance from that line, which itself stays put: with
            // ascent 12, offset 2, height 14 and shear 0.5, the top moves right by 5 and the
            // bottom left by 2.
            const float above = float(f->ascent) * ys - float(g->yoffset) * ys;
            const float stop = above * f->shear;
            const float sbottom = -(float(g->height) * ys - above) * f->shear;
            const float left = penx + float(g->xoffset) * xs;
            const float width = float(g->width) * xs;
            // Texture coordinates are in atlas pixels, not in the range 0 to 1.
            const float u0 = float(g->x) + f->uoffset, u1 = float(g->x) + float(g->width) + f->uoffset;
            const float v0 = float(g->y) + f->voffset, v1 = float(g->y) + float(g->height) + f->voffset;
            // Corners run top left, top right, bottom right, bottom left. The corner colours, the
            // partner tables in buildindices and the mesh recolouring all depend on this order.
            FONTVERTEX* q = out + r.count;
            q[0] = FONTVERTEX{left + stop, top, f->z, f->rhw, f->vertexcolour[0], 0, u0, v0};
            q[1] = FONTVERTEX{left + stop + width, top, f->z, f->rhw, f->vertexcolour[1], 0, u1, v0};
            q[2] = FONTVERTEX{left + sbottom + width, bottom, f->z, f->rhw, f->vertexcolour[2], 0, u1, v1};
            q[3] = FONTVERTEX{left + sbottom, bottom, f->z, f->rhw, f->vertexcolour[3], 0, u0, v1};
            r.count += 4;
            penx += float(g->advance) * xs;
        } else if (c == 10) {
            penx = startx;
            peny += float(f->lineheight) * ys;
        } else if (c == 9 && f->tabcount > 0) {
            blank(penx);
            // Goes to the first stop strictly right of the pen, so the stops must ascend. They are
            // compared with the pen itself, not with the distance from the line's start. With
            // stops 50 and 100, a pen at 50 moves to 100; past the last stop it stays.
            for (int i = 0; i < f->tabcount; ++i)
                if (float(f->tabs[i]) > penx) {
                    penx = float(f->tabs[i]);
                    break;
                }
        } else {
            // Takes spaces over a transparent background, tabs when no stops are set, and the
            // remaining control codes; each advances by the width of a space.
            blank(penx);
            penx += spacewidth * xs;
        }
        previous = c;
    }
    // The pen at the end of the last line, which need not be the longest one.
    r.endx = penx;
    return r;
}

// ---- Drawing ------------------------------------------------------------------------

// Moves the vertex onto the rectangle's edge, and its u or v by the same
// fraction of the edge towards its partner.
void clipaxis(FONTVERTEX& p, const FONTVERTEX& partner, float lo, float hi, bool horizontal) {
    float& c = horizontal ? p.x : p.y;
    float pc = horizontal ? partner.x : partner.y;
    float target = c < lo ? lo : c > hi ? hi : c;
    if (target == c) return;
    float span = pc - c;
    // A right edge at x 110 with u 20, whose partner is at x 90 with u 0, clipped at 100: t = -10
    // / -20 = 0.5, so u becomes 10. An edge with no length keeps its coordinate instead of
    // dividing by zero.
    float t = span != 0.0f ? (target - c) / span : 0.0f;
    if (horizontal)
        p.u += t * (partner.u - p.u);
    else
        p.v += t * (partner.v - p.v);
    c = target;
}

// Keeps, drops or clips each quad; the index list names the quads kept.
int buildindices(const FONT* f, FONTVERTEX* v, int quads) {
    int kept = 0;
    for (int q = 0; q < quads; ++q) {
        FONTVERTEX* p = v + 4 * q;
        if (f->flags & FONTF_CLIP) {
            // All four corners are needed for the bounds, since shear shifts the top and bottom
            // edges apart.
            float minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
            for (int i = 1; i < 4; ++i) {
                minx = std::min(minx, p[i].x), maxx = std::max(maxx, p[i].x);
                miny = std::min(miny, p[i].y), maxy = std::max(maxy, p[i].y);
            }
            // A quad that merely touches the rectangle's edge counts as outside.
            if (maxx <= f->clipminx || minx >= f->clipmaxx || maxy <= f->clipminy || miny >= f->clipmaxy)
                continue;
            if (minx < f->clipminx || maxx > f->clipmaxx || miny < f->clipminy || maxy > f->clipmaxy) {
                // Clipping moves the corners in place, so the partners are read from this copy;
                // otherwise the second corner of an edge would be measured against one already
                // moved.
                FONTVERTEX o[4] = {p[0], p[1], p[2], p[3]};
                // The corner at the other end of the horizontal edge, and of the vertical edge,
                // for each of the four corners.
                static const int across[4] = {1, 0, 3, 2}, down[4] = {3, 2, 1, 0};
                for (int i = 0; i < 4; ++i) {
                    clipaxis(p[i], o[across[i]], f->clipminx, f->clipmaxx, true);
                    clipaxis(p[i], o[down[i]], f->clipminy, f->clipmaxy, false);
                }
            }
        }
        // The vertices stay where they are and only the list is packed: if quad 0 is dropped and
        // quad 1 kept, the list begins 4, 5, 6, 7.
        for (int i = 0; i < 4; ++i) g_index[4 * kept + i] = uint32_t(4 * q + i);
        ++kept;
    }
    return kept;
}

// Draws count vertices laid out for f (in the scratch area, which clipping
// may change).
void drawvertices(FONT* f, FONTVERTEX* v, int count) {
    int quads = count / 4;
    // Four indices per quad make the vertex count also the most entries needed. The list must have
    // that room before buildindices writes to it.
    if (quads <= 0 || !ensureindex(count)) return;
    int kept = buildindices(f, v, quads);
    if (!kept) return;
    // The colours are part of the texture, so a changed ramp needs a new upload, as does a missing
    // texture or one from another driver. If only the upload fails, the texture still exists and
    // is drawn as it is.
    if ((f->flags & FONTF_RAMP) || !f->texture || f->driver != g_driver) FONT_tupdate(f);
    if (!f->texture) return;
    if (!g_batch || g_bound != f->texture) {
        g_driver->settexture(f->texture);
        g_bound = f->texture;
    }
    // The first argument counts quads, not vertices or indices.
    g_driver->draw(kept, v, g_index);
}

template <class CH>
void print(FONT* f, float x, float y, const CH* text) {
    if (!f || !text || !*text) return;
    size_t n = textlength(text);
    if (n > size_t(INT32_MAX / 16) || !ensurescratch(int(n) * 4)) return;
    // Reads g_scratch only now, after ensurescratch may have replaced the block.
    LAYOUT r = layout(f, x, y, text, g_scratch);
    drawvertices(f, g_scratch, r.count);
}

// Runs the real layout and measures its vertices, which overwrites the scratch area. The clip
// rectangle plays no part. Null or empty text, or a failed allocation, gives zeros.
template <class CH>
void extent(FONT* f, const CH* text, float* ominx, float* ominy, float* owidth, float* oheight) {
    float minx = 0, miny = 0, maxx = 0, maxy = 0;
    size_t n = f && text ? textlength(text) : 0;
    if (n > 0 && n <= size_t(INT32_MAX / 16) && ensurescratch(int(n) * 4)) {
        LAYOUT r = layout(f, 0.0f, 0.0f, text, g_scratch);
        // Laid out at 0, 0: the extent of the text as printed there.
        bool any = r.count > 0;
        // Starts from the first vertex and not from 0, so that an origin or offset away from 0
        // does not stretch the box back to it.
        if (any) {
            minx = maxx = g_scratch[0].x;
            miny = maxy = g_scratch[0].y;
        }
        for (int i = 1; i < r.count; ++i) {
            const FONTVERTEX& v = g_scratch[i];
            minx = std::min(minx, v.x), maxx = std::max(maxx, v.x);
            miny = std::min(miny, v.y), maxy = std::max(maxy, v.y);
        }
        if (any) {
            // Blanks have no vertices, so a leading one widens the box on the left through
            // minblankx, and the final pen position takes in a trailing one on the right.
            if (r.blank) minx = std::min(minx, r.minblankx);
            maxx = std::max(maxx, r.endx);
        } else if (r.blank) {
            // Text of blanks alone has a width but no height.
            minx = std::min(r.minblankx, r.endx);
            maxx = std::max(r.minblankx, r.endx);
        }
    }
    if (ominx) *ominx = minx;
    if (ominy) *ominy = miny;
    if (owidth) *owidth = maxx - minx;
    if (oheight) *oheight = maxy - miny;
}

// The mesh holds finished vertices, so later changes to the font's scale, shear or offsets do not
// reach it. It keeps a pointer to the font, which must therefore outlive any drawing of the mesh.
template <class CH>
FONTMESH* createmesh(FONT* f, float x, float y, const CH* text) {
    if (!f || !text) return nullptr;
    size_t n = textlength(text);
    if (n > size_t(INT32_MAX / 256)) return nullptr;
    auto* m = static_cast<FONTMESH*>(g_driver->alloc(int(sizeof(FONTMESH))));
    if (!m) return nullptr;
    std::memset(m, 0, sizeof *m);
    // Recorded so that FONT_freemesh returns both blocks to the driver that allocated them.
    m->driver = g_driver;
    if (n) {
        m->vertices = static_cast<FONTVERTEX*>(g_driver->alloc(int(n * 4 * sizeof(FONTVERTEX))));
        if (!m->vertices) {
            g_driver->free(m);
            return nullptr;
        }
    }
    LAYOUT r = n ? layout(f, x, y, text, m->vertices) : LAYOUT{0, x, x, false};
    m->font = f;
    m->count = r.count;
    m->x = m->wantx = x;
    m->y = m->wanty = y;
    m->endx = r.endx;
    // Without blanks the field takes the end position, so it always holds a usable coordinate.
    m->minblankx = r.blank ? r.minblankx : r.endx;
    m->z = f->z;
    m->rhw = f->rhw;
    std::memcpy(m->colour, f->vertexcolour, sizeof m->colour);
    return m;
}

uint8_t channel(uint32_t c, int shift) {
    return uint8_t(c >> shift);
}

// Per-channel weighted mean, clamped to 0-255.
uint32_t mix(int w1, uint32_t a, int w2, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Integer division drops the fraction: weights 3 and 1 over 255 and 0 give 765 / 4 = 191.
        // The weights must not add up to 0.
        int v = (w1 * channel(a, shift) + w2 * channel(b, shift)) / (w1 + w2);
        out |= uint32_t(std::clamp(v, 0, 255)) << shift;
    }
    return out;
}

// Only exactly 1 sets the bit; any other value, 2 or -1 included, clears it.
void setflag(FONT* f, uint32_t bit, int32_t value) {
    if (value == 1)
        f->flags |= bit;
    else
        f->flags &= ~bit;
}

void setcolour(FONT* f, uint32_t& field, uint32_t value) {
    // Setting the same colour again does not mark the ramp, which spares a texture upload at the
    // next draw.
    if (field != value) f->flags |= FONTF_RAMP;
    field = value;
}

// The one mapping shared by the fixed-point and the float accessors. Null tells them that the
// index is not a plain float field and needs its own handling.
float* floatattr(FONT* f, int index) {
    switch (index) {
    case FONT_ATTR_SHEAR:
        return &f->shear;
    case FONT_ATTR_XSCALE:
        return &f->xscale;
    case FONT_ATTR_YSCALE:
        return &f->yscale;
    case FONT_ATTR_UOFFSET:
        return &f->uoffset;
    case FONT_ATTR_VOFFSET:
        return &f->voffset;
    case FONT_ATTR_XOFFSET:
        return &f->xoffset;
    case FONT_ATTR_YOFFSET:
        return &f->yoffset;
    case FONT_ATTR_Z:
        return &f->z;
    case FONT_ATTR_RHW:
        return &f->rhw;
    default:
        return nullptr;
    }
}

// Stored unscaled and whole, because layout multiplies it by yscale again: 30 pixels at scale 2 is
// kept as 15. A scale of 0 counts as 1 to avoid the division.
void setlineheight(FONT* f, float pixels) {
    float ys = f->yscale != 0.0f ? f->yscale : 1.0f;
    f->lineheight = int(std::lround(pixels / ys));
}

} // namespace

// ---- The resource -------------------------------------------------------------------------

int FONT_check(const void* resource, size_t size, const char** why) {
    auto fail = [why](const char* text) {
        if (why) *why = text;
        return 0;
    };
    const auto* r = static_cast<const uint8_t*>(resource);
    if (!r) return fail("no resource");
    if (size < size_t(FONT_HEADERSIZE)) return fail("truncated header");
    // From here on everything is bounded by the declared size, which the next tests show to be no
    // larger than the block.
    uint64_t limit = rd32(r + 4);
    if (limit < uint64_t(FONT_HEADERSIZE)) return fail("size field too small");
    if (limit > size) return fail("resource shorter than its size field");
    uint32_t version = rd16(r + 8), count = rd16(r + 10);
    uint64_t record = version >= FONT_KERNVERSION ? FONT_GLYPHSIZE : FONT_OLDGLYPHSIZE;
    uint64_t glyphs = rd32(r + 20);
    // The offset is tested first so that the subtraction cannot go below zero, and the table
    // length is compared with what is left. Together with the 64-bit values this keeps a huge
    // count or offset from wrapping around.
    if (glyphs > limit || count * record > limit - glyphs) return fail("glyph table outside the resource");
    uint64_t kerning = version >= FONT_KERNVERSION ? rd32(r + 24) : 0;
    if (kerning) {
        // The table begins with a 4-byte pair count, which must fit before it can be read.
        if (kerning > limit || limit - kerning < 4) return fail("kerning table outside the resource");
        uint64_t pairs = rd32(r + kerning);
        if (pairs * FONT_KERNSIZE > limit - kerning - 4) return fail("kerning table outside the resource");
    }
    uint64_t atlas = rd32(r + 28);
    if (atlas > limit || limit - atlas < 16) return fail("atlas outside the resource");
    SHAPE a;
    // Copied out because the atlas offset need not be aligned for a SHAPE.
    std::memcpy(&a, r + atlas, sizeof a);
    if (a.type != SHAPE_TYPE4) return fail("atlas is not a plain 4-bit shape");
    if (a.width <= 0 || a.height <= 0) return fail("empty atlas");
    // Two pixels share a byte and each row is rounded up to whole bytes, so a width of 5 takes 3
    // bytes per row.
    uint64_t pixels = uint64_t((a.width + 1) / 2) * uint64_t(a.height);
    if (pixels > limit - atlas - 16) return fail("atlas pixels outside the resource");
    for (uint32_t i = 0; i < count; ++i) {
        // The fields read here lie within the first 8 bytes, at the same offsets in both record
        // sizes. Passing this test means that every glyph's rectangle lies inside the atlas.
        const uint8_t* g = r + glyphs + i * record;
        uint32_t w = g[2], h = g[3], x = rd16(g + 4), y = rd16(g + 6);
        if (x + w > uint32_t(a.width) || y + h > uint32_t(a.height)) return fail("glyph outside the atlas");
    }
    return 1;
}

FONT* FONT_create(const void* resource) {
    // The size field is at offset 4, so at least 8 bytes must be readable, and the block must
    // really be as long as it declares.
    if (!resource) return nullptr;
    // Without the block's size, the size the header declares bounds the rest.
    return FONT_createsize(resource, rd32(static_cast<const uint8_t*>(resource) + 4));
}

// The font points into the resource for its atlas, its kerning pairs and, in newer versions, its
// glyphs. The resource must therefore stay in place until the font is destroyed.
FONT* FONT_createsize(const void* resource, size_t size) {
    const auto* r = static_cast<const uint8_t*>(resource);
    if (!r) return nullptr;
    const char* why = nullptr;
    if (!FONT_check(r, size, &why)) {
        SYS_aborthook("FONT_create - Corrupt font resource: %s\n", why);
        return nullptr;
    }
    int encoding = int(rd16(r + 14) & 3);
    if (encoding == FONT_ENCODING_SHIFTJIS) {
        SYS_aborthook("FONT_create - Shiftjis fonts no longer supported, use Unicode\n");
        return nullptr;
    }
    auto* f = static_cast<FONT*>(MEM_alloc("FONT", int(sizeof(FONT)), MEM_getdefaultflags()));
    if (!f) return nullptr;
    std::memset(f, 0, sizeof *f);
    uint32_t version = rd16(r + 8);
    f->resource = r;
    f->glyphcount = int(rd16(r + 10));
    f->resourcestyle = int(rd16(r + 12));
    f->encoding = encoding;
    // The origins are signed bytes: 0xFE means -2.
    f->xorigin = int8_t(r[16]);
    f->yorigin = int8_t(r[17]);
    f->ascent = r[18];
    f->descent = r[19];
    f->atlas = reinterpret_cast<const SHAPE*>(r + rd32(r + 28));
    if (version >= FONT_KERNVERSION) {
        f->glyphs = reinterpret_cast<const FONTGLYPH*>(r + rd32(r + 20));
    } else if (f->glyphcount > 0) {
        // Older resources have 11-byte records: the font keeps a copy in the
        // 12-byte form.
        auto* copy = static_cast<FONTGLYPH*>(
            MEM_alloc("FONTGLYPHS", f->glyphcount * FONT_GLYPHSIZE, MEM_getdefaultflags()));
        if (!copy) {
            MEM_free(f);
            return nullptr;
        }
        const uint8_t* in = r + rd32(r + 20);
        for (int i = 0; i < f->glyphcount; ++i) {
            std::memcpy(&copy[i], in + i * FONT_OLDGLYPHSIZE, FONT_OLDGLYPHSIZE);
            copy[i].spare = 0;
        }
        f->glyphs = copy;
        // Tells FONT_destroy that this table is the font's own and not part of the resource.
        f->flags |= FONTF_OWNGLYPHS;
    }
    // Must come before the adjustment below, so that the line height keeps the sum given in the
    // header.
    f->resourcelineheight = f->lineheight = f->ascent + f->descent;
    // Takes the baseline from the bottom of the first capital found among A to E. With a header
    // ascent of 20 and a glyph at offset 3 of height 15, the sum is 18, so descent becomes 2 and
    // ascent 18. Descent is set first because it needs the old ascent.
    for (unsigned c = 'A'; c <= 'E'; ++c)
        if (const FONTGLYPH* g = lookup(f, c)) {
            int sum = g->yoffset + g->height;
            f->descent = f->ascent - sum;
            f->ascent = sum;
            break;
        }
    uint32_t kerning = version >= FONT_KERNVERSION ? rd32(r + 24) : 0;
    if (kerning) {
        f->kerncount = int(std::min<uint32_t>(rd32(r + kerning), INT32_MAX));
        f->kerning = reinterpret_cast<const FONTKERN*>(r + kerning + 4);
        if (f->kerncount) f->flags |= FONTF_KERNING;
    }
    f->shear = 0.0f;
    f->xscale = f->yscale = 1.0f;
    for (uint32_t& c : f->vertexcolour) c = 0xFFFFFFFF;
    f->foreground = 0xFFFFFFFF;
    // White with alpha 0 counts as no background: layout then draws no quads for spaces, and the
    // ramp fades to transparent.
    f->background = 0x00FFFFFF;
    f->outline = f->shadow = 0xFF000000;
    f->rhw = 1.0f;
    // Makes the first draw build and upload the ramp.
    f->flags |= FONTF_RAMP;
    return f;
}

void FONT_freetexture(FONT* f) {
    if (!f || !f->texture) return;
    // A later texture could get the same address, and a batch would then wrongly take it as
    // already set.
    if (g_bound == f->texture) g_bound = nullptr;
    // Goes back to the driver that created it, which may no longer be the current one.
    if (f->driver && f->driver->tfree) f->driver->tfree(f->texture);
    f->texture = nullptr;
    f->driver = nullptr;
    f->flags |= FONTF_RAMP;
}

// The texture goes first, while the font still records its driver. The resource is left alone.
void FONT_destroy(FONT* f) {
    if (!f) return;
    FONT_freetexture(f);
    if (f->flags & FONTF_OWNGLYPHS) MEM_free(const_cast<FONTGLYPH*>(f->glyphs));
    if (f == g_default) g_default = nullptr;
    MEM_free(f);
}

const FONTGLYPH* FONT_findglyph(const FONT* f, unsigned code) {
    if (!f) return nullptr;
    const FONTGLYPH* g = lookup(f, code);
    return g ? g : lookup(f, othercase(code));
}

// ---- The driver and the default font -------------------------------------------------------

void FONT_setdriver(const FONTDRIVER* driver) {
    // Existing textures are not touched here: each font swaps its own at its next update, through
    // the driver it remembers. A replaced driver must therefore stay valid while fonts, meshes or
    // buffers still refer to it.
    g_driver = driver ? driver : &FONT_softdriver;
    g_bound = nullptr;
}

const FONTDRIVER* FONT_getdriver() {
    return g_driver;
}

void FONT_initdefault() {
    if (g_default) return;
    // Room for 100 quads in advance. The result can be ignored, because drawing asks for the space
    // again.
    ensureindex(400);
    size_t size = 0;
    const uint8_t* r = FONT_defaultresource(&size);
    g_default = FONT_createsize(r, size);
    // The memory viewer's own display writes with this font.
    MEMVIEW_usegraphics();
}

// Also releases the shared buffers, which are allocated anew if anything is printed later.
void FONT_shutdowndefault() {
    if (g_default) FONT_destroy(g_default);
    g_default = nullptr;
    freebuffers();
    g_batch = false;
    g_bound = nullptr;
}

void FONT_freedefault() {
    FONT_shutdowndefault();
}

FONT* FONT_getdefault() {
    return g_default;
}

int FONT_indexsize() {
    return g_indexsize;
}

// ---- Printing ----------------------------------------------------------------------------

void FONT_print(FONT* f, float x, float y, const char* text) {
    // The cast makes bytes above 127 count as codes 128 to 255, not as negative values.
    print(f, x, y, reinterpret_cast<const unsigned char*>(text));
}

void FONT_printw(FONT* f, float x, float y, const uint16_t* text) {
    print(f, x, y, text);
}

void FONT_printf(FONT* f, float x, float y, const char* format, ...) {
    char text[PRINTBUFFER];
    va_list ap;
    va_start(ap, format);
    // Longer output is cut to 511 characters plus the terminator; a negative result means that
    // formatting failed and nothing is printed.
    int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0) return;
    FONT_print(f, x, y, text);
}

void FONT_getextent(FONT* f, const char* text, float* minx, float* miny, float* width, float* height) {
    extent(f, reinterpret_cast<const unsigned char*>(text), minx, miny, width, height);
}

void FONT_getextentw(FONT* f, const uint16_t* text, float* minx, float* miny, float* width, float* height) {
    extent(f, text, minx, miny, width, height);
}

void FONT_beginbatch() {
    g_batch = true;
    // Forgets the last texture so that the first draw of the batch always sets its own.
    g_bound = nullptr;
}

void FONT_endbatch() {
    g_batch = false;
    g_bound = nullptr;
}

// ---- The ramp --------------------------------------------------------------------------------

void FONT_buildramp(const FONT* f, uint32_t* ramp) {
    // The atlas's 4-bit pixel values select among these 16 colours. When a style has both bits,
    // outline wins over shadow.
    const uint32_t fg = f->foreground, ol = f->outline, sh = f->shadow;
    if (f->resourcestyle & FONT_STYLE_OUTLINE) {
        // A transparent background counts as 0 in all channels, so the outline fades out to
        // nothing.
        const uint32_t bg = (f->background >> 24) ? f->background : 0;
        ramp[0] = bg;
        ramp[1] = ol;
        ramp[2] = mix(3, ol, 1, bg);
        ramp[3] = mix(1, ol, 1, bg);
        ramp[4] = mix(1, ol, 3, bg);
        // Entries 5 to 8 run from background to text colour in fifths: entry 5 is four parts
        // background to one part text. Entries 10 to 13 run likewise from text to outline.
        for (int k = 1; k <= 4; ++k) ramp[4 + k] = mix(5 - k, bg, k, fg);
        ramp[9] = fg;
        for (int k = 1; k <= 4; ++k) ramp[9 + k] = mix(5 - k, fg, k, ol);
        ramp[14] = ramp[15] = 0;
    } else if (f->resourcestyle & FONT_STYLE_SHADOW) {
        // A transparent background borrows the shadow's colour with alpha 0, so the steps towards
        // the shadow change only in alpha. With an opaque shadow, entry 4 has alpha 127.
        const uint32_t y = (f->background >> 24) ? f->background : (sh & 0x00FFFFFF);
        ramp[0] = y;
        for (int i = 1; i < 8; ++i) ramp[i] = mix(8 - i, y, i, sh);
        ramp[8] = sh;
        // The weights add up to 7 here, so the last entry, j = 7, is exactly the text colour.
        for (int j = 1; j < 8; ++j) ramp[8 + j] = mix(7 - j, sh, j, fg);
    } else {
        const uint32_t x = (f->background >> 24) ? f->background : (fg & 0x00FFFFFF);
        ramp[0] = x;
        // Fifteen steps, the last one exactly the text colour. Over a transparent background with
        // opaque text, entry 5 has alpha 255 * 5 / 15 = 85.
        for (int i = 1; i < 16; ++i) ramp[i] = mix(i, fg, 15 - i, x);
    }
}

int FONT_tupdate(FONT* f) {
    if (!f) return 0;
    // A texture means nothing to another driver, so it is released through its own and created
    // again below.
    if (f->texture && f->driver != g_driver) FONT_freetexture(f);
    if (!f->texture) {
        f->texture = g_driver->tcreate(f->atlas->width, f->atlas->height, f->atlas->type);
        if (!f->texture) {
            f->flags |= FONTF_RAMP;
            return 0;
        }
        f->driver = g_driver;
    }
    uint32_t ramp[16];
    FONT_buildramp(f, ramp);
    const auto* pixels = reinterpret_cast<const uint8_t*>(f->atlas) + sizeof(SHAPE);
    if (!g_driver->tupdate(f->texture, pixels, ramp)) {
        // The flag stays set after a failure, so the next draw tries again; it is cleared only
        // once the upload has succeeded.
        f->flags |= FONTF_RAMP;
        return 0;
    }
    f->flags &= ~FONTF_RAMP;
    return 1;
}

// ---- Attributes ------------------------------------------------------------------------------

void FONT_setattr(FONT* f, int index, int32_t value) {
    if (!f) return;
    switch (index) {
    case FONT_ATTR_RESET:
        // Resets shear and scale only; offsets, colours, flags and depth keep their values.
        f->shear = 0.0f;
        f->xscale = f->yscale = 1.0f;
        return;
    case FONT_ATTR_LINEHEIGHT:
        setlineheight(f, fixed(value));
        return;
    case FONT_ATTR_FLAG0:
        setflag(f, FONTF_FLAG0, value);
        return;
    case FONT_ATTR_CLIP:
        setflag(f, FONTF_CLIP, value);
        return;
    case FONT_ATTR_KERNING:
        setflag(f, FONTF_KERNING, value);
        return;
    case FONT_ATTR_FOREGROUND:
        setcolour(f, f->foreground, uint32_t(value));
        return;
    case FONT_ATTR_BACKGROUND:
        setcolour(f, f->background, uint32_t(value));
        return;
    case FONT_ATTR_OUTLINE:
        setcolour(f, f->outline, uint32_t(value));
        return;
    case FONT_ATTR_SHADOW:
        setcolour(f, f->shadow, uint32_t(value));
        return;
    case FONT_ATTR_COLOUR:
        // These colours go into the vertices and not into the texture, so the ramp is not marked.
        for (uint32_t& c : f->vertexcolour) c = uint32_t(value);
        return;
    case FONT_ATTR_TOPLEFT:
    case FONT_ATTR_TOPRIGHT:
    case FONT_ATTR_BOTTOMRIGHT:
    case FONT_ATTR_BOTTOMLEFT:
        // Relies on the four corner constants being consecutive and in the quad's corner order.
        f->vertexcolour[index - FONT_ATTR_TOPLEFT] = uint32_t(value);
        return;
    default:
        // The remaining float fields arrive as 16.16 fixed point; an unknown index is ignored.
        if (float* p = floatattr(f, index)) *p = fixed(value);
        return;
    }
}

int32_t FONT_getattr(FONT* f, int index) {
    if (!f) return 0;
    switch (index) {
    case FONT_ATTR_LINEHEIGHT:
        // Returned in scaled pixels, the unit in which it is set, though rounding to a whole
        // unscaled height can change the value.
        return tofixed(float(f->lineheight) * f->yscale);
    case FONT_ATTR_FLAG0:
        return (f->flags & FONTF_FLAG0) ? 1 : 0;
    case FONT_ATTR_CLIP:
        return (f->flags & FONTF_CLIP) ? 1 : 0;
    case FONT_ATTR_KERNING:
        return (f->flags & FONTF_KERNING) ? 1 : 0;
    case FONT_ATTR_FOREGROUND:
        return int32_t(f->foreground);
    case FONT_ATTR_BACKGROUND:
        return int32_t(f->background);
    case FONT_ATTR_OUTLINE:
        return int32_t(f->outline);
    case FONT_ATTR_SHADOW:
        return int32_t(f->shadow);
    case FONT_ATTR_COLOUR:
    // The overall colour is reported as the top left corner's, even when the corners differ.
    case FONT_ATTR_TOPLEFT:
        return int32_t(f->vertexcolour[0]);
    case FONT_ATTR_TOPRIGHT:
    case FONT_ATTR_BOTTOMRIGHT:
    case FONT_ATTR_BOTTOMLEFT:
        return int32_t(f->vertexcolour[index - FONT_ATTR_TOPLEFT]);
    case FONT_ATTR_STYLE:
        return (f->resourcestyle & FONT_STYLE_OUTLINE) ? 3 : (f->resourcestyle & FONT_STYLE_SHADOW) ? 4 : 2;
    case FONT_ATTR_ENCODING:
        return f->encoding;
    default:
        if (float* p = floatattr(f, index)) return tofixed(*p);
        return 0;
    }
}

void FONT_setattrf(FONT* f, int index, float value) {
    if (!f) return;
    // Line height is caught here because FONT_setattr would read the number as 16.16 fixed point.
    // The attributes left for the last branch are whole numbers, and the value's fraction is
    // dropped.
    if (index == FONT_ATTR_LINEHEIGHT)
        setlineheight(f, value);
    else if (float* p = floatattr(f, index))
        *p = value;
    else
        FONT_setattr(f, index, int32_t(value));
}

float FONT_getattrf(FONT* f, int index) {
    if (!f) return 0.0f;
    if (index == FONT_ATTR_LINEHEIGHT) return float(f->lineheight) * f->yscale;
    if (float* p = floatattr(f, index)) return *p;
    // A float carries 24 significant bits, so a full 32-bit colour can lose its low bits on this
    // route.
    return float(FONT_getattr(f, index));
}

void FONT_settabs(FONT* f, int count, const int* stops) {
    if (!f) return;
    // A null list clears the stops, and a count beyond FONT_MAXTABS is cut to it.
    count = stops ? std::clamp(count, 0, FONT_MAXTABS) : 0;
    for (int i = 0; i < count; ++i) f->tabs[i] = stops[i];
    f->tabcount = count;
}

int FONT_gettabs(FONT* f, int count, int* stops) {
    if (!f) return 0;
    for (int i = 0; stops && i < count && i < f->tabcount; ++i) stops[i] = f->tabs[i];
    // Returns the number of stops set, not the number copied, so a call with a null list asks how
    // much room is needed.
    return f->tabcount;
}

void FONT_setkerning(FONT* f, const FONTKERN* pairs, int bytes) {
    if (!f) return;
    // The pairs are not copied: they must outlive their use by the font and be sorted as kern
    // expects. The kerning flag is left as it was, so a font without it needs FONT_ATTR_KERNING
    // set to 1 as well.
    f->kerning = pairs;
    f->kerncount = pairs && bytes > 0 ? bytes / FONT_KERNSIZE : 0;
}

int FONT_getkerning(FONT* f, const FONTKERN** pairs) {
    if (!f) return 0;
    if (pairs) *pairs = f->kerning;
    // In bytes, matching the argument of FONT_setkerning.
    return f->kerncount * FONT_KERNSIZE;
}

void FONT_setclip(FONT* f, float minx, float miny, float maxx, float maxy) {
    if (!f) return;
    // Stores the rectangle only; it takes effect while FONT_ATTR_CLIP is on.
    f->clipminx = minx, f->clipmaxx = maxx, f->clipminy = miny, f->clipmaxy = maxy;
}

// ---- Meshes ----------------------------------------------------------------------------------

FONTMESH* FONT_createmesh(FONT* f, float x, float y, const char* text) {
    return createmesh(f, x, y, reinterpret_cast<const unsigned char*>(text));
}

FONTMESH* FONT_createmeshw(FONT* f, float x, float y, const uint16_t* text) {
    return createmesh(f, x, y, text);
}

void FONT_drawmesh(FONTMESH* m) {
    if (!m) {
        SYS_aborthook("FONT_drawmesh - NULL mesh\n");
        return;
    }
    FONTVERTEX* v = m->vertices;
    if (m->pending & FONTMESH_MOVE) {
        // Moves by the difference from the position already applied. Storing the new position
        // afterwards keeps a later move from adding this one again.
        float dx = m->wantx - m->x, dy = m->wanty - m->y;
        for (int i = 0; i < m->count; ++i) v[i].x += dx, v[i].y += dy;
        m->endx += dx;
        m->minblankx += dx;
        m->x = m->wantx;
        m->y = m->wanty;
    }
    // Vertices come in fours, so the low two bits of the index give the corner: vertex 6 takes
    // colour 2, bottom right.
    if (m->pending & FONTMESH_COLOURS)
        for (int i = 0; i < m->count; ++i) v[i].colour = m->colour[i & 3];
    if (m->pending & FONTMESH_DEPTH)
        for (int i = 0; i < m->count; ++i) v[i].z = m->z, v[i].rhw = m->rhw;
    m->pending = 0;
    if (!m->count || !m->font || !ensurescratch(m->count)) return;
    // Draws from a copy because clipping changes vertices; the mesh's own must stay whole for a
    // later draw at another place or with another clip rectangle.
    std::memcpy(g_scratch, v, size_t(m->count) * sizeof(FONTVERTEX));
    drawvertices(m->font, g_scratch, m->count);
}

void FONT_freemesh(FONTMESH* m) {
    if (!m) {
        SYS_aborthook("FONT_freemesh - NULL mesh\n");
        return;
    }
    const FONTDRIVER* d = m->driver ? m->driver : g_driver;
    // The vertices go first, since the pointer to them lives in the mesh block.
    if (m->vertices) d->free(m->vertices);
    d->free(m);
}
