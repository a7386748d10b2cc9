// The broadcast overlays in the program's own pictures: with the default
// settings (the "Clock" setting on), the score clock stands in the top left corner during live play
// (its blue header bar and light rows, absent before the opening faceoff
// ends), its clock text changes with the clock and nothing else of it does;
// after a scripted goal the scorer's caption box stands at the bottom left.
// Cost: two runs of the program, about 40 s each under the sanitizers.
// The same run twice gives the same pictures byte for byte.
#include "game/tests/screenshots.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

using namespace shelltest;

namespace {

class OverlayPicture : public ProgramRunTest {
  protected:
    OverlayPicture() : ProgramRunTest("overlay") {}
};

// The panels' blue (0xff143d87) in 5-5-5.
bool panel_blue(RGB c) {
    return c.r <= 4 && c.g >= 5 && c.g <= 9 && c.b >= 14 && c.b <= 18;
}
// The panels' translucent white over the arena: light and grey.
bool panel_light(RGB c) {
    return c.r >= 24 && c.g >= 24 && c.b >= 24;
}
int count(const Shot& s, int x0, int y0, int x1, int y1, bool (*test)(RGB)) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += test(s.at(x, y));
    return n;
}
int differing(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const RGB p = a.at(x, y), q = b.at(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return n;
}

// The opening faceoff ends at tick 8; the puck is sent into the net at 140.
const char* kScenario = "seed 99\nrules 0x200000\npresentation 0\nat 8 faceoff\nat 140 puck 110 4000 120 0 40 0\n"
                        "screenshot 4\nscreenshot 60\nscreenshot 120\nscreenshot 157\n";

TEST_F(OverlayPicture, TheScoreClockDuringPlayAndTheScorersBoxAfterAGoal) {
    std::string log;
    const std::vector<Shot> shots = run(dir, kScenario, 160, &log);
    const std::vector<Shot> again = run(dir, kScenario, 160);
    ASSERT_EQ(shots.size(), 4u) << log;
    ASSERT_EQ(again.size(), 4u);
    for (size_t i = 0; i < shots.size(); ++i) EXPECT_TRUE(shots[i].bytes == again[i].bytes) << shots[i].tick;
    unsigned goalTick = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        unsigned tick;
        int id;
        if (std::sscanf(line.c_str(), "%u %d", &tick, &id) == 2 && id == 6 && !goalTick) goalTick = tick;
    }
    // The box arrives over 30 timer ticks (7.5 game ticks) and goes when the
    // stoppage ends, 17 game ticks after the goal in this scenario.
    ASSERT_GE(goalTick, 140u) << log;
    ASSERT_LE(goalTick, 149u) << log;

    const Shot &before = shots[0], &play = shots[1], &later = shots[2];
    ASSERT_EQ(play.width, 640);
    // The score clock's place: (10, 10), 144 x 69; its header bar from 64 to
    // 149 across, 15 to 33 down, in blue; the team rows below it light.
    const int bar = (149 - 64) * (33 - 15);
    EXPECT_GT(count(play, 64, 15, 149, 33, panel_blue), bar / 2);
    EXPECT_GT(count(play, 20, 40, 140, 60, panel_light), 120 * 20 / 3);
    EXPECT_LT(count(before, 64, 15, 149, 33, panel_blue), bar / 10) << "no clock before play starts";
    // The clock text (right of the header) changes as the clock runs; the
    // opaque header left of it, with the period, does not (the rows below
    // are translucent and show the play behind them).
    EXPECT_GT(differing(play, later, 110, 15, 149, 33), 0);
    EXPECT_EQ(differing(play, later, 64, 15, 100, 33), 0);

    // The scorer's caption box: (10, 324), at least 346 wide, its title bar
    // from x 75 on, 329 to 347 down. Not there before the goal.
    const Shot& goal = shots[3];
    const int title = (300 - 80) * (346 - 330);
    EXPECT_GT(count(goal, 80, 330, 300, 346, panel_blue), title / 2) << "goal at " << goalTick;
    EXPECT_LT(count(later, 80, 330, 300, 346, panel_blue), title / 10);
}

} // namespace
