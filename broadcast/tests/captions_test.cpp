// The stat captions: the builder's caption files load and are picked by
// priority and condition, formatted through the machine with the gleaned
// statistics; the fixed goal caption; damaged caption files.
#include "broadcast/captions/ugiman.h"
#include "broadcast/overlay/ovman.h"
#include "broadcast/tests/overlay_fixture.h"
#include "match/injury/injury.h"
#include "match/penalty/penalty.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "tools/mkdata/lib/ugiasm.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class Captions : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(overlay_world());
        overlay_players();
        // The overlay manager's queue empty: the captions each test shows
        // ask it for their box, and nothing runs the queue here.
        OVMAN::Init();
        // An exhibition: a season's captions name its years instead.
        gGameSettings.gameMode = 0;
        archive_ = mkdata::overlay_caption_archive();
        ASSERT_EQ(UGIMAN_InitFromArchive(archive_.data(), archive_.size()), 3);
    }
    void TearDown() override {
        UGIMAN_Shutdown();
        OVMAN::Shutdown();
    }
    uint8_t* player_stats(int side, int slot) { return GLEAN_Stats(&gGameSetup)->players[side][slot]; }
    mkdata::Bytes archive_;
};

TEST_F(Captions, LoadSortedByPriority) {
    EXPECT_EQ(UGIMAN_RecordCount(0), 2);
    EXPECT_EQ(UGIMAN_RecordCount(1), 2);
    EXPECT_EQ(UGIMAN_RecordCount(2), 1);
    for (int cls = 0; cls < 3; ++cls)
        for (int n = 1; n < UGIMAN_RecordCount(cls); ++n)
            EXPECT_GE(UGIMAN_Record(cls, n - 1)->priority, UGIMAN_Record(cls, n)->priority);
}

TEST_F(Captions, ChoiceByPriorityConditionAndRepeats) {
    // Five goals: the scoring caption (priority 50) first, then the plain
    // one; with both shown the player has nothing left unless repeats are on.
    uint8_t* rec = player_stats(0, 3);
    overlay_bits(rec, 0, 0, 11, 12);  // games
    overlay_bits(rec, 0, 12, 25, 5);  // goals
    overlay_bits(rec, 4, 0, 13, 7);   // assists
    overlay_bits(rec, 28, 13, 27, 12); // points
    overlay_bits(rec, 8, 20, 31, uint32_t(-3) & 0xFFF); // plus/minus, signed
    ASSERT_EQ(UGIMAN_ShowSkaterCaption(0, 3, 0), 0);
    const UgiCaption* c = UGIMAN_GetCurrentCaption();
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->name, "#5 First3 Last3");
    EXPECT_STREQ(c->title, "THIS SEASON");
    EXPECT_STREQ(c->lines[0], "Goals 5");
    EXPECT_STREQ(c->lines[1], "Assists 7");
    EXPECT_STREQ(c->lines[2], "Points 12");
    EXPECT_STREQ(c->lines[4], "+/- -3");
    ASSERT_EQ(UGIMAN_ShowSkaterCaption(0, 3, 0), 0);
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->title, "Regular season");
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->lines[5], "");
    EXPECT_EQ(UGIMAN_ShowSkaterCaption(0, 3, 0), -1);
    EXPECT_EQ(UGIMAN_GetCurrentCaption(), nullptr);
    EXPECT_EQ(UGIMAN_ShowSkaterCaption(0, 3, 1), 0);
    // A player who has not scored: his condition fails, the plain caption.
    ASSERT_EQ(UGIMAN_ShowSkaterCaption(1, 4, 0), 0);
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->title, "Regular season");
}

TEST_F(Captions, PercentAfterAConversion) {
    uint8_t* rec = player_stats(1, 18);
    overlay_bits(rec, 0, 0, 11, 3);
    overlay_bits(rec, 16, 17, 26, 91); // save percentage
    ASSERT_EQ(UGIMAN_ShowGoalieCaption(1, 0, 0), 0);
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->lines[1], "Saves 91%");
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->name, "#20 First18 Last18");
}

TEST_F(Captions, ATeamCaptionShownBlocksItForTheWholeTeam) {
    ASSERT_EQ(UGIMAN_ShowTeamCaption(0, 0), 0);
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->name, "Kingsreach");
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->title, "Kingsreach");
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->lines[0], "Period 1"); // the period counter 0, plus 1
    EXPECT_EQ(UGIMAN_ShowTeamCaption(0, 0), -1);
    for (int slot = 0; slot < 20; ++slot) EXPECT_TRUE(UGIMAN_Record(2, 0)->shown[slot]);
    EXPECT_FALSE(UGIMAN_Record(2, 0)->shown[20]);
    EXPECT_EQ(UGIMAN_ShowTeamCaption(1, 0), 0);
}

