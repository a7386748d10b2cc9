// The arena's own random numbers (the crowd, the flashes, the scoreboard's
// slides, the noise table): drawing never touches the generator the match
// plays from, so that a match plays the same however often it is drawn.
#pragma once
#include <cstdint>

// A number below n (0 for n <= 0).
int ARENA_Random(int n);
// In [0, 1).
float ARENA_RandomUnit();
// Back to the start of the sequence (each match's set-up).
void ARENA_SeedRandom(uint32_t seed);
