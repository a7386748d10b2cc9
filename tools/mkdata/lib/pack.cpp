/*
 * Encodes byte and pixel buffers into packed streams the matching decoders can expand. pack picks
 * the encoder from the type byte, while pack_blocks is called directly because it needs pixels and
 * a width. The Huffman coder plans first and writes second: it filters, turns bytes into events,
 * counts them, builds codes, then sends table and events through BitWriter. The encoders keep no
 * state between calls, and each answers input it cannot take with an empty vector. Sizes must stay
 * below 2^24 because headers hold them in three bytes.
 */
#include "tools/mkdata/lib/pack.h"

#include "sys/pack/pack.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <queue>

namespace mkdata {

namespace {

// Sizes go high byte first. An odd type carries the size twice, so its payload starts at byte 8
// instead of 5.
void header(Bytes& out, int type, size_t size) {
    out.push_back(uint8_t(type));
    out.push_back(0xFB);
    for (int rep = 0; rep < ((type & 1) ? 2 : 1); ++rep) {
        out.push_back(uint8_t(size >> 16));
        out.push_back(uint8_t(size >> 8));
        out.push_back(uint8_t(size));
    }
}

// Collects bits high bit first and appends a byte to out_ whenever eight are ready. The last
// partial byte stays in acc_ until finish is called.
class BitWriter {
  public:
    explicit BitWriter(Bytes& out) : out_(out) {}
    void put(uint32_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            acc_ = uint8_t((acc_ << 1) | ((value >> i) & 1));
            if (++n_ == 8) {
                out_.push_back(acc_);
                acc_ = 0;
                n_ = 0;
            }
        }
    }
    // k zero bits, a one and k + 2 bits: covers 2^(k+2) - 4 ... 2^(k+3) - 5.
    void number(uint32_t v) {
        // The count of zeros tells a reader how many bits follow. For v = 10, k is 1 because 10
        // lies in 4 to 11, so the output is 0, 1, then 10 - 4 = 6 in three bits: 01110. Zero comes
        // out as 100.
        unsigned k = 0;
        while (uint64_t(v) >= (uint64_t(1) << (k + 3)) - 4) ++k;
        put(0, k);
        put(1, 1);
        put(v - ((uint32_t(1) << (k + 2)) - 4), k + 2);
    }
    void finish() {
        if (n_) put(0, 8 - n_);
    }

  private:
    Bytes& out_;
    uint8_t acc_ = 0;
    unsigned n_ = 0;
};

// Huffman code lengths for the given frequencies, at most maxlen bits. Every
// symbol with a nonzero frequency gets a code; the code is complete.
std::vector<unsigned> codelengths(std::vector<uint64_t> freq, unsigned maxlen) {
    // Builds a Huffman tree and reads each length as the leaf's depth. A lone symbol would end up
    // with length 0, so the caller must supply at least two.
    size_t n = freq.size();
    for (;;) {
        std::vector<unsigned> len(n, 0);
        struct Node {
            uint64_t w;
            int id;
        };
        // Puts the smallest weight on top and breaks ties by the lower id, so equal input gives
        // the same tree on every run.
        auto cmp = [](const Node& a, const Node& b) { return a.w != b.w ? a.w > b.w : a.id > b.id; };
        std::priority_queue<Node, std::vector<Node>, decltype(cmp)> q(cmp);
        // Leaves take the first ids in symbol order, matching the leaf list below; merged nodes
        // come after them. A parent of -1 marks the root.
        std::vector<int> parent;
        for (size_t i = 0; i < n; ++i)
            if (freq[i]) {
                q.push({freq[i], int(parent.size())});
                parent.push_back(-1);
                len[i] = 1;
            }
        std::vector<int> leaf; // symbol of each leaf node
        for (size_t i = 0; i < n; ++i)
            if (freq[i]) leaf.push_back(int(i));
        while (q.size() > 1) {
            Node a = q.top();
            q.pop();
            Node b = q.top();
            q.pop();
            int id = int(parent.size());
            parent.push_back(-1);
            parent[a.id] = id;
            parent[b.id] = id;
            q.push({a.w + b.w, id});
        }
        unsigned worst = 0;
        for (size_t j = 0; j < leaf.size(); ++j) {
            unsigned depth = 0;
            for (int p = int(j); parent[p] >= 0; p = parent[p]) ++depth;
            len[leaf[j]] = depth;
            worst = std::max(worst, depth);
        }
        if (worst <= maxlen) return len;
        // Halving narrows the gaps between weights and so shortens the deepest codes, while the
        // added 1 keeps used symbols nonzero: 100 becomes 51 and 1 stays 1. Repeated rounds bring
        // every weight down to 1 or 2, so the loop ends for a limit of 16.
        for (uint64_t& f : freq)
            if (f) f = f / 2 + 1; // flatten and try again
    }
}

} // namespace

