// Challenges: 84 in-match achievements a profile earns once per difficulty.
// The game events' handlers call the CHAL_ entry points with the facts of an
// event; each hands them to its tracker, whose Evaluate awards the ids the
// event satisfies to the match profile of the side concerned (its earned
// flag, its points, a notice on the side's overlay). Only a side whose match
// profile tracks challenges earns, and, goals apart, never in the shootout
// game (mode 3).
//
// The trackers read the match's statistics block (gStats: team and player
// records, the summary log, the three stars). What it does not keep they
// take from the game events that reach the sound cue (CHAL_NoteGameEvent):
// the passes of each side, each player's big hits, and the facts of a goal
// the match reports nowhere else (a rebound, a deflection, an odd-man rush,
// a shot from the point).
#pragma once
#include "frontend/services.h"

#include <cstdint>

// What the challenges keep of one match beside the statistics block.
struct ChalMatchWatch {
    int passes[2];         // game event 58, by the passer's side
    uint8_t bigHits[2][20]; // game event 190, by the hitter's place
    // The last shot at the net (game event 70): its shooter (-1 once
    // someone else touched the puck), his depth in the attacking zone and
    // the puck's last and previous touchers at the release; a deflection
    // (75) since then.
    int shooter, shotDepth, shotTouches[2], deflector;
    // The newest odd-man rush (game event 35): its side, attackers and
    // defenders back, the tick it was last seen and the players in it.
    int rushSide, rushAttackers, rushDefenders;
    uint32_t rushTick;
    uint8_t rushPlayers[20];
    // The facts of the goal being raised, worked out before its sound cue
    // hands the goal to the trackers; scorer -1 when none waits.
    int goalScorer;
    ChalGoalFacts goal;
};
extern ChalMatchWatch gChalWatch;

// A shot from no deeper than this past the blue line (10 feet) is a shot
// from the point; a rush counts for a goal this many ticks after it was
// last seen.
constexpr int CHAL_POINT_DEPTH = 480;
constexpr int CHAL_RUSH_TICKS = 150;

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

// A new match: what the challenges watch and the period-end totals start
// from nothing (the statistics block is the match's own).
void CHAL_StartMatch();
// Watches one game event (before its sound cue runs).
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
