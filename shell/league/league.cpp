/*
 * Loads the league's tables from the current slot into the memory blocks of gDbTables, hands out
 * pointers into them, and writes the changed ones back. DB_OpenLeague must come first: while the
 * league is closed, lookups give null, 0 or another neutral value. Roster slots and career words
 * both record where a player belongs, so code that moves players has to keep the two in step.
 * Edits made through the pointers reach the file only with DB_SaveLeague, and DB_CloseLeague
 * invalidates every pointer handed out. Many of the yes/no and status functions return 0 for yes
 * or success and 2 for no or failure.
 */
#include "shell/league/league.h"

#include "shell/text/text.h"
#include "shell/league/db.h"
#include "shell/settings/settings.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

DbTables gDbTables;

namespace {

bool g_open = false;
// The slot the loaded tables came from. DB_OpenLeague compares it with the current slot to tell
// whether the blocks in memory can be kept.
int g_openSlot = -1;

// Rating table: type -> (word, first bit), skaters and goalies.
struct Field {
    int8_t word, bit;
};
// Indexed by rating type. Each rating is 6 bits wide and no first bit is above 26, so none
// straddles two words. Word 0 starts at bit 20 because its lower 20 bits hold the height and
// weight that DB_HeightScale and DB_GirthScale read.
constexpr Field kSkater[19] = {{0, 20}, {0, 26}, {1, 6},  {3, 12}, {4, 12}, {2, 0},  {4, 6},
                               {3, 0},  {1, 0},  {1, 12}, {1, 18}, {1, 24}, {2, 6},  {3, 24},
                               {2, 12}, {3, 6},  {3, 18}, {4, 0},  {2, 18}};
constexpr Field kGoalie[15] = {{0, 20}, {0, 26}, {1, 0}, {3, 6},  {3, 12}, {2, 24}, {1, 6}, {1, 12},
                               {2, 12}, {1, 18}, {1, 24}, {2, 0}, {2, 6},  {2, 18}, {3, 0}};
// What the 3-bit trend codes in a career word add to a rating. In the first table code 3 is
// neutral and lower codes subtract; in the second, code 0 is neutral and nothing subtracts.
constexpr int kTrendABC[8] = {-9, -6, -3, 0, 4, 9, 14, 18};
constexpr int kTrendD[8] = {0, 2, 4, 6, 8, 10, 11, 13};

void free_block(uint8_t*& p) {
    if (p) MEM_free(p);
    p = nullptr;
}

// The caller owns the block and releases it with MEM_free. A failed read sets the count to 0, so a
// count kept in gDbTables never promises records that are not there.
uint8_t* read(int key, int* count, const char* name) {
    int size = 0, n = 0;
    void* b = DB_ReadTableNamed(key, &size, &n, name);
    if (count) *count = b ? n : 0;
    return static_cast<uint8_t*>(b);
}

// The database table and the created players' table in one block of 2328 records.
uint8_t* read_players(int key, int crtkey, int recsize, const char* name) {
    // The database table may be short, but the created players' table must have its exact count,
    // because its records always start at index DB_DBPLAYERS. The block is zeroed first, so
    // records in the gap between them read as position 0, meaning no player.
    int n = DB_TableCount(key), c = DB_TableCount(crtkey);
    if (n < 1 || n > DB_DBPLAYERS || c != DB_CREATEDPLAYERS) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(MEM_alloc(name, DB_PLAYERS * recsize, 64));
    if (!block) return nullptr;
    std::memset(block, 0, size_t(DB_PLAYERS) * size_t(recsize));
    int size = 0, count = 0;
    if (!DB_ReadTable(key, &size, &count, block, DB_DBPLAYERS * recsize, name) ||
        !DB_ReadTable(crtkey, &size, &count, block + DB_DBPLAYERS * recsize, DB_CREATEDPLAYERS * recsize, name)) {
        MEM_free(block);
        return nullptr;
    }
    return block;
}

bool valid_player(int p) {
    return p >= 0 && p < DB_PLAYERS;
}
bool valid_team(int t) {
    return t >= 0 && t < DB_TEAMS;
}

// Bits 12 to 14 mean the same in a roster slot and in a player record's first word: 0 is empty, 1
// to 4 are skaters and 5 is a goalie. For example 0x5012 is a goalie, and in a roster slot its low
// 12 bits name player 18.
int position_of(uint32_t w) {
    return int((w >> 12) & 7);
}

// Only the raw teams are essential: without them it returns 2 and leaves the blocks already read
// for DB_CloseLeague to free. Any other table may be null afterwards, which is why the accessors
// test each pointer.
int read_core() {
    DbTables& t = gDbTables;
    int mode = gGameSettings.gameMode;
    t.leagueSettings = read(DBKEY_LEAGUE, &t.leagueCount, "DBLeagSet");
    t.rawTeams = read(DBKEY_RAWTEAMS, nullptr, "CurrentRawTeams");
    t.rosters = read(DBKEY_ROSTERS, nullptr, "DBRoster Recs");
    if (mode == 5 || mode == 7) t.seasonGames = read(DBKEY_SEASONGAMES, &t.seasonGameCount, "DBSea Games");
    t.playoffGames = read(DBKEY_PLAYOFFGAMES, &t.playoffGameCount, "DBPla Games");
    t.ratings = read_players(DBKEY_RATINGS, DBKEY_CRTRATINGS, DB_RATINGSIZE, "ai recs");
    t.players = read_players(DBKEY_PLAYERS, DBKEY_CRTPLAYERS, DB_PLAYERSIZE, "raw players");
    int n = 0;
    t.careers = read(DBKEY_CAREERS, &n, "DBCareer Recs");
    if (t.careers && n != DB_PLAYERS) free_block(t.careers);
    t.injuries = read(DBKEY_INJURIES, &n, "DBInjury Recs");
    t.trades = read(DBKEY_TRADES, &n, "DBTrade History");
    // A table of another size than the game's would be read past: dropped.
    if (t.rawTeams && DB_TableCount(DBKEY_RAWTEAMS) != DB_TEAMS) free_block(t.rawTeams);
    if (t.rosters && DB_TableCount(DBKEY_ROSTERS) != DB_TEAMS) free_block(t.rosters);
    if (t.leagueSettings && t.leagueCount != 1) free_block(t.leagueSettings);
    if (!t.rawTeams) return 2;
    // Outside modes 5 to 7 the league record is dropped, so code that tests leagueSettings behaves
    // as if there were no league, and DB_SaveLeague does not write that table.
    if (mode < 5 || mode > 7) free_block(t.leagueSettings);
    if (t.leagueSettings && (t.leagueSettings[36] & 7) == 6) {
        free_block(t.seasonGames);
        t.seasonGameCount = 0;
    }
    return 0;
}

void read_stats() {
    DbTables& t = gDbTables;
    t.seasonStats = read(DBKEY_STATS, &t.seasonStatCount, "DBStat Recs");
    t.careerStats = read(DBKEY_CAREERSTATS, &t.careerStatCount, "DBCarstat Recs");
    t.teamRecords = read(DBKEY_TEAMRECORDS, &t.teamRecordCount, "DBRosstat Recs");
}

} // namespace

