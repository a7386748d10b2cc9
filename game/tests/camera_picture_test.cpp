// The cameras' pictures through the program itself (a headless
// "hockey -Rovevazid" on the manual clock): the coverage camera that takes
// over on a breakaway holds on the scorer through his goal and hands back to
// the game camera, and each end and side camera (ids 2-11) chosen in the
// settings looks at the ice.
#include "game/tests/screenshots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

using namespace shelltest;

namespace {

class CameraPicture : public ProgramRunTest {
  protected:
    CameraPicture() : ProgramRunTest("camera") {}
};

// The log's camera lines: "T camera ROW mode OLD NEW id ID".
struct ModeChange {
    unsigned tick;
    int row, from, to, id;
};

std::vector<ModeChange> mode_changes(const std::string& log) {
    std::vector<ModeChange> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        ModeChange m{};
        if (std::sscanf(line.c_str(), "%u camera %d mode %d %d id %d", &m.tick, &m.row, &m.from, &m.to, &m.id) == 5)
            out.push_back(m);
    }
    return out;
}

// The first event line of an id: "T ID PLAYER OTHER A B".
bool first_event(const std::string& log, int id, unsigned* tick, int* player) {
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned t;
        int e, p, o, a, b;
        if (std::sscanf(line.c_str(), "%u %d %d %d %d %d", &t, &e, &p, &o, &a, &b) == 6 && e == id) {
            *tick = t, *player = p;
            return true;
        }
    }
    return false;
}

// Whether a skater took the puck (event 27) at a tick in [from, to].
bool taken_between(const std::string& log, unsigned from, unsigned to) {
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        unsigned t;
        int e, p, o, a, b;
        if (std::sscanf(line.c_str(), "%u %d %d %d %d %d", &t, &e, &p, &o, &a, &b) == 6 && e == 27 && t >= from &&
            t <= to)
            return true;
    }
    return false;
}

// After the opening faceoff is cut short, every skater but the home centre
// (player 1) is put back in the neutral zone and the referee deep in the far
// end, where he follows play; the centre gets the puck below the far blue line
// and skates over it alone: a breakaway (event 33), which the default game
// camera (id 5) answers with coverage of him. He starts close enough to the
// line to cross it within a few strides, before he might think of a shot
// from the neutral zone, so coverage has settled on him well before 42. At 43 the puck leaves his stick
// close to the net, as a shot does, and goes in within the cut's first
// half second.
const char* kBreakaway = "# a breakaway's goal under the coverage camera\nseed 99\npresentation 0\nrules 0x58174d # without the cut-scenes\n"
                         "at 8 faceoff\n"
                         "at 20 actor 1 0 1300 0 12\nat 20 give 1\n"
                         "at 20 actor 0 -900 300 0\nat 20 actor 2 900 300 0\n"
                         "at 20 actor 12 -480 -700 0\nat 20 actor 13 480 -700 0\n"
                         "at 20 actor 20 -700 500 0\nat 20 actor 21 0 400 0\nat 20 actor 22 700 500 0\n"
                         "at 20 actor 32 -400 200 0\nat 20 actor 33 400 200 0\n"
                         "at 20 actor 40 -1500 3900 0\n"
                         "at 43 puck 110 4150 60 0 40 0\n"
                         "screenshot 42\n";
constexpr unsigned kShotTick = 43;
constexpr unsigned kTicksPerSecond = 30;

TEST_F(CameraPicture, CoverageHoldsOnTheScorerThroughHisGoalThenTheGameCameraReturns) {
    std::string log;
    const std::vector<Shot> shots = run(dir, kBreakaway, 100, &log);
    ASSERT_EQ(shots.size(), 1u) << log;
    unsigned goal = 0;
    int scorer = -1;
    ASSERT_TRUE(first_event(log, 6, &goal, &scorer)) << log;
    EXPECT_EQ(scorer, 1);

    // Row 0's changes: the game camera (id 5) gives way to coverage (mode 5
    // or 6) before the goal, which still runs when the goal is scored; the
    // next change after the goal is back to the game camera, id 5.
    std::vector<ModeChange> row0;
    for (const ModeChange& m : mode_changes(log))
        if (m.row == 0) row0.push_back(m);
    auto coverage = std::find_if(row0.begin(), row0.end(), [](const ModeChange& m) { return m.to == 5 || m.to == 6; });
    ASSERT_NE(coverage, row0.end()) << log;
    ASSERT_NE(coverage, row0.begin());
    EXPECT_EQ(coverage->from, 1);
    EXPECT_EQ(std::prev(coverage)->id, 5); // under the game camera chosen
    EXPECT_EQ(coverage->id, coverage->to == 5 ? 16 : 17);
    EXPECT_LT(coverage->tick, goal);
    const auto back = std::next(coverage);
    ASSERT_NE(back, row0.end()) << log;
    EXPECT_GE(back->tick, goal) << "coverage ended before the goal";
    EXPECT_EQ(back->from, coverage->to);
    EXPECT_EQ(back->to, 1);
    EXPECT_EQ(back->id, 5);
    // The goal restarts coverage's hold at 5 s, which outlasts the half
    // second a lost puck leaves it (the shot at 43); with no cut-scenes the
    // faceoff that follows takes the game camera back sooner than 5 s.
    EXPECT_GT(back->tick, kShotTick + kTicksPerSecond / 2 + 1) << log;
    EXPECT_LE(back->tick, goal + 5 * kTicksPerSecond + 1);

    // The picture during coverage, before the shot: the coverage camera
    // looks at the scorer (his point 120 up, where the logged point half way
    // to his neck lies too), so that point lands near the centre and his
    // jersey is there. The angles follow their target through a spring, so
    // a skater at his pace stays a few pixels off; a tenth of the picture's
    // height allows for that and still tells him from anyone else in view.
    const Shot& s = shots[0];
    EXPECT_GT(s.tick, coverage->tick);
    EXPECT_LT(s.tick, back->tick);
    ASSERT_EQ(s.width, 640);
    const auto him = std::find_if(s.chars.begin(), s.chars.end(), [&](const Character& c) { return c.index == scorer; });
    ASSERT_NE(him, s.chars.end()) << "the scorer is not in the picture";
    const float cx = float(s.width) / 2, cy = float(s.height) / 2, tolerance = float(s.height) / 10;
    EXPECT_NEAR(him->screen[0], cx, tolerance);
    EXPECT_NEAR(him->screen[1], cy, tolerance);
    const std::array<float, 2> chest = project(s, him->at[0], him->at[1] + 60.0f, him->at[2]);
    EXPECT_GE(count_near(s, chest[0], chest[1], 2, home_jersey), 13);
    for (const Character& c : s.chars) {
        if (c.index == scorer) continue;
        EXPECT_GT(std::hypot(c.screen[0] - cx, c.screen[1] - cy), tolerance) << "char " << c.index;
    }
}

