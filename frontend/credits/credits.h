// The credits: the pages of "CREDITS.VIV" (one text entry a page, in
// archive order) scroll up between a fixed header and footer, at one pixel a
// step, ten while only the right pointer button is held. A line may carry a
// tag ("<X>" then the text) that picks its layout:
//   none, P  centred, white          H  yellow, 12 pixels lower
//   h        centred, yellow         T  title font, 24 lower   t  title font
//   D        "name<tab>role": the role in yellow below the name
//   C        "left<tab>right": two columns
// A line wider than 620 pixels is wrapped once, at the first blank from the
// middle on. The screen ends when the last line has gone, or by its button.
#pragma once
#include "frontend/menu/types.h"

#include <cstdint>

constexpr int CREDITS_ROW = 281;
constexpr int CREDITS_MAXLINES = 440;
constexpr int CREDITS_WIDTH = 620;
constexpr uint32_t CREDITS_WHITE = 0xFFFFFFFFu, CREDITS_YELLOW = uint32_t(-176);
constexpr int CREDITS_ELEMENTS = 3; // the elements a line may need

// Splits a page's text in place into lines (CR LF ends a line, runs of empty
// lines are skipped, text after the last break is not a line); at most max
// (440) pointers into lines. The count.
int CREDITS_ParseStrings(char* data, int size, char** lines, int max);

// One line laid out: its elements' texts, fonts, colours, alignment and
// offsets from the line's top at the page's centre, and the height it adds.
struct CreditLine {
    int count;
    const char* text[CREDITS_ELEMENTS];
    int font[CREDITS_ELEMENTS], align[CREDITS_ELEMENTS], x[CREDITS_ELEMENTS], y[CREDITS_ELEMENTS];
    uint32_t colour[CREDITS_ELEMENTS];
    int height;
};
// Lays out a line (the text is cut in place where it wraps). The text width
// comes from measure (font, text), the fonts' by default.
using CreditMeasure = int (*)(int font, const char* text);
void CREDITS_LayoutLine(char* line, CreditLine* out, CreditMeasure measure = nullptr);
// A page item at (x, y): one child a line, each starting hidden. Its height.
int CREDITS_MakePage(MenuItem* item, int x, int y, char** lines, int count);
// The scroll speed for the pointer's buttons (bit 0 left, bit 1 right).
int CREDITS_Speed(int buttons);

int CREDITS_Enter(MenuTaskRecord* record);
int CREDITS_ScrollTask(MenuTaskRecord* record);
int CREDITS_Leave(MenuTaskRecord* record);
int CREDITS_ExitEntry(MenuItem* item, int event);
// Opens the credits in place of the current screen (the exit choices' second).
void CREDITS_Open();
