/*
 * Answers the yes-or-no questions that story scripts ask about the match. Each question is a row
 * in one constant table: a name, a flag for whether it takes a number, and a test over a
 * StoryFacts snapshot. The tests get a side, a slot and that number, and read player data mostly
 * through StoryFacts::of, which copes with targets that have no player. Lookup by name or by index
 * hands out pointers into the same table, and no test changes the facts.
 */
#include "broadcast/story/conditions.h"

#include <cstring>

namespace {

using F = const StoryFacts&;

// Works only for sides 0 and 1: a side of -1 would give 2, past the end of the two-sided arrays.
int other(int s) {
    return 1 - s;
}
bool goalie_slot(int k) {
    return k == 18 || k == 19;
}
// Match-wide player number, 0 to 39: side 1, slot 7 is 27. A slot of -1 on side 0 gives -1, which
// could equal a negative "none" in goalie or goon, so the tests that compare with those check k >=
// 0 first.
int number(int s, int k) {
    return s * 20 + k;
}
// Shots faced less goals against of the side's other goalie.
int other_goalie_saves(F f, int s, int k) {
    // Any slot but 18 reads goalie 18, even a skater's, so callers check goalie_slot first.
    const StoryPlayerFacts& g = f.of(s, k == 18 ? 19 : 18);
    return g.shotsFaced - g.goalsAgainst;
}
int overtime_kind(F f) {
    // The shift binds before the mask, so this takes bits 19 to 21 as a value from 0 to 7. With
    // only bit 21 set the result is 4, which IsRegOT accepts in its range of 3 to 5.
    return int(f.rules >> 19 & 7);
}
int in_box(F f, int s) {
    int n = 0;
    // The comparison adds 1 or 0. The side indexes the array directly here, without the range
    // check of StoryFacts::of, so it must be 0 or 1.
    for (const StoryPlayerFacts& p : f.player[s]) n += p.status == 3;
    return n;
}
bool enforcer_on_ice(F f, int s) {
    for (const StoryPlayerFacts& p : f.player[s])
        if (p.onIce && p.ratings[10] > 80) return true;
    return false;
}
bool hit_against_star(F f, int s, int k, int) {
    const int partner = f.of(s, k).checkPartner;
    // Without a valid partner there was nobody to judge, and the division below would index
    // outside the two sides.
    if (partner < 0 || partner >= 40) return false;
    // Undoes number(): partner 27 is side 1, slot 7. The rating must be at least 90.
    return f.player[partner / 20][partner % 20].ratings[0] > 89;
}

// A row's position is its index for STORY_Condition, so reordering rows changes what a stored
// index means. The flag is true exactly where the test reads p. GT tests are strict: WinningByGT
// with 2 holds at 4-1 but not at 3-1. TimeLT also holds when the seconds left equal p.
const StoryCondition kConditions[STORY_CONDITIONS] = {
    {"MinutesPerGoalAgainstLT", true,
     [](F f, int s, int k, int p) {
         const StoryPlayerFacts& pl = f.of(s, k);
         // The goal check comes first to prevent a division by zero, so a goalie with no goals
         // against never passes. With 1200 seconds and 4 goals the value is 5, which passes for p
         // = 6 but not for p = 5.
         return pl.goalsAgainst > 0 && pl.seconds / 60 / pl.goalsAgainst < p;
     }},
    {"ShotsThisPlayGT", true, [](F f, int s, int k, int p) { return f.of(s, k).shotsThisPlay > p; }},
    {"TeamWinning", false, [](F f, int s, int, int) { return f.goals[s] > f.goals[other(s)]; }},
    {"BothGoaliesPlayed", false,
     [](F f, int s, int, int) { return f.of(s, 18).seconds != 0 && f.of(s, 19).seconds != 0; }},
    {"ConsecutiveSavesGT", true, [](F f, int s, int k, int p) { return f.of(s, k).consecutiveSaves > p; }},
    {"LosingByGT", true, [](F f, int s, int, int p) { return f.goals[s] + p < f.goals[other(s)]; }},
    {"GameOver", false, [](F f, int, int, int) { return f.gameOver; }},
    {"Overtime", false, [](F f, int, int, int) { return f.period == 3; }},
    {"Shootout", false, [](F f, int, int, int) { return f.gameType == 3 || f.period == 255; }},
    {"WinningByGT", true, [](F f, int s, int, int p) { return f.goals[s] - p > f.goals[other(s)]; }},
    {"Period", true, [](F f, int, int, int p) { return f.period == p; }},
    {"TimeLT", true, [](F f, int, int, int p) { return f.secondsLeft <= p; }},
    {"Outshooting", false, [](F f, int s, int, int) { return f.shots[s] > f.shots[other(s)]; }},
    {"OtherGoalieSavesGT", true,
     [](F f, int s, int k, int p) { return goalie_slot(k) && other_goalie_saves(f, s, k) > p; }},
    {"OtherGoalieSavesEQ", true,
     [](F f, int s, int k, int p) { return goalie_slot(k) && other_goalie_saves(f, s, k) == p; }},
    {"DelayedPenaltiesEQ", true, [](F f, int s, int, int p) { return f.pendingPenalties[s] == p; }},
    {"DelayedPenaltiesGT", true, [](F f, int s, int, int p) { return f.pendingPenalties[s] > p; }},
    {"PlayersInBoxGT", true, [](F f, int s, int, int p) { return in_box(f, s) > p; }},
    {"PlayerReleasedOnGoal", false, [](F f, int s, int, int) { return f.releasedOnGoal[s]; }},
    {"GoalsAgainstGT", true, [](F f, int s, int k, int p) { return f.of(s, k).goalsAgainst > p; }},
    {"OpponentScoreLT", true, [](F f, int s, int, int p) { return f.goals[other(s)] < p; }},
    {"SavesGT", true,
     [](F f, int s, int k, int p) { return f.of(s, k).shotsFaced - f.of(s, k).goalsAgainst > p; }},
    {"FaceoffInZone", false,
     [](F f, int s, int, int) { return f.attacksDown[s] ? f.faceoffY < -1412 : f.faceoffY > 1412; }},
    {"CurrentGoalie", false, [](F f, int s, int k, int) { return k >= 0 && f.goalie[s] == number(s, k); }},
    {"IsQuickGame", false, [](F f, int, int, int) { return f.gameType == 2; }},
    {"IsVorrund", false, [](F f, int, int, int) { return f.trophyGame; }},
    {"IsMedal", false, [](F f, int, int, int) { return f.firstTeamKind == 5 || f.firstTeamKind == 6; }},
    {"OpponentEmptyNet", false, [](F f, int s, int, int) { return f.goalie[other(s)] < 0; }},
    {"MyEmptyNet", false, [](F f, int s, int, int) { return f.goalie[s] < 0; }},
    {"GoalieScored", false, [](F, int, int, int) { return false; }},
    {"TeamEQ", true, [](F, int s, int, int p) { return s == p; }},
    {"IsMilestoneGoal", false, [](F f, int s, int k, int) { return f.of(s, k).milestone >= 0; }},
    {"OwnGoal", false, [](F f, int s, int, int) { return f.lastToucher >= 0 && f.lastToucher / 20 == s; }},
    {"HitAgainstStar", false, hit_against_star},
    {"HitsThisShiftGT", true, [](F f, int s, int k, int p) { return f.of(s, k).hitsThisShift > p; }},
    {"NoTeamGoon", false, [](F f, int s, int, int) { return f.goon[s] < 0; }},
    {"SkilledPlayer", false,
     [](F f, int s, int k, int) { return f.of(s, k).ratings[4] > 74 || f.of(s, k).ratings[5] > 74; }},
    {"OpposingEnforcerOnIce", false, [](F f, int s, int, int) { return enforcer_on_ice(f, other(s)); }},
    {"PlayerOnIce", false, [](F f, int s, int k, int) { return f.of(s, k).onIce; }},
    {"IsTeamGoon", false, [](F f, int s, int k, int) { return k >= 0 && f.goon[s] == number(s, k); }},
    {"IsRegOT", false,
     [](F f, int, int, int) { return f.period == 3 && overtime_kind(f) >= 3 && overtime_kind(f) <= 5; }},
    {"IsOddPeriod", false, [](F f, int, int, int) { return f.periodStarts % 2 == 0; }},
    {"ShootoutMode", false, [](F f, int, int, int) { return f.gameType == 3; }},
    {"ShootoutTied", false, [](F f, int, int, int) { return f.shootoutGoals[0] == f.shootoutGoals[1]; }},
    {"ShootoutSurvivalGoal", false, [](F, int, int, int) { return false; }},
    {"ShootoutSurvivalSave", false, [](F, int, int, int) { return false; }},
    {"TimeEQ", true, [](F f, int, int, int p) { return f.secondsLeft == p; }},
    {"IsPlayerGone", false, [](F f, int s, int k, int) { return f.of(s, k).gone; }},
    {"PenaltyNotStarted", false, [](F f, int s, int, int) { return f.pendingPenalties[s] > 0; }},
};

} // namespace

const StoryPlayerFacts& StoryFacts::of(int side, int slot) const {
    // A team target (slot -1) has no player of its own: nothing counted.
    static const StoryPlayerFacts kNobody;
    // The shared static entry lets the table's tests use the returned reference without checking
    // the target themselves.
    if (side < 0 || side > 1 || slot < 0 || slot >= 20) return kNobody;
    return player[side][slot];
}

const StoryCondition* STORY_Condition(int index) {
    // The pointer refers to the static table, so it stays valid and must not be freed; an index
    // out of range gives null.
    return index >= 0 && index < STORY_CONDITIONS ? &kConditions[index] : nullptr;
}

const StoryCondition* STORY_FindCondition(const char* name) {
    // The match is exact, including case, and the name must not be null. An unknown name falls
    // through to null, which the caller has to handle.
    for (const StoryCondition& c : kConditions)
        if (!std::strcmp(c.name, name)) return &c;
    return nullptr;
}
