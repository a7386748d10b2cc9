// Match statistics: the statistics column of the game events counts what
// happens into the team and player records of the statistics block; the
// summary log lists goals, penalties and period starts; the shootout
// scoreboard keeps each attempt; the user profiles' counters follow the same
// events. At the end of a match the results go to the profiles' counters
// and, in league play, into the league (a game summary and the players' and
// teams' records).
//
// The block is a plain record of the file's layout (little-endian, as the
// build is), so that a save point can copy it whole.
#pragma once
#include <cstdint>

struct MatchPlayer;
struct GameEventContext;

struct StatsTeam {
    uint16_t shots;                // shots on goal
    uint16_t goals;
    uint16_t goalsAgainst;
    uint16_t timesShortHanded;
    uint16_t shortHandedGoals;
    uint16_t shortHandedGoalsAgainst;
    uint16_t emptyNetGoals;
    uint16_t emptyNetGoalsAgainst;
    uint16_t faceoffsWon;
    uint16_t faceoffsWonBeyondBlue; // with the winner beyond the blue line
    uint16_t powerPlays;
    uint16_t powerPlayGoals;
    uint16_t powerPlayGoalsAgainst;
    uint16_t powerPlaySeconds;
    uint16_t penalties;
    uint16_t penaltySeconds;
    uint16_t possessionBeyondBlue; // ticks
    uint16_t passes;               // event 18
    uint16_t event71;              // never above the passes
    uint16_t releasedShotGoals;
    uint16_t longestRun;           // breakaway goals in a row; +1 on events 58 and 187
    uint16_t currentRun;
    uint16_t unused44;
    uint16_t penaltyShotGoals;
    uint16_t bodyChecks; // strength above 2
    uint16_t unused50;
    uint16_t event19;
    uint8_t periodShots[4];
    uint8_t periodGoals[4];
    uint8_t goalGoalieFor[10];     // per goal (later goals use 9): the scorers' goalie of record
    uint8_t goalGoalieAgainst[10]; // the conceding side's goalie of record
    uint8_t goalScorer[10];        // the scorer's index, 255 for a goalie
};
static_assert(sizeof(StatsTeam) == 92);

// 20 bytes, skaters (places 0-17) and goalies (18, 19) laid out apart.
struct StatsPlayer {
    uint16_t iceTime; // ticks
    union {
        struct {
            uint8_t goals, assists, penaltyMinutes;
            int8_t plusMinus;
            uint8_t powerPlayGoals, shortHandedGoals;
        } sk;
        struct {
            uint16_t shotsAgainst;
            uint8_t goalsScored, assists, goalsAgainst, goalsAgainstEmptyNet;
        } gk;
    };
    union {
        uint32_t flags; // skater: bit 28 first goal, bit 29 the goal after the winner
        struct {
            uint8_t decision; // 1 when credited with the result
            uint8_t byte9;
            uint8_t penaltyMinutes;
            uint8_t byte11;
        } gk8;
    };
    union {
        // skater: bits 0-7 shots, 8-15 body checks, bit 18 winning goal, 19
        // tying goal, 30 misconduct, 31 game misconduct
        uint32_t word;
        struct {
            uint16_t savesInRow;
            uint16_t shotsSinceFaceoff;
        } gk12;
    };
    uint32_t checks; // bits 0-4 checks since the last faceoff won, 5-11 of the match
};
static_assert(sizeof(StatsPlayer) == 20);

constexpr int STATS_LOGSIZE = 256;
struct SummaryEntry {
    uint8_t minute, second, period, kind;
    uint8_t data[4];
};
constexpr uint8_t SUMMARY_GOAL = 0x20, SUMMARY_MARKER = 0x40, SUMMARY_PENALTY = 0x80;

struct StatsBlock {
    StatsTeam team[2];
    StatsPlayer player[2][20]; // by place in the side
    int8_t stars[3];           // player indices, -1 none
    uint8_t unused987[5];
    SummaryEntry log[STATS_LOGSIZE];
    int16_t logCount;
    uint8_t other[3554]; // state of other parts of the match kept with the block
};
static_assert(sizeof(StatsBlock) == 6596);

extern StatsBlock gStats;
// The shootout scoreboard: per side rounds 0-5 (1 scored, 2 missed, 0 not
// taken; sudden-death rounds all use 5), then the side's shootout goals.
extern uint8_t gShootoutMarks[2][7];

// The user profiles' counters: 12 users (0-5 side 0, 6-11 side 1), 52
// words each (own and side counters at the word numbers below).
constexpr int PROFILE_WORDS = 52;
extern int32_t gProfileCounters[12][PROFILE_WORDS];
enum ProfileWord : int {
    PW_GOALS = 10, PW_ASSISTS = 12, PW_SHOTS = 13, PW_ONETIMERS = 15, PW_RELEASEDGOALS = 17, PW_SIDE19 = 19,
    PW_FACEOFFS = 20, PW_CHECKS = 21, PW_PENALTYMINUTES = 23, PW_PLUSMINUS = 24, PW_PPGOALS = 25,
    PW_PPGOALSAGAINST = 27, PW_SHGOALS = 28, PW_SHGOALSAGAINST = 30, PW_POWERPLAYS = 31, PW_SHORTHANDED = 32,
    PW_WINS = 33, PW_LOSSES = 34, PW_TIES = 35, PW_BESTWINSTREAK = 36, PW_BESTUNBEATEN = 37, PW_WINSTREAK = 38,
    PW_UNBEATEN = 39, PW_SAVES = 40, PW_SHOTSAGAINST = 42, PW_MINUTES = 44, PW_SHUTOUTS = 45, PW_RESULTKIND = 46,
};
// A counter with an own word: the user's own word and the side word
// (own + 1) of every profile of the user's side; a controller of -1 or -2
// (no user) adds to side 0's or side 1's side words only.
void PROFILE_Count(int word, int controller, int amount = 1);
// A side-only counter: the word of the six profiles of the side.
void PROFILE_CountSide(int word, int side, int amount = 1);

// Match set-up: the block from the set-up's line state, the profiles'
// counters and the shootout scoreboard cleared.
void STATS_Init();
// The statistics column of a game event.
void STATS_GameEvent(int id, MatchPlayer* player, MatchPlayer* other, int32_t a, int32_t b,
                     GameEventContext* context);

// The summary log; false once it is full (the entry is then dropped).
bool SUMMARY_AddGoal(int seconds, int periodCount, int side, int scorer, int assist1, int assist2, int flags);
bool SUMMARY_AddPenalty(int seconds, int periodCount, int side, int place, int offence, int severity);
bool SUMMARY_AddMarker(int periodCount, int value);

int STATS_GetShootoutMark(int side, int index);
void STATS_ResetShootout();

// The player's record (null for the referee or out of range).
StatsPlayer* STATS_Player(const MatchPlayer* p);
StatsPlayer* STATS_PlayerAt(int index);

// The three stars' score of a player: checks, assists, goals, the tying and
// winning goals of a skater; a goalie's by his shots and goals against.
int STATS_StarScore(int index);

// The end of a match (and the in-game quit): the profiles' results, and in
// league play the booking into the league.
void STATS_EndOfMatch();
// The final summary (score by period, shots, the three stars) into the
// match log, and with HOCKEY_TRACE to standard output.
void STATS_WriteSummary();
// The summary's lines, one per string without the tick.
int STATS_SummaryLines(char lines[][96], int max);
