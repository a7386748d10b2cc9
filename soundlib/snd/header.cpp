// The SND header: the timbre presets, the header reader (every count and
// position in the file is checked before it is used) and the data reader.
#include <cstring>
#include <initializer_list>

#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"
#include "soundlib/samplefilter/samplefilter.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/snd/snd.h"
#include "sys/mem/mem.h"

namespace {

constexpr int TABLESIZE = 128;
constexpr int MAXENVELOPE = 8;

// A short read counts as a failure, so a caller that gets true has all n bytes.
bool readbytes(FSTREAM* s, void* p, int n) {
    if (FSTREAM_read(s, p, n) == n) return true;
    SONDROI_seterror("Couldn't read from file.");
    return false;
}

// Splits the 64-bit position into the two words FSTREAM_seek takes: 0x100000010 becomes low 0x10
// and high 1. Negative positions are refused because callers add signed offsets from the file. No
// message is set here; the callers that report a failure set their own.
bool seekto(FSTREAM* s, int64_t position) {
    if (position < 0) return false;
    return FSTREAM_seek(s, (uint32_t)position, (int32_t)(position >> 32)) == 1;
}

// What a header walk has collected for the track it is in.
struct Pending {
    uint8_t* tables[4] = {}; // tags 18, 23, 29, 32
    uint8_t* user[SONDRO_USERDATASLOTS] = {};
    // Meaningful only where the user pointer of the same slot is set; clear() leaves old sizes
    // behind.
    int32_t usersize[SONDRO_USERDATASLOTS] = {};
    // File position of the envelope, or -1 while the track has had no tag 25.
    int64_t envelope = -1;

