// The benchmarks' exhibition set-up: the builder's league in a scratch game
// folder (removed again), the exhibition loaded and the game set-up made
// from a fixed seed, with the rules of a quick clock and no cut-scenes.
#pragma once
#include "engine/anim/banks.h"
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

} // namespace benchsetup
