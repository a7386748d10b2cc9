// The stories of a headless full match, read from its match log: a scenario
// in which one skater scores three times drives his multiple-goals story to
// its end; each machine's logged transitions follow on from one another from
// the game's start to its end; the stoppages and the periods' ends hand
// story lines to the commentary, some with their ids; and the same seed gives
// the same stories. About a minute
// under the sanitizers (a full match and the start of another).
#include "shell/tests/shell_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace shelltest;

namespace {

struct StoryLogLine {
    unsigned tick;
    int machine;
    std::string script;
    int side, slot;
    std::string event, from, to;
};

struct StoryRun {
    std::vector<StoryLogLine> steps;
    std::vector<std::string> storyLines; // every "story" line as written
    int told = 0;                        // story lines handed to the commentary
    std::vector<int> toldIds;            // their story-line ids
    std::string log;
};

// Player 1 of side 0 takes the puck as it flies at side 1's net, at each of
// the first three drops of the puck, all in the first of the match's
// five-minute periods.
const char* kHatTrick = "seed 99\nrules 0x200000\nperiod 300\npresentation 0\n"
                        "at 140 give 1\nat 141 puck 110 4000 120 0 40 0\n"
                        "at 400 give 1\nat 401 puck 110 4000 120 0 40 0\n"
                        "at 800 give 1\nat 801 puck 110 4000 120 0 40 0\n";

StoryRun run_story_match(const std::string& dir, const char* scenario, unsigned ticks) {
    StoryRun run;
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) {
        ADD_FAILURE() << "no HOCKEY_GAME_DIR";
        return run;
    }
    spit(dir + "/scenario.txt", scenario);
    const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir +
                            "/user' XDG_RUNTIME_DIR='" + dir +
                            "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_AUDIO=null HOCKEY_MANUAL_CLOCK=1 "
                            "HOCKEY_MATCH_TICKS=" + std::to_string(ticks) + " HOCKEY_DRAW_EVERY=0 HOCKEY_MATCH_SCENARIO='" +
                            dir + "/scenario.txt' HOCKEY_MATCH_LOG='" + dir + "/match.log' timeout 600 '" + game +
                            "/hockey' -Rovevazid >'" + dir + "/out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir + "/out.txt");
    EXPECT_EQ(slurp(dir + "/out.txt").find("CStory"), std::string::npos) << "a story script did not load";
    run.log = slurp(dir + "/match.log");
    std::istringstream in(run.log);
    for (std::string line; std::getline(in, line);) {
        StoryLogLine s;
        char script[64], event[64], from[64], to[64];
        int line_, side, slot;
        if (std::sscanf(line.c_str(), "%u story %d %63s %d %d %63s %63s %63s", &s.tick, &s.machine, script, &s.side,
                        &s.slot, event, from, to) == 8) {
            s.script = script, s.event = event, s.from = from, s.to = to;
            run.steps.push_back(s);
            run.storyLines.push_back(line);
        } else if (std::sscanf(line.c_str(), "%u story line %d %d %d", &s.tick, &line_, &side, &slot) == 4) {
            ++run.told;
            run.toldIds.push_back(line_);
            run.storyLines.push_back(line);
        }
    }
    return run;
}

