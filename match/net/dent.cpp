/*
 * Holds a single dent record that the first hit fills and later hits leave alone until
 * NET_ResetDent clears it.
 */
#include "match/net/dent.h"

#include "match/state/state.h"

namespace {
NetDent gDent;
constexpr int32_t kReplayUnitsPerTick = 330;
} // namespace

void NET_StartDent(const NetDent& dent) {
    if (gDent.active) return;
    gDent = dent;
    // Worked out afresh from the hit, so the net value in a recorded dent is ignored.
    gDent.net = dent.hit.y >= 0.0f ? 0 : 1;
    gDent.active = true;
}

void NET_Dent(float hitX, float hitH, float hitY, float velX, float velH, float velY) {
    NetDent d;
    d.hit = {hitX, hitH, hitY};
    d.velocity = {velX, velH, velY};
    d.startTime = int32_t(gMatch.tick * uint32_t(kReplayUnitsPerTick));
    NET_StartDent(d);
}

void NET_ResetDent() {
    gDent = NetDent{};
}

const NetDent& NET_GetDent() {
    return gDent;
}
