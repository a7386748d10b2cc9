// Row 5, "RAW (no header)": bare sample data in a layout the caller states.
// It never identifies a file; the caller names the row, sets the track's
// samplerep, channel count and rate on the SINFO that info returns, then
// reads.
#pragma once
#include "soundlib/model/model.h"

SABOUT* SONDROI_rawabout();
int SONDROI_rawidentify(FSTREAM* stream);
int SONDROI_rawinfo(SINSTANCE* instance, SINFO** info, int element);
int SONDROI_rawread(SINSTANCE* instance, SINFO* info, int element);
int SONDROI_rawwrite(SINSTANCE* instance, SINFO* info, int element);
