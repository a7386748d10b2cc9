// Shape drawing into memory windows of every depth, and through the
// recording fake driver in tiles.
#include "gfx/tests/draw_fixture.h"

#include "gfx/palette/texformat.h"

#include <climits>
#include <cstdio>

namespace {

using ShapeDraw = Draw;
using ShapeDrawDriver = DrawDriver;

uint32_t mask(int depth) {
    switch (depth) {
    case 4:
        return 0xF;
    case 8:
        return 0xFF;
    case 15:
    case 16:
    case 4444:
        return 0xFFFF;
    case 24:
        return 0xFFFFFF;
    default:
        return 0xFFFFFFFF;
    }
}

// Pixel x of a row of shape pixels (4-bit: low nibble first).
uint32_t spans_ldpixel(const uint8_t* row, int x, int bpp) {
    switch (bpp) {
    case 4:
        return (row[x >> 1] >> ((x & 1) * 4)) & 15;
    case 8:
        return row[x];
    case 15:
    case 16:
        return uint32_t(row[2 * x] | row[2 * x + 1] << 8);
    case 24:
        return uint32_t(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
    default: {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    }
}

uint32_t pattern(int x, int y, int depth) {
    uint32_t v = (uint32_t(x) * 37 + uint32_t(y) * 101 + 1) * 0x01010101u & mask(depth);
    return v ? v : 1;
}

// Every window pixel against a shape of pattern pixels drawn at (sx, sy) and
// clipped to (cx0, cy0)-(cx1, cy1).
void expectdrawn(const std::vector<uint32_t>& got, int ww, int depth, int sw, int sh, int sx, int sy, int cx0,
                 int cy0, int cx1, int cy1) {
    for (size_t i = 0; i < got.size(); ++i) {
        int x = int(i) % ww, y = int(i) / ww;
        bool in =
            x >= sx && x < sx + sw && y >= sy && y < sy + sh && x >= cx0 && x < cx1 && y >= cy0 && y < cy1;
        ASSERT_EQ(got[i], in ? pattern(x - sx, y - sy, depth) : 0u) << "at " << x << "," << y;
    }
}

TEST_F(ShapeDraw, PlainCopiesInEveryDepthAreClippedToTheWindow) {
    for (int depth : {4, 8, 15, 16, 24, 32, 4444}) {
        SCOPED_TRACE(depth);
        SHAPE* s = shape(5, 3, depth, [depth](int x, int y) { return pattern(x, y, depth); });
        struct At {
            int x, y;
        } places[] = {{2, 1}, {-2, -1}, {5, 4}, {1, 0}};
        for (At at : places) {
            SCOPED_TRACE(at.x);
            window(8, 6, depth);
            EXPECT_EQ(SHAPE_draw(s, at.x, at.y), 4);
            expectdrawn(pixels(), 8, depth, 5, 3, at.x, at.y, 0, 0, 8, 6);
        }
        // Against a clip rectangle inside the window.
        window(8, 6, depth);
        WINDOW_setclip(3, 2, 6, 4);
        SHAPE_draw(s, 2, 1);
        expectdrawn(pixels(), 8, depth, 5, 3, 2, 1, 3, 2, 6, 4);
    }
}

TEST_F(ShapeDraw, PositionedAndCentredFormsPlaceTheShape) {
    SHAPE* s = shape(2, 2, 16, [](int x, int y) { return pattern(x, y, 16); });
    s->position = 0xF0000000u | 3u | 2u << 16;
    s->centrex = 1;
    s->centrey = 1;
    window(8, 6, 16);
    SHAPE_drawpos(s);
    expectdrawn(pixels(), 8, 16, 2, 2, 3, 2, 0, 0, 8, 6);
    window(8, 6, 16);
    SHAPE_drawcentred(s, 5, 4);
    expectdrawn(pixels(), 8, 16, 2, 2, 4, 3, 0, 0, 8, 6);
    // Negative positions come from the signed 12-bit fields.
    s->position = 0xFFFu | 0xFFEu << 16;
    window(8, 6, 16);
    SHAPE_drawkeyedpos(s);
    expectdrawn(pixels(), 8, 16, 2, 2, -1, -2, 0, 0, 8, 6);
}

TEST_F(ShapeDraw, AShapeWhollyOutsideTouchesNothing) {
    SHAPE* s = shape(4, 4, 32, [](int, int) { return 0xFFFFFFFFu; });
    window(8, 8, 32);
    WINDOW_setclip(2, 2, 6, 6);
    for (int at : {-4, 6, 100, -100000}) {
        SHAPE_draw(s, at, 3);
        SHAPE_draw(s, 3, at);
        SHAPE_drawtransparent(s, at, at);
        SHAPE_drawscaled(s, at, 3, 4, 4);
        SHAPE_drawfiltered(s, 3, at, 4, 4);
    }
    for (uint32_t p : pixels()) ASSERT_EQ(p, 0u);
}

int spancalls, spanpixels;
void countspan(uint8_t* dst, const uint8_t* src, int count) {
    ++spancalls;
    spanpixels += count;
    std::memcpy(dst, src, size_t(count) * 2);
}

TEST_F(ShapeDraw, RowsThatFillWholeWindowRowsAreOneSpan) {
    SHAPE* s = shape(8, 4, 16, [](int x, int y) { return pattern(x, y, 16); });
    SPANOPS ops = {{}, countspan, 0, 0, nullptr};
    window(8, 6, 16);
    spancalls = spanpixels = 0;
    movdfl(s, 0, 1, &ops);
    EXPECT_EQ(spancalls, 1);
    EXPECT_EQ(spanpixels, 32);
    expectdrawn(pixels(), 8, 16, 8, 4, 0, 1, 0, 0, 8, 6);
    // Clipped on the right: one call a row.
    window(8, 6, 16);
    spancalls = spanpixels = 0;
    movdfl(s, 2, 0, &ops);
    EXPECT_EQ(spancalls, 4);
    EXPECT_EQ(spanpixels, 24);
}

TEST_F(ShapeDraw, AShapeWithoutADepthReachesTheAbortHook) {
    window(4, 4, 16);
    SHAPE bad{};
    bad.type = 0x70;
    bad.width = bad.height = 1;
    SPANOPS ops = {{}, countspan, 0, 0, nullptr};
    EXPECT_EQ(movdfl(&bad, 0, 0, &ops), 0);
    ASSERT_EQ(gfxtest::messages().size(), 1u);
    EXPECT_EQ(gfxtest::messages()[0], "movdfl - INVALID SHAPE TYPE ($70)\n");
}

TEST_F(ShapeDraw, OtherFormatsAreConvertedToTheWindows) {
    // 8888 into 565 (row converter straight into the window).
    SHAPE* wide = shape(2, 1, 32, [](int x, int) { return x ? 0xFF8040C0u : 0x80FFFFFFu; });
    window(2, 1, 16);
    SHAPE_draw(wide, 0, 0);
    EXPECT_EQ(WINDOW_getpixel(0, 0), COLOUR_to565(0x80FFFFFF));
    EXPECT_EQ(WINDOW_getpixel(1, 0), COLOUR_to565(0xFF8040C0));
    // Indexed through the current palette into 32 bits.
    SHAPE* indexed = shape(3, 1, 8, [](int x, int) { return uint32_t(x * 100); });
    window(3, 1, 32);
    SHAPE_draw(indexed, 0, 0);
    EXPECT_EQ(WINDOW_getpixel(1, 0), 0xFF646464u);
    EXPECT_EQ(WINDOW_getpixel(2, 0), 0xFFC8C8C8u);
    // A 4-bit shape into 24 bits.
    SHAPE* nibbles = shape(3, 1, 4, [](int x, int) { return uint32_t(x + 1); });
    window(3, 1, 24);
    SHAPE_draw(nibbles, 0, 0);
    EXPECT_EQ(WINDOW_getpixel(2, 0), 0x030303u);
}

// Every pair of formats: a plain draw (at an odd x, so 4-bit runs start on
// a high nibble) gives the pixels of the whole-shape conversion.
TEST_F(ShapeDraw, CrossFormatDrawsGiveTheWholeShapeConversion) {
    const struct {
        int shape, window;
    } pairs[] = {{8, 4},     {16, 4},    {15, 4},    {32, 4},   {4, 8},     {8, 4444},
                 {16, 4444}, {15, 4444}, {32, 4444}, {4, 4444}, {4444, 16}, {4444, 32},
                 {4, 16},    {8, 16},    {32, 8},    {16, 15},  {24, 32},   {4444, 8}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::to_string(p.shape) + " into " + std::to_string(p.window));
        SHAPE* s = shape(7, 3, p.shape, [&](int x, int y) { return pattern(x, y, p.shape); });
        window(10, 4, p.window);
        SHAPE_draw(s, 1, 1);
        SHAPE* want = SHAPE_converttype(s, WINDOW_current.type, 0, 0);
        ASSERT_NE(want, nullptr);
        keep(want);
        const int bpp = SHAPE_bitdepth(want), row = SHAPE_rowbytes(want);
        std::vector<uint32_t> got = pixels();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x) {
                bool in = x >= 1 && x < 8 && y >= 1;
                uint32_t expect = in ? spans_ldpixel(SHAPE_pixels(want) + (y - 1) * row, x - 1, bpp) : 0;
                ASSERT_EQ(got[size_t(y * 10 + x)], expect) << x << "," << y;
            }
    }
}

TEST_F(ShapeDraw, TransparentDrawsBlendPremultipliedColours) {
    struct Case {
        int depth;
        uint32_t window, source, expected;
    } cases[] = {
        {16, 0x07E0, 0x80402010, 0x44E2},         // blended
        {16, 0x07E0, 0x0FFFFFFF, 0x07E0},         // alpha below 16: skipped
        {16, 0x07E0, 0xFC102030, 0x1106},         // from 252: the source packed
        {15, 0x83E0, 0x80402010, 0xA262},         //
        {24, 0x804020, 0x80102030, 0x4F3F3F},     //
        {24, 0x804020, 0x00102030, 0x804020},     // alpha 0: skipped
        {32, 0x80804020, 0x80102030, 0xC04F3F3F}, // alpha of both combined
        {32, 0x00804020, 0x80102030, 0x80102030}, // a window alpha of 0: replaced
        {8, 100, 0x80402010, 86},                 // nearest grey of the blend
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        SCOPED_TRACE(c.source);
        SHAPE* s = shape(1, 1, 32, [&](int, int) { return c.source; });
        window(2, 1, c.depth);
        WINDOW_plot(0, 0, c.window);
        WINDOW_plot(1, 0, c.window);
        SHAPE_drawtransparent(s, 0, 0);
        EXPECT_EQ(WINDOW_getpixel(0, 0), c.expected);
        EXPECT_EQ(WINDOW_getpixel(1, 0), c.window);
    }
}

TEST_F(ShapeDraw, IndexedShapesBlendThroughTheirPaletteIn565) {
    SHAPE* s = shape(5, 1, 8, [](int x, int) { return uint32_t(x); });
    // Premultiplied like every source of the transparent draw.
    uint32_t pal[5] = {0x00000000, 0xFFFF0000, 0x80808080, 0xFCFF0000, 0x0FFFFFFF};
    PALETTE_set(0, 5, pal);
    window(5, 1, 16);
    for (int x = 0; x < 5; ++x) WINDOW_plot(x, 0, 0x001F);
    SHAPE_drawtransparent(s, 0, 0);
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0x001Fu); // alpha 0: skipped
    EXPECT_EQ(WINDOW_getpixel(1, 0), 0xF800u); // opaque: the colour
    EXPECT_EQ(WINDOW_getpixel(2, 0),           // half grey over blue
              (16u << 11) | (32u << 5) | 31u);
    EXPECT_EQ(WINDOW_getpixel(3, 0), 0xF800u); // from 252: the colour unchanged
    EXPECT_EQ(WINDOW_getpixel(4, 0), 0x001Fu); // below 16: skipped
}

