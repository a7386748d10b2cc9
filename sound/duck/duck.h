// The ducking of music and crowd under play-by-play speech.
#pragma once

void DMAN_EnableDucking();
void DMAN_DisableDucking();
bool DMAN_IsDucked();
// volume less the kind's percentage (30, 15, 33, 20) while ducked.
int DMAN_DuckedVolume(int volume, int kind);
void DMAN_DuckAudio();
void DMAN_UnduckAudio();
