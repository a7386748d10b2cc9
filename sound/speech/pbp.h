// Speech set-up and the play-by-play commentator: the speech index and its
// banks, the commentator's event table, the bank table of a match, the
// scheduler's callbacks and the flag words the commentary builds tokens from.
#pragma once
#include <cstddef>
#include <cstdint>

struct GameSetupRecord;

// One bank picked for a speaker (header null = none; len becomes the bank
// index in the scheduler after relocation, -1 refused).
struct SpeechBankEntry {
    uint8_t* header;
    int32_t len;
    uint32_t audio;
    const void* extra;
};

// Binary search of an index's directory for (kind << 24) + id: 0 found
// (entry filled), -1 not (entry {null, -1, 0}). The index is checked
// against its size: a damaged one finds nothing.
int SPEECH_FindSample(const uint8_t* index, size_t size, int kind, int id, SpeechBankEntry* entry);
// Copies the headers into one block (stored in *block) and registers them.
int SPEECH_RelocateHeaders(uint8_t** block, SpeechBankEntry* entries, int count);
// "" when the index's header and directory fit its size, else what is wrong.
const char* SPEECH_CheckIndex(const uint8_t* index, size_t size);

// A file of the sound archive loaded whole into a block of its name, or null.
void* SPEECH_LoadArchiveFile(const char* name, int* size);
bool SPEECH_Init(int mode);
// A listener told of every phrase segment handed to a stream channel
// (database 0 play-by-play, 1 rink, 2 local language; the event number).
void SPEECH_SetStartLog(void (*log)(int db, int event, uint32_t offset));
void SPEECH_LogStart(int db, int event, uint32_t offset);
void SPEECH_Shutdown();
bool SPEECH_IsStarted();

// What the commentator reads of the running match (all optional; a missing
// one reads as 0, or as false).
enum PbpPlayerStat : int {
    PBPSTAT_GOALS,         // goals in this match
    PBPSTAT_ASSISTS,       // assists in this match
    PBPSTAT_SEASON_GOALS,  // goals before this match
    PBPSTAT_SHOTS_FACED,   // a goalie's shots faced
    PBPSTAT_GOALS_AGAINST, // a goalie's goals against
    PBPSTAT_PLAYED,        // a goalie's flag byte: he has played
    PBPSTAT_TIME,          // a goalie's first counter: his time in goal
};
struct PbpMatchView {
    int (*secondsLeft)();                  // clock seconds left in the period
    void (*scores)(int* home, int* away);
    int (*period)();                       // -1 before, 0-2, 3 overtime, 255 shootout
    int (*periodStarts)();                 // periods started
    bool (*playStopped)();
    int (*stopReason)();                   // of the last stoppage (7 a goal)
    int (*powerPlayTime)();
    int (*teamStat)(int side, int field);  // 16-bit field h<field> of the team's match statistics
    int (*playerStat)(int player, int stat);
    int (*sideUsers)(int side);            // human users on a side
    int (*shootoutAttempts)();
    uint32_t (*clock)();                   // the game clock's running value
    void (*raise)(int id, int a, int b);   // raises a game event
    bool (*puck)(int* x, int* y);          // the puck's place on the ice
    // The puck carrier (player 0-39, -1 none) with his place and whether he
    // attacks toward +y.
    int (*carrier)(int* x, int* y, bool* up);
    bool (*lastTouch)(int* x, int* y);     // where the last puck toucher was at his touch
};
void PBP_SetMatchView(const PbpMatchView& view);
const PbpMatchView& PBP_MatchView();
int PBP_ViewSecondsLeft();
int PBP_ViewScore(int side);
int PBP_ViewPeriod();
int PBP_ViewPeriodStarts();
bool PBP_ViewPlayStopped();
int PBP_ViewStopReason();
int PBP_ViewTeamStat(int side, int field);
int PBP_ViewPlayerStat(int player, int stat);
int PBP_ViewSideUsers(int side);

// The commentary's own random numbers, seeded from the match's seed at
// set-up, so that a match's commentary follows from its seed alone.
void PBP_SeedRand(uint32_t seed);
uint32_t PBP_Rand();

// Human sides: the side the lines are told for (the one human side, else a
// side drawn at random), with its team id in *user or in *ids[side].
int PBP_PickUserTeamIds(int* user, int* home, int* away);
// The team id of the only side with human users; -1 with both or neither.
int PBP_UserTeamSpeechId();
int PBP_PickUserSide(int* user, int* random);
bool PBP_BothTeamsSpecial();
bool PBP_BothTeamsLeague();
int PBP_PenaltyPhraseFlags(int kind);
int PBP_PenaltyRecallFlags(int kind);
// Follows the puck carrier from zone to zone: true when a carrying line is
// due, with its zones, run kind and length and whether he keeps repeating.
struct PbpCarrierRun {
    int previous, zone, kind, length, repeat;
};
bool PBP_TrackCarrier(bool up, int carrier, int x, int y, PbpCarrierRun* out);

bool PBP_Init(int db, int mode);
void PBP_Free();
bool PBP_LoadBanks(int mode);
bool PBP_IsStarted();
int PBP_BankCount();
int PBP_DatabaseId();
int PBP_Service();
void PBP_SpeakLatest();
bool PBP_IsChannelNearlyDone();
void PBP_SetPlayState(int value);
int PBP_GetPlayState();
int PBP_GetPlayZone();
void PBP_SetPlayZone(int zone);
// The play zone's and the play state's timers (every 10 ticks once the
// commentary starts), run from the match view.
int PBP_PlayZoneTimer(int argument, int late);
int PBP_PlayStateTimer(int argument, int late);
// The bank table of the match (tests).
const SpeechBankEntry* PBP_BankTable(int* count);
int PBP_LastEvent();
// The file offset of the last segment handed to channel 0 (tests).
uint32_t PBP_LastOffset();

// The stream file row of the speech bank file (235 English, 236 German).
int PBP_SpeechRow();

int PBP_TeamSpeechId(int side);
int PBP_TeamSpeechIdOf(const GameSetupRecord& setup, int side);
int PBP_PlayerSpeechId(int player);
int PBP_RosterSpeechId(int side, int slot);
int PBP_RecordSpeechId(const uint8_t* record);

// Flag builders.
void PBP_BuildZones(bool international);
bool PBP_PointInZone(int zone, int x, int y);
int PBP_LocationFlags(bool up, int x, int y);
int PBP_CarrierZoneFlags(bool up, int x, int y);
int PBP_ShotRangeFlags(int a, int b);
int PBP_ScoreDiffFlags(int own, int other);
int PBP_RemapFlags(int stored);
int PBP_GoalKindFlags(int k);
// A pass or carry from (x1, y1) to (x2, y2); kind 0 a carry, 1 and 2 passes.
struct PbpMovement {
    int zone, kind, direction, distance;
};
PbpMovement PBP_DescribeMovement(bool up, int x1, int y1, int x2, int y2, int kind);
