// Lossy DCT image codec.
#include "imagelib/dct/dct.h"

#include "sys/movie/madcodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>
#include <vector>

namespace {

// ---- Code tables ------------------------------------------------------------

struct Code {
    uint16_t bits;
    uint8_t len;
};

// dct_dc_size_luminance and dct_dc_size_chrominance of MPEG-1, sizes 0-8.
constexpr Code DC_LUMA[9] = {{0x4, 3}, {0x0, 2}, {0x1, 2}, {0x5, 3}, {0x6, 3},
                             {0xE, 4}, {0x1E, 5}, {0x3E, 6}, {0x7E, 7}};
constexpr Code DC_CHROMA[9] = {{0x0, 2}, {0x1, 2}, {0x2, 2}, {0x6, 3}, {0xE, 4},
                               {0x1E, 5}, {0x3E, 6}, {0x7E, 7}, {0xFE, 8}};

// Macroblock address increments 1-33 of MPEG-1 (only their lengths matter
// to the decoder, which takes macroblocks one after another).
constexpr Code MBA[33] = {
    {0x1, 1},  {0x3, 3},  {0x2, 3},  {0x3, 4},  {0x2, 4},  {0x3, 5},  {0x2, 5},  {0x7, 7},  {0x6, 7},
    {0xB, 8},  {0xA, 8},  {0x9, 8},  {0x8, 8},  {0x7, 8},  {0x6, 8},  {0x17, 10}, {0x16, 10}, {0x15, 10},
    {0x14, 10}, {0x13, 10}, {0x12, 10}, {0x23, 11}, {0x22, 11}, {0x21, 11}, {0x20, 11}, {0x1F, 11}, {0x1E, 11},
    {0x1D, 11}, {0x1C, 11}, {0x1B, 11}, {0x1A, 11}, {0x19, 11}, {0x18, 11}};
constexpr int MBA_STUFFING = 15, MBA_ESCAPE = 8; // 11-bit codes

uint16_t parse(const char* s, uint8_t* len) {
    uint16_t v = 0;
    uint8_t n = 0;
    for (; *s; ++s, ++n) v = uint16_t((v << 1) | (*s == '1'));
    *len = n;
    return v;
}

// Encoder: the whole code of every run and signed level from -127 to 126:
// the variable-length code and its sign bit, else the escape, the run and
// the level's byte. Indexed by the level's byte (two's complement) and the
// run; the code in the top 26 bits, its length in the low 6. 0 for level 0
// and for bytes 0x7F and 0x80, which stand for the levels a byte saturates
// at (127 and up, -128 and down: coded apart).
struct AcEncoder {
    uint32_t code[256][64];
    AcEncoder() {
        uint32_t vlc[64][41] = {}; // the code with a zero sign bit after it, and its length
        for (const MADCODE& c : MAD_codes) {
            uint8_t len;
            uint16_t v = parse(c.bits, &len);
            if (c.run < 64 && c.level <= 40) vlc[c.run][c.level] = (uint32_t(v) << 1) << 8 | uint32_t(len + 1);
        }
        std::memset(code, 0, sizeof code);
        for (int b = 1; b < 256; ++b) {
            if (b == 0x7F || b == 0x80) continue;
            const int level = b < 128 ? b : 256 - b;
            const uint32_t neg = b > 128;
            for (uint32_t run = 0; run < 64; ++run) {
                const uint32_t c = level <= 40 ? vlc[run][level] : 0;
                const uint32_t bits = c ? (c >> 8) | neg : (MAD_ESCCODE << 6 | run) << 8 | uint32_t(b);
                code[b][run] = bits << 6 | (c ? c & 0xFF : MAD_ESCLEN + 6 + 8);
            }
        }
    }
};

const AcEncoder& acencoder() {
    static const AcEncoder t;
    return t;
}

enum : uint8_t { AC_CODE = 0, AC_EOB = 1, AC_ESC = 2, AC_BAD = 3 };

struct AcEntry {
    uint8_t kind;
    uint8_t len;
    uint8_t run;
    uint8_t level;
};

// Decoder one: every 16-bit prefix to its code.
struct AcTable {
    std::vector<AcEntry> t;
    AcTable() : t(65536, AcEntry{AC_BAD, 0, 0, 0}) {
        auto fill = [&](uint16_t bits, uint8_t len, AcEntry e) {
            e.len = len;
            uint32_t first = uint32_t(bits) << (16 - len), n = 1u << (16 - len);
            for (uint32_t i = 0; i < n; ++i) t[first + i] = e;
        };
        for (const MADCODE& c : MAD_codes) {
            uint8_t len;
            uint16_t v = parse(c.bits, &len);
            fill(v, len, AcEntry{AC_CODE, 0, c.run, c.level});
        }
        fill(0x2, 2, AcEntry{AC_EOB, 0, 0, 0});
        fill(0x1, 6, AcEntry{AC_ESC, 0, 0, 0});
    }
};

const AcTable& actable() {
    static const AcTable t;
    return t;
}

// Decoder two: a binary tree walked bit by bit. Leaves hold the entry.
struct AcTree {
    struct Node {
        int16_t child[2];
        AcEntry leaf;
    };
    std::vector<Node> nodes;
    AcTree() {
        nodes.push_back(Node{{-1, -1}, AcEntry{AC_BAD, 0, 0, 0}});
        for (const MADCODE& c : MAD_codes) {
            uint8_t len;
            uint16_t v = parse(c.bits, &len);
            add(v, len, AcEntry{AC_CODE, len, c.run, c.level});
        }
        add(0x2, 2, AcEntry{AC_EOB, 2, 0, 0});
        add(0x1, 6, AcEntry{AC_ESC, 6, 0, 0});
    }
    void add(uint16_t bits, uint8_t len, AcEntry e) {
        int n = 0;
        for (int i = len - 1; i >= 0; --i) {
            int b = (bits >> i) & 1;
            if (nodes[size_t(n)].child[b] < 0) {
                nodes[size_t(n)].child[b] = int16_t(nodes.size());
                nodes.push_back(Node{{-1, -1}, AcEntry{AC_BAD, 0, 0, 0}});
            }
            n = nodes[size_t(n)].child[b];
        }
        nodes[size_t(n)].leaf = e;
    }
};

// The second decoder's two table sets: nothing writes data for the second
// set, so it holds the same codes.
const AcTree& actree(int set) {
    static const AcTree a, b;
    return set ? b : a;
}

// Clamp tables: -384..638 to 0..255 for the colour output, -512..511 to
// -256..255 for the inverse transform's columns.
struct Clamps {
    uint8_t pixel[1023];
    short idct[1024];
    Clamps() {
        for (int i = -384; i <= 638; ++i) pixel[i + 384] = uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
        for (int i = -512; i <= 511; ++i) idct[i + 512] = short(i < -256 ? -256 : i > 255 ? 255 : i);
    }
};

const Clamps& clamps() {
    static const Clamps c;
    return c;
}

// Extreme coefficients can reach past the table's range: held to its ends.
uint8_t pixel(const Clamps& c, int v) {
    return c.pixel[(v < -384 ? -384 : v > 638 ? 638 : v) + 384];
}

// ---- Bits -------------------------------------------------------------------

// Bits, most significant first, gathered in a 64-bit word and stored eight
// bytes at a time once it is full. Nothing is written past room bytes: data
// that would not fit marks the writer full.
struct Writer {
    uint8_t* out;
    size_t room;
    size_t pos = 0;   // bytes stored
    uint64_t acc = 0; // its low 64 - `free` bits are not stored yet
    int free = 64;
    bool full = false;

