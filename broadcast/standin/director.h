// Stand-ins of the match director, the HUD, the overlay manager and the
// caption manager until they are built: the director's start resets
// the match state (which starts the controller layer); the rest counts.
#pragma once

void DIR_Init();
void DIR_Init2();
void DIR_Update();
void DIR_Shutdown();
void DIR_ClearPlayFlag();
// Play restarts from a save point: of the director's work, the cameras'
// part only: both rows stopped, row 0 back on the game camera and, unless a
// stoppage is called, zoom preset 0.
void DIR_StartPlay();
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
