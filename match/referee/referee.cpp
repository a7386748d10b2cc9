/*
 * Runs the referee as a small state machine: each tick acts on the current state, while stops,
 * arrivals and drops move it on. A stop sends him to the dot or to wait for an attempt; at the dot
 * he is snapped into place, reported ready, and the puck is placed. The drop releases the puck and
 * returns him to following play. The state and the arm flag are shared in g_ref, and the release
 * depends on the faceoff code being in its state 4.
 */
#include "match/referee/referee.h"

#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "engine/anim/playback.h"
#include "match/choreo/choreo.h"
#include "match/faceoff/faceoff.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/fight/fight.h"
#include "match/state/state.h"
#include "match/run/runstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979323846f;

struct Referee {
    int state;
    bool armRaised;
} g_ref = {REF_FOLLOW, false};
int g_dropAnim = REF_ANIM_DROP;

// Null unless the referee has a trajectory, so callers use a->trajectory unchecked; actionState
// still needs its own test.
Actor* ref() {
    return gReferee && gReferee->trajectory ? gReferee : nullptr;
}

// Period 255 never counts as over here, whatever MATCH_EvaluateEnd returns; place_puck tests that
// result alone.
bool game_over() {
    return gMatch.period != 255 && MATCH_EvaluateEnd() == 0;
}

bool attempt_mode() {
    return gMatch.clockHeld || MATCH_InShootout() || MATCH_IsShootoutOrOver() || game_over();
}

// The carrier, else the puck.
Actor* play_focus() {
    // A carrier whose actor has no trajectory falls through to the puck; null means there is
    // nothing to follow and callers leave him as he is.
    if (MatchPlayer* c = MATCH_GetCarrier())
        if (Actor* a = PLAYER_Actor(c); a && a->trajectory) return a;
    return gPuck && gPuck->trajectory ? gPuck : nullptr;
}

// After he is put at the dot: the puck at the spot when play goes on.
void place_puck() {
    // An early return leaves the state unchanged, so the same state runs again next tick.
    if (!gMatch.stopped || MATCH_EvaluateEnd() == 0) return;
    FACEOFF_PlacePuck();
    g_ref.state = attempt_mode() ? REF_WAITSHOT : REF_ATDOT;
}

void dot(float* x, float* y, float* facing) {
    REFEREE_DotPosition(FACEOFF_GetSpotX(), FACEOFF_GetSpotY(), x, y, facing);
}

// A square test, 192 each way per axis, not a circle: 190 off in both x and y still counts as at
// the dot.
bool at_dot(const Actor* a) {
    float x, y, f;
    dot(&x, &y, &f);
    return std::fabs(a->trajectory->X() - x) <= 192.0f && std::fabs(a->trajectory->Y() - y) <= 192.0f;
}

// Skates to the dot; on arrival he is put there, with the puck.
void skate_to_dot(Actor* a) {
    float x, y, f;
    dot(&x, &y, &f);
    // A result above 0 is taken as arrival. He is then snapped to the exact spot, because the
    // skate only aims at rounded coordinates.
    if (AI_SkateTo(a, int32_t(std::lround(x)), int32_t(std::lround(y)), 2, 0, 1, gPuck, -1) > 0) {
        REFEREE_PlaceAtDot();
        place_puck();
    }
}

// Scales his offset from the play to length 1824, keeping its direction. An offset of (300, 400)
// has d = 500 and k = 3.648, so he heads for (1094.4, 1459.2) from the focus.
void keep_away(Actor* a) {
    const Actor* focus = play_focus();
    if (!focus) return;
    const float fx = focus->trajectory->X(), fy = focus->trajectory->Y();
    float dx = a->trajectory->X() - fx, dy = a->trajectory->Y() - fy;
    const float d = std::sqrt(dx * dx + dy * dy);
    // On top of the focus there is no usable direction, so +x is taken; the max below also keeps
    // the division away from zero.
    if (d < 1.0f) dx = 1.0f, dy = 0.0f;
    const float k = 1824.0f / std::max(d, 1.0f);
    AI_SkateTo(a, int32_t(std::lround(fx + dx * k)), int32_t(std::lround(fy + dy * k)), 1, 1, 1,
               const_cast<Actor*>(focus), -1);
}