// The ice as the arena draws it: its texture's pale blue under the arena's
// lights, (23-25, 26-28, 31) in 5-5-5 in the pictures, with room for the
// lighting; white boards and lines, the crowd and the dark stands are not.
bool ice(RGB c) {
    return c.b >= 28 && c.r >= 18 && c.r <= 28 && c.g >= 21 && c.g <= 30 && c.b - c.r >= 3 && c.g - c.r >= 1 &&
           c.b - c.g >= 1;
}

TEST_F(CameraPicture, EachEndAndSideCameraChosenInTheSettingsLooksAtTheIce) {
    // Camera 2 comes from the settings store at the match's start; each of
    // the others is chosen during play as the camera key does, which writes
    // the same setting and starts the game camera again, so one run shows
    // them all. The puck is put at rest in a new place each time, from
    // the neutral zone to both ends, away from the skaters chasing it, and
    // each picture is taken 7 ticks later.
    struct Case {
        int id;
        float x, y;
    };
    const Case cases[] = {{2, 300, -1300},     {3, 700, 1700}, {4, -700, -1700}, {5, 0, 2600},   {6, -300, -1100},
                          {7, -600, 1000}, {8, 700, -2400}, {9, -700, 1700},  {10, 700, 900}, {11, -600, -1500}};
    std::string scenario = "# the game cameras 2-11 in turn\nseed 99\npresentation 0\nrules 0x58174d # without the cut-scenes\nat 8 faceoff\n"
                           "at 12 puck 300 -1300 0 0 0 0\nscreenshot 19\n";
    std::map<unsigned, const Case*> byTick;
    byTick[19] = &cases[0];
    for (size_t i = 1; i < std::size(cases); ++i) {
        const unsigned at = unsigned(10 * i + 12);
        char lines[160];
        std::snprintf(lines, sizeof lines, "at %u camera %d\nat %u puck %g %g 0 0 0 0\nscreenshot %u\n", at,
                      cases[i].id, at, double(cases[i].x), double(cases[i].y), at + 7);
        scenario += lines;
        byTick[at + 7] = &cases[i];
    }
    // The instant hit replays off: the early checks would otherwise bring
    // their tint and bars over the pictures.
    spit(dir + "/config/krevona/registry.reg",
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QV RORURU\\KREVONA REVU\\Camera Settings]\n\"Camera\"=dword:00000002\n"
         "\"OnPlay Cams\"=dword:00000000\n");
    std::string log;
    const std::vector<Shot> shots = run(dir, scenario, 10 * int(std::size(cases)) + 12, &log);
    ASSERT_EQ(shots.size(), std::size(cases)) << log;
    const std::vector<ModeChange> changes = mode_changes(log);
    for (const Shot& s : shots) {
        ASSERT_EQ(byTick.count(s.tick), 1u) << s.tick;
        const Case& c = *byTick[s.tick];
        SCOPED_TRACE("camera " + std::to_string(c.id));
        // The game camera showing the id was the last change before the
        // picture.
        const ModeChange* last = nullptr;
        for (const ModeChange& m : changes)
            if (m.row == 0 && m.tick <= s.tick) last = &m;
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->to, 1);
        EXPECT_EQ(last->id, c.id);
        // It follows the puck: the puck lies where it was put, inside the
        // picture; or a skater who happened to be there has taken it
        // (event 27) since, and it is in the picture with him.
        ASSERT_TRUE(s.puck);
        const unsigned put = s.tick - 7;
        if (!taken_between(log, put, s.tick)) {
            EXPECT_NEAR(s.puckAt[0], c.x, 1.0f);
            EXPECT_NEAR(s.puckAt[2], c.y, 1.0f);
        }
        EXPECT_TRUE(s.inside(int(s.puckScreen[0]), int(s.puckScreen[1])))
            << s.puckScreen[0] << " " << s.puckScreen[1];
        // Below the middle the commonest colour is the ice's, and ice is
        // most of what is there.
        std::map<int, int> counts;
        int iceCount = 0, total = 0;
        for (int y = s.height / 2; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const RGB p = s.at(x, y);
                ++counts[p.r << 10 | p.g << 5 | p.b];
                iceCount += ice(p);
                ++total;
            }
        const auto top = std::max_element(counts.begin(), counts.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
        const RGB commonest{top->first >> 10 & 31, top->first >> 5 & 31, top->first & 31};
        EXPECT_TRUE(ice(commonest)) << commonest.r << " " << commonest.g << " " << commonest.b;
        EXPECT_GT(iceCount * 2, total) << iceCount << " of " << total;
    }
}

} // namespace
