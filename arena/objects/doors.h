// The six doors in the boards (0 and 1 the penalty box's, 2-5 the benches'),
// which open and close by angle about their pivots, and the boards around
// them: the back of the boards hidden while the camera stands on the ice,
// the bench and box parts shown by the view's switches. Doors are recorded
// as the replay channel "Doors".
#pragma once
#include "engine/math/vecmath.h"

class CWorld;

constexpr int DOOR_COUNT = 6;

struct DoorState {
    int moving = 0;
    float closedAngle = 0, openAngle = 0;
    int index = 0;
    float angle = 0, target = 0, rate = 0; // radians; rate per render-clock unit
    int start = 0;                          // render-clock units
    CVector3 pivot;
    int frontPart = -1, backPart = -1, refPart = -1, pane = -1;
};

// The boards' and doors' set-up (the arena's set-up, with its world); every
// door shut at once. Absent instances are skipped with a message.
void DOORS_Init(CWorld* world);
void DOORS_Shutdown();
// Each frame: the moving doors (every door when a boards switch changed).
void DOORS_Update();
// Opens (open nonzero) over time x 100 render-clock units, or closes (time 0
// closes at once). 0 for a door outside 0-5, else 1.
int ARENA_OperateDoor(int door, int open, int time);
// The door whose pivot is nearest the point.
int ARENA_NearestDoor(const CVector3* point);
const DoorState* DOOR_Get(int door);
// Save and restore of the six doors (a saved match state).
void DOORS_Save();
void DOORS_Restore();
