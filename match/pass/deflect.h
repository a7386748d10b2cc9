// The deflection play: a teammate of the carrier sent to a spot beside the
// net he attacks, his stick raised for a tip-in, at which the carrier's next
// shot is aimed; and the tip-in of a shot already away.
#pragma once
#include <cstdint>

struct Actor;
struct AnimState;

// Play flags.
enum : int { DEFLECT_SET = 1, DEFLECT_ARRIVED = 2, DEFLECT_SHOTACTIVE = 4, DEFLECT_SHOTRELEASED = 8 };

struct DeflectionPlay {
    int shooter;   // actor index, -1 none
    int deflector; // actor index, -1 none
    float spot[2]; // world
    int flags;
};
extern DeflectionPlay gDeflection;

// Only while the carrier holds the puck: the spot, the deflector, his
// behaviour; false when nobody fits.
bool DEFLECT_Setup(Actor* carrier);
void DEFLECT_Clear();
bool DEFLECT_IsSet();
// The deflector's behaviour (behaviour slot row 5), each tick.
void DEFLECT_Behaviour(Actor* deflector);
// The designated deflector of a set play.
bool DEFLECT_IsDeflector(const Actor* actor);
// Stick up for a deflection (animation 22:37); false when refused.
bool PLAYER_RaiseStick(Actor* player);
// While a shot is active: the given player, or the shooter's teammate in
// front of the attacked net within 240 of the shot's line, raises his
// stick; true when one did.
bool TIPIN_Start(Actor* player);
void DEFLECT_FrameCallback(AnimState* state);
void DEFLECT_StickMover(Actor* player);
