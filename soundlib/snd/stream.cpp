// Patches and chunk streams: the chunk walk, the stream reader, the header
// chunk and the stream writer with its check words.
#include <climits>
#include <cmath>
#include <cstring>

#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"
#include "soundlib/io/io.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/snd/snd.h"
#include "sys/mem/mem.h"

namespace {

constexpr int32_t NODEFAULT = INT32_MIN; // a tag default no value equals: always written

// Splits the 64-bit position into the two 32-bit halves FSTREAM_seek takes: 0x100000010 goes in as
// low 0x10 and high 1. A negative position is refused first, because the casts would turn it into
// a huge offset.
bool seekto(FSTREAM* s, int64_t position) {
    if (position < 0) return false;
    return FSTREAM_seek(s, (uint32_t)position, (int32_t)(position >> 32)) == 1;
}

// Used for words inside a chunk's body, which follow the platform's byte order. The size in a
// chunk header does not come through here: readchunk takes it as little-endian on every platform.
uint32_t getword(const uint8_t* b, int bigendian) {
    return bigendian ? FSTREAM_getbigendian(b, 4) : FSTREAM_getlittleendian(b, 4);
}

void putword(FSTREAM* s, uint32_t v, int bigendian) {
    uint8_t b[4];
    if (bigendian) FSTREAM_putbigendian(b, v, 4);
    else FSTREAM_putlittleendian(b, v, 4);
    FSTREAM_write(s, b, 4);
}

// A chunk header: identifier, size 0 for now, the check-word space.
void startchunk(FSTREAM* s, const char* id, int checkwords) {
    // The size and check word written here are placeholders that endchunk overwrites at start + 4
    // and start + 8, so the caller must note the position before calling this.
    FSTREAM_write(s, id, 4);
    putword(s, 0, 0);
    if (checkwords) putword(s, 0, 0);
}

// Writes the chunk's size back and, with check words, its check word; the
// stream ends at the chunk's end.
bool endchunk(FSTREAM* s, int64_t start, int checkwords) {
    // The size runs from the identifier to the current position, so it includes the header: a body
    // of one word gives 12, or 16 with a check word. Any padding must therefore be written before
    // this call.
    int64_t end = FSTREAM_tell(s);
    if (!seekto(s, start + 4)) {
        SONDROI_seterror("Couldn't seek back to start of chunk in writecrc.");
        return false;
    }
    // The size has to be in place before writecrc runs, since the check word is computed over the
    // whole chunk, size included.
    putword(s, (uint32_t)(end - start), 0);
    if (checkwords) return writecrc(s, start, end) == 1;
    return seekto(s, end);
}

void align4(FSTREAM* s) {
    static const uint8_t zero[4] = {};
    // The outer remainder turns a pad of 4 into 0: position 9 needs 3 bytes, position 8 none.
    int64_t pad = (4 - FSTREAM_tell(s) % 4) % 4;
    FSTREAM_write(s, zero, (int)pad);
}

// The channel tags of the stream headers: compressed data, angle difference.
void putchanneltags(FSTREAM* s, const SSOUND* t, int maxchannels) {
    // Two shallow copies of the sound go through the default map, one with its angles first set to
    // -1 and one with the track's own. The tag holds their difference, so a channel whose angle
    // matches the default gives 0 and writes no tag. The copies share the track's pointers and
    // must not be freed.
    SSOUND defaults = *t;
    for (int c = 0; c < SONDRO_MAXCHANNELS; c++) defaults.angle[c] = -1;
    SONDROI_defaultchannelmap(&defaults);
    SSOUND mapped = *t;
    SONDROI_defaultchannelmap(&mapped);
    // Callers pass at most 4, which keeps tags 152 to 155 for data clear of 156 to 159 for angles.
    int n = t->numchannels < maxchannels ? t->numchannels : maxchannels;
    for (int c = 0; c < n; c++) {
        SONDROI_puttagdata(s, 152 + c, t->compressed[c], t->compsize);
        SONDROI_puttag(s, 156 + c, 0, mapped.angle[c] - defaults.angle[c]);
    }
}

// With a unit of 28, 30 frames become (30 + 27) / 28 * 28 = 56. The sum is taken in 64 bits so
// that a count near the 32-bit limit can't overflow while adding.
int32_t roundup(int32_t frames, int unit) {
    return (int32_t)(((int64_t)frames + unit - 1) / unit * unit);
}

// The frames per interleave unit of the samplerep.
int frameunit(const SSOUND* t, int platform) {
    // The stream writer rounds each data chunk up to this many frames, so that a coded block isn't
    // split between two chunks. A unit of 1 leaves the count as it is.
    switch (t->samplerep) {
    case SONDRO_TX_BLK: return 432;
    case SONDRO_VAG_BLK:
    case SONDRO_QVXA_BLK: return 28;
    case SONDRO_LAYER1: return 384;
    case SONDRO_LAYER2: return 1152;
    case SONDRO_S16B_BLK: return platform == SONDRO_SND_GC ? 16 : 1;
    default: return 1;
    }
}

// The size counts the header too, so start + size is where the next chunk begins, however much of
// the body has been read.
struct ChunkHead {
    char id[4];
    int64_t start;
    int64_t size;
    int64_t body; // first byte after the header and check word
};

// Reads the chunk header at the stream's position. False at the end of the
// data or for a chunk too small to hold its own header (message set).
bool readchunk(FSTREAM* s, int checkwords, ChunkHead& c) {
    uint8_t b[8];
    c.start = FSTREAM_tell(s);
    // A short read sets no message, because running out of data is a normal end for the header
    // search. A caller that needs an end chunk has to report it itself.
    if (FSTREAM_read(s, b, 8) != 8) return false;
    std::memcpy(c.id, b, 4);
    c.size = FSTREAM_getlittleendian(b + 4, 4);
    int head = checkwords ? 12 : 8;
    // Besides catching damage, this minimum makes every step to start + size move forward, so a
    // walk over the chunks can't stay on one spot.
    if (c.size < head) {
        SONDROI_seterror("Bad chunk size in SND stream.");
        return false;
    }
    c.body = c.start + head;
    return seekto(s, c.body);
}

} // namespace

