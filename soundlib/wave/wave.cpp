// The WAVE module. The reader takes the format body from just after the
// first chunk header and the first "data" bytes anywhere in the file as the
// data chunk, as the files this library meets are laid out; the writer
// puts "fmt " and "data" and nothing else, with the data chunk's pad byte
// when its length is odd.
#include "soundlib/wave/wave.h"

#include <cstring>
#include <vector>

#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/single/single.h"
#include "sys/mem/mem.h"

namespace {

int fail(const char* message) {
    SONDROI_seterror(message);
    return 0;
}

} // namespace

SABOUT* SONDROI_waveabout() {
    static const uint8_t reps[] = {SONDRO_S16L_INT, SONDRO_U8_INT};
    return SONDROI_singleabout({"wave", "Microsoft Wave", 1, 2, 0x3, reps, 2, reps, 2});
}

int SONDROI_waveidentify(FSTREAM* s) {
    uint8_t b[22];
    if (!SONDROI_seek(s, 0) || !SONDROI_readall(s, b, sizeof b)) return 0;
    return std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVE", 4) == 0 &&
                   FSTREAM_getlittleendian(b + 20, 2) == 1
               ? 100
               : 0;
}

int SONDROI_wavefinddata(FSTREAM* s, int64_t* body, uint32_t* length) {
    const int64_t size = FSTREAM_size(s);
    if (!SONDROI_seek(s, 0)) return fail("Couldn't find data chunk.");
    // Read ahead in blocks, keeping the last three bytes of each so that a
    // match across two blocks is seen.
    std::vector<uint8_t> buf(4096 + 3);
    int64_t base = 0; // file position of buf[0]
    int have = 0;
    while (base + 4 <= size) {
        int n = FSTREAM_read(s, buf.data() + have, 4096);
        if (n <= 0) break;
        have += n;
        for (int i = 0; i + 4 <= have; i++)
            if (std::memcmp(buf.data() + i, "data", 4) == 0) {
                uint8_t h[8];
                if (!SONDROI_seek(s, base + i) || !SONDROI_readall(s, h, 8)) return fail("Couldn't read from file.");
                *body = base + i + 8;
                *length = FSTREAM_getlittleendian(h + 4, 4);
                return 1;
            }
        int keep = have < 3 ? have : 3;
        std::memmove(buf.data(), buf.data() + have - keep, (size_t)keep);
        base += have - keep;
        have = keep;
    }
    return fail("Couldn't find data chunk.");
}

int SONDROI_waveinfo(SINSTANCE* in, SINFO** out, int element) {
    *out = nullptr;
    if (element != 0) return fail("An attempt to get info from an element other than 0 was made.");
    FSTREAM* s = in->stream;
    uint8_t head[20], fmt[16];
    if (!SONDROI_seek(s, 0) || !SONDROI_readall(s, head, 20) || !SONDROI_readall(s, fmt, 16))
        return fail("Couldn't read from file.");
    if (FSTREAM_getlittleendian(fmt, 2) != 1) return fail("Unrecognized wave format tag.");
    int64_t body;
    uint32_t length;
    if (!SONDROI_wavefinddata(s, &body, &length)) return 0;
    const int channels = (int)FSTREAM_getlittleendian(fmt + 2, 2);
    const int bits = (int)FSTREAM_getlittleendian(fmt + 14, 2);
    if (bits != 8 && bits != 16) return fail("Unsupported bits per sample in Wave importer.");
    // A channel count the track cannot hold would leave samples nowhere.
    if (channels < 1 || channels > SONDRO_MAXCHANNELS) return fail("Unsupported channel count in Wave importer.");
    SINFO* info = SONDROI_newsinfo();
    if (!info) return 0;
    SSOUND* t = info->tracks[0];
    t->numchannels = (uint8_t)channels;
    t->samplerate = (int32_t)FSTREAM_getlittleendian(fmt + 4, 4);
    // No more frames than the file holds after the chunk header, whatever
    // the chunk claims (a cut file, or a writer that never patched it).
    int64_t bytes = length, left = FSTREAM_size(s) - body;
    if (bytes > left) bytes = left < 0 ? 0 : left;
    int64_t frames = bytes / channels;
    if (bits == 16) {
        t->samplerep = SONDRO_S16L_INT;
        frames /= 2;
    } else {
        t->samplerep = SONDRO_U8_INT;
    }
    t->numframes = (int32_t)frames;
    *out = info;
    return 1;
}

