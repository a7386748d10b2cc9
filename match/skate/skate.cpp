/*
 * Decides how an actor should skate and moves him that way. The steering record gives a goal
 * heading and the turn still needed, from which a wanted state is chosen; the animation that suits
 * it is then started together with a mover, and the mover changes speed, heading and facing on the
 * actor's SKELTRJ. ActionState ties the two halves together: skatingState is the wish,
 * startedState is what was last started, and the flags carry choices such as a flipped turn from
 * the animation choice to the mover. A wish can wait, because SKATE_DelayState and
 * SKATE_CheckState hold it back while the running animation must go on.
 */
#include "match/skate/skate.h"

#include "ai/dist/dist.h"
#include "match/pass/pass.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/choreo/choreo.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/state/state.h"
#include "match/traj/traj.h"
#include "match/tuning/tuning.h"

#include <algorithm>
#include <cmath>

namespace {

using mathconst::PI;
using mathconst::TWO_PI;
constexpr float DEG = mathconst::RAD_PER_DEG;

float norm(float a) {
    return NormaliseAngle(a);
}
// The size of a turn the shorter way, 0..pi.
float mag(float a) {
    // Angles run from 0 to a full turn, so a small negative turn appears as a large number: 350
    // degrees has size 10.
    a = norm(a);
    return a > PI ? TWO_PI - a : a;
}
// "At most 180 degrees": the turn is the positive way.
bool pos(float a) {
    // Zero and exactly half a turn both count as positive, so a choice based on this has a
    // definite side in those cases too.
    return norm(a) <= PI;
}
// Turns from by at most step toward to, the shorter way.
float turn_toward(float from, float to, float step) {
    // Within one step the result is the target itself, which prevents swinging to and fro around
    // it. From 350 toward 10 degrees with a step of 5, d is 20 and the result is 355.
    const float d = norm(to - from);
    if (mag(d) <= step) return norm(to);
    return norm(from + (d <= PI ? step : -step));
}

// Indices below 40 form two blocks of 20, and the last two of each block are goalies: 18, 19, 38
// and 39. is_skater takes the rest of both blocks, so the referee is neither.
bool is_goalie(const Actor* a) {
    return a->index < 40 && a->index % 20 >= 18;
}
bool is_skater(const Actor* a) {
    return a->index < 40 && a->index % 20 < 18;
}
bool is_referee(const Actor* a) {
    return a->index == ACTOR_REFEREE;
}
// This accessor and those after it follow the pointers without a test. A new entry point must make
// sure the records exist first, as SKATE_Update does.
SKELTRJ& traj(Actor* a) {
    return *a->moveTrajectory;
}
const SKELTRJ& traj(const Actor* a) {
    return *a->moveTrajectory;
}
ActionState& st(Actor* a) {
    return *a->actionState;
}
const SteeringRecord& steer(const Actor* a) {
    return *a->steering;
}
bool backward(const Actor* a) {
    return a->actionState->flags & ACT_BACKWARD;
}
bool want_backward(const Actor* a) {
    return a->actionState->flags & ACT_WANTBACKWARD;
}
// True while the way he skates differs from the way he is asked to skate; ACT_BACKWARD holds the
// first and ACT_WANTBACKWARD the second.
bool turnaround_pending(const Actor* a) {
    return backward(a) != want_backward(a);
}
void set_flag(Actor* a, uint32_t bit, bool on) {
    if (on)
        a->actionState->flags |= bit;
    else
        a->actionState->flags &= ~bit;
}
int rating(const Actor* a, int index) {
    // An actor without a player record is rated 50, so the speed and turn formulas still have a
    // number to work with.
    return a->player ? RATING_Get(a->player, index, 0) : 50;
}
float side_skate(const Actor* a) {
    return a->side < 2 ? TUNING_Get().sideSkate[a->side] : 1.0f;
}
// P: holds the puck, or is near it.
int holds(const Actor* a) {
    return ACTOR_HasPuck(a) || (a->actionState->flags & ACT_NEARPUCK) ? 1 : 0;
}
int mirror(const Actor* a) {
    return ACTOR_IsMirrorHanded(a) ? 1 : 0;
}
int burst(const Actor* a) {
    return steer(a).speed == 3 ? 1 : 0;
}
int32_t attack_y(const Actor* a) {
    const PlayerAIRecord* ai = a->player ? PLAYER_AI(a->player) : nullptr;
    return ai ? ai->attackY : 0;
}
float bearing_to(const Actor* a, int32_t x, int32_t y) {
    return norm(std::atan2(float(x - traj(a).m_roundedX), float(y - traj(a).m_roundedY)));
}
float target_bearing(const Actor* a) {
    return bearing_to(a, steer(a).adjustedX, steer(a).adjustedY);
}
// Within 24 units of the target point: the movers take him as standing on it.
bool at_target(const Actor* a) {
    const int64_t dx = steer(a).adjustedX - traj(a).m_roundedX, dy = steer(a).adjustedY - traj(a).m_roundedY;
    return dx * dx + dy * dy < 576;
}
float bearing_to_actor(const Actor* a, const Actor* b) {
    float out = 0.0f;
    AI_FacingAngle(&out, a, b);
    return out;
}
// Null when nobody holds the puck or the holder's index is out of range; choose_turnaround then
// falls back to other actors.
const Actor* holder_actor() {
    if (!gPuck || gPuck->holder < 0 || gPuck->holder >= ACTOR_COUNT || !gActors) return nullptr;
    return &gActors[gPuck->holder];
}
// The net the actor's team attacks and the one it defends.
const Actor* net_at(bool positive) {
    // The nets are told apart by where they stand now, by the sign of Y. The fixed pair at the end
    // serves only when neither net's position settles it, and its result can be null.
    for (const Actor* n : {gNet44, gNet45})
        if (n && n->trajectory && (n->trajectory->Y() > 0.0f) == positive) return n;
    return positive ? gNet45 : gNet44;
}
const Actor* attacked_net(const Actor* a) {
    return net_at(a->attackDir == 1);
}
const Actor* defended_net(const Actor* a) {
    return net_at(a->attackDir != 1);
}
int frames_of(const AnimState* s) {
    return s ? s->animation.Frames() : 0;
}
// An actor with nothing playing counts as ended, which lets SKATE_DelayState switch at once.
bool anim_ended(const Actor* a) {
    const AnimState* s = CHOREO_Current(a);
    return !s || (s->flags & ANS_ENDED);
}
bool entering_zone(const Actor* a) {
    const int32_t y = attack_y(a);
    return y > RINK_BLUE_LINE && y < RINK_BLUE_LINE + 336;
}
// f': the facing, turned half a turn in the -y half.
float zone_facing(const Actor* a) {
    return norm(traj(a).m_facing.Get() + (traj(a).m_roundedY < 0 ? PI : 0.0f));
}

// ---- Animation choice ----

int32_t choose_stand(Actor* a) {
    static const int32_t table[6] = {0x170011, 0x170013, 0x17000E, 0x170010, 0x170014, 0x170014};
    if (is_goalie(a)) return 0xF003F;
    const bool holder = ACTOR_HasPuck(a);
    // Index 0 is the plain stand and 2 the stand of a skater with the puck or of anyone near it.
    // Backward entries lie three further on, while a holder's stand is mostly picked directly.
    const int i = (is_skater(a) && holder) || (st(a).flags & ACT_NEARPUCK) ? 2 : 0;
    int32_t id;
    if (backward(a)) {
        id = holder && !is_referee(a) ? 0x170014 : table[i + 3];
        // CHOREO_UpdateState clears this flag before the choice and compares it with
        // ACT_RESTARTCOPY afterwards. Where the two differ, the stand is started again although
        // its id has not changed.
        if (holder && !is_referee(a)) st(a).flags |= ACT_RESTART;
    } else {
        id = is_referee(a) ? 0x180006 : holder ? table[1] : table[i];
        if (holder && !is_referee(a)) st(a).flags |= ACT_RESTART;
        if (holder && is_referee(a)) st(a).flags |= ACT_RESTART;
    }
    return id;
}

// The index is a sum of three yes-or-no answers: 1 for the puck held or near, 2 for speed class 3,
// 4 for an attacking position beyond the blue line. All three together give 7, which is 0x60017.
int32_t regular_stride(const Actor* a) {
    static const int32_t strides[8] = {0x6000B, 0x60015, 0x6000D, 0x60018, 0x60011, 0x60015, 0x6000D, 0x60017};
    const int h = attack_y(a) > RINK_BLUE_LINE ? 1 : 0;
    return strides[holds(a) + 2 * burst(a) + 4 * h];
}

int32_t choose_stride(Actor* a) {
    static const int32_t back[4] = {0x60009, 0x6000A, 0x6000C, 0x60016};
    static const int32_t cross[4] = {0x170017, 0x17001D, 0x170018, 0x17001E};
    const SKELTRJ& t = traj(a);
    if (backward(a)) {
        set_flag(a, ACT_FASTSTRIDE, false);
        return is_referee(a) ? 0x1A0000 : back[holds(a) + 2 * burst(a)];
    }
    if (is_referee(a)) return 0x1A0001;
    // With this flag the facing does not follow the travel, so the stride is chosen from the angle
    // between them: forward up to 35 degrees, backward from 145, crossing in between. Facing 0 and
    // travelling toward 90 without the puck gives cross[2], 0x170018.
    if (st(a).flags & ACT_NOROOTTURN) {
        set_flag(a, ACT_FASTSTRIDE, false);
        const float d = norm(t.m_travelDir.Get() - t.m_facing.Get());
        if (mag(d) <= 35 * DEG) return regular_stride(a);
        if (mag(d) >= 145 * DEG) return back[holds(a) + 2 * burst(a)];
        return cross[holds(a) + 2 * (pos(d) ? 1 : 0)];
    }
    if (steer(a).sprinting) {
        // Two thresholds keep the stride from flickering. The fast one begins above 35 and lasts
        // until the speed is down to 25, so at 30 he keeps whichever he had.
        const bool fast = t.m_speed > 35.0f || ((st(a).flags & ACT_FASTSTRIDE) && t.m_speed > 25.0f);
        set_flag(a, ACT_FASTSTRIDE, fast);
        if (fast) return attack_y(a) > RINK_BLUE_LINE ? 0x60001 : 0x60000;
        return regular_stride(a);
    }
    set_flag(a, ACT_FASTSTRIDE, false);
    return regular_stride(a);
}

int32_t choose_start(Actor* a) {
    static const int32_t forward[4] = {0x170024, 0x170025, 0x170024, 0x170025};
    static const int32_t cross[4] = {0x170017, 0x17001D, 0x170018, 0x17001E};
    static const int32_t hard[4] = {0x170000, 0x170002, 0x170001, 0x170003};
    static const int32_t side[4] = {0x170004, 0x170006, 0x170005, 0x170007};
    ActionState& s = st(a);
    // A start that is already playing is returned as it is. The turn shrinks while he makes it,
    // and choosing afresh would swap the animation halfway; with the same id CHOREO_UpdateState
    // leaves it running.
    if (s.startedState == SKATE_START && CHOREO_Current(a)) return CHOREO_CurrentId(a);
    const float T = mag(s.turnNeeded.Get());
    const int P = holds(a), M = mirror(a);
    if (is_referee(a)) return T >= 45 * DEG && want_backward(a) ? 0x1A0003 : 0x1A0004;
    if (s.flags & ACT_NOROOTTURN) {
        if (T >= 36 * DEG && T < 144 * DEG) return cross[P + 2 * (1 ^ M)];
        if (T >= 145 * DEG) return 0x170021;
        return forward[P + 2 * burst(a)];
    }
    if (T < 45 * DEG) {
        if (is_goalie(a) && !MATCH_IsPlayStopped()) return 0xE0003;
        return forward[P + 2 * burst(a)];
    }
    // A start into backward skating uses 0x170021 to 0x170023. start_state recognises these ids
    // and sets ACT_BACKWARD from them, so a new backward start must be added in both places.
    if (want_backward(a)) {
        if (T < 120 * DEG) return (pos(s.turnNeeded.Get()) ? 1 : 0) ^ M ? 0x170023 : 0x170022;
        return 0x170021;
    }
    int S = pos(s.turnNeeded.Get()) ? 1 : 0;
    // For a nearly full reversal just inside the zone, the side comes from the way he faces and
    // not from the sign of the turn, which is unsteady near 180 degrees. It applies only while he
    // faces across the rink: f of 90 gives side 0 and 270 gives side 1, before handedness.
    if (entering_zone(a) && T >= 170 * DEG) {
        const float f = zone_facing(a);
        if (mag(f) >= 45 * DEG && mag(f) <= 135 * DEG) return hard[P + 2 * ((f > PI ? 1 : 0) ^ M)];
    }
    float w;
    if (SKATE_NearBoards(a, &w)) {
        const float d1 = norm(w - traj(a).m_facing.Get()), d2 = norm(w - s.goalHeading.Get());
        // The turn is reversed when it would sweep his facing across the boards, that is, when the
        // boards lie on the turning side and between facing and goal. Facing 45, boards at 90 and
        // goal at 135 give d1 of 45 and d2 of -45, so he goes the long way. ACT_TURNFLIPPED tells
        // SKATE_TurnToward about it.
        if (((S == 1 && pos(d1)) || (S == 0 && !pos(d1))) && pos(d1) != pos(d2)) {
            S ^= 1;
            s.flags |= ACT_TURNFLIPPED;
        }
        S ^= M;
    } else if (T > 135 * DEG) {
        // Away from the boards a turn above 135 degrees takes this side whatever its sign or his
        // handedness, so a sign that changes around 180 cannot change the animation.
        S = 1;
    } else {
        S ^= M;
    }
    return T < 135 * DEG ? side[P + 2 * S] : hard[P + 2 * S];
}

// Chooses by the angle to what he should look at: below 30 degrees a gentle stop, otherwise a hard
// one. Each table is indexed by 1 for a speed above 5 plus 2 for the side. As with starts, a stop
// that is playing is kept.
int32_t choose_stop(Actor* a) {
    static const int32_t gentle[4] = {0x17002A, 0x17002C, 0x17002B, 0x17002D};
    static const int32_t hardStop[4] = {0x17002C, 0x17002F, 0x17002D, 0x170030};
    static const int32_t turning[4] = {0x170019, 0x17001F, 0x17001A, 0x170020};
    ActionState& s = st(a);
    if (s.startedState == SKATE_STOP && CHOREO_Current(a)) return CHOREO_CurrentId(a);
    const SKELTRJ& t = traj(a);
    const int F = t.m_speed > 5.0f ? 1 : 0, M = mirror(a);
    if (s.flags & ACT_NOROOTTURN) {
        const float d = norm(t.m_travelDir.Get() - t.m_facing.Get());
        const int S = (pos(d) ? 1 : 0) ^ M;
        if (mag(d) <= 35 * DEG) return gentle[F + 2 * S];
        if (mag(d) >= 145 * DEG) return 0x17002E;
        return turning[(ACTOR_HasPuck(a) ? 1 : 0) + 2 * S];
    }
    if (backward(a)) return is_referee(a) ? 0x1A0005 : 0x17002E;
    const Actor* look = steer(a).lookAt;
    // A puck holder looks at the net he attacks even when the steering names something else.
    // Others use the steering's look-at, then the puck, and with neither the angle is zero.
    if (ACTOR_HasPuck(a)) look = attacked_net(a);
    if (!look) look = gPuck;
    const float to = look ? bearing_to_actor(a, look) : t.m_facing.Get();
    const float d = norm(to - t.m_facing.Get());
    const int S = (pos(d) ? 1 : 0) ^ M;
    if (is_referee(a)) return 0x1A0006 + S;
    return mag(d) < 30 * DEG ? gentle[F + 2 * S] : hardStop[F + 2 * S];
}

int32_t choose_turn(Actor* a) {
    static const int32_t cross[4] = {0x60002, 0x60003, 0x60004, 0x60005};
    static const int32_t table[8] = {0x60019, 0x6001B, 0x170031, 0x170033, 0x6001A, 0x6001C, 0x170032, 0x170034};
    ActionState& s = st(a);
    const float need = s.turnNeeded.Get(), T = mag(need);
    const int M = mirror(a), P = holds(a);
    const int S0 = (pos(need) ? 1 : 0) ^ M;
    if (s.flags & ACT_NOROOTTURN) return cross[S0 + 2 * (T > 90 * DEG ? 1 : 0)];
    if (backward(a)) return S0 ? 0x6001D : 0x6001E;
    if (entering_zone(a) && T >= 170 * DEG) {
        const float f = zone_facing(a);
        if (mag(f) >= 45 * DEG && mag(f) <= 135 * DEG) {
            const int c = (f > PI ? 1 : 0) ^ M;
            s.flags |= ACT_CROSSOVER;
            s.turnSide = uint8_t(c);
            return table[P + 2 + 4 * c];
        }
    }
    int c = T > 170 * DEG ? 1 : S0;
    int G = T > 90 * DEG ? 1 : 0;
    const int32_t playing = CHOREO_CurrentId(a);
    // If the hard turn of this side is already playing, its frame decides in place of the angle.
    // Up to frame 11 it is kept even when the need has fallen below 90 degrees; from frame 12 the
    // ordinary turn is chosen even if more than 90 remain.
    if (playing == table[2 + 4 * c] || playing == table[3 + 4 * c]) {
        const AnimState* cur = CHOREO_Current(a);
        G = cur && cur->frame < 12 ? 1 : 0;
    }
    if (G) {
        // Near half a turn the sign of the need can change between ticks. From 135 degrees upward
        // the side stored in turnSide is therefore kept, so a hard turn does not reverse midway.
        if (s.startedState == SKATE_TURN && s.turnSide == (c ^ 1) && T >= 135 * DEG) c = s.turnSide;
        s.flags |= ACT_CROSSOVER;
    }
    float w;
    if (SKATE_NearBoards(a, &w)) {
        const float d1 = norm(w - traj(a).m_facing.Get()), d2 = norm(w - s.goalHeading.Get());
        // The sweep test of choose_start is made here only if the boards are at least 45 degrees
        // off his facing and no more than 135 off the goal.
        if (mag(d1) >= 45 * DEG && mag(d2) <= 135 * DEG) {
            if (((c == 1 && pos(d1)) || (c == 0 && !pos(d1))) && pos(d1) != pos(d2)) {
                c ^= 1;
                s.flags |= ACT_TURNFLIPPED;
            }
            c ^= M;
        }
    }
    s.turnSide = uint8_t(c);
    // The index adds 1 for the puck held or near, 2 for a hard turn and 4 for the side. A hard
    // turn with the puck on side 0 is entry 3, 0x170033.
    return table[P + 2 * G + 4 * c];
}

int32_t choose_turnaround(Actor* a) {
    static const int32_t toBack[4] = {0x17000C, 0x17000C, 0x17000D, 0x17000D};
    static const int32_t toFront[8] = {0x170009, 0x17000B, 0x170009, 0x17000B, 0x170008, 0x17000A, 0x170008, 0x17000A};
    ActionState& s = st(a);
    float d;
    // A need below 45 degrees says too little about which way to swing round. The side then comes
    // from where the puck holder is, or failing him the pass receiver, or the puck itself.
    if (mag(s.turnNeeded.Get()) >= 45 * DEG) {
        d = s.turnNeeded.Get();
    } else {
        const Actor* ref = holder_actor();
        if (!ref) ref = PASS_GetReceiver();
        if (!ref) ref = gPuck;
        d = traj(a).m_facing.Get() - (ref ? bearing_to_actor(a, ref) : traj(a).m_facing.Get());
    }
    if (backward(a)) d += PI;
    const int M = mirror(a);
    const int S = (norm(d) > PI ? 1 : 0) ^ M;
    if (!backward(a)) {
        // S includes handedness because the table needs it. Comparing it with M takes handedness
        // out again and leaves the real side, which start_state uses as the sign of the facing
        // step. For a mirrored actor with d at 200 degrees, S is 0, M is 1 and the flag is set.
        set_flag(a, ACT_TURNAROUNDSIDE, S != M);
        return toBack[2 * S + burst(a)];
    }
    set_flag(a, ACT_TURNAROUNDSIDE, S == M);
    return toFront[4 * S + 2 * burst(a) + holds(a)];
}

int32_t choose_shuffle(Actor* a) {
    static const int32_t straight[4] = {0x170029, 0xE0003, 0x170028, 0xE0003};
    static const int32_t sideways[4] = {0x170026, 0xE0004, 0x170027, 0xE0005};
    const int g = is_goalie(a) ? 1 : 0;
    const float need = st(a).turnNeeded.Get(), T = mag(need);
    // Goalies use the odd entries. A skater whose need is above 135 degrees gets 0x170028, and
    // start_state marks him as skating backward on account of that id.
    if (T < 45 * DEG || T > 135 * DEG) return straight[g + 2 * (T >= 45 * DEG ? 1 : 0)];
    return sideways[g + 2 * ((pos(need) ? 1 : 0) ^ mirror(a))];
}

// ---- Starting ----

void turnaround_end(AnimState* state, bool toBack) {
    // Given to CHOREO_StartAnim with both turn-arounds, so the backward flag agrees with the
    // finished animation even where the mover has not set it.
    Actor* a = CHOREO_ActorOf(state);
    if (a && a->actionState) set_flag(a, ACT_BACKWARD, toBack);
    CHOREO_AnimDone(state);
}
void to_back_done(AnimState* state) {
    turnaround_end(state, true);
}
void to_front_done(AnimState* state) {
    turnaround_end(state, false);
}

ActorMover mover_of(int state) {
    switch (state) {
    case SKATE_STAND:
    case SKATE_PIVOT: return SKATE_StandMover;
    case SKATE_STRIDE: return SKATE_StrideMover;
    case SKATE_START: return SKATE_StartMover;
    case SKATE_STOP: return SKATE_StopMover;
    case SKATE_TURN: return SKATE_TurnMover;
    case SKATE_SHUFFLE: return SKATE_ShuffleMover;
    case SKATE_TURN_TO_BACK:
    case SKATE_TURN_TO_FRONT: return SKATE_TurnAroundMover;
    // A held actor gets this empty mover, so his animation plays while nothing here moves him.
    default: return [](Actor*) {};
    }
}

bool start_state(Actor* a, int state, int32_t id) {
    ActionState& s = st(a);
    switch (state) {
    case SKATE_STAND:
    case SKATE_PIVOT:
    case SKATE_HELD:
        return CHOREO_StartAnim(a, id, 0x12, 1.0f, 0, true, false, nullptr, mover_of(state));
    // A fast stride runs under the stand mover, which takes speed off and does not push. Once the
    // speed is down to 25, choose_stride returns an ordinary stride and the pushing mover takes
    // over again.
    case SKATE_STRIDE:
        return CHOREO_StartAnim(a, id, 0x12, 1.0f, 0, true, false, nullptr,
                                (s.flags & ACT_FASTSTRIDE) ? SKATE_StandMover : SKATE_StrideMover);
    case SKATE_START: {
        // The flag is read before the start and set again after it, so the reversed turn picked by
        // choose_start still holds when the mover runs.
        const bool flipped = s.flags & ACT_TURNFLIPPED;
        const float rate = 1.0f - float(rating(a, 2)) * 0.0025f;
        if (!CHOREO_StartAnim(a, id, 0x10, rate, 0, true, false, nullptr, SKATE_StartMover)) return false;
        if (flipped) s.flags |= ACT_TURNFLIPPED;
        set_flag(a, ACT_BACKWARD, is_skater(a) && id >= 0x170021 && id <= 0x170023);
        return true;
    }
    case SKATE_STOP:
        if (!CHOREO_StartAnim(a, id, 0x10, 0.5f, 0, true, false, nullptr, SKATE_StopMover)) return false;
        // The flag is cleared as soon as the backward stop begins. Later choices do not mistake it
        // for a forward stop, because choose_stop returns the playing id while the started state
        // is a stop.
        if (id == 0x17002E) set_flag(a, ACT_BACKWARD, false);
        return true;
    case SKATE_TURN:
        return CHOREO_StartAnim(a, id, 0x10, 1.0f, 0, true, false, nullptr, SKATE_TurnMover);
    case SKATE_SHUFFLE:
        if (!CHOREO_StartAnim(a, id, 0x10, 1.0f, 0, true, false, nullptr, SKATE_ShuffleMover)) return false;
        if (id == 0x170028 && is_skater(a)) set_flag(a, ACT_BACKWARD, true);
        return true;
    case SKATE_TURN_TO_BACK:
    case SKATE_TURN_TO_FRONT: {
        const bool toBack = state == SKATE_TURN_TO_BACK;
        if (!CHOREO_StartAnim(a, id, 0x40, 1.0f, 0, true, false, toBack ? to_back_done : to_front_done,
                              SKATE_TurnAroundMover))
            return false;
        SKELTRJ& t = traj(a);
        // A is the facing turn still to make, measured in the direction he will swing: it is
        // negated for the negative side and limited to half a turn.
        float A = toBack ? norm(s.turnNeeded.Get() + PI) : norm(s.goalHeading.Get() - t.m_facing.Get());
        const bool side = s.flags & ACT_TURNAROUNDSIDE;
        if (!side) A = norm(-A);
        A = std::min(A, PI);
        // A turn-around of 3 frames or fewer turns in one step.
        const int frames = frames_of(CHOREO_Current(a));
        // Half a turn is spread over the animation less three frames, so facing arrives slightly
        // before the end. With 23 frames the step is 180 / 20, or 9 degrees.
        const float f = frames > 3 ? PI / float(frames - 3) : PI;
        t.m_facingTurnStep = CAngle(side ? f : -f);
        // The travel turns by the same share per step as the facing, so both finish at about the
        // same time. With f of 9 and A of 180 the share is 0.05, and a travel turn of 40 degrees
        // gets steps of 2. A of zero is taken as a share of 1, which avoids a division by zero.
        const float ratio = A > 0.0f ? std::min(1.0f, f / A) : 1.0f;
        const float G = mag(s.goalOffTravel.Get());
        t.m_travelTurnStep = CAngle(std::min(10 * DEG, std::min(G, (toBack ? 60 : 70) * DEG) * ratio));
        return true;
    }
    default: return false;
    }
}

// The travel turn step read as a size.
float step_size(CAngle a) {
    return mag(a.Get());
}
// The facing turn step read signed (a step above pi turns the negative way).
float step_signed(CAngle a) {
    const float v = a.Get();
    return v > PI ? v - TWO_PI : v;
}

// Pushes the velocity toward the target and reads speed and direction back from the sum, so a
// moving actor curves round and does not snap to the new heading. Rating 50 gives a push of 5 *
// 0.85 = 4.25 before the side and speed-class factors.
void accelerate_toward_target(Actor* a, bool allowFast) {
    SKELTRJ& t = traj(a);
    const float top = ACTOR_GetMaxSpeed(a, -1);
    float acc = 5.0f * std::max(0.7f, 0.7f + 0.003f * float(rating(a, 2)));
    if (!is_referee(a)) acc *= side_skate(a);
    if (steer(a).speed == 3) acc *= TUNING_Get().skateSlider;
    if (allowFast && (st(a).flags & ACT_FASTSTRIDE)) acc = -0.4f;
    const float dir = target_bearing(a);
    // Movers set speed and direction directly, so the velocity has to be brought into line with
    // them before the push is added.
    t.TRAJ_UpdateVelocity();
    t.m_velocity.x += acc * std::sin(dir);
    t.m_velocity.z += acc * std::cos(dir);
    t.TRAJ_UpdateSpeedAndDirection();
    float cap = top;
    // Slowing for arrival applies only when he is already heading within 45 degrees of the goal;
    // in a wider curve he keeps his full limit. The call also uses up one of the steering's
    // remaining approach ticks.
    if (mag(t.m_travelDir.Get() - st(a).goalHeading.Get()) <= 45 * DEG) cap = SKATE_ApproachSpeed(a, top);
    if (t.m_speed > cap) {
        t.m_speed = std::max(cap, 0.0f);
        t.TRAJ_UpdateVelocity();
    }
}

} // namespace

