// The penalty kill: a short-handed team in its own zone plays one of five
// systems (1 passive box, 2 large box, 3 diamond, 4 combination, 5
// three-man). The set-up splits the zone into four quarters by the puck's
// side and depth (with a hysteresis so a small puck move keeps them) and
// lists the attackers by quarter; each killer takes the attacker of his
// quarter or holds its spot. Points are in the attackers' frame.
#pragma once
#include <cstdint>

struct Actor;
struct MatchPlayer;
struct MatchTeam;
struct RoleAgent;

struct PkAttacker {
    MatchPlayer* player;
    uint8_t carrier;
    uint8_t quarter; // 0 left-high, 1 left-low, 2 right-high, 3 right-low
    MatchPlayer* takenBy;
};

struct PenaltyKillRecord {
    int8_t side;  // the puck's x side, -1 or 1
    int8_t depth; // 1 near the goal line, -1 higher
    int32_t ticks;
    int32_t noRelease;
    uint8_t diamond; // 0, 1 or 2
    MatchPlayer* checker;
    Actor* reference;
    MatchPlayer* lowX, *highX, *lowY;
    PkAttacker attackers[7];
    int attackerCount;
};
extern PenaltyKillRecord gPenaltyKill[2];

// A system's box: half width and its y range (top the far end, bottom the
// goal line or the end boards).
struct PkBox {
    int32_t halfWidth, top, bottom;
};
PkBox PKILL_Box(int system);
// The quarter code of an attacker at (x, y) for the side and depth.
int PKILL_Quarter(int32_t x, int32_t y, int side, int depth);
// The side and depth after the puck moved to (x, y).
int PKILL_SideAfter(int side, int32_t puckX);
int PKILL_DepthAfter(int depth, int32_t puckY);
// The spot of quarter q with no attacker: the puck clamped to it.
void PKILL_QuarterSpot(int system, int q, int32_t puckX, int32_t puckY, int32_t out[2]);

void PKILL_Reset();
// The team is no longer short-handed: its record cleared.
void PKILL_Clear(int side);
void AI_SetUpPenaltyKill(MatchTeam* team);
bool AI_ExtraCheckerDue(MatchTeam* team);
int PKILL_RoleUpdate(int id, RoleAgent* agent, void* data);
