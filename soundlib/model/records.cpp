// Allocating, initialising, copying and freeing the sound records. All memory
// comes from the system library's default heap.
#include <cstring>

#include "soundlib/error/error.h"
#include "soundlib/model/model.h"
#include "sys/mem/mem.h"

namespace {

// Builds, deep-copies and releases the sound records that the formats exchange. Tracks get their
// defaults from one initialiser; a copy starts as the raw bytes of its source, drops the borrowed
// block pointers and then receives blocks of its own, so that the two records share no memory.
// Freeing walks the same pointers, which is why an unused slot has to be null. Allocation failures
// set the library's error message and come back as a return value. The progress hook is state for
// the whole process.
SONDRO_PROGRESSHOOK g_progress = nullptr;

constexpr int BLOCKSIZE = 128;

// A new block holding size bytes of source; null when it cannot be had.
void* duplicate(const void* source, int64_t size) {
    // The size is 64 bits wide so that a caller can pass a product that no longer fits an int32_t.
    if (size < 0) size = 0;
    void* p = MEM_malloc((size_t)size);
    if (p && size) std::memcpy(p, source, (size_t)size);
    return p;
}

// Clears every block pointer of a track (after its fields were copied from
// another, so that it owns nothing it did not allocate itself).
void dropblocks(SSOUND* t) {
    // Only pointers are cleared. Counts such as numframes and compsize stay as copied, and a track
    // that still owns its blocks must not come here, since they would leak.
    for (int c = 0; c < SONDRO_MAXCHANNELS; c++) {
        t->samples[c] = nullptr;
        t->compressed[c] = nullptr;
        for (SSIDEDATA& s : t->side) s.data[c] = nullptr;
    }
    for (int i = 0; i < 2; i++) t->block[i] = t->block2[i] = nullptr;
    for (int i = 0; i < SONDRO_USERDATASLOTS; i++) t->userdata[i] = nullptr;
}

// Blocks go first because their pointers live in the track itself. Unused slots are passed to
// MEM_mfree as null.
void freetrack(SSOUND* t) {
    if (!t) return;
    for (int i = 0; i < 2; i++) {
        MEM_mfree(t->block[i]);
        MEM_mfree(t->block2[i]);
    }
    for (int i = 0; i < SONDRO_USERDATASLOTS; i++) MEM_mfree(t->userdata[i]);
    for (int c = 0; c < SONDRO_MAXCHANNELS; c++) {
        MEM_mfree(t->samples[c]);
        MEM_mfree(t->compressed[c]);
        for (SSIDEDATA& s : t->side) MEM_mfree(s.data[c]);
    }
    MEM_mfree(t);
}

// Copies the source track's blocks into the destination, whose pointers are
// all null; false at the first failed allocation.
bool copyblocks(SSOUND* d, const SSOUND* s) {
    // The sizes came over with the raw copy, so they are zeroed first; a slot gets its size back
    // only once it has its block.
    for (int i = 0; i < SONDRO_USERDATASLOTS; i++) d->usersize[i] = 0;
    // Copying ends at the first empty slot, which fits the way SONDROI_adduserdata fills slots
    // from 0 upwards. With only slots 0 and 2 in use, slot 0 alone would be copied.
    for (int i = 0; i < SONDRO_USERDATASLOTS && s->userdata[i]; i++) {
        if (!(d->userdata[i] = (uint8_t*)duplicate(s->userdata[i], s->usersize[i]))) return false;
        d->usersize[i] = s->usersize[i];
    }
    for (int i = 0; i < 2; i++) {
        if (s->block[i] && !(d->block[i] = (uint8_t*)duplicate(s->block[i], BLOCKSIZE))) return false;
        if (s->block2[i] && !(d->block2[i] = (uint8_t*)duplicate(s->block2[i], BLOCKSIZE))) return false;
    }
    for (int c = 0; c < SONDRO_MAXCHANNELS; c++) {
        // Widening before the multiplication matters for long tracks: 1200000000 frames make
        // 2400000000 bytes, more than an int32_t holds.
        if (s->samples[c] &&
            !(d->samples[c] = (int16_t*)duplicate(s->samples[c], (int64_t)s->numframes * 2)))
            return false;
        if (s->compressed[c] && !(d->compressed[c] = (uint8_t*)duplicate(s->compressed[c], s->compsize)))
            return false;
        for (int p = 0; p < 3; p++)
            if (s->side[p].data[c] &&
                !(d->side[p].data[c] = (uint8_t*)duplicate(s->side[p].data[c], s->side[p].size[c])))
                return false;
    }
    return true;
}

} // namespace

void SONDROI_initssound(SSOUND* t) {
    // Existing pointers are overwritten, not freed, so this is for new memory or a track that owns
    // nothing.
    std::memset(t, 0, sizeof *t);
    t->envelope[0][0] = 2147483647;
    t->envelope[0][1] = 127;
    t->datapos = -1;
    for (int32_t& a : t->angle) a = -1;
    // Entry n - 1 is byte n, so the 64 at index 8 is the default of byte 9.
    static const uint8_t playback[21] = {0, 127, 0, 127, 0, 0, 0, 0, 64, 0, 1,
                                         127, 0, 0, 127, 0, 60, 64, 0, 1, 255};
    std::memcpy(t->playback, playback, sizeof playback);
    t->samplerep = SONDRO_NOSAMPLEREP;
    t->numchannels = 1;
    t->truncate = 1;
    t->bitrate = 128000;
    // Frame 0 is a valid loop point, so "none" has to be -1 and the cleared value will not do.
    t->loopstart = -1;
    t->loopend = -1;
}

