// Tenvox, the library's speech codec: 12th-order linear prediction with a
// pitch (adaptive) codebook and a coded or ternary excitation, on frames of
// 432 samples in four subframes of 108. A channel's data is one bit stream,
// least significant bit first: a 15-bit stream header, then frames with no
// alignment between them.
#pragma once
#include <cstdint>

constexpr int SONDRO_TXFRAME = 432;
constexpr int SONDRO_TXSUBFRAME = 108;
constexpr int SONDRO_TXORDER = 12;
constexpr int SONDRO_TXHISTORY = 324;
constexpr int SONDRO_TXGAINS = 64;
// The most bytes one frame can take with the default settings (the 15
// header bits aside); the encoder drops what its buffer cannot take.
constexpr int SONDRO_TXFRAMEBYTESMAX = 720;
// Added to each output with the biased-output flag: the low 16 bits of the
// float then hold the sample rounded to an integer.
constexpr float SONDRO_TXBIAS = 12582912.0f;

// Reads the bytes it was given and no more: bits past the end read as 0
// and set the overrun flag.
struct STXREADER {
    const uint8_t* data;
    uint32_t length; // bytes
    uint32_t bitpos; // the next bit
    int overrun;
};

struct STXDECODER {
    STXREADER reader;
    int halfrate;
    int threshold; // a frame whose first coefficient index is below it is in coded mode
    float gains[SONDRO_TXGAINS];
    float k[SONDRO_TXORDER];   // the current reflection coefficients
    float mem[SONDRO_TXORDER]; // synthesis filter memory, newest first
    float hist[SONDRO_TXHISTORY]; // excitation history, oldest first
    float frame[SONDRO_TXFRAME];  // the decoded frame
};

struct STXSETTINGS {
    int maxmagnitude;    // largest coded excitation magnitude
    int modethreshold;   // coded mode when the first coefficient's code is below it (-15..0)
    float basegain;
    float ratio;         // between successive gain steps
    float codedfactor;   // fixed gain = rms x this in coded mode
    float ternaryfactor; // ... and in ternary mode
    float interpthreshold;
};

// The settings the sample writer starts every channel with.
constexpr STXSETTINGS SONDRO_TXDEFAULTS = {10, -8, 64.0f, 1.068f, 0.85f, 1.3f, 1.7f};

struct STXENCODER {
    uint8_t* out;
    int32_t written;  // bytes appended to out
    int32_t capacity; // bytes out can take; more is dropped and sets overflow
    uint32_t bitbuf;
    int bits; // held in bitbuf
    int overflow;
    int halfrate;
    STXSETTINGS settings; // as the stream header can carry them
    float gains[SONDRO_TXGAINS];
    float k[SONDRO_TXORDER];
    float mem[SONDRO_TXORDER]; // analysis filter memory (input samples), newest first
    float hist[SONDRO_TXHISTORY];
};

// Rounds to the nearest integer, halves away from zero.
int SONDROI_txround(double x);

// Bits of the stream: n up to 8 (getbits), any n (skipbits).
uint32_t SONDROI_txgetbits(STXREADER* reader, int n);
void SONDROI_txskipbits(STXREADER* reader, int n);

// Sets the reader on the data and reads the stream header; 0 when the data
// ends inside it.
int SONDROI_txdecodestart(const void* data, uint32_t length, STXDECODER* state);
// Decodes one frame into state->frame; 0 when the data ended inside the
// frame (what was decoded is not to be used).
int SONDROI_txdecodeframe(STXDECODER* state, int biased);

// Stores the settings (as the header codes carry them), clears the history
// and writes the 15-bit stream header.
void SONDROI_txencodestart(int halfrate, const STXSETTINGS* settings, uint8_t* out, int32_t capacity,
                           STXENCODER* state);
// Encodes one frame, appending whole bytes; 0 when the output was full.
int SONDROI_txencodeframe(const int16_t* samples, STXENCODER* state);
// Appends a byte that still holds pending bits (the end of a channel).
int SONDROI_txencodeflush(STXENCODER* state);
