// The team layer between the match simulation and the players' roles: which
// team has the puck and who carries it, the puck's position in every
// player's attacking frame, each player's zone flags, each team's seven
// on-ice slots and positional assignment, and the three steps of the play
// tick (TEAM_Update, TEAM_UpdateAI, TEAM_EndTick).
//
// The attacking frame of a player is the rink frame when his actor attacks
// +y and the rink turned by half a turn (x and y negated) when it attacks -y:
// in it his attacking blue line lies at y = +1412 and the goal line he
// attacks at y = +4272.
#pragma once
#include <cstdint>

struct MatchPlayer;
struct MatchTeam;
struct Actor;
struct InputFrame;

// Zone flags of a player in his attacking frame.
enum : uint32_t {
    ZONE_NEARSLOT = 0x1,
    ZONE_POINT = 0x2,
    ZONE_CREASE = 0x4,
    ZONE_SLOT = 0x8,
    ZONE_BEHINDGOALLINE = 0x10,
    ZONE_BEHINDNET = 0x20,
    ZONE_CORRIDOR = 0x40,
    ZONE_LEFTCIRCLE = 0x80,
    ZONE_RIGHTCIRCLE = 0x100,
    ZONE_HIGHSLOT = 0x200,
};

// Team modes.
enum : uint8_t { TEAMMODE_DEFENDING = 1, TEAMMODE_ATTACKING = 2, TEAMMODE_NOPOSSESSION = 8, TEAMMODE_FACEOFF = 16 };

constexpr int ONICE_SLOTS = 7; // 0 goalie, 1-2 defence, 3-5 forwards, 6 extra attacker

struct TeamAIRecord {
    uint8_t mode;
    uint8_t skaterCount;     // on-ice skaters in slots 1-6
    uint8_t nearSlotCount;   // per tick: skaters in the near-slot box
    uint8_t slotCount;       // in the slot box
    uint8_t beyondBlueCount; // beyond the attacking blue line
    uint8_t behindGoalCount; // behind the attacking goal line
    MatchPlayer* slots[ONICE_SLOTS];
    MatchPlayer* positions[ONICE_SLOTS];
    MatchPlayer* nearestAttackers[ONICE_SLOTS];
    MatchPlayer* nearestDefenders[ONICE_SLOTS];
    // On the ice in slot order 6 down to 0.
    MatchPlayer* onIce[ONICE_SLOTS];
    int onIceCount;
    // The ordered lists: 0 by attacking-frame y ascending, 1 by distance to
    // the puck, 2 by distance to the attacked net.
    MatchPlayer* lists[3][ONICE_SLOTS];
    int listCount;
    uint8_t goalieNearNet; // 0 when the goalie is within 480 of his own net
    int16_t lineChangeTicks;
    int32_t countdown;
    uint8_t setUp;
    int8_t tactic;
    uint8_t scriptRunning;
    // The loose-puck chaser and his speed class (match/teammode), the team
    // step's tick count and the work byte it zeroes.
    MatchPlayer* chaser;
    int32_t chaserSpeed;
    int32_t stepTicks;
    uint8_t workByte;
    uint8_t shootingBonus; // cleared at the start of every team update
};

struct PlayerAIRecord {
    MatchPlayer* owner;
    Actor* actor;
    int16_t agentRole; // the role the agent was created with (1, the referee's 160)
    uint8_t teamMode;
    uint8_t slot; // 255 off the ice
    uint8_t slotCopy;
    uint8_t position; // assigned position, 255 none
    int32_t swapCooldown;
    uint8_t updated;
    uint32_t zoneFlags;
    int32_t attackX, attackY;   // position in the attacking frame
    int32_t mirrorX, mirrorY;   // and in the mirrored frame
    const int32_t* puckAttack;  // the puck in his attacking frame (x, y)
    const int32_t* puckMirror;  // and in the mirrored frame
    int32_t scriptCursor;
    uint8_t rushKind, support, rank[2];
    int32_t scratch[7]; // the roles' words; cleared whenever he goes on the ice
    int32_t spare;
    uint8_t lineChangeStep; // 0 none, 1 leave the ice, 2 in the box, 4 hold position
    int32_t lineChangeTicks;
    uint8_t holdHigh;
    // The puck-carrier decision's values (ai/carrier): the pass value a
    // carrier gives him, his depth score of the depth list, the wide path
    // count, his near (240) and wide (384) pressure masks, and as carrier his
    // pressure score and near count. The path-defender and near path counts
    // live in the scratch block (below), the spare count in spare.
    int32_t passValue;
    int32_t depthScore;
    int32_t widePathCount;
    uint8_t nearMask, wideMask;
    int32_t pressureScore, nearCount, pressureSpare;
    uint8_t attackOption;
    // The checking behaviour (ai/check): the opponent to check, the range
    // squared and the timer of a check on a player without the puck.
    Actor* checkTarget;
    int32_t checkRangeSq;
    uint8_t checkTimer;
};
// The scratch words the decision's support counts use.
enum : int { AI_SCRATCH_PATHDEFENDERS = 5, AI_SCRATCH_NEARPATH = 6 };

