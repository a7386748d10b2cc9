// The 4-bit ADPCM codecs of the sample converters: the decoders of the QV XA
// units (one and two channels), CD-XA sound units and VAG blocks, the one
// encoder that writes all three kinds of unit, and DVI (IMA) ADPCM both ways.
// Every routine works on signed 16-bit samples; the history it carries from
// call to call lives in words the caller passes (a channel's codec state).
#pragma once
#include <cstdint>

// The history words at the start of a channel's codec state: the previous
// two samples, newest first (hist[0] = s1, hist[1] = s2), or the DVI
// predictor and step index; and the XA encoder's error history, newest first.
struct SXASTATE {
    int32_t hist[2];
    double err[2];
};

// Unit kinds of the XA-family encoder, by their samplerep numbers.
enum { SONDRO_XA_QVXA = 10, SONDRO_XA_VAG = 5, SONDRO_XA_CDXA = 12 };

constexpr int SONDRO_QVXAUNIT = 15;       // one channel
constexpr int SONDRO_QVXASTEREOUNIT = 30; // two channels
constexpr int SONDRO_VAGBLOCK = 16;
constexpr int SONDRO_CDXAUNIT = 16;
constexpr int SONDRO_UNITFRAMES = 28;

// Decoders. Each decodes exactly n frames (a last unit of fewer frames reads
// only the bytes that hold them) and returns 1.
int SONDROI_qvxadecode(int n, int32_t* s1, int32_t* s2, const uint8_t* data, int16_t* out);
int SONDROI_qvxadecodestereo(int n, int32_t* left1, int32_t* left2, int32_t* right1, int32_t* right2,
                             const uint8_t* data, int16_t* left, int16_t* right);
// One unpacked 16-byte CD-XA sound unit into 28 samples.
int SONDROI_cdxadecodeunit(int32_t* s2, int32_t* s1, const uint8_t* unit, int16_t* out);
// One 16-byte VAG block into 28 samples.
int SONDROI_vagdecodeblock(int32_t* s2, int32_t* s1, const uint8_t* block, int16_t* out);
// ceil(n/28) blocks; the loop start (the frame count before the last block
// flagged 6) and end (the frame count after the last block flagged 3), -1
// when no block has the flag.
int SONDROI_vagdecode(int n, int32_t* s2, int32_t* s1, const uint8_t* blocks, int16_t* out, int32_t* loopstart,
                      int32_t* loopend);

// DVI: state[0] the predictor, state[1] the step index 0..88.
int SONDROI_dviencode(int sample, int32_t* state); // the 4-bit code
int SONDROI_dvidecode(int code, int32_t* state);   // the sample

// The XA-family encoder. One unit of 28 samples into 16 bytes (VAG, CD-XA)
// or 15 (QV XA); mask bit n allows filter n. Returns 1.
int SONDROI_xaencodeunit(const int16_t* samples, uint8_t* out, SXASTATE* state, int kind, int mask);
// count samples as consecutive units; a last short unit is padded with zeros.
int SONDROI_xaencodeblocks(const int16_t* samples, uint8_t* out, int count, SXASTATE* state, int kind, int mask);
int SONDROI_vagencode(const int16_t* samples, uint8_t* out, int count, SXASTATE* state, int mask);
int SONDROI_cdxaencode(const int16_t* samples, uint8_t* out, int count, SXASTATE* state, int mask);
int SONDROI_qvxaencode(const int16_t* samples, uint8_t* out, int count, SXASTATE* state, int mask);
