// The damaged-file corpus: small sound files of every kind the library
// reads, made here through its own writers or by hand, and the damaged
// variants of each (cuts, overwritten fields, changed bytes). The corpus
// test reads every variant; the format fuzzer starts from the same files.
// Needs the memory pool (MEM_init) before seeds() is called.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "soundlib/model/model.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/tests/movie.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

namespace soundcorpus {

using soundtest::Bytes;
using soundtest::be;
using soundtest::cat;
using soundtest::text;

struct Seed {
    std::string name;
    int row; // the format row that reads it
    Bytes file;
};

struct Variant {
    std::string what;
    Bytes file;
};

inline Bytes readback(const std::string& path) {
    Bytes out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back((uint8_t)c);
        std::fclose(f);
    }
    return out;
}

// One element of tones, in steps of 256 so 8-bit forms hold it exactly.
inline SINFO* tones(int rep, int channels, int frames, int rate) {
    SINFO* info = (SINFO*)MEM_malloc(sizeof(SINFO));
    SONDRO_initsinfo(info);
    SSOUND* t = info->tracks[0];
    t->samplerep = (uint8_t)rep;
    t->numchannels = (uint8_t)channels;
    t->numframes = frames;
    t->samplerate = rate;
    SONDROI_allocsamples(t);
    for (int c = 0; c < channels; c++)
        for (int i = 0; i < frames; i++) t->samples[c][i] = (int16_t)((int)(9000 * std::sin(i * (0.05 + 0.02 * c))) & ~255);
    return info;
}

// Writes the elements through the row's exporter into path; the file, or
// nothing when the writer refuses.
inline Bytes write(const std::string& path, int row, const std::vector<std::pair<int, SINFO*>>& elements) {
    FSTREAM* s = FSTREAM_openwrite(path.c_str());
    if (!s) return {};
    SINSTANCE* in = nullptr;
    bool ok = SONDRO_create(s, &in, row) == 1;
    for (auto& [e, info] : elements) ok = ok && SONDRO_write(in, info, e) > 0;
    if (in && SONDRO_wclose(in) != 1) ok = false;
    FSTREAM_close(s);
    for (auto& [e, info] : elements) SONDRO_freesinfo(info);
    return ok ? readback(path) : Bytes{};
}

// Layer-3 frames at 44.1 kHz, 128 kbit/s, whose side information and main
// data are random: the decoder meets every table, block type and reach
// back into the reservoir.
inline Bytes layer3frames(int frames, bool stereo, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    for (int f = 0; f < frames; f++) {
        uint32_t word = 0xFFFB9000u | (stereo ? 0x40u : 0xC0u); // joint stereo or mono
        Bytes frame = be(word, 4);
        for (int i = 0; i < 413; i++) frame.push_back((uint8_t)rng());
        out = cat({out, frame});
    }
    return out;
}

