// The current window and the library's display and hidden window records:
// selection, locking of the driver's buffers, off-screen windows, clipping
// and colour packing.
#include "gfx/window/window.h"

#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/vortel/vortel.h"
#include "sys/input/host.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// Selecting a window copies its record into one current window, which the clipping, address and
// colour functions then read. Memory windows are copied as they stand; a driver buffer is first
// selected and locked through the VORTEL entries, and its record is filled from the lock. One lock
// is held at a time, and selecting, flipping, restoring or resetting ends it first, so pixel
// pointers taken earlier must not be kept across those calls. Changes to the current copy, such as
// a clip, do not reach the record it came from.
WINDOW WINDOW_current;
float WINDOW_fminx = 0.0f, WINDOW_fminy = 0.0f, WINDOW_fmaxx = 640.0f, WINDOW_fmaxy = 480.0f;

namespace {

// The records of the two driver buffers. Size and format stay zero until a lock fills them in, and
// they survive the unlock; the pixel pointer does not.
WINDOW display;
WINDOW hidden;
// The driver's descriptor while a buffer is locked, otherwise null. WINDOW_unlock relies on it to
// know whether there is anything to release.
VORTELLOCK* lock;
// A small memory window, made at the first failed lock and then kept, so that drawing after the
// failure still has a target.
WINDOW* fallback;
int reqwidth = 640, reqheight = 480, reqdepth = 16;

// The clips start at 640 x 480 but the widths and heights stay 0, which makes the default-size
// functions answer with the requested mode until a display lock succeeds.
void startrecords() {
    WINDOW_current = WINDOW{};
    display = WINDOW{};
    display.buffer = WINDOW_DISPLAY;
    display.maxx = 640;
    display.maxy = 480;
    hidden = WINDOW{};
    hidden.buffer = WINDOW_HIDDEN;
    hidden.maxx = 640;
    hidden.maxy = 480;
    lock = nullptr;
}

// Selects a driver buffer through the driver's own entry: while the buffer
// hook is in place the bound entry is the hook, which would rewrite the
// record being selected.
void driverwindow(int buffer) {
    VORTEL_int_fn entry = WINDOW_hookeddriverentry();
    if (!entry) entry = VORTEL.window;
    if (entry) entry(buffer);
}

// Ends the lock and leaves the same state as WINDOW_set(nullptr): no window, but the display's
// type and depth, so colours can still be packed.
void hookbefore() {
    WINDOW_unlock();
    WINDOW_current = WINDOW{};
    WINDOW_current.type = display.type;
    WINDOW_current.bpp = display.bpp;
}

// The current window takes the display's size and format under the new buffer number. Null pixels
// mark it as unlocked, so WINDOW_software sends drawing on buffers 1 and 2 to the driver.
void hookafter(int32_t buffer) {
    WINDOW_current = display;
    WINDOW_current.buffer = uint8_t(buffer);
    WINDOW_current.pixels = nullptr;
    WINDOW_current.shape = nullptr;
}

// The order matters, as each value comes from the one before. A 15-bit type gives bpp 15, bits 16
// and shift 1.
void fillformat(WINDOW* w, int type) {
    w->type = uint8_t(type);
    w->bpp = uint8_t(SHAPE_typedepth(type));
    w->bits = uint8_t(WINDOW_storagebits(w->bpp));
    w->shift = uint8_t(WINDOW_shiftof(w->bits));
}

int clampto(int v, int hi) {
    return v < 0 ? 0 : v > hi ? hi : v;
}

// Runs during static initialisation, so the records and both buffer hooks are set without a call
// from the program.
struct Start {
    Start() {
        startrecords();
        WINDOW_bufferhookbefore = hookbefore;
        WINDOW_bufferhookafter = hookafter;
    }
} start;

} // namespace

int WINDOW_storagebits(int bpp) {
    return bpp == 15 ? 16 : bpp;
}

// Finds floor(log2(bits)) and subtracts 3, the log2 of bytes per pixel for 8, 16 and 32 bits. 24
// bits gives 1, like 16, and 4 bits gives -1, which is kept as 255.
int WINDOW_shiftof(int bits) {
    if (bits <= 0) return 0;
    int log = 0;
    while ((2 << log) <= bits) ++log;
    return uint8_t(log - 3);
}

