/*
 * Holds the fixed tables that tie character part ids to model files, pool sizes and detail ranges,
 * along with small lookups for decals, held items, hand poses and bone names, and a routine that
 * folds accented names to plain letters. The model tables are built on first request through
 * Table, closed by a row with part -1 and then kept in static storage, so the returned pointers
 * stay good. Part ids are the link between the pieces: the held item lookup names ids that the
 * player and crowd tables define, so a renumbering has to be made in both.
 */
#include "arena/chars/parts.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Open ends for the outermost ranges, far beyond the 0..2 to which CPartLodTable::Take clamps its
// value.
constexpr float LO = -1e6f, HI = 1e6f;
// The standard six levels, coarsest first.
constexpr float kLower[6] = {1.0f, 0.8f, 0.6f, 0.35f, 0.175f, LO};
// Each upper bound equals the lower bound of the next coarser level, so there is no gap or
// overlap. Read as lower <= value < upper, 0.6 belongs to level 2 and 0.59 to level 3.
constexpr float kUpper[6] = {HI, 1.0f, 0.8f, 0.6f, 0.35f, 0.175f};
constexpr int16_t kSkaterPool[6] = {50, 30, 25, 20, 15, 15};

// Names live as long as the program: the rows keep pointers to them.
struct Table {
    // names[i] belongs to rows[i], so both must grow together until finish has run.
    std::vector<std::string> names;
    std::vector<CharPartRow> rows;
    const char* keep(const std::string& s) {
        names.push_back(s);
        return nullptr;
    }
    // The row's file pointer stays null for now: a growing vector moves its strings, and a short
    // string keeps its characters inside itself, so a pointer taken here could go stale.
    void add(const std::string& file, int part, int slot, int level, int pool, float lo, float hi, int flags = 0) {
        names.push_back(file);
        rows.push_back({nullptr, int16_t(part), int16_t(slot), int16_t(level), int16_t(pool), lo, hi, uint8_t(flags)});
    }
    // Six standard levels from files prefix0..prefix5 (or the names given).
    void six(const std::string& prefix, int part, bool goalie, int flags5 = 0) {
        // For example, prefix "plglove" with flags5 of 2 gives plglove0.pli to plglove5.pli with
        // pools from 50 down to 15. Only the level 5 row, for values below 0.175, carries the 2.
        for (int l = 0; l < 6; ++l)
            add(prefix + std::to_string(l) + ".pli", part, 0, l, goalie ? 5 : kSkaterPool[l], kLower[l], kUpper[l],
                l == 5 ? flags5 : 0);
    }
    void every(const std::string& file, int part, int slot, int pool, int flags = 0) {
        add(file, part, slot, 0, pool, LO, HI, flags);
    }
    // Two levels that meet at 0.6: the coarse file takes 0.6 and above, the fine one anything
    // below. The pool size applies to each file, not to the pair.
    void split(const std::string& coarse, const std::string& fine, int part, int slot, int pool) {
        add(coarse, part, slot, 0, pool, 0.6f, HI);
        add(fine, part, slot, 1, pool, LO, 0.6f);
    }
    const CharPartRow* finish() {
        // The vectors stop growing here; point the rows at their names.
        for (size_t i = 0; i < rows.size(); ++i) rows[i].file = names[i].c_str();
        // The end mark for readers that walk the table without a count. It has no name, so it must
        // be added after the loop above, and build_players takes it off its count.
        rows.push_back({nullptr, -1, 0, 0, 0, 0, 0, 0});
        return rows.data();
    }
};

