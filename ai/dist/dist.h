// The AI's geometry: a per-tick cache of distances and bearings between the
// 47 actors, and the spatial questions the roles, the skating and the puck
// code ask (directions as compass classes, points ahead, rectangles, lines,
// circles, who stands in a path, where a pursuer meets a target).
//
// Angles are radians in [0, 2 pi) measured from +y (direction a is
// (sin a, cos a)). Compass classes: 0..7 = N (+y), NE, E (+x), SE, S, SW,
// W, NW; four-way 0..3 = N, E, S, W. Positions are the actors' rounded
// positions unless a query says floats.
//
// A cache value is fresh for the match tick it was computed in: stamps keep
// the whole tick count, so no value is ever taken for fresh a wrap later.
#pragma once
#include <cstdint>

struct Actor;

// ---- Cache ----
void AI_ClearDistanceCache();
int AI_Distance(const Actor* a, const Actor* b);
int AI_DistanceSquared(const Actor* a, const Actor* b);
// The bearing from a to b; 0 with a missing actor.
void AI_FacingAngle(float* out, const Actor* a, const Actor* b);
// Computations the cache made since the last clear (tests).
int AI_DistanceCacheComputations();

// ---- Points and predictions ----
// Frame 0: the actor's attacking frame, 1: the mirrored frame, other: world.
void AI_PredictPosition(const Actor* actor, int ticks, int32_t out[2], int frame);
void AI_PredictPositionF(const Actor* actor, int ticks, float out[2]);
void AI_PointFromPlayer(const Actor* actor, float dist, float angle, float out[3]);
void AI_PointAtDistance(const Actor* actor, float dist, float angle, int32_t out[2]);
void AI_PointFromPoint(const int32_t src[2], float dist, float angle, int32_t dst[2]);
void AI_PointFromPosition(const float src[2], float angle, float dist, float out[2]);

// ---- Classes and tests ----
int AI_DirectionClass(int32_t ax, int32_t ay, int32_t bx, int32_t by);
int AI_DirectionClassF(float ax, float ay, float bx, float by);
int AI_DirectionClassP(const int32_t a[2], const int32_t b[2]);
int AI_FourWayClass(int32_t ax, int32_t ay, int32_t bx, int32_t by);
int AI_FourWayClassF(float ax, float ay, float bx, float by);
int AI_QuadrantClass(int32_t a, int32_t b);
int AI_AngleToOctant(float angle);
int AI_AngleToQuarter(float angle);
int AI_StripOfX(const int32_t point[2]);

// (left, top, right, bottom) with top >= bottom.
struct AIRect {
    int32_t left, top, right, bottom;
};
bool AI_PointInRect(const int32_t point[2], const AIRect& rect, int32_t margin);
void AI_BoundingRect(const int32_t a[2], const int32_t b[2], AIRect* out);
int32_t AI_DistanceToRect(int32_t x, int32_t y, const AIRect& rect, bool approx);
int32_t AI_ApproxDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by);
// On-ice team-mates of the player (other than him) within r on both axes.
int AI_CountTeammatesNear(const Actor* player, int side, int32_t r);
// On-ice players of the side whose position in the frame (0 attacking,
// 1 mirrored) lies in the rectangle spanned by p1 and p2.
int AI_CountTeamInRect(int side, const int32_t p1[2], const int32_t p2[2], int frame);

// ---- Lines and paths (floats) ----
float AI_ProjectionFraction(const float p[2], const float q[2], const float r[2]);
void AI_Lerp(const float p[2], const float q[2], float out[2], float t);
// -1 before p, 1 beyond q, 0 within; outSquared the squared distance from r
// to its projection.
int AI_SegmentTest(const float p[2], const float q[2], const float r[2], float* outSquared);
int AI_SegmentTestI(const int32_t p[2], const int32_t q[2], const int32_t r[2], int32_t* outSquared);
// Where the line through p1 along angle1 meets the one through p2 along
// angle2; 0 when they are parallel.
int AI_IntersectLines(const float p1[2], float angle1, const float p2[2], float angle2, float out[2]);
struct AICircleHit {
    int valid;
    float point[2];
    float t;
};
// The segment against the circle of the radius about the origin: 0, 1 or 2
// hits, the smaller t first.
int AI_SegmentCircle(const float p0[2], const float p1[2], float radius, AICircleHit* out1, AICircleHit* out2);
// start + t dir reaching the height out[1] (points are (x, h, y)); 0 when
// the ray points away.
int AI_RayAtHeight(const float start[3], const float dir[3], float out[3]);
bool AI_IsMovingAway(const float point[2], const Actor* actor, float angle);

// ---- Searches ----
Actor* AI_FindOpponentInPath(const Actor* actor, float angle, int side, float maxAngle, int32_t maxDist,
                             float holderMaxAngle, int32_t holderMaxDist);
int AI_InterceptPoint(const Actor* pursuer, const Actor* target, float pursuerSpeed, float targetSpeed,
                      float targetHeading, float* outHeading, float outPoint[2]);
Actor* AI_FindTeammateInCone(const Actor* actor, float angle, float maxAngle, int32_t minDist, int32_t maxDist);
// The actor's active skating team-mates ordered by how far their bearing is
// from the angle, smallest first: the count, and the list in out (at most 6).
struct AIAngleNode {
    Actor* actor;
    float difference;
};
int AI_ListTeammatesByAngle(const Actor* actor, float angle, AIAngleNode out[6]);
