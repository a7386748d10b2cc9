// The SND rows of the format table: what each says of itself, how it
// recognises its files, and its slots as thin calls into the container.
#include "soundlib/sndformat/sndformat.h"

#include <cstring>
#include <initializer_list>

#include "soundlib/error/error.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/snd/snd.h"
#include "sys/mem/mem.h"

namespace {

// Selects the container functions a row is sent to. Patches can be read but not written; VAGSTREAM
// and OLDSTREAM are the reverse, so the slots for identifying, opening, info and reading return 0
// for them.
enum Kind { BANK, PATCH, STREAM, VAGSTREAM, OLDSTREAM };

using List = std::initializer_list<uint8_t>;
constexpr uint8_t ZEROLIST = 254; // marks a list left all zero (import-only rows' export list)

// One format's entry. Its place in the table is its identity: the format number less
// SONDRO_SNDFIRSTROW is the index, so rows can't be reordered or inserted without renumbering. The
// byte order, platform, options and check-word fields are handed to the container functions
// unchanged. The stream name may be null only for kinds that writestream doesn't handle.
struct Row {
    Kind kind;
    int platform;
    int bigendian;
    int checkwords;
    int options;
    const char* shortname;
    const char* longname;
    const char* streamname; // in the element-0 message of the stream writers
    int32_t maxelements, maxtracks, maxchannels;
    List importreps, exportreps;
    List bankread, bankwritten, headerread, headerwritten;
    uint32_t caps, caps2;
};

constexpr uint8_t S16L_INT = SONDRO_S16L_INT, S8_INT = SONDRO_S8_INT, QVXA_INT = SONDRO_QVXA_INT,
                  TX_BLK = SONDRO_TX_BLK, VAG_BLK = SONDRO_VAG_BLK, N64_BLK = SONDRO_N64_BLK,
                  S16B_BLK = SONDRO_S16B_BLK, S16L_BLK = SONDRO_S16L_BLK, S8_BLK = SONDRO_S8_BLK,
                  QVXA_BLK = SONDRO_QVXA_BLK, LAYER1 = SONDRO_LAYER1, LAYER2 = SONDRO_LAYER2,
                  GCADPCM = SONDRO_GCADPCM;

// NONE and ZERO give different results in SABOUT: NONE puts the end mark in the first byte, while
// ZERO leaves the whole array at 0.
const List NONE = {};
const List ZERO = {ZEROLIST};

// Rows 7..24.
const Row rows[] = {
    {BANK, 0, 0, 0, 0, "pcbank", "SND PC bank", nullptr, 65535, 32, 4,
     {S16L_BLK, S8_BLK, QVXA_BLK, TX_BLK, S16L_INT, S8_INT, QVXA_INT, LAYER1, LAYER2, VAG_BLK},
     {S16L_BLK, S8_BLK, QVXA_BLK, TX_BLK, LAYER1, LAYER2, VAG_BLK}, {2, 4}, {4}, {0, 1}, {1}, 0xD36FFFFB, 0x17},
    {PATCH, 0, 0, 0, 0, "pcpatch", "SND PC patch", nullptr, 1, 32, 4,
     {S8_INT, S8_BLK, S16L_INT, S16L_BLK, QVXA_INT, QVXA_BLK, TX_BLK}, ZERO, NONE, NONE, {0, 1}, NONE, 0x006FFFF9,
     0},
    {STREAM, 0, 0, 0, 101, "pcstream", "SND PC stream", "SND PC stream", 1, 1, 4,
     {S8_INT, S8_BLK, S16L_INT, S16L_BLK, QVXA_INT, QVXA_BLK, TX_BLK, LAYER1, LAYER2},
     {S8_BLK, S16L_BLK, QVXA_BLK, TX_BLK, LAYER1, LAYER2}, NONE, NONE, {0, 1}, {1}, 0x538A6CFB, 0x17},
    {BANK, 1, 0, 0, 0, "psxbank", "SND PSX bank", nullptr, 65535, 32, 2, {VAG_BLK}, {VAG_BLK}, {2, 4}, {4}, {0},
     {0}, 0x006FFFFB, 0x0E},
    {PATCH, 1, 0, 0, 0, "psxpatch", "SND PSX patch", nullptr, 1, 32, 2, {VAG_BLK}, ZERO, NONE, NONE, {0}, NONE,
     0x006FFFF9, 0},
    {STREAM, 1, 0, 1, 37, "psxstream", "SND PSX stream", "SND PSX stream", 1, 1, 2, {VAG_BLK}, {VAG_BLK}, NONE,
     NONE, {0}, {0}, 0x008A6CFB, 0x0E},
    {BANK, 2, 1, 0, 0, "n64bank", "SND N64 bank", nullptr, 65535, 32, 2, {S16B_BLK, TX_BLK},
     {S16B_BLK, N64_BLK, TX_BLK}, {2, 4}, {4}, {0}, {0}, 0x006FFFFB, 0},
    {PATCH, 2, 1, 0, 0, "n64patch", "SND N64 patch", nullptr, 1, 32, 2, {S16B_BLK, N64_BLK, TX_BLK}, ZERO, NONE,
     NONE, {0}, NONE, 0x006FFFF9, 0},
    {BANK, 3, 1, 0, 0, "macbank", "SND MAC bank", nullptr, 65535, 32, 2, {S8_BLK, S16B_BLK, QVXA_BLK, TX_BLK, S16L_INT},
     {S8_BLK, S16B_BLK, QVXA_BLK, TX_BLK, VAG_BLK}, NONE, {4}, {1}, {1}, 0x007FFFFB, 0},
    {STREAM, 3, 1, 0, 102, "macstream", "SND MAC stream", "SND MAC stream", 1, 1, 2,
     {S8_BLK, S16B_BLK, QVXA_BLK, TX_BLK}, {S8_BLK, S16B_BLK, QVXA_BLK, TX_BLK}, NONE, NONE, {1}, {1}, 0x008A60FB,
     0},
    {VAGSTREAM, 1, 0, 0, 0, "qvrsvagstream", "QVRS VAG stream", nullptr, 1, 1, 1, NONE, {VAG_BLK}, NONE, NONE, NONE,
     NONE, 0x2, 0},
    {OLDSTREAM, 1, 0, 1, 1061, "oldpsstream", "Obsolete legacy PS stream", "QVN PSX stream", 1, 1, 2, {VAG_BLK},
     {VAG_BLK}, NONE, NONE, {0}, {0}, 0x008A6CFA, 0},
    {BANK, 5, 0, 0, 0, "ps2bank", "SND PS2 bank", nullptr, 65535, 32, 4, {VAG_BLK, QVXA_BLK, TX_BLK, S16L_BLK, LAYER1, LAYER2},
     {VAG_BLK, QVXA_BLK, TX_BLK, S16L_BLK, LAYER1, LAYER2}, {4}, {4}, {1, 2}, {2}, 0x0E6FFFFB, 0x0E},
    {STREAM, 5, 0, 0, 101, "ps2stream", "SND PS2 stream", "SND PS2 stream", 1, 1, 4,
     {QVXA_BLK, TX_BLK, S16L_BLK, LAYER1, LAYER2}, {QVXA_BLK, TX_BLK, S16L_BLK, LAYER1, LAYER2}, NONE, NONE, {1, 2},
     {2}, 0x00880003, 0x0E},
    {BANK, 6, 1, 0, 0, "gcbank", "SND GC bank", nullptr, 65535, 32, 2, {S16B_BLK}, {S16B_BLK, GCADPCM}, {5}, {5}, {2},
     {2}, 0x206FFFFB, 0x0E},
    {STREAM, 6, 1, 0, 102, "gcstream", "SND GC stream", "SND GC stream", 1, 1, 2, {S16B_BLK}, {S16B_BLK}, NONE,
     NONE, {2}, {2}, 0x20880003, 0x0E},
    {BANK, 7, 0, 0, 0, "xboxbank", "SND XBOX bank", nullptr, 65535, 32, 4, {S16L_BLK}, {S16L_BLK}, {5}, {5}, {2, 0},
     {2}, 0x436FFFFB, 0x06},
    {STREAM, 7, 0, 0, 101, "xboxstream", "SND XBOX stream", "SND XBOX stream", 1, 1, 4, {S16L_BLK}, {S16L_BLK},
     NONE, NONE, {2}, {2}, 0x03880003, 0x06},
};
// Catches a row added or dropped without moving the limits. It checks the number of rows only, so
// two swapped rows would still pass.
static_assert(sizeof rows / sizeof rows[0] == SONDRO_SNDLASTROW - SONDRO_SNDFIRSTROW + 1);

// Turns a format number into its row, or null outside the table. With the first row at 7, format 9
// gives rows[2], the PC stream.
const Row* rowof(int format) {
    if (format < SONDRO_SNDFIRSTROW || format > SONDRO_SNDLASTROW) return nullptr;
    return &rows[format - SONDRO_SNDFIRSTROW];
}

// The row comes from the instance's format field, so a null instance and one whose format was
// never set both end in a null row that callers must handle.
const Row* rowof(const SINSTANCE* instance) {
    return instance ? rowof(instance->format) : nullptr;
}

// Copies the list and closes it with SONDRO_LISTEND, keeping one byte back for that mark: {2, 4}
// becomes 2, 4, end. Entries that don't fit are dropped. A list holding just ZEROLIST returns
// early, so the array must have been zeroed beforehand.
void fill(uint8_t* out, size_t size, List list) {
    if (list.size() == 1 && *list.begin() == ZEROLIST) return;
    size_t i = 0;
    for (uint8_t v : list)
        if (i + 1 < size) out[i++] = v;
    out[i] = SONDRO_LISTEND;
}

// Builds a newly allocated description that passes to the caller. The row is used without a null
// test, so the format must lie in the table; the functions made by the macro below pass fixed
// numbers from 7 to 24.
SABOUT* about(int format) {
    const Row& r = *rowof(format);
    SABOUT* a = (SABOUT*)MEM_malloc(sizeof(SABOUT));
    if (!a) {
        SONDROI_seterror("Couldn't allocate memory for SABOUT structure.");
        return nullptr;
    }
    // Both the untouched ZERO lists and the ends of the two names depend on this clearing: strncpy
    // is stopped one byte short, and the zero left there terminates a long name.
    std::memset(a, 0, sizeof *a);
    fill(a->bankversionsread, sizeof a->bankversionsread, r.bankread);
    fill(a->headerversionsread, sizeof a->headerversionsread, r.headerread);
    fill(a->importsamplereps, sizeof a->importsamplereps, r.importreps);
    fill(a->bankversionswritten, sizeof a->bankversionswritten, r.bankwritten);
    fill(a->headerversionswritten, sizeof a->headerversionswritten, r.headerwritten);
    fill(a->exportsamplereps, sizeof a->exportsamplereps, r.exportreps);
    a->maxelements = r.maxelements;
    a->maxtracks = r.maxtracks;
    a->maxchannels = r.maxchannels;
    a->caps = r.caps;
    a->caps2 = r.caps2;
    std::strncpy(a->shortname, r.shortname, sizeof a->shortname - 1);
    std::strncpy(a->longname, r.longname, sizeof a->longname - 1);
    return a;
}

// Returns the container's score for the stream. Only the PSX stream among the rows handled here
// has check words, which shift its chunk bodies by 4 bytes, so that flag must go along.
int identify(int format, FSTREAM* stream) {
    const Row& r = *rowof(format);
    switch (r.kind) {
    case BANK: return SONDROI_bankidentify(stream, r.bigendian, r.platform);
    case PATCH: return SONDROI_patchidentify(stream, r.platform);
    case STREAM: return SONDROI_streamidentify(stream, r.platform, r.checkwords);
    default: return 0;
    }
}

// The caller's pointer is cleared first because SONDROI_patchopen doesn't touch it on failure, and
// the kinds that can't be opened return without setting it.
int open(int format, SINSTANCE** instance, FSTREAM* stream) {
    const Row& r = *rowof(format);
    *instance = nullptr;
    switch (r.kind) {
    case BANK: return SONDROI_bankopen(instance, stream, r.bigendian);
    case PATCH: return SONDROI_patchopen(instance, stream);
    case STREAM: return SONDROI_streamopen(instance, stream);
    default: return 0;
    }
}

bool psx(const Row& r) {
    return r.platform == SONDRO_SND_PSX;
}

// A copy of the element for a writer that must change it; null with the message.
SINFO* copyof(const SINFO* info) {
    // The caller owns the result and releases it with SONDRO_freesinfo. The same call cleans up
    // after a failed copy, so SONDRO_copysinfo must leave the structure in a state that can be
    // freed.
    SINFO* copy = (SINFO*)MEM_malloc(sizeof(SINFO));
    if (!copy) {
        SONDROI_seterror("Couldn't allocate memory for SINFO structure.");
        return nullptr;
    }
    if (!SONDRO_copysinfo(copy, info)) {
        SONDRO_freesinfo(copy);
        return nullptr;
    }
    return copy;
}

// What only the bank's platform forbids or forces, on the copy.
bool bankrules(const Row& r, SINFO* info) {
    // Changes tracks in place and may stop halfway with some already altered, so it must be given
    // the copy and not the caller's info. Empty track slots are skipped.
    for (int k = 0; k < info->numtracks; k++) {
        SSOUND* t = info->tracks[k];
        if (!t) continue;
        switch (r.platform) {
        case SONDRO_SND_PSX: t->samplerep = SONDRO_VAG_BLK; break;
        case SONDRO_SND_PS2:
            // The order of the PS2 steps matters, as the default location has to be settled before
            // the samplerep follows from it. A track with none of the three locations gets SPU
            // here and so becomes VAG further down.
            if (!(t->playloc & (SONDRO_PLAYLOC_MAINCPU | SONDRO_PLAYLOC_SPU | SONDRO_PLAYLOC_IOPCPU)))
                t->playloc = SONDRO_PLAYLOC_SPU;
            if ((t->playloc & SONDRO_PLAYLOC_MAINCPU) && t->samplerep == SONDRO_VAG_BLK) {
                SONDROI_seterror("SND PS2 bank files with maincpu play location can't use VAG samplerep.");
                return false;
            }
            if (t->playloc & SONDRO_PLAYLOC_SPU) t->samplerep = SONDRO_VAG_BLK;
            // This test sees the samplerep as changed by the line above, so a track marked for
            // both SPU and IOPCPU is refused: it has just become VAG.
            if ((t->playloc & SONDRO_PLAYLOC_IOPCPU) && t->samplerep != SONDRO_S16L_BLK &&
                t->samplerep != SONDRO_QVXA_BLK) {
                SONDROI_seterror("SND PS2 bank files with iopcpu play location can only use 16-bit and XA use "
                                 "samplerep's.");
                return false;
            }
            break;
        case SONDRO_SND_GC:
            if (t->samplerep == SONDRO_GCADPCM && t->loopend > 0) {
                SONDROI_seterror("Looped GameCube ADPCM samples not supported at this time.");
                return false;
            }
            // Replaces the whole location rather than adding a bit, so any other location set on
            // the track is lost.
            if (!(t->playloc & SONDRO_PLAYLOC_DSP)) t->playloc = SONDRO_PLAYLOC_DSP;
            break;
        default: break;
        }
    }
    return true;
}

// Adds one element to a bank being written. The instance must carry a bank writer, so one that was
// opened for reading is turned away with a message.
int writebank(const Row& r, SINSTANCE* instance, SINFO* info, int element) {
    SNDBANKWRITER* w = SONDROI_bankwriter(instance);
    if (!w) {
        SONDROI_seterror("The SINSTANCE passed to the bank writer was not created for writing.");
        return 0;
    }
    // Only these three platforms have rules that alter the tracks; for the rest the caller's info
    // goes straight to the writer and no copy is paid for.
    if (r.platform != SONDRO_SND_PSX && r.platform != SONDRO_SND_PS2 && r.platform != SONDRO_SND_GC)
        return SONDROI_envaddsinfo(w, info, element);
    SINFO* copy = copyof(info);
    if (!copy) return 0;
    int result = bankrules(r, copy) ? SONDROI_envaddsinfo(w, copy, element) : 0;
    // The copy is gone as soon as the element has been added, so the bank writer must not keep
    // pointers into it.
    SONDRO_freesinfo(copy);
    return result;
}

// A stream holds a single sound, so any element but 0 is refused by name. Other platforms write
// from the caller's info directly; the PlayStation rows work on a copy so that forcing the
// samplerep doesn't show in the caller's info.
int writestream(const Row& r, SINSTANCE* instance, SINFO* info, int element) {
    if (element != 0) {
        SONDROI_seterrorf("%s files can only contain element 0.", r.streamname);
        return 0;
    }
    if (!psx(r)) return SONDROI_streamwrite(instance, info, r.bigendian, r.platform, r.options, r.checkwords);
    // The PlayStation streams hold VAG data only.
    SINFO* copy = copyof(info);
    if (!copy) return 0;
    // A missing track isn't reported here, since SONDROI_streamwrite makes that test and sets the
    // message.
    if (copy->tracks[0]) copy->tracks[0]->samplerep = SONDRO_VAG_BLK;
    int result = SONDROI_streamwrite(instance, copy, r.bigendian, r.platform, r.options, r.checkwords);
    SONDRO_freesinfo(copy);
    return result;
}

} // namespace

