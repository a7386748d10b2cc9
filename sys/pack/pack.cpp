// Packed-data headers, the dispatcher and the LZ77 code.
#include "sys/pack/pack.h"

#include "sys/pack/packint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

PACK_DECODER PACK_userdecoder = nullptr;

namespace {

// Callers of the classic entry points give no source length: the stream is
// then trusted to lie inside memory, and only the destination is bounded.
constexpr size_t UNKNOWN = SIZE_MAX;

// A packed block's type as the header defines it: 0x10 to 0x47, with the
// installable slot (0x1E/0x1F) counting only while a decoder is installed.
bool validtype(int type) {
    if (type < 0x10 || type >= 0x48) return false;
    return (type != 0x1E && type != 0x1F) || PACK_userdecoder != nullptr;
}

bool hascodec(int type) {
    switch (type) {
    case 0x10:
    case 0x11:
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x46:
    case 0x47:
        return true;
    case 0x1E:
    case 0x1F:
        return PACK_userdecoder != nullptr;
    default:
        return false;
    }
}

// Copies that may run up to 15 bytes past their end (the callers keep that
// much room on both sides).
inline void copy16(uint8_t* d, const uint8_t* s) {
    std::memcpy(d, s, 16);
}

// The bulk of a stream, while both buffers have room for any command and the
// slack of whole-word copies: commands are decoded and copied by 16, 8 or 4
// bytes, overlapping matches by their period. Stops before the end command,
// near either end, or at a match that reaches before the output (left to
// the exact loop, which refuses it). *in and *out advance.
void lzfast(const uint8_t* s, size_t n, size_t* in, uint8_t* d, size_t target, size_t* out) {
    constexpr size_t INROOM = 4 + 112 + 16, OUTROOM = 1028 + 112 + 32;
    if (n - *in < INROOM || target - *out < OUTROOM) return;
    const uint8_t* ip = s + *in;
    const uint8_t* ilimit = s + n - INROOM;
    uint8_t* op = d + *out;
    uint8_t* olimit = d + target - OUTROOM;
    while (ip <= ilimit && op <= olimit) {
        unsigned b0 = ip[0];
        size_t lit, len, off;
        if (b0 < 0x80) {
            lit = b0 & 3;
            len = ((b0 >> 2) & 7) + 3;
            off = (size_t(b0 & 0x60) << 3) + ip[1] + 1;
            ip += 2;
        } else if (b0 < 0xC0) {
            lit = ip[1] >> 6;
            len = (b0 & 0x3F) + 4;
            off = (size_t(ip[1] & 0x3F) << 8) + ip[2] + 1;
            ip += 3;
        } else if (b0 < 0xE0) {
            lit = b0 & 3;
            len = (size_t(b0 & 0x0C) << 6) + ip[3] + 5;
            off = (size_t(b0 & 0x10) << 12) + (size_t(ip[1]) << 8) + ip[2] + 1;
            ip += 4;
        } else if (b0 < 0xFC) {
            lit = ((b0 & 0x1F) + 1) * 4;
            ++ip;
            for (size_t i = 0; i < lit; i += 16) copy16(op + i, ip + i);
            ip += lit;
            op += lit;
            continue;
        } else {
            break;
        }
        if (off > size_t(op - d) + lit) {
            ip -= b0 < 0x80 ? 2 : b0 < 0xC0 ? 3 : 4;
            break;
        }
        std::memcpy(op, ip, 4); // 0-3 literals
        ip += lit;
        op += lit;
        const uint8_t* m = op - off;
        if (off >= 16) {
            for (size_t i = 0; i < len; i += 16) copy16(op + i, m + i);
        } else if (off == 1) {
            std::memset(op, *m, len);
        } else {
            // A short period: one period by bytes, then whole periods at a
            // time, each copy reading only bytes already written.
            size_t i = 0;
            for (; i < off; ++i) op[i] = m[i];
            while (i < len) {
                size_t k = i < len - i ? i : len - i;
                std::memcpy(op + i, op, k);
                i += k;
            }
        }
        op += len;
    }
    *in = size_t(ip - s);
    *out = size_t(op - d);
}

// Walks the LZ77 commands from byte start; writes when d is not null. The
// output may not pass target bytes, and the result must reach it exactly.
long lzwalk(const uint8_t* s, size_t n, size_t start, uint8_t* d, size_t target, size_t* used) {
    size_t in = start, out = 0;
    // A stream whose length is known is read no further than that.
    if (d && n != UNKNOWN) lzfast(s, n, &in, d, target, &out);
    for (;;) {
        if (in >= n) return PACK_BAD;
        unsigned b0 = s[in];
        size_t cmd, lit, len = 0, off = 0;
        bool end = false;
        if (b0 < 0x80) {
            cmd = 2;
        } else if (b0 < 0xC0) {
            cmd = 3;
        } else if (b0 < 0xE0) {
            cmd = 4;
        } else {
            cmd = 1;
        }
        if (n - in < cmd) return PACK_BAD;
        const uint8_t* c = s + in;
        if (b0 < 0x80) {
            lit = b0 & 3;
            len = ((b0 >> 2) & 7) + 3;
            off = (size_t(b0 & 0x60) << 3) + c[1] + 1;
        } else if (b0 < 0xC0) {
            lit = c[1] >> 6;
            len = (b0 & 0x3F) + 4;
            off = (size_t(c[1] & 0x3F) << 8) + c[2] + 1;
        } else if (b0 < 0xE0) {
            lit = b0 & 3;
            len = (size_t(b0 & 0x0C) << 6) + c[3] + 5;
            off = (size_t(b0 & 0x10) << 12) + (size_t(c[1]) << 8) + c[2] + 1;
        } else if (b0 < 0xFC) {
            lit = ((b0 & 0x1F) + 1) * 4;
        } else {
            lit = b0 & 3;
            end = true;
        }
        in += cmd;
        if (n - in < lit || target - out < lit) return PACK_BAD;
        if (d && lit) std::memcpy(d + out, s + in, lit);
        in += lit;
        out += lit;
        if (len) {
            if (off > out || target - out < len) return PACK_BAD;
            if (d) {
                // Byte by byte: an offset below the length repeats a pattern.
                uint8_t* p = d + out;
                const uint8_t* q = p - off;
                for (size_t i = 0; i < len; ++i) p[i] = q[i];
            }
            out += len;
        }
        if (end) break;
    }
    if (out != target) return PACK_BAD;
    if (used) *used = in;
    return long(out);
}

} // namespace

