// What every single-sound format module does alike: its SABOUT, the plain
// open, create, close and wclose slots, and the little-endian and
// big-endian byte work of their headers.
#pragma once
#include <cstdint>

#include "soundlib/model/model.h"
#include "sys/fstream/fstream.h"

// A row's SABOUT. The lists hold the given samplereps, each ended by 255;
// an export list given as null is left all zero (an import-only format), an
// empty one (count 0) holds only its end mark. The version lists are empty.
struct SSINGLEABOUT {
    const char* shortname;
    const char* longname;
    int32_t maxtracks;
    int32_t maxchannels;
    uint32_t caps;
    const uint8_t* imports;
    int nimports;
    const uint8_t* exports; // null: all zero
    int nexports;
};
SABOUT* SONDROI_singleabout(const SSINGLEABOUT& row);

// A cleared SINSTANCE on the stream, element count 1 (open) or 0 (create).
int SONDROI_singleopen(SINSTANCE** instance, FSTREAM* stream);
int SONDROI_singlecreate(SINSTANCE** instance, FSTREAM* stream);
// Frees the instance; close accepts null, wclose does not.
int SONDROI_singleclose(SINSTANCE* instance);
int SONDROI_singlewclose(SINSTANCE* instance);

// A new SINFO with one initialised track; null with the message.
SINFO* SONDROI_newsinfo();

// Reads track t's frames (its channels interleaved in samplerep) from one
// position of the stream into newly allocated samples: 1, or 0 with the
// message.
int SONDROI_singleimport(FSTREAM* stream, SSOUND* t, int64_t position, int samplerep);

// Stream helpers: 1 when all n bytes moved.
int SONDROI_seek(FSTREAM* stream, int64_t position);
int SONDROI_readall(FSTREAM* stream, void* bytes, int n);
int SONDROI_writeall(FSTREAM* stream, const void* bytes, int n);
