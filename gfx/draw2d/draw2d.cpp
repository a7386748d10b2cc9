// Plots, read-back, fills and lines in software or through the driver, and
// the driver-path quads, points and lines.
#include "gfx/draw2d/draw2d.h"

#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/drvstate.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/shapedraw/spans.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "sys/cpu/cpu.h"

#include <algorithm>
#include <cstdlib>

// Draws pixels, rectangles and lines into WINDOW_current, either straight into its memory or as
// vertices given to the driver, with WINDOW_software() making the choice in plots, fills and
// lines. On the driver route a raw pixel value is first turned into a colour, states are set, and
// a DRAW_ function clips against the float limits and calls the VORTEL table. On the memory route
// the value stays raw and the integer clip rectangle applies. DRAW_values is shared state: its
// depth, rhw and texture window go into the vertices built here, so a change affects later driver
// drawing.
DRAWVALUES DRAW_values = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
uint32_t DRAW_blendmode = 0;

namespace {

// Inside the clip rectangle, itself limited to the window.
bool inclip(int x, int y) {
    // Lower edges are inclusive and upper ones exclusive: with minx 0 and maxx 10, x 9 passes and
    // x 10 does not. The window size is tested too, since a clip rectangle reaching past it would
    // let writes leave the pixel memory.
    const WINDOW& w = WINDOW_current;
    return x >= w.minx && x < w.maxx && y >= w.miny && y < w.maxy && x >= 0 && y >= 0 && x < w.width &&
           y < w.height;
}

// Does no bounds check, so the caller must have clipped x and chosen a valid row. A depth not
// listed writes nothing.
void put(uint8_t* row, int x, int bpp, uint32_t value) {
    switch (bpp) {
    case 4: {
        // Two pixels share a byte, the even x in the low half, and the neighbour must survive.
        // Writing 3 at x 5 over 0xA7 in row[2] gives 0x37.
        uint8_t& b = row[x >> 1];
        b = (x & 1) ? uint8_t((b & 0x0F) | ((value & 15) << 4)) : uint8_t((b & 0xF0) | (value & 15));
        break;
    }
    case 8:
        row[x] = uint8_t(value);
        break;
    case 15:
    case 16:
        spans::st16(row + 2 * x, value);
        break;
    case 24:
        spans::st24(row + 3 * x, value);
        break;
    case 32:
        spans::st32(row + 4 * x, value);
        break;
    default:
        break;
    }
}

VORTELVERTEX vertex(float x, float y, uint32_t colour, float u, float v) {
    VORTELVERTEX r{};
    r.x = x, r.y = y, r.z = DRAW_values.z, r.rhw = DRAW_values.rhw;
    r.colour = colour, r.colour2 = 0;
    r.u = u, r.v = v;
    return r;
}

} // namespace

// ---- Plots and read-back --------------------------------------------------------

void WINDOW_plot(int x, int y, uint32_t value) {
    const WINDOW& w = WINDOW_current;
    if (!WINDOW_software()) {
        drvstate::Saved states;
        states.set(VS_TRANSPARENCY, 0);
        states.set(VS_TEXTURE, 0);
        // No inclip test comes first because DRAW_point ends in DRAW_quad, which clips the
        // one-pixel square itself.
        DRAW_point(float(x), float(y), WINDOW_tocolour(value));
        return;
    }
    if (!w.pixels || !inclip(x, y)) return;
    put(w.pixels + int64_t(y) * w.stride, x, w.bpp, value);
}

