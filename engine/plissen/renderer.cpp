/*
 * Sets up the camera view, then turns world points into projected vertices and sends them to the
 * Vortel driver, directly or through the RENDER clipper. The view must be set up first, because
 * the device and the renderer both read its world-to-view matrix and near distance. The device
 * keeps a stack per render state and builds its shapes in one shared scratch array: transform,
 * fill in colours, pick a texture, draw. The renderer hands out stacked ranges of its vertex
 * buffers, holds the lighting settings, and rebuilds lines and quads that reach the near plane
 * from their world positions.
 */
#include "engine/plissen/renderer.h"

#include "engine/plissen/frameprof.h"

#include "engine/math/mathconst.h"
#include "engine/math/projection.h"
#include "gfx/clip/clip.h"
#include "gfx/dtex/dtex.h"
#include "gfx/font/font.h"
#include "gfx/render/render.h"
#include "gfx/vortel/vortel.h"
#include "gfx/xform/xform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CVortelRenderStateDevice gRenderStateDevice;
CRenderer gRenderer;

namespace {

// Scratch of the drawing operations.
VORTELVERTEX scratchStore[CVortelRenderStateDevice::SCRATCH];
// One outcode per scratch vertex, refilled before a clipped line, strip or mesh. Like the other
// scratch arrays it holds one drawing operation at a time, so a draw must finish before the next
// transform starts.
uint8_t scratchCodes[CVortelRenderStateDevice::SCRATCH];
// View-space positions between the matrix step and the projection in TransformArray.
CVector3 viewPoints[CVortelRenderStateDevice::SCRATCH];

uint8_t* scratchBytes() {
    return reinterpret_cast<uint8_t*>(scratchStore);
}
// Vertex i of the scratch, 32 bytes apart.
VORTELVERTEX* sv(int i) {
    // Steps by VORTELVERTEX_SIZE, not by the size of the C++ type, because the projection writes
    // at that stride: vertex 3 starts at byte 96. Plain scratchStore[i] would only agree if both
    // sizes were equal.
    return reinterpret_cast<VORTELVERTEX*>(scratchBytes() + size_t(i) * VORTELVERTEX_SIZE);
}

// Projects count view-space points into 32-byte vertices.
void project(const CVector3* in, int count, void* out) {
    // The strides are global XFORM state, so the old ones are put back for the next user. The
    // input step of 12 is three packed floats, one CVector3.
    int oldin = XFORM_setinstride(12), oldout = XFORM_setoutstride(VORTELVERTEX_SIZE);
    XFORM_transform(XFORM_PROJECT, count, in, out);
    XFORM_setinstride(oldin);
    XFORM_setoutstride(oldout);
}

} // namespace

// ---------------------------------------------------------------------------
// View

CView::CView() : m_fov(30.0f * mathconst::RAD_PER_DEG) {
    // Half the cotangent of the angle: at the default 30 degrees this is 0.5 * 1.732, about 0.866.
    // SetupProjection repeats it for a changed angle.
    m_focalScale = 0.5f * std::cos(m_fov) / std::sin(m_fov);
}

// Stores the rectangle and derives its centre and far corner: x 10 and width 640 give centre 330
// and corner 650. The projection follows at the next SetupProjection.
void CView::SetViewport(float x, float y, float width, float height) {
    m_vpX = x, m_vpY = y, m_vpWidth = width, m_vpHeight = height;
    m_centreX = x + width / 2, m_centreY = y + height / 2;
    m_cornerX = x + width, m_cornerY = y + height;
}

// Recomputes what is derived from the camera, angle, near and far distances, viewport and clip
// rectangle, so it has to run after a change to one of them. Near and far must differ and their
// sum must not be zero, as both results are divided by.
void CView::SetupProjection() {
    m_depth = m_far - m_near;
    m_rdepth = 1.0f / m_depth;
    m_sum = m_near + m_far;
    m_rsum = 1.0f / m_sum;
    m_focalScale = 0.5f * std::cos(m_fov) / std::sin(m_fov);
    // Inverts the camera matrix cheaply: the transposed rotation, then the camera position rotated
    // by it and negated. This holds for a camera without scale. An unrotated camera at (0, 0, 5)
    // gets the translation (0, 0, -5), which takes the camera itself to the origin.
    m_worldToView.SetTransposedRotation(m_camera);
    CVector3 pos(m_camera.m[12], m_camera.m[13], m_camera.m[14]);
    CVector3 t = m_worldToView.RotateVector(pos);
    m_worldToView.SetTranslation(-t.x, -t.y, -t.z);
    // Origin and size are cut to whole pixels here, while the m_vp fields keep their fractions.
    SetViewportOrigin(int(m_vpX), int(m_vpY));
    SetPerspective(m_fov, int(m_vpWidth), int(m_vpHeight), m_near, m_far);
    // Read back after SetPerspective, so that it belongs to the projection just set.
    m_aspect = GetProjection().pixelaspect;
    m_pair.InverseRigid(m_pairInverse);
    // The clip edges are moved by the clip offset: clip x 100, offset 20 and width 200 give left
    // 80 and right 280.
    m_clipLeft = m_clipX - m_clipOffsetX;
    m_clipTop = m_clipY - m_clipOffsetY;
    m_clipRight = m_clipX + m_clipWidth - m_clipOffsetX;
    m_clipBottom = m_clipY + m_clipHeight - m_clipOffsetY;
}