// Writes filler until the position leaves the wanted remainder: for (2, 4), position 8 takes two
// bytes and position 10 none. The remainder must be below the modulus, or the loop would never
// end.
void SONDROI_putfiller(FSTREAM* s, int remainder, int modulus) {
    while (FSTREAM_tell(s) % modulus != remainder) SONDROI_putbyte(s, SONDRO_TAG_FILLER);
}

// Patches.

int SONDROI_patchidentify(FSTREAM* stream, int platform) {
    // A patch starts with its header at offset 0, and the third byte must equal the platform
    // number. The score is 100 or 0, with nothing in between.
    uint8_t b[3];
    if (!seekto(stream, 0) || FSTREAM_read(stream, b, 3) != 3) return 0;
    return b[0] == 'P' && b[1] == 'T' && b[2] == platform ? 100 : 0;
}

int SONDROI_patchopen(SINSTANCE** instance, FSTREAM* stream) {
    // The instance only borrows the stream. On failure the caller's pointer is left untouched, so
    // the caller must clear it beforehand if it means to test it.
    SINSTANCE* in = (SINSTANCE*)MEM_malloc(sizeof(SINSTANCE));
    if (!in) {
        SONDROI_seterror("Couldn't allocate memory for a SINSTANCE structure.");
        return 0;
    }
    std::memset(in, 0, sizeof *in);
    in->numelements = 1;
    in->stream = stream;
    *instance = in;
    return 1;
}

