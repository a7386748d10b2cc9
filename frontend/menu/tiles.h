// Redraw tiles: the front end draws only what changed. The screen is cut
// into 32 x 16 tiles; a change marks the tiles under a rectangle for redraw;
// once a frame the marked tiles are taken as rectangles, drawn into the back
// window and become copy tiles, which are then copied to the display and
// become clean.
#pragma once
#include <cstdint>

struct WINDOW;

constexpr int TILE_WIDTH = 32, TILE_HEIGHT = 16;
enum : uint8_t { TILE_CLEAN = 0, TILE_REDRAW = 1, TILE_COPY = 2 };

// Nothing when already made or the size is not within 1..2048 x 1..1024.
void TILES_Init(int width, int height);
void TILES_Free();
// 1 or 2 marks every tile; 0 clears the map.
void TILES_MarkAll(int mark);
void TILES_Mark(int x, int y, int width, int height, int mark);
// The next rectangle (pixels) of tiles carrying the mark, re-marked as it is
// taken (redraw tiles become copy tiles, copy tiles clean); 0 when none.
int TILES_NextRect(int mark, int* x, int* y, int* width, int* height);
// The tile byte at a column and row (tests); -1 outside.
int TILES_Get(int column, int row);
// Whether a tile under the rectangle carries the mark.
bool TILES_Any(int x, int y, int width, int height, int mark);
int TILES_Columns();
int TILES_Rows();

void MENU_MarkRedraw(int x, int y, int width, int height);
void MENU_MarkCopy(int x, int y, int width, int height);
// The two passes of a menu frame: the redraw rectangles drawn into the
// target window, and the copy rectangles moved from the back window to the
// display. Each returns the rectangles it handled.
int MENU_RedrawDirty(WINDOW* target);
int MENU_CopyDirty();
