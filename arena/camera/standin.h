// Stand-ins of the arena pieces the cameras call before their own issues
// build them. Each keeps its contract and remembers what reached it; none
// draws anything:
//   - the light rig's presets and the five lights' save, hand-back and restore;
//   - the letterbox bars (heights and states kept), the screen transitions
//     (pending kind, starts and cancels counted);
//   - a character's camera point (the figure's position at chest height).
#pragma once
#include "arena/crowd/crowd.h"
#include "arena/objects/blimp.h"
#include "engine/math/vecmath.h"

// ---- Light rig presets ----
void LIGHTRIG_SetPreset(int preset);
int LIGHTRIG_GetPreset();   // the last preset set (-1 none yet)
int LIGHTRIG_PresetCount(); // presets set so far
// The five lights' states and controllers: saved, handed back to their
// controllers (menus), restored where a controller changed.
void LIGHTRIG_SaveLights();
void LIGHTRIG_ReleaseLights();
void LIGHTRIG_RestoreLights();

// ---- Letterbox bars ----
class CLetterbox {
  public:
    void SetTarget(float height, float rate);
    void Update(float seconds);
    int barState = 0; // 0 idle, 1 growing, 2 shrinking
    float barTarget = 0, barHeight = 0, barRate = 0;
};
extern CLetterbox gLetterbox;

// ---- Screen transitions ----
void TRANS_SetPending(int kind);
void TRANS_StartPending();
void TRANS_Cancel();
int TRANS_GetPending();
int TRANS_Started(); // kinds started so far (0 counts nothing)
int TRANS_LastStarted();
int TRANS_Cancels();
void TRANS_ResetStandIn();

// ---- Characters ----
// The point a camera aims at on character n (the actor index): its drawn
// position at chest height. lens and eye are what the real character uses
// to frame itself. False when there is no such figure.
bool CHAR_GetCameraTarget(int n, float lens, const CVector3* eye, CVector3* out);

void CAMSTANDIN_Reset();
