// Scripted walks off the ice: a bench player standing up, a penalised player
// walking out of the box through its door, a player who left the ice walking
// through the bench door onto the bench; the two doors of each side these
// walks use, which open as a walker passes and close on their own; and the
// standing loop a restored match puts its players in.
//
// Seat states the walks set (MatchPlayer::seatState): 5 standing up from the
// bench, 6 walking through the bench door, 7 walking out of the box; 0 when
// the walk is done.
#pragma once
#include <cstdint>

struct Actor;
struct AnimState;

constexpr int32_t MOVE_STANDUP_ANIM = 0x130039;
constexpr int32_t MOVE_BOXEXIT_ANIM = 0x140022;
constexpr int32_t MOVE_BENCHDOOR_ANIM = 0x140027;
// The bench-door walk: the root travel of its animation carries the walker
// through the door until this frame; from there to MOVE_BENCHDOOR_SEATFRAME
// he is walked so that he stands at the bench's x on it.
constexpr int MOVE_BENCHDOOR_WALKFRAME = 30;
constexpr int MOVE_BENCHDOOR_SEATFRAME = 50;
// Ticks a side door stays open.
constexpr uint32_t MOVE_DOOR_OPEN_TICKS = 150;

// One side door: door 0 the bench's, door 1 the box's; record door + 2 x side.
struct SideDoor {
    int state;          // 0 closed, 1 open
    int32_t closeTime;  // match tick; -1 none
    int handle;         // the arena's door (0-5) it opened
};
const SideDoor& MOVE_GetSideDoor(int side, int door);

// Opens the side's door 0 or 1 by the actor (an open door stays as it is):
// the arena door nearest him turns open, and it closes 150 ticks later.
void MOVE_OpenSideDoor(const Actor* actor, int door);
// Once a live tick: doors whose time has come close.
void MOVE_UpdateSideDoors();
// Every door record closed (faceoffs, restores).
void MOVE_ResetSideDoors();

// The bench door's point on the ice for the side.
void MOVE_BenchDoorPoint(int side, float* x, float* y);
// The box door's point in the box, where a player leaving it starts to walk.
void MOVE_BoxDoorPoint(int side, float* x, float* y);

// The walks: each 0 when its animation cannot start (the caller then puts
// the player where the walk would have taken him).
int MOVE_BenchStandUp(Actor* actor);
int MOVE_BoxExitWalk(Actor* actor);
int MOVE_BenchDoorWalk(Actor* actor);
// The bench-door walk's mover and its end (the walker sits on his bench).
void MOVE_BenchDoorMover(Actor* actor);
void MOVE_BenchDoorDone(AnimState* state);
// True once for a walker whose bench-door walk has ended (then he sits).
bool MOVE_TakeEndedDoorWalk(const Actor* actor);
// The end of the stand-up and box walks: seat state 0.
void MOVE_WalkDone(AnimState* state);
// True while the player walks one of these (seat states 5-7).
bool MOVE_IsWalking(const Actor* actor);

// Animation states a move off play leaves in the pool for the players in
// play: the standing loop and the stand-up take one only above this.
constexpr int MOVE_POOL_KEPT_FOR_PLAY = 36;

// The animation a restored match stands its players in.
extern int32_t gStandingLoopId;
void MOVE_PlaceStanding(int actor, float x, float y);
void MOVE_BeginStandingLoop(Actor* actor);
// After a restore has rebuilt the match: the skaters put on the ice stand in
// the standing loop until play is live and they skate (the goalies' stance
// is their own).
void MOVE_StandAfterRestore();
// Whether the actor stands in the loop; ending it lets him skate again (a
// user's first input, the faceoff's stance).
bool MOVE_InStandingLoop(const Actor* actor);
void MOVE_EndStandingLoop(Actor* actor);

// Flat index of item 0-20 of group 1-3 in a 4 x 21 table; other groups give
// the item itself.
int GroupItemIndex(int group, int item);
