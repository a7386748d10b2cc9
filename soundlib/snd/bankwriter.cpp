// The SND bank writer: collects the elements of a bank, keeps repeated
// 128-byte tables, envelopes and encoded sample data once, and lays the file
// out when the bank is closed (headers with placeholders, the shared data,
// then the headers again with the real offsets).
#include <cstring>

#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"
#include "soundlib/io/io.h"
#include "soundlib/samplefilter/samplefilter.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/snd/snd.h"
#include "sys/mem/mem.h"

namespace {

// SONDROI_bankcreate makes an instance with a writer, and SONDROI_envaddsinfo copies an SINFO into
// a slot, moving its tables, envelope and encoded samples into shared pools and noting their
// indexes in BankRefs. wclosebank lays out the file and frees the writer whatever the outcome.
// Headers come before the data they point to, so they are written twice, and both passes must
// produce the same number of bytes. For PS2 the blocks are reordered before the first pass,
// because the positions are recorded by block index.
constexpr int TABLESIZE = 128;
constexpr int MAXTABLES = 511;
constexpr int MAXENVELOPES = 4096;
constexpr int MAXBLOCKS = 4096;
// Instances from SONDROI_bankopen have word[1] cleared, so this value tells the two kinds apart.
constexpr int32_t WRITERMARK = 0x424E4B57; // word[1] of an instance that holds a writer

// What one track of an added element refers to: tables and envelope by
// 1-based index (0 for none), its data block by 0-based index.
struct BankRefs {
    int32_t table[4]; // the blocks of tags 18, 23, 29, 32
    int32_t envelope;
    int32_t data;
};

struct BankEnvelope {
    int32_t* pairs;
    int32_t count;
};

struct BankBlock {
    // A block shared by several tracks keeps the location of the first; the PS2 size split in
    // writebank reads it.
    uint16_t playloc; // of the track that added it
    int32_t size;
    uint8_t* data;
    // Where each channel starts, counted from the start of data.
    int32_t offsets[SONDRO_MAXCHANNELS];
};

// An instance that writes a bank: the common record, then its writer.
struct BankInstance {
    // Must stay the first member: callers hold a pointer to it, which SONDROI_bankwriter casts
    // back to the whole record.
    SINSTANCE base;
    SNDBANKWRITER* writer;
};

} // namespace

// Owns everything it points to. A null element marks a free slot, and the first num entries of
// each pool are in use.
struct SNDBANKWRITER {
    SINFO* elements[SONDRO_BANKELEMENTS];
    BankRefs* refs[SONDRO_BANKELEMENTS]; // one per track of the element
    int32_t numtables;
    uint8_t* tables[MAXTABLES];
    int32_t numenvelopes;
    BankEnvelope envelopes[MAXENVELOPES];
    int32_t numblocks;
    BankBlock blocks[MAXBLOCKS];
};

