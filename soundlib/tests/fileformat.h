// Shared by the format modules' tests: tracks made here, files written and
// read through the dispatchers, and the outside tools the tests compare
// with.
#pragma once
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "soundlib/error/error.h"
#include "soundlib/model/model.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/tests/fixture.h"

namespace soundtest {

inline bool have(const char* tool) {
    std::string c = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(c.c_str()) == 0;
}

inline bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A new SINFO of one track with its samples: value(channel, frame).
inline SINFO* maketrack(int channels, int frames, int rate, int samplerep,
                        const std::function<int(int, int)>& value) {
    SINFO* info = (SINFO*)MEM_malloc(sizeof(SINFO));
    SONDRO_initsinfo(info);
    SSOUND* t = info->tracks[0];
    t->numchannels = (uint8_t)channels;
    t->numframes = frames;
    t->samplerate = rate;
    t->samplerep = (uint8_t)samplerep;
    SONDROI_allocsamples(t);
    for (int c = 0; c < channels; c++)
        for (int i = 0; i < frames; i++) t->samples[c][i] = (int16_t)value(c, i);
    return info;
}

// A tone per channel, in steps of 256 when eightbit so 8-bit files hold it exactly.
inline SINFO* tone(int channels, int frames, int rate, int samplerep, bool eightbit) {
    return maketrack(channels, frames, rate, samplerep, [&](int c, int i) {
        int v = (int)(12000 * std::sin(i * (0.05 + 0.03 * c)));
        return eightbit ? v / 256 * 256 : v;
    });
}

// Writes the element through the format's exporter; the write's result.
inline int writefile(const std::string& path, int format, SINFO* info) {
    FSTREAM* s = FSTREAM_openwrite(path.c_str());
    if (!s) return 0;
    SINSTANCE* in = nullptr;
    int r = SONDRO_create(s, &in, format) ? SONDRO_write(in, info, 0) : 0;
    if (in && !SONDRO_wclose(in)) r = 0;
    FSTREAM_close(s);
    return r;
}

// Reads element 0 as the format; null with the last error on failure.
inline SINFO* readfile(const std::string& path, int format) {
    FSTREAM* s = FSTREAM_openread(path.c_str());
    if (!s) return nullptr;
    SINSTANCE* in = nullptr;
    SINFO* info = nullptr;
    if (SONDRO_open(s, &in, format)) {
        if (SONDRO_info(in, &info, 0) && info && !SONDRO_read(in, info, 0)) {
            SONDRO_freesinfo(info);
            info = nullptr;
        }
        SONDRO_close(in);
    }
    FSTREAM_close(s);
    return info;
}

inline int identifyfile(const std::string& path) {
    FSTREAM* s = FSTREAM_openread(path.c_str());
    int f = SONDRO_identify(s);
    FSTREAM_close(s);
    return f;
}

// The track's samples interleaved.
inline std::vector<int16_t> interleave(const SSOUND* t) {
    std::vector<int16_t> out;
    for (int i = 0; i < t->numframes; i++)
        for (int c = 0; c < t->numchannels; c++) out.push_back(t->samples[c][i]);
    return out;
}

} // namespace soundtest
