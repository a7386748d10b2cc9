// The characters in the match's picture, through the program itself: the
// goalies' pads, a skater's pixels following his logged points over ten
// consecutive ticks, and the match itself unchanged by drawing: off, or
// 0, 1 or 3 drawn frames a tick.
#include "game/tests/screenshots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace shelltest;

namespace {

class CharPicture : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        if (!std::getenv("HOCKEY_GAME_DIR")) GTEST_SKIP() << "HOCKEY_GAME_DIR is not set";
        dir = scratch("chars");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        for (const char* name : {"HOCKEY_FRAMES_PER_TICK", "HOCKEY_DRAW_EVERY", "HOCKEY_MATCH_EVENTS"}) unsetenv(name);
        std::error_code ec;
        if (!dir.empty()) stdfs::remove_all(dir, ec);
    }
};

// The team's jersey colour (the home side's blue, the away side's white).
bool jersey_of(int team, RGB c) {
    return team == 0 ? home_jersey(c) : away_jersey(c);
}

// A character seated behind the side boards (the benches and the boxes).
bool seated(const Character& c) {
    return std::fabs(c.at[0]) > 2064.0f;
}

// Whether another logged character on the ice has his point within a
// distance (the seated ones sit behind the boards, beyond these cameras'
// subjects).
bool alone(const Shot& s, const Character& c, float distance) {
    for (const Character& o : s.chars)
        if (o.index != c.index && !seated(o) &&
            std::hypot(o.screen[0] - c.screen[0], o.screen[1] - c.screen[1]) < distance)
            return false;
    return true;
}

// A character's size on the picture: pixels for a unit of height at his point.
float size_of(const Shot& s, const Character& c) {
    const std::array<float, 2> top = project(s, c.at[0], c.at[1] + 100.0f, c.at[2]);
    return std::hypot(top[0] - c.screen[0], top[1] - c.screen[1]) / 100.0f;
}

// Whether no other character's figure (a box from his head to his skates,
// his stick's reach wide, in his own size) covers the box around c's point
// that the jersey is looked for in: a skater nearer the camera can cover
// him with his point well away.
bool uncovered(const Shot& s, const Character& c) {
    for (const Character& o : s.chars) {
        if (o.index == c.index || seated(o)) continue;
        const float k = size_of(s, o);
        if (o.screen[0] + 70.0f * k > c.screen[0] - 35.0f && o.screen[0] - 70.0f * k < c.screen[0] + 35.0f &&
            o.screen[1] + 125.0f * k > c.screen[1] - 90.0f && o.screen[1] - 90.0f * k < c.screen[1] + 70.0f)
            return false;
    }
    return true;
}

// The goalies are brought out in front of their net at the far end, the
// stand-in camera looking at them from the slot; the builder makes each
// goalie's pads in his jersey's colour.
const char* kGoalies = "# both goalies in front of the far net\nseed 77\npresentation 0\nrules 0x58174d # without the cut-scenes\nat 8 faceoff\n"
                       "camera 0 260 2500 -1.5708 0.10 0.35\n"
                       "at 40 actor 18 -250 3500 180\nat 40 actor 38 250 3500 180\n"
                       "screenshot 45\nscreenshot 50\n";

