/*
 * Draws each cursor frame pixel by pixel from a table of kinds, packs the frames into one shape
 * file and stores that in the game tree.
 */
#include "tools/mkdata/lib/cursors.h"

#include "tools/mkdata/lib/shapes.h"

#include <cstdio>

namespace mkdata {

namespace {

struct Kind {
    const char* name;
    int frames;
    uint32_t rgb;
};

constexpr Kind kKinds[5] = {
    {"PT", 4, 0xFF00FF}, {"LD", 4, 0xFFFF00}, {"GR", 1, 0x00FF00}, {"DR", 1, 0x00FFFF}, {"GV", 1, 0xFF8000},
};

// An arrow: the triangle below the diagonal from the tip, and a stem; frame
// n of an animated kind carries a notch that moves down the stem.
bool inside(int x, int y, int frame) {
    // The head spans x 0 to 8 at rows 8 and 9, its widest, and narrows to x 0 to 7 at row 10.
    if (x <= y && x + y < 18) return true;
    if (x >= 4 && x <= 6 && y >= 9 && y < 16 && y != 11 + frame) return true;
    return false;
}

} // namespace

uint32_t cursor_colour(int kind) {
    // An out-of-range kind gives 0, a colour that no table entry uses.
    return kind >= 0 && kind < 5 ? kKinds[kind].rgb : 0;
}

Bytes cursor_file() {
    std::vector<FshShape> shapes;
    for (const Kind& k : kKinds)
        for (int f = 0; f < k.frames; ++f) {
            FshShape s;
            char name[16];
            std::snprintf(name, sizeof name, "%s%02d", k.name, f);
            s.name = name;
            s.type = '}';
            s.width = s.height = CURSOR_SIZE;
            // The resize zero-fills, so pixels outside the arrow keep alpha 0.
            s.pixels.resize(size_t(CURSOR_SIZE * CURSOR_SIZE * 4));
            for (int y = 0; y < CURSOR_SIZE; ++y)
                for (int x = 0; x < CURSOR_SIZE; ++x) {
                    if (!inside(x, y, f)) continue;
                    uint8_t* p = &s.pixels[size_t((y * CURSOR_SIZE + x) * 4)];
                    // Stored blue, green, red, alpha: 0xFF8000 becomes 00 80 FF FF.
                    p[0] = uint8_t(k.rgb), p[1] = uint8_t(k.rgb >> 8), p[2] = uint8_t(k.rgb >> 16), p[3] = 0xFF;
                }
            shapes.push_back(std::move(s));
        }
    return write_fsh(shapes);
}

bool build_cursors(GameTree& tree, std::string* error) {
    Bytes file = cursor_file();
    // An empty result counts as failure and leaves the tree untouched; error may be null.
    if (file.empty()) {
        if (error) *error = "cursor.fsh could not be written";
        return false;
    }
    tree.put_row(8, std::move(file));
    return true;
}

} // namespace mkdata
