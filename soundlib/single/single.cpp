// The slots the single-sound modules share.
#include "soundlib/single/single.h"

#include <cstring>

#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"
#include "soundlib/samplerep/samplerep.h"
#include "sys/mem/mem.h"

namespace {

// Supplies the steps that single-sound formats share: the SABOUT record, instances, a fresh SINFO,
// the import of a whole track and all-or-nothing stream transfers. An instance borrows its stream,
// and closing it frees just the record. SONDROI_singleimport joins codec states, sample buffers
// and the decoder, and releases the states whether or not decoding worked. List copies stop one
// short of the room so that the end mark fits.
void putlist(uint8_t* list, int room, const uint8_t* reps, int n) {
    int k = 0;
    for (; k < n && k < room - 1; k++) list[k] = reps[k];
    list[k] = SONDRO_LISTEND;
}

int newinstance(SINSTANCE** instance, FSTREAM* stream, int elements) {
    SINSTANCE* in = (SINSTANCE*)MEM_malloc(sizeof(SINSTANCE));
    if (!in) {
        SONDROI_seterror("Couldn't allocate memory for a SINSTANCE structure.");
        return 0;
    }
    // Clears the fields that are not set below; the caller's pointer is written only after
    // success.
    std::memset(in, 0, sizeof *in);
    in->numelements = elements;
    in->stream = stream;
    *instance = in;
    return 1;
}

} // namespace

SABOUT* SONDROI_singleabout(const SSINGLEABOUT& row) {
    SABOUT* a = (SABOUT*)MEM_malloc(sizeof(SABOUT));
    if (!a) {
        SONDROI_seterror("Couldn't allocate memory for SABOUT structure.");
        return nullptr;
    }
    std::memset(a, 0, sizeof *a);
    a->bankversionsread[0] = a->headerversionsread[0] = SONDRO_LISTEND;
    a->bankversionswritten[0] = a->headerversionswritten[0] = SONDRO_LISTEND;
    // The lists hold bytes, so sizeof is also their element count.
    putlist(a->importsamplereps, sizeof a->importsamplereps, row.imports, row.nimports);
    // A null list with a nonzero count keeps the zeros from the memset. A count of 0 stores the
    // end mark even when the pointer is null.
    if (row.exports || row.nexports == 0)
        putlist(a->exportsamplereps, sizeof a->exportsamplereps, row.exports, row.nexports);
    a->maxelements = 1;
    a->maxtracks = row.maxtracks;
    a->maxchannels = row.maxchannels;
    a->caps = row.caps;
    // Leaving out the last byte keeps its cleared zero as terminator, because strncpy adds none
    // when the name fills the space.
    std::strncpy(a->shortname, row.shortname, sizeof a->shortname - 1);
    std::strncpy(a->longname, row.longname, sizeof a->longname - 1);
    return a;
}

int SONDROI_singleopen(SINSTANCE** instance, FSTREAM* stream) { return newinstance(instance, stream, 1); }

int SONDROI_singlecreate(SINSTANCE** instance, FSTREAM* stream) { return newinstance(instance, stream, 0); }

int SONDROI_singleclose(SINSTANCE* instance) {
    MEM_mfree(instance);
    return 1;
}

int SONDROI_singlewclose(SINSTANCE* instance) {
    if (!instance) {
        SONDROI_seterror("Problem freeing SINSTANCE structure.");
        return 0;
    }
    MEM_mfree(instance);
    return 1;
}

SINFO* SONDROI_newsinfo() {
    SINFO* info = (SINFO*)MEM_malloc(sizeof(SINFO));
    if (!info) {
        SONDROI_seterror("Couldn't allocate memory for an SINFO structure.");
        return nullptr;
    }
    SONDRO_initsinfo(info);
    // Without its first track the record is of no use, so it is released here and the caller gets
    // null.
    if (!info->tracks[0]) {
        MEM_mfree(info);
        return nullptr;
    }
    return info;
}

int SONDROI_singleimport(FSTREAM* stream, SSOUND* t, int64_t position, int samplerep) {
    SCODECSTATE* states[4];
    if (SONDROI_alloccodecstates(states) < 0) return 0;
    int result = 0;
    if (SONDROI_allocsamples(t) == 0) {
        // The channels are interleaved in one run, so just the first position is filled in; the
        // others are 0.
        int32_t positions[SONDRO_MAXCHANNELS] = {(int32_t)position};
        result = SONDROI_importsamples(stream, positions, 0, 0, t->numframes, t->numchannels, samplerep, nullptr,
                                       states, t->samples, t);
    }
    SONDROI_freecodecstates(states);
    return result;
}

int SONDROI_seek(FSTREAM* stream, int64_t position) {
    // The seek takes the position as low and high words: 0x100000010 becomes 0x10 and 1.
    return position >= 0 && FSTREAM_seek(stream, (uint32_t)position, (int32_t)(position >> 32));
}

// A count of 0 or less succeeds without touching the stream; a short read is a failure.
int SONDROI_readall(FSTREAM* stream, void* bytes, int n) { return n <= 0 || FSTREAM_read(stream, bytes, n) == n; }

int SONDROI_writeall(FSTREAM* stream, const void* bytes, int n) {
    return n <= 0 || FSTREAM_write(stream, bytes, n) == n;
}
