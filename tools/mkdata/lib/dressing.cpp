#include "tools/mkdata/lib/dressing.h"

#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/indicatorart.h"
#include "tools/mkdata/lib/shapes.h"
#include "tools/mkdata/lib/teamlogos.h"
#include "tools/mkdata/lib/transart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace mkdata {

namespace {

constexpr int PLAYERS_VIV = 273, CROWD_VIV = 274, ARENAPC_VIV = 275;

// The boards' line in arena units: the sides 2047 from the centre, the ends
// 4780, the straight parts to 3465 along the sides and 709 across the ends.
constexpr float SIDE_X = 2047, END_Z = 4780, SIDE_Z = 3465, END_X = 709;
constexpr float GLASS_LOW = 168, GLASS_HIGH = 552;
// The benches (-x) and the penalty boxes (+x), as the rink's variables give
// them: the two benches from BENCH_Z0 to BENCH_Z1 either side of centre, a
// partition out to MIDBENCH_Z between them, the back wall at BENCH_X0; the
// boxes likewise, the officials' box between them inside MIDBOX_Z, the back
// wall at BOX_X1. Both reach the boards' outer face.
constexpr float BENCH_X0 = -2300, BENCH_Z0 = 120, BENCH_Z1 = 1440, MIDBENCH_Z = 96;
constexpr float BOX_X1 = 2269, BOX_Z0 = 144, BOX_Z1 = 551, MIDBOX_Z = 120;
constexpr float BOARDS_OUT = SIDE_X + 24, BOARDS_HIGH = 168;
// How deep a tier of the stands is, from its front back to the next.
constexpr float SEAT_DEPTH = 1000;

uint16_t c1555(int r, int g, int b) {
    return uint16_t(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

void put16(Bytes& px, uint16_t v) {
    px.push_back(uint8_t(v)), px.push_back(uint8_t(v >> 8));
}

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A 16-bit image being drawn, then turned into a shape.
struct Image {
    int w, h;
    std::vector<uint16_t> px;
    Image(int width, int height, uint16_t fill) : w(width), h(height), px(size_t(width * height), fill) {}
    void set(int x, int y, uint16_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y * w + x)] = c;
    }
    void rect(int x0, int y0, int x1, int y1, uint16_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, c);
    }
    FshShape shape(const std::string& name, int x, int y) const {
        FshShape s;
        s.name = name, s.type = '~', s.width = w, s.height = h, s.x = x, s.y = y;
        for (uint16_t p : px) put16(s.pixels, p);
        return s;
    }
};

// A small deterministic generator (the builder's output never changes).
struct Rng {
    uint32_t s;
    uint32_t next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};

// ---- Models ----------------------------------------------------------------

struct Mesh {
    PliModelDesc m;
    int material(const std::string& name, uint32_t colour, const std::string& shape = "") {
        uint32_t flags = shape.empty() ? 0 : 0x200 | 0x8000;
        m.materials.push_back({name, shape, flags, shape.empty() ? colour : 0xFFFFFFFF, 0});
        PliModelDesc::Group g;
        g.material = int(m.materials.size()) - 1, g.cull = false, g.textured = !shape.empty();
        m.groups.push_back(g);
        return int(m.groups.size()) - 1;
    }
    // A quad from its corners as a viewer on its face sees them: bottom
    // left, bottom right, top right, top left; uv the rectangle's left,
    // top, right and bottom.
    void quad(int group, Vec3 bl, Vec3 br, Vec3 tr, Vec3 tl, std::array<float, 4> uv = {0, 0, 1, 1}) {
        const int v = int(m.positions.size()), t = int(m.uvs.size()), n = int(m.normals.size());
        for (const Vec3& p : {bl, br, tr, tl}) m.positions.push_back(p);
        m.uvs.push_back({uv[0], uv[3]}), m.uvs.push_back({uv[2], uv[3]});
        m.uvs.push_back({uv[2], uv[1]}), m.uvs.push_back({uv[0], uv[1]});
        const Vec3 a{br[0] - bl[0], br[1] - bl[1], br[2] - bl[2]}, b{tl[0] - bl[0], tl[1] - bl[1], tl[2] - bl[2]};
        Vec3 nn{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        const float l = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
        if (l > 0) nn = {nn[0] / l, nn[1] / l, nn[2] / l};
        m.normals.push_back(nn);
        m.groups[size_t(group)].prims.push_back({{v, v + 1, v + 2, v + 3}, {t, t + 1, t + 2, t + 3}, {n, n, n, n}});
    }
    void box(int group, Vec3 lo, Vec3 hi) {
        const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
        quad(group, {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0});
        quad(group, {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1});
        quad(group, {x1, y0, z1}, {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1});
        quad(group, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0});
        quad(group, {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1});
        quad(group, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0});
    }
    // A quad as quad() makes it, wound so that its normal leans toward dir.
    void face(int group, Vec3 dir, Vec3 bl, Vec3 br, Vec3 tr, Vec3 tl) {
        const Vec3 a{br[0] - bl[0], br[1] - bl[1], br[2] - bl[2]}, b{tl[0] - bl[0], tl[1] - bl[1], tl[2] - bl[2]};
        const Vec3 n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        if (n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2] >= 0) quad(group, bl, br, tr, tl);
        else quad(group, br, bl, tl, tr);
    }
    // A box turned to the axes u, v, w (unit vectors square to each other),
    // half sizes hu, hv, hw about its centre, every face facing out; open
    // drops the two faces across w (the ends of a bar, never seen).
    void obox(int group, Vec3 c, Vec3 u, Vec3 v, Vec3 w, float hu, float hv, float hw, bool open = false) {
        auto p = [&](float a, float b, float d) {
            return Vec3{c[0] + u[0] * a * hu + v[0] * b * hv + w[0] * d * hw, c[1] + u[1] * a * hu + v[1] * b * hv + w[1] * d * hw,
                        c[2] + u[2] * a * hu + v[2] * b * hv + w[2] * d * hw};
        };
        auto neg = [](Vec3 d) { return Vec3{-d[0], -d[1], -d[2]}; };
        face(group, u, p(1, -1, -1), p(1, -1, 1), p(1, 1, 1), p(1, 1, -1));
        face(group, neg(u), p(-1, -1, 1), p(-1, -1, -1), p(-1, 1, -1), p(-1, 1, 1));
        face(group, v, p(-1, 1, -1), p(1, 1, -1), p(1, 1, 1), p(-1, 1, 1));
        face(group, neg(v), p(-1, -1, 1), p(1, -1, 1), p(1, -1, -1), p(-1, -1, -1));
        if (open) return;
        face(group, w, p(1, -1, 1), p(-1, -1, 1), p(-1, 1, 1), p(1, 1, 1));
        face(group, neg(w), p(-1, -1, -1), p(1, -1, -1), p(1, 1, -1), p(-1, 1, -1));
    }
    // An upright box from lo to hi, its faces facing out.
    void cube(int group, Vec3 lo, Vec3 hi) {
        obox(group, {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
             (hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2);
    }
    // A bar of square section s from a to b.
    void bar(int group, Vec3 a, Vec3 b, float s) {
        Vec3 w{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float l = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        if (l <= 0) return;
        w = {w[0] / l, w[1] / l, w[2] / l};
        // Any square to it: across the horizontal unless it is upright.
        Vec3 u = std::fabs(w[1]) > 0.9f ? Vec3{1, 0, 0} : Vec3{-w[2], 0, w[0]};
        const float lu = std::sqrt(u[0] * u[0] + u[2] * u[2]);
        u = {u[0] / lu, u[1] / lu, u[2] / lu};
        const Vec3 v{w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2], w[0] * u[1] - w[1] * u[0]};
        obox(group, {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}, u, v, w, s / 2, s / 2, l / 2, true);
    }
    PliModelDesc done(const char* part) {
        if (m.uvs.empty()) m.uvs.push_back({0.5f, 0.5f});
        m.parts.push_back({part, 0, int(m.groups.size())});
        return m;
    }
};

// A strip of people along a tier's face: from a to b (the viewer's left to
// right) between two heights, one cell a quad.
struct Strip {
    Vec3 a, b;
    float y0, y1;
};

// The face of a stand seen from the ice, left to right: the sides' tiers and
// the ends.
std::vector<Strip> crowd_strips(float rx) {
    std::vector<Strip> out;
    const float heights[4] = {0, 400, ARENA_MIDDLE_TIER, 1900};
    for (int t = 0; t < 3; ++t) {
        const float x = rx + 250 + 1000 * float(t) + (t == 2 ? ARENA_WALKWAY : 0.0f) - 2, z = 4400 + 400 * float(t);
        // Seen from the ice: on the +x side the viewer's right is -z.
        out.push_back({{x, 0, z}, {x, 0, -z}, heights[t], heights[t + 1]});
        out.push_back({{-x, 0, -z}, {-x, 0, z}, heights[t], heights[t + 1]});
    }
    out.push_back({{-rx, 0, 5098}, {rx, 0, 5098}, 0, 600});
    out.push_back({{rx, 0, -5098}, {-rx, 0, -5098}, 0, 600});
    return out;
}

std::array<float, 4> cell_uv(int cell) {
    const float u = float(cell % 8) / 8, v = float(cell / 8) / 4;
    return {u, v, u + 1.0f / 8, v + 1.0f / 4};
}

} // namespace

