// The colour quantiser.
#include "imagelib/quant/quant.h"
#include "imagelib/tests/helpers.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

using namespace imgtest;

namespace {

using Colour = std::array<uint8_t, 3>; // blue, green, red

// Repeats each colour in a run of the given length, as opaque four-byte pixels.
Bytes filled(const std::vector<Colour>& colours, int each) {
    Bytes px;
    for (const auto& c : colours)
        for (int i = 0; i < each; ++i) px.insert(px.end(), {c[0], c[1], c[2], 255});
    return px;
}

// Adds the pixels as one row and asks for n colours.
std::vector<Colour> quantise(const Bytes& px, int n, int* count, QUANTINVMAP** map = nullptr, int times = 1) {
    memory();
    // The tag and version are checked on every handle made here.
    QUANTHANDLE* q = PALDO_quantcreate();
    EXPECT_NE(q, nullptr);
    EXPECT_EQ(q->tag, QUANT_TAG);
    EXPECT_EQ(q->version, 4);
    PALDOINFO in = describe(int(px.size() / 4), 1, 32);
    // Repeated adds go into the same handle, so the pixel counts and sums pile up before the
    // palette is asked for.
    for (int t = 0; t < times; ++t) EXPECT_EQ(PALDO_quantaddimage(q, &in, px.data(), int(px.size())), 1);
    uint8_t* pal = PALDO_quantpalette(q, n, map, count);
    std::vector<Colour> out;
    // A null palette becomes an empty vector, which the callers can tell by its size.
    if (!pal) return out;
    // The palette has n entries even when fewer boxes were made; those from count on must have
    // alpha 0.
    for (int i = 0; i < n; ++i) {
        out.push_back({pal[4 * i], pal[4 * i + 1], pal[4 * i + 2]});
        EXPECT_EQ(pal[4 * i + 3], i < *count ? 255 : 0);
    }
    // The palette block belongs to the caller, and so does the map, which the tests free in the
    // same way.
    MEM_mfree(pal);
    return out;
}

} // namespace

TEST(Quant, OneColourIsTheTruncatedMean) {
    int count = 0;
    // All three pixels share the single box. Blue is 33/3 = 11 exactly, while green and red show
    // the truncation.
    auto pal = quantise(filled({{10, 20, 30}, {11, 200, 31}, {12, 100, 100}}, 1), 1, &count);
    ASSERT_EQ(pal.size(), 1u);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(pal[0], (Colour{11, 106, 53})); // 320/3 and 161/3 truncated
}

// Sixteen colours are asked for but there is nothing to split, so one entry is used and the other
// fifteen stay zero.
TEST(Quant, FlatPictureMakesOneBox) {
    int count = 0;
    auto pal = quantise(filled({{40, 90, 200}}, 500), 16, &count);
    ASSERT_EQ(pal.size(), 16u);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(pal[0], (Colour{40, 90, 200}));
    for (int i = 1; i < 16; ++i) EXPECT_EQ(pal[i], (Colour{0, 0, 0}));
}

// Cells are four levels wide: red 8 and 9 both shift down to 2, so the pixels share a cell and no
// cut can part them.
TEST(Quant, OneCellIsNeverSplit) {
    int count = 0;
    auto pal = quantise(filled({{0, 0, 8}, {0, 0, 9}, {0, 0, 9}}, 1), 4, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(pal[0], (Colour{0, 0, 8})); // 26/3
}

TEST(Quant, SeparatedColoursGetAnEntryEach) {
    std::vector<Colour> colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {255, 255, 255}, {40, 200, 90}};
    int count = 0;
    auto pal = quantise(filled(colours, 7), 16, &count);
    ASSERT_EQ(count, int(colours.size()));
    // Sets are compared because the order of the entries is not part of what is tested.
    std::set<Colour> want(colours.begin(), colours.end()), got(pal.begin(), pal.begin() + count);
    EXPECT_EQ(got, want);
}

