// The drawing operations over the walk and the span tables, the driver path
// in 64 x 64 tiles, and grabbing window pixels into shapes.
#include "gfx/shapedraw/shapedraw.h"

#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/drvstate.h"
#include "gfx/shapedraw/spans.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "sys/cpu/cpu.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstring>

// Draws shapes into the current window and reads window pixels back into shapes. The public forms
// work out a position and land in one helper per kind of draw, which asks WINDOW_software whether
// to walk the shape through a span table with movdfl or to go through driverdraw. driverdraw sets
// the render states, draws the shape tile by tile through a scratch object made for that one draw,
// and puts the states back. The span tables, the current palette and SHAPE_drawcolour are shared
// state, so whatever a draw changes there for its own use has to be restored before it returns.
uint32_t SHAPE_drawcolour = 0xFFFFFFFFu;

void BLEND_565(uint8_t* pixel, uint32_t colour) {
    spans::blend565(pixel, colour);
}
void BLEND_1555(uint8_t* pixel, uint32_t colour) {
    spans::blend1555(pixel, colour);
}

namespace {

// Negative until the first call of SHAPE_copyvariant. The choice is then kept for good, so what
// CPU_info held at that moment decides.
int variant = -1;

// The variant of the copies and fills: streaming stores with SSE, else MMX,
// else plain. Before the processor has been identified the machine's own
// baseline (every x86-64 processor has both) stands for it.
int choosevariant() {
    if (!CPU_info.identified) return 4;
    return CPU_info.sse ? 4 : CPU_info.mmx ? 3 : 0;
}

// The enum value doubles as an index into the driver's format table, so the count is tested before
// the entry is read. The 8888 format needs bit 0 set and bit 1 clear in its word; anything else, a
// driver without a table included, ends in 4444.
int chopformat() {
    const VORTELINFO* info = VORTEL.about ? VORTEL.about() : nullptr;
    if (info && info->formats && info->formatcount > uint32_t(TEXTURE_ARGB_8888)) {
        uint32_t word = info->formats[TEXTURE_ARGB_8888];
        if ((word & 1) && !(word & 2)) return TEXTURE_ARGB_8888;
    }
    return TEXTURE_ARGB_4444;
}

// The driver path of every shape draw: the states of a plain 2D draw with
// the transparency asked for, the shape in tiles, every state put back.
int driverdraw(SHAPE* shape, float x, float y, float w, float h, intptr_t transparency, intptr_t chroma) {
    // Leaving here, before any state has been touched, means there is nothing to put back.
    if (!VORTEL.setstate || !VORTEL.drawquad || !VORTEL.talloc || !VORTEL.tupdate || !VORTEL.settexture)
        return 0;
    drvstate::Saved states;
    states.set(VS_DEPTHCMP, 7);
    states.set(VS_CULL, 0);
    states.set(VS_TEXTURE, 0);
    states.set(VS_ALPHA, 0);
    // The callers pass 0 for a plain draw, 1 with the key colour in chroma for a keyed one, and 2
    // for the blended ones.
    states.set(VS_TRANSPARENCY, transparency);
    states.set(VS_CHROMACOLOUR, chroma);
    states.set(VS_SHADE, 0);
    if (CHOPTEX* chop = SHAPE_chopcreate(64, 64, chopformat())) {
        SHAPE_chopdraw(chop, shape, x, y, w, h);
        SHAPE_chopfree(chop);
    }
    // The result is that of putting the states back. It says nothing about tiles: a draw whose
    // scratch object could not be made returns the same way.
    return int(states.restore());
}

// In software the result is the copy variant, not what the walk returned, so 0 can also mean a
// finished draw with the plain copy.
int plain(SHAPE* shape, int x, int y) {
    if (!shape) return 0;
    if (!WINDOW_software()) return driverdraw(shape, float(x), float(y), shape->width, shape->height, 0, 0);
    int v = SHAPE_copyvariant();
    movdfl(shape, x, y, spans::copyops(v));
    // The MMX registers share storage with the x87 stack. Without this, x87 floating-point code
    // running after the draw would find the stack full.
    if (v == 3) CPU_emms();
    return v;
}

bool eightbit(const SHAPE* shape) {
    return (shape->type & 0x7F) == SHAPE_TYPE8;
}

// Both tests are needed: is565 looks only at the window's type and is true for windows of other
// depths as well.
bool into565() {
    return WINDOW_current.bpp == 16 && spans::is565();
}

int transparent(SHAPE* shape, int x, int y) {
    if (!shape) return 0;
    if (!WINDOW_software()) return driverdraw(shape, float(x), float(y), shape->width, shape->height, 2, 0);
    // The lookup spans read palette indices straight from the shape. The general table expects
    // 32-bit source pixels instead.
    if (eightbit(shape) && into565()) return movdfl(shape, x, y, spans::transparent8ops(shape));
    return movdfl(shape, x, y, spans::transparentops());
}

int translucent(SHAPE* shape, int x, int y, int alpha) {
    if (!shape) return 0;
    // Alpha is shifted into the top byte of the vertex colour and multiplied into a byte table, so
    // it must fit in eight bits.
    alpha = std::clamp(alpha, 0, 255);
    if (!WINDOW_software()) {
        uint32_t saved = SHAPE_drawcolour;
        // The driver gets the alpha through the vertices: 128 makes 0x80FFFFFF, which
        // SHAPE_chopdraw copies into each corner. The old colour must return afterwards, or later
        // plain draws would fade too.
        SHAPE_drawcolour = uint32_t(alpha) << 24 | 0xFFFFFF;
        int r = driverdraw(shape, float(x), float(y), shape->width, shape->height, 2, 0);
        SHAPE_drawcolour = saved;
        return r;
    }
    if (eightbit(shape) && into565()) return movdfl(shape, x, y, spans::translucent8ops(shape, alpha));
    return movdfl(shape, x, y, spans::translucentops(alpha));
}

int keyed(SHAPE* shape, int x, int y) {
    if (!shape || !SHAPE_bitdepth(shape)) return movdfl(shape, x, y, spans::keyedops(255));
    int depth = SHAPE_bitdepth(shape);
    // The key is index 0 in 4-bit shapes and index 255 in the others.
    int key = depth == 4 ? 0 : 255;
    uint32_t* palette = PALETTE_current();
    uint32_t old = palette[key];
    // The key's entry in the current palette is 0 while the draw runs, and 0 is the pixel value
    // the 16- and 24-bit key spans skip. The branches below set r instead of returning, so that
    // the old colour is put back on each path.
    palette[key] = 0;
    int r;
    if (!WINDOW_software()) {
        r = driverdraw(shape, float(x), float(y), shape->width, shape->height, 1, intptr_t(old));
    } else if (depth <= 8 && WINDOW_current.bpp > 8) {
        // Indexed shapes into direct-colour windows skip the key index itself,
        // whatever colour their own palette gives it.
        SHAPE* wide = depth == 4 ? SHAPE_converttype(shape, SHAPE_TYPE8, 0, 0) : shape;
        // The lookup span reads one byte per pixel, so a 4-bit shape is widened first, while the
        // palette still comes from the original shape. A failed conversion draws nothing and gives
        // 0.
        r = wide ? movdfl(wide, x, y, spans::keyed8ops(shape, key)) : 0;
        if (wide && wide != shape) MEM_free(wide);
    } else if (depth == 8 && WINDOW_current.bits == 4) {
        // The key has to be compared as a full byte. Once packed to a nibble, index 255 becomes 15
        // and could not be told from index 15 or 31.
        r = movdfl(shape, x, y, spans::keyed8to4ops(key));
    } else {
        r = movdfl(shape, x, y, spans::keyedops(key));
    }
    palette[key] = old;
    return r;
}

// Fills the shape with the window pixels it would cover if drawn at x, y. Packed shapes, shapes
// without a bit depth and empty ones are refused, since the rows are written straight into the
// shape's pixels.
int grab(SHAPE* shape, int x, int y) {
    if (!shape || (shape->type & SHAPE_PACKED) || !SHAPE_bitdepth(shape) || shape->width <= 0 ||
        shape->height <= 0)
        return 0;
    const WINDOW& w = WINDOW_current;
    int depth = SHAPE_bitdepth(shape);
    if (WINDOW_software()) {
        if (!w.pixels) return 0;
        // The window's rows into the shape, converted to the shape's type
        // when the two differ.
        SHAPE from{};
        // A bare header with nothing but the window's type, which tells SHAPE_spanconverter what
        // it converts from.
        from.type = w.type;
        SPANCONVERTER conv = nullptr;
        if ((shape->type & 0x7F) != w.type) {
            // The converters are called with byte offsets, which cannot name a single nibble, so
            // 4-bit pixels are only grabbed between equal types.
            if (w.bits == 4 || depth == 4) return 0;
            conv = SHAPE_spanconverter(&from, shape->type & 0x7F, 0);
            if (!conv) return 0;
        }
        // The area is the overlap of the clip box, the window and the shape's rectangle, in 64
        // bits so that x + width cannot overflow. With x = -5 and a width of 20 in a large
        // unclipped window, x0 is 0 and x1 is 15, and the first pixel lands in column 5 of the
        // shape. Columns outside the overlap keep their old contents.
        int64_t cx0 = std::max(w.minx, 0), cy0 = std::max(w.miny, 0);
        int64_t cx1 = std::min(w.maxx, w.width), cy1 = std::min(w.maxy, w.height);
        int64_t x0 = std::max<int64_t>(x, cx0), y0 = std::max<int64_t>(y, cy0);
        int64_t x1 = std::min<int64_t>(int64_t(x) + shape->width, cx1);
        int64_t y1 = std::min<int64_t>(int64_t(y) + shape->height, cy1);
        if (x1 > x0 && y1 > y0) {
            int rowbytes = SHAPE_rowbytes(shape);
            // Pixels of depth 15 take up 16 bits in memory, so offsets are worked out with 16.
            int sbits = depth == 15 ? 16 : depth;
            for (int64_t row = y0; row < y1; ++row) {
                const uint8_t* src = w.pixels + row * w.stride;
                uint8_t* dst = SHAPE_pixels(shape) + (row - y) * rowbytes;
                int n = int(x1 - x0);
                if (w.bits == 4) {
                    for (int i = 0; i < n; ++i) {
                        // Source and destination may differ in parity. With the shape at x = 3,
                        // window column 4 is the low nibble of byte 2 and goes to shape column 1,
                        // the high nibble of byte 0; the other nibble there is kept.
                        int64_t sx = x0 + i, dx = x0 - x + i;
                        int v = (src[sx >> 1] >> ((sx & 1) * 4)) & 15;
                        uint8_t& b = dst[dx >> 1];
                        b = (dx & 1) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | v);
                    }
                } else if (conv) {
                    conv(src + x0 * w.bits / 8, dst + (x0 - x) * sbits / 8, n);
                } else {
                    std::memcpy(dst + (x0 - x) * sbits / 8, src + x0 * w.bits / 8, size_t(n) * w.bits / 8);
                }
            }
        }
    } else {
        int sw = WINDOW_defaultwidth(), sh = WINDOW_defaultheight();
        // A corner left of or above the screen is refused, not clipped: the copy below adds x and
        // y to the base address as they are.
        if (x < 0 || x > sw || y < 0 || y > sh || !VORTEL.lockwindow || !VORTEL.unlockwindow) return 0;
        VORTELLOCK* l = VORTEL.lockwindow();
        if (!l) return 0;
        int type = SHAPE_typefromformat(int(l->format));
        int bytes = spans::pixelbytes(SHAPE_typedepth(type));
        // Rows of the screen's format land one after another in the shape's
        // pixels: only a shape of the same pixel size has room for them.
        sw = std::min<int>(sw, int(l->width));
        sh = std::min<int>(sh, int(l->height));
        // The corner is tested again because the locked surface may be smaller than the default
        // size. This keeps n and rows from going below 0.
        if (bytes && bytes == spans::pixelbytes(depth) && x <= sw && y <= sh) {
            int n = std::min<int>(shape->width, sw - x), rows = std::min<int>(shape->height, sh - y);
            uint8_t* dst = SHAPE_pixels(shape);
            const auto* base = static_cast<const uint8_t*>(l->pixels);
            for (int r = 0; r < rows && base; ++r, dst += size_t(n) * bytes)
                std::memcpy(dst, base + int64_t(y + r) * l->stride + int64_t(x) * bytes, size_t(n) * bytes);
        }
        // Reached whether or not anything was copied, so a lock that succeeded is always matched
        // by an unlock.
        VORTEL.unlockwindow(l);
        return 1;
    }
    // Packs x into bits 0-11 and y into bits 16-27 and keeps the other bits. For x = 5, y = 3 the
    // fields read 0x00030005; a coordinate of -1 is stored as 0xFFF. An empty overlap still gets
    // here.
    shape->position = (shape->position & 0xF000F000u) | (uint32_t(x) & 0xFFF) | (uint32_t(y) & 0xFFF) << 16;
    return 1;
}

} // namespace

