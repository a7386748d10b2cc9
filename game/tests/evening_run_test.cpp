// A user's evening in the program, keyboard on the home side, on the manual
// clock, through the main menu: on the set-up Page Down chooses the home team
// and a click on the away logo's right arrow the away team; the match (a
// scenario of 30-second periods whose rules go straight to a shootout on a
// tie, and whose seed leaves regulation scoreless) stops for the intermission
// menu after each period, and continue plays on; the tie ends in a shootout,
// the end-of-game menu opens the three stars, and the screenshot key takes
// their picture, the match's frame. A second run leaves the first
// intermission unanswered: the second period never starts.
#include "shell/tests/shell_fixture.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace evening_run_test {

using namespace shelltest;

struct Evening {
    int status = -1;
    std::string fe, match, out;
};

Evening play(const std::string& dir, const std::string& script) {
    Evening e;
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) return e;
    spit(dir + "/input.txt", script);
    spit(dir + "/scenario.txt", "seed 5\nrules 0x501741\nperiod 30\n");
    const std::string cmd =
        "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir +
        "/user' XDG_RUNTIME_DIR='" + dir +
        "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_AUDIO=null HOCKEY_FE_SETUP_FIRST=0 "
        "HOCKEY_USERS=home HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0 HOCKEY_MATCH_SCENARIO='" +
        dir + "/scenario.txt' HOCKEY_MATCH_LOG='" + dir + "/match.log' HOCKEY_FE_LOG='" + dir +
        "/fe.log' HOCKEY_INPUT_SCRIPT='" + dir + "/input.txt' timeout 600 '" + game +
        "/hockey' -Rovevazid >'" + dir + "/out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    e.fe = slurp(dir + "/fe.log");
    e.match = slurp(dir + "/match.log");
    e.out = slurp(dir + "/out.txt");
    return e;
}

// The main menu's first entry by the keys, the keyboard home, Page Down on
// the home team and a click on the away logo's right arrow, then play.
const char* kToTheMatch =
    "4000 key Down down\n+150 key Down up\n+150 key Up down\n+150 key Up up\n"
    "+150 key Return down\n+150 key Return up\n"
    "7000 key Right down\n+150 key Right up\n+300 key PageDown down\n+150 key PageDown up\n"
    "+500 move 610 190\n+300 button 1 down\n+100 button 1 up\n"
    "+1000 move 580 447\n+300 button 1 down\n+100 button 1 up\n";
// Continue (the pause menu's first entry) once an intermission has opened.
const char* kContinue = "+0 wait intermission\n+1500 key Return down\n+150 key Return up\n";

// A log's lines split into words, the tick first.
std::vector<std::vector<std::string>> words(const std::string& log) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::vector<std::string> w;
        for (std::string s; l >> s;) w.push_back(s);
        if (w.size() > 1) out.push_back(w);
    }
    return out;
}

class EveningRun : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        if (!std::getenv("HOCKEY_GAME_DIR")) GTEST_SKIP() << "no game folder";
        dir = scratch("evening");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) stdfs::remove_all(dir, ec);
    }
};

