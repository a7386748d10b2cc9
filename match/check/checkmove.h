// The body check as a move of the checker against the target, and the
// target's hit reaction, fall and get-up stages.
#pragma once

struct Actor;
struct AnimState;
struct HitSight;

// Asked by the AI: refused (0) when the target is frozen or not in play,
// a set play drives the players or the checker is busy.
int MOVE_TryBodyCheck(Actor* checker, Actor* target, int type);
// Refused while the checker checks or plays an uninterruptible move, when
// the target cannot be reached in time or the table has no row for the cell.
int MOVE_StartCheck(Actor* checker, Actor* target, int type);
// The checker's mover while the check animation plays.
void MOVE_CheckHoming(Actor* checker);
// The check animation's callback: the contact window on the hulls.
void MOVE_CheckContact(AnimState* state);
bool MOVE_HullsTouch(Actor* checker, Actor* target);
// The hit: the duels that may cancel it, events 201 and 202, the outcome,
// the reaction, the motion and the hooks. False when cancelled.
bool MOVE_ResolveHit(Actor* checker, Actor* target);
void MOVE_HitPower(Actor* checker, Actor* target);
void MOVE_HitReaction(Actor* checker, Actor* target);
void MOVE_HitMotion(Actor* checker, Actor* target);
// A hook that bites: events 201 and 202 around the target's reaction of
// the power class (the hooker's speed the impact) and the penalty watch.
// sight: the victim as the referee saw him when the hook took hold (before
// it cost him the puck); null looks now.
void MOVE_StickHit(Actor* hooker, Actor* target, int powerClass, const HitSight* sight = nullptr);
// Event 184 and the event of the outcome; 190 for a big hit.
void MOVE_HitResult(Actor* checker, Actor* target);
// The next get-up stage (the row byte holds it); stage 0 hands the skater
// back to his skating.
void MOVE_GetUp(Actor* actor);
bool MOVE_IsDownOrGettingUp(const Actor* actor);
bool MOVE_RatingDuel(Actor* a, int ratingA, int percentA, Actor* b, int ratingB, int percentB);
// Checks given up on the way, hits made, the last hitter of an actor (-1).
int MOVE_GivenUpChecks();
int MOVE_HitCount();
int MOVE_LastHitter(const Actor* actor);
void MOVE_ResetCheckCounters();
// Everything body contact keeps between ticks (counters, check contexts,
// the balance's carrier, the net crasher, the stand-ins' log): at a match's
// start, so that a seed plays the same match whatever ran before.
void CONTACT_ResetMatch();

// An angle difference folded into (-pi, pi]: the side a turn goes.
float CHECK_RelAngle(float a);
