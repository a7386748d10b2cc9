// Packed data: the decoders against hand-made streams and against the data
// builder's writers.
#include "sys/pack/pack.h"

#include "tools/mkdata/lib/pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using mkdata::Bytes;

Bytes from(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Decodes with exact-sized heap buffers, so that the sanitizer sees any byte
// read or written outside them.
long decode(const Bytes& packed, Bytes& out, size_t capacity) {
    Bytes src(packed);
    out.assign(capacity, 0xAA);
    std::vector<uint8_t>* dst = &out;
    return PACK_unpackbuf(src.data(), src.size(), capacity ? dst->data() : nullptr, capacity);
}

Bytes text(size_t n) {
    static const char* words[] = {"puck ", "stick ", "goal ", "ice ", "line change ", "power play ", "\n"};
    std::mt19937 rng(7);
    Bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % 7];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

Bytes noise(size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = uint8_t(rng());
    return out;
}

// A 5-6-5 gradient with a ring, as little-endian bytes.
Bytes image(int w, int h) {
    Bytes out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int d = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2);
            unsigned c = ((x * 31 / w) << 11) | ((y * 63 / h) << 5) | (d < 100 ? 31 : 0);
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
        }
    return out;
}

// Byte values with sharply falling frequencies, so that codes run past 8 bits
// and the writer has to limit them to 16.
Bytes skewed() {
    Bytes out;
    size_t f = 1;
    for (int v = 0; v < 30; ++v) {
        out.insert(out.end(), f, uint8_t(v * 7));
        f = f * 3 / 2 + 1;
    }
    std::mt19937 rng(3);
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

struct Sample {
    const char* name;
    Bytes data;
};

std::vector<Sample> samples() {
    Bytes ramp(3000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * i / 7);
    return {{"empty", {}},
            {"one", {0x42}},
            {"text", text(5000)},
            {"zeros", Bytes(70000, 0)},
            {"noise", noise(4000)},
            {"image", image(64, 32)},
            {"ramp", ramp},
            {"skewed", skewed()},
            {"bigtext", text(100000)}};
}

const int kTypes[] = {0x10, 0x11, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x46, 0x47};

TEST(PackLz, EndCommandOnlyAndFinalLiterals) {
    struct Case {
        Bytes stream;
        Bytes out;
    } cases[] = {
        {{0x10, 0xFB, 0, 0, 0, 0xFC}, {}},
        {{0x10, 0xFB, 0, 0, 1, 0xFD, 'a'}, {'a'}},
        {{0x10, 0xFB, 0, 0, 2, 0xFE, 'a', 'b'}, {'a', 'b'}},
        {{0x10, 0xFB, 0, 0, 3, 0xFF, 'a', 'b', 'c'}, {'a', 'b', 'c'}},
        {{0x11, 0xFB, 0, 0, 2, 0, 0, 2, 0xFE, 'x', 'y'}, {'x', 'y'}},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(decode(c.stream, out, c.out.size()), long(c.out.size()));
        EXPECT_EQ(out, c.out);
        size_t used = 0;
        EXPECT_EQ(PACK_lzscanbuf(c.stream.data(), c.stream.size(), &used), long(c.out.size()));
        EXPECT_EQ(used, c.stream.size());
    }
}

TEST(PackLz, OffsetOneRepeatsThePreviousByte) {
    // One literal 'A', then a match of length 10 at offset 1.
    Bytes stream{0x10, 0xFB, 0, 0, 11, 0x1D, 0x00, 'A', 0xFC};
    Bytes out;
    ASSERT_EQ(decode(stream, out, 11), 11);
    EXPECT_EQ(out, Bytes(11, 'A'));
    // The classic entry points agree.
    Bytes dst(11);
    EXPECT_EQ(PACK_unpack(stream.data(), dst.data()), 11);
    EXPECT_EQ(PACK_lzunpack(stream.data(), nullptr, 0), 11);
    EXPECT_EQ(PACK_lzunpack(stream.data(), dst.data(), 1), 11);
    int len = 0;
    EXPECT_EQ(PACK_lzscan(stream.data(), &len), 11);
    EXPECT_EQ(len, 9);
}

// Random commands of every form, decoded byte by byte here as the code
// defines them: the word-copying decoder must give the same bytes, for every
// period of an overlapping match, and refuse a match that reaches before the
// output wherever it stands.
TEST(PackLz, WordCopiesMatchTheByteByByteCode) {
    std::mt19937 rng(21);
    for (int round = 0; round < 40; ++round) {
        Bytes body, want;
        auto literals = [&](size_t k) {
            for (size_t i = 0; i < k; ++i) {
                uint8_t b = uint8_t(rng());
                body.push_back(b);
                want.push_back(b);
            }
        };
        auto match = [&](size_t off, size_t len) {
            for (size_t i = 0; i < len; ++i) want.push_back(want[want.size() - off]);
        };
        literals(4);
        body.insert(body.begin(), 0xE0); // 4 literals
        bool bad = round % 10 == 9;
        for (int c = 0; c < 300; ++c) {
            unsigned form = rng() % 4;
            size_t lit = rng() % 4;
            size_t have = want.size() + lit;
            size_t small = rng() % 3 ? 1 + rng() % 20 : 1 + rng() % 1024;
            if (small > have) small = have;
            if (bad && c == 150) {
                ASSERT_LT(have, size_t(0x1FFFF));
                form = 2, small = have + 1; // reaches before the output
            }
            if (form == 0 && small <= 1024) {
                size_t len = 3 + rng() % 8, off = small - 1;
                body.push_back(uint8_t(((off >> 8) << 5) | ((len - 3) << 2) | lit));
                body.push_back(uint8_t(off));
                literals(lit);
                if (small <= want.size()) match(small, len);
            } else if (form == 1) {
                size_t len = 4 + rng() % 64, off = std::min<size_t>(small, 0x4000) - 1;
                body.push_back(uint8_t(0x80 | (len - 4)));
                body.push_back(uint8_t((lit << 6) | (off >> 8)));
                body.push_back(uint8_t(off));
                literals(lit);
                if (off + 1 <= want.size()) match(off + 1, len);
            } else if (form == 2) {
                size_t len = 5 + rng() % 1024, off = small - 1;
                body.push_back(uint8_t(0xC0 | ((off >> 16) << 4) | (((len - 5) >> 8) << 2) | lit));
                body.push_back(uint8_t(off >> 8));
                body.push_back(uint8_t(off));
                body.push_back(uint8_t(len - 5));
                literals(lit);
                if (small <= want.size()) match(small, len);
            } else {
                size_t run = 4 * (1 + rng() % 28);
                body.push_back(uint8_t(0xE0 | (run / 4 - 1)));
                literals(run);
            }
        }
        body.push_back(0xFC);
        size_t n = want.size();
        Bytes stream{0x10, 0xFB, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        stream.insert(stream.end(), body.begin(), body.end());
        Bytes out;
        Bytes classic(n + 1);
        if (bad) {
            EXPECT_EQ(decode(stream, out, n), PACK_BAD) << round;
            EXPECT_EQ(PACK_lzunpack(stream.data(), classic.data(), 1), 0) << round;
            continue;
        }
        ASSERT_EQ(decode(stream, out, n), long(n)) << round;
        EXPECT_EQ(out, want) << round;
        ASSERT_EQ(PACK_lzunpack(stream.data(), classic.data(), 1), int(n));
        EXPECT_EQ(Bytes(classic.begin(), classic.begin() + long(n)), want);
    }
}

TEST(PackLz, PackingThreeBytes) {
    Bytes in = from("abc"), out(16, 0);
    ASSERT_EQ(PACK_lzpack(in.data(), 3, out.data(), 1), 9);
    out.resize(9);
    EXPECT_EQ(out, (Bytes{0x10, 0xFB, 0, 0, 3, 0xFF, 'a', 'b', 'c'}));
    EXPECT_EQ(PACK_lzpack(in.data(), 3, nullptr, 1), 9);
    EXPECT_EQ(PACK_lzpack(in.data(), 3, out.data(), 0), 9);
    Bytes none(8);
    EXPECT_EQ(PACK_lzpack(nullptr, 0, none.data(), 1), 6);
    EXPECT_EQ(none[5], 0xFC);
}

TEST(PackLz, PackerIsDeterministicAndBounded) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        Bytes a = mkdata::pack_lz(s.data), b = mkdata::pack_lz(s.data);
        EXPECT_EQ(a, b);
        EXPECT_LE(a.size(), PACK_lzpackbound(s.data.size()));
        EXPECT_EQ(PACK_lzpack(s.data.data(), int(s.data.size()), nullptr, 0), int(a.size()));
    }
    // Exactly sized input: the hash never looks past it (the sanitizer
    // watches), and a long run packs small.
    Bytes zeros(70000, 0);
    EXPECT_LT(mkdata::pack_lz(zeros).size(), 700u);
    EXPECT_EQ(PACK_lzpack(zeros.data(), 1 << 24, nullptr, 0), 0);
}

