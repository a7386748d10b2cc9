// A goal's highlight through the program itself: a headless "hockey
// -Rovevazid" whose scenario scores with the cut-scenes on, so that the
// goal's highlight plays after the whistle. Under one fixed camera the
// highlight's pictures carry the letterbox bars and show every player where
// live play showed him; the match then resumes with a faceoff at centre, and
// the same run twice draws the same pictures. Two runs of 90 ticks.
#include "game/tests/screenshots.h"

#include <cstdio>
#include <map>
#include <sstream>

using namespace shelltest;

namespace {

class HighlightPicture : public ProgramRunTest {
  protected:
    HighlightPicture() : ProgramRunTest("highlight") {}
};

// The replay test's rush and goal at +y (tick 43), with the cut-scene rule
// bit on; the faceoff after the highlight is cut short at 70.
const std::string kPlay = "# a goal and its highlight\nseed 99\nrules 0x210000\npresentation 0\n"
                          "camera -3000 1500 0 0 0.3 0.72\n"
                          "at 8 faceoff\nat 36 puck 110 4000 120 0 40 0\n"
                          "at 29 actor 2 -500 -250 180\nat 33 actor 2 -500 50 170\nat 37 actor 2 -500 350 160\n"
                          "at 39 actor 2 -500 650 150\nat 33 actor 13 480 -720 90 20\nat 70 faceoff\n"
                          "screenshot 30\nscreenshot 34\nscreenshot 38\n"
                          "screenshot replay 30\nscreenshot replay 34\nscreenshot replay 38\nscreenshot 85\n";
constexpr size_t kShots = 3; // live and in the highlight, then one after

// Rows whose every pixel is black.
int black_rows(const Shot& s, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        bool black = true;
        for (int x = 0; x < s.width && black; ++x) {
            const RGB c = s.at(x, y);
            black = c.r == 0 && c.g == 0 && c.b == 0;
        }
        n += black;
    }
    return n;
}

TEST_F(HighlightPicture, TheGoalsHighlightShowsTheBarsAndThePlayAndTheMatchGoesOn) {
    std::string log;
    const std::vector<Shot> shots = run(dir, kPlay, 90, &log);
    ASSERT_EQ(shots.size(), 2 * kShots + 1) << log;
    for (size_t i = 0; i < kShots; ++i) {
        const Shot &live = shots[i], &replay = shots[i + kShots];
        SCOPED_TRACE("tick " + std::to_string(live.tick));
        EXPECT_EQ(replay.tick, live.tick);
        // The bars: 60 rows at the top and at the bottom, and the picture
        // between them; live play has none at the bottom (the ice).
        EXPECT_EQ(black_rows(replay, 0, 60), 60);
        EXPECT_EQ(black_rows(replay, 420, 480), 60);
        EXPECT_EQ(black_rows(replay, 400, 420), 0);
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
    // The highlight ran between the goal's stoppage and the next faceoff,
    // through the shot camera and back; then the puck drops at centre and
    // play is live again.
    std::istringstream in(log);
    bool goal = false, shotCamera = false, backToGame = false, faceoff = false, live = false;
    for (std::string line; std::getline(in, line);) {
        unsigned tick = 0;
        char rest[200] = {};
        if (std::sscanf(line.c_str(), "%u %199[^\n]", &tick, rest) != 2) continue;
        const std::string r = rest;
        if (r == "stop 7") goal = true;
        if (goal && r.rfind("camera 0 mode 1 2", 0) == 0) shotCamera = true;
        if (shotCamera && r.rfind("camera 0 mode 0 1", 0) == 0) backToGame = true;
        if (backToGame && r.rfind("faceoff", 0) == 0 && r.find("spot 0 0") != std::string::npos) faceoff = true;
        if (faceoff && r == "phase 4") live = true;
    }
    EXPECT_TRUE(goal && shotCamera && backToGame && faceoff && live)
        << goal << shotCamera << backToGame << faceoff << live << "\n" << log;
    EXPECT_EQ(shots.back().tick, 85u);
    EXPECT_EQ(black_rows(shots.back(), 420, 480), 0); // the bars have gone

    // The same scenario again: the same pictures, byte for byte.
    const std::vector<Shot> again = run(dir, kPlay, 90);
    ASSERT_EQ(again.size(), shots.size());
    for (size_t i = 0; i < shots.size(); ++i) EXPECT_EQ(again[i].bytes, shots[i].bytes) << i;
}

} // namespace
