/*
 * Draws the front end's buttons, frames, banners and backdrops in code and packs them into shape
 * files. Each set function returns a list of Art canvases in file order; write turns them into
 * shapes through Art::fsh and serializes them. front_art_file chooses the set by file name, and
 * build_front_art stores the results in the game tree. Drawing is plain overpainting without
 * blending, so the order of calls within a picture decides what shows.
 */
#include "tools/mkdata/lib/frontart.h"

#include "tools/mkdata/lib/menuart.h"
#include "tools/mkdata/lib/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace mkdata {

namespace {

// A 32-bit picture being drawn, written as a '}' shape (B, G, R, A bytes).
struct Art {
    std::string name;
    int w, h;
    // Row by row from the top left.
    std::vector<uint32_t> px; // 0xAARRGGBB, 0 transparent

    // px takes its size from the members w and h, so they must stay declared before it.
    Art(std::string n, int width, int height) : name(std::move(n)), w(width), h(height), px(size_t(w * h), 0) {}
    // Points outside the picture are dropped, so the drawing methods built on this need no
    // clipping. The colour replaces what was there, and 0 makes a pixel transparent again.
    void set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y * w + x)] = c;
    }
    // A width or height of zero or less draws nothing.
    void fill(int x, int y, int fw, int fh, uint32_t c) {
        for (int j = y; j < y + fh; ++j)
            for (int i = x; i < x + fw; ++i) set(i, j, c);
    }
    void frame(int x, int y, int fw, int fh, uint32_t c) {
        fill(x, y, fw, 1, c), fill(x, y + fh - 1, fw, 1, c), fill(x, y, 1, fh, c), fill(x + fw - 1, y, 1, fh, c);
    }
    // A raised box: light top and left edges, dark bottom and right ones.
    void bevel(int x, int y, int fw, int fh, uint32_t c) {
        // The dark edges come last and therefore win the top right and bottom left corners, which
        // they share with the light ones.
        fill(x, y, fw, fh, c);
        fill(x, y, fw, 1, scale(c, 1.5f)), fill(x, y, 1, fh, scale(c, 1.5f));
        fill(x, y + fh - 1, fw, 1, scale(c, 0.5f)), fill(x + fw - 1, y, 1, fh, scale(c, 0.5f));
    }
    // Points inside the predicate get the colour.
    void shape(uint32_t c, const std::function<bool(float, float)>& inside) {
        // Tests pixel centres over the whole picture, so a predicate has to bound itself. Pixels
        // outside it keep their colour.
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (inside(float(i) + 0.5f, float(j) + 0.5f)) set(i, j, c);
    }
    FshShape fsh() const {
        FshShape s;
        s.name = name;
        s.type = '}';
        s.width = w, s.height = h;
        s.pixels.resize(size_t(w * h * 4));
        for (size_t n = 0; n < px.size(); ++n) {
            uint32_t c = px[n];
            s.pixels[n * 4 + 0] = uint8_t(c), s.pixels[n * 4 + 1] = uint8_t(c >> 8);
            s.pixels[n * 4 + 2] = uint8_t(c >> 16), s.pixels[n * 4 + 3] = uint8_t(c >> 24);
        }
        return s;
    }
    // Alpha is kept and each colour channel saturates: 0xA0 times 1.5 is 240, while 0xD8 times 1.5
    // would be 324 and becomes 255.
    static uint32_t scale(uint32_t c, float f) {
        auto ch = [&](int shift) { return uint32_t(std::clamp(float((c >> shift) & 255) * f, 0.f, 255.f)) << shift; };
        return (c & 0xFF000000u) | ch(16) | ch(8) | ch(0);
    }
};

