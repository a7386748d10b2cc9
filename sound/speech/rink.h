// The rink announcer: the arena's public-address voice, the speech system's
// second speaker (database 1), spoken on stream channel 1. Goals with their
// assists, penalties, the last minute of a period, the three stars, the
// shooter of a penalty shot or shootout attempt, the home team and a
// stoppage call, after which the arena music takes over.
#pragma once
#include <cstdint>

struct SpeechPlayRecord;

// Loads "revente.evt" (registered under db) and "audrinke.idx" from the sound
// archive; mode 1 leaves the announcer silent. True also when silent.
bool RINK_Init(int db, int mode);
void RINK_LoadBanks(int mode);
void RINK_Free();
bool RINK_IsLoaded();
int RINK_BankCount();
int RINK_DbId();
int RINK_Service();
int RINK_Play(const SpeechPlayRecord* rec);
int RINK_Accept(int event);

// Request values (-1 while unloaded or outside the index).
int RINK_NumberValue(int number);
int RINK_PhraseValue(int phrase);
int RINK_TeamId(int side);
int RINK_PlayerNumber(int player); // jersey number, 100 for none
// The five penalty phrases of a penalty call (five kinds, then their
// classes), the empty places closed up by one pass.
void RINK_PenaltyPhrases(const int32_t* kinds, const int32_t* classes, int out[5]);

// The handlers of the analysis column.
struct RinkGoal {
    int scorer, assist1, assist2; // player indices, -1 none
    int side;                     // the scoring side
    int goalKind;                 // the context's goal-kind byte
};
void RINK_OnGoal(const RinkGoal& goal);           // event 8
void RINK_OnPenalty(int player, const int32_t* context); // event 142
void RINK_OnStar(int star, int player);           // event 137
void RINK_OnSecond(int period, int secondsLeft);  // event 155
void RINK_OnShootoutShooter(int shooter);         // event 93
void RINK_OnShooter(int shooter, int goalie);     // event 55
void RINK_OnHomeTeam();                           // event 185
void RINK_OnStoppage();                           // event 4

// The last request posted and the music rows the three-stars task queued
// (tests).
const uint32_t* RINK_LastRequest();
int RINK_MusicRows(int* rows, int max);
int RINK_ThreeStarsTask(int argument, int lateness);
int RINK_StoppageTask(int argument, int lateness);
