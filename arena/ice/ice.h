// The ice surface around the arena world's "D_IceLogoLayer" entry (the ice
// with its logos). Before the entry a grid of 50 quads over the rink is drawn
// at the far depth in the house-light colour, as the base the translucent
// logo layer lies on; the entry itself draws without depth. After it come the
// faint red goal lines and one end's faceoff circles, the boards' and nets'
// reflections below the ice, and a scratch texture that grows stronger as
// the period wears on. The house-light level tints the ice, the logo layer
// and the reflections. Game thread only.
#pragma once
#include <cstdint>

class CWorld;

constexpr int REFL_COLUMNS = 6, REFL_ROWS = 11;
constexpr int REFL_POINTS = REFL_COLUMNS * REFL_ROWS; // 66
constexpr int REFL_QUADS = (REFL_COLUMNS - 1) * (REFL_ROWS - 1); // 50
constexpr int REFL_CIRCLE = 32;
// The depth the base layer and the characters' closing quad are drawn at.
constexpr float REFL_FARDEPTH = 0.99998f;

// Finds the instances, hooks the draw entry and the world's frame; a
// missing instance or entry is reported and left out.
void REFL_Init(CWorld* world, int international);
void REFL_Shutdown();
// The house-light level h (0..1): the logo layer's, the reflections' and
// the grid's colours.
void REFL_SetHouseLight(float h);
// The ice wear v, clamped to 0..1: the scratches' strength and the
// reflections' transparency.
void REFL_SetIceWear(float v);

// What the ice holds, for the characters' reflection pass and for tests.
float REFL_GetHouseLight();
// The hue of the ice's texture, each channel 0..1 (white without one).
void REFL_IceTint(float out[3]);
float REFL_GetIceWear();
int REFL_HalfWidth();
// Grid point i (row-major, 6 to a row) and its colour.
void REFL_GridPoint(int i, float out[3]);
uint32_t REFL_GridColour(int i);
// The four point indices of quad q (row-major, 5 to a row).
void REFL_GridQuad(int q, int out[4]);
uint32_t REFL_ScratchColour();
uint32_t REFL_ReflectionColour();
uint32_t REFL_LogoColour();
// The goal line at end e (0 at +z, 1 at -z): its two points.
void REFL_GoalLine(int e, float a[3], float b[3]);
// The z of the faceoff circles' centres for a camera at the given z.
float REFL_CircleZ(float cameraZ);

// The base layer for the current view: the grid at the far depth, in the
// grid colours, untextured (the before-callback of the entry draws it).
void REFL_DrawBaseLayer();
// The rink's grid over the ice in one colour at a constant depth, under the
// render states the caller set (the characters' reflection pass closes
// with it); nothing when no base layer was drawn yet.
void REFL_DrawIceCover(uint32_t colour, float depth);

// What the entry's callbacks drew in the last view, counted: grid quads,
// marking lines, reflection instances, scratch cells; and the z of the
// circles' centres.
struct ReflFrameCounts {
    int gridQuads = 0, lines = 0, reflections = 0, scratchQuads = 0;
    float circleZ = 0;
};
const ReflFrameCounts& REFL_LastFrame();
