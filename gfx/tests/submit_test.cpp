#include "gfx/tests/render_fixture.h"

#include <cstring>

namespace submit_test {

namespace {

using Submit = RenderDriver;

std::string batchcall(int n, int restore = 4) {
    return "setstate 70 4;drawtrimesh " + std::to_string(n) + ";setstate 70 " + std::to_string(restore) + ";";
}

// Vertices 0-2 inside; 3-5 a triangle over the right edge (clipped into 2);
// 6-8 left of the screen (dropped); 9 nearer than the near plane.
struct Mesh {
    V32 v[10] = {at(10, 10),  at(20, 10),  at(10, 20),  at(600, 10), at(700, 10),
                 at(600, 20), at(-10, 10), at(-20, 10), at(-10, 20), at(20, 20, 2.0f)};
    uint8_t codes[10];
    Mesh() {
        for (int i = 0; i < 10; ++i) RENDER_outcode(vv(&v[i]), &codes[i]);
    }
};

TEST_F(Submit, InsideTrianglesGoOutInBatchesOf666) {
    Mesh m;
    for (int n : {1, 665, 666, 667, 1332, 1333, 2000}) {
        SCOPED_TRACE(n);
        std::vector<uint32_t> indices;
        for (int t = 0; t < n; ++t) indices.insert(indices.end(), {0, 1, 2});
        clear();
        RENDER_trimesh(n, vv(m.v), indices.data(), m.codes);
        std::string want;
        for (int left = n; left > 0; left -= 666) want += batchcall(left < 666 ? left : 666);
        EXPECT_EQ(calls(), want);
        EXPECT_EQ(drawn().size(), size_t(3 * n));
    }
    // Nothing for no triangles, nor for one wholly outside.
    clear();
    const uint32_t outside[3] = {6, 7, 8};
    RENDER_trimesh(1, vv(m.v), outside, m.codes);
    RENDER_trimesh(0, vv(m.v), outside, m.codes);
    RENDER_trimesh(-1, vv(m.v), outside, m.codes);
    EXPECT_EQ(calls(), "");
}

TEST_F(Submit, IndicesAreReadModulo65536) {
    Mesh m;
    const uint32_t indices[3] = {0x10002, 0x20001, 0xFFFF0000};
    RENDER_trimesh(1, vv(m.v), indices, m.codes);
    EXPECT_EQ(calls(), batchcall(1));
    auto d = drawn();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].y, 20.0f);
    EXPECT_EQ(d[1].x, 20.0f);
    EXPECT_EQ(d[2].x, 10.0f);
    EXPECT_EQ(d[2].y, 10.0f);
}

TEST_F(Submit, ClippedTriangleOvertakesUpTo200Pending) {
    Mesh m;
    for (int pending : {10, 200, 201}) {
        SCOPED_TRACE(pending);
        std::vector<uint32_t> indices;
        for (int t = 0; t < pending; ++t) indices.insert(indices.end(), {0, 1, 2});
        indices.insert(indices.end(), {3, 4, 5});
        clear();
        RENDER_trimesh(pending + 1, vv(m.v), indices.data(), m.codes);
        if (pending <= 200)
            EXPECT_EQ(calls(), batchcall(2) + batchcall(pending));
        else
            EXPECT_EQ(calls(), batchcall(pending) + batchcall(2));
    }
}

TEST_F(Submit, QuadsWholeOrSplit) {
    Mesh m;
    // Vertex 9 is too near: (0, 1, 2) is drawn as it is, (0, 2, 9) clipped.
    RENDER_quad(vv(&m.v[0]), vv(&m.v[1]), vv(&m.v[2]), vv(&m.v[9]));
    EXPECT_EQ(calls(), "drawtri;" + batchcall(2));
    clear();
    V32 q[4] = {at(10, 10), at(20, 10), at(20, 20), at(10, 20)};
    RENDER_quad(vv(&q[0]), vv(&q[1]), vv(&q[2]), vv(&q[3]));
    EXPECT_EQ(calls(), "drawquad;");
    clear();
    RENDER_quad(vv(&m.v[6]), vv(&m.v[7]), vv(&m.v[8]), vv(&m.v[6]));
    EXPECT_EQ(calls(), "");

    // In a quad mesh: inside quads go one by one; a split quad's unclipped
    // half waits in the batch, its clipped half is drawn at once.
    const uint32_t quads[8] = {0, 1, 2, 0, /**/ 0, 1, 2, 9};
    clear();
    RENDER_quadmesh(2, vv(m.v), quads, m.codes);
    EXPECT_EQ(calls(), "drawquad;" + batchcall(2) + batchcall(1));
    // More than 4 pending halves go out before the next clip.
    std::vector<uint32_t> split;
    for (int k = 0; k < 6; ++k) split.insert(split.end(), {0, 1, 2, 9});
    clear();
    RENDER_quadmesh(6, vv(m.v), split.data(), m.codes);
    std::string want;
    for (int k = 0; k < 4; ++k) want += batchcall(2);                  // 1-4 pending: the clip goes first
    want += batchcall(5) + batchcall(2) + batchcall(2) + batchcall(1); // 5 pending go before it

    EXPECT_EQ(calls(), want);
}

