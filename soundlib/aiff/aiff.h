// Row 0, "Apple AIFF/AIFC": AIFF files of 8- or 16-bit big-endian PCM and
// AIFF-C files holding the same ("NONE") or DVI ADPCM ("ADP4"), with the
// sustain loop in "INST" and "MARK" and user data in "APPL" chunks.
#pragma once
#include <cstdint>

#include "soundlib/model/model.h"

SABOUT* SONDROI_aiffabout();
int SONDROI_aiffidentify(FSTREAM* stream);
int SONDROI_aiffinfo(SINSTANCE* instance, SINFO** info, int element);
int SONDROI_aiffread(SINSTANCE* instance, SINFO* info, int element);
int SONDROI_aiffwrite(SINSTANCE* instance, SINFO* info, int element);

// The same for a "FORM" that starts at the position (the hybrid format
// holds them inside chunks of its own). 1, or 0 with the message.
int SONDROI_aiffinfoat(FSTREAM* stream, int64_t form, SINFO** info);
int SONDROI_aiffreadat(FSTREAM* stream, int64_t form, SINFO* info);

// The 80-bit extended value of a sample rate, and back (0 when the value
// is no rate from 1 to 2^32 - 1 Hz).
void SONDROI_putextended(uint8_t* bytes, uint32_t rate);
uint32_t SONDROI_getextended(const uint8_t* bytes);
