/*
 * Builds the record a match starts from, out of the open league's tables or the exhibition
 * settings. MakeGameSetup wipes the record, settles mode, teams, date, rules and slots, then has
 * GAMESETUP_FillTeams copy in texts, rosters and ratings and work out the crowd. GAMESETUP_Refresh
 * derives texts, overtime and crowd again on a record that is already filled, without reading the
 * rosters. The builders share gExhibitionSettings, gMatchSwitches and gDbTables, so
 * GAMESETUP_LoadExhibition has to run before an exhibition is set up from stored settings.
 * Day-number conversion and the reading of a setup file's header sit beside them.
 */
#include "shell/league/setup.h"

#include "shell/text/text.h"
#include "platform/fs/fs.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/settings/settings.h"
#include "sys/math/math.h"
#include "sys/print/print.h"
#include "sys/timer/timer.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

GameSetupBlock gGameSetup;
// Layout as used below: word 0 rules, words 4 and 8 the two team words, four 24-byte period blocks
// from byte 20, slot users at 116, slot controllers at 128, home and away team at 140 and 141,
// slot bits and the mode 4 team in word 144.
uint8_t gExhibitionSettings[148];
// Zero means no fixed seed; MakeGameSetup then draws a random one.
uint32_t gFixedSeed;
int gMatchSwitches[12];
int32_t gMatchCustomTeams[2][10];

