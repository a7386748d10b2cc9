// libFuzzer target for the animation record reader: any bytes as one record
// are refused with a reason, or decoded frame by frame wholly inside
// themselves.
#include "engine/anim/bankdecode.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    AnimRecord r{file.data(), int(file.size())};
    const char* why = nullptr;
    if (!ANCheckAnim(r, &why)) {
        if (!why) abort();
        return 0;
    }
    if (r.Frames() > 4096) return 0; // the rows alone would be large
    std::vector<float> rows(size_t(r.Frames()) * AN_MAXCHANNELS);
    ANDecodeAnim(r, rows.data(), size & 1);
    return 0;
}
