// The defending team's system: once a tick, for a team whose mode says it
// defends, the styles it plays (forecheck, support, pressure), its
// penalty-kill system, the rush matchups, the defensive-zone line and the
// defence system state that ROLE_DEFENSE reads (1 own zone or penalty kill,
// 2 neutral zone, 3 forecheck). Also the rush-defence roles (the lost
// faceoff, the breakaway defender, the normal rush) and the routing of the
// defending families' roles to their folders.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;
struct MatchTeam;
struct RoleAgent;

struct RushMatchup {
    MatchPlayer* attackers[3]; // the carrier (or receiver, or nearest) first
    MatchPlayer* defenders[3];
    uint8_t valid;
};

struct DefenceRecord {
    uint8_t forecheckStyle; // 0..6
    uint8_t supportStyle;
    uint8_t pressureStyle;
    uint8_t pkSystem;       // 0 none, 1..5
    int32_t dzLine;         // attackers' frame y, 0 not drawn
    uint8_t state;          // 1, 2, 3 (0 before the first choice)
    int32_t noRelease;      // counted per defender's update
    MatchPlayer* checker;   // the designated checker
    RushMatchup rush;
    uint8_t rushRank[20];        // per place: 0, 1, 9..12
    MatchPlayer* rushTarget[20][2]; // A, B
    // What the match log last heard (-1 nothing yet).
    int8_t loggedState, loggedForecheck, loggedPk;
};
extern DefenceRecord gDefence[2];

// Match start: both records cleared.
void DEFENCE_Reset();
// The defending team's tick.
void DEFENCE_SystemChoice(MatchTeam* team);
// The team has the puck: its zone line and matchup are dropped.
void DEFENCE_TeamAttacks(MatchTeam* team);

// The styles as functions of their inputs: the tactics byte 2 (0..4), the
// team's and the opponents' skaters.
int DEFENCE_ForecheckStyle(int tactics2, int own, int opponents);
int DEFENCE_SupportStyle(int tactics2, int own, int opponents);
int DEFENCE_PressureStyle(int tactics10);
int DEFENCE_PenaltyKillSystem(int tactics11, int own, int opponents);

// The rush matchups (while play is live).
void AI_AssignRush(MatchTeam* team);

// What ROLE_DEFENSE and the exit conditions read.
int DEFENCE_State(const MatchTeam* team);
int DEFENCE_RushRank(const MatchPlayer* player);
bool DEFENCE_PuckPastLine(const MatchTeam* team);
int DEFENCE_NoReleaseTicks(const MatchTeam* team);
// The no-release count of one defender's update: 0 while a pass or shot is
// under way, else one more; from 1501 the designated checker.
MatchPlayer* AI_CheckerDue(MatchTeam* team);
// Within 50 ticks of the faceoff and the faceoff spot short of the player's
// attacking blue line.
bool DEFENCE_LostFaceoffDue(const MatchPlayer* player);

// The defending families' roles: the lost faceoff, the rush, forecheck,
// neutral-zone, zone and penalty-kill roles.
bool DEFENCE_IsRole(int id);
int DEFENCE_RoleUpdate(int id, RoleAgent* agent, void* data);
