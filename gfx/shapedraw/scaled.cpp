// Scaled copies through a column map (negative sizes mirror) and bilinear
// filtered copies blended into the window.
#include "gfx/shapedraw/shapedraw.h"

#include "gfx/draw2d/draw2d.h"
#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/spans.h"
#include "gfx/window/window.h"
#include "sys/cpu/cpu.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Both driver routes are taken when WINDOW_software() is false: scaled() hands its draws to the
// first, SHAPE_drawfiltered() to the second.
int shapedraw_driverdraw(SHAPE* shape, float x, float y, float w, float h);
int shapedraw_drivertransparent(SHAPE* shape, float x, float y, float w, float h);

namespace {

// The column map and the row offsets, grown to the draw at hand.
std::vector<int> columns;
// columns is filled by scaled() and also read by specialrow(); rowoffsets serves
// SHAPE_drawfiltered(). They only grow, so entries past the current draw are left from earlier
// ones, and two draws must not run at once.
std::vector<int64_t> rowoffsets;
uint16_t lookup16[256];

struct CLIP {
    int x0, y0, x1, y1;
};
// The clip rectangle limited to the window; false when it is empty.
bool cliprect(CLIP* c) {
    const WINDOW& w = WINDOW_current;
    c->x0 = std::max(w.minx, 0), c->y0 = std::max(w.miny, 0);
    c->x1 = std::min(w.maxx, w.width), c->y1 = std::min(w.maxy, w.height);
    return c->x1 > c->x0 && c->y1 > c->y0;
}

// Scales the centre to the drawn size. A negative size mirrors, so the distance is taken from the
// opposite edge: centre 10 of 40 gives 20 at size 80 and (40 - 10) * 80 / 40 = 60 at -80.
int centreoffset(int centre, int size, int drawn) {
    if (size <= 0) return 0;
    int64_t c = drawn >= 0 ? int64_t(centre) * drawn : int64_t(size - centre) * -int64_t(drawn);
    return int(c / size);
}

// The spans of 8-bit shapes that no drawing operation selects, for one row:
// the window row, the source row, the column map and the visible width.
void specialrow(int kind, uint8_t* d, const uint8_t* line, int cols, const uint8_t* const* blendrows,
                bool is555) {
    const uint8_t* remap = PALETTE_remaptable();
    const uint8_t* shade = PALETTE_shadetable();
    for (int i = 0; i < cols; ++i) {
        const uint8_t p = line[columns[size_t(i)]];
        switch (kind) {
        case SCALEDSPAN_KEY8:
            if (p != 255) d[i] = p;
            break;
        case SCALEDSPAN_KEYREMAP8:
            if (p != 255) d[i] = remap[p];
            break;
        case SCALEDSPAN_REMAP8:
            d[i] = remap[p];
            break;
        case SCALEDSPAN_SHADE8:
        case SCALEDSPAN_SHADEREMAP8:
            if (p == 254)
                d[i] = shade[d[i]];
            else if (p != 255)
                d[i] = kind == SCALEDSPAN_SHADE8 ? p : remap[p];
            break;
        case SCALEDSPAN_BLEND8:
            if (blendrows[p]) d[i] = blendrows[p][d[i]];
            break;
        case SCALEDSPAN_KEY16:
            if (p != 255) spans::st16(d + 2 * i, lookup16[p]);
            break;
        case SCALEDSPAN_DARKEN16: {
            uint32_t v = spans::ld16(d + 2 * i);
            // The shift halves red, green and blue together and the mask drops the bits that fell
            // into the field below: 0xFFFF in 565 becomes 0x7BEF, fields 15, 31 and 15.
            if (p == 254)
                spans::st16(d + 2 * i, (v >> 1) & (is555 ? 0x3DEF : 0x7BEF));
            else if (p == 253)
                spans::st16(d + 2 * i, v - ((v >> 2) & (is555 ? 0x1CE7 : 0x39E7)));
            else if (p != 255)
                spans::st16(d + 2 * i, lookup16[p]);
            break;
        }
        default:
            break;
        }
    }
}

// Nearest-pixel copy. x and y are the top left corner of the drawn area whatever the signs of w
// and h, which only turn the direction in which the shape is read. In a software window the column
// map is built once and used for each row.
int scaled(SHAPE* shape, int x, int y, int w, int h, int kind = SCALEDSPAN_PLAIN,
           const uint8_t* const* blendrows = nullptr) {
    if (!shape || w == 0 || h == 0 || shape->width <= 0 || shape->height <= 0) return 0;
    if (!WINDOW_software()) return shapedraw_driverdraw(shape, float(x), float(y), float(w), float(h));
    const WINDOW& win = WINDOW_current;
    int bytes = spans::pixelbytes(win.bpp);
    if (!win.pixels || !bytes || spans::depthindex(win.bpp) < 0) return 0;
    if (kind != SCALEDSPAN_PLAIN) {
        // 8-bit shapes only, into 8-bit windows or (the last two) 15- and
        // 16-bit ones other than 4444.
        const bool into16 = kind == SCALEDSPAN_KEY16 || kind == SCALEDSPAN_DARKEN16;
        const bool fits =
            into16 ? (win.bpp == 15 || win.bpp == 16) && win.type != SHAPE_TYPE4444 : win.bpp == 8;
        if (kind < SCALEDSPAN_PLAIN || kind > SCALEDSPAN_DARKEN16 || !fits || SHAPE_bitdepth(shape) != 8)
            return 0;
        if (kind == SCALEDSPAN_BLEND8 && !blendrows) return 0;
    }
    CLIP c;
    if (!cliprect(&c)) return 0;
    // 64-bit sizes keep abs and the sums with x and y from overflowing. Rejecting here also spares
    // the unpacking and makes cols and rows positive later.
    int64_t aw = std::abs(int64_t(w)), ah = std::abs(int64_t(h));
    if (x >= c.x1 || y >= c.y1 || x + aw <= c.x0 || y + ah <= c.y0) return 0;

    SHAPE* s = SHAPE_unpack(shape);
    if (!s) return 0;
    SHAPE* copy = nullptr;
    bool palette = false;
    int sdepth = SHAPE_bitdepth(s);
    if ((s->type & 0x7F) != win.type) {
        if (sdepth == 8 && (win.bpp == 15 || win.bpp == 16)) {
            uint32_t buffer[256];
            const uint32_t* colours = getclutptr(s, buffer);
            for (int i = 0; i < 256; ++i) {
                uint32_t v;
                if (win.type == SHAPE_TYPE4444)
                    v = WINDOW_getcolour(colours[i]);
                else
                    v = COLOUR_to565(colours[i]);
                // Moves red and the top five green bits down by one, keeps blue and sets the alpha
                // bit: red 0xF800 becomes 0xFC00. A colour of 0 stays 0, alpha included.
                if (win.bpp == 15) v = v ? 0x8000 | ((v >> 1) & 0x7FE0) | (v & 0x1F) : 0;
                lookup16[i] = uint16_t(v);
            }
            palette = true;
        } else {
            copy = SHAPE_converttype(s, win.type, 0, 0);
            if (!copy) {
                if (s != shape) MEM_free(s);
                return 0;
            }
        }
    }
    const SHAPE* src = copy ? copy : s;
    int sw = src->width, sh = src->height;
    int srcbytes = palette ? 1 : bytes;
    // Steps are 16.16 fixed point, and the half step samples at pixel centres. Drawing 64 pixels
    // across 128 gives du 32768 and u0 16384, so columns 0 and 1 read pixel 0 and column 2 reads
    // pixel 1.
    int64_t du = int64_t(sw) * 65536 / w, dv = int64_t(sh) * 65536 / h;
    int64_t u0 = du / 2, v0 = dv / 2;
    // A mirrored axis starts at its far end and steps down: width 4 at w = -4 gives u0 = 262144 -
    // 32768 = 229376, which is pixel 3, then 2, 1 and 0.
    if (h < 0) v0 += int64_t(sh) * 65536;
    if (w < 0) u0 += int64_t(sw) * 65536;
    int64_t x0 = x, y0 = y;
    // Skips the source past the clipped part, so the visible pixels match those of an unclipped
    // draw. The source must move first, while the old x0 and y0 are known.
    if (y0 < c.y0) v0 += (c.y0 - y0) * dv, y0 = c.y0;
    if (x0 < c.x0) u0 += (c.x0 - x0) * du, x0 = c.x0;
    int cols = int(std::min<int64_t>(x + aw, c.x1) - x0);
    int rows = int(std::min<int64_t>(y + ah, c.y1) - y0);
    if (size_t(cols) > columns.size()) columns.resize(size_t(cols));
    for (int i = 0; i < cols; ++i)
        columns[size_t(i)] = int(std::clamp<int64_t>((u0 + i * du) >> 16, 0, sw - 1));
    int srow = SHAPE_rowbytes(src);
    const uint8_t* base = SHAPE_pixels(src);
    int64_t v = v0;
    for (int r = 0; r < rows; ++r, v += dv) {
        const uint8_t* line = base + std::clamp<int64_t>(v >> 16, 0, sh - 1) * srow;
        uint8_t* dst = win.pixels + (y0 + r) * win.stride + x0 * bytes;
        if (kind != SCALEDSPAN_PLAIN) {
            specialrow(kind, dst, line, cols, blendrows, win.bpp == 15);
        } else if (palette) {
            for (int i = 0; i < cols; ++i) spans::st16(dst + 2 * i, lookup16[line[columns[size_t(i)]]]);
        } else {
            for (int i = 0; i < cols; ++i) {
                const uint8_t* p = line + int64_t(columns[size_t(i)]) * srcbytes;
                for (int b = 0; b < bytes; ++b) dst[i * bytes + b] = p[b];
            }
        }
    }
    if (copy) MEM_free(copy);
    if (s != shape) MEM_free(s);
    // The result depends on the processor flags, so 0 here does not mean that nothing was drawn.
    return CPU_info.p6 && CPU_info.mmx ? 1 : 0;
}

// One texel mix of the four neighbours by eighths, on each byte.
uint32_t bilinear(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, int fx, int fy) {
    if (fx == 0 && fy == 0) return p0;
    // Weights are products of eighths and add up to 64: fx 2 and fy 4 give 24, 8, 24 and 8. The
    // shift by 6 therefore keeps each byte within 255 and out of the next.
    uint32_t w0 = uint32_t((8 - fx) * (8 - fy)), w1 = uint32_t(fx * (8 - fy)), w2 = uint32_t((8 - fx) * fy),
             w3 = uint32_t(fx * fy);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = ((p0 >> shift) & 0xFF) * w0 + ((p1 >> shift) & 0xFF) * w1 +
                       ((p2 >> shift) & 0xFF) * w2 + ((p3 >> shift) & 0xFF) * w3;
        out |= (sum >> 6) << shift;
    }
    return out;
}

} // namespace

