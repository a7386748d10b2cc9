// Draw targets: the window every 2D operation draws into. A window is a
// memory window (its own block, or the pixels of a shape) or one of the
// driver's two buffers, drawable while it is locked and drawn through the
// driver's primitives while it is not.
#pragma once
#include <cstdint>

struct SHAPE;
struct VORTELLOCK;

constexpr uint32_t WINDOW_ID = 0x57494E44;        // a valid window
constexpr uint32_t WINDOW_DESTROYED = 0x57494E6B; // after WINDOW_destroy

// Buffer numbers of the record.
enum : uint8_t {
    WINDOW_MEMORY = 0,
    WINDOW_DISPLAY = 1,
    WINDOW_HIDDEN = 2,
    WINDOW_SOFTWARE = 255, // treated like memory: never locked
};

struct WINDOW {
    uint32_t id;
    int32_t width, height;
    uint8_t type;                   // shape type byte of the pixel format
    uint8_t bpp;                    // 4, 8, 15, 16, 24, 32
    uint8_t bits;                   // storage bits: 15 stored as 16
    uint8_t shift;                  // floor(log2(bits)) - 3 in 8 bits
    uint8_t buffer;                 // WINDOW_MEMORY, WINDOW_DISPLAY, WINDOW_HIDDEN, WINDOW_SOFTWARE
    int32_t minx, miny, maxx, maxy; // clip: minimum inclusive, maximum exclusive
    int32_t stride;
    SHAPE* shape;
    uint8_t* pixels; // pixel (0, 0); null for a driver buffer that is not locked
};

// The current window, a copy of the record last selected.
extern WINDOW WINDOW_current;
// The float clip limits of the driver-path primitives, kept by WINDOW_setclip.
extern float WINDOW_fminx, WINDOW_fminy, WINDOW_fmaxx, WINDOW_fmaxy;

int WINDOW_set(WINDOW* window);
int WINDOW_display();
int WINDOW_hidden();
int WINDOW_deselect();
WINDOW* WINDOW_getdisplay();
WINDOW* WINDOW_gethidden();
WINDOW* WINDOW_getcurrent();
int WINDOW_lock(WINDOW* window);
void WINDOW_unlock();
// The lock descriptor held for the current window, or null.
VORTELLOCK* WINDOW_getlock();
int WINDOW_flip();
int WINDOW_flush();

WINDOW* WINDOW_allocate(int width, int height, int depth, int flags);
WINDOW* WINDOW_create(int width, int height, int depth, int flags);
WINDOW* WINDOW_createscreen(int width, int height, int flags);
WINDOW* WINDOW_fromshape(SHAPE* shape, int flags);
int WINDOW_destroy(WINDOW* window);

int WINDOW_setclip(int minx, int miny, int maxx, int maxy);
int WINDOW_resetclip();
WINDOW* WINDOW_setwindowclip(WINDOW* window, int minx, int miny, int maxx, int maxy);

struct WINDOWSAVE {
    WINDOW current;
    WINDOW display;
};
void WINDOW_save(WINDOWSAVE* area);
// Gives the mouse what the input library left to the graphics library: the
// display request's size, and no draw target selected around a cursor move.
void WINDOW_bindmousehost();
void WINDOW_restore(const WINDOWSAVE* area);

int WINDOW_check(const WINDOW* window);
uint8_t* WINDOW_pixeladdress(int x, int y);
int WINDOW_pixeloffset(int x, int y);
uint32_t WINDOW_getcolour(uint32_t colour);
uint32_t WINDOW_tocolour(uint32_t pixel);
int WINDOW_currentbuffer();

// The screen's default size and depth: the requested display mode until a
// display has been locked, then the display window's.
int WINDOW_defaultwidth();
int WINDOW_defaultheight();
int WINDOW_defaultdepth();
// The requested display mode (width, height, depth; 0 keeps 640, 480, 16).
void WINDOW_setdefaultmode(int width, int height, int depth);

// For the video-mode set-up: selects the display window (which fills its
// record from a lock of the front buffer), reads its size and depth and
// deselects it again. 1 done, 0 the lock failed.
int WINDOW_selectdisplaysize(int* width, int* height, int* bpp);

// Whether the current window is drawn in software (memory, or a locked
// driver buffer); otherwise drawing goes through the driver.
bool WINDOW_software();
// Puts the library's records back as at start (tests, and a driver unload).
void WINDOW_reset();

// Storage bits, shift and stride of a format, as the record keeps them.
int WINDOW_storagebits(int bpp);
int WINDOW_shiftof(int bits);
int WINDOW_strideof(int width, int bits);
