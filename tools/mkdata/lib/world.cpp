#include "tools/mkdata/lib/world.h"

#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/pack.h"
#include "tools/mkdata/lib/shapes.h"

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
PliModelDesc boxes_model(const char* material, uint32_t colour, std::initializer_list<Box> boxes) {
    PliModelDesc m;
    m.materials.push_back({material, "", 0, colour, 0});
    PliModelDesc::Group g;
    g.material = 0, g.cull = false;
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
    const char* object;
    std::string file;
    PliModelDesc model;
};

std::vector<BuildingPart> building(bool international) {
    const float rx = international ? 2424.0f : 2064.0f;
    std::vector<BuildingPart> parts;
    // The international rink's building stands wider: files of its own.
    const std::string pre = international ? "ai_" : "a_";
    // Three tiers rising away from the boards on every side.
    PliModelDesc seats = boxes_model("seats", 0xFF6A3A8A,
                                     {{{rx + 250, 0, -4400}, {rx + 1250, 400, 4400}},
                                      {{rx + 1250, 0, -4800}, {rx + 2250, 1100, 4800}},
                                      {{rx + 2250, 0, -5200}, {rx + 3250, 1900, 5200}},
                                      {{-rx - 1250, 0, -4400}, {-rx - 250, 400, 4400}},
                                      {{-rx - 2250, 0, -4800}, {-rx - 1250, 1100, 4800}},
                                      {{-rx - 3250, 0, -5200}, {-rx - 2250, 1900, 5200}},
                                      {{-rx, 0, 5100}, {rx, 600, 6100}},
                                      {{-rx, 0, -6100}, {rx, 600, -5100}}});
    parts.push_back({"O_Stands", pre + "stands.pli", seats});
    parts.push_back({"O_Roof", pre + "roof.pli", boxes_model("roof", 0xFF303848, {{{-7000, 3900, -9000}, {7000, 4000, 9000}}})});
    parts.push_back({"O_Rafters", pre + "rafters.pli",
                     boxes_model("rafters", 0xFFA0A0A0,
                                 {{{-4000, 3300, -3150}, {4000, 3400, -3050}},
                                  {{-4000, 3300, -50}, {4000, 3400, 50}},
                                  {{-4000, 3300, 3050}, {4000, 3400, 3150}},
                                  {{-50, 3300, -6200}, {50, 3400, 6200}}})});
    parts.push_back({"O_Banners", pre + "banners.pli",
                     boxes_model("banners", 0xFFC02020,
                                 {{{rx + 3000, 2400, -2200}, {rx + 3040, 3300, -1600}},
                                  {{rx + 3000, 2400, -400}, {rx + 3040, 3300, 400}},
                                  {{rx + 3000, 2400, 1600}, {rx + 3040, 3300, 2200}}})});
    parts.push_back({"O_Scoreboard", pre + "scoreboard.pli",
                     boxes_model("board", 0xFF181818, {{{-500, 2600, -500}, {500, 3200, 500}}})});
    parts.push_back({"O_Tunnel", pre + "tunnel.pli",
                     boxes_model("tunnel", 0xFF202020, {{{-rx - 1250, 0, -5000}, {-rx - 250, 420, -4700}}})});
    parts.push_back({"O_Exit", pre + "exit.pli",
                     boxes_model("exit", 0xFF10A010, {{{rx + 1260, 600, 5000}, {rx + 1300, 800, 5300}}})});
    parts.push_back({"O_Cover", pre + "cover.pli", boxes_model("LOW0", 0xFFFFFFFF, {{{-150, -40, -150}, {150, 0, 150}}})});
    return parts;
}

