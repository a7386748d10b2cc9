// Hooks, pokes and shot blocks.
#include "match/check/stickmove.h"

#include "ai/dist/dist.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/check/checkmove.h"
#include "match/choreo/choreo.h"
#include "match/collide/collide.h"
#include "match/penalty/penalty.h"
#include "match/puck/puck.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/tuning/tuning.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
constexpr int32_t kHookId = 0x10008, kForwardPokeId = 0x1000C, kSweepId = 0x10001;
// Indexed by the octant of the puck around a poker skating backward, already flipped for a
// mirror-handed one. Octants 2 and 3 share one animation, 5 and 6 another, and the remaining four
// the third.
constexpr int32_t kBackPokeIds[8] = {0x1001E, 0x1001E, 0x1001D, 0x1001D, 0x1001E, 0x1001C, 0x1001C, 0x1001E};
constexpr int32_t kBlockStand = 0x10000, kBlockSlideLeft = 0x10002, kBlockSlideRight = 0x10003;
constexpr int kHookFrame = 8;

StickPlayCounts g_counts;

float rel_angle(float a) { return CHECK_RelAngle(a); }

// The target word holds the actor index shifted left by one, with bit 0 as the valid mark: actor
// 12 is stored as 25. A clear bit or an index past the actors gives null, so callers must test the
// result.
Actor* target_of(const Actor* a) {
    const ActionState* s = a->actionState;
    if (!s || !(s->target & 1) || !gActors) return nullptr;
    const int i = s->target >> 1;
    return i < ACTOR_COUNT ? &gActors[i] : nullptr;
}

// The octant of b seen from a, against a's facing.
int octant_from(const Actor* a, const Actor* b) {
    float bearing = 0;
    AI_FacingAngle(&bearing, a, b);
    return AI_AngleToOctant(rel_angle(bearing - a->trajectory->m_facing.Get()));
}

// Measured from the heel of the stick, or from the skater's own position when the joint can't be
// had. A joint's third value is the one along the rink's y.
float heel_distance(Actor* a, const Actor* to) {
    float j[3];
    float x = a->trajectory->X(), y = a->trajectory->Y();
    if (CHOREO_GetJoint(a, JT_STIKHEEL, j)) x = j[0], y = j[2];
    const float dx = to->trajectory->X() - x, dy = to->trajectory->Y() - y;
    return std::sqrt(dx * dx + dy * dy);
}

// Turns by at most maxDeg per call, so a target 25 degrees off at a limit of 10 takes three calls:
// 10, 10 and 5. The matrix is marked dirty because the facing it was built from has changed.
void turn_toward(AI_TRAJ* t, float want, float maxDeg) {
    const float d = rel_angle(want - t->m_facing.Get());
    t->m_facing = CAngle(t->m_facing.Get() + std::clamp(d, -maxDeg * kDeg, maxDeg * kDeg));
    t->m_matrixDirty = 1;
}

// Ends a stick move early. ANS_FINISHED must go before CHOREO_ForceDone: these moves run with
// startedState at -1, and CHOREO_AnimDone ignores a state still marked finished, which would leave
// the skater frozen in the move.
void end_move(AnimState* s, Actor* a) {
    ActionState& st = *a->actionState;
    st.flags &= ~(ACT_POKING | ACT_UNINTERRUPTIBLE);
    st.phase = 0;
    s->flags &= uint16_t(~ANS_FINISHED);
    CHOREO_ForceDone(s);
}

void hook_mover(Actor* a) {
    AI_TRAJ* t = a->trajectory;
    if (Actor* target = target_of(a)) {
        float bearing = 0;
        AI_FacingAngle(&bearing, a, target);
        turn_toward(t, bearing, 10.0f);
    }
    // Travel follows the facing, so turning toward the target also bends the hooker's path toward
    // him.
    t->m_travelDir = t->m_facing;
    CHOREO_StepClamped(a);
}

