// The shot chance: at each release a percentage-like value (0..144, kept in
// one byte) made of factors for the distance and angle to the attacked net,
// the shooter's hand and wing, the shot kind, the puck speed and, for a
// one-timer, how far the goaltender stands from his spot. The shot
// resolution and the goaltending read it until the next shot. The same model
// rates the current carrier (an evaluation) without the shot's own factors.
#pragma once
#include <cstdint>

// What the shot itself adds to the model.
struct ShotChanceShot {
    bool slap;     // else a wrist shot
    float speed;   // units per tick
    bool oneTimer;
};

// Everything the model reads, in the attacking frame of the shooter (the
// attacked net's goal line at +RINK_GOAL_LINE).
struct ShotChanceInputs {
    bool evaluate;
    bool accurate;        // the player has an accurate shot
    int32_t aiX, aiY;     // the player's AI position
    int32_t stickHand;
    int32_t puckX, puckY; // the puck
    int32_t distance;     // the cached distance puck - net
    ShotChanceShot shot;  // read unless evaluating
    bool goalie;          // the defending side has a goaltender
    int32_t goalieOffset; // his lateral distance from his spot
};

// The factors, each a percentage.
int SHOT_DistanceFactor(int32_t d, bool accurateTable);
int SHOT_AngleFactor(float angleDegrees, bool accurateWide);
int SHOT_HandFactor(int32_t stickHand, int32_t x, bool f);
int SHOT_SpeedFactor(float speed);
int SHOT_OneTimerFactor(int32_t goalieOffset);
// The whole model over explicit inputs (no state touched).
int SHOT_ChanceOf(const ShotChanceInputs& in);

// The model for the carrier of the side in possession; evaluate leaves out the shot's
// factors, else shot describes the released shot. 0 without a carrier.
int SHOT_ComputeChance(int evaluate, const ShotChanceShot* shot = nullptr);
// The chance of the released shot, kept in the chance byte.
int SHOT_ComputeChanceForShot(const ShotChanceShot& shot);
int SHOT_GetLastChance();
void SHOT_ResetChance();