// ---- The state machine ----

int32_t SKATE_AdjustedDistance(const Actor* a) {
    static const int32_t offset[4] = {96, 192, 384, 768};
    const SteeringRecord& r = steer(a);
    // Only the distance outside the arrival radius counts: with radius index 1, 300 units become
    // 108, and anything up to 192 becomes 0.
    int32_t d = std::max(0, r.distance - offset[r.radiusIndex & 3]);
    // In mode 4 a forward skater faster than 10 is treated as there once no more than 192 units
    // remain beyond the radius, so SKATE_ChooseState lets him coast in.
    if (!backward(a) && !want_backward(a) && r.mode == 4 && d <= 192 && traj(a).m_speed > 10.0f) d = 0;
    return d;
}

// One tick of decisions, in an order that matters: SKATE_ChooseState reads the turnNeeded and
// goalOffTravel that SKATE_ComputeGoal has just written, and the last step reads the skatingState
// chosen from them. An actor lacking one of the records is left untouched.
void SKATE_Update(Actor* a) {
    if (!a || !a->moveTrajectory || !a->actionState || !a->steering) return;
    const int32_t d = SKATE_AdjustedDistance(a);
    SKATE_ComputeGoal(a, d);
    SKATE_ChooseState(a, d);
    if (!CHOREO_Current(a))
        CHOREO_UpdateState(a); // nothing plays yet: the first skating state starts
    else
        SKATE_CheckState(a);
}