// ---- Opening and saving ------------------------------------------------------------

int DB_OpenLeague() {
    int slot = DB_CurrentSlot();
    // Opening the same slot again keeps the blocks, together with unsaved edits and pointers
    // already handed out. Another slot discards them all and reads afresh.
    if (g_open && g_openSlot == slot && gDbTables.rosters) return 0;
    DB_CloseLeague();
    if (!DB_IsScanned()) return 2;
    int r = read_core();
    read_stats();
    if (r) {
        DB_CloseLeague();
        return r;
    }
    g_open = true;
    g_openSlot = slot;
    const uint8_t* ls = gDbTables.leagueSettings;
    if (ls && DB_Get16(ls, 9960) < DB_Get16(ls, 9962)) DB_CloseLeague();
    return 0;
}

// Also serves to clean up after a partial load, since free_block accepts null. Resetting the whole
// structure clears the counts too, so none outlives its table.
void DB_CloseLeague() {
    DbTables& t = gDbTables;
    for (uint8_t** p : {&t.leagueSettings, &t.rawTeams, &t.rosters, &t.seasonGames, &t.playoffGames, &t.ratings,
                        &t.players, &t.careers, &t.injuries, &t.trades, &t.seasonStats, &t.careerStats,
                        &t.teamRecords})
        free_block(*p);
    t = DbTables{};
    g_open = false;
    g_openSlot = -1;
}

int DB_IsOpen() {
    return g_open ? 0 : 2;
}

