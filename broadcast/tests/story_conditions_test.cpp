// The 49 story conditions over one fixture of the match, each with a case
// that holds and one that does not where it can hold at all, and the edges
// of the clock, period and empty-net rules.
#include "broadcast/story/conditions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Side 0 leads 3-1 and outshoots 1; 4:00 left in the third period (the
// fifth period start: odd), side 1's net is empty.
StoryFacts condition_fixture() {
    // Members not set here keep what StoryFacts starts with, and many of the false rows in the
    // table rest on that, such as slot 8 having no hits and not being on the ice.
    StoryFacts f;
    // A lead of exactly two puts both margin conditions on their edge: more than 1 holds and more
    // than 2 does not, read from side 0 as winning and from side 1 as losing.
    f.goals[0] = 3, f.goals[1] = 1;
    f.shots[0] = 20, f.shots[1] = 12;
    f.shootoutGoals[0] = 2, f.shootoutGoals[1] = 2;
    f.secondsLeft = 240;
    f.period = 2;
    // Starts count from zero, so 2 is an odd period by the rule, as in the alternation checked in
    // the clock test below.
    f.periodStarts = 2;
    // Slot 18 is in side 0's net, and -1 means nobody is in side 1's. The two empty-net conditions
    // read this one pair from opposite sides.
    f.goalie[0] = 18, f.goalie[1] = -1;
    f.goon[0] = 7;
    f.attacksDown[0] = true;
    f.faceoffY = -1700;
    // Players are numbered across both sides, side 1 beginning at 20: 25 is side 1's slot 5, and
    // the goon's partner 24 below is its slot 4.
    f.lastToucher = 25;
    f.pendingPenalties[1] = 1;
    f.releasedOnGoal[1] = true;
    f.gameType = 3;
    // The overtime kind sits in the rules word from bit 19. Kind 4 is one that IsRegOT accepts, so
    // its false row comes from the period alone.
    f.rules = 4u << 19;
    f.firstTeamKind = 5;
    StoryPlayerFacts& g = f.player[0][18];
    // 2400 seconds with one goal against make 40 minutes a goal, so a limit of 41 holds and 40
    // does not. 12 faced less 1 in make 11 saves, which puts SavesGT's edge between 10 and 11.
    g.seconds = 2400, g.shotsFaced = 12, g.goalsAgainst = 1, g.consecutiveSaves = 6, g.shotsThisPlay = 3;
    StoryPlayerFacts& backup = f.player[0][19];
    backup.shotsFaced = 5, backup.goalsAgainst = 2;
    StoryPlayerFacts& goon = f.player[0][7];
    goon.hitsThisShift = 2, goon.checkPartner = 24, goon.onIce = true, goon.ratings[4] = 80;
    f.player[1][4].ratings[0] = 90;
    // OpposingEnforcerOnIce looks at the other side: this player makes it hold for side 0. Side
    // 0's own goon is on the ice too but is given no such rating, so it fails for side 1.
    f.player[1][3].onIce = true, f.player[1][3].ratings[10] = 85;
    // Two players with status 3 count as two in the box, so more than 1 holds and more than 2 does
    // not.
    f.player[1][2].status = 3, f.player[1][6].status = 3;
    f.player[1][9].gone = true;
    f.player[0][5].milestone = 2;
    return f;
}

struct ConditionCase {
    const char* name;
    // p is the number a script gives the condition, 0 in rows where it plays no part. Slot -1 asks
    // about the side as a whole and not about one player.
    int p, side, slot;
    bool holds;
};

