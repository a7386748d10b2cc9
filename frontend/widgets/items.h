// The kit's items: the plain item operations, the button shape set the
// widgets draw from, and the toggle and the selector.
#pragma once
#include "frontend/menu/types.h"
#include "frontend/widgets/ranges.h"

struct SHAPE;
struct WINDOW;

constexpr uint32_t ITEM_KIND(char a, char b, char c) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16;
}
constexpr uint32_t KIND_SYS = ITEM_KIND('S', 'Y', 'S'), KIND_TXT = ITEM_KIND('T', 'X', 'T'),
                   KIND_BTN = ITEM_KIND('B', 'T', 'N'), KIND_TGL = ITEM_KIND('T', 'G', 'L'),
                   KIND_LDR = ITEM_KIND('L', 'D', 'R'), KIND_ARR = ITEM_KIND('A', 'R', 'R');

// Clears the record but keeps the parent and the array-owner bit.
void ITEM_Init(MenuItem* item, int x, int y, int elementCount, MenuItemHandler handler);
void ITEM_SetEnabled(MenuItem* item, int on);
void ITEM_SetVisible(MenuItem* item, int on);
void ITEM_SetState(MenuItem* item, int state);
int ITEM_GetState(const MenuItem* item);
// Shown at once when the item has the focus, else when it gets it.
void ITEM_SetHint(MenuItem* item, const char* text);
void ITEM_MakeText(MenuItem* item, int x, int y, int align, const char* text, int font, int word,
                   MenuItemHandler handler);
void ITEM_MakeRect(MenuItem* item, int x, int y, int align, int width, int height, uint32_t argb, int hit,
                   int frame, MenuItemHandler handler);
// "SYS" items with one shape or window element shown in every state; the
// item owns the window. The opaque window is drawn at alpha 255.
void ITEM_MakeShape(MenuItem* item, int x, int y, int align, SHAPE* shape, int hit, int mode,
                    MenuItemHandler handler);
void ITEM_MakeWindow(MenuItem* item, int x, int y, int align, WINDOW* window, int hit, int alpha, int mode,
                     MenuItemHandler handler);
void ITEM_MakeOpaqueWindow(MenuItem* item, int x, int y, int align, WINDOW* window, int hit, int mode,
                           MenuItemHandler handler);
// A bevelled line: four 1-pixel rows, black, white, grey-blue and black.
void ITEM_MakeDivider(MenuItem* item, int x, int y, int align, int width);
// The hint by FRONT string number (-1 none): shown at once when the item has
// the focus; the stored form leaves the hint line alone.
void ITEM_SetHintId(MenuItem* item, int id);
void ITEM_StoreHintId(MenuItem* item, int id);
// The first element's shape or text, font, colour, and whether it frees its
// text with itself.
void ITEM_SetElementData(MenuItem* item, void* data);
void ITEM_SetElementFont(MenuItem* item, int font);
void ITEM_SetElementColour(MenuItem* item, uint32_t colour);
void ITEM_SetElementOwnsData(MenuItem* item, int on);

// "value ITEM V" in the front end's log, the item by its index path.
void WIDGETS_LogValue(const MenuItem* item, int value);

// The button shape set: 579 entries by name from game files 5-7.
constexpr int BUTTON_SHAPES = 579;
int WIDGETS_Start();
void WIDGETS_Stop();
SHAPE* WIDGETS_Shape(int entry);
// The whole set (null before the kit starts).
SHAPE** WIDGETS_ShapeSet();
// String n of the FRONT text bank.
const char* WIDGETS_Front(int n);
// The name entry n is looked up by in its file ("" for an empty entry) and
// the file (0 btnshape, 1 btnframe, 2 btnnavi; -1 none).
int WIDGETS_ShapeName(int entry, char out[8]);

// Toggle: two labels, index clamped to 0/1; a click flips it and sends 17.
// The caption (when given with an offset) stands at -offset, or at +offset
// on side 1, where the value label goes left of the switch.
void TGL_Make(MenuItem* item, const char* const labels[2], int index, const char* caption, int captionOffset,
              int side, int x, int y, MenuItemHandler handler);
void TGL_Select(MenuItem* item, int index);
void TGL_Disable(MenuItem* item);
void TGL_Enable(MenuItem* item);
// Selector: arrows as children 0 and 1, the value button as child 2; an
// arrow's click or repeat steps the index, wrapping, and sends 17. values
// holds count labels, or in type 2 count pairs of shapes (normal, focus);
// type 1 mirrors it with the caption on the right. The pop-up list shows
// shown rows (0 all) in a direction (0 above, 1 right, 2 below, 3 left).
void LDR_Make(MenuItem* item, const void* values, const char* caption, int captionOffset, int count, int shown,
              int index, int direction, int type, int x, int y, MenuItemHandler handler);
void LDR_SetIndex(MenuItem* item, int index);
// FRONT strings for the value button and the arrows (-1 leaves one alone).
void LDR_SetHints(MenuItem* item, int value, int left, int right);
void LDR_Disable(MenuItem* item);
// Opens the list as a pop-up level: a row closes it with its index (the
// selector then gets 17), cancel with -1 (18). 0 when it cannot open.
int LDR_OpenList(MenuItem* item);
// A bare "LDR" record (no children, never drawn) holding a navigation
// entry's options, its caption and its handler; index 0.
void LDR_MakeListRecord(MenuItem* item, const char* const* options, int count, const char* caption,
                        MenuItemHandler handler);
// Its list, with the box's right edge at right and its bottom at bottom.
int LDR_OpenListAt(MenuItem* record, int right, int bottom);
// Where the last list opened (tests).
PopupBox LDR_ListBox();
int LDR_GetIndex(const MenuItem* item);

// A rating (entry 162 with the number, at most 4 digits) coloured from the
// rating ramp.
void BTN_MakeRating(MenuItem* item, int rating, int x, int y, MenuItemHandler handler);
void BTN_SetRating(MenuItem* item, int rating);