TEST_F(CharPicture, EachGoalieShowsHisPadsColour) {
    std::string log;
    const std::vector<Shot> shots = run(dir, kGoalies, 51, &log);
    ASSERT_EQ(shots.size(), 2u) << log;
    int seen[2] = {0, 0};
    for (const Shot& s : shots)
        for (const Character& c : s.chars) {
            if (c.kind != 1) continue;
            SCOPED_TRACE(std::to_string(s.tick) + " goalie " + std::to_string(c.index));
            // Below the knee, where the pads are: a box across both legs of
            // his stance, spread wide (60 pixels either side here), where
            // the crease's blue shows between them.
            const std::array<float, 2> pads = project(s, c.at[0], 45.0f, c.at[2]);
            if (!alone(s, c, 120.0f) || !s.inside(int(pads[0]) - 20, int(pads[1]) - 20) ||
                !s.inside(int(pads[0]) + 20, int(pads[1]) + 20))
                continue;
            int own = 0, other = 0;
            for (int y = int(pads[1]) - 16; y <= int(pads[1]) + 16; ++y)
                for (int x = int(pads[0]) - 60; x <= int(pads[0]) + 60; ++x) {
                    if (!s.inside(x, y)) continue;
                    own += jersey_of(c.team, s.at(x, y));
                    other += jersey_of(1 - c.team, s.at(x, y));
                }
            EXPECT_GE(own, 60);
            EXPECT_LT(4 * other, own);
            ++seen[c.team & 1];
        }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

// An away skater sent by the skating script from the opening faceoff
// toward his own end, seen from the side by a fixed stand-in camera over
// plain ice, turned to take him in from his first strides, before the
// others' play reaches him; a screenshot every tick while he crosses the
// picture, of which
// eight consecutive ones with nobody in front of him or behind him are
// looked at (live play sends others across now and then).
constexpr int kFirstShot = 180, kShotCount = 32, kFollowed = 8;
std::string skater_scenario() {
    std::string s = "# a skater crossing the picture\nseed 78\npresentation 0\nrules 0x58174d # without the cut-scenes\n"
                    "skate 21 -1000 -3000 2 0 mode 1\ncamera 1000 450 -1150 3.31 0.25 0.35\n"
                    // The defenceman who lost the draw beside him drops back
                    // beside him: he is sent ahead, out of the picture.
                    "skate 1 600 -3600 3 0\n";
    for (int t = kFirstShot; t < kFirstShot + kShotCount; ++t) s += "screenshot " + std::to_string(t) + "\n";
    return s;
}

// The centroid of the pixels of a team's jersey colour in a box above a
// point (a figure's height above it, a little below): the jersey over his
// point, not the socks of his colour on his striding legs; false with none.
bool jersey_centroid(const Shot& s, int team, float cx, float cy, float out[2]) {
    float sx = 0, sy = 0;
    int n = 0;
    for (int y = int(cy) - 90; y < int(cy) + 10; ++y)
        for (int x = int(cx) - 35; x < int(cx) + 35; ++x)
            if (s.inside(x, y) && jersey_of(team, s.at(x, y))) sx += float(x) + 0.5f, sy += float(y) + 0.5f, ++n;
    if (n < 200) return false;
    out[0] = sx / float(n), out[1] = sy / float(n);
    return true;
}

TEST_F(CharPicture, ASkatersPixelsMoveAsHisLoggedPointsDo) {
    std::string log;
    setenv("HOCKEY_FRAMES_PER_TICK", "1", 1); // one picture a tick is all it needs
    const std::vector<Shot> all = run(dir, skater_scenario(), kFirstShot + kShotCount + 1, &log);
    ASSERT_EQ(all.size(), size_t(kShotCount)) << log;
    for (size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i].tick, all[i - 1].tick + 1);
    // The skater the script sends straight across (the others skate and turn
    // in live play, and a turning body's jersey swings about his point), in
    // each picture where he is drawn, inside it, apart from the others and
    // with no one else's figure over his.
    const auto clear = [](const Shot& s, Character* out) {
        for (const Character& c : s.chars)
            if (c.index == 21 && c.kind == 0 && alone(s, c, 90.0f) && uncovered(s, c) &&
                s.inside(int(c.screen[0]) - 40, int(c.screen[1]) - 90) &&
                s.inside(int(c.screen[0]) + 40, int(c.screen[1]) + 70)) {
                *out = c;
                return true;
            }
        return false;
    };
    // The first eight consecutive such pictures.
    std::vector<Shot> shots;
    std::vector<Character> points;
    for (const Shot& s : all) {
        Character c{};
        if (!clear(s, &c)) {
            shots.clear(), points.clear();
            continue;
        }
        shots.push_back(s), points.push_back(c);
        if (shots.size() == size_t(kFollowed)) break;
    }
    ASSERT_EQ(shots.size(), size_t(kFollowed)) << "no eight clear pictures of him in a row\n" << log;
    const float moved = std::hypot(points.back().screen[0] - points.front().screen[0],
                                   points.back().screen[1] - points.front().screen[1]);
    ASSERT_GE(moved, 60.0f) << "he hardly crosses the picture";
    // His jersey's pixels keep their place against his logged point,
    // measured in his own size on the picture (a metre of height there),
    // since he grows smaller as he skates away: across, tick to tick within
    // a pixel and a half, over the eight ticks within four. Up and down the
    // stride moves them: his point lies half way from his skates to his
    // neck, and crouching into his strides lowers his torso more than it.
    // Drawn a tick behind or ahead of his point, his jersey would be some
    // 15 pixels off across.
    float first[2] = {}, last[2] = {};
    for (size_t i = 0; i < shots.size(); ++i) {
        const Character& c = points[i];
        float at[2];
        ASSERT_TRUE(jersey_centroid(shots[i], c.team, c.screen[0], c.screen[1], at)) << shots[i].tick;
        const float size = size_of(shots[i], c);
        ASSERT_GT(size, 0.1f) << shots[i].tick;
        const float off[2] = {(at[0] - c.screen[0]) / size, (at[1] - c.screen[1]) / size};
        // Around him: across within a few pixels, above his point and
        // below his shoulders.
        EXPECT_LT(std::fabs(off[0] * size), 8.0f) << shots[i].tick;
        EXPECT_LT(off[1], 0.0f) << shots[i].tick;
        EXPECT_LT(std::fabs(off[1] * size), 60.0f) << shots[i].tick;
        if (i == 0) std::copy(off, off + 2, first);
        EXPECT_NEAR(off[0], i ? last[0] : off[0], 1.5f / size) << shots[i].tick;
        EXPECT_NEAR(off[1], i ? last[1] : off[1], 4.0f / size) << shots[i].tick;
        EXPECT_NEAR(off[0], first[0], 4.0f / size) << shots[i].tick;
        EXPECT_NEAR(off[1], first[1], 8.0f / size) << shots[i].tick;
        std::copy(off, off + 2, last);
    }
    // While his body keeps its place he strides: the pixels of his red
    // pants and dark skates below his point, placed by it, change shape
    // from picture to picture. A figure that slid in one pose would change
    // only as he grows smaller (about a third of them over the eight).
    std::vector<std::vector<bool>> legs;
    int most = 0;
    for (size_t i = 0; i < shots.size(); ++i) {
        std::vector<bool> m(80 * 70);
        int n = 0;
        for (int dy = 0; dy < 70; ++dy)
            for (int dx = -40; dx < 40; ++dx) {
                const int x = int(points[i].screen[0]) + dx, y = int(points[i].screen[1]) + dy;
                if (!shots[i].inside(x, y)) continue;
                const RGB p = shots[i].at(x, y);
                n += m[size_t(dy * 80 + dx + 40)] = (p.r >= p.g + 8 && p.r >= p.b + 8) || std::max({p.r, p.g, p.b}) < 10;
            }
        EXPECT_GT(n, 300) << shots[i].tick;
        most = std::max(most, n);
        legs.push_back(m);
    }
    int changed = 0;
    for (size_t i = 0; i < legs.size(); ++i)
        for (size_t j = i + 1; j < legs.size(); ++j) {
            int d = 0;
            for (size_t k = 0; k < legs[i].size(); ++k) d += legs[i][k] != legs[j][k];
            changed = std::max(changed, d);
        }
    EXPECT_GT(changed, most / 2) << "his legs keep one pose";
}

