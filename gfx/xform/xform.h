// The vertex transform stage: arrays of 3D points through an optional 3x3
// matrix and translation, optionally projected to the screen, with optional
// outcodes and repeated copies afterwards. One stage for the whole program,
// used from the game thread; every setting stays until set again.
#pragma once
#include <cstdint>

// The flag word of XFORM_transform (the "variant").
enum : uint32_t {
    XFORM_INDEXED = 0x1,         // only the vertices of the index list, at their own slots
    XFORM_MATRIX = 0x2,          // apply the matrix
    XFORM_TRANSLATE = 0x4,       // add the translation
    XFORM_PROJECT = 0x8,         // project to the screen (x, y, depth, rhw)
    XFORM_VIEWBUFFER = 0x10,     // with projection: also keep the view-space point
    XFORM_CODESINDEXED = 0x8000, // the outcode pass walks the index list
    XFORM_OUTCODES = 0x10000,    // one outcode per output vertex afterwards
    XFORM_REPEATS = 0x20000,     // copies into the repeat buffer afterwards
    XFORM_X87 = 0x10000000,      // kept for callers; every path gives the same results
};

// The projection values, as XFORM_setprojection derives them.
struct XFORMPROJECTION {
    float x0, y0;           // origin
    int32_t width, height;  // 0 counts as 1
    float xscale, yscale;   // (w - 1) cos / (2 sin) of each half-angle
    float xcentre, ycentre; // (w >> 1) + x0 - 0.5, likewise for y
    float right, bottom;    // x0 + w - 0.5001, y0 + h - 0.5001
    float tana, tanb;
    float nearz, farz;
    float rnear, rfar; // 1 / near, 1 / far
    float rdepth;      // 1 / (far - near)
    int32_t changed;   // set by every set-up, cleared when a kernel has taken the values
};

// What a point at view-space Z = 0 gets as rhw (and is multiplied by).
constexpr float XFORM_ZERORHW = 10000.0f;

// Setters: each returns the previous value. A null pointer or a zero stride
// also forgets the cached variant.
const float* XFORM_settranslation(const float* translation); // 3 floats
const float* XFORM_setmatrix(const float* matrix);           // 9 floats, rows
uint8_t* XFORM_setoutcodes(uint8_t* codes);
int XFORM_setinstride(int bytes);  // default 12
int XFORM_setoutstride(int bytes); // default 32
const int32_t* XFORM_setrepeatcounts(const int32_t* counts);
void* XFORM_setrepeatbuffer(void* buffer);
uint8_t* XFORM_setrepeatoutcodes(uint8_t* codes);
const uint32_t* XFORM_setindices(const uint32_t* indices);
float* XFORM_setviewbuffer(float* points); // 12 bytes a point

// Transforms count points from input into output. Returns the flags actually
// used (the request less what the settings cannot serve), or 0 when count is
// below 1 or a pointer is null (then nothing is written).
uint32_t XFORM_transform(uint32_t flags, int count, const void* input, void* output);

// The AND (from 255) and the OR (from 0) of every code the last outcode pass
// wrote.
extern uint8_t XFORM_outcodeand;
extern uint8_t XFORM_outcodeor;

// Projection set-up: sets the 3D layer's viewport (x0, y0, w, h, 1/near,
// 1/far), clamps both half-angles (turns) to 1-89 degrees and derives the
// values above.
void XFORM_setprojection(int x0, int y0, int w, int h, float nearz, float farz, float a, float b);
// The same without the clamp of the angles (the scene engine's own set-up).
void XFORM_setprojectionunclamped(int x0, int y0, int w, int h, float nearz, float farz, float a, float b);
// The vertical half-angle for square pixels from the horizontal one.
void XFORM_setfieldofview(int x0, int y0, int w, int h, float nearz, float farz, float a);
// The projection values now in use.
const XFORMPROJECTION* XFORM_getprojection();

// Projects one point (flags 8, or 0x10008 when code is given); every non-null
// out receives its value.
void XFORM_projectpoint(const float point[3], float* x, float* y, float* z, float* rhw, uint8_t* code);
// The view-space direction through a screen point, at Z = 1.
void XFORM_unproject(float sx, float sy, float out[3]);

// Back to the defaults (no pointers, strides 12 and 32, the default
// projection). For tests and the render start-up.
void XFORM_reset();
