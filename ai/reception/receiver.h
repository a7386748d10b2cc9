// The pass receiver's planning on the actors: each tick while a pass flies
// he looks for the reception (or, when he asked for it, the one-timer) that
// puts his blade on the puck, glides to its spot and starts its animation so
// that its contact frame meets the puck. The plans themselves are
// reception.h's; the one-timer table is a data file read at match set-up.
#pragma once
#include "ai/reception/reception.h"

#include <string>

struct Actor;

// Reception states: 0 none, 1 receiving a pass, 2 in a reception
// animation, 3 in a one-timer animation.
int RECEIVE_GetState(const Actor* actor);
void RECEIVE_SetState(Actor* actor, int state);
// Match start: every state 0, no one-timer plan.
void RECEIVE_ResetAll();

void RECEIVE_Plan(Actor* receiver);
void RECEIVE_Mover(Actor* receiver);
// The contact kind of the puck contact for a receiver in a reception or
// one-timer animation: 0 not yet, 2 at the planned contact frame; -1 when
// his state leaves the ordinary contact rules in charge. d is his distance
// to the puck.
int RECEIVE_ContactKind(Actor* receiver, int d);

// The one-timer table in use (192 cells, octant x 24 + row x 3 + column).
extern OneTimerEntry gOneTimerTable[192];
// Installs a table read from its file (ottable.h); an empty table plans no
// one-timers.
void ONETIMER_SetTable(const OneTimerEntry table[192]);
void ONETIMER_ClearTable();
// Match set-up: the table file from the game folder; false (the reason in
// error) when it is missing or refused, and the table is then empty.
bool ONETIMER_LoadTableFile(std::string* error);

void ONETIMER_ResetPlan();
void ONETIMER_Plan(Actor* receiver);
// Starts the planned one-timer shot; 0 when refused.
int ONETIMER_Fire(Actor* receiver);
int ONETIMER_PlanAnim(); // -1 none
int ONETIMER_PlanContact();
// The plan (tests).
struct OneTimerPlan {
    int anim; // -1 none
    int contact, release, contactCopy;
    float countdown;
    float target[2];
    float aim;
    bool wristOnly;
    int netOctant, row, column;
};
const OneTimerPlan& ONETIMER_GetPlan();