// Refreshes the goal and the wanted state only. What is playing goes on until CHOREO_UpdateState
// or SKATE_CheckState acts on the new wish. The radius comes from STEER_RADIUS, and the mode 4
// shortcut of SKATE_AdjustedDistance does not apply.
void SKATE_ChooseFromSteering(Actor* a) {
    if (!a || !a->moveTrajectory || !a->steering) return;
    const int32_t d = std::max(0, steer(a).distance - STEER_RADIUS[steer(a).radiusIndex & 3]);
    SKATE_ComputeGoal(a, d);
    SKATE_ChooseState(a, d);
}

void SKATE_ComputeGoal(Actor* a, int32_t adjusted) {
    ActionState& s = st(a);
    SKELTRJ& t = traj(a);
    const SteeringRecord& r = steer(a);
    set_flag(a, ACT_WANTBACKWARD, is_skater(a) && (r.flags & STEER_HOLD));
    // (A goalie's goaltending state counts as 0 until goaltending is built.)
    if (t.m_speed <= 6.0f && s.startedState != SKATE_START) {
        // At 6 or slower he counts as standing: his travel takes on his facing and he can no
        // longer be going backward. A running start is left out, as it passes through these low
        // speeds and would be halted again and again.
        t.m_speed = 0.0f;
        t.m_travelDir = t.m_facing;
        set_flag(a, ACT_BACKWARD, false);
        // With no speed asked for, the wish to go backward is dropped too; otherwise a standing
        // skater would have a turn-around pending.
        if (r.speed == 0) set_flag(a, ACT_WANTBACKWARD, false);
    }
    const bool pending = turnaround_pending(a);
    // Standing on his target, its bearing is noise: a pending turn-around
    // leaves the goal to the look-at there.
    const bool onTarget = r.arrived && at_target(a);
    // The target sets the heading until he arrives, during a turn-around made away from the point,
    // and in mode 16. In mode 4 a pivot with no distance left is excepted. Otherwise the branches
    // below go from look-at to fixed facing to what he is doing now, and if none fits the previous
    // goal stays.
    const bool fromTarget = (!r.arrived && (r.mode != 4 || adjusted != 0 || s.startedState != SKATE_PIVOT)) ||
                            (pending && !onTarget) || r.mode == 16;
    float goal = s.goalHeading.Get();
    if (fromTarget) {
        goal = target_bearing(a);
    } else if (r.lookAt) {
        goal = bearing_to_actor(a, r.lookAt);
    } else if (r.flags & STEER_FIXEDFACING) {
        goal = r.facing;
    } else if (s.startedState == SKATE_STOP) {
        goal = t.m_facing.Get();
    } else if (backward(a) && s.startedState != SKATE_TURN_TO_BACK && s.startedState != SKATE_TURN_TO_FRONT) {
        goal = t.m_travelDir.Get();
    } else if (r.flags & STEER_STAND) {
        goal = t.m_facing.Get();
    }
    s.goalHeading = CAngle(goal);
    // A backward skater leads with his back, so his need is measured from there: facing 0 with the
    // goal at 180 he needs no turn at all.
    const float facingBack = norm(t.m_facing.Get() + (backward(a) ? PI : 0.0f));
    if (!pending) {
        const bool plain = !fromTarget && (s.startedState == SKATE_STRIDE || s.startedState == SKATE_TURN);
        const float f = plain ? t.m_facing.Get() : facingBack;
        s.turnNeeded = s.goalOffTravel = CAngle(goal - f);
    } else {
        // During a pending turn-around, body and travel are measured separately. Going forward
        // with facing 0, travel 20 and goal 40, the body needs 40 degrees and the travel 20;
        // SKATE_ChooseState requires both to be small enough.
        s.turnNeeded = CAngle(goal - facingBack);
        s.goalOffTravel = CAngle(goal - t.m_travelDir.Get());
    }
}

