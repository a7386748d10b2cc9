// The panels' drawing: fills, shaded and bevelled boxes, shapes from texture
// pages, stretched images, text through the texture fonts and the iris wipes.
#include "engine/rendercaps/rendercaps.h"
#include "engine/texfonts/texfonts.h"
#include "engine/texpage/texpage.h"
#include "frontend/grover/grover.h"
#include "frontend/grover/state.h"
#include "gfx/clip/clip.h"
#include "gfx/font/font.h"
#include "gfx/render/render.h"
#include "gfx/vortel/vortel.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

GroverFont* g_font = nullptr;
uint32_t g_colour = 0xFFFFFFFF;
// The filter setting the panels asked for. GROVER_Print turns the device filter on for text
// without touching this flag, so it can put the setting back afterwards.
bool g_filtering = true;
CTexGroup* g_group = nullptr;
// While set, this page answers for whatever page number is asked. Page and group exclude each
// other: selecting one clears the other.
CTexPage* g_page = nullptr; // selected directly
// The bound page: unknown (the next bind binds), released, or a page.
enum { BOUND_UNKNOWN, BOUND_RELEASED, BOUND_PAGE } g_boundState = BOUND_UNKNOWN;
// Meaningful only while g_boundState is BOUND_PAGE; the other two states keep it null.
CTexPage* g_bound = nullptr;

// The font driver's own calls, which the panel path wraps.
void (*g_fontSelect)(void*) = nullptr;
// Stays null until GROVER_TextInit finds a driver with a draw call, and font_quads draws nothing
// until then.
void (*g_fontDraw)(int, FONTVERTEX*, const uint32_t*) = nullptr;

constexpr float FLAT_RHW = 1.0f / 51.0f;

// Turns panel coordinates into virtual screen ones by adding the panel's origin, at the common 2D
// depth. Callers still have to pass the result through GROVER_TransformVertex.
VORTELVERTEX vertex(float x, float y, uint32_t colour, float u = 0, float v = 0) {
    float ox, oy;
    gGrover.PanelOrigin(&ox, &oy);
    return VORTELVERTEX{x + ox, y + oy, GROVER_DEPTH, 1.0f / GROVER_DEPTH, colour, 0, u, v, 0, 0};
}

// A flat quad: transformed, then drawn at the front with nothing bound.
void flat_quad(VORTELVERTEX* q) {
    for (int k = 0; k < 4; ++k) {
        GROVER_TransformVertex(&q[k], 0);
        // Overwritten after the transform, which must see the vertex at GROVER_DEPTH; x and y keep
        // their transformed place while the depth moves to the front.
        q[k].z = 0, q[k].rhw = FLAT_RHW;
    }
    RENDER_quad(&q[0], &q[1], &q[2], &q[3]);
}

void shaded_quad(float x0, float y0, float x1, float y1, uint32_t tl, uint32_t tr, uint32_t br, uint32_t bl) {
    VORTELVERTEX q[4] = {vertex(x0, y0, tl), vertex(x1, y0, tr), vertex(x1, y1, br), vertex(x0, y1, bl)};
    flat_quad(q);
}

void bind(CTexPage* page) {
    // A null page leaves the current binding and its record as they were.
    if (!page) {
        SYS_aborthook("GROVER: invalid texture page");
        return;
    }
    // Skips the bind when the page is already current. This holds only as long as whoever binds
    // behind this record calls GROVER_ForgetPage.
    if (g_boundState == BOUND_PAGE && g_bound == page) return;
    page->Bind();
    g_bound = page, g_boundState = BOUND_PAGE;
}

CTexPage* page_numbered(int n) {
    if (g_page) return g_page;
    return g_group ? g_group->GetPage(n) : nullptr;
}

// Sets the device state alone; callers that mean a lasting change must update g_filtering as well.
void set_filter(bool on) {
    if (VORTEL.setstate) VORTEL.setstate(VS_FILTER, on ? 1 : 0);
}