namespace {

// Days before each month, row 0 for common years and row 1 for leap years.
constexpr int kMonth[2][12] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                               {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Two suffixes per language, home then away, so language n owns entries 2n and 2n + 1. Each holds
// three characters and a NUL.
char g_suffix[12][4] = {"(H)", "(A)", "(H)", "(B)", "(H)", "(A)", "(K)", "(V)", "(D)", "(E)", "(D)", "(H)"};

// Rating types that effective_ratings recalculates. A type not listed, such as 6 for skaters,
// keeps the value copied from the database.
const uint32_t kSkaterFields[16] = {0, 1, 8, 2, 9, 10, 11, 5, 13, 14, 7, 15, 3, 4, 16, 18};
const uint32_t kGoalieFields[12] = {0, 1, 2, 7, 9, 10, 11, 12, 8, 14, 4, 3};

bool league_mode(int mode) {
    return mode >= 5 && mode <= 7;
}
bool exhibition_mode(int mode) {
    return (mode >= 1 && mode <= 4) || mode == 8;
}
bool national(int team) {
    return team >= 34 && team <= 53;
}

// Both ends are included: lo 6 and hi 12 clear the mask 0x1FC0.
uint32_t clear_bits(uint32_t w, int lo, int hi) {
    for (int b = lo; b <= hi; ++b) w &= ~(1u << b);
    return w;
}

const uint8_t* league_settings() {
    return gDbTables.leagueSettings;
}

bool playoffs_running() {
    const uint8_t* ls = league_settings();
    return ls && (DB_Get32(ls, 36) & 0x20);
}

// The team at a place (1-based) of the league's team list; -1 for none.
int team_at_place(int place) {
    // Byte 48 holds the number of places and the list starts at byte 55, one team per byte, so
    // place 1 is byte 55. A listed value of 56 or more counts as no team.
    const uint8_t* ls = league_settings();
    if (!ls || place < 1 || place > int(ls[48]) || 55 + place - 1 >= 400) return -1;
    int team = ls[55 + place - 1];
    return team < DB_TEAMS ? team : -1;
}

// The 260-byte record of a 1-based place. Records start at byte 400 and must end by 9120, which
// leaves places 1 to 33; other places, or a closed league, give null.
const uint8_t* place_record(int place) {
    const uint8_t* ls = league_settings();
    if (!ls || place < 1 || 400 + place * 260 > 9120) return nullptr;
    return ls + 400 + (place - 1) * 260;
}

// Appends the side suffix to a text field without running past it.
void append_suffix(char* field, size_t size, const char* suffix) {
    // A full field stays as it is and a nearly full one takes part of the suffix: "ABCDEF" in 8
    // bytes becomes "ABCDEF(".
    size_t n = strnlen(field, size - 1);
    std::snprintf(field + n, size - n, "%s", suffix);
}

// The field's capacity is DB_TEXTSIZE at the same index, so the two must stay in step. Numbers
// outside 0-3 all give text4.
char* text_field(SetupTeamBlock& b, int text) {
    switch (text) {
    case 0: return b.city;
    case 1: return b.name;
    case 2: return b.shortName;
    case 3: return b.text3;
    default: return b.text4;
    }
}

// Settles two fields of the rules word in place: bits 19-21, the overtime kind, and bits 26-27. It
// needs gameMode, homeTeam and rules to be set already.
void overtime_and_rules(GameSetupRecord* r) {
    int mode = r->gameMode;
    int home = r->homeTeam;
    uint32_t stored = (r->rules >> 19) & 7;
    uint32_t kind;
    // Mode 2 keeps a stored kind and replaces only 0. The league modes keep 1-3, but 0 and 4-7
    // give way to the playoff kind while playoffs run. Mode 5 with 0 stored thus gives 1 in the
    // playoffs and 4 outside them. Every other mode gets 2, whatever was stored.
    if (mode == 2)
        kind = stored ? stored : national(home) ? 3 : 1;
    else if (mode == 5 || mode == 6)
        kind = stored >= 1 && stored <= 3 ? stored : playoffs_running() ? 1 : stored ? stored : 4;
    else if (mode == 7)
        kind = stored >= 1 && stored <= 3 ? stored : playoffs_running() ? 3 : stored ? stored : 6;
    else
        kind = 2;
    r->rules = (r->rules & ~(7u << 19)) | (kind << 19);
    // The value 2 means "decide by mode and home team" and is replaced by 1 or 0 here; 0, 1 and 3
    // pass through.
    if (((r->rules >> 26) & 3) == 2) {
        uint32_t v = mode == 7 || national(home) ? 1 : 0;
        r->rules = (r->rules & ~(3u << 26)) | (v << 26);
    }
}

void fill_texts(SetupTeamBlock& b, int team) {
    for (int t = 0; t < 5; ++t) {
        char* f = text_field(b, t);
        TXT_CopyUpperNameN(f, size_t(DB_TEXTSIZE[t]), DB_GetTeamText(team, t));
    }
}

// Rebuilds one side from the raw team, the roster and the player tables. The block is wiped first,
// so ratings or suffixes written to it earlier are lost and have to be applied again afterwards.
// Without a roster the side keeps its texts, with empty entries and a line-up of 0xFF.
void fill_side(GameSetupRecord* r, int side) {
    SetupTeamBlock& b = r->team[side];
    int team = side ? r->awayTeam : r->homeTeam;
    std::memset(&b, 0, sizeof b);
    std::memset(b.lineup, 0xFF, sizeof b.lineup);
    const uint8_t* raw = DB_GetRawTeam(team);
    const uint8_t* roster = DB_GetRoster(team);
    if (raw) {
        b.word0 = uint32_t(team & 0x3F) | (DB_Get32(raw) & (7u << 6));
        b.word4 = DB_Get32(raw, 4) & (0x7Fu << 22);
    }
    fill_texts(b, team);
    if (!roster) return;
    b.rosterWord4 = DB_Get32(roster, 4);
    uint32_t w8 = DB_Get32(roster, 8);
    b.tacticsWord = w8 & (0x7u | 0x7u << 3 | 0x7u << 6 | 0x7u << 9 | 0x7u << 24 | 0x7u << 27);

    // Skaters take entries 0-17 and goalies 18-19, each in slot order; the
    // line-up then names entries, and slots left out of the dressing none.
    uint8_t map[256];
    // One place for every byte value, because the roster's line-up bytes index this table
    // unchecked. A byte that names no dressed slot comes out as 0xFF.
    std::memset(map, 0xFF, sizeof map);
    int skaters = 0, goalies = 0;
    for (int s = 0; s < DB_SLOTSPERROSTER && skaters + goalies < 20; ++s) {
        // Slot word: bits 0-11 player, 12-14 position (0 empty, 5 goalie), bit 22 dressed. Forty
        // words from byte 80 reach exactly the end of the 240-byte roster record.
        uint32_t w = DB_Get32(roster, 80 + 4 * s);
        int pos = int((w >> 12) & 7);
        if (!pos || !(w & (1u << 22))) continue;
        int e;
        if (pos == 5) {
            // A third goalie is passed over without ending the loop, so later skaters still find a
            // place; surplus skaters are handled the same way.
            if (goalies >= 2) continue;
            e = 18 + goalies++;
        } else {
            if (skaters >= 18) continue;
            e = skaters++;
        }
        int player = int(w & 0xFFF);
        SetupPlayerEntry& en = b.entries[e];
        if (const uint8_t* p = DB_GetPlayerRecord(player)) std::memcpy(en.player, p, 44);
        if (player >= 0 && player < DB_PLAYERS && gDbTables.ratings)
            std::memcpy(en.rating, gDbTables.ratings + player * DB_RATINGSIZE, 20);
        // Upper-cased in place, with the same 16-byte field as source and target: first name at
        // 12, last name at 28. The comparison of names further down works on these upper-cased
        // forms.
        TXT_CopyUpperNameN(reinterpret_cast<char*>(en.player + 12), 16, reinterpret_cast<char*>(en.player + 12));
        TXT_CopyUpperNameN(reinterpret_cast<char*>(en.player + 28), 16, reinterpret_cast<char*>(en.player + 28));
        // Entry flags: bit 0 when the player has no career flag, bits 1-7 from slot bits 15-21,
        // bits 8 and 9 from slot bits 23 and 24, bits 26-29 the injury, bit 30 from slot bit 25.
        // Bit 31 is added once all entries are known.
        uint32_t f = 0;
        if (DB_HasCareerFlag(player) == 0) f |= 1;
        f |= ((w >> 15) & 0x7F) << 1;
        if (w & (1u << 23)) f |= 1u << 8;
        if (w & (1u << 24)) f |= 1u << 9;
        f |= uint32_t(DB_GetInjury(player) & 0xF) << 26;
        if (w & (1u << 25)) f |= 1u << 30;
        en.flags = f;
        map[s] = uint8_t(e);
    }
    // Turns roster slots into entry numbers: if slot 7 held the third dressed skater, each line-up
    // byte 7 becomes 2.
    for (int i = 0; i < 64; ++i) b.lineup[i] = map[roster[12 + i]];
    // Bit 31: another dressed player of the roster shares the last name with a different first name.
    for (int e = 0; e < 20; ++e) {
        const uint8_t* p = b.entries[e].player;
        if (!(DB_Get32(p) & 0xFFF) && !p[12]) continue;
        for (int o = 0; o < 20; ++o) {
            const uint8_t* q = b.entries[o].player;
            if (o == e || (!q[12] && !q[28])) continue;
            if (strncmp((const char*)p + 28, (const char*)q + 28, 16) == 0 &&
                strncmp((const char*)p + 12, (const char*)q + 12, 16) != 0)
                b.entries[e].flags |= 1u << 31;
        }
    }
}

// The names are tested as well as the first word, so a named player whose word is 0 still counts.
// Unused entries are all zero from the wipe in fill_side.
bool entry_filled(const SetupPlayerEntry& e) {
    return e.player[12] || e.player[28] || DB_Get32(e.player);
}

// Replaces the copied base ratings with the values for this match, clamped to 0-50. The entries
// must have been filled by fill_side before.
void effective_ratings(GameSetupRecord* r, int side) {
    SetupTeamBlock& b = r->team[side];
    bool league = league_mode(r->gameMode);
    for (int e = 0; e < 20; ++e) {
        SetupPlayerEntry& en = b.entries[e];
        if (!entry_filled(en)) continue;
        int player = int(DB_Get32(en.player) & 0xFFF);
        if (e < 18) {
            for (uint32_t type : kSkaterFields)
                DB_SetRatingField(en.rating, false, int(type), DB_GetPlayerRating(player, int(type), 3, 1));
            continue;
        }
        int k = 3;
        if (league) {
            static const int threshold[4] = {10, 20, 30, 100};
            uint32_t w2 = DB_Get32(en.rating, 8), w3 = DB_Get32(en.rating, 12);
            // Only league goalies draw for kind 4 or 5. The draw is 0-99 and the test includes the
            // threshold, so the four settings succeed in 11, 21, 31 and 100 cases of 100. Bits
            // 24-25 then name the kind: 1 gives 4, 2 gives 5, 0 tosses between them and 3 stays
            // with kind 3.
            if (int(MATH_rand() % 100) <= threshold[(w2 >> 30) & 3]) {
                switch ((w3 >> 24) & 3) {
                case 1: k = 4; break;
                case 2: k = 5; break;
                case 0: k = MATH_rand() & 1 ? 5 : 4; break;
                default: k = 3;
                }
            }
        }
        for (uint32_t type : kGoalieFields)
            DB_SetRatingField(en.rating, true, int(type), DB_GetPlayerRating(player, int(type), k, 1));
    }
}

// Switch n becomes bit n - 1 of the flags. League modes pass on only switches 1, 7, 10 and 11.
void modifier_switches(GameSetupRecord* r) {
    bool league = league_mode(r->gameMode);
    uint32_t f = 0;
    if (gMatchSwitches[1]) f |= 1u << 0;
    if (!league) {
        for (int s = 2; s <= 6; ++s)
            if (gMatchSwitches[s]) f |= 1u << (s - 1);
        if (gMatchSwitches[8]) f |= 1u << 7;
        if (gMatchSwitches[9]) f |= 1u << 8;
    }
    if (gMatchSwitches[7]) f |= 1u << 6;
    if (gMatchSwitches[10]) f |= 1u << 9;
    if (gMatchSwitches[11]) f |= 1u << 10;
    r->flags = f;
}

// Doubles two 10-bit fields of the rating word for switch 2 and multiplies them by four for
// goalies under switch 5; with both on, a goalie's 70 becomes 560. Each call shifts again, so it
// may run only once on freshly filled ratings.
void body_switches(GameSetupRecord* r) {
    if (r->gameMode != 2 || (!gMatchSwitches[2] && !gMatchSwitches[5])) return;
    for (SetupTeamBlock& b : r->team)
        for (int e = 0; e < 20; ++e) {
            uint32_t w = DB_Get32(b.entries[e].rating);
            uint32_t h = w & 0x3FF, wt = (w >> 10) & 0x3FF;
            int shift = (gMatchSwitches[2] ? 1 : 0) + (gMatchSwitches[5] && e >= 18 ? 2 : 0);
            h = (h << shift) & 0x3FF;
            wt = (wt << shift) & 0x3FF;
            DB_Put32(b.entries[e].rating, 0, (w & ~0xFFFFFu) | h | wt << 10);
        }
}

void today(int* y, int* m, int* d) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    *y = tm.tm_year + 1900;
    *m = tm.tm_mon + 1;
    *d = tm.tm_mday;
}

} // namespace