// ---- Glass -----------------------------------------------------------------

std::vector<RipSectionDesc> glass_sections(bool) {
    std::vector<RipSectionDesc> out;
    // A pane of n quads along a straight line from p to q.
    auto pane = [&](const char* name, float x0, float z0, float x1, float z1, int n, std::array<float, 3> facing) {
        RipSectionDesc s{name, {}};
        for (int i = 0; i < n; ++i) {
            const float a = float(i) / float(n), b = float(i + 1) / float(n);
            const float xa = x0 + (x1 - x0) * a, za = z0 + (z1 - z0) * a, xb = x0 + (x1 - x0) * b, zb = z0 + (z1 - z0) * b;
            s.quads.push_back(rip_quad({xa, GLASS_LOW, za}, {xb, GLASS_LOW, zb}, {xb, GLASS_HIGH, zb},
                                       {xa, GLASS_HIGH, za}, facing));
        }
        out.push_back(s);
    };
    const std::array<float, 3> in_x{1, 0, 0}, out_x{-1, 0, 0}, in_z{0, 0, 1}, out_z{0, 0, -1};
    // The bench side (-x) has no glass in front of the benches.
    pane("side0", -SIDE_X, 1440, -SIDE_X, SIDE_Z, 16, in_x);
    pane("side1", -SIDE_X, -SIDE_Z, -SIDE_X, -1440, 16, in_x);
    pane("side2", SIDE_X, 0, SIDE_X, SIDE_Z, 28, out_x);
    pane("side3", SIDE_X, -SIDE_Z, SIDE_X, 0, 28, out_x);
    pane("side4", -END_X, END_Z, END_X, END_Z, 12, out_z);
    pane("side5", -END_X, -END_Z, END_X, -END_Z, 12, in_z);
    // Behind the penalty box and the benches, for the seats there.
    pane("box", SIDE_X + 222, -551, SIDE_X + 222, 551, 8, out_x);
    pane("bnch", -SIDE_X - 253, -1440, -SIDE_X - 253, 1440, 24, in_x);
    // The rounded corners, in steps.
    const float r = SIDE_X - END_X;
    for (int c = 0; c < 4; ++c) {
        const float sx = c & 1 ? 1.0f : -1.0f, sz = c & 2 ? 1.0f : -1.0f;
        RipSectionDesc s{"corner" + std::to_string(c), {}};
        for (int k = 0; k < 6; ++k) {
            const float a0 = float(k) / 6 * 1.5708f, a1 = float(k + 1) / 6 * 1.5708f;
            const float x0 = sx * (END_X + r * std::sin(a0)), z0 = sz * (SIDE_Z + r * std::cos(a0) * (END_Z - SIDE_Z) / r);
            const float x1 = sx * (END_X + r * std::sin(a1)), z1 = sz * (SIDE_Z + r * std::cos(a1) * (END_Z - SIDE_Z) / r);
            s.quads.push_back(rip_quad({x0, GLASS_LOW, z0}, {x1, GLASS_LOW, z1}, {x1, GLASS_HIGH, z1},
                                       {x0, GLASS_HIGH, z0}, {-sx, 0, -sz}));
        }
        out.push_back(s);
    }
    return out;
}

// ---- Scoreboard ------------------------------------------------------------

const uint8_t* score_glyph(char c) {
    static const uint8_t digits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                          {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                          {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
    static const uint8_t colon[5] = {0, 4, 0, 4, 0}, point[5] = {0, 0, 0, 0, 4}, blank[5] = {};
    if (c >= '0' && c <= '9') return digits[c - '0'];
    if (c == 'C') return colon;
    if (c == 'P') return point;
    return blank;
}

Bytes scoreboard_shapes() {
    std::vector<FshShape> shapes;
    const uint16_t face = c1555(16, 16, 24), rule = c1555(120, 120, 140);
    Image scor(256, 128, face);
    scor.rect(0, 0, 256, 2, rule), scor.rect(0, 126, 256, 128, rule);
    scor.rect(0, 0, 2, 128, rule), scor.rect(254, 0, 256, 128, rule);
    scor.rect(0, 36, 256, 37, rule), scor.rect(68, 37, 69, 128, rule), scor.rect(127, 37, 128, 128, rule);
    FshShape s = scor.shape("SCOR", 0, 0);
    // The fields' places: clock, the period (over the shots in the middle
    // panel), the two scores, then the penalty rows and the shots. Side A's
    // penalties run down the left panel, a row
    // a slot; side B's sit on the right as cards, two a row: each card's
    // logo box spans from its time (bottom left) to its number (top right),
    // so the two sides' logos show between the fields of slots 0 to 3.
    s.hotspots = {{92, 4}, {86, 41}, {216, 4}, {8, 4}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (int k = 0; k < 5; ++k) {
        const int cx = 131 + 62 * (k % 2), cy = 39 + 28 * (k / 2);
        s.hotspots.push_back({cx + SCORE_LOGO_W, cy}), s.hotspots.push_back({cx, cy + SCORE_LOGO_H});
    }
    for (int k = 0; k < 5; ++k) s.hotspots.push_back({4, 40 + 11 * k}), s.hotspots.push_back({24, 40 + 11 * k});
    s.hotspots.push_back({102, 60});
    s.hotspots.push_back({74, 60});
    shapes.push_back(s);
    shapes.push_back(Image(64, 64, c1555(0, 0, 0)).shape("VIDA", 0, 128));
    shapes.push_back(Image(64, 64, c1555(0, 0, 0)).shape("VIDB", 64, 128));
    // The fonts: scale 4, 3 and 2 of the 3 x 5 patterns, amber, yellow, red.
    const int scales[3] = {4, 3, 2}, rows[3] = {192, 212, 228};
    const uint16_t lit[3] = {c1555(255, 190, 40), c1555(255, 255, 90), c1555(255, 80, 50)};
    const char glyphs[13] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'B', 'C', 'P'};
    for (int f = 0; f < 3; ++f) {
        const int k = scales[f];
        int x = 0;
        for (char c : glyphs) {
            const bool narrow = c == 'C' || c == 'P';
            Image gl(narrow ? 2 * k : 4 * k, 5 * k, face);
            const uint8_t* p = score_glyph(c);
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (p[row] & (4 >> col)) gl.rect(col * k, row * k, col * k + k, row * k + k, lit[f]);
            const char name[5] = {'N', 'M', char('0' + f), c, 0};
            shapes.push_back(gl.shape(name, x, rows[f]));
            x += gl.w;
        }
    }
    // The teams' logos, the size of a card's logo box, on a page of their
    // own beside the first: the emblem on a band of the team's colour.
    for (int team = 0; team < SCORE_LOGO_TEAMS; ++team) {
        const int w = SCORE_LOGO_W, h = SCORE_LOGO_H;
        const uint32_t body = logo_colour(team);
        Image logo(w, h, c1555(int(body >> 17 & 127), int(body >> 9 & 127), int(body >> 1 & 127)));
        const std::vector<uint32_t> argb = team_emblem(team, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < h; ++x)
                if (const uint32_t c = argb[size_t(y * h + x)]; c >> 24)
                    logo.set((w - h) / 2 + x, y, c1555(int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)));
        char name[16];
        std::snprintf(name, sizeof name, "TM%02d", team);
        shapes.push_back(logo.shape(name, 256 + w * (team % 6), h * (team / 6)));
    }
    return write_fsh(shapes);
}

PliModelDesc scoreboard_dressed(int n) {
    Mesh m;
    const float h = 350.0f + 15.0f * float(n % 10), y0 = 2600, mid = 2850, y1 = mid + h; // the fields' face is twice as wide as high
    const int score = m.material("score", 0, "SCOR"), vida = m.material("vida", 0, "VIDA"),
              vidb = m.material("vidb", 0, "VIDB"), casing = m.material("casing", 0xFF202028);
    // Each side as its viewer sees it: the fields over the two screens.
    const Vec3 corners[4][2] = {{{h, 0, -h}, {h, 0, h}}, {{-h, 0, h}, {-h, 0, -h}}, {{h, 0, h}, {-h, 0, h}},
                                {{-h, 0, -h}, {h, 0, -h}}};
    for (const auto& c : corners) {
        const Vec3 l = c[0], r = c[1], centre{(l[0] + r[0]) / 2, 0, (l[2] + r[2]) / 2};
        m.quad(score, {l[0], mid, l[2]}, {r[0], mid, r[2]}, {r[0], y1, r[2]}, {l[0], y1, l[2]}, {0, 0, 1, 1});
        m.quad(vida, {l[0], y0, l[2]}, {centre[0], y0, centre[2]}, {centre[0], mid, centre[2]}, {l[0], mid, l[2]});
        m.quad(vidb, {centre[0], y0, centre[2]}, {r[0], y0, r[2]}, {r[0], mid, r[2]}, {centre[0], mid, centre[2]});
    }
    m.quad(casing, {-h, y0, -h}, {h, y0, -h}, {h, y0, h}, {-h, y0, h});
    m.quad(casing, {-h, y1, h}, {h, y1, h}, {h, y1, -h}, {-h, y1, -h});
    return m.done("board");
}

Bytes bit_animation(const std::vector<std::vector<uint8_t>>& frames, const uint32_t palette[8]) {
    std::vector<Bytes> data;
    for (const std::vector<uint8_t>& f : frames) {
        Bytes d;
        for (int i = 0; i < 8; ++i) put32(d, palette[i] & 0x00FFFFFF); // blue, green, red, unused
        size_t i = 0;
        while (i < f.size()) {
            size_t run = 1;
            while (i + run < f.size() && f[i + run] == f[i] && run < 65536) ++run;
            if (run >= 10) {
                put32(d, 0x80000000u | uint32_t(f[i] & 7) << 16 | uint32_t(run - 1));
                i += run;
            } else {
                uint32_t w = 0;
                for (int k = 0; k < 10 && i < f.size(); ++k, ++i) w |= uint32_t(f[i] & 7) << (3 * k);
                put32(d, w);
            }
        }
        data.push_back(d);
    }
    Bytes out(12, 0);
    std::memcpy(out.data(), "BITA", 4);
    out[6] = uint8_t(frames.size());
    size_t at = 4 * frames.size();
    for (const Bytes& d : data) put32(out, uint32_t(at * 8)), at += d.size();
    for (const Bytes& d : data) out.insert(out.end(), d.begin(), d.end());
    return out;
}

Bytes half_pictures() {
    Bytes out(8, 0);
    std::memcpy(out.data(), "HALF", 4);
    for (int n = 0; n < 34; ++n) {
        uint8_t pic[256] = {};
        // The picture's number in big digits, boxed.
        const char digits[2] = {char('0' + n / 10), char('0' + n % 10)};
        for (int d = 0; d < 2; ++d) {
            const uint8_t* p = score_glyph(digits[d]);
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 3; ++col)
                    if (p[row] & (4 >> col))
                        for (int y = 0; y < 5; ++y)
                            for (int x = 0; x < 5; ++x) {
                                const int px = 14 + d * 20 + col * 5 + x, py = 3 + row * 5 + y;
                                pic[py * 8 + px / 8] |= uint8_t(1 << (px % 8));
                            }
        }
        for (int x = 0; x < 64; ++x) pic[x / 8] |= uint8_t(1 << (x % 8)), pic[31 * 8 + x / 8] |= uint8_t(1 << (x % 8));
        out.insert(out.end(), pic, pic + 256);
    }
    return out;
}

