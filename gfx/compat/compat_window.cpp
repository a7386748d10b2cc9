// The older entry points over the draw targets, and the XOR rectangles.
#include "gfx/compat/compat.h"

#include "gfx/draw2d/draw2d.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "sys/mem/mem.h"

void GLUE_clear(uint32_t value) {
    WINDOW_clear(value);
}
int GLUE_setclip(int minx, int miny, int maxx, int maxy) {
    return WINDOW_setclip(minx, miny, maxx, maxy);
}
int GLUE_resetclip() {
    return WINDOW_resetclip();
}
WINDOW* GLUE_createwindow(int width, int height, int depth, int flags) {
    return WINDOW_create(width, height, depth, flags);
}
WINDOW* GLUE_createwindowex(int width, int height, int depth, int flags, intptr_t) {
    return WINDOW_create(width, height, depth, flags);
}
int GLUE_display() {
    return WINDOW_display();
}
int GLUE_hidden() {
    return WINDOW_hidden();
}
int GLUE_deselect() {
    return WINDOW_deselect();
}
int GLUE_set(WINDOW* window) {
    return WINDOW_set(window);
}
int GLUE_destroy(WINDOW* window) {
    return WINDOW_destroy(window);
}
void GLUE_save(WINDOWSAVE* area) {
    WINDOW_save(area);
}
void GLUE_restore(const WINDOWSAVE* area) {
    WINDOW_restore(area);
}
int GLUE_checkwindow(const WINDOW* window) {
    return WINDOW_check(window);
}

int WINDOW_xorrect(int x, int y, int width, int height, int value) {
    if (width <= 0 || height <= 0) return 0;
    // The scratch shape takes the window's own type, so that the grab copies
    // the pixels unconverted: a 4444 window's depth is 4444, not 16.
    const int depth = WINDOW_current.type == SHAPE_TYPE4444 ? 4444 : WINDOW_current.bpp;
    SHAPE* shape = SHAPE_create(width, height, depth, MEM_getdefaultflags());
    if (!shape) return 0;
    SHAPE_grab(shape, x, y);
    // Every byte of the rows: a 15-bit pixel is stored in two whole bytes.
    uint8_t* p = SHAPE_pixels(shape);
    const uint8_t mask = uint8_t(value);
    for (int64_t i = 0, n = int64_t(SHAPE_rowbytes(shape)) * height; i < n; ++i) p[i] ^= mask;
    SHAPE_draw(shape, x, y);
    return MEM_free(shape);
}

int WINDOW_xorframe(int x0, int y0, int x1, int y1, int value) {
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return 0;
    // A frame one pixel thin is its own rectangle: its sides would meet twice.
    if (w == 1 || h == 1) return WINDOW_xorrect(x0, y0, w, h, value);
    int ok = 1;
    ok &= WINDOW_xorrect(x0, y0, w - 1, 1, value) != 0;
    ok &= WINDOW_xorrect(x1 - 1, y0, 1, h - 1, value) != 0;
    ok &= WINDOW_xorrect(x0 + 1, y1 - 1, w - 1, 1, value) != 0;
    ok &= WINDOW_xorrect(x0, y0 + 1, 1, h - 1, value) != 0;
    return ok;
}