// Day 0 is 1 January 1900, and every fourth year counts as a leap year, 1900 included. For 1
// January 2000, y is 100: 36500 + 25 - 1 + 0 + 1 = 36525. Years below 1900 are taken as already
// counted from 1900, and a bad month as January.
int DB_DayNumber(int year, int month, int day) {
    int y = year >= 1900 ? year - 1900 : year;
    int leap = y % 4 == 0 ? 1 : 0;
    if (month < 1 || month > 12) month = 1;
    return 365 * y + y / 4 - leap + kMonth[leap][month - 1] + day;
}

void DB_DateFromDay(int dn, int* year, int* month, int* day) {
    // Multiplying by 376287347 and shifting by 37 divides by about 365.25. That is a first guess
    // at the year, which the two loops move until dn lies between its 1 January and the next.
    int y = int((int64_t(dn) * 376287347) >> 37);
    auto start = [](int yy) { return 365 * yy + yy / 4 - (yy % 4 == 0 ? 1 : 0); };
    while (y > 0 && start(y) + 1 > dn) --y;
    while (start(y + 1) + 1 <= dn) ++y;
    int leap = y % 4 == 0 ? 1 : 0;
    int rem = dn - start(y); // 1 for 1 January
    // Finds the last month with fewer days before it than rem. Day 60 of a leap year: March has 60
    // before it, not fewer, so it is February, and 60 - 31 gives the 29th.
    int m = 11;
    while (m > 0 && kMonth[leap][m] >= rem) --m;
    if (year) *year = y + 1900;
    if (month) *month = m + 1;
    if (day) *day = rem - kMonth[leap][m];
}