// Glyph quads in a panel follow its transition.
void font_quads(int quads, FONTVERTEX* v, const uint32_t* indices) {
    if (!g_fontDraw || quads <= 0) return;
    // Text drawn outside the panel pass keeps the screen position it was given.
    if (gGrover.current < 0) {
        g_fontDraw(quads, v, indices);
        return;
    }
    // No vertex count is passed, so it is taken from the highest index: indices 0, 1, 2, 3 give 4
    // vertices. Going by vertex rather than by index also transforms a shared corner once, not
    // twice.
    int top = 0;
    for (int k = 0; k < quads * 4; ++k) top = std::max(top, int(indices[k]) + 1);
    for (int k = 0; k < top; ++k) {
        // Reads the glyph vertex through the other type, so the two layouts must agree.
        auto* p = reinterpret_cast<VORTELVERTEX*>(&v[k]);
        VORTELVERTEX w = *p;
        w.z = GROVER_DEPTH, w.rhw = 1.0f / GROVER_DEPTH;
        GROVER_TransformVertex(&w, 0);
        // Position and colour go back in place, the colour because the transition may light or
        // fade it; the texture coordinates stay as the font set them.
        v[k].x = w.x, v[k].y = w.y, v[k].z = w.z, v[k].rhw = w.rhw, v[k].colour = w.colour;
    }
    g_fontDraw(quads, v, indices);
}

} // namespace

void GROVER_TextInit() {
    g_font = nullptr;
    g_colour = 0xFFFFFFFF;
    g_filtering = true;
    g_group = nullptr, g_page = nullptr, g_bound = nullptr;
    g_boundState = BOUND_UNKNOWN;
    const FONTDRIVER& d = gTexFonts.Driver();
    // On a second call the driver may already hold font_quads. Saving that as the original would
    // make font_quads call itself without end, so the earlier saved pair is kept.
    if (d.draw && d.draw != font_quads) g_fontSelect = d.settexture, g_fontDraw = d.draw;
    if (gTexFonts.Group() && g_fontDraw) gTexFonts.SetDriverHooks(g_fontSelect, font_quads);
}

void GROVER_DrawMesh(int corners, int count, const VORTELVERTEX* v, int vertices, const uint32_t* indices) {
    // The meshes step through vertices by the layer's vertex size.
    constexpr int MAXVERTICES = 64;
    // count is the number of polygons, not of indices. A mesh over the limit is dropped whole; the
    // iris needs at most 48 vertices.
    if (vertices > MAXVERTICES || count <= 0) return;
    const int stride = RENDER_vertexsize();
    alignas(16) uint8_t packed[MAXVERTICES * VORTELVERTEX_SIZE2];
    uint8_t codes[MAXVERTICES];
    for (int k = 0; k < vertices; ++k) {
        // Copies the leading stride bytes of the vertex and packs them closely, so the stride must
        // not exceed VORTELVERTEX_SIZE2. The outcode is taken from the full vertex.
        std::memcpy(packed + k * stride, &v[k], size_t(stride));
        RENDER_outcode(&v[k], &codes[k]);
    }
    auto* base = reinterpret_cast<VORTELVERTEX*>(packed);
    if (corners == 4) {
        RENDER_quadmesh(count, base, indices, codes);
    } else {
        RENDER_trimesh(count, base, indices, codes);
    }
}

// Works at any screen width, unlike GROVER_SetFiltering, which does nothing unless the screen is
// 640 wide.
void GROVER_EnableFiltering() {
    set_filter(true);
    g_filtering = true;
}

// ---- Colours ---------------------------------------------------------------------------

uint32_t GROVER_LightenColour(uint32_t c) {
    uint32_t out = c & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t v = c >> shift & 0xFF;
        // Moves the channel about halfway to 255: 0 gives 127, 100 gives 177 and 255 stays 255.
        // The result never passes 255, so nothing carries into the next channel.
        out |= (v + 127 - v / 2) << shift;
    }
    return out;
}

