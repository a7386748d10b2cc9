// Row 6, "QVN N64/AIFF hybrid" (import only): big-endian chunks after an
// "N64b" chunk, the sound in an AIFF form inside a "NATb" chunk. A file
// without a "NATb" chunk gives info success with no SINFO: callers check.
#pragma once
#include "soundlib/model/model.h"

SABOUT* SONDROI_hybridabout();
int SONDROI_hybrididentify(FSTREAM* stream);
int SONDROI_hybridopen(SINSTANCE** instance, FSTREAM* stream);
int SONDROI_hybridinfo(SINSTANCE* instance, SINFO** info, int element);
int SONDROI_hybridread(SINSTANCE* instance, SINFO* info, int element);
