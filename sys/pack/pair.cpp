// Byte-pair substitution code (types 0x46/0x47).
#include "sys/pack/pack.h"

#include "sys/pack/packint.h"

#include <cstdint>

namespace {

// Holds the substitution table of one stream. cap has no default and must be set before lengthof
// runs.
struct Pairs {
    bool defined[256] = {};
    uint8_t first[256], second[256];
    // Expanded length of each code, capped just above the output's room; 0
    // while unknown, SIZE_MAX while being worked out (a cycle).
    size_t expanded[256] = {};
    size_t cap;

    // Adds the lengths of both halves recursively; a byte without a definition counts 1. The entry
    // holds SIZE_MAX while its halves are measured, so a definition that leads back to itself
    // meets that mark and fails. Sums saturate: with cap 4, a code expanding to 6 bytes is stored
    // as 5, more than any room left.
    size_t lengthof(unsigned b, unsigned depth) {
        if (!defined[b]) return 1;
        if (expanded[b] == SIZE_MAX || depth > 256) return SIZE_MAX;
        if (expanded[b]) return expanded[b];
        expanded[b] = SIZE_MAX;
        size_t a = lengthof(first[b], depth + 1);
        size_t c = a == SIZE_MAX ? SIZE_MAX : lengthof(second[b], depth + 1);
        if (c == SIZE_MAX) return SIZE_MAX;
        size_t sum = a + c > cap ? cap + 1 : a + c;
        expanded[b] = sum;
        return sum;
    }
    // Definitions are acyclic once every length is known: depth <= 256.
    void write(unsigned b, uint8_t*& d) const {
        if (!defined[b]) {
            *d++ = uint8_t(b);
            return;
        }
        // There is no bounds check here: the caller must first compare expanded[b] with the room
        // left.
        write(first[b], d);
        write(second[b], d);
    }
};

} // namespace

long PACK_pairdecode(const void* source, size_t length, void* destination, size_t capacity) {
    auto s = static_cast<const uint8_t*>(source);
    if (!s || length < 5 || s[1] != 0xFB || (s[0] != 0x46 && s[0] != 0x47)) return PACK_BAD;
    long declared = packint::declaredsize(s, length);
    if (declared < 0 || size_t(declared) > capacity) return PACK_BAD;
    size_t target = size_t(declared);
    auto d = static_cast<uint8_t*>(destination);
    if (target && !d) return PACK_BAD;

    // declaredsize has already refused a cut-off header, so length - in cannot wrap.
    size_t in = PACK_headersize(s[0]);
    if (length - in < 2) return PACK_BAD;
    unsigned escape = s[in], n = s[in + 1];
    in += 2;
    if (length - in < 3 * size_t(n)) return PACK_BAD;
    Pairs p;
    p.cap = target;
    for (unsigned i = 0; i < n; ++i, in += 3) {
        unsigned code = s[in];
        // A definition of the escape byte could never be reached.
        if (code == escape) return PACK_BAD;
        p.defined[code] = true;
        p.first[code] = s[in + 1];
        p.second[code] = s[in + 2];
    }
    // All codes are measured before any output, so a cycle rejects the stream even if its code is
    // never used.
    for (unsigned b = 0; b < 256; ++b)
        if (p.lengthof(b, 0) == SIZE_MAX) return PACK_BAD;

    uint8_t* o = d;
    for (;;) {
        if (in >= length) return PACK_BAD;
        unsigned b = s[in++];
        size_t room = target - size_t(o - d);
        if (b == escape) {
            if (in >= length) return PACK_BAD;
            // After the escape byte, 0 ends the stream; any other value is copied as is, even one
            // that has a definition.
            b = s[in++];
            if (b == 0) break;
            if (!room) return PACK_BAD;
            *o++ = uint8_t(b);
        } else if (p.defined[b]) {
            if (p.expanded[b] > room) return PACK_BAD;
            p.write(b, o);
        } else {
            if (!room) return PACK_BAD;
            *o++ = uint8_t(b);
        }
    }
    // An end mark that comes before the declared size is reached also fails.
    if (size_t(o - d) != target) return PACK_BAD;
    return long(target);
}