namespace {

bool seekto(FSTREAM* s, int64_t position) {
    return position >= 0 && FSTREAM_seek(s, (uint32_t)position, (int32_t)(position >> 32)) == 1;
}

bool zeros(FSTREAM* s, int multiple) {
    static const uint8_t zero[32] = {};
    // The second modulo turns a full unit into no padding: for a multiple of 16, position 30 needs
    // 2 bytes and position 32 needs none. The zero array limits the multiple to 32.
    int pad = (int)((multiple - FSTREAM_tell(s) % multiple) % multiple);
    return FSTREAM_write(s, zero, pad) == pad;
}

void putword(uint8_t* b, uint32_t v, int bigendian) {
    if (bigendian) FSTREAM_putbigendian(b, v, 4);
    else FSTREAM_putlittleendian(b, v, 4);
}

// SONDROI_envfree runs this on empty slots too, so both pointers may be null. Clearing them makes
// the slot free again.
void freeelement(SNDBANKWRITER* w, int e) {
    SONDRO_freesinfo(w->elements[e]);
    MEM_mfree(w->refs[e]);
    w->elements[e] = nullptr;
    w->refs[e] = nullptr;
}

// Replaces the track's table by a reference to the writer's copy of it.
bool addtable(SNDBANKWRITER* w, uint8_t** block, int32_t* ref) {
    *ref = 0;
    // A track without this table keeps reference 0, for which putref writes no tag.
    if (!*block) return true;
    for (int i = 0; i < w->numtables; i++)
        if (std::memcmp(w->tables[i], *block, TABLESIZE) == 0) {
            // An equal table is already stored, so the track's own is released and the track
            // refers to the stored one by index plus 1.
            MEM_mfree(*block);
            *block = nullptr;
            *ref = i + 1;
            return true;
        }
    if (w->numtables >= MAXTABLES) {
        SONDROI_seterror("Out of table pointer space in addtable.");
        return false;
    }
    uint8_t* copy = (uint8_t*)MEM_malloc(TABLESIZE);
    if (!copy) {
        SONDROI_seterror("Not enough memory available to store scaling table.");
        return false;
    }
    // The table must hold at least 128 bytes. The track's block is freed after the copy exists, so
    // when the allocation fails the element still owns it.
    std::memcpy(copy, *block, TABLESIZE);
    w->tables[w->numtables++] = copy;
    MEM_mfree(*block);
    *block = nullptr;
    *ref = w->numtables;
    return true;
}

bool addenvelope(SNDBANKWRITER* w, const SSOUND* t, int32_t* ref) {
    *ref = 0;
    // The number of envelope pairs is kept in this playback byte, which is also written to the
    // header as tag 9.
    int n = t->playback[19];
    if (n > 8) { // the envelope area holds 8 pairs
        SONDROI_seterror("Envelope array to small for storage.");
        return false;
    }
    // The default single pair, and no pairs at all, are no envelope.
    if (n == 0 || (n == 1 && t->envelope[0][0] == 2147483647 && t->envelope[0][1] == 127)) return true;
    // A pair is two 32-bit values, so 3 pairs take 24 bytes.
    size_t bytes = 8 * (size_t)n;
    for (int i = 0; i < w->numenvelopes; i++)
        if (w->envelopes[i].count == n && std::memcmp(w->envelopes[i].pairs, t->envelope, bytes) == 0) {
            *ref = i + 1;
            return true;
        }
    if (w->numenvelopes >= MAXENVELOPES) {
        SONDROI_seterror("Out of envelope space in SONDROI_envaddsinfo.");
        return false;
    }
    int32_t* copy = (int32_t*)MEM_malloc(bytes);
    if (!copy) {
        SONDROI_seterror("Not enough memory available to store envelope.");
        return false;
    }
    std::memcpy(copy, t->envelope, bytes);
    // The count goes up first, so it then equals the 1-based index of the new envelope.
    w->envelopes[w->numenvelopes++] = {copy, n};
    *ref = w->numenvelopes;
    return true;
}

void freesamples(SSOUND* t) {
    for (auto*& p : t->samples) {
        MEM_mfree(p);
        p = nullptr;
    }
}

// Encodes the track and keeps its data once; the track's channel buffers are
// released.
bool adddata(SNDBANKWRITER* w, SSOUND* t, int32_t* ref) {
    if (t->numchannels < 1 || t->numchannels > SONDRO_MAXCHANNELS || t->numframes < 0) {
        SONDROI_seterror("Bad channel count or frame count for an SND bank.");
        return false;
    }
    for (int c = 0; c < t->numchannels; c++)
        if (!t->samples[c]) {
            SONDROI_seterror("Can't write a track without its samples to an SND bank.");
            return false;
        }
    // This must come before the granule and filters below are chosen, because they depend on the
    // samplerep.
    if (t->playback24 == 1) t->samplerep = SONDRO_VAG_BLK;
    bool vag = t->samplerep == SONDRO_VAG_BLK;
    // Frames in one coded block: 28 for VAG and 16 for N64 ADPCM. The loop end is fitted to this
    // unit.
    int granule = vag ? 28 : t->samplerep == SONDRO_N64_BLK ? 16 : 4;
    if (vag && !SONDRO_filteralignloopsound(t)) return false;
    if (!SONDRO_filtertruncateloopendsound(t, granule)) return false;
    // The count for the header is worked out before encoding but stored after it, since the export
    // is given the track's own count.
    int32_t frames = vag ? SONDROI_vagframes(t) : t->numframes;

    SCODECSTATE* states[4] = {};
    if (SONDROI_alloccodecstates(states) != 0) return false;
    for (auto* st : states) {
        st->loopstart = t->loopstart;
        st->loopend = t->loopend;
    }
    uint8_t* block = nullptr;
    int32_t offsets[SONDRO_MAXCHANNELS] = {};
    int64_t size = SONDRO_exportmemory(&block, t->numframes, 0, states, offsets, t);
    SONDROI_freecodecstates(states);
    t->numframes = frames;
    // A size of 0 or less means that the export failed. The upper limit is what the 32-bit size
    // field can hold.
    if (size <= 0 || size > 0x7FFFFFFF) {
        MEM_mfree(block);
        if (size > 0) SONDROI_seterror("Sample data too large for an SND bank.");
        return false;
    }
    // Equal bytes cut at different channel offsets are different data.
    for (int i = 0; i < w->numblocks; i++) {
        const BankBlock& b = w->blocks[i];
        // Comparing sizes first keeps the last memcmp within both buffers.
        if (b.size == size && std::memcmp(b.offsets, offsets, sizeof offsets) == 0 &&
            std::memcmp(b.data, block, (size_t)size) == 0) {
            // The data is already stored, so the new encoding is dropped and the track takes the
            // index of the old block.
            MEM_mfree(block);
            freesamples(t);
            *ref = i;
            return true;
        }
    }
    if (w->numblocks >= MAXBLOCKS) {
        MEM_mfree(block);
        SONDROI_seterror("Out of sample data space in SONDROI_envaddsinfo.");
        return false;
    }
    BankBlock& b = w->blocks[w->numblocks];
    b.playloc = t->playloc;
    b.size = (int32_t)size;
    // The writer takes over the encoded buffer; SONDROI_envfree releases it.
    b.data = block;
    std::memcpy(b.offsets, offsets, sizeof offsets);
    freesamples(t);
    *ref = w->numblocks++;
    return true;
}

} // namespace

