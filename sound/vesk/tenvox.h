// The Tenvox speech codec's decoder (also usable on its own).
#pragma once
#include <cstdint>

struct VeskStage;

struct TenvoxBits {
    const uint8_t* p;
    const uint8_t* end;
    uint32_t bits;
    int n;
};

struct TenvoxDecoder {
    TenvoxBits bits;
    int threshold;
    int fullband;
    float gain[64];
    float k[12];
    float y[12];
    float exc[756];
};

void TENVOX_bitsinit(TenvoxBits* b, const uint8_t* p, const uint8_t* end);
uint32_t TENVOX_bits(TenvoxBits* b, int k);
// Reads the 15-bit header; fullband allows the full-bandwidth layout when the
// header's flag is 0 (the engine always decodes the reduced layout).
void TENVOX_init(TenvoxDecoder* d, const uint8_t* data, const uint8_t* end, int fullband);
// The bit stream goes on at data with the decoder's state kept.
void TENVOX_continue(TenvoxDecoder* d, const uint8_t* data, const uint8_t* end);
// One frame of 432 samples.
void TENVOX_frame(TenvoxDecoder* d, float* out);

VeskStage* VESK_maketenvox(int mode, const uint8_t* data, int32_t length, int stream, int channel, const uint8_t* limit);
int VESK_tenvoxposition(VeskStage* st);
