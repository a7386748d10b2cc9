/*
 * Keeps one stored point and a flag. Setting the cue copies the camera position and raises the
 * flag, while showing and hiding touch the flag alone, so a hidden cue comes back at the same
 * spot.
 */
#include "arena/replay/targetcue.h"

#include "arena/camera/camcore.h"
#include "arena/render/manager.h"
#include "match/debugshape/debugshape.h"

#include <cstring>

namespace {

bool g_shown = false;
float g_cue[3] = {};
int g_draws = 0;

} // namespace

void REPLAY_SetTargetCue() {
    if (const float* p = CMGetCameraPosition(0)) std::memcpy(g_cue, p, sizeof g_cue);
    g_shown = true;
}

void REPLAY_ShowTargetCue() {
    g_shown = true;
}

void REPLAY_HideTargetCue() {
    g_shown = false;
}

bool REPLAY_TargetCueShown() {
    return g_shown;
}

void REPLAY_DrawTargetCue() {
    if (!g_shown) return;
    // On the ice under the stored point.
    const float point[3] = {g_cue[0], 0.0f, g_cue[2]};
    const CVector3 d(point[0] - gCameraPosition.x, point[1] - gCameraPosition.y, point[2] - gCameraPosition.z);
    const CMatrix3& r = gCameraRotation;
    // Distance along the rotation's third column; a point behind the camera gives a negative depth
    // and is rejected by the same test.
    const float depth = d.x * r.At(0, 2) + d.y * r.At(1, 2) + d.z * r.At(2, 2);
    if (depth < 50.0f) return;
    MARKER_Draw(0.0f, point, 1.0f, 0);
    ++g_draws;
}

int REPLAY_TargetCueDraws() {
    return g_draws;
}