namespace {

// An animation of count frames, each drawn by draw (frame, pixels).
template <typename Draw> Bytes animate(int count, const uint32_t palette[8], Draw draw) {
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < count; ++f) {
        std::vector<uint8_t> px(64 * 64, 0);
        draw(f, px);
        frames.push_back(px);
    }
    return bit_animation(frames, palette);
}

// A ring in the arena's colour turning around its centre.
Bytes logo_animation(int n) {
    const uint32_t palette[8] = {0x000000, uint32_t(0x202020 + (n * 0x2F1B07) % 0xC0C0C0), 0xFFFFFF, 0xC02020,
                                 0x2040C0, 0x20A040, 0xE0C020, 0x808080};
    return animate(12, palette, [&](int f, std::vector<uint8_t>& px) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const float dx = float(x) - 31.5f, dy = float(y) - 31.5f, r = std::sqrt(dx * dx + dy * dy);
                const float a = std::atan2(dy, dx) + float(f) * 0.5236f;
                if (r < 28 && r > 18) px[size_t(y * 64 + x)] = std::sin(3 * a) > 0 ? 1 : 2;
                else if (r <= 18) px[size_t(y * 64 + x)] = uint8_t(3 + (n % 4));
            }
    });
}

// Three bands in the number's colours, waving.
Bytes flag_animation(int n) {
    const uint32_t palette[8] = {0x000000, 0xFFFFFF, 0xD02020, 0x2040D0, 0x20A040, 0xF0D020, 0x202020, 0x80C0F0};
    const uint8_t bands[3] = {uint8_t(1 + n % 7), uint8_t(1 + (n / 2 + 3) % 7), uint8_t(1 + (n * 3 + 1) % 7)};
    return animate(8, palette, [&](int f, std::vector<uint8_t>& px) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int wave = int(std::lround(3 * std::sin(float(x) * 0.2f + float(f) * 0.785f)));
                const int yy = y - 8 - wave;
                if (yy >= 0 && yy < 48) px[size_t(y * 64 + x)] = bands[yy / 16];
            }
    });
}

// Two hands clapping.
Bytes hands_animation() {
    const uint32_t palette[8] = {0x101030, 0xE0B090, 0xFFFFFF, 0, 0, 0, 0, 0};
    return animate(8, palette, [](int f, std::vector<uint8_t>& px) {
        const int gap = f < 4 ? 12 - 3 * f : 3 * (f - 4);
        for (int y = 16; y < 52; ++y)
            for (int x = 0; x < 14; ++x) px[size_t(y * 64 + 32 - gap / 2 - 14 + x)] = px[size_t(y * 64 + 32 + gap / 2 + x)] = 1;
        if (gap == 0)
            for (int k = 0; k < 8; ++k) px[size_t((8 + k) * 64 + 30 + (k % 3))] = 2;
    });
}

// Stripes running across: the period's start.
Bytes stripes_animation() {
    const uint32_t palette[8] = {0x000000, 0xF0D020, 0xD02020, 0, 0, 0, 0, 0};
    return animate(8, palette, [](int f, std::vector<uint8_t>& px) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) px[size_t(y * 64 + x)] = uint8_t(((x + y + 8 * f) / 8) % 3);
    });
}

// One seated spectator in a 16 x 32 box: cheering (0..1) raises the arms,
// jumping lifts the whole body.
void person(Image& im, int ox, int oy, uint16_t shirt, uint16_t skin, uint16_t hair, float cheer, int lift, int sway) {
    const int top = oy - lift;
    im.rect(ox + 3, top + 14, ox + 13, oy + 32, shirt);
    im.rect(ox + 5 + sway, top + 5, ox + 11 + sway, top + 13, skin);
    im.rect(ox + 5 + sway, top + 4, ox + 11 + sway, top + 6, hair);
    if (cheer > 0) {
        const int reach = int(std::lround(cheer * 14));
        im.rect(ox + 1, top + 15 - reach, ox + 3, top + 17, skin);
        im.rect(ox + 13, top + 15 - reach, ox + 15, top + 17, skin);
    }
}

} // namespace