// Maps distance, speed, needed turn and steering mode to a wanted state. The branches are tried in
// order and the first match wins, so moving one changes the result. A speed of 12 or less is
// mostly treated as a standing start, and a distance under 481 as near.
void SKATE_ChooseState(Actor* a, int32_t adjusted) {
    ActionState& s = st(a);
    const SteeringRecord& r = steer(a);
    const SKELTRJ& t = traj(a);
    s.skatingState = SKATE_STAND;
    const int32_t d = r.distance;
    const float v = t.m_speed;
    const float T = mag(s.turnNeeded.Get()), G = mag(s.goalOffTravel.Get());
    const bool near = d < 481;
    const int started = s.startedState;
    const int around = backward(a) ? SKATE_TURN_TO_FRONT : SKATE_TURN_TO_BACK;
    auto choose = [&](int state, int interim = -1, int delay = 0) { SKATE_DelayState(a, state, interim, delay); };

    // A goalie in his crease leaves here with a shuffle or a stand, so none of the striding or
    // turning rules below reach him.
    if (is_goalie(a) && GOALIE_InCreasePosition(a)) return choose(d >= 13 ? SKATE_SHUFFLE : SKATE_STAND);
    if (!r.arrived && (r.mode != 4 || adjusted != 0)) {
        if (!turnaround_pending(a)) {
            if (r.speed == 0) return choose(SKATE_STAND);
            // The turn is sorted into three bands: up to 60 degrees he can go straight on, up to
            // 150 he turns or pivots, and beyond that he must reverse. A target at 100 degrees,
            // far off, with him at speed 20, gives a turn; the same angle near by gives a pivot
            // unless mode 1 brakes him.
            if (T <= 60 * DEG) {
                if (near) {
                    if (r.mode == 1) return v <= 12 ? choose(SKATE_SHUFFLE) : choose(SKATE_STOP, -1, 2);
                    return choose(v <= 12 ? SKATE_START : SKATE_STRIDE);
                }
                if (v <= 12 || started == SKATE_SHUFFLE) return choose(SKATE_START, SKATE_PIVOT, 2);
                return choose(SKATE_STRIDE);
            }
            if (T <= 150 * DEG) {
                if (near) return v <= 12 || r.mode != 1 ? choose(SKATE_PIVOT) : choose(SKATE_STOP, -1, 2);
                if (v <= 12 || started == SKATE_SHUFFLE) return choose(SKATE_START, SKATE_PIVOT, 2);
                return choose(SKATE_TURN);
            }
            if (near) return v <= 12 ? choose(SKATE_PIVOT) : choose(SKATE_STOP, -1, 2);
            if (v > 12 && started != SKATE_SHUFFLE) {
                // After a start or a flipped turn he strides on, even with a large angle left. In
                // speed class 3 he brakes before reversing, and in the other classes he turns.
                if (started == SKATE_START || (s.flags & ACT_TURNFLIPPED)) return choose(SKATE_STRIDE);
                if (r.speed != 3) return choose(SKATE_TURN);
                return choose(SKATE_STOP, -1, 2);
            }
            return choose(SKATE_START, SKATE_PIVOT, 2);
        }
        // Too slow to swing round while gliding, he shuffles or starts instead; a start can itself
        // lead into backward skating.
        if (v < 12) return near ? choose(SKATE_SHUFFLE, -1, 1) : choose(SKATE_START);
        // He turns round on the move only if both body and travel have less than 120 degrees to
        // go; with more he stops first.
        if (T < 120 * DEG && G < 120 * DEG) return choose(around);
        return choose(SKATE_STOP);
    }
    if (r.mode == 16) return choose(SKATE_STAND);
    if (r.mode == 1 && v > 6) return choose(SKATE_STOP, -1, 1);
    // A skater arriving forward at speed brakes into a stop instead of
    // gliding through the point and circling back to it.
    if (is_skater(a) && v > 6 && !backward(a) && !turnaround_pending(a)) return choose(SKATE_STOP, -1, 1);
    if (T <= 5 * DEG && v != 0) {
        if (!turnaround_pending(a) || r.arrived) return choose(SKATE_PIVOT);
        return choose(around);
    }
    if (!backward(a)) return choose(SKATE_PIVOT, -1, 1);
    // Backward skating that is no longer wanted ends in a stop, after a pivot has been asked for
    // on three calls.
    if (!want_backward(a)) return choose(SKATE_STOP, SKATE_PIVOT, 3);
    return choose(SKATE_PIVOT, -1, -1);
}