// A result of 0 is ambiguous: it can be a real pixel value, a point outside the clip rectangle, or
// a buffer that could not be read.
uint32_t WINDOW_getpixel(int x, int y) {
    const WINDOW& w = WINDOW_current;
    if (!inclip(x, y)) return 0;
    if (WINDOW_software()) return w.pixels ? spans::ldpixel(w.pixels + int64_t(y) * w.stride, x, w.bpp) : 0;
    if (!VORTEL.lockwindow || !VORTEL.unlockwindow) return 0;
    VORTELLOCK* l = VORTEL.lockwindow();
    if (!l) return 0;
    uint32_t value = 0;
    // The depth comes from the locked buffer's own format, not from the window, because the bytes
    // read are laid out by that format.
    int bpp = SHAPE_typedepth(SHAPE_typefromformat(int(l->format)));
    if (l->pixels && uint32_t(x) < l->width && uint32_t(y) < l->height)
        value = spans::ldpixel(static_cast<const uint8_t*>(l->pixels) + int64_t(y) * l->stride, x, bpp);
    VORTEL.unlockwindow(l);
    return value;
}

void WINDOW_blendplot(int x, int y, uint32_t colour) {
    const WINDOW& w = WINDOW_current;
    if (!inclip(x, y)) return;
    if (w.type == SHAPE_TYPE565 && w.pixels) {
        BLEND_565(w.pixels + int64_t(y) * w.stride + 2 * x, colour);
        return;
    }
    // The top byte is the coverage. At 0 the pixel is left alone, whatever the colour bytes hold;
    // at 255 it is replaced without being read.
    uint32_t h = colour >> 24;
    if (h == 0) return;
    if (h == 255) {
        WINDOW_plot(x, y, WINDOW_getcolour(colour));
        return;
    }
    uint32_t d = WINDOW_tocolour(WINDOW_getpixel(x, y));
    uint32_t e = d >> 24;
    if (e == 0) {
        WINDOW_plot(x, y, WINDOW_getcolour(colour));
        return;
    }
    // Combined coverage of both layers: 128 over 128 gives 255 - 127 * 127 / 255 = 192.
    uint32_t a = 255 - (255 - e) * (255 - h) / 255;
    uint32_t out = a << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = (colour >> shift) & 0xFF, wc = (d >> shift) & 0xFF;
        // The source is already multiplied by its alpha, so only the old pixel is scaled, by (256
        // - h) / 256 with rounding. With h 128, 128 over 255 gives 128 + 128 = 256; the limit to
        // 255 keeps that from carrying into the next channel.
        uint32_t c = s + (wc * (65536 - 256 * h) + 32768) / 65536;
        out |= std::min<uint32_t>(c, 255) << shift;
    }
    WINDOW_plot(x, y, WINDOW_getcolour(out));
}

// ---- Fills --------------------------------------------------------------------------------

void WINDOW_fillrect(int x, int y, int width, int height, uint32_t value) {
    if (width <= 0 || height <= 0) return;
    const WINDOW& w = WINDOW_current;
    if (!WINDOW_software()) {
        drvstate::Saved states;
        states.set(VS_DEPTHCMP, 7);
        states.set(VS_CULL, 0);
        states.set(VS_TEXTURE, 0);
        states.set(VS_ALPHA, 0);
        states.set(VS_TRANSPARENCY, 1);
        states.set(VS_CHROMACOLOUR, 0);
        states.set(VS_SHADE, 0);
        DRAW_quad(float(x), float(y), float(width), float(height), WINDOW_tocolour(value));
        return;
    }
    if (!w.pixels) return;
    // Clipped here first, so that the walk's header never holds more than a
    // window's width.
    int64_t x0 = std::max<int64_t>({x, w.minx, 0}), y0 = std::max<int64_t>({y, w.miny, 0});
    // Added in 64 bits, so a huge width starting at a large x cannot overflow before it is
    // limited.
    int64_t x1 = std::min<int64_t>({int64_t(x) + width, w.maxx, w.width});
    int64_t y1 = std::min<int64_t>({int64_t(y) + height, w.maxy, w.height});
    if (x1 <= x0 || y1 <= y0) return;
    uint32_t fill;
    // Narrow pixels are repeated to fill a wider pattern: 4-bit 5 becomes 0x55, 8-bit 0x12 becomes
    // 0x12121212 and 16-bit 0x1234 becomes 0x12341234.
    switch (w.bpp) {
    case 4:
        fill = (value & 15) * 17;
        break;
    case 8:
        fill = (value & 0xFF) * 0x01010101u;
        break;
    case 15:
    case 16:
        fill = (value & 0xFFFF) * 0x10001u;
        break;
    default:
        fill = value;
        break;
    }
    SHAPE header{};
    header.type = w.type;
    header.width = int16_t(x1 - x0);
    header.height = int16_t(y1 - y0);
    int v = SHAPE_copyvariant();
    movdflpixels(&header, nullptr, int(x0), int(y0), spans::fillops(v, fill));
    if (v == 3) CPU_emms();
}

