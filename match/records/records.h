// The actors of a match and the records of its people and sides.
//
// Slots 0-19 are side 0's players, 20-39 side 1's (places 18 and 19 the
// goalies), 40 the referee, 41-43 the other officials, 44 and 45 the nets, 46
// the puck. The 41 MatchPlayer records (one a player slot and one for the
// referee) and the two MatchTeam records hold what a save point keeps: their
// links are indices (-1 none), never addresses. Actors are rebuilt after a
// restore and may point.
#pragma once
#include "match/traj/traj.h"

#include <cstdint>

struct CAIPlayer;
struct CAnimPlayer;

constexpr int ACTOR_COUNT = 47;
constexpr int PLAYER_COUNT = 41;
constexpr int ACTOR_REFEREE = 40;
constexpr int ACTOR_NET0 = 44;
constexpr int ACTOR_NET1 = 45;
constexpr int ACTOR_PUCK = 46;

// The per-actor action-state and steering records.
#include "ai/steer/steerrec.h"
#include "match/action/action.h"

struct MatchPlayer;

// The behaviour slot (ai/slot): a short per-tick task an action hands the
// actor; flags 0x1 and 0x2 make him busy (0x10 and 0x20 while suspended).
struct BehaviourSlot {
    uint8_t active;
    uint8_t flags;
    uint8_t id; // the behaviour's row 1..14, 0 once it ended
    int32_t frames;
};

struct Actor {
    Actor* workLink;
    float workF[3];
    int32_t workW[4];
    Actor* workActor;
    uint8_t index;
    uint8_t attackDir; // 1 when attacking toward +y
    uint8_t side;      // 0, 1, or 2 neutral
    int8_t user;       // human user, -1 none
    Actor* link2;
    uint8_t workByte;
    uint8_t frozen; // position, heading and speed setters do nothing
    uint8_t scripted; // a cut-scene drives the character: the match leaves its animations alone
    uint8_t idle;
    uint8_t active;
    ActionState* actionState;
    int32_t puckDistance;
    float bodyRadius;
    int32_t clearedWord;
    float workF2[2];
    uint8_t steerWork[20];
    uint8_t work2[20];
    uint8_t seated, seatedToo, possessionFlag;
    uint8_t workBytes[5];
    int32_t clearedWord2;
    MatchPlayer* player; // record index for slots 0-40, null beyond
    int32_t workW2;
    int32_t holder; // on the puck: the holding actor, -1 loose; -1 elsewhere
    CAnimPlayer* animPlayer;
    SteeringRecord* steering;
    CAIPlayer* character;
    AI_TRAJ* trajectory;
    SKELTRJ* moveTrajectory;
    PUCKTRJ* puckTrajectory;
    BehaviourSlot behaviour;
};

// The rating block of a player (ratings 0-16).
struct RatingBlock {
    uint8_t effective[17]; // 50..100, what the simulation reads
    uint8_t base[17];      // 50 + the line-up's 6-bit value
    int32_t ratingsDirty;
    int8_t traits[11];
};

struct MatchPlayer {
    int32_t aiState; // the AI player state (1 after a reset, 2 on the ice)
    int32_t work[2];
    int32_t stickHand; // 0: animations mirrored
    int32_t work2;
    int32_t index; // slot 0..40: side index / 20, place index % 20
    int8_t teamSide; // own team's side, -1 for the referee
    RatingBlock ratings;
    uint8_t attr4[4]; // four 4-bit attributes of the line-up entry
    uint8_t clutch;
    int8_t signedAttr; // -8..7
    int32_t presence, seatState, removed;
    int32_t energy; // 0..4096
    int32_t line;
    int32_t lateBoost;
    int32_t statsHits; // hits: low 5 bits wrap, bits 5-11 the count
    int32_t statsShotsAgainst, statsSaves[2];
    int32_t attackY; // attack-relative y (AI record)
    int32_t positionCode; // line position code, -1 none
    int32_t balance;      // the carrier's balance, 0..600000
};