int DB_SaveLeague() {
    if (!g_open) return 2;
    DbTables& t = gDbTables;
    int r = 0;
    // The first failure sticks in r, and the writes after it are skipped. A table that is not
    // loaded is passed over, not written as empty. The statistics follow only when all of these
    // succeeded.
    auto write = [&r](int key, const uint8_t* data, int size, int count) {
        if (data && !r) r = DB_WriteTable(key, data, size, count);
    };
    write(DBKEY_RAWTEAMS, t.rawTeams, DB_TEAMS * DB_RAWTEAMSIZE, DB_TEAMS);
    write(DBKEY_LEAGUE, t.leagueSettings, DB_LEAGUESIZE, 1);
    write(DBKEY_ROSTERS, t.rosters, DB_TEAMS * DB_ROSTERSIZE, DB_TEAMS);
    write(DBKEY_CAREERS, t.careers, DB_PLAYERS * DB_CAREERSIZE, DB_PLAYERS);
    write(DBKEY_SEASONGAMES, t.seasonGames, 8 * t.seasonGameCount, t.seasonGameCount);
    write(DBKEY_PLAYOFFGAMES, t.playoffGames, 8 * t.playoffGameCount, t.playoffGameCount);
    // The injuries are one record of 4-byte words, one per player: 4 * 2328 = 9312 bytes, the size
    // DB_RecordSize gives for that table.
    write(DBKEY_INJURIES, t.injuries, 4 * DB_PLAYERS, 1);
    write(DBKEY_TRADES, t.trades, DB_TRADESIZE, 1);
    if (r) return r;
    int s = 0;
    auto stats = [&s](int key, const uint8_t* data, int size, int count) {
        if (data && !s) s = DB_WriteTable(key, data, size, count);
    };
    stats(DBKEY_STATS, t.seasonStats, 68 * t.seasonStatCount, t.seasonStatCount);
    stats(DBKEY_CAREERSTATS, t.careerStats, 80 * t.careerStatCount, t.careerStatCount);
    stats(DBKEY_TEAMRECORDS, t.teamRecords, 64 * t.teamRecordCount, t.teamRecordCount);
    return 0;
}

// ---- Accessors ---------------------------------------------------------------------------

uint8_t* DB_GetRawTeam(int team) {
    return g_open && valid_team(team) && gDbTables.rawTeams ? gDbTables.rawTeams + team * DB_RAWTEAMSIZE : nullptr;
}

uint8_t* DB_GetRoster(int team) {
    return g_open && valid_team(team) && gDbTables.rosters ? gDbTables.rosters + team * DB_ROSTERSIZE : nullptr;
}

// Points into the loaded roster, so a write through it changes what DB_SaveLeague stores. The
// slots follow an 80-byte head; slot 3, for example, lies at byte 92.
uint32_t* DB_GetRosterSlot(int team, int slot) {
    uint8_t* r = DB_GetRoster(team);
    if (!r || slot < 0 || slot >= DB_SLOTSPERROSTER) return nullptr;
    return reinterpret_cast<uint32_t*>(r + 80 + 4 * slot);
}

// A bad team or slot reads as 0, which has position 0, so the functions built on this treat it as
// an empty slot.
uint32_t DB_GetRosterSlotWord(int team, int slot) {
    uint32_t* p = DB_GetRosterSlot(team, slot);
    return p ? DB_Get32(p) : 0;
}

int DB_GetRosterSlotPosition(int team, int slot) {
    return position_of(DB_GetRosterSlotWord(team, slot));
}

int DB_GetRosterSlotPlayer(int team, int slot) {
    uint32_t w = DB_GetRosterSlotWord(team, slot);
    return position_of(w) ? int(w & 0xFFF) : DB_NOPLAYER;
}

int DB_IsRosterSlotActive(int team, int slot) {
    return DB_GetRosterSlotWord(team, slot) & (1u << 22) ? 0 : 2;
}

uint8_t* DB_GetPlayerRecord(int player) {
    return g_open && valid_player(player) && gDbTables.players ? gDbTables.players + player * DB_PLAYERSIZE : nullptr;
}

uint8_t* DB_GetSlotPlayerRecord(uint32_t w) {
    return position_of(w) ? DB_GetPlayerRecord(int(w & 0xFFF)) : nullptr;
}