TEST_F(ShapeDraw, TranslucentDrawsScaleTheSourceByTheAlpha) {
    SHAPE* s = shape(1, 1, 32, [](int, int) { return 0xFF804020u; });
    // Alpha 0: every scaled alpha is below 16, so 15- and 16-bit windows keep
    // their pixels, while 24-bit channels become c x 255 / 256.
    for (int depth : {15, 16}) {
        window(1, 1, depth);
        WINDOW_plot(0, 0, 0x7BCD);
        SHAPE_drawtranslucent(s, 0, 0, 0);
        EXPECT_EQ(WINDOW_getpixel(0, 0), 0x7BCDu);
    }
    window(1, 1, 24);
    WINDOW_plot(0, 0, 0x804020);
    SHAPE_drawtranslucent(s, 0, 0, 0);
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0x7F3F1Fu);
    // Half over opaque black in 32 bits: the scaled colour, window alpha 255.
    window(1, 1, 32);
    WINDOW_plot(0, 0, 0xFF000000);
    SHAPE_drawtranslucent(s, 0, 0, 128);
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0xFF402010u);
    // The same alpha twice, then another: the table follows the alpha.
    window(1, 1, 24);
    SHAPE_drawtranslucent(s, 0, 0, 255);
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0x7F3F1Fu);
}

