// libFuzzer target for the one-timer table reader: any bytes are refused
// with a reason and an empty table, or read into cells whose every value is
// one the planning can use.
#include "ai/reception/ottable.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {
bool even_banks(uint32_t anim) { return (anim >> 16) % 2 == 0; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    OneTimerEntry t[192];
    std::string error;
    const bool ok = OTTABLE_Read(data, int(size), t, size % 2 ? even_banks : nullptr, &error);
    for (const OneTimerEntry& e : t) {
        if (!ok && (e.anim || error.empty())) __builtin_trap();
        if (!e.anim) continue;
        if (e.contact < 1 || e.release < e.contact || e.release > OTTABLE_MAX_FRAME) __builtin_trap();
        if (!std::isfinite(e.bladeDistance) || e.bladeDistance < 0 || !std::isfinite(e.bladeAngle)) __builtin_trap();
    }
    return 0;
}