TEST(Quant, RedWinsATie) {
    // Two colours as far apart in red as in green: the cut is on red, so the
    // second box holds every green at high red.
    QUANTINVMAP* map = nullptr;
    int count = 0;
    quantise(filled({{0, 0, 0}, {0, 252, 252}}, 10), 2, &count, &map);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(count, 2);
    // 252 >> 2 is 63, and cells are indexed by red, then green, then blue. Neither cell tested
    // holds a pixel, so the answers show which side of the cut it lies on; a cut on green would
    // swap them.
    EXPECT_EQ(map->cells[(63 * 64 + 0) * 64 + 0], 1);
    EXPECT_EQ(map->cells[(0 * 64 + 63) * 64 + 0], 0);
    MEM_mfree(map);
}

TEST(Quant, WrongDepthAddsNothing) {
    memory();
    QUANTHANDLE* q = PALDO_quantcreate();
    Bytes a = filled({{10, 10, 10}}, 4), b = filled({{250, 250, 250}}, 4);
    PALDOINFO in = describe(4, 1, 32);
    EXPECT_EQ(PALDO_quantaddimage(q, &in, a.data(), 16), 1);
    // The refused images are of another colour, so if any of their pixels were counted the palette
    // would show a second entry or a shifted mean.
    in.depth = 8;
    EXPECT_EQ(PALDO_quantaddimage(q, &in, b.data(), 16), 0);
    in.depth = 24;
    EXPECT_EQ(PALDO_quantaddimage(q, &in, b.data(), 16), 0);
    int count = 0;
    uint8_t* pal = PALDO_quantpalette(q, 4, nullptr, &count);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(pal[0], 10);
    MEM_mfree(pal);
}

// Zero and negative requests both give null, and the second call also passes no place for the
// count. Each call gets a fresh handle.
TEST(Quant, NoColoursAskedGivesNull) {
    memory();
    QUANTHANDLE* q = PALDO_quantcreate();
    int count = -5;
    EXPECT_EQ(PALDO_quantpalette(q, 0, nullptr, &count), nullptr);
    EXPECT_EQ(PALDO_quantpalette(PALDO_quantcreate(), -3, nullptr, nullptr), nullptr);
}

TEST(Quant, InverseMapPartitionsTheCubeIntoTheBoxesMeans) {
    memory();
    const int W = 160, H = 120;
    Bytes px = picture(W, H, 3);
    QUANTHANDLE* q = PALDO_quantcreate();
    PALDOINFO in = describe(W, H, 32);
    ASSERT_EQ(PALDO_quantaddimage(q, &in, px.data(), W * 4), 1);
    QUANTINVMAP* map = nullptr;
    int count = 0;
    uint8_t* pal = PALDO_quantpalette(q, 64, &map, &count);
    ASSERT_NE(pal, nullptr);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->tag, QUANT_MAPTAG);
    // 262160 is 16 more than the 64 * 64 * 64 = 262144 cells.
    EXPECT_EQ(map->size, 262160);
    EXPECT_EQ(map->bits[0], 0);
    EXPECT_EQ(map->bits[1], 6);
    EXPECT_EQ(count, 64);
    // Every pixel's cell names an entry; the entry is the truncated mean of
    // the pixels that name it.
    std::map<int, std::array<int64_t, 4>> sums;
    for (size_t i = 0; i < px.size(); i += 4) {
        // The top six bits of each channel pick the cell. Blue 10, green 20, red 30 give 2, 5 and
        // 7, so the index is (7 * 64 + 5) * 64 + 2 = 28994.
        int k = map->cells[((px[i + 2] >> 2) * 64 + (px[i + 1] >> 2)) * 64 + (px[i] >> 2)];
        auto& s = sums[k];
        s[0] += px[i], s[1] += px[i + 1], s[2] += px[i + 2], s[3] += 1;
    }
    for (auto& [k, s] : sums) {
        ASSERT_LT(k, count);
        EXPECT_EQ(pal[4 * k], s[0] / s[3]) << k;
        EXPECT_EQ(pal[4 * k + 1], s[1] / s[3]) << k;
        EXPECT_EQ(pal[4 * k + 2], s[2] / s[3]) << k;
        EXPECT_EQ(pal[4 * k + 3], 255);
    }
    // Each box is a whole block of cells: its cells' bounds hold only it.
    std::map<int, std::array<int, 6>> bounds;
    for (int c = 0; c < 64 * 64 * 64; ++c) {
        // Undoes the index: 28994 gives red 7, green 5, blue 2.
        int k = map->cells[c], r = c >> 12, g = (c >> 6) & 63, b = c & 63;
        auto it = bounds.find(k);
        if (it == bounds.end()) bounds[k] = {r, r, g, g, b, b};
        else {
            auto& v = it->second;
            v = {std::min(v[0], r), std::max(v[1], r), std::min(v[2], g), std::max(v[3], g), std::min(v[4], b), std::max(v[5], b)};
        }
    }
    // Every entry owns at least one cell, and no cell names an entry outside the palette's count.
    EXPECT_EQ(int(bounds.size()), count);
    int64_t cells = 0;
    // The bounds of the boxes together contain every cell, so their volumes add up to at least
    // 262144. The sum is exactly that only if no box's bounds take in a cell of another.
    for (auto& [k, v] : bounds) cells += int64_t(v[1] - v[0] + 1) * (v[3] - v[2] + 1) * (v[5] - v[4] + 1);
    EXPECT_EQ(cells, 64 * 64 * 64); // boxes cover the cube without overlap
    MEM_mfree(map);
    MEM_mfree(pal);
}

