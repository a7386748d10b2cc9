// The match statistics screens of the pause menu: the statistics menu, the
// scoring and penalty summaries (from the match's summary log), the three
// stars, the team comparison, score and shots by period, the players of each
// side and the goalies, and the game status line the windows take as their
// title. The texts are the game-text bank's; the numbers are the match
// statistics (match/stats). Game thread only.
//
// The table builders are plain functions over the statistics and the game
// set-up, so that the screens only lay out what they return.
#pragma once
#include "frontend/ingame/ingame.h"

#include <cstddef>
#include <cstdint>

// ---- Scoring and penalty summaries ----------------------------------------------------

enum : int { GM_SUMMARY_GOALS = 32, GM_SUMMARY_PENALTIES = 128 };
constexpr int GM_SUMMARY_MAXROWS = 256;
// One row of a summary: a period header or placeholder has only its team
// text or first line; a spacing row is empty.
struct GMSummaryRow {
    char team[32];
    char first[40];
    char second[48];
    char time[8];
};

// The rows of the summary of the kind (goals or penalties) from the match's
// summary log, at most max; the number written.
int GMBuildSummaryRows(int kind, GMSummaryRow* rows, int max);
// The time into the period of a clock reading (minutes and seconds left):
// "m:ss" of a 20-minute period, or of a 5-minute overtime when the rules'
// overtime kind is 3, 4 or 5.
void GMElapsedTime(int period, int minutes, int seconds, char* out, size_t size);

// ---- Tables ----------------------------------------------------------------------------

constexpr int GM_TEAMSTAT_ROWS = 18;
// The text number of a team comparison row's label; a team's value (0 home,
// 1 away).
int GMTeamStatLabel(int row);
void GMTeamStatValue(int row, int team, char* out, size_t size);

// By period: table 0 goals, 1 shots; column 0 the team, 1-3 the periods, 4
// the overtime and 5 the total. The header of a column and a team's cell.
const char* GMPeriodHeader(int table, int column);
void GMPeriodCell(int table, int team, int column, char* out, size_t size);

// Player tables: a row is a player index (side x 20 + place). Columns 1-13
// of the skaters, 1-12 of the goalies, 0 the name ("F. LAST").
constexpr int GM_SKATER_COLUMNS = 13, GM_GOALIE_COLUMNS = 12;
int GMSkaterHeader(int column);
int GMGoalieHeader(int column);
void GMSkaterCell(int player, int column, char* out, size_t size);
void GMGoalieCell(int player, int column, char* out, size_t size);
// Orders two rows: a negative number when a goes first. The first side's
// rows come first; then the column's order; ties by last and first name.
int GMCompareSkaters(int column, int a, int b);
int GMCompareGoalies(int column, int a, int b);

// The three stars: star (0-2)'s four lines; the name is written with the
// first initial when the whole name is wider than maxWidth in the measure.
// False when the star is not given.
bool GMStarLines(int star, char lines[4][48], int (*measure)(const char*), int maxWidth);

// The game status line (a new block "GMUTIL_title"; null when it cannot be
// had): the given text, or without one the match's state and clock.
char* GMGameStatusTitle(const char* text);

// ---- Screens ---------------------------------------------------------------------------

// Each opens on the side (always 0) in place of the current screen.
void GMStatsMenu(int side, int value1, int value2, int value3);
void GMThreeStars(int side, int value1, int value2, int value3);
void GMTeamStats(int side, int value1, int value2, int value3);
void GMPeriodStats(int side, int value1, int value2, int value3);
// value1: the team (0 home, 1 away).
void GMPlayerStats(int side, int value1, int value2, int value3);
void GMGoalieStats(int side, int value1, int value2, int value3);
// value1: GM_SUMMARY_GOALS or GM_SUMMARY_PENALTIES.
void GMEventSummary(int side, int value1, int value2, int value3);

// The screens' items (tests): the window first, the done button last but
// for the stars.
enum : int { ES_WINDOW, ES_LIST, ES_DONE, ES_COUNT };
enum : int { TS_WINDOW, TS_AWAYLOGO, TS_HOMELOGO, TS_LIST, TS_DONE, TS_COUNT };
enum : int { PS_WINDOW, PS_ROWS, PS_DONE = PS_ROWS + 6, PS_COUNT };
enum : int { PL_WINDOW, PL_GRID, PL_DONE, PL_COUNT };
enum : int { GS_WINDOW, GS_HOMENAME, GS_AWAYNAME, GS_GRID, GS_DONE, GS_COUNT };
enum : int { ST_WINDOW, ST_DONE, ST_STARS, ST_COUNT = ST_STARS + 3 };