std::string named(const char* format, int n) {
    // Room for 15 characters; snprintf cuts a longer name short.
    char name[16];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

// Frame f of n as a brightness from 0.6 to 1.4.
float ramp(int f, int n) {
    // Both ends are reached: six frames run 0.6, 0.76 and so on to 1.4. The max avoids dividing by
    // zero for a single frame, which gets 0.6.
    return 0.6f + 0.8f * float(f) / float(std::max(n - 1, 1));
}

// A triangle pointing left (dir 0), right (1), up (2) or down (3) in a box.
bool arrow(float x, float y, float w, float h, int dir) {
    // The triangle fills the middle half of the box along its direction and the full extent across
    // it at the base. With dir 0 in a 16 x 20 box the tip is at x = 4 and the base at x = 12.
    // Points outside the box give false, so callers may pass shifted coordinates.
    float u = x / w, v = y / h; // 0..1
    switch (dir) {
    case 0: return u > 0.25f && u < 0.75f && std::fabs(v - 0.5f) < (u - 0.25f);
    case 1: return u > 0.25f && u < 0.75f && std::fabs(v - 0.5f) < (0.75f - u);
    case 2: return v > 0.25f && v < 0.75f && std::fabs(u - 0.5f) < (v - 0.25f);
    default: return v > 0.25f && v < 0.75f && std::fabs(u - 0.5f) < (0.75f - v);
    }
}

// ---- btnshape ----

// Push button frames: the entry grows the box, the highlight brightens it,
// the activation flashes and shrinks it.
void push_frames(std::vector<Art>& out, const char* format, int first, int w, int h, int entry, int highlight,
                 int activation) {
    constexpr uint32_t BLUE = 0xFF2850A0;
    // The number runs on through the three parts. For the first set in btnshape, entry takes 0-7,
    // highlight 8-16 and activation 17-23, so changing one count renumbers the parts after it.
    int n = first;
    for (int f = 0; f < entry; ++f, ++n) {
        Art a(named(format, n), w, h);
        // Half the box's size along the shorter side. For a 26 x 22 picture and 8 entry frames it
        // goes from 22 / 16 = 1 to 11. Multiplying before dividing keeps the integer steps even.
        int s = (f + 1) * std::min(w, h) / (2 * entry);
        a.bevel(w / 2 - s, h / 2 - s * h / std::min(w, h), 2 * s, 2 * s * h / std::min(w, h), BLUE);
        out.push_back(a);
    }
    for (int f = 0; f < highlight; ++f, ++n) {
        Art a(named(format, n), w, h);
        // The offset lifts the ramp to 0.8-1.6.
        a.bevel(0, 0, w, h, Art::scale(BLUE, ramp(f, highlight) + 0.2f));
        a.shape(0xFFFFFFFF, [&](float x, float y) { return arrow(x, y, float(w), float(h), 1); });
        out.push_back(a);
    }
    for (int f = 0; f < activation; ++f, ++n) {
        Art a(named(format, n), w, h);
        // The divisor keeps the inset under half the shorter side, so the box never vanishes: with
        // 7 frames and a side of 22 the last inset is 132 / 16 = 8, leaving 6 rows.
        int inset = f * std::min(w, h) / (2 * activation + 2);
        a.bevel(inset, inset, w - 2 * inset, h - 2 * inset, f % 2 ? 0xFFF0F0F0 : 0xFFF0B000);
        out.push_back(a);
    }
}

void arrow_frames(std::vector<Art>& out, const char* format, int dir) {
    // 6 focus frames, 12 looped ones, the pressed picture.
    for (int f = 0; f < 19; ++f) {
        Art a(named(format, f), 16, 20);
        // The loop is the six-step ramp run twice: frames 6 and 12 are equally dark, 11 and 17
        // equally bright.
        uint32_t c = f < 6 ? Art::scale(0xFF8090C0, ramp(f, 6)) : f < 18 ? Art::scale(0xFFC0D0FF, ramp((f - 6) % 6, 6))
                                                                         : 0xFFF02020;
        a.shape(c, [&](float x, float y) { return arrow(x, y, 16, 20, dir); });
        out.push_back(a);
    }
}

std::vector<Art> btnshape() {
    std::vector<Art> out;
    push_frames(out, "SB%02d", 0, 26, 22, 8, 9, 7);
    push_frames(out, "SS%02d", 0, 24, 24, 10, 10, 11);
    // Toggle: off, five frames of the knob moving over, on.
    for (int f = 0; f < 7; ++f) {
        Art a(named("TG%02d", f), 40, 20);
        a.bevel(0, 2, 40, 16, f == 6 ? 0xFF30A040 : f == 0 ? 0xFF404850 : 0xFF607080);
        // The knob moves 4 pixels a frame, from x = 2 in the off picture to x = 26 in the on
        // picture. It is drawn after the groove so that it covers it.
        a.bevel(2 + f * 4, 0, 16, 20, 0xFFD0D0D8);
        out.push_back(a);
    }
    arrow_frames(out, "LL%02d", 0);
    arrow_frames(out, "LR%02d", 1);
    // Swap: six focus frames, nine of the swap itself.
    for (int f = 0; f < 15; ++f) {
        Art a(named("AT%02d", f), 48, 24);
        a.bevel(0, 0, 48, 24, f < 6 ? Art::scale(0xFF306080, ramp(f, 6)) : 0xFF806030);
        // Grows by 2 a frame to 16 in the last one. By then the left arrow's box has moved from x
        // = 0 to 16 and the right arrow's from 24 to 8, so the two have passed each other.
        int shift = f < 6 ? 0 : (f - 6) * 2;
        // The arrows are a shade of the face, not white: the label is drawn
        // over them and must read.
        const uint32_t ink = f < 6 ? 0xFF4C88B0 : 0xFFA88448;
        a.shape(ink, [&](float x, float y) { return arrow(x - float(shift), y, 24, 24, 0); });
        a.shape(ink, [&](float x, float y) { return arrow(x - 24 + float(shift), y, 24, 24, 1); });
        out.push_back(a);
    }
    Art rating("RT00", 26, 18);
    rating.bevel(0, 0, 26, 18, 0xFF202830);
    out.push_back(rating);
    // Meter: caps and middle, 10 high; the gradient goes in at rows 3-6.
    for (int n = 0; n < 3; ++n) {
        // The middle is a plain tile without side edges; only the caps get a light left or a dark
        // right column.
        Art a(named("LB%02d", n), n == 1 ? 8 : 9, 10);
        a.fill(0, 0, a.w, 10, 0xFF606878);
        a.fill(0, 0, a.w, 1, 0xFFA0A8B8), a.fill(0, 9, a.w, 1, 0xFF303440);
        if (n == 0) a.fill(0, 0, 1, 10, 0xFFA0A8B8);
        if (n == 2) a.fill(8, 0, 1, 10, 0xFF303440);
        out.push_back(a);
    }
    // Slider arrows: vertical back and forward, horizontal back and forward,
    // two frames each.
    const int dirs[4] = {2, 3, 0, 1};
    for (int n = 0; n < 8; ++n) {
        bool vert = n < 4;
        Art a(named("SA%02d", n), vert ? 17 : 21, vert ? 21 : 17);
        a.bevel(0, 0, a.w, a.h, n % 2 ? 0xFF6080C0 : 0xFF405070);
        a.shape(0xFFFFFFFF, [&](float x, float y) { return arrow(x, y, float(a.w), float(a.h), dirs[n / 2]); });
        out.push_back(a);
    }
    Art vtrack("SM00", 17, 8), htrack("SM01", 8, 17);
    // A one-pixel lighter line runs down the centre, column 8 of 17; the horizontal track has it
    // in row 8. Nothing varies along the track, so copies join without a seam.
    vtrack.fill(0, 0, 17, 8, 0xFF202028), vtrack.fill(8, 0, 1, 8, 0xFF404050);
    htrack.fill(0, 0, 8, 17, 0xFF202028), htrack.fill(0, 8, 8, 1, 0xFF404050);
    out.push_back(vtrack), out.push_back(htrack);
    // Thumb pieces: start, middle, end; normal and highlighted.
    for (int n = 0; n < 12; ++n) {
        // The number packs three choices: n / 6 the direction, n / 3 % 2 the highlight, n % 3 the
        // piece. Number 10 is thus vertical, highlighted and a middle, which gets no end line.
        bool vert = n >= 6, lit = (n / 3) % 2 == 1;
        Art a(named("SK%02d", n), vert ? 17 : 4, vert ? 4 : 17);
        a.fill(0, 0, a.w, a.h, lit ? 0xFFE0E8FF : 0xFF98A0B8);
        if (n % 3 == 0) (vert ? a.fill(0, 0, a.w, 1, 0xFFFFFFFF) : a.fill(0, 0, 1, a.h, 0xFFFFFFFF));
        if (n % 3 == 2) (vert ? a.fill(0, 3, a.w, 1, 0xFF303040) : a.fill(3, 0, 1, a.h, 0xFF303040));
        out.push_back(a);
    }
    // Value slider: arrows of seven frames, the track tile, the thumb and the
    // default marker, 40 high.
    for (int side = 0; side < 2; ++side)
        for (int f = 0; f < 7; ++f) {
            // Side 0 gives the left arrow under VL, side 1 the right arrow under VR.
            Art a(named(side ? "VR%02d" : "VL%02d", f), 36, 40);
            a.shape(Art::scale(0xFF8090C0, ramp(f, 7)),
                    [&](float x, float y) { return arrow(x, y, 36, 40, side ? 1 : 0); });
            out.push_back(a);
        }
    Art vm("VM00", 8, 40);
    vm.fill(0, 17, 8, 6, 0xFF303848), vm.fill(0, 19, 8, 2, 0xFF8090A0);
    out.push_back(vm);
    for (int n = 0; n < 2; ++n) {
        Art a(named("VK%02d", n), 24, 40);
        a.bevel(2, 6, 20, 28, n ? 0xFFF0C040 : 0xFFB0B8C8);
        out.push_back(a);
    }
    Art marker("VDFT", 4, 40);
    // Only the two middle columns are painted; the rest stays transparent, so what lies behind the
    // marker shows through.
    marker.fill(1, 8, 2, 24, 0xFFF02020);
    out.push_back(marker);
    // Text field: caps and middle, normal and highlighted.
    for (int n = 0; n < 6; ++n) {
        Art a(named("TX%02d", n), n % 3 == 1 ? 8 : 10, 28);
        // 0-2 are the normal pieces and 3-5 the highlighted ones, in the order left cap, middle,
        // right cap. The edge colour is the only difference between the two groups.
        uint32_t edge = n < 3 ? 0xFF8090B0 : 0xFFF0C040;
        a.fill(0, 0, a.w, 28, 0xFF101018);
        a.fill(0, 0, a.w, 2, edge), a.fill(0, 26, a.w, 2, edge);
        if (n % 3 == 0) a.fill(0, 0, 2, 28, edge);
        if (n % 3 == 2) a.fill(a.w - 2, 0, 2, 28, edge);
        out.push_back(a);
    }
    for (int n = 0; n < 3; ++n) {
        Art a(named("MQ%02d", n), 8, 8);
        a.fill(0, 0, 8, 8, 0xFF8A94C4);
        out.push_back(a);
    }
    return out;
}

// ---- btnframe ----

// Dialog frame pieces: L = R = 12, top 16 high, bottom 44 (the title and
// the buttons sit on it).
constexpr int FL = 12, FT = 16, FB = 44;
constexpr uint32_t FRAME_TOP = 0xFF5868A0, FRAME_BOTTOM = 0xFFB0B8D0, FRAME_EDGE = 0xFF404C80;

std::vector<Art> btnframe() {
    std::vector<Art> out;
    for (int n = 0; n < 16; ++n) {
        // Both series use n % 8 for the name and for the brightness, so SMB3 and STB3 are the same
        // picture under two names.
        Art a(named(n < 8 ? "SMB%01d" : "STB%01d", n % 8), 16, 16);
        a.bevel(0, 0, 16, 16, Art::scale(0xFF506070, ramp(n % 8, 8)));
        out.push_back(a);
    }
    // Order: top left, top right, bottom left, bottom right, top middle, bottom middle, left side,
    // right side. The tests on n in the loop below depend on it, so the rows cannot be reordered
    // alone.
    const int sizes[8][2] = {{FL, FT}, {FL, FT}, {FL, FB}, {FL, FB}, {8, FT}, {8, FB}, {FL, 8}, {FL, 8}};
    for (int n = 0; n < 8; ++n) {
        Art a(named("DLF%01d", n), sizes[n][0], sizes[n][1]);
        bool bottom = n == 2 || n == 3 || n == 5;
        a.fill(0, 0, a.w, a.h, bottom ? FRAME_BOTTOM : n >= 6 ? FRAME_EDGE : FRAME_TOP);
        if (n == 0 || n == 1 || n == 4) a.fill(0, 0, a.w, 2, 0xFFD0D8F0);  // the top edge
        if (bottom) a.fill(0, a.h - 2, a.w, 2, 0xFF202840);                // the bottom edge
        // Drawn after the top and bottom edges, so the side colour wins in the corners: the bottom
        // left piece is light down to its last row.
        if (n == 0 || n == 2 || n == 6) a.fill(0, 0, 2, a.h, 0xFFD0D8F0);  // the left edge
        if (n == 1 || n == 3 || n == 7) a.fill(a.w - 2, 0, 2, a.h, 0xFF202840); // the right edge
        out.push_back(a);
    }
    for (int n = 0; n < 3; ++n) {
        Art a(named("BNF%01d", n), 8, 28);
        a.fill(0, 0, 8, 28, 0xFF304070);
        a.fill(0, 0, 8, 2, 0xFFF0C040), a.fill(0, 26, 8, 2, 0xFFF0C040);
        if (n != 1) a.fill(n == 0 ? 0 : 6, 0, 2, 28, 0xFFF0C040);
        out.push_back(a);
    }
    for (int n = 0; n < 3; ++n) {
        // btnshape uses the names SB00 to SB02 as well. They do not collide because each set is
        // written to a file of its own.
        Art a(named("SB%02d", n), 16, 16);
        a.bevel(0, 0, 16, 16, 0xFF405060);
        out.push_back(a);
    }
    // Tabs: normal, focused, pressed; left cap, middle, right cap.
    const char* tabs[3] = {"TBN%01d", "TBO%01d", "TBD%01d"};
    const uint32_t tabColour[3] = {0xFF304060, 0xFF5070A0, 0xFF8090D0};
    for (int t = 0; t < 3; ++t)
        for (int n = 0; n < 3; ++n) {
            Art a(named(tabs[t], n), n == 1 ? 8 : 6, 20);
            a.fill(0, 0, a.w, 20, tabColour[t]);
            a.fill(0, 0, a.w, 1, 0xFFE0E8FF);
            if (n == 0) a.fill(0, 0, 1, 20, 0xFFE0E8FF);
            if (n == 2) a.fill(a.w - 1, 0, 1, 20, 0xFF101820);
            out.push_back(a);
        }
    // OK (a tick) and cancel (a cross): entry, highlight, activation.
    auto tick = [](float x, float y) { return (std::fabs(y - (14 + (x - 12))) < 2.5f && x >= 12 && x < 18) ||
                                              (std::fabs(y - (20 - (x - 18) * 0.8f)) < 2.5f && x >= 17 && x < 30); };
    // Two diagonals through (20, 14), cut off by a 20 x 20 box around that point.
    auto cross = [](float x, float y) {
        return x > 10 && x < 30 && y > 4 && y < 24 && (std::fabs((x - 20) - (y - 14)) < 2.5f || std::fabs((x - 20) + (y - 14)) < 2.5f);
    };
    const char* okNames[3] = {"CN%02d", "CH%02d", "CX%02d"};
    const char* cancelNames[3] = {"XN%02d", "XH%02d", "XX%02d"};
    for (int kind = 0; kind < 2; ++kind)
        for (int part = 0; part < 3; ++part)
            for (int f = 0; f < 5; ++f) {
                Art a(named(kind ? cancelNames[part] : okNames[part], f), 40, 28);
                uint32_t base = kind ? 0xFF902020 : 0xFF208040;
                // Entry brightens from 0.6 to 1.4, highlight from 1.0 to 1.4, and activation
                // starts with a flash at 1.6 and fades to 0.8.
                float bright = part == 0 ? ramp(f, 5) : part == 1 ? 1.0f + 0.1f * float(f) : 1.6f - 0.2f * float(f);
                a.bevel(0, 0, 40, 28, Art::scale(base, bright));
                if (kind)
                    a.shape(0xFFFFFFFF, cross);
                else
                    a.shape(0xFFFFFFFF, tick);
                out.push_back(a);
            }
    return out;
}

// ---- btnnavi ----

// The sets of the 13 entry types: 10 entry frames (the circle grows; the
// last is the idle picture), 10 activation frames (the first is the focused
// one).
std::vector<Art> btnnavi() {
    struct Set {
        const char* format;
        uint32_t colour;
        // Values below 4 are handed to arrow as its direction, so the other glyphs have to start
        // at 4.
        int glyph; // arrow direction, 4 a square, 5 a cross
    };
    const Set sets[13] = {{"FW%02d", 0xFF20A040, 1}, {"MD%02d", 0xFF40A0A0, 2}, {"LG%02d", 0xFF6040C0, 3},
                          {"BK%02d", 0xFF808080, 3}, {"RU%02d", 0xFF2060C0, 0}, {"LD%02d", 0xFF40C080, 2},
                          {"HL%02d", 0xFFC0A040, 0}, {"CN%02d", 0xFFC08020, 4}, {"PR%02d", 0xFFA040A0, 4},
                          {"ST%02d", 0xFF60A0E0, 4}, {"QT%02d", 0xFFC02020, 5}, {"HP%02d", 0xFF30B0B0, 0},
                          {"XT%02d", 0xFFB05030, 5}};
    std::vector<Art> out;
    for (const Set& s : sets)
        for (int f = 0; f < 20; ++f) {
            Art a(named(s.format, f), 40, 40);
            // The radius grows from 4 to 18.4 at frame 9, then stays at 19, just inside the
            // 40-pixel picture.
            float r = f < 10 ? 4.0f + 1.6f * float(f) : 19.0f;
            // The activation starts at 1.8 times the colour and falls by 0.08 a frame to 1.08,
            // close to the idle shade.
            uint32_t c = f < 10 ? s.colour : Art::scale(s.colour, 1.8f - 0.08f * float(f - 10));
            // The light disc goes first; the coloured one, 2 pixels smaller in radius, then covers
            // all but a ring.
            a.shape(0xFFE0E0E0, [&](float x, float y) { return std::hypot(x - 20, y - 20) < r; });
            a.shape(c, [&](float x, float y) { return std::hypot(x - 20, y - 20) < r - 2; });
            // The glyph appears with frame 9, the idle picture, and stays through the activation;
            // the growing circles before it are blank.
            if (f >= 9) {
                auto glyph = [&](float x, float y) {
                    if (s.glyph < 4) return arrow(x, y, 40, 40, s.glyph);
                    if (s.glyph == 4) return std::fabs(x - 20) < 7 && std::fabs(y - 20) < 7;
                    return std::fabs(x - 20) < 9 && std::fabs(y - 20) < 9 &&
                           (std::fabs(x - y) < 2.5f || std::fabs(x + y - 40) < 2.5f);
                };
                a.shape(0xFFFFFFFF, glyph);
            }
            out.push_back(a);
        }
    return out;
}

// ---- Whole pictures ----

Art gradient(const std::string& name, int w, int h, uint32_t top, uint32_t bottom, int stripes) {
    Art a(name, w, h);
    for (int y = 0; y < h; ++y) {
        // Runs from 0 in the top row to 1 in the bottom row; the max avoids dividing by zero in a
        // picture one row high.
        float t = float(y) / float(std::max(h - 1, 1));
        auto mix = [&](int shift) {
            float c = float((top >> shift) & 255) * (1 - t) + float((bottom >> shift) & 255) * t;
            return uint32_t(c) << shift;
        };
        // Alpha is forced to opaque, whatever the two end colours carry.
        uint32_t c = 0xFF000000u | mix(16) | mix(8) | mix(0);
        for (int x = 0; x < w; ++x) {
            // Diagonal bands 24 pixels wide, one in every stripes of them lighter. With 3, x + y
            // from 0 to 23 is light, 24 to 71 plain, and 72 starts the next light band. Zero turns
            // them off, and testing it first also avoids a remainder by zero.
            bool stripe = stripes > 0 && ((x + y) / 24) % stripes == 0;
            a.set(x, y, stripe ? Art::scale(c, 1.25f) : c);
        }
    }
    return a;
}

std::vector<Art> banner() {
    std::vector<Art> out;
    for (int n = 0; n < 6; ++n) {
        // Numbers 3-5 repeat the pictures of 0-2: every choice here goes by n % 3, which is 0 for
        // the left end, 1 for the middle and 2 for the right end.
        Art a(named("BNR%01d", n), n % 3 == 1 ? 8 : 16, 40);
        a.fill(0, 0, a.w, 40, 0xFF182850);
        a.fill(0, 0, a.w, 3, 0xFFF0C040), a.fill(0, 37, a.w, 3, 0xFFF0C040);
        // The ends are rounded off with colour-key pixels.
        if (n % 3 == 0) a.fill(0, 0, 4, 40, 0), a.fill(4, 0, 3, 40, 0xFFF0C040);
        if (n % 3 == 2) a.fill(12, 0, 4, 40, 0), a.fill(9, 0, 3, 40, 0xFFF0C040);
        out.push_back(a);
    }
    Art logo("KRVC", 48, 48);
    // Painted from the back: a gold disc, a blue one that leaves a 4-pixel ring, then the white
    // strokes.
    logo.shape(0xFFF0C040, [](float x, float y) { return std::hypot(x - 24, y - 24) < 22; });
    logo.shape(0xFF182850, [](float x, float y) { return std::hypot(x - 24, y - 24) < 18; });
    logo.shape(0xFFFFFFFF, [](float x, float y) { return x > 16 && x < 21 && y > 12 && y < 36; });
    // Two diagonal strokes leave the bar at (21, 24), one going up and one down to the right, and
    // stop at x = 32.
    logo.shape(0xFFFFFFFF, [](float x, float y) { return std::fabs((x - 21) - std::fabs(y - 24)) < 2.5f && x < 32; });
    out.push_back(logo);
    return out;
}

struct Background {
    const char* name;
    uint32_t top, bottom;
};
// front_backgrounds takes its names from this table and front_art_file its colours, so a new row
// is drawn and stored without further changes.
const Background kBackgrounds[] = {
    {"mainmenu.fsh", 0xFF102040, 0xFF203870}, {"conset.fsh", 0xFF201030, 0xFF403060},
    {"credits.fsh", 0xFF102818, 0xFF205030},  {"setup.fsh", 0xFF281810, 0xFF503020},
    {"records.fsh", 0xFF182028, 0xFF304050},
};

Bytes write(const std::vector<Art>& art) {
    std::vector<FshShape> shapes;
    shapes.reserve(art.size());
    for (const Art& a : art) shapes.push_back(a.fsh());
    return write_fsh(shapes);
}

} // namespace