const CharPartRow* build_players(int* count) {
    static Table t;
    static const CharPartRow* rows = nullptr;
    // Later calls must not add rows again: that would duplicate parts and could move the array
    // that callers already point into.
    if (rows) {
        *count = int(t.rows.size()) - 1;
        return rows;
    }
    // Skaters.
    t.six("pbody", 0, false);
    // Parts 1 and 2 share one file at the coarsest level and have their own from level 1 on, which
    // is why six cannot build them.
    t.add("pleg0.pli", 1, 0, 0, 50, kLower[0], kUpper[0]);
    for (int l = 1; l < 6; ++l) t.add("plegin" + std::to_string(l) + ".pli", 1, 0, l, kSkaterPool[l], kLower[l], kUpper[l]);
    t.add("pleg0.pli", 2, 0, 0, 50, kLower[0], kUpper[0]);
    for (int l = 1; l < 6; ++l) t.add("plegout" + std::to_string(l) + ".pli", 2, 0, l, kSkaterPool[l], kLower[l], kUpper[l]);
    t.six("plglove", 3, false, 2);
    t.six("prglove", 4, false, 2);
    for (int l = 0; l < 4; ++l) t.add("phelmet" + std::to_string(l) + ".pli", 6, 0, l, kSkaterPool[l], kLower[l], kUpper[l]);
    // Level 4 has no row, so level 5 also covers its range: it runs up to 0.35, where level 3
    // begins, instead of stopping at 0.175.
    t.add("phelmet5.pli", 6, 0, 5, 15, LO, 0.35f, 4);
    // The range matches the finest helmet row. From 0.35 up no row of part 7 fits.
    t.add("pfoam5.pli", 7, 0, 0, 15, LO, 0.35f);
    t.every("visr1.pli", 10, 0, 50);
    t.six("phair", 5, false);
    t.every("pshadow.pli", 8, 0, 50);
    t.every("preflect.pli", 9, 0, 50);
    // Goalies.
    t.six("gbody", 11, true);
    t.six("glegs", 12, true);
    t.six("glcatch", 15, true);
    t.six("grcatch", 16, true);
    t.six("glblock", 13, true);
    t.six("grblock", 14, true);
    t.six("ghair", 17, true);
    // Styles 1 and 2 become parts 18 and 19. The last digit of the file name is not the level:
    // files 2, 3 and 5 are levels 0, 1 and 2, and together they cover the whole range.
    for (int style = 1; style <= 2; ++style) {
        const std::string s = std::to_string(style);
        t.add("ghelm" + s + "2.pli", 17 + style, 0, 0, 5, 0.6f, HI);
        t.add("ghelm" + s + "3.pli", 17 + style, 0, 1, 5, 0.35f, 0.6f);
        t.add("ghelm" + s + "5.pli", 17 + style, 0, 2, 5, LO, 0.35f, 4);
    }
    t.add("gcage15.pli", 20, 0, 0, 6, LO, 0.35f, 4);
    t.add("gcage25.pli", 21, 0, 0, 6, LO, 0.35f, 4);
    // Part 22 has no row, so part ids have gaps and a row's position in the table cannot stand for
    // its part id.
    t.add("gfoam25.pli", 23, 0, 0, 6, LO, 0.35f);
    t.every("gshadow.pli", 24, 0, 5);
    t.every("greflect.pli", 25, 0, 5);
    t.every("neck.pli", 26, 0, 5);
    // Hands.
    t.every("plhand5.pli", 27, 0, 50);
    t.every("prhand5.pli", 28, 0, 50);
    t.every("plhandb5.pli", 29, 0, 2, 2);
    t.every("prhandb5.pli", 30, 0, 2, 2);
    // Sticks.
    for (int side = 0; side < 2; ++side) {
        // Side 0 gives part 31 and side 1 part 32; the goalie loop below does the same with 35 and
        // 36.
        const std::string p = side ? "prstick" : "plstick";
        t.add(p + "0.pli", 31 + side, 0, 0, 50, 0.8f, HI);
        t.add(p + "1.pli", 31 + side, 0, 1, 30, 0.35f, 0.8f);
        t.add(p + "2.pli", 31 + side, 0, 2, 25, LO, 0.35f);
    }
    t.every("psticksd.pli", 33, 0, 50);
    t.every("pstickrf.pli", 34, 0, 50);
    for (int side = 0; side < 2; ++side) {
        const std::string p = side ? "grstick" : "glstick";
        t.add(p + "0.pli", 35 + side, 0, 0, 5, 0.35f, HI);
        t.add(p + "1.pli", 35 + side, 0, 1, 5, LO, 0.35f);
    }
    t.every("gsticksd.pli", 37, 0, 5);
    t.every("gstickrf.pli", 38, 0, 5);
    // Blades.
    t.every("pbladel.pli", 70, 0, 50, 4);
    t.every("pblader.pli", 71, 0, 50, 4);
    t.every("rbladel.pli", 72, 2, 2, 4);
    t.every("rblader.pli", 73, 2, 2, 4);
    // The referee, coaches and trainers.
    t.split("rbody1.pli", "rbody4.pli", 39, 2, 2);
    t.split("rhelmet1.pli", "rhelmet4.pli", 40, 2, 2);
    t.split("rfeet1.pli", "rfeet4.pli", 41, 2, 2);
    t.every("referees.pli", 42, 2, 2);
    t.every("refereer.pli", 43, 2, 2);
    t.split("cohead0.pli", "cohead1.pli", 45, 3, 4);
    t.split("tbody0.pli", "tbody4.pli", 49, 5, 4);
    t.split("thair0.pli", "thair4.pli", 50, 5, 4);
    t.split("tfeet0.pli", "tfeet4.pli", 51, 5, 4);
    t.every("trainerr.pli", 53, 5, 4);
    // Held items.
    t.every("lhbottle.pli", 57, 0, 50, 4);
    t.every("rhbottle.pli", 61, 0, 50, 4);
    t.every("lhpuck.pli", 58, 2, 50);
    t.every("rhpuck.pli", 62, 2, 50);
    t.every("lhtowel.pli", 59, 0, 50);
    t.every("rhtowel.pli", 63, 0, 50);
    t.every("lghelmet.pli", 64, 0, 50, 4);
    t.every("rghelmet.pli", 66, 0, 50, 4);
    t.every("lhclip.pli", 60, 3, 50);
    t.every("lgoff.pli", 65, 0, 50);
    t.every("rgoff.pli", 67, 0, 50);
    t.every("rtoff.pli", 68, 0, 50);
    t.every("cup.pli", 69, 0, 2, 4);
    // Caps.
    t.six("pcap", 74, false);
    rows = t.finish();
    *count = int(t.rows.size()) - 1;
    return rows;
}

