// The puck's play decisions that draw from the game generator or read lines:
// a goaltender's cover and rebound, the catch, the stick deflection, and the
// line reports of dumps and wide shots.
#pragma once
#include "match/puck/puckphys.h"

// A slow loose puck (speed below 30, height below 12) a goaltender covers:
// 4 within 72 of him in x and y, 2 within 8 of his first hand, 3 within 16 of
// his second; 0 for none.
int PUCK_CoverKind(const RinkVec& goalie, const RinkVec& hand1, const RinkVec& hand2, const RinkVec& puck,
                   float speed);

// The catch of a save of kind 1, 11 or 13: RAND_Next (100) below
// (rating 4 x puckSliderC / 100) x 2.
bool PUCK_TryCatch(int goalieRating4, int sliderC);

// The rebound of a save: direction from the goalie's facing by the kind, a
// random spread, speed and vertical percentages (drawn in that order), then
// the 5-in-20 draw that makes the detail 5. The speed is sliderD x s x the
// old speed / 100 (at most 85), the vertical speed h x the old / 100 (at
// most 50). event31 is false for kinds 2 and 3 unless the detail became 5.
struct SaveRebound {
    float heading = 0, speed = 0, vz = 0;
    int detail = 0;
    bool event31 = false;
};
SaveRebound PUCK_SaveRebound(int kind, int stickHand, float goalieFacing, float oldSpeed, float oldVz, float sliderD);

// The stick deflection's chance against RAND_Next (700): the side's puck pair
// x (10 x rating 8 - 500) / 100, quartered unless the stick is raised.
int PUCK_DeflectionChance(int puckPair, int rating8, bool stickRaised);
// The deflected puck: toward the deflector's facing at (50 + RAND_Next (25))%
// of its speed; a failed deflection keeps 0.85 of that and turns by a random
// 0..89 degrees.
void PUCK_DeflectMotion(PuckMotion* m, float deflectorFacing, bool failed);

// Whether the straight path on from the puck crosses the goal line of that
// end (side 0 at -4272, else +4272) with |x| < 144 and height < 192.
bool PUCK_IsHeadingIntoNet(const PuckMotion& m, int side);
// A dump's first line crossing, y measured in the direction of travel: 41
// (the centre line, a = 5), 42 (the goal line, a = 3) or 0.
int PUCK_DumpCrossing(float prevY, float curY, float velY);
// A shot crossing the goal line wide: 1 beyond 480 of x, 0 beyond 240, -1
// otherwise (the a of event 188).
int PUCK_WideShot(float prevY, float curY, float x, float velY);
