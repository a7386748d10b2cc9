/*
 * Draws geometry shapes as shaded, untextured triangles. Init builds unit meshes for the sphere,
 * hemisphere and cylinder and installs the draw callback, which leads to Draw. Draw picks a path
 * by shape type: boxes become six quads, while round shapes reuse a unit mesh with a placing
 * matrix. Colours are worked out per face or per vertex on the CPU, and the vertex target then
 * applies the view, projects and submits the result. The meshes' colour arrays and the scratch
 * vertices are shared and overwritten by each draw that uses them.
 */
#include "engine/geomprim/geomprim.h"

#include "gfx/clip/clip.h"
#include "gfx/dtex/dtex.h"
#include "gfx/render/render.h"
#include "gfx/xform/xform.h"

#include <cmath>
#include <cstdio>
#include <cstring>

CGeomPrimRenderer gGeomPrimRenderer;

namespace {

constexpr float AMBIENT = 0.4f;
constexpr float DIFFUSE = 0.75f;

// A driver vertex as it lies in the arrays the driver reads (32 bytes apart).
struct Vertex32 {
    // The order of these fields matters as much as their size, because driverVertex only
    // reinterprets the memory; the assertion below checks the size alone.
    float x, y, z, rhw;
    uint32_t colour, colour2;
    float u, v;
};
static_assert(sizeof(Vertex32) == VORTELVERTEX_SIZE);

VORTELVERTEX* driverVertex(Vertex32* v) {
    return reinterpret_cast<VORTELVERTEX*>(v);
}

// Untextured drawing: nothing selected while the primitive goes out.
void untextured() {
    // The previous texture is not selected again afterwards, so later textured drawing has to make
    // its own selection.
    if (DTEX_current()) DTEX_select(nullptr);
}

// Starts from an octahedron and splits every triangle into four per further level, pushing new
// points out to radius r. All levels index one vertex array. Two levels give the sphere 6 + 8 * 3
// = 30 vertices and 32 triangles; edge midpoints are not shared between neighbouring triangles.
void buildSphere(GeomPrimSphereMesh& mesh, bool hemisphere, float r, int levels) {
    mesh = GeomPrimSphereMesh{};
    const CVector4 octahedron[6] = {{0, 0, r, 1}, {0, r, 0, 1},  {-r, 0, 0, 1},
                                    {0, -r, 0, 1}, {r, 0, 0, 1}, {0, 0, -r, 1}};
    const uint32_t tris[8][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1},
                                 {5, 4, 3}, {5, 3, 2}, {5, 2, 1}, {5, 1, 4}};
    // The pole at -z and its four triangles come last in the tables, so cutting both short leaves
    // the half with z >= 0.
    const int vcount = hemisphere ? 5 : 6, tcount = hemisphere ? 4 : 8;
    mesh.vertices.assign(octahedron, octahedron + vcount);
    GeomPrimSphereMesh::Level first;
    first.triCount = tcount;
    for (int t = 0; t < tcount; ++t) first.indices.insert(first.indices.end(), tris[t], tris[t] + 3);
    mesh.levels.push_back(first);
    auto midpoint = [&](uint32_t a, uint32_t b) {
        CVector3 m = (mesh.vertices[a].XYZ() + mesh.vertices[b].XYZ()) * 0.5f;
        m.Normalise();
        mesh.vertices.push_back(CVector4(m * r, 1.0f));
        return uint32_t(mesh.vertices.size() - 1);
    };
    for (int level = 1; level < levels; ++level) {
        const GeomPrimSphereMesh::Level& prev = mesh.levels.back();
        GeomPrimSphereMesh::Level next;
        next.firstVertex = int(mesh.vertices.size());
        for (int t = 0; t < prev.triCount; ++t) {
            uint32_t a = prev.indices[size_t(3 * t)], b = prev.indices[size_t(3 * t + 1)],
                     c = prev.indices[size_t(3 * t + 2)];
            uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            // Three corner triangles and the middle one, each wound like the parent so that they
            // keep facing outwards.
            const uint32_t four[12] = {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca};
            next.indices.insert(next.indices.end(), four, four + 12);
        }
        // prev refers into mesh.levels, so it must be read before the push_back below, which may
        // reallocate that vector.
        next.triCount = prev.triCount * 4;
        mesh.levels.push_back(std::move(next));
    }
    mesh.levelCount = int(mesh.levels.size());
    mesh.colours.assign(mesh.vertices.size(), 0);
}

