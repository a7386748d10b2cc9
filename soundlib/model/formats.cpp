// The format table: one row of nine slots per format number (about,
// identify, open, info, read, close, create, write, wclose). A row whose
// module has not been written yet is empty, and every dispatcher answers it
// with its "not supported" message.
#include "soundlib/aiff/aiff.h"
#include "soundlib/cdxa/cdxa.h"
#include "soundlib/hybrid/hybrid.h"
#include "soundlib/model/model.h"
#include "soundlib/movie/movie.h"
#include "soundlib/mpegfile/mpegfile.h"
#include "soundlib/raw/raw.h"
#include "soundlib/single/single.h"
#include "soundlib/sndformat/sndformat.h"
#include "soundlib/vag/vag.h"
#include "soundlib/wave/wave.h"

// The SND rows: banks read and write, patches only read, streams read and write.
#define SNDBANK(n)                                                                                               \
    {SONDROI_sndabout##n, SONDROI_sndidentify##n, SONDROI_sndopen##n, SONDROI_sndinfo, SONDROI_sndread,         \
     SONDROI_sndclose,   SONDROI_sndbankcreate,  SONDROI_sndwrite,   SONDROI_sndwclose}
#define SNDPATCH(n)                                                                                              \
    {SONDROI_sndabout##n, SONDROI_sndidentify##n, SONDROI_sndopen##n, SONDROI_sndinfo, SONDROI_sndread,         \
     SONDROI_sndclose,   nullptr,                nullptr,            nullptr}
#define SNDSTREAM(n)                                                                                             \
    {SONDROI_sndabout##n, SONDROI_sndidentify##n, SONDROI_sndopen##n, SONDROI_sndinfo, SONDROI_sndread,         \
     SONDROI_sndclose,   SONDROI_sndplaincreate, SONDROI_sndwrite,   SONDROI_sndwclose}
#define SNDEXPORTONLY(n)                                                                                         \
    {SONDROI_sndabout##n, nullptr, nullptr, nullptr, nullptr, nullptr, SONDROI_sndplaincreate, SONDROI_sndwrite, \
     SONDROI_sndwclose}

#define SINGLE_IMPORT SONDROI_singleopen
#define SINGLE_EXPORT SONDROI_singlecreate

const SFORMAT SONDROI_formats[SONDRO_FORMATS] = {
    /* 0 aiff */
    {SONDROI_aiffabout, SONDROI_aiffidentify, SINGLE_IMPORT, SONDROI_aiffinfo, SONDROI_aiffread, SONDROI_singleclose,
     SINGLE_EXPORT, SONDROI_aiffwrite, SONDROI_singlewclose},
    /* 1 wave */
    {SONDROI_waveabout, SONDROI_waveidentify, SINGLE_IMPORT, SONDROI_waveinfo, SONDROI_waveread, SONDROI_singleclose,
     SINGLE_EXPORT, SONDROI_wavewrite, SONDROI_singlewclose},
    /* 2 */ {},
    /* 3 cdxa */
    {SONDROI_cdxaabout, SONDROI_cdxaidentify, SINGLE_IMPORT, SONDROI_cdxainfo, SONDROI_cdxaread, SONDROI_singleclose,
     SINGLE_EXPORT, SONDROI_cdxawrite, SONDROI_singlewclose},
    /* 4 vag */
    {SONDROI_vagabout, SONDROI_vagidentify, SINGLE_IMPORT, SONDROI_vaginfo, SONDROI_vagread, SONDROI_singleclose,
     SINGLE_EXPORT, SONDROI_vagwrite, SONDROI_singlewclose},
    /* 5 raw */
    {SONDROI_rawabout, SONDROI_rawidentify, SINGLE_IMPORT, SONDROI_rawinfo, SONDROI_rawread, SONDROI_singleclose,
     SINGLE_EXPORT, SONDROI_rawwrite, SONDROI_singlewclose},
    /* 6 n64hybrid */
    {SONDROI_hybridabout, SONDROI_hybrididentify, SONDROI_hybridopen, SONDROI_hybridinfo, SONDROI_hybridread,
     SONDROI_singleclose, nullptr, nullptr, nullptr},

    /* 7 pcbank */ SNDBANK(7),
    /* 8 pcpatch */ SNDPATCH(8),
    /* 9 pcstream */ SNDSTREAM(9),
    /* 10 psxbank */ SNDBANK(10),
    /* 11 psxpatch */ SNDPATCH(11),
    /* 12 psxstream */ SNDSTREAM(12),
    /* 13 n64bank */ SNDBANK(13),
    /* 14 n64patch */ SNDPATCH(14),
    /* 15 macbank */ SNDBANK(15),
    /* 16 macstream */ SNDSTREAM(16),
    /* 17 qvrsvagstream */ SNDEXPORTONLY(17),
    /* 18 oldpsstream */ SNDEXPORTONLY(18),
    /* 19 ps2bank */ SNDBANK(19),
    /* 20 ps2stream */ SNDSTREAM(20),
    /* 21 gcbank */ SNDBANK(21),
    /* 22 gcstream */ SNDSTREAM(22),
    /* 23 xboxbank */ SNDBANK(23),
    /* 24 xboxstream */ SNDSTREAM(24),

    /* 25 */ {},
    /* 26 */ {},
    /* 27 */ {},
    /* 28 */ {},
    /* 29 */ {},
    /* 30 quicktime */
    {SONDROI_movieabout, SONDROI_movieidentify, SINGLE_IMPORT, SONDROI_movieinfo, SONDROI_movieread,
     SONDROI_movieclose, nullptr, nullptr, nullptr},
    /* 31 */ {},
    /* 32 */ {},
    /* 33 */ {},
    /* 34 mpeg */
    {SONDROI_mpegabout, SONDROI_mpegidentify, SINGLE_IMPORT, SONDROI_mpeginfo, SONDROI_mpegread, SONDROI_singleclose,
     SINGLE_EXPORT, SONDROI_mpegwrite, SONDROI_singlewclose},
    /* 35 */ {},
};
