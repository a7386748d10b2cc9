// Challenges: 84 in-match achievements a profile earns once per difficulty.
// The game events' handlers call the CHAL_ entry points with the facts of an
// event; each hands them to its tracker, whose Evaluate awards the ids the
// event satisfies to the match profile of the side concerned (its earned
// flag, its points, a notice on the side's overlay). Only a side whose match
// profile tracks challenges earns, and, goals apart, never in the shootout
// game (mode 3).
//
// The trackers read the match's statistics from ChalMatchStats: until the
// statistics column keeps them, CHAL_NoteGameEvent counts them from the
// game events that reach the sound cue (tests may fill it themselves).
#pragma once
#include "frontend/services.h"

#include <cstdint>

struct ChalTeamStats {
    int goals;
    int shotsOnGoal;
    int faceoffsWon;
    int powerPlays;
    int powerPlayGoals;
    int penalties;
    int releasedShotGoals; // goals from a released shot
    int hits;              // checks with a strength above 2
    int passes;
    uint8_t periodShots[8]; // shots on goal by period counter
};

struct ChalPlayerStats {
    int goals;
    int assists;
    int penaltyMinutes;
    int plusMinus;
    int shortHandedGoals;
    int gameWinner; // scored the game-winning goal
    int bigHits;
};

// A goal entry of the match summary (slots 0-19, 255 none).
struct ChalSummaryGoal {
    uint8_t side, scorer, assist1, assist2;
};

constexpr int CHAL_SUMMARY = 64;

struct ChalMatchStats {
    ChalTeamStats team[2];
    ChalPlayerStats player[2][20];
    ChalSummaryGoal goals[CHAL_SUMMARY];
    int goalCount;
    int stars[3]; // player indices 0-39, -1 none
    int period;   // the period counter the shots are kept by
};
extern ChalMatchStats gChalStats;

// What the entry points read of the match besides the statistics: the
// set-up's game mode and difficulty, and the actor tests of a scorer. Tests
// replace them.
struct ChalMatchView {
    int (*gameMode)();
    int (*rules)();
    bool (*hasHardShot)(int player);
    bool (*hasClutchBoost)(int player);
};
void CHAL_SetMatchView(const ChalMatchView* view); // null: the match's own

// A new match: the statistics and the period-end totals start from nothing.
void CHAL_StartMatch();
// Counts one game event into gChalStats.
void CHAL_NoteGameEvent(int id, int player, int other, int32_t a, int32_t b, const int32_t* context);
// Each award: (side, id, points added); the match log's "challenge" line.
void CHAL_SetAwardHook(void (*hook)(int side, int id, int points));

// The trackers (the award logic of each entry point, for tests).
class CChallenge {
  public:
    virtual ~CChallenge() = default;
    virtual void Evaluate() = 0;
    virtual void Reset() { m_side = 62; }
    // Awards id to the tracker side's match profile.
    void Award(int id);
    // The team totals at a period end (passes, faceoffs, hits, shots).
    void CheckTeamTotals();
    int m_side = 62;
};