int SHAPE_copyvariant() {
    if (variant < 0) variant = choosevariant();
    return variant;
}

// ---- The three forms of each draw ---------------------------------------------------------

int SHAPE_draw(SHAPE* shape, int x, int y) {
    return plain(shape, x, y);
}
// The pos forms take the place stored in the shape itself, the field a software grab writes, so
// null has to be caught before it is read.
int SHAPE_drawpos(SHAPE* shape) {
    return shape ? plain(shape, SHAPE_positionx(shape), SHAPE_positiony(shape)) : 0;
}
// The shape's centre lands on x, y: with x = 100 and centrex = 16 the left edge is at 84.
int SHAPE_drawcentred(SHAPE* shape, int x, int y) {
    return shape ? plain(shape, x - shape->centrex, y - shape->centrey) : 0;
}

int SHAPE_drawtransparent(SHAPE* shape, int x, int y) {
    return transparent(shape, x, y);
}
int SHAPE_drawtransparentpos(SHAPE* shape) {
    return shape ? transparent(shape, SHAPE_positionx(shape), SHAPE_positiony(shape)) : 0;
}
int SHAPE_drawtransparentcentred(SHAPE* shape, int x, int y) {
    return shape ? transparent(shape, x - shape->centrex, y - shape->centrey) : 0;
}

