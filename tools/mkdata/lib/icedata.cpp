#include "tools/mkdata/lib/icedata.h"

#include "tools/mkdata/lib/effects.h"
#include "tools/mkdata/lib/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace mkdata {

PliModelDesc ice_reflection(PliModelDesc m) {
    for (Vec3& p : m.positions) p[1] = -p[1];
    for (Vec3& n : m.normals) n[1] = -n[1];
    for (auto& g : m.groups) g.cull = false;
    return m;
}

Bytes icex_texture() {
    // Skate marks: short strokes at a spread of angles, drawn from a fixed
    // sequence so the file is the same on every build. The shape repeats
    // across the ice, so strokes wrap at its edges.
    const int size = 64;
    std::vector<int> level(size_t(size * size), 0);
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int k = 0; k < 40; ++k) {
        const float x0 = float(next() % size), y0 = float(next() % size);
        const float a = float(next() % 628) / 100.0f, length = 6.0f + float(next() % 18);
        // At most half bright: added at the wear's strength, fresh ice shows
        // them faintly and only worn ice brightly.
        const int bright = 6 + int(next() % 9);
        for (int t = 0; t <= int(length); ++t) {
            const int x = (int(x0 + std::cos(a) * float(t)) % size + size) % size;
            const int y = (int(y0 + std::sin(a) * float(t)) % size + size) % size;
            int& v = level[size_t(y * size + x)];
            v = std::min(16, v + bright);
        }
    }
    FshShape s;
    s.name = "SCRH", s.type = 'x', s.width = s.height = size;
    for (int v : level) {
        const uint16_t p = uint16_t(v << 11 | (2 * v) << 5 | v);
        s.pixels.push_back(uint8_t(p)), s.pixels.push_back(uint8_t(p >> 8));
    }
    // The ice spotlights' pools beside the scratches.
    FshShape shapes[] = {s, effect_spot(), effect_followspot()};
    return write_fsh(shapes);
}

} // namespace mkdata
