// The start-up's checks and command line, the display-mode list and the
// ducking, and the frame loop's ticks and draws on the manual clock.
#include "arena/camera/camman.h"
#include "sys/tests/test_pool.h"
#include "arena/render/setup.h"
#include "arena/camera/fixedcam.h"
#include "match/records/records.h"
#include "match/lineup/lineup.h"
#include "match/rink/rink.h"
#include "match/flow/flow.h"
#include "match/control/control.h"
#include "match/flow/flow.h"
#include "match/run/runstate.h"
#include "match/state/setup.h"
#include "match/state/state.h"
#include "game/entry/startup.h"
#include "shell/league/setup.h"
#include "shell/control/control.h"
#include "arena/dman/dman.h"
#include "sound/duck/duck.h"
#include "game/runner/frameloop.h"
#include "game/runner/reset.h"
#include "game/runner/runner.h"
#include "shell/settings/settings.h"
#include "shell/tests/manual_timer.h"
#include "sound/game/aud.h"
#include "sys/mem/mem.h"
#include "frontend/ingame/screens/save.h"
#include "platform/fs/fs.h"
#include "sys/file/file.h"

#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

std::vector<std::string> split(const char* line) {
    char text[512];
    std::snprintf(text, sizeof text, "%s", line);
    char* argv[APP_MAXARGS + 1] = {};
    int argc = APP_SplitCommandLine(text, argv);
    return std::vector<std::string>(argv, argv + argc);
}

TEST(CommandLine, SplitsOnBlanksIntoAtMostThirtyEntries) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split(""), V{"hockey"});
    EXPECT_EQ(split("   "), V{"hockey"});
    EXPECT_EQ(split("a  b   c"), (V{"hockey", "a", "b", "c"}));
    EXPECT_EQ(split("a\tb  c "), (V{"hockey", "a\tb", "c"})); // tabs do not separate
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "w" + std::to_string(i) + " ";
    V many = split(forty.c_str());
    ASSERT_EQ(many.size(), 30u);
    EXPECT_EQ(many[29], "w28");
}

TEST(CommandLine, TheSwitchWantsADashOrASlashAndNothingMore) {
    const struct {
        const char* word;
        bool taken;
    } cases[] = {{"-Rovevazid", true}, {"/ROVEVAZID", true}, {"-rovevazid", true}, {"Rovevazid", false},
                 {"-Rovevazidx", false}, {"--Rovevazid", false}, {"-Rove", false}};
    for (const auto& c : cases) {
        gGameSettings.gameMode = 2;
        gLaunchedByRovevazid = 0;
        char word[32];
        std::snprintf(word, sizeof word, "%s", c.word);
        char name[] = "hockey";
        char* argv[] = {name, word};
        APP_ParseCommandLine(2, argv);
        EXPECT_EQ(gLaunchedByRovevazid, c.taken ? 1 : 0) << c.word;
        EXPECT_EQ(gGameSettings.gameMode, c.taken ? 9 : 2) << c.word;
    }
}

TEST(StartUpChecks, DiskSpaceBelowTheLimitEndsWithItsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    gGameSettings.language = 0;
    APP_CheckDiskSpace(0);      // a system without the call passes
    APP_CheckDiskSpace(102400); // exactly the limit passes
    EXPECT_EXIT(APP_CheckDiskSpace(102399), ::testing::ExitedWithCode(1),
                "There is not enough space on your hard drive to run\nthe game.  Please free some space");
    gGameSettings.language = 2;
    EXPECT_EXIT(APP_CheckDiskSpace(1), ::testing::ExitedWithCode(1), "Sie haben nicht genug freien Speicher");
    gGameSettings.language = 0;
    // Where the number comes from can be replaced; the start-up asks for C:.
    APP_SetFreeSpaceSource([](char drive) { return drive == 'C' ? 12345 : -1; });
    EXPECT_EQ(APP_GetFreeDiskSpace('C'), 12345);
    APP_SetFreeSpaceSource(nullptr);
    int version = 0;
    EXPECT_EQ(APP_GetOSKind(&version), 4);
}

