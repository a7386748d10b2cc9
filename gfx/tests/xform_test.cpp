/*
 * Checks the vertex transform by setting its global state, running it with a word of flags, and
 * comparing the returned flags and the written floats with values worked out by hand. The returned
 * word tells which steps really ran, since a step whose matrix, list or buffer is not set is
 * dropped rather than failing the call. Outputs are mostly filled with a marker first, so fields
 * and vertices that a pass must leave alone are checked too. The setters keep pointers to the
 * tests' local arrays, so the fixture resets the state both before and after each test.
 */
#include "gfx/clip/clip.h"
#include "gfx/xform/xform.h"
#include "sys/math/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Output vertices of 32 bytes, filled with a marker so that unwritten fields
// show.
struct Out {
    // A projecting transform fills the first four: screen x, screen y, depth and 1/Z. Without
    // projection only three are written.
    float f[8];
};
constexpr float MARK = -777.0f;

std::vector<Out> marked(int n) {
    Out o;
    for (float& f : o.f) f = MARK;
    return std::vector<Out>(size_t(n), o);
}

class Xform : public ::testing::Test {
  protected:
    void SetUp() override {
        XFORM_reset();
        // The last two are limits on 1/Z, not on Z: 0.9999 stands for a near plane at about 1.0001
        // and 0.00004 for a far plane at 25000.
        RENDER_setviewport(0, 0, 640, 480, 0.9999f, 0.00004f);
    }
    void TearDown() override { XFORM_reset(); }
};

TEST_F(Xform, DefaultsProjectTheCentre) {
    const float p[3] = {0, 0, 2};
    auto out = marked(1);
    EXPECT_EQ(XFORM_transform(XFORM_PROJECT, 1, p, out.data()), 8u);
    EXPECT_FLOAT_EQ(out[0].f[0], 319.5f);
    EXPECT_FLOAT_EQ(out[0].f[1], 239.5f);
    EXPECT_FLOAT_EQ(out[0].f[2], (2.0f - 1.0001f) * 0.00004f);
    EXPECT_FLOAT_EQ(out[0].f[3], 0.5f);
    for (int k = 4; k < 8; ++k) EXPECT_EQ(out[0].f[k], MARK) << "only 16 bytes are written";

    // Off-centre: x = centre + scale X / Z, y = centre - scale Y / Z.
    const float q[3] = {1, 2, 4};
    // X/Z is 0.25 and Y/Z is 0.5, so x is 319.5 + 79.875 and y is 239.5 - 159.75. Y is subtracted
    // because screen rows count downwards.
    XFORM_transform(XFORM_PROJECT, 1, q, out.data());
    EXPECT_FLOAT_EQ(out[0].f[0], 319.5f + 319.5f * 0.25f);
    EXPECT_FLOAT_EQ(out[0].f[1], 239.5f - 319.5f * 0.5f);
    EXPECT_FLOAT_EQ(out[0].f[3], 0.25f);

    float u[3];
    XFORM_unproject(319.5f, 239.5f, u);
    EXPECT_EQ(u[0], 0.0f);
    EXPECT_EQ(u[1], 0.0f);
    EXPECT_EQ(u[2], 1.0f);
    // Unprojecting gives the direction scaled to Z = 1, so (1, 2, 4) comes back as (0.25, 0.5, 1);
    // the depth is lost.
    XFORM_unproject(out[0].f[0], out[0].f[1], u);
    EXPECT_FLOAT_EQ(u[0], 0.25f);
    EXPECT_FLOAT_EQ(u[1], 0.5f);
}

