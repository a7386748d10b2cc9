// End to end: a quad mesh across two screen edges, drawn through the
// renderer driver on our rasteriser once as triangles and once from the
// quad-mesh walker's flags with the clipper that returns index triples; the
// two pictures are the same.
#include "gfx/tests/brenka_fixture.h"

#include "gfx/clip/clip.h"
#include "gfx/render/render.h"

#include <vector>

namespace {

using QuadWalk = BrenkaDisplay;

constexpr int COLS = 8, ROWS = 4, CELL = 60, X0 = -100, Y0 = 290;

// Vertices of 32 bytes, the layer's size without a second stage.
struct Mesh {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> codes;
    std::vector<uint32_t> quads; // four indices each, around the edge
    VORTELVERTEX* at(uint32_t i) { return reinterpret_cast<VORTELVERTEX*>(bytes.data() + size_t(i) * 32); }
};

Mesh grid() {
    Mesh m;
    const uint32_t count = (ROWS + 1) * (COLS + 1);
    m.bytes.assign(size_t(count) * 32 + 8, 0); // the last vertex may be read as the whole record
    for (int r = 0; r <= ROWS; ++r)
        for (int c = 0; c <= COLS; ++c) {
            VORTELVERTEX* v = m.at(uint32_t(r * (COLS + 1) + c));
            v->x = float(X0 + c * CELL), v->y = float(Y0 + r * CELL), v->z = 0.5f, v->rhw = 1.0f;
            v->colour = 0xFF3060C0u;
        }
    for (uint32_t i = 0; i < count; ++i) m.codes.push_back(RENDER_outcode(m.at(i), nullptr));
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) {
            const uint32_t i = uint32_t(r * (COLS + 1) + c);
            for (uint32_t k : {i, i + 1, i + 1 + COLS + 1, i + COLS + 1}) m.quads.push_back(k);
        }
    return m;
}

std::vector<uint16_t> screen() {
    std::vector<uint16_t> px(size_t(640) * 480);
    EXPECT_NE(VORTEL.readrect(0, 0, 640, 480, px.data()), 0);
    return px;
}

TEST_F(QuadWalk, TheWalkersFlagsDrawWhatTheTrianglePathDraws) {
    VORTEL.setstate(5, 0); // no dither
    VORTEL.setstate(2, 0); // no culling
    VORTEL.window(VORTELBUFFER_BACK);
    VORTEL.clearwindow();
    RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
    RENDER_setvertexformat(3);
    Mesh m = grid();
    VORTELVERTEX* base = m.at(0);

    // The triangle path: each quad as (i, j, k) and (i, k, l).
    std::vector<uint32_t> tris;
    for (size_t q = 0; q < m.quads.size(); q += 4)
        for (size_t k : {q, q + 1, q + 2, q, q + 2, q + 3}) tris.push_back(m.quads[k]);
    RENDER_trimesh(int(tris.size() / 3), base, tris.data(), m.codes.data());
    const std::vector<uint16_t> want = screen();
    int lit = 0;
    for (uint16_t p : want) lit += p != 0;
    EXPECT_NEAR(lit, (X0 + COLS * CELL) * (480 - Y0), 400);

    // The walker: flags only, nothing drawn.
    VORTEL.clearwindow();
    std::vector<uint32_t> flags(m.quads.size() / 4, 0xDEAD);
    const int count = int(flags.size());
    int drawing = RENDER_walkquadmesh(count, m.quads.data(), m.codes.data(), flags.data());
    for (uint16_t p : screen()) ASSERT_EQ(p, 0);
    // Left of the screen: nothing; across the left or bottom edge: split and
    // clipped; inside: whole.
    EXPECT_EQ(flags[0], 0u);
    EXPECT_EQ(flags[1] & 0xFF, RENDER_WALKCLIP1 | RENDER_WALKCLIP2);
    EXPECT_EQ(flags[1] >> 8 & 0xFF, RENDER_LEFT);
    EXPECT_EQ(flags[2], RENDER_WALKQUAD);
    EXPECT_EQ(flags[3 * COLS + 4] & 0xFF, RENDER_WALKCLIP1 | RENDER_WALKCLIP2);
    EXPECT_EQ(flags[3 * COLS + 4] >> 16 & 0xFF, RENDER_BOTTOM);
    EXPECT_EQ(drawing, count - ROWS);

    // Drawn from the flags.
    auto at = [&](uint32_t i) { return m.at(i); };
    int clipped = 0; // triangles the clipper made; a corner may leave none
    for (int n = 0; n < count; ++n) {
        const uint32_t* q = &m.quads[size_t(n) * 4];
        if (flags[size_t(n)] & RENDER_WALKQUAD) {
            VORTEL.drawquad(at(q[0]), at(q[1]), at(q[2]), at(q[3]));
            continue;
        }
        const uint32_t t[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (int k = 0; k < 2; ++k) {
            const uint32_t f = flags[size_t(n)] >> (2 * k);
            if (f & RENDER_WALKDRAW1) VORTEL.drawtri(at(t[k][0]), at(t[k][1]), at(t[k][2]));
            if (f & RENDER_WALKCLIP1) {
                VORTELVERTEX* v[3] = {at(t[k][0]), at(t[k][1]), at(t[k][2])};
                const uint8_t c[3] = {m.codes[t[k][0]], m.codes[t[k][1]], m.codes[t[k][2]]};
                uint32_t triples[3 * RENDER_CLIPMAXTRIANGLES];
                const int clipflags = int(flags[size_t(n)] >> (8 + 8 * k) & 0xFF);
                const int made = RENDER_cliptriangleindices(v, c, clipflags, triples);
                clipped += made;
                for (int i = 0; i < 3 * made; ++i) ASSERT_LT(triples[i], 100u);
                RENDER_flushtris(made, RENDER_clipworkarea(), triples);
            }
        }
    }
    EXPECT_GT(clipped, 2 * (ROWS + COLS - 2));
    EXPECT_EQ(screen(), want);
    RENDER_setvertexformat(0);
}

} // namespace
