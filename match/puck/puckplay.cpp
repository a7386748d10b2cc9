/*
 * Decides goaltender covers, catches and rebounds, stick deflections and which line a puck has
 * crossed. The functions keep no state of their own; the save and deflection ones draw from the
 * shared game generator, so the number and order of their draws affect later results. Line tests
 * compare the previous and current y, turned so that travel is toward positive y.
 */
#include "match/puck/puckplay.h"

#include "match/rand/rand.h"
#include "match/rink/rink.h"

#include <cmath>

namespace {

constexpr float kDegree = 3.14159265358979323846f / 180.0f;

float wrap(float a) {
    constexpr float kTwoPi = 2.0f * 3.14159265358979323846f;
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a >= kTwoPi ? 0.0f : a;
}

// The y of travel: negated while the puck moves toward -y.
void travel_frame(float* prevY, float* curY, float velY) {
    // Lets one set of comparisons serve both directions: a step from 100 to -50 moving toward -y
    // becomes -100 to 50, a crossing of the centre line.
    if (velY < 0) *prevY = -*prevY, *curY = -*curY;
}

} // namespace

int PUCK_CoverKind(const RinkVec& goalie, const RinkVec& hand1, const RinkVec& hand2, const RinkVec& puck,
                   float speed) {
    if (speed >= 30.0f || puck.h >= 12.0f) return 0;
    // The reach is a square, not a circle, and height plays no part in it. The body is tried
    // before the hands, so a puck within reach of both gives 4.
    auto within = [&](const RinkVec& p, float r) { return std::fabs(puck.x - p.x) <= r && std::fabs(puck.y - p.y) <= r; };
    if (within(goalie, 72)) return 4;
    if (within(hand1, 8)) return 2;
    if (within(hand2, 16)) return 3;
    return 0;
}

bool PUCK_TryCatch(int goalieRating4, int sliderC) {
    // The division truncates before the doubling, so the threshold is even: 75 x 33 gives 2475,
    // then 24, then 48.
    return RAND_Next(100) < goalieRating4 * sliderC / 100 * 2;
}

SaveRebound PUCK_SaveRebound(int kind, int stickHand, float goalieFacing, float oldSpeed, float oldVz, float sliderD) {
    int direction = 0, spread = 0, s = 0, h = 0, detail = 0;
    bool hand1 = stickHand == 1;
    switch (kind) {
    case 0:
    case 12:
        direction = kind == 0 && hand1 ? -60 : 60;
        // Each draw has its own statement to fix the order of spread, speed and height; cases with
        // a constant h make one draw fewer.
        spread = RAND_Next(30);
        s = 15 + RAND_Next(10);
        h = 50 + RAND_Next(100);
        detail = 3;
        break;
    case 1:
    case 11:
    case 13:
        direction = hand1 ? 45 : -45;
        spread = hand1 ? RAND_Next(45) : -RAND_Next(45);
        s = 10 + RAND_Next(15);
        h = RAND_Next(100);
        detail = 17;
        break;
    case 2:
    case 3:
        direction = -30;
        spread = RAND_Next(60);
        s = 10 + RAND_Next(10);
        h = 50;
        detail = 0;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        spread = kind <= 5 ? -RAND_Next(45) : RAND_Next(45);
        s = 10 + RAND_Next(10);
        h = 25;
        detail = 33;
        break;
    case 8:
    case 9:
    case 16:
        direction = -30;
        spread = RAND_Next(60);
        s = 10 + RAND_Next(10);
        h = 25;
        detail = kind == 16 ? 8 : 1;
        break;
    case 14:
        direction = 30;
        spread = RAND_Next(30);
        s = 10 + RAND_Next(10);
        h = 50;
        detail = 1;
        break;
    default: // 10, 15
        direction = -10;
        spread = RAND_Next(20);
        s = 10 + RAND_Next(10);
        h = 50;
        detail = 1;
        break;
    }
    SaveRebound r;
    r.detail = detail;
    r.event31 = kind != 2 && kind != 3;
    // Drawn for each kind after the others, and it replaces the detail chosen above.
    if (RAND_Next(20) < 5) r.detail = 5, r.event31 = true;
    // With sliderD 1 and s 20, an old speed of 200 gives 40, while 500 would give 100 and is cut
    // to 85.
    r.speed = std::fmin(85.0f, sliderD * float(s) * oldSpeed * 0.01f);
    r.heading = wrap(goalieFacing + float(direction + spread) * kDegree);
    // Only the upper end is limited, so a falling puck keeps a negative vertical speed.
    r.vz = std::fmin(50.0f, float(h) * oldVz * 0.01f);
    return r;
}

int PUCK_DeflectionChance(int puckPair, int rating8, bool stickRaised) {
    // Rating 50 gives 0 and lower ratings go negative. With pair 100 and rating 80 the chance is
    // 300, or 75 with the stick down.
    int chance = puckPair * (10 * rating8 - 500) / 100;
    return stickRaised ? chance : chance / 4;
}

void PUCK_DeflectMotion(PuckMotion* m, float deflectorFacing, bool failed) {
    float speed = m->speed * float(50 + RAND_Next(25)) / 100.0f;
    float heading = deflectorFacing;
    if (failed) {
        // The angle is drawn only on failure, so a clean deflection uses one draw and a failed one
        // two.
        speed *= 0.85f;
        heading += float(RAND_Next(90)) * kDegree;
    }
    m->speed = speed;
    m->heading = wrap(heading);
    PUCK_RecomputeVelocity(m);
}

bool PUCK_IsHeadingIntoNet(const PuckMotion& m, int side) {
    const float line = side == 0 ? -float(RINK_GOAL_LINE) : float(RINK_GOAL_LINE);
    // Without motion along the rink the line is never reached, and the division below would fail.
    if (m.vel.y == 0.0f) return false;
    float t = (line - m.pos.y) / m.vel.y;
    if (t < 0.0f) return false;
    // Extends the current velocity without gravity. From y = 4072 at 50 a tick, t is 4; an x speed
    // of 30 from the middle then gives 120, inside the posts.
    float x = m.pos.x + m.vel.x * t, h = m.pos.h + m.vel.h * t;
    return std::fabs(x) < NET_CAGE_HALFWIDTH && h < NET_CAGE_HEIGHT;
}

int PUCK_DumpCrossing(float prevY, float curY, float velY) {
    travel_frame(&prevY, &curY, velY);
    if (prevY < 0 && curY >= 0) return 41;
    if (prevY < float(RINK_GOAL_LINE) && curY >= float(RINK_GOAL_LINE)) return 42;
    return 0;
}

int PUCK_WideShot(float prevY, float curY, float x, float velY) {
    travel_frame(&prevY, &curY, velY);
    // Only the step that crosses the line reports, so a shot is judged once as it passes.
    if (!(prevY < float(RINK_GOAL_LINE) && curY >= float(RINK_GOAL_LINE))) return -1;
    float ax = std::fabs(x);
    return ax > 480.0f ? 1 : ax > 240.0f ? 0 : -1;
}
