// A user's ring in the match's picture, through the program itself: with
// the keyboard user on the home side, the skater given the puck becomes his
// (the possession switch) and a stand-in camera looks down on him; the ice
// under his logged point shows the ring in the first user's blue, no other
// skater has one, and the same scenario twice gives the same pictures byte
// for byte. Two short runs of the program (about a minute under the
// sanitizers).
#include "game/tests/screenshots.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

using namespace shelltest;

namespace {

class IndicatorPicture : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        if (!std::getenv("HOCKEY_GAME_DIR")) GTEST_SKIP() << "HOCKEY_GAME_DIR is not set";
        dir = shelltest::scratch("indicators");
        ASSERT_FALSE(dir.empty());
        // The runs inherit it: a keyboard user plays the home side.
        setenv("HOCKEY_USERS", "home", 1);
    }
    void TearDown() override {
        setenv("HOCKEY_USERS", "none", 1);
        std::error_code ec;
        if (!dir.empty()) stdfs::remove_all(dir, ec);
    }
};

// Home player 3 at centre ice with the puck; the camera behind him, high.
const char* kUserRing = "# a user's ring\nseed 77\npresentation 0\nrules 0x58174d # without the cut-scenes\nat 8 faceoff\n"
                        "camera 0 900 -1300 -1.5708 0.6 0.5\n"
                        "at 30 actor 3 0 0 0\nat 30 give 3\nat 31 actor 3 0 0 0\n"
                        "screenshot 34\nscreenshot 35\n";

// The first user's ring colour, 0x006CFF, in 5-5-5.
bool ring_blue(RGB c) {
    return c.r <= 1 && std::abs(c.g - 13) <= 1 && c.b >= 30;
}

// The actor the log last says user 0 took at or before a tick, -1 none.
int user_actor(const std::string& log, unsigned tick) {
    std::istringstream in(log);
    int actor = -1;
    for (std::string line; std::getline(in, line);) {
        unsigned t = 0;
        int a = -1;
        if (std::sscanf(line.c_str(), "%u user 0 takes %d", &t, &a) == 2 && t <= tick) actor = a;
    }
    return actor;
}

TEST_F(IndicatorPicture, TheUsersRingLiesUnderHisSkaterAndTheRunRepeats) {
    std::string log;
    const std::vector<Shot> shots = run(dir, kUserRing, 36, &log);
    ASSERT_EQ(shots.size(), 2u) << log;
    const Shot& s = shots[0];
    const int actor = user_actor(log, s.tick);
    ASSERT_GE(actor, 0) << log;
    EXPECT_LT(actor, 20); // a home player
    const Character* user = nullptr;
    for (const Character& c : s.chars)
        if (c.index == actor) user = &c;
    ASSERT_NE(user, nullptr) << log;
    if (const char* file = std::getenv("INDICATOR_PICTURE_DUMP")) {
        if (FILE* f = std::fopen(file, "wb")) {
            std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
            std::fclose(f);
        }
    }
    // The ice under his logged point: the ring about his skates.
    const std::array<float, 2> feet = project(s, user->at[0], 0.0f, user->at[2]);
    const std::array<float, 2> edge = project(s, user->at[0] + 96.0f, 0.0f, user->at[2]);
    const int radius = int(std::fabs(edge[0] - feet[0])) + 4;
    ASSERT_GT(radius, 10);
    EXPECT_GT(count_near(s, feet[0], feet[1], radius, ring_blue), radius * 2)
        << "no ring under the user at " << feet[0] << "," << feet[1];
    // Under every other drawn skater, none.
    for (const Character& c : s.chars) {
        if (c.index == actor || c.index >= 40) continue;
        const std::array<float, 2> p = project(s, c.at[0], 0.0f, c.at[2]);
        if (std::hypot(p[0] - feet[0], p[1] - feet[1]) < 2.5f * float(radius)) continue;
        EXPECT_LT(count_near(s, p[0], p[1], radius / 2, ring_blue), 3) << "player " << c.index;
    }
    // The same scenario again: the same pictures.
    std::string again;
    const std::vector<Shot> second = run(dir, kUserRing, 36, &again);
    ASSERT_EQ(second.size(), shots.size());
    for (size_t i = 0; i < shots.size(); ++i) EXPECT_TRUE(second[i].bytes == shots[i].bytes) << shots[i].tick;
}

} // namespace
