// A saved game in the program: one run saves its match at the second faceoff
// set up from a save point; a second run loads it (started paused, as a
// loaded game is, and resumed with Enter) and plays on from that faceoff as
// the first run did: the same log lines, tick for tick, up to the next
// faceoff set up from a save point. On the manual clock; about 40 s under
// the sanitizers.

#include "shell/tests/shell_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

using namespace shelltest;

namespace {

// The log's lines from its n-th "restore" line up to the next one (the next
// faceoff set up from a save point), without the line-up counts (the loaded
// run notes its bodies on the ice once more).
std::vector<std::string> sg_lines_after_restore(const std::string& log, int n) {
    std::vector<std::string> out;
    std::istringstream in(log);
    int seen = 0;
    for (std::string line; std::getline(in, line);) {
        unsigned tick = 0;
        char word[16] = {};
        if (std::sscanf(line.c_str(), "%u %15s", &tick, word) != 2) continue;
        if (std::string(word) == "restore" && ++seen > n) {
            out.push_back(line);
            break;
        }
        if (seen < n || std::string(word) == "onice") continue;
        out.push_back(line);
    }
    return out;
}

int sg_run(const std::string& dir, const std::string& env) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir +
                            "/user' XDG_RUNTIME_DIR='" + dir +
                            "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0 "
                            "HOCKEY_MATCH_SCENARIO='" + dir + "/scenario.txt' " + env + " timeout 300 '" + game +
                            "/hockey' -Rovevazid >>'" + dir + "/out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(SavedGameRun, ALoadedGamePlaysOnAsTheMatchThatNeverStopped) {
    if (!std::getenv("HOCKEY_GAME_DIR")) GTEST_SKIP() << "no game folder";
    const std::string dir = shelltest::scratch("savegame");
    ASSERT_FALSE(dir.empty());
    spit(dir + "/scenario.txt", "seed 99\nrules 0x200000\npresentation 0\n");
    // Enter now and then resumes the loaded game's pause.
    std::string keys = "3000 key Return press\n";
    for (int i = 0; i < 20; ++i) keys += "+1000 key Return press\n";
    spit(dir + "/input.txt", keys);

    ASSERT_EQ(sg_run(dir, "HOCKEY_MATCH_TICKS=3500 HOCKEY_SAVE_AT_FACEOFF=2 HOCKEY_MATCH_LOG='" + dir + "/a.log'"), 0)
        << slurp(dir + "/out.txt");
    const std::string out = slurp(dir + "/out.txt");
    unsigned savedAt = 0;
    const size_t at = out.find("saved game 101 at faceoff 2 tick ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "saved game 101 at faceoff 2 tick %u: written", &savedAt), 1) << out;
    const std::string saved = slurp(dir + "/user/KRVLG101.GAM");
    ASSERT_GT(saved.size(), 48u);
    EXPECT_EQ(saved.substr(0, 4), "EMAG");
    EXPECT_EQ(std::string(saved.c_str() + 12), "Faceoff 2");

    ASSERT_EQ(sg_run(dir, "HOCKEY_MATCH_TICKS=3000 HOCKEY_LOAD_GAME=101 HOCKEY_INPUT_SCRIPT='" + dir +
                              "/input.txt' HOCKEY_MATCH_LOG='" + dir + "/b.log'"),
              0)
        << slurp(dir + "/out.txt");
    const std::vector<std::string> first = sg_lines_after_restore(slurp(dir + "/a.log"), 2);
    const std::vector<std::string> loaded = sg_lines_after_restore(slurp(dir + "/b.log"), 1);
    // The faceoff, the play after it, its stoppage and break, up to the next
    // faceoff's restore.
    ASSERT_GT(first.size(), 100u);
    ASSERT_NE(first.back().find(" restore"), std::string::npos);
    EXPECT_EQ(first.front(), std::to_string(savedAt) + " restore");
    size_t same = 0;
    while (same < first.size() && same < loaded.size() && first[same] == loaded[same]) ++same;
    EXPECT_EQ(same, first.size()) << "first difference: \"" << (same < first.size() ? first[same] : "") << "\" and \""
                                  << (same < loaded.size() ? loaded[same] : "") << "\" in " << dir;
    EXPECT_EQ(loaded.size(), first.size());
    if (!HasFailure()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}
