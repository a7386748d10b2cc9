// The scoring and penalty summaries: rows from the match's summary log,
// period by period, and the screen that lists them.
#include "frontend/ingame/screens/stats.h"
#include "frontend/ingame/screens/format.h"
#include "frontend/ingame/screens/statsdata.h"
#include "match/stats/stats.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace gmstats;

namespace {

// The period number of shootout entries. It is also greater than 2, so it has to be tested before
// any check for overtime.
constexpr int kShootout = 255;

// The kind must be exactly the marker and both bytes zero; other markers do not start a period.
bool is_period_start(const SummaryEntry& e) {
    return e.kind == SUMMARY_MARKER && e.data[0] == 0 && e.data[1] == 0;
}

bool is_wanted(const SummaryEntry& e, int kind) {
    // Markers are sorted out first, so their remaining bits are never read as a goal or a penalty.
    if (e.kind & SUMMARY_MARKER) return false;
    return kind == GM_SUMMARY_GOALS ? (e.kind & SUMMARY_GOAL) != 0 : (e.kind & SUMMARY_PENALTY) != 0;
}

// Whether the period that starts at entry i lists anything of the kind.
bool period_has(const SummaryEntry* log, int count, int i, int kind) {
    const int period = log[i].period;
    for (int j = i + 1; j < count; ++j) {
        // The period ends at an entry with another period number or at a second start marker,
        // whichever comes first.
        if (log[j].period != period || is_period_start(log[j])) break;
        if (is_wanted(log[j], kind)) return true;
    }
    return false;
}

// A bounded writer over the caller's array: count never passes max. Once the array is full, add
// gives null and the row is dropped without a report.
struct Rows {
    GMSummaryRow* rows;
    int max, count;

    GMSummaryRow* add() {
        if (count >= max) return nullptr;
        GMSummaryRow* r = &rows[count++];
        // Leaves every field an empty string, so a row function only writes what it shows.
        std::memset(r, 0, sizeof *r);
        return r;
    }
    void header(int period) {
        GMSummaryRow* r = add();
        if (!r) return;
        if (period == kShootout) {
            std::snprintf(r->team, sizeof r->team, "%s", Text(470));
        } else if (period > 2) {
            // Overtime periods: period 3 takes text 148 followed by text 126. Periods 0 to 2
            // instead put texts 123 to 125 into the pattern of text 127.
            std::snprintf(r->team, sizeof r->team, "%s %s", Text(period + 145), Text(126));
        } else {
            GMFormatText(r->team, sizeof r->team, Text(127), {Text(period + 123)});
        }
    }
    void line(int text) {
        if (GMSummaryRow* r = add()) std::snprintf(r->first, sizeof r->first, "%s", Text(text));
    }
};

// A player of the entry's team; an index byte out of the team gives no name.
const char* name_of(int team, int place) {
    return place >= 0 && place < 20 ? LastName(team * 20 + place) : "";
}

void goal_row(Rows& rows, const SummaryEntry& e) {
    GMSummaryRow* r = rows.add();
    if (!r) return;
    const int team = e.data[0] & 1;
    std::snprintf(r->team, sizeof r->team, "%s", TeamShortName(team));
    // n is the length the text would have had, which can pass the field's size. The loop tests it
    // before each append, because sizeof r->first - n would otherwise wrap round to a huge size.
    size_t n = size_t(std::snprintf(r->first, sizeof r->first, "%s ", name_of(team, e.data[1])));
    static const int kFlagText[3] = {430, 431, 429};
    for (int bit = 0; bit < 3; ++bit)
        if ((e.kind & (1 << bit)) && n < sizeof r->first)
            n += size_t(std::snprintf(r->first + n, sizeof r->first - n, "%s", Text(kFlagText[bit])));
    // The bytes are read as signed, so 255 becomes -1 and counts as no player. Without a valid
    // first assist the row shows text 134, even if the second is valid.
    const int a1 = int8_t(e.data[2]), a2 = int8_t(e.data[3]);
    const bool shootout = e.period == kShootout;
    if (shootout)
        std::snprintf(r->second, sizeof r->second, " ");
    else if (a1 >= 0 && a2 >= 0 && a1 < 20 && a2 < 20)
        std::snprintf(r->second, sizeof r->second, "(%s, %s)", name_of(team, a1), name_of(team, a2));
    else if (a1 >= 0 && a1 < 20)
        std::snprintf(r->second, sizeof r->second, "(%s)", name_of(team, a1));
    else
        std::snprintf(r->second, sizeof r->second, "%s", Text(134));
    // A shootout goal gets no time; the field stays empty from add.
    if (!shootout) GMElapsedTime(e.period, e.minute, e.second, r->time, sizeof r->time);
}

void penalty_row(Rows& rows, const SummaryEntry& e) {
    GMSummaryRow* r = rows.add();
    if (!r) return;
    const int team = e.data[0] & 1;
    std::snprintf(r->team, sizeof r->team, "%s", TeamShortName(team));
    std::snprintf(r->first, sizeof r->first, "%s", name_of(team, e.data[1]));
    const int code = e.data[2];
    // Has to come before the split below: 128 would otherwise read as class 4 with offence 0 and
    // show text 1.
    if (code == 128) {
        std::snprintf(r->second, sizeof r->second, "%s", Text(435));
    } else {
        // Classes 6 and 7 (a game misconduct with a major or a double minor)
        // would name the texts after the classes': they read as the
        // misconduct.
        const int length = std::min(code >> 5, 4);
        // The low five bits name the offence and the top three the class. Code 67, for example, is
        // offence 3 and class 2, giving texts 4 and 438.
        std::snprintf(r->second, sizeof r->second, "%s (%s)", Text((code & 31) + 1), Text(length + 436));
    }
    GMElapsedTime(e.period, e.minute, e.second, r->time, sizeof r->time);
}

} // namespace