// Points into the table that GAMESETUP_SetSideSuffix rewrites. A language outside 0-5 uses the
// first pair; language 3 with side 1 reads entry 7.
const char* GAMESETUP_SideSuffix(int side) {
    int l = gGameSettings.language;
    if (l < 0 || l > 5) l = 0;
    return g_suffix[2 * l + (side ? 1 : 0)];
}

void GAMESETUP_SetSideSuffix(int index, const char* text) {
    if (index < 0 || index >= 12 || !text) return;
    std::snprintf(g_suffix[index], sizeof g_suffix[index], "%s", text);
}

int GAMESETUP_OvertimeKind(const GameSetupRecord* r) {
    return int((r->rules >> 19) & 7);
}

// Crowd level for the match: 0 in mode 4, 1 in league playoffs, otherwise between 0.4 and 1.0. It
// draws a random number, so two calls with the same record can differ, and it reads the away
// side's entries, which must be filled first.
float GAMESETUP_CrowdFactor(const GameSetupRecord* r, int home, int away) {
    (void)away;
    int mode = r->gameMode;
    if (mode == 4) return 0.0f;
    // With no league in memory the record's own round decides: MakeGameSetup stores 1 outside the
    // playoffs and the league's round byte plus 2 during them.
    if (league_mode(mode) && (league_settings() ? playoffs_running() : r->playoffRound > 1)) return 1.0f;
    const uint8_t* raw = DB_GetRawTeam(home);
    uint32_t w4 = raw ? DB_Get32(raw, 4) : 0;
    double cap = double(w4 & 0x7FFF), pct = double((w4 >> 15) & 0x7F);
    double g = cap * pct * 0.01;
    double h = 0.5;
    if (const uint8_t* rec = DB_GetTeamRecord(home, 1)) {
        int games = DB_Get16(rec, 0), wins = DB_Get16(rec, 2), ties = DB_Get16(rec, 6);
        // Share of points won, a tie counting half: 6 wins and 2 ties in 10 games give 14 / 20 =
        // 0.7. A team without games keeps 0.5.
        if (games > 0) h = double(2 * wins + ties) / double(2 * games);
    }
    // g / cap is the percentage as a fraction; the fixed 1.05 avoids dividing by zero when there
    // is no capacity.
    double l = cap > 0 ? g / cap - 0.8685563 - (h - 0.5) + 1.0 : 1.05;
    double m = 0;
    // Matches the two teams whichever of them is at home.
    auto pair = [home, away](int a, int b) { return (home == a && away == b) || (home == b && away == a); };
    if (pair(2, 15) || pair(4, 11) || pair(6, 27) || pair(7, 10) || pair(9, 17) || pair(18, 19)) {
        m = 0.16;
    } else {
        static const int group[6] = {4, 11, 15, 20, 27, 28};
        bool hin = false, ain = false;
        for (int t : group) {
            hin = hin || t == home;
            ain = ain || t == away;
        }
        if ((hin && ain && home != away) || pair(12, 26) || pair(13, 25) || pair(17, 18) || pair(17, 19) ||
            pair(21, 23))
            m = 0.08;
    }
    // At 87 percent, with h 0.5 and no bonus, l is about 1.0014 and f is 0.5 - 0.4993 + 0.8698,
    // about 0.87.
    double f = m + (mode == 2 ? 0.5 : h) - (2.0 - l) * 0.5 + l * 0.8685563;
    for (const SetupPlayerEntry& e : r->team[1].entries)
        if (entry_filled(e) && DB_RatingField(e.rating, false, 0) > 44) f += 0.01;
    // Adds a random shift from -0.03 to +0.03; the limits come last so that it cannot push the
    // result outside them.
    f += double(int(MATH_rand() % 6001) - 3000) * 0.00001;
    return float(f < 0.4 ? 0.4 : f > 1.0 ? 1.0 : f);
}

