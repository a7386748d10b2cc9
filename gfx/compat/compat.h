// The library's older entry points, kept for callers written against them.
// Almost all forward unchanged to the library's own functions; the XOR
// rectangles and the stub have a behaviour of their own.
#pragma once
#include "gfx/shape/shape.h"

#include <cstdint>

// ---- Display and driver -------------------------------------------------------
// Opens the display at that size and depth with the request's buffer count and
// depth-buffer mode.
int GLUE_setmode(int width, int height, int bpp);
void GLUE_shutdown();
const char* GLUE_choosedriver();
int GLUE_loaddriver(const char* name);
int GLUE_openwindow(int windowed);
void GLUE_closedriver(int closewindow);
void GLUE_selectbank(int bank);
int GLUE_currentbank();
int GLUE_bankcount();
// The hidden buffer as the driver's render buffer (two entries of old).
intptr_t GLUE_selecthidden();
intptr_t GLUE_sethidden();

// ---- Shapes -------------------------------------------------------------------
SHAPE* GLUE_createshape(int width, int height, int depth, int flags);
SHAPE* GLUE_converttobits(SHAPE* shape, int bits);
// Transparency kept, no remapping.
SHAPE* GLUE_converttype(SHAPE* shape, int type);
SHAPE* GLUE_converttypeex(SHAPE* shape, int type, int remap, int preserve);
int GLUE_datasize(const SHAPE* shape);
int GLUE_mirror(SHAPE* shape);
void GLUE_flip(SHAPE* shape);
SHAPE* GLUE_clut(const SHAPE* shape);
int GLUE_cluttypefrombits(int bits);
int GLUE_typefrombits(int bits);
void GLUE_entryname(const SHAPEFILE* file, int index, char name[4]);
SHAPE* GLUE_get(const SHAPEFILE* file, int index);
int GLUE_count(const SHAPEFILE* file);
SHAPE* GLUE_find(const SHAPEFILE* file, const char* name);
SHAPE* GLUE_locate(const SHAPEFILE* file, const char* name);
void GLUE_findlist(const SHAPEFILE* file, const char* names, SHAPE** out);
int GLUE_rowbytes(const SHAPE* shape);

// ---- Windows ------------------------------------------------------------------
struct WINDOW;
struct WINDOWSAVE;
void GLUE_clear(uint32_t value);
int GLUE_setclip(int minx, int miny, int maxx, int maxy);
int GLUE_resetclip();
WINDOW* GLUE_createwindow(int width, int height, int depth, int flags);
// The twin of old: the last argument is not used.
WINDOW* GLUE_createwindowex(int width, int height, int depth, int flags, intptr_t unused);
int GLUE_display();
int GLUE_hidden();
int GLUE_deselect();
int GLUE_set(WINDOW* window);
int GLUE_destroy(WINDOW* window);
void GLUE_save(WINDOWSAVE* area);
void GLUE_restore(const WINDOWSAVE* area);
int GLUE_checkwindow(const WINDOW* window);

// Inverts the bytes of a rectangle of the current window (XOR with the
// value's low byte): twice is no change. The result of freeing the scratch
// shape, 0 when nothing was done.
int WINDOW_xorrect(int x, int y, int width, int height, int value);
// Inverts every edge pixel of the rectangle (x0, y0)-(x1 - 1, y1 - 1) once.
int WINDOW_xorframe(int x0, int y0, int x1, int y1, int value);

// ---- Others -----------------------------------------------------------------
intptr_t GLUE_identity(intptr_t value);
// Never written: ends the program through the abort hook and returns what the
// hook returns.
int movevideowindow(void* window, void* other, intptr_t a, intptr_t b, intptr_t c);