TEST_F(Captions, AFailingScriptShowsNothingAndANegativeFormatIsEmpty) {
    mkdata::UggCaption bad, empty;
    bad.title = {1054, {}};
    bad.lines[0] = {1055, {mkdata::ugi_assemble("push 1\npush 0\nidiv")}};
    bad.priority = 90;
    empty.title = {-1, {}};
    empty.lines[0] = {1055, {mkdata::ugi_assemble("push 4")}};
    empty.priority = 80;
    // A jump-free blob whose push reaches past its code is refused too.
    mkdata::Bytes cut = mkdata::ugi_assemble("push 1");
    cut[16] = 8;
    cut.resize(cut.size() - 4);
    mkdata::UggCaption outside;
    outside.title = {1054, {cut}};
    outside.priority = 70;
    for (const auto& c : {bad, outside}) {
        const mkdata::Bytes file = mkdata::make_ugg({c});
        ASSERT_EQ(UGIMAN_LoadCaptions(1, file.data(), file.size()), 1);
        EXPECT_EQ(UGIMAN_ShowSkaterCaption(0, 1, 1), -1);
        EXPECT_EQ(UGIMAN_GetCurrentCaption(), nullptr);
    }
    const mkdata::Bytes file = mkdata::make_ugg({empty});
    ASSERT_EQ(UGIMAN_LoadCaptions(1, file.data(), file.size()), 1);
    ASSERT_EQ(UGIMAN_ShowSkaterCaption(0, 1, 1), 0);
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->title, "");
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->lines[0], "Goals 4");
}

TEST_F(Captions, DamagedFilesAreRefusedWhole) {
    const mkdata::Bytes good = mkdata::overlay_caption_files()[1];
    // Every cut of the file: refused, or (cut at its end) whole.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(UGIMAN_LoadCaptions(1, good.data(), cut), -1) << cut;
    EXPECT_EQ(UGIMAN_LoadCaptions(1, good.data(), good.size()), 2);
    // A count past what the file holds, and a blob size past its end.
    mkdata::Bytes many = good;
    many[4] = 0xFF, many[5] = 0xFF;
    EXPECT_EQ(UGIMAN_LoadCaptions(1, many.data(), many.size()), -1);
    mkdata::Bytes huge = good;
    const size_t firstBlobSize = 4 + 4 + 8 + 8 + 4; // words, title, line 0's text and count
    huge[firstBlobSize + 3] = 0x7F;
    EXPECT_EQ(UGIMAN_LoadCaptions(1, huge.data(), huge.size()), -1);
    EXPECT_EQ(UGIMAN_RecordCount(1), 0);
    // More than the blob pool holds.
    mkdata::UggCaption big;
    big.lines[0] = {1055, {mkdata::Bytes(4000, 1)}};
    std::vector<mkdata::UggCaption> lots(12, big);
    const mkdata::Bytes over = mkdata::make_ugg(lots);
    EXPECT_EQ(UGIMAN_LoadCaptions(2, over.data(), over.size()), -1);
}

TEST_F(Captions, PickingWhoACaptionIsAboutKeepsTheCurrentCaption) {
    // Only a scoring skater has a caption of his class above the plain one;
    // teams have theirs; the goalies have the plain one.
    overlay_bits(player_stats(1, 4), 0, 12, 25, 3);
    UGIMAN_SetEntity(0, 7, UGI_SKATER, 1);
    int kinds[3] = {};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::srand(seed);
        int team = -1, entity = -1;
        UGIMAN_PickEntity(&team, &entity, 0);
        ASSERT_TRUE(team == 0 || team == 1) << seed; // every class has a caption for everyone
        if (entity == UGIMAN_NOENTITY)
            ++kinds[2];
        else if (entity >= 18)
            ++kinds[0];
        else
            ++kinds[1];
        // The caption being shown stays what it was.
        EXPECT_EQ(UGIMAN_GetCaptionRecord()->team, 0);
        EXPECT_EQ(UGIMAN_GetCaptionRecord()->entity, 7);
        ASSERT_NE(UGIMAN_GetCurrentCaption(), nullptr);
    }
    EXPECT_GT(kinds[0], 0);
    EXPECT_GT(kinds[1], 0);
    EXPECT_GT(kinds[2], 0);
}

TEST_F(Captions, TheGoalCaptionNamesScorerAssistsAndTime) {
    const int before = OVMAN::Queued();
    UGIMAN_ShowGoalCaption(0, 3, 5, UGIMAN_NOENTITY, 1, 1200 - 75);
    const UgiCaption* c = UGIMAN_GetCurrentCaption();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, UGI_PENALTY);
    EXPECT_STREQ(c->name, "#5 First3 Last3");
    EXPECT_STREQ(c->title, "POWER PLAY GOAL (1)");
    EXPECT_STREQ(c->lines[0], "Assist: First5 Last5");
    EXPECT_EQ(UGIMAN_MatchGoals(0, 3), 1);
    EXPECT_EQ(OVMAN::Queued(), before + 1) << "the scorer's panel is posted";
    gStats.player[0][3].sk.goals = 1; // the statistics count it after the caption
    UGIMAN_ShowGoalCaption(0, 3, UGIMAN_NOENTITY, UGIMAN_NOENTITY, 0, 600);
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->title, "GOAL (2)");
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->lines[0], "Unassisted");
    UGIMAN_ShowGoalCaption(1, 2, 4, 6, 2, 600);
    EXPECT_STREQ(UGIMAN_GetCurrentCaption()->lines[0], "Assists: First4 Last4, First6 Last6");
    gStats = StatsBlock{};
}

