// The program always ends, and ends right: started headless on a copy of the
// built game folder with one file damaged, or asked to stop at any moment, it
// ends promptly with its message and a truthful status, never a hang or a
// signal. Each damaged folder is the builder's output with one file rewritten
// here.
#include "shell/league/db.h"
#include "shell/tests/shell_fixture.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace shutdown_test {

using namespace shelltest;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::string;

// How the program ended.
struct Ending {
    bool ended = false; // within the limit
    bool signalled = false;
    int code = -1;      // exit status, or the signal that ended it
    double seconds = 0; // from the stop request (or the start) to the end
    std::string out, err;
};

// The built game folder (program, libraries, data) linked file by file into
// dir/game, so that one file can be replaced without touching the build.
std::string copy_game(const std::string& dir) {
    const char* built = std::getenv("HOCKEY_GAME_DIR");
    if (!built) return {};
    std::string game = dir + "/game";
    std::error_code ec;
    stdfs::copy(built, game, stdfs::copy_options::recursive | stdfs::copy_options::create_hard_links, ec);
    if (ec) {
        stdfs::remove_all(game, ec);
        stdfs::copy(built, game, stdfs::copy_options::recursive, ec);
    }
    return ec ? std::string() : game;
}

// Replaces a file of the copy: the link goes first, so the build's file stays.
void replace(const std::string& path, const Bytes& bytes) {
    std::error_code ec;
    stdfs::remove(path, ec);
    spit(path, bytes);
}

// The path of a game file in the copy, matched without regard to case.
std::string find_file(const std::string& game, const std::string& folder, const std::string& name) {
    auto same = [](std::string a, std::string b) {
        for (char& c : a) c = char(std::tolower((unsigned char)c));
        for (char& c : b) c = char(std::tolower((unsigned char)c));
        return a == b;
    };
    std::error_code ec;
    for (const auto& d : stdfs::directory_iterator(game, ec)) {
        if (!same(d.path().filename().string(), folder)) continue;
        for (const auto& f : stdfs::directory_iterator(d.path(), ec))
            if (same(f.path().filename().string(), name)) return f.path().string();
    }
    return {};
}

// Runs the copied program headless with a runtime and settings folder of its
// own; with stopAfter >= 0 a SIGTERM goes to it that many seconds after its
// first step. It is killed when it has not ended limit seconds after the stop
// (or the start).
Ending run(const std::string& game, const std::string& dir, double stopAfter, double limit,
           const std::vector<std::string>& extraEnv = {}) {
    Ending e;
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p) {
        std::string v = *p;
        bool ours = false;
        for (const char* name :
             {"XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "HOCKEY_USER_DIR=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "HOCKEY_TRACE=",
              "HOCKEY_INPUT_SCRIPT=", "HOCKEY_MATCH_TICKS=", "HOCKEY_FE_SETUP_FIRST="})
            ours = ours || v.rfind(name, 0) == 0;
        if (!ours) env.push_back(v);
    }
    stdfs::create_directories(dir + "/config");
    env.push_back("XDG_RUNTIME_DIR=" + dir);
    env.push_back("XDG_CONFIG_HOME=" + dir + "/config");
    env.push_back("HOCKEY_USER_DIR=" + dir + "/user");
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back("HOCKEY_FE_SETUP_FIRST=1");
    env.push_back("HOCKEY_TRACE=1");
    for (const std::string& v : extraEnv) env.push_back(v);
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);

    std::string program = game + "/hockey", arg = "-Rovevazid";
    char* argv[] = {program.data(), arg.data(), nullptr};
    const std::string outPath = dir + "/out.txt", errPath = dir + "/err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return e;

    const Clock::time_point spawned_at = Clock::now();
    Clock::time_point start = spawned_at, from = spawned_at;
    bool stopSent = stopAfter < 0;
    // The stop is timed from the program's first step: on a loaded machine
    // the process alone may take longer than half a second to get there.
    bool started = stopSent;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            e.ended = true;
            break;
        }
        const Clock::time_point now = Clock::now();
        if (!started && slurp(outPath).find("trace: time\n") != std::string::npos) {
            started = true;
            start = now;
        }
        if (started && !stopSent && now - start >= std::chrono::duration<double>(stopAfter)) {
            kill(pid, SIGTERM);
            stopSent = true;
            from = now;
        }
        const bool late = !stopSent && now - spawned_at > std::chrono::seconds(60); // never got going
        if (late || (stopSent && now - from > std::chrono::duration<double>(limit))) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    e.seconds = std::chrono::duration<double>(Clock::now() - from).count();
    if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) e.signalled = true, e.code = WTERMSIG(status);
    e.out = slurp(outPath);
    e.err = slurp(errPath);
    return e;
}

