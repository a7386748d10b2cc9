// Little-endian fields of the arena's replay records.
#pragma once
#include <cstdint>
#include <cstring>

inline void REC_Put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

inline uint32_t REC_Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void REC_PutFloat(uint8_t* p, float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    REC_Put32(p, b);
}

inline float REC_GetFloat(const uint8_t* p) {
    const uint32_t b = REC_Get32(p);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// A channel's notice of the replay mode: live play's state is kept (save)
// when a replay starts showing recorded frames (modes 4 and 5) and given
// back (restore) when live play resumes (mode 1).
inline void REC_KeepThroughReplay(int mode, bool* held, void (*save)(), void (*restore)()) {
    if ((mode == 4 || mode == 5) && !*held) {
        save();
        *held = true;
    } else if (mode == 1 && *held) {
        restore();
        *held = false;
    }
}