TEST(StartUpChecks, FailureTextsByLanguage) {
    EXPECT_STREQ(APP_FailureText(1, 4),
                 "Le jeu n'est pas installé correctement\nsur le disque dur. Veuillez le \nréinstaller et réessayer.\n");
    EXPECT_STREQ(APP_FailureText(2, 9), APP_FailureText(2, 0)); // any other language: English
    EXPECT_STREQ(APP_FailureText(0, 1),
                 "Det finns inte tillräckligt med plats på din hårddisk\nför att kunna köra spelet. Frigör plats och "
                 "försök igen.\n\n");
}

class Dman : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        // The stream channels live in the sound engine (on the null device).
        ASSERT_EQ(AUD_StartSoundLib(0), 0);
        ASSERT_EQ(AUD_StreamOpenChannels(), 0);
        AUD_StreamFadeVolume(1, 100, 0);
        AUD_StreamFadeVolume(2, 100, 0);
        DMAN_EnableDucking();
    }
    void TearDown() override {
        DMAN_Shutdown();
        AUD_Resume();
        AUD_StreamCloseChannels();
        AUD_StopSoundLib();
    }
};

TEST_F(Dman, ModesTakeFreeEntriesWithTheWidthRoundedDown) {
    DMAN_Init(2, 0, 0);
    DMANMODE* a = DMAN_AddMode(643, 480);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 640);
    EXPECT_EQ(a->height, 480);
    EXPECT_EQ(a->flags & DMAN_USED, DMAN_USED);
    EXPECT_NE(DMAN_AddMode(800, 600), nullptr);
    EXPECT_EQ(DMAN_AddMode(1024, 768), nullptr); // full
    EXPECT_EQ(DMAN_CurrentWidth(), -1);
    DMAN_SelectMode(a);
    EXPECT_EQ(DMAN_CurrentWidth(), 640);
}

TEST_F(Dman, DuckingLowersOnceAndComesBackWhole) {
    DMAN_DuckAudio();
    DMAN_DuckAudio();
    EXPECT_EQ(AUD_StreamGetVolume(2), 67);
    EXPECT_EQ(AUD_StreamGetVolume(1), 80);
    EXPECT_EQ(DMAN_DuckedVolume(100, 0), 70);
    EXPECT_EQ(DMAN_DuckedVolume(100, 1), 85);
    EXPECT_EQ(DMAN_DuckedVolume(100, 2), 67);
    EXPECT_EQ(DMAN_DuckedVolume(100, 3), 80);
    DMAN_UnduckAudio();
    EXPECT_EQ(AUD_StreamGetVolume(2), 100);
    EXPECT_EQ(AUD_StreamGetVolume(1), 100);
    EXPECT_EQ(DMAN_DuckedVolume(100, 0), 100);
    // Paused sound: neither changes a volume (the pause holds them at 0 and
    // the resume brings back what they were).
    AUD_Pause();
    const int paused = AUD_StreamGetVolume(2);
    DMAN_DuckAudio();
    EXPECT_EQ(AUD_StreamGetVolume(2), paused);
    AUD_Resume();
    EXPECT_EQ(AUD_StreamGetVolume(2), 100);
    DMAN_DuckAudio();
    // A volume raised while ducked does not come back above the top.
    AUD_StreamFadeVolume(2, 90, 0);
    DMAN_UnduckAudio();
    EXPECT_EQ(AUD_StreamGetVolume(2), 100);
}

// The frame loop's own rules, on the manual clock: the match records of an
// empty set-up and the state reset of a match.
class FrameLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        start_manual_timer();
        std::memset(&gGameSetup, 0, sizeof gGameSetup);
        MATCH_InitRecords();
        MATCH_ResetAll();
        gReplay.Ready();
        INSAMP_InstallHooks();
        INSAMP_SetFrameBuilder(nullptr);
        ASSERT_EQ(INSAMP_Start(), 1);
        // The sampler's first frame comes on the fifth shot, then one every four.
        ticks(1);
    }
    void TearDown() override {
        INSAMP_Stop();
        INSAMP_Reset();
        MATCH_ClearHold();
        MATCH_FreeRecords();
        stop_manual_timer();
    }
    // n timer ticks, each seen by the sampler.
    void ticks(int n) {
        for (int i = 0; i < n; i++) {
            uint32_t seen = INSAMP_SampleCount();
            one_tick([&] { return INSAMP_SampleCount() == seen + 1; });
        }
    }
};

