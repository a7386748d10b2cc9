/*
 * Drives the goalies through a small state machine kept in one record for each goalie.
 * GOALIE_Update works out where he should stand and then runs his state's handler, which picks an
 * animation and how it moves him. A busy flag set with a move holds the machine back until that
 * move is over. Planned saves run beside it through GOALIE_PlanSave and GOALIE_RunPlannedSave,
 * while GOALIE_TestSave checks the puck's path of the tick against his body. Most geometry is done
 * in a defending frame, where his own goal line is at y 4272 whichever end he guards.
 */
#include "match/goalie/goalie.h"

#include "ai/dist/dist.h"
#include "match/pass/pass.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "engine/anim/playback.h"
#include "match/choreo/choreo.h"
#include "match/hull/actorhull.h"
#include "match/puck/puck.h"
#include "match/shot/play.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/skate/skate.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "match/run/runstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg = kPi / 180.0f;
constexpr float kGoal = 4272.0f;
// How far from his hull a puck passing during his planned save is still
// his to turn away, and by the part it passes nearest.
constexpr float kPlannedReach = 48.0f;
constexpr int32_t A(int bank, int index) {
    return GOALIE_ANIM(bank, index);
}
// A stance holds the body low: bit 8 of the action flags.
constexpr uint32_t FLAG_STANCE = 0x100;
constexpr uint16_t MODE_ONCE = 0x10, MODE_LOOP = 0x12;

GoalieRecord g_records[4];
float g_reach[2] = {90.0f, 90.0f};

// Roster places 18 and 19 of each team are the goalies, giving four slots: index 18 is slot 0 and
// index 39 is slot 3. Others get -1, which the callers use as the test for a goalie.
int record_slot(const Actor* a) {
    if (!a || a->index >= 40 || a->index % 20 < 18) return -1;
    return (a->index / 20) * 2 + (a->index % 20 - 18);
}

// Movement of the goalie's own moves, read by his mover.
enum MoveKind : uint8_t { MOVE_NONE, MOVE_STOP, MOVE_SHUFFLE, MOVE_COVER, MOVE_STEP };
// Kept apart from the record because it describes the animation now playing, not the state:
// goalie_mover reads it while that animation runs.
struct MoveState {
    MoveKind kind = MOVE_NONE;
    float speed = 0; // units a tick for a shuffle of fixed speed, 0: distance / 25
} g_moves[4];

// An actor without a slot gets one shared spare entry, so callers can write through the reference
// without a test.
MoveState& move_of(const Actor* a) {
    static MoveState none;
    const int s = record_slot(a);
    return s >= 0 ? g_moves[s] : none;
}

// After the remainder the angle lies within one full turn, so a single correction brings it to
// -pi..pi: 270 degrees becomes -90.
float norm_pi(float a) {
    a = std::fmod(a, 2 * kPi);
    if (a > kPi) a -= 2 * kPi;
    if (a < -kPi) a += 2 * kPi;
    return a;
}

float wx(const Actor* a) {
    return a->trajectory ? a->trajectory->X() : 0.0f;
}
float wy(const Actor* a) {
    return a->trajectory ? a->trajectory->Y() : 0.0f;
}
float facing(const Actor* a) {
    return a->trajectory ? a->trajectory->m_facing.Get() : 0.0f;
}
// Both coordinates are multiplied by this sign, which turns the rink half round instead of
// mirroring it, so left and right stay as they are.
float dsign(const Actor* a) {
    return a->attackDir == 1 ? -1.0f : 1.0f;
}
// The arguments are in x, y order on purpose: 0 points along +y and angles grow toward +x, the
// same sense as the facing. A target straight along +x gives 90 degrees.
float bearing(float fx, float fy, float tx, float ty) {
    return std::atan2(tx - fx, ty - fy);
}
float dist2d(float ax, float ay, float bx, float by) {
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
}

const PUCKTRJ* puck_traj() {
    return gPuck ? gPuck->puckTrajectory : nullptr;
}
float puck_x() {
    return gPuck && gPuck->trajectory ? gPuck->trajectory->X() : 0.0f;
}
float puck_y() {
    return gPuck && gPuck->trajectory ? gPuck->trajectory->Y() : 0.0f;
}
float puck_h() {
    return gPuck && gPuck->trajectory ? gPuck->trajectory->H() : 0.0f;
}
float puck_speed() {
    return gPuck && gPuck->trajectory ? gPuck->trajectory->m_speed : 0.0f;
}

// The puck in the goalie's defending frame.
void puck_def(const Actor* a, float* x, float* y) {
    *x = puck_x() * dsign(a);
    *y = puck_y() * dsign(a);
}
void self_def(const Actor* a, float* x, float* y) {
    *x = wx(a) * dsign(a);
    *y = wy(a) * dsign(a);
}

float puck_distance(const Actor* a) {
    return dist2d(wx(a), wy(a), puck_x(), puck_y());
}

bool carries(const Actor* a) {
    return gPuck && gPuck->holder == a->index;
}
bool play_live() {
    return MATCH_IsPlayLive();
}
bool play_stopped() {
    return MATCH_IsPlayStopped();
}
bool shot_in_flight() {
    return gPossession.shotInFlight != 0;
}
bool pass_in_flight() {
    return gPossession.passInFlight != 0;
}
bool attempt_mode() {
    return gMatch.clockHeld != 0 || MATCH_InShootout();
}

// The net at the end the goalie attacks, and the one at a world end.
Actor* net_at_end(float sign) {
    for (Actor* n : {gNet44, gNet45})
        if (n && n->trajectory && (n->trajectory->Y() > 0) == (sign > 0)) return n;
    // Reached when no net stands at the wanted end by its position; the result can be null, so
    // callers test it before use.
    return sign > 0 ? gNet45 : gNet44;
}
Actor* far_net(const Actor* a) {
    return net_at_end(-dsign(a));
}
Actor* own_net(const Actor* a) {
    return net_at_end(dsign(a));
}

// Without an action state the reference leads to a spare word, so setting a flag on such an actor
// has no effect on him.
uint32_t& action_flags(Actor* a) {
    static uint32_t none;
    return a->actionState ? a->actionState->flags : none;
}

// The puck's angle off his facing, 0..180 degrees, and the signed turn
// (positive: clockwise, toward his right).
float puck_off(const Actor* a) {
    return std::fabs(norm_pi(bearing(wx(a), wy(a), puck_x(), puck_y()) - facing(a))) / kDeg;
}

// The target's offset across his facing: positive to his right.
float raw_lateral(const Actor* a, const GoalieRecord& g) {
    // Projects the way to the target onto his right-hand direction. Facing along +y with the
    // target 100 units toward +x gives 100; the part of the distance straight ahead does not
    // count.
    const float dx = float(g.targetX) - wx(a), dy = float(g.targetY) - wy(a);
    const float f = facing(a);
    return dx * std::cos(f) - dy * std::sin(f);
}

// Turns the shorter way by at most the given step and lands exactly on the target angle when it is
// closer than that: 10 degrees off with a step of 3 takes four calls.
void turn_toward(Actor* a, float to, float stepDeg) {
    if (!a->trajectory || a->frozen) return;
    const float d = norm_pi(to - facing(a));
    const float step = stepDeg * kDeg;
    const float turn = std::fabs(d) <= step ? d : (d > 0 ? step : -step);
    a->trajectory->m_facing = CAngle(facing(a) + turn);
    // The facing was written directly, so the matrix has to be marked for rebuilding.
    a->trajectory->m_matrixDirty = 1;
}

// ---- Animations ----

