// Fuzz target for speech bank headers (the headers a speech index points
// at, which the scheduler registers and picks samples from): any bytes as
// one header. A header the reader passes is read through every view the
// scheduler uses, for every sample, attribute, descriptor and group, and
// registered as the speakers register theirs: none may reach outside it.
#include "sound/speech/sched.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

volatile uint32_t g_sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the size, so that the sanitizer sees a read past it.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
    std::memcpy(image.get(), data, size);
    uint8_t* im = image.get();
    SpeechBankView v{};
    if (!SPEECH_ReadBank(im, size, &v)) return 0;
    if (v.at != im || v.len != size) abort();
    uint32_t sum = 0;
    for (int j = 0; j < 8; ++j) sum += uint32_t(v.tag(j));
    const int groups = v.groups == 0xFFFF ? 1 : v.groups < 8 ? v.groups : 8;
    for (int s = 0; s < v.count; ++s) {
        for (int j = 0; j <= v.attrs; ++j) sum += uint32_t(v.attr(s, j));
        sum += uint32_t(v.enabled(s) + v.recency(s));
        for (int g = -1; g < groups; ++g) {
            if (g >= 0) sum += v.ingroup(s, g);
            int32_t start = -1, length = -1;
            if (!SPEECH_SamplePos(v, s, &start, &length, g) && (start || length)) abort();
            if (length < 0) abort();
            sum += uint32_t(start);
        }
    }
    SPCH_setbanktable(1);
    const int index = SPCH_registerbank(im, size);
    if (index >= 0 && SPCH_bank(index) != im) abort();
    SPCH_setbanktable(0);
    g_sink = sum;
    return 0;
}
