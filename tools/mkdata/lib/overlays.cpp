/*
 * Draws the overlays' small pictures from formulas, assembles their caption files and supplies the
 * game texts the captions name. Each picture starts as a Pic of 32-bit colours and is laid out on
 * pages by shape_file; all but the default face are then compressed. build_overlays runs the
 * picture and caption functions and puts their results in the game tree, stopping at the first
 * empty overlay shape or an empty caption archive. It does not call game_text_strings, which fills
 * the slots behind the same T_ ids, so a caption line and its text must be changed together.
 */
#include "tools/mkdata/lib/overlays.h"
#include "tools/mkdata/lib/ingametext.h"
#include "tools/mkdata/lib/translate.h"

#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/pack.h"
#include "tools/mkdata/lib/shapes.h"
#include "tools/mkdata/lib/ugiasm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace mkdata {

namespace {

// ---- Art ----

struct Pic {
    std::string name;
    int w, h;
    std::vector<uint32_t> px;
    Pic(std::string n, int width, int height, uint32_t fill = 0)
        : name(std::move(n)), w(width), h(height), px(size_t(width * height), fill) {}
    // Calls f for every pixel and stores its result unless that is 0, which means leave the pixel
    // as it is. Pictures can thus be built in layers, as plate and logo do over their fill, but
    // paint cannot clear a pixel again.
    void paint(const std::function<uint32_t(int, int)>& f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (uint32_t c = f(x, y)) px[size_t(y * w + x)] = c;
    }
};

// Blends the four channels separately, alpha included: t = 0 gives a, t = 1 gives b. Between 0x88
// and 0x0a at t = 0.5 a channel gets 68 + 5 = 73. The clamp keeps a t outside 0 to 1 from spilling
// into the neighbouring channel.
uint32_t mix(uint32_t a, uint32_t b, float t) {
    auto ch = [&](int s) {
        const float v = float((a >> s) & 255) * (1 - t) + float((b >> s) & 255) * t;
        return uint32_t(std::clamp(v, 0.0f, 255.0f)) << s;
    };
    return ch(24) | ch(16) | ch(8) | ch(0);
}

constexpr uint32_t NAVY = 0xff0a2050, STEEL = 0xff8898b0, WHITE = 0xffffffff, AMBER = 0xffffb400,
                   RED = 0xffa92812, BLUE = 0xff143d87;

// A frame piece: navy with a light inner line.
Pic frame_corner(const char* name, bool right, bool bottom) {
    Pic p(name, 6, 6);
    p.paint([&](int x, int y) {
        // Mirrors the coordinates so that one rule, written for the top left corner, serves all
        // four; with right set, column 2 counts as 3. Under that rule (3, 3) and (4, 3) are STEEL,
        // (3, 1) is NAVY as part of the outer band, and (4, 4) is 0, so the inside stays clear.
        const int ix = right ? 5 - x : x, iy = bottom ? 5 - y : y;
        return ix == 3 || iy == 3 ? (ix >= 3 && iy >= 3 ? STEEL : NAVY) : (ix < 3 || iy < 3 ? NAVY : 0u);
    });
    return p;
}

Pic gradient(const char* name, int w, int h, uint32_t top, uint32_t bottom) {
    Pic p(name, w, h);
    // Dividing by h - 1 makes the last row exactly the bottom colour: with h = 12, row 11 gives t
    // = 1. The max avoids a division by zero for a picture one row high, which is then all top.
    p.paint([&](int, int y) { return mix(top, bottom, float(y) / float(std::max(h - 1, 1))); });
    return p;
}

// A small mark: a disc of one colour with a ring of another.
Pic disc(const std::string& name, int size, uint32_t fill, uint32_t ring) {
    Pic p(name, size, size);
    // Distances are measured from pixel centres, hence the 0.5 added below. For size 12 the centre
    // is 6 and r is 5.5: pixel (6, 6) at 0.7 is fill, (1, 5) at about 4.5 falls in the two-pixel
    // ring, and the corner at 7.8 stays clear.
    const float c = float(size) / 2, r = c - 0.5f;
    p.paint([&](int x, int y) {
        const float d = std::hypot(float(x) + 0.5f - c, float(y) + 0.5f - c);
        return d > r ? 0u : d > r - 2 ? ring : fill;
    });
    return p;
}

// The league emblem: a shield in blue, white and red.
Pic emblem(const char* name, uint32_t band) {
    Pic p(name, 28, 18);
    p.paint([&](int x, int y) {
        // Half the shield's width on row y: the full 14 down to row 9, then 1.4 less for each row,
        // so row 17 has 2.8 and covers columns 11 to 16.
        const float half = 14 - std::max(0.0f, float(y) - 9.0f) * 1.4f;
        if (std::fabs(float(x) + 0.5f - 14) > half) return 0u;
        return y < 6 ? BLUE : y < 11 ? WHITE : band;
    });
    return p;
}

// A sponsor plate: white letters-like bars on a panel.
Pic plate(const char* name, uint32_t colour) {
    Pic p(name, 44, 11, 0xff202020);
    // x / 3 numbers strips three pixels wide and every third strip is left out, so the bars fill
    // columns 4-5, 9-14, 18-23, 27-32 and 36-39. The 0 elsewhere keeps the panel colour given to
    // the constructor.
    p.paint([&](int x, int y) { return y >= 3 && y <= 7 && (x / 3) % 3 != 2 && x > 3 && x < 40 ? colour : 0u; });
    return p;
}

// Every other named shape: a plain square mark.
Pic mark(const std::string& name, int n) {
    // n picks the fill and wraps after four, so 5 is AMBER just like 1. It must not be negative,
    // as the remainder could then index before the table.
    static const uint32_t colours[4] = {STEEL, AMBER, RED, BLUE};
    return disc(name, 12, colours[n % 4], NAVY);
}

// Shapes packed into 256 x 256 pages by their positions (x carries the page).
Bytes shape_file(const std::vector<Pic>& pics) {
    std::vector<FshShape> shapes;
    int page = 0, x = 0, y = 0, row = 0;
    for (const Pic& p : pics) {
        // Shapes go left to right in rows as high as their tallest member. The row break comes
        // first because it moves y, and the page test must see the new y. Marks of 12 take 13
        // texels each, so 19 fit a row and the twentieth lands at (0, 13). A shape must be at most
        // 256 each way, since these tests only move it.
        if (x + p.w > 256) x = 0, y += row, row = 0;
        if (y + p.h > 256) ++page, x = 0, y = 0, row = 0;
        FshShape s;
        s.name = p.name;
        s.type = '}';
        s.width = p.w, s.height = p.h;
        s.x = page * 256 + x, s.y = y;
        s.pixels.resize(size_t(p.w * p.h * 4));
        for (size_t n = 0; n < p.px.size(); ++n) {
            const uint32_t c = p.px[n];
            // Lowest byte first, that is blue, green, red, alpha: AMBER, 0xffffb400, becomes 00 b4
            // ff ff.
            s.pixels[n * 4] = uint8_t(c), s.pixels[n * 4 + 1] = uint8_t(c >> 8);
            s.pixels[n * 4 + 2] = uint8_t(c >> 16), s.pixels[n * 4 + 3] = uint8_t(c >> 24);
        }
        shapes.push_back(std::move(s));
        // A texel of room between shapes, so filtering does not bleed.
        x += p.w + 1, row = std::max(row, p.h + 1);
    }
    // One shape alone lies at (0, 0) and takes a page of its own size.
    return write_fsh(shapes);
}

ArchiveEntry packed(const std::string& name, const Bytes& data) {
    return {name, pack_lz(data)};
}

// names is a run of four-letter names without separators. The loop looks for the terminating zero
// at every fourth character only, so the length must be a multiple of four or it would step over
// the end. first shifts the colours: with 1, the first mark is AMBER and the second RED.
std::vector<Pic> named_marks(const char* names, int first) {
    std::vector<Pic> out;
    for (size_t k = 0; names[4 * k]; ++k) out.push_back(mark(std::string(names + 4 * k, 4), first + int(k)));
    return out;
}

// n = 0 is the base colour, anything else an accent. With seven bases and eight accents, teams 0
// to 55 all get different pairs for n = 0 and 1: team 10 has base 10 % 7 = 3 and accent (1 + 2 +
// 1) % 8 = 4.
uint32_t team_colour(int team, int n) {
    static const uint32_t colours[8] = {0xff1a3a8a, 0xffb02020, 0xff1e7a3a, 0xff6a2a8a,
                                        0xffd07010, 0xff303030, 0xff2090c0, 0xff8a6a20};
    return n == 0 ? colours[team % 7] : colours[(team / 7 + 2 * n + 1) % 8];
}

// A team logo: a disc in the team's colours with a stripe.
Pic logo(const std::string& name, int team, int size) {
    Pic p = disc(name, size, team_colour(team, 0), WHITE);
    const uint32_t stripe = team_colour(team, 1);
    p.paint([&](int x, int y) {
        // Only pixels still in the base colour take the stripe, so the white ring and the clear
        // corners survive. For size 40 the limit is 40 / 6 = 6, a diagonal band 11 pixels wide;
        // for size 24 it is 4, a band of 7.
        const bool in = p.px[size_t(y * size + x)] == team_colour(team, 0);
        return in && std::abs(x - y) < size / 6 ? stripe : 0u;
    });
    return p;
}

// ---- Captions ----

// A blob that pushes a value and leaves it as an int.
Bytes value_blob(int id) {
    return ugi_assemble("push id " + std::to_string(id));
}

// The blobs yield the values for the text's placeholders in order, one each: T_CLOCK, "Clock
// %d:%02d", gets two and T_SEASON none.
UggEntry entry(int text, std::vector<Bytes> blobs = {}) {
    return UggEntry{text, std::move(blobs)};
}

// Game texts of the captions (ids of this bank's caption range).
enum : int {
    // Values count up from the last one given, so T_GOALS is 1055 and T_GAA 1063; a name put in
    // the middle would shift those after it. Each id is also an index into the list of
    // game_text_strings, which ends at 1074.
    T_SEASON = 1054, T_GOALS, T_ASSISTS, T_POINTS, T_GAMES, T_PLUSMINUS, T_TEXT, T_PLUSMINUS2, T_WINS,
    T_GAA,
    // 1064 and 1065 are the in-game window's summary label and hint title,
    // 1067 the highlight save's message.
    T_PERIOD = 1066, T_SAVEPCT = 1046, T_TEAM = 1047, T_CLOCK = 1073,
};

} // namespace

