// The stand-in front end on the menu machinery, in the program: an input
// script points at the play item, takes a screenshot and clicks; Enter does
// the same; without a script the idle timer starts the match.
#include "frontend/standin/frontend.h"
#include "game/tests/screenshots.h"
#include "tools/mkdata/lib/cursors.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

using namespace shelltest;

namespace {

struct FeRunResult {
    int status = -1;
    std::string out, log;
};

// The program headless in dir with the front end's log, on the real clock
// when a script drives it (its times are the wall clock's).
FeRunResult run(const std::string& dir, const std::string& env, const std::string& script) {
    FeRunResult r;
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) return r;
    std::string extra = env;
    if (!script.empty()) {
        spit(dir + "/input.txt", script);
        extra += " HOCKEY_INPUT_SCRIPT='" + dir + "/input.txt'";
    }
    const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir + "/user' XDG_RUNTIME_DIR='" + dir +
                            "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_MATCH_TICKS=30 HOCKEY_FE_LOG='" + dir +
                            "/fe.log' " + extra + " timeout 300 '" + game + "/hockey' -Rovevazid >'" + dir +
                            "/out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir + "/out.txt");
    r.log = slurp(dir + "/fe.log");
    return r;
}

// The log's lines without their ticks, in order; the tick of each kept in ticks.
std::vector<std::string> lines(const std::string& log, std::vector<unsigned>* ticks = nullptr) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        if (ticks) ticks->push_back(unsigned(std::strtoul(line.c_str(), nullptr, 10)));
        out.push_back(line.substr(blank + 1));
    }
    return out;
}

bool has_in_order(const std::vector<std::string>& have, const std::vector<std::string>& want) {
    size_t at = 0;
    for (const std::string& w : want) {
        while (at < have.size() && have[at] != w) ++at;
        if (at++ == have.size()) return false;
    }
    return true;
}

// Wiggles the pointer inside the play item until at, so that the idle timer
// never runs out while the program starts; then ends at (x, y).
std::string point_at_play(int at, int x, int y) {
    std::string s;
    for (int t = 300, n = 0; t < at; t += 400, ++n) s += std::to_string(t) + " move " + (n % 2 ? "380 250" : "250 210") + "\n";
    return s + std::to_string(at) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n";
}

class FrontEndRun : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = scratch("frontend");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
};

} // namespace

// The pointer onto the play item focuses it; Print Screen saves the back
// window with the cursor at the pointer and the item lit; a click asks for
// the match, which plays its ticks; the later entry ends the program.
TEST_F(FrontEndRun, AClickOnPlayStartsTheMatch) {
    const int px = 300, py = 226;
    const std::string script = point_at_play(3600, px, py) + "4000 key 0xB7 down\n4200 key 0xB7 up\n4400 button 1 down\n4600 button 1 up\n";
    FeRunResult r = run(dir, "", script);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> got = lines(r.log);
    EXPECT_TRUE(has_in_order(got, {"screen standin", "focus 0 0", "event 0 14", "event 0 20", "event 0 12",
                                   "result 1", "screen standin", "result 2"}))
        << r.log;
    EXPECT_NE(r.out.find("after 30 ticks"), std::string::npos) << r.out;
    std::string file;
    for (const std::string& l : got)
        if (l.rfind("screenshot ", 0) == 0) file = l.substr(11);
    ASSERT_FALSE(file.empty()) << r.log;
    EXPECT_EQ(file.substr(0, 8), "USER\\KRV");
    std::string tga = dir + "/user/" + file.substr(5);
    for (char& c : tga)
        if (c == '\\') c = '/';
    Shot shot;
    ASSERT_TRUE(read_tga(slurp(tga), &shot)) << tga;
    std::remove(tga.c_str());
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    auto five = [](uint32_t rgb) { return RGB{int(rgb >> 19) & 31, int(rgb >> 11) & 31, int(rgb >> 3) & 31}; };
    auto same = [](RGB a, RGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    const RGB cursor = five(mkdata::cursor_colour(0)), lit = five(FE_STANDIN_HIGHLIGHT & 0xFFFFFF);
    EXPECT_TRUE(same(shot.at(px, py), cursor)) << shot.at(px, py).r << " " << shot.at(px, py).g;
    EXPECT_TRUE(same(shot.at(px + 2, py + 6), cursor));
    // The play item (220, 200, 200 x 60) lit, away from its frame, text and the cursor.
    int litPixels = count_near(shot, 250, 215, 6, [&](RGB c) { return same(c, lit); });
    EXPECT_EQ(litPixels, 13 * 13);
    EXPECT_FALSE(same(shot.at(100, 100), lit)) << "the backdrop";
}

TEST_F(FrontEndRun, EnterOnTheFocusedItemStartsTheMatch) {
    FeRunResult r = run(dir, "", point_at_play(2000, 300, 226) + "2400 key Return down\n2600 key Return up\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_in_order(lines(r.log), {"screen standin", "focus 0 0", "event 0 12", "result 1", "result 2"}))
        << r.log;
    EXPECT_NE(r.out.find("after 30 ticks"), std::string::npos) << r.out;
}

// No input: three seconds after the screen opens the match starts, three
// seconds into the next entry the program ends.
TEST_F(FrontEndRun, WithoutInputTheIdleTimerStartsTheMatchThenEnds) {
    FeRunResult r = run(dir, "HOCKEY_MANUAL_CLOCK=1", "");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<unsigned> ticks;
    std::vector<std::string> got = lines(r.log, &ticks);
    // The match's own panels (its score clock) are not the front end's; the
    // home profile chosen depends on the profiles earlier runs left.
    for (size_t i = got.size(); i-- > 0;)
        if (got[i].rfind("panel ", 0) == 0 || got[i].rfind("profile ", 0) == 0)
            got.erase(got.begin() + long(i)), ticks.erase(ticks.begin() + long(i));
    // Each screen lists the users and sounds its entry as it installs its items.
    ASSERT_EQ(got, (std::vector<std::string>{"screen standin", "users 7", "sound 5", "result 1", "screen standin",
                                             "users 7", "sound 5", "result 2"}))
        << r.log;
    for (int entry = 0; entry < 2; ++entry) {
        const unsigned waited = ticks[size_t(4 * entry + 3)] - ticks[size_t(4 * entry)];
        EXPECT_GE(waited, 360u) << entry;
        EXPECT_LE(waited, 368u) << entry;
    }
    EXPECT_NE(r.out.find("after 30 ticks"), std::string::npos) << r.out;
}
