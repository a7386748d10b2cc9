// The statistics screens' tables over scripted match records: the summaries'
// rows from the summary log, the team comparison, the by-period counts, the
// skaters' and goalies' cells and orders, the stars' lines and the status
// line, with the builder's game texts.
#include "arena/replay/replay.h"
#include "broadcast/tests/overlay_fixture.h"
#include "frontend/ingame/screens/stats.h"
#include "frontend/ingame/screens/statsdata.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks the functions that turn match records into the text of the statistics screens, without
// opening a screen. Each test writes gStats, gMatch or the game set-up directly, calls the
// formatting or comparing function, and compares strings or orders. SetUp empties the records, so
// whatever a test leaves unset counts as zero. The log helpers append in call order, and a
// period's marker has to come before its goals and penalties.
class StatTables : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(overlay_world());
        overlay_players();
        gReplay.flags = 0;
        gStats = StatsBlock{};
        gMatch = MatchBlock{};
        gMatch.period = 1;
        gMatch.clockSeconds = 600;
    }
    // Appends without a bounds check, so a test must stay within the log's 256 entries.
    static void log(SummaryEntry e) { gStats.log[gStats.logCount++] = e; }
    static void period(int p) { log({0, 0, uint8_t(p), SUMMARY_MARKER, {0, 0, 0, 0}}); }
    // Minutes and seconds are the time left in the period. An assist of 255 means none, and the
    // flags are joined to the entry's type: 1 shows as (PP), 4 as (EN).
    static void goal(int p, int m, int s, int team, int scorer, int a1, int a2, int flags = 0) {
        log({uint8_t(m), uint8_t(s), uint8_t(p), uint8_t(SUMMARY_GOAL | flags),
             {uint8_t(team), uint8_t(scorer), uint8_t(a1), uint8_t(a2)}});
    }
    // The low bits of the code name the infraction and the top two its class: none set is a minor,
    // 0x40 a major, 0xC0 a game misconduct for that infraction, and 128 alone a plain game
    // misconduct.
    static void penalty(int p, int m, int s, int team, int place, int code) {
        log({uint8_t(m), uint8_t(s), uint8_t(p), SUMMARY_PENALTY, {uint8_t(team), uint8_t(place), uint8_t(code), 0}});
    }
    // Each row as "team|first|second|time".
    static std::vector<std::string> rows(int kind) {
        std::vector<GMSummaryRow> out(GM_SUMMARY_MAXROWS);
        // The builder is told the capacity and returns the number of rows it filled; only those
        // are read.
        const int n = GMBuildSummaryRows(kind, out.data(), int(out.size()));
        std::vector<std::string> text;
        for (int i = 0; i < n; ++i)
            text.push_back(std::string(out[i].team) + "|" + out[i].first + "|" + out[i].second + "|" + out[i].time);
        return text;
    }
};

TEST_F(StatTables, TheScoringSummaryListsPeriodsGoalsAndTheShootout) {
    gGameSetup.setup.rules = 3u << 19; // five-minute overtime
    period(0);
    goal(0, 3, 0, 0, 4, 255, 255, 1); // unassisted power-play goal with 3:00 left
    goal(0, 0, 30, 1, 2, 5, 7);
    // A penalty among the goals must leave no row in the scoring summary.
    penalty(0, 10, 0, 1, 3, 2);
    period(1); // three rows before it: a spacing row
    period(2);
    // 12:05 left of twenty minutes gives 7:55.
    goal(2, 12, 5, 1, 6, 8, 255, 4);
    period(3);
    // 4:00 left of a five-minute overtime gives 1:00; with a twenty-minute one it would read
    // 16:00.
    goal(3, 4, 0, 0, 9, 1, 255);
    // Period 255 is the shootout. Its heading appears although no marker was logged, and its rows
    // leave the assists and the time blank.
    goal(255, 0, 0, 0, 3, 255, 255);
    goal(255, 0, 0, 1, 5, 255, 255);
    // The blank row depends on how many rows come before a heading: three and eight get one, six
    // and eleven do not.
    const std::vector<std::string> expected = {
        "FIRST PERIOD|||",
        "KIN|Last4 (PP)|Unassisted|17:00",
        "GRE|Last2 |(Last5, Last7)|19:30",
        "|||",
        "SECOND PERIOD|||",
        "|NO SCORING||",
        "THIRD PERIOD|||",
        "GRE|Last6 (EN)|(Last8)|7:55",
        "|||",
        "1 OVERTIME|||",
        "KIN|Last9 |(Last1)|1:00",
        "SHOOTOUT|||",
        "KIN|Last3 | |",
        "GRE|Last5 | |",
    };
    EXPECT_EQ(rows(GM_SUMMARY_GOALS), expected);
}