std::string describe(const Ending& e) {
    return std::string(e.ended ? "" : "did not end; ") + (e.signalled ? "signal " : "status ") +
           std::to_string(e.code) + " after " + std::to_string(e.seconds) + " s\nstderr:\n" + e.err +
           "\nlast of stdout:\n" + e.out.substr(e.out.size() > 600 ? e.out.size() - 600 : 0);
}

// Runs of each damaged folder: a few in CI; HOCKEY_SHUTDOWN_RUNS asks for more by hand.
int runs_each(int ci) {
    const char* v = std::getenv("HOCKEY_SHUTDOWN_RUNS");
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : ci;
}

class Ends : public ::testing::Test {
  protected:
    std::string dir, game;
    void SetUp() override {
        dir = scratch("ends");
        ASSERT_FALSE(dir.empty());
        game = copy_game(dir);
        ASSERT_FALSE(game.empty()) << "no built game folder";
    }
    void TearDown() override {
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
    std::string league() const { return find_file(game, "DB", "krvlg000.dbf"); }
};

const char kNotInstalled[] =
    "The game is not properly installed on the \nhard drive.  Please reinstall and try again.";

// An empty, a garbage and a half league are reported as a missing one is,
// status 1 within ten seconds every time; so is a league whose tables fit
// but hold no exhibition settings, which the front end finds only once the
// start-up's loads are running.
TEST_F(Ends, UnusableLeagueGivesItsMessageAndStatusOne) {
    const std::string path = league();
    ASSERT_FALSE(path.empty());
    const Bytes good = slurp(path);
    ASSERT_GT(good.size(), size_t(DB_DATASTART));
    Bytes garbage(good.size(), 0);
    uint32_t x = 12345;
    for (char& c : garbage) c = char((x = x * 1103515245u + 12345u) >> 24);
    garbage[6] = garbage[7] = char(0xEE); // never the format's version by chance
    Bytes noExhibition = good;
    bool found = false;
    for (int i = 0; i < DB_ENTRIES; i++) {
        char* key = &noExhibition[size_t(DB_HEADERSIZE + i * DB_ENTRYSIZE + 4)];
        if (uint8_t(key[0]) == DBKEY_EXHIBITION && !key[1] && !key[2] && !key[3]) {
            key[0] = char(DB_ENTRIES + 3); // a key nobody reads
            found = true;
        }
    }
    ASSERT_TRUE(found);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
        const char* detail;
    } cases[] = {
        {"empty", "", kNotInstalled, "shorter than its header and directory"},
        {"garbage", garbage, kNotInstalled, "not format version 38"},
        {"half", good.substr(0, good.size() / 2), kNotInstalled, "another length than the file has"},
        {"no exhibition", noExhibition, "FE_Run - the exhibition set-up could not be made from the league",
         ""},
    };
    const int runs = runs_each(3);
    for (const Case& c : cases) {
        replace(path, c.bytes);
        for (int n = 0; n < runs; n++) {
            Ending e = run(game, dir, -1, 10);
            ASSERT_TRUE(e.ended && !e.signalled && e.code == 1)
                << c.what << " run " << n << ": " << describe(e);
            EXPECT_NE(e.err.find(c.message), std::string::npos) << c.what << ": " << e.err;
            EXPECT_NE(e.err.find(c.detail), std::string::npos) << c.what << ": " << e.err;
            // A refused league file is named by the file read.
            if (*c.detail) {
                EXPECT_NE(e.err.find("league file " + path + " refused"), std::string::npos) << c.what << ": " << e.err;
            }
        }
    }
}

