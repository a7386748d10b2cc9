// One live tick of the headless match: the game tick's clock and period
// check, the controller passes over the 47 actors, the match flow, the team
// update and the team AI. Reported as time and as a share of the 33.3 ms
// tick (counter "tick_percent"); the finished tick (simulation and AI
// of 12 skaters, 2 goalies and the puck) is to stay under 1 ms on one core.
// BM_LiveTickSkating adds every on-ice player and the referee skating.
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "engine/anim/banks.h"
#include "match/choreo/choreo.h"
#include "match/tuning/tuning.h"
#include "sys/fileload/fileload.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/gametree.h"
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
#include <vector>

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
    // The skeleton and the animation banks for the skating benchmark; the
    // skeleton is read at CHOREO_initialize, the banks stay in memory.
    mkdata::GameTree tree(dir);
    std::string error;
    if (!mkdata::build_characters(tree, &error) || !tree.finish()) return false;
    int size = 0;
    static void* image = FILE_tryloadwithsize("gamedata/anims.viv", &size, 0);
    if (!image || !gAnimBanks.Load("krv.4dk", image, size_t(size))) return false;
    return true;
}

bool ready_setup() {
    static const bool ready = make_setup();
    return ready;
}

// One live tick in the runner's order (the match tests' stand-in runner).
void tick() {
    matchtest::frame();
}

void BM_LiveTick(benchmark::State& state) {
    if (!ready_setup()) {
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

// The same live tick with every on-ice player and the referee skating to
// scripted targets (a new one every 90 ticks): steering, the skating choice,
// the animation advance and the movers on the builder's banks.
void BM_LiveTickSkating(benchmark::State& state) {
    if (!ready_setup()) {
        state.SkipWithError("no set-up");
        return;
    }
    MATCH_InitRecords();
    MATCH_Setup();
    if (!CHOREO_initialize()) {
        state.SkipWithError("no skeleton");
        return;
    }
    CHOREO_ResetActors();
    STEER_Reset();
    TuningRecord& t = TUNING_Get();
    t.maxSpeedBase = 72.5f;
    t.speedFactor = {1.0f, 1.0f};
    t.sideSkate[0] = t.sideSkate[1] = 1.0f;
    for (int i = 0; i < 100 && MATCH_GetPhase() != PHASE_LIVE; ++i) tick();
    if (MATCH_GetPhase() != PHASE_LIVE) {
        state.SkipWithError("no live play");
        return;
    }
    std::vector<Actor*> who;
    for (const TeamAIRecord& team : gTeamAI)
        for (int i = 0; i < team.onIceCount; ++i) who.push_back(&gActors[team.onIce[i]->index]);
    who.push_back(gReferee);
    static const int32_t points[6][2] = {{-1500, -3000}, {1500, -1200}, {-800, 0}, {1600, 1400}, {-1200, 3000}, {0, 800}};
    int ticks = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int leg = ticks++ / 90;
        for (size_t i = 0; i < who.size(); ++i) {
            const int32_t* p = points[(size_t(leg) + i) % 6];
            const bool goalie = who[i]->index < 40 && who[i]->index % 20 >= 18;
            const int32_t gy = who[i]->attackDir ? -4172 : 4172;
            if (goalie)
                AI_SkateTo(who[i], p[0] / 8, gy, 1, 0, 1, nullptr, -1);
            else
                AI_SkateTo(who[i], p[0], p[1], int(i % 3) + 1, 0, 0, nullptr, -1);
        }
        for (Actor* a : who) STEER_Update(a), CHOREO_UpdateActor(a);
        for (Actor* a : who) CHOREO_AdvanceActor(a);
        for (Actor* a : who) CHOREO_MoveActor(a);
        tick();
        if (gMatch.clockSeconds < 60) gMatch.clockSeconds = 1000;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["tick_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    state.counters["actors"] = double(who.size());
    CHOREO_shutdown();
    MATCH_Shutdown();
    MATCH_FreeRecords();
}
BENCHMARK(BM_LiveTickSkating);

} // namespace
