// The benchmarks' exhibition set-up: the builder's league in a scratch game
// folder (removed again), the exhibition loaded and the game set-up made
// from a fixed seed, with the rules of a quick clock and no cut-scenes.
#pragma once
#include "arena/camera/camman.h"
#include "arena/chars/charset.h"
#include "arena/render/manager.h"
#include "arena/render/setup.h"
#include "engine/anim/banks.h"
#include "game/runner/frameloop.h"
#include "game/runner/reset.h"
#include "game/runner/runner.h"
#include "match/actorinit/actorinit.h"
#include "match/choreo/choreo.h"
#include "match/net/netmesh.h"
#include "match/records/records.h"
#include "match/flow/flow.h"
#include "match/rink/rink.h"
#include "match/rink/geom.h"
#include "match/bench/bench.h"
#include "match/line/line.h"
#include "match/fight/fight.h"
#include "match/user/control.h"
#include "match/user/user.h"
#include "match/state/setup.h"
#include "match/state/state.h"
#include "shell/clock/clock.h"
#include "shell/text/text.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/league.h"
#include "tools/mkdata/lib/rip.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace benchsetup {

namespace stdfs = std::filesystem;

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Memory of memoryBytes for the whole program; false when a step fails.
inline bool make_setup(int memoryBytes = 32 << 20) {
    std::string templ = (stdfs::temp_directory_path() / "matchbenchXXXXXX").string();
    if (!mkdtemp(templ.data())) return false;
    std::string dir = templ;
    plat::reg_set_store_path((dir + "/config/registry.reg").c_str());
    if (!plat::set_game_dir(dir.c_str())) return false;
    MEM_init(memoryBytes);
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

// The set-up above, and the skeleton and the animation banks written into
// the game folder again: the skeleton is read at CHOREO_initialize, the banks
// stay in memory for the whole run.
inline bool make_setup_with_banks(int memoryBytes = 32 << 20) {
    if (!make_setup(memoryBytes)) return false;
    mkdata::GameTree tree(plat::game_dir());
    std::string error;
    if (!mkdata::build_characters(tree, &error) || !tree.finish()) return false;
    int size = 0;
    static void* image = FILE_tryloadwithsize("gamedata/anims.viv", &size, 0);
    return image && gAnimBanks.Load("krv.4dk", image, size_t(size));
}

// The frame loop's game tick, as the program runs it between drawn frames
// (without the replay's recording and the camera shots).
inline void game_tick() {
    MATCH_GameTick();
    if (!MATCH_IsBetweenPlays() && !FIGHT_IsActive()) CHOREO_Service();
    gGameClock.Tick();
    MATCH_AdvanceControllers();
}

// A drawn frame as the frame loop draws it: the figures' scene nodes, the
// characters' lighting, the camera, the picture and the flip.
inline void draw_frame(bool flip = true) {
    if (MATCH_GetPhase() == PHASE_LIVE) MATCH_UpdateSceneNodes();
    gCharacterSet.Update();
    CAMMAN_Update();
    RMRender();
    if (flip) RMFlip();
}

// The match placed as the program places it, on a display already open and
// the built game folder current: the settings' details, the records, the
// net mesh, the characters' skeleton, the render manager with its
// characters from the rosters, the rink, the program's match reset (players
// to their faceoff spots) and the game camera. make_setup_with_banks first.
// false, with the step in error, when one fails. end_match undoes it.
inline bool start_match(int resolution, std::string* error) {
    // The game's files from the current game folder, as the program has them.
    char cwd[SETTINGS_PATHSIZE];
    const uint32_t n = plat::get_current_directory(sizeof cwd, cwd);
    if (n == 0 || n + 1 >= sizeof cwd) return *error = "no game folder", false;
    std::snprintf(gGameSettings.gameDirectory, sizeof gGameSettings.gameDirectory, "%.*s\\", int(n), cwd);
    // The detail settings a first run of the program has.
    GameSettings defaults = gGameSettings;
    LoadSettings(&defaults);
    gGameSettings.reflections = defaults.reflections;
    gGameSettings.iceTexture = defaults.iceTexture;
    gGameSettings.puckShadow = defaults.puckShadow;
    gGameSettings.offplayArena = defaults.offplayArena;
    gGameSettings.offplayPlayer = defaults.offplayPlayer;
    gGameSettings.onplayArena = defaults.onplayArena;
    gGameSettings.onplayPlayer = defaults.onplayPlayer;
    gGameSettings.lighting = defaults.lighting;
    gGameSettings.resolution = resolution;
    gGameSettings.hardwareAcceleration = 1;
    std::snprintf(gGameSettings.driverName, sizeof gGameSettings.driverName, "brenka2z");
    MATCH_InitRecords();
    static const mkdata::Bytes collnet = mkdata::make_collnet();
    if (!NET_ReadMesh(collnet.data(), int(collnet.size()), &gNetMesh, error)) return false;
    gGameClock.Init();
    MATCH_CopyRenderSettings();
    if (!CHOREO_initialize()) return *error = "no skeleton", false;
    gRenderSetup.characterCount = 65;
    RMPreInit(&gRenderSetup);
    AllocateCAIPlayers();
    RMInit(&gRenderSetup, nullptr);
    ACTOR_Initialise();
    RINK_Setup();
    RMDoneCreatingTextures();
    RMInit2();
    MATCH_ResetAll();
    CAMMAN_SetGameCamera(0);
    return true;
}

inline void end_match() {
    RMShutdown();
    CHOREO_shutdown();
    MATCH_Shutdown();
    FreeCAIPlayers();
    NET_FreeMesh(&gNetMesh);
    MATCH_FreeRecords();
}

} // namespace benchsetup
