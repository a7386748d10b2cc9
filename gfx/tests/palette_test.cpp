// Palettes, the inverse colour table, palette lookups and pixel-format
// conversion of shapes and texture data.
#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/tests/gfxtest.h"

#include "sys/pack/pack.h"
#include "tools/mkdata/lib/shapes.h"

#include <cstring>
#include <random>

using mkdata::Bytes;
using mkdata::FshPalette;
using mkdata::FshShape;

namespace {

// Puts the library's palette state at a known start before each test: no inverse table, 256 zero
// entries (so alpha 0 too) and a remap table that maps each index to itself. The tests write
// straight into the current palette, and without this reset one test's colours would leak into the
// next.
class Palette : public gfxtest::Fixture {
  protected:
    void SetUp() override {
        // The base set-up comes first because it prepares the memory pool and installs the
        // recording abort hook, so messages raised by the calls below are recorded.
        Fixture::SetUp();
        SHAPE_freeinversetable();
        uint32_t zero[256] = {};
        PALETTE_set(0, 256, zero);
        uint8_t id[256];
        for (int i = 0; i < 256; ++i) id[i] = uint8_t(i);
        PALETTE_setremap(id);
    }
    void TearDown() override {
        SHAPE_freeinversetable();
        Fixture::TearDown();
    }
};

// Copies the four bytes instead of casting the pointer, so pixel data may be read at an address
// that is not aligned for uint32_t.
uint32_t rd32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Nearest usable entry to each cell's centre, lowest index on ties.
uint8_t brute(const uint32_t* pal, int cell) {
    // A cell packs red, green and blue as five bits each and stands for 8 levels per channel,
    // measured from the middle. Cell 0x7C00 has red 31 and the others 0, so its centre is (252, 4,
    // 4).
    int r = ((cell >> 10) & 31) * 8 + 4, g = ((cell >> 5) & 31) * 8 + 4, b = (cell & 31) * 8 + 4;
    uint32_t best = ~0u;
    int found = 0;
    // Entries 254 and 255 are left out because the matching under test treats them as reserved.
    for (int i = 0; i < 254; ++i) {
        int dr = int((pal[i] >> 16) & 255) - r, dg = int((pal[i] >> 8) & 255) - g, db = int(pal[i] & 255) - b;
        uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
        // The strict comparison keeps the first of several equal entries. The starting bound is
        // above any possible distance, so entry 0 is always taken first.
        if (d < best) best = d, found = i;
    }
    return uint8_t(found);
}

// A shape of one row holding the given bytes.
SHAPE* row(int type, int width, const Bytes& bytes) {
    // SHAPE_create chooses by depth, and several types share one, so the wanted type is written
    // over the created one afterwards. Type 'm' is asked for with 4444 in place of its depth. The
    // bytes must fit in one row of the given width, as the copy does not check.
    int depth = SHAPE_typedepth(type);
    SHAPE* s = SHAPE_create(width, 1, type == 'm' ? 4444 : depth, 0);
    s->type = uint8_t(type);
    std::memcpy(SHAPE_pixels(s), bytes.data(), bytes.size());
    return s;
}

// Lays out 16-bit pixels low byte first whatever the host's order: 0x8886 becomes 0x86, 0x88.
Bytes w16(std::initializer_list<uint32_t> v) {
    Bytes b;
    for (uint32_t x : v) b.insert(b.end(), {uint8_t(x), uint8_t(x >> 8)});
    return b;
}
// The 32-bit counterpart, also low byte first, so 0xFF102030 is stored as blue 0x30, green 0x20,
// red 0x10, alpha 0xFF.
Bytes w32(std::initializer_list<uint32_t> v) {
    Bytes b;
    for (uint32_t x : v) b.insert(b.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    return b;
}

// Builds the file image in memory and loads it from there, so no file on disk is needed. The
// caller checks for null and releases the result with a single MEM_free.
SHAPEFILE* loadshapes(const std::vector<FshShape>& shapes) {
    Bytes image = mkdata::write_fsh(shapes);
    return SHAPE_loadimage("test", image.data(), image.size(), 0, 1);
}

} // namespace

TEST_F(Palette, SetGetAndTriples) {
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    PALETTE_setrgb(10, 2, rgb);
    // VGA triples hold 6-bit channels, which are widened so that full scale stays full: 63 becomes
    // 255, 32 becomes 130 and 1 becomes 4. Shifting left by two alone would give 252 and 128.
    const uint8_t vga[3] = {63, 32, 1};
    PALETTE_setvga(12, 1, vga);
    uint32_t e[3];
    PALETTE_get(10, 3, e);
    EXPECT_EQ(e[0], 0xFF010203u);
    EXPECT_EQ(e[1], 0xFF040506u);
    EXPECT_EQ(e[2], 0xFFFF8204u);
    uint8_t back[9];
    PALETTE_getrgb(10, 3, back);
    EXPECT_EQ(back[3], 4);
    EXPECT_EQ(back[6], 255);
    // A run past the end stops at entry 255.
    uint32_t many[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    PALETTE_set(250, 10, many);
    // The run starts at 250, so only the values 1 to 6 are stored and 7 to 10 are dropped.
    EXPECT_EQ(PALETTE_current()[255], 6u);

    uint8_t in[3] = {63, 32, 0}, out[3];
    PALETTE_vgatorgb(1, in, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 130);
    EXPECT_EQ(out[2], 0);
    // Narrowing to 6 bits rounds to the nearest level: 3 becomes 1, where dropping the low two
    // bits would give 0.
    uint8_t in8[3] = {255, 128, 3};
    PALETTE_rgbtovga(1, in8, out);
    EXPECT_EQ(out[0], 63);
    EXPECT_EQ(out[1], 32);
    EXPECT_EQ(out[2], 1);
    uint32_t c = 0x80FF8003;
    PALETTE_tovga(1, &c, out);
    EXPECT_EQ(out[0], 63);
    EXPECT_EQ(out[2], 1);
    PALETTE_torgb(1, &c, out);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(COLOUR_swaprb(0x11223344u), 0x11443322u);
    EXPECT_EQ(COLOUR_to555(0), 0u);
    // The 555 form carries alpha in its top bit, so opaque black is 0x8000 and stays distinct from
    // transparent zero. The 565 form has no room for alpha, so 0x00FFFFFF still becomes 0xFFFF.
    EXPECT_EQ(COLOUR_to555(0xFF000000u), 0x8000u);
    EXPECT_EQ(COLOUR_to555(0xFFFFFFFFu), 0xFFFFu);
    EXPECT_EQ(COLOUR_to565(0x00FFFFFFu), 0xFFFFu);
    // Red 0x08 gives 1 in the top field (0x0800), green 0x04 gives 1 in the middle (0x0020) and
    // blue 0xFF gives 31, which makes 0x083F in all.
    EXPECT_EQ(COLOUR_to565(0xFF0804FFu), 0x0821u | 0x1Fu);

    uint8_t table[256];
    PALETTE_getshade(table);
    EXPECT_EQ(table[200], 200);
    const uint8_t part[2] = {7, 9};
    // A partial update touches only the given run: entries 254 and 255 take 7 and 9.
    PALETTE_setremappart(254, 2, part);
    PALETTE_getremap(table);
    EXPECT_EQ(table[254], 7);
    EXPECT_EQ(table[255], 9);
    PALETTE_setshadepart(0, 1, part);
    EXPECT_EQ(PALETTE_shadetable()[0], 7);
}

TEST_F(Palette, NearestSkipsReservedEntries) {
    uint32_t pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = 0xFF000000u | uint32_t(i);
    // The two reserved entries hold exact matches for the colours asked for below, so an
    // unrestricted search would be sure to return them.
    pal[254] = 0xFF123456u;
    pal[255] = 0xFF654321u;
    pal[40] = pal[41] = 0xFF120000u;
    EXPECT_NE(PALETTE_nearest(pal, 0xFF123456u), 254);
    EXPECT_NE(PALETTE_nearest(pal, 0xFF654321u), 255);
    EXPECT_EQ(PALETTE_nearest(pal, 0xFF120000u), 40); // the lower index of two equals
    EXPECT_EQ(PALETTE_nearest(pal, 0x00000007u), 7);  // alpha plays no part
    // Nothing nearer than the starting bound: entry 0.
    for (int i = 0; i < 256; ++i) pal[i] = 0;
    // By plain distance, entry 9 (187171) is closer to white than black is (195075). The expected
    // answer is still 0, so the search's starting bound lies at or below that distance and far
    // colours fall back to entry 0.
    pal[9] = 0xFF000010u;
    EXPECT_EQ(PALETTE_nearest(pal, 0xFFFFFFFFu), 0);
    PALETTE_set(0, 256, pal);
    // A null palette means the current one. Blue 0x11 is one level from entry 9 and seventeen from
    // the black entries.
    EXPECT_EQ(PALETTE_nearest(nullptr, 0x00000011u), 9);
}

TEST_F(Palette, InverseTableIsTheNearestEntry) {
    // The fixed seed gives the same palettes on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 4; ++round) {
        uint32_t pal[256];
        for (int i = 0; i < 256; ++i) {
            // Clustered palettes give thin regions; duplicates test the ties.
            uint32_t c = rng();
            // Round 0 keeps fully random colours. Round 1 confines the channels to 0 to 63, round
            // 2 varies only the low four bits around one colour, and round 3 makes each third
            // entry a copy of the one before it.
            if (round == 1) c &= 0x3F3F3F;
            if (round == 2) c = (c & 0x0F0F0F) | 0x604020;
            if (round == 3 && i % 3 == 0 && i > 0) c = pal[i - 1];
            pal[i] = 0xFF000000u | c;
        }
        uint8_t* t = PALETTE_makeinverse(pal);
        ASSERT_NE(t, nullptr);
        int bad = 0;
        // All 32768 cells are compared with the exhaustive search, and the mismatches are counted
        // so that a bad table gives one failure per round.
        for (int cell = 0; cell < 32768; ++cell) bad += t[cell] != brute(pal, cell);
        EXPECT_EQ(bad, 0) << "round " << round;
        MEM_free(t);
    }

    // The twins take 3-byte palettes.
    uint8_t triples[768];
    uint32_t pal[256];
    for (int i = 0; i < 256; ++i) {
        uint32_t c = rng();
        triples[3 * i] = uint8_t(c >> 16), triples[3 * i + 1] = uint8_t(c >> 8),
                    triples[3 * i + 2] = uint8_t(c);
        // The packed copy has alpha 0 where the triples have none, so equal tables also show that
        // alpha does not affect the result.
        pal[i] = c & 0xFFFFFF;
    }
    uint8_t* a = PALETTE_makeinverse888(triples);
    uint8_t* b = PALETTE_makeinverse(pal);
    EXPECT_EQ(std::memcmp(a, b, 32768), 0);
    MEM_free(a);
    MEM_free(b);
    // The mask brings the channels into the 6-bit range. Building from the 6-bit triples must then
    // match widening them first and building from 8-bit ones.
    for (int i = 0; i < 768; ++i) triples[i] &= 63;
    uint8_t wide[768];
    PALETTE_vgatorgb(256, triples, wide);
    a = PALETTE_makeinverse666(triples);
    b = PALETTE_makeinverse888(wide);
    EXPECT_EQ(std::memcmp(a, b, 32768), 0);
    MEM_free(a);
    MEM_free(b);

    // The current table serves colour matching until it is freed.
    PALETTE_set(0, 256, pal);
    // The tables made above were returned to the caller and never installed, so there is still no
    // current table until PALETTE_buildinverse makes one.
    EXPECT_EQ(SHAPE_inversetable(), nullptr);
    ASSERT_EQ(PALETTE_buildinverse(), 1);
    ASSERT_NE(SHAPE_inversetable(), nullptr);
    uint32_t probe = 0xFF7F3F1Fu;
    // The cell comes from the top five bits of each channel: 0x7F gives 15, 0x3F gives 7 and 0x1F
    // gives 3. The table answers for the cell's centre, while the fallback used after the table is
    // freed searches with the exact colour.
    EXPECT_EQ(COLOUR_toindex(probe), SHAPE_inversetable()[(15 << 10) | (7 << 5) | 3]);
    SHAPE_freeinversetable();
    EXPECT_EQ(SHAPE_inversetable(), nullptr);
    EXPECT_EQ(COLOUR_toindex(probe), uint32_t(PALETTE_nearest(nullptr, probe)));
}

TEST_F(Palette, AttachmentsDecodeToColours) {
    // The same colours under every palette kind.
    std::vector<uint32_t> colours(256, 0xFF808080u);
    // The chosen entries separate the palette kinds: opaque red shows field order, transparent
    // black shows whether alpha is kept, 0x40F8FCF8 shows the loss of low bits and of partial
    // alpha, and 255 shows which kinds force the last entry to transparent.
    colours[0] = 0xFFFF0000u;
    colours[1] = 0x00000000u;
    colours[2] = 0x40F8FCF8u;
    colours[255] = 0xFFFFFFFFu;
    std::vector<FshShape> shapes;
    for (uint8_t code : {'*', '$', '\x22', ')', '-', ',', '.', '#'}) {
        // Each shape is named after its palette code, so get("$") finds the shape that carries the
        // '$' palette.
        shapes.push_back(mkdata::fsh_pattern(std::string(1, char(code)), '{', 2, 2, code));
        shapes.back().palette = FshPalette{code, colours};
    }
    shapes.push_back(mkdata::fsh_pattern("none", '{', 2, 2, 1));
    SHAPEFILE* f = loadshapes(shapes);
    ASSERT_NE(f, nullptr);
    auto get = [&](const char* n) { return SHAPE_find(f, n); };
    // The kinds that need decoding share this buffer, so the checks on one result must come before
    // the next lookup. The palette stored as 8888 is returned in place, and a shape without a
    // palette yields the current one.
    uint32_t buf[256];

    uint32_t* c = getclutptr(get("*"), buf);
    EXPECT_EQ(c, reinterpret_cast<uint32_t*>(SHAPE_pixels(SHAPE_clut(get("*"))))); // in place
    EXPECT_EQ(c[2], 0x40F8FCF8u);
    c = getclutptr(get("$"), buf);
    EXPECT_EQ(c[0], 0xFFFF0000u);
    EXPECT_EQ(c[1], 0xFF000000u);
    EXPECT_EQ(c[255], 0u); // transparent black whatever the bytes say
    c = getclutptr(get("\x22"), buf);
    EXPECT_EQ(c[0], 0xFFFF0000u);
    EXPECT_EQ(c[2], 0xFFF7FBF7u); // 61, 62, 61 widened: (c x 255 + 32) / 63
    // Grey 0x80 rounds to 32 in six bits, and widening turns that into 130, or 0x82.
    EXPECT_EQ(c[254], 0xFF828282u);
    EXPECT_EQ(c[255], 0u);
    c = getclutptr(get(")"), buf);
    EXPECT_EQ(c[0], 0xFFFF0000u);
    EXPECT_EQ(c[1], 0u);
    // 0xF8, 0xFC and 0xF8 fill the 5, 6 and 5 bit fields completely, so they widen to white. The
    // partial alpha is lost, and only a stored value of zero reads as transparent.
    EXPECT_EQ(c[2], 0xFFFFFFFFu);
    c = getclutptr(get("-"), buf);
    EXPECT_EQ(c[0], 0xFFFF0000u);
    EXPECT_EQ(c[1], 0u);
    EXPECT_EQ(c[2], 0x00FFFFFFu); // bit 15 clear: alpha 0
    c = getclutptr(get(","), buf);
    EXPECT_EQ(c[2], 0x40FFFFFFu);
    EXPECT_EQ(c[255], 0xFFFFFFFFu);
    c = getclutptr(get("."), buf);
    EXPECT_EQ(c[2], 0x40FFFFFFu);
    c = getclutptr(get("#"), buf);
    EXPECT_EQ(c[0], 0xFFFF0000u); // red in the low field
    EXPECT_EQ(c[1], 0xFF000000u); // an opaque 555 palette
    EXPECT_EQ(getclutptr(get("none"), buf), PALETTE_current());

    // 565 lookups.
    uint16_t b16[256];
    // These three entries probe the alpha threshold: 0x3F (63) counts as transparent and gives 0,
    // while 0x40 (64) keeps its colour. Opaque black would also be 0 in 565, so it is moved to 1,
    // the darkest blue.
    PALETTE_current()[3] = 0x3FFFFFFFu;
    PALETTE_current()[4] = 0xFF000000u;
    PALETTE_current()[5] = 0x40FF0000u;
    uint16_t* l = getclut16ptr(get("none"), b16);
    EXPECT_EQ(l[3], 0); // alpha below 64
    EXPECT_EQ(l[4], 1); // opaque black kept apart from transparent
    EXPECT_EQ(l[5], 0xF800);
    l = getclut16ptr(get(")"), b16);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(l), SHAPE_pixels(SHAPE_clut(get(")"))));
    EXPECT_EQ(l[0], 0xF800);
    l = getclut16ptr(get("-"), b16);
    EXPECT_EQ(l[0], 0xF800);
    // This lookup keeps the colour of entry 2 even though its bit 15 is clear and getclutptr gave
    // the same entry alpha 0.
    EXPECT_EQ(l[2], 0xFFFF); // green's low bit from its top bit
    l = getclut16ptr(get("$"), b16);
    EXPECT_EQ(l[1], 1);
    EXPECT_EQ(l[255], 0);
    l = getclut16ptr(get("*"), b16);
    EXPECT_EQ(l[1], 0);
    EXPECT_EQ(l[2], 0xFFFF);
    l = getclut16ptr(get(","), b16);
    EXPECT_EQ(l[2], 0xFFFF);
    l = getclut16ptr(get("."), b16);
    EXPECT_EQ(l[0], 0xF800);

