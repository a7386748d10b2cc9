/*
 * Moves players by scripted animation between the bench, the box and the ice, and stands restored
 * skaters in a repeating loop. A walk starts its animation first and then stops steering and sets
 * the seat state, so a failed start leaves those two untouched. Its callback waits for the
 * animation's end and finishes the walk; the bench-door walk leaves a flag for
 * MOVE_TakeEndedDoorWalk instead of seating the player itself. The walks of a side share its door
 * records, which MOVE_UpdateSideDoors closes when their time is up.
 */
#include "match/move/walks.h"

#include "arena/services.h"
#include "engine/anim/playback.h"
#include "match/action/action.h"
#include "match/choreo/choreo.h"
#include "match/gevent/gevent.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/state/state.h"
#include "match/traj/traj.h"
#include "ai/steer/steerrec.h"

#include <cmath>

int32_t gStandingLoopId = 0x170011;

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr float HEADING_OFF_ICE = 1.5f * PI; // 270 degrees: toward -x

SideDoor g_doors[4] = {{0, -1, -1}, {0, -1, -1}, {0, -1, -1}, {0, -1, -1}};

bool wide() {
    return RINK_GetWidth() > 4080;
}

// Indices 0-19 are side 0 and 20-39 side 1; the -1 for others makes the door code do nothing.
int side_of(const Actor* a) {
    return a && a->index < 40 ? a->index / 20 : -1;
}

void set_seat_state(Actor* a, int state) {
    if (a && a->player) a->player->seatState = state;
}

// A walker follows his animation alone: the skating choice would replace it.
void stop_steering(Actor* a) {
    if (a->steering) a->steering->active = 0;
}

// Bits are cleared before others are set, so a bit in both masks ends up set.
void set_flags(Actor* a, uint32_t on, uint32_t off) {
    if (!a->actionState) return;
    a->actionState->flags = (a->actionState->flags & ~off) | on;
}

void nothing_mover(Actor*) {}

// Starts the loop afresh when the animation ends; its address also marks the loop for
// MOVE_InStandingLoop.
void standing_loop_frame(AnimState* state) {
    if (!state || !(state->flags & ANS_ENDED) || (state->flags & ANS_HOLD)) return;
    if (Actor* a = CHOREO_ActorOf(state)) MOVE_BeginStandingLoop(a);
}

// Set when a bench-door walk ends and cleared when one starts, so an old ending can't seat a new
// walker.
bool g_doorWalkEnded[40];

} // namespace

const SideDoor& MOVE_GetSideDoor(int side, int door) {
    return g_doors[(door & 1) + 2 * (side & 1)];
}

void MOVE_OpenSideDoor(const Actor* a, int door) {
    const int side = side_of(a);
    if (side < 0 || !a->trajectory) return;
    SideDoor& d = g_doors[(door & 1) + 2 * side];
    // A second walker doesn't extend the time: a door opened at tick 1000 is due to close from
    // 1150 on.
    if (d.state == 1) return;
    const CVector3 at(a->trajectory->X(), 0.0f, a->trajectory->Y());
    d.handle = ARENA_NearestDoor(&at);
    d.state = 1;
    d.closeTime = int32_t(gMatch.tick + MOVE_DOOR_OPEN_TICKS);
    ARENA_OperateDoor(d.handle, 1, 30);
    GEVENT_Raise(194, a->player, nullptr, 1, 0);
}

void MOVE_UpdateSideDoors() {
    // Doors stay open through a stoppage, and overdue ones close at the first call after it.
    if (MATCH_IsPlayStopped()) return;
    for (SideDoor& d : g_doors) {
        if (d.state != 1 || int32_t(gMatch.tick) < d.closeTime) continue;
        ARENA_OperateDoor(d.handle, 0, 30);
        d.state = 0;
        GEVENT_Raise(194, nullptr, nullptr, 0, 0);
    }
}

void MOVE_ResetSideDoors() {
    for (SideDoor& d : g_doors) {
        // A door left open in the boards shuts with its record.
        if (d.state == 1 && d.handle >= 0) ARENA_OperateDoor(d.handle, 0, 0);
        d.state = 0;
        d.closeTime = -1;
    }
}

