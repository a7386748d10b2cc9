// The controller and side set-up screen: the screen before every match. The
// keyboard and up to five joypads move from the device column into the six
// position slots of the home or the away side (by drag and drop, by the
// arrows beside them, or by the arrow keys and the joypad sticks); a slot
// can be locked to its position (the goalie's always is). Each side with a
// controller picks a profile; the match starts from the navigation bar.
//
// Slot word bits: 0 the position lock, 1-3 the device (6 none), 4-7 the
// owning machine (1 this one, 15 empty), 8 ready, 9-12 the slot's number.
#pragma once
#include "frontend/menu/types.h"
#include "frontend/setup/setupstate.h"

#include <cstdint>

struct GameSetupRecord;

enum {
    CONSET_HOMETEAM = 0, CONSET_AWAYTEAM = 1, CONSET_LEVEL = 2, CONSET_SWAP = 3, CONSET_LOCK = 6, CONSET_PLAY = 7,
    CONSET_ASSIGN = 8, CONSET_REMOVE = 9, CONSET_REDRAW = 14,
};
// Pending moves.
enum { CONSET_UP = 1, CONSET_DOWN = 2, CONSET_TOHOME = 4, CONSET_TOAWAY = 8 };
constexpr int CONSET_DEVICES = 6, CONSET_REPEAT = 10;

inline int CONSET_SlotDevice(uint32_t w) { return int((w >> 1) & 7); }
inline int CONSET_SlotOwner(uint32_t w) { return int((w >> 4) & 15); }
inline bool CONSET_SlotEmpty(uint32_t w) { return CONSET_SlotOwner(w) == 15; }
inline bool CONSET_SlotLocked(uint32_t w) { return (w & 1) != 0; }

// Every change of the set-up goes through here; 1.
int CONSET_Command(MenuItem* item, int command, int value, int second = 0, int third = 0);
// The slot holding the device on this machine, -1 none.
int CONSET_DeviceSlot(int device);
// One move of a device (as the arrows, keys and sticks give it); whether
// something changed.
bool CONSET_Move(int device, int move);
// The controllers per side on this machine.
void CONSET_CountSides(int out[2]);
// Whether a side may take controllers.
bool CONSET_SideChoosable(int side);
// The teams a side may choose from the league (those with players
// dressed), in league order; their number.
int CONSET_TeamList(int out[64]);
// The side's team steps to the next (step 1) or the previous (-1) team of
// the list, wrapping (commands 0 and 1).
void CONSET_StepTeam(int side, int step);
// The side (0 home, 1 away) whose team a device steps: the side of its
// slot; the keyboard outside the slots steps the home team; -1 none.
int CONSET_TeamSideOf(int device);
// The profile cyclers follow the sides' controller counts.
void CONSET_UpdateProfiles(const int before[2], const int after[2], int side);
// The cyclers the screen built (tests may give their own; null none).
void CONSET_SetCyclers(MenuItem* home, MenuItem* away);
// The cyclers' handler: a step that lands on the other side's profile steps on.
int CONSET_ProfileEvent(MenuItem* cycler, int event);
// The slots into the game set-up: devices at 3520, record keys and owners
// in the controller assignment at 3624, the locks in bits 16-27 at 3648;
// the controller layer is pointed at the user list for the records' bindings.
void CONSET_WriteControllers(GameSetupRecord* setup);
// The slots as text: '-' empty, 'K' the keyboard, a digit a joypad.
void CONSET_ControllerText(const GameSetupRecord& setup, char out[13]);
// The set-up state's slots as text: '-' empty, 'K' the keyboard, a digit a
// joypad; lower case ('k', 'q' for 1 ...) when locked.
const char* CONSET_SlotsText();
// The home side's profile for the match (logged as "profile 0 SLOT").
void CONSET_ChooseHomeProfile(int slot);

// The screen (a menu task), its per-frame tasks and its leave.
int CONSET_Enter(MenuTaskRecord* record);
int CONSET_InputTask(MenuTaskRecord* record);
int CONSET_RefreshTask(MenuTaskRecord* record);
int CONSET_Leave(MenuTaskRecord* record);
void CONSET_LeaveIfOpen();