int SHAPE_drawtranslucent(SHAPE* shape, int x, int y, int alpha) {
    return translucent(shape, x, y, alpha);
}
int SHAPE_drawtranslucentpos(SHAPE* shape, int alpha) {
    return shape ? translucent(shape, SHAPE_positionx(shape), SHAPE_positiony(shape), alpha) : 0;
}
int SHAPE_drawtranslucentcentred(SHAPE* shape, int x, int y, int alpha) {
    return shape ? translucent(shape, x - shape->centrex, y - shape->centrey, alpha) : 0;
}

// The null test sits in the public forms because keyed hands a null shape on to the walk instead
// of returning.
int SHAPE_drawkeyed(SHAPE* shape, int x, int y) {
    return shape ? keyed(shape, x, y) : 0;
}
int SHAPE_drawkeyedpos(SHAPE* shape) {
    return shape ? keyed(shape, SHAPE_positionx(shape), SHAPE_positiony(shape)) : 0;
}
int SHAPE_drawkeyedcentred(SHAPE* shape, int x, int y) {
    return shape ? keyed(shape, x - shape->centrex, y - shape->centrey) : 0;
}

int SHAPE_grab(SHAPE* shape, int x, int y) {
    return grab(shape, x, y);
}
int SHAPE_grabpos(SHAPE* shape) {
    return shape ? grab(shape, SHAPE_positionx(shape), SHAPE_positiony(shape)) : 0;
}
int SHAPE_grabcentred(SHAPE* shape, int x, int y) {
    return shape ? grab(shape, x - shape->centrex, y - shape->centrey) : 0;
}

