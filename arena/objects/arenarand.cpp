/*
 * Steps one shared linear congruential state and turns its bits into bounded integers or unit
 * floats.
 */
#include "arena/objects/arenarand.h"

namespace {
uint32_t g_state = 1;

uint32_t next() {
    g_state = g_state * 1103515245u + 12345u;
    return (g_state >> 16) & 0x7FFF;
}
} // namespace

int ARENA_Random(int n) {
    return n > 0 ? int((next() << 15 | next()) % uint32_t(n)) : 0;
}

float ARENA_RandomUnit() {
    // At most 32767 / 32768, so 1 is never reached.
    return float(next()) / 32768.0f;
}

void ARENA_SeedRandom(uint32_t seed) {
    g_state = seed;
}
