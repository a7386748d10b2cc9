#include "sound/services.h"

namespace {
AudGameEventCall g_last{-1, -1, -1, 0, 0, {}};
int g_count;
} // namespace

int32_t AUD_GameEventCue(const AudGameEventCall& call) {
    g_last = call;
    ++g_count;
    return AUD_CUE_STANDIN | int32_t(call.id);
}

const AudGameEventCall& AUD_LastGameEventCue() {
    return g_last;
}

int AUD_GameEventCueCount() {
    return g_count;
}

void AUD_ResetGameEventCues() {
    g_last = AudGameEventCall{-1, -1, -1, 0, 0, {}};
    g_count = 0;
}