int SHAPE_drawscaled(SHAPE* shape, int x, int y, int width, int height) {
    return scaled(shape, x, y, width, height);
}
int SHAPE_drawscaledpos(SHAPE* shape, int width, int height) {
    return shape ? scaled(shape, SHAPE_positionx(shape), SHAPE_positiony(shape), width, height) : 0;
}
int SHAPE_drawscaledcentred(SHAPE* shape, int x, int y, int width, int height) {
    if (!shape) return 0;
    return scaled(shape, x - centreoffset(shape->centrex, shape->width, width),
                  y - centreoffset(shape->centrey, shape->height, height), width, height);
}
int SHAPE_drawscaledspan(SHAPE* shape, int x, int y, int width, int height, int span,
                         const uint8_t* const* blendrows) {
    return scaled(shape, x, y, width, height, span, blendrows);
}
int SHAPE_drawscaledwh(SHAPE* shape, int width, int height, int x, int y) {
    return SHAPE_drawscaled(shape, x, y, width, height);
}
int SHAPE_drawscaledposwh(SHAPE* shape, int width, int height) {
    return SHAPE_drawscaledpos(shape, width, height);
}
int SHAPE_drawscaledcentredwh(SHAPE* shape, int width, int height, int x, int y) {
    return SHAPE_drawscaledcentred(shape, x, y, width, height);
}