// Rounds the row up to whole bytes, with no wider alignment. Five pixels of 4 bits are 20 bits,
// rounded to 24, which is 6 pixels or 3 bytes.
int WINDOW_strideof(int width, int bits) {
    if (bits <= 0) return 0;
    int64_t pixels = ((int64_t(width) * bits + 7) & ~int64_t(7)) / bits;
    return int(pixels * bits / 8);
}

void WINDOW_reset() {
    // Must come before startrecords, which clears the lock pointer; the driver's buffer would
    // otherwise stay locked. The requested mode is left as it was.
    WINDOW_unlock();
    startrecords();
    // Forgotten, not freed: the tests that reset start a new memory pool.
    fallback = nullptr;
    WINDOW_bufferhookbefore = hookbefore;
    WINDOW_bufferhookafter = hookafter;
    WINDOW_fminx = WINDOW_fminy = 0.0f;
    WINDOW_fmaxx = 640.0f;
    WINDOW_fmaxy = 480.0f;
}

// ---- Defaults -------------------------------------------------------------------

void WINDOW_setdefaultmode(int width, int height, int depth) {
    reqwidth = width > 0 ? width : 640;
    reqheight = height > 0 ? height : 480;
    reqdepth = depth > 0 ? depth : 16;
}

int WINDOW_defaultwidth() {
    return display.width > 0 ? display.width : reqwidth;
}
int WINDOW_defaultheight() {
    return display.height > 0 ? display.height : reqheight;
}
int WINDOW_defaultdepth() {
    return display.bpp ? display.bpp : reqdepth ? reqdepth : 16;
}

// Goes through a real lock, so the values are the driver's and not the requested ones. On failure
// the outputs are left untouched; either way no window is selected afterwards.
int WINDOW_selectdisplaysize(int* width, int* height, int* bpp) {
    int ok = WINDOW_display();
    if (ok) {
        if (width) *width = display.width;
        if (height) *height = display.height;
        if (bpp) *bpp = display.bpp;
    }
    WINDOW_deselect();
    return ok;
}

// ---- Selection and locking ------------------------------------------------------------

int WINDOW_lock(WINDOW* w) {
    // Tested before the unlock, so a call without a window or a lock entry leaves a held lock in
    // place.
    if (!w || !VORTEL.lockwindow) return 0;
    // A lock still held would never be released.
    WINDOW_unlock();
    // The lock entry takes no buffer argument, so the buffer has to be selected first.
    driverwindow(w->buffer);
    VORTELLOCK* l = VORTEL.lockwindow();
    if (!l) return 0;
    int type = SHAPE_typefromformat(int(l->format));
    w->id = WINDOW_ID;
    // Each lock takes the size afresh and opens the clip to the whole buffer, dropping a clip
    // stored in the record earlier.
    w->width = w->maxx = int32_t(l->width);
    w->height = w->maxy = int32_t(l->height);
    fillformat(w, type);
    w->minx = w->miny = 0;
    w->stride = l->stride;
    w->shape = nullptr;
    w->pixels = static_cast<uint8_t*>(l->pixels);
    lock = l;
    return 1;
}

void WINDOW_unlock() {
    if (!lock) return;
    VORTELLOCK* l = lock;
    // Cleared before the driver is called, so that an unlock reached from inside these calls, for
    // example through the buffer hook, returns at once.
    lock = nullptr;
    if (VORTEL.unlockwindow) VORTEL.unlockwindow(l);
    WINDOW_current.pixels = nullptr;
    // The current window is a copy, so the pointer has to be cleared in the library's own record
    // as well.
    if (WINDOW_current.buffer == WINDOW_DISPLAY) display.pixels = nullptr;
    if (WINDOW_current.buffer == WINDOW_HIDDEN) hidden.pixels = nullptr;
    driverwindow(0);
}

VORTELLOCK* WINDOW_getlock() {
    return lock;
}