bool plays(const Actor* a, int32_t id) {
    const AnimState* s = CHOREO_Current(a);
    return s && CHOREO_CurrentId(a) == id && !(s->flags & ANS_ENDED);
}

void goalie_mover(Actor* a);

// Starts one of the goalie's own animations; false when it did not start
// (no such animation, an uninterruptible move, a frozen actor).
bool play(Actor* a, int32_t id, float rate, AnimCallback cb, MoveKind move, uint16_t mode = MODE_ONCE,
          int startFrame = 0) {
    if (!a->actionState) return false;
    if (!CHOREO_StartAnim(a, id, mode, rate, startFrame, false, false, cb, goalie_mover)) return false;
    // Changed only after the start succeeded, so a refused animation leaves the running one with
    // its own movement. The speed goes back to 0 here, and a caller who wants a fixed speed must
    // set it afterwards.
    move_of(a).kind = move;
    move_of(a).speed = 0;
    return true;
}

// A held stance: kept while it plays.
void hold(Actor* a, int32_t id, MoveKind move = MOVE_STOP) {
    // An animation that already plays returns early with its movement untouched. Callers that need
    // a certain movement therefore set the kind themselves after this call.
    action_flags(a) |= FLAG_STANCE;
    if (plays(a, id)) return;
    play(a, id, 1.0f, nullptr, move, MODE_LOOP);
    // Set again so that the stance bit stands whatever the start did to the flags.
    action_flags(a) |= FLAG_STANCE;
}

// A busy move: the goalie is left to it until it ends.
bool play_busy(Actor* a, GoalieRecord& g, int32_t id, float rate, AnimCallback cb, MoveKind move) {
    if (!play(a, id, rate, cb, move)) return false;
    // Raised only if the move started; otherwise nothing would be playing whose end could release
    // him.
    g.busy = 1;
    return true;
}

// Answers null for anything but a goalie, so the callbacks steer nobody else.
Actor* owner_of(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    return record_slot(a) >= 0 ? a : nullptr;
}

// At the end of a move the skating takes over again.
void end_of_move(AnimState* s) {
    if (s->flags & ANS_ENDED) CHOREO_AnimDone(s);
}

void cb_stop(AnimState* s) {
    if (Actor* a = owner_of(s)) ACTOR_SetSpeed(a, 0.0f);
    end_of_move(s);
}

void cb_face(AnimState* s) {
    // In states 1, 2, 7 and 8 he turns his back to his own net, hence the half turn added to the
    // bearing; in the other states he follows the puck. Either way it is 3 degrees a call, so a
    // long move brings him round gradually.
    if (Actor* a = owner_of(s)) {
        const GoalieRecord* g = GOALIE_Record(a);
        const int st = g ? g->state : 0;
        const bool toNet = st == 1 || st == 2 || st == 7 || st == 8;
        if (toNet) {
            const Actor* n = own_net(a);
            if (n && n->trajectory) turn_toward(a, bearing(wx(a), wy(a), wx(n), wy(n)) + kPi, 3.0f);
        } else {
            turn_toward(a, bearing(wx(a), wy(a), puck_x(), puck_y()), 3.0f);
        }
    }
    end_of_move(s);
}

void cb_plain(AnimState* s) {
    end_of_move(s);
}

void cb_idle(AnimState* s) {
    if (!(s->flags & ANS_ENDED)) return;
    Actor* a = owner_of(s);
    if (a && play_stopped()) {
        // While play is stopped one idle leads into another. If a new one has taken over, the old
        // state must not be reported as done; if none could start, he falls through to the normal
        // end.
        GOALIE_PlayIdle(a);
        if (CHOREO_Current(a) != s) return;
    }
    CHOREO_AnimDone(s);
}

// The goalie's mover: his own moves move him, not the animation's root.
void goalie_mover(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    SKELTRJ* t = a->moveTrajectory;
    // Without a goalie record or a move trajectory the ordinary mover takes over, as it does for
    // MOVE_NONE.
    if (!g || !t) return CHOREO_DefaultMover(a);
    const MoveState& m = move_of(a);
    const float dx = float(g->targetX) - t->X(), dy = float(g->targetY) - t->Y();
    const float d = std::sqrt(dx * dx + dy * dy);
    switch (m.kind) {
    case MOVE_SHUFFLE:
    case MOVE_STEP: {
        // A shuffle without a fixed speed covers a twenty-fifth of the remaining way, at most 20
        // units: 250 away gives 10. A step is held to 4, and the last limit keeps him from passing
        // the target.
        float v = m.speed > 0 ? m.speed : std::min(d / 25.0f, 20.0f);
        if (m.kind == MOVE_STEP) v = std::min(v, 4.0f);
        v = std::min(v, d);
        // Within half a unit the direction to the target is mostly noise, so the old direction of
        // travel is kept.
        if (d > 0.5f) t->m_travelDir = CAngle(std::atan2(dx, dy));
        t->m_speed = v;
        break;
    }
    case MOVE_COVER: {
        // Sliding with the puck: slows down, faces it.
        t->m_speed = t->m_speed > 2.0f ? t->m_speed * 0.9f : 0.0f;
        const float to = bearing(t->X(), t->Y(), puck_x(), puck_y());
        if (std::fabs(norm_pi(to - facing(a))) > 10 * kDeg) turn_toward(a, to, 10.0f);
        break;
    }
    case MOVE_STOP: t->m_speed = 0.0f; break;
    case MOVE_NONE: return CHOREO_DefaultMover(a);
    }
    // Speed and direction must both be set before the velocity is rebuilt from them, and the
    // velocity before the step that uses it.
    t->TRAJ_UpdateVelocity();
    CHOREO_StepClamped(a);
}

// ---- Predicates ----

bool own_team_carries(const Actor* a) {
    // True as well when the goalie himself has the puck, since he belongs to the same team.
    const MatchPlayer* c = MATCH_GetCarrier();
    return c && c->index < 40 && c->index / 20 == a->index / 20;
}


// GOALIE_PlayIdle draws an index of 0 to 7 into this list, so its length and that draw must change
// together.
const int32_t kIdles[8] = {A(0x0c, 0x02), A(0x0c, 0x00), A(0x0c, 0x15), A(0x0c, 0x05),
                           A(0x0c, 0x0e), A(0x0c, 0x12), A(0x0c, 0x1e), A(0x0c, 0x20)};

bool plays_idle(const Actor* a) {
    const int32_t id = CHOREO_CurrentId(a);
    return std::find(std::begin(kIdles), std::end(kIdles), id) != std::end(kIdles) && plays(a, id);
}

bool stop_or_stand(Actor* a, float farLimit) {
    if (carries(a)) return true;
    // While play is stopped the state runs on in 29 ticks of 30.
    if (play_stopped() && RAND_Next(30) == 0) return true;
    float px, py;
    puck_def(a, &px, &py);
    if (py > kGoal) return true;
    const float d = puck_distance(a);
    if (d > farLimit) return true;
    // A loose puck that is neither passed nor shot counts as far at 720 already. This matters for
    // the limit of 1680; with a limit of 720 the test above has covered it.
    if (!MATCH_GetCarrier() && !pass_in_flight() && !shot_in_flight() && d > 720.0f) return true;
    return own_team_carries(a);
}

// Skates to the crease target; a goalie whose own moves are over skates
// again (a held stance or an idle does not end by itself).
bool skate_to_target(Actor* a, GoalieRecord& g, int speed, int mode, Actor* look) {
    move_of(a).kind = MOVE_NONE;
    AI_SkateTo(a, g.targetX, g.targetY, speed, 0, mode, look, -1);
    if (a->actionState && !(a->actionState->flags & ACT_SKATING) && !plays_idle(a)) {
        a->actionState->flags &= ~FLAG_STANCE;
        SKATE_ChooseFromSteering(a);
        CHOREO_UpdateState(a);
    }
    return AI_HasArrived(a) != 0;
}

