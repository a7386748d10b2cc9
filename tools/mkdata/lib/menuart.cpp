/*
 * Draws the main menu's pictures in memory and fills in its texts. Each picture starts as a
 * transparent Pic of 32-bit colours; the bar, ring and title helpers paint it with fills, discs
 * and blended font glyphs, and a last pass turns the whole list into FshShape records. The order
 * in which pictures are appended is their table row, so adding or dropping one shifts all that
 * follow. The texts take a separate path: a table of string numbers and English words goes through
 * translate() into the caller's list, where strings already present are kept.
 */
#include "tools/mkdata/lib/menuart.h"
#include "tools/mkdata/lib/translate.h"

#include "tools/mkdata/lib/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mkdata {

namespace {

// A canvas of w * h colours stored row by row, each 0xAARRGGBB. It starts as all zeros, so
// whatever is not painted stays fully transparent.
struct Pic {
    int w, h;
    std::vector<uint32_t> px;
    Pic(int width, int height) : w(width), h(height), px(size_t(width * height), 0) {}
    // Overwrites the rectangle, alpha included, without blending. The loop bounds are clipped to
    // the picture, so a box partly or wholly outside it is fine.
    void fill(int x, int y, int fw, int fh, uint32_t c) {
        for (int j = std::max(y, 0); j < std::min(y + fh, h); ++j)
            for (int i = std::max(x, 0); i < std::min(x + fw, w); ++i) px[size_t(j * w + i)] = c;
    }
    // Tests each pixel's centre, hence the 0.5, against the radius. Scanning the whole picture
    // makes clipping unnecessary, and a radius of zero or less paints nothing.
    void disc(float cx, float cy, float r, uint32_t c) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (std::hypot(float(i) + 0.5f - cx, float(j) + 0.5f - cy) < r) px[size_t(j * w + i)] = c;
    }
    // Converts to a shape named after its number, so 7 becomes "M007"; the modulo keeps that to
    // three digits.
    FshShape fsh(int n) const {
        FshShape s;
        char name[8];
        std::snprintf(name, sizeof name, "M%03d", n % 1000);
        s.name = name;
        s.type = '}';
        s.width = w, s.height = h;
        s.pixels.resize(size_t(w * h * 4));
        for (size_t i = 0; i < px.size(); ++i) {
            // The bytes go out lowest first: blue, green, red, alpha.
            const uint32_t c = px[i];
            s.pixels[i * 4 + 0] = uint8_t(c), s.pixels[i * 4 + 1] = uint8_t(c >> 8);
            s.pixels[i * 4 + 2] = uint8_t(c >> 16), s.pixels[i * 4 + 3] = uint8_t(c >> 24);
        }
        return s;
    }
};

