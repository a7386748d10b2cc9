// Canonical Huffman code with run escapes and delta filters (types 0x30-0x35).
#include "sys/pack/pack.h"

#include "sys/pack/packint.h"

#include <cstdint>
#include <cstring>

namespace {

// Most significant bit first. Reading past the end yields zero bits and marks
// the stream as overrun; callers check the mark before trusting a result.
class Bits {
  public:
    Bits(const uint8_t* s, size_t n, size_t start) : s_(s), n_(n), bit_(start * 8) {}
    uint32_t get(unsigned k) {
        uint32_t v = 0;
        for (unsigned i = 0; i < k; ++i) v = (v << 1) | one();
        return v;
    }
    // The next 16 bits without consuming them.
    uint32_t peek16() const {
        uint32_t v = 0;
        size_t b = bit_;
        for (unsigned i = 0; i < 16; ++i, ++b) v = (v << 1) | at(b);
        return v;
    }
    void skip(unsigned k) {
        bit_ += k;
        if (bit_ > n_ * 8 && n_ != SIZE_MAX) over_ = true;
    }
    bool over() const { return over_; }
    // Whether 16 more bits lie inside a stream of known length.
    bool room16() const { return n_ != SIZE_MAX && bit_ + 16 <= n_ * 8; }

  private:
    unsigned at(size_t b) const {
        if (n_ != SIZE_MAX && b / 8 >= n_) return 0;
        return (s_[b / 8] >> (7 - b % 8)) & 1;
    }
    unsigned one() {
        if (n_ != SIZE_MAX && bit_ / 8 >= n_) {
            over_ = true;
            return 0;
        }
        unsigned v = at(bit_);
        ++bit_;
        return v;
    }
    const uint8_t* s_;
    size_t n_;
    size_t bit_;
    bool over_ = false;
};

// 1b + 2 bits, or k zero bits, a one and k + 2 bits: b + 2^(k+2) - 4.
bool number(Bits& in, uint32_t& value) {
    unsigned k = 0;
    while (!in.get(1)) {
        if (in.over() || ++k > 28) return false;
    }
    uint32_t b = in.get(k + 2);
    value = b + (uint32_t(1) << (k + 2)) - 4;
    return !in.over();
}

} // namespace

long PACK_huffdecode(const void* source, size_t length, void* destination, size_t capacity) {
    auto s = static_cast<const uint8_t*>(source);
    if (!s || length < 5 || s[1] != 0xFB || s[0] < 0x30 || s[0] > 0x35) return PACK_BAD;
    long declared = packint::declaredsize(s, length);
    if (declared < 0 || size_t(declared) > capacity) return PACK_BAD;
    size_t target = size_t(declared);
    auto d = static_cast<uint8_t*>(destination);
    if (target && !d) return PACK_BAD;

    Bits in(s, length, PACK_headersize(s[0]));
    unsigned escape = in.get(8);

    // Code lengths: counts per length until the codes fill the code space.
    uint32_t count[17] = {}, first[17] = {}, base[17] = {}, limit[17] = {};
    uint32_t total = 0, end = 0;
    unsigned maxlen = 0;
    for (unsigned len = 1;; ++len) {
        if (len > 16) return PACK_BAD;
        uint32_t c;
        if (!number(in, c) || c > 256) return PACK_BAD;
        uint32_t start = end * 2;
        end = start + c;
        if (end > (uint32_t(1) << len)) return PACK_BAD;
        count[len] = c;
        first[len] = start;
        base[len] = start - total; // code minus symbol index, modulo 2^32
        limit[len] = end << (16 - len);
        total += c;
        if (total > 256) return PACK_BAD;
        if (c && end == (uint32_t(1) << len)) {
            maxlen = len;
            break;
        }
    }

    // Symbols in code order: each is the (n + 1)-th unused byte value after
    // the previous one, wrapping round.
    uint8_t sym[256];
    bool used[256] = {};
    int cursor = -1;
    for (uint32_t i = 0; i < total; ++i) {
        uint32_t n;
        if (!number(in, n)) return PACK_BAD;
        uint32_t unused = 256 - i;
        n %= unused;
        int v = cursor;
        for (uint32_t step = 0; step <= n;) {
            v = (v + 1) & 0xFF;
            if (!used[v]) ++step;
        }
        used[v] = true;
        sym[i] = uint8_t(v);
        cursor = v;
    }

    // One lookup for codes of up to 8 bits; length 0 marks a longer code.
    uint8_t tsym[256], tlen[256] = {};
    for (unsigned len = 1; len <= maxlen && len <= 8; ++len) {
        for (uint32_t k = 0; k < count[len]; ++k) {
            uint32_t code = first[len] + k;
            uint32_t from = code << (8 - len), span = uint32_t(1) << (8 - len);
            for (uint32_t e = from; e < from + span; ++e) {
                tsym[e] = sym[code - base[len]];
                tlen[e] = uint8_t(len);
            }
        }
    }

    size_t out = 0;
    for (;;) {
        unsigned value;
        if (in.room16()) {
            uint32_t peek = in.peek16();
            unsigned len = tlen[peek >> 8];
            if (len) {
                value = tsym[peek >> 8];
            } else {
                len = 9;
                while (len < maxlen && peek >= limit[len]) ++len;
                if (len > maxlen) return PACK_BAD;
                value = sym[(peek >> (16 - len)) - base[len]];
            }
            in.skip(len);
        } else {
            // Near the end, or with no known end: one bit at a time, so that
            // nothing past the last code is read.
            uint32_t code = 0;
            unsigned len = 1;
            for (;; ++len) {
                if (len > maxlen) return PACK_BAD;
                code = (code << 1) | in.get(1);
                if (in.over()) return PACK_BAD;
                if (code - first[len] < count[len]) break;
            }
            value = sym[code - base[len]];
        }
        if (in.over()) return PACK_BAD;
        if (value != escape) {
            if (out >= target) return PACK_BAD;
            d[out++] = uint8_t(value);
            continue;
        }
        uint32_t n;
        if (!number(in, n)) return PACK_BAD;
        if (n > 0) {
            if (out == 0 || target - out < n) return PACK_BAD;
            std::memset(d + out, d[out - 1], n);
            out += n;
        } else if (in.get(1)) {
            if (in.over()) return PACK_BAD;
            break;
        } else {
            uint32_t b = in.get(8);
            if (in.over() || out >= target) return PACK_BAD;
            d[out++] = uint8_t(b);
        }
    }
    if (out != target) return PACK_BAD;

    int passes = (s[0] - 0x30) >> 1;
    for (int p = 0; p < passes; ++p) {
        uint8_t sum = 0;
        for (size_t i = 0; i < out; ++i) d[i] = sum = uint8_t(sum + d[i]);
    }
    return long(out);
}