// Fills everything that depends on the two teams. gameMode, homeTeam and awayTeam must already be
// set.
void GAMESETUP_FillTeams(GameSetupRecord* r) {
    int mode = r->gameMode;
    const uint8_t* ls = league_settings();
    // 62 is the value for no team; the home team then stands in.
    r->byte3394 = ls && ls[9719] != 62 ? ls[9719] : r->homeTeam;
    r->playerWord = uint32_t(gGameSettings.createdPlayer);
    if (exhibition_mode(mode)) {
        // The low two bits pick one of the four period blocks: group 2 is read from byte 68.
        int group = int(DB_Get32(gExhibitionSettings) & 3);
        std::memcpy(r->periods, gExhibitionSettings + 20 + 24 * group, 24);
        // The rules and both team words are loaded here again and replace what the record held.
        // League modes reload the periods and rules only and leave the team words as the caller
        // set them.
        r->rules = DB_Get32(gExhibitionSettings);
        r->teamWords[0] = DB_Get32(gExhibitionSettings, 4);
        r->teamWords[1] = DB_Get32(gExhibitionSettings, 8);
        if (mode == 3)
            for (uint32_t& w : r->teamWords) w &= ~(3u << 8);
    } else if (league_mode(mode) && ls) {
        std::memcpy(r->periods, ls + 8, 24);
        r->rules = DB_Get32(ls, 4);
    }
    if (mode == 4) {
        r->rules = clear_bits(r->rules, 6, 12);
        r->rules = clear_bits(r->rules, 15, 16);
        r->rules = clear_bits(r->rules, 22, 25);
        r->rules &= ~(1u << 28);
    }
    overtime_and_rules(r);
    for (int side = 0; side < 2; ++side)
        for (int n = 0; n < 10; ++n)
            gMatchCustomTeams[side][n] = DB_GetCustomTeamSetting(side ? r->awayTeam : r->homeTeam, n);
    fill_side(r, 0);
    fill_side(r, 1);
    // A team playing itself needs its first three texts told apart. This must follow fill_side,
    // which writes the texts anew.
    if (r->homeTeam == r->awayTeam)
        for (int side = 0; side < 2; ++side)
            for (int t = 0; t < 3; ++t)
                append_suffix(text_field(r->team[side], t), size_t(DB_TEXTSIZE[t]), GAMESETUP_SideSuffix(side));
    // Placed between fill_side and effective_ratings, so the crowd counts away players by their
    // stored ratings, before trends and condition alter them.
    r->crowd = GAMESETUP_CrowdFactor(r, r->homeTeam, r->awayTeam);
    effective_ratings(r, 0);
    effective_ratings(r, 1);
}

