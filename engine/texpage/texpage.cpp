/*
 * Packs the shapes of shape files into square texture pages and works out the texture coordinates
 * by which they are drawn. Files are collected in a group first; DoneCreatingTextures() then has
 * the group create its pages, draw the shapes onto them while they are locked, and make one entry
 * per shape. Drawing goes the other way: select a group, bind a page by number, use the entry's
 * edges. Pages share the global manager's slot table and the library's current window, which a
 * lock replaces until it is closed. Files have to be added before the build, as a built group is
 * not built again.
 */
#include "engine/texpage/texpage.h"

#include "gfx/dtex/dtex.h"
#include "gfx/palette/palette.h"
#include "gfx/render/render.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "sys/mem/mem.h"
#include "sys/print/print.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Pages call this object directly when they are made, bound and destroyed, so it has to outlive
// them.
CTexPageManager gTexPageManager;

namespace {
constexpr int CHANNEL_GRAPHICS = 4;
}

namespace {

uint16_t rd16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void wr16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}

// Page texture type and palette kind from the group flags.
int pageType(uint32_t f) {
    // The first matching flag wins, so TEXG_TYPE7 beats the other three when several are set; with
    // none of them the page is 5-6-5.
    if (f & TEXG_TYPE7) return TEXTURE_ARGB_4444;
    if (f & TEXG_TYPE3) return TEXTURE_ARGB_1555;
    if (f & TEXG_TYPE2) return TEXTURE_INDEX_8;
    if (f & TEXG_TYPE1) return TEXTURE_INDEX_4;
    return TEXTURE_RGB_565;
}
int paletteKind(uint32_t f, int* entryBytes) {
    static const struct {
        uint32_t bit;
        int kind, bytes;
    } kinds[] = {{0x2000, 1, 2}, {0x4000, 2, 2}, {0x8000, 3, 3}, {0x10000, 4, 4},
                 {0x20000, 5, 2}, {0x40000, 6, 2}, {0x80000, 8, 2}};
    // Here too the first matching bit decides. 0x2000, for example, gives kind 1 with 2 bytes an
    // entry, and without a match both results are 0.
    for (const auto& k : kinds)
        if (f & k.bit) {
            *entryBytes = k.bytes;
            return k.kind;
        }
    *entryBytes = 0;
    return 0;
}

// Shapes of other depths are left undrawn by the builders, but they still get an entry.
bool drawnDepth(int depth) {
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// Half-size copy of a 16-bit image of side n (out: side n / 2); false for
// a type without one.
bool halfSize(int type, const uint8_t* in, int n, uint8_t* out) {
    struct Field {
        int shift, bits;
    };
    Field f[4];
    int fields = 0;
    switch (type & 0x7F) {
    case SHAPE_TYPE565:
        f[0] = {11, 5}, f[1] = {5, 6}, f[2] = {0, 5}, fields = 3;
        break;
    case SHAPE_TYPE1555:
    // Both types share one field layout; they differ in the top bit, which is carried over for
    // 1555 alone and comes out as 0 for the other.
    case SHAPE_TYPE555BGR:
        f[0] = {10, 5}, f[1] = {5, 5}, f[2] = {0, 5}, fields = 3;
        break;
    case SHAPE_TYPE4444:
        f[0] = {12, 4}, f[1] = {8, 4}, f[2] = {4, 4}, f[3] = {0, 4}, fields = 4;
        break;
    default:
        return false;
    }
    const bool oneBitAlpha = (type & 0x7F) == SHAPE_TYPE1555;
    const int h = n / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < h; ++x) {
            uint16_t p[4];
            // k walks the 2 x 2 block: its high bit picks the row and its low bit the column.
            for (int k = 0; k < 4; ++k)
                p[k] = rd16(in + (size_t(2 * y + (k >> 1)) * size_t(n) + size_t(2 * x + (k & 1))) * 2);
            uint32_t v = 0;
            for (int c = 0; c < fields; ++c) {
                // Each channel is averaged by itself so that no carry runs into its neighbour.
                // Adding 2 rounds to nearest: 31, 31, 0 and 0 sum to 62, and 64 / 4 gives 16.
                uint32_t mask = (1u << f[c].bits) - 1, sum = 0;
                for (uint16_t q : p) sum += (q >> f[c].shift) & mask;
                v |= ((sum + 2) / 4) << f[c].shift;
            }
            if (oneBitAlpha) {
                // One bit of alpha cannot be averaged, so the result is opaque when at least two
                // of the four texels are.
                int set = 0;
                for (uint16_t q : p) set += (q >> 15) & 1;
                if (set >= 2) v |= 0x8000;
            }
            wr16(out + (size_t(y) * size_t(h) + size_t(x)) * 2, uint16_t(v));
        }
    return true;
}

// Entries of an 8-bit shape's palette that would be pure black are lifted,
// on the drawn copy only: the caller restores the saved bytes afterwards.
struct PaletteLift {
    // Addresses inside the shape's palette with the bytes that stood there. Restore() writes
    // through them, so it has to run before that memory is freed.
    std::vector<std::pair<uint8_t*, uint8_t>> saved;
    void Restore() {
        for (auto& s : saved) *s.first = s.second;
        saved.clear();
    }
};

