// Stand-ins of the arena pieces the render manager and the arena scene call
// before their own issues build them: the camera manager's views (row 0 a
// fixed view from above one side's boards, row 1 off), the light rig
// (preset 0), and the characters, puck, nets' dents, bench players,
// particles, trails, crowd, glass, scoreboard, doors, reflections, ice
// spotlights, overlays and screen transitions, which draw nothing yet.
#pragma once
#include "engine/math/vecmath.h"

class CClock;

// A camera row's view: the camera-to-world matrix (rows right, up, forward,
// position) and half the horizontal view angle.
struct CamView {
    CMatrix4 matrix;
    float fov = 0.65f;
};

// The fixed view behind the bench side's boards, or where a headless
// scenario's "camera" line puts it.
void CAMMAN_Init(const CClock* clock);
void CAMMAN_Shutdown();
// Row 0's fixed view; other rows get the same (nothing enables them).
void CAMMAN_GetView(int row, CamView* view);
// Places the fixed camera: eye, heading (radians about y, 0 looking along
// +x) and pitch (radians down), half view angle.
void CAMMAN_PlaceStandInCamera(const CVector3& eye, float heading, float pitch, float fov);
void CAMMAN_ResetStandInCamera();

// The light rig with preset 0's five lights; light 4 has no active controller.
struct ArenaLight {
    float position[3];
    float colour[3];
};
void LIGHTRIG_Init();
void LIGHTRIG_Update();
void LIGHTRIG_Shutdown();
const ArenaLight* LIGHTRIG_GetLight(int n);
bool LIGHTRIG_LightActive(int n);
