// Stand-ins of the match sound and speech until they are built. They
// keep the contract the game shell relies on: the game sound's start arms
// the ducking and its shutdown disarms it; the stream channels keep the
// volume last set (100 at first); nothing plays.
#pragma once

void AUD_GameSoundInit();
void AUD_GameSoundShutdown();
void AUD_StopSoundLib();
void AUD_SetEnabled(int flag);
int AUD_IsEnabled();
void AUD_Pause();
void AUD_Resume();
int AUD_IsPaused();
void AUD_FadeMasterVolume(int target);
void AUD_SetListener(const float* position, const float* target, float heading, float pitch);
void AUD_StartDuckEvent();
void AUD_StopDuckEvent();
int AUD_StreamGetVolume(int channel);
void AUD_StreamFadeVolume(int channel, int volume, int fadeTime);
bool AUD_StreamIsBusy(int channel);
// Play-by-play: whether it is on, and whether the speech stream has a request.
bool PBP_IsEnabled();
bool PBP_HasRequest();
void PBP_Service();
void PBP_InitDebugPanel();
