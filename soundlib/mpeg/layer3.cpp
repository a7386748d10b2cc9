// Layer 3: side information, main data through the bit reservoir, scale
// factors, Huffman decoding, requantisation, stereo processing, reordering,
// alias reduction, the hybrid filter bank and the hand-over to the
// synthesis. Everything up to the hand-over is in floats in both paths.
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "soundlib/mpeg/huffman.h"
#include "soundlib/mpeg/mpeg.h"

namespace {

// Scale-factor band boundaries, rows 22050, 24000, 16000, 44100, 48000,
// 32000 Hz.
const int16_t kSfbLong[6][23] = {
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576}};
// Boundaries within one window of 192 values. Before reordering, band b of window win starts at 3
// * start + win * width in the granule.
const int16_t kSfbShort[6][14] = {{0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192},
                                  {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192},
                                  {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192},
                                  {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192},
                                  {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192},
                                  {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}};
// Scale-factor bit lengths by scalefac_compress: the first row serves the lower bands, the second
// the upper ones. Value 15 gives 4 and 3 bits.
const uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                              {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// Extra attenuation for the upper long bands, added to the scale factors when preflag is set.
const uint8_t kPretab[23] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0, 0};
// Scale factors per partition for MPEG-2: [row][long, short, mixed][partition].
const uint8_t kNrSfb[6][3][4] = {{{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
                                 {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
                                 {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
                                 {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
                                 {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
                                 {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}}};

// A Huffman lookup: a root table indexed by the next rootbits bits; an
// entry is a leaf (code length << 16 | value) or, with the top bit set, a
// sub-table (bits << 24 | offset) for the codes longer than the root.
struct SHuffLut {
    // The root table comes first and the sub-tables follow it, so the offsets in root entries
    // count from the start of this vector.
    std::vector<uint32_t> e;
    int rootbits = 0;
};

// Everything the decoder can compute beforehand, built once and then shared read-only through
// tables().
struct SLayer3Tables {
    float pow43[8207]; // 15 plus 13 escape bits reach 8206
    float pow2half[64]; // 2^(-k/2)
    // The padding to 24 columns makes each row three full 32-byte registers, so the wide loop can
    // use aligned loads; the padded lanes stay 0.
    alignas(32) float imdct36[18][24]; // [k][m], m padded to 24
    alignas(16) float imdct12[6][12]; // [k][n]
    // Indexed by block type. Row 2 is zero because short blocks are windowed with shortwin
    // instead.
    float window[4][36];
    alignas(16) float shortwin[12];
    float cs[8], ca[8];
    float isratio[16][2]; // MPEG-1 intensity: left and right factors by position
    float lsfis[2][32];   // MPEG-2 intensity: io^k for the two bases
    SHuffLut huff[34];
    SLayer3Tables();
};

SLayer3Tables::SLayer3Tables() {
    for (int i = 0; i < 8207; i++) pow43[i] = (float)std::pow((double)i, 4.0 / 3.0);
    for (int k = 0; k < 64; k++) pow2half[k] = (float)std::pow(2.0, -k / 2.0);
    // 18 of the 36 outputs' cosines suffice, since windowlong gets the others by symmetry and
    // sign.
    for (int k = 0; k < 18; k++)
        for (int m = 0; m < 24; m++)
            imdct36[k][m] = m < 18 ? (float)std::cos(M_PI / 72 * (2 * m + 1) * (2 * k + 1)) : 0.0f;
    for (int i = 0; i < 12; i++)
        for (int k = 0; k < 6; k++) imdct12[k][i] = (float)std::cos(M_PI / 24 * (2 * i + 1 + 6) * (2 * k + 1));
    for (int i = 0; i < 36; i++) {
        double s36 = std::sin(M_PI / 36 * (i + 0.5));
        window[0][i] = (float)s36;
        // Long-to-short transition: the sine rise, six ones, the falling half of a short window
        // and six zeros. Window 3 below is its mirror image.
        window[1][i] = (float)(i < 18 ? s36 : i < 24 ? 1.0 : i < 30 ? std::sin(M_PI / 12 * (i - 18 + 0.5)) : 0.0);
        window[3][i] = (float)(i < 6 ? 0.0 : i < 12 ? std::sin(M_PI / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : s36);
        window[2][i] = 0;
    }
    for (int i = 0; i < 12; i++) shortwin[i] = (float)std::sin(M_PI / 12 * (i + 0.5));
    const double ci[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; i++) {
        // cs and ca satisfy cs^2 + ca^2 = 1, so each alias butterfly is a plain rotation.
        double sq = std::sqrt(1.0 + ci[i] * ci[i]);
        cs[i] = (float)(1.0 / sq);
        ca[i] = (float)(ci[i] / sq);
    }
    for (int p = 0; p < 16; p++) {
        // tan(pi/2) has no finite value, so position 6 uses a huge ratio that sends practically
        // everything left. Position 3 has ratio 1 and gives 0.5 to each side.
        double r = p == 6 ? 1e11 : std::tan(p * M_PI / 12);
        isratio[p][0] = (float)(r / (1 + r));
        isratio[p][1] = (float)(1 / (1 + r));
    }
    for (int k = 0; k < 32; k++) {
        lsfis[0][k] = (float)std::pow(2.0, -0.25 * k);
        lsfis[1][k] = (float)std::pow(2.0, -0.5 * k);
    }
    for (int t = 0; t < 34; t++) {
        const SMPEGHUFFCODES& c = gMpegHuffCodes[t];
        SHuffLut& lut = huff[t];
        // A table without codes keeps an empty lookup with rootbits 0. The decoder must test for
        // it first, as shifting by the full word width is undefined.
        if (!c.codes) continue;
        int count = t >= 32 ? 16 : c.xlen * c.xlen;
        int maxlen = 0;
        for (int i = 0; i < count; i++) maxlen = c.lengths[i] > maxlen ? c.lengths[i] : maxlen;
        // Eight root bits resolve short codes in one step and keep the table at 256 entries;
        // tables whose longest code is shorter need no sub-tables.
        int root = maxlen < 8 ? maxlen : 8;
        lut.rootbits = root;
        // An entry that no code reaches stays 0, that is length 0 and value 0.
        lut.e.assign((size_t)1 << root, 0);
        // Leaves that fit the root.
        for (int i = 0; i < count; i++) {
            int len = c.lengths[i];
            // Pair tables store x in the high four bits and y in the low four: with xlen 16, index
            // 35 becomes 0x23. Tables 32 and 33 keep the index, whose four bits are the four
            // magnitudes.
            uint32_t value = t >= 32 ? (uint32_t)i : (uint32_t)((i / c.xlen) << 4 | (i % c.xlen));
            if (len <= root) {
                // A short code owns every root index that begins with it. With an 8-bit root, the
                // 3-bit code 101 fills 0xA0 to 0xBF, so the bits after it do not matter.
                uint32_t first = (uint32_t)c.codes[i] << (root - len);
                for (uint32_t k = 0; k < (1u << (root - len)); k++) lut.e[first + k] = (uint32_t)len << 16 | value;
            }
        }
        // Sub-tables for the longer codes, one per root prefix.
        for (uint32_t prefix = 0; prefix < (1u << root); prefix++) {
            // The longest remainder under this prefix sets the sub-table's size; prefixes without
            // long codes keep their leaf.
            int sub = 0;
            for (int i = 0; i < count; i++) {
                int len = c.lengths[i];
                if (len > root && ((uint32_t)c.codes[i] >> (len - root)) == prefix && len - root > sub) sub = len - root;
            }
            if (!sub) continue;
            uint32_t offset = (uint32_t)lut.e.size();
            lut.e.resize(offset + ((size_t)1 << sub), 0);
            // The size goes in bits 24 to 30 and the offset in the low 24 bits. The resize may
            // move the storage, so the entry is written by index and not through a kept pointer.
            lut.e[prefix] = 0x80000000u | (uint32_t)sub << 24 | offset;
            for (int i = 0; i < count; i++) {
                int len = c.lengths[i];
                if (len <= root || ((uint32_t)c.codes[i] >> (len - root)) != prefix) continue;
                uint32_t value = t >= 32 ? (uint32_t)i : (uint32_t)((i / c.xlen) << 4 | (i % c.xlen));
                uint32_t rest = (uint32_t)c.codes[i] & ((1u << (len - root)) - 1);
                // The remainder is left-aligned as in the root: 2 remaining bits in a 4-bit
                // sub-table fill four entries. The leaf holds the full code length, root bits
                // included, so the reader skips once.
                uint32_t first = rest << (sub - (len - root));
                for (uint32_t k = 0; k < (1u << (sub - (len - root))); k++)
                    lut.e[offset + first + k] = (uint32_t)len << 16 | value;
            }
        }
    }
}

// The first call builds the tables; C++ guarantees that concurrent first calls wait for a single
// construction.
const SLayer3Tables& tables() {
    static const SLayer3Tables t;
    return t;
}

// (a[s], .., b[s - 1]): the four values from offset s (1 or 3) of the eight
// in a, b.
template <int s> inline __m128 across(__m128 a, __m128 b) {
    // One shuffle takes two lanes from each operand, so the values at the seam are gathered first
    // and the second shuffle picks the final order.
    __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3)); // (a3, a3, b0, b0)
    if constexpr (s == 1) return _mm_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 2, 1));
    return _mm_shuffle_ps(t, b, _MM_SHUFFLE(2, 1, 2, 0));
}
inline __m128 reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// The 36 windowed outputs of a long block from c[0..17] (c[4q..4q + 3] in
// h[q]): z[n] = c[n + 9] w[n] for n < 9, -c[26 - n] w[n] for n < 27 and
// -c[n - 27] w[n] above; aligned fours throughout.
inline void windowlong(const __m128* h, const float* w, float* z) {
    // XOR with -0.0 flips just the sign bit, which negates without arithmetic.
    const __m128 neg = _mm_set1_ps(-0.0f);
    __m128 g[9];
    g[0] = across<1>(h[2], h[3]); // c9..c12
    g[1] = across<1>(h[3], h[4]); // c13..c16
    // (c17, -c17, -c16, -c15)
    __m128 t = _mm_shuffle_ps(h[4], h[3], _MM_SHUFFLE(3, 3, 0, 1)); // (c17, c16, c15, c15)
    // The sign changes inside this group: output 8 is +c17 and output 9 is -c17.
    g[2] = _mm_xor_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 1, 0, 0)), _mm_setr_ps(0.0f, -0.0f, -0.0f, -0.0f));
    g[3] = _mm_xor_ps(reversed(across<3>(h[2], h[3])), neg); // -(c14, c13, c12, c11)
    g[4] = _mm_xor_ps(reversed(across<3>(h[1], h[2])), neg); // -(c10 .. c7)
    g[5] = _mm_xor_ps(reversed(across<3>(h[0], h[1])), neg); // -(c6 .. c3)
    // Outputs 24 to 27 contain the turning point, so c0 occurs twice and the index climbs again
    // from there.
    g[6] = _mm_xor_ps(_mm_shuffle_ps(h[0], h[0], _MM_SHUFFLE(0, 0, 1, 2)), neg); // -(c2, c1, c0, c0)
    g[7] = _mm_xor_ps(across<1>(h[0], h[1]), neg); // -(c1 .. c4)
    g[8] = _mm_xor_ps(across<1>(h[1], h[2]), neg); // -(c5 .. c8)
    // w is loaded unaligned because the window rows carry no alignment promise; z must be 16-byte
    // aligned.
    for (int q = 0; q < 9; q++) _mm_store_ps(z + 4 * q, _mm_mul_ps(g[q], _mm_loadu_ps(w + 4 * q)));
}