// A fatal abort in the match set-up ends with its message and status 1, in
// every build: nothing at exit frees into the pool or uses the file system
// after they are gone.
TEST_F(Ends, FatalAbortInTheSetUpEndsWithItsMessageAndStatusOne) {
    const std::string anims = find_file(game, "GAMEDATA", "anims.viv");
    const std::string players = find_file(game, "GAMEDATA", "players.viv");
    ASSERT_FALSE(anims.empty());
    ASSERT_FALSE(players.empty());
    const Bytes goodAnims = slurp(anims), goodPlayers = slurp(players);

    // The list of banks renamed in the archive's directory: not found.
    Bytes badAnims = goodAnims;
    size_t at = badAnims.find(std::string("krv.4dk") + '\0');
    ASSERT_NE(at, std::string::npos);
    badAnims[at] = 'x';
    // The skeleton's count (the word at 4) out of range, in place in its archive.
    Bytes badPlayers = goodPlayers;
    at = badPlayers.find(std::string("skel0001.4db") + '\0');
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(uint8_t(badPlayers[0]), 0xC0); // offset and size as 3-byte big-endian words before the name
    const uint8_t* entry = reinterpret_cast<const uint8_t*>(badPlayers.data() + at - 6);
    const size_t offset = size_t(entry[0]) << 16 | size_t(entry[1]) << 8 | entry[2];
    ASSERT_LT(offset + 8, badPlayers.size());
    const int32_t huge = 100000;
    std::memcpy(&badPlayers[offset + 4], &huge, 4);

    struct Case {
        const char* what;
        std::string path;
        const Bytes* bytes;
        const Bytes* restore;
        const char* message;
    } cases[] = {
        {"anims.viv", anims, &badAnims, &goodAnims, "CAnimBanks::Load - krv.4dk: not in the archive"},
        {"skeleton", players, &badPlayers, &goodPlayers,
         "PLI_LoadSkeletonFile - skel0001.4db: a count out of range"},
    };
    for (const Case& c : cases) {
        replace(c.path, *c.bytes);
        Ending e = run(game, dir, -1, 60);
        EXPECT_TRUE(e.ended && !e.signalled && e.code == 1) << c.what << ": " << describe(e);
        EXPECT_NE(e.err.find(c.message), std::string::npos) << c.what << ": " << e.err;
        replace(c.path, *c.restore);
    }
}

// SIGTERM at any moment of the start-up, the match set-up or the match, or
// the close box as soon as the window is up, ends the program in order (its
// shutdown runs to the end, the settings saved) with status 0. The bound
// only tells a hang from a slow end: a sanitizer build on two loaded cores
// can take several seconds to finish a load it was stopped in.
TEST_F(Ends, StopRequestAtAnyMomentEndsInOrder) {
    spit(dir + "/close.txt", "0 close\n");
    for (double at : {0.5, 1.0, 2.0, 5.0, -1.0}) {
        std::error_code ec;
        stdfs::remove_all(dir + "/config", ec);
        Ending e = at >= 0 ? run(game, dir, at, 30)
                           : run(game, dir, -1, 20, {"HOCKEY_INPUT_SCRIPT=" + dir + "/close.txt"});
        ASSERT_TRUE(e.ended && !e.signalled && e.code == 0) << "at " << at << " s: " << describe(e);
        EXPECT_NE(e.out.find("trace: CFileLoader::CancelAll\ntrace: GAMEFILE_ShutdownFileSystem"),
                  std::string::npos)
            << "at " << at << " s";
        EXPECT_NE(e.out.find("trace: SYS_exit"), std::string::npos) << "at " << at << " s: " << describe(e);
        EXPECT_TRUE(stdfs::exists(dir + "/config/krevona/registry.reg")) << "at " << at << " s";
    }
}

// Every game data file the headless match road opens, damaged each way the
// disk or an install can damage it (removed, cut to half, every byte
// garbled): the program names the file in its message and ends on its own,
// with status 0 where it may go on without it or 1 where it cannot, never a
// crash or a hang. One test a file, its damages in turn on the test's copy.
struct GameFile {
    const char* folder;
    const char* name;
};