uint32_t GROVER_DarkenColour(uint32_t c) {
    // One shift halves three channels together, and the mask drops the bit each byte receives from
    // the one above: 0xFF804020 becomes 0xFF402010. Alpha is kept.
    return (c & 0xFF000000u) | (c >> 1 & 0x7F7F7F);
}

uint32_t GROVER_ScaleAlpha(uint32_t c, float factor) {
    float a = float(c >> 24) * factor;
    // Clamped before the conversion, so a large factor cannot overflow the byte: alpha 128 times
    // 0.5 gives 64, times 3 gives 255.
    a = a < 0 ? 0 : a > 255 ? 255 : a;
    return uint32_t(a) << 24 | (c & 0xFFFFFF);
}

// ---- Pages -----------------------------------------------------------------------------

void GROVER_SetShapeGroup(CTexGroup* group) {
    if (group != g_group) GROVER_ForgetPage();
    g_group = group, g_page = nullptr;
}

void GROVER_SetTexturePage(CTexPage* page) {
    if (page != g_page) GROVER_ForgetPage();
    g_page = page, g_group = nullptr;
}

void GROVER_ForgetPage() {
    g_boundState = BOUND_UNKNOWN, g_bound = nullptr;
}

void GROVER_UnbindPage() {
    // A run of fills releases the page once. The unknown state does not count as released and
    // still calls Unbind.
    if (g_boundState == BOUND_RELEASED) return;
    gTexPageManager.Unbind();
    g_boundState = BOUND_RELEASED, g_bound = nullptr;
}

void GROVER_BindPage(int n) {
    bind(page_numbered(n));
}

// The shape gives just a page number, looked up in the current group or page, so the right group
// must be selected first.
void GROVER_BindShapePage(const TexShapeEntry* shape) {
    bind(shape ? page_numbered(shape->page) : nullptr);
}

// ---- Fills and boxes -----------------------------------------------------------------

void GROVER_FillRect(int x, int y, int width, int height, uint32_t colour) {
    // A fully transparent fill leaves before the unbind, so the bound page stays bound.
    if ((colour >> 24) == 0) return;
    GROVER_UnbindPage();
    shaded_quad(float(x), float(y), float(x + width), float(y + height), colour, colour, colour, colour);
}

void GROVER_DrawBox(int x, int y, int width, int height, uint32_t tl, uint32_t tr, uint32_t br, uint32_t bl,
                    uint32_t flat, int bevel) {
    GROVER_UnbindPage();
    // Without this capability the four corners take the one flat colour. It happens before the
    // bevel, whose light and dark edges are then derived from flat too.
    if (!(gRenderCaps.bits[0] & RCAPS_COLOUR)) tl = tr = br = bl = flat;
    float x0 = float(x), y0 = float(y), x1 = float(x + width), y1 = float(y + height);
    if (bevel == 1) {
        // The bevel is 2 units wide: a box at 10, 10 of 100 x 50 spans 10-110 by 10-60, and its
        // inner face 12-108 by 12-58. The four edges are trapezoids meeting on the diagonals, so
        // translucent colours do not overlap and blend twice.
        const float i0 = x0 + 2, j0 = y0 + 2, i1 = x1 - 2, j1 = y1 - 2;
        const uint32_t ltl = GROVER_LightenColour(tl), ltr = GROVER_LightenColour(tr),
                       lbl = GROVER_LightenColour(bl);
        const uint32_t dtr = GROVER_DarkenColour(tr), dbr = GROVER_DarkenColour(br), dbl = GROVER_DarkenColour(bl);
        VORTELVERTEX left[4] = {vertex(x0, y0, ltl), vertex(i0, j0, ltl), vertex(i0, j1, lbl), vertex(x0, y1, lbl)};
        VORTELVERTEX top[4] = {vertex(x0, y0, ltl), vertex(x1, y0, ltr), vertex(i1, j0, ltr), vertex(i0, j0, ltl)};
        VORTELVERTEX right[4] = {vertex(i1, j0, dtr), vertex(x1, y0, dtr), vertex(x1, y1, dbr), vertex(i1, j1, dbr)};
        VORTELVERTEX bottom[4] = {vertex(i0, j1, dbl), vertex(i1, j1, dbr), vertex(x1, y1, dbr), vertex(x0, y1, dbl)};
        flat_quad(left), flat_quad(top), flat_quad(right), flat_quad(bottom);
        x0 = i0, y0 = j0, x1 = i1, y1 = j1;
    }
    shaded_quad(x0, y0, x1, y1, tl, tr, br, bl);
}