// Builds the whole record from the current settings. Only the 48 bytes of kept survive the wipe.
void MakeGameSetup(GameSetupRecord* r) {
    uint8_t kept[48];
    std::memcpy(kept, r->kept, sizeof kept);
    std::memset(r, 0, sizeof *r);
    std::memcpy(r->kept, kept, sizeof kept);
    r->version = GAMESETUP_VERSION;
    r->machine = 1;
    r->seed = gFixedSeed ? gFixedSeed : MATH_rand() + TIMER_getticks();
    r->word3456 = r->word3460 = 11;
    int mode = gGameSettings.gameMode;
    r->gameMode = uint8_t(mode);
    // Reads gameMode, so the mode has to be stored first.
    modifier_switches(r);
    const uint8_t* ls = league_settings();
    bool league = league_mode(mode) && ls;
    if (league) {
        r->playoffRound = playoffs_running() ? uint8_t(ls[50] + 2) : 1;
        r->byte3395 = mode == 5 && (DB_Get32(ls, 36) & (1u << 29)) && !playoffs_running() ? 1 : 0;
    }

    bool allstar = false;
    if (league) {
        // Bytes 9120 and 9121 normally hold places in the team list. A home value of 30-33 marks
        // an all-star game, and both bytes are then team numbers used directly.
        int hp = ls[9120], ap = ls[9121];
        allstar = hp >= 30 && hp <= 33;
        if (allstar) {
            r->homeTeam = uint8_t(hp);
            r->awayTeam = uint8_t(ap);
            PRINT_printf(4, "DB ALLSTAR: %d at %d\n", ap, hp);
        } else {
            int h = team_at_place(hp), a = team_at_place(ap);
            r->homeTeam = uint8_t(h < 0 ? 0 : h);
            r->awayTeam = uint8_t(a < 0 ? 0 : a);
        }
        r->date = uint16_t(DB_Get16(ls, 9124));
        int slot = 0;
        const char* name = DB_CurrentHeader(&slot);
        r->leagueSlot = uint16_t(slot);
        if (name) std::snprintf(r->leagueName, sizeof r->leagueName, "%s", name);
        r->leagueValue = DB_Get32(ls, 32);
        if (!allstar) {
            r->rules = DB_Get32(ls, 4);
            uint32_t lflags = DB_Get32(ls, 36);
            for (int side = 0; side < 2; ++side) {
                const uint8_t* pr = place_record(side ? ap : hp);
                if (!pr) continue;
                uint32_t pw = DB_Get32(pr, 252);
                // slotFlags holds six bits per side, home from bit 16 and away from bit 22, then
                // one bit per side at 28 and 29. The exhibition branch below packs its word into
                // the same layout.
                r->slotFlags |= uint32_t(pr[248] & 0x3F) << (16 + 6 * side);
                if (pr[248] & 0x40) r->slotFlags |= 1u << (28 + side);
                r->teamFlag[side] = (pw & 1) && (((pw >> 1) & 1) != ((lflags >> 9) & 1)) ? 1 : 0;
                r->teamWords[side] = pw & ~0xFFu;
                // The users and controllers of the place's six slots.
                std::memcpy(r->slotUsers + 6 * side, pr + 236, 6);
                std::memcpy(r->slotControllers + 6 * side, pr + 242, 6);
            }
        }
    }
    // An all-star game keeps its league teams and date but takes its team words, slot users and
    // controllers from the exhibition settings.
    if (!league || allstar) {
        const uint8_t* x = gExhibitionSettings;
        if (!league) {
            r->homeTeam = x[140];
            r->awayTeam = x[141];
            uint32_t w = DB_Get32(x, 144);
            // Mode 4 puts one team, from bits 14-19, on both sides.
            if (mode == 4) r->homeTeam = r->awayTeam = uint8_t((w >> 14) & 63);
            int y, m, d;
            today(&y, &m, &d);
            r->date = uint16_t(DB_DayNumber(y, m, d));
        }
        r->teamFlag[0] = r->teamFlag[1] = 1;
        r->rules = DB_Get32(x, 0);
        r->teamWords[0] = DB_Get32(x, 4);
        r->teamWords[1] = DB_Get32(x, 8);
        uint32_t w = DB_Get32(x, 144);
        r->slotFlags = (w & 0xFFF) << 16 | ((w >> 12) & 3) << 28;
        std::memcpy(r->slotUsers, x + 116, 12);
        std::memcpy(r->slotControllers, x + 128, 12);
        if (mode == 3 || mode == 4)
            for (uint32_t& tw : r->teamWords) tw &= ~(3u << 8);
    }
    for (int i = 0; i < 12; ++i) r->slotMachines[i] = r->slotUsers[i] ? 1 : 0;

    if ((r->rules & 3) == 0 || mode == 4) {
        r->rules = clear_bits(r->rules, 6, 12);
        r->rules = clear_bits(r->rules, 22, 24);
        if (mode == 4)
            r->rules &= ~(1u << 25);
        else
            r->rules |= 1u << 25;
        r->slotFlags = clear_bits(r->slotFlags, 16, 29);
        for (uint32_t& tw : r->teamWords) tw &= ~(7u << 8 | 1u << 15);
    }
    if (mode != 3) {
        bool homeUsers = false, awayUsers = false;
        for (int i = 0; i < 6; ++i) {
            homeUsers = homeUsers || r->slotUsers[i];
            awayUsers = awayUsers || r->slotUsers[6 + i];
        }
        // Bits 8-9 of a team word hold an option. When only one side has users, the other gets 2
        // if that side's option is set and 0 if not. With no users at all, bit 28 of the rules
        // decides for both; with users on both sides, each keeps its own.
        auto option = [r](int side) { return (r->teamWords[side] >> 8) & 3; };
        auto set = [r](int side, uint32_t v) { r->teamWords[side] = (r->teamWords[side] & ~(3u << 8)) | v << 8; };
        if (homeUsers && !awayUsers)
            set(1, option(0) ? 2 : 0);
        else if (awayUsers && !homeUsers)
            set(0, option(1) ? 2 : 0);
        else if (!homeUsers && !awayUsers) {
            uint32_t v = (r->rules & (1u << 28)) ? 2 : 0;
            set(0, v);
            set(1, v);
        }
    }
    r->tauntName = uint32_t(gGameSettings.tauntName);
    r->offplayScript = uint8_t(gGameSettings.offplayScript);
    GAMESETUP_FillTeams(r);
    // Has to follow GAMESETUP_FillTeams, which copies the rating words anew.
    body_switches(r);
}