Bytes people_shapes(int cell) {
    Rng rng{uint32_t(cell * 7919 + 17)};
    static const int shirts[8][3] = {{200, 30, 30},  {30, 60, 200}, {240, 240, 240}, {40, 160, 60},
                                     {230, 200, 40}, {20, 20, 20},  {150, 60, 170},  {240, 120, 30}};
    static const int skins[4][3] = {{240, 200, 170}, {210, 160, 120}, {150, 100, 70}, {90, 60, 40}};
    static const int hairs[4][3] = {{40, 30, 20}, {120, 80, 30}, {220, 190, 110}, {20, 20, 20}};
    struct Who {
        uint16_t shirt, skin, hair;
        bool there;
    } who[4];
    for (Who& w : who) {
        const int* s = shirts[rng.below(8)];
        const int* k = skins[rng.below(4)];
        const int* h = hairs[rng.below(4)];
        w = {c1555(s[0], s[1], s[2]), c1555(k[0], k[1], k[2]), c1555(h[0], h[1], h[2]), rng.below(8) != 0};
    }
    const char prefix[2] = {char('A' + cell / 8), char('A' + cell % 8)};
    static const char* const suffix[14] = {"01", "02", "03", "04", "11", "12", "13", "14", "15", "21", "22", "23", "24", "25"};
    std::vector<FshShape> shapes;
    for (int f = 0; f < 14; ++f) {
        Image im(32, 64, c1555(36, 36, 52));
        // Seat backs.
        for (int r = 0; r < 2; ++r) im.rect(0, 32 * r + 26, 32, 32 * r + 32, c1555(60, 40, 90));
        for (int i = 0; i < 4; ++i) {
            if (!who[i].there) continue;
            float cheer = 0;
            int lift = 0, sway = 0;
            if (f < 4) sway = (f + i) % 4 == 1 ? 1 : (f + i) % 4 == 3 ? -1 : 0;
            else if (f < 9) cheer = float(f - 4) / 4;
            else cheer = 1, lift = (f - 9) * 3 / 4;
            person(im, (i % 2) * 16, (i / 2) * 32, who[i].shirt, who[i].skin, who[i].hair, cheer, lift, sway);
        }
        const char name[5] = {prefix[0], prefix[1], suffix[f][0], suffix[f][1], 0};
        shapes.push_back(im.shape(name, 0, 0));
    }
    return write_fsh(shapes);
}

Bytes crowd_texture() {
    // Every cell's first frame, so that the stands are full before the crowd
    // first draws its cells.
    Image page(256, 256, c1555(36, 36, 52));
    for (int cell = 0; cell < 32; ++cell) {
        Bytes file = people_shapes(cell);
        // The first shape of the file: its pixels follow its header.
        const uint32_t offset = uint32_t(file[20]) | uint32_t(file[21]) << 8 | uint32_t(file[22]) << 16 | uint32_t(file[23]) << 24;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 32; ++x) {
                const size_t at = offset + 16 + size_t(y * 32 + x) * 2;
                page.set((cell % 8) * 32 + x, (cell / 8) * 64 + y, uint16_t(file[at] | file[at + 1] << 8));
            }
    }
    std::vector<FshShape> shapes = {page.shape("CRWD", 0, 0)};
    return write_fsh(shapes);
}

// ---- The script's additions ------------------------------------------------

namespace {

// A stretch of a strip: its quads q0..q1 (a quad as wide as half the strip's height).
struct Stretch {
    const Strip* strip;
    int quads, q0, q1;
    // The point at quad q (fractions allowed) on the tier's front, and the
    // way away from the ice, square to the strip.
    Vec3 at(float q) const {
        const float u = q / float(quads);
        return {strip->a[0] + (strip->b[0] - strip->a[0]) * u, 0, strip->a[2] + (strip->b[2] - strip->a[2]) * u};
    }
    Vec3 back() const {
        const float length = std::hypot(strip->b[0] - strip->a[0], strip->b[2] - strip->a[2]);
        return {-(strip->b[2] - strip->a[2]) / length, 0, (strip->b[0] - strip->a[0]) / length};
    }
    float width() const { return std::hypot(strip->b[0] - strip->a[0], strip->b[2] - strip->a[2]) / float(quads); }
    // Rows of people on the tier's top, front to back.
    int rows() const { return std::max(1, int(std::lround(SEAT_DEPTH / (2 * width())))); }
};

int strip_quads(const Strip& st) {
    const float length = std::hypot(st.b[0] - st.a[0], st.b[2] - st.a[2]);
    return std::max(1, int(length / ((st.y1 - st.y0) / 2)));
}

Vec3 off(Vec3 p, Vec3 dir, float d, float y) {
    return {p[0] + dir[0] * d, y, p[2] + dir[2] * d};
}

// A seat section's people: a cell a quad on the tier's face and rows of
// them on its top, and four groups who stand up on the top, each every
// fourth place along it, shown by their materials' alpha.
PliModelDesc section_people(const Stretch& s, Rng& rng, Rng& standers) {
    Mesh m;
    const Strip& st = *s.strip;
    const int people = m.material("people", 0, "CRWD");
    int standing[4];
    for (int k = 0; k < 4; ++k) standing[k] = m.material("BLPP0" + std::to_string(k), 0, "CRWD");
    const Vec3 bk = s.back();
    const float width = s.width(), height = st.y1 - st.y0;
    const int rows = s.rows();
    for (int q = s.q0; q < s.q1; ++q) {
        const Vec3 l = s.at(float(q)), r = s.at(float(q + 1));
        m.quad(people, {l[0], st.y0, l[2]}, {r[0], st.y0, r[2]}, {r[0], st.y1, r[2]}, {l[0], st.y1, l[2]},
               cell_uv(rng.below(32)));
        // One row of people (the top half of a cell), as tall as a row on
        // the tier's face, a little behind its front.
        const float rise = std::min(height, 2 * width) / 2, back = SEAT_DEPTH / 4;
        std::array<float, 4> uv = cell_uv(standers.below(32));
        uv[3] = uv[1] + (uv[3] - uv[1]) / 2;
        m.quad(standing[q % 4], off(l, bk, back, st.y1), off(r, bk, back, st.y1), off(r, bk, back, st.y1 + rise),
               off(l, bk, back, st.y1 + rise), uv);
        for (int k = 0; k < rows; ++k) {
            const float d0 = SEAT_DEPTH * float(k) / float(rows), d1 = SEAT_DEPTH * float(k + 1) / float(rows);
            m.quad(people, off(l, bk, d0, st.y1 + 1), off(r, bk, d0, st.y1 + 1), off(r, bk, d1, st.y1 + 1),
                   off(l, bk, d1, st.y1 + 1), cell_uv(rng.below(32)));
        }
    }
    PliModelDesc model = m.done("people");
    // The seated people, then each standing group a part of its own.
    model.parts = {{"people", people, 1}};
    for (int k = 0; k < 4; ++k) model.parts.push_back({"stand" + std::to_string(k), standing[k], 1});
    return model;
}

constexpr uint32_t SEAT_COLOUR = 0xFF8A2A3A, STAIR_COLOUR = 0xFF9A9AA2;
constexpr float SEAT_BACK = 24, SEAT_HIGH = 44;

// The seat backs of a stretch: a bar along the back of every row.
void seat_rows(Mesh& m, int group, const Stretch& s) {
    const Vec3 bk = s.back(), l = s.at(float(s.q0)), r = s.at(float(s.q1));
    const float y = s.strip->y1;
    const int rows = s.rows();
    for (int k = 0; k < rows; ++k) {
        const float d1 = SEAT_DEPTH * float(k + 1) / float(rows), d0 = d1 - SEAT_BACK;
        const Vec3 a = off(l, bk, d0, y), b = off(r, bk, d0, y), c = off(r, bk, d1, y), e = off(l, bk, d1, y);
        // The front face and the top: the sides and back are not seen from the ice.
        m.quad(group, {a[0], y, a[2]}, {b[0], y, b[2]}, {b[0], y + SEAT_HIGH, b[2]}, {a[0], y + SEAT_HIGH, a[2]});
        m.quad(group, {a[0], y + SEAT_HIGH, a[2]}, {b[0], y + SEAT_HIGH, b[2]}, {c[0], y + SEAT_HIGH, c[2]},
               {e[0], y + SEAT_HIGH, e[2]});
    }
}

// The high-detail seats of a close view: from quad f0 to f1 along the
// stretch, between two depths of the tier's top: its people (a cell a
// person's width on the face when the block reaches the front), and one
// seat a person, each with its own back and arms.
PliModelDesc seats_hi(const Stretch& s, float f0, float f1, float depth0, float depth1, Rng& rng) {
    Mesh m;
    const Strip& st = *s.strip;
    const int people = m.material("people", 0, "CRWD"), seat = m.material("seat", SEAT_COLOUR),
              arm = m.material("arm", 0xFF303038);
    const Vec3 bk = s.back(), l = s.at(f0), r = s.at(f1);
    if (depth0 == 0) m.quad(people, {l[0], st.y0, l[2]}, {r[0], st.y0, r[2]}, {r[0], st.y1, r[2]}, {l[0], st.y1, l[2]},
                            cell_uv(rng.below(32)));
    const int rows = s.rows();
    const float y = st.y1;
    const float along = std::hypot(r[0] - l[0], r[2] - l[2]);
    const int seats = std::max(1, int(std::lround(along / (s.width() / 2))));
    const Vec3 dir{(r[0] - l[0]) / along, 0, (r[2] - l[2]) / along};
    for (int k = 0; k < rows; ++k) {
        const float d1 = SEAT_DEPTH * float(k + 1) / float(rows), d0 = SEAT_DEPTH * float(k) / float(rows);
        if (d1 <= depth0 || d0 >= depth1) continue;
        m.quad(people, off(l, bk, d0, y + 1), off(r, bk, d0, y + 1), off(r, bk, d1, y + 1), off(l, bk, d1, y + 1),
               cell_uv(rng.below(32)));
        for (int i = 0; i < seats; ++i) {
            const float a0 = along * float(i) / float(seats), a1 = along * float(i + 1) / float(seats);
            auto p = [&](float a, float d, float h) { return Vec3{l[0] + dir[0] * a + bk[0] * d, h, l[2] + dir[2] * a + bk[2] * d}; };
            const float b0 = d1 - SEAT_BACK, gap = (a1 - a0) * 0.1f;
            m.quad(seat, p(a0 + gap, b0, y), p(a1 - gap, b0, y), p(a1 - gap, b0, y + SEAT_HIGH + 16),
                   p(a0 + gap, b0, y + SEAT_HIGH + 16));
            m.quad(seat, p(a0 + gap, b0, y + SEAT_HIGH + 16), p(a1 - gap, b0, y + SEAT_HIGH + 16),
                   p(a1 - gap, d1, y + SEAT_HIGH + 16), p(a0 + gap, d1, y + SEAT_HIGH + 16));
            m.quad(arm, p(a0, b0 - 60, y + 30), p(a0 + gap, b0 - 60, y + 30), p(a0 + gap, b0, y + 30), p(a0, b0, y + 30));
        }
    }
    return m.done("seats");
}

} // namespace

