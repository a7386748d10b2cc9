// The match's picture behind the game camera, through the program itself:
// a headless "hockey -Rovevazid" whose scenario sends the puck sliding and
// saves screenshots at fixed ticks, read back with what the match log says
// of them (the camera, each drawn character, the puck's published screen
// position).
#include "game/tests/screenshots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace follow_picture_test {

using namespace shelltest;

namespace {

class FollowPicture : public ProgramRunTest {
  protected:
    FollowPicture() : ProgramRunTest("follow") {}
};

// The opening faceoff cut short (its defencemen turned to face the
// camera, their fronts to the picture), the puck is sent sliding down the rink from
// centre ice, and the default game camera follows it; two home skaters, an
// away skater and the referee are put where it looks, apart from the others. The first
// picture is taken a few ticks after they were placed: the puck is put far
// from where the faceoff's winner had carried it, and the camera turns to
// it as it turns to a long pass, not in one frame. The seed's checks before
// the pictures are too light to queue a hit replay, which would play and
// start the game camera again.
const char* kSlide = "# the game camera follows a sliding puck\nseed 97\npresentation 0\nrules 0x58174d # without the cut-scenes\n"
                     "at 8 faceoff\nat 8 actor 12 -480 -720 180\nat 8 actor 13 480 -720 180\n"
                     "at 40 puck 0 -600 0 180 40 0\nat 40 actor 2 -500 -250 180\nat 40 actor 40 500 -250 180\n"
                     "at 40 actor 3 300 -300 180\nat 40 actor 21 -200 -100 180\n"
                     "screenshot 44\nscreenshot 46\nscreenshot 50\nscreenshot 58\n";

TEST_F(FollowPicture, TheGameCameraKeepsTheSlidingPuckAndThePlayersInThePicture) {
    std::string log, side;
    const std::vector<Shot> shots = run(dir, kSlide, 60, &log);
    const std::string hash = state_hash(slurp(dir + "/out.txt"));
    const std::vector<Shot> again = run(dir, kSlide, 60);
    ASSERT_EQ(shots.size(), 4u) << log;
    ASSERT_EQ(again.size(), 4u);
    // The default camera: the game camera, id 5.
    EXPECT_NE(log.find(" camera 0 mode 0 1 id 5"), std::string::npos);
    // Another camera chosen in the settings (9, from the side) changes the
    // pictures and nothing of the match: the same events and state hash.
    {
        const std::string store = dir + "/config/krevona/registry.reg";
        std::string text = slurp(store);
        const std::string from = "\"Camera\"=dword:00000005";
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), "\"Camera\"=dword:00000009");
        spit(store, text);
        const std::vector<Shot> sideShots = run(dir, kSlide, 60, &side);
        EXPECT_NE(side.find(" camera 0 mode 0 1 id 9"), std::string::npos);
        EXPECT_EQ(match_lines(side), match_lines(log));
        EXPECT_FALSE(hash.empty());
        EXPECT_EQ(state_hash(slurp(dir + "/out.txt")), hash);
        ASSERT_EQ(sideShots.size(), 4u);
        EXPECT_FALSE(sideShots[1].bytes == shots[1].bytes);
    }
    for (size_t i = 0; i < shots.size(); ++i) {
        const Shot& s = shots[i];
        SCOPED_TRACE(s.tick);
        // The same scenario twice: the same camera and the same picture, byte
        // for byte.
        const Shot& t = again[i];
        EXPECT_TRUE(std::equal(s.eye, s.eye + 3, t.eye) && s.heading == t.heading && s.pitch == t.pitch &&
                    s.roll == t.roll && s.fov == t.fov);
        EXPECT_TRUE(s.bytes == t.bytes);
        ASSERT_EQ(s.width, 640);
        ASSERT_TRUE(s.puck);
        // The puck's published position is in the picture, where the
        // logged camera puts its point, and its dark pixels are there.
        EXPECT_GT(s.puckScreen[0], 16.0f);
        EXPECT_LT(s.puckScreen[0], float(s.width - 16));
        EXPECT_GT(s.puckScreen[1], 16.0f);
        EXPECT_LT(s.puckScreen[1], float(s.height - 16));
        const std::array<float, 2> p = project(s, s.puckAt[0], s.puckAt[1], s.puckAt[2]);
        EXPECT_NEAR(p[0], s.puckScreen[0], 1.0f);
        EXPECT_NEAR(p[1], s.puckScreen[1], 1.0f);
        EXPECT_GE(count_near(s, s.puckScreen[0], s.puckScreen[1], 2, dark), 4);
    }
    // The puck slides toward the near end: between two frames its dark
    // pixels move as its published positions say.
    for (size_t i = 1; i < shots.size(); ++i) {
        const Shot &a = shots[i - 1], &b = shots[i];
        EXPECT_LT(b.puckAt[2], a.puckAt[2] - 20.0f) << b.tick;
        float ca[2], cb[2];
        ASSERT_TRUE(dark_centroid(a, a.puckScreen[0], a.puckScreen[1], 3, ca));
        ASSERT_TRUE(dark_centroid(b, b.puckScreen[0], b.puckScreen[1], 3, cb));
        EXPECT_NEAR(cb[0] - ca[0], b.puckScreen[0] - a.puckScreen[0], 1.5f) << b.tick;
        EXPECT_NEAR(cb[1] - ca[1], b.puckScreen[1] - a.puckScreen[1], 1.5f) << b.tick;
    }
    // Around each logged skater with nobody near, at chest height, mostly
    // his team's jersey, and none of the home side's blue on the away side's
    // white; around the referee both stripes.
    int homeSeen = 0, awaySeen = 0, refereeSeen = 0;
    for (const Shot& s : shots)
        for (const Character& c : s.chars) {
            SCOPED_TRACE(std::to_string(s.tick) + " char " + std::to_string(c.index));
            const std::array<float, 2> logged = project(s, c.at[0], c.at[1], c.at[2]);
            EXPECT_NEAR(logged[0], c.screen[0], 1.0f);
            EXPECT_NEAR(logged[1], c.screen[1], 1.0f);
            const std::array<float, 2> chest = project(s, c.at[0], c.at[1] + 60.0f, c.at[2]);
            if (c.screen[1] - chest[1] < 10.0f || !s.inside(int(chest[0]) - 8, int(chest[1]) - 8) ||
                !s.inside(int(chest[0]) + 8, int(chest[1]) + 8))
                continue; // too small or at the edge
            if (chest[0] < 164 && chest[1] < 89) continue; // under the score clock
            bool alone = true;
            for (const Character& o : s.chars)
                if (o.index != c.index && std::hypot(o.screen[0] - c.screen[0], o.screen[1] - c.screen[1]) < 60.0f)
                    alone = false;
            if (!alone || c.kind == 1) continue;
            const int home = count_near(s, chest[0], chest[1], 2, home_jersey);
            if (c.kind == 2) {
                EXPECT_GE(count_near(s, chest[0], chest[1], 4, dark), 8);
                EXPECT_GE(count_near(s, chest[0], chest[1], 4, away_jersey), 8);
                ++refereeSeen;
            } else if (c.team == 0) {
                // Much of a wider box: white there is his number and name,
                // which a crouching, leaning skater's pose brings under the
                // point (and a few units of camera move it by a pixel or two).
                EXPECT_GE(count_near(s, chest[0], chest[1], 3, home_jersey), 18);
                ++homeSeen;
            } else {
                EXPECT_GE(count_near(s, chest[0], chest[1], 2, away_jersey), 13);
                EXPECT_EQ(home, 0);
                ++awaySeen;
            }
        }
    EXPECT_GT(homeSeen, 1);
    EXPECT_GT(awaySeen, 1);
    EXPECT_GT(refereeSeen, 1);
}

} // namespace

}  // namespace follow_picture_test