// c[m] = sum over k of in[k] cos(pi/72 (2m + 1)(2k + 1)) for m < 18, in[k]
// times a table row added per k; then the window into z.
void imdct36narrow(const float* in, const float (*cosines)[24], const float* w, float* z) {
    // Five registers are 20 lanes; the last two sum the zero padding and windowlong does not use
    // them.
    __m128 c4[5];
    for (int q = 0; q < 5; q++) c4[q] = _mm_setzero_ps();
    for (int k = 0; k < 18; k++) {
        __m128 v = _mm_set1_ps(in[k]);
        for (int q = 0; q < 5; q++) c4[q] = _mm_add_ps(c4[q], _mm_mul_ps(v, _mm_load_ps(cosines[k] + 4 * q)));
    }
    windowlong(c4, w, z);
}

// The same sums, eight values of m a register.
__attribute__((target("avx"))) void imdct36wide(const float* in, const float (*cosines)[24], const float* w, float* z) {
    // This function holds AVX instructions, so it may be called just where gMpegUseWide says they
    // can run.
    __m256 c8[3];
    for (int q = 0; q < 3; q++) c8[q] = _mm256_setzero_ps();
    for (int k = 0; k < 18; k++) {
        __m256 v = _mm256_set1_ps(in[k]);
        for (int q = 0; q < 3; q++) c8[q] = _mm256_add_ps(c8[q], _mm256_mul_ps(v, _mm256_load_ps(cosines[k] + 8 * q)));
    }
    __m128 h[5];
    // Each wide register splits into two narrow ones, giving the same h layout as the narrow
    // version. The upper half of the last register is padding and is dropped.
    for (int q = 0; q < 2; q++) {
        h[2 * q] = _mm256_castps256_ps128(c8[q]);
        h[2 * q + 1] = _mm256_extractf128_ps(c8[q], 1);
    }
    h[4] = _mm256_castps256_ps128(c8[2]);
    windowlong(h, w, z);
}