int WINDOW_set(WINDOW* w) {
    WINDOW_unlock();
    if (!w) {
        // The empty record has id 0, which WINDOW_check accepts and WINDOW_setclip takes as a sign
        // to use the default size.
        WINDOW_current = WINDOW{};
        WINDOW_current.type = display.type;
        WINDOW_current.bpp = display.bpp;
        return 1;
    }
    if (w->buffer == WINDOW_MEMORY || w->buffer == WINDOW_SOFTWARE) {
        WINDOW_current = *w;
        return 1;
    }
    if (!WINDOW_lock(w)) {
        // The caller gets 0, but one that ignores it draws into this 8 x 8 scratch window. If that
        // cannot be allocated either, the current window is empty.
        if (!fallback) fallback = WINDOW_allocate(8, 8, 0, MEM_getdefaultflags());
        if (fallback)
            WINDOW_current = *fallback;
        else
            WINDOW_current = WINDOW{};
        return 0;
    }
    // Copied after the lock, which has just filled in the size, format, stride and pixel pointer.
    WINDOW_current = *w;
    return 1;
}

int WINDOW_display() {
    return WINDOW_set(&display);
}
int WINDOW_hidden() {
    return WINDOW_set(&hidden);
}
int WINDOW_deselect() {
    return WINDOW_set(nullptr);
}
WINDOW* WINDOW_getdisplay() {
    return &display;
}
WINDOW* WINDOW_gethidden() {
    return &hidden;
}
WINDOW* WINDOW_getcurrent() {
    return &WINDOW_current;
}

int WINDOW_flip() {
    // The current window loses its pixels here, so drawing in software after a flip needs the
    // buffer selected again.
    WINDOW_unlock();
    return VORTEL.pageflip ? int(VORTEL.pageflip()) : 0;
}

int WINDOW_flush() {
    return VORTEL.flushwindow ? int(VORTEL.flushwindow()) : 0;
}

int WINDOW_currentbuffer() {
    return WINDOW_current.buffer;
}

// Memory windows count as software even with null pixels; for a driver buffer the pixel pointer
// decides.
bool WINDOW_software() {
    const WINDOW& w = WINDOW_current;
    return w.buffer == WINDOW_MEMORY || w.buffer == WINDOW_SOFTWARE || w.pixels != nullptr;
}

// ---- Off-screen windows ---------------------------------------------------------------------

WINDOW* WINDOW_allocate(int width, int height, int depth, int flags) {
    // Zero sizes are allowed. The upper limits keep the byte count within an int: 16384 x 8192 at
    // 32 bits is 536870912 bytes plus the two headers.
    if (width < 0 || width > 16384 || height < 0 || height > 8192) return nullptr;
    if (depth == 0) depth = WINDOW_defaultdepth();
    int type = SHAPE_typefrombits(depth);
    if (!type) return nullptr;
    int bpp = SHAPE_typedepth(type);
    int bits = WINDOW_storagebits(bpp);
    int stride = WINDOW_strideof(width, bits);
    // One block holds the window record, a shape header and the pixel rows, so a single MEM_free
    // in WINDOW_destroy releases them together.
    int64_t size = int64_t(stride) * height + int64_t(sizeof(WINDOW)) + int64_t(sizeof(SHAPE));
    char name[48];
    std::snprintf(name, sizeof name, "%dx%dx%d", width, height, depth);
    auto* block = static_cast<uint8_t*>(MEM_reserve(name, int(size), flags));
    if (!block) return nullptr;
    auto* w = reinterpret_cast<WINDOW*>(block);
    auto* shape = reinterpret_cast<SHAPE*>(block + sizeof(WINDOW));
    *w = WINDOW{};
    std::memset(shape, 0, sizeof(SHAPE));
    shape->type = uint8_t(type);
    shape->width = int16_t(width);
    shape->height = int16_t(height);
    w->id = WINDOW_ID;
    w->width = width;
    w->height = height;
    fillformat(w, type);
    w->buffer = WINDOW_MEMORY;
    w->maxx = width;
    w->maxy = height;
    w->stride = stride;
    w->shape = shape;
    w->pixels = SHAPE_pixels(shape);
    return w;
}

WINDOW* WINDOW_create(int width, int height, int depth, int flags) {
    return WINDOW_allocate(width, height, depth, flags);
}

WINDOW* WINDOW_createscreen(int width, int height, int flags) {
    return WINDOW_create(width, height, 0, flags);
}

