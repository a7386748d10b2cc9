// The main menu's navigation-bar entries and their option lists: the
// league list (screens of a league, roster resets), the mode list, the
// options entry, the load-game and load-highlight entries, the profile
// list; and the rectangle helpers of the set-up screen. Options whose
// screens this system lacks open an empty screen that Esc or its back
// entry leaves.
#pragma once
#include "frontend/menu/types.h"
#include <cstdint>

struct MMenuLeagueList {
    int32_t kind, value;
    int32_t ids[12];
    const char* labels[12];
    int32_t count;
    MenuItemHandler handler;
    int32_t hint;
};
struct MMenuModeList {
    int32_t kind, value;
    int32_t ids[3];
    const char* labels[3];
    int32_t count;
    MenuItemHandler handler;
    int32_t hint;
};
struct MMenuOptionsEntry {
    int32_t type, value;
    MenuItemHandler handler;
    int32_t hint;
};
struct MMenuPlainEntry {
    int32_t kind;
    MenuItemHandler handler;
    int32_t hint;
};
struct MMenuProfileList {
    int32_t type;
    const char* labels[5];
    int32_t values[5];
    int32_t count;
    MenuItemHandler handler;
    int32_t hint;
};
struct MMenuRect {
    int16_t left, top, right, bottom;
};

void MMENU_BuildLeagueList(MMenuLeagueList* record, int kind, int value);
void MMENU_BuildModeList(MMenuModeList* record, int kind, int value);
void MMENU_SetOptionsEntry(MMenuOptionsEntry* record, int type, int value);
MMenuPlainEntry* MMENU_SetLoadGameEntry(MMenuPlainEntry* record, MMenuPlainEntry* other);
void MMENU_SetLoadHighlightEntry(MMenuPlainEntry* record, int kind);
void MMENU_BuildProfileList(MMenuProfileList* record, int type);

// The handlers (item, event); they act on event 17.
int MMENU_LeagueChosen(MenuItem* item, int event);
int MMENU_ModeChosen(MenuItem* item, int event);
int MMENU_OptionsChosen(MenuItem* item, int event);
int MMENU_LoadGameChosen(MenuItem* item, int event);
int MMENU_LoadHighlightChosen(MenuItem* item, int event);
int MMENU_ProfileChosen(MenuItem* item, int event);
int MMENU_NoProfileChosen(MenuItem* item, int event);
// The confirmation's answer (data: the selector record; 17 OK).
void MMENU_RosterResetConfirmed(void* data, int value);

// What the handlers decide, on their own (tests): the value the mode list's
// ids 0 and 1 pass in a game mode; the options dialog's mode for a record
// type.
int MMENU_ModeValue(int gameMode);
int MMENU_OptionsMode(int type);

// The main menu's records, as its bar registers them (built by
// MMENU_RegisterBar, which adds the entries to the bar being built).
MMenuLeagueList* MMENU_LeagueRecord();
MMenuModeList* MMENU_ModeRecord();
MMenuProfileList* MMENU_ProfileRecord();
void MMENU_RegisterBar();

// A screen this system lacks: only a back entry; Esc or the entry returns
// to the main menu.
int MMENU_EmptyScreen(MenuTaskRecord* record);

int RECT_Left(const MMenuRect* rect);
int RECT_Top(const MMenuRect* rect);
int RECT_Width(const MMenuRect* rect);
int RECT_Height(const MMenuRect* rect);
