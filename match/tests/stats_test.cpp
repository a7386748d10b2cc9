// Match statistics: a scripted run of game events counted into the block,
// the summary log, the shootout scoreboard, the three stars, the profiles'
// results and the booking of a league game, read back through the league.
#include "match/tests/match_fixture.h"

#include "match/flow/flow.h"
#include "match/momentum/momentum.h"
#include "match/stats/booking.h"
#include "match/stats/stats.h"
#include "shell/league/glean.h"

using namespace matchtest;

namespace {

class Statistics : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        build();
        gMatch.stopped = 0;
        gMatch.shootout = 0;
        gMatch.clockHeld = 0;
        gMatch.period = 0;
        gMatch.periodCount = 0;
        gMatch.clockSeconds = 1000;
        for (int side = 0; side < 2; ++side) {
            gTeams[side].goalieOfRecord = int16_t(side * 20 + 18);
            gTeams[side].goalie = int16_t(side * 20 + 18);
            gTeams[side].onIceLimit = 5;
            gTeams[side].goals = 0;
            gMatch.actualSlots[side * 6] = int8_t(side * 20 + 18);
            for (int slot = 1; slot <= 5; ++slot) gMatch.actualSlots[side * 6 + slot] = int8_t(side * 20 + slot);
        }
        std::memset(gProfileCounters, 0, sizeof gProfileCounters);
    }
    static MatchPlayer* pl(int index) { return &gPlayers[index]; }
    // A goal as the game raises it: the shot on goal, then the goal.
    static void goal(int scorer, int goalie, int assist1 = -1, int assist2 = -1) {
        MatchTeam& t = gTeams[scorer / 20];
        t.assistCandidate1 = int16_t(assist1);
        t.assistCandidate2 = int16_t(assist2);
        GEVENT_Raise(5, pl(scorer), goalie >= 0 ? pl(goalie) : nullptr, 1, 0);
        GEVENT_Raise(6, pl(scorer), goalie >= 0 ? pl(goalie) : nullptr, 1, 0);
    }
};