// The search as the code defines it, the long way: at each position every
// earlier position within 0x7FFF bytes that starts with the same three bytes,
// newest first; a candidate counts when its byte at the best length so far
// matches; the highest length - cost wins, the first on ties; the walk stops
// at 1028 bytes. Then the commands as the encoder writes them.
Bytes exhaustive(const Bytes& s) {
    size_t n = s.size();
    Bytes o{0x10, 0xFB, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    std::unordered_map<uint32_t, std::vector<uint32_t>> lists;
    std::vector<size_t> at(n);
    for (size_t i = 0; i + 3 <= n; ++i) {
        auto& l = lists[uint32_t((s[i] << 16) | (s[i + 1] << 8) | s[i + 2])];
        at[i] = l.size();
        l.push_back(uint32_t(i));
    }
    auto cost = [](size_t off, size_t len) -> size_t {
        if (off - 1 < 1024 && len <= 10) return 2;
        if (off - 1 <= 0x3FFF && len <= 67) return 3;
        return 4;
    };
    auto runs = [&](size_t& from, size_t to) {
        while (to - from >= 4) {
            size_t run = std::min<size_t>((to - from) & ~size_t(3), 112);
            o.push_back(uint8_t(0xE0 | ((run >> 2) - 1)));
            o.insert(o.end(), s.begin() + long(from), s.begin() + long(from + run));
            from += run;
        }
    };
    size_t pos = 0, lit = 0;
    while (pos < n) {
        size_t bestlen = 2, bestoff = 0;
        long bestscore = 0;
        if (n - pos >= 3) {
            size_t maxlen = std::min<size_t>(n - pos, 1028);
            const auto& l = lists[uint32_t((s[pos] << 16) | (s[pos + 1] << 8) | s[pos + 2])];
            for (size_t k = at[pos]; k-- > 0 && pos - l[k] <= 0x7FFF;) {
                if (bestlen >= maxlen) break;
                size_t c = l[k];
                if (s[c + bestlen] != s[pos + bestlen]) continue;
                size_t len = 0;
                while (len < maxlen && s[c + len] == s[pos + len]) ++len;
                long score = long(len) - long(cost(pos - c, len));
                if (score > bestscore) bestscore = score, bestlen = len, bestoff = pos - c;
                if (len >= 1028) break;
            }
        }
        if (bestscore <= 0) {
            ++pos;
            continue;
        }
        runs(lit, pos);
        size_t k = pos - lit, off = bestoff - 1, len = bestlen;
        switch (cost(bestoff, len)) {
        case 2:
            o.insert(o.end(), {uint8_t(((off >> 8) << 5) | ((len - 3) << 2) | k), uint8_t(off)});
            break;
        case 3:
            o.insert(o.end(), {uint8_t(0x80 | (len - 4)), uint8_t((k << 6) | (off >> 8)), uint8_t(off)});
            break;
        default:
            o.insert(o.end(), {uint8_t(0xC0 | ((off >> 16) << 4) | (((len - 5) >> 8) << 2) | k),
                               uint8_t(off >> 8), uint8_t(off), uint8_t(len - 5)});
        }
        o.insert(o.end(), s.begin() + long(lit), s.begin() + long(pos));
        pos += len;
        lit = pos;
    }
    runs(lit, n);
    o.push_back(uint8_t(0xFC | (n - lit)));
    o.insert(o.end(), s.begin() + long(lit), s.end());
    return o;
}

TEST(PackLz, PackerFindsWhatTheExhaustiveSearchFinds) {
    std::mt19937 rng(9);
    auto alphabet = [&](size_t n, const char* letters) {
        Bytes b(n);
        size_t k = std::strlen(letters);
        for (uint8_t& c : b) c = uint8_t(letters[rng() % k]);
        return b;
    };
    auto runs = [&](size_t n) { // long runs that almost repeat
        Bytes b;
        while (b.size() < n) {
            b.insert(b.end(), rng() % 1500, 'a');
            b.push_back(uint8_t('b' + rng() % 3));
        }
        b.resize(n);
        return b;
    };
    Bytes periodic;
    for (int i = 0; periodic.size() < 50000; ++i) {
        Bytes row = image(300, 1);
        row[size_t(i % 600)] ^= 1;
        periodic.insert(periodic.end(), row.begin(), row.end());
    }
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"text", text(60000)},         {"noise", noise(20000)},           {"image", image(128, 128)},
        {"ab", alphabet(12000, "ab")}, {"acgt", alphabet(40000, "acgt")}, {"runs", runs(70000)},
        {"periodic", periodic},        {"zeros", Bytes(5000, 0)},         {"short", from("abcabcabcabcX")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes got(PACK_lzpackbound(c.data.size()));
        got.resize(size_t(PACK_lzpack(c.data.data(), int(c.data.size()), got.data(), 1)));
        EXPECT_EQ(got, exhaustive(c.data));
    }
}