TEST_F(StatTables, ThePenaltySummaryNamesInfractionsAndLengths) {
    period(0);
    penalty(0, 15, 0, 1, 3, 2);          // hooking, minor
    penalty(0, 10, 0, 0, 7, 0x40 | 11);  // checking from behind, major
    penalty(0, 9, 0, 0, 8, 0xC0 | 11);   // a major with a game misconduct
    penalty(0, 8, 0, 0, 8, 128);
    period(1);
    // A goal does not count as content here, so the second period still says NO PENALTIES.
    goal(1, 5, 0, 0, 1, 255, 255);
    period(255);
    const std::vector<std::string> expected = {
        "FIRST PERIOD|||",
        "GRE|Last3|Hooking (Minor)|5:00",
        "KIN|Last7|Checking from behind (Major)|10:00",
        "KIN|Last8|Checking from behind (Game misconduct)|11:00",
        "KIN|Last8|Game misconduct|12:00",
        "SECOND PERIOD|||",
        "|NO PENALTIES||", // and nothing of the shootout
    };
    EXPECT_EQ(rows(GM_SUMMARY_PENALTIES), expected);
    // The count alone decides what is read: the old entries are still in the log, yet no row comes
    // out.
    gStats.logCount = 0;
    EXPECT_TRUE(rows(GM_SUMMARY_PENALTIES).empty());
    gStats.logCount = 999; // a damaged count reads the log's 256 entries
    EXPECT_LE(rows(GM_SUMMARY_GOALS).size(), size_t(GM_SUMMARY_MAXROWS));
}

