// The layer 1/2 frame encoder: parameter checks, the analysis filterbank,
// scale factors and their layer 2 transmission patterns, bit allocation and
// the frame writer. The allocation tables and the synthesis window are the
// decoder's (soundlib/mpeg), so both sides read the same ones.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "soundlib/error/error.h"
#include "soundlib/mpeg/mpeg.h"
#include "soundlib/mpegenc/mpegenc.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

const int kBitrates[2][2][15] = {
    // MPEG-1 layer 1, layer 2
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}},
    // MPEG-2 (lower rates) layer 1, layer 2
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
const int kRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

// Signal-to-noise ratio in dB of each layer 1 allocation (bits - 1) and of
// each layer 2 quantisation class.
const double kSnr1[15] = {0.00,  7.00,  16.00, 25.28, 31.59, 37.75, 43.84, 49.89,
                          55.93, 61.96, 67.98, 74.01, 80.03, 86.05, 92.01};
const double kSnr2[17] = {7.00,  11.00, 16.00, 20.84, 25.28, 31.59, 37.75, 43.84, 49.89,
                          55.93, 61.96, 67.98, 74.01, 80.03, 86.05, 92.01, 98.01};

struct Tables {
    double window[512];  // the analysis window: the synthesis window / 32
    double matrix[64][32]; // [i][k]: row i of the cosines, one per sub-band
    double scale[64];    // 2^(1 - i/3); entry 63 is 0 (nothing above the limit)
    Tables() {
        for (int i = 0; i < 512; i++) window[i] = std::round(MpegSynthesisWindow(i) / 2097152.0 * 1e9) / 1e9;
        for (int k = 0; k < 32; k++)
            for (int i = 0; i < 64; i++)
                matrix[i][k] = std::round(std::cos((2 * k + 1) * (16 - i) * kPi / 64.0) * 1e9) / 1e9;
        for (int i = 0; i < 63; i++) scale[i] = std::pow(2.0, 1.0 - i / 3.0);
        scale[63] = 0.0;
    }
};
const Tables kT;

// The process-wide encoder state: each channel's filterbank history (X[i]
// at history[(start + i) & 511], X[0] the newest), the layer 1 carry, and
// the psychoacoustic model's look-back: the newest 1344 input samples
// (layer 1 uses the last 512) and the two previous spectra.
struct State {
    double history[2][512];
    int start[2];
    float carry[2][64];
    float look[2][1344];
    SMPEGPSYCHO past[2];
};
State gState;

// 32 new samples (oldest first) through the window and the matrix.
void analyse(int ch, const float* in, double* out) {
    double* x = gState.history[ch];
    int& start = gState.start[ch];
    start = (start - 32) & 511;
    for (int k = 0; k < 32; k++) x[(start + 31 - k) & 511] = in[k];
    // Y[i] = sum over j of C[i + 64j] X[i + 64j], a block of 64 at a time
    // (a block may wrap around the ring's end).
    double y[64] = {};
    for (int j = 0; j < 8; j++) {
        const double* w = kT.window + 64 * j;
        const int base = (start + 64 * j) & 511;
        const int run = std::min(64, 512 - base);
        for (int i = 0; i < run; i++) y[i] += w[i] * x[base + i];
        for (int i = run; i < 64; i++) y[i] += w[i] * x[base + i - 512];
    }
    double s[32] = {};
    for (int i = 0; i < 64; i++) {
        const double* row = kT.matrix[i];
        const double yi = y[i];
        for (int k = 0; k < 32; k++) s[k] += row[k] * yi;
    }
    std::memcpy(out, s, sizeof s);
}

// Most-significant-first bit writer into the frame buffer.
struct Writer {
    uint8_t* p;
    int bits = 0;
    int limit; // bits the frame holds
    void put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if (bits < limit) {
                int b = (v >> i) & 1;
                if (b) p[bits >> 3] |= (uint8_t)(0x80 >> (bits & 7));
            }
            bits++;
        }
    }
};

// Rounds x / scale to the nearest of the levels (2q - (levels - 1)) / levels.
inline uint32_t quantise(double x, double scale, int levels) {
    double v = scale > 0 ? x / scale : 0.0;
    double q = std::floor((v * levels + (levels - 1)) * 0.5 + 0.5);
    return (uint32_t)std::clamp(q, 0.0, (double)(levels - 1));
}

} // namespace

void SONDROI_mpegencodereset() { std::memset(&gState, 0, sizeof gState); }

