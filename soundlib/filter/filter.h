// The filter table: 300 filter types, each with a descriptor (names, help,
// parameters), a callback over one track, and an identifier text, so that a
// tool can list, describe, read and apply filters without knowing any of
// them in advance.
#pragma once
#include <cstdint>

#include "soundlib/model/model.h"

constexpr int SONDRO_FILTERTYPES = 300;

enum {
    SONDRO_FILTER_LOOPSTART = 30,
    SONDRO_FILTER_LOOPEND = 31,
    SONDRO_FILTER_CBR = 44,
    SONDRO_FILTER_VBR = 46,
    SONDRO_FILTER_PLAYLOC = 50,
    SONDRO_FILTER_PLAYLOCFLAG = 52,
    SONDRO_FILTER_SPATIALIZE = 54,
    SONDRO_FILTER_PRIORITY = 60,
    SONDRO_FILTER_FXZERO = 62,
    SONDRO_FILTER_EMBEDUSERDATA = 92,
    SONDRO_FILTER_EMBEDTIMESTRETCH = 94,
    SONDRO_FILTER_RESAMPLE = 120,
    SONDRO_FILTER_DOWNSAMPLETOFIT = 122,
    SONDRO_FILTER_SCALEAMPLITUDE = 130,
    SONDRO_FILTER_FADEIN = 140,
    SONDRO_FILTER_FADEOUT = 142,
    SONDRO_FILTER_CROP = 150,
    SONDRO_FILTER_MIXALLTOMONO = 170,
    SONDRO_FILTER_DISTORT = 180,
    SONDRO_FILTER_REVERB = 190,
    SONDRO_FILTER_RESAMPFILTER = 220,
};

// Parameter types.
enum { SONDRO_PARAM_INTEGER = 0, SONDRO_PARAM_CHOICE = 1, SONDRO_PARAM_DATA = 2, SONDRO_PARAM_REAL = 3 };

struct SFILTERPARAM {
    const char* name;
    const char* keyword;
    const char* help;
    int32_t reserved; // 0
    double minimum;
    double maximum;
    const char* const* choices; // choice parameters: texts ended by an empty one
    int32_t type;
};

struct SFILTERDESC {
    const char* name; // null for an empty type
    const char* keyword;
    const char* description;
    int32_t numparams; // 0..2
    const SFILTERPARAM* params;
};

constexpr int SONDRO_CHOICESIZE = 28;

// What a caller fills for one parameter; a filter with two parameters reads
// the second block right behind the first.
struct SFILTERVALUE {
    int32_t ivalue;
    uint8_t reserved0[4];
    double rvalue;
    char choice[SONDRO_CHOICESIZE]; // need not be terminated when all 28 are used
    const void* data;
    int32_t datalength;
    uint8_t reserved1[4];
};

// 0 or more on success, -1 on failure (the message is in the last error).
using SFILTERCALLBACK = int (*)(SSOUND* track, const SFILTERVALUE* values);

// The descriptor, or null for an empty type; a type outside 0..299 gives
// "Filter type is out of range." and null.
const SFILTERDESC* SONDRO_filterdesc(int type);
// Runs the type's callback; an empty type gives "Filter type is not
// implemented." and -1.
int SONDRO_filtersound(SSOUND* track, int type, const SFILTERVALUE* values);
// The type's identifier text ("SONDRO_FILTER_LOOPSTART"), or null.
const char* SONDRO_filteridentifier(int type);

// Fills the table; both entry points call it on their first use.
void SONDROI_initfilters();
