// Packed-data coder.
#include "imagelib/pack/pack.h"

#include "sys/mem/mem.h"

#include <cstdint>
#include <cstring>

namespace {

// Packs bytes into a stream of literal runs and back-references, and unpacks such a stream again.
// The packer walks the input once, looks up earlier positions with the same key through head and
// chain, and writes a copy where that saves bytes. Bytes not yet written wait between start and p
// and go out just before or along with the next copy. The unpacker reads the same codes back,
// checking each against the input and output that remain. PALDO_pack writes the bare code stream;
// PALDO_packblock adds the header that PALDO_unpack needs.
constexpr int WINDOW = 131072;
constexpr int HEADS = 65536;
// The four-byte code stores the length less 5 in ten bits, so the longest copy is 1023 + 5 = 1028.
constexpr int MAXMATCH = 1028;
constexpr int NONE = -1;

struct Coder {
    const uint8_t* in;
    int length;
    int32_t* head;
    int32_t* chain;
    uint8_t* out;
    int n; // bytes written

    // Stays below 65536, the size of head: bytes 1, 2, 3 give 0x0103 ^ 0x20 = 0x0123. Different
    // triples can share a key, so a hit is only a candidate until the bytes are compared.
    int key(int p) const { return ((in[p] << 8) | in[p + 2]) ^ (in[p + 1] << 4); }

    void enter(int p) {
        if (p + 2 >= length) return;
        int k = key(p);
        chain[p % WINDOW] = head[k];
        head[k] = p;
    }

    // Literal runs for the pending bytes from *start up to end, leaving 0-3.
    void literals(int* start, int end) {
        // Run codes count in fours, up to 28 fours, because codes from 0xFC up end the stream.
        // With 118 bytes pending this writes runs of 112 and 4 and leaves 2.
        while (end - *start > 3) {
            int run = (end - *start) & ~3;
            if (run > 112) run = 112;
            out[n++] = uint8_t(0xE0 + (run / 4 - 1));
            std::memcpy(out + n, in + *start, size_t(run));
            n += run;
            *start += run;
        }
    }

    // The caller picks a size whose fields can hold len and dist, and appends the lits literal
    // bytes itself. Length 5, distance 300 and one literal in two bytes give off 299, coded as
    // 0x29 0x2B.
    void copy(int len, int dist, int size, int lits) {
        int off = dist - 1;
        switch (size) {
        case 2:
            out[n++] = uint8_t(((off >> 8) << 5) | ((len - 3) << 2) | lits);
            out[n++] = uint8_t(off);
            break;
        case 3:
            out[n++] = uint8_t(0x80 | (len - 4));
            out[n++] = uint8_t((lits << 6) | (off >> 8));
            out[n++] = uint8_t(off);
            break;
        default:
            out[n++] = uint8_t(0xC0 | ((off >> 16) << 4) | (((len - 5) >> 8) << 2) | lits);
            out[n++] = uint8_t(off >> 8);
            out[n++] = uint8_t(off);
            out[n++] = uint8_t(len - 5);
            break;
        }
    }
};

} // namespace

size_t PALDO_packroom(size_t length) {
    return length + length / 2 + 1024;
}

int PALDO_pack(const void* data, int length, void* output) {
    // A length of 0 still yields one byte, the end code, so a result of 0 can only mean failure.
    if (length < 0 || !output) return 0;
    Coder c{static_cast<const uint8_t*>(data), length, nullptr, nullptr, static_cast<uint8_t*>(output), 0};
    c.head = static_cast<int32_t*>(MEM_malloc(sizeof(int32_t) * HEADS));
    c.chain = static_cast<int32_t*>(MEM_malloc(sizeof(int32_t) * WINDOW));
    if (!c.head || !c.chain) {
        MEM_mfree(c.head);
        MEM_mfree(c.chain);
        return 0;
    }
    // chain needs no such fill: a slot is read only for a position that has been entered, which
    // wrote it.
    for (int i = 0; i < HEADS; ++i) c.head[i] = NONE;
    const uint8_t* b = c.in;
    int start = 0; // first pending literal
    int p = 0;
    while (p <= length - 4) {
        // Keeps a match clear of the last four bytes, so the probe at p + bestlen below stays
        // inside the input.
        int limit = length - 4 - p;
        if (limit > MAXMATCH) limit = MAXMATCH;
        int bestlen = 2, bestsize = 2, bestdist = 0;
        // Beyond this distance the offset would outgrow its 17 bits and q's chain slot could
        // already belong to a newer position.
        int lowest = p - (WINDOW - 1);
        if (lowest < 0) lowest = 0;
        int q = c.head[c.key(p)];
        while (q != NONE && q >= lowest && q < p) {
            if (b[p + bestlen] == b[q + bestlen]) {
                int len = 0;
                while (len < limit && b[q + len] == b[p + len]) ++len;
                if (len > bestlen) {
                    int off = p - q - 1;
                    int size = (off <= 1023 && len <= 10) ? 2 : (off <= 16383 && len <= 67) ? 3 : 4;
                    // Compares bytes saved, not length: 11 bytes for a three-byte code save 8, no
                    // more than 10 bytes for a two-byte code, so the nearer match stays.
                    if (len - size > bestlen - bestsize) {
                        bestlen = len;
                        bestsize = size;
                        bestdist = p - q;
                        if (len >= MAXMATCH) break;
                    }
                }
            }
            int prev = c.chain[q % WINDOW];
            if (prev >= q) break; // a link from an older lap of the window
            q = prev;
        }
        if (bestlen > bestsize && length - p > 7) {
            c.literals(&start, p);
            int lits = p - start;
            c.copy(bestlen, bestdist, bestsize, lits);
            std::memcpy(c.out + c.n, b + start, size_t(lits));
            c.n += lits;
            // Positions inside the copy are entered too, so later matches can start there.
            for (int i = 0; i < bestlen; ++i) c.enter(p + i);
            p += bestlen;
            start = p;
        } else {
            c.enter(p);
            ++p;
        }
    }
    c.literals(&start, length);
    int lits = length - start;
    c.out[c.n++] = uint8_t(0xFC + lits);
    if (lits) std::memcpy(c.out + c.n, b + start, size_t(lits));
    c.n += lits;
    MEM_mfree(c.head);
    MEM_mfree(c.chain);
    return c.n;
}

