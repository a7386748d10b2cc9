// The front end's sounds: 23 ids, each a module event of the game sound
// layer with or without one value.
#pragma once

constexpr int FE_SOUNDS = 23;

// The event of sound id (-1 for an id out of range or a row without one);
// *value the row's fixed value, -1 none.
int FE_SoundEvent(int id, int* value);
// Plays id 0-22; out of range or an empty row plays nothing. 1 when played.
int FE_PlaySound(int id);
// The row's event with the given value.
int FE_PlaySoundValue(int id, int value);

// The sounds played, in order, as id * 1000 + value (value 999 none; tests).
int FE_SoundsPlayedCount();
int FE_SoundsPlayedAt(int n);
void FE_SoundsPlayedClear();
