/*
 * Draws the small pictures of the controller set-up screen, writes the credits as text pages, and
 * supplies English source texts for a numbered string table. Each picture is painted in memory on
 * a Pic, turned into a shape by fsh() and written with the others into one shape file. The credit
 * pages become the text files of one archive. build_setup_art makes both files first and then
 * hands them to the game tree. setup_front_strings stands apart from that path: it works only on
 * the table and language its caller passes in.
 */
#include "tools/mkdata/lib/setupart.h"
#include "tools/mkdata/lib/translate.h"

#include "shell/gamefile/gamefile.h"
#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace mkdata {

namespace {

// A canvas of w by h pixels, stored row by row from the top left, so pixel (x, y) is px[y * w +
// x]. A pixel is 0xAARRGGBB and starts as 0, so whatever is never painted keeps an alpha of 0.
struct Pic {
    std::string name;
    int w, h;
    std::vector<uint32_t> px;
    Pic(std::string n, int width, int height) : name(std::move(n)), w(width), h(height), px(size_t(w * h), 0) {}
    // The loops are clipped to the canvas, so a rectangle may hang over an edge or lie wholly
    // outside. It overwrites what is there without blending, so later calls cover earlier ones.
    void fill(int x, int y, int fw, int fh, uint32_t c) {
        for (int j = std::max(y, 0); j < std::min(y + fh, h); ++j)
            for (int i = std::max(x, 0); i < std::min(x + fw, w); ++i) px[size_t(j * w + i)] = c;
    }
    void frame(uint32_t c) {
        fill(0, 0, w, 1, c), fill(0, h - 1, w, 1, c), fill(0, 0, 1, h, c), fill(w - 1, 0, 1, h, c);
    }
    // Asks f for the colour of each pixel. A result of 0 leaves the pixel as it was, so f can add
    // a figure over earlier drawing but cannot erase any of it.
    void paint(const std::function<uint32_t(int, int)>& f) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (uint32_t c = f(i, j)) px[size_t(j * w + i)] = c;
    }
    FshShape fsh() const {
        FshShape s;
        s.name = name;
        s.type = '}';
        s.width = w, s.height = h;
        s.pixels.resize(size_t(w * h * 4));
        // Splits each pixel into four bytes, lowest first: 0xFFB8C0C8 is stored as C8 C0 B8 FF,
        // which is blue, green, red, alpha.
        for (size_t n = 0; n < px.size(); ++n)
            for (int b = 0; b < 4; ++b) s.pixels[n * 4 + size_t(b)] = uint8_t(px[n] >> (8 * b));
        return s;
    }
};

// The format must take exactly one int. snprintf cuts the result at 15 characters; the formats
// used below give four, for example "K0%02d" with 7 gives K007.
std::string named(const char* format, int n) {
    char name[16];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

// All have alpha FF. That also keeps even a dark colour from being 0, which paint() would take as
// "leave this pixel".
constexpr uint32_t GREY = 0xFFB8C0C8, DARK = 0xFF283040, AMBER = 0xFFF0B000, WHITE = 0xFFFFFFFF, GREEN = 0xFF30C050,
                   RED = 0xFFD03030, BLUE = 0xFF3050A0;

// A keyboard: a grey board with rows of keys; tinted by the slot it shows.
Pic keyboard(const std::string& name, int tint) {
    Pic p(name, 40, 22);
    // Darkens the three colour channels equally. The largest step is 7 * 8 = 0x38, and the
    // smallest channel of GREY is 0xB8, so no channel borrows from its neighbour. Tint 13 counts
    // as 5 and gives 0xFF9098A0.
    p.fill(0, 0, 40, 22, GREY - uint32_t(tint % 8) * 0x080808u);
    // The eighth key starts at x = 37 and would end at 40, so fill() clips it to three pixels.
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 8; ++k) p.fill(2 + k * 5, 3 + row * 6, 4, 4, DARK);
    p.fill(10, 18, 20, 3, DARK);
    return p;
}

// A joypad: a dark body with a cross and four buttons.
Pic joypad(const std::string& name, int tint) {
    Pic p(name, 40, 22);
    // An ellipse about the middle of the 40 by 22 canvas; 19.5 and 10.5 lie halfway between the
    // first and last pixel each way. The corners outside it stay at 0.
    p.paint([](int x, int y) {
        const float dx = std::fabs(float(x) - 19.5f) / 20.f, dy = std::fabs(float(y) - 10.5f) / 11.f;
        return dx * dx + dy * dy < 1.f ? DARK : 0u;
    });
    p.fill(7, 9, 9, 3, GREY), p.fill(10, 6, 3, 9, GREY);
    const uint32_t colours[4] = {GREEN, RED, BLUE, AMBER};
    // The tint turns the four colours round the buttons: with tint 1 the top left one is red
    // instead of green. The pictures therefore repeat every four tints.
    for (int b = 0; b < 4; ++b) p.fill(25 + (b % 2) * 5, 6 + (b / 2) * 6, 3, 3, colours[(b + tint) % 4]);
    return p;
}

