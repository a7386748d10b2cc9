// The SND container: the tagged SND header shared by patches, chunk streams
// and banks, its reader and the chunk stream's reader and writer with their
// optional check words. The format modules call these with their platform,
// byte order and options.
#pragma once
#include <cstdint>

#include "soundlib/model/model.h"
#include "sys/fstream/fstream.h"

// Platform numbers (the byte after "PT").
enum {
    SONDRO_SND_PC = 0,
    SONDRO_SND_PSX = 1,
    SONDRO_SND_N64 = 2,
    SONDRO_SND_MAC = 3,
    SONDRO_SND_PS2 = 5,
    SONDRO_SND_GC = 6,
    SONDRO_SND_XBOX = 7,
};

// Header items beyond the tags 0..251.
enum { SONDRO_TAG_FILLER = 252, SONDRO_TAG_PLATFORM = 253, SONDRO_TAG_NEXTTRACK = 254, SONDRO_TAG_END = 255 };
// Filler bytes until the stream's position is remainder modulo modulus.
void SONDROI_putfiller(FSTREAM* stream, int remainder, int modulus);

constexpr int SONDRO_TIMBRESIZE = 162;
// Options word bit that adds tag 0 = 2 to a stream header.
constexpr int SONDRO_STREAM_OLDFORM = 0x400;

// Presets the timbre (tag values by tag number) for the platform: 1, or 0
// with the message for an unknown platform.
int resettimbre(int32_t* timbre, int platform);

// Parses the header at the position into a new SINFO (one track per 254 and
// 255 item). The instance's format number chooses how bits and compression
// map to a samplerep. 1, or 0 with the message and no SINFO.
int SONDROI_readheader(SINSTANCE* instance, SINFO** info, int platform, int bigendian, int64_t position);
// Reads the sample data of each track of the element whose header is at the
// position into new channel buffers. 1, or 0 with the message.
int SONDROI_readdata(SINSTANCE* instance, SINFO* info, int bigendian, int64_t position);

// Patches: one element, the header at offset 0.
int SONDROI_patchidentify(FSTREAM* stream, int platform);
int SONDROI_patchopen(SINSTANCE** instance, FSTREAM* stream);
int SONDROI_patchinfo(SINSTANCE* instance, SINFO** info, int platform, int bigendian);
int SONDROI_patchread(SINSTANCE* instance, SINFO* info, int bigendian);
int SONDROI_freeinstance(SINSTANCE* instance);

// Chunk streams. The position just after the first 'SCHl' chunk's header
// (and check word), or 0 when there is none.
int64_t SONDROI_findheaderchunk(FSTREAM* stream, int checkwords);
int SONDROI_streamidentify(FSTREAM* stream, int platform, int checkwords);
int SONDROI_streamopen(SINSTANCE** instance, FSTREAM* stream);
// A stream without a header chunk succeeds with a null SINFO.
int SONDROI_streaminfo(SINSTANCE* instance, SINFO** info, int platform, int bigendian, int checkwords);
int SONDROI_streamread(SINSTANCE* instance, SINFO* info, int bigendian, int checkwords);
int SONDROI_streamwrite(SINSTANCE* instance, SINFO* info, int bigendian, int platform, int options,
                        int checkwords);
int SONDROI_streamwclose(SINSTANCE* instance);

// Writes the 'SCHl' chunk for the element's first track. 1, or 0.
int writeheaderchunk(FSTREAM* stream, SINFO* info, int platform, int options, int checkwords);
// Fills the check word of the chunk from start to end; leaves the stream at
// the end. 1, or 0 with the message.
int writecrc(FSTREAM* stream, int64_t start, int64_t end);
// The platform part of a stream header (after byte 253). 1, or 0 with the
// message for a platform without streams.
int SONDROI_putstreamheader(FSTREAM* stream, const SSOUND* track, int platform);

// Banks: a directory of SND headers. The instance keeps the bank's version
// in word[0].
int SONDROI_bankidentify(FSTREAM* stream, int bigendian, int platform);
// The element count (a bank without elements fails to open), or 0.
int SONDROI_bankopen(SINSTANCE** instance, FSTREAM* stream, int bigendian);
// The file position of the element's header; 0 for an empty element or one
// not below the count.
int64_t SONDROI_bankelementoffset(SINSTANCE* instance, int element, int bigendian);
// An empty element succeeds with a null SINFO.
int SONDROI_bankinfo(SINSTANCE* instance, SINFO** info, int element, int platform, int bigendian);
int SONDROI_bankread(SINSTANCE* instance, SINFO* info, int element, int bigendian);
int SONDROI_bankclose(SINSTANCE* instance);

// The bank writer. Elements are collected by SONDROI_envaddsinfo, which
// keeps repeated 128-byte tables, envelopes and encoded data once; the file
// is written by wclosebank.
constexpr int SONDRO_BANKELEMENTS = 512;
struct SNDBANKWRITER;
SNDBANKWRITER* SONDROI_envcreate(); // null with the message
void SONDROI_envfree(SNDBANKWRITER* writer);
// A write instance holding a new writer. 1, or 0 with the message.
int SONDROI_bankcreate(SINSTANCE** instance, FSTREAM* stream);
// The writer of an instance made by SONDROI_bankcreate, else null.
SNDBANKWRITER* SONDROI_bankwriter(SINSTANCE* instance);
// Adds a copy of the element (the caller's SINFO is not changed). 1, or 0
// with the message (the element is then not in the bank).
int SONDROI_envaddsinfo(SNDBANKWRITER* writer, const SINFO* info, int element);
// Puts the data blocks in the PS2 order (main processor, I/O processor,
// sound processor, default, any other location). 0, or -1.
int SONDROI_envordertracks(SNDBANKWRITER* writer);
// Writes the bank from offset 0 of the instance's stream, then frees the
// writer and the instance in every case. 1, or 0 with the message.
int wclosebank(SINSTANCE* instance, int bigendian, int platform);
// The platform part of a bank element's header (after byte 253); offsets are
// the file positions of each channel's data. 1, or 0 with the message.
int SONDROI_putbankheader(FSTREAM* stream, const SSOUND* track, const int32_t* offsets, int platform);

// Moves the last channel of a one-track element into a new element of its
// own. 1, or 0 with the message.
int SONDROI_splitsinfo(SINFO* source, SINFO** split);