void state_set(Actor* a, GoalieRecord& g) {
    const bool stopped = play_stopped();
    if (stopped && CHOREO_CurrentId(a) == GOALIE_DEFAULT_ANIM) GOALIE_PlayIdle(a);
    // The carrying goalie's idle count runs down only while play is on.
    if (carries(a) && !stopped && a->idle > 0) --a->idle;
    float px, py;
    puck_def(a, &px, &py);
    const bool behind = py > kGoal;
    const bool inFront = py > kGoal - 576 && py < kGoal && std::fabs(px) < 192;
    Actor* look = gPuck;
    // With the puck behind the line or close in front of the goal he looks up the ice at the far
    // net instead of at the puck. Otherwise he watches the receiver of a pass, unless he is on a
    // planned spot.
    if (behind || inFront)
        look = far_net(a);
    else if (pass_in_flight() && PASS_GetReceiver() && !g.plannedSpot)
        look = PASS_GetReceiver();
    // The count that GOALIE_TouchPuck builds up starts again as soon as he is back in this state.
    g.coveredCount = 0;
    const bool there =
        std::fabs(float(g.targetX) - wx(a)) <= 48.0f && std::fabs(float(g.targetY) - wy(a)) <= 48.0f;
    if (there && behind && !carries(a)) {
        const bool puckRight = px > 0;
        const bool handFlag = a->player && a->player->stickHand != 0;
        // Which post stance he takes depends on his stick hand against the puck's side: a set
        // stickHand with the puck at negative x counts as near, as does a clear one with the puck
        // at positive x.
        const bool near = handFlag != puckRight;
        g.postSide = puckRight ? 1 : 0;
        g.shuffled = 0;
        g.postStep = 0;
        g.state = near ? GOALIE_POSTNEAR : GOALIE_POSTFAR;
        play(a, near ? A(0x0f, 0x3d) : A(0x0f, 0x3e), 1.0f, cb_face, MOVE_STOP);
        return;
    }
    if (GOALIE_CanPlayPuck(a)) {
        GOALIE_Cover(a, 8);
        return;
    }
    // Steering is set before anything else is decided because the arrival test below answers for
    // this target.
    AI_SkateTo(a, g.targetX, g.targetY, 2, 0, stopped ? 2 : 4, look, -1);
    const bool arrived = AI_HasArrived(a) != 0;
    if (arrived && stopped) {
        if (!plays_idle(a)) GOALIE_PlayIdle(a);
        return;
    }
    // The steering calls him arrived although he is still more than 48 units off in x or y, so he
    // shuffles the rest while turning up to 5 degrees a call toward what he watches.
    if (arrived && !there) {
        // The last steps to his spot in his stance.
        hold(a, A(0x0f, 0x36), MOVE_SHUFFLE);
        move_of(a).kind = MOVE_SHUFFLE;
        if (look && look->trajectory) turn_toward(a, bearing(wx(a), wy(a), wx(look), wy(look)), 5.0f);
        return;
    }
    skate_to_target(a, g, 2, stopped ? 2 : 4, look);
}

// States 1 and 2: state 1 shuffles to his left, 2 to his right.
void state_shuffle(Actor* a, GoalieRecord& g) {
    const bool one = g.state == GOALIE_SHUFFLE1;
    const bool live = play_live();
    const float off = puck_off(a);
    // With a live puck within 143 units he does none of the changes below and just holds a low
    // stance.
    if (puck_distance(a) > 143.0f || !live) {
        if (GOALIE_ShouldStop(a)) {
            g.state = GOALIE_SET;
            // The stance goes in first and the busy move then replaces it; should that move not
            // start, he is still left in a stance.
            hold(a, one ? A(0x0f, 0x3a) : A(0x0f, 0x39));
            play_busy(a, g, one ? A(0x0b, 0x15) : A(0x0b, 0x14), 1.0f, cb_face, MOVE_STOP);
            return;
        }
        if (off > 90.0f) {
            g.state = GOALIE_TURN;
            play_busy(a, g, A(0x0b, 0x22), 0.5f, cb_face, MOVE_STOP);
            return;
        }
        // The target's offset toward the side he moves to.
        const float l = raw_lateral(a, g);
        // Turned so that positive means still ahead on the side he moves to. In state 1 a target
        // 150 to his left gives a lateral of -150 and so 150: he goes on.
        const float f = one ? -l : l;
        // A negative value means he has gone past the target, so he recovers, unless he is within
        // 8 units of it.
        if (f < 0.0f && g.targetDistance > 8) {
            g.state = GOALIE_RECOVER;
            play_busy(a, g, one ? A(0x0b, 0x17) : A(0x0b, 0x16), 0.5f, cb_face, MOVE_STOP);
            return;
        }
        // Within 96 units he is close enough to settle, but with a shot in flight he shuffles on
        // until the offset is used up.
        if (f <= 96.0f && !(shot_in_flight() && f > 0.0f)) {
            g.state = GOALIE_SET;
            move_of(a).kind = MOVE_STOP;
            turn_toward(a, bearing(wx(a), wy(a), puck_x(), puck_y()), 3.0f);
            return;
        }
        const int32_t id = one ? A(0x0b, 0x19) : A(0x0b, 0x18);
        if (!plays(a, id)) play(a, id, 1.0f, cb_plain, MOVE_SHUFFLE);
        move_of(a).kind = MOVE_SHUFFLE;
        return;
    }
    hold(a, off > 90.0f ? A(0x0f, 0x3a) : (one ? A(0x0f, 0x38) : A(0x0f, 0x37)));
}

void state_covering(Actor* a, GoalieRecord&) {
    // Rechecked on each update, so he gives up covering as soon as one of the conditions for
    // playing the puck fails. Otherwise he creeps toward the target at no more than 4 units a
    // tick.
    if (!GOALIE_CanPlayPuck(a)) {
        GOALIE_ReleasePuck(a);
        return;
    }
    hold(a, A(0x0f, 0x1a), MOVE_STEP);
    move_of(a).kind = MOVE_STEP;
}

void state_recover(Actor* a, GoalieRecord& g) {
    const bool live = play_live();
    if (GOALIE_ShouldStand(a)) {
        g.state = GOALIE_SET;
        play_busy(a, g, A(0x0b, 0x24), 1.0f, cb_stop, MOVE_STOP);
        return;
    }
    // A live puck this close is answered by holding still; turning or shuffling now would open him
    // up.
    if (puck_distance(a) < 144.0f && live) {
        hold(a, A(0x0b, 0x25));
        return;
    }
    if (puck_off(a) > 135.0f && live) {
        g.state = GOALIE_TURN;
        play_busy(a, g, A(0x0f, 0x12), 0.5f, cb_face, MOVE_STOP);
        return;
    }
    const int32_t l = GOALIE_LateralOffset(a);
    // Only a target well to one side starts a shuffle. Negative is to his left, which matches
    // state 1.
    if (l < -96 || l > 96) {
        g.state = l < 0 ? GOALIE_SHUFFLE1 : GOALIE_SHUFFLE2;
        const int32_t id = l < 0 ? A(0x0b, 0x27) : A(0x0b, 0x26);
        if (play_busy(a, g, id, 0.5f, cb_plain, MOVE_SHUFFLE)) {
            // Distance over the move's frames, at half rate.
            const AnimState* s = CHOREO_Current(a);
            const int frames = s ? std::max(1, int(s->animation.Frames())) : 1;
            // Spread over the time the move lasts so that he arrives as it ends: 200 units with 25
            // frames at half rate give 200 / 50 = 4 a tick. Set after the start because play
            // clears the speed.
            move_of(a).speed = std::max(0.5f, float(g.targetDistance) / float(frames * 2));
        }
        return;
    }
    hold(a, A(0x0b, 0x25));
    const float to = g.targetHeading;
    // Nearly on the spot he only squares up to the target heading, and a difference of up to 7
    // degrees is left alone so that he does not twitch.
    if (std::fabs(norm_pi(to - facing(a))) > 7 * kDeg) turn_toward(a, to, 3.0f);
}

