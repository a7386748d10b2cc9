// The dressed arena through the program itself (a headless "hockey
// -Rovevazid" on the manual clock): a breakaway's goal at the far end seen
// from behind centre ice, with the people in the stands, the scoreboard's
// score and the far goal lamp, before and after the goal; the same run
// twice gives the same pictures.
#include "game/tests/screenshots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

using namespace shelltest;

namespace {

class ArenaPicture : public ProgramRunTest {
  protected:
    ArenaPicture() : ProgramRunTest("arena") {}
};

// The home centre alone on a breakaway toward the far (+y) goal, his shot
// going in at about tick 46 (as the camera pictures' breakaway); the fixed
// camera stands behind centre ice, raised, looking up the rink and a little
// up, so that the scoreboard over centre ice, the far goal's lamp and the far
// stands are all in the picture.
const char* kGoal = "# a goal at the far end, the arena dressed\nseed 99\npresentation 0\nrules 0x58174d # without the cut-scenes\n"
                    "at 8 faceoff\n"
                    "at 20 actor 1 0 1150 0 12\nat 20 give 1\n"
                    "at 20 actor 0 -900 300 0\nat 20 actor 2 900 300 0\n"
                    "at 20 actor 12 -480 -700 0\nat 20 actor 13 480 -700 0\n"
                    "at 20 actor 20 -700 500 0\nat 20 actor 21 0 400 0\nat 20 actor 22 700 500 0\n"
                    "at 20 actor 32 -400 200 0\nat 20 actor 33 400 200 0\n"
                    "at 20 actor 40 -1500 3900 0\n"
                    "at 43 puck 110 4150 60 0 40 0\n"
                    "camera 0 1200 -2600 -1.5708 -0.3 0.7\n"
                    "screenshot 40\nscreenshot 75\n";

bool lamp_red(RGB c) {
    return c.r >= 24 && c.g <= 12 && c.b <= 12;
}

bool amber(RGB c) {
    return c.r >= 20 && c.g >= 12 && c.b <= 12;
}

// Where a texel (u, v of 256 x 128) of the scoreboard's fields face toward
// the camera lands: the face at z = -h between heights 2850 and 2850 + h.
std::array<float, 2> field_point(const Shot& s, float h, float tx, float ty) {
    return project(s, -h + 2 * h * tx / 256.0f, 2850.0f + h - h * ty / 128.0f, -h);
}

// The lit pixels of a score field's units digit (font A: 16 x 20 texels
// from 16 texels right of the hot spot), searched a little around where the
// logged camera puts it, short of the logo cards below the away score: a
// nought lights 12 of its 15 blocks, a one 8.
int digit_pixels(const Shot& s, float h, int hx, int hy) {
    const auto p = field_point(s, h, float(hx + 24), float(hy + 10));
    return count_near(s, p[0], p[1], 7, amber);
}

// Distinct colours in a square: a crowd is many, a bare stand one or two.
int colours_near(const Shot& s, float cx, float cy, int radius) {
    std::vector<int> seen;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = int(cx) + dx, y = int(cy) + dy;
            if (!s.inside(x, y)) continue;
            const RGB c = s.at(x, y);
            const int k = c.r << 10 | c.g << 5 | c.b;
            if (std::find(seen.begin(), seen.end(), k) == seen.end()) seen.push_back(k);
        }
    return int(seen.size());
}

TEST_F(ArenaPicture, TheGoalLightsTheLampAndTheScoreboardCountsIt) {
    std::string log;
    const std::vector<Shot> shots = run(dir, kGoal, 80, &log);
    ASSERT_EQ(shots.size(), 2u) << log;
    // The goal's event line (id 6) between the two pictures.
    unsigned goal = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned t;
        int e, p, o, a, b;
        if (std::sscanf(line.c_str(), "%u %d %d %d %d %d", &t, &e, &p, &o, &a, &b) == 6 && e == 6) {
            goal = t;
            break;
        }
    }
    ASSERT_GT(goal, shots[0].tick) << log;
    ASSERT_LT(goal, shots[1].tick) << log;
    const Shot &before = shots[0], &after = shots[1];
    ASSERT_EQ(before.width, 640);

    // The red lamp behind the far goal: dark before, lit after.
    const auto lamp = project(after, 90, 520, 4850);
    ASSERT_TRUE(after.inside(int(lamp[0]), int(lamp[1]))) << lamp[0] << "," << lamp[1];
    // The seated crowd behind the glass can wear red there too: the lamp
    // is what turns red between the two pictures.
    const int redBefore = count_near(before, lamp[0], lamp[1], 10, lamp_red);
    const int redAfter = count_near(after, lamp[0], lamp[1], 10, lamp_red);
    int turnedRed = 0;
    for (int dy = -10; dy <= 10; ++dy)
        for (int dx = -10; dx <= 10; ++dx) {
            const int x = int(lamp[0]) + dx, y = int(lamp[1]) + dy;
            if (after.inside(x, y) && lamp_red(after.at(x, y)) && !lamp_red(before.at(x, y))) ++turnedRed;
        }
    EXPECT_GT(redAfter, 60) << "the far goal's lamp at " << lamp[0] << "," << lamp[1];
    EXPECT_GT(turnedRed, 40) << redBefore << " red pixels before, " << redAfter << " after";
    EXPECT_LT(redBefore, redAfter / 2);

    // The scoreboard: 0 to 0 before, the scorer's side at 1 after (home
    // score on the left of the face, away on the right). This match's
    // arena hangs scoreboard variant 3, 395 wide each way from its centre.
    const float h = 395;
    const int home0 = digit_pixels(before, h, 8, 4), away0 = digit_pixels(before, h, 216, 4);
    const int home1 = digit_pixels(after, h, 8, 4), away1 = digit_pixels(after, h, 216, 4);
    EXPECT_GT(home0, 8);
    EXPECT_NEAR(home0, away0, home0 / 8) << "0 to 0 before";
    // One side's nought became a one, the other's stayed (the one's blocks,
    // a pixel or two wide here, round up: 22 pixels to the nought's 27).
    const bool homeScored = home1 < home0 * 7 / 8 && std::abs(away1 - away0) <= away0 / 8;
    const bool awayScored = away1 < away0 * 7 / 8 && std::abs(home1 - home0) <= home0 / 8;
    // The home centre scored: the home side's score, on the left, is 1.
    EXPECT_TRUE(homeScored && !awayScored) << home0 << " " << away0 << " then " << home1 << " " << away1;

    // People in the far stands behind the goal and on the side tiers.
    const auto end = project(after, 900, 300, 5098);
    EXPECT_GT(colours_near(after, end[0], end[1], 6), 6) << end[0] << "," << end[1];
    const auto side = project(after, 2314, 200, 3000);
    ASSERT_TRUE(after.inside(int(side[0]), int(side[1]))) << side[0] << "," << side[1];
    EXPECT_GT(colours_near(after, side[0], side[1], 5), 6);

    // The same run again: the same pictures, byte for byte.
    std::string again;
    const std::vector<Shot> second = run(dir, kGoal, 80, &again);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second[0].bytes == before.bytes);
    EXPECT_TRUE(second[1].bytes == after.bytes);
}

} // namespace
