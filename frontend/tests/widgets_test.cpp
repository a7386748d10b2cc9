// The widget kit: the translucent fill read back from 15- and 16-bit
// targets, the front-end sound rows, and the controls' arithmetic (rating
// ramp, toggle and selector indexes, the pop-up list's place, the meter,
// the sliders and the scroll list's counts).
#include "frontend/tests/menu_fixture.h"
#include "frontend/widgets/fill.h"
#include "frontend/widgets/loadpicture.h"
#include "frontend/widgets/ranges.h"
#include "frontend/widgets/sounds.h"

namespace widgets_test {

namespace {

using Widgets = menutest::Menu;

uint16_t pixel(const WINDOW* w, int x, int y) {
    uint16_t v;
    std::memcpy(&v, w->pixels + y * w->stride + x * 2, 2);
    return v;
}

// A window filled with one pixel value, selected as the draw target.
WINDOW* target(int width, int height, int depth, uint16_t value) {
    WINDOW* w = WINDOW_allocate(width, height, depth, 0);
    EXPECT_NE(w, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) std::memcpy(w->pixels + y * w->stride + x * 2, &value, 2);
    WINDOW_set(w);
    return w;
}

TEST_F(Widgets, FillAlphaByteGivesOpaqueHalfOrNothing) {
    struct Case {
        uint32_t argb;
        uint16_t expect;
    } cases[] = {
        {0xFFFFFFFFu, 0xFFFF},                    // opaque
        {0x80FFFFFFu, (15 << 11) | (31 << 5) | 15}, // (128 + 1) / 8 = 16: half
        {0x07FFFFFFu, 1 << 5},                    // 1/32 of white: only green's sixth bit
        {0x06FFFFFFu, 0x0000},                    // not drawn
        {0x00FFFFFFu, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argb);
        WINDOW* w = target(8, 2, 16, 0);
        FILL_TranslucentRect(0, 0, 8, 2, c.argb);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(w, x, 1), c.expect) << x;
        WINDOW_destroy(w);
    }
    // Alpha 6 and below is refused outright.
    WINDOW* w = target(4, 1, 16, 0x1234);
    EXPECT_EQ(FILL_TranslucentRect(0, 0, 4, 1, 0x06FFFFFFu), 1);
    EXPECT_EQ(pixel(w, 0, 0), 0x1234);
    WINDOW_destroy(w);
}

TEST_F(Widgets, FillBlendsEachFieldIn555And565) {
    // a = 16 of white over black: half of every field, rounded down.
    WINDOW* w = target(4, 1, 16, 0);
    EXPECT_EQ(FILL_Translucent16(0, 0, 4, 1, (16u << 16) | 0xFFFF), 0);
    EXPECT_EQ(pixel(w, 0, 0) >> 11, 15);
    EXPECT_EQ((pixel(w, 0, 0) >> 5) & 63, 31);
    EXPECT_EQ(pixel(w, 0, 0) & 31, 15);
    WINDOW_destroy(w);
    // 5-5-5: a = 8 of red (31) over blue (31): red 7, blue 23.
    w = target(4, 1, 15, 31);
    EXPECT_EQ(FILL_Translucent16(0, 0, 4, 1, (8u << 16) | (31u << 10)), 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(w, x, 0), (7 << 10) | 23) << x;
    WINDOW_destroy(w);
}

TEST_F(Widgets, FillIsClippedAndRefusesOtherDepths) {
    WINDOW* w = target(8, 8, 16, 0);
    // Partly off the window: only the inside changes.
    EXPECT_EQ(FILL_Translucent16(-2, 6, 4, 5, (32u << 16) | 0xFFFF), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(w, x, y), x < 2 && y >= 6 ? 0xFFFF : 0) << x << "," << y;
    // Wholly outside: 0, nothing changed.
    EXPECT_EQ(FILL_Translucent16(20, 0, 4, 4, (16u << 16) | 0xFFFF), 0);
    EXPECT_EQ(pixel(w, 7, 0), 0);
    WINDOW_destroy(w);
    // A 32-bit target is left alone and answers 1.
    WINDOW* deep = WINDOW_allocate(4, 1, 32, 0);
    std::memset(deep->pixels, 0x11, 16);
    WINDOW_set(deep);
    EXPECT_EQ(FILL_TranslucentRect(0, 0, 4, 1, 0x80FFFFFFu), 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(deep->pixels[i], 0x11);
    WINDOW_destroy(deep);
}

TEST_F(Widgets, FillFromAnOddColumnBlendsItAloneThenPairs) {
    WINDOW* w = target(8, 3, 16, 0);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(w->pixels) % 4, 0u);
    ASSERT_EQ(w->stride % 4, 0);
    uint16_t half = (15 << 11) | (31 << 5) | 15;
    // Three wide from column 1: column 1 singly, columns 2-3 as one pair.
    FILL_Translucent16(1, 0, 3, 3, (16u << 16) | 0xFFFF);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(w, x, y), x >= 1 && x <= 3 ? half : 0) << x << "," << y;
    // Four wide from column 1: a single column at each end.
    FILL_Translucent16(1, 0, 4, 1, (32u << 16) | 0x0001);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(w, x, 0), x >= 1 && x <= 4 ? 1 : 0) << x;
    WINDOW_destroy(w);
}