// The GT conditions are strict, so their rows come in pairs at the fixture's value less one and at
// the value itself: with 3 shots this play, 2 holds and 3 does not.
const ConditionCase kConditionCases[] = {
    {"MinutesPerGoalAgainstLT", 41, 0, 18, true}, // 40 minutes a goal
    {"MinutesPerGoalAgainstLT", 40, 0, 18, false},
    {"MinutesPerGoalAgainstLT", 99, 1, 18, false}, // no goals against: never
    {"ShotsThisPlayGT", 2, 0, 18, true},
    {"ShotsThisPlayGT", 3, 0, 18, false},
    {"TeamWinning", 0, 0, -1, true},
    {"TeamWinning", 0, 1, -1, false},
    {"BothGoaliesPlayed", 0, 0, -1, false},
    {"ConsecutiveSavesGT", 5, 0, 18, true},
    {"ConsecutiveSavesGT", 6, 0, 18, false},
    {"LosingByGT", 1, 1, -1, true},
    {"LosingByGT", 2, 1, -1, false},
    {"GameOver", 0, 0, -1, false},
    {"Overtime", 0, 0, -1, false},
    {"Shootout", 0, 0, -1, true}, // the shootout game type
    {"WinningByGT", 1, 0, -1, true},
    {"WinningByGT", 2, 0, -1, false},
    {"Period", 2, 0, -1, true},
    {"Period", 3, 0, -1, false},
    {"TimeLT", 240, 0, -1, true}, // at most, not below
    {"TimeLT", 239, 0, -1, false},
    {"Outshooting", 0, 0, -1, true},
    {"Outshooting", 0, 1, -1, false},
    {"OtherGoalieSavesGT", 2, 0, 18, true}, // the backup: 5 faced, 2 in
    {"OtherGoalieSavesGT", 3, 0, 18, false},
    {"OtherGoalieSavesGT", -1, 0, 5, false}, // no goalie slot: no answer
    {"OtherGoalieSavesEQ", 3, 0, 18, true},
    {"OtherGoalieSavesEQ", 11, 0, 19, true}, // the starter: 12 faced, 1 in
    {"DelayedPenaltiesEQ", 1, 1, -1, true},
    {"DelayedPenaltiesEQ", 1, 0, -1, false},
    {"DelayedPenaltiesGT", 0, 1, -1, true},
    {"DelayedPenaltiesGT", 1, 1, -1, false},
    {"PlayersInBoxGT", 1, 1, -1, true},
    {"PlayersInBoxGT", 2, 1, -1, false},
    {"PlayerReleasedOnGoal", 0, 1, -1, true},
    {"PlayerReleasedOnGoal", 0, 0, -1, false},
    {"GoalsAgainstGT", 0, 0, 18, true},
    {"GoalsAgainstGT", 1, 0, 18, false},
    {"OpponentScoreLT", 2, 0, -1, true},
    {"OpponentScoreLT", 1, 0, -1, false},
    {"SavesGT", 10, 0, 18, true},
    {"SavesGT", 11, 0, 18, false},
    {"FaceoffInZone", 0, 0, -1, true}, // side 0 attacks down, the spot at -1700
    {"FaceoffInZone", 0, 1, -1, false},
    {"CurrentGoalie", 0, 0, 18, true},
    {"CurrentGoalie", 0, 0, 19, false},
    {"CurrentGoalie", 0, 1, 18, false}, // the empty net: nobody
    {"IsQuickGame", 0, 0, -1, false},
    {"IsVorrund", 0, 0, -1, false},
    {"IsMedal", 0, 0, -1, true},
    {"OpponentEmptyNet", 0, 0, -1, true},
    {"OpponentEmptyNet", 0, 1, -1, false},
    {"MyEmptyNet", 0, 1, -1, true},
    {"MyEmptyNet", 0, 0, -1, false},
    {"GoalieScored", 0, 0, 18, false},
    {"TeamEQ", 0, 0, -1, true},
    {"TeamEQ", 0, 1, 4, false},
    {"IsMilestoneGoal", 0, 0, 5, true},
    {"IsMilestoneGoal", 0, 0, 6, false},
    {"OwnGoal", 0, 1, -1, true}, // the last touch was player 25's
    {"OwnGoal", 0, 0, -1, false},
    {"HitAgainstStar", 0, 0, 7, true}, // his partner 24 rates 90
    {"HitAgainstStar", 0, 0, 8, false},
    {"HitsThisShiftGT", 1, 0, 7, true},
    {"HitsThisShiftGT", 2, 0, 7, false},
    {"NoTeamGoon", 0, 1, -1, true},
    {"NoTeamGoon", 0, 0, -1, false},
    {"SkilledPlayer", 0, 0, 7, true},
    {"SkilledPlayer", 0, 0, 8, false},
    {"OpposingEnforcerOnIce", 0, 0, -1, true},
    {"OpposingEnforcerOnIce", 0, 1, -1, false},
    {"PlayerOnIce", 0, 0, 7, true},
    {"PlayerOnIce", 0, 0, 8, false},
    {"IsTeamGoon", 0, 0, 7, true},
    {"IsTeamGoon", 0, 0, -1, false},
    {"IsRegOT", 0, 0, -1, false}, // not overtime
    {"IsOddPeriod", 0, 0, -1, true},
    {"ShootoutMode", 0, 0, -1, true},
    {"ShootoutTied", 0, 0, -1, true},
    {"ShootoutSurvivalGoal", 0, 0, -1, false},
    {"ShootoutSurvivalSave", 0, 0, -1, false},
    {"TimeEQ", 240, 0, -1, true},
    {"TimeEQ", 241, 0, -1, false},
    {"IsPlayerGone", 0, 1, 9, true},
    {"IsPlayerGone", 0, 1, 8, false},
    {"PenaltyNotStarted", 0, 1, -1, true},
    {"PenaltyNotStarted", 0, 0, -1, false},
};