// ---- The driver's scratch object --------------------------------------------------------

CHOPTEX* SHAPE_chopcreate(int width, int height, int format) {
    if (!VORTEL.talloc) return nullptr;
    auto* c = static_cast<CHOPTEX*>(MEM_alloc("CHOP texes", int(sizeof(CHOPTEX)), MEM_getdefaultflags()));
    if (!c) return nullptr;
    *c = CHOPTEX{};
    c->format = format;
    c->texture[0] = VORTEL.talloc(width, height, format, 0, 0);
    c->texture[1] = c->texture[0] ? VORTEL.talloc(width, height, format, 0, 0) : nullptr;
    // The scratch shape has the same pixel layout as the textures, so a converted tile can be
    // uploaded as it stands.
    c->shape = SHAPE_create(width, height, format == TEXTURE_ARGB_8888 ? 32 : 4444, MEM_getdefaultflags());
    // All or nothing: if one part is missing the others are given back and the caller gets null.
    if (!c->texture[0] || !c->texture[1] || !c->shape) {
        for (VORTELTEXTURE* t : c->texture)
            if (t && VORTEL.tfree) VORTEL.tfree(t);
        if (c->shape) MEM_free(c->shape);
        MEM_free(c);
        return nullptr;
    }
    return c;
}

int SHAPE_chopfree(CHOPTEX* c) {
    if (!c) return 0;
    // Drops to 0 when a texture could not be freed, but the loop still tries the other one.
    int ok = 1;
    for (VORTELTEXTURE* t : c->texture)
        if (t && !(VORTEL.tfree && VORTEL.tfree(t))) ok = 0;
    // The object lives for one draw even when the driver cannot free
    // textures: kept, it would outlive the driver its textures belong to.
    MEM_free(c->shape);
    MEM_free(c);
    return ok;
}

