// Primitive submission: classification by outcodes, batching of unclipped
// mesh triangles, and the layer's driver calls.
#include "gfx/render/render.h"

#include "gfx/vortel/vortel.h"

#include <cstring>

namespace {

// More pending indices than this and the batch goes out (666 triangles).
constexpr int FLUSHINDICES = RENDER_BATCHINDICES - 3;
// A triangle that needs clipping first sends out more pending ones than these.
constexpr int TRIMESHCLIPPENDING = 200;
// Counted in triangles: with 4 waiting a clipped one goes ahead of them, and with 5
// RENDER_quadmesh flushes first.
constexpr int QUADMESHCLIPPENDING = 4;
// Counted in quads, for RENDER_quadmeshbatched: 201 pending quads (804 indices) go out before the
// next quad is clipped.
constexpr int QUADBATCHCLIPPENDING = 200;

// One buffer serves RENDER_trimesh, RENDER_quadmesh and RENDER_quadmeshbatched. Each fills it from
// the start and flushes before it returns, so nothing carries over between calls, and one mesh
// operation must not start inside another or it would overwrite the waiting indices.
uint32_t batch[RENDER_BATCHINDICES];
// Stays 1, 2, 4 or 8, since RENDER_setindexsize ignores other values; listindex uses it directly
// as the entry stride.
int indexsize = 4;
RENDERDRAWHOOKS hooks{};

// The vertex stride is a run-time value, so the address is worked out in bytes; plain base[index]
// would step by sizeof(VORTELVERTEX) instead.
inline VORTELVERTEX* vertexat(VORTELVERTEX* base, uint32_t index) {
    return reinterpret_cast<VORTELVERTEX*>(reinterpret_cast<uint8_t*>(base) +
                                           size_t(index) * size_t(RENDER_vertexsize()));
}

void drawtri(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c) {
    if (hooks.drawtri)
        hooks.drawtri(a, b, c);
    else if (VORTEL.drawtri)
        VORTEL.drawtri(a, b, c);
}

void drawquad(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c, VORTELVERTEX* d) {
    if (hooks.drawquad)
        hooks.drawquad(a, b, c, d);
    else if (VORTEL.drawquad)
        VORTEL.drawquad(a, b, c, d);
}

void setindexstate(intptr_t size) {
    if (VORTEL.setstate) VORTEL.setstate(VS_INDEXSIZE, size);
}

// A batch draw: 4-byte indices while it runs, the layer's size after.
void batchdraw(VORTEL_drawmesh_fn hook, VORTEL_drawmesh_fn driver, int count, VORTELVERTEX* base,
               const uint32_t* indices) {
    // The batches hold uint32_t entries whatever size the list operations use, so the driver is
    // told 4 for this draw. The state is set and restored even when a hook does the drawing.
    setindexstate(4);
    if (hook)
        hook(count, base, indices);
    else if (driver)
        driver(count, base, indices);
    setindexstate(indexsize);
}

// A triangle of a mesh that needs clipping, with flags m.
void cliptri(VORTELVERTEX* base, uint32_t i, uint32_t j, uint32_t k, const uint8_t* codes, int m) {
    // The clipper takes vertices and codes as parallel arrays, so both must keep the same order;
    // codes is indexed by vertex index, not by position in the mesh.
    VORTELVERTEX* v[3] = {vertexat(base, i), vertexat(base, j), vertexat(base, k)};
    uint8_t c[3] = {codes[i], codes[j], codes[k]};
    RENDER_clippolygon(v, c, m, 3);
}

// The pending triangles of a mesh operation.
struct Pending {
    VORTELVERTEX* base;
    int indices = 0;
    // The buffer is flushed right after it fills, so there is room for three more on entry.
    // Indices grow by threes: at 1995 the limit of 1997 is not passed, at 1998 it is, and 666
    // triangles go out with two slots unused.
    void add(uint32_t i, uint32_t j, uint32_t k) {
        batch[indices++] = i;
        batch[indices++] = j;
        batch[indices++] = k;
        if (indices > FLUSHINDICES) flush();
    }
    // Harmless with nothing pending, so the mesh loops can call it at their end without a test.
    void flush() {
        if (indices > 0) RENDER_flushtris(indices / 3, base, batch);
        indices = 0;
    }
    int triangles() const { return indices / 3; }
};

// The index at entry n of a list of the current index size: the 16-bit value
// at its start (a single byte for 1-byte lists, so the last entry is not
// read past).
inline uint32_t listindex(const void* indices, int n) {
    // With a size of 4, entry 3 starts at byte 12 and its index is read from bytes 12 and 13; the
    // rest of the entry is ignored.
    const uint8_t* p = static_cast<const uint8_t*>(indices) + size_t(n) * size_t(indexsize);
    if (indexsize == 1) return *p;
    uint16_t v;
    // Copied rather than read through a uint16_t pointer, because the list may start at an odd
    // address.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A triangle of a list or strip: skipped when its codes share a bit (when
// asked), clipped when it reaches a plane of the mask, else drawn.
void listtri(VORTELVERTEX* base, uint32_t i, uint32_t j, uint32_t k, const uint8_t* codes, bool sharedtest) {
    uint8_t ci = codes[i], cj = codes[j], ck = codes[k];
    // The shared-bit test uses the whole codes, while the mask only decides about clipping. A
    // triangle wholly beyond a plane outside the mask is therefore dropped here, but one merely
    // crossing that plane is drawn as it is.
    if (sharedtest && (ci & cj & ck)) return;
    int m = (ci | cj | ck) & RENDER_getclipmask();
    if (m)
        cliptri(base, i, j, k, codes, m);
    else
        drawtri(vertexat(base, i), vertexat(base, j), vertexat(base, k));
}

} // namespace

void RENDER_drawline(VORTELVERTEX* a, VORTELVERTEX* b) {
    if (hooks.drawline)
        hooks.drawline(a, b);
    else if (VORTEL.drawline)
        VORTEL.drawline(a, b);
}

void RENDER_flushtris(int count, VORTELVERTEX* base, const uint32_t* indices) {
    batchdraw(hooks.drawtrimesh, VORTEL.drawtrimesh, count, base, indices);
}

void RENDER_drawquadbatch(int count, VORTELVERTEX* base, const uint32_t* indices) {
    batchdraw(hooks.drawquadmesh, VORTEL.drawquadmesh, count, base, indices);
}

void RENDER_tri(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c) {
    uint8_t codes[3];
    RENDER_outcode(a, &codes[0]);
    RENDER_outcode(b, &codes[1]);
    RENDER_outcode(c, &codes[2]);
    // A bit common to all three codes puts every corner beyond the same plane, so no part can
    // show. Codes 1, 3 and 5 share bit 1 and are dropped; 1, 2 and 4 share none and go on to the
    // mask test.
    if (codes[0] & codes[1] & codes[2]) return;
    int m = (codes[0] | codes[1] | codes[2]) & RENDER_getclipmask();
    if (m) {
        VORTELVERTEX* v[3] = {a, b, c};
        RENDER_clippolygon(v, codes, m, 3);
    } else {
        drawtri(a, b, c);
    }
}

void RENDER_quad(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c, VORTELVERTEX* d) {
    // With a null second argument the code is taken from the return value alone.
    uint8_t ca = RENDER_outcode(a, nullptr), cb = RENDER_outcode(b, nullptr);
    uint8_t cc = RENDER_outcode(c, nullptr), cd = RENDER_outcode(d, nullptr);
    if (ca & cb & cc & cd) return;
    const int mask = RENDER_getclipmask();
    if (((ca | cb | cc | cd) & mask) == 0) {
        drawquad(a, b, c, d);
        return;
    }
    // As the triangles (a, b, c) and (a, c, d).
    VORTELVERTEX* tris[2][3] = {{a, b, c}, {a, c, d}};
    // Codes in the same order as the vertices of tris; corners a and c lie on the diagonal and
    // appear in both halves.
    uint8_t codes[2][3] = {{ca, cb, cc}, {ca, cc, cd}};
    for (int t = 0; t < 2; ++t) {
        const uint8_t* k = codes[t];
        // One half can lie wholly outside even though the quad as a whole passed the test above.
        if (k[0] & k[1] & k[2]) continue;
        int m = (k[0] | k[1] | k[2]) & mask;
        if (m)
            RENDER_clippolygon(tris[t], k, m, 3);
        else
            drawtri(tris[t][0], tris[t][1], tris[t][2]);
    }
}

void RENDER_trimesh(int count, VORTELVERTEX* base, const uint32_t* indices, const uint8_t* codes) {
    if (count <= 0 || !base || !indices || !codes) return;
    // Read once, so the whole mesh is classified against the same set of planes.
    const int mask = RENDER_getclipmask();
    Pending pending{base};
    for (int n = 0; n < count; ++n, indices += 3) {
        uint32_t i = indices[0] & 0xFFFF, j = indices[1] & 0xFFFF, k = indices[2] & 0xFFFF;
        uint8_t ci = codes[i], cj = codes[j], ck = codes[k];
        if (ci & cj & ck) continue;
        int m = (ci | cj | ck) & mask;
        if (!m) {
            pending.add(i, j, k);
        } else {
            // Up to 200 waiting triangles stay in the batch while this one goes to the clipper, so
            // the order of submission is not kept across the two paths. Flushing at each clipped
            // triangle would keep it at the cost of many small batches.
            if (pending.triangles() > TRIMESHCLIPPENDING) pending.flush();
            cliptri(base, i, j, k, codes, m);
        }
    }
    pending.flush();
}

void RENDER_quadmesh(int count, VORTELVERTEX* base, const uint32_t* indices, const uint8_t* codes) {
    if (count <= 0 || !base || !indices || !codes) return;
    const int mask = RENDER_getclipmask();
    Pending pending{base};
    for (int n = 0; n < count; ++n, indices += 4) {
        uint32_t q[4] = {indices[0] & 0xFFFF, indices[1] & 0xFFFF, indices[2] & 0xFFFF, indices[3] & 0xFFFF};
        uint8_t c[4] = {codes[q[0]], codes[q[1]], codes[q[2]], codes[q[3]]};
        if (c[0] & c[1] & c[2] & c[3]) continue;
        if (((c[0] | c[1] | c[2] | c[3]) & mask) == 0) {
            // Whole quads are drawn at once and do not pass through the batch, so they can
            // overtake triangles still pending from earlier split quads.
            drawquad(vertexat(base, q[0]), vertexat(base, q[1]), vertexat(base, q[2]), vertexat(base, q[3]));
            continue;
        }
        const uint32_t tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (const auto& t : tris) {
            uint8_t ci = codes[t[0]], cj = codes[t[1]], ck = codes[t[2]];
            if (ci & cj & ck) continue;
            int m = (ci | cj | ck) & mask;
            if (!m) {
                // Only halves of a split quad reach the batch: one corner may cross a plane while
                // the triangle without it needs no clipping.
                pending.add(t[0], t[1], t[2]);
            } else {
                if (pending.triangles() > QUADMESHCLIPPENDING) pending.flush();
                cliptri(base, t[0], t[1], t[2], codes, m);
            }
        }
    }
    pending.flush();
}

int RENDER_setindexsize(int size) {
    if (size == 1 || size == 2 || size == 4 || size == 8) indexsize = size;
    // Computed from the argument even when it was refused: 3 returns 2 and leaves the stored size
    // alone.
    return size - 1;
}

int RENDER_getindexsize() {
    return indexsize;
}

void RENDER_setdrawhooks(const RENDERDRAWHOOKS* h) {
    // The record is copied, so the caller need not keep it. Null clears all five entries and so
    // returns every call to the driver.
    hooks = h ? *h : RENDERDRAWHOOKS{};
}

void RENDER_quadmeshbatched(int count, VORTELVERTEX* base, const uint32_t* indices, const uint8_t* codes) {
    if (count <= 0 || !base || !indices || !codes) return;
    const int mask = RENDER_getclipmask();
    int pending = 0; // indices
    auto flush = [&] {
        if (pending > 0) RENDER_drawquadbatch(pending / 4, base, batch);
        pending = 0;
    };
    for (int n = 0; n < count; ++n, indices += 4) {
        uint32_t q[4] = {indices[0] & 0xFFFF, indices[1] & 0xFFFF, indices[2] & 0xFFFF, indices[3] & 0xFFFF};
        uint8_t c[4] = {codes[q[0]], codes[q[1]], codes[q[2]], codes[q[3]]};
        if (c[0] & c[1] & c[2] & c[3]) continue;
        int m = (c[0] | c[1] | c[2] | c[3]) & mask;
        if (!m) {
            for (uint32_t i : q) batch[pending++] = i;
            // Quads add four indices, and 2000 divides evenly: at 1996 there is still room for one
            // more, at 2000 the full batch of 500 quads goes out.
            if (RENDER_BATCHINDICES - pending < 4) flush();
        } else {
            if (pending / 4 > QUADBATCHCLIPPENDING) flush();
            VORTELVERTEX* v[4] = {vertexat(base, q[0]), vertexat(base, q[1]), vertexat(base, q[2]),
                                  vertexat(base, q[3])};
            // The quad is clipped as one four-cornered polygon, not as the two triangles
            // RENDER_quadmesh makes of it.
            RENDER_clippolygon(v, c, m, 4);
        }
    }
    flush();
}

void RENDER_linelist(int count, VORTELVERTEX* base, const void* indices, const uint8_t* codes) {
    if (count <= 0 || !base || !indices || !codes) return;
    for (int n = 0; n < count; ++n) {
        uint32_t i = listindex(indices, 2 * n), j = listindex(indices, 2 * n + 1);
        if (codes[i] & codes[j]) continue;
        // Lines have no direct path here: even one with both codes zero goes through
        // RENDER_clipline.
        RENDER_clipline(vertexat(base, i), vertexat(base, j), codes[i], codes[j]);
    }
}

void RENDER_trilist(int count, VORTELVERTEX* base, const void* indices, const uint8_t* codes) {
    if (count <= 0 || !base || !indices || !codes) return;
    for (int n = 0; n < count; ++n)
        listtri(base, listindex(indices, 3 * n), listindex(indices, 3 * n + 1), listindex(indices, 3 * n + 2),
                codes, true);
}

// RENDER_quad works out the outcodes again from the vertices, so the values in codes do not affect
// the result, but a null codes still draws nothing.
void RENDER_quadlist(int count, VORTELVERTEX* base, const void* indices, const uint8_t* codes) {
    if (count <= 0 || !base || !indices || !codes) return;
    for (int n = 0; n < count; ++n)
        RENDER_quad(vertexat(base, listindex(indices, 4 * n)), vertexat(base, listindex(indices, 4 * n + 1)),
                    vertexat(base, listindex(indices, 4 * n + 2)),
                    vertexat(base, listindex(indices, 4 * n + 3)));
}

void RENDER_tristrip(int count, VORTELVERTEX* base, const void* indices, const uint8_t* codes) {
    if (count <= 0 || !base || !indices || !codes) return;
    for (int n = 0; n < count; ++n) {
        // Each triangle starts one entry after the last, so count triangles need count + 2
        // indices.
        uint32_t i = listindex(indices, n), j = listindex(indices, n + 1), k = listindex(indices, n + 2);
        // Every second triangle of a strip has the opposite winding, so its ends are exchanged.
        // Indices 0, 1, 2, 3 give (0, 1, 2) and then (3, 2, 1), which turn the same way.
        if (n & 1)
            listtri(base, k, j, i, codes, false);
        else
            listtri(base, i, j, k, codes, false);
    }
}

int RENDER_walkquadmesh(int count, const uint32_t* indices, const uint8_t* codes, uint32_t* flags) {
    if (count <= 0 || !indices || !codes || !flags) return 0;
    const int mask = RENDER_getclipmask();
    int drawn = 0;
    for (int n = 0; n < count; ++n, indices += 4) {
        uint32_t q[4] = {indices[0] & 0xFFFF, indices[1] & 0xFFFF, indices[2] & 0xFFFF, indices[3] & 0xFFFF};
        uint8_t c[4] = {codes[q[0]], codes[q[1]], codes[q[2]], codes[q[3]]};
        uint32_t f = 0;
        if (c[0] & c[1] & c[2] & c[3]) {
            f = 0;
        } else if (((c[0] | c[1] | c[2] | c[3]) & mask) == 0) {
            f = RENDER_WALKQUAD;
        } else {
            const uint8_t tris[2][3] = {{c[0], c[1], c[2]}, {c[0], c[2], c[3]}};
            for (int t = 0; t < 2; ++t) {
                const uint8_t ci = tris[t][0], cj = tris[t][1], ck = tris[t][2];
                if (ci & cj & ck) continue;
                const uint32_t m = uint32_t((ci | cj | ck) & mask);
                // The clip flags sit above the walk bits, shifted by 8 or 16. First half clipped
                // with m = 4 and second with m = 1 gives 0x04 | 0x400 | 0x10 | 0x10000 = 0x10414.
                if (!m)
                    f |= t ? RENDER_WALKDRAW2 : RENDER_WALKDRAW1;
                else
                    f |= (t ? RENDER_WALKCLIP2 : RENDER_WALKCLIP1) | m << (8 + 8 * t);
            }
        }
        flags[n] = f;
        // A split quad can also end as 0. Codes 3, 1, 3, 2 share no bit over all four, yet the
        // first half shares bit 1 and the second bit 2, so neither is drawn.
        drawn += f != 0;
    }
    return drawn;
}