TEST(PackLz, MatchesFoundPast32K) {
    // A repeat at distance 10000 that starts beyond the first 32 KB.
    Bytes data = noise(40000);
    data.insert(data.end(), data.begin() + 30000, data.begin() + 40000);
    Bytes packed = mkdata::pack_lz(data);
    EXPECT_LT(packed.size(), 41000u);
    Bytes out;
    ASSERT_EQ(decode(packed, out, data.size()), long(data.size()));
    EXPECT_EQ(out, data);
}

TEST(Pack, RoundTripsEveryCode) {
    for (const Sample& s : samples()) {
        for (int type : kTypes) {
            SCOPED_TRACE(std::string(s.name) + " type " + std::to_string(type));
            Bytes packed = mkdata::pack(s.data, type);
            ASSERT_FALSE(packed.empty());
            EXPECT_EQ(packed[0], type);
            EXPECT_EQ(PACK_unpacksize(packed.data()), int(s.data.size()));
            Bytes out;
            ASSERT_EQ(decode(packed, out, s.data.size()), long(s.data.size()));
            EXPECT_EQ(out, s.data);
            Bytes dst(s.data.size() + 1);
            EXPECT_EQ(PACK_unpack(packed.data(), dst.data()), int(s.data.size()));
        }
    }
}

