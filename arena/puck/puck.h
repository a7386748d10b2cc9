// The puck as the render manager draws it: three models of the puck at
// levels of detail ("I_PuckLOD0" .. "I_PuckLOD2" of the arena world) placed
// at the puck's scene trajectory every drawn frame, one chosen by the arena
// detail and the distance to the camera, and behind a fast puck a dark
// trail of two screen triangles. The puck's screen position is published.
// Game thread only.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

class CTrajectory;
class CWorld;

// The puck's screen position (x, y), rewritten at every update.
extern float gPuckScreen[2];

// From the render manager's set-up and shutdown: finds the instances and
// puts the member "Puck" into the region "R_Ice" (its update and draw are
// called whenever the region is drawn). Missing names are reported.
void RMInitPuck(CWorld* world);
void RMShutdownPuck();
void RMShowPuck();
void RMHidePuck();
bool RMIsPuckShown();
void RMResetPuckTrail();
// The two region-member functions.
int RMPuckUpdate(void* user);
int RMPuckDraw(void* user);
// The trajectory the puck is drawn from (the puck figure's); tests may set
// another.
void RMSetPuckTrajectory(CTrajectory* t);
int RMPuckLevel();   // the level chosen by the last update
// The point the last update placed the puck at (world x, height, z).
CVector3 RMPuckDrawnPosition();
bool RMPuckTrailDrawn(); // the last draw drew the trail

// The pieces, for tests.
int PUCK_LevelCap(int arenaDetail);
int PUCK_ChooseLevel(int cap, float distance, float fov);
// Trail points P -/+ 12 x, P -/+ 12 z and the tail, when the speed is above
// 120; false (nothing written) otherwise.
bool PUCK_TrailPoints(const CVector3& p, const CVector3& velocity, CVector3 out[5]);
// The colour of a trail corner (0, 1) or the tail (2).
uint32_t PUCK_TrailColour(int vertex, bool capabilityBit0);
// The orientation drawn: the diagonal x 0.75 for the free camera (kind 1).
CMatrix4 PUCK_Orientation(const CMatrix4& trajectory, int cameraKind);
