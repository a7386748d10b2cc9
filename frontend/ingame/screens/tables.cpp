// The statistics screens' tables: the team comparison, the by-period
// counts, the skaters' and goalies' columns with their orders, the three
// stars' lines and the game status line, from the match statistics.
#include "arena/replay/replay.h"
#include "frontend/ingame/screens/stats.h"
#include "frontend/ingame/screens/statsdata.h"
#include "match/clock/clock.h"
#include "match/flow/flow.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "shell/league/setup.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace gmstats;

namespace {

// Ice time and attack-zone possession are counted in simulation ticks; the
// tables show them in seconds of the game clock, as the periods run.
int seconds_of_ticks(int ticks) {
    // The divisor is at least 1, so a tick rate of 0 cannot divide by zero. Part seconds are
    // dropped.
    return ticks / std::max(1, CLOCK_TicksPerSecond());
}

void put_count(char* out, size_t size, int v) {
    std::snprintf(out, size, "%d", v);
}
// Tenths of a per cent (or per-mille) as "d.d".
void put_tenths(char* out, size_t size, int v) {
    // Expects a value of 0 or more: 125 becomes "12.5".
    std::snprintf(out, size, "%d.%d", v / 10, v % 10);
}
void put_time(char* out, size_t size, int seconds) {
    // Minutes are not carried into hours, so 3725 seconds show as "62:05".
    std::snprintf(out, size, "%d:%02d", seconds / 60, seconds % 60);
}
// The product is formed in 64 bits, since a scale of 360000 passes the 32-bit range from a count
// of 5966. The result is cut, not rounded (2 of 3 per 1000 is 666), and a denominator of 0 gives
// 0.
int ratio(int numerator, int denominator, int scale) {
    return denominator > 0 ? int(int64_t(numerator) * scale / denominator) : 0;
}

// ---- Team comparison ----

enum class TeamFormat { Count, Pair, Percent, Time, TickTime, Faceoffs };
using TeamField = uint16_t StatsTeam::*;
// The format decides how the fields are used: Pair prints a and b, Percent divides a by b, and the
// others read only a. A null b counts as 0.
struct TeamRow {
    int label;
    TeamFormat format;
    TeamField a, b;
};
// The row number indexes this table for both the label and the value, so moving a line moves both
// together.
const TeamRow kTeamRows[GM_TEAMSTAT_ROWS] = {
    {266, TeamFormat::Count, &StatsTeam::goals, nullptr},
    {70, TeamFormat::Count, &StatsTeam::shots, nullptr},
    {375, TeamFormat::Percent, &StatsTeam::goals, &StatsTeam::shots},
    {376, TeamFormat::Pair, &StatsTeam::powerPlayGoals, &StatsTeam::powerPlays},
    {377, TeamFormat::Time, &StatsTeam::powerPlaySeconds, nullptr},
    {378, TeamFormat::Count, &StatsTeam::shortHandedGoals, nullptr},
    {379, TeamFormat::Pair, &StatsTeam::currentRun, &StatsTeam::longestRun},
    {517, TeamFormat::Pair, &StatsTeam::event71, &StatsTeam::passes},
    {518, TeamFormat::Count, &StatsTeam::releasedShotGoals, nullptr},
    {380, TeamFormat::Pair, &StatsTeam::penaltyShotGoals, &StatsTeam::unused44},
    {381, TeamFormat::Faceoffs, &StatsTeam::faceoffsWon, nullptr},
    {516, TeamFormat::Count, &StatsTeam::bodyChecks, nullptr},
    {45, TeamFormat::Count, &StatsTeam::penalties, nullptr},
    {91, TeamFormat::Time, &StatsTeam::penaltySeconds, nullptr},
    {422, TeamFormat::Count, &StatsTeam::emptyNetGoals, nullptr},
    {297, TeamFormat::Pair, &StatsTeam::event19, &StatsTeam::unused50},
    {382, TeamFormat::Percent, &StatsTeam::event19, &StatsTeam::unused50},
    {519, TeamFormat::TickTime, &StatsTeam::possessionBeyondBlue, nullptr},
};

// ---- Player columns ----

// Positions 0-5 as the tables name and order them.
const int kPositionText[6] = {109, 283, 284, 285, 286, 287};
// Position 3 sorts ahead of position 2; the other positions sort by their own number.
const int kPositionRank[6] = {0, 1, 3, 2, 4, 5};

// An index outside 0 to 39 gets an all-zero record, so the column functions need no check of their
// own.
const StatsPlayer& stats_of(int player) {
    static const StatsPlayer none{};
    if (player < 0 || player >= 40) return none;
    return gStats.player[player / 20][player % 20];
}

// How a value is written. Text also changes the sorting: sort_key then uses the position's rank
// instead of the number.
enum class Cell { Count, Text, PlusMinus, Tenths, Hundredths, Time };
// One record feeds both the cell and the comparison, so a column is sorted by the same figure it
// shows.
struct Value {
    int v;
    Cell cell;
    int order; // 1 ascending, -1 descending
};

Value skater_value(int player, int column) {
    const StatsPlayer& s = stats_of(player);
    // Shots are the lowest byte of the word; column 12 reads the byte above it.
    const int goals = s.sk.goals, shots = int(s.word & 0xFF);
    switch (column) {
    case 1: return {Jersey(player), Cell::Count, 1};
    case 2: return {Position(player), Cell::Text, 1};
    case 3: return {goals, Cell::Count, -1};
    case 4: return {s.sk.assists, Cell::Count, -1};
    case 5: return {goals + s.sk.assists, Cell::Count, -1};
    case 6: return {s.sk.plusMinus, Cell::PlusMinus, -1};
    case 7: return {s.sk.powerPlayGoals, Cell::Count, -1};
    case 8: return {s.sk.shortHandedGoals, Cell::Count, -1};
    case 9: return {shots, Cell::Count, -1};
    // Goals per 1000 shots, shown as a percentage: 5 goals from 40 shots give 125, "12.5".
    case 10: return {ratio(goals, shots, 1000), Cell::Tenths, -1};
    case 11: return {s.sk.penaltyMinutes, Cell::Count, -1};
    case 12: return {int((s.word >> 8) & 0xFF), Cell::Count, -1};
    case 13: return {seconds_of_ticks(s.iceTime), Cell::Time, -1};
    // Column 0 ends here as well; its value is not used, because the name is handled before any
    // value is looked at.
    default: return {0, Cell::Count, 1};
    }
}

Value goalie_value(int player, int column) {
    const StatsPlayer& s = stats_of(player);
    const int shots = s.gk.shotsAgainst, against = s.gk.goalsAgainst, seconds = seconds_of_ticks(s.iceTime);
    // Held at 0 when more goals than shots are recorded against the goalie.
    const int saves = std::max(0, shots - against);
    switch (column) {
    case 1: return {Jersey(player), Cell::Count, 1};
    case 2: return {Position(player), Cell::Text, 1};
    case 3: return {shots, Cell::Count, -1};
    case 4: return {saves, Cell::Count, -1};
    case 5: return {ratio(saves, shots, 1000), Cell::Tenths, -1};
    case 6: return {against, Cell::Count, -1};
    // Goals per 60 minutes in hundredths, 3600 x 100 = 360000: 2 goals in 2400 seconds give 300,
    // "3.00". Fewer is better, so the column sorts ascending, and a goalie without ice time has 0
    // and comes first.
    case 7: return {ratio(against, seconds, 360000), Cell::Hundredths, 1};
    case 8: return {s.gk.goalsAgainstEmptyNet, Cell::Count, -1};
    case 9: return {s.gk.goalsScored, Cell::Count, -1};
    case 10: return {s.gk.assists, Cell::Count, -1};
    case 11: return {s.gk8.penaltyMinutes, Cell::Count, -1};
    case 12: return {seconds, Cell::Time, -1};
    default: return {0, Cell::Count, 1};
    }
}

void put_name(int player, char* out, size_t size) {
    const char* first = FirstName(player);
    // An empty first name puts a space where the initial would be, since a zero character there
    // would end the text early.
    std::snprintf(out, size, "%c. %s", first[0] ? first[0] : ' ', LastName(player));
}

void put_cell(int player, int column, const Value& value, char* out, size_t size) {
    if (column == 0) return put_name(player, out, size);
    switch (value.cell) {
    // Clamped because a position field can hold 6 or 7, past the end of the table.
    case Cell::Text: std::snprintf(out, size, "%s", Text(kPositionText[std::clamp(value.v, 0, 5)])); break;
    case Cell::PlusMinus:
        // Zero takes its own text, because the signed format would write it as "+0".
        if (value.v == 0)
            std::snprintf(out, size, "%s", Text(729));
        else
            std::snprintf(out, size, "%+d", value.v);
        break;
    case Cell::Tenths: put_tenths(out, size, value.v); break;
    case Cell::Hundredths: std::snprintf(out, size, "%d.%02d", value.v / 100, value.v % 100); break;
    case Cell::Time: put_time(out, size, value.v); break;
    default: put_count(out, size, value.v); break;
    }
}

int sort_key(const Value& value) {
    return value.cell == Cell::Text ? kPositionRank[std::clamp(value.v, 0, 5)] : value.v;
}

int compare_names(int a, int b) {
    // Compares bytes, so upper and lower case differ. Players with equal names compare as 0.
    if (int c = std::strcmp(LastName(a), LastName(b))) return c;
    return std::strcmp(FirstName(a), FirstName(b));
}

int compare_rows(int column, int a, int b, Value (*value)(int, int)) {
    // The side outranks the column and its direction, so a sort never mixes the two teams.
    if (a / 20 != b / 20) return a / 20 - b / 20;
    if (column > 0) {
        const Value va = value(a, column), vb = value(b, column);
        const int ka = sort_key(va), kb = sort_key(vb);
        // With a descending column (order -1), 10 against 4 returns -1 and a goes first; an
        // ascending column turns the sign round. Equal keys fall through to the names.
        if (ka != kb) return ka < kb ? -va.order : va.order;
    }
    return compare_names(a, b);
}

} // namespace