    // This form holds alpha in the top byte and the 565 colour in the low half: 0x40F8FCF8 becomes
    // 0x4000FFFF. The ',' palette is already stored that way and comes back in place.
    uint32_t* a = getclut16aptr(get(","), buf);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(a), SHAPE_pixels(SHAPE_clut(get(","))));
    a = getclut16aptr(get("*"), buf);
    EXPECT_EQ(a[2], 0x4000FFFFu);
    EXPECT_EQ(a[0], 0xFF00F800u);
    a = getclut16aptr(get("$"), buf);
    EXPECT_EQ(a[255], 0u);
    EXPECT_TRUE(gfxtest::messages().empty());
    MEM_free(f);
}

TEST_F(Palette, SingleStepConversions) {
    uint32_t* pal = PALETTE_current();
    pal[1] = 0xFF102030u;
    pal[2] = 0x20FFFFFFu; // nearly transparent
    pal[3] = 0xFF000000u; // opaque black
    pal[4] = 0x80F0A050u;
    // With preserve set, alpha below 64 becomes 0 and opaque black stays apart from it. Entry 2
    // (alpha 0x20) goes to 'x' as 0 with preserve and as 0xFFFF without, and opaque black as 1 or
    // 0. As a plain colour, entry 1 (0x10, 0x20, 0x30) gives fields 2, 8 and 6, hence 0x1106.
    // Indices in 'z' fill the low half of a byte first, so 0x21 holds 1 and then 2.
    struct Case {
        int from;
        Bytes in;
        int to;
        int preserve; // -1: both tables agree
        Bytes out;
    } cases[] = {
        {'z', {0x21}, '{', -1, {1, 2}},
        {'{', {1, 2, 3}, 'z', -1, {0x21, 0x03}},
        {'z', {0x21}, '~', 1, w16({0x8886, 0})},
        {'{', {1, 2, 3}, '~', 1, w16({0x8886, 0, 0x8000})},
        {'{', {1, 2, 3}, '~', 0, w16({0x8886, 0xFFFF, 0x8000})},
        {'{', {1, 2, 3}, 'x', 1, w16({0x1106, 0, 1})},
        {'{', {1, 2, 3}, 'x', 0, w16({0x1106, 0xFFFF, 0})},
        {'{', {4}, 'm', -1, w16({0x8FA5})},
        {'{', {1, 4}, 0x7F, -1, {0x30, 0x20, 0x10, 0x50, 0xA0, 0xF0}},
        {'{', {1, 2}, '}', -1, w32({0xFF102030, 0x20FFFFFF})},
        {'~', w16({0x7FFF, 0x8421, 0x8200}), 'x', -1, w16({0xFFFF, 0x0841, 0x0420})},
        {'~', w16({0, 0x8000, 0x7C00, 0x8421}), '}', -1, w32({0, 0xFF000000, 0x00FF0000, 0xFF080808})},
        {'~', w16({0, 0xFFFF, 0x8421, 0x7C00}), 'm', -1, w16({0, 0xFFFF, 0xF000, 0xFF00})},
        {'~', w16({0xFC00, 0x001F}), 0x42, -1, w16({0x001F, 0x7C00})},
        {0x42, w16({0x801F, 0x7C00}), '~', -1, w16({0x7C00, 0x001F})},
        {'x', w16({0, 0xFFFF, 0x0020}), '~', 1, w16({0, 0xFFFF, 0x8000})},
        {'x', w16({0, 0xFFFF, 0x0020}), '~', 0, w16({0, 0x7FFF, 0})},
        {'x', w16({0xF800, 0x07E0}), 0x7F, -1, {0, 0, 0xFF, 0, 0xFF, 0}},
        {'x', w16({0, 0x001F, 0x0821}), '}', -1, w32({0, 0xFF0000FF, 0xFF080408})},
        {'x', w16({0, 0xFFFF, 0x0841}), 'm', -1, w16({0, 0xFFFF, 0xF000})},
        {0x7F, {0x10, 0x20, 0x30}, '}', -1, w32({0xFF302010})},
        {'}', w32({0x3FFFFFFF, 0xFF000000, 0xFFFFFFFF, 0}), 'x', 1, w16({0, 1, 0xFFFF, 0})},
        {'}', w32({0x3FFFFFFF, 0xFF000000, 0xFFFFFFFF, 0}), 'x', 0, w16({0xFFFF, 0, 0xFFFF, 0})},
        {'}', w32({0x3FFFFFFF, 0xFF000000, 0x40080808, 0}), '~', 1, w16({0, 0x8000, 0x8421, 0})},
        {'}', w32({0x3FFFFFFF, 0xFF000000, 0x40080808, 0}), '~', 0, w16({0xFFFF, 0x8000, 0x8421, 0})},
        {'}', w32({0x11223344}), 0x7F, -1, {0x44, 0x33, 0x22}},
        {'}', w32({0x12345678}), 'm', -1, w16({0x1357})},
        {'m', w16({0x1357, 0xF0F0}), '}', -1, w32({0x11335577, 0xFF00FF00})},
        {'x', w16({0x1234}), 'x', -1, w16({0x1234})},
        {0x7F, {1, 2, 3}, 0x7F, -1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        for (int preserve : {0, 1}) {
            if (c.preserve >= 0 && c.preserve != preserve) continue;
            SCOPED_TRACE(::testing::Message()
                         << "from " << c.from << " to " << c.to << " preserve " << preserve);
            // A 15-bit pixel still fills two bytes, so it must count as 16 bits when the width is
            // worked out from the input size.
            int bits = SHAPE_typedepth(c.from) == 15 ? 16 : SHAPE_typedepth(c.from);
            int width = int(c.in.size() * 8 / size_t(bits));
            if (c.from == 'z') width = 2;
            if (c.from == '{' && c.to == 'z') width = 3;
            SHAPE* s = row(c.from, width, c.in);
            // The source gets a centre and a value in the top four bits of position so that the
            // checks below can show the converted shape drops them while keeping x and y.
            s->centrex = 5;
            s->position = 0x30000000u | (7u << 16) | 0xFFFu;
            // Confirms that the pair needs one step only. Otherwise the bytes compared below would
            // be the product of several converters.
            ASSERT_EQ(SHAPE_converttypestep(SHAPE_depthclass(c.from), SHAPE_depthclass(c.to)), c.to);
            EXPECT_NE(SHAPE_spanconverter(s, c.to, preserve), nullptr);
            SHAPE* t = SHAPE_converttype(s, c.to, 0, preserve);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->type, c.to);
            EXPECT_EQ(t->width, width);
            EXPECT_EQ(t->centrex, 0);
            EXPECT_EQ(t->position, (7u << 16) | 0xFFFu); // x and y kept, no levels
            EXPECT_EQ(SHAPE_nextdistance(t), 0);
            // Only as many bytes as the case lists are compared, so padding after the pixels does
            // not matter.
            EXPECT_EQ(Bytes(SHAPE_pixels(t), SHAPE_pixels(t) + c.out.size()), c.out);
            MEM_free(t);
            MEM_free(s);
        }
    }
    EXPECT_TRUE(gfxtest::messages().empty());
}