Dressing arena_dressing(bool international) {
    Dressing d;
    const float rx = international ? 2424.0f : 2064.0f;
    const std::string pre = international ? "ai_" : "a_";
    // The strips: the sides' tiers (+x then -x, front to top), then the ends.
    const std::vector<Strip> strips = crowd_strips(rx);
    auto stretch = [&](int strip, int q0, int q1) {
        const int n = strip_quads(strips[size_t(strip)]);
        return Stretch{&strips[size_t(strip)], n, std::clamp(q0, 0, n), std::clamp(q1, 0, n)};
    };
    // The quad of a side strip's front at z (the strip runs toward -z on +x).
    auto quad_at = [&](int strip, float z) {
        const Strip& st = strips[size_t(strip)];
        return int(std::lround((z - st.a[2]) / (st.b[2] - st.a[2]) * float(strip_quads(st))));
    };
    auto object = [&](const std::string& name, PliModelDesc model, const char* texture) {
        d.objects.push_back({"O_" + name, pre + "sec" + std::to_string(d.objects.size()) + ".pli", std::move(model)});
        d.instances.push_back({"I_" + name, "O_" + name, texture, 0, 0, 0});
        d.draws.push_back({"D_" + name, "I_" + name});
    };
    Rng rng{12345}, standers{54321}, hi{777};
    // The sections, by name: the front tiers' stretches near the benches
    // (-x, from the tunnel's corner to the far end), the penalty box (+x,
    // at centre) and the corners of the +x side, whose close views draw
    // high-detail seats; the middle tiers and the ends in six each; the top
    // tiers in three.
    const float bench = 1440, tunnel = -3400, box = 600, corner = 2900;
    struct Section {
        std::string name;
        Stretch s;
        const char* copy; // the second half, as "_2"
        Stretch s2;
    };
    const int frontPlus = 0, frontMinus = 1;
    std::vector<Section> sections = {
        {"0a_bn", stretch(frontMinus, quad_at(1, 0), quad_at(1, bench)), "_2", stretch(frontMinus, quad_at(1, -bench), quad_at(1, 0))},
        {"0b_bn", stretch(frontMinus, quad_at(1, bench), 1 << 20), "_2", stretch(frontMinus, 0, quad_at(1, -bench))},
        {"0a_tu", stretch(frontMinus, quad_at(1, 0), quad_at(1, bench)), "_2", stretch(frontMinus, quad_at(1, -bench), quad_at(1, 0))},
        {"0b_tu", stretch(frontMinus, quad_at(1, bench), 1 << 20), "_2", stretch(frontMinus, quad_at(1, tunnel), quad_at(1, -bench))},
        {"1a", stretch(frontPlus, quad_at(0, corner), quad_at(0, box)), nullptr, {}},
        {"1b", stretch(frontPlus, quad_at(0, -box), quad_at(0, -corner)), nullptr, {}},
        {"1c", stretch(frontPlus, 0, quad_at(0, corner)), "_2", stretch(frontPlus, quad_at(0, -corner), 1 << 20)},
    };
    static const char* const kMiddle[4][6] = {{"2a", "2b", "2c", "3a", "3b", "3c"},
                                              {"4a", "4b", "4c", "5a", "5b", "5c"},
                                              {"6a", "6b", "6c", "7a", "7b", "7c"},
                                              {"8b", "8c", "9a", "9b", "9c", "10a"}};
    const int sixes[4] = {2, 3, 6, 7};
    for (int k = 0; k < 4; ++k) {
        const int n = strip_quads(strips[size_t(sixes[k])]);
        for (int p = 0; p < 6; ++p) sections.push_back({kMiddle[k][p], stretch(sixes[k], n * p / 6, n * (p + 1) / 6), nullptr, {}});
    }
    sections.insert(sections.begin() + 7,
                    {"8a", stretch(frontPlus, quad_at(0, box), quad_at(0, 0)), "_2", stretch(frontPlus, quad_at(0, 0), quad_at(0, -box))});
    for (int k = 0; k < 2; ++k) {
        const int n = strip_quads(strips[size_t(4 + k)]);
        for (int p = 0; p < 3; ++p)
            sections.push_back({"UP" + std::to_string(3 * k + p), stretch(4 + k, n * p / 3, n * (p + 1) / 3), nullptr, {}});
    }
    // An exit into the +z end's stand, under its sign: the first of the
    // detailed stands.
    {
        Mesh m;
        const int dark = m.material("exit", 0xFF141418), sign = m.material("sign", 0xFF20C040);
        m.quad(dark, {-160, 0, 5094}, {160, 0, 5094}, {160, 320, 5094}, {-160, 320, 5094});
        m.quad(sign, {-90, 360, 5093}, {90, 360, 5093}, {90, 420, 5093}, {-90, 420, 5093});
        object("EXITS_exit0", m.done("exit"), "none");
    }
    for (const Section& sec : sections) {
        const bool up = sec.name.rfind("UP", 0) == 0;
        const std::string name = up ? "UP_PEOP_section" + sec.name.substr(2) : "LOW_PEOP_section" + sec.name;
        object(name, section_people(sec.s, rng, standers), "T_MainCrowd");
        if (sec.copy) object(name + sec.copy, section_people(sec.s2, rng, standers), "T_MainCrowd");
    }
    // The seat backs: the switched sections' own, then the rest of the
    // lower tiers' and the top tiers' as one each.
    Mesh lowerSeats, upperSeats;
    const int lowerGroup = lowerSeats.material("seat", SEAT_COLOUR), upperGroup = upperSeats.material("seat", SEAT_COLOUR);
    for (const Section& sec : sections) {
        const bool up = sec.name.rfind("UP", 0) == 0;
        if (sec.copy) {
            for (int half = 0; half < 2; ++half) {
                Mesh m;
                seat_rows(m, m.material("seat", SEAT_COLOUR), half ? sec.s2 : sec.s);
                object("LOW_SEATS_section" + sec.name + (half ? sec.copy : ""), m.done("seats"), "none");
            }
        } else {
            seat_rows(up ? upperSeats : lowerSeats, up ? upperGroup : lowerGroup, sec.s);
        }
    }
    object("LOW_SEATS_rest", lowerSeats.done("seats"), "none");
    object("UP_SEATS_all", upperSeats.done("seats"), "none");
    // The aisles: stairs between the sections, up each tier's top.
    {
        Mesh m;
        const int stair = m.material("stairs", STAIR_COLOUR);
        for (const Section& sec : sections) {
            if (sec.name.find("_tu") != std::string::npos) continue;
            const Vec3 bk = sec.s.back(), p = sec.s.at(float(sec.s.q0)), along = sec.s.at(float(sec.s.q0) + 0.3f);
            const float y = sec.s.strip->y1 + 2;
            for (int step = 0; step < 4; ++step) {
                const float d0 = SEAT_DEPTH * float(step) / 4, d1 = SEAT_DEPTH * float(step + 1) / 4, h = y + 8 * float(step);
                m.quad(stair, off(p, bk, d0, h), off(along, bk, d0, h), off(along, bk, d1, h), off(p, bk, d1, h));
            }
        }
        object("STAIRS_aisles", m.done("stairs"), "none");
    }
    // The upper bowl's front (its first step, along the sides at 4,600 and
    // the ends at 6,900), above the top tiers: a row of lit boxes under a
    // band of advertising.
    const float bowlX = 4598, bowlZ = 6898, boxLow = 1930, boxHigh = 2090, adLow = 2120, adHigh = 2270;
    struct Face {
        Vec3 a, b; // the viewer's left and right
        int panels;
    };
    const Face faces[4] = {{{bowlX, 0, 8250}, {bowlX, 0, -8250}, 22},
                           {{-bowlX, 0, -8250}, {-bowlX, 0, 8250}, 22},
                           {{4600, 0, bowlZ}, {-4600, 0, bowlZ}, 12},
                           {{-4600, 0, -bowlZ}, {4600, 0, -bowlZ}, 12}};
    auto lerp = [](const Vec3& a, const Vec3& b, float u, float y) {
        return Vec3{a[0] + (b[0] - a[0]) * u, y, a[2] + (b[2] - a[2]) * u};
    };
    {
        Mesh m;
        const int wall = m.material("boxwall", 0xFF282430), glass = m.material("boxglass", 0xFFE8D890);
        for (const Face& f : faces) {
            m.quad(wall, lerp(f.a, f.b, 0, boxLow), lerp(f.a, f.b, 1, boxLow), lerp(f.a, f.b, 1, boxHigh), lerp(f.a, f.b, 0, boxHigh));
            for (int i = 0; i < f.panels; ++i) {
                const float u0 = (float(i) + 0.15f) / float(f.panels), u1 = (float(i) + 0.85f) / float(f.panels);
                // A hair in front of the wall.
                Vec3 a = f.a, b = f.b;
                const float inx = a[0] == b[0] ? (a[0] > 0 ? -2.0f : 2.0f) : 0, inz = a[2] == b[2] ? (a[2] > 0 ? -2.0f : 2.0f) : 0;
                a[0] += inx, b[0] += inx, a[2] += inz, b[2] += inz;
                m.quad(glass, lerp(a, b, u0, boxLow + 40), lerp(a, b, u1, boxLow + 40), lerp(a, b, u1, boxHigh - 30),
                       lerp(a, b, u0, boxHigh - 30));
            }
        }
        object("BOXES_luxury", m.done("boxes"), "none");
    }
    {
        Mesh m;
        static const uint32_t kAds[6] = {0xFFD02828, 0xFFF0F0F0, 0xFF2850C8, 0xFFF0C828, 0xFF28A050, 0xFF181818};
        int groups[6];
        for (int k = 0; k < 6; ++k) groups[k] = m.material("ad" + std::to_string(k), kAds[k]);
        int n = 0;
        for (const Face& f : faces)
            for (int i = 0; i < f.panels; ++i, ++n) {
                const float u0 = float(i) / float(f.panels), u1 = float(i + 1) / float(f.panels);
                m.quad(groups[n % 6], lerp(f.a, f.b, u0, adLow), lerp(f.a, f.b, u1, adLow), lerp(f.a, f.b, u1, adHigh),
                       lerp(f.a, f.b, u0, adHigh));
            }
        object("ADS_UP_ADS", m.done("ads"), "none");
    }
    // The low-detail stands: the people as flat colour, the boxes as a dark
    // band, the advertising as a plain band (the sides' and the ends').
    {
        Mesh lower, upper, adsYes, adsNo, boxes;
        const int flat = lower.material("crowd", 0xFF504868), flatUp = upper.material("crowd", 0xFF504868);
        const int band = adsYes.material("band", 0xFF6070A0), bandEnds = adsNo.material("band", 0xFF6070A0);
        const int dark = boxes.material("boxes", 0xFF383040);
        for (size_t i = 0; i < strips.size(); ++i) {
            const Strip& st = strips[i];
            const bool top = i == 4 || i == 5;
            (top ? upper : lower).quad(top ? flatUp : flat, {st.a[0], st.y0, st.a[2]}, {st.b[0], st.y0, st.b[2]},
                                       {st.b[0], st.y1, st.b[2]}, {st.a[0], st.y1, st.a[2]});
        }
        for (int k = 0; k < 4; ++k) {
            const Face& f = faces[k];
            boxes.quad(dark, lerp(f.a, f.b, 0, boxLow), lerp(f.a, f.b, 1, boxLow), lerp(f.a, f.b, 1, boxHigh), lerp(f.a, f.b, 0, boxHigh));
            (k < 2 ? adsYes : adsNo).quad(k < 2 ? band : bandEnds, lerp(f.a, f.b, 0, adLow), lerp(f.a, f.b, 1, adLow),
                                          lerp(f.a, f.b, 1, adHigh), lerp(f.a, f.b, 0, adHigh));
        }
        object("LOW_ARENA_lower1", lower.done("crowd"), "none");
        object("LOW_ARENA_upper", upper.done("crowd"), "none");
        object("LOW_ARENA_ads_no", adsNo.done("ads"), "none");
        object("LOW_ARENA_ads_yes", adsYes.done("ads"), "none");
        object("LOW_ARENA_BOXES", boxes.done("boxes"), "none");
    }
    // The high-detail seats of the close views: behind the benches (eight
    // along), at the tunnel's corner (thirteen along, front and back
    // halves), by the penalty box (eight) and in the +x corners (three each).
    auto hiSeats = [&](const char* prefix, const Stretch& s, int along, int deep, int& n) {
        for (int i = 0; i < along; ++i)
            for (int k = 0; k < deep; ++k) {
                const float f0 = float(s.q0) + float(s.q1 - s.q0) * float(i) / float(along);
                const float f1 = float(s.q0) + float(s.q1 - s.q0) * float(i + 1) / float(along);
                object(std::string("seats_") + prefix + "_hi_" + std::to_string(n++),
                       seats_hi(s, f0, f1, SEAT_DEPTH * float(k) / float(deep), SEAT_DEPTH * float(k + 1) / float(deep), hi),
                       "T_MainCrowd");
            }
    };
    int n = 0;
    hiSeats("bench", stretch(frontMinus, quad_at(1, -bench), quad_at(1, bench)), 8, 1, n);
    n = 0;
    hiSeats("tunnel", stretch(frontMinus, 0, quad_at(1, tunnel)), 13, 2, n);
    n = 0;
    hiSeats("penalty", stretch(frontPlus, quad_at(0, box), quad_at(0, -box)), 8, 1, n);
    n = 0;
    hiSeats("any", stretch(frontPlus, 0, quad_at(0, corner)), 3, 1, n);
    hiSeats("any", stretch(frontPlus, quad_at(0, -corner), 1 << 20), 3, 1, n);

    // The back of the boards: their outside, seen from the seats.
    Mesh back;
    const int grey = back.material("boards", 0xFFB8B8C0);
    back.box(grey, {SIDE_X + 18, 0, -SIDE_Z}, {SIDE_X + 24, 168, SIDE_Z});
    back.box(grey, {-SIDE_X - 24, 0, -SIDE_Z}, {-SIDE_X - 18, 168, SIDE_Z});
    back.box(grey, {-END_X, 0, END_Z + 30}, {END_X, 168, END_Z + 36});
    back.box(grey, {-END_X, 0, -END_Z - 36}, {END_X, 168, -END_Z - 30});
    d.objects.push_back({"O_mbrds_boards_back", pre + "brdback.pli", back.done("back")});
    d.instances.push_back({"I_mbrds_boards_back", "O_mbrds_boards_back", "none", 0, 0, 0});
    d.draws.push_back({"D_mbrds_boards_back", "I_mbrds_boards_back"});

    // The doors: a board panel turning about its pivot, along -z from it
    // (turned half a turn when shut, so that it lies along +z).
    Mesh door;
    const int white = door.material("door", 0xFFF4F4F4), kick = door.material("kick", 0xFFE0C020);
    door.box(white, {-6, 40, -96}, {6, 168, 0});
    door.box(kick, {-6, 0, -96}, {6, 40, 0});
    d.objects.push_back({"O_mbrds_door", pre + "door.pli", door.done("door")});
    const float pivots[6][2] = {{SIDE_X, 160}, {SIDE_X, -256}, {-SIDE_X, 130}, {-SIDE_X, 1250}, {-SIDE_X, -226}, {-SIDE_X, -1346}};
    for (int i = 0; i < 6; ++i) {
        const std::string n = "mbrds_door" + std::to_string(i + 2) + "h";
        d.instances.push_back({"I_" + n, "O_mbrds_door", "none", pivots[i][0], 0, pivots[i][1]});
        d.draws.push_back({"D_" + n, "I_" + n});
    }
    return d;
}