void GAMESETUP_Refresh(GameSetupRecord* r) {
    const uint8_t* ls = league_settings();
    r->byte3394 = ls && ls[9719] != 62 ? ls[9719] : r->homeTeam;
    r->playerWord = 0;
    overtime_and_rules(r);
    for (int side = 0; side < 2; ++side)
        for (int t = 0; t < 5; ++t) {
            char* f = text_field(r->team[side], t);
            // Forces a NUL into the last byte, so upper-casing stops inside the field even if the
            // text arrived without one.
            f[DB_TEXTSIZE[t] - 1] = 0;
            TXT_UpperName(f);
        }
    if (r->homeTeam == r->awayTeam)
        for (int side = 0; side < 2; ++side)
            for (int t = 0; t < 3; ++t) {
                char* mine = text_field(r->team[side], t);
                // Only texts that are still equal get a suffix, so names already told apart by
                // GAMESETUP_FillTeams do not collect a second one.
                if (std::strncmp(mine, text_field(r->team[1 - side], t), size_t(DB_TEXTSIZE[t])) == 0)
                    append_suffix(mine, size_t(DB_TEXTSIZE[t]), GAMESETUP_SideSuffix(side));
            }
    r->crowd = GAMESETUP_CrowdFactor(r, r->homeTeam, r->awayTeam);
}

