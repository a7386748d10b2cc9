// The match director: the producer's desk of a match. Once a game tick it
// drives the overlay manager and the set plays, ends the player inset, keeps
// the arena scoreboard's 43-byte summary up to date and, with the "Clock"
// setting off, brings up the score clock after every 900 ticks of live play.
// It offers the shots the match rules ask for (the player inset in the top
// right corner, the two-player shot, the game camera at the start of play)
// and keeps set plays clear of clutter: the characters' display modes are
// saved and restored around them, and skaters that would stand between the
// camera and the cast leave the scene. Game thread only.
#pragma once
#include "broadcast/captions/ugiman.h"
#include "broadcast/overlay/ovman.h"
#include "broadcast/services.h"

#include <cstdint>

constexpr int DIR_SUMMARYSIZE = 43;
constexpr int DIR_ACTORS = 47;
constexpr int DIR_CLOCKTICKS = 900;    // live ticks between score clocks
constexpr int DIR_BRIEFINSET = 90;     // ticks of a brief inset
constexpr int DIR_MODE_OUT = 1;        // display mode: out of the scene
constexpr int DIR_NEARCAST = 480;      // skaters this near a cast member go

void DIR_Init();
// The match state's reset that the director's start runs; the program's top
// gives it before the first match.
void DIR_SetMatchReset(int (*reset)());
void DIR_Init2();
void DIR_Shutdown();
void DIR_ClearPlayFlag();
void DIR_Update();
// DIR_StartPlay (broadcast/services.h): play restarts from a save point.

// The inset: player's close-up on camera row 1 for `ticks` game ticks, shown
// in the render manager's view 1 at the top right.
// (DIR_ShowPlayerInset, DIR_ShowPlayerInsetBrief: broadcast/services.h.)
void DIR_HideInset();
// (DIR_ShowTwoShot, DIR_GetHighlightedPlayer: broadcast/services.h.)

// Display modes around set plays (DIR_MarkHidden: broadcast/services.h).
void DIR_SaveDisplayModes();
int DIR_SavedDisplayMode(int actor);
// Once a displayed frame: skaters between the camera and the cast go.
void DIR_HideBlockers();
// The cameras' mode-change callback.
void DIR_OnCameraModeChange();
// The frame loop's pass for it (the clutter pass).
void HUD_UpdateDistances();

// The score summary.
void DIR_RefreshScoreSummary();
const uint8_t* DIR_GetScoreSummary();
// The draw routine of the demonstration match's banner.
void DIR_DrawDemoBanner(int, int);

// Inspection (tests, the match log).
int DIR_UpdateCount(); // since DIR_Init
int DIR_InsetCountdown();
int DIR_ScoreClockTimer();
bool DIR_PlayStarted();
int DIR_DemoBanner();
// Where the inset is drawn on a screen of the given size.
void DIR_InsetRect(int screenWidth, int screenHeight, int* x, int* y, int* width, int* height);
// The cast test of the clutter pass (tests give their own; null: the set
// plays' script actors).
void DIR_SetCastTest(bool (*isCast)(int actor));