// Identifying and opening happen before an instance has a format, and these slots have no
// parameter for one. Each row therefore gets its own functions with the number built into both
// name and body. The later slots are shared and find their row through the instance.
#define SONDROI_SNDROWDEFINE(n)                                                                                  \
    SABOUT* SONDROI_sndabout##n() { return about(n); }                                                        \
    int SONDROI_sndidentify##n(FSTREAM* stream) { return identify(n, stream); }                               \
    int SONDROI_sndopen##n(SINSTANCE** instance, FSTREAM* stream) { return open(n, instance, stream); }

// A new table row needs a line here as well, with the same number as its place in the table; the
// assertion on the table doesn't cover this list.
SONDROI_SNDROWDEFINE(7)
SONDROI_SNDROWDEFINE(8)
SONDROI_SNDROWDEFINE(9)
SONDROI_SNDROWDEFINE(10)
SONDROI_SNDROWDEFINE(11)
SONDROI_SNDROWDEFINE(12)
SONDROI_SNDROWDEFINE(13)
SONDROI_SNDROWDEFINE(14)
SONDROI_SNDROWDEFINE(15)
SONDROI_SNDROWDEFINE(16)
SONDROI_SNDROWDEFINE(17)
SONDROI_SNDROWDEFINE(18)
SONDROI_SNDROWDEFINE(19)
SONDROI_SNDROWDEFINE(20)
SONDROI_SNDROWDEFINE(21)
SONDROI_SNDROWDEFINE(22)
SONDROI_SNDROWDEFINE(23)
SONDROI_SNDROWDEFINE(24)

