// Submission of screen-space triangles, quads and indexed meshes to the
// render driver: each primitive is classified by its outcodes, dropped,
// drawn as it is or clipped; unclipped mesh triangles go out in batches.
// Game thread only.
#pragma once
#include "gfx/clip/clip.h"

#include <cstdint>

// The largest batch: 2000 indices, 666 triangles.
constexpr int RENDER_BATCHINDICES = 2000;

void RENDER_tri(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c);
void RENDER_quad(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c, VORTELVERTEX* d);
// count triangles (three indices each) or quads (four each); of each 4-byte
// index only the low 16 bits are read; codes are indexed by vertex index.
void RENDER_trimesh(int count, VORTELVERTEX* base, const uint32_t* indices, const uint8_t* codes);
void RENDER_quadmesh(int count, VORTELVERTEX* base, const uint32_t* indices, const uint8_t* codes);
// One triangle mesh with 4-byte indices, bracketed by the index-size state.
void RENDER_flushtris(int count, VORTELVERTEX* base, const uint32_t* indices);

// Index size of the list operations below and of the state the batch draws
// restore: 1, 2, 4 or 8 (others change nothing). Returns size - 1.
int RENDER_setindexsize(int size);
int RENDER_getindexsize();

// Replacements for the layer's five driver draw calls; a null entry (or a
// null record) means the driver's own.
struct RENDERDRAWHOOKS {
    VORTEL_drawtri_fn drawtri;
    VORTEL_drawquad_fn drawquad;
    VORTEL_drawmesh_fn drawtrimesh;
    VORTEL_drawmesh_fn drawquadmesh;
    VORTEL_drawline_fn drawline;
};
void RENDER_setdrawhooks(const RENDERDRAWHOOKS* hooks);

// As RENDER_flushtris, with the driver's quad mesh.
void RENDER_drawquadbatch(int count, VORTELVERTEX* base, const uint32_t* indices);
// As RENDER_quadmesh, with unclipped quads batched whole.
void RENDER_quadmeshbatched(int count, VORTELVERTEX* base, const uint32_t* indices, const uint8_t* codes);
// Lists and strips over index lists of the current index size; the index is
// the 16-bit value at the start of each entry.
void RENDER_linelist(int count, VORTELVERTEX* base, const void* indices, const uint8_t* codes);
void RENDER_trilist(int count, VORTELVERTEX* base, const void* indices, const uint8_t* codes);
void RENDER_quadlist(int count, VORTELVERTEX* base, const void* indices, const uint8_t* codes);
void RENDER_tristrip(int count, VORTELVERTEX* base, const void* indices, const uint8_t* codes);

// The driver calls of the layer, through the hooks when set (nothing is drawn
// while no driver is bound).
void RENDER_drawline(VORTELVERTEX* a, VORTELVERTEX* b);

// The quad-mesh walker: classifies each quad as RENDER_quadmesh does and
// stores its flags in flags[n] instead of drawing. 0: nothing to draw; QUAD:
// drawn whole; otherwise the split into (i, j, k) and (i, k, l) with, for
// each triangle, DRAW (as it stands) or CLIP (through the clipper; the clip
// flags of the pair are in bits 8-15 for the first and 16-23 for the second).
// Returns the number of quads with anything to draw.
enum : uint32_t {
    RENDER_WALKQUAD = 0x01,
    RENDER_WALKDRAW1 = 0x02,
    RENDER_WALKCLIP1 = 0x04,
    RENDER_WALKDRAW2 = 0x08,
    RENDER_WALKCLIP2 = 0x10,
};
int RENDER_walkquadmesh(int count, const uint32_t* indices, const uint8_t* codes, uint32_t* flags);
