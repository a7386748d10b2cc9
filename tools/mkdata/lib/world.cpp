#include "tools/mkdata/lib/world.h"

#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/pack.h"
#include "tools/mkdata/lib/shapes.h"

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
    s += "objectcount 4\n";
    const char* objects[][2] = {{"O_Rink", "a_rink.pli"}, {"O_Boards", "a_boards.pli"},
                                {"O_Glass", "a_glass.pli"}, {"O_Net", "a_net.pli"}};
    for (auto& o : objects) {
        s += std::string("object ") + o[0] + "\n  filename " + o[1] +
             "\n  boundingbox 0 0 0 0 0 0\n  appendvar none\n";
    }
    s += "\ntexturecount 1\n";
    s += "texture T_Arena\n  filename arena\n  keeptextures no\n  backcolour 0\n  appendvar none\n\n";
    s += "instancecount 5\n";
    struct Inst {
        const char* name;
        const char* object;
        const char* cull;
        float z;
        bool turned;
    } instances[] = {{"I_Rink", "O_Rink", "yes", 0, false},
                     {"I_Boards", "O_Boards", "yes", 0, false},
                     {"I_Glass", "O_Glass", "no", 0, false},
                     {"I_NetHome", "O_Net", "yes", -GOAL_Z, false},
                     {"I_NetAway", "O_Net", "yes", GOAL_Z, true}};
    for (const Inst& i : instances) {
        char pos[64];
        std::snprintf(pos, sizeof pos, "0 0 %g", i.z);
        s += std::string("instance ") + i.name + "\n  parentobject " + i.object +
             "\n  parenttexture T_Arena\n  reflectx no\n  reflectz no\n  cull " + i.cull + "\n  position " + pos +
             "\n  orientation " + (i.turned ? matrix(-1, 0) : matrix(1, 0)) + "\n";
    }
    // Drawn newest first: the ice, its markings, what moves on the ice,
    // the boards, the nets, what stands above the ice, the glass last.
    s += "\ndrawcount 8\n";
    const char* draws[][4] = {
        {"D_Glass", "I_Glass", "model", "none"},
        {"DR_AboveIce", "R_Stands", "region", "none"},
        {"D_NetAway", "I_NetAway", "model", "none"},
        {"D_NetHome", "I_NetHome", "model", "none"},
        {"D_mbrds_boards_front", "I_Boards", "model", "none"},
        {"DR_Ice", "R_Ice", "region", "none"},
        {"D_IceLogoLayer", "I_Rink", "partition", "marks"},
        {"D_Ice", "I_Rink", "partition", "ice"},
    };
    for (auto& d : draws)
        s += std::string("draw ") + d[0] + "\n  instance " + d[1] + "\n  type " + d[2] + "\n  parm " + d[3] + "\n";
    s += "\nlightgroupcount 2\n";
    s += "lightgroup LG_LowerBowl\n  member I_Boards\n  member I_Glass\n  member I_NetHome\n  member I_NetAway\n"
         "  end\n";
    s += "lightgroup LG_UpperBowl\n  endgroup\n";
    return s;
}

std::vector<ArchiveEntry> arena_models() {
    return {{"a_rink.pli", write_pli(arena_units(rink_model(), true))},
            {"a_boards.pli", write_pli(arena_units(boards_model(), true))},
            {"a_glass.pli", write_pli(arena_units(glass_model(), true))},
            {"a_net.pli", write_pli(arena_units(net_model(), false))}};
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
    return true;
}

} // namespace mkdata
