// The match tests' world: a scratch game folder with the builder's base
// league, an exhibition set-up made from it by the shell (home 23 v away 7,
// a fixed seed), and the match records built from that set-up.
#pragma once
#include "arena/services.h"
#include "sys/tests/test_pool.h"
#include "engine/anim/banks.h"
#include "broadcast/services.h"
#include "shell/text/text.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/choreo/choreo.h"
#include "match/flow/flow.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "match/gevent/gevent.h"
#include "match/log/matchlog.h"
#include "match/records/records.h"
#include "match/momentum/momentum.h"
#include "match/stats/stats.h"
#include "match/state/setup.h"
#include "match/penalty/penalty.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "shell/clock/clock.h"
#include "shell/insamp/insamp.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/services.h"
#include "sys/file/file.h"
#include "sys/fileload/fileload.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/league.h"

#include <gtest/gtest.h>

#include "sys/tests/scratch_dir.h"
#include "sys/tests/shared_tree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace matchtest {

namespace stdfs = std::filesystem;

inline std::string scratch(const char* stem) { return testscratch::make(stem); }

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    stdfs::create_directories(stdfs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The game folder the set-up below is made in, once per test program.
inline const std::string& base_dir() {
    static const std::string dir = scratch("match");
    return dir;
}

// The exhibition set-up of the built league, made once per test program.
inline const GameSetupRecord& base_setup() {
    static GameSetupRecord setup;
    static bool made = [] {
        const std::string& dir = base_dir();
        if (dir.empty()) return false;
        plat::reg_set_store_path((dir + "/config/registry.reg").c_str());
        if (!plat::set_game_dir(dir.c_str())) return false;
        TEST_MemPool();
        if (FILESYS_init(0, 0, 0) != 1) return false;
        write_file(dir + "/DB/krvlg000.dbf", mkdata::make_base_league());
        write_file(dir + "/REQUIRED/FRONT.ENG", mkdata::make_text_bank(mkdata::bank_strings(0)));
        char cwd[SETTINGS_PATHSIZE];
        uint32_t n = plat::get_current_directory(sizeof cwd, cwd);
        if (n == 0 || n + 1 >= sizeof cwd) return false;
        std::snprintf(gGameSettings.gameDirectory, sizeof gGameSettings.gameDirectory, "%.*s\\", int(n), cwd);
        std::memcpy(gGameSettings.installedFrom, gGameSettings.gameDirectory, sizeof gGameSettings.installedFrom);
        gGameSettings.gameMode = 2;
        gGameSettings.leagueSlot = 0;
        gGameSettings.language = 0;
        TXT_LoadBank(0, 0);
        if (DB_ScanLeagues() != 0 || DB_SelectLeague(nullptr, 0) != 0 || DB_OpenLeague() != 0) return false;
        if (GAMESETUP_LoadExhibition() != 0) return false;
        gFixedSeed = 20261214;
        MATH_srand(5);
        MakeGameSetup(&setup);
        gFixedSeed = 0;
        return true;
    }();
    EXPECT_TRUE(made);
    return setup;
}

// The builder's characters written into the game folder and their animation
// banks loaded, for tests that play real moves; *image holds the banks' file
// until free_builder_banks. more, when given, writes further data into the
// same tree before it is finished; the tree is built once for all the test
// program's processes under the name given with it.
using TreeBuilder = bool (*)(mkdata::GameTree&, std::string*);
struct MoreData {
    const char* name = nullptr;
    TreeBuilder build = nullptr;
};
inline bool load_builder_banks(void** image, std::string* error, MoreData more = {}) {
    const std::string built = testtree::shared(
        more.build ? std::string("characters-") + more.name : std::string("characters"),
        [more](const std::string& root, std::string* why) {
            mkdata::GameTree tree(root);
            if (!mkdata::build_characters(tree, why)) return false;
            if (more.build && !more.build(tree, why)) return false;
            if (!tree.finish()) return *why = "the game tree could not be finished", false;
            return true;
        });
    if (built.empty()) return *error = "the builder's characters could not be built", false;
    if (!testtree::copy_into(built, plat::game_dir())) return *error = "the builder's characters could not be copied", false;
    int size = 0;
    *image = FILE_tryloadwithsize("gamedata/anims.viv", &size, 0);
    if (!*image) return *error = "gamedata/anims.viv could not be read", false;
    gAnimBanks.Free();
    if (!gAnimBanks.Load("krv.4dk", *image, size_t(size))) return *error = "the banks did not load", false;
    return true;
}

inline void free_builder_banks(void** image) {
    gAnimBanks.Free();
    MEM_free(*image);
    *image = nullptr;
}

// The match's animations on a fresh game clock: the pool, the builder's
// skeleton and every actor's body reset. False without a skeleton.
inline bool start_choreo() {
    gGameClock.Init();
    if (!CHOREO_initialize()) return false;
    CHOREO_ResetActors();
    return true;
}

// No one sits at these matches: the flow's own pauses are answered as a
// user would answer them, playing on after an intermission and leaving at
// the end of the game (the in-game menus do it in the program).
inline int answer_flow_pauses(int reason) {
    if (reason == 2) MATCH_Resume();
    if (reason == 3) gFlow.quitCode = 2;
    return 1;
}

class MatchTest : public ::testing::Test {
  protected:
    GameSetupRecord& setup() { return gGameSetup.setup; }
    void SetUp() override {
        gGameSetup.setup = base_setup();
        // Its game folder, whichever folder an earlier test went on to.
        ASSERT_TRUE(plat::set_game_dir(base_dir().c_str()));
        ASSERT_EQ(setup().homeTeam, 23);
        ASSERT_EQ(setup().awayTeam, 7);
        MOMENTUM_ClearCalls();
        STORY_ResetPostLog();
        PBP_ResetAnalysisCount();
        AUD_ResetGameEventCues();
        ARENA_ResetCounts();
        REPLAY_SetMode(1);
        std::memset(gPendingPenalties, 0, sizeof gPendingPenalties);
        // No whistle, pass in flight or puck state a test before left
        // standing (the program resets them at each match's start).
        PLAY_Init();
        PUCK_Reset();
        USER_SetSideUserCount(0, 0);
        USER_SetSideUserCount(1, 0);
        INSAMP_SetPauseHook(answer_flow_pauses);
    }
    // Builds the records from the current set-up (after a test changed it).
    // The skaters' steering starts clear, as each match's start has it: its
    // records point at actors of the records they were made for.
    void build() {
        MATCH_InitRecords();
        AI_ClearSteering();
    }
    // A match set up from the plain rules and left live, its teams updated.
    void start_live() {
        setup().rules = 0;
        setup().offplayScript = 0;
        build();
        MATCH_Setup();
        gMatch.stopped = 0;
        gPlayCheck.whistle = 0;
        TEAM_Update();
    }
    void TearDown() override {
        INSAMP_SetPauseHook(nullptr);
        MATCH_FreeRecords();
    }
};

// A fixture (MatchTest or one built on it) whose suite plays real moves:
// the builder's animation banks loaded once for the suite.
template <class Fixture>
class WithBuilderBanks : public Fixture {
  protected:
    static void SetUpTestSuite() {
        Fixture::SetUpTestSuite();
        base_setup();
        // The characters go into its game folder, whichever folder an earlier
        // suite of the same process went on to (never the program's own).
        ASSERT_TRUE(plat::set_game_dir(base_dir().c_str()));
        std::string error;
        ASSERT_TRUE(load_builder_banks(&s_image, &error)) << error;
    }
    static void TearDownTestSuite() {
        free_builder_banks(&s_image);
        Fixture::TearDownTestSuite();
    }
    static inline void* s_image = nullptr;
};

using BankedMatchTest = WithBuilderBanks<MatchTest>;

} // namespace matchtest