void WINDOW_clear(uint32_t value) {
    const WINDOW& w = WINDOW_current;
    // Only the clip rectangle is filled, so a narrowed clip leaves the rest of the window as it
    // was. An inverted one gives a size of 0 or less and fills nothing.
    WINDOW_fillrect(w.minx, w.miny, w.maxx - w.minx, w.maxy - w.miny, value);
}

// ---- Lines ----------------------------------------------------------------------------------

void WINDOW_line(int x0, int y0, int x1, int y1, uint32_t value) {
    if (!WINDOW_software()) {
        drvstate::Saved states;
        states.set(VS_TEXTURE, 0);
        states.set(VS_CULL, 0);
        DRAW_line(float(x0), float(y0), float(x1), float(y1), WINDOW_tocolour(value));
        return;
    }
    int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    bool xmajor = ax >= ay;
    int64_t major = xmajor ? ax : ay, minor = xmajor ? ay : ax;
    // Steps whose major coordinate lies outside the clip rectangle plot
    // nothing: walk only those inside, starting where the whole walk would be
    // (ends far outside would otherwise take billions of steps).
    const WINDOW& w = WINDOW_current;
    int64_t lo = xmajor ? std::max(w.minx, 0) : std::max(w.miny, 0);
    int64_t hi = xmajor ? std::min(w.maxx, w.width) : std::min(w.maxy, w.height);
    int64_t start = xmajor ? x0 : y0;
    int step = xmajor ? sx : sy;
    // Step i plots at start + i or start - i, and first to last is the half-open range of i inside
    // lo to hi. Going left from 10 with limits 0 and 8, first is 3 (x 7) and last is 11, so the
    // final step is x 0.
    int64_t first = step > 0 ? lo - start : start - hi + 1;
    int64_t last = step > 0 ? hi - start : start - lo + 1;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, major);
    // Also catches a line whose ends are equal: major is then 0, and the division below must not
    // be reached.
    if (first >= last) return;
    // The minor steps taken before step k, and the error then.
    __int128 k = first;
    // Gives the state a walk from step 0 would have reached. With major 10, minor 4 and k 3, taken
    // is (24 + 9) / 20 = 1 and err is 32 - 10 - 20 = 2. The products can pass 64 bits for
    // far-apart ends, hence __int128.
    int64_t taken = int64_t((2 * minor * k + major - 1) / (2 * __int128(major)));
    int64_t err = int64_t(2 * minor * (k + 1) - major - 2 * __int128(major) * taken);
    int64_t x = x0, y = y0;
    if (xmajor)
        x += sx * first, y += sy * taken;
    else
        y += sy * first, x += sx * taken;
    for (int64_t i = first; i < last; ++i) {
        // Only the major axis was limited above; the plot itself drops pixels whose minor
        // coordinate is outside.
        WINDOW_plot(int(x), int(y), value);
        if (err > 0) {
            if (xmajor)
                y += sy;
            else
                x += sx;
            err -= 2 * major;
        }
        err += 2 * minor;
        if (xmajor)
            x += sx;
        else
            y += sy;
    }
}

// ---- Driver path ------------------------------------------------------------------------------