void state_turn(Actor* a, GoalieRecord& g) {
    const bool live = play_live();
    if (GOALIE_ShouldStop(a)) {
        g.state = GOALIE_SET;
        play_busy(a, g, A(0x0b, 0x07), 1.0f, cb_face, MOVE_STOP);
        return;
    }
    const float off = puck_off(a);
    const float d = puck_distance(a);
    if (d < 144.0f && live) {
        hold(a, off > 90.0f ? A(0x0f, 0x02) : A(0x0f, 0x36));
        return;
    }
    if (off >= 45.0f) {
        // With the puck mostly behind him and close, or with play not live, he waits in this state
        // instead of choosing a side.
        if ((off >= 135.0f && d < 193.0f) || !live) return;
        float rel = bearing(wx(a), wy(a), puck_x(), puck_y()) - facing(a);
        // The remainder keeps the sign of its input, so two full turns are added first to make it
        // positive. An angle of -90 degrees becomes 270, above 180, and leads to state 2; 90 leads
        // to state 1.
        rel = std::fmod(rel + 4 * kPi, 2 * kPi);
        if (rel > kPi) {
            g.state = GOALIE_SHUFFLE2;
            play_busy(a, g, A(0x0f, 0x00), 1.0f, cb_face, MOVE_STOP);
        } else {
            g.state = GOALIE_SHUFFLE1;
            play_busy(a, g, A(0x0f, 0x01), 1.0f, cb_face, MOVE_STOP);
        }
        return;
    }
    g.state = GOALIE_RECOVER;
    play_busy(a, g, A(0x0b, 0x08), 1.0f, cb_face, MOVE_STOP);
}

// The range test relies on animations 0x05 to 0x0a of bank 0x0f having consecutive ids.
// GOALIE_IsSpecialPose holds the same list, so a new post move must be added in both.
bool post_anim(int32_t id) {
    return id == A(0x0e, 0x07) || id == A(0x0e, 0x08) || (id >= A(0x0f, 0x05) && id <= A(0x0f, 0x0a)) ||
           id == A(0x0f, 0x3d) || id == A(0x0f, 0x3e);
}
bool post_anim_playing(const Actor* a) {
    const int32_t id = CHOREO_CurrentId(a);
    return post_anim(id) && plays(a, id);
}

void state_post(Actor* a, GoalieRecord& g) {
    float px, py;
    puck_def(a, &px, &py);
    // He keeps the post while the puck is behind the goal line on the same side as when he took
    // it; if it crosses behind the net he leaves and may take the other post from the set state.
    const bool stays = py > kGoal && (px > 0) == (g.postSide != 0);
    const bool held = (action_flags(a) & ACT_UNINTERRUPTIBLE) != 0;
    if (stays) {
        if (!held && !post_anim_playing(a)) {
            // The post moves: the first by whether an opponent carries the
            // puck, then the pairs of the post stance in turn.
            const MatchPlayer* c = MATCH_GetCarrier();
            const bool opponent = c && c->index < 40 && c->index / 20 != a->index / 20;
            // From the second move on this cycles through three pairs. Without an opposing
            // carrier, step 2 on side 1 gives pair 1 and index 5 + 2 + 1 = 8. At step 0 the value
            // is not used.
            const int pair = ((opponent ? 1 : 0) + g.postStep - 1) % 3;
            const int32_t next = g.postStep == 0 ? (opponent ? A(0x0e, 0x07) : A(0x0e, 0x08))
                                                 : A(0x0f, 0x05 + 2 * pair + (g.postSide ? 1 : 0));
            if (play(a, next, 1.0f, cb_face, MOVE_STOP)) {
                g.shuffled = 1;
                // Counted only when the move started, so a refused one is tried again on the next
                // update.
                g.postStep = uint8_t(g.postStep + 1);
            }
        }
    } else {
        // The leaving move is played only if he made a post move before; either way the state and
        // both counters are cleared for the next time.
        if (g.shuffled) play(a, g.postSide ? A(0x0f, 0x06) : A(0x0f, 0x05), 0.75f, cb_face, MOVE_STOP);
        g.state = GOALIE_SET;
        g.shuffled = 0;
        g.postStep = 0;
    }
    const bool puckEnd = puck_y() > 0;
    AI_SkateTo(a, g.targetX, g.targetY, 2, 0, 4, net_at_end(puckEnd ? 1.0f : -1.0f), -1);
}

bool is_ai(const Actor* a) {
    return a->user < 0;
}

} // namespace

// ---- Records ----

GoalieRecord* GOALIE_Record(const Actor* a) {
    const int s = record_slot(a);
    return s >= 0 ? &g_records[s] : nullptr;
}

void GOALIE_Reset(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g) return;
    std::memset(g, 0, sizeof *g);
    // Zero would mean a plan at its first tick, and part 0 is a real body part, so both need -1 to
    // say none.
    g->planCounter = -1;
    g->contact.part = -1;
    move_of(a) = MoveState{};
}

void GOALIE_ResetAll() {
    for (GoalieRecord& g : g_records) {
        std::memset(&g, 0, sizeof g);
        g.planCounter = -1;
        g.contact.part = -1;
    }
    for (MoveState& m : g_moves) m = MoveState{};
    g_reach[0] = g_reach[1] = 90.0f;
}

// The sign is 1 or -1, so a second call takes the point back to rink coordinates.
void GOALIE_ToDefending(const Actor* a, float* x, float* y) {
    *x *= dsign(a);
    *y *= dsign(a);
}

int GOALIE_GetState(const Actor* a) {
    const GoalieRecord* g = GOALIE_Record(a);
    return g ? g->state : 0;
}

int GOALIE_CoveredCount(int side) {
    if (!gActors || side < 0 || side > 1) return 0;
    const MatchPlayer* p = gTeamAI[side].slots[0];
    // When the first slot holds a skater instead of a goalie the count is 0.
    if (!p || p->index % 20 < 18) return 0;
    const GoalieRecord* g = GOALIE_Record(&gActors[p->index]);
    return g ? g->coveredCount : 0;
}

// Returns what GOALIE_CanPlayPuck last worked out for the side, or 90 if it has not got that far
// since GOALIE_ResetAll.
float GOALIE_GetReach(int side) {
    return g_reach[side & 1];
}

// ---- The crease target ----

