// The face image tools: the resampler (exact copy at scale 1, sigma from the
// factor, transparent areas, a halved checker), the colour adjustments at
// their bounds and the 8-bit conversion through the inverse colour table.
#include "gfx/faceimg/faceimg.h"
#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/tests/gfxtest.h"
#include "sys/print/print.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A function-local static, built on first use, shared by the print device callback and the tests;
// SetUp empties it so no lines carry over from an earlier test.
std::vector<std::string>& faceimgPrinted() {
    static std::vector<std::string> lines;
    return lines;
}
// PRINT_setdevice gets a plain function here, which has no object to write to, so the text goes
// through faceimgPrinted(). Each call adds one entry, which lets a test count the messages.
void faceimgPrintRecorder(int, const char* text) {
    faceimgPrinted().push_back(text);
}

// Fixture that owns every shape handed to image() or keep() and frees them in TearDown. The
// inverse colour table is global state, so it is dropped both before and after each test; the
// 8-bit test relies on starting without one.
class FaceImage : public gfxtest::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        SHAPE_freeinversetable();
        faceimgPrinted().clear();
        PRINT_setdevice(5, "faceimg", faceimgPrintRecorder);
        PRINT_enabledevice(5, 1);
        PRINT_enablechannel(2, 1);
    }
    void TearDown() override {
        PRINT_enabledevice(5, 0);
        SHAPE_freeinversetable();
        for (SHAPE* s : shapes_) MEM_free(s);
        Fixture::TearDown();
    }
    // A 32-bit shape whose pixel (x, y) is pixel(x, y) as blue, green, red, alpha.
    template <class F>
    SHAPE* image(int w, int h, F pixel) {
        SHAPE* s = SHAPE_create(w, h, 32, 0);
        EXPECT_NE(s, nullptr);
        // Registered before the pixels are filled, so TearDown frees it however the test ends.
        shapes_.push_back(s);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t c = pixel(x, y);
                // Rows follow each other without padding: in an image 80 wide, pixel (60, 50)
                // starts at byte (50 * 80 + 60) * 4 = 16240.
                std::memcpy(SHAPE_pixels(s) + (size_t(y) * w + x) * 4, &c, 4);
            }
        return s;
    }
    // Hands a shape to the fixture for freeing and passes it through. Null is let through
    // unrecorded, so a call can be wrapped first and its result checked afterwards.
    SHAPE* keep(SHAPE* s) {
        if (s) shapes_.push_back(s);
        return s;
    }
    // For 32-bit shapes only, as it steps four bytes a pixel; 8-bit results are indexed directly.
    static const uint8_t* at(const SHAPE* s, int x, int y) { return SHAPE_pixels(s) + (size_t(y) * s->width + x) * 4; }
    std::vector<SHAPE*> shapes_;
};

// 0xAARRGGBB in memory order blue, green, red, alpha.
uint32_t faceimgBgra(int b, int g, int r, int a) {
    // The casts come before the shifts because an alpha of 255 shifted by 24 would overflow an
    // int. (10, 20, 30, 255) gives 0xFF1E140A.
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

TEST_F(FaceImage, ScaleOneCopiesTheRectangleExactly) {
    // The product scatters bits into the alpha byte too: pixel (2, 0) is 0x3C6EF362, alpha 60.
    // Blending would clear such a faint pixel, so only a true copy passes.
    SHAPE* src = image(80, 70, [](int x, int y) { return uint32_t(x * 2654435761u ^ y * 40503u); });
    // The rectangle is left, right, top, bottom with both ends included: 0 to 63 is 64 pixels, the
    // output width, hence scale 1.
    SHAPE* same = keep(SCALE24(src, 64, 64, 0, 63, 0, 63));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->type, SHAPE_TYPE8888);
    EXPECT_EQ(same->width, 64);
    EXPECT_EQ(same->height, 64);
    EXPECT_EQ(same->centrex, 0);
    EXPECT_EQ(SHAPE_nextdistance(same), 0);
    for (int y = 0; y < 64; ++y) ASSERT_EQ(std::memcmp(at(same, 0, y), at(src, 0, y), 64 * 4), 0) << y;

    // A rectangle hanging over the source's corner: the part outside stays clear.
    SHAPE* corner = keep(SCALE24(src, 32, 32, 60, 91, 50, 81));
    ASSERT_NE(corner, nullptr);
    // Only source columns 60 to 79 and rows 50 to 69 exist, 20 of each, so output column 20 and
    // row 20 are the first ones outside.
    EXPECT_EQ(std::memcmp(at(corner, 0, 0), at(src, 60, 50), 20 * 4), 0);
    const uint8_t zero[4] = {};
    EXPECT_EQ(std::memcmp(at(corner, 20, 0), zero, 4), 0);
    EXPECT_EQ(std::memcmp(at(corner, 0, 20), zero, 4), 0);
    // Taller than the rectangle: the rows below it stay clear too.
    SHAPE* tall = keep(SCALE24(src, 64, 12, 0, 63, 0, 9));
    ASSERT_NE(tall, nullptr);
    // Ten source rows go into twelve output rows without stretching: row 9 is still source row 9,
    // and rows 10 and 11 have nothing to show.
    EXPECT_EQ(std::memcmp(at(tall, 0, 9), at(src, 0, 9), 64 * 4), 0);
    EXPECT_EQ(std::memcmp(at(tall, 5, 10), zero, 4), 0);
}

