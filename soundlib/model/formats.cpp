// The format table: one row of nine slots per format number. A row whose
// module has not been written yet is empty, and every dispatcher answers it
// with its "not supported" message.
#include "soundlib/model/model.h"
#include "soundlib/sndformat/sndformat.h"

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

const SFORMAT SONDROI_formats[SONDRO_FORMATS] = {
    {},               // 0
    {},               // 1
    {},               // 2
    {},               // 3
    {},               // 4
    {},               // 5
    {},               // 6
    SNDBANK(7),       // SND PC bank
    SNDPATCH(8),      // SND PC patch
    SNDSTREAM(9),     // SND PC stream
    SNDBANK(10),      // SND PSX bank
    SNDPATCH(11),     // SND PSX patch
    SNDSTREAM(12),    // SND PSX stream
    SNDBANK(13),      // SND N64 bank
    SNDPATCH(14),     // SND N64 patch
    SNDBANK(15),      // SND MAC bank
    SNDSTREAM(16),    // SND MAC stream
    SNDEXPORTONLY(17), // QVRS VAG stream
    SNDEXPORTONLY(18), // Obsolete legacy PS stream
    SNDBANK(19),      // SND PS2 bank
    SNDSTREAM(20),    // SND PS2 stream
    SNDBANK(21),      // SND GC bank
    SNDSTREAM(22),    // SND GC stream
    SNDBANK(23),      // SND XBOX bank
    SNDSTREAM(24),    // SND XBOX stream
};
