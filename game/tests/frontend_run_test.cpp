// The front end in the program. Through the main menu: the keys or the
// mouse pick the first entry, the set-up plays, the closing picture's quit
// button ends the program; another entry closes and opens again in place; a
// screenshot shows the title picture and the labels; left alone the menu
// starts a demonstration, which a key ends, the attract sequence follows
// and the next demonstration; a run's seed picks its demonstration, and
// without one each run plays another match. With the set-up first (the quick start the
// other program tests use): an input script points at the play item, takes
// a screenshot and clicks; Enter does the same; without a script the idle
// timer starts the match. Started without the switch: the intro, the
// pictures and the loading screen; the exit choices. The menu's music, heard
// through the null device.
#include "frontend/loop/loop.h"
#include "game/tests/screenshots.h"
#include "tools/mkdata/lib/cursors.h"
#include "tools/mkdata/lib/menuart.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace frontend_run_test {

using namespace shelltest;

namespace {

constexpr const char* kSetupFirst = "HOCKEY_FE_SETUP_FIRST=1";

struct FeRunResult {
    int status = -1;
    std::string out, log;
};

// The program headless in dir with the front end's log, on the real clock
// when a script drives it (its times are the wall clock's).
FeRunResult run(const std::string& dir, const std::string& env, const std::string& script,
                const std::string& args = "-Rovevazid") {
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
                            "/fe.log' " + extra + " timeout 300 '" + game + "/hockey' " + args + " >'" + dir +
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

// The index of the first line starting with prefix at or after from; -1 none.
int find_line(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
    for (int n = std::max(from, 0); n < int(lines.size()); ++n)
        if (lines[size_t(n)].rfind(prefix, 0) == 0) return n;
    return -1;
}

// Wiggles the pointer over the backdrop until at, so that the idle timer
// never runs out while the program starts; then ends at (x, y).
std::string point_at_play(int at, int x, int y) {
    std::string s;
    for (int t = 300, n = 0; t < at; t += 400, ++n) s += std::to_string(t) + " move " + (n % 2 ? "300 60" : "310 66") + "\n";
    return s + std::to_string(at) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n";
}

// The RMS of each whole second of a 16-bit WAVE file (both channels), empty
// when it is not one.
std::vector<double> second_levels(const std::string& bytes, int* rate) {
    std::vector<double> out;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) return out;
    uint16_t channels = 0;
    uint32_t r = 0;
    std::memcpy(&channels, bytes.data() + 22, 2);
    std::memcpy(&r, bytes.data() + 24, 4);
    if (channels == 0 || r == 0) return out;
    *rate = int(r);
    const size_t perSecond = size_t(r) * channels, samples = (bytes.size() - 44) / 2;
    for (size_t from = 0; from + perSecond <= samples; from += perSecond) {
        double sum = 0;
        for (size_t i = from; i < from + perSecond; ++i) {
            int16_t v;
            std::memcpy(&v, bytes.data() + 44 + 2 * i, 2);
            sum += double(v) * v;
        }
        out.push_back(std::sqrt(sum / double(perSecond)));
    }
    return out;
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

// The navigation bar's play button, its middle.
constexpr int kPlayX = 580, kPlayY = 447;

// The pointer onto the play button focuses it; Print Screen saves the back
// window with the cursor at the pointer; a click asks for the match, which
// plays its ticks; the later entry ends the program.
TEST_F(FrontEndRun, AClickOnPlayStartsTheMatch) {
    const int px = kPlayX, py = kPlayY;
    // Timed from the screen's opening, the shot and the click once the
    // button has the focus, however late a loaded machine gets there.
    const std::string script = "0 wait screen conset\n" + point_at_play(3600, px, py) +
                               "+0 wait focus 0 19.0\n+200 key 0xB7 down\n+200 key 0xB7 up\n"
                               "+200 button 1 down\n+200 button 1 up\n";
    FeRunResult r = run(dir, kSetupFirst, script);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> got = lines(r.log);
    EXPECT_TRUE(has_in_order(got, {"screen conset", "event 19.0 14", "event 19.0 20", "setup 23 7 ------------",
                                   "result 1", "screen picture", "result 2"}))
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
    const RGB cursor = five(mkdata::cursor_colour(0));
    EXPECT_TRUE(same(shot.at(px, py), cursor)) << shot.at(px, py).r << " " << shot.at(px, py).g;
    EXPECT_TRUE(same(shot.at(px + 2, py + 6), cursor));
}

TEST_F(FrontEndRun, EnterOnTheFocusedItemStartsTheMatch) {
    // The pointer keeps the menu from its idle end until well after a loaded
    // machine has it up.
    FeRunResult r = run(dir, kSetupFirst,
                        "0 wait screen conset\n" + point_at_play(6000, kPlayX, kPlayY) +
                            "6400 key Return down\n6600 key Return up\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_in_order(lines(r.log), {"screen conset", "event 19.0 14", "event 19.0 12", "result 1", "result 2"}))
        << r.log;
    EXPECT_NE(r.out.find("after 30 ticks"), std::string::npos) << r.out;
}

// No input: three seconds after the screen opens the match starts, three
// seconds into the next entry the program ends.
TEST_F(FrontEndRun, WithoutInputTheIdleTimerStartsTheMatchThenEnds) {
    FeRunResult r = run(dir, std::string(kSetupFirst) + " HOCKEY_MANUAL_CLOCK=1", "");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<unsigned> ticks;
    std::vector<std::string> got = lines(r.log, &ticks);
    // The match's own panels (its score clock), the loading screen, the
    // profile choice and the set-up's columns are not the menus'.
    for (size_t i = got.size(); i-- > 0;)
        if (got[i].rfind("panel ", 0) == 0 || got[i].rfind("loading ", 0) == 0 || got[i].rfind("profile ", 0) == 0 ||
            got[i].rfind("music ", 0) == 0 || got[i].rfind("columns ", 0) == 0)
            got.erase(got.begin() + long(i)), ticks.erase(ticks.begin() + long(i));
    // Each screen sounds its entry as it installs its items. After the match
    // the picture screen stands in its place.
    ASSERT_EQ(got, (std::vector<std::string>{"screen conset", "sound 5", "setup 23 7 ------------", "result 1",
                                             "screen picture", "sound 5", "result 2"}))
        << r.log;
    const size_t opened[2] = {0, 4}, ended[2] = {3, 6};
    for (int entry = 0; entry < 2; ++entry) {
        const unsigned waited = ticks[ended[entry]] - ticks[opened[entry]];
        EXPECT_GE(waited, 360u) << entry;
        EXPECT_LE(waited, 368u) << entry;
    }
    EXPECT_NE(r.out.find("after 30 ticks"), std::string::npos) << r.out;
}

// Escape pressed all through the start: the intro cannot be skipped. Every
// frame of the movie is shown, dropped or skipped; then the pictures, the
// front end, the loading screen rising to 100 and released, the match, and
// the picture screen, whose idle time ends the program.
TEST_F(FrontEndRun, TheIntroTitleFrontEndAndLoadingScreenInOrder) {
    std::string script;
    for (int t = 100; t <= 5000; t += 100) script += std::to_string(t) + " key Escape press\n";
    FeRunResult r = run(dir, std::string(kSetupFirst) + " HOCKEY_TIME_SCALE=8", script, "");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> got = lines(r.log);
    const int movie = find_line(got, "movie 263 ");
    ASSERT_GE(movie, 0) << r.log;
    int shown = -1, dropped = -1, skipped = -1, aborted = -1;
    ASSERT_EQ(std::sscanf(got[size_t(movie)].c_str(), "movie 263 shown %d dropped %d skipped %d aborted %d", &shown,
                          &dropped, &skipped, &aborted),
              4)
        << got[size_t(movie)];
    EXPECT_EQ(shown + dropped + skipped, 45);
    EXPECT_GT(shown, 0);
    EXPECT_EQ(aborted, 0);
    const int legal = find_line(got, "title legal", movie);
    const int title = find_line(got, "title title", legal);
    const int screen = find_line(got, "screen conset", title);
    const int result = find_line(got, "result 1", screen);
    EXPECT_GE(legal, 0) << r.log;
    EXPECT_GE(title, 0) << r.log;
    EXPECT_GE(screen, 0) << r.log;
    ASSERT_GE(result, 0) << r.log;
    // The loading lines rise to 100; then the screen goes.
    int last = -1, count = 0, at = result;
    while ((at = find_line(got, "loading ", at + 1)) >= 0 && got[size_t(at)] != "loading released") {
        const int percent = std::atoi(got[size_t(at)].c_str() + 8);
        EXPECT_GE(percent, last) << got[size_t(at)];
        last = percent;
        ++count;
    }
    EXPECT_GT(count, 5);
    EXPECT_EQ(last, 100);
    ASSERT_GE(at, 0) << r.log;
    const int picture = find_line(got, "screen picture", at);
    EXPECT_GE(picture, 0) << r.log;
    EXPECT_GE(find_line(got, "result 2", picture), 0) << r.log;
    EXPECT_NE(r.out.find("after 30 ticks"), std::string::npos) << r.out;
}

// The exit button opens the choices in a 300 x 184 box at the centre (a
// screenshot shows it there, and the bands around it unchanged); the movie
// choice plays movie 264 and redraws the whole screen with the box still up;
// quit ends the program.
TEST_F(FrontEndRun, TheExitChoicesPlayTheMovieThenQuit) {
    // The pointer keeps moving so that the idle timer never starts the
    // match; the first click waits for a start-up under the sanitizers.
    std::string script;
    for (int t = 300, n = 0; t < 6000; t += 300, ++n)
        script += std::to_string(t) + (n % 2 ? " move 100 100\n" : " move 120 110\n");
    script += "6000 key 0xB7 down\n6100 key 0xB7 up\n"                   // before
              "6300 move 460 447\n6500 button 1 down\n6600 button 1 up\n" // the exit button
              "7600 key 0xB7 down\n7700 key 0xB7 up\n"                   // the box up
              "7900 move 222 261\n8100 button 1 down\n8200 button 1 up\n"; // the movie
    for (int t = 8500, n = 0; t < 15000; t += 400, ++n)
        script += std::to_string(t) + (n % 2 ? " move 222 240\n" : " move 230 250\n");
    script += "15000 move 222 201\n15200 button 1 down\n15300 button 1 up\n"; // quit
    FeRunResult r = run(dir, kSetupFirst, script);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> got = lines(r.log);
    const int choices = find_line(got, "exit choices 170 148 300 184");
    ASSERT_GE(choices, 0) << r.log;
    const int movie = find_line(got, "movie 264 shown", choices);
    ASSERT_GE(movie, 0) << r.log;
    EXPECT_GE(find_line(got, "redraw 0 0 640 480", movie), 0) << r.log;
    EXPECT_GE(find_line(got, "result 2", movie), 0) << r.log;
    EXPECT_LT(find_line(got, "result 1"), 0) << r.log;
    std::vector<std::string> files;
    for (const std::string& l : got)
        if (l.rfind("screenshot ", 0) == 0) files.push_back(l.substr(11));
    // Read and removed before anything is asserted: a leftover would take
    // the next run's names.
    std::vector<Shot> shots(files.size());
    std::vector<bool> read(files.size());
    for (size_t n = 0; n < files.size(); ++n) {
        std::string tga = dir + "/user/" + files[n].substr(5);
        read[n] = read_tga(slurp(tga), &shots[n]);
        std::remove(tga.c_str());
    }
    ASSERT_EQ(files.size(), 2u) << r.log;
    ASSERT_TRUE(read[0] && read[1]);
    // Outside: the still bands just above and below the box (the team names'
    // marquees drift on either side of the upper one).
    int inside = 0, outside = 0;
    for (int y = 100; y < 380; ++y)
        for (int x = 170; x < 470; ++x) {
            const RGB a = shots[0].at(x, y), b = shots[1].at(x, y);
            const bool differs = a.r != b.r || a.g != b.g || a.b != b.b;
            const bool inBox = y >= 148 && y < 332;
            const bool band = (x >= 285 && x < 355 && y >= 120 && y < 146) || (x >= 180 && x < 430 && y >= 334 && y < 360);
            if (differs && inBox) ++inside;
            if (differs && band) ++outside;
        }
    EXPECT_GT(inside, 300 * 184 / 4);
    EXPECT_EQ(outside, 0);
}

namespace {

// Script lines on the manual clock (its milliseconds): a key pressed, a click.
std::string mm_key(int t, const char* k) {
    return std::to_string(t) + " key " + k + " down\n" + std::to_string(t + 150) + " key " + k + " up\n";
}
std::string mm_click(int t, int x, int y) {
    return std::to_string(t) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n" + std::to_string(t + 200) +
           " button 1 down\n" + std::to_string(t + 300) + " button 1 up\n";
}
// The pointer kept moving on the closing picture (whose idle time would end
// the program) until its quit button is clicked at t.
std::string mm_quit_at(int from, int t) {
    std::string s;
    for (int at = from, n = 0; at < t; at += 400, ++n) s += std::to_string(at) + (n % 2 ? " move 100 100\n" : " move 110 110\n");
    return s + mm_click(t, 580, 447);
}
// Entry n's middle.
constexpr int kEntryX = 300;
int entry_y(int n) {
    return 80 + 46 * n + 13;
}

// After the first entry, the closing picture's quit button ended the
// program: its click is the last event before "result 2".
void expect_quit_clicked(const std::vector<std::string>& got, const std::string& log) {
    const int picture = find_line(got, "screen picture");
    ASSERT_GE(picture, 0) << log;
    const int click = find_line(got, "event ", picture);
    const int end = find_line(got, "result 2", picture);
    EXPECT_GE(click, 0) << log;
    EXPECT_GT(end, click) << log;
}

} // namespace

// Down, Up, Enter on entry 0; on the set-up Right pushes the keyboard home
// into slot 0 and Enter plays; the closing picture follows.
TEST_F(FrontEndRun, TheKeysTakeTheFirstEntryToTheMatch) {
    const std::string script = mm_key(4000, "Down") + mm_key(4300, "Up") + mm_key(4600, "Return") +
                               mm_key(7000, "Right") + mm_key(7300, "Return") + mm_quit_at(9000, 14000) +
                               "60000 close\n";
    FeRunResult r = run(dir, "HOCKEY_USERS=home HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0", script);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> got = lines(r.log);
    EXPECT_TRUE(has_in_order(got, {"screen mainmenu", "event entry 0 12", "entry 0", "screen conset",
                                   "slot 0 keyboard 0", "setup 23 7 K-----------", "result 1", "screen picture",
                                   "result 2"}))
        << r.log;
    EXPECT_EQ(find_line(got, "demo "), -1) << r.log;
    EXPECT_NE(r.out.find("after 30 ticks"), std::string::npos) << r.out;
    expect_quit_clicked(got, r.log);
}

// The mouse: entry 1 closes and opens again without leaving the menu;
// entry 0 leads to the set-up, where the keyboard's right arrow takes it
// home and the play button starts the match.
TEST_F(FrontEndRun, TheMouseTakesTheFirstEntryAndOthersReopenInPlace) {
    // Each step waits for the screen it acts on: the menu's opening is the
    // program's, not the script's, to time.
    const std::string script = "0 wait screen mainmenu\n" + mm_click(4000, kEntryX, entry_y(1)) +
                               "5900 wait entry 1\n" + mm_click(6000, kEntryX, entry_y(0)) +
                               "8000 wait screen conset\n" + mm_key(8200, "Right") + mm_click(8500, kPlayX, kPlayY) +
                               mm_quit_at(10500, 15000) + "60000 close\n";
    FeRunResult r = run(dir, "HOCKEY_USERS=home HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0", script);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> got = lines(r.log);
    const int first = find_line(got, "entry 1");
    ASSERT_GE(first, 0) << r.log;
    const int chosen = find_line(got, "entry 0", first);
    ASSERT_GT(chosen, first) << r.log;
    for (int n = first; n < chosen; ++n) EXPECT_NE(got[size_t(n)].rfind("screen ", 0), 0u) << got[size_t(n)];
    EXPECT_TRUE(has_in_order(got, {"screen mainmenu", "entry 1", "entry 0", "screen conset", "setup 23 7 K-----------",
                                   "result 1", "screen picture", "result 2"}))
        << r.log;
    expect_quit_clicked(got, r.log);
}

// Print Screen once the entries have opened: the title picture at (208, 30)
// with the game's name in it, and the six labels (white text) in their rows.
TEST_F(FrontEndRun, TheMenusPictureHasTheTitleAndTheLabels) {
    FeRunResult r = run(dir, "HOCKEY_MANUAL_CLOCK=1", "5000 key 0xB7 down\n5100 key 0xB7 up\n6000 close\n");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string file;
    for (const std::string& l : lines(r.log))
        if (l.rfind("screenshot ", 0) == 0) file = l.substr(11);
    ASSERT_FALSE(file.empty()) << r.log;
    std::string tga = dir + "/user/" + file.substr(5);
    for (char& c : tga)
        if (c == '\\') c = '/';
    Shot shot;
    ASSERT_TRUE(read_tga(slurp(tga), &shot)) << tga;
    std::remove(tga.c_str());
    const uint32_t t = mkdata::MAINMENU_TITLECOLOUR;
    const RGB title = shot.at(208, 30), want{int(t >> 19) & 31, int(t >> 11) & 31, int(t >> 3) & 31};
    EXPECT_EQ(title.r, want.r);
    EXPECT_EQ(title.g, want.g);
    EXPECT_EQ(title.b, want.b);
    // The box shows its title: dark letters above its rule.
    int letters = 0;
    for (int y = 32; y < 58; ++y)
        for (int x = 212; x < 428; ++x) {
            const RGB c = shot.at(x, y);
            if (c.r < want.r / 2 && c.g < want.g / 2) ++letters;
        }
    EXPECT_GT(letters, 100);
    for (int n = 0; n < 6; ++n) {
        int white = 0;
        for (int y = entry_y(n) - 10; y < entry_y(n) + 12; ++y)
            for (int x = 246; x < 420; ++x) {
                const RGB c = shot.at(x, y);
                if (c.r >= 30 && c.g >= 30 && c.b >= 30) ++white;
            }
        EXPECT_GT(white, 10) << "entry " << n;
    }
}

// The main menu's music through the null device: the built-in tune is queued
// as the menu opens and heard from the first second on, at the level it was
// made at, until the program ends in the front end (about 16 s under the
// sanitizers).
TEST_F(FrontEndRun, TheMenuMusicIsHeardFromTheFirstSecond) {
    FeRunResult r = run(dir, "HOCKEY_MANUAL_CLOCK=1 HOCKEY_AUDIO=null HOCKEY_AUDIO_WAV='" + dir + "/menu.wav'",
                        "8000 close\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> got = lines(r.log);
    const int music = find_line(got, "music 241");
    ASSERT_GE(music, 0) << r.log;
    EXPECT_GT(find_line(got, "screen mainmenu"), -1) << r.log;
    int rate = 0;
    const std::vector<double> levels = second_levels(slurp(dir + "/menu.wav"), &rate);
    ASSERT_GE(levels.size(), 7u) << "the WAVE holds " << levels.size() << " whole seconds";
    EXPECT_GE(rate, 22050);
    // Seconds 1-6: the tune (the stream's first read may take part of second 0).
    for (size_t sec = 1; sec < 7; ++sec) {
        EXPECT_GT(levels[sec], 600) << "second " << sec;
        EXPECT_LT(levels[sec], 8000) << "second " << sec;
    }
}

// No input: after 45 s a demonstration of two clubs 0-29 seeded 746983 + n;
// A ends it; the movies 263 and 262 and the title follow, and 30 s later the
// next demonstration, seeded one more. About a minute under the sanitizers:
// the idle times are the menu's own. The script waits for the program's
// moments: how far the clock has gone when the menu first shows depends on
// the threads that load it.
TEST_F(FrontEndRun, LeftAloneTheMenuPlaysDemonstrations) {
    FeRunResult r = run(dir, "HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0 HOCKEY_MATCH_TICKS=5000",
                        "0 wait demo\n+5000 key A press\n+0 wait attract title\n+0 wait demo\n+2000 close\n");
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<unsigned> ticks;
    const std::vector<std::string> got = lines(r.log, &ticks);
    const int menu = find_line(got, "screen mainmenu");
    const int demo = find_line(got, "demo ");
    ASSERT_GE(menu, 0) << r.log;
    ASSERT_GT(demo, menu) << r.log;
    const unsigned idle = ticks[size_t(demo)] - ticks[size_t(menu)];
    EXPECT_GE(idle, 45u * 120u) << r.log;
    EXPECT_LE(idle, 46u * 120u) << r.log;
    int home = -1, away = -1;
    unsigned seed = 0;
    ASSERT_EQ(std::sscanf(got[size_t(demo)].c_str(), "demo %d %d %u", &home, &away, &seed), 3);
    EXPECT_NE(home, away);
    EXPECT_TRUE(home >= 0 && home < 30 && away >= 0 && away < 30) << home << " " << away;
    const int attract = find_line(got, "attract", demo);
    const int first = find_line(got, "movie 263 ", attract);
    const int second = find_line(got, "movie 262 ", first);
    const int title = find_line(got, "attract title", second);
    const int again = find_line(got, "screen mainmenu", title);
    const int next = find_line(got, "demo ", again);
    ASSERT_GT(attract, demo) << r.log;
    ASSERT_GT(title, second) << r.log;
    ASSERT_GT(second, first) << r.log;
    ASSERT_GT(next, again) << r.log;
    const unsigned after = ticks[size_t(next)] - ticks[size_t(again)];
    EXPECT_GE(after, 30u * 120u) << r.log;
    EXPECT_LE(after, 31u * 120u) << r.log;
    int home2 = -1, away2 = -1;
    unsigned seed2 = 0;
    ASSERT_EQ(std::sscanf(got[size_t(next)].c_str(), "demo %d %d %u", &home2, &away2, &seed2), 3);
    EXPECT_EQ(seed2, seed + 1);
    EXPECT_GE(seed, 746983u);
    // The first demonstration ended by the key, not by its ticks.
    EXPECT_NE(r.out.find("match state hash"), std::string::npos);
    EXPECT_EQ(r.out.find("after 5000 ticks"), std::string::npos) << r.out;
}

// The run's seed picks the demonstration the menu plays when left alone:
// the same teams and match twice from one seed, another match from another.
// The logs reach live play (the opening cut-scene alone reads the same
// whatever the teams). Three runs at once, each about 40 s under the
// sanitizers.
TEST_F(FrontEndRun, TheSeedPicksTheDemonstrationAndReplaysIt) {
    const unsigned seeds[3] = {5, 5, 8};
    FeRunResult r[3];
    std::string logs[3];
    std::vector<std::thread> runs;
    for (int n = 0; n < 3; ++n)
        runs.emplace_back([&, n] {
            const std::string sub = dir + "/run" + std::to_string(n);
            stdfs::create_directories(sub);
            stdfs::permissions(sub, stdfs::perms::owner_all);
            r[n] = run(sub,
                       "HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0 HOCKEY_MATCH_TICKS=900 HOCKEY_SEED=" +
                           std::to_string(seeds[n]) + " HOCKEY_MATCH_LOG='" + sub + "/match.log'",
                       "90000 close\n");
            logs[n] = slurp(sub + "/match.log");
        });
    for (std::thread& t : runs) t.join();
    std::string demo[3];
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(r[n].status, 0) << r[n].out;
        const std::vector<std::string> got = lines(r[n].log);
        const int at = find_line(got, "demo ");
        ASSERT_GE(at, 0) << r[n].log;
        demo[n] = got[size_t(at)];
        EXPECT_EQ(demo[n].substr(demo[n].rfind(' ') + 1), std::to_string(seeds[n])) << demo[n];
        EXPECT_NE(r[n].out.find("after 900 ticks"), std::string::npos) << r[n].out;
        EXPECT_NE(logs[n].find(" phase 4\n"), std::string::npos) << logs[n];
    }
    EXPECT_EQ(demo[0], demo[1]);
    EXPECT_TRUE(logs[0] == logs[1]) << "one seed played two matches";
    EXPECT_FALSE(logs[0] == logs[2]) << "two seeds played the same match";
}

// Without a seed each run plays a match of its own: two quick starts begun
// in different seconds of the wall clock (whose time seeds the set-up's
// draw) play different matches. Each runs past the opening show (some 570
// ticks) into play.
TEST_F(FrontEndRun, WithoutASeedEachRunPlaysAnotherMatch) {
    std::string logs[2];
    for (int n = 0; n < 2; ++n) {
        const std::string sub = dir + "/run" + std::to_string(n);
        stdfs::create_directories(sub);
        stdfs::permissions(sub, stdfs::perms::owner_all);
        FeRunResult r = run(sub,
                            std::string(kSetupFirst) +
                                " HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0 HOCKEY_USERS=none HOCKEY_MATCH_TICKS=1200 "
                                "HOCKEY_MATCH_LOG='" +
                                sub + "/match.log'",
                            "");
        ASSERT_EQ(r.status, 0) << r.out;
        logs[n] = slurp(sub + "/match.log");
        ASSERT_NE(logs[n].find(" phase 4\n"), std::string::npos) << logs[n];
        // The next run starts in a later second than this one's set-up.
        for (const std::time_t ended = std::time(nullptr); std::time(nullptr) == ended;) usleep(50000);
    }
    EXPECT_FALSE(logs[0] == logs[1]) << "two runs without a seed played the same match";
}

}  // namespace frontend_run_test