// Builds a cylinder of radius 1 from z 0 to z 1, doubling the ring from 4 points at each level.
// Vertices are stored for the last level only, so only its indices fit them, and that is the level
// DrawCylinder uses. Two levels give a ring of 8 and 16 vertices.
void buildCylinder(GeomPrimCylinderMesh& mesh, int levels) {
    mesh = GeomPrimCylinderMesh{};
    int n = 4;
    for (int level = 0; level < levels; ++level, n *= 2) {
        GeomPrimCylinderMesh::Level l;
        l.vertexCount = 2 * n;
        // Bottom ring 0 .. n-1 at z 0, top ring n .. 2n-1 at z 1.
        for (int i = 0; i < n; ++i) {
            // The modulo closes the ring: with n = 8, i = 7 joins bottom points 7 and 0 to top
            // points 15 and 8.
            uint32_t b0 = uint32_t(i), b1 = uint32_t((i + 1) % n), t0 = b0 + uint32_t(n), t1 = b1 + uint32_t(n);
            l.side.insert(l.side.end(), {b0, b1, t1, b0, t1, t0});
        }
        // Each cap is a fan of n - 2 triangles from its first ring point. The bottom one swaps the
        // last two indices so that it faces down while the top faces up.
        for (int i = 1; i + 1 < n; ++i) {
            l.bottom.insert(l.bottom.end(), {0u, uint32_t(i + 1), uint32_t(i)});
            l.top.insert(l.top.end(), {uint32_t(n), uint32_t(n + i), uint32_t(n + i + 1)});
        }
        mesh.levels.push_back(std::move(l));
        if (level == levels - 1) {
            for (int i = 0; i < n; ++i) {
                float a = mathconst::TWO_PI * float(i) / float(n);
                mesh.ring.push_back(CVector4(std::cos(a), std::sin(a), 0, 1));
            }
            for (int z = 0; z < 2; ++z)
                for (const CVector4& p : mesh.ring) mesh.vertices.push_back(CVector4(p.x, p.y, float(z), 1));
            mesh.colours.assign(mesh.vertices.size(), 0);
        }
    }
}

// The rotation rows of a placing matrix made unit length.
CMatrix4 normalisedRotation(const CMatrix4& place) {
    CMatrix4 r;
    for (int row = 0; row < 3; ++row) {
        // A placing matrix carries the radius in its rows. Left in, that scale would change the
        // length of the light vector, and Shade needs unit length for its dot product.
        CVector3 v = place.Row3(row);
        v.Normalise();
        r.At(row, 0) = v.x, r.At(row, 1) = v.y, r.At(row, 2) = v.z;
    }
    return r;
}

// A plain function that can be installed as the callback, since a member function would need an
// object with it.
void drawInstalled(const CGeometryBase* shape, uint32_t colour) {
    gGeomPrimRenderer.Draw(shape, colour);
}

} // namespace

// ---- The vertex-stage target ----

void CGeomPrimVertexTarget::DrawQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3,
                                     uint32_t colour) {
    const CVector4* in[4] = {p0, p1, p2, p3};
    float view[4][3];
    for (int i = 0; i < 4; ++i) {
        CVector3 v = m_view.TransformPoint(in[i]->XYZ());
        view[i][0] = v.x, view[i][1] = v.y, view[i][2] = v.z;
    }
    Vertex32 out[4] = {};
    // Input points are packed as three floats, hence 12 bytes. The strides are shared transform
    // state, so both are put back straight after the call, before the early return can be taken.
    int oldin = XFORM_setinstride(12), oldout = XFORM_setoutstride(VORTELVERTEX_SIZE);
    const uint32_t used = XFORM_transform(XFORM_PROJECT, 4, view, out);
    XFORM_setinstride(oldin);
    XFORM_setoutstride(oldout);
    if (!used) return;
    for (Vertex32& v : out) v.colour = colour;
    untextured();
    // The vertex format is shared too; it is saved here and restored once the quad is out.
    const int format = RENDER_getvertexformat();
    RENDER_setvertexformat(3);
    RENDER_quad(driverVertex(&out[0]), driverVertex(&out[1]), driverVertex(&out[2]), driverVertex(&out[3]));
    RENDER_setvertexformat(format);
}

