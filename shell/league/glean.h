// The statistics gleaner: before a match it distils the league into one
// block of facts about the two teams and their dressed players (statistics
// with league and team ranks, recent-game streaks and records from the game
// summaries, team splits and streaks, grades, team leaders and a ticker of
// other games) for the captions, commentary and statistics screens.
//
// The block follows the set-up record and the line state (gGameSetup). Its
// random choices come from a generator seeded with the set-up's seed, so a
// fixed seed gleans the same block.
#pragma once
#include "shell/league/setup.h"

#include <cstdint>

struct GleanedStats {
    uint8_t players[2][20][200]; // per side, in the order of the set-up's entries
    uint8_t teams[2][212];
    uint8_t lastMeeting[44];
    uint8_t lastGame[2][44];
    uint8_t facts[6][10]; // home, away, their last opponents, the first ticker game's teams
    uint8_t unused8616[12];
    uint8_t ticker[12][14];
};
static_assert(sizeof(GleanedStats) == GAMESETUP_GLEANED);
static_assert(offsetof(GleanedStats, teams) == 8000 && offsetof(GleanedStats, lastMeeting) == 8424);
static_assert(offsetof(GleanedStats, lastGame) == 8468 && offsetof(GleanedStats, facts) == 8556);
static_assert(offsetof(GleanedStats, ticker) == 8628);

// The game summary the match's end writes (league tables 17 and 18).
constexpr int GLEAN_SUMMARYSIZE = 1096;

GleanedStats* GLEAN_Stats(GameSetupBlock* block);
// Fills the block after the set-up record; the league must be open.
void GLEAN_Run(GameSetupBlock* block);
// The front end's name for the same.
void GLEAN_Build(GameSetupBlock* block);

int GLEAN_GoalsAgainstAverage(int goals, int minutes);
int GLEAN_SavePercentage(int goals, int shots);

// The four leaders of a team (0-29) of the last run, 2328 for none.
int GLEAN_Leader(int team, int n);
