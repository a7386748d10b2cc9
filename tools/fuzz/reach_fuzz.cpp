// libFuzzer target for the goaltender reach table reader: any bytes are
// refused with a reason or read into a whole table whose every cell answers.
#include "match/shot/reach.h"

#include <cstdint>
#include <string>

namespace {
bool even_banks(uint32_t anim) { return (anim >> 16) % 2 == 0; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    ReachTable t;
    std::string error;
    if (!REACH_Read(data, int(size), &t, size % 2 ? even_banks : nullptr, &error)) {
        if (error.empty() || !t.entries.empty()) __builtin_trap();
        return 0;
    }
    unsigned sum = 0;
    for (int c = 0; c < REACH_COLUMNS; ++c)
        for (int r = 0; r < REACH_ROWS; ++r)
            for (int k = 0; k < REACH_TYPES; ++k)
                for (int o = 0; o < REACH_OUTCOMES; ++o) {
                    const ReachEntry* e = REACH_Entry(t, c, r, k, o);
                    if (!e || e->ticks > REACH_MAX_TICKS) __builtin_trap();
                    sum += e->ticks;
                }
    (void)sum;
    return 0;
}