long packint::declaredsize(const uint8_t* s, size_t length) {
    size_t head = PACK_headersize(s[0]);
    if (length < head) return PACK_BAD;
    return (s[0] & 1) ? be24(s + 5) : be24(s + 2);
}

int PACK_headersize(int type) {
    return (type & 1) ? 8 : 5;
}

long PACK_unpacksizebuf(const void* source, size_t length) {
    auto s = static_cast<const uint8_t*>(source);
    // Every valid type has a size, also one no codec here decodes: such a
    // block reads as packed and then fails to unpack.
    if (!s || length < 5 || s[1] != 0xFB || !validtype(s[0])) return 0;
    return packint::be24(s + 2);
}

int PACK_unpacksize(const void* source) {
    return int(PACK_unpacksizebuf(source, UNKNOWN));
}

long PACK_unpackbuf(const void* source, size_t length, void* destination, size_t capacity) {
    auto s = static_cast<const uint8_t*>(source);
    if (!s || length < 5 || s[1] != 0xFB || !hascodec(s[0])) return PACK_BAD;
    int type = s[0];
    switch (type) {
    case 0x10:
    case 0x11:
        return PACK_lzdecode(source, length, destination, capacity);
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B:
        return PACK_blockdecode(source, length, destination, capacity);
    case 0x46:
    case 0x47:
        return PACK_pairdecode(source, length, destination, capacity);
    case 0x1E:
    case 0x1F: {
        // The installed decoder sees no bounds; check what it claims.
        if (packint::be24(s + 2) > capacity) return PACK_BAD;
        int got = PACK_userdecoder(source, destination);
        return got < 0 || size_t(got) > capacity ? PACK_BAD : got;
    }
    default:
        return PACK_huffdecode(source, length, destination, capacity);
    }
}

