// The director's player inset in the program's own pictures: after the
// whistle for a penalty, the inset the rules ask for shows in the top right
// corner for 90 ticks over an unchanged main view, and the corner is the
// arena's again once it ends. The same run twice gives the same pictures
// byte for byte.
// A goalie pulled for a delayed penalty is shown as he leaves his net, off
// the main view's picture.
// Cost: three runs of 140 ticks, about 20 s each under the sanitizers.
#include "game/tests/screenshots.h"

#include <cstdio>
#include <sstream>

using namespace shelltest;

namespace {

class InsetPicture : public ProgramRunTest {
  protected:
    InsetPicture() : ProgramRunTest("inset") {}
};

// Under one fixed camera, player 3 (home) takes the puck and is called for a
// minor at once: the whistle comes on the next tick. The inset of player 2,
// his centre, is asked for at 24, during the stoppage; the pictures come
// before it, in it and after it.
const char* kInsetPlay = "seed 99\nrules 0x200000\npresentation 0\ncamera -3000 1500 0 0 0.3 0.72\n"
                         "at 8 faceoff\nat 20 give 3\nat 21 penalty 3\nat 24 inset 2\n"
                         "screenshot 20\nscreenshot 40\nscreenshot 130\n";
constexpr int kInsetTicks = 140;

// The inset's rectangle on the 640 x 480 screen: a quarter of the width, 4:3,
// 10 pixels in from the top right corner.
constexpr int kInsetX0 = 470, kInsetY0 = 10, kInsetX1 = 630, kInsetY1 = 130;

// Pixels that differ between two pictures within a rectangle.
int inset_changes(const Shot& a, const Shot& b, int x0, int x1) {
    int n = 0;
    for (int y = kInsetY0; y < kInsetY1; ++y)
        for (int x = x0; x < x1; ++x) {
            const RGB p = a.at(x, y), q = b.at(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return n;
}

// Pixels of the ice's brightness (over 60 % grey) within the inset.
int inset_bright(const Shot& s) {
    int n = 0;
    for (int y = kInsetY0; y < kInsetY1; ++y)
        for (int x = kInsetX0; x < kInsetX1; ++x) {
            const RGB p = s.at(x, y);
            n += p.r + p.g + p.b > 3 * 19; // 5 bits a channel
        }
    return n;
}

// The tick of the log's last line reading `text` after its tick (or
// starting with it, with `prefix`); -1 when there is none.
int last_tick(const std::string& log, const std::string& text, bool prefix = false) {
    int found = -1;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        int tick = 0;
        char rest[160] = {};
        if (std::sscanf(line.c_str(), "%d %159[^\n]", &tick, rest) != 2) continue;
        const std::string r = rest;
        if (prefix ? r.rfind(text, 0) == 0 : r == text) found = tick;
    }
    return found;
}

TEST_F(InsetPicture, TheInsetTakesTheTopRightCornerAfterTheWhistleAndLeavesIt) {
    std::string log;
    const std::vector<Shot> shots = run(dir, kInsetPlay, kInsetTicks, &log);
    ASSERT_EQ(shots.size(), 3u) << log;
    const Shot &before = shots[0], &during = shots[1], &after = shots[2];
    // The whistle, then the inset of player 2 on camera row 1 (mode 8) for
    // 90 ticks.
    const int whistle = last_tick(log, "stop 19"), inset = last_tick(log, "inset 2 90");
    const int opened = last_tick(log, "camera 1 mode 0 8", true), closed = last_tick(log, "camera 1 mode 8 0", true);
    EXPECT_GE(whistle, 0) << log;
    EXPECT_GT(inset, whistle);
    EXPECT_EQ(opened, inset);
    EXPECT_EQ(closed, inset + 90);
    // The corner holds another picture while the inset shows; the main view
    // beside it stands as it was (one fixed camera, play stopped).
    const int area = (kInsetX1 - kInsetX0) * (kInsetY1 - kInsetY0);
    EXPECT_GT(inset_changes(during, before, kInsetX0, kInsetX1), area * 8 / 10);
    EXPECT_LT(inset_changes(during, before, kInsetX0 - 170, kInsetX1 - 170), area / 5);
    EXPECT_LT(inset_changes(after, before, kInsetX0, kInsetX1), area / 5);
    // The close-up looks from over the side stands down on the ice and the
    // skaters, not into the seats.
    EXPECT_GT(inset_bright(during), area / 2);

    std::string againLog;
    const std::vector<Shot> again = run(dir, kInsetPlay, kInsetTicks, &againLog);
    EXPECT_EQ(match_lines(againLog), match_lines(log));
    ASSERT_EQ(again.size(), shots.size());
    for (size_t i = 0; i < shots.size(); ++i) EXPECT_TRUE(again[i].bytes == shots[i].bytes) << i;
}

// Player 3 (home) carries the puck and an away skater is called: the call is
// delayed, the home goalie (18) is pulled for the extra attacker and sets
// off for the bench, out of the fixed camera's picture.
const char* kGoalieLeaves = "seed 99\nrules 0x200000\npresentation 0\ncamera -3000 1500 0 0 0.3 0.72\n"
                            "at 8 faceoff\nat 20 give 3\nat 21 penalty 23\n"
                            "screenshot 20\nscreenshot 40\nscreenshot 130\n";

TEST_F(InsetPicture, APulledGoalieLeavingHisNetIsShownThoughTheMainViewLacksHim) {
    std::string log;
    const std::vector<Shot> shots = run(dir, kGoalieLeaves, kInsetTicks, &log);
    ASSERT_EQ(shots.size(), 3u) << log;
    const int pulled = last_tick(log, "goalie pull 0 18 0"), inset = last_tick(log, "inset 18 90");
    const int closed = last_tick(log, "camera 1 mode 8 0", true);
    ASSERT_GE(pulled, 0) << log;
    EXPECT_EQ(inset, pulled + 1) << "his first tick on his way off";
    // 90 ticks: asked for by the team's step, which comes after the
    // director's countdown in the tick, it ends one tick later than one
    // asked for at the tick's start.
    EXPECT_EQ(closed, inset + 91);
    // He is not among the characters the main view draws.
    const Shot& during = shots[1];
    ASSERT_LT(unsigned(inset), during.tick);
    for (const Character& c : during.chars) EXPECT_NE(c.index, 18);
    // The corner shows the close-up: the ice around him, and his own pixels
    // (the home jersey's dark blue) among them.
    const int area = (kInsetX1 - kInsetX0) * (kInsetY1 - kInsetY0);
    EXPECT_GT(inset_changes(during, shots[0], kInsetX0, kInsetX1), area * 8 / 10);
    EXPECT_GT(inset_bright(during), area / 2);
    int jersey = 0;
    for (int y = kInsetY0; y < kInsetY1; ++y)
        for (int x = kInsetX0; x < kInsetX1; ++x) {
            const RGB p = during.at(x, y);
            jersey += p.b > 12 && p.r < 6 && p.g < 10;
        }
    EXPECT_GT(jersey, area / 50);
    EXPECT_LT(inset_changes(shots[2], shots[0], kInsetX0, kInsetX1), area / 5);
}

} // namespace
