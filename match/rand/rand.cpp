#include "match/rand/rand.h"

#include "match/state/state.h"

namespace {
uint32_t g_present = 1;
}

int RAND_Next(int n) {
    int16_t m = int16_t(n);
    gMatch.seed = gMatch.seed * 3141592621u + 1u;
    if (m < 1) return 0; // a range that is no range draws nothing useful
    uint32_t r = (((gMatch.seed >> 8) & 0xFFFFu) * uint32_t(m)) >> 16;
    return int16_t(r);
}

void RAND_SetSeed(uint32_t seed) {
    gMatch.seed = seed;
}

uint32_t RAND_GetSeed() {
    return gMatch.seed;
}

void PRAND_Seed(uint32_t seed) {
    // Apart from the game generator's sequence: a different multiplier on a
    // scrambled start.
    g_present = (seed ^ 0x5DEECE66u) * 2654435761u + 12345u;
}

int PRAND_Next() {
    g_present = g_present * 1103515245u + 12345u;
    return int((g_present >> 16) & 0x7FFF);
}

uint32_t PRAND_State() {
    return g_present;
}

void PRAND_SetState(uint32_t state) {
    g_present = state;
}