    // n of 0 to 32 bits, v below 2^n.
    void put(uint32_t v, int n) {
        if (n < free) {
            acc = acc << n | v;
            free -= n;
            return;
        }
        // The word's last free bits are v's first; the rest start the next.
        const int rest = n - free;
        store(acc << free | uint64_t(v) >> rest);
        acc = uint64_t(v) & ((uint64_t(1) << rest) - 1);
        free = 64 - rest;
    }
    void store(uint64_t word) {
        if (room - pos < 8) {
            full = true;
            return;
        }
        word = __builtin_bswap64(word);
        std::memcpy(out + pos, &word, 8);
        pos += 8;
    }
    // n of 0 to 56 bits, v below 2^n.
    void put2(uint64_t v, int n) {
        if (n > 32) put(uint32_t(v >> 32), n - 32), n = 32;
        put(uint32_t(v), n);
    }
    int pending() const { return 64 - free; }
    void align() { put(0, (8 - (pending() & 7)) & 7); }
    // Stores the bits still pending, zeros after them to the byte's end.
    void finish() {
        size_t k = size_t(pending() + 7) / 8;
        if (room - pos < k) {
            full = true;
            return;
        }
        uint64_t word = free < 64 ? acc << free : 0;
        for (size_t i = 0; i < k; ++i) out[pos + i] = uint8_t(word >> (56 - 8 * i));
        pos += k;
        acc = 0, free = 64;
    }
    size_t bytes() const { return pos + size_t(pending() + 7) / 8; }
};

// A writer for a stretch of data that is known to fit with eight bytes to
// spare: after each put, the whole bytes gathered are stored at once (with
// whatever follows them in the word, overwritten later) and fewer than
// eight bits stay pending, so a put of up to 56 bits needs no test.
struct NearWriter {
    uint8_t* out;
    size_t pos;
    uint64_t acc; // its low `pending` bits are not stored yet
    size_t pending;

    // Takes over from w, which must have room for all that will be put and
    // eight bytes beyond it.
    static NearWriter from(const Writer& w) {
        const int p = w.pending();
        const uint64_t word = __builtin_bswap64(p ? w.acc << w.free : 0);
        std::memcpy(w.out + w.pos, &word, 8);
        return NearWriter{w.out, w.pos + size_t(p >> 3), w.acc, size_t(p & 7)};
    }
    void to(Writer& w) const { w.pos = pos, w.acc = acc, w.free = 64 - int(pending); }
    void put2(uint64_t v, int n) { put(v, n); }
    // n of 1 to 56 bits, v below 2^n.
    void put(uint64_t v, int n) {
        acc = acc << n | v;
        pending += size_t(n);
        const uint64_t word = __builtin_bswap64(acc << (64 - pending));
        std::memcpy(out + pos, &word, 8);
        pos += pending >> 3;
        pending &= 7;
    }
};

struct Reader {
    const uint8_t* p;
    size_t bits; // bits available
    size_t pos = 0;
    bool bad = false;

    uint32_t peek(int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            size_t b = pos + size_t(i);
            int bit = b < bits ? (p[b >> 3] >> (7 - (b & 7))) & 1 : 0;
            v = (v << 1) | uint32_t(bit);
        }
        return v;
    }
    void skip(int n) {
        if (size_t(n) > bits - pos) {
            bad = true;
            pos = bits;
        } else {
            pos += size_t(n);
        }
    }
    uint32_t get(int n) {
        uint32_t v = peek(n);
        skip(n);
        return v;
    }
};

// ---- Transforms ---------------------------------------------------------------

const float C4 = float(std::cos(M_PI / 4));
const float C2M6 = float(std::cos(M_PI / 8) - std::cos(3 * M_PI / 8));
const float C2P6 = float(std::cos(M_PI / 8) + std::cos(3 * M_PI / 8));
const float C6 = float(std::cos(3 * M_PI / 8));

// One 8-point pass of the fast DCT down four columns side by side: p[k]
// holds row k of them.
inline __attribute__((always_inline)) void aan_columns(__m128 p[8]) {
    const __m128 c4 = _mm_set1_ps(C4), c6 = _mm_set1_ps(C6), c2m6 = _mm_set1_ps(C2M6), c2p6 = _mm_set1_ps(C2P6);
    __m128 t0 = _mm_add_ps(p[0], p[7]), t7 = _mm_sub_ps(p[0], p[7]);
    __m128 t1 = _mm_add_ps(p[1], p[6]), t6 = _mm_sub_ps(p[1], p[6]);
    __m128 t2 = _mm_add_ps(p[2], p[5]), t5 = _mm_sub_ps(p[2], p[5]);
    __m128 t3 = _mm_add_ps(p[3], p[4]), t4 = _mm_sub_ps(p[3], p[4]);
    __m128 t10 = _mm_add_ps(t0, t3), t13 = _mm_sub_ps(t0, t3), t11 = _mm_add_ps(t1, t2), t12 = _mm_sub_ps(t1, t2);
    p[0] = _mm_add_ps(t10, t11);
    p[4] = _mm_sub_ps(t10, t11);
    const __m128 z1 = _mm_mul_ps(_mm_add_ps(t12, t13), c4);
    p[2] = _mm_add_ps(t13, z1);
    p[6] = _mm_sub_ps(t13, z1);
    t10 = _mm_add_ps(t4, t5);
    t11 = _mm_add_ps(t5, t6);
    t12 = _mm_add_ps(t6, t7);
    const __m128 z5 = _mm_mul_ps(_mm_sub_ps(t10, t12), c6);
    const __m128 z2 = _mm_add_ps(_mm_mul_ps(c2m6, t10), z5);
    const __m128 z4 = _mm_add_ps(_mm_mul_ps(c2p6, t12), z5);
    const __m128 z3 = _mm_mul_ps(t11, c4);
    const __m128 z11 = _mm_add_ps(t7, z3), z13 = _mm_sub_ps(t7, z3);
    p[5] = _mm_add_ps(z13, z2);
    p[3] = _mm_sub_ps(z13, z2);
    p[1] = _mm_add_ps(z11, z4);
    p[7] = _mm_sub_ps(z11, z4);
}