TEST_F(ShapeDraw, KeyedDrawsSkipTheKeyAndPutThePaletteBack) {
    SHAPE* s = shape(4, 1, 8, [](int x, int) { return x & 1 ? 255u : uint32_t(10 + x); });
    PALETTE_current()[255] = 0xFF123456;
    window(4, 1, 8);
    WINDOW_clear(7);
    SHAPE_drawkeyed(s, 0, 0);
    EXPECT_EQ(pixels(), (std::vector<uint32_t>{10, 7, 12, 7}));
    EXPECT_EQ(PALETTE_current()[255], 0xFF123456u);
    // Into 565: the key index is skipped, the others are the palette's colours.
    window(4, 1, 16);
    WINDOW_clear(0x1234);
    SHAPE_drawkeyed(s, 0, 0);
    EXPECT_EQ(pixels(),
              (std::vector<uint32_t>{COLOUR_to565(0xFF0A0A0A), 0x1234, COLOUR_to565(0xFF0C0C0C), 0x1234}));
    EXPECT_EQ(PALETTE_current()[255], 0xFF123456u);
    // Direct colour: 32-bit pixels of alpha 0 and 16-bit pixels of 0 are the key.
    SHAPE* t = shape(2, 1, 32, [](int x, int) { return x ? 0x00FFFFFFu : 0x01020304u; });
    window(2, 1, 32);
    WINDOW_clear(0x55);
    SHAPE_drawkeyed(t, 0, 0);
    EXPECT_EQ(pixels(), (std::vector<uint32_t>{0x01020304, 0x55}));
    SHAPE* u = shape(2, 1, 16, [](int x, int) { return x ? 0u : 0x8001u; });
    window(2, 1, 16);
    WINDOW_clear(0x55);
    SHAPE_drawkeyed(u, 0, 0);
    EXPECT_EQ(pixels(), (std::vector<uint32_t>{0x8001, 0x55}));
}