// Holds him to a line near the side boards on the half he is already in, and moves him along the
// rink only when play is about to leave him behind or comes too close.
void follow_play(Actor* a) {
    Actor* focus = play_focus();
    if (!focus) return;
    const float ownX = a->trajectory->X(), ownY = a->trajectory->Y();
    // Stays inside the board lines: 288 short of 2016 on the 4080 rink, 360 short of 2376 on the
    // 4800 one.
    const float side = gRink.width > 4080 ? 2016.0f : 1728.0f;
    const float x = ownX <= 0.0f ? -side : side;
    const float fy = focus->trajectory->Y();
    // Aims 20 velocity units ahead; the velocity's z is the motion along the rink, which X() and
    // Y() callers know as y.
    float y = fy + 20.0f * focus->trajectory->m_velocity.z;
    // A dead band: he holds his y until the predicted play is more than 1440 away, which avoids
    // constant small corrections.
    if (std::fabs(y - ownY) <= 1440.0f) y = ownY;
    const float dx = ownX - focus->trajectory->X(), dy = ownY - fy;
    if (dx * dx + dy * dy >= 768.0f * 768.0f) {
        if (std::fabs(y - ownY) <= 480.0f) y = ownY;
    } else {
        // Within 768 of the play he backs off 960 along the boards, away from it: at y 1000 with
        // the play at 900 he heads for 1960. The clamp below keeps him from going past 3360
        // towards an end.
        y = ownY + (ownY >= fy ? 960.0f : -960.0f);
    }
    y = std::clamp(y, -3360.0f, 3360.0f);
    AI_SkateTo(a, int32_t(std::lround(x)), int32_t(std::lround(y)), 1, 1, 1, focus, -1);
}

// The drop's animation: the puck leaves his hand at the event, or at the
// end of an animation that has none.
bool event_at(const AnimState* s, int frame) {
    AnimEvent e;
    for (int i = 0; s->animation.Event(i, &e); ++i)
        if (e.frame == frame && e.channel == 1 && e.type == REF_DROP_EVENT) return true;
    return false;
}

// Acts only in faceoff state 4 and with a usable referee; otherwise nothing is released and the
// caller must cope.
void let_go() {
    Actor* a = ref();
    if (FACEOFF_GetState() != 4 || !a) return;
    if (gPuck && gPuck->trajectory) {
        float hand[3];
        float h = 96.0f;
        // Only the height comes from the wrist, and only above 24; otherwise 96 is used. The
        // puck's x and y are the spot's, so the hand's position cannot shift the drop.
        if (CHOREO_GetJoint(a, JT_RWRIST, hand) && hand[1] > 24.0f) h = hand[1];
        gPuck->trajectory->TRAJ_SetPosition3(FACEOFF_GetSpotX(), h, FACEOFF_GetSpotY());
        gPuck->trajectory->TRAJ_StoreRounded();
    }
    FACEOFF_ReleasePuck();
    g_ref.state = REF_FOLLOW;
}

void drop_callback(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    if (a && a->actionState && FACEOFF_GetState() == 4) {
        if (event_at(s, s->frame) || (s->flags & ANS_ENDED)) let_go();
    }
    // Runs whether or not the puck was released, so an ended drop cannot leave him
    // uninterruptible.
    if (s->flags & ANS_ENDED) {
        if (a && a->actionState) a->actionState->flags &= ~ACT_UNINTERRUPTIBLE;
        CHOREO_AnimDone(s);
    }
}

} // namespace

void REFEREE_Setup() {
    g_ref = {REF_FOLLOW, false};
    if (gPlayers[ACTOR_REFEREE].aiState != 2) gPlayers[ACTOR_REFEREE].aiState = 2;
    gPlayerAI[ACTOR_REFEREE].slot = gPlayerAI[ACTOR_REFEREE].slotCopy = 255;
}

int REFEREE_GetState() {
    return g_ref.state;
}
void REFEREE_SetState(int state) {
    g_ref.state = state;
}
bool REFEREE_IsArmRaised() {
    return g_ref.armRaised;
}

// A spot at x = 0 counts as the negative side: he stands at -192 facing +x. A spot at 1000 puts
// him at 1192 facing -x.
void REFEREE_DotPosition(float spotX, float spotY, float* x, float* y, float* facing) {
    *x = spotX > 0.0f ? spotX + 192.0f : spotX - 192.0f;
    *y = spotY;
    *facing = spotX > 0.0f ? 1.5f * kPi : 0.5f * kPi;
}

void REFEREE_PlaceAtDot() {
    Actor* a = ref();
    if (!a) return;
    float x, y, f;
    dot(&x, &y, &f);
    ACTOR_SetPosition(a, x, y);
    ACTOR_SetSpeed(a, 0.0f);
    ACTOR_SetHeading(a, f);
    a->trajectory->TRAJ_StoreRounded();
    // REF_ATDOT asks for this readiness to choose between holding his place and skating in.
    FACEOFF_SetRefereeReady(true);
    AI_SuspendBehaviour(a);
    CHOREO_StartAnim(a, REF_ANIM_STAND, 18, 1.0f, 0, false, false, nullptr, nullptr);
    AI_SetLookAt(a, gPuck, f);
}

