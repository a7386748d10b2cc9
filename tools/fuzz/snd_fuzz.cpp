// libFuzzer target for the SND container's readers.
//
// Byte 0 chooses the platform (the seven SND platforms), bit 3 the byte
// order and bit 4 the check words; byte 1 the kind (patch, stream, bank) and
// the format row the samplerep is derived for. The rest is the file, given
// to every row's identify and read through the header, data, stream and bank
// readers.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "soundlib/snd/snd.h"
#include "sys/mem/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) return 0;
    static bool ready = false;
    static std::string path;
    if (!ready) {
        MEM_init(64 << 20);
        path = "/tmp/snd_fuzz_" + std::to_string(getpid());
        ready = true;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(input + 2, 1, size - 2, f);
    std::fclose(f);

    static const int platforms[] = {0, 1, 2, 3, 5, 6, 7};
    const int platform = platforms[(input[0] & 7) % 7];
    const int bigendian = (input[0] >> 3) & 1, checkwords = (input[0] >> 4) & 1;
    const int kind = input[1] % 3;
    const int format = 4 + (input[1] >> 2) % 21; // the rows that read SND files, and a few others

    FSTREAM* s = FSTREAM_openread(path.c_str());
    if (!s) return 0;
    SONDRO_identify(s); // every row's identify on the same bytes
    SINFO* info = nullptr;
    if (kind == 0) {
        SINSTANCE* in = nullptr;
        SONDROI_patchidentify(s, platform);
        if (SONDROI_patchopen(&in, s)) {
            in->format = format;
            if (SONDROI_patchinfo(in, &info, platform, bigendian) && info) SONDROI_patchread(in, info, bigendian);
            SONDRO_freesinfo(info);
            SONDROI_freeinstance(in);
        }
    } else if (kind == 1) {
        SINSTANCE* in = nullptr;
        SONDROI_streamidentify(s, platform, checkwords);
        if (SONDROI_streamopen(&in, s)) {
            in->format = format;
            if (SONDROI_streaminfo(in, &info, platform, bigendian, checkwords) && info)
                SONDROI_streamread(in, info, bigendian, checkwords);
            SONDRO_freesinfo(info);
            SONDROI_freeinstance(in);
        }
    } else {
        SINSTANCE* in = nullptr;
        SONDROI_bankidentify(s, bigendian, platform);
        int n = SONDROI_bankopen(&in, s, bigendian);
        if (in) in->format = format;
        for (int e = 0; e < n && e < 64; e++) {
            info = nullptr;
            if (SONDROI_bankinfo(in, &info, e, platform, bigendian) && info) SONDROI_bankread(in, info, e, bigendian);
            SONDRO_freesinfo(info);
        }
        SONDROI_bankclose(in);
    }
    FSTREAM_close(s);
    return 0;
}