// Applies matrix first, when there is one, and the world-to-view matrix after it. The w of the
// input points is not read.
void CView::TransformPoints(const CVector4* points, CVector4* out, const CMatrix4* matrix, int count) const {
    CMatrix4 m = matrix ? matrix->Multiply(m_worldToView) : m_worldToView;
    for (int i = 0; i < count; ++i) {
        CVector3 v = m.TransformPoint(points[i].XYZ());
        float x = 0, y = 0, z = 0, rhw = 0;
        const float p[3] = {v.x, v.y, v.z};
        XFORM_projectpoint(p, &x, &y, &z, &rhw, nullptr);
        // The third component is the view-space z, not the projected depth. TransformArray takes
        // points of this form when the transform state is 2 and works out the depth itself.
        out[i] = CVector4(x, y, v.z, rhw);
    }
}

// ---------------------------------------------------------------------------
// Render-state device

namespace {
// Start value of each state, indexed by state number, so the order must follow the state
// constants.
constexpr int32_t DEFAULTS[9] = {2, 3, 0, 0, 2, 0, 0, 0, 1};
}

int32_t CRenderStateDevice::GetDefault(int state) const {
    return state >= 0 && state < 9 ? DEFAULTS[state] : 0;
}

// Drops whatever is still pushed and sends the defaults to the driver. Entry 0 of each stack holds
// the default and a depth of 1 means nothing is pushed, which is why Pop stops there.
void CRenderStateDevice::Reset() {
    m_enabled = 1;
    for (int i = 0; i < GetStateCount() && i < RSD_STATES; ++i) {
        m_value[i][0] = GetDefault(i);
        m_extra[i][0] = 0;
        m_depth[i] = 1;
        SetState(i, GetDefault(i), 0);
    }
}

// The depth is both the number of entries in use and the index of the next free one. When the
// device is disabled, the state is unknown or the stack is full, nothing is stored, so a Pop meant
// for that call would take away an older entry.
int CRenderStateDevice::Push(int state, int32_t value, int32_t extra) {
    if (!m_enabled || state < 0 || state >= GetStateCount() || m_depth[state] >= RSD_DEPTH) return 0;
    m_value[state][m_depth[state]] = value;
    m_extra[state][m_depth[state]] = extra;
    ++m_depth[state];
    return SetState(state, value, extra);
}

int CRenderStateDevice::Pop(int state) {
    if (!m_enabled || state < 0 || state >= GetStateCount() || m_depth[state] <= 1) return 0;
    --m_depth[state];
    // Sends the entry that is now on top again. With a default of 2 and a pushed 0, the depth
    // falls from 2 to 1 and entry 0, the 2, goes back to the driver.
    return SetState(state, m_value[state][m_depth[state] - 1], m_extra[state][m_depth[state] - 1]);
}

void CVortelRenderStateDevice::Reset() {
    CRenderStateDevice::Reset();
    // Otherwise a texture remembered before the reset could be selected again by the next textured
    // draw.
    m_savedTexture = nullptr;
}

int CVortelRenderStateDevice::SetState(int state, int32_t value, int32_t) {
    // Device comparison numbers to driver ones, as the two orders differ: 1 becomes 7 and 4
    // becomes 2.
    static const int cmp[8] = {0, 7, 1, 3, 2, 6, 4, 5};
    // Without a driver function the state change is skipped and counts as 0.
    auto set = [](uint32_t s, intptr_t v) { return VORTEL.setstate ? int(VORTEL.setstate(s, v)) : 0; };
    switch (state) {
    case RSD_DEPTHMODE:
        // Each mode sets both driver states, so the result does not depend on the mode before it.
        // The comma makes the second call's result the return value.
        if (value == 0) return set(VS_DEPTHBUFFER, 0), set(VS_DEPTHWRITE, 0);
        if (value == 1) return set(VS_DEPTHBUFFER, 1), set(VS_DEPTHWRITE, 0);
        if (value == 2) return set(VS_DEPTHBUFFER, 1), set(VS_DEPTHWRITE, 1);
        return 0;
    case RSD_DEPTHCMP:
        return value >= 0 && value < 8 ? set(VS_DEPTHCMP, cmp[value]) : 0;
    case RSD_ALPHA:
        return value >= 0 && value < 4 ? set(VS_ALPHA, value) : 0;
    case RSD_CULL:
        return value >= 0 && value < 3 ? set(VS_CULL, value) : 0;
    case RSD_CLIPPING:
        // Clipping and transform are kept in the device and steer its own drawing code; the driver
        // is not told. Values 1 and 2 both turn clipping on, and an unknown value changes nothing
        // but still returns 1.
        if (value == 0) m_clipping = 0;
        if (value == 1 || value == 2) m_clipping = 1;
        return 1;
    case RSD_DEPTHBIAS:
        return set(VS_DEPTHBIAS, value);
    case RSD_TRANSFORM:
        if (value >= 0 && value < 3) m_transform = value;
        return 1;
    case RSD_FILTER:
        return value >= 0 && value < 3 ? set(VS_FILTER, value) : 0;
    default:
        return 0;
    }
}

