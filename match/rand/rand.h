// The game random generator behind every chance of play, whose state is the
// match block's seed (saved and restored with it), and a second generator for
// presentation choices (highlight chances, scene and look choices), seeded at
// match set-up from the same set-up seed but drawing apart, so that a match
// replays the same from its seed and input frames whatever the C run-time
// generator did elsewhere.
#pragma once
#include <cstdint>

// 0..n-1 for n 1..32,767 (n is taken as a signed 16-bit value); 0 for n < 1.
int RAND_Next(int n);
void RAND_SetSeed(uint32_t seed);
uint32_t RAND_GetSeed();

// The presentation generator: 0..32,767, like the C run-time's rand().
void PRAND_Seed(uint32_t seed);
int PRAND_Next();
// The presentation generator's state, for a saved game to carry.
uint32_t PRAND_State();
void PRAND_SetState(uint32_t state);
