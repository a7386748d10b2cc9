// Widgets that pick a user profile: a profile list (a value selector in the
// front end; in a match the tracking match profiles) and a profile cycler
// (an arrow pair with the chosen profile's name beside it). Both keep their
// entries in a table the item owns (its user data), built from the profile
// list.
#pragma once
#include "frontend/menu/types.h"

#include <cstdint>

class CUserProfile;

constexpr int PROFWIDGET_ENTRIES = 11;

using ProfileChoice = int (*)(MenuItem* item, CUserProfile* profile);

struct ProfileEntryTable {
    // "PROFILE_NAME" blocks, each sized to its text; first, so that a
    // selector reads the table as its labels.
    char* names[PROFWIDGET_ENTRIES];
    int32_t index[PROFWIDGET_ENTRIES]; // slot 0-9 or side 0/1, -1 guest, 11 none, -2 after the last
    int32_t count;
    ProfileChoice choice;
    MenuItemHandler extra;
};

// Mode 0: the saved profiles (slots 0-9) on a value selector; modes 1 and 2:
// the match profiles that track challenges (mode 1 upper-cased).
void PROFWIDGET_MakeList(MenuItem* item, int x, int y, int selected, int mode, ProfileChoice choice,
                         MenuItemHandler extra);
int PROFWIDGET_OnListEvent(MenuItem* item, int event);

// The saved profiles, or the guest (FRONT 2817) when there is none, then
// always no profile (FRONT 2743). Children: the arrow pair (0) and the
// name (1); style 0, 16 or 32 puts the arrows right of x, else left of it.
void PROFWIDGET_MakeCycler(MenuItem* item, int x, int y, int selected, int style, MenuItemHandler handler);
int PROFWIDGET_OnArrowEvent(MenuItem* arrow, int event);
// Back (event 3) or on; the new entry's profile index.
int PROFWIDGET_Step(MenuItem* cycler, int event);
// Makes the entry with that index current and tells the handler (event 12),
// returning its answer; -1 and nothing changed when no entry has it.
int PROFWIDGET_SelectProfile(MenuItem* cycler, int index);
int PROFWIDGET_GetProfileSlot(const MenuItem* cycler);
int PROFWIDGET_GetPosition(const MenuItem* cycler);
void PROFWIDGET_SetPosition(MenuItem* cycler, int position);
int PROFWIDGET_GetCount(const MenuItem* cycler);
void PROFWIDGET_ShowCurrent(MenuItem* cycler);
const char* PROFWIDGET_CurrentName(const MenuItem* cycler);
void PROFWIDGET_Enable(MenuItem* cycler);
void PROFWIDGET_Disable(MenuItem* cycler);
