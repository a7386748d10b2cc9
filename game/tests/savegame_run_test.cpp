// A saved game in the program: one run plays a whole match and saves it at
// its second faceoff set up from a save point; a second run loads that game
// (started paused, as a loaded game is, and resumed with Enter) and plays on.
// From the saved faceoff to the end the two logs are one: the same events,
// the same traced positions of every skater, goalie, the referee and the
// puck tick by tick, the same final score and summary. On the manual clock.
#include "shell/tests/shell_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace savegame_run_test {

using shelltest::slurp;
using shelltest::spit;

struct Runs {
    std::string dir, why;
    unsigned savedAt = 0;
    std::string header;
    // Each log from the saved faceoff's restore line to its end.
    std::vector<std::string> first, loaded;
};

int run_hockey(const std::string& dir, const std::string& env) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir +
                            "/user' XDG_RUNTIME_DIR='" + dir +
                            "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0 "
                            "HOCKEY_MATCH_SCENARIO='" + dir + "/scenario.txt' " + env + " timeout 900 '" + game +
                            "/hockey' -Rovevazid >>'" + dir + "/out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The log's lines from its n-th "restore" line on, but for the role
// engine's entry counts (since the program set its roles up).
std::vector<std::string> from_restore(const std::string& log, int n) {
    std::vector<std::string> out;
    std::istringstream in(log);
    int seen = 0;
    for (std::string line; std::getline(in, line);) {
        unsigned tick = 0;
        char word[16] = {};
        const bool worded = std::sscanf(line.c_str(), "%u %15s", &tick, word) == 2;
        if (seen < n && worded && std::string(word) == "restore") ++seen;
        if (seen == n && !(worded && std::string(word) == "roles")) out.push_back(line);
    }
    return out;
}

void play_both(Runs& r) {
    r.dir = shelltest::scratch("savegame");
    if (r.dir.empty()) {
        r.why = "no scratch folder";
        return;
    }
    // Seed 99 now awards a challenge after the saved faceoff that the first
    // run had awarded before it: the challenge trackers are not in the save.
    // Periods of 400 clock seconds, a third of the full length: the match
    // after the saved faceoff still runs through every period and its ends.
    std::string scenario = "seed 98\nrules 0x200000\nperiod 400\npresentation 0\ntrace puck";
    for (int i = 0; i <= 40; ++i) scenario += " " + std::to_string(i);
    spit(r.dir + "/scenario.txt", scenario + "\n");
    // Enter resumes the loaded game's pause (once: a later press would
    // answer a line menu the first run left to its own closing).
    spit(r.dir + "/input.txt", "3000 key Return press\n");

    if (run_hockey(r.dir, "HOCKEY_SAVE_AT_FACEOFF=2 HOCKEY_MATCH_LOG='" + r.dir + "/a.log'") != 0) {
        r.why = "the first run failed: " + slurp(r.dir + "/out.txt");
        return;
    }
    const std::string out = slurp(r.dir + "/out.txt");
    const size_t at = out.find("saved game 101 at faceoff 2 tick ");
    if (at == std::string::npos ||
        std::sscanf(out.c_str() + at, "saved game 101 at faceoff 2 tick %u: written", &r.savedAt) != 1) {
        r.why = "no game saved: " + out;
        return;
    }
    r.header = slurp(r.dir + "/user/KRVLG101.GAM").substr(0, 48);
    if (run_hockey(r.dir, "HOCKEY_LOAD_GAME=101 HOCKEY_INPUT_SCRIPT='" + r.dir + "/input.txt' HOCKEY_MATCH_LOG='" +
                              r.dir + "/b.log'") != 0) {
        r.why = "the loading run failed: " + slurp(r.dir + "/out.txt");
        return;
    }
    r.first = from_restore(slurp(r.dir + "/a.log"), 2);
    r.loaded = from_restore(slurp(r.dir + "/b.log"), 1);
}

// The lines of kind word (the second word) of one log, or all the others.
std::vector<std::string> lines_of(const std::vector<std::string>& log, const std::string& word, bool keep) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        const size_t sp = line.find(' ');
        const bool is = sp != std::string::npos && line.compare(sp + 1, word.size() + 1, word + " ") == 0;
        if (is == keep) out.push_back(line);
    }
    return out;
}

void expect_same(const char* what, const std::vector<std::string>& a, const std::vector<std::string>& b,
                 const std::string& dir) {
    size_t same = 0;
    while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
    EXPECT_EQ(same, a.size()) << what << ": first difference: \"" << (same < a.size() ? a[same] : "") << "\" and \""
                              << (same < b.size() ? b[same] : "") << "\" in " << dir;
    EXPECT_EQ(a.size(), b.size()) << what;
}

// One pair of runs serves every check: each run is a whole match.
TEST(SavedGameRun, ALoadedGamePlaysOnAsTheMatchThatNeverStopped) {
    if (!std::getenv("HOCKEY_GAME_DIR")) GTEST_SKIP() << "no game folder";
    Runs r;
    play_both(r);
    ASSERT_TRUE(r.why.empty()) << r.why;

    // Saved at the second faceoff, under its name; the loaded game's first
    // faceoff is that one.
    ASSERT_EQ(r.header.size(), 48u);
    EXPECT_EQ(r.header.substr(0, 4), "EMAG");
    EXPECT_EQ(std::string(r.header.c_str() + 12), "Faceoff 2");
    ASSERT_FALSE(r.first.empty());
    ASSERT_FALSE(r.loaded.empty());
    EXPECT_EQ(r.first.front(), std::to_string(r.savedAt) + " restore");
    EXPECT_EQ(r.loaded.front(), r.first.front());

    // The rest of the match: the same events, stoppages, phases, stories and
    // summary, and every traced position tick by tick.
    const std::vector<std::string> summary = lines_of(r.first, "summary", true);
    ASSERT_FALSE(summary.empty());
    expect_same("summary", summary, lines_of(r.loaded, "summary", true), r.dir);
    const std::vector<std::string> skating = lines_of(r.first, "skate", true);
    // (A whole match of these periods traces some 45,000 positions.)
    ASSERT_GT(skating.size(), 30000u);
    expect_same("positions", skating, lines_of(r.loaded, "skate", true), r.dir);
    // The cameras and the broadcast's panels are not part of the saved
    // match: a loaded game's start afresh (its faceoff panel is shown as its
    // faceoff begins, before the restore line), so their lines are left out.
    auto play = [](const std::vector<std::string>& log) {
        return lines_of(lines_of(lines_of(lines_of(log, "skate", false), "camera", false), "zoom", false), "panel",
                        false);
    };
    const std::vector<std::string> events = play(r.first);
    ASSERT_GT(events.size(), 8000u);
    expect_same("log", events, play(r.loaded), r.dir);

    if (!HasFailure()) {
        std::error_code ec;
        std::filesystem::remove_all(r.dir, ec);
    }
}

} // namespace savegame_run_test
