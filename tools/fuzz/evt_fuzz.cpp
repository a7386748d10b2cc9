// Fuzz target for speech event tables (.evt): any bytes as one speaker's
// table. A table the check passes is registered as the speakers register
// theirs, and every event, parameter, condition, follow-up, variant and slot
// is read through the same views the scheduler reads them with: none may
// reach outside the image.
#include "sound/speech/evtdb.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// Where the reads go, so that none is left out.
volatile uint32_t g_sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the size, so that the sanitizer sees a read past it.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
    std::memcpy(image.get(), data, size);
    const uint8_t* im = image.get();
    const char* why = SPCH_checkdb(im, size);
    if (!why) abort();
    if (*why) return 0;
    SPCH_clearregistry();
    if (!SPCH_registerdb(im, size, 0, "fuzz")) abort();
    uint32_t sum = 0;
    const int events = im[16] | im[17] << 8;
    for (int n = 0; n < events; ++n) {
        SpeechEvent e{};
        if (!SPCH_event(im, n, &e)) abort();
        const uint32_t key = uint32_t(im[8]) << 24 | uint32_t(im[9]) << 16 | e.number;
        SpeechEvent found{};
        if (!SPCH_findevent(key, &found) || found.number != e.number) abort();
        sum += e.conditionword();
        for (int p = 0; p < e.params; ++p) sum += e.param(p).word;
        for (int f = 0; f < e.followupcount(); ++f) sum += e.followup(f);
        for (int v = 0; v < e.variants; ++v) {
            sum += e.requiredmask(v);
            SpeechVariant var{};
            if (!e.variant(v, &var)) abort();
            for (int s = 0; s < var.slots; ++s) {
                const SpeechSlot slot = SPCH_readslot(var.slot(s));
                sum += slot.bank + slot.word;
                for (int c = 0; c < slot.conditions && c < 4; ++c) sum += slot.value[c] + slot.allowed[c];
            }
        }
    }
    SPCH_clearregistry();
    g_sink = sum;
    return 0;
}
