// The steering record: what a player's roles (or the human control) last
// asked of his legs. One per actor; the skating states read it every tick.
#pragma once
#include <cstdint>

struct Actor;

// Steering flags.
enum : uint8_t {
    STEER_STAND = 0x02,
    STEER_HOLD = 0x08,        // defensive hold: skate backward facing the play
    STEER_FIXEDFACING = 0x20, // keep the stored facing
};

struct SteeringRecord {
    int32_t distance; // to the adjusted target, -1 before it is computed
    uint8_t arrived;  // distance below the arrival radius
    uint8_t active;   // set by every request
    uint8_t flags;
    uint8_t mode;        // 0, 1, 3, 4 (wide turn) or 16
    uint8_t speed;       // speed class 0 (stand) .. 3 (sprint)
    uint8_t radiusIndex; // arrival radius 96, 192, 384, 768
    uint8_t sprinting;
    uint8_t controlMode; // 0 AI, 1 and 2 human modes
    uint8_t actionRequest; // the pending-action flag
    Actor* lookAt;       // null: none
    float facing;        // fixed facing (flag 0x20)
    int32_t targetX, targetY;     // as requested
    int32_t adjustedX, adjustedY; // after the rink clamp and net avoidance
    int32_t copyX, copyY;
    int32_t extra; // ticks to arrival when positive (the roles pass -1)
    int32_t aux;
    uint32_t timeStamp; // match tick of the request
    int32_t backwardCounter;
    int32_t sprintTimer;
};