TEST_F(Submit, SingleTrianglesClassified) {
    Mesh m;
    RENDER_tri(vv(&m.v[0]), vv(&m.v[1]), vv(&m.v[2]));
    RENDER_tri(vv(&m.v[6]), vv(&m.v[7]), vv(&m.v[8]));
    RENDER_tri(vv(&m.v[3]), vv(&m.v[4]), vv(&m.v[5]));
    EXPECT_EQ(calls(), "drawtri;" + batchcall(2));
}

int hookcalls;
intptr_t hookmesh(int32_t count, VORTELVERTEX*, const uint32_t*) {
    hookcalls += count;
    return 1;
}

TEST_F(Submit, IndexSizeAndDrawHooks) {
    Mesh m;
    EXPECT_EQ(RENDER_setindexsize(2), 1);
    EXPECT_EQ(RENDER_setindexsize(3), 2); // refused
    EXPECT_EQ(RENDER_getindexsize(), 2);
    const uint32_t tri[3] = {0, 1, 2};
    RENDER_flushtris(1, vv(m.v), tri);
    EXPECT_EQ(calls(), batchcall(1, 2));

    // Lists read a 16-bit index at the start of each 2-byte entry; a strip
    // turns every odd triangle round.
    clear();
    const uint16_t strip[4] = {0, 1, 2, 9};
    RENDER_setvertexformat(5); // near only, so vertex 9 stays as it is
    m.codes[9] = 0;
    RENDER_tristrip(2, vv(m.v), strip, m.codes);
    EXPECT_EQ(calls(), "drawtri;drawtri;");
    auto d = drawn();
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[3].rhw, 2.0f); // (9, 2, 1)
    EXPECT_EQ(d[5].x, 20.0f);
    clear();
    const uint16_t lines[4] = {0, 1, 6, 7};
    RENDER_linelist(2, vv(m.v), lines, m.codes);
    EXPECT_EQ(calls(), "drawline;");
    RENDER_setindexsize(4);
    RENDER_setvertexformat(3);

    // Batched quads: whole quads in one quad mesh.
    clear();
    const uint32_t quads[8] = {0, 1, 2, 0, 0, 1, 2, 0};
    RENDER_quadmeshbatched(2, vv(m.v), quads, m.codes);
    EXPECT_EQ(calls(), "setstate 70 4;drawquadmesh 2;setstate 70 4;");

    // A hook replaces the driver's batch call; the state bracket stays.
    RENDERDRAWHOOKS hooks{};
    hooks.drawtrimesh = hookmesh;
    RENDER_setdrawhooks(&hooks);
    clear();
    hookcalls = 0;
    RENDER_flushtris(1, vv(m.v), tri);
    EXPECT_EQ(calls(), "setstate 70 4;setstate 70 4;");
    EXPECT_EQ(hookcalls, 1);
    RENDER_setdrawhooks(nullptr);
    clear();
    RENDER_flushtris(1, vv(m.v), tri);
    EXPECT_EQ(calls(), batchcall(1));
}

TEST(SubmitUnbound, NoDriverDrawsNothing) {
    VORTEL_selectbank(0);
    ASSERT_EQ(VORTEL.drawtri, nullptr);
    V32 v[3] = {at(10, 10), at(20, 10), at(1000, 20)};
    RENDER_tri(vv(&v[0]), vv(&v[1]), vv(&v[2]));
    const uint32_t tri[3] = {0, 1, 2};
    RENDER_flushtris(1, vv(v), tri);
}

} // namespace

namespace {

// The stage's outcode pass feeds the mesh submission directly.
TEST_F(Submit, TransformedMeshReachesTheDriver) {
    XFORM_reset();
    XFORM_setprojection(0, 0, 640, 480, 1.0f, 1000.0f, 0.125f, 0.125f);
    // Two triangles in front; a third reaching behind the eye.
    const float points[6][3] = {{-1, -1, 5}, {1, -1, 5}, {0, 1, 5}, {-1, -1, 3}, {1, -1, 3}, {0, 0, -2}};
    const float t[3] = {0, 0, 1};
    XFORM_settranslation(t);
    V32 v[6] = {};
    uint8_t codes[6];
    XFORM_setoutcodes(codes);
    EXPECT_EQ(XFORM_transform(XFORM_TRANSLATE | XFORM_PROJECT | XFORM_OUTCODES, 6, points, v), 0x1000Cu);
    EXPECT_EQ(XFORM_outcodeor & RENDER_NEAR, RENDER_NEAR);
    const uint32_t indices[9] = {0, 1, 2, 2, 1, 0, 3, 4, 5};
    RENDER_trimesh(3, vv(v), indices, codes);
    // The clipped one overtakes the two pending.
    EXPECT_EQ(calls(), batchcall(2) + batchcall(2));
    auto d = drawn();
    ASSERT_EQ(d.size(), 12u);
    for (int k = 0; k < 6; ++k) EXPECT_LE(d[k].rhw, 1.0f) << k;
    EXPECT_EQ(d[6].x, v[0].x);
    XFORM_reset();
}

} // namespace

}  // namespace submit_test
