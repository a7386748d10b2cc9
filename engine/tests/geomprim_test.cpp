// Geometry primitive drawing: the generated meshes, the shading, what each
// shape type draws (through a recording target), and the primitives drawn
// through the renderer driver brenka2z headless into a saved frame.
#include "engine/geomprim/geomprim.h"
#include "engine/math/projection.h"
#include "gfx/render/render.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/xform/xform.h"
#include "platform/fs/fs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

struct Recorder : CGeomPrimTarget {
    struct Quad {
        CVector3 p[4];
        uint32_t colour;
    };
    struct Mesh {
        int tris, vertices;
        std::vector<CVector3> world; // every indexed point, placed
        std::vector<uint32_t> colours;
    };
    std::vector<Quad> quads;
    std::vector<Mesh> meshes;

    void DrawQuad(const CVector4* p0, const CVector4* p1, const CVector4* p2, const CVector4* p3,
                  uint32_t colour) override {
        quads.push_back({{p0->XYZ(), p1->XYZ(), p2->XYZ(), p3->XYZ()}, colour});
    }
    void DrawTriMesh(int triCount, int vertexCount, const uint32_t* indices, const CVector4* points,
                     const uint32_t* colours, const CMatrix4* matrix) override {
        Mesh m{triCount, vertexCount, {}, {}};
        for (int i = 0; i < 3 * triCount; ++i) {
            ASSERT_LT(indices[i], uint32_t(vertexCount));
            CVector3 p = points[indices[i]].XYZ();
            m.world.push_back(matrix ? matrix->TransformPoint(p) : p);
            m.colours.push_back(colours[indices[i]]);
        }
        meshes.push_back(std::move(m));
    }
};

class GeomPrim : public ::testing::Test {
  protected:
    void SetUp() override {
        gGeomPrimRenderer.Init();
        gGeomPrimRenderer.SetTarget(&rec);
    }
    void TearDown() override {
        gGeomPrimRenderer.SetTarget(nullptr);
        gGeomPrimRenderer.Shutdown();
    }
    Recorder rec;
};

TEST_F(GeomPrim, GeneratedMeshes) {
    const GeomPrimSphereMesh& s = gGeomPrimRenderer.Sphere();
    const GeomPrimSphereMesh& h = gGeomPrimRenderer.Hemisphere();
    EXPECT_EQ(s.levelCount, 2);
    EXPECT_EQ(s.levels[0].triCount, 8);
    EXPECT_EQ(s.levels[1].triCount, 32);
    EXPECT_EQ(s.VertexCount(), 6 + 24); // new vertices are not shared
    EXPECT_EQ(s.levels[1].firstVertex, 6);
    EXPECT_EQ(h.levels[1].triCount, 16);
    EXPECT_EQ(h.VertexCount(), 5 + 12);
    for (const CVector4& v : s.vertices) EXPECT_NEAR(v.XYZ().Length(), 1.0f, 1e-6f);
    for (const CVector4& v : h.vertices) EXPECT_GE(v.z, 0.0f);
    // Level 0 as given: the first triangle (0, 1, 2) of the octahedron.
    EXPECT_EQ(s.vertices[0].z, 1.0f);
    EXPECT_EQ(s.vertices[2].x, -1.0f);
    EXPECT_EQ(s.levels[0].indices[2], 2u);

    const GeomPrimCylinderMesh& c = gGeomPrimRenderer.Cylinder();
    ASSERT_EQ(c.levels.size(), 2u);
    EXPECT_EQ(c.levels[0].vertexCount, 8);
    EXPECT_EQ(c.levels[1].vertexCount, 16);
    EXPECT_EQ(c.vertices.size(), 16u);
    EXPECT_EQ(c.levels[1].side.size(), 8u * 6);
    EXPECT_EQ(c.levels[1].bottom.size(), 6u * 3);
    EXPECT_EQ(gGeomPrimRenderer.Circle().size(), 32u);

    gGeomPrimRenderer.Shutdown();
    EXPECT_FALSE(gGeomPrimRenderer.Built());
    EXPECT_TRUE(gGeomPrimRenderer.Sphere().vertices.empty());
    gGeomPrimRenderer.Init();
    EXPECT_EQ(gGeomPrimRenderer.Sphere().VertexCount(), 30);
}

