// The N64/AIFF hybrid module: a walk over the outer chunks that hands the
// first "NATb" chunk's form to the AIFF module.
#include "soundlib/hybrid/hybrid.h"

#include <cstring>

#include "soundlib/aiff/aiff.h"
#include "soundlib/error/error.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/single/single.h"

namespace {

int fail(const char* message) {
    SONDROI_seterror(message);
    return 0;
}

// The body position of the first "NATb" chunk, or -1. The walk ends at a
// header that cannot be read or has length 0.
int64_t findnatb(FSTREAM* s) {
    const int64_t size = FSTREAM_size(s);
    for (int64_t at = 0; at + 8 <= size;) {
        uint8_t h[8];
        if (!SONDROI_seek(s, at) || !SONDROI_readall(s, h, 8)) break;
        const uint32_t length = FSTREAM_getbigendian(h + 4, 4);
        if (length == 0) break;
        if (std::memcmp(h, "NATb", 4) == 0) return at + 8;
        at += 8 + (int64_t)length;
    }
    return -1;
}

} // namespace

SABOUT* SONDROI_hybridabout() {
    static const uint8_t reps[] = {SONDRO_S16B_INT, SONDRO_N64_BLK};
    return SONDROI_singleabout({"n64hybrid", "QVN N64/AIFF hybrid", 1, 2, 0x00422001, reps, 2, nullptr, 0});
}

int SONDROI_hybrididentify(FSTREAM* s) {
    uint8_t h[12];
    if (FSTREAM_size(s) <= 299 || !SONDROI_seek(s, 0) || !SONDROI_readall(s, h, 12)) return 0;
    return std::memcmp(h, "N64b", 4) == 0 && FSTREAM_getbigendian(h + 8, 4) == 0 ? 100 : 0;
}

int SONDROI_hybridopen(SINSTANCE** instance, FSTREAM* s) {
    uint8_t w[4] = {};
    if (SONDROI_seek(s, 8)) SONDROI_readall(s, w, 4);
    if (!SONDROI_singleopen(instance, s)) return 0;
    (*instance)->word[0] = (int32_t)FSTREAM_getbigendian(w, 4);
    return 1;
}

int SONDROI_hybridinfo(SINSTANCE* in, SINFO** out, int element) {
    *out = nullptr;
    if (element != 0) return fail("An attempt to get info from an element other than 0 was made.");
    const int64_t form = findnatb(in->stream);
    if (form < 0) return 1;
    return SONDROI_aiffinfoat(in->stream, form, out);
}

int SONDROI_hybridread(SINSTANCE* in, SINFO* info, int element) {
    if (element != 0) return fail("An attempt to read from an element other than 0 was made.");
    const int64_t form = findnatb(in->stream);
    if (form < 0) return 1;
    return SONDROI_aiffreadat(in->stream, form, info);
}