TEST(Pack, CodesShrinkWhatTheyShould) {
    Bytes t = text(20000), z(20000, 0);
    Bytes ramp(20000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 3);
    EXPECT_LT(mkdata::pack_lz(t).size(), t.size() / 2);
    EXPECT_LT(mkdata::pack_huffman(z).size(), 20u);
    EXPECT_LT(mkdata::pack_huffman(t).size(), t.size() * 6 / 10);
    EXPECT_LT(mkdata::pack_pairs(t).size(), t.size() * 6 / 10);
    // A ramp is a constant after one delta pass, and a run after it.
    EXPECT_GT(mkdata::pack_huffman(ramp, 0x30).size(), 10000u);
    EXPECT_LT(mkdata::pack_huffman(ramp, 0x32).size(), 30u);
}

TEST(PackHuffman, EscapeCases) {
    struct Case {
        const char* name;
        Bytes data;
        mkdata::HuffOptions options;
    } cases[] = {
        // The escape value itself as data: escape, 0, bit 0, 8 bits.
        {"escape as literal", from("banana band"), {'a', true}},
        {"only the escape value", Bytes(5, 'a'), {'a', false}},
        {"every byte value", noise(2000, 9), {-1, true}},
        {"run first", Bytes(1000, 7), {-1, true}},
        {"long run after escape literal",
         [] {
             Bytes b(1, 0x55);
             b.insert(b.end(), 100000, 0x55);
             return b;
         }(),
         {0x55, true}},
        {"runs off", from("aaaaabbbbbbbbbbc"), {-1, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int type : {0x30, 0x33, 0x34}) {
            Bytes packed = mkdata::pack_huffman(c.data, type, c.options);
            Bytes out;
            ASSERT_EQ(decode(packed, out, c.data.size()), long(c.data.size()));
            EXPECT_EQ(out, c.data);
        }
    }
}

// The decoder writes a literal equal to the escape, and runs of it; a run
// escape with nothing before it is refused.
TEST(PackHuffman, HandMadeStreams) {
    Bytes data = from("EEAEAAAAE");
    Bytes packed = mkdata::pack_huffman(data, 0x30, {'E', true});
    Bytes out;
    ASSERT_EQ(decode(packed, out, data.size()), long(data.size()));
    EXPECT_EQ(out, data);

    // A run escape with no byte before it has nothing to repeat.
    Bytes bad{0x30, 0xFB, 0, 0, 3};
    // Escape 0x00; two codes of length 1 (number 2: 110); symbols 0 and 1
    // (number 0 each: 100); then the escape (code 0) and number 3 (111).
    uint32_t bits = 0;
    int nb = 0;
    auto put = [&](uint32_t v, int k) {
        for (int i = k - 1; i >= 0; --i) {
            bits = (bits << 1) | ((v >> i) & 1);
            if (++nb == 8) bad.push_back(uint8_t(bits)), bits = 0, nb = 0;
        }
    };
    put(0, 8);
    put(0b110, 3);
    put(0b100, 3);
    put(0b100, 3);
    put(0, 1);
    put(0b111, 3);
    put(0, 1);     // escape again
    put(0b100, 3); // number 0
    put(1, 1);     // end
    if (nb) put(0, 8 - nb);
    EXPECT_EQ(decode(bad, out, 3), PACK_BAD);
}

TEST(PackPairs, NestedPairsAndBadDefinitions) {
    // 'X' = "ab", 'Y' = "XX": "abab" twice, with the escape '!' as a literal.
    Bytes ok{0x46, 0xFB, 0, 0, 10, '!', 2, 'X', 'a', 'b', 'Y', 'X', 'X', 'Y', '!', '!', 'Y', 'c', '!', 0};
    Bytes out;
    ASSERT_EQ(decode(ok, out, 10), 10);
    EXPECT_EQ(out, from("abab!ababc"));

    struct Case {
        const char* name;
        Bytes stream;
    } bad[] = {
        {"cycle", {0x46, 0xFB, 0, 0, 4, '!', 2, 'X', 'Y', 'a', 'Y', 'X', 'b', 'X', '!', 0}},
        {"self", {0x46, 0xFB, 0, 0, 4, '!', 1, 'X', 'X', 'X', 'X', '!', 0}},
        {"escape defined", {0x46, 0xFB, 0, 0, 2, '!', 1, '!', 'a', 'b', '!', 0}},
        {"expansion past size", {0x46, 0xFB, 0, 0, 3, '!', 2, 'X', 'a', 'b', 'Y', 'X', 'X', 'Y', '!', 0}},
        {"no end", {0x46, 0xFB, 0, 0, 2, '!', 0, 'a', 'b'}},
        {"short of size", {0x46, 0xFB, 0, 0, 3, '!', 0, 'a', 'b', '!', 0}},
        {"definitions cut off", {0x46, 0xFB, 0, 0, 3, '!', 5, 'X', 'a'}},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        size_t size = c.stream[4];
        EXPECT_EQ(decode(c.stream, out, size), PACK_BAD);
    }
}

uint16_t rgb(unsigned r, unsigned g, unsigned b) {
    return uint16_t((r << 11) | (g << 5) | b);
}

TEST(PackBlocks, BothModes) {
    uint16_t hi = rgb(30, 60, 0), lo = rgb(0, 0, 30);
    auto block = [](uint16_t c0, uint16_t c1, uint8_t row) {
        return Bytes{
            0x18, 0xFB, 0,   0,  32, 0, 0, 4, uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
            row,  row,  row, row};
    };
    auto pixels = [](const Bytes& out) {
        std::vector<uint16_t> p;
        for (size_t i = 0; i + 1 < out.size(); i += 2) p.push_back(uint16_t(out[i] | (out[i + 1] << 8)));
        return p;
    };
    Bytes out;
    // c1 < c0: thirds, each field on its own. Row indexes 0, 1, 2, 3.
    ASSERT_EQ(decode(block(hi, lo, 0b11100100), out, 32), 32);
    std::vector<uint16_t> p = pixels(out);
    EXPECT_EQ(p[0], hi);
    EXPECT_EQ(p[1], lo);
    EXPECT_EQ(p[2], rgb(19, 39, 10)); // (2 hi + lo) / 3, rounded down
    EXPECT_EQ(p[3], rgb(10, 20, 19)); // (hi + 2 lo) / 3
    EXPECT_EQ(p[15], p[3]);
    // c0 <= c1: the average and 0; a colour of 0 is written as 1.
    ASSERT_EQ(decode(block(0, hi, 0b11100100), out, 32), 32);
    p = pixels(out);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], hi);
    EXPECT_EQ(p[2], rgb(15, 30, 0));
    EXPECT_EQ(p[3], 0);
}

