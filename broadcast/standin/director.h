// Stand-in of the match director and the HUD until they are built: the
// director's start resets the match state (which starts the controller
// layer) and registers the overlay cue listener; its tick drives the overlay
// manager, starts play (event 2: the stoppage's panels go, the score clock
// comes while the "Clock" setting is on) whenever play goes live and, with
// the setting off, puts up the score clock after every 900 ticks of live
// play. The overlay and caption managers are the real ones.
#pragma once
#include "broadcast/captions/ugiman.h"
#include "broadcast/overlay/ovman.h"
#include "broadcast/services.h"

void DIR_Init();
// The match state's reset that the director's start runs; the program's top
// gives it before the first match.
void DIR_SetMatchReset(int (*reset)());
void DIR_Init2();
void DIR_Update();
void DIR_Shutdown();
void DIR_ClearPlayFlag();
int DIR_UpdateCount(); // since DIR_Init (tests)

void HUD_UpdateDistances();
