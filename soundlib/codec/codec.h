// A channel's codec state while its samples are converted: the history the
// ADPCM codecs carry from unit to unit, the loop points and streaming flag
// the converters pass along, and the Tenvox decoder and encoder. A track
// being converted has four, one per channel.
#pragma once
#include <cstdint>

#include "soundlib/adpcm/adpcm.h"
#include "soundlib/tenvox/tenvox.h"

struct SCODECSTATE {
    SXASTATE xa;    // decoder history (s1, s2; DVI predictor and index), XA encoder history
    void* pointer;
    int32_t loopstart; // -1
    int32_t loopend;   // -1
    int32_t streamed;  // written as part of an interleaved stream
    int32_t xarate;    // CD-XA sample rate, 18900 or 37800
    int32_t txresume;  // Tenvox: the stream position to go on from (not reset)
    int32_t txword;    // Tenvox: its companion word
    STXDECODER txdecoder;
    STXENCODER txencoder;
};

// Resets a state (the Tenvox resume position is kept).
void SONDROI_initcodecstate(SCODECSTATE* state);
// Four new reset states; 0, or -1 with the message.
int SONDROI_alloccodecstates(SCODECSTATE* states[4]);
void SONDROI_freecodecstates(SCODECSTATE* states[4]);
