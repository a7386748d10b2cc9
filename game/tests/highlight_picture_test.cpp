// A goal presented through the program itself: a headless "hockey
// -Rovevazid" whose scenario scores with the cut-scenes and replays on. The
// goal's sound cue plays the home crowd and sting, the goal's stories queue
// actions with a replay pin, and at the stoppage the cut-scene director casts
// the story's set play and, at its second stage, replays the goal. Under one
// fixed camera the highlight's pictures carry the letterbox bars and show
// every player where live play showed him; the match then resumes with a
// faceoff at centre, and the same run twice gives the same log and pictures.
// Two runs of 530 ticks, ending soon after the puck drops again (about a
// minute and a half under the sanitizers).
#include "game/tests/screenshots.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace highlight_picture_test {

using namespace shelltest;

namespace {

class HighlightPicture : public ProgramRunTest {
  protected:
    HighlightPicture() : ProgramRunTest("highlight") {}
};

// The replay test's rush and goal at +y (tick 43), with the cut-scene
// (0x10000) and replay (0x2000) rule bits on. The story's pin holds a second
// either side of the goal, and the bars are down once the replay has run
// a little: the pictures come from its last ticks before the goal.
const std::string kPlay = "# a goal and its highlight\nseed 99\nrules 0x212000\npresentation 0\n"
                          "camera -3000 1500 0 0 0.3 0.72\n"
                          "at 8 faceoff\nat 36 puck 110 4000 120 0 40 0\n"
                          "at 29 actor 2 -500 -250 180\nat 33 actor 2 -500 50 170\nat 37 actor 2 -500 350 160\n"
                          "at 39 actor 2 -500 650 150\nat 33 actor 13 480 -720 90 20\n"
                          "screenshot 38\nscreenshot 40\nscreenshot 41\n"
                          "screenshot replay 38\nscreenshot replay 40\nscreenshot replay 41\nscreenshot 520\n";
// The run's ticks count the cut-scene's too: the faceoff at centre falls
// near 495, and the last picture comes soon after it.
constexpr int kTicks = 530;
constexpr size_t kShots = 3; // live and in the highlight, then one after

// Rows whose every pixel from x0 to x1 is black (by default the whole row).
int black_rows(const Shot& s, int y0, int y1, int x0 = 0, int x1 = -1) {
    if (x1 < 0) x1 = s.width;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        bool black = true;
        for (int x = x0; x < x1 && black; ++x) {
            const RGB c = s.at(x, y);
            black = c.r == 0 && c.g == 0 && c.b == 0;
        }
        n += black;
    }
    return n;
}

