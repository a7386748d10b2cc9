// Sample representations: the 19 ways a track's samples are stored on disk,
// their names, the choice of the nearest one a format exports, and the two
// converters between a track's 16-bit channel buffers and the bytes of a
// file (the import dispatcher with one reader per representation, the
// export dispatcher with one exporter per representation).
#pragma once
#include <cstdint>

#include "soundlib/codec/codec.h"
#include "soundlib/io/io.h"
#include "soundlib/model/model.h"
#include "sys/fstream/fstream.h"

enum {
    SONDRO_S16L_INT = 0,
    SONDRO_S16B_INT = 1,
    SONDRO_S8_INT = 2,
    SONDRO_QVXA_INT = 3,
    SONDRO_TX_BLK = 4,
    SONDRO_VAG_BLK = 5,
    SONDRO_N64_BLK = 6,
    SONDRO_S16B_BLK = 7,
    SONDRO_S16L_BLK = 8,
    SONDRO_S8_BLK = 9,
    SONDRO_QVXA_BLK = 10,
    SONDRO_U8_INT = 11,
    SONDRO_CDXA = 12,
    SONDRO_DVI_INT = 13,
    SONDRO_LAYER1 = 14,
    SONDRO_LAYER2 = 15,
    SONDRO_LAYER3 = 16,
    SONDRO_HOOKREP = 17,
    SONDRO_GCADPCM = 18,
};
constexpr int SONDRO_SAMPLEREPS = 19;

// Keyword ("s16l_int") and description; "Unknown" outside 0..18, empty for 17.
const char* SONDRO_samplerepkeyword(int samplerep);
const char* SONDRO_samplerepdescription(int samplerep);
// The short name of the samplerep as the format offers it (the codec and
// the attributes that vary among the format's export samplereps), or null
// when the format does not export it. One buffer, overwritten by each call.
const char* SONDRO_samplerepname(int format, int samplerep);
// The track's samplerep becomes the nearest one the format exports; 1, or 0
// with the message.
int SONDRO_closestsamplerepsound(SSOUND* track, int format);
// The preference row of a samplerep (19 entries, its own first).
const uint8_t* SONDROI_samplerepnearest(int samplerep);

// Reads frames first .. first + count - 1 of every channel into the buffers
// at the same indices. positions: one file position per channel (only the
// first for interleaved samplereps). 1, or 0 with the message.
int SONDROI_importsamples(FSTREAM* stream, const int32_t* positions, int32_t diskstart, int32_t first,
                          int32_t count, int channels, int samplerep, void* extra, SCODECSTATE** states,
                          int16_t** buffers, SSOUND* track);
using SONDRO_IMPORTHOOK = int (*)(FSTREAM* stream, const int32_t* positions, int32_t diskstart, int32_t first,
                                  int32_t count, int channels, int samplerep, void* extra, SCODECSTATE** states,
                                  int16_t** buffers, SSOUND* track);
// Decodes samplerep 17; none unless a caller sets it.
extern SONDRO_IMPORTHOOK SONDRO_importhook;

// Flags of the exporters.
enum { SONDRO_EXPORT_BIGENDIANHEADER = 2, SONDRO_EXPORT_CODECHEADER = 64 };

// The bytes n frames of the track take in its samplerep (the I/O processor's
// channel headers included); 0 with the message for a samplerep without an
// exporter.
int64_t SONDROI_exportsize(int32_t frames, const SSOUND* track);
// Writes frames first .. first + count - 1 to the stream, or at the memory
// cursor when the stream is null. offsets receives each channel's byte
// offset. The bytes written, -1 for "the size rule's value", 0 on failure;
// 1 for a count of 0.
int64_t SONDROI_exportsamples(FSTREAM* stream, uint8_t* cursor, int32_t first, int32_t count, int flags,
                              SCODECSTATE** states, int32_t* offsets, SSOUND* track);
// To a stream: 1 when the exporter gave the size rule's value, else its result.
int64_t SONDRO_exportstream(FSTREAM* stream, int32_t first, int32_t count, int flags, SCODECSTATE** states,
                            int32_t* offsets, SSOUND* track);
// Into a new block (MEM_malloc) of frames 0 .. count - 1; its size, or 0.
// On failure a block may be left in *out for the caller to free.
int64_t SONDRO_exportmemory(uint8_t** out, int32_t count, int flags, SCODECSTATE** states, int32_t* offsets,
                            SSOUND* track);