TEST_F(Statistics, ScriptedEventsGiveTheCounts) {
    // A shot, saved.
    GEVENT_Raise(5, pl(3), pl(38), 0, 0);
    // A goal by 4 with two assists, on goalie 38, at even strength.
    goal(4, 38, 7, 9);
    // A hard check by 3 (strength 3) and a soft one (2), not counted.
    GEVENT_Raise(184, pl(3), pl(23), 3, 0);
    GEVENT_Raise(184, pl(3), pl(23), 2, 0);
    // A faceoff won beyond the blue line.
    pl(5)->attackY = 2000;
    GEVENT_Raise(25, pl(5), nullptr, 0, 0);
    // A penalty of four offences on 25: minor, major, one of no known
    // severity (the previous minutes) and a game misconduct (code 32).
    std::memset(gPendingPenalties, 0, sizeof gPendingPenalties);
    gPendingPenalties[0] = {26, {20, 21, 22, 32}, {2, 8, 3, 16}};
    GEVENT_Raise(142, pl(25), nullptr, 0, 0);
    // A power play for side 0.
    GEVENT_Raise(149, nullptr, nullptr, 0, 0);

    const StatsTeam& home = gStats.team[0];
    const StatsTeam& away = gStats.team[1];
    EXPECT_EQ(home.shots, 2);
    EXPECT_EQ(home.periodShots[0], 2);
    EXPECT_EQ(home.goals, 1);
    EXPECT_EQ(home.periodGoals[0], 1);
    EXPECT_EQ(away.goalsAgainst, 1);
    EXPECT_EQ(home.goalScorer[0], 4);
    EXPECT_EQ(home.goalGoalieFor[0], 18);
    EXPECT_EQ(home.goalGoalieAgainst[0], 38);
    EXPECT_EQ(home.bodyChecks, 1);
    EXPECT_EQ(home.faceoffsWon, 1);
    EXPECT_EQ(home.faceoffsWonBeyondBlue, 1);
    EXPECT_EQ(home.powerPlays, 1);
    EXPECT_EQ(away.timesShortHanded, 1);
    EXPECT_EQ(away.penalties, 4);
    EXPECT_EQ(away.penaltySeconds, (2 + 5 + 5 + 10) * 60);

    const StatsPlayer& scorer = gStats.player[0][4];
    EXPECT_EQ(scorer.sk.goals, 1);
    EXPECT_EQ(scorer.word & 0xFF, 1u);          // his shot
    EXPECT_NE(scorer.flags & (1u << 28), 0u);   // the match's first goal
    EXPECT_NE(scorer.word & (1u << 18), 0u);    // the winning goal so far
    EXPECT_EQ(gStats.player[0][3].word, 1u | 1u << 8); // one shot, one body check
    EXPECT_EQ(gStats.player[0][7].sk.assists, 1);
    EXPECT_EQ(gStats.player[0][9].sk.assists, 1);
    for (int slot = 1; slot <= 5; ++slot) {
        EXPECT_EQ(gStats.player[0][slot].sk.plusMinus, 1) << slot;
        EXPECT_EQ(gStats.player[1][slot].sk.plusMinus, -1) << slot;
    }
    const StatsPlayer& goalie = gStats.player[1][18];
    EXPECT_EQ(goalie.gk.shotsAgainst, 2);
    EXPECT_EQ(goalie.gk.goalsAgainst, 1);
    EXPECT_EQ(goalie.gk12.savesInRow, 0);
    EXPECT_EQ(goalie.gk12.shotsSinceFaceoff, 0); // the faceoff cleared it
    EXPECT_EQ(goalie.gk8.decision, 1);
    EXPECT_EQ(gStats.player[0][18].gk8.decision, 1);
    const StatsPlayer& offender = gStats.player[1][5];
    EXPECT_EQ(offender.sk.penaltyMinutes, 22);
    EXPECT_NE(offender.word & (1u << 31), 0u);

    // The profiles: side 0 without users counts into side words only.
    EXPECT_EQ(gProfileCounters[0][PW_GOALS + 1], 1);
    EXPECT_EQ(gProfileCounters[5][PW_SHOTS + 1], 2);
    EXPECT_EQ(gProfileCounters[0][PW_GOALS], 0);
    EXPECT_EQ(gProfileCounters[6][PW_PENALTYMINUTES], 22);
    EXPECT_EQ(gProfileCounters[0][PW_FACEOFFS], 1);

    // The summary log: the goal and the four penalties, from the sound cue.
    ASSERT_EQ(gStats.logCount, 5);
    const SummaryEntry& g = gStats.log[0];
    EXPECT_EQ(g.minute, 16);
    EXPECT_EQ(g.second, 40);
    EXPECT_EQ(g.kind, SUMMARY_GOAL);
    EXPECT_EQ(g.data[0], 0);
    EXPECT_EQ(g.data[1], 4);
    EXPECT_EQ(g.data[2], 7);
    EXPECT_EQ(g.data[3], 9);
    const uint8_t codes[4] = {20 - 17, 21 - 17 + 0x40, 22 - 17, 32 - 17 + 0x80};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gStats.log[1 + i].kind, SUMMARY_PENALTY);
        EXPECT_EQ(gStats.log[1 + i].data[0], 1);
        EXPECT_EQ(gStats.log[1 + i].data[1], 5);
        EXPECT_EQ(gStats.log[1 + i].data[2], codes[i]) << i;
    }
}