int DB_GetPlayerPosition(const uint8_t* record) {
    return record ? position_of(DB_Get32(record)) : 0;
}

uint8_t* DB_GetRatingRecord(int player) {
    if (!g_open || !valid_player(player) || !gDbTables.ratings) return nullptr;
    // A record without a position is an unused place, so its ratings are withheld and
    // DB_GetPlayerRating gives 0 for it.
    if (!DB_GetPlayerPosition(DB_GetPlayerRecord(player))) return nullptr;
    return gDbTables.ratings + player * DB_RATINGSIZE;
}

uint8_t* DB_GetCareer(int player) {
    if (!g_open || !valid_player(player) || !gDbTables.careers) return nullptr;
    return gDbTables.careers + player * DB_CAREERSIZE;
}

// The low 6 bits of the career word are the team; bit 6 is the flag DB_HasCareerFlag tests, and
// bits 18 to 29 are the trends used by DB_GetPlayerRating.
int DB_GetPlayerTeam(int player) {
    uint8_t* c = DB_GetCareer(player);
    return c ? int(DB_Get32(c) & 0x3F) : DB_TEAM_NONE;
}

int DB_HasCareerFlag(int player) {
    uint8_t* c = DB_GetCareer(player);
    return c && (DB_Get32(c) & 0x40) ? 0 : 2;
}

int DB_GetInjury(int player) {
    if (!g_open || !valid_player(player) || !gDbTables.injuries) return 0;
    return int((DB_Get32(gDbTables.injuries, 4 * player) >> 9) & 0xF);
}

int DB_GetGoalieInjury(int player) {
    return DB_GetPlayerPosition(DB_GetPlayerRecord(player)) == 5 ? DB_GetInjury(player) : 0;
}

uint8_t* DB_GetSeasonStats(int player, int type) {
    if (!g_open || !gDbTables.seasonStats || player < 0 || player >= gDbTables.seasonStatCount) return nullptr;
    uint8_t* r = gDbTables.seasonStats + player * 68;
    // A 68-byte record is a 4-byte head and two 32-byte halves: type 1 gives the first half, type
    // 2 the second, and any other type the whole record.
    return type == 1 ? r + 4 : type == 2 ? r + 36 : r;
}

uint8_t* DB_GetCareerStats(int player, int type) {
    if (!g_open || !gDbTables.careerStats || player < 0 || player >= gDbTables.careerStatCount) return nullptr;
    uint8_t* r = gDbTables.careerStats + player * 80;
    return type ? r + 4 : r;
}

uint8_t* DB_GetTeamRecord(int team, int type) {
    if (!g_open || !gDbTables.teamRecords || !valid_team(team) || team >= gDbTables.teamRecordCount) return nullptr;
    uint8_t* r = gDbTables.teamRecords + team * 64;
    return type == 2 ? r + 32 : r;
}

int DB_IsNationalTeam(int team) {
    return g_open && gDbTables.rosters && team >= 34 && team <= 53 ? 0 : 2;
}

const char* DB_GetTeamText(int team, int text) {
    uint8_t* r = DB_GetRawTeam(team);
    if (!r || text < 0 || text > 4) return "";
    uint32_t w = DB_Get32(r);
    // Texts 0 to 2 come from the string table unless bit 21 marks the team as having its own. Each
    // kind has a run of 56 strings: text 2 with index 10 is string 2328 + 112 + 10 = 2450. Texts 3
    // and 4 are always taken from the record.
    if (text < 3 && !(w & (1u << 21))) return TXT_Get(0, 2328 + 56 * text + int(w & 0x3F));
    // The record's own text, cut at its field's end when it has no NUL.
    char* t = reinterpret_cast<char*>(r + DB_TEXTOFFSET[text]);
    t[DB_TEXTSIZE[text] - 1] = 0;
    return t;
}

int DB_GetCustomTeamSetting(int team, int n) {
    uint8_t* r = DB_GetRawTeam(team);
    if (!r || (team != 54 && team != 55) || !(DB_Get32(r) & (1u << 21)) || n < 0 || n > 9) return 0;
    const CustomTeamSettings& c = team == 54 ? gGameSettings.blades : gGameSettings.storm;
    // Reads the settings as ten int32 values in a row starting at homeJersey, so reordering or
    // inserting members in CustomTeamSettings changes what each n means.
    const int32_t* v = &c.homeJersey;
    return v[n];
}

