// Bench and penalty-box seating. Each side has 20 bench places and 14 box
// places; the first ten bench places and the first three box places have
// seats along the boards, further places hold players out of sight. A player
// coming off the ice takes his place or the first free one, a player needed
// on the ice gives it up, and seated players slide along the bench toward
// the door as places free up.
//
// Seat states (MatchPlayer::seatState): 1 a visible bench place, 2 a hidden
// one, 3 the box, 4 the dressing room (out for the game), 5 standing up from
// the bench, 7 leaving the box.
#pragma once
#include <cstdint>

struct Actor;
struct AnimState;

constexpr int BENCH_PLACES = 20;
constexpr int BENCH_VISIBLE = 10;
constexpr int BOX_PLACES = 14;
constexpr int BOX_VISIBLE = 3;
// The loop a player in a visible place sits in, and the standing pose he
// gets up to.
constexpr int32_t BENCH_SEATED_ANIM = 0x13005F;
constexpr int32_t BENCH_STANDING_ANIM = 0x170011;

struct SeatingTable {
    uint8_t bench[2][BENCH_PLACES]; // actor index, 255 empty
    uint8_t box[2][BOX_PLACES];
};
extern SeatingTable gSeating;

// Empties every place (match start).
void BENCH_Init();
// The match state's reset: the same.
void BENCH_Reset();
// The seat of a visible place: x, y and heading (radians, from +y).
void BENCH_SeatPosition(int side, int place, float* x, float* y, float* heading);
void BOX_SeatPosition(int side, int place, float* x, float* y, float* heading);

int BENCH_FindPlace(const Actor* actor);
int BENCH_FirstFree(int side, int from);
int BENCH_FirstTaken(int side, int from, int limit);
void BENCH_SeatAt(Actor* actor, int side, int place, bool placeNow);
// Out for the game: the dressing room; else his place or the first free one.
void BENCH_SeatPlayer(Actor* actor, bool placeNow);
void BENCH_Unseat(Actor* actor, bool standNow);
// A player in a hidden place who is put on the ice swaps with the first
// visible occupant who is not on the ice.
void BENCH_PromoteOnSlot(Actor* actor);

int ACTOR_FindPenaltyBoxSeat(const Actor* actor);
int BOX_FirstFree(int side, int from);
int BOX_FirstTaken(int side, int from);
void BOX_SeatAt(Actor* actor, int side, int place, bool placeNow);
void BOX_SeatPlayer(Actor* actor, bool placeNow);
void BOX_Unseat(Actor* actor, bool standNow);
// Every occupant moves one place back so that a newcomer gets place 0.
void BOX_MakeRoomAtDoor(int side);
// A player about to leave the box takes place 0.
void BOX_MoveToDoor(Actor* actor);

void BENCH_Compact();
// Once a tick while play is live: wanted players leave their seats, the
// places compact and the seated slide to their seats.
void BENCH_Update();
void BENCH_SlideTo(Actor* actor, float x, float y, float heading);
void BENCH_PlaceAll();

// The drawn figure's pose: the seated loop or the standing pose put in the
// one animation state its chain holds (no state is taken from the pool;
// false when the chain has none). The figure's animation: one of the two
// ids, 0 another, -1 no figure or state.
bool BENCH_SetFigureAnim(const Actor* actor, int32_t id, float rate, int frame);
int32_t BENCH_FigureAnim(const Actor* actor);
bool BENCH_SetChainAnim(AnimState* chain, const Actor* actor, int32_t id, float rate, int frame);
int32_t BENCH_ChainAnim(const AnimState* chain);
