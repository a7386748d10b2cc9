// Row 4, "Sony VAG": one mono sound of VAG ADPCM blocks behind a 48-byte
// "VAGp" header. The loop points live in the blocks' flags, so info decodes
// the whole file and read has nothing left to do.
#pragma once
#include "soundlib/model/model.h"

constexpr int SONDRO_VAGHEADERSIZE = 48;

SABOUT* SONDROI_vagabout();
int SONDROI_vagidentify(FSTREAM* stream);
int SONDROI_vaginfo(SINSTANCE* instance, SINFO** info, int element);
int SONDROI_vagread(SINSTANCE* instance, SINFO* info, int element);
int SONDROI_vagwrite(SINSTANCE* instance, SINFO* info, int element);