struct Scales {
    float s[64]; // symmetric, so transposed blocks use it as it is
    Scales() {
        double f[8];
        f[0] = 1.0 / (2.0 * std::sqrt(2.0));
        for (int k = 1; k < 8; ++k) f[k] = 1.0 / (4.0 * std::cos(k * M_PI / 16));
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) s[v * 8 + u] = float(f[u] * f[v]);
    }
};

const Scales& scales() {
    static const Scales s;
    return s;
}

// The forward DCT of d (8 x 8 samples), columns first, into coefficients
// at the standard scale, transposed: out[u * 8 + v] holds vertical frequency
// v, horizontal u. The block stays in registers: its left and right halves,
// a row a vector.
void forward(const float d[64], int out[64]) {
    __m128 l[8], r[8];
    for (int k = 0; k < 8; ++k) l[k] = _mm_loadu_ps(d + 8 * k), r[k] = _mm_loadu_ps(d + 8 * k + 4);
    aan_columns(l);
    aan_columns(r);
    // Transposed: the top right quarter swaps with the bottom left.
    _MM_TRANSPOSE4_PS(l[0], l[1], l[2], l[3]);
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    _MM_TRANSPOSE4_PS(l[4], l[5], l[6], l[7]);
    _MM_TRANSPOSE4_PS(r[4], r[5], r[6], r[7]);
    for (int k = 0; k < 4; ++k) std::swap(r[k], l[k + 4]);
    aan_columns(l);
    aan_columns(r);
    const float* s = scales().s;
    const __m128 half = _mm_set1_ps(0.5f);
    for (int k = 0; k < 8; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k),
                         _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(l[k], _mm_loadu_ps(s + 8 * k)), half)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k + 4),
                         _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(r[k], _mm_loadu_ps(s + 8 * k + 4)), half)));
    }
}

constexpr int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// 64-bit sums: coefficients of corrupt data, each within range, can still
// add up past 32 bits; valid data gives the same results either way.
void idctrow(short* b) {
    int64_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
    if (!((x1 = int64_t(b[4]) * 2048) | (x2 = b[6]) | (x3 = b[2]) | (x4 = b[1]) | (x5 = b[7]) | (x6 = b[5]) | (x7 = b[3]))) {
        short dc = short(std::clamp(b[0] * 8, -32768, 32767));
        for (int i = 0; i < 8; ++i) b[i] = dc;
        return;
    }
    x0 = (b[0] * 2048) + 128;
    x8 = W7 * (x4 + x5);
    x4 = x8 + (W1 - W7) * x4;
    x5 = x8 - (W1 + W7) * x5;
    x8 = W3 * (x6 + x7);
    x6 = x8 - (W3 - W5) * x6;
    x7 = x8 - (W3 + W5) * x7;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    // Rows of valid data stay well inside 16 bits; corrupt ones are held there.
    auto put = [](int64_t v) { return short(std::clamp<int64_t>(v >> 8, -32768, 32767)); };
    b[0] = put(x7 + x1);
    b[1] = put(x3 + x2);
    b[2] = put(x0 + x4);
    b[3] = put(x8 + x6);
    b[4] = put(x8 - x6);
    b[5] = put(x0 - x4);
    b[6] = put(x3 - x2);
    b[7] = put(x7 - x1);
}

short clip(int64_t v) {
    if (v < -512) v = -512;
    if (v > 511) v = 511;
    return clamps().idct[v + 512];
}

void idctcol(short* b) {
    int64_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
    if (!((x1 = (b[8 * 4] * 256)) | (x2 = b[8 * 6]) | (x3 = b[8 * 2]) | (x4 = b[8 * 1]) | (x5 = b[8 * 7]) |
          (x6 = b[8 * 5]) | (x7 = b[8 * 3]))) {
        short v = clip((b[0] + 32) >> 6);
        for (int i = 0; i < 8; ++i) b[8 * i] = v;
        return;
    }
    x0 = (b[0] * 256) + 8192;
    x8 = W7 * (x4 + x5) + 4;
    x4 = (x8 + (W1 - W7) * x4) >> 3;
    x5 = (x8 - (W1 + W7) * x5) >> 3;
    x8 = W3 * (x6 + x7) + 4;
    x6 = (x8 - (W3 - W5) * x6) >> 3;
    x7 = (x8 - (W3 + W5) * x7) >> 3;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = (x1 - (W2 + W6) * x2) >> 3;
    x3 = (x1 + (W2 - W6) * x3) >> 3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    b[8 * 0] = clip((x7 + x1) >> 14);
    b[8 * 1] = clip((x3 + x2) >> 14);
    b[8 * 2] = clip((x0 + x4) >> 14);
    b[8 * 3] = clip((x8 + x6) >> 14);
    b[8 * 4] = clip((x8 - x6) >> 14);
    b[8 * 5] = clip((x0 - x4) >> 14);
    b[8 * 6] = clip((x3 - x2) >> 14);
    b[8 * 7] = clip((x7 - x1) >> 14);
}

// ---- Encoder --------------------------------------------------------------------

// Where the encoder reads the coefficient of each zigzag position in its
// transposed blocks.
struct TransposedZigzag {
    uint8_t at[64];
    uint8_t of[64]; // the zigzag position of each coefficient
    TransposedZigzag() {
        for (int i = 0; i < 64; ++i) at[i] = uint8_t((MAD_zigzag[i] & 7) * 8 + (MAD_zigzag[i] >> 3));
        for (int i = 0; i < 64; ++i) of[at[i]] = uint8_t(i);
    }
};

const TransposedZigzag& tzigzag() {
    static const TransposedZigzag t;
    return t;
}