TEST(Quant, SumsStayExactPastThirtyOneBits) {
    // A bright 1024 x 1024 picture added nine times is 9.4 million pixels,
    // past where 32-bit channel sums wrap; the palette is the one of adding
    // it once.
    memory();
    // In one row the red values add up to 253620, so nine passes over 1024 rows reach 2337361920,
    // above the signed 32-bit limit of 2147483647.
    const int W = 1024, H = 1024;
    // Each band is given by the column where it ends, which is not part of it: column 89 is in the
    // first band and column 90 in the second. The last must equal W, or the search below would run
    // off the list.
    const std::vector<std::pair<int, Colour>> bands = {
        {90, {200, 230, 255}}, {250, {250, 240, 255}}, {420, {210, 250, 250}},
        {610, {240, 200, 255}}, {800, {220, 220, 220}}, {1024, {255, 255, 255}}};
    Bytes px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            size_t k = 0;
            while (x >= bands[k].first) ++k;
            const Colour& c = bands[k].second;
            uint8_t* p = &px[(size_t(y) * W + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    int once = 0, nine = 0;
    auto a = quantise(px, 16, &once);
    auto b = quantise(px, 16, &nine, nullptr, 9);
    EXPECT_EQ(once, 6);
    EXPECT_EQ(once, nine);
    EXPECT_EQ(a, b);
}

namespace {

// Squared distance over blue, green and red, with alpha left out. The bytes widen to int, so
// negative differences are fine and the largest result is 3 * 255 * 255 = 195075.
int distance(const uint8_t* p, const uint8_t* e) {
    int d0 = p[0] - e[0], d1 = p[1] - e[1], d2 = p[2] - e[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

} // namespace

TEST(Quant, RemapRefinesTheMapTowardsTheNearestEntry) {
    memory();
    const int W = 160, H = 120, OUTPITCH = W + 7;
    Bytes px = picture(W, H, 3);
    QUANTHANDLE* q = PALDO_quantcreate();
    PALDOINFO in = describe(W, H, 32);
    ASSERT_EQ(PALDO_quantaddimage(q, &in, px.data(), W * 4), 1);
    QUANTINVMAP* map = nullptr;
    int count = 0;
    uint8_t* pal = PALDO_quantpalette(q, 64, &map, &count);
    ASSERT_NE(pal, nullptr);
    // The filler value shows up any write into the seven spare bytes at the end of each row.
    Bytes out(size_t(OUTPITCH) * H, 0xEE);
    ASSERT_EQ(PALDO_quantremap(map, pal, count, &in, px.data(), W * 4, out.data(), OUTPITCH), 1);
    int moved = 0, nearest = 0;
    int64_t error = 0, least = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* p = &px[(size_t(y) * W + x) * 4];
            int k = out[size_t(y) * OUTPITCH + size_t(x)];
            ASSERT_LT(k, count);
            int box = map->cells[((p[2] >> 2) * 64 + (p[1] >> 2)) * 64 + (p[0] >> 2)];
            int d = distance(p, pal + 4 * k), best = d;
            for (int e = 0; e < count; ++e) best = std::min(best, distance(p, pal + 4 * e));
            EXPECT_LE(d, distance(p, pal + 4 * box)); // never worse than the box's own colour
            moved += k != box;
            // Distances are compared, not indices, so a pixel equally near two entries counts as
            // nearest with either.
            nearest += d == best;
            error += d, least += best;
        }
    for (int y = 0; y < H; ++y) // the bytes between rows stay
        for (int x = W; x < OUTPITCH; ++x) EXPECT_EQ(out[size_t(y) * OUTPITCH + size_t(x)], 0xEE);
    // Most pixels get the nearest entry, and the error stays within 0.2 dB
    // (4.7 per cent) of nearest-colour mapping's.
    EXPECT_GT(moved, W * H / 50);
    // Of 19200 pixels, more than 384 must leave their box's entry and more than 18240 must get a
    // nearest one. The first bound fails if remapping merely looks up the map.
    EXPECT_GT(nearest, W * H * 95 / 100);
    EXPECT_LT(double(error), 1.047 * double(least));
    MEM_mfree(map);
    MEM_mfree(pal);
}

TEST(Quant, RemapGivesEachPaletteColourItsOwnEntry) {
    // The last two colours differ by 4 in blue, 40 and 44, which puts them in neighbouring cells
    // 10 and 11, just far enough apart to get separate entries.
    std::vector<Colour> colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {255, 255, 255}, {40, 200, 90}, {44, 200, 90}};
    Bytes px = filled(colours, 3);
    int count = 0;
    QUANTINVMAP* map = nullptr;
    memory();
    QUANTHANDLE* q = PALDO_quantcreate();
    PALDOINFO in = describe(int(px.size() / 4), 1, 32);
    PALDO_quantaddimage(q, &in, px.data(), int(px.size()));
    uint8_t* pal = PALDO_quantpalette(q, 16, &map, &count);
    ASSERT_EQ(count, int(colours.size()));
    Bytes out(px.size() / 4);
    ASSERT_EQ(PALDO_quantremap(map, pal, count, &in, px.data(), int(px.size()), out.data(), int(out.size())), 1);
    // Zero distance means each pixel's entry is exactly its own colour.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(distance(&px[4 * i], pal + 4 * out[i]), 0) << i;
    MEM_mfree(map);
    MEM_mfree(pal);
}

TEST(Quant, RemapRefusesWhatItCannotMap) {
    int count = 0;
    QUANTINVMAP* map = nullptr;
    const Bytes px = {10, 20, 30, 255, 10, 20, 30, 255, 200, 100, 0, 255, 200, 100, 0, 255};
    auto pal = quantise(px, 4, &count, &map);
    ASSERT_NE(map, nullptr);
    Bytes entries(16, 255);
    // quantise returns three-byte colours, so the four-byte entries the remapper takes are rebuilt
    // here with alpha 255.
    for (size_t k = 0; k < pal.size(); ++k) std::copy(pal[k].begin(), pal[k].end(), entries.begin() + 4 * std::ptrdiff_t(k));
    PALDOINFO in = describe(4, 1, 32), eight = describe(4, 1, 8);
    Bytes out(4, 0xEE);
    // Each case spoils one argument and keeps the rest valid, so a refusal can be put down to that
    // argument. A count of 257 is one more than a byte index can name.
    struct Case {
        const QUANTINVMAP* map;
        const uint8_t* palette;
        int count;
        const PALDOINFO* info;
        const void* pixels;
        uint8_t* out;
    } cases[] = {{nullptr, entries.data(), 4, &in, px.data(), out.data()},
                 {map, nullptr, 4, &in, px.data(), out.data()},
                 {map, entries.data(), 0, &in, px.data(), out.data()},
                 {map, entries.data(), 257, &in, px.data(), out.data()},
                 {map, entries.data(), 4, nullptr, px.data(), out.data()},
                 {map, entries.data(), 4, &eight, px.data(), out.data()},
                 {map, entries.data(), 4, &in, nullptr, out.data()},
                 {map, entries.data(), 4, &in, px.data(), nullptr}};
    for (const Case& c : cases) EXPECT_EQ(PALDO_quantremap(c.map, c.palette, c.count, c.info, c.pixels, 16, c.out, 4), 0);
    // A refused call must not have written to the output at all.
    EXPECT_EQ(out, Bytes(4, 0xEE));
    MEM_mfree(map);
}