void preparePalette(SHAPE* shape, PaletteLift* lift) {
    SHAPE* clut = SHAPE_clut(shape);
    if (!clut) return;
    int code = clut->type & 0x7F, bytes = 0;
    if (code == 0x21 || code == SHAPE_CLUT8888)
        bytes = 4;
    else if (code == SHAPE_CLUT888)
        bytes = 3;
    if (!bytes) {
        PRINT_printf(CHANNEL_GRAPHICS, "art has clut other than 1888 and 8888!!! \n");
        return;
    }
    uint8_t* p = SHAPE_pixels(clut);
    int n = std::clamp<int>(clut->width, 0, 256);
    // An entry counts as black when its first three bytes are all below 8. The third is raised to
    // 8, the smallest value that survives a cut to five bits: 8 >> 3 is 1, while 7 >> 3 is 0.
    // ToTexel reads the palette after this change.
    for (int i = 0; i < n; ++i, p += bytes)
        if (p[0] < 8 && p[1] < 8 && p[2] < 8) {
            lift->saved.emplace_back(p + 2, p[2]);
            p[2] = 8;
        }
}

// One texel of a shape as the page's 16-bit texel, or -1 where nothing is
// written: 4-4-4-4 (page type 7) or 1-5-5-5 (page type 3). The blits know
// neither alpha, so these pages are filled texel by texel.
struct ToTexel {
    // Points into the shape, which has to stay alive as long as the converter is used.
    const uint8_t* pixels;
    int depth, row, shapeType;
    bool fourBits;
    uint32_t palette[256];
    bool palette24 = false;