// Runs the hook on each frame in two phases: 6 reaches for the target, 7 holds him. followUp
// counts the calls spent in the current phase and starts again from 0 when the hold begins.
void hook_frame(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    if (!a || !a->actionState) return;
    ActionState& st = *a->actionState;
    if (s->flags & ANS_ENDED) {
        st.phase = 0;
        CHOREO_AnimDone(s);
        return;
    }
    if (s->frame < kHookFrame || (st.phase != 6 && st.phase != 7)) return;
    Actor* target = target_of(a);
    if (target && (!target->player || !target->actionState || (target->actionState->flags & ACT_UNCLAMPED))) return;
    if (st.phase == 6) {
        s->flags |= ANS_FINISHED; // reach, frozen on the hook frame
        // Calls 1 to 14 keep reaching and the 15th gives up.
        if (++st.followUp > 14) {
            end_move(s, a);
            return;
        }
        if (target && heel_distance(a, target) <= 72.0f) st.phase = 7, st.followUp = 0;
        return;
    }
    // The hold breaks when the target is gone, off the ice or more than 72 from the heel. His
    // slowing is lifted here, since MOVE_HookEffect sets it again on each held call.
    if (!target || heel_distance(a, target) > 72.0f || !ACTOR_IsOnIce(target)) {
        if (target && target->actionState) target->actionState->flags &= ~ACT_SLOWED;
        end_move(s, a);
        return;
    }
    // A bite sets the counter to 30, so the increment below makes 31 and ends the move in this
    // same call. Without one, the hold lasts until its 30th call.
    if (MOVE_HookEffect(a, target, st.followUp)) st.followUp = 30;
    // MOVE_HookEffect may have put the phase back to 6 and cleared the target word, so the hold's
    // count must not go on.
    if (st.phase != 7) return; // the hook failed
    if (++st.followUp >= 30) {
        target->actionState->flags &= ~ACT_SLOWED;
        end_move(s, a);
    }
}

// A stick move already under way is not started again: a fresh start would
// reset its counter, and a caller asking every tick (the AI's check) would
// hold the skater in it for good, never reaching the give-up.
bool hook_playing(const Actor* a) {
    const int phase = a->actionState->phase;
    return (phase == 6 || phase == 7) && CHOREO_CurrentId(a) == kHookId;
}
bool poke_playing(const Actor* a) {
    if (!(a->actionState->flags & ACT_POKING)) return false;
    const int32_t id = CHOREO_CurrentId(a);
    return id == kForwardPokeId || id == kSweepId || (id >= 0x1001C && id <= 0x1001E);
}

void poke_mover(Actor* a) {
    AI_TRAJ* t = a->trajectory;
    // Once the poker has the puck the poke is over, but he is still stepped so that this tick's
    // travel is not lost.
    if (ACTOR_HasPuck(a)) {
        if (AnimState* s = CHOREO_Current(a)) end_move(s, a);
        CHOREO_StepClamped(a);
        return;
    }
    if (gPuck && gPuck->trajectory) {
        // Headings are measured from +y toward +x, hence x before y in atan2: a puck straight
        // along +x gives 90 degrees.
        const float want = std::atan2(gPuck->trajectory->X() - t->X(), gPuck->trajectory->Y() - t->Y());
        turn_toward(t, want, 5.0f);
    }
    t->m_speed *= 0.99f;
    CHOREO_StepClamped(a);
}

void sweep_mover(Actor* a) {
    AI_TRAJ* t = a->trajectory;
    // Loses 2 percent of speed per call; thirty calls leave about 55 percent.
    t->m_speed *= 0.98f;
    CHOREO_StepClamped(a);
}