void REFEREE_SetDropAnim(int id) {
    g_dropAnim = id;
}

void REFEREE_StartDrop() {
    Actor* a = ref();
    if (a && a->actionState && CHOREO_StartAnim(a, g_dropAnim, 16, 1.0f, 0, false, true, drop_callback, nullptr)) {
        // Nothing else he does may cut the drop short.
        a->actionState->flags |= ACT_UNINTERRUPTIBLE;
        return;
    }
    // No drop to play: the puck goes at once.
    let_go();
    // let_go does nothing without a usable referee, so the puck is released here to keep the
    // faceoff from waiting on him.
    if (FACEOFF_GetState() == 4) FACEOFF_ReleasePuck();
}

void REFEREE_Behave() {
    Actor* a = ref();
    if (!a || a->frozen) return;
    switch (g_ref.state) {
    case REF_KEEPAWAY: keep_away(a); break;
    case REF_FOLLOW: follow_play(a); break;
    case REF_GOTODOT:
        if (FACEOFF_IsDropForced()) {
            if (attempt_mode()) {
                g_ref.state = REF_WAITSHOT;
                // Runs the new state in the same tick; REF_WAITSHOT never calls back, so this goes
                // one level deep.
                REFEREE_Behave();
                return;
            }
            REFEREE_PlaceAtDot();
            place_puck();
        } else if (!FIGHT_IsActive()) {
            skate_to_dot(a);
        } else {
            keep_away(a);
        }
        break;
    case REF_ATDOT:
        if (FACEOFF_IsRefereeReady()) {
            // Before faceoff state 3 he is put back if moved off the dot; from 3 on he is left
            // alone so the drop is not disturbed.
            if (FACEOFF_GetState() < 3 && !at_dot(a)) REFEREE_PlaceAtDot();
        } else if (FACEOFF_IsDropForced()) {
            REFEREE_PlaceAtDot();
            place_puck();
        } else {
            skate_to_dot(a);
        }
        break;
    case REF_WAITSHOT:
        if (FACEOFF_IsDropForced()) {
            ACTOR_SetPosition(a, 720.0f, 0.0f);
            ACTOR_SetSpeed(a, 0.0f);
            ACTOR_SetHeading(a, 1.5f * kPi);
            g_ref.state = REF_STANDBY;
            break;
        }
        if (gPuck && gPuck->trajectory) {
            const float dx = a->trajectory->X() - gPuck->trajectory->X();
            const float dy = a->trajectory->Y() - gPuck->trajectory->Y();
            // Beyond 720 he keeps skating to the puck; within it, or with no puck, he stops,
            // reports ready and stands by.
            if (dx * dx + dy * dy > 720.0f * 720.0f) {
                AI_SkateTo(a, gPuck->trajectory->m_roundedX, gPuck->trajectory->m_roundedY, 1, 3, 1, gPuck, -1);
                break;
            }
        }
        AI_StandAndFacePuck(a);
        ACTOR_SetSpeed(a, 0.0f);
        FACEOFF_SetRefereeReady(true);
        g_ref.state = REF_STANDBY;
        break;
    case REF_STANDBY: AI_StandAndFacePuck(a); break;
    default: break;
    }
}

// Code 8 goes to the dot even in attempt mode; other codes let attempt_mode choose.
void REFEREE_OnStop(int code) {
    REFEREE_LowerArm();
    if (code == 8) {
        if (Actor* a = ref()) AI_StartRefereeSkate(a);
        g_ref.state = REF_GOTODOT;
        return;
    }
    g_ref.state = attempt_mode() ? REF_WAITSHOT : REF_GOTODOT;
}

void REFEREE_RaiseArm(int flags) {
    if (g_ref.armRaised) return;
    g_ref.armRaised = true;
    // An uninterruptible animation suppresses only the arm's layer; the flag and both events still
    // go out, once per raise.
    if (Actor* a = ref(); a && a->actionState && !(a->actionState->flags & ACT_UNINTERRUPTIBLE))
        CHOREO_StartLayer(a, REF_ANIM_ARMUP, 0);
    GEVENT_Raise(54, nullptr, nullptr, flags, 0);
    GEVENT_Raise(102, nullptr, nullptr, 0, 0);
}

void REFEREE_LowerArm() {
    if (!g_ref.armRaised) return;
    g_ref.armRaised = false;
    if (Actor* a = ref(); a && a->actionState && !(a->actionState->flags & ACT_UNINTERRUPTIBLE))
        CHOREO_StartLayer(a, REF_ANIM_ARMDOWN, 0);
}