// Fills the scratch with projected vertices. Transform state 0 takes points through matrix and the
// view, 1 through matrix alone, and 2 means x and y are already on screen with the view depth in
// z. Colours and texture coordinates are left to the caller, to be written afterwards.
bool CVortelRenderStateDevice::TransformArray(const CVector4* points, int count, const CMatrix4* matrix) {
    // The scratch arrays hold SCRATCH entries; a larger count is refused whole rather than cut
    // short.
    if (count < 0 || count > SCRATCH) return false;
    const CView* view = m_pView;
    if (m_transform == 2) {
        float nearz = view ? view->m_near : 1.0f, rdepth = view ? view->m_rdepth : 1.0f;
        for (int i = 0; i < count; ++i) {
            VORTELVERTEX* v = sv(i);
            v->x = points[i].x, v->y = points[i].y;
            // Maps near to 0 and far to 1: with near 1 and far 101, a z of 51 gives 50 * 0.01 =
            // 0.5. Without a view, near and the factor are both 1.
            v->z = (points[i].z - nearz) * rdepth;
            // A point at depth zero has no reciprocal, so a fixed value stands in for the
            // division.
            v->rhw = points[i].z == 0.0f ? XFORM_ZERORHW : 1.0f / points[i].z;
        }
        return true;
    }
    CMatrix4 m;
    if (m_transform == 0) {
        CMatrix4 w = view ? view->m_worldToView : CMatrix4();
        m = matrix ? matrix->Multiply(w) : w;
    } else if (matrix) {
        m = *matrix;
    }
    for (int i = 0; i < count; ++i) {
        CVector4 r = points[i].MulMatrix(m);
        // The fourth component is dropped, because the projection makes its own rhw.
        viewPoints[i] = CVector3(r.x, r.y, r.z);
    }
    project(viewPoints, count, scratchStore);
    return true;
}

// Copies points given by pointer into one array for TransformArray. The local array has four
// places and is filled before the count is checked, so count must not exceed 4.
bool CVortelRenderStateDevice::Transform(const CVector4* const* points, int count, const CMatrix4* matrix) {
    CVector4 gathered[4];
    for (int i = 0; i < count; ++i) gathered[i] = *points[i];
    return TransformArray(gathered, count, matrix);
}

void CVortelRenderStateDevice::Untextured() {
    // Remembers the texture at the first of several untextured draws. Later ones find none
    // selected and must not overwrite the saved one. The texture stays off until the next textured
    // draw.
    if (!m_savedTexture) m_savedTexture = DTEX_current();
    if (DTEX_current()) DTEX_select(nullptr);
}

void CVortelRenderStateDevice::Textured() {
    // A texture selected by the caller in the meantime wins over the saved one, which is forgotten
    // either way.
    if (!DTEX_current() && m_savedTexture) DTEX_select(m_savedTexture);
    m_savedTexture = nullptr;
}

void CVortelRenderStateDevice::DrawLine(const CVector4* p0, const CVector4* p1, uint32_t c0, uint32_t c1) {
    const CVector4* p[2] = {p0, p1};
    if (!Transform(p, 2, nullptr)) return;
    sv(0)->colour = c0, sv(1)->colour = c1;
    Untextured();
    // With clipping off the vertices go to the driver as they are, so the caller must keep them on
    // screen.
    if (!m_clipping) {
        if (VORTEL.drawline) VORTEL.drawline(sv(0), sv(1));
        return;
    }
    // Format 3 lasts for the clipping call and is then set to 0, not to its former value. Code
    // around the device that needs another format has to set it again after a draw.
    RENDER_setvertexformat(3);
    RENDER_clipline(sv(0), sv(1), RENDER_outcode(sv(0), &scratchCodes[0]), RENDER_outcode(sv(1), &scratchCodes[1]));
    RENDER_setvertexformat(0);
}

void CVortelRenderStateDevice::DrawLineStrip(int count, const CVector4* points, const uint32_t* colours) {
    if (count < 2 || !TransformArray(points, count, nullptr)) return;
    for (int i = 0; i < count; ++i) sv(i)->colour = colours[i];
    Untextured();
    if (!m_clipping) {
        for (int i = 0; i + 1 < count; ++i)
            if (VORTEL.drawline) VORTEL.drawline(sv(i), sv(i + 1));
        return;
    }
    // An inner point belongs to two lines, so the outcodes are worked out once per point before
    // the lines are clipped.
    for (int i = 0; i < count; ++i) RENDER_outcode(sv(i), &scratchCodes[i]);
    RENDER_setvertexformat(3);
    for (int i = 0; i + 1 < count; ++i) RENDER_clipline(sv(i), sv(i + 1), scratchCodes[i], scratchCodes[i + 1]);
    RENDER_setvertexformat(0);
}

// Expects scratch vertices 0 to 2 to be transformed and coloured already, with texture coordinates
// when textured. Quad does the same with vertices 0 to 3.
void CVortelRenderStateDevice::Tri(bool textured) {
    textured ? Textured() : Untextured();
    if (!m_clipping) {
        if (VORTEL.drawtri) VORTEL.drawtri(sv(0), sv(1), sv(2));
        return;
    }
    RENDER_setvertexformat(3);
    RENDER_tri(sv(0), sv(1), sv(2));
    RENDER_setvertexformat(0);
}

void CVortelRenderStateDevice::Quad(bool textured) {
    textured ? Textured() : Untextured();
    if (!m_clipping) {
        if (VORTEL.drawquad) VORTEL.drawquad(sv(0), sv(1), sv(2), sv(3));
        return;
    }
    RENDER_setvertexformat(3);
    RENDER_quad(sv(0), sv(1), sv(2), sv(3));
    RENDER_setvertexformat(0);
}

