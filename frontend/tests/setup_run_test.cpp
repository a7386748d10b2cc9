// The set-up, the user records and the credits in the built program, driven
// by input scripts on the manual clock (the script's times are that clock's
// milliseconds): the main menu's first entry leads to the set-up at about
// 5 s. A joypad of the script dragged into away slot 6 plays the match; the
// keyboard's shoot key rebound to Q is in the user list afterwards; its up
// rebound to W on the directions page drives the next match's skater, where
// the up arrow no longer does; the credits from the exit choices scroll ten
// times as fast while the right button is held. About 20 s each under the
// sanitizers (the rebinding and its match about 40 s); skipped without the
// built program.
#include "frontend/data/ulist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace setuprun {

namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Line {
    unsigned tick;
    std::string fact;
};

struct SetupRunResult {
    int status = -1;
    std::string out;
    std::vector<Line> log; // without the items' events
    std::vector<std::string> shots;
};

// Down, Up and Enter on the main menu's first entry once it is up; what
// follows waits for the set-up's screen (the lines after it count from then).
const char* const kToSetup = "0 wait screen mainmenu\n4000 key Down down\n+150 key Down up\n+150 key Up down\n"
                             "+150 key Up up\n+150 key Return down\n+150 key Return up\n+0 wait screen conset\n";

std::string click(int t, int x, int y, int button = 1) {
    const std::string b = std::to_string(button);
    return std::to_string(t) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n" + std::to_string(t + 200) +
           " button " + b + " down\n" + std::to_string(t + 300) + " button " + b + " up\n";
}
std::string shot(int t) {
    return std::to_string(t) + " key 0xB7 down\n" + std::to_string(t + 100) + " key 0xB7 up\n";
}

