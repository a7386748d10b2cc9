#include "tools/mkdata/lib/effects.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace mkdata {

namespace {

// A square 1-5-5-5 shape of the given size: level(dx, dy) in [0, 1] gives
// the grey of a texel (dx, dy from the centre in units of the radius); a
// level below 0 is clear.
FshShape disc(const char* name, int size, const std::function<float(float, float)>& level) {
    FshShape s;
    s.name = name, s.type = '~', s.width = s.height = size;
    const float half = float(size) / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
            const float l = level(dx, dy);
            uint16_t p = 0;
            if (l >= 0) {
                const int g = std::clamp(int(l * 31.0f + 0.5f), 0, 31);
                p = uint16_t(0x8000 | g << 10 | g << 5 | g);
            }
            s.pixels.push_back(uint8_t(p)), s.pixels.push_back(uint8_t(p >> 8));
        }
    return s;
}

float smooth(float u) {
    u = std::clamp(u, 0.0f, 1.0f);
    return u * u * (3 - 2 * u);
}

} // namespace

FshShape effect_puff() {
    // A soft ball of smoke, white in the middle (the streaks take their
    // colour from there).
    return disc("POOF", 32, [](float dx, float dy) {
        const float r = std::sqrt(dx * dx + dy * dy);
        return r > 1 ? -1.0f : smooth((1 - r) * 1.6f);
    });
}

FshShape effect_spray() {
    // A round fleck of ice, white in the middle.
    return disc("SPRA", 16, [](float dx, float dy) {
        const float r = std::sqrt(dx * dx + dy * dy);
        return r > 1 ? -1.0f : 0.55f + 0.45f * smooth((1 - r) * 2);
    });
}

FshShape effect_spot() {
    // A pool of light with four brighter petals, so that its turning shows.
    return disc("SPOT", 64, [](float dx, float dy) {
        const float r = std::sqrt(dx * dx + dy * dy);
        const float petals = 0.75f + 0.25f * std::cos(4 * std::atan2(dy, dx));
        return smooth((1 - r) * 4) * petals;
    });
}

FshShape effect_followspot() {
    // A round pool with a bright core and a soft rim.
    return disc("SP02", 64, [](float dx, float dy) {
        const float r = std::sqrt(dx * dx + dy * dy);
        return smooth((1 - r) * 5) * (0.8f + 0.2f * smooth((1 - r) * 2));
    });
}

} // namespace mkdata
