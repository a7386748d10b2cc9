// Stand-ins of the arena pieces the render manager and the arena scene call
// before their own issues build them: a fixed camera for row 0 that a
// scenario or test may place (the camera manager, arena/camera, shows it
// while it is placed), the light rig (preset 0), and the characters, puck, nets' dents, bench players,
// crowd, glass, scoreboard, doors, reflections, overlays and screen
// transitions, which draw nothing yet.
#pragma once
#include "engine/math/vecmath.h"

class CClock;

// A camera row's view: the camera-to-world matrix (rows right, up, forward,
// position) and half the horizontal view angle.
struct CamView {
    CMatrix4 matrix;
    float fov = 0.65f;
};

// Places the fixed camera: eye, heading (radians about y, 0 looking along
// +x) and pitch (radians down), half view angle. It holds row 0 until the
// match ends (CAMMAN_Init).
void CAMMAN_PlaceStandInCamera(const CVector3& eye, float heading, float pitch, float fov);
// The default placement: behind the bench side's boards looking across.
void CAMMAN_ResetStandInCamera();
// The camera manager's start: the default placement (or a headless
// scenario's "camera" line, which holds like a caller's) holds row 0 until the
// game camera is first set (CAMMAN_ReleaseStandInCamera with onlyDefault).
void CAMMAN_StandInCameraAtInit();
void CAMMAN_ReleaseStandInCamera(bool onlyDefault);
// True, with the view, while the fixed camera holds row 0.
bool CAMMAN_StandInCameraView(CamView* view);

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