// Each variant over the same two points: what it returns and writes.
TEST_F(Xform, VariantsAndFlagReductions) {
    // Each row says where an input axis goes: x to (0, 1, 0), y to (-1, 0, 0), z to (0, 0, 2). The
    // matrix is not symmetric, so reading it transposed would fail.
    const float m[9] = {0, 1, 0, -1, 0, 0, 0, 0, 2}; // X = -y, Y = x, Z = 2z
    const float t[3] = {10, 20, 30};
    const float in[2][3] = {{1, 2, 3}, {-4, 5, 1}};
    // The matrix is applied before the translation: {1, 2, 3} becomes (-2, 1, 6) and then (8, 21,
    // 36).
    auto expect = [&](int n, bool matrix, bool translate) {
        const float* p = in[n];
        float r[3] = {p[0], p[1], p[2]};
        // Reads from p, not r, because r[0] is overwritten before r[1] is worked out.
        if (matrix) r[0] = -p[1], r[1] = p[0], r[2] = 2 * p[2];
        if (translate) r[0] += t[0], r[1] += t[1], r[2] += t[2];
        return std::vector<float>(r, r + 3);
    };
    // used is the flag word that must come back. Bit 2 is lost without a matrix and bit 4 without
    // a translation, so 14 with no matrix runs as 12.
    struct Case {
        uint32_t flags;
        bool setmatrix, settranslation;
        uint32_t used;
    } cases[] = {
        {2, true, true, 2},           {4, true, true, 4},
        {6, true, true, 6},           {6, false, true, 4},
        {6, true, false, 2},          {14, false, true, 12},
        {14, true, true, 14},         {0x10000006, true, true, 0x10000006},
        {0x30000 | 6, true, true, 6}, // no outcode array, no repeats set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        XFORM_setmatrix(c.setmatrix ? m : nullptr);
        XFORM_settranslation(c.settranslation ? t : nullptr);
        auto out = marked(2);
        // The checks below choose their expected values from c.used, so they mean nothing if the
        // returned flags differ; hence ASSERT.
        ASSERT_EQ(XFORM_transform(c.flags, 2, in, out.data()), c.used);
        bool mat = c.used & XFORM_MATRIX, tr = c.used & XFORM_TRANSLATE;
        for (int n = 0; n < 2; ++n) {
            auto e = expect(n, mat, tr);
            if (c.used & XFORM_PROJECT) {
                float rhw = 1.0f / e[2];
                EXPECT_FLOAT_EQ(out[n].f[0], 319.5f + 319.5f * (e[0] * rhw));
                EXPECT_FLOAT_EQ(out[n].f[1], 239.5f - 319.5f * (e[1] * rhw));
                EXPECT_FLOAT_EQ(out[n].f[2], (e[2] - 1.0001f) * 0.00004f);
                EXPECT_FLOAT_EQ(out[n].f[3], rhw);
            } else {
                for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out[n].f[k], e[k]);
                EXPECT_EQ(out[n].f[3], MARK);
            }
        }
    }
    // Flags 0 write nothing; nothing at all for count 0 or a null pointer.
    auto out = marked(2);
    EXPECT_EQ(XFORM_transform(0, 2, in, out.data()), 0u);
    EXPECT_EQ(out[0].f[0], MARK);
    EXPECT_EQ(XFORM_transform(6, 0, in, out.data()), 0u);
    EXPECT_EQ(XFORM_transform(6, 2, nullptr, out.data()), 0u);
    EXPECT_EQ(XFORM_transform(6, 2, in, nullptr), 0u);
    EXPECT_EQ(out[0].f[0], MARK);
}

TEST_F(Xform, SettersReturnThePreviousValueAndStridesApply) {
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(XFORM_setmatrix(m), nullptr);
    EXPECT_EQ(XFORM_setmatrix(nullptr), m);
    EXPECT_EQ(XFORM_setinstride(16), 12);
    EXPECT_EQ(XFORM_setoutstride(12), 32);
    // Points 16 bytes apart, results packed 12 bytes apart.
    const float in[8] = {1, 2, 3, 99, 4, 5, 6, 99};
    // The seventh float is a guard against writing past the second point.
    float out[7] = {0, 0, 0, 0, 0, 0, MARK};
    const float t[3] = {1, 1, 1};
    XFORM_settranslation(t);
    EXPECT_EQ(XFORM_transform(4, 2, in, out), 4u);
    const float want[7] = {2, 3, 4, 5, 6, 7, MARK};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(out[k], want[k]) << k;
    // A zero stride means the default again.
    EXPECT_EQ(XFORM_setinstride(0), 16);
    EXPECT_EQ(XFORM_setoutstride(0), 12);
    const float one[3] = {0, 0, 0};
    Out o[1];
    XFORM_transform(4, 1, one, o);
    // Reads back 12, not 0, so a zero stride has been replaced by the default itself.
    EXPECT_EQ(XFORM_setinstride(12), 12);
    EXPECT_EQ(XFORM_setoutstride(32), 32);
}

