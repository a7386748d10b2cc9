// The check kind a defender picks from the check chance, his rating 11 and
// the draw.
#include "ai/check/aicheck.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckKind, ByChanceRatingAndDraw) {
    struct Case {
        int b, rating11, r;
        bool carrier;
        int kind;
    } cases[] = {
        // rating below 60: d 0; a low draw keeps it, a high one lifts it to 1.
        {100, 59, 0, true, 4},   {100, 59, 0, false, 0},  {100, 59, 99, true, 0},
        // 60..80: d 2; low draws drop it to 1, high ones lift it to 3.
        {100, 60, 40, true, 1},  {100, 80, 24, true, 0},  {100, 80, 76, true, 3},
        {100, 70, 76, false, 0}, {200, 70, 26, true, 3},
        // above 80: d 1.
        {100, 81, 40, true, 0},  {100, 90, 76, true, 1},  {0, 90, 74, true, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AI_ChooseCheckKindValue(c.b, c.rating11, c.r, c.carrier), c.kind)
            << c.b << " " << c.rating11 << " " << c.r << " " << c.carrier;
}

} // namespace
