// One live tick of the headless match: the game tick's clock and period
// check, the controller passes over the 47 actors, the puck's tick, the
// match flow, the team update, the play checks and the team AI. The puck is
// kept live among the actors: whenever it is held or has slowed down it is
// sent off again, loose and lifted, in a new direction, so it flies, lands,
// bounces off the boards and the nets, is taken and goes in or out of play
// as it comes. Reported as time and as a share of the 33.3 ms tick (counter
// "tick_percent"); the finished tick (simulation and AI of 12 skaters, 2
// goalies and the puck) is to stay under 1 ms on one core.
#include "ai/team/team.h"
#include "frontend/text/text.h"
#include "match/clock/clock.h"
#include "match/flow/flow.h"
#include "match/net/netmesh.h"
#include "match/puck/puck.h"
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
#include "tools/mkdata/lib/rip.h"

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

// Sends a held or slow puck off again, loose, in the next of a fixed turn
// of directions.
void keep_puck_live(int* launches) {
    if (!gPuck || !gPuck->puckTrajectory || MATCH_GetPhase() != PHASE_LIVE) return;
    const PUCKTRJ* t = gPuck->puckTrajectory;
    if (gPuck->holder < 0 && t->m_speed >= 8.0f) return;
    if (gPuck->holder >= 0 && gPuck->holder < ACTOR_COUNT) {
        Actor* h = &gActors[gPuck->holder];
        ACTOR_ReleasePuck(h, nullptr, 1);
        ACTOR_TouchLockout(h) = 20;
    }
    const float heading = float((*launches)++ * 137 % 360) * 0.0174533f;
    PUCK_SetDirection(gPuck, heading, 50.0f, 12.0f);
}

void BM_LiveTick(benchmark::State& state) {
    static const bool ready = make_setup();
    if (!ready) {
        state.SkipWithError("no set-up");
        return;
    }
    MATCH_InitRecords();
    const mkdata::Bytes collnet = mkdata::make_collnet();
    std::string error;
    if (!NET_ReadMesh(collnet.data(), int(collnet.size()), &gNetMesh, &error)) {
        state.SkipWithError("no net mesh");
        return;
    }
    MATCH_Setup();
    for (int i = 0; i < 100 && MATCH_GetPhase() != PHASE_LIVE; ++i) tick();
    if (MATCH_GetPhase() != PHASE_LIVE) {
        NET_FreeMesh(&gNetMesh);
        state.SkipWithError("no live play");
        return;
    }
    const auto begin = std::chrono::steady_clock::now();
    int launches = 0;
    for (auto _ : state) {
        keep_puck_live(&launches);
        tick();
        // Keep the clock away from the period's end, so every tick is live.
        if (gMatch.clockSeconds < 60) gMatch.clockSeconds = 1000;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Percent of the 1/30 s tick.
    state.counters["tick_percent"] = seconds / double(state.iterations()) * 30.0 * 100.0;
    state.counters["launches"] = launches;
    MATCH_Shutdown();
    NET_FreeMesh(&gNetMesh);
    MATCH_FreeRecords();
}
BENCHMARK(BM_LiveTick);

} // namespace
