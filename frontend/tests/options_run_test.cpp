// The options dialog in the built program, driven by input scripts on the
// manual clock: opened from the main menu's bar, the display tab's camera
// stepped to its fourth choice and accepted reaches the settings store; a
// second run shows that choice again (and the on-play cameras' slider
// without a black box); a third changes the music volume and
// cancels, which leaves the store alone and puts the music back. About 30 s
// under the sanitizers; skipped without the built program.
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

std::string opt_slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Places on the screen (the dialog at (4, 6)).
constexpr int kOptionsX = 500, kOptionsY = 447; // the main menu bar's options entry
constexpr int kDisplayTabX = 320, kSoundTabX = 561, kTabY = 38;
constexpr int kCameraRightX = 272, kMusicLeftX = 250, kFirstLineY = 85;
constexpr int kAcceptX = 596, kCancelX = 548, kButtonsY = 431;
constexpr int kYesX = 446, kYesY = 295; // the question's yes

// The button is held for 200 ms (less than the pointer's first repeat): the
// window's thread hands the events on while the program's frames run, and
// an optimised build runs them quickly.
std::string opt_click(int t, int x, int y) {
    return std::to_string(t) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n" + std::to_string(t + 200) +
           " button 1 down\n" + std::to_string(t + 400) + " button 1 up\n";
}
// A key held for a tenth of a second (less than the menus' repeat delay).
std::string opt_key(int t, const char* key) {
    return std::to_string(t) + " key " + key + " down\n" + std::to_string(t + 100) + " key " + key + " up\n";
}
std::string opt_shot(int t) {
    return std::to_string(t) + " key 0xB7 down\n" + std::to_string(t + 100) + " key 0xB7 up\n";
}

// The built game folder under dir/game: the program and its data linked
// (or copied), the league copied, since accepting the options writes it.
bool opt_game_copy(const std::string& built, const std::string& game) {
    std::error_code ec;
    fs::create_directories(game + "/USER", ec);
    for (const auto& entry : fs::directory_iterator(built)) {
        const std::string name = entry.path().filename().string();
        if (name == "USER") continue;
        const fs::path to = fs::path(game) / name;
        const auto how = fs::copy_options::recursive;
        if (name != "DB") {
            fs::copy(entry.path(), to, how | fs::copy_options::create_hard_links, ec);
            if (!ec) continue;
            ec.clear();
            fs::remove_all(to, ec);
        }
        fs::copy(entry.path(), to, how, ec);
        if (ec) return false;
    }
    return true;
}

struct OptRun {
    int status = -1;
    std::string out;
    std::vector<std::string> log; // without the ticks
    std::vector<std::string> shots;
};

class OptionsRun : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* game = std::getenv("HOCKEY_GAME_DIR");
        if (!game || !fs::exists(fs::path(game) / "hockey")) GTEST_SKIP() << "no built program";
        const char* tmp = std::getenv("HOCKEY_TEST_TMP");
        dir_ = std::string(tmp ? tmp : "/tmp") + "/optionsrun-" + std::to_string(getpid());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_TRUE(opt_game_copy(game, dir_ + "/game"));
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    OptRun run(const std::string& script) {
        OptRun r;
        std::ofstream(dir_ + "/input.txt") << script << "14000 close\n";
        std::remove((dir_ + "/fe.log").c_str());
        const std::string cmd = "cd '" + dir_ + "' && XDG_CONFIG_HOME='" + dir_ + "/config' HOCKEY_USER_DIR='" + dir_ +
                                "/user' XDG_RUNTIME_DIR='" + dir_ +
                                "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_MANUAL_CLOCK=1 HOCKEY_FE_LOG='" +
                                dir_ + "/fe.log' HOCKEY_INPUT_SCRIPT='" + dir_ + "/input.txt' timeout 120 '" + dir_ +
                                "/game/hockey' -Rovevazid >'" + dir_ + "/out.txt' 2>&1";
        const int status = std::system(cmd.c_str());
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = opt_slurp(dir_ + "/out.txt");
        std::istringstream in(opt_slurp(dir_ + "/fe.log"));
        for (std::string line; std::getline(in, line);) {
            const size_t blank = line.find(' ');
            if (blank == std::string::npos) continue;
            std::string fact = line.substr(blank + 1);
            if (fact.rfind("event ", 0) == 0) continue;
            if (fact.rfind("screenshot ", 0) == 0) {
                std::string file = dir_ + "/user/" + fact.substr(11 + 5); // past "USER\\"
                for (char& c : file)
                    if (c == '\\') c = '/';
                r.shots.push_back(opt_slurp(file));
                std::remove(file.c_str());
            }
            r.log.push_back(fact);
        }
        return r;
    }
    std::string store() const {
        return opt_slurp(dir_ + "/config/krevona/registry.reg");
    }
    std::string dir_;
};

