#include "arena/standin/scene.h"

#include <cmath>

namespace {

CamView g_view;
int g_placed = 0; // 0 released, 1 the default placement, 2 placed by a caller
ArenaLight g_lights[5];

// Preset 0: ambient, two positioned lights, a dark one, full house lights.
const ArenaLight kPreset0[5] = {{{0, 0, 0}, {0.65f, 0.65f, 0.65f}},
                                {{-21750, 17750, 0}, {0.57f, 0.57f, 0.6f}},
                                {{19750, 0, -20500}, {0.41f, 0.41f, 0.41f}},
                                {{0, 0, 0}, {0, 0, 0}},
                                {{0, 0, 0}, {1, 1, 1}}};

void place(const CVector3& eye, float heading, float pitch, float fov);

} // namespace

void CAMMAN_PlaceStandInCamera(const CVector3& eye, float heading, float pitch, float fov) {
    place(eye, heading, pitch, fov);
    g_placed = 2;
}

void CAMMAN_ResetStandInCamera() {
    CAMMAN_StandInCameraAtInit();
    g_placed = 2;
}

void CAMMAN_StandInCameraAtInit() {
    // Behind the bench side's boards at centre ice, looking across the ice to the far stands.
    place(CVector3(-3000, 1500, 0), 0.0f, 0.3f, 0.72f);
    g_placed = 1;
}

void CAMMAN_ReleaseStandInCamera(bool onlyDefault) {
    if (!onlyDefault || g_placed == 1) g_placed = 0;
}

bool CAMMAN_StandInCameraView(CamView* view) {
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

void LIGHTRIG_Init() {
    for (int i = 0; i < 5; ++i) g_lights[i] = kPreset0[i];
    LIGHTRIG_Update();
}

// The characters read the lights when they are drawn; nothing moves them yet.
void LIGHTRIG_Update() {}

void LIGHTRIG_Shutdown() {}

const ArenaLight* LIGHTRIG_GetLight(int n) {
    return n >= 0 && n < 5 ? &g_lights[n] : nullptr;
}

bool LIGHTRIG_LightActive(int) {
    return false;
}