void CVortelRenderStateDevice::DrawTexturedTri(const CVector4* p0, const CVector4* p1, const CVector4* p2,
                                               const float* uv0, const float* uv1, const float* uv2, uint32_t c0,
                                               uint32_t c1, uint32_t c2) {
    const CVector4* p[3] = {p0, p1, p2};
    const float* uv[3] = {uv0, uv1, uv2};
    const uint32_t c[3] = {c0, c1, c2};
    if (!Transform(p, 3, nullptr)) return;
    // Comes after Transform, which can refuse and which fills the same vertices with positions.
    for (int i = 0; i < 3; ++i) sv(i)->colour = c[i], sv(i)->u = uv[i][0], sv(i)->v = uv[i][1];
    Tri(true);
}
void CVortelRenderStateDevice::DrawTexturedTri(const CVector4* p0, const CVector4* p1, const CVector4* p2,
                                               const float* uv0, const float* uv1, const float* uv2) {
    DrawTexturedTri(p0, p1, p2, uv0, uv1, uv2, COLOUR_WHITE, COLOUR_WHITE, COLOUR_WHITE);
}
void CVortelRenderStateDevice::DrawTri(const CVector4* p0, const CVector4* p1, const CVector4* p2, uint32_t c0,
                                       uint32_t c1, uint32_t c2) {
    const CVector4* p[3] = {p0, p1, p2};
    const uint32_t c[3] = {c0, c1, c2};
    if (!Transform(p, 3, nullptr)) return;
    // The texture coordinates are not written, as Tri(false) draws with no texture selected.
    for (int i = 0; i < 3; ++i) sv(i)->colour = c[i];
    Tri(false);
}
void CVortelRenderStateDevice::DrawTri(const CVector4* p0, const CVector4* p1, const CVector4* p2, uint32_t c) {
    DrawTri(p0, p1, p2, c, c, c);
}
void CVortelRenderStateDevice::DrawTexturedQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2,
                                                const CVector4* p3, const float* uv0, const float* uv1,
                                                const float* uv2, const float* uv3, uint32_t c0, uint32_t c1,
                                                uint32_t c2, uint32_t c3) {
    const CVector4* p[4] = {p0, p1, p2, p3};
    const float* uv[4] = {uv0, uv1, uv2, uv3};
    const uint32_t c[4] = {c0, c1, c2, c3};
    if (!Transform(p, 4, nullptr)) return;
    for (int i = 0; i < 4; ++i) sv(i)->colour = c[i], sv(i)->u = uv[i][0], sv(i)->v = uv[i][1];
    Quad(true);
}
void CVortelRenderStateDevice::DrawTexturedQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2,
                                                const CVector4* p3, const float* uv0, const float* uv1,
                                                const float* uv2, const float* uv3) {
    DrawTexturedQuad(p0, p1, p2, p3, uv0, uv1, uv2, uv3, COLOUR_WHITE, COLOUR_WHITE, COLOUR_WHITE, COLOUR_WHITE);
}
void CVortelRenderStateDevice::DrawQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2,
                                        const CVector4* p3, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    const CVector4* p[4] = {p0, p1, p2, p3};
    const uint32_t c[4] = {c0, c1, c2, c3};
    if (!Transform(p, 4, nullptr)) return;
    for (int i = 0; i < 4; ++i) sv(i)->colour = c[i];
    Quad(false);
}
void CVortelRenderStateDevice::DrawQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2,
                                        const CVector4* p3, uint32_t c) {
    DrawQuad(p0, p1, p2, p3, c, c, c, c);
}

// Draws the scratch as triangles (per 3) or quads (any other value). Only the clipped path needs
// outcodes, one per vertex, in the same numbering as the indices.
void CVortelRenderStateDevice::Mesh(int count, int per, const uint32_t* indices, int vertexCount, bool format3) {
    if (!m_clipping) {
        per == 3 ? RENDER_flushtris(count, sv(0), indices) : RENDER_drawquadbatch(count, sv(0), indices);
        return;
    }
    for (int i = 0; i < vertexCount; ++i) RENDER_outcode(sv(i), &scratchCodes[i]);
    if (format3) RENDER_setvertexformat(3);
    per == 3 ? RENDER_trimesh(count, sv(0), indices, scratchCodes)
             : RENDER_quadmesh(count, sv(0), indices, scratchCodes);
    if (format3) RENDER_setvertexformat(0);
}

// An index past the vertices given would read outside the scratch: such a
// mesh is not drawn.
static bool indicesInside(int count, int per, const uint32_t* indices, int vertexCount) {
    // Only the low 16 bits of an index name the vertex: 0x00050002 is checked as vertex 2.
    for (int i = 0; i < count * per; ++i)
        if (int(indices[i] & 0xFFFF) >= vertexCount) return false;
    return true;
}