    ToTexel(const SHAPE* s, bool type7)
        : pixels(SHAPE_pixels(s)), depth(SHAPE_bitdepth(s)), row(SHAPE_rowbytes(s)), shapeType(s->type & 0x7F),
          fourBits(type7) {
        if (depth == 8) {
            const SHAPE* clut = SHAPE_clut(s);
            // getclutptr() may return a table of its own instead of filling the buffer; copying it
            // gives At() one place to read from.
            uint32_t* p = getclutptr(s, palette);
            if (p != palette) std::memcpy(palette, p, sizeof palette);
            int code = clut ? clut->type & 0x7F : 0;
            palette24 = code == SHAPE_CLUT888 || code == SHAPE_CLUT666;
        }
    }
    int At(int x, int y) const {
        const uint8_t* p = pixels + size_t(y) * size_t(row);
        uint32_t a = 255, r = 0, g = 0, b = 0;
        switch (depth) {
        case 8: {
            // Index 255 is a hole on 1-5-5-5 pages alone; on 4-4-4-4 pages the palette entry
            // decides.
            if (!fourBits && p[x] == 255) return -1; // the key index
            uint32_t c = palette[p[x]];
            r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
            if (palette24) {
                // A palette of three-byte colours has no alpha, so a colour of zero marks the hole
                // instead.
                if (!(c & 0xFFFFFF)) return -1;
            } else {
                a = c >> 24;
            }
            break;
        }
        case 15:
        case 16: {
            uint16_t v = rd16(p + 2 * x);
            if (fourBits) {
                // Red, green and blue from bits 11-14, 6-9 and 1-4; alpha 8
                // when any of the bits 0x1F40 is set.
                return int(((v & 0x1F40) ? 8u : 15u) << 12 | ((v >> 11) & 15u) << 8 | ((v >> 6) & 15u) << 4 |
                           ((v >> 1) & 15u));
            }
            // Green loses its lowest bit, and red and green move down by one, to make room for the
            // opaque bit: pure green 0x07E0 becomes 0x83E0.
            if (shapeType == SHAPE_TYPE565) return 0x8000 | ((v >> 1) & 0x7FE0) | (v & 0x1F);
            if (shapeType == SHAPE_TYPE1555) return v;
            return 0x8000 | (v & 0x7FFF);
        }
        case 24:
            b = p[3 * x], g = p[3 * x + 1], r = p[3 * x + 2];
            // Without alpha in the source, black stands for a hole on 4-4-4-4 pages; on 1-5-5-5
            // pages it is drawn as opaque black.
            if (fourBits && !(r | g | b)) return -1;
            break;
        case 32:
            b = p[4 * x], g = p[4 * x + 1], r = p[4 * x + 2], a = p[4 * x + 3];
            break;
        default:
            return -1;
        }
        if (fourBits) {
            // Alpha below 16 would round to zero, so the texel is left as it was.
            if ((a >> 4) == 0) return -1;
            return int((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
        }
        if (a == 0) return -1;
        // Alpha from 1 to 127 is still written, with the top bit clear. For alpha 200 and the
        // colour 255, 128, 0 the texel is 0x8000 | 31 << 10 | 16 << 5 = 0xFE00.
        return int((a >= 128 ? 0x8000u : 0u) | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    }
};

} // namespace

// Doubles from 2 until n fits, so 5 gives 8 and a size of 0 gives 2. The doubling stops at
// TEXPAGE_MAXSIZE, and callers with something larger have to scale it down.
int TEXPAGE_pagesize(int n) {
    int s = 2;
    while (s < n && s < TEXPAGE_MAXSIZE) s *= 2;
    return s;
}

int TEXPAGE_shapex(uint32_t position) {
    // Twelve bits read as a signed number: 0xFFF is -1 and 0xF00 is -256, while 0x800 itself stays
    // positive.
    int v = int(position & 0xFFF);
    return v > 0x800 ? v - 0x1000 : v;
}

int TEXPAGE_shapey(uint32_t position) {
    int v = int((position >> 16) & 0xFFF);
    return v > 0x800 ? v - 0x1000 : v;
}

// ---------------------------------------------------------------------------
// Pages

CTexPage::CTexPage(const char* name, int size, int offset, uint32_t f, float scale)
    : m_offset(offset), m_size(size), m_currentSize(size), m_scale(scale) {
    if (f & TEXG_PAGEBIT4) m_flags |= 0x10;
    if (f & TEXG_PAGEBIT6) m_flags |= 0x40;
    if (f & TEXG_PROPERTY) m_flags |= 0x80;
    std::strncpy(m_name, name ? name : "", 15);
    // Coordinates are divided by the full size, which a later Reduce() leaves alone, so they stay
    // right for a halved page.
    m_rsize = m_rsize2 = size > 0 ? 1.0f / float(size) : 0.0f;
    m_type = pageType(f);
    int entryBytes = 0;
    m_paletteKind = paletteKind(f, &entryBytes);
    // Room for 16 bytes in front and four bytes per entry: 80 bytes for a 4-bit page, 1040 for an
    // 8-bit one. SetPalette() fills the part after the first 16.
    if ((f & TEXG_KEEPCLUT) && (m_type == TEXTURE_INDEX_4 || m_type == TEXTURE_INDEX_8))
        m_paletteCopy.assign(size_t(16 + (m_type == TEXTURE_INDEX_4 ? 16 : 256) * std::max(entryBytes, 4)), 0);
    if (size <= 0) return;
    DTEXTURE* t = DTEX_create(size, size, m_type, m_paletteKind, 0, m_name);
    if (!t) return;
    // A page needs a slot as well as a texture. When the table is full the texture is given back
    // and the page stays without one.
    m_slot = gTexPageManager.AddSlot(t);
    if (m_slot < 0) {
        DTEX_destroy(t);
        return;
    }
    m_texture = t;
    intptr_t info[6] = {};
    DTEX_getinfo(t, info);
    // The texture may come out in another format than was asked for. The drawing code picks its
    // conversion by m_type, so the real type is taken over.
    if (info[4] != m_type && info[4] != 0) {
        PRINT_printf(CHANNEL_GRAPHICS, "texture page %s got different type %d\n", m_name, int(info[4]));
        m_type = int(info[4]);
    }
}

CTexPage::~CTexPage() {
    // The window of a locked page lies over the texture's memory, so it is closed before the
    // texture is deselected, taken from its slot and destroyed.
    Close();
    if (m_texture) {
        if (DTEX_current() == m_texture) DTEX_select(nullptr);
        gTexPageManager.FreeSlot(m_slot);
        DTEX_destroy(m_texture);
    }
}

// Selects the texture without going through BindPage(), so the manager is told that its own record
// of the bound page may be out of date.
void CTexPage::Bind() {
    DTEX_select(m_texture);
    gTexPageManager.MarkStale();
}

WINDOW* CTexPage::Lock() {
    // A second Lock() hands back the open window; the window saved by the first one is not
    // overwritten.
    if (m_window) return m_window;
    if (!m_texture || !m_texture->copy) return nullptr;
    auto* save = new WINDOWSAVE;
    WINDOW_save(save);
    m_savedWindow = save;
    SHAPE* target = m_texture->copy;
    if (m_currentSize != m_size) {
        // A reduced page is drawn at full size and halved back on Unlock.
        const int bytes = 2 * m_size * m_size;
        m_full = static_cast<SHAPE*>(MEM_alloc("TEXPAGEFULL", 16 + bytes, 0));
        if (!m_full) return nullptr;
        // The 16-byte header brings the type along; the size is then corrected, because the copy
        // describes the reduced image.
        std::memcpy(m_full, m_texture->copy, 16);
        m_full->width = m_full->height = int16_t(m_size);
        const uint8_t* small = m_texture->pixels;
        uint8_t* big = SHAPE_pixels(m_full);
        const int s = m_currentSize;
        // Nearest texel enlargement: with a full size of 256 and a current size of 128, column 5
        // reads column 2.
        for (int y = 0; y < m_size; ++y)
            for (int x = 0; x < m_size; ++x)
                std::memcpy(big + (size_t(y) * size_t(m_size) + size_t(x)) * 2,
                            small + (size_t(y * s / m_size) * size_t(s) + size_t(x * s / m_size)) * 2, 2);
        target = m_full;
    }
    m_window = WINDOW_fromshape(target, 0);
    if (m_window) WINDOW_set(m_window);
    m_originX = m_originY = 0;
    return m_window;
}

// Ends drawing and keeps the result. Close() alone would drop the full-size buffer of a reduced
// page without halving it back into the texture.
void CTexPage::Unlock() {
    if (!m_window) return;
    if (m_full) {
        halfSize(m_full->type, SHAPE_pixels(m_full), m_size, m_texture->pixels);
        MEM_free(m_full);
        m_full = nullptr;
    }
    DTEX_touch(m_texture);
    Close();
}

void CTexPage::Close() {
    // The window goes before the buffer it may lie over, and the caller's window is put back last.
    if (m_window) {
        WINDOW_destroy(m_window);
        m_window = nullptr;
    }
    if (m_full) {
        MEM_free(m_full);
        m_full = nullptr;
    }
    if (m_savedWindow) {
        auto* save = static_cast<WINDOWSAVE*>(m_savedWindow);
        WINDOW_restore(save);
        delete save;
        m_savedWindow = nullptr;
    }
}

void CTexPage::SetClip(int x, int y, int width, int height) {
    if (!GetSurface()) return;
    // WINDOW_setclip() takes edges, so the width and height become a right and a bottom. The
    // corner is also kept as the origin that the shape drawing methods add to their x and y.
    WINDOW_setclip(x, y, x + width, y + height);
    m_originX = x, m_originY = y;
}

void CTexPage::FillRect(int x, int y, int width, int height, uint32_t texel) {
    WINDOW* w = GetSurface();
    if (!w) return;
    // x and y are page coordinates here: the SetClip() origin is not added. The rectangle is cut
    // to the page's window and then to the current clip, so one that lies outside writes nothing.
    int x0 = std::max(x, w->minx), y0 = std::max(y, w->miny);
    int x1 = std::min(x + width, w->maxx), y1 = std::min(y + height, w->maxy);
    x0 = std::max(x0, WINDOW_current.minx), y0 = std::max(y0, WINDOW_current.miny);
    x1 = std::min(x1, WINDOW_current.maxx), y1 = std::min(y1, WINDOW_current.maxy);
    const int bits = w->bits;
    for (int yy = y0; yy < y1; ++yy) {
        uint8_t* row = w->pixels + ptrdiff_t(yy) * w->stride;
        for (int xx = x0; xx < x1; ++xx) {
            if (bits == 16)
                wr16(row + 2 * xx, uint16_t(texel));
            else if (bits == 8)
                row[xx] = uint8_t(texel);
            else if (bits == 4)
                row[xx / 2] = uint8_t(texel);
        }
    }
}

// Fills the current clip area, not the whole page; the builders call it right after Lock(), before
// they set a clip.
void CTexPage::SetColour(uint32_t texel) {
    if (!GetSurface()) return;
    FillRect(WINDOW_current.minx, WINDOW_current.miny, WINDOW_current.maxx - WINDOW_current.minx,
             WINDOW_current.maxy - WINDOW_current.miny, texel);
}

int CTexPage::DrawShapeScaled(SHAPE* shape, int x, int y, int width, int height) {
    WINDOW* w = GetSurface();
    if (!w || !shape || width <= 0 || height <= 0) return 0;
    x += m_originX, y += m_originY;
    // Page and window must agree on the format, since ToTexel produces just these two; anything
    // else goes to the library's blits below.
    const bool type7 = m_type == TEXTURE_ARGB_4444 && (w->type & 0x7F) == SHAPE_TYPE4444;
    const bool type3 = m_type == TEXTURE_ARGB_1555 && (w->type & 0x7F) == SHAPE_TYPE1555;
    if (type7 || type3) {
        ToTexel conv(shape, type7);
        const WINDOW& c = WINDOW_current;
        for (int row = 0; row < height; ++row) {
            int yy = y + row;
            if (yy < c.miny || yy >= c.maxy) continue;
            int sy = row * shape->height / height;
            for (int col = 0; col < width; ++col) {
                int xx = x + col;
                if (xx < c.minx || xx >= c.maxx) continue;
                int v = conv.At(col * shape->width / width, sy);
                // A negative result is a hole and leaves the background in place, which
                // PostProcess() replaces afterwards.
                if (v >= 0) wr16(w->pixels + ptrdiff_t(yy) * w->stride + 2 * xx, uint16_t(v));
            }
        }
        return 1;
    }
    if (width != shape->width || height != shape->height) return SHAPE_drawfiltered(shape, x, y, width, height);
    return SHAPE_bitdepth(shape) == 8 ? SHAPE_drawkeyed(shape, x, y) : SHAPE_draw(shape, x, y);
}

int CTexPage::DrawShape(SHAPE* shape, int x, int y) {
    if (!shape) return 0;
    // The origin is not added on this path because DrawShapeScaled() adds it itself; doing both
    // would shift the shape twice.
    if (m_type == TEXTURE_ARGB_4444 || m_type == TEXTURE_ARGB_1555) return DrawShapeScaled(shape, x, y, shape->width, shape->height);
    if (!GetSurface()) return 0;
    return SHAPE_draw(shape, x + m_originX, y + m_originY);
}

int CTexPage::DrawShapeTransparent(SHAPE* shape, int x, int y) {
    if (!shape) return 0;
    if (m_type == TEXTURE_ARGB_4444 || m_type == TEXTURE_ARGB_1555) return DrawShapeScaled(shape, x, y, shape->width, shape->height);
    if (!GetSurface()) return 0;
    return SHAPE_drawkeyed(shape, x + m_originX, y + m_originY);
}

void CTexPage::SetPalette(const uint32_t* palette) {
    if (!m_texture || !palette) return;
    // The caller's array must hold 16 entries for a 4-bit page and 256 for any other type.
    const int n = m_type == TEXTURE_INDEX_4 ? 16 : 256;
    if (m_texture->palette) {
        std::memcpy(m_texture->palette, palette, size_t(n) * 4);
        DTEX_touch(m_texture);
    }
    if (!m_paletteCopy.empty())
        std::memcpy(m_paletteCopy.data() + 16, palette, std::min(m_paletteCopy.size() - 16, size_t(n) * 4));
}

void CTexPage::SetPixels(const void* pixels, const uint32_t* palette) {
    if (!m_texture) return;
    if (m_currentSize != m_size && pixels) {
        // A full-size image for a reduced page: halved on the way in.
        if (!halfSize(m_texture->copy->type, static_cast<const uint8_t*>(pixels), m_size, m_texture->pixels))
            return;
        DTEX_touch(m_texture);
    } else {
        DTEX_setdata(m_texture, pixels, palette);
    }
    if (palette) SetPalette(palette);
}

float CTexPage::ShapeU(const SHAPE* shape, float offset) const {
    int x = TEXPAGE_shapex(shape->position);
    if (x < m_offset || x >= m_offset + TEXPAGE_MAXSIZE) return 0.0f;
    // Adding 0.5 aims at the centre of the texel: on a page of 128 with scale 1 and offsets 0, a
    // shape at x = 10 gives 10.5 / 128, about 0.082.
    return (float(x % 256) + offset + 0.5f - float(m_offset % 256)) * m_scale * m_rsize;
}

float CTexPage::ShapeV(const SHAPE* shape, float offset) const {
    // x is needed here as well, to tell whether the shape lies on this page at all; pages follow
    // one another along x, so y has no page offset to subtract.
    int x = TEXPAGE_shapex(shape->position);
    if (x < m_offset || x >= m_offset + TEXPAGE_MAXSIZE) return 0.0f;
    return (float(TEXPAGE_shapey(shape->position) % 256) + offset + 0.5f) * m_scale * m_rsize2;
}

bool CTexPage::Reduce(int limit) {
    // Refused while the page is locked, because the open window lies over the texture that would
    // be destroyed.
    if (!m_texture || m_currentSize <= limit || limit < 2 || m_window) return false;
    // One halving at a time: 256 goes to a limit of 128, but not straight to 64.
    if (m_currentSize / 2 != limit) return false;
    DTEXTURE* t = DTEX_create(limit, limit, m_texture->format, m_texture->palettetype, 0, m_name);
    if (!t) return false;
    // The old texture is kept until the smaller one is filled, so a failure up to here leaves the
    // page unchanged.
    if (!t->copy || t->copy->type != m_texture->copy->type ||
        !halfSize(m_texture->copy->type, m_texture->pixels, m_currentSize, t->pixels)) {
        DTEX_destroy(t);
        return false;
    }
    DTEX_touch(t);
    if (DTEX_current() == m_texture) DTEX_select(nullptr);
    // Emptying the old slot first makes sure AddSlot() finds one even when the table is full.
    gTexPageManager.FreeSlot(m_slot);
    DTEX_destroy(m_texture);
    m_texture = t;
    m_slot = gTexPageManager.AddSlot(t);
    m_currentSize = limit;
    return true;
}

// ---------------------------------------------------------------------------
// Shape entries

int TexShapeEntry::Width() const {
    // Bytes 4 and 5 of the copied shape header. MakeEntries() stores the size as drawn there,
    // which for a scaled shape is smaller than in the file.
    int16_t v;
    std::memcpy(&v, header + 4, 2);
    return v;
}
int TexShapeEntry::Height() const {
    int16_t v;
    std::memcpy(&v, header + 6, 2);
    return v;
}

// ---------------------------------------------------------------------------
// Groups

CTexGroup::CTexGroup(const char* name, uint32_t flags) : m_flags(flags) {
    std::strncpy(m_name, name ? name : "", 15);
}

CTexGroup::~CTexGroup() {
    // Merged groups and override pages are not deleted here; of the files, just the images loaded
    // by the group itself are freed.
    for (PageSlot& p : m_pages) delete p.page;
    for (File& f : m_files)
        if (f.owned) MEM_free(f.image);
}

namespace {
// Pages a file needs by its shapes' positions.
int pagesNeeded(const SHAPEFILE* file) {
    // Starting at -1 makes a file without a usable position need 0 pages. A shape at x = 600 lies
    // on page 2, so its file needs three.
    int highest = -1;
    for (int i = 0; i < SHAPE_count(file); ++i) {
        const SHAPE* s = SHAPE_get(file, i);
        if (!s) continue;
        int x = TEXPAGE_shapex(s->position), y = TEXPAGE_shapey(s->position);
        if (y >= 0 && y < 256 && x >= 0) highest = std::max(highest, x / 256);
    }
    return highest + 1;
}
} // namespace

int CTexGroup::AddShapes(SHAPEFILE* file) {
    if (!file) return int(m_files.size());
    // The file's pages start after those already claimed: if the first file needs two, the second
    // begins at page 2. The caller keeps the image and must leave it in place until the pages are
    // built.
    m_files.push_back(File{file, false, m_ownPages});
    m_ownPages += pagesNeeded(file);
    return int(m_files.size());
}

void CTexGroup::DropFiles() {
    // Entries hold copies of the shape headers, so they stay usable once the borrowed images are
    // forgotten.
    std::erase_if(m_files, [](const File& f) { return !f.owned; });
}

int CTexGroup::LoadShapes(const char* name, int heap, int pageBase) {
    SHAPEFILE* file = SHAPE_tryload(name, heap);
    if (!file) return 0;
    // A base of 0 means "after the pages so far". Another base is taken as given, so files can
    // share pages, and the page count grows just as far as this file reaches.
    if (pageBase == 0 && m_ownPages != 0) pageBase = m_ownPages;
    m_files.push_back(File{file, true, pageBase});
    m_ownPages = std::max(m_ownPages, pageBase + pagesNeeded(file));
    return int(m_files.size());
}

void CTexGroup::BuildPages() {
    if (!(m_flags & TEXG_BUILD) || m_built) return;
    bool onePerShape = true;
    for (const File& f : m_files)
        for (int i = 0; i < SHAPE_count(f.image); ++i)
            if (const SHAPE* s = SHAPE_get(f.image, i); s && (s->position & 0x0FFF0FFF))
                onePerShape = false;
    // Pages added by hand (glyph pages) stay first; the files' pages follow.
    m_base = int(m_pages.size());
    if (m_files.empty())
        ;
    else if (onePerShape)
        BuildOnePerShape();
    else
        BuildPositioned();
    m_ownPages = int(m_pages.size());
    m_built = true;
    if (!(m_flags & TEXG_NOREDUCE)) ReducePages(gTexPageManager.PageSizeLimit());
}

void CTexGroup::ReducePages(int limit) {
    for (PageSlot& p : m_pages)
        if (p.page && p.page->CurrentSize() > limit) p.page->Reduce(limit);
}

void CTexGroup::DrawOnPage(CTexPage& page, SHAPE* shape, int x, int y, int width, int height, bool scaled) {
    // Unpacking may return a new block, which is recognised below by its address and freed.
    SHAPE* s = SHAPE_unpack(shape);
    if (!s) return;
    PaletteLift lift;
    int depth = SHAPE_bitdepth(s);
    if (depth == 8) preparePalette(s, &lift);
    if (scaled)
        page.DrawShapeScaled(s, x, y, width, height);
    else if (depth == 8)
        page.DrawShapeTransparent(s, x, y);
    else
        page.DrawShape(s, x, y);
    // The palette bytes go back before the block is freed, since the saved addresses can point
    // into it.
    lift.Restore();
    if (s != shape) MEM_free(s);
}

void CTexGroup::PostProcess(CTexPage& page) {
    WINDOW* w = page.GetSurface();
    if (!w || w->bits != 16) return;
    // Runs while the page is still locked. The comparison is by value, so TEXPAGE_CLEAR is
    // reserved on these pages; 0x0888 is a mid grey with alpha 0.
    uint16_t with;
    if (page.Type() == TEXTURE_ARGB_1555)
        with = m_fill;
    else if (page.Type() == TEXTURE_ARGB_4444)
        with = 0x0888;
    else
        return;
    for (int y = 0; y < w->height; ++y) {
        uint8_t* row = w->pixels + ptrdiff_t(y) * w->stride;
        for (int x = 0; x < w->width; ++x)
            if (rd16(row + 2 * x) == TEXPAGE_CLEAR) wr16(row + 2 * x, with);
    }
}

void CTexGroup::PagePalette(CTexPage& page, SHAPE* first) {
    // A palette set for the group wins over that of the first shape drawn on the page.
    if (m_palette) {
        page.SetPalette(m_palette);
    } else if (first && (page.Type() == TEXTURE_INDEX_4 || page.Type() == TEXTURE_INDEX_8)) {
        uint32_t buf[256];
        page.SetPalette(getclutptr(first, buf));
    }
}

void CTexGroup::BuildOnePerShape() {
    std::vector<std::pair<int, int>> sizes;
    for (const File& f : m_files)
        for (int i = 0; i < SHAPE_count(f.image); ++i) {
            SHAPE* s = SHAPE_get(f.image, i);
            int w = s ? s->width : 0, h = s ? s->height : 0;
            int side = std::max(w, h);
            bool scaled = side > TEXPAGE_MAXSIZE;
            if (scaled) {
                w = std::max(1, w * TEXPAGE_MAXSIZE / side);
                h = std::max(1, h * TEXPAGE_MAXSIZE / side);
            }
            // Each shape adds one size and one page, even if it is missing or its page fails,
            // because MakeEntries() uses the shape's running number as index for both.
            sizes.emplace_back(w, h);
            int size = TEXPAGE_pagesize(std::max(w, h));
            auto* page = new CTexPage(m_name, size, 0, m_flags);
            m_pages.push_back(PageSlot{page, nullptr});
            if (!page->Valid() || !page->Lock()) continue;
            if (page->Type() != TEXTURE_INDEX_8) page->SetColour(TEXPAGE_CLEAR);
            page->SetClip(0, 0, size, size);
            if (s && drawnDepth(SHAPE_bitdepth(s))) DrawOnPage(*page, s, 0, 0, w, h, scaled);
            PostProcess(*page);
            page->Unlock();
            PagePalette(*page, s);
        }
    MakeEntries(true, sizes);
}

void CTexGroup::BuildPositioned() {
    struct OnPage {
        SHAPE* shape;
        int x, y; // x in the group's coordinates
        size_t ordinal;
    };
    std::vector<OnPage> shapes;
    size_t ordinal = 0, total = 0;
    for (const File& f : m_files) total += size_t(std::max(0, SHAPE_count(f.image)));
    // Indexed by running number and sized in advance, so a missing shape keeps 0, 0 and does not
    // shift the others.
    std::vector<std::pair<int, int>> sizes(total);
    int last = -1;
    for (const File& f : m_files)
        for (int i = 0; i < SHAPE_count(f.image); ++i, ++ordinal) {
            SHAPE* s = SHAPE_get(f.image, i);
            if (!s) continue;
            sizes[ordinal] = {int(s->width), int(s->height)};
            int x = TEXPAGE_shapex(s->position) + f.pageBase * 256, y = TEXPAGE_shapey(s->position);
            if (y < 0 || y >= 256 || x < 0 || !drawnDepth(SHAPE_bitdepth(s))) continue;
            shapes.push_back(OnPage{s, x, y, ordinal});
            last = std::max(last, x / 256);
        }
    // Pages without a shape are made too, with the smallest size: the page number is x / 256 and
    // would go wrong if one were left out.
    for (int origin = 0; origin / 256 <= last; origin += 256) {
        int extent = 1;
        // The page is made large enough for the shapes that start on it. A shape at x = 300 that
        // is 40 wide reaches 300 + 40 - 256 = 84, which calls for a page of 128.
        for (const OnPage& o : shapes)
            if (o.x / 256 == origin / 256)
                extent = std::max({extent, o.x + int(o.shape->width) - origin, o.y + int(o.shape->height)});
        const int size = TEXPAGE_pagesize(extent);
        auto* page = new CTexPage(m_name, size, origin, m_flags);
        m_pages.push_back(PageSlot{page, nullptr});
        if (!page->Valid() || !page->Lock()) continue;
        if (page->Type() != TEXTURE_INDEX_8) page->SetColour(TEXPAGE_CLEAR);
        page->SetClip(0, 0, size, size);
        SHAPE* first = nullptr;
        for (const OnPage& o : shapes) {
            if (o.x < origin || o.x >= origin + size || o.y >= size) continue;
            const int col = o.x - origin;
            int w = o.shape->width, h = o.shape->height;
            // A shape crossing the page's right or bottom edge is scaled to
            // fit: nothing is placed outside the page.
            float factor = 1.0f;
            // One factor serves both directions and keeps the proportions. On a page of 256, a
            // shape of 100 x 80 at column 200 has 56 columns left, so the factor is 0.56 and it is
            // drawn 56 x 44.
            if (col + w > size) factor = float(size - col) / float(w);
            if (o.y + h * factor > float(size)) factor = std::min(factor, float(size - o.y) / float(h));
            bool scaled = factor < 1.0f;
            if (scaled) {
                w = std::max(1, int(float(w) * factor));
                h = std::max(1, int(float(h) * factor));
                // The entry's edges are worked out from this size, so they enclose the picture as
                // it was drawn.
                sizes[o.ordinal] = {w, h};
            }
            DrawOnPage(*page, o.shape, col, o.y, w, h, scaled);
            if (!first) first = o.shape;
        }
        PostProcess(*page);
        page->Unlock();
        PagePalette(*page, first);
    }
    MakeEntries(false, sizes);
}

void CTexGroup::MakeEntries(bool onePerShape, const std::vector<std::pair<int, int>>& sizes) {
    m_entries.clear();
    // Counts shapes in the same order as the builders, which filled sizes by that number.
    size_t ordinal = 0;
    for (const File& f : m_files)
        for (int i = 0; i < SHAPE_count(f.image); ++i, ++ordinal) {
            SHAPE* s = SHAPE_get(f.image, i);
            TexShapeEntry e{};
            e.group = this;
            SHAPE_entryname(f.image, i, e.name);
            // A missing shape keeps its place with an empty entry, so GetShape(n) still matches
            // the order in the files.
            if (!s) {
                m_entries.push_back(e);
                continue;
            }
            SHAPE h = *s;
            h.next[0] = h.next[1] = h.next[2] = 0;
            h.width = int16_t(sizes[ordinal].first);
            h.height = int16_t(sizes[ordinal].second);
            int x = TEXPAGE_shapex(h.position), y = TEXPAGE_shapey(h.position);
            if (onePerShape) {
                x = 0;
                e.page = m_base + int(ordinal);
            } else {
                x += f.pageBase * 256;
                e.page = m_base + (x >= 0 ? x / 256 : 0);
            }
            h.position = (h.position & ~0xFFFu) | (uint32_t(x) & 0xFFF);
            std::memcpy(e.header, &h, 16);
            const CTexPage* page = GetPage(e.page);
            if (page && y >= 0 && y < 256 && x >= 0) {
                // The edges are texel centres, so filtering does not reach past the shape: 16
                // texels from x = 0 on a page of 64 with scale 1 run from 0.5 / 64 to 15.5 / 64.
                // An entry without a valid page keeps edges of 0.
                const float k = page->Scale() / float(page->Size());
                const float off = float(page->Offset());
                e.left = (float(x) + 0.5f - off) * k;
                e.top = (float(y) + 0.5f) * k;
                e.right = (float(x + h.width - 1) + 0.5f - off) * k;
                e.bottom = (float(y + h.height - 1) + 0.5f) * k;
            }
            m_entries.push_back(e);
        }
}

CTexPage* CTexGroup::GetPage(int n) const {
    if (n < 0) return nullptr;
    if (n < int(m_pages.size())) return m_pages[size_t(n)].override ? m_pages[size_t(n)].override : m_pages[size_t(n)].page;
    // Numbers past the group's own pages run on through the merged groups in the order of merging:
    // with three own pages, number 3 is page 0 of the first merged group.
    n -= int(m_pages.size());
    for (const CTexGroup* g : m_merged) {
        if (n < g->PageCount()) return g->GetPage(n);
        n -= g->PageCount();
    }
    return nullptr;
}

const TexShapeEntry* CTexGroup::FindShape(const char* name) const {
    if (!name) return nullptr;
    // Names are compared as four bytes padded with zeros, so a longer name is cut to four. The
    // first match wins, and entries from before a merge come before the merged ones.
    char want[4] = {};
    for (int i = 0; i < 4 && name[i]; ++i) want[i] = name[i];
    for (const TexShapeEntry& e : m_entries)
        if (std::memcmp(e.name, want, 4) == 0) return &e;
    return nullptr;
}

const TexShapeEntry* CTexGroup::GetShape(int n) const {
    return n >= 0 && n < int(m_entries.size()) ? &m_entries[size_t(n)] : nullptr;
}

SHAPE* CTexGroup::LocateShape(const char* name) const {
    // The flag covers this group's own files; merged groups are asked in any case and go by their
    // own flags.
    if (m_flags & TEXG_LOCATE)
        for (const File& f : m_files)
            if (SHAPE* s = SHAPE_locate(f.image, name)) return s;
    for (const CTexGroup* g : m_merged)
        if (SHAPE* s = g->LocateShape(name)) return s;
    return nullptr;
}

void CTexGroup::Merge(CTexGroup* other) {
    if (!other || other == this) return;
    // The copied entries are shifted past the pages present now, so adding or removing own pages
    // afterwards would make their numbers wrong. The other group is kept by pointer and has to
    // stay alive.
    const int base = PageCount();
    for (TexShapeEntry e : other->m_entries) {
        e.page += base;
        m_entries.push_back(e);
    }
    m_mergedPages += other->PageCount();
    m_merged.push_back(other);
}

void CTexGroup::SetPageOverride(int n, CTexPage* page) {
    if (n >= 0 && n < int(m_pages.size())) m_pages[size_t(n)].override = page;
}

void CTexGroup::ClearPageOverride(int n) {
    SetPageOverride(n, nullptr);
}

int CTexGroup::ShapePage(const SHAPE* shape) {
    // Page within the file, from 0 to 7: x = 600 gives 2.
    return shape ? (TEXPAGE_shapex(shape->position) >> 8) & 7 : 0;
}

int CTexGroup::AddPage(const char* name, int size) {
    m_pages.push_back(PageSlot{new CTexPage(name, size, 0, m_flags), nullptr});
    m_ownPages = int(m_pages.size());
    return m_ownPages - 1;
}

void CTexGroup::RemovePage(CTexPage* page) {
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].page == page) {
            // Later pages move down by one, so page numbers noted earlier no longer fit; pointers
            // to the other pages stay valid.
            m_pages.erase(m_pages.begin() + ptrdiff_t(i));
            m_ownPages = int(m_pages.size());
            delete page;
            return;
        }
}

