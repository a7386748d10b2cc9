// The kit's buttons: labels in three colours, text and shape buttons, the
// animated push button, OK and cancel, tabs, the arrow pair and the swap
// button. A click plays the button's activation and then sends 17 (chosen)
// to the screen's handler; while a button animates, no other item reacts.
#pragma once
#include "frontend/menu/types.h"

struct WINDOW;
struct SHAPE;

// Item states of animated widgets beside idle, focused and pressed.
constexpr uint8_t ITEM_WAITING = 32, ITEM_APPEARING = 64, ITEM_LEAVING = 128;
constexpr uint16_t ITEM_SHOWN_STATES = 1 | 2 | 4; // idle, focused, pressed

// Item input from the pointer on or off (a button animating after a click
// turns it off).
void WIDGETS_ItemInput(int on);
// Three text elements: white when idle (also waiting, appearing, leaving),
// 0xFFFFFF50 focused, 0xFFF02020 pressed; only the first hit-testable.
void BTN_TripleText(MenuElement* e, int x, int y, int align, const char* text, int font, int hit);
void BTN_SetLabelColour(MenuItem* item, int first, uint32_t idle);
// A window of width composed from a left cap, a stretched middle and a right
// cap of the button shape set (height of the left cap; null when missing).
WINDOW* WIDGETS_ComposeRow(int left, int middle, int right, int width);
// A window filled with one entry tiled in both directions.
WINDOW* WIDGETS_ComposeTiles(int entry, int width, int height);
int WIDGETS_ShapeWidth(int entry);
int WIDGETS_ShapeHeight(int entry);
// The frames of an animation starting at entry.
SHAPE** WIDGETS_Frames(int entry);

void BTN_MakeText(MenuItem* item, int x, int y, const char* text, int font, MenuItemHandler handler);
// Up to three pictures (each only when given): normal (every state with
// always set, else idle), focus, pressed (1, 1 lower right when it is the
// focus one); a click sends 17.
void BTN_MakeShape(MenuItem* item, int x, int y, SHAPE* normal, SHAPE* focus, SHAPE* pressed, int always, int mode,
                   MenuItemHandler handler);
// Types 0 and 1 small, 2 and 3 large; 1 and 3 put the label on the left.
void BTN_MakePush(MenuItem* item, int x, int y, const char* text, int type, MenuItemHandler handler);
void BTN_DisablePush(MenuItem* item);
void BTN_MakeAnimated(MenuItem* item, int first, int entryFrames, int highlightFrames, int x, int y,
                      MenuItemHandler handler);
void BTN_MakeOk(MenuItem* item, int x, int y, MenuItemHandler handler);
void BTN_MakeCancel(MenuItem* item, int x, int y, MenuItemHandler handler);
void BTN_MakeTab(MenuItem* item, const char* text, int width, int x, int y, MenuItemHandler handler);
void TAB_SetActive(MenuItem* tab, int on);
void BTN_DisableTab(MenuItem* tab);

// An arrow of the selector and the pair: first entry e (62 left, 81 right).
void ARR_Make(MenuItem* item, int entry, int x, int y, MenuItemHandler handler);
// Arrow focus and its loss: both arrows of a pair animate.
void ARR_Focus(MenuItem* arrow, int on);
// Two arrows stepping a value in 0..count-1, wrapping; the handler gets 1
// (right) or 3 (left), then 17.
void ARR_MakePair(MenuItem* item, int x, int y, int count, int current, int side, MenuItemHandler handler);
int ARR_GetPairValue(const MenuItem* item);
int ARR_GetPairCount(const MenuItem* item);
void ARR_SetPairValue(MenuItem* item, int value);
void ARR_EnablePair(MenuItem* item);
void ARR_DisablePair(MenuItem* item);

void SWP_Make(MenuItem* item, int x, int y, MenuItemHandler handler);
