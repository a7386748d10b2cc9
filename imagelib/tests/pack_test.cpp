// The packed-data coder, and its agreement with the system library's.
#include "imagelib/pack/pack.h"
#include "imagelib/tests/helpers.h"
#include "sys/pack/pack.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace imgtest;

namespace {

Bytes pack(const Bytes& in) {
    memory();
    Bytes out(PALDO_packroom(in.size()) + 5);
    int n = PALDO_packblock(in.data(), int(in.size()), out.data());
    EXPECT_GT(n, 0);
    out.resize(size_t(n));
    return out;
}

Bytes unpack(const Bytes& block, int* result = nullptr, size_t room = 1 << 24) {
    Bytes out(room);
    int n = PALDO_unpack(block.data(), block.size(), out.data(), out.size());
    if (result) *result = n;
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

// Copy codes in a code stream (after the 5-byte header).
int copies(const Bytes& b) {
    int n = 0;
    for (size_t i = 5; i < b.size();) {
        unsigned c = b[i];
        if (c < 0x80) n++, i += 2 + (c & 3);
        else if (c < 0xC0) n++, i += 3 + (b[i + 1] >> 6);
        else if (c < 0xE0) n++, i += 4 + (c & 3);
        else if (c < 0xFC) i += 1 + ((c & 0x1F) + 1) * 4;
        else break;
    }
    return n;
}

Bytes text(size_t n) {
    static const char* words[] = {"puck ", "stick ", "goal ", "ice ", "line change ", "power play ", "\n", "offside "};
    std::mt19937 rng(7);
    Bytes out;
    while (out.size() < n) {
        std::string w = words[rng() % 8];
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(n);
    return out;
}

Bytes noise(size_t n, unsigned seed = 9) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

} // namespace

TEST(PaldoPack, ShortDataVectors) {
    EXPECT_EQ(pack({1, 2, 3, 4}), (Bytes{0x10, 0xFB, 0, 0, 4, 0xE0, 1, 2, 3, 4, 0xFC}));
    EXPECT_EQ(pack({7, 8, 9}), (Bytes{0x10, 0xFB, 0, 0, 3, 0xFF, 7, 8, 9}));
    EXPECT_EQ(pack({}), (Bytes{0x10, 0xFB, 0, 0, 0, 0xFC}));
    EXPECT_EQ(pack({1, 2, 3, 4, 5}), (Bytes{0x10, 0xFB, 0, 0, 5, 0xE0, 1, 2, 3, 4, 0xFD, 5}));
}

TEST(PaldoPack, HundredZeros) {
    Bytes zeros(100, 0);
    Bytes b = pack(zeros);
    // One literal riding in a 4-byte copy of 95 from offset 1, then a run of
    // the last 4 zeros and the stop code.
    EXPECT_EQ(b, (Bytes{0x10, 0xFB, 0, 0, 100, 0xC1, 0, 0, 90, 0, 0xE0, 0, 0, 0, 0, 0xFC}));
    EXPECT_EQ(unpack(b), zeros);
}

TEST(PaldoPack, ShortFarMatchStaysLiteral) {
    // "xyz" again after 2000 bytes: a 3-byte match at an offset above 1024
    // gains nothing in a 3-byte code.
    Bytes r = noise(2000, 11);
    ASSERT_EQ(copies(pack(r)), 0);
    Bytes d = {'x', 'y', 'z'};
    d.insert(d.end(), r.begin(), r.end());
    d.insert(d.end(), {'x', 'y', 'z', 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Bytes b = pack(d);
    EXPECT_EQ(copies(b), 0);
    EXPECT_EQ(unpack(b), d);
}

TEST(PaldoPack, RoundTrips) {
    Bytes pic = picture(200, 150, 4);
    std::vector<Bytes> inputs = {text(300000), Bytes(70000, 0), noise(50000), pic, text(9), Bytes(1100, 'a')};
    for (const auto& in : inputs) {
        Bytes b = pack(in);
        EXPECT_EQ(unpack(b), in) << in.size();
        if (in.size() > 1000 && in != inputs[2] && in != inputs[3]) {
            EXPECT_LT(b.size(), in.size() / 2);
        }
    }
}

TEST(PaldoPack, AgreesWithTheSystemLibrary) {
    Bytes pic = picture(256, 200, 5);
    for (const Bytes& in : {text(200000), pic, noise(5000)}) {
        // Our blocks through the system library's decoder.
        Bytes ours = pack(in);
        Bytes got(in.size());
        EXPECT_EQ(PACK_unpack(ours.data(), got.data()), int(in.size()));
        EXPECT_EQ(got, in);
        // Its blocks through ours.
        Bytes theirs(PACK_lzpackbound(in.size()));
        int n = PACK_lzpack(in.data(), int(in.size()), theirs.data(), 1);
        ASSERT_GT(n, 0);
        theirs.resize(size_t(n));
        EXPECT_EQ(unpack(theirs), in);
    }
}

TEST(PaldoPack, UnpackRefusesDamagedBlocks) {
    Bytes in = text(5000);
    Bytes good = pack(in);
    int r = 0;
    // Type 0x11: a 3-byte packed size before the unpacked size.
    Bytes eleven = {0x11, 0xFB, 0, 0, 0};
    eleven.insert(eleven.end(), good.begin() + 2, good.end());
    EXPECT_EQ(unpack(eleven), in);

    struct Case {
        const char* what;
        Bytes block;
        size_t room;
    };
    Bytes truncated(good.begin(), good.end() - 7);
    Bytes bigger = good;
    bigger[4] ^= 1; // declares one byte more or less than the codes give
    Bytes before = {0x10, 0xFB, 0, 0, 8, 0x00, 0x05, 0xFC}; // copies from offset 6 with nothing written
    Bytes wrongtype = good;
    wrongtype[0] = 0x12;
    Case cases[] = {
        {"truncated", truncated, 1 << 20},
        {"lying size", bigger, 1 << 20},
        {"copy before the start", before, 64},
        {"no room", good, 4999},
        {"not packed", wrongtype, 1 << 20},
        {"header only", Bytes{0x10, 0xFB, 0}, 64},
    };
    for (const auto& c : cases) {
        unpack(c.block, &r, c.room);
        EXPECT_EQ(r, -1) << c.what;
    }
    EXPECT_EQ(PALDO_packblock(in.data(), 1 << 24, nullptr), 0);
}