// The last argument is the header's offset: 0 for a patch, the header chunk's body for a stream.
int SONDROI_patchinfo(SINSTANCE* instance, SINFO** info, int platform, int bigendian) {
    return SONDROI_readheader(instance, info, platform, bigendian, 0);
}

int SONDROI_patchread(SINSTANCE* instance, SINFO* info, int bigendian) {
    return SONDROI_readdata(instance, info, bigendian, 0);
}

// Releases the structure alone; the stream it points to stays open.
int SONDROI_freeinstance(SINSTANCE* instance) {
    MEM_mfree(instance);
    return 1;
}

// Streams.

int64_t SONDROI_findheaderchunk(FSTREAM* stream, int checkwords) {
    // Returns the offset of the header chunk's body. A body can't start before byte 8, so 0 is
    // free to mean that no header was found.
    if (!seekto(stream, 0)) return 0;
    ChunkHead c;
    while (readchunk(stream, checkwords, c)) {
        if (std::memcmp(c.id, "SCHl", 4) == 0) return c.body;
        if (!seekto(stream, c.start + c.size)) return 0;
    }
    return 0;
}

int SONDROI_streamidentify(FSTREAM* stream, int platform, int checkwords) {
    if (FSTREAM_size(stream) <= 49) return 0;
    int64_t at = SONDROI_findheaderchunk(stream, checkwords);
    uint8_t b[3];
    if (at == 0 || !seekto(stream, at) || FSTREAM_read(stream, b, 3) != 3) return 0;
    return b[0] == 'P' && b[1] == 'T' && b[2] == platform ? 100 : 0;
}

int SONDROI_streamopen(SINSTANCE** instance, FSTREAM* stream) {
    return SONDROI_patchopen(instance, stream);
}

int SONDROI_streaminfo(SINSTANCE* instance, SINFO** info, int platform, int bigendian, int checkwords) {
    *info = nullptr;
    // A stream without a header chunk still returns 1, with the info left null. Callers must test
    // the info as well as the result.
    int64_t at = SONDROI_findheaderchunk(instance->stream, checkwords);
    if (at == 0) return 1;
    return SONDROI_readheader(instance, info, platform, bigendian, at);
}

