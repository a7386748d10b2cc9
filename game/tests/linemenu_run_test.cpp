// The line menu and the controller set-up in the program, keyboard on the
// home side, on the manual clock. A scenario scores a goal; while the home
// side's line menu is open the script moves its focus up twice and selects:
// the chosen line's message and the line itself reach the match before the
// next faceoff. A second run pauses, opens the controller set-up, moves the
// keyboard to the away side and leaves: one controller message, and the
// set-up, opened again, shows the keyboard on the away side. About 40 s
// under the sanitizers.
#include "frontend/ingame/screens.h"
#include "game/tests/screenshots.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace shelltest;

namespace {

// The log's lines without their ticks.
std::vector<std::string> lm_lines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) out.push_back(line.substr(blank + 1));
    }
    return out;
}

size_t lm_find(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
}

struct LmRun {
    int status;
    std::string out, matchLog, feLog;
};

LmRun lm_run(const std::string& dir, const std::string& name, const std::string& script, const std::string& extra) {
    spit(dir + "/" + name + ".txt", script);
    const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir +
                            "/user' XDG_RUNTIME_DIR='" + dir +
                            "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_USERS=home HOCKEY_MANUAL_CLOCK=1 "
                            "HOCKEY_DRAW_EVERY=0 " + extra + " HOCKEY_MATCH_LOG='" + dir + "/" + name +
                            ".log' HOCKEY_FE_LOG='" + dir + "/" + name + ".fe' HOCKEY_INPUT_SCRIPT='" + dir + "/" +
                            name + ".txt' timeout 300 '" + std::getenv("HOCKEY_GAME_DIR") +
                            "/hockey' -Rovevazid >'" + dir + "/" + name + ".out' 2>&1";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + "/" + name + ".out"),
            slurp(dir + "/" + name + ".log"), slurp(dir + "/" + name + ".fe")};
}

} // namespace

TEST(LineMenuRun, TheChosenLineGoesOnAndTheKeyboardMovesAway) {
    if (!std::getenv("HOCKEY_GAME_DIR")) GTEST_SKIP() << "no game folder";
    const std::string dir = shelltest::scratch("linemenu");
    ASSERT_FALSE(dir.empty());

    // The goal's break opens the home menu at about 7.9 s; the puck is
    // dropped 150 ticks later.
    spit(dir + "/goal.txt", "seed 99\nrules 0x200000\npresentation 0\nat 140 puck 110 4000 120 0 40 0\n");
    const LmRun lines = lm_run(dir, "lines", "9000 key Up press\n+800 key Up press\n+800 key Return press\n",
                               "HOCKEY_MATCH_TICKS=640 HOCKEY_MATCH_SCENARIO='" + dir + "/goal.txt'");
    ASSERT_EQ(lines.status, 0) << lines.out;
    const std::vector<std::string> fe = lm_lines(lines.feLog), match = lm_lines(lines.matchLog);
    const size_t open = lm_find(fe, "linemenu 0 open");
    ASSERT_NE(open, std::string::npos) << lines.feLog;
    // It opened on the line the computer would send (the fourth, item 4);
    // two steps up and the select take the second entry, F6 on this side.
    int opened = -1;
    for (size_t i = 0; i < open; ++i) std::sscanf(fe[i].c_str(), "gm focus 0 %d", &opened);
    EXPECT_EQ(opened, 4) << lines.feLog;
    int chosen = -1;
    for (size_t i = open + 1; i < fe.size() && chosen < 0; ++i) std::sscanf(fe[i].c_str(), "linemenu 0 %d", &chosen);
    EXPECT_EQ(chosen, 1) << lines.feLog;
    char label[4];
    GMLineKeyLabel(0, chosen, label);
    EXPECT_STREQ(label, "F6");
    EXPECT_NE(lm_find(fe, "linemenu 0 closed", open), std::string::npos) << lines.feLog;
    // The match: the message, the line applied, then the faceoff's drop.
    const size_t message = lm_find(match, "message 0 " + std::to_string(chosen + 2));
    ASSERT_NE(message, std::string::npos) << lines.matchLog;
    const size_t applied = lm_find(match, "line stop 0 " + std::to_string(chosen) + " ", message);
    ASSERT_NE(applied, std::string::npos) << lines.matchLog;
    EXPECT_NE(lm_find(match, "phase 4", applied), std::string::npos) << lines.matchLog;

    // 0x05 pauses (and goes back) as P does; up past "Quit", the replay and
    // the profile to "Controllers", Enter; the keyboard left twice: home to
    // unassigned to away; back to the pause menu; the set-up again to see
    // it; back twice: play on.
    // The exhibition rules without the cut-scenes, so that the pause finds
    // the match in play.
    spit(dir + "/plain.txt", "rules 0x58174d\n");
    const LmRun conset =
        lm_run(dir, "conset",
               "3000 key 0x05 down\n+200 key 0x05 up\n+1500 key Up press\n+500 key Up press\n+500 key Up press\n"
               "+1000 key Return press\n"
               "+2000 key Left down\n+300 key Left up\n+600 key Left down\n+300 key Left up\n"
               "+1000 key 0x05 down\n+200 key 0x05 up\n+2000 key Up press\n+500 key Up press\n"
               "+500 key Up press\n+1000 key Return press\n"
               "+2000 key 0x05 down\n+200 key 0x05 up\n+2000 key 0x05 down\n+200 key 0x05 up\n",
               "HOCKEY_MATCH_TICKS=400 HOCKEY_SEED=7 HOCKEY_MATCH_SCENARIO='" + dir + "/plain.txt'");
    ASSERT_EQ(conset.status, 0) << conset.out;
    int messages = 0;
    for (const std::string& l : lm_lines(conset.matchLog)) messages += l == "message 0 18";
    EXPECT_EQ(messages, 1) << conset.matchLog;
    const std::vector<std::string> cfe = lm_lines(conset.feLog);
    const size_t first = lm_find(cfe, "gm controllers");
    ASSERT_NE(first, std::string::npos) << conset.feLog;
    EXPECT_EQ(cfe[first].substr(0, 16), "gm controllers 0") << "the keyboard plays home";
    const size_t second = lm_find(cfe, "gm controllers", first + 1);
    ASSERT_NE(second, std::string::npos) << conset.feLog;
    EXPECT_EQ(cfe[second].substr(0, 16), "gm controllers 1") << "the keyboard now plays away";
    EXPECT_NE(lm_find(cfe, "resume", second), std::string::npos) << conset.feLog;
}
