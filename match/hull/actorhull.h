// The collision hulls of the match's players: a skater hull for places
// 0-17 and a goalie hull for places 18 and 19 of each side, built from the
// player's character (width, height) and stick hand, and placed on the pose
// the simulation reads at the tick (the animation's pose where one plays,
// else the figure standing).
//
// The save test and the puck use it the same way:
//
//     HullHit hit;
//     const int part = HULL_ActorSegment(goalie, puckBefore, puckNow, 12.0f, &hit);
//     if (part >= 0) ... hit.hit.point is where the puck touched, part the
//                        body part (HullPart) it touched
#pragma once
#include "match/hull/bodyhull.h"
#include "match/rink/geom.h"

struct Actor;

// Builds every player's hull from his character (match set-up; a hull is
// also built on first use, and again when the player's stick hand or
// build changed).
void HULL_BuildActors();
// The actor's hull placed for the current tick: at most once a tick, again
// when the actor has moved since; null for actors who are no players.
CBodyHull* HULL_Get(Actor* actor);
// The pose the actor's hull is placed on at this tick.
void HULL_PoseOf(Actor* actor, HullPose* pose);
// A figure standing upright at the figure matrix (turned about the vertical
// to its facing, at its place), holding the stick on the right or, mirrored,
// on the left.
void HULL_StandingPose(const CMatrix4& figure, bool mirrored, HullPose* pose);

// The part (HullPart) the swept segment of the radius touches first on the
// actor's hull, -1 when none before the segment's end; the hit is copied
// out when asked for. Points are world points (x, height, y).
int HULL_ActorSegment(Actor* actor, const CVector3& from, const CVector3& to, float radius, HullHit* hit);

// The puck's body test: true when the step from `from` to `to`, swept with
// the radius, touches the player's hull before its end; contact is the
// swept point there (height at least 0) and normal the unit normal out of
// the part touched.
bool HULL_HitSegment(Actor* player, const RinkVec& from, const RinkVec& to, float radius, RinkVec* contact,
                     RinkVec* normal);
