// The cut-scene decision tables: before a set play starts, each of its steps
// is asked which branch to take. One decision function per set-play row
// (0-109) answers from the match: scores, goalies in net, users, the scene
// player's place, injuries, fights, stars, overtime and playoff rules, and
// random draws from the presentation generator (one draw a call, so each
// step draws afresh). A row without a function answers 0.
//
// The functions read a CineFacts record, which CINE_GatherFacts fills from
// the match for the scene's side and player, so that the rules can be
// checked on any situation without a match behind them.
#pragma once
#include <cstdint>

constexpr int CINE_ROWS = 110;

// A player's goals and assists in this game, this season and his career.
struct CineMilestoneStats {
    int goals = 0, assists = 0;
    int seasonGoals = 0, seasonAssists = 0;
    int careerGoals = 0, careerAssists = 0;
};

struct CineFacts {
    // Per side.
    int score[2] = {};
    bool goalieInNet[2] = {true, true};
    int users[2] = {};           // human users playing for the side
    int kind[2] = {};            // the side's result-kind byte of the set-up
    int strength[2] = {5, 5};    // skaters the side may have on the ice
    // The side's 20 players: status (0 in play, 1 and 2 coming on, 3 in the
    // box, 4 hurt) and presence (1 on the ice, 0 about to be).
    uint8_t status[2][20] = {};
    uint8_t presence[2][20] = {};
    bool side0Flag19 = false;    // a side-0 skater's game record carries bit 19
    // The game.
    int gameType = 2;            // 2 quick game, 3 shootout, 5-7 league games
    bool playoff = false;
    int overtimeKind = 0;        // rules bits 19-21
    uint32_t rules = 0;
    int period = 0;              // 0-2, 3 overtime
    int periodStarts = 1;
    int faceoffX = 0, faceoffY = 0;
    bool fightOn = false;
    int slotBytes[2] = {255, 255};
    int stars[3] = {-1, -1, -1}; // player numbers, -1 none
    int teamIndex = 0;           // the scene side's team index (30-33 all-star)
    // The scene's player (side, slot).
    int injuryKind = 0;          // 1-17, 0 none
    int boxSeat = -1;            // seat in his side's penalty box, -1 none
    bool holdsOnIceSlot = false;
    bool isCarrier = false;
    CineMilestoneStats stats;
};

// Fills the table (match set-up, before the story builder is made).
void CINE_InitDecisions();
// The choice of step `step` of set-play row `row` for the scene's side and
// player slot (-1 none); 0 for row -1, rows outside the table and rows
// without a function. Reads the match.
int CINE_Decide(int row, int step, int side, int slot);
// The same on given facts.
int CINE_DecideWith(const CineFacts& facts, int row, int step, int side, int slot);
// Whether the row has a decision function of its own.
bool CINE_HasDecision(int row);

// The milestone index (0-19) a goal or point of the player reaches, -1 none.
int CINE_FindMilestone(int side, int slot);
int CINE_MilestoneOf(const CineMilestoneStats& stats, int gameType, int teamIndex);

// The facts of the match for scene side `side` and its player `slot`.
void CINE_GatherFacts(int side, int slot, CineFacts* out);
// Where the facts come from: the match (null) or a test's own.
void CINE_SetFactsSource(void (*source)(int side, int slot, CineFacts* out));
