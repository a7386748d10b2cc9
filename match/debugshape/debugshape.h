// Debug shapes of the rink view: the "cross" and "arrow" models and the
// "debug.ffn" font from the arena archive, drawn into the 3-D scene only
// when a developer display asks (the camera-target display marks its target
// with the cross). Set up and torn down with the render manager.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

struct FONT;

// Loads the shapes and the font from "arenapc.viv" and closes the archive.
// A shape that is missing or refused is left out with a message on stderr
// (its draws fall back to a marker); a missing font leaves the font null.
// True when both shapes loaded.
bool DEBUG_LoadShapes();
// Destroys the instances, then the models, and frees the font. Safe to call
// twice or without a load.
void DEBUG_FreeShapes();

// The cross at a world point: the model where it loaded, otherwise the
// renderer's small marker in 0xFF000000. The colour is the caller's tag; the
// model keeps its own materials.
void DEBUG_DrawCross(uint32_t colour, const CVector3& point);
// The arrow at a world point, turned about the vertical by angle (radians;
// 0 points along +z). Without the model, the marker as for the cross.
void DEBUG_DrawArrow(uint32_t colour, const CVector3& point, float angle);

// The marker (the replay target cue's): the arrow model at the position,
// turned by the yaw; without it a black marker. Size and colour are not
// used.
void MARKER_Draw(float yaw, const float* position, float size, int colour);

bool DEBUG_HasCross();
bool DEBUG_HasArrow();
// The debug font, or null when "debug.ffn" is missing or refused.
FONT* DEBUG_Font();