TEST(StoryConditions, EachOverTheFixtureMatch) {
    const StoryFacts f = condition_fixture();
    std::set<std::string> named;
    for (const ConditionCase& c : kConditionCases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.p) + " for " + std::to_string(c.side) + "," +
                     std::to_string(c.slot));
        const StoryCondition* cond = STORY_FindCondition(c.name);
        // A misspelt name has to stop the test here, since the next line calls through the
        // pointer.
        ASSERT_TRUE(cond);
        // The call takes side and slot before the parameter, while a row lists the parameter
        // first.
        EXPECT_EQ(cond->test(f, c.side, c.slot, c.p), c.holds);
        named.insert(c.name);
    }
    // Names go into a set, so several rows for one condition count once. A condition added without
    // a row here makes this fail.
    EXPECT_EQ(named.size(), size_t(STORY_CONDITIONS));
    EXPECT_EQ(STORY_FindCondition("TimeLess"), nullptr);
    EXPECT_STREQ(STORY_Condition(0)->name, "MinutesPerGoalAgainstLT");
    // Conditions are numbered from 0, so 48 is the last of the 49. Together with the check of
    // number 0 this pins both ends of the table's order.
    EXPECT_STREQ(STORY_Condition(48)->name, "PenaltyNotStarted");
}

TEST(StoryConditions, ClockPeriodsAndOvertimes) {
    StoryFacts f;
    const StoryCondition* timeLT = STORY_FindCondition("TimeLT");
    const StoryCondition* period = STORY_FindCondition("Period");
    const StoryCondition* odd = STORY_FindCondition("IsOddPeriod");
    const StoryCondition* regOT = STORY_FindCondition("IsRegOT");
    f.secondsLeft = 60;
    EXPECT_TRUE(timeLT->test(f, 0, -1, 60)); // exactly 60 left
    f.secondsLeft = 61;
    EXPECT_FALSE(timeLT->test(f, 0, -1, 60));
    // Periods 1-3 then overtimes: the odd rule alternates, overtimes
    // included; every overtime is period 3.
    const bool oddExpected[] = {true, false, true, false, true, false};
    for (int starts = 0; starts < 6; ++starts) {
        f.periodStarts = starts;
        // The period stops at 3 while the starts go on: starts 4 and 5 both give period 3, yet
        // differ in the odd rule.
        f.period = std::min(starts, 3);
        EXPECT_EQ(odd->test(f, 0, -1, 0), oddExpected[starts]) << starts;
        EXPECT_EQ(period->test(f, 0, -1, 3), starts >= 3) << starts;
    }
    // The facts still hold the last round of the loop above, 5 starts and period 3, so this runs
    // in overtime and only the kind decides. Kinds 3, 4 and 5 hold, the other five do not.
    for (uint32_t kind = 0; kind < 8; ++kind) {
        f.rules = kind << 19;
        EXPECT_EQ(regOT->test(f, 0, -1, 0), kind >= 3 && kind <= 5) << kind;
    }
}

} // namespace
