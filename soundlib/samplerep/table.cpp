// The samplerep table, the short names a format gives its samplereps, and
// the preference rows behind the nearest-samplerep choice.
#include <cstdio>
#include <cstring>
#include <string>

#include "soundlib/error/error.h"
#include "soundlib/samplerep/samplerep.h"
#include "sys/mem/mem.h"

namespace {

// Describes the samplereps and picks among them. Both tables are indexed by samplerep number, so
// their rows must stay in the order of the samplerep constants. To name a samplerep, the code asks
// SONDRO_exportsamplerep what the format exports, finds which attributes differ among those, and
// adds just these to the codec name. To choose a samplerep for a track, it walks one preference
// row until the format exports an entry, then stores that entry in the track.
struct REP {
    const char* keyword;
    const char* description;
    // Several rows share a codec, such as PCM, so the attributes below are what tell their names
    // apart.
    const char* codec;
    // bits, sign, byte order, layout: null when the attribute does not apply
    const char* attr[4];
};

const REP g_reps[SONDRO_SAMPLEREPS] = {
    {"s16l_int", "Signed 16-Bit Little-Endian Interleaved", "PCM", {"16 bit", "Signed", "Intel", "Interleaved"}},
    {"s16b_int", "Signed 16-Bit Big-Endian Interleaved", "PCM", {"16 bit", "Signed", "Motorola", "Interleaved"}},
    {"s8_int", "Signed 8-Bit Interleaved", "PCM", {"8 bit", "Signed", nullptr, "Interleaved"}},
    {"qvxa_int", "QV-XA Interleaved (3.7:1)", "QV XA", {nullptr, nullptr, nullptr, "Interleaved"}},
    {"tx_blk", "Tenvox Block (10:1)", "Tenvox", {nullptr, nullptr, nullptr, "Block"}},
    {"vag_blk", "Sony VAG Block (3.5:1)", "VAG", {nullptr, nullptr, nullptr, "Block"}},
    {"n64_blk", "N64 Block (3.5:1)", "N64", {nullptr, nullptr, nullptr, "Block"}},
    {"s16b_blk", "Signed 16-Bit Big-Endian Block", "PCM", {"16 bit", "Signed", "Motorola", "Block"}},
    {"s16l_blk", "Signed 16-Bit Little-Endian Block", "PCM", {"16 bit", "Signed", "Intel", "Block"}},
    {"s8_blk", "Signed 8-Bit Block", "PCM", {"8 bit", "Signed", nullptr, "Block"}},
    {"qvxa_blk", "QV-XA Block (3.7:1)", "QV XA", {nullptr, nullptr, nullptr, "Block"}},
    {"u8_int", "Unsigned 8-Bit Interleaved", "PCM", {"8 bit", "Unsigned", nullptr, "Interleaved"}},
    {"cdxa", "CD-XA Interleaved (3.5:1)", "CD XA", {}},
    {"dvi_int", "DVI Interleaved (4:1)", "DVI", {nullptr, nullptr, nullptr, "Interleaved"}},
    {"layer1", "MPEG Layer 1", "Layer 1", {}},
    {"layer2", "MPEG Layer 2", "Layer 2", {}},
    {"layer3", "MPEG Layer 3", "Layer 3", {}},
    {"", "", "Vorbis", {}},
    {"gcadpcm", "GameCube ADPCM (3.5:1)", "GC ADPCM", {}},
};

// Row r ranks the targets for a track held in samplerep r. It begins with r itself, so a format
// that exports the track's own samplerep leaves it unchanged. A row names 19 different samplereps,
// so the search runs dry only when the format exports none of them.
const uint8_t g_rows[SONDRO_SAMPLEREPS][SONDRO_SAMPLEREPS] = {
    {0, 1, 8, 7, 2, 9, 11, 3, 10, 13, 5, 18, 6, 12, 14, 15, 16, 17, 4},
    {1, 0, 7, 8, 2, 9, 11, 3, 10, 13, 5, 18, 6, 12, 14, 15, 16, 17, 4},
    {2, 9, 11, 0, 1, 8, 7, 3, 10, 13, 5, 18, 6, 12, 14, 15, 16, 17, 4},
    {3, 10, 12, 5, 18, 6, 13, 14, 15, 16, 17, 0, 1, 8, 7, 2, 9, 11, 4},
    {4, 17, 16, 15, 14, 13, 3, 10, 12, 5, 18, 6, 0, 1, 8, 7, 2, 9, 11},
    {5, 3, 10, 12, 18, 6, 13, 14, 15, 17, 16, 0, 1, 8, 7, 2, 9, 11, 4},
    {6, 18, 5, 3, 10, 12, 13, 14, 15, 17, 16, 0, 1, 8, 7, 2, 9, 11, 4},
    {7, 8, 1, 0, 2, 9, 11, 3, 10, 13, 5, 18, 6, 12, 14, 15, 17, 16, 4},
    {8, 7, 0, 1, 2, 9, 11, 3, 10, 13, 5, 18, 6, 12, 14, 15, 17, 16, 4},
    {9, 2, 11, 8, 7, 0, 1, 10, 3, 5, 18, 6, 12, 13, 14, 15, 17, 16, 4},
    {10, 3, 12, 5, 18, 6, 13, 8, 7, 0, 1, 2, 9, 11, 14, 15, 17, 16, 4},
    {11, 2, 9, 0, 1, 8, 7, 3, 10, 13, 5, 18, 6, 12, 14, 15, 17, 16, 4},
    {12, 3, 10, 5, 18, 6, 13, 14, 15, 17, 16, 0, 1, 8, 7, 2, 9, 11, 4},
    {13, 12, 3, 10, 5, 18, 6, 14, 15, 17, 16, 0, 1, 8, 7, 2, 9, 11, 4},
    {14, 15, 16, 17, 12, 3, 10, 5, 18, 6, 13, 0, 1, 8, 7, 2, 9, 11, 4},
    {15, 16, 17, 14, 12, 3, 10, 5, 18, 6, 13, 0, 1, 8, 7, 2, 9, 11, 4},
    {16, 17, 15, 14, 12, 3, 10, 5, 18, 6, 13, 0, 1, 8, 7, 2, 9, 11, 4},
    {17, 16, 15, 14, 12, 3, 10, 5, 18, 6, 13, 0, 1, 8, 7, 2, 9, 11, 4},
    {18, 6, 5, 3, 10, 12, 13, 14, 15, 17, 16, 0, 1, 8, 7, 2, 9, 11, 4},
};

// Which attributes vary among a format's export samplereps: bit a set when
// two samplereps have different values in attribute a (samplereps without
// it do not count). Worked out per call, so a changed format table counts.
int varies(int f) {
    int mask = 0;
    // Asked once per samplerep here, not again for each of the four attributes.
    bool exported[SONDRO_SAMPLEREPS];
    for (int r = 0; r < SONDRO_SAMPLEREPS; r++) exported[r] = SONDRO_exportsamplerep(f, r) != 0;
    for (int a = 0; a < 4; a++) {
        const char* seen = nullptr;
        for (int r = 0; r < SONDRO_SAMPLEREPS; r++) {
            if (!exported[r] || !g_reps[r].attr[a]) continue;
            // The first value found is the yardstick for the rest. With s16l_int and s8_int
            // exported, "16 bit" and "8 bit" differ and set bit 0; sign and layout agree, and byte
            // order has a single value, so the mask is 1.
            if (!seen) seen = g_reps[r].attr[a];
            else if (std::strcmp(seen, g_reps[r].attr[a]) != 0) mask |= 1 << a;
        }
    }
    return mask;
}

// Shared by all calls of SONDRO_samplerepname: a returned name lasts until the next successful
// call, so copy it to keep it.
char g_name[64];

} // namespace