// The quantiser by coefficient in the encoder's transposed order. The level
// of magnitude a at a position whose matrix entry is m is
//   ((32a + m / 2) / m + round) / 4q   (whole-number divisions)
// which is one division, (32a + m / 2 + round m) / 4qm. Numerators stay
// below 2^21 (magnitudes are held to 16 bits), so a single-precision product
// with the reciprocal, biased by a half, lands inside the right whole
// number: its error is far below the half a step the bias leaves on each
// side, and truncation then gives the quotient exactly.
struct Quantiser {
    alignas(32) float add[64]; // m / 2 + round m + 1/2
    alignas(32) float mul[64]; // 1 / 4qm
    // Magnitudes up to this give level 0 (most of them).
    alignas(16) int16_t below[64];
    explicit Quantiser(int q) {
        const uint32_t round = uint32_t((6 * q + 2) / 4);
        for (int i = 0; i < 64; ++i) {
            const uint32_t m = uint32_t(MAD_intramatrix[MAD_zigzag[i]]);
            const int at = tzigzag().at[i];
            add[at] = float(m / 2 + round * m) + 0.5f;
            mul[at] = 1.0f / float(uint32_t(4 * q) * m);
            int zero = 0;
            while (zero < 0x7FFF && level(at, zero) == 0) ++zero;
            below[at] = int16_t(zero - 1);
        }
    }
    // The level of magnitude a (0 to 0x7FFF) of the coefficient at, at most 255.
    int level(int at, int a) const {
        const int l = int((float(a) * 32.0f + add[at]) * mul[at]);
        return l > 255 ? 255 : l;
    }
};

// One block's levels by the narrow path: magnitudes found a vector at a time,
// and the levels of the few past the zero threshold then worked out one by
// one and put in zigzag order. Fills and returns what levels_wide_in() does,
// though only where the level is not zero.
inline uint64_t levels(const int coef[64], const Quantiser& quant, const TransposedZigzag& zig, int16_t lev[64],
                       int8_t zz[64]) {
    // Magnitudes in the block's own order (those of samples of 8 bits stay
    // well inside 16 bits), and the coefficients past their position's
    // threshold as bits of a word.
    alignas(16) int16_t mag[64];
    uint64_t found = 0, nonzero = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 16) {
        __m128i v[2];
        for (int h = 0; h < 2; ++h) {
            const auto* src = reinterpret_cast<const __m128i*>(coef + k + 8 * h);
            __m128i x = _mm_packs_epi32(_mm_loadu_si128(src), _mm_loadu_si128(src + 1));
            x = _mm_max_epi16(x, _mm_subs_epi16(zero, x));
            _mm_store_si128(reinterpret_cast<__m128i*>(mag + k + 8 * h), x);
            v[h] = _mm_cmpgt_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(quant.below + k + 8 * h)));
        }
        found |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(v[0], v[1])))) << k;
    }
    found &= ~uint64_t(1); // the DC coefficient, coded apart
    while (found) {
        const int at = __builtin_ctzll(found);
        found &= found - 1;
        const int level = quant.level(at, mag[at]);
        if (!level) continue;
        const int s = coef[at] < 0 ? -level : level, i = zig.of[at];
        lev[at] = int16_t(s);
        zz[i] = int8_t(s < -128 ? -128 : s > 127 ? 127 : s);
        nonzero |= uint64_t(1) << i;
    }
    return nonzero;
}

struct Encoder {
    Writer w;
    int q;
    Quantiser quant{q};
    int pred[3] = {0, 0, 0};
    // The tables, looked up once rather than for every block.
    const TransposedZigzag& zig = tzigzag();
    const AcEncoder& t = acencoder();

    // The DC coefficient of a block of transposed coefficients, as a
    // difference from the last of its kind: 0 luminance, 1 Cb, 2 Cr.
    template <typename W> inline __attribute__((always_inline)) void dc(W& w, int coef0, int kind) {
        int dc = coef0 >= 0 ? (coef0 + 4) / 8 : -((-coef0 + 4) / 8);
        int diff = dc - pred[kind];
        pred[kind] = dc;
        uint32_t dmag = uint32_t(diff < 0 ? -diff : diff);
        int size = dmag ? 32 - __builtin_clz(dmag) : 0;
        if (size > 8) {
            std::fprintf(stderr, "warning:: DC value out of range (%d)\n", diff);
            size = 8;
        }
        const Code& c = kind == 0 ? DC_LUMA[size] : DC_CHROMA[size];
        uint32_t extra = uint32_t(diff < 0 ? (1 << size) + diff - 1 : diff) & ((1u << size) - 1);
        w.put(uint32_t(c.bits) << size | extra, c.len + size);
    }

    // The AC levels of a block: those not zero (bits of nonzero, zigzag
    // positions 1 to 63) with the runs of zeros before them, then the end of
    // the block. zz holds them as bytes in zigzag order, lev exactly in the
    // block's own order.
    template <typename W>
    inline __attribute__((always_inline)) void ac(W& w, uint64_t nonzero, const int8_t zz[64], const int16_t lev[64]) {
        // Stores through the output could otherwise be taken to change the tables' places.
        const uint32_t(*const codes)[64] = t.code;
        const uint8_t* const at = zig.at;
        size_t last = 0;
        // The code of the next level not zero: its bits in `bits`, its length returned.
        auto next = [&](uint64_t& bits) {
            const size_t i = size_t(__builtin_ctzll(nonzero));
            nonzero &= nonzero - 1;
            const size_t run = i - last - 1;
            last = i;
            const uint32_t code = codes[uint8_t(zz[i])][run];
            bits = code >> 6;
            if (__builtin_expect(!code, 0)) {
                // Escape, run, then the level in 8 bits or in 16 (0 or 128, then its low byte).
                const int s = lev[at[i]], level = s < 0 ? -s : s;
                const uint32_t head = MAD_ESCCODE << 6 | uint32_t(run), low = uint32_t(s) & 0xFF;
                bits = level <= 127 ? head << 8 | low : head << 16 | (s < 0 ? 0x8000u | low : low);
                return level <= 127 ? 20 : 28;
            }
            return int(code & 63);
        };
        // Two codes at a time, the end of the block with the last.
        while (nonzero) {
            uint64_t a, b;
            const int n = next(a);
            if (!nonzero) {
                w.put2(a << MAD_EOBLEN | MAD_EOBCODE, n + int(MAD_EOBLEN));
                return;
            }
            const int m = next(b);
            w.put2(a << m | b, n + m);
        }
        w.put(MAD_EOBCODE, MAD_EOBLEN);
    }
};