// Every seed; files are made in dir. Rows: 0 AIFF, 1 WAVE, 3 CD-XA, 4 VAG,
// 5 raw, 6 N64/AIFF hybrid, 7-24 the SND banks, patches and streams,
// 30 movies, 34 MPEG.
inline std::vector<Seed> seeds(const std::string& dir) {
    std::vector<Seed> out;
    const std::string path = dir + "/corpus_seed.bin";
    auto add = [&](const std::string& name, int row, const Bytes& file) {
        if (!file.empty()) out.push_back({name, row, file});
    };
    auto one = [&](const std::string& name, int row, int rep, int channels, int frames, int rate) {
        SINFO* info = tones(rep, channels, frames, rate);
        if (name == "aiff-loop") {
            info->tracks[0]->loopstart = frames / 4;
            info->tracks[0]->loopend = frames / 2;
        }
        add(name, row, write(path, row, {{0, info}}));
    };
    one("aiff-16-stereo", 0, SONDRO_S16B_INT, 2, 300, 22050);
    one("aiff-loop", 0, SONDRO_S16B_INT, 1, 400, 44100);
    one("aiff-dvi", 0, SONDRO_DVI_INT, 1, 500, 22050);
    one("wave-16-stereo", 1, SONDRO_S16L_INT, 2, 300, 22050);
    one("wave-8-mono", 1, SONDRO_U8_INT, 1, 301, 11025);
    one("cdxa", 3, SONDRO_CDXA, 1, 600, 37800);
    one("vag", 4, SONDRO_VAG_BLK, 1, 600, 22050);
    one("raw", 5, SONDRO_S16L_INT, 2, 200, 22050);
    one("mpeg-layer1", 34, SONDRO_LAYER1, 2, 1200, 44100);
    one("mpeg-layer2", 34, SONDRO_LAYER2, 1, 2400, 32000);
    add("mpeg-layer3", 34, layer3frames(4, true, 1));
    add("mpeg-layer3-mono", 34, layer3frames(3, false, 2));

    // The hybrid: an AIFF in the NATb chunk after a chunk of something else.
    SINFO* h = tones(SONDRO_S16B_INT, 1, 200, 16000);
    Bytes form = write(path, 0, {{0, h}});
    if (!form.empty())
        add("hybrid", 6,
            cat({text("N64b"), be(8, 4), be(0, 4), be(7, 4), text("OTHR"), be(40, 4), Bytes(40, 9), text("NATb"),
                 be((uint32_t)form.size(), 4), form}));

    // Banks of two elements (the second with a gap before it), and streams.
    struct {
        const char* name;
        int row, rep, channels;
    } banks[] = {{"pc-bank", 7, SONDRO_S16L_BLK, 2},  {"psx-bank", 10, SONDRO_VAG_BLK, 1},
                 {"n64-bank", 13, SONDRO_S16B_BLK, 1}, {"mac-bank", 15, SONDRO_S16B_BLK, 2},
                 {"ps2-bank", 19, SONDRO_VAG_BLK, 2},  {"gc-bank", 21, SONDRO_S16B_BLK, 2},
                 {"xbox-bank", 23, SONDRO_S16L_BLK, 4}, {"pc-bank-qvxa", 7, SONDRO_QVXA_BLK, 1}};
    for (auto& b : banks) {
        SINFO* a = tones(b.rep, b.channels, 300, 22050);
        a->tracks[0]->loopstart = 50;
        a->tracks[0]->loopend = 250;
        add(b.name, b.row, write(path, b.row, {{0, a}, {2, tones(b.rep, 1, 100, 16000)}}));
    }
    struct {
        const char* name;
        int row, rep, channels;
    } streams[] = {{"pc-stream", 9, SONDRO_S16L_BLK, 2},   {"psx-stream", 12, SONDRO_VAG_BLK, 1},
                   {"mac-stream", 16, SONDRO_S16B_BLK, 2}, {"ps2-stream", 20, SONDRO_S16L_BLK, 2},
                   {"gc-stream", 22, SONDRO_S16B_BLK, 2},  {"xbox-stream", 24, SONDRO_S16L_BLK, 2}};
    for (auto& s : streams) add(s.name, s.row, write(path, s.row, {{0, tones(s.rep, s.channels, 3000, 22050)}}));

    // Patches: a header (rate, data position, count) and the samples.
    for (int p : {0, 1, 2}) {
        static const int rows[3] = {8, 11, 14};
        Bytes patch = {'P', 'T', (uint8_t)p, 0, 133, 1, 2, 136, 1, 12, 255, 0, 1, 0, 2, 0};
        add("patch-" + std::to_string(p), rows[p], patch);
    }

    // A movie of 16-bit stereo in three chunks.
    Bytes samples;
    for (int i = 0; i < 300 * 4; i++) samples.push_back((uint8_t)(i * 7)); // 16-bit stereo
    add("movie", 30, soundtest::makemovie(soundtest::MovieLayout{}, samples, 300));
    std::remove(path.c_str());
    return out;
}

// The damaged variants of a file: cuts at every length up to 64 bytes and
// at 32 places after; each 16-bit step of the first 128 bytes and 16 places
// after overwritten with one of the values that break size and count
// fields; and 80 files with one to four changed bytes.
inline std::vector<Variant> damage(const Bytes& file, unsigned seed) {
    std::vector<Variant> out;
    auto cut = [&](size_t len) {
        char what[32];
        std::snprintf(what, sizeof what, "cut at %zu", len);
        out.push_back({what, Bytes(file.begin(), file.begin() + (long)len)});
    };
    const size_t n = file.size();
    for (size_t len = 0; len < n && len <= 64; len++) cut(len);
    if (n > 64)
        for (int k = 1; k <= 32; k++) {
            cut(64 + (n - 65) * (size_t)k / 32);
        }
    static const uint32_t values[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x00010000u, 1, 0x0000FFFFu, 0xFFFF0000u};
    std::vector<size_t> offsets;
    for (size_t at = 0; at + 4 <= n && at < 128; at += 2) offsets.push_back(at);
    if (n > 132)
        for (int k = 0; k < 16; k++) offsets.push_back(128 + (n - 132) * (size_t)k / 16);
    for (size_t i = 0; i < offsets.size(); i++) {
        Bytes f = file;
        uint32_t v = values[(i + seed) % 8];
        for (int b = 0; b < 4; b++) f[offsets[i] + b] = (uint8_t)(v >> (24 - 8 * b));
        char what[64];
        std::snprintf(what, sizeof what, "%08X at %zu", (unsigned)v, offsets[i]);
        out.push_back({what, f});
    }
    std::mt19937 rng(seed);
    for (int k = 0; k < 80 && n; k++) {
        Bytes f = file;
        char what[96] = "changed at";
        for (int c = 0, count = 1 + k % 4; c < count; c++) {
            // Half of them in the headers, where a change matters most.
            size_t at = (k & 1) ? rng() % std::min<size_t>(n, 256) : rng() % n;
            f[at] ^= (uint8_t)(1 + rng() % 255);
            size_t used = std::strlen(what);
            std::snprintf(what + used, sizeof what - used, " %zu", at);
        }
        out.push_back({what, f});
    }
    return out;
}

} // namespace soundcorpus