void CVortelRenderStateDevice::DrawTexturedTriMesh(int triCount, int vertexCount, const uint32_t* indices,
                                                   const CVector4* points, const float* uvs,
                                                   const uint32_t* colours, const CMatrix4* matrix) {
    // This check ties the indices to vertexCount and TransformArray ties vertexCount to the
    // scratch size; both are needed to keep the mesh within the array.
    if (triCount < 1 || !indicesInside(triCount, 3, indices, vertexCount)) return;
    if (!TransformArray(points, vertexCount, matrix)) return;
    // Texture coordinates are packed in pairs, so vertex 3 reads uvs[6] and uvs[7]. Null colours
    // mean white, and the mesh is then drawn without switching to format 3.
    for (int i = 0; i < vertexCount; ++i)
        sv(i)->colour = colours ? colours[i] : COLOUR_WHITE, sv(i)->u = uvs[2 * i], sv(i)->v = uvs[2 * i + 1];
    Textured();
    Mesh(triCount, 3, indices, vertexCount, colours != nullptr);
}
void CVortelRenderStateDevice::DrawTexturedTriMesh(int triCount, int vertexCount, const uint32_t* indices,
                                                   const CVector4* points, const float* uvs,
                                                   const CMatrix4* matrix) {
    DrawTexturedTriMesh(triCount, vertexCount, indices, points, uvs, nullptr, matrix);
}
void CVortelRenderStateDevice::DrawTriMesh(int triCount, int vertexCount, const uint32_t* indices,
                                           const CVector4* points, const uint32_t* colours, const CMatrix4* matrix) {
    if (triCount < 1 || !indicesInside(triCount, 3, indices, vertexCount)) return;
    if (!TransformArray(points, vertexCount, matrix)) return;
    // Unlike in the textured mesh, colours must not be null here.
    for (int i = 0; i < vertexCount; ++i) sv(i)->colour = colours[i];
    Untextured();
    Mesh(triCount, 3, indices, vertexCount, true);
}
void CVortelRenderStateDevice::DrawTriMeshFlat(int triCount, int vertexCount, const uint32_t* indices,
                                               const CVector4* points, const uint32_t* colour,
                                               const CMatrix4* matrix) {
    if (triCount < 1 || !indicesInside(triCount, 3, indices, vertexCount)) return;
    if (!TransformArray(points, vertexCount, matrix)) return;
    // colour points to a single value shared by all vertices, not to an array.
    for (int i = 0; i < vertexCount; ++i) sv(i)->colour = *colour;
    Untextured();
    Mesh(triCount, 3, indices, vertexCount, true);
}
void CVortelRenderStateDevice::DrawTexturedQuadMesh(int quadCount, int vertexCount, const uint32_t* indices,
                                                    const CVector4* points, const float* uvs,
                                                    const uint32_t* colours) {
    if (quadCount < 1 || !indicesInside(quadCount, 4, indices, vertexCount)) return;
    // Quad meshes take no matrix, so under transform state 0 their points are world positions.
    if (!TransformArray(points, vertexCount, nullptr)) return;
    for (int i = 0; i < vertexCount; ++i)
        sv(i)->colour = colours ? colours[i] : COLOUR_WHITE, sv(i)->u = uvs[2 * i], sv(i)->v = uvs[2 * i + 1];
    Textured();
    Mesh(quadCount, 4, indices, vertexCount, colours != nullptr);
}
void CVortelRenderStateDevice::DrawTexturedQuadMesh(int quadCount, int vertexCount, const uint32_t* indices,
                                                    const CVector4* points, const float* uvs) {
    DrawTexturedQuadMesh(quadCount, vertexCount, indices, points, uvs, nullptr);
}
void CVortelRenderStateDevice::DrawQuadMesh(int quadCount, int vertexCount, const uint32_t* indices,
                                            const CVector4* points, const uint32_t* colours) {
    if (quadCount < 1 || !indicesInside(quadCount, 4, indices, vertexCount)) return;
    if (!TransformArray(points, vertexCount, nullptr)) return;
    for (int i = 0; i < vertexCount; ++i) sv(i)->colour = colours[i];
    Untextured();
    Mesh(quadCount, 4, indices, vertexCount, true);
}
void CVortelRenderStateDevice::DrawText(int x, int y, const char* text) {
    FONT* font = FONT_getdefault();
    // The coordinates go to the font unchanged: neither the transform state nor the scratch takes
    // part. Without a default font or a text nothing is printed.
    if (font && text) FONT_print(font, float(x), float(y), text);
}

// ---------------------------------------------------------------------------
// Colours