TEST_F(Statistics, GoalEdgeCases) {
    // A goalie who scores: his goal in byte 4, and 255 as the goal's scorer.
    goal(18, 38);
    EXPECT_EQ(gStats.player[0][18].gk.goalsScored, 1);
    EXPECT_EQ(gStats.player[0][18].gk.shotsAgainst, 0);
    EXPECT_EQ(gStats.team[0].goalScorer[0], 255);
    EXPECT_EQ(gStats.player[0][18].flags & (1u << 28), 0u); // no first-goal flag for a goalie

    // An empty net: booked to the goalie of record. Plus/minus counts at
    // even strength and short-handed: the goalie's goal gave side 1's
    // skaters -1, this one +1.
    gTeams[1].onIceLimit = 4;
    goal(22, -1);
    EXPECT_EQ(gStats.team[1].shortHandedGoals, 1);
    EXPECT_EQ(gStats.team[0].shortHandedGoalsAgainst, 1);
    EXPECT_EQ(gStats.team[1].emptyNetGoals, 1);
    EXPECT_EQ(gStats.player[0][18].gk.goalsAgainstEmptyNet, 1);
    EXPECT_EQ(gStats.player[1][2].sk.shortHandedGoals, 1);
    EXPECT_NE(gStats.player[1][2].word & (1u << 19), 0u); // it tied the game
    EXPECT_EQ(gStats.player[1][2].sk.plusMinus, 0);
    gTeams[1].onIceLimit = 5;
    // A power-play goal changes none.
    gTeams[0].onIceLimit = 4;
    goal(23, 18);
    EXPECT_EQ(gStats.player[1][2].sk.plusMinus, 0);
    EXPECT_EQ(gStats.player[0][2].sk.plusMinus, 0);
    EXPECT_EQ(gStats.team[1].powerPlayGoals, 1);
    EXPECT_EQ(gStats.player[1][3].sk.powerPlayGoals, 1);
    gTeams[0].onIceLimit = 5;

    // The 11th and later goals of a side overwrite the bytes of goal 9.
    for (int n = 0; n < 11; ++n) goal(1 + n % 17, 38);
    EXPECT_EQ(gStats.team[0].goals, 12);
    EXPECT_EQ(gStats.team[0].goalScorer[9], 11);
    EXPECT_EQ(gStats.team[0].goalScorer[8], 8);

    // A shootout goal changes no statistics; its mark goes on the scoreboard.
    const StatsTeam before = gStats.team[0];
    gMatch.shootout = 1;
    gMatch.period = 255;
    gMatch.shootoutAttempts = 12; // a sudden-death round: round 5
    goal(3, 38);
    EXPECT_EQ(std::memcmp(&before, &gStats.team[0], sizeof before), 0);
    EXPECT_EQ(STATS_GetShootoutMark(0, 5), 1);
    EXPECT_EQ(STATS_GetShootoutMark(0, 6), gTeams[0].shootoutGoals);
    GEVENT_Raise(175, pl(23), pl(18), 0, 0);
    EXPECT_EQ(STATS_GetShootoutMark(0, 5), 2);
    STATS_ResetShootout();
    EXPECT_EQ(STATS_GetShootoutMark(0, 5), 0);
}

TEST_F(Statistics, PenaltyMinutesBySeverity) {
    const int table[][2] = {{2, 2}, {4, 4}, {8, 5}, {16, 10}};
    for (const auto& row : table) {
        gStats.player[0][6].sk.penaltyMinutes = 0;
        std::memset(gPendingPenalties, 0, sizeof gPendingPenalties);
        gPendingPenalties[0] = {7, {20, 0, 0, 0}, {uint8_t(row[0]), 0, 0, 0}};
        GEVENT_Raise(142, pl(6), nullptr, 0, 0);
        EXPECT_EQ(gStats.player[0][6].sk.penaltyMinutes, row[1]) << row[0];
    }
}

TEST_F(Statistics, SummaryLogHoldsAtMost256) {
    for (int i = 0; i < STATS_LOGSIZE; ++i) ASSERT_TRUE(SUMMARY_AddMarker(i % 4, 0));
    EXPECT_FALSE(SUMMARY_AddGoal(60, 1, 0, 1, 255, 255, 0));
    EXPECT_EQ(gStats.logCount, STATS_LOGSIZE);
}

