// The MPEG module: finds the frames and describes them; the layer
// importers and exporters do the decoding and encoding.
#include "soundlib/mpegfile/mpegfile.h"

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

} // namespace

SABOUT* SONDROI_mpegabout() {
    static const uint8_t reps[] = {SONDRO_LAYER1, SONDRO_LAYER2, SONDRO_LAYER3};
    return SONDROI_singleabout({"mpeg", "MPEG", 1, 2, 0x3, reps, 3, reps, 3});
}

int SONDROI_mpegidentify(FSTREAM* s) { return SONDROI_mpegsync(s) >= 0 ? 75 : 0; }

// Walks the stream from header to header without decoding anything, summing samples until a frame
// is cut short, differs from the first, or the data ends. Ten complete frames of 1152 samples give
// numframes 11520.
int SONDROI_mpeginfo(SINSTANCE* in, SINFO** out, int element) {
    *out = nullptr;
    if (element != 0) return fail("An attempt to get info from an element other than 0 was made.");
    FSTREAM* s = in->stream;
    const int64_t start = SONDROI_mpegsync(s);
    if (start < 0 || !SONDROI_seek(s, start)) return fail("Couldn't find an MPEG audio frame.");
    SINFO* info = SONDROI_newsinfo();
    if (!info) return 0;
    SSOUND* t = info->tracks[0];
    t->numframes = 0;
    // Frames count while their bodies are complete and they keep the first
    // frame's layer, rate and channels: the importer delivers no more.
    const int64_t size = FSTREAM_size(s);
    int64_t at = start, frames = 0;
    // Both headers start zeroed, so a stream whose first frame is incomplete still yields defined
    // values further down.
    SMPEGHEADER first{}, last{};
    for (;;) {
        uint8_t b[4];
        SMPEGHEADER h;
        if (!SONDROI_readall(s, b, 4)) break;
        // The body length leaves out the 4 header bytes, which is why both the size check and the
        // step forward add them: a body of 413 bytes moves at from 0 to 417.
        const int body = SONDROI_mpegheader(FSTREAM_getbigendian(b, 4), &h);
        if (body <= 0 || at + 4 + body > size) break;
        if (frames == 0) first = h;
        else if (h.layer != first.layer || h.version != first.version || h.samplerate != first.samplerate ||
                 h.channels != first.channels)
            break;
        at += 4 + body;
        // The total must fit the track's 32-bit frame count, so the walk stops before the frame
        // that would pass it.
        if (frames + h.samples > 0x7FFFFFFF || !SONDROI_seek(s, at)) break;
        frames += h.samples;
        last = h;
    }
    t->numframes = (int32_t)frames;
    // With no frame accepted, last is still all zero: the track then gets one channel, rate 0 and
    // the layer 2 representation.
    t->numchannels = last.channels ? last.channels : 1;
    t->samplerate = last.samplerate;
    t->samplerep = last.layer == 1 ? SONDRO_LAYER1 : last.layer == 3 ? SONDRO_LAYER3 : SONDRO_LAYER2;
    *out = info;
    return 1;
}

int SONDROI_mpegread(SINSTANCE* in, SINFO* info, int element) {
    if (element != 0) return fail("An attempt to read from an element other than 0 was made.");
    SSOUND* t = info->tracks[0];
    if (!t) return fail("An attempt to read from an element other than 0 was made.");
    const int64_t start = SONDROI_mpegsync(in->stream);
    // Identify and info leave no position behind for this call, so the first frame is searched for
    // again and its offset handed to the import as the start of the data.
    if (start < 0 || start > 0x7FFFFFFF) return fail("Couldn't find an MPEG audio frame.");
    return SONDROI_singleimport(in->stream, t, start, t->samplerep);
}

int SONDROI_mpegwrite(SINSTANCE* in, SINFO* info, int element) {
    if (element != 0) return fail("MPEG files can only contain element 0.");
    SCODECSTATE* states[4];
    if (SONDROI_alloccodecstates(states) < 0) return 0;
    SSOUND* t = info->tracks[0];
    // A failed seek leaves this at 0, so the caller gets 0 with the error set, and the codec
    // states are freed on that path too.
    int64_t result = 0;
    if (!SONDROI_seek(in->stream, 0)) fail("Couldn't write to file stream.");
    else result = SONDRO_exportstream(in->stream, 0, t->numframes, 0, states, nullptr, t);
    SONDROI_freecodecstates(states);
    // The 64-bit result is capped rather than cut to 32 bits: 3000000000 comes back as 2147483647,
    // not as a negative number.
    return result > 0x7FFFFFFF ? 0x7FFFFFFF : (int)result;
}