TEST_F(Palette, ChainedConversionsAndTheMatrix) {
    const int types[8] = {'z', '{', '~', 'x', 0x7F, '}', 'm', 0x42};
    for (int from : types) {
        for (int to : types) {
            for (int preserve : {0, 1}) {
                // The pixel content is arbitrary here. The 128 combinations are checked only for
                // reaching the wanted type, and even a conversion to the same type yields a
                // separate shape that is freed on its own.
                SHAPE* s = row(from, 4, Bytes(size_t(mkdata::fsh_rowbytes(from, 4)), 0x5A));
                SHAPE* t = SHAPE_converttype(s, to, 0, preserve);
                ASSERT_NE(t, nullptr);
                EXPECT_EQ(t->type, to) << from << " " << to;
                MEM_free(t);
                MEM_free(s);
            }
        }
    }
    EXPECT_TRUE(gfxtest::messages().empty());

    // 4-bit to 888 goes through 8 bits.
    PALETTE_current()[5] = 0xFF010203u;
    PALETTE_current()[10] = 0xFF0A0B0Cu;
    // Low halves come first, so the bytes hold indices 5, 10 and 5, and the unused half of the
    // second byte is padding.
    SHAPE* s = row('z', 3, Bytes{0xA5, 0x05});
    // With no direct converter for this pair, the result below can only come from a chain of
    // steps.
    EXPECT_EQ(SHAPE_spanconverter(s, 0x7F, 1), nullptr);
    SHAPE* t = SHAPE_converttype(s, 0x7F, 0, 1);
    EXPECT_EQ(Bytes(SHAPE_pixels(t), SHAPE_pixels(t) + 9), (Bytes{3, 2, 1, 0x0C, 0x0B, 0x0A, 3, 2, 1}));
    MEM_free(t);

    // 8888 to 8 bits: through 565 and the inverse table.
    for (int i = 0; i < 256; ++i) PALETTE_current()[i] = 0xFF000000u | uint32_t(i * 0x010101);
    ASSERT_EQ(PALETTE_buildinverse(), 1);
    SHAPE* c = row('}', 2, w32({0xFF808080, 0xFF101010}));
    t = SHAPE_converttype(c, '{', 0, 1);
    EXPECT_EQ(t->type, '{');
    EXPECT_EQ(SHAPE_pixels(t)[0], SHAPE_inversetable()[(16 << 10) | (16 << 5) | 16]);
    // Grey 0x10 falls in cell 2, whose centre is 20, so the table answers 20 where the exact level
    // is 16. The tolerance of 4 just covers that.
    EXPECT_NEAR(SHAPE_pixels(t)[1], 0x10, 4);
    MEM_free(t);
    MEM_free(c);

    // Remapping goes through the remap table in the first step.
    uint8_t remap[256];
    // The reversed table sends index 1 to 254, so the remapped pixel is 0xFFFEFEFE, while the same
    // shape converted without remapping stays 0xFF010101.
    for (int i = 0; i < 256; ++i) remap[i] = uint8_t(255 - i);
    PALETTE_setremap(remap);
    SHAPE* e = row('{', 1, Bytes{1});
    t = SHAPE_converttype(e, '}', 1, 0);
    EXPECT_EQ(rd32(SHAPE_pixels(t)), 0xFFFEFEFEu);
    MEM_free(t);
    t = SHAPE_converttype(e, '}', 0, 0);
    EXPECT_EQ(rd32(SHAPE_pixels(t)), 0xFF010101u);
    MEM_free(t);
    t = SHAPE_converttobits(e, 16);
    EXPECT_EQ(t->type, 'x');
    MEM_free(t);

    // A type the matrix cannot reach keeps the last step's result.
    t = SHAPE_converttype(e, 0x03, 0, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, '~');
    MEM_free(t);
    EXPECT_TRUE(gfxtest::messages().empty());
    // This target fails outright with null and one message, unlike the one above, which still
    // returned a shape. Callers therefore need to check both for null and for the resulting type.
    EXPECT_EQ(SHAPE_converttype(e, 'p', 0, 1), nullptr);
    ASSERT_EQ(gfxtest::messages().size(), 1u);
    EXPECT_EQ(gfxtest::messages()[0],
              "SHAPE_converttype - UNABLE TO CONVERT TO TARGET SHAPE TYPE.\nInitial shape "
              "type ($7b). Target shape type ($70)\n");
    MEM_free(e);
    MEM_free(s);
}