TEST_F(EveningRun, ChosenTeamsPlayThroughTheIntermissionsToAShootoutAndTheThreeStars) {
    const std::string script = std::string(kToTheMatch) + kContinue + kContinue + kContinue +
                               "+0 wait end of game\n+2000 key Return down\n+150 key Return up\n"
                               "+0 wait stars\n+1000 key 0xB7 down\n+100 key 0xB7 up\n+2000 close\n";
    const Evening e = play(dir, script);
    ASSERT_EQ(e.status, 0) << e.out;

    // The front end's steps in order: both teams chosen, the set-up made with
    // them, three intermissions each continued, the end of the game, its stars.
    int home = -1, away = -1, setupHome = -2, setupAway = -2, resumed = 0, intermissions = 0;
    std::vector<int> stars;
    bool endOfGame = false;
    for (const auto& w : words(e.fe)) {
        if (w[1] == "team" && w.size() == 4) (w[2] == "0" ? home : away) = std::stoi(w[3]);
        if (w[1] == "setup" && w.size() >= 4) setupHome = std::stoi(w[2]), setupAway = std::stoi(w[3]);
        if (w[1] == "intermission") {
            EXPECT_EQ(resumed, intermissions) << "an intermission opened before the last was continued\n"
                                              << e.fe;
            ++intermissions;
        }
        if (w[1] == "resume") ++resumed;
        if (w[1] == "end" && w.size() == 5 && w[2] == "of") {
            EXPECT_EQ(intermissions, 3) << e.fe;
            endOfGame = true;
        }
        if (w[1] == "stars" && w.size() == 5) {
            EXPECT_TRUE(endOfGame) << "the stars before the end of the game\n" << e.fe;
            for (size_t n = 2; n < 5; ++n) stars.push_back(std::stoi(w[n]));
        }
    }
    EXPECT_NE(home, 23) << e.fe;
    EXPECT_NE(away, 7) << e.fe;
    EXPECT_GE(home, 0) << e.fe;
    EXPECT_GE(away, 0) << e.fe;
    EXPECT_EQ(setupHome, home) << e.fe;
    EXPECT_EQ(setupAway, away) << e.fe;
    EXPECT_EQ(intermissions, 3) << e.fe;
    EXPECT_EQ(resumed, 3) << e.fe;
    EXPECT_TRUE(endOfGame) << e.fe;

    // The match log: the teams chosen, periods 0-2, the shootout (period 255)
    // after a scoreless regulation, a winner, and the stars the menu showed.
    bool named = false, shootout = false;
    std::vector<int> periods, logStars;
    std::string score;
    for (const auto& w : words(e.match)) {
        if (w[1] == "teams" && w.size() >= 4) named = std::stoi(w[2]) == home && std::stoi(w[3]) == away;
        if (w[1] == "period" && w.size() >= 3) {
            const int p = std::stoi(w[2]);
            if (periods.empty() || periods.back() != p) periods.push_back(p);
            shootout = shootout || p == 255;
        }
        if (w.size() >= 9 && w[1] == "summary" && w[2] == "score")
            score = w[3] + "-" + w[4] + " " + w[6] + " " + w[7] + " " + w[8];
        if (w.size() == 6 && w[1] == "summary" && w[2] == "stars")
            for (size_t n = 3; n < 6; ++n) logStars.push_back(std::stoi(w[n]));
    }
    EXPECT_TRUE(named) << e.match;
    EXPECT_EQ(periods, (std::vector<int>{0, 1, 2, 255})) << e.match;
    EXPECT_TRUE(shootout);
    ASSERT_GE(score.size(), 3u) << e.match;
    EXPECT_NE(score.substr(0, score.find(' ')), "0-0") << "a shootout leaves a winner: " << score;
    EXPECT_EQ(score.substr(score.find(' ')), " 0-0 0-0 0-0") << "regulation was not tied: " << score;
    ASSERT_EQ(stars.size(), 3u) << e.fe;
    EXPECT_EQ(stars, logStars);
    for (int s : stars) EXPECT_GE(s, 0);
    EXPECT_TRUE(stars[0] != stars[1] && stars[1] != stars[2] && stars[0] != stars[2]);

    // The screenshot is the frame the match drew (the stars' panel over the
    // ice: mostly light), not whatever the menu window last held (the
    // loading picture's dark blue).
    ASSERT_NE(e.match.find(" user screenshot USER\\KRV000.TGA"), std::string::npos) << e.match;
    const std::string shot = slurp(dir + "/user/KRV000.TGA");
    ASSERT_GT(shot.size(), 18u);
    const int width = uint8_t(shot[12]) | uint8_t(shot[13]) << 8, height = uint8_t(shot[14]) | uint8_t(shot[15]) << 8;
    ASSERT_EQ(shot[16], 16);
    ASSERT_EQ(shot.size(), 18u + size_t(width) * size_t(height) * 2);
    size_t light = 0;
    for (size_t at = 18; at + 1 < shot.size(); at += 2) {
        const int v = uint8_t(shot[at]) | uint8_t(shot[at + 1]) << 8;
        light += ((v >> 10) & 31) >= 24 && ((v >> 5) & 31) >= 24 && (v & 31) >= 24;
    }
    EXPECT_GT(light * 3, size_t(width) * size_t(height)) << "a third of the picture or more is ice and panel";
}

// The intermission holds the match: left unanswered for a while, the second
// period does not start.
TEST_F(EveningRun, AnUnansweredIntermissionHoldsTheSecondPeriod) {
    const Evening e = play(dir, std::string(kToTheMatch) + "+0 wait intermission\n+8000 close\n");
    ASSERT_EQ(e.status, 0) << e.out;
    ASSERT_NE(e.fe.find(" intermission 2"), std::string::npos) << e.fe;
    EXPECT_EQ(e.fe.find(" resume"), std::string::npos) << e.fe;
    EXPECT_NE(e.match.find(" period 0 "), std::string::npos) << e.match;
    EXPECT_EQ(e.match.find(" period 1 "), std::string::npos) << e.match;
}

} // namespace evening_run_test
