// The raw module: the whole stream is sample data.
#include "soundlib/raw/raw.h"

#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/single/single.h"

namespace {

int fail(const char* message) {
    SONDROI_seterror(message);
    return 0;
}

} // namespace

SABOUT* SONDROI_rawabout() {
    // The order matters: one list serves both calls, the first seven entries for one and all
    // twelve for the other. Those seven are exactly the representations SONDROI_rawread accepts,
    // so a new one it can't read belongs after them.
    static const uint8_t reps[] = {SONDRO_S8_INT,    SONDRO_S8_BLK,   SONDRO_U8_INT,  SONDRO_S16B_INT,
                                   SONDRO_S16B_BLK,  SONDRO_S16L_INT, SONDRO_S16L_BLK, SONDRO_QVXA_BLK,
                                   SONDRO_CDXA,      SONDRO_VAG_BLK,  SONDRO_DVI_INT, SONDRO_TX_BLK};
    return SONDROI_singleabout({"raw", "RAW (no header)", 1, 2, 0x3, reps, 7, reps, 12});
}

int SONDROI_rawidentify(FSTREAM*) { return 0; }

int SONDROI_rawinfo(SINSTANCE*, SINFO** info, int element) {
    *info = nullptr;
    if (element != 0) return fail("An attempt to get info from an element other than 0 was made.");
    *info = SONDROI_newsinfo();
    return *info ? 1 : 0;
}

// The length is worked out from the stream's size and the layout the caller has put in the track,
// as the data itself states neither.
int SONDROI_rawread(SINSTANCE* in, SINFO* info, int) {
    SSOUND* t = info->tracks[0];
    if (!t) return fail("Raw importer doesn't support this sample representation.");
    int width;
    // Bytes per sample of one channel. Interleaved and block layouts share a width, since the
    // order of samples doesn't change the frame count.
    switch (t->samplerep) {
    case SONDRO_S16L_INT: case SONDRO_S16B_INT: case SONDRO_S16B_BLK: case SONDRO_S16L_BLK: width = 2; break;
    case SONDRO_S8_INT: case SONDRO_S8_BLK: case SONDRO_U8_INT: width = 1; break;
    default: return fail("Raw importer doesn't support this sample representation.");
    }
    // The caller's channel count divides the length: one the track cannot
    // hold is refused.
    if (t->numchannels < 1 || t->numchannels > SONDRO_MAXCHANNELS)
        return fail("Unsupported channel count in raw importer.");
    // Both divisions round down, so an incomplete last frame is left out: 10 bytes of 16-bit
    // stereo give 10 / 2 / 2 = 2 frames and 2 unused bytes.
    const int64_t frames = FSTREAM_size(in->stream) / t->numchannels / width;
    if (frames > 0x7FFFFFFF) return fail("Raw file is too large.");
    // Must be stored before the import, which is passed the track but no separate length.
    t->numframes = (int32_t)frames;
    return SONDROI_singleimport(in->stream, t, 0, t->samplerep);
}

int SONDROI_rawwrite(SINSTANCE* in, SINFO* info, int element) {
    if (element != 0) return fail("RAW files can only contain element 0.");
    SSOUND* t = info->tracks[0];
    // Seeking before the states are allocated means that this early return has nothing to free.
    if (!SONDROI_seek(in->stream, 0)) return fail("Couldn't write to file stream.");
    SCODECSTATE* states[4];
    if (SONDROI_alloccodecstates(states) < 0) return 0;
    // CD-XA sectors carry the rate in their coding byte.
    states[0]->xarate = t->samplerate;
    int64_t result = SONDRO_exportstream(in->stream, 0, t->numframes, 0, states, nullptr, t);
    SONDROI_freecodecstates(states);
    // Capped so that a result above the 32-bit range doesn't turn negative in the cast.
    return result > 0x7FFFFFFF ? 0x7FFFFFFF : (int)result;
}