// ---- Team comparison ----

int GMTeamStatLabel(int row) {
    return row >= 0 && row < GM_TEAMSTAT_ROWS ? kTeamRows[row].label : 0;
}

void GMTeamStatValue(int row, int team, char* out, size_t size) {
    if (!out || size == 0) return;
    // Leaves an empty string when the row is out of range.
    out[0] = 0;
    if (row < 0 || row >= GM_TEAMSTAT_ROWS) return;
    const TeamRow& r = kTeamRows[row];
    const StatsTeam& t = gStats.team[team & 1];
    const int a = t.*r.a, b = r.b ? t.*r.b : 0;
    switch (r.format) {
    case TeamFormat::Count: put_count(out, size, a); break;
    case TeamFormat::Pair: std::snprintf(out, size, "%d / %d", a, b); break;
    case TeamFormat::Percent: put_tenths(out, size, ratio(a, b, 1000)); break;
    case TeamFormat::Time: put_time(out, size, a); break;
    case TeamFormat::TickTime: put_time(out, size, seconds_of_ticks(a)); break;
    case TeamFormat::Faceoffs:
        // Won out of all: the total is both teams' wins together, so 12 home and 8 away wins show
        // as "12 / 20" and "8 / 20".
        std::snprintf(out, size, "%d / %d", a, a + gStats.team[(team & 1) ^ 1].*r.a);
        break;
    }
}

