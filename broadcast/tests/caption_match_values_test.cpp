// The caption machine's values that read this match's statistics: the
// player's and the side's records and the summary log's newest goal.
#include "broadcast/captions/ugiman.h"
#include "match/stats/stats.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test writes figures into the global match statistics and reads them back through the
// caption machine's numbered values. The fixture clears gStats before and after every test, and
// saves and restores the shared caption record, because value() overwrites that record's class,
// team and entity to choose whom an id is about.
class CaptionMatchValues : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&gStats, 0, sizeof gStats);
        saved_ = *UGIMAN_GetCaptionRecord();
    }
    void TearDown() override {
        std::memset(&gStats, 0, sizeof gStats);
        *UGIMAN_GetCaptionRecord() = saved_;
    }
    static int32_t value(int entityClass, int team, int entity, int id) {
        UgiCaption* c = UGIMAN_GetCaptionRecord();
        c->entityClass = entityClass, c->team = team, c->entity = entity;
        return UGIMAN_GetValue(id);
    }
    UgiCaption saved_;
};

TEST_F(CaptionMatchValues, PlayerAndSideRecordsOfTheMatch) {
    StatsPlayer& goalie = gStats.player[1][18];
    goalie.iceTime = 5400;
    goalie.gk.shotsAgainst = 31;
    goalie.gk.goalsAgainst = 2;
    goalie.gk12.savesInRow = 7;
    EXPECT_EQ(value(0, 1, 18, 83), 5400);
    EXPECT_EQ(value(0, 1, 18, 84), 31);
    EXPECT_EQ(value(0, 1, 18, 87), 2); // byte 6
    EXPECT_EQ(value(0, 1, 18, 93), 0); // beyond the goalie's ids

    StatsPlayer& skater = gStats.player[0][4];
    skater.iceTime = 900;
    skater.sk.goals = 2;
    skater.sk.plusMinus = -1;
    // Several small fields share one word: id 98 must find 3 in the low bits and id 99 the 5 that
    // starts at bit 7.
    skater.flags = 3u | 5u << 7;
    skater.word = 4u | 1u << 18 | 1u << 31;
    // The plus/minus of -1 is expected as 255, so id 95 gives the byte without its sign.
    const std::pair<int, int32_t> ids[] = {{91, 900}, {92, 2},  {95, 255}, {98, 3},  {99, 5},
                                           {102, 4},  {105, 1}, {106, 0},  {111, 1}, {110, 0}};
    for (auto [id, want] : ids) EXPECT_EQ(value(1, 0, 4, id), want) << id;

    // Whole minutes are expected: 150 seconds give 2, with the odd 30 dropped, and 600 give 10.
    gStats.team[0].powerPlaySeconds = 150;
    gStats.team[0].penaltySeconds = 600;
    gStats.team[0].shots = 27;
    EXPECT_EQ(value(2, 0, UGIMAN_NOENTITY, 147), 27);
    EXPECT_EQ(value(2, 0, UGIMAN_NOENTITY, 160), 2);  // minutes of power play
    EXPECT_EQ(value(2, 0, UGIMAN_NOENTITY, 162), 10); // minutes of penalties
}

TEST_F(CaptionMatchValues, NewestGoalOfTheSummaryLog) {
    EXPECT_EQ(UGIMAN_GetValue(1031), -1);
    EXPECT_EQ(UGIMAN_GetValue(1032), -1);
    const GameSetupRecord keep = gGameSetup.setup;
    // Bit 12 is set above each player number, so 321 comes back only if that bit is left out.
    DB_Put32(gGameSetup.setup.team[1].entries[6].player, 0, 0x1000u | 321);
    DB_Put32(gGameSetup.setup.team[0].entries[2].player, 0, 0x1000u | 123);
    gStats.logCount = 3;
    gStats.log[0] = {12, 30, 0, SUMMARY_GOAL, {0, 2, 255, 255}};
    gStats.log[1] = {5, 10, 1, SUMMARY_GOAL | 1, {1, 6, 255, 255}}; // a power-play goal
    gStats.log[2] = {4, 0, 1, SUMMARY_PENALTY, {0, 3, 3, 0}};
    // Id 1031 accepts the power-play goal of entry 1, while 1032 passes it over for entry 0: 12 *
    // 60 + 30 = 750 seconds.
    EXPECT_EQ(UGIMAN_GetValue(1031), 321);
    EXPECT_EQ(UGIMAN_GetValue(1032), 12 * 60 + 30); // the newest plain goal
    EXPECT_EQ(UGIMAN_GetValue(1033), 0);
    gGameSetup.setup = keep;
}

} // namespace