TEST(PackBlocks, WriterRoundTrips) {
    // Two colours per block and transparent pixels come back exactly.
    const int w = 16, h = 12;
    std::vector<uint16_t> px(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int b = (y / 4) * 4 + x / 4;
            bool a = (x + y) % 3 == 0;
            px[y * w + x] = (b % 3 == 2 && a) ? 0 : a ? rgb(b, 2 * b, 31 - b) : rgb(31 - b, 63 - b, b);
        }
    for (int type : {0x18, 0x19, 0x1A, 0x1B}) {
        Bytes packed = mkdata::pack_blocks(px, w, h, type);
        Bytes out;
        ASSERT_EQ(decode(packed, out, w * h * 2), w * h * 2);
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(out[2 * i] | (out[2 * i + 1] << 8), px[i]) << i;
    }
    // A smooth image comes back close.
    Bytes img = image(32, 32);
    std::vector<uint16_t> g(32 * 32);
    std::memcpy(g.data(), img.data(), img.size());
    Bytes out;
    ASSERT_EQ(decode(mkdata::pack_blocks(g, 32, 32), out, img.size()), long(img.size()));
    for (size_t i = 0; i < g.size(); ++i) {
        unsigned a = g[i], b = out[2 * i] | (out[2 * i + 1] << 8);
        EXPECT_LE(std::abs(int(a >> 11) - int(b >> 11)), 3) << i;
        EXPECT_LE(std::abs(int((a >> 5) & 63) - int((b >> 5) & 63)), 6) << i;
        EXPECT_LE(std::abs(int(a & 31) - int(b & 31)), 16) << i;
    }
    EXPECT_TRUE(mkdata::pack_blocks(g, 30, 32).empty());
}