// ---- By period ----

namespace {
// The period the tables count to: 0-3, the overtime column standing for
// every later period; -1 before the first.
int counted_period() {
    const int p = gMatch.period;
    // Later periods, the shootout's 255 included, count as 3 so that they stay within the four
    // columns.
    return p < 0 ? -1 : std::min(p, 3);
}
} // namespace

const char* GMPeriodHeader(int table, int column) {
    switch (column) {
    case 0: return Text(table == 0 ? 266 : 70);
    case 1: case 2: case 3: return Text(128 + column);
    // The overtime column's title changes once a period after the third has begun.
    case 4: return Text(gMatch.period > 2 ? 132 : 731);
    case 5: return Text(133);
    default: return "";
    }
}

void GMPeriodCell(int table, int team, int column, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    const StatsTeam& t = gStats.team[team & 1];
    const uint8_t* counts = table == 0 ? t.periodGoals : t.periodShots;
    if (column == 0) {
        std::snprintf(out, size, "%s", TeamName(team));
    } else if (column >= 1 && column <= 4) {
        const int k = column - 1;
        // Only periods already reached show a number. In period 1, columns 1 and 2 have counts,
        // column 3 a dash, and the overtime column stays empty.
        if (k <= counted_period())
            put_count(out, size, counts[k]);
        else if (k < 3)
            std::snprintf(out, size, "-");
    } else if (column == 5) {
        // The total is the team's own counter, not a sum of the columns shown.
        put_count(out, size, table == 0 ? t.goals : t.shots);
    }
}

// ---- Skaters and goalies ----

int GMSkaterHeader(int column) {
    // Text numbers by column, the name column first; the order has to match the cases of
    // skater_value.
    static const int kHeaders[GM_SKATER_COLUMNS + 1] = {360, 359, 358, 49, 50, 51, 52, 264, 265, 54, 442, 53, 528, 972};
    return column >= 0 && column <= GM_SKATER_COLUMNS ? kHeaders[column] : 0;
}

