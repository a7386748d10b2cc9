#include "tools/mkdata/lib/world.h"

#include "tools/mkdata/lib/dressing.h"
#include "tools/mkdata/lib/effects.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/icedata.h"
#include "tools/mkdata/lib/pack.h"
#include "tools/mkdata/lib/shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace mkdata {

namespace {

// The goal lines lie 11 feet from the ends: 2700 cm from the centre.
const float GOAL_Z = 2700.0f * ARENA_UNITS_PER_CM;

std::string matrix(float c, float s) {
    // A turn about y by the angle of cosine c and sine s, row by row.
    char b[200];
    std::snprintf(b, sizeof b, "%g 0 %g 0  0 1 0 0  %g 0 %g 0  0 0 0 1", c, -s, s, c);
    return b;
}

// A model of solid boxes of one colour, already in arena units; the material
// carries the given name (the light covers' materials are found by name).
struct Box {
    Vec3 lo, hi;
};
PliModelDesc boxes_model(const char* material, uint32_t colour, const std::vector<Box>& boxes,
                         const char* shape = nullptr) {
    PliModelDesc m;
    if (shape) {
        // Coloured by a shape of the instance's texture: a variant of the arena.
        m.materials.push_back({material, shape, 0x200 | 0x8000, 0xFFFFFFFF, 0});
        m.uvs.push_back({0.5f, 0.5f});
    } else {
        m.materials.push_back({material, "", 0, colour, 0});
    }
    PliModelDesc::Group g;
    g.material = 0, g.cull = false, g.textured = shape != nullptr;
    for (const Box& b : boxes) {
        int c0 = int(m.positions.size());
        for (int i = 0; i < 8; ++i)
            m.positions.push_back({(i & 1) ? b.hi[0] : b.lo[0], (i & 2) ? b.hi[1] : b.lo[1], (i & 4) ? b.hi[2] : b.lo[2]});
        const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
        const Vec3 normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        for (int f = 0; f < 6; ++f) {
            int n = int(m.normals.size());
            m.normals.push_back(normals[f]);
            g.prims.push_back({{c0 + faces[f][0], c0 + faces[f][1], c0 + faces[f][2], c0 + faces[f][3]},
                               {0, 0, 0, 0},
                               {n, n, n, n}});
        }
    }
    m.groups.push_back(g);
    m.parts.push_back({"all", 0, 1});
    return m;
}

// The building around the rink, by object name: tiers of seats on both
// sides and ends, the roof and its rafters, banners, the scoreboard, the
// tunnel and the exits, and a light cover (placed twelve times).
struct BuildingPart {
    std::string object, file;
    PliModelDesc model;
};

std::vector<BuildingPart> building(bool international) {
    const float rx = international ? 2424.0f : 2064.0f;
    std::vector<BuildingPart> parts;
    // The international rink's building stands wider: files of its own.
    const std::string pre = international ? "ai_" : "a_";
    // Three tiers rising away from the boards on every side, flat coloured:
    // they fill much of the picture, and a textured fill costs a third of
    // the frame (the crowd's variant shapes are for the crowd drawn on them).
    // The top tier stands back behind a walkway on the middle tier, where
    // the broadcast's close-up cameras look down over the ice.
    const float top = rx + 2250 + ARENA_WALKWAY;
    std::vector<Box> stands = {{{rx + 250, 0, -4400}, {rx + 1250, 400, 4400}},
                               {{rx + 1250, 0, -4800}, {top, ARENA_MIDDLE_TIER, 4800}},
                               {{top, 0, -5200}, {top + 1000, 1900, 5200}},
                               {{-rx - 1250, 0, -4400}, {-rx - 250, 400, 4400}},
                               {{-top, 0, -4800}, {-rx - 1250, ARENA_MIDDLE_TIER, 4800}},
                               {{-top - 1000, 0, -5200}, {-top, 1900, 5200}},
                               {{-rx, 0, 5100}, {rx, 600, 6100}},
                               {{-rx, 0, -6100}, {rx, 600, -5100}}};
    // The upper bowl above and behind the tiers, in steps where the camera
    // flashes of the upper seats go off: along the sides from 4,600 out, at
    // the ends from 6,900 back, a balcony over the far ends of the lower
    // end seats, which rise to 7,400.
    for (int k = 0; k < 3; ++k) {
        const float x0 = 4600 + 300 * float(k), z0 = 6900 + 450 * float(k);
        const float side = (x0 - 4300) * 0.95f + 2000, end = std::max((z0 - 6900) * 0.95f + 2000, 1800.0f);
        stands.push_back({{x0, 1700, -8250}, {x0 + 300, side, 8250}});
        stands.push_back({{-x0 - 300, 1700, -8250}, {-x0, side, 8250}});
        stands.push_back({{-4600, 1700, z0}, {4600, end, z0 + 450}});
        stands.push_back({{-4600, 1700, -z0 - 450}, {4600, end, -z0}});
    }
    for (const float z0 : {6100.0f, 6700.0f}) {
        const float top = (z0 - 4800) * 0.6f, z1 = z0 == 6100.0f ? 6700.0f : 7400.0f;
        stands.push_back({{-4600, 0, z0}, {4600, top, z1}});
        stands.push_back({{-4600, 0, -z1}, {4600, top, -z0}});
    }
    PliModelDesc seats = boxes_model("seats", 0xFF6A3A8A, stands);
    parts.push_back({"O_Stands", pre + "stands.pli", seats});
    parts.push_back({"O_Rafters", pre + "rafters.pli",
                     boxes_model("rafters", 0xFFA0A0A0,
                                 {{{-4000, 3300, -3150}, {4000, 3400, -3050}},
                                  {{-4000, 3300, -50}, {4000, 3400, 50}},
                                  {{-4000, 3300, 3050}, {4000, 3400, 3150}},
                                  {{-50, 3300, -6200}, {50, 3400, 6200}}})});
    // The players' tunnel in the -x side's corner, its mouth toward the
    // rink: the way in, the hood over it with two plaques, two doors open.
    const float mouth = -rx - 250;
    parts.push_back({"O_Tunnel", pre + "tunnel.pli",
                     boxes_model("tunnel", 0xFF202020, {{{-rx - 1250, 0, -5000}, {mouth, 420, -4700}}})});
    parts.push_back({"O_Tunnel2", pre + "tunnel2.pli",
                     boxes_model("hood", 0xFF585060,
                                 {{{mouth - 60, 420, -5040}, {mouth + 4, 490, -4660}},
                                  {{mouth - 60, 0, -5040}, {mouth + 4, 420, -5000}},
                                  {{mouth - 60, 0, -4700}, {mouth + 4, 420, -4660}}})});
    parts.push_back({"O_Plaque1", pre + "plaque1.pli",
                     boxes_model("plaque", 0xFFD8B040, {{{mouth + 4, 430, -5030}, {mouth + 8, 480, -4860}}})});
    parts.push_back({"O_Plaque2", pre + "plaque2.pli",
                     boxes_model("plaque", 0xFF3060C0, {{{mouth + 4, 430, -4840}, {mouth + 8, 480, -4670}}})});
    parts.push_back({"O_TunnelDoor1", pre + "tundoor1.pli",
                     boxes_model("door", 0xFFB0B0B8, {{{mouth + 4, 0, -5040}, {mouth + 150, 380, -5034}}})});
    parts.push_back({"O_TunnelDoor2", pre + "tundoor2.pli",
                     boxes_model("door", 0xFFB0B0B8, {{{mouth + 4, 0, -4666}, {mouth + 150, 380, -4660}}})});
    // The exits on the +x side, one at each end.
    parts.push_back({"O_Exit", pre + "exit.pli",
                     boxes_model("exit", 0xFF10A010, {{{rx + 1260, 600, 5000}, {rx + 1300, 800, 5300}}})});
    parts.push_back({"O_Exit2", pre + "exit2.pli",
                     boxes_model("exit", 0xFF10A010, {{{rx + 1260, 600, -5300}, {rx + 1300, 800, -5000}}})});
    parts.push_back({"O_Cover", pre + "cover.pli", boxes_model("LOW0", 0xFFFFFFFF, {{{-150, -40, -150}, {150, 0, 150}}})});
    return parts;
}

// The scoreboard's rigging, a spot rack and a speaker cluster a corner, and
// the close views' boards at the boxes and benches: the same in both rinks.
const char* const RIG_CORNERS[4] = {"NE", "NW", "SE", "SW"};

std::vector<BuildingPart> rigging_and_boards() {
    std::vector<BuildingPart> parts;
    for (int c = 0; c < 4; ++c) {
        std::string low = RIG_CORNERS[c];
        for (char& ch : low) ch = char(ch - 'A' + 'a');
        parts.push_back({std::string("O_SpotRack") + RIG_CORNERS[c], "a_rack" + low + ".pli", spot_rack_model(c)});
        parts.push_back({std::string("O_Speaker") + RIG_CORNERS[c], "a_spkr" + low + ".pli", speaker_model(c)});
    }
    parts.push_back({"O_mbrds_hi_box", "a_hibox.pli", boards_hi_box()});
    parts.push_back({"O_mbrds_hi_bench", "a_hibnch.pli", boards_hi_bench()});
    return parts;
}

// The twelve light covers' names and places below the roof.
const char* const COVERS[12] = {"cover_ccoverup_0", "cover_ccoverup_1", "cover_ccoverup_2", "cover_ccoverup_3",
                                "cover_ccoverlx_0", "cover_ccoverlx_1", "cover_ccoverlx_2", "cover_ccoverlx_3",
                                "cover_ccoverlo_0", "cover_ccoverlo_1", "cover_ccoverlo_2", "cover_ccoverlo_3"};

// The arena variants: nine numbers per arena id (0-55) that name the
// numbered files the script loads, as the arena's table gives them.
const char* const VARIANTS[9] = {"SCOREGEO", "SCORETEX", "ROOFGEO", "ROOFTEX", "BANNERGEO",
                                 "BOARDTEX", "CROWDTEX", "ICETEX",  "PUCKTEX"};
enum { SCOREGEO, SCORETEX, ROOFGEO, ROOFTEX, BANNERGEO, BOARDTEX, CROWDTEX, ICETEX, PUCKTEX };

std::array<int, 9> variant_row(int id) {
    if (id <= 29) {
        int board = 0;
        for (int b : {2, 7, 9, 25})
            if (id == b) board = 1;
        for (int b : {11, 12, 13, 17, 18, 19, 24, 26, 27})
            if (id == b) board = 2;
        return {id, id, 0, id, id, board, id, id, id};
    }
    if (id <= 33) return {7, 7, 0, 7, 7, 0, 30, 30, 30};
    if (id <= 53) return {99, 99, id == 39 || id == 50 ? id : 0, id, 98, 0, id, id, 99};
    return {99, 99, 0, 54, 99, 0, 99, id, 99};
}

// Every number a variable takes over the 56 arenas, in order.
std::vector<int> variant_numbers(int variable) {
    std::vector<int> out;
    for (int id = 0; id < 56; ++id) {
        int v = variant_row(id)[size_t(variable)];
        if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string numbered(const std::string& name, int n) {
    char b[8];
    std::snprintf(b, sizeof b, "_%02d", n);
    return name + b;
}

// A strong colour for a variant number: hues around the wheel, 8 bits each.
std::array<int, 3> hue(int n) {
    float h = float((n * 47) % 360) / 60.0f;
    float x = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
    std::array<float, 3> c = h < 1 ? std::array<float, 3>{1, x, 0}
                             : h < 2 ? std::array<float, 3>{x, 1, 0}
                             : h < 3 ? std::array<float, 3>{0, 1, x}
                             : h < 4 ? std::array<float, 3>{0, x, 1}
                             : h < 5 ? std::array<float, 3>{x, 0, 1}
                                     : std::array<float, 3>{1, 0, x};
    return {int(40 + 200 * c[0]), int(40 + 200 * c[1]), int(40 + 200 * c[2])};
}

uint32_t argb(std::array<int, 3> c) {
    return 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
}

uint16_t rgb565(int r, int g, int b) {
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

void put565(FshShape& s, uint16_t p) {
    s.pixels.push_back(uint8_t(p)), s.pixels.push_back(uint8_t(p >> 8));
}

FshShape solid(const char* name, uint16_t colour) {
    FshShape s;
    s.name = name, s.type = 'x', s.width = s.height = 8;
    for (int i = 0; i < 64; ++i) put565(s, colour);
    return s;
}

// The ice of a variant: pale ice with faint scratches, tinted a little per
// number, and beside it the centre logo: a ring of the number's colour on a
// white disc.
Bytes ice_texture(int n) {
    FshShape ice;
    ice.name = "ice", ice.type = 'x', ice.width = 64, ice.height = 32;
    // The ice's faint blue is in the shape: the ice surface colours the
    // layer white in full house light.
    const int r = (30 - n % 4) * 232 / 255, g = (61 - 2 * (n / 4 % 4)) * 240 / 255;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            int d = ((x * 7 + y * 3) % 23 == 0) ? 3 : 0;
            put565(ice, uint16_t((r - d) << 11 | (g - 2 * d) << 5 | 31));
        }
    FshShape logo;
    logo.name = "logo", logo.type = '~', logo.width = logo.height = 32, logo.x = 64;
    // The ring in the number's hue at full strength: the logo layer lies
    // translucent over the ice's pale base. Outside the disc the square is
    // clear (alpha 0), so that the ice shows round the logo.
    std::array<int, 3> c = hue(n);
    for (int& k : c) k = std::clamp((k - 40) * 255 / 200, 0, 255);
    const std::array<int, 3> c2 = hue(n + 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            float d = std::hypot(float(x) - 15.5f, float(y) - 15.5f);
            auto opaque = [](int r, int g, int b) { return uint16_t(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); };
            put565(logo, d > 15 ? 0 : d > 11 ? opaque(c[0], c[1], c[2]) : d > 6 ? 0xFFFF : opaque(c2[0], c2[1], c2[2]));
        }
    // The markings' colours.
    FshShape red = solid("redl", rgb565(0xD0, 0x10, 0x10)), blue = solid("blul", rgb565(0x10, 0x30, 0xC0)),
             crease = solid("crse", rgb565(0x90, 0xB8, 0xF0));
    red.x = 96, blue.x = 104, crease.x = 112;
    FshShape shapes[] = {ice, logo, red, blue, crease};
    return write_fsh(shapes);
}

// The kick plate's colour per board variant: yellow, blue, red.
Bytes boards_texture(int n) {
    static const uint16_t kick[3] = {rgb565(0xE0, 0xC0, 0x20), rgb565(0x20, 0x50, 0xD0), rgb565(0xC0, 0x20, 0x30)};
    // The white boards as the ice mirrors them: dimmer, with the ice's blue.
    FshShape mirrored = solid("brdr", rgb565(0x96, 0xA5, 0xCD));
    mirrored.x = 8;
    FshShape shapes[] = {solid("kick", kick[n % 3]), mirrored};
    return write_fsh(shapes);
}

// A solid shape of the number's colour, darkened by scale / 8; offset turns
// the wheel so that one arena's parts differ in colour.
Bytes tinted_texture(const char* shape, int n, int scale, int offset) {
    std::array<int, 3> c = hue(n + offset);
    FshShape shapes[] = {solid(shape, rgb565(c[0] * scale / 8, c[1] * scale / 8, c[2] * scale / 8))};
    return write_fsh(shapes);
}

// The puck's colour with the effects' sprites beside it (smoke and spray
// are drawn from the puck's texture).
Bytes puck_texture(int n) {
    std::array<int, 3> c = hue(n);
    FshShape shapes[] = {solid("puck", rgb565(c[0] / 8, c[1] / 8, c[2] / 8)), effect_puff(), effect_spray()};
    return write_fsh(shapes);
}

// The geometry variants: the roof's dome, the banners (the scoreboard's is the dressing's).
PliModelDesc roof_model(int n) {
    if (n == 0) return boxes_model("roof", 0, {{{-7000, 3900, -9000}, {7000, 4000, 9000}}}, "roof");
    // A raised centre over the ice.
    return boxes_model("roof", 0,
                       {{{-7000, 3900, -9000}, {7000, 4000, -3500}},
                        {{-7000, 3900, 3500}, {7000, 4000, 9000}},
                        {{-7000, 4300, -3500}, {7000, 4400, 3500}}},
                       "roof");
}

PliModelDesc banners_model(int n, float rx) {
    // One to five banners of the number's colour along the far stands, in
    // front of the upper bowl.
    PliModelDesc m = boxes_model("banners", argb(hue(n)), {});
    PliModelDesc::Group& g = m.groups[0];
    const int count = 1 + n % 5;
    for (int i = 0; i < count; ++i) {
        float z = -2200.0f + 1100.0f * float(i);
        PliModelDesc one = boxes_model("banners", 0, {{{rx + 2300, 2400, z}, {rx + 2340, 3300, z + 600}}});
        int base = int(m.positions.size()), nbase = int(m.normals.size());
        m.positions.insert(m.positions.end(), one.positions.begin(), one.positions.end());
        m.normals.insert(m.normals.end(), one.normals.begin(), one.normals.end());
        for (auto p : one.groups[0].prims) {
            for (int& v : p.v) v += base;
            for (int& k : p.n) k += nbase;
            g.prims.push_back(p);
        }
    }
    return m;
}

// The net at the positive end, as the arena draws it: the mouth towards -z
// (the centre of the rink), the netting its stretchable part; each instance
// keeps its own vertices, so that a dent bends one net only.
PliModelDesc north_net_model() {
    PliModelDesc m = arena_units(net_model(), false);
    m.flags |= 0x01;
    for (Vec3& p : m.positions) p = {-p[0], p[1], -p[2]};
    for (Vec3& n : m.normals) n = {-n[0], n[1], -n[2]};
    for (auto& part : m.parts)
        if (part.name == "mesh") part.name = "STRETCH";
    return m;
}

// Its reflection in the ice: heights negated, seen from both sides.
PliModelDesc net_reflection_model() {
    PliModelDesc m = north_net_model();
    for (Vec3& p : m.positions) p[1] = -p[1];
    for (Vec3& n : m.normals) n[1] = -n[1];
    for (auto& g : m.groups) g.cull = false;
    return m;
}

// The arena's copies of the rink and boards: the centre logo on the ice and
// the kick plate take their shapes from the arena's variant textures.
PliModelDesc arena_rink() {
    PliModelDesc m = arena_units(rink_model(), true);
    m.materials.push_back({"logo", "logo", 0x200 | 0x8000 | 0xF8, 0xFFFFFFFF, 0});
    PliModelDesc::Group g;
    g.material = int(m.materials.size()) - 1, g.cull = true, g.textured = true;
    const float r = 300.0f * ARENA_UNITS_PER_CM, lift = 1.5f;
    int v = int(m.positions.size()), t = int(m.uvs.size()), n = int(m.normals.size());
    m.positions.push_back({-r, lift, -r}), m.positions.push_back({r, lift, -r});
    m.positions.push_back({r, lift, r}), m.positions.push_back({-r, lift, r});
    m.uvs.push_back({0, 0}), m.uvs.push_back({1, 0}), m.uvs.push_back({1, 1}), m.uvs.push_back({0, 1});
    m.normals.push_back({0, 1, 0});
    // Wound to face up, as the ice's quads.
    g.prims.push_back({{v, v + 3, v + 2, v + 1}, {t, t + 3, t + 2, t + 1}, {n, n, n, n}});
    m.groups.push_back(g);
    // The goal creases: pale blue half discs in front of each goal line.
    m.materials.push_back({"crease", "", 0xF8, 0xFF90B8F0, 0});
    PliModelDesc::Group c;
    c.material = int(m.materials.size()) - 1, c.cull = true;
    const float radius = 183.0f * ARENA_UNITS_PER_CM;
    const int steps = 8;
    for (float end : {-1.0f, 1.0f}) {
        int base = int(m.positions.size());
        for (int i = 0; i <= steps; ++i) {
            float a = 3.14159265f * float(i) / steps;
            float x = std::cos(a), z = -end * std::sin(a);
            m.positions.push_back({2 * x, lift, end * GOAL_Z + 2 * z});
            m.positions.push_back({radius * x, lift, end * GOAL_Z + radius * z});
        }
        for (int i = 0; i < steps; ++i) {
            std::array<int, 4> q = {base + 2 * i, base + 2 * i + 1, base + 2 * i + 3, base + 2 * i + 2};
            // Wound to face up, as the ice's quads.
            const Vec3 &p0 = m.positions[size_t(q[0])], &p1 = m.positions[size_t(q[1])], &p2 = m.positions[size_t(q[2])];
            float up = (p1[2] - p0[2]) * (p2[0] - p1[0]) - (p1[0] - p0[0]) * (p2[2] - p1[2]);
            if (up < 0) std::swap(q[1], q[3]);
            c.prims.push_back({{q[0], q[1], q[2], q[3]}, {t, t, t, t}, {n, n, n, n}});
        }
    }
    m.groups.push_back(c);
    m.parts.back().groupCount += 2;
    // The ice surface colours every material of its logo layer with the
    // house light: the markings take their colours from shapes, as the ice
    // and the logo do, so that the light tints them instead of painting them.
    const int centre = int(m.uvs.size());
    m.uvs.push_back({0.5f, 0.5f});
    for (auto& g : m.groups) {
        PliModelDesc::Material& mt = m.materials[size_t(g.material)];
        const char* shape = mt.name == "redline" ? "redl" : mt.name == "blueline" ? "blul" : mt.name == "crease" ? "crse" : nullptr;
        if (!shape || g.textured) continue;
        mt.texture = shape, mt.flags |= 0x200 | 0x8000, mt.colour = 0xFFFFFFFF;
        g.textured = true;
        for (auto& p : g.prims) p.uv.assign(p.v.size(), centre);
    }
    return m;
}

// The boards' reflection takes its white from the shape "brdr": the ice
// surface colours every material of it grey by the house light.
PliModelDesc boards_reflection(PliModelDesc m) {
    const int centre = int(m.uvs.size());
    m.uvs.push_back({0.5f, 0.5f});
    for (auto& g : m.groups) {
        PliModelDesc::Material& mt = m.materials[size_t(g.material)];
        if (mt.name != "boards") continue;
        mt.texture = "brdr", mt.flags |= 0x200 | 0x8000, mt.colour = 0xFFFFFFFF;
        g.textured = true;
        for (auto& p : g.prims) p.uv.assign(p.v.size(), centre);
    }
    return m;
}

PliModelDesc arena_boards() {
    PliModelDesc m = arena_units(boards_model(), true);
    for (auto& mt : m.materials)
        if (mt.name == "kick") mt.texture = "kick", mt.flags |= 0x200 | 0x8000, mt.colour = 0xFFFFFFFF;
    for (auto& g : m.groups)
        if (m.materials[size_t(g.material)].name == "kick") g.textured = true;
    if (m.uvs.empty()) m.uvs.push_back({0.5f, 0.5f});
    return m;
}

} // namespace

PliModelDesc arena_units(PliModelDesc m, bool turn) {
    const float k = ARENA_UNITS_PER_CM;
    // A quarter turn about y: (x, y, z) to (-z, y, x), which keeps the
    // winding (a rotation, not a mirror).
    auto map = [&](Vec3 v, float scale) {
        return turn ? Vec3{-v[2] * scale, v[1] * scale, v[0] * scale} : Vec3{v[0] * scale, v[1] * scale, v[2] * scale};
    };
    for (Vec3& p : m.positions) p = map(p, k);
    for (Vec3& n : m.normals) n = map(n, 1.0f);
    for (auto& s : m.segments) s.pivot = map(s.pivot, k);
    return m;
}

PliModelDesc puck_model(int level) {
    // A black disc 3 inches across and 1 thick, in world units (4 to the
    // inch), lying on the ice: 6, 10 or 16 sides by level.
    PliModelDesc m;
    const int sides = level == 0 ? 6 : level == 1 ? 10 : 16;
    const float r = 6.0f, h = 4.0f;
    m.materials.push_back({"puck", "", 0, 0xFF141414, 0});
    PliModelDesc::Group g;
    g.material = 0;
    g.cull = false; // a few pixels across: both sides drawn
    for (int i = 0; i < sides; ++i) {
        const float a = 6.2831853f * float(i) / float(sides);
        m.positions.push_back({r * std::cos(a), 0, r * std::sin(a)});
        m.positions.push_back({r * std::cos(a), h, r * std::sin(a)});
        m.normals.push_back({std::cos(a), 0, std::sin(a)});
    }
    m.normals.push_back({0, 1, 0});
    m.normals.push_back({0, -1, 0});
    const int up = sides, down = sides + 1;
    for (int i = 0; i < sides; ++i) {
        const int j = (i + 1) % sides;
        // The side, facing out; then a top and a bottom wedge as triangles.
        g.prims.push_back({{2 * i, 2 * i + 1, 2 * j + 1}, {0, 0, 0}, {i, i, j}});
        g.prims.push_back({{2 * i, 2 * j + 1, 2 * j}, {0, 0, 0}, {i, j, j}});
    }
    for (int i = 1; i + 1 < sides; ++i) {
        g.prims.push_back({{1, 2 * (i + 1) + 1, 2 * i + 1}, {0, 0, 0}, {up, up, up}});
        g.prims.push_back({{0, 2 * i, 2 * (i + 1)}, {0, 0, 0}, {down, down, down}});
    }
    m.uvs.push_back({0, 0});
    m.groups.push_back(g);
    m.parts.push_back({"puck", 0, 1});
    return m;
}

std::string arena_world_script(bool international) {
    std::string s;
    s += "VERSION 4.0\n";
    s += international ? "scriptname INTL_arena\n" : "scriptname arena\n";
    s += "# The arena's static scene. Units: 48 to the foot; the rink's length runs along z.\n";
    s += "# The arena defines the rink's size and its variant numbers before the script is\n";
    s += "# read; the values here are the defaults.\n";
    s += "variablecount 11\n";
    s += international ? "variable RINK_X 2424.0\n" : "variable RINK_X 2064.0\n";
    s += "variable RINK_Z 4800.0\n";
    for (const char* v : VARIANTS) s += std::string("variable ") + v + " 0\n";
    s += "\n";
    // The region found first for a point is the newest: the stands come
    // first, the ice after them.
    s += "regioncount 2\n";
    s += "region R_Stands bounds -8000 8000 -9000 9000\n";
    s += "region R_Ice bounds -<RINK_X> <RINK_X> -<RINK_Z> <RINK_Z>\n\n";
    const std::string pre = international ? "ai_" : "a_";
    std::vector<BuildingPart> parts = building(international);
    struct Obj {
        std::string name, file, variable;
    };
    std::vector<Obj> objects = {{"O_Rink", "a_rink.pli", "none"},
                                {"O_Boards", "a_boards.pli", "none"},
                                {"O_Glass", "a_glass.pli", "none"},
                                {"O_NorthNet", "a_net.pli", "none"},
                                {"O_NetReflection", "a_netref.pli", "none"},
                                {"O_BoardsReflection", "a_brdsref.pli", "none"},
                                {"O_Roof", "a_roof", "ROOFGEO"},
                                {"O_Scoreboard", "a_score", "SCOREGEO"},
                                {"O_Banners", pre + "banners", "BANNERGEO"}};
    for (const BuildingPart& p : parts) objects.push_back({p.object, p.file, "none"});
    for (const BuildingPart& p : rigging_and_boards()) objects.push_back({p.object, p.file, "none"});
    const Dressing dressing = arena_dressing(international);
    for (const DressedObject& o : dressing.objects) objects.push_back({o.name, o.file, "none"});
    // The puck at three levels of detail (the render manager draws it).
    for (int d = 0; d < 3; ++d)
        objects.push_back({"O_PuckLOD" + std::to_string(d), "a_puck" + std::to_string(d) + ".pli", "none"});
    s += "objectcount " + std::to_string(objects.size()) + "\n";
    for (const Obj& o : objects)
        s += "object " + o.name + "\n  filename " + o.file + "\n  boundingbox 0 0 0 0 0 0\n  appendvar " + o.variable +
             "\n";
    // The variant textures: each names the shapes its instances' materials take.
    const char* textures[][3] = {{"T_Ice", "ice", "ICETEX"},       {"T_Boards", "boards", "BOARDTEX"},
                                 {"T_Crowd", "crowd", "CROWDTEX"}, {"T_Roof", "roof", "ROOFTEX"},
                                 {"T_Score", "score", "SCORETEX"}, {"T_Puck", "puck", "PUCKTEX"},
                                 {"T_Icex", "icex", "none"},       {"T_MainCrowd", "maincrwd", "none"},
                                 {"T_Scoreboard", "scorebrd", "none"}};
    s += "\ntexturecount " + std::to_string(std::size(textures)) + "\n";
    // The scoreboard keeps its shapes: its digits are drawn into its face.
    for (auto& t : textures)
        s += std::string("texture ") + t[0] + "\n  filename " + t[1] + "\n  keeptextures " +
             (std::string(t[0]) == "T_Scoreboard" ? "yes" : "no") + "\n  backcolour 0\n  appendvar " + t[2] + "\n";
    s += "\n";
    struct Inst {
        std::string name, object;
        const char* texture;
        const char* cull;
        float x, y, z;
        bool turned;
    };
    // The ice with its markings and logo is the ice surface's logo layer.
    std::vector<Inst> instances = {{"I_IceLogoLayer", "O_Rink", "T_Ice", "yes", 0, 0, 0, false},
                                   {"I_mbrds_boards_front", "O_Boards", "T_Boards", "yes", 0, 0, 0, false},
                                   {"I_mbrds_ref", "O_BoardsReflection", "T_Boards", "no", 0, 0, 0, false},
                                   {"I_Glass", "O_Glass", "none", "no", 0, 0, 0, false},
                                   {"I_NorthNet", "O_NorthNet", "none", "yes", 0, 0, GOAL_Z, false},
                                   {"I_NorthNetReflection", "O_NetReflection", "none", "yes", 0, 0, GOAL_Z, false},
                                   {"I_SouthNet", "O_NorthNet", "none", "yes", 0, 0, -GOAL_Z, true},
                                   {"I_SouthNetReflection", "O_NetReflection", "none", "yes", 0, 0, -GOAL_Z, true},
                                   {"I_Stands", "O_Stands", "T_Crowd", "no", 0, 0, 0, false},
                                   {"I_ROOF_roof", "O_Roof", "T_Roof", "no", 0, 0, 0, false},
                                   {"I_ROOF_rafters", "O_Rafters", "none", "no", 0, 0, 0, false},
                                   {"I_Banners", "O_Banners", "none", "no", 0, 0, 0, false},
                                   {"I_Scoreboard", "O_Scoreboard", "T_Scoreboard", "no", 0, 0, 0, false},
                                   {"I_HIGH_TUN_tunnel", "O_Tunnel", "none", "no", 0, 0, 0, false},
                                   {"I_HIGH_TUN_tunnel_2", "O_Tunnel2", "none", "no", 0, 0, 0, false},
                                   {"I_HIGH_TUN_plaque1", "O_Plaque1", "none", "no", 0, 0, 0, false},
                                   {"I_HIGH_TUN_plaque2", "O_Plaque2", "none", "no", 0, 0, 0, false},
                                   {"I_HIGH_TUN_tunneldoor1", "O_TunnelDoor1", "none", "no", 0, 0, 0, false},
                                   {"I_HIGH_TUN_tunneldoor2", "O_TunnelDoor2", "none", "no", 0, 0, 0, false},
                                   {"I_EXITS_exit1", "O_Exit", "none", "no", 0, 0, 0, false},
                                   {"I_EXITS_exit1_2", "O_Exit2", "none", "no", 0, 0, 0, false},
                                   {"I_mbrds_hi_box", "O_mbrds_hi_box", "T_Boards", "no", 0, 0, 0, false},
                                   {"I_mbrds_hi_bench", "O_mbrds_hi_bench", "T_Boards", "no", 0, 0, 0, false}};
    std::vector<std::string> rigNames;
    for (const char* kind : {"SpotRack", "Speaker"})
        for (const char* c : RIG_CORNERS) rigNames.push_back(std::string(kind) + c);
    for (const std::string& n : rigNames)
        instances.push_back({"I_" + n, "O_" + n, "none", "no", 0, 0, 0, false});
    for (int i = 0; i < 12; ++i) {
        // Upper, middle and lower rings of four, over the corners of the ice.
        float x = (i & 1) ? 1500.0f : -1500.0f, z = (i & 2) ? 3000.0f : -3000.0f;
        instances.push_back(
            {std::string("I_") + COVERS[i], "O_Cover", "none", "no", x, 3250.0f - float(i / 4) * 300, z, false});
    }
    for (const DressedInstance& i : dressing.instances)
        instances.push_back({i.name, i.object.c_str(), i.texture.c_str(), "no", i.x, i.y, i.z, false});
    for (int d = 0; d < 3; ++d) {
        static const char* const names[3][2] = {{"I_PuckLOD0", "O_PuckLOD0"}, {"I_PuckLOD1", "O_PuckLOD1"}, {"I_PuckLOD2", "O_PuckLOD2"}};
        instances.push_back({names[d][0], names[d][1], "T_Puck", "no", 0, 0, 0, false});
    }
    s += "instancecount " + std::to_string(instances.size()) + "\n";
    for (const Inst& i : instances) {
        char pos[96];
        std::snprintf(pos, sizeof pos, "%g %g %g", i.x, i.y, i.z);
        s += std::string("instance ") + i.name + "\n  parentobject " + i.object + "\n  parenttexture " + i.texture +
             "\n  reflectx no\n  reflectz no\n  cull " + i.cull + "\n  position " + pos + "\n  orientation " +
             (i.turned ? matrix(-1, 0) : matrix(1, 0)) + "\n";
    }
    // Drawn newest first: the ice, its markings, what moves on the ice,
    // the boards, the nets, what stands above the ice, the glass last. The
    // nets' outside draws (the camera behind a goal line) come before the
    // boards, their inside draws after the ice's region.
    std::vector<std::array<std::string, 4>> draws;
    for (int i = 11; i >= 0; --i)
        draws.push_back({std::string("D_") + COVERS[i], std::string("I_") + COVERS[i], "model", "none"});
    // The back of the boards after the figures: the goal lamps glow over them.
    draws.push_back({"D_Glass", "I_Glass", "model", "none"});
    draws.push_back({"D_mbrds_boards_back", "I_mbrds_boards_back", "model", "none"});
    const char* fixed[][4] = {
        {"DR_AboveIce", "R_Stands", "region", "none"},
        {"D_NorthNetInside", "I_NorthNet", "model", "none"},
        {"D_SouthNetInside", "I_SouthNet", "model", "none"},
        {"D_mbrds_boards_front", "I_mbrds_boards_front", "model", "none"},
        {"D_NorthNetOutside", "I_NorthNet", "model", "none"},
        {"D_SouthNetOutside", "I_SouthNet", "model", "none"},
        {"DR_Ice", "R_Ice", "region", "none"},
        {"D_Exits", "I_EXITS_exit1", "model", "none"},
        {"D_Exits_2", "I_EXITS_exit1_2", "model", "none"},
        {"D_HIGH_TUN_tunneldoor2", "I_HIGH_TUN_tunneldoor2", "model", "none"},
        {"D_HIGH_TUN_tunneldoor1", "I_HIGH_TUN_tunneldoor1", "model", "none"},
        {"D_HIGH_TUN_plaque1", "I_HIGH_TUN_plaque1", "model", "none"},
        {"D_HIGH_TUN_plaque2", "I_HIGH_TUN_plaque2", "model", "none"},
        {"D_HIGH_TUN_tunnel_2", "I_HIGH_TUN_tunnel_2", "model", "none"},
        {"D_HIGH_TUN_tunnel", "I_HIGH_TUN_tunnel", "model", "none"},
        {"D_Scoreboard", "I_Scoreboard", "model", "none"},
        {"D_Banners", "I_Banners", "model", "none"},
        {"D_Rafters", "I_ROOF_rafters", "model", "none"},
        {"D_Roof", "I_ROOF_roof", "model", "none"},
        {"D_Stands", "I_Stands", "model", "none"},
        // The ice first of all: it is drawn without depth over its base
        // layer, and what lies below it (the reflections) shows through.
        {"D_IceLogoLayer", "I_IceLogoLayer", "model", "none"},
    };
    for (auto& d : fixed) {
        // The doors with the boards; the people on the stands, before them.
        if (std::string(d[0]) == "D_Stands")
            for (const auto& [draw, inst] : dressing.draws)
                if (draw.find("door") == std::string::npos && draw != "D_mbrds_boards_back")
                    draws.push_back({draw, inst, "model", "none"});
        draws.push_back({d[0], d[1], d[2], d[3]});
        // The rigging hangs above the scoreboard and beyond it: drawn before it.
        if (std::string(d[0]) == "D_Scoreboard")
            for (const std::string& n : rigNames) draws.push_back({"D_" + n, "I_" + n, "model", "none"});
        if (std::string(d[0]) == "D_mbrds_boards_front") {
            for (const auto& [draw, inst] : dressing.draws)
                if (draw.find("door") != std::string::npos) draws.push_back({draw, inst, "model", "none"});
            // The close views' boards with the doors they frame.
            draws.push_back({"D_mbrds_hi_box", "I_mbrds_hi_box", "model", "none"});
            draws.push_back({"D_mbrds_hi_bench", "I_mbrds_hi_bench", "model", "none"});
        }
    }
    s += "\ndrawcount " + std::to_string(draws.size()) + "\n";
    for (auto& d : draws)
        s += std::string("draw ") + d[0] + "\n  instance " + d[1] + "\n  type " + d[2] + "\n  parm " + d[3] + "\n";
    s += "\nlightgroupcount 2\n";
    s += "lightgroup LG_LowerBowl\n  member I_mbrds_boards_front\n  member I_mbrds_hi_box\n  member I_mbrds_hi_bench\n"
         "  member I_Glass\n  member I_NorthNet\n  member I_SouthNet\n  end\n";
    s += "lightgroup LG_UpperBowl\n  endgroup\n";
    return s;
}

std::vector<ArchiveEntry> arena_models() {
    std::vector<ArchiveEntry> out = {{"a_rink.pli", write_pli(arena_rink())},
                                     {"a_boards.pli", write_pli(arena_boards())},
                                     {"a_glass.pli", write_pli(glass_rails())},
                                     {"a_net.pli", write_pli(north_net_model())},
                                     {"a_netref.pli", write_pli(net_reflection_model())},
                                     {"a_brdsref.pli", write_pli(boards_reflection(ice_reflection(arena_boards())))}};
    for (bool intl : {false, true})
        for (const BuildingPart& p : building(intl)) out.push_back({p.file, write_pli(p.model)});
    for (const BuildingPart& p : rigging_and_boards()) out.push_back({p.file, write_pli(p.model)});
    for (int n : variant_numbers(ROOFGEO)) out.push_back({numbered("a_roof", n), write_pli(roof_model(n))});
    for (int n : variant_numbers(SCOREGEO)) out.push_back({numbered("a_score", n), write_pli(scoreboard_dressed(n))});
    for (bool intl : {false, true})
        for (const DressedObject& o : arena_dressing(intl).objects)
            if (intl || o.file.rfind("ai_", 0) != 0) out.push_back({o.file, write_pli(o.model)});
    for (int n : variant_numbers(BANNERGEO)) {
        out.push_back({numbered("a_banners", n), write_pli(banners_model(n, 2064))});
        out.push_back({numbered("ai_banners", n), write_pli(banners_model(n, 2424))});
    }
    for (int d = 0; d < 3; ++d) out.push_back({"a_puck" + std::to_string(d) + ".pli", write_pli(puck_model(d))});
    return out;
}

Bytes arena_fastload() {
    std::vector<ArchiveEntry> entries = arena_models();
    for (ArchiveEntry& e : entries) e.data = pack_lz(e.data);
    return make_archive(ArchiveForm::BIGF, entries);
}

std::vector<ArchiveEntry> arena_textures() {
    std::vector<ArchiveEntry> out;
    for (int n : variant_numbers(ICETEX)) out.push_back({numbered("ice", n) + ".fsh", ice_texture(n)});
    for (int n : variant_numbers(BOARDTEX)) out.push_back({numbered("boards", n) + ".fsh", boards_texture(n)});
    for (int n : variant_numbers(CROWDTEX)) out.push_back({numbered("crowd", n) + ".fsh", tinted_texture("seat", n, 5, 2)});
    for (int n : variant_numbers(ROOFTEX)) out.push_back({numbered("roof", n) + ".fsh", tinted_texture("roof", n, 2, 0)});
    for (int n : variant_numbers(SCORETEX)) out.push_back({numbered("score", n) + ".fsh", tinted_texture("scrn", n, 3, 5)});
    for (int n : variant_numbers(PUCKTEX)) out.push_back({numbered("puck", n) + ".fsh", puck_texture(n)});
    out.push_back({"icex.fsh", icex_texture()});
    return out;
}

bool build_world(GameTree& tree, std::string* error) {
    Bytes pack = arena_fastload();
    std::vector<ArchiveEntry> textures = arena_textures();
    if (pack.empty() || textures.empty()) {
        if (error) *error = "the arena's models or shapes cannot be written";
        return false;
    }
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    // The arena archive (row 275).
    tree.put_in_row_archive(275, "arena.wms", text(arena_world_script(false)));
    tree.put_in_row_archive(275, "INTL_arena.wms", text(arena_world_script(true)));
    tree.put_in_row_archive(275, "fastload.viv", std::move(pack));
    for (ArchiveEntry& t : textures) {
        if (t.data.empty()) {
            if (error) *error = "the arena's shapes " + t.name + " cannot be written";
            return false;
        }
        tree.put_in_row_archive(275, t.name, std::move(t.data));
    }
    return build_dressing(tree, error);
}

} // namespace mkdata
