// The puck carrier's own moves against a checker: puck protection (turning
// the puck away from an opponent) and dekes (a fake to one side, chained
// into a fake to the other side or into the deke shot). Each is a row of
// the puck-move table, played through the choreography with its callback
// and mover.
#pragma once
#include <cstdint>

struct Actor;

constexpr int DEKE_ROW_COUNT = 11;
struct DekeRow {
    int32_t id;
    int keyFrame; // -1 none
};
// 0-3 protection, 4 the first deke, 5-8 the chained dekes, 9 and 10 the deke shots.
extern const DekeRow DEKE_ROWS[DEKE_ROW_COUNT];

// Follow-up bits of a deke (the action state's follow-up word).
enum : int32_t {
    DEKE_EITHER = 0x1, // the first deke went to neither side
    DEKE_LEFT = 0x2,   // the last deke went to side 0
    DEKE_RIGHT = 0x4,  // the last deke went to side 1
    DEKE_SHOT = 0x8,
    DEKE_CHAIN = 0x10,   // the deke goes on into the deke shot
    DEKE_RELEASE = 0x20, // the frozen key frame plays on
};

// The carrier shields the puck from the opponent (none: the nearest one in
// his path ahead). type and side as the callers give them; the row comes
// from the resolved pair. 1 when it started.
int MOVE_ProtectPuck(Actor* actor, Actor* opponent, int type, int side);
// The protection row of a resolved type and side: type 2 rows 0 and 1,
// others rows 2 and 3.
int MOVE_ProtectionRow(int type, int side);

// A deke that chains into the deke shot: side 0, 1, or 2 for either (a draw).
int MOVE_StartDeke(Actor* actor, int side);
// A deke to a side (0, 1; 2 from the start only), for the handedness.
int MOVE_Deke(Actor* actor, int side);
// The next deke row from the phase (0 idle, 3 deking), the follow-up's side
// bits and the side: the row (-1 refused) and the new follow-up bits.
int MOVE_DekeRowFor(int phase, int followUp, int side, int32_t* newFollowUp);
int MOVE_DekeShot(Actor* actor);
// Lets a deke frozen on its key frame play on: direction 2 always, else
// only the side of the last deke.
int MOVE_DekeRelease(Actor* actor, int direction);
// The heading the deke mover turns the carrier toward (radians from +y).
int MOVE_SetDekeInput(Actor* actor, float heading);
// Nobody carries the puck or the actor's side has it.
bool MOVE_NoOpposingCarrier(const Actor* actor);

// Protections, dekes and deke shots started (tests and the log's readers).
struct PuckMoveCounts {
    int protections = 0, dekes = 0, dekeShots = 0, dekeShotsReleased = 0;
};
const PuckMoveCounts& MOVE_PuckMoveCounts();
void MOVE_ResetPuckMoves();