int PALDO_packblock(const void* data, int length, void* output) {
    if (length < 0 || length >= (1 << 24)) return 0;
    auto* o = static_cast<uint8_t*>(output);
    int n = PALDO_pack(data, length, o + 5);
    if (n <= 0) return 0;
    o[0] = 0x10;
    o[1] = 0xFB;
    o[2] = uint8_t(length >> 16);
    o[3] = uint8_t(length >> 8);
    o[4] = uint8_t(length);
    return n + 5;
}

int PALDO_unpacksize(const void* block, size_t length) {
    const auto* s = static_cast<const uint8_t*>(block);
    if (!s || length < 5 || s[1] != 0xFB) return -1;
    if (s[0] == 0x10) return (s[2] << 16) | (s[3] << 8) | s[4];
    if (s[0] == 0x11 && length >= 8) return (s[5] << 16) | (s[6] << 8) | s[7];
    return -1;
}

int PALDO_unpack(const void* block, size_t length, void* output, size_t room) {
    int declared = PALDO_unpacksize(block, length);
    if (declared < 0 || size_t(declared) > room) return -1;
    const auto* s = static_cast<const uint8_t*>(block);
    auto* o = static_cast<uint8_t*>(output);
    size_t i = s[0] == 0x11 ? 8 : 5;
    const size_t size = size_t(declared);
    size_t d = 0;
    for (;;) {
        if (i >= length) return -1;
        unsigned b0 = s[i];
        size_t lits = 0, len = 0, off = 0, used;
        if (b0 < 0x80) {
            if (i + 2 > length) return -1;
            lits = b0 & 3;
            len = ((b0 >> 2) & 7) + 3;
            off = ((b0 >> 5) & 3) * 256 + s[i + 1] + 1;
            used = 2;
        } else if (b0 < 0xC0) {
            if (i + 3 > length) return -1;
            lits = s[i + 1] >> 6;
            len = (b0 & 0x3F) + 4;
            off = (s[i + 1] & 0x3F) * 256 + s[i + 2] + 1;
            used = 3;
        } else if (b0 < 0xE0) {
            if (i + 4 > length) return -1;
            lits = b0 & 3;
            len = ((b0 >> 2) & 3) * 256 + s[i + 3] + 5;
            off = ((b0 >> 4) & 1) * 65536 + s[i + 1] * 256 + s[i + 2] + 1;
            used = 4;
        } else if (b0 < 0xFC) {
            lits = ((b0 & 0x1F) + 1) * 4;
            used = 1;
        } else {
            lits = b0 & 3;
            used = 1;
        }
        i += used;
        // Both differences are safe from wrapping, since i has not passed length nor d size.
        if (lits > length - i || lits > size - d) return -1;
        if (lits) std::memcpy(o + d, s + i, lits);
        i += lits;
        d += lits;
        if (b0 >= 0xFC) break;
        if (len) {
            if (off > d || len > size - d) return -1;
            // Goes byte by byte because the source may overlap the bytes being written: offset 1
            // with length 5 repeats the last byte five times.
            for (size_t k = 0; k < len; ++k, ++d) o[d] = o[d - off];
        }
    }
    return d == size ? declared : -1;
}