int PACK_unpack(const void* source, void* destination) {
    long size = PACK_unpacksizebuf(source, UNKNOWN);
    if (size <= 0) return 0;
    long got = PACK_unpackbuf(source, UNKNOWN, destination, size_t(size));
    return got < 0 ? 0 : int(got);
}

long PACK_lzdecode(const void* source, size_t length, void* destination, size_t capacity) {
    auto s = static_cast<const uint8_t*>(source);
    if (!s || length < 5 || s[1] != 0xFB || (s[0] != 0x10 && s[0] != 0x11)) return PACK_BAD;
    long size = packint::declaredsize(s, length);
    if (size < 0 || size_t(size) > capacity) return PACK_BAD;
    if (size > 0 && !destination) return PACK_BAD;
    return lzwalk(s, length, PACK_headersize(s[0]), static_cast<uint8_t*>(destination), size_t(size),
                  nullptr);
}

long PACK_lzscanbuf(const void* source, size_t length, size_t* packedlength) {
    auto s = static_cast<const uint8_t*>(source);
    if (!s || length < 5 || s[1] != 0xFB || (s[0] != 0x10 && s[0] != 0x11)) return PACK_BAD;
    long size = packint::declaredsize(s, length);
    if (size < 0) return PACK_BAD;
    size_t used = 0;
    long got = lzwalk(s, length, PACK_headersize(s[0]), nullptr, size_t(size), &used);
    if (got >= 0 && packedlength) *packedlength = used;
    return got;
}

int PACK_lzunpack(const void* source, void* destination, int decode) {
    auto s = static_cast<const uint8_t*>(source);
    long size = packint::declaredsize(s, UNKNOWN);
    if (!decode) return int(size);
    long got = PACK_lzdecode(source, UNKNOWN, destination, size_t(size));
    return got < 0 ? 0 : int(got);
}

int PACK_lzscan(const void* source, int* length) {
    size_t used = 0;
    long got = PACK_lzscanbuf(source, UNKNOWN, &used);
    if (got < 0) {
        if (length) *length = 0;
        return 0;
    }
    if (length) *length = int(used);
    return int(got);
}

// ---------------------------------------------------------------------------
// LZ77 encoder

namespace {

constexpr size_t WINDOW = 0x7FFF;
constexpr size_t MAXLEN = 1028;

class Out {
  public:
    Out(uint8_t* d) : d_(d) {}
    void put(uint8_t b) {
        if (d_) d_[n_] = b;
        ++n_;
    }
    void copy(const uint8_t* s, size_t k) {
        if (d_ && k) std::memcpy(d_ + n_, s, k);
        n_ += k;
    }
    size_t size() const { return n_; }

  private:
    uint8_t* d_;
    size_t n_ = 0;
};

// Any candidate that does not share the first three bytes scores nothing, so
// the choice depends only on the order of the true candidates (newest
// first): a wider hash than the classic (b2 | b0) ^ b1 gives the same output
// with shorter chains.
constexpr unsigned HASHBITS = 16;
unsigned hash3(const uint8_t* p) {
    uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    return (v * 2654435761u) >> (32 - HASHBITS);
}

// Length of the common prefix, at most max: eight bytes at a time.
size_t matchlen(const uint8_t* q, const uint8_t* p, size_t max) {
    size_t len = 0;
    while (max - len >= 8) {
        uint64_t a, b;
        std::memcpy(&a, q + len, 8);
        std::memcpy(&b, p + len, 8);
        if (a != b) return len + size_t(__builtin_ctzll(a ^ b) >> 3);
        len += 8;
    }
    while (len < max && q[len] == p[len]) ++len;
    return len;
}

// The chains of the search. Level 0 holds every position under the hash of
// its first three bytes, level j under the hash of its first SPAN[j] (a
// multiple of 8). Once the best match so far is SPAN[j] bytes or longer, only
// candidates sharing that many bytes can beat it (a shorter match further
// back never scores higher), and they are exactly the positions of p's
// level-j chain: the walk goes on along that chain from the candidate that
// reached the length, skipping the others. So the matches found are those
// of the walk along the three-byte chain, in a fraction of the steps.
constexpr int LEVELS = 3;
constexpr size_t SPAN[LEVELS] = {3, 8, 16};
constexpr unsigned LEVELBITS = 14;

// Of exactly the first span bytes (a multiple of 8).
unsigned hashspan(const uint8_t* p, size_t span) {
    uint64_t h = 0;
    for (size_t i = 0; i < span; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    }
    return unsigned(h >> (64 - LEVELBITS));
}
static_assert(SPAN[1] % 8 == 0 && SPAN[2] % 8 == 0 && SPAN[LEVELS - 1] % 8 == 0);

struct Chains {
    const uint8_t* s;
    size_t n;
    size_t mask; // slots - 1
    std::unique_ptr<int32_t[]> head[LEVELS];
    std::unique_ptr<int32_t[]> link[LEVELS];
    int32_t* hd[LEVELS]; // the arrays above, for the inner loops
    int32_t* lk[LEVELS];