void CTexGroup::DrawShape(const TexShapeEntry* e, float x, float y, float sx, float sy, uint32_t colour) {
    if (!e) return;
    gTexPageManager.SelectGroup(e->group);
    gTexPageManager.BindPage(e->page);
    const float x1 = x + float(e->Width()) * sx, y1 = y + float(e->Height()) * sy;
    VORTELVERTEX v[4] = {};
    const float px[4] = {x, x1, x1, x}, py[4] = {y, y, y1, y1};
    const float pu[4] = {e->left, e->right, e->right, e->left}, pv[4] = {e->top, e->top, e->bottom, e->bottom};
    for (int i = 0; i < 4; ++i) {
        // The corners are already in screen pixels, so rhw is 1 and no perspective is applied.
        v[i].x = px[i], v[i].y = py[i], v[i].z = 0.01f, v[i].rhw = 1.0f;
        v[i].colour = colour;
        v[i].u = pu[i], v[i].v = pv[i];
    }
    RENDER_quad(&v[0], &v[1], &v[2], &v[3]);
}

// ---------------------------------------------------------------------------
// Manager

void CTexPageManager::Init(int budget) {
    // The reset forgets every texture: the slots only let go of them.
    DTEX_reset();
    m_slots.clear();
    DTEX_allocstore(budget);
    m_limit = TEXPAGE_MAXSIZE;
    m_counter = 0;
    m_currentPage = -1;
    m_currentGroup = nullptr;
    m_created = 0;
}