// An image whose height is not a multiple of 4 decodes the rows it has: the
// last block row is cut at the size, never written past it.
TEST(PackBlocks, AnyHeightDecodesTheRowsItHas) {
    // 8 x 6: two block rows of two blocks, each block one colour per index.
    const uint16_t ends[4][2] = {{rgb(31, 0, 0), rgb(0, 0, 31)},
                                 {rgb(0, 63, 0), rgb(1, 1, 1)},
                                 {rgb(2, 4, 6), rgb(20, 40, 30)},
                                 {rgb(5, 5, 5), rgb(6, 6, 6)}};
    const uint8_t rows[4] = {0b00011011, 0b11100100, 0b01010101, 0b00000000};
    Bytes packed{0x18, 0xFB, 0, 0, 96, 0, 0, 8};
    for (auto& e : ends)
        packed.insert(packed.end(), {uint8_t(e[0]), uint8_t(e[0] >> 8), uint8_t(e[1]), uint8_t(e[1] >> 8),
                                     rows[0], rows[1], rows[2], rows[3]});
    Bytes out;
    ASSERT_EQ(decode(packed, out, 96), 96);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            int b = (y / 4) * 2 + x / 4;
            unsigned c0 = ends[b][0], c1 = ends[b][1];
            unsigned idx = (rows[y % 4] >> ((x % 4) * 2)) & 3;
            unsigned want = idx == 0 ? c0 : idx == 1 ? c1 : 0;
            if (idx >= 2) {
                auto f = [&](int sh, unsigned m, uint32_t a, uint32_t b2) {
                    return ((((c0 >> sh) & m) * a + ((c1 >> sh) & m) * b2) >> 16) << sh;
                };
                if (c1 < c0) {
                    uint32_t a = idx == 2 ? 43690 : 21846, b2 = idx == 2 ? 21846 : 43690;
                    want = f(11, 31, a, b2) | f(5, 63, a, b2) | f(0, 31, a, b2);
                } else {
                    want = idx == 2
                               ? f(11, 31, 32768, 32768) | f(5, 63, 32768, 32768) | f(0, 31, 32768, 32768)
                               : 0;
                }
            }
            EXPECT_EQ(out[(y * 8 + x) * 2] | (out[(y * 8 + x) * 2 + 1] << 8), int(want)) << x << "," << y;
        }
    // The classic entry point writes exactly the declared size.
    Bytes dst(96 + 8, 0xAA);
    EXPECT_EQ(PACK_unpack(packed.data(), dst.data()), 96);
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 96), out);
    EXPECT_EQ(dst[96], 0xAA);

    // The builder writes such images, and they come back exactly.
    for (int h : {1, 2, 3, 5, 7}) {
        std::vector<uint16_t> px(size_t(12 * h));
        for (size_t i = 0; i < px.size(); ++i) px[i] = (i / 2) % 2 ? rgb(3, 9, 27) : rgb(28, 50, 4);
        Bytes p = mkdata::pack_blocks(px, 12, h);
        ASSERT_FALSE(p.empty()) << h;
        ASSERT_EQ(decode(p, out, px.size() * 2), long(px.size() * 2)) << h;
        for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(out[2 * i] | (out[2 * i + 1] << 8), px[i]) << h;
    }
}