Bytes pack_lz(std::span<const uint8_t> data, bool odd) {
    if (data.size() >= (1u << 24)) return {};
    Bytes out(PACK_lzpackbound(data.size()));
    int n = PACK_lzpack(data.data(), int(data.size()), out.data(), 1);
    if (n <= 0) return {};
    out.resize(size_t(n));
    if (odd) {
        out[0] = 0x11;
        // Copied out first because insert may move the vector's storage, and its source range must
        // not point into the same vector.
        const uint8_t size[3] = {out[2], out[3], out[4]};
        out.insert(out.begin() + 5, size, size + 3);
    }
    return out;
}

Bytes pack_huffman(std::span<const uint8_t> data, int type, HuffOptions options) {
    if (type < 0x30 || type > 0x35 || data.size() >= (1u << 24)) return {};
    // Undo the running sums the decoder applies afterwards.
    Bytes v(data.begin(), data.end());
    // Types 0x32 and 0x33 run this once, 0x34 and 0x35 twice. One pass turns 5, 7, 10 into 5, 2,
    // 3; differences wrap modulo 256.
    for (int pass = 0; pass < ((type - 0x30) >> 1); ++pass) {
        uint8_t prev = 0;
        for (uint8_t& b : v) {
            uint8_t t = b;
            b = uint8_t(b - prev);
            prev = t;
        }
    }

    std::vector<uint64_t> freq(256, 0);
    for (uint8_t b : v) ++freq[b];
    int escape = options.escape;
    // An escape out of range means choose: the lowest of the least frequent values, counted after
    // the delta passes, since those are the bytes being coded.
    if (escape < 0 || escape > 255) escape = int(std::min_element(freq.begin(), freq.end()) - freq.begin());

    // Events: a byte value (-1 - literal of the escape value), or a run.
    struct Event {
        int symbol;   // 0-255, or -1 for an escape
        uint32_t run; // escape: > 0 run length, 0 a literal byte
        uint8_t byte;
    };
    std::vector<Event> events;
    // The counts start over because runs swallow bytes; the code must be fitted to the symbols
    // really sent.
    std::fill(freq.begin(), freq.end(), 0);
    for (size_t i = 0; i < v.size();) {
        uint8_t b = v[i];
        if (b == escape) {
            events.push_back({-1, 0, b});
        } else {
            events.push_back({b, 0, b});
            ++freq[b];
        }
        // Counts the repeats after the byte just emitted. Four equal bytes become one byte and a
        // run of 3. A single repeat is left to the next round as an ordinary byte.
        size_t r = 0;
        while (options.runs && i + 1 + r < v.size() && v[i + 1 + r] == b) ++r;
        if (r >= 2) {
            events.push_back({-1, uint32_t(r), 0});
        } else {
            r = 0;
        }
        i += 1 + r;
    }
    uint64_t escapes = 1; // the end
    for (const Event& e : events)
        if (e.symbol < 0) ++escapes;
    freq[escape] = escapes;
    // A code needs two symbols.
    size_t used = std::count_if(freq.begin(), freq.end(), [](uint64_t f) { return f != 0; });
    // Happens for empty input, or when each event is an escape. The neighbouring value gets a code
    // that is never sent.
    if (used < 2) freq[(escape + 1) & 0xFF] = 1;

    std::vector<unsigned> len = codelengths(freq, 16);
    std::vector<int> order;
    for (int s = 0; s < 256; ++s)
        if (len[s]) order.push_back(s);
    // The stable sort keeps equal lengths in byte order, so the table and the code assignment
    // below follow one fixed sequence.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return len[a] < len[b]; });
    unsigned maxlen = len[order.back()];
    std::vector<uint32_t> count(maxlen + 1, 0), code(256, 0);
    for (int s : order) ++count[len[s]];
    // Canonical codes: count upward and append a zero bit whenever the length grows. Lengths 1, 2,
    // 2 give 0, 10, 11.
    uint32_t next = 0;
    unsigned cur = 0;
    for (int s : order) {
        while (cur < len[s]) {
            next <<= 1;
            ++cur;
        }
        code[s] = next++;
    }

    Bytes out;
    header(out, type, data.size());
    BitWriter w(out);
    w.put(uint32_t(escape), 8);
    for (unsigned l = 1; l <= maxlen; ++l) w.number(count[l]);
    // Each symbol is sent as the number of still unused values skipped since the previous one,
    // wrapping at 255. The order 5, 7, 2 gives 5, 1, 250.
    bool taken[256] = {};
    int cursor = -1;
    for (int s : order) {
        uint32_t n = 0;
        for (int x = (cursor + 1) & 0xFF; x != s; x = (x + 1) & 0xFF)
            if (!taken[x]) ++n;
        w.number(n);
        taken[s] = true;
        cursor = s;
    }
    auto sym = [&](int s) { w.put(code[s], len[s]); };
    for (const Event& e : events) {
        if (e.symbol >= 0) {
            sym(e.symbol);
        } else if (e.run) {
            sym(escape);
            w.number(e.run);
        } else {
            // A run length of 0 is free to mean something else: a following 0 bit announces a raw
            // byte, a 1 bit the end of the stream.
            sym(escape);
            w.number(0);
            w.put(0, 1);
            w.put(e.byte, 8);
        }
    }
    sym(escape);
    w.number(0);
    w.put(1, 1);
    w.finish();
    return out;
}