int SONDROI_sndinfo(SINSTANCE* instance, SINFO** info, int element) {
    *info = nullptr;
    // Reads an element's header into a new info. Only banks have more than one element, so the
    // other kinds accept just 0. The info is cleared first and stays null on each early refusal.
    const Row* r = rowof(instance);
    if (!r) {
        SONDROI_seterror("The file format passed to SONDRO_info is not supported.");
        return 0;
    }
    if (r->kind != BANK && element != 0) {
        SONDROI_seterror("An attempt to get info from an element other than 0 was made.");
        return 0;
    }
    int ok = 0;
    switch (r->kind) {
    case BANK: ok = SONDROI_bankinfo(instance, info, element, r->platform, r->bigendian); break;
    case PATCH: ok = SONDROI_patchinfo(instance, info, r->platform, r->bigendian); break;
    // Returns at once, so the sample reading below applies to banks and patches only. A PSX
    // stream's samples are left to SONDROI_sndread. The result may be 1 with a null info when the
    // stream has no header chunk.
    case STREAM: return SONDROI_streaminfo(instance, info, r->platform, r->bigendian, r->checkwords);
    default: return 0;
    }
    // VAG data carries its loop points in its block flags: the PSX rows read
    // the samples with the header, so that the loop belongs to the info.
    if (ok && *info && psx(*r)) {
        ok = r->kind == BANK ? SONDROI_bankread(instance, *info, element, r->bigendian)
                             : SONDROI_patchread(instance, *info, r->bigendian);
        // If the samples can't be read, the header goes too, so that the caller doesn't receive an
        // info without its loop and sample data.
        if (!ok) {
            SONDRO_freesinfo(*info);
            *info = nullptr;
        }
    }
    return ok;
}