bool GOALIE_CreaseTargetFrom(const CreaseFacts& f, float out[2]) {
    // Works purely on the facts given, in the defending frame, and the order of the cases is their
    // priority. False means the target in force is to be kept.
    if (f.plannedSpot) return false;
    float px = f.puckX, py = f.puckY;
    if (f.passToReceiver && !f.carrier) px = f.receiverX, py = f.receiverY;
    // With an opposing carrier he aims between man and puck: carrier at x 100 and puck at 140 give
    // 120.
    if (f.carrier && f.carrierOther) px = (px + f.carrierX) / 2, py = (py + f.carrierY) / 2;
    // Stopped play without a faceoff puts him 240 units in front of the line. The next case, for
    // an attempt or a puck at centre, has him 96 in front of it.
    if (f.stopped && !f.faceoffRunning) {
        out[0] = 0, out[1] = 4032;
        return true;
    }
    if ((f.attemptMode && f.stopped) || (!f.carrier && f.puckAtCentre)) {
        out[0] = 0, out[1] = 4176;
        return true;
    }
    if (py > kGoal - 48) {
        out[0] = std::fabs(px) < 144 ? px : (px < 0 ? -72.0f : 72.0f);
        out[1] = kGoal - 8;
        return true;
    }
    // A slow loose puck within 240 units is itself the target, so he goes out to it.
    if (!f.carrier && f.puckSpeed < 10 && f.live && !f.faceoffRunning &&
        dist2d(f.puckX, f.puckY, f.goalieX, f.goalieY) <= 240) {
        out[0] = f.puckX, out[1] = f.puckY;
        return true;
    }
    float x, y;
    if (f.carrier && py > kGoal - 576 && py < kGoal && std::fabs(px) < 192) {
        // Against a carrier right in front he leans 24 units the way the man is moving across, and
        // stays central when the sideways speed is 20 or less.
        x = std::fabs(f.carrierVx) > 20 ? (f.carrierVx > 0 ? 24.0f : -24.0f) : 0.0f;
        y = 4176;
    } else {
        // He stands on the line from goal centre to the puck, a quarter of the way out, at most
        // 480. A puck at (600, 3472) is 1000 away, so d is 250 and the point is (150, 4072). Below
        // 48 he stays where he is.
        const float d = std::min(dist2d(0, kGoal, f.puckX, f.puckY) / 4, 480.0f);
        if (d < 48) {
            x = f.goalieX, y = f.goalieY;
        } else {
            const float l = std::max(dist2d(0, kGoal, px, py), 1.0f);
            x = px * d / l;
            y = kGoal + (py - kGoal) * d / l;
            if (std::fabs(x) > 144) {
                // Squeezed toward the posts as the puck nears the goal line.
                const float s = x < 0 ? -1.0f : 1.0f;
                // Only the part beyond 144 shrinks, in proportion to the puck's distance from the
                // goal line: x 150 with the puck 800 out gives 144 + 6 * 800 / 1920 = 146.5.
                x = std::min(kGoal - py, 1920.0f) * (x - 144 * s) / 1920 + 144 * s;
            }
        }
    }
    if (f.canPlay) x = std::clamp(x, -192.0f, 192.0f);
    out[0] = x, out[1] = y;
    return true;
}

void GOALIE_GetCreaseTarget(Actor* a, int32_t out[2]) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g || !a->trajectory) {
        out[0] = out[1] = 0;
        return;
    }
    CreaseFacts f;
    f.plannedSpot = g->plannedSpot != 0;
    f.stopped = play_stopped();
    f.faceoffRunning = FACEOFF_GetState() != 0;
    f.attemptMode = attempt_mode();
    f.live = play_live();
    puck_def(a, &f.puckX, &f.puckY);
    f.puckSpeed = puck_speed();
    // An exact comparison with zero: it means a puck placed on the centre spot, not one passing
    // near it.
    f.puckAtCentre = puck_x() == 0.0f && puck_y() == 0.0f;
    const MatchPlayer* c = MATCH_GetCarrier();
    if (c && c->index < 40) {
        const Actor* ca = PLAYER_Actor(c);
        f.carrier = true;
        f.carrierOther = c->index / 20 != a->index / 20;
        if (ca && ca->trajectory) {
            f.carrierX = wx(ca) * dsign(a), f.carrierY = wy(ca) * dsign(a);
            f.carrierVx = ca->trajectory->m_velocity.x * dsign(a);
        }
    }
    // The receiver matters only while nobody carries the puck, so a pass already taken no longer
    // pulls him across.
    if (pass_in_flight() && !f.carrier) {
        if (const Actor* r = PASS_GetReceiver(); r && r->trajectory) {
            f.passToReceiver = true;
            f.receiverX = wx(r) * dsign(a), f.receiverY = wy(r) * dsign(a);
        }
    }
    self_def(a, &f.goalieX, &f.goalieY);
    f.canPlay = !f.plannedSpot && GOALIE_CanPlayPuck(a);
    float t[2];
    if (!GOALIE_CreaseTargetFrom(f, t)) {
        // On a planned spot the target written by GOALIE_PlanPuckIntercept is returned unchanged;
        // it is already in rink coordinates.
        out[0] = g->targetX, out[1] = g->targetY;
        return;
    }
    out[0] = int32_t(std::lround(t[0] * dsign(a)));
    out[1] = int32_t(std::lround(t[1] * dsign(a)));
}

// ---- The update ----

void GOALIE_Update(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g || !a->trajectory || !a->actionState) return;
    if (g->outOfNet && play_live()) return;
    const AnimState* cur = CHOREO_Current(a);
    // The busy move is over once another animation with the plain done callback, and not the
    // default one, has taken its place. The state handler then runs from the next call.
    if (g->busy && cur && cur->callback == CHOREO_AnimDone && CHOREO_CurrentId(a) != GOALIE_DEFAULT_ANIM) {
        g->busy = 0;
        return;
    }
    if (g->busy && !cur) g->busy = 0; // nothing plays that could end the move
    // Covering is the one move cut short: with a shot under way, a carrier, and a puck he may no
    // longer play, the flag is lifted so that state_covering can release him.
    if (g->state == GOALIE_COVERING && shot_in_flight() && MATCH_GetCarrier() && !GOALIE_CanPlayPuck(a)) g->busy = 0;
    if (g->busy || a->frozen) return;
    int32_t t[2];
    GOALIE_GetCreaseTarget(a, t);
    g->targetX = t[0], g->targetY = t[1];
    const float dx = float(t[0]) - wx(a), dy = float(t[1]) - wy(a);
    g->targetDistance = int32_t(std::lround(std::sqrt(dx * dx + dy * dy)));
    g->targetHeading = std::atan2(dx, dy);
    // A user-controlled goalie stops here unless he has the puck, is set to run by himself, or is
    // covering. His target, distance and heading are still fresh, since they are written above.
    if (!is_ai(a) && !carries(a) && !g->autoGoalie && g->state != GOALIE_COVERING) return;
    switch (g->state) {
    case GOALIE_SET: state_set(a, *g); break;
    case GOALIE_SHUFFLE1:
    case GOALIE_SHUFFLE2: state_shuffle(a, *g); break;
    case GOALIE_COVERING: state_covering(a, *g); break;
    case GOALIE_RECOVER: state_recover(a, *g); break;
    case GOALIE_TURN: state_turn(a, *g); break;
    case GOALIE_POSTNEAR:
    case GOALIE_POSTFAR: state_post(a, *g); break;
    default: g->state = GOALIE_SET; break;
    }
}

// ---- Moves ----

void GOALIE_Cover(Actor* a, int frames) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g || g->state == GOALIE_COVERING) return;
    g->state = GOALIE_COVERING;
    // The length asked for becomes a playing rate of frames over 12, and fewer than 2 counts as 2:
    // 8 frames give about 0.67.
    play_busy(a, *g, A(0x0b, 0x29), float(std::max(frames, 2)) / 12.0f, cb_plain, MOVE_COVER);
}