bool opt_in_order(const std::vector<std::string>& have, const std::vector<std::string>& want, std::string* missing) {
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

std::string opt_joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

// A 16-bit screenshot pixel (1555) as 0xRRGGBB of five bits a channel.
uint32_t opt_pixel(const std::string& shot, int x, int y) {
    const bool topDown = uint8_t(shot[17]) & 0x20;
    const int row = topDown ? y : 479 - y;
    const size_t at = 18 + (size_t(row) * 640 + size_t(x)) * 2;
    const int v = uint8_t(shot[at]) | uint8_t(shot[at + 1]) << 8;
    return uint32_t((v >> 10) & 31) << 16 | uint32_t((v >> 5) & 31) << 8 | uint32_t(v & 31);
}
int opt_brightness(uint32_t p) {
    return int(p >> 16 & 31) + int(p >> 8 & 31) + int(p & 31);
}

TEST_F(OptionsRun, TheCameraIsChosenShownAgainAndAVolumeCancelled) {
    // 1: the display tab, the camera three steps right (choice 3), accept.
    std::string s = opt_click(5500, kOptionsX, kOptionsY) + opt_click(7000, kDisplayTabX, kTabY);
    for (int n = 0; n < 3; ++n) s += opt_click(8000 + 800 * n, kCameraRightX, kFirstLineY);
    s += opt_click(11000, kAcceptX, kButtonsY);
    OptRun first = run(s);
    ASSERT_EQ(first.status, 0) << first.out << opt_joined(first.log);
    std::string missing;
    EXPECT_TRUE(opt_in_order(first.log,
                             {"screen mainmenu", "options open 0 0", "options tab 2", "option 2 0 4", "option 2 0 3",
                              "option 2 0 9", "options accept", "popup 0", "result 2"},
                             &missing))
        << missing << "\n" << opt_joined(first.log);
    EXPECT_NE(store().find("\"Camera\"=dword:00000009"), std::string::npos) << store();

    // 2: the dialog again: the display tab shows choice 3 (a step right
    // from it gives choice 4, camera 11); a picture before and after.
    s = opt_click(5500, kOptionsX, kOptionsY) + opt_click(7000, kDisplayTabX, kTabY) + opt_shot(8000) +
        opt_click(9000, kCameraRightX, kFirstLineY) + opt_shot(10000) + opt_click(11000, kCancelX, kButtonsY) +
        opt_click(12500, kYesX, kYesY);
    OptRun second = run(s);
    ASSERT_EQ(second.status, 0) << second.out << opt_joined(second.log);
    EXPECT_TRUE(opt_in_order(second.log, {"options open 0 0", "options tab 2", "option 2 0 11", "options cancel"},
                             &missing))
        << missing << "\n" << opt_joined(second.log);
    ASSERT_EQ(second.shots.size(), 2u);
    ASSERT_EQ(second.shots[0].size(), 18u + 640 * 480 * 2);
    // The display tab is the lit one.
    EXPECT_GT(opt_brightness(opt_pixel(second.shots[0], kDisplayTabX, 32)),
              opt_brightness(opt_pixel(second.shots[0], 80, 32)) + 10);
    // The value's text right of the arrows: drawn, and another after the step.
    int bright = 0, differ = 0;
    for (int y = kFirstLineY - 10; y < kFirstLineY + 10; ++y)
        for (int x = 296; x < 420; ++x) {
            bright += opt_brightness(opt_pixel(second.shots[0], x, y)) >= 80;
            differ += opt_pixel(second.shots[0], x, y) != opt_pixel(second.shots[1], x, y);
        }
    EXPECT_GT(bright, 20);
    EXPECT_GT(differ, 20);
    // The on-play cameras' slider (the fourth line): the dialog's body shows
    // above and below its track, not the black margins of its window.
    int black = 0;
    for (int y : {kFirstLineY + 3 * 34 - 15, kFirstLineY + 3 * 34 + 13})
        for (int x = 270; x < 390; ++x) black += opt_pixel(second.shots[0], x, y) == 0;
    EXPECT_EQ(black, 0);
    EXPECT_NE(store().find("\"Camera\"=dword:00000009"), std::string::npos) << "cancelled";

    // 3: the sound tab, the music a step down, cancel and yes.
    const std::string before = store();
    s = opt_click(5500, kOptionsX, kOptionsY) + opt_click(7000, kSoundTabX, kTabY) +
        opt_click(8000, kMusicLeftX, kFirstLineY) + opt_click(9000, kCancelX, kButtonsY) +
        opt_click(10500, kYesX, kYesY);
    OptRun third = run(s);
    ASSERT_EQ(third.status, 0) << third.out << opt_joined(third.log);
    EXPECT_TRUE(opt_in_order(third.log,
                             {"options tab 4", "option 4 0 90", "volume 1 90", "dialog OPEN CONFIRM", "volume 1 100",
                              "options cancel", "popup 0", "result 2"},
                             &missing))
        << missing << "\n" << opt_joined(third.log);
    EXPECT_EQ(store(), before);
    EXPECT_NE(before.find("\"Music Volume\"=dword:00000064"), std::string::npos) << before;
}

// The keys alone: the bar's options button (Left takes the leftmost
// button, four steps right reach it), Enter, the display page, the camera a
// step right, Enter accepts; then the sound page, the music a step left, Esc
// asks, Enter answers yes and the change is thrown away.
TEST_F(OptionsRun, TheKeysAloneChangeAcceptAndCancel) {
    auto to_options = [] {
        std::string s = opt_key(5500, "Left");
        for (int n = 0; n < 4; ++n) s += opt_key(5800 + 300 * n, "Right");
        return s + opt_key(7100, "Return");
    };
    std::string s = to_options() + opt_key(8000, "PageDown") + opt_key(8300, "PageDown") + opt_key(8800, "Down") +
                    opt_key(9100, "Right") + opt_key(9400, "Down") + opt_key(9700, "Down") + opt_key(10300, "Return");
    OptRun first = run(s);
    ASSERT_EQ(first.status, 0) << first.out << opt_joined(first.log);
    std::string missing;
    EXPECT_TRUE(opt_in_order(first.log,
                             {"screen mainmenu", "options open 0 0", "options tab 1", "options tab 2", "option 2 0 4",
                              "options accept", "popup 0", "result 2"},
                             &missing))
        << missing << "\n" << opt_joined(first.log);
    EXPECT_NE(store().find("\"Camera\"=dword:00000004"), std::string::npos) << store();

    const std::string before = store();
    s = to_options();
    for (int n = 0; n < 4; ++n) s += opt_key(8000 + 300 * n, "PageDown");
    s += opt_key(9500, "Down") + opt_key(9800, "Left") + opt_key(10300, "Escape") + opt_key(11300, "Return");
    OptRun second = run(s);
    ASSERT_EQ(second.status, 0) << second.out << opt_joined(second.log);
    EXPECT_TRUE(opt_in_order(second.log,
                             {"options open 0 0", "options tab 4", "option 4 0 90", "dialog OPEN CONFIRM",
                              "volume 1 100", "options cancel", "popup 0", "result 2"},
                             &missing))
        << missing << "\n" << opt_joined(second.log);
    EXPECT_EQ(store(), before);
}

// The bar's mode list with the keys: the rightmost button (six steps right
// of the leftmost), Enter opens its list, Down twice reaches the second row
// (the first Down takes the first), Enter chooses it; Esc leaves the screen
// it opened for the main menu again (the mode "Current Mode" 2 passes 0).
TEST_F(OptionsRun, TheKeysChooseFromABarList) {
    std::string s = opt_key(5500, "Left");
    for (int n = 0; n < 6; ++n) s += opt_key(5800 + 300 * n, "Right");
    s += opt_key(7900, "Return") + opt_key(9000, "Down") + opt_key(9300, "Down") + opt_key(9800, "Return") +
         opt_key(11500, "Escape");
    OptRun r = run(s);
    ASSERT_EQ(r.status, 0) << r.out << opt_joined(r.log);
    std::string missing;
    EXPECT_TRUE(opt_in_order(r.log, {"screen mainmenu", "popup 1", "value 8.0.0 1", "empty 1 0", "popup 0",
                                     "screen empty", "screen mainmenu", "result 2"},
                             &missing))
        << missing << "\n" << opt_joined(r.log);
}

} // namespace