int SHAPE_drawfiltered(SHAPE* shape, int x, int y, int width, int height) {
    if (!shape || shape->width <= 0 || shape->height <= 0 || !SHAPE_bitdepth(shape)) return 0;
    if (!WINDOW_software())
        return shapedraw_drivertransparent(shape, float(x), float(y), float(width), float(height));
    const WINDOW& win = WINDOW_current;
    if (!win.pixels || win.bits < 8) return 0;
    int64_t s = int64_t(width) * 65536 / shape->width;
    // Negative sizes mirror their axis.
    bool mx = width < 0, my = height < 0;
    // At least 2, because the steps below divide by w - 1 and h - 1.
    int64_t w = std::max<int64_t>(std::llabs(width), 2), h = std::max<int64_t>(std::llabs(height), 2);
    // Refuses widths of about a hundredth of the shape's or less: 200 pixels drawn 2 wide give
    // 655. Width 0 gives 0 and ends here too, which keeps the division by abs(s) valid.
    if (std::abs(s) <= 655) return 0;
    CLIP c;
    if (!cliprect(&c)) return 0;
    if (x >= c.x1 || y >= c.y1 || int64_t(x) + w <= c.x0 || int64_t(y) + h <= c.y0) return 0;
    SHAPE* src = SHAPE_bitdepth(shape) == 32 ? SHAPE_unpack(shape) : SHAPE_converttobits(shape, 32);
    if (!src) return 0;
    int sw = src->width, sh = src->height, srow = SHAPE_rowbytes(src);
    if (rowoffsets.size() < size_t(sh)) rowoffsets.resize(size_t(sh));
    for (int i = 0; i < sh; ++i) rowoffsets[size_t(i)] = int64_t(i) * srow;
    // r is the source step for one window pixel and m the inset of the first sample. At half size
    // r is 2.0 and m 0.5 in 16.16; when enlarging, m is 0.
    int64_t r = (int64_t(1) << 32) / std::abs(s);
    int64_t m = std::max<int64_t>(0, r / 2 - 32768);
    int64_t umax = int64_t(sw - 1) * 65536, vmax = int64_t(sh - 1) * 65536;
    // The last sample position. With 64 pixels drawn 32 wide the samples run from 0.5 to 62.5, and
    // 62 / 31 gives steps of exactly 2.
    int64_t uend = int64_t(sw) * 65536 - m - 65536, vend = int64_t(sh) * 65536 - m - 65536;
    int64_t du = (uend - m) / (w - 1), dv = (vend - m) / (h - 1);
    const uint8_t* base = SHAPE_pixels(src);
    int bytes = spans::pixelbytes(win.bpp);
    // Only the rows and columns inside the clip rectangle are walked.
    int64_t j0 = std::max<int64_t>(0, c.y0 - int64_t(y)), j1 = std::min<int64_t>(h, c.y1 - int64_t(y));
    int64_t i0 = std::max<int64_t>(0, c.x0 - int64_t(x)), i1 = std::min<int64_t>(w, c.x1 - int64_t(x));
    for (int64_t j = j0; j < j1; ++j) {
        int64_t py = int64_t(y) + j;
        if (py < c.y0 || py >= c.y1) continue;
        int64_t v = std::clamp<int64_t>(my ? vend - j * dv : m + j * dv, 0, vmax);
        int iy = int(v >> 16), iy1 = std::min(iy + 1, sh - 1);
        const uint8_t* row0 = base + rowoffsets[size_t(iy)];
        const uint8_t* row1 = base + rowoffsets[size_t(iy1)];
        for (int64_t i = i0; i < i1; ++i) {
            int64_t px = int64_t(x) + i;
            if (px < c.x0 || px >= c.x1) continue;
            int64_t u = std::clamp<int64_t>(mx ? uend - i * du : m + i * du, 0, umax);
            int ix = int(u >> 16), ix1 = std::min(ix + 1, sw - 1);
            // Bits 13 to 15 are the top three bits of the fraction, the eighths that bilinear()
            // takes: a fraction of 0.5 is 32768 and gives 4.
            uint32_t colour =
                bilinear(spans::ld32(row0 + 4 * ix), spans::ld32(row0 + 4 * ix1), spans::ld32(row1 + 4 * ix),
                         spans::ld32(row1 + 4 * ix1), int((u >> 13) & 7), int((v >> 13) & 7));
            if (win.bpp <= 16)
                spans::blendpixel(win.pixels + py * win.stride + px * bytes, colour);
            else
                WINDOW_blendplot(int(px), int(py), colour);
        }
    }
    if (src != shape) MEM_free(src);
    return 1;
}

