// The VAG module.
#include "soundlib/vag/vag.h"

#include <cstring>

#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"
#include "soundlib/samplefilter/samplefilter.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/single/single.h"
#include "sys/mem/mem.h"

namespace {

// Returns 0 so a caller can report and leave in one statement; SONDROI_vagwrite drops that value
// and relies on its result still being 0.
int fail(const char* message) {
    SONDROI_seterror(message);
    return 0;
}

// Sizes convert by these two: 16 bytes of file hold 28 frames, so 48 bytes are 84 frames.
constexpr int BLOCK = 16, BLOCKFRAMES = 28;

} // namespace

SABOUT* SONDROI_vagabout() {
    static const uint8_t reps[] = {SONDRO_VAG_BLK};
    return SONDROI_singleabout({"vag", "Sony VAG", 1, 1, 0x00400003, reps, 1, reps, 1});
}

// Needs the whole 48-byte header to be readable, so a shorter file scores 0 even if it starts with
// the magic.
int SONDROI_vagidentify(FSTREAM* s) {
    uint8_t h[SONDRO_VAGHEADERSIZE];
    if (!SONDROI_seek(s, 0) || !SONDROI_readall(s, h, sizeof h)) return 0;
    return std::memcmp(h, "VAGp", 4) == 0 ? 100 : 0;
}

// On success the caller owns *out; on every failure it stays null and the error return is 0.
int SONDROI_vaginfo(SINSTANCE* in, SINFO** out, int element) {
    *out = nullptr;
    if (element != 0) return fail("An attempt to read from an element other than 0 was made.");
    FSTREAM* s = in->stream;
    uint8_t h[SONDRO_VAGHEADERSIZE];
    if (!SONDROI_seek(s, 0) || !SONDROI_readall(s, h, sizeof h)) return fail("Problem reading VAG header from disk.");
    // The frames of the blocks the file holds, whatever the header claims.
    int64_t datasize = FSTREAM_getbigendian(h + 12, 4);
    // The division drops a partial last block: a 100-byte file has 52 bytes after the header,
    // which count as 48. The header read above has already turned away files under 48 bytes, so
    // this can't go negative.
    const int64_t present = (FSTREAM_size(s) - SONDRO_VAGHEADERSIZE) / BLOCK * BLOCK;
    if (datasize > present) datasize = present;
    SINFO* info = SONDROI_newsinfo();
    if (!info) return 0;
    SSOUND* t = info->tracks[0];
    t->numchannels = 1;
    t->samplerep = SONDRO_VAG_BLK;
    // Clearing the top bit keeps the rate from turning negative in the signed field.
    t->samplerate = (int32_t)(FSTREAM_getbigendian(h + 16, 4) & 0x7FFFFFFF);
    t->numframes = (int32_t)(datasize * BLOCKFRAMES / BLOCK);
    SCODECSTATE* states[4];
    if (SONDROI_alloccodecstates(states) < 0) {
        SONDRO_freesinfo(info);
        return 0;
    }
    int ok = SONDROI_allocsamples(t) == 0;
    if (ok) {
        int32_t positions[SONDRO_MAXCHANNELS] = {SONDRO_VAGHEADERSIZE};
        ok = SONDROI_importsamples(s, positions, 0, 0, t->numframes, 1, SONDRO_VAG_BLK, nullptr, states, t->samples,
                                   t);
    }
    // The loop points are taken from channel 0's state, so this must follow the import and precede
    // the freeing of the states.
    if (ok) {
        t->loopstart = states[0]->loopstart;
        t->loopend = states[0]->loopend;
        ok = SONDRO_filtertrimvagsound(t);
    }
    SONDROI_freecodecstates(states);
    if (!ok) {
        SONDRO_freesinfo(info);
        return 0;
    }
    *out = info;
    return 1;
}

int SONDROI_vagread(SINSTANCE*, SINFO*, int) { return 1; }

// The steps below change the sound's loops and representation, so they work on a copy and the
// caller's info keeps its own.
int SONDROI_vagwrite(SINSTANCE* in, SINFO* info, int element) {
    SINFO* copy = (SINFO*)MEM_malloc(sizeof(SINFO));
    if (!copy) return fail("Couldn't allocate memory for SINFO structure.");
    if (!SONDRO_copysinfo(copy, info)) {
        SONDRO_freesinfo(copy);
        return fail("Couldn't allocate memory for SINFO structure.");
    }
    // Null from the start, because the shared cleanup below also runs when a check fails before
    // the states are allocated.
    SCODECSTATE* states[4] = {};
    int64_t result = 0;
    SSOUND* t = copy->tracks[0];
    FSTREAM* s = in->stream;
    if (element != 0) fail("VAG files can only contain element 0.");
    else if (t->numchannels != 1) fail("VAG files can only be mono.");
    else if (SONDRO_filteralignloopsinfo(copy) && SONDRO_filtertruncateloopendsinfo(copy, BLOCKFRAMES) &&
             SONDROI_alloccodecstates(states) == 0) {
        t->samplerep = SONDRO_VAG_BLK;
        uint8_t h[SONDRO_VAGHEADERSIZE] = {'V', 'A', 'G', 'p'};
        static const uint8_t fixed[12] = {0xC6, 0x76, 0xFF, 0xFF, 0x58, 0xA2, 0x00, 0x34, 0x99, 0xDE, 0x00, 0x11};
        FSTREAM_putbigendian(h + 4, 2, 4);
        // Frames back to bytes, the inverse of the reader's sum: 84 frames give 48. The
        // multiplication is done in 64 bits so it can't overflow.
        FSTREAM_putbigendian(h + 12, (uint32_t)((int64_t)SONDROI_vagframes(t) * BLOCK / BLOCKFRAMES), 4);
        FSTREAM_putbigendian(h + 16, (uint32_t)t->samplerate, 4);
        std::memcpy(h + 20, fixed, sizeof fixed);
        std::memcpy(h + 32, "PSX.AIFF", 8);
        if (!SONDROI_seek(s, 0) || !SONDROI_writeall(s, h, sizeof h)) {
            fail("Error writing VAG header.");
        } else {
            // Hands the loop points to the encoder through channel 0's state, the way
            // SONDROI_vaginfo gets them back.
            states[0]->loopstart = t->loopstart;
            states[0]->loopend = t->loopend;
            result = SONDRO_exportstream(s, 0, t->numframes, 0, states, nullptr, t);
        }
    }
    SONDROI_freecodecstates(states);
    SONDRO_freesinfo(copy);
    // The 64-bit result is capped so that a large one can't wrap to a negative int.
    return result > 0x7FFFFFFF ? 0x7FFFFFFF : (int)result;
}