// The most a macroblock's blocks can store (each a DC code of 16 bits at
// most, 63 escapes of 28 and the end), with the bytes pending before them
// and the eight a NearWriter stores past its place.
constexpr size_t MACROBLOCK_ROOM = 8 + 6 * size_t(16 + 63 * 28 + MAD_EOBLEN + 7) / 8 + 8;

// Samples of one macroblock, as whole numbers: four 8 x 8 luminance blocks
// and Cb, Cr. Four pixels a vector, two rows at a time; the chrominance of
// every 2 x 2 pixels is then summed: the two rows added, the even and the
// odd columns taken apart and added.
void getblocks(const uint8_t* mb, int pitch, float y[4][64], float cb[64], float cr[64]) {
    const __m128i low = _mm_set1_epi32(255), two = _mm_set1_epi32(2);
    const __m128 kg = _mm_set1_ps(0.587f), kr = _mm_set1_ps(0.299f), kb = _mm_set1_ps(0.114f);
    const __m128 ky = _mm_set1_ps(0.85546875f), y0 = _mm_set1_ps(16.5f), y1 = _mm_set1_ps(128.0f), half = _mm_set1_ps(0.5f);
    const __m128 ku = _mm_set1_ps(0.5643341f), kv = _mm_set1_ps(0.71326673f), kc = _mm_set1_ps(0.875f);
    for (int j = 0; j < 16; j += 2) {
        __m128i ub[2][4], vr[2][4];
        for (int r = 0; r < 2; ++r) {
            const uint8_t* row = mb + (j + r) * pitch;
            const int jj = j + r;
            for (int v = 0; v < 4; ++v) {
                const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * v));
                const __m128 B = _mm_cvtepi32_ps(_mm_and_si128(px, low));
                const __m128 G = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), low));
                const __m128 R = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), low));
                const __m128 Y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(kg, G), _mm_mul_ps(kr, R)), _mm_mul_ps(kb, B));
                const __m128 ys = _mm_add_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(Y, ky), y0), y1), half);
                _mm_store_ps(y[(jj >> 3) * 2 + (v >> 1)] + (jj & 7) * 8 + (v & 1) * 4, _mm_cvtepi32_ps(_mm_cvttps_epi32(ys)));
                ub[r][v] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(B, Y), ku), kc), half));
                vr[r][v] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(R, Y), kv), kc), half));
            }
        }
        auto quarter = [&](const __m128i (*c)[4], float* out) {
            for (int h = 0; h < 2; ++h) {
                const __m128 s0 = _mm_castsi128_ps(_mm_add_epi32(c[0][2 * h], c[1][2 * h]));
                const __m128 s1 = _mm_castsi128_ps(_mm_add_epi32(c[0][2 * h + 1], c[1][2 * h + 1]));
                const __m128i even = _mm_castps_si128(_mm_shuffle_ps(s0, s1, _MM_SHUFFLE(2, 0, 2, 0)));
                const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(s0, s1, _MM_SHUFFLE(3, 1, 3, 1)));
                const __m128i q = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(even, odd), two), 2);
                _mm_store_ps(out + (j / 2) * 8 + h * 4, _mm_cvtepi32_ps(q));
            }
        };
        quarter(ub, cb), quarter(vr, cr);
    }
}

// ---- The same, eight lanes wide -------------------------------------------------

// Chosen at run time where the processor has 256-bit integer vectors (and the
// shifts and bit counts that came with them). The same operations in the
// same order: the results are the same to the bit.
#define WIDE __attribute__((target("avx2,bmi,bmi2")))

WIDE inline __attribute__((always_inline)) void aan_wide(__m256 p[8]) {
    const __m256 c4 = _mm256_set1_ps(C4), c6 = _mm256_set1_ps(C6), c2m6 = _mm256_set1_ps(C2M6), c2p6 = _mm256_set1_ps(C2P6);
    __m256 t0 = _mm256_add_ps(p[0], p[7]), t7 = _mm256_sub_ps(p[0], p[7]);
    __m256 t1 = _mm256_add_ps(p[1], p[6]), t6 = _mm256_sub_ps(p[1], p[6]);
    __m256 t2 = _mm256_add_ps(p[2], p[5]), t5 = _mm256_sub_ps(p[2], p[5]);
    __m256 t3 = _mm256_add_ps(p[3], p[4]), t4 = _mm256_sub_ps(p[3], p[4]);
    __m256 t10 = _mm256_add_ps(t0, t3), t13 = _mm256_sub_ps(t0, t3), t11 = _mm256_add_ps(t1, t2), t12 = _mm256_sub_ps(t1, t2);
    p[0] = _mm256_add_ps(t10, t11);
    p[4] = _mm256_sub_ps(t10, t11);
    const __m256 z1 = _mm256_mul_ps(_mm256_add_ps(t12, t13), c4);
    p[2] = _mm256_add_ps(t13, z1);
    p[6] = _mm256_sub_ps(t13, z1);
    t10 = _mm256_add_ps(t4, t5);
    t11 = _mm256_add_ps(t5, t6);
    t12 = _mm256_add_ps(t6, t7);
    const __m256 z5 = _mm256_mul_ps(_mm256_sub_ps(t10, t12), c6);
    const __m256 z2 = _mm256_add_ps(_mm256_mul_ps(c2m6, t10), z5);
    const __m256 z4 = _mm256_add_ps(_mm256_mul_ps(c2p6, t12), z5);
    const __m256 z3 = _mm256_mul_ps(t11, c4);
    const __m256 z11 = _mm256_add_ps(t7, z3), z13 = _mm256_sub_ps(t7, z3);
    p[5] = _mm256_add_ps(z13, z2);
    p[3] = _mm256_sub_ps(z13, z2);
    p[1] = _mm256_add_ps(z11, z4);
    p[7] = _mm256_sub_ps(z11, z4);
}

WIDE inline __attribute__((always_inline)) void transpose_wide(__m256 r[8]) {
    __m256 t[8], u[8];
    for (int k = 0; k < 8; k += 2) t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]), t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
        u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
        u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
        u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
    for (int k = 0; k < 4; ++k) {
        r[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        r[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

// forward(), a row a vector.
WIDE inline __attribute__((always_inline)) void forward_wide(const float d[64], int out[64]) {
    __m256 p[8];
    for (int k = 0; k < 8; ++k) p[k] = _mm256_loadu_ps(d + 8 * k);
    aan_wide(p);
    transpose_wide(p);
    aan_wide(p);
    const float* s = scales().s;
    const __m256 half = _mm256_set1_ps(0.5f);
    for (int k = 0; k < 8; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k),
                            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(p[k], _mm256_loadu_ps(s + 8 * k)), half)));
}