// A slot: a padlock, closed or open.
Pic slot(const std::string& name, bool locked) {
    Pic p(name, 24, 22);
    p.fill(0, 0, 24, 22, locked ? 0xFF604010u : 0xFF304050u);
    p.frame(locked ? AMBER : GREY);
    p.fill(7, 10, 10, 8, locked ? AMBER : GREY);
    // The left leg of the shackle shows the state. Locked, it covers rows 4 to 9 and meets the
    // body at row 10; open, it stops at row 7 and leaves a gap of two rows. The right leg reaches
    // the body either way.
    p.fill(8, 4, 2, locked ? 6 : 4, locked ? AMBER : GREY), p.fill(14, 4, 2, 6, locked ? AMBER : GREY);
    p.fill(8, 3, 8, 2, locked ? AMBER : GREY);
    return p;
}

// An arrow frame: a triangle growing brighter with the frame.
Pic arrow(const std::string& name, bool left, int frame) {
    Pic p(name, 10, 16);
    // Grey rises from 0x60 at frame 0 to 0xF0 at frame 6. Frame 7 would give 0x108, which no
    // longer fits in a channel and would carry into the next one, so it is plain white instead.
    const uint32_t c = frame == 7 ? WHITE : 0xFF000000u | uint32_t(0x60 + frame * 0x18) * 0x010101u;
    p.paint([left, c](int x, int y) {
        // d counts columns from the base towards the tip. At d = 0 the limit is 8 and the whole
        // column is filled; at d = 9 it is 0 and only row 8 is. For a left arrow the tip is
        // therefore at x = 0.
        const int d = left ? 9 - x : x;
        return std::abs(y - 8) <= (9 - d) * 8 / 9 ? c : 0u;
    });
    return p;
}

// A ready (green) or not-ready (red) lamp pulsing over 13 frames.
Pic lamp(const std::string& name, bool ready, int frame) {
    Pic p(name, 14, 14);
    // One turn of the cosine takes 13 frames, so frame 12 leads back to frame 0 without a jump.
    // The level runs from 1 at frame 0 down to about 0.11 at frames 6 and 7.
    const float level = 0.55f + 0.45f * float(std::cos(float(frame) * 6.2831853f / 13.f));
    const uint32_t base = ready ? GREEN : RED;
    // Takes one channel out, scales it and puts it back in its place. Alpha is left out and set to
    // FF afterwards, so the lamp darkens rather than fades: green at frame 6 is 0xFF051509.
    auto ch = [&](int shift) { return uint32_t(float((base >> shift) & 255) * level) << shift; };
    const uint32_t c = 0xFF000000u | ch(16) | ch(8) | ch(0);
    p.paint([c](int x, int y) { return (x - 7) * (x - 7) + (y - 7) * (y - 7) < 36 ? c : 0u; });
    return p;
}

Pic binding_frame(const std::string& name, bool lit) {
    Pic p(name, 86, 22);
    p.fill(0, 0, 86, 22, lit ? 0xFF806010u : 0xFF283858u);
    // Must follow the fill, which would otherwise cover the border.
    p.frame(lit ? AMBER : GREY);
    return p;
}

} // namespace

// Each picture is known by its four-character name: two letters or a letter and a zero, then a
// two-digit number. The loop bounds fix how many pictures each set has, 106 in all, so a change to
// a bound adds or removes names in the file.
Bytes controllers_file() {
    std::vector<Pic> pics;
    for (int n = 0; n <= 13; ++n) pics.push_back(keyboard(named("K0%02d", n), n));
    for (int n = 0; n <= 13; ++n) pics.push_back(joypad(named("J0%02d", n), n));
    for (int n = 0; n <= 11; ++n) pics.push_back(slot(named("LL%02d", n), true));
    for (int n = 0; n <= 11; ++n) pics.push_back(slot(named("LU%02d", n), false));
    for (int f = 0; f <= 7; ++f) pics.push_back(arrow(named("CL%02d", f), true, f));
    for (int f = 0; f <= 7; ++f) pics.push_back(arrow(named("CR%02d", f), false, f));
    for (int f = 0; f <= 9; ++f) pics.push_back(lamp(named("LK%02d", f), false, f));
    for (int f = 0; f <= 12; ++f) pics.push_back(lamp(named("RD%02d", f), true, f));
    for (int f = 0; f <= 12; ++f) pics.push_back(lamp(named("NR%02d", f), false, f));
    pics.push_back(binding_frame("CF00", false));
    pics.push_back(binding_frame("CF01", true));
    std::vector<FshShape> shapes;
    for (const Pic& p : pics) shapes.push_back(p.fsh());
    return write_fsh(shapes);
}

