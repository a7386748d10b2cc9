// The current league's tables in memory and typed access to them: teams,
// players, ratings, rosters, careers, injuries, games, statistics, trades,
// and the operations that move players between teams.
//
// Records stay in the file's byte layout (little-endian); the accessors
// return pointers into the tables, or null / their value for none when the
// league is closed, a table is absent or an index is out of range.
#pragma once
#include <cstdint>

constexpr int DB_TEAMS = 56;
constexpr int DB_DBPLAYERS = 2228;
constexpr int DB_CREATEDPLAYERS = 100;
constexpr int DB_PLAYERS = 2328;
constexpr int DB_NOPLAYER = 2328;
constexpr int DB_POOLEND = 972; // the club players the free pool works on: 0-972
constexpr int DB_SLOTSPERROSTER = 40;
// Career team field values beyond the teams.
constexpr int DB_TEAM_CREATED = 57;
constexpr int DB_TEAM_CREATEDFLAG = 58;
constexpr int DB_TEAM_FREE = 61;
constexpr int DB_TEAM_NONE = 62;

// Record sizes.
constexpr int DB_RAWTEAMSIZE = 120;
constexpr int DB_ROSTERSIZE = 240;
constexpr int DB_PLAYERSIZE = 44;
constexpr int DB_RATINGSIZE = 20;
constexpr int DB_CAREERSIZE = 8;
constexpr int DB_LEAGUESIZE = 12524;
constexpr int DB_EXHIBITIONSIZE = 148;
constexpr int DB_TRADESIZE = 73728;

// Offsets of the texts in a raw team record (and a set-up team block) and the
// bytes each holds with its NUL.
constexpr int DB_TEXTOFFSET[5] = {8, 36, 44, 66, 100};
constexpr int DB_TEXTSIZE[5] = {28, 8, 22, 34, 20};

// Little-endian words in records.
inline uint32_t DB_Get32(const void* p, int offset = 0) {
    const uint8_t* b = static_cast<const uint8_t*>(p) + offset;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline void DB_Put32(void* p, int offset, uint32_t v) {
    uint8_t* b = static_cast<uint8_t*>(p) + offset;
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}
inline int16_t DB_Get16(const void* p, int offset) {
    const uint8_t* b = static_cast<const uint8_t*>(p) + offset;
    return int16_t(b[0] | b[1] << 8);
}
inline void DB_Put16(void* p, int offset, int16_t v) {
    uint8_t* b = static_cast<uint8_t*>(p) + offset;
    b[0] = uint8_t(v);
    b[1] = uint8_t(uint16_t(v) >> 8);
}

// The tables of the open league (null when absent).
struct DbTables {
    uint8_t* leagueSettings; int leagueCount;
    uint8_t* rawTeams;
    uint8_t* rosters;
    uint8_t* seasonGames; int seasonGameCount;
    uint8_t* playoffGames; int playoffGameCount;
    uint8_t* ratings;  // 2328 records
    uint8_t* players;  // 2328 records
    uint8_t* careers;
    uint8_t* injuries;
    uint8_t* trades;
    uint8_t* seasonStats; int seasonStatCount;
    uint8_t* careerStats; int careerStatCount;
    uint8_t* teamRecords; int teamRecordCount;
};
extern DbTables gDbTables;

// ---- Opening and saving ---------------------------------------------------------
int DB_OpenLeague();
void DB_CloseLeague();
int DB_SaveLeague();
int DB_IsOpen();

// ---- Accessors --------------------------------------------------------------------
uint8_t* DB_GetRawTeam(int team);
uint8_t* DB_GetRoster(int team);
uint32_t* DB_GetRosterSlot(int team, int slot); // null when out of range; unaligned-safe through DB_Get32 too
uint32_t DB_GetRosterSlotWord(int team, int slot); // 0 when none
int DB_GetRosterSlotPosition(int team, int slot);
int DB_GetRosterSlotPlayer(int team, int slot);
int DB_IsRosterSlotActive(int team, int slot);
uint8_t* DB_GetPlayerRecord(int player);
uint8_t* DB_GetSlotPlayerRecord(uint32_t slotword);
int DB_GetPlayerPosition(const uint8_t* record);
uint8_t* DB_GetRatingRecord(int player);
uint8_t* DB_GetCareer(int player);
int DB_GetPlayerTeam(int player);
int DB_HasCareerFlag(int player);
int DB_GetInjury(int player);
int DB_GetGoalieInjury(int player);
uint8_t* DB_GetSeasonStats(int player, int type); // type 0 record, 1 +4, 2 +36
uint8_t* DB_GetCareerStats(int player, int type); // type 0 record, else +4
uint8_t* DB_GetTeamRecord(int team, int type);    // type 0/1 +0, 2 +32
int DB_IsNationalTeam(int team);
// Text 0-4 of a team; "" when none.
const char* DB_GetTeamText(int team, int text);
inline const char* DB_TeamRecordText(int team, int text) {
    return DB_GetTeamText(team, text);
}
int DB_GetCustomTeamSetting(int team, int n);
int DB_IsSkater(uint32_t slotword);
int DB_IsGoalie(uint32_t slotword);
int DB_HasPosition(uint32_t slotword);
int DB_SetPlayerTeam(int player, int team);
int DB_CountPlayers(int team, int position);
float DB_HeightScale(int player);
float DB_GirthScale(int player);
int DB_GameResult(int own, int other, int overtime, int value);
// The league's playoffs run (the league settings' flag 0x20 at +36).
bool DB_PlayoffsRunning();
void DB_MapLineup(uint8_t* lineup, int slot, int entry);

// The player's rating of a type, with trends (kind >= 1), condition (kind >=
// 2) and the goalie kinds 4 and 5; clamped to 0-50 when clamp is set.
int DB_GetPlayerRating(int player, int type, int kind, int clamp);
// The raw 6-bit field of a rating record.
int DB_RatingField(const uint8_t* rating, bool goalie, int type);
void DB_SetRatingField(uint8_t* rating, bool goalie, int type, int value);

// ---- Moving players ---------------------------------------------------------------
void DB_AssignTeamsFromRosters(int all);
void DB_PoolCreatedPlayers();
void DB_ClearRoster(int team);
int DB_RestoreBaseRosters(int key);
void DB_ResetRosters();
// Empties the club rosters into the free pool and makes sure it holds 60
// goalies (fewer when the database has no more).
void DB_PreparePool(int argument);