PliModelDesc glass_rails() {
    Mesh m;
    const int rail = m.material("rail", 0xFF303038);
    m.box(rail, {SIDE_X - 3, GLASS_HIGH - 6, -SIDE_Z}, {SIDE_X + 3, GLASS_HIGH, SIDE_Z});
    m.box(rail, {-SIDE_X - 3, GLASS_HIGH - 6, 1440}, {-SIDE_X + 3, GLASS_HIGH, SIDE_Z});
    m.box(rail, {-SIDE_X - 3, GLASS_HIGH - 6, -SIDE_Z}, {-SIDE_X + 3, GLASS_HIGH, -1440});
    m.box(rail, {-END_X, GLASS_HIGH - 6, END_Z - 3}, {END_X, GLASS_HIGH, END_Z + 3});
    m.box(rail, {-END_X, GLASS_HIGH - 6, -END_Z - 3}, {END_X, GLASS_HIGH, -END_Z + 3});
    return m.done("glass");
}

// ---- The scoreboard's rigging ------------------------------------------------
//
// The arena's models are drawn in order, a later group over an earlier one
// whatever the depth: each model below lists its groups from the back to
// the front of the views that see it, and culls the faces turned away.

namespace {

// The roof's underside, where the rigging hangs from; the scoreboard's top
// (3,335 at the highest) is below everything else of it, so that from below
// no part of the rigging lies over the board in front of it.
constexpr float RIG_TOP = 3900, RIG_BOTTOM = 3345;

Vec3 add(Vec3 a, Vec3 b, float k = 1) {
    return {a[0] + b[0] * k, a[1] + b[1] * k, a[2] + b[2] * k};
}

// A corner's ways: out from the centre, along (to the left as seen from the
// centre), and turned down from out by an angle (with the way square to
// that and along, upward).
struct CornerWays {
    Vec3 out, along;
    Vec3 aim(float down) const { return {out[0] * std::cos(down), -std::sin(down), out[2] * std::cos(down)}; }
    Vec3 up(float down) const { return {out[0] * std::sin(down), std::cos(down), out[2] * std::sin(down)}; }
};

CornerWays corner_ways(int corner) {
    const float sx = (corner & 1) ? -1.0f : 1.0f, sz = (corner & 2) ? -1.0f : 1.0f, k = std::sqrt(0.5f);
    return {{sx * k, 0, sz * k}, {-sz * k, 0, sx * k}};
}

PliModelDesc culled(Mesh& m, const char* part) {
    for (auto& g : m.m.groups) g.cull = true;
    return m.done(part);
}

} // namespace