    bool init(const uint8_t* src, size_t length) {
        s = src, n = length;
        size_t slots = 1;
        while (slots < n && slots <= WINDOW) slots <<= 1;
        mask = slots - 1;
        for (int j = 0; j < LEVELS; ++j) {
            size_t heads = size_t(1) << (j ? LEVELBITS : HASHBITS);
            head[j].reset(new (std::nothrow) int32_t[heads]);
            link[j].reset(new (std::nothrow) int32_t[slots]);
            if (!head[j] || !link[j]) return false;
            std::fill(head[j].get(), head[j].get() + heads, -1);
            hd[j] = head[j].get();
            lk[j] = link[j].get();
        }
        return true;
    }
    unsigned hash(int j, size_t pos) const { return j ? hashspan(s + pos, SPAN[j]) : hash3(s + pos); }
    // Only positions with the level's bytes left enter it: no hash reads
    // past the input, and no later position can share more.
    void enter(size_t pos) {
        if (pos + SPAN[LEVELS - 1] <= n) return enterall(pos, hash3(s + pos));
        for (int j = 0; j < LEVELS && pos + SPAN[j] <= n; ++j) {
            unsigned h = hash(j, pos);
            link[j][pos & mask] = head[j][h];
            head[j][h] = int32_t(pos);
        }
    }
    // Every level at once, the hashes of the longer spans built on the same
    // words (the values hashspan gives).
    // Positions from up to end, h0 the first one's three-byte hash.
    void enterrun(size_t from, size_t end, unsigned h0) {
        size_t whole = n >= SPAN[LEVELS - 1] ? n - SPAN[LEVELS - 1] + 1 : 0;
        size_t i = from;
        if (i < end && i < whole) enterall(i++, h0);
        for (; i < end && i < whole; ++i) enterall(i, hash3(s + i));
        for (; i < end; ++i) enter(i);
    }
    // h0 is the position's three-byte hash.
    void enterall(size_t pos, unsigned h0) {
        const uint8_t* p = s + pos;
        unsigned h[LEVELS];
        h[0] = h0;
        uint64_t a = 0;
#pragma GCC unroll 4
        for (int j = 1, w = 0; j < LEVELS; ++j)
#pragma GCC unroll 4
            for (; size_t(w) * 8 < SPAN[j]; ++w) {
                uint64_t v;
                std::memcpy(&v, p + 8 * w, 8);
                a = (a ^ v) * 0x9E3779B97F4A7C15ull;
                h[j] = unsigned(a >> (64 - LEVELBITS));
            }
        size_t slot = pos & mask;
#pragma GCC unroll 4
        for (int j = 0; j < LEVELS; ++j) {
            lk[j][slot] = hd[j][h[j]];
            hd[j][h[j]] = int32_t(pos);
        }
    }
};

size_t cost(size_t off, size_t len) {
    if (off - 1 < 1024 && len <= 10) return 2;
    if (off - 1 <= 0x3FFF && len <= 67) return 3;
    return 4;
}

// Literal runs go out in multiples of 4, at most 112 at a time; the last 0-3
// stay pending for the next command.
void flushruns(Out& o, const uint8_t* s, size_t& from, size_t to) {
    while (to - from >= 4) {
        size_t run = (to - from) & ~size_t(3);
        if (run > 112) run = 112;
        o.put(uint8_t(0xE0 | ((run >> 2) - 1)));
        o.copy(s + from, run);
        from += run;
    }
}

} // namespace

