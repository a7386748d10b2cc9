// Band-limited resampling: the signal is zero-stuffed by an integer factor,
// filtered in 8192-point blocks by fast convolution with a filter designed
// by frequency sampling and a Hann window, and read out at fractional
// positions by cubic Hermite interpolation.
#pragma once
#include <cstdint>

#include "soundlib/filter/filter.h"
#include "soundlib/model/model.h"

constexpr int SONDRO_RESAMPLEPOINTS = 100;
constexpr int SONDRO_RESAMPLEBLOCK = 8192;

// What drives the interpolator. Point frequencies are fractions of the
// input's Nyquist frequency.
struct SRESAMPLEPROFILE {
    int32_t halfwidth; // W: 2 W L + 1 taps in the zero-stuffed domain
    int32_t invert;    // nonzero: gain minus the low-pass
    int32_t stuffing;  // L: 1 or a power of two
    float ratio;       // R: output samples per zero-stuffed sample
    float gain;        // G
    int32_t points;    // 2..100
    float x[SONDRO_RESAMPLEPOINTS];
    float y[SONDRO_RESAMPLEPOINTS];
};

// Parses a profile text of at most length bytes ("resample filter", W,
// invert, L, R, G, then "x y" lines up to the first x of 1.0); 1, or 0.
int SONDROI_parseresampleprofile(const char* text, int32_t length, SRESAMPLEPROFILE* profile);
// Resamples n frames into m output samples (new buffer in *out); 1, or 0
// with the message.
int SONDROI_resamplechannel(const int16_t* in, int32_t n, int32_t m, const SRESAMPLEPROFILE* profile,
                            int16_t** out);

// The filter callbacks (types 120 and 220): 1, or -1 with the message.
int SONDROI_resamplefilter(SSOUND* track, const SFILTERVALUE* values);
int SONDROI_resampfilterfilter(SSOUND* track, const SFILTERVALUE* values);

// Type 120 to the rate: 1 when it did not fail, else 0.
int SONDRO_resamplesound(SSOUND* track, int32_t rate);
int SONDRO_resamplesinfo(SINFO* info, int32_t rate);