TEST_F(HighlightPicture, TheGoalsHighlightShowsTheBarsAndThePlayAndTheMatchGoesOn) {
    std::string log;
    const std::vector<Shot> shots = run(dir, kPlay, kTicks, &log);
    ASSERT_EQ(shots.size(), 2 * kShots + 1) << log;
    for (size_t i = 0; i < kShots; ++i) {
        const Shot &live = shots[i], &replay = shots[i + kShots];
        SCOPED_TRACE("tick " + std::to_string(live.tick));
        EXPECT_EQ(replay.tick, live.tick);
        // The bars: 60 rows at the top and at the bottom, and the picture
        // between them; live play has none at the bottom (the ice).
        // The story's replay opens with a wipe from the left and runs under
        // the users' line-change menu at the top right: the bars are read
        // between them.
        EXPECT_EQ(black_rows(replay, 0, 60, 200, 380), 60);
        EXPECT_EQ(black_rows(replay, 420, 480, 200, 380), 60);
        EXPECT_EQ(black_rows(replay, 400, 420, 200, 380), 0);
        EXPECT_EQ(black_rows(live, 420, 480), 0);
        // Every player where live play showed him, near enough.
        std::map<int, const Character*> shown;
        for (const Character& c : replay.chars) shown[c.index] = &c;
        int compared = 0;
        for (const Character& c : live.chars) {
            auto it = shown.find(c.index);
            if (it == shown.end()) {
                ADD_FAILURE() << "character " << c.index << " missing in the highlight";
                continue;
            }
            // At 60 % the frame shown lies within half a tick of the one
            // asked for: a skater moves a few pixels in that time.
            EXPECT_NEAR(it->second->screen[0], c.screen[0], 6.0f) << c.index;
            EXPECT_NEAR(it->second->screen[1], c.screen[1], 6.0f) << c.index;
            ++compared;
        }
        EXPECT_GE(compared, 10);
        EXPECT_EQ(replay.chars.size(), live.chars.size());
    }
    // The goal, its story and its sound cue (the home crowd up, sting 19);
    // at the stoppage the story's scene, cast with the scoring side and the
    // other side's goalie, and its highlight of the goal (event 133) through
    // the shot camera and back; then the puck drops at centre and play is
    // live again.
    enum Step { GOAL, STORY, CUE, STOP, SCENE, HIGHLIGHT, EVENT133, SHOTCAMERA, GAMECAMERA, FACEOFF, LIVE, STEPS };
    int seen[STEPS] = {};
    int crowdHome = -1, crowdAway = -1, sting = -1, sceneSide = -1, ownGoalie = -1, otherGoalie = -1;
    char letter = 0;
    int step = 0;
    auto reach = [&](Step s) {
        if (!seen[s]) seen[s] = ++step;
    };
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned tick = 0;
        char rest[200] = {};
        if (std::sscanf(line.c_str(), "%u %199[^\n]", &tick, rest) != 2) continue;
        const std::string r = rest;
        int side = -1, setPlay, variant, slot, cast5, id, a;
        char kind[16] = {}, l = 0;
        if (std::sscanf(rest, "sound goal %d crowd %d %d sting %d", &side, &crowdHome, &crowdAway, &sting) == 4) {
            if (seen[STORY]) reach(CUE);
        } else if (std::sscanf(rest, "story scene %d %d %d %d %15s cast %d %d %d", &setPlay, &variant, &side, &slot,
                               kind, &cast5, &ownGoalie, &otherGoalie) == 8) {
            if (seen[STOP] && !seen[SCENE] && std::string(kind) == "story") reach(SCENE), sceneSide = side;
        } else if (std::sscanf(rest, "story highlight %c", &l) == 1) {
            if (seen[SCENE] && !seen[HIGHLIGHT]) reach(HIGHLIGHT), letter = l;
        } else if (r.find("goal.std") != std::string::npos) {
            if (seen[GOAL]) reach(STORY);
        } else if (r == "stop 7") {
            if (seen[CUE]) reach(STOP);
        } else if (std::sscanf(rest, "%d %*d %*d %d", &id, &a) == 2 && id == 6) {
            reach(GOAL);
        } else if (std::sscanf(rest, "%d", &id) == 1 && id == 133) {
            if (seen[HIGHLIGHT]) reach(EVENT133);
        } else if (std::sscanf(rest, "camera 0 mode %d %d", &id, &a) == 2 && a == 2) {
            // From the game camera, or from the scene's camera when the
            // story's scene had taken the screen.
            if (seen[EVENT133]) reach(SHOTCAMERA);
        } else if (r.rfind("camera 0 mode 0 1", 0) == 0) {
            if (seen[SHOTCAMERA]) reach(GAMECAMERA);
        } else if (r.rfind("faceoff", 0) == 0 && r.find("spot 0 0") != std::string::npos) {
            if (seen[GAMECAMERA]) reach(FACEOFF);
        } else if (r == "phase 4") {
            if (seen[FACEOFF]) reach(LIVE);
        }
    }
    for (int s = 0; s < STEPS; ++s) EXPECT_EQ(seen[s], s + 1) << "step " << s << "\n" << log;
    EXPECT_EQ(crowdHome, 500);
    EXPECT_EQ(crowdAway, 100);
    EXPECT_EQ(sting, 19);
    EXPECT_EQ(sceneSide, 0);
    EXPECT_EQ(ownGoalie, 18);
    EXPECT_EQ(otherGoalie, 38);
    EXPECT_EQ(letter, 'G');
    EXPECT_EQ(shots.back().tick, 520u);
    EXPECT_EQ(black_rows(shots.back(), 420, 480), 0); // the bars have gone

    // The same scenario again: the same log and pictures, byte for byte.
    std::string againLog;
    const std::vector<Shot> again = run(dir, kPlay, kTicks, &againLog);
    EXPECT_EQ(match_lines(againLog), match_lines(log));
    ASSERT_EQ(again.size(), shots.size());
    for (size_t i = 0; i < shots.size(); ++i) EXPECT_EQ(again[i].bytes, shots[i].bytes) << i;
}

} // namespace

}  // namespace highlight_picture_test