// The list is built on the first call and lives as long as the program, so the returned reference
// stays valid.
const std::vector<std::string>& front_backgrounds() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Background& b : kBackgrounds) n.push_back(b.name);
        return n;
    }();
    return names;
}

// Draws the file afresh on each call. An unknown name gives an empty result, which build_front_art
// treats as a failure for the files it checks.
Bytes front_art_file(const std::string& name) {
    if (name == "btnshape.fsh") return write(btnshape());
    if (name == "btnframe.fsh") return write(btnframe());
    if (name == "btnnavi.fsh") return write(btnnavi());
    if (name == "banner.fsh") return write(banner());
    if (name == "E3.fsh") return write({gradient("E3", 640, 480, 0xFF081830, 0xFF3060A0, 3)});
    for (const Background& b : kBackgrounds) {
        if (name != b.name) continue;
        // Three strips of 160 rows, stacked by the backdrop.
        std::vector<Art> strips;
        for (int n = 0; n < 3; ++n) {
            // The full 640 x 480 picture is drawn for each strip and then cut, so the gradient and
            // the diagonal stripes run on across the seams. Strip 1 copies from pixel 102400, the
            // start of row 160.
            Art whole = gradient(named("BG%02d", n), 640, 480, b.top, b.bottom, 4);
            Art strip(named("BG%02d", n), 640, 160);
            std::copy(whole.px.begin() + 640 * 160 * n, whole.px.begin() + 640 * 160 * (n + 1), strip.px.begin());
            strips.push_back(strip);
        }
        // The other backdrops consist of their strips alone.
        if (name != "mainmenu.fsh") return write(strips);
        // The main menu's table shapes follow its strips.
        std::vector<FshShape> shapes;
        for (const Art& a : strips) shapes.push_back(a.fsh());
        for (FshShape& shape : mainmenu_shapes()) shapes.push_back(std::move(shape));
        return write_fsh(shapes);
    }
    return {};
}