void CTexPageManager::Shutdown() {
    while (!m_groups.empty()) FreeGroup(m_groups.back());
    // Textures of pages made outside any group.
    for (DTEXTURE*& t : m_slots)
        if (t) DTEX_destroy(t), t = nullptr;
    m_slots.clear();
    m_currentGroup = nullptr;
    m_currentPage = -1;
    m_created = 0;
}

CTexGroup* CTexPageManager::NewGroup(const char* name, uint32_t flags) {
    auto* g = new CTexGroup(name, flags);
    m_groups.push_back(g);
    return g;
}

void CTexPageManager::FreeGroup(CTexGroup* group) {
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it == m_groups.end()) return;
    m_groups.erase(it);
    // Forgetting the deleted group keeps BindPage() from reaching into it.
    if (m_currentGroup == group) m_currentGroup = nullptr, m_currentPage = -1;
    delete group;
}

void CTexPageManager::DoneCreatingTextures() {
    for (CTexGroup* g : m_groups) g->BuildPages();
    // The build itself does not wait for the display; without one the pages exist, but no slots
    // are allocated yet.
    if (m_videoReady) DTEX_allocslots();
    m_created = 1;
    m_counter = 0;
}

void CTexPageManager::FreeAllTextures() {
    DTEX_release();
    m_currentPage = -1;
    m_created = 0;
}