const char* SONDRO_samplerepkeyword(int r) {
    return r >= 0 && r < SONDRO_SAMPLEREPS ? g_reps[r].keyword : "Unknown";
}

const char* SONDRO_samplerepdescription(int r) {
    return r >= 0 && r < SONDRO_SAMPLEREPS ? g_reps[r].description : "Unknown";
}

// Gives null for a number out of range or a samplerep the format does not export. With the mask 1
// of the example above, s8_int becomes "PCM 8 bit".
const char* SONDRO_samplerepname(int format, int r) {
    if (format < 0 || format >= SONDRO_FORMATS || r < 0 || r >= SONDRO_SAMPLEREPS) return nullptr;
    if (!SONDRO_exportsamplerep(format, r)) return nullptr;
    const int mask = varies(format);
    std::string name = g_reps[r].codec;
    for (int a = 0; a < 4; a++)
        if ((mask >> a & 1) && g_reps[r].attr[a]) {
            name += ' ';
            name += g_reps[r].attr[a];
        }
    // Cuts a longer name to 63 characters and the terminator.
    std::snprintf(g_name, sizeof g_name, "%s", name.c_str());
    return g_name;
}

const uint8_t* SONDROI_samplerepnearest(int r) {
    return r >= 0 && r < SONDRO_SAMPLEREPS ? g_rows[r] : nullptr;
}

// Changes the track's samplerep field but converts no sample data. A u8_int track (11) and a
// format exporting just samplereps 0 and 1 give 0, since row 11 tries 11, 2 and 9 first. On
// failure the field keeps its value.
int SONDRO_closestsamplerepsound(SSOUND* track, int format) {
    const uint8_t* row = SONDROI_samplerepnearest(track->samplerep);
    if (row)
        for (int i = 0; i < SONDRO_SAMPLEREPS; i++) {
            if (!SONDRO_exportsamplerep(format, row[i])) continue;
            int r = row[i];
            // The plain-PCM format offers DVI only to tracks already in it.
            if (r == SONDRO_DVI_INT && format == 0 && track->samplerep != SONDRO_DVI_INT) r = SONDRO_S16B_INT;
            track->samplerep = (uint8_t)r;
            return 1;
        }
    SONDROI_seterror("Couldn't find appropriate samplerep in SONDRO_closestsamplerepsound.");
    return 0;
}
