// The cut-scene cast: before a set play starts, each of its 271 roles gets
// the actor that plays it (a player number side x 20 + slot, 40 the referee,
// 41-43 the officials) or -1 for nobody: the story's player, the goalies,
// the lines on the ice, the resting players, the fighters, the last hit's
// pair and so on. The match keeps a small memory of its recent incidents
// for it. The table is filled from a CastFacts record, which
// CINE_GatherCastFacts reads from the match, so that the rules can be
// checked on any situation. Game thread only.
#pragma once
#include <cstdint>

constexpr int CINE_ROLES = 271;

struct CastFacts {
    // Per side.
    int8_t line[2][7];            // the current line, entry 6 the goalie (-1 none)
    int8_t onIce[2][12];          // the side's on-ice list, the line first (-1 ends)
    int8_t atPosition[2][6];      // the on-ice player at position code 1-5 (index 1-5)
    int8_t goalieOfRecord[2];
    int8_t goalieSlotHolder[2];   // who holds the on-ice slot of the goalie of record
    int8_t goon[2];
    int8_t hitVictim[2];          // the last player the side hit
    int8_t carriers[2][3];        // the current carrier first
    uint8_t lineup[2][20];        // slots in line-up order, 255 empty
    uint8_t presence[2][20];      // 1 on the ice, 2 on the bench or in the box
    uint8_t status[2][20];        // 0 in play, 1 and 2 coming on, 3 in the box, 4 hurt
    int16_t rating14[2][20];
    bool flag8[2][20], flag9[2][20]; // roster flag bits 8 and 9
    bool flag19[2][20];           // the game record's flag bit 19
    int8_t expectation[2];        // the stories' expected star
    // The game.
    int8_t stars[3];
    int8_t fighter[2];            // the fight record's first and second, -1 none
    bool fighterPresent[2];
    int8_t shootingSide;          // the side taking the attempt (0 when none)
    int8_t lastPenalized;
    int8_t lastToucher, previousToucher;
    uint8_t slotBytes[5];         // the game set-up's five player-slot bytes
    bool matchOver;
    bool injuryHandled;
    int8_t featuredTeam, featuredEntity; // the caption manager's pick (-1 none)

    CastFacts();
};

// Fills the cast for the scene's side and player slot (-1 none) from the
// match; the same on given facts.
void CINE_FillCast(int side, int slot);
void CINE_FillCastWith(const CastFacts& facts, int side, int slot);
// Role n of the cast, -1 outside the table.
int CINE_GetRole(int role);
const int32_t* CINE_Cast();
void CINE_GatherCastFacts(CastFacts* out);
// Entry 0-6 of the side's current line as the cast reads it (6 the
// goalie), -1 none.
int CINE_LineEntry(int side, int entry);
// Where the facts come from: the match (null) or a test's own.
void CINE_SetCastSource(void (*source)(CastFacts* out));
// The random draws of the casting (null: the presentation generator).
void CINE_SetCastRandom(int (*draw)());

// The incident memory (kept between fills, for the whole run).
void CINE_SetLastHit(int a, int b, int lock);
void CINE_SetNetLooseSkater(int actor);
void CINE_SetPenaltyPair(int a, int b);
void CINE_SetPuckOnNetGoalie(int player);
void CINE_SetInjurer(int player);
void CINE_GetLastHit(int* a, int* b, int* lock);
void CINE_ResetIncidents();
