// The CD-XA module.
#include "soundlib/cdxa/cdxa.h"

#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"
#include "soundlib/io/io.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/single/single.h"

namespace {

int fail(const char* message) {
    SONDROI_seterror(message);
    return 0;
}

// A stereo sector holds half as many frames a channel, so users of this divide by the channel
// count.
constexpr int SECTORFRAMES = SONDRO_XAUNITS * 28; // mono frames a sector

} // namespace

SABOUT* SONDROI_cdxaabout() {
    static const uint8_t reps[] = {SONDRO_CDXA};
    return SONDROI_singleabout({"cdxa", "CD-ROM XA", 1, 2, 0x3, reps, 1, reps, 1});
}

int SONDROI_cdxaidentify(FSTREAM* s) {
    uint8_t h[4];
    if (FSTREAM_size(s) % SONDRO_XASECTORSIZE != 0 || !SONDROI_seek(s, 0) || !SONDROI_readall(s, h, 4)) return 0;
    // Bit 0 of the fourth byte means stereo and bit 2 the lower rate, so 0, 1, 4 and 5 are the
    // four combinations. An empty file passes the size test but fails the read.
    return h[0] == 1 && h[1] == 1 && h[2] == 100 && (h[3] == 0 || h[3] == 1 || h[3] == 4 || h[3] == 5) ? 100 : 0;
}

int SONDROI_cdxainfo(SINSTANCE* in, SINFO** out, int element) {
    *out = nullptr;
    if (element != 0) return fail("An attempt to get info from an element other than 0 was made.");
    uint8_t h[4];
    if (!SONDROI_seek(in->stream, 0) || !SONDROI_readall(in->stream, h, 4)) return fail("Couldn't read from file.");
    SINFO* info = SONDROI_newsinfo();
    if (!info) return 0;
    SSOUND* t = info->tracks[0];
    // A coding byte of 5 gives stereo at 18900 Hz, 0 gives mono at 37800 Hz.
    t->numchannels = h[3] & 1 ? 2 : 1;
    t->samplerate = h[3] & 4 ? 18900 : 37800;
    t->samplerep = SONDRO_CDXA;
    // The division comes first, so a partial sector at the end adds no frames. The product is
    // 64-bit and is limited on the next line.
    const int64_t frames = FSTREAM_size(in->stream) / SONDRO_XASECTORSIZE * SECTORFRAMES / t->numchannels;
    t->numframes = frames > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)frames;
    *out = info;
    return 1;
}

int SONDROI_cdxaread(SINSTANCE* in, SINFO* info, int element) {
    if (element != 0) return fail("An attempt to read from an element other than 0 was made.");
    SSOUND* t = info->tracks[0];
    if (!t) return fail("An attempt to read from an element other than 0 was made.");
    return SONDROI_singleimport(in->stream, t, 0, SONDRO_CDXA);
}

int SONDROI_cdxawrite(SINSTANCE* in, SINFO* info, int element) {
    SCODECSTATE* states[4];
    if (SONDROI_alloccodecstates(states) < 0) return fail("Couldn't allocate memory for compression state info.");
    SSOUND* t = info->tracks[0];
    // Stays 0 on each refused case, so all paths meet at the one release of the states below.
    int64_t result = 0;
    if (element != 0) fail("A CD XA file can only contain element 0.");
    else if (t->samplerate != 37800 && t->samplerate != 18900) fail("CD XA files must be sampled at 18900 or 37800 Hz.");
    else if (!SONDROI_seek(in->stream, 0)) fail("Couldn't write to file stream.");
    else {
        for (SCODECSTATE* st : states) {
            SONDROI_initcodecstate(st);
            // Must follow the reset, which clears xarate.
            st->xarate = t->samplerate;
        }
        // The export starts at position 0, where the seek in the condition above has put the
        // stream.
        result = SONDRO_exportstream(in->stream, 0, t->numframes, 0, states, nullptr, t);
    }
    SONDROI_freecodecstates(states);
    return result > 0x7FFFFFFF ? 0x7FFFFFFF : (int)result;
}