TEST_F(FaceImage, SigmaFollowsTheFactorAndStopsAtFive) {
    SHAPE* src = image(64, 64, [](int, int) { return faceimgBgra(10, 20, 30, 255); });
    struct Case {
        int width, span;
        // Sigma is 0.15 * span / width: 64 to 32 gives 0.3, and 64 to 100 gives 0.096. For 40 to 1
        // it would be 6, which is cut to 5.
        double sigma;
    } cases[] = {{32, 64, 0.3}, {16, 64, 0.6}, {1, 40, 5.0}, {1, 64, 5.0}, {100, 64, 0.096}};
    for (const Case& c : cases) {
        SHAPE* out = keep(SCALE24(src, c.width, c.width, 0, c.span - 1, 0, c.span - 1));
        ASSERT_NE(out, nullptr);
        // The filter is shared state left by the SCALE24 call just above, so it must be read
        // before the next one.
        const BLURFILTER* f = BLUR_Filter();
        EXPECT_NEAR(f->sigma, c.sigma, 1e-9) << c.width << "/" << c.span;
        ASSERT_GT(f->reach, 0);
        ASSERT_LT(f->reach, BLUR_WEIGHTS);
        // The reach is the first table entry whose weight falls under 0.0005. The two asserts
        // above keep both indices inside the table.
        EXPECT_LT(f->weight[f->reach], 0.0005);
        EXPECT_GE(f->weight[f->reach - 1], 0.0005);
        EXPECT_DOUBLE_EQ(f->limit, 0.1 * std::sqrt(double(f->reach)));
        // An opaque even colour comes out as itself, give or take the last bit.
        const uint8_t* p = at(out, c.width / 2, c.width / 2);
        EXPECT_NEAR(p[0], 10, 1);
        EXPECT_NEAR(p[2], 30, 1);
        EXPECT_EQ(p[3], 255);
    }
    BLUR_Setup(1000);
    EXPECT_DOUBLE_EQ(BLUR_Filter()->sigma, 5);
    BLUR_Setup(0.3);
    EXPECT_DOUBLE_EQ(BLUR_Weight(0, 0), BLUR_Filter()->weight[0]);
    // Offsets 30 and 40 make a distance of 50, expected at entry 5, so ten units go to one entry.
    EXPECT_DOUBLE_EQ(BLUR_Weight(30, 40), BLUR_Filter()->weight[5]);
    EXPECT_EQ(BLUR_Weight(40000, 0), 0);
}