// Scales red, green and blue by f and leaves alpha alone. The clamp stops a bright channel from
// spilling into its neighbour: 240 * 1.4 is 336 and becomes 255.
uint32_t shade(uint32_t c, float f) {
    auto ch = [&](int shift) { return uint32_t(std::clamp(float((c >> shift) & 255) * f, 0.f, 255.f)) << shift; };
    return (c & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

// An entry's bar (255 x 32, drawn 24 left of the label): width and
// brightness by frame, so that a picture shows which frame is up.
Pic bar(float part, uint32_t colour) {
    Pic p(255, 32);
    // At least one column is painted however small the part. The first of nine opening frames has
    // part 1/9 and gets 28 columns, the last gets all 255.
    const int w = std::max(1, int(255 * part));
    p.fill(0, 4, w, 26, colour);
    p.fill(0, 4, w, 2, shade(colour, 1.4f));
    return p;
}

// A disc with a brighter dot halfway out from its centre; turn is the dot's angle in radians, so a
// changing turn makes it circle.
Pic ring(int size, uint32_t colour, float turn) {
    Pic p(size, size);
    const float c = float(size) / 2;
    p.disc(c, c, c - 1, colour);
    p.disc(c + std::cos(turn) * c / 2, c + std::sin(turn) * c / 2, c / 4, shade(colour, 1.6f));
    return p;
}

// Lays text in the bold font at a pixel height into the picture, centred
// on x with its capitals' top at y, in colour over what is there.
void title_text(Pic& p, const std::string& text, int height, int cx, int y, uint32_t colour) {
    // The font is rendered with just the characters the text uses, each listed once in ascending
    // order.
    std::vector<uint32_t> codes(text.begin(), text.end());
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    FfnFont f;
    // If the font can't be rendered, the picture is left as it was and the caller is not told.
    if (!render_ffn(font_source(true), height, codes, f, nullptr)) return;
    auto glyph = [&](char c) -> const FfnGlyph* {
        for (const FfnGlyph& g : f.glyphs)
            if (g.code == uint8_t(c)) return &g;
        return nullptr;
    };
    // The first pass measures: width is the sum of the advances, top the smallest yoffset, which
    // later puts the highest glyph's first row at y. Characters without a glyph are skipped in
    // both passes, so the centring holds.
    int width = 0, top = f.ascent;
    for (char c : text)
        if (const FfnGlyph* g = glyph(c)) width += g->advance, top = std::min(top, g->yoffset);
    int x = cx - width / 2;
    for (char c : text) {
        const FfnGlyph* g = glyph(c);
        if (!g) continue;
        for (int j = 0; j < g->height; ++j)
            for (int i = 0; i < g->width; ++i) {
                const int level = f.coverage[size_t((g->y + j) * f.atlaswidth + g->x + i)];
                const int px = x + g->xoffset + i, py = y + g->yoffset - top + j;
                if (!level || px < 0 || py < 0 || px >= p.w || py >= p.h) continue;
                uint32_t& d = p.px[size_t(py * p.w + px)];
                // Weights the two colours by coverage, from 0 to 15. At level 5, 232 under 24
                // gives (232 * 10 + 24 * 5) / 15 = 162.
                auto mix = [&](int shift) {
                    const int a = int((d >> shift) & 255), b = int((colour >> shift) & 255);
                    return uint32_t((a * (15 - level) + b * level) / 15) << shift;
                };
                // The alpha underneath is kept, so text on unpainted pixels would stay invisible;
                // the box has to be filled first.
                d = (d & 0xFF000000u) | mix(16) | mix(8) | mix(0);
            }
        x += g->advance;
    }
}

} // namespace

std::vector<FshShape> mainmenu_shapes() {
    std::vector<Pic> pics;
    // Appends count pictures, passing make the frame number and the count so that it can work out
    // its own share of the run.
    auto frames = [&](int count, auto make) {
        for (int f = 0; f < count; ++f) pics.push_back(make(f, count));
    };
    // 0-8 opening, 9-30 highlight, 31-49 pulse, 50-59 closing.
    frames(9, [](int f, int n) { return bar(float(f + 1) / float(n), 0xC0305890); });
    frames(22, [](int f, int n) { return bar(1.f, shade(0xE0C08020, 0.6f + 0.6f * float(f) / float(n - 1))); });
    // The factor runs from 0.8 to 1.2; red, at 240, reaches its ceiling before the last frame.
    frames(19, [](int f, int n) { return bar(1.f, shade(0xE0F0C040, 0.8f + 0.4f * float(f) / float(n - 1))); });
    // Shrinks from the full width to a tenth, so the last frame still shows a stub.
    frames(10, [](int f, int n) { return bar(1.f - float(f) / float(n), 0xC0A04030); });
    // 60-72 and 74-87 the alternating animations, 89-103 the loop; 73 and 88
    // are spare.
    frames(13, [](int f, int) { return ring(64, 0xC040A0E0, float(f) * 0.48f); });
    // A transparent pixel holds the spare row, keeping the numbers after it in place.
    pics.push_back(Pic(1, 1));
    frames(14, [](int f, int) { return ring(64, 0xC0E06040, float(f) * 0.45f); });
    pics.push_back(Pic(1, 1));
    // 15 steps of 0.42 make 6.3, about one full turn, so the last frame leads back into the first.
    // The two runs above are stepped the same way.
    frames(15, [](int f, int) { return ring(120, 0x80204878, float(f) * 0.42f); });
    // 104 the title picture.
    Pic title(224, 40);
    title.fill(0, 0, 224, 40, MAINMENU_TITLECOLOUR);
    title.fill(8, 30, 208, 4, 0xFF182850);
    title_text(title, "HOCKEY", 28, 112, 6, 0xFF182850);
    pics.push_back(title);
    // 105 and 106 the carousel pictures.
    pics.push_back(ring(28, 0xFFB0C8E8, 0.f));
    pics.push_back(ring(22, 0xFFE8D0A0, 1.f));
    // 107-138 the flying logos: 24-48 pixels, some taller than the band.
    for (int n = 0; n < 32; ++n) {
        // The remainders spread the sizes without a random source: widths 28 to 51, heights 20 to
        // 48. Logo 1 is 35 by 25.
        const int w = 28 + (n * 7) % 24, h = 20 + (n * 5) % 29;
        Pic logo(w, h);
        // Each channel stays within 40 to 239, so it fits its byte and no logo is near black.
        const uint32_t c = 0xFF000000u | uint32_t((n * 53) % 200 + 40) << 16 | uint32_t((n * 97) % 200 + 40) << 8 |
                           uint32_t((n * 31) % 200 + 40);
        logo.disc(float(w) / 2, float(h) / 2, float(std::min(w, h)) / 2 - 1, c);
        pics.push_back(logo);
    }
    std::vector<FshShape> out;
    for (size_t n = 0; n < pics.size(); ++n) out.push_back(pics[n].fsh(int(n)));
    return out;
}

// Fills the menu's strings into s, indexed by string number, lengthening the list where it is too
// short. A slot that already holds text is left alone.
void mainmenu_front_strings(std::vector<std::string>& s, int language) {
    struct Text {
        int n;
        const char* text;
    };
    static const Text kTexts[] = {
        // The entries and their hints.
        {2544, "Exhibition"}, {2545, "Season"}, {2501, "Profiles"}, {2498, "Records"}, {2578, "Tournament"},
        {2579, "Practice"}, {1024, "Play an exhibition match"}, {2580, "Play a season"},
        {2502, "Your profiles"}, {2499, "The league's records"}, {1821, "Play a tournament"},
        {2581, "Practise on the ice"},
        // The bar and its lists.
        {6, "Mode"}, {1351, "League"}, {1052, "Options"}, {120, "Load a saved game"}, {1032, "Load a highlight"},
        {1054, "Choose a game mode"}, {1031, "Exit"}, {99, "Standings"}, {71, "Schedule"}, {220, "Statistics"},
        {69, "Rosters"}, {73, "Trades"}, {70, "Free agents"}, {1352, "Reset rosters"},
        {1353, "Reset and save rosters"}, {74, "Season"}, {398, "Playoffs"}, {75, "Exhibition"},
        {2503, "Edit profile"}, {2504, "New profile"}, {2505, "Challenges"}, {2621, "Cards"},
        {2506, "Delete profile"},
        // Questions and notices.
        {495, "Put every roster back as it was?"}, {1211, "You are in exhibition mode already."},
        {259, "No saved games yet."}, {638, "No highlights yet."},
        {2815, "There is no profile yet. Create one?"}, {1602, "Welcome!"},
    };
    // The set-up's side markers: home and away in the language's own letters.
    static const char* const kSides[6][2] = {{"H", "A"}, {"H", "B"}, {"H", "A"}, {"K", "V"}, {"D", "E"}, {"D", "H"}};
    // An unknown language falls back to row 0 for the side letters; translate() is given the
    // number unchanged.
    const int l = language >= 0 && language <= 5 ? language : 0;
    for (const Text& t : kTexts) {
        if (s.size() <= size_t(t.n)) s.resize(size_t(t.n) + 1);
        if (s[size_t(t.n)].empty()) s[size_t(t.n)] = translate(t.text, language);
    }
    // No resize is needed here: the loop above has reached number 2815, so slots 1015 and 1016
    // exist.
    for (int side = 0; side < 2; ++side)
        if (s[size_t(1015 + side)].empty()) s[size_t(1015 + side)] = kSides[l][side];
}

} // namespace mkdata
