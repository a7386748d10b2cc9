// libFuzzer target for the sample import dispatcher.
//
// Byte 0 chooses the samplerep (every one of the 19), byte 1 the channel
// count (1..4), the I/O-processor header and whether the run is read in two
// calls; bytes 2-3 the frame count (up to 4095). The rest is the file. The
// channel buffers hold exactly the frames asked for, so a reader that writes
// past them is seen by the address sanitizer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "soundlib/samplerep/samplerep.h"
#include "sys/mem/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 4) return 0;
    static bool ready = false;
    static std::string path;
    if (!ready) {
        MEM_init(64 << 20);
        path = "/tmp/samplerep_fuzz_" + std::to_string(getpid());
        ready = true;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(input + 4, 1, size - 4, f);
    std::fclose(f);

    const int rep = input[0] % SONDRO_SAMPLEREPS;
    const int channels = 1 + (input[1] & 3);
    const bool iop = input[1] & 4, split = input[1] & 8;
    const int32_t count = (input[2] | input[3] << 8) & 4095;

    SSOUND track;
    SONDROI_initssound(&track);
    track.samplerep = (uint8_t)rep;
    track.numchannels = (uint8_t)channels;
    track.numframes = count;
    if (iop) track.playloc = SONDRO_PLAYLOC_IOPCPU;
    std::vector<std::vector<int16_t>> buffers(4, std::vector<int16_t>(count ? count : 1));
    int16_t* channelsout[4] = {buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data()};
    int32_t positions[4] = {0, 0, 0, 0};
    SCODECSTATE* states[4];
    if (SONDROI_alloccodecstates(states) != 0) return 0;
    FSTREAM* s = FSTREAM_openread(path.c_str());
    if (s) {
        if (split && count > 1) {
            int32_t half = count / 2;
            if (SONDROI_importsamples(s, positions, 0, 0, half, channels, rep, nullptr, states, channelsout, &track))
                SONDROI_importsamples(s, positions, 0, half, count - half, channels, rep, nullptr, states, channelsout,
                                      &track);
        } else {
            SONDROI_importsamples(s, positions, 0, 0, count, channels, rep, nullptr, states, channelsout, &track);
        }
        FSTREAM_close(s);
    }
    SONDROI_freecodecstates(states);
    return 0;
}