TEST_F(FaceImage, TransparentAreasAndAHalvedChecker) {
    SHAPE* clear = image(16, 16, [](int x, int y) { return faceimgBgra(x * 9, y * 9, 77, 0); });
    SHAPE* out = keep(SCALE24(clear, 5, 5, 0, 15, 0, 15));
    ASSERT_NE(out, nullptr);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // Source colours vary but alpha is 0 throughout, so each result must be the same fixed
            // value, with none of the source colour showing through.
            const uint8_t* p = at(out, x, y);
            EXPECT_EQ(p[0], 255);
            EXPECT_EQ(p[1], 255);
            EXPECT_EQ(p[2], 0);
            EXPECT_EQ(p[3], 0);
        }

    SHAPE* checker = image(2, 2, [](int x, int y) { return (x + y) % 2 ? faceimgBgra(200, 100, 50, 255) : faceimgBgra(10, 21, 90, 255); });
    SHAPE* mean = keep(SCALE24(checker, 1, 1, 0, 1, 0, 1));
    ASSERT_NE(mean, nullptr);
    const uint8_t* p = at(mean, 0, 0);
    // All four pixels are equally far from the centre and weigh the same: (200 + 10) / 2 = 105,
    // (100 + 21) / 2 = 60.5, (50 + 90) / 2 = 70.
    EXPECT_NEAR(p[0], 105, 1);
    EXPECT_NEAR(p[1], 60, 1);
    EXPECT_NEAR(p[2], 70, 1);
    EXPECT_EQ(p[3], 255);

    // Half-transparent edges come out premultiplied; below the threshold they go.
    SHAPE* half = image(4, 4, [](int, int) { return faceimgBgra(200, 200, 200, 160); });
    SHAPE* h2 = keep(SCALE24(half, 2, 2, 0, 3, 0, 3));
    ASSERT_NE(h2, nullptr);
    EXPECT_NEAR(at(h2, 0, 0)[0], 200 * 160 / 255, 1);
    EXPECT_EQ(at(h2, 0, 0)[3], 160);
    SHAPE* faint = image(4, 4, [](int, int) { return faceimgBgra(200, 200, 200, 127); });
    SHAPE* f2 = keep(SCALE24(faint, 2, 2, 0, 3, 0, 3));
    ASSERT_NE(f2, nullptr);
    // Alpha 160 survives and 127 is cleared, so these two cases only bracket the threshold.
    EXPECT_EQ(at(f2, 1, 1)[3], 0);

    // Requests it cannot meet.
    EXPECT_EQ(SCALE24(checker, 0, 4, 0, 1, 0, 1), nullptr);
    EXPECT_EQ(SCALE24(checker, 4, 4, 1, 0, 0, 1), nullptr);
    SHAPE* sixteen = keep(SHAPE_create(4, 4, 16, 0));
    EXPECT_EQ(SCALE24(sixteen, 2, 2, 0, 3, 0, 3), nullptr);
}

TEST_F(FaceImage, AdjustmentsAtTheirBounds) {
    struct Case {
        const char* what;
        int (*apply)(SHAPE*);
        // Grey is the plain mean, (30 + 60 + 90) / 3 = 60, and 0.5 moves each colour halfway to
        // it. Halving rounds up: 127.5 becomes 128 and 0.5 becomes 1. The floor raises each colour
        // to at least its value, but a pixel whose alpha is under it becomes 0 entirely.
        uint32_t in, out;
    } cases[] = {
        {"grey", [](SHAPE* s) { return SHAPE_Saturate(s, 0); }, faceimgBgra(30, 60, 90, 7), faceimgBgra(60, 60, 60, 7)},
        {"saturated", [](SHAPE* s) { return SHAPE_Saturate(s, 1); }, faceimgBgra(30, 60, 90, 7), faceimgBgra(30, 60, 90, 7)},
        {"half", [](SHAPE* s) { return SHAPE_Saturate(s, 0.5f); }, faceimgBgra(0, 60, 120, 9), faceimgBgra(30, 60, 90, 9)},
        {"dark", [](SHAPE* s) { return SHAPE_Brighten(s, 0); }, faceimgBgra(255, 128, 1, 200), faceimgBgra(0, 0, 0, 200)},
        {"bright", [](SHAPE* s) { return SHAPE_Brighten(s, 1); }, faceimgBgra(255, 128, 1, 200), faceimgBgra(255, 128, 1, 200)},
        {"halved", [](SHAPE* s) { return SHAPE_Brighten(s, 0.5f); }, faceimgBgra(255, 128, 1, 200), faceimgBgra(128, 64, 1, 200)},
        {"floor 0", [](SHAPE* s) { return SHAPE_FloorColours(s, 0); }, faceimgBgra(0, 0, 0, 0), faceimgBgra(0, 0, 0, 0)},
        {"floor 40", [](SHAPE* s) { return SHAPE_FloorColours(s, 40); }, faceimgBgra(10, 50, 39, 40), faceimgBgra(40, 50, 40, 40)},
        {"floor 40 faint", [](SHAPE* s) { return SHAPE_FloorColours(s, 40); }, faceimgBgra(90, 90, 90, 39), 0},
        {"floor 255", [](SHAPE* s) { return SHAPE_FloorColours(s, 255); }, faceimgBgra(1, 2, 3, 255), faceimgBgra(255, 255, 255, 255)},
        {"floor 255 faint", [](SHAPE* s) { return SHAPE_FloorColours(s, 255); }, faceimgBgra(1, 2, 3, 254), 0},
    };
    for (const Case& c : cases) {
        // A fresh image for each case, since the adjustments change the shape in place.
        SHAPE* s = image(3, 2, [&](int, int) { return c.in; });
        EXPECT_EQ(c.apply(s), 1) << c.what;
        uint32_t got;
        // The last pixel of the 3 x 2 image, so a loop that stops early shows up.
        std::memcpy(&got, at(s, 2, 1), 4);
        EXPECT_EQ(got, c.out) << c.what;
    }
    SHAPE* sixteen = keep(SHAPE_create(2, 2, 16, 0));
    EXPECT_EQ(SHAPE_Saturate(sixteen, 0.5f), 0);
    EXPECT_EQ(SHAPE_Brighten(sixteen, 0.5f), 0);
    EXPECT_EQ(SHAPE_FloorColours(sixteen, 8), 0);
}

