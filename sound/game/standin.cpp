/*
 * Answers the match sound and speech calls with a little remembered state and no playback. The
 * enabled flag, pause flag and channel volumes live in file-wide variables, which neither the
 * start nor the shutdown resets.
 */
#include "sound/game/standin.h"

#include "sound/duck/duck.h"

namespace {
int g_enabled = 1;
int g_paused = 0;
int g_volume[4] = {100, 100, 100, 100};
} // namespace

void AUD_GameSoundInit() {
    DMAN_EnableDucking();
}
void AUD_GameSoundShutdown() {
    DMAN_DisableDucking();
}
void AUD_StopSoundLib() {}
void AUD_SetEnabled(int flag) {
    g_enabled = flag ? 1 : 0;
}
int AUD_IsEnabled() {
    return g_enabled;
}
void AUD_Pause() {
    g_paused = 1;
}
void AUD_Resume() {
    g_paused = 0;
}
int AUD_IsPaused() {
    return g_paused;
}
void AUD_FadeMasterVolume(int) {}
void AUD_SetListener(const float*, const float*, float, float) {}
void AUD_StartDuckEvent() {}
void AUD_StopDuckEvent() {}
int AUD_StreamGetVolume(int channel) {
    return channel >= 0 && channel < 4 ? g_volume[channel] : 0;
}
// Takes the target at once, whatever the fade time, and clamps it to 0-100: 130 is kept as 100.
// Channels outside 0-3 are ignored.
void AUD_StreamFadeVolume(int channel, int volume, int) {
    if (channel >= 0 && channel < 4) g_volume[channel] = volume < 0 ? 0 : volume > 100 ? 100 : volume;
}
bool AUD_StreamIsBusy(int) {
    return false;
}
bool PBP_IsEnabled() {
    return false;
}
bool PBP_HasRequest() {
    return false;
}
void PBP_Service() {}
void PBP_InitDebugPanel() {}