// getblocks(), eight pixels a vector.
WIDE void getblocks_wide(const uint8_t* mb, int pitch, float y[4][64], float cb[64], float cr[64]) {
    const __m256i low = _mm256_set1_epi32(255), two = _mm256_set1_epi32(2);
    const __m256 kg = _mm256_set1_ps(0.587f), kr = _mm256_set1_ps(0.299f), kb = _mm256_set1_ps(0.114f);
    const __m256 ky = _mm256_set1_ps(0.85546875f), y0 = _mm256_set1_ps(16.5f), y1 = _mm256_set1_ps(128.0f), half = _mm256_set1_ps(0.5f);
    const __m256 ku = _mm256_set1_ps(0.5643341f), kv = _mm256_set1_ps(0.71326673f), kc = _mm256_set1_ps(0.875f);
    for (int j = 0; j < 16; j += 2) {
        __m256i ub[2][2], vr[2][2];
        for (int r = 0; r < 2; ++r) {
            const uint8_t* row = mb + (j + r) * pitch;
            const int jj = j + r;
            for (int v = 0; v < 2; ++v) {
                const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * v));
                const __m256 B = _mm256_cvtepi32_ps(_mm256_and_si256(px, low));
                const __m256 G = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 8), low));
                const __m256 R = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 16), low));
                const __m256 Y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kg, G), _mm256_mul_ps(kr, R)), _mm256_mul_ps(kb, B));
                const __m256 ys = _mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(Y, ky), y0), y1), half);
                _mm256_storeu_ps(y[(jj >> 3) * 2 + v] + (jj & 7) * 8, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(ys)));
                ub[r][v] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(B, Y), ku), kc), half));
                vr[r][v] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(R, Y), kv), kc), half));
            }
        }
        // Pairs of columns added within each 128-bit half, the halves' middle quarters then swapped.
        for (int c = 0; c < 2; ++c) {
            const __m256i(*src)[2] = c ? vr : ub;
            const __m256i sum = _mm256_hadd_epi32(_mm256_add_epi32(src[0][0], src[1][0]), _mm256_add_epi32(src[0][1], src[1][1]));
            const __m256i q = _mm256_srai_epi32(_mm256_add_epi32(_mm256_permute4x64_epi64(sum, 0xD8), two), 2);
            _mm256_storeu_ps((c ? cr : cb) + (j / 2) * 8, _mm256_cvtepi32_ps(q));
        }
    }
}

// For zigzag positions 32p to 32p + 31, the bytes to take from coefficients
// 16c to 16c + 15 of the block's own order (0x80: none); each 128-bit half
// of a 256-bit shuffle picks sixteen of them.
struct ZigzagShuffle {
    alignas(32) uint8_t pick[2][4][32];
    ZigzagShuffle() {
        for (int p = 0; p < 2; ++p)
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 32; ++k) {
                    const int at = tzigzag().at[32 * p + k];
                    pick[p][c][k] = uint8_t((at >> 4) == c ? at & 15 : 0x80);
                }
    }
};

const ZigzagShuffle& zigzagshuffle() {
    static const ZigzagShuffle z;
    return z;
}

// Every level of a block at once, as Quantiser::level gives it: signed, in
// the block's own order (magnitudes held to 16 bits as the narrow path's
// are); the same as bytes in zigzag order (saturated); and those not zero as
// bits of a word in zigzag order.
WIDE inline __attribute__((always_inline)) uint64_t levels_wide_in(const int coef[64], const Quantiser& quant,
                                                                   int16_t lev[64], int8_t zz[64]) {
    const __m256i top = _mm256_set1_epi32(0x7FFF), cap = _mm256_set1_epi16(255), zero = _mm256_setzero_si256();
    const __m256 thirtytwo = _mm256_set1_ps(32.0f);
    __m256i l16[4];
    for (int k = 0; k < 64; k += 16) {
        __m256i l[2];
        for (int h = 0; h < 2; ++h) {
            const int at = k + 8 * h;
            // Coefficients held to 16 bits, then their magnitudes, as the narrow path's saturating steps.
            const __m256i x = _mm256_max_epi32(_mm256_min_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(coef + at)), top),
                                               _mm256_set1_epi32(-0x8000));
            const __m256i a = _mm256_min_epi32(_mm256_abs_epi32(x), top);
            const __m256 p = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(a), thirtytwo), _mm256_load_ps(quant.add + at)),
                                           _mm256_load_ps(quant.mul + at));
            l[h] = _mm256_sign_epi32(_mm256_cvttps_epi32(p), x);
        }
        // Packed within 128-bit halves: the middle quarters swapped back.
        const __m256i s = _mm256_permute4x64_epi64(_mm256_packs_epi32(l[0], l[1]), 0xD8);
        l16[k / 16] = _mm256_max_epi16(_mm256_min_epi16(s, cap), _mm256_sub_epi16(zero, cap));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lev + k), l16[k / 16]);
    }
    // As bytes, saturated: coefficients 0 to 31 and 32 to 63. Then in zigzag
    // order, a byte shuffle from each sixteen coefficients in both halves.
    const __m256i b0 = _mm256_permute4x64_epi64(_mm256_packs_epi16(l16[0], l16[1]), 0xD8);
    const __m256i b1 = _mm256_permute4x64_epi64(_mm256_packs_epi16(l16[2], l16[3]), 0xD8);
    const __m256i src[4] = {_mm256_permute4x64_epi64(b0, 0x44), _mm256_permute4x64_epi64(b0, 0xEE),
                            _mm256_permute4x64_epi64(b1, 0x44), _mm256_permute4x64_epi64(b1, 0xEE)};
    const ZigzagShuffle& zs = zigzagshuffle();
    uint64_t none = 0;
    for (int p = 0; p < 2; ++p) {
        __m256i v = zero;
        for (int c = 0; c < 4; ++c)
            v = _mm256_or_si256(v, _mm256_shuffle_epi8(src[c], _mm256_load_si256(reinterpret_cast<const __m256i*>(zs.pick[p][c]))));
        _mm256_store_si256(reinterpret_cast<__m256i*>(zz + 32 * p), v);
        none |= uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero)))) << (32 * p);
    }
    return ~none & ~uint64_t(1); // the DC coefficient is coded apart
}