TEST_F(Palette, ShapesFromFilesUseTheirOwnPalette) {
    std::vector<FshShape> shapes;
    shapes.push_back(mkdata::fsh_pattern("pal", '{', 4, 2, 3));
    std::vector<uint32_t> colours(256);
    // Red carries the index, so a converted pixel shows which entry it used. The current palette
    // is all zero after SetUp, so these reds can come only from the attached palette.
    for (int i = 0; i < 256; ++i) colours[size_t(i)] = 0xFF000000u | uint32_t(i) << 16;
    shapes.back().palette = FshPalette{'*', colours};
    shapes.back().pixels = {0, 1, 2, 3, 250, 251, 252, 253};
    // The second shape has the same pixels and palette but is stored packed, so the conversion has
    // to unpack it first and must then give identical results.
    shapes.push_back(shapes.back());
    shapes.back().name = "lz";
    shapes.back().pack = 0x10;
    SHAPEFILE* f = loadshapes(shapes);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 2; ++i) {
        SHAPE* t = SHAPE_converttype(SHAPE_get(f, i), '}', 0, 1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->type, '}');
        EXPECT_EQ(rd32(SHAPE_pixels(t) + 4 * 2), 0xFF020000u);
        // Pixel 7 is index 253, or 0xFD, in the second row; the rows follow each other without a
        // gap at four bytes a pixel.
        EXPECT_EQ(rd32(SHAPE_pixels(t) + 4 * 7), 0xFFFD0000u);
        MEM_free(t);
    }
    MEM_free(f);
}

