// The match block: the match state that survives a save point, kept as plain
// numbers (indices, never addresses) so that a save can store it field by
// field. Later parts of the simulation add their fields here.
#pragma once
#include "match/faceoff/faceoffrec.h"

#include <cstdint>

struct GameSetupRecord;

constexpr int SLOT_COUNT = 13;

struct MatchBlock {
    int32_t postWhistleDelay; // ticks the stoppage waits after a whistle, 60..240
    uint32_t seed;         // the game random generator's state
    int16_t clockSeconds;  // seconds left in the period
    int16_t clockTicks;    // simulation ticks left in the current clock second
    int16_t period;        // -1 before the first period, 0-2, 3 overtime, 255 shootout
    int16_t periodCount;   // periods started, overtimes included (-1 before the first)
    uint8_t stopped;       // play is stopped
    uint8_t clockHeld;     // a penalty-shot or shootout attempt holds the clock
    uint8_t shootout;      // the shootout flag (shootout period)
    uint8_t endsSwapped;   // side 0 attacks +y when 1
    uint8_t phase;         // match-flow phase (255 none)
    uint8_t shooterSide;   // the side taking the shootout attempt
    int16_t shootoutAttempts;
    uint8_t resultFlag;
    uint8_t slowClock;     // practice: a clock second lasts 1,650 ticks
    uint8_t stoppageReason; // the reason of the last stoppage call
    int8_t lateHitPlayer;  // actor index of a late hit, -1 none
    int16_t lateHitX, lateHitY; // the late hitter's rounded position
    int16_t carrier;       // actor index of the puck carrier, -1 none
    uint32_t tick;         // simulation ticks since the match started
    // The on-ice slot table: slots 0-5 side 0, 6-11 side 1, 12 spare. Player
    // indices (-1 empty) and position codes (255 none) wanted by the line,
    // penalty and goalie logic, and actually on the ice.
    int8_t wantedSlots[SLOT_COUNT];
    int8_t actualSlots[SLOT_COUNT];
    uint8_t wantedCodes[SLOT_COUNT];
    uint8_t actualCodes[SLOT_COUNT];
    uint8_t lineupDirty;   // a wanted slot changed since the last update
    uint8_t lineRefresh;   // the on-ice codes changed (line refresh)
    uint8_t currentLine[2];
    int8_t stars[3];       // the three stars, player indices
    FaceoffRecord faceoff;
    FaceoffDrawRecord draw;
};

extern MatchBlock gMatch;

// The set-up the match is played from (the shell's game set-up record).
const GameSetupRecord& MATCH_SetupRecord();

// Clears the match block, keeping the random seed.
void MATCH_ResetBlock();
// Seeds both generators from the set-up's seed (match set-up).
void MATCH_SeedFromSetup(const GameSetupRecord& setup);
// One more simulation tick (the match log's time).
void MATCH_CountTick();

int MATCH_GetPeriod();
// Stopped, or a call to stop now is pending (the play checks' whistle 1).
bool MATCH_IsPlayStopped();
bool MATCH_IsPlayLive();
void MATCH_SetStopped();
// True in the shootout game mode or the shootout period.
bool MATCH_InShootout();
