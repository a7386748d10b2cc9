#include "arena/camera/fixedcam.h"
#include "arena/camera/camman.h"

#include "match/scenario/scenario.h"

#include <cmath>

namespace {

CamView g_view;
int g_placed = 0; // 0 released, 1 the default placement, 2 placed by a caller

void place(const CVector3& eye, float heading, float pitch, float fov);

// Where a headless scenario puts the fixed camera, when it says.
void place_from_scenario() {
    float c[6];
    if (SCENARIO_CameraPlacement(c)) CAMMAN_PlaceFixedCamera(CVector3(c[0], c[1], c[2]), c[3], c[4], c[5]);
}

} // namespace

void CAMMAN_PlaceFixedCamera(const CVector3& eye, float heading, float pitch, float fov) {
    place(eye, heading, pitch, fov);
    g_placed = 2;
}

void CAMMAN_ResetFixedCamera() {
    CAMMAN_FixedCameraAtInit();
    g_placed = 2;
}

void CAMMAN_FixedCameraAtInit() {
    // Behind the bench side's boards at centre ice, looking across the ice to the far stands.
    place(CVector3(-3000, 1500, 0), 0.0f, 0.3f, 0.72f);
    g_placed = 1;
    place_from_scenario();
}

void CAMMAN_ReleaseFixedCamera(bool onlyDefault) {
    if (!onlyDefault || g_placed == 1) g_placed = 0;
}

bool CAMMAN_FixedCameraView(CamView* view) {
    if (!g_placed) return false;
    if (view) *view = g_view;
    return true;
}

namespace {

void place(const CVector3& eye, float heading, float pitch, float fov) {
    // Forward along +x turned by the heading about y, then tilted down.
    float ch = std::cos(heading), sh = std::sin(heading), cp = std::cos(pitch), sp = std::sin(pitch);
    CVector3 forward(ch * cp, -sp, -sh * cp);
    CVector3 up(ch * sp, cp, -sh * sp);
    CVector3 right = up.Cross(forward);
    CMatrix4& m = g_view.matrix;
    m.SetIdentity();
    m.m[0] = right.x, m.m[1] = right.y, m.m[2] = right.z;
    m.m[4] = up.x, m.m[5] = up.y, m.m[6] = up.z;
    m.m[8] = forward.x, m.m[9] = forward.y, m.m[10] = forward.z;
    m.m[12] = eye.x, m.m[13] = eye.y, m.m[14] = eye.z;
    g_view.fov = fov;
}

} // namespace