PliModelDesc spot_rack_model(int corner) {
    Mesh m;
    const int truss = m.material("truss", 0xFFA8A8B0), housing = m.material("lamp", 0xFF1C1C22),
              lens = m.material("lens", 0xFFFFF2C8);
    const CornerWays c = corner_ways(corner);
    // A flat truss across the corner, out beyond the speakers, 44 deep: two
    // chords and a strut each bay, crossed by diagonals, hung by two rods.
    const float half = 360, deep = 22, y = RIG_BOTTOM + 155;
    const Vec3 centre = add({0, y, 0}, c.out, 1350);
    auto at = [&](float a, float h) { return add(add(centre, c.along, a), {0, 1, 0}, h); };
    for (float a : {-0.75f * half, 0.75f * half}) m.bar(truss, at(a, deep), {at(a, deep)[0], RIG_TOP, at(a, deep)[2]}, 4);
    m.bar(truss, at(-half, deep), at(half, deep), 10);
    m.bar(truss, at(-half, -deep), at(half, -deep), 10);
    const int bays = 8;
    for (int k = 0; k <= bays; ++k) {
        const float a = -half + 2 * half * float(k) / float(bays);
        m.bar(truss, at(a, -deep), at(a, deep), 6);
        if (k < bays) {
            const float b = -half + 2 * half * float(k + 1) / float(bays);
            m.bar(truss, k % 2 ? at(a, deep) : at(a, -deep), k % 2 ? at(b, -deep) : at(b, deep), 5);
        }
    }
    // Six lamps under it in their yokes, aimed out and down at the ice; the
    // lens a bright disc of warm light on the housing's face.
    const float down = 0.6f;
    const Vec3 aim = c.aim(down), up = c.up(down);
    for (int i = 0; i < 6; ++i) {
        const float a = -300 + 120 * float(i);
        const Vec3 pivot = at(a, -deep - 40);
        for (float side : {-21.0f, 21.0f}) m.bar(truss, at(a + side, -deep), add(pivot, c.along, side), 4);
        m.obox(housing, pivot, c.along, up, aim, 18, 18, 26);
        const Vec3 face = add(pivot, aim, 26.5f);
        auto rim = [&](int k, float r) {
            const float t = 6.2831853f * float(k) / 8;
            return add(add(face, c.along, r * std::cos(t)), up, r * std::sin(t));
        };
        for (int k = 0; k < 8; k += 2) m.face(lens, aim, face, rim(k, 16), rim(k + 1, 16), rim(k + 2, 16));
    }
    return culled(m, "rack");
}

PliModelDesc speaker_model(int corner) {
    Mesh m;
    const int steel = m.material("steel", 0xFF707078), cabinet = m.material("cabinet", 0xFF18181C),
              grille = m.material("grille", 0xFF4A4A52), horn = m.material("horn", 0xFF08080A);
    const CornerWays c = corner_ways(corner);
    // A column of four cabinets over the scoreboard's corner, each tilted a
    // little further down than the one above (a hung array aimed over the
    // seats to the ice), under a fly bar on two rods.
    const float drop = 4 * 66 + 10;
    const Vec3 top = add({0, RIG_BOTTOM + drop, 0}, c.out, 800);
    for (float side : {-55.0f, 55.0f}) {
        const Vec3 p = add(top, c.along, side);
        m.bar(steel, p, {p[0], RIG_TOP, p[2]}, 4);
    }
    m.obox(steel, top, c.along, {0, 1, 0}, c.out, 70, 5, 50);
    Vec3 hinge = add(top, {0, 1, 0}, -5);
    for (float down : {0.06f, 0.16f, 0.28f, 0.42f}) {
        const Vec3 aim = c.aim(down), up = c.up(down);
        const Vec3 centre = add(hinge, up, -33);
        m.obox(cabinet, centre, c.along, up, aim, 60, 32, 45);
        // The grille on the face, a dark horn slot across its upper half.
        auto front = [&](float u, float v, float lift) {
            return add(add(add(centre, aim, 45 + lift), c.along, u * 60), up, v * 32);
        };
        m.face(grille, aim, front(-0.9f, -0.85f, 0.5f), front(0.9f, -0.85f, 0.5f), front(0.9f, 0.85f, 0.5f),
               front(-0.9f, 0.85f, 0.5f));
        m.face(horn, aim, front(-0.6f, 0.15f, 1), front(0.6f, 0.15f, 1), front(0.6f, 0.6f, 1), front(-0.6f, 0.6f, 1));
        hinge = add(centre, up, -34);
    }
    return culled(m, "speaker");
}

// ---- The close views' boards at the boxes and benches ------------------------