void CGeomPrimVertexTarget::DrawTriMesh(int triCount, int vertexCount, const uint32_t* indices,
                                        const CVector4* points, const uint32_t* colours, const CMatrix4* matrix) {
    if (triCount <= 0 || vertexCount <= 0 || !indices || !points || !colours) return;
    // The shape's matrix applies first and the view second. Without a matrix the points are taken
    // to be in world space already.
    const CMatrix4 m = matrix ? matrix->Multiply(m_view) : m_view;
    float rotation[9], translation[3] = {m.m[12], m.m[13], m.m[14]};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation[3 * r + c] = m.At(r, c);
    m_vertices.assign(size_t(vertexCount) * sizeof(Vertex32), 0);
    m_codes.assign(size_t(vertexCount), 0);
    // Taken after the assign above, which may move the buffer.
    auto* out = reinterpret_cast<Vertex32*>(m_vertices.data());
    // rotation and translation are local arrays, so the former pointers must be set again before
    // this function returns.
    const float* oldm = XFORM_setmatrix(rotation);
    const float* oldt = XFORM_settranslation(translation);
    int oldin = XFORM_setinstride(int(sizeof(CVector4))), oldout = XFORM_setoutstride(VORTELVERTEX_SIZE);
    const uint32_t used =
        XFORM_transform(XFORM_MATRIX | XFORM_TRANSLATE | XFORM_PROJECT, vertexCount, points, out);
    XFORM_setmatrix(oldm);
    XFORM_settranslation(oldt);
    XFORM_setinstride(oldin);
    XFORM_setoutstride(oldout);
    if (!used) return;
    // Outcodes are made from the transformed vertices, one per vertex, because RENDER_trimesh
    // receives them as an array parallel to the vertices.
    for (int i = 0; i < vertexCount; ++i) {
        out[i].colour = colours[i];
        RENDER_outcode(driverVertex(&out[i]), &m_codes[size_t(i)]);
    }
    untextured();
    const int format = RENDER_getvertexformat();
    RENDER_setvertexformat(3);
    RENDER_trimesh(triCount, driverVertex(out), indices, m_codes.data());
    RENDER_setvertexformat(format);
}

// ---- The renderer ----

const CVector3& CGeomPrimRenderer::Light() {
    // Points from the surface towards the light, about (0.577, 0.577, -0.577), so the +x, +y and
    // -z faces of an unrotated box are lit and the others get ambient only.
    static const CVector3 light = [] {
        CVector3 l(1, 1, -1);
        l.Normalise();
        return l;
    }();
    return light;
}

// Scales the three colour channels by the light and keeps the top byte. Both vectors should be
// unit length. A normal at right angles to the light gives factor 0.4, turning 0xFF804020 into
// 0xFF33190C, as fractions are cut off.
uint32_t CGeomPrimRenderer::Shade(uint32_t colour, const CVector3& normal, const CVector3& light) {
    float d = normal.Dot(light);
    float f = d < 0.0f ? AMBIENT : AMBIENT + DIFFUSE * d;
    // Full light would give 0.4 + 0.75 = 1.15. The clamp keeps each channel within 255, so it
    // cannot spill into its neighbour when shifted back.
    if (f > 1.0f) f = 1.0f;
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= uint32_t(float((colour >> shift) & 0xFF) * f) << shift;
    return out;
}

void CGeomPrimRenderer::Init() {
    // Cleared first, and the build functions reset their meshes, so a repeated Init does not
    // append to old data.
    m_circle.clear();
    for (int i = 0; i < 32; ++i) {
        float a = mathconst::TWO_PI * float(i) / 32.0f;
        m_circle.push_back(CVector4(std::cos(a), std::sin(a), 0, 1));
    }
    buildSphere(m_sphere, false, 1.0f, 2);
    buildSphere(m_hemisphere, true, 1.0f, 2);
    buildCylinder(m_cylinder, 2);
    m_built = true;
    // Installed last, when the meshes the callback draws from are complete.
    GEOM_SetDrawFunction(drawInstalled);
}