void GAMESETUP_ClearLineState(GameSetupBlock* b) {
    std::memset(b->lineState, 0, sizeof b->lineState);
    for (int side = 0; side < 2; ++side) {
        uint8_t entry = b->setup.team[side].lineup[52];
        // Covers 0xFF, the line-up's value for nobody, as well as anything past the 20 entries.
        if (entry >= 20) continue;
        // 3848 and 4248 count from the start of the block, so the record's size is taken off to
        // index lineState. Each side has 20 entries of 20 bytes: home entry 18 lies at block
        // offset 4208.
        int at = (side ? 4248 : 3848) + 20 * entry - int(sizeof(GameSetupRecord));
        b->lineState[at] = 1;
        b->lineState[at + 1] = 1;
    }
}

// Returns the header's first word, or 0 if the file cannot be opened, is shorter than 48 bytes or
// has another version; out is left untouched in those cases.
uint32_t GAMESETUP_ReadFileHeader(const char* path, uint8_t* out) {
    plat::File f = plat::file_open(path, plat::FILE_ACCESS_READ, plat::FILE_SHARE_READ, plat::FILE_OPEN_EXISTING, 0);
    if (!f) return 0;
    uint8_t h[48];
    uint32_t got = 0;
    bool ok = plat::file_read(f, h, sizeof h, &got) && got == sizeof h;
    plat::file_close(f);
    if (!ok || DB_Get32(h, 4) != GAMESETUP_VERSION) return 0;
    std::string native;
    uint32_t mtime = 0;
    if (plat::native_path(path, &native)) {
        std::error_code ec;
        auto t = std::filesystem::last_write_time(native, ec);
        if (!ec) {
            // The file clock's epoch may differ from the system clock's, so the time is converted
            // before it is cut to seconds.
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(t).time_since_epoch());
            mtime = uint32_t(secs.count());
        }
    }
    // Only the copy handed back carries the modification time, at byte 44; it is 0 when the time
    // cannot be read. The file itself is not changed.
    DB_Put32(h, 44, mtime);
    if (out) std::memcpy(out, h, sizeof h);
    return DB_Get32(h);
}

// The exhibition table is read with slot 0 selected, so another current league is set aside and
// selected again after the read. Returns 0 when the settings were loaded and 2 on failure.
int GAMESETUP_LoadExhibition() {
    int size = 0, count = 0;
    int keep = DB_CurrentSlot();
    if (keep != 0 && DB_SelectLeague(nullptr, 0)) return 2;
    void* b = DB_ReadTable(DBKEY_EXHIBITION, &size, &count, gExhibitionSettings, sizeof gExhibitionSettings, nullptr);
    if (keep != 0) DB_SelectLeague(nullptr, keep);
    return b ? 0 : 2;
}