// Stops at the first file that comes out empty; rows stored before that stay in the tree.
bool build_front_art(GameTree& tree, std::string* error) {
    // The two numbers go to different calls, put_in_archive and put_in_row_archive, and are not
    // interchangeable.
    constexpr int BG_VIV = 1, CITYSHOT_VIV = 279;
    const char* rows[3] = {"btnshape.fsh", "btnframe.fsh", "btnnavi.fsh"};
    for (int n = 0; n < 3; ++n) {
        Bytes file = front_art_file(rows[n]);
        if (file.empty()) {
            if (error) *error = std::string(rows[n]) + " could not be written";
            return false;
        }
        // The position in the list sets the row: btnshape goes to 5, btnframe to 6 and btnnavi to
        // 7.
        tree.put_row(5 + n, std::move(file));
    }
    // Both are made and checked before either is stored, so a failure here adds neither.
    Bytes picture = front_art_file("E3.fsh"), banners = front_art_file("banner.fsh");
    if (picture.empty() || banners.empty()) {
        if (error) *error = "the loading picture or the banners could not be written";
        return false;
    }
    tree.put_in_row_archive(CITYSHOT_VIV, "E3.fsh", std::move(picture));
    tree.put_in_archive(BG_VIV, "banner.fsh", std::move(banners));
    for (const std::string& name : front_backgrounds()) tree.put_in_archive(BG_VIV, name, front_art_file(name));
    return true;
}

} // namespace mkdata
