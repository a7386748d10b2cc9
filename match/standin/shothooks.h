// What passing asks of the shot record that the shooting part brings: weak
// definitions here, replaced simply by defining the names. Until then they
// remember the calls (tests read them) and answer that no shot is active;
// the one-timer's begin plays the row's animation.
#pragma once

struct Actor;
struct ShotMoveRow;

bool SHOT_IsActive();
bool SHOT_IsPuckReleased();
Actor* SHOT_GetShooter(); // null none
// The shot record holds a move row.
bool SHOT_HasRow();
// The shot record's kind (1 wrist, 2 slap), 0 none.
int SHOT_GetKind();
// A held windup is let go.
void SHOT_ReleaseWindup(Actor* actor);
// Record kind 4, shooter, kinds, then the target (a target kind of 0 chosen).
void SHOT_Setup(Actor* actor, int kind, int targetKind, int spot);
// The one-timer's shot: the record takes the row with the actor as shooter
// and the starting speed, flag 1, and the row's animation starts with the
// shot's frame callback. 0 when it cannot.
int SHOT_BeginOneTimer(Actor* actor, const ShotMoveRow* row, int kind, float startSpeed);
// The one-timer fires: flag 8; unless noSetup, set up as a slap to the spot,
// the animation at its release frame, the windup over; event 71.
void SHOT_FireOneTimer(Actor* actor, int noSetup);
// The puck reached a one-timer whose contact is its release frame.
void SHOT_FireOneTimerOnContact(Actor* actor);

// The calls the stand-ins saw since the last reset.
struct ShotHookCalls {
    int setup, begin, fire, fireNoSetup, onContact, releaseWindup;
    int lastActor, lastKind;
};
ShotHookCalls SHOTHOOK_Calls();
void SHOTHOOK_Reset();
