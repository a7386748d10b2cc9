// The stand-in front end in the built program, driven by input scripts as a
// player would: the widgets (the selector wraps, its list opens on screen
// and takes a row chosen with the keys, the slider is dragged past its end,
// the arrows reach OK and Enter starts the match); and the dialogs (a name
// typed with characters it refuses, an item dropped on its target, the exit
// choices closed and then quit chosen). About 20 s each under the sanitizers; skipped
// without the built program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ProgramRun {
    int status = -1;
    std::string out;
    std::vector<std::string> log; // without the ticks
    std::vector<std::string> shots;
};

// Times in milliseconds of the wall clock: the script keeps the pointer
// moving until 6 s (a slow start included) so that the idle timer never runs out on the way.
std::string keep_awake() {
    std::string s;
    for (int t = 300; t <= 6000; t += 400) s += std::to_string(t) + " move " + std::to_string(300 + (t / 400) % 2 * 10) + " 420\n";
    return s;
}
std::string key(int t, const char* k) {
    return std::to_string(t) + " key " + k + " down\n" + std::to_string(t + 100) + " key " + k + " up\n";
}
std::string click(int t, int x, int y) {
    return std::to_string(t) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n" + std::to_string(t + 200) +
           " button 1 down\n" + std::to_string(t + 350) + " button 1 up\n";
}

class StandinRun : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* game = std::getenv("HOCKEY_GAME_DIR");
        if (!game || !fs::exists(fs::path(game) / "hockey")) GTEST_SKIP() << "no built program";
        game_ = game;
        const char* tmp = std::getenv("HOCKEY_TEST_TMP");
        dir_ = std::string(tmp ? tmp : "/tmp") + "/standin-" + std::to_string(getpid());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    ProgramRun run(const std::string& script) {
        ProgramRun r;
        // A close at the end: a run that went astray ends rather than waits.
        std::ofstream(dir_ + "/input.txt") << script << "40000 close\n";
        const std::string cmd = "cd '" + dir_ + "' && XDG_CONFIG_HOME='" + dir_ + "/config' HOCKEY_USER_DIR='" + dir_ + "/user' XDG_RUNTIME_DIR='" + dir_ +
                                "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_MATCH_TICKS=30 HOCKEY_FE_LOG='" +
                                dir_ + "/fe.log' HOCKEY_INPUT_SCRIPT='" + dir_ + "/input.txt' timeout 120 '" + game_ +
                                "/hockey' -Rovevazid >'" + dir_ + "/out.txt' 2>&1";
        const int status = std::system(cmd.c_str());
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(dir_ + "/out.txt");
        std::istringstream in(slurp(dir_ + "/fe.log"));
        for (std::string line; std::getline(in, line);) {
            size_t blank = line.find(' ');
            if (blank == std::string::npos) continue;
            std::string fact = line.substr(blank + 1);
            if (fact.rfind("event ", 0) == 0) continue;
            r.log.push_back(fact);
            if (fact.rfind("screenshot ", 0) == 0) {
                std::string file = dir_ + "/user/" + fact.substr(11 + 5); // past "USER\\"
                for (char& c : file)
                    if (c == '\\') c = '/';
                r.shots.push_back(slurp(file));
                std::remove(file.c_str());
            }
        }
        return r;
    }
    std::string game_, dir_;
    std::error_code ec_;
};

