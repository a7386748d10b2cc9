// The team in possession's roles: the breakout from its own zone, support
// through the neutral zone, the zone entry by each attacker's option, and the
// set-up in the attacking zone by the team's offensive system, with the point
// men by the team's depth. Also the helpers these roles share: the carrier's
// evasion, the support offset and spot, the defence pair check, the faceoff
// drop-back, the loop-back, the crash spot and the position swaps of the
// systems.
//
// Every point here is in the player's attacking frame (his team attacks
// toward +y); a skate request converts it to the world.
#pragma once
#include <cstdint>

struct MatchPlayer;
struct MatchTeam;
struct PlayerAIRecord;
struct RoleAgent;

// The offence family: ids ROLE_OFF_KALDRUP..ROLE_OFF_4SHALLOW.
bool OFFENCE_IsRole(int id);
int OFFENCE_RoleUpdate(int id, RoleAgent* agent, void* data);
int OFFENCE_RoleEnter(int id, RoleAgent* agent, void* data);
int OFFENCE_RoleExitTest(int id, RoleAgent* agent, void* data);

// ---- Helpers ----
// The evasion of a carrier skating from his position at target: the target
// turned to the first free direction ahead when opponents stand within 960
// ahead of him; kept off the boards.
void AI_CarrierEvade(const PlayerAIRecord* ai, int32_t target[2]);
// The evasion's choice for a mask of opponents (bit k: class k relative to
// the way to the target, 0 ahead), the stick hand, the target's direction
// class and his x: the new direction in whole degrees (0 up the ice,
// clockwise), or -1 when the way is free.
int AI_EvadeAngle(uint8_t relativeMask, int stickHand, int targetClass, int32_t carrierX);
// The offset from point p (attacking frame of the player's team) away from
// opponents within 480, of length a; (0, 0) with none near.
void AI_SupportOffset(const PlayerAIRecord* ai, const int32_t p[2], int a, int32_t out[2]);
// The offset's direction for a mask of opponents' classes: the class with the
// lowest weight, or -1 for an empty mask.
int AI_SupportClass(uint8_t mask);
// The support spot of a forward in the neutral zone and the breakout.
void AI_SupportSpot(const PlayerAIRecord* ai, int32_t out[2]);
// The defencemen swap sides when they crossed over (1 when swapped).
int AI_CheckDefencePair(PlayerAIRecord* ai);
// The point men's swap with a forward covering for a defenceman gone deep.
int AI_CheckPointSwap(PlayerAIRecord* ai);
// 1 when the loop-back holds: he is at y >= 960 and heads into the boards,
// or is the widest forward on the wrong side of centre (w 1 at x <= 0,
// -1 at x >= 0).
int AI_LoopBackTest(const PlayerAIRecord* ai, int w);
// His place among the forwards (slots 3-6) by x: 1 widest right, -1
// widest left, 0 between.
int AI_ForwardWidth(const PlayerAIRecord* ai);
// The net-front spot by the puck's strip and his rank in the slot.
void AI_CrashSpot(const PlayerAIRecord* ai, int32_t out[2]);
// The depth entry (0..4) moved by a player's adjustment value.
int AI_AdjustDepth(int depth, int adjustment);
// The team's depth entry as a player adjusts it.
int AI_PlayerDepth(const PlayerAIRecord* ai);
// A point man's spot: depth 0..4, position 1 or 2, the puck (attacking
// frame), whether he carries, whether a defenceman carries, the half width.
void AI_PointSpot(int depth, int position, int32_t puckX, bool carrying, bool defenceCarries, int32_t hw, int32_t out[2]);
// The systems' swaps for a carrier: the triangle's rotation with the puck's
// side (-1, 0, 1), the diamond's zones, the umbrella's deep man.
int AI_TriangleRotation(PlayerAIRecord* ai, int side);
int AI_DiamondZoneSwap(PlayerAIRecord* ai);
int AI_UmbrellaSwap(PlayerAIRecord* ai);
