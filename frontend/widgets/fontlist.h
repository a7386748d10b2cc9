// The front end's fonts: a list of loaded fonts keyed by id (0 small,
// 1 and 2 standard, 3 title; game files 1-4), the current one, measuring
// and aligned printing. 0 is success unless stated.
#pragma once
#include <cstddef>
#include <cstdint>

struct FONT;

int FONTLIST_Start();
int FONTLIST_StartAll();
void FONTLIST_Clear();
// Takes the data (a MEM block) when it succeeds; 1 when the list is not
// started, the id is present or the data is not a font.
int FONTLIST_Add(void* data, size_t size, int id);
int FONTLIST_Remove(int id);
// 1 list not started, 2 id not loaded (no current font then).
int FONTLIST_Select(int id);
int FONTLIST_Load(int id);
int FONTLIST_CurrentId(int* id);
int FONTLIST_SetColour(uint32_t argb);
// Alignment: 1 x is the centre, 2 the right edge; 16 y is the middle, 32 the bottom.
int FONTLIST_Print(int align, int x, int y, const char* text);
int FONTLIST_Extent(int* width, int* height, const char* text);
int FONTLIST_ExtentOf(int id, int* width, int* height, const char* text);
FONT* FONTLIST_Font(int id);
int FONTLIST_Count();