// The twelve light covers' names and places below the roof.
const char* const COVERS[12] = {"cover_ccoverup_0", "cover_ccoverup_1", "cover_ccoverup_2", "cover_ccoverup_3",
                                "cover_ccoverlx_0", "cover_ccoverlx_1", "cover_ccoverlx_2", "cover_ccoverlx_3",
                                "cover_ccoverlo_0", "cover_ccoverlo_1", "cover_ccoverlo_2", "cover_ccoverlo_3"};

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
    s += "# The arena defines the rink's size before the script is read; the values here are\n";
    s += "# the defaults.\n";
    s += "variablecount 2\n";
    s += international ? "variable RINK_X 2424.0\n" : "variable RINK_X 2064.0\n";
    s += "variable RINK_Z 4800.0\n\n";
    // The region found first for a point is the newest: the stands come
    // first, the ice after them.
    s += "regioncount 2\n";
    s += "region R_Stands bounds -8000 8000 -9000 9000\n";
    s += "region R_Ice bounds -<RINK_X> <RINK_X> -<RINK_Z> <RINK_Z>\n\n";
    std::vector<BuildingPart> parts = building(international);
    s += "objectcount " + std::to_string(7 + parts.size()) + "\n";
    std::vector<std::pair<std::string, std::string>> objects = {
        {"O_Rink", "a_rink.pli"}, {"O_Boards", "a_boards.pli"}, {"O_Glass", "a_glass.pli"}, {"O_Net", "a_net.pli"}};
    for (const BuildingPart& p : parts) objects.push_back({p.object, p.file});
    // The puck at three levels of detail (the render manager draws it).
    for (int d = 0; d < 3; ++d) objects.push_back({"O_PuckLOD" + std::to_string(d), "a_puck" + std::to_string(d) + ".pli"});
    for (auto& o : objects) {
        s += "object " + o.first + "\n  filename " + o.second + "\n  boundingbox 0 0 0 0 0 0\n  appendvar none\n";
    }
    s += "\ntexturecount 2\n";
    s += "texture T_Arena\n  filename arena\n  keeptextures no\n  backcolour 0\n  appendvar none\n";
    s += "texture T_Puck\n  filename puck\n  keeptextures no\n  backcolour 0\n  appendvar none\n\n";
    struct Inst {
        std::string name;
        const char* object;
        const char* cull;
        float x, y, z;
        bool turned;
    };
    std::vector<Inst> instances = {{"I_Rink", "O_Rink", "yes", 0, 0, 0, false},
                                   {"I_Boards", "O_Boards", "yes", 0, 0, 0, false},
                                   {"I_Glass", "O_Glass", "no", 0, 0, 0, false},
                                   {"I_NetHome", "O_Net", "yes", 0, 0, -GOAL_Z, false},
                                   {"I_NetAway", "O_Net", "yes", 0, 0, GOAL_Z, true},
                                   {"I_Stands", "O_Stands", "no", 0, 0, 0, false},
                                   {"I_ROOF_roof", "O_Roof", "no", 0, 0, 0, false},
                                   {"I_ROOF_rafters", "O_Rafters", "no", 0, 0, 0, false},
                                   {"I_Banners", "O_Banners", "no", 0, 0, 0, false},
                                   {"I_Scoreboard", "O_Scoreboard", "no", 0, 0, 0, false},
                                   {"I_HIGH_TUN_tunnel", "O_Tunnel", "no", 0, 0, 0, false},
                                   {"I_EXITS_exit1", "O_Exit", "no", 0, 0, 0, false}};
    for (int i = 0; i < 12; ++i) {
        // Upper, middle and lower rings of four, over the corners of the ice.
        float x = (i & 1) ? 1500.0f : -1500.0f, z = (i & 2) ? 3000.0f : -3000.0f;
        instances.push_back({std::string("I_") + COVERS[i], "O_Cover", "no", x, 3250.0f - float(i / 4) * 300, z, false});
    }
    for (int d = 0; d < 3; ++d) {
        static const char* const names[3][2] = {{"I_PuckLOD0", "O_PuckLOD0"}, {"I_PuckLOD1", "O_PuckLOD1"}, {"I_PuckLOD2", "O_PuckLOD2"}};
        instances.push_back({names[d][0], names[d][1], "no", 0, 0, 0, false});
    }
    s += "instancecount " + std::to_string(instances.size()) + "\n";
    for (const Inst& i : instances) {
        char pos[96];
        std::snprintf(pos, sizeof pos, "%g %g %g", i.x, i.y, i.z);
        const bool puck = i.name.rfind("I_Puck", 0) == 0;
        s += std::string("instance ") + i.name + "\n  parentobject " + i.object +
             "\n  parenttexture " + (puck ? "T_Puck" : "T_Arena") + "\n  reflectx no\n  reflectz no\n  cull " + i.cull + "\n  position " + pos +
             "\n  orientation " + (i.turned ? matrix(-1, 0) : matrix(1, 0)) + "\n";
    }
    // Drawn newest first: the ice, its markings, what moves on the ice,
    // the boards, the nets, what stands above the ice, the glass last.
    std::vector<std::array<std::string, 4>> draws;
    for (int i = 11; i >= 0; --i) draws.push_back({std::string("D_") + COVERS[i], std::string("I_") + COVERS[i], "model", "none"});
    const char* fixed[][4] = {
        {"D_Glass", "I_Glass", "model", "none"},
        {"DR_AboveIce", "R_Stands", "region", "none"},
        {"D_NetAway", "I_NetAway", "model", "none"},
        {"D_NetHome", "I_NetHome", "model", "none"},
        {"D_mbrds_boards_front", "I_Boards", "model", "none"},
        {"DR_Ice", "R_Ice", "region", "none"},
        {"D_IceLogoLayer", "I_Rink", "partition", "marks"},
        {"D_Ice", "I_Rink", "partition", "ice"},
        {"D_Exits", "I_EXITS_exit1", "model", "none"},
        {"D_Tunnel", "I_HIGH_TUN_tunnel", "model", "none"},
        {"D_Scoreboard", "I_Scoreboard", "model", "none"},
        {"D_Banners", "I_Banners", "model", "none"},
        {"D_Rafters", "I_ROOF_rafters", "model", "none"},
        {"D_Roof", "I_ROOF_roof", "model", "none"},
        {"D_Stands", "I_Stands", "model", "none"},
    };
    for (auto& d : fixed) draws.push_back({d[0], d[1], d[2], d[3]});
    s += "\ndrawcount " + std::to_string(draws.size()) + "\n";
    for (auto& d : draws)
        s += std::string("draw ") + d[0] + "\n  instance " + d[1] + "\n  type " + d[2] + "\n  parm " + d[3] + "\n";
    s += "\nlightgroupcount 2\n";
    s += "lightgroup LG_LowerBowl\n  member I_Boards\n  member I_Glass\n  member I_NetHome\n  member I_NetAway\n"
         "  end\n";
    s += "lightgroup LG_UpperBowl\n  endgroup\n";
    return s;
}