int SONDROI_mpegframebytes(int layer, int samplerate, int bitrate, int* padding) {
    // slots = frame samples / rate in kHz x kbit/s / bits per slot.
    const int64_t num = (int64_t)(layer == 1 ? 12 : 144) * (bitrate / 1000) * 1000;
    int64_t whole = num / samplerate, rest = num % samplerate;
    int pad = 2 * rest >= samplerate ? 1 : 0;
    if (padding) *padding = pad;
    return (int)(whole + pad) * (layer == 1 ? 4 : 1);
}

int SONDROI_mpegscalefactor(double maxabs) {
    for (int i = 62; i > 0; i--)
        if (kT.scale[i] >= maxabs) return i;
    return 0;
}

int SONDROI_mpegscfsi(int* scf) {
    // Classes of the two differences, then the standard's pattern: the
    // digits name the scale factor each part uses (4: the largest).
    auto cls = [](int d) { return d <= -3 ? 0 : d < 0 ? 1 : d == 0 ? 2 : d < 3 ? 3 : 4; };
    static const int kPattern[5][5] = {{0x123, 0x122, 0x122, 0x133, 0x123},
                                       {0x113, 0x111, 0x111, 0x444, 0x113},
                                       {0x111, 0x111, 0x111, 0x333, 0x113},
                                       {0x222, 0x222, 0x222, 0x333, 0x123},
                                       {0x123, 0x122, 0x122, 0x133, 0x123}};
    int p = kPattern[cls(scf[0] - scf[1])][cls(scf[1] - scf[2])];
    int s0 = scf[0], s1 = scf[1], s2 = scf[2];
    switch (p) {
    case 0x122: scf[2] = s1; return 3;
    case 0x133: scf[1] = s2; return 3;
    case 0x113: scf[1] = s0; return 1;
    case 0x111: scf[1] = scf[2] = s0; return 2;
    case 0x222: scf[0] = scf[2] = s1; return 2;
    case 0x333: scf[0] = scf[1] = s2; return 2;
    case 0x444: scf[0] = scf[1] = scf[2] = std::min({s0, s1, s2}); return 2;
    default: return 0;
    }
}

