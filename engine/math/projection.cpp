#include "engine/math/projection.h"

#include "gfx/xform/xform.h"
#include "sys/math/math.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {
ProjectionState state;
} // namespace

const ProjectionState& GetProjection() {
    return state;
}
void ResetProjection() {
    state = ProjectionState{};
}

void SetPerspective(float theta, int w, int h, float nearz, float farz) {
    state.cx = float(state.x0 + w / 2) + 0.5f;
    state.cy = float(state.y0 + h / 2) + 0.5f;
    state.focalscale = 0.5f * std::cos(theta) / std::sin(theta);
    state.fx = float(w) * state.focalscale;
    state.fy = state.pixelaspect * state.fx;
    state.halfwidth = float(w) / state.fx * 0.5f;
    state.halfheight = float(h) / state.fy * 0.5f;
    SetViewportAngles(state.x0, state.y0, w, h, nearz, farz, theta * mathconst::INV_TWO_PI);
}

void SetViewportAngles(int x0, int y0, int w, int h, float nearz, float farz, float horizontal) {
    float s, c;
    MATH_sincos(horizontal, &s, &c);
    float vertical = MATH_atan2f(float(h) * s, float(w) * c);
    SetViewportProjection(x0, y0, w, h, nearz, farz, horizontal, vertical);
}

void SetViewportProjection(int x, int y, int w, int h, float nearz, float farz, float horizontal, float vertical) {
    XFORM_setprojectionunclamped(x, y, w, h, nearz, farz, horizontal, vertical);
}

void SetViewportOrigin(int x, int y) {
    state.cx += float(x - state.x0);
    state.cy += float(y - state.y0);
    state.x0 = x;
    state.y0 = y;
}

void SetFocalScale(float theta) {
    state.focalscale = 0.5f * std::cos(theta) / std::sin(theta);
}

void SetPixelAspect(float a) {
    state.pixelaspect = a;
    state.squarepixels = a > 0.9f && a < 1.1f;
}

void SetNearZ(float z) {
    state.nearz = z;
    MATH_setplane(int(z));
}

float ScreenScaleAtDepth(float z) {
    return state.fx / z;
}

void ProjectPointToScreen(const CVector3& p, float out[2]) {
    if (!(p.z > 0.0f)) return;
    out[0] = state.fx * p.x / p.z + state.cx;
    out[1] = state.cy - state.fy * p.y / p.z;
}

void ProjectPointToScreenInt(const CVector3& p, int out[2]) {
    float f[2];
    if (!(p.z > 0.0f)) return;
    ProjectPointToScreen(p, f);
    out[0] = int(std::lround(f[0]));
    out[1] = int(std::lround(f[1]));
}

bool ProjectPointsToScreen(int count, const CVector3* points, float* out) {
    bool behind = false;
    float fy = state.squarepixels ? state.fx : state.fy;
    for (int i = 0; i < count; ++i) {
        const CVector3& p = points[i];
        if (std::bit_cast<int32_t>(p.z) <= 0) {
            behind = true;
            continue;
        }
        out[2 * i] = state.fx * p.x / p.z + state.cx;
        out[2 * i + 1] = state.cy - fy * p.y / p.z;
    }
    return behind;
}