std::vector<ArchiveEntry> overlay_shape_files() {
    std::vector<ArchiveEntry> out;
    std::vector<Pic> common4 = {
        frame_corner("FR00", false, false), frame_corner("FR01", true, false),
        frame_corner("FR02", false, true),  frame_corner("FR03", true, true),
    };
    Pic edge("FR04", 8, 6);
    edge.paint([](int, int y) { return y == 3 ? STEEL : y < 3 ? NAVY : 0u; });
    common4.push_back(edge);
    common4.push_back(gradient("TB00", 8, 14, STEEL, NAVY));
    common4.push_back(gradient("TB01", 8, 14, STEEL, NAVY));
    common4.push_back(gradient("DR00", 6, 12, RED, 0xff601008));
    common4.push_back(gradient("DR01", 8, 12, RED, 0xff601008));
    common4.push_back(gradient("DR02", 6, 12, RED, 0xff601008));
    for (Pic& p : named_marks("AR00AR01VL00VL01VL02VL03VL04VL05VK00VK01", 0)) common4.push_back(p);
    Pic pp("PP00", 9, 9);
    // A triangle pointing left: columns 0 and 1 colour only row 4 and column 8 all nine rows, as x
    // / 2 grows by one every two columns.
    pp.paint([](int x, int y) { return std::abs(y - 4) <= x / 2 ? AMBER : 0u; });
    common4.push_back(pp);
    common4.push_back(gradient("PB00", 4, 12, 0xff404040, 0xff101010));
    common4.push_back(gradient("PB01", 4, 12, 0xff606060, 0xff202020));
    common4.push_back(gradient("PB02", 4, 12, 0xff404040, 0xff101010));
    common4.push_back(emblem("QV00", RED));
    common4.push_back(emblem("INTL", 0xff1e7a3a));
    common4.push_back(mark("KRVC", 1));
    common4.push_back(mark("MALD", 2));
    common4.push_back(disc("FGT0", 12, RED, NAVY));
    common4.push_back(disc("FGT1", 12, 0xffbff058, NAVY));
    common4.push_back(plate("KRV0", WHITE));
    common4.push_back(plate("KRV1", AMBER));
    for (Pic& p : named_marks("DIAGRINGCBCR", 3)) common4.push_back(p);
    out.push_back(packed("common4.fsh", shape_file(common4)));
    // The controller set's and the card book's shapes.
    std::vector<Pic> controller;
    for (const char* row : {"J", "K"})
        for (int k = 0; k <= 12; ++k) {
            // Both ends of the range count, giving J000 to J012 and K000 to K012, 26 shapes; the
            // loop below adds 24 more. The number also picks the mark's colour.
            char name[16];
            std::snprintf(name, sizeof name, "%s%03d", row, k);
            controller.push_back(mark(name, k));
        }
    for (const char* row : {"LL", "LU"})
        for (int k = 0; k <= 11; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "%s%02d", row, k);
            controller.push_back(mark(name, k));
        }
    out.push_back(packed("ovconset.fsh", shape_file(controller)));
    Pic card("REWA", 104, 104);
    card.paint([](int x, int y) {
        const bool edge = x < 3 || y < 3 || x > 100 || y > 100;
        return edge ? AMBER : mix(NAVY, BLUE, float(y) / 104.0f);
    });
    out.push_back(packed("cardbook.fsh", shape_file({card, mark("CHEC", 2)})));
    out.push_back(packed("common5.fsh", shape_file({gradient("GR00", 12, 18, AMBER, 0xff805000),
                                                    gradient("GR01", 14, 18, 0xff805000, AMBER)})));
    std::vector<Pic> frames;
    for (const char* n : {"PRIM", "SCND", "TERT"}) {
        Pic f(n, 40, 40, 0xff8898b0);
        f.paint([](int x, int y) { return x < 2 || y < 2 || x > 37 || y > 37 ? NAVY : 0u; });
        frames.push_back(f);
    }
    out.push_back(packed("ovfaces.fsh", shape_file(frames)));
    out.push_back(packed("replay.fsh",
                         shape_file(named_marks("EXT1EXT2EXT3SNP1SNP2SNP3SAV1SAV2SAV3XXX1XXX2XXX3ALT1ALT2ALT3ALT4"
                                                "ORB1ORB2ORB3ORB4ZUM1ZUM2ZUM3ZUM4TAR1TAR2TAR3CAM1CAM2CAM3END1END2"
                                                "END3FFW1FFW2FFW3PLA1PLA2PLA3SLO1SLO2SLO3SFW1SFW2SFW3SBK1SBK2SBK3"
                                                "REW1REW2REW3RST1RST2RST3FRSLFRALFRMDFRSRFRAROUTNOUTHOUTSOTXNOTXH"
                                                "OTBNOTBHBCRNBTOPBSIDARWUARWDARWLARWR",
                                                0))));
    out.push_back(packed("network.fsh", shape_file(named_marks("CH00CH01CH02CH03SP00SP01SP02", 1))));
    Pic arrow("OM00", 12, 16);
    arrow.paint([](int x, int y) { return x <= y / 2 + 1 && y < 14 ? (x == 0 || x == y / 2 + 1 ? NAVY : WHITE) : 0u; });
    // Shape 1: the hand over a player who can be picked.
    Pic hand("OM01", 14, 16);
    hand.paint([](int x, int y) {
        // Columns 1-2, 4-5, 7-8 and 10-11 make four fingers. They overlap the palm in rows 6 and
        // 7, so no gap shows between them.
        const bool finger = y < 8 && (x % 3 == 1 || x % 3 == 2) && x < 12;
        const bool palm = y >= 6 && y < 15 && x >= 1 && x < 13;
        return finger || palm ? (x == 1 || x == 12 || y == 14 ? NAVY : WHITE) : 0u;
    });
    out.push_back(packed("ovmouse.fsh", shape_file({arrow, hand})));
    // The teams' logos, for either side; the custom teams' files carry their
    // palette shape first.
    for (int team = 0; team < 56; ++team)
        for (const char* side : {"home4", "away4"}) {
            std::vector<Pic> logos;
            if (team >= 54) logos.push_back(Pic("!PAL", 2, 2, WHITE));
            logos.push_back(logo("LG00", team, 40));
            logos.push_back(logo("LG01", team, 24));
            char name[24];
            std::snprintf(name, sizeof name, "%s_%02d.fsh", side, team);
            out.push_back(packed(name, shape_file(logos)));
        }
    return out;
}

