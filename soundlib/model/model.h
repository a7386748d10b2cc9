// The sound model every format reads into and writes from, the table of 36
// format modules with nine slots each, the dispatchers through which callers
// reach a format, and the helpers that allocate, copy and free the records.
//
// Reading: SONDRO_identify (optional), SONDRO_open, then per element
// SONDRO_info and SONDRO_read (free each SINFO with SONDRO_freesinfo), then
// SONDRO_close. Writing: SONDRO_create, SONDRO_write per element in order,
// SONDRO_wclose. The caller opens and closes the streams.
#pragma once
#include <cstdint>

#include "sys/fstream/fstream.h"

constexpr int SONDRO_FORMATS = 36;
constexpr int SONDRO_MAXTRACKS = 32;
constexpr int SONDRO_MAXCHANNELS = 4;
constexpr int SONDRO_USERDATASLOTS = 4;
constexpr uint8_t SONDRO_NOSAMPLEREP = 255;
constexpr uint8_t SONDRO_LISTEND = 255;

// Play locations, play-location flags and spatializations of a track.
enum : uint16_t {
    SONDRO_PLAYLOC_DEFAULT = 0,
    SONDRO_PLAYLOC_MAINCPU = 4,
    SONDRO_PLAYLOC_SPU = 8,
    SONDRO_PLAYLOC_DS3DHW = 16,
    SONDRO_PLAYLOC_IOPCPU = 256,
    SONDRO_PLAYLOC_DSP = 512,
};
enum : uint16_t {
    SONDRO_PLAYFLAG_DEFAULT = 0,
    SONDRO_PLAYFLAG_STATIC = 1,
    SONDRO_PLAYFLAG_DYNAMIC = 2,
};
enum : uint16_t {
    SONDRO_SPATIAL_DEFAULT = 0,
    SONDRO_SPATIAL_PAN = 32,
    SONDRO_SPATIAL_DOLBY = 64,
    SONDRO_SPATIAL_DS3D = 128,
};

// One per-channel side-data pair: four blocks and their byte counts.
struct SSIDEDATA {
    uint8_t* data[SONDRO_MAXCHANNELS];
    int32_t size[SONDRO_MAXCHANNELS];
};

// One track of an element. It owns every block it points to.
struct SSOUND {
    int32_t envelope[8][2]; // first pair 2147483647, 127
    int32_t datapos;        // -1; the container formats keep a data position here
    uint8_t reserved0[4];
    int32_t angle[SONDRO_MAXCHANNELS]; // 1/65536 turn; -1 unset
    int16_t* samples[SONDRO_MAXCHANNELS];    // numframes 16-bit samples per channel
    uint8_t* compressed[SONDRO_MAXCHANNELS]; // compsize bytes per channel
    int32_t codecparam[2][SONDRO_MAXCHANNELS];
    SSIDEDATA side[3];
    // The 28 playback parameter bytes. playback[n - 1] is byte n of the
    // container formats' numbering for n = 1..21.
    uint8_t playback[21];
    uint8_t priority;  // 0..100
    uint8_t fxbus0;    // effect-bus-0 level 0..127
    uint8_t playback24;
    uint8_t samplerep; // SONDRO_NOSAMPLEREP when none chosen
    uint8_t numchannels; // 1..4
    uint8_t truncate;  // 0 keeps the loop trims from cutting the track
    uint8_t playback28;
    uint8_t* block[2]; // 128-byte blocks (container tags 18 and 23)
    uint8_t extra[6];
    uint16_t playloc;
    uint16_t playlocflag;
    uint16_t spatialize;
    uint8_t* block2[2]; // 128-byte blocks (container tags 29 and 32)
    int32_t bitrate;    // bits per second, or quality 0..100 for variable rates
    int32_t samplerate;
    int32_t numframes;
    int32_t loopstart; // -1 for none
    int32_t loopend;   // -1 for none
    int32_t compsize;
    uint8_t* userdata[SONDRO_USERDATASLOTS];
    int32_t usersize[SONDRO_USERDATASLOTS];
};

// One element (one sound of a file). It owns its tracks.
struct SINFO {
    SSOUND* tracks[SONDRO_MAXTRACKS]; // null at and beyond numtracks
    int32_t id;        // -1
    float blockrate;   // stream interleave blocks per second, 15.0
    uint16_t container; // carried for the container formats
    uint8_t numtracks; // 1..32
};