// Most-significant-first reader over the reservoir ring, through a 64-bit
// cache. Positions are absolute bit counts; the ring index wraps, so any
// position reads some byte of the ring and never outside it.
struct SResReader {
    const uint8_t* ring;
    // The next unread bit is the top one. Bits below the counted ones may already hold later
    // stream data, so they are not necessarily zero.
    uint64_t cache = 0;
    int count = 0;       // valid bits at the top of the cache
    int64_t nextbyte = 0;

    SResReader(const uint8_t* r, int64_t bitpos) : ring(r) { seek(bitpos); }
    // Loading starts at the containing byte and the leading bits are dropped. For position 13,
    // byte 1 is loaded first and 5 bits are skipped.
    void seek(int64_t bitpos) {
        nextbyte = bitpos >> 3;
        cache = 0;
        count = 0;
        refill();
        skip((int)(bitpos & 7));
    }
    // Bytes counted into the cache minus the bits still unread. After seeking to 13, nextbyte is 8
    // and count is 51, so this gives 64 - 51 = 13.
    int64_t pos() const { return nextbyte * 8 - count; }
    void refill() {
        size_t at = (size_t)(nextbyte & (CMpegBitReservoir::kSize - 1));
        // An 8-byte load must end inside the ring; the last seven start positions go through the
        // byte loop, which wraps each index.
        if (at <= CMpegBitReservoir::kSize - 8) {
            // A whole word; the bits below the counted bytes are the next
            // bytes' own, so the next load ORs the same bits over them.
            uint64_t w;
            std::memcpy(&w, ring + at, 8);
            cache |= __builtin_bswap64(w) >> count;
            // Counts as many whole bytes as leave count at 56 to 63: from 0 it adds 7 bytes, from
            // 20 it adds 5 and reaches 60. Staying under 64 keeps the shift by count defined.
            int bytes = (63 - count) >> 3;
            nextbyte += bytes;
            count += 8 * bytes;
            return;
        }
        while (count <= 56) {
            cache |= (uint64_t)ring[nextbyte & (CMpegBitReservoir::kSize - 1)] << (56 - count);
            nextbyte++;
            count += 8;
        }
    }
    uint32_t peek32() {
        if (count < 32) refill();
        return (uint32_t)(cache >> 32);
    }
    void skip(int n) {
        if (count < n) refill();
        cache <<= n;
        count -= n;
    }
    // Length 0 is common for scale factors and must return early, because a shift by 64 is
    // undefined.
    uint32_t get(int n) {
        if (n == 0) return 0;
        if (count < n) refill();
        uint32_t v = (uint32_t)(cache >> (64 - n));
        cache <<= n;
        count -= n;
        return v;
    }
};

// Decodes one code and returns its value without sign bits. The table must not be empty, since
// rootbits 0 would shift by 32.
inline uint32_t huffdecode(const SHuffLut& lut, SResReader& r) {
    uint32_t w = r.peek32();
    uint32_t e = lut.e[w >> (32 - lut.rootbits)];
    if (e & 0x80000000u) {
        int sub = (e >> 24) & 31;
        // The bits after the root, moved to the top and cut to the sub-table's width, index into
        // it.
        e = lut.e[(e & 0xFFFFFF) + ((w << lut.rootbits) >> (32 - sub))];
    }
    r.skip((int)((e >> 16) & 0xFF));
    return e & 0xFFFF;
}

} // namespace

