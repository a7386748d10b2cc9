// The filters that change a track's samples or frame count: channel
// replication, extraction and mixing, level, fades, cropping, the loop trims
// the console formats need, down-sampling to a frame budget, the sideband
// data of run-time time stretching, and a reverb. The sound forms work on
// one track; the info forms apply them to every track in order and stop at
// the first failure.
//
// A track whose third side-data pair holds data carries encoded data that
// must not change: the filters that say so leave such a locked track alone.
// A filter that replaces channel buffers builds all new ones first, so a
// failed allocation leaves the track whole.
#pragma once
#include <cstdint>

#include "soundlib/model/model.h"

// 1 when the track carries encoded data.
int SONDROI_lockedtrack(const SSOUND* track);

// Channels. 1, or 0 with the message.
int SONDRO_filterreplicate1tracksound(SSOUND* track, int channel);
int SONDRO_filtermixalltomonosound(SSOUND* track);
int SONDRO_filtermixalltomonosinfo(SINFO* info);
int SONDRO_filterextract1tracksound(SSOUND* track, int channel);
int SONDRO_filterextract1tracksinfo(SINFO* info, int channel);

// Level: percent x sample / 100; linear fades over the given milliseconds.
int SONDRO_filterscaleamplitudesound(SSOUND* track, int percent);
int SONDRO_filterscaleamplitudesinfo(SINFO* info, int percent);
int SONDRO_filterfadeinsound(SSOUND* track, int milliseconds);
int SONDRO_filterfadeinsinfo(SINFO* info, int milliseconds);
int SONDRO_filterfadeoutsound(SSOUND* track, int milliseconds);
int SONDRO_filterfadeoutsinfo(SINFO* info, int milliseconds);

// Length. The crop keeps old frames start .. start + count - 1 (zeros where
// there are none); 0 without a message for a count of 0 or less.
int SONDRO_filtercropsound(SSOUND* track, int32_t start, int32_t count);
int SONDRO_filtercropsinfo(SINFO* info, int32_t start, int32_t count);
int SONDRO_filtertruncateloopendsound(SSOUND* track, int32_t granularity);
int SONDRO_filtertruncateloopendsinfo(SINFO* info, int32_t granularity);
int SONDRO_filtertruncateloopsectionsinfo(SINFO* info);
int SONDRO_filteralignloopsound(SSOUND* track);
int SONDRO_filteralignloopsinfo(SINFO* info);
// The frames a VAG export of the track occupies, lead-in and end block included.
int32_t SONDROI_vagframes(const SSOUND* track);
int SONDRO_filtertrimvagsound(SSOUND* track);
int SONDRO_filterdownsampletofitsound(SSOUND* track, int32_t frames);
int SONDRO_filterdownsampletofitsinfo(SINFO* info, int32_t frames);

// Time-stretch sideband data into the compressed-data blocks; the window in
// microseconds.
int SONDRO_filtertimestretchgensbsound(SSOUND* track, int32_t window);
// Reverb at the level 0..127 (the preset is not used).
int SONDRO_filterreverbsound(SSOUND* track, int preset, int level);
