// The memory viewer draws into the current draw target.
#include "gfx/memview/memdisplay.h"

#include "gfx/draw2d/draw2d.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "sys/memview/memview.h"

namespace {

void end(int show) {
    int b = WINDOW_currentbuffer();
    if (show && (b == WINDOW_DISPLAY || b == WINDOW_HIDDEN)) WINDOW_flip();
}

int width() {
    return WINDOW_getcurrent()->width;
}

int height() {
    return WINDOW_getcurrent()->height;
}

void shape(const void* s, int x, int y) {
    WINDOW_clear(WINDOW_getcolour(0xFF000000));
    // The viewer only passes shapes whose pixels lie whole inside their block.
    SHAPE_draw((SHAPE*)s, x, y);
}

void fill(int x0, int y0, int x1, int y1, uint32_t colour) {
    if (x1 < x0 || y1 < y0) return;
    WINDOW_fillrect(x0, y0, x1 - x0 + 1, y1 - y0 + 1, WINDOW_getcolour(colour));
}

} // namespace

void MEMVIEW_usegraphics() {
    MEMVIEWHOOKS h;
    MEMVIEW_gethooks(&h);
    h.begin = nullptr;
    h.end = end;
    h.width = width;
    h.height = height;
    h.shape = shape;
    h.fill = fill;
    MEMVIEW_sethooks(&h);
}