int SONDROI_mpegencodeframe(int layer, int frames, int channels, int samplerate, int bitrate,
                            const int16_t* const* channelpointers, uint8_t* out, int* outbytes) {
    int lsf;
    if (samplerate == 32000 || samplerate == 44100 || samplerate == 48000)
        lsf = 0;
    else if (samplerate == 16000 || samplerate == 22050 || samplerate == 24000)
        lsf = 1;
    else {
        SONDROI_seterror("Invalid sample rate for MPEG.");
        return -1;
    }
    if (channels < 1 || channels > 2) {
        SONDROI_seterror("Invalid sample rate for MPEG.");
        return -1;
    }
    int brindex = 0;
    if (layer == 1 || layer == 2)
        for (int i = 1; i < 15; i++)
            if (kBitrates[lsf][layer - 1][i] == bitrate / 1000) brindex = i;
    if (brindex == 0) {
        SONDROI_seterror("Invalid bitrate for MPEG type.");
        return -1;
    }
    int rateindex = -1;
    for (int i = 0; i < 3; i++)
        if (kRates[lsf][i] == samplerate) rateindex = i;
    if (rateindex < 0) {
        SONDROI_seterror("Invalid sample rate for MPEG type.");
        return -1;
    }
    const int nch = channels;
    int padding;
    const int bytes = SONDROI_mpegframebytes(layer, samplerate, bitrate, &padding);
    const int totalbits = bytes * 8;

    // Layer 2's allocation table.
    const SMpegLayer2Table* table = nullptr;
    int sblimit = 32, fieldbits = 32 * 4 * nch;
    if (layer == 2) {
        char which = 'L';
        if (!lsf) {
            int perchannel = bitrate / 1000 / nch;
            if ((samplerate == 48000 && perchannel >= 56) || (perchannel >= 56 && perchannel <= 80))
                which = 'A';
            else if (samplerate != 48000 && perchannel >= 96)
                which = 'B';
            else if (samplerate == 32000 || perchannel > 48)
                which = 'D';
            else
                which = 'C';
        }
        table = &MpegLayer2Table(which);
        sblimit = table->sblimit;
        fieldbits = 0;
        for (int sb = 0; sb < sblimit; sb++) fieldbits += table->nbal[sb] * nch;
    }
    // A layer 1 frame at the smallest rates cannot hold its allocation fields.
    if (32 + fieldbits > totalbits) {
        SONDROI_seterror("Invalid bitrate for MPEG type.");
        return -1;
    }

    // Input, scaled to -1..1 and zero past the frames available. Layer 1
    // puts its 384 new samples behind the 64 carried from the last call.
    const int covered = layer == 1 ? 384 : 1152;
    const int lead = layer == 1 ? 64 : 0;
    std::vector<float> input((size_t)nch * (lead + covered), 0.0f);
    for (int ch = 0; ch < nch; ch++) {
        float* in = &input[(size_t)ch * (lead + covered)];
        if (layer == 1) std::memcpy(in, gState.carry[ch], sizeof gState.carry[ch]);
        const int16_t* src = channelpointers[ch];
        int n = std::clamp(frames, 0, covered);
        for (int i = 0; i < n; i++) in[lead + i] = src[i] * (1.0f / 32768.0f);
        if (layer == 1) std::memcpy(gState.carry[ch], in + covered, sizeof gState.carry[ch]);
    }

    // Sub-band samples: [ch][slot][sb], 12 slots per part.
    const int slots = covered / 32, parts = layer == 1 ? 1 : 3;
    std::vector<double> sub((size_t)nch * slots * 32);
    for (int ch = 0; ch < nch; ch++)
        for (int s = 0; s < slots; s++)
            analyse(ch, &input[(size_t)ch * (lead + covered) + 32 * s], &sub[((size_t)ch * slots + s) * 32]);

    // Scale factors per part; 63 (nothing) above the limit.
    int scf[2][32][3], scfsi[2][32] = {};
    for (int ch = 0; ch < nch; ch++)
        for (int sb = 0; sb < 32; sb++)
            for (int part = 0; part < parts; part++) {
                double m = 0;
                for (int s = 12 * part; s < 12 * part + 12; s++)
                    m = std::max(m, std::fabs(sub[((size_t)ch * slots + s) * 32 + sb]));
                scf[ch][sb][part] = sb < sblimit ? SONDROI_mpegscalefactor(m) : 63;
            }
    if (layer == 2)
        for (int ch = 0; ch < nch; ch++)
            for (int sb = 0; sb < sblimit; sb++) scfsi[ch][sb] = SONDROI_mpegscfsi(scf[ch][sb]);

    // Signal-to-mask ratios. Layer 1: one 512-line block ending with the
    // newest sample (the filterbank, 64 samples behind, sees the same
    // stretch). Layer 2: two 1024-line blocks, one per half frame, each
    // after 576 new samples, centred where that half's sub-band samples
    // come from; the larger ratio counts.
    double smr[2][32];
    for (int ch = 0; ch < nch; ch++) {
        const float* in = &input[(size_t)ch * (lead + covered)] + lead;
        float* look = gState.look[ch];
        if (layer == 1) {
            std::memmove(look, look + 384, (1344 - 384) * sizeof(float));
            std::memcpy(look + 1344 - 384, in, 384 * sizeof(float));
            SONDROI_mpegpsycho(look + 1344 - 512, 512, samplerate, smr[ch], &gState.past[ch]);
        } else {
            for (int half = 0; half < 2; half++) {
                std::memmove(look, look + 576, (1344 - 576) * sizeof(float));
                std::memcpy(look + 1344 - 576, in + 576 * half, 576 * sizeof(float));
                double r[32];
                SONDROI_mpegpsycho(look + 256, 1024, samplerate, r, &gState.past[ch]);
                for (int sb = 0; sb < 32; sb++) smr[ch][sb] = half ? std::max(smr[ch][sb], r[sb]) : r[sb];
            }
        }
    }

    // Bit allocation: repeatedly the sub-band with the lowest mask-to-noise
    // ratio takes one more step while its cost fits.
    int alloc[2][32] = {};
    bool done[2][32] = {};
    int avail = totalbits - 32 - fieldbits;
    auto snr = [&](int ch, int sb) {
        int a = alloc[ch][sb];
        if (layer == 1) return kSnr1[a];
        return a ? kSnr2[table->cls[sb][a - 1]] : 0.0;
    };
    auto samplebits = [&](int sb, int a) {
        if (!a) return 0;
        if (layer == 1) return 12 * (a + 1);
        SMpegLayer2Class c = MpegLayer2Class(table->cls[sb][a - 1]);
        return 12 * (c.grouped ? c.bits : 3 * c.bits);
    };
    for (;;) {
        int bch = -1, bsb = -1;
        double best = 1e300;
        for (int sb = 0; sb < sblimit; sb++)
            for (int ch = 0; ch < nch; ch++) {
                if (done[ch][sb]) continue;
                double mnr = snr(ch, sb) - smr[ch][sb];
                if (mnr < best) best = mnr, bch = ch, bsb = sb;
            }
        if (bch < 0) break;
        int a = alloc[bch][bsb];
        int top = layer == 1 ? 14 : (1 << table->nbal[bsb]) - 1;
        if (a >= top) {
            done[bch][bsb] = true;
            continue;
        }
        int cost = samplebits(bsb, a + 1) - samplebits(bsb, a);
        if (a == 0) {
            if (layer == 1) {
                cost += 6;
            } else {
                static const int kScfCount[4] = {3, 2, 1, 2};
                cost += 2 + 6 * kScfCount[scfsi[bch][bsb]];
            }
        }
        if (cost > avail) {
            done[bch][bsb] = true;
            continue;
        }
        avail -= cost;
        alloc[bch][bsb] = a + 1;
    }

    // The frame.
    std::memset(out, 0, (size_t)bytes);
    Writer w{out, 0, totalbits};
    w.put(0xFFF, 12);
    w.put(lsf ? 0 : 1, 1);
    w.put(layer == 1 ? 3 : 2, 2);
    w.put(1, 1); // no CRC
    w.put((uint32_t)brindex, 4);
    w.put((uint32_t)rateindex, 2);
    w.put((uint32_t)padding, 1);
    w.put(0, 1);               // private
    w.put(nch == 2 ? 0 : 3, 2); // stereo or single channel
    w.put(0, 2);               // mode extension
    w.put(0, 4);               // copyright, original, emphasis
    if (layer == 1) {
        for (int sb = 0; sb < 32; sb++)
            for (int ch = 0; ch < nch; ch++) w.put((uint32_t)alloc[ch][sb], 4);
        for (int sb = 0; sb < 32; sb++)
            for (int ch = 0; ch < nch; ch++)
                if (alloc[ch][sb]) w.put((uint32_t)scf[ch][sb][0], 6);
        for (int s = 0; s < 12; s++)
            for (int sb = 0; sb < 32; sb++)
                for (int ch = 0; ch < nch; ch++) {
                    int a = alloc[ch][sb];
                    if (!a) continue;
                    double x = sub[((size_t)ch * slots + s) * 32 + sb];
                    w.put(quantise(x, kT.scale[scf[ch][sb][0]], (2 << a) - 1), a + 1);
                }
    } else {
        for (int sb = 0; sb < sblimit; sb++)
            for (int ch = 0; ch < nch; ch++) w.put((uint32_t)alloc[ch][sb], table->nbal[sb]);
        for (int sb = 0; sb < sblimit; sb++)
            for (int ch = 0; ch < nch; ch++)
                if (alloc[ch][sb]) w.put((uint32_t)scfsi[ch][sb], 2);
        for (int sb = 0; sb < sblimit; sb++)
            for (int ch = 0; ch < nch; ch++) {
                if (!alloc[ch][sb]) continue;
                const int* s = scf[ch][sb];
                switch (scfsi[ch][sb]) {
                case 0: w.put((uint32_t)s[0], 6); w.put((uint32_t)s[1], 6); w.put((uint32_t)s[2], 6); break;
                case 1: w.put((uint32_t)s[0], 6); w.put((uint32_t)s[2], 6); break;
                case 2: w.put((uint32_t)s[0], 6); break;
                default: w.put((uint32_t)s[0], 6); w.put((uint32_t)s[1], 6); break;
                }
            }
        for (int gr = 0; gr < 12; gr++)
            for (int sb = 0; sb < sblimit; sb++)
                for (int ch = 0; ch < nch; ch++) {
                    int a = alloc[ch][sb];
                    if (!a) continue;
                    SMpegLayer2Class c = MpegLayer2Class(table->cls[sb][a - 1]);
                    double scale = kT.scale[scf[ch][sb][gr / 4]];
                    uint32_t q[3];
                    for (int k = 0; k < 3; k++)
                        q[k] = quantise(sub[((size_t)ch * slots + 3 * gr + k) * 32 + sb], scale, c.levels);
                    if (c.grouped)
                        w.put(q[0] + c.levels * (q[1] + c.levels * q[2]), c.bits);
                    else
                        for (int k = 0; k < 3; k++) w.put(q[k], c.bits);
                }
    }
    // The rest of the frame stays zero.
    *outbytes = bytes;
    return covered;
}
