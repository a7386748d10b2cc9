// Row 1, "Microsoft Wave": RIFF WAVE files of 8-bit unsigned or 16-bit
// little-endian PCM, one element of one track.
#pragma once
#include "soundlib/model/model.h"

SABOUT* SONDROI_waveabout();
int SONDROI_waveidentify(FSTREAM* stream);
int SONDROI_waveinfo(SINSTANCE* instance, SINFO** info, int element);
int SONDROI_waveread(SINSTANCE* instance, SINFO* info, int element);
int SONDROI_wavewrite(SINSTANCE* instance, SINFO* info, int element);

// The position just after the first "data" chunk header (found by a byte
// search from offset 0) and the chunk's length; 0 with the message when
// there is none or its header cannot be read.
int SONDROI_wavefinddata(FSTREAM* stream, int64_t* body, uint32_t* length);