// Repeatedly replaces the commonest adjacent pair with a byte value the data does not use. Writes
// the definitions first, then the remaining tokens.
Bytes pack_pairs(std::span<const uint8_t> data, bool odd, int maxpairs) {
    if (data.size() >= (1u << 24)) return {};
    bool present[256] = {};
    for (uint8_t b : data) present[b] = true;
    // The escape is never 0 (escape + 0 ends the stream); an unused value
    // spares escaping literals.
    int escape = 0;
    for (int b = 1; b < 256 && !escape; ++b)
        if (!present[b]) escape = b;
    // With values 1 to 255 all present, the free list stays empty too, so no pairs are defined and
    // the stream only doubles each 0xFF.
    if (!escape) escape = 0xFF;
    std::vector<int> free;
    for (int b = 1; b < 256; ++b)
        if (!present[b] && b != escape) free.push_back(b);

    std::vector<uint8_t> tok(data.begin(), data.end());
    struct Def {
        uint8_t code, first, second;
    };
    std::vector<Def> defs;
    std::vector<uint32_t> pairs(65536);
    size_t limit = size_t(std::clamp(maxpairs, 0, 255));
    while (defs.size() < limit && defs.size() < free.size() && tok.size() >= 2) {
        // Recounted each round because tokens now include earlier codes. A definition may
        // therefore build on earlier ones, and the definitions are written in that order.
        std::fill(pairs.begin(), pairs.end(), 0);
        for (size_t i = 0; i + 1 < tok.size(); ++i) ++pairs[(tok[i] << 8) | tok[i + 1]];
        size_t best = size_t(std::max_element(pairs.begin(), pairs.end()) - pairs.begin());
        // A definition costs three bytes and each replacement saves one, so fewer than four
        // occurrences cannot gain.
        if (pairs[best] < 4) break;
        uint8_t code = uint8_t(free[defs.size()]), a = uint8_t(best >> 8), b = uint8_t(best);
        defs.push_back({code, a, b});
        // Compacts in place; o never passes i, so unread tokens are not overwritten.
        size_t o = 0;
        for (size_t i = 0; i < tok.size();) {
            if (i + 1 < tok.size() && tok[i] == a && tok[i + 1] == b) {
                tok[o++] = code;
                i += 2;
            } else {
                tok[o++] = tok[i++];
            }
        }
        tok.resize(o);
    }

    Bytes out;
    header(out, odd ? 0x47 : 0x46, data.size());
    out.push_back(uint8_t(escape));
    out.push_back(uint8_t(defs.size()));
    for (const Def& d : defs) out.insert(out.end(), {d.code, d.first, d.second});
    for (uint8_t t : tok) {
        // A literal escape is doubled. Since the escape is not 0, this cannot be mistaken for the
        // end mark below.
        if (t == escape) out.push_back(uint8_t(escape));
        out.push_back(t);
    }
    out.push_back(uint8_t(escape));
    out.push_back(0);
    return out;
}

