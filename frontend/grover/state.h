// What the panel pass and the drawing operations share.
#pragma once

struct GroverState {
    int width = 640, height = 480; // the real screen
    int current = -1;              // the panel being drawn
    int frameTicks = -1;           // -1 until the first frame
    float glint = 0;
    float scaleX() const;
    float scaleY() const;
    bool native() const;
    // The current panel's alpha (1 with none) and its origin (0, 0 with none).
    float Alpha() const;
    void PanelOrigin(float* x, float* y) const;
};
extern GroverState gGrover;

#include "gfx/vortel/vortel_iface.h"

#include <cstdint>

void GROVER_TextInit();
// Quads (corners 4) or triangles (3) of the vertices through the mesh
// operations, outcodes first; at most 64 vertices.
void GROVER_DrawMesh(int corners, int count, const VORTELVERTEX* v, int vertices, const uint32_t* indices);
// Filtering on for the driver and the flag (after a panel's drawing).
void GROVER_EnableFiltering();