TEST_F(Xform, IndexedWritesOnlyListedVertices) {
    const float in[4][3] = {{0, 0, 2}, {1, 1, 2}, {-1000, 0, 2}, {0, 0, 3}};
    // The count passed with a list is the number of entries, here 2, and not the number of
    // vertices. Vertices 1 and 3 must stay untouched in each output array.
    const uint32_t list[2] = {2, 0};
    float view[4][3];
    for (auto& v : view) v[0] = v[1] = v[2] = MARK;
    uint8_t codes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    XFORM_setindices(list);
    XFORM_setviewbuffer(&view[0][0]);
    XFORM_setoutcodes(codes);
    auto out = marked(4);
    EXPECT_EQ(
        XFORM_transform(XFORM_INDEXED | XFORM_PROJECT | XFORM_VIEWBUFFER | XFORM_OUTCODES, 2, in, out.data()),
        0x10019u);
    EXPECT_FLOAT_EQ(out[0].f[0], 319.5f);
    // X/Z is -1000 / 2 = -500, far off the left edge; the projected value is not clamped.
    EXPECT_FLOAT_EQ(out[2].f[0], 319.5f - 319.5f * 500.0f);
    EXPECT_EQ(out[1].f[0], MARK);
    EXPECT_EQ(out[3].f[0], MARK);
    // View-space points and codes at the same indices.
    EXPECT_EQ(view[2][0], -1000.0f);
    EXPECT_EQ(view[0][2], 2.0f);
    EXPECT_EQ(view[1][0], MARK);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[2], RENDER_LEFT);
    EXPECT_EQ(codes[1], 0xEE);
    EXPECT_EQ(codes[3], 0xEE);
    EXPECT_EQ(XFORM_outcodeand, 0);
    EXPECT_EQ(XFORM_outcodeor, RENDER_LEFT);

    // Without a list the indexed bits go; the plain pass covers every point.
    XFORM_setindices(nullptr);
    EXPECT_EQ(XFORM_transform(XFORM_INDEXED | XFORM_PROJECT, 4, in, out.data()), 8u);
    EXPECT_NE(out[3].f[0], MARK);
    // Bit 15 asks for the indexed outcode pass; without a list it is dropped.
    EXPECT_EQ(XFORM_transform(XFORM_CODESINDEXED | XFORM_OUTCODES | XFORM_PROJECT, 4, in, out.data()),
              0x10008u);
    // This was still 0xEE after the indexed pass, so the 0 shows that the plain pass reached
    // vertex 3.
    EXPECT_EQ(codes[3], 0);
}

TEST_F(Xform, ViewBufferFlagWithoutBufferIsRefused) {
    const float in[3] = {0, 0, 2};
    auto out = marked(1);
    // Only the view buffer bit is dropped; the projection still runs.
    EXPECT_EQ(XFORM_transform(XFORM_PROJECT | XFORM_VIEWBUFFER, 1, in, out.data()), 8u);
    EXPECT_FLOAT_EQ(out[0].f[3], 0.5f);
    float view[3] = {MARK, MARK, MARK};
    XFORM_setviewbuffer(view);
    EXPECT_EQ(XFORM_transform(XFORM_PROJECT | XFORM_VIEWBUFFER, 1, in, out.data()), 0x18u);
    EXPECT_EQ(view[2], 2.0f);
}

