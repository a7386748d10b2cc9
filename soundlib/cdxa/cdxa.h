// Row 3, "CD-ROM XA": XA ADPCM sector bodies of 2336 bytes, mono or stereo
// at 37800 or 18900 Hz as the first sector's coding byte says.
#pragma once
#include "soundlib/model/model.h"

SABOUT* SONDROI_cdxaabout();
int SONDROI_cdxaidentify(FSTREAM* stream);
int SONDROI_cdxainfo(SINSTANCE* instance, SINFO** info, int element);
int SONDROI_cdxaread(SINSTANCE* instance, SINFO* info, int element);
int SONDROI_cdxawrite(SINSTANCE* instance, SINFO* info, int element);