TEST_F(Statistics, ThreeStarsByTheRule) {
    // 4: two goals and an assist (30 + 5); 23: tying and winning goals
    // (5 x 6 x 2); 38: a shutout goalie with 30 shots against; 18: no ice
    // time; 11: three hard checks.
    gStats.player[0][4].sk.goals = 2;
    gStats.player[0][4].sk.assists = 1;
    gStats.player[1][3].word = 1u << 18 | 1u << 19;
    gStats.player[1][18].iceTime = 1000;
    gStats.player[1][18].gk.shotsAgainst = 30;
    gStats.player[0][11].word = 3u << 8;
    EXPECT_EQ(STATS_StarScore(4), 35);
    EXPECT_EQ(STATS_StarScore(23), 60);
    EXPECT_EQ(STATS_StarScore(38), 30);
    EXPECT_EQ(STATS_StarScore(18), -1000);
    EXPECT_EQ(STATS_StarScore(11), 3);
    gStats.player[1][18].gk.goalsAgainst = 1;
    EXPECT_EQ(STATS_StarScore(38), 15);
    gStats.player[1][18].gk.goalsAgainst = 2;
    EXPECT_EQ(STATS_StarScore(38), 0);
    gStats.player[1][18].gk.goalsAgainst = 0;
    MATCH_ChooseStars();
    EXPECT_EQ(gStats.stars[0], 23);
    EXPECT_EQ(gStats.stars[1], 4);
    EXPECT_EQ(gStats.stars[2], 38);
    EXPECT_EQ(gMatch.stars[0], 23);
}

TEST_F(Statistics, SummaryLinesGiveScoreShotsAndStars) {
    goal(4, 38);
    gMatch.period = 1;
    goal(23, 18);
    GEVENT_Raise(5, pl(23), pl(18), 0, 0);
    gStats.stars[0] = 23, gStats.stars[1] = 4, gStats.stars[2] = 18;
    char lines[4][96];
    ASSERT_EQ(STATS_SummaryLines(lines, 4), 4);
    EXPECT_STREQ(lines[0], "summary score 1 1 periods 1-0 0-1 0-0 0-0");
    EXPECT_STREQ(lines[1], "summary goals 1 1");
    EXPECT_STREQ(lines[2], "summary shots 1 2 periods 1-0 0-2 0-0 0-0");
    EXPECT_STREQ(lines[3], "summary stars 23 4 18");
}

TEST_F(Statistics, EndOfMatchCountsResultsIntoProfiles) {
    gMatch.period = 2;
    gMatch.periodCount = 2;
    gMatch.clockSeconds = 0;
    gTeams[0].goals = 3;
    gTeams[1].goals = 0;
    ASSERT_EQ(MATCH_EvaluateEnd(), 0);
    gProfileCounters[0][PW_WINSTREAK] = 4;
    gProfileCounters[0][PW_BESTWINSTREAK] = 4;
    gProfileCounters[6][PW_WINSTREAK] = 2;
    STATS_EndOfMatch();
    EXPECT_EQ(gProfileCounters[0][PW_WINS], 1);
    EXPECT_EQ(gProfileCounters[0][PW_WINSTREAK], 5);
    EXPECT_EQ(gProfileCounters[0][PW_BESTWINSTREAK], 5);
    EXPECT_EQ(gProfileCounters[0][PW_SHUTOUTS], 1);
    EXPECT_EQ(gProfileCounters[3][PW_MINUTES], 60);
    EXPECT_EQ(gProfileCounters[6][PW_LOSSES], 1);
    EXPECT_EQ(gProfileCounters[6][PW_WINSTREAK], 0);
    EXPECT_EQ(gProfileCounters[6][PW_SHUTOUTS], 0);
}

