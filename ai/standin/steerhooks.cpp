/*
 * Keeps one option word, zero until set, for later reads.
 */
#include "ai/standin/steerhooks.h"

namespace {
uint32_t g_options = 0;
} // namespace

uint32_t AI_GetGameplayOptions() {
    return g_options;
}
void AI_SetGameplayOptions(uint32_t bits) {
    g_options = bits;
}