struct MatchTeam {
    uint8_t side;
    uint8_t onIceLimit; // skaters allowed on the ice, 3..5
    uint8_t tactics[7];
    uint8_t penaltyByte;
    int32_t shotsOnGoal;
    int16_t goals;
    int16_t shootoutGoals;
    int16_t lastTouch, assistCandidate1, assistCandidate2; // player indices, -1 none
    int8_t ratingMods[2];
    int16_t goalieOfRecord, goalie; // player indices, -1 none
    int16_t hitVictim;  // the last victim of a big hit
    int16_t hitLeader;  // the side's leading hitter
    int32_t bestHits;
    uint8_t pullState;  // goalie pulled
    uint8_t pullPending;    // a pull waits for the goalie to come back to his net
    uint8_t pullForDelayed; // pulled for a delayed penalty
    uint8_t push;           // the late-game push
    uint8_t pullForFaceoff; // pulled by the AI for a late faceoff
    uint8_t defencePair;    // the pair of the last change request
    int8_t lineTable[5][7]; // the line table in force (player places, -1 empty)
    uint8_t penaltyState[6];
    int32_t currentLine;
};

extern Actor* gActors;           // the actor block, 47 slots
extern MatchPlayer gPlayers[PLAYER_COUNT];
extern MatchTeam gTeams[2];
extern ActionState gActionStates[ACTOR_COUNT];
extern SteeringRecord gSteering[ACTOR_COUNT];
extern Actor* gPuck;
extern Actor* gReferee;
extern Actor* gNet44;
extern Actor* gNet45;

// Allocates the actors and their trajectories and binds trajectories by
// slot; FreeAIObjects undoes it.
void InitAIObjects();
// The actors' per-tick update state: every skeleton is posed and its joints
// and root motion taken afresh on the next ask.
void ACTOR_ResetUpdateState();
void FreeAIObjects();
// Zeroes an actor and binds it to a slot (match start and every restore).
void ActorInit(Actor* actor, int index);
// Re-binds an actor after the character set was rebuilt.
void ActorReattach(Actor* actor, int index);
void TeamInit(int side);
void TeamReset(int side);
// The player records' own initialisation (indices, sides, energy).
void PLAYER_InitAll();

MatchPlayer* GetPlayerRecord(int slot, int side);
Actor* PLAYER_Actor(const MatchPlayer* p);
MatchTeam* PLAYER_Team(const MatchPlayer* p);       // null for the referee
MatchTeam* PLAYER_Opponents(const MatchPlayer* p);  // null for the referee
MatchPlayer* PLAYER_ByIndex(int index);             // null for -1 or out of range
inline int PLAYER_Side(const MatchPlayer* p) { return p->index / 20; }
inline int PLAYER_Place(const MatchPlayer* p) { return p->index % 20; }
MatchTeam* TEAM_Other(const MatchTeam* t);
MatchPlayer* TEAM_Players(const MatchTeam* t);

void ACTOR_SetPosition(Actor* a, float x, float y);
void ACTOR_SetHeading(Actor* a, float angle);
void ACTOR_SetSpeed(Actor* a, float speed);
bool ACTOR_HasPuck(const Actor* a);
bool ACTOR_SameSideAsCarrier(const Actor* a);
bool ACTOR_IsMirrorHanded(const Actor* a);
bool ACTOR_IsPlainHanded(const Actor* a);
int ACTOR_GetSideUserCount(const Actor* a);
bool ACTOR_IsOnIce(const Actor* a);
void ACTOR_MarkOnIce(Actor* a);
void ACTOR_MarkOffIce(Actor* a);
int ACTOR_GetHolderIndex(const Actor* a);
void ACTOR_SetHolderIndex(Actor* a, int holder);
int ACTOR_GetLinePosition(const Actor* a);
void ACTOR_UpdatePuckDistance(Actor* a);
// The actor took the puck (not for the referee): the play checks' possession
// step (a stop it asks for is made at once), the team's possession change,
// possessionFlag cleared.
void ACTOR_TakePuck(Actor* a);
// The actor lost the puck: kind 1 a loss at a stoppage or a deflection, 2 a
// pass (other: the player who knocked it free, when one did), 3 a shot. The
// carrier's position is noted, the team and the play checks are told, the
// puck is loose.
void ACTOR_ReleasePuck(Actor* a, Actor* other, int kind);
// Ticks during which the actor cannot touch the puck; on the puck, during
// which nobody can.
inline int32_t& ACTOR_TouchLockout(Actor* a) {
    return a->workW[0];
}

// The puck carrier's player record, null when the puck is loose.
MatchPlayer* MATCH_GetCarrier();
