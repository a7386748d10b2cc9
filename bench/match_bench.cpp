// One live tick of the headless match: the game tick's clock and period
// check, the controller passes over the 47 actors, the match flow, the team
// update and the team AI. Reported as time and as a share of the 33.3 ms
// tick (counter "tick_percent"); the finished tick (simulation and AI
// of 12 skaters, 2 goalies and the puck) is to stay under 1 ms on one core.
#include "ai/carrier/carrier.h"
#include "ai/role/dispatch.h"
#include "ai/role/role.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/teammode/teammode.h"
#include "frontend/text/text.h"
#include "match/clock/clock.h"
#include "match/flow/flow.h"
#include "match/records/records.h"
#include "match/state/setup.h"
#include "match/state/state.h"
#include "match/tests/mini_runner.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "shell/clock/clock.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/league.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace stdfs = std::filesystem;

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An exhibition set-up from the builder's league in a scratch game folder.
bool make_setup() {
    std::string templ = (stdfs::temp_directory_path() / "matchbenchXXXXXX").string();
    if (!mkdtemp(templ.data())) return false;
    std::string dir = templ;
    plat::reg_set_store_path((dir + "/config/registry.reg").c_str());
    if (!plat::set_game_dir(dir.c_str())) return false;
    MEM_init(32 << 20);
    if (FILESYS_init(0, 0, 0) != 1) return false;
    write_file(dir + "/DB/krvlg000.dbf", mkdata::make_base_league());
    write_file(dir + "/REQUIRED/FRONT.ENG", mkdata::make_text_bank(mkdata::bank_strings(0)));
    char cwd[SETTINGS_PATHSIZE];
    uint32_t n = plat::get_current_directory(sizeof cwd, cwd);
    if (n == 0 || n + 1 >= sizeof cwd) return false;
    std::snprintf(gGameSettings.gameDirectory, sizeof gGameSettings.gameDirectory, "%.*s\\", int(n), cwd);
    gGameSettings.gameMode = 2;
    TXT_LoadBank(0, 0);
    if (DB_ScanLeagues() != 0 || DB_SelectLeague(nullptr, 0) != 0 || DB_OpenLeague() != 0) return false;
    if (GAMESETUP_LoadExhibition() != 0) return false;
    gFixedSeed = 20261214;
    MakeGameSetup(&gGameSetup.setup);
    gGameSetup.setup.rules = 4u << 19;
    gGameSetup.setup.offplayScript = 0;
    std::error_code ec;
    stdfs::remove_all(dir, ec);
    return true;
}

// One live tick in the runner's order (the match tests' stand-in runner).
void tick() {
    matchtest::frame();
}

void BM_LiveTick(benchmark::State& state) {
    static const bool ready = make_setup();
    if (!ready) {
        state.SkipWithError("no set-up");
        return;
    }
    MATCH_InitRecords();
    MATCH_Setup();
    for (int i = 0; i < 100 && MATCH_GetPhase() != PHASE_LIVE; ++i) tick();
    if (MATCH_GetPhase() != PHASE_LIVE) {
        state.SkipWithError("no live play");
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tick();
        // Keep the clock away from the period's end, so every tick is live.
        if (gMatch.clockSeconds < 60) gMatch.clockSeconds = 1000;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Percent of the 1/30 s tick.
    state.counters["tick_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    MATCH_Shutdown();
    MATCH_FreeRecords();
}
BENCHMARK(BM_LiveTick);

// The team AI of one live tick on its own: the decision tick, the loose-puck
// race and the team steps, the carrier's pressure, the exit check, the 41
// role stacks, and every actor's behaviour slot and sprint timer; with a
// carrier, so that the decision runs. The distance cache starts afresh every
// tick as it does in a match. Counter "tick_percent": the share of the 1/30 s
// tick (the goal: under 1%).
void BM_TeamAITick(benchmark::State& state) {
    static const bool ready = make_setup();
    if (!ready) {
        state.SkipWithError("no set-up");
        return;
    }
    MATCH_InitRecords();
    MATCH_Setup();
    for (int i = 0; i < 100 && MATCH_GetPhase() != PHASE_LIVE; ++i) tick();
    if (MATCH_GetPhase() != PHASE_LIVE) {
        state.SkipWithError("no live play");
        return;
    }
    for (TeamAIRecord& t : gTeamAI) t.mode = TEAMMODE_FACEOFF;
    TEAM_GivePuckTo(1, &gPlayers[gMatch.actualSlots[4]]);
    tick();
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ++gMatch.tick;
        AI_DecisionTick();
        TEAM_CheckLoosePuckRace();
        TEAM_Step(&gTeams[0]);
        TEAM_Step(&gTeams[1]);
        AI_CarrierPressureStep();
        RSUTIL_CheckExits();
        for (int i = 0; i < 41; ++i) RSUTIL_UpdateAgent(AI_AgentOf(&gPlayerAI[i]));
        for (int i = 0; i < ACTOR_COUNT; ++i) {
            AI_RunBehaviour(&gActors[i]);
            AI_UpdateSprintTimer(&gActors[i]);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["tick_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    MATCH_Shutdown();
    MATCH_FreeRecords();
}
BENCHMARK(BM_TeamAITick);

} // namespace