// Walks the stream from its start and decodes each data chunk into track 0, behind the frames
// already there. Success means the end chunk was reached; any other way out of the loop returns 0.
int SONDROI_streamread(SINSTANCE* instance, SINFO* info, int bigendian, int checkwords) {
    if (!info || info->numtracks < 1 || !info->tracks[0]) {
        SONDROI_seterror("Can't read a stream without its header.");
        return 0;
    }
    FSTREAM* s = instance->stream;
    SSOUND* t = info->tracks[0];
    // Buffers from an earlier read are dropped first. Clearing the pointers matters if the
    // allocation then fails, as the info would otherwise still point to freed memory.
    for (int c = 0; c < SONDRO_MAXCHANNELS; c++) {
        MEM_mfree(t->samples[c]);
        t->samples[c] = nullptr;
    }
    if (SONDROI_allocsamples(t) != 0) return 0;
    // One set of codec states serves the whole walk, so decoding carries on from chunk to chunk.
    // From here on, errors must break out of the loop rather than return, so that the states are
    // freed.
    SCODECSTATE* states[4] = {};
    if (SONDROI_alloccodecstates(states) != 0) return 0;
    for (auto* st : states) st->streamed = 1;
    int channels = t->numchannels;
    // When set, each data chunk holds one offset word per channel after its frame count: with two
    // channels, 4 + 8 = 12 bytes come before the sample data.
    bool versioned = t->playback[12] != 0;
    int32_t total = 0;
    int result = 0;
    ChunkHead c;
    if (!seekto(s, 0)) SONDROI_seterror("Couldn't read from file.");
    else
        for (;;) {
            if (!readchunk(s, checkwords, c)) {
                if (FSTREAM_tell(s) >= FSTREAM_size(s)) SONDROI_seterror("SND stream ends without its end chunk.");
                break;
            }
            if (std::memcmp(c.id, "SCEl", 4) == 0) {
                result = 1;
                break;
            }
            if (std::memcmp(c.id, "SCDl", 4) == 0) {
                uint8_t b[4 * (1 + SONDRO_MAXCHANNELS)];
                int n = 4 + (versioned ? 4 * channels : 0);
                // The words must fit inside this chunk as well as inside the file; otherwise they
                // would be taken from the next chunk.
                if (c.start + c.size - c.body < n || FSTREAM_read(s, b, n) != n) {
                    SONDROI_seterror("Bad data chunk in SND stream.");
                    break;
                }
                int64_t count = getword(b, bigendian);
                int64_t offsets[SONDRO_MAXCHANNELS] = {};
                for (int k = 0; versioned && k < channels; k++) offsets[k] = getword(b + 4 + 4 * k, bigendian);
                int64_t here = FSTREAM_tell(s);
                // The sample data's starting point depends on the samplerep. With offsets, the
                // QVXA forms move each channel by 4 bytes; without them, the common start moves by
                // 8. TX data starts one byte later in both cases.
                if (t->samplerep == SONDRO_QVXA_INT || t->samplerep == SONDRO_QVXA_BLK) {
                    if (versioned)
                        for (auto& o : offsets) o += 4;
                    else
                        here += 8;
                } else if (t->samplerep == SONDRO_TX_BLK) {
                    here += 1;
                } else if (t->samplerep == SONDRO_VAG_BLK && c.size - count == 16) {
                    // A chunk exactly 16 bytes larger than its count (12 of header, 4 for the
                    // count word) states bytes, not frames. Each 16-byte block holds 28 frames:
                    // 3200 bytes in 2 channels are 100 blocks each, or 2800 frames.
                    count = count / channels / 16 * 28;
                }
                int32_t positions[SONDRO_MAXCHANNELS] = {};
                bool inside = true;
                // The importer takes 32-bit positions, so a chunk whose data would start beyond
                // that range is refused. Without offsets all channels share one position.
                for (int k = 0; k < SONDRO_MAXCHANNELS; k++) {
                    int64_t p = versioned ? here + offsets[k] : here;
                    if (p > INT32_MAX) inside = false;
                    positions[k] = (int32_t)p;
                }
                if (!inside) {
                    SONDROI_seterror("Bad data chunk in SND stream.");
                    break;
                }
                // The header's frame count sized the buffers: never decode past it.
                if (count > t->numframes - total) count = t->numframes - total;
                // Once the buffers are full the count is 0 or less and nothing is decoded, but the
                // walk goes on to the end chunk. With 1000 frames in the header and 900 done, a
                // chunk of 200 adds 100.
                if (count > 0) {
                    if (!SONDROI_importsamples(s, positions, 0, total, (int32_t)count, channels, t->samplerep,
                                               nullptr, states, t->samples, t))
                        break;
                    total += (int32_t)count;
                }
            }
            // Moves on by the recorded size, not from where the decoder stopped, which also skips
            // padding and chunks with other identifiers.
            if (!seekto(s, c.start + c.size)) {
                SONDROI_seterror("SND stream ends without its end chunk.");
                break;
            }
        }
    SONDROI_freecodecstates(states);
    return result;
}