TEST_F(ShapeDraw, ScaledDrawsStretchAndMirrorInPlace) {
    SHAPE* s = shape(2, 2, 16, [](int x, int y) { return uint32_t(1 + x + 2 * y); });
    window(6, 6, 16);
    EXPECT_EQ(SHAPE_drawscaled(s, 0, 0, 0, 4), 0);
    SHAPE_drawscaled(s, 1, 1, 4, 4);
    std::vector<uint32_t> want = {
        0, 0, 0, 0, 0, 0, //
        0, 1, 1, 2, 2, 0, //
        0, 1, 1, 2, 2, 0, //
        0, 3, 3, 4, 4, 0, //
        0, 3, 3, 4, 4, 0, //
        0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(pixels(), want);
    window(6, 6, 16);
    SHAPE_drawscaled(s, 1, 1, -4, -4);
    std::vector<uint32_t> mirrored = {
        0, 0, 0, 0, 0, 0, //
        0, 4, 4, 3, 3, 0, //
        0, 4, 4, 3, 3, 0, //
        0, 2, 2, 1, 1, 0, //
        0, 2, 2, 1, 1, 0, //
        0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(pixels(), mirrored);
    // Clipped at the top left: the samples stay where they were.
    window(6, 6, 16);
    WINDOW_setclip(2, 2, 6, 6);
    SHAPE_drawscaledwh(s, 4, 4, 1, 1);
    want[7] = want[8] = want[9] = want[10] = want[13] = want[19] = want[25] = 0;
    EXPECT_EQ(pixels(), want);
}

TEST_F(ShapeDraw, ScaledCentredDrawsPutTheScaledCentreOnThePoint) {
    SHAPE* s = shape(4, 4, 32, [](int, int) { return 0xFFFFFFFFu; });
    s->centrex = 1, s->centrey = 1;
    window(16, 16, 32);
    SHAPE_drawscaledcentred(s, 10, 10, 8, 8); // centre 1 x 2 = 2 from the left
    EXPECT_EQ(WINDOW_getpixel(7, 8), 0u);
    EXPECT_EQ(WINDOW_getpixel(8, 8), 0xFFFFFFFFu);
    EXPECT_EQ(WINDOW_getpixel(15, 15), 0xFFFFFFFFu);
    window(16, 16, 32);
    SHAPE_drawscaledcentred(s, 10, 10, -8, 8); // mirrored: 3 x 2 from the right edge
    EXPECT_EQ(WINDOW_getpixel(3, 8), 0u);
    EXPECT_EQ(WINDOW_getpixel(4, 8), 0xFFFFFFFFu);
    EXPECT_EQ(WINDOW_getpixel(11, 8), 0xFFFFFFFFu);
    EXPECT_EQ(WINDOW_getpixel(12, 8), 0u);
}

// The further spans of the scaled draw, each doubling a row of four 8-bit
// pixels over a window filled beforehand.
TEST_F(ShapeDraw, ScaledSpansForIndexedShapesKeyRemapShadeBlendAndDarken) {
    uint8_t remap[256], shade[256], identity[256];
    static uint8_t sums[256][256];
    const uint8_t* rows[256];
    for (int i = 0; i < 256; ++i) {
        identity[i] = uint8_t(i);
        remap[i] = uint8_t(i + 1);
        shade[i] = uint8_t(i / 2);
        for (int d = 0; d < 256; ++d) sums[i][d] = uint8_t(i + d);
        rows[i] = i == 255 ? nullptr : sums[i];
    }
    PALETTE_setremap(remap);
    PALETTE_setshade(shade);
    const uint32_t g200 = COLOUR_to565(0xFFC8C8C8);
    const uint32_t g200_555 = COLOUR_to555(0xFFC8C8C8) | 0x8000;
    struct Case {
        int kind, depth;
        uint8_t pixels[4];
        uint32_t fill;
        std::vector<uint32_t> want; // every other pixel: each is doubled
    } cases[] = {
        {SCALEDSPAN_KEY8, 8, {3, 254, 255, 7}, 10, {3, 254, 10, 7}},
        {SCALEDSPAN_KEYREMAP8, 8, {3, 254, 255, 7}, 10, {4, 255, 10, 8}},
        {SCALEDSPAN_REMAP8, 8, {3, 254, 255, 7}, 10, {4, 255, 0, 8}},
        {SCALEDSPAN_SHADE8, 8, {3, 254, 255, 7}, 10, {3, 5, 10, 7}},
        {SCALEDSPAN_SHADEREMAP8, 8, {3, 254, 255, 7}, 10, {4, 5, 10, 8}},
        {SCALEDSPAN_BLEND8, 8, {3, 254, 255, 7}, 10, {13, 8, 10, 17}},
        {SCALEDSPAN_KEY16, 16, {200, 254, 255, 200}, 0xFFFF, {g200, COLOUR_to565(0xFFFEFEFE), 0xFFFF, g200}},
        {SCALEDSPAN_DARKEN16, 16, {200, 254, 255, 253}, 0xFFFF, {g200, 0x7BEF, 0xFFFF, 0xC618}},
        {SCALEDSPAN_DARKEN16, 15, {200, 254, 255, 253}, 0x7FFF, {g200_555, 0x3DEF, 0x7FFF, 0x6318}},
        {SCALEDSPAN_KEY8, 16, {3, 254, 255, 7}, 0x1234, {0x1234, 0x1234, 0x1234, 0x1234}}, // no such span
        {SCALEDSPAN_KEY16, 8, {3, 254, 255, 7}, 9, {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SCOPED_TRACE(c.depth);
        SHAPE* s = shape(4, 1, 8, [&](int x, int) { return uint32_t(c.pixels[x]); });
        window(8, 2, c.depth);
        WINDOW_clear(c.fill);
        SHAPE_drawscaledspan(s, 0, 0, 8, 2, c.kind, rows);
        std::vector<uint32_t> got = pixels();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(got[size_t(y * 8 + x)], c.want[size_t(x / 2)]) << x << "," << y;
    }
    // The blend needs its table.
    SHAPE* s = shape(1, 1, 8, [](int, int) { return 3u; });
    window(1, 1, 8);
    EXPECT_EQ(SHAPE_drawscaledspan(s, 0, 0, 1, 1, SCALEDSPAN_BLEND8, nullptr), 0);
    PALETTE_setremap(identity);
    PALETTE_setshade(identity);
}

TEST_F(ShapeDraw, ScaledIndexedShapesUseThePaletteInHighColour) {
    SHAPE* s = shape(1, 1, 8, [](int, int) { return 0x80u; });
    window(2, 2, 15);
    SHAPE_drawscaled(s, 0, 0, 2, 2);
    EXPECT_EQ(WINDOW_getpixel(1, 1), COLOUR_to555(0xFF808080));
    window(2, 2, 16);
    SHAPE_drawscaled(s, 0, 0, 2, 2);
    EXPECT_EQ(WINDOW_getpixel(1, 1), COLOUR_to565(0xFF808080));
    window(2, 2, 32);
    SHAPE_drawscaled(s, 0, 0, 2, 2);
    EXPECT_EQ(WINDOW_getpixel(1, 1), 0xFF808080u);
}

TEST_F(ShapeDraw, DrawsWiderAndTallerThanTheOldFixedTablesStayInBounds) {
    const int wide = 2000;
    SHAPE* row = shape(wide, 1, 16, [](int, int) { return 0xF800u; });
    window(wide, 2, 32);
    SHAPE_drawscaled(row, 0, 0, wide, 2);
    EXPECT_EQ(WINDOW_getpixel(wide - 1, 1), 0xFFFF0000u); // the shape converted first
    // Chained conversion through the row buffer: 565 rows made 8888 and blended.
    window(wide, 1, 32);
    SHAPE_drawtransparent(row, 0, 0);
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(WINDOW_getpixel(wide - 1, 0), 0xFFFF0000u);
    // A filtered draw taller than the old row table.
    SHAPE* tall = shape(2, 1500, 32, [](int, int) { return 0xFF204060u; });
    window(4, 1500, 32);
    SHAPE_drawfiltered(tall, 0, 0, 2, 1500);
    EXPECT_EQ(WINDOW_getpixel(1, 1499), 0xFF204060u);
}

TEST_F(ShapeDraw, FilteredDrawsSampleBetweenTexels) {
    SHAPE* flat = shape(4, 4, 32, [](int, int) { return 0xFF808080u; });
    window(8, 8, 32);
    // A width of 1 is raised to 2.
    SHAPE_drawfiltered(flat, 1, 1, 1, 1);
    std::vector<uint32_t> got = pixels();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool in = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(got[size_t(y * 8 + x)], in ? 0xFF808080u : 0u) << x << "," << y;
        }
    EXPECT_EQ(SHAPE_drawfiltered(flat, 0, 0, 0, 4), 0); // a scale below a hundredth

    // Black to premultiplied red: eighths of the step across.
    SHAPE* ramp = shape(2, 2, 32, [](int x, int) { return x ? 0xFF800000u : 0xFF000000u; });
    window(8, 2, 32);
    SHAPE_drawfiltered(ramp, 0, 0, 8, 2);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(WINDOW_getpixel(x, 0), 0xFF000000u | uint32_t(16 * x) << 16) << x;
    // Mirrored: the ramp runs the other way.
    window(8, 2, 32);
    SHAPE_drawfiltered(ramp, 0, 0, -8, 2);
    EXPECT_GT(WINDOW_getpixel(0, 0), WINDOW_getpixel(7, 0));
    // An indexed shape is converted first; a 565 window blends.
    SHAPE* indexed = shape(2, 2, 8, [](int, int) { return 200u; });
    window(4, 4, 16);
    SHAPE_drawfiltered(indexed, 0, 0, 4, 4);
    EXPECT_EQ(WINDOW_getpixel(3, 3), COLOUR_to565(0xFFC8C8C8));
}

// A filtered draw far larger than the window walks only the part inside the
// clip rectangle, with the samples the whole draw gives there.
TEST_F(ShapeDraw, HugeFilteredDrawsFinishAndSampleAsTheWhole) {
    SHAPE* ramp = shape(4, 4, 32, [](int x, int y) { return 0xFF000000u | uint32_t(x * 0x40 + y * 0x1000); });
    // The same draw seen through a window of its own size and through a
    // smaller clip rectangle.
    window(40, 30, 32);
    SHAPE_drawfiltered(ramp, -7, -5, 40, -30);
    std::vector<uint32_t> whole = pixels();
    window(40, 30, 32);
    WINDOW_setclip(9, 4, 23, 17);
    SHAPE_drawfiltered(ramp, -7, -5, 40, -30);
    std::vector<uint32_t> part = pixels();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            bool in = x >= 9 && x < 23 && y >= 4 && y < 17;
            ASSERT_EQ(part[size_t(y * 40 + x)], in ? whole[size_t(y * 40 + x)] : 0u) << x << "," << y;
        }
    // Sizes a caller took from bad data.
    window(8, 8, 32);
    EXPECT_EQ(SHAPE_drawfiltered(ramp, -1000000000, -1000000000, 2000000000, 2000000000), 1);
    EXPECT_EQ(SHAPE_drawfiltered(ramp, 4, 4, INT_MIN, INT_MIN), 1);
    EXPECT_NE(WINDOW_getpixel(5, 5), 0u);
}

TEST_F(ShapeDraw, GrabCopiesWindowPixelsIntoTheShape) {
    window(6, 4, 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) WINDOW_plot(x, y, pattern(x, y, 16));
    SHAPE* s = shape(3, 2, 16, [](int, int) { return 0u; });
    s->position = 0xF000F000u;
    EXPECT_EQ(SHAPE_grab(s, 2, 1), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = SHAPE_pixels(s) + y * 6 + x * 2;
            EXPECT_EQ(uint32_t(p[0] | p[1] << 8), pattern(x + 2, y + 1, 16));
        }
    EXPECT_EQ(s->position, 0xF000F000u | 2u | 1u << 16);
    // Into a shape of another format: converted on the way.
    SHAPE* t = shape(1, 1, 32, [](int, int) { return 0u; });
    WINDOW_plot(0, 0, 0xF800);
    SHAPE_grab(t, 0, 0);
    uint32_t v;
    std::memcpy(&v, SHAPE_pixels(t), 4);
    EXPECT_EQ(v & 0xFFFFFF, 0xFF0000u); // 565 red widened
    // Partly outside: the visible part is copied.
    SHAPE* u = shape(2, 2, 16, [](int, int) { return 0xAAAAu; });
    SHAPE_grab(u, 5, 3);
    EXPECT_EQ(SHAPE_pixels(u)[0] | SHAPE_pixels(u)[1] << 8, int(pattern(5, 3, 16)));
    EXPECT_EQ(SHAPE_pixels(u)[2], 0xAA);
}

TEST_F(ShapeDraw, OtherWindowFormatsAndIndexedShapesBlendAndKey) {
    // 4444 windows blend at their own precision.
    SHAPE* s = shape(1, 1, 32, [](int, int) { return 0x80402010u; });
    window(1, 1, 4444);
    WINDOW_plot(0, 0, 0xF000);
    SHAPE_drawtransparent(s, 0, 0);
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0xF421u);
    // An indexed shape translucent in 565: its palette scaled by the alpha.
    SHAPE* red = shape(1, 1, 8, [](int, int) { return 1u; });
    PALETTE_current()[1] = 0xFFFF0000;
    window(1, 1, 16);
    SHAPE_drawtranslucent(red, 0, 0, 255);
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0xF800u);
    window(1, 1, 16);
    SHAPE_drawtranslucent(red, 0, 0, 128);
    EXPECT_EQ(WINDOW_getpixel(0, 0), 0x7800u);
    // A 4-bit shape keyed: index 0 is the key.
    SHAPE* nib = shape(3, 1, 4, [](int x, int) { return uint32_t(x == 1 ? 0 : 5); });
    window(3, 1, 16);
    WINDOW_clear(0x1111);
    SHAPE_drawkeyed(nib, 0, 0);
    EXPECT_EQ(pixels(), (std::vector<uint32_t>{COLOUR_to565(0xFF050505), 0x1111, COLOUR_to565(0xFF050505)}));
    window(3, 1, 4);
    WINDOW_clear(0x9);
    SHAPE_drawkeyed(nib, 0, 0);
    EXPECT_EQ(pixels(), (std::vector<uint32_t>{5, 9, 5}));
    // An 8-bit shape keyed into 4 bits: index 255 is the key, the others
    // keep their low nibble, whichever nibble the run starts on.
    SHAPE* bytes = shape(4, 1, 8, [](int x, int) { return uint32_t(x == 1 ? 255 : 16 * x + x + 1); });
    window(6, 1, 4);
    WINDOW_clear(0x9);
    SHAPE_drawkeyed(bytes, 1, 0);
    EXPECT_EQ(pixels(), (std::vector<uint32_t>{9, 1, 9, 3, 4, 9}));
}

