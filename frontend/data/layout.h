// Layout files (.lay, in "LAY.VIV"): each object's position and size by its
// name, from either dialect. A text that starts with "[Section0]" is read
// with the section parser ("xposition", "yposition", "width", "height");
// any other with the DAFI reader ("pos" and "size", each "a,b"). One layout
// is loaded at a time.
#pragma once
#include "frontend/menu/types.h"

#include <cstdint>

struct WINDOW;

constexpr int LAYOUT_ARCHIVE = 2; // "LAY.VIV"

struct LayoutBox {
    int16_t x0, y0, x1, y1;
};

// 1 loaded; 0 (nothing loaded) when the file cannot be read.
int LAYOUT_Load(const char* name);
// The same from a text in memory (copied).
int LAYOUT_LoadText(const char* text, int size);
void LAYOUT_Free();
// 0 PARSE, 1 DAFI, -1 nothing loaded.
int LAYOUT_Dialect();

// Each leaves the outputs as they were when the object or a key is missing;
// 1 when the object was found.
int LAYOUT_GetPosition(const char* name, int* x, int* y);
int LAYOUT_GetRect(const char* name, int* x, int* y, int* width, int* height);
// x1 = x + width - 1, y1 = y + height - 1; 0 (box untouched) when missing.
int LAYOUT_GetBox(const char* name, LayoutBox* box);

// Builders at an object's position (0, 0 when the layout lacks it).
// A picture item of a window the item then owns (drawn with its alpha).
void LAYOUT_PlacePicture(MenuItem* item, const char* name, WINDOW* picture, MenuItemHandler handler);
void LAYOUT_PlaceText(MenuItem* item, const char* name, const char* text, int font, int align,
                      MenuItemHandler handler);
// A text placed from the object's position moved by dx, dy.
void LAYOUT_PlaceTextAt(MenuItem* item, const char* name, const char* text, int dx, int dy, int font, int align);
void LAYOUT_PlaceToggle(MenuItem* item, const char* name, const char* const labels[2], int index,
                        MenuItemHandler handler);
void LAYOUT_PlaceSlider(MenuItem* item, const char* name, int vertical, int length, int total, int visible,
                        MenuItemHandler handler);
void LAYOUT_PlaceSwapper(MenuItem* item, const char* name, const char* const* values, int count, int index,
                         MenuItemHandler handler);