void MOVE_BenchDoorPoint(int side, float* x, float* y) {
    *x = wide() ? -2319.0f : -1959.0f;
    *y = side == 1 ? 1225.0f : -1225.0f;
}

void MOVE_BoxDoorPoint(int side, float* x, float* y) {
    // In the box, in front of the door between the first seat and the red
    // line.
    *x = wide() ? 2594.0f : 2234.0f;
    *y = side == 1 ? 208.0f : -208.0f;
}

int MOVE_BenchStandUp(Actor* a) {
    if (!a || !a->actionState) return 0;
    a->actionState->flags &= ~uint32_t(ACT_UNINTERRUPTIBLE);
    if (!CHOREO_StartAnim(a, MOVE_STANDUP_ANIM, 0x10, 1.0f, 0, false, true, MOVE_WalkDone, nullptr)) return 0;
    set_flags(a, ACT_UNCLAMPED, 0);
    stop_steering(a);
    set_seat_state(a, 5);
    return 1;
}

int MOVE_BoxExitWalk(Actor* a) {
    if (!a || !a->actionState) return 0;
    ACTOR_SetHeading(a, HEADING_OFF_ICE);
    if (!CHOREO_StartAnim(a, MOVE_BOXEXIT_ANIM, 0, 1.0f, 0, false, true, MOVE_WalkDone, nullptr)) return 0;
    set_flags(a, ACT_UNCLAMPED, ACT_RESTARTCOPY);
    stop_steering(a);
    // The door opens once the walk has started, so a failed start opens none.
    MOVE_OpenSideDoor(a, 1);
    set_seat_state(a, 7);
    return 1;
}

int MOVE_BenchDoorWalk(Actor* a) {
    const int side = side_of(a);
    if (side < 0 || !a->actionState) return 0;
    float x, y;
    MOVE_BenchDoorPoint(side, &x, &y);
    // Placed first because MOVE_OpenSideDoor takes the arena door nearest the actor.
    ACTOR_SetPosition(a, x, y);
    ACTOR_SetSpeed(a, 0.0f);
    ACTOR_SetHeading(a, HEADING_OFF_ICE);
    if (!CHOREO_StartAnim(a, MOVE_BENCHDOOR_ANIM, 0, 1.0f, 0, false, false, MOVE_BenchDoorDone, MOVE_BenchDoorMover))
        return 0;
    MOVE_OpenSideDoor(a, 0);
    set_flags(a, ACT_UNCLAMPED, ACT_RESTARTCOPY);
    stop_steering(a);
    g_doorWalkEnded[a->index] = false;
    set_seat_state(a, 6);
    return 1;
}

void MOVE_BenchDoorMover(Actor* a) {
    if (!a || !a->moveTrajectory) return;
    SKELTRJ& t = *a->moveTrajectory;
    t.SampleRootMotion();
    t.ApplyRootTurn();
    const AnimState* s = CHOREO_Current(a);
    const int frame = s ? int(s->frame) : 0;
    if (frame < MOVE_BENCHDOOR_WALKFRAME || frame >= MOVE_BENCHDOOR_SEATFRAME) {
        t.ApplyRootTravel();
    } else {
        // Whatever the animation's steps, he reaches the bench's x by the
        // seating frame.
        const float benchX = wide() ? -2594.0f : -2234.0f;
        t.m_travelDir = CAngle(HEADING_OFF_ICE);
        // The rest of the way is divided by the frames left, anew on each call, so drift corrects
        // itself: 100 units to go at frame 40 give 100 / 10 = 10. The frame is below the seating
        // frame here, so the divisor is at least 1.
        t.m_speed = (t.X() - benchX) / float(MOVE_BENCHDOOR_SEATFRAME - frame);
        t.TRAJ_UpdateVelocity();
    }
    CHOREO_StepClamped(a);
}

// Leaves the seat state alone, unlike MOVE_WalkDone, as the walker isn't seated yet.
void MOVE_BenchDoorDone(AnimState* state) {
    if (!state || !(state->flags & ANS_ENDED)) return;
    Actor* a = CHOREO_ActorOf(state);
    if (!a || !a->actionState) return;
    a->actionState->flags &= ~uint32_t(ACT_UNINTERRUPTIBLE);
    // Seating frees the actor's chain, which its advance still walks: the
    // line-change step seats him once the advance is over.
    if (a->index < 40) g_doorWalkEnded[a->index] = true;
    CHOREO_AnimDone(state);
}