TEST_F(Xform, OutcodesAndRepeats) {
    // In front; left of the screen; behind the eye; beyond the far plane.
    const float in[4][3] = {{0, 0, 2}, {-100, 0, 2}, {0, 0, -2}, {0, 0, 30000}};
    // Zero and negative counts both give no copies, so these four vertices make three records.
    const int32_t counts[4] = {2, 0, 1, -3};
    uint8_t codes[4] = {};
    uint8_t repeatcodes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    auto repeatbuf = marked(4);
    XFORM_setoutcodes(codes);
    XFORM_setrepeatcounts(counts);
    XFORM_setrepeatbuffer(repeatbuf.data());
    auto out = marked(4);

    // Without repeat outcodes, outcodes and repeats together lose the repeats.
    EXPECT_EQ(XFORM_transform(0x30008, 4, in, out.data()), 0x10008u);
    // The point behind the eye has X and Y of 0 and so projects to the screen centre, yet its code
    // is 0x3D: it cannot come from comparing x and y with the edges alone. 30000 is past the far
    // plane at 25000.
    const uint8_t want[4] = {0, RENDER_LEFT, 0x3D, RENDER_FAR};
    for (int n = 0; n < 4; ++n) EXPECT_EQ(codes[n], want[n]) << n;
    EXPECT_EQ(XFORM_outcodeand, 0);
    EXPECT_EQ(XFORM_outcodeor, 0x3F);
    EXPECT_EQ(repeatbuf[0].f[0], MARK);

    XFORM_setrepeatoutcodes(repeatcodes);
    EXPECT_EQ(XFORM_transform(0x30008, 4, in, out.data()), 0x30008u);
    // Vertex 0 twice, vertex 2 once; 16 bytes each, output stride apart.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(repeatbuf[0].f[k], out[0].f[k]);
        EXPECT_EQ(repeatbuf[1].f[k], out[0].f[k]);
        EXPECT_EQ(repeatbuf[2].f[k], out[2].f[k]);
    }
    EXPECT_EQ(repeatbuf[0].f[4], MARK);
    EXPECT_EQ(repeatbuf[3].f[0], MARK);
    EXPECT_EQ(repeatcodes[0], 0);
    EXPECT_EQ(repeatcodes[1], 0);
    EXPECT_EQ(repeatcodes[2], 0x3D);
    EXPECT_EQ(repeatcodes[3], 0xEE);

    // Repeats alone.
    repeatbuf = marked(4);
    // Assigning a new vector replaced the storage, so the address given earlier is stale and must
    // be set again.
    XFORM_setrepeatbuffer(repeatbuf.data());
    EXPECT_EQ(XFORM_transform(0x20008, 4, in, out.data()), 0x20008u);
    EXPECT_EQ(repeatbuf[2].f[3], out[2].f[3]);
    EXPECT_EQ(repeatbuf[3].f[0], MARK);

    // Indexed transforms take no repeats.
    const uint32_t list[1] = {0};
    XFORM_setindices(list);
    EXPECT_EQ(XFORM_transform(0x20009, 1, in, out.data()), 9u);
}

TEST_F(Xform, ZeroDepthGivesOneDefinedResult) {
    // Plain division would give plus infinity for one and minus infinity for the other; both signs
    // of zero must give the same finite-slot value, XFORM_ZERORHW.
    const float in[2][3] = {{1, -1, 0.0f}, {1, -1, -0.0f}};
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float t[3] = {0, 0, 0};
    XFORM_setmatrix(m);
    XFORM_settranslation(t);
    // Projection alone, with the matrix, with the translation, with both, and with both plus bit
    // 28. The identity matrix and zero translation keep Z at zero throughout.
    for (uint32_t flags : {8u, 10u, 12u, 14u, 0x1000000Eu}) {
        SCOPED_TRACE(flags);
        auto out = marked(2);
        XFORM_transform(flags, 2, in, out.data());
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(out[n].f[3], XFORM_ZERORHW);
            EXPECT_FLOAT_EQ(out[n].f[0], 319.5f + 319.5f * XFORM_ZERORHW);
            EXPECT_FLOAT_EQ(out[n].f[1], 239.5f + 319.5f * XFORM_ZERORHW);
        }
    }
}