SNDBANKWRITER* SONDROI_envcreate() {
    SNDBANKWRITER* w = (SNDBANKWRITER*)MEM_malloc(sizeof(SNDBANKWRITER));
    if (!w) {
        SONDROI_seterror("Couldn't allocate internal memory needed for bank/patch/stream writer.");
        return nullptr;
    }
    // Zero counts and null slots are a valid empty writer.
    std::memset(w, 0, sizeof *w);
    return w;
}

// Accepts null and a partly filled writer, and releases the pools by their counts. Blocks have one
// owner even when several tracks refer to them, so they are freed here and not with the elements.
void SONDROI_envfree(SNDBANKWRITER* w) {
    if (!w) return;
    for (int e = 0; e < SONDRO_BANKELEMENTS; e++) freeelement(w, e);
    for (int i = 0; i < w->numtables; i++) MEM_mfree(w->tables[i]);
    for (int i = 0; i < w->numenvelopes; i++) MEM_mfree(w->envelopes[i].pairs);
    for (int i = 0; i < w->numblocks; i++) MEM_mfree(w->blocks[i].data);
    MEM_mfree(w);
}

int SONDROI_bankcreate(SINSTANCE** instance, FSTREAM* stream) {
    *instance = nullptr;
    BankInstance* in = (BankInstance*)MEM_malloc(sizeof(BankInstance));
    if (!in) {
        SONDROI_seterror("Couldn't allocate memory needed for SINSTANCE structure.");
        return 0;
    }
    std::memset(in, 0, sizeof *in);
    in->base.stream = stream;
    if (!(in->writer = SONDROI_envcreate())) {
        MEM_mfree(in);
        SONDROI_seterror("Couldn't allocate internal memory needed for bank writer.");
        return 0;
    }
    // Set after the writer exists, so a marked instance has one.
    in->base.word[1] = WRITERMARK;
    *instance = &in->base;
    return 1;
}