// ---- Shapes and images ---------------------------------------------------------------

void GROVER_DrawShape(int x, int y, const TexShapeEntry* shape, int orientation) {
    // A null shape is passed on with size 0, and GROVER_DrawShapeEx reports it.
    GROVER_DrawShapeEx(x, y, shape, shape ? shape->Width() : 0, shape ? shape->Height() : 0, 0xFFFFFFFF,
                       orientation);
}

void GROVER_DrawShapeSized(int x, int y, const TexShapeEntry* shape, int width, int height, int orientation) {
    GROVER_DrawShapeEx(x, y, shape, width, height, 0xFFFFFFFF, orientation);
}

void GROVER_DrawShapeEx(int x, int y, const TexShapeEntry* shape, int width, int height, uint32_t colour,
                        int orientation) {
    if (!shape) {
        SYS_aborthook("GROVER: invalid texture page");
        return;
    }
    // Selects the shape's own group and clears a directly selected page; the choice remains after
    // the call, so later binds by number use this group.
    GROVER_SetShapeGroup(shape->group);
    GROVER_BindShapePage(shape);
    // At 640 x 480 the right and bottom edges are pulled in by a tenth: x 100 with width 32 ends
    // at 131.9.
    const float e = gGrover.width == 640 ? 0.1f : 0.0f, f = gGrover.height == 480 ? 0.1f : 0.0f;
    const float x0 = float(x), y0 = float(y), x1 = float(x + width) - e, y1 = float(y + height) - f;
    const float U0 = shape->left, V0 = shape->top, U1 = shape->right, V1 = shape->bottom;
    // Texture corners (top-left, top-right, bottom-right, bottom-left) by
    // orientation; 6 is the half turn again, later values draw as stored.
    const float uv[7][8] = {
        {U0, V0, U1, V0, U1, V1, U0, V1}, {U0, V1, U0, V0, U1, V0, U1, V1}, {U1, V1, U0, V1, U0, V0, U1, V0},
        {U1, V0, U1, V1, U0, V1, U0, V0}, {U1, V0, U0, V0, U0, V1, U1, V1}, {U0, V1, U1, V1, U1, V0, U0, V0},
        {U1, V1, U0, V1, U0, V0, U1, V0},
    };
    // Orientation 1 is a quarter turn clockwise: the screen's top-left corner shows the texture's
    // bottom-left. 2 is the half turn, 3 the quarter turn the other way, 4 mirrors left to right
    // and 5 top to bottom.
    const float* t = uv[orientation >= 0 && orientation <= 6 ? orientation : 0];
    VORTELVERTEX q[4] = {vertex(x0, y0, colour, t[0], t[1]), vertex(x1, y0, colour, t[2], t[3]),
                         vertex(x1, y1, colour, t[4], t[5]), vertex(x0, y1, colour, t[6], t[7])};
    for (VORTELVERTEX& v : q) GROVER_TransformVertex(&v, 0);
    // Changed for this quad alone; it goes back to 1 after the draw, whatever it was before.
    if (VORTEL.setstate) VORTEL.setstate(VS_TEXTURECLAMP, 0);
    RENDER_quad(&q[0], &q[1], &q[2], &q[3]);
    if (VORTEL.setstate) VORTEL.setstate(VS_TEXTURECLAMP, 1);
}