TEST_F(GeomPrim, ShadingAgainstTheFixedLight) {
    const CVector3& l = CGeomPrimRenderer::Light();
    EXPECT_NEAR(l.x, 0.57735f, 1e-5f);
    EXPECT_NEAR(l.z, -0.57735f, 1e-5f);
    struct Case {
        CVector3 normal;
        uint32_t colour, want;
    } cases[] = {
        {{1, 0, 0}, 0x80FF8040u, 0x80D46A35u},   // 0.4 + 0.75 * 0.577 = 0.833
        {{-1, 0, 0}, 0x80FF8040u, 0x80663319u},  // turned away: 0.4, alpha kept
        {l, 0xFFFFFFFFu, 0xFFFFFFFFu},           // squarely: min(1, 1.15)
        {{0, 0, 0}, 0x00C8C8C8u, 0x00505050u},   // no normal: ambient
    };
    for (const Case& c : cases) EXPECT_EQ(CGeomPrimRenderer::Shade(c.colour, c.normal, l), c.want) << std::hex << c.want;
}

TEST_F(GeomPrim, EachTypeDrawsItsPrimitive) {
    // An axis-aligned box: six quads on its corners, each shaded by its face.
    CGeomAABB aabb(CVector3(0, 0, 0), CVector3(1, 2, 3));
    gGeomPrimRenderer.Draw(&aabb, 0xFFFFFFFFu);
    ASSERT_EQ(rec.quads.size(), 6u);
    EXPECT_EQ(rec.quads[1].p[2].x, 1.0f); // the +x face
    EXPECT_EQ(rec.quads[5].p[0].z, 3.0f); // the +z face, turned from the light
    EXPECT_EQ(rec.quads[5].colour, 0xFF666666u);
    EXPECT_EQ(rec.quads[4].colour, CGeomPrimRenderer::Shade(0xFFFFFFFFu, CVector3(0, 0, -1), CGeomPrimRenderer::Light()));

    // An oriented box: its corners through its world matrix.
    rec.quads.clear();
    CMatrix4 m;
    m.SetRotationEuler(0, 0, mathconst::HALF_PI);
    m.SetTranslation(10, 0, 0);
    CGeomBox box(m, CVector3(1, 2, 3));
    gGeomPrimRenderer.Draw(&box, 0xFF808080u);
    ASSERT_EQ(rec.quads.size(), 6u);
    for (const auto& q : rec.quads)
        for (const CVector3& p : q.p) {
            EXPECT_NEAR(std::fabs(p.x - 10), 2.0f, 1e-5f); // the box's y half extent lies along x
            EXPECT_NEAR(std::fabs(p.y), 1.0f, 1e-5f);
        }

    // A sphere: the 32 triangles, scaled by the radius at the centre.
    CGeomSphere sphere(CVector3(5, 6, 7), 2);
    gGeomPrimRenderer.Draw(&sphere, 0xFF00FF00u);
    ASSERT_EQ(rec.meshes.size(), 1u);
    EXPECT_EQ(rec.meshes[0].tris, 32);
    for (const CVector3& p : rec.meshes[0].world) EXPECT_NEAR(p.Distance(CVector3(5, 6, 7)), 2.0f, 1e-5f);

    // Type 9 and 12 draw and print nothing; an unknown type warns.
    rec.meshes.clear();
    rec.quads.clear();
    GeomCylinder cyl(CVector3(0, 0, 0), CVector3(0, 0, 1), 1, 1);
    CGeomSphere odd(CVector3(0, 0, 0), 1);
    testing::internal::CaptureStdout();
    gGeomPrimRenderer.Draw(&cyl, 0xFFFFFFFFu);
    odd.m_type = 12;
    gGeomPrimRenderer.Draw(&odd, 0xFFFFFFFFu);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    odd.m_type = 3;
    testing::internal::CaptureStdout();
    gGeomPrimRenderer.Draw(&odd, 0xFFFFFFFFu);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING!  This geometry primitive has no render function.\n");
    EXPECT_TRUE(rec.meshes.empty());
    EXPECT_TRUE(rec.quads.empty());
}