// Holds the loose-puck sweep on its stretched frame and looks for the single touch a poke may
// make. Low values of followUp count the freeze, and bit 0x100 marks the touch as made.
void poke_frame(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    if (!a || !a->actionState) return;
    ActionState& st = *a->actionState;
    if (s->flags & ANS_ENDED) {
        st.flags &= ~ACT_POKING;
        st.phase = 0;
        CHOREO_AnimDone(s);
        return;
    }
    // The sweep's mover does not end the move on winning the puck, so the freeze is lifted here
    // and the animation plays out to its end.
    if (ACTOR_HasPuck(a)) {
        s->flags &= uint16_t(~ANS_FINISHED);
        return;
    }
    // The sweep freezes at frame 14 and thaws when the counter reaches 30. The touch mark 0x100 is
    // already above 30, so a touch thaws it on the next call, and a touch made before frame 14
    // keeps it from freezing at all.
    if (st.phase == 5 && s->frame >= 14) {
        if (st.followUp == 0) s->flags |= ANS_FINISHED;
        if (++st.followUp >= 30) s->flags &= uint16_t(~ANS_FINISHED);
    }
    if ((st.flags & ACT_NOPUCKCONTACT) || !gPuck || !gPuck->trajectory || (st.followUp & 0x100)) return;
    const float dx = gPuck->trajectory->X() - a->trajectory->X(), dy = gPuck->trajectory->Y() - a->trajectory->Y();
    const float d = std::sqrt(dx * dx + dy * dy);
    // A puck within 96 of the body counts as touched outright; farther away, the stick's heel must
    // be within 144 of it.
    if (d >= 96.0f) {
        if (heel_distance(a, gPuck) < 144.0f) MOVE_PokeEffect(a, 1), st.followUp |= 0x100;
    } else {
        MOVE_PokeEffect(a, 2), st.followUp |= 0x100;
    }
}

} // namespace

const StickPlayCounts& MOVE_StickPlayCounts() {
    return g_counts;
}
void MOVE_ResetStickPlayCounts() {
    g_counts = StickPlayCounts{};
}

int MOVE_ChooseStickCheck(Actor* actor, Actor* target) {
    if (!actor || !actor->trajectory || AI_IsSetPlayLocked() || AI_IsPlayerBusy(actor)) return 0;
    if (!target) return MOVE_Poke(actor, nullptr);
    const int ahead = octant_from(actor, target);
    // Only octants 7, 0 and 1, the ones in front of the checker, go on to a check.
    if (ahead >= 2 && ahead <= 6) return 0;
    // Seen from the target, octants 3 to 5 are his back: a checker there hooks, from elsewhere he
    // pokes.
    const int behind = octant_from(target, actor);
    if (behind >= 3 && behind <= 5) return MOVE_Hook(actor, target);
    return MOVE_Poke(actor, target);
}

int MOVE_Hook(Actor* actor, Actor* target) {
    ActionState& st = *actor->actionState;
    if ((st.flags & ACT_UNINTERRUPTIBLE) || hook_playing(actor)) return 0;
    if (!CHOREO_StartAnim(actor, kHookId, ANS_CALLEACHFRAME, 1.0f, 0, false, false, hook_frame, hook_mover)) return 0;
    // The target, phase and counter are written after the start because CHOREO_StartAnim zeroes
    // phase and followUp. Set earlier, phase 6 would be lost and hook_frame would do nothing until
    // the animation ended.
    st.target = target ? uint8_t(target->index << 1 | 1) : 0;
    st.phase = 6;
    st.followUp = 0;
    ++g_counts.hooks;
    return 1;
}

// Picks the animation from the puck's state: a sweep for a loose puck, the forward poke for a held
// one, or a poke by octant when the poker skates backward. Returns 0 without a start if a poke is
// already playing.
int MOVE_Poke(Actor* actor, Actor* target) {
    ActionState& st = *actor->actionState;
    if ((st.flags & ACT_UNINTERRUPTIBLE) || poke_playing(actor) || !gPuck || !gPuck->trajectory) return 0;
    int32_t id;
    int phase;
    if (gPuck->holder < 0) {
        const PlayerAIRecord* ai = actor->player ? PLAYER_AI(actor->player) : nullptr;
        if (!ai || ai->attackY > 1412) return 0;
        id = kSweepId, phase = 5;
    } else if (!(st.flags & ACT_BACKWARD)) {
        id = kForwardPokeId, phase = 9;
    } else {
        int k = octant_from(actor, gPuck);
        // CHOREO_StartAnim mirrors the animation for such a player, so the octant is flipped to
        // match: 2 becomes 6, while 0 and 4 stay.
        if (ACTOR_IsMirrorHanded(actor)) k = (8 - k) % 8;
        id = kBackPokeIds[k], phase = 4;
    }
    if (!CHOREO_StartAnim(actor, id, ANS_CALLEACHFRAME, 0.75f, 0, false, false, poke_frame,
                          phase == 5 ? sweep_mover : poke_mover))
        return 0;
    // Set after the start, which clears ACT_POKING along with the other move flags.
    st.flags |= ACT_POKING;
    st.phase = phase;
    st.followUp = 0;
    if (target) st.target = uint8_t(target->index << 1 | 1);
    ++g_counts.pokes;
    return 1;
}

