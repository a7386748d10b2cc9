// Fuzz target for speech indexes ("audpbpe.idx" and the other speakers'):
// any bytes as one index. An index the check passes is searched for every
// key its directory holds and for keys it does not; every bank header found
// must lie inside the index and is read as the scheduler reads it.
#include "sound/speech/pbp.h"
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
    const uint8_t* im = image.get();
    const char* why = SPEECH_CheckIndex(im, size);
    SpeechBankEntry e{};
    if (!why) abort();
    if (*why) {
        // A refused index finds nothing.
        if (size >= 88 && SPEECH_FindSample(im, size, im[87], 0, &e) != -1) abort();
        return 0;
    }
    const uint32_t n = uint32_t(im[84]) | uint32_t(im[85]) << 8 | uint32_t(im[86]) << 16 | uint32_t(im[87]) << 24;
    if (n == 0) {
        // An empty directory finds nothing.
        if (SPEECH_FindSample(im, size, 2, 0, &e) != -1) abort();
        return 0;
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i <= n && i < 4096; ++i) {
        // Each key of the directory, and the one after the last.
        const uint8_t* k = im + 88 + 16 * size_t(i < n ? i : n - 1);
        const uint32_t key = (uint32_t(k[0]) | uint32_t(k[1]) << 8 | uint32_t(k[2]) << 16 | uint32_t(k[3]) << 24) +
                             (i == n ? 1 : 0);
        if (SPEECH_FindSample(im, size, int(key >> 24), int(key & 0xFFFFFF), &e) != 0) {
            if (e.header || e.len != -1) abort(); // not found: an empty entry
            continue;
        }
        if (!e.header || e.len <= 0 || e.header < im || e.header + e.len > im + size) abort();
        SpeechBankView v{};
        if (!SPEECH_ReadBank(e.header, size_t(e.len), &v)) continue;
        for (int s = 0; s < v.count; ++s) {
            int32_t start = 0, length = 0;
            SPEECH_SamplePos(v, s, &start, &length);
            sum += uint32_t(start) + uint32_t(length) + uint32_t(v.attr(s, 0) + v.enabled(s) + v.recency(s));
        }
    }
    g_sink = sum;
    return 0;
}