TEST_F(ShapeDraw, TexturedTrianglesMapTheShapeAffinely) {
    SHAPE* s = shape(4, 4, 16, [](int x, int y) { return pattern(x, y, 16); });
    window(8, 8, 16);
    const int tex[6] = {0, 0, 4, 0, 0, 4};
    const int at[6] = {2, 2, 6, 2, 2, 6};
    EXPECT_EQ(SHAPE_drawtriangle(s, tex, at), 1);
    EXPECT_EQ(WINDOW_getpixel(2, 2), pattern(0, 0, 16));
    EXPECT_EQ(WINDOW_getpixel(4, 2), pattern(2, 0, 16));
    EXPECT_EQ(WINDOW_getpixel(2, 4), pattern(0, 2, 16));
    EXPECT_EQ(WINDOW_getpixel(5, 5), 0u); // beyond the long edge
    EXPECT_EQ(WINDOW_getpixel(1, 2), 0u);
    // Doubled in size: each texel covers two pixels.
    window(8, 8, 16);
    const int big[6] = {0, 0, 8, 0, 0, 8};
    SHAPE_drawtriangle(s, tex, big);
    EXPECT_EQ(WINDOW_getpixel(3, 0), pattern(1, 0, 16));
    EXPECT_EQ(WINDOW_getpixel(0, 5), pattern(0, 2, 16));
    const int flat[6] = {0, 0, 5, 0, 9, 0};
    EXPECT_EQ(SHAPE_drawtriangle(s, tex, flat), 0);
}