std::vector<ArchiveEntry> overlay_face_files() {
    // The default face: a head and shoulders in grey.
    Pic face("FACE", 36, 36);
    face.paint([](int x, int y) {
        const float hx = float(x) - 17.5f, hy = float(y) - 13.0f;
        if (hx * hx / 90 + hy * hy / 120 <= 1) return 0xffd8b898u;
        // The shoulders widen by a pixel on each side per row, from columns 9-26 in row 27 to
        // columns 1-34 in row 35.
        if (y > 26 && std::fabs(hx) < float(y - 18)) return 0xff2a3a6au;
        return 0xff9aa4b4u;
    });
    // Goes in as shape_file wrote it, without the compression the overlay shapes get.
    return {{"9999.fsh", shape_file({face})}};
}

// Returns the goalie, skater and team files in that order; overlay_caption_archive matches them
// with its names by position.
std::vector<Bytes> overlay_caption_files() {
    const Bytes games = value_blob(0);
    std::vector<UggCaption> goalie(2), skater(2), team(1);
    // Goalies: the record when he has played, else the season's line.
    goalie[0].title = entry(T_SEASON);
    goalie[0].lines[0] = entry(T_WINS, {value_blob(5)});
    // What a value id means depends on the file: 4 is the save percentage here but plus/minus for
    // skaters, while 0 is the games played in both.
    goalie[0].lines[1] = entry(T_SAVEPCT, {value_blob(4)});
    goalie[0].lines[3] = entry(T_GAMES, {games});
    // True when games are above zero: the first value pushed is compared with the second. This
    // caption carries the higher priority of the two, 40 against 5, and the fallback sets no
    // condition.
    goalie[0].condition = ugi_assemble("type truth\npush id 0\npush 0\nigt");
    goalie[0].priority = 40;
    goalie[1].title = entry(T_TEXT, {ugi_assemble("type text\ncall 2")});
    goalie[1].lines[0] = entry(T_GAMES, {games});
    goalie[1].priority = 5;
    // Skaters: scoring when he has scored, else games and plus/minus.
    skater[0].title = entry(T_SEASON);
    skater[0].lines[0] = entry(T_GOALS, {value_blob(1)});
    skater[0].lines[1] = entry(T_ASSISTS, {value_blob(2)});
    skater[0].lines[2] = entry(T_POINTS, {value_blob(3)});
    skater[0].lines[3] = entry(T_GAMES, {games});
    skater[0].lines[4] = entry(T_PLUSMINUS, {value_blob(4)});
    skater[0].condition = ugi_assemble("type truth\npush id 1\npush 0\nigt");
    skater[0].priority = 50;
    skater[1].title = entry(T_TEXT, {ugi_assemble("type text\ncall 2")});
    skater[1].lines[0] = entry(T_GAMES, {games});
    skater[1].lines[3] = entry(T_PLUSMINUS2, {value_blob(4)});
    skater[1].priority = 10;
    // Teams: the club's name, the period and the clock.
    team[0].title = entry(T_TEAM, {ugi_assemble("type text\narg id 1029\ncall 1")});
    // The period value counts from 0, so 1 is added: 0 shows as "Period 1".
    team[0].lines[0] = entry(T_PERIOD, {ugi_assemble("push id 1025\npush 1\niadd")});
    // Whole minutes first, then the seconds left over as t - t / 60 * 60: 125 gives 2 and 125 -
    // 120 = 5, shown as "Clock 2:05".
    team[0].lines[3] = entry(T_CLOCK, {ugi_assemble("push id 1024\npush 60\nidiv"),
                                       ugi_assemble("push id 1024\npush id 1024\npush 60\nidiv\npush 60\nimul\nisub")});
    team[0].priority = 30;
    return {make_ugg(goalie), make_ugg(skater), make_ugg(team)};
}

