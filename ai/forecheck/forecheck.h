// The forecheck (defence system state 3: the puck deep in the attackers'
// own zone): each tick the set-up names the chaser, his support, the wings
// and the lock player by the team's forecheck style (0..6, 5 and 6 when
// short-handed); the forwards go after the puck, the defencemen hold the
// attackers' blue line. Points are in the attackers' frame.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;
struct MatchTeam;
struct RoleAgent;

struct ForecheckRecord {
    uint8_t style;
    uint8_t behindNet; // the puck within |x| < 480 behind the attackers' goal line
    int8_t puckSide;   // -1 or 1
    Actor* target;     // the chase target
    MatchPlayer* forwards[3]; // nearest the target first
    MatchPlayer* chaser;
    MatchPlayer* support;
    MatchPlayer* rightWing;
    MatchPlayer* leftWing;
    MatchPlayer* lock;
    MatchPlayer* pointRight, *pointLeft;     // the attackers' point men, nearest (hw, -blue) and (-hw, -blue)
    MatchPlayer* stretchRight, *stretchLeft; // their stretch forwards, nearest (hw, goal) and (-hw, goal)
};
extern ForecheckRecord gForecheck[2];

void FORECHECK_Reset();
void AI_SetUpForecheck(MatchTeam* team, int style);
int FORECHECK_RoleUpdate(int id, RoleAgent* agent, void* data);
// The wing role a forward gets: side a (1 right wing, -1 left wing, 0
// other), the style, the puck side and the behind-net flag. Returns the
// role id.
int FORECHECK_WingRole(int a, int style, int puckSide, bool behindNet, int32_t puckX);