int SONDROI_putstreamheader(FSTREAM* s, const SSOUND* t, int platform) {
    // SONDROI_puttag leaves out a tag whose value equals the default given as its third argument.
    // These defaults differ by platform, and a reader must assume the same ones.
    int32_t word = t->playloc | t->playlocflag | t->spatialize;
    int32_t frames = t->numframes;
    switch (platform) {
    case SONDRO_SND_PC:
    case SONDRO_SND_MAC:
        SONDROI_puttag(s, 128, 0, 1);
        SONDROI_puttag(s, 133, platform == SONDRO_SND_PC ? 0 : NODEFAULT, frames);
        SONDROI_puttag(s, 130, 1, t->numchannels);
        SONDROI_puttag(s, 132, 22050, t->samplerate);
        SONDROI_puttag(s, 160, 10, t->samplerep);
        SONDROI_puttag(s, 140, 0, word);
        putchanneltags(s, t, platform == SONDRO_SND_PC ? 4 : 2);
        return 1;
    case SONDRO_SND_PS2:
        SONDROI_puttag(s, 128, 0, 2);
        // VAG data comes in blocks of 28 frames, so 1000 frames are stated as 1008.
        if (t->samplerep == SONDRO_VAG_BLK) frames = roundup(frames, 28);
        SONDROI_puttag(s, 133, NODEFAULT, frames);
        SONDROI_puttag(s, 130, 1, t->numchannels);
        SONDROI_puttag(s, 132, 22050, t->samplerate);
        SONDROI_puttag(s, 160, 5, t->samplerep);
        // Bit 4 is always set here, so the value can't equal the default of 8 and the tag is
        // always written.
        SONDROI_puttag(s, 140, 8, t->spatialize | t->playlocflag | 4);
        putchanneltags(s, t, 4);
        return 1;
    case SONDRO_SND_GC:
    case SONDRO_SND_XBOX: {
        bool gc = platform == SONDRO_SND_GC;
        SONDROI_puttag(s, 128, 2, 2);
        SONDROI_puttag(s, 133, NODEFAULT, frames);
        SONDROI_puttag(s, 130, 1, t->numchannels);
        SONDROI_puttag(s, 132, 24000, t->samplerate);
        SONDROI_puttag(s, 160, gc ? 7 : 8, t->samplerep);
        SONDROI_puttag(s, 140, gc ? 512 : 0, word);
        putchanneltags(s, t, gc ? 2 : 4);
        return 1;
    }
    case SONDRO_SND_PSX:
        // Rounds without looking at the samplerep, as the PlayStation rows force VAG before they
        // write a stream.
        SONDROI_puttag(s, 133, NODEFAULT, roundup(frames, 28));
        SONDROI_puttag(s, 130, 1, t->numchannels);
        SONDROI_puttag(s, 132, 22050, t->samplerate);
        SONDROI_puttag(s, 140, 8, t->spatialize);
        SONDROI_putfiller(s, 2, 4);
        SONDROI_puttagn(s, 138, NODEFAULT, 0, 4);
        return 1;
    default:
        SONDROI_seterror("Unsupported stream platform in writeheaderchunk.");
        return 0;
    }
}

// Reads the finished chunk back, computes the check word over it with the check word's own bytes
// as zero, and stores it little-endian at start + 8. The chunk's size must already be in place.
// The stream is moved to the end on failure too.
int writecrc(FSTREAM* s, int64_t start, int64_t end) {
    int ok = 0;
    uint8_t* block = nullptr;
    int64_t n = end - start;
    if (!seekto(s, start)) SONDROI_seterror("Couldn't seek back to start of chunk in writecrc.");
    else if (n < 12 || n > INT32_MAX || !(block = (uint8_t*)MEM_malloc((size_t)n)))
        SONDROI_seterror("Couldn't allocate memory for chunk in writecrc.");
    else if (FSTREAM_read(s, block, (int)n) != (int)n)
        SONDROI_seterror("Couldn't read chunk in writecrc.");
    else {
        // Needed because the count chunk comes through here twice: the second time these bytes
        // hold the first check word, which must not enter the new one.
        std::memset(block + 8, 0, 4);
        FSTREAM_putlittleendian(block + 8, SONDROI_crc16(block, (int)n), 4);
        ok = seekto(s, start + 8) && FSTREAM_write(s, block + 8, 4) == 4;
        if (!ok) SONDROI_seterror("Couldn't seek back to start of chunk in writecrc.");
    }
    MEM_mfree(block);
    seekto(s, end);
    return ok;
}