void CColour::ScaleAlpha(float factor) {
    uint32_t a = argb >> 24;
    // Up to 1 the factor scales towards 0, above 1 it moves the value towards 255, reaching it at
    // 2. Alpha 100 becomes 50 at 0.5 and 177 at 1.5 (100 + 155 * 0.5, fraction dropped). The clamp
    // catches factors below 0 or above 2.
    float r = factor > 1.0f ? float(a) + float(255 - a) * (factor - 1.0f) : float(a) * factor;
    r = std::clamp(r, 0.0f, 255.0f);
    argb = (argb & 0x00FFFFFF) | (uint32_t(r) << 24);
}
void CColour::ScaleRGB(float factor) {
    // Keeps alpha and applies the ScaleAlpha rule to the three lower bytes one by one.
    uint32_t out = argb & 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (argb >> shift) & 0xFF;
        float r = factor > 1.0f ? float(c) + float(255 - c) * (factor - 1.0f) : float(c) * factor;
        out |= uint32_t(std::clamp(r, 0.0f, 255.0f)) << shift;
    }
    argb = out;
}
void CFloatColour::Add(const CFloatColour& o) {
    // Alpha is averaged while the colours are summed: alphas 1.0 and 0.5 give 0.75. Sums can pass
    // 1, so call Clamp after the last Add.
    a = (a + o.a) * 0.5f, r += o.r, g += o.g, b += o.b;
}
void CFloatColour::Scale(float f) {
    // The CColour rule on a 0 to 1 scale: 0.4 scaled by 1.5 gives 0.4 + 0.6 * 0.5 = 0.7. Alpha is
    // left alone and nothing is clamped.
    auto s = [f](float c) { return f > 1.0f ? c + (1.0f - c) * (f - 1.0f) : c * f; };
    r = s(r), g = s(g), b = s(b);
}
void CFloatColour::Clamp() {
    a = std::clamp(a, 0.0f, 1.0f), r = std::clamp(r, 0.0f, 1.0f), g = std::clamp(g, 0.0f, 1.0f);
    b = std::clamp(b, 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------
// Renderer

CRendererBase::CRendererBase()
    : m_markPreRender(FrameProfiler().Register("PreRender", 0xFFFF5050)),
      m_markRender(FrameProfiler().Register("Render", 0xFF00AAAA)),
      m_markSkin(FrameProfiler().Register("PreRender", 0xFFAA00AA)) {}

void CRendererBase::FreeVertices() {
    m_positions.clear();
    m_positions.shrink_to_fit();
    m_capacity = 0;
    m_current = nullptr;
    m_rangeDepth = 0;
    m_verticesAllocated = false;
}

void CRendererBase::SetView(CView* view) {
    m_pView = view;
    // The device has its own view pointer, and both must name the same view or loose shapes and
    // models would be projected differently. The view is not copied and has to stay alive while
    // set.
    if (CRenderStateDevice* d = GetRenderStateDevice()) d->m_pView = view;
}

bool CRendererBase::AllocVertices(int count) {
    // The old buffers go first, so pointers into earlier ranges are invalid after this call and
    // the range stack starts empty. A negative count is taken as 0.
    FreeVertices();
    if (count < 0) count = 0;
    m_positions.resize(size_t(count));
    m_capacity = count;
    m_rangeDepth = 0;
    m_rangeStart[0] = 0;
    m_current = m_positions.data();
    m_verticesAllocated = true;
    return true;
}

int CRendererBase::PushVertexRange(int count) {
    // m_rangeStart[depth] is the first free vertex. With a capacity of 100, a push of 60 starts at
    // 0 and returns 1; a further push of 50 would end at 110, so it returns 0 and changes nothing.
    if (m_rangeDepth >= RANGES || count < 0 || m_rangeStart[m_rangeDepth] + count > m_capacity) return 0;
    m_current = m_positions.data() + m_rangeStart[m_rangeDepth];
    // Writes one entry past the current depth, so the array needs RANGES + 1 places.
    m_rangeStart[m_rangeDepth + 1] = m_rangeStart[m_rangeDepth] + count;
    return ++m_rangeDepth;
}

void CRendererBase::PopVertexRange() {
    // A pop with nothing pushed is ignored.
    if (m_rangeDepth <= 0) return;
    --m_rangeDepth;
    m_current = m_positions.data() + m_rangeStart[m_rangeDepth];
}

void CRendererBase::TransformPoint(const CVector3* point, CVector3* out, const CMatrix4* matrix) const {
    TransformPoints(1, point, out, matrix);
}

void CRendererBase::TransformPoints(int count, const CVector3* points, CVector3* out, const CMatrix4* matrix) const {
    CMatrix4 w = m_pView ? m_pView->m_worldToView : CMatrix4();
    CMatrix4 m = matrix ? matrix->Multiply(w) : w;
    // Without out the points are transformed in place, so the array passed as const must then
    // really be writable.
    CVector3* dst = out ? out : const_cast<CVector3*>(points);
    for (int i = 0; i < count; ++i) dst[i] = m.TransformPoint(points[i]);
}

void CRenderer::FreeVertices() {
    CRendererBase::FreeVertices();
    m_normals.clear();
    m_normals.shrink_to_fit();
    m_second.clear();
    m_second.shrink_to_fit();
    m_currentNormals = nullptr;
    m_currentSecond = nullptr;
}

bool CRenderer::AllocVertices(int count) {
    CRendererBase::AllocVertices(count);
    // Uses the capacity set by the base class, which has already turned a negative count into 0,
    // so all three buffers cover the same vertices. The second one is sized in bytes, 32 per
    // vertex.
    m_normals.resize(size_t(m_capacity));
    m_second.resize(size_t(m_capacity) * VORTELVERTEX_SIZE);
    m_currentNormals = m_normals.data();
    m_currentSecond = m_second.data();
    return true;
}

int CRenderer::PushVertexRange(int count) {
    int depth = CRendererBase::PushVertexRange(count);
    if (!depth) return 0;
    // The base class has already raised the depth, so this range's start is one entry below: the
    // first push returns 1 and starts at m_rangeStart[0].
    m_currentNormals = m_normals.data() + m_rangeStart[depth - 1];
    m_currentSecond = m_second.data() + size_t(m_rangeStart[depth - 1]) * VORTELVERTEX_SIZE;
    return depth;
}

void CRenderer::PopVertexRange() {
    CRendererBase::PopVertexRange();
    int top = m_rangeStart[m_rangeDepth];
    m_currentNormals = m_normals.data() + top;
    m_currentSecond = m_second.data() + size_t(top) * VORTELVERTEX_SIZE;
}

void CRenderer::BeginFrame() {
    ++m_scenes;
    // Enables the device again and restores its default states, whatever the last scene left
    // pushed.
    gRenderStateDevice.Reset();
    // The geometry library's shapes are drawn through the device in a scene.
    gGeomPrimRenderer.SetTarget(&gRenderStateDevice);
}

void CRenderer::EndFrame() {
    gRenderStateDevice.Disable();
    gGeomPrimRenderer.SetTarget(nullptr);
}

void CRenderer::TransformToScreen(int count, const CVector3* points, VORTELVERTEX* out, const CMatrix4* matrix) {
    CMatrix4 w = m_pView ? m_pView->m_worldToView : CMatrix4();
    CMatrix4 m = matrix ? matrix->Multiply(w) : w;
    // The three rows of the rotation part, without the fourth column; the translation is passed
    // separately.
    const float rot[9] = {m.m[0], m.m[1], m.m[2], m.m[4], m.m[5], m.m[6], m.m[8], m.m[9], m.m[10]};
    const float tr[3] = {m.m[12], m.m[13], m.m[14]};
    // Matrix, translation and strides are global XFORM state. They are put back before returning,
    // since rot and tr exist only during this call.
    const float* oldm = XFORM_setmatrix(rot);
    const float* oldt = XFORM_settranslation(tr);
    int oldin = XFORM_setinstride(12), oldout = XFORM_setoutstride(VORTELVERTEX_SIZE);
    XFORM_transform(XFORM_MATRIX | XFORM_TRANSLATE | XFORM_PROJECT, count, points, out);
    XFORM_setinstride(oldin);
    XFORM_setoutstride(oldout);
    XFORM_setmatrix(oldm);
    XFORM_settranslation(oldt);
}

void CRenderer::DrawMarker(const CVector3* point, uint32_t colour) {
    VORTELVERTEX c{};
    TransformToScreen(point, &c, nullptr);
    c.colour = colour;
    VORTELVERTEX ends[4] = {c, c, c, c};
    // Makes a cross of two lines, each reaching 4 pixels to both sides: a point at (100, 50) gives
    // 96 to 104 across and 46 to 54 down. The ends share the point's depth and colour.
    ends[0].x -= 4, ends[1].x += 4, ends[2].y -= 4, ends[3].y += 4;
    for (int k = 0; k < 2; ++k) {
        uint8_t a = RENDER_outcode(&ends[2 * k], nullptr), b = RENDER_outcode(&ends[2 * k + 1], nullptr);
        // A bit set in both outcodes means both ends lie beyond the same edge, so nothing of the
        // line can show.
        if (!(a & b)) RENDER_clipline(&ends[2 * k], &ends[2 * k + 1], a, b);
    }
}

void CRenderer::SetLightingMode(int mode) {
    // Mode 3 needs an environment page and falls back to 2 without one. The page is looked at only
    // now, so after setting one the mode has to be set again.
    m_lightingMode = (mode == 3 && !m_envPage) ? 2 : mode;
}
void CRenderer::UpdateGrey() {
    // Exact comparisons, which hold for levels set through one grey value. Each setter of light or
    // ambient calls this, to keep the flags in step with the colours.
    m_lightGrey = m_light[0] == m_light[1] && m_light[1] == m_light[2];
    m_ambientGrey = m_ambient[0] == m_ambient[1] && m_ambient[1] == m_ambient[2];
}
void CRenderer::SetAmbientLevel(float grey) {
    m_ambient[0] = m_ambient[1] = m_ambient[2] = grey;
    // 765 is 3 * 255, so a grey gives the same intensity as three equal channels in
    // SetAmbientColour: 0.5 becomes 383 either way.
    m_ambientIntensity = int(std::lround(grey * 765.0f));
    UpdateGrey();
}
void CRenderer::SetAmbientColour(float r, float g, float b) {
    m_ambient[0] = r, m_ambient[1] = g, m_ambient[2] = b;
    m_ambientIntensity = int(std::lround((r + g + b) * 255.0f));
    UpdateGrey();
}
void CRenderer::SetLightLevel(float grey) {
    m_light[0] = m_light[1] = m_light[2] = grey;
    UpdateGrey();
}
void CRenderer::SetLightColour(float r, float g, float b) {
    m_light[0] = r, m_light[1] = g, m_light[2] = b;
    UpdateGrey();
}
void CRenderer::SetLightDirection(const CVector3& v) {
    // Normalises a copy, so the length given does not matter: (0, 0, 5) is stored as (0, 0, 1).
    CVector3 n = v;
    n.Normalise();
    m_lightDir[0] = n.x, m_lightDir[1] = n.y, m_lightDir[2] = n.z;
}

// ---------------------------------------------------------------------------
// The near-plane rebuild

bool CRenderer::ReachesNear(const VORTELVERTEX* v) const {
    const float nearz = m_pView ? m_pView->m_near : 1.0f;
    // rhw is the reciprocal of the depth, so a value above 1 / near lies before the near plane:
    // with near 2 the limit is 0.5, and a depth of 1 has rhw 1. The negated test also catches
    // zero, negative and NaN values.
    return !(v->rhw > 0.0f) || v->rhw > 1.0f / nearz;
}

namespace {

// A corner in view space with its colours and texture coordinates. Cutting happens before
// projection, where these values change linearly along an edge.
struct NearVertex {
    CVector3 p;
    uint32_t c0, c1;
    float u, v;
};

uint32_t mixColour(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        // Each of the four bytes, alpha included, is mixed by itself: 0 and 255 at t 0.5 give 127,
        // the fraction being dropped.
        float c = std::clamp(ca + (cb - ca) * t, 0.0f, 255.0f);
        out |= uint32_t(c) << shift;
    }
    return out;
}

NearVertex crossing(const NearVertex& a, const NearVertex& b, float nearz) {
    const float dz = b.p.z - a.p.z;
    // The fraction of the way from a to b at which the near plane is met: depths 1 and 5 with near
    // 2 give 0.25. An edge almost parallel to the plane would divide by nearly zero, so it takes
    // a's values.
    const float t = std::fabs(dz) < 0.0001f ? 0.0f : (nearz - a.p.z) / dz;
    NearVertex n;
    // z is set to the near distance itself, so rounding cannot leave the new point just before the
    // plane.
    n.p = CVector3(a.p.x + (b.p.x - a.p.x) * t, a.p.y + (b.p.y - a.p.y) * t, nearz);
    n.u = a.u + (b.u - a.u) * t;
    n.v = a.v + (b.v - a.v) * t;
    n.c0 = mixColour(a.c0, b.c0, t);
    n.c1 = mixColour(a.c1, b.c1, t);
    return n;
}

} // namespace

// Cuts a line or polygon at the near plane, projects what remains and draws it. The projected
// positions in src are not used; it supplies the colours and texture coordinates for the
// view-space points in view.
void CRenderer::DrawNearClipped(int count, const CVector3* view, const VORTELVERTEX* const* src) {
    if (count < 2 || count > 4 || !m_pView) return;
    const float nearz = m_pView->m_near;
    NearVertex in[4], out[5];
    for (int i = 0; i < count; ++i) in[i] = {view[i], src[i]->colour, src[i]->colour2, src[i]->u, src[i]->v};
    auto inside = [nearz](const NearVertex& v) { return v.p.z >= nearz; };
    int n = 0;
    if (count == 2) {
        const bool a = inside(in[0]), b = inside(in[1]);
        if (!a && !b) return;
        out[0] = a ? in[0] : crossing(in[0], in[1], nearz);
        out[1] = b ? in[1] : crossing(in[1], in[0], nearz);
        n = 2;
    } else {
        // Walks the edges in order, keeping inside corners and adding a point wherever an edge
        // crosses the plane, so the winding stays the same. A quad with one corner before the
        // plane becomes five vertices: three kept and two crossings.
        for (int i = 0; i < count; ++i) {
            const NearVertex& s = in[i];
            const NearVertex& e = in[(i + 1) % count];
            if (inside(s)) out[n++] = s;
            if (inside(s) != inside(e)) out[n++] = crossing(s, e, nearz);
        }
        // No corner was inside, so nothing is left to draw.
        if (n < 3) return;
    }
    VORTELVERTEX v[5] = {};
    for (int i = 0; i < n; ++i) {
        const float p[3] = {out[i].p.x, out[i].p.y, out[i].p.z};
        XFORM_projectpoint(p, &v[i].x, &v[i].y, &v[i].z, &v[i].rhw, nullptr);
        // Replaces the depth value alone; rhw still comes from the real distance.
        if (m_depthOverride) v[i].z = m_depthOverrideZ;
        v[i].colour = out[i].c0, v[i].colour2 = out[i].c1;
        v[i].u = out[i].u, v[i].v = out[i].v;
    }
    if (n == 2) {
        // On the near plane now: only the sides (and far) can cut it.
        int a = RENDER_outcode(&v[0], nullptr) & ~RENDER_NEAR, b = RENDER_outcode(&v[1], nullptr) & ~RENDER_NEAR;
        RENDER_clipline(&v[0], &v[1], a, b);
        return;
    }
    // A fan around vertex 0: five vertices give the triangles 0-1-2, 0-2-3 and 0-3-4.
    for (int k = 1; k + 1 < n; ++k) RENDER_tri(&v[0], &v[k], &v[k + 1]);
}

// Draws primitives of N corners from vertices that are already projected. Once a corner reaches
// the near plane its projection is no use, so the whole primitive is rebuilt from world, which
// must therefore be numbered like vertices.
template <int N>
void CRenderer::DrawPrims3D(int count, const VORTELVERTEX* vertices, const uint32_t* indices,
                            const CVector3* world) {
    if (count <= 0 || !vertices || !indices || !world || !m_pView) return;
    auto at = [vertices](uint32_t i) {
        return const_cast<VORTELVERTEX*>(reinterpret_cast<const VORTELVERTEX*>(
            reinterpret_cast<const uint8_t*>(vertices) + size_t(i & 0xFFFF) * VORTELVERTEX_SIZE));
    };
    // The caller's format is saved and put back, unlike in the device's draws, which leave it at
    // 0.
    const int oldFormat = RENDER_getvertexformat();
    RENDER_setvertexformat(3);
    for (int k = 0; k < count; ++k) {
        const uint32_t* idx = indices + size_t(k) * N;
        VORTELVERTEX* v[N];
        bool reaches = false;
        // Runs through all corners even after one has reached the plane, because both ways of
        // drawing need the full set of pointers.
        for (int i = 0; i < N; ++i) v[i] = at(idx[i]), reaches |= ReachesNear(v[i]);
        if (reaches) {
            CVector3 view[N];
            for (int i = 0; i < N; ++i) view[i] = m_pView->m_worldToView.TransformPoint(world[idx[i] & 0xFFFF]);
            DrawNearClipped(N, view, v);
        } else if constexpr (N == 2) {
            RENDER_clipline(v[0], v[1], RENDER_outcode(v[0], nullptr), RENDER_outcode(v[1], nullptr));
        } else {
            // The constexpr test keeps this branch out of the line version, whose v has just two
            // entries.
            RENDER_quad(v[0], v[1], v[2], v[3]);
        }
    }
    RENDER_setvertexformat(oldFormat);
}

void CRenderer::DrawLines3D(int count, const VORTELVERTEX* vertices, const uint32_t* indices, uint32_t, uint32_t,
                            const CVector3* world) {
    // Two indices per line. Without world positions or a view nothing is drawn, even if no line
    // comes near the plane.
    DrawPrims3D<2>(count, vertices, indices, world);
}

void CRenderer::DrawQuads3D(int count, const VORTELVERTEX* vertices, const uint32_t* indices, uint32_t, uint32_t,
                            const CVector3* world) {
    // Four indices per quad, going round its edge: the near cut takes neighbouring corners, and
    // the last with the first, as edges.
    DrawPrims3D<4>(count, vertices, indices, world);
}
