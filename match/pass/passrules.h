// Passing's rules as functions of their facts: the heading error, the lob
// and its speeds, the lead on the receiver, the clamps inside the rink and
// onside, the flight ticks, the goaltender's guard of his own mouth and the
// countdown that finds a missed pass. Positions are in the passer's
// attacking frame (his attacked goal line at +RINK_GOAL_LINE); angles are
// radians measured from +y, direction a being (sin a, cos a), as in the AI's
// geometry. Random draws are the caller's.
#pragma once
#include <cstdint>

// The speed of a pass to a point, and the least speed a pass keeps.
constexpr float PASS_POINT_SPEED = 65.0f;
constexpr float PASS_MIN_SPEED = 25.0f;

// The heading error in degrees for a passer's rating 6 and a draw of
// RAND_Next(100 - rating6).
int PASS_HeadingError(int rating6, int draw);
// A lob is slowed by the distance to the receiver (when the play-style bits
// of the rules word are set): below 480 x 0.3, below 960 x 0.5, else x 0.8.
float PASS_LobSlowdown(float distance);
// A lob without a set value: the side's pass style neither 0 nor 3 and an
// opponent within 480 of the passing line.
bool PASS_WantsLob(bool valueSet, int passStyle, bool opponentNearLine);
// The receiver's speed the lead reckons with: x 0.75 once the passer is
// beyond his attacking blue line.
float PASS_ReceiverSpeedScale(int32_t passerY);
// The lead target: 144 from the interception point along the receiver's
// facing turned 45 degrees (away from the puck's heading when that lies
// within 90 degrees of his facing), the turn flipped for stick hand 0.
void PASS_LeadTarget(const float intercept[2], float receiverFacing, float interceptHeading, int stickHand,
                     float out[2]);
// The clamps: inside the board lines less 240; with the offside bit 0x200
// and the puck short of the attacking blue line 96 short of it; with the
// two-line bit 0x800 and the puck behind its own blue line 96 short of the
// centre; with the puck beyond the attacking blue line at least 1412 + 480.
// True when the target was moved.
bool PASS_ClampTarget(float target[2], float puckY, uint32_t rulesWord, float boardX, float endBoardY);
// Flight ticks for a distance at speed s, rounded, at least 1: a receiver
// nearer than half a tick's flight still takes one tick.
int PASS_FlightTicks(float distance, float speed);
// The lob's vertical speed: (ticks - 1) x 0.5 x gravity, scaled by rating 6
// percent unless the pass style is 1; 0 to 35.
float PASS_LobVerticalSpeed(int ticks, float gravity, int rating6, int passStyle);
// A goaltender's pass that would cross his own goal line within |x| <= 144
// (puck at p moving along v, his goal line at goalY) is aimed at x = +-192 on
// that line instead. True when re-aimed.
bool PASS_GuardOwnMouth(const float p[2], const float v[2], float goalY, float out[2]);

// The countdown of a released pass, one step a tick.
struct PassFlight {
    int32_t ticksToArrival; // negative while the puck moves away
    int32_t ticksSinceRelease;
};
// classDiff: the direction class from the puck to the target less the
// puck's heading class (wrapped 0..7); returns true when the pass is missed
// this tick.
bool PASS_FlightStep(PassFlight* f, float puckSpeed, int classDiff);
