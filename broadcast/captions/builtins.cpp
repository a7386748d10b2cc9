/*
 * Turns a built-in's number and one integer argument into text in the caller's buffer.
 * UGIBUILTIN_Run picks the case and takes wording from the text bank or names from the game
 * set-up; the date case goes through UGIBUILTIN_DayToDate, and the season cases share one play-off
 * test. Names and play-off wording follow the global set-up and settings at the time of the call,
 * so those must be filled in first.
 */
#include "broadcast/captions/builtins.h"

#include "broadcast/captions/format.h"
#include "broadcast/captions/ugivm.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"

#include <cstdio>
#include <cstring>

namespace {

// A name field of a player record (16 bytes, maybe without its NUL).
void name_field(const uint8_t* record, size_t at, char out[17]) {
    std::memcpy(out, record + at, 16);
    out[16] = 0;
}

// Needs both a game mode of 5 to 7 and a playoffRound above 1; with either missing the callers
// take the ordinary wording.
bool playoff_modes() {
    const int mode = gGameSettings.gameMode;
    return mode >= 5 && mode <= 7 && UGIBUILTIN_PlayoffFlag();
}

// Mode 2 is pinned to 2026 and 2027; other modes start at 2027 plus the season number, so number 0
// gives 2027 and 2028. False means UGIFMT_Format refused the bank's text.
bool season_span(int text, int playoffText, char* buffer, size_t size) {
    const int y = gGameSettings.gameMode == 2 ? 2026 : 2027 + UGIBUILTIN_SeasonNumber();
    return UGIFMT_Format(buffer, size, TXT_Get(0, playoff_modes() ? playoffText : text),
                         {UgiArg::Int(y), UgiArg::Int(y + 1)}) >= 0;
}

} // namespace

int UGIBUILTIN_SeasonNumber() {
    return 0; // the set-up names no season past the first yet
}

bool UGIBUILTIN_PlayoffFlag() {
    return gGameSetup.setup.playoffRound > 1;
}

// Peels off whole years from 1900, then whole months. Day 59 shows the century rule: 1900 is no
// leap year, so January takes 31, February 28, and the 0 left over is 1 March. Negative days count
// as day 0.
void UGIBUILTIN_DayToDate(int day, int* year, int* month, int* dayOfMonth) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = 1900;
    if (day < 0) day = 0;
    for (;;) {
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        const int days = leap ? 366 : 365;
        if (day < days) break;
        day -= days;
        ++y;
    }
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int m = 0;
    // Stops at 11 so that December takes whatever is left and m stays a valid index.
    for (; m < 11; ++m) {
        const int len = lengths[m] + (m == 1 && leap);
        if (day < len) break;
        day -= len;
    }
    *year = y, *month = m, *dayOfMonth = day + 1;
}

bool UGIBUILTIN_Run(int number, int32_t argument, char* buffer, size_t size) {
    buffer[0] = 0;
    const GameSetupRecord& s = gGameSetup.setup;
    switch (number) {
    case 0: { // player name
        const uint32_t id = uint32_t(argument) & 0xFFF;
        for (const SetupTeamBlock& team : s.team)
            for (const SetupPlayerEntry& e : team.entries) {
                const uint32_t w = DB_Get32(e.player);
                // An entry with a zero word would match id 0, so it is passed over unless one of
                // its names has a first letter.
                if ((w & 0xFFF) != id || !(e.player[12] || e.player[28] || w)) continue;
                char first[17], last[17];
                name_field(e.player, 12, first), name_field(e.player, 28, last);
                std::snprintf(buffer, size, "%s %s", first, last);
                return true;
            }
        return false;
    }
    case 1: { // club name
        if (argument < 0 || argument > 60) return false;
        const int home = int(s.team[0].word0 & 63), away = int(s.team[1].word0 & 63);
        const char* name = argument == home ? s.team[0].city : argument == away ? s.team[1].city : nullptr;
        if (name) {
            // The copy adds a NUL of its own, so a city that fills all 28 bytes still ends.
            char copy[29];
            std::memcpy(copy, name, 28);
            copy[28] = 0;
            std::snprintf(buffer, size, "%s", copy);
        } else {
            std::snprintf(buffer, size, "%s", UGIVM_BuiltinName(argument + 2));
        }
        return true;
    }
    case 2: // season text
        if (gGameSettings.gameMode == 2)
            return UGIFMT_Format(buffer, size, TXT_Get(0, 1052), {UgiArg::Int(2026), UgiArg::Int(2027)}) >= 0;
        std::snprintf(buffer, size, "%s", TXT_Get(0, playoff_modes() ? 280 : 279));
        return true;
    case 3: { // date
        int y, m, d;
        UGIBUILTIN_DayToDate(argument, &y, &m, &d);
        // The month is 0-11, so the names are texts 182 to 193.
        const char* month = TXT_Get(0, 182 + m);
        switch (gGameSettings.language) {
        case 0: std::snprintf(buffer, size, "%s %d, %d", month, d, y); break;
        case 1: std::snprintf(buffer, size, "%d %s, %d", d, month, y); break;
        case 2: case 5: std::snprintf(buffer, size, "%d. %s %d", d, month, y); break;
        case 3: std::snprintf(buffer, size, "%d. %s, %d", d, month, y); break;
        default: std::snprintf(buffer, size, "%d %s %d", d, month, y); break;
        }
        return true;
    }
    case 4: // label
        // Arguments 0-30 map to texts 148-178.
        if (argument < 0 || argument > 30) {
            std::snprintf(buffer, size, "ERROR");
            return false;
        }
        std::snprintf(buffer, size, "%s", TXT_Get(0, 148 + argument));
        return true;
    case 5: // competition word
        std::snprintf(buffer, size, "%s", TXT_Get(0, playoff_modes() ? 272 : 836));
        return true;
    case 6: return season_span(1048, 1049, buffer, size);
    case 7: return season_span(1050, 1051, buffer, size);
    default: return false;
    }
}