namespace {

// The close boards as the ice sees them, back to front: the floor, the back
// wall, the walls between, the benches, the glass frames over the walls.
struct CloseBoards {
    Mesh m;
    int floor, kickBack, whiteBack, kick, white, base, seat, frame;
    CloseBoards() {
        floor = m.material("floor", 0xFF2A2A30);
        kickBack = m.material("kick", 0, "kick"), whiteBack = m.material("boards", 0xFFF4F4F4);
        kick = m.material("kick", 0, "kick"), white = m.material("boards", 0xFFF4F4F4);
        base = m.material("base", 0xFF404048), seat = m.material("bench", 0xFF9A7040);
        frame = m.material("frame", 0xFF303038);
    }
    // A wall of the boards from lo to hi (full height), its kick plate below.
    void wall(bool back, Vec3 lo, Vec3 hi) {
        m.cube(back ? kickBack : kick, {lo[0], 0, lo[2]}, {hi[0], 40, hi[2]});
        m.cube(back ? whiteBack : white, {lo[0], 40, lo[2]}, {hi[0], BOARDS_HIGH, hi[2]});
    }
    // A bench from x0 to x1 (the seat's front a little proud of its base).
    void bench(float x0, float x1, float z0, float z1) {
        const float lo = std::min(z0, z1), hi = std::max(z0, z1), in = x1 > x0 ? 4.0f : -4.0f;
        m.cube(base, {std::min(x0 + in, x1 - in), 0, lo}, {std::max(x0 + in, x1 - in), 70, hi});
        m.cube(seat, {std::min(x0, x1), 70, lo}, {std::max(x0, x1), 82, hi});
    }
    // The frame of a pane of glass on a wall from a to b: a post at each
    // end and the rail along its top.
    void glass_frame(Vec3 a, Vec3 b) {
        m.bar(frame, {a[0], BOARDS_HIGH, a[2]}, {a[0], GLASS_HIGH, a[2]}, 8);
        m.bar(frame, {b[0], BOARDS_HIGH, b[2]}, {b[0], GLASS_HIGH, b[2]}, 8);
        m.bar(frame, {a[0], GLASS_HIGH, a[2]}, {b[0], GLASS_HIGH, b[2]}, 8);
    }
    // The walls across, between z lo and hi, from the back wall at x0 to
    // the boards at x1, with glass over them.
    void partition(float x0, float x1, float lo, float hi) {
        wall(false, {std::min(x0, x1), 0, lo}, {std::max(x0, x1), 0, hi});
        glass_frame({x0, 0, (lo + hi) / 2}, {x1, 0, (lo + hi) / 2});
    }
};

} // namespace

PliModelDesc boards_hi_bench() {
    CloseBoards b;
    const float x0 = BENCH_X0, x1 = -BOARDS_OUT, end = BENCH_Z1 + 24;
    b.m.face(b.floor, {0, 1, 0}, {x1, 1, -end}, {x1, 1, end}, {x0, 1, end}, {x0, 1, -end});
    b.wall(true, {x0 - 6, 0, -end}, {x0, 0, end});
    b.m.bar(b.frame, {x0 - 3, GLASS_HIGH, -end}, {x0 - 3, GLASS_HIGH, end}, 8);
    for (float s : {-1.0f, 1.0f}) {
        // The bench the players sit on (their seat 83 up), against the back
        // wall, between the partitions at its ends.
        b.bench(x0 + 6, x0 + 88, s * (BENCH_Z0 + 8), s * (BENCH_Z1 - 8));
        for (const auto& [za, zb] : {std::pair{MIDBENCH_Z, BENCH_Z0}, std::pair{BENCH_Z1, BENCH_Z1 + 24}})
            b.partition(x0, x1, std::min(s * za, s * zb), std::max(s * za, s * zb));
    }
    return culled(b.m, "bench");
}

PliModelDesc boards_hi_box() {
    CloseBoards b;
    const int desk = b.m.material("desk", 0xFFC8C8D0), top = b.m.material("desktop", 0xFF303038);
    const float x0 = BOARDS_OUT, x1 = BOX_X1, end = BOX_Z1 + 24;
    b.m.face(b.floor, {0, 1, 0}, {x0, 1, -end}, {x0, 1, end}, {x1, 1, end}, {x1, 1, -end});
    b.wall(true, {x1, 0, -end}, {x1 + 6, 0, end});
    b.m.bar(b.frame, {x1 + 3, GLASS_HIGH, -end}, {x1 + 3, GLASS_HIGH, end}, 8);
    for (float s : {-1.0f, 1.0f}) {
        b.bench(x1 - 2, x1 - 74, s * (BOX_Z0 + 8), s * (BOX_Z1 - 8));
        for (const auto& [za, zb] : {std::pair{MIDBOX_Z, BOX_Z0}, std::pair{BOX_Z1, BOX_Z1 + 24}})
            b.partition(x1, x0, std::min(s * za, s * zb), std::max(s * za, s * zb));
    }
    // The officials' desk between the boxes.
    b.m.cube(desk, {x1 - 80, 0, -MIDBOX_Z + 20}, {x1, 100, MIDBOX_Z - 20});
    b.m.cube(top, {x1 - 84, 100, -MIDBOX_Z + 16}, {x1, 106, MIDBOX_Z - 16});
    return culled(b.m, "box");
}

// ---- Bench figures ----------------------------------------------------------

PliModelDesc bench_figure(int kind) {
    // A player sitting on the bench, facing the ice (+x), his seat at the
    // origin: skates on the floor in front, thighs level, the back upright
    // (leaning forward for kind 1, a goalie's broad pads for kind 2). The
    // boards hide him to the shoulders.
    Mesh m;
    static const uint32_t kJerseys[3] = {0xFF2040B0, 0xFFB02028, 0xFF208040};
    const int jersey = m.material("jersey", kJerseys[kind % 3]), pants = m.material("pants", 0xFF181820),
              skin = m.material("skin", 0xFFD8A880), helmet = m.material("helmet", 0xFFE8E8E8),
              boots = m.material("boots", 0xFF101010);
    const float lean = kind == 1 ? 25.0f : 0.0f, pad = kind == 2 ? 10.0f : 0.0f;
    auto box = [&](int group, Vec3 lo, Vec3 hi) {
        constexpr float k = 1.6f;
        m.box(group, {lo[0] * k, lo[1] * k, lo[2] * k}, {hi[0] * k, hi[1] * k, hi[2] * k});
    };
    for (float side : {-1.0f, 1.0f}) {
        const float z0 = side < 0 ? -26.0f - pad : 4.0f, z1 = side < 0 ? -4.0f : 26.0f + pad;
        box(pants, {0, 0, z0}, {52, 20, z1});                      // thigh
        box(kind == 2 ? jersey : pants, {42, -44, z0}, {60, 0, z1}); // shin
        box(boots, {40, -52, z0}, {72, -44, z1});                   // skate
    }
    box(jersey, {-16 + lean * 0.5f, 12, -30}, {14 + lean, 70, 30}); // torso
    box(jersey, {-10 + lean, 28, -42}, {30 + lean, 66, -30});       // arms
    box(jersey, {-10 + lean, 28, 30}, {30 + lean, 66, 42});
    box(skin, {-8 + lean, 70, -10}, {14 + lean, 94, 10});            // face
    box(helmet, {-12 + lean, 86, -13}, {16 + lean, 102, 13});        // helmet
    return m.done("figure");
}

bool build_dressing(GameTree& tree, std::string* error) {
    static const char* const kBenchFigures[3] = {"medlb.pli", "medls.pli", "medlg.pli"};
    for (int kind = 0; kind < 3; ++kind)
        tree.put_in_row_archive(PLAYERS_VIV, kBenchFigures[kind], write_pli(bench_figure(kind)));
    for (bool intl : {false, true}) {
        Bytes rip = make_rip(glass_sections(intl));
        if (rip.empty()) {
            *error = "glass.rip cannot be written";
            return false;
        }
        tree.put_in_row_archive(ARENAPC_VIV, intl ? "INTL_glass.rip" : "glass.rip", std::move(rip));
    }
    tree.put_in_row_archive(ARENAPC_VIV, "scorebrd.fsh", scoreboard_shapes());
    tree.put_in_row_archive(ARENAPC_VIV, "maincrwd.fsh", crowd_texture());
    tree.put_in_row_archive(ARENAPC_VIV, "krvtrans.fsh", transition_shapes());
    tree.put_in_row_archive(ARENAPC_VIV, "plyrind.fsh", indicator_shapes());
    for (int i = 0; i < 30; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "logo_%02d.bit", i + 1);
        tree.put_in_row_archive(ARENAPC_VIV, name, logo_animation(i));
    }
    for (int i = 0; i < 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "flag_%02d.bit", i + 1);
        tree.put_in_row_archive(ARENAPC_VIV, name, flag_animation(i));
    }
    tree.put_in_row_archive(ARENAPC_VIV, "krevona.bit", logo_animation(30));
    tree.put_in_row_archive(ARENAPC_VIV, "hands.bit", hands_animation());
    tree.put_in_row_archive(ARENAPC_VIV, "vorrund.bit", stripes_animation());
    tree.put_in_row_archive(ARENAPC_VIV, "half.bit", half_pictures());
    for (int i = 0; i < 32; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "peopl_%02d.fsh", i);
        Bytes f = people_shapes(i);
        if (f.empty()) {
            *error = std::string(name) + " cannot be written";
            return false;
        }
        tree.put_in_row_archive(CROWD_VIV, name, std::move(f));
    }
    return true;
}

} // namespace mkdata