// Holds a wish back for some ticks and asks for the interim state meanwhile, or for what was last
// started if none is given. A delay of 2 yields the interim on two calls and the new state on the
// third. There is no wait if the state is already started, nothing has been started yet or the
// animation has ended. The counter is not tied to one wish: another delayed request on the next
// tick continues the same count.
void SKATE_DelayState(Actor* a, int newState, int interim, int delay) {
    ActionState& s = st(a);
    if (delay == 0 || newState == s.startedState || s.startedState == -1 || anim_ended(a)) {
        s.skatingState = newState;
        s.delayCounter = 0;
        return;
    }
    if (interim == -1) interim = s.startedState;
    if (s.delayCounter == 0) {
        s.delayCounter = int16_t(delay);
        s.skatingState = interim;
        return;
    }
    --s.delayCounter;
    s.skatingState = s.delayCounter <= 0 ? newState : interim;
}

// Decides whether the running state may be broken off for the wanted one. Each return below leaves
// the animation playing, and leaving the switch lets CHOREO_UpdateState choose anew.
void SKATE_CheckState(Actor* a) {
    ActionState& s = st(a);
    // While he is not skating, some other behaviour owns the animation and must not be replaced
    // from here.
    if (!(s.flags & ACT_SKATING)) return;
    const int state = s.skatingState;
    const AnimState* cur = CHOREO_Current(a);
    switch (s.startedState) {
    case SKATE_START:
        // Standing or stopping may cut a start short at once. Other wishes wait for a speed of 20,
        // and a stride or turn also waits until at most 8 frames remain: in a 30-frame start that
        // is from frame 21 on.
        if (state != SKATE_STAND && state != SKATE_STOP) {
            if (traj(a).m_speed < 20.0f) return;
            if ((state == SKATE_STRIDE || state == SKATE_TURN) && cur && frames_of(cur) - 1 - cur->frame > 8) return;
        }
        break;
    case SKATE_STOP:
        if (state != SKATE_START) return;
        break;
    case SKATE_TURN:
        // A hard turn gets its first ten frames before a stride may replace it, since the angle
        // drops into the stride band while he is still swinging.
        if ((s.flags & ACT_CROSSOVER) && state == SKATE_STRIDE && cur && !(cur->flags & ANS_ENDED) && cur->frame < 10)
            return;
        break;
    case SKATE_SHUFFLE:
        if (state != SKATE_STAND && state != SKATE_START && state != SKATE_PIVOT) return;
        break;
    case SKATE_TURN_TO_BACK:
    // A turn-around is not broken off here; SKATE_TurnAroundMover watches for a changed wish and
    // ends it itself.
    case SKATE_TURN_TO_FRONT: return;
    default: break;
    }
    CHOREO_UpdateState(a);
}