// Pushes the counter past the limits that the frame callbacks test: the sweep thaws on its next
// call, and a reaching hook exceeds its 14 and ends.
void MOVE_ReleasePoke(Actor* actor) {
    if (actor && actor->actionState && (actor->actionState->phase == 5 || actor->actionState->phase == 6))
        actor->actionState->followUp = 30;
}

int MOVE_HookEffect(Actor* hooker, Actor* target, int counter) {
    ActionState& ts = *target->actionState;
    ts.flags |= ACT_SLOWED;
    const int pair = TUNING_GetMovePair(hooker->side & 1);
    // The referee judges the foul on the skater the hook caught: a carrier
    // on a breakaway stays one though the hook then costs him the puck.
    const HitSight sight = PENALTY_SeeHit(hooker, target, 0, 7);
    if (ACTOR_HasPuck(target) && target->player == BALANCE_Carrier()) {
        if (RAND_Next(100) < pair) BALANCE_Hit(BALANCE_HOOK);
        ACTOR_TouchLockout(hooker) = 10;
    }
    const int r11 = hooker->player ? hooker->player->ratings.effective[11] : 50;
    const int r3 = target->player ? target->player->ratings.effective[3] : 50;
    // Each held call adds 2, so a longer hold bites more easily. With r11 80, pair 100, r3 50, a
    // draw of 20 and counter 5 the duel is 80 - 50 - 20 + 50 + 10 = 70, a strong bite.
    const int duel = r11 * pair / 100 - r3 - RAND_Next(100) + 50 + 2 * counter;
    int cls = -1;
    // From 51 up the class is 4 or 3, drawn against the hooker's rating 10; from 26 to 50 it is 2.
    // Between -11 and 25 nothing is settled and the hold goes on.
    if (duel >= 51)
        cls = RAND_Next(100) < (hooker->player ? hooker->player->ratings.effective[10] : 50) ? 4 : 3;
    else if (duel >= 26)
        cls = 2;
    if (cls < 0) {
        // The target shakes the hook off. The hooker falls back to reaching with no target, and a
        // counter of 7 gives him up to eight more calls before the 15 that ends the move.
        if (duel < -11) {
            ActionState& st = *hooker->actionState;
            st.phase = 6;
            ts.flags &= ~ACT_SLOWED;
            st.target = 0;
            st.followUp = 7;
        }
        return 0;
    }
    ++g_counts.hookBites;
    MOVE_StickHit(hooker, target, cls, &sight);
    return 1;
}

void MOVE_PokeEffect(Actor* actor, int) {
    MatchPlayer* carrier = MATCH_GetCarrier();
    ++g_counts.pokeTouches;
    // Only a carrier the balance code is tracking can lose the puck here, and not one in the last
    // two places of each twenty.
    if (!carrier || carrier->index % 20 >= 18 || carrier != BALANCE_Carrier()) return;
    if (RAND_Next(100) >= TUNING_GetMovePair(actor->side & 1)) return;
    BALANCE_Hit(BALANCE_POKE);
    // The balance hit need not free the puck; one still held is not sent anywhere.
    if (!gPuck || gPuck->holder >= 0) return;
    ACTOR_TouchLockout(actor) = 10;
    // Knocked away from the poker: a draw for the spread and one for the speed.
    const float away = std::atan2(gPuck->trajectory->X() - actor->trajectory->X(),
                                  gPuck->trajectory->Y() - actor->trajectory->Y());
    // A draw of 45 sends the puck straight away from the poker, a draw of 0 turns it 45 degrees to
    // one side. The speed starts at 15.
    const float heading = away + float(RAND_Next(90) - 45) * kDeg;
    PUCK_SetDirection(gPuck, heading, float(15 + RAND_Next(20)), 0.0f);
}