// The index must be 0, 1 or 2, as it picks the static slot directly. The three tables share the
// ids 75 to 115 without overlap, following on from the caps' 74, so they can be used beside the
// player table.
const CharPartRow* build_crowd(int which) {
    static Table t[3];
    static const CharPartRow* rows[3] = {};
    if (rows[which]) return rows[which];
    Table& c = t[which];
    // Crowd rows all have slot 7 and a single level that covers the full range, so detail never
    // changes their model.
    auto row = [&](const std::string& file, int part, int pool, int flags = 0) { c.add(file, part, 7, 0, pool, LO, HI, flags); };
    if (which == 0) {
        for (int i = 1; i <= 5; ++i) row("crbodya" + std::to_string(i) + ".pli", 74 + i, 13);
        row("crlegsa1.pli", 84, 13);
        row("crfeeta1.pli", 87, 13);
        row("crnecka1.pli", 90, 13);
        for (int i = 1; i <= 5; ++i) row("crhaira" + std::to_string(i) + ".pli", 91 + i, 13);
        row("clhand5.pli", 112, 24);
        row("crhand5.pli", 113, 24);
        row("clhandb5.pli", 114, 4, 2);
        row("crhandb5.pli", 115, 4, 2);
    } else if (which == 1) {
        row("crbodyb1.pli", 80, 7);
        // Files 3 and 2 are swapped against the part order: part 81 is crbodyb3 and part 82 is
        // crbodyb2. A loop over the file numbers would mix them up.
        row("crbodyb3.pli", 81, 7);
        row("crbodyb2.pli", 82, 7);
        row("crbodyb4.pli", 83, 7);
        row("crlegsb1.pli", 85, 7);
        row("crlegsb2.pli", 86, 7);
        row("crfeetb1.pli", 88, 7);
        row("crfeetb2.pli", 89, 7);
        row("crneckb1.pli", 91, 7);
        for (int i = 1; i <= 4; ++i) row("crhairb" + std::to_string(i) + ".pli", 96 + i, 7);
    } else {
        const char* items[] = {"fingrl", "fingrr", "hornl", "hornr", "popcrnl", "popcrnr", "signl", "signr", "sodal", "sodar", "puckhat"};
        // The order of the names sets the part ids, from fingrl at 101 to puckhat at 111.
        // CHAR_HeldItem relies on it, so new names belong at the end.
        for (int i = 0; i < 11; ++i) row(std::string(items[i]) + ".pli", 101 + i, 3);
    }
    rows[which] = c.finish();
    return rows[which];
}

} // namespace

const CharPartRow* CHAR_PartModels() {
    int n = 0;
    return build_players(&n);
}

// The closing row with part -1 is not counted.
int CHAR_PartModelCount() {
    int n = 0;
    build_players(&n);
    return n;
}

const CharPartRow* CHAR_MaleCrowdParts() {
    return build_crowd(0);
}
const CharPartRow* CHAR_FemaleCrowdParts() {
    return build_crowd(1);
}
const CharPartRow* CHAR_CrowdItemParts() {
    return build_crowd(2);
}

const char* CHAR_DecalFile(int slot) {
    static const char* const files[CHAR_DECALPOOLS] = {"dig1.pli",  "dig2.pli",  "larm1.pli", "larm2.pli",
                                                       "rarm1.pli", "rarm2.pli", "hel1.pli",  "hel2.pli",
                                                       "name.pli",  "capt.pli",  "asst.pli"};
    return slot >= 0 && slot < CHAR_DECALPOOLS ? files[slot] : nullptr;
}

