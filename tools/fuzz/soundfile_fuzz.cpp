// libFuzzer target for the sound library's file formats: every row of the
// format table that imports, movies included.
//
// Byte 0 is the row (format number modulo 36; rows that do not import are
// skipped); byte 1 gives the raw row its samplerep (low
// nibble) and channel count (bits 4-5). The rest is the file: identify,
// open, info and read run on it through the dispatchers, the movie row
// opening it by the name buffer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "soundlib/io/io.h"
#include "soundlib/model/model.h"
#include "sys/mem/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) return 0;
    static bool ready = false;
    static std::string path;
    if (!ready) {
        MEM_init(64 << 20);
        path = "/tmp/soundfile_fuzz_" + std::to_string(getpid());
        ready = true;
    }
    const int format = input[0] % SONDRO_FORMATS;
    if (!SONDROI_formats[format].info) return 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(input + 2, 1, size - 2, f);
    std::fclose(f);

    FSTREAM* s = FSTREAM_openread(path.c_str());
    if (!s) return 0;
    SONDRO_identify(s);
    SONDROI_setname(path.c_str());
    SINSTANCE* in = nullptr;
    if (SONDRO_open(s, &in, format) > 0) {
        SINFO* info = nullptr;
        if (SONDRO_info(in, &info, 0) && info) {
            if (format == 5) { // the caller states a raw file's layout
                info->tracks[0]->samplerep = (uint8_t)(input[1] & 15);
                info->tracks[0]->numchannels = (uint8_t)(1 + ((input[1] >> 4) & 3));
            }
            SONDRO_read(in, info, 0);
        }
        SONDRO_freesinfo(info);
        SONDRO_close(in);
    }
    FSTREAM_close(s);
    return 0;
}
