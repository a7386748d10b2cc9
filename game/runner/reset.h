// The reset that every match starts from, and the character records of the
// match (one a figure of the character set, records 0-46 the actors').
#pragma once
#include <cstdint>

struct CAIPlayer;

// One placement record (36 bytes).
struct MatchPlacement {
    int32_t actor;
    int32_t word; // -1
    float x, y;
    float value;
    float angle;
    uint32_t flags;
    int32_t spare[2];
};
static_assert(sizeof(MatchPlacement) == 36);
extern MatchPlacement gPlacements[47];

int MATCH_ResetAll();
void MATCH_ResetState();
void MATCH_ResetModules();
void MATCH_ResetPlayers();
void MATCH_ResetActorsMaybe(int flag);
void MATCH_ResetActors();
void MATCH_SetPlayersRunning(int flag);
void MATCH_SetPlacement(int n, int actor, float x, float y, float value, float angle);
// The two per-team bytes the reset copies from the set-up's team words.
extern uint8_t gMatchTeamBytes[2];

void AllocateCAIPlayers();
void FreeCAIPlayers();
int CAIPLAYER_Count();
CAIPlayer* CAIPLAYER_Get(int n);
extern CAIPlayer* gPuckRecord;
extern CAIPlayer* gNet45Record;
extern CAIPlayer* gNet44Record;