    // There is no destructor, so parseheader must call this on its way out. Pointers that
    // maketrack has handed to a track are null by then, so the track's memory is not freed here.
    void clear() {
        for (auto*& t : tables) {
            MEM_mfree(t);
            t = nullptr;
        }
        for (auto*& u : user) {
            MEM_mfree(u);
            u = nullptr;
        }
        envelope = -1;
    }
};

// Slot in Pending::tables for a scaling table tag, or -1 for any other tag.
int tableindex(int tag) {
    switch (tag) {
    case 18: return 0;
    case 23: return 1;
    case 29: return 2;
    case 32: return 3;
    default: return -1;
    }
}

// True when the row writes the samplerep, or for a row that only reads,
// when it lists it among the samplereps it reads (its export list is empty).
bool rowtakes(int format, int samplerep) {
    if (format < 0 || format >= SONDRO_FORMATS || !SONDROI_formattable[format].about) return false;
    SABOUT* about = SONDROI_formattable[format].about();
    if (!about) return false;
    const uint8_t* list = about->caps & SONDRO_CAP_EXPORT ? about->exportsamplereps : about->importsamplereps;
    bool found = false;
    // The list ends at SONDRO_LISTEND or after 16 entries, whichever comes first.
    for (int i = 0; i < 16 && list[i] != SONDRO_LISTEND && !found; i++) found = list[i] == samplerep;
    MEM_mfree(about);
    return found;
}

// The samplerep of a version-0 header from its bits and compression tags,
// for the format row that reads it.
int derivesamplerep(int format, int32_t bits, int32_t compression) {
    // These format rows give VAG whatever the bits and compression tags say.
    if (format == 4 || (format >= 10 && format <= 12)) return SONDRO_VAG_BLK;
    bool pc = format >= 7 && format <= 9;
    // The order of the candidates is the order of preference: the first one the row takes wins.
    // With none taken the result is -1, which maketrack reports as an error.
    auto firstexported = [format](std::initializer_list<int> reps) {
        for (int r : reps)
            if (rowtakes(format, r)) return r;
        return -1;
    };
    if (compression == 0 && bits == 16)
        return pc ? SONDRO_S16L_INT
                  : firstexported({SONDRO_S16B_BLK, SONDRO_S16L_BLK, SONDRO_S16L_INT, SONDRO_S16B_INT});
    if (compression == 0 && bits == 8)
        return pc ? SONDRO_S8_INT : firstexported({SONDRO_S8_BLK, SONDRO_S8_INT, SONDRO_U8_INT});
    // Compression 0 with a width other than 8 or 16 bits also lands here and ends in the default,
    // -1.
    switch (compression) {
    case 2: return SONDRO_DVI_INT;
    case 5: return SONDRO_N64_BLK;
    case 6: return SONDRO_VAG_BLK;
    case 7: return SONDRO_QVXA_INT;
    case 9: return SONDRO_TX_BLK;
    default: return -1;
    }
}

// Applies tag 161, which can override the location and spatialize fields that maketrack has just
// taken from tag 140.
void legacyflags(SSOUND* t, const int32_t* timbre, int platform) {
    int32_t flags = timbre[161];
    int32_t word = timbre[140];
    bool pc = platform == SONDRO_SND_PC || platform == SONDRO_SND_MAC;
    bool ps2 = platform == SONDRO_SND_PS2;
    // Tag 161 counts only when it differs from its preset while tag 140 still has its preset value
    // (0 and 0 on PC and Mac, 1 and 8 on PS2). On PS2, 161 = 0x42 with 140 = 8 gives Dolby and the
    // main processor; with 140 = 4 nothing changes.
    if (!((pc && flags != 0 && word == 0) || (ps2 && flags != 1 && word == 8))) return;
    // With several bits set the last test wins, so 0xE0 ends as DS3D. The location bits below work
    // the same way: 3 on PS2 ends as SPU. Mac gets only the spatialize part.
    if (flags & 0x80) t->spatialize = SONDRO_SPATIAL_PAN;
    if (flags & 0x40) t->spatialize = SONDRO_SPATIAL_DOLBY;
    if (flags & 0x20) t->spatialize = SONDRO_SPATIAL_DS3D;
    if (ps2) {
        if (flags & 2) t->playloc = SONDRO_PLAYLOC_MAINCPU;
        if (flags & 1) t->playloc = SONDRO_PLAYLOC_SPU;
    } else if (platform == SONDRO_SND_PC) {
        if (flags & 2) t->playlocflag = SONDRO_PLAYFLAG_DYNAMIC;
        if (flags & 1) t->playlocflag = SONDRO_PLAYFLAG_STATIC;
    }
}

// Turns the collected tag values into the next track of the SINFO. The values are checked before
// anything is allocated; then the pending blocks change owner, and the envelope is read last. On
// failure the caller still has to clear p and free the SINFO.
bool maketrack(SINSTANCE* inst, SINFO* info, const int32_t* tb, Pending& p, int platform, int bigendian) {
    if (info->numtracks >= SONDRO_MAXTRACKS) {
        SONDROI_seterror("Too many tracks in SND header.");
        return false;
    }
    if (tb[130] < 1 || tb[130] > SONDRO_MAXCHANNELS) {
        SONDROI_seterror("Bad channel count in SND header.");
        return false;
    }
    if (tb[133] < 0) {
        SONDROI_seterror("Bad frame count in SND header.");
        return false;
    }
    // Tag 9 is the number of envelope pairs and bounds the loop that fills t->envelope. It is
    // checked even when the track has no tag 25.
    if (tb[9] < 0 || tb[9] > MAXENVELOPE) {
        SONDROI_seterror("Envelope array to small for storage.");
        return false;
    }
    int rep = tb[160];
    // Version 0 headers name no samplerep, so it is derived; other versions, and GC always, use
    // tag 160. For example, the PC presets (version 0, 16 bits, compression 0) read by format 7
    // give SONDRO_S16L_INT.
    if (tb[128] == 0 && platform != SONDRO_SND_GC) rep = derivesamplerep(inst->format, tb[129], tb[131]);
    // Catches the -1 of derivesamplerep and must come before the value is narrowed to a byte.
    if (rep < 0 || rep >= SONDRO_SAMPLEREPS) {
        SONDROI_seterror("Couldn't convert bits/compression to samplerep.");
        return false;
    }
    int index = info->numtracks;
    if (SONDROI_allocssound(info, index) != 0) return false;
    SSOUND* t = info->tracks[index];
    info->numtracks++; // counted now, so a later failure frees it with the SINFO

    // Pairs of a playback byte, counted from 1, and the tag that fills it: {9, 12} puts tag 12
    // into playback[8]. Bytes 5 to 8 are absent because tags 16 and 17 fill them as two 16-bit
    // values.
    static const int bytes[][2] = {{1, 1},   {2, 2},   {3, 3},   {4, 4},   {9, 12},  {10, 13}, {11, 37},
                                   {12, 14}, {13, 128}, {14, 15}, {15, 28}, {17, 7},  {19, 10}, {20, 9},
                                   {21, 8}};
    for (auto& b : bytes) t->playback[b[0] - 1] = (uint8_t)tb[b[1]];
    int16_t v16[2] = {(int16_t)tb[16], (int16_t)tb[17]};
    std::memcpy(t->playback + 4, v16, 4);
    t->priority = (uint8_t)tb[6];
    t->fxbus0 = (uint8_t)tb[19];
    t->samplerep = (uint8_t)rep;
    t->numchannels = (uint8_t)tb[130];
    t->extra[0] = (uint8_t)tb[30];
    t->extra[1] = (uint8_t)tb[33];
    t->extra[2] = (uint8_t)tb[31];
    t->extra[3] = (uint8_t)tb[35];
    int16_t v34 = (int16_t)tb[34];
    std::memcpy(t->extra + 4, &v34, 2);
    // Tag 140 packs three fields with separate bits. The GC preset 512 is 0x200, which lies in the
    // 0x31C mask, so it sets playloc and leaves the other two at 0.
    t->playloc = (uint16_t)(tb[140] & 0x31C);
    t->playlocflag = (uint16_t)(tb[140] & 3);
    t->spatialize = (uint16_t)(tb[140] & 0xE0);
    t->samplerate = tb[132];
    t->numframes = tb[133];
    t->loopstart = tb[134];
    t->loopend = tb[135];
    t->datapos = tb[136];
    // Must follow the three assignments from tag 140, which would otherwise overwrite its result.
    legacyflags(t, tb, platform);

    // The track takes ownership of the tables and user blocks. The pending pointers are nulled so
    // that p.clear() cannot free them a second time.
    t->block[0] = p.tables[0];
    t->block[1] = p.tables[1];
    t->block2[0] = p.tables[2];
    t->block2[1] = p.tables[3];
    for (auto*& tp : p.tables) tp = nullptr;
    for (int i = 0; i < SONDRO_USERDATASLOTS; i++) {
        t->userdata[i] = p.user[i];
        // An empty slot gets size 0 explicitly, since usersize may still hold the size from an
        // earlier track.
        t->usersize[i] = p.user[i] ? p.usersize[i] : 0;
        p.user[i] = nullptr;
    }

    if (p.envelope >= 0) {
        FSTREAM* s = inst->stream;
        // The envelope lies elsewhere in the file, so the place in the tag list is kept and
        // restored; the next tag is read from there.
        int64_t back = FSTREAM_tell(s);
        if (!seekto(s, p.envelope)) {
            SONDROI_seterror("Couldn't seek to envelope offset.");
            return false;
        }
        for (int i = 0; i < tb[9]; i++) {
            uint8_t pair[8];
            if (FSTREAM_read(s, pair, 8) != 8) {
                SONDROI_seterror("Couldn't read envelope.");
                return false;
            }
            // Envelope values follow the byte order passed in, unlike tag values, which nextitem
            // reads as big-endian in every case.
            for (int k = 0; k < 2; k++)
                t->envelope[i][k] = (int32_t)(bigendian ? FSTREAM_getbigendian(pair + 4 * k, 4)
                                                        : FSTREAM_getlittleendian(pair + 4 * k, 4));
        }
        if (!seekto(s, back)) {
            SONDROI_seterror("Couldn't seek to envelope offset.");
            return false;
        }
    }
    p.clear();
    return true;
}

// One tag's value: *value, *length (0..4 read; above 4 skipped and not
// stored), the position of its first byte. Tag 20's block goes into *block.
struct Item {
    int tag;
    // Not set, like the position, for tags from 252 up, so callers must deal with those tags
    // before they look at either.
    int64_t length;
    int64_t at;
    int32_t value;
};

// Reads the next item. tag >= 252 for the items without a length.
bool nextitem(FSTREAM* s, Item& it, bool keepuserdata, uint8_t** block) {
    uint8_t b;
    if (!readbytes(s, &b, 1)) return false;
    it.tag = b;
    it.value = 0;
    if (b >= SONDRO_TAG_FILLER) return true;
    if (!readbytes(s, &b, 1)) return false;
    it.length = b;
    // A length byte of 255 means that the real length follows in four big-endian bytes: 14 FF 00
    // 00 01 2C is tag 20 with 300 bytes.
    if (b == 255) {
        uint8_t l[4];
        if (!readbytes(s, l, 4)) return false;
        it.length = FSTREAM_getbigendian(l, 4);
    }
    it.at = FSTREAM_tell(s);
    // The length is held against what is left of the file before it is used to allocate or seek.
    if (it.length > FSTREAM_size(s) - it.at) {
        SONDROI_seterror("Couldn't read from file.");
        return false;
    }
    // At least one byte is allocated, so an empty block still has a non-null pointer and occupies
    // its slot in parseheader.
    if (it.tag == 20 && keepuserdata) {
        *block = (uint8_t*)MEM_malloc(it.length ? (size_t)it.length : 1);
        if (!*block) {
            SONDROI_seterror("Couldn't allocate memory for user data.");
            return false;
        }
        return readbytes(s, *block, (int)it.length);
    }
    // Unwanted user data is skipped even when it is short enough to look like a value; value stays
    // 0.
    if (it.length > 4 || it.tag == 20) {
        if (seekto(s, it.at + it.length)) return true;
        SONDROI_seterror("Couldn't read from file.");
        return false;
    }
    uint8_t v[4];
    if (!readbytes(s, v, (int)it.length)) return false;
    // Values are signed at their stored width: the single byte FE is shifted up by 24 and back
    // down to give -2, while 01 00 gives 256. Length 0 is left out because a shift by 32 is
    // undefined.
    if (it.length > 0) {
        uint32_t u = FSTREAM_getbigendian(v, (int)it.length);
        int shift = 32 - 8 * (int)it.length;
        it.value = (int32_t)(u << shift) >> shift;
    }
    return true;
}

// Positions the stream on the first tag of the header at the position.
bool starttags(FSTREAM* s, int64_t position) {
    uint8_t head[4];
    if (!seekto(s, position) || FSTREAM_read(s, head, 4) != 4) {
        SONDROI_seterror("Couldn't read from file.");
        return false;
    }
    // The tags start 4 bytes into the header, or 8 when bit 1 of the fourth byte is set.
    if ((head[3] & 2) && !seekto(s, position + 8)) {
        SONDROI_seterror("Couldn't read from file.");
        return false;
    }
    return true;
}

// Collects tag values in the timbre until a 254 or 255 item, then has maketrack build a track from
// them. Item 255 also closes a track, so a successful walk yields at least one. Errors inside the
// loop break out rather than return, so that p.clear() runs.
bool parseheader(SINSTANCE* inst, SINFO* info, int platform, int bigendian, int64_t position) {
    FSTREAM* s = inst->stream;
    if (!starttags(s, position)) return false;
    int32_t timbre[SONDRO_TIMBRESIZE];
    // Tags missing from the file keep these platform presets.
    if (!resettimbre(timbre, platform)) return false;
    Pending p;
    bool ok = true;
    for (;;) {
        Item it;
        uint8_t* block = nullptr;
        if (!nextitem(s, it, true, &block)) {
            ok = false;
            break;
        }
        if (it.tag == SONDRO_TAG_FILLER || it.tag == SONDRO_TAG_PLATFORM) continue;
        if (it.tag == SONDRO_TAG_NEXTTRACK || it.tag == SONDRO_TAG_END) {
            if (!maketrack(inst, info, timbre, p, platform, bigendian)) {
                ok = false;
                break;
            }
            if (it.tag == SONDRO_TAG_END) break;
            // Each track starts again from the presets, so nothing carries over from the track
            // before. The result needs no check, as the same platform was accepted above.
            resettimbre(timbre, platform);
            continue;
        }
        if (it.tag == 20) {
            int slot = 0;
            while (slot < SONDRO_USERDATASLOTS && p.user[slot]) slot++;
            if (slot == SONDRO_USERDATASLOTS) {
                // The block is not in p yet, so p.clear() would miss it.
                MEM_mfree(block);
                SONDROI_seterror("Couldn't find a free slot to add user data.");
                ok = false;
                break;
            }
            p.user[slot] = block;
            p.usersize[slot] = (int32_t)it.length;
            continue;
        }
        // nextitem has already skipped these, and there is no value to store.
        if (it.length > 4) continue;
        if (it.length == 0) { // an empty value is 0, never a table or envelope offset
            if (it.tag < SONDRO_TIMBRESIZE) timbre[it.tag] = 0;
            if (it.tag == 36) info->container = 0;
            continue;
        }
        int ti = tableindex(it.tag);
        if (ti >= 0) {
            if (p.tables[ti]) {
                SONDROI_seterror("Scaling table is already allocated.");
                ok = false;
                break;
            }
            int64_t back = FSTREAM_tell(s);
            // The offset counts from the first byte of the value itself: a value of 0x100 stored
            // at 0x40 points to 0x140. It may be negative and point backwards.
            if (!seekto(s, it.at + it.value)) {
                SONDROI_seterror("Couldn't seek to scaling table.");
                ok = false;
                break;
            }
            // Stored in p at once, so that the table is freed by p.clear() if the read below
            // fails.
            if (!(p.tables[ti] = (uint8_t*)MEM_malloc(TABLESIZE))) {
                SONDROI_seterror("Couldn't allocate scaling table.");
                ok = false;
                break;
            }
            if (FSTREAM_read(s, p.tables[ti], TABLESIZE) != TABLESIZE || !seekto(s, back)) {
                SONDROI_seterror("Couldn't read scaling table.");
                ok = false;
                break;
            }
        } else if (it.tag == 25) {
            // Only the position is noted, because tag 9 with the number of pairs may still follow.
            // A repeated tag 25 replaces the earlier position.
            p.envelope = it.at + it.value;
        } else if (it.tag == 36) {
            // The element's value, wherever it stands: a multi-track element
            // has it before the first track, whose end resets the timbre.
            info->container = (uint16_t)it.value;
        } else if (it.tag < SONDRO_TIMBRESIZE) {
            // Tags from 162 to 251 have no place in the timbre and are dropped.
            timbre[it.tag] = it.value;
        }
    }
    p.clear();
    return ok;
}

} // namespace