TEST(PackBlocks, RefusesBadWidthsAndMissingBlocks) {
    auto head = [](unsigned size, unsigned width, size_t blocks) {
        Bytes b{0x18,          0xFB, uint8_t(size >> 16), uint8_t(size >> 8),
                uint8_t(size), 0,    uint8_t(width >> 8), uint8_t(width)};
        b.resize(8 + blocks * 8, 0x11);
        return b;
    };
    Bytes out;
    EXPECT_EQ(decode(head(32, 4, 1), out, 32), 32);
    EXPECT_EQ(decode(head(16, 4, 1), out, 16), 16); // two rows
    EXPECT_EQ(decode(head(13, 4, 1), out, 13), 13); // ends inside a pixel
    EXPECT_EQ(out[12], 0x11);
    EXPECT_EQ(decode(head(0, 4, 0), out, 0), 0);          // no rows
    EXPECT_EQ(decode(head(32, 0, 1), out, 32), PACK_BAD); // width 0
    EXPECT_EQ(decode(head(48, 6, 2), out, 48), PACK_BAD); // width 6
    EXPECT_EQ(decode(head(64, 4, 1), out, 64), PACK_BAD); // blocks missing
    EXPECT_EQ(decode(head(40, 4, 1), out, 40), PACK_BAD); // a started block row missing
    EXPECT_EQ(decode(head(32, 4, 1), out, 31), PACK_BAD); // no room
}