int DB_IsSkater(uint32_t w) {
    int p = position_of(w);
    return p >= 1 && p <= 4 ? 0 : 2;
}

int DB_IsGoalie(uint32_t w) {
    return position_of(w) == 5 ? 0 : 2;
}

int DB_HasPosition(uint32_t w) {
    return position_of(w) ? 0 : 2;
}

int DB_SetPlayerTeam(int player, int team) {
    uint8_t* c = DB_GetCareer(player);
    if (!c || !(team == DB_TEAM_NONE || (team >= 0 && team <= 61))) return 2;
    // Only the 6 team bits are replaced; trends and flag stay. The flag at 0x40 is set here but
    // never cleared, so it remains when the player later moves to another team.
    uint32_t w = (DB_Get32(c) & ~0x3Fu) | uint32_t(team);
    if (team == DB_TEAM_CREATEDFLAG) w |= 0x40;
    DB_Put32(c, 0, w);
    return 0;
}

int DB_CountPlayers(int team, int position) {
    int n = 0;
    for (int p = 0; p < DB_PLAYERS; ++p)
        if (DB_GetPlayerTeam(p) == team && DB_GetPlayerPosition(DB_GetPlayerRecord(p)) == position) ++n;
    return n;
}

// Reads the ratings block directly, so it also answers for a record without a position. A stored
// height of 72 gives 72 * 0.009375 + 0.30125 = 0.97625.
float DB_HeightScale(int player) {
    uint8_t* r = g_open && valid_player(player) && gDbTables.ratings ? gDbTables.ratings + player * 20 : nullptr;
    if (!r) return 1.0f;
    return float(DB_Get32(r) & 0x3FF) * 0.009375f + 0.30125f;
}

float DB_GirthScale(int player) {
    uint8_t* r = g_open && valid_player(player) && gDbTables.ratings ? gDbTables.ratings + player * 20 : nullptr;
    if (!r) return 1.0f;
    uint32_t w = DB_Get32(r);
    uint32_t height = w & 0x3FF, weight = (w >> 10) & 0x3FF;
    // Guards the division below. With height 72 and weight 200 the result is about 2.778 * 0.1657
    // + 0.4469 = 0.907.
    if (!height) return 1.0f;
    return float(weight) / float(height) * 0.16567346f + 0.44693878f;
}

// Returns 0 for a win, 1 for a loss, 2 for a tie, and 3 for an overtime loss, which counts apart
// only in mode 5 with value 1. Losing 2 to 3 in overtime is 3 there and 1 elsewhere.
int DB_GameResult(int own, int other, int overtime, int value) {
    if (own > other) return 0;
    if (own == other) return 2;
    return gGameSettings.gameMode == 5 && overtime && value == 1 ? 3 : 1;
}

bool DB_PlayoffsRunning() {
    return g_open && gDbTables.leagueSettings && (DB_Get32(gDbTables.leagueSettings, 36) & 0x20);
}

void DB_MapLineup(uint8_t* lineup, int slot, int entry) {
    if (!lineup) return;
    for (int i = 0; i < 64; ++i)
        if (lineup[i] == uint8_t(slot)) lineup[i] = uint8_t(entry);
}

int DB_RatingField(const uint8_t* rating, bool goalie, int type) {
    if (!rating || type < 0 || type >= (goalie ? 15 : 19)) return 0;
    Field f = goalie ? kGoalie[type] : kSkater[type];
    return int((DB_Get32(rating, 4 * f.word) >> f.bit) & 63);
}

// Keeps only the low 6 bits of value, so 64 would be stored as 0; the caller must stay within 0 to
// 63. Neighbouring ratings in the same word are untouched.
void DB_SetRatingField(uint8_t* rating, bool goalie, int type, int value) {
    if (!rating || type < 0 || type >= (goalie ? 15 : 19)) return;
    Field f = goalie ? kGoalie[type] : kSkater[type];
    uint32_t w = DB_Get32(rating, 4 * f.word);
    w = (w & ~(63u << f.bit)) | (uint32_t(value & 63) << f.bit);
    DB_Put32(rating, 4 * f.word, w);
}