void CGeomPrimRenderer::Shutdown() {
    // Removed before the meshes are emptied, the reverse of Init. A direct Draw after this still
    // handles boxes, which need no mesh, while spheres and cylinders return early.
    GEOM_SetDrawFunction(nullptr);
    m_circle = {};
    m_sphere = {};
    m_hemisphere = {};
    m_cylinder = {};
    m_scratch = {};
    m_built = false;
}

void CGeomPrimRenderer::Draw(const CGeometryBase* shape, uint32_t colour) {
    if (!shape) return;
    switch (shape->m_type) {
    case GEOM_TYPE_AABB: {
        auto* b = static_cast<const CGeomAABB*>(shape);
        CVector3 corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = CVector3((i & 1 ? b->m_max : b->m_min).x, (i & 2 ? b->m_max : b->m_min).y,
                                  (i & 4 ? b->m_max : b->m_min).z);
        // The order has to match the face table in DrawBox: minus then plus, for x, y and z.
        const CVector3 normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        DrawBox(corners, normals, colour);
        break;
    }
    case GEOM_TYPE_BOX: {
        auto* b = static_cast<const CGeomBox*>(shape);
        CVector3 corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = b->m_world.TransformPoint(CVector3(i & 1 ? b->m_half.x : -b->m_half.x,
                                                            i & 2 ? b->m_half.y : -b->m_half.y,
                                                            i & 4 ? b->m_half.z : -b->m_half.z));
        CVector3 normals[6];
        for (int a = 0; a < 3; ++a) {
            CVector3 axis = b->m_world.Row3(a);
            // The world matrix may carry scale, which belongs in the corners but not in the
            // normals.
            axis.Normalise();
            normals[2 * a] = axis * -1.0f;
            normals[2 * a + 1] = axis;
        }
        DrawBox(corners, normals, colour);
        break;
    }
    case GEOM_TYPE_SPHERE: {
        auto* s = static_cast<const CGeomSphere*>(shape);
        // Radius on the diagonal and centre in the last row turn the unit sphere into this one.
        CMatrix4 place(s->m_radius, 0, 0, 0, 0, s->m_radius, 0, 0, 0, 0, s->m_radius, 0, s->m_centre.x,
                       s->m_centre.y, s->m_centre.z, 1);
        DrawMesh(m_sphere, place, colour);
        break;
    }
    // These types draw nothing and, unlike the default case, print no warning.
    case GEOM_TYPE_CYLINDER:
    case 12:
        break;
    case GEOM_TYPE_CAPPEDCYLINDER: {
        auto* c = static_cast<const GeomCappedCylinder*>(shape);
        // The negative far radius tells DrawCylinder to use the base radius at both ends.
        DrawCylinder(c->m_base.XYZ(), c->m_axis.XYZ(), c->m_length, c->m_radius, -1.0f, c->m_baseCap, c->m_farCap,
                     colour);
        break;
    }
    case GEOM_TYPE_CAPSULE: {
        auto* c = static_cast<const CGeomCapsule*>(shape);
        DrawCylinder(c->m_base.XYZ(), c->m_axis.XYZ(), c->m_length, c->m_r0, c->m_r1, c->m_baseCap, c->m_farCap,
                     colour);
        break;
    }
    default:
        std::printf("WARNING!  This geometry primitive has no render function.\n");
        std::fflush(stdout);
        break;
    }
}