// Each inner list is a page and each string a line, with its layout tag in front and a tab between
// its two halves. Neighbouring literals with no comma between them join into one line, as in the
// long wrapping example, so a dropped comma would merge two lines.
std::vector<std::string> credit_pages() {
    // Our own credits: the roles and the team's invented names. Every layout
    // tag appears; each page's text ends with a line break.
    const std::vector<std::vector<std::string>> pages = {
        {"<T>THE MAKING OF THE GAME", "<t>Built from scratch by a small team", "",
         "<H>PROGRAMMING", "<D>Ola Icewright\tLead programmer", "<D>Tove Rinkdahl\tMatch and team play",
         "<D>Sami Bladeson\tFront end and menus", "<D>Jaro Netley\tSound and commentary", "",
         "<H>ART", "<D>Lumi Crossbar\tModels and animation", "<D>Edda Faceoff\tMenus and pictures"},
        {"<T>TEAMS AND DATA", "<h>Every league, club and player in this game is invented.",
         "<P>Any likeness to real teams or people is a coincidence.", "",
         "<C>League tables\tKalle Boardsman", "<C>Rosters\tMina Slapshot", "<C>Ratings\tPetra Wristshot",
         "<C>Test matches\tThe whole team", "",
         "A line long enough to need wrapping once, so that the credits show their single wrap at the "
         "first blank after the middle of the line",
         "<D>Rolf Zamboni\tIce, arenas and crowds"},
        {"<t>Thank you", "<h>For playing", "", "", "Made with free tools and a lot of coffee.",
         "<H>SEE YOU ON THE ICE"},
    };
    std::vector<std::string> out;
    for (const auto& page : pages) {
        std::string text;
        // The last line gets its break too, and an empty string becomes a blank line on the page.
        for (const std::string& line : page) text += line + "\r\n";
        out.push_back(text);
    }
    return out;
}

Bytes credits_file() {
    std::vector<ArchiveEntry> entries;
    int n = 0;
    for (const std::string& page : credit_pages())
        entries.push_back({"page" + std::to_string(++n) + ".txt", Bytes(page.begin(), page.end())});
    return make_archive(ArchiveForm::BIGF, entries);
}