TEST_F(Palette, TextureConversion) {
    // 8-bit indices with a 565 palette: the palette becomes the lookup.
    uint16_t pal565[256] = {};
    pal565[1] = 0xF800, pal565[2] = 0x07E0;
    uint8_t idx[3] = {2, 1, 0};
    // The output starts at 9 so that a pixel left unwritten would not pass for a converted one.
    uint16_t out16[3] = {9, 9, 9};
    EXPECT_EQ(TEXTURE_converttype(TEXTURE_INDEX_8, TEXTURE_CLUT_565, TEXTURE_RGB_565, 0, idx, out16, pal565,
                                  nullptr, 3),
              1);
    EXPECT_EQ(out16[0], 0x07E0);
    EXPECT_EQ(out16[1], 0xF800);
    EXPECT_EQ(out16[2], 0);

    // Odd runs of 4-bit indices through 8 bits into 8888.
    uint32_t pal8888[16] = {0x11111111, 0x22222222, 0x33333333};
    // Three pixels take one and a half bytes: 0x10 holds indices 0 and 1, and the low half of 0x02
    // holds 2. The remaining half must not produce a fourth pixel.
    uint8_t nib[2] = {0x10, 0x02};
    uint32_t out32[3] = {};
    EXPECT_EQ(TEXTURE_converttype(TEXTURE_INDEX_4, TEXTURE_CLUT_8888, TEXTURE_ARGB_8888, 0, nib, out32,
                                  pal8888, nullptr, 3),
              1);
    EXPECT_EQ(out32[0], 0x11111111u);
    EXPECT_EQ(out32[1], 0x22222222u);
    EXPECT_EQ(out32[2], 0x33333333u);

    // 8-bit indices with a 888 palette into 888.
    uint8_t pal888[768] = {};
    pal888[3] = 0x10, pal888[4] = 0x20, pal888[5] = 0x30; // entry 1: blue, green, red bytes
    uint8_t one[2] = {1, 0};
    uint8_t out24[6] = {};
    EXPECT_EQ(TEXTURE_converttype(TEXTURE_INDEX_8, TEXTURE_CLUT_888, TEXTURE_RGB_888, 0, one, out24, pal888,
                                  nullptr, 2),
              1);
    EXPECT_EQ(Bytes(out24, out24 + 6), (Bytes{0x10, 0x20, 0x30, 0, 0, 0}));

    // Transparency survives: 8888 into 565 and 4444 into 565.
    uint32_t argb[3] = {0x3FFFFFFF, 0xFF000000, 0xFFFFFFFF};
    EXPECT_EQ(TEXTURE_converttype(TEXTURE_ARGB_8888, 0, TEXTURE_RGB_565, 0, argb, out16, nullptr, nullptr, 3),
              1);
    EXPECT_EQ(out16[0], 0);
    EXPECT_EQ(out16[1], 1);
    EXPECT_EQ(out16[2], 0xFFFF);
    uint16_t argb4[2] = {0x0FFF, 0xF00F};
    EXPECT_EQ(
        TEXTURE_converttype(TEXTURE_ARGB_4444, 0, TEXTURE_RGB_565, 0, argb4, out16, nullptr, nullptr, 2), 1);
    EXPECT_EQ(out16[0], 0);
    EXPECT_EQ(out16[1], 0x001F);

    // Index to index converts the palette too, keeping transparency.
    uint32_t opaque[256] = {0xFF000000, 0xFFFF0000, 0x3000FF00};
    uint16_t dstpal[16] = {};
    uint8_t packed4[2] = {};
    uint8_t idx8[3] = {1, 2, 0};
    EXPECT_EQ(TEXTURE_converttype(TEXTURE_INDEX_8, TEXTURE_CLUT_8888, TEXTURE_INDEX_4, TEXTURE_CLUT_565, idx8,
                                  packed4, opaque, dstpal, 3),
              1);
    EXPECT_EQ(packed4[0], 0x21);
    EXPECT_EQ(packed4[1], 0x00);
    EXPECT_EQ(dstpal[0], 1);
    EXPECT_EQ(dstpal[1], 0xF800);
    EXPECT_EQ(dstpal[2], 0);

    // Block-coded data unpack into 565 first.
    std::vector<uint16_t> block(16, 0xF81F);
    Bytes dxt = mkdata::pack_blocks(block, 4, 4, 0x18);
    uint16_t px[16] = {};
    EXPECT_EQ(TEXTURE_converttype(TEXTURE_DXT1, 0, TEXTURE_RGB_565, 0, dxt.data(), px, nullptr, nullptr, 16),
              1);
    EXPECT_EQ(px[0], 0xF81F);
    EXPECT_EQ(px[15], 0xF81F);
    EXPECT_TRUE(gfxtest::messages().empty());

    // A 555 target is never a step's format: ten steps, then 0.
    EXPECT_EQ(TEXTURE_converttype(TEXTURE_RGB_565, 0, TEXTURE_RGB_555, 0, px, out16, nullptr, nullptr, 1), 0);
    EXPECT_TRUE(gfxtest::messages().empty());

    struct {
        int sf, sc, df, dc;
        const char* message;
    } refused[] = {
        {14, 0, 4, 0, "TEXTURE_converttype - Texture type 14 is not supported\n"},
        {4, 0, 17, 0, "TEXTURE_converttype - Texture type 17 is not supported\n"},
        {4, 9, 4, 0, "TEXTURE_converttype - Clut type 9 is not supported\n"},
        {TEXTURE_ALPHAINTENSITY_44, 0, 4, 0,
         "TEXTURE_converttype - UNABLE TO CONVERT TO TARGET TEXTURE TYPE.\nInitial texture type ($08). "
         "Target "
         "texture type ($04)\n"},
    };
    for (auto& r : refused) {
        // Each refusal must leave exactly one message, so the list is emptied before the call.
        gfxtest::messages().clear();
        EXPECT_EQ(TEXTURE_converttype(r.sf, r.sc, r.df, r.dc, px, out16, nullptr, nullptr, 1), 0);
        ASSERT_EQ(gfxtest::messages().size(), 1u);
        EXPECT_EQ(gfxtest::messages()[0], r.message);
    }
}
