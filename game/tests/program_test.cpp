// The program itself, started headless: its settings live across runs.
#include "match/fight/fight.h"
#include "platform/registry/store.h"
#include "shell/tests/shell_fixture.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace program_test {

using namespace shelltest;

namespace {

using Values = std::map<std::string, std::vector<uint8_t>>; // "key|name" -> data

Values read_values(const std::string& path) {
    plat::regstore::Store s;
    std::string err;
    EXPECT_TRUE(plat::regstore::parse(slurp(path), &s, &err)) << err;
    Values out;
    for (auto& k : s.keys)
        for (auto& v : k.values) out[k.path + "|" + v.name] = v.data;
    return out;
}

// A match log without the cameras' and the overlay panels' lines: they run
// on the wall clock, so where their moves fall among the ticks follows the pace of the
// frames, which the clocks of two runs may set apart.
std::string without_camera(const std::string& log) {
    std::istringstream in(log);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const size_t sp = line.find(' ');
        const std::string word = sp == std::string::npos ? "" : line.substr(sp + 1, line.find(' ', sp + 1) - sp - 1);
        if (word != "camera" && word != "zoom" && word != "panel") out += line + "\n";
    }
    return out;
}

std::vector<uint8_t> sz(const char* t) {
    return std::vector<uint8_t>(t, t + std::strlen(t) + 1);
}

// Runs the built program until its input script presses the close box; its exit status.
int run_hockey(const std::string& dir) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) return -1;
    std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir + "/user' XDG_RUNTIME_DIR='" + dir +
                      "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_INPUT_SCRIPT='" + dir +
                      "/input.txt' timeout 300 '" + game + "/hockey' >>'" + dir + "/log.txt' 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs the built program headless in dir with extra environment words and
// arguments (a bash command line around it may add more); the status and
// what it printed.
RunResult run_program(const std::string& dir, const std::string& env, const std::string& args,
                const std::string& wrap = "timeout 300", const std::string& after = "") {
    RunResult r;
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) return r;
    // Each run starts from an empty user folder, as a fresh install does: the
    // profile an earlier run saved would change the challenges this one earns.
    std::error_code ec;
    stdfs::remove_all(dir + "/user", ec);
    std::string cmd = "cd '" + dir + "' || exit 99; export XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir + "/user' XDG_RUNTIME_DIR='" +
                      dir + "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1; env " + env + " " + wrap + " '" + game +
                      "/hockey' " + args + " >'" + dir + "/out.txt' 2>'" + dir + "/err.txt'" + after;
    int status = std::system(("bash -c \"" + cmd + "\"").c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir + "/out.txt");
    r.err = slurp(dir + "/err.txt");
    return r;
}

std::string hash_line(const std::string& out) {
    size_t at = out.find("match state hash ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

std::vector<std::string> traced(const std::string& out) {
    std::vector<std::string> steps;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("trace: ", 0) == 0) steps.push_back(line.substr(7));
    return steps;
}

// True when want appears in have in this order (other steps may lie between).
::testing::AssertionResult in_order(const std::vector<std::string>& have, const std::vector<std::string>& want) {
    size_t at = 0;
    for (const std::string& w : want) {
        while (at < have.size() && have[at] != w) ++at;
        if (at == have.size()) return ::testing::AssertionFailure() << "step \"" << w << "\" missing or out of order";
        ++at;
    }
    return ::testing::AssertionSuccess();
}

class ProgramRun : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = scratch("program");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
};