// Fills gaps only: a string already in the table is kept, so texts the caller has put there
// beforehand win over these.
void setup_front_strings(std::vector<std::string>& s, int language) {
    struct Text {
        int n;
        const char* text;
    };
    static const Text kTexts[] = {
        {0, "Controller set-up"}, {16, "Goalie"}, {27, "Defaults"}, {76, "Line change"}, {77, "User records"},
        {78, "Joypad"}, {79, "Keyboard"}, {111, "Page"}, {113, "Offence"}, {114, "Defence"}, {115, "Skating"},
        {116, "Checking"}, {117, "Goaltending"}, {142, "None"}, {178, "LW"}, {179, "C"}, {180, "RW"},
        {181, "LD"}, {182, "RD"}, {184, "G"}, {191, "Pause"}, {220, "Replay"}, {261, "Save"}, {262, "Check"},
        {265, "Switch player"}, {268, "Speed burst"}, {280, "-"}, {296, "Num Enter"}, {297, "Right Ctrl"},
        {321, "Num /"}, {324, "Right Alt"}, {356, "F11"}, {357, "F12"},
        {359, "That key cannot be used."}, {571, "Press the new key (Esc keeps the old one)."},
        {572, "Press the new buttons (a key keeps the old ones)."}, {583, "Difficulty"}, {631, "Body check"},
        {704, "Line 1"}, {705, "The goalie's slot: always locked"}, {772, "Face-off"}, {786, "Game"},
        {787, "Lines"}, {823, "Every action of the first page needs a key and a button."}, {825, "Hook"},
        {826, "Dive"}, {827, "Win the draw"}, {830, "Strategy"}, {835, "Taunt"}, {836, "Offence"},
        {837, "Defence"}, {838, "Goalie"}, {839, "Goalie moves"}, {858, "Directions"}, {1033, "Back"},
        {1036, "Shoot-out"}, {1041, "Drag the controller to a side"}, {1042, "Lock to left wing"},
        {1043, "Lock to right wing"}, {1044, "Lock to centre"}, {1045, "Lock to right defence"},
        {1046, "Lock to left defence"}, {1047, "Configure this controller's keys"},
        {1048, "Swap the teams"}, {1049, "The computer's skill"}, {1053, "Choose the team (Page Up, Page Down)"}, {1119, "Restore the default keys?"},
        {1325, "Poke check"}, {1848, "User records"}, {1961, "Play"}, {2001, "Pass"}, {2002, "Shoot"},
        {2003, "Deke"}, {2004, "Hit"}, {2006, "Block"}, {2007, "Cover the puck"}, {2008, "Line 2"},
        {2009, "Line 3"}, {2012, "Unlock from left wing"}, {2013, "Unlock from right wing"},
        {2014, "Unlock from centre"}, {2015, "Unlock from right defence"}, {2016, "Unlock from left defence"},
        {2239, "Line 4"}, {2240, "Power play"}, {2319, "Stack the pads"}, {2320, "Right"}, {2321, "Left"},
        {2322, "Up"}, {2323, "Down"}, {2570, "Rookie"}, {2571, "Pro"}, {2572, "All-star"},
        {2573, "Legend"}, {2794, "To the home side"}, {2795, "To the away side"},
        {2796, "Back to the controllers"},
    };
    // Scan codes 1-83: their names at 268 + code (74, the keypad's minus,
    // shares the text of 12).
    static const char* const kKeys[84] = {
        nullptr, "Esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace", "Tab",
        "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "Enter", "Left Ctrl", "A", "S", "D",
        "F", "G", "H", "J", "K", "L", ";", "'", "`", "Left Shift", "\\", "Z", "X", "C", "V", "B", "N", "M",
        ",", ".", "/", "Right Shift", "Num *", "Left Alt", "Space", "Caps Lock", "F1", "F2", "F3", "F4",
        "F5", "F6", "F7", "F8", "F9", "F10", "Num Lock", "Scroll Lock", "Home", "Up", "Page Up", nullptr,
        "Left", "Num 5", "Right", "Num +", "End", "Down", "Page Down", "Insert", "Delete"};
    auto set = [&s, language](int n, const char* text) {
        // Grows the table just far enough for n; the places skipped on the way stay empty and can
        // still be filled later.
        if (s.size() <= size_t(n)) s.resize(size_t(n) + 1);
        // The first text for a number stays. Key code 12 puts "-" at 280, so the entry for 280 in
        // kTexts then finds its place taken. This makes the order of the two loops below matter
        // wherever their numbers meet.
        if (s[size_t(n)].empty()) s[size_t(n)] = translate(text, language);
    };
    // Code 1 lands at 269 and code 83 at 351. The null test passes over code 74, which has no name
    // of its own here.
    for (int code = 1; code <= 83; ++code)
        if (kKeys[code]) set(268 + code, kKeys[code]);
    for (const Text& t : kTexts) set(t.n, t.text);
}

// Returns false with a message if either file comes out empty or the table has no credits row;
// error may be null. Both files are built before the tree is touched, but the credits row is
// looked up only after the controllers have been handed over, so that failure leaves them in the
// tree.
bool build_setup_art(GameTree& tree, std::string* error) {
    // This row is given by number, while the credits row is found by name, so it has to be kept in
    // step with the game file table by hand.
    constexpr int CONTROLLERS_ROW = 10;
    Bytes controllers = controllers_file();
    Bytes credits = credits_file();
    if (controllers.empty() || credits.empty()) {
        if (error) *error = "controllers.fsh or CREDITS.VIV could not be written";
        return false;
    }
    tree.put_row(CONTROLLERS_ROW, std::move(controllers));
    int row = -1;
    // The table ends at the first null row. The name must match exactly, case included, and if it
    // occurred twice the last one would count; row stays -1 when there is none.
    for (int n = 0; const GameFileRow* r = GAMEFILE_Row(n); ++n)
        if (std::strcmp(r->name, "CREDITS.VIV") == 0) row = n;
    if (row < 0) {
        if (error) *error = "the game file table has no CREDITS.VIV";
        return false;
    }
    tree.put_row(row, std::move(credits));
    return true;
}

} // namespace mkdata