SNDBANKWRITER* SONDROI_bankwriter(SINSTANCE* instance) {
    if (!instance || instance->word[1] != WRITERMARK) return nullptr;
    return ((BankInstance*)instance)->writer;
}

// Adding works on a copy because it frees tables and samples and may change the samplerep; the
// caller's info stays as it was. A slot can be filled once. After a failure the slot is free
// again, though tables, envelopes or blocks already added stay in the pools until the writer is
// freed.
int SONDROI_envaddsinfo(SNDBANKWRITER* w, const SINFO* info, int element) {
    if (!w || !info) {
        SONDROI_seterror("A NULL SINFO structure was passed to SONDROI_envaddsinfo.");
        return 0;
    }
    if (element < 0 || element >= SONDRO_BANKELEMENTS) {
        SONDROI_seterrorf("SND bank valid elements are 0..%i. %i is invalid.", SONDRO_BANKELEMENTS - 1, element);
        return 0;
    }
    if (w->elements[element]) {
        SONDROI_seterror("An attempt to write to the same sinfo index was made.");
        return 0;
    }
    if (info->numtracks < 1 || info->numtracks > SONDRO_MAXTRACKS) {
        SONDROI_seterror("Bad track count for an SND bank element.");
        return 0;
    }
    SINFO* copy = (SINFO*)MEM_malloc(sizeof(SINFO));
    BankRefs* refs = (BankRefs*)MEM_malloc(sizeof(BankRefs) * info->numtracks);
    if (!copy || !refs) {
        MEM_mfree(copy);
        MEM_mfree(refs);
        SONDROI_seterror("Couldn't allocate memory needed for SONDROI_envaddsinfo.");
        return 0;
    }
    std::memset(refs, 0, sizeof(BankRefs) * info->numtracks);
    // Stored before the copy is made, so that freeelement can clean up when copying fails.
    w->elements[element] = copy;
    w->refs[element] = refs;
    if (!SONDRO_copysinfo(copy, info)) {
        freeelement(w, element);
        return 0;
    }
    for (int k = 0; k < copy->numtracks; k++) {
        SSOUND* t = copy->tracks[k];
        BankRefs& r = refs[k];
        // A failed element leaves its slot empty: nothing half added is written.
        if (!t || !addtable(w, &t->block[0], &r.table[0]) || !addtable(w, &t->block[1], &r.table[1]) ||
            !addtable(w, &t->block2[0], &r.table[2]) || !addtable(w, &t->block2[1], &r.table[3]) ||
            !addenvelope(w, t, &r.envelope) || !adddata(w, t, &r.data)) {
            // The other failures have set their own message.
            if (!t) SONDROI_seterror("A NULL SSOUND track was passed to SONDROI_envaddsinfo.");
            freeelement(w, element);
            return 0;
        }
    }
    return 1;
}

