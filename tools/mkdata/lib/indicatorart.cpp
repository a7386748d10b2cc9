#include "tools/mkdata/lib/indicatorart.h"

#include "tools/mkdata/lib/shapes.h"

#include <cmath>
#include <functional>
#include <vector>

namespace mkdata {

namespace {

constexpr float PI = 3.14159265f;

// A 32-bit shape of n x n texels (blue, green, red, alpha), each from the
// pixel's centre given as 4-4-4-4: the texture pages keep 4 bits of each.
FshShape art(const char* name, int n, const std::function<uint16_t(float, float)>& texel) {
    FshShape s;
    s.name = name, s.type = '}', s.width = n, s.height = n;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint16_t v = texel(float(x) + 0.5f, float(y) + 0.5f);
            for (int shift : {0, 4, 8, 12}) s.pixels.push_back(uint8_t(((v >> shift) & 15) * 17));
        }
    return s;
}

// The ring: opaque white between radii 21 and 30 of a 64 side, three
// notches cut into its inner edge a third of a turn apart.
uint16_t ring0(float x, float y) {
    const float dx = x - 32, dy = y - 32, r = std::hypot(dx, dy);
    if (r < 21 || r > 30) return 0;
    float a = std::atan2(dy, dx);
    if (a < 0) a += 2 * PI;
    const float sector = std::fmod(a, 2 * PI / 3);
    const bool notch = sector < 0.22f && r < 25;
    return notch ? 0 : 0xFFFF;
}

// The second ring: a thin outer band and a faint fill inside it.
uint16_t ring1(float x, float y) {
    const float r = std::hypot(x - 32, y - 32);
    if (r > 31) return 0;
    if (r > 27) return 0xFFFF;
    return 0x4FFF;
}

// The arrow: a triangle with its tip at the right edge's middle.
uint16_t arrow(float x, float y) {
    const float half = 8 * (1 - x / 16);
    return std::fabs(y - 8) <= half ? 0xFFFF : 0;
}

// Icons on a dark disc: a bar pattern for the hitter, a bolt for the hard
// shot, cross hairs for the accurate shot, a star for the hero.
uint16_t icon_disc(float x, float y, bool mark) {
    const float r = std::hypot(x - 8, y - 8);
    if (r > 7.5f) return 0;
    return mark ? 0xFFFF : 0xF224;
}
uint16_t bigh(float x, float y) {
    const bool mark = (std::fabs(x - 5) < 1.2f || std::fabs(x - 11) < 1.2f || std::fabs(y - 8) < 1.0f) &&
                      std::fabs(y - 8) < 4.5f;
    return icon_disc(x, y, mark);
}
uint16_t bigs(float x, float y) {
    const bool mark = std::fabs((x - 8) + 0.6f * (y - 8)) < 1.3f && std::fabs(y - 8) < 5;
    return icon_disc(x, y, mark);
}
uint16_t acur(float x, float y) {
    const float r = std::hypot(x - 8, y - 8);
    const bool mark = std::fabs(r - 4.5f) < 0.8f || std::fabs(x - 8) < 0.6f || std::fabs(y - 8) < 0.6f;
    return icon_disc(x, y, mark);
}
uint16_t hero(float x, float y) {
    const float dx = x - 8, dy = y - 8;
    const float star = 2.5f + 2.5f * std::cos(5 * (std::atan2(dy, dx) + PI / 2));
    return icon_disc(x, y, std::hypot(dx, dy) < star);
}

} // namespace

Bytes indicator_shapes() {
    const std::vector<FshShape> shapes = {
        art("RNG0", 64, ring0), art("RNG1", 64, ring1), art("arrw", 16, arrow), art("bigh", 16, bigh),
        art("bigs", 16, bigs),  art("acur", 16, acur),  art("hero", 16, hero),
    };
    return write_fsh(shapes);
}

} // namespace mkdata
