// The pause menu in the program, keyboard on the home side, on the manual
// clock: a pause at 3 s, the clock turned off on the settings' first page
// (the settings store holds it after the program ends), back to the pause
// menu and on with the match; a second pause and the quit question answered
// yes: the match is left as abandoned, the front end shows its closing
// picture and the program ends well. About 20 s under the sanitizers.
#include "game/tests/screenshots.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace shelltest;

namespace {

// The log's lines without their ticks, and the ticks.
std::vector<std::string> pr_lines(const std::string& log, std::vector<long>* ticks = nullptr) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        out.push_back(line.substr(blank + 1));
        if (ticks) ticks->push_back(std::atol(line.substr(0, blank).c_str()));
    }
    return out;
}

size_t pr_find(const std::vector<std::string>& lines, const std::string& line, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i] == line) return i;
    return std::string::npos;
}

} // namespace

TEST(PauseRun, SettingsActResumePlaysOnAndQuitLeavesTheMatch) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) GTEST_SKIP() << "no game folder";
    const std::string dir = shelltest::scratch("pause");
    ASSERT_FALSE(dir.empty());
    // 0x05 pauses and goes back; P, tapped within one frame, resumes the
    // match and pauses it again. Down to the settings, Enter, Enter on the
    // game-play page, five Downs to the clock, Left turns it off; back to the
    // settings, to the pause menu, and the match resumes. The second pause:
    // Up wraps to the quit entry, Enter asks, Up to yes, Enter.
    spit(dir + "/input.txt", "3000 key 0x05 down\n+200 key 0x05 up\n"
                             "+1500 key Down press\n+1000 key Return press\n+1500 key Return press\n"
                             "+1500 key Down press\n+500 key Down press\n+500 key Down press\n"
                             "+500 key Down press\n+500 key Down press\n+500 key Left press\n"
                             "+1000 key 0x05 down\n+200 key 0x05 up\n+1500 key 0x05 down\n+200 key 0x05 up\n"
                             "+1700 key P press\n"
                             "+6200 key P press\n"
                             "+1500 key Up press\n+1000 key Return press\n+1000 key Up press\n+1000 key Return press\n");
    const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir +
                            "/user' XDG_RUNTIME_DIR='" + dir +
                            "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_USERS=home "
                            "HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0 HOCKEY_SEED=7 HOCKEY_MATCH_TICKS=3000 "
                            "HOCKEY_MATCH_LOG='" + dir + "/match.log' HOCKEY_FE_LOG='" + dir +
                            "/fe.log' HOCKEY_INPUT_SCRIPT='" + dir + "/input.txt' timeout 300 '" + game +
                            "/hockey' -Rovevazid >'" + dir + "/out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string out = slurp(dir + "/out.txt"), feLog = slurp(dir + "/fe.log");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("after 3000 ticks"), std::string::npos) << "the quit ended the match early:\n" << out;

    const std::vector<std::string> fe = pr_lines(feLog);
    const size_t pause = pr_find(fe, "pause 1");
    ASSERT_NE(pause, std::string::npos) << feLog;
    // The clock (field 5) went off on the first page, then the resume.
    const size_t clock = pr_find(fe, "gm setting 5 0", pause);
    ASSERT_NE(clock, std::string::npos) << feLog;
    const size_t resume = pr_find(fe, "resume", clock);
    ASSERT_NE(resume, std::string::npos) << feLog;
    const size_t again = pr_find(fe, "pause 1", resume);
    ASSERT_NE(again, std::string::npos) << feLog;
    const size_t quit = pr_find(fe, "quit", again);
    ASSERT_NE(quit, std::string::npos) << feLog;
    EXPECT_NE(pr_find(fe, "screen picture", quit), std::string::npos) << "the closing picture\n" << feLog;

    // The match log: the match went on between the two pauses.
    std::vector<long> ticks;
    const std::vector<std::string> match = pr_lines(slurp(dir + "/match.log"), &ticks);
    const size_t resumed = pr_find(match, "resume");
    ASSERT_NE(resumed, std::string::npos);
    const size_t paused = pr_find(match, "pause 1", resumed);
    ASSERT_NE(paused, std::string::npos);
    EXPECT_GT(ticks[paused], ticks[resumed]) << "the match ran on";
    EXPECT_NE(pr_find(match, "quit", paused), std::string::npos);

    // The store holds the clock off.
    const std::string store = slurp(dir + "/config/krevona/registry.reg");
    EXPECT_NE(store.find("\"Clock\"=dword:00000000"), std::string::npos) << store;
}
