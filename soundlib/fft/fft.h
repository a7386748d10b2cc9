// A complex radix-2 decimation-in-time FFT on single-precision arrays, for
// the resampler's filter design and block convolution. Its argument checks
// are programming errors of the caller: they print to standard error and
// end the process.
#pragma once
#include <cstdint>

// Transforms n complex values (n a power of two). imagin may be null (all
// zeros); the inverse divides every output by n. The inputs are not changed.
void fft_float(uint32_t n, int inverse, const float* realin, const float* imagin, float* realout,
               float* imagout);

int SONDROI_ispoweroftwo(uint32_t n); // 2, 4, 8 ... 2^31
uint32_t SONDROI_bitsneeded(uint32_t n);
uint32_t SONDROI_reversebits(uint32_t index, uint32_t bits);
// Bin k's frequency as a fraction of the sample rate: negative above n/2.
double SONDROI_indextofrequency(uint32_t n, uint32_t k);