static void slide(Actor* a, bool left) {
    GoalieRecord* g = GOALIE_Record(a);
    // A slide can start only from the set or covering state; from any other the request is
    // dropped. The state he comes from also picks the animation.
    if (!g || (g->state != GOALIE_SET && g->state != GOALIE_COVERING)) return;
    const bool fromSet = g->state == GOALIE_SET;
    g->state = left ? GOALIE_SHUFFLE1 : GOALIE_SHUFFLE2;
    const int32_t id = left ? (fromSet ? A(0x0f, 0x23) : A(0x0f, 0x11)) : (fromSet ? A(0x0f, 0x22) : A(0x0f, 0x10));
    // Played to its end (not held there), so that he gets up again.
    if (play(a, id, 1.0f, cb_plain, MOVE_SHUFFLE)) g->busy = 1;
}

void GOALIE_SlideLeft(Actor* a) {
    slide(a, true);
}

void GOALIE_SlideRight(Actor* a) {
    slide(a, false);
}

bool GOALIE_BodyPoint(Actor* a, int point, float out[3]) {
    if (!a || !a->player || PLAYER_Place(a->player) < 18) return false;
    const bool mirrored = ACTOR_IsMirrorHanded(a);
    int first, second;
    switch (point) {
    case GOALIE_POINT_BLADE: first = JT_STIKHEEL, second = JT_STIKTIP; break;
    // The glove is on the hand without the stick, so a mirrored goalie has it on the right wrist
    // and the blocker on the left. Blade and pads are the midpoint of two joints.
    case GOALIE_POINT_GLOVE: first = second = mirrored ? JT_RWRIST : JT_LWRIST; break;
    case GOALIE_POINT_BLOCKER: first = second = mirrored ? JT_LWRIST : JT_RWRIST; break;
    case GOALIE_POINT_PADS: first = JT_RKNEE, second = JT_LKNEE; break;
    default: return false;
    }
    float p[3], q[3];
    if (!CHOREO_GetJoint(a, first, p) || !CHOREO_GetJoint(a, second, q)) return false;
    for (int k = 0; k < 3; ++k) out[k] = (p[k] + q[k]) * 0.5f;
    return true;
}

void GOALIE_ReleasePuck(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g || g->state != GOALIE_COVERING) return;
    g->state = GOALIE_SET;
    play_busy(a, *g, A(0x0b, 0x0a), 0.5f, cb_plain, MOVE_STEP);
}

void GOALIE_PlayIdle(Actor* a) {
    // An uninterruptible move is ruled out before the draw, so it costs no random number.
    if (!a || !a->actionState || (a->actionState->flags & ACT_UNINTERRUPTIBLE)) return;
    play(a, kIdles[RAND_Next(8)], 1.0f, cb_idle, MOVE_STOP);
}

void GOALIE_Recover(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g) return;
    g->state = GOALIE_RECOVER;
    play_busy(a, *g, A(0x0b, 0x23), 0.75f, cb_plain, MOVE_STOP);
}

void GOALIE_BigShotReaction(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g || puck_speed() < 200.0f || SHOT_GetActiveKind() != 2) return;
    // Remainders 0 to 10 pass, 11 in 100. The number is drawn before the state is looked at, so a
    // fast shot of this kind uses one in any state.
    if (RAND_Next(100) <= 10 && g->state == GOALIE_SET) GOALIE_Recover(a);
}

void GOALIE_NoteHit(Actor* a) {
    if (GoalieRecord* g = GOALIE_Record(a)) g->hold = 1;
}

void GOALIE_TouchPuck(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    // A puck held by his own team, himself included, is left alone, so a carrier met further down
    // is an opponent.
    if (!g || !gPuck || !a->trajectory || own_team_carries(a) || carries(a)) return;
    // The puck lies against him: low, slow, at his feet, and he may touch it.
    const float d = puck_distance(a);
    if (ACTOR_TouchLockout(a) > 0 || ACTOR_TouchLockout(gPuck) > 0 || puck_h() >= 24.0f || d > 36.0f ||
        (gPuck->holder < 0 && puck_speed() >= 30.0f))
        return;
    float px, py;
    puck_def(a, &px, &py);
    const bool inFront = std::fabs(py) < kGoal;
    if (MatchPlayer* c = MATCH_GetCarrier(); c && d <= 200.0f && inFront && c->index < 40) {
        Actor* ca = PLAYER_Actor(c);
        if (ca) {
            ca->idle = 3;
            // The opponent lets go before the goalie takes possession, so the puck is free at the
            // moment it changes hands.
            ACTOR_ReleasePuck(ca, nullptr, 1);
        }
        PUCK_TakePossession(a->player, false);
        if (g->state == GOALIE_SET || g->state == GOALIE_COVERING)
            play_busy(a, *g, A(0x0f, 0x17), 1.0f, cb_stop, MOVE_STOP);
    }
    if (gPuck->holder < 0) ACTOR_SetSpeed(gPuck, 0.0f);
    // Grows with each call that finds the puck against him in front of the line; state_set clears
    // it and GOALIE_CoveredCount reports it.
    if (inFront) ++g->coveredCount;
}

// Arms a save and replaces any earlier plan. Counter 0 means waiting, with GOALIE_RunPlannedSave
// counting it up. The frames given also become the reaction margin, which the shot-on-goal
// reaction compares with 20.
void GOALIE_PlanSave(Actor* a, int framesEarly, int frames, int32_t anim, const int32_t box[4], bool oneShot) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g) return;
    g->planEarly = int16_t(framesEarly);
    g->planFrames = int16_t(frames);
    g->planAnim = anim;
    g->planCounter = 0;
    for (int i = 0; i < 4; ++i) g->planBox[i] = box ? box[i] : 0;
    g->planOneShot = oneShot ? 1 : 0;
    g->planStarted = 0;
    g->reactionMargin = frames;
}

void GOALIE_ClearPlan(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g) return;
    g->planCounter = -1;
    g->planAnim = 0;
    g->plannedMove = 0;
}

// ---- Saves ----

int GOALIE_SaveKindOfPart(int part, int stickHand) {
    // The glove is the hand without the stick.
    const bool gloveLeft = stickHand != 0;
    switch (part) {
    case 0: return 15;                     // head
    case 1: case 2: return 10;             // chest, belly
    case 3: case 4: return 14;             // upper arms
    case 5: return gloveLeft ? 1 : 0;      // left forearm: glove or blocker
    case 6: return gloveLeft ? 0 : 11;
    case 19: return 13;                    // the other hand, the glove
    case 18: return 12;                    // the stick hand, the blocker
    case 7: return 4;                      // left thigh
    case 9: case 11: case 13: return 5;    // left shin, pad, skate
    case 8: return 6;
    case 10: case 12: case 14: return 7;
    case 15: return 8;                     // the blade
    case 16: return 9;
    case 17: return 16;                    // the shaft
    default: return 10;
    }
}

