// Skating states: whenever a player, goalie or official is not busy with a
// move of his own, the steering request (where to go, how fast, what to look
// at) becomes a skating state (stand, stride, start, stop, turn, pivot,
// shuffle, turn-around), the state picks its animation, and its mover moves
// the actor every tick. Also the top-speed rule every moving actor uses.
#pragma once
#include "match/action/action.h"

#include <cstdint>

struct Actor;

enum SkateState {
    SKATE_STAND = 0,
    SKATE_STRIDE = 1,
    SKATE_START = 2,
    SKATE_STOP = 3,
    SKATE_TURN = 4,
    SKATE_PIVOT = 5,
    SKATE_SHUFFLE = 7,
    SKATE_TURN_TO_BACK = 8,
    SKATE_HELD = 9,
    SKATE_TURN_TO_FRONT = 14,
    SKATE_STATES = 15,
};

// The per-tick step of an actor driven by steering.
void SKATE_Update(Actor* actor);
// max(0, distance - the arrival offset), and 0 for a fast forward skater
// closing in with the wide turn.
int32_t SKATE_AdjustedDistance(const Actor* actor);
void SKATE_ComputeGoal(Actor* actor, int32_t adjusted);
void SKATE_ChooseState(Actor* actor, int32_t adjusted);
// The choice again from the steering record (a move's end).
void SKATE_ChooseFromSteering(Actor* actor);
void SKATE_DelayState(Actor* actor, int newState, int interim, int delay);
void SKATE_CheckState(Actor* actor);
// Starts the chosen state's animation unless it already plays.
void CHOREO_UpdateState(Actor* actor);
// The chosen state's animation id (0: none).
int32_t SKATE_ChooseAnim(Actor* actor, int state);

// Top speed in units a tick (kind 3 burst, 1 three quarters, other: the
// sprint timer decides).
float ACTOR_GetMaxSpeed(const Actor* actor, int kind);
float SKATE_ApproachSpeed(Actor* actor, float limit);
float SKATE_TurnRate(const Actor* actor);
void SKATE_TurnToward(Actor* actor, float factor);
// The direction of a board the actor skates along (not in a corner); false
// away from the boards.
bool SKATE_NearBoards(const Actor* actor, float* direction);
void SKATE_FaceBetween(Actor* actor);

// A goalie standing in his crease position shuffles (goaltending decides
// it: match/goalie).
bool GOALIE_InCreasePosition(const Actor* actor);

// The movers.
void SKATE_StandMover(Actor* actor);
void SKATE_StrideMover(Actor* actor);
void SKATE_StartMover(Actor* actor);
void SKATE_StopMover(Actor* actor);
void SKATE_TurnMover(Actor* actor);
void SKATE_ShuffleMover(Actor* actor);
void SKATE_TurnAroundMover(Actor* actor);
