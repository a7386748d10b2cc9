// The in-game screens that are plain lists, built in three steps (begin, add
// entries, finish): a list menu fills the side-0 screen with the standard
// 580 x 410 window, a column of text entries and an optional back button
// that returns to the pause menu; a pop-up is a small titled box of a few
// entries centred in a rectangle, pushed over the open screen. One list menu
// and one pop-up are under construction at a time. Game thread only.
//
// An entry's callback gets the entry's item and the kit's events; the entry
// carries its id (0-255) in the low byte of its flags (GMListEntryId) and its
// value in its user value.
#pragma once
#include "frontend/ingame/ingame.h"

// title and subtitle are owned (memory blocks freed with the menu) when their
// flags are set; a null subtitle shows the match's situation. value is the
// window's logo kind (0-3; anything else none).
void GMBeginListMenu(const char* title, int titleOwned, const char* subtitle, int subtitleOwned, int value,
                     int count, int back, MenuItemHandler callback);
void GMAddListEntry(int id, const char* text, int value);
// Shows entry index (in the order added) grey; it takes no focus.
void GMGreyListEntry(int index);
// Runs once with data when the menu under construction closes.
void GMSetListMenuDone(GMCallback done, const MenuTaskRecord* data);
void GMEndListMenu();

void GMBeginPopup(int x, int y, int width, int height, const char* title, int value, int count,
                  MenuItemHandler callback);
void GMAddPopupEntry(int id, const char* text, int value, int focus);
void GMOpenPopup();

int GMListEntryId(const MenuItem* entry);

// Layout of the two builders (tests): the list menu's items are the window,
// the back button, then the entries; a pop-up's the box, then the entries.
enum : int { GMLM_WINDOW, GMLM_BACK, GMLM_FIRST };
constexpr int GM_POPUP_MINWIDTH = 280;
constexpr uint32_t GM_POPUP_TITLE = 0xffffb400;