WINDOW* WINDOW_fromshape(SHAPE* shape, int flags) {
    // Packed pixels cannot be drawn into, and a type without a depth has no
    // rows to draw into.
    if (!shape || (shape->type & SHAPE_PACKED) || !SHAPE_bitdepth(shape) || shape->width < 0 ||
        shape->height < 0 || shape->width > 16384 || shape->height > 8192)
        return nullptr;
    int depth = SHAPE_bitdepth(shape);
    char name[48];
    std::snprintf(name, sizeof name, "%dx%dx%d", int(shape->width), int(shape->height), depth);
    // The record alone: the pixels are the shape's.
    auto* w = static_cast<WINDOW*>(MEM_reserve(name, int(sizeof(WINDOW)), flags));
    if (!w) return nullptr;
    *w = WINDOW{};
    w->id = WINDOW_ID;
    w->width = shape->width;
    w->height = shape->height;
    fillformat(w, shape->type);
    w->buffer = WINDOW_MEMORY;
    w->maxx = w->width;
    w->maxy = w->height;
    // Worked out from the width, so the shape's rows must be packed the same way. The shape has to
    // outlive this window, and destroying the window does not free it.
    w->stride = WINDOW_strideof(w->width, w->bits);
    w->shape = shape;
    w->pixels = SHAPE_pixels(shape);
    return w;
}

int WINDOW_destroy(WINDOW* w) {
    // A record that is no live window (destroyed already, or never made) is
    // not freed again.
    if (!w || w->id != WINDOW_ID) return 0;
    // The current window is a copy, so its address says nothing; a shared shape shows that it
    // draws into these pixels. It is deselected before the memory goes.
    if (w->shape && w->shape == WINDOW_current.shape) WINDOW_deselect();
    w->type = 0;
    w->bpp = 0;
    w->id = WINDOW_DESTROYED;
    return MEM_free(w);
}

// ---- Clipping ---------------------------------------------------------------------------------

int WINDOW_setclip(int minx, int miny, int maxx, int maxy) {
    // With no window selected the clip is held to the default screen size instead of the empty
    // record's zero.
    int w = WINDOW_current.id ? WINDOW_current.width : WINDOW_defaultwidth();
    int h = WINDOW_current.id ? WINDOW_current.height : WINDOW_defaultheight();
    WINDOW_current.minx = clampto(minx, w);
    WINDOW_current.miny = clampto(miny, h);
    WINDOW_current.maxx = clampto(maxx, w);
    WINDOW_current.maxy = clampto(maxy, h);
    // The driver path reads these floats, so they must change together with the integer clip. On a
    // 640 x 480 window, (-5, 10, 700, 500) becomes (0, 10, 640, 480) in both.
    WINDOW_fminx = float(WINDOW_current.minx);
    WINDOW_fminy = float(WINDOW_current.miny);
    WINDOW_fmaxx = float(WINDOW_current.maxx);
    WINDOW_fmaxy = float(WINDOW_current.maxy);
    return h;
}

int WINDOW_resetclip() {
    return WINDOW_setclip(0, 0, WINDOW_current.width, WINDOW_current.height);
}

// Changes the stored record, not the current copy, so a memory window shows the new clip when it
// is next selected.
WINDOW* WINDOW_setwindowclip(WINDOW* w, int minx, int miny, int maxx, int maxy) {
    if (!w) return w;
    w->minx = clampto(minx, w->width);
    w->miny = clampto(miny, w->height);
    w->maxx = clampto(maxx, w->width);
    w->maxy = clampto(maxy, w->height);
    return w;
}

// ---- Save and restore -----------------------------------------------------------------------

void WINDOW_save(WINDOWSAVE* area) {
    area->current = WINDOW_current;
    area->display = display;
}

void WINDOW_restore(const WINDOWSAVE* area) {
    // Comes before the display record is put back, because unlocking clears pixel pointers in the
    // records.
    WINDOW_unlock();
    display = area->display;
    WINDOW again = area->current;
    // A driver buffer saved unlocked only needs its record and the driver's selection back. One
    // saved with pixels is locked again through WINDOW_set, since its old address ended with its
    // lock.
    if (again.buffer != WINDOW_MEMORY && again.buffer != WINDOW_SOFTWARE && !again.pixels) {
        WINDOW_current = again;
        driverwindow(again.buffer);
    } else {
        WINDOW_set(&again);
    }
}

