// Screen-space light effects: a glow is a light drawn as a star-shaped
// sprite on the screen (with a lens flare when asked), fading toward the
// screen's edges and, for a directional light, with the angle between the
// light and the camera; a light beam is a translucent cone drawn from a
// light along its direction. Also a one-dimensional gradient noise.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

enum : int {
    GLOW_FLAT = 1,      // no direction test
    GLOW_LENSFLARE = 2,
};

struct GlowRecord {
    CVector4 position;
    CVector4 direction;
    float size = 0;
    float intensity = 1;
    uint32_t colour = 0xFFFFFFFF;
    float coneHalfAngle = 3.14159265f;
    int flags = GLOW_FLAT;
    float depthOffset = 0;
};

struct BeamRecord : GlowRecord {
    CVector4 points[32]; // 16 at the apex, 16 on the rim of the cone's end
    int rebuild = 1;
};

// What a glow draws in the current view, before anything is drawn: the
// sprite's centre, depth and radius (0 when nothing is drawn) and colour.
struct GlowSprite {
    float x = 0, y = 0, depth = 0, radius = 0;
    uint32_t colour = 0;
    float lens = 0; // the lens flare's strength, 0 none
};
GlowSprite GLOW_Measure(const GlowRecord& g, float extraSize);

// Draws one glow in the current view (the renderer's view).
void GLOW_Draw(const GlowRecord* g, float extraSize);
// Draws one light beam in the current view, rebuilding its rim first when
// its rebuild flag is set.
void BEAM_Draw(BeamRecord* b);
// Gradient noise in about [-1, 1]; 0 at every integer.
float NOISE_1D(float x);
// Glows drawn since the count was last cleared (tests, benchmarks).
int GLOW_DrawnCount();
void GLOW_ClearCount();