TEST_F(GeomPrim, CylindersAndCapsulesWithTheirEnds) {
    struct Case {
        int32_t baseEnd, farEnd;
        size_t meshes;
    } cases[] = {
        {GEOM_CAP_OPEN, GEOM_CAP_OPEN, 1},
        {GEOM_CAP_FLAT, GEOM_CAP_OPEN, 2},
        {GEOM_CAP_FLAT, GEOM_CAP_FLAT, 3},
        {GEOM_CAP_SPHERE, GEOM_CAP_SPHERE, 3},
    };
    for (const Case& c : cases) {
        rec.meshes.clear();
        GeomCappedCylinder cc(CVector3(0, 0, 0), CVector3(0, 1, 0), 10, 2, c.baseEnd, c.farEnd);
        gGeomPrimRenderer.Draw(&cc, 0xFFFFFFFFu);
        ASSERT_EQ(rec.meshes.size(), c.meshes);
        EXPECT_EQ(rec.meshes[0].tris, 16); // the side
        for (const CVector3& p : rec.meshes[0].world) {
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 2.0f, 1e-5f);
            EXPECT_TRUE(std::fabs(p.y) < 1e-5f || std::fabs(p.y - 10) < 1e-5f);
        }
    }
    // Sphere ends: a hemisphere down the axis at the base, one up it at the
    // far end with the far radius.
    rec.meshes.clear();
    CGeomCapsule cap(CVector3(0, 0, 0), CVector3(0, 1, 0), 10, 2, 1, GEOM_CAP_SPHERE, GEOM_CAP_SPHERE);
    gGeomPrimRenderer.Draw(&cap, 0xFFFFFFFFu);
    ASSERT_EQ(rec.meshes.size(), 3u);
    for (const CVector3& p : rec.meshes[0].world) {
        float r = std::sqrt(p.x * p.x + p.z * p.z);
        EXPECT_NEAR(r, p.y < 5 ? 2.0f : 1.0f, 1e-5f); // the frustum
    }
    EXPECT_EQ(rec.meshes[1].tris, 16);
    for (const CVector3& p : rec.meshes[1].world) {
        EXPECT_LE(p.y, 1e-5f);
        EXPECT_NEAR(p.Length(), 2.0f, 1e-5f);
    }
    for (const CVector3& p : rec.meshes[2].world) {
        EXPECT_GE(p.y, 10 - 1e-5f);
        EXPECT_NEAR(p.Distance(CVector3(0, 10, 0)), 1.0f, 1e-5f);
    }
    // A first radius of 0 is drawn as 1.
    rec.meshes.clear();
    CGeomCapsule thin(CVector3(0, 0, 0), CVector3(0, 1, 0), 4, 0, -1, GEOM_CAP_OPEN, GEOM_CAP_OPEN);
    gGeomPrimRenderer.Draw(&thin, 0xFFFFFFFFu);
    ASSERT_EQ(rec.meshes.size(), 1u);
    for (const CVector3& p : rec.meshes[0].world) EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 1.0f, 1e-5f);
}

TEST_F(GeomPrim, TheLibrarysShapeDrawingGoesThroughTheRenderer) {
    CGeomSphere s(CVector3(0, 0, 0), 1);
    GEOM_Draw(&s, 0xFFFFFFFFu);
    EXPECT_EQ(rec.meshes.size(), 1u);
    gGeomPrimRenderer.Shutdown();
    GEOM_Draw(&s, 0xFFFFFFFFu);
    EXPECT_EQ(rec.meshes.size(), 1u);
}

// ---- Through the driver ----

std::vector<uint8_t> readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class GeomPrimFrame : public BrenkaDisplay {
  protected:
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A depth buffer, with the scene drawer's default depth states.
        int mode = VORTEL_matchmode(640, 480, 16, 2, 0);
        ASSERT_NE(VORTEL.setvideomode(mode, 2, 1), 0);
        XFORM_reset();
        ResetProjection();
        gGeomPrimRenderer.Init();
    }
    void TearDown() override {
        gGeomPrimRenderer.Shutdown();
        close_display();
        RENDER_setvertexformat(0);
        XFORM_reset();
        ResetProjection();
        Draw::TearDown();
    }
};