// Fills an info that SONDROI_sndinfo returned earlier. Calling that first is required, since the
// buffers and the decoding follow from the header it read.
int SONDROI_sndread(SINSTANCE* instance, SINFO* info, int element) {
    const Row* r = rowof(instance);
    if (!r) {
        SONDROI_seterror("The file format passed to SONDRO_read is not supported.");
        return 0;
    }
    // Banks pass the element number on. The PSX and PS2 streams accept any number, but
    // SONDROI_streamread doesn't receive it, so each gives the same sound.
    bool anyelement = r->kind == BANK || (r->kind == STREAM && (psx(*r) || r->platform == SONDRO_SND_PS2));
    if (!anyelement && element != 0) {
        SONDROI_seterror("An attempt to read from an element other than 0 was made.");
        return 0;
    }
    if (!info) {
        SONDROI_seterror("A NULL SINFO structure was passed to SONDRO_read.");
        return 0;
    }
    switch (r->kind) {
    // PSX banks and patches had their samples read by SONDROI_sndinfo, so there is nothing left to
    // do and the call succeeds at once. Streams differ: they are decoded here on each call, PSX
    // included.
    case BANK: return psx(*r) ? 1 : SONDROI_bankread(instance, info, element, r->bigendian);
    case PATCH: return psx(*r) ? 1 : SONDROI_patchread(instance, info, r->bigendian);
    case STREAM: return SONDROI_streamread(instance, info, r->bigendian, r->checkwords);
    default: return 0;
    }
}

