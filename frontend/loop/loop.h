// The front-end loop: one run of the menus between matches. FE_Run enters
// (text banks, fonts, logos, the backdrop, the profiles, the menu music),
// opens its first screen, runs the menu machinery frame by frame until a
// screen sets the result word, and leaves again. Beside it the contract the
// game shell relies on: who plays with the keyboard, the present hook, the
// uniforms, the loading screen's release and the demonstration flags the
// match reads.
#pragma once
#include "frontend/grover/grover.h"
#include "frontend/services.h"
#include <cstdint>

struct AudStreamInfo;

// 1 play a match, 2 end the program; 0 while the front end runs.
extern int gFrontEndResult;
// 1 while a highlight file plays (the in-game menus read it).
extern int gPlayingHighlight;

// The start-up message flag: while set, the main menu shows its message
// (FRONT 1602) as it opens, and clears it.
extern uint8_t FE_StartupMessage;

// The demonstration match: set while it plays; a key or button press then
// ends the match and sets DemoInterrupted (and DemoEndedByKey when the key
// was Enter, Esc or Space, which skips the attract sequence).
extern uint8_t DemoRunning, DemoInterrupted, DemoEndedByKey;
// The match is a demonstration: a press ends it. Called by the match's frame
// loop with the key read (0 none) and whether a mouse button is down; 1 when
// the match is to end.
int FE_DemoInput(int key, int button);

// Runs the front end once (first: the program's first entry); 1 when a
// match is to be played (the loading screen is up then), 0 to end the
// program. The first entry and every entry after a demonstration open the
// main menu; an entry after a user's match opens the closing picture.
// HOCKEY_FE_SETUP_FIRST=1 in the environment opens the set-up on the first
// entry instead, whose idle timer starts the match after 3 s (the quick
// start the program's own tests use). HOCKEY_SEED fixes the set-up's seed,
// the demonstrations' (counting up from it) and the menus' draws.
int FE_Run(int first);
void FE_Enter();
void FE_Leave();
// Prepares the match about to be played (a demonstration in "Current Mode"
// 1: two distinct random clubs 0-29), stops the menu sound and asks for the
// match.
void FE_StartMatch();
void FE_RequestQuit();
void FE_RequestMatch();
// The game mode the current run was entered with (1 after a demonstration).
int FE_EntryMode();
// Whether the program runs with the quick start (HOCKEY_FE_SETUP_FIRST).
bool FE_SetupFirst();

// ---- Demonstration teams ----
// Two distinct clubs 0-29 drawn from the library's generator.
void FE_DrawDemoTeams(int* home, int* away);
// The set-up record's adjustments for a demonstration (teams already made).
void FE_AdjustDemoSetup(uint8_t* record);

// ---- Text banks ----
// The four banks a language loads (FRONT, HINTTEXT, TASKTEXT, CARDTEXT);
// a language outside 1-5 counts as English.
void FE_LanguageBanks(int language, int out[4]);

// ---- Menu music ----
constexpr int FE_TUNES = 100, FE_TUNEPATH = 512, FE_BUILTINTUNE = 241;
enum : uint32_t { TUNE_FILE = 1, TUNE_CHOOSABLE = 2, TUNE_CHOSEN = 4 };
struct MenuTune {
    char path[FE_TUNEPATH];
    uint32_t flags; // bits 3 on: the game-file row of a built-in tune
};
// Fills table (FE_TUNES entries): the built-in tune when builtin, then the
// user's tunes (names) under folder; at most FE_TUNES. The count.
int FE_CollectTunes(MenuTune* table, int builtin, const char* folder, const char* const* names, int count);
// Draws with rnd until a choosable entry not yet chosen is hit and marks it;
// its index, -1 without candidates.
int FE_ChooseTune(MenuTune* table, int count, int (*rnd)());
void FE_StartMenuMusic(int watcher);
int FE_MenuMusicTask(int argument, int lateness);
void FE_StopSound(int fade);
void FE_StopSoundNow();
void FE_ReopenBaseLeague();

// What the loop asks of the sound layer (the game sounds by default); tests
// give their own to see the fades and waits.
struct FeSoundOps {
    int (*enabled)();
    void (*init)();
    void (*shutdown)();
    int (*fade)(int channel, int percent, int ms);
    int (*queueFile)(int channel, const char* path, uint32_t offset);
    int (*queueRow)(int channel, int row, uint32_t offset);
    int (*info)(int channel, AudStreamInfo* out);
    int (*closeChannels)();
    void (*wait)(int ticks); // waits while polling the periodic tasks
};
void FE_SetSoundOps(const FeSoundOps* ops); // null: the game's

// ---- The contract with the game shell ----
// Who plays with the keyboard: the side of the one keyboard user (0 home,
// 1 away), -1 nobody (computer against computer). HOCKEY_USERS in the
// environment: "home" (the default), "away" or "none".
int FE_KeyboardUserSide();
// Puts the keyboard user on the side's first slot of the exhibition
// settings (the only user); -1 leaves every slot without a user.
void FE_SetKeyboardUser(int side);
// What shows a frame the menus copied to the display (the program's).
void FE_SetPresentHook(void (*present)());
// Shows what was drawn on the display (the hook's work).
void FE_Present();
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