int SONDROI_waveread(SINSTANCE* in, SINFO* info, int element) {
    if (element != 0) return fail("An attempt to read from an element other than 0 was made.");
    SSOUND* t = info->tracks[0];
    if (!t) return fail("An attempt to read from an element other than 0 was made.");
    int64_t body;
    uint32_t length;
    if (!SONDROI_wavefinddata(in->stream, &body, &length)) return 0;
    return SONDROI_singleimport(in->stream, t, body, t->samplerep);
}

int SONDROI_wavewrite(SINSTANCE* in, SINFO* info, int element) {
    if (element != 0) return fail("WAVE files can only contain element 0.");
    SCODECSTATE* states[4];
    if (SONDROI_alloccodecstates(states) < 0) return fail("Couldn't allocate memory for compression state info.");
    SSOUND* t = info->tracks[0];
    FSTREAM* s = in->stream;
    int64_t result = 0;
    const int bytes = t->samplerep == SONDRO_S16L_INT ? 2 : t->samplerep == SONDRO_U8_INT ? 1 : 0;
    if (!bytes) {
        SONDROI_freecodecstates(states);
        return fail("Unsupported bits per sample in Wave exporter.");
    }
    const uint32_t align = (uint32_t)(t->numchannels * bytes);
    const uint32_t datalength = align * (uint32_t)t->numframes;
    uint8_t head[20] = {}, fmt[16], data[8];
    FSTREAM_putlittleendian(fmt, 1, 2);
    FSTREAM_putlittleendian(fmt + 2, t->numchannels, 2);
    FSTREAM_putlittleendian(fmt + 4, (uint32_t)t->samplerate, 4);
    FSTREAM_putlittleendian(fmt + 8, (uint32_t)t->samplerate * align, 4);
    FSTREAM_putlittleendian(fmt + 12, align, 2);
    FSTREAM_putlittleendian(fmt + 14, (uint32_t)bytes * 8, 2);
    std::memcpy(data, "data", 4);
    FSTREAM_putlittleendian(data + 4, datalength, 4);
    if (!SONDROI_seek(s, 0) || !SONDROI_writeall(s, head, 20) || !SONDROI_writeall(s, fmt, 16) ||
        !SONDROI_writeall(s, data, 8)) {
        SONDROI_freecodecstates(states);
        return fail("Couldn't write to file stream.");
    }
    result = SONDRO_exportstream(s, 0, t->numframes, 0, states, nullptr, t);
    SONDROI_freecodecstates(states);
    if (!result) return 0;
    // A chunk of odd length is followed by a pad byte that its length does
    // not count.
    static const uint8_t pad = 0;
    if ((datalength & 1) && !SONDROI_writeall(s, &pad, 1)) return fail("Couldn't write to file stream.");
    const int64_t end = FSTREAM_tell(s);
    std::memcpy(head, "RIFF", 4);
    FSTREAM_putlittleendian(head + 4, (uint32_t)(end - 8), 4);
    std::memcpy(head + 8, "WAVEfmt ", 8);
    FSTREAM_putlittleendian(head + 16, 16, 4);
    if (!SONDROI_seek(s, 0) || !SONDROI_writeall(s, head, 20) || !SONDROI_seek(s, end))
        return fail("Couldn't write to file stream.");
    return result > 0x7FFFFFFF ? 0x7FFFFFFF : (int)result;
}