size_t PACK_lzpackbound(size_t length) {
    return 5 + length + length / 112 + 2;
}

int PACK_lzpack(const void* source, int length, void* destination, int write) {
    if (length < 0 || length >= (1 << 24) || (!source && length > 0)) return 0;
    auto s = static_cast<const uint8_t*>(source);
    size_t n = size_t(length);
    Out o(write ? static_cast<uint8_t*>(destination) : nullptr);
    o.put(0x10);
    o.put(0xFB);
    o.put(uint8_t(n >> 16));
    o.put(uint8_t(n >> 8));
    o.put(uint8_t(n));

    // Positions are full-width, so matches keep being found past the first
    // 32 KB.
    Chains ch;
    if (!ch.init(s, n)) return 0;
    auto enter = [&](size_t pos) { ch.enter(pos); };

    size_t pos = 0, lit = 0;
    while (pos < n) {
        size_t bestlen = 2, bestoff = 0;
        long bestscore = 0;
        size_t left = n - pos;
        unsigned h0 = 0; // hash3 of the position, once it has three bytes
        if (left >= 3) {
            size_t maxlen = left < MAXLEN ? left : MAXLEN;
            const uint8_t* p = s + pos;
            int level = 0;
            h0 = hash3(p);
            const int32_t* link = ch.link[0].get();
            for (int32_t c = ch.head[0][h0]; c >= 0 && pos - size_t(c) <= WINDOW; c = link[size_t(c) & ch.mask]) {
                const uint8_t* q = s + c;
                if (q[bestlen] != p[bestlen]) continue;
                size_t len = matchlen(q, p, maxlen);
                size_t off = pos - size_t(c);
                long score = long(len) - long(cost(off, len));
                if (score > bestscore) {
                    bestscore = score;
                    bestlen = len;
                    bestoff = off;
                    if (bestlen >= maxlen) break;
                }
                if (len >= MAXLEN) break;
                // c shares len bytes with p: from here the chain of a longer
                // prefix holds every candidate that can still do better.
                if (level + 1 < LEVELS && SPAN[level + 1] <= bestlen && SPAN[level + 1] <= len) {
                    do
                        ++level;
                    while (level + 1 < LEVELS && SPAN[level + 1] <= bestlen && SPAN[level + 1] <= len);
                    link = ch.link[level].get();
                }
            }
        }
        if (bestscore > 0) {
            flushruns(o, s, lit, pos);
            size_t k = pos - lit; // 0-3 literals ride on the command
            size_t off = bestoff - 1, len = bestlen;
            switch (cost(bestoff, len)) {
            case 2:
                o.put(uint8_t(((off >> 8) << 5) | ((len - 3) << 2) | k));
                o.put(uint8_t(off));
                break;
            case 3:
                o.put(uint8_t(0x80 | (len - 4)));
                o.put(uint8_t((k << 6) | (off >> 8)));
                o.put(uint8_t(off));
                break;
            default:
                o.put(uint8_t(0xC0 | ((off >> 16) << 4) | (((len - 5) >> 8) << 2) | k));
                o.put(uint8_t(off >> 8));
                o.put(uint8_t(off));
                o.put(uint8_t(len - 5));
                break;
            }
            o.copy(s + lit, k);
            ch.enterrun(pos, pos + len, h0);
            pos += len;
            lit = pos;
        } else {
            if (pos + SPAN[LEVELS - 1] <= n)
                ch.enterall(pos, h0);
            else
                enter(pos);
            ++pos;
        }
    }
    flushruns(o, s, lit, n);
    o.put(uint8_t(0xFC | (n - lit)));
    o.copy(s + lit, n - lit);
    return int(o.size());
}