// The blocks of one macroblock, eight lanes wide: transforms, levels and codes.
template <typename W>
WIDE inline __attribute__((always_inline)) void blocks_wide(Encoder& e, W& w, const float y[4][64], const float cb[64],
                                                            const float cr[64]) {
    alignas(32) int coef[64];
    alignas(32) int16_t lev[64];
    alignas(32) int8_t zz[64];
    for (int b = 0; b < 6; ++b) {
        forward_wide(b < 4 ? y[b] : b == 4 ? cb : cr, coef);
        e.dc(w, coef[0], b < 4 ? 0 : b - 3);
        e.ac(w, levels_wide_in(coef, e.quant, lev, zz), zz, lev);
    }
}

// One macroblock, eight lanes wide. The writer in registers for it (stores
// through its output could otherwise be taken to change it), with no tests
// for room when there is more than the macroblock can take.
WIDE void macroblock_wide(Encoder& e, const uint8_t* mb, int pitch) {
    alignas(32) float y[4][64], cb[64], cr[64];
    getblocks_wide(mb, pitch, y, cb, cr);
    if (e.w.room - e.w.pos >= MACROBLOCK_ROOM) {
        NearWriter w = NearWriter::from(e.w);
        blocks_wide(e, w, y, cb, cr);
        w.to(e.w);
    } else {
        Writer w = e.w;
        blocks_wide(e, w, y, cb, cr);
        e.w = w;
    }
}

#undef WIDE

// The same, four lanes wide.
template <typename W> void blocks(Encoder& e, W& w, const float y[4][64], const float cb[64], const float cr[64]) {
    alignas(32) int coef[64];
    alignas(32) int16_t lev[64];
    alignas(32) int8_t zz[64];
    for (int b = 0; b < 6; ++b) {
        forward(b < 4 ? y[b] : b == 4 ? cb : cr, coef);
        e.dc(w, coef[0], b < 4 ? 0 : b - 3);
        e.ac(w, levels(coef, e.quant, e.zig, lev, zz), zz, lev);
    }
}

void macroblock(Encoder& e, const uint8_t* mb, int pitch) {
    alignas(32) float y[4][64], cb[64], cr[64];
    getblocks(mb, pitch, y, cb, cr);
    if (e.w.room - e.w.pos >= MACROBLOCK_ROOM) {
        NearWriter w = NearWriter::from(e.w);
        blocks(e, w, y, cb, cr);
        w.to(e.w);
    } else {
        Writer w = e.w;
        blocks(e, w, y, cb, cr);
        e.w = w;
    }
}

// ---- Decoder ------------------------------------------------------------------

struct Decoder {
    Reader r;
    int q = 1;
    int pred[3] = {0, 0, 0};
    int mode; // 0 table, 1 tree, 2 tree with the second set

    int dcsize(int kind) {
        const Code* t = kind == 0 ? DC_LUMA : DC_CHROMA;
        for (int s = 0; s < 9; ++s)
            if (r.peek(t[s].len) == t[s].bits) {
                r.skip(t[s].len);
                return s;
            }
        r.bad = true;
        return 0;
    }

    AcEntry next() {
        if (mode == 0) {
            AcEntry e = actable().t[r.peek(16)];
            r.skip(e.len ? e.len : 16);
            return e;
        }
        const AcTree& t = actree(mode - 1);
        int n = 0;
        for (int depth = 0; depth < 17; ++depth) {
            int b = int(r.get(1));
            int c = t.nodes[size_t(n)].child[b];
            if (c < 0 || r.bad) return AcEntry{AC_BAD, 0, 0, 0};
            n = c;
            if (t.nodes[size_t(n)].leaf.kind != AC_BAD) return t.nodes[size_t(n)].leaf;
        }
        return AcEntry{AC_BAD, 0, 0, 0};
    }

    bool block(short out[64], int kind) {
        std::memset(out, 0, 64 * sizeof(short));
        int size = dcsize(kind);
        int diff = 0;
        if (size) {
            int v = int(r.get(size));
            diff = (v >> (size - 1)) ? v : v - (1 << size) + 1;
        }
        // Held to the transform's input range, which valid data never leaves.
        pred[kind] = std::clamp(pred[kind] + diff, -256, 255);
        out[0] = short(pred[kind] * 8);
        int i = 0;
        for (;;) {
            AcEntry e = next();
            if (r.bad || e.kind == AC_BAD) return false;
            if (e.kind == AC_EOB) break;
            int run, level;
            if (e.kind == AC_ESC) {
                run = int(r.get(6));
                int v = int(r.get(8));
                if (v == 0) level = int(r.get(8));
                else if (v == 128) level = int(r.get(8)) - 256;
                else level = v > 128 ? v - 256 : v;
            } else {
                run = e.run;
                level = r.get(1) ? -e.level : e.level;
            }
            if (r.bad) return false;
            i += run + 1;
            if (i > 63) break; // a code beyond the last position ends the block
            int pos = MAD_zigzag[i];
            int v = level * MAD_intramatrix[pos] * q / 8;
            if (v < -2047) v = -2048;
            if (v > 2047) v = 2047;
            out[pos] = short(v);
        }
        DCT_Inverse(out);
        return true;
    }

    bool increment() {
        for (int guard = 0; guard < 1024; ++guard) {
            uint32_t v = r.peek(11);
            if (v == MBA_STUFFING || v == MBA_ESCAPE) {
                r.skip(11);
                continue;
            }
            for (const Code& c : MBA)
                if (r.peek(c.len) == c.bits) {
                    r.skip(c.len);
                    return !r.bad;
                }
            return false;
        }
        return false;
    }
};

} // namespace

void DCT_Forward(const int in[64], int out[64]) {
    float d[64];
    int t[64];
    for (int i = 0; i < 64; ++i) d[i] = float(in[i]);
    forward(d, t);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) out[v * 8 + u] = t[u * 8 + v];
}

void DCT_Inverse(short block[64]) {
    for (int i = 0; i < 8; ++i) idctrow(block + 8 * i);
    for (int i = 0; i < 8; ++i) idctcol(block + i);
}