int GMGoalieHeader(int column) {
    // Has to stay in step with the cases of goalie_value in the same way.
    static const int kHeaders[GM_GOALIE_COLUMNS + 1] = {478, 359, 358, 55, 450, 451, 48, 102, 449, 49, 50, 53, 972};
    return column >= 0 && column <= GM_GOALIE_COLUMNS ? kHeaders[column] : 0;
}

void GMSkaterCell(int player, int column, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (column < 0 || column > GM_SKATER_COLUMNS) return;
    put_cell(player, column, skater_value(player, column), out, size);
}

void GMGoalieCell(int player, int column, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (column < 0 || column > GM_GOALIE_COLUMNS) return;
    put_cell(player, column, goalie_value(player, column), out, size);
}

int GMCompareSkaters(int column, int a, int b) {
    // Column 0 skips the values and sorts by name alone within each side.
    return compare_rows(column, a, b, skater_value);
}

int GMCompareGoalies(int column, int a, int b) {
    return compare_rows(column, a, b, goalie_value);
}

// ---- Three stars ----

bool GMStarLines(int star, char lines[4][48], int (*measure)(const char*), int maxWidth) {
    if (star < 0 || star > 2) return false;
    const int player = gStats.stars[star];
    // A star index outside 0 to 39 means none was chosen; lines is then left untouched.
    if (player < 0 || player >= 40) return false;
    std::snprintf(lines[0], 48, "%s", Text(844 + star));
    std::snprintf(lines[1], 48, "%s", TeamName(player / 20));
    std::snprintf(lines[2], 48, "%s %s", FirstName(player), LastName(player));
    // The full name is measured after it is written and replaced only when it is too wide. Without
    // a measure it stays as it is.
    if (measure && measure(lines[2]) > maxWidth) put_name(player, lines[2], 48);
    const StatsPlayer& s = stats_of(player);
    // Places 18 and 19 are goalies and get their saves; everyone else gets goals and assists, with
    // a separate text for exactly one.
    if (player % 20 >= 18) {
        std::snprintf(lines[3], 48, "%d %s", std::max(0, s.gk.shotsAgainst - s.gk.goalsAgainst), Text(282));
    } else {
        std::snprintf(lines[3], 48, "%d %s, %d %s", s.sk.goals, Text(s.sk.goals == 1 ? 202 : 395), s.sk.assists,
                      Text(s.sk.assists == 1 ? 802 : 396));
    }
    return true;
}

// ---- The game status line ----

namespace {

// The order of the tests matters: the replay text wins over everything, and the shootout has to be
// caught before the clock tests, where period 255 would read as a late overtime.
void status_text(char* out, size_t size) {
    const GameSetupRecord& setup = gGameSetup.setup;
    const int period = gMatch.period;
    auto text = [&](int n) { std::snprintf(out, size, "%s", Text(n)); };
    if (gReplay.flags & 1) return text(969);
    if (setup.gameMode == 3 || period == 255) return text(MATCH_EvaluateEnd() != 0 ? 470 : 41);
    if (MATCH_EvaluateEnd() == 0) return text(41);
    if (setup.gameMode == 4) return text(setup.byte3396 == 4 ? 839 : 759);
    // The clock's own reading: a count-up display shows 0:00 at the start.
    if (gMatch.clockSeconds >= CLOCK_GetPeriodLength() && gMatch.clockTicks == 0)
        return text(period <= 0 ? 485 : period <= 2 ? 839 + period : 843);
    // The end of a period takes the text of the next one's start: the end of period 0 and the
    // start of period 1 both give text 840.
    if (gMatch.clockSeconds <= 0 && gMatch.clockTicks == 0) return text(period <= 1 ? 840 + std::max(0, period) : 843);
    const int32_t shown = CLOCK_GetDisplayTime();
    // The display time holds minutes in the upper 16 bits and seconds in the lower, so 0x000C0005
    // reads "12:05".
    std::snprintf(out, size, "%d:%02d %s", int(shown >> 16), int(shown & 0xFFFF),
                  Text(period >= 0 && period <= 2 ? 139 + period : 126));
}

} // namespace

char* GMGameStatusTitle(const char* text) {
    // A given text is copied whole with its ending zero. The status line gets 30 bytes, so a
    // longer one is cut to 29 characters.
    const int size = text ? int(std::strlen(text)) + 1 : 30;
    auto* block = static_cast<char*>(MEM_alloc("GMUTIL_title", size, 0));
    if (!block) return nullptr;
    if (text)
        std::memcpy(block, text, size_t(size));
    else
        status_text(block, size_t(size));
    return block;
}
