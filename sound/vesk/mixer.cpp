// The software mixer. Until voices are mixed, the output is silence.
#include "sound/vesk/internal.h"

#include <cstring>

namespace {
int g_channels = 2;
int g_interleave = 1;
}  // namespace

void VESK_mixersetup(int, int, int channels, int interleave) {
    g_channels = channels;
    g_interleave = interleave;
}

void VESK_mixerfree() {}

void VESK_mixrender(int16_t* const* outputs, int frames) {
    if (!outputs) return;
    if (g_interleave) {
        if (outputs[0]) std::memset(outputs[0], 0, sizeof(int16_t) * size_t(frames) * size_t(g_channels));
        return;
    }
    for (int i = 0; i < g_channels; ++i)
        if (outputs[i]) std::memset(outputs[i], 0, sizeof(int16_t) * size_t(frames));
}
