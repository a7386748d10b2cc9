// The 3D primitive layer's view volume: clip limits, the outcode of a screen
// vertex, the vertex format that tells the clippers which fields to carry,
// the polygon clippers and the line clipper. Game thread only.
#pragma once
#include "gfx/vortel/vortel_iface.h"

#include <cstdint>

// Outcode bits.
enum : uint8_t {
    RENDER_NEAR = 0x01,   // rhw above the near limit, behind the eye, or made on a depth plane
    RENDER_FAR = 0x02,    // depth 1.0 or more
    RENDER_TOP = 0x04,    // above the top limit
    RENDER_BOTTOM = 0x08, // below the bottom limit
    RENDER_LEFT = 0x10,
    RENDER_RIGHT = 0x20,
};

// The clip limits (floats). Left/top/right/bottom in pixels; the near limit
// is the largest rhw allowed, the far limit the rhw of the far plane.
struct RENDERCLIPLIMITS {
    float left, top, right, bottom;
    float nearlimit, farlimit;
};
extern RENDERCLIPLIMITS RENDER_clip;

// Sets the limits (right = x + w, bottom = y + h) and clears the second
// colour word of every work slot.
void RENDER_setviewport(float x, float y, float w, float h, float nearlimit, float farlimit);
// Format 0-7; the clip mask becomes 1 for format 5, else 255.
void RENDER_setvertexformat(int format);
int RENDER_getvertexformat();
int RENDER_getclipmask();

// The outcode of one vertex, stored through code (when not null) and returned.
uint8_t RENDER_outcode(const VORTELVERTEX* vertex, uint8_t* code);
// The same from x, y, z, rhw.
uint8_t RENDER_outcodexyzw(const float xyzw[4]);
// Variants: all bits (near for a negative z, -0.0 included, far for z at
// 1.0 or more); the four side bits; near only.
uint8_t RENDER_outcodefull(const VORTELVERTEX* vertex, uint8_t* code);
uint8_t RENDER_outcodesides(const VORTELVERTEX* vertex, uint8_t* code);
uint8_t RENDER_outcodedepthsign(const VORTELVERTEX* vertex, uint8_t* code);

// Clips a polygon of 3 or 4 vertices against the planes in flags (the OR of
// their codes AND the clip mask) and draws the result as a fan. -1 when
// nothing is drawn for lack of vertices (or no clipper for the format), else 0.
int RENDER_clippolygon(VORTELVERTEX* const* vertices, const uint8_t* codes, int flags, int count);
// Triangles a clipped polygon can make: a fan over the work area's 100 slots.
constexpr int RENDER_CLIPMAXTRIANGLES = 98;
// The same clip without drawing: a copy of the triangle is clipped in the
// work area, and the visible part is stored as vertex-index triples into
// triples (room for RENDER_CLIPMAXTRIANGLES) that address the work area
// (RENDER_clipworkarea) with the current vertex size. Returns the triangle
// count, 0 when nothing is left. The work area holds them until the next clip.
int RENDER_cliptriangleindices(VORTELVERTEX* const* vertices, const uint8_t* codes, int flags,
                               uint32_t* triples);
VORTELVERTEX* RENDER_clipworkarea();
// Draws the visible part of a line.
void RENDER_clipline(const VORTELVERTEX* a, const VORTELVERTEX* b, int codea, int codeb);

// 0x10000: texture coordinates are interpolated as they stand instead of
// weighted by rhw. Returns the previous word.
uint32_t RENDER_setvertexflags(uint32_t flags);
// 1: 40-byte vertices (second stage u, v); 0: 32 bytes. Returns on - 1 (0 for 0).
int RENDER_setsecondtexture(int on);
// The bytes from one vertex to the next: 32, or 40 with the second stage.
int RENDER_vertexsize();