// ---- Through the driver ------------------------------------------------------------------------

TEST_F(ShapeDrawDriver, AnUnlockedBufferGetsTheShapeInTilesOfScratchTextures) {
    unlockeddisplay();
    SHAPE* s = shape(100, 70, 16, [](int x, int y) { return pattern(x, y, 16); });
    VORTEL.setstate(VS_TRANSPARENCY, 3);
    clear();
    EXPECT_EQ(SHAPE_draw(s, 10, 20), 1);
    std::string log = calls();
    EXPECT_EQ(count(log, "talloc 64 64 6 0 0"), 2);
    EXPECT_EQ(count(log, "tupdate pixels -"), 4);
    EXPECT_EQ(count(log, "settexture texture"), 4);
    EXPECT_EQ(count(log, "drawquad"), 4);
    EXPECT_EQ(count(log, "tfree"), 2);
    EXPECT_NE(log.find("setstate 40 7;"), std::string::npos);
    EXPECT_NE(log.find("setstate 10 0;"), std::string::npos);
    // Every state read first and put back.
    EXPECT_EQ(count(log, "getstate"), 7);
    EXPECT_EQ(VORTEL.getstate(VS_TRANSPARENCY), 3);
    std::vector<VORTELVERTEX> v = drawn();
    ASSERT_EQ(v.size(), 16u);
    struct Corner {
        float x, y, u, v;
    } want[] = {
        {10, 20, 0, 0}, {74, 20, 1, 0},        {74, 84, 1, 1},        {10, 84, 0, 1},
        {74, 20, 0, 0}, {110, 20, 0.5625f, 0}, {110, 84, 0.5625f, 1}, {74, 84, 0, 1},
        {10, 84, 0, 0}, {74, 84, 1, 0},        {74, 90, 1, 0.09375f}, {10, 90, 0, 0.09375f},
    };
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, want[i].x);
        EXPECT_FLOAT_EQ(v[i].y, want[i].y);
        EXPECT_FLOAT_EQ(v[i].u, want[i].u);
        EXPECT_FLOAT_EQ(v[i].v, want[i].v);
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
        EXPECT_EQ(v[i].z, 0.0f);
        EXPECT_EQ(v[i].rhw, 1.0f);
    }
}