int writeheaderchunk(FSTREAM* s, SINFO* info, int platform, int options, int checkwords) {
    const SSOUND* t = info->tracks[0];
    int64_t start = FSTREAM_tell(s);
    startchunk(s, "SCHl", checkwords);
    const uint8_t head[4] = {'P', 'T', (uint8_t)platform, 0};
    FSTREAM_write(s, head, 4);
    for (int i = 0; i < SONDRO_USERDATASLOTS; i++) {
        if (!t->userdata[i] || t->usersize[i] <= 0) continue;
        SONDROI_putfiller(s, 2, 4);
        SONDROI_puttagdata(s, 20, t->userdata[i], t->usersize[i]);
    }
    SONDROI_puttag(s, 6, 0, 101);
    if (platform == SONDRO_SND_PC || platform == SONDRO_SND_PSX) {
        // The two 16-bit values lie in playback bytes 4 to 7; copying them avoids an unaligned
        // access.
        int16_t v16[2];
        std::memcpy(v16, t->playback + 4, 4);
        SONDROI_puttag(s, 7, 60, t->playback[16]);
        SONDROI_puttag(s, 10, 0, t->playback[18]);
        SONDROI_puttag(s, 12, 64, t->playback[8]);
        SONDROI_puttag(s, 13, 0, t->playback[9]);
        SONDROI_puttag(s, 14, 127, t->playback[11]);
        SONDROI_puttag(s, 15, 0, t->playback[13]);
        SONDROI_puttag(s, 16, 0, v16[0]);
        SONDROI_puttag(s, 17, 0, v16[1]);
    }
    SONDROI_puttag(s, 19, 0, t->fxbus0);
    SONDROI_puttag(s, 11, 1, t->numchannels);
    if (options & SONDRO_STREAM_OLDFORM) SONDROI_puttag(s, 0, NODEFAULT, 2);
    // The rate is stored as a whole number: 14.6 rounds to 15, equals the default and writes no
    // tag.
    SONDROI_puttag(s, 27, 15, (int32_t)std::lround(info->blockrate));
    SONDROI_putbyte(s, SONDRO_TAG_PLATFORM);
    if (!SONDROI_putstreamheader(s, t, platform)) return 0;
    SONDROI_putbyte(s, SONDRO_TAG_END);
    // Padding goes in before endchunk so that the size covers it and the next chunk follows
    // directly.
    align4(s);
    return endchunk(s, start, checkwords) ? 1 : 0;
}