struct PossessionState {
    MatchTeam* team; // in possession, null none
    uint8_t side;
    MatchPlayer* carrier;
    MatchPlayer* lastCarrier;
    uint8_t looseReason; // 1 reset or knocked loose, 2 passed, 3 shot
    uint8_t changed;     // for one tick after a switch
    uint8_t zoneCrossing; // for one tick: 1 left its zone, 2 crossed the centre, 3 entered the attacking zone
    uint8_t lineupDirty;  // the on-ice lists are rebuilt at the next team update
    int32_t puckPoint[2];
    int32_t mirroredPoint[2];
    const int32_t* puckForPossession; // the puck as the team in possession sees it
    const int32_t* puckForOther;
    uint8_t snapshotRequest;
    uint8_t restoreRequest;
    uint8_t passInFlight, shotInFlight;
};

extern TeamAIRecord gTeamAI[2];
extern PlayerAIRecord gPlayerAI[41];
extern PossessionState gPossession;

TeamAIRecord* TEAM_AI(const MatchTeam* t);
PlayerAIRecord* PLAYER_AI(const MatchPlayer* p);

// Match start: every player's and team's AI record, the referee's, the
// possession state.
void TEAM_ResetAI();
// The actors were reset: no player is in an on-ice slot or holds a
// position, the on-ice lists are empty, and the next team update rebuilds
// them from the on-ice slot table.
void TEAM_ResetLineup();
// The taken input frame, before its tick: the per-team watch over the
// players flagged for it. No player of this game is flagged for the watch
// (the users' players follow their controllers in the users' own step), so
// the frame passes through unchanged.
void AI_WatchFlaggedPlayers(const InputFrame* frame);
// A faceoff set up from a save point: the AI records, the possession state,
// the carrier's decisions, the goalies' and the defensive systems' records
// and every role stack start over as at the match's start, so that nothing
// of the play before the save point decides the play after it.
void TEAM_StartOver();
void TEAM_ResetPlayerAI(PlayerAIRecord* ai, int side);
void TEAM_ClearPossession();
void TEAM_GivePuckTo(int reason, MatchPlayer* player);
void TEAM_SwitchPossession(MatchTeam* team);
void TEAM_LosePuck(int reason);
int TEAM_GetPossessionSide();
void TEAM_GetPuckInAttackFrame(int32_t out[2]);
bool TEAM_IsPuckFree();
void TEAM_PrepareShotAttempt(MatchPlayer* shooter);
int TEAM_PutOnIce(MatchPlayer* player, MatchTeam* team, int slot);
void TEAM_SetOnIceState(MatchPlayer* player, int state);
// Positions follow the slots (the position swaps come later).
void TEAM_AssignSlots(MatchTeam* team);
void TEAM_AssignPosition(MatchPlayer* player, int slot);

void MATCH_RequestSnapshot();
void MATCH_RequestRestore();
bool MATCH_IsRestoreRequested();
int MATCH_TakeRestoreRequest();

// The set-play lock: while it is on, steering requests and moves are
// refused. The team update holds it around a human-controlled player's AI,
// so nothing his roles ask moves him.
void AI_SetSetPlayLock(bool on);
bool AI_IsSetPlayLocked();

// The three steps of the play tick, with the play checks between the first
// two.
void TEAM_Update();
void TEAM_UpdateAI();
void TEAM_EndTick();

// The next period: index, count, clock, ends, attack directions and the
// players' frames. Logged.
void MATCH_StartPeriod();

// Zone flags of a position in the attacking frame, and the counters it adds
// to (near slot, slot, beyond the blue line, behind the goal line).
uint32_t TEAM_ZoneFlags(int32_t x, int32_t y, int counts[4]);

// The on-ice actors of both teams as the last rebuild chained them (through
// the actors' link2): the head of the match's on-ice list.
Actor* TEAM_OnIceList();
