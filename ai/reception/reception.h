// Puck reception and one-timer planning: a pass receiver looks over the next
// ten ticks for the tick at which one of his reception animations, started
// now, would put his blade on the puck. The tables and the planning as
// functions of their facts; angles are radians from +y (direction a is
// (sin a, cos a)), as in the AI's geometry.
#pragma once
#include <cstdint>

struct ReceptionEntry {
    uint32_t anim; // bank << 16 | index, 0 none
    int contact;   // ticks from the animation's start to the blade's contact
    float bladeDistance;
    float bladeAngle; // degrees from the facing, added for stick hand 1
};
// Rows: the octant of the puck around the receiver from his facing;
// columns: 0 passing on one side, 1 coming at him, 2 passing on the other.
extern const ReceptionEntry kReceptionTable[8][3];

constexpr float RECEIVE_THRESHOLD = 133.0f;
constexpr float ONETIMER_THRESHOLD = 300.0f;
constexpr int RECEIVE_HORIZON = 10;

// An angle folded into [0, 2 pi).
float RECEIVE_Normalise(float a);
// Row and column of a puck at p moving along puckHeading seen from a
// receiver at r facing facing; false when the puck moves away. A
// mirror-handed receiver reads the table mirrored.
bool RECEIVE_ClassifyFrom(float facing, const float r[2], const float p[2], float puckHeading, bool mirror, int* row,
                          int* column);

struct ReceptionFacts {
    float pos[2], vel[2]; // the receiver
    float facing;
    int stickHand; // 0 mirror-handed
    float puckPos[2], puckVel[2];
};
struct ReceptionPlan {
    float miss;     // the best miss, 9999 when none
    int tick;       // its tick, 0 none
    float spot[2];  // where the receiver must be
    int row, column;
    uint32_t anim;  // recorded only for a miss below the threshold, else 0
    int contact;
};
ReceptionPlan RECEIVE_PlanFrom(const ReceptionFacts& f);
// A plan starts its animation now only when its tick is its contact frame.
bool RECEIVE_StartsNow(const ReceptionPlan& p);

// One-timers. The net octant: the receiver's facing less the direction to
// the attacked net, in 45-degree steps (7 - octant mirror-handed); the angle
// is folded into [0, 360) first.
int ONETIMER_NetOctant(float facing, float netDirection, bool mirror);
// Only wrist shots from these table cells.
bool ONETIMER_WristOnly(int netOctant, int row, int column);
// The line up the ice beyond which a receiver may one-time a slap shot, by
// q = rating 4 + rating 8 - 100.
int32_t ONETIMER_SlapLine(int q);

struct OneTimerEntry {
    uint32_t anim; // 0 undefined
    int contact, release;
    float bladeDistance, bladeAngle, aimAngle;
};
// The index (octant x 24 + row x 3 + column) of the defined entry for a
// cell, or of the next defined one stepping the column, then the row, then
// the octant, each wrapping; -1 when none of the 192 is defined.
int ONETIMER_FindEntry(const OneTimerEntry table[192], int octant, int row, int column);

// The one-timer search over the ten ticks: the attacked net at net (its
// goal-line centre). A cell is the table's, or the next defined one; the
// smallest miss wins (ties keep the earlier tick) and counts when below the
// threshold: index -1 otherwise.
struct OneTimerFound {
    float miss; // the best miss, 9999 when none
    int index;  // the cell, -1 none
    int tick;
    float spot[2]; // where the receiver must be
};
OneTimerFound ONETIMER_PlanFrom(const ReceptionFacts& f, const float net[2], const OneTimerEntry table[192]);
