#include "gfx/tests/render_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

TEST(Clip, OutcodeOfAVertex) {
    RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
    struct Case {
        float x, y, z, rhw;
        uint8_t code;
    } cases[] = {
        {320, 240, 0.5f, 0.5f, 0},
        {-0.0f, 240, 0.5f, 0.5f, 0x10}, // -0.0 compares below a left limit of 0
        {0.0f, 240, 0.5f, 0.5f, 0},
        {640, 480, 0.5f, 0.5f, 0}, // the limits themselves are inside
        {640.01f, 240, 0.5f, 0.5f, 0x20},
        {320, -1, 0.5f, 0.5f, 0x04},
        {320, 481, 0.5f, 0.5f, 0x08},
        {-5, 500, 0.5f, 0.5f, 0x18},
        {320, 240, 0.5f, -0.5f, 0x3D}, // behind the eye: sides inverted, near set
        {-5, 240, 0.5f, -0.5f, 0x2D},
        {320, 240, 0.5f, -0.0f, 0x3D},
        {320, 240, 0.0f, 2.0f, 0x01}, // nearer than the near plane
        {320, 240, 1.0f, 0.5f, 0x02}, // at the far plane
        {700, 240, 1.5f, 2.0f, 0x21}, // near wins over far
    };
    for (const Case& c : cases) {
        VORTELVERTEX v{c.x, c.y, c.z, c.rhw, 0, 0, 0, 0, 0, 0};
        uint8_t code = 0xEE;
        EXPECT_EQ(RENDER_outcode(&v, &code), c.code) << c.x << " " << c.y << " " << c.z << " " << c.rhw;
        EXPECT_EQ(code, c.code);
    }
    // The variants: sign of z for near, 1.0 for far, sides as above.
    VORTELVERTEX v{-0.0f, 240, -0.25f, 0.5f, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(RENDER_outcodefull(&v, nullptr), 0x11);
    EXPECT_EQ(RENDER_outcodesides(&v, nullptr), 0x10);
    EXPECT_EQ(RENDER_outcodedepthsign(&v, nullptr), 0x01);
    v.z = 1.0f;
    EXPECT_EQ(RENDER_outcodefull(&v, nullptr), 0x12);
    EXPECT_EQ(RENDER_setsecondtexture(0), 0);
    EXPECT_EQ(RENDER_vertexsize(), 32);
}

using ClipDriver = RenderDriver;

TEST_F(ClipDriver, NearPlaneMakesTwoTriangles) {
    V32 v[3] = {at(100, 100), at(200, 100), at(150, 200, 2.0f)};
    v[0].u = 1.0f;
    RENDER_tri(vv(&v[0]), vv(&v[1]), vv(&v[2]));
    EXPECT_EQ(calls(), "setstate 70 4;drawtrimesh 2;setstate 70 4;");
    auto d = drawn();
    ASSERT_EQ(d.size(), 6u);
    // The polygon starts at the crossing of the edge from the near vertex:
    // fan (X1, A, B), (X1, B, X2).
    const VORTELVERTEX& x1 = d[0];
    const VORTELVERTEX& x2 = d[5];
    EXPECT_EQ(d[1].x, 100.0f);
    EXPECT_EQ(d[2].x, 200.0f);
    EXPECT_EQ(d[4].x, 200.0f);
    EXPECT_EQ(d[3].x, x1.x);
    for (const VORTELVERTEX* n : {&x1, &x2}) {
        EXPECT_EQ(n->z, 0.0f);
        EXPECT_EQ(n->rhw, 1.0f);
    }
    EXPECT_FLOAT_EQ(x1.x, 150.0f - 50.0f * 2 / 3);
    EXPECT_FLOAT_EQ(x1.y, 200.0f - 100.0f * 2 / 3);
    EXPECT_FLOAT_EQ(x2.x, 200.0f - 50.0f / 3);
    EXPECT_FLOAT_EQ(x2.y, 100.0f + 100.0f / 3);
    // u is interpolated weighted by rhw: (0 + (0.5 - 0) 2/3) / 1.
    EXPECT_FLOAT_EQ(x1.u, 1.0f / 3);
    EXPECT_FLOAT_EQ(d[1].u, 1.0f); // the kept vertex gets its own u back

    // Weighting off: the plain line.
    clear();
    uint32_t old = RENDER_setvertexflags(0x10000);
    EXPECT_EQ(old, 0u);
    RENDER_tri(vv(&v[0]), vv(&v[1]), vv(&v[2]));
    RENDER_setvertexflags(0);
    d = drawn();
    ASSERT_EQ(d.size(), 6u);
    EXPECT_FLOAT_EQ(d[0].u, 2.0f / 3);
}

TEST_F(ClipDriver, FormatFivePassesSidesToTheDriver) {
    V32 v[3] = {at(600, 100), at(700, 100), at(600, 200)};
    RENDER_setvertexformat(5);
    EXPECT_EQ(RENDER_getclipmask(), 1);
    RENDER_tri(vv(&v[0]), vv(&v[1]), vv(&v[2]));
    EXPECT_EQ(calls(), "drawtri;");
    EXPECT_EQ(drawn()[1].x, 700.0f);

    clear();
    RENDER_setvertexformat(3);
    EXPECT_EQ(RENDER_getclipmask(), 255);
    RENDER_tri(vv(&v[0]), vv(&v[1]), vv(&v[2]));
    EXPECT_EQ(calls(), "setstate 70 4;drawtrimesh 2;setstate 70 4;");
    for (const VORTELVERTEX& d : drawn()) EXPECT_LE(d.x, 640.0f);

    // Format 5 still clips the near plane.
    clear();
    RENDER_setvertexformat(5);
    V32 n[3] = {at(100, 100), at(200, 100), at(150, 200, 2.0f)};
    RENDER_tri(vv(&n[0]), vv(&n[1]), vv(&n[2]));
    EXPECT_EQ(calls(), "setstate 70 4;drawtrimesh 2;setstate 70 4;");
}

TEST_F(ClipDriver, ColoursOfNewVerticesByFormat) {
    // B lies right of the screen; both crossings at t 0.5. Fan (C, A, X1),
    // (C, X1, X2): X1 made on the edge from A to B, X2 on the edge from B to C.
    V32 v[3] = {at(600, 100, 0.5f, 0x80FF0010), at(680, 100, 0.5f, 0x00000030), at(600, 200, 0.5f, 0)};
    v[0].colour2 = 0x10203040;
    v[1].colour2 = 0x30405060;
    struct Case {
        int format;
        uint32_t x1, x2, x1second, x2second;
    } cases[] = {
        {0, 0x80FF0010, 0x00000030, 0, 0},
        {2, 0xFF202020, 0xFF181818, 0, 0},
        {3, 0x40800020, 0x00000018, 0, 0}, // red: 255 - trunc(127.5) = 128
        {4, 0x40FF0010, 0x00000030, 0, 0},
        {6, 0x40202020, 0x00181818, 0, 0},
        {7, 0x40800020, 0x00000018, 0x20304050, 0x18202830},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
        RENDER_setvertexformat(c.format);
        clear();
        RENDER_tri(vv(&v[0]), vv(&v[1]), vv(&v[2]));
        auto d = drawn();
        ASSERT_EQ(d.size(), 6u);
        EXPECT_EQ(d[2].x, 640.0f);
        EXPECT_EQ(d[2].colour, c.x1);
        EXPECT_EQ(d[5].colour, c.x2);
        EXPECT_EQ(d[2].colour2, c.x1second);
        EXPECT_EQ(d[5].colour2, c.x2second);
        EXPECT_EQ(d[0].colour, 0u);
        EXPECT_EQ(d[1].colour, 0x80FF0010u);
    }
    // Format 1 has no clipper, nor has anything above 7.
    for (int f : {1, 8}) {
        RENDER_setvertexformat(f);
        clear();
        VORTELVERTEX* p[3] = {vv(&v[0]), vv(&v[1]), vv(&v[2])};
        const uint8_t codes[3] = {0, 0x20, 0};
        EXPECT_EQ(RENDER_clippolygon(p, codes, 0x20, 3), -1);
        EXPECT_EQ(calls(), "");
    }
}

TEST_F(ClipDriver, EverySideAndTheFarPlane) {
    // A triangle far larger than the screen, through the far plane too: the
    // result lies inside every limit.
    V32 v[3] = {at(-1000, -500, 0.5f), at(2000, 240, 0.5f), at(320, 3000, 0.5f)};
    v[2].z = 2.0f;
    v[2].rhw = 1.0f / 131072;
    VORTELVERTEX* p[3] = {vv(&v[0]), vv(&v[1]), vv(&v[2])};
    uint8_t codes[3];
    int all = 0;
    for (int k = 0; k < 3; ++k) all |= RENDER_outcode(p[k], &codes[k]);
    EXPECT_EQ(all, 0x3E);
    EXPECT_EQ(RENDER_clippolygon(p, codes, all, 3), 0);
    auto d = drawn();
    ASSERT_GE(d.size(), 3u);
    for (const VORTELVERTEX& n : d) {
        EXPECT_GE(n.x, 0.0f);
        EXPECT_LE(n.x, 640.0f);
        EXPECT_GE(n.y, 0.0f);
        EXPECT_LE(n.y, 480.0f);
        EXPECT_GE(n.rhw, 1.0f / 65536);
    }
    // Wholly outside one plane: nothing.
    clear();
    V32 w[4] = {at(-10, 10), at(-20, 10), at(-20, 20), at(-10, 20)};
    VORTELVERTEX* q[4] = {vv(&w[0]), vv(&w[1]), vv(&w[2]), vv(&w[3])};
    const uint8_t left[4] = {0x10, 0x10, 0x10, 0x10};
    EXPECT_EQ(RENDER_clippolygon(q, left, 0x10, 4), -1);
    EXPECT_EQ(calls(), "");
}

// Limits below 0 (a viewport moved off the screen's corner, or wholly left
// of and above it) order like any others; the 0.5 rhw and 0.5 z stay inside.
TEST(Clip, OutcodesAgainstNegativeLimits) {
    struct Case {
        float left, top, width, height;
        float x, y;
        uint8_t code;
    } cases[] = {
        {-100, -50, 200, 100, 0, 0, 0},
        {-100, -50, 200, 100, -50, -10, 0},
        {-100, -50, 200, 100, -0.0f, -0.0f, 0},
        {-100, -50, 200, 100, -100, -50, 0}, // the limits themselves are inside
        {-100, -50, 200, 100, -100.01f, 0, 0x10},
        {-100, -50, 200, 100, -150, 0, 0x10},
        {-100, -50, 200, 100, 150, 0, 0x20},
        {-100, -50, 200, 100, 0, -60, 0x04},
        {-100, -50, 200, 100, 0, 60, 0x08},
        {-100, -50, 200, 100, -1e30f, 1e30f, 0x18},
        {-300, -200, 200, 150, -200, -100, 0},
        {-300, -200, 200, 150, -350, -100, 0x10},
        {-300, -200, 200, 150, -50, -100, 0x20},
        {-300, -200, 200, 150, 0, 0, 0x28},
        {-300, -200, 200, 150, -200, -250, 0x04},
        {-300, -200, 200, 150, -0.0f, -0.0f, 0x28},
    };
    for (const Case& c : cases) {
        RENDER_setviewport(c.left, c.top, c.width, c.height, 1.0f, 1.0f / 65536);
        VORTELVERTEX v{c.x, c.y, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0};
        SCOPED_TRACE(testing::Message() << "limits " << c.left << ", " << c.top << " vertex " << c.x << ", " << c.y);
        EXPECT_EQ(RENDER_outcode(&v, nullptr), c.code);
        EXPECT_EQ(RENDER_outcodesides(&v, nullptr), c.code);
        EXPECT_EQ(RENDER_outcodefull(&v, nullptr), c.code);
    }
    RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
}

TEST_F(ClipDriver, PolygonClippedAtNegativeLimits) {
    // A triangle over the left limit of a viewport at (-100, -50): what is
    // drawn starts at that limit and nothing of it lies left of it.
    RENDER_setviewport(-100, -50, 200, 100, 1.0f, 1.0f / 65536);
    V32 v[3] = {at(-150, 0), at(50, -20), at(50, 20)};
    VORTELVERTEX* p[3] = {vv(&v[0]), vv(&v[1]), vv(&v[2])};
    uint8_t codes[3];
    int all = 0;
    for (int k = 0; k < 3; ++k) all |= RENDER_outcode(p[k], &codes[k]);
    EXPECT_EQ(all, 0x10);
    EXPECT_EQ(RENDER_clippolygon(p, codes, all, 3), 0);
    auto d = drawn();
    ASSERT_GE(d.size(), 3u);
    float least = 1e9f;
    for (const VORTELVERTEX& n : d) least = std::min(least, n.x);
    EXPECT_EQ(least, -100.0f);
    // A triangle wholly inside such a viewport is drawn as it stands.
    clear();
    V32 w[3] = {at(-90, -40), at(-10, -40), at(-50, -5)};
    VORTELVERTEX* q[3] = {vv(&w[0]), vv(&w[1]), vv(&w[2])};
    all = 0;
    for (int k = 0; k < 3; ++k) all |= RENDER_outcode(q[k], &codes[k]);
    EXPECT_EQ(all, 0);
}

TEST_F(ClipDriver, Lines) {
    V32 a = at(-100, 100), b = at(100, 300);
    uint8_t ca = RENDER_outcode(vv(&a), nullptr), cb = RENDER_outcode(vv(&b), nullptr);
    RENDER_clipline(vv(&a), vv(&b), ca, cb);
    EXPECT_EQ(calls(), "drawline;");
    auto d = drawn();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].x, 0.0f);
    EXPECT_FLOAT_EQ(d[0].y, 200.0f);
    EXPECT_EQ(d[1].x, 100.0f);

    // Both ends left: nothing; both inside: the caller's own vertices.
    clear();
    V32 c = at(-5, 300);
    RENDER_clipline(vv(&a), vv(&c), 0x10, 0x10);
    EXPECT_EQ(calls(), "");
    V32 e = at(10, 10), f = at(20, 20);
    e.u = 0.75f;
    RENDER_clipline(vv(&e), vv(&f), 0, 0);
    EXPECT_EQ(drawn().at(0).u, 0.75f);

    // Through the near plane: the near end moves onto it.
    clear();
    V32 n = at(100, 100, 2.0f), m = at(400, 100, 0.5f);
    RENDER_clipline(vv(&n), vv(&m), RENDER_outcode(vv(&n), nullptr), RENDER_outcode(vv(&m), nullptr));
    d = drawn();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].z, 0.0f);
    EXPECT_EQ(d[0].rhw, 1.0f);
    EXPECT_FLOAT_EQ(d[0].x, 100.0f - (2.0f / 3) * (100.0f - 400.0f));

    // Crossing the bottom: the far end stops on the limit.
    clear();
    V32 g = at(100, 400), h = at(300, 600);
    RENDER_clipline(vv(&g), vv(&h), 0, RENDER_outcode(vv(&h), nullptr));
    d = drawn();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].y, 480.0f);
    EXPECT_FLOAT_EQ(d[1].x, 180.0f);
}

} // namespace