bool in_order(const std::vector<std::string>& have, const std::vector<std::string>& want, std::string* missing) {
    size_t at = 0;
    for (const std::string& w : want) {
        while (at < have.size() && have[at] != w) ++at;
        if (at++ == have.size()) {
            *missing = w;
            return false;
        }
    }
    return true;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

TEST_F(StandinRun, WidgetsAnswerThePointerAndTheKeys) {
    std::string s = keep_awake();
    s += click(6500, 64, 119);                                   // the selector's right arrow at the last value
    s += click(7900, 110, 119);                                  // its value: the list opens
    s += key(9300, "0xB7");                                      // Print Screen with the list open
    s += key(10000, "End") + key(10700, "Up") + key(11400, "Return"); // row 11
    s += "12800 move 64 168\n13220 button 1 down\n13640 move 200 168\n14060 move 400 168\n14480 button 1 up\n";
    s += key(15320, "Down") + key(16020, "Return");              // from the thumb to OK
    ProgramRun r = run(s);
    ASSERT_EQ(r.status, 0) << r.out << joined(r.log);
    std::string missing;
    // Values 0, 11 and the slider's maximum (10); the arrow's press sound
    // (6), the list's value button (2) and its opening (4), a row's press
    // (2), the drag (8), OK's press (0); the match.
    EXPECT_TRUE(in_order(r.log,
                         {"screen standin", "focus 0 2.1", "sound 6", "value 2 0", "focus 0 2.2", "sound 2", "sound 4",
                          "popup 1", "focus 1 0.0.0.11", "sound 2", "value 2 11", "popup 0", "focus 0 3.4", "sound 8",
                          "value 3 10", "focus 0 4", "sound 0", "result 1"},
                         &missing))
        << missing << "\n" << joined(r.log);
    EXPECT_NE(r.out.find("after 30 ticks"), std::string::npos);
    // The list lies inside 20..620 x 70..460, and the picture shows it.
    int x = 0, y = 0, w = 0, h = 0;
    for (const std::string& l : r.log)
        if (std::sscanf(l.c_str(), "list %d %d %d %d", &x, &y, &w, &h) == 4) break;
    EXPECT_GE(x, 20);
    EXPECT_GE(y, 70);
    EXPECT_LE(x + w, 620);
    EXPECT_LE(y + h, 460);
    ASSERT_EQ(r.shots.size(), 1u);
    ASSERT_EQ(r.shots[0].size(), 18u + 640 * 480 * 2);
}

// The pixels of two screenshots that differ, outside the corner logo and the
// pointer at (300, 420) (both animate on their own).
int differing(const std::string& a, const std::string& b) {
    const bool topDown = uint8_t(a[17]) & 0x20;
    int n = 0;
    for (int row = 0; row < 480; ++row)
        for (int x = 0; x < 640; ++x) {
            const int y = topDown ? row : 479 - row;
            if (x >= 15 && x < 79 && y >= 410 && y < 474) continue;
            if (x >= 284 && x < 348 && y >= 404 && y < 468) continue;
            const size_t at = 18 + (size_t(row) * 640 + size_t(x)) * 2;
            const bool d = a[at] != b[at] || a[at + 1] != b[at + 1];
            if (d && n < 3) ADD_FAILURE() << "differs at " << x << "," << y;
            n += d;
        }
    return n;
}

TEST_F(StandinRun, DialogsTakeANameADropAndTheQuitQuestion) {
    std::string s = keep_awake();
    s += click(6500, 500, 130); // the name field: its editor opens
    s += "7620 key \"Left Shift\" down\n" + key(7970, "A") + key(8320, "B") + "8600 key \"Left Shift\" up\n";
    s += key(8880, "\\") + "9300 key \"Left Shift\" down\n" + key(9650, "C") + key(10000, "\\") + key(10350, "D") +
         "10630 key \"Left Shift\" up\n" + key(11050, "Return");
    s += "11260 move 470 310\n11680 button 1 down\n12100 move 520 312\n12520 move 572 312\n12940 button 1 up\n";
    s += "13780 move 300 420\n" + key(14620, "0xB7");                  // the screen before
    s += click(15460, 500, 447) + click(17420, 428, 305);            // the exit choices, closed
    s += "18820 move 300 420\n" + key(20220, "0xB7");                // the screen after
    s += click(21060, 500, 447) + click(23020, 222, 201);            // the exit choices, quit
    ProgramRun r = run(s);
    ASSERT_EQ(r.status, 0) << r.out << joined(r.log);
    std::string missing;
    EXPECT_TRUE(in_order(r.log,
                         {"screen standin", "dialog OPEN TEXT", "dialog CLOSE TEXT", "text 8 \"ABCD\"", "drop 10 9",
                          "exit choices 170 148 300 184", "exit closed", "exit choices 170 148 300 184", "result 2"},
                         &missing))
        << missing << "\n" << joined(r.log);
    for (const std::string& l : r.log) EXPECT_NE(l, "result 1");
    EXPECT_EQ(r.out.find("match state hash"), std::string::npos) << "no match";
    ASSERT_EQ(r.shots.size(), 2u);
    ASSERT_EQ(r.shots[0].size(), r.shots[1].size());
    EXPECT_EQ(differing(r.shots[0], r.shots[1]), 0);
}


// The user list and the teams on the stand-in screen: with no user list the
// program writes the default one and lists its seven users; a screenshot
// shows the home team's emblem in the home logo box and the away team's in
// the away one, and each team's pog below its box in its own colours; a
// second run reads the same file and leaves it as it was. About 25 s under
// the sanitizers.
class StandinUsers : public StandinRun {};

// A 16-bit screenshot pixel (1555) against a colour (0xAARRGGBB), each
// channel within one step of five bits.
bool shows(const std::string& shot, int x, int y, uint32_t argb) {
    const bool topDown = uint8_t(shot[17]) & 0x20;
    const int row = topDown ? y : 479 - y;
    const size_t at = 18 + (size_t(row) * 640 + size_t(x)) * 2;
    const int v = uint8_t(shot[at]) | uint8_t(shot[at + 1]) << 8;
    const int got[3] = {(v >> 10) & 31, (v >> 5) & 31, v & 31};
    const int want[3] = {int(argb >> 19) & 31, int(argb >> 11) & 31, int(argb >> 3) & 31};
    for (int c = 0; c < 3; ++c)
        if (std::abs(got[c] - want[c]) > 1) return false;
    return true;
}

TEST_F(StandinUsers, DefaultUserListIsWrittenListedAndKept) {
    const std::string list = dir_ + "/user/USER.LOG";
    std::remove(list.c_str());
    std::string s = keep_awake() + key(5000, "0xB7") + "6500 close\n";
    ProgramRun first = run(s);
    ASSERT_EQ(first.status, 0) << first.out << joined(first.log);
    std::string missing;
    EXPECT_TRUE(in_order(first.log, {"screen standin", "users 7"}, &missing)) << missing << "\n" << joined(first.log);
    const std::string written = slurp(list);
    EXPECT_EQ(written.size(), 48u + 8 * 296);
    ASSERT_EQ(first.shots.size(), 1u);
    // The logo boxes of the set-up layout: home at (190, 290), away at
    // (386, 290), 64 x 64; the emblem's own colour at the centre.
    EXPECT_TRUE(shows(first.shots[0], 190 + 32, 290 + 32, 0xFF1838A8u)) << "home team 23";
    EXPECT_TRUE(shows(first.shots[0], 386 + 32, 290 + 32, 0xFF802020u)) << "away team 7";
    // Each pog (48 x 48, 8 bits with its own palette) 8 right of its box and
    // 70 below it: the badge's body, its ring, and the screen in its corner.
    EXPECT_TRUE(shows(first.shots[0], 198 + 24, 360 + 12, 0xFF1838A8u)) << "home pog's body";
    EXPECT_TRUE(shows(first.shots[0], 198 + 24, 360 + 2, 0xFFF0C030u)) << "home pog's gold ring";
    EXPECT_TRUE(shows(first.shots[0], 394 + 24, 360 + 12, 0xFF802020u)) << "away pog's body";
    EXPECT_FALSE(shows(first.shots[0], 198 + 1, 360 + 1, 0xFF1838A8u));
    EXPECT_EQ(first.out.find("SHAPE_"), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find("LOGOS_"), std::string::npos) << first.out;

    ProgramRun second = run(keep_awake() + "6500 close\n");
    ASSERT_EQ(second.status, 0) << second.out << joined(second.log);
    EXPECT_TRUE(in_order(second.log, {"screen standin", "users 7"}, &missing)) << missing;
    EXPECT_EQ(slurp(list), written);
}

} // namespace