// Groups the blocks by play location, which the PS2 part sizes in the bank head depend on. It
// renumbers them, so the data index of each track is rewritten as well. Gives 0, or -1 before
// anything has changed.
int SONDROI_envordertracks(SNDBANKWRITER* w) {
    // One entry more than needed, so the size is not 0 when there are no blocks.
    int32_t* place = (int32_t*)MEM_malloc(sizeof(int32_t) * (w->numblocks + 1));
    BankBlock* ordered = (BankBlock*)MEM_malloc(sizeof(BankBlock) * (w->numblocks + 1));
    if (!place || !ordered) {
        MEM_mfree(place);
        MEM_mfree(ordered);
        SONDROI_seterror("Couldn't allocate memory internal to SONDROI_envordertracks.");
        return -1;
    }
    // Maps an old block index to its new one; -1 means not placed yet.
    for (int i = 0; i < w->numblocks; i++) place[i] = -1;
    int n = 0;
    // Main memory, I/O processor, sound processor, default; then whatever
    // location is none of these, so that every block is written.
    static const int sweeps[] = {SONDRO_PLAYLOC_MAINCPU, SONDRO_PLAYLOC_IOPCPU, SONDRO_PLAYLOC_SPU, 0, -1};
    for (int sweep : sweeps)
        for (int e = 0; e < SONDRO_BANKELEMENTS; e++) {
            if (!w->elements[e]) continue;
            for (int k = 0; k < w->elements[e]->numtracks; k++) {
                int d = w->refs[e][k].data;
                uint16_t loc = w->elements[e]->tracks[k]->playloc;
                // A block goes where the first matching sweep puts it, so one shared by a main
                // memory track and a default track lands in the main memory group.
                bool takes = sweep > 0 ? (loc & sweep) != 0 : sweep == 0 ? loc == 0 : true;
                if (takes && d >= 0 && d < w->numblocks && place[d] < 0) {
                    place[d] = n;
                    ordered[n++] = w->blocks[d];
                }
            }
        }
    for (int i = 0; i < w->numblocks; i++) // blocks no track refers to keep their data for freeing
        if (place[i] < 0) {
            place[i] = n;
            ordered[n++] = w->blocks[i];
        }
    // With blocks for the sound processor, main memory and the default location, in that order,
    // place is 1, 0, 2, and a track that referred to block 0 now refers to block 1.
    for (int e = 0; e < SONDRO_BANKELEMENTS; e++)
        if (w->elements[e])
            for (int k = 0; k < w->elements[e]->numtracks; k++) w->refs[e][k].data = place[w->refs[e][k].data];
    // Moves the records with their data pointers, so freeing the temporary array releases no
    // sample data.
    std::memcpy(w->blocks, ordered, sizeof(BankBlock) * w->numblocks);
    MEM_mfree(place);
    MEM_mfree(ordered);
    return 0;
}