void CTexPageManager::SelectGroup(CTexGroup* group) {
    // Page numbers count within a group, so the remembered number means nothing once the group
    // changes.
    if (group != m_currentGroup) m_currentPage = -1;
    m_currentGroup = group;
}

void CTexPageManager::BindPage(int n) {
    if (n >= 0 && n == m_currentPage) return;
    CTexPage* page = m_currentGroup ? m_currentGroup->GetPage(n) : nullptr;
    if (!page) {
        // An unknown page clears the selection, so that nothing is drawn with the texture bound
        // before.
        Unbind();
        return;
    }
    page->Bind();
    // Stored after Bind(), which itself marks the manager's record as stale.
    m_currentPage = n;
}

void CTexPageManager::Unbind() {
    DTEX_select(nullptr);
    m_currentPage = -1;
}

int CTexPageManager::AddSlot(DTEXTURE* texture) {
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (!m_slots[i]) {
            m_slots[i] = texture;
            return int(i);
        }
    if (m_slots.size() >= TEXPAGE_MAXSLOTS) {
        PRINT_printf(CHANNEL_GRAPHICS, "texture page slots full (%d)\n", TEXPAGE_MAXSLOTS);
        return -1;
    }
    m_slots.push_back(texture);
    return int(m_slots.size()) - 1;
}

void CTexPageManager::FreeSlot(int slot) {
    if (slot >= 0 && slot < int(m_slots.size())) m_slots[size_t(slot)] = nullptr;
}

int CTexPageManager::SlotCount() const {
    return int(std::count_if(m_slots.begin(), m_slots.end(), [](DTEXTURE* t) { return t != nullptr; }));
}