void CGeomPrimRenderer::DrawBox(const CVector3 corners[8], const CVector3 normals[6], uint32_t colour) {
    // Corner bits: 1 x, 2 y, 4 z from the maximum. Faces -x, +x, -y, +y, -z, +z.
    static const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                    {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    CVector4 p[8];
    for (int i = 0; i < 8; ++i) p[i] = CVector4(corners[i], 1.0f);
    for (int f = 0; f < 6; ++f) {
        // Corners run in the same sense around every face as seen from outside, so edited entries
        // must keep that winding.
        const int* q = faces[f];
        m_target->DrawQuad(&p[q[0]], &p[q[1]], &p[q[2]], &p[q[3]], Shade(colour, normals[f], Light()));
    }
}

void CGeomPrimRenderer::DrawMesh(GeomPrimSphereMesh& mesh, const CMatrix4& place, uint32_t colour) {
    if (mesh.levels.empty()) return;
    // The light in the mesh's own space; each vertex is its own normal.
    const CVector3 light = normalisedRotation(place).InverseRotateVector(Light());
    // Vertices serve as unit normals only because Init builds both sphere meshes with radius 1.
    for (size_t i = 0; i < mesh.vertices.size(); ++i) mesh.colours[i] = Shade(colour, mesh.vertices[i].XYZ(), light);
    const GeomPrimSphereMesh::Level& last = mesh.levels.back();
    m_target->DrawTriMesh(last.triCount, mesh.VertexCount(), last.indices.data(), mesh.vertices.data(),
                          mesh.colours.data(), &place);
}

void CGeomPrimRenderer::DrawCylinder(const CVector3& base, const CVector3& axis, float length, float r0, float r1,
                                     int32_t baseEnd, int32_t topEnd, uint32_t colour) {
    if (m_cylinder.levels.empty()) return;
    // Written as a negated test so that NaN is replaced as well as zero and negative values; the
    // division r1 / r0 below depends on it.
    if (!(r0 > 0.0f)) r0 = 1.0f;
    CMatrix4 frame;
    frame.SetFromDirection(axis);
    CMatrix4 place = frame;
    // The unit cylinder's x and y take the radius and its z the length, so z = 1 lands on the far
    // end. frame itself stays unscaled for the light and the hemispheres.
    for (int c = 0; c < 3; ++c) {
        place.At(0, c) *= r0;
        place.At(1, c) *= r0;
        place.At(2, c) *= length;
    }
    place.SetTranslation(base.x, base.y, base.z);

    // Each draw starts from a fresh copy, so one shape's taper does not carry over to the next.
    m_scratch = m_cylinder.vertices;
    const size_t n = m_cylinder.ring.size();
    if (r1 >= 0.0f) {
        // The placing matrix already multiplies by r0, so the top ring needs only the ratio: r0 =
        // 2 and r1 = 1 give 0.5, and 0.5 * 2 = 1.
        const float s = r1 / r0;
        for (size_t i = n; i < 2 * n; ++i) m_scratch[i].x *= s, m_scratch[i].y *= s;
    }
    const CVector3 light = frame.InverseRotateVector(Light());
    for (size_t i = 0; i < m_scratch.size(); ++i) {
        // Normals come from the untapered ring and point straight out from the axis. The side and
        // both flat caps share these colours.
        CVector3 normal(m_cylinder.vertices[i].x, m_cylinder.vertices[i].y, 0);
        m_cylinder.colours[i] = Shade(colour, normal, light);
    }
    const GeomPrimCylinderMesh::Level& l = m_cylinder.levels.back();
    auto draw = [&](const std::vector<uint32_t>& indices) {
        m_target->DrawTriMesh(int(indices.size() / 3), l.vertexCount, indices.data(), m_scratch.data(),
                              m_cylinder.colours.data(), &place);
    };
    draw(l.side);
    if (baseEnd == GEOM_CAP_FLAT) draw(l.bottom);
    if (topEnd == GEOM_CAP_FLAT) draw(l.top);

    auto hemisphere = [&](float radius, const CVector3& at, bool down) {
        CMatrix4 h = frame;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) h.At(r, c) *= radius;
        // Turns the dome to face back along the axis. Two rows are negated, not one, because that
        // is a half turn about the remaining axis; a single negation would mirror the mesh and
        // reverse its winding.
        if (down)
            for (int c = 0; c < 3; ++c) h.At(0, c) = -h.At(0, c), h.At(2, c) = -h.At(2, c);
        h.SetTranslation(at.x, at.y, at.z);
        DrawMesh(m_hemisphere, h, colour);
    };
    if (baseEnd == GEOM_CAP_SPHERE) hemisphere(r0, base, true);
    if (topEnd == GEOM_CAP_SPHERE) {
        CVector3 axisUnit = frame.Row3(2);
        // A negative r1 means no taper, so the far dome then takes the base radius.
        hemisphere(r1 >= 0.0f ? r1 : r0, base + axisUnit * length, false);
    }
}