int DRAW_quad(float x, float y, float width, float height, uint32_t colour) {
    // Written as a negated comparison so that a NaN size is refused as well.
    if (!(width > 0.0f) || !(height > 0.0f) || !VORTEL.drawquad) return 0;
    float x0 = x, y0 = y, x1 = x + width, y1 = y + height;
    float u0 = DRAW_values.uleft, u1 = DRAW_values.uright, v0 = DRAW_values.vtop, v1 = DRAW_values.vbottom;
    float du = (u1 - u0) / width, dv = (v1 - v0) / height;
    // The texture coordinate must move before x0 is overwritten, as it needs the old edge. A quad
    // from x -10, 40 wide, with u from 0 to 1 and a left limit of 0, has du 0.025 and starts at u
    // 0.25.
    if (x0 < WINDOW_fminx) u0 += (WINDOW_fminx - x0) * du, x0 = WINDOW_fminx;
    if (x1 > WINDOW_fmaxx) u1 -= (x1 - WINDOW_fmaxx) * du, x1 = WINDOW_fmaxx;
    if (y0 < WINDOW_fminy) v0 += (WINDOW_fminy - y0) * dv, y0 = WINDOW_fminy;
    if (y1 > WINDOW_fmaxy) v1 -= (y1 - WINDOW_fmaxy) * dv, y1 = WINDOW_fmaxy;
    if (!(x1 > x0) || !(y1 > y0)) return 0;
    VORTELVERTEX a = vertex(x0, y0, colour, u0, v0), b = vertex(x1, y0, colour, u1, v0),
                 c = vertex(x1, y1, colour, u1, v1), d = vertex(x0, y1, colour, u0, v1);
    return int(VORTEL.drawquad(&a, &b, &c, &d));
}

// The sides start one pixel down and are two shorter, so in a frame at least 2 pixels each way no
// corner is drawn twice, which would show with a translucent colour.
int DRAW_frame(float x0, float y0, float x1, float y1, uint32_t colour) {
    float w = x1 - x0, h = y1 - y0;
    int r = DRAW_quad(x0, y0, w, 1.0f, colour);
    r = DRAW_quad(x0, y1 - 1.0f, w, 1.0f, colour);
    r = DRAW_quad(x0, y0 + 1.0f, 1.0f, h - 2.0f, colour);
    r = DRAW_quad(x1 - 1.0f, y0 + 1.0f, 1.0f, h - 2.0f, colour);
    return r;
}

int DRAW_point(float x, float y, uint32_t colour) {
    return DRAW_quad(x, y, 1.0f, 1.0f, colour);
}

int DRAW_line(float x0, float y0, float x1, float y1, uint32_t colour) {
    float dx = x1 - x0, dy = y1 - y0;
    if ((dx == 0.0f && dy == 0.0f) || !VORTEL.drawline) return 0;
    // Both ends moved along the line into the clip limits; the texture
    // coordinates move by the same fractions.
    float t0 = 0.0f, t1 = 1.0f;
    // Keeps the part of the line where p * t <= q for one limit. A negative p means the line
    // enters there and raises t0; a positive p means it leaves and lowers t1. For x from 0 to 100
    // and a left limit of 25, p is -100 and q is -25, so t0 becomes 0.25.
    auto edge = [&](float p, float q) {
        // The line runs parallel to this limit, so it is either wholly inside or wholly outside,
        // and dividing by p is avoided.
        if (p == 0.0f) return q >= 0.0f;
        float r = q / p;
        if (p < 0.0f) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    if (!edge(-dx, x0 - WINDOW_fminx) || !edge(dx, WINDOW_fmaxx - x0) || !edge(-dy, y0 - WINDOW_fminy) ||
        !edge(dy, WINDOW_fmaxy - y0) || t1 < t0)
        return 0;
    float du = DRAW_values.uright - DRAW_values.uleft, dv = DRAW_values.vbottom - DRAW_values.vtop;
    VORTELVERTEX a =
        vertex(x0 + t0 * dx, y0 + t0 * dy, colour, DRAW_values.uleft + t0 * du, DRAW_values.vtop + t0 * dv);
    VORTELVERTEX b =
        vertex(x0 + t1 * dx, y0 + t1 * dy, colour, DRAW_values.uleft + t1 * du, DRAW_values.vtop + t1 * dv);
    return int(VORTEL.drawline(&a, &b));
}
