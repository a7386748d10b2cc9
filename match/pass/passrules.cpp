/*
 * Pure arithmetic for a pass: nothing here keeps state, draws random numbers or touches an actor,
 * so equal inputs give equal results. The functions cover aiming, launch and the countdown in
 * flight, and only PASS_ClampTarget and PASS_FlightStep change one of their inputs in place.
 */
#include "match/pass/passrules.h"

#include "match/rink/rink.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kPi = 3.14159265358979323846f;
constexpr float deg(float d) { return d * kPi / 180.0f; }
} // namespace

// Taking off half the draw's range centres the error on zero: at rating 80, draws of 0 to 19 give
// -10 to 9 degrees.
int PASS_HeadingError(int rating6, int draw) { return draw - (100 - rating6) / 2; }

float PASS_LobSlowdown(float distance) {
    if (distance < 480) return 0.3f;
    if (distance < 960) return 0.5f;
    return 0.8f;
}

bool PASS_WantsLob(bool valueSet, int passStyle, bool opponentNearLine) {
    if (valueSet) return true;
    return passStyle != 0 && passStyle != 3 && opponentNearLine;
}

float PASS_ReceiverSpeedScale(int32_t passerY) { return passerY > RINK_BLUE_LINE ? 0.75f : 1.0f; }

void PASS_LeadTarget(const float intercept[2], float receiverFacing, float interceptHeading, int stickHand,
                     float out[2]) {
    // fmod leaves a value between -2 pi and 2 pi, so one correction either way brings it within
    // half a turn.
    float diff = std::fmod(interceptHeading - receiverFacing, 2 * kPi);
    if (diff > kPi) diff -= 2 * kPi;
    if (diff < -kPi) diff += 2 * kPi;
    float turn = std::fabs(diff) <= deg(90) ? -deg(45) : deg(45);
    if (stickHand == 0) turn = -turn;
    const float a = receiverFacing + turn;
    out[0] = intercept[0] + 144.0f * std::sin(a);
    out[1] = intercept[1] + 144.0f * std::cos(a);
}

bool PASS_ClampTarget(float target[2], float puckY, uint32_t rulesWord, float boardX, float endBoardY) {
    const float x0 = target[0], y0 = target[1];
    target[0] = std::clamp(target[0], -(boardX - 240), boardX - 240);
    target[1] = std::clamp(target[1], -(endBoardY - 240), endBoardY - 240);
    const float blue = static_cast<float>(RINK_BLUE_LINE);
    if ((rulesWord & 0x200) && puckY <= blue) target[1] = std::min(target[1], blue - 96);
    if ((rulesWord & 0x800) && puckY < -blue) target[1] = std::min(target[1], -96.0f);
    if (puckY > blue) target[1] = std::max(target[1], blue + 480);
    return target[0] != x0 || target[1] != y0;
}

int PASS_FlightTicks(float distance, float speed) {
    // The negated test also catches a NaN speed, and keeps a zero divisor away from lround.
    if (!(speed > 0)) return 1;
    const long t = std::lround(distance / speed);
    return t < 1 ? 1 : static_cast<int>(t);
}

float PASS_LobVerticalSpeed(int ticks, float gravity, int rating6, int passStyle) {
    float vz = static_cast<float>(std::max(ticks - 1, 0)) * 0.5f * gravity;
    if (passStyle != 1) vz = vz * static_cast<float>(rating6) / 100.0f;
    return std::clamp(vz, 0.0f, 35.0f);
}

bool PASS_GuardOwnMouth(const float p[2], const float v[2], float goalY, float out[2]) {
    const float dy = goalY - p[1];
    // Moving toward the line, and not already past it.
    if (v[1] == 0 || (dy > 0) != (v[1] > 0) || dy == 0) return false;
    // Where the path meets the goal line; the check above leaves v[1] nonzero.
    const float x = p[0] + v[0] * dy / v[1];
    if (std::fabs(x) > 144) return false;
    out[0] = x < 0 ? -192.0f : 192.0f;
    out[1] = goalY;
    return true;
}

bool PASS_FlightStep(PassFlight* f, float puckSpeed, int classDiff) {
    if (f->ticksToArrival > 0) --f->ticksToArrival;
    ++f->ticksSinceRelease;
    if (puckSpeed < PASS_MIN_SPEED) return true;
    // The second modulo is for negative differences, whose sign C++ keeps: -3 becomes 5.
    const int c = ((classDiff % 8) + 8) % 8;
    // Moving away: the countdown leaves whatever it had and runs below 0.
    if (c >= 3 && c <= 5) f->ticksToArrival = std::min(f->ticksToArrival, 0) - 1;
    // A receding puck reads -1 on its first such tick, whatever was left, then loses one a tick,
    // so the sixth reaches -6 and reports a miss.
    return f->ticksToArrival < -5;
}