namespace {

// The hull part of the hand without the stick.
constexpr int kGlovePart = 19;

// Whether his glove hand's wrist is within kPlannedReach of the puck's path
// this tick; *along is how far along the path it passes nearest.
bool glove_reaches(Actor* a, const CVector3& from, const CVector3& to, float* along) {
    float w[3];
    if (!CHOREO_GetJoint(a, ACTOR_IsMirrorHanded(a) ? JT_RWRIST : JT_LWRIST, w)) return false;
    const float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
    const float r[3] = {w[0] - from.x, w[1] - from.y, w[2] - from.z};
    const float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Projects the wrist onto the path and keeps the result between its ends: on a path of 100
    // units a wrist level with the 40 mark gives 0.4 and so 40 along. A puck that has not moved is
    // tested at its one place.
    const float u = len2 > 0.0f ? std::clamp((r[0] * d[0] + r[1] * d[1] + r[2] * d[2]) / len2, 0.0f, 1.0f) : 0.0f;
    float gap2 = 0.0f;
    for (int k = 0; k < 3; ++k) gap2 += (r[k] - u * d[k]) * (r[k] - u * d[k]);
    *along = u * std::sqrt(len2);
    return gap2 <= kPlannedReach * kPlannedReach;
}

// The puck's place when it meets him: that far along its path of the tick.
void contact_along(GoalieContact* c, const CVector3& from, const CVector3& to, float along) {
    const CVector3 d = to - from;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float u = len > 0.0f ? std::clamp(along / len, 0.0f, 1.0f) : 0.0f;
    // The second coordinate is the height, which is kept from going below the ice.
    c->puck[0] = from.x + d.x * u, c->puck[1] = std::max(0.0f, from.y + d.y * u), c->puck[2] = from.z + d.z * u;
    c->distance = u * len;
}

} // namespace

// Answers a save kind from 0 up, -1 when he does not stop the puck, and -2 when a planned save is
// running but the puck passes out of its reach. The record's contact and last kind change only on
// a save.
int GOALIE_TestSave(Actor* a, GoalieContact* contact) {
    GoalieRecord* g = GOALIE_Record(a);
    const PUCKTRJ* t = puck_traj();
    if (!g || !t || !a->player) return -1;
    // In a penalty-shot or shootout attempt the goal mouth's decision is
    // final: a shot it let through is not stopped by his body, so that the
    // shootout's later rounds (which decide by side) come to an end.
    if (gMatch.clockHeld && g->beaten && SHOT_IsActive() && SHOT_IsPuckReleased()) return -1;
    // A planned one-shot save is granted twice the margin around his hull, but not while he is out
    // of his net.
    const float margin = (!g->planOneShot || g->outOfNet) ? 6.0f : 12.0f;
    HullHit hit;
    // Tests the whole way from the previous to the current position, so a fast puck cannot jump
    // through him between two ticks.
    const int part = HULL_ActorSegment(a, t->m_prevPosition, t->m_position, margin, &hit);
    if (part >= 0) {
        GoalieContact c{};
        c.point[0] = hit.hit.point.x, c.point[1] = hit.hit.point.y, c.point[2] = hit.hit.point.z;
        c.normal[0] = hit.hit.normal.x, c.normal[1] = hit.hit.normal.y, c.normal[2] = hit.hit.normal.z;
        contact_along(&c, t->m_prevPosition, t->m_position, hit.distance);
        c.part = part;
        g->contact = c;
        if (contact) *contact = c;
        g->lastSaveKind = GOALIE_SaveKindOfPart(c.part, a->player->stickHand);
        return g->lastSaveKind;
    }
    if (play_live() && g->planOneShot && g->planAnim && plays(a, g->planAnim) && puck_distance(a) <= 144.0f) {
        const AnimState* s = CHOREO_Current(a);
        // The last frame no longer saves. A contact made in this branch carries the puck's place,
        // part and distance, while its point and normal stay zero because the hull was not truly
        // hit.
        if (s && s->frame + 1 < s->animation.Frames()) {
            // His planned save meets the puck's path: the glove when it
            // reaches the path (so that he can hold the puck), else the part
            // the puck passes nearest.
            float along = 0.0f;
            int near = glove_reaches(a, t->m_prevPosition, t->m_position, &along) ? kGlovePart : -1;
            if (near < 0 && (near = HULL_ActorSegment(a, t->m_prevPosition, t->m_position, kPlannedReach, &hit)) >= 0)
                along = hit.distance;
            if (near < 0) return -2;
            GoalieContact c{};
            contact_along(&c, t->m_prevPosition, t->m_position, along);
            c.part = near;
            g->contact = c;
            if (contact) *contact = c;
            g->lastSaveKind = GOALIE_SaveKindOfPart(near, a->player->stickHand);
            return g->lastSaveKind;
        }
    }
    return -1;
}

int GOALIE_DecideSave(int goalieIndex, GoalieContact* contact) {
    if (!gActors || goalieIndex < 0 || goalieIndex >= 40) return -1;
    return GOALIE_TestSave(&gActors[goalieIndex], contact);
}

GoalieSaveInfo GOALIE_GetSaveInfo(int goalieIndex) {
    GoalieSaveInfo info{};
    if (!gActors || goalieIndex < 0 || goalieIndex >= 40) return info;
    Actor* a = &gActors[goalieIndex];
    const GoalieRecord* g = GOALIE_Record(a);
    if (!g) return info;
    info.reactionMargin = g->reactionMargin;
    // Beaten by either mark counts: the one kept in his record or the one the shot play holds.
    info.state = g->beaten || SHOT_GoalieBeaten(a) ? 1 : 0;
    info.saveKind = g->lastSaveKind;
    info.goalieTest = a->trajectory && !GOALIE_IsInCreaseArea(a);
    return info;
}

void GOALIE_SetSaveInfo(int goalieIndex, const GoalieSaveInfo& info) {
    if (!gActors || goalieIndex < 0 || goalieIndex >= 40) return;
    GoalieRecord* g = GOALIE_Record(&gActors[goalieIndex]);
    if (!g) return;
    g->reactionMargin = info.reactionMargin;
    // Any state but 1 clears the mark. The goalieTest field is worked out from his position at
    // each reading, so it is not stored.
    g->beaten = info.state == 1;
    g->lastSaveKind = info.saveKind;
}

void GOALIE_SetBeaten(Actor* a, bool beaten) {
    if (GoalieRecord* g = GOALIE_Record(a)) g->beaten = beaten ? 1 : 0;
}

// ---- Questions ----

bool GOALIE_IsUnderAI(const Actor* a) {
    const GoalieRecord* g = GOALIE_Record(a);
    return g && (is_ai(a) || g->autoGoalie);
}

bool GOALIE_IsInCreaseArea(const Actor* a) {
    const GoalieRecord* g = GOALIE_Record(a);
    if (!g || !a->trajectory) return false;
    // Having the puck or being out of the net answers true before any position is looked at. For a
    // user's goalie the steering decides, not the place where he stands.
    if (carries(a) || g->outOfNet) return true;
    if (!is_ai(a)) {
        const SteeringRecord* r = a->steering;
        return r && ((r->flags & STEER_HOLD) || r->controlMode == 2);
    }
    auto inBox = [&](float x, float y) {
        x *= dsign(a), y *= dsign(a);
        return std::fabs(x) < 1440 && y > 2400 && y < kGoal;
    };
    if (!inBox(wx(a), wy(a))) return false;
    // The place he is heading for must lie in the box too, so a goalie on his way out no longer
    // counts although he is still inside.
    return a->steering && inBox(float(a->steering->targetX), float(a->steering->targetY));
}

bool GOALIE_IsSpecialPose(const Actor* a) {
    const GoalieRecord* g = GOALIE_Record(a);
    if (!g) return false;
    if (g->state == GOALIE_POSTNEAR || g->state == GOALIE_POSTFAR) return true;
    const int32_t id = CHOREO_CurrentId(a);
    if (!plays(a, id)) return false;
    return id == A(0x0e, 0x07) || id == A(0x0e, 0x08) || (id >= A(0x0f, 0x05) && id <= A(0x0f, 0x0a)) ||
           id == A(0x0f, 0x3d) || id == A(0x0f, 0x3e);
}

