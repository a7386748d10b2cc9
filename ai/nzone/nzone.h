// The neutral-zone defence: the group of players that play it (chosen each
// tick in states 2 and 3 by how deep the puck lies in the attackers' own
// zone) and its roles: contain the puck, hold the lanes, backcheck, and the
// defencemen's puck-side and weak-side gaps. Points are in the attackers'
// frame.
#pragma once
#include <cstdint>

struct MatchPlayer;
struct MatchTeam;
struct RoleAgent;

struct NeutralZoneRecord {
    int8_t puckSide;
    uint8_t size;
    MatchPlayer* group[5];
};
extern NeutralZoneRecord gNeutralZone[2];

void NZONE_Reset();
void AI_ChooseNeutralZoneGroup(MatchTeam* team);
bool NZONE_InGroup(const MatchPlayer* player);
// The group's size for the puck's y (attackers' frame) with the neutral-zone
// tactics byte and the skater count.
int NZONE_GroupSize(int32_t puckY, int tactics9, int skaters);
// The carrier's (else the puck's) y speed points at this side's goal.
bool AI_PuckComingBack(int defSide);
int NZONE_RoleUpdate(int id, RoleAgent* agent, void* data);