void CHOREO_UpdateState(Actor* a) {
    if (!a || !a->actionState || !a->moveTrajectory) return;
    ActionState& s = st(a);
    // Both flags describe the coming choice, so they are cleared before SKATE_ChooseAnim sets them
    // afresh. Left over from an earlier choice, ACT_CROSSOVER would make a plain turn follow the
    // animation.
    s.flags &= ~(ACT_RESTART | ACT_CROSSOVER);
    const int state = s.skatingState;
    const int32_t id = SKATE_ChooseAnim(a, state);
    const AnimState* cur = CHOREO_Current(a);
    const bool same = cur && id == CHOREO_CurrentId(a) && state == s.startedState && !(cur->flags & ANS_ENDED) &&
                      bool(s.flags & ACT_RESTARTCOPY) == bool(s.flags & ACT_RESTART);
    if (same) return;
    // A state without an animation (the held skater, the unused states)
    // keeps what plays.
    if (id <= 0) {
        s.startedState = state;
        return;
    }
    // The started state is recorded only when the start succeeds, so after a refusal the
    // difference remains and a later call tries again.
    if (start_state(a, state, id)) s.startedState = state;
}

// More than a lookup: several of the choosers set flags or turnSide that the start and the movers
// rely on, so calling it merely to learn an id changes the actor. Zero means that the state has no
// animation.
int32_t SKATE_ChooseAnim(Actor* a, int state) {
    switch (state) {
    case SKATE_STAND:
    case SKATE_PIVOT: return choose_stand(a);
    case SKATE_STRIDE: return choose_stride(a);
    case SKATE_START: return choose_start(a);
    case SKATE_STOP: return choose_stop(a);
    case SKATE_TURN: return choose_turn(a);
    case SKATE_SHUFFLE: return choose_shuffle(a);
    case SKATE_TURN_TO_BACK:
    case SKATE_TURN_TO_FRONT: return choose_turnaround(a);
    case SKATE_HELD: return is_goalie(a) ? 0xF003F : 0;
    default: return 0;
    }
}

// ---- Speeds and turns ----

float ACTOR_GetMaxSpeed(const Actor* a, int kind) {
    if (!a) return 0.0f;
    if (is_referee(a)) return 40.0f;
    const TuningRecord& tr = TUNING_Get();
    const int side = a->side < 2 ? a->side : 0;
    // Rating 50 gives 35 + 10 = 45 hundredths of the side's speed factor, and rating 100 gives 55.
    float base = TUNING_GetSpeedFactor(side) * (35.0f + 0.2f * float(rating(a, 0))) / 100.0f;
    base *= side_skate(a);
    float top = base;
    const int32_t c = a->steering ? a->steering->sprintTimer : 0;
    if (kind == 3) {
        top = base * tr.skateSlider;
    } else if (kind == 1) {
        top = base * 0.75f;
    } else if (c > 0) {
        // The higher limit while the sprint timer runs. Without a user he gets 95 percent of it
        // throughout; with one he gets all of it until chanceBase, then a share that falls evenly
        // to nothing at chanceBase10. Halfway between those he is halfway between b and base.
        const float b = base * tr.skateSlider;
        if (a->user < 0) {
            top = b * 0.95f;
        } else if (c < tr.chanceBase) {
            top = b;
        } else {
            const int span = tr.chanceBase10 - tr.chanceBase;
            const float left = span > 0 ? std::max(0.0f, 1.0f - float(c - tr.chanceBase) / float(span)) : 0.0f;
            top = base + left * (b - base);
        }
    }
    // Energy scales the limit from 0.6 when empty: 4096 gives 0.4 + 0.6, exactly 1, and 10240
    // gives 1.6.
    if (a->player) top *= float(a->player->energy) / 10240.0f + 0.6f;
    if (a->actionState && (a->actionState->flags & ACT_SLOWED)) top *= 0.75f;
    return top;
}

// Gives the speed that covers the remaining distance in the ticks left in r.extra, and uses up one
// of them, so it must be called once a tick. With none left the limit is returned unchanged.
// Braking is softened: with 300 units and 20 ticks the aim is 15, but at speed 40 he is given 35,
// since he loses 5 a call while more than 10 above the aim.
float SKATE_ApproachSpeed(Actor* a, float limit) {
    SteeringRecord& r = *a->steering;
    if (r.extra <= 0) return limit;
    const float v = std::min(float(std::max(r.distance, 0)) / float(r.extra), limit);
    --r.extra;
    const float cur = std::min(limit, traj(a).m_speed);
    return cur - 5.0f > v + 5.0f ? cur - 5.0f : v;
}

// Falls evenly with speed, from 2.5 at a standstill to 0.7 for a user's actor or 1.3 for another
// once the speed reaches his rating. The rating is kept at 1 or more because it is the divisor.
float SKATE_TurnRate(const Actor* a) {
    const float r = float(std::max(rating(a, 0), 1));
    const float k = a->user >= 0 ? 1.8f : 1.2f;
    return 2.5f - k * std::min(traj(a).m_speed, r) / r;
}

// Corrects the animation's sampled turn and does not turn the actor directly: the caller samples
// root motion first and applies the root turn afterwards. The animation's own turn is taken off
// the need, and the correction is limited to a step. A factor of 0.8 with rating 50 at a
// standstill allows 5 * 0.8 * 0.7 * 2.5 = 7 degrees.
void SKATE_TurnToward(Actor* a, float factor) {
    SKELTRJ& t = traj(a);
    ActionState& s = st(a);
    const float step = 5 * DEG * factor * std::max(0.7f, float(rating(a, 2)) / 100.0f) * SKATE_TurnRate(a);
    const float root = t.GetRootTurn().Get();
    float d = norm(s.turnNeeded.Get() - root);
    if (s.mover != SKATE_StandMover && backward(a) && !steer(a).arrived) d = norm(d + PI);
    // After a flip at the boards the shorter way is the wrong one. The turn is mirrored when that
    // gives it the sign of the animation's own turn, so the two work together.
    if (s.flags & ACT_TURNFLIPPED) {
        const float flipped = norm(-d);
        d = pos(flipped) != pos(root) ? d : flipped;
    }
    float add;
    if (mag(d) <= step)
        add = d;
    else
        add = pos(d) ? step : -step;
    t.SetRootTurn(CAngle(root + add));
}

// Finds the heading that points straight at a close board. He must be within 264 units of it,
// while closeness at 960 must hold for one axis alone, so corners report nothing. Heading 0 is +y
// and 90 degrees is +x. The output is written only on success and may be null.
bool SKATE_NearBoards(const Actor* a, float* direction) {
    const int32_t X = gRink.boardX, Y = gRink.endBoardY;
    const int32_t x = traj(a).m_roundedX, y = traj(a).m_roundedY;
    const bool cx = std::abs(x) > X - 960, cy = std::abs(y) > Y - 960;
    if (cx == cy) return false;
    float w;
    if (x > X - 264)
        w = 90 * DEG;
    else if (x < 264 - X)
        w = 270 * DEG;
    else if (y > Y - 264)
        w = 0.0f;
    else if (y < 264 - Y)
        w = 180 * DEG;
    else
        return false;
    if (direction) *direction = w;
    return true;
}

