// Stand-ins of the front end until it is built. They keep the
// contract the game shell relies on and nothing more: FE_Run makes the
// exhibition set-up of the built league (home 23 v away 7) and shows one
// menu screen that asks for a match; the panel fonts only remember what
// reached them.
#pragma once
#include "frontend/grover/grover.h"
#include "frontend/services.h"
#include <cstdint>

// 1 play a match, 2 end the program; 0 while the front end runs.
extern int gFrontEndResult;
// 1 while a highlight file plays (the in-game menus read it).
extern int gPlayingHighlight;

// Enters the front end (first: the first entry) and returns 1 when a match
// is asked for (the loading screen is up then), 0 to end the program. Sets the game mode (2) on each entry.
// HOCKEY_SEED in the environment fixes the set-up's random seed, so that a
// match replays the same. Until the main menu lands, the first entry runs
// one screen on the menu machinery: a "play" item whose activation (click,
// or Enter) asks for the match, the exit button with its choices, and a 3 s
// idle timer that asks for the match; later entries show the picture screen,
// which ends the program after 3 s without input.
int FE_Run(int first);
void FE_StartMatch();
// Who plays with the keyboard: the side of the one keyboard user (0 home,
// 1 away), -1 nobody (computer against computer). HOCKEY_USERS in the
// environment: "home" (the default), "away" or "none".
int FE_KeyboardUserSide();
// Puts the keyboard user on the side's first slot of the exhibition
// settings (the only user); -1 leaves every slot without a user.
void FE_SetKeyboardUser(int side);
void FE_RequestQuit();
// What shows a frame the menus copied to the display (the program's).
void FE_SetPresentHook(void (*present)());
// The stand-in screen's colours (0xAARRGGBB): the play item plain and with
// the focus.
constexpr uint32_t FE_STANDIN_PLAIN = 0xFF304878, FE_STANDIN_HIGHLIGHT = 0xFFF0B000;
// The uniform number each side wears (the files "uni%04d.fsh"): team x 2,
// plus 1 for the away side's away jersey.
int FE_UniformNumber(int team, int side);
// Entries so far (tests).
int FE_RunCount();
// The intro movie, the legal and the title screens.
void FE_ShowTitleScreens();

// The profiles are the front end's own (frontend/profile).
#include "frontend/profile/profilelist.h"

void FreeLoadingScreen();

// The in-game menus (GMInitMENU, GMFrameMENU ...) are frontend/ingame's.
#include "frontend/ingame/ingame.h"

void FE_FreeFontList();

// The panel fonts are the panel layer's (frontend/grover).
