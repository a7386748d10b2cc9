#include "ai/standin/steerhooks.h"

namespace {
uint32_t g_options = 0;
} // namespace

__attribute__((weak)) int AI_GetBehaviourFlags(const Actor*) {
    return 0;
}
__attribute__((weak)) bool AI_IsSetPlayLocked() {
    return false;
}
__attribute__((weak)) bool AI_IsBreakawayDefender(const MatchPlayer*) {
    return false;
}
__attribute__((weak)) Actor* PASS_GetReceiver() {
    return nullptr;
}
uint32_t AI_GetGameplayOptions() {
    return g_options;
}
void AI_SetGameplayOptions(uint32_t bits) {
    g_options = bits;
}
