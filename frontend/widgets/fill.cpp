/*
 * Blends one colour into a rectangle of the current window's 15- or 16-bit pixels, two pixels to a
 * step. FILL_TranslucentRect packs an ARGB colour into the word that FILL_Translucent16 takes.
 * That function clips the rectangle, hands opaque fills to WINDOW_fillrect and walks the rest as
 * 32-bit pairs, with up to two single columns at the edges.
 */
#include "frontend/widgets/fill.h"

#include "gfx/draw2d/draw2d.h"
#include "gfx/window/window.h"

#include <cstddef>
#include <cstring>

namespace {

// Alternate fields spread apart so that one multiply blends several at once.
struct Masks {
    uint32_t low, high;
};
constexpr Masks MASKS_555{0x03E07C1Fu, 0x7C1F03E0u};
constexpr Masks MASKS_565{0x07E0F81Fu, 0xF81F07E0u};

uint32_t blend(uint32_t value, uint32_t pair, uint32_t a, Masks m) {
    // A field needs five clear bits above it for its product. The low fields have them in place;
    // the high ones move down 5 first and the product brings them back up. The weights sum to 32,
    // so no field overflows: 10 towards 30 at a = 8 gives (240 + 240) >> 5 = 15.
    uint32_t lo = (((value & m.low) * (32 - a) + (pair & m.low) * a) >> 5) & m.low;
    uint32_t hm = m.high >> 5;
    uint32_t hi = (((value >> 5) & hm) * (32 - a) + ((pair >> 5) & hm) * a) & m.high;
    return lo | hi;
}

void blend_column(uint8_t* p, int stride, int height, uint32_t pair, uint32_t a, Masks m) {
    for (int row = 0; row < height; ++row, p += stride) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        v = uint16_t(blend(v, pair, a, m));
        std::memcpy(p, &v, 2);
    }
}

} // namespace

int FILL_Translucent16(int x, int y, int width, int height, uint32_t word) {
    const WINDOW& w = WINDOW_current;
    uint32_t a = word >> 16;
    if (w.id != WINDOW_ID || !w.pixels || (w.bpp != 15 && w.bpp != 16) || a == 0) return 1;
    // The size shrinks before the origin moves: x = -3, width 10 and minx 0 leave width 7.
    if (x < w.minx) width -= w.minx - x, x = w.minx;
    if (y < w.miny) height -= w.miny - y, y = w.miny;
    if (x + width > w.maxx) width = w.maxx - x;
    if (y + height > w.maxy) height = w.maxy - y;
    if (width <= 0 || height <= 0) return 0;
    uint32_t colour = word & 0xFFFF;
    if (a >= 32) {
        WINDOW_fillrect(x, y, width, height, colour);
        return 0;
    }
    Masks m = w.bpp == 15 ? MASKS_555 : MASKS_565;
    uint32_t pair = colour | (colour << 16);
    uint8_t* first = w.pixels + std::ptrdiff_t(y) * w.stride + std::ptrdiff_t(x) * 2;
    // Doing one column first puts the pairs of the first row on a 4-byte boundary.
    if (reinterpret_cast<uintptr_t>(first) & 3) {
        blend_column(first, w.stride, height, pair, a, m);
        first += 2;
        --width;
    }
    if (width & 1) {
        blend_column(first + std::ptrdiff_t(width - 1) * 2, w.stride, height, pair, a, m);
        --width;
    }
    for (int row = 0; row < height; ++row) {
        uint8_t* p = first + std::ptrdiff_t(row) * w.stride;
        for (int col = 0; col < width; col += 2, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = blend(v, pair, a, m);
            std::memcpy(p, &v, 4);
        }
    }
    return 0;
}

int FILL_TranslucentRect(int x, int y, int width, int height, uint32_t argb) {
    uint32_t alpha = argb >> 24;
    if (alpha == 0) return 1;
    uint32_t word = (WINDOW_getcolour(argb) & 0xFFFF) | (((alpha + 1) / 8) << 16);
    return FILL_Translucent16(x, y, width, height, word);
}