void SONDRO_initsinfo(SINFO* info) {
    std::memset(info, 0, sizeof *info);
    info->numtracks = 1;
    info->id = -1;
    info->blockrate = 15.0f;
    // The result is not passed on: after a failed allocation tracks[0] is null while numtracks is
    // already 1.
    SONDROI_allocssound(info, 0);
}

int SONDROI_allocssound(SINFO* info, int index) {
    if (index < 0 || index >= SONDRO_MAXTRACKS) {
        SONDROI_seterror("Not enough memory for SSOUND allocation.");
        return -1;
    }
    // A track that already exists is kept with its contents, so a repeated call is harmless.
    // numtracks is left to the caller.
    if (info->tracks[index]) return 0;
    SSOUND* t = (SSOUND*)MEM_malloc(sizeof(SSOUND));
    if (!t) {
        SONDROI_seterror("Not enough memory for SSOUND allocation.");
        return -1;
    }
    SONDROI_initssound(t);
    info->tracks[index] = t;
    return 0;
}

int SONDRO_copysinfo(SINFO* d, const SINFO* s) {
    // Tracks that the destination held before are overwritten without being freed, so it must own
    // none.
    std::memcpy(d, s, sizeof *d);
    for (SSOUND*& t : d->tracks) t = nullptr;
    for (int i = 0; i < SONDRO_MAXTRACKS; i++) {
        if (!s->tracks[i]) continue;
        SSOUND* t = (SSOUND*)MEM_malloc(sizeof(SSOUND));
        if (!t) {
            SONDROI_seterror("Couldn't allocate memory for copysinfo.\n");
            return 0;
        }
        std::memcpy(t, s->tracks[i], sizeof *t);
        dropblocks(t);
        // The track is attached before its blocks are copied. If a block then fails, the partial
        // copy hangs from the destination and SONDRO_freesinfo can release all of it.
        d->tracks[i] = t;
        if (!copyblocks(t, s->tracks[i])) {
            SONDROI_seterror("Couldn't allocate memory for copysinfo.\n");
            return 0;
        }
    }
    return 1;
}

int SONDRO_freesinfo(SINFO* info) {
    if (!info) return 0;
    // All 32 slots are visited whatever numtracks says. The record itself is freed too, so it must
    // come from the heap and not from the stack.
    for (SSOUND* t : info->tracks) freetrack(t);
    MEM_mfree(info);
    return 1;
}

int SONDROI_allocsamples(SSOUND* t) {
    int n = t->numchannels < SONDRO_MAXCHANNELS ? t->numchannels : SONDRO_MAXCHANNELS;
    // A negative count would turn into a huge size_t below, so it is refused before anything is
    // allocated.
    bool ok = t->numframes >= 0;
    int c = 0;
    for (; ok && c < n; c++)
        if (!(t->samples[c] = (int16_t*)MEM_malloc((size_t)t->numframes * 2))) ok = false;
    if (ok) return 0;
    // The loop still advances c after a failure, so the failed channel is included here: if the
    // second of two fails, c is 2 and both pointers end up null.
    for (int k = 0; k < c; k++) {
        MEM_mfree(t->samples[k]);
        t->samples[k] = nullptr;
    }
    SONDROI_seterror("Couldn't allocate memory for audio samples.");
    return -1;
}

int SONDROI_adduserdata(SSOUND* t, int size, const void* data) {
    for (int i = 0; i < SONDRO_USERDATASLOTS; i++) {
        if (t->userdata[i]) continue;
        // A negative size is refused here because duplicate would take it as zero. On failure the
        // slot stays null and therefore free.
        if (size < 0 || !(t->userdata[i] = (uint8_t*)duplicate(data, size))) {
            SONDROI_seterror("Couldn't allocate mem to copy user data chunk.");
            return 0;
        }
        t->usersize[i] = size;
        return 1;
    }
    SONDROI_seterror("Couldn't find a free slot to add user data.");
    return 0;
}

void SONDROI_defaultchannelmap(SSOUND* t) {
    static const int32_t defaults[4][4] = {
        {0},
        {57344, 8192},
        {54613, 10922, 32768},
        {57344, 8192, 40960, 24576},
    };
    // Only the first angle is tested, so a map that has already been set is kept. The rows are in
    // 1/65536 turn: stereo gets 57344 and 8192, which are 315 and 45 degrees.
    if (t->angle[0] != -1 || t->numchannels < 1 || t->numchannels > 4) return;
    for (int c = 0; c < t->numchannels; c++) t->angle[c] = defaults[t->numchannels - 1][c];
}

void SONDRO_setprogress(SONDRO_PROGRESSHOOK hook) {
    // A new hook replaces the previous one, and null turns reporting off.
    g_progress = hook;
}

void SONDROI_progress(int percent) {
    if (g_progress) g_progress(percent);
}
