// Drawing the geometry library's shapes as solid, flat-lit primitives for
// inspection: boxes as six quads, spheres, cylinders and capsules as
// generated meshes. Game thread only.
#pragma once
#include "engine/geomlib/shapes.h"

#include <cstdint>
#include <vector>

// What the primitives are drawn through: the scene drawer's untextured quad
// (one colour) and its indexed triangle mesh (one colour per vertex, an
// optional matrix that places the points in the world). Points are world
// points.
class CGeomPrimTarget {
  public:
    virtual ~CGeomPrimTarget() = default;
    virtual void DrawQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3,
                          uint32_t colour) = 0;
    virtual void DrawTriMesh(int triCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                             const uint32_t* colours, const CMatrix4* matrix) = 0;
};

// The target over the graphics library's vertex stage: points go through
// the world-to-view matrix, are projected with the vertex stage's
// projection and drawn through the clippers into the driver, untextured.
class CGeomPrimVertexTarget : public CGeomPrimTarget {
  public:
    void SetView(const CMatrix4& worldToView) { m_view = worldToView; }
    const CMatrix4& View() const { return m_view; }

    void DrawQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3,
                  uint32_t colour) override;
    void DrawTriMesh(int triCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                     const uint32_t* colours, const CMatrix4* matrix) override;

  private:
    CMatrix4 m_view;
    std::vector<uint8_t> m_vertices; // driver vertices, 32 bytes each
    std::vector<uint8_t> m_codes;
};

// A sphere or hemisphere: every level's vertices one after the other.
struct GeomPrimSphereMesh {
    struct Level {
        int triCount = 0;
        int firstVertex = 0;
        std::vector<uint32_t> indices; // three a triangle, into the whole array
    };
    int levelCount = 0;
    std::vector<CVector4> vertices;
    std::vector<uint32_t> colours;
    std::vector<Level> levels;
    int VertexCount() const { return int(vertices.size()); }
};

// A unit cylinder from z 0 to z 1; each level a ring count twice the last.
struct GeomPrimCylinderMesh {
    struct Level {
        int vertexCount = 0; // both rings
        std::vector<uint32_t> side, bottom, top;
    };
    std::vector<Level> levels;
    std::vector<CVector4> ring; // unit-circle points of the last level
    std::vector<CVector4> vertices;
    std::vector<uint32_t> colours;
};

class CGeomPrimRenderer {
  public:
    // Builds the circle (32 points), the sphere, the hemisphere (radius 1,
    // 2 levels) and the cylinder (2 levels), and installs the library's
    // shape drawing.
    void Init();
    void Shutdown();
    // Colour: blue, green, red, alpha bytes (an ARGB word).
    void Draw(const CGeometryBase* shape, uint32_t colour);

    // Where the primitives go; the built-in vertex-stage target by default.
    void SetTarget(CGeomPrimTarget* target) { m_target = target ? target : &m_vertexTarget; }
    CGeomPrimVertexTarget& VertexTarget() { return m_vertexTarget; }

    // The shade of a colour for a normal against the fixed light.
    static uint32_t Shade(uint32_t colour, const CVector3& normal, const CVector3& light);
    static const CVector3& Light();

    bool Built() const { return m_built; }
    const std::vector<CVector4>& Circle() const { return m_circle; }
    const GeomPrimSphereMesh& Sphere() const { return m_sphere; }
    const GeomPrimSphereMesh& Hemisphere() const { return m_hemisphere; }
    const GeomPrimCylinderMesh& Cylinder() const { return m_cylinder; }

  private:
    void DrawBox(const CVector3 corners[8], const CVector3 normals[6], uint32_t colour);
    void DrawMesh(GeomPrimSphereMesh& mesh, const CMatrix4& place, uint32_t colour);
    void DrawCylinder(const CVector3& base, const CVector3& axis, float length, float r0, float r1, int32_t baseEnd,
                      int32_t topEnd, uint32_t colour);

    bool m_built = false;
    std::vector<CVector4> m_circle;
    GeomPrimSphereMesh m_sphere;
    GeomPrimSphereMesh m_hemisphere;
    GeomPrimCylinderMesh m_cylinder;
    std::vector<CVector4> m_scratch;
    CGeomPrimVertexTarget m_vertexTarget;
    CGeomPrimTarget* m_target = &m_vertexTarget;
};

extern CGeomPrimRenderer gGeomPrimRenderer;