TEST_F(ShapeDrawDriver, EachKindOfDrawSetsItsOwnStates) {
    unlockeddisplay();
    SHAPE* s = shape(8, 8, 32, [](int, int) { return 0xFF00FF00u; });
    SHAPE_drawtransparent(s, 0, 0);
    EXPECT_NE(calls().find("setstate 10 2;"), std::string::npos);
    clear();
    SHAPE_drawtranslucent(s, 0, 0, 0x80);
    EXPECT_NE(calls().find("setstate 10 2;"), std::string::npos);
    ASSERT_EQ(drawn().size(), 4u);
    EXPECT_EQ(drawn()[0].colour, 0x80FFFFFFu);
    EXPECT_EQ(SHAPE_drawcolour, 0xFFFFFFFFu);
    clear();
    PALETTE_current()[255] = 0xFF112233;
    SHAPE_drawkeyed(s, 0, 0);
    EXPECT_NE(calls().find("setstate 10 1;"), std::string::npos);
    char chroma[48];
    std::snprintf(chroma, sizeof chroma, "setstate 12 %ld;", long(0xFF112233u));
    EXPECT_NE(calls().find(chroma), std::string::npos);
    EXPECT_EQ(PALETTE_current()[255], 0xFF112233u);
}

TEST_F(ShapeDrawDriver, ScaledAndMirroredDrawsStretchTheTiles) {
    unlockeddisplay();
    SHAPE* s = shape(32, 16, 16, [](int, int) { return 1u; });
    SHAPE_drawscaled(s, 10, 20, -64, 32);
    std::vector<VORTELVERTEX> v = drawn();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].x, 74.0f);
    EXPECT_FLOAT_EQ(v[1].x, 10.0f);
    EXPECT_FLOAT_EQ(v[2].y, 52.0f);
    EXPECT_FLOAT_EQ(v[1].u, 0.5f);
}