// Keeps a backward skater facing away from his own net toward the look-at, or toward the puck
// without one. More than 30 degrees off that line he turns back by up to 4 a call, stopping at the
// edge: 33 off turns 3. Inside it he drifts toward the reverse of his travel, unless that would
// take him out again.
void SKATE_FaceBetween(Actor* a) {
    SKELTRJ& t = traj(a);
    const Actor* net = defended_net(a);
    const Actor* look = steer(a).lookAt ? steer(a).lookAt : gPuck;
    if (!net || !net->trajectory || !look || !look->trajectory) return;
    const float g = norm(std::atan2(look->trajectory->X() - net->trajectory->X(),
                                    look->trajectory->Y() - net->trajectory->Y()));
    const float facing = t.m_facing.Get();
    const float d = mag(facing - g);
    if (d > 30 * DEG) {
        t.m_facing = CAngle(turn_toward(facing, g, std::min(4 * DEG, d - 30 * DEG)));
        return;
    }
    const float back = norm(t.m_travelDir.Get() + PI);
    if (mag(facing - back) > 4 * DEG) {
        const float next = turn_toward(facing, back, 4 * DEG);
        if (mag(next - g) <= 30 * DEG) t.m_facing = CAngle(next);
    }
}

// ---- Movers ----

void SKATE_StandMover(Actor* a) {
    if (is_goalie(a)) return SKATE_ShuffleMover(a);
    SKELTRJ& t = traj(a);
    ActionState& s = st(a);
    const SteeringRecord& r = steer(a);
    float ta = 0.0f, tb = 0.0f;
    // On the target itself the bearing means nothing, so both turns stay zero there.
    if (!at_target(a)) {
        const float to = target_bearing(a);
        ta = norm(to - t.m_facing.Get() + (want_backward(a) ? PI : 0.0f));
        tb = norm(to - t.m_travelDir.Get());
    }
    // Here the flag follows from the angles: whoever faces more than 90 degrees away from his
    // travel is going backward, whatever was started.
    set_flag(a, ACT_BACKWARD, mag(t.m_facing.Get() - t.m_travelDir.Get()) > 90 * DEG);
    t.m_speed = std::max(0.0f, t.m_speed - 0.5f);
    if ((r.arrived && !backward(a)) || s.startedState == SKATE_PIVOT) {
        // An arrived forward skater, or anyone pivoting, loses a second half unit and so slows by
        // 1 a tick.
        t.m_speed = std::max(0.0f, t.m_speed - 0.5f);
        s.flags &= ~ACT_TURNFLIPPED;
        // A pivot standing on its own target still turns to its goal heading
        // (the look-at): nothing else would ever turn him there.
        const bool onSpot = s.startedState == SKATE_PIVOT && t.m_speed == 0.0f;
        if (ta != 0.0f || tb != 0.0f || onSpot) {
            if (t.m_speed > 0.0f) {
                // While he glides, the travel bends by at most 2 degrees a tick and the facing
                // below by at most 5, each landing exactly when less is left.
                const float step = mag(tb) <= 2 * DEG ? tb : (pos(tb) ? 2 * DEG : -2 * DEG);
                t.m_travelDir = CAngle(t.m_travelDir.Get() + step);
            } else {
                ta = s.startedState == SKATE_PIVOT ? norm(s.goalHeading.Get() - t.m_facing.Get()) : 0.0f;
            }
            const float turn = mag(ta) <= 5 * DEG ? (pos(ta) ? mag(ta) : -mag(ta)) : (pos(ta) ? 5 * DEG : -5 * DEG);
            t.m_facing = CAngle(t.m_facing.Get() + turn);
            // Stopped short of his target and roughly facing it, he is given a small speed so that
            // he does not stay there.
            if (!r.arrived && t.m_speed == 0.0f && mag(ta) < 90 * DEG) t.m_speed = 3.0f;
        }
    }
    if (t.m_speed == 0.0f) {
        set_flag(a, ACT_BACKWARD, false);
        t.m_travelDir = t.m_facing;
    }
    CHOREO_StepClamped(a);
}

// The facing is set from the travel after the push, so he looks along his curve, or directly away
// from it when going backward. A skater who also wants to be backward is left to
// SKATE_FaceBetween, which turns him toward the play.
void SKATE_StrideMover(Actor* a) {
    SKELTRJ& t = traj(a);
    accelerate_toward_target(a, true);
    if (!(st(a).flags & ACT_NOROOTTURN)) {
        if (a->index < 40 && backward(a) && want_backward(a))
            SKATE_FaceBetween(a);
        else
            t.m_facing = CAngle(t.m_travelDir.Get() + (backward(a) ? PI : 0.0f));
    }
    CHOREO_StepClamped(a);
}

void SKATE_StartMover(Actor* a) {
    SKELTRJ& t = traj(a);
    ActionState& s = st(a);
    // Root motion is sampled first, then corrected toward the goal, then applied. Sampling later
    // would overwrite the correction, and applying earlier would miss it.
    t.SampleRootMotion();
    t.SetRootTravelDirection(CAngle(0.0f));
    const CAngle need = s.turnNeeded;
    if (backward(a)) s.turnNeeded = CAngle(need.Get() + PI);
    SKATE_TurnToward(a, 0.8f);
    s.turnNeeded = need;
    if (!(s.flags & ACT_NOROOTTURN)) t.ApplyRootTurn();
    const float top = ACTOR_GetMaxSpeed(a, -1);
    const AnimState* cur = CHOREO_Current(a);
    const int n = std::max(1, std::min(frames_of(cur), 30));
    // Speed follows the frame, reaching the limit in at most 30 frames, but is at least 10 and
    // also grows by a share each tick. With a limit of 45 at frame 12 of 30 the frame gives 18,
    // and a man at 10 would reach only 11.5 by the share, so he gets 18. One who was already
    // moving keeps his lead.
    const float byFrame = std::max(10.0f, float(cur ? cur->frame : 0) * top / float(n));
    t.m_speed = std::min(top, std::max(byFrame, t.m_speed + top / float(n)));
    if (is_goalie(a))
        t.AlignTravelToRoot();
    else
        t.m_travelDir = CAngle(t.m_facing.Get() + (backward(a) ? PI : 0.0f));
    // Within 10 degrees the travel locks on to the goal, so the stride that follows begins on the
    // right line.
    if (mag(t.m_travelDir.Get() - s.goalHeading.Get()) <= 10 * DEG) t.m_travelDir = s.goalHeading;
    CHOREO_StepClamped(a);
}