// Only streams are freed directly. Patches, and instances without a valid row, go to
// SONDROI_bankclose, so that function must also cope with instances that never held a bank.
int SONDROI_sndclose(SINSTANCE* instance) {
    const Row* r = rowof(instance);
    if (r && r->kind == STREAM) return SONDROI_freeinstance(instance);
    return SONDROI_bankclose(instance);
}

int SONDROI_sndbankcreate(SINSTANCE** instance, FSTREAM* stream) {
    return SONDROI_bankcreate(instance, stream);
}

// Makes an instance for the writers that keep no state between calls. Its format is 0 after the
// clearing, so the caller must set it before writing; otherwise no row is found and
// SONDROI_sndwrite refuses it. The stream is borrowed.
int SONDROI_sndplaincreate(SINSTANCE** instance, FSTREAM* stream) {
    *instance = nullptr;
    SINSTANCE* in = (SINSTANCE*)MEM_malloc(sizeof(SINSTANCE));
    if (!in) {
        SONDROI_seterror("Couldn't allocate memory for a SINSTANCE structure.");
        return 0;
    }
    std::memset(in, 0, sizeof *in);
    in->stream = stream;
    *instance = in;
    return 1;
}

// Sends the element to the writer for its kind. A null info shares the message for an unknown
// format, while a patch row returns 0 with no message, as there is no patch writer.
int SONDROI_sndwrite(SINSTANCE* instance, SINFO* info, int element) {
    const Row* r = rowof(instance);
    if (!r || !info) {
        SONDROI_seterror("The file format passed to SONDRO_write is not supported.");
        return 0;
    }
    switch (r->kind) {
    case BANK: return writebank(*r, instance, info, element);
    case STREAM:
    case OLDSTREAM: return writestream(*r, instance, info, element);
    case VAGSTREAM: return SONDROI_vagstreamwrite(instance, info, element);
    default: return 0;
    }
}

// Banks get the byte order and platform at closing, which their writer still needs; a stream file
// is complete once written, so only its instance is freed. A null instance finds no row and ends
// in SONDROI_streamwclose, which reports it.
int SONDROI_sndwclose(SINSTANCE* instance) {
    const Row* r = rowof(instance);
    if (r && r->kind == BANK) return wclosebank(instance, r->bigendian, r->platform);
    return SONDROI_streamwclose(instance);
}
