// Stand-ins of the match director, the HUD, the overlay manager and the
// caption manager until they are built: the director's start resets
// the match state (which starts the controller layer); the rest counts.
#pragma once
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

class OVMAN {
  public:
    static void Init();
    static void Shutdown();
    // Queued only in live play (replay mode 1) while fewer than 10 wait.
    static void PostEvent(int id, int value, int extra);
    static int Queued();
};

void UGIMAN_Init();
void UGIMAN_Shutdown();