// Starts from the stored rating and adds adjustments by kind: trends from 1 up, injuries from 2
// up, and for goalies a further 10 up at 4 or down at 5. Without clamp the result may be negative
// or above 50.
int DB_GetPlayerRating(int player, int type, int kind, int clamp) {
    uint8_t* rating = DB_GetRatingRecord(player);
    if (!rating) return 0;
    bool goalie = DB_GetPlayerPosition(DB_GetPlayerRecord(player)) == 5;
    if (type < 0 || type >= (goalie ? 15 : 19)) return 0;
    int v = DB_RatingField(rating, goalie, type);
    if (kind >= 1) {
        uint32_t c = 0;
        if (uint8_t* career = DB_GetCareer(player)) c = DB_Get32(career);
        int A = kTrendABC[(c >> 18) & 7], B = kTrendABC[(c >> 21) & 7], C = kTrendABC[(c >> 24) & 7],
            D = kTrendD[(c >> 27) & 7];
        int t = 0;
        if (!goalie) {
            switch (type) {
            // Type 0 takes a weighted mean of the trends; the weights add up to the divisor, 14
            // here and 13 for goalies. With A 14, B 9, C 4 and D 13 it is (70 + 54 + 8 + 13) / 14
            // = 10, the fraction being dropped.
            case 0: t = (5 * A + 6 * B + 2 * C + D) / 14; break;
            case 1: case 2: case 8: case 9: case 10: t = A; break;
            case 3: case 4: case 7: case 15: case 16: t = C; break;
            case 5: case 11: case 12: case 13: case 14: t = B; break;
            case 18: t = D; break;
            default: t = 0;
            }
        } else {
            switch (type) {
            case 0: t = (4 * A + 5 * B + 3 * C + D) / 13; break;
            case 1: case 2: case 7: case 8: t = A; break;
            case 3: case 4: case 14: t = C; break;
            case 5: case 9: case 10: case 11: case 12: t = B; break;
            case 13: t = D; break;
            default: t = 0;
            }
        }
        v += t;
    }
    if (kind >= 2) {
        int code = DB_GetInjury(player);
        if (!goalie) {
            // Each injury code spares certain ratings. With code 3 a skater's type 1 rating of 40
            // becomes 30, while type 8 keeps its value.
            if ((code == 1 || code == 3 || code == 5) && type != 8 && type != 10 && type != 16 && type != 18) v -= 10;
            if ((code == 7 || code == 8) && type != 4 && type != 7 && type != 16 && type != 18)
                v += code == 7 ? 10 : -10;
        } else if (code == 9 && type != 4) {
            v -= 10;
        }
    }
    if (goalie && type != 4) {
        if (kind == 4) v += 10;
        if (kind == 5) v -= 10;
    }
    // Applied last, after all the adjustments have been summed: a goalie's 45 raised by 10 gives
    // 55 and ends at 50.
    if (clamp) v = v < 0 ? 0 : v > 50 ? 50 : v;
    return v;
}

// ---- Moving players ----------------------------------------------------------------------

void DB_AssignTeamsFromRosters(int all) {
    if (!g_open) return;
    if (all)
        for (int p = 0; p < DB_PLAYERS; ++p) DB_SetPlayerTeam(p, DB_TEAM_NONE);
    // Teams are taken in rising order and each assignment overwrites the last, so a player on two
    // rosters ends up with the higher team number. Teams 54 and 55 are left out: being on their
    // rosters does not change a player's team.
    for (int team = 0; team < 54; ++team) {
        if (team >= 30 && team <= 33) continue;
        for (int s = 0; s < DB_SLOTSPERROSTER; ++s) {
            uint32_t w = DB_GetRosterSlotWord(team, s);
            if (position_of(w)) DB_SetPlayerTeam(int(w & 0xFFF), team);
        }
    }
}

void DB_PoolCreatedPlayers() {
    for (int p = DB_DBPLAYERS; p < DB_PLAYERS; ++p)
        if (DB_GetPlayerPosition(DB_GetPlayerRecord(p))) DB_SetPlayerTeam(p, DB_TEAM_CREATED);
}

void DB_ClearRoster(int team) {
    uint8_t* r = DB_GetRoster(team);
    if (!r) return;
    // DB_NOPLAYER must have bits 12 to 14 clear for the slot to read as empty. The 64 bytes filled
    // with 0xFF below lie at 12 to 75, just before the slots.
    for (int s = 0; s < DB_SLOTSPERROSTER; ++s) DB_Put32(r, 80 + 4 * s, DB_NOPLAYER);
    std::memset(r + 12, 0xFF, 64);
}

