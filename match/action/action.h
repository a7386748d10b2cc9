// The action-state record: what an actor's body is doing. The skating state
// and the state whose animation plays, the flags of the move under way, the
// angles of the current turn, the per-tick mover, and the bytes and words
// the check, hit, hook, poke and deke moves keep between ticks. One per
// actor; the choreography resets most of it whenever an animation starts.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

struct Actor;
using ActorMover = void (*)(Actor* actor);

// Action flags.
enum : uint32_t {
    ACT_BACKWARD = 0x1,        // skating backward
    ACT_WANTBACKWARD = 0x2,    // backward wanted
    ACT_RESTARTCOPY = 0x4,     // copy of 0x8 after every start
    ACT_RESTART = 0x8,         // the stand choice for a puck holder: restart even an unchanged id
    ACT_GETTINGUP = 0x10,
    ACT_PUCKMOVE = 0x20,
    ACT_BLOCKING = 0x40,
    ACT_DOWN = 0x80,
    ACT_CHECKING = 0x200,
    ACT_SLOWED = 0x400,        // hooked: top speed x 0.75
    ACT_UNINTERRUPTIBLE = 0x800,
    ACT_SKATING = 0x1000,      // a skating-state animation started in step
    ACT_TURNFLIPPED = 0x2000,
    ACT_NEARPUCK = 0x10000,    // also the alternate stance
    ACT_NOROOTTURN1 = 0x40000,
    ACT_NOROOTTURN2 = 0x80000,
    ACT_POKING = 0x100000,
    ACT_NOPUCKCONTACT = 0x800000,
    ACT_CROSSOVER = 0x1000000,
    ACT_UNCLAMPED = 0x2000000, // not held inside the rink, not hittable
    ACT_FASTSTRIDE = 0x4000000,
    ACT_TURNAROUNDSIDE = 0x10000000,
};
constexpr uint32_t ACT_NOROOTTURN = ACT_NOROOTTURN1 | ACT_NOROOTTURN2;

struct ActionState {
    int32_t skatingState; // chosen for this tick (0-14)
    int32_t startedState; // whose animation plays; -1 after a start not in step
    uint32_t flags;
    CAngle turnNeeded;    // goal heading - facing
    CAngle goalOffTravel; // goal heading - direction of travel
    CAngle reservedAngle;
    CAngle goalHeading;
    int16_t delayCounter;
    uint8_t animStarted; // an animation started this tick
    uint8_t turnSide;
    int32_t reserved;
    ActorMover mover;
    uint8_t target; // bit 0 valid, bits 1-7 the target actor
    uint8_t reserved2[3];
    uint8_t checkType;
    uint8_t rowStrength;
    uint8_t backwardApproach;
    uint8_t noHoming;
    uint8_t down;
    uint8_t downTime;
    uint8_t row;
    uint8_t hitByte;
    uint8_t injured;
    uint8_t reserved3[3];
    float approach[3];
    float lastApproachDistance;
    uint8_t homingMisses;
    uint8_t reserved4[3];
    int32_t phase;
    int32_t followUp;
};

// Zeroes the actor's record.
void CHOREO_ResetActionState(Actor* actor);
// Zeroes all 47.
void ACTION_ResetAll();
