// Bank directories (reading) and the split of an element's last channel.
#include <cstring>

#include "soundlib/error/error.h"
#include "soundlib/snd/snd.h"
#include "sys/mem/mem.h"

namespace {

// Finds elements through a bank's directory and passes their header positions to
// SONDROI_readheader and SONDROI_readdata; it also moves a track's last channel into an SINFO of
// its own. SONDROI_bankopen stores the version in word[0], which later lookups need to find the
// directory. A directory entry holds an offset counted from the entry itself, with 0 for an empty
// element. Reads go through a helper that seeks first and counts a short read as failure.
bool readat(FSTREAM* s, int64_t position, void* p, int n) {
    if (position < 0 || FSTREAM_seek(s, (uint32_t)position, (int32_t)(position >> 32)) != 1) return false;
    return FSTREAM_read(s, p, n) == n;
}

uint32_t getn(const uint8_t* b, int n, int bigendian) {
    return bigendian ? FSTREAM_getbigendian(b, n) : FSTREAM_getlittleendian(b, n);
}

// Start of the entries: byte 12 in version 2, byte 20 in versions 4 and 5.
int64_t directory(int version) { return version == 2 ? 12 : 20; }

bool validhead(const uint8_t* b, int bigendian) {
    return std::memcmp(b, bigendian ? "BNKb" : "BNKl", 4) == 0 && (b[4] == 2 || b[4] == 4 || b[4] == 5);
}

} // namespace

// The first element that is not empty decides for the whole bank. In a version 4 bank with entry 0
// empty and entry 1 holding 100, the header is looked for at 24 + 100 = 124. Gives 100 on a match,
// otherwise 0.
int SONDROI_bankidentify(FSTREAM* stream, int bigendian, int platform) {
    uint8_t b[12];
    if (!readat(stream, 0, b, 8) || !validhead(b, bigendian)) return 0;
    int count = (int)getn(b + 6, 2, bigendian);
    int64_t dir = directory(b[4]);
    for (int e = 0; e < count; e++) {
        int64_t entry = dir + 4 * (int64_t)e;
        if (!readat(stream, entry, b, 4)) return 0;
        uint32_t offset = getn(b, 4, bigendian);
        if (offset == 0) continue;
        uint8_t h[3];
        if (!readat(stream, entry + offset, h, 3)) return 0;
        return h[0] == 'P' && h[1] == 'T' && h[2] == platform ? 100 : 0;
    }
    return 0;
}

int SONDROI_bankopen(SINSTANCE** instance, FSTREAM* stream, int bigendian) {
    *instance = nullptr;
    uint8_t b[12];
    if (!readat(stream, 0, b, 12) || !validhead(b, bigendian)) {
        SONDROI_seterror("Not a valid SND bank.");
        return 0;
    }
    SINSTANCE* in = (SINSTANCE*)MEM_malloc(sizeof(SINSTANCE));
    if (!in) {
        SONDROI_seterror("Couldn't allocate memory for a SINSTANCE structure.");
        return 0;
    }
    std::memset(in, 0, sizeof *in);
    in->stream = stream;
    in->numelements = (int32_t)getn(b + 6, 2, bigendian);
    in->word[0] = b[4];
    if (in->numelements == 0) { // nothing to read: the caller gets no instance to close
        MEM_mfree(in);
        SONDROI_seterror("SND bank has no elements.");
        return 0;
    }
    *instance = in;
    // The count includes empty entries, and is above 0 here, so 0 can stand for failure.
    return in->numelements;
}

// Gives 0 for a null instance, an index out of range, a failed read and an empty entry alike. No
// real header can be at 0, since the entries start at byte 12 or later.
int64_t SONDROI_bankelementoffset(SINSTANCE* instance, int element, int bigendian) {
    if (!instance || element < 0 || element >= instance->numelements) return 0;
    int64_t entry = directory(instance->word[0]) + 4 * (int64_t)element;
    uint8_t b[4];
    if (!readat(instance->stream, entry, b, 4)) return 0;
    uint32_t offset = getn(b, 4, bigendian);
    return offset ? entry + offset : 0;
}

int SONDROI_bankinfo(SINSTANCE* instance, SINFO** info, int element, int platform, int bigendian) {
    *info = nullptr;
    int64_t at = SONDROI_bankelementoffset(instance, element, bigendian);
    // An empty element is a success with a null info, so callers must test the info as well as the
    // result.
    if (at == 0) return 1;
    return SONDROI_readheader(instance, info, platform, bigendian, at);
}

int SONDROI_bankread(SINSTANCE* instance, SINFO* info, int element, int bigendian) {
    int64_t at = SONDROI_bankelementoffset(instance, element, bigendian);
    if (at == 0 || !info) {
        SONDROI_seterror("Can't read empty bank element.");
        return 0;
    }
    return SONDROI_readdata(instance, info, bigendian, at);
}

int SONDROI_bankclose(SINSTANCE* instance) {
    // Serves instances from both open and create: one without a writer yields null here, which
    // SONDROI_envfree accepts.
    SONDROI_envfree(SONDROI_bankwriter(instance));
    MEM_mfree(instance);
    return 1;
}

// Changes the source as well. A stereo source gives up channel 1 and stays behind as mono, so a
// second call on it is refused. The buffer is handed over without copying, and the caller owns the
// new SINFO.
int SONDROI_splitsinfo(SINFO* source, SINFO** split) {
    *split = nullptr;
    if (!source || source->numtracks != 1 || !source->tracks[0]) {
        SONDROI_seterror("Can't split a multi-timbral source.");
        return 0;
    }
    SSOUND* from = source->tracks[0];
    if (from->numchannels <= 1) {
        SONDROI_seterror("Can't split a sample with 1 channel or less.");
        return 0;
    }
    SINFO* out = (SINFO*)MEM_malloc(sizeof(SINFO));
    if (!out) {
        SONDROI_seterror("Couldn't allocate an SINFO structure.");
        return 0;
    }
    SONDRO_initsinfo(out);
    SSOUND* to = out->tracks[0];
    if (!to) {
        SONDRO_freesinfo(out);
        SONDROI_seterror("Couldn't allocate an SINFO structure.");
        return 0;
    }
    // The new track is the source's settings with one channel; it takes the
    // last channel's buffers, blocks belonging to the element stay behind.
    int last = from->numchannels - 1;
    to->samplerep = from->samplerep;
    to->samplerate = from->samplerate;
    to->numframes = from->numframes;
    to->loopstart = from->loopstart;
    to->loopend = from->loopend;
    std::memcpy(to->playback, from->playback, sizeof to->playback);
    to->priority = from->priority;
    to->fxbus0 = from->fxbus0;
    to->playloc = from->playloc;
    to->playlocflag = from->playlocflag;
    to->spatialize = from->spatialize;
    to->numchannels = 1;
    to->angle[0] = from->angle[last];
    to->samples[0] = from->samples[last];
    // The buffer now belongs to the new track; leaving the pointer here would have it freed twice.
    from->samples[last] = nullptr;
    // -1 is also what the bank header code puts in an angle before asking for the default channel
    // map.
    from->angle[last] = -1;
    from->numchannels--;
    out->blockrate = source->blockrate;
    out->container = source->container;
    *split = out;
    return 1;
}
