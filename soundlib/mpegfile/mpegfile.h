// Row 34, "MPEG": files that are a plain run of MPEG audio frames of layer
// 1, 2 or 3, with any junk before the first frame. Identify answers 75, so
// a format that knows the file for certain wins over it.
#pragma once
#include "soundlib/model/model.h"

SABOUT* SONDROI_mpegabout();
int SONDROI_mpegidentify(FSTREAM* stream);
int SONDROI_mpeginfo(SINSTANCE* instance, SINFO** info, int element);
int SONDROI_mpegread(SINSTANCE* instance, SINFO* info, int element);
int SONDROI_mpegwrite(SINSTANCE* instance, SINFO* info, int element);