TEST_F(Xform, ProjectionSetUpAndClamps) {
    // Angles are half-angles in fractions of a full turn, so 0.125 is 45 degrees. The scale is
    // (width - 1) * cos / (2 * sin), here 159.5 across.
    XFORM_setprojection(10, 20, 320, 200, 2.0f, 1000.0f, 0.125f, 0.125f);
    const XFORMPROJECTION* p = XFORM_getprojection();
    EXPECT_EQ(p->changed, 1);
    EXPECT_FLOAT_EQ(p->xscale, 319.0f / 2.0f); // cos/sin of 45 degrees is 1
    EXPECT_FLOAT_EQ(p->yscale, 199.0f / 2.0f);
    EXPECT_EQ(p->xcentre, 160.0f + 10.0f - 0.5f);
    EXPECT_EQ(p->ycentre, 100.0f + 20.0f - 0.5f);
    EXPECT_FLOAT_EQ(p->right, 10.0f + 320.0f - 0.5001f);
    EXPECT_FLOAT_EQ(p->bottom, 20.0f + 200.0f - 0.5001f);
    EXPECT_FLOAT_EQ(p->tana, 1.0f);
    EXPECT_FLOAT_EQ(p->rdepth, 1.0f / 998.0f);
    // The 3D layer's viewport follows, w and h as given.
    EXPECT_EQ(RENDER_clip.left, 10.0f);
    EXPECT_EQ(RENDER_clip.right, 330.0f);
    EXPECT_EQ(RENDER_clip.bottom, 220.0f);
    EXPECT_EQ(RENDER_clip.nearlimit, 0.5f);
    EXPECT_EQ(RENDER_clip.farlimit, 0.001f);
    // A projecting transform takes the values.
    const float in[3] = {0, 0, 4};
    Out o[1];
    XFORM_transform(8, 1, in, o);
    // Set-up raises the flag and the first projecting transform clears it. p points at the live
    // projection, so it shows the change without being fetched again.
    EXPECT_EQ(p->changed, 0);
    EXPECT_EQ(o[0].f[0], p->xcentre);
    EXPECT_FLOAT_EQ(o[0].f[2], 2.0f / 998.0f);

    // Half-angles below 1 degree and above 89 degrees are clamped.
    struct Case {
        // cleana and cleanb are the angles after clamping: 0.3 is 108 degrees and becomes 89, -0.1
        // becomes 1, and 0.1, which is 36 degrees, stays.
        float a, b, cleana, cleanb;
    } cases[] = {
        {0.0f, 0.3f, 1.0f / 360, 89.0f / 360},
        {-0.1f, 0.25f, 1.0f / 360, 89.0f / 360},
        {0.1f, 0.001f, 0.1f, 1.0f / 360},
    };
    for (const Case& c : cases) {
        XFORM_setprojection(0, 0, 640, 480, 1.0f, 100.0f, c.a, c.b);
        float sa, ca, sb, cb;
        MATH_sincos(c.cleana, &sa, &ca);
        MATH_sincos(c.cleanb, &sb, &cb);
        EXPECT_NEAR(p->xscale, 639.0f * ca / (2 * sa), 1e-3f * std::fabs(p->xscale)) << c.a;
        EXPECT_NEAR(p->yscale, 479.0f * cb / (2 * sb), 1e-3f * std::fabs(p->yscale) + 1e-4f) << c.b;
    }
    // The scene engine's own set-up keeps its angles.
    XFORM_setprojectionunclamped(0, 0, 640, 480, 1.0f, 100.0f, 0.001f, 0.125f);
    float s, c;
    MATH_sincos(0.001f, &s, &c);
    EXPECT_FLOAT_EQ(p->xscale, 639.0f * c / (2 * s));
    // Width and height 0 count as 1.
    XFORM_setprojection(0, 0, 0, 0, 1.0f, 100.0f, 0.125f, 0.125f);
    EXPECT_EQ(p->width, 1);
    EXPECT_EQ(p->xscale, 0.0f);
    EXPECT_EQ(p->xcentre, -0.5f);
    // The viewport takes the width as given, 0, although the projection stores 1.
    EXPECT_EQ(RENDER_clip.right, 0.0f);
}

TEST_F(Xform, FieldOfViewAndProjectPoint) {
    // Square pixels: a square screen gets the same vertical angle.
    XFORM_setfieldofview(0, 0, 480, 480, 1.0f, 1000.0f, 0.08888889f);
    const XFORMPROJECTION* p = XFORM_getprojection();
    EXPECT_FLOAT_EQ(p->yscale, p->xscale);
    EXPECT_FLOAT_EQ(p->tanb, p->tana);
    // 640 x 480: tan b = 0.75 tan a.
    XFORM_setfieldofview(0, 0, 640, 480, 1.0f, 1000.0f, 0.08888889f);
    // The vertical angle follows from the screen's shape: 480 / 640 is 0.75.
    EXPECT_FLOAT_EQ(p->tanb, 0.75f * p->tana);

    float x = 0, y = 0, z = 0, rhw = 0;
    uint8_t code = 0xEE;
    uint8_t mine[1] = {0x55};
    // Projecting one point must not write its code into the caller's array or leave another array
    // set, so a known byte is planted here and checked afterwards.
    XFORM_setoutcodes(mine);
    const float behind[3] = {0, 0, -5};
    XFORM_projectpoint(behind, &x, &y, &z, &rhw, &code);
    EXPECT_EQ(rhw, -0.2f);
    EXPECT_EQ(code, 0x3D);
    EXPECT_EQ(mine[0], 0x55);
    EXPECT_EQ(XFORM_setoutcodes(nullptr), mine); // restored after the call
    const float ahead[3] = {0, 0, 10};
    XFORM_projectpoint(ahead, &x, nullptr, nullptr, &rhw, nullptr);
    EXPECT_EQ(x, p->xcentre);
    EXPECT_FLOAT_EQ(rhw, 0.1f);
}

} // namespace
