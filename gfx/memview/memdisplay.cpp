// The memory viewer draws into the current draw target with the built-in
// 8 x 8 font.
#include "gfx/memview/memdisplay.h"

#include "gfx/draw2d/draw2d.h"
#include "gfx/font/font.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "sys/memview/memview.h"

#include <cstring>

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

// The background behind the whole text (the glyphs leave gaps), then the
// glyphs in the foreground colour with a clear background.
void text(int x, int y, const char* t, uint32_t foreground, uint32_t background) {
    FONT* f = FONT_getdefault();
    if (!f) {
        FONT_initdefault();
        f = FONT_getdefault();
    }
    if (!f) return;
    int n = (int)std::strlen(t);
    if (n > 0) fill(x, y, x + 8 * n - 1, y + 7, background);
    int32_t fg = FONT_getattr(f, FONT_ATTR_FOREGROUND), bg = FONT_getattr(f, FONT_ATTR_BACKGROUND);
    FONT_setattr(f, FONT_ATTR_FOREGROUND, (int32_t)foreground);
    FONT_setattr(f, FONT_ATTR_BACKGROUND, 0);
    FONT_print(f, (float)x, (float)y, t);
    FONT_setattr(f, FONT_ATTR_FOREGROUND, fg);
    FONT_setattr(f, FONT_ATTR_BACKGROUND, bg);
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
    h.text = text;
    MEMVIEW_sethooks(&h);
}