// Copies nothing unless both base tables were read and the careers are complete, so rosters and
// careers are replaced together or not at all. count holds the careers' figure here, since the
// second read overwrites the first.
int DB_RestoreBaseRosters(int key) {
    if (!g_open || !gDbTables.rosters || !gDbTables.careers) return 2;
    int size = 0, count = 0;
    uint8_t* rosters = static_cast<uint8_t*>(DB_ReadInstalledBaseTable(key, &size, &count, "DBRoster Recs"));
    uint8_t* careers = static_cast<uint8_t*>(DB_ReadInstalledBaseTable(DBKEY_CAREERS, &size, &count, "DBCareer Recs"));
    int r = 2;
    if (rosters && careers && count == DB_PLAYERS) {
        std::memcpy(gDbTables.rosters, rosters, DB_TEAMS * DB_ROSTERSIZE);
        // The created players' careers (the last 800 bytes) survive.
        std::memcpy(gDbTables.careers, careers, DB_DBPLAYERS * DB_CAREERSIZE);
        // The trade history describes moves between the old rosters, so it is wiped with them, and
        // the two 16-bit values at 9960 and 9962 go back to 0.
        if (uint8_t* ls = gDbTables.leagueSettings) {
            if (gDbTables.trades) std::memset(gDbTables.trades, 0, DB_TRADESIZE);
            DB_Put16(ls, 9960, 0);
            DB_Put16(ls, 9962, 0);
        }
        r = 0;
    }
    if (rosters) MEM_free(rosters);
    if (careers) MEM_free(careers);
    return r;
}

void DB_ResetRosters() {
    if (!g_open || !gDbTables.rosters) return;
    uint8_t custom[2][DB_ROSTERSIZE];
    // The restore overwrites all the rosters, so those of teams 54 and 55 are set aside here and
    // put back at the end.
    std::memcpy(custom, gDbTables.rosters + 54 * DB_ROSTERSIZE, sizeof custom);
    DB_RestoreBaseRosters(DBKEY_ROSTERS);
    // The argument 1 first sets every player to DB_TEAM_NONE, created ones included, so
    // DB_PoolCreatedPlayers has to come after it.
    DB_AssignTeamsFromRosters(1);
    DB_PoolCreatedPlayers();
    std::memcpy(gDbTables.rosters + 54 * DB_ROSTERSIZE, custom, sizeof custom);
}

void DB_PreparePool(int) {
    if (!g_open) return;
    // Players with no team are left out of the pool at first; they are the reserve from which
    // missing goalies are drawn below.
    for (int p = 0; p <= DB_POOLEND; ++p)
        if (DB_GetPlayerTeam(p) != DB_TEAM_NONE) DB_SetPlayerTeam(p, DB_TEAM_FREE);
    for (int p = DB_DBPLAYERS; p < DB_PLAYERS; ++p)
        if (DB_GetPlayerPosition(DB_GetPlayerRecord(p))) DB_SetPlayerTeam(p, DB_TEAM_FREE);
    for (int team = 0; team < 30; ++team) DB_ClearRoster(team);
    auto pooled_goalie = [](int p) {
        return DB_GetPlayerPosition(DB_GetPlayerRecord(p)) == 5 && DB_GetPlayerTeam(p) == DB_TEAM_FREE;
    };
    int goalies = 0;
    for (int p = 0; p < DB_PLAYERS; ++p) goalies += pooled_goalie(p);
    // Each missing goalie: a random start, then upwards (wrapping) to the next
    // goalie not yet pooled. One full turn finding none ends it: the database
    // holds no more.
    while (goalies < 60) {
        int start = int(MATH_rand() % uint32_t(DB_POOLEND + 1));
        int found = -1;
        for (int i = 0; i <= DB_POOLEND; ++i) {
            int p = (start + i) % (DB_POOLEND + 1);
            // Everyone in this range who had a team is already pooled, so a goalie that passes
            // this test is one without a team.
            if (DB_GetPlayerPosition(DB_GetPlayerRecord(p)) == 5 && DB_GetPlayerTeam(p) != DB_TEAM_FREE) {
                found = p;
                break;
            }
        }
        if (found < 0) break;
        DB_SetPlayerTeam(found, DB_TEAM_FREE);
        ++goalies;
    }
}
