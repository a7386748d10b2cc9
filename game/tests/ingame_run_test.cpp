// The in-game menus in the program: P pauses the match into the pause
// menu, the arrows walk its entries, the pointer takes the focus, P on any
// entry lets the match run on; Print Screen shows the focused button lit. On
// the real clock, the script waiting for the front end's log moments: about
// 30 s under the sanitizers.
#include "frontend/ingame/ingame.h"
#include "game/tests/screenshots.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/wait.h>

using namespace shelltest;

namespace {

namespace gmfs = std::filesystem;

std::set<std::string> gm_shots(const std::string& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : gmfs::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind("KRV", 0) == 0) out.insert(e.path().string());
    return out;
}

// The log's lines without their ticks.
std::vector<std::string> gm_lines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) out.push_back(line.substr(blank + 1));
    }
    return out;
}

bool gm_in_order(const std::vector<std::string>& have, const std::vector<std::string>& want) {
    size_t at = 0;
    for (const std::string& w : want) {
        while (at < have.size() && have[at] != w) ++at;
        if (at++ == have.size()) return false;
    }
    return true;
}

} // namespace

TEST(InGameRun, PauseWalkPointAndResume) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) GTEST_SKIP() << "no game folder";
    const std::string dir = shelltest::scratch("ingame");
    ASSERT_FALSE(dir.empty());
    // The menu zooms in over 30 ticks, which a loaded machine draws in few
    // frames: three pictures, one at least with the menu in place. The
    // panel sits at (30, 35); its entries 22 apart from (70, 50), the
    // third (statistics) over y 127-147 on the screen.
    // The pause waits for the match to be under way and the walk for the
    // panel to have arrived, however slowly a loaded machine loads.
    spit(dir + "/input.txt", "0 wait loading released\n+4000 key P down\n+150 key P up\n"
                             "+0 wait panel 1 arrived\n"
                             "+300 key 0xB7 down\n+150 key 0xB7 up\n+700 key 0xB7 down\n+150 key 0xB7 up\n"
                             "+700 key 0xB7 down\n+150 key 0xB7 up\n"
                             "+600 key Down press\n+500 key Down press\n"
                             "+500 move 145 136\n+300 move 150 138\n"
                             "+500 key Up press\n+500 key Up press\n+500 key Up press\n+500 key P down\n+150 key P up\n");
    const std::string user = dir + "/user";
    const std::set<std::string> before = gm_shots(user);
    const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir + "/user' XDG_RUNTIME_DIR='" + dir +
                            "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_SEED=2026 HOCKEY_MATCH_TICKS=660 "
                            "HOCKEY_FE_LOG='" + dir + "/fe.log' HOCKEY_INPUT_SCRIPT='" + dir +
                            "/input.txt' timeout 120 '" + game + "/hockey' -Rovevazid >'" + dir + "/out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string out = slurp(dir + "/out.txt"), log = slurp(dir + "/fe.log");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find("after 660 ticks"), std::string::npos) << "the match ran on:\n" << out;

    const std::vector<std::string> got = gm_lines(log);
    // Resume (item 1) focused, down to the settings (2) and the statistics
    // (3); the pointer on the statistics; the next key leaves pointer mode
    // (and is lost when it comes in the frame of a mouse event: a third Up
    // makes up for it); up to resume (past it, to the last entry, when no
    // key was lost) and P resumes.
    EXPECT_TRUE(gm_in_order(got, {"pause 1", "gm focus 0 1", "gm focus 0 2", "gm focus 0 3", "gm pointer 1",
                                  "gm focus 0 3", "gm pointer 0", "gm focus 0 2", "gm focus 0 1", "resume"}))
        << log;

    // The screenshots taken while the menu was up: the resume button's text
    // (at 100, 85 on the screen) in the focused colour.
    bool found = false;
    for (const std::string& file : gm_shots(user)) {
        if (before.count(file)) continue;
        Shot shot;
        if (!read_tga(slurp(file), &shot) || shot.width != 640 || shot.height != 480) continue;
        const RGB lit{0x14 >> 3, 0x3d >> 3, 0x87 >> 3};
        auto near = [&](RGB c) { return std::abs(c.r - lit.r) <= 1 && std::abs(c.g - lit.g) <= 1 && std::abs(c.b - lit.b) <= 1; };
        int n = 0;
        for (int y = 80; y < 106; ++y)
            for (int x = 95; x < 225; ++x) n += near(shot.at(x, y));
        if (n < 10) continue;
        found = true;
        std::remove(file.c_str());
    }
    EXPECT_TRUE(found) << "no screenshot with the lit resume button";
}
