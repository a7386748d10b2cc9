// Defensive-zone coverage: the zone set-up (who plays which position by
// depth), the per-tick assessment (puck side, deep and overload flags, the
// attackers to cover), the twelve coverage roles and the moves they share:
// cover a man or the carrier, stand between a man and the net, hold a spot,
// clear the net front, poke check and block shots. Points are in the
// attackers' frame.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;
struct MatchTeam;
struct RoleAgent;

// The coverage assignment's slots, in the order of their roles.
enum : int {
    ZA_PUCKWING, ZA_WEAKWING, ZA_PUCKDEF_CHECK, ZA_PUCKDEF, ZA_WEAKDEF_CLEAR, ZA_WEAKDEF_LOWOVERLOAD,
    ZA_WEAKDEF_HIOVERLOAD, ZA_DEEPFWD_LOWOVERLOAD, ZA_DEEPFWD_LOW, ZA_DEEPFWD_CHECK, ZA_DEEPFWD_HIGH, ZA_COUNT
};

struct ZoneRecord {
    uint8_t deep, overload;
    int8_t puckSide; // world x side, -1 or 1
    MatchPlayer* deepAttackers[3]; // from the attackers' depth list
    MatchPlayer* puckOrdered[3];   // the same from the puck side
    MatchPlayer* pointPuck, *pointWeak;
    MatchPlayer* trailer;
    MatchPlayer* assign[ZA_COUNT];
};
extern ZoneRecord gZone[2];

void ZONE_Reset();
void AI_SetUpDefensiveZone(MatchTeam* team);
void AI_AssessDefensiveZone(MatchTeam* team);
// The coverage role of an assignment slot.
int ZONE_RoleOfSlot(int slot);
// The puck side from the heading x (world): between the goal lines +-288
// switch it and nearer the middle it stays (1 when it was 0); beyond a goal
// line the sign decides.
int ZONE_PuckSideFrom(int previous, int32_t headingX, bool beyondGoalLine);
// A stored puck side refreshed from the puck's heading now.
int ZONE_RefreshPuckSide(int previous);
// The shot block of a defender, each tick of his coverage.
void AI_TryShotBlock(Actor* defender);
int ZONE_RoleUpdate(int id, RoleAgent* agent, void* data);
