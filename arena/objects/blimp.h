// The blimp over the stands: shown and hidden by the camera manager; while
// shown it floats between two way-points on one side of the arena and is a
// member of the region "AboveIce".
#pragma once
#include "engine/math/vecmath.h"

void BLIMP_Show();
void BLIMP_Hide();
bool BLIMP_IsShown();
// Where it floats now (the cameras aim at it): between its way-points while
// shown, high over centre ice toward the far end otherwise.
void BLIMP_GetPosition(CVector3* out);
// A random way-point (tests): an end-zone or a side point.
CVector3 BLIMP_RandomPoint();
// The four side bits of a point (x <= -2164, x >= 2164, z <= -4400, z >= 4400).
int BLIMP_Sides(const CVector3& p);
void BLIMP_Reset();