TEST_F(Widgets, SoundRowsAndTheirEvents) {
    struct Case {
        int id, event, value;
    } cases[] = {{0, 70, -1}, {6, 67, 50}, {8, 67, -1}, {11, -1, -1}, {14, -1, -1},
                 {18, 139, 0}, {19, 139, 1}, {22, 57, -1}, {23, -1, -1}, {-1, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        int value = 7;
        EXPECT_EQ(FE_SoundEvent(c.id, &value), c.event);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(FE_PlaySound(23), 0);
    EXPECT_EQ(FE_PlaySound(-1), 0);
    EXPECT_EQ(FE_PlaySound(11), 0);
    EXPECT_EQ(FE_PlaySound(2), 1);
    EXPECT_EQ(FE_PlaySoundValue(8, 40), 1);
}

TEST_F(Widgets, RatingRampTogglesAndSelectors) {
    EXPECT_EQ(WIDGETS_RatingColour(0), 0xFFFDC964u);
    EXPECT_EQ(WIDGETS_RatingColour(50), 0xFFF01010u);
    // Each channel truncated toward zero: red 0xFD + (0xF0 - 0xFD) x 25 / 50.
    EXPECT_EQ((WIDGETS_RatingColour(25) >> 16) & 0xFF, 0xFDu - 6);
    struct Rating {
        int rating, entry;
        const char* text;
    } ratings[] = {{0, 0, "0"}, {50, 0, "50"}, {51, 1, "51"}, {100, 50, "100"}, {120, 50, "120"}, {123456, 50, "9999"}};
    for (const Rating& r : ratings) {
        SCOPED_TRACE(r.rating);
        EXPECT_EQ(WIDGETS_RatingEntry(r.rating), r.entry);
        char text[5];
        WIDGETS_RatingText(r.rating, text);
        EXPECT_STREQ(text, r.text);
    }
    EXPECT_EQ(TGL_ClampIndex(5), 1);
    EXPECT_EQ(TGL_ClampIndex(-3), 0);
    EXPECT_EQ(LDR_StepIndex(11, 12, 1), 0);
    EXPECT_EQ(LDR_StepIndex(0, 12, -1), 11);
    EXPECT_EQ(LDR_StepIndex(4, 12, 1), 5);
    EXPECT_EQ(LDR_StepIndex(0, 0, 1), 0);
}

TEST_F(Widgets, PopupListStaysOnScreen) {
    // At the right edge: moved left to end at 620.
    PopupBox right = LDR_PlacePopup(600, 200, 100, 20, 1, 0, 80, 20, 12, 12);
    EXPECT_EQ(right.x + right.width, 620);
    EXPECT_EQ(right.width, 200);
    EXPECT_FALSE(right.scrolls);
    // Above the top: moved down to 70.
    PopupBox above = LDR_PlacePopup(200, 100, 100, 20, 0, 0, 80, 20, 5, 12);
    EXPECT_EQ(above.y, 70);
    // Fewer rows than values: 36 wider and scrolling.
    EXPECT_TRUE(above.scrolls);
    EXPECT_EQ(above.width, 236);
    EXPECT_EQ(above.height, 20 * 6 + 72);
    // Larger than the screen: the top left corner stays on it.
    PopupBox huge = LDR_PlacePopup(300, 300, 10, 10, 2, 900, 0, 40, 12, 12);
    EXPECT_EQ(huge.x, 20);
    EXPECT_EQ(huge.y, 70);
}

TEST_F(Widgets, MeterCoverAndGradient) {
    struct Case {
        int length, maximum, value, cover;
    } cases[] = {{100, 10, 5, 50}, {100, 10, 15, 0}, {100, 10, -4, 100}, {100, 10, 10, 0},
                 {100, 0, 0, 100},  {100, 0, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(PWR_CoverWidth(c.length, c.maximum, c.value), c.cover);
    }
    // Dark red to yellow; a width of 19 has no span to divide and stays dark.
    EXPECT_EQ(PWR_GradientColour(0, 119), 0xFFAA0000u);
    EXPECT_EQ(PWR_GradientColour(100, 119), 0xFFFFFF50u);
    EXPECT_EQ(PWR_GradientColour(0, 19), 0xFFAA0000u);
}

TEST_F(Widgets, SliderPositionsPagesAndDrags) {
    // Track 100, 20 rows with 5 visible: thumb 25, travel 75, maximum 15.
    SliderRange s = SLD_MakeRange(100, 20, 5);
    EXPECT_EQ(s.maximum, 15);
    EXPECT_EQ(s.travel, 75);
    s.position = 13;
    EXPECT_EQ(SLD_Page(s, 5, 1), 15); // stops at the maximum
    EXPECT_EQ(SLD_Page(s, 5, 0), 8);
    s.position = 2;
    EXPECT_EQ(SLD_Page(s, 5, 3), 0);
    // A drag past the track's end is confined: the maximum.
    EXPECT_EQ(SLD_PositionAt(s, 500), 15);
    EXPECT_EQ(SLD_PositionAt(s, -30), 0);
    EXPECT_EQ(SLD_PositionAt(s, 38), 8);
    s.position = 15;
    EXPECT_EQ(SLD_ThumbOffset(s), 75);
    EXPECT_EQ(SLD_Percent(s), 100);
    // Visible not smaller than the total: a thumb as long as the track, no travel.
    SliderRange full = SLD_MakeRange(40, 3, 5);
    EXPECT_EQ(full.travel, 0);
    EXPECT_EQ(SLD_PositionAt(full, 10), 0);
    EXPECT_EQ(SLD_ThumbOffset(full), 0);
    EXPECT_EQ(SLD_Percent(full), 100);
    // A track shorter than the thumb has no travel either.
    EXPECT_EQ(SLD_MakeRange(10, 100, 1).travel, -10);
    EXPECT_EQ(SLD_PositionAt(SLD_MakeRange(10, 100, 1), 5), 0);
    EXPECT_EQ(SLD_ValueTravel(20, 80), 0);
    EXPECT_EQ(SLD_ValueTravel(100, 27), 120);
}

TEST_F(Widgets, ScrollCountsKeepTheFirstRow) {
    ScrollCounts list{};
    EXPECT_EQ(SCL_ApplyCounts(&list, 12, 5), 1);
    list.first = 4;
    EXPECT_EQ(SCL_ApplyCounts(&list, 12, 5), 1);
    EXPECT_EQ(list.first, 4);
    EXPECT_EQ(SCL_ApplyCounts(&list, 20, 6), 1);
    EXPECT_EQ(list.first, 4);
    EXPECT_EQ(SCL_ApplyCounts(&list, 8, 6), 1);
    EXPECT_EQ(list.first, 2);
    EXPECT_EQ(SCL_ApplyCounts(&list, 3, 6), 0); // no scroll bar
    EXPECT_EQ(list.shown, 3);
    EXPECT_EQ(list.first, 0);
}

} // namespace

namespace {

TEST_F(Widgets, LoadingPictureWithoutItsFileIsACleared640x480Window) {
    testing::internal::CaptureStderr();
    {
        CLoadPicture picture(3, 7);
        EXPECT_EQ(picture.HomeTeam(), 3);
        EXPECT_EQ(picture.AwayTeam(), 7);
        WINDOW* w = picture.GetWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->width, 640);
        EXPECT_EQ(w->height, 480);
        EXPECT_EQ(w->bpp, 16);
        picture.Render();
        EXPECT_EQ(WINDOW_current.pixels, w->pixels); // still the target
        EXPECT_EQ(pixel(w, 0, 0), 255);
        EXPECT_EQ(pixel(w, 639, 479), 255);
        WINDOW_deselect();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("UNABLE TO LOAD FILE E3.fsh"), std::string::npos) << err;
}

} // namespace

}  // namespace widgets_test
