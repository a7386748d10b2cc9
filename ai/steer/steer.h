// Steering requests: roles never move a player themselves; they post where he
// should skate (target, speed class, arrival radius, movement mode, what to
// look at) into his steering record, and the skating states turn it into
// strides, turns and stops. A request's target is kept inside the rink and
// led around the nets before it is stored; a defender skating back in his own
// half may be told to hold (skate backward facing the play).
//
// Requests of a busy player (his behaviour slot says so) or while a set play
// drives the players are refused and change nothing.
#pragma once
#include "ai/steer/steerrec.h"

#include <cstdint>

struct Actor;

constexpr int STEER_RADIUS[4] = {96, 192, 384, 768};

// What a request carries.
struct SteerArgs {
    int32_t x = 0, y = 0;
    int speed = 0;       // 0..3
    int radiusIndex = 0; // 0..3
    int mode = 0;
    Actor* lookAt = nullptr;
    int32_t extra = -1;
    int32_t aux = 0;
};

// The net boxes of both ends (once per match, from the goal line).
void AI_UpdateNetBoxes();
// Every steering record back to no request.
void AI_ClearSteering();

// The game-play option bits: the low two the game-play level (the match's
// AI level, 0 the easiest), 0x40000000 the sprint option (speed class 3
// kept), bit 2 a lone user's own extra checker. Set at match start.
uint32_t AI_GetGameplayOptions();
void AI_SetGameplayOptions(uint32_t bits);

// Busy: behaviour flag 0x2 for an AI-controlled actor, 0x1 for a human one.
bool AI_IsPlayerBusy(const Actor* actor);

// Posts the request as it stands (no busy test): the record is filled, the
// defensive hold decided and the target finished. The arrived flag.
int AI_ApplySteerRequest(Actor* actor, const SteerArgs& args);

// 0 when refused; else the arrived flag. lookAt null means the puck (a goalie
// who carries it looks at the net his team attacks).
int AI_SkateTo(Actor* actor, int32_t x, int32_t y, int speed, int radiusIndex, int mode, Actor* lookAt,
               int32_t extra);
// -1 when refused; else the arrived flag.
int AI_SteerTo(Actor* actor, int speed, Actor* lookAt, int32_t x, int32_t y, int ignored, int32_t aux,
               int radiusIndex, int mode);
int AI_StandAndFacePuck(Actor* actor);
// The chase of a loose puck: at the puck from afar; close by, to a spot a
// stick's length short of it on his side, facing it, so that the puck ends
// in front of his blade rather than under his skates.
int AI_SkateToLoosePuck(Actor* actor, int speed);
// With no object the facing is kept fixed at the value given.
int AI_SetLookAt(Actor* actor, Actor* object, float facing);
int AI_HoldFacing(Actor* actor);
// Human control: a target 2,400 ahead along the angle, with the wide turn.
int AI_SteerInDirection(Actor* actor, float angle, int speed, int radiusIndex, int mode, Actor* lookAt);
// A point beside base in the compass direction from base to the actor,
// turned one step (clockwise when turn is 1).
int AI_SkateToCompassOffset(Actor* actor, int speed, int32_t baseX, int32_t baseY, int pctX, int pctY, int turn);
int AI_SkateToOffset(Actor* actor, int speed, int32_t baseX, int32_t baseY, int pct, int turn);
int AI_SetSteerHold(Actor* actor);
int AI_HasArrived(const Actor* actor);
void AI_SetControlMode(Actor* actor, int mode);
int AI_SetActionRequest(Actor* actor);
int AI_ResetActionRequest(Actor* actor);
// In play, not down or getting up, inside the rink, with an AI record.
bool AI_IsActiveSkater(const Actor* actor);

// The runner's per-actor steering step (the sprint timer; the simple
// movement while its switch is on) and the load-time reset.
void STEER_Update(Actor* actor);
void STEER_Reset();
void AI_SetSimpleMovement(bool on);

// Per-tick steps after the behaviour step.
void AI_UpdateSprintTimer(Actor* actor);
void AI_SimpleMove(Actor* actor);

// The wide turn (exposed for tests): the target replaced when a fast player
// would have to turn 140 degrees or more. True when it was replaced.
bool AI_ApplyWideTurn(const Actor* actor, int32_t* x, int32_t* y, int radiusIndex);