int resettimbre(int32_t* tb, int platform) {
    struct Row {
        int platform;
        int32_t version, bits, compression, rate, word, rep, legacy;
    };
    static const Row rows[] = {
        {SONDRO_SND_PC, 0, 16, 0, 22050, 0, 10, 0},   {SONDRO_SND_MAC, 0, 16, 0, 22050, 0, 10, 0},
        {SONDRO_SND_PSX, 0, 16, 6, 22050, 8, 5, 0},   {SONDRO_SND_N64, 0, 16, 5, 22050, 0, 6, 0},
        {SONDRO_SND_PS2, 0, 0, 0, 22050, 8, 5, 1},    {SONDRO_SND_GC, 2, 0, 0, 24000, 512, 7, 0},
        {SONDRO_SND_XBOX, 2, 0, 0, 24000, 0, 8, 0},
    };
    const Row* row = nullptr;
    // Platform number 4 has no row and fails like any other unknown number; the timbre is then
    // left untouched.
    for (const Row& r : rows)
        if (r.platform == platform) row = &r;
    if (!row) {
        SONDROI_seterror("Platform not supported in resettimbre.");
        return 0;
    }
    std::memset(tb, 0, sizeof(int32_t) * SONDRO_TIMBRESIZE);
    // Pairs of tag and value shared by all platforms. Tag 130 = 1 makes a track without a channel
    // tag mono, and 134 and 135 = -1 are the loop points of a track that gives none.
    static const int32_t common[][2] = {{2, 127},  {4, 127},   {7, 60},   {8, -1},   {9, 1},   {11, 1},
                                        {12, 64},  {14, 127},  {28, 127}, {37, 1},   {130, 1}, {134, -1},
                                        {135, -1}};
    for (auto& c : common) tb[c[0]] = c[1];
    tb[128] = row->version;
    tb[129] = row->bits;
    tb[131] = row->compression;
    tb[132] = row->rate;
    tb[140] = row->word;
    tb[160] = row->rep;
    tb[161] = row->legacy;
    return 1;
}