TEST_F(ShapeDrawDriver, ScratchTexturesAre4444WhenTheDriverAdvisesAgainst8888) {
    unlockeddisplay();
    VORTELINFO* info = VORTEL.about();
    uint32_t saved = info->formats[TEXTURE_ARGB_8888];
    info->formats[TEXTURE_ARGB_8888] |= 2;
    SHAPE* s = shape(4, 4, 16, [](int, int) { return 1u; });
    clear();
    SHAPE_draw(s, 0, 0);
    info->formats[TEXTURE_ARGB_8888] = saved;
    EXPECT_EQ(count(calls(), "talloc 64 64 7 0 0"), 2);
    EXPECT_EQ(count(calls(), "drawquad"), 1);
}

TEST_F(ShapeDrawDriver, DriversWithoutTextureFreeingStillGetAFreshScratchEachDraw) {
    // Another driver without the optional entries: state reads answer 0 and
    // textures cannot be freed; the scratch object still lives for one draw.
    WINDOW_reset();
    WINDOW_unhookdriver();
    VORTEL.restore();
    VORTEL_unloaddriver();
    VORTEL_selectbank(1);
    ASSERT_EQ(VORTEL_opendll("vtnoopt"), 1);
    VORTEL.init();
    ASSERT_EQ(VORTEL.setvideomode(1, 2, 0), 1);
    WINDOW_hookdriver();
    unlockeddisplay();
    SHAPE* s = shape(4, 4, 16, [](int, int) { return 1u; });
    SHAPE_draw(s, 0, 0);
    SHAPE_draw(s, 0, 0);
    EXPECT_EQ(count(calls(), "talloc"), 4);
    EXPECT_EQ(count(calls(), "drawquad"), 2);
    EXPECT_EQ(VORTEL.getstate(VS_TRANSPARENCY), 0);
}

TEST_F(ShapeDrawDriver, GrabReadsTheLockedScreen) {
    ASSERT_EQ(WINDOW_display(), 1);
    WINDOW_plot(3, 2, 0x1234);
    WINDOW_plot(4, 3, 0x5678);
    WINDOW_flip();
    SHAPE* s = shape(2, 2, 16, [](int, int) { return 0u; });
    clear();
    EXPECT_EQ(SHAPE_grab(s, 3, 2), 1);
    EXPECT_EQ(calls(), "lockwindow;unlockwindow;");
    const uint8_t* p = SHAPE_pixels(s);
    EXPECT_EQ(p[0] | p[1] << 8, 0x1234);
    EXPECT_EQ(p[6] | p[7] << 8, 0x5678);
    clear();
    EXPECT_EQ(SHAPE_grab(s, 641, 0), 0);
    EXPECT_EQ(calls(), "");
}

} // namespace