namespace {

// Where the shared parts of a bank went (known after the first pass).
struct Layout {
    // 0 while positions are still being collected, 1 when they are used.
    int pass;
    int64_t datastart;
    // Table and envelope positions count from the start of the file, unlike the block positions.
    int64_t tablepos[MAXTABLES];
    int64_t envelopepos[MAXENVELOPES];
    int64_t blockpos[MAXBLOCKS]; // from the data start
};

// A reference tag: the index on the first pass, the offset of the target
// from the value's first byte on the second.
void putref(FSTREAM* s, int tag, int32_t index, const int64_t* positions, const Layout& l) {
    if (index == 0) return;
    // The 2 skips the tag and length bytes. With the tag at 200 and the table at 1000, the value
    // is 1000 - 202 = 798.
    int32_t v = l.pass == 0 ? index : (int32_t)(positions[index - 1] - (FSTREAM_tell(s) + 2));
    // The fixed width and a default that no index or offset here equals give the reference the
    // same 6 bytes in both passes.
    SONDROI_puttagn(s, tag, (int32_t)0x80000000, v, 4);
}

// Must write the same number of bytes in both passes, so nothing that changes a length may depend
// on l.pass.
bool writeelement(FSTREAM* s, SNDBANKWRITER* w, int e, int platform, const Layout& l) {
    const SINFO* info = w->elements[e];
    // SONDROI_bankidentify checks the first three of these bytes.
    const uint8_t head[4] = {'P', 'T', (uint8_t)platform, 0};
    FSTREAM_write(s, head, 4);
    SONDROI_puttag(s, 36, 0, info->container);
    for (int k = 0; k < info->numtracks; k++) {
        const SSOUND* t = info->tracks[k];
        const BankRefs& r = w->refs[e][k];
        for (int i = 0; i < SONDRO_USERDATASLOTS; i++) {
            if (!t->userdata[i] || t->usersize[i] <= 0) continue;
            SONDROI_putfiller(s, 2, 4);
            SONDROI_puttagdata(s, 20, t->userdata[i], t->usersize[i]);
        }
        int16_t v16[2];
        // Playback bytes 4 to 7 hold two 16-bit values; memcpy reads them whatever their
        // alignment.
        std::memcpy(v16, t->playback + 4, 4);
        SONDROI_puttag(s, 1, 0, t->playback[0]);
        SONDROI_puttag(s, 2, 127, t->playback[1]);
        SONDROI_puttag(s, 3, 0, t->playback[2]);
        SONDROI_puttag(s, 4, 127, t->playback[3]);
        SONDROI_puttag(s, 6, 0, t->priority);
        SONDROI_puttag(s, 7, 60, t->playback[16]);
        // Read as signed, so a stored 255 equals the default -1 and gets no tag.
        SONDROI_puttag(s, 8, -1, (int8_t)t->playback[20]);
        SONDROI_puttag(s, 9, 1, t->playback[19]);
        SONDROI_puttag(s, 28, 127, t->playback[14]);
        SONDROI_puttag(s, 10, 0, t->playback[18]);
        SONDROI_puttag(s, 12, 64, t->playback[8]);
        SONDROI_puttag(s, 13, 0, t->playback[9]);
        SONDROI_puttag(s, 37, 1, t->playback[10]);
        SONDROI_puttag(s, 14, 127, t->playback[11]);
        SONDROI_puttag(s, 15, 0, t->playback[13]);
        SONDROI_puttag(s, 16, 0, v16[0]);
        SONDROI_puttag(s, 17, 0, v16[1]);
        SONDROI_puttag(s, 19, 0, t->fxbus0);
        // These modes are refused for more than one channel, which makes the whole bank fail.
        if (t->spatialize >= SONDRO_SPATIAL_DOLBY && t->numchannels > 1) {
            SONDROI_seterror("Forced Dolby or DS3D render mode requires mono samples.");
            return false;
        }
        SONDROI_puttag(s, 11, 1, t->numchannels);
        putref(s, 18, r.table[0], l.tablepos, l);
        putref(s, 23, r.table[1], l.tablepos, l);
        putref(s, 25, r.envelope, l.envelopepos, l);
        putref(s, 29, r.table[2], l.tablepos, l);
        SONDROI_puttag(s, 30, 0, t->extra[0]);
        SONDROI_puttag(s, 31, 0, t->extra[2]);
        putref(s, 32, r.table[3], l.tablepos, l);
        int16_t v34;
        std::memcpy(&v34, t->extra + 4, 2);
        SONDROI_puttag(s, 33, 0, t->extra[1]);
        SONDROI_puttag(s, 34, 0, v34);
        SONDROI_puttag(s, 35, 0, t->extra[3]);
        SONDROI_putbyte(s, SONDRO_TAG_PLATFORM);
        // Zeros hold the place in the first pass; the offset tags have a fixed width, so the real
        // values fit in the same bytes.
        int32_t offsets[SONDRO_MAXCHANNELS] = {};
        if (l.pass == 1) {
            // The result counts from the start of the file: data at 2048, a block at 512 and a
            // channel at 256 within it give 2816.
            const BankBlock& b = w->blocks[r.data];
            for (int c = 0; c < SONDRO_MAXCHANNELS; c++)
                offsets[c] = (int32_t)(l.datastart + l.blockpos[r.data] + b.offsets[c]);
        }
        if (!SONDROI_putbankheader(s, t, offsets, platform)) return false;
        SONDROI_putbyte(s, k + 1 < info->numtracks ? SONDRO_TAG_NEXTTRACK : SONDRO_TAG_END);
    }
    return true;
}

bool validplatform(int platform) {
    switch (platform) {
    case SONDRO_SND_PC:
    case SONDRO_SND_PSX:
    case SONDRO_SND_N64:
    case SONDRO_SND_MAC:
    case SONDRO_SND_PS2:
    case SONDRO_SND_GC:
    case SONDRO_SND_XBOX: return true;
    default: return false;
    }
}

bool writebank(FSTREAM* s, SNDBANKWRITER* w, int bigendian, int platform, Layout& l) {
    // Checked before the stream is touched, so a refused platform writes nothing.
    if (!validplatform(platform)) {
        SONDROI_seterror("Unsupported bank platform in wclosebank.");
        return false;
    }
    // Blocks start on multiples of 32 bytes for GC and 16 elsewhere.
    const int unit = platform == SONDRO_SND_GC ? 32 : 16;
    const bool ps2 = platform == SONDRO_SND_PS2;
    // Must come before blockpos is filled, because the reordering changes the block indexes.
    if (ps2 && SONDROI_envordertracks(w) != 0) return false;
    // The directory reaches up to the highest filled slot. With elements 0 and 3 it has 4 entries,
    // the head takes 20 + 16 = 36 bytes, and entries 1 and 2 stay 0, which means empty when the
    // bank is read.
    int last = -1;
    for (int e = 0; e < SONDRO_BANKELEMENTS; e++)
        if (w->elements[e]) last = e;
    if (last < 0) {
        SONDROI_seterror("No patches in bank to write.");
        return false;
    }
    const int count = last + 1;
    const int64_t headersize = 20 + 4 * (int64_t)count;
    uint8_t* header = (uint8_t*)MEM_malloc((size_t)headersize);
    int64_t* elementpos = (int64_t*)MEM_malloc(sizeof(int64_t) * count);
    bool ok = header && elementpos;
    if (!ok) SONDROI_seterror("Couldn't allocate memory internal to wclosebank.");
    // A null message keeps the one already set by the function that failed.
    auto fail = [&](const char* message) {
        if (message) SONDROI_seterror(message);
        ok = false;
    };
    if (ok) {
        std::memset(header, 0, (size_t)headersize);
        std::memcpy(header, bigendian ? "BNKb" : "BNKl", 4);
        header[4] = ps2 || platform == SONDRO_SND_GC || platform == SONDRO_SND_XBOX ? 5 : 4;
        if (bigendian) FSTREAM_putbigendian(header + 6, (uint32_t)count, 2);
        else FSTREAM_putlittleendian(header + 6, (uint32_t)count, 2);
        // Reserves the space; the finished head is written over it at the end of the first pass.
        if (!seekto(s, 0) || FSTREAM_write(s, header, (int)headersize) != (int)headersize)
            fail("File error writing to bank.");
    }
    // The first pass writes headers and data and records positions. The second writes just the
    // headers again, starting at the same place.
    for (l.pass = 0; ok && l.pass < 2; l.pass++) {
        if (!seekto(s, headersize)) {
            fail("File error writing to bank.");
            break;
        }
        for (int e = 0; ok && e < count; e++) {
            if (!w->elements[e]) continue;
            // The padding depends on the position alone, so it comes out equal in both passes.
            if (!zeros(s, 4)) fail("File error writing to bank.");
            elementpos[e] = FSTREAM_tell(s);
            if (ok && !writeelement(s, w, e, platform, l)) fail(nullptr);
        }
        if (!ok || l.pass == 1) break;

        for (int i = 0; ok && i < w->numtables; i++) {
            l.tablepos[i] = FSTREAM_tell(s);
            if (FSTREAM_write(s, w->tables[i], TABLESIZE) != TABLESIZE) fail("File error writing to bank.");
        }
        for (int i = 0; ok && i < w->numenvelopes; i++) {
            if (!zeros(s, 4)) fail("File error writing to bank.");
            l.envelopepos[i] = FSTREAM_tell(s);
            for (int p = 0; ok && p < 2 * w->envelopes[i].count; p++) {
                uint8_t b[4];
                // Envelope values are converted to the byte order of the bank, while tables and
                // blocks are written as they are.
                putword(b, (uint32_t)w->envelopes[i].pairs[p], bigendian);
                if (FSTREAM_write(s, b, 4) != 4) fail("File error writing to bank.");
            }
        }
        if (ok && !zeros(s, unit)) fail("File error writing to bank.");
        l.datastart = FSTREAM_tell(s);
        int64_t mainpart = 0, ioppart = 0;
        for (int i = 0; ok && i < w->numblocks; i++) {
            const BankBlock& b = w->blocks[i];
            l.blockpos[i] = FSTREAM_tell(s) - l.datastart;
            // Padding after a block puts the next one on a unit boundary and counts towards the
            // part sizes below.
            if (FSTREAM_write(s, b.data, b.size) != b.size || !zeros(s, unit)) fail("File error writing to bank.");
            int64_t end = FSTREAM_tell(s) - l.datastart;
            // Each value ends up as the end of the last block of its kind, counted from the data
            // start.
            if (b.playloc & SONDRO_PLAYLOC_MAINCPU) mainpart = end;
            if (b.playloc & SONDRO_PLAYLOC_IOPCPU) ioppart = end;
        }
        if (!ok) break;
        int64_t end = FSTREAM_tell(s);
        if (end > 0x7FFFFFFF) { // the header's words and the data offsets are 32 bits
            fail("SND bank too large: its offsets need more than 31 bits.");
            break;
        }
        if (!ps2) mainpart = ioppart = 0;
        // The I/O processor's end includes the main memory part before it. With main memory ending
        // at 4096, the I/O processor at 6144 and the data at 10240, the parts are 4096 and 2048,
        // and 4096 bytes remain for the second word.
        ioppart = ioppart > mainpart ? ioppart - mainpart : 0;
        // The three words are the position after the main memory part, the size of what belongs to
        // neither part, and the I/O processor part. Outside PS2 they are the data start, the whole
        // data size and 0.
        putword(header + 8, (uint32_t)(l.datastart + mainpart), bigendian);
        putword(header + 12, (uint32_t)(end - ioppart - mainpart - l.datastart), bigendian);
        putword(header + 16, (uint32_t)ioppart, bigendian);
        for (int e = 0; e < count; e++)
            if (w->elements[e]) putword(header + 20 + 4 * e, (uint32_t)(elementpos[e] - (20 + 4 * e)), bigendian);
        if (!seekto(s, 0) || FSTREAM_write(s, header, (int)headersize) != (int)headersize)
            fail("File error writing to bank.");
        if (ok && !seekto(s, end)) fail("File error writing to bank.");
    }
    // The second pass rewrote the headers in place; the file ends after the data.
    if (ok) seekto(s, FSTREAM_size(s));
    MEM_mfree(header);
    MEM_mfree(elementpos);
    return ok;
}

} // namespace

// Frees the writer and the instance even when writing fails, so the caller must not use or close
// the instance afterwards. An instance without a writer is refused and not freed.
int wclosebank(SINSTANCE* instance, int bigendian, int platform) {
    SNDBANKWRITER* w = SONDROI_bankwriter(instance);
    if (!w) {
        SONDROI_seterror("Problem freeing SINSTANCE structure.");
        return 0;
    }
    // Kept on the heap because its 8703 positions take about 70 KB.
    Layout* l = (Layout*)MEM_malloc(sizeof(Layout));
    int result = 0;
    if (!l) SONDROI_seterror("Couldn't allocate memory internal to wclosebank.");
    else {
        std::memset(l, 0, sizeof *l);
        result = writebank(instance->stream, w, bigendian, platform, *l) ? 1 : 0;
    }
    MEM_mfree(l);
    SONDROI_envfree(w);
    MEM_mfree(instance);
    return result;
}
