// Who plays which position, and the team in possession's attacking plan:
// position swaps and rotations with their cool-downs, the attacking tactic a
// team picks when it carries the puck over the blue line (its offensive
// system), and the rush the carrier leads up the ice (how many attackers
// against how many goal-side defenders), which names each attacker's zone
// entry option.
//
// Positions: 0 goalie, 1 and 2 defence (left, right), 3 left wing, 4 centre,
// 5 right wing, 6 extra attacker. Positions and cool-downs live in the AI
// records (ai/team); the tactic id is the team's `tactic` byte.
#pragma once
#include <cstdint>

struct MatchPlayer;
struct MatchTeam;

// The offensive systems, which are the attacking tactic ids.
enum : int {
    SYSTEM_NONE = 0,
    SYSTEM_TRIANGLE = 1,
    SYSTEM_POSITIONAL = 2,
    SYSTEM_FUNNEL = 3,
    SYSTEM_BEHINDNET = 4,
    SYSTEM_CRASHNET = 5,
    SYSTEM_FOURSHORT = 7,
    SYSTEM_FOURDEEP = 9,
    SYSTEM_DIAMOND = 10,
    SYSTEM_UMBRELLA = 11,
    SYSTEM_OVERLOAD = 12,
};

// Rush kinds (and zone-entry options): 2 crasher, 3 support; the carrier's
// 4 breakaway, 5 to the net, 6 across, 7 high slot, 8 wide.
enum : int { RUSH_CRASHER = 2, RUSH_SUPPORT = 3, RUSH_BREAKAWAY = 4, RUSH_TONET = 5, RUSH_CROSS = 6, RUSH_HIGHSLOT = 7,
             RUSH_WIDE = 8 };

// Attack situations: 0 none, 4 the puck in the possessing team's own zone,
// 5 neutral zone, 6 its attacking zone.
enum : int { SITUATION_NONE = 0, SITUATION_BREAKOUT = 4, SITUATION_NEUTRAL = 5, SITUATION_ATTACK = 6 };

struct TeamTactics {
    uint8_t tacticClass;    // 1 even strength, 2 power play
    uint8_t puckSide;       // tactic 11: 1 when the puck's x is positive
    uint8_t umbrellaSide;   // the umbrella's deep man: 1 right, 0 left
    uint8_t offensiveStyle; // 1..6 (6 the coach's random pick)
    uint8_t powerPlayStyle; // 1..4 (4 random)
};
extern TeamTactics gTactics[2];

struct RushState {
    int16_t situation;
    uint8_t breakoutPhase; // 0 loose, 1 behind the own goal line, 2 carried or passed
    int32_t breakoutTicks;
    int8_t breakoutSide;   // the team the breakout watch follows, -1 none
    uint8_t supportState;  // 1: the defenders are outnumbered
    int32_t supportTicks;
    uint8_t attackers, goalSide;
    MatchPlayer* byX[5];
    MatchPlayer* byY[5];
    MatchPlayer* byPuck[5];
    MatchPlayer* counted[2][7]; // per side, the counted attackers or defenders
    int countedCount[2];
    // The carrier the rush's draw was made for: he keeps his draw while he
    // leads it, so the rush he chose plays out rather than being chosen
    // again each tick.
    MatchPlayer* kindHead;
    int16_t kindDraw;
};
extern RushState gRush;

// Match start: the rush state, both teams' tactics records with their
// styles from the teams' own style bytes (ai/tactics/settings.h).
void TACTICS_Reset();

// ---- Positions ----
void TEAM_SetPosition(MatchPlayer* player, int position, MatchTeam* team);
// 1 when swapped: refused when a is b, either is missing, or (unless
// forced) a's cool-down runs. Both get a cool-down of 60 ticks.
int TEAM_SwapPositions(MatchPlayer* a, MatchPlayer* b, MatchTeam* team, int force);
// A forced swap with the holder, or a plain set when the position is free.
void TEAM_TakePosition(MatchPlayer* player, MatchTeam* team, int position);
// Holders of 3, 4, 5 to 4, 5, 3 (direction 1) or 5, 3, 4; 30 ticks each.
void TEAM_RotateForwards(MatchTeam* team, int direction);
// Holders of 1, 2, 3, 4 to 3, 1, 4, 2 (direction 0) or 2, 4, 1, 3
// (direction 1); no cool-down.
void TEAM_RotateFour(MatchTeam* team, int direction);
MatchPlayer* TEAM_PositionHolder(const MatchTeam* team, int position);

// ---- Tactics ----
// Once a tick while play is live: the team in possession picks a tactic at
// the attacking blue line and drops it when the puck goes back out.
void TEAM_UpdateTactics();
// A restore has set the faceoff count back: the settings count as adjusted
// for it, so the next faceoff's first live tick adjusts them as it would
// have without the play the restore undid.
void TEAM_TacticsRestored();
// The choice itself (id, class and position changes), also for tests.
int TEAM_ChooseTactic(MatchTeam* team);
// The team's running tactic ends (logged when it was running).
void TEAM_EndTactic(MatchTeam* team);

// The empty handler the handler tables and callbacks share (the render
// start-up's system-key trap among them): it returns the key it was given.
int NullHandler(int modifier, int key);

// ---- Rush ----
void TEAM_UpdateRush();
void TEAM_ResetRush();
// The situation from the puck's y as the team in possession sees it.
int TEAM_ClassifySituation(int32_t puckY, int previous, bool carriedOrPassed);
// The carrier's rush kind for n attackers against d goal-side defenders
// (draws RAND_Next (1000) where the kind is a chance), before the deep
// correction.
int TEAM_CarrierRushKind(int attackers, int defenders);
// The same with the carrier's draw below 1000 given.
int TEAM_CarrierRushKindFor(int attackers, int defenders, int draw);
