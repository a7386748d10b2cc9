/*
 * Turns part file names into box-shaped character models, paints plain 16-bit uniform shapes, and
 * stores both in three row archives. A name goes through pieces(), which answers with boxes tied
 * to bones, then through build(), which cuts their faces into quads grouped by material and
 * segmented by bone. Uniforms take a separate path: solid() and glyph() paint shapes,
 * place_on_grid() gives them page positions and uniform_file() packs them. build_players() drives
 * both paths and stops at the first listed name without boxes, leaving what it has stored so far
 * in the tree.
 */
#include "tools/mkdata/lib/players.h"

#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/models.h"
#include "tools/mkdata/lib/shapes.h"
#include "tools/mkdata/lib/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace mkdata {

namespace {

// Row numbers handed to put_in_row_archive; they decide which archive a file lands in.
constexpr int PLAYERS_VIV = 273, CROWD_VIV = 274, UNIFORMS_VIV = 278;

// Bones of the character models (character_bones order).
enum { LTORSO, UTORSO, HEAD, LSHLDR, LLARM, RSHLDR, RLARM, LULEG, LLLEG, LFOOT, RULEG, RLLEG, RFOOT, STICK, BONES };

// Materials: textured ones take the uniform's shape of their name.
enum Mat { JRSY, PANT, SOCK, HELM, GLOV, PADS, SKIN, HAIR, SKATE, BLADE, STIK, SHAD, CLEAR, ITEM, NUM1, NUM2, ARM1, ARM2, HED1, HED2, HND1, LETR, MATS };
// The name doubles as the texture name when textured is set. The colour is ARGB, and its top byte
// makes the shadow and the visor translucent.
struct MatDesc {
    const char* name;
    uint32_t colour;
    bool textured;
};
// Indexed by Mat, so the rows must keep the enum's order. A row too few still compiles and leaves
// a null name at the end.
const MatDesc kMats[MATS] = {
    {"JRSY", 0xFFFFFFFF, true}, {"PANT", 0xFFFFFFFF, true}, {"SOCK", 0xFFFFFFFF, true}, {"HELM", 0xFFFFFFFF, true},
    {"GLOV", 0xFFFFFFFF, true}, {"PADS", 0xFFFFFFFF, true}, {"skin", 0xFFE0B090, false}, {"hair", 0xFF503020, false},
    {"skate", 0xFF181818, false}, {"blade", 0xFFC0C0C8, false}, {"stick", 0xFF906030, false},
    {"shadow", 0x50000000, false}, {"visor", 0x60E0F0FF, false}, {"item", 0xFF2060C0, false},
    {"NUM1", 0xFFFFFFFF, true}, {"NUM2", 0xFFFFFFFF, true}, {"ARM1", 0xFFFFFFFF, true}, {"ARM2", 0xFFFFFFFF, true},
    {"HED1", 0xFFFFFFFF, true}, {"HED2", 0xFFFFFFFF, true}, {"HND1", 0xFFFFFFFF, true}, {"LETR", 0xFFFFFFFF, true},
};

// An axis-aligned box in the character's model space, y up and +x to the character's left, moved
// by one bone. lo must not exceed hi on any axis, because build() derives the winding of the faces
// from which of the two it reads.
struct Piece {
    int bone;
    Mat mat;
    Vec3 lo, hi;
};

// Per side s (0 left at +x, 1 right): x spans mirrored.
Vec3 side(const Vec3& v, int s) {
    return s ? Vec3{-v[0], v[1], v[2]} : v;
}
// Makes one box of a left and right pair from the left one's corners. Mirroring swaps which corner
// has the smaller x, so the ends are sorted again: x 4 to 14 becomes -4 and -14, stored as -14 to
// -4. Without that the right-hand boxes would be inside out.
Piece sided(int boneL, int boneR, int s, Mat m, Vec3 lo, Vec3 hi) {
    Vec3 a = side(lo, s), b = side(hi, s);
    return {s ? boneR : boneL, m, {std::min(a[0], b[0]), a[1], a[2]}, {std::max(a[0], b[0]), b[1], b[2]}};
}

// Torso and arms, without head, hands or legs. The pad widens the two torso boxes in x and z but
// leaves their heights and the arms alone, so the hands and legs made elsewhere still meet them.
std::vector<Piece> body(float pad, bool referee) {
    (void)referee;
    std::vector<Piece> p = {{LTORSO, PANT, {-16 - pad, 84, -11 - pad}, {16 + pad, 104, 11 + pad}},
                            {UTORSO, JRSY, {-19 - pad, 106, -12 - pad}, {19 + pad, 150, 12 + pad}}};
    for (int s = 0; s < 2; ++s) {
        p.push_back(sided(LSHLDR, RSHLDR, s, JRSY, {17, 121, -5}, {27, 146, 5}));
        p.push_back(sided(LLARM, RLARM, s, JRSY, {17, 94, -5}, {27, 118, 5}));
    }
    return p;
}
// Both legs down to the ankle; the feet come from skates() or the shoe files. A goalie's lower
// legs are wider, reach further forward and take the PADS material instead of SOCK.
std::vector<Piece> legs(bool goalie) {
    std::vector<Piece> p;
    for (int s = 0; s < 2; ++s) {
        p.push_back(sided(LULEG, RULEG, s, PANT, {4, 54, -7}, {14, 84, 7}));
        if (goalie)
            p.push_back(sided(LLLEG, RLLEG, s, PADS, {1, 6, -14}, {17, 52, 6}));
        else
            p.push_back(sided(LLLEG, RLLEG, s, SOCK, {4, 12, -6}, {14, 50, 6}));
    }
    return p;
}
// One hand, bound to the lower arm since the skeleton used here has no hand bone. Growth goes
// sideways and down while the top stays at 94, where the sleeve box from body() ends. A grow of 2
// gives y 82 to 94, a grow of 7 gives 77 to 94.
std::vector<Piece> hand(int s, Mat m, float grow) {
    return {sided(LLARM, RLARM, s, m, {18 - grow, 84 - grow, -4 - grow}, {26 + grow, 94, 4 + grow})};
}
// The chin stays at 153 whatever the growth. Headgear passes a lower top so that the skin ends
// inside the shell.
std::vector<Piece> head(Mat m, float grow, float top = 176) {
    return {{HEAD, m, {-9 - grow, 153, -10 - grow}, {9 + grow, top + grow, 10 + grow}}};
}
// The blade fills the two units between the boot and the ice at y 0, and stands out one unit
// beyond the boot at the front and back.
std::vector<Piece> skates(int s, bool referee) {
    return {sided(LFOOT, RFOOT, s, referee ? SKATE : SKATE, {4, 2, -15}, {14, 12, 9}),
            sided(LFOOT, RFOOT, s, BLADE, {8, 0, -16}, {10, 2, 10})};
}
// The stick hangs from a bone its joints aim, whose rotation carries no
// scale: unlike the other parts it is drawn at its model's own size, so it is
// made in arena units about the bone's origin, the butt, to reach the joints.
std::vector<Piece> stick(bool goalie, float scale) {
    // The width of the blade's box, which extends mostly to one side of the shaft: -25 to -19.4
    // for a skater, -28 to -18.8 for a goalie.
    const float w = goalie ? 6.0f : 3.0f;
    // Here scale changes the shaft's thickness in x and not the stick's length: 1 gives -23 to
    // -19, 1.5 gives -23.5 to -18.5.
    std::vector<Piece> p = {
        {STICK, STIK, {-22 - scale, 6, -2}, {-20 + scale, 92, 2}},
        {STICK, STIK, {-22 - w, 0, goalie ? -42.0f : -32.0f}, {-20 + w * 0.2f, goalie ? 12.0f : 6.0f, 2}}};
    // The butt is the fixed point of the resizing below. Measuring from the model's origin instead
    // would move the stick away from the bone it hangs on.
    const Vec3& butt = character_bones()[STICK].origin;
    for (Piece& q : p)
        for (int k = 0; k < 3; ++k) {
            q.lo[size_t(k)] = butt[size_t(k)] + (q.lo[size_t(k)] - butt[size_t(k)]) * ARENA_UNITS_PER_CM;
            q.hi[size_t(k)] = butt[size_t(k)] + (q.hi[size_t(k)] - butt[size_t(k)]) * ARENA_UNITS_PER_CM;
        }
    return p;
}

// The pieces of a part by its file name; empty when unknown.
std::vector<Piece> pieces(const std::string& f, bool* posable) {
    *posable = false;
    // A prefix test: rfind starting at 0 can match only at the beginning. Names such as pbody0 to
    // pbody5 therefore share their boxes, and their detail differs through subdivisions().
    auto starts = [&](const char* p) { return f.rfind(p, 0) == 0; };
    if (starts("pbody") || starts("tbody") || starts("crbody")) return body(0, false);
    if (starts("gbody")) {
        auto p = body(5, false);
        p.push_back({UTORSO, PADS, {-21, 110, -15}, {21, 146, -12}});
        return p;
    }
    if (starts("rbody")) return body(0, true);
    if (starts("pleg") || starts("rfeet") || starts("tfeet") || starts("crlegs")) return legs(false);
    if (starts("glegs")) return legs(true);
    // Side 0 is the left hand and 1 the right. The goalie's catching glove and blocker are made
    // for both hands.
    if (starts("plglove")) return hand(0, GLOV, 2);
    if (starts("prglove")) return hand(1, GLOV, 2);
    if (starts("glcatch")) return hand(0, GLOV, 7);
    if (starts("grcatch")) return hand(1, GLOV, 7);
    if (starts("glblock")) return hand(0, PADS, 6);
    if (starts("grblock")) return hand(1, PADS, 6);
    if (f == "plhand5.pli" || f == "clhand5.pli") return hand(0, SKIN, 0);
    if (f == "prhand5.pli" || f == "crhand5.pli") return hand(1, SKIN, 0);
    // The comma sets the flag before the boxes are returned. The boxes equal those of the plain
    // hand; the flag is what makes build() append the hand poses.
    if (f == "plhandb5.pli" || f == "clhandb5.pli") return *posable = true, hand(0, SKIN, 0);
    if (f == "prhandb5.pli" || f == "crhandb5.pli") return *posable = true, hand(1, SKIN, 0);
    // The hair overlaps the top of the skin from 170 to 176, so no gap shows between them.
    if (starts("phair") || starts("ghair") || starts("thair") || starts("crhair") || starts("cohead")) {
        auto p = head(SKIN, 0);
        p.push_back({HEAD, HAIR, {-10, 170, -9}, {10, 178, 11}});
        return p;
    }
    // The skin stops at 168, two units inside a shell that starts at 166 and is wider, so the head
    // cannot poke through the helmet.
    if (starts("phelmet") || starts("ghelm") || starts("rhelmet")) {
        auto p = head(SKIN, 0, 168);
        p.push_back({HEAD, HELM, {-10.5f, 166, -11}, {10.5f, 179, 11}});
        return p;
    }
    if (starts("pfoam") || starts("gfoam")) return {{HEAD, PADS, {-9.5f, 176, -9}, {9.5f, 178, 10}}};
    if (f == "visr1.pli") return {{HEAD, CLEAR, {-9, 160, -12}, {9, 166, -11}}};
    if (starts("gcage")) return {{HEAD, BLADE, {-9, 152, -13}, {9, 168, -12}}};
    if (f == "neck.pli" || starts("crneck")) return {{HEAD, PADS, {-8, 146, -10}, {8, 153, 8}}};
    // Repainting the boxes with one material also leaves build() with a single group, whichever
    // materials body() and legs() chose.
    if (f == "pshadow.pli" || f == "gshadow.pli" || f == "referees.pli") {
        auto p = body(0, false);
        for (auto& q : legs(false)) p.push_back(q);
        for (auto& q : p) q.mat = SHAD;
        return p;
    }
    // The same boxes as the shadow, but with their own materials kept so the uniform shows.
    if (f == "preflect.pli" || f == "greflect.pli" || f == "refereer.pli" || f == "trainerr.pli") {
        auto p = body(0, false);
        for (auto& q : legs(false)) p.push_back(q);
        return p;
    }
    // f[7] is the character right after the seven-letter prefix, the level digit. Level 0, the
    // coarsest, gets the thicker shaft. The prefix has matched by now, so the index is within the
    // string or at its terminator.
    if (starts("plstick") || starts("prstick")) return stick(false, f[7] == '0' ? 1.5f : 1.0f);
    if (starts("glstick") || starts("grstick")) return stick(true, 1.5f);
    if (f == "psticksd.pli" || f == "gsticksd.pli") {
        auto p = stick(f[0] == 'g', 1.0f);
        for (auto& q : p) q.mat = SHAD;
        return p;
    }
    if (f == "pstickrf.pli" || f == "gstickrf.pli") return stick(f[0] == 'g', 1.0f);
    if (starts("crfeet")) // shoes
        return {sided(LFOOT, RFOOT, 0, SKATE, {4, 0, -13}, {14, 9, 9}), sided(LFOOT, RFOOT, 1, SKATE, {4, 0, -13}, {14, 9, 9})};
    if (f == "pbladel.pli" || f == "rbladel.pli") return skates(0, f[0] == 'r');
    if (f == "pblader.pli" || f == "rblader.pli") return skates(1, f[0] == 'r');
    // Two boxes on the head bone: the crown, and a flat peak that runs forward along -z.
    if (starts("pcap")) return {{HEAD, HELM, {-10, 168, -10}, {10, 178, 10}}, {HEAD, HELM, {-9, 168, -20}, {9, 170, -10}}};
    // Held items: a small object in the hand.
    static const char* const leftItems[] = {"lhbottle", "lhpuck", "lhtowel", "lghelmet", "lhclip", "lgoff", "fingrl", "hornl", "popcrnl", "signl", "sodal", "puckhat"};
    // These names are compared whole, so a new item needs its exact name in the list of its hand.
    // The box spans y 76 to 86 and overlaps the lower end of the bare hand, which starts at 84.
    static const char* const rightItems[] = {"rhbottle", "rhpuck", "rhtowel", "rghelmet", "rgoff", "rtoff", "cup", "fingrr", "hornr", "popcrnr", "signr", "sodar"};
    for (const char* n : leftItems)
        if (f == std::string(n) + ".pli") return {sided(LLARM, RLARM, 0, ITEM, {19, 76, -6}, {25, 86, 0})};
    for (const char* n : rightItems)
        if (f == std::string(n) + ".pli") return {sided(LLARM, RLARM, 1, ITEM, {19, 76, -6}, {25, 86, 0})};
    // Decals: thin plates just off the jersey, helmet and sleeves.
    if (f == "dig1.pli") return {{UTORSO, NUM1, {-8, 118, 12.5f}, {8, 140, 13}}};
    // The tens on the character's left (+x), as read from behind.
    if (f == "dig2.pli") return {{UTORSO, NUM1, {0, 118, 12.5f}, {16, 140, 13}}, {UTORSO, NUM2, {-16, 118, 12.5f}, {0, 140, 13}}};
    // The sleeve's outer face lies at x 27, and the plate starts there. One digit takes the full z
    // span of -4 to 4; two digits share that span, split at 0.
    if (f == "larm1.pli") return {{LSHLDR, ARM1, {27, 128, -4}, {27.5f, 140, 4}}};
    if (f == "larm2.pli") return {{LSHLDR, ARM1, {27, 128, -4}, {27.5f, 140, 0}}, {LSHLDR, ARM2, {27, 128, 0}, {27.5f, 140, 4}}};
    if (f == "rarm1.pli") return {{RSHLDR, ARM1, {-27.5f, 128, -4}, {-27, 140, 4}}};
    if (f == "rarm2.pli") return {{RSHLDR, ARM1, {-27.5f, 128, -4}, {-27, 140, 0}}, {RSHLDR, ARM2, {-27.5f, 128, 0}, {-27, 140, 4}}};
    // The helmet's back is at z 11, where these plates begin. A single digit is centred, and a
    // pair meets at x 0.
    if (f == "hel1.pli") return {{HEAD, HED1, {-3, 170, 11}, {3, 176, 11.5f}}};
    if (f == "hel2.pli") return {{HEAD, HED1, {-6, 170, 11}, {0, 176, 11.5f}}, {HEAD, HED2, {0, 170, 11}, {6, 176, 11.5f}}};
    // The name strip starts at 141, one unit above the top of the back number.
    if (f == "name.pli") return {{UTORSO, HND1, {-16, 141, 12.5f}, {16, 148, 13}}};
    // On the front of the jersey, to the character's left. Both files give the same plate; the
    // letter seen depends on the LETR shape.
    if (f == "capt.pli" || f == "asst.pli") return {{UTORSO, LETR, {8, 136, -12.5f}, {14, 144, -12}}};
    return {};
}

// Finer files (a higher digit before ".pli") get their faces split more.
int subdivisions(const std::string& f) {
    // In these names the digit counts the figures shown and is no detail level. Without this test
    // dig2.pli would be cut into 2 x 2 quads a face for nothing.
    for (const char* decal : {"dig", "larm", "rarm", "hel1", "hel2"})
        if (f.rfind(decal, 0) == 0) return 1;
    // A name without the extension, or with nothing before it, has no digit to read and gets the
    // coarsest mesh.
    const size_t dot = f.rfind(".pli");
    if (dot == std::string::npos || dot == 0) return 1;
    const char c = f[dot - 1];
    // Levels 0 and 1 give 1, 2 and 3 give 2, 4 and 5 give 3. pbody5.pli thus has 3 x 3 quads on a
    // face, 54 a box. Just the last digit counts, so ghelm13 is read as level 3.
    return c >= '0' && c <= '9' ? 1 + (c - '0') / 2 : 1;
}

// Converts boxes to a model with split x split quads on each box face. Bones form the outer loop
// because a segment describes its vertices as one contiguous range; going through the pieces in
// their given order would mix the bones. Groups cut across this: one group collects the quads of a
// material from several bones.
PliModelDesc build(const std::vector<Piece>& ps, int split, bool posable) {
    PliModelDesc m;
    const auto& bones = character_bones();
    // matOf leads from a Mat to its index in m.materials, and groupOf from that index to one in
    // m.groups. Both fill on first use, so a model lists only the materials it needs.
    std::map<int, int> matOf, groupOf;
    auto material = [&](Mat k) {
        auto it = matOf.find(k);
        if (it != matOf.end()) return it->second;
        const MatDesc& d = kMats[k];
        m.materials.push_back({d.name, d.textured ? d.name : "", d.textured ? 0x200u | 0x8000u : 0u, d.colour, 0});
        return matOf[k] = int(m.materials.size()) - 1;
    };
    // Segments in bone order, each with its pieces' vertices.
    for (int b = 0; b < BONES; ++b) {
        PliModelDesc::Segment s;
        s.name = bones[size_t(b)].name;
        // The range starts are noted before the bone's boxes add anything; the counts below are
        // differences from them.
        s.firstVertex = int(m.positions.size());
        s.firstNormal = int(m.normals.size());
        bool any = false;
        for (const Piece& p : ps) {
            if (p.bone != b) continue;
            any = true;
            const int mat = material(p.mat);
            // An index and not a pointer, because a later push_back may move the groups in memory.
            int g;
            auto it = groupOf.find(mat);
            if (it == groupOf.end()) {
                PliModelDesc::Group gr;
                gr.material = mat;
                gr.textured = kMats[p.mat].textured;
                // The translucent visor and shadow are left unculled.
                gr.cull = p.mat != CLEAR && p.mat != SHAD;
                m.groups.push_back(gr);
                g = groupOf[mat] = int(m.groups.size()) - 1;
            } else {
                g = it->second;
            }
            // Six faces, each split into split x split quads.
            for (int axis = 0; axis < 3; ++axis)
                for (int dir = 0; dir < 2; ++dir) {
                    Vec3 n{0, 0, 0};
                    n[size_t(axis)] = dir ? 1.0f : -1.0f;
                    // One normal serves all the quads of a face, so a box adds six whatever the
                    // split.
                    m.normals.push_back(n);
                    const int ni = int(m.normals.size()) - 1;
                    // The cyclic choice makes u cross v point along +axis: x gives (y, z), y gives
                    // (z, x), z gives (x, y). The winding below depends on it.
                    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                    const float w = dir ? p.hi[size_t(axis)] : p.lo[size_t(axis)];
                    for (int i = 0; i < split; ++i)
                        for (int j = 0; j < split; ++j) {
                            int idx[4], uv[4];
                            // The quad's corners in order round its edge, counted in grid steps
                            // along u and v.
                            const int ci[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
                            for (int k = 0; k < 4; ++k) {
                                Vec3 q;
                                q[size_t(axis)] = w;
                                // Interpolates between the box's ends: with a split of 2, a span
                                // of 4 to 14 gives 4, 9 and 14.
                                q[size_t(u)] = p.lo[size_t(u)] + (p.hi[size_t(u)] - p.lo[size_t(u)]) * float(ci[k][0]) / float(split);
                                q[size_t(v)] = p.lo[size_t(v)] + (p.hi[size_t(v)] - p.lo[size_t(v)]) * float(ci[k][1]) / float(split);
                                // Quads do not share corners, so a box adds 24 x split x split
                                // positions, and a uv is added in step with each.
                                m.positions.push_back(q);
                                idx[k] = int(m.positions.size()) - 1;
                                // Faces toward +z are the back: seen from behind, u runs
                                // to the character's left.
                                const float fu = float(ci[k][0]) / float(split);
                                // For a number on the back, the top corner on the +x side has fu 1
                                // and fv 1 and gets (0, 0), the shape's top left.
                                const float fv = float(ci[k][1]) / float(split);
                                // Shapes run top down; the y axis up.
                                m.uvs.push_back({axis == 2 && dir ? 1.0f - fu : fu, axis == 2 ? 1.0f - fv : fv});
                                uv[k] = int(m.uvs.size()) - 1;
                            }
                            // Wound to face along n: (u, v) is right-handed about +axis.
                            PliModelDesc::Prim prim;
                            // Faces on the low side go round the other way from the same first
                            // corner. Positions and uvs must be reordered alike, or the texture
                            // would twist.
                            if (dir)
                                prim.v = {idx[0], idx[1], idx[2], idx[3]}, prim.uv = {uv[0], uv[1], uv[2], uv[3]};
                            else
                                prim.v = {idx[0], idx[3], idx[2], idx[1]}, prim.uv = {uv[0], uv[3], uv[2], uv[1]};
                            prim.n = {ni, ni, ni, ni};
                            m.groups[size_t(g)].prims.push_back(prim);
                        }
                }
        }
        s.vertexCount = int(m.positions.size()) - s.firstVertex;
        s.normalCount = int(m.normals.size()) - s.firstNormal;
        // The matrix is the bone's number, not the segment's place in the list, since bones
        // without boxes are left out below.
        s.matrix = b;
        s.pivot = bones[size_t(b)].origin;
        // The first bone keeps its segment even when empty. A left hand thus has two: an empty one
        // for LTORSO and one with matrix 4.
        if (any || b == 0) m.segments.push_back(s);
    }
    // Groups were made in piece order; parts name them all.
    m.parts = {{"part", 0, int(m.groups.size())}};
    // The full count of bones even when few segments exist, as the matrix numbers reach up to the
    // last bone.
    m.segmentMatrices = BONES;
    if (posable) {
        // The hand poses: the fingers' end of the hand box moved.
        static const char* const names[6] = {"open", "point", "fist", "curve", "cup", "thumb"};
        // Moves of the fingers' end in y and z, one pair per name. The hand box ends at y 84, so
        // -4 lengthens it to 80 and 3 shortens it to 87. The test for y below 85 picks just that
        // end: with a split of 3 the next row lies above 87.
        const float dy[6] = {-4, -3, 3, 1, 2, 0};
        const float dz[6] = {0, -4, 0, -2, -1, 2};
        for (int k = 0; k < 6; ++k) {
            PliModelDesc::Morph mo;
            mo.name = names[k];
            for (int i = 0; i < int(m.positions.size()); ++i)
                if (m.positions[size_t(i)][1] < 85.0f) mo.vertices.push_back(i), mo.deltas.push_back({0, dy[k], dz[k]});
            m.morphs.push_back(mo);
        }
    }
    return m;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue and drops the alpha. 0xFFC01818 gives 24, 6
// and 3, packed as 0xC0C3.
uint16_t rgb565(uint32_t c) {
    return uint16_t(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31));
}

FshShape solid(const std::string& name, uint32_t colour, int size = 16) {
    FshShape s;
    s.name = name;
    s.type = 'x';
    s.width = s.height = size;
    const uint16_t p = rgb565(colour);
    // Low byte first, two bytes a pixel; glyph() and the pattern loops in build_players() write
    // their pixels in the same order.
    for (int i = 0; i < size * size; ++i) s.pixels.push_back(uint8_t(p)), s.pixels.push_back(uint8_t(p >> 8));
    return s;
}

// A 3 x 5 glyph of a digit or letter, drawn in fg on bg, 16 pixels a side.
FshShape glyph(const std::string& name, char ch, uint32_t fg, uint32_t bg) {
    // Fifteen flags a character, three to a row from the top row down.
    static const std::map<char, const char*> font = {
        {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"}, {'3', "111001111001111"},
        {'4', "101101111001001"}, {'5', "111100111001111"}, {'6', "111100111101111"}, {'7', "111001010010010"},
        {'8', "111101111101111"}, {'9', "111101111001111"}, {'A', "010101111101101"}, {'B', "110101110101110"},
        {'C', "011100100100011"}, {'D', "110101101101110"}, {'E', "111100110100111"}, {'F', "111100110100100"},
        {'G', "011100101101011"}, {'H', "101101111101101"}, {'I', "111010010010111"}, {'J', "001001001101010"},
        {'K', "101101110101101"}, {'L', "100100100100111"}, {'M', "101111111101101"}, {'N', "110101101101101"},
        {'O', "010101101101010"}, {'P', "110101110100100"}, {'Q', "010101101110011"}, {'R', "110101110101101"},
        {'S', "011100010001110"}, {'T', "111010010010010"}, {'U', "101101101101111"}, {'V', "101101101101010"},
        {'W', "101101111111101"}, {'X', "101101010101101"}, {'Y', "101101010010010"}, {'Z', "111001010100111"}};
    // A character the font lacks becomes a full block.
    const char* bits = font.count(ch) ? font.at(ch) : "111111111111111";
    FshShape s = solid(name, bg);
    const uint16_t p = rgb565(fg);
    // A font cell covers 4 x 3 pixels, so the character fills 12 x 15. At x 5, y 7 the flag is
    // number 2 * 3 + 1 = 7, the middle cell, which is set for 8 and clear for 0.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 12; ++x)
            if (bits[(y / 3) * 3 + x / 4] == '1') {
                // Shifts the character two pixels right and one down within the 16 x 16 shape: x
                // 5, y 7 lands in column 7, row 8, at byte 270.
                const size_t at = size_t(2 * ((y + 1) * 16 + x + 2));
                s.pixels[at] = uint8_t(p), s.pixels[at + 1] = uint8_t(p >> 8);
            }
    return s;
}

// Shapes placed on a 256 x 256 page in cells of 16, so that a uniform
// takes one page (and its name-plate canvases three more).
void place_on_grid(std::vector<FshShape>& shapes) {
    // Shape 20 goes to x 64, y 16. The cells suit shapes 16 pixels a side, and 256 of them fill
    // the page.
    for (size_t i = 0; i < shapes.size(); ++i) shapes[i].x = int(i % 16) * 16, shapes[i].y = int(i / 16) * 16;
}

// The jersey colour also paints the socks and pads, and the trim paints the trousers, helmet,
// gloves and characters. Without canvases the file holds 64 shapes, four rows of the first page.
Bytes uniform_file(uint32_t jersey, uint32_t trim, bool canvases = true) {
    std::vector<FshShape> shapes = {solid("JRSY", jersey), solid("PANT", trim), solid("SOCK", jersey),
                                    solid("HELM", trim), solid("GLOV", trim), solid("PADS", jersey)};
    for (const char* stem : {"NUM", "ARM", "HED"})
        for (int d = 0; d < 10; ++d) shapes.push_back(glyph(std::string(stem) + char('0' + d), char('0' + d), trim, jersey));
    for (char c = 'A'; c <= 'Z'; ++c) shapes.push_back(glyph(std::string("PNM") + c, c, trim, jersey));
    shapes.push_back(solid("HND1", jersey));
    shapes.push_back(glyph("LETR", 'C', trim, jersey));
    // Must run before the canvases are added, since it would overwrite their positions with
    // 16-pixel cells.
    place_on_grid(shapes);
    // The name-plate canvases: 256 x 16 strips, 16 to a page, on pages 1-3.
    if (canvases)
        for (int i = 0; i < 40; ++i) {
            // Canvas 39 is CT39 on page 3, at x 768, y 112. The pixels start out as zeros.
            FshShape c;
            c.name = {'C', 'T', char('0' + i / 10), char('0' + i % 10)};
            c.type = 'x';
            c.width = 256, c.height = 16;
            c.pixels.assign(size_t(256 * 16 * 2), 0);
            c.x = 256 * (1 + i / 16);
            c.y = (i % 16) * 16;
            shapes.push_back(c);
        }
    return write_fsh(shapes);
}

} // namespace

// Teams 0 to 7 take the wheel's entries in order, and team 8 starts at entry 1 because 8 + 1
// leaves 1. Teams 7 and 23 get entries 7 and 1.
uint32_t uniform_colour(int team, bool away) {
    // Saturated team colours round the colour wheel; the away jersey white.
    if (away) return 0xFFF0F0F0u;
    static const uint32_t wheel[8] = {0xFFC01818, 0xFF1838A8, 0xFF18901C, 0xFFD0A010,
                                      0xFF7020A0, 0xFFE06010, 0xFF108890, 0xFF802020};
    // Each run of eight teams starts one colour further on, so that teams a
    // multiple of eight apart (the default exhibition's 23 and 7) differ.
    return wheel[size_t(team + team / 8) % 8];
}

// A name added here also needs a match in pieces(), or build_players() fails on it.
std::vector<std::string> player_part_files() {
    std::vector<std::string> f;
    auto range = [&](const std::string& stem, int a, int b) {
        // Both ends are included.
        for (int i = a; i <= b; ++i) f.push_back(stem + std::to_string(i) + ".pli");
    };
    range("pbody", 0, 5), range("plegin", 1, 5), range("plegout", 1, 5), f.push_back("pleg0.pli");
    range("plglove", 0, 5), range("prglove", 0, 5), range("phelmet", 0, 3), f.push_back("phelmet5.pli");
    range("phair", 0, 5), range("pcap", 0, 5);
    for (const char* n : {"pfoam5", "visr1", "pshadow", "preflect", "gcage15", "gcage25", "gfoam25", "gshadow",
                          "greflect", "neck", "plhand5", "prhand5", "plhandb5", "prhandb5", "psticksd", "pstickrf",
                          "gsticksd", "gstickrf", "pbladel", "pblader", "rbladel", "rblader", "rbody1", "rbody4",
                          "rhelmet1", "rhelmet4", "rfeet1", "rfeet4", "referees", "refereer", "cohead0", "cohead1",
                          "tbody0", "tbody4", "thair0", "thair4", "tfeet0", "tfeet4", "trainerr", "lhbottle",
                          "rhbottle", "lhpuck", "rhpuck", "lhtowel", "rhtowel", "lghelmet", "rghelmet", "lhclip",
                          "lgoff", "rgoff", "rtoff", "cup", "dig1", "dig2", "larm1", "larm2", "rarm1", "rarm2", "hel1",
                          "hel2", "name", "capt", "asst"})
        f.push_back(std::string(n) + ".pli");
    for (const char* g : {"gbody", "glegs", "glcatch", "grcatch", "glblock", "grblock", "ghair"}) range(g, 0, 5);
    // The last digit sets the mesh detail, so ghelm12 and ghelm13 come out with the same split.
    for (const char* h : {"ghelm12", "ghelm13", "ghelm15", "ghelm22", "ghelm23", "ghelm25"}) f.push_back(std::string(h) + ".pli");
    range("plstick", 0, 2), range("prstick", 0, 2), range("glstick", 0, 1), range("grstick", 0, 1);
    return f;
}

// The names go through the same pieces() as the players' parts, so the held items and the posable
// hands need no code of their own here.
std::vector<std::string> crowd_part_files() {
    std::vector<std::string> f;
    for (const char* n : {"crbodya1", "crbodya2", "crbodya3", "crbodya4", "crbodya5", "crlegsa1", "crfeeta1",
                          "crnecka1", "crhaira1", "crhaira2", "crhaira3", "crhaira4", "crhaira5", "clhand5", "crhand5",
                          "clhandb5", "crhandb5", "crbodyb1", "crbodyb2", "crbodyb3", "crbodyb4", "crlegsb1",
                          "crlegsb2", "crfeetb1", "crfeetb2", "crneckb1", "crhairb1", "crhairb2", "crhairb3",
                          "crhairb4", "fingrl", "fingrr", "hornl", "hornr", "popcrnl", "popcrnr", "signl", "signr",
                          "sodal", "sodar", "puckhat"})
        f.push_back(std::string(n) + ".pli");
    return f;
}

// Leaves *out untouched when the name is unknown. The crowd's names work here too, but with the
// split their digit asks for and not the single level build_players() stores.
bool player_part_model(const std::string& file, PliModelDesc* out) {
    bool posable = false;
    std::vector<Piece> ps = pieces(file, &posable);
    if (ps.empty()) return false;
    *out = build(ps, subdivisions(file), posable);
    return true;
}

bool build_players(GameTree& tree, std::string* error) {
    for (const std::string& f : player_part_files()) {
        PliModelDesc m;
        if (!player_part_model(f, &m)) {
            // The caller may pass a null error and still learn of the failure from the result.
            if (error) *error = "no model for " + f;
            return false;
        }
        tree.put_in_row_archive(PLAYERS_VIV, f, write_pli(m));
    }
    // Uniforms: home and away of every team, the officials, the common files.
    for (int team = 0; team < UNIFORM_TEAMS; ++team)
        for (int away = 0; away < 2; ++away) {
            char name[32];
            // Team 0 gives uni0000 at home and uni0001 away; the last team, 55, ends at uni0111.
            std::snprintf(name, sizeof name, "uni%04d.fsh", team * 2 + away);
            const uint32_t jersey = uniform_colour(team, away != 0);
            // Home is the team colour with near-white trim. Away swaps the two, which is why the
            // trim asks for the home colour again.
            tree.put_in_row_archive(UNIFORMS_VIV, name, uniform_file(jersey, away ? uniform_colour(team, false) : 0xFFF0F0F0u));
        }
    std::vector<FshShape> referee = {solid("PANT", REFEREE_BLACK), solid("HELM", REFEREE_BLACK),
                                     solid("SOCK", REFEREE_BLACK), solid("GLOV", REFEREE_BLACK)};
    FshShape stripes = solid("JRSY", REFEREE_WHITE);
    const uint16_t black = rgb565(REFEREE_BLACK);
    // Columns 4 to 7 and 12 to 15 turn black and the row plays no part, so the stripes are
    // vertical.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x / 4) % 2) stripes.pixels[size_t(2 * (y * 16 + x))] = uint8_t(black), stripes.pixels[size_t(2 * (y * 16 + x)) + 1] = uint8_t(black >> 8);
    referee.push_back(stripes);
    place_on_grid(referee);
    tree.put_in_row_archive(UNIFORMS_VIV, "referee.fsh", write_fsh(referee));
    tree.put_in_row_archive(UNIFORMS_VIV, "coach.fsh", uniform_file(0xFF303038, 0xFF202020, false));
    // Runs over 0, 10 and so on up to 110, twelve files with the same content.
    for (int n = 0; n < UNIFORM_TEAMS * 2; n += 10) {
        char name[32];
        std::snprintf(name, sizeof name, "tnr%04d.fsh", n);
        tree.put_in_row_archive(UNIFORMS_VIV, name, uniform_file(0xFF405060, 0xFF202020, false));
    }
    tree.put_in_row_archive(UNIFORMS_VIV, "plyrcomn.fsh", write_fsh(std::vector<FshShape>{solid("SKIN", 0xFFE0B090)}));
    tree.put_in_row_archive(UNIFORMS_VIV, "props.fsh", write_fsh(std::vector<FshShape>{solid("PROP", 0xFF2060C0)}));
    tree.put_in_row_archive(UNIFORMS_VIV, "cup.fsh", write_fsh(std::vector<FshShape>{solid("CUP", 0xFFD0B040)}));
    // The environment map the helmets shine with (added over them): dark,
    // but for the rafter lights' soft highlight toward the top.
    FshShape env = solid("ENV", 0xFF000000, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Distance from the point (32, 20) in units of 32 pixels. Dividing by 0.6 ends the
            // highlight 19.2 pixels out.
            const float dx = (float(x) - 32) / 32, dy = (float(y) - 20) / 32;
            const float t = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 0.6f);
            // Squaring softens the edge: 150 at the centre, but 34 ten pixels away, where t is
            // about 0.48.
            const uint32_t k = uint32_t(t * t * 150);
            // Blue is raised by 12, so the map has a faint blue cast even outside the highlight.
            const uint16_t v = rgb565(0xFF000000u | k << 16 | k << 8 | std::min(255u, k + 12));
            env.pixels[size_t(2 * (y * 64 + x))] = uint8_t(v), env.pixels[size_t(2 * (y * 64 + x)) + 1] = uint8_t(v >> 8);
        }
    tree.put_in_row_archive(UNIFORMS_VIV, "envmap.fsh", write_fsh(std::vector<FshShape>{env}));
    // The crowd: its parts at one level, the plainest boxes (a full house
    // of them is drawn), and the clothes of its six uniform types, three
    // choices each ("crdtor%02d.fsh": 0-2, 10-12, 20-22, 30-32).
    for (const std::string& f : crowd_part_files()) {
        bool posable = false;
        const std::vector<Piece> ps = pieces(f, &posable);
        if (ps.empty()) {
            if (error) *error = "no model for " + f;
            return false;
        }
        // The split is 1 whatever digit the name carries. The posable hands still get their poses,
        // as the lower corners of the box lie at 84.
        tree.put_in_row_archive(CROWD_VIV, f, write_pli(build(ps, 1, posable)));
    }
    static const uint32_t kShirts[12] = {0xFF3050A0, 0xFFA03030, 0xFF30803A, 0xFFD0C040, 0xFF603080, 0xFFE07020,
                                         0xFF208890, 0xFFC04070, 0xFF707070, 0xFF204060, 0xFFF0E8D8, 0xFF905020};
    static const uint32_t kTrousers[3] = {0xFF283048, 0xFF40342A, 0xFF202020};
    for (int type = 0; type < 4; ++type)
        for (int k = 0; k < 3; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "crdtor%02d.fsh", type * 10 + k);
            // Shirts go three to a type. The trousers rotate by one with the type, so the three
            // choices of a type differ in both garments.
            tree.put_in_row_archive(CROWD_VIV, name, uniform_file(kShirts[type * 3 + k], kTrousers[(type + k) % 3], false));
        }
    tree.put_in_row_archive(CROWD_VIV, "crdcomn.fsh", write_fsh(std::vector<FshShape>{solid("CRDC", 0xFF806040)}));
    tree.put_in_row_archive(CROWD_VIV, "crdpant.fsh", write_fsh(std::vector<FshShape>{solid("CRDP", 0xFF303040)}));
    return true;
}

} // namespace mkdata
