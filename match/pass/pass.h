// Passing: the pass record, the starts by the carrier decision, roles and
// users, the release at the pass animation's release frame (lead, clamps,
// lob, heading error), the flight's countdown, the taking of the puck and
// the receiver's behaviour while the puck flies (reception and one-timer
// planning, give-and-go). The rules themselves are passrules.h; this part
// ties them to the actors, the puck and the game events.
#pragma once
#include <cstdint>

struct Actor;
struct AnimState;
struct ShotMoveRow;

// Pass flags.
enum : uint16_t {
    PASS_ACTIVE = 0x1,
    PASS_RELEASED = 0x2,
    PASS_ONETIMER = 0x8,      // the receiver asked for a one-timer
    PASS_GIVEANDGO = 0x100,   // passed straight back on arrival
    PASS_RECEIVED = 0x1000,   // the receiver took it
    PASS_QUICK = 0x2000,      // no events, no reception planning
    PASS_DONE = 0x4000,       // taken by another player, or missed
    PASS_ONETIMERSHOT = 0x8000,
};
// Pass kinds.
enum : int { PASSKIND_PLAYER = 1, PASSKIND_STICK = 5, PASSKIND_POINT = 7 };

// The one pass record (the play record's layout: kind 2, shot kind 4).
struct PassRecord {
    int recordKind;
    int shotKind;
    int passer;   // actor index, -1 none
    int value;    // nonzero: lob, and a set target
    int spotValue; // the one-timer's spot, from the receiver's request
    uint16_t flags;
    float target[2];
    int receiver; // actor index, -1 none
    int passKind;
    int ticksToArrival; // negative while the puck moves away
    int ticksSinceRelease;
    float heading; // a pass without receiver
    int row;       // of the shot move table, -1 none
    int frameCounter;
    // The reception plan's facts kept for the puck contact and the mover.
    float receptionSpeed;
    int plannedContact;
};
extern PassRecord gPass;

// The puck's pass target kind: 1 to a player, 2 to a point, 4 taken by a
// skater; and its own countdown to arrival (-1 for a pass to a point).
int PASS_GetPuckTargetKind();
int PASS_GetPuckTicks();

// Match start: no pass, no reception.
void PASS_Reset();

// Starts; 0 when refused.
int PASS_StartTo(Actor* passer, Actor* receiver, int value);
int PASS_StartToPoint(Actor* passer, float heading, int value);
// (Refused quietly: PASS_IsActive tells whether it started.)
void PASS_StartInStickDirection(Actor* passer, float direction);
int PASS_RequestOneTimer(Actor* receiver, int spotValue);
// The receiver found in the stick's direction: the teammate nearest to it
// within a window that widens from 30 to 75 degrees; null none.
Actor* USER_FindPassTarget(Actor* actor, float angle);

void PASS_Release(Actor* passer);
int PASS_ComputeFlight(Actor* passer, Actor* receiver);
// Once a tick from the puck's tick, before its flight.
void PASS_Tick();
void PASS_End();
void PASS_SetQuick();
// From the puck's taking of possession.
void PASS_OnTake(Actor* taker);
// The receiving behaviour (behaviour slot row 9).
void PASS_ReceiverTick(Actor* receiver);
// The pass animation's frame callback.
void PASS_FrameCallback(AnimState* state);

bool PASS_IsActive();
Actor* PASS_GetReceiver();
Actor* PASS_GetPasser();
int PASS_GetFlightTicks();
bool PASS_IsOneTimerPending();
bool PASS_IsOneTimerRequested();
bool PASS_IsQuick();
// The pass's target in the side's attacking frame; false without a pass.
bool PASS_GetTargetForSide(int side, float out[2]);
