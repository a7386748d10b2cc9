// The fixed camera: a view of the arena a scenario, a test or the match's
// start places by eye, heading and pitch. Row 0 shows it from the camera
// manager's start until the game camera is first set (the default placement,
// behind the bench side's boards looking across the ice at the scoreboard),
// and whenever a caller places it, until the match ends.
#pragma once
#include "engine/math/vecmath.h"

// A camera row's view: the camera-to-world matrix (rows right, up, forward,
// position) and half the horizontal view angle.
struct CamView {
    CMatrix4 matrix;
    float fov = 0.65f;
};

// Places the fixed camera: eye, heading (radians about y, 0 looking along
// +x) and pitch (radians down), half view angle. It holds row 0 until the
// match ends (CAMMAN_Init).
void CAMMAN_PlaceFixedCamera(const CVector3& eye, float heading, float pitch, float fov);
// The default placement, held like a caller's.
void CAMMAN_ResetFixedCamera();
// The camera manager's start: the default placement (or a headless
// scenario's "camera" line, which holds like a caller's) holds row 0 until the
// game camera is first set (CAMMAN_ReleaseFixedCamera with onlyDefault).
void CAMMAN_FixedCameraAtInit();
void CAMMAN_ReleaseFixedCamera(bool onlyDefault);
// True, with the view, while the fixed camera holds row 0.
bool CAMMAN_FixedCameraView(CamView* view);