class SetupRun : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* game = std::getenv("HOCKEY_GAME_DIR");
        if (!game || !fs::exists(fs::path(game) / "hockey")) GTEST_SKIP() << "no built program";
        game_ = game;
        const char* tmp = std::getenv("HOCKEY_TEST_TMP");
        dir_ = std::string(tmp ? tmp : "/tmp") + "/setuprun-" + std::to_string(getpid());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    SetupRunResult run(const std::string& script) {
        SetupRunResult r;
        // A close at the end: a run that went astray ends rather than waits.
        std::ofstream(dir_ + "/input.txt") << script << "40000 close\n";
        const std::string cmd = "cd '" + dir_ + "' && XDG_CONFIG_HOME='" + dir_ + "/config' HOCKEY_USER_DIR='" + dir_ +
                                "/user' XDG_RUNTIME_DIR='" + dir_ +
                                "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=0 HOCKEY_USERS=none "
                                "HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0 HOCKEY_MATCH_TICKS=30 HOCKEY_FE_LOG='" +
                                dir_ + "/fe.log' HOCKEY_INPUT_SCRIPT='" + dir_ + "/input.txt' timeout 240 '" + game_ +
                                "/hockey' -Rovevazid >'" + dir_ + "/out.txt' 2>&1";
        const int status = std::system(cmd.c_str());
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_all(dir_ + "/out.txt");
        std::istringstream in(read_all(dir_ + "/fe.log"));
        for (std::string line; std::getline(in, line);) {
            const size_t blank = line.find(' ');
            if (blank == std::string::npos) continue;
            std::string fact = line.substr(blank + 1);
            if (fact.rfind("event ", 0) == 0 || fact.rfind("focus ", 0) == 0) continue;
            r.log.push_back({unsigned(std::strtoul(line.c_str(), nullptr, 10)), fact});
            if (fact.rfind("screenshot ", 0) == 0) {
                std::string file = dir_ + "/user/" + fact.substr(11 + 5); // past "USER\\"
                for (char& c : file)
                    if (c == '\\') c = '/';
                r.shots.push_back(read_all(file));
                std::remove(file.c_str());
            }
        }
        return r;
    }
    // A quick-start match with the keyboard user on the home side, in the
    // same user folder (so with the user list an earlier run stored): the
    // match log's lines.
    std::vector<std::string> play(const std::string& scenario, const std::string& script, int ticks) {
        std::ofstream(dir_ + "/scenario.txt") << scenario;
        std::ofstream(dir_ + "/play.txt") << script;
        const std::string cmd = "cd '" + dir_ + "' && XDG_CONFIG_HOME='" + dir_ + "/config' HOCKEY_USER_DIR='" + dir_ +
                                "/user' XDG_RUNTIME_DIR='" + dir_ +
                                "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_USERS=home "
                                "HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0 HOCKEY_MATCH_TICKS=" +
                                std::to_string(ticks) + " HOCKEY_MATCH_SCENARIO='" + dir_ +
                                "/scenario.txt' HOCKEY_MATCH_LOG='" + dir_ + "/match.log' HOCKEY_INPUT_SCRIPT='" + dir_ +
                                "/play.txt' timeout 240 '" + game_ + "/hockey' -Rovevazid >'" + dir_ + "/play.out' 2>&1";
        std::system(cmd.c_str());
        std::vector<std::string> lines;
        std::istringstream in(read_all(dir_ + "/match.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string game_, dir_;
};

// The first line equal to fact at or after from; -1 none.
int find_fact(const std::vector<Line>& log, const std::string& fact, int from = 0) {
    for (int n = std::max(from, 0); n < int(log.size()); ++n)
        if (log[size_t(n)].fact == fact) return n;
    return -1;
}

std::string joined(const std::vector<Line>& log) {
    std::string s;
    for (const Line& l : log) s += std::to_string(l.tick) + " " + l.fact + "\n";
    return s;
}

} // namespace setuprun

using namespace setuprun;

// A joypad of the script, dragged from the device column onto away slot 6,
// is that slot's controller in the match the play button starts.
TEST_F(SetupRun, APadDraggedIntoAwaySlotSixPlays) {
    const std::string script = std::string("0 joystick 0 Pad 2 4 0\n") + kToSetup +
                               "6000 move 295 272\n6200 button 1 down\n6300 move 400 280\n6400 move 540 298\n"
                               "6500 move 541 299\n6600 button 1 up\n" +
                               click(7500, 580, 447);
    SetupRunResult r = run(script);
    ASSERT_EQ(r.status, 0) << r.out;
    const int screen = find_fact(r.log, "screen conset");
    const int slot = find_fact(r.log, "slot 6 joypad1 0", screen);
    const int setup = find_fact(r.log, "setup 23 7 ------1-----", slot);
    EXPECT_GE(screen, 0) << joined(r.log);
    EXPECT_GT(slot, screen) << joined(r.log);
    ASSERT_GT(setup, slot) << joined(r.log);
    EXPECT_GT(find_fact(r.log, "result 1", setup), setup) << joined(r.log);
    EXPECT_NE(r.out.find("after 30 ticks"), std::string::npos) << r.out;
}

// The user records' keyboard row opens its controls (opaque over the
// records); shoot (the first binding of the first page) takes Q; OK asks
// whether to store, and the first answer writes the record, which the user
// list then holds.
TEST_F(SetupRun, ShootRebindToQIsStoredInTheUserList) {
    const std::string script = std::string(kToSetup) + click(6500, 500, 447) + // the user records
                               click(8000, 230, 138) +                          // the keyboard's row
                               shot(9000) +                                     // the controls dialog
                               click(9500, 215, 150) +                          // shoot
                               "10200 key Q down\n10400 key Q up\n" + click(11300, 468, 377) + // OK
                               click(12600, 262, 225) +                                         // store
                               click(14000, 440, 345) + "16000 close\n";
    SetupRunResult r = run(script);
    ASSERT_EQ(r.status, 0) << r.out;
    const int open = find_fact(r.log, "dialog OPEN CONTROLS");
    const int bound = find_fact(r.log, "binding 1 4 16", open);
    const int stored = find_fact(r.log, "controls stored 0", bound);
    EXPECT_GE(open, 0) << joined(r.log);
    EXPECT_GT(bound, open) << joined(r.log);
    EXPECT_GT(stored, bound) << joined(r.log);
    EXPECT_GT(find_fact(r.log, "dialog CLOSE RECORDS", stored), stored) << joined(r.log);
    // The dialog's body hides the user records under it: one colour below
    // its last binding, where the records' rows lie.
    ASSERT_EQ(r.shots.size(), 1u) << joined(r.log);
    ASSERT_EQ(r.shots[0].size(), 18u + 640 * 480 * 2);
    auto pixel = [&](int x, int y) {
        const std::string& t = r.shots[0];
        const size_t row = size_t(uint8_t(t[17]) & 0x20 ? y : 479 - y);
        const size_t at = 18 + (row * 640 + size_t(x)) * 2;
        return uint8_t(t[at]) | uint8_t(t[at + 1]) << 8;
    };
    int other = 0;
    for (int y = 280; y < 330; ++y)
        for (int x = 290; x < 480; ++x) other += pixel(x, y) != pixel(300, 300);
    EXPECT_EQ(other, 0);
    // The keyboard's record (key 1) as the next run reads it.
    const std::string file = read_all(dir_ + "/user/USER.LOG");
    ASSERT_GE(file.size(), size_t(ULIST_HEADERSIZE + 2 * ULIST_RECORDSIZE));
    uint8_t bytes[ULIST_RECORDSIZE];
    std::memcpy(bytes, file.data() + ULIST_HEADERSIZE + ULIST_RECORDSIZE, sizeof bytes);
    ULIST_Unscramble(bytes);
    EXPECT_EQ(bytes[6] & ULIST_BADSUM, 0);
    UserRecord record;
    ASSERT_TRUE(ULIST_Decode(bytes, &record));
    EXPECT_EQ(record.slot, 1);
    EXPECT_EQ(record.keys[4], 16);
}

// The keyboard's up rebound to W on the directions page (the page selector's
// back arrow wraps to it) and stored; the next match's user, handed the puck
// at centre ice, skates up the ice while W is held, and holding the up arrow
// after it changes nothing of his input.
TEST_F(SetupRun, UpReboundToWDrivesTheNextMatchsSkater) {
    const std::string script = std::string(kToSetup) + click(6500, 500, 447) + // the user records
                               click(8000, 230, 138) +                          // the keyboard's row
                               click(9500, 181, 107) +                          // the pages' back arrow
                               click(10500, 320, 170) +                         // up
                               "11500 key W down\n11700 key W up\n" + click(12500, 468, 377) + // OK
                               click(13800, 262, 225) +                                         // store
                               click(15500, 440, 345) + "17000 close\n";
    SetupRunResult r = run(script);
    ASSERT_EQ(r.status, 0) << r.out;
    const int page = find_fact(r.log, "dialog OPEN CONTROLS");
    const int bound = find_fact(r.log, "binding 1 0 17", page);
    ASSERT_GT(bound, page) << joined(r.log);
    ASSERT_GT(find_fact(r.log, "controls stored 0", bound), bound) << joined(r.log);

    // Skater 1 gets the puck at tick 130; on the manual clock a tick is
    // about 33 ms of the script: W held over ticks 135-180, up over 210-255.
    const std::vector<std::string> log =
        play("seed 2026\nrules 0x58174d\nat 130 actor 1 0 700 0\nat 130 give 1\ntrace 1\n",
             "4500 key W down\n6000 key W up\n7000 key Up down\n8500 key Up up\n", 280);
    std::string all;
    std::vector<std::pair<unsigned, int>> inputs; // tick, level
    std::vector<std::pair<unsigned, int>> ys;     // tick, skater 1's y
    for (const std::string& line : log) {
        all += line + "\n";
        unsigned t = 0;
        int a = 0, b = 0, level = 0;
        if (std::sscanf(line.c_str(), "%u user 0 input %*x stick %d level %d at %d", &t, &a, &level, &b) == 4)
            inputs.push_back({t, level});
        if (std::sscanf(line.c_str(), "%u skate 1 %d %d", &t, &a, &b) == 3) ys.push_back({t, b});
    }
    auto y_at = [&](unsigned tick) {
        int y = 0;
        for (const auto& [t, v] : ys)
            if (t <= tick) y = v;
        return y;
    };
    int wSkates = 0, upChanges = 0;
    for (const auto& [t, level] : inputs) {
        if (t >= 131 && t < 200 && level > 0) ++wSkates;
        if (t >= 200) ++upChanges;
    }
    EXPECT_GE(wSkates, 1) << all;
    EXPECT_EQ(upChanges, 0) << all;
    EXPECT_GT(y_at(185) - y_at(133), 150) << all;
}

// The credits from the exit choices: at one pixel a step the strip logs no
// new hundred in a second; with the right button held it logs several, and
// the picture has moved on; the back button returns to the set-up.
TEST_F(SetupRun, CreditsScrollTenTimesAsFastWithTheRightButton) {
    // Each screen's input waits for the log to say the screen is up, so
    // that the presses fall where they are meant to however the program's
    // ticks run against the script's clock.
    const std::string script = std::string(kToSetup) + click(6500, 460, 447) + // the exit button
                               "+0 wait exit choices\n"
                               "+700 move 222 231\n+200 button 1 down\n+100 button 1 up\n" // the credits
                               "+0 wait screen credits\n"
                               "+1000 key 0xB7 down\n+100 key 0xB7 up\n"
                               "+100 button 3 down\n+100 button 3 up\n" // a press that is not the right
                               "+1200 button 2 down\n+1500 button 2 up\n"
                               "+100 key 0xB7 down\n+100 key 0xB7 up\n"
                               "+800 move 580 447\n+200 button 1 down\n+100 button 1 up\n" // back
                               "+3000 close\n";
    SetupRunResult r = run(script);
    ASSERT_EQ(r.status, 0) << r.out;
    const int screen = find_fact(r.log, "screen credits");
    ASSERT_GE(screen, 0) << joined(r.log);
    // The strip's log: its place each time it has moved a hundred pixels.
    std::vector<Line> steps;
    for (const Line& l : r.log)
        if (l.fact.rfind("credits ", 0) == 0 && l.fact != "credits end") steps.push_back(l);
    ASSERT_GE(steps.size(), 2u) << joined(r.log);
    // The speed is read from the strip itself: slowly it moves a hundred
    // pixels in about 400 ticks, held ten times as fast, about 40. The fast
    // steps come in one run, after a slow start (the middle button's press
    // changed nothing).
    std::vector<unsigned> gaps;
    for (size_t n = 1; n < steps.size(); ++n) gaps.push_back(steps[n].tick - steps[n - 1].tick);
    int first = -1, last = -1, fast = 0;
    for (size_t n = 0; n < gaps.size(); ++n)
        if (gaps[n] <= 100) {
            if (first < 0) first = int(n);
            last = int(n);
            ++fast;
        }
    EXPECT_GE(fast, 3) << joined(r.log);
    EXPECT_EQ(fast, last - first + 1) << "one run of fast steps\n" << joined(r.log);
    const unsigned opened = r.log[size_t(screen)].tick;
    EXPECT_GE(first >= 0 ? steps[size_t(first)].tick - opened : 0u, 150u) << "a slow start\n" << joined(r.log);
    ASSERT_EQ(r.shots.size(), 2u) << joined(r.log);
    EXPECT_NE(r.shots[0], r.shots[1]);
    const int end = find_fact(r.log, "credits end", screen);
    EXPECT_GT(end, screen) << joined(r.log);
    EXPECT_GT(find_fact(r.log, "screen conset", end), end) << joined(r.log);
}