TEST_F(GeomPrimFrame, PrimitivesLandWhereTheProjectionPutsThem) {
    // The eye at the origin looking along +z, 90 degrees across.
    SetPerspective(mathconst::PI / 4, 640, 480, 1.0f, 1000.0f);
    CMatrix4 view; // world to view: the identity
    gGeomPrimRenderer.VertexTarget().SetView(view);

    CGeomAABB box(CVector3(-6, -2, 18), CVector3(-2, 2, 22));
    CGeomSphere sphere(CVector3(4, 0, 20), 2);
    CGeomCapsule capsule(CVector3(0, 4, 20), CVector3(0, 1, 0), 3, 1, 0.5f, GEOM_CAP_SPHERE, GEOM_CAP_SPHERE);
    GeomCylinder nothing(CVector3(0, -6, 20), CVector3(0, 1, 0), 2, 1);

    ASSERT_EQ(WINDOW_display(), 1);
    WINDOW_clear(0);
    ASSERT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1);
    VORTEL.setstate(VS_CULL, 0);
    VORTEL.setstate(VS_DEPTHBUFFER, 1);
    VORTEL.setstate(VS_DEPTHWRITE, 1);
    VORTEL.setstate(VS_DEPTHCMP, 3);
    VORTEL.clearwindow();
    GEOM_Draw(&box, 0xFFFF0000u);
    GEOM_Draw(&sphere, 0xFF00FF00u);
    GEOM_Draw(&capsule, 0xFF0000FFu);
    GEOM_Draw(&nothing, 0xFFFFFFFFu);

    std::string dir = tmpdir("geomprim");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/USER");
    ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
    EXPECT_EQ(SCREEN_save("USER\\KRV000.TGA"), 1); // the file write's result
    plat::set_game_dir(nullptr);
    WINDOW_flip();

    std::vector<uint8_t> f = readfile(dir + "/USER/KRV000.TGA");
    ASSERT_EQ(f.size(), 614418u);
    // Rows from the top (the header's descriptor bit 5 set).
    ASSERT_EQ(f[17] & 0x20, 0x20);
    struct RGB {
        int r, g, b;
    };
    auto at = [&](int x, int y) {
        int p = f[18 + size_t(y * 640 + x) * 2] | f[19 + size_t(y * 640 + x) * 2] << 8;
        return RGB{(p >> 10) & 31, (p >> 5) & 31, p & 31};
    };
    auto screen = [](const CVector3& p) {
        int s[2] = {0, 0};
        ProjectPointToScreenInt(p, s);
        return std::pair<int, int>(s[0], s[1]);
    };

    // The box's near face (-z): red at 0.833 (212 of 255, 26 of 31).
    auto [bx, by] = screen(CVector3(-4, 0, 18));
    RGB c = at(bx, by);
    EXPECT_NEAR(c.r, 26, 1);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 0);
    // Its right side shows as far as its far edge; black beyond.
    auto [ex, ey] = screen(CVector3(-2, 0, 22));
    EXPECT_GT(at(ex - 3, ey).r, 0);
    EXPECT_EQ(at(ex + 3, ey).r, 0);

    // The sphere: green around its projected centre, its side towards the
    // light (up, right) brighter than the side away from it.
    auto [sx, sy] = screen(CVector3(4, 0, 20));
    EXPECT_GT(at(sx, sy).g, 0);
    EXPECT_EQ(at(sx, sy).r, 0);
    auto [lx, ly] = screen(CVector3(4.8f, 0.8f, 18.4f));
    auto [dx, dy] = screen(CVector3(3.2f, -0.8f, 18.4f));
    EXPECT_GT(at(lx, ly).g, at(dx, dy).g + 4);
    auto [rx, ry] = screen(CVector3(6, 0, 20));
    EXPECT_EQ(at(rx + 4, ry).g, 0);

    // The capsule, blue, standing above the middle.
    auto [cx, cy] = screen(CVector3(0, 5.5f, 20));
    EXPECT_GT(at(cx, cy).b, 0);
    auto [tx, ty] = screen(CVector3(0, 7.4f, 20)); // within the top cap
    EXPECT_GT(at(tx, ty).b, 0);
    auto [ox, oy] = screen(CVector3(0, 8.2f, 20));
    EXPECT_EQ(at(ox, oy).b, 0);

    // Type 9 drew nothing; the corners stay black.
    auto [nx, ny] = screen(CVector3(0, -5, 20));
    c = at(nx, ny);
    EXPECT_EQ(c.r + c.g + c.b, 0);
    c = at(5, 5);
    EXPECT_EQ(c.r + c.g + c.b, 0);
}

} // namespace