// Every decoder refuses every truncation and a size that lies either way.
TEST(Pack, TruncatedAndLyingStreamsAreRefused) {
    Bytes t = text(3000);
    std::vector<Bytes> streams;
    for (int type : kTypes) streams.push_back(mkdata::pack(t, type));
    Bytes img = image(16, 16);
    std::vector<uint16_t> px(16 * 16);
    std::memcpy(px.data(), img.data(), img.size());
    streams.push_back(mkdata::pack_blocks(px, 16, 16));
    for (const Bytes& full : streams) {
        SCOPED_TRACE("type " + std::to_string(full[0]));
        size_t size = size_t(PACK_unpacksize(full.data()));
        ASSERT_GT(size, 0u);
        Bytes out;
        for (size_t cut = 0; cut < full.size(); ++cut) {
            Bytes part(full.begin(), full.begin() + long(cut));
            ASSERT_EQ(decode(part, out, size), PACK_BAD) << cut;
        }
        // Room for less than the declared size.
        EXPECT_EQ(decode(full, out, size - 1), PACK_BAD);
        if (full[0] >= 0x18 && full[0] <= 0x1B) continue; // the size is the image's
        // A size one short or one over the data.
        for (long delta : {-1L, 1L}) {
            Bytes lie(full);
            size_t at = (lie[0] & 1) ? 5 : 2, s = size + size_t(delta);
            lie[at] = uint8_t(s >> 16), lie[at + 1] = uint8_t(s >> 8), lie[at + 2] = uint8_t(s);
            if (at == 5) lie[2] = lie[5], lie[3] = lie[6], lie[4] = lie[7];
            EXPECT_EQ(decode(lie, out, s), PACK_BAD) << delta;
        }
    }
}

TEST(Pack, CorruptStreamsNeverOverrun) {
    Bytes t = text(2000);
    std::mt19937 rng(11);
    for (int type : kTypes) {
        Bytes full = mkdata::pack(t, type);
        for (int round = 0; round < 300; ++round) {
            Bytes bad(full);
            for (int k = 0; k < 3; ++k)
                bad[PACK_headersize(type) + rng() % (bad.size() - 8)] = uint8_t(rng());
            Bytes out;
            long got = decode(bad, out, t.size());
            EXPECT_TRUE(got == PACK_BAD || got == long(t.size()));
        }
    }
}

int fakedecoder(const void*, void* dst) {
    std::memset(dst, 'z', 4);
    return 4;
}

TEST(Pack, HeadersAndTheInstallableSlot) {
    Bytes user{0x1E, 0xFB, 0, 0, 4, 1, 2, 3};
    Bytes dst(4);
    EXPECT_EQ(PACK_unpacksize(user.data()), 0);
    EXPECT_EQ(PACK_unpack(user.data(), dst.data()), 0);
    PACK_userdecoder = fakedecoder;
    EXPECT_EQ(PACK_unpacksize(user.data()), 4);
    EXPECT_EQ(PACK_unpack(user.data(), dst.data()), 4);
    EXPECT_EQ(dst, from("zzzz"));
    PACK_userdecoder = nullptr;

    // Not packed: wrong signature, types outside the valid range.
    for (Bytes b : {Bytes{0x10, 0xFA, 0, 0, 0, 0xFC}, Bytes{0x0F, 0xFB, 0, 0, 0, 0xFC},
                    Bytes{0x48, 0xFB, 0, 0, 0, 0xFC}}) {
        EXPECT_EQ(PACK_unpacksize(b.data()), 0);
        EXPECT_EQ(PACK_unpack(b.data(), dst.data()), 0);
        EXPECT_EQ(PACK_unpackbuf(b.data(), b.size(), dst.data(), dst.size()), PACK_BAD);
    }
    // A valid type without a codec has its size, and does not unpack.
    for (int type : {0x12, 0x20, 0x2F, 0x36, 0x45}) {
        Bytes b{uint8_t(type), 0xFB, 0, 0, 3, 0xFC};
        EXPECT_EQ(PACK_unpacksize(b.data()), 3) << type;
        EXPECT_EQ(PACK_unpacksizebuf(b.data(), b.size()), 3) << type;
        EXPECT_EQ(PACK_unpack(b.data(), dst.data()), 0) << type;
        EXPECT_EQ(PACK_unpackbuf(b.data(), b.size(), dst.data(), dst.size()), PACK_BAD) << type;
    }
    // Odd types: the decoder's size (bytes 5-7) may not pass the room the
    // header's first size (bytes 2-4) promised.
    Bytes odd{0x11, 0xFB, 0, 0, 1, 0, 0, 2, 0xFE, 'a', 'b'};
    EXPECT_EQ(PACK_unpack(odd.data(), dst.data()), 0);
    EXPECT_EQ(PACK_headersize(0x11), 8);
    EXPECT_EQ(PACK_headersize(0x10), 5);
}

} // namespace