// One frame a pass, each taken as soon as it is built.
void frames(int n) {
    for (int f = 0; f < n; ++f) {
        for (int i = 0; i < 4; i++) {
            uint32_t seen = INSAMP_SampleCount();
            one_tick([&] { return INSAMP_SampleCount() == seen + 1; });
        }
        MATCH_Frame();
    }
}

// A placed match starts with the nets on their goal lines, standing, turned
// to the arena's angle for their end; a faceoff's refresh puts a knocked net
// back there.
TEST_F(FrameLoop, TheNetsStandOnTheirGoalLinesAtTheArenasAngles) {
    auto expect_placed = [](const char* when) {
        for (int end = 0; end < 2; ++end) {
            SCOPED_TRACE(testing::Message() << when << ", end " << end);
            const Actor* net = end ? gNet45 : gNet44;
            ASSERT_TRUE(net && net->trajectory);
            EXPECT_EQ(net->trajectory->X(), 0.0f);
            EXPECT_EQ(net->trajectory->Y(), float(end ? RINK_GetGoalLine() : -RINK_GetGoalLine()));
            EXPECT_FLOAT_EQ(float(net->trajectory->m_facing), ARENA_GetEndAngle(end));
            EXPECT_EQ(net->trajectory->m_speed, 0.0f);
        }
    };
    expect_placed("after the reset");
    ACTOR_SetPosition(gNet45, 40.0f, 4200.0f);
    ACTOR_SetHeading(gNet45, 1.0f);
    ACTOR_SetSpeed(gNet45, 12.0f);
    ACTOR_RefreshOnIce();
    expect_placed("after a refresh");
}

TEST_F(FrameLoop, ThreeDueFramesRunThreeTicksAndOneDraw) {
    // Past the first ten frames late frames are taken one per three ticks:
    // three frames twelve ticks late all run in the next pass.
    frames(10);
    ASSERT_EQ(MATCH_TickCount(), 10u);
    ticks(12);
    ASSERT_EQ(INSAMP_Waiting(), 3);
    uint32_t draws = gMatchFrame.draws;
    // The match's own tick lives in its block (a faceoff restore can set it
    // back), so count what this pass adds.
    uint32_t matchTick = gMatch.tick;
    MATCH_Frame();
    EXPECT_EQ(MATCH_TickCount(), 13u);
    EXPECT_EQ(gMatch.tick, matchTick + 3);
    EXPECT_EQ(gMatchFrame.draws, draws + 1);
    // The first tick after the reset left the match clock: twelve clock ticks.
    EXPECT_EQ(gMatchFrame.clockSkip, 0);
}

TEST_F(FrameLoop, AHoldTakesFramesWithoutTicks) {
    MATCH_Hold(1);
    frames(2);
    EXPECT_EQ(MATCH_TickCount(), 0u);
    EXPECT_EQ(INSAMP_Waiting(), 0);
    // A resume releases the hold after a countdown of 20 frames: ticks run again.
    MATCH_Resume();
    frames(20);
    EXPECT_EQ(MATCH_TickCount(), 0u);
    EXPECT_FALSE(MATCH_IsHoldActive());
    frames(1);
    EXPECT_EQ(MATCH_TickCount(), 1u);
}

TEST_F(FrameLoop, ADrawHoldSuppressesDrawingForItsTicks) {
    MATCH_SetDrawHold(5);
    uint32_t draws = gMatchFrame.draws;
    frames(7);
    EXPECT_EQ(MATCH_TickCount(), 7u);
    EXPECT_EQ(gMatchFrame.draws, draws + 2);
}

TEST_F(FrameLoop, TheTickLimitEndsTheMatch) {
    APP_SetMatchTickLimit(2);
    frames(3);
    APP_SetMatchTickLimit(0);
    EXPECT_EQ(gMatchQuit, 1);
    EXPECT_EQ(MATCH_TickCount(), 2u); // no tick once the match has ended
}

