// The game set-up record: everything one match is built from (the two teams
// with their texts, line-ups and 20 dressed players with effective ratings,
// the game mode, date, seed, rules and crowd factor). It is also the head of
// saved games, so its byte layout is the file's (little-endian, checked).
#pragma once
#include <cstddef>
#include <cstdint>

struct SetupPlayerEntry {
    uint8_t player[44]; // the player record, names upper-cased
    uint8_t rating[20]; // the rating record with effective ratings
    uint32_t flags;
    uint8_t unused[4];
};
static_assert(sizeof(SetupPlayerEntry) == 72);

struct SetupTeamBlock {
    uint32_t word0; // bits 0-5 team index, 6-8 the raw team's bits 6-8
    uint32_t word4; // bits 22-28 the raw team's bits 22-28
    char city[28];
    char name[8];
    char shortName[22];
    char text3[34];
    char text4[20];
    uint8_t lineup[64]; // entry indexes, 0xFF none
    uint8_t unused184[4];
    SetupPlayerEntry entries[20]; // skaters first, 18 and 19 the goalies
    uint32_t rosterWord4;
    uint32_t tacticsWord; // the roster's six 3-bit tactics fields (bits 0-11, 24-29)
    uint8_t unused1636[2];
    uint8_t byte1638;
    uint8_t byte1639;
};
static_assert(sizeof(SetupTeamBlock) == 1640);
static_assert(offsetof(SetupTeamBlock, name) == 36 && offsetof(SetupTeamBlock, text4) == 100);
static_assert(offsetof(SetupTeamBlock, lineup) == 120 && offsetof(SetupTeamBlock, entries) == 188);
static_assert(offsetof(SetupTeamBlock, rosterWord4) == 1628 && offsetof(SetupTeamBlock, byte1639) == 1639);

struct GameSetupRecord {
    SetupTeamBlock team[2]; // home, away
    uint32_t flags;         // the match modifiers
    uint8_t periods[24];
    uint32_t leagueValue;
    uint16_t version; // 526
    uint16_t leagueSlot;
    uint32_t savedFileNumber;
    char leagueName[32];
    uint8_t unused3352[8];
    uint16_t date; // day number (1 January 1900 is 0; days of this century pass 32767)
    uint8_t machine;
    uint8_t gameMode;
    uint32_t seed;
    uint32_t playerWord;
    int16_t zero3372;
    uint16_t savedFileState;
    int32_t zero3376, zero3380, zero3384;
    float crowd;
    uint8_t playoffRound;
    uint8_t noScan;
    uint8_t byte3394;
    uint8_t byte3395;
    uint8_t byte3396;
    uint8_t homeTeam;
    uint8_t awayTeam;
    uint8_t unused3399[5];
    uint8_t kept[48]; // kept by MakeGameSetup
    uint8_t teamFlag[2];
    uint8_t unused3454[2];
    int32_t word3456, word3460;
    uint8_t unused3464[4];
    uint32_t tauntName;
    uint8_t unused3472[48];
    uint8_t slotControllers[12];
    uint32_t userKeys[20];
    uint32_t rules;
    uint32_t teamWords[2];
    uint8_t slotUsers[12];
    uint8_t slotMachines[12];
    uint32_t slotFlags;
    uint8_t offplayScript;
    uint8_t unused3653[3];
};
static_assert(sizeof(GameSetupRecord) == 3656);
static_assert(offsetof(GameSetupRecord, flags) == 3280 && offsetof(GameSetupRecord, version) == 3312);
static_assert(offsetof(GameSetupRecord, leagueName) == 3320 && offsetof(GameSetupRecord, date) == 3360);
static_assert(offsetof(GameSetupRecord, seed) == 3364 && offsetof(GameSetupRecord, crowd) == 3388);
static_assert(offsetof(GameSetupRecord, homeTeam) == 3397 && offsetof(GameSetupRecord, kept) == 3404);
static_assert(offsetof(GameSetupRecord, word3456) == 3456 && offsetof(GameSetupRecord, tauntName) == 3468);
static_assert(offsetof(GameSetupRecord, slotControllers) == 3520 && offsetof(GameSetupRecord, rules) == 3612);
static_assert(offsetof(GameSetupRecord, slotUsers) == 3624 && offsetof(GameSetupRecord, slotFlags) == 3648);
static_assert(offsetof(GameSetupRecord, offplayScript) == 3652);

constexpr int GAMESETUP_VERSION = 526;
constexpr int GAMESETUP_LINESTATE = 6596;
constexpr int GAMESETUP_GLEANED = 8796;

// The set-up, the match's line state and the gleaned statistics, one after another.
struct GameSetupBlock {
    GameSetupRecord setup;
    uint8_t lineState[GAMESETUP_LINESTATE];
    uint8_t gleaned[GAMESETUP_GLEANED];
};
static_assert(offsetof(GameSetupBlock, gleaned) == 10252);

extern GameSetupBlock gGameSetup;
// The exhibition settings (table 12 of the base file) the front end keeps.
extern uint8_t gExhibitionSettings[148];
// A nonzero word replaces the set-up's random seed.
extern uint32_t gFixedSeed;
// The eleven match-modifier switches (index 1-11; 0 unused).
extern int gMatchSwitches[12];
// The custom-team settings of both sides, for the match.
extern int32_t gMatchCustomTeams[2][10];

void MakeGameSetup(GameSetupRecord* record);
void GAMESETUP_FillTeams(GameSetupRecord* record);
void GAMESETUP_Refresh(GameSetupRecord* record);
void GAMESETUP_ClearLineState(GameSetupBlock* block);
// The tag ('GAME' or 'HLIT') when the file starts with a header of version
// 526, else 0; the header (48 bytes, the file's time at +44) into out.
uint32_t GAMESETUP_ReadFileHeader(const char* path, uint8_t* out);
int GAMESETUP_OvertimeKind(const GameSetupRecord* record);
float GAMESETUP_CrowdFactor(const GameSetupRecord* record, int home, int away);
const char* GAMESETUP_SideSuffix(int side);
void GAMESETUP_SetSideSuffix(int index, const char* text);
// Reads the exhibition settings from the base file (the league must be scanned).
int GAMESETUP_LoadExhibition();

constexpr uint32_t GAMESETUP_TAG_GAME = 0x454D4147; // "GAME" as the file's first four bytes
constexpr uint32_t GAMESETUP_TAG_HLIT = 0x54494C48; // "HLIT"

// Day numbers: 1 January 1900 is day 0.
int DB_DayNumber(int year, int month, int day);
void DB_DateFromDay(int daynumber, int* year, int* month, int* day);