// What a format says of itself. Lists end with SONDRO_LISTEND.
struct SABOUT {
    uint8_t bankversionsread[8];
    uint8_t headerversionsread[8];
    uint8_t importsamplereps[16];
    uint8_t bankversionswritten[8];
    uint8_t headerversionswritten[8];
    uint8_t exportsamplereps[16];
    int32_t maxelements;
    int32_t maxtracks;
    int32_t maxchannels;
    uint32_t caps;  // bit 0 imports, bit 1 exports, 24-29 play locations, 30-31 flags
    uint32_t caps2; // bit 0 dynamic flag, bits 1-4 spatializations
    uint8_t reserved[4];
    char shortname[16];
    char longname[40];
};

// Capability bits of SABOUT.caps and caps2.
enum : uint32_t {
    SONDRO_CAP_IMPORT = 1u << 0,
    SONDRO_CAP_EXPORT = 1u << 1,
    SONDRO_CAP_LOC_DEFAULT = 1u << 24,
    SONDRO_CAP_LOC_MAINCPU = 1u << 25,
    SONDRO_CAP_LOC_SPU = 1u << 26,
    SONDRO_CAP_LOC_IOPCPU = 1u << 27,
    SONDRO_CAP_LOC_DS3DHW = 1u << 28,
    SONDRO_CAP_LOC_DSP = 1u << 29,
    SONDRO_CAP_FLAG_DEFAULT = 1u << 30,
    SONDRO_CAP_FLAG_STATIC = 1u << 31,
    SONDRO_CAP2_FLAG_DYNAMIC = 1u << 0,
    SONDRO_CAP2_SPATIAL_DEFAULT = 1u << 1,
    SONDRO_CAP2_SPATIAL_PAN = 1u << 2,
    SONDRO_CAP2_SPATIAL_DOLBY = 1u << 3,
    SONDRO_CAP2_SPATIAL_DS3D = 1u << 4,
};

// An open file. Formats that need more state keep a record of their own that
// begins with this one.
struct SINSTANCE {
    int32_t numelements; // set by open; 0 while writing
    int32_t format;      // set by SONDRO_open and SONDRO_create
    int32_t word[2];     // for the format
    FSTREAM* stream;
    uint8_t reserved[12]; // for the format
};

// One row of the format table. A format with open, info, read and close is
// an importer; one with create, write and wclose an exporter.
struct SFORMAT {
    SABOUT* (*about)();
    int (*identify)(FSTREAM* stream); // confidence 0..100; positions the stream itself
    int (*open)(SINSTANCE** instance, FSTREAM* stream);
    int (*info)(SINSTANCE* instance, SINFO** info, int element);
    int (*read)(SINSTANCE* instance, SINFO* info, int element);
    int (*close)(SINSTANCE* instance);
    int (*create)(SINSTANCE** instance, FSTREAM* stream);
    int (*write)(SINSTANCE* instance, SINFO* info, int element);
    int (*wclose)(SINSTANCE* instance);
};

// The 36 rows every dispatcher goes through (formats.cpp). Tests may point
// it at a table of their own.
extern const SFORMAT* SONDROI_formattable;
extern const SFORMAT SONDROI_formats[SONDRO_FORMATS];

// Dispatch.
SABOUT* SONDRO_about(int format);
int SONDRO_identify(FSTREAM* stream); // the format, or -1
int SONDRO_open(FSTREAM* stream, SINSTANCE** instance, int format);
int SONDRO_info(SINSTANCE* instance, SINFO** info, int element);
int SONDRO_read(SINSTANCE* instance, SINFO* info, int element);
int SONDRO_close(SINSTANCE* instance);
int SONDRO_create(FSTREAM* stream, SINSTANCE** instance, int format);
int SONDRO_write(SINSTANCE* instance, SINFO* info, int element);
int SONDRO_wclose(SINSTANCE* instance);

// True when the format's exporter takes the samplerep.
int SONDRO_exportsamplerep(int format, int samplerep);
// 1 when the exporter's capability words accept the track's play location,
// play-location flag and spatialization; else 0 with the message.
int SONDROI_checkplayback(int format, const SSOUND* track);

// Records.
void SONDRO_initsinfo(SINFO* info);
void SONDROI_initssound(SSOUND* track);
int SONDROI_allocssound(SINFO* info, int index);         // 0, or -1
int SONDRO_copysinfo(SINFO* destination, const SINFO* source); // 1, or 0
int SONDRO_freesinfo(SINFO* info);                       // 1; 0 for null
int SONDROI_allocsamples(SSOUND* track);                 // 0, or -1
int SONDROI_adduserdata(SSOUND* track, int size, const void* data); // 1, or 0
void SONDROI_defaultchannelmap(SSOUND* track);

// Progress in per cent through one registered hook.
using SONDRO_PROGRESSHOOK = void (*)(int percent);
void SONDRO_setprogress(SONDRO_PROGRESSHOOK hook);
void SONDROI_progress(int percent);