TEST_F(StatTables, ElapsedTimeUsesTheOvertimeLength) {
    // Periods 0 to 2 last twenty minutes whatever the rule. From period 3 on the rule sets the
    // length: 0 and 6 give twenty minutes, 4 and 5 give five, so 0:30 left under rule 5 is 4:30.
    struct Case {
        int rules, period, minutes, seconds;
        const char* shown;
    } cases[] = {
        {0, 0, 3, 0, "17:00"}, {0, 2, 0, 0, "20:00"}, {0, 3, 19, 59, "0:01"},
        {4, 3, 4, 0, "1:00"},  {5, 4, 0, 30, "4:30"}, {6, 3, 4, 0, "16:00"},
    };
    for (const Case& c : cases) {
        // The overtime rule sits in the set-up word from bit 19 up.
        gGameSetup.setup.rules = uint32_t(c.rules) << 19;
        char out[8];
        GMElapsedTime(c.period, c.minutes, c.seconds, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.rules << " " << c.period;
    }
}

TEST_F(StatTables, TheTeamComparisonReadsTheTeamRecords) {
    StatsTeam& home = gStats.team[0];
    StatsTeam& away = gStats.team[1];
    // Shooting is 2 of 15, or 13.3, and 125 seconds of power play read 2:05.
    home.goals = 2, home.shots = 15, home.faceoffsWon = 12, home.powerPlaySeconds = 125;
    // 305 ticks at five a second are 61 seconds, shown as 1:01.
    home.powerPlayGoals = 1, home.powerPlays = 3, home.possessionBeyondBlue = 5 * 61; // five ticks a clock second
    // No shots must give 0.0 and not a division by zero. Face-offs are shown out of both teams'
    // wins, 12 + 9 = 21.
    away.goals = 1, away.shots = 0, away.faceoffsWon = 9;
    struct Case {
        int row;
        const char *home, *away;
    } cases[] = {
        {0, "2", "1"}, {1, "15", "0"}, {2, "13.3", "0.0"}, {3, "1 / 3", "0 / 0"},
        {4, "2:05", "0:00"}, {10, "12 / 21", "9 / 21"}, {16, "0.0", "0.0"}, {17, "1:01", "0:00"},
    };
    for (const Case& c : cases) {
        char h[16], a[16];
        GMTeamStatValue(c.row, 0, h, sizeof h);
        GMTeamStatValue(c.row, 1, a, sizeof a);
        EXPECT_STREQ(h, c.home) << c.row;
        EXPECT_STREQ(a, c.away) << c.row;
    }
    // A label is the number of a game text, not the text itself.
    EXPECT_EQ(GMTeamStatLabel(0), 266);
    EXPECT_EQ(GMTeamStatLabel(17), 519);
}

TEST_F(StatTables, TheSecondPeriodCountsTwoPeriodsAndLeavesTheOvertimeBlank) {
    // Period 1 is the second, so two columns hold numbers, the third shows a dash and the overtime
    // cell stays empty. Column 0 is the team's name and column 5 the total.
    gMatch.period = 1;
    StatsTeam& home = gStats.team[0];
    home.periodGoals[0] = 1, home.periodGoals[1] = 2, home.goals = 3;
    home.periodShots[0] = 8, home.periodShots[1] = 6, home.shots = 14;
    const char* goals[6] = {"Kingsreach", "1", "2", "-", "", "3"};
    const char* shots[6] = {"Kingsreach", "8", "6", "-", "", "14"};
    for (int k = 0; k < 6; ++k) {
        char g[32], s[32];
        GMPeriodCell(0, 0, k, g, sizeof g);
        GMPeriodCell(1, 0, k, s, sizeof s);
        EXPECT_STREQ(g, goals[k]) << k;
        EXPECT_STREQ(s, shots[k]) << k;
    }
    EXPECT_STREQ(GMPeriodHeader(0, 4), "-");
    // Once period 3 is reached the overtime column gets its heading, and its cell shows 0 instead
    // of a blank.
    gMatch.period = 3;
    EXPECT_STREQ(GMPeriodHeader(0, 4), "OT");
    char ot[8];
    GMPeriodCell(0, 0, 4, ot, sizeof ot);
    EXPECT_STREQ(ot, "0");
}

TEST_F(StatTables, SkaterCellsFormatTheirColumns) {
    StatsPlayer& p = gStats.player[0][3];
    p.sk.goals = 1, p.sk.assists = 2, p.word = 3; // three shots
    // 625 ticks are 125 seconds, which the ice-time column shows as 2:05.
    p.iceTime = 5 * 125;
    gStats.player[0][4].sk.plusMinus = 3;
    gStats.player[0][5].sk.plusMinus = -2;
    // Player 6 has no record: an even plus-minus reads E, and a shooting percentage without shots
    // reads 0.0. A positive plus-minus carries its sign.
    struct Case {
        int player, column;
        const char* shown;
    } cases[] = {
        {3, 0, "F. Last3"}, {3, 1, "5"},      {3, 5, "3"},     {3, 10, "33.3"}, {3, 13, "2:05"},
        {4, 6, "+3"},       {5, 6, "-2"},     {6, 6, "E"},     {6, 10, "0.0"},  {6, 2, "NONE"},
    };
    for (const Case& c : cases) {
        char out[32];
        GMSkaterCell(c.player, c.column, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.player << " " << c.column;
    }
}

TEST_F(StatTables, GoalieCellsWithoutShotsOrTimeShowZeros) {
    StatsPlayer& g = gStats.player[0][18];
    // 12000 ticks are 2400 seconds, or 40:00. Two goals in forty minutes make an average of 3.00
    // an hour, and 18 saves of 20 shots make 90.0.
    g.gk.shotsAgainst = 20, g.gk.goalsAgainst = 2, g.iceTime = 5 * 2400;
    char out[16];
    const struct {
        // Player 19 has neither shots nor ice time, the two divisors of these columns.
        int player, column;
        const char* shown;
    } cases[] = {{18, 3, "20"}, {18, 4, "18"}, {18, 5, "90.0"}, {18, 7, "3.00"}, {18, 12, "40:00"},
                 {19, 5, "0.0"}, {19, 7, "0.00"}};
    for (const auto& c : cases) {
        GMGoalieCell(c.player, c.column, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.player << " " << c.column;
    }
}

TEST_F(StatTables, SortsKeepTeamsApartAndTiesInNameOrder) {
    // Equal goals: last names decide, then first names; the away side
    // stays behind the home side whatever its goals.
    auto name = [](int player, const char* first, const char* last) {
        // Players are numbered across both teams, 20 to each, so 20 is the first entry of team 1.
        SetupPlayerEntry& e = gGameSetup.setup.team[player / 20].entries[player % 20];
        // Each name has 16 bytes in the player's record, the first name at 12 and the last at 28;
        // snprintf keeps room for the closing zero.
        std::snprintf(reinterpret_cast<char*>(e.player + 12), 16, "%s", first);
        std::snprintf(reinterpret_cast<char*>(e.player + 28), 16, "%s", last);
    };
    name(0, "BEN", "STONE"), name(1, "ADAM", "STONE"), name(2, "CARL", "ASH"), name(3, "DAN", "MOSS");
    name(20, "EVAN", "BIRCH");
    gStats.player[0][0].sk.goals = 2, gStats.player[0][1].sk.goals = 2, gStats.player[0][2].sk.goals = 2;
    gStats.player[0][3].sk.goals = 3, gStats.player[1][0].sk.goals = 9;
    std::vector<int16_t> order = {20, 0, 1, 2, 3};
    // A negative result puts the first player ahead. Player 3 leads with three goals, ASH comes
    // before the two STONEs, ADAM before BEN, and player 20 stays last despite nine goals.
    std::stable_sort(order.begin(), order.end(), [](int a, int b) { return GMCompareSkaters(3, a, b) < 0; });
    EXPECT_EQ(order, (std::vector<int16_t>{3, 2, 1, 0, 20}));
    // The position column's order: 0, 1, 3, 2, 4, 5.
    const int positions[6] = {5, 2, 3, 4, 1, 0};
    for (int i = 0; i < 6; ++i) overlay_bits(gGameSetup.setup.team[0].entries[i].player, 0, 12, 14, uint32_t(positions[i]));
    std::vector<int16_t> byPosition = {0, 1, 2, 3, 4, 5};
    std::stable_sort(byPosition.begin(), byPosition.end(),
                     [](int a, int b) { return GMCompareSkaters(2, a, b) < 0; });
    // Player 2 has position 3 and player 1 position 2, so 2 comes before 1: this is where the
    // column departs from plain number order.
    EXPECT_EQ(byPosition, (std::vector<int16_t>{5, 4, 2, 1, 3, 0}));
    // Goalies' against average goes lowest first.
    gStats.player[0][18].gk.goalsAgainst = 1, gStats.player[0][18].iceTime = 5 * 600;
    // One goal in ten minutes is an average of 6.00, one in twenty is 3.00, so goalie 19 goes
    // first and the comparison is positive.
    gStats.player[0][19].gk.goalsAgainst = 1, gStats.player[0][19].iceTime = 5 * 1200;
    EXPECT_GT(GMCompareGoalies(7, 18, 19), 0);
}

TEST_F(StatTables, StarsShowRankTeamNameAndTheirNumbers) {
    // 38 is entry 18 of team 1, a goalie, so that star's last line counts saves; -1 leaves the
    // third star empty.
    gStats.stars[0] = 3, gStats.stars[1] = 38, gStats.stars[2] = -1;
    gStats.player[0][3].sk.goals = 1, gStats.player[0][3].sk.assists = 2;
    gStats.player[1][18].gk.shotsAgainst = 30, gStats.player[1][18].gk.goalsAgainst = 1;
    char lines[4][48];
    // The caller supplies the measure of text width, so the test can force the short name at 20 a
    // character and allow the full one at 10 within the same 216.
    auto wide = [](const char* text) { return int(std::strlen(text)) * 20; };
    ASSERT_TRUE(GMStarLines(0, lines, wide, 216));
    EXPECT_STREQ(lines[0], "FIRST STAR");
    EXPECT_STREQ(lines[1], "Kingsreach");
    EXPECT_STREQ(lines[2], "F. Last3"); // "First3 Last3" is 240 wide
    EXPECT_STREQ(lines[3], "1 GOAL, 2 ASSISTS");
    auto narrow = [](const char* text) { return int(std::strlen(text)) * 10; };
    ASSERT_TRUE(GMStarLines(0, lines, narrow, 216));
    // Twelve characters at 10 are 120 wide, so the full name fits.
    EXPECT_STREQ(lines[2], "First3 Last3");
    ASSERT_TRUE(GMStarLines(1, lines, wide, 216));
    EXPECT_STREQ(lines[1], "Greyhaven");
    // 30 shots less 1 goal.
    EXPECT_STREQ(lines[3], "29 SAVES");
    // An empty star reports false, so the caller must check the result before it uses the lines.
    EXPECT_FALSE(GMStarLines(2, lines, wide, 216));
}

TEST_F(StatTables, TheStatusLineFollowsTheMatchState) {
    auto status = []() {
        // The title comes back in a block that the caller has to release with MEM_free, so it is
        // copied into a string first.
        char* block = GMGameStatusTitle(nullptr);
        std::string s = block ? block : "(none)";
        MEM_free(block);
        return s;
    };
    // 754 seconds are 12 minutes and 34 seconds.
    gMatch.period = 1, gMatch.clockSeconds = 754;
    EXPECT_EQ(status(), "12:34 2ND");
    // A full clock means that this period has not begun, so the line names the one before it; a
    // clock at zero names the current one.
    gMatch.clockSeconds = 1200;
    EXPECT_EQ(status(), "END OF 1ST PERIOD");
    gMatch.clockSeconds = 0;
    EXPECT_EQ(status(), "END OF 2ND PERIOD");
    // The replay flag wins over the clock, which still stands at zero here.
    gReplay.flags = 1;
    EXPECT_EQ(status(), "REPLAY");
    gReplay.flags = 0;
    // A title passed in replaces the match state, and the result is released in the same way as a
    // built one.
    char* given = GMGameStatusTitle("PAUSED");
    ASSERT_NE(given, nullptr);
    EXPECT_STREQ(given, "PAUSED");
    MEM_free(given);
}

} // namespace