// An injury's time running out brings its caption up: the player's name,
// how long he is out and where he is hurt.
TEST_F(Captions, AnInjuryRunningOutShowsItsCaption) {
    struct Case {
        int player, severity, part;
        const char *name, *status, *where;
    } cases[] = {
        {27, 2, 1, "#9 First7 Last7", "Out for the game", "Shoulder"},
        {4, 1, 3, "#6 First4 Last4", "Day to day", "Ankle"},
    };
    for (const Case& c : cases) {
        gInjury = InjuryRecord{};
        gMatch.clockSeconds = 600, gMatch.clockTicks = 0, gMatch.stopped = 0;
        gPlayers[c.player].index = c.player;
        gInjury.time[c.player] = 1;
        gInjury.mustLeave[c.player] = c.severity;
        gInjury.part[c.player] = c.part;
        const int before = OVMAN::Queued();
        INJURY_Tick();
        const UgiCaption* caption = UGIMAN_GetCurrentCaption();
        ASSERT_NE(caption, nullptr) << c.player;
        EXPECT_STREQ(caption->name, c.name);
        EXPECT_STREQ(caption->title, "INJURY");
        EXPECT_STREQ(caption->lines[0], c.status);
        EXPECT_STREQ(caption->lines[3], c.where);
        EXPECT_EQ(OVMAN::Queued(), before + 1) << "the caption box is asked for";
    }
    gInjury = InjuryRecord{};
}

// A penalty note between plays names the penalized player and the one who
// serves it.
TEST_F(Captions, APenaltyNoteNamesItsPlayers) {
    gPenalty = PenaltyRecord{};
    gPenalty.applied[gPenalty.appliedCount++] = {1, 18, 19, PEN_MINOR, 8};
    ASSERT_EQ(UGIMAN_ShowPenaltyNote(0), 0);
    const UgiCaption* c = UGIMAN_GetCurrentCaption();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "#20 First18 Last18");
    EXPECT_STREQ(c->title, "PENALTY");
    EXPECT_EQ(std::string(c->lines[0]).rfind("Minor: ", 0), 0u) << c->lines[0];
    EXPECT_STREQ(c->lines[3], "Served by First8 Last8");
    EXPECT_EQ(UGIMAN_ShowPenaltyNote(1), -1);
    gPenalty = PenaltyRecord{};
}

// The scorer's count: this goal, his goals this match and his season's,
// the season left out of an all-star game (home side 30-33) and of the
// game modes 2 and 4; a goalie's from his own fields.
TEST_F(Captions, TheGoalCaptionCountsTheSeasonOutsideAllStarGames) {
    overlay_bits(player_stats(1, 6), 0, 12, 25, 9); // season goals
    overlay_bits(player_stats(1, 19), 8, 24, 31, 1); // a goalie's season goal
    struct Case {
        int home, mode, slot, matchGoals;
        const char* title;
    } cases[] = {
        {23, 0, 6, 2, "GOAL (12)"}, {30, 0, 6, 2, "GOAL (3)"}, {33, 0, 6, 0, "GOAL (1)"},
        {29, 0, 6, 0, "GOAL (10)"}, {23, 2, 6, 1, "GOAL (2)"},  {23, 4, 6, 1, "GOAL (2)"},
        {23, 0, 19, 0, "GOAL (2)"}, {31, 0, 19, 0, "GOAL (1)"},
    };
    for (const Case& c : cases) {
        gStats = StatsBlock{};
        gGameSetup.setup.team[0].word0 = uint32_t(c.home);
        gGameSetup.setup.gameMode = uint8_t(c.mode);
        if (c.slot < 18)
            gStats.player[1][c.slot].sk.goals = uint8_t(c.matchGoals);
        else
            gStats.player[1][c.slot].gk.goalsScored = uint8_t(c.matchGoals);
        UGIMAN_ShowGoalCaption(1, c.slot, UGIMAN_NOENTITY, UGIMAN_NOENTITY, 0, 600);
        ASSERT_NE(UGIMAN_GetCurrentCaption(), nullptr);
        EXPECT_STREQ(UGIMAN_GetCurrentCaption()->title, c.title) << c.home << " " << c.mode << " " << c.slot;
        char name[64];
        std::snprintf(name, sizeof name, "#%d First%d Last%d", c.slot + 2, c.slot, c.slot);
        EXPECT_STREQ(UGIMAN_GetCurrentCaption()->name, name);
    }
    EXPECT_TRUE(UGIMAN_IsAllStarGame()); // the last case's home side
    gStats = StatsBlock{};
    gGameSetup.setup.gameMode = 0;
}

} // namespace
