// The statistics and challenge screens in the program, keyboard on the home
// side (whose guest profile tracks challenges), on the manual clock: a pause
// at 3 s, down to the statistics entry, the team comparison, Print Screen,
// back to the pause menu, up to the profile entry, its challenges, Print
// Screen, and back out to play on. The first screenshot shows the font's
// grey in each of the eight visible row bands of the comparison's 18-row
// list, the second the challenge screen's profile name and the title bar's
// account of the match. About 30 s under the sanitizers.
#include "game/tests/screenshots.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace shelltest;

namespace {

std::vector<std::string> sr_shots(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind("KRV", 0) == 0) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Pixels of a rectangle that pass the test.
template <class Test>
int sr_count(const Shot& s, int x0, int y0, int x1, int y1, Test test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += s.inside(x, y) && test(s.at(x, y));
    return n;
}

} // namespace

TEST(StatisticsRun, TheTeamComparisonAndTheChallengesShowWhatTheyRead) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) GTEST_SKIP() << "no game folder";
    const std::string dir = shelltest::scratch("statistics");
    ASSERT_FALSE(dir.empty());
    // 0x05 pauses and goes back. Two Downs from resume to the statistics,
    // Enter; Enter on the first entry, the team comparison; Print Screen;
    // back to the statistics menu and to the pause menu. Up from resume past
    // "Quit", the replay and "Controllers" to the profile entry, Enter;
    // Enter on its one entry, the challenges; Print Screen; back to the
    // pause menu, and the match resumes.
    spit(dir + "/input.txt", "3000 key 0x05 down\n+200 key 0x05 up\n"
                             "+1500 key Down press\n+500 key Down press\n+1000 key Return press\n"
                             "+1500 key Return press\n+1500 key 0xB7 down\n+150 key 0xB7 up\n"
                             "+1000 key 0x05 down\n+200 key 0x05 up\n+1500 key 0x05 down\n+200 key 0x05 up\n"
                             "+1500 key Up press\n+500 key Up press\n+500 key Up press\n+500 key Up press\n"
                             "+1000 key Return press\n+1500 key Return press\n"
                             "+1500 key 0xB7 down\n+150 key 0xB7 up\n"
                             "+1000 key 0x05 down\n+200 key 0x05 up\n"
                             "+1500 key 0x05 down\n+200 key 0x05 up\n");
    // The exhibition rules without the cut-scenes: the pause comes in play.
    spit(dir + "/plain.txt", "rules 0x58174d\n");
    const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir +
                            "/user' XDG_RUNTIME_DIR='" + dir +
                            "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_USERS=home "
                            "HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=4 HOCKEY_SEED=7 HOCKEY_MATCH_TICKS=300 "
                            "HOCKEY_MATCH_SCENARIO='" + dir + "/plain.txt' HOCKEY_FE_LOG='" + dir + "/fe.log' HOCKEY_INPUT_SCRIPT='" + dir + "/input.txt' timeout 300 '" +
                            game + "/hockey' -Rovevazid >'" + dir + "/out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string out = slurp(dir + "/out.txt"), feLog = slurp(dir + "/fe.log");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("after 300 ticks"), std::string::npos) << "the match played on:\n" << out;
    EXPECT_NE(feLog.find("resume"), std::string::npos) << feLog;

    // The list at (70, 92) of the panel at (30, 35): rows 440 x 20, the
    // team's values and the labels in 0xff686868.
    const std::vector<std::string> shots = sr_shots(dir + "/user");
    ASSERT_EQ(shots.size(), 2u) << feLog;
    Shot shot;
    ASSERT_TRUE(read_tga(slurp(shots[0]), &shot));
    ASSERT_EQ(shot.width, 640);
    auto grey = [](RGB c) { return std::abs(c.r - 13) <= 1 && std::abs(c.g - 13) <= 1 && std::abs(c.b - 13) <= 1; };
    const int left = 30 + 70, top = 35 + 92;
    for (int row = 0; row < 8; ++row) {
        int label = 0;
        for (int y = top + 20 * row; y < top + 20 * row + 20; ++y)
            for (int x = left + 120; x < left + 320; ++x) label += grey(shot.at(x, y));
        EXPECT_GT(label, 10) << "row " << row;
    }

    // The challenges: the chooser's name ends at x 560 on the line y 65, in
    // the controls' grey, where nothing else is drawn; the title bar's status
    // tab holds the clock and the period in white on its plate at (70, 3).
    Shot challenges;
    ASSERT_TRUE(read_tga(slurp(shots[1]), &challenges));
    EXPECT_GT(sr_count(challenges, 30 + 420, 35 + 56, 30 + 561, 35 + 75, grey), 10) << "the profile's name";
    auto white = [](RGB c) { return c.r >= 30 && c.g >= 30 && c.b >= 30; };
    EXPECT_GT(sr_count(challenges, 30 + 70, 35 + 3, 30 + 170, 35 + 20, white), 10) << "the match's situation";
}
