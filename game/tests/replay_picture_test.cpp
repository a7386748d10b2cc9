// A replay through the program itself: a headless "hockey -Rovevazid"
// whose scenario plays the last ticks of a rush again, with screenshots of
// the same ticks live and in the replay under one fixed camera; the replay
// shows every character and the puck, carried or flying, where and as live
// play showed them, live play goes on as if
// there had been no replay, and the same run twice draws the same pictures.
#include "game/tests/screenshots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace replay_picture_test {

using namespace shelltest;

namespace {

class ReplayPicture : public ProgramRunTest {
  protected:
    ReplayPicture() : ProgramRunTest("replay") {}
};

// The opening faceoff cut short, a skater sent down the ice and the puck
// shot into the net at +y; a camera high over the side boards sees the
// whole ice. The replay starts after the goal and plays the last 21 ticks
// recorded, the rush and the goal. Its first frame, tick 29, finds four
// players in the middle of a transition from one animation to the next.
const std::string kPlay = "# a goal played again\nseed 99\nrules 0x200000\npresentation 0\n"
                          "camera -3000 1500 0 0 0.3 0.72\n"
                          "at 8 faceoff\nat 36 puck 110 4000 120 0 40 0\n"
                          "at 29 actor 2 -500 -250 180\nat 33 actor 2 -500 50 170\nat 37 actor 2 -500 350 160\n"
                          "at 39 actor 2 -500 650 150\nat 33 actor 13 480 -720 90 20\n"
                          "screenshot 29\nscreenshot 30\nscreenshot 32\nscreenshot 34\nscreenshot 38\nscreenshot 40\n"
                          "screenshot 76\n";
const std::string kReplay = "replay 50 21 100\nscreenshot replay 29\nscreenshot replay 30\nscreenshot replay 32\n"
                            "screenshot replay 34\nscreenshot replay 38\nscreenshot replay 40\n";
constexpr size_t kShots = 6; // of each, and one of live play after the replay

TEST_F(ReplayPicture, TheReplayShowsThePlayersWhereLivePlayDid) {
    std::string log, plainLog;
    const std::vector<Shot> shots = run(dir, kPlay + kReplay, 80, &log);
    const std::string hash = state_hash(slurp(dir + "/out.txt"));
    ASSERT_EQ(shots.size(), 2 * kShots + 1) << log;
    // The first are live play's, the others the replay's, tick for tick.
    float moved = 0;
    int timed = 0;
    std::map<int, float> lowest, highest;
    for (size_t i = 0; i < kShots; ++i) {
        const Shot &live = shots[i], &replay = shots[i + kShots];
        SCOPED_TRACE("tick " + std::to_string(live.tick));
        EXPECT_EQ(replay.tick, live.tick);
        std::map<int, const Character*> shown;
        for (const Character& c : replay.chars) shown[c.index] = &c;
        int compared = 0;
        for (const Character& c : live.chars) {
            auto it = shown.find(c.index);
            if (it == shown.end()) {
                ADD_FAILURE() << "character " << c.index << " missing in the replay";
                continue;
            }
            EXPECT_NEAR(it->second->screen[0], c.screen[0], 1.0f) << c.index;
            EXPECT_NEAR(it->second->screen[1], c.screen[1], 1.0f) << c.index;
            // Posed as live play posed him, the blends running at the
            // replay's first frame too: head, wrists, ankles and stick
            // where live play had them about his jersey point (whose own
            // place is rounded in the records). The replay's clock runs on
            // milliseconds, so a picture may be drawn a few units before
            // its tick, still on the frame before: there a start made on
            // the tick is not yet seen, and only the jersey height is held.
            ASSERT_EQ(it->second->joints, Character::kJoints);
            if (replay.time == live.time) {
                for (int j = 0; j < Character::kJoints; ++j)
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(it->second->pose[j][k] - it->second->at[k], c.pose[j][k] - c.at[k], 0.1f)
                            << c.index << " joint " << j;
                EXPECT_NEAR(it->second->at[1], c.at[1], 0.1f) << c.index;
            } else {
                EXPECT_NEAR(it->second->at[1], c.at[1], 3.0f) << c.index;
            }
            lowest[c.index] = std::min(lowest.count(c.index) ? lowest[c.index] : 1e9f, c.at[1]);
            highest[c.index] = std::max(highest.count(c.index) ? highest[c.index] : -1e9f, c.at[1]);
            ++compared;
            if (i > 0)
                for (const Character& o : shots[0].chars)
                    if (o.index == c.index) moved = std::max(moved, std::hypot(o.screen[0] - c.screen[0], o.screen[1] - c.screen[1]));
        }
        EXPECT_GE(compared, 10);
        // The replay's first frame is shown at its own time, as are others.
        if (i == 0) {
            EXPECT_EQ(replay.time, live.time);
        }
        timed += replay.time == live.time ? 1 : 0;
        EXPECT_EQ(replay.chars.size(), live.chars.size());
        // The puck where live play drew it: carried, on its carrier's stick
        // until the shot at 36, then in flight. Not at 38, the first drawing
        // after the scenario put it 3,800 units away: the replay shows its
        // frames a hundredth of a tick behind, between the two places.
        ASSERT_TRUE(live.puck && replay.puck);
        EXPECT_EQ(replay.carrier, live.carrier);
        if (live.tick != 38) {
            EXPECT_NEAR(replay.puckScreen[0], live.puckScreen[0], 1.0f);
            EXPECT_NEAR(replay.puckScreen[1], live.puckScreen[1], 1.0f);
        }
        if (live.tick < 36) {
            EXPECT_EQ(live.carrier, 1);
            // On the ice, within a stick's reach of him.
            const Character* carrier = shown.count(1) ? shown[1] : nullptr;
            ASSERT_NE(carrier, nullptr);
            EXPECT_EQ(live.puckAt[1], 0.0f);
            EXPECT_LT(std::hypot(live.puckAt[0] - carrier->at[0], live.puckAt[2] - carrier->at[2]), 160.0f);
        } else {
            EXPECT_EQ(live.carrier, -1);
        }
    }
    EXPECT_GE(timed, 2);
    EXPECT_GT(moved, 20.0f); // the players skate: the pictures differ tick to tick
    // Their poses change: someone's neck rises or falls by a few units.
    float posed = 0;
    for (const auto& [index, low] : lowest) posed = std::max(posed, highest[index] - low);
    EXPECT_GT(posed, 4.0f);
    // Without the replay the match is the same: its events, its state and
    // its pictures, those after the replay too.
    const std::vector<Shot> plain = run(dir, kPlay, 80, &plainLog);
    ASSERT_EQ(plain.size(), kShots + 1);
    EXPECT_EQ(state_hash(slurp(dir + "/out.txt")), hash);
    EXPECT_EQ(match_lines(plainLog), match_lines(log));
    for (size_t i = 0; i < kShots; ++i) EXPECT_EQ(plain[i].bytes, shots[i].bytes) << i;
    EXPECT_EQ(plain[kShots].tick, 76u); // once the bars have slid out
    EXPECT_EQ(shots.back().tick, 76u);
    EXPECT_EQ(plain[kShots].bytes, shots.back().bytes);
    // The same scenario again: the same pictures, byte for byte.
    const std::vector<Shot> again = run(dir, kPlay + kReplay, 80);
    ASSERT_EQ(again.size(), shots.size());
    for (size_t i = 0; i < shots.size(); ++i) EXPECT_EQ(again[i].bytes, shots[i].bytes) << i;
}

} // namespace

}  // namespace replay_picture_test
