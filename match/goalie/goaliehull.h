// The goalie's body against the puck's path, until the collision hulls of
// the characters are built: capsules between his posed joints (the limbs,
// the trunk, the head, the skates and the stick) with the goalie hull's
// radii, or, for a goalie with no pose, a standing column.
#pragma once

struct Actor;
struct GoalieContact;

// True when a sphere of the radius moving from `from` to `to` (world x,
// height, y) meets the body before it reaches `to`; the nearest contact.
bool GOALIEHULL_HitSegment(Actor* goalie, const float from[3], const float to[3], float radius, GoalieContact* out);
