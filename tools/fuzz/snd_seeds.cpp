// Writes a starting corpus for the SND fuzz target: a bank of every bank
// platform and a stream of every stream platform, written by the library's
// own writers, each behind the two control bytes the target reads.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "soundlib/model/model.h"
#include "soundlib/samplerep/samplerep.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

namespace {

std::vector<uint8_t> readfile(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    // An unopened file leaves f null, so the loop is skipped and the result is empty; c is an int
    // so that a 0xFF byte is not taken for EOF.
    for (int c; f && (c = std::fgetc(f)) != EOF;) out.push_back((uint8_t)c);
    if (f) std::fclose(f);
    return out;
}

// The caller owns the result and releases it with SONDRO_freesinfo. A nonzero loop needs more than
// 29 frames, or the end would not lie past the start at 28.
SINFO* sound(int rep, int channels, int frames, int loop) {
    SINFO* info = (SINFO*)MEM_malloc(sizeof(SINFO));
    SONDRO_initsinfo(info);
    SSOUND* t = info->tracks[0];
    t->samplerep = (uint8_t)rep;
    t->numchannels = (uint8_t)channels;
    t->numframes = frames;
    t->samplerate = 22050;
    if (loop) {
        t->loopstart = 28;
        t->loopend = frames - 1;
    }
    // The allocator is given only the track, so the channel and frame counts have to be set before
    // this call.
    SONDROI_allocsamples(t);
    // Channel 1 runs at twice the frequency of channel 0, so the two hold different data; the peak
    // of 6000 fits 16 bits.
    for (int c = 0; c < channels; c++)
        for (int i = 0; i < frames; i++) t->samples[c][i] = (int16_t)(6000 * std::sin(i * 0.1 * (c + 1)));
    return info;
}

// The target's second byte: the kind (0 patch, 1 stream, 2 bank) and the row.
int kindbyte(int kind, int row) {
    // Four neighbouring values of b share a row, so each kind turns up for rows 4 to 24. Kind 2
    // with row 7 needs b >> 2 to be 3, which is 12 to 15, and 14 is the one with remainder 2.
    for (int b = 0; b < 256; b++)
        if (b % 3 == kind && (4 + (b >> 2) % 21) == row) return b;
    return kind;
}

// The library writes to a path of its own, so its output goes to a scratch file first and is then
// copied behind the control bytes.
void seed(const std::string& dir, const char* name, int platformindex, int bigendian, int checkwords, int kind,
          int row, const std::vector<std::pair<int, SINFO*>>& elements) {
    std::string tmp = dir + "/.tmp";
    FSTREAM* s = FSTREAM_openwrite(tmp.c_str());
    SINSTANCE* in = nullptr;
    if (!s || !SONDRO_create(s, &in, row)) return;
    for (auto& [e, info] : elements) SONDRO_write(in, info, e);
    // The instance was created on the stream, so it is closed first; the file is read back after
    // both.
    SONDRO_wclose(in);
    FSTREAM_close(s);
    std::vector<uint8_t> bytes = readfile(tmp);
    std::remove(tmp.c_str());
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    // Bits 0-2 hold the platform, bit 3 the byte order and bit 4 the check words: stream-psx gives
    // 1 | 16 = 17.
    std::fputc(platformindex | bigendian << 3 | checkwords << 4, f);
    std::fputc(kindbyte(kind, row), f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    // This must come before the first sound(), which allocates with MEM_malloc.
    MEM_init(64 << 20);
    std::string dir = argv[1];
    // Platform indices of the target: 0 PC, 1 PSX, 2 N64, 3 MAC, 4 PS2, 5 GC, 6 XBOX.
    struct Bank {
        const char* name;
        int index, big, row, rep, channels;
    } banks[] = {{"bank-pc", 0, 0, 7, SONDRO_S16L_BLK, 2}, {"bank-psx", 1, 0, 10, SONDRO_VAG_BLK, 1},
                 {"bank-n64", 2, 1, 13, SONDRO_S16B_BLK, 1}, {"bank-mac", 3, 1, 15, SONDRO_S16B_BLK, 2},
                 {"bank-ps2", 4, 0, 19, SONDRO_VAG_BLK, 1}, {"bank-gc", 5, 1, 21, SONDRO_S16B_BLK, 2},
                 {"bank-xbox", 6, 0, 23, SONDRO_S16L_BLK, 2}};
    for (const Bank& b : banks) {
        SINFO* a = sound(b.rep, b.channels, 112, 1);
        // 60 frames are two 28-frame VAG blocks and 4 over, so the last block is partly filled.
        SINFO* c = sound(b.rep, 1, 60, 0);
        // Element 1 is left unwritten, which puts a gap in the bank.
        seed(dir, b.name, b.index, b.big, 0, 2, b.row, {{0, a}, {2, c}});
        SONDRO_freesinfo(a);
        SONDRO_freesinfo(c);
    }
    struct Stream {
        const char* name;
        int index, big, checkwords, row, rep;
    } streams[] = {{"stream-pc", 0, 0, 0, 9, SONDRO_S16L_BLK}, {"stream-psx", 1, 0, 1, 12, SONDRO_VAG_BLK},
                   {"stream-mac", 3, 1, 0, 16, SONDRO_S16B_BLK}, {"stream-ps2", 4, 0, 0, 20, SONDRO_S16L_BLK},
                   {"stream-gc", 5, 1, 0, 22, SONDRO_S16B_BLK}, {"stream-xbox", 6, 0, 0, 24, SONDRO_S16L_BLK},
                   {"stream-tx", 0, 0, 0, 9, SONDRO_TX_BLK}};
    for (const Stream& s : streams) {
        // VAG and TX streams are mono, the others stereo.
        SINFO* a = sound(s.rep, s.rep == SONDRO_VAG_BLK || s.rep == SONDRO_TX_BLK ? 1 : 2, 3000, 0);
        seed(dir, s.name, s.index, s.big, s.checkwords, 1, s.row, {{0, a}});
        SONDRO_freesinfo(a);
    }
    return 0;
}
