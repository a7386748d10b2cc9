// Stand-ins of the arena pieces the cameras call before their own issues
// build them. Each keeps its contract and remembers what reached it; none
// draws anything:
//   - the light rig's presets and the five lights' save, hand-back and restore;
//   - a character's camera point (the figure's position at chest height).
#pragma once
#include "arena/crowd/crowd.h"
#include "arena/objects/blimp.h"
#include "arena/trans/trans.h"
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

// ---- Characters ----
// The point a camera aims at on character n (the actor index): its drawn
// position at chest height. lens and eye are what the real character uses
// to frame itself. False when there is no such figure.
bool CHAR_GetCameraTarget(int n, float lens, const CVector3* eye, CVector3* out);

void CAMSTANDIN_Reset();