// The road as it ships, headless: start-up in order, one match set up step
// by step, N ticks on the manual clock, the shutdown in reverse; a second
// run from the same seed ends in the same state.
TEST_F(ProgramRun, RovevazidPlaysAMatchOfNTicksTheSameTwice) {
    const std::string env = "HOCKEY_MANUAL_CLOCK=1 HOCKEY_MATCH_TICKS=90 HOCKEY_SEED=4242 HOCKEY_TRACE=1";
    RunResult first = run_program(dir, env, "-Rovevazid");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(hash_line(first.out).find("after 90 ticks"), std::string::npos) << first.out;
    std::vector<std::string> steps = traced(first.out);
    EXPECT_TRUE(in_order(steps, {"SYS_singleinstance", "CPU_identify", "APP_ResetSession", "LoadSettings",
                                 "APP_ParseCommandLine", "start-up loader", "free space", "MEM_init",
                                 "install check", "render driver", "display request", "REAL_init",
                                 "REAL_init: print and abort", "REAL_init: TIMER_init", "REAL_init: display",
                                 "REAL_init: GAMEFILE_InitFileSystem", "start-up loads", "APP_InstallFocusHandlers",
                                 "resolution", "sound configuration", "APP_MeasureMachineHz", "title screens",
                                 "game mode", "game clock", "GEOM_InitTables", "CGeomPrimRenderer::Init",
                                 "CProfileList::LoadAll", "APP_InitWidgetColours", "FE_Run", "PrepareMatch",
                                 "RunMatch"}));
    // The match runner's set-up, its frame loop and its shutdown.
    EXPECT_TRUE(in_order(steps, {"InitialiseGame", "DIR_ClearPlayFlag", "overlays.viv", "MEM_listdefault",
                                 "CShotSequencer::Reset", "ABLoad", "game clock reset", "InitAIObjects",
                                 "CReplay::Create", "EVInit", "EVEnable", "CHOREO_initialize", "RMPreInit",
                                 "UGIMAN_Init", "OVMAN::Init", "AllocateCAIPlayers", "custom textures", "RMInit",
                                 "ACTOR_LoadFaces", "ACTOR_Initialise", "ICInit", "RINK_Setup",
                                 "saved file", "ScanSavedFiles", "DIR_Init", "MATCH_ResetAll", "MATCH_ResetState",
                                 "MATCH_ResetModules", "MATCH_ResetActors", "MATCH_Setup", "CTRL_Init",
                                 "RMDoneCreatingTextures", "AUD_GameSoundInit", "DIR_Init2", "game event 3",
                                 "RMInit2", "FreeLoadingScreen", "MATCH_PrepareSideWords", "GMInitMENU",
                                 "INSAMP_Start", "gPlayerDB.PostInit", "gReplay.Ready", "CAMMAN_SetGameCamera",
                                 "MATCH_FrameLoop", "ShutdownGame"}));
    EXPECT_TRUE(in_order(steps, {"ShutdownGame", "SNAPSHOT_Clear", "ACTOR_FreeFaceObjects", "CReplay::Destroy",
                                 "AI_ReleaseRoleData", "FreeCAIPlayers", "FreeAllTextures", "CHOREO_ReleaseAnims",
                                 "INSAMP_Reset", "DIR_Shutdown", "AUD_GameSoundShutdown", "EVDisable",
                                 "AUD_StopSoundLib", "CHOREO_Shutdown", "ICShutdown", "RMShutdown",
                                 "APP_WaitWhileInactive", "CTRL_Shutdown", "result", "FreeAIObjects",
                                 "MATCH_Shutdown", "FE_Run", "shutdown", "CFileLoader::CancelAll",
                                 "GAMEFILE_ShutdownFileSystem", "SaveSettings", "CGeomPrimRenderer::Shutdown",
                                 "CProfileList::FreeAll", "SYS_exit"}));
    // The set-up's own log lines, as the match runner writes them.
    EXPECT_NE(first.out.find("** InitialiseGame! TOTAL FREE = "), std::string::npos);
    EXPECT_NE(first.out.find("RMInit2 TOTAL FREE = "), std::string::npos);
    EXPECT_NE(first.out.find("MachineHz = "), std::string::npos);
    // The switch skips the title screens.
    EXPECT_EQ(first.out.find("trace: FE_ShowTitleScreens"), std::string::npos);
    // The match's statistics summary, traced at its end.
    EXPECT_NE(first.out.find("\nsummary score "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\nsummary shots "), std::string::npos);

    RunResult second = run_program(dir, env, "-Rovevazid");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(hash_line(second.out), hash_line(first.out));
    // Faster than the wall clock on the real clock: the same state after the same ticks.
    RunResult scaled = run_program(dir, "HOCKEY_TIME_SCALE=16 HOCKEY_MATCH_TICKS=90 HOCKEY_SEED=4242", "/ROVEVAZID");
    ASSERT_EQ(scaled.status, 0) << scaled.err;
    EXPECT_EQ(hash_line(scaled.out), hash_line(first.out));
}

// A scenario's puck through the program's own tick: loose at the top of the
// far circle, sent high into the net at +y, over the goalie's shoulder, on
// the manual clock. The log shows the shot on goal, the goal, its stoppage
// and the next faceoff; twice the same.
// The game-events file holds the log's events and ends in the score.
TEST_F(ProgramRun, AScenarioPuckScores) {
    {
        std::ofstream f(dir + "/goal.txt");
        f << "seed 99\nrules 0x200000\npresentation 0\nat 140 puck 110 4000 120 0 40 0\n";
    }
    std::string logs[2], eventFiles[2];
    for (int run = 0; run < 2; ++run) {
        std::string log = dir + "/goal" + std::to_string(run) + ".log";
        std::string gevents = dir + "/goal" + std::to_string(run) + ".events";
        RunResult r = run_program(dir,
                                  "HOCKEY_MANUAL_CLOCK=1 HOCKEY_MATCH_TICKS=360 HOCKEY_DRAW_EVERY=0 "
                                  "HOCKEY_MATCH_SCENARIO='" +
                                      dir + "/goal.txt' HOCKEY_MATCH_LOG='" + log + "' HOCKEY_MATCH_EVENTS='" +
                                      gevents + "'",
                                  "-Rovevazid");
        ASSERT_EQ(r.status, 0) << r.err;
        logs[run] = slurp(log);
        eventFiles[run] = slurp(gevents);
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(eventFiles[0], eventFiles[1]);
    {
        // The log's event lines without the puck's place, then the score.
        std::istringstream log(logs[0]);
        std::string want;
        for (std::string line; std::getline(log, line);) {
            unsigned tick;
            int v[5];
            if (std::sscanf(line.c_str(), "%u %d %d %d %d %d", &tick, &v[0], &v[1], &v[2], &v[3], &v[4]) != 6) continue;
            want += line.substr(0, line.find(" at ")) + "\n";
        }
        const size_t last = eventFiles[0].rfind('\n', eventFiles[0].size() - 2);
        ASSERT_NE(last, std::string::npos) << eventFiles[0];
        EXPECT_EQ(eventFiles[0].substr(0, last + 1), want);
        unsigned tick = 0;
        int home = -1, away = -1;
        ASSERT_EQ(std::sscanf(eventFiles[0].c_str() + last + 1, "%u score %d %d", &tick, &home, &away), 3) << eventFiles[0];
        EXPECT_EQ(home + away, 1);
        EXPECT_GE(tick, 120u);
    }
    std::istringstream in(logs[0]);
    std::vector<int> events, phasesAfter;
    unsigned goalTick = 0, stopTick = 0, breakTick = 0;
    int shotKind = -1, stopReason = -1;
    for (std::string line; std::getline(in, line);) {
        unsigned tick;
        int a, b, id, p, o;
        if (std::sscanf(line.c_str(), "%u phase %d", &tick, &a) == 2) {
            if (stopTick) phasesAfter.push_back(a);
            if (stopTick && a == 9 && !breakTick) breakTick = tick;
        } else if (std::sscanf(line.c_str(), "%u stop %d", &tick, &a) == 2) {
            if (!stopTick) stopTick = tick, stopReason = a;
        } else if (std::sscanf(line.c_str(), "%u %d %d %d %d %d", &tick, &id, &p, &o, &a, &b) == 6) {
            if (id == 5 || id == 6 || id == 12) events.push_back(id);
            if (id == 5) shotKind = a, goalTick = tick;
        }
    }
    EXPECT_EQ(events, (std::vector<int>{5, 6, 12})) << logs[0];
    EXPECT_EQ(shotKind, 1);
    EXPECT_EQ(stopReason, 7);
    EXPECT_EQ(stopTick, goalTick);
    EXPECT_GT(breakTick - stopTick, 15u);
    ASSERT_GE(phasesAfter.size(), 5u) << logs[0];
    EXPECT_EQ(phasesAfter[0], 5);
    EXPECT_EQ(phasesAfter[1], 9);
    EXPECT_EQ(phasesAfter.back(), 4); // the next faceoff dropped the puck
}

// A scenario's fight through the program's own tick: two skaters square up
// in live play; the log shows the whistle for the fight, their animations
// (the stance, punches landing on their hit frames), the end and both in
// the box, then the next faceoff; twice the same.
// Cost: two runs of 900 ticks.
TEST_F(ProgramRun, AScenarioFightIsFoughtAndBoxed) {
    {
        std::ofstream f(dir + "/fight.txt");
        f << "seed 99\nrules 0x200000\npresentation 0\nat 150 fight 3 23\n";
    }
    std::string logs[2];
    for (int run = 0; run < 2; ++run) {
        const std::string log = dir + "/fight" + std::to_string(run) + ".log";
        RunResult r = run_program(dir,
                                  "HOCKEY_MANUAL_CLOCK=1 HOCKEY_MATCH_TICKS=900 HOCKEY_DRAW_EVERY=0 "
                                  "HOCKEY_MATCH_SCENARIO='" +
                                      dir + "/fight.txt' HOCKEY_MATCH_LOG='" + log + "'",
                                  "-Rovevazid");
        ASSERT_EQ(r.status, 0) << r.err;
        logs[run] = slurp(log);
    }
    EXPECT_EQ(logs[0], logs[1]);
    unsigned started = 0, stopped = 0, over = 0, faceoffAfter = 0;
    int stances = 0, hits = 0, result = -1;
    bool boxed[2] = {};
    std::istringstream in(logs[0]);
    for (std::string line; std::getline(in, line);) {
        unsigned tick = 0, id = 0;
        int a = 0, b = 0;
        if (std::sscanf(line.c_str(), "%u fight %d %d", &tick, &a, &b) == 3 && a == 3 && b == 23) started = tick;
        if (std::sscanf(line.c_str(), "%u stop %d", &tick, &a) == 2 && a == 16 && started && !stopped) stopped = tick;
        if (std::sscanf(line.c_str(), "%u fight anim %d 0x%x", &tick, &a, &id) == 3)
            stances += id == unsigned(FIGHT_STANCE_ANIM) && (a == 3 || a == 23);
        if (std::sscanf(line.c_str(), "%u fight hit %d %d", &tick, &a, &b) == 3) ++hits;
        if (std::sscanf(line.c_str(), "%u fight over %d %d", &tick, &a, &b) == 3) over = tick, result = a;
        if (std::sscanf(line.c_str(), "%u box %d %d", &tick, &a, &b) == 3 && over && (a == 3 || a == 23))
            boxed[a == 23] = true;
        if (std::sscanf(line.c_str(), "%u phase %d", &tick, &a) == 2 && a == 4 && over && !faceoffAfter)
            faceoffAfter = tick;
    }
    ASSERT_GT(started, 0u) << logs[0];
    EXPECT_GT(stopped, started);
    EXPECT_LE(stopped, started + 2);
    EXPECT_GE(stances, 2);
    EXPECT_GE(hits, 1);
    EXPECT_GT(over, stopped);
    EXPECT_GE(result, 1);
    EXPECT_TRUE(boxed[0] && boxed[1]) << logs[0];
    EXPECT_GT(faceoffAfter, over);
}

// A whole match from a scenario (fixed seed, five ticks a clock second,
// overtime of kind 4, no cut-scenes, presentation 0), faster than the wall
// clock: three periods and, on a tie, up to five minutes of overtime; the
// statistics summary at its end agrees with the log's events. Twice: the
// same log and the same state.
TEST_F(ProgramRun, AScenarioPlaysAWholeMatch) {
    // Clock seconds of a period (and of the overtime); 5 ticks a clock second.
    constexpr unsigned kPeriod = 300, kTicksPerSecond = 5;
    {
        std::ofstream f(dir + "/scenario.txt");
        // Five-minute periods: every check below reads the period's length
        // from kPeriod, and a quarter of the match costs a quarter the time.
        f << "# a headless whole match\nseed 99\nrules 0x200000\nperiod " << kPeriod << "\npresentation 0\n";
    }
    // Once on the scaled wall clock, where a late frame has many ticks due
    // (a highlight must still take the screen at the tick that starts it),
    // and once on the manual clock: one log, but for the cameras' lines.
    std::string logs[2], hashes[2];
    for (int run = 0; run < 2; ++run) {
        std::string log = dir + "/match" + std::to_string(run) + ".log";
        const std::string clock = run == 0 ? "HOCKEY_TIME_SCALE=64" : "HOCKEY_MANUAL_CLOCK=1";
        RunResult r = run_program(dir,
                                  clock + " HOCKEY_DRAW_EVERY=0 HOCKEY_MATCH_SCENARIO='" + dir +
                                      "/scenario.txt' HOCKEY_MATCH_LOG='" + log + "'",
                                  "-Rovevazid");
        ASSERT_EQ(r.status, 0) << r.err;
        logs[run] = slurp(log);
        hashes[run] = hash_line(r.out);
        EXPECT_FALSE(hashes[run].empty()) << r.out;
    }
    EXPECT_EQ(without_camera(logs[0]), without_camera(logs[1]));
    EXPECT_EQ(hashes[0], hashes[1]);

    std::istringstream in(logs[0]);
    std::vector<int> phases;
    // Live ticks of each period, summed over its stoppages; which periods
    // the clock ended.
    std::vector<unsigned> played(4, 0), minutes;
    std::vector<bool> clocked(4, false);
    std::vector<std::pair<int, int>> periods; // (period, ends) at each new period
    unsigned live = 0;
    bool isLive = false;
    int period = 0, sevens = 0, ties = 0;
    std::vector<std::array<int, 3>> cameras; // (row, new mode, camera id)
    // The statistics summary at the end, and what the log's events add up to:
    // shots on goal (5) and goals that count (6), by side.
    int summaryScore[2] = {-1, -1}, summaryGoals[2] = {-1, -1}, summaryShots[2] = {-1, -1};
    int shotEvents[2] = {0, 0}, goalEvents[2] = {0, 0};
    for (std::string line; std::getline(in, line);) {
        unsigned tick;
        int a, b, c, id, p, o;
        if (std::sscanf(line.c_str(), "%u summary score %d %d", &tick, &a, &b) == 3) {
            summaryScore[0] = a, summaryScore[1] = b;
        } else if (std::sscanf(line.c_str(), "%u summary goals %d %d", &tick, &a, &b) == 3) {
            summaryGoals[0] = a, summaryGoals[1] = b;
        } else if (std::sscanf(line.c_str(), "%u summary shots %d %d", &tick, &a, &b) == 3) {
            summaryShots[0] = a, summaryShots[1] = b;
        } else if (line.find(" summary ") != std::string::npos) {
            continue;
        } else if (std::sscanf(line.c_str(), "%u phase %d", &tick, &a) == 2) {
            phases.push_back(a);
            if (a == 4 && !isLive) live = tick, isLive = true;
        } else if (std::sscanf(line.c_str(), "%u stop %d", &tick, &a) == 2) {
            if (isLive && period < 4) played[size_t(period)] += tick - live;
            isLive = false;
            if (a == 1 && period < 4) clocked[size_t(period)] = true;
        } else if (std::sscanf(line.c_str(), "%u period %d clock %d ends %d", &tick, &a, &b, &c) == 4) {
            if (periods.empty() || periods.back().first != a) periods.push_back({a, c});
            period = a;
        } else if (std::sscanf(line.c_str(), "%u camera %d mode %d %d id %d", &tick, &a, &b, &c, &id) == 5) {
            cameras.push_back({a, c, id});
        } else if (line.find(" zoom ") != std::string::npos || line.find(" faceoff ") != std::string::npos ||
                   line.find(" speech ") != std::string::npos || line.find(" offence ") != std::string::npos ||
                   line.find(" defence ") != std::string::npos || line.find(" roles ") != std::string::npos ||
                   line.find(" line ") != std::string::npos || line.find(" leave ") != std::string::npos ||
                   line.find(" bench ") != std::string::npos || line.find(" onice ") != std::string::npos ||
                   line.find(" goalie ") != std::string::npos || line.find(" challenge ") != std::string::npos ||
                   line.find(" restore") != std::string::npos || line.find(" story ") != std::string::npos ||
                   line.find(" sound ") != std::string::npos || line.find(" inset ") != std::string::npos ||
                   line.find(" message ") != std::string::npos || line.find(" push ") != std::string::npos ||
                   line.find(" delayed ") != std::string::npos || line.find(" teams ") != std::string::npos ||
                   line.find(" panel ") != std::string::npos || line.find(" setplay ") != std::string::npos) {
            continue;
        } else {
            ASSERT_EQ(std::sscanf(line.c_str(), "%u %d %d %d %d %d", &tick, &id, &p, &o, &a, &b), 6) << line;
            if (id == 189 && period == 0 && isLive) minutes.push_back(played[0] + tick - live);
            if (id == 7) ++sevens;
            if (id == 66) ++ties;
            if (id == 5 && p >= 0 && p < 40) ++shotEvents[p / 20];
            if (id == 6 && a != 0 && p >= 0 && p < 40) ++goalEvents[p / 20];
        }
    }
    // The summary's goals are the final score and the goal events; its shots
    // the shot events.
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(summaryGoals[side], summaryScore[side]) << side;
        EXPECT_EQ(summaryGoals[side], goalEvents[side]) << side;
        EXPECT_EQ(summaryShots[side], shotEvents[side]) << side;
    }
    EXPECT_GT(shotEvents[0] + shotEvents[1], 0);
    // The game camera (the default id 5) takes row 0 when the set-up ends.
    ASSERT_FALSE(cameras.empty());
    EXPECT_EQ(cameras.front(), (std::array<int, 3>{0, 1, 5}));
    // The opening, then play; at the end the stoppage, the break, the end.
    ASSERT_GE(phases.size(), 6u);
    EXPECT_EQ(std::vector<int>(phases.begin(), phases.begin() + 6), (std::vector<int>{0, 9, 1, 2, 3, 4}));
    EXPECT_EQ(std::vector<int>(phases.end() - 3, phases.end()), (std::vector<int>{5, 9, 8}));
    // Each period ends by the clock after its seconds of play; a tied
    // match's overtime after as many unless a goal ends it first.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(played[size_t(i)], kPeriod * kTicksPerSecond) << i;
        EXPECT_TRUE(clocked[size_t(i)]) << i;
    }
    ASSERT_GE(periods.size(), 3u);
    ASSERT_LE(periods.size(), 4u);
    if (periods.size() == 4) {
        EXPECT_LE(played[3], kPeriod * kTicksPerSecond);
        if (clocked[3]) {
            EXPECT_EQ(played[3], kPeriod * kTicksPerSecond);
        }
    }
    // The ends change for periods 1 and 2 and stay for the overtime.
    std::vector<std::pair<int, int>> ends{{0, 1}, {1, 0}, {2, 1}, {3, 1}};
    ends.resize(periods.size());
    EXPECT_EQ(periods, ends);
    // The clock's events: a minute every 300 ticks of play in the first
    // period, the seconds of the last two minutes of each period.
    ASSERT_EQ(minutes.size(), kPeriod / 60);
    for (size_t i = 1; i < minutes.size(); ++i) EXPECT_EQ(minutes[i] - minutes[i - 1], 60 * kTicksPerSecond);
    EXPECT_GE(sevens, 3 * 120);
    EXPECT_LE(sevens, 4 * 120);
    EXPECT_LE(ties, 1);
}

// Start-up failures: their message, status 1, never a hang.
TEST_F(ProgramRun, StartUpFailuresGiveTheirMessageAndStatusOne) {
    // A driver that cannot load, even by its fallback name.
    RunResult nodriver = run_program(dir, "VORTEL_DRIVERNAME=nosuchdriver", "");
    EXPECT_EQ(nodriver.status, 1);
    EXPECT_NE(nodriver.err.find("Your 3D accelerator card and/or your video card could not be initialized"),
              std::string::npos)
        << nodriver.err;
    // No display, and no request for a headless run.
    RunResult nodisplay = run_program(dir, "-u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY", "");
    EXPECT_NE(nodisplay.status, 0);
    EXPECT_NE(nodisplay.err.find("SDL_VIDEODRIVER=dummy"), std::string::npos) << nodisplay.err;
}

// Asked for its usage, the program prints it and ends, with no display, no
// settings written and no window: every variable it names is one the code reads.
TEST_F(ProgramRun, HelpPrintsTheUsageWithoutStarting) {
    for (const char* arg : {"--help", "-h"}) {
        RunResult r = run_program(dir, "-u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY", arg);
        EXPECT_EQ(r.status, 0) << arg << r.err;
        EXPECT_EQ(r.out.rfind("Usage: hockey", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(stdfs::exists(dir + "/config")) << "the settings were touched";
        for (const char* name : {"SDL_VIDEODRIVER", "HOCKEY_AUDIO", "HOCKEY_AUDIO_WAV", "HOCKEY_USER_DIR", "VORTEL_DRIVERNAME",
                                 "HOCKEY_TRACE", "XDG_CONFIG_HOME"})
            EXPECT_NE(r.out.find(name), std::string::npos) << name;
    }
}

TEST_F(ProgramRun, AMissingLeagueFileGivesTheInstallationMessage) {
    // The program and its libraries in a folder of their own, without the
    // game's data: the game folder is the program's.
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    ASSERT_NE(game, nullptr);
    std::string bare = dir + "/bare";
    stdfs::create_directories(bare);
    for (const auto& e : stdfs::directory_iterator(game)) {
        std::string name = e.path().filename().string();
        bool library = name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
        if (name != "hockey" && !library) continue;
        std::error_code ec;
        if (e.is_symlink())
            stdfs::copy_symlink(e.path(), bare + "/" + name, ec);
        else
            stdfs::create_hard_link(e.path(), bare + "/" + name, ec);
        if (ec) stdfs::copy_file(e.path(), bare + "/" + name, ec);
        ASSERT_FALSE(ec) << name << ": " << ec.message();
    }
    std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir + "/user' XDG_RUNTIME_DIR='" + dir +
                      "' SDL_VIDEODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 timeout 60 '" + bare + "/hockey' -Rovevazid >'" + dir +
                      "/out.txt' 2>'" + dir + "/err.txt'";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(slurp(dir + "/err.txt")
                  .find("The game is not properly installed on the \nhard drive.  Please reinstall and try again."),
              std::string::npos)
        << slurp(dir + "/err.txt");
}

// Ctrl+C, SIGTERM and SIGHUP (the terminal closed) end a running program in
// order, in the menus or in a match, status 0 and its settings saved; a
// second copy says one is running and ends. The program ends within a second
// when idle; the kill comes after five, since under the sanitizers on a
// loaded machine a signal that lands in the match set-up waits for the
// set-up to finish.
TEST_F(ProgramRun, SignalsEndItInOrderAndASecondCopyEnds) {
    struct Case {
        const char* sig;
        const char* at; // the trace step after which the signal goes
    };
    for (const Case c : {Case{"INT", "MATCH_FrameLoop"}, Case{"TERM", "FE_Run"}, Case{"HUP", "FE_Run"},
                         Case{"HUP", "MATCH_FrameLoop"}}) {
        SCOPED_TRACE(std::string(c.sig) + " after " + c.at);
        std::string store = dir + "/config/krevona/registry.reg";
        std::error_code ec;
        stdfs::remove(store, ec);
        // The signal in the menus, or once the match runs (behind the front
        // end's 3 s without input), however long the start-up takes on a
        // loaded machine.
        const bool inMatch = std::string(c.at) == "MATCH_FrameLoop";
        RunResult r = run_program(dir, "HOCKEY_TRACE=1", "-Rovevazid", "",
                                  std::string(" & p=\\$!; for i in \\$(seq 600); do grep -q 'trace: ") + c.at +
                                      "' out.txt && break; sleep 0.2; done; sleep " + (inMatch ? "1" : "0.2") +
                                      "; kill -" + c.sig + " \\$p; wait \\$p");
        EXPECT_EQ(r.status, 0) << r.err;
        if (inMatch) {
            EXPECT_NE(r.out.find("match state hash"), std::string::npos); // the match was shut down
        }
        EXPECT_NE(r.out.find("trace: SaveSettings"), std::string::npos);
        EXPECT_TRUE(stdfs::exists(store));
    }
    // The first copy runs for four seconds; the second starts while it does.
    RunResult second = run_program(dir, "", "",
                             "timeout --preserve-status -k 1 -s TERM 6 '" + std::string(std::getenv("HOCKEY_GAME_DIR")) +
                                 "/hockey' >'" + dir + "/first.txt' 2>&1 & sleep 3; timeout 60",
                             "; s=\\$?; wait; exit \\$s");
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.err.find("is running already"), std::string::npos) << second.err;
}

// A disk that fills up: each save that fails is reported naming its file,
// the old settings stay, the program still ends in order, and its status
// says a save failed.
TEST(Program, AFullDiskIsReportedAndTheStatusSaysSo) {
    std::string dir = scratch("fulldisk");
    ASSERT_FALSE(dir.empty());
    spit(dir + "/input.txt", "200 close\n");
    const std::string store = dir + "/config/krevona/registry.reg";
    stdfs::create_directories(dir + "/config/krevona");
    spit(store, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QV RORURU\\KREVONA REVU]\n\"Music Volume\"=dword:0000002a\n");
    const std::string before = slurp(store);
    RunResult r = run_program(dir, "HOCKEY_TRACE=1 HOCKEY_TEST_DISK_FREE=0 HOCKEY_INPUT_SCRIPT='" + dir + "/input.txt'", "");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("registry - the settings store " + store + " cannot be written: the disk is full"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("a player's file could not be saved"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("trace: SaveSettings"), std::string::npos);
    EXPECT_EQ(slurp(store), before);
    std::error_code ec;
    stdfs::remove_all(dir, ec);
}

TEST(Program, SettingsWrittenOnTheFirstRunReadBackOnTheSecond) {
    std::string dir = scratch("program");
    ASSERT_FALSE(dir.empty());
    spit(dir + "/input.txt", "200 close\n");
    std::string store = dir + "/config/krevona/registry.reg";

    ASSERT_EQ(run_hockey(dir), 0) << slurp(dir + "/log.txt");
    ASSERT_TRUE(stdfs::exists(store)) << slurp(dir + "/log.txt");
    Values first = read_values(store);
    EXPECT_EQ(first.size(), 77u);
    const std::string main = "HKEY_LOCAL_MACHINE\\SOFTWARE\\QV RORURU\\KREVONA REVU";
    EXPECT_EQ(first[main + "|Vortel Driver"], sz("tskz"));

    // A value the player changed, and a driver that is not there: the second
    // run keeps the one and saves the driver it fell back to.
    std::string text = slurp(store);
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("\"Music Volume\"=dword:00000064", "\"Music Volume\"=dword:0000002a");
    replace("\"Vortel Driver\"=\"tskz\"", "\"Vortel Driver\"=\"brenkaz\"");
    spit(store, text);

    ASSERT_EQ(run_hockey(dir), 0) << slurp(dir + "/log.txt");
    Values second = read_values(store);
    EXPECT_EQ(second[main + "\\Sound Settings|Music Volume"], (std::vector<uint8_t>{42, 0, 0, 0}));
    EXPECT_EQ(second[main + "|Vortel Driver"], sz("tskz"));
    second[main + "\\Sound Settings|Music Volume"] = first[main + "\\Sound Settings|Music Volume"];
    EXPECT_EQ(second, first);

    std::error_code ec;
    stdfs::remove_all(dir, ec);
}

} // namespace

}  // namespace program_test