// A few hundred ticks of one match: the opening faceoff, a pass, a goal,
// its stoppage and the next faceoff's set-up. No check in it is strong
// enough to queue a hit replay, whose frames would run no ticks.
const char* kMatch = "# a short match\nseed 76\npresentation 0\nrules 0x58174d # without the cut-scenes\nskate 21 -1000 -3000 2 0 mode 1\n"
                     "at 170 puck 110 4000 120 0 40 0\n";

// The program's "match frames F drawn D" line.
bool frames_line(const std::string& out, unsigned* frames, unsigned* drawn) {
    const size_t at = out.find("match frames ");
    return at != std::string::npos && std::sscanf(out.c_str() + at, "match frames %u drawn %u", frames, drawn) == 2;
}

TEST_F(CharPicture, DrawingAndFramesPerTickLeaveTheMatchAlone) {
    constexpr unsigned kTicks = 200;
    struct Case {
        const char* drawEvery; // HOCKEY_DRAW_EVERY
        const char* perTick;   // HOCKEY_FRAMES_PER_TICK
    };
    const Case cases[] = {{"0", nullptr}, {"1", "0"}, {"1", "1"}, {"1", "3"}};
    std::string events[4], matchLog[4], hash[4];
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string("draw every ") + c.drawEvery + ", frames a tick " + (c.perTick ? c.perTick : "-"));
        const std::string eventsFile = dir + "/events" + std::to_string(i) + ".txt";
        setenv("HOCKEY_DRAW_EVERY", c.drawEvery, 1);
        if (c.perTick)
            setenv("HOCKEY_FRAMES_PER_TICK", c.perTick, 1);
        else
            unsetenv("HOCKEY_FRAMES_PER_TICK");
        setenv("HOCKEY_MATCH_EVENTS", eventsFile.c_str(), 1);
        std::string log;
        run(dir, kMatch, int(kTicks), &log, nullptr);
        const std::string out = slurp(dir + "/out.txt");
        events[i] = slurp(eventsFile);
        matchLog[i] = match_lines(log);
        hash[i] = state_hash(out);
        ASSERT_FALSE(hash[i].empty()) << out;
        unsigned frames = 0, drawn = 0;
        ASSERT_TRUE(frames_line(out, &frames, &drawn)) << out;
        // Each control does what it says (a few ticks of the stoppage are
        // not drawn).
        if (!c.perTick) {
            EXPECT_EQ(drawn, 0u);
        } else if (c.perTick[0] == '0') {
            EXPECT_LT(frames, kTicks * 3 / 5); // most frames run two ticks
            EXPECT_GE(drawn + 2, frames);
        } else {
            const unsigned n = unsigned(c.perTick[0] - '0');
            EXPECT_LE(drawn, n * kTicks + 1);
            EXPECT_GE(drawn + 10, n * kTicks);
        }
    }
    // The goal, the stoppage and the next faceoff's set-up are there.
    EXPECT_NE(events[0].find(" 6 1 38 "), std::string::npos) << events[0];
    EXPECT_NE(events[0].find("score 1 0"), std::string::npos) << events[0];
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i], events[0]);
        EXPECT_EQ(matchLog[i], matchLog[0]);
        EXPECT_EQ(hash[i], hash[0]);
    }
}

} // namespace