namespace {

// Squared colour distance. The 5-bit channels weigh 4 because one of their steps spans about two
// of the 6-bit channel's, and 2 squared is 4.
unsigned dist(unsigned a, unsigned b) {
    int dr = int((a >> 11) & 31) - int((b >> 11) & 31);
    int dg = int((a >> 5) & 63) - int((b >> 5) & 63);
    int db = int(a & 31) - int(b & 31);
    return unsigned(4 * dr * dr + dg * dg + 4 * db * db);
}

// The palette the decoder builds from two end colours.
void palette(unsigned c0, unsigned c1, unsigned pal[4]) {
    auto field = [](unsigned a, unsigned b, unsigned shift, unsigned mask, uint32_t fa, uint32_t fb) {
        return ((((a >> shift) & mask) * fa + ((b >> shift) & mask) * fb) >> 16) << shift;
    };
    auto mix = [&](uint32_t fa, uint32_t fb) {
        return field(c0, c1, 11, 31, fa, fb) | field(c0, c1, 5, 63, fa, fb) | field(c0, c1, 0, 31, fa, fb);
    };
    // Zero means transparent in the output, so an end colour of 0 becomes 1. The mode test below
    // still compares the unchanged values.
    pal[0] = c0 ? c0 : 1;
    pal[1] = c1 ? c1 : 1;
    if (c1 < c0) {
        // Weights are fractions of 65536, here two thirds and one third. Channel values 31 and 0
        // mix to 20 and 10, rounding down.
        pal[2] = mix(43690, 21846);
        pal[3] = mix(21846, 43690);
    } else {
        pal[2] = mix(32768, 32768);
        pal[3] = 0;
    }
}

} // namespace

Bytes pack_blocks(std::span<const uint16_t> pixels, int width, int height, int type) {
    // The width must fit the header's two bytes and fill whole blocks. The height may be any
    // positive number: 10 rows make three block rows.
    if (type < 0x18 || type > 0x1B || width <= 0 || height <= 0 || width % 4 || width > 0xFFFF) return {};
    size_t size = size_t(width) * size_t(height) * 2;
    if (size >= (1u << 24) || pixels.size() < size / 2) return {};
    Bytes out{uint8_t(type), 0xFB, uint8_t(size >> 16), uint8_t(size >> 8),
              uint8_t(size), 0,    uint8_t(width >> 8), uint8_t(width)};
    for (int by = 0; by < height; by += 4) {
        for (int bx = 0; bx < width; bx += 4) {
            unsigned px[16];
            bool clear = false;
            for (int i = 0; i < 16; ++i) {
                // Below the last row of a short block row: that row again.
                int y = std::min(by + i / 4, height - 1);
                px[i] = pixels[size_t(y) * size_t(width) + size_t(bx + i % 4)];
                if (!px[i]) clear = true;
            }
            // End colours: the two opaque pixels furthest apart.
            unsigned lo = 0, hi = 0, far = 0;
            bool any = false;
            for (int i = 0; i < 16; ++i) {
                if (!px[i]) continue;
                if (!any) lo = hi = px[i], any = true;
                for (int j = i + 1; j < 16; ++j)
                    if (px[j] && dist(px[i], px[j]) > far) far = dist(px[i], px[j]), lo = px[i], hi = px[j];
            }
            if (lo > hi) std::swap(lo, hi);
            // Four colours (c1 < c0) unless the block is one colour or has
            // transparent pixels, which only the second mode's index 3 gives.
            unsigned c0 = hi, c1 = lo;
            // The order of the two colours is the mode flag, so it must survive into the output. A
            // fully transparent block keeps both at 0 and gets index 3 throughout.
            if (clear || lo == hi) c0 = lo, c1 = hi;
            unsigned pal[4];
            palette(c0, c1, pal);
            bool four = c1 < c0;
            uint8_t idx[4] = {};
            for (int i = 0; i < 16; ++i) {
                // Index 3 stands for transparent pixels in the second mode. Opaque pixels there
                // search just the first three entries, so none can turn transparent.
                unsigned pick = 3;
                if (px[i] || four) {
                    unsigned best = ~0u;
                    for (unsigned k = 0; k < (four ? 4u : 3u); ++k)
                        if (dist(px[i], pal[k]) < best) best = dist(px[i], pal[k]), pick = k;
                }
                // The leftmost pixel takes the lowest two bits: picks 0, 1, 2, 3 along a row give
                // 0xE4.
                idx[i / 4] = uint8_t(idx[i / 4] | (pick << ((i % 4) * 2)));
            }
            // Eight bytes per block, with the colours low byte first, unlike the size and width in
            // the header.
            out.insert(out.end(), {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), idx[0],
                                   idx[1], idx[2], idx[3]});
        }
    }
    return out;
}

Bytes pack(std::span<const uint8_t> data, int type) {
    switch (type) {
    case 0x10:
    case 0x11:
        return pack_lz(data, type & 1);
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
        return pack_huffman(data, type);
    case 0x46:
    case 0x47:
        return pack_pairs(data, type & 1);
    default:
        return {};
    }
}

bool write_bytes(const std::string& path, std::span<const uint8_t> bytes) {
    // Opening truncates, so a file already at this path loses its old contents even if the write
    // then fails.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f) f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (f) f.close(); // a failed flush is a failed write
    if (!f) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace mkdata
