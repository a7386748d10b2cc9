// The goalie's body against the puck's path: his collision hull
// (match/hull) placed on the pose of the tick.
#pragma once

struct Actor;
struct GoalieContact;

// True when a sphere of the radius moving from `from` to `to` (world x,
// height, y) meets his hull before it reaches `to`; the nearest contact.
bool GOALIEHULL_HitSegment(Actor* goalie, const float from[3], const float to[3], float radius, GoalieContact* out);