// A frame left undrawn (the test control) still turns the listener with the
// camera: an undrawn run hears as a drawn one does. Nothing is drawn.
TEST_F(FrameLoop, AnUndrawnFrameMovesTheListenerWithTheCamera) {
    APP_SetDrawEvery(0);
    const uint32_t draws = gMatchFrame.draws;
    const CVector3 eye(0, 300, 0);
    for (float heading : {0.0f, 2.5f, -1.2f}) {
        CAMMAN_PlaceFixedCamera(eye, heading, 0.2f, 0.5f);
        frames(1);
        CamView view;
        CAMMAN_GetView(0, &view);
        const CVector3 right(view.matrix.m[0], 0, view.matrix.m[2]);
        int angle = -1, distance = -1;
        const CVector3 at = eye + right * 800;
        AUD_GetSourceAngleDistance(at.x, at.y, at.z, &angle, &distance);
        const int off = ((angle - 0x4000 + 0x8000) & 0xFFFF) - 0x8000;
        EXPECT_LE(std::abs(off), 0x400) << "heading " << heading << ": heard at " << angle;
    }
    EXPECT_EQ(gMatchFrame.draws, draws);
    CAMMAN_ReleaseFixedCamera(false);
    APP_SetDrawEvery(1);
}

// The scan at match set-up fills the in-game save screens' name tables from
// the headers; a file whose header is not this version's is left out.
TEST(SavedFileScan, FillsTheSaveScreensNameTables) {
    TEST_MemPool();
    if (!FILESYS_isinitialized()) FILESYS_init(0, 0, 0);
    const GameSettings keep = gGameSettings;
    gGameSettings.gameDirectory[0] = gGameSettings.installedFrom[0] = 0;
    const char* base = std::getenv("HOCKEY_TEST_TMP");
    const std::string dir = std::string(base ? base : "/tmp") + "/savescan-" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/USER");
    ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
    auto write = [&](const char* name, uint32_t tag, uint32_t version, const char* title) {
        uint8_t h[48] = {};
        std::memcpy(h, &tag, 4);
        std::memcpy(h + 4, &version, 4);
        std::snprintf(reinterpret_cast<char*>(h + 12), 32, "%s", title);
        std::ofstream(dir + "/USER/" + name, std::ios::binary).write(reinterpret_cast<char*>(h), sizeof h);
    };
    write("KRVLG107.GAM", SAVEDFILE_GAME, GAMESETUP_VERSION, "Period two and more");
    write("KRVLG108.GAM", SAVEDFILE_GAME, GAMESETUP_VERSION + 1, "Old version");
    write("KRVLG003.HLT", SAVEDFILE_HLIT, GAMESETUP_VERSION, "Goal");
    GMResetSavedNames();
    EXPECT_EQ(ScanSavedFiles(SAVEDFILE_GAME), 1);
    EXPECT_EQ(ScanSavedFiles(SAVEDFILE_HLIT), 1);
    EXPECT_STREQ(gGMSaved.games[7], "Period two a"); // twelve characters kept
    EXPECT_STREQ(gGMSaved.games[8], "");
    EXPECT_STREQ(gGMSaved.highlights[3], "Goal");
    EXPECT_EQ(gGMSaved.highlightCount, 1);
    GMResetSavedNames();
    plat::set_game_dir(nullptr);
    gGameSettings = keep;
    std::filesystem::remove_all(dir);
}


// The sound hears from the main view: a point to the camera's left lies at a
// quarter turn left, one ahead straight ahead, whichever way the camera looks.
TEST(MatchListener, SourcesLieWhereTheCameraSeesThem) {
    for (float heading : {0.0f, 1.0f, 2.5f, -2.0f}) {
        const CVector3 eye(100, 300, -500);
        CAMMAN_PlaceFixedCamera(eye, heading, 0.3f, 0.5f);
        MATCH_UpdateListener();
        CamView view;
        CAMMAN_GetView(0, &view);
        const CVector3 right(view.matrix.m[0], view.matrix.m[1], view.matrix.m[2]);
        const CVector3 ahead(view.matrix.m[8], 0, view.matrix.m[10]);
        const struct {
            CVector3 at;
            int angle;
        } cases[] = {
            {eye + right * -800, 0xC000},
            {eye + right * 800, 0x4000},
            {eye + ahead * 800, 0},
            {eye + ahead * -800, 0x8000},
        };
        for (const auto& c : cases) {
            int angle = -1, distance = -1;
            AUD_GetSourceAngleDistance(c.at.x, c.at.y, c.at.z, &angle, &distance);
            const int off = ((angle - c.angle + 0x8000) & 0xFFFF) - 0x8000;
            EXPECT_LE(std::abs(off), 0x400) << "heading " << heading << " want " << c.angle << " got " << angle;
        }
    }
    CAMMAN_ReleaseFixedCamera(false);
}

} // namespace