// Writes the header chunk, a count chunk holding 0, one data chunk per block period and the end
// chunk, then goes back to fill in the number of data chunks. The stream must therefore be
// readable and seekable as well as writable.
int SONDROI_streamwrite(SINSTANCE* instance, SINFO* info, int bigendian, int platform, int options,
                        int checkwords) {
    FSTREAM* s = instance->stream;
    if (!info || info->numtracks < 1 || !info->tracks[0]) {
        SONDROI_seterror("Can't write a stream without a track.");
        return 0;
    }
    SSOUND* t = info->tracks[0];
    if (t->loopend > 0) {
        SONDROI_seterror("SND streams cannot contain loop points.");
        return 0;
    }
    if (t->samplerate <= 0) {
        SONDROI_seterror("Sample rates must be above 0 to write an SND stream.");
        return 0;
    }
    // The channel limit also protects the offsets array below, which has SONDRO_MAXCHANNELS
    // entries.
    if (t->numframes < 0 || t->numchannels < 1 || t->numchannels > SONDRO_MAXCHANNELS) {
        SONDROI_seterror("Can't write a stream without a track.");
        return 0;
    }
    int unit = frameunit(t, platform);
    double blockrate = info->blockrate > 0 ? info->blockrate : 15.0;
    if (!writeheaderchunk(s, info, platform, options, checkwords)) return 0;

    int64_t countchunk = FSTREAM_tell(s);
    startchunk(s, "SCCl", checkwords);
    int64_t countat = FSTREAM_tell(s);
    putword(s, 0, bigendian);
    if (!endchunk(s, countchunk, checkwords)) return 0;

    SCODECSTATE* states[4] = {};
    if (SONDROI_alloccodecstates(states) != 0) return 0;
    for (auto* st : states) st->streamed = 1;
    int flags = bigendian ? SONDRO_EXPORT_BIGENDIANHEADER : 0;
    bool interleaveoffsets = t->samplerep != SONDRO_VAG_BLK;
    int32_t written = 0;
    uint32_t chunks = 0;
    bool ok = true;
    for (int64_t g = 1; ok && written < t->numframes; g++) {
        // 64 bits: rate x chunk number passes 2^31 after some 50 minutes at 48 kHz.
        int64_t boundary = (int64_t)((double)t->samplerate * (double)g / blockrate);
        int64_t frames = boundary - written;
        // Rounding may have carried the last chunk past this boundary already. With units of 1152
        // at 48 kHz and 100 blocks a second, the first chunk ends at 1152, so the boundary at 960
        // is skipped.
        if (frames <= 0) continue;
        // Each boundary is measured from the start of the sound, so rounding doesn't add up. At
        // 22050 Hz, 15 blocks a second and a unit of 28, the first chunk grows from 1470 to 1484
        // frames and the second needs only 1456 to reach 2940.
        frames = (frames + unit - 1) / unit * unit;
        if (frames > t->numframes - written) frames = t->numframes - written;
        int64_t start = FSTREAM_tell(s);
        startchunk(s, "SCDl", checkwords);
        putword(s, (uint32_t)(t->samplerep == SONDRO_VAG_BLK ? roundup((int32_t)frames, 28) : frames), bigendian);
        int64_t offsetsat = FSTREAM_tell(s);
        if (interleaveoffsets)
            for (int c = 0; c < t->numchannels; c++) putword(s, 0, bigendian);
        int32_t offsets[SONDRO_MAXCHANNELS] = {};
        if (SONDROI_exportsamples(s, nullptr, written, (int32_t)frames, flags, states, offsets, t) == 0) {
            ok = false;
            break;
        }
        align4(s);
        int64_t end = FSTREAM_tell(s);
        // The offsets are known only after the export, so the reserved words are filled in now.
        // The stream must then return to the end, because endchunk takes the current position as
        // the chunk's end.
        if (interleaveoffsets) {
            seekto(s, offsetsat);
            for (int c = 0; c < t->numchannels; c++) putword(s, (uint32_t)offsets[c], bigendian);
            seekto(s, end);
        }
        ok = endchunk(s, start, checkwords);
        written += (int32_t)frames;
        chunks++;
    }
    // Freed before the result is tested, so that a failed export releases the states too.
    SONDROI_freecodecstates(states);
    if (!ok) return 0;

    int64_t endchunkat = FSTREAM_tell(s);
    startchunk(s, "SCEl", checkwords);
    if (!endchunk(s, endchunkat, checkwords)) return 0;
    int64_t end = FSTREAM_tell(s);
    seekto(s, countat);
    putword(s, chunks, bigendian);
    // Changing the count makes the earlier check word stale. The chunk ends at countat + 4, as the
    // count is its whole body.
    if (checkwords && !writecrc(s, countchunk, countat + 4)) return 0;
    return seekto(s, end) ? 1 : 0;
}

int SONDROI_streamwclose(SINSTANCE* instance) {
    if (!instance) {
        SONDROI_seterror("Problem freeing SINSTANCE structure.");
        return 0;
    }
    // Nothing is left to write at this point: SONDROI_streamwrite has already completed the end
    // chunk and the count.
    MEM_mfree(instance);
    return 1;
}