bool MOVE_TakeEndedDoorWalk(const Actor* a) {
    if (!a || a->index >= 40 || !g_doorWalkEnded[a->index]) return false;
    g_doorWalkEnded[a->index] = false;
    return true;
}

void MOVE_WalkDone(AnimState* state) {
    if (!state || !(state->flags & ANS_ENDED)) return;
    Actor* a = CHOREO_ActorOf(state);
    if (!a || !a->actionState) return;
    a->actionState->flags &= ~uint32_t(ACT_UNINTERRUPTIBLE);
    set_seat_state(a, 0);
    CHOREO_AnimDone(state);
}

bool MOVE_IsWalking(const Actor* a) {
    if (!a || !a->player) return false;
    const int s = a->player->seatState;
    return s == 5 || s == 6 || s == 7;
}

void MOVE_PlaceStanding(int actor, float x, float y) {
    if (!gActors || actor < 0 || actor >= ACTOR_COUNT) return;
    Actor* a = &gActors[actor];
    ACTOR_SetPosition(a, x, y);
    // 90 degrees, toward +x, the opposite of HEADING_OFF_ICE.
    ACTOR_SetHeading(a, 0.5f * PI);
    MOVE_BeginStandingLoop(a);
}

void MOVE_BeginStandingLoop(Actor* a) {
    if (!a || !a->actionState) return;
    a->actionState->flags &= ~uint32_t(ACT_UNINTERRUPTIBLE);
    // The flag is set only after a successful start, since MOVE_InStandingLoop relies on it.
    if (CHOREO_StartAnim(a, gStandingLoopId, 0x12, 1.0f, 0, false, true, standing_loop_frame, nothing_mover))
        a->actionState->flags |= ACT_UNINTERRUPTIBLE;
}

// The animation id alone could belong to another move, so the callback is compared too. Changing
// gStandingLoopId during a loop makes this false, and MOVE_EndStandingLoop then does nothing.
bool MOVE_InStandingLoop(const Actor* a) {
    return a && a->actionState && (a->actionState->flags & ACT_UNINTERRUPTIBLE) &&
           CHOREO_CurrentId(a) == gStandingLoopId && CHOREO_Current(a) &&
           (CHOREO_Current(a)->flags & ANS_CALLEACHFRAME) && CHOREO_Current(a)->callback == standing_loop_frame;
}

void MOVE_EndStandingLoop(Actor* a) {
    if (!MOVE_InStandingLoop(a)) return;
    a->actionState->flags &= ~uint32_t(ACT_UNINTERRUPTIBLE);
    // The loop's state goes before the skating choice takes one: a whole
    // faceoff's skaters leaving it at once would otherwise hold two each.
    if (AnimState** chain = CHOREO_Chain(a))
        while (*chain) ANFreeState(chain, *chain);
    CHOREO_ReleaseToSkating(a);
}

void MOVE_StandAfterRestore() {
    if (!gActors) return;
    for (int8_t index : gMatch.actualSlots) {
        // Negative slots are skipped as empty, and an index % 20 of 18 or 19 is a goalie.
        if (index < 0 || index >= 40 || index % 20 >= 18) continue;
        // The pool check below ends the whole pass, not just this skater's turn, and comes before
        // his own states are freed.
        Actor* a = &gActors[index];
        // With the pool short they stand as they are.
        if (ANPool().states && ANPool().freeCount <= MOVE_POOL_KEPT_FOR_PLAY) return;
        if (!ACTOR_IsOnIce(a) || !a->active || a->frozen) continue;
        // Nothing of what he played before the restore is kept: the loop
        // is his one state.
        if (AnimState** chain = CHOREO_Chain(a))
            while (*chain) ANFreeState(chain, *chain);
        MOVE_BeginStandingLoop(a);
    }
}

// Group 2, item 5 gives 2 * 21 + 5 = 47; the item itself isn't range-checked.
int GroupItemIndex(int group, int item) {
    return group >= 1 && group <= 3 ? group * 21 + item : item;
}