Bytes overlay_caption_archive() {
    // In the order of overlay_caption_files. A further caption file needs a further name here, or
    // the loop would read past the end of this array.
    static const char* const names[3] = {"GOALIE.UGG", "PLAYER.UGG", "TEAM.UGG"};
    std::vector<Bytes> files = overlay_caption_files();
    std::vector<ArchiveEntry> entries;
    for (size_t k = 0; k < files.size(); ++k) entries.push_back(packed(names[k], files[k]));
    return make_archive(ArchiveForm::C0FB, entries);
}

std::vector<std::string> game_text_strings(int language) {
    // Slots 0 to 1074. Unlike the options texts, the loops below do not grow the list, so an id of
    // 1075 or more would write past its end.
    std::vector<std::string> s(1075);
    s[0] = "GAMETEXT";
    struct Text {
        int id;
        const char* text;
    };
    static const Text texts[] = {
        {21, "SHOT ON GOAL"}, {41, "FINAL"}, {110, "FIRST LINE"}, {111, "SECOND LINE"}, {112, "THIRD LINE"},
        {113, "FOURTH LINE"}, {123, "FIRST"}, {129, "1ST"}, {130, "2ND"}, {131, "3RD"}, {132, "OT"},
        {133, "TOTAL"}, {137, "POWER PLAY"}, {138, "LINE CHANGE"}, {142, "OFFSIDE"}, {143, "ICING"},
        {144, "GOAL"}, {145, "PENALTY"}, {146, "TIMEOUT"}, {147, "PENALTY"}, {148, "1"}, {149, "2"},
        {150, "3"}, {151, "4"}, {152, "5"}, {182, "January"}, {183, "February"}, {184, "March"},
        {185, "April"}, {186, "May"}, {187, "June"}, {188, "July"}, {189, "August"}, {190, "September"},
        {191, "October"}, {192, "November"}, {193, "December"}, {200, "POWER PLAY GOAL"},
        {201, "SHORT-HANDED GOAL"}, {202, "GOAL"}, {203, "Unassisted"}, {204, "Assist: %s"},
        {205, "Assists: %s, %s"}, {225, "FORWARD LINES"}, {226, "DEFENCE PAIRS"}, {227, "LEFT"},
        {228, "CENTRE"}, {229, "RIGHT"}, {260, "Goals against"}, {266, "Goals"}, {267, "Assists"},
        {269, "Plus/minus"}, {272, "Play-offs"}, {279, "Regular season"}, {280, "Play-offs"},
        {283, "C"}, {284, "LW"}, {285, "RW"}, {286, "D"}, {287, "G"}, {470, "SHOOTOUT"},
        {520, "ON THE ICE"}, {521, "LD"}, {522, "RD"}, {523, "EA"}, {526, "GOALIE IN NET"},
        {527, "EXTRA ATTACKER"}, {547, "PLEASE WAIT"}, {654, "Minor: %s"}, {655, "Double minor: %s"},
        {656, "Major: %s"}, {659, "Served by"}, {660, "FIRST STAR"}, {661, "SECOND STAR"},
        {662, "THIRD STAR"}, {752, "SHOOTOUT SHOOTERS"}, {767, "REPLAY"}, {768, "Instant replay"},
        {769, "TIMEOUT"}, {770, "POWER PLAY"}, {771, "4 ON 3"}, {772, "Day to day"}, {773, "Day to day"},
        {774, "Out for the game"}, {775, "Knee"}, {776, "Shoulder"}, {777, "Head"}, {778, "Ankle"},
        {779, "Wrist"}, {780, "Back"}, {793, "INJURY"}, {800, "TEAM"}, {836, "Season"},
        {840, "END OF 1ST PERIOD"}, {841, "END OF 2ND PERIOD"}, {842, "END OF 3RD PERIOD"},
        {843, "END OF OVERTIME"}, {860, "HIT"}, {953, "HITS"}, {954, "MPH"}, {955, "KM/H"},
        {970, "%d-%d CHAMPIONS"}, {976, "%s POWER PLAY"}, {977, "%s 5 ON 3"}, {978, "%s 4 ON 3"},
        {980, "LINE"}, {983, "MOMENTUM"}, {1048, "%d-%d season"},
        {1049, "%d-%d play-offs"}, {1050, "%d/%d"}, {1051, "%d/%d play-offs"}, {1052, "%d-%d"},
        {T_SEASON, "THIS SEASON"}, {T_GOALS, "Goals %d"}, {T_ASSISTS, "Assists %d"}, {T_POINTS, "Points %d"},
        {T_GAMES, "Games %d"}, {T_PLUSMINUS, "+/- %d"}, {T_TEXT, "%s"}, {T_PLUSMINUS2, "Plus/minus %d"},
        {T_WINS, "Wins %d"}, {T_GAA, "GAA %d"}, {T_SAVEPCT, "Saves %d%%"}, {T_TEAM, "%s"},
        {T_PERIOD, "Period %d"}, {T_CLOCK, "Clock %d:%02d"}, {1068, "%s against %s"}, {1070, "Saves"},
        {1071, "DEMO"}, {467, "STAR POINTS"}, {361, "REPLAY CAMERA"}, {1039, "POINTS"},
        // The replay cameras 18-30 by name.
        {639, "OVERHEAD"}, {640, "BEHIND THE NET"}, {641, "SIDELINE"}, {642, "HIGH SIDELINE"}, {643, "ICE LEVEL"},
        {644, "BLIMP"}, {645, "FOLLOW"}, {646, "ORBIT"}, {647, "FREE"}, {648, "GOAL LINE"}, {649, "CORNER"},
        {650, "PRESS BOX"}, {651, "STICK"},
    };
    // The last argument gives translate a context: "Back" at 780 stands among the injured body
    // parts, and the word has other senses. The assignment overwrites, so if an id were listed
    // twice the later text would stay.
    for (const Text& t : texts) s[size_t(t.id)] = translate(t.text, language, t.id == 780 ? "body" : nullptr);
    // The story banners, by the story each answers: a player's goals, a
    // side coming back, a side on top, a hot goalie, the shootout and the
    // last minutes.
    static const Text banners[] = {
        {1003, "ON A ROLL"}, {1022, "TWO-GOAL NIGHT"}, {1023, "HAT TRICK"}, {1024, "HATS ON THE ICE"},
        {1004, "GOAL MACHINE"}, {1005, "COMEBACK"}, {1007, "FIGHTING BACK"}, {1025, "NEVER SAY DIE"},
        {1006, "ALL SQUARE"}, {1026, "IN CONTROL"}, {1027, "DOMINATING"}, {1010, "ONE-WAY TRAFFIC"},
        {1012, "TOTAL CONTROL"}, {1011, "ALL THE PRESSURE"}, {1008, "RUNAWAY"}, {1009, "NO ANSWER"},
        {1013, "BRICK WALL"}, {1037, "HOT GOALIE"}, {1038, "STANDING TALL"}, {1028, "SHUTOUT WATCH"},
        {1014, "UNBEATABLE"}, {1029, "NOTHING GETS BY"}, {1030, "ON FIRE"}, {1031, "SHOOTOUT"},
        {1032, "ONE ON ONE"}, {1015, "SUDDEN DEATH"}, {1033, "NERVES OF STEEL"}, {1016, "SHOOTOUT HERO"},
        {1017, "ICE IN THE VEINS"}, {1018, "THE DECIDER"}, {1019, "CRUNCH TIME"}, {1034, "FINAL MINUTES"},
        {1035, "HOLDING ON"}, {1020, "LATE DRAMA"}, {1021, "DOWN TO THE WIRE"}, {1036, "CLOCK IS TICKING"},
    };
    for (const Text& t : banners) s[size_t(t.id)] = translate(t.text, language);
    // Slots 1064, 1065 and 1067 are still empty at this point; the caption ids leave them to the
    // in-game window and the highlight save.
    ingame_text_strings(s, language);
    return s;
}

// Returns false on the first empty result, with a message if error is not null. Entries put in the
// tree before that are not taken back: when the caption archive fails, the shapes and the face are
// already in place.
bool build_overlays(GameTree& tree, std::string* error) {
    constexpr int UGIALL = 7, UGIFACE = 9, REQUIRED = 14;
    for (ArchiveEntry& e : overlay_shape_files()) {
        if (e.data.empty()) {
            if (error) *error = "the overlay shape " + e.name + " cannot be written";
            return false;
        }
        tree.put_in_archive(UGIALL, e.name, std::move(e.data));
    }
    for (ArchiveEntry& e : overlay_face_files()) tree.put_in_archive(UGIFACE, e.name, std::move(e.data));
    Bytes captions = overlay_caption_archive();
    if (captions.empty()) {
        if (error) *error = "the caption archive cannot be written";
        return false;
    }
    tree.put_in_folder(REQUIRED, "overlays.viv", std::move(captions));
    return true;
}

} // namespace mkdata
