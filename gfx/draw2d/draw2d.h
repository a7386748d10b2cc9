// Pixel-level drawing in the current window: plots (plain and blended),
// reading pixels back, filled rectangles, lines, the driver-path quads, points
// and lines, and screenshots of the window's clip rectangle as Targa files.
#pragma once
#include <cstdint>

void WINDOW_plot(int x, int y, uint32_t value);
// A premultiplied 0xAARRGGBB colour over the pixel.
void WINDOW_blendplot(int x, int y, uint32_t colour);
// The raw pixel; 0 outside the clip rectangle.
uint32_t WINDOW_getpixel(int x, int y);
void WINDOW_fillrect(int x, int y, int width, int height, uint32_t value);
void WINDOW_clear(uint32_t value);
// From (x0, y0) towards (x1, y1), the end point left out.
void WINDOW_line(int x0, int y0, int x1, int y1, uint32_t value);

// The driver path: an untextured (or texture-windowed) quad, outline, point
// and line in screen pixels, clipped against the float clip limits.
int DRAW_quad(float x, float y, float width, float height, uint32_t colour);
int DRAW_frame(float x0, float y0, float x1, float y1, uint32_t colour);
int DRAW_point(float x, float y, uint32_t colour);
int DRAW_line(float x0, float y0, float x1, float y1, uint32_t colour);

// Vertex values of the driver path; other drawing code may change them around
// its own drawing and put them back.
struct DRAWVALUES {
    float z, rhw;
    float uleft, uright, vtop, vbottom;
};
extern DRAWVALUES DRAW_values;
// Bit 0 would select straight-alpha blending; it stays 0 (premultiplied).
extern uint32_t DRAW_blendmode;

// Screenshots of the current window's clip rectangle. The result is the file
// write's: 1, or 0 with the failure reported by it through the abort hook.
int SCREEN_save(const char* name);
int SCREEN_capture(int flags, const char* name);
int SCREEN_filesize();
// The first free screenshot name "USER\KRV%03d.TGA" (000-999), making the
// folder when it is missing; 0 when all are taken.
int SCREEN_nextname(char* buffer, int size);
// The same name, taken for a save by creating it empty: another program
// saving in the same folder at once gets the next one.
int SCREEN_claimname(char* buffer, int size);
