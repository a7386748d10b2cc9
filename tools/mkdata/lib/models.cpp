/*
 * Builds the game's low-poly models in code and packs each into the byte layout of a .pli file.
 * Each model function fills a PliModelDesc through a Builder, which hands out vertex, normal and
 * group indices; write_pli then lays the finished description out in one buffer, and build_models
 * puts the buffers into the GameTree along with the ice texture. Order matters: groups must exist
 * before the part that covers them is closed, and the character code counts on box corners, side
 * normals, skin vertices and blends being added in a fixed order.
 */
#include "tools/mkdata/lib/models.h"

#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace mkdata {

namespace {

constexpr int GAMEDATA = 3;

// Stores the low 16 bits, low byte first. A value outside the 16-bit range wraps without notice,
// so counts and indices in a model have to stay below 32768 to read back as positive signed
// numbers.
void put16(Bytes& b, size_t at, int v) {
    uint16_t u = uint16_t(int16_t(v));
    b[at] = uint8_t(u), b[at + 1] = uint8_t(u >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// Copies the bit pattern rather than converting the number, so 1.0f goes out as 0x3F800000.
void putf(Bytes& b, size_t at, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(b, at, u);
}
// Cuts the name at n bytes and writes no terminator. A shorter name ends in zeros only because the
// buffer was zero-filled beforehand; one of exactly n characters fills its field.
void putname(Bytes& b, size_t at, const std::string& name, size_t n) {
    for (size_t i = 0; i < n && i < name.size(); ++i) b[at + i] = uint8_t(name[i]);
}

Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Builds a model's geometry: boxes and quads into groups by material.
struct Builder {
    // Held by reference, so the model must outlive the builder. Callers also write to the model
    // directly, as rink_model does with its texture coordinates.
    PliModelDesc& m;
    std::map<int, int> groupOf; // material -> group
    // Rest positions of every drawn vertex (for winding), by index.
    std::map<int, Vec3> rest;

    explicit Builder(PliModelDesc& model) : m(model) {}

    int material(const std::string& name, uint32_t colour, uint32_t flags = 0, const std::string& texture = "") {
        m.materials.push_back({name, texture, flags, colour, 0});
        return int(m.materials.size()) - 1;
    }
    // One group per material: a second call with the same material returns the first group and
    // ignores the cull and textured arguments given then.
    int group(int mat, bool cull = true, bool textured = false) {
        auto it = groupOf.find(mat);
        if (it != groupOf.end()) return it->second;
        PliModelDesc::Group g;
        g.material = mat, g.cull = cull, g.textured = textured;
        m.groups.push_back(g);
        return groupOf[mat] = int(m.groups.size()) - 1;
    }
    // Notes the position in rest as well, because quad() looks its corners up there. A position
    // pushed straight into m.positions has no entry, and quad() would take it for the origin.
    int vertex(const Vec3& p) {
        m.positions.push_back(p);
        int i = int(m.positions.size()) - 1;
        rest[i] = p;
        return i;
    }
    // Scales to unit length before storing, so callers may pass any direction with a length above
    // zero; a zero vector would divide by zero. Equal normals are not merged, which keeps the
    // indices predictable for segments.
    int normal(const Vec3& n) {
        float l = std::sqrt(dot(n, n));
        m.normals.push_back({n[0] / l, n[1] / l, n[2] / l});
        return int(m.normals.size()) - 1;
    }
    // A quad facing out along its normal: wound so that it shows to a viewer
    // on that side.
    void quad(int g, std::array<int, 4> v, int n, std::array<int, 4> uv = {0, 0, 0, 0}) {
        const Vec3 &a = rest[v[0]], &b = rest[v[1]], &c = rest[v[2]];
        // The cross product of the first two edges tells which way the corners turn. An ice quad
        // runs along +x and then +z, giving a vector along -y; against the up normal that is
        // negative, so corners 1 and 3 change places and the order reverses while corner 0 stays
        // first. The texture indices swap along with them, or the picture would twist.
        if (dot(cross(sub(b, a), sub(c, b)), m.normals[size_t(n)]) < 0) {
            std::swap(v[1], v[3]);
            std::swap(uv[1], uv[3]);
        }
        m.groups[size_t(g)].prims.push_back({{v[0], v[1], v[2], v[3]}, {uv[0], uv[1], uv[2], uv[3]}, {n, n, n, n}});
    }
    // Returns the first of its 8 corners (bit 0 x, bit 1 y, bit 2 z high).
    int box(int g, const Vec3& lo, const Vec3& hi, bool bottom = true, bool top = true) {
        // The eight corners are added in one run, so corner i has index c0 + i. Corner 5, for
        // instance, is bits 0 and 2: high x, low y, high z. The sleeves in character() pick
        // corners by this numbering.
        int c0 = 0;
        for (int i = 0; i < 8; ++i) {
            int v = vertex({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
            if (i == 0) c0 = v;
        }
        auto c = [&](int i) { return c0 + i; };
        quad(g, {c(0), c(2), c(6), c(4)}, normal({-1, 0, 0}));
        quad(g, {c(1), c(3), c(7), c(5)}, normal({1, 0, 0}));
        // Leaving out the bottom or top drops the quad and its normal, but the eight corners are
        // still added, so corner numbering does not change.
        if (bottom) quad(g, {c(0), c(1), c(5), c(4)}, normal({0, -1, 0}));
        if (top) quad(g, {c(2), c(3), c(7), c(6)}, normal({0, 1, 0}));
        quad(g, {c(0), c(1), c(3), c(2)}, normal({0, 0, -1}));
        quad(g, {c(4), c(5), c(7), c(6)}, normal({0, 0, 1}));
        return c0;
    }
    // Covers the groups added since the previous part ended. A group that was created under an
    // earlier part stays there, even if quads are added to it later.
    void part(const std::string& name) {
        int first = m.parts.empty() ? 0 : m.parts.back().firstGroup + m.parts.back().groupCount;
        m.parts.push_back({name, first, int(m.groups.size()) - first});
    }
};

} // namespace

Bytes write_pli(const PliModelDesc& m) {
    // Lay the tables out one after another.
    std::vector<int16_t> index;
    // Appends a run to the shared 16-bit index table and returns where it starts, counted in
    // entries and not in bytes.
    auto list = [&](const std::vector<int>& values) {
        uint32_t at = uint32_t(index.size());
        for (int v : values) index.push_back(int16_t(v));
        return at;
    };
    struct GroupOut {
        uint32_t flags, shape, verts, uvs, third, colours, normals;
        int per, material, count, first;
    };
    std::vector<GroupOut> groups;
    std::vector<int> shapes;
    int prims = 0;
    for (const auto& g : m.groups) {
        GroupOut o{};
        // The first primitive sets the corner count for its whole group, so the primitives of a
        // group must be of one size. An empty group is given 3.
        int per = g.prims.empty() ? 3 : int(g.prims[0].v.size());
        // Two bits are set for every group; 0x10 follows cull, and 0x80 together with the page
        // number from bit 8 up is added just for textured groups.
        o.flags = 0x20000u | 0x200000u | (g.cull ? 0x10u : 0u) | (g.textured ? 0x80u | uint32_t(g.page) << 8 : 0u);
        o.shape = uint32_t(shapes.size());
        shapes.push_back(per);
        std::vector<int> v, uv, n;
        for (const auto& p : g.prims) {
            v.insert(v.end(), p.v.begin(), p.v.end());
            uv.insert(uv.end(), p.uv.begin(), p.uv.end());
            n.insert(n.end(), p.n.begin(), p.n.end());
        }
        // The order of these calls fixes the layout. For a first group of one quad the vertices
        // start at entry 0, texture coordinates at 4, the single colour entry at 8 and normals at
        // 9, so the next group begins at 13. The third list adds nothing and points at the
        // vertices again.
        o.verts = list(v), o.uvs = list(uv), o.third = o.verts, o.colours = list({0}), o.normals = list(n);
        // first is the number of primitives in the groups before this one, a running total over
        // the model.
        o.per = per, o.material = g.material, o.count = int(g.prims.size()), o.first = prims;
        prims += o.count;
        groups.push_back(o);
    }
    std::vector<std::pair<uint32_t, uint32_t>> morphs; // first index, first delta
    std::vector<Vec3> vertices = m.positions;
    for (const auto& t : m.morphs) {
        // A morph's deltas go into the vertex table behind the positions, and the morph keeps the
        // index of its first delta. There must be as many deltas as vertices, since a single count
        // is written for both.
        morphs.push_back({list(t.vertices), uint32_t(vertices.size())});
        vertices.insert(vertices.end(), t.deltas.begin(), t.deltas.end());
    }
    std::vector<std::array<float, 2>> uvs = m.uvs;
    // Primitives without texture coordinates use index 0, so the table needs at least one entry
    // for them to point at.
    if (uvs.empty()) uvs.push_back({0, 0});

    // The header takes 40 bytes of fields and 17 table offsets of 4 bytes each: 40 + 68 = 108.
    size_t at = 108;
    uint32_t off[17] = {};
    auto place = [&](int t, size_t bytes) {
        // An empty table takes no room and keeps offset 0. The others are rounded up to 4 bytes,
        // so 13 index entries, 26 bytes, take 28 and the next table stays aligned.
        if (!bytes) return;
        off[t] = uint32_t(at);
        at += (bytes + 3) & ~size_t(3);
    };
    place(0, vertices.size() * 12);
    place(1, m.normals.size() * 12);
    place(2, uvs.size() * 8);
    place(3, shapes.size() * 8);
    place(4, m.materials.size() * 28);
    place(5, m.morphs.size() * 20);
    place(6, m.parts.size() * 20);
    place(7, groups.size() * 44);
    place(9, m.segments.size() * 36);
    place(10, index.size() * 2);
    place(11, m.blends.size() * 8);
    place(14, 4);
    place(16, 4);
    // Zero-filled at its final size, so fields that are not written below read as zero and nothing
    // has to be appended.
    Bytes b(at, 0);
    // Counts m.positions and not the vertices table, so the morph deltas behind it are never
    // counted as drawn.
    const int drawn = m.drawn >= 0 ? m.drawn : int(m.positions.size());
    b[4] = m.flags;
    // Without blended vertices the first blended index equals the drawn count, which leaves an
    // empty range.
    put16(b, 8, m.firstBlended >= 0 ? m.firstBlended : drawn);
    put16(b, 10, drawn);
    put16(b, 12, m.skinBase);
    put16(b, 14, int(m.blends.size()));
    put16(b, 20, prims);
    put16(b, 24, int(m.materials.size()));
    put16(b, 26, int(m.morphs.size()));
    put16(b, 28, int(m.parts.size()));
    put16(b, 30, int(groups.size()));
    put16(b, 36, int(m.segments.size()));
    put16(b, 38, m.segmentMatrices);
    for (int t = 0; t < 17; ++t) put32(b, 40 + size_t(4 * t), off[t]);
    // Goes over the extended table, positions followed by morph deltas, so that the morphs' delta
    // indices hold.
    for (size_t i = 0; i < vertices.size(); ++i)
        for (int k = 0; k < 3; ++k) putf(b, off[0] + 12 * i + size_t(4 * k), vertices[i][size_t(k)]);
    for (size_t i = 0; i < m.normals.size(); ++i)
        for (int k = 0; k < 3; ++k) putf(b, off[1] + 12 * i + size_t(4 * k), m.normals[i][size_t(k)]);
    for (size_t i = 0; i < uvs.size(); ++i) putf(b, off[2] + 8 * i, uvs[i][0]), putf(b, off[2] + 8 * i + 4, uvs[i][1]);
    // There is one 8-byte shape record per group, holding the group's corner count in byte 4.
    for (size_t i = 0; i < shapes.size(); ++i) b[off[3] + 8 * i + 4] = uint8_t(shapes[i]);
    for (size_t i = 0; i < m.materials.size(); ++i) {
        const auto& mt = m.materials[i];
        size_t p = off[4] + 28 * i;
        putname(b, p, mt.name, 8);
        putname(b, p + 8, mt.texture, 4);
        put32(b, p + 12, mt.flags);
        put32(b, p + 20, mt.colour);
        put32(b, p + 24, mt.env);
    }
    for (size_t i = 0; i < m.morphs.size(); ++i) {
        size_t p = off[5] + 20 * i;
        putname(b, p, m.morphs[i].name, 8);
        put32(b, p + 8, uint32_t(m.morphs[i].vertices.size()));
        put32(b, p + 12, morphs[i].first);
        put32(b, p + 16, morphs[i].second);
    }
    for (size_t i = 0; i < m.parts.size(); ++i) {
        size_t p = off[6] + 20 * i;
        putname(b, p, m.parts[i].name, 8);
        put16(b, p + 12, m.parts[i].firstGroup);
        put16(b, p + 14, m.parts[i].groupCount);
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        const GroupOut& g = groups[i];
        size_t p = off[7] + 44 * i;
        put32(b, p, g.flags);
        put32(b, p + 4, g.shape);
        put32(b, p + 8, g.verts);
        put32(b, p + 12, g.uvs);
        put32(b, p + 16, g.third);
        put32(b, p + 20, g.colours);
        put32(b, p + 24, g.normals);
        // Corner count and material index get one byte each, so a model can address at most 256
        // materials.
        b[p + 32] = uint8_t(g.per);
        b[p + 33] = uint8_t(g.material);
        put16(b, p + 36, g.count);
        put16(b, p + 40, g.first);
    }
    for (size_t i = 0; i < m.segments.size(); ++i) {
        const auto& s = m.segments[i];
        size_t p = off[9] + 36 * i;
        putname(b, p, s.name, 8);
        put16(b, p + 8, s.firstVertex);
        put16(b, p + 10, s.vertexCount);
        put16(b, p + 12, s.firstNormal);
        put16(b, p + 14, s.normalCount);
        put16(b, p + 16, s.firstSkin);
        put16(b, p + 18, s.skinCount);
        put16(b, p + 20, 0);
        put16(b, p + 22, s.matrix);
        for (int k = 0; k < 3; ++k) putf(b, p + 24 + size_t(4 * k), s.pivot[size_t(k)]);
    }
    for (size_t i = 0; i < index.size(); ++i) put16(b, off[10] + 2 * i, index[i]);
    for (size_t i = 0; i < m.blends.size(); ++i) {
        size_t p = off[11] + 8 * i;
        put16(b, p, m.blends[i].a);
        put16(b, p + 2, m.blends[i].b);
        putf(b, p + 4, m.blends[i].w);
    }
    // Table 14 is a single word with all bits set; table 16 is also one word and keeps its zero.
    put32(b, off[14], 0xFFFFFFFF);
    return b;
}

// ---------------------------------------------------------------------------
// The rink

PliModelDesc rink_model() {
    PliModelDesc m;
    Builder b(m);
    // The ice: a grid of textured quads, 61 x 26 metres in centimetres.
    const float hx = 3050, hz = 1300;
    // 12 by 6 quads need 13 by 7 vertices, 91 in all, spaced about 508 by 433 centimetres.
    const int nx = 12, nz = 6;
    int ice = b.material("ice", 0xFFE8F0FF, 0x200 | 0x8000, "ice");
    int g = b.group(ice, true, true);
    int up = b.normal({0, 1, 0});
    int first = int(m.positions.size());
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i) {
            b.vertex({-hx + 2 * hx * float(i) / nx, 0, -hz + 2 * hz * float(j) / nz});
            // Texture coordinates are added in step with the vertices, so uvat() can use the same
            // row and column formula as at().
            m.uvs.push_back({float(i) / nx, float(j) / nz});
        }
    // Rows are nx + 1 = 13 vertices long: at(1, 1) is first + 14. uvat() leaves out first, as the
    // texture coordinates start at 0.
    auto at = [&](int i, int j) { return first + j * (nx + 1) + i; };
    auto uvat = [&](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i)
            b.quad(g, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, up,
                   {uvat(i, j), uvat(i + 1, j), uvat(i + 1, j + 1), uvat(i, j + 1)});
    // Closes the part while the ice group is the only one, so the groups for the markings fall
    // into the next part.
    b.part("ice");
    // The markings lie just above the ice, drawn with a depth bias too.
    const float lift = 1.0f;
    // Low byte 0xF8: a bias of -8, towards the eye.
    int red = b.material("redline", 0xFFD01010, 0xF8), blue = b.material("blueline", 0xFF1030C0, 0xF8);
    // A flat quad along the rink's axes. The corners may come in either turning order, since
    // quad() winds them to face up.
    auto strip = [&](int mat, float x0, float x1, float z0, float z1) {
        int gg = b.group(mat);
        int a = b.vertex({x0, lift, z0}), c = b.vertex({x1, lift, z0}), d = b.vertex({x1, lift, z1}),
            e = b.vertex({x0, lift, z1});
        b.quad(gg, {a, c, d, e}, up);
    };
    // The red centre line and the blue lines at 900 are 30 wide; the red lines near the ends,
    // centred on 2700, are 10 wide.
    strip(red, -15, 15, -hz, hz);
    strip(blue, -915, -885, -hz, hz);
    strip(blue, 885, 915, -hz, hz);
    strip(red, -2705, -2695, -hz, hz);
    strip(red, 2695, 2705, -hz, hz);
    // Faceoff circles: rings of 16 quads.
    auto ring = [&](int mat, float cx, float cz, float r) {
        int gg = b.group(mat);
        const int n = 16;
        // Points alternate between the outer and inner edge, 8 apart: base + 2i is outer and base
        // + 2i + 1 inner.
        int base = int(m.positions.size());
        for (int i = 0; i < n; ++i) {
            float a = 6.2831853f * float(i) / n;
            b.vertex({cx + r * std::cos(a), lift, cz + r * std::sin(a)});
            b.vertex({cx + (r - 8) * std::cos(a), lift, cz + (r - 8) * std::sin(a)});
        }
        for (int i = 0; i < n; ++i) {
            // Wraps round to close the ring: the last quad, i = 15, joins points 30 and 31 back to
            // 0 and 1.
            int k = (i + 1) % n;
            b.quad(gg, {base + 2 * i, base + 2 * k, base + 2 * k + 1, base + 2 * i + 1}, up);
        }
    };
    ring(blue, 0, 0, 457);
    // About the end faceoff spots, 69 feet from centre and 22 feet to the
    // side (in the arena, 3308 and 1056 units): the match's spots and the
    // ice surface's markings.
    for (float x : {-2100.5f, 2100.5f})
        for (float z : {-670.0f, 670.0f}) ring(red, x, z, 457);
    b.part("marks");
    return m;
}

PliModelDesc boards_model() {
    PliModelDesc m;
    Builder b(m);
    int white = b.group(b.material("boards", 0xFFF4F4F4));
    int kick = b.group(b.material("kick", 0xFFE0C020));
    const float hx = 3050, hz = 1300, t = 15, h = 107;
    // Straight sides and cut corners, each a board with its kick plate.
    auto side = [&](float x0, float z0, float x1, float z1) {
        Vec3 lo{std::min(x0, x1) - t, 0, std::min(z0, z1) - t}, hi{std::max(x0, x1) + t, h, std::max(z0, z1) + t};
        // The white board stands on the kick plate at height 25, so the faces where they meet are
        // left out, as is the underside on the ice.
        b.box(white, {lo[0], 25, lo[2]}, hi, false, true);
        b.box(kick, lo, {hi[0], 25, hi[2]}, false, false);
    };
    // The straight sides stop this far short of the corners; it is also the radius of the corner
    // arcs.
    const float c = 850;
    side(-hx + c, hz, hx - c, hz);
    side(-hx + c, -hz, hx - c, -hz);
    side(hx, -hz + c, hx, hz - c);
    side(-hx, -hz + c, -hx, hz - c);
    for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f}) {
            // A corner in four steps towards its end of the side.
            for (int k = 0; k < 4; ++k) {
                // Walks a quarter circle. In the corner with both signs positive, step 0 goes from
                // (2200, 1300) to about (2525, 1235), and step 3 ends at (3050, 450), where the
                // end board begins.
                float a0 = float(k) / 4, a1 = float(k + 1) / 4;
                float x0 = sx * (hx - c + c * std::sin(a0 * 1.5708f)), z0 = sz * (hz - c + c * std::cos(a0 * 1.5708f));
                float x1 = sx * (hx - c + c * std::sin(a1 * 1.5708f)), z1 = sz * (hz - c + c * std::cos(a1 * 1.5708f));
                side(x0, z0, x1, z1);
            }
        }
    b.part("boards");
    return m;
}

PliModelDesc glass_model() {
    PliModelDesc m;
    Builder b(m);
    // See-through panes above the boards, seen from both sides.
    int g = b.group(b.material("glass", 0x40C0E0FF), false);
    const float hx = 3050, hz = 1300, y0 = 107, y1 = 290;
    auto pane = [&](float x0, float z0, float x1, float z1) {
        // The normal is perpendicular to the pane and its sense follows the order of the end
        // points. The calls below choose the order so that the panes face into the rink: along z =
        // hz, x grows and the normal is -z. The two end points must differ, or the normal has no
        // length.
        Vec3 n = {z1 - z0, 0, x0 - x1};
        int a = b.vertex({x0, y0, z0}), c = b.vertex({x1, y0, z1}), d = b.vertex({x1, y1, z1}), e = b.vertex({x0, y1, z0});
        b.quad(g, {a, c, d, e}, b.normal(n));
    };
    for (int i = 0; i < 8; ++i) {
        // Splits the straight stretch from -2200 to 2200 into eight panes of 550; the first runs
        // from -2200 to -1650. The rounded corners get none.
        float x0 = -hx + 850 + (2 * hx - 1700) * float(i) / 8, x1 = -hx + 850 + (2 * hx - 1700) * float(i + 1) / 8;
        pane(x0, hz, x1, hz);
        pane(x1, -hz, x0, -hz);
    }
    pane(hx, hz - 850, hx, -hz + 850);
    pane(-hx, -hz + 850, -hx, hz - 850);
    b.part("glass");
    return m;
}

PliModelDesc net_model() {
    PliModelDesc m;
    Builder b(m);
    // The frame: posts and crossbar of red pipe, the mouth facing +z.
    int frame = b.group(b.material("frame", 0xFFD01010));
    // The posts stand at x = -88 and 88 and are 6 thick, the crossbar tops out at 122, and the
    // back bar lies on the ice around z = -97. The mesh below uses these centre lines.
    b.box(frame, {-91, 0, -3}, {-85, 122, 3});
    b.box(frame, {85, 0, -3}, {91, 122, 3});
    b.box(frame, {-91, 116, -3}, {91, 122, 3});
    b.box(frame, {-91, 0, -100}, {91, 4, -94});
    b.part("frame");
    // The mesh: pale panels seen from both sides, in a grid whose vertices
    // the panels share along their seams, so that a dent bends it in one
    // piece.
    int mesh = b.group(b.material("mesh", 0x80FFFFFF), false);
    constexpr int kAcross = 8, kUp = 6, kDeep = 4;
    // The sloping back from the ice at the back bar up to the crossbar.
    int back[kUp + 1][kAcross + 1];
    for (int r = 0; r <= kUp; ++r) {
        const float t = float(r) / kUp;
        for (int c = 0; c <= kAcross; ++c)
            back[r][c] = b.vertex({-88 + 176 * float(c) / kAcross, 119 * t, -97 * (1 - t)});
    }
    const int backNormal = b.normal({0, 1, -1});
    for (int r = 0; r < kUp; ++r)
        for (int c = 0; c < kAcross; ++c)
            b.quad(mesh, {back[r][c], back[r][c + 1], back[r + 1][c + 1], back[r + 1][c]}, backNormal);
    // The sides, from the posts back to the back's edges.
    for (int side = 0; side < 2; ++side) {
        const float x = side ? 88.0f : -88.0f;
        const int edge = side ? kAcross : 0;
        int v[kUp + 1][kDeep + 1];
        for (int r = 0; r <= kUp; ++r) {
            // The side narrows from 97 deep at the ice to almost nothing at the crossbar. The half
            // centimetre added to front keeps the top vertices apart: they run from 0.5 towards 0
            // and do not fall on one point.
            const float t = float(r) / kUp, y = 119 * t, front = 0.5f * t, rear = -97 * (1 - t);
            for (int k = 0; k < kDeep; ++k) v[r][k] = b.vertex({x, y, front + (rear - front) * float(k) / kDeep});
            // The last column reuses the back's own edge vertices rather than copies; with copies
            // the seam would open when one side of it moves.
            v[r][kDeep] = back[r][edge];
        }
        const int n = b.normal({x, 0, 0});
        for (int r = 0; r < kUp; ++r)
            for (int k = 0; k < kDeep; ++k) b.quad(mesh, {v[r][k], v[r][k + 1], v[r + 1][k + 1], v[r + 1][k]}, n);
    }
    b.part("mesh");
    return m;
}

// ---------------------------------------------------------------------------
// Characters

const std::vector<ModelBone>& character_bones() {
    // Named after the skeleton's bones (skel0001.4db), each at its origin
    // joint; parents as the model's segments hang together.
    static const std::vector<ModelBone> bones = {
        {"ltorso", -1, {0, 95, 0}},  {"utorso", 0, {0, 105, 0}}, {"head", 1, {0, 152, 0}},
        {"lshldr", 1, {21, 146, 0}}, {"llarm", 3, {22, 118, 0}}, {"rshldr", 1, {-21, 146, 0}},
        {"rlarm", 5, {-22, 118, 0}}, {"luleg", 0, {9, 88, 0}},   {"llleg", 7, {9, 50, 0}},
        {"lfoot", 8, {9, 10, 0}},    {"ruleg", 0, {-9, 88, 0}},  {"rlleg", 10, {-9, 50, 0}},
        {"rfoot", 11, {-9, 10, 0}},  {"stick", 6, {-22, 92, 0}},
    };
    // The list is built once and the reference stays valid. Its order is part of the contract:
    // character() addresses bones by number in its boxes, joints and segments, so a bone put in
    // between would shift them all.
    return bones;
}

namespace {

// Builds a skater or goalie in stages that depend on each other: rigid boxes bone by bone, then
// the blended rings at elbows and knees, then the skin vertices those rings are mixed from, and
// last the sleeves, the parts and the jaw. For the skater that gives 120 rigid, 16 blended and 32
// skin vertices, in this order.
PliModelDesc character(bool goalie, uint32_t jersey, uint32_t pants) {
    PliModelDesc m;
    Builder b(m);
    const auto& bones = character_bones();
    const int count = int(bones.size());
    int gJersey = b.group(b.material("jersey", jersey));
    int gPants = b.group(b.material("pants", pants));
    int gSkin = b.group(b.material("skin", goalie ? 0xFFE8E8E8 : 0xFFE0B090));
    int gGear = b.group(b.material(goalie ? "pads" : "skates", goalie ? 0xFFF0F0F0 : 0xFF202020));
    int gStick = b.group(b.material("stick", 0xFF906030));
    // Per bone: its boxes (in model space, the rest pose) and its group.
    struct Piece {
        int group;
        Vec3 lo, hi;
    };
    const float pad = goalie ? 5.0f : 0.0f;
    std::vector<std::vector<Piece>> pieces(static_cast<size_t>(count));
    pieces[0] = {{gPants, {-16 - pad, 84, -11 - pad}, {16 + pad, 104, 11 + pad}}};
    pieces[1] = {{gJersey, {-19 - pad, 106, -12 - pad}, {19 + pad, 150, 12 + pad}}};
    pieces[2] = {{gSkin, {-9, 153, -10}, {9, 176, 10}}};
    // Pass 0 fills the left bones 3, 4, 7, 8 and 9, pass 1 the right bones 5, 6, 10, 11 and 12.
    // The arm bones lie 2 apart and the leg bones 3 apart, hence the two strides.
    for (int s = 0; s < 2; ++s) {
        float x = s ? -1.0f : 1.0f;
        // Mirrors a range and puts the ends back in order: (17, 27) becomes (-27, -17) on the
        // right. Without the min and max, low and high would trade places and box() would number
        // its corners the wrong way round.
        auto span = [&](float a, float c) { return std::pair<float, float>(std::min(a * x, c * x), std::max(a * x, c * x)); };
        auto [ua, ub] = span(17, 27);
        pieces[size_t(3 + 2 * s)] = {{gJersey, {ua, 121, -5}, {ub, 146, 5}}};
        pieces[size_t(4 + 2 * s)] = {{gJersey, {ua, 94, -5}, {ub, 115, 5}}};
        // Added behind the arm's own box on purpose: the sleeve joins the first box of a segment.
        if (goalie) pieces[size_t(4 + 2 * s)].push_back({gGear, {ua - 4, 86, -10}, {ub + 4, 100, 10}});
        auto [ta, tb] = span(4, 14);
        pieces[size_t(7 + 3 * s)] = {{gPants, {ta, 54, -7}, {tb, 84, 7}}};
        pieces[size_t(8 + 3 * s)] = {{goalie ? gGear : gPants, {ta - pad, 12, -6 - pad}, {tb + pad, 46, 6 + pad}}};
        pieces[size_t(9 + 3 * s)] = {{gGear, {ta, 0, -15}, {tb, 10, 9}}};
    }
    // Two boxes: the shaft, then the blade reaching forward along -z, longer and higher for the
    // goalie.
    pieces[13] = {{gStick, {-24, 6, -2}, {-20, 92, 2}},
                  {gStick, {-24, 0, -2 - (goalie ? 40.0f : 30.0f)}, {-20, goalie ? 12.0f : 6.0f, 2}}};

    // Joints that get stretched skin: (parent bone, child bone); the ring
    // sits between the parent's box end and the child's box start.
    struct Joint {
        int parent, child;
        float y;
        float halfx, halfz;
    };
    // Elbows sit at 118, halfway between the upper arm's bottom at 121 and the forearm's top at
    // 115; knees sit at 50, between 54 and 46.
    std::vector<Joint> joints = {{3, 4, 118, 5, 5}, {5, 6, 118, 5, 5}, {7, 8, 50, 5, 6}, {10, 11, 50, 5, 6}};

    // Rigid vertices, segment by segment.
    std::vector<std::vector<int>> sideNormals(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        PliModelDesc::Segment s;
        s.name = bones[size_t(i)].name;
        s.firstVertex = int(m.positions.size());
        s.firstNormal = int(m.normals.size());
        for (const Piece& p : pieces[size_t(i)]) b.box(p.group, p.lo, p.hi);
        // Four extra normals per segment, in the order -x, +x, -z, +z that normalFor indexes
        // below. They are made before normalCount is taken, so they belong to the segment's own
        // range.
        for (Vec3 n : {Vec3{-1, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 0, -1}, Vec3{0, 0, 1}})
            sideNormals[size_t(i)].push_back(b.normal(n));
        s.vertexCount = int(m.positions.size()) - s.firstVertex;
        s.normalCount = int(m.normals.size()) - s.firstNormal;
        s.matrix = i;
        s.pivot = bones[size_t(i)].origin;
        m.segments.push_back(s);
    }
    // The number of rigid vertices, and so the index of the first blended one. No rigid box may be
    // added after this.
    const int S = int(m.positions.size());
    // Skin vertices, grouped by segment: a ring of 4 at each joint for the
    // parent and for the child.
    std::vector<std::vector<Vec3>> skin(static_cast<size_t>(count));
    std::vector<std::array<int, 2>> ringOf; // (segment, first in its list) per joint and side
    auto ringAt = [&](const Joint& j) {
        // Centred on the child bone's x: 22 with a half width of 5 spans 17 to 27, the arm box's
        // own width. The corners go round in the order the sleeves use for the faces above and
        // below.
        float cx = (bones[size_t(j.child)].origin[0]);
        return std::array<Vec3, 4>{Vec3{cx - j.halfx, j.y, -j.halfz}, Vec3{cx + j.halfx, j.y, -j.halfz},
                                   Vec3{cx + j.halfx, j.y, j.halfz}, Vec3{cx - j.halfx, j.y, j.halfz}};
    };
    // Each joint puts its ring into two lists, the parent's and the child's, and leaves two
    // entries in ringOf: 2 * ji for the parent and 2 * ji + 1 for the child.
    for (const Joint& j : joints)
        for (int side : {j.parent, j.child}) {
            ringOf.push_back({side, int(skin[size_t(side)].size())});
            for (const Vec3& p : ringAt(j)) skin[size_t(side)].push_back(p);
        }
    // Drawn vertices: the rigid ones, then the blended ones (whose rest
    // positions, the rings, stand in the table so that the model also
    // draws unskinned); the skin vertices follow as the instance part.
    const int B = 4 * int(joints.size());
    // These go through vertex() because the sleeve quads need their rest positions for the
    // winding.
    for (const Joint& j : joints)
        for (const Vec3& p : ringAt(j)) b.vertex(p);
    std::vector<int> skinFirst(static_cast<size_t>(count));
    int K = 0;
    for (int i = 0; i < count; ++i) {
        // Skin vertices follow the drawn ones, segment by segment. For the skater they start at
        // 136, so bone 3 has 136 to 139 and bone 4 has 140 to 143; a segment without skin gets a
        // count of 0.
        skinFirst[size_t(i)] = S + B + K;
        m.segments[size_t(i)].firstSkin = S + B + K;
        m.segments[size_t(i)].skinCount = int(skin[size_t(i)].size());
        K += int(skin[size_t(i)].size());
    }
    for (size_t ji = 0; ji < joints.size(); ++ji) {
        const auto& pr = ringOf[2 * ji];
        const auto& cr = ringOf[2 * ji + 1];
        // Four blends per joint, in the same order as the blended vertices, so blend 4 * ji + k
        // goes with vertex S + 4 * ji + k. The skater's first one mixes 136 and 140 half and half.
        for (int k = 0; k < 4; ++k)
            m.blends.push_back({skinFirst[size_t(pr[0])] + pr[1] + k, skinFirst[size_t(cr[0])] + cr[1] + k, 0.5f});
    }
    // Must run in the order in which skinFirst was counted, straight after the blended vertices.
    // No primitive uses these positions, so they need no entry in rest.
    for (int i = 0; i < count; ++i)
        for (const Vec3& p : skin[size_t(i)]) m.positions.push_back(p);
    m.drawn = S + B;
    m.firstBlended = S;
    m.skinBase = B + K;
    m.segmentMatrices = count;
    // Sleeves: parent box bottom ring to the blended ring to child box top ring.
    for (size_t ji = 0; ji < joints.size(); ++ji) {
        const Joint& j = joints[ji];
        int pc = m.segments[size_t(j.parent)].firstVertex, cc = m.segments[size_t(j.child)].firstVertex;
        // Both faces are listed in the same round as ringAt(): (-x, -z), (+x, -z), (+x, +z), (-x,
        // +z). Corner k of one ring then lies above corner k of the next and the sleeve does not
        // twist.
        std::array<int, 4> upper = {pc + 0, pc + 1, pc + 5, pc + 4};    // parent's box bottom face
        std::array<int, 4> lower = {cc + 2, cc + 3, cc + 7, cc + 6};    // child's box top face
        std::array<int, 4> mid;
        for (int k = 0; k < 4; ++k) mid[size_t(k)] = S + 4 * int(ji) + k;
        const int g = j.parent >= 7 ? gPants : gJersey; // knees in the pants, elbows in the sleeves
        // Edge 0 runs along the -z side, so it takes side normal 2, and so on round the ring.
        const int normalFor[4] = {2, 1, 3, 0}; // edge k faces -z, +x, +z, -x
        for (int k = 0; k < 4; ++k) {
            int k1 = (k + 1) % 4;
            int n = sideNormals[size_t(j.parent)][size_t(normalFor[k])];
            // Both halves of the sleeve take the parent's normal, so the shading does not change
            // at the joint.
            b.quad(g, {upper[size_t(k)], upper[size_t(k1)], mid[size_t(k1)], mid[size_t(k)]}, n);
            b.quad(g, {mid[size_t(k)], mid[size_t(k1)], lower[size_t(k1)], lower[size_t(k)]}, n);
        }
    }
    // Groups of one material each, in part order: body, then the stick.
    std::vector<PliModelDesc::Group> ordered;
    // The parts below name groups by number: 0 to 3 are the body and 4 is the stick.
    for (int gi : {gJersey, gPants, gSkin, gGear}) ordered.push_back(m.groups[size_t(gi)]);
    ordered.push_back(m.groups[size_t(gStick)]);
    m.groups = ordered;
    m.parts = {{"body", 0, 4}, {"stick", 4, 1}};
    // A morph target for the face: the jaw dropped.
    PliModelDesc::Morph jaw;
    jaw.name = "jaw";
    int head = m.segments[2].firstVertex;
    // Corners 0, 1, 4 and 5 are the underside of the head box. With the pelvis and torso taking 16
    // vertices, they are vertices 16, 17, 20 and 21, each moved down by 3.
    for (int c : {0, 1, 4, 5}) jaw.vertices.push_back(head + c), jaw.deltas.push_back({0, -3, 0});
    m.morphs.push_back(jaw);
    return m;
}

} // namespace

PliModelDesc skater_model() {
    return character(false, 0xFF1838A8, 0xFF181818);
}
PliModelDesc goalie_model() {
    return character(true, 0xFFB01818, 0xFF181818);
}

// ---------------------------------------------------------------------------
// Debug shapes: unlit, seen from every side, in colours that stand out on ice.

PliModelDesc cross_model() {
    PliModelDesc m;
    Builder b(m);
    const int g = b.group(b.material("cross", 0xFFFFFF00), false);
    // Three bars through the origin, 80 across and 6 thick.
    b.box(g, {-40, -3, -3}, {40, 3, 3});
    b.box(g, {-3, -40, -3}, {3, 40, 3});
    b.box(g, {-3, -3, -40}, {3, 3, 40});
    b.part("cross");
    return m;
}

PliModelDesc arrow_model() {
    PliModelDesc m;
    Builder b(m);
    const int g = b.group(b.material("arrow", 0xFFFF2020), false);
    // A shaft from the origin along +z and a stepped head at its tip, as wide
    // across as it is high, so that it reads from any side.
    b.box(g, {-4, -4, 0}, {4, 4, 70});
    // Each row holds a half width and the z range it covers. The steps go on from the shaft's end
    // at 70 and narrow to the tip at 100.
    const float steps[3][3] = {{20, 70, 80}, {12, 80, 90}, {5, 90, 100}};
    for (const auto& st : steps) {
        // Each step is two plates crossing at right angles, one lying flat and one upright.
        b.box(g, {-st[0], -4, st[1]}, {st[0], 4, st[2]});
        b.box(g, {-4, -st[0], st[1]}, {4, st[0], st[2]});
    }
    b.part("arrow");
    return m;
}

bool build_models(GameTree& tree, std::string* error) {
    (void)error;
    tree.put_in_folder(GAMEDATA, "rink.pli", write_pli(rink_model()));
    tree.put_in_folder(GAMEDATA, "boards.pli", write_pli(boards_model()));
    tree.put_in_folder(GAMEDATA, "glass.pli", write_pli(glass_model()));
    tree.put_in_folder(GAMEDATA, "net.pli", write_pli(net_model()));
    tree.put_in_folder(GAMEDATA, "skater.pli", write_pli(skater_model()));
    tree.put_in_folder(GAMEDATA, "goalie.pli", write_pli(goalie_model()));
    tree.put_in_row_archive(275, "cross.pli", write_pli(cross_model())); // ARENAPC.VIV
    tree.put_in_row_archive(275, "arrow.pli", write_pli(arrow_model()));
    // The shape the ice names: pale ice with faint scratches, 565.
    FshShape ice;
    // Must match the texture name of the ice material in rink_model(), which finds the shape by
    // this name.
    ice.name = "ice";
    ice.type = 'x';
    ice.width = ice.height = 16;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Scratches fall where 7x + 3y is a multiple of 11, such as (0, 0) and (1, 5), which
            // makes thin slanting lines of dots.
            int shade = ((x * 7 + y * 3) % 11 == 0) ? 27 : 30;
            // Green has 6 bits, so the 5-bit shade is doubled. Plain ice is red 30, green 61 and
            // blue 31, which packs to 0xF7BF and is stored as BF, then F7.
            uint16_t p = uint16_t(shade << 11 | (shade * 2 + 1) << 5 | 31);
            ice.pixels.push_back(uint8_t(p)), ice.pixels.push_back(uint8_t(p >> 8));
        }
    FshShape shapes[] = {ice};
    tree.put_in_folder(GAMEDATA, "models.fsh", write_fsh(shapes));
    return true;
}

} // namespace mkdata