TEST(StoryRun, AHatTrickEndsItsStoryAndTheSameSeedTellsTheSameStories) {
    const std::string dir = shelltest::scratch("storyrun");
    ASSERT_FALSE(dir.empty());
    // Ticks enough for the whole match; it ends on its own.
    const StoryRun run = run_story_match(dir + "/a", kHatTrick, 60000);

    // The scorer's multiple-goals machine goes None, One, Two, HatTrick.
    std::vector<std::string> hat;
    for (const StoryLogLine& s : run.steps)
        if (s.script == "multiplegoals.std" && s.side == 0 && s.slot == 1) hat.push_back(s.from + ">" + s.to);
    EXPECT_EQ(hat, (std::vector<std::string>{"None>One", "One>Two", "Two>HatTrick"})) << run.log;

    // Each machine keeps one script and one owner, and takes up each
    // transition in the state the last one left it in; the game start
    // reaches the match's machines.
    std::map<int, StoryLogLine> last;
    bool started = false;
    for (const StoryLogLine& s : run.steps) {
        SCOPED_TRACE(std::to_string(s.tick) + " machine " + std::to_string(s.machine));
        started |= s.event == "GAME_START" && s.script == "startend.std";
        auto it = last.find(s.machine);
        if (it != last.end()) {
            EXPECT_EQ(s.script, it->second.script);
            EXPECT_EQ(s.side * 100 + s.slot, it->second.side * 100 + it->second.slot);
            EXPECT_EQ(s.from, it->second.to);
            EXPECT_LE(it->second.tick, s.tick);
        }
        last[s.machine] = s;
    }
    EXPECT_TRUE(started);
    // Three periods end, then the game.
    int periods = 0;
    std::string endOfGame;
    for (const StoryLogLine& s : run.steps) {
        periods += s.event == "PERIOD_OVER" && s.script == "periodend.std";
        if (s.event == "GAME_OVER" && s.script == "general.std") endOfGame = s.to;
    }
    EXPECT_GE(periods, 3);
    EXPECT_EQ(endOfGame, "Over");
    // The three goals' stoppages each told a story, and the periods' ends
    // told stories whose lines the commentary has lines for.
    EXPECT_GE(run.told, 3);
    EXPECT_TRUE(std::any_of(run.toldIds.begin(), run.toldIds.end(), [](int id) { return id >= 0; })) << run.log;

    // The same seed, again, for the first 1400 ticks: the same stories at
    // the same ticks.
    const StoryRun again = run_story_match(dir + "/b", kHatTrick, 1400);
    std::vector<std::string> early;
    for (const std::string& line : run.storyLines)
        if (std::stoul(line) < 1400) early.push_back(line);
    std::vector<std::string> againEarly;
    for (const std::string& line : again.storyLines)
        if (std::stoul(line) < 1400) againEarly.push_back(line);
    EXPECT_GT(early.size(), 10u);
    EXPECT_EQ(againEarly, early);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}


// A fresh install's rules play the broadcast's scenes: the opening show
// before the first faceoff and a scene at a stoppage in play. The same
// match without the cut-scenes' bits plays neither.
TEST(StoryRun, AFreshInstallPlaysTheOpeningShowAndTheStoppagesScenes) {
    const std::string dir = scratch("story_default");
    ASSERT_FALSE(dir.empty());
    // Seed 3 stops play for the first time at about tick 1280 of the match
    // and faces off again after it (some 2,100 to 3,000 frames after the
    // opening, as the play of the seed goes).
    struct Seen {
        bool opening = false, atStoppage = false;
    };
    auto scenes = [](const std::string& log) {
        Seen seen;
        bool faceoff = false, stopped = false;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) {
            unsigned t;
            char word[16];
            if (std::sscanf(line.c_str(), "%u %15s", &t, word) != 2) continue;
            const std::string w = word, rest = line.substr(line.find(' ') + 1);
            if (rest.rfind("phase 3", 0) == 0) faceoff = true, stopped = false;
            if (w == "stop" && faceoff) stopped = true;
            if (rest.rfind("story scene", 0) == 0) {
                if (!faceoff) seen.opening = true;
                if (stopped) seen.atStoppage = true;
            }
        }
        return seen;
    };
    const StoryRun plain = run_story_match(dir + "/default", "seed 3\n", 3600);
    const Seen fresh = scenes(plain.log);
    EXPECT_TRUE(fresh.opening) << plain.log;
    EXPECT_TRUE(fresh.atStoppage) << plain.log;
    const StoryRun off = run_story_match(dir + "/off", "seed 3\nrules 0x58174d\n", 2200);
    const Seen none = scenes(off.log);
    EXPECT_FALSE(none.opening);
    EXPECT_FALSE(none.atStoppage);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
