// The benches through the program itself: from the side camera across the
// rink, every player on a seat of either bench is drawn during play, sitting
// at his seat behind the boards, the home side's in their blue jerseys. One
// short run of the program.
#include "game/tests/screenshots.h"

#include <cmath>

namespace bench_picture_test {

using namespace shelltest;

class BenchPicture : public ProgramRunTest {
  protected:
    BenchPicture() : ProgramRunTest("bench") {}
};

TEST_F(BenchPicture, SeatedPlayersAreDrawnAtTheirSeatsDuringPlay) {
    // Camera 11 from the far side follows the puck, put by the benches.
    const char* scenario = "# the benches from across the rink\nseed 99\npresentation 0\nrules 0x58174d # without the cut-scenes\nat 8 faceoff\n"
                           "at 12 camera 11\nat 40 puck -1600 700 0 0 0 0\nscreenshot 47\n";
    std::string log;
    const std::vector<Shot> shots = run(dir, scenario, 50, &log);
    ASSERT_EQ(shots.size(), 1u) << log;
    const Shot& s = shots[0];
    int seated[2] = {};
    for (const Character& c : s.chars) {
        if (c.index >= 40 || c.at[0] > -2100.0f) continue; // players on the ice
        SCOPED_TRACE(c.index);
        const int side = c.index / 20;
        // At a seat: the bench's x, y on his side's stretch of the boards.
        EXPECT_NEAR(c.at[0], -2234.0f, 10.0f);
        EXPECT_GE(std::fabs(c.at[2]), 180.0f);
        EXPECT_LE(std::fabs(c.at[2]), 1332.0f);
        EXPECT_EQ(c.at[2] < 0, side == 0);
        ASSERT_TRUE(s.inside(int(c.screen[0]), int(c.screen[1])));
        // Above the boards' top his jersey shows.
        if (side == 0) {
            EXPECT_GT(count_near(s, c.screen[0], c.screen[1] - 6.0f, 4, home_jersey), 0);
        }
        ++seated[side];
    }
    // Ten seats a side, all taken.
    EXPECT_EQ(seated[0], 10);
    EXPECT_EQ(seated[1], 10);
}

} // namespace bench_picture_test