int DCT_Encode(const void* pixels, void* output, int room, int width, int height, int pitch, int alpha,
               int qscale, int alphamode) {
    if (!pixels || !output || room <= 0 || width <= 0 || height <= 0) return 0;
    if (width > DCT_MAXSIDE || height > DCT_MAXSIDE || qscale < 1 || qscale > 31) return 0;
    int mbw = (width + 15) / 16, mbh = (height + 15) / 16;
    if (pitch < mbw * 64) return 0;
    const auto* px = static_cast<const uint8_t*>(pixels);
    auto* out = static_cast<uint8_t*>(output);
    if (room < 8) return 0;
    Encoder e{Writer{out + 8, size_t(room) - 8}, qscale};
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    for (int mx = 0; mx < mbw; ++mx)
        for (int my = 0; my < mbh; ++my) {
            if (mx == 0 && my == 0) e.w.put(1u << 5 | uint32_t(qscale), 7); // intra with quantiser
            else e.w.put(3, 2);                                              // address increment 1, intra
            const uint8_t* mb = px + size_t(my) * 16 * size_t(pitch) + size_t(mx) * 64;
            if (wide) macroblock_wide(e, mb, pitch);
            else macroblock(e, mb, pitch);
            if (e.w.full || e.w.bytes() > size_t(DCT_MAXSIZE)) return 0;
        }
    e.w.align();
    e.w.put(0x00000134, 32);
    while (!e.w.full && (8 + e.w.bytes()) % 16) e.w.put(0, 8);
    if (e.w.full) return 0;
    if (alpha) {
        int pw = mbw * 16, ph = mbh * 16;
        if (8 + e.w.bytes() + size_t(pw) * size_t(ph) / (alphamode ? 2 : 1) + 16 > size_t(DCT_MAXSIZE)) return 0;
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i) {
                uint8_t a = px[size_t(j) * size_t(pitch) + size_t(i) * 4 + 3];
                if (alphamode) e.w.put(a >> 4, 4);
                else e.w.put(a, 8);
            }
    }
    e.w.put(0, 32), e.w.put(0, 32), e.w.put(0, 32), e.w.put(0, 32);
    e.w.finish();
    if (e.w.full) return 0;
    size_t size = 8 + e.w.bytes();
    if (size > size_t(DCT_MAXSIZE)) return 0;
    out[0] = 'G';
    out[1] = 'M';
    out[2] = uint8_t(mbw);
    out[3] = uint8_t(mbh);
    uint32_t word = uint32_t(size) | (uint32_t(alphamode ? 1 : 0) << 20) | (uint32_t(qscale) << 22) |
                    (uint32_t(alpha ? 1 : 0) << 27);
    out[4] = uint8_t(word), out[5] = uint8_t(word >> 8), out[6] = uint8_t(word >> 16), out[7] = uint8_t(word >> 24);
    return int(size);
}

int DCT_Is(const void* data, int length) {
    const auto* d = static_cast<const uint8_t*>(data);
    return d && length >= 2 && (d[0] | (d[1] << 8)) == DCT_SIGNATURE;
}

int DCT_Info(const void* data, int length, int* width, int* height, int* alphabits, int* qscale, int* size) {
    if (!DCT_Is(data, length) || length < 9) return 0;
    const auto* d = static_cast<const uint8_t*>(data);
    uint32_t word = uint32_t(d[4]) | (uint32_t(d[5]) << 8) | (uint32_t(d[6]) << 16) | (uint32_t(d[7]) << 24);
    if (width) *width = d[2] * 16;
    if (height) *height = d[3] * 16;
    if (size) *size = int(word & 0xFFFFF);
    if (alphabits) *alphabits = !(word & (1u << 27)) ? 0 : ((word >> 20) & 3) ? 4 : 8;
    if (qscale) *qscale = (d[8] >> 1) & 31;
    return 1;
}

int DCT_Decode(void* pixels, int pitch, const void* data, int length, int width, int height, int flags) {
    int pw, ph, abits, q, size;
    if (!pixels || !DCT_Info(data, length, &pw, &ph, &abits, &q, &size)) return 0;
    if (size < 8 || size > length || pw == 0 || ph == 0) return 0;
    const auto* d = static_cast<const uint8_t*>(data);
    int mbw = pw / 16, mbh = ph / 16;
    // The alpha plane sits before the 16 closing zero bytes.
    int64_t plane = abits == 0 ? 0 : abits == 8 ? int64_t(pw) * ph : int64_t(pw) * ph / 2;
    int64_t planeat = int64_t(size) - 16 - plane;
    if (planeat < 8) return 0;
    Decoder dec{Reader{d + 8, size_t(planeat - 8) * 8}, 1, {0, 0, 0}, (flags & 2) ? ((flags & 4) ? 2 : 1) : 0};
    const Clamps& cl = clamps();
    auto* out = static_cast<uint8_t*>(pixels);
    short blk[6][64];
    int total = mbw * mbh;
    for (int n = 0; n < total; ++n) {
        int mx = (flags & 1) ? n % mbw : n / mbh;
        int my = (flags & 1) ? n / mbw : n % mbh;
        if (n > 0 && !dec.increment()) return 0;
        if (dec.r.get(1) == 0) { // "01": intra with a new quantiser
            if (dec.r.get(1) != 1) return 0;
            dec.q = int(dec.r.get(5));
        }
        if (dec.r.bad || dec.q == 0) return 0;
        for (int b = 0; b < 6; ++b)
            if (!dec.block(blk[b], b < 4 ? 0 : b - 3)) return 0;
        int x0 = mx * 16, y0 = my * 16;
        for (int j = 0; j < 16 && y0 + j < height; ++j)
            for (int i = 0; i < 16 && x0 + i < width; ++i) {
                int Y = blk[(j >> 3) * 2 + (i >> 3)][(j & 7) * 8 + (i & 7)];
                int c = (j >> 1) * 8 + (i >> 1);
                int Cb = blk[4][c], Cr = blk[5][c];
                int yy = 76284 * Y + 32752;
                int r = ((yy + 104595 * Cr) >> 16) + 128;
                int b = ((yy + 132252 * Cb) >> 16) + 128;
                int g = ((yy - 25625 * Cb - 53281 * Cr) >> 16) + 128;
                uint8_t* p = out + size_t(y0 + j) * size_t(pitch) + size_t(x0 + i) * 4;
                p[0] = pixel(cl, b);
                p[1] = pixel(cl, g);
                p[2] = pixel(cl, r);
                int ay = y0 + j, ax = x0 + i;
                if (abits == 8) p[3] = d[planeat + int64_t(ay) * pw + ax];
                else if (abits == 4) {
                    uint8_t v = d[planeat + (int64_t(ay) * pw + ax) / 2];
                    p[3] = uint8_t((((ax & 1) ? v : v >> 4) & 15) * 17);
                } else {
                    p[3] = 255;
                }
            }
    }
    return 1;
}
