/*
 * Lowers streams 2 and 1 while ducked and raises them again afterwards, with a flag that makes a
 * repeated duck or unduck do nothing. Neither change is made while the game sound is paused.
 */
#include "sound/duck/duck.h"

#include "sound/game/aud.h"

namespace {
bool g_armed = false, g_ducked = false;
constexpr int kDuckPercent[4] = {30, 15, 33, 20};
} // namespace

void DMAN_EnableDucking() {
    g_armed = true;
    g_ducked = false;
}

void DMAN_DisableDucking() {
    g_armed = false;
    g_ducked = false;
}

bool DMAN_IsDucked() {
    return g_ducked;
}

int DMAN_DuckedVolume(int volume, int kind) {
    if (!g_ducked || kind < 0 || kind > 3) return volume;
    return volume - volume * kDuckPercent[kind] / 100;
}

void DMAN_DuckAudio() {
    if (g_ducked || AUD_IsPaused()) return;
    AUD_StartDuckEvent();
    int v2 = AUD_StreamGetVolume(2), v1 = AUD_StreamGetVolume(1);
    AUD_StreamFadeVolume(2, v2 - v2 * 33 / 100, 20);
    AUD_StreamFadeVolume(1, v1 - v1 * 20 / 100, 20);
    g_ducked = true;
}

void DMAN_UnduckAudio() {
    if (!g_ducked || AUD_IsPaused()) return;
    AUD_StopDuckEvent();
    // A volume raised while ducked would come back above the top.
    auto up = [](int v, int pct) {
        int r = v * 100 / pct;
        return r > 100 ? 100 : r;
    };
    // Divides by the share that was left: 100 ducks by 33 percent to 67, and 67 * 100 / 67 gives
    // 100 again.
    AUD_StreamFadeVolume(2, up(AUD_StreamGetVolume(2), 67), 20);
    AUD_StreamFadeVolume(1, up(AUD_StreamGetVolume(1), 80), 20);
    g_ducked = false;
}
