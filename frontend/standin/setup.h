// The stand-in of the controller set-up screen until it is built: the two
// teams, the home side's profile, one of each widget of the kit and a "play"
// item. It puts the keyboard into home slot 0 (HOCKEY_USERS may say
// otherwise), plays on Enter or a click on play, and its options entry opens
// the options dialog.
#pragma once
#include "frontend/menu/types.h"
#include <cstdint>

struct GameSetupRecord;

// The screen function (key 1).
int SETUP_Enter(MenuTaskRecord* record);
// Runs the screen's leave when it is open (the front end's leave).
void SETUP_LeaveIfOpen();
// Writes the slots into the game set-up, logs "setup HOME AWAY CONTROLLERS"
// and starts the match.
void SETUP_Play();
// The twelve slots as text: '-' empty, 'K' the keyboard, a digit a joypad.
void SETUP_ControllerText(const GameSetupRecord& setup, char out[13]);
// The home side's profile for the match (logged as "profile 0 SLOT").
void SETUP_ChooseHomeProfile(int slot);
// The play item's colours (0xAARRGGBB): plain and with the focus.
constexpr uint32_t FE_STANDIN_PLAIN = 0xFF304878, FE_STANDIN_HIGHLIGHT = 0xFFF0B000;
