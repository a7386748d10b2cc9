// The frame-store blitter: table-driven colour conversion into 15-, 16- and
// 32-bit targets, with line doubling and averaging; and the studio-range
// sample export.
#include "sys/movie/mad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

MADTARGET target{};
bool hastarget = false;

// Colour tables on 7-bit samples: the 8-bit level of a sample (2s + 1) and the
// chroma contributions in 16.16.
int ylevel[128];
int32_t rcr[128], gcb[128], gcr[128], bcb[128];
// Packing tables on a channel value 0-255: 5-bit fields rounded and truncated,
// 6-bit fields rounded and truncated.
uint8_t f5r[256], f5t[256], f6r[256], f6t[256];
std::once_flag tablesonce;

void buildtables() {
    for (int s = 0; s < 128; s++) {
        int level = 2 * s + 1;
        ylevel[s] = level;
        double c = level - 128;
        rcr[s] = int32_t(std::lround(1.402 * c * 65536.0));
        gcb[s] = int32_t(std::lround(-0.3441 * c * 65536.0));
        gcr[s] = int32_t(std::lround(-0.7141 * c * 65536.0));
        bcb[s] = int32_t(std::lround(1.772 * c * 65536.0));
    }
    for (int c = 0; c < 256; c++) {
        f5r[c] = uint8_t(std::min(31, (c + 4) >> 3));
        f5t[c] = uint8_t(c >> 3);
        f6r[c] = uint8_t(std::min(63, (c + 2) >> 2));
        f6t[c] = uint8_t(c >> 2);
    }
}