void SKATE_StopMover(Actor* a) {
    SKELTRJ& t = traj(a);
    ActionState& s = st(a);
    if (!steer(a).arrived) {
        const float off = mag(t.m_travelDir.Get() - t.m_facing.Get());
        const float to = target_bearing(a);
        const bool along = mag(to - t.m_travelDir.Get()) <= 60 * DEG;
        // He is turned well away from his travel while the travel already leads to the target, so
        // braking would only delay him and the stop is ended early.
        if (off > 60 * DEG && along) {
            if (off > 135 * DEG && is_skater(a) && t.m_speed > 12.0f) {
                // This far round he is really gliding backward. The flag says so, and the started
                // state becomes a stand so that the next choice is not held to the rules of a
                // running stop.
                set_flag(a, ACT_BACKWARD, true);
                s.startedState = SKATE_STAND;
            }
            CHOREO_StepClamped(a);
            CHOREO_ForceDone(CHOREO_Current(a));
            return;
        }
        if (off > 135 * DEG) {
            const float facing = t.m_facing.Get();
            const float rel = norm(to - facing);
            // Bends the travel toward the direction behind him, 5 degrees a tick. With the target
            // within 30 degrees of his facing the aim is straight behind, otherwise 150 degrees
            // round on the target's side.
            const float aim = mag(rel) <= 30 * DEG ? facing + PI : facing + (pos(rel) ? 150 * DEG : -150 * DEG);
            t.m_travelDir = CAngle(turn_toward(t.m_travelDir.Get(), norm(aim), 5 * DEG));
        }
    }
    const AnimState* cur = CHOREO_Current(a);
    // A skater's backward stop takes no turn from the animation, so he brakes along the line he
    // was on.
    if (!(is_skater(a) && CHOREO_CurrentId(a) == 0x17002E)) {
        t.SampleRootMotion();
        if (!(s.flags & ACT_NOROOTTURN)) t.ApplyRootTurn();
        t.AlignTravelToRoot();
    }
    const int left = cur ? std::max(1, frames_of(cur) - 1 - int(cur->frame)) : 1;
    // The loss is 2.5 shares of the speed over the frames left: at 20 with 25 frames left it is 2.
    // With two frames or fewer the result would be negative, so the floor brings him to rest
    // before the animation ends.
    t.m_speed = std::max(0.0f, t.m_speed - t.m_speed / float(left) * 2.5f);
    CHOREO_StepClamped(a);
}

void SKATE_TurnMover(Actor* a) {
    SKELTRJ& t = traj(a);
    ActionState& s = st(a);
    // The two kinds of turn work in opposite directions. A plain turn is pushed toward the target
    // and the facing follows the travel; a hard one turns with the animation and the travel
    // follows the facing.
    if (!(s.flags & ACT_CROSSOVER)) {
        accelerate_toward_target(a, false);
    } else {
        t.SampleRootMotion();
        if (mag(target_bearing(a)) < 170 * DEG) SKATE_TurnToward(a, 0.5f);
        if (!(s.flags & ACT_NOROOTTURN)) t.ApplyRootTurn();
        t.m_travelDir = t.m_facing;
    }
    CHOREO_StepClamped(a);
    if (s.flags & ACT_NOROOTTURN) return;
    if (a->index < 40 && backward(a) && want_backward(a))
        SKATE_FaceBetween(a);
    else if (!(s.flags & ACT_CROSSOVER))
        t.m_facing = CAngle(t.m_travelDir.Get() + (backward(a) ? PI : 0.0f));
}

void SKATE_ShuffleMover(Actor* a) {
    SKELTRJ& t = traj(a);
    const SteeringRecord& r = steer(a);
    if (is_goalie(a)) {
        // A goalie's facing and travel are independent: he keeps turning toward the look-at or the
        // puck, up to 10 degrees a tick, while sliding to his target.
        const Actor* look = r.lookAt ? r.lookAt : gPuck;
        if (look) t.m_facing = CAngle(turn_toward(t.m_facing.Get(), bearing_to_actor(a, look), 10 * DEG));
    } else {
        t.SampleRootMotion();
        t.ApplyRootTurn();
    }
    t.m_travelDir = CAngle(target_bearing(a));
    if (is_goalie(a)) {
        const float v = r.speed == 3 ? 40.0f : 20.0f;
        // The speed is not allowed above the distance left, so he does not slide past the point in
        // one tick.
        t.m_speed = r.arrived ? 0.0f : std::min(v, float(std::max(r.distance, 0)));
    } else {
        const AnimState* cur = CHOREO_Current(a);
        const float root = t.GetRootDistance();
        const bool firstHalf = cur && cur->frame * 2 < frames_of(cur);
        // A skater moves as far as the animation steps, but through its first half he keeps a
        // higher speed he came in with, so entering a shuffle does not jolt him.
        t.m_speed = r.arrived ? 0.0f : (firstHalf && t.m_speed > root ? t.m_speed : root);
    }
    CHOREO_StepClamped(a);
    if (is_skater(a)) {
        // Checked after the step: if the rest of the way on both axes is no more than a tick's
        // movement, he is put on the point and halted, or he would step over it and back. The
        // rink's y is the position's z.
        const float dx = float(r.adjustedX) - t.m_position.x, dy = float(r.adjustedY) - t.m_position.z;
        if (std::fabs(dx) <= std::fabs(t.m_velocity.x) && std::fabs(dy) <= std::fabs(t.m_velocity.z)) {
            t.m_position.x = float(r.adjustedX);
            t.m_position.z = float(r.adjustedY);
            t.m_speed = 0.0f;
            t.TRAJ_UpdateVelocity();
        }
    }
}

// Turns travel and facing at their own steps until facing and travel are opposed, or agree again
// for a turn to the front. D measures the progress: near 0 he skates forward, near 180 backward.
// If the wish changes he gives up early on or accepts the turn as done later.
void SKATE_TurnAroundMover(Actor* a) {
    SKELTRJ& t = traj(a);
    ActionState& s = st(a);
    const float goal = s.goalHeading.Get();
    float travelStep = step_size(t.m_travelTurnStep);
    // The stored travel step is only a size; its sign is picked anew each tick, so the travel
    // keeps closing on a goal that moves.
    if (norm(goal - t.m_travelDir.Get()) > PI) travelStep = -travelStep;
    t.m_travelDir = CAngle(t.m_travelDir.Get() + travelStep);
    const float D = mag(t.m_travelDir.Get() - t.m_facing.Get());
    const float step = step_signed(t.m_facingTurnStep);
    bool ended = false;
    auto facing = [&] { return t.m_facing.Get(); };
    if (s.startedState == SKATE_TURN_TO_BACK) {
        // The wish was withdrawn before 60 degrees, so he ends the turn still marked as skating
        // forward.
        if (!want_backward(a) && D < 60 * DEG) {
            ended = true;
        } else if (D <= 120 * DEG) {
            t.m_facing = CAngle(facing() + step);
        } else {
            // Past 120 degrees the aim is to have his back exactly toward the goal, and e is the
            // signed error. With a step of 9, an error of -6 is closed at once, -20 shrinks to -11
            // and goes on, and +20 would grow to 29, so the turn ends where it is.
            const float E = norm(facing() + PI - goal);
            const float e = E > PI ? E - TWO_PI : E;
            if (std::fabs(e) <= std::fabs(step)) {
                t.m_facing = CAngle(goal + PI);
                set_flag(a, ACT_BACKWARD, true);
                ended = true;
            } else if (!want_backward(a)) {
                set_flag(a, ACT_BACKWARD, true);
                ended = true;
            } else if (std::fabs(e + step) <= std::fabs(e)) {
                t.m_facing = CAngle(facing() + step);
            } else {
                set_flag(a, ACT_BACKWARD, true);
                ended = true;
            }
        }
    } else {
        // The same plan in reverse, with D falling: a renewed wish to be backward cancels above
        // 120 degrees, and the final approach to the goal begins below 70.
        if (want_backward(a) && D > 120 * DEG) {
            ended = true;
        } else if (D >= 70 * DEG) {
            t.m_facing = CAngle(facing() + step);
        } else {
            const float E = norm(facing() - goal);
            const float e = E > PI ? E - TWO_PI : E;
            if (std::fabs(e) <= std::fabs(step)) {
                t.m_facing = CAngle(goal);
                set_flag(a, ACT_BACKWARD, false);
                ended = true;
            } else if (want_backward(a)) {
                set_flag(a, ACT_BACKWARD, false);
                ended = true;
            } else if (std::fabs(e + step) <= std::fabs(e)) {
                t.m_facing = CAngle(facing() + step);
            } else {
                set_flag(a, ACT_BACKWARD, false);
                ended = true;
            }
        }
    }
    CHOREO_StepClamped(a);
    if (ended) {
        // The stand is requested before the animation is ended, because SKATE_DelayState ignores
        // its delay once anim_ended is true.
        SKATE_DelayState(a, SKATE_STAND, -1, 1);
        CHOREO_ForceDone(CHOREO_Current(a));
    }
}