// Both arrays hold three coordinate pairs, corner by corner. An affine map gives each window pixel
// its nearest texel, and rows are filled between the triangle's left and right edges without
// blending.
int SHAPE_drawtriangle(SHAPE* shape, const int* texture, const int* points) {
    if (!shape || !texture || !points || shape->width <= 0 || shape->height <= 0) return 0;
    if (!WINDOW_software()) return 0;
    const WINDOW& win = WINDOW_current;
    int bytes = spans::pixelbytes(win.bpp);
    CLIP c;
    if (!win.pixels || !bytes || !cliprect(&c)) return 0;
    // The affine map from window to texture, sampled at pixel centres.
    double x[3], y[3], u[3], v[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = points[2 * i], y[i] = points[2 * i + 1];
        u[i] = texture[2 * i], v[i] = texture[2 * i + 1];
    }
    // Twice the signed area, so either winding works. Values under 1 in size are refused below,
    // since plane() divides by it.
    double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    double top = std::min({y[0], y[1], y[2]}), bottom = std::max({y[0], y[1], y[2]});
    if (std::abs(det) < 1.0 || bottom - top < 1.0) return 0;
    // Finds how much t changes per pixel in x (a) and in y (b). Corners (0,0), (10,0), (0,10) with
    // t 0, 20, 0 give det 100, a = 20 * 10 / 100 = 2 and b = 0.
    auto plane = [&](const double* t, double* a, double* b) {
        *a = ((t[1] - t[0]) * (y[2] - y[0]) - (t[2] - t[0]) * (y[1] - y[0])) / det;
        *b = ((t[2] - t[0]) * (x[1] - x[0]) - (t[1] - t[0]) * (x[2] - x[0])) / det;
    };
    double ua, ub, va, vb;
    plane(u, &ua, &ub);
    plane(v, &va, &vb);
    SHAPE* s = SHAPE_unpack(shape);
    if (!s) return 0;
    SHAPE* copy = (s->type & 0x7F) != win.type ? SHAPE_converttype(s, win.type, 0, 0) : nullptr;
    const SHAPE* src = copy ? copy : s;
    // If the conversion failed, src is still s in another type, whose pixels cannot be copied byte
    // for byte; this test skips the drawing then.
    if ((src->type & 0x7F) == win.type) {
        int sw = src->width, sh = src->height, srow = SHAPE_rowbytes(src);
        // A row counts when its centre lies between top and bottom: 2 and 5 give rows 2, 3 and 4,
        // and a triangle that begins at 5 takes over from there.
        int y0 = std::max<int>(c.y0, int(std::ceil(top - 0.5))),
            y1 = std::min<int>(c.y1, int(std::ceil(bottom - 0.5)));
        for (int py = y0; py < y1; ++py) {
            double yc = py + 0.5, left = 1e300, right = -1e300;
            for (int e = 0; e < 3; ++e) {
                int f = (e + 1) % 3;
                double ya = y[e], yb = y[f];
                // Skipping horizontal edges avoids a division by zero. Each other edge covers its
                // smaller y but not its larger one, so edges that meet end to end do not overlap.
                if (ya == yb || yc < std::min(ya, yb) || yc >= std::max(ya, yb)) continue;
                double xe = x[e] + (yc - ya) * (x[f] - x[e]) / (yb - ya);
                left = std::min(left, xe), right = std::max(right, xe);
            }
            if (right < left) continue;
            int px0 = std::max<int>(c.x0, int(std::ceil(left - 0.5)));
            int px1 = std::min<int>(c.x1, int(std::ceil(right - 0.5)));
            uint8_t* dst = win.pixels + int64_t(py) * win.stride;
            for (int px = px0; px < px1; ++px) {
                double xc = px + 0.5;
                int tu = std::clamp(int(std::floor(u[0] + ua * (xc - x[0]) + ub * (yc - y[0]))), 0, sw - 1);
                int tv = std::clamp(int(std::floor(v[0] + va * (xc - x[0]) + vb * (yc - y[0]))), 0, sh - 1);
                const uint8_t* p = SHAPE_pixels(src) + int64_t(tv) * srow + int64_t(tu) * bytes;
                for (int b = 0; b < bytes; ++b) dst[int64_t(px) * bytes + b] = p[b];
            }
        }
    }
    if (copy) MEM_free(copy);
    if (s != shape) MEM_free(s);
    return 1;
}
