// Save points and saved games: take and restore, the fall-back to the save
// point before after repeated restores, the edits made during a break, the
// saved-game file written and read back, refused when it is not sound, and
// the restart.
#include "match/control/control.h"
#include "match/fight/fight.h"
#include "match/injury/injury.h"
#include "match/play/play.h"
#include "shell/gamefile/gamefile.h"
#include "match/flow/flow.h"
#include "match/line/line.h"
#include "match/penalty/penalty.h"
#include "match/rand/rand.h"
#include "match/snapshot/snapshot.h"
#include "match/momentum/momentum.h"
#include "match/shot/goalmouth.h"
#include "match/stats/stats.h"
#include "match/tests/match_fixture.h"
#include "match/tests/mini_runner.h"
#include "match/user/user.h"

#include <csignal>
#include <sys/resource.h>

namespace matchtest {
namespace {

class Snapshot : public MatchTest {
  protected:
    std::string dir;
    void SetUp() override {
        MatchTest::SetUp();
        setup().rules = 0;
        setup().offplayScript = 0;
        setup().savedFileState = 0;
        build();
        MATCH_Setup();
        SNAPSHOT_SetSaveName(nullptr);
        dir = scratch("snapshot");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        MATCH_Shutdown();
        MatchTest::TearDown();
        std::error_code ec;
        stdfs::remove_all(dir, ec);
    }
    // Frames until the set-up's save point is taken.
    void play_to_first_take() {
        for (int i = 0; i < 10 && !SNAPSHOT_HaveLatest(); ++i) frame();
        ASSERT_TRUE(SNAPSHOT_HaveLatest());
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};

// The saved records, as bytes, to compare whole.
struct SavedRecords {
    std::string players, teams, stats, momentum;
    static SavedRecords now() {
        return {std::string(reinterpret_cast<const char*>(gPlayers), sizeof gPlayers),
                std::string(reinterpret_cast<const char*>(gTeams), sizeof gTeams),
                std::string(reinterpret_cast<const char*>(&gStats), sizeof gStats),
                std::string(reinterpret_cast<const char*>(&gMomentum), sizeof gMomentum)};
    }
    bool operator==(const SavedRecords&) const = default;
};

TEST_F(Snapshot, ARestoreBringsBackTheRecordsAndSetsUpTheFaceoff) {
    play_to_first_take();
    gTeams[0].goals = 2;
    gPlayers[5].energy = 1234;
    gStats.team[0].shots = 11;
    gMomentum.momentum[1] = 640;
    gShotTypeCounters[1][2] = 4; // what the goalie has seen shot at him
    SNAPSHOT_Take();
    const SavedRecords taken = SavedRecords::now();
    const uint32_t seed = gMatch.seed;
    gTeams[0].goals = 3;
    gTeams[1].shotsOnGoal = 9;
    gPlayers[5].energy = 99;
    gMatch.seed ^= 0x5555;
    gStats.team[0].shots = 12;
    gStats.logCount = 3;
    gMomentum.momentum[1] = 200;
    gMomentum.aggression[0] = 70;
    gShotTypeCounters[1][2] = 9;
    SNAPSHOT_RestoreLatest();
    EXPECT_TRUE(SavedRecords::now() == taken);
    EXPECT_EQ(gMatch.seed, seed);
    EXPECT_EQ(gShotTypeCounters[1][2], 4);
    EXPECT_EQ(MATCH_GetPhase(), PHASE_FACEOFF);
    EXPECT_EQ(gPuck->active, 1);
    EXPECT_EQ(SNAPSHOT_RestoreCount(), 1);
}

// The users' match state goes with the save point: the designated fight or
// shot users come back, while the faceoff the restore sets up lets the users
// play from its start (the save point was taken with control off).
TEST_F(Snapshot, TheUsersMatchStateComesBackWithTheSavePoint) {
    play_to_first_take();
    gUserMatch = UserMatchState{0, {2, -1}};
    SNAPSHOT_Take();
    gUserMatch = UserMatchState{0, {-1, 8}};
    SNAPSHOT_RestoreLatest();
    EXPECT_EQ(gUserMatch.designatedUser[0], 2);
    EXPECT_EQ(gUserMatch.designatedUser[1], -1);
    EXPECT_EQ(gUserMatch.controlEnabled, 1);
}

TEST_F(Snapshot, TheSixthRestoreInARowFallsBackToTheSavePointBefore) {
    play_to_first_take();
    gTeams[0].goals = 1;
    SNAPSHOT_Take();
    gTeams[0].goals = 2;
    SNAPSHOT_Take();
    std::vector<int> goals;
    for (int i = 0; i < 8; ++i) {
        SNAPSHOT_RestoreLatest();
        goals.push_back(gTeams[0].goals);
    }
    EXPECT_EQ(goals, (std::vector<int>{2, 2, 2, 2, 2, 1, 1, 1}));
}

TEST_F(Snapshot, BreakEditsOfTheLatestSavePointSurviveTheRestore) {
    play_to_first_take();
    // The line chosen during the break.
    gMatch.currentLine[1] = 2;
    gMatch.wantedSlots[3] = 7;
    gTeams[1].lineTable[2][3] = 11;
    SNAPSHOT_StoreLineChoice();
    SNAPSHOT_SetTeamLine(0, 3);
    gMatch.currentLine[1] = 0;
    gTeams[1].lineTable[2][3] = 0;
    // The skater limit: never below 3 nor above 5.
    struct Step {
        bool fewer;
        int want;
    };
    const int start = gTeams[0].onIceLimit;
    ASSERT_EQ(start, 5);
    for (Step s : {Step{true, 4}, Step{true, 3}, Step{true, 3}, Step{false, 4}, Step{false, 5}, Step{false, 5},
                   Step{true, 4}}) {
        SNAPSHOT_AdjustOnIceLimit(0, s.fewer);
        SNAPSHOT_RestoreLatest();
        EXPECT_EQ(gTeams[0].onIceLimit, s.want);
    }
    EXPECT_EQ(gMatch.currentLine[1], 2);
    EXPECT_EQ(gMatch.currentLine[0], 3);
    EXPECT_EQ(gTeams[0].currentLine, 3);
    EXPECT_EQ(gTeams[1].lineTable[2][3], 11);
}

TEST_F(Snapshot, NoSavedGameBeforeTheFirstSavePoint) {
    SNAPSHOT_Forget();
    EXPECT_EQ(SNAPSHOT_WriteSaveGame(path("KRVLG101.GAM").c_str()), 0);
    EXPECT_FALSE(stdfs::exists(path("KRVLG101.GAM")));
}

TEST_F(Snapshot, ASavedGameReadsBackIntoANewMatch) {
    play_to_first_take();
    gTeams[1].goals = 4;
    gPlayers[30].energy = 2000;
    gPractice.shotOverride[1] = 3;
    gStats.team[1].goals = 4;
    gStats.player[1][3].iceTime = 900;
    gMomentum.momentum[0] = 720;
    gMomentum.decayTicks = 77;
    SNAPSHOT_Take();
    SNAPSHOT_StampFaceoffTime();
    const int32_t faceoffTime = SNAPSHOT_LatestFaceoffTime();
    const SavedRecords taken = SavedRecords::now();
    const MatchBlock block = gMatch;
    const std::string name(31, 'N');
    SNAPSHOT_SetSaveName((name + "-cut").c_str());
    const std::string file = path("KRVLG101.GAM");
    ASSERT_EQ(SNAPSHOT_WriteSaveGame(file.c_str()), 1);

    const std::string bytes = read_file(file);
    ASSERT_EQ(int(bytes.size()), SNAPSHOT_FileBytes());
    EXPECT_EQ(bytes.substr(0, 6), std::string("EMAG\x0E\x02", 6));
    EXPECT_EQ(bytes.substr(6, 6), std::string(6, '\0'));
    EXPECT_EQ(bytes.substr(12, 31), name);
    EXPECT_EQ(bytes[43], '\0');
    EXPECT_EQ(bytes.substr(48, sizeof(GameSetupBlock)),
              std::string(reinterpret_cast<const char*>(&gGameSetup), sizeof(GameSetupBlock)));

    // Another match: a fresh set-up, the records built again.
    MATCH_Shutdown();
    gGameSetup.setup = base_setup();
    gGameSetup.setup.savedFileState = 1;
    gPractice = {};
    build();
    MATCH_Setup();
    ASSERT_EQ(SNAPSHOT_ReadSaveGame(file.c_str()), 1);
    EXPECT_EQ(setup().savedFileState, 1);
    EXPECT_EQ(SNAPSHOT_LatestFaceoffTime(), faceoffTime);
    EXPECT_EQ(gMatch.period, block.period);
    EXPECT_EQ(gMatch.clockSeconds, block.clockSeconds);
    EXPECT_EQ(gPractice.shotOverride[1], 3);
    // The statistics show before the faceoff; the momentum comes with it.
    EXPECT_EQ(gStats.team[1].goals, 4);
    EXPECT_EQ(gStats.player[1][3].iceTime, 900);
    SNAPSHOT_RestoreLatest();
    EXPECT_EQ(gMomentum.momentum[0], 720);
    EXPECT_EQ(gMomentum.decayTicks, 77);
    EXPECT_TRUE(SavedRecords::now() == taken);
    EXPECT_EQ(gMatch.seed, block.seed);
    EXPECT_EQ(MATCH_GetPhase(), PHASE_FACEOFF);
    // A loaded game has no first save point: the restart leaves it alone.
    gTeams[1].goals = 5;
    SNAPSHOT_Restart();
    EXPECT_EQ(gTeams[1].goals, 5);
}

// A game saved after its faceoff was set up carries what that faceoff read
// beyond the save point (here the presentation generator, the line module's
// record, the penalty record and the flow's stop reason) and a loaded game
// puts it back at its first faceoff; a carried record out of range is
// refused.
TEST_F(Snapshot, ASavedGameCarriesWhatItsFaceoffRead) {
    play_to_first_take();
    gFlow.stopReason = 12;
    gPenalty.calls = 3;
    PRAND_SetState(0x1234567u);
    SNAPSHOT_RestoreLatest();
    LineCarried line;
    LINE_GetCarried(&line);
    const std::string file = path("KRVLG103.GAM");
    ASSERT_EQ(SNAPSHOT_WriteSaveGame(file.c_str()), 1);

    MATCH_Shutdown();
    gGameSetup.setup = base_setup();
    gGameSetup.setup.savedFileState = 1;
    build();
    MATCH_Setup();
    ASSERT_EQ(SNAPSHOT_ReadSaveGame(file.c_str()), 1);
    PRAND_SetState(99);
    gPenalty.calls = 0;
    gFlow.stopReason = 0;
    SNAPSHOT_RestoreLatest();
    EXPECT_EQ(PRAND_State(), 0x1234567u);
    EXPECT_EQ(gPenalty.calls, 3);
    EXPECT_EQ(gFlow.stopReason, 12);
    LineCarried back;
    LINE_GetCarried(&back);
    EXPECT_EQ(std::memcmp(&back, &line, sizeof line), 0);

    std::string bytes = read_file(file);
    const size_t phase = size_t(SNAPSHOT_CarriedOffset()) + 16;
    ASSERT_EQ(bytes.substr(size_t(SNAPSHOT_CarriedOffset()), 4), std::string("\x01\0\0\0", 4));
    bytes[phase] = 40;
    const uint32_t crc = GAMEFILE_Crc32(bytes.data(), int(bytes.size()) - 4);
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = char(crc >> (8 * i));
    write_file(file, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SNAPSHOT_ReadSaveGame(file.c_str()), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("damaged"), std::string::npos);
}

// Files that are not sound: each is refused with its reason, and nothing of
// the running match changes.
TEST_F(Snapshot, AFileThatIsNotSoundIsRefusedAndChangesNothing) {
    play_to_first_take();
    const std::string good = path("good.GAM");
    ASSERT_EQ(SNAPSHOT_WriteSaveGame(good.c_str()), 1);
    const std::string bytes = read_file(good);
    auto resealed = [](std::string b) {
        const uint32_t crc = GAMEFILE_Crc32(b.data(), int(b.size()) - 4);
        for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = char(crc >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        std::string data;
        const char* why;
    };
    std::string flipped = bytes, tag = bytes, version = bytes, table = bytes, payload = bytes;
    flipped[SNAPSHOT_HEADERBYTES + sizeof(GameSetupBlock) + 200] ^= 0x10;
    tag[0] = 'G';
    version[4] = 0x0D;
    table[SNAPSHOT_HEADERBYTES + sizeof(GameSetupBlock) + 16] ^= 1; // the first block's size
    payload[SNAPSHOT_HEADERBYTES + sizeof(GameSetupBlock) + 4] = 1; // the payload's first version
    const Case cases[] = {
        {"truncated", bytes.substr(0, bytes.size() - 1), "too short"},
        {"empty", std::string(), "too short"},
        {"header only", bytes.substr(0, 48), "too short"},
        {"longer", bytes + "x", "too long"},
        {"bit flipped", flipped, "checksum"},
        {"wrong tag", resealed(tag), "not a saved game"},
        {"wrong version", resealed(version), "another version"},
        {"other block table", resealed(table), "another version"},
        {"older payload", resealed(payload), "another version"},
    };
    SNAPSHOT_Forget();
    gTeams[0].goals = 7;
    const SavedRecords before = SavedRecords::now();
    const GameSetupBlock setupBefore = gGameSetup;
    const PracticeRecord practiceBefore = gPractice;
    for (const Case& c : cases) {
        const std::string file = path(c.name);
        write_file(file, std::vector<uint8_t>(c.data.begin(), c.data.end()));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(SNAPSHOT_ReadSaveGame(file.c_str()), 0) << c.name;
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(c.why), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(SNAPSHOT_ReadSaveGameSetup(file.c_str(), nullptr), 0) << c.name;
        EXPECT_FALSE(SNAPSHOT_HaveLatest()) << c.name;
        EXPECT_TRUE(SavedRecords::now() == before) << c.name;
        EXPECT_EQ(std::memcmp(&gGameSetup, &setupBefore, sizeof setupBefore), 0) << c.name;
        EXPECT_EQ(std::memcmp(&gPractice, &practiceBefore, sizeof practiceBefore), 0) << c.name;
    }
    EXPECT_EQ(SNAPSHOT_ReadSaveGame(path("missing.GAM").c_str()), 0);
    // The sound file itself is taken.
    EXPECT_EQ(SNAPSHOT_ReadSaveGame(good.c_str()), 1);
}

// A write that fails part-way (the file size limit stands for a full disk)
// says so and leaves the old saved game as it was.
TEST_F(Snapshot, AFailedWriteLeavesTheOldSavedGame) {
    play_to_first_take();
    const std::string file = path("KRVLG102.GAM");
    ASSERT_EQ(SNAPSHOT_WriteSaveGame(file.c_str()), 1);
    const std::string old = read_file(file);
    gTeams[0].goals = 6;
    SNAPSHOT_Take();
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int written = SNAPSHOT_WriteSaveGame(file.c_str());
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(read_file(file), old);
    EXPECT_EQ(SNAPSHOT_ReadSaveGame(file.c_str()), 1);
}

// The restart: back to the opening faceoff of the first period, with a full
// clock and the statistics of a fresh match.
TEST_F(Snapshot, TheRestartReturnsToTheOpeningFaceoffWithCleanStatistics) {
    play_to_first_take();
    const SavedRecords opening = SavedRecords::now();
    for (int i = 0; i < 400; ++i) frame();
    gTeams[0].goals = 2;
    gTeams[1].shotsOnGoal = 12;
    gPlayers[3].statsHits = 5 << 5;
    gMatch.clockSeconds = 700;
    gStats.team[1].shots = 12;
    gStats.player[0][4].iceTime = 3000;
    gStats.stars[0] = 4;
    SUMMARY_AddGoal(300, 0, 0, 4, -1, -1, 0);
    gShootoutMarks[0][0] = 1;
    SNAPSHOT_Take();
    SNAPSHOT_Restart();
    EXPECT_TRUE(SavedRecords::now().players == opening.players);
    EXPECT_TRUE(SavedRecords::now().teams == opening.teams);
    EXPECT_EQ(gStats.team[1].shots, 0);
    EXPECT_EQ(gStats.player[0][4].iceTime, 0);
    EXPECT_EQ(gStats.stars[0], -1);
    EXPECT_EQ(gShootoutMarks[0][0], 0);
    // The log starts again with the first period's entry.
    ASSERT_EQ(gStats.logCount, 1);
    EXPECT_EQ(gStats.log[0].kind, SUMMARY_MARKER);
    EXPECT_EQ(gStats.log[0].period, 0);
    EXPECT_EQ(gMatch.period, 0);
    EXPECT_EQ(gMatch.clockSeconds, 1200);
    EXPECT_EQ(MATCH_GetPhase(), PHASE_FACEOFF);
    EXPECT_EQ(gMatch.faceoff.spot, 0x21); // the centre spot
    // The next faceoff starts from the opening too.
    SNAPSHOT_RestoreLatest();
    EXPECT_EQ(gTeams[0].goals, 0);
    EXPECT_EQ(gStats.team[1].shots, 0);
}

// The records a faceoff reads beyond the save point's blocks: the calls and
// the box, a fight, the injuries and their bits in the set-up.
std::string injury_bits(const GameSetupBlock& block) {
    std::string bits;
    for (const SetupTeamBlock& t : block.setup.team)
        for (const SetupPlayerEntry& e : t.entries) {
            const uint32_t b = e.flags & INJURY_PERSISTENT_BITS;
            bits.append(reinterpret_cast<const char*>(&b), sizeof b);
        }
    return bits;
}
struct FoulRecords {
    std::string penalty, pending, fight, injury, bits;
    static FoulRecords now() {
        auto of = [](const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); };
        return {of(&gPenalty, sizeof gPenalty), of(gPendingPenalties, sizeof gPendingPenalties),
                of(&gFight, sizeof gFight), of(&gInjury, sizeof gInjury), injury_bits(gGameSetup)};
    }
    bool operator==(const FoulRecords&) const = default;
};

// Play after a faceoff books a penalty, starts a fight or injures a player;
// a game saved then, and a restore of that faceoff's save point (the
// faceoff set up again, or the restart), have the records as the faceoff
// read them.
TEST_F(Snapshot, ARestoreUndoesTheCallsFightsAndInjuriesOfThePlayItUndoes) {
    // Something in the records already: a minor served from the start.
    PENALTY_Assess(1, 6, 19, 2);
    PENALTY_ApplyPending();
    for (int i = 0; i < 400 && SNAPSHOT_FaceoffCount() == 0; ++i) frame();
    ASSERT_EQ(SNAPSHOT_FaceoffCount(), 1);
    ASSERT_TRUE(gPenalty.box[1][6][0].inUse);
    const FoulRecords faceoff = FoulRecords::now();
    struct Detour {
        const char* name;
        bool (*run)();
    };
    const Detour detours[] = {
        {"a penalty",
         [] {
             gMatch.stopped = 0;
             PENALTY_Assess(0, 3, 28, 24);
             PENALTY_Assess(0, 4, 19, 2);
             PENALTY_ApplyPending();
             PENALTY_Assess(1, 2, 19, 2); // waiting in the queue
             return gPenalty.box[0][3][0].inUse && gPenalty.pendingCount == 1;
         }},
        {"a fight",
         [] {
             if (FIGHT_Begin(&gActors[gMatch.actualSlots[3]], &gActors[gMatch.actualSlots[6 + 3]]) != 1) return false;
             FIGHT_Update(); // play stops for it
             return MATCH_GetPhase() == PHASE_FIGHT;
         }},
        {"an injury",
         [] {
             gFoulRules.injuries = true;
             gFoulRules.injuryRate = 1;
             gMatch.stopped = 0;
             gPlayCheck.whistle = 0;
             Actor* hit = &gActors[gMatch.actualSlots[6 + 2]];
             hit->player->ratings.effective[16] = 100;
             for (uint32_t seed = 1; seed < 100 && !gInjury.mustLeave[hit->index]; ++seed) {
                 RAND_SetSeed(seed);
                 INJURY_CheckHit(&gActors[gMatch.actualSlots[3]], hit, 40);
             }
             return gInjury.mustLeave[hit->index] != 0;
         }},
    };
    for (const Detour& d : detours)
        for (const bool restart : {false, true}) {
            SCOPED_TRACE(std::string(d.name) + (restart ? ", the restart" : ", the faceoff again"));
            ASSERT_TRUE(d.run());
            ASSERT_FALSE(FoulRecords::now() == faceoff);
            const std::string file = path("KRVLG104.GAM");
            ASSERT_EQ(SNAPSHOT_WriteSaveGame(file.c_str()), 1);
            GameSetupBlock saved;
            ASSERT_EQ(SNAPSHOT_ReadSaveGameSetup(file.c_str(), &saved), 1);
            EXPECT_TRUE(injury_bits(saved) == faceoff.bits);
            if (restart)
                SNAPSHOT_Restart();
            else
                SNAPSHOT_RestoreLatest();
            const FoulRecords back = FoulRecords::now();
            EXPECT_TRUE(back.penalty == faceoff.penalty);
            EXPECT_TRUE(back.pending == faceoff.pending);
            EXPECT_TRUE(back.fight == faceoff.fight);
            EXPECT_TRUE(back.injury == faceoff.injury);
            EXPECT_TRUE(back.bits == faceoff.bits);
            EXPECT_EQ(MATCH_GetPhase(), PHASE_FACEOFF);
        }
}

} // namespace
} // namespace matchtest