int channel(int y, int32_t contribution) {
    int v = y + ((contribution + 32768) >> 16);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// One pixel from 7-bit luminance and chroma; rounded or truncated fields.
uint32_t pixel(int bpp, int ys, int cb, int cr, bool round) {
    int y = ylevel[ys];
    int r = channel(y, rcr[cr]);
    int g = channel(y, gcb[cb] + gcr[cr]);
    int b = channel(y, bcb[cb]);
    switch (bpp) {
    case 15:
        return round ? uint32_t(f5r[r]) << 10 | uint32_t(f5r[g]) << 5 | f5r[b]
                     : uint32_t(f5t[r]) << 10 | uint32_t(f5t[g]) << 5 | f5t[b];
    case 16:
        return round ? uint32_t(f5r[r]) << 11 | uint32_t(f6r[g]) << 5 | f5r[b]
                     : uint32_t(f5t[r]) << 11 | uint32_t(f6t[g]) << 5 | f5t[b];
    default:
        return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
}

// Per byte floor((a + b) / 2) of two packed words.
uint32_t average(uint32_t a, uint32_t b) {
    return ((a >> 1) & 0x7F7F7F7F) + ((b >> 1) & 0x7F7F7F7F) + (a & b & 0x01010101);
}

struct Clip {
    int minx, miny, maxx, maxy;
};

void put(const MADTARGET& t, const Clip& c, int x, int y, uint32_t v) {
    if (x < c.minx || x >= c.maxx || y < c.miny || y >= c.maxy) return;
    uint8_t* p = t.pixels + ptrdiff_t(y) * t.stride;
    if (t.bpp == 32) {
        std::memcpy(p + ptrdiff_t(x) * 4, &v, 4);
    } else {
        uint16_t h = uint16_t(v);
        std::memcpy(p + ptrdiff_t(x) * 2, &h, 2);
    }
}

Clip clipof(const MADTARGET& t) {
    Clip c{t.minx, t.miny, t.maxx, t.maxy};
    if (c.minx < 0) c.minx = 0;
    if (c.miny < 0) c.miny = 0;
    if (c.maxx > t.width) c.maxx = t.width;
    if (c.maxy > t.height) c.maxy = t.height;
    return c;
}

// Writes one row of store words to target row ty; with below, the row is the
// average of the rows above and below.
void row(const MADTARGET& t, const Clip& c, int x, int ty, const uint32_t* above, const uint32_t* below,
         int n, int mode) {
    if (ty < c.miny || ty >= c.maxy) return;
    auto word = [above, below](int k) { return below ? average(above[k], below[k]) : above[k]; };
    uint32_t w = word(0);
    for (int k = 0; k < n; k++) {
        uint32_t right = k + 1 < n ? word(k + 1) : w;
        int y1 = int(w >> 24 & 0x7F), y2 = int(w >> 16 & 0x7F), cb = int(w >> 8 & 0x7F), cr = int(w & 0x7F);
        if (mode == 0) {
            put(t, c, x + 2 * k, ty, pixel(t.bpp, y1, cb, cr, true));
            put(t, c, x + 2 * k + 1, ty, pixel(t.bpp, y2, cb, cr, false));
        } else {
            int tx = x + 4 * k;
            put(t, c, tx, ty, pixel(t.bpp, y1, cb, cr, true));
            put(t, c, tx + 2, ty, pixel(t.bpp, y2, cb, cr, true));
            if (mode != 3) {
                put(t, c, tx + 1, ty, pixel(t.bpp, y1, cb, cr, false));
                put(t, c, tx + 3, ty, pixel(t.bpp, y2, cb, cr, false));
            } else if (k + 1 < n) {
                // The second target pixel of each store pixel is the average
                // of it and its right neighbour.
                int ry = int(right >> 24 & 0x7F), rcb = int(right >> 8 & 0x7F), rcr = int(right & 0x7F);
                put(t, c, tx + 1, ty, pixel(t.bpp, (y1 + y2) >> 1, cb, cr, false));
                put(t, c, tx + 3, ty, pixel(t.bpp, (y2 + ry) >> 1, (cb + rcb) >> 1, (cr + rcr) >> 1, false));
            } else {
                // The last pixel of a row has no neighbour: it stands twice.
                put(t, c, tx + 1, ty, pixel(t.bpp, (y1 + y2) >> 1, cb, cr, false));
                put(t, c, tx + 3, ty, pixel(t.bpp, y2, cb, cr, false));
            }
        }
        w = right;
    }
}

} // namespace

void MAD_settarget(const MADTARGET* t) {
    if (t)
        target = *t;
    else
        target = MADTARGET{};
    hastarget = t != nullptr;
}

const MADTARGET* MAD_gettarget() {
    return hastarget ? &target : nullptr;
}

int MAD_blit(int32_t x, int32_t y, const uint32_t* store, int32_t stride, int32_t height, int32_t mode) {
    if (mode < 0 || mode > 3) return -1;
    if (!hastarget || !target.pixels || (target.bpp != 15 && target.bpp != 16 && target.bpp != 32)) return -2;
    if (target.bpp == 32 && mode != 0) return -2;
    if (!store || stride <= 0 || height <= 0) return 0;
    std::call_once(tablesonce, buildtables);
    int scale = mode == 0 ? 1 : 2;
    Clip c = clipof(target);
    for (int j = 0; j < height; j++)
        row(target, c, x, y + scale * j, store + ptrdiff_t(j) * stride, nullptr, stride, mode);
    if (mode < 2) return 0;
    // Release and select the target again before the second pass when the
    // area written is large.
    int64_t w = std::min<int64_t>(c.maxx, x + int64_t(2) * 2 * stride) - std::max<int64_t>(c.minx, x);
    int64_t h = std::min<int64_t>(c.maxy, y + int64_t(2) * height) - std::max<int64_t>(c.miny, y);
    if (w > 0 && h > 0 && w * h > MAD_BLITPIXELS && target.reselect) {
        if (!target.reselect(&target) || !target.pixels || (target.bpp != 16 && target.bpp != 15)) return -3;
        c = clipof(target);
    }
    for (int j = 0; j < height; j++) {
        const uint32_t* above = store + ptrdiff_t(j) * stride;
        row(target, c, x, y + 2 * j + 1, above, j + 1 < height ? above + stride : above, stride, mode);
    }
    return 0;
}

void MAD_toyuv(const uint32_t* store, uint8_t* dest, int32_t pixels) {
    if (!store || !dest) return;
    auto studio = [](uint32_t s) { return uint8_t(2 * s - s / 4 + 16); };
    for (int32_t k = 0; k < pixels / 2; k++) {
        uint32_t w = store[k];
        dest[4 * k] = studio(w >> 24 & 0x7F);
        dest[4 * k + 1] = studio(w >> 8 & 0x7F);
        dest[4 * k + 2] = studio(w >> 16 & 0x7F);
        dest[4 * k + 3] = studio(w & 0x7F);
    }
}