// ---- Checks, addresses and colours ---------------------------------------------------------

int WINDOW_check(const WINDOW* w) {
    if (!w) return 0;
    // An id of 0 is the deselected state and passes without further tests.
    if (w->id == 0) return 1;
    if (w->id != WINDOW_ID) return 0;
    if (w->width < 1 || w->width > 16384 || w->height < 1 || w->height > 16384) return 0;
    if (w->bpp < 1 || w->bpp > 32 || w->type > 127) return 0;
    if (w->bpp != SHAPE_typedepth(w->type)) return 0;
    for (int v : {w->minx, w->miny, w->maxx, w->maxy})
        if (v < 0 || v > 16384) return 0;
    if (w->shape && (w->shape->type != w->type || w->shape->width != w->width)) return 0;
    return 1;
}

int WINDOW_pixeloffset(int x, int y) {
    // Multiplies before dividing so that formats below a byte work: at 4 bits, x = 5 gives 20 / 8
    // = 2, the byte shared by pixels 4 and 5. Neither coordinate is checked against the clip.
    return y * WINDOW_current.stride + (x * WINDOW_current.bits) / 8;
}

uint8_t* WINDOW_pixeladdress(int x, int y) {
    if (!WINDOW_current.pixels) return nullptr;
    return WINDOW_current.pixels + WINDOW_pixeloffset(x, y);
}

uint32_t WINDOW_getcolour(uint32_t c) {
    int bpp = WINDOW_current.bpp;
    if (bpp <= 8) return COLOUR_toindex(c);
    switch (bpp) {
    case 15:
        return COLOUR_to555(c);
    case 16:
        // Both 16-bit layouts share one depth, so the type tells them apart. 4444 keeps the top
        // four bits of each channel: 0xFF8040C0 packs to 0xF84C.
        if (WINDOW_current.type == SHAPE_TYPE4444)
            return ((c >> 28) << 12) | (((c >> 20) & 15) << 8) | (((c >> 12) & 15) << 4) | ((c >> 4) & 15);
        return COLOUR_to565(c);
    case 24:
    case 32:
        return c;
    default:
        return 0;
    }
}

// The reverse of WINDOW_getcolour, with the lost low bits left zero: 4444 pixel 0xF84C returns as
// 0xF08040C0.
uint32_t WINDOW_tocolour(uint32_t p) {
    int bpp = WINDOW_current.bpp;
    switch (bpp) {
    case 15:
        return ((p & 0x8000) ? 0xFF000000u : 0) | (((p >> 10) & 31) << 19) | (((p >> 5) & 31) << 11) |
               ((p & 31) << 3);
    case 16:
        if (WINDOW_current.type == SHAPE_TYPE4444)
            return (((p >> 12) & 15) << 28) | (((p >> 8) & 15) << 20) | (((p >> 4) & 15) << 12) |
                   ((p & 15) << 4);
        // 565 has no alpha bits, so pixel 0 reads as fully transparent and other values as opaque;
        // 0xFFFF gives 0xFFF8FCF8.
        return (p & 0xFFFF ? 0xFF000000u : 0) | (((p >> 11) & 31) << 19) | (((p >> 5) & 63) << 10) |
               ((p & 31) << 3);
    case 24:
    case 32:
        return p;
    default:
        if (bpp > 0 && bpp <= 8) return PALETTE_current()[p & 0xFF];
        return 0;
    }
}

// ---- The mouse's host link ----------------------------------------------------------

namespace {
// Cursor moves come from the game thread only (the mouse asks on it alone).
WINDOWSAVE g_mousesave;
} // namespace

void WINDOW_bindmousehost() {
    INPUT_bindhost();
    INPUT_host.displaywidth = [] { return DisplayRequest.width > 0 ? DisplayRequest.width : 640; };
    INPUT_host.displayheight = [] { return DisplayRequest.height > 0 ? DisplayRequest.height : 480; };
    INPUT_host.drawsave = [] {
        // Saved before deselecting, which would overwrite the current window. There is one save
        // slot, so a drawsave must be matched by its drawrestore before the next.
        WINDOW_save(&g_mousesave);
        WINDOW_deselect();
    };
    INPUT_host.drawrestore = [] { WINDOW_restore(&g_mousesave); };
}
