// The dent of a soft net: a netting hit starts one (the hit point, the puck's
// velocity, the replay clock time, the net: 0 at positive y, 1 at negative
// y); a second hit while one runs changes nothing. The drawn net swings its
// vertices from the dent; until the arena's soft nets take it, the dent stays
// until it is reset.
#pragma once
#include "match/rink/geom.h"

#include <cstdint>

struct NetDent {
    bool active = false;
    int net = 0;
    RinkVec hit, velocity;
    int32_t startTime = 0; // replay clock units, 330 a tick
};

// Starts a dent at the current replay clock time (the match tick x 330).
void NET_Dent(float hitX, float hitH, float hitY, float velX, float velH, float velY);
// Starts a dent as recorded (ignored while one is active).
void NET_StartDent(const NetDent& dent);
void NET_ResetDent();
const NetDent& NET_GetDent();