// Named in the test list by its path.
void PrintTo(const GameFile& f, std::ostream* os) { *os << f.folder << "/" << f.name; }

class DamagedFile : public Ends, public ::testing::WithParamInterface<GameFile> {};

TEST_P(DamagedFile, IsNamedAndNothingCrashes) {
    const GameFile f = GetParam();
    enum Damage { Removed, Cut, Garbled };
    const char* const damageName[] = {"removed", "cut", "garbled"};
    const std::string path = find_file(game, f.folder, f.name);
    ASSERT_FALSE(path.empty()) << "not in the built game folder";
    const Bytes good = slurp(path);
    auto lower = [](std::string t) {
        for (char& ch : t) ch = char(std::tolower((unsigned char)ch));
        return t;
    };
    for (Damage d : {Removed, Cut, Garbled}) {
        // A stream file cut in half is named when play reaches the cut,
        // later than these runs go (the stream reader's tests cut one).
        if (d == Cut && std::string(f.name) == "CROWDS.AST") continue;
        SCOPED_TRACE(std::string(f.folder) + "/" + f.name + " " + damageName[d]);
        Bytes bad;
        if (d == Cut) bad = good.substr(0, good.size() / 2);
        if (d == Garbled) {
            bad.resize(good.size());
            uint32_t x = 2166136261u ^ uint32_t(d);
            for (const char* c = f.name; *c; ++c) x = (x ^ uint8_t(*c)) * 16777619u;
            for (char& b : bad) b = char((x = x * 1103515245u + 12345u) >> 24);
        }
        std::error_code ec;
        stdfs::remove(path, ec);
        if (d != Removed) spit(path, bad);
        stdfs::remove_all(dir + "/config", ec);
        const Ending e = run(game, dir, -1, 120, {"HOCKEY_MATCH_TICKS=1", "HOCKEY_MANUAL_CLOCK=1"});
        replace(path, good);
        EXPECT_TRUE(e.ended && !e.signalled && (e.code == 0 || e.code == 1)) << describe(e);
        EXPECT_NE(lower(e.err).find(lower(f.name)), std::string::npos) << "the file is not named:\n" << e.err;
        if (e.code == 0) {
            EXPECT_NE(e.out.find("match state hash"), std::string::npos) << "went on, but played no match";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachGameFile, DamagedFile,
    ::testing::Values(GameFile{"GAMEDATA", "ARENAPC.VIV"}, GameFile{"GAMEDATA", "FACES01.VIV"},
                      GameFile{"GAMEDATA", "UNIFORMS.VIV"}, GameFile{"GAMEDATA", "anims.viv"},
                      GameFile{"GAMEDATA", "crowd.viv"}, GameFile{"GAMEDATA", "onetimer.tbl"},
                      GameFile{"GAMEDATA", "players.viv"}, GameFile{"GAMEDATA", "stories.viv"},
                      GameFile{"GAMEDATA", "scdata.sbk"}, GameFile{"GUI", "BG.VIV"}, GameFile{"GUI", "TEAMLOGO.VIV"},
                      GameFile{"GUI", "TEAMPOG.VIV"}, GameFile{"LAY", "LAY.VIV"}, GameFile{"FEFLUFF", "CITYSHOT.VIV"},
                      GameFile{"REQUIRED", "FONT.VIV"}, GameFile{"REQUIRED", "FRONT.ENG"},
                      GameFile{"REQUIRED", "overlays.viv"}, GameFile{"UGI", "UGIALL.VIV"},
                      GameFile{"UGI", "UGIFACE.VIV"}, GameFile{"REQUIRED", "CROWDS.AST"}),
    [](const ::testing::TestParamInfo<GameFile>& info) {
        std::string n = std::string(info.param.folder) + "_" + info.param.name;
        for (char& c : n)
            if (!std::isalnum((unsigned char)c)) c = '_';
        return n;
    });

} // namespace

}  // namespace shutdown_test