TEST_F(Statistics, LeagueBookingReadsBackThroughTheLeague) {
    ASSERT_EQ(DB_IsOpen(), 0);
    const std::string path = std::string(plat::game_dir()) + "/DB/krvlg000.dbf";
    const std::string original = read_file(path);
    const GameSetupRecord& s = setup();
    const int scorerId = int(DB_Get32(s.team[0].entries[4].player) & 0xFFF);
    const int goalieId = int(DB_Get32(s.team[1].entries[18].player) & 0xFFF);
    ASSERT_EQ((DB_Get32(s.team[1].entries[18].player) >> 12) & 7, 5u);
    auto stats_block = [](int id) {
        std::vector<uint8_t> b(32);
        std::memcpy(b.data(), DB_GetSeasonStats(id, 1), 32);
        return b;
    };
    const std::vector<uint8_t> scorerBefore = stats_block(scorerId);
    const std::vector<uint8_t> goalieBefore = stats_block(goalieId);
    const int16_t winsBefore = DB_Get16(DB_GetTeamRecord(s.homeTeam, 1), 2);
    const int16_t lossesBefore = DB_Get16(DB_GetTeamRecord(s.awayTeam, 1), 4);
    const int summariesBefore = std::max(0, DB_TableCount(DBKEY_SEASONSUMMARIES));

    // Two goals by entry 4 of the home side, one assisted by entry 7; both
    // sides' players on the ice for the game.
    goal(4, 38, 7);
    gMatch.period = 2;
    goal(4, 38);
    for (auto& side : gStats.player)
        for (StatsPlayer& p : side) p.iceTime = 60 * 30 * 20;
    gMatch.periodCount = 2;
    gMatch.clockSeconds = 0;
    gGameSetup.setup.gameMode = 5;
    ASSERT_EQ(MATCH_EvaluateEnd(), 0);
    STATS_EndOfMatch();

    // The league as the loader reads it from the file.
    DB_CloseLeague();
    ASSERT_EQ(DB_OpenLeague(), 0);
    EXPECT_EQ(DB_TableCount(DBKEY_SEASONSUMMARIES), summariesBefore + 1);
    auto bits = [](const std::vector<uint8_t>& b, int w, int lo, int hi) {
        return int((DB_Get32(b.data(), 4 * w) >> lo) & ((1u << (hi - lo + 1)) - 1));
    };
    const std::vector<uint8_t> scorer = stats_block(scorerId);
    EXPECT_EQ(bits(scorer, 0, 0, 11), bits(scorerBefore, 0, 0, 11) + 1);   // games
    EXPECT_EQ(bits(scorer, 0, 12, 25), bits(scorerBefore, 0, 12, 25) + 2); // goals
    EXPECT_EQ(bits(scorer, 7, 13, 27), bits(scorerBefore, 7, 13, 27) + 2); // points
    EXPECT_EQ(bits(scorer, 4, 0, 15), bits(scorerBefore, 4, 0, 15) + 2);   // shots
    const std::vector<uint8_t> goalie = stats_block(goalieId);
    EXPECT_EQ(bits(goalie, 1, 11, 21), bits(goalieBefore, 1, 11, 21) + 1); // a loss
    EXPECT_EQ(bits(goalie, 2, 11, 23), bits(goalieBefore, 2, 11, 23) + 2); // goals against
    EXPECT_EQ(bits(goalie, 4, 0, 16), bits(goalieBefore, 4, 0, 16) + 2);   // shots against
    EXPECT_EQ(DB_Get16(DB_GetTeamRecord(s.homeTeam, 1), 2), winsBefore + 1);
    EXPECT_EQ(DB_Get16(DB_GetTeamRecord(s.awayTeam, 1), 4), lossesBefore + 1);

    // The gleaner finds the game as the teams' last meeting.
    GLEAN_Run(&gGameSetup);
    const GleanedStats* gleaned = GLEAN_Stats(&gGameSetup);
    EXPECT_EQ(gleaned->lastMeeting[0], 2);
    EXPECT_EQ(gleaned->lastMeeting[1], 0);
    EXPECT_EQ(gleaned->lastMeeting[2], s.homeTeam);

    // The other tests keep the league as it was.
    DB_CloseLeague();
    write_file(path, std::vector<uint8_t>(original.begin(), original.end()));
    DB_ReleaseAll();
    ASSERT_EQ(DB_ScanLeagues(), 0);
    ASSERT_EQ(DB_SelectLeague(nullptr, 0), 0);
    ASSERT_EQ(DB_OpenLeague(), 0);
}

} // namespace
