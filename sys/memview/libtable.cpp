// The library's own display table: the 8 x 8 font into the current draw
// target, reached through hooks that the graphics library fills, and the
// keyboard (or a key hook in its place).
#include "sys/memview/memview.h"

#include "sys/input/host.h"
#include "sys/key/key.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_lock;
MEMVIEWHOOKS g_hooks{};
uint32_t g_fg = 0xFFFFFFFF, g_bg = 0xFF000000;

MEMVIEWHOOKS hooks() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_hooks;
}

void begin() {
    if (auto f = hooks().begin) f();
}

void end(int show) {
    if (auto f = hooks().end) f(show);
}

int query(int what) {
    MEMVIEWHOOKS h = hooks();
    int w = h.width ? h.width() : 0;
    int ht = h.height ? h.height() : 0;
    switch (what) {
    case 0:
        return w / 8;
    case 1:
        return ht / 8 > 0 ? ht / 8 - 1 : 0;
    case 2:
        return w;
    case 3:
        return ht;
    case 4:
        return 1;
    }
    return 0;
}

void vprint(int x, int y, const char* format, va_list ap) {
    MEMVIEWHOOKS h = hooks();
    if (!h.text) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, ap);
    h.text(8 * x, 8 * y, text, g_fg, g_bg);
}

void print(int x, int y, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vprint(x, y, format, ap);
    va_end(ap);
}

void shape(const void* s, int x, int y) {
    if (auto f = hooks().shape) f(s, 8 * x, 8 * y);
}

// The keyboard: waits on the main window's keys; without a window, a key
// typed ahead on the console, else Esc, so that the viewer never waits on
// input that cannot come.
int keyboard() {
    if (INPUT_host.getinstance && INPUT_host.getinstance()) return KEY_wait(0);
    int k = KEY_consolekey();
    return k ? k : MEMVIEW_KEY_ESC;
}

int readkey() {
    auto f = hooks().key;
    int k = f ? f() : keyboard();
    if (k > 0 && k < 256) k = std::toupper(k);
    return k;
}

void idle() {}

// Cells, inclusive, to pixels.
void fill(int x0, int y0, int x1, int y1, int colour) {
    if (auto f = hooks().fill) f(8 * x0, 8 * y0, 8 * x1 + 7, 8 * y1 + 7, MEMVIEW_colour(colour));
}

void colours(int foreground, int background) {
    g_fg = MEMVIEW_colour(foreground);
    g_bg = MEMVIEW_colour(background);
}

} // namespace

const MEMDISPLAY MEMVIEW_display = {begin, end, query, print, print, shape, readkey, idle, fill, colours};

void MEMVIEW_sethooks(const MEMVIEWHOOKS* h) {
    std::lock_guard<std::mutex> g(g_lock);
    g_hooks = h ? *h : MEMVIEWHOOKS{};
}

void MEMVIEW_gethooks(MEMVIEWHOOKS* h) {
    if (h) *h = hooks();
}

uint32_t MEMVIEW_colour(int code) {
    switch (code) {
    case 1:
    case 4:
    case 8:
        return 0xFF000000;
    case 3:
    case 14:
        return 0xFF0000AA;
    case 9:
    case 11:
    case 15:
    case 18:
        return 0xFFAA0000;
    case 12:
        return 0xFFFFFF50;
    }
    if (code == 0 || code == 6 || code > 18) return 0xFF00AAAA;
    return 0xFFFFFFFF;
}