int SHAPE_chopdraw(CHOPTEX* c, SHAPE* shape, float x, float y, float width, float height) {
    if (!c || !shape || shape->width <= 0 || shape->height <= 0 || !VORTEL.drawquad) return 0;
    // The result may be the shape itself or a new one, which is why the end frees it only when the
    // pointers differ.
    SHAPE* s = SHAPE_unpack(shape);
    if (!s) return 0;
    // A 4-bit shape gets no converter unless the tiles are 4-bit too. The function then draws
    // nothing and returns 0.
    SPANCONVERTER conv = SHAPE_bitdepth(s) == 4 && c->shape->type != SHAPE_TYPE4
                             ? nullptr
                             : SHAPE_spanconverter(s, c->shape->type, 1);
    int tiles = 0;
    if (conv) {
        int tw = c->shape->width, th = c->shape->height;
        // Window units per source pixel, negative on a mirrored axis. A shape 100 wide drawn at x
        // = 50 with width -100 has sx = -1 and ox = 150, so it runs from 150 back to 50.
        float sx = width / float(s->width), sy = height / float(s->height);
        // A mirrored axis starts from the far edge, so the picture covers the
        // same place as the plain one.
        float ox = width < 0 ? x - width : x, oy = height < 0 ? y - height : y;
        int srow = SHAPE_rowbytes(s), drow = SHAPE_rowbytes(c->shape);
        int sbits = SHAPE_bitdepth(s) == 15 ? 16 : SHAPE_bitdepth(s);
        for (int ty = 0; ty < s->height; ty += th) {
            // Tiles at the far edges may be partial: a shape 100 pixels wide gives tiles of 64 and
            // 36.
            int h = std::min(th, s->height - ty);
            for (int tx = 0; tx < s->width; tx += tw) {
                int w = std::min(tw, s->width - tx);
                const uint8_t* src = SHAPE_pixels(s) + int64_t(ty) * srow + int64_t(tx) * sbits / 8;
                uint8_t* dst = SHAPE_pixels(c->shape);
                for (int r = 0; r < h; ++r, src += srow, dst += drow) conv(src, dst, w);
                // The two textures take turns, so a tile never overwrites the one used by the quad
                // just before it.
                VORTELTEXTURE* t = c->texture[c->next];
                c->next ^= 1;
                // The next tile is converted into the same scratch shape, so tupdate has to be
                // done with these pixels when it returns.
                VORTEL.tupdate(t, SHAPE_pixels(c->shape), nullptr);
                VORTEL.settexture(reinterpret_cast<intptr_t>(t));
                float x0 = ox + float(tx) * sx, x1 = ox + float(tx + w) * sx;
                float y0 = oy + float(ty) * sy, y1 = oy + float(ty + h) * sy;
                // Only the filled part of the tile is mapped, as the rest may hold pixels of an
                // earlier tile. A tile 36 wide in a texture of 64 ends at u = 0.5625.
                float u1 = float(w) / float(tw), v1 = float(h) / float(th);
                VORTELVERTEX v[4] = {};
                const float px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
                const float pu[4] = {0, u1, u1, 0}, pv[4] = {0, 0, v1, v1};
                for (int i = 0; i < 4; ++i) {
                    v[i].x = px[i], v[i].y = py[i], v[i].z = 0.0f, v[i].rhw = 1.0f;
                    v[i].colour = SHAPE_drawcolour;
                    v[i].u = pu[i], v[i].v = pv[i];
                }
                VORTEL.drawquad(&v[0], &v[1], &v[2], &v[3]);
                ++tiles;
            }
        }
    }
    if (s != shape) MEM_free(s);
    return tiles;
}

// ---- Between the drawing modules ----------------------------------------------------------

int shapedraw_driverdraw(SHAPE* shape, float x, float y, float w, float h) {
    // Same as the driver half of a plain draw, but the caller gives the size, so a negative w or h
    // mirrors the picture.
    return driverdraw(shape, x, y, w, h, 0, 0);
}

// Blends with SHAPE_drawcolour as it finds it; a caller wanting another alpha has to set that
// first.
int shapedraw_drivertransparent(SHAPE* shape, float x, float y, float w, float h) {
    return driverdraw(shape, x, y, w, h, 2, 0);
}