// Reads the side information of all granules, appends this frame's main data to the ring, then
// takes each granule from bits to synthesis input. Channels are decoded completely before stereo
// processing, which needs both spectra, and reordering must come after it because the stereo code
// addresses short blocks window by window.
int CMpegDecoder::DecodeLayer3(int16_t* out) {
    const SLayer3Tables& T = tables();
    const int nch = channels_;
    const int ngr = lsf_ ? 1 : 2;
    // An index outside the table uses row 3, the 44.1 kHz boundaries.
    const int row = sfbindex_ < 6 ? sfbindex_ : 3;
    const int16_t* sfbl = kSfbLong[row];
    const int16_t* sfbs = kSfbShort[row];

    // Side information from the frame.
    main_data_begin_ = (int)GetBits(lsf_ ? 8 : 9);
    // These bits are read and dropped to keep the position right: 5 or 3 in MPEG-1 for mono or
    // stereo, and 1 or 2 at the lower rates.
    GetBits(lsf_ ? nch : (nch == 1 ? 5 : 3));
    if (!lsf_)
        for (int ch = 0; ch < nch; ch++) scfsi_[ch] = (int)GetBits(4);
    for (int gr = 0; gr < ngr; gr++)
        for (int ch = 0; ch < nch; ch++) {
            SMpegGranuleInfo& g = gi_[gr][ch];
            g.part2_3_length = (int)GetBits(12);
            g.big_values = (int)GetBits(9);
            g.global_gain = (int)GetBits(8);
            g.scalefac_compress = (int)GetBits(lsf_ ? 9 : 4);
            g.window_switching = (int)GetBits(1);
            if (g.window_switching) {
                g.block_type = (int)GetBits(2);
                g.mixed_block = (int)GetBits(1);
                g.table_select[0] = (int)GetBits(5);
                g.table_select[1] = (int)GetBits(5);
                g.table_select[2] = 0;
                for (int w = 0; w < 3; w++) g.subblock_gain[w] = (int)GetBits(3);
                // Region sizes are not sent with window switching. The two counts sum to 20, so
                // the second boundary becomes band 22, which is 576, and the third region is
                // empty.
                g.region0_count = (g.block_type == 2 && !g.mixed_block) ? 8 : 7;
                g.region1_count = 20 - g.region0_count;
            } else {
                g.block_type = 0;
                g.mixed_block = 0;
                for (int r = 0; r < 3; r++) g.table_select[r] = (int)GetBits(5);
                g.subblock_gain[0] = g.subblock_gain[1] = g.subblock_gain[2] = 0;
                g.region0_count = (int)GetBits(4);
                g.region1_count = (int)GetBits(3);
            }
            // At the lower rates no such bit is sent; the flag is derived from scalefac_compress
            // when the scale factors are read.
            g.preflag = lsf_ ? 0 : (int)GetBits(1);
            g.scalefac_scale = (int)GetBits(1);
            g.count1table_select = (int)GetBits(1);
        }

    // This frame's main data into the reservoir.
    CMpegBitReservoir& res = res_;
    int start = bitpos_ >> 3, end = endbit_ >> 3;
    for (int i = start; i < end;) {
        // Up to the ring's end, then from its start.
        int at = (int)(res.written & (CMpegBitReservoir::kSize - 1));
        // The copy is split where the ring ends. With 100 bytes of room and 300 to store, 100 go
        // to the end and 200 to the start.
        int n = end - i < CMpegBitReservoir::kSize - at ? end - i : CMpegBitReservoir::kSize - at;
        std::memcpy(res.ring + at, body_ + i, n);
        res.written += n;
        i += n;
    }
    // Rounded up, since a frame's main data begins on a byte boundary.
    int64_t readbytes = (res.bitpos + 7) >> 3;
    // Main data may start in earlier frames. With framestart_ 1000 and a back reference of 200 it
    // begins at 800; if reading had stopped at 790, ten filler bytes are passed over, and if it
    // had reached 810, reading goes on from 810.
    int64_t begin = framestart_ - main_data_begin_;
    // Reaching back further than has been read: no bytes are discarded.
    int64_t at = begin > readbytes ? begin : readbytes;
    // The end of this frame's bytes is where the next frame's begin, so this must follow the use
    // of the old value above.
    framestart_ = res.written;
    SResReader rd(res.ring, at * 8);

    const bool fix = gMpegUseMmx != 0;
    const bool wide = gMpegUseWide != 0;
    for (int gr = 0; gr < ngr; gr++) {
        alignas(16) float xr[2][576 + 4];
        // The spare four entries take a quadruple that starts at 574 and writes up to index 577.
        int32_t is[576 + 4];
        for (int ch = 0; ch < nch; ch++) {
            SMpegGranuleInfo& g = gi_[gr][ch];
            // part2_3_length counts from here and so includes the scale factors as well as the
            // Huffman data.
            const int64_t part2 = rd.pos();
            const bool shortb = g.window_switching && g.block_type == 2;
            // The scale factors live in the decoder object, because granule 1 may reuse those of
            // granule 0 and stereo processing reads the right channel's as positions.
            uint8_t* sl = scalefac_l_[ch];
            uint8_t (*ss)[3] = scalefac_s_[ch];
            // The long bands below value 36 in a mixed block.
            int mixedlong = 0;
            while (mixedlong < 22 && sfbl[mixedlong] < 36) mixedlong++;
            bool intensityright = false;

            // Scale factors.
            if (!lsf_) {
                int s1 = kSlen[0][g.scalefac_compress], s2 = kSlen[1][g.scalefac_compress];
                if (shortb) {
                    int sfb = 0;
                    if (g.mixed_block) {
                        for (; sfb < 8; sfb++) sl[sfb] = (uint8_t)rd.get(s1);
                        // The long part covers 36 values, which equals three short bands of 12
                        // values each, so the short bands resume at 3.
                        sfb = 3;
                    }
                    for (; sfb < 6; sfb++)
                        for (int w = 0; w < 3; w++) ss[sfb][w] = (uint8_t)rd.get(s1);
                    for (; sfb < 12; sfb++)
                        for (int w = 0; w < 3; w++) ss[sfb][w] = (uint8_t)rd.get(s2);
                    // The top band has no transmitted factor; clearing it makes the requantiser
                    // apply gain alone.
                    ss[12][0] = ss[12][1] = ss[12][2] = 0;
                } else {
                    static const int groups[5] = {0, 6, 11, 16, 21};
                    for (int k = 0; k < 4; k++) {
                        // A set bit makes granule 1 keep granule 0's factors for this group, still
                        // in sl. The top bit belongs to group 0, bands 0 to 5.
                        if (gr == 1 && ((scfsi_[ch] >> (3 - k)) & 1)) continue;
                        int len = k < 2 ? s1 : s2;
                        for (int sfb = groups[k]; sfb < groups[k + 1]; sfb++) sl[sfb] = (uint8_t)rd.get(len);
                    }
                    sl[21] = sl[22] = 0;
                }
            } else {
                // At the lower rates one 9-bit number encodes up to four bit lengths, and its
                // range selects the row of kNrSfb that says how many factors use each length.
                int sfc = g.scalefac_compress, slen[4] = {0, 0, 0, 0}, tab = 0;
                intensityright = ch == 1 && mode_ == 1 && (modeext_ & 1);
                g.preflag = 0;
                if (!intensityright) {
                    if (sfc < 400) {
                        // The largest value here, 399, gives 399 >> 4 = 24 and hence lengths 4, 4,
                        // 3 and 3.
                        slen[0] = (sfc >> 4) / 5; slen[1] = (sfc >> 4) % 5; slen[2] = (sfc & 15) >> 2; slen[3] = sfc & 3;
                        tab = 0;
                    } else if (sfc < 500) {
                        sfc -= 400;
                        slen[0] = (sfc >> 2) / 5; slen[1] = (sfc >> 2) % 5; slen[2] = sfc & 3;
                        tab = 1;
                    } else {
                        // At most 11 remains, which gives lengths 3 and 2. This range also turns
                        // on the extra attenuation of kPretab.
                        sfc -= 500;
                        slen[0] = sfc / 3; slen[1] = sfc % 3;
                        g.preflag = 1;
                        tab = 2;
                    }
                } else {
                    // The lowest bit is not part of the lengths; stereo processing uses it to
                    // choose the intensity base.
                    int isfc = sfc >> 1;
                    if (isfc < 180) {
                        slen[0] = isfc / 36; slen[1] = (isfc % 36) / 6; slen[2] = (isfc % 36) % 6;
                        tab = 3;
                    } else if (isfc < 244) {
                        isfc -= 180;
                        slen[0] = (isfc % 64) >> 4; slen[1] = (isfc % 16) >> 2; slen[2] = isfc % 4;
                        tab = 4;
                    } else {
                        isfc -= 244;
                        slen[0] = isfc / 3; slen[1] = isfc % 3;
                        tab = 5;
                    }
                    if (sfc >> 1 == 255) tab = -1; // selects no range: no factors
                }
                uint8_t list[45] = {};
                int n = 0;
                if (tab >= 0) {
                    // A mixed block has its own partition counts because its leading partition
                    // also covers the long bands. In row 0 that is 6 + 9 + 9 + 9 = 33: six long
                    // bands plus nine short bands of three windows.
                    int kind = shortb ? (g.mixed_block ? 2 : 1) : 0;
                    for (int p = 0; p < 4; p++)
                        for (int i = 0; i < kNrSfb[tab][kind][p] && n < 45; i++) list[n++] = (uint8_t)rd.get(slen[p]);
                }
                if (shortb) {
                    int k = 0, sfb = 0;
                    if (g.mixed_block) {
                        for (; sfb < mixedlong; sfb++) sl[sfb] = list[k++];
                        sfb = 3;
                    }
                    for (; sfb < 12; sfb++)
                        for (int w = 0; w < 3; w++) ss[sfb][w] = k < 45 ? list[k++] : 0;
                    ss[12][0] = ss[12][1] = ss[12][2] = 0;
                } else {
                    for (int sfb = 0; sfb < 21; sfb++) sl[sfb] = list[sfb];
                    sl[21] = sl[22] = 0;
                }
            }

            // Huffman decoding.
            const int64_t endbit = part2 + g.part2_3_length;
            int bv = g.big_values * 2;
            if (bv > 576) bv = 576; // more than the granule holds is cut
            int r1, r2;
            if (shortb) {
                // Short blocks have fixed regions: the first ends at 36 and the second takes the
                // rest.
                r1 = 36;
                r2 = 576;
            } else {
                // The counts are stored one less than the number of bands, and their sum may pass
                // the table: 15 + 7 + 2 = 24 is held at 22, which is 576.
                int a = g.region0_count + 1, b = g.region0_count + g.region1_count + 2;
                r1 = sfbl[a < 22 ? a : 22];
                r2 = sfbl[b < 22 ? b : 22];
            }
            int i = 0;
            for (int region = 0; region < 3; region++) {
                int limit = region == 0 ? r1 : region == 1 ? r2 : 576;
                if (limit > bv) limit = bv;
                int t = g.table_select[region];
                const SMPEGHUFFCODES& hc = gMpegHuffCodes[t];
                const SHuffLut& lut = T.huff[t];
                // Such a table means the region is zero and uses no bits, and its empty lookup
                // must not be indexed.
                if (!hc.codes) {
                    for (; i < limit; i++) is[i] = 0;
                    continue;
                }
                const int lin = hc.linbits;
                const int root = lut.rootbits;
                const uint32_t* e = lut.e.data();
                // One refill a pair: the code (at most 19 bits), two escapes
                // of at most 13 bits and two sign bits fit the 48 bits kept.
                for (; i < limit; i += 2) {
                    // The fields are handled in a local copy of the cache and written back once
                    // per pair, so 48 valid bits must be present before the first lookup.
                    if (rd.count < 48) rd.refill();
                    uint64_t c = rd.cache;
                    uint32_t v = e[c >> (64 - root)];
                    if (v & 0x80000000u) {
                        int sub = (v >> 24) & 31;
                        v = e[(v & 0xFFFFFF) + (uint32_t)((c << root) >> (64 - sub))];
                    }
                    int used = (int)((v >> 16) & 0xFF);
                    c <<= used;
                    int x = (int)((v >> 4) & 15), y = (int)(v & 15);
                    // With escape bits, 15 means "15 or more": 4 bits holding 9 give 24. Testing
                    // lin first also avoids a shift by 64 for tables where 15 is a plain value.
                    if (lin && x == 15) {
                        x += (int)(c >> (64 - lin));
                        c <<= lin;
                        used += lin;
                    }
                    // A sign bit follows nonzero values alone, so the shift by sx consumes nothing
                    // for 0. The stream order is x escape, x sign, y escape, y sign.
                    int sx = x != 0;
                    int negx = (int)(c >> 63) & sx;
                    c <<= sx;
                    if (lin && y == 15) {
                        y += (int)(c >> (64 - lin));
                        c <<= lin;
                        used += lin;
                    }
                    int sy = y != 0;
                    int negy = (int)(c >> 63) & sy;
                    c <<= sy;
                    rd.cache = c;
                    rd.count -= used + sx + sy;
                    is[i] = negx ? -x : x;
                    is[i + 1] = negy ? -y : y;
                }
            }
            const SHuffLut& quad = T.huff[32 + g.count1table_select];
            bool quads = false;
            // The number of quadruples is not sent; they run until the granule's bits or its 576
            // values are used up.
            while (i < 576 && rd.pos() < endbit) {
                uint32_t v = huffdecode(quad, rd);
                if (rd.count < 4) rd.refill();
                uint64_t c = rd.cache;
                int used = 0;
                for (int k = 0; k < 4; k++) {
                    // Bit 3 belongs to the first of the four values, and the sign bits follow in
                    // the same order.
                    int q = (int)((v >> (3 - k)) & 1);
                    int neg = (int)(c >> 63) & q;
                    c <<= q;
                    used += q;
                    is[i + k] = neg ? -q : q;
                }
                rd.cache = c;
                rd.count -= used;
                i += 4;
                quads = true;
            }
            if (rd.pos() > endbit) {
                if (quads) i -= 4; // the quadruple that ran past the end
                // Whatever was consumed, the next channel starts exactly where the length field
                // says, so a damaged granule does not shift the following ones.
                rd.seek(endbit);
            } else if (rd.pos() < endbit) {
                rd.seek(endbit); // stuffing
            }
            // The last quadruple may have started at 574, leaving 578.
            if (i > 576) i = 576;
            codedcount_[ch] = (int16_t)i;

            // Requantisation.
            float* x = xr[ch];
            // 210 is unity and four steps double the amplitude: 214 gives 2.0.
            const double gain = std::pow(2.0, (g.global_gain - 210) / 4.0);
            const float fgain = (float)gain;
            const int sh = g.scalefac_scale;
            auto put = [&](int from, int to, float mul) {
                // Branch-free: zeros look up 0; magnitudes past the table clamp.
                for (int k = from; k < to; k++) {
                    int v = is[k];
                    int a = v < 0 ? -v : v;
                    a = a < 8206 ? a : 8206;
                    float m = T.pow43[a] * mul;
                    x[k] = v < 0 ? -m : m;
                }
            };
            int done = 0;
            if (!shortb || g.mixed_block) {
                int lastl = shortb ? mixedlong : 22;
                for (int sfb = 0; sfb < lastl && done < i; sfb++) {
                    // k counts half powers of two. Factor 3 in band 15 with preflag set and
                    // scalefac_scale 1 gives (3 + 2) << 1 = 10, an attenuation of 2^-5.
                    int k = (sl[sfb] + g.preflag * kPretab[sfb]) << sh;
                    // Cut at the coded end, so the uncoded rest is left to the zero fill below.
                    int to = sfbl[sfb + 1] < i ? sfbl[sfb + 1] : i;
                    put(done, to, fgain * T.pow2half[k < 64 ? k : 63]);
                    done = to;
                }
            }
            if (shortb) {
                for (int sfb = g.mixed_block ? 3 : 0; sfb < 13 && done < i; sfb++) {
                    int w = sfbs[sfb + 1] - sfbs[sfb];
                    for (int win = 0; win < 3 && done < i; win++) {
                        // Each step of subblock_gain is worth four half powers, a factor of 1/4
                        // for the whole window. The values still lie band by band, window after
                        // window.
                        int k = 4 * g.subblock_gain[win] + (ss[sfb][win] << sh);
                        int to = done + w < i ? done + w : i;
                        put(done, to, fgain * T.pow2half[k < 64 ? k : 63]);
                        done = to;
                    }
                }
            }
            for (int k = done; k < 576; k++) x[k] = 0;
            (void)intensityright;
        }

        // Stereo processing.
        if (nch == 2 && mode_ == 1 && modeext_) {
            const bool ms = modeext_ & 2, ist = modeext_ & 1;
            const SMpegGranuleInfo& gR = gi_[gr][1];
            float* L = xr[0];
            float* R = xr[1];
            auto midside = [&](int from, int to) {
                if (!ms) return;
                for (int k = from; k < to; k++) {
                    float m = L[k], s = R[k];
                    // The factor is 1/sqrt(2). With equal inputs m the left becomes 1.414 m and
                    // the right 0.
                    L[k] = (m + s) * 0.70710677f;
                    R[k] = (m - s) * 0.70710677f;
                }
            };
            // The left spectrum carries the one transmitted signal; the right is overwritten with
            // a scaled copy of it, so the right must have been inspected for its last nonzero
            // value before this runs.
            auto intensity = [&](int from, int to, int pos) {
                float kl, kr;
                if (!lsf_) {
                    kl = T.isratio[pos & 15][0];
                    kr = T.isratio[pos & 15][1];
                } else {
                    int base = gR.scalefac_compress & 1;
                    // Odd positions attenuate the left channel and even ones the right. Position 3
                    // with base 0 scales the left by 2^-0.5; position 4 does the same to the
                    // right.
                    if (pos == 0) {
                        kl = kr = 1;
                    } else if (pos & 1) {
                        kl = T.lsfis[base][((pos + 1) >> 1) & 31];
                        kr = 1;
                    } else {
                        kl = 1;
                        kr = T.lsfis[base][(pos >> 1) & 31];
                    }
                }
                for (int k = from; k < to; k++) {
                    float v = L[k];
                    L[k] = v * kl;
                    R[k] = v * kr;
                }
            };
            const bool shortR = gR.window_switching && gR.block_type == 2;
            if (!ist) {
                int n = codedcount_[0] > codedcount_[1] ? codedcount_[0] : codedcount_[1];
                midside(0, n);
            } else if (!shortR) {
                int last = -1;
                // Intensity coding begins in the band after the right channel's last nonzero
                // value. A silent right channel leaves last at -1 and puts every band under it.
                for (int k = codedcount_[1] - 1; k >= 0; k--)
                    if (R[k] != 0) {
                        last = k;
                        break;
                    }
                int sfb = 0;
                while (sfb < 22 && sfbl[sfb + 1] <= last) sfb++;
                int isstart = last < 0 ? 0 : sfb + 1;
                midside(0, sfbl[isstart]);
                for (int b = isstart; b < 22; b++) {
                    // Band 21 has no transmitted position and borrows that of band 20.
                    int pos = scalefac_l_[1][b < 21 ? b : 20];
                    // Position 7 marks a band as not intensity-coded, so it gets mid-side when
                    // that is on and stays unchanged otherwise.
                    if (pos == 7)
                        midside(sfbl[b], sfbl[b + 1]);
                    else
                        intensity(sfbl[b], sfbl[b + 1], pos);
                }
            } else {
                // Short blocks: the bound per window; in a mixed block the long
                // part is intensity-coded only when the right channel is silent
                // from there on.
                int firstshort = gR.mixed_block ? 3 : 0;
                if (gR.mixed_block) {
                    int last = -1;
                    for (int k = 0; k < 36; k++)
                        if (R[k] != 0) last = k;
                    bool upper = false;
                    for (int k = 36; k < 576 && !upper; k++) upper = R[k] != 0;
                    int sfb = 0;
                    while (sfbl[sfb + 1] <= last) sfb++;
                    // 99 is above any band number, so a nonzero right value from 36 up keeps the
                    // whole long part out of intensity coding.
                    int isstart = upper ? 99 : (last < 0 ? 0 : sfb + 1);
                    for (int b = 0; sfbl[b] < 36; b++) {
                        if (b < isstart || scalefac_l_[1][b] == 7)
                            midside(sfbl[b], sfbl[b + 1]);
                        else
                            intensity(sfbl[b], sfbl[b + 1], scalefac_l_[1][b]);
                    }
                }
                for (int win = 0; win < 3; win++) {
                    int last = -1;
                    for (int b = firstshort; b < 13; b++) {
                        // The start is that of the order before reordering. Each window finds its
                        // own last nonzero band, so the three may switch to intensity at different
                        // bands.
                        int w = sfbs[b + 1] - sfbs[b], s = 3 * sfbs[b] + win * w;
                        for (int k = 0; k < w; k++)
                            if (R[s + k] != 0) last = b;
                    }
                    for (int b = firstshort; b < 13; b++) {
                        int w = sfbs[b + 1] - sfbs[b], s = 3 * sfbs[b] + win * w;
                        // The top short band takes the position of band 11, for want of one of its
                        // own.
                        int pos = scalefac_s_[1][b < 12 ? b : 11][win];
                        if (b <= last || pos == 7)
                            midside(s, s + w);
                        else
                            intensity(s, s + w, pos);
                    }
                }
            }
            int n = codedcount_[0] > codedcount_[1] ? codedcount_[0] : codedcount_[1];
            // Intensity bands can extend to the top of the spectrum in both channels, so the coded
            // counts can no longer limit the work.
            if (ist) n = 576;
            codedcount_[0] = codedcount_[1] = (int16_t)n;
        }

        // Reorder, alias reduction, the hybrid filter bank; the results go
        // straight into the synthesis rows (slot t, column 32 ch + sub-band),
        // with every odd slot of every odd sub-band negated.
        alignas(16) float rows[18][64];
        for (int ch = 0; ch < nch; ch++) {
            const SMpegGranuleInfo& g = gi_[gr][ch];
            const bool shortb = g.window_switching && g.block_type == 2;
            float* x = xr[ch];
            int count = codedcount_[ch];
            if (shortb) {
                // The reordering cannot be done in place, because targets overlap values not yet
                // read.
                float tmp[576];
                int first = g.mixed_block ? 3 : 0;
                int from = 3 * sfbs[first];
                std::memcpy(tmp + from, x + from, sizeof(float) * (576 - from));
                for (int b = first; b < 13; b++) {
                    int w = sfbs[b + 1] - sfbs[b], s = 3 * sfbs[b];
                    // Puts the three windows' values for one frequency side by side, as the short
                    // transform reads them. In the first band with width 4, value 2 of window 1
                    // moves from 6 to 7.
                    for (int win = 0; win < 3; win++)
                        for (int k = 0; k < w; k++) x[s + 3 * k + win] = tmp[s + win * w + k];
                }
                // Interleaving spreads values beyond the old end, so everything up to the top
                // counts as coded.
                if (count > from) count = 576;
            }
            // The number of sub-band boundaries to smooth: 31 in a long block, just the one
            // between the two long sub-bands of a mixed block, and none in a pure short block.
            int bounds = shortb ? (g.mixed_block ? 1 : 0) : 31;
            int nsb = (count + 17) / 18;
            if (bounds > nsb) bounds = nsb;
            for (int sb = 0; sb < bounds; sb++) {
                // a walks down from the top of one sub-band while b walks up from the bottom of
                // the next, pairing values mirrored about the boundary.
                float* a = x + 18 * sb + 17;
                float* b = x + 18 * (sb + 1);
                for (int k = 0; k < 8; k++) {
                    float u = a[-k], d = b[k];
                    a[-k] = u * T.cs[k] - d * T.ca[k];
                    b[k] = d * T.cs[k] + u * T.ca[k];
                }
            }
            // The last butterfly of a long block writes into the sub-band above the coded ones, so
            // that one must be transformed too. With count 100 there are 6 coded sub-bands and 7
            // are processed.
            if (nsb < 32 && bounds == nsb && !shortb) nsb++;
            if (nsb > 32) nsb = 32;
            float* ov = overlap_[ch];
            // Four sub-bands at a time: their IMDCT outputs, then the
            // overlap-add turned round four slots at a time so that each
            // slot's four values go to the row together.
            const __m128 flipodd = _mm_setr_ps(1.0f, -1.0f, 1.0f, -1.0f);
            for (int sb0 = 0; sb0 < 32; sb0 += 4) {
                alignas(16) float zz[4][36];
                for (int i = 0; i < 4; i++) {
                    const int sb = sb0 + i;
                    float* z = zz[i];
                    // A silent sub-band skips the transform but not the overlap-add: the previous
                    // granule's tail still has to sound, and a zero tail replaces it.
                    if (sb >= nsb) {
                        for (int k = 0; k < 36; k += 4) _mm_store_ps(z + k, _mm_setzero_ps());
                        continue;
                    }
                    const float* in = x + 18 * sb;
                    // The lowest two sub-bands of a mixed block use the normal long window
                    // whatever block_type says.
                    int bt = (g.window_switching && g.mixed_block && sb < 2) ? 0 : g.block_type;
                    if (bt == 2) {
                        for (int k = 0; k < 36; k++) z[k] = 0;
                        // Each window's 12 outputs, four a register.
                        for (int win = 0; win < 3; win++) {
                            __m128 acc[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
                            for (int k = 0; k < 6; k++) {
                                __m128 v = _mm_set1_ps(in[3 * k + win]);
                                for (int q = 0; q < 3; q++)
                                    acc[q] = _mm_add_ps(acc[q], _mm_mul_ps(v, _mm_load_ps(T.imdct12[k] + 4 * q)));
                            }
                            // The windows start at 6, 12 and 18 and overlap by six, so they are
                            // accumulated; outputs 0 to 5 and 30 to 35 stay 0. Offset 6 is not a
                            // multiple of four, hence the unaligned access.
                            float* zw = z + 6 + 6 * win;
                            for (int q = 0; q < 3; q++)
                                _mm_storeu_ps(zw + 4 * q, _mm_add_ps(_mm_loadu_ps(zw + 4 * q),
                                                                     _mm_mul_ps(acc[q], _mm_load_ps(T.shortwin + 4 * q))));
                        }
                    } else {
                        if (wide)
                            imdct36wide(in, T.imdct36, T.window[bt], z);
                        else
                            imdct36narrow(in, T.imdct36, T.window[bt], z);
                    }
                }
                float* o = ov + 18 * sb0;
                float* row = &rows[0][32 * ch + sb0];
                // Four slots per turn cover 16 of the 18; the last two are done singly below.
                for (int t = 0; t < 16; t += 4) {
                    __m128 r0 = _mm_add_ps(_mm_load_ps(zz[0] + t), _mm_loadu_ps(o + t));
                    __m128 r1 = _mm_add_ps(_mm_load_ps(zz[1] + t), _mm_loadu_ps(o + 18 + t));
                    __m128 r2 = _mm_add_ps(_mm_load_ps(zz[2] + t), _mm_loadu_ps(o + 36 + t));
                    __m128 r3 = _mm_add_ps(_mm_load_ps(zz[3] + t), _mm_loadu_ps(o + 54 + t));
                    // Turns four sub-bands by four slots into four slots by four sub-bands, the
                    // layout of a row.
                    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                    _mm_store_ps(row + 64 * t, r0);
                    // sb0 is a multiple of four, so the odd lanes are the odd sub-bands.
                    _mm_store_ps(row + 64 * (t + 1), _mm_mul_ps(r1, flipodd));
                    _mm_store_ps(row + 64 * (t + 2), r2);
                    _mm_store_ps(row + 64 * (t + 3), _mm_mul_ps(r3, flipodd));
                }
                for (int i = 0; i < 4; i++) {
                    const float flip = (i & 1) ? -1.0f : 1.0f;
                    row[64 * 16 + i] = zz[i][16] + o[18 * i + 16];
                    row[64 * 17 + i] = (zz[i][17] + o[18 * i + 17]) * flip;
                    // The second half of the output becomes the next granule's overlap. It may
                    // replace the old one just after all 18 slots have added it.
                    std::memcpy(o + 18 * i, zz[i] + 18, 18 * sizeof(float));
                }
            }
        }
        if (fix) {
            // The 16-bit hand-over: 14 fraction bits, rounded to nearest,
            // saturated instead of wrapped.
            alignas(16) int16_t rowsi[18][64];
            const __m128 scale = _mm_set1_ps(16384.0f), hi = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32768.0f);
            const int n = 32 * nch;
            for (int t = 0; t < 18; t++)
                for (int k = 0; k < n; k += 8) {
                    // Limited while still float, because the conversion turns values beyond 32
                    // bits into the most negative integer whatever their sign. 2.5 scales to 40960
                    // and is held at 32767.
                    __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_load_ps(&rows[t][k]), scale), lo), hi);
                    __m128 b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_load_ps(&rows[t][k + 4]), scale), lo), hi);
                    _mm_store_si128((__m128i*)&rowsi[t][k], _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
                }
            // The synthesis is fed slot by slot in time order, after the rows of both channels are
            // complete.
            for (int t = 0; t < 18; t++) {
                SynthesiseFixed(out, rowsi[t]);
                if (out) out += stepvalues_;
            }
        } else {
            for (int t = 0; t < 18; t++) {
                Synthesise(out, rows[t]);
                if (out) out += stepvalues_;
            }
        }
    }
    // Saved as an absolute bit count, from which the next frame works out how much of the
    // reservoir is already used.
    res.bitpos = rd.pos();
    return 0;
}