TEST_F(FaceImage, EightBitsThroughTheInverseTable) {
    // Row 0 has alphas 0, 0, 0, 127 and row 1 has 255, 255, 255, 128, which puts column 3 on
    // either side of the 128 used below.
    SHAPE* src = image(4, 2, [](int x, int y) { return faceimgBgra(x * 60, y * 200, 255 - x * 60, x == 3 ? 127 + y : y * 255); });
    src->centrex = 7;
    src->position = 0x00050003;
    EXPECT_EQ(JSHAPE8(src, 0), nullptr);
    ASSERT_EQ(faceimgPrinted().size(), 1u);
    EXPECT_EQ(faceimgPrinted()[0], "JSHAPE8: inverse table not initialized...\n");

    uint8_t palette[256 * 3];
    // The green ramp wraps at 256, for example entry 37 gets 259 - 256 = 3.
    for (int i = 0; i < 256; ++i) palette[i * 3] = uint8_t(i), palette[i * 3 + 1] = uint8_t(i * 7), palette[i * 3 + 2] = uint8_t(255 - i);
    EXPECT_EQ(SHAPE_setinversetable(SHAPE_makeinversetable(palette)), nullptr);
    const uint8_t* table = SHAPE_inversetable();
    ASSERT_NE(table, nullptr);
    // The table index is 15 bits, five each of red, green and blue from the top. Pixel (1, 1) has
    // red 195, green 200, blue 60: 24 * 1024 + 25 * 32 + 7 = 25383.
    auto expected = [&](int x, int y) {
        const uint8_t* p = at(src, x, y);
        return table[((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3)];
    };

    // With threshold 0 no pixel counts as transparent, so even those with alpha 0 go through the
    // table.
    SHAPE* all = keep(JSHAPE8(src, 0));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->type, SHAPE_TYPE8);
    EXPECT_EQ(all->centrex, 7);
    EXPECT_EQ(all->position, 0x00050003u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(SHAPE_pixels(all)[y * 4 + x], expected(x, y)) << x << "," << y;

    // Alpha below the threshold gives index 255 without a table lookup; alpha equal to it is still
    // converted.
    SHAPE* keyed = keep(JSHAPE8(src, 128));
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(SHAPE_pixels(keyed)[0], 255);                // alpha 0
    EXPECT_EQ(SHAPE_pixels(keyed)[3], 255);                // alpha 127
    EXPECT_EQ(SHAPE_pixels(keyed)[4 + 3], expected(3, 1)); // alpha 128
    EXPECT_EQ(SHAPE_pixels(keyed)[4 + 1], expected(1, 1));
}

} // namespace
