// Byte-level routines the converters, format modules and containers share:
// an output sink over a stream or memory, alignment, the I/O-processor
// channel header, the tagged header fields, a most-significant-first bit
// reader, the MPEG audio frame header and sync search, the CD-XA sector
// packing and the library's name buffer.
#pragma once
#include <cstdint>

#include "soundlib/model/model.h"
#include "sys/fstream/fstream.h"

// Output to a stream, or to memory at the cursor when the stream is null.
struct SSINK {
    FSTREAM* stream;
    uint8_t* cursor;
};

// With a stream: the stream's result; in memory: the count.
int SONDROI_sinkwrite(SSINK* sink, const void* bytes, int count);
// Zero bytes up to a multiple of 4 (the stream position, or the cursor's
// address: memory blocks start on 4-byte boundaries); the number written.
int SONDROI_sinkalign(SSINK* sink);

constexpr int SONDRO_IOPHEADERSIZE = 16;
// For a track played by the I/O processor: the 16-byte channel header
// (16); otherwise nothing (0).
int SONDROI_putiopheader(SSINK* sink, const SSOUND* track);
// For such a track: forward to a multiple of 4, then past the header.
// 1, or 0 when the stream cannot get there.
int SONDROI_skipiopheader(FSTREAM* stream, const SSOUND* track);

// Header tags: tag, length n, n value bytes most significant first; nothing
// when the value equals the default. Return 0.
int SONDROI_puttag(FSTREAM* stream, int tag, int32_t defaultvalue, int32_t value);
int SONDROI_puttagn(FSTREAM* stream, int tag, int32_t defaultvalue, int32_t value, int n);
// A data tag: tag, the length (one byte up to 254, else 255 and 4 bytes
// big-endian), the block. Nothing for a null block or length 0.
int SONDROI_puttagdata(FSTREAM* stream, int tag, const void* block, int32_t length);
int SONDROI_putbyte(FSTREAM* stream, int byte);

struct SBITREADER {
    const uint8_t* p;
    int bit; // 0..7, the next bit counted from the most significant
};
void SONDROI_bitreaderinit(SBITREADER* reader, const void* buffer);
// The next n bits (n up to 25), the first one read the most significant.
uint32_t SONDROI_getbits(SBITREADER* reader, int n);

// An MPEG audio frame header.
struct SMPEGHEADER {
    int32_t bitrate;      // kbit/s
    uint16_t samplerate;  // Hz
    uint16_t samples;     // per frame
    uint16_t bodylength;  // the frame's bytes after its 4 header bytes
    uint8_t version;      // 3 MPEG-1, 2 MPEG-2
    uint8_t layer;        // 1..3
    uint8_t channels;     // 1 or 2
    uint8_t mode;
    uint8_t modeext;
    uint8_t crc;          // 1 when a CRC follows the header
    uint8_t padding;
    uint8_t samplerateindex;
    uint8_t bitrateindex;
};

// Decodes a header word (read big-endian); the body length, or 0 when the
// header is not usable (free format, reserved codes, the 11-bit sync).
int SONDROI_mpegheader(uint32_t header, SMPEGHEADER* record);
// The first offset from which seven frames follow one another, or -1.
int64_t SONDROI_mpegsync(FSTREAM* stream);

// CD-XA: a sound unit is 16 bytes (two parameter bytes, then 14 bytes of 28
// four-bit samples, the even sample in the low nibble); a sector body is
// 2336 bytes holding 144 units.
constexpr int SONDRO_XAUNITSIZE = 16;
constexpr int SONDRO_XAUNITS = 144;
constexpr int SONDRO_XASECTORSIZE = 2336;
void SONDROI_xainterleave(const uint8_t* units, uint8_t* sector, int channels, int samplerate);
void SONDROI_xadeinterleave(const uint8_t* sector, uint8_t* units);

// The name buffer holds a path of up to 511 characters; a longer text
// leaves it empty. Returns the address behind the text's terminator.
constexpr int SONDRO_NAMESIZE = 512;
const char* SONDROI_setname(const char* text);
const char* SONDROI_name();

// CRC-16 (reflected polynomial 0xA001, from 0xFBEA, no final inversion) of
// the bytes; the update form continues from a CRC over earlier pieces.
constexpr uint16_t SONDRO_CRC16START = 0xFBEA;
uint16_t SONDROI_crc16(const void* bytes, int count);
uint16_t SONDROI_crc16update(const void* bytes, int count, uint16_t crc);

// Reads n bytes like FSTREAM_read, but a large read goes from the file
// straight into the destination instead of through the stream's 4096-byte
// buffer, a call to the C library per 4096 bytes. The bytes read.
int64_t SONDROI_readbulk(FSTREAM* stream, void* destination, int64_t n);
