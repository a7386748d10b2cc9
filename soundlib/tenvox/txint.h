// What the Tenvox encoder and decoder share.
#pragma once
#include "soundlib/tenvox/tenvox.h"

namespace tenvox {

// The synthesis and analysis blocks over which the coefficients move from
// their old values to the frame's in four equal steps.
constexpr int BLOCKS[4] = {12, 12, 12, 396};

// The dequantised reflection coefficient of code c.
float dequant(int c);
// Table A (6-bit codes) and table B (5-bit codes).
float tablea(int index);
float tableb(int index);
void gaintable(float base, float ratio, float* table);
// Reflection coefficients to the direct-form a[1..12] (a[0] unused).
void stepup(const float* k, float* a);
// The half-rate interpolation of position j from x[0..n-1] (0 outside).
float interpolate(const float* x, int n, int j);

// Appends n bits of the value, its least significant first.
void putbits(STXENCODER* s, uint32_t value, int n);
// Writes excitation values with the coded-mode table (state 0 at the start,
// zero runs gathered into run codes).
void putexcitation(STXENCODER* s, const int* values, int n);

} // namespace tenvox