int MOVE_BeginShotBlock(Actor* actor) {
    if (!actor || AI_IsSetPlayLocked() || AI_IsPlayerBusy(actor)) return 0;
    AI_SetBehaviour(actor, BEHAVIOUR_SHOTBLOCK, 3);
    return 1;
}

// Waits for the puck to come into octant 0 and then blocks once. Clearing the behaviour id ends
// the wait, which also happens after 30 frames, when the shot is over or when a move that can't be
// interrupted is running.
void MOVE_ShotBlockBehaviour(Actor* actor) {
    AI_SuspendBehaviour(actor);
    if (actor->behaviour.frames > 30 || !SHOT_IsActive() || !gPuck || !actor->actionState ||
        (actor->actionState->flags & ACT_UNINTERRUPTIBLE)) {
        actor->behaviour.id = 0;
        return;
    }
    if (octant_from(actor, gPuck) == 0) {
        MOVE_Block(actor);
        actor->behaviour.id = 0;
        return;
    }
    // Sent to the spot he already stands on, so he holds his ground while he waits.
    AI_SkateTo(actor, int32_t(actor->trajectory->X()), int32_t(actor->trajectory->Y()), 2, 0, 1, nullptr, 0);
    AI_ResumeBehaviour(actor);
}

// Finds the point nearest the actor on the line from puck to net. With the puck at (0, 0), the net
// at (0, 800) and the actor at (100, 400), t is 0.5 and the point (0, 400) is 100 away, so he
// slides.
int MOVE_Block(Actor* actor) {
    const Actor* net = PLAYER_GetDefendedNet(actor);
    if (!net || !net->trajectory || !gPuck || !gPuck->trajectory) return 0;
    const float px = gPuck->trajectory->X(), py = gPuck->trajectory->Y();
    const float nx = net->trajectory->X(), ny = net->trajectory->Y();
    const float ax = actor->trajectory->X(), ay = actor->trajectory->Y();
    const float lx = nx - px, ly = ny - py;
    const float len2 = lx * lx + ly * ly;
    // Clamped so that the point never lies behind the puck or past the net; if both are at one
    // place, t is 0 and the puck itself is used.
    const float t = len2 > 0.0f ? std::clamp(((ax - px) * lx + (ay - py) * ly) / len2, 0.0f, 1.0f) : 0.0f;
    const float qx = px + lx * t, qy = py + ly * t;
    const float dx = qx - ax, dy = qy - ay;
    int32_t id = kBlockStand;
    if (dx * dx + dy * dy >= 72.0f * 72.0f) {
        // The angle is relative to his facing: up to half a turn is his right. In the example,
        // facing the puck along -y, the point lies 90 degrees to his right.
        const float d = CAngle(std::atan2(dx, dy) - actor->trajectory->m_facing.Get()).Get();
        int side = d <= kPi ? 1 : -1;
        if (ACTOR_IsMirrorHanded(actor)) side = -side;
        id = side > 0 ? kBlockSlideRight : kBlockSlideLeft;
    }
    ActionState& st = *actor->actionState;
    const uint32_t backward = st.flags & ACT_BACKWARD;
    if (!CHOREO_StartAnim(actor, id, ANS_CALLEACHFRAME, 1.0f, 0, false, true, nullptr, nullptr)) return 0;
    // Set only after the start, which clears ACT_UNINTERRUPTIBLE. From here CHOREO_StartAnim
    // refuses other moves until this animation ends.
    st.flags |= ACT_UNINTERRUPTIBLE | ACT_BLOCKING | backward;
    SHOT_AddBlocker(actor);
    ++g_counts.blocks;
    return 1;
}