// The first two numbers of an entry are part ids, with -1 where there is none: item 1 gives 57 and
// 61, item 5 only 60. Entry 0 is a filler that is never handed out. On false, out is left
// untouched.
bool CHAR_HeldItem(int item, CharHeldItem* out) {
    static const CharHeldItem items[15] = {{-1, -1, -1}, {57, 61, 0}, {64, 66, 2}, {59, 63, 2},   {58, 62, 0},
                                           {60, -1, 0},  {65, 67, -1}, {-1, 68, -1}, {-1, 69, 0}, {101, 102, -1},
                                           {103, 104, 0}, {105, 106, 1}, {107, 108, -1}, {109, 110, 0}, {111, 111, -1}};
    if (item < 1 || item > 14) return false;
    *out = items[item];
    return true;
}

// Rows 0 to 5 serve side 0 and rows 6 to 11 any other side. Pose 3 on side 1 gives 0 + 6 = row 6,
// which CHAR_HandMorphName folds back to "open". A bad pose gives -1, for which that function
// returns null.
int CHAR_HandPoseRow(int pose, int side) {
    static const int left[6] = {4, 3, 2, 0, 1, 5};
    if (pose < 0 || pose > 5) return -1;
    return left[pose] + (side ? 6 : 0);
}

const char* CHAR_HandMorphName(int row) {
    static const char* const names[6] = {"open", "point", "fist", "curve", "cup", "thumb"};
    return row >= 0 && row < 12 ? names[row % 6] : nullptr;
}

// Names repeat: "head" stands at 17, 26 and 35, and "neck" at 19 and 36. A search by name
// therefore does not lead back to one index.
const char* CHAR_BoneTableName(int i) {
    static const char* const names[CHAR_BONETABLE] = {
        "lhip",   "rhip",     "lknee",    "rknee",   "lankle", "rankle", "ltoe",   "rtoe",   "lshldr", "rshldr",
        "lelbow", "relbow",   "lwrist",   "rwrist",  "lfinger", "rfinger", "back", "head",   "chin",   "neck",
        "pelvis", "stikbutt", "stikheel", "stiktip", "puck",   "stick",  "head",   "lfoot",  "rfoot",  "llleg",
        "rlleg",  "ltorso",   "utorso",   "lhand",   "rhand",  "head",   "neck",   "lshldr", "rshldr"};
    return i >= 0 && i < CHAR_BONETABLE ? names[i] : nullptr;
}

// Works in place on a writable, zero-terminated string. One byte becomes one letter, so the length
// never changes, and bytes outside the chosen table stay as they are. Language 5 uses the central
// table and all others the western one; the same byte may fold to different letters in the two.
void CHAR_FoldName(char* name, int language) {
    static const uint8_t western[] = {192, 193, 194, 195, 196, 197, 199, 200, 201, 202, 203, 204, 205, 206, 207,
                                      208, 209, 210, 211, 212, 213, 214, 216, 217, 218, 219, 220, 221, 224, 225,
                                      226, 227, 228, 229, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241,
                                      242, 243, 244, 245, 246, 248, 249, 250, 251, 252, 253, 255};
    static const char westernTo[] = "AAAAAACEEEEIIIIDNOOOOOOUUUUYAAAAAACEEEEIIIIDNOOOOOOUUUUYY";
    static const uint8_t central[] = {138, 140, 141, 142, 143, 154, 156, 157, 158, 159, 170, 175, 185, 186, 188, 190,
                                      191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206,
                                      207, 208, 209, 210, 211, 212, 213, 214, 216, 217, 218, 219, 220, 221, 222, 224,
                                      225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240,
                                      241, 242, 243, 244, 245, 246, 248, 249, 250, 251, 252, 253, 254};
    static const char centralTo[] = "SSTZZSSTZZSZASLLZRAAAALCCCEEEEIIDDNNOOOORUUUUYTRAAAALCCCEEEEIIDDNNOOOORUUUUYT";
    // The lists are matched by position, so they must be equally long; the 1 taken off is the
    // string's closing zero.
    static_assert(sizeof western == sizeof westernTo - 1);
    static_assert(sizeof central == sizeof centralTo - 1);
    const bool czech = language == 5;
    const uint8_t* from = czech ? central : western;
    const char* to = czech ? centralTo : westernTo;
    const size_t n = czech ? sizeof central : sizeof western;
    // The cast in the comparison matters where char is signed: accented bytes would be negative
    // there and match nothing.
    for (char* p = name; *p; ++p)
        for (size_t i = 0; i < n; ++i)
            if (uint8_t(*p) == from[i]) {
                *p = to[i];
                break;
            }
}
