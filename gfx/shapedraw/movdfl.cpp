// The clipping walk of shape drawing and of the fills: clips a shape's
// rectangle against the current window and hands each visible row to a span
// routine, converting the shape's pixel format on the way when needed.
#include "gfx/shapedraw/spans.h"

#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/window/window.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <vector>

namespace {

// The row buffer of chained conversions, grown to the widest visible row.
std::vector<uint8_t> rowbuffer;

struct VISIBLE {
    int x0, y0;       // first window pixel
    int skipx, skipy; // shape pixels and rows clipped away on the left and top
    int run, rows;
};

// The shape rectangle at x, y against the clip rectangle, itself limited to
// the window; an inverted clip rectangle shows nothing.
bool visible(int width, int height, int x, int y, VISIBLE* v) {
    const WINDOW& w = WINDOW_current;
    int64_t cx0 = std::max(w.minx, 0), cy0 = std::max(w.miny, 0);
    int64_t cx1 = std::min(w.maxx, w.width), cy1 = std::min(w.maxy, w.height);
    int64_t x0 = std::max<int64_t>(x, cx0), y0 = std::max<int64_t>(y, cy0);
    int64_t x1 = std::min<int64_t>(int64_t(x) + width, cx1), y1 = std::min<int64_t>(int64_t(y) + height, cy1);
    if (x1 <= x0 || y1 <= y0) return false;
    v->x0 = int(x0), v->y0 = int(y0);
    v->skipx = int(x0 - x), v->skipy = int(y0 - y);
    v->run = int(x1 - x0), v->rows = int(y1 - y0);
    return true;
}

int evenbits(int depth) {
    return depth == 15 ? 16 : depth;
}

// The walk itself. conv: the row converter from the shape's type to the
// span's (null when none is needed).
int walk(const SHAPE* hdr, const uint8_t* pixels, int x, int y, const SPANOPS* ops, SPANCONVERTER conv) {
    const WINDOW& w = WINDOW_current;
    if (!w.pixels) return 0;
    VISIBLE v;
    if (!visible(hdr->width, hdr->height, x, y, &v)) return 0;
    int depth = SHAPE_bitdepth(hdr);
    int srcrow = SHAPE_rowbytes(hdr);
    const uint8_t* src = pixels;
    if (w.bits == 4) {
        if (!ops->span4) return 0;
        if (conv) {
            // Converted rows start on a whole byte; the span puts them on
            // whichever nibble the window's run starts.
            size_t need = size_t(v.run) + 1;
            if (rowbuffer.size() < need) rowbuffer.resize(need);
            const int64_t skip = int64_t(v.skipx) * evenbits(depth) / 8;
            for (int r = 0; r < v.rows; ++r) {
                conv(src + int64_t(v.skipy + r) * srcrow + skip, rowbuffer.data(), v.run);
                ops->span4(w.pixels + int64_t(v.y0 + r) * w.stride, v.x0, rowbuffer.data(), 0, v.run);
            }
            return 1;
        }
        for (int r = 0; r < v.rows; ++r)
            ops->span4(w.pixels + int64_t(v.y0 + r) * w.stride, v.x0,
                       src ? src + int64_t(v.skipy + r) * srcrow : nullptr, v.skipx, v.run);
        return 1;
    }
    int index = spans::depthindex(w.bpp);
    if (index < 0) return 0;
    uint8_t* dst = w.pixels + int64_t(v.y0) * w.stride + int64_t(v.x0) * w.bits / 8;
    if (src) src += int64_t(v.skipy) * srcrow + int64_t(v.skipx) * evenbits(depth) / 8;
    if (!ops->fixed && conv && ops->mode == 2) {
        for (int r = 0; r < v.rows; ++r, dst += w.stride, src += srcrow) conv(src, dst, v.run);
        return 1;
    }
    SPANROUTINE span = ops->fixed ? ops->fixed : ops->span[index];
    if (!span) return 0;
    if (conv) {
        size_t need = size_t(v.run) * 4;
        if (rowbuffer.size() < need) rowbuffer.resize(need);
        for (int r = 0; r < v.rows; ++r, dst += w.stride, src += srcrow) {
            conv(src, rowbuffer.data(), v.run);
            span(dst, rowbuffer.data(), v.run);
        }
        return 1;
    }
    // Rows that fill whole window rows on both sides are one run.
    int64_t runbytes = int64_t(v.run) * w.bits / 8;
    if (runbytes == w.stride && (!src || srcrow == runbytes) && v.rows > 1) {
        span(dst, src, v.run * v.rows);
        return 1;
    }
    for (int r = 0; r < v.rows; ++r, dst += w.stride) {
        span(dst, src, v.run);
        if (src) src += srcrow;
    }
    return 1;
}

} // namespace

int movdflpixels(const SHAPE* hdr, const uint8_t* pixels, int x, int y, const SPANOPS* ops) {
    if (!SHAPE_bitdepth(hdr)) {
        SYS_aborthook("movdfl - INVALID SHAPE TYPE ($%02x)\n", hdr->type);
        return 0;
    }
    return walk(hdr, pixels, x, y, ops, nullptr);
}

int movdfl(SHAPE* shape, int x, int y, const SPANOPS* ops) {
    if (!shape || !ops) return 0;
    if (!SHAPE_bitdepth(shape)) {
        SYS_aborthook("movdfl - INVALID SHAPE TYPE ($%02x)\n", shape->type);
        return 0;
    }
    const WINDOW& w = WINDOW_current;
    if (!w.pixels || shape->width <= 0 || shape->height <= 0) return 0;
    SHAPE* s = SHAPE_unpack(shape);
    if (!s) return 0;
    // Tables without a 4-bit span draw nothing there: no conversion for it.
    if (w.bits == 4 && !ops->span4) {
        if (s != shape) MEM_free(s);
        return 0;
    }
    int target = ops->type ? ops->type : w.type;
    SPANCONVERTER conv = nullptr;
    SHAPE* copy = nullptr;
    if (!ops->fixed && (s->type & 0x7F) != target) {
        // Rows of a 4-bit shape may start inside a byte: such shapes are
        // converted whole.
        if (SHAPE_bitdepth(s) != 4) conv = SHAPE_spanconverter(s, target, ops->mode != 2);
        if (!conv) {
            copy = SHAPE_converttype(s, target, ops->mode == 1, ops->mode != 2);
            if (!copy) {
                if (s != shape) MEM_free(s);
                return 0;
            }
        }
    }
    const SHAPE* draw = copy ? copy : s;
    int result = walk(draw, SHAPE_pixels(draw), x, y, ops, conv);
    if (copy) MEM_free(copy);
    if (s != shape) MEM_free(s);
    return result;
}