void GROVER_DrawImage(int x, int y, int width, int height, const TexShapeEntry* record, float alpha) {
    // Unlike GROVER_DrawShapeEx this selects no group, so the caller must have set the group or
    // page, even when a record is given.
    if (record) {
        GROVER_BindShapePage(record);
    } else {
        GROVER_BindPage(0);
    }
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (record) u0 = record->left, v0 = record->top, u1 = record->right, v1 = record->bottom;
    // The clamp keeps alpha within its byte, and the fraction is cut off: 0.5 gives 127.
    const uint32_t colour = uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24 | 0xFFFFFF;
    const float x0 = float(x), y0 = float(y), x1 = float(x + width), y1 = float(y + height);
    VORTELVERTEX q[4] = {vertex(x0, y0, colour, u0, v0), vertex(x1, y0, colour, u1, v0),
                         vertex(x1, y1, colour, u1, v1), vertex(x0, y1, colour, u0, v1)};
    for (VORTELVERTEX& v : q) GROVER_TransformVertex(&v, 0);
    RENDER_quad(&q[0], &q[1], &q[2], &q[3]);
}

// Rings of 16 points around the virtual screen's centre, the image taken
// from page 0 where each vertex lands on the screen.
void GROVER_DrawIris(float t, int closing) {
    GROVER_BindPage(0);
    constexpr int N = 16;
    VORTELVERTEX v[3 * N + 1];
    const float pi = 3.14159265f;
    auto ring = [&](int base, float radius, uint32_t colour) {
        for (int k = 0; k < N; ++k) {
            const float a = float(k) * pi / 8;
            v[base + k] = vertex(320 + radius * std::cos(a), 240 + radius * std::sin(a), colour);
        }
    };
    int rings;
    if (closing) {
        // Closing draws a shrinking disc, opaque to the first radius and fading out at the second:
        // at t = 0.5 these are 200 and 300. 400 is the distance from the centre to a screen
        // corner, and at t = 1 the disc is a point.
        ring(0, (1 - t) * 400, 0xFFFFFFFF);
        ring(N, (1 - t) * 600, 0x00FFFFFF);
        v[2 * N] = vertex(320, 240, 0xFFFFFFFF);
        rings = 2;
    } else {
        // Opening leaves a growing hole: at t = 0.5 nothing is drawn within 200, the image fades
        // in up to 300 and is opaque from there to 600.
        ring(0, t * 400, 0x00FFFFFF);
        ring(N, t * 600, 0xFFFFFFFF);
        ring(2 * N, 600, 0xFFFFFFFF);
        rings = 3;
    }
    const int count = closing ? 2 * N + 1 : 3 * N;
    for (int k = 0; k < count; ++k) {
        GROVER_TransformVertex(&v[k], 0);
        // Taken from the transformed position, so this must follow the transform. The image stays
        // fixed to the screen while the rings move across it.
        v[k].u = v[k].x / float(gGrover.width);
        v[k].v = v[k].y / float(gGrover.height);
    }
    uint32_t quads[2 * N * 4];
    int nq = 0;
    for (int r = 0; r + 1 < rings; ++r)
        for (int k = 0; k < N; ++k) {
            // The modulo joins the last point of a ring to its first: k = 15 pairs points 15 and
            // 0. One band of 16 quads is built when closing, two when opening.
            const uint32_t a = uint32_t(r * N + k), b = uint32_t(r * N + (k + 1) % N);
            uint32_t* q = &quads[nq++ * 4];
            q[0] = a, q[1] = a + N, q[2] = b + N, q[3] = b;
        }
    GROVER_DrawMesh(4, nq, v, count, quads);
    // The centre point, index 32, and the inner ring form a fan of 16 triangles that fills the
    // disc. When opening, the middle must stay empty.
    if (closing) {
        uint32_t tris[N * 3];
        for (int k = 0; k < N; ++k)
            tris[k * 3] = 2 * N, tris[k * 3 + 1] = uint32_t(k), tris[k * 3 + 2] = uint32_t((k + 1) % N);
        GROVER_DrawMesh(3, N, v, count, tris);
    }
}

