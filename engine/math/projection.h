// The engine's one screen-projection state for the current view, and the
// helpers that project view-space points (x right, y up, z into the screen)
// to pixels. Game thread only.
#pragma once
#include "engine/math/vecmath.h"

struct ProjectionState {
    int x0 = 0, y0 = 0;          // viewport origin
    float cx = 0, cy = 0;        // screen centre
    float focalscale = 0;        // 0.5 * cot of the half view angle
    float fx = 0, fy = 0;        // focal lengths in pixels
    float halfwidth = 0;         // half extents of the view at depth 1
    float halfheight = 0;
    float pixelaspect = 1.0f;
    bool squarepixels = true;
    float nearz = 0;
};

// The state as the set-up calls left it.
const ProjectionState& GetProjection();
// Back to the state at start.
void ResetProjection();

// theta: half the horizontal view angle in radians.
void SetPerspective(float theta, int w, int h, float nearz, float farz);
// Angles in turns; the vertical one follows from the horizontal one.
void SetViewportAngles(int x0, int y0, int w, int h, float nearz, float farz, float horizontal);
// The vertex stage's projection, the angles (turns) taken as they are.
void SetViewportProjection(int x, int y, int w, int h, float nearz, float farz, float horizontal, float vertical);
void SetViewportOrigin(int x, int y);
void SetFocalScale(float theta);
void SetPixelAspect(float a);
void SetNearZ(float z);
float ScreenScaleAtDepth(float z);

// Only a point in front of the eye (z > 0) is projected; out is left as it
// was otherwise.
void ProjectPointToScreen(const CVector3& p, float out[2]);
void ProjectPointToScreenInt(const CVector3& p, int out[2]);
// Projects count points into out (x, y pairs); a point at or behind the eye
// (z <= 0, -0 included) is skipped and makes the call return true.
bool ProjectPointsToScreen(int count, const CVector3* points, float* out);