std::vector<ArchiveEntry> arena_models() {
    std::vector<ArchiveEntry> out = {{"a_rink.pli", write_pli(arena_units(rink_model(), true))},
                                     {"a_boards.pli", write_pli(arena_units(boards_model(), true))},
                                     {"a_glass.pli", write_pli(arena_units(glass_model(), true))},
                                     {"a_net.pli", write_pli(arena_units(net_model(), false))}};
    for (bool intl : {false, true})
        for (const BuildingPart& p : building(intl)) out.push_back({p.file, write_pli(p.model)});
    for (int d = 0; d < 3; ++d) out.push_back({"a_puck" + std::to_string(d) + ".pli", write_pli(puck_model(d))});
    return out;
}

Bytes arena_fastload() {
    std::vector<ArchiveEntry> entries = arena_models();
    for (ArchiveEntry& e : entries) e.data = pack_lz(e.data);
    return make_archive(ArchiveForm::BIGF, entries);
}

Bytes arena_textures() {
    // Pale ice with faint scratches, and beside it a centre logo: a ring on
    // a white disc. Placed side by side on one page.
    auto put = [](FshShape& s, uint16_t p) { s.pixels.push_back(uint8_t(p)), s.pixels.push_back(uint8_t(p >> 8)); };
    FshShape ice;
    ice.name = "ice", ice.type = 'x', ice.width = 128, ice.height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            int shade = ((x * 7 + y * 3) % 23 == 0) ? 27 : 30;
            put(ice, uint16_t(shade << 11 | (shade * 2 + 1) << 5 | 31));
        }
    FshShape logo;
    logo.name = "logo", logo.type = 'x', logo.width = logo.height = 64, logo.x = 128;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f);
            put(logo, d > 31 ? 0xFFFF : d > 24 ? 0x001F : d > 20 ? 0xF800 : 0xFFFF);
        }
    FshShape shapes[] = {ice, logo};
    return write_fsh(shapes);
}

bool build_world(GameTree& tree, std::string* error) {
    Bytes pack = arena_fastload();
    Bytes fsh = arena_textures();
    if (pack.empty() || fsh.empty()) {
        if (error) *error = "the arena's models or shapes cannot be written";
        return false;
    }
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    // The arena archive (row 275).
    tree.put_in_row_archive(275, "arena.wms", text(arena_world_script(false)));
    tree.put_in_row_archive(275, "INTL_arena.wms", text(arena_world_script(true)));
    tree.put_in_row_archive(275, "fastload.viv", std::move(pack));
    tree.put_in_row_archive(275, "arena.fsh", std::move(fsh));
    // The puck's texture group: one dark shape.
    FshShape puck;
    puck.name = "puck", puck.type = 'x', puck.width = puck.height = 8;
    for (int i = 0; i < 64; ++i) puck.pixels.push_back(0x42), puck.pixels.push_back(0x10);
    FshShape puckShapes[] = {puck};
    tree.put_in_row_archive(275, "puck.fsh", write_fsh(puckShapes));
    return true;
}

} // namespace mkdata