int32_t GOALIE_LateralOffset(const Actor* a) {
    const GoalieRecord* g = GOALIE_Record(a);
    if (!g) return 0;
    const float rel = norm_pi(g->targetHeading - facing(a)) / kDeg;
    // He must face nearly across the way to the target: within 15 degrees of a right angle in the
    // set state, 45 in others. A target 120 away at 60 degrees to his right gives 0 when set and
    // 120 otherwise. The full distance is returned, not its sideways part.
    const float w = g->state == GOALIE_SET ? 15.0f : 45.0f;
    const float off = std::fabs(rel);
    if (off < 90 - w || off > 90 + w) return 0;
    return rel > 0 ? g->targetDistance : -g->targetDistance;
}

bool GOALIE_CanPlayPuck(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g || !GOALIE_IsUnderAI(a) || g->outOfNet || !a->player || !gPuck) return false;
    const float speed = a->trajectory ? a->trajectory->m_speed : 0.0f;
    // On a planned spot the puck is not examined: he may play it within 8 units of the spot, or
    // within 96 once he has slowed below 4.
    if (g->plannedSpot) {
        const float d = dist2d(wx(a), wy(a), float(g->targetX), float(g->targetY));
        return d <= 8 || (d <= 96 && speed < 4);
    }
    const int side = a->index / 20;
    const int v = SHOT_GetGoalieConfidence(a);
    const int base = a->player->ratings.base[12];
    // Kept for GOALIE_GetReach even if a later test says no. The rating is halved as an integer:
    // confidence 80 and rating 71 give 30 * 10 * 0.2 + 90 = 150.
    g_reach[side] = float(v - 50) * float((base - 50) / 2) * 10.0f * 0.02f + 90.0f;
    // 480 and 144 more a point of his raw rating, but never beyond 720: a
    // goalie does not dive for a puck across his zone.
    if (puck_distance(a) > std::min(float(base * 144 - 6720), 720.0f)) return false;
    float px, py;
    puck_def(a, &px, &py);
    if (py > kGoal) return false;
    if (own_team_carries(a)) return false;
    const int last = MATCH_GetLastTouchId();
    if (last >= 0 && last < 40 && last / 20 == side) return false;
    if (pass_in_flight() || speed >= 5.0f) return false;
    // A puck moving away from his own goal line is left alone; one lying still is not.
    if (gPuck->trajectory && gPuck->trajectory->m_velocity.z * dsign(a) < 0.0f) return false;
    // An opponent bearing down on the same net close by.
    const TeamAIRecord& o = gTeamAI[1 - side];
    for (int i = 0; i < o.onIceCount; ++i) {
        const Actor* oa = PLAYER_Actor(o.onIce[i]);
        if (!oa || !oa->trajectory || oa->index % 20 >= 18) continue;
        // Only skaters moving toward his goal line count, however slowly, and one of them within
        // 960 units is enough to keep him home.
        if (oa->trajectory->m_velocity.z * dsign(a) <= 0.0f) continue;
        if (dist2d(wx(a), wy(a), wx(oa), wy(oa)) <= 960.0f) return false;
    }
    return true;
}

bool GOALIE_ShouldStop(Actor* a) {
    return stop_or_stand(a, 1680.0f);
}

bool GOALIE_ShouldStand(Actor* a) {
    // A shot in flight keeps him down before anything is drawn or measured.
    if (shot_in_flight()) return false;
    return stop_or_stand(a, 720.0f);
}

// ---- Anticipation and planned saves ----

void GOALIE_AnticipateShot(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    const PUCKTRJ* t = puck_traj();
    if (!g || !t || !a->player) return;
    const int32_t when = t->TimeToHeight(267.0f).first;
    if (when == PUCKTRJ::NEVER) return;
    const float ticks = float(when) / float(std::max(1, t->TickLength()));
    // Carries the puck on in a straight line for the ticks it needs to reach the height: at 40
    // units a tick, 15 ticks put it 600 further on.
    float x = t->m_position.x + t->m_velocity.x * ticks, y = t->m_position.z + t->m_velocity.z * ticks;
    x *= dsign(a), y *= dsign(a);
    // His stick side in his own frame (he faces -y there: his right is -x).
    x += a->player->stickHand != 0 ? -24.0f : 24.0f;
    y += 6.0f;
    if (std::fabs(x) > 720 || std::fabs(y - kGoal) > 720 || y >= kGoal) return;
    // Marks him busy before he sets off, so that GOALIE_Update does not replace this target with
    // the crease target.
    g->busy = 1;
    g->plannedMove = 1;
    g->targetX = int32_t(std::lround(x * dsign(a)));
    g->targetY = int32_t(std::lround(y * dsign(a)));
    skate_to_target(a, *g, 3, 4, far_net(a));
    if (ticks <= 10.0f && !plays(a, A(0x0f, 0x4d))) play(a, A(0x0f, 0x4d), 1.0f, cb_stop, MOVE_STOP);
}

bool GOALIE_PlanPuckIntercept(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g || !gPuck || !gPuck->trajectory) return false;
    float px, py;
    puck_def(a, &px, &py);
    const float vx = gPuck->trajectory->m_velocity.x * dsign(a), vy = gPuck->trajectory->m_velocity.z * dsign(a);
    if (py >= kGoal || vy <= 0.0f || puck_distance(a) > 2880.0f) return false;
    // Follows the puck's line to the goal line: from (0, 3272) with a velocity of (5, 50) it
    // crosses at x = 5 * 1000 / 50 = 100. The test above rules out a speed of zero or away from
    // the goal, so the division holds.
    const float cx = px + vx * (kGoal - py) / vy;
    if (std::fabs(cx) > 192.0f) return false;
    const float l = std::max(dist2d(px, py, cx, kGoal), 1.0f);
    const float k = std::min(192.0f, l) / l;
    const float tx = cx + (px - cx) * k, ty = kGoal + (py - kGoal) * k;
    g->targetX = int32_t(std::lround(tx * dsign(a)));
    g->targetY = int32_t(std::lround(ty * dsign(a)));
    return true;
}

void GOALIE_RunPlannedSave(Actor* a) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g || !GOALIE_IsUnderAI(a)) return;
    if (MATCH_GetCarrier() || shot_in_flight()) {
        // A carrier or a shot ends the planned spot; without either the function computes a new
        // one and leaves the plan's counter where it is.
        g->plannedSpot = 0;
        if (g->planCounter < 0) return;
        ++g->planCounter;
        const int start = g->planFrames;
        // Tested before the start below. A save whose start would come after planEarly is
        // therefore dropped unplayed, and one that did start is dropped once it has finished.
        if (g->planAnim && g->planCounter > g->planEarly && !plays(a, g->planAnim)) g->planAnim = 0;
        if (g->planAnim && g->state != GOALIE_TURN && g->state != 6) g->plannedMove = 1;
        // A puck within 240 units brings the start forward by one tick: planFrames of 6 then
        // starts at count 5. If the count has already passed that, the animation skips as many
        // frames as it is late.
        const int at = start - (puck_distance(a) < 240.0f ? 1 : 0);
        if (g->planAnim && !g->planStarted && g->planCounter >= at) {
            // Set before the attempt, so a refused animation is not tried again for the same plan.
            // MOVE_NONE leaves his movement during the save to the default mover.
            g->planStarted = 1;
            if (play(a, g->planAnim, 1.0f, cb_plain, MOVE_NONE, MODE_ONCE, g->planCounter - at)) g->busy = 1;
        }
        return;
    }
    g->plannedSpot = GOALIE_PlanPuckIntercept(a) ? 1 : 0;
}

// ---- What the skating asks ----

bool GOALIE_InCreasePosition(const Actor* a) {
    return GOALIE_IsInCreaseArea(a);
}