// ---- Text ----------------------------------------------------------------------------

GroverFont* GROVER_CreateFont(void* data) {
    if (!data) return nullptr;
    const int size = MEM_blocksize(data);
    FONT* font = size > 0 ? gTexFonts.AddFont(data, size_t(size)) : nullptr;
    auto* f = font ? static_cast<GroverFont*>(MEM_alloc("GRFONT", int(sizeof(GroverFont)), 0)) : nullptr;
    // The data is owned from the moment of the call, so a failure frees it too, after the font
    // made from it. The caller must not use or free the block either way.
    if (!f) {
        if (font) gTexFonts.FreeFont(font);
        MEM_free(data);
        return nullptr;
    }
    f->handle = font;
    f->data = data;
    return f;
}

void GROVER_FreeFont(GroverFont* font) {
    if (!font) return;
    // Deselected first, so later text calls find no font and do nothing instead of using freed
    // memory.
    if (g_font == font) g_font = nullptr;
    // The handle goes before the data it was made from, as in the failure path of
    // GROVER_CreateFont.
    gTexFonts.FreeFont(font->handle);
    MEM_free(font->data);
    MEM_free(font);
}

void GROVER_SetFont(GroverFont* font) {
    g_font = font;
}

// Takes effect at the next GROVER_Print, which hands the colour to the font.
void GROVER_SetColour(uint32_t argb) {
    g_colour = argb;
}

void GROVER_SetFiltering(int on) {
    if (gGrover.width != 640) return;
    set_filter(on != 0);
    g_filtering = on != 0;
}

bool GROVER_Filtering() {
    return g_filtering;
}

int GROVER_TextWidth(const char* text) {
    if (!g_font || !text) return 0;
    float minx, miny, w, h;
    FONT_getextent(g_font->handle, text, &minx, &miny, &w, &h);
    // Measured from the print position to the right edge of the ink, so a left offset counts: minx
    // 2 and w 30 give 32. GROVER_TextHeight does the same downwards.
    return int(minx + w);
}

int GROVER_TextHeight(const char* text) {
    if (!g_font || !text) return 0;
    float minx, miny, w, h;
    FONT_getextent(g_font->handle, text, &minx, &miny, &w, &h);
    return int(miny + h);
}

void GROVER_Print(int flags, int x, int y, const char* text) {
    if (!g_font || !text) return;
    FONT* font = g_font->handle;
    const int width = GROVER_TextWidth(text);
    // Vertical alignment goes by the font's line height, not the ink, so strings with and without
    // tall letters line up.
    const int height = int(FONT_getattrf(font, FONT_ATTR_LINEHEIGHT));
    if ((flags & 3) == 1) x -= width >> 1;
    if ((flags & 3) == 2) x -= width;
    if ((flags & 0x30) == 0x10) y -= height >> 1;
    if ((flags & 0x30) == 0x20) y -= height;
    // Text is drawn filtered even when the panels have filtering off; the last line of the
    // function undoes this.
    if (!g_filtering) set_filter(true);
    FONT_setattr(font, FONT_ATTR_COLOUR, int32_t(g_colour));
    FONT_setattr(font, FONT_ATTR_SHADOW, int32_t(GROVER_SECONDCOLOUR));
    float ox, oy;
    gGrover.PanelOrigin(&ox, &oy);
    FONT_print(font, float(x) + ox, float(y) + oy, text);
    // The font driver selects its own textures without updating g_bound. Without this, binding the
    // page used before the text would be skipped and the next shape drawn with the wrong texture.
    GROVER_ForgetPage();
    if (!g_filtering) set_filter(false);
}

void GROVER_Printf(int flags, int x, int y, const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    // Longer text is cut to 1023 characters and stays terminated.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    GROVER_Print(flags, x, y, text);
}