void GMElapsedTime(int period, int minutes, int seconds, char* out, size_t size) {
    // The overtime kind is held in bits 19 to 21 of the rules.
    const int overtime = int((gGameSetup.setup.rules >> 19) & 7);
    const int length = period >= 3 && period != kShootout && overtime >= 3 && overtime <= 5 ? 5 : 20;
    // The clock counts down, so elapsed is length minus what is left: 12:30 left of 20 minutes is
    // 1200 - 750 = 450 seconds, "7:30". A reading longer than the period gives 0:00.
    const int elapsed = std::max(0, length * 60 - (minutes * 60 + seconds));
    std::snprintf(out, size, "%d:%02d", elapsed / 60, elapsed % 60);
}

int GMBuildSummaryRows(int kind, GMSummaryRow* out, int max) {
    if (!out || max <= 0) return 0;
    Rows rows{out, max, 0};
    // The logged count is held to the log's size, so the loop cannot run past the array.
    const int count = std::clamp(int(gStats.logCount), 0, STATS_LOGSIZE);
    const SummaryEntry* log = gStats.log;
    bool shootoutHeader = false;
    for (int i = 0; i < count; ++i) {
        const SummaryEntry& e = log[i];
        if (is_period_start(e)) {
            // The penalty summary leaves the shootout out: a placeholder
            // without its header would read as the last period's.
            if (kind == GM_SUMMARY_PENALTIES && e.period == kShootout) continue;
            // The whole period is searched ahead, because the placeholder has to follow the header
            // directly.
            const bool empty = !period_has(log, count, i, kind);
            // The spacing row of the five-row pages.
            if (rows.count % 5 == 3) rows.add();
            // After a spacing row the header lands on the last line of its five, for example index
            // 4 when three rows were written before.
            rows.header(e.period);
            if (e.period == kShootout) shootoutHeader = true;
            if (empty) rows.line(kind == GM_SUMMARY_GOALS ? 135 : 686);
            continue;
        }
        if (!is_wanted(e, kind)) continue;
        if (kind == GM_SUMMARY_GOALS) {
            // A shootout goal may come without a start marker before it. The header is then added
            // here, and the flag keeps it from appearing twice.
            if (e.period == kShootout && !shootoutHeader) {
                rows.header(kShootout);
                shootoutHeader = true;
            }
            goal_row(rows, e);
        } else {
            penalty_row(rows, e);
        }
    }
    return rows.count;
}
