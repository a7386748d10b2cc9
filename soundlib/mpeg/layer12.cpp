// Layers 1 and 2: allocation, scale factors and samples of one frame,
// requantised and scaled in one multiplication, then synthesised slot by
// slot. Joint-stereo frames share one allocation and one code per sample
// for both channels from the mode extension's bound up.
#include <cmath>
#include <cstring>

#include "soundlib/mpeg/mpeg.h"

namespace {

// Quantisation classes of layer 2: levels and bits per code (grouped
// classes carry three samples in one code).
struct SClass {
    // A grouped code holds three base-levels digits, so its width covers levels cubed: 27 fits 5
    // bits, 125 fits 7 and 729 fits 10. An ungrouped class has 2^bits - 1 levels.
    int levels, bits, grouped;
};
// The position in this list is the class number that the SRow tables store and that mul2 and fix2
// are indexed by, so the order must match both.
const SClass kClasses[17] = {{3, 5, 1},       {5, 7, 1},       {7, 3, 0},       {9, 10, 1},      {15, 4, 0},
                             {31, 5, 0},      {63, 6, 0},      {127, 7, 0},     {255, 8, 0},     {511, 9, 0},
                             {1023, 10, 0},   {2047, 11, 0},   {4095, 12, 0},   {8191, 13, 0},   {16383, 14, 0},
                             {32767, 15, 0},  {65535, 16, 0}};

// A sub-band's row: allocation bits, then the class of each allocation
// value from 1.
struct SRow {
    // An allocation of nbal bits reaches 2^nbal - 1, and value a selects cls[a - 1]. Shorter rows
    // leave trailing zeros in cls that their nbal cannot reach: 3 bits stop at cls[6].
    int nbal;
    int8_t cls[15];
};
const SRow kRowA0 = {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
const SRow kRowA1 = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
const SRow kRowA2 = {3, {0, 1, 2, 3, 4, 5, 16}};
const SRow kRowA3 = {2, {0, 1, 16}};
const SRow kRowC0 = {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
const SRow kRowC1 = {3, {0, 1, 3, 4, 5, 6, 7}};
const SRow kRowL0 = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};
const SRow kRowL2 = {2, {0, 1, 3}};

// Row pointers from sblimit up are null, so loops over a table must stop at sblimit.
struct STable {
    int sblimit;
    const SRow* rows[32];
};
#define R4(x) x, x, x, x
const STable kTableA = {27, {&kRowA0, &kRowA0, &kRowA0, R4(&kRowA1), R4(&kRowA1), R4(&kRowA2), R4(&kRowA2),
                             R4(&kRowA2), &kRowA3, &kRowA3, &kRowA3, &kRowA3}};
const STable kTableB = {30, {&kRowA0, &kRowA0, &kRowA0, R4(&kRowA1), R4(&kRowA1), R4(&kRowA2), R4(&kRowA2),
                             R4(&kRowA2), R4(&kRowA3), &kRowA3, &kRowA3, &kRowA3}};
const STable kTableC = {8, {&kRowC0, &kRowC0, R4(&kRowC1), &kRowC1, &kRowC1}};
const STable kTableD = {12, {&kRowC0, &kRowC0, R4(&kRowC1), R4(&kRowC1), &kRowC1, &kRowC1}};
const STable kTableLsf = {30, {R4(&kRowL0), R4(&kRowC1), &kRowC1, &kRowC1, &kRowC1, R4(&kRowL2), R4(&kRowL2),
                               R4(&kRowL2), R4(&kRowL2), &kRowL2, &kRowL2, &kRowL2}};
#undef R4

// Table choice for MPEG-1 by rate (44.1, 48, 32 kHz), channels and bitrate index.
const char kChoice[3][2][17] = {{"ACCAAABBBBBBBBBA", "ACCCCCCAAABBBBBA"},
                                {"ACCAAAAAAAAAAAAA", "ACCCCCCAAAAAAAAA"},
                                {"ADDAAABBBBBBBBBA", "ADDDDDDAAABBBBBA"}};

// The sample value is level * mul, level = 2k - (n - 1) for level number k
// of n; mul = scale factor / n. Layer 1 uses n = 2^(a + 1) - 1, layer 2 the
// classes. The fixed-point multipliers carry 40 fraction bits: with 26, the
// finest classes at small scale factors lose up to a quarter of their value.
struct SRequant {
    // Indexed by allocation or class first and by the 6-bit scale factor second. mul1[0] is filled
    // but not read, as allocation 0 means the sub-band has no samples.
    float mul1[16][64], mul2[17][64];
    int64_t fix1[16][64], fix2[17][64];
    // The three levels of each grouped code, as 2k - (n - 1), for 3, 5 and 9
    // levels; codes past the last triple clamp their third level.
    int8_t degroup[3][1024][3];
    // kClasses is constant-initialised and therefore ready before this constructor runs during
    // dynamic initialisation.
    SRequant() {
        const int levels[3] = {3, 5, 9};
        for (int g = 0; g < 3; g++) {
            int n = levels[g];
            // The widest grouped code has 10 bits, hence 1024 entries; 3 and 5 levels use the
            // first 32 and 128.
            for (int code = 0; code < 1024; code++) {
                int c = code;
                for (int k = 0; k < 3; k++) {
                    // The first sample is the lowest digit. With n = 3, code 14 splits into 2, 1,
                    // 1 and gives levels 2, 0, 0. Code 31 lies past the last triple, 26: its
                    // digits are 1, 1 and 3, and the 3 is held at 2, so the levels stay within -(n
                    // - 1) to n - 1.
                    int v = k < 2 ? c % n : (c < n - 1 ? c : n - 1);
                    c /= n;
                    degroup[g][code][k] = (int8_t)(2 * v - (n - 1));
                }
            }
        }
        for (int sf = 0; sf < 64; sf++) {
            // Three steps halve the value: factor 0 gives 2.0, 3 gives 1.0 and 63 gives 2^-20.
            double scale = 2.0 * std::pow(2.0, -sf / 3.0);
            for (int a = 0; a < 16; a++) {
                double m = scale / ((1 << (a + 1)) - 1);
                mul1[a][sf] = (float)m;
                fix1[a][sf] = std::llrint(std::ldexp(m, 40));
            }
            for (int c = 0; c < 17; c++) {
                double m = scale / kClasses[c].levels;
                mul2[c][sf] = (float)m;
                fix2[c][sf] = std::llrint(std::ldexp(m, 40));
            }
        }
    }
};
const SRequant kQ;

// Takes 40 fraction bits down to the 14 of the 16-bit synthesis input, so 1.0 becomes 16384;
// adding 1 << 25, half of the last kept bit, rounds to nearest. The all-ones code of an ungrouped
// class makes the clamp necessary: with 7 levels, code 7 gives level 8, and 8/7 * 2.0 * 16384 =
// 37449 would wrap.
inline int16_t fixed(int level, int64_t mul) {
    int64_t v = ((int64_t)level * mul + (1 << 25)) >> 26;
    return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

} // namespace

// Reads the frame in stream order: every allocation, then the scale factors, then twelve slots of
// samples, each synthesised before the next is read. A null out still runs the synthesis for each
// slot, and the pointer then stays null.
int CMpegDecoder::DecodeLayer1(int16_t* out) {
    const int nch = channels_;
    // modeext_ 1 gives bound 8. Mono gets 32, which keeps it out of the shared branches that also
    // fill channel 1.
    const int bound = (mode_ == 1 && nch == 2) ? 4 * (modeext_ + 1) : 32;
    uint8_t alloc[2][32] = {}, scf[2][32] = {};
    for (int sb = 0; sb < 32; sb++) {
        if (sb < bound) {
            for (int ch = 0; ch < nch; ch++) alloc[ch][sb] = (uint8_t)GetBits(4);
        } else {
            alloc[0][sb] = alloc[1][sb] = (uint8_t)GetBits(4);
        }
    }
    // Scale factors are read per channel even from the bound up, so channels sharing one sample
    // code can still differ in loudness.
    for (int sb = 0; sb < 32; sb++)
        for (int ch = 0; ch < nch; ch++)
            if (alloc[ch][sb]) scf[ch][sb] = (uint8_t)GetBits(6);
    // Read once, so the whole frame goes through the same synthesis path.
    const bool fix = gMpegUseMmx != 0;
    for (int slot = 0; slot < 12; slot++) {
        alignas(16) float rows[64];
        alignas(16) int16_t rowsi[64];
        for (int sb = 0; sb < 32; sb++) {
            int level[2] = {0, 0};
            if (sb < bound) {
                for (int ch = 0; ch < nch; ch++) {
                    int a = alloc[ch][sb];
                    // This is 2k - (n - 1) with n = 2^(a + 1) - 1. For a = 3 a 4-bit code is read,
                    // and codes 0 to 14 give levels -14 to 14.
                    if (a) level[ch] = 2 * (int)GetBits(a + 1) + 2 - (2 << a);
                }
            } else if (alloc[0][sb]) {
                int a = alloc[0][sb];
                level[0] = level[1] = 2 * (int)GetBits(a + 1) + 2 - (2 << a);
            }
            for (int ch = 0; ch < nch; ch++) {
                int a = alloc[ch][sb];
                // Just the array for the chosen path is filled; the other stays uninitialised and
                // must not be used. Channel 1 starts at column 32.
                if (fix)
                    rowsi[32 * ch + sb] = a ? fixed(level[ch], kQ.fix1[a][scf[ch][sb]]) : 0;
                else
                    rows[32 * ch + sb] = a ? (float)level[ch] * kQ.mul1[a][scf[ch][sb]] : 0.0f;
            }
        }
        if (fix)
            SynthesiseFixed(out, rowsi);
        else
            Synthesise(out, rows);
        if (out) out += stepvalues_;
    }
    return 0;
}

// A class number outside 0 to 16 yields all zeros, so a levels value of 0 tells the caller there
// is no such class.
SMpegLayer2Class MpegLayer2Class(int cls) {
    if (cls < 0 || cls > 16) return {0, 0, 0};
    return {kClasses[cls].levels, kClasses[cls].bits, kClasses[cls].grouped};
}

// Flattens the internal tables into the public type on the first call and returns a reference that
// stays valid for the rest of the program. Any letter other than A to D selects the
// low-sampling-rate table.
const SMpegLayer2Table& MpegLayer2Table(char which) {
    struct Shared {
        SMpegLayer2Table t[5];
        Shared() {
            const STable* src[5] = {&kTableA, &kTableB, &kTableC, &kTableD, &kTableLsf};
            for (int k = 0; k < 5; k++) {
                SMpegLayer2Table& d = t[k];
                // Sub-bands from sblimit up keep nbal 0, so the null row pointers there need not
                // be followed.
                std::memset(&d, 0, sizeof d);
                d.sblimit = src[k]->sblimit;
                for (int sb = 0; sb < d.sblimit; sb++) {
                    d.nbal[sb] = src[k]->rows[sb]->nbal;
                    // The destination's size sets the count, so it must not exceed the 15 bytes of
                    // SRow::cls.
                    std::memcpy(d.cls[sb], src[k]->rows[sb]->cls, sizeof d.cls[sb]);
                }
            }
        }
    };
    static const Shared shared;
    switch (which) {
    case 'A': return shared.t[0];
    case 'B': return shared.t[1];
    case 'C': return shared.t[2];
    case 'D': return shared.t[3];
    default: return shared.t[4];
    }
}

// Gives the letter MpegLayer2Table takes; arguments outside the table fall back to 'A'. It serves
// MPEG-1 rates, since the lower rates have a single table.
char MpegLayer2Choice(int rateindex, int channels, int bitrateindex) {
    if (rateindex < 0 || rateindex > 2 || channels < 1 || channels > 2 || bitrateindex < 0 || bitrateindex > 15)
        return 'A';
    return kChoice[rateindex][channels - 1][bitrateindex];
}

// Works like DecodeLayer1, with selection bits between allocations and scale factors, and three
// samples per sub-band at each step. Twelve steps of three slots make 36 slots per frame.
int CMpegDecoder::DecodeLayer2(int16_t* out) {
    const int nch = channels_;
    const STable* table;
    if (lsf_) {
        table = &kTableLsf;
    } else {
        int r = rateindex_ < 3 ? rateindex_ : 0;
        // bitrateindex_ indexes the string unchecked and must lie in 0 to 15.
        switch (kChoice[r][nch - 1][bitrateindex_]) {
        case 'A': table = &kTableA; break;
        case 'B': table = &kTableB; break;
        case 'C': table = &kTableC; break;
        default: table = &kTableD; break;
        }
    }
    const int sblimit = sblimit_ = table->sblimit;
    int bound = (mode_ == 1 && nch == 2) ? 4 * (modeext_ + 1) : sblimit;
    // A table can end below the bound: modeext_ 3 asks for 16 while table C stops at 8.
    if (bound > sblimit) bound = sblimit;
    uint8_t alloc[2][32] = {}, scfsi[2][32] = {}, scf[2][32][3] = {};
    for (int sb = 0; sb < sblimit; sb++) {
        int nbal = table->rows[sb]->nbal;
        if (sb < bound) {
            for (int ch = 0; ch < nch; ch++) alloc[ch][sb] = (uint8_t)GetBits(nbal);
        } else {
            alloc[0][sb] = alloc[1][sb] = (uint8_t)GetBits(nbal);
        }
    }
    // The selection bits of all allocated bands precede the first scale factor in the stream, so
    // this pass cannot be merged with the next.
    for (int sb = 0; sb < sblimit; sb++)
        for (int ch = 0; ch < nch; ch++)
            if (alloc[ch][sb]) scfsi[ch][sb] = (uint8_t)GetBits(2);
    for (int sb = 0; sb < sblimit; sb++)
        for (int ch = 0; ch < nch; ch++) {
            if (!alloc[ch][sb]) continue;
            uint8_t* s = scf[ch][sb];
            // The selector says which thirds of the frame share a factor: 0 sends three, 1 shares
            // the first two, 2 sends one for all and 3 shares the last two, costing 18, 12, 6 or
            // 12 bits.
            switch (scfsi[ch][sb]) {
            case 0: s[0] = (uint8_t)GetBits(6); s[1] = (uint8_t)GetBits(6); s[2] = (uint8_t)GetBits(6); break;
            case 1: s[0] = s[1] = (uint8_t)GetBits(6); s[2] = (uint8_t)GetBits(6); break;
            case 2: s[0] = s[1] = s[2] = (uint8_t)GetBits(6); break;
            default: s[0] = (uint8_t)GetBits(6); s[1] = s[2] = (uint8_t)GetBits(6); break;
            }
        }
    // Per band and channel: the code's bits, its degrouping table (or none)
    // and the multipliers of the three thirds.
    struct SBand {
        int bits, ungroupedoffset;
        const int8_t (*group)[3];
        float fm[3];
        int64_t xm[3];
    } band[2][32];
    // Entries of unallocated bands stay uninitialised, so later code tests alloc before it looks
    // at band.
    for (int sb = 0; sb < sblimit; sb++)
        for (int ch = 0; ch < nch; ch++) {
            int a = alloc[ch][sb];
            if (!a) continue;
            int cls = table->rows[sb]->cls[a - 1];
            const SClass& c = kClasses[cls];
            SBand& b = band[ch][sb];
            b.bits = c.bits;
            b.ungroupedoffset = -(c.levels - 1);
            b.group = c.grouped ? kQ.degroup[c.levels == 3 ? 0 : c.levels == 5 ? 1 : 2] : nullptr;
            for (int part = 0; part < 3; part++) {
                b.fm[part] = kQ.mul2[cls][scf[ch][sb][part]];
                b.xm[part] = kQ.fix2[cls][scf[ch][sb][part]];
            }
        }
    const bool fix = gMpegUseMmx != 0;
    alignas(16) float rows[3][64];
    alignas(16) int16_t rowsi[3][64];
    // Clearing once per frame is enough: unallocated sub-bands and those from sblimit up are not
    // written afterwards and stay silent through all 36 slots.
    std::memset(rows, 0, sizeof rows);
    std::memset(rowsi, 0, sizeof rowsi);
    for (int gr = 0; gr < 12; gr++) {
        // Steps 0 to 3 use the first scale factor, 4 to 7 the second and 8 to 11 the third.
        const int part = gr >> 2;
        for (int sb = 0; sb < sblimit; sb++) {
            int level[2][3] = {};
            const int chans = sb < bound ? nch : 1;
            for (int ch = 0; ch < chans; ch++) {
                if (!alloc[ch][sb]) continue;
                const SBand& b = band[ch][sb];
                if (b.group) {
                    const int8_t* t = b.group[GetBits(b.bits)];
                    level[ch][0] = t[0];
                    level[ch][1] = t[1];
                    level[ch][2] = t[2];
                } else {
                    for (int k = 0; k < 3; k++) level[ch][k] = 2 * (int)GetBits(b.bits) + b.ungroupedoffset;
                }
            }
            // chans is also 1 for mono, hence the second test. The copied levels are still scaled
            // with channel 1's own multipliers below.
            if (chans == 1 && nch == 2)
                for (int k = 0; k < 3; k++) level[1][k] = level[0][k];
            for (int ch = 0; ch < nch; ch++) {
                const int col = 32 * ch + sb;
                if (!alloc[ch][sb]) continue; // stays 0 for the whole frame
                const SBand& b = band[ch][sb];
                if (fix)
                    for (int k = 0; k < 3; k++) rowsi[k][col] = fixed(level[ch][k], b.xm[part]);
                else
                    for (int k = 0; k < 3; k++) rows[k][col] = (float)level[ch][k] * b.fm[part];
            }
        }
        // The three samples of a step are consecutive slots in time, so they must enter the
        // synthesis in this order.
        for (int k = 0; k < 3; k++) {
            if (fix)
                SynthesiseFixed(out, rowsi[k]);
            else
                Synthesise(out, rows[k]);
            if (out) out += stepvalues_;
        }
    }
    return 0;
}