int SONDROI_readheader(SINSTANCE* instance, SINFO** info, int platform, int bigendian, int64_t position) {
    *info = nullptr;
    SINFO* out = (SINFO*)MEM_malloc(sizeof(SINFO));
    if (!out) {
        SONDROI_seterror("Couldn't allocate memory for SINFO structure.");
        return 0;
    }
    SONDRO_initsinfo(out);
    // maketrack appends at numtracks, so the count has to start at 0.
    out->numtracks = 0;
    if (!parseheader(instance, out, platform, bigendian, position)) {
        // Also frees the tracks finished before the error.
        SONDRO_freesinfo(out);
        return 0;
    }
    *info = out;
    return 1;
}

// Walks the header a second time, but takes only the data positions from it; frame count, channels
// and samplerep come from the SINFO. Tracks are matched by order, so the SINFO must have been made
// from the same header.
int SONDROI_readdata(SINSTANCE* instance, SINFO* info, int bigendian, int64_t position) {
    (void)bigendian;
    if (!info) {
        SONDROI_seterror("Can't read empty bank element.");
        return 0;
    }
    FSTREAM* s = instance->stream;
    if (!starttags(s, position)) return 0;
    int32_t positions[SONDRO_MAXCHANNELS] = {};
    int track = 0;
    for (;;) {
        Item it;
        if (!nextitem(s, it, false, nullptr)) return 0;
        if (it.tag == SONDRO_TAG_FILLER || it.tag == SONDRO_TAG_PLATFORM) continue;
        if (it.tag == SONDRO_TAG_NEXTTRACK || it.tag == SONDRO_TAG_END) {
            // Each 254 or 255 item needs its track in the SINFO; running out means the two do not
            // belong together.
            if (track >= info->numtracks || !info->tracks[track]) {
                SONDROI_seterror("SND header doesn't match its SINFO.");
                return 0;
            }
            SSOUND* t = info->tracks[track++];
            int64_t back = FSTREAM_tell(s);
            // Buffers from an earlier read are released and nulled first, so the same SINFO can be
            // read again.
            for (int c = 0; c < SONDRO_MAXCHANNELS; c++) {
                MEM_mfree(t->samples[c]);
                t->samples[c] = nullptr;
            }
            if (SONDROI_allocsamples(t) != 0) return 0;
            SCODECSTATE* states[4] = {};
            if (SONDROI_alloccodecstates(states) != 0) return 0;
            int ok = SONDROI_importsamples(s, positions, 0, 0, t->numframes, t->numchannels, t->samplerep, nullptr,
                                           states, t->samples, t);
            // For VAG the loop points come from the decoded data of the first channel and replace
            // those of the header. They must be copied before the states are freed.
            if (ok && t->samplerep == SONDRO_VAG_BLK) {
                t->loopstart = states[0]->loopstart;
                t->loopend = states[0]->loopend;
            }
            // Comes before the test of ok so that a failed import frees the states too.
            SONDROI_freecodecstates(states);
            if (!ok) return 0;
            SONDRO_filtertrimvagsound(t);
            if (it.tag == SONDRO_TAG_END) {
                seekto(s, position);
                return 1;
            }
            // The import moved the stream to the sample data; the next track's tags continue here.
            if (!seekto(s, back)) {
                SONDROI_seterror("Couldn't read from file.");
                return 0;
            }
            // A channel without a position tag must not inherit the previous track's position.
            for (auto& p : positions) p = 0;
            continue;
        }
        if (it.length > 4) continue;
        int64_t value = it.value;
        if (it.tag == 136 || it.tag == 137 || it.tag == 148 || it.tag == 149) {
            if (value < 0) {
                SONDROI_seterror("Bad sample data position in SND header.");
                return 0;
            }
            // Channels 0 and 1 use tags 136 and 137, channels 2 and 3 use 148 and 149: 148 - 146 =
            // 2.
            int c = it.tag == 136 ? 0 : it.tag == 137 ? 1 : it.tag - 146;
            positions[c] = (int32_t)value;
        }
    }
}
