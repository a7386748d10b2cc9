#include "tools/mkdata/lib/transart.h"

#include "tools/mkdata/lib/shapes.h"

#include <cmath>

namespace mkdata {

Bytes transition_shapes() {
    constexpr int N = 128;
    constexpr float PI = 3.14159265f;
    FshShape s;
    s.name = "LOGO", s.type = 'm', s.width = N, s.height = N;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const float dx = float(x) + 0.5f - N / 2.0f, dy = float(y) + 0.5f - N / 2.0f;
            const float r = std::hypot(dx, dy), a = std::atan2(dy, dx);
            // A gold ring round a dark blue disc with a white five-pointed star.
            const float star = 22 + 14 * std::cos(5 * (a + PI / 2));
            uint16_t v = 0; // transparent outside the ring
            if (r < 52)
                v = r < star ? 0xFFFF : 0xF236;
            else if (r < 62)
                v = 0xFEC3;
            s.pixels.push_back(uint8_t(v)), s.pixels.push_back(uint8_t(v >> 8));
        }
    const FshShape shapes[1] = {s};
    return write_fsh(shapes);
}

} // namespace mkdata
